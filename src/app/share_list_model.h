#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractTableModel>

#include "platform/share_list.h"

class QTimer;

namespace tarv::app {

// 超级列表框1's model over the thread-safe row store. Workers change the store
// directly; the model catches up on a short timer (or when catchUp() is called): rows
// appended, rows changed in place, and after a removal, clear or reorder the rows it
// shows are matched to the store's by id, so selection and persistent indexes follow
// their rows.
class ShareListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareListModel)

  public:
    explicit ShareListModel(platform::ShareList& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The store's id of a row the model shows; 0 for none.
    platform::RowId idAt(int row) const;

    void catchUp();
    static constexpr int kCatchUpMs = 40;

  private:
    void reshape(std::vector<platform::RowId> ids);

    platform::ShareList& rows_;
    QTimer* timer_;
    std::vector<platform::RowId> shown_;  // the ids of the rows the model shows, in order
    std::uint64_t layout_ = 0;
};

}  // namespace tarv::app

#pragma once

#include <vector>

#include <QWidget>

#include "platform/qt_ui.h"
#include "platform/share_list.h"

class QMenu;
class QTableView;

namespace tarv::app {

struct Operations;
class ShareListModel;
class ShareTableView;

// The main window, built from its form, with the routing of its events. Closing it
// runs onMainDestroyed (which ends the process).
class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

  public:
    // caption: the whole window caption; forumCaption: 按钮7's.
    MainWindow(const Operations& ops, platform::ShareList& rows, const QString& caption,
               const QString& forumCaption, QWidget* parent = nullptr);

    // The list's view side, for QtUi (GUI thread).
    platform::QtUi::ListHooks listHooks();

    // Pops 菜单sss up at a global position (the mouse's for a right-click in the list).
    void showRowMenu(const QPoint& at);

    QTableView* list() const;
    ShareListModel* model() const { return model_; }
    QMenu* rowMenu() const { return menu_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* createList(platform::ShareList& rows, QWidget* parent);
    void wire();
    // The rows the view has selected, in the order they were selected.
    std::vector<platform::RowId> selectedIds() const;

    const Operations& ops_;
    ShareListModel* model_ = nullptr;
    ShareTableView* list_ = nullptr;
    QWidget* idLabel_ = nullptr;
    // The status line under the list: a run's progress and its words.
    QWidget* statusBar_ = nullptr;
    QWidget* statusText_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace tarv::app

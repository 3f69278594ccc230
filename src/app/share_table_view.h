#pragma once

#include <QTableView>

class QTimer;

namespace tarv::app {

// 超级列表框1's view. Rows appended at the end only widen the scroll range and paint what
// came into sight, where QTableView would lay out and repaint the whole table for every
// batch; any other change of the model lays out as QTableView does. It follows the newest
// rows only while the user keeps it at the end of the list.
class ShareTableView final : public QTableView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareTableView)

  public:
    explicit ShareTableView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

    // Lays out rows the model has just inserted, so a scroll is not clamped to the old range.
    void layOutNow();
    // Scrolls to the end, unless the user has scrolled away from it. Every scroll past a
    // screenful repaints the whole table (5-10 ms of the GUI thread on a software-drawn
    // display, most of what a fetch costs it), so while rows stream in it follows at most
    // every kFollowMs and catches up with the newest at the end of that time; the scroll range
    // grows at the same pace.
    void followNewestRows();
    static constexpr int kFollowMs = 1000;
    bool atEnd() const { return atEnd_; }

  signals:
    // Local .txt files dropped on the list, in the order the drop named them.
    void textFilesDropped(const QStringList& paths);

  protected:
    // Only a drop of local .txt files is taken; the rows themselves are never dragged.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void rowsAppended(int first, int last);
    void scrollToNewest();

    QTimer* followTimer_;
    // The scroll range after appends: a scroll bar repaint per batch costs more than the rows
    // themselves, so the range grows with the follow's pace.
    QTimer* geometryTimer_;
    bool followPending_ = false;
    int appendedFrom_ = -1;  // first row appended since the last layout, -1 for none
    bool fullLayout_ = true;
    bool atEnd_ = true;
};

}  // namespace tarv::app

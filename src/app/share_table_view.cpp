#include "app/share_table_view.h"

#include <algorithm>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include "app/share_cell_delegate.h"

namespace tarv::app {

namespace {

// The paths of a drop that names only local .txt files; empty for any other drop.
QStringList textFilesOf(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !url.toLocalFile().endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

ShareTableView::ShareTableView(QWidget* parent)
    : QTableView(parent), followTimer_(new QTimer(this)), geometryTimer_(new QTimer(this)) {
    setItemDelegate(new ShareCellDelegate(this));
    geometryTimer_->setSingleShot(true);
    geometryTimer_->setInterval(kFollowMs);
    connect(geometryTimer_, &QTimer::timeout, this, [this] { updateGeometries(); });
    followTimer_->setSingleShot(true);
    followTimer_->setInterval(kFollowMs);
    connect(followTimer_, &QTimer::timeout, this, [this] {
        if (!followPending_) return;
        followPending_ = false;
        scrollToNewest();
    });
    // Where the user leaves the scroll bar decides whether the view follows: at the end it
    // does, anywhere else it stays. Rows appended widen the range without moving the value.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { atEnd_ = value >= verticalScrollBar()->maximum(); });
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void ShareTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (textFilesOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ShareTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (textFilesOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ShareTableView::dropEvent(QDropEvent* event) {
    const QStringList paths = textFilesOf(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit textFilesDropped(paths);
}

void ShareTableView::setModel(QAbstractItemModel* m) {
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(m);
    fullLayout_ = true;
    appendedFrom_ = -1;
    if (!m) return;
    const auto full = [this] { fullLayout_ = true; };
    connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsAppended(first, last); });
    connect(m, &QAbstractItemModel::rowsRemoved, this, full);
    connect(m, &QAbstractItemModel::rowsMoved, this, full);
    connect(m, &QAbstractItemModel::columnsInserted, this, full);
    connect(m, &QAbstractItemModel::columnsRemoved, this, full);
    connect(m, &QAbstractItemModel::layoutChanged, this, full);
    connect(m, &QAbstractItemModel::modelReset, this, full);
}

void ShareTableView::rowsAppended(int first, int last) {
    if (last + 1 != model()->rowCount()) {
        fullLayout_ = true;
        return;
    }
    appendedFrom_ = appendedFrom_ < 0 ? first : std::min(appendedFrom_, first);
}

void ShareTableView::doItemsLayout() {
    const int from = appendedFrom_;
    appendedFrom_ = -1;
    if (fullLayout_ || from < 0) {
        fullLayout_ = false;
        QTableView::doItemsLayout();
        return;
    }
    if (!geometryTimer_->isActive()) geometryTimer_->start();
    // Only the appended rows that are in sight are new on the screen.
    const int top = std::max(0, rowViewportPosition(from));
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

void ShareTableView::layOutNow() {
    executeDelayedItemsLayout();
    if (geometryTimer_->isActive()) {
        geometryTimer_->stop();
        updateGeometries();
    }
}

void ShareTableView::followNewestRows() {
    if (followTimer_->isActive()) {
        followPending_ = true;
        return;
    }
    scrollToNewest();
}

void ShareTableView::scrollToNewest() {
    if (!atEnd_ || !model() || model()->rowCount() == 0) return;
    layOutNow();
    scrollToBottom();
    followTimer_->start();
}

}  // namespace tarv::app

#pragma once

#include <QStyledItemDelegate>

namespace tarv::app {

// 超级列表框1's cells. The style lays a cell's text out three times to paint it (for its size,
// for its elision and for its lines), which was most of what a repaint of the list cost while
// rows stream in. A cell of one line of plain text is laid out here once (twice when it must
// be elided) and painted as the style paints it, a check box beside it included; any other
// cell (the focused cell, one with an icon, text with a line break) is left to the style.
class ShareCellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace tarv::app

#include "app/share_cell_delegate.h"

#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

namespace tarv::app {

namespace {

bool plainText(const QStyleOptionViewItem& opt) {
    // Text or none, unwrapped, without an icon; a check box beside it where the text takes the
    // rest of the cell, as in a table.
    const auto features =
        opt.features & ~(QStyleOptionViewItem::Alternate | QStyleOptionViewItem::HasDisplay |
                         QStyleOptionViewItem::HasCheckIndicator);
    if (features != QStyleOptionViewItem::None) return false;
    if ((opt.features & QStyleOptionViewItem::HasCheckIndicator) && !opt.showDecorationSelected) return false;
    if (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) return false;
    return !opt.text.contains(QLatin1Char('\n')) && !opt.text.contains(QChar::LineSeparator);
}

}  // namespace

void ShareCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (!plainText(opt)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The style's rectangles, without its layout of the text: a check box gets its indicator's
    // size and a margin on each side at the cell's leading edge, the text the rest, and the
    // text keeps the focus frame's margin on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QRect display = opt.rect;
    QRect checkRect;
    if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
        const QSize indicator(style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget),
                              style->pixelMetric(QStyle::PM_IndicatorHeight, &opt, widget));
        const int width = indicator.width() + 2 * margin;
        QRect check(opt.rect.x(), opt.rect.y(), width, opt.rect.height());
        if (opt.direction == Qt::RightToLeft) {
            check.moveLeft(opt.rect.x() + opt.rect.width() - width);
            display.setWidth(opt.rect.width() - width);
        } else {
            display.setLeft(opt.rect.x() + width);
        }
        checkRect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, indicator, check);
    }
    const QRect textRect = display.adjusted(margin, 0, -margin, 0);

    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout;
    // Without the cache, ending the layout drops the shaped glyphs and drawing shapes the
    // text a second time.
    layout.setCacheEnabled(true);
    layout.setFont(opt.font);
    layout.setTextOption(textOption);
    // Laid out once when the text fits, as the list's texts mostly do; elided as the style
    // elides otherwise.
    QTextLine line;
    const auto layOut = [&](const QString& text) {
        layout.setText(text);
        layout.beginLayout();
        line = layout.createLine();
        if (line.isValid()) line.setLineWidth(textRect.width());
        const bool oneLine = line.isValid() && !layout.createLine().isValid();
        layout.endLayout();
        return oneLine;
    };
    if (!layOut(opt.text) ||
        (line.naturalTextWidth() > textRect.width() &&
         !layOut(QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, textRect.width())))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (checkRect.isValid()) {
        QStyleOptionViewItem check = opt;
        check.rect = checkRect;
        check.state &= ~QStyle::State_HasFocus;
        check.state |= opt.checkState == Qt::Checked            ? QStyle::State_On
                       : opt.checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    }
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QSize size(textRect.width(), static_cast<int>(std::ceil(line.height())));
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto,
                                             opt.displayAlignment & Qt::AlignVertical_Mask, size, textRect);
    layout.draw(painter, QPointF(textRect.x(), placed.y()));
    painter->restore();
}

}  // namespace tarv::app

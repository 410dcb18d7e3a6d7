/*
 * Paints a check box in the middle of a cell and flips the item's check state on a mouse release
 * inside the box or on a key press. BoxRect and ClickRect each work out their rectangle from the
 * cell, the decoration size and the style's focus margin. The new state goes straight to the model
 * through setData, with no editor widget.
 */
#include "CheckItemDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

namespace {

QStyle* StyleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

int FocusMargin(const QStyleOptionViewItem& option)
{
    return StyleOf(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget);
}

QRect Centred(const QSize& size, const QRect& area)
{
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area);
}

}  // namespace

QRect CheckItemDelegate::BoxRect(const QStyleOptionViewItem& option)
{
    const int margin = FocusMargin(option) + 1;
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    return Centred(QSize(option.decorationSize.width() + 5, option.decorationSize.height()), area);
}

QRect CheckItemDelegate::ClickRect(const QStyleOptionViewItem& option)
{
    // The area loses the shift on its left side only. With a focus margin of 2 the shift is 6, so
    // a cell 100 wide at x 0 leaves 94 from x 6, and a box 16 wide starts at 6 + 47 - 8 = 45.
    const int shift = 2 * FocusMargin(option) + 2;
    const QRect area(option.rect.x() + shift, option.rect.y(), option.rect.width() - shift, option.rect.height());
    return Centred(option.decorationSize, area);
}

void CheckItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The background is drawn over the whole cell first, because the base paint below gets only
    // the narrowed box rectangle and would highlight no more than that.
    StyleOf(option)->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);
    QStyleOptionViewItem box = option;
    box.rect = BoxRect(option);
    QStyledItemDelegate::paint(painter, box, index);
}

bool CheckItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    const Qt::ItemFlags flags = model->flags(index);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
        return false;
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!state.isValid())
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        if (!ClickRect(option).contains(static_cast<QMouseEvent*>(event)->pos()))
            return false;
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
    } else {
        return false;
    }
    // Only Checked turns into Unchecked; a partially checked item becomes Checked.
    const Qt::CheckState next = Qt::CheckState(state.toInt()) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    return model->setData(index, next, Qt::CheckStateRole);
}

/*
 * Top-level rows get their heavier font through a copy of the style option, which the base class
 * then draws.
 */
#include "ParameterItemDelegate.h"

void ParameterItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    QStyleOptionViewItem shown = option;
    if (!index.parent().isValid())
        shown.font.setWeight(75);
    QStyledItemDelegate::paint(painter, shown, index);
}

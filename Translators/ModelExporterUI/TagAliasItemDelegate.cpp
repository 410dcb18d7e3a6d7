/*
 * Paints the cells of a view that shows a proxy model: the index is mapped back to its item in the
 * source model, and a cell that passes the tests gets a frame around either its normal text or a
 * hint. Other cells are painted by the base class alone.
 */
#include "TagAliasItemDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFrame>

QString TagAliasItemDelegate::HintText()
{
    return QStringLiteral("Click to rename...");
}

void TagAliasItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const auto* source = proxy ? qobject_cast<const QStandardItemModel*>(proxy->sourceModel()) : nullptr;
    // Top-level rows and other columns yield no item and keep the plain look, as does a null
    // proxy.
    const QStandardItem* item =
        source && index.column() == 3 && index.parent().isValid() ? source->itemFromIndex(proxy->mapToSource(index))
                                                                  : nullptr;
    if (!item) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    // The hint path never reaches the base class, so the highlight has to be filled here.
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());

    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(option);
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    style->drawPrimitive(QStyle::PE_Frame, &frame, painter, option.widget);

    if (!item->text().isEmpty()) {
        QStyleOptionViewItem inside = option;
        // One pixel on each side keeps the base painting off the frame.
        inside.rect = option.rect.adjusted(1, 1, -1, -1);
        QStyledItemDelegate::paint(painter, inside, index);
        return;
    }
    painter->save();
    QFont italic = option.font;
    italic.setItalic(true);
    painter->setFont(italic);
    if (selected)
        painter->setPen(option.palette.color(QPalette::HighlightedText));
    painter->drawText(option.rect, Qt::AlignCenter, HintText());
    painter->restore();
}

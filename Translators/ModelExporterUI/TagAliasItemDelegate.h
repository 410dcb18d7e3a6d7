#pragma once

// The alias column of the configuration dialog's parameter tree: each
// parameter's cell is framed, and an empty alias shows the italic hint
// "Click to rename..." centred in the cell.

#include <QStyledItemDelegate>

class QSortFilterProxyModel;

class TagAliasItemDelegate : public QStyledItemDelegate {
public:
    // `proxy` maps the view's indexes to the items of the tree's model.
    explicit TagAliasItemDelegate(QSortFilterProxyModel* proxy, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), proxy(proxy)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QString HintText();

private:
    QSortFilterProxyModel* proxy;
};

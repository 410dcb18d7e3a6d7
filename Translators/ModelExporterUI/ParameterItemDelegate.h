#pragma once

// The name column of the configuration dialog's parameter tree: category
// rows in bold, parameter rows as usual.

#include <QStyledItemDelegate>

class ParameterItemDelegate : public QStyledItemDelegate {
public:
    explicit ParameterItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

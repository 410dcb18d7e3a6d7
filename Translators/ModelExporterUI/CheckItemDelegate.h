#pragma once

// Draws a user-checkable item's check box centred in its cell and toggles it
// by a click on the box or by Space / Select. Used for the export column of
// the export-models panel and the check-box columns of the configuration
// dialog; created without a parent, owned by its user.

#include <QStyledItemDelegate>

class CheckItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CheckItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The rectangle of the check box drawn in the cell, and the one a click
    // must fall into.
    static QRect BoxRect(const QStyleOptionViewItem& option);
    static QRect ClickRect(const QStyleOptionViewItem& option);
};

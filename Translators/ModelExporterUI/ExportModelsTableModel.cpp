/*
 * Adds a strike-out to whatever font the base model gives for a cell, unless the check box in
 * column 0 of its row is fully checked.
 */
#include "ExportModelsTableModel.h"

#include <QFont>

QVariant ExportModelsTableModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::FontRole && index.isValid()) {
        const QStandardItem* box = item(index.row(), 0);
        if (box && box->checkState() != Qt::Checked) {
            QFont font = QStandardItemModel::data(index, role).value<QFont>();
            font.setStrikeOut(true);
            return font;
        }
    }
    return QStandardItemModel::data(index, role);
}

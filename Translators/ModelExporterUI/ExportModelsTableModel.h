#pragma once

// The table model of the export-models panel: a standard item model whose
// cells draw struck out while their row's export box (column 0) is clear.

#include <QStandardItemModel>

class ExportModelsTableModel : public QStandardItemModel {
    Q_OBJECT

public:
    using QStandardItemModel::QStandardItemModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

#pragma once

// The sorting and filtering between the configuration dialog's parameter
// tree and its view. While the search field is empty and "Show Unselected"
// is off, only parameters with a checked box are listed (categories always
// are); otherwise a row is listed when its name contains the search text
// (case-insensitive) or one of its descendants' names does. The two
// check-box columns sort by their check state.

#include <QSortFilterProxyModel>

class ConfigOptionsDialog;

class ExportParametersFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ExportParametersFilterProxyModel(ConfigOptionsDialog* dialog, QObject* parent = nullptr);
    ~ExportParametersFilterProxyModel() override;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Filters every row again (after "Show Unselected" or the tree changed).
    void Refilter() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool acceptedWithDescendants(int sourceRow, const QModelIndex& sourceParent) const;

    ConfigOptionsDialog* dialog;
};

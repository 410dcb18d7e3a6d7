/*
 * Decides the order and visibility of parameter rows from the dialog's current state. The dialog's
 * search text only selects which test applies; matching names is left to the base class's own
 * filter. No copy of the dialog's state is kept, so a change there shows once the rows are
 * filtered again.
 */
#include "ExportParametersFilterProxyModel.h"

#include "ConfigOptionsDialog.h"

ExportParametersFilterProxyModel::ExportParametersFilterProxyModel(ConfigOptionsDialog* dialog, QObject* parent)
    : QSortFilterProxyModel(parent), dialog(dialog)
{
}

ExportParametersFilterProxyModel::~ExportParametersFilterProxyModel() = default;

void ExportParametersFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    const bool checkColumn = column == ConfigOptionsDialog::ExportProperty || column == ConfigOptionsDialog::CreateTag;
    // The role is set before sorting because the base class compares rows by the data of this
    // role.
    setSortRole(checkColumn ? Qt::CheckStateRole : Qt::DisplayRole);
    QSortFilterProxyModel::sort(column, order);
}

bool ExportParametersFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const bool searching = dialog && !dialog->SearchText().isEmpty();
    const bool showUnselected = dialog && dialog->ShowsUnselected();
    if (!searching && !showUnselected && sourceParent.isValid() && sourceParent.column() == 0) {
        const QAbstractItemModel* source = sourceModel();
        // One checked box of the two is enough; a partially checked one does not count.
        for (int column : {int(ConfigOptionsDialog::ExportProperty), int(ConfigOptionsDialog::CreateTag)}) {
            const QVariant state = source->index(sourceRow, column, sourceParent).data(Qt::CheckStateRole);
            if (state.isValid() && Qt::CheckState(state.toInt()) == Qt::Checked)
                return true;
        }
        return false;
    }
    return acceptedWithDescendants(sourceRow, sourceParent);
}

// Searches depth-first and stops at the first match. A matching child keeps its ancestors listed,
// but a matching parent does not bring in its children.
bool ExportParametersFilterProxyModel::acceptedWithDescendants(int sourceRow, const QModelIndex& sourceParent) const
{
    if (QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return true;
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    const int children = sourceModel()->rowCount(row);
    for (int child = 0; child < children; ++child)
        if (acceptedWithDescendants(child, row))
            return true;
    return false;
}

// The export-models panel's configuration button: the configuration dialog
// over one or several rows, and linking a row to a different model stream.

#include "ExportModelsPanel.h"

#include "ConfigOptionsDialog.h"
#include "DateTimeHelper.h"
#include "ExportModelsTableModel.h"
#include "HtmlTextPushButton.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraph.pb.h"
#include "SceneGraphPersistence.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItem>
#include <QTableView>
#include <QTextDocument>

#include <algorithm>

namespace {

// Escapes the text, so that characters such as < or & in a location are shown and not read as
// markup. Empty text stays empty, because the conversion would wrap it in paragraph tags and so no
// longer give an empty tooltip.
QString PlainToolTipText(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace

// Edits a copy of the pressed row's record in the dialog and spreads the result over the row's
// group. The records change only after the dialog is accepted; on Cancel just the selection is
// cleared.
void ExportModelsPanel::showConfigOptions()
{
    // Rows whose configuration button can be pressed; a new row's stays
    // disabled until the row has a location. (The whole table is disabled
    // while the panel is not waiting for the user; that does not count.)
    const int senderRow = SenderRow();
    if (senderRow < 0)
        return;
    const QList<int> group = GroupRows(senderRow, [this](int row) {
        const QPushButton* button = ConfigButton(row);
        return button && button->isEnabledTo(ui.tableView);
    });
    const QString senderPath = PathOfRow(senderRow);
    if (!records.contains(senderPath))
        return;
    SelectRows(group);

    // Stays non-empty only if the whole group has the same units: "mm" and "mm" give "mm", while
    // "mm" and "ft" give an empty string. Empty units tell the dialog so and keep the loop below
    // from touching any unit override.
    QString sharedUnits = records.value(senderPath).units;
    for (int row : group) {
        if (records.value(PathOfRow(row)).units != sharedUnits) {
            sharedUnits.clear();
            break;
        }
    }
    ExportFileRecord working = records.value(senderPath);
    const bool multiple = group.size() > 1;
    // Over several rows the dialog starts from the union of their categories: a key with {a} in
    // one row and {b} in another is offered with {a, b}.
    if (multiple) {
        for (int row : group) {
            const QHash<QString, QSet<QString>>& categories = records.value(PathOfRow(row)).selectedPropertyCategories;
            for (auto it = categories.cbegin(); it != categories.cend(); ++it)
                working.selectedPropertyCategories[it.key()].unite(it.value());
        }
    }

    ConfigOptionsDialog dialog(this, &working, multiple, !sharedUnits.isEmpty());
    const int result = dialog.exec();
    currentSelection.clear();
    ui.tableView->clearSelection();
    if (result != QDialog::Accepted)
        return;

    // Linking comes before the loop because it replaces the settings of the pressed row's record.
    // Done afterwards, it would overwrite what the user has just chosen in the dialog.
    if (!dialog.LinkedModelStream().isNull())
        LinkToModelStream(records[senderPath], dialog.LinkedModelStream());
    const std::string chosen = working.exportSettings.SerializePartialAsString();
    for (int row : group) {
        ExportFileRecord& record = records[PathOfRow(row)];
        // With units "mm" and an override "ft" the cell reads "ft (Overrides mm)"; an empty
        // override brings back plain "mm".
        if (!sharedUnits.isEmpty()) {
            record.unitsOverride = working.unitsOverride;
            model->item(row, Units)->setText(record.unitsOverride.isEmpty()
                                                 ? record.units
                                                 : QStringLiteral("%1 (Overrides %2)").arg(record.unitsOverride,
                                                                                           record.units));
            ui.tableView->resizeColumnToContents(Units);
        }
        // A row whose settings already serialize to the same bytes as the dialog's is left alone,
        // so its button is not relabelled "Custom".
        q4pb::SceneGraphExportSettings& settings = record.exportSettings;
        if (settings.SerializePartialAsString() == chosen)
            continue;
        const q4pb::SceneGraphExportSettings& from = working.exportSettings;
        // The fields are copied one by one instead of as a whole message, so that a row keeps what
        // belongs to its own file, such as the source file name and path.
        settings.set_export_parameters(q4pb::SceneGraphExportSettings::CUSTOM);
        settings.mutable_parameter_map()->CopyFrom(from.parameter_map());
        settings.mutable_model_rotation()->CopyFrom(from.model_rotation());
        settings.mutable_model_offset()->CopyFrom(from.model_offset());
        settings.set_model_scale(from.model_scale());
        settings.set_export_acad_lines(from.export_acad_lines());
        settings.set_export_object_ids_tags(from.export_object_ids_tags());
        // The stream name goes to the pressed row alone; copied to the group, it would give
        // several files the same name.
        if (row == senderRow) {
            if (from.has_model_stream_name())
                settings.set_model_stream_name(from.model_stream_name());
            else
                settings.clear_model_stream_name();
        }
        if (QPushButton* button = ConfigButton(row))
            button->setText(QStringLiteral("Custom"));
    }
    refreshOkToExport();
}

// Makes the record continue an existing model stream and brings its row up to date. The row is
// looked up and write access is tested before anything changes, so a refused link leaves the
// record as it was.
void ExportModelsPanel::LinkToModelStream(ExportFileRecord& record, const QUuid& modelStreamId)
{
    const int row = RowOf(record.path);
    if (row < 0)
        return;
    if (!CanWriteLocation(modelStreamId)) {
        session->LogWarning(QStringLiteral("The file is not linked to the model stream ") + modelStreamId.toString() +
                            QStringLiteral(": you do not have write access to it: ") + record.path);
        return;
    }
    // Both ids are set before the previous settings are loaded, since that call is given nothing
    // but the record to find them by.
    record.modelStreamId = modelStreamId;
    record.previousVersionId = LatestModelStreamVersion(modelStreamId);

    // The file's own transform, name and line choice stay; the rest comes
    // from the stream's newest version.
    const q4pb::SceneGraphExportSettings own = record.exportSettings;
    // A failed read is only logged. The link stands, and the file's own values are still put back
    // below.
    QString failure;
    if (!LoadPreviousExportSettings(record, &failure))
        session->LogWarning(QStringLiteral("The export settings of the model stream ") + modelStreamId.toString() +
                            QStringLiteral(" could not be read: ") + failure);
    q4pb::SceneGraphExportSettings& settings = record.exportSettings;
    // Clearing first matters where the file has no value of its own: if the stream's version has a
    // scale of 2 and the file has none, the result must have none, not 2.
    settings.clear_model_offset();
    settings.clear_model_rotation();
    settings.clear_model_scale();
    settings.clear_model_stream_name();
    settings.clear_export_acad_lines();
    if (own.has_model_offset())
        settings.mutable_model_offset()->CopyFrom(own.model_offset());
    if (own.has_model_rotation())
        settings.mutable_model_rotation()->CopyFrom(own.model_rotation());
    if (own.has_model_scale())
        settings.set_model_scale(own.model_scale());
    if (own.has_model_stream_name())
        settings.set_model_stream_name(own.model_stream_name());
    if (own.has_export_acad_lines())
        settings.set_export_acad_lines(own.export_acad_lines());

    // Without a store the info stays empty, and the time and author cells become blank instead of
    // keeping those of the former stream.
    q4pb::SceneGraphInfo info;
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    if (store)
        store->LoadSceneGraphInfo(modelStreamId, record.previousVersionId, info, session->GetUser().firmId);
    record.previousVersionTime =
        info.has_timestamp() ? DateTimeHelper::Convert(info.timestamp()).toLocalTime().toString() : QString();
    record.previousVersionAuthor = QString::fromStdString(info.created_by_name());
    model->item(row, LastUpdate)->setText(record.previousVersionTime);
    model->item(row, UpdatedBy)->setText(record.previousVersionAuthor);

    record.projectLocation = LocationPath(modelStreamId);
    // The location is shown either by a button or by the cell's own text, so just one of the two
    // is updated.
    if (QPushButton* button = LocationButton(row)) {
        if (auto* html = qobject_cast<HtmlTextPushButton*>(button))
            html->SetHtml(QString());
        button->setText(ButtonText(record.projectLocation + QStringLiteral(" (or export new ...)")));
        button->setToolTip(PlainToolTipText(record.projectLocation));
    } else {
        model->item(row, Location)->setText(record.projectLocation);
        model->item(row, Location)->setToolTip(PlainToolTipText(record.projectLocation));
    }
}

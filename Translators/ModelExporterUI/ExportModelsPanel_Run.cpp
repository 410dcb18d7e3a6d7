// The export-models panel's run loop: Start/Stop and Close, the stop flag
// the host polls, per-file progress and status texts, and the outcome of
// each file.

#include "ExportModelsPanel.h"

#include "DateTimeHelper.h"
#include "ExportModelsTableModel.h"
#include "HtmlTextPushButton.h"
#include "ModelExporter.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraph.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItem>
#include <QTableView>

#include <algorithm>

namespace {

const QString kSeeLog = QStringLiteral("See Log file for details");

}  // namespace

// The table stays disabled until Run starts to wait for the user, so no row can be edited before
// then.
void ExportModelsPanel::ShowAndActivate()
{
    ui.tableView->setEnabled(false);
    show();
    raise();
    activateWindow();
}

// Waits in a nested event loop for Start or Close, then fills chosen with the checked files that
// need exporting. Returns false on Close. It can return true with chosen empty, when every checked
// file turned out to be unchanged.
bool ExportModelsPanel::Run(QList<ExportFileRecord>& chosen)
{
    ui.tableView->setEnabled(true);
    chosen.clear();
    // If stopped is already set, the controls are in their waiting state, because ResetToStart
    // sets the flag last among them. Otherwise they are put back here.
    if (stopped)
        session->LogInfo(QStringLiteral("Cancelled by user"));
    else
        ResetToStart();

    show();
    raise();
    activateWindow();
    // The exit code tells the buttons apart: closeExporter leaves the loop with 0, startstopExport
    // with 1.
    if (eventLoop.exec() == 0)
        return false;

    // The checked files are fixed here for the whole run. countOutcome uses runFiles to ignore
    // outcomes of other files, and the bar's maximum is the same number.
    const QStringList checked = CheckedFiles();
    runFiles = QSet<QString>(checked.cbegin(), checked.cend());
    runFilesDone.clear();
    // The progress bar takes the spacer's place; the layout hands the item
    // back on removal, so it is deleted here, on the first run only.
    if (ui.horizontalSpacer) {
        ui.horizontalLayout->removeItem(ui.horizontalSpacer);
        delete ui.horizontalSpacer;
        ui.horizontalSpacer = nullptr;
    }
    ui.progressBar->setRange(0, checked.size());
    ui.progressBar->setValue(0);
    ui.progressBar->show();

    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    const QString pluginVersion = QStringLiteral("%1.%2.%3")
                                      .arg(session->GetPluginMajor())
                                      .arg(session->GetPluginMinor())
                                      .arg(session->GetPluginPatch());
    for (const QString& path : checked) {
        const QFileInfo file(path);
        // A checked path may have no record yet. It gets one holding just the path, so that the
        // later calls for this file find it.
        if (!records.contains(path)) {
            ExportFileRecord fresh;
            fresh.path = path;
            records.insert(path, fresh);
        }
        ExportFileRecord& record = records[path];
        q4pb::SceneGraphExportSettings& settings = record.exportSettings;
        // The source file's fields are filled in before the comparison below, as they are part of
        // the compared settings. A new size or modification time alone thus makes the file count
        // as changed.
        settings.set_source_file_name(file.fileName().toUtf8().toStdString());
        settings.set_source_file_path(path.toUtf8().toStdString());
        if (file.exists()) {
            DateTimeHelper::Convert(file.lastModified().toUTC(), settings.mutable_source_file_last_modified());
            settings.set_source_file_size(file.size());
        }
        // The override wins over the file's own units, and the factor is computed from the same
        // string that is stored in the settings, so the two cannot disagree.
        const QString units = record.unitsOverride.isEmpty() ? record.units : record.unitsOverride;
        settings.set_model_source_units(units.toUtf8().toStdString());
        record.unitFactor = ModelExporterUI::GetUnitFactor(units);

        // An unchanged file exported by this plug-in version with the same
        // settings is not handed over again.
        if (!record.previousVersionId.isNull() && file.exists() && store) {
            q4pb::SceneGraphNode node;
            if (store->LoadMeshNode(record.modelStreamId, record.previousVersionId, record.modelStreamId, node, false,
                                    session->GetUser().firmId)
                    .success &&
                QString::fromStdString(node.scene_graph_root_data().plugin_version()) == pluginVersion &&
                node.scene_graph_root_data().export_settings().SerializeAsString() == settings.SerializeAsString()) {
                // Handing back the previous version makes FinishFileExport report "No changes
                // found", clear the row's export box and count the file in the progress bar.
                FinishFileExport(path, record.previousVersionId, false);
                continue;
            }
        }
        // The step counter is reset before the copy is made. The caller receives copies, while
        // later progress and versions go into the panel's own records.
        record.stepsDone = 0;
        chosen << record;
    }
    return true;
}

// One button both starts and stops, and the stopped flag decides which. Starting only prepares the
// controls and ends the event loop; the work goes on in Run after exec returns. Stopping sets the
// flag again through ResetToStart and does not itself interrupt an export step.
void ExportModelsPanel::startstopExport()
{
    if (!stopped) {
        ResetToStart();  // Stop
        return;
    }
    // The percentages and tooltips of the former run are dropped even if no file is checked; in
    // that case the panel simply goes on waiting.
    progress.clear();
    for (int row = 0; row < model->rowCount(); ++row)
        model->item(row, LastUpdate)->setToolTip(QString());
    if (CheckedFiles().isEmpty())
        return;
    ui.pushButton_StartStop->setText(QStringLiteral("Stop"));
    ui.pushButton_StartStop->setIcon(QIcon(QStringLiteral(":/Stop-red-icon.png")));
    ui.tableView->setEnabled(false);
    ui.pushButton_Settings->setEnabled(false);
    ui.pushButton_Close->setEnabled(false);
    stopped = false;
    eventLoop.exit(1);
}

void ExportModelsPanel::closeExporter()
{
    eventLoop.exit(0);
}

// Escape and the window's close box also arrive here. The Close button is disabled during a run,
// so testing it keeps the dialog from disappearing while files are being exported.
void ExportModelsPanel::reject()
{
    if (!ui.pushButton_Close->isEnabled())
        return;
    QDialog::reject();
}

// Puts the controls back to waiting for Start; called by the Stop button and by Run.
void ExportModelsPanel::ResetToStart()
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString path = PathOfRow(row);
        // Finished and failed files stand at 100 and keep their entry. Values from 0 to 99 belong
        // to files cut off midway and are removed; a path without an entry reads as -1, for which
        // the removal does nothing.
        if (progress.value(path, -1) <= 99)
            progress.remove(path);
    }
    ui.pushButton_StartStop->setText(QStringLiteral("Start"));
    ui.pushButton_StartStop->setIcon(QIcon(QStringLiteral(":/Start-icon.png")));
    ui.tableView->setEnabled(true);
    if (!ui.pushButton_Settings->isHidden())
        ui.pushButton_Settings->setEnabled(true);
    ui.pushButton_Close->setEnabled(true);
    stopped = true;
    // The percentages are kept outside the model, so changing them sends no signal to the view and
    // the repaint has to be requested.
    ui.tableView->viewport()->update();
}

// Turns the step counters into a percentage from 0 to 99. One of three steps gives 33, and three
// of three give 99, because 100 is reserved for files whose outcome is known.
void ExportModelsPanel::SetFileProgress(const QString& path, int done, int total)
{
    // A value of -1 marks the first report for this file. Only then is its row looked up and
    // scrolled into view, so later reports do not fight the user's own scrolling. A path with no
    // row is ignored.
    int current = -1;
    const auto known = progress.constFind(path);
    if (known != progress.constEnd() && known.value() != -1) {
        current = known.value();
    } else {
        const int row = RowOf(path);
        if (row < 0)
            return;
        ui.tableView->scrollTo(model->index(row, Export));
    }
    // The counters live in the record, so that advancing one step finds them.
    const auto record = records.find(path);
    if (record != records.end()) {
        record->stepsDone = done;
        record->stepsTotal = total;
    }
    // No steps known yet: 0 %, never a division by zero.
    const int percent =
        total > 0 ? std::clamp(int(float(done) / float(total) * 100.0f), 0, 99) : 0;
    // Repaints only when the whole number changes: of 1000 steps, the first nine all give 0 and
    // cost a single update.
    if (percent != current) {
        progress.insert(path, percent);
        ui.tableView->viewport()->update();
    }
    // The exporter reports about once per node. Events (the repaint of the
    // new percentage among them) are handled at most every 20 ms: soon
    // enough for the Stop button and a smooth bar, without an event pass
    // and a repaint per node.
    if (!progressEvents.isValid() || progressEvents.elapsed() >= 20) {
        // The timer restarts before the events run, so the time they take counts towards the next
        // 20 ms. A press of Stop is handled inside processEvents, which means that stopped may
        // have changed when this method returns.
        progressEvents.start();
        QCoreApplication::processEvents();
    }
}

// Goes one step on from the counters that SetFileProgress left in the record: after 4 of 10, it
// reports 5 of 10, or 50 %. The total must have been set before, as a total of 0 stays at 0 %.
void ExportModelsPanel::IncrementFileProgress(const QString& path)
{
    const auto record = records.constFind(path);
    if (record == records.constEnd())
        return;
    SetFileProgress(path, record->stepsDone + 1, record->stepsTotal);
}

// Unlike the progress reports, each call runs an event pass, so a new text can appear before a
// long step begins. Button presses may be handled here too.
void ExportModelsPanel::SetProgressLabel(const QString& path, const QString& text)
{
    statusTexts.insert(path, text);
    ui.tableView->viewport()->update();
    QCoreApplication::processEvents();
}

// Records the outcome of one file, told by the version: null means that nothing was exported, the
// record's previous version that nothing changed, and any other that a new version was stored. A
// path without a record is ignored.
void ExportModelsPanel::FinishFileExport(const QString& path, const QUuid& version, bool hadErrors)
{
    const auto found = records.find(path);
    if (found == records.end())
        return;
    ExportFileRecord& record = found.value();
    const int row = RowOf(path);
    if (row >= 0) {
        // Signals are blocked so that clearing the box does not look like an edit by the user to
        // whoever listens to the model. The former blocking state is restored, not simply switched
        // off, in case a caller had blocked them already. The view hears nothing either, hence the
        // repaint at the end.
        const bool blocked = model->blockSignals(true);
        model->item(row, Export)->setCheckState(Qt::Unchecked);
        model->blockSignals(blocked);
    }
    progress.insert(path, 100);

    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    const User user = session->GetUser();
    QString status;
    QString tip;
    if (version.isNull()) {
        status = QStringLiteral("No geometry exported");
        tip = record.previousVersionId.isNull() ? QStringLiteral("New model stream was not created")
                                                : QStringLiteral("Model stream was left unchanged");
    } else {
        q4pb::SceneGraphInfo info;
        // A missing store is turned into a failed read, so both cases are logged and handled alike
        // below.
        const PersistenceManagerResult infoRead =
            store ? store->LoadSceneGraphInfo(record.modelStreamId, version, info, user.firmId)
                  : PersistenceManagerResult(false, QStringLiteral("no scene-graph store"));
        if (!infoRead.success)
            session->LogError(QStringLiteral("The stored version of ") + path +
                              QStringLiteral(" could not be read: ") + infoRead.reason);
        // This comparison relies on previousVersionId still being the version from before the
        // export; it is replaced only further down.
        if (version == record.previousVersionId) {
            status = QStringLiteral("No changes found");
            q4pb::SceneGraphNode node;
            // Applies only to a stored version whose settings name no source file. Once a version
            // with the name exists, this condition fails and no further one is added.
            if (store && infoRead.success &&
                store->LoadMeshNode(record.modelStreamId, version, record.modelStreamId, node, false, user.firmId)
                    .success &&
                node.scene_graph_root_data().export_settings().source_file_name().empty()) {
                // Record the source file once in a version of its own.
                const QString name = QFileInfo(path).fileName();
                SceneGraphRootNode root;
                root.FromProto(node, false);
                ModelExporter exporter(session->GetProject(), manager, user, &root, version);
                // These are the settings into which Run entered the file's name and path; they
                // must be on the root before it is added as an update and committed.
                root.exportSettings = record.exportSettings;
                exporter.AddUpdateNodeDiff(&root);
                const QUuid recorded = exporter.Commit(QStringLiteral("set source file info for ") + name, name,
                                                       record.hostModelId, info.guid_generation_mode());
                // The stream's newest version is now the one that records the
                // source file; the next export continues from it (and does not
                // record the file again).
                if (!recorded.isNull())
                    record.previousVersionId = recorded;
                else
                    session->LogError(QStringLiteral("Recording the source file of ") + path +
                                      QStringLiteral(" failed: ") + exporter.GetError());
            }
        } else {
            if (infoRead.success) {
                const QString name = QString::fromStdString(info.name());
                // Before a first export the location is just the folder, so the stream's name is
                // appended: "Site" and "Tower" become "Site/Tower". A continued stream is skipped,
                // or its name would be appended again.
                if (record.previousVersionId.isNull() && row >= 0) {
                    const QString location = record.projectLocation + QStringLiteral("/") + name;
                    if (QPushButton* button = LocationButton(row)) {
                        if (auto* html = qobject_cast<HtmlTextPushButton*>(button))
                            html->SetHtml(QString());
                        button->setText(ButtonText(location));
                    }
                    record.projectLocation = location;
                }
            }
            status = QStringLiteral("Complete");
            if (hadErrors) {
                status += QStringLiteral(" with Error(s)");
                tip = kSeeLog;
                if (row >= 0)
                    model->item(row, LastUpdate)->setBackground(QColor(QStringLiteral("orangered")));
            }
            // From here on the next export of this file continues from the new version. The
            // first-export test above needs the old value, so this must stay after it.
            record.previousVersionId = version;
            // If the info could not be read, the row keeps its former time and author; the export
            // itself still counts as complete.
            if (infoRead.success) {
                record.previousVersionTime = DateTimeHelper::Convert(info.timestamp()).toLocalTime().toString();
                record.previousVersionAuthor = QString::fromStdString(info.created_by_name());
                if (row >= 0) {
                    model->item(row, LastUpdate)->setText(record.previousVersionTime);
                    model->item(row, UpdatedBy)->setText(record.previousVersionAuthor);
                }
            }
        }
    }
    if (row >= 0) {
        QStandardItem* cell = model->item(row, LastUpdate);
        // Pads a cell text that is shorter than the status, with two spaces per missing character
        // because a space is narrower than most letters. "Complete" against an empty cell adds 16
        // spaces.
        const int missing = status.size() - cell->text().size();
        if (missing > 0)
            cell->setText(cell->text() + QString(2 * missing, QLatin1Char(' ')));
        cell->setToolTip(tip);
    }
    statusTexts.insert(path, status);
    countOutcome(path);
    ui.tableView->viewport()->update();
    refreshOkToExport();
    // Emitted last, so a listener finds the record, the status text and the progress bar already
    // up to date.
    emit fileOutcome(path, status);
}

// Marks the file as done with a failure. The record's previous version is left alone, so another
// attempt continues from the same one. The progress of 100 keeps the entry through ResetToStart.
void ExportModelsPanel::SetFileFailed(const QString& path)
{
    const int row = RowOf(path);
    if (row >= 0) {
        const bool blocked = model->blockSignals(true);
        model->item(row, Export)->setCheckState(Qt::Unchecked);
        model->blockSignals(blocked);
        model->item(row, LastUpdate)->setToolTip(kSeeLog);
    }
    progress.insert(path, 100);
    statusTexts.insert(path, QStringLiteral("Failed"));
    countOutcome(path);
    ui.tableView->viewport()->update();
    QCoreApplication::processEvents();
    emit fileOutcome(path, QStringLiteral("Failed"));
}

// Changes only the version that the next export continues from. If FinishFileExport is later given
// this same version, it reports "No changes found".
void ExportModelsPanel::FollowNewerVersion(const QString& path, const QUuid& version)
{
    const auto found = records.find(path);
    if (found != records.end())
        found.value().previousVersionId = version;
}

// Collects the paths in a set, so a file reported twice moves the bar once. Outcomes of files
// outside the current run do not count.
void ExportModelsPanel::countOutcome(const QString& path)
{
    if (!runFiles.contains(path))
        return;
    runFilesDone.insert(path);
    ui.progressBar->setValue(runFilesDone.size());
}

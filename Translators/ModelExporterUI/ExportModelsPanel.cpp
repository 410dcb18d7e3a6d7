// The export-models panel's construction, its rows and the services the
// dialogs use (the run loop is in ExportModelsPanel_Run.cpp).

#include "ExportModelsPanel.h"

#include "AccessPersistence.h"
#include "Basic_SceneGraphManager.h"
#include "CheckItemDelegate.h"
#include "ChooseLocationDialog.h"
#include "CommandManager.h"
#include "ExportModelsTableModel.h"
#include "GuidHelper.h"
#include "HtmlTextPushButton.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "ResolveConflictDialog.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistence.h"
#include "SettingsDialog.h"
#include "TextViewer.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItem>
#include <QTableView>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

const QString kChooseLocation = QStringLiteral("Choose Location...");
const QString kReadOnlyLocation =
    QStringLiteral("Previous version is in a read-only location, new location is required...");
// Shown as the location when the stored settings name no project, or when the stream is not found
// in that project's link tree.
const QString kNotSaved = QStringLiteral("<not saved to a project>");

// Builds the rich text of a location button: white text followed by orange stars that refer to the
// footnote labels under the table. The text goes in as markup, unescaped, so pass fixed texts here
// and not names. The two-argument arg() replaces both markers in one pass, so a percent sign in
// the text is not expanded again.
QString LocationHtml(const QString& text, const char* stars)
{
    return QStringLiteral("<p><span style=\" color:#ffffff;\">%1</span><span style= \" font-size:12pt; "
                          "font-weight:600; color:#ff5500;\">%2</span></p>")
        .arg(text, QLatin1String(stars));
}

// Plain text shown in a widget that would take tags as rich text.
QString PlainToolTip(const QString& text)
{
    // An empty text stays a null string, so that no empty tool tip markup is set; otherwise tags
    // are escaped and line breaks kept.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

// Paths that differ only in case compare as equal, and the stable sort leaves them in their
// incoming order.
void SortCaseInsensitive(QStringList& paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

}  // namespace

// Order matters here. The widgets come first, then the location tables that the write checks and
// paths rely on, then the model and its delegates, then the rows. The table's change signals are
// connected after the rows exist.
ExportModelsPanel::ExportModelsPanel(ModelExporterUI* owner, const QList<ExportFileRecord>& given)
    : QDialog(owner->GetHostWindow(), Qt::WindowTitleHint), session(owner)
{
    ui.setupUi(this);
    setModal(true);
    const QString hostKind = session->GetHostKind();
    if (hostKind.contains(QLatin1String("IFC")))
        setWindowTitle(QStringLiteral("Corvane - Model Importer"));

    sceneGraphManager = new Basic_SceneGraphManager();
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    commandManager = new CommandManager(manager, session->GetUser());

    // Without a persistence manager the read fails as well, but then no warning is logged here,
    // since FillRows reports the absent store as an error.
    if (!locations.Read(manager, session->GetUser(), session->GetProject(), *commandManager) && manager)
        session->LogWarning(QStringLiteral("The link tree of the project could not be read completely"));

    // The label shows rich text, so a project name such as "A<B" must be escaped or its tail would
    // be taken for a tag.
    ui.label_Project->setText(ui.label_Project->text() + QStringLiteral(" <span style = \" color:#ffb451;\">") +
                              locations.names.value(session->GetProject()).toHtmlEscaped() +
                              QStringLiteral("</span>"));

    model = new ExportModelsTableModel();
    model->setHorizontalHeaderLabels({QStringLiteral("Export"), QStringLiteral("Model File"), QStringLiteral("Units"),
                                      QStringLiteral("Coord"), QStringLiteral("Last Update"),
                                      QStringLiteral("Updated By"), QStringLiteral("Config Options"),
                                      QStringLiteral("Location")});
    // Setting the model also creates the view's selection model, which the connection further down
    // needs.
    ui.tableView->setModel(model);
    defaultDelegate = ui.tableView->itemDelegate();
    checkDelegate = new CheckItemDelegate();
    progressDelegate = new ExportProgressItemDelegate(this);
    // The view does not take ownership of delegates, so the destructor deletes both of these.
    ui.tableView->setItemDelegateForColumn(Export, checkDelegate);
    ui.tableView->setItemDelegateForColumn(LastUpdate, progressDelegate);

    // Hiding the two columns leaves their indexes in place, so code that addresses cells by column
    // works for both kinds of host.
    if (hostKind == QLatin1String("REVIT")) {
        connect(ui.pushButton_Settings, &QPushButton::pressed, this, &ExportModelsPanel::showExporterSettings);
        ui.tableView->hideColumn(Units);
        ui.tableView->hideColumn(Coord);
    } else {
        ui.pushButton_Settings->hide();
    }

    FillRows(given);

    // Connected after FillRows: the cell texts and check states set while filling would otherwise
    // reach slot_itemChanged for half-built rows.
    connect(model, &QStandardItemModel::itemChanged, this, &ExportModelsPanel::slot_itemChanged);
    connect(ui.tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ExportModelsPanel::tableViewSelectionChanged);
    ui.tableView->resizeColumnsToContents();
    ui.tableView->adjustSize();

    stopped = false;
    ui.progressBar->hide();
    connect(ui.pushButton_StartStop, &QPushButton::pressed, this, &ExportModelsPanel::startstopExport);
    connect(ui.pushButton_ViewLog, &QPushButton::pressed, this, &ExportModelsPanel::viewLog);
    connect(ui.pushButton_Close, &QPushButton::pressed, this, &ExportModelsPanel::closeExporter);
    // Closing with Escape emits rejected, which is led to the same slot as the Close button.
    connect(this, &QDialog::rejected, this, &ExportModelsPanel::closeExporter);
}

ExportModelsPanel::~ExportModelsPanel()
{
    // The view lets go of the model before the model is deleted; the view itself lives on until
    // the base class destroys the child widgets.
    ui.tableView->setModel(nullptr);
    delete commandManager;
    delete sceneGraphManager;
    delete model;
    delete checkDelegate;
    delete progressDelegate;
}

// --- rows ------------------------------------------------------------------

QString ExportModelsPanel::recordProblem(const QString& path, const QString& text)
{
    // The first problem of a file is kept and shown in its tool tip. The text passed in is
    // returned even when an earlier one is kept, so callers can log it in the same expression.
    if (!rowProblems.contains(path))
        rowProblems.insert(path, text);
    return text;
}

// Sorts the given files into three groups and appends their rows in this order: new files, files
// with one existing stream, files with several candidates. It first indexes the writable streams
// by fingerprint, then decides each file's group, then builds the rows group by group. Grouping
// must be finished before the first row is appended, because a later file can turn an earlier
// match into a new file. The buttons remember their row number, so rows must keep their position
// afterwards.
void ExportModelsPanel::FillRows(const QList<ExportFileRecord>& given)
{
    const User user = session->GetUser();
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    AccessPersistence* access = manager ? manager->GetAccessPersistence() : nullptr;

    // The project's writable model streams by source fingerprint. A listing
    // or revision read that fails leaves the files it might have matched
    // undecided: exporting them as new streams could duplicate a stream.
    QString listingFailure;
    QList<PersistenceManagerItemInfo> streams;
    if (!store) {
        listingFailure = QStringLiteral("The model streams of the project could not be read: no scene-graph store");
    } else {
        const PersistenceManagerResult listed =
            store->GetSceneGraphItemsForProject(session->GetProject(), streams, user, 1, true);
        if (!listed.success)
            listingFailure = QStringLiteral("The model streams of the project could not be read: ") + listed.reason;
    }
    QHash<QUuid, QList<PersistenceManagerItemInfo>> byFingerprint;
    QHash<QUuid, QString> sourceFileNames;
    for (const PersistenceManagerItemInfo& item : streams) {
        // Streams the user cannot write are left out of the index, so they are no candidates.
        // Without an access store nothing can be matched.
        if (!access || !access->HasAccess_Write(user, item))
            continue;
        QString name, author, sourceFile, note;
        QDateTime time;
        QUuid createdBy, fingerprint;
        const PersistenceManagerResult read = store->GetModelStreamRevisionInfo(
            item.id, item.version, user.firmId, name, time, createdBy, author, sourceFile, note, fingerprint);
        if (!read.success) {
            // Only the first failure is kept as the message, but the loop goes on, so files that
            // match a readable stream can still be revised.
            if (listingFailure.isEmpty())
                listingFailure = QStringLiteral("The model stream ") + item.id.toString() +
                                 QStringLiteral(" could not be read: ") + read.reason;
            continue;
        }
        byFingerprint[fingerprint] << item;
        sourceFileNames.insert(item.id, sourceFile);
    }
    if (!listingFailure.isEmpty())
        session->LogError(listingFailure);

    // While this is set, LoadExistingModelInfo keeps the link tables it has computed, so many
    // files of one project cost a single tree computation.
    fillingRows = true;
    QHash<QUuid, QStringList> matchedBy;
    // Settles a file that has a single candidate. If the location is writable, the file revises
    // that stream. If not, it becomes a new file, and the stream is remembered so that the
    // location button can name the read-only place.
    auto matchOne = [&](const QString& path, const PersistenceManagerItemInfo& candidate) {
        if (CanWriteLocation(candidate.id, candidate.version)) {
            existingMatches.insert(path, candidate);
            matchedBy[candidate.id] << path;
        } else {
            newFiles << path;
            readOnlyPreviousStreams[path] << candidate.id;
        }
    };
    for (const ExportFileRecord& record : given) {
        const QString& path = record.path;
        // The path is the key of the records, so a second registration would overwrite the first.
        // The record is inserted at the end of each pass, so this test sees earlier files only.
        if (records.contains(path)) {
            session->LogWarning(QStringLiteral("The file is registered twice, the second is ignored: ") + path);
            continue;
        }
        const QList<PersistenceManagerItemInfo> candidates = byFingerprint.value(record.hostModelId);
        if (candidates.isEmpty()) {
            newFiles << path;
        } else if (candidates.size() == 1) {
            matchOne(path, candidates.first());
        } else {
            // Several streams carry the same fingerprint, for instance after a model was copied,
            // so the stored source file decides. With path "C:/job/tower/A.rvt" and stored names
            // "tower/A.rvt" and "tower/B.rvt", just the first is kept and the file is matched to
            // it.
            QList<PersistenceManagerItemInfo> kept;
            for (const PersistenceManagerItemInfo& c : candidates)
                if (path.endsWith(sourceFileNames.value(c.id), Qt::CaseSensitive))
                    kept << c;
            if (kept.size() == 1) {
                matchOne(path, kept.first());
            } else {
                // The file name left none or more than one, so the choice starts again from the
                // full candidate list and goes by write permission. No writable stream makes a new
                // file, one is taken as the match, and two or more are left for the user to
                // resolve.
                QList<PersistenceManagerItemInfo> writable;
                for (const PersistenceManagerItemInfo& c : candidates) {
                    if (CanWriteLocation(c.id, c.version))
                        writable << c;
                    else
                        readOnlyPreviousStreams[path] << c.id;
                }
                if (writable.isEmpty()) {
                    newFiles << path;
                } else if (writable.size() == 1) {
                    existingMatches.insert(path, writable.first());
                    matchedBy[writable.first().id] << path;
                } else {
                    conflictCandidates.insert(path, writable);
                }
            }
        }
        records.insert(path, record);
    }
    // matchedBy lists the files matched to each stream. The paths returned here lose their match
    // and are handled as new files, so they need a location like the others.
    for (const QString& path : FilesSharingAStream(matchedBy)) {
        existingMatches.remove(path);
        newFiles << path;
    }
    // Runs once the list of new files is final. After a failed read a file without a match may
    // have one that was not seen, so every new file is blocked; matched files are not affected.
    if (!listingFailure.isEmpty())
        for (const QString& path : newFiles)
            recordProblem(path, listingFailure);

    const QString userName = user.name;
    SortCaseInsensitive(newFiles);
    for (const QString& path : newFiles) {
        // The record was inserted above, so this finds it and adds nothing. No insertion happens
        // inside the loop, so the reference stays valid.
        ExportFileRecord& record = records[path];
        record.path = path;
        // A fresh stream id together with a null previous version is what marks a record as a new
        // export.
        record.modelStreamId = QUuid::createUuid();
        record.previousVersionId = QUuid();
        SetDefaultExportSettings(record);
        const int row = appendRow(record, {record.units, record.coordinateSystem,
                                           record.hostModelId.isNull() ? QString() : QStringLiteral("New"), userName,
                                           QString(), QString()});
        auto* config = new QPushButton(QStringLiteral("Basic"));
        // Settings cannot be opened until a location is chosen; chooseNewLocation enables the
        // button.
        config->setEnabled(false);
        connect(config, &QPushButton::pressed, this, &ExportModelsPanel::showConfigOptions);
        placeButton(row, ConfigOptions, config);

        // Each new file blocks the start while it is checked, until it gets a location.
        rowsNeedingAction.insert(row);
        if (rowProblems.contains(path)) {
            // This button has no slot and stays disabled, so the row can be left out of a run by
            // unchecking it but not given a location. It is not counted in locationCount, since
            // the "*" footnote does not apply to it.
            auto* blocked = new QPushButton(QStringLiteral("Cannot be exported now (see tool tip)"));
            blocked->setEnabled(false);
            blocked->setToolTip(PlainToolTip(rowProblems.value(path)));
            model->item(row, LastUpdate)->setText(QStringLiteral("Not read"));
            model->item(row, LastUpdate)->setToolTip(PlainToolTip(rowProblems.value(path)));
            placeButton(row, Location, blocked);
            continue;
        }
        const QList<QUuid> readOnly = readOnlyPreviousStreams.value(path);
        auto* location = new HtmlTextPushButton(LocationHtml(readOnly.isEmpty() ? kChooseLocation : kReadOnlyLocation, "*"));
        if (!readOnly.isEmpty())
            location->setToolTip(PlainToolTip(QStringLiteral("You do not have write permission to ") +
                                              LocationPath(readOnly.first()) +
                                              QStringLiteral("\nYou must choose a different location to export as "
                                                             "a new Model Stream")));
        connect(location, &QPushButton::pressed, this, &ExportModelsPanel::chooseNewLocation);
        placeButton(row, Location, location);
        ++locationCount;
    }

    QStringList existing = existingMatches.keys();
    SortCaseInsensitive(existing);
    for (const QString& path : existing) {
        ExportFileRecord& record = records[path];
        // The stored settings LoadPreviousExportSettings would read again are
        // the ones LoadExistingModelInfo took from the same root node.
        QString failure;
        // A failed load still gives the file a row, with whatever the record then holds; the row
        // is blocked further down.
        const bool loaded = LoadExistingModelInfo(record, existingMatches.value(path), &failure);
        if (!loaded)
            session->LogError(recordProblem(path, QStringLiteral("The previous version of ") + path +
                                                      QStringLiteral(" could not be read: ") + failure));
        QString units = record.units;
        const QString previousUnits = QString::fromStdString(record.exportSettings.model_source_units());
        // With current units "ft" and stored units "m" the cell reads "ft (was previously m)".
        // Equal or absent stored units add nothing.
        if (!previousUnits.isEmpty() && previousUnits != record.units)
            units += QStringLiteral(" (was previously ") + previousUnits + QStringLiteral(")");
        const int row = appendRow(record, {units, record.coordinateSystem, record.previousVersionTime,
                                           record.previousVersionAuthor, QString(), QString()});
        auto* config = new QPushButton(QStringLiteral("Previous"));
        connect(config, &QPushButton::pressed, this, &ExportModelsPanel::showConfigOptions);
        placeButton(row, ConfigOptions, config);
        // Without rich text; the button still shortens a long location at
        // its start.
        auto* location = new HtmlTextPushButton();
        location->setText(ButtonText(record.projectLocation + QStringLiteral(" (or export new ...)")));
        location->setToolTip(PlainToolTip(record.projectLocation));
        location->setStyleSheet(QStringLiteral("text-align: right"));
        connect(location, &QPushButton::pressed, this, &ExportModelsPanel::chooseNewLocationOrUseExisting);
        placeButton(row, Location, location);
        // The settings button is switched off but the location button stays usable: exporting as a
        // new stream does not need the unreadable version and lifts the block.
        if (!loaded) {
            rowsNeedingAction.insert(row);
            config->setEnabled(false);
            model->item(row, LastUpdate)->setToolTip(PlainToolTip(rowProblems.value(path)));
        }
    }

    QStringList conflicts = conflictCandidates.keys();
    SortCaseInsensitive(conflicts);
    const QString na = QStringLiteral("N/A");
    for (const QString& path : conflicts) {
        ExportFileRecord& record = records[path];
        SetDefaultExportSettings(record);
        // No settings button is placed yet; resolveConflict creates it once the user has decided
        // which stream to use.
        const int row = appendRow(record, {record.units, record.coordinateSystem, na, na, na, QString()});
        model->item(row, ConfigOptions)->setTextAlignment(Qt::AlignCenter);
        auto* resolve = new HtmlTextPushButton(LocationHtml(QStringLiteral("Resolve Model Conflict..."), "**"));
        connect(resolve, &QPushButton::pressed, this, &ExportModelsPanel::resolveConflict);
        placeButton(row, Location, resolve);
        rowsNeedingAction.insert(row);
        ++conflictCount;
    }

    // From here on link tables are read afresh, because the project can change while the panel is
    // open.
    fillingRows = false;
    locationTables.clear();
    progress.clear();
    statusTexts.clear();
    refreshOkToExport();
}

// Appends one checked row and returns its index. The texts start at the third column, after the
// check box and the file name, so texts[0] lands under Units and texts[3] under Updated By.
// Callers must pass six texts to fill the eight columns.
int ExportModelsPanel::appendRow(const ExportFileRecord& record, const QStringList& texts)
{
    QList<QStandardItem*> items;
    auto* box = new QStandardItem();
    box->setCheckable(true);
    box->setCheckState(Qt::Checked);
    items << box;
    auto* file = new QStandardItem(QFileInfo(record.path).fileName());
    // The cell shows the bare file name, which two folders can share. The full path kept here
    // identifies the row and is the key into the records.
    file->setData(record.path, Qt::UserRole);
    items << file;
    for (const QString& text : texts)
        items << new QStandardItem(text);
    for (QStandardItem* item : items)
        item->setEditable(false);
    items[UpdatedBy]->setTextAlignment(Qt::AlignCenter);
    model->appendRow(items);
    return model->rowCount() - 1;
}

void ExportModelsPanel::placeButton(int row, int column, QPushButton* button)
{
    // SenderRow reads this property back when the button is pressed. It is not updated, so
    // inserting, removing or sorting rows would send presses to the wrong file.
    button->setProperty("row", row);
    // The view makes the row of a focused index widget its whole selection;
    // a click must not, or the rows the user selected would be lost before
    // the button's slot sees them.
    button->setFocusPolicy(Qt::TabFocus);
    // The view takes ownership of the button and deletes a widget placed earlier in the same cell.
    ui.tableView->setIndexWidget(model->index(row, column), button);
}

// Gives -1 when no row has the path; the comparison is case-sensitive.
int ExportModelsPanel::RowOf(const QString& path) const
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->item(row, ModelFile)->data(Qt::UserRole).toString() == path)
            return row;
    return -1;
}

QString ExportModelsPanel::PathOfRow(int row) const
{
    const QStandardItem* item = model->item(row, ModelFile);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Null when the cell has no button, as in a conflict row that is not resolved yet, so callers must
// test the result.
QPushButton* ExportModelsPanel::ConfigButton(int row) const
{
    return qobject_cast<QPushButton*>(ui.tableView->indexWidget(model->index(row, ConfigOptions)));
}

QPushButton* ExportModelsPanel::LocationButton(int row) const
{
    return qobject_cast<QPushButton*>(ui.tableView->indexWidget(model->index(row, Location)));
}

// Looks up without inserting, unlike operator[], which would create an empty record for an unknown
// path. The pointer is valid until the records are next changed.
const ExportFileRecord* ExportModelsPanel::FindRecord(const QString& path) const
{
    const auto found = records.constFind(path);
    return found == records.constEnd() ? nullptr : &found.value();
}

// A push button treats a single ampersand as a shortcut marker: "R&D" has to be set as "R&&D" to
// be shown as written.
QString ExportModelsPanel::ButtonText(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// --- services --------------------------------------------------------------

void ExportModelsPanel::SetDefaultExportSettings(ExportFileRecord& record) const
{
    // The settings are cleared first, so nothing of an earlier version survives, including the
    // group and project ids. Code that needs those ids must therefore write them after this call,
    // as placeInGroup does.
    q4pb::SceneGraphExportSettings& s = record.exportSettings;
    s.Clear();
    // Taking the mutable pointers makes both vectors present in the message even though their
    // components are zero.
    for (q4pb::Vector3* v : {s.mutable_model_offset(), s.mutable_model_rotation()}) {
        v->set_x(0);
        v->set_y(0);
        v->set_z(0);
    }
    s.set_model_scale(1.0);
    s.set_export_acad_lines(false);
    s.set_export_lod(q4pb::SceneGraphExportSettings::HIGH);
    s.set_set_model_name_by(q4pb::SceneGraphExportSettings::FILENAME);
    s.set_export_parameters(q4pb::SceneGraphExportSettings::CUSTOM);
    // Other hosts get no visibility or location value. showExporterSettings relies on the absence
    // of these fields to skip a record.
    if (session->GetHostKind() == QLatin1String("REVIT")) {
        s.set_export_visibility(q4pb::SceneGraphExportSettings::REVIT_VISIBLE);
        s.set_export_location(q4pb::SceneGraphExportSettings::USE_REVIT);
    }
}

// Reads the root node of the stream at its previous version, using the stream id both as scene
// graph and as node. The record's settings are replaced even when this returns false, so a caller
// must check the result before using them.
bool ExportModelsPanel::LoadPreviousExportSettings(ExportFileRecord& record, QString* failure)
{
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    q4pb::SceneGraphNode node;
    const PersistenceManagerResult loaded =
        store ? store->LoadMeshNode(record.modelStreamId, record.previousVersionId, record.modelStreamId, node, false,
                                    session->GetUser().firmId)
              : PersistenceManagerResult(false, QStringLiteral("no scene-graph store"));
    if (!loaded.success && failure)
        *failure = loaded.reason;
    record.exportSettings = node.scene_graph_root_data().export_settings();
    return loaded.success;
}

// Makes the record a revision of the given item: reads the stream's root node, works out where the
// stream sits in its project and copies both into the record. The ids, time, author and location
// are written even if the node cannot be read, and false then tells the caller to block the row.
bool ExportModelsPanel::LoadExistingModelInfo(ExportFileRecord& record, const PersistenceManagerItemInfo& item,
                                              QString* failure)
{
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    const User user = session->GetUser();
    q4pb::SceneGraphNode node;
    const PersistenceManagerResult loaded =
        store ? store->LoadMeshNode(item.id, item.version, item.id, node, false, user.firmId)
              : PersistenceManagerResult(false, QStringLiteral("no scene-graph store"));
    if (!loaded.success && failure)
        *failure = loaded.reason;
    const q4pb::SceneGraphExportSettings settings = node.scene_graph_root_data().export_settings();

    QString location;
    // The settings stored with the version say which project it was saved to, and that need not be
    // the project of this session.
    const QUuid projectId =
        settings.has_project_id() ? GuidHelper::FromProto(settings.project_id()) : QUuid();
    ProjectPersistence* projects = manager ? manager->GetProjectPersistence() : nullptr;
    if (!projectId.isNull() && projects) {
        // While the rows are filled, each project's link tree is computed once.
        auto known = locationTables.constFind(projectId);
        if (known == locationTables.constEnd()) {
            LocationTables tables;
            QUuid version;
            q4pb::Project project;
            projects->GetLatestProjectRevision(projectId, user, version, QDateTime());
            // If the project cannot be loaded, the empty tables are remembered too. The location
            // then comes out empty and is shown as not saved, and the load is not tried again for
            // the next file while the rows are being filled.
            if (projects->LoadProject(projectId, version, project, user).success) {
                LinkCommandHelper* links = commandManager->GetLinkCommandHelper();
                links->ComputeProjectSGLinkSet(project);
                LinkCommandHelper::TagTable tags;
                LinkCommandHelper::IndexLinkGroupTree(links->stagingSGLinkSet, {}, tables.paths, tables.names, tags);
            }
            known = locationTables.insert(projectId, tables);
        }
        location = ProjectLocations::JoinedPath(item.id, known->paths, known->names);
        // Outside the filling, the tables are dropped after each use so that the next call sees
        // the current tree. This invalidates the iterator, so the location has to be taken before
        // it.
        if (!fillingRows)
            locationTables.clear();
    }
    if (location.isEmpty())
        location = kNotSaved;

    record.modelStreamId = item.id;
    // The version found becomes the previous version of the next export, which also makes
    // IsNewExport false.
    record.previousVersionId = item.version;
    record.modelStreamName = QString::fromStdString(node.name());
    record.previousVersionTime = item.timestamp.toLocalTime().toString();
    record.previousVersionAuthor = item.created_by_name_string;
    record.projectLocation = location;
    record.exportSettings = settings;
    return loaded.success;
}

QUuid ExportModelsPanel::OwningProject(const QUuid& id) const
{
    return locations.OwningProject(id);
}

// The check is also given the previous version the session holds for this id, besides the user and
// the version asked about.
bool ExportModelsPanel::CanWriteLocation(const QUuid& id, const QUuid& version) const
{
    return locations.CanWrite(session->GetPersistenceManager(), session->GetUser(), id, version,
                              session->HeldPreviousVersion(id));
}

QString ExportModelsPanel::LocationPath(const QUuid& id) const
{
    return locations.Path(id);
}

QUuid ExportModelsPanel::LatestModelStreamVersion(const QUuid& modelStreamId) const
{
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    if (!store)
        return QUuid();
    // The query takes a map of stream ids and fills in their versions. The entry starts as null,
    // so a stream for which nothing is filled in gives a null result.
    QHash<QUuid, QUuid> versions{{modelStreamId, QUuid()}};
    store->GetLatestVersionsOfSceneGraphs(versions, session->GetUser());
    return versions.value(modelStreamId);
}

// Maps each stream id to the file linked to it, which lets resolveConflict leave out streams that
// are already taken. If two records had the same id, one of them would replace the other.
QHash<QUuid, QString> ExportModelsPanel::ModelStreamFiles() const
{
    QHash<QUuid, QString> files;
    for (const ExportFileRecord& record : records)
        files.insert(record.modelStreamId, record.path);
    return files;
}

// The paths come in row order, so new files precede existing ones and conflicts come last.
QStringList ExportModelsPanel::CheckedFiles() const
{
    QStringList paths;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->item(row, Export)->checkState() == Qt::Checked)
            paths << PathOfRow(row);
    return paths;
}

User ExportModelsPanel::CurrentUser() const
{
    return session->GetUser();
}

// --- slots of the table ----------------------------------------------------

void ExportModelsPanel::refreshOkToExport()
{
    // Start is enabled when at least one row is checked and no checked row still needs action.
    // With rows 0 and 1 checked and row 1 lacking a location, it is disabled; unchecking row 1
    // enables it. Call this after any change to the check states, to rowsNeedingAction or to the
    // two counts.
    bool anyChecked = false;
    bool blocked = false;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row, Export)->checkState() != Qt::Checked)
            continue;
        anyChecked = true;
        if (rowsNeedingAction.contains(row)) {
            blocked = true;
            break;
        }
    }
    ui.pushButton_StartStop->setEnabled(anyChecked && !blocked);
    // The footnotes depend on the counts over the whole table, so they stay visible even if the
    // rows concerned are unchecked.
    ui.label_asterisk1->setVisible(locationCount > 0);
    ui.label_asterisk2->setVisible(conflictCount > 0);
    model->setHeaderData(Location, Qt::Horizontal,
                         QStringLiteral("Location") +
                             (locationCount > 0 || conflictCount > 0 ? QStringLiteral("*") : QString()));
    ui.tableView->horizontalHeader()->setStretchLastSection(true);
}

void ExportModelsPanel::tableViewSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    // The row buttons leave the selection alone (see GroupRows), so the
    // selection before a press is the one the view holds.
    currentSelection = ui.tableView->selectionModel()->selectedRows(0);
}

void ExportModelsPanel::slot_itemChanged(QStandardItem* item)
{
    // Texts set in other columns also raise this signal and are ignored here.
    if (!item || item->column() != Export)
        return;
    bool inSelection = false;
    for (const QModelIndex& index : currentSelection)
        if (index.row() == item->row())
            inSelection = true;
    // Checking one row of a selection sets the others to the same state. If the changed row lies
    // outside the selection, only that row changes.
    if (inSelection) {
        // Each setCheckState would otherwise call this slot again for its own row. The view misses
        // these changes too while signals are blocked, hence the repaint of the viewport below.
        const bool blocked = model->blockSignals(true);
        for (const QModelIndex& index : currentSelection)
            if (index.row() != item->row())
                model->item(index.row(), Export)->setCheckState(item->checkState());
        model->blockSignals(blocked);
    }
    // Clearing a selection makes tableViewSelectionChanged run, which empties currentSelection, so
    // the next check box click affects its own row alone.
    ui.tableView->clearSelection();
    ui.tableView->viewport()->update();
    refreshOkToExport();
}

// showConfigOptions and LinkToModelStream: ExportModelsPanel_Config.cpp.

// --- locations, conflicts, settings and the log ----------------------------

int ExportModelsPanel::SenderRow() const
{
    // sender() is meaningful only inside a slot called by a signal, so this must run before the
    // slot does anything else. A missing property or a row outside the table gives -1.
    const QObject* button = sender();
    bool ok = false;
    const int row = button ? button->property("row").toInt(&ok) : -1;
    return ok && row >= 0 && row < model->rowCount() ? row : -1;
}

QList<int> ExportModelsPanel::GroupRows(int senderRow, const std::function<bool(int)>& accept) const
{
    // A click leaves the view's selection alone (the row buttons take no
    // focus from the mouse), so the rows selected now are those the user
    // had selected before the click.
    QList<int> rows{senderRow};
    // The pressed row comes first and is not put to the accept test; the caller answers for it.
    // Other selected rows join if they pass, so one choice can be applied to files in the same
    // state.
    for (const QModelIndex& index : ui.tableView->selectionModel()->selectedRows(0)) {
        const int row = index.row();
        if (row >= 0 && row < model->rowCount() && !rows.contains(row) && accept(row))
            rows << row;
    }
    return rows;
}

void ExportModelsPanel::SelectRows(const QList<int>& rows)
{
    // Highlights the rows a dialog is about to act on. The selection signals are blocked, so
    // currentSelection does not follow, and the repaint is requested by hand because the view is
    // not told either.
    QItemSelectionModel* selection = ui.tableView->selectionModel();
    const bool blocked = selection->blockSignals(true);
    QItemSelection chosen;
    for (int row : rows)
        chosen.select(model->index(row, 0), model->index(row, ColumnCount - 1));
    selection->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->blockSignals(blocked);
    ui.tableView->viewport()->update();
}

QString ExportModelsPanel::GroupTitle(const QList<int>& rows) const
{
    return rows.size() == 1 ? PathOfRow(rows.first()) : QStringLiteral("Multiple Files");
}

void ExportModelsPanel::showLocation(int row, const QString& text, const QString& toolTip)
{
    QPushButton* button = LocationButton(row);
    if (!button)
        return;
    // The rich text is removed first, since the location is now to be shown as the button's plain
    // text.
    if (auto* html = qobject_cast<HtmlTextPushButton*>(button))
        html->SetHtml(QString());
    button->setStyleSheet(QStringLiteral("text-align: right"));
    button->setText(ButtonText(text));
    button->setToolTip(PlainToolTip(toolTip));
}

void ExportModelsPanel::showNewStream(int row)
{
    model->item(row, LastUpdate)->setText(QStringLiteral("New"));
    model->item(row, UpdatedBy)->setText(session->GetUser().name);
}

// Asks once for the whole group of rows. A cancelled dialog and a chosen place without an owning
// project both give a null result with a null owner, so callers need to test only the returned id.
QUuid ExportModelsPanel::askNewLocation(const QList<int>& rows, QUuid& owner)
{
    ChooseLocationDialog dialog(this, GroupTitle(rows), ChooseLocationDialog::NewLocation, this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const QUuid chosen = accepted ? dialog.ChosenId() : QUuid();
    owner = chosen.isNull() ? QUuid() : OwningProject(chosen);
    return owner.isNull() ? QUuid() : chosen;
}

// Makes the record a new stream in the chosen group. Each call creates its own stream id, so files
// placed together still become separate streams. The project id stored here is what
// LoadExistingModelInfo later reads to find the location.
void ExportModelsPanel::placeInGroup(ExportFileRecord& record, const QUuid& group, const QUuid& owner,
                                     const QString& location)
{
    record.modelStreamId = QUuid::createUuid();
    record.previousVersionId = QUuid();
    record.projectLocation = location;
    GuidHelper::ToProto(group, record.exportSettings.mutable_scene_graph_group_id());
    GuidHelper::ToProto(owner, record.exportSettings.mutable_project_id());
}

void ExportModelsPanel::chooseNewLocation()
{
    const int sent = SenderRow();
    if (sent < 0)
        return;
    // Other selected rows join if they are new exports with no existing match and no recorded
    // problem. Rows with a match have a different button text and go through
    // chooseNewLocationOrUseExisting.
    const QList<int> group = GroupRows(sent, [this](int row) {
        const QString path = PathOfRow(row);
        const ExportFileRecord* record = FindRecord(path);
        return record && !record->modelStreamId.isNull() && record->previousVersionId.isNull() &&
               !existingMatches.contains(path) && !rowProblems.contains(path);
    });
    SelectRows(group);
    QUuid owner;
    const QUuid chosen = askNewLocation(group, owner);
    // SelectRows worked with signals blocked, so the remembered selection is emptied here
    // explicitly. This happens on a cancelled dialog as well.
    currentSelection.clear();
    ui.tableView->clearSelection();
    if (chosen.isNull())
        return;

    const QString location = LocationPath(chosen);
    for (int row : group) {
        ExportFileRecord& record = records[PathOfRow(row)];
        placeInGroup(record, chosen, owner, location);
        record.modelStreamName.clear();
        showNewStream(row);
        if (QPushButton* config = ConfigButton(row))
            config->setEnabled(true);
        showLocation(row, location, location);
        // remove() returns true the first time only. Choosing another location for the same row
        // later therefore does not lower the count twice.
        if (rowsNeedingAction.remove(row))
            --locationCount;
    }
    refreshOkToExport();
}

// Switches a matched file between revising its existing stream and exporting a new one. The match
// stays in existingMatches during both, which is what makes the way back possible.
void ExportModelsPanel::chooseNewLocationOrUseExisting()
{
    const int sent = SenderRow();
    if (sent < 0)
        return;
    const ExportFileRecord* sender = FindRecord(PathOfRow(sent));
    if (!sender || !existingMatches.contains(PathOfRow(sent)))
        return;
    // The pressed row decides the direction for the group. Selected rows in the opposite state are
    // left out, so one press never swaps some rows forth and others back.
    const bool currentlyNew = sender->previousVersionId.isNull();
    const QList<int> group = GroupRows(sent, [this, currentlyNew](int row) {
        const QString path = PathOfRow(row);
        const ExportFileRecord* record = FindRecord(path);
        return record && existingMatches.contains(path) && record->previousVersionId.isNull() == currentlyNew;
    });
    SelectRows(group);

    if (currentlyNew) {
        // Back to the existing model stream, unless another file took it.
        for (int row : group) {
            const QString path = PathOfRow(row);
            const PersistenceManagerItemInfo match = existingMatches.value(path);
            // While this file was set to a new stream, another record may have been linked to the
            // old one, for example by resolving a conflict. Two files must not revise the same
            // stream, so this row is skipped and the rest of the group goes on.
            QString holder;
            for (auto it = records.cbegin(); it != records.cend(); ++it)
                if (it.key() != path && it->modelStreamId == match.id) {
                    holder = QFileInfo(it.key()).fileName();
                    break;
                }
            if (!holder.isEmpty()) {
                session->ShowButtonDialog(
                    QStringLiteral("Cannot go back to existing"),
                    QStringLiteral("A different Model File \"%1\"\nhas already been linked to the existing model "
                                   "stream.\n\nYou will need to link \"%2\"\nto a different or new model stream in "
                                   "order to go back\nto the existing.")
                        .arg(holder, holder),
                    {QStringLiteral("OK")});
                continue;
            }
            ExportFileRecord& record = records[path];
            QString failure;
            // The row is switched back even if the version cannot be read, but it is blocked again
            // and its settings button stays disabled.
            if (!LoadExistingModelInfo(record, match, &failure)) {
                session->LogError(recordProblem(path, QStringLiteral("The previous version of ") + path +
                                                          QStringLiteral(" could not be read: ") + failure));
                rowsNeedingAction.insert(row);
            }
            model->item(row, LastUpdate)->setText(record.previousVersionTime);
            model->item(row, UpdatedBy)->setText(record.previousVersionAuthor);
            if (QPushButton* config = ConfigButton(row)) {
                config->setText(QStringLiteral("Previous"));
                config->setEnabled(!rowsNeedingAction.contains(row));
            }
            showLocation(row, record.projectLocation + QStringLiteral(" (or export new ...)"), record.projectLocation);
            // Progress recorded for the file belonged to the stream it was linked to before.
            progress.remove(path);
        }
        refreshOkToExport();
        return;
    }

    // Export as a new model stream instead; the stream's name stays.
    QUuid owner;
    const QUuid chosen = askNewLocation(group, owner);
    if (chosen.isNull())
        return;
    const QString location = LocationPath(chosen);
    for (int row : group) {
        const QString path = PathOfRow(row);
        ExportFileRecord& record = records[path];
        // The defaults have to come before placeInGroup, because they clear the group and project
        // ids it writes.
        SetDefaultExportSettings(record);
        placeInGroup(record, chosen, owner, location);
        showNewStream(row);
        if (QPushButton* config = ConfigButton(row)) {
            config->setText(QStringLiteral("Basic"));
            config->setEnabled(true);
        }
        showLocation(row, location + QStringLiteral(" (or go-back to existing)"), location);
        progress.remove(path);
        // A stored version that could not be read no longer matters.
        rowsNeedingAction.remove(row);
    }
    refreshOkToExport();
}

void ExportModelsPanel::resolveConflict()
{
    const int row = SenderRow();
    if (row < 0)
        return;
    const QString path = PathOfRow(row);
    if (!records.contains(path))
        return;
    // Streams already linked to a record are not offered, which keeps two files from choosing the
    // same one.
    const QHash<QUuid, QString> taken = ModelStreamFiles();
    QList<PersistenceManagerItemInfo> candidates;
    for (const PersistenceManagerItemInfo& item : conflictCandidates.value(path))
        if (!taken.contains(item.id))
            candidates << item;
    ExportFileRecord& record = records[path];
    // The dialog works on the record itself, and after it is accepted the row is redrawn from what
    // the record then holds.
    ResolveConflictDialog dialog(this, &record, candidates);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // An override of the units takes precedence over the host's value. With units "ft", override
    // "m" and stored units "mm" the cell reads "m (was previously mm)".
    QString units = record.unitsOverride.isEmpty() ? record.units : record.unitsOverride;
    const QString previousUnits = QString::fromStdString(record.exportSettings.model_source_units());
    if (!previousUnits.isEmpty() && previousUnits != units)
        units += QStringLiteral(" (was previously ") + previousUnits + QStringLiteral(")");
    model->item(row, Units)->setText(units);
    ui.tableView->resizeColumnToContents(Units);
    model->item(row, LastUpdate)->setText(record.previousVersionTime);
    model->item(row, UpdatedBy)->setText(record.previousVersionAuthor);
    model->item(row, ConfigOptions)->setText(QString());
    QPushButton* config = ConfigButton(row);
    // The first time a conflict is resolved the cell has no button yet; later calls reuse the one
    // placed here.
    if (!config) {
        config = new QPushButton();
        connect(config, &QPushButton::pressed, this, &ExportModelsPanel::showConfigOptions);
        placeButton(row, ConfigOptions, config);
    }
    config->setText(record.previousVersionId.isNull() ? QStringLiteral("Basic") : QStringLiteral("Previous"));
    config->setEnabled(true);
    showLocation(row, record.projectLocation, record.projectLocation);
    // The count goes down just once per row, even if the dialog is accepted again for it.
    if (rowsNeedingAction.remove(row))
        --conflictCount;
    refreshOkToExport();
}

void ExportModelsPanel::showExporterSettings()
{
    // The value all checked rows share; 0 when they differ or none has one.
    auto common = [this](bool (q4pb::SceneGraphExportSettings::*has)() const,
                         int (*value)(const q4pb::SceneGraphExportSettings&)) {
        // Records without the field are passed over. Values 2, unset, 2 give 2, while 2 and 3 give
        // 0, which the dialog receives as no common value.
        int shared = 0;
        bool found = false;
        for (const QString& path : CheckedFiles()) {
            const ExportFileRecord* record = FindRecord(path);
            if (!record || !(record->exportSettings.*has)())
                continue;
            const int v = value(record->exportSettings);
            if (!found) {
                shared = v;
                found = true;
            } else if (v != shared) {
                return 0;
            }
        }
        return shared;
    };
    const int visibility = common(&q4pb::SceneGraphExportSettings::has_export_visibility,
                                  [](const q4pb::SceneGraphExportSettings& s) { return int(s.export_visibility()); });
    const int location = common(&q4pb::SceneGraphExportSettings::has_export_location,
                                [](const q4pb::SceneGraphExportSettings& s) { return int(s.export_location()); });

    SettingsDialog dialog(session, visibility, location, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList checked = CheckedFiles();
    // A mode of 0 means no choice and leaves the records as they are, so rows with differing
    // values keep them. The validity test comes before the cast, because the dialog returns a
    // plain integer.
    const int chosenLocation = dialog.locationMode();
    if (chosenLocation != 0 && q4pb::SceneGraphExportSettings::ExportLocation_IsValid(chosenLocation))
        for (const QString& path : checked)
            records[path].exportSettings.set_export_location(
                static_cast<q4pb::SceneGraphExportSettings::ExportLocation>(chosenLocation));
    session->SetExportSelected(dialog.exportSelected());
    const int chosenVisibility = dialog.visibilityMode();
    // When the selection is to be exported, the visibility choice is not written and the records
    // keep their earlier value.
    if (!dialog.exportSelected() && chosenVisibility != 0 &&
        q4pb::SceneGraphExportSettings::ExportVisibility_IsValid(chosenVisibility))
        for (const QString& path : checked)
            records[path].exportSettings.set_export_visibility(
                static_cast<q4pb::SceneGraphExportSettings::ExportVisibility>(chosenVisibility));
}

// Returns the canonical path of the most recently modified log of this host, or an empty string if
// there is none.
QString ExportModelsPanel::NewestLogFile() const
{
    const QDir logs(session->GetCacheFolder() + QStringLiteral("logs/"));
    // The canonical path is empty when the folder does not exist. It also resolves links, so that
    // the comparison below is between real paths.
    const QString inside = logs.canonicalPath();
    if (inside.isEmpty())
        return QString();
    // "<HOST>.log" and its numbered backups "<HOST>.log.<n>", nothing else.
    const QRegularExpression name(QStringLiteral("\\A") + QRegularExpression::escape(session->GetHostKind()) +
                                  QStringLiteral("\\.log(\\.[0-9]+)?\\z"));
    // The wildcard is a rough filter and the expression does the exact test: for host REVIT,
    // "REVIT.log" and "REVIT.log.2" pass, "REVIT.log.bak" does not. Entries are sorted newest
    // first, so the first that passes both checks is the result.
    const QFileInfoList entries =
        logs.entryInfoList({session->GetHostKind() + QStringLiteral(".*")}, QDir::Files | QDir::System, QDir::Time);
    for (const QFileInfo& entry : entries) {
        if (!name.match(entry.fileName()).hasMatch())
            continue;
        const QString target = entry.canonicalFilePath();
        // The slash is part of the comparison: without it a target in a sibling folder such as
        // "logs2" would also match the prefix "logs".
        if (target.isEmpty() || !target.startsWith(inside + QLatin1Char('/')) || !QFileInfo(target).isFile())
            continue;  // a link out of the folder, or to something that is not a file
        return target;
    }
    return QString();
}

namespace {

// The viewers View Log started in this process, by the log file each
// shows, and the file of the last one. Host thread only. An entry whose
// viewer has ended is dropped at the next press, so the record holds at
// most one entry per log file shown while its viewer runs.
struct LogViewers {
    QHash<QString, TextViewer::Started> byFile;
    QString last;
};

LogViewers& StartedLogViewers()
{
    static LogViewers* viewers = new LogViewers;  // never destroyed: viewers outlive the panels
    return *viewers;
}

}  // namespace

// Gives a default-constructed value when no viewer was started or when the last one's entry has
// been dropped.
TextViewer::Started ExportModelsPanel::LogViewer()
{
    const LogViewers& viewers = StartedLogViewers();
    return viewers.byFile.value(viewers.last);
}

// Opens the newest log in a separate viewer process, at most one per log file while that viewer
// runs. Failures are logged and leave the record of viewers unchanged.
void ExportModelsPanel::viewLog()
{
    const QString file = NewestLogFile();
    if (file.isEmpty())
        return;
    LogViewers& viewers = StartedLogViewers();
    // Ended viewers are removed first, so that an entry found for the file below means a viewer
    // still running. erase() returns the next iterator, so the loop must not advance again after
    // it.
    for (auto it = viewers.byFile.begin(); it != viewers.byFile.end();)
        it = TextViewer::IsRunning(it.value()) ? std::next(it) : viewers.byFile.erase(it);
    // The viewer's window belongs to another process, which Qt cannot look
    // up or raise; a viewer of this log file that still runs is left to the
    // user rather than joined by a second one.
    if (viewers.byFile.contains(file)) {
        session->LogInfo(QStringLiteral("The log viewer is already open"));
        return;
    }
    // A configured program is given the file as its sole argument; a name of nothing but spaces
    // counts as not set.
    const TextViewer::Command viewer = logViewerProgram.trimmed().isEmpty()
                                           ? TextViewer::ForFile(file)
                                           : TextViewer::Command{logViewerProgram, {file}};
    QString failure;
    TextViewer::Started started;
    if (!TextViewer::StartDetached(viewer, started, &failure)) {
        session->LogWarning(QStringLiteral("The log viewer ") + viewer.program +
                            QStringLiteral(" could not be started: ") + failure);
        return;
    }
    // Recorded only after a successful start, so a failed attempt does not stop the next press
    // from trying again.
    viewers.byFile.insert(file, started);
    viewers.last = file;
}

#pragma once

// The export-models panel: one row per source file the host registered,
// showing the model stream of the current project the file will update (or
// that it creates a new one, and where), what still needs the user's action,
// and, during and after an export, each file's progress and outcome.
//
// The session builds it over copies of the registered records, shows it with
// the table disabled (ShowAndActivate) and runs its event loop (Run) until
// the user presses Start (true, the checked records in row order) or Close
// (false). While the host exports, the progress calls repaint the table and
// process pending events, so Stop reaches the panel; IsStopped answers the
// stop flag at once.
//
// For drivers (tests, tools, a host that answers like a user): the buttons
// are found by their object names ("pushButton_StartStop",
// "pushButton_Close"), and fileOutcome is emitted after each file's outcome.

#include "ExportFileRecord.h"
#include "ExportModelsForm.h"
#include "ExportPanel.h"
#include "ExportProgressItemDelegate.h"
#include "LinkCommandHelper.h"
#include "PersistenceManagerItemInfo.h"
#include "ProjectLocations.h"
#include "ProjectSGLinkSet.pb.h"
#include "TextViewer.h"
#include "User.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QItemSelection>
#include <QModelIndexList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

class Basic_SceneGraphManager;
class CheckItemDelegate;
class CommandManager;
class ExportModelsTableModel;
class ModelExporterUI;
class QAbstractItemDelegate;
class QPushButton;
class QStandardItem;

class ExportModelsPanel : public QDialog, public ExportPanel, public ExportProgressSource {
    Q_OBJECT

public:
    // The table's columns.
    enum Column { Export, ModelFile, Units, Coord, LastUpdate, UpdatedBy, ConfigOptions, Location, ColumnCount };

    ExportModelsPanel(ModelExporterUI* session, const QList<ExportFileRecord>& records);
    ~ExportModelsPanel() override;

    // --- ExportPanel (the run loop, progress and outcomes).
    const ExportFileRecord* FindRecord(const QString& path) const override;
    void ShowAndActivate() override;
    bool Run(QList<ExportFileRecord>& chosen) override;
    void SetProgressLabel(const QString& path, const QString& text) override;
    void SetFileProgress(const QString& path, int done, int total) override;
    void IncrementFileProgress(const QString& path) override;
    bool IsStopped() const override { return stopped; }
    void FinishFileExport(const QString& path, const QUuid& version, bool hadErrors) override;
    void SetFileFailed(const QString& path) override;
    void FollowNewerVersion(const QString& path, const QUuid& version) override;

    // --- ExportProgressSource (read by the progress delegate).
    const QHash<QString, int>& FileProgress() const override { return progress; }
    QHash<QString, QString>& StatusTexts() override { return statusTexts; }

    // --- Services of the location, conflict and configuration dialogs.
    // The identifier itself when it is a project of the structure, else the
    // innermost structure project enclosing it; null when none.
    QUuid OwningProject(const QUuid& id) const;
    // Whether the user may write at the identifier's place: every level from
    // its owning project down to the identifier that the user can read must
    // grant write, and the identifier's own level must be readable and
    // writable. A model stream the link tree does not hold is tested below
    // the place the export of `version` (null: its newest version) recorded
    // (ProjectLocations::CanWrite).
    bool CanWriteLocation(const QUuid& id, const QUuid& version = QUuid()) const;
    // The names of the enclosing groups, outermost first, and the own name,
    // joined with "/".
    QString LocationPath(const QUuid& id) const;
    // The newest version of the model stream the user may read; null when none.
    QUuid LatestModelStreamVersion(const QUuid& modelStreamId) const;
    QHash<QUuid, QString> ModelStreamFiles() const;
    // Paths of the checked rows, in row order.
    QStringList CheckedFiles() const;
    User CurrentUser() const;
    ModelExporterUI* Session() const { return session; }
    // Fill the record from the stored version it will update; false (with
    // the reason) when that version's root node cannot be read.
    bool LoadExistingModelInfo(ExportFileRecord& record, const PersistenceManagerItemInfo& item,
                               QString* failure = nullptr);
    bool LoadPreviousExportSettings(ExportFileRecord& record, QString* failure = nullptr);
    void SetDefaultExportSettings(ExportFileRecord& record) const;
    // Makes the record update the model stream from its newest version on:
    // the stream's stored settings under the record's own transform, name
    // and line choice, and the row's update texts and location. Nothing
    // happens when no row shows the record's file, or (logged) when the user
    // may not write to the stream.
    void LinkToModelStream(ExportFileRecord& record, const QUuid& modelStreamId);

    // --- What the panel shows, for tests and tools.
    const ExportModelsForm& Form() const { return ui; }
    ExportModelsTableModel* TableModel() const { return model; }
    // The first row of the path; -1 when none.
    int RowOf(const QString& path) const;
    QString PathOfRow(int row) const;
    const QSet<int>& RowsNeedingAction() const { return rowsNeedingAction; }
    int LocationCount() const { return locationCount; }
    int ConflictCount() const { return conflictCount; }
    // Why a row cannot be exported as it stands (a failed read); empty when
    // nothing failed for it.
    QString RowProblem(const QString& path) const { return rowProblems.value(path); }
    QPushButton* ConfigButton(int row) const;
    QPushButton* LocationButton(int row) const;
    const q4pb::ProjectSGLinkSet& LinkSet() const { return locations.linkSet; }
    // A push button's text shows '&' as a mnemonic marker unless doubled.
    static QString ButtonText(const QString& text);

    // The log viewer: unless a program is set, the desktop's default text
    // application started directly (TextViewer), so that the process started
    // is the viewer; a program set here is started with the newest log file
    // as its only argument. Never through a shell. The viewer is the user's
    // from then on: it is started detached and outlives the panel, the
    // session and the host; while it runs, View Log of any panel of the
    // process starts no other for the same log file.
    void SetLogViewerProgram(const QString& program) { logViewerProgram = program; }
    const QString& LogViewerProgram() const { return logViewerProgram; }
    // The viewer View Log started last in this process (pid 0 when none, or
    // once a later press found it ended).
    static TextViewer::Started LogViewer();
    // The canonical path of the newest "<HOST>.log" or "<HOST>.log.<n>" that
    // is a regular file inside the session's logs folder; empty when none.
    QString NewestLogFile() const;

    // Group selection of the row buttons: the row of the button that sent
    // the signal (-1 when none); that row plus the rows selected when it was
    // pressed that `accept` takes; selecting rows whole without the
    // selection signals; a dialog title for the group (the file's path, or
    // "Multiple Files").
    int SenderRow() const;
    QList<int> GroupRows(int senderRow, const std::function<bool(int)>& accept) const;
    void SelectRows(const QList<int>& rows);
    QString GroupTitle(const QList<int>& rows) const;

    // Escape and the window's close act as Close: while an export runs
    // (Close disabled, Stop shown) they do nothing, so the panel and its
    // Stop button stay.
    void reject() override;

signals:
    // After each file's outcome: its path and status text ("Complete",
    // "Complete with Error(s)", "No changes found", "No geometry exported",
    // "Failed").
    void fileOutcome(const QString& path, const QString& status);

public slots:
    void showConfigOptions();
    void chooseNewLocation();
    void chooseNewLocationOrUseExisting();
    void resolveConflict();
    void refreshOkToExport();
    void tableViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void slot_itemChanged(QStandardItem* item);
    void showExporterSettings();
    void startstopExport();
    void viewLog();
    void closeExporter();

private:
    void FillRows(const QList<ExportFileRecord>& records);
    void ResetToStart();
    // Counts the file's outcome in the overall bar, once and only when the
    // file is one of the current run.
    void countOutcome(const QString& path);
    // Appends a row of plain, non-editable cells (column 0 a checked box);
    // returns its number.
    int appendRow(const ExportFileRecord& record, const QStringList& texts);
    void placeButton(int row, int column, QPushButton* button);
    QString recordProblem(const QString& path, const QString& text);
    // The location button of the row without its rich text, right-aligned.
    void showLocation(int row, const QString& text, const QString& toolTip);
    // Columns 4 and 5 of a row that will create a new model stream.
    void showNewStream(int row);
    // The location dialog for the rows: the chosen link group when it lies
    // in the project structure (its project in `owner`), else null.
    QUuid askNewLocation(const QList<int>& rows, QUuid& owner);
    // A fresh model stream in the group: no previous version, the location
    // text, the group and its project in the export settings.
    void placeInGroup(ExportFileRecord& record, const QUuid& group, const QUuid& owner, const QString& location);

    ModelExporterUI* session;
    QEventLoop eventLoop;
    // When SetFileProgress last handled events (see there).
    QElapsedTimer progressEvents;
    ExportModelsTableModel* model = nullptr;
    CommandManager* commandManager = nullptr;
    Basic_SceneGraphManager* sceneGraphManager = nullptr;
    ExportModelsForm ui;
    QHash<QString, ExportFileRecord> records;
    ProjectLocations locations;
    QStringList newFiles;
    QHash<QString, PersistenceManagerItemInfo> existingMatches;
    QHash<QString, QList<PersistenceManagerItemInfo>> conflictCandidates;
    QHash<QString, QList<QUuid>> readOnlyPreviousStreams;
    int locationCount = 0;
    int conflictCount = 0;
    QSet<int> rowsNeedingAction;
    QModelIndexList currentSelection;
    bool stopped = false;
    QHash<QString, int> progress;
    QHash<QString, QString> statusTexts;
    // The files of the current run, and those of them with an outcome.
    QSet<QString> runFiles;
    QSet<QString> runFilesDone;
    QHash<QString, QString> rowProblems;
    QAbstractItemDelegate* defaultDelegate = nullptr;
    CheckItemDelegate* checkDelegate = nullptr;
    ExportProgressItemDelegate* progressDelegate = nullptr;
    QString logViewerProgram;
    // The link trees of the projects of existing matches, while FillRows runs.
    struct LocationTables {
        LinkCommandHelper::PathTable paths;
        LinkCommandHelper::NameTable names;
    };
    QHash<QUuid, LocationTables> locationTables;
    bool fillingRows = false;
};

#pragma once

// The export session: the host kind and plug-in version, the cache folder
// and its persistence manager, the signed-in user and the current project,
// the session logger, unit conversion and the progress interface the export
// transaction reports to. One session exists per process; it is created and
// deleted explicitly.
//
// This class offers the session without dialogs or a desktop connection,
// built directly on a cache folder (tests and tools). Progress goes to an
// optional sink that stands in for the export panel; without panel and
// sink, isStopped answers true, as it does for a session without a panel.

#include "CatalogNoticeSender.h"
#include "ExportProgressReporter.h"
#include "IdentifiersRequest.h"
#include "User.h"

#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <log4cxx/logger.h>

#include <functional>
#include <map>
#include <memory>

class PersistenceManager_SQL;
class PreviousVersion;
class PersistenceManagerItemInfo;
class QWidget;
class QWinWidget;
class ExportPanel;
class SessionLog;
class ExportFileRecord;
struct DesktopSettings;

class ModelExporterUI : public ExportProgressReporter {
public:
    // A session on `cacheFolder` (the folder holding "PersistenceManagerSQL",
    // used exactly as given, normally ending in a separator) for `user` and
    // `projectId`. Opens the persistence manager on cacheFolder +
    // "PersistenceManagerSQL"; no dialog, no desktop connection.
    ModelExporterUI(const QString& hostKind, const QString& pluginVersion, const QString& cacheFolder,
                    const User& user, const QUuid& projectId);
    // The plug-in's session: applies the look of the dialogs, connects to
    // the desktop application and learns the user, the cache folder and the
    // project from it (ModelExporterUI_Startup.cpp). Never fails outright:
    // what it could not settle stays empty for validateSession to report.
    // The second form takes the desktop's address and the messaging waits
    // (tests); the plug-in uses the defaults.
    ModelExporterUI(const QString& hostKind, const QString& pluginVersion);
    ModelExporterUI(const QString& hostKind, const QString& pluginVersion, const DesktopSettings& desktop);
    // Sends the last, empty catalog notice, then deletes the persistence
    // manager and the notice sender.
    virtual ~ModelExporterUI();

    ModelExporterUI(const ModelExporterUI&) = delete;
    ModelExporterUI& operator=(const ModelExporterUI&) = delete;

    // The base address of the sign-in service handed to every persistence
    // manager of the export road (a compiled-in configuration value).
    static QString SignInServiceBaseAddress();

    const QString& GetHostKind() const { return hostKind; }
    int GetPluginMajor() const { return pluginMajor; }
    int GetPluginMinor() const { return pluginMinor; }
    int GetPluginPatch() const { return pluginPatch; }
    // "major.minor.patch" in decimal.
    QString GetPluginVersionText() const;
    const QString& GetCacheFolder() const { return cacheFolder; }
    PersistenceManager_SQL* GetPersistenceManager() const { return persistenceManager.get(); }
    const User& GetUser() const { return user; }
    const QUuid& GetProject() const { return project; }
    // Whether only the host's selected elements are exported; false at
    // start, written by the panel from the settings dialog.
    bool IsExportSelected() const { return exportSelected; }
    void SetExportSelected(bool selected) { exportSelected = selected; }
    // The settings dialog's question to the desktop; the plug-in's session
    // asks its desktop connection, the others have none (null) unless one
    // is set (tests, tools).
    IdentifiersRequest* GetIdentifiersRequest() const { return identifiersRequest.get(); }
    void SetIdentifiersRequest(std::unique_ptr<IdentifiersRequest> request) { identifiersRequest = std::move(request); }

    // Whether the host kind may become part of a file name and of the log
    // configuration: [A-Z0-9_.-]{1,64}.
    static bool IsValidHostKind(const QString& hostKind);
    // The session's palette on the "fusion" style.
    static QPalette Palette();
    // The look of the dialogs: registers the resource bundle, then (with a
    // QApplication) the "fusion" style, the bundle's style sheet and the
    // palette (ModelExporterUI_Panel.cpp).
    static void ApplyLook();

    // Splits "a.b.c[.…]" into its first three decimal numbers (anything
    // that is not a number counts 0); fewer than three parts give 0, 0, 0.
    static void ParsePluginVersion(const QString& text, int& major, int& minor, int& patch);

    // The checks before an export (ModelExporterUI_Validation.cpp), in
    // order: a cache, a user, not read-only, the plug-in at least the
    // cache's minimum version for this host kind, a project, write access to
    // it, the log set-up. The first that fails tells the user and gives false.
    bool ValidateSession();
    // "Corvane Importer" for IFC host kinds, "Corvane Exporter" otherwise.
    QString MessageTitle() const;
    // ((major << 8 | minor) << 8) | patch in 32-bit signed arithmetic: how
    // versions are compared (a minor above 255 spills into the major bits).
    static qint32 PackVersion(int major, int minor, int patch);
    // A modal question with one button per text, parented to the host
    // window; the index of the pressed button, -1 when dismissed (and
    // without a QApplication).
    int ShowButtonDialog(const QString& title, const QString& text, const QStringList& buttons);
    // Whether the session may show a dialog or message box: only a process
    // with a QApplication has widgets. Without one the dialog counts as
    // dismissed, and a warning line naming it (`what`: its title, and the
    // text of a question or message) says so.
    static bool CanShowDialog(const QString& what);
    // The parent of every dialog; null when no host window was found.
    QWidget* GetHostWindow() const;
    // Wraps the host's main window as the parent of the dialogs; without
    // one, an IFC host is asked for the files to import.
    void FindHostMainWindow();
    const QStringList& GetIfcFiles() const { return ifcFiles; }

    // The log set-up: writes "<cache>logs/<HOST>_logconfig" when it does not
    // exist (the "logs/" folder is not created) and brings the file line of
    // an earlier version's file, or of the folder the cache was moved or
    // copied from, up to date, configures log4cxx from it and
    // takes the logger named after the host kind. False when the file could
    // not be written, or when log4cxx could not open "<cache>logs/<HOST>.log"
    // by its name (the locale's character set cannot hold it); nothing is
    // created then, and LogRefusal says why.
    bool SetUpLogging();
    const QString& LogRefusal() const { return logRefusal; }
    QString LogConfigurationPath() const;
    QString LogFilePath() const;
    // Through the session logger at ERROR, INFO or WARN; nothing before the
    // log set-up.
    void LogError(const QString& text);
    void LogInfo(const QString& text);
    void LogWarning(const QString& text);

    // Unit names and metres per unit, chosen by the prefix of the lowered,
    // trimmed text; an unknown text gives the empty name and 1.0.
    static QStringList GetUnitNames();
    static QString NormalizeUnitName(const QString& text);
    static double GetUnitFactor(const QString& text);

    // The panel of the files to export (the export-models panel in the
    // plug-in's session with widgets, else a headless one).
    // GetExportFileRecord copies the record of `path`, a default record when
    // there is none; CreateExportPanel replaces the panel with one over
    // `records` and shows it; RunExportPanel fills `chosen`, and a closed
    // panel is deleted (false).
    ExportFileRecord GetExportFileRecord(const QString& path) const;
    void CreateExportPanel(const QList<ExportFileRecord>& records);
    bool RunExportPanel(QList<ExportFileRecord>& chosen);
    ExportPanel* GetExportPanel() const { return exportPanel.get(); }
    // What CreateExportPanel builds: the headless stand-in unless a factory
    // is set (MakeExportModelsPanel for the export-models panel).
    using ExportPanelFactory =
        std::function<std::unique_ptr<ExportPanel>(ModelExporterUI*, const QList<ExportFileRecord>&)>;
    void SetExportPanelFactory(ExportPanelFactory factory) { panelFactory = std::move(factory); }
    static std::unique_ptr<ExportPanel> MakeExportModelsPanel(ModelExporterUI* session,
                                                              const QList<ExportFileRecord>& records);
    static std::unique_ptr<ExportPanel> MakeHeadlessPanel(ModelExporterUI* session,
                                                          const QList<ExportFileRecord>& records);

    // ExportProgressReporter, forwarded to the panel, else to the progress
    // sink when one is set.
    void updateProgressLabel(const QString& path, const QString& label) override;
    void updateProgress(const QString& path, int done, int total) override;
    void advance(const QString& path) override;
    bool isStopped() override;
    // The stand-in for the export panel; not owned, may be null.
    void SetProgressSink(ExportProgressReporter* sink) { progressSink = sink; }

    // The end of one file's export; the export panel records them.
    void ReportFileExported(const QString& path, const QUuid& version, bool flag);
    // `newerVersion`: the version that another export wrote on top of the
    // file's previous version since the refused export began (else null).
    void ReportFileFailed(const QString& path, const QUuid& newerVersion = QUuid());

    // Sends the items as one catalog notice for the session's project.
    bool SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, bool isLast);
    void SetCatalogNoticeSender(std::unique_ptr<CatalogNoticeSender> sender);

    // The previous version each model stream's last export ended with (the
    // version it wrote, or the one it started from when it wrote nothing),
    // for the stream's next export in this session; a stream's first
    // version is not held, its next export reads it. An export takes it at
    // its start and hands back a new one only when it succeeds, so a failed
    // or aborted export leaves none. When the session holds none, the one
    // the last ended session of this process on the same cache folder and
    // user left for the stream is taken. Null when none is held.
    std::unique_ptr<PreviousVersion> TakePreviousVersion(const QUuid& modelStreamId);
    void KeepPreviousVersion(std::unique_ptr<PreviousVersion> version);
    const PreviousVersion* HeldPreviousVersion(const QUuid& modelStreamId) const;

private:
    // The desktop path of the start-up: user, cache folder, persistence
    // manager and project, each as far as the desktop answers.
    void startUpWithDesktop(class DesktopConnection& desktop);
    // The offline path: the cache folder found under the documents folder
    // or chosen by the user, and its persistence manager.
    void startUpOffline();
    QString chooseCacheFolder();
    // The user chooses the project when the start-up reached a cache and a
    // user who is not read-only, and nobody named a project.
    void chooseProject();

    QString hostKind;
    std::unique_ptr<QWinWidget> hostWindow;  // null when the host has no main window
    QStringList ifcFiles;
    int pluginMajor = 0;
    int pluginMinor = 0;
    int pluginPatch = 0;
    QString cacheFolder;
    // Why the desktop's cache folder was refused, with the path it sent;
    // validateSession tells the user.
    QString cacheRefusal;
    // Why the last log set-up failed, when the path alone does not tell.
    QString logRefusal;
    std::unique_ptr<PersistenceManager_SQL> persistenceManager;
    User user;
    QUuid project;
    std::unique_ptr<CatalogNoticeSender> noticeSender;
    std::unique_ptr<ExportPanel> exportPanel;
    ExportPanelFactory panelFactory;
    // The plug-in session's diagnostics (start-up constructors only).
    std::unique_ptr<SessionLog> sessionLog;
    ExportProgressReporter* progressSink = nullptr;
    log4cxx::LoggerPtr logger;
    std::map<QUuid, std::unique_ptr<PreviousVersion>> previousVersions;
    bool exportSelected = false;
    std::unique_ptr<IdentifiersRequest> identifiersRequest;
};

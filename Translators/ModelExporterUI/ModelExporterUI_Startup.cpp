// The start-up of the plug-in's export session: the look of the dialogs,
// the host kind and plug-in version, the desktop path that learns the user,
// the cache folder and the project from the running desktop application,
// the offline path that finds a cache and signs the user in, and the
// project choice that follows either when no project is named.

#include "ModelExporterUI.h"

#include "DesktopConnection.h"
#include "ExportPanel.h"
#include "HQOfflinePersistence_SQL.h"
#include "HostWindow.h"
#include "KIVlog.h"
#include "LoginDialog.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"
#include "SelectProjectDialog.h"
#include "SessionCacheFolder.h"
#include "SessionLog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

struct Brush {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QColor colour;
};

// On top of the palette made from the button colour; QPalette::All sets
// every group, so the disabled entries come after it.
const Brush kBrushes[] = {
    {QPalette::All, QPalette::WindowText, QColor(249, 250, 218)},
    {QPalette::Disabled, QPalette::WindowText, QColor(100, 100, 96)},
    {QPalette::All, QPalette::ButtonText, QColor(249, 250, 218)},
    {QPalette::Disabled, QPalette::ButtonText, QColor(100, 100, 96)},
    {QPalette::All, QPalette::Text, QColor(0, 0, 0)},
    {QPalette::All, QPalette::Base, QColor(214, 214, 214)},
    {QPalette::All, QPalette::AlternateBase, QColor(189, 189, 189)},
    {QPalette::All, QPalette::Highlight, QColor(56, 56, 56)},
    {QPalette::All, QPalette::HighlightedText, QColor(255, 180, 81)},
};

}  // namespace

bool ModelExporterUI::IsValidHostKind(const QString& kind)
{
    static const QRegularExpression valid(QStringLiteral("\\A[A-Z0-9_.-]{1,64}\\z"));
    return valid.match(kind).hasMatch();
}

QPalette ModelExporterUI::Palette()
{
    QPalette palette(QColor(72, 72, 72));
    for (const Brush& b : kBrushes)
        palette.setBrush(b.group, b.role, QBrush(b.colour, Qt::SolidPattern));
    return palette;
}

ModelExporterUI::ModelExporterUI(const QString& kind, const QString& pluginVersion)
    : ModelExporterUI(kind, pluginVersion, DesktopSettings())
{
}

ModelExporterUI::ModelExporterUI(const QString& kind, const QString& pluginVersion, const DesktopSettings& settings)
    : hostKind(kind.toUpper()), sessionLog(std::make_unique<SessionLog>())
{
    // The plug-in's user chooses the files in the export-models panel; a
    // process without widgets keeps the headless panel.
    ApplyLook();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        panelFactory = &ModelExporterUI::MakeExportModelsPanel;
    FindHostMainWindow();
    ParsePluginVersion(pluginVersion, pluginMajor, pluginMinor, pluginPatch);

    auto desktop = std::make_unique<DesktopConnection>(settings);
    identifiersRequest = std::make_unique<DesktopIdentifiersRequest>(desktop.get());
    if (!desktop->DesktopSessionId().isNull())
        startUpWithDesktop(*desktop);
    else
        startUpOffline();
    chooseProject();
    noticeSender = std::move(desktop);
}

void ModelExporterUI::FindHostMainWindow()
{
    // The wrapper is a widget: without a QApplication the dialogs go
    // without a parent, as when the host has no window.
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (HWND window = widgets ? HostWindow::FindMainWindow() : nullptr) {
        hostWindow = std::make_unique<QWinWidget>(window);
        // A window-modal dialog opened and closed once lets the wrapper take
        // its place under the host window before the first real dialog.
        auto* probe = new QDialog(hostWindow.get());
        probe->open();
        QCoreApplication::processEvents();
        delete probe;
        return;
    }
    if (!hostKind.startsWith(QLatin1String("IFC")) || !CanShowDialog(QStringLiteral("Import IFC to Corvane")))
        return;
    QFileDialog dialog(nullptr, Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    dialog.setWindowTitle(QStringLiteral("Import IFC to Corvane"));
    dialog.setModal(false);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("IFC (*.ifc)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // its buttons exist from here on
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Cancel"))
            button->setText(QStringLiteral("Exit"));
    if (dialog.exec() == QDialog::Accepted)
        ifcFiles = dialog.selectedFiles();
}

void ModelExporterUI::startUpWithDesktop(DesktopConnection& desktop)
{
    bool online = false;
    if (!desktop.RequestIdentifiers(user, online))
        return;  // nobody signed in at the desktop: no cache either
    const QString folder = SessionCacheFolder::FromDesktop(desktop.RequestCachePath(), &cacheRefusal);
    if (folder.isEmpty()) {
        KIVlog::log(KIVlog::General, KIVlog::Error, cacheRefusal);
        return;
    }
    cacheFolder = folder;
    persistenceManager = SessionCacheFolder::Open(cacheFolder);
    // The desktop's answer about the user, for an offline sign-in later.
    const PersistenceManagerResult kept = HQOfflinePersistence_SQL::StoreSessionUser(*persistenceManager, user);
    if (!kept.success)
        KIVlog::log(KIVlog::General, KIVlog::Warning,
                    QStringLiteral("The user is not kept for offline sign-in: ") + kept.reason);
    project = desktop.RequestCurrentProject();
}

namespace {

const char kNotRunning[] = "Corvane is not running";

// The chosen folder or its nearest ancestor holding "PersistenceManagerSQL";
// empty when none does.
QString CacheAtOrAbove(const QString& chosen)
{
    QDir dir(chosen);
    do {
        if (dir.exists(QLatin1String(SessionCacheFolder::kManagerFolder)))
            return dir.absolutePath();
    } while (dir.cdUp());
    return QString();
}

}  // namespace

QString ModelExporterUI::chooseCacheFolder()
{
    if (!CanShowDialog(QStringLiteral("Select Corvane Cache Folder")))
        return QString();
    const QString chosen = QFileDialog::getExistingDirectory(GetHostWindow(), QStringLiteral("Select Corvane Cache Folder"),
                                                             QString(), QFileDialog::ShowDirsOnly);
    return chosen.isEmpty() ? QString() : CacheAtOrAbove(chosen);
}

void ModelExporterUI::startUpOffline()
{
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    const QDir search(documents.isEmpty() ? QDir::currentPath() : documents.first());
    QString found;
    for (const char* name : {"KIV_Cache", "Corvane_Cache"})
        if (search.exists(QLatin1String(name))) {
            found = search.absoluteFilePath(QLatin1String(name));
            break;
        }

    QString accepted;
    if (found.isEmpty()) {
        if (ShowButtonDialog(QLatin1String(kNotRunning),
                             QStringLiteral("No installed Corvane Cache was found.\n\nIf you continue you will need to "
                                            "select\na Corvane Cache folder."),
                             {QStringLiteral("OK")}) != 0)
            return;
        accepted = chooseCacheFolder();
    } else {
        const int pressed = ShowButtonDialog(
            QLatin1String(kNotRunning),
            QStringLiteral("Do you want to use your Corvane Cache in:\n\n") + found +
                QStringLiteral("\n\n(Press \"No\" to select another Corvane Cache folder.)\n"),
            {QStringLiteral("Yes"), QStringLiteral("No")});
        if (pressed == 0)
            accepted = found;
        else if (pressed == 1)
            accepted = chooseCacheFolder();
    }
    if (accepted.isEmpty())
        return;
    cacheFolder = QDir(accepted).absolutePath();
    if (!cacheFolder.endsWith(QLatin1Char('/')) && !cacheFolder.endsWith(QLatin1Char('\\')))
        cacheFolder += QLatin1Char('/');
    persistenceManager = SessionCacheFolder::Open(cacheFolder);
    if (!persistenceManager)
        return;
    // Offline sign-in against the sessions the desktop stored; rejected, the
    // session goes on without a user.
    if (CanShowDialog(QStringLiteral("Corvane Login"))) {
        LoginDialog login(cacheFolder, persistenceManager.get(), GetHostWindow());
        if (login.exec() == QDialog::Accepted) {
            user = login.SessionUser();
            return;
        }
    }
    KIVlog::log(KIVlog::General, KIVlog::Warning,
                QStringLiteral("The desktop application is not running and nobody signed in; the session has no user."));
}

void ModelExporterUI::chooseProject()
{
    // Reached with a cache and a user on either path; a read-only user
    // exports nothing, and a project the desktop named stays.
    if (!persistenceManager || user.userId.isNull() || user.isReadOnly || !project.isNull())
        return;
    if (!CanShowDialog(QStringLiteral("Corvane Model: Select Project")))
        return;
    SelectProjectDialog choice(persistenceManager.get(), user, GetHostWindow());
    if (choice.exec() == QDialog::Accepted)
        project = choice.ChosenProject();
}

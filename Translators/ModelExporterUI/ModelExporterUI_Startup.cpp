// The start-up of the plug-in's export session: the look of the dialogs,
// the host kind and plug-in version, and the desktop path that learns the
// user, the cache folder and the project from the running desktop
// application.

#include "ModelExporterUI.h"

#include "DesktopConnection.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"
#include "SessionCacheFolder.h"

#include <QApplication>
#include <QRegularExpression>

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
    : hostKind(kind.toUpper())
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setStyle(QStringLiteral("fusion"));
        QApplication::setPalette(Palette());
    }
    ParsePluginVersion(pluginVersion, pluginMajor, pluginMinor, pluginPatch);

    auto desktop = std::make_unique<DesktopConnection>(settings);
    if (!desktop->DesktopSessionId().isNull())
        startUpWithDesktop(*desktop);
    else
        KIVlog::log(KIVlog::General, KIVlog::Warning,
                    QStringLiteral("The desktop application is not running; the session has no cache."));
    noticeSender = std::move(desktop);
}

void ModelExporterUI::startUpWithDesktop(DesktopConnection& desktop)
{
    bool online = false;
    if (!desktop.RequestIdentifiers(user, online))
        return;  // nobody signed in at the desktop: no cache either
    QString refused;
    const QString folder = SessionCacheFolder::FromDesktop(desktop.RequestCachePath(), &refused);
    if (folder.isEmpty()) {
        KIVlog::log(KIVlog::General, KIVlog::Error, refused);
        return;
    }
    cacheFolder = folder;
    persistenceManager = SessionCacheFolder::Open(cacheFolder);
    project = desktop.RequestCurrentProject();
}

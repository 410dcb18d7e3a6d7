/*
 * Checks a cache folder received as text, derives the database folder from a cache folder, and
 * opens a persistence manager there. FromDesktop returns a normalised path or an empty string, and
 * Open turns an empty string into null, so a refused folder opens nothing.
 */
#include "SessionCacheFolder.h"

#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"

#include <QDir>
#include <QFileInfo>

namespace SessionCacheFolder {

QString FromDesktop(const QString& path, QString* error)
{
    // Shared exit of the failed checks; `error` may be null, and on success it is left untouched.
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        return QString();
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("The desktop application sent no cache folder."));
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return refuse(QStringLiteral("The desktop application's cache folder holds a line break: ") + path);
    if (QDir::isRelativePath(path))
        return refuse(QStringLiteral("The desktop application's cache folder is not absolute: ") + path);
    QString folder = QDir::cleanPath(path);
    // cleanPath drops a trailing slash except on a root, so "/a//b/" becomes "/a/b" and then
    // "/a/b/", while "/" stays as it is.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!QFileInfo(folder + QLatin1String(kManagerFolder) + QStringLiteral("/KIV_Master")).isFile())
        return refuse(QStringLiteral("The desktop application's cache folder holds no cache: ") + path);
    return folder;
}

QString ManagerFolder(const QString& cacheFolder)
{
    // A backslash also counts as a separator, since callers may pass a path that never went
    // through FromDesktop.
    if (cacheFolder.endsWith(QLatin1Char('/')) || cacheFolder.endsWith(QLatin1Char('\\')))
        return cacheFolder + QLatin1String(kManagerFolder);
    return cacheFolder + QLatin1Char('/') + QLatin1String(kManagerFolder);
}

std::unique_ptr<PersistenceManager_SQL> Open(const QString& cacheFolder)
{
    if (cacheFolder.isEmpty())
        return nullptr;  // never a cache relative to the working folder
    return std::make_unique<PersistenceManager_SQL>(ManagerFolder(cacheFolder), false,
                                                    ModelExporterUI::SignInServiceBaseAddress(), false, nullptr);
}

}  // namespace SessionCacheFolder

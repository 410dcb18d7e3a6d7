#pragma once

// The cache folder of an export session: how a folder named by the desktop
// application is checked, and the one place that turns a cache folder into
// the persistence manager's folder, so that the session and every export
// transaction open the same databases.

#include <QString>

#include <memory>

class PersistenceManager_SQL;

namespace SessionCacheFolder {

// The folder below a cache that holds its databases.
inline constexpr char kManagerFolder[] = "PersistenceManagerSQL";

// The desktop's cache path, cleaned and ending in exactly one "/"; empty,
// with the reason and the path in `error`, when it is empty, relative,
// holds a line break, or has no "PersistenceManagerSQL/KIV_Master" below it.
QString FromDesktop(const QString& path, QString* error);

// `cacheFolder` + "PersistenceManagerSQL", with one "/" between them.
QString ManagerFolder(const QString& cacheFolder);

// A persistence manager on the cache (no MySQL, no transaction logging, no
// listener), as every part of the export road opens it; null for an empty
// folder.
std::unique_ptr<PersistenceManager_SQL> Open(const QString& cacheFolder);

}  // namespace SessionCacheFolder

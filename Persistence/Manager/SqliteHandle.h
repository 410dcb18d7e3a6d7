#pragma once

// The SQLite handle under a connection of the QSQLITE driver, for the few
// things Qt's SQL layer cannot do (stepping rows in place, an authorizer).
// The handle belongs to the connection: it is valid while the connection is
// open, and only on the connection's own thread.

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

struct sqlite3;

// Null unless the connection is open on the QSQLITE driver.
inline sqlite3* SqliteHandle(const QSqlDatabase& database)
{
    const QSqlDriver* driver = database.driver();
    if (!driver || !database.isOpen())
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

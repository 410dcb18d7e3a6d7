#pragma once

// The SQLite handle under a connection of the QSQLITE driver, for the few
// things Qt's SQL layer cannot do (stepping rows in place, an authorizer).
// The handle belongs to the connection: it is valid while the connection is
// open, and only on the connection's own thread.

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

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

// True when the query's last prepare failed on the QSQLITE driver: it holds
// an error and no statement. Executing such a query would replace the
// driver's reason (a locked database, a missing table) by "Parameter count
// mismatch". A query that was prepared and failed to execute keeps its
// statement and may be executed again. False on any other driver.
inline bool PreparationFailed(const QSqlQuery& query)
{
    if (!query.lastError().isValid() || !query.result())
        return false;
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return false;
    return *static_cast<sqlite3_stmt* const*>(handle.constData()) == nullptr;
}

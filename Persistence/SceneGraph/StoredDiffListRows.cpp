/*
 * Reads diff list rows through one of two paths, chosen anew by each Select: a native SQLite
 * statement or a QSqlQuery. Select must come first; on the native path it already steps to the
 * first row and marks it pending, and Next hands that row out before stepping further. A null
 * native statement sends each Select to the query, and a failing first step does so for that
 * Select alone. throughQuery tells Next which path is active.
 */
#include "StoredDiffListRows.h"

#include <sqlite3.h>

#include <QSqlError>
#include <QVariant>

#include "PersistenceManager_SQL.h"
#include "SqliteHandle.h"

StoredDiffListRows::StoredDiffListRows(const QSqlDatabase& database, const QString& statement)
    : database(database), text(statement), query(database)
{
    query.setForwardOnly(true);
    sqlite3* connection = SqliteHandle(database);
    if (!connection)
        return;
    const QByteArray utf8 = statement.toUtf8();
    // The parameter named statement hides the member, hence this->statement throughout the
    // constructor.
    if (sqlite3_prepare_v2(connection, utf8.constData(), utf8.size(), &this->statement, nullptr) != SQLITE_OK) {
        // The query path reports the failure with the driver's text.
        sqlite3_finalize(this->statement);
        this->statement = nullptr;
        return;
    }
    idIndex = sqlite3_bind_parameter_index(this->statement, ":id");
    versionIndex = sqlite3_bind_parameter_index(this->statement, ":version");
    // Parameter indexes start at 1, and 0 means that the name does not occur in the text. The
    // native statement is then given up, and Select uses the query.
    if (idIndex == 0 || versionIndex == 0)
        release();
}

StoredDiffListRows::~StoredDiffListRows() { release(); }

void StoredDiffListRows::release()
{
    if (statement)
        sqlite3_finalize(statement);
    statement = nullptr;
    pendingRow = false;
}

bool StoredDiffListRows::Select(const QString& id, const QString& version, QString& error)
{
    pendingRow = false;
    throughQuery = false;
    stepError.clear();
    if (queryPrepared)
        query.finish();
    if (!statement) {
        boundId = id.toUtf8();
        boundVersion = version.toUtf8();
        return selectThroughQuery(error);
    }
    // The reset comes before the new values: SQLITE_STATIC makes SQLite read the bound arrays in
    // place, and a statement that is still running cannot be bound.
    sqlite3_reset(statement);
    boundId = id.toUtf8();
    boundVersion = version.toUtf8();
    sqlite3_bind_text(statement, idIndex, boundId.constData(), boundId.size(), SQLITE_STATIC);
    sqlite3_bind_text(statement, versionIndex, boundVersion.constData(), boundVersion.size(), SQLITE_STATIC);
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) {
        pendingRow = true;
        return true;
    }
    sqlite3_reset(statement);
    if (step == SQLITE_DONE)
        return true;
    // The same statement through the driver, which reports the failure in
    // its own words (or reads the rows when the failure has passed).
    return selectThroughQuery(error);
}

bool StoredDiffListRows::selectThroughQuery(QString& error)
{
    throughQuery = true;
    // A statement that could not be prepared fails with the driver's
    // reason, and is prepared again on the next Select.
    if (!queryPrepared && !query.prepare(text)) {
        error = PersistenceManager_SQL::SqlQueryErrorText(query);
        throughQuery = false;
        return false;
    }
    queryPrepared = true;
    query.bindValue(QStringLiteral(":id"), QString::fromUtf8(boundId));
    query.bindValue(QStringLiteral(":version"), QString::fromUtf8(boundVersion));
    if (!query.exec() || !query.isActive()) {
        error = PersistenceManager_SQL::SqlQueryErrorText(query);
        throughQuery = false;
        return false;
    }
    return true;
}

bool StoredDiffListRows::Next(const char*& data, int& size)
{
    if (throughQuery) {
        if (!query.next()) {
            if (query.lastError().type() != QSqlError::NoError)
                stepError = PersistenceManager_SQL::SqlQueryErrorText(query);
            query.finish();
            throughQuery = false;
            return false;
        }
        // The row is kept in a member so that data stays valid after the return.
        row = query.value(0).toByteArray();
        data = row.constData();
        size = row.size();
        return true;
    }
    if (!statement)
        return false;
    if (!pendingRow) {
        // After a reset the statement is no longer busy, and another step would run it again from
        // the first row. This test makes further calls after the end return false.
        if (sqlite3_stmt_busy(statement) == 0)
            return false;
        const int step = sqlite3_step(statement);
        if (step != SQLITE_ROW) {
            // The message is read before the reset below, while it still describes the failed
            // step.
            if (step != SQLITE_DONE)
                stepError = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement)));
            sqlite3_reset(statement);
            return false;
        }
    }
    pendingRow = false;
    data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
    size = sqlite3_column_bytes(statement, 0);
    return true;
}

/*
 * Turns the outcome of small database steps into results: reading a single value, ending a
 * transaction, and opening and closing a savepoint.
 */
#include "AccessSupport.h"

namespace AccessSql {

// Reads to the end in order to count the rows. With no row `value` stays untouched; with several
// it holds the last one although the call fails.
PersistenceManagerResult SingleRowValue(QSqlQuery& query, int column, QVariant& value)
{
    int rows = 0;
    while (query.next()) {
        ++rows;
        value = query.value(column);
    }
    if (rows != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult CommitOrRollBack(TransactionalDatabase& database, const QString& prefix)
{
    if (database.commit())
        return PersistenceManagerSuccess;
    // Taken before the rollback, which may replace the connection's last error.
    const QString error = ErrorText(database.database);
    database.rollback();
    return Failure(prefix + error);
}

Savepoint::Savepoint(const QSqlDatabase& connection, const char* savepointName)
    : database(connection), name(QLatin1String(savepointName))
{
    open = run(QStringLiteral("SAVEPOINT ") + name);
}

Savepoint::~Savepoint()
{
    if (open)
        rollback();
}

bool Savepoint::run(const QString& statement)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    lastError = ErrorText(query);
    return false;
}

bool Savepoint::release()
{
    if (!open)
        return false;
    open = false;
    return run(QStringLiteral("RELEASE ") + name);
}

bool Savepoint::rollback()
{
    if (!open)
        return false;
    open = false;
    // The result is kept and tested last, so that RELEASE runs even when ROLLBACK TO failed.
    const bool undone = run(QStringLiteral("ROLLBACK TO ") + name);
    // ROLLBACK TO keeps the savepoint open: release it so that, outside a
    // transaction, the connection is back in autocommit.
    return run(QStringLiteral("RELEASE ") + name) && undone;
}

}  // namespace AccessSql

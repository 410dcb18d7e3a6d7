/*
 * Creates a new SQLite file with a table and its indexes for each kind registered by identifier.
 * The work runs in one transaction over the sorted registrations, so the statements come in a
 * repeatable order. The first error travels back up as a result carrying its reason, and the file
 * is then removed, so a failed call does not leave a partial database to be used.
 */
#include "RecordKindTables.h"

#include "RecordKindListing.h"
#include "RecordTableHelper_SQL.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

const char kOperation[] = "CreateRecordKindTables(): ";

PersistenceManagerResult failure(const QString& reason)
{
    return PersistenceManagerResult(false, QLatin1String(kOperation) + reason);
}

PersistenceManagerResult kindFailure(const RecordKindRegistration& kind, const QString& reason)
{
    // The three-argument arg() replaces all places at once, so a "%1" inside the driver's message
    // stays as it is.
    return failure(QStringLiteral("%1 %2: %3")
                       .arg(kind.className, kind.tableId.toString(QUuid::WithBraces), reason));
}

// Runs a built statement: empty on success, else the reason it was refused
// or the driver's error.
QString run(QSqlDatabase& database, const SqlStatement& statement)
{
    if (!statement.ok())
        return statement.reason();
    QSqlQuery query(database);
    if (!query.exec(statement.text()))
        return query.lastError().text();
    return QString();
}

PersistenceManagerResult createKindTable(QSqlDatabase& database, const RecordKindRegistration& kind)
{
    const QString table = RecordTableHelper_SQL::RecordTableName(kind.metadata, QUuid(), false);
    QString error = run(database, RecordTableHelper_SQL::CreateTableStatement(table, kind.metadata));
    if (!error.isEmpty())
        return kindFailure(kind, error);
    // The indexes come after the table because CREATE INDEX needs it to exist.
    for (const q4pb::TableIndex& index : kind.metadata.record_table_info().table_index()) {
        error = run(database, RecordTableHelper_SQL::CreateIndexStatement(table, kind.metadata, index));
        if (!error.isEmpty())
            return kindFailure(kind, error);
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult createAll(QSqlDatabase& database)
{
    if (!database.open())
        return failure(database.lastError().text());
    if (!database.transaction())
        return failure(database.lastError().text());
    for (const RecordKindRegistration& kind : SortedRecordKindRegistrations()) {
        // Kinds registered by noun can share a table name, and a second CREATE TABLE of that name
        // would fail the whole run.
        if (kind.registeredByNoun)
            continue;
        const PersistenceManagerResult made = createKindTable(database, kind);
        if (!made.success) {
            database.rollback();
            return made;
        }
    }
    if (!database.commit())
        return failure(database.lastError().text());
    return PersistenceManagerSuccess;
}

}  // namespace

PersistenceManagerResult CreateRecordKindTables(const QString& databasePath)
{
    // Refusing an existing path also protects it from the removal below, which is meant for a file
    // begun by this call.
    if (QFileInfo::exists(databasePath))
        return failure(QStringLiteral("%1 already exists").arg(databasePath));

    // The random part keeps the name from replacing another open connection, since Qt keeps
    // connections by name.
    const QString connection = QStringLiteral("RecordKindTables ") + QUuid::createUuid().toString();
    PersistenceManagerResult result = PersistenceManagerSuccess;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(databasePath);
        result = createAll(database);
        database.close();
    }
    // The block above has ended, so its QSqlDatabase handle is gone. Qt requires that before a
    // connection is removed, and otherwise warns that it is still in use.
    QSqlDatabase::removeDatabase(connection);
    if (!result.success)
        QFile::remove(databasePath);
    return result;
}

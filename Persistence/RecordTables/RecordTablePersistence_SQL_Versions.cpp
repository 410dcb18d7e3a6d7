// The project versions and dirty hashes of the registry, and moving or
// copying registered tables between versions.

#include <QSqlQuery>

#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableSteps.h"

using namespace RecordTableSteps;

// Adds the distinct versions found in the registry to the caller's set and keeps what the set
// already holds. Only registered tables count, so a version without a registry row does not
// appear. It only reads, and so opens no transaction.
PersistenceManagerResult RecordTablePersistence_SQL::GetRecordTableVersions(const QUuid& projectId, const QUuid&,
                                                                            QSet<QUuid>& versions)
{
    QSqlQuery query(database(projectId).database);
    const QString statement = QStringLiteral("SELECT DISTINCT project_version FROM RecordTables");
    if (!query.prepare(statement))
        return Failure(QStringLiteral("GetRecordTableVersions() - unable to prepare statement '") + statement
                       + QStringLiteral("': ") + errorText(query));
    if (query.exec() && query.isActive()) {
        // Versions are stored as text. A value that is no valid GUID becomes a null QUuid, and the
        // set folds several of these into one.
        while (query.next())
            versions.insert(QUuid(query.value(0).toString()));
    }
    trace(KIVlog::Trace, QStringLiteral("GetRecordTableVersions() executed: ") + statement);
    return PersistenceManagerSuccess;
}

// Reads dirty_hash for one table, or for each table of the version when tableId is null. Results
// go into the caller's hash by table id, replacing an entry with the same id and keeping the
// others. A table without a registry row gets no entry, which differs from an entry of 0.
PersistenceManagerResult RecordTablePersistence_SQL::GetRecordTableDirtyHash(const QUuid& projectId,
                                                                             const QUuid& versionId, const QUuid&,
                                                                             const QUuid& tableId,
                                                                             QHash<QUuid, quint32>& hashes)
{
    QString statement =
        QStringLiteral("SELECT table_id, dirty_hash FROM RecordTables WHERE project_version = :projectVersion");
    // The condition is added before prepare() and its value bound afterwards under the same test,
    // since the placeholder must be part of the prepared text.
    if (!tableId.isNull())
        statement += QStringLiteral(" AND table_id = :tableId");
    QSqlQuery query(database(projectId).database);
    if (!query.prepare(statement))
        return Failure(QStringLiteral("GetRecordTableDirtyHash() - unable to prepare statement '") + statement
                       + QStringLiteral("': ") + errorText(query));
    query.bindValue(QStringLiteral(":projectVersion"), VersionKey(versionId).toString());
    if (!tableId.isNull())
        query.bindValue(QStringLiteral(":tableId"), tableId.toString());
    if (query.exec() && query.isActive()) {
        // A NULL dirty_hash reads as 0 through toUInt().
        while (query.next())
            hashes[QUuid(query.value(0).toString())] = query.value(1).toUInt();
    }
    trace(KIVlog::Trace, QStringLiteral("GetRecordTableDirtyHash() executed: ") + executed(query));
    return PersistenceManagerSuccess;
}

// Writes the hash to the table's registry row, or to each row of the version when tableId is null:
// with three tables registered there, all three end up with the same dirtyHash.
PersistenceManagerResult RecordTablePersistence_SQL::SetRecordTableDirtyHash(const QUuid& projectId,
                                                                             const QUuid& versionId, const QUuid&,
                                                                             const QUuid& tableId, quint32 dirtyHash)
{
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(QStringLiteral("SetRecordTableDirtyHash() - unable to open transaction"));
    QString statement =
        QStringLiteral("UPDATE RecordTables SET dirty_hash = :dirtyHash WHERE project_version = :projectVersion");
    // The version goes through VersionKey as in GetRecordTableDirtyHash, so a read finds the row
    // that was written here.
    QVariantMap values{{QStringLiteral(":dirtyHash"), dirtyHash},
                       {QStringLiteral(":projectVersion"), VersionKey(versionId).toString()}};
    if (!tableId.isNull()) {
        statement += QStringLiteral(" AND table_id = :tableId");
        values.insert(QStringLiteral(":tableId"), tableId.toString());
    }
    QSqlQuery query(db.database);
    QString reason;
    if (!runStatement(query, statement, values, "SetRecordTableDirtyHash", reason))
        return rollBack(db, reason);
    return commitOrFail(db, "SetRecordTableDirtyHash");
}

// The listed tables of the previous version are dropped and the remaining
// rows moved in one transaction: a drop that fails fails the call and
// changes nothing. Moved tables take their names under the new version.
PersistenceManagerResult RecordTablePersistence_SQL::UpdateRecordTableVersion(const QUuid& projectId,
                                                                              const QUuid& firmId,
                                                                              const QUuid& tableId,
                                                                              const QUuid& previousVersion,
                                                                              const QUuid& newVersion,
                                                                              const QSet<QUuid>& tablesToDrop)
{
    const char* const operation = "UpdateRecordTableVersion";
    if (tablesToDrop.isEmpty())
        return PersistenceManagerSuccess;
    const QUuid versionKey = VersionKey(newVersion);
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(QStringLiteral("UpdateRecordTableVersion() - unable to open transaction"));
    QString reason;
    // The drops come before the rows are read, so a dropped table has no row left to be renamed
    // and moved. A null id in the set would make dropTables take the whole version instead of one
    // table.
    for (const QUuid& dropped : tablesToDrop) {
        if (!dropTables(db, projectId, previousVersion, firmId, dropped, operation, reason))
            return rollBack(db, reason);
    }
    QString condition = QStringLiteral("project_version = :previousProjectVersion");
    QVariantMap values{{QStringLiteral(":previousProjectVersion"), previousVersion.toString()}};
    // With a tableId only that table moves; other rows that remain stay under the previous
    // version.
    if (!tableId.isNull()) {
        condition += QStringLiteral(" AND table_id = :tableId");
        values.insert(QStringLiteral(":tableId"), tableId.toString());
    }
    QList<RegistryRow> rows;
    // The || starts the move only after a successful read, and reason holds the message of the
    // step that failed. The rollback also brings back the tables dropped above.
    if (!registryRows(db, condition, values, operation, rows, reason)
        || !moveRegistryRows(db, rows, versionKey, operation, reason))
        return rollBack(db, reason);
    const PersistenceManagerResult committed = commitOrFail(db, operation);
    // Moved tables can have new names, so the cached ones are out of date once the commit is
    // through.
    if (committed.success && !rows.isEmpty())
        forgetProject(projectId);
    return committed;
}

// Copies the rows of one table into another of the same columns in one
// transaction; nothing when the source is empty. A table is never copied
// into itself.
PersistenceManagerResult RecordTablePersistence_SQL::copyRows(
    const QUuid& projectId, const QString& source, const QString& target,
    const std::function<PersistenceManagerResult()>& createTarget)
{
    const QString name = QStringLiteral("CopyRecordTableVersion() - ");
    // Both versions can lead to one name when table names are not versioned. The copy would then
    // read and write the same table, so it is refused before anything is created.
    if (source == target)
        return Failure(name + QStringLiteral("the source and the target are the same table ") + source);
    // Table names cannot be bound as values, so they are quoted into the SQL text. A name that
    // cannot be quoted yields no value and ends the call.
    const std::optional<QString> from = QuoteSqlIdentifier(source);
    const std::optional<QString> to = QuoteSqlIdentifier(target);
    if (!from || !to)
        return Failure(name + QStringLiteral("a table name cannot be written into SQL"));
    TransactionalDatabase db = database(projectId);
    QSqlQuery count(db.database);
    if (!count.prepare(QStringLiteral("SELECT Count(*) FROM ") + *from))
        return Failure(name + QStringLiteral("unable prepare count statement: ") + errorText(count));
    if (!count.exec())
        return Failure(name + QStringLiteral("unable execute count statement: ") + errorText(count));
    const uint rows = count.isActive() && count.next() ? count.value(0).toUInt() : 0;
    // Ends the read on the source before the target is created and the write transaction starts.
    count.finish();
    // Runs before begin(), so creating the target is not part of the transaction below: if the
    // copy fails, rolling back does not remove the new table. It also runs when the source is
    // empty, and only the copying is skipped then. With an empty function the target has to exist
    // already.
    if (createTarget) {
        const PersistenceManagerResult created = createTarget();
        if (!created.success)
            return Failure(name + QStringLiteral("unable to create table: ") + created.reason);
    }
    if (rows == 0)
        return PersistenceManagerSuccess;
    if (!db.begin())
        return Failure(name + QStringLiteral("unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    QSqlQuery copy(db.database);
    // SELECT * fills the target's columns by position, so both tables need the same number of
    // columns in the same order. With a plain INSERT, a key already present in the target fails
    // the copy instead of replacing the row.
    if (!copy.prepare(QStringLiteral("INSERT INTO ") + *to + QStringLiteral(" SELECT * FROM ") + *from))
        return rollBack(db, name + QStringLiteral("unable prepare copy statement: ") + errorText(copy));
    if (!copy.exec())
        return rollBack(db, name + QStringLiteral("unable execute copy statement '") + executed(copy)
                                + QStringLiteral("': ") + errorText(copy));
    // SQLite can leave the transaction open after a failed commit, for example when the database
    // is busy, so it is rolled back here. The error text is read before the rollback runs.
    if (!db.commit())
        return rollBack(db, name + QStringLiteral("unable to close transaction: ")
                                + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    return PersistenceManagerSuccess;
}

// Creates the tables of sourceVersion under targetVersion and copies their rows, leaving the
// source as it is. A null tableId takes the whole version with its hierarchies, otherwise just the
// one table. Each copyRows call has its own transaction, so when table 3 of 5 fails, the copies of
// tables 1 and 2 remain and the call returns that failure.
PersistenceManagerResult RecordTablePersistence_SQL::CopyRecordTableVersion(const QUuid& projectId,
                                                                            const QUuid& sourceVersion,
                                                                            const QUuid& targetVersion,
                                                                            const QUuid& firmId, const QUuid& tableId)
{
    QHash<QUuid, q4pb::RecordMetadata> definitions;
    if (tableId.isNull()) {
        const PersistenceManagerResult listed = GetRecordTables(projectId, sourceVersion, firmId, definitions);
        if (!listed.success)
            return Failure(QStringLiteral("CopyRecordTableVersion() - unable to retreiving record table list: ")
                           + listed.reason);
    } else {
        q4pb::RecordMetadata definition;
        const PersistenceManagerResult found = GetRecordTable(projectId, sourceVersion, firmId, tableId, definition);
        if (!found.success)
            return Failure(QStringLiteral("CopyRecordTableVersion() - error identifying table: ") + found.reason);
        // Leaves exactly one entry, so the loop below serves a single table and a whole version
        // alike.
        definitions.insert(tableId, definition);
    }
    for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it) {
        const q4pb::RecordMetadata& definition = it.value();
        // Creating the target from the source's own definition is what gives copyRows the matching
        // columns it needs.
        const PersistenceManagerResult copied =
            copyRows(projectId, GetRecordTableNameForMetadata(sourceVersion, definition),
                     GetRecordTableNameForMetadata(targetVersion, definition),
                     [&] { return createRecordTable(projectId, targetVersion, firmId, definition); });
        if (!copied.success)
            return copied;
    }
    // Hierarchies are copied only along with a whole version, so a call for one table ends here.
    if (!tableId.isNull())
        return PersistenceManagerSuccess;

    // The hierarchies that hold entries.
    QSqlQuery query(database(projectId).database);
    const QString statement = QStringLiteral(
        "SELECT table_id, hierarchy_name, display_name FROM RecordHierarchies WHERE project_version = :projectVersion");
    if (!query.prepare(statement))
        return Failure(QStringLiteral("CopyRecordTableVersion() - unable to prepare statement '") + statement
                       + QStringLiteral("': ") + errorText(query));
    query.bindValue(QStringLiteral(":projectVersion"), sourceVersion.toString());
    // The list is gathered and the query finished before the loop, because the loop creates
    // hierarchies and should not do so with this select still open.
    QList<std::tuple<QUuid, QString, QString>> hierarchies;
    if (query.exec() && query.isActive()) {
        while (query.next())
            hierarchies << std::make_tuple(QUuid(query.value(0).toString()), query.value(1).toString(),
                                           query.value(2).toString());
    }
    query.finish();
    for (const auto& [id, hierarchyName, displayName] : hierarchies) {
        // The same id and name combined with each version give the two table names; if they come
        // out equal, copyRows refuses the pair.
        const QString source =
            RecordTableHelper_SQL::HierarchyTableName(id, hierarchyName, sourceVersion, VersionedTableNames());
        const QString target =
            RecordTableHelper_SQL::HierarchyTableName(id, hierarchyName, targetVersion, VersionedTableNames());
        // An empty hierarchy is not created in the target version.
        bool filled = false;
        {
            // The block ends the count query before copyRows starts. filled becomes true only if
            // the name can be quoted, the count runs and it is above 0.
            QSqlQuery count(database(projectId).database);
            const std::optional<QString> quoted = QuoteSqlIdentifier(source);
            filled = quoted && count.exec(QStringLiteral("SELECT Count(*) FROM ") + *quoted) && count.next()
                     && count.value(0).toUInt() > 0;
        }
        if (!filled)
            continue;
        // Plain copies of the loop's names, because C++17 does not let a lambda capture structured
        // bindings.
        const QUuid hierarchyId = id;
        const QString hierarchy = hierarchyName, display = displayName;
        const PersistenceManagerResult copied = copyRows(projectId, source, target, [&] {
            return createRecordHierarchy(projectId, targetVersion, firmId, hierarchyId, hierarchy, display);
        });
        if (!copied.success)
            return copied;
    }
    return PersistenceManagerSuccess;
}

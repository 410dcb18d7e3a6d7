// Writing, deleting and updating the rows of record tables, and the
// registry rows that move, rewrite or drop whole tables.

#include <QMutexLocker>
#include <QSet>
#include <QSqlQuery>

#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "ProtoParse.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableSteps.h"
#include "Utf8Text.h"

using namespace RecordTableSteps;

namespace {


// "[Task Starting] label" now, "[Task Stopping] label" when it goes.
class TaskMarker {
public:
    // Traces the start line from m_label, because label has been moved from by the time the body
    // runs. The destructor writes the matching stop line, so a marker held as a local variable
    // brackets its whole method, early failure returns included.
    explicit TaskMarker(QString label, bool shown = true) : m_label(std::move(label)), m_shown(shown)
    {
        if (m_shown)
            trace(KIVlog::Debug, QStringLiteral("[Task Starting] %1").arg(m_label));
    }
    ~TaskMarker()
    {
        if (m_shown)
            trace(KIVlog::Debug, QStringLiteral("[Task Stopping] %1").arg(m_label));
    }

private:
    QString m_label;
    // Fixed at construction, so the start and stop lines are either both traced or both left out.
    bool m_shown;
};


// One statement, prepared once and bound for each row by `bind`, all rows
// in one transaction.
template <class Bind>
PersistenceManagerResult eachRow(TransactionalDatabase& db, const char* operation, const SqlStatement& statement,
                                 const QList<q4pb::Record>& rows, const char* failedStep, Bind bind)
{
    // Prefix of the failure texts and trace lines below, which add the "()" themselves, so callers
    // pass the bare method name.
    const QString name = QLatin1String(operation);
    // A statement that could not be built fails before begin(), when there is no transaction to
    // undo yet. The failed prepare, bind and exec further down go through rollBack instead.
    if (!statement.ok())
        return RecordTablePersistence_SQL::Failure(name + QStringLiteral("() - ") + statement.reason());
    if (!db.begin())
        return RecordTablePersistence_SQL::Failure(name + QStringLiteral("() - unable to open transaction: ")
                                                   + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    // With no rows the transaction is closed again at once: the statement is neither prepared nor
    // run, and the caller gets the result of the commit.
    if (rows.isEmpty())
        return commitOrFail(db, operation);
    QSqlQuery query(db.database);
    if (!query.prepare(statement.text()))
        return rollBack(db, name + QStringLiteral("() - unable to prepare statement '") + statement.text()
                                + QStringLiteral("': ") + errorText(query));
    // Asked once before the loop, so that executed(query) is called for each row only when trace
    // output is wanted.
    const bool traced = traceWanted();
    for (const q4pb::Record& row : rows) {
        // The prepared query keeps the values bound last, so each row is bound before its exec().
        // If row 3 of 5 fails to bind or run, rows 1 and 2 are rolled back and rows 4 and 5 are
        // never tried.
        const PersistenceManagerResult bound = bind(query, row);
        if (!bound.success)
            return rollBack(db, name + QStringLiteral("() - ") + bound.reason);
        if (!query.exec())
            return rollBack(db, name + QStringLiteral("() - unable to %1: ").arg(QLatin1String(failedStep))
                                    + errorText(query));
        if (traced)
            trace(KIVlog::Trace, name + QStringLiteral("() executed: ") + executed(query));
    }
    return commitOrFail(db, operation);
}

}  // namespace

// Builds one REPLACE statement from the definition and lets eachRow run it for each record. In
// SQLite, REPLACE first deletes a row that conflicts on a primary or unique key, so a record whose
// key is already stored takes that row's place, and of two records with the same key in the list
// the later one remains.
PersistenceManagerResult RecordTablePersistence_SQL::InsertRecordTableRecords(const QUuid& projectId,
                                                                              const QUuid& versionId, const QUuid&,
                                                                              const q4pb::RecordMetadata& definition,
                                                                              const QList<q4pb::Record>& records)
{
    TransactionalDatabase db = database(projectId);
    const QString table = GetRecordTableNameForMetadata(versionId, definition);
    return eachRow(db, "InsertRecordTableRecords", RecordTableHelper_SQL::InsertStatement("REPLACE", table, definition),
                   records, "insert record", [&](QSqlQuery& query, const q4pb::Record& row) {
                       // Only exec() can fail a row here: the binder returns success whatever the
                       // values are.
                       RecordTableHelper_SQL::BindRecordValues(query, definition, row);
                       return PersistenceManagerSuccess;
                   });
}

// Runs one DELETE per record through eachRow, with BindPrimaryKeyValues choosing the row. The
// statement and its values must come from the same definition for the placeholders to match. A
// DELETE that matches no stored row is no error in SQL, so deleting a record twice succeeds.
PersistenceManagerResult RecordTablePersistence_SQL::DeleteRecordTableRecords(const QUuid& projectId,
                                                                              const QUuid& versionId, const QUuid&,
                                                                              const q4pb::RecordMetadata& definition,
                                                                              const QList<q4pb::Record>& records)
{
    TransactionalDatabase db = database(projectId);
    const QString table = GetRecordTableNameForMetadata(versionId, definition);
    return eachRow(db, "DeleteRecordTableRecords", RecordTableHelper_SQL::DeleteStatement(table, definition), records,
                   "delete record", [&](QSqlQuery& query, const q4pb::Record& row) {
                       // Unlike in the insert, binding can fail here; handing the result back
                       // makes eachRow roll back the rows deleted before it.
                       return RecordTableHelper_SQL::BindPrimaryKeyValues(query, definition, row);
                   });
}

// One statement prepared once, rebound for every row; nothing is logged per
// row.
PersistenceManagerResult RecordTablePersistence_SQL::ReplaceRecordTableRecords(const QUuid& projectId,
                                                                               const QUuid& versionId, const QUuid&,
                                                                               const q4pb::RecordMetadata& definition,
                                                                               const QList<q4pb::Record>& records)
{
    // Used both as the SQL verb and in the task label and error texts, so these name what is
    // really run.
    const QString verb = QStringLiteral("REPLACE");
    // Shown only for more than one row, so a single-row write adds no start and stop lines to the
    // trace.
    const TaskMarker task(QStringLiteral("persisting record table rows (") + verb + QLatin1Char(')'),
                          records.size() > 1);
    const QString name = verb + QStringLiteral(" RecordTableRecords() - ");
    const QString table = GetRecordTableNameForMetadata(versionId, definition);
    const SqlStatement statement = RecordTableHelper_SQL::InsertStatement(verb, table, definition);
    if (!statement.ok())
        return Failure(name + statement.reason());
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(name + QStringLiteral("unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    QSqlQuery query(db.database);
    // An empty list still gets here, so a table that does not exist fails the call even with no
    // rows to write; eachRow would only open and commit a transaction in that case.
    if (!query.prepare(statement.text()))
        return rollBack(db, name + QStringLiteral("unable to prepare statement '") + statement.text()
                                + QStringLiteral("': ") + errorText(query));
    for (const q4pb::Record& row : records) {
        RecordTableHelper_SQL::BindRecordValues(query, definition, row);
        if (!query.exec()) {
            // The rollback comes first and removes the rows written earlier in the loop. The
            // failure is then told in two parts: the database's error goes to the error trace, and
            // the statement that was run goes back to the caller.
            db.rollback();
            trace(KIVlog::Error, name + QStringLiteral("unable to replace record: ") + errorText(query));
            return Failure(QStringLiteral("Attempted SQL query: ") + executed(query));
        }
    }
    return commitOrFail(db, "REPLACE RecordTableRecords");
}

// Applies the updates in list order inside one transaction, each with a statement of its own,
// since the columns can differ from one update to the next. With undo true, the values come from
// the undo side of the same updates. A later update works on the rows as the earlier ones left
// them, and a failure undoes them all. An empty list opens and commits a transaction without
// touching the table.
PersistenceManagerResult RecordTablePersistence_SQL::UpdateRecordTableColumns(const QUuid& projectId,
                                                                              const QUuid& versionId, const QUuid&,
                                                                              const q4pb::RecordMetadata& definition,
                                                                              const QList<q4pb::ColumnUpdate>& updates,
                                                                              bool undo)
{
    const TaskMarker task(QStringLiteral("persisting record table column update"));
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(QStringLiteral("UpdateRecordTableColumns() - unable to open transaction"));
    const QString table = GetRecordTableNameForMetadata(versionId, definition);
    for (const q4pb::ColumnUpdate& update : updates) {
        // Each entry in update needs one in undo to put back: with 3 in update and 2 in undo the
        // call stops here, and updates already applied by this loop are rolled back. When undo is
        // false the counts are not compared, so the undo list may be empty.
        if (undo && update.undo_size() != update.update_size())
            return rollBack(db,
                            QStringLiteral("UpdateRecordTableColumns() - no undo information available for "
                                           "columnUpdate: ")
                                + QString::fromStdString(update.DebugString()),
                            false);
        // UpdateStatement here and BindColumnUpdateValues below must get the same update and undo
        // flag, or the bound values may not fit the placeholders.
        const SqlStatement statement = RecordTableHelper_SQL::UpdateStatement(table, definition, update, undo);
        if (!statement.ok())
            return rollBack(db, QStringLiteral("UpdateRecordTableColumns() - ") + statement.reason());
        QSqlQuery query(db.database);
        if (!query.prepare(statement.text()))
            return rollBack(db, QStringLiteral("UpdateRecordTableColumns() - unable to prepare statement '")
                                    + statement.text() + QStringLiteral("': ") + errorText(query));
        RecordTableHelper_SQL::BindColumnUpdateValues(query, definition, update, undo);
        if (!query.exec())
            return rollBack(db, QStringLiteral("UpdateRecordTableColumns() - unable to update column: ") + errorText(query));
        if (traceWanted())
            trace(KIVlog::Trace, QStringLiteral("UpdateRecordTableColumns() executed: ") + executed(query));
    }
    return commitOrFail(db, "UpdateRecordTableColumns");
}

namespace {


}  // namespace



// Reads the registry rows a statement selects.
bool RecordTablePersistence_SQL::registryRows(TransactionalDatabase& db, const QString& condition,
                                              const QVariantMap& values, const char* operation,
                                              QList<RegistryRow>& rows, QString& reason)
{
    // The condition is pasted into the SQL text, so it has to be text written in the code, with
    // its values passed by placeholder, as in "project_version IS NOT :projectVersion".
    QSqlQuery query(db.database);
    if (!runStatement(query,
                      QStringLiteral("SELECT table_id, record_type_name, table_name, protobuf_bytes FROM RecordTables "
                                     "WHERE ")
                          + condition,
                      values, operation, reason))
        return false;
    // The value numbers follow the column order of the SELECT, so the two must change together.
    // Rows are added to what the list already holds. All of them are read before returning, so
    // callers can rename tables and update RecordTables with no select still open.
    while (query.next())
        rows << RegistryRow{QUuid(query.value(0).toString()), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toByteArray()};
    return true;
}

// Moves the rows to the version key. A table that would then have two rows
// under it stops the move before anything changes. With versioned names
// each moved table (and its indexes) takes its name under the new version,
// so that it stays findable. Runs inside the caller's transaction.
bool RecordTablePersistence_SQL::moveRegistryRows(TransactionalDatabase& db, const QList<RegistryRow>& rows,
                                                  const QUuid& versionKey, const char* operation, QString& reason)
{
    // Finds the tables already under the target version. Callers must pass only rows that are not
    // under versionKey yet, or the check below takes such a row for a duplicate of itself.
    QSqlQuery staying(db.database);
    if (!runStatement(staying, QStringLiteral("SELECT table_id FROM RecordTables WHERE project_version = :projectVersion"),
                      {{QStringLiteral(":projectVersion"), versionKey.toString()}}, operation, reason))
        return false;
    QSet<QUuid> tablesUnderVersion;
    while (staying.next())
        tablesUnderVersion.insert(QUuid(staying.value(0).toString()));
    for (const RegistryRow& row : rows) {
        // Catches two cases: the version already has the table, or the list holds the same table
        // twice from different versions. If V1 and V2 both register table T and both rows go to
        // V3, the first T enters the set and the second is refused.
        if (tablesUnderVersion.contains(row.tableId)) {
            reason = QLatin1String(operation)
                     + QStringLiteral("() - table %1 would have two rows under version %2")
                           .arg(row.tableId.toString(), versionKey.toString());
            return false;
        }
        tablesUnderVersion.insert(row.tableId);
    }

    for (const RegistryRow& row : rows) {
        // Starts as the present name, so without versioned names no table is renamed and only
        // project_version changes.
        QString newName = row.tableName;
        if (VersionedTableNames()) {
            // For the name it is enough to fill in the table id and the record type name, both
            // held by the registry row, so the stored definition need not be parsed for it.
            q4pb::RecordMetadata named;
            GuidHelper::ToProto(row.tableId, named.mutable_id());
            named.set_record_type_name(row.typeName.toStdString());
            newName = RecordTableHelper_SQL::RecordTableName(named, versionKey, true);
        }
        if (newName != row.tableName) {
            q4pb::RecordMetadata definition;
            // The full definition is wanted only for its indexes. If the bytes do not parse,
            // whatever was read is cleared; renameTable then finds no record_table_info and
            // renames the table without touching indexes.
            if (!ProtoParse::FromArray(definition, row.definitionBytes.constData(), size_t(row.definitionBytes.size())))
                definition.Clear();
            if (!renameTable(db, row.tableName, newName, definition, operation, reason))
                return false;
        }
        // After a rename the registry row already carries newName, so it has to be looked up by
        // that; the old name would match nothing.
        QSqlQuery update(db.database);
        if (!runStatement(update,
                          QStringLiteral("UPDATE RecordTables SET project_version = :projectVersion WHERE table_name = "
                                         ":tableName"),
                          {{QStringLiteral(":projectVersion"), versionKey.toString()},
                           {QStringLiteral(":tableName"), newName}},
                          operation, reason))
            return false;
    }
    return true;
}

// Indexes keep their names through a table's rename, and index names are
// per database: each index of the definition that is named after the table
// is made anew under the new name. The registry row follows.
bool RecordTablePersistence_SQL::renameTable(TransactionalDatabase& db, const QString& tableName,
                                             const QString& newName, const q4pb::RecordMetadata& definition,
                                             const char* operation, QString& reason)
{
    // The table is renamed first because the indexes below are created on newName, which must
    // exist by then. A failed step only returns false and leaves the rollback to the owner of the
    // transaction.
    if (!runBuilt(db, RecordTableHelper_SQL::RenameTableStatement(tableName, newName), operation, reason))
        return false;
    if (definition.has_record_table_info()) {
        for (const q4pb::TableIndex& index : definition.record_table_info().table_index()) {
            // SQL has no index without columns, so there is none to drop or create.
            if (index.column_id_size() == 0)
                continue;
            // The drop uses the index name derived from the old table name, the create the new
            // one. The || stops at a failed drop, so reason keeps that first error.
            if (!runBuilt(db,
                          RecordTableHelper_SQL::DropIndexStatement(tableName, definition, index,
                                                                    DatabaseFlavor::SQLite, IndexNameForm::PerTable),
                          operation, reason)
                || !runBuilt(db, RecordTableHelper_SQL::CreateIndexStatement(newName, definition, index), operation,
                             reason))
                return false;
        }
    }
    // Matches on the old name, which the registry row still holds here. moveRegistryRows depends
    // on this update when it looks for newName afterwards.
    QSqlQuery update(db.database);
    return runStatement(update,
                        QStringLiteral("UPDATE RecordTables SET table_name = :newName WHERE table_name = :tableName"),
                        {{QStringLiteral(":newName"), newName}, {QStringLiteral(":tableName"), tableName}}, operation,
                        reason);
}

// Removes the project's entries from both caches, whatever their version, so that names and
// definitions cached before a move are not used after it. Callers run it once their commit has
// succeeded.
void RecordTablePersistence_SQL::forgetProject(const QUuid& projectId)
{
    // One lock covers both loops, so a thread that takes the mutex cannot see one cache cleared
    // and the other not.
    QMutexLocker lock(&mutex);
    // erase() returns the entry after the removed one, so the loop header has no step of its own;
    // advancing an erased iterator would be invalid.
    for (auto it = nameMapCache.begin(); it != nameMapCache.end();)
        it = it.key().projectId == projectId ? nameMapCache.erase(it) : std::next(it);
    for (auto it = definitionCache.begin(); it != definitionCache.end();)
        it = it.key().projectId == projectId ? definitionCache.erase(it) : std::next(it);
}

// Every registry row not yet under the version moves to it, in one
// transaction (see moveRegistryRows).
PersistenceManagerResult RecordTablePersistence_SQL::StoreRecordTableProjectVersion(const QUuid& projectId,
                                                                                    const QUuid& versionId)
{
    const char* const operation = "StoreRecordTableProjectVersion";
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(QStringLiteral("StoreRecordTableProjectVersion() - unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    QList<RegistryRow> rows;
    QString reason;
    // In SQLite, IS NOT also selects rows whose project_version is NULL, which <> would leave out.
    // Rows already under versionId are not selected, as moveRegistryRows requires.
    if (!registryRows(db, QStringLiteral("project_version IS NOT :projectVersion"),
                      {{QStringLiteral(":projectVersion"), versionId.toString()}}, operation, rows, reason)
        || !moveRegistryRows(db, rows, versionId, operation, reason))
        return rollBack(db, reason);
    const PersistenceManagerResult committed = commitOrFail(db, operation);
    // When no row moved, the cached names still hold, so the caches are cleared only after a
    // committed move.
    if (committed.success && !rows.isEmpty())
        forgetProject(projectId);
    return committed;
}

// Only the row of the version: each version has a table of its own, and
// another version's table keeps the columns it has.
PersistenceManagerResult RecordTablePersistence_SQL::UpdateRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                                       const QUuid&,
                                                                       const q4pb::RecordMetadata& definition)
{
    // A single UPDATE is atomic by itself, so no transaction is opened. It changes the registry
    // entry only; the columns of the table are not altered here.
    QSqlQuery query(database(projectId).database);
    QString reason;
    // The serialised definition is bound as a QByteArray and so stored as a blob, which keeps zero
    // bytes intact. moveRegistryRows parses these bytes to find a table's indexes.
    if (!runStatement(query,
                      QStringLiteral("UPDATE RecordTables SET record_type_name = :recordTypeName, protobuf_bytes = "
                                     ":protobufBytes WHERE table_id = :tableId AND project_version = :projectVersion"),
                      {{QStringLiteral(":recordTypeName"), Utf8Text(definition.record_type_name())},
                       {QStringLiteral(":protobufBytes"), QByteArray::fromStdString(definition.SerializeAsString())},
                       {QStringLiteral(":tableId"), GuidHelper::FromProto(definition.id()).toString()},
                       {QStringLiteral(":projectVersion"), VersionKey(versionId).toString()}},
                      "UpdateRecordTable", reason))
        return Failure(reason);
    return PersistenceManagerSuccess;
}

// A registry row whose table is gone can still be removed; a registry query
// that does not run fails the call; every dropped table's cached definition
// goes with it.
PersistenceManagerResult RecordTablePersistence_SQL::DropRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                                     const QUuid& firmId, const QUuid& tableId)
{
    // A null tableId widens the drop to the tables of the whole version. SQLite undoes DROP TABLE
    // on rollback too, so when one table fails, those dropped before it come back with their
    // registry rows.
    const char* const operation = "DropRecordTable";
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(QStringLiteral("DropRecordTable() - unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    QString reason;
    if (!dropTables(db, projectId, versionId, firmId, tableId, operation, reason))
        return rollBack(db, reason);
    return commitOrFail(db, operation);
}

// Drops the tables of the version (or the one table) with their registry
// rows, inside the caller's transaction.
bool RecordTablePersistence_SQL::dropTables(TransactionalDatabase& db, const QUuid& projectId, const QUuid& versionId,
                                            const QUuid& firmId, const QUuid& tableId, const char* operation,
                                            QString& reason)
{
    // The registry query and the cache scope both use this key, so they speak of the same version.
    // The conversion is done here, and callers pass the version as they have it.
    const QUuid versionKey = VersionKey(versionId);
    const Scope scope{firmId, projectId, versionKey};
    // Evicts the single table's definition even when the query below finds no registry row for it.
    // The lock ends with this block, before any SQL runs.
    if (!tableId.isNull()) {
        QMutexLocker lock(&mutex);
        definitionCache[scope].remove(tableId);
    }
    QVariantMap values{{QStringLiteral(":projectVersion"), versionKey.toString()}};
    QString statement =
        QStringLiteral("SELECT table_id, table_name from RecordTables WHERE project_version = :projectVersion");
    // The condition and its value are added under one test, so the statement and the bound values
    // stay in step.
    if (!tableId.isNull()) {
        statement += QStringLiteral(" AND table_id = :tableId");
        values.insert(QStringLiteral(":tableId"), tableId.toString());
    }
    QSqlQuery select(db.database);
    if (!runStatement(select, statement, values, operation, reason))
        return false;
    // All names are read before the first drop, because SQLite refuses to drop a table while a
    // select is still being read on the same connection.
    QList<QPair<QUuid, QString>> tables;
    while (select.next())
        tables << qMakePair(QUuid(select.value(0).toString()), select.value(1).toString());
    for (const auto& [id, name] : tables) {
        if (name.isEmpty())
            continue;
        if (!runBuilt(db, RecordTableHelper_SQL::DropTableStatement(name), operation, reason))
            return false;
        QSqlQuery remove(db.database);
        // Deletes by table name, so every row that names the dropped table goes, whatever its
        // version.
        if (!runStatement(remove, QStringLiteral("DELETE FROM RecordTables WHERE table_name = :tableName"),
                          {{QStringLiteral(":tableName"), name}}, operation, reason))
            return false;
        {
            // Taken once per table and only around the cache, so other threads do not wait on the
            // mutex during the database work.
            QMutexLocker lock(&mutex);
            definitionCache[scope].remove(id);
        }
        trace(KIVlog::Debug, QLatin1String(operation) + QStringLiteral("() dropped ") + name);
    }
    return true;
}

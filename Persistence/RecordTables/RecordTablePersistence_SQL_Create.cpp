// Creating record tables, hierarchies and graphs with their indexes and
// registry rows, and adding a named index to a record table.

#include <QMutexLocker>
#include <QSqlQuery>

#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "RecordFactory.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "Utf8Text.h"

namespace {

void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

QString errorText(const QSqlQuery& query) { return PersistenceManager_SQL::SqlQueryErrorText(query); }

}  // namespace

// What one of the three create operations writes.
struct RecordTablePersistence_SQL::Creation {
    // Opens each error message and log line of create(). The callers fill this struct by position,
    // so a new or moved field means a change to all of them.
    QString operation;
    // May be a refused statement; create() tests this before it opens a transaction.
    SqlStatement table;
    // Run in list order once the table exists. An empty list is allowed and gives a table without
    // extra indexes.
    QList<SqlStatement> indexes;
    // Holds named placeholders, while the table and index statements are run as plain text without
    // bound values.
    QString registryStatement;
    // The keys are the placeholders of registryStatement, colon included, so the two must be
    // changed together.
    QVariantMap values;
    // Log level for statements that succeeded: Debug for record tables, Trace for hierarchies and
    // graphs.
    int executedSeverity;
};

// Shared by the three create operations. It checks the statements, then runs the table, its
// indexes and the registry row in one transaction, in that order. Each error after begin() rolls
// back before it returns, so the connection is not left with a transaction open.
PersistenceManagerResult RecordTablePersistence_SQL::create(const QUuid& projectId, const Creation& creation)
{
    const QString& name = creation.operation;
    // A name the builders refuse creates nothing.
    if (!creation.table.ok())
        return Failure(name + QStringLiteral("() - ") + creation.table.reason());
    // The indexes are checked along with the table before begin(), so a refused index name is
    // found while there is still nothing to roll back.
    for (const SqlStatement& index : creation.indexes) {
        if (!index.ok())
            return Failure(name + QStringLiteral("() - ") + index.reason());
    }

    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(name + QStringLiteral("() - unable to open transaction"));
    // Made from the connection the transaction was opened on; a query on another connection would
    // run outside it.
    QSqlQuery query(db.database);
    if (!query.prepare(creation.table.text())) {
        db.rollback();
        return Failure(name + QStringLiteral("() - unable to prepare statement '") + creation.table.text()
                       + QStringLiteral("': ") + errorText(query));
    }
    if (!query.exec()) {
        db.rollback();
        return Failure(name + QStringLiteral("() - unable to create table: ") + errorText(query));
    }
    trace(creation.executedSeverity,
          name + QStringLiteral("() executed: ") + PersistenceManager_SQL::SqlQueryTextWithBoundValues(query));
    for (const SqlStatement& index : creation.indexes) {
        // One query object serves the table and then each index in turn, since prepare() replaces
        // the statement it held before.
        if (!query.prepare(index.text())) {
            db.rollback();
            return PersistenceManagerResult(false, name + QStringLiteral("() - unable to prepare statement: ")
                                                       + errorText(query));
        }
        if (!query.exec()) {
            db.rollback();
            return PersistenceManagerResult(false,
                                            name + QStringLiteral("() - unable to create table: ") + errorText(query));
        }
        trace(creation.executedSeverity,
              name + QStringLiteral("() executed: ") + PersistenceManager_SQL::SqlQueryTextWithBoundValues(query));
    }
    // The registry row comes last, so it is written only when the table and the listed indexes
    // have been made.
    QSqlQuery registry(db.database);
    if (!registry.prepare(creation.registryStatement)) {
        db.rollback();
        return Failure(name + QStringLiteral("() - unable to prepare statement '") + creation.registryStatement
                       + QStringLiteral("': ") + errorText(registry));
    }
    for (auto it = creation.values.constBegin(); it != creation.values.constEnd(); ++it)
        registry.bindValue(it.key(), it.value());
    if (!registry.exec()) {
        db.rollback();
        return Failure(name + QStringLiteral("() - unable to populate table: ") + errorText(registry));
    }
    // A commit that fails can leave the transaction open, so it is rolled back here as well.
    if (!db.commit()) {
        db.rollback();
        return Failure(name + QStringLiteral("() - unable to close transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    }
    return PersistenceManagerSuccess;
}

// Can be called again for the same table and version. The first call finds no row, creates the
// table and leaves alreadyRegistered false; the next finds the row, sets it to true and creates
// nothing. Both return success, so the flag is what tells a caller which of the two happened.
PersistenceManagerResult RecordTablePersistence_SQL::EnsureRecordTableCreated(const QUuid& projectId,
                                                                              const QUuid& versionId,
                                                                              const QUuid& firmId,
                                                                              const q4pb::RecordMetadata& definition,
                                                                              bool& alreadyRegistered)
{
    // Set before the first return, so a caller's old value does not survive a failure.
    alreadyRegistered = false;
    const QUuid tableId = GuidHelper::FromProto(definition.id());
    QSqlQuery query(database(projectId).database);
    // A table is registered by its id and version key: one table and one
    // row whatever caption a later definition gives it (a new caption is
    // UpdateRecordMetadata's). Caches of older releases may hold two rows
    // and tables for one id and version under two captions; they stay as
    // they are, and the id and version is registered.
    const QString statement = QStringLiteral(
        "SELECT table_name from RecordTables WHERE table_id = :tableId AND project_version = :projectVersion");
    if (!query.prepare(statement))
        return Failure(QStringLiteral("EnsureRecordTableCreated() - unable to prepare statement '") + statement
                       + QStringLiteral("': ") + errorText(query));
    query.bindValue(QStringLiteral(":tableId"), tableId.toString());
    // createRecordTable() writes the version through the same VersionKey() call, so the text
    // compared here has the form of the text stored.
    query.bindValue(QStringLiteral(":projectVersion"), VersionKey(versionId).toString());
    if (query.exec() && query.isActive()) {
        QStringList named;
        while (query.next()) {
            const QString name = query.value(0).toString();
            // A row without a table name does not count as a registration. If no other row is
            // found, the table is created below.
            if (!name.isEmpty())
                named << name;
        }
        // With rows naming tables "A" and "B", named holds two entries: the warning lists both,
        // and the call still returns success with alreadyRegistered true.
        if (named.size() > 1)
            trace(KIVlog::Warning,
                  QStringLiteral("EnsureRecordTableCreated() - table %1 version %2 is registered %3 times, as %4; "
                                 "all are kept and nothing is created")
                      .arg(tableId.toString(), VersionKey(versionId).toString(), QString::number(named.size()),
                           named.join(QStringLiteral(", "))));
        if (!named.isEmpty()) {
            alreadyRegistered = true;
            return PersistenceManagerSuccess;
        }
    }

    // A compiled record kind is created from its own definition.
    q4pb::RecordMetadata created = definition;
    {
        // Held while the factory is fetched and asked. The block ends before createRecordTable(),
        // so the registry is not kept locked during the database work. The mutex is recursive, so
        // code called in here may lock it again on the same thread.
        std::lock_guard<std::recursive_mutex> lock(RecordFactory::RegistryLock());
        q4pb::RecordMetadata registered;
        // When the factory knows the table id, its definition replaces the caller's, and the
        // table, the registry row and the cache are all made from it. Otherwise the given
        // definition is used unchanged.
        if (RecordFactory::GetRecordFactory(QUuid(), QUuid())->GetRecordMetadataForTableId(tableId, registered))
            created = registered;
    }
    trace(KIVlog::Info, QStringLiteral("EnsureRecordTableCreated() - creating record table ")
                            + Utf8Text(created.record_type_name()) + QStringLiteral(" / ") + tableId.toString());
    return createRecordTable(projectId, versionId, firmId, created);
}

// Turns a definition into the statements create() needs, then caches it and reloads the name map.
// The table name is computed from versionId as given, while the registry row and the cache use the
// version key.
PersistenceManagerResult RecordTablePersistence_SQL::createRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                                       const QUuid& firmId,
                                                                       const q4pb::RecordMetadata& definition)
{
    const QUuid versionKey = VersionKey(versionId);
    const QUuid tableId = GuidHelper::FromProto(definition.id());
    const QString table = RecordTableHelper_SQL::RecordTableName(definition, versionId, VersionedTableNames());
    // REPLACE INTO removes a row with the same unique key before it inserts, so an existing
    // registration is overwritten and does not cause an error. The row keeps the whole definition
    // in serialized form beside the table name, so both must come from the same definition, as
    // they do here.
    Creation creation{QStringLiteral("createRecordTable"),
                      RecordTableHelper_SQL::CreateTableStatement(table, definition),
                      {},
                      QStringLiteral("REPLACE INTO RecordTables (table_id, project_version, dirty_hash, "
                                     "record_type_name, table_name, protobuf_bytes) VALUES (:tableId, "
                                     ":projectVersion, :dirtyHash, :recordTypeName, :tableName, :protobufBytes)"),
                      {{QStringLiteral(":tableId"), tableId.toString()},
                       {QStringLiteral(":projectVersion"), versionKey.toString()},
                       {QStringLiteral(":dirtyHash"), 0},
                       {QStringLiteral(":recordTypeName"), Utf8Text(definition.record_type_name())},
                       {QStringLiteral(":tableName"), table},
                       {QStringLiteral(":protobufBytes"), QByteArray::fromStdString(definition.SerializeAsString())}},
                      KIVlog::Debug};
    if (definition.has_record_table_info()) {
        for (const q4pb::TableIndex& index : definition.record_table_info().table_index()) {
            // An index without columns is left out without a message, and the table is still
            // created.
            if (index.column_id_size() > 0)
                creation.indexes << RecordTableHelper_SQL::CreateIndexStatement(table, definition, index);
        }
    }
    const PersistenceManagerResult created = create(projectId, creation);
    if (!created.success)
        return created;
    {
        // Reached only after create() has committed, so a failed creation leaves no cache entry.
        // The block releases the mutex before the name map is loaded.
        QMutexLocker lock(&mutex);
        definitionCache[Scope{firmId, projectId, versionKey}][tableId] = definition;
    }
    // The map itself is not used here, but the result of loading it becomes the result of the
    // whole call. A failure at this point leaves the table in place, as its transaction has
    // already been committed.
    QHash<QUuid, QString> names;
    return LoadRecordTableNameMap(projectId, versionKey, firmId, names);
}

// Needs nothing beyond create(): it writes neither the definition cache nor the name map, and the
// firm id is not used.
PersistenceManagerResult RecordTablePersistence_SQL::createRecordHierarchy(const QUuid& projectId,
                                                                           const QUuid& versionId, const QUuid&,
                                                                           const QUuid& hierarchyId,
                                                                           const QString& hierarchyName,
                                                                           const QString& displayName)
{
    // The same string goes into the table statement, the index statement and the table_name value,
    // so the registry names exactly the table that was made.
    const QString table =
        RecordTableHelper_SQL::HierarchyTableName(hierarchyId, hierarchyName, versionId, VersionedTableNames());
    return create(projectId,
                  Creation{QStringLiteral("createRecordHierarchy"),
                           RecordTableHelper_SQL::CreateHierarchyTableStatement(table),
                           {RecordTableHelper_SQL::HierarchyParentIndexStatement(table, hierarchyId, versionId)},
                           QStringLiteral("REPLACE INTO RecordHierarchies (table_id, project_version, dirty_hash, "
                                          "hierarchy_name, display_name, table_name) VALUES (:tableId, "
                                          ":projectVersion, :dirtyHash, :hierarchyName, :displayName, :tableName)"),
                           {{QStringLiteral(":tableId"), hierarchyId.toString()},
                            {QStringLiteral(":projectVersion"), VersionKey(versionId).toString()},
                            {QStringLiteral(":dirtyHash"), 0},
                            {QStringLiteral(":hierarchyName"), hierarchyName},
                            {QStringLiteral(":displayName"), displayName},
                            {QStringLiteral(":tableName"), table}},
                           KIVlog::Trace});
}

// Follows the pattern of createRecordHierarchy(), but with two indexes and a row in RecordGraphs.
PersistenceManagerResult RecordTablePersistence_SQL::createRecordGraph(const QUuid& projectId, const QUuid& versionId,
                                                                       const QUuid&, const QUuid& graphId,
                                                                       const QString& graphName,
                                                                       const QString& displayName)
{
    const QString table = RecordTableHelper_SQL::GraphTableName(graphId, graphName, versionId, VersionedTableNames());
    // The left index is made before the right one. If the right one fails, create() rolls the
    // transaction back and no registry row is written.
    return create(projectId,
                  Creation{QStringLiteral("createRecordGraph"),
                           RecordTableHelper_SQL::CreateGraphTableStatement(table),
                           {RecordTableHelper_SQL::GraphLeftIndexStatement(table, graphId, versionId),
                            RecordTableHelper_SQL::GraphRightIndexStatement(table, graphId, versionId)},
                           QStringLiteral("REPLACE INTO RecordGraphs (table_id, project_version, dirty_hash, "
                                          "graph_name, display_name, table_name) VALUES (:tableId, :projectVersion, "
                                          ":dirtyHash, :graphName, :displayName, :tableName)"),
                           {{QStringLiteral(":tableId"), graphId.toString()},
                            {QStringLiteral(":projectVersion"), VersionKey(versionId).toString()},
                            {QStringLiteral(":dirtyHash"), 0},
                            {QStringLiteral(":graphName"), graphName},
                            {QStringLiteral(":displayName"), displayName},
                            {QStringLiteral(":tableName"), table}},
                           KIVlog::Trace});
}

// Adds one index to an existing record table. It changes neither the definition nor the registry
// row, so RebuildIndexes() and CreateMissingIndexes(), which read their indexes from definitions,
// do not learn of it from this call.
PersistenceManagerResult RecordTablePersistence_SQL::createIndexes(const QUuid& projectId, const QUuid& versionId,
                                                                   const QUuid& firmId, const QUuid& tableId,
                                                                   const QString& indexName, bool unique,
                                                                   const QList<q4pb::FieldMetadata>& columns)
{
    q4pb::RecordMetadata definition;
    const PersistenceManagerResult found = GetRecordTable(projectId, versionId, firmId, tableId, definition);
    if (!found.success) {
        trace(KIVlog::Error, QStringLiteral("createIndexes() error opening table: ") + found.reason);
        return found;
    }
    // The table name is computed from the definition just read, with the rule createRecordTable()
    // uses, so the two agree on the table.
    const SqlStatement statement = RecordTableHelper_SQL::NamedIndexStatement(
        RecordTableHelper_SQL::RecordTableName(definition, versionId, VersionedTableNames()), indexName, unique,
        columns);
    if (!statement.ok())
        return Failure(QStringLiteral("createIndexes() - ") + statement.reason());
    // A single statement with no registry row to keep in step, so it runs without a transaction of
    // its own.
    QSqlQuery query(database(projectId).database);
    if (!query.prepare(statement.text()))
        return Failure(QStringLiteral("createIndexes() - unable to prepare statement '") + statement.text()
                       + QStringLiteral("': ") + errorText(query));
    // With unique set, this fails if existing rows already hold duplicate values in the chosen
    // columns. The database's message is returned together with the statement.
    if (!query.exec())
        return Failure(QStringLiteral("createIndexes() - unable to create index (via statement ") + statement.text()
                       + QStringLiteral("): ") + errorText(query));
    trace(KIVlog::Debug,
          QStringLiteral("createIndexes() executed: ") + PersistenceManager_SQL::SqlQueryTextWithBoundValues(query));
    return PersistenceManagerSuccess;
}

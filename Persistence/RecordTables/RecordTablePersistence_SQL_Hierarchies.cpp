// Record hierarchies: registering and dropping them, moving entities in
// them and the tree queries over them.
//
// Tree queries follow parent_id links with recursive common table
// expressions that collect distinct rows (UNION), so a parent link that
// closes a cycle, which SetParent accepts, ends the recursion instead of
// repeating it, and each node comes back once.

#include <QMutexLocker>
#include <QSqlQuery>

#include "GuidHelper.h"
#include "HierarchyNode.h"
#include "RecordFactory.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableSteps.h"
#include "SqlIdentifier.h"

using namespace RecordTableSteps;

namespace {

QString prepareFailure(const char* operation, const QString& statement, const QSqlQuery& query)
{
    return QLatin1String(operation) + QStringLiteral("() - unable to prepare statement '") + statement
           + QStringLiteral("': ") + errorText(query);
}

// The quoted form of a name read back from a registry; empty when it
// cannot be written.
QString quoted(const QString& name) { return QuoteSqlIdentifier(name).value_or(QString()); }

}  // namespace

// The registered table of a hierarchy or graph (registry "RecordHierarchies"
// or "RecordGraphs") for the operation, quoted; false with the reason. Names
// found are kept (the store's own drops forget them); `cached` tells the
// caller that the name came from there, so a statement that no longer
// runs on it can look again (see runOnRegistered).
bool RecordTablePersistence_SQL::registeredTable(TransactionalDatabase& db, const QString& registry,
                                                 const QUuid& projectId, const QUuid& versionId,
                                                 const QUuid& tableId, const char* operation, QString& table,
                                                 QString& reason, bool* cached)
{
    const QString versionKey = VersionKey(versionId).toString();
    // The key is registry, '|', project, version and table, as in
    // "RecordHierarchies|{project}{version}{table}". The project has to stay directly behind the
    // first '|', because forgetRegisteredTables finds a project's entries by that prefix. The
    // registry name keeps a hierarchy and a graph with the same id apart.
    const QString key = registry + QLatin1Char('|') + projectId.toString() + versionKey + tableId.toString();
    {
        // The lock covers just the lookup and is released with this block, so the registry query
        // below runs without it. Two threads that miss together both read the registry and insert
        // the name they found under the same key, the later one replacing the earlier.
        QMutexLocker lock(&mutex);
        const auto found = registeredTableCache.constFind(key);
        if (found != registeredTableCache.constEnd()) {
            table = found.value();
            if (cached)
                *cached = true;
            return true;
        }
    }
    if (cached)
        *cached = false;
    const QString statement = QStringLiteral("SELECT table_name from ") + registry
                              + QStringLiteral(" WHERE table_id = :tableId AND project_version = :projectVersion");
    QSqlQuery query(db.database);
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        reason = prepareFailure(operation, statement, query);
        return false;
    }
    query.bindValue(QStringLiteral(":tableId"), tableId.toString());
    query.bindValue(QStringLiteral(":projectVersion"), versionKey);
    QString name;
    if (query.exec() && query.isActive() && query.next())
        name = query.value(0).toString();
    if (name.isEmpty()) {
        reason = QLatin1String(operation) + QStringLiteral("() - unable to find table name: ") + tableId.toString()
                 + QStringLiteral(" / ") + projectId.toString() + QStringLiteral(" / ") + versionKey;
        return false;
    }
    table = quoted(name);
    if (table.isEmpty()) {
        reason = QLatin1String(operation) + QStringLiteral("() - the registered table name cannot be written");
        return false;
    }
    QMutexLocker lock(&mutex);
    registeredTableCache.insert(key, table);
    return true;
}

// Prepares, binds and runs the statement made for the registered table.
// A kept name may name a table another manager has dropped since (this
// connection may prepare on it all the same and fail only when it runs):
// then the registry is read again and the statement made and run once more.
RecordTablePersistence_SQL::RegisteredRun RecordTablePersistence_SQL::runOnRegistered(
    TransactionalDatabase& db, const QString& registry, const QUuid& projectId, const QUuid& versionId,
    const QUuid& tableId, const char* operation, const std::function<QString(const QString&)>& statementFor,
    const std::function<void(QSqlQuery&)>& bind, QSqlQuery& query, QString& reason)
{
    // This starts a loop that normally ends in its first or second pass. A kept name that fails is
    // forgotten and read again, which sets `cached` to false, and a second failure then returns.
    // Only if another thread stores the name between the forgetting and the new lookup does
    // `cached` become true again and allow a further pass.
    bool cached = false;
    QString table;
    if (!registeredTable(db, registry, projectId, versionId, tableId, operation, table, reason, &cached))
        return RegisteredRun::Failed;
    for (;;) {
        // The statement is made anew in each pass because the table name is part of its text, and
        // the values are bound again because preparing discards the earlier bindings. Both
        // callbacks may therefore run more than once and should do nothing but build and bind.
        const QString statement = statementFor(table);
        const bool prepared = query.prepare(statement);
        if (prepared) {
            bind(query);
            if (query.exec())
                return RegisteredRun::Done;
        }
        // The two failures differ in where the error is found. Failed comes with `reason` filled
        // in; NotExecuted leaves `reason` alone and the error in `query`, so the caller has to
        // read it from there before reusing the query.
        if (!cached) {
            if (prepared)
                return RegisteredRun::NotExecuted;
            reason = prepareFailure(operation, statement, query);
            return RegisteredRun::Failed;
        }
        // The error is not examined, so a failure that has nothing to do with a dropped table also
        // leads to another lookup and, if that succeeds, another run. Forgetting takes in the
        // project's other kept names too, which costs them a registry read at their next use.
        forgetRegisteredTables(projectId);
        if (!registeredTable(db, registry, projectId, versionId, tableId, operation, table, reason, &cached))
            return RegisteredRun::Failed;
    }
}

// Clears the project's kept names whatever their registry or version, since the match stops at the
// project. It locks the mutex itself, so dropRegistered calls it before taking its own lock.
void RecordTablePersistence_SQL::forgetRegisteredTables(const QUuid& projectId)
{
    const QString project = projectId.toString();
    QMutexLocker lock(&mutex);
    // section('|', 1) is the key without its registry: "RecordGraphs|{p}{v}{t}" becomes
    // "{p}{v}{t}", which starts with the project's text. erase returns the iterator after the
    // removed entry, so the loop must not advance again in that case.
    for (auto it = registeredTableCache.begin(); it != registeredTableCache.end();)
        it = it.key().section(QLatin1Char('|'), 1).startsWith(project) ? registeredTableCache.erase(it) : std::next(it);
}

// Counts the registry rows of the version with the identifier or the name;
// -1 when the statement does not prepare (reason set).
int RecordTablePersistence_SQL::registeredCount(const QString& registry, const QString& nameColumn,
                                                const QUuid& projectId, const QUuid& versionId, const QUuid& tableId,
                                                const QString& name, const char* operation, QString& reason)
{
    // The OR catches a clash on either side. If one row has the requested id and another row has
    // the requested name, the count is 2 and createUnlessRegistered refuses; one row that has both
    // counts once.
    const QString statement = QStringLiteral("SELECT table_name from ") + registry
                              + QStringLiteral(" WHERE project_version = :projectVersion AND (table_id = :tableId OR ")
                              + nameColumn + QStringLiteral(" = :name)");
    QSqlQuery query(database(projectId).database);
    if (!query.prepare(statement)) {
        reason = prepareFailure(operation, statement, query);
        return -1;
    }
    query.bindValue(QStringLiteral(":tableId"), tableId.toString());
    query.bindValue(QStringLiteral(":projectVersion"), VersionKey(versionId).toString());
    query.bindValue(QStringLiteral(":name"), name);
    int named = 0;
    if (query.exec() && query.isActive()) {
        while (query.next())
            named += query.value(0).toString().isEmpty() ? 0 : 1;
    }
    return named;
}

// Drops the registered tables (IF EXISTS, so a registry row whose table is
// already gone is still removed) and their registry rows, in one
// transaction under the store's lock.
PersistenceManagerResult RecordTablePersistence_SQL::dropRegistered(const QString& registry, const QUuid& projectId,
                                                                    const QUuid& versionId, const QUuid& tableId,
                                                                    bool nullMeansAll, const char* operation)
{
    // Forgotten before the lock is taken because forgetRegisteredTables locks the same mutex. A
    // reader that stores the old name again before the drop is committed is covered by
    // runOnRegistered, which looks the name up anew when its statement fails on it.
    forgetRegisteredTables(projectId);
    QMutexLocker lock(&mutex);
    const QString name = QLatin1String(operation);
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(name + QStringLiteral("() - unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    // With nullMeansAll a null tableId selects the version's whole registry, and the statement
    // then has no :tableId placeholder, which is why the binding below is conditional. Without the
    // flag a null id is searched for like another id.
    const bool all = nullMeansAll && tableId.isNull();
    const QString statement = all ? QStringLiteral("SELECT table_name from ") + registry
                                        + QStringLiteral(" WHERE project_version = :projectVersion")
                                  : QStringLiteral("SELECT table_name from ") + registry
                                        + QStringLiteral(" WHERE table_id = :tableId AND project_version = "
                                                         ":projectVersion");
    QSqlQuery select(db.database);
    if (!select.prepare(statement))
        return rollBack(db, prepareFailure(operation, statement, select));
    if (!all)
        select.bindValue(QStringLiteral(":tableId"), tableId.toString());
    select.bindValue(QStringLiteral(":projectVersion"), VersionKey(versionId).toString());
    // The names are collected first and the select finished before the first drop, because SQLite
    // refuses to drop a table while a read statement is still open on the connection. Dropping
    // inside the loop over the rows would fail.
    QStringList tables;
    if (select.exec() && select.isActive()) {
        while (select.next())
            tables << select.value(0).toString();
    }
    select.finish();
    for (const QString& table : qAsConst(tables)) {
        if (table.isEmpty())
            continue;
        // The helper gets the name as the registry holds it, not the quoted form, and may refuse
        // it. A refusal rolls the transaction back, so tables dropped earlier in this loop and
        // their registry rows stay as they were.
        const SqlStatement drop = RecordTableHelper_SQL::DropTableStatement(table);
        if (!drop.ok())
            return rollBack(db, name + QStringLiteral("() - ") + drop.reason());
        QSqlQuery query(db.database);
        if (!query.prepare(drop.text()))
            return rollBack(db, prepareFailure(operation, drop.text(), query));
        if (!query.exec())
            return rollBack(db, name + QStringLiteral("() - unable to drop table: ") + errorText(query), false);
        trace(KIVlog::Debug, name + QStringLiteral("() executed: ") + executed(query));
        const QString remove = QStringLiteral("DELETE FROM ") + registry + QStringLiteral(" WHERE table_name = :tableName");
        QSqlQuery deletion(db.database);
        if (!deletion.prepare(remove))
            return rollBack(db, prepareFailure(operation, remove, deletion), false);
        deletion.bindValue(QStringLiteral(":tableName"), table);
        if (!deletion.exec())
            return rollBack(db, name + QStringLiteral("() - unable to delete the registry row of ") + table
                                    + QStringLiteral(": ") + errorText(deletion));
        trace(KIVlog::Debug, name + QStringLiteral("() executed: ") + executed(deletion));
    }
    // Reached also when the select found no tables: an empty transaction is committed, so dropping
    // something that is not registered is not in itself an error.
    return commitOrFail(db, operation);
}

// Succeeds without change when the version registers one hierarchy or graph
// of that identifier or name, fails when it registers several, and creates
// it otherwise.
PersistenceManagerResult RecordTablePersistence_SQL::createUnlessRegistered(
    const QString& registry, const QString& nameColumn, const QUuid& projectId, const QUuid& versionId,
    const QUuid& tableId, const QString& name, const char* operation, const QString& what,
    const std::function<PersistenceManagerResult()>& create)
{
    QString reason;
    // A match on the name alone counts as registered. If the version has a hierarchy "Sites" under
    // id A, a call with id B and "Sites" gets 1 here and returns success with nothing created, and
    // B stays unregistered; GetHierarchyIdForName gives the id in use.
    const int named = registeredCount(registry, nameColumn, projectId, versionId, tableId, name, operation, reason);
    if (named < 0)
        return Failure(reason);
    if (named == 1)
        return PersistenceManagerSuccess;
    if (named > 1)
        return Failure(QLatin1String(operation) + QStringLiteral("() - query returned unexpected number of rows: %1").arg(named));
    trace(KIVlog::Info, QLatin1String(operation) + QStringLiteral("() - creating ") + what + QLatin1Char(' ') + name
                            + QStringLiteral(" / ") + tableId.toString());
    return create();
}

PersistenceManagerResult RecordTablePersistence_SQL::CreateRecordHierarchy(const QUuid& projectId,
                                                                           const QUuid& versionId, const QUuid& firmId,
                                                                           const QUuid& tableId,
                                                                           const QString& hierarchyName,
                                                                           const QString& displayName)
{
    return createUnlessRegistered(QStringLiteral("RecordHierarchies"), QStringLiteral("hierarchy_name"), projectId,
                                  versionId, tableId, hierarchyName, "CreateRecordHierarchy",
                                  QStringLiteral("record hierarchy"), [&] {
                                      return createRecordHierarchy(projectId, VersionKey(versionId), firmId, tableId,
                                                                   hierarchyName, displayName);
                                  });
}

PersistenceManagerResult RecordTablePersistence_SQL::DropRecordHierarchy(const QUuid& projectId,
                                                                         const QUuid& versionId, const QUuid&,
                                                                         const QUuid& tableId)
{
    // The `true` makes a null tableId mean the version's hierarchies as a whole, so a caller has
    // to make sure the id is set when one hierarchy is meant.
    return dropRegistered(QStringLiteral("RecordHierarchies"), projectId, versionId, tableId, true,
                          "DropRecordHierarchy");
}

PersistenceManagerResult RecordTablePersistence_SQL::SetParent(const QUuid& projectId, const QUuid& versionId,
                                                               const QUuid&, const QUuid& tableId,
                                                               const QUuid& parentId, const QUuid& entityId,
                                                               const QString& entityType)
{
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(QStringLiteral("SetParent() - unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    // The all-ones id is the request to take the entity out of the hierarchy. A null parentId is
    // not: it is stored as a parent like another id. Removal deletes the entity's own row, while
    // rows that name it as parent keep their parent_id.
    const bool removal = parentId == GuidHelper::kAllOnesId;
    QSqlQuery query(db.database);
    QString reason;
    const RegisteredRun run = runOnRegistered(
        db, QStringLiteral("RecordHierarchies"), projectId, versionId, tableId, "SetParent",
        [&](const QString& table) {
            // REPLACE inserts the row after deleting one that conflicts with it on a unique key,
            // so a move needs no separate update. lft and rgt are written as 0; the tree queries
            // here follow parent_id and do not depend on them.
            return removal ? QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE entity_id = :entityId")
                           : QStringLiteral("REPLACE INTO ") + table
                                 + QStringLiteral(" (entity_id, entity_type, parent_id, lft, rgt) VALUES (:entityId, "
                                                  ":entityType, :parentId, 0, 0)");
        },
        [&](QSqlQuery& statement) {
            statement.bindValue(QStringLiteral(":entityId"), entityId.toString());
            if (!removal) {
                statement.bindValue(QStringLiteral(":entityType"), entityType);
                statement.bindValue(QStringLiteral(":parentId"), parentId.toString());
            }
        },
        query, reason);
    if (run == RegisteredRun::Failed)
        return rollBack(db, reason);
    if (run == RegisteredRun::NotExecuted) {
        trace(KIVlog::Error, QStringLiteral("SetParent() - unable to replace record: ") + errorText(query));
        return rollBack(db, QStringLiteral("Attempted SQL query: ") + executed(query));
    }
    return commitOrFail(db, "SetParent");
}

PersistenceManagerResult RecordTablePersistence_SQL::GetHierarchyIdForName(const QUuid& projectId,
                                                                           const QUuid& versionId, const QUuid&,
                                                                           const QString& hierarchyName,
                                                                           QUuid& tableId)
{
    const QString statement = QStringLiteral(
        "SELECT table_id FROM RecordHierarchies WHERE project_version = :projectVersion AND hierarchy_name = "
        ":hierarchyName");
    QSqlQuery query(database(projectId).database);
    if (!query.prepare(statement))
        return Failure(prepareFailure("GetHierarchyIdForName", statement, query));
    query.bindValue(QStringLiteral(":projectVersion"), VersionKey(versionId).toString());
    query.bindValue(QStringLiteral(":hierarchyName"), hierarchyName);
    if (!query.exec() || !query.isActive())
        return PersistenceManagerResult(false, errorText(query));
    // No match is still a success and leaves tableId as the caller set it, so a caller has to pass
    // a null id in and test it afterwards to tell the two apart.
    if (query.next())
        tableId = QUuid(query.value(0).toString());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTablePersistence_SQL::GetParent(const QUuid& projectId, const QUuid& versionId,
                                                               const QUuid&, const QUuid& tableId,
                                                               const QUuid& entityId, HierarchyNode& parent)
{
    TransactionalDatabase db = database(projectId);
    QSqlQuery query(db.database);
    QString reason;
    const RegisteredRun run = runOnRegistered(
        db, QStringLiteral("RecordHierarchies"), projectId, versionId, tableId, "GetParent",
        [](const QString& table) {
            // The table is joined to itself: c is the entity's row and p its parent's. With rows
            // (B, parent A) and (A, parent X), asking for B returns A with parent X. The WHERE on
            // c drops rows without a child match, so the LEFT JOIN works as an inner join.
            return QStringLiteral("SELECT p.entity_id, p.entity_type, p.parent_id from ") + table
                   + QStringLiteral(" p LEFT JOIN ") + table
                   + QStringLiteral(" c ON p.entity_id = c.parent_id WHERE c.entity_id = :entityId");
        },
        [&](QSqlQuery& statement) { statement.bindValue(QStringLiteral(":entityId"), entityId.toString()); }, query,
        reason);
    if (run == RegisteredRun::Failed)
        return Failure(reason);
    if (run == RegisteredRun::NotExecuted) {
        trace(KIVlog::Error, QStringLiteral("GetParent() - unable to read the parent: ") + errorText(query));
        return Failure(QStringLiteral("Attempted SQL query: ") + executed(query));
    }
    // There is no row when the entity is not in the hierarchy or when its parent has no row of its
    // own. Both count as success and leave `parent` untouched, so the caller should start from an
    // empty node.
    if (query.next()) {
        parent.entityId = QUuid(query.value(0).toString());
        parent.entityType = query.value(1).toString();
        parent.parentId = QUuid(query.value(2).toString());
    }
    return PersistenceManagerSuccess;
}

// The statement of a tree query: T the hierarchy table, R the kind's
// record table, whose columns come first.
QString RecordTablePersistence_SQL::hierarchyStatement(HierarchyQuery form, const QString& table,
                                                       const QString& records)
{
    QString statement;
    switch (form) {
    case HierarchyQuery::Children:
        // Direct children are found by parent_id alone, so the parent itself needs no row in the
        // hierarchy. The conditions on h in the WHERE discard records without a hierarchy row,
        // which makes the LEFT JOIN act as an inner join.
        statement = QStringLiteral("SELECT * from ") + records + QStringLiteral(" t LEFT JOIN ") + table
                    + QStringLiteral(" h ON h.entity_id = t.FMD_INSTANCE_ID WHERE h.parent_id = :parentId AND "
                                     "h.entity_type = :childType");
        break;
    case HierarchyQuery::Everything:
        statement = QStringLiteral("SELECT t.* from ") + table + QStringLiteral(" h LEFT JOIN ") + records
                    + QStringLiteral(" t ON h.entity_id = t.FMD_INSTANCE_ID WHERE h.entity_type = :childType");
        break;
    case HierarchyQuery::Descendants:
        // The recursion starts from the row of :entityId and keeps adding rows whose parent_id is
        // already collected. With B under A and C under B, starting at A collects A, B and C, and
        // the last condition removes A. The start node needs a row of its own, otherwise nothing
        // is collected. The kind is tested after the recursion, so a C of the kind asked for is
        // found even if B is of another kind.
        statement = QStringLiteral("WITH RECURSIVE sub_tree AS ( SELECT * FROM ") + table
                    + QStringLiteral(" WHERE entity_id = :entityId UNION SELECT n.* FROM ") + table
                    + QStringLiteral(" n, sub_tree st WHERE n.parent_id = st.entity_id) SELECT * from ") + records
                    + QStringLiteral(" t INNER JOIN sub_tree ON sub_tree.entity_id = t.FMD_INSTANCE_ID AND "
                                     "sub_tree.entity_type = :childType AND sub_tree.entity_id != :entityId");
        break;
    case HierarchyQuery::Ancestors:
        // The same walk upwards: a row is added when its entity_id is the parent_id of a collected
        // one. With C under B under A, starting at C collects C, B and A and returns B and A if
        // they are of the kind. A parent id without a row of its own ends the climb.
        statement = QStringLiteral("WITH RECURSIVE super_tree AS ( SELECT * FROM ") + table
                    + QStringLiteral(" WHERE entity_id = :entityId UNION SELECT n.* FROM ") + table
                    + QStringLiteral(" n, super_tree st WHERE n.entity_id = st.parent_id) SELECT * from ") + records
                    + QStringLiteral(" t INNER JOIN super_tree ON super_tree.entity_id = t.FMD_INSTANCE_ID AND "
                                     "super_tree.entity_type = :childType AND super_tree.entity_id != :entityId");
        break;
    }
    return statement;
}

// The three record queries: the kind's record table joined to the
// hierarchy's rows that the statement selects; each row read with the
// kind's definition and handed to `add`.
template <class Add>
PersistenceManagerResult RecordTablePersistence_SQL::hierarchyRecords(const QUuid& projectId, const QUuid& versionId,
                                                                      const QUuid& firmId, const QUuid& tableId,
                                                                      const QUuid& entityId, const QString& kindName,
                                                                      const char* operation, HierarchyQuery form,
                                                                      Add add)
{
    TransactionalDatabase db = database(projectId);
    QString hierarchyTable, reason;
    // Asked first so that an unregistered hierarchy fails with its own reason before the kind is
    // resolved. No `cached` pointer is passed, because the retry is left to runOnRegistered, which
    // does its own lookup and normally finds the name kept by this one.
    if (!registeredTable(db, QStringLiteral("RecordHierarchies"), projectId, versionId, tableId, operation,
                         hierarchyTable, reason))
        return Failure(reason);
    QUuid kindId;
    q4pb::RecordMetadata kind;
    RecordFactory* factory = RecordFactory::GetRecordFactory(firmId, projectId);
    if (!factory || !factory->GetTableIdForName(kindName, kindId)
        || !factory->GetRecordMetadataForTableId(kindId, kind))
        return Failure(QStringLiteral("Unable to resolve child type name: ") + kindName);
    const QString records = quoted(GetRecordTableName(projectId, versionId, firmId, kindId));
    if (records.isEmpty())
        return Failure(QLatin1String(operation) + QStringLiteral("() - the record table of ") + kindName
                       + QStringLiteral(" cannot be named"));
    auto statementFor = [&](const QString& table) { return hierarchyStatement(form, table, records); };
    QSqlQuery query(db.database);
    query.setForwardOnly(true);
    const RegisteredRun run = runOnRegistered(
        db, QStringLiteral("RecordHierarchies"), projectId, versionId, tableId, operation, statementFor,
        [&](QSqlQuery& statement) {
            // The placeholder for the id depends on the form: :parentId for children, :entityId
            // for the two recursive forms, none for Everything. :entityId stands twice in the
            // recursive statements, and one binding by name fills both.
            if (form == HierarchyQuery::Children)
                statement.bindValue(QStringLiteral(":parentId"), entityId.toString());
            else if (form != HierarchyQuery::Everything)
                statement.bindValue(QStringLiteral(":entityId"), entityId.toString());
            // kindName does two jobs: it resolved the record table above and is compared here with
            // entity_type. An entity is therefore found only if SetParent stored its type as the
            // same text.
            statement.bindValue(QStringLiteral(":childType"), kindName);
        },
        query, reason);
    if (run == RegisteredRun::Failed)
        return Failure(reason);
    if (run == RegisteredRun::NotExecuted) {
        trace(KIVlog::Error, QLatin1String(operation) + QStringLiteral("() - unable to run the query: ")
                                 + errorText(query));
        return Failure(QStringLiteral("Attempted SQL query: ") + executed(query));
    }
    while (query.next()) {
        q4pb::Record record;
        RecordTableHelper_SQL::ReadRecord(query, kind, record);
        add(std::move(record));
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTablePersistence_SQL::GetChildren(const QUuid& projectId, const QUuid& versionId,
                                                                 const QUuid& firmId, const QUuid& tableId,
                                                                 const QUuid& parentId, const QString& childKind,
                                                                 QSet<q4pb::Record>& children)
{
    return hierarchyRecords(projectId, versionId, firmId, tableId, parentId, childKind, "GetChildren",
                            HierarchyQuery::Children, [&](q4pb::Record&& record) { children.insert(record); });
}

PersistenceManagerResult RecordTablePersistence_SQL::GetDescendants(const QUuid& projectId, const QUuid& versionId,
                                                                    const QUuid& firmId, const QUuid& tableId,
                                                                    const QUuid& rootId, const QString& childKind,
                                                                    QSet<q4pb::Record>& descendants)
{
    // A null root asks for the hierarchy's entries of the kind as a whole instead of a subtree,
    // and rootId is then not bound. In the subtree form the root itself is left out.
    return hierarchyRecords(projectId, versionId, firmId, tableId, rootId, childKind, "GetDescendants",
                            rootId.isNull() ? HierarchyQuery::Everything : HierarchyQuery::Descendants,
                            [&](q4pb::Record&& record) { descendants.insert(record); });
}

PersistenceManagerResult RecordTablePersistence_SQL::GetAncestors(const QUuid& projectId, const QUuid& versionId,
                                                                  const QUuid& firmId, const QUuid& tableId,
                                                                  const QUuid& entityId, const QString& ancestorKind,
                                                                  QList<q4pb::Record>& ancestors)
{
    // Results go into a list in the order in which the rows arrive. The statement has no ORDER BY,
    // so callers must not read nearest-first or root-first into it.
    return hierarchyRecords(projectId, versionId, firmId, tableId, entityId, ancestorKind, "GetAncestors",
                            HierarchyQuery::Ancestors, [&](q4pb::Record&& record) { ancestors.append(record); });
}

// Record graphs: registering and dropping them, and writing and removing
// their links, a whole list in one transaction.

#include <QSqlQuery>

#include "GuidHelper.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableSteps.h"
#include "Utf8Text.h"

using namespace RecordTableSteps;

namespace {

// One link's four values as text, ready to bind to the statement's placeholders.
struct LinkText {
    QString leftType;
    QString leftId;
    QString rightType;
    QString rightId;
};

// Creating and deleting both take their ids from here. That matters because the DELETE compares
// the id columns with this text: if the two paths wrote a GUID in different forms, a stored link
// would no longer be found.
LinkText textOf(const q4pb::GraphLink& link)
{
    return LinkText{Utf8Text(link.left_type()), GuidHelper::ToString(link.left_id()), Utf8Text(link.right_type()),
                    GuidHelper::ToString(link.right_id())};
}

}  // namespace

PersistenceManagerResult RecordTablePersistence_SQL::CreateRecordGraph(const QUuid& projectId, const QUuid& versionId,
                                                                       const QUuid& firmId, const QUuid& tableId,
                                                                       const QString& graphName,
                                                                       const QString& displayName)
{
    // The registry check gets versionId as the caller passed it, while the creating step gets its
    // VersionKey form. The lambda captures the arguments by reference, so it must run before this
    // method returns.
    return createUnlessRegistered(QStringLiteral("RecordGraphs"), QStringLiteral("graph_name"), projectId, versionId,
                                  tableId, graphName, "CreateRecordGraph", QStringLiteral("record graph"), [&] {
                                      return createRecordGraph(projectId, VersionKey(versionId), firmId, tableId,
                                                               graphName, displayName);
                                  });
}

PersistenceManagerResult RecordTablePersistence_SQL::DropRecordGraph(const QUuid& projectId, const QUuid& versionId,
                                                                     const QUuid&, const QUuid& tableId)
{
    // The firm id plays no part here: project, version and table id select the graph.
    return dropRegistered(QStringLiteral("RecordGraphs"), projectId, versionId, tableId, false, "DropRecordGraph");
}

// Writes (REPLACE) or removes (DELETE) every link of the list with one
// prepared statement in one transaction; the first failure rolls the whole
// list back.
PersistenceManagerResult RecordTablePersistence_SQL::graphLinks(const QUuid& projectId, const QUuid& versionId,
                                                                const QUuid& tableId,
                                                                const QList<q4pb::GraphLink>& links, bool create,
                                                                const char* operation)
{
    const QString name = QLatin1String(operation);
    TransactionalDatabase db = database(projectId);
    // When begin() fails there is nothing to undo, so this exit returns a plain Failure; the later
    // ones roll back first.
    if (!db.begin())
        return Failure(name + QStringLiteral("() - unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    // Builds the statement once the table name is known. A DELETE matches on the two ids alone, in
    // their direction: removing A to B leaves B to A in place, and the link types given by the
    // caller have no influence on which rows go.
    auto statementFor = [create](const QString& table) {
        return create ? QStringLiteral("REPLACE INTO ") + table
                            + QStringLiteral(" (left_type, left_id, right_type, right_id) VALUES (:left_type, "
                                             ":left_id, :right_type, :right_id)")
                      : QStringLiteral("DELETE FROM ") + table
                            + QStringLiteral(" WHERE left_id = :left_id AND right_id = :right_id");
    };
    QSqlQuery query(db.database);
    QString reason;
    // An empty list is still checked against the registry, so it fails for a graph that is not
    // registered instead of passing unnoticed. Returning from this branch also keeps links.first()
    // below valid.
    if (links.isEmpty()) {
        // Nothing runs to show a kept name stale: the registry decides.
        forgetRegisteredTables(projectId);
        QString table;
        if (!registeredTable(db, QStringLiteral("RecordGraphs"), projectId, versionId, tableId, operation, table,
                             reason))
            return rollBack(db, reason);
        // Prepared but not executed, since there is no link to bind. A statement that the database
        // refuses at this point still fails the call.
        if (!query.prepare(statementFor(table)))
            return rollBack(db, name + QStringLiteral("() - unable to prepare statement '") + statementFor(table)
                                    + QStringLiteral("': ") + errorText(query));
        return commitOrFail(db, operation);
    }
    // The types are bound for creation only, because the DELETE text has no placeholders for them.
    auto bind = [&](QSqlQuery& statement, const q4pb::GraphLink& link) {
        const LinkText text = textOf(link);
        if (create) {
            statement.bindValue(QStringLiteral(":left_type"), text.leftType);
            statement.bindValue(QStringLiteral(":right_type"), text.rightType);
        }
        statement.bindValue(QStringLiteral(":left_id"), text.leftId);
        statement.bindValue(QStringLiteral(":right_id"), text.rightId);
    };
    // Shared by the first link and the later ones. The database's error text goes to the trace,
    // while the caller gets the attempted SQL. Both are read from query, so it must still hold the
    // statement that failed.
    auto failed = [&]() {
        db.rollback();
        trace(KIVlog::Error, name + (create ? QStringLiteral("() - unable to replace record: ")
                                            : QStringLiteral("() - unable to delete record: "))
                                 + errorText(query));
        return Failure(QStringLiteral("Attempted SQL query: ") + executed(query));
    };
    // The first link is run together with finding the table, and query is then reused for the rest
    // of the list. Failed comes with a reason to return; NotExecuted leaves the error in query,
    // which is why it goes through failed().
    const RegisteredRun run = runOnRegistered(
        db, QStringLiteral("RecordGraphs"), projectId, versionId, tableId, operation, statementFor,
        [&](QSqlQuery& statement) { bind(statement, links.first()); }, query, reason);
    if (run == RegisteredRun::Failed)
        return rollBack(db, reason);
    if (run == RegisteredRun::NotExecuted)
        return failed();
    // Starts at 1 because links.first() has already run. With three links, the loop handles
    // indexes 1 and 2; if index 2 fails, the rollback also undoes 0 and 1.
    for (int i = 1; i < links.size(); ++i) {
        bind(query, links[i]);
        if (!query.exec())
            return failed();
    }
    return commitOrFail(db, operation);
}

namespace {

// Packs single arguments into the message form that graphLinks takes. The mutable accessors create
// the id messages inside the link, which owns them, and ToProto fills them in place.
q4pb::GraphLink linkOf(const QString& leftType, const QUuid& leftId, const QString& rightType, const QUuid& rightId)
{
    q4pb::GraphLink link;
    link.set_left_type(leftType.toStdString());
    GuidHelper::ToProto(leftId, link.mutable_left_id());
    link.set_right_type(rightType.toStdString());
    GuidHelper::ToProto(rightId, link.mutable_right_id());
    return link;
}

}  // namespace

PersistenceManagerResult RecordTablePersistence_SQL::CreateGraphLink(const QUuid& projectId, const QUuid& versionId,
                                                                     const QUuid&, const QUuid& tableId,
                                                                     const QString& leftType, const QUuid& leftId,
                                                                     const QString& rightType, const QUuid& rightId)
{
    // A list of one, so a single link gets the same transaction and error handling as a whole list
    // and never takes the empty-list branch.
    return graphLinks(projectId, versionId, tableId, {linkOf(leftType, leftId, rightType, rightId)}, true,
                      "CreateGraphLink");
}

PersistenceManagerResult RecordTablePersistence_SQL::DeleteGraphLink(const QUuid& projectId, const QUuid& versionId,
                                                                     const QUuid&, const QUuid& tableId,
                                                                     const QString& leftType, const QUuid& leftId,
                                                                     const QString& rightType, const QUuid& rightId)
{
    // The types are packed into the link but do not narrow the deletion, which goes by the two
    // ids.
    return graphLinks(projectId, versionId, tableId, {linkOf(leftType, leftId, rightType, rightId)}, false,
                      "DeleteGraphLink");
}

PersistenceManagerResult RecordTablePersistence_SQL::CreateGraphLinks(const QUuid& projectId, const QUuid& versionId,
                                                                      const QUuid&, const QUuid& tableId,
                                                                      QList<q4pb::GraphLink> links)
{
    // The list may be empty; the call then only checks the graph's registration and statement and
    // writes nothing.
    return graphLinks(projectId, versionId, tableId, links, true, "CreateGraphLinks");
}

PersistenceManagerResult RecordTablePersistence_SQL::DeleteGraphLinks(const QUuid& projectId, const QUuid& versionId,
                                                                      const QUuid&, const QUuid& tableId,
                                                                      QList<q4pb::GraphLink> links)
{
    return graphLinks(projectId, versionId, tableId, links, false, "DeleteGraphLinks");
}

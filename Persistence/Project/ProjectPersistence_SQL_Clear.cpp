// Testing for and removing project data: one version, or the whole project
// with its registrations and its model streams' databases; the
// publish-pending flag; head items and provisional projects.

#include "ProjectPersistence_SQL.h"

#include <QSqlError>

#include "AccessPersistence.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistenceSupport.h"
#include "SceneGraphPersistence.h"
#include "User.h"

using namespace ProjectSql;

namespace {

// Counts all tries, the first included, not the repeats after it.
constexpr int kRemovalAttempts = 6;

// Runs a statement that must succeed; false with `error` set otherwise.
bool runChecked(const QSqlDatabase& database, const QString& text, std::initializer_list<QVariant> values,
                QString& error)
{
    QSqlQuery query(database);
    if (Run(query, text, values))
        return true;
    // The text is taken here because the query that holds the error is gone once the function
    // returns. On success error is left as it was, so callers should read it only after a false.
    error = ErrorText(query);
    return false;
}

// Stops at the first success and gives false after the sixth failure. There is no pause between
// tries, and the callable must bear being run again after it has failed.
bool removeWithRetries(const std::function<bool()>& remove)
{
    for (int attempt = 0; attempt < kRemovalAttempts; ++attempt)
        if (remove())
            return true;
    return false;
}

// The model stream a scene-graph database name stands for: the name must be
// exactly "SceneGraph_" + an identifier's file-name text, so that a stored
// name can never point the removal at another file of the shared cache.
QUuid modelStreamOfDatabase(const QString& name)
{
    const QString prefix = QStringLiteral("SceneGraph_");
    if (!name.startsWith(prefix))
        return QUuid();
    // The 11 characters of the prefix are cut off, underscores become hyphens and braces are
    // added, which gives the usual text form of a QUuid: 12345678_9abc_... turns into
    // {12345678-9abc-...}.
    QString text = name.mid(prefix.size());
    const QUuid id(QLatin1Char('{') + text.replace(QLatin1Char('_'), QLatin1Char('-')) + QLatin1Char('}'));
    // Parsing alone is not enough, because QUuid does not keep the letter case of its text.
    // Building the name again from the identifier and comparing it means that, of two names
    // differing only in the case of a hex digit, at most one is accepted.
    if (id.isNull() || PersistenceManager_SQL::GetSceneGraphDatabaseName(id) != name)
        return QUuid();
    return id;
}

}  // namespace

// Asks the project's own database, not the firm's catalogue. False covers both a version that is
// not there and a database that could not be opened or queried; only the printed message tells
// them apart.
bool ProjectPersistence_SQL::ContainsProject(const QUuid& projectId, const QUuid& version, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error)) {
        Print(QStringLiteral("ERROR: ContainsProject() ") + error);
        return false;
    }
    if (!Run(query, QStringLiteral("SELECT id,version FROM Project WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)})) {
        Print(QStringLiteral("ERROR: ContainsProject() ") + ErrorText(query));
        return false;
    }
    return query.next();
}

// The Project row and the catalogue row go in one manager transaction.
PersistenceManagerResult ProjectPersistence_SQL::DeleteProject(const QUuid& projectId, const QUuid& version,
                                                               const User& user)
{
    // Has to be read before startTransaction(), as it records whether the thread already had a
    // transaction when the call came in.
    const bool nested = persistenceManager->GetThreadTransactionHandle() != nullptr;
    persistenceManager->startTransaction();
    // Every early return between startTransaction() and the commit goes through this lambda; a
    // plain return there would leave the transaction open.
    auto fail = [&](const QString& reason) {
        persistenceManager->rollbackTransaction();
        return Failure(reason);
    };
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Write);
    // No script of this system makes SceneGraphReferences: a cache without
    // the table has no references to read.
    if (firm.database.tables().contains(QStringLiteral("SceneGraphReferences"))) {
        QSqlQuery references(firm.database);
        if (!Run(references,
                 QStringLiteral("SELECT scene_graph_id, scene_graph_version FROM SceneGraphReferences WHERE "
                                "project_id = :project_id AND project_version = :project_version"),
                 {Text(projectId), Text(version)}))
            return fail(ErrorText(references));
        while (references.next()) {
        }
    }
    TransactionalDatabase db;
    QString error;
    if (!projectDatabase(projectId, user.firmId, DatabaseUse::Write, db, error))
        return fail(error);
    // Both databases must have joined the transaction before the first DELETE, otherwise a
    // rollback could not undo the two deletions together.
    if (!db.beginSucceeded() || !firm.beginSucceeded())
        return fail(QStringLiteral("DeleteProject(): unable to open transaction"));
    // The catalogue row is deleted only if the Project row's statement ran, and error then holds
    // the text of whichever failed. Deleting a version that does not exist matches no row and
    // still counts as success.
    if (!runChecked(db.database, QStringLiteral("DELETE FROM Project WHERE id = :id AND version = :version"),
                    {Text(projectId), Text(version)}, error)
        || !runChecked(firm.database, QStringLiteral("DELETE FROM ProjectCatalog WHERE id = :id AND version = :version"),
                       {Text(projectId), Text(version)}, error))
        return fail(error);
    // A false from the commit is an error only if this call opened the outermost transaction;
    // inside a caller's transaction it does not fail the call.
    if (!persistenceManager->commitTransaction() && !nested)
        return Failure(QStringLiteral("DeleteProject(): unable to commit the transaction"));
    // Comes after the commit, so a deletion that was rolled back leaves the remembered state of
    // the version alone.
    forgetProject(projectId, version);
    persistenceManager->BroadcastItemRemoved(PersistenceManagerItemInfo());
    return PersistenceManagerSuccess;
}

// Removes the project from the cache: its registration, every catalogue,
// stream-head and command row, the databases of the model streams its
// catalogue names and its project database. Rows change in two
// transactions (master, then firm directory) that roll back on any
// failure; files already removed stay removed.
PersistenceManagerResult ProjectPersistence_SQL::ClearProjectData(const QUuid& projectId, const User& user)
{
    const QUuid firmId = user.firmId;
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    if (!master.begin())
        return Failure(QStringLiteral("ClearProjectData() unable to open transaction to KIV_Master"));
    QString projectDatabaseName;
    {
        // The inner block ends the query's life before the same connection goes on to delete the
        // row it has just read.
        QSqlQuery query(master.database);
        if (!Run(query,
                 QStringLiteral("SELECT database_name FROM ProjectDatabases WHERE project_id = :project_id AND "
                                "firm_id = :firm_id"),
                 {Text(projectId), Text(firmId)})) {
            // The error text is copied before the rollback, so that the message describes the
            // failed query and not what came after it.
            const QString error = ErrorText(query);
            master.rollback();
            return Failure(QStringLiteral("ClearProjectData() query failed: ") + error);
        }
        if (!query.next()) {
            master.rollback();
            return Failure(QStringLiteral("ClearProjectData() found no database for projectId"));
        }
        projectDatabaseName = query.value(0).toString();
    }
    // The registered name is later handed to RemoveProjectDatabase(), so it has to equal the name
    // derived from the identifier. The test stands before the first DELETE, so a refusal leaves
    // rows and files as they were.
    if (projectDatabaseName != PersistenceManager_SQL::GetProjectDatabaseName(projectId)) {
        master.rollback();
        return Failure(QStringLiteral("ClearProjectData() refuses the registered database name \"")
                       + projectDatabaseName + QStringLiteral("\" of projectId ") + Text(projectId));
    }
    QString error;
    if (!runChecked(master.database,
                    QStringLiteral("DELETE FROM ProjectDatabases WHERE project_id = :project_id AND firm_id = :firm_id"),
                    {Text(projectId), Text(firmId)}, error)) {
        master.rollback();
        return Failure(error);
    }

    // The firm directory is opened only after the master rows have passed their checks. Until its
    // begin() succeeds, there is only the master transaction to undo.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.begin()) {
        master.rollback();
        return Failure(QStringLiteral("ClearProjectData() unable to open transaction to Firm DB"));
    }
    // From here on both transactions are open and a failure has to roll back both, so later steps
    // return through this lambda up to the commits.
    auto fail = [&](const QString& reason) {
        master.rollback();
        firm.rollback();
        return Failure(reason);
    };
    // There is no condition on the version, so all catalogued versions of the project go at once.
    if (!runChecked(firm.database, QStringLiteral("DELETE FROM ProjectCatalog WHERE id = :id"), {Text(projectId)},
                    error))
        return fail(error);

    // The catalogue can name the same database in several rows. The list keeps each name once for
    // the removals below, and the set both detects repeats and is passed on at the end: rows
    // naming A, A and B give the list A, B and a set of two identifiers.
    QStringList sceneGraphDatabases;
    QSet<QUuid> modelStreams;
    {
        QSqlQuery query(firm.database);
        // These names must be read before the SceneGraphCatalog rows are deleted further down,
        // since they are the source for the files to remove and the master rows to delete.
        if (!Run(query, QStringLiteral("SELECT database_name FROM SceneGraphCatalog WHERE project_id = :project_id"),
                 {Text(projectId)}))
            return fail(QStringLiteral("ClearProjectData() query failed: ") + ErrorText(query));
        while (query.next()) {
            const QString name = query.value(0).toString();
            const QUuid id = modelStreamOfDatabase(name);
            // One unacceptable name stops the whole clearing, and this happens before any file has
            // been touched, so the rollback restores everything.
            if (id.isNull())
                return fail(QStringLiteral("ClearProjectData() refuses the model-stream database name \"") + name
                            + QStringLiteral("\""));
            if (!modelStreams.contains(id))
                sceneGraphDatabases << name;
            modelStreams.insert(id);
        }
    }
    // The placeholders have different names, but each statement has exactly one, so the same
    // single value fits all three.
    for (const auto& statement :
         {QStringLiteral("DELETE FROM SceneGraphCatalog WHERE project_id = :project_id"),
          QStringLiteral("DELETE FROM StreamHead WHERE id = :id"),
          QStringLiteral("DELETE FROM StreamHeadCommand WHERE stream_id = :project_id")})
        if (!runChecked(firm.database, statement, {Text(projectId)}, error))
            return fail(error);
    // These registrations live in the master database and carry no project identifier in the
    // condition, so they are found through the identifier recovered from each file name. The names
    // have already passed modelStreamOfDatabase(), which therefore gives no null here.
    for (const QString& name : sceneGraphDatabases)
        if (!runChecked(master.database,
                        QStringLiteral("DELETE FROM SceneGraphDatabases WHERE scene_graph_id = :scene_graph_id"),
                        {Text(modelStreamOfDatabase(name))}, error))
            return fail(error);

    // Files go only after every row statement has succeeded, because a removed file cannot be
    // rolled back. Moving this loop up would let a failing DELETE restore rows whose databases are
    // already gone.
    for (const QString& name : sceneGraphDatabases)
        if (!removeWithRetries([&] { return persistenceManager->RemoveDatabaseFile(name); }))
            return fail(QStringLiteral("Could not drop scene graph database"));
    if (!removeWithRetries([&] { return persistenceManager->RemoveProjectDatabase(projectDatabaseName); }))
        return fail(QStringLiteral("Could not drop project database"));

    // The master is committed while the firm transaction is still open, so if this commit fails
    // the firm's changes can still be undone.
    if (!master.commit()) {
        firm.rollback();
        return Failure(QStringLiteral("ClearProjectData() unable to commit KIV_Master: ") + ErrorText(master.database));
    }
    if (!firm.commit())
        return Failure(QStringLiteral("ClearProjectData() unable to commit the Firm DB: ") + ErrorText(firm.database));
    // DeleteProject() passes the version it removed; here a null version is given, because the
    // clearing is not limited to one. It follows both commits, so a failed clearing does not reach
    // it.
    forgetProject(projectId, QUuid());
    // The scene-graph module keeps per-version state of these streams; a
    // stream stored again under the same ids starts afresh.
    if (SceneGraphPersistence* sceneGraphs = persistenceManager->GetSceneGraphPersistence())
        sceneGraphs->ForgetModelStreams(modelStreams);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectPersistence_SQL::SetPublishPending(const QUuid& projectId, const QUuid& version,
                                                                   const QUuid& firmId, bool pending)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    QString error;
    // The flag is written into the statement as a literal 1 or 0, while the identifiers are bound
    // as values. An UPDATE that matches no row also succeeds, so success does not prove that the
    // version is catalogued.
    if (!runChecked(firm.database,
                    QStringLiteral("UPDATE ProjectCatalog SET publish_pending=") + (pending ? "1" : "0")
                        + QStringLiteral(" WHERE id = :id AND version = :version"),
                    {Text(projectId), Text(version)}, error))
        return Failure(error);
    return PersistenceManagerSuccess;
}

// False is the answer for a cleared flag, a null column, a version without a catalogue row and a
// failed query alike.
bool ProjectPersistence_SQL::GetPublishPending(const QUuid& projectId, const QUuid& version, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT publish_pending FROM ProjectCatalog WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)})
        || !query.next())
        return false;
    return query.value(0).toBool();
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectHeadItemList(QList<PersistenceManagerItemInfo>& items,
                                                                        const User& user, int accessKind,
                                                                        const AccessSet* accessSet,
                                                                        const AccessItemScopeMap* scopes)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    // The inner join keeps only versions that a StreamHead row points to, so a project without a
    // head does not appear. With versions 1, 2 and 3 catalogued and the head at 3, only version 3
    // is listed.
    if (!Run(query,
             QStringLiteral("SELECT pc.id, pc.version, pc.name, pc.database_name, pc.timestamp, pc.created_by, "
                            "pc.project_group_id FROM ProjectCatalog AS pc INNER JOIN StreamHead AS sh ON "
                            "pc.version = sh.version"),
             {}))
        return Failure(QStringLiteral("GetProjectHeadItemList(): ") + ErrorText(query));
    QList<PersistenceManagerItemInfo> heads;
    while (query.next()) {
        PersistenceManagerItemInfo item;
        FillCatalogItem(query, item);
        heads << item;
    }
    // All rows have been copied by now, and the result set is released before the access checks
    // start.
    query.finish();
    for (const PersistenceManagerItemInfo& item : heads)
        if (accessible(item, user, accessKind, accessSet, scopes))
            items << item;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectPersistence_SQL::GetNewProvisionalProjectList(QList<QUuid>& projectIds,
                                                                              const User& user)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    // Selects streams that have a provisional command but no head yet; as soon as a StreamHead row
    // exists for the identifier, the stream drops out of this list. The statement does not merge
    // duplicates, so a stream with two provisional commands is added twice.
    if (!Run(query,
             QStringLiteral("SELECT stream_id FROM StreamHeadCommand WHERE is_provisional= 1 AND stream_id NOT IN "
                            "(SELECT id FROM StreamHead)"),
             {}))
        return Failure(QStringLiteral("GetNewProvisionalProjectList(): ") + ErrorText(query));
    // No access check is applied here, unlike in GetProjectHeadItemList(): the user serves only to
    // choose the firm's directory.
    while (query.next()) {
        const QUuid id = Id(query.value(0));
        Print(QStringLiteral("Found projectId: ") + Text(id));
        projectIds << id;
    }
    return PersistenceManagerSuccess;
}

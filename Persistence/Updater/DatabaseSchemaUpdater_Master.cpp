// The master database's upgrade steps, the refill of its registry columns
// and the listing of a firm directory's projects.

#include <functional>

#include <QSqlQuery>
#include <QVariant>

#include "AccessPersistence.h"
#include "AccessScopeCommand.pb.h"
#include "ConsoleOutput.h"
#include "DatabaseSchemaSteps.h"
#include "DatabaseSchemaUpdater.h"
#include "PersistenceManager_SQL.h"
#include "User.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

// Builds the step's name for messages from its starting version: 27 gives
// "DatabaseSchemaUpdater::update_KIV_Master_v27_to_v28".
QString stepName(int from)
{
    return QStringLiteral("DatabaseSchemaUpdater::update_KIV_Master_v") + QString::number(from)
        + QStringLiteral("_to_v") + QString::number(from + 1);
}

QString queryError(const QSqlQuery& query) { return PersistenceManager_SQL::GetQueryErrorText(query); }

// Ends the open transaction and turns the reason into a failed result, so a step can leave with
// one return. The outcome of the rollback itself is not looked at. Callers build the reason before
// this runs, so the text describes the failed statement and not the rollback.
PersistenceManagerResult rollBack(QSqlDatabase& database, const QString& reason)
{
    database.rollback();
    return {false, reason};
}

// Writes the new version and commits the step's open transaction.
PersistenceManagerResult writeAndCommit(QSqlDatabase& database, int from)
{
    // The version is written on the connection that holds the step's open transaction, so a step
    // from 33 lands together with version 34. The caller must have begun that transaction.
    const PersistenceManagerResult written = PersistenceManager_SQL::WriteSchemaVersion(database, from + 1, true);
    if (!written.success)
        return rollBack(database, written.reason);
    if (!database.commit()) {
        // The error text is read before the rollback, which is another operation on the same
        // connection.
        const QString error = PersistenceManager_SQL::GetDatabaseErrorText(database);
        return rollBack(database, stepName(from) + QStringLiteral(" unable to close transaction. ") + error);
    }
    return PersistenceManagerSuccess;
}

// The four steps that create one table.
PersistenceManagerResult createTableStep(StepContext& context, int from, const char* statement,
                                         const char* failureText)
{
    // The statements passed in say IF NOT EXISTS, so a table that is already there is left as it
    // is and the step still moves the version on.
    QSqlDatabase& database = context.database;
    if (!database.transaction())
        return {false, stepName(from) + QStringLiteral(" unable to open transaction")};
    {
        // The block destroys the query before the commit, so this statement is no longer open on
        // the connection when the transaction closes.
        QSqlQuery query(database);
        if (!query.exec(QLatin1String(statement)))
            return rollBack(database, stepName(from) + QLatin1String(failureText) + queryError(query));
    }
    return writeAndCommit(database, from);
}

}  // namespace

namespace DatabaseSchemaSteps {

// Registers the projects that firm directories list but ProjectDatabases does not know. The
// missing pairs are gathered from all firms first and written afterwards, in one transaction with
// version 2, so a firm directory that cannot be read leaves the registry unchanged.
PersistenceManagerResult update_KIV_Master_v1_to_v2(StepContext& context)
{
    QSqlDatabase& master = context.database;
    DatabaseSchemaUpdater& updater = context.updater;
    if (!master.transaction())
        return {false, stepName(1) + QStringLiteral(" unable to open transaction")};
    QList<QUuid> firms;
    PersistenceManagerResult result = updater.getFirmIds(firms);
    if (!result.success)
        return rollBack(master, result.reason);

    QList<QPair<QUuid, QUuid>> noted;  // (firm, project)
    for (const QUuid& firm : firms) {
        QList<QUuid> projects;
        // A firm directory without a file yields no projects and no error; a directory that cannot
        // be read ends the step.
        result = updater.getProjectIdsOfFirmDirectory(firm, projects);
        if (!result.success)
            return rollBack(master, result.reason);
        for (const QUuid& project : projects) {
            QSqlQuery known(master);
            if (!known.prepare(QStringLiteral("SELECT project_id FROM ProjectDatabases WHERE project_id = :id")))
                continue;
            known.bindValue(QStringLiteral(":id"), project.toString());
            if (!known.exec())
                continue;
            const QPair<QUuid, QUuid> pair(firm, project);
            // No row means the registry lacks the project. The list is checked for the whole pair,
            // so a project listed by two firms is noted once for each of them.
            if (!known.next() && !noted.contains(pair))
                noted.append(pair);
        }
    }
    // The rows get the columns ProjectDatabases has at this version; the
    // registry's schema_version column comes only with version 70.
    for (const auto& pair : noted) {
        QSqlQuery insert(master);
        const bool ok = insert.prepare(QStringLiteral("REPLACE INTO ProjectDatabases (project_id, firm_id, "
                                                      "database_name) VALUES (:project_id, :firm_id, "
                                                      ":database_name)"));
        // Values are bound only after a successful prepare. A failed one falls through to the next
        // check, which does not run the statement when ok is false.
        if (ok) {
            insert.bindValue(QStringLiteral(":project_id"), pair.second.toString());
            insert.bindValue(QStringLiteral(":firm_id"), pair.first.toString());
            insert.bindValue(QStringLiteral(":database_name"),
                             PersistenceManager_SQL::GetProjectDatabaseName(pair.second));
        }
        if (!ok || !insert.exec()) {
            print(QStringLiteral("ERROR in DatabaseSchemaUpdater::update_KIV_Master_v1_to_v2. ") + queryError(insert));
            return rollBack(master, QStringLiteral("registerProjectDatabaseWithKIVMaster() failed"));
        }
    }
    return writeAndCommit(master, 1);
}

// Runs in the thread's persistence-manager transaction, which the access
// store's calls on the master and the firm directories join: the step's
// table, the queued items and the version are committed together or not at
// all.
PersistenceManagerResult update_KIV_Master_v27_to_v28(StepContext& context)
{
    DatabaseSchemaUpdater& updater = context.updater;
    PersistenceManager_SQL& manager = updater.persistenceManager();
    const QString name = stepName(27);
    // The manager's transaction has to start before the master handle is fetched, because the
    // handle joins it and beginSucceeded() then reports on it. Failures up to the commit leave
    // through fail, which rolls back the manager's transaction rather than one connection.
    manager.startTransaction();
    TransactionalDatabase master = manager.GetMasterDatabase();
    auto fail = [&](const QString& reason) {
        manager.rollbackTransaction();
        return PersistenceManagerResult{false, reason};
    };
    if (!master.beginSucceeded())
        return fail(name + QStringLiteral(" unable to open transaction"));
    {
        QSqlQuery query(master.database);
        if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS PendingAccessScopeCommandItem (asc_id CHAR(38), "
                                       "pm_item VARCHAR(256))")))
            return fail(name + QStringLiteral(" : Create table PendingAccessScopeCommandItem() failed: ")
                        + queryError(query));
    }
    QList<QUuid> firms;
    PersistenceManagerResult result = updater.getFirmIds(firms);
    if (!result.success)
        return fail(result.reason);
    // A missing access store is an error only when there are firms to go through. With an empty
    // firm list the loop never touches the pointer, and the step just creates the table and writes
    // version 28.
    AccessPersistence* access = manager.GetAccessPersistence();
    if (!access && !firms.isEmpty())
        return fail(name + QStringLiteral(" : no access store"));
    for (const QUuid& firm : firms) {
        if (updater.skipWithoutFile(PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm)))
            continue;
        User user;
        user.firmId = firm;
        QList<q4pb::AccessScopeCommand> commands;
        result = access->GetPendingAccessScopeCommandList(user, commands);
        if (!result.success)
            return fail(name + QStringLiteral(" : ") + result.reason);
        for (const q4pb::AccessScopeCommand& command : commands) {
            // One failing command undoes the items queued for all firms before it, because they
            // share the transaction.
            result = access->AddMissingASCItemsToPM(command, user);
            if (!result.success)
                return fail(name + QStringLiteral(" : ") + result.reason);
        }
    }
    const PersistenceManagerResult written = PersistenceManager_SQL::WriteSchemaVersion(master.database, 28, true);
    if (!written.success)
        return fail(written.reason);
    if (!manager.commitTransaction())
        return {false, name + QStringLiteral(" unable to close transaction. ")
                           + PersistenceManager_SQL::GetDatabaseErrorText(master.database)};
    return PersistenceManagerSuccess;
}

// createTableStep writes version 34 along with the table. The failure text brings its own leading
// space or colon, because it is put straight after the step name.
PersistenceManagerResult update_KIV_Master_v33_to_v34(StepContext& context)
{
    return createTableStep(context, 33,
                           "CREATE TABLE IF NOT EXISTS Users (id CHAR(38) PRIMARY KEY, firm_id CHAR(38), name "
                           "VARCHAR(128), email VARCHAR(64), last_activity_date VARCHAR(32), user_settings MEDIUMBLOB)",
                           " Create table Users failed: ");
}

PersistenceManagerResult update_KIV_Master_v44_to_v45(StepContext& context)
{
    return createTableStep(context, 44,
                           "CREATE TABLE IF NOT EXISTS PendingProjectHeadCommandItem (phc_id CHAR(38), pm_item "
                           "VARCHAR(256))",
                           ": Create table PendingProjectHeadCommandItem failed: ");
}

PersistenceManagerResult update_KIV_Master_v54_to_v55(StepContext& context)
{
    return createTableStep(context, 54,
                           "CREATE TABLE IF NOT EXISTS GenericLookup (generic_key VARCHAR(100), generic_value "
                           "VARCHAR(100), generic_type VARCHAR(100), PRIMARY KEY(generic_key))",
                           ": Create table GenericLookup failed: ");
}

PersistenceManagerResult update_KIV_Master_v56_to_v57(StepContext& context)
{
    return createTableStep(context, 56,
                           "CREATE TABLE IF NOT EXISTS SceneGraphDatabases (scene_graph_id CHAR(38) PRIMARY KEY, "
                           "firm_id CHAR(38), database_Name VARCHAR(256))",
                           " : Create table SceneGraphDatabases failed: ");
}

// Adds schema_version to the three registry tables in one transaction. Existing rows get 0 until
// updateSchemaVersionColumns puts the real versions in.
PersistenceManagerResult update_KIV_Master_v69_to_v70(StepContext& context)
{
    QSqlDatabase& master = context.database;
    const QString name = stepName(69);
    if (!master.transaction())
        return {false, name + QStringLiteral(" unable to open transaction")};
    for (const char* table : {"FirmDirectoryDatabases", "ProjectDatabases", "SceneGraphDatabases"}) {
        // A column that is already there is skipped, since adding it twice would be an SQL error.
        // The step can therefore be repeated after a run that committed the columns but did not
        // get version 70 written.
        if (DatabaseSchemaUpdater::columnExists(master, QLatin1String(table), QStringLiteral("schema_version")))
            continue;
        QSqlQuery query(master);
        if (!query.exec(QStringLiteral("ALTER TABLE ") + QLatin1String(table)
                        + QStringLiteral(" ADD COLUMN schema_version INTEGER NOT NULL DEFAULT 0")))
            return rollBack(master, name + QStringLiteral(": alter ") + QLatin1String(table)
                                        + QStringLiteral(" table failed: ") + queryError(query));
    }
    if (!master.commit()) {
        const QString error = PersistenceManager_SQL::GetDatabaseErrorText(master);
        return rollBack(master, name
                                    + QStringLiteral(" unable to close transaction when adding Schema version columns "
                                                     "to the master database. ")
                                    + error);
    }
    // The version is written after the columns were committed, outside their transaction. If this
    // write fails the columns stay, and the next attempt finds them and has only the version left
    // to write.
    return PersistenceManager_SQL::WriteSchemaVersion(master, 70, true);
}

}  // namespace DatabaseSchemaSteps

// ---------------------------------------------------------------------------

PersistenceManagerResult DatabaseSchemaUpdater::getProjectIdsOfFirmDirectory(const QUuid& firmId, QList<QUuid>& ids)
{
    // A firm directory to be skipped counts as one with no projects: ids stays as it came in and
    // the result is a success.
    if (skipWithoutFile(PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firmId)))
        return PersistenceManagerSuccess;
    TransactionalDatabase firm = manager.GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    QSqlQuery query(firm.database);
    if (!query.exec(QStringLiteral("SELECT id FROM ProjectCatalog")) || !query.isActive())
        return {false, PersistenceManager_SQL::GetQueryErrorText(query)};
    while (query.next()) {
        // Ids are appended to what the caller passed in, and one that is already in the list is
        // not added again.
        const QUuid id = QUuid::fromString(query.value(0).toString());
        if (!ids.contains(id))
            ids.append(id);
    }
    return PersistenceManagerSuccess;
}

namespace {

// One registry row: the database's present version into schema_version.
PersistenceManagerResult recordVersion(QSqlDatabase& master, const char* statement, const char* idParameter,
                                       const QUuid& id, QSqlDatabase database)
{
    // The version is read from the database itself before the master is touched, so a failed read
    // leaves the registry row as it was.
    int version = 0;
    const PersistenceManagerResult read = PersistenceManager_SQL::ReadSchemaVersion(database, version);
    if (!read.success)
        return read;
    QSqlQuery update(master);
    if (!update.prepare(QLatin1String(statement)))
        return {false, queryError(update)};
    update.bindValue(QStringLiteral(":versionOut"), QString::number(version));
    update.bindValue(QLatin1String(idParameter), id.toString());
    // An UPDATE that matches no row still succeeds. A database that lies in the folder but has no
    // registry row is passed without an error and without a new row.
    if (!update.exec())
        return {false, queryError(update)};
    return PersistenceManagerSuccess;
}

}  // namespace

// Goes through the three registries in a fixed order and copies the present version of each
// database that has a file into its row. It opens no transaction of its own and stops at the first
// failure, so rows written before that keep their new values unless the caller undoes them.
PersistenceManagerResult DatabaseSchemaUpdater::updateSchemaVersionColumns(QSqlDatabase& master)
{
    // Holds what differs between the registries, so that one loop serves all three. The parameter
    // name and the SQL belong together: recordVersion binds idParameter by name, so it must occur
    // in update.
    struct Registry {
        const char* table;
        const char* missingName;  // in the failure text
        const char* update;
        const char* idParameter;
        QString (*fileName)(const QUuid&);
        std::function<QSqlDatabase(const QUuid&)> open;
    };
    QList<QUuid> firms;
    QList<QUuid> projects;
    QList<QUuid> sceneGraphs;
    // The order counts: kind 0, 1 and 2 index this table and the ids array, and also choose the
    // branch that fills the list.
    const Registry registries[] = {
        {"FirmDirectoryDatabases", "FirmDatabases",
         "UPDATE FirmDirectoryDatabases SET schema_version = :versionOut WHERE firm_id = :firmId", ":firmId",
         &PersistenceManager_SQL::GetFirmDirectoryDatabaseName,
         [this](const QUuid& id) { return manager.GetFirmDirectoryDatabase(id, DatabaseUse::Write).database; }},
        {"ProjectDatabases", "ProjectDatabases",
         "UPDATE ProjectDatabases SET schema_version = :versionOut WHERE project_id = :projectId", ":projectId",
         &PersistenceManager_SQL::GetProjectDatabaseName,
         [this](const QUuid& id) { return manager.GetProjectDatabase(id, QUuid(), DatabaseUse::Write).database; }},
        {"SceneGraphDatabases", "SceneGraphDatabases",
         "UPDATE SceneGraphDatabases SET schema_version = :versionOut WHERE scene_graph_id = :sceneGraphId",
         ":sceneGraphId", &PersistenceManager_SQL::GetSceneGraphDatabaseName,
         [this](const QUuid& id) { return manager.GetSceneGraphDatabase(id, QUuid(), DatabaseUse::Write).database; }},
    };
    QList<QUuid>* ids[] = {&firms, &projects, &sceneGraphs};

    for (int kind = 0; kind < 3; ++kind) {
        const Registry& registry = registries[kind];
        // Checked before databases of this kind are listed or opened, because the UPDATE needs the
        // column. On a master that has not been through the 69->70 step the call can end here.
        if (!columnExists(master, QLatin1String(registry.table), QStringLiteral("schema_version")))
            return {false, QStringLiteral("updateSchemaVersionColumns - schema_version column not found in ")
                               + QLatin1String(registry.missingName)};
        // Firm directories as the registry lists them; projects and scene
        // graphs as the folder holds them.
        if (kind == 0) {
            const PersistenceManagerResult listed = getFirmIds(firms);
            if (!listed.success)
                return listed;
        } else if (kind == 1) {
            getProjectIdsFromCacheFolder(projects);
        } else {
            getSceneGraphIdsFromCacheFolder(sceneGraphs);
        }
        for (const QUuid& id : *ids[kind]) {
            if (skipWithoutFile(registry.fileName(id)))
                continue;
            const PersistenceManagerResult result =
                recordVersion(master, registry.update, registry.idParameter, id, registry.open(id));
            if (!result.success)
                return result;
        }
    }
    return PersistenceManagerSuccess;
}

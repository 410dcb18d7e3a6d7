// The steps of the scene-graph, record-table and PublicProxyObjects
// databases, and the project step that resets the record-table database.

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include "ConsoleOutput.h"
#include "DatabaseSchemaSteps.h"
#include "DatabaseSchemaUpdater.h"
#include "PersistenceManager_SQL.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

QString queryError(const QSqlQuery& query) { return PersistenceManager_SQL::GetQueryErrorText(query); }
QString databaseError(const QSqlDatabase& database) { return PersistenceManager_SQL::GetDatabaseErrorText(database); }

struct Statement {
    QByteArray text;
    const char* failure;  // followed by the failed statement's error text
};

// The frame of a step in one transaction: begin, the statements in order,
// the new version, commit. A failure rolls everything back.
PersistenceManagerResult transactionStep(QSqlDatabase& database, const char* step,
                                         const std::vector<Statement>& statements, int newVersion)
{
    const QString name = QLatin1String(step);
    if (!database.transaction())
        return {false, name + QStringLiteral("() unable to open transaction")};
    {
        QSqlQuery query(database);
        for (const Statement& statement : statements) {
            if (query.exec(QString::fromLatin1(statement.text)))
                continue;
            // The connection keeps no text of a failed statement: the
            // statement's own error says what failed.
            const QString error = queryError(query);
            query.finish();
            database.rollback();
            return {false, QLatin1String(statement.failure) + error};
        }
    }
    const PersistenceManagerResult written = PersistenceManager_SQL::WriteSchemaVersion(database, newVersion, true);
    if (!written.success) {
        database.rollback();
        return written;
    }
    if (!database.commit()) {
        const QString error = databaseError(database);
        database.rollback();
        return {false, name + QStringLiteral("() unable to close transaction. ") + error};
    }
    return PersistenceManagerSuccess;
}

}  // namespace

namespace DatabaseSchemaSteps {

// In one transaction like every other step, so that a failure leaves the
// flags and the mesh tables as they were. The derived mesh tables are
// rebuilt on demand from the diff streams.
PersistenceManagerResult update_SceneGraph_v59_to_v60(StepContext& context)
{
    std::vector<Statement> statements;
    for (const char* statement : {"UPDATE SceneGraphInfo SET has_exploded_mesh_data = 0", "DELETE FROM MeshData",
                                  "DELETE FROM MeshDataInfo"})
        statements.push_back({statement, ""});
    return transactionStep(context.database, "update_SceneGraph_v59_to_v60", statements, 60);
}

PersistenceManagerResult update_SceneGraph_v61_to_v62(StepContext& context)
{
    return transactionStep(context.database, "update_SceneGraph_v61_to_v62",
                           {{"ALTER TABLE SceneGraphInfo ADD COLUMN guid_generation_mode INT NOT NULL DEFAULT 0",
                             "update_SceneGraph_v61_to_v62(): alter table failed: "}},
                           62);
}

PersistenceManagerResult update_ProjectRT_v70_to_v71(StepContext& context)
{
    return transactionStep(
        context.database, "update_ProjectRT_v70_to_v71",
        {{PersistenceManager_SQL::SqlCreateTableRecordHierarchies(),
          "update_ProjectRT_v70_to_v71(): create hierarchy table failed: "},
         {PersistenceManager_SQL::SqlCreateIndexRecordHierarchyName(),
          "update_ProjectRT_v70_to_v71(): create hierarchy index failed: "}},
        71);
}

PersistenceManagerResult update_ProjectRT_v73_to_v74(StepContext& context)
{
    return transactionStep(context.database, "update_ProjectRT_v73_to_v74",
                           {{PersistenceManager_SQL::SqlCreateTableRecordGraphs(),
                             "update_ProjectRT_v73_to_v74(): create graph table failed: "},
                            {PersistenceManager_SQL::SqlCreateIndexRecordGraphName(),
                             "update_ProjectRT_v73_to_v74(): create graph index failed: "}},
                           74);
}

PersistenceManagerResult update_PublicProxyObjects_v56_to_v57(StepContext& context)
{
    std::vector<Statement> drops;
    for (const char* table : {"BacnetObjectDescriptor", "DPA_DocLibrary", "DocumentLinks", "FileChunk", "FileInfo",
                              "JunkDrawer", "PollingGroup", "PollingGroupAssociations", "Project",
                              "ProjectDiffStream", "PulseChart", "PulseChartSensors", "SensorData",
                              "SensorDataRange", "SensorInfo", "VisibilityState"})
        drops.push_back({QByteArray("DROP TABLE IF EXISTS ") + table, ""});
    // The sixteen tables go with their rows: the copy made before the step
    // is kept.
    context.discardsRows = true;
    return transactionStep(context.database, "update_Project_v56_to_v57", drops, 57);
}

// The project's record-table database is replaced by a fresh one. The new
// database is made and checked beside it ("<file>.new") first; only then
// does the old file (its connections closed) move into the backups and the
// new one take its place. A run stopped between those two moves left the
// old file in the backups and a ".new" beside its place: the rerun finishes
// the reset with a new database it makes and checks itself (a leftover's
// completeness cannot be told after a kill, so it is never used). Without a
// record-table database, and without such a leftover, only the version is
// written.
PersistenceManagerResult update_Project_v71_to_v72(StepContext& context)
{
    DatabaseSchemaUpdater& updater = context.updater;
    PersistenceManager_SQL& manager = updater.persistenceManager();
    const QString step = QStringLiteral("update_Project_v71_to_v72(): ");
    const QString fileName = PersistenceManager_SQL::GetProjectRecordTableDatabaseName(context.id);
    const QString path = manager.GetDatabasePath(fileName);
    const QString fresh = path + QStringLiteral(".new");
    const auto removeFresh = [&fresh] {
        QFile::remove(fresh);
        QFile::remove(fresh + QStringLiteral("-journal"));
    };
    const bool exists = manager.DatabaseFileExists(fileName);
    const bool unfinished = !exists && QFileInfo::exists(fresh);
    removeFresh();
    if (exists || unfinished) {
        const QString connection = QStringLiteral("schema update ") + QUuid::createUuid().toString();
        bool created = false;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            database.setDatabaseName(fresh);
            created = database.open() && PersistenceManager_SQL::createProjectRecordTables(database);
            database.close();
        }
        QSqlDatabase::removeDatabase(connection);
        QString reason = QStringLiteral("the creation script failed");
        if (!created || !PersistenceManager_SQL::IsUsableSQLiteFile(fresh, reason)) {
            removeFresh();
            return {false, step + QStringLiteral("new record-table database failed: ") + reason};
        }
        QString aside;
        if (exists) {
            manager.sqlite_clearConnectionTable(path);
            aside = updater.backups().MoveAside(fileName, QStringLiteral("reset"), reason);
            if (aside.isEmpty()) {
                removeFresh();
                return {false, step + reason};
            }
            print(QStringLiteral("Record-table database of project ") + context.name
                  + QStringLiteral(" moved aside to ") + aside);
        }
        if (!QFile::rename(fresh, path)) {
            removeFresh();
            if (exists)
                QFile::rename(aside, path);
            return {false, step + QStringLiteral("cannot move the new record-table database into place")};
        }
        if (exists) {
            context.discardsRows = true;
            print(QStringLiteral("Record-table database of project ") + context.name
                  + QStringLiteral(" reset; the old one is kept at ") + aside);
        } else {
            print(QStringLiteral("Record-table database of project ") + context.name
                  + QStringLiteral(" reset; an earlier run had moved the old one into ")
                  + updater.backups().folder());
        }
    }
    return updater.setSchemaVersion(72, context.database);
}

}  // namespace DatabaseSchemaSteps

#pragma once

// The schema updater: brings every database of a persistence folder to the
// current schema version (PersistenceManager_SQL::kSchemaVersion), one
// version at a time. PersistenceManager_SQL::UpdateDatabaseSchemas makes one
// on the stack per run (through the registered schema updater) and drops it
// afterwards.
//
// A run visits the firm directories, the projects (each project's
// record-table database first), the scene graphs, "PublicProxyObjects" and
// the master last. The first failure ends the run. Every database keeps its
// progress in its own SchemaVersion row, so a later run resumes where an
// earlier one stopped.
//
// Each kind has one dispatch table (DatabaseSchemaDispatch.cpp, declared in
// DatabaseSchemaSteps.h): the stored versions with an upgrade step of their
// own; every other version of the kind's range is a plain bump. Before a database's first step of a run a
// copy of it is made in the persistence folder's "SchemaUpdateBackups/"
// (SchemaUpdateBackups.h); no copy, no step.
//
// All work happens on the calling thread, on the connections the manager
// hands out for it. Nothing throws; every operation answers a
// PersistenceManagerResult. Progress lines go to standard output.

#include <functional>

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

#include "PersistenceManagerResult.h"
#include "SchemaUpdateBackups.h"

class JobProgressReporterHelper;
class PersistenceManager_SQL;

class DatabaseSchemaUpdater {
public:
    // The manager is not owned and outlives the updater.
    explicit DatabaseSchemaUpdater(PersistenceManager_SQL& manager);

    // The run. With downloadOldProjects a project database at version 67 or
    // lower is replaced by a download of its initial cache when that
    // download succeeds.
    PersistenceManagerResult UpdateAllDatabases(bool downloadOldProjects);

    // --- Passes and single databases.
    PersistenceManagerResult updateFirmDirectoryDatabases(int masterVersion, JobProgressReporterHelper& progress);
    PersistenceManagerResult updateProjectDatabases(int masterVersion, JobProgressReporterHelper& progress,
                                                    bool downloadOldProjects);
    PersistenceManagerResult updateSceneGraphDatabases(int masterVersion, JobProgressReporterHelper& progress);
    PersistenceManagerResult checkPublicProxyObjectsDatabase();
    // A database the registry does not list (`listed` false) is stepped
    // only when it is a database of its kind (checkUnlistedFile).
    PersistenceManagerResult checkFirmDirectoryDatabase(const QUuid& firmId, JobProgressReporterHelper& progress);
    PersistenceManagerResult checkProjectRTDatabase(const QUuid& projectId, bool listed = true);
    PersistenceManagerResult checkProjectDatabase(const QUuid& projectId, JobProgressReporterHelper& progress,
                                                  bool downloadOldProjects, bool listed = true);
    PersistenceManagerResult checkSceneGraphDatabase(const QUuid& sceneGraphId, JobProgressReporterHelper& progress,
                                                     bool listed = true);

    // --- Dispatchers: from the stored version to the current one.
    PersistenceManagerResult updateMasterDatabase(int version);
    PersistenceManagerResult updateFirmDirectoryDatabase(const QUuid& firmId, int version);
    PersistenceManagerResult updateProjectDatabase(QSqlDatabase& database, int version, const QString& projectId);
    PersistenceManagerResult updateProjectRTDatabase(QSqlDatabase& database, int version, const QString& projectId);
    PersistenceManagerResult updateSceneGraphDatabase(QSqlDatabase& database, int version,
                                                      const QString& sceneGraphId);
    PersistenceManagerResult updatePublicProxyObjectsDatabase(QSqlDatabase& database, int version,
                                                              const QString& name);

    // --- Helpers, also used by the steps.
    // Writes the version in a transaction of its own (the plain bump).
    PersistenceManagerResult setSchemaVersion(int version, QSqlDatabase& database);
    // The end of a step in its open transaction: writes the version and
    // commits; rolls back when either fails ("<name>() unable to close
    // transaction. " + the error for a failed commit).
    static PersistenceManagerResult writeVersionAndCommit(QSqlDatabase& database, int version, const QString& name);
    // Whether the table has the column (names compared ignoring case). The
    // table name is bound, never written into the statement.
    static bool columnExists(const QSqlDatabase& database, const QString& table, const QString& column);
    // Every firm_id of the master's FirmDirectoryDatabases.
    PersistenceManagerResult getFirmIds(QList<QUuid>& ids);
    // Identifiers from the names of the persistence folder's "Project_*" and
    // "SceneGraph_*" files (journals give their database's id); never fails.
    PersistenceManagerResult getProjectIdsFromCacheFolder(QList<QUuid>& ids);
    PersistenceManagerResult getSceneGraphIdsFromCacheFolder(QList<QUuid>& ids);
    PersistenceManagerResult readProjectSchemaVersion(const QUuid& projectId, int& version);
    PersistenceManagerResult readSceneGraphSchemaVersion(const QUuid& sceneGraphId, int& version);
    // The projects a firm directory's ProjectCatalog lists, each once.
    PersistenceManagerResult getProjectIdsOfFirmDirectory(const QUuid& firmId, QList<QUuid>& ids);
    // Records each registered database's present version in the master's
    // registry columns; stops at the first failure.
    PersistenceManagerResult updateSchemaVersionColumns(QSqlDatabase& master);

    // Whether the persistence folder holds a non-empty file of that name. A
    // database a registry lists without one is skipped: opening it through
    // the manager would create it empty at the current version.
    bool hasDatabaseFile(const QString& fileName) const;
    // True, with a line, when that file is missing or empty.
    bool skipWithoutFile(const QString& fileName) const;
    // Whether the file of the persistence folder may be stepped as a
    // database of the kind whose key table is given ("Project",
    // "SceneGraphInfo", "RecordTables"), in `fits`. It may not when SQLite
    // finds it is not a database or malformed, when it lacks the key table,
    // or when it also holds the key table of another kind; then one line
    // names the file and why, and the file is left as it is. A file that
    // stays busy or locked through the busy waits a listed file's opening
    // and first read give it, or that SQLite cannot read for another reason
    // (an I/O error), has no kind yet: the answer is a failure naming the
    // file, which ends the run as such a listed file's does. Reads the file
    // on a connection of its own, which ends before the answer.
    PersistenceManagerResult checkUnlistedFile(const QString& fileName, const char* keyTable, bool& fits) const;

    // --- Byte sizes (run by steps inside their transaction, on their query).
    // Adds byte_size to the table and fills it row by row with the blob's
    // length (0 for a NULL blob).
    static bool byteSizeUpdate(QSqlQuery& query, const QString& table);
    // Fills every byte_size that is still 0 with the blob's length (0 for a
    // NULL blob), in one statement.
    static bool byteSizeBugFix(QSqlQuery& query, const QString& databaseName, const QString& table);

    PersistenceManager_SQL& persistenceManager() { return manager; }
    SchemaUpdateBackups& backups() { return backupFiles; }

private:
    // A pass's registry in the master: its rows below the current version,
    // all its rows, the table (which must have "schema_version"), and the
    // line printed before each database.
    struct RegistryPass {
        const char* belowCurrentQuery;
        const char* listedQuery;
        const char* table;
        const char* line;
    };
    // `check` learns whether the registry lists the database.
    PersistenceManagerResult checkDatabases(
        const RegistryPass& pass, int masterVersion, const QList<QUuid>& fallback,
        const std::function<PersistenceManagerResult(const QUuid&, bool listed)>& check);
    // The download branch. Answers false in `replaced` when the download
    // failed and the old database stays for the step-by-step upgrade.
    PersistenceManagerResult replaceByDownload(const QUuid& projectId, JobProgressReporterHelper& progress,
                                               int version, bool& replaced);

    PersistenceManager_SQL& manager;
    SchemaUpdateBackups backupFiles;
};

// The registered schema updater (PersistenceModuleRegistry::SetSchemaUpdater).
PersistenceManagerResult RunDatabaseSchemaUpdater(PersistenceManager_SQL& manager, bool downloadOldProjects);

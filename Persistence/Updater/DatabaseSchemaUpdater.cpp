// The run, its passes, the single databases, the listings and the download
// branch.

#include "DatabaseSchemaUpdater.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "ConsoleOutput.h"
#include "DatabaseSchemaSteps.h"
#include "JobProgressReporter.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

const int kCurrent = PersistenceManager_SQL::kSchemaVersion;

// The dispatchers turn this text back into an id with QUuid::fromString, so it has to stay a form
// that Qt can parse.
QString idText(const QUuid& id) { return id.toString(QUuid::WithBraces); }

PersistenceManagerResult openFailure(const QSqlDatabase& database)
{
    return {false, PersistenceManager_SQL::GetDatabaseErrorText(database)};
}

// Identifiers from the folder's files named prefix + id (journals and other
// suffixes give their database's id), each once.
void idsFromFolder(const QString& folder, const QString& prefix, QList<QUuid>& ids)
{
    // The pattern only narrows the listing. A name whose rest does not begin with an id parses to
    // a null id below and is dropped.
    const QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    for (const QString& name : names) {
        // The rest of a name may write the id with underscores. After the replacement its first 36
        // characters are the id without braces, and anything behind them, such as "-journal", is
        // cut off.
        QString rest = name.mid(prefix.size());
        rest.replace(QLatin1Char('_'), QLatin1Char('-'));
        const QUuid id = QUuid::fromString(QStringView(rest).left(36));
        // A database and its journal give the same id, and it must be visited only once.
        if (!id.isNull() && !ids.contains(id))
            ids.append(id);
    }
}

// A failure that comes from one database file names that file, unless its
// reason already does.
PersistenceManagerResult namingFile(PersistenceManagerResult result, const QString& fileName)
{
    // Results can pass through here after a deeper level has already put the name into the reason,
    // as checkUnlistedFile does; the test keeps it from appearing twice.
    if (!result.success && !result.reason.contains(fileName))
        result.reason += QStringLiteral(" (") + fileName + QLatin1Char(')');
    return result;
}

// SQLite's primary result codes (the low byte of an extended code) that the
// check of an unlisted file tells apart.
const int kSqliteBusy = 5;
const int kSqliteLocked = 6;
const int kSqliteCorrupt = 11;
const int kSqliteNotADatabase = 26;

// The busy waits the check of an unlisted file gives a busy or locked file
// before its kind counts as unknown: as many as a listed file's opening
// gives it (one for the probe of its schema, one for its first read, each
// the connection's busy timeout of the manager's connections).
const int kUnlistedBusyWaits = 2;

// The table names (lower case) of a file, read on a connection of its own
// that ends before the answer; or SQLite's primary result code and error
// text when it cannot open or read them.
struct TableNames {
    // True with an empty set of names means a readable database without tables. The code and the
    // error are filled only while this stays false.
    bool read = false;
    QSet<QString> names;
    int code = 0;
    QString error;  // "SQLite cannot open it (...)" or "SQLite cannot read it (...)"
};

TableNames readTableNames(const QString& path)
{
    // The path makes the connection name unique per file, and the prefix keeps it apart from
    // connections named by a path alone.
    const QString connection = QStringLiteral("DatabaseSchemaUpdater unlisted file ") + path;
    TableNames answer;
    {
        // The inner block ends the database object and its query before removeDatabase runs; Qt
        // warns about a connection that is still in use and leaves its queries unusable.
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        file.setDatabaseName(path);
        // In milliseconds, so one read waits up to a minute on a busy file and the two tries of
        // checkUnlistedFile up to about two.
        file.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
        if (!file.open()) {
            // The mask reduces an extended code to its primary one: 261 & 0xff is 5, busy. An
            // error without a numeric code gives 0, which matches none of the codes tested later.
            answer.code = file.lastError().nativeErrorCode().toInt() & 0xff;
            answer.error = QStringLiteral("SQLite cannot open it (") + PersistenceManager_SQL::GetDatabaseErrorText(file)
                           + QLatin1Char(')');
        } else {
            QSqlQuery query(file);
            // SQLite reads nothing of the file when it opens it, so a file that is no database
            // usually gets past open() and fails at this first query.
            if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
                answer.code = query.lastError().nativeErrorCode().toInt() & 0xff;
                answer.error = QStringLiteral("SQLite cannot read it (")
                               + PersistenceManager_SQL::GetQueryErrorText(query) + QLatin1Char(')');
            } else {
                answer.read = true;
                // Lower case on both sides of the later comparison, because SQLite does not tell
                // table names apart by case.
                while (query.next())
                    answer.names.insert(query.value(0).toString().toLower());
            }
        }
        file.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return answer;
}

// The key table of each kind of unlisted file, and the key tables of other
// kinds that its databases never hold: a file with one of those is another
// kind's database under this kind's name. Project databases before 57 still
// hold SceneGraphInfo, so that table tells nothing about a project file.
struct UnlistedKind {
    const char* keyTable;
    const char* foreignTables[2];  // null where there are fewer
};
// A file that holds both Project and RecordTables fits no kind. One that holds Project and
// SceneGraphInfo may still be a project database, but not a scene graph.
const UnlistedKind kUnlistedKinds[] = {
    {"RecordTables", {"Project", "SceneGraphInfo"}},
    {"Project", {"RecordTables", nullptr}},
    {"SceneGraphInfo", {"Project", "RecordTables"}},
};

// Why a file of these tables (lower case) is no database of the kind whose
// key table is given; empty when it may be one.
QString tablesMisfit(const QSet<QString>& names, const char* keyTable)
{
    // The kind's own key table is tested first, so an empty database is reported as lacking it.
    if (!names.contains(QString::fromLatin1(keyTable).toLower()))
        return QStringLiteral("it holds no ") + QLatin1String(keyTable) + QStringLiteral(" table");
    for (const UnlistedKind& kind : kUnlistedKinds) {
        // Only the row of the requested key table counts. A key table without a row here would get
        // the first test alone, so a new kind needs an entry in kUnlistedKinds.
        if (qstrcmp(kind.keyTable, keyTable) != 0)
            continue;
        for (const char* foreign : kind.foreignTables)
            if (foreign && names.contains(QString::fromLatin1(foreign).toLower()))
                return QStringLiteral("it also holds a ") + QLatin1String(foreign)
                       + QStringLiteral(" table, the key table of another kind of database");
    }
    // An empty text is the answer "may be one"; checkUnlistedFile takes it as a fit.
    return QString();
}

}  // namespace

DatabaseSchemaUpdater::DatabaseSchemaUpdater(PersistenceManager_SQL& manager)
    : manager(manager), backupFiles(manager.GetCacheFolder())
{
}

// The updater, and with it the backup state, lives for one run only.
PersistenceManagerResult RunDatabaseSchemaUpdater(PersistenceManager_SQL& manager, bool downloadOldProjects)
{
    DatabaseSchemaUpdater updater(manager);
    return updater.UpdateAllDatabases(downloadOldProjects);
}

// ---------------------------------------------------------------------------
// The run

PersistenceManagerResult DatabaseSchemaUpdater::UpdateAllDatabases(bool downloadOldProjects)
{
    // The steps open plain transactions of their own on the connections,
    // which a caller's manager transaction would already hold.
    if (manager.GetThreadTransactionHandle())
        return {false, QStringLiteral("UpdateAllDatabases() cannot run inside an open persistence-manager "
                                      "transaction")};
    JobProgressReporterHelper helper(JobProgressReporter::Current(), QStringLiteral("DatabaseSchemaUpdater"),
                                     QStringLiteral("Update Database"), 0, true);

    const QString masterFile = QStringLiteral("KIV_Master");
    int masterVersion = 0;
    {
        // The block ends this handle before the passes start, since each of them takes a master
        // handle of its own.
        TransactionalDatabase master = manager.GetMasterDatabase();
        const PersistenceManagerResult read = PersistenceManager_SQL::ReadSchemaVersion(master.database, masterVersion);
        if (!read.success)
            return namingFile(read, masterFile);
    }
    // The master is upgraded last and the passes work with the version it had at the start. Scene
    // graphs come after projects because project step 56->57 makes new scene-graph databases. The
    // first failure ends the run with the master not yet upgraded, so the next run takes the same
    // path and finds the finished databases current.
    PersistenceManagerResult result = updateFirmDirectoryDatabases(masterVersion, helper);
    if (result.success)
        result = updateProjectDatabases(masterVersion, helper, downloadOldProjects);
    if (result.success)
        result = updateSceneGraphDatabases(masterVersion, helper);
    if (result.success)
        result = namingFile(checkPublicProxyObjectsDatabase(), QStringLiteral("PublicProxyObjects"));
    if (!result.success)
        return result;

    // Read again rather than reused, because the passes have run in between and the dispatch must
    // start from the version that is stored now.
    TransactionalDatabase master = manager.GetMasterDatabase();
    const PersistenceManagerResult read = PersistenceManager_SQL::ReadSchemaVersion(master.database, masterVersion);
    if (!read.success)
        return namingFile(read, masterFile);
    // A master at the current version or above skips the dispatch but still goes on to the
    // scene-graph registration below.
    if (masterVersion <= kCurrent - 1) {
        helper.reportStatus(QStringLiteral("One-time update of KIV Master Database"));
        result = updateMasterDatabase(masterVersion);
        if (!result.success)
            return namingFile(result, masterFile);
    }
    // The master is current: the scene-graph databases that older masters
    // could not register get their rows now.
    return DatabaseSchemaSteps::RegisterNewSceneGraphDatabases(*this);
}

// ---------------------------------------------------------------------------
// Passes

// With a master at 70 or later that has the registry column, the pass visits
// the registry's rows below the current version and then every database of
// the full list that the registry does not name at all: a file the master
// never registered has no recorded version, so only its own SchemaVersion
// row tells whether it is current. Registered databases recorded as current
// stay unopened. Whatever the master's version, a database of the full list
// that the registry cannot be read to name counts as unlisted.
PersistenceManagerResult DatabaseSchemaUpdater::checkDatabases(
    const RegistryPass& pass, int masterVersion, const QList<QUuid>& fallback,
    const std::function<PersistenceManagerResult(const QUuid&, bool listed)>& check)
{
    // `ids` is the list to visit and `registered` holds every id the registry names, whatever its
    // version. The two are kept apart because an id can be visited without being registered, and
    // then its file has to prove its kind.
    QList<QUuid> ids;
    QSet<QUuid> registered;
    bool fromRegistry = false;
    {
        TransactionalDatabase master = manager.GetMasterDatabase();
        QSqlQuery listed(master.database);
        // Read for old masters too: even when the full list is visited, the check must know which
        // files the registry vouches for. If this query fails, every id counts as unlisted.
        const bool listRead = listed.exec(QLatin1String(pass.listedQuery));
        if (listRead) {
            while (listed.next())
                registered.insert(QUuid::fromString(listed.value(0).toString()));
        }
        if (masterVersion >= 70
            && columnExists(master.database, QLatin1String(pass.table), QStringLiteral("schema_version"))) {
            QSqlQuery query(master.database);
            if (listRead && query.prepare(QLatin1String(pass.belowCurrentQuery))) {
                query.bindValue(QStringLiteral(":currentVersion"), QString::number(kCurrent));
                if (query.exec()) {
                    // Set only once the query has run, so a failed prepare or exec falls back to
                    // the full list. With A registered below the current version, B registered as
                    // current and C only in the folder, the pass visits A and then C.
                    fromRegistry = true;
                    while (query.next())
                        ids.append(QUuid::fromString(query.value(0).toString()));
                    for (const QUuid& id : fallback)
                        if (!registered.contains(id) && !ids.contains(id))
                            ids.append(id);
                }
            }
        }
    }
    // Here every database of the full list is opened and its own version row decides, which is
    // slower but needs nothing from the registry's version column.
    if (!fromRegistry)
        ids = fallback;
    // The checks start after the block of the master handle has ended. The first failure ends the
    // pass, and later ids wait for the next run.
    for (const QUuid& id : ids) {
        print(QLatin1String(pass.line) + idText(id));
        const PersistenceManagerResult result = check(id, registered.contains(id));
        if (!result.success)
            return result;
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DatabaseSchemaUpdater::updateFirmDirectoryDatabases(int masterVersion,
                                                                             JobProgressReporterHelper& helper)
{
    // The full list is the registry itself: no firm directory is unlisted.
    static const RegistryPass pass{"SELECT firm_id FROM FirmDirectoryDatabases WHERE schema_version < :currentVersion",
                                   "SELECT firm_id FROM FirmDirectoryDatabases", "FirmDirectoryDatabases",
                                   "Checking database for firmId = "};
    QList<QUuid> all;
    // Firm ids have no source other than the registry, so a failed read ends the run here, whereas
    // the project and scene-graph passes take their full list from the folder.
    const PersistenceManagerResult listed = getFirmIds(all);
    if (!listed.success)
        return listed;
    return checkDatabases(pass, masterVersion, all,
                          [&](const QUuid& id, bool) {
                              return namingFile(checkFirmDirectoryDatabase(id, helper),
                                                PersistenceManager_SQL::GetFirmDirectoryDatabaseName(id));
                          });
}

PersistenceManagerResult DatabaseSchemaUpdater::updateProjectDatabases(int masterVersion,
                                                                       JobProgressReporterHelper& helper,
                                                                       bool downloadOldProjects)
{
    static const RegistryPass pass{"SELECT project_id FROM ProjectDatabases WHERE schema_version < :currentVersion",
                                   "SELECT project_id FROM ProjectDatabases", "ProjectDatabases",
                                   "Checking database for projectID = "};
    QList<QUuid> all;
    // The folder listing serves as fallback for an old master and as the source of unregistered
    // files for a new one. Its result needs no test because it reports success even for an empty
    // folder.
    getProjectIdsFromCacheFolder(all);
    return checkDatabases(pass, masterVersion, all, [&](const QUuid& id, bool listed) {
        // The record-table database of a project goes first; if it fails, the project database of
        // the same id is not touched. Each failure is given the name of the file it came from.
        const PersistenceManagerResult rt = checkProjectRTDatabase(id, listed);
        if (!rt.success)
            return namingFile(rt, PersistenceManager_SQL::GetProjectRecordTableDatabaseName(id));
        return namingFile(checkProjectDatabase(id, helper, downloadOldProjects, listed),
                          PersistenceManager_SQL::GetProjectDatabaseName(id));
    });
}

PersistenceManagerResult DatabaseSchemaUpdater::updateSceneGraphDatabases(int masterVersion,
                                                                         JobProgressReporterHelper& helper)
{
    static const RegistryPass pass{
        "SELECT scene_graph_id FROM SceneGraphDatabases WHERE schema_version < :currentVersion",
        "SELECT scene_graph_id FROM SceneGraphDatabases", "SceneGraphDatabases",
        "Checking database for sceneGraphId = "};
    QList<QUuid> all;
    // Listed only now, after the project pass, so that scene-graph files made by project step
    // 56->57 in this same run are found. Those the master could not register yet arrive as
    // unlisted and go through the check of their kind.
    getSceneGraphIdsFromCacheFolder(all);
    return checkDatabases(pass, masterVersion, all,
                          [&](const QUuid& id, bool listed) {
                              return namingFile(checkSceneGraphDatabase(id, helper, listed),
                                                PersistenceManager_SQL::GetSceneGraphDatabaseName(id));
                          });
}

// ---------------------------------------------------------------------------
// Single databases

bool DatabaseSchemaUpdater::hasDatabaseFile(const QString& fileName) const
{
    const QFileInfo info(manager.GetDatabasePath(fileName));
    // A file of zero bytes counts as missing, because SQLite would take it for a valid but empty
    // database without any version to upgrade from.
    return info.isFile() && info.size() > 0;
}

bool DatabaseSchemaUpdater::skipWithoutFile(const QString& fileName) const
{
    // True tells the caller to return success without opening anything: a registry row that
    // outlived its file must not stop the upgrade of the other databases.
    if (hasDatabaseFile(fileName))
        return false;
    print(QStringLiteral("Skipping ") + fileName + QStringLiteral(": the registry lists it but its file is missing or "
                                                                   "empty"));
    return true;
}

// There are three outcomes. Success with `fits` true lets the caller go on, success with `fits`
// false means the file was passed over and logged, and a failure means its kind could not be found
// out. Callers return the result at once in the last two cases, so only the failure ends the pass.
PersistenceManagerResult DatabaseSchemaUpdater::checkUnlistedFile(const QString& fileName, const char* keyTable,
                                                                  bool& fits) const
{
    fits = false;
    const QString path = manager.GetDatabasePath(fileName);
    TableNames tables;
    // Only a busy or locked file gets the second try; a readable file or any other error ends the
    // loop at once.
    for (int wait = 0; wait < kUnlistedBusyWaits; ++wait) {
        tables = readTableNames(path);
        if (tables.read || (tables.code != kSqliteBusy && tables.code != kSqliteLocked))
            break;
    }
    QString why;
    // From here on an empty `why` means that the file fits. A corrupt file or one that is no
    // database is passed over with SQLite's error as the reason, while any other error leaves
    // through the failure below.
    if (tables.read)
        why = tablesMisfit(tables.names, keyTable);
    else if (tables.code == kSqliteNotADatabase || tables.code == kSqliteCorrupt)
        why = tables.error;
    else
        // Busy past the waits or unreadable: the kind is unknown, so the file
        // is neither stepped nor passed over as odd.
        return {false, fileName + QStringLiteral(", which the registry does not list, cannot be told a database of "
                                                 "its kind: ")
                           + tables.error + QStringLiteral("; the file is left as it is")};
    if (why.isEmpty()) {
        fits = true;
        return PersistenceManagerSuccess;
    }
    // The line is the only trace of a file that was passed over, as the caller sees plain success.
    print(QStringLiteral("Skipping ") + fileName + QStringLiteral(": the registry does not list it and ") + why
          + QStringLiteral("; the file is left as it is"));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DatabaseSchemaUpdater::checkFirmDirectoryDatabase(const QUuid& firmId,
                                                                           JobProgressReporterHelper& helper)
{
    if (skipWithoutFile(PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firmId)))
        return PersistenceManagerSuccess;
    TransactionalDatabase firm = manager.GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    int version = 0;
    const PersistenceManagerResult read = PersistenceManager_SQL::ReadSchemaVersion(firm.database, version);
    if (!read.success)
        return read;
    // A version above the current one is also left alone, since there are no steps that lead back.
    if (version >= kCurrent)
        return PersistenceManagerSuccess;
    helper.reportStatus(QStringLiteral("One-time update of firm directory ") + idText(firmId));
    return updateFirmDirectoryDatabase(firmId, version);
}

PersistenceManagerResult DatabaseSchemaUpdater::checkProjectRTDatabase(const QUuid& projectId, bool listed)
{
    const QString fileName = PersistenceManager_SQL::GetProjectRecordTableDatabaseName(projectId);
    // A project without a record-table file is an ordinary case, so unlike the other kinds it is
    // passed over without a log line.
    if (!hasDatabaseFile(fileName))
        return PersistenceManagerSuccess;
    // Starts true because a registered file is taken for its kind without a look at its tables;
    // only checkUnlistedFile can turn it to false.
    bool fits = true;
    const PersistenceManagerResult checked =
        listed ? PersistenceManagerSuccess : checkUnlistedFile(fileName, "RecordTables", fits);
    if (!checked.success || !fits)
        return checked;
    TransactionalDatabase rt = manager.GetProjectRecordTableDatabase(projectId, DatabaseUse::Write);
    // Tested here so that the failure carries the connection's own error and not that of a query
    // on a closed database.
    if (!rt.database.isOpen())
        return openFailure(rt.database);
    int version = 0;
    const PersistenceManagerResult read = PersistenceManager_SQL::ReadSchemaVersion(rt.database, version);
    if (!read.success)
        return read;
    if (version >= kCurrent)
        return PersistenceManagerSuccess;
    // The kind's table begins at 70 and Dispatch refuses anything lower. A stored 5 therefore
    // enters as 70 and goes straight to step 70->71, with no bumps in between; a stored 72 stays
    // 72.
    return updateProjectRTDatabase(rt.database, std::max(version, 70), idText(projectId));
}

PersistenceManagerResult DatabaseSchemaUpdater::checkProjectDatabase(const QUuid& projectId,
                                                                     JobProgressReporterHelper& helper,
                                                                     bool downloadOldProjects, bool listed)
{
    const QString fileName = PersistenceManager_SQL::GetProjectDatabaseName(projectId);
    if (skipWithoutFile(fileName))
        return PersistenceManagerSuccess;
    bool fits = true;
    const PersistenceManagerResult checked =
        listed ? PersistenceManagerSuccess : checkUnlistedFile(fileName, "Project", fits);
    if (!checked.success || !fits)
        return checked;
    int version = 0;
    PersistenceManagerResult read = readProjectSchemaVersion(projectId, version);
    if (!read.success)
        return read;
    // Only databases at 67 or below are replaced by a download; from 68 on they go through the
    // steps even with the flag set.
    if (downloadOldProjects && version <= 67) {
        bool replaced = false;
        const PersistenceManagerResult downloaded = replaceByDownload(projectId, helper, version, replaced);
        // A replaced database is finished for this pass and a real failure is handed up. Success
        // without a replacement falls through to the steps.
        if (replaced || !downloaded.success)
            return downloaded;
        // The old database stayed: it is upgraded as without the flag.
        read = readProjectSchemaVersion(projectId, version);
        // The file has been moved away and back in the meantime, so the version is taken from what
        // now lies at the path.
        if (!read.success)
            return read;
    }
    if (version > kCurrent - 1)
        return PersistenceManagerSuccess;
    helper.reportStatus(QStringLiteral("One-time update of project ") + idText(projectId));
    // This handle is taken only after the download branch, which moves the file and must not find
    // it held from here.
    TransactionalDatabase project = manager.GetProjectDatabase(projectId, QUuid(), DatabaseUse::Write);
    return updateProjectDatabase(project.database, version, idText(projectId));
}

PersistenceManagerResult DatabaseSchemaUpdater::checkSceneGraphDatabase(const QUuid& sceneGraphId,
                                                                        JobProgressReporterHelper& helper, bool listed)
{
    const QString fileName = PersistenceManager_SQL::GetSceneGraphDatabaseName(sceneGraphId);
    if (skipWithoutFile(fileName))
        return PersistenceManagerSuccess;
    bool fits = true;
    const PersistenceManagerResult checked =
        listed ? PersistenceManagerSuccess : checkUnlistedFile(fileName, "SceneGraphInfo", fits);
    if (!checked.success || !fits)
        return checked;
    int version = 0;
    const PersistenceManagerResult read = readSceneGraphSchemaVersion(sceneGraphId, version);
    if (!read.success)
        return read;
    if (version >= kCurrent)
        return PersistenceManagerSuccess;
    helper.reportStatus(QStringLiteral("One-time update of scenegraph ") + idText(sceneGraphId));
    TransactionalDatabase sceneGraph = manager.GetSceneGraphDatabase(sceneGraphId, QUuid(), DatabaseUse::Write);
    // There is no raising of the version as for the record tables: a scene graph below 57 is
    // refused by Dispatch with "Unexpected schema version".
    return updateSceneGraphDatabase(sceneGraph.database, version, idText(sceneGraphId));
}

PersistenceManagerResult DatabaseSchemaUpdater::checkPublicProxyObjectsDatabase()
{
    // There is one such database, shared by all projects, so neither a registry row nor the kind
    // of the file is checked. A failure here still comes before the master's upgrade and prevents
    // it.
    QSqlDatabase proxies = manager.sqlite_openSharedProxyObjectDatabase();
    int version = 0;
    const PersistenceManagerResult read = PersistenceManager_SQL::ReadSchemaVersion(proxies, version);
    if (!read.success)
        return read;
    if (version > kCurrent - 1)
        return PersistenceManagerSuccess;
    return updatePublicProxyObjectsDatabase(proxies, version, QStringLiteral("PublicProxyObjects"));
}

// The handle ends with this call, so no handle from here is open on the file when
// replaceByDownload moves it afterwards.
PersistenceManagerResult DatabaseSchemaUpdater::readProjectSchemaVersion(const QUuid& projectId, int& version)
{
    TransactionalDatabase project = manager.GetProjectDatabase(projectId, QUuid(), DatabaseUse::Write);
    return PersistenceManager_SQL::ReadSchemaVersion(project.database, version);
}

PersistenceManagerResult DatabaseSchemaUpdater::readSceneGraphSchemaVersion(const QUuid& sceneGraphId, int& version)
{
    TransactionalDatabase sceneGraph = manager.GetSceneGraphDatabase(sceneGraphId, QUuid(), DatabaseUse::Write);
    return PersistenceManager_SQL::ReadSchemaVersion(sceneGraph.database, version);
}

// ---------------------------------------------------------------------------
// Dispatchers

PersistenceManagerResult DatabaseSchemaUpdater::updateMasterDatabase(int version)
{
    TransactionalDatabase master = manager.GetMasterDatabase();
    // The name stays empty because the master's log lines do not use one, and the id is null
    // because there is only one master. The last argument is the file that gets backed up.
    return DatabaseSchemaSteps::Dispatch(*this, DatabaseSchemaSteps::Master(), master.database, version, QString(),
                                         QUuid(), QStringLiteral("KIV_Master"));
}

PersistenceManagerResult DatabaseSchemaUpdater::updateFirmDirectoryDatabase(const QUuid& firmId, int version)
{
    TransactionalDatabase firm = manager.GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    return DatabaseSchemaSteps::Dispatch(*this, DatabaseSchemaSteps::FirmDirectory(), firm.database, version,
                                         idText(firmId), firmId,
                                         PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firmId));
}

PersistenceManagerResult DatabaseSchemaUpdater::updateProjectDatabase(QSqlDatabase& database, int version,
                                                                      const QString& projectId)
{
    // The text must be that of an id. Anything else parses to a null id, and the backup would then
    // be asked for under the null id's file name instead of the file behind `database`.
    const QUuid id = QUuid::fromString(projectId);
    return DatabaseSchemaSteps::Dispatch(*this, DatabaseSchemaSteps::Project(), database, version, projectId, id,
                                         PersistenceManager_SQL::GetProjectDatabaseName(id));
}

PersistenceManagerResult DatabaseSchemaUpdater::updateProjectRTDatabase(QSqlDatabase& database, int version,
                                                                        const QString& projectId)
{
    // As with projects, the id is taken back from the text because both the step context and the
    // backup's file name need it.
    const QUuid id = QUuid::fromString(projectId);
    return DatabaseSchemaSteps::Dispatch(*this, DatabaseSchemaSteps::ProjectRT(), database, version, projectId, id,
                                         PersistenceManager_SQL::GetProjectRecordTableDatabaseName(id));
}

PersistenceManagerResult DatabaseSchemaUpdater::updateSceneGraphDatabase(QSqlDatabase& database, int version,
                                                                         const QString& sceneGraphId)
{
    const QUuid id = QUuid::fromString(sceneGraphId);
    return DatabaseSchemaSteps::Dispatch(*this, DatabaseSchemaSteps::SceneGraph(), database, version, sceneGraphId,
                                         id, PersistenceManager_SQL::GetSceneGraphDatabaseName(id));
}

PersistenceManagerResult DatabaseSchemaUpdater::updatePublicProxyObjectsDatabase(QSqlDatabase& database, int version,
                                                                                 const QString& name)
{
    // The name appears in the log lines only; the backup goes by the fixed file name, and the
    // steps receive a null id.
    return DatabaseSchemaSteps::Dispatch(*this, DatabaseSchemaSteps::PublicProxyObjects(), database, version, name,
                                         QUuid(), QStringLiteral("PublicProxyObjects"));
}

// ---------------------------------------------------------------------------
// Helpers

PersistenceManagerResult DatabaseSchemaUpdater::setSchemaVersion(int version, QSqlDatabase& database)
{
    // Fails when a transaction is already open on the connection, as SQLite does not nest them. A
    // step must therefore have closed its own before the next bump.
    if (!database.transaction())
        return {false, QStringLiteral("setSchemaVersion() unable to open transaction")};
    return writeVersionAndCommit(database, version, QStringLiteral("setSchemaVersion"));
}

// Ends the transaction that the caller opened, by commit or by rollback, so the caller must not
// close it again. Because the version goes into the same transaction as the work before it, an
// interrupted step leaves both the old tables and the old version. The name is used only in the
// error text.
PersistenceManagerResult DatabaseSchemaUpdater::writeVersionAndCommit(QSqlDatabase& database, int version,
                                                                      const QString& name)
{
    const PersistenceManagerResult written = PersistenceManager_SQL::WriteSchemaVersion(database, version, true);
    if (!written.success) {
        database.rollback();
        return written;
    }
    if (!database.commit()) {
        // The error is taken before the rollback, which may overwrite the connection's last error.
        const QString error = PersistenceManager_SQL::GetDatabaseErrorText(database);
        database.rollback();
        return {false, name + QStringLiteral("() unable to close transaction. ") + error};
    }
    return PersistenceManagerSuccess;
}

bool DatabaseSchemaUpdater::columnExists(const QSqlDatabase& database, const QString& table, const QString& column)
{
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")))
        return false;
    query.addBindValue(table);
    if (!query.exec())
        return false;
    // A missing table gives no rows, so it answers false just like a missing column or a failed
    // query. The comparison ignores case, as SQLite does for column names.
    while (query.next())
        if (query.value(0).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Appends to the list without clearing it, in whatever order SQLite returns the rows.
PersistenceManagerResult DatabaseSchemaUpdater::getFirmIds(QList<QUuid>& ids)
{
    TransactionalDatabase master = manager.GetMasterDatabase();
    QSqlQuery query(master.database);
    if (!query.exec(QStringLiteral("SELECT firm_id FROM FirmDirectoryDatabases")) || !query.isActive())
        return {false, PersistenceManager_SQL::GetQueryErrorText(query)};
    while (query.next())
        ids.append(QUuid::fromString(query.value(0).toString()));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DatabaseSchemaUpdater::getProjectIdsFromCacheFolder(QList<QUuid>& ids)
{
    // A missing folder gives no names, so the list simply stays empty and the pass has nothing to
    // visit.
    idsFromFolder(manager.GetCacheFolder(), QStringLiteral("Project_"), ids);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DatabaseSchemaUpdater::getSceneGraphIdsFromCacheFolder(QList<QUuid>& ids)
{
    idsFromFolder(manager.GetCacheFolder(), QStringLiteral("SceneGraph_"), ids);
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// The download branch

PersistenceManagerResult DatabaseSchemaUpdater::replaceByDownload(const QUuid& projectId,
                                                                  JobProgressReporterHelper& helper, int version,
                                                                  bool& replaced)
{
    // False together with success tells checkProjectDatabase to carry on with the steps; true
    // means that a downloaded file now lies at the path, even if the work after the download
    // fails.
    replaced = false;
    const QString fileName = PersistenceManager_SQL::GetProjectDatabaseName(projectId);
    const QString path = manager.GetDatabasePath(fileName);
    // Comes before the move because a connection still open on the path would keep working on the
    // moved file, and on Windows it would block the rename.
    manager.sqlite_clearConnectionTable(path);
    // The old database is never removed: it moves into the backups, and
    // back when no checked download took its place.
    QString reason;
    // The suffix records the version that was replaced, "v60.replaced" for a database at 60. An
    // empty answer means that nothing was moved, and `reason` says why.
    const QString aside = backupFiles.MoveAside(fileName, QStringLiteral("v%1.replaced").arg(version), reason);
    if (aside.isEmpty()) {
        print(QStringLiteral("Initial project cache download of ") + idText(projectId) + QStringLiteral(" skipped (")
              + reason + QStringLiteral("); the database is upgraded step by step"));
        return PersistenceManagerSuccess;
    }
    const bool downloaded = manager.DownloadInitialProjectCache(
        projectId, &helper, QStringLiteral("Download of initial project cache ") + idText(projectId));
    // The reported success is not enough: without a file at the path the old database has to come
    // back.
    if (!downloaded || !QFileInfo::exists(path)) {
        // A failed download may have left part of a file. It has to go first, because
        // QFile::rename does not overwrite an existing target.
        manager.sqlite_clearConnectionTable(path);
        QFile::remove(path);
        // If even the move back fails, the run must stop, since there is no database left at the
        // path to upgrade. The reason names the place where the old one lies.
        if (!QFile::rename(aside, path))
            return {false, QStringLiteral("Initial project cache download of ") + idText(projectId)
                               + QStringLiteral(" failed and the old database could not be moved back; it is kept at ")
                               + aside};
        print(QStringLiteral("Initial project cache download of ") + idText(projectId)
              + QStringLiteral(" failed; the old database is kept and upgraded step by step"));
        return PersistenceManagerSuccess;
    }
    replaced = true;
    print(QStringLiteral("Schema update backup of ") + fileName + QStringLiteral(" kept: ") + aside);

    // The catalog is synchronized only when the manager has a project module; without one the
    // replacement still stands.
    if (ProjectPersistence* projects = manager.GetProjectPersistence())
        projects->SynchronizeProjectCatalogForProject(projectId);
    int downloadedVersion = 0;
    // A download without a readable schema version fails here, before any of its tables are
    // changed.
    const PersistenceManagerResult read = readProjectSchemaVersion(projectId, downloadedVersion);
    if (!read.success)
        return read;
    TransactionalDatabase project = manager.GetProjectDatabase(projectId, QUuid(), DatabaseUse::Write);
    QSqlDatabase& database = project.database;
    // Serves only as the prefix of the error texts below; no step is dispatched here.
    const QString step = QStringLiteral("update_Project_v67_to_v68");
    if (!database.transaction())
        return {false, step + QStringLiteral("() unable to open transaction")};
    QSqlQuery query(database);
    // Any ProjectVersion table that came with the download is dropped with its rows and made anew,
    // empty. Both statements share one transaction, so a failure between them leaves the
    // downloaded table as it was.
    if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS ProjectVersion"))
        || !query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ProjectVersion (version CHAR(38), publish_id "
                                      "CHAR(38), idx INTEGER PRIMARY KEY AUTOINCREMENT)"))) {
        const QString error = PersistenceManager_SQL::GetQueryErrorText(query);
        query.finish();
        database.rollback();
        return {false, step + QStringLiteral(": failed: ") + error};
    }
    // The statement is finished first, as one that is still active can keep SQLite from closing
    // the transaction.
    query.finish();
    if (!database.commit()) {
        const QString error = PersistenceManager_SQL::GetDatabaseErrorText(database);
        database.rollback();
        return {false, step + QStringLiteral("() unable to close transaction. ") + error};
    }
    return PersistenceManagerSuccess;
}

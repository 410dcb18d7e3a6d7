// The run's passes and the six dispatchers: which databases are visited,
// which steps and bumps run in which order, and the versions the tables do
// not cover.

#include <QFile>

#include "DatabaseSchemaSteps.h"
#include "JobProgressReporter.h"
#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// QUuid::toString() gives the braced form, which the expected output lines and the registry
// inserts below both use.
QString id(const QUuid& uuid) { return uuid.toString(); }

// One row of the table test. writtenAt picks the table layout and storedVersion is then written
// over its SchemaVersion, so a row can pair the tables of 70 with a stored 65 and show which step
// the dispatcher enters first.
struct DispatchCase {
    const char* label;
    Kind kind;
    int writtenAt;     // the old-cache layout's version
    int storedVersion; // what SchemaVersion says when the updater looks
    const char* reason;  // empty: success
    int finalVersion;
    // Only a sample of the run's output: other lines may stand between these, and an empty list
    // checks nothing about it.
    QStringList lines;   // in this order among the output
};

// Runs the kind's check with a manager over the cache.
PersistenceManagerResult check(Cache& cache, Kind kind)
{
    DatabaseSchemaUpdater updater(cache.open());
    JobProgressReporterHelper progress(nullptr, QStringLiteral("test"), QStringLiteral("test"), 0, true);
    switch (kind) {
    // The master check takes the starting version as an argument, so it is read here first. The
    // other checks are given no version.
    case Kind::Master: {
        int version = 0;
        TransactionalDatabase master = cache.open().GetMasterDatabase();
        PersistenceManager_SQL::ReadSchemaVersion(master.database, version);
        return updater.updateMasterDatabase(version);
    }
    case Kind::FirmDirectory: return updater.checkFirmDirectoryDatabase(OldCache::FirmId(), progress);
    case Kind::Project: return updater.checkProjectDatabase(OldCache::ProjectId(), progress, false);
    case Kind::ProjectRecordTables: return updater.checkProjectRTDatabase(OldCache::ProjectId());
    case Kind::SceneGraph: return updater.checkSceneGraphDatabase(OldCache::SceneGraphId(), progress);
    case Kind::PublicProxyObjects: return updater.checkPublicProxyObjectsDatabase();
    }
    // Reached only by a value outside the cases above. It returns a failure with its own reason,
    // so such a row cannot pass as a success.
    return {false, QStringLiteral("no such kind")};
}

// Checks that wanted is a subsequence of all. Each search starts just behind the last hit, so with
// hits at 2 and 5 the third line is looked for from 6. A miss is reported but leaves the position
// alone, so the remaining lines are still checked.
void expectInOrder(const QStringList& all, const QStringList& wanted)
{
    int at = 0;
    for (const QString& line : wanted) {
        const int found = all.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString();
        if (found >= 0)
            at = found + 1;
    }
}

// Prefixes up to the id; the cases append " from schema X to Y". kMaster has no id and already
// ends in "from schema ", so its cases append just "57 to 58".
const QString kRT = QStringLiteral("DatabaseSchemaUpdater updated ProjectRT database ") + id(OldCache::ProjectId());
const QString kSG = QStringLiteral("DatabaseSchemaUpdater updated SceneGraph database ") + id(OldCache::SceneGraphId());
const QString kProject = QStringLiteral("DatabaseSchemaUpdater updated Project database ") + id(OldCache::ProjectId());
const QString kFirm = QStringLiteral("DatabaseSchemaUpdater updated FirmDirectory database ") + id(OldCache::FirmId());
const QString kMaster = QStringLiteral("DatabaseSchemaUpdater updated KIV_Master database from schema ");

}  // namespace

TEST(SchemaUpdaterDispatch, EachKindRunsItsStepsAndBumpsInOrder)
{
    // The rows probe the edges of each dispatcher. Record tables stored at 0 or 65 are treated as
    // 70, while a scene graph below 57 is refused and keeps its version. PublicProxyObjects at 53
    // first goes through a project step and then its own. A version of 76 or above succeeds with
    // nothing changed, so 80 stays 80.
    const QList<DispatchCase> cases = {
        {"record tables at 65 start at 70", Kind::ProjectRecordTables, 70, 65, "", 76,
         {kRT + " from schema 70 to 71", kRT + " from schema 71 to 72", kRT + " from schema 73 to 74",
          kRT + " from schema 75 to 76"}},
        {"record tables at 0 start at 70", Kind::ProjectRecordTables, 70, 0, "", 76, {kRT + " from schema 70 to 71"}},
        {"scene graph at 57", Kind::SceneGraph, 57, 57, "", 76,
         {kSG + " from schema 57 to 58", kSG + " from schema 59 to 60", kSG + " from schema 61 to 62",
          kSG + " from schema 75 to 76"}},
        {"scene graph at 56 is not covered", Kind::SceneGraph, 57, 56, "Unexpected schema version", 56, {}},
        {"scene graph at 0 is not covered", Kind::SceneGraph, 57, 0, "Unexpected schema version", 0, {}},
        {"PublicProxyObjects at 56", Kind::PublicProxyObjects, 56, 56, "", 76,
         {"DatabaseSchemaUpdater updated Project database PublicProxyObjects from schema 56 to 57", "PPO DB: 56 -> 57",
          "PPO DB: 75 -> 76"}},
        {"PublicProxyObjects at 60 only bumps", Kind::PublicProxyObjects, 56, 60, "", 76, {"PPO DB: 60 -> 61"}},
        {"PublicProxyObjects at 53 runs the project step, then its own", Kind::PublicProxyObjects, 53, 53, "", 76,
         {"DatabaseSchemaUpdater updated Project database PublicProxyObjects from schema 53 to 54", "PPO DB: 53 -> 54",
          "DatabaseSchemaUpdater updated Project database PublicProxyObjects from schema 56 to 57"}},
        {"firm directory at 69 bumps", Kind::FirmDirectory, 76, 69, "", 76,
         {kFirm + " from schema 69 to 70", kFirm + " from schema 75 to 76"}},
        {"firm directory at 0 runs every step", Kind::FirmDirectory, 0, 0, "", 76,
         {kFirm + " from schema 0 to 1", kFirm + " from schema 3 to 4", kFirm + " from schema 6 to 7",
          kFirm + " from schema 68 to 69", kFirm + " from schema 75 to 76"}},
        {"project at 70: bump, record-table reset, the pending queues", Kind::Project, 70, 70, "", 76,
         {kProject + " from schema 70 to 71", kProject + " from schema 71 to 72", kProject + " from schema 72 to 73",
          kProject + " from schema 74 to 75", kProject + " from schema 75 to 76"}},
        {"project at 76 is current", Kind::Project, 76, 76, "", 76, {}},
        {"project above 76 is left alone", Kind::Project, 76, 80, "", 80, {}},
        {"master at 57", Kind::Master, 57, 57, "", 76,
         {kMaster + "57 to 58", kMaster + "69 to 70", kMaster + "75 to 76"}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new cache for each row, so no database upgraded by one case is seen by the next.
        Cache cache;
        cache.write(c.kind, c.writtenAt);
        // Runs after the write because writing the layout stores a version of its own, which this
        // replaces.
        exec(cache.path(c.kind), QStringLiteral("UPDATE SchemaVersion SET version_num = %1").arg(c.storedVersion));
        // Created after the setup and before the check, so that the lines examined below are those
        // of the check.
        Lines lines;
        const PersistenceManagerResult result = check(cache, c.kind);
        // An empty reason in the row stands for success, so one field drives both the success flag
        // and the reason text.
        EXPECT_EQ(result.success, QLatin1String(c.reason).isEmpty());
        EXPECT_EQ(result.reason, QLatin1String(c.reason));
        // The manager is closed before the version is read back from the file by its path, so the
        // check sees what was really stored, not the state of an open connection.
        cache.close();
        EXPECT_EQ(storedVersion(cache.path(c.kind)), c.finalVersion);
        expectInOrder(lines.all(), c.lines);
        // For a refused version, the stored number alone would not show a step that ran and was
        // undone, so the absence of any "updated" line is checked too.
        if (!result.success && c.storedVersion == c.finalVersion) {
            EXPECT_FALSE(lines.hasStarting(QStringLiteral("DatabaseSchemaUpdater updated")));
        }
    }
}

// A step whose version write is turned into another version by the
// database: the success line is written, then the read-back fails.
TEST(SchemaUpdaterDispatch, StepWritingTheWrongVersionFails)
{
    Cache cache;
    cache.write(Kind::ProjectRecordTables, 70);
    // The trigger hangs on INSERT, so this relies on the step writing its version with an insert.
    // Writing 71 then leaves 75, which is itself a version the record-table dispatcher covers.
    // What fails is the mismatch with the expected 71, not the range.
    exec(cache.path(Kind::ProjectRecordTables),
         "CREATE TRIGGER wrong AFTER INSERT ON SchemaVersion WHEN NEW.version_num = 71 BEGIN UPDATE SchemaVersion "
         "SET version_num = 75; END");
    Lines lines;
    const PersistenceManagerResult result = check(cache, Kind::ProjectRecordTables);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.reason, QStringLiteral("Unexpected schema version"));
    // The success line comes first because it is written before the read-back; the failure line
    // and the reason follow it.
    expectInOrder(lines.all(), {kRT + " from schema 70 to 71",
                                "DatabaseSchemaUpdater failed to update ProjectRT database "
                                    + id(OldCache::ProjectId()) + " from schema 70 to 71",
                                "Unexpected schema version"});
}

// Shows that a current master goes through no upgrade while the projects in its registry are still
// checked.
TEST(SchemaUpdaterDispatch, MasterAtCurrentVersionIsLeftAlone)
{
    Cache cache;
    // No master is written through the old layouts here. Opening the manager creates one, and the
    // insert further down needs its ProjectDatabases table.
    cache.open();
    cache.close();
    cache.write(Kind::Project, 76);
    // The recorded version 5 does two jobs. It is below 76, so the project is listed for checking
    // although its file is at 76, and it is a value a refill would replace, so finding 5
    // afterwards shows that no refill took place.
    exec(cache.path(Kind::Master),
         QStringLiteral("INSERT INTO ProjectDatabases VALUES ('%1', '%2', 'x', 5)")
             .arg(id(OldCache::ProjectId()), id(OldCache::FirmId())));
    Lines lines;
    EXPECT_TRUE(cache.update().success);
    cache.close();
    // The registry columns are refilled only by a master upgrade.
    EXPECT_EQ(column(cache.path(Kind::Master), "SELECT schema_version FROM ProjectDatabases"), QStringList{"5"});
    EXPECT_FALSE(lines.hasStarting(kMaster));
    EXPECT_TRUE(lines.has("Checking database for projectID = " + id(OldCache::ProjectId())));
}

// Which projects a pass visits: when the master is at 70 or later and has
// the column, the registry's rows below 76 and then every project file the
// registry does not list; else every project file. A listed project the
// registry records as current is not opened.
TEST(SchemaUpdaterDispatch, RegistryQueryOrFallbackList)
{
    // masterWrittenAt decides which columns the registry has and masterStored what version the
    // master claims. Keeping them apart allows a master that says 70 but still has the tables of
    // 69.
    struct RegistryCase {
        const char* label;
        int masterWrittenAt;
        int masterStored;
        const char* damage;  // run on the master before the run
        // Whether the listed project is visited. The unlisted one is expected in every case, so it
        // needs no field.
        bool registeredChecked;
    };
    // The registry and the folder both lead to the listed project unless it is recorded as
    // current, so only the third row expects false. In the last row a view keeps schema_version
    // but drops the other columns, so the column is still found while a query that needs an id
    // fails.
    const QList<RegistryCase> cases = {
        {"master at 69: folder", 69, 69, "", true},
        {"master at 70: registry", 70, 70, "", true},
        {"master at 70, listed as current: not opened", 70, 70, "UPDATE ProjectDatabases SET schema_version = 76",
         false},
        {"master at 70 without the column: folder", 69, 70, "", true},
        {"registry query fails: folder", 70, 70,
         "ALTER TABLE ProjectDatabases RENAME TO OldProjectDatabases; CREATE VIEW ProjectDatabases AS SELECT "
         "schema_version FROM OldProjectDatabases",
         true},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.label);
        Cache cache;
        cache.write(Kind::Master, c.masterWrittenAt);
        cache.write(Kind::Project, 76);
        // The same database under the file name of another project id. The registry has no row for
        // that id, so the project can only be found through the folder.
        ASSERT_TRUE(QFile::copy(cache.path(Kind::Project),
                                cache.path(PersistenceManager_SQL::GetProjectDatabaseName(
                                    OldCache::UnregisteredProjectId()))));
        exec(cache.path(Kind::Master), QStringLiteral("UPDATE SchemaVersion SET version_num = %1").arg(c.masterStored));
        // The damage text is cut at each semicolon and run one statement at a time, so a statement
        // here must not contain one inside a literal. Empty parts are skipped, which lets "" mean
        // no damage.
        for (const QString& statement : QString::fromLatin1(c.damage).split(';', Qt::SkipEmptyParts))
            exec(cache.path(Kind::Master), statement);
        Lines lines;
        EXPECT_TRUE(cache.update().success);
        EXPECT_EQ(lines.has("Checking database for projectID = " + id(OldCache::ProjectId())), c.registeredChecked);
        EXPECT_TRUE(lines.has("Checking database for projectID = " + id(OldCache::UnregisteredProjectId())));
    }
}

// A master at 70 or later lists databases by their recorded versions; files
// it does not list at all are still brought up from their stored versions.
TEST(SchemaUpdaterDispatch, UnlistedDatabasesAreUpgradedFromTheirStoredVersions)
{
    Cache cache;
    cache.write(Kind::Master, 70);
    cache.write(Kind::SceneGraph, 57);
    // Writing a project uses the file name of the listed id. The database at 74 is therefore
    // renamed to the unlisted id before a second one at 76 is written in its place; in the other
    // order the second write would hit the same file.
    cache.write(Kind::Project, 74);
    const QString unlistedProject =
        cache.path(PersistenceManager_SQL::GetProjectDatabaseName(OldCache::UnregisteredProjectId()));
    ASSERT_TRUE(QFile::rename(cache.path(Kind::Project), unlistedProject));
    cache.write(Kind::Project, 76);
    // Without this the listed project could count as outdated and be opened, and the last check
    // would fail.
    exec(cache.path(Kind::Master), "UPDATE ProjectDatabases SET schema_version = 76");
    // A precondition of the test: if the registry listed the scene graph, its upgrade would say
    // nothing about unlisted files.
    ASSERT_EQ(column(cache.path(Kind::Master), "SELECT COUNT(*) FROM SceneGraphDatabases"), QStringList{"0"});

    Lines lines;
    const PersistenceManagerResult result = cache.update();
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    cache.close();
    EXPECT_EQ(storedVersion(cache.path(Kind::SceneGraph)), 76);
    EXPECT_EQ(storedVersion(unlistedProject), 76);
    EXPECT_TRUE(lines.has(kSG + " from schema 57 to 58"));
    EXPECT_TRUE(lines.has("DatabaseSchemaUpdater updated Project database " + id(OldCache::UnregisteredProjectId())
                          + " from schema 74 to 75"));
    // The listed project recorded as current is not opened.
    EXPECT_FALSE(lines.has("Checking database for projectID = " + id(OldCache::ProjectId())));
}

// The listings work on names alone, so the files stay empty. An id counts once however many files
// carry it, and a "-wal" file is enough for its scene graph to be found even without the main
// file.
TEST(SchemaUpdaterDispatch, FolderListingsReadIdsFromFileNames)
{
    Cache cache;
    const QUuid project = OldCache::ProjectId();
    const QString projectFile = PersistenceManager_SQL::GetProjectDatabaseName(project);
    const QString sceneGraphFile = PersistenceManager_SQL::GetSceneGraphDatabaseName(OldCache::SceneGraphId());
    // The project appears as a main file and a journal, so a listing without duplicate handling
    // would return it twice. The next two names hold no id, and the record-table file carries an
    // id that must not turn up among the projects.
    for (const QString& name : {projectFile, projectFile + "-journal", QStringLiteral("Project_notes"),
                                QStringLiteral("Project_"), sceneGraphFile + "-wal",
                                PersistenceManager_SQL::GetProjectRecordTableDatabaseName(OldCache::UnregisteredProjectId())}) {
        QFile file(cache.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A directory with a valid project name. Its id is missing from the expected list, so entries
    // that are not files must be skipped.
    QDir().mkpath(cache.path(PersistenceManager_SQL::GetProjectDatabaseName(OldCache::UnregisteredProjectId())));
    DatabaseSchemaUpdater updater(cache.open());
    QList<QUuid> projects;
    QList<QUuid> sceneGraphs;
    EXPECT_TRUE(updater.getProjectIdsFromCacheFolder(projects).success);
    EXPECT_TRUE(updater.getSceneGraphIdsFromCacheFolder(sceneGraphs).success);
    EXPECT_EQ(projects, QList<QUuid>{project});
    EXPECT_EQ(sceneGraphs, QList<QUuid>{OldCache::SceneGraphId()});
}

TEST(SchemaUpdaterDispatch, ColumnExistsBindsItsTable)
{
    Cache cache;
    PersistenceManager_SQL& manager = cache.open();
    QSqlDatabase master = manager.GetMasterDatabase().database;
    // The column is schema_version in the table; the upper-case spelling checks that the
    // comparison ignores case, as SQLite does for column names.
    EXPECT_TRUE(DatabaseSchemaUpdater::columnExists(master, "ProjectDatabases", "SCHEMA_VERSION"));
    EXPECT_FALSE(DatabaseSchemaUpdater::columnExists(master, "ProjectDatabases", "nothing"));
    // An unknown table simply gives false, the same answer as an unknown column.
    EXPECT_FALSE(DatabaseSchemaUpdater::columnExists(master, "NoSuchTable", "id"));
    // A name that would end the statement early is only a name.
    EXPECT_FALSE(DatabaseSchemaUpdater::columnExists(master, "Users); DROP TABLE Users; --", "id"));
    EXPECT_TRUE(DatabaseSchemaUpdater::columnExists(master, "Users", "id"));
}

// The first failure ends the run: a failing record-table database stops it
// before its project database, and nothing later is visited.
TEST(SchemaUpdaterDispatch, FirstFailureEndsTheRun)
{
    Cache cache;
    cache.write(Kind::Master, 69);
    // Written with the tables of 76 and then marked 70 below. A visit would raise the number, so
    // 70 at the end shows that the project was not reached.
    cache.write(Kind::Project, 76);
    cache.write(Kind::ProjectRecordTables, 73);
    cache.write(Kind::SceneGraph, 57);
    exec(cache.path(Kind::Project), "UPDATE SchemaVersion SET version_num = 70");
    const QString rt = cache.path(Kind::ProjectRecordTables);
    exec(rt, "CREATE TABLE RecordGraphs (graph_name VARCHAR(128), project_version CHAR(38), table_name VARCHAR(256))");
    // Two rows agree in graph_name and project_version and differ only in table_name, which makes
    // the step from 73 to 74 fail when it creates its graph index.
    exec(rt, "INSERT INTO RecordGraphs VALUES ('g', 'v', 'a'), ('g', 'v', 'b')");
    const PersistenceManagerResult result = cache.update();
    EXPECT_FALSE(result.success);
    // Only the start is compared, since the rest of the reason is the database's own error text.
    EXPECT_TRUE(result.reason.startsWith("update_ProjectRT_v73_to_v74(): create graph index failed: "));
    cache.close();
    EXPECT_EQ(storedVersion(rt), 73);
    EXPECT_EQ(storedVersion(cache.path(Kind::Project)), 70);
    EXPECT_EQ(storedVersion(cache.path(Kind::SceneGraph)), 57);
    // The master also needed an upgrade from 69. It is left there, so a run that failed on another
    // database does not leave a master marked as current.
    EXPECT_EQ(storedVersion(cache.path(Kind::Master)), 69);
}

TEST(SchemaUpdaterDispatch, RefusesToRunInsideAManagerTransaction)
{
    Cache cache;
    // Record tables at 70 are due for an upgrade, so finding 70 afterwards proves that the refusal
    // came before any step.
    cache.write(Kind::ProjectRecordTables, 70);
    PersistenceManager_SQL& manager = cache.open();
    manager.startTransaction();
    const PersistenceManagerResult result = manager.UpdateDatabaseSchemas(false);
    // Ends the transaction before the checks, so the manager is closed with none open.
    manager.rollbackTransaction();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains("inside an open persistence-manager transaction"));
    cache.close();
    EXPECT_EQ(storedVersion(cache.path(Kind::ProjectRecordTables)), 70);
}

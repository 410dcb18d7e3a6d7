// The scene-graph, record-table, PublicProxyObjects and record-table reset
// steps on databases written at their versions.

#include <QFile>

#include "DatabaseSchemaSteps.h"
#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// Picks the manager call that opens the database of one kind, so that the table of cases can name
// its databases by kind alone.
struct Database {
    Kind kind;
    QSqlDatabase connection(PersistenceManager_SQL& manager) const
    {
        switch (kind) {
        case Kind::SceneGraph: return manager.GetSceneGraphDatabase(OldCache::SceneGraphId(), QUuid()).database;
        case Kind::ProjectRecordTables: return manager.GetProjectRecordTableDatabase(OldCache::ProjectId()).database;
        case Kind::Project: return manager.GetProjectDatabase(OldCache::ProjectId(), QUuid()).database;
        case Kind::PublicProxyObjects: return manager.sqlite_openSharedProxyObjectDatabase();
        // Kinds without a case of their own get the master database. A new kind used in the tests
        // needs its own case, or its step would run on the wrong database.
        default: return manager.GetMasterDatabase().database;
        }
    }
};

// Calls one step function directly instead of going through the updater's version checks, so a
// single step runs whatever versions follow it. The context carries the project id for every kind,
// also for databases that belong to no project. The connection stays open afterwards; callers
// close the cache before they read the file.
PersistenceManagerResult runStep(Cache& cache, Kind kind, UpgradeStep step)
{
    DatabaseSchemaUpdater updater(cache.open());
    QSqlDatabase database = Database{kind}.connection(cache.open());
    StepContext context{updater, database, OldCache::ProjectId().toString(), OldCache::ProjectId()};
    return step(context);
}

// One step run on one prepared database. The file is written with the layout of writtenAt and then
// stamped with version, the version the step starts from. The two differ where the layout of
// another version serves: the scene graph for 59->60 is written at 57 and stamped 59, and 70->71
// on an existing registry uses a file written at 71 and stamped 70.
struct StepCase {
    const char* label;
    Kind kind;
    int writtenAt;
    int version;
    UpgradeStep step;
    const char* prepare;  // statements run before, ';'-separated
    const char* reasonStart;  // a part of the reason; empty: success
    const char* check;   // a query whose first column is compared
    QStringList expected;
};

// Splits at every semicolon without regard to quotes, so no statement in a case may contain one
// inside a literal. An empty string runs nothing.
void runStatements(const QString& path, const char* statements)
{
    for (const QString& statement : QString::fromLatin1(statements).split(';', Qt::SkipEmptyParts))
        exec(path, statement);
}

}  // namespace

TEST(SchemaUpdaterSteps, ChangesAndFailures)
{
    using namespace DatabaseSchemaSteps;
    // Several queries join their results into one string. "000,0" is no MeshData rows, no
    // MeshDataInfo rows and the flags "0,0" of two scene graphs; "1,11" is the untouched flags
    // "1,1" followed by one MeshData row. "0,0,0" covers the two scene graphs written with the
    // file and the one inserted by the case. "03" means none of the four sampled tables is left
    // while three SceneGraphInfo rows are.
    const QList<StepCase> cases = {
        {"59->60 empties the mesh tables and resets the flag", Kind::SceneGraph, 57, 59, &update_SceneGraph_v59_to_v60, "",
         "", "SELECT (SELECT COUNT(*) FROM MeshData) || (SELECT COUNT(*) FROM MeshDataInfo) || group_concat(has_exploded_mesh_data) FROM SceneGraphInfo",
         {"000,0"}},
        {"59->60 failing leaves the flags", Kind::SceneGraph, 57, 59, &update_SceneGraph_v59_to_v60, "DROP TABLE MeshDataInfo",
         "Error #:1 database: no such table: MeshDataInfo", "SELECT group_concat(has_exploded_mesh_data) || (SELECT COUNT(*) FROM MeshData) FROM SceneGraphInfo",
         {"1,11"}},
        {"61->62 gives every version mode 0", Kind::SceneGraph, 57, 61, &update_SceneGraph_v61_to_v62,
         "INSERT INTO SceneGraphInfo (id, version, previous_version) VALUES ('{3d4e5f60-7182-4930-a4b5-c6d7e8f9a0b1}', '{00000000-0000-0000-0000-000000000003}', 'p')",
         "", "SELECT group_concat(guid_generation_mode) FROM SceneGraphInfo", {"0,0,0"}},
        {"61->62 with the column already there", Kind::SceneGraph, 57, 61, &update_SceneGraph_v61_to_v62,
         "ALTER TABLE SceneGraphInfo ADD COLUMN guid_generation_mode INT", "update_SceneGraph_v61_to_v62(): alter table failed: ",
         "SELECT COUNT(*) FROM SceneGraphInfo", {"2"}},
        {"70->71 creates the hierarchies", Kind::ProjectRecordTables, 70, 70, &update_ProjectRT_v70_to_v71, "", "",
         "SELECT name FROM sqlite_master WHERE name IN ('RecordHierarchies', 'recordHierarchyName') ORDER BY name",
         {"RecordHierarchies", "recordHierarchyName"}},
        {"70->71 keeps an existing registry and its rows", Kind::ProjectRecordTables, 71, 70, &update_ProjectRT_v70_to_v71,
         "", "", "SELECT COUNT(*) FROM RecordHierarchies", {"1"}},
        {"70->71 blocked by a view", Kind::ProjectRecordTables, 70, 70, &update_ProjectRT_v70_to_v71,
         "CREATE VIEW recordHierarchyName AS SELECT 1", "update_ProjectRT_v70_to_v71(): create hierarchy index failed: ",
         "SELECT COUNT(*) FROM sqlite_master WHERE name = 'RecordHierarchies'", {"0"}},
        {"73->74 creates the graphs", Kind::ProjectRecordTables, 70, 73, &update_ProjectRT_v73_to_v74, "", "",
         "SELECT name FROM sqlite_master WHERE name IN ('RecordGraphs', 'recordGraphName') ORDER BY name",
         {"RecordGraphs", "recordGraphName"}},
        {"73->74 with duplicate graph names", Kind::ProjectRecordTables, 70, 73, &update_ProjectRT_v73_to_v74,
         "CREATE TABLE RecordGraphs (table_id CHAR(38), project_version CHAR(38), dirty_hash INTEGER, graph_name VARCHAR(128), display_name VARCHAR(256), table_name VARCHAR(256), local BOOLEAN NOT NULL DEFAULT 0, PRIMARY KEY(table_name));"
         "INSERT INTO RecordGraphs (graph_name, project_version, table_name) VALUES ('g', 'v', 'a');"
         "INSERT INTO RecordGraphs (graph_name, project_version, table_name) VALUES ('g', 'v', 'b')",
         "update_ProjectRT_v73_to_v74(): create graph index failed: ", "SELECT COUNT(*) FROM RecordGraphs", {"2"}},
        {"PublicProxyObjects 56->57 drops the sixteen tables", Kind::PublicProxyObjects, 56, 56,
         &update_PublicProxyObjects_v56_to_v57, "", "",
         "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name IN ('JunkDrawer', 'Project', 'VisibilityState', "
         "'DPA_DocLibrary')) || (SELECT COUNT(*) FROM SceneGraphInfo)",
         {"03"}},
        {"PublicProxyObjects 56->57 blocked by a view", Kind::PublicProxyObjects, 56, 56,
         &update_PublicProxyObjects_v56_to_v57, "DROP TABLE VisibilityState; CREATE VIEW VisibilityState AS SELECT 1",
         "Error #:1 database: use DROP VIEW to delete view VisibilityState",
         "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('JunkDrawer', 'Project', 'DPA_DocLibrary')", {"3"}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new cache for each case, so a table dropped or a view added in one cannot affect the
        // next.
        Cache cache;
        cache.write(c.kind, c.writtenAt);
        const QString path = cache.path(c.kind);
        // Sets the starting version in the file before any manager opens it; the tables keep the
        // layout they were written with.
        exec(path, QStringLiteral("UPDATE SchemaVersion SET version_num = %1").arg(c.version));
        runStatements(path, c.prepare);
        const PersistenceManagerResult result = runStep(cache, c.kind, c.step);
        // An empty reasonStart marks a case that should succeed. Every string contains the empty
        // one, so for those cases the reason check below passes anyway and the success flag
        // decides.
        const bool expectSuccess = QLatin1String(c.reasonStart).isEmpty();
        EXPECT_EQ(result.success, expectSuccess) << result.reason.toStdString();
        EXPECT_TRUE(result.reason.contains(QLatin1String(c.reasonStart))) << result.reason.toStdString();
        cache.close();
        // The step stores the new version itself: 59 becomes 60 on success, while a failed step
        // leaves 59, so that it can be run again.
        EXPECT_EQ(storedVersion(path), expectSuccess ? c.version + 1 : c.version);
        // For failing cases this shows that the work done before the error is undone too. In
        // "70->71 blocked by a view" the index cannot take the view's name, and the expected 0
        // means the RecordHierarchies table is not left behind without its index. In the blocked
        // 56->57 case the three sampled tables are all still there.
        EXPECT_EQ(column(path, QLatin1String(c.check)), c.expected);
    }
}

// The record-table reset makes the new database first and keeps the old
// one in the backups.
TEST(SchemaUpdaterSteps, RecordTableResetKeepsTheOldFile)
{
    Cache cache;
    cache.write(Kind::Project, 76);
    cache.write(Kind::ProjectRecordTables, 76);
    // Only the version is set back; the layout stays that of 76. The step under test replaces the
    // record-table database and needs no older project layout.
    exec(cache.path(Kind::Project), "UPDATE SchemaVersion SET version_num = 71");
    Lines lines;
    const PersistenceManagerResult result =
        runStep(cache, Kind::Project, &DatabaseSchemaSteps::update_Project_v71_to_v72);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    cache.close();
    const QString rt = cache.path(Kind::ProjectRecordTables);
    const QString kept = cache.backups() + OldCache::FileName(Kind::ProjectRecordTables) + ".reset";
    EXPECT_EQ(column(rt, "SELECT COUNT(*) FROM RecordTables"), QStringList{"0"});
    EXPECT_EQ(storedVersion(rt), 76);
    // The new database has the same tables as the old one, which was written at 76, so it is
    // complete and not just an empty file with a version.
    EXPECT_EQ(tables(rt), tables(kept));
    // One row in the kept file against none in the new one: the old content was moved aside, not
    // copied over.
    EXPECT_EQ(column(kept, "SELECT COUNT(*) FROM RecordTables"), QStringList{"1"});
    EXPECT_TRUE(lines.hasStarting("Record-table database of project "));
    EXPECT_EQ(storedVersion(cache.path(Kind::Project)), 72);
    // The replacement is built under the ".new" name; once it has taken the real name, nothing may
    // remain there.
    EXPECT_FALSE(QFile::exists(rt + ".new"));

    // Without a record-table database only the version moves on.
    Cache bare;
    bare.write(Kind::Project, 76);
    exec(bare.path(Kind::Project), "UPDATE SchemaVersion SET version_num = 71");
    EXPECT_TRUE(runStep(bare, Kind::Project, &DatabaseSchemaSteps::update_Project_v71_to_v72).success);
    bare.close();
    // The step must not create a record-table database for a project that had none.
    EXPECT_FALSE(QFile::exists(bare.path(Kind::ProjectRecordTables)));
    EXPECT_EQ(storedVersion(bare.path(Kind::Project)), 72);

    // When the old file cannot move aside, nothing changes.
    Cache blocked;
    blocked.write(Kind::Project, 76);
    blocked.write(Kind::ProjectRecordTables, 76);
    exec(blocked.path(Kind::Project), "UPDATE SchemaVersion SET version_num = 71");
    // A file where the backups folder goes.
    QFile blocker(blocked.folder() + "SchemaUpdateBackups");
    // Opening for writing creates the file, which then stands in the way of the folder. This has
    // to happen before the step runs, as the step is what makes the folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const PersistenceManagerResult refused =
        runStep(blocked, Kind::Project, &DatabaseSchemaSteps::update_Project_v71_to_v72);
    EXPECT_FALSE(refused.success);
    // The reason starts with the step's name, so a failure can be traced to its step; the folder
    // path that follows is not compared.
    EXPECT_TRUE(refused.reason.startsWith("update_Project_v71_to_v72(): cannot make the private folder "))
        << refused.reason.toStdString();
    blocked.close();
    // The old database is still under its own name with its row, so a refused reset loses nothing.
    EXPECT_EQ(column(blocked.path(Kind::ProjectRecordTables), "SELECT COUNT(*) FROM RecordTables"), QStringList{"1"});
    // No half-finished replacement is left beside it either.
    EXPECT_FALSE(QFile::exists(blocked.path(Kind::ProjectRecordTables) + ".new"));
    // The version stays 71, so the next update starts with this step again.
    EXPECT_EQ(storedVersion(blocked.path(Kind::Project)), 71);
}

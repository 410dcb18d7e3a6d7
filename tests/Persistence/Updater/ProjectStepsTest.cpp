// The project steps on databases written at their versions: what each
// changes, how each fails on a planted conflicting object (the database then
// exactly as before), the move of the model streams, the pending-queue drops
// and runs that complete once a planted object is removed.

#include <QFile>

#include "DatabaseSchemaSteps.h"
#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// Looks up the project's database in the open manager and has the step that starts at `from` run
// alone on it, without the later steps of a full run. `discards`, if given, receives whether the
// step marked the database as having lost rows. The manager stays open afterwards, so callers
// close the cache before they read the file by its path.
PersistenceManagerResult runProjectStep(Cache& cache, int from, bool* discards = nullptr)
{
    PersistenceManager_SQL& manager = cache.open();
    return runStep(manager, DatabaseSchemaSteps::ProjectStepEntries(),
                   manager.GetProjectDatabase(OldCache::ProjectId(), QUuid()).database, OldCache::ProjectId(), from,
                   discards);
}

// Empty parts are skipped, so an empty text runs nothing and a case can leave its statements
// blank. A single statement must not contain a line break, as it would be cut in two.
void runStatements(const QString& path, const char* statements)
{
    // One statement a line (trigger bodies hold semicolons).
    for (const QString& statement : QString::fromLatin1(statements).split('\n', Qt::SkipEmptyParts))
        exec(path, statement);
}

// The project registered under the fixture's firm in a current master, at a
// version below the current one (so that a run visits it).
void registerProject(Cache& cache)
{
    // The callers write no master of their own; opening the cache puts a current one in place, and
    // closing it frees the file for the insert. The row has four values, so the registry must have
    // its schema_version column already.
    cache.open();
    cache.close();
    exec(cache.path(Kind::Master), QStringLiteral("INSERT INTO ProjectDatabases VALUES ('%1', '%2', '%3', 56)")
                                       .arg(OldCache::ProjectId().toString(), OldCache::FirmId().toString(),
                                            OldCache::FileName(Kind::Project)));
}

// One step with what is needed to see it succeed and to see it fail. The two runs use separate
// caches, so `before` and `plant` do not meet.
struct StepCase {
    int from;
    const char* before;   // statements run before the successful step
    // Its first column is compared with `changed`, row by row. In 19->20, for example, byte_size
    // is first set to 0 in one row and 40 in another; "3,40" then shows that the zero was
    // recomputed and the 40 left alone.
    const char* check;    // its change: a query (empty: only the version changes)
    QStringList changed;
    // One statement a line, as for `before`. Empty means that the case has no failing run.
    const char* plant;    // statements that make the step fail
    const char* failure;  // the start of its reason
};

// Four tables that look like queues. The first, in small letters with capital hex digits, is a
// real queue name because SQLite ignores letter case in table names, and it has to go. The others
// have to stay: one has " x" behind the id, one has only 1234 as its id, and one has an X in
// front.
const char* const kPendingDecoys =
    "CREATE TABLE pendingprojectdiffs_ABCDEF01_2345_4789_8ABC_DEF012345678 (sequence_num INTEGER PRIMARY KEY)\n"
    "CREATE TABLE \"PendingProjectDiffs_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9 x\" (a)\n"
    "CREATE TABLE PendingProjectDiffs_1234 (a)\n"
    "CREATE TABLE XPendingProjectDiffs_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9 (a)";
// LIKE ignores the case of ASCII letters and the pattern is open at both ends, so this lists the
// lower-case decoy and the one with the leading X too, if they are still there.
// PendingProjectDiffsArchive matches as well and belongs in each expected list.
const char* const kPendingLeft =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%pendingprojectdiffs%' ORDER BY name";

}  // namespace

// Each case writes the project at its version, runs one step and looks for its change; a second
// copy then gets an obstacle and must come out of the failed step unchanged. The expected values
// come from the fixture's rows: 28->29 gives "1110,0000,1110", three model versions each with
// three flags and a generation mode, which shows that the flag is carried over per version and not
// spread from one row to the rest.
TEST(SchemaUpdaterProjectSteps, EachStepChangesOrFailsAsAWhole)
{
    // clang-format off
    const QList<StepCase> cases = {
        {1, "", "SELECT group_concat(name) FROM pragma_table_info('MeshData') WHERE name LIKE '%strokes%'",
         {"has_strokes,strokes_protobuf_bytes"}, "ALTER TABLE MeshData ADD COLUMN has_strokes INT", "ALTER TABLE failed"},
        {2, "", "SELECT group_concat(num_object_property_diff_lists) || ' ' || (SELECT COUNT(*) FROM ObjectPropertyDiffStream) FROM SceneGraphInfo",
         {"4,5,6 1"}, "DROP TABLE MetadataDiffStream", "update_Project_v2_to_v3 ALTER TABLE #2 failed: Error #:1 database: no such table: MetadataDiffStream"},
        {4, "", "", {}, "CREATE TRIGGER planted BEFORE INSERT ON SchemaVersion BEGIN SELECT RAISE(ABORT, 'planted'); END", "Error #:"},
        {5, "", "SELECT name FROM sqlite_master WHERE name IN ('FileChunk', 'FileInfo', 'DocumentLinks') ORDER BY name",
         {"DocumentLinks", "FileChunk", "FileInfo"}, "CREATE INDEX DocumentLinks ON Project (id)",
         "update_Project_v5_to_v6: CreateTable_DocumentLinks failed: Error #:1 database: there is already an index named DocumentLinks"},
        {7, "", "SELECT COUNT(*) FROM ProjectDiffStream", {"0"}, "CREATE INDEX ProjectDiffStream ON Project (id)",
         "update_Project_v7_to_v8: CreateTable_ProjectDiffStream() failed: "},
        {8, "", "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name = 'ProxySet') || ' ' || group_concat(is_proxy) FROM SceneGraphInfo",
         {"1 0,0,0"}, "ALTER TABLE SceneGraphInfo ADD COLUMN is_proxy INT", "update_Project_v8_to_v9: ADD COLUMN is_proxy failed: "},
        {9, "", "SELECT COUNT(*) FROM JunkDrawer", {"0"}, "CREATE INDEX JunkDrawer ON Project (id)",
         "update_Project_v9_to_v10: CreateTable_JunkDrawer() failed: "},
        {10, "", "SELECT name FROM sqlite_master WHERE name IN ('SensorData', 'SensorDescriptor') ORDER BY name",
         {"SensorData", "SensorDescriptor"}, "CREATE INDEX SensorDescriptor ON Project (id)",
         "update_Project_v10_to_v11: CreateTable_SensorDescriptor_DEPRECATED() failed: "},
        // SensorDescriptor has kiv_sensor_id already: the addition fails harmlessly.
        {11, "", "SELECT COUNT(*) FROM SensorDataRange", {"0"}, "CREATE INDEX SensorDataRange ON Project (id)",
         "update_Project_v11_to_v12: CreateTable_SensorDataRange() failed: "},
        {15, "", "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('SensorDescriptor', 'BacnetObjectDescriptor', 'SensorInfo', "
                 "'ChartSet', 'PollingGroup', 'PollingGroupAssociations', 'SensorData', 'SensorDataRange') ORDER BY name",
         {"BacnetObjectDescriptor", "ChartSet", "PollingGroup", "PollingGroupAssociations", "SensorData", "SensorDataRange", "SensorInfo"},
         "DROP TABLE SensorDataRange", "update_project_v15_to_v16: Drop table SensorDataRange failed: "},
        {16, "", "SELECT group_concat(name) FROM pragma_table_info('BacnetObjectDescriptor') WHERE name = 'description'",
         {"description"}, "ALTER TABLE PollingGroup ADD COLUMN enabled INT", "update_project_v16_to_v17: Alter table PollingGroup failed: "},
        // A NULL blob counts 0; versions of a model stream 500.
        {17, "", "SELECT (SELECT group_concat(byte_size) FROM VisibilityState) || ' ' || (SELECT group_concat(byte_size) FROM "
                 "SceneGraphInfo) || ' ' || (SELECT group_concat(byte_size) FROM ProjectDiffStream)",
         {"0,3 500,500,500 3,2"}, "ALTER TABLE ProxySet ADD COLUMN byte_size INT", "update_Project_v17_to_v18: ProxySet byteSizeUpdate() failed: "},
        {18, "", "SELECT name FROM sqlite_master WHERE name IN ('PulseChart', 'PulseChartSensors', 'ChartSet') ORDER BY name",
         {"PulseChart", "PulseChartSensors"}, "DROP TABLE ChartSet", "update_Project_v18_to_v19: Drop table ChartSet failed: "},
        {19, "UPDATE ProjectDiffStream SET byte_size = 0 WHERE sequence_num = 0\nUPDATE ProjectDiffStream SET byte_size = 40 WHERE "
             "sequence_num = 1\nUPDATE SceneGraphInfo SET byte_size = 0 WHERE num_object_property_diff_lists = 5",
         "SELECT (SELECT group_concat(byte_size) FROM ProjectDiffStream) || ' ' || (SELECT group_concat(byte_size) FROM SceneGraphInfo)",
         {"3,40 500,500,500"}, "DROP TABLE ProxySet", "update_Project_v19_to_v20: ProxySet byteSizeBugFix() failed: "},
        {20, "", "SELECT t.name || ' ' || (SELECT name FROM pragma_table_info(t.name) ORDER BY cid DESC LIMIT 1) || ' ' || "
                 "(SELECT COUNT(*) FROM pragma_table_info(t.name)) FROM sqlite_master t WHERE t.name IN ('Project', 'ProjectDiffStream', "
                 "'VisibilityState', 'FileChunk', 'ProxySet', 'SceneGraphNodeDiffStream', 'MeshDataDiffStream', 'ObjectPropertyDiffStream', "
                 "'JunkDrawer') ORDER BY t.name",
         {"FileChunk protobuf_bytes 5", "JunkDrawer byte_size 4", "MeshDataDiffStream protobuf_bytes 7", "ObjectPropertyDiffStream protobuf_bytes 7",
          "Project protobuf_bytes 6", "ProjectDiffStream protobuf_bytes 6", "ProxySet protobuf_bytes 3", "SceneGraphNodeDiffStream protobuf_bytes 7",
          "VisibilityState protobuf_bytes 3"},
         "CREATE TABLE ProxySet_old (a)", "update_Project_v20_to_v21 failed: Error #:1 database: there is already another table"},
        {21, "", "SELECT COUNT(*) FROM DPA_DocLibrary", {"0"}, "CREATE INDEX DPA_DocLibrary ON Project (id)", "update_Project_v21_to_v22 failed: "},
        {22, "", "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('AccessScopeCommand', 'PendingAccessScopeCommandQueue')", {"2"},
         "CREATE INDEX PendingAccessScopeCommandQueue ON Project (id)", "update_Project_v22_to_v23 failed: "},
        {24, "", "SELECT tbl_name FROM sqlite_master WHERE name = 'version_index'", {"MeshDataInfo"}, "DROP TABLE MeshDataInfo",
         "update_Project_v24_to_v25 failed: "},
        // Each version keeps its own flag.
        {28, "", "SELECT group_concat(has_exploded_scene_graph_nodes || has_exploded_mesh_data || has_exploded_object_properties || "
                 "guid_generation_mode) FROM SceneGraphInfo",
         {"1110,0000,1110"}, "ALTER TABLE SceneGraphInfo RENAME COLUMN has_exploded_tables TO flag",
         "update_Project_v28_to_v29: modify SceneGraphInfo failed: "},
        // Two commands of one id: numbered in timestamp order.
        {34, "", "SELECT group_concat(seq_num || ':' || timestamp) FROM (SELECT * FROM AccessScopeCommand ORDER BY seq_num)",
         {"0:2020-01-01T00:00:00Z,1:2020-01-02T00:00:00Z"}, "CREATE TABLE AccessScopeCommand_old (a)", "update_Project_v34_to_v35: failed: "},
        {40, "", "SELECT COUNT(*) FROM PDFAnnotation", {"0"}, "CREATE INDEX PDFAnnotation ON Project (id)", "update_Project_v40_to_v41 failed: "},
        {43, "", "SELECT name || ' ' || IFNULL(origin_project_id, 'empty') FROM FileInfo", {"plan.pdf empty"},
         "CREATE TABLE FileInfo_old (a)", "update_Project_v43_to_v44: failed: "},
        {45, "", "SELECT COUNT(*) FROM pragma_table_info('FileInfo') WHERE name = 'file_size'", {"1"},
         "ALTER TABLE FileInfo ADD COLUMN file_size INT", "update_Project_v45_to_v46: failed: "},
        {51, "", "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ObjectProperty', 'ObjectPropertyData', 'ObjectPropertyIdLookup')) "
                 "|| ' ' || group_concat(has_exploded_object_properties) FROM SceneGraphInfo",
         {"0 0,0,0"}, "DROP TABLE ObjectPropertyIdLookup", "update_Project_v51_to_v52: failed: "},
        {53, "", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'AccessScopeCommand'", {"0"}, "DROP TABLE AccessScopeCommand",
         "update_Project_v53_to_v54: failed: "},
        {66, "CREATE TABLE ProjectSnapshot (app_name VARCHAR(128), seq_num INTEGER NOT NULL DEFAULT 0, version CHAR(38), data LONGBLOB, "
             "PRIMARY KEY(app_name, seq_num))\nINSERT INTO ProjectSnapshot VALUES ('a', 0, 'v', x'00')",
         "SELECT COUNT(*) FROM ProjectSnapshot", {"0"}, "CREATE VIEW ProjectSnapshot AS SELECT 1 AS a",
         "update_Project_v66_to_v67: failed: Error #:1 database: cannot modify ProjectSnapshot because it is a view"},
        {67, "", "SELECT (SELECT COUNT(*) FROM Project) || ' ' || (SELECT COUNT(*) FROM sqlite_master WHERE name = 'ProjectVersion')",
         {"0 1"}, "CREATE INDEX ProjectVersion ON Project (id)", "update_Project_v67_to_v68: failed: "},
        // Only the queues named exactly: other letter case of the hex digits
        // is one, longer or shorter names are not.
        {72, kPendingDecoys, kPendingLeft,
         {"PendingProjectDiffsArchive", "PendingProjectDiffs_1234", "PendingProjectDiffs_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9 x",
          "XPendingProjectDiffs_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9"},
         "", ""},
        {74, "", kPendingLeft, {"PendingProjectDiffsArchive"}, "", ""},
        {75, "", "SELECT link_id || ' ' || archive_entity_id || ' ' || archive_entity_version || ' ' || archive_entity_type FROM DocumentLinks",
         {"{e4f5a6b7-c8d9-4e0f-9a2b-3c4d5e6f7081} {d3e4f5a6-b7c8-4d9e-8f1a-2b3c4d5e6f70} {00000000-0000-0000-0000-000000000001} File"},
         "ALTER TABLE DocumentLinks ADD COLUMN archive_entity_type INT",
         "update_Project_v75_to_v76: Alter table DocumentLinks add column archive_entity_type: "},
    };
    // clang-format on
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.from);
        {
            Cache cache;
            cache.write(Kind::Project, c.from);
            const QString path = cache.path(Kind::Project);
            runStatements(path, c.before);
            // Taken after the preparing statements, so that they do not count as a change made by
            // the step. The `false` leaves the version out: 4->5 has to match this dump although
            // its version moves to 5.
            const QStringList before = dump(path, false);
            const PersistenceManagerResult result = runProjectStep(cache, c.from);
            EXPECT_TRUE(result.success) << result.reason.toStdString();
            cache.close();
            EXPECT_EQ(storedVersion(path), c.from + 1);
            // Without a query the step may change nothing but the version, so the whole content is
            // compared instead.
            if (QLatin1String(c.check).isEmpty())
                EXPECT_EQ(dump(path, false), before);
            else
                EXPECT_EQ(column(path, QLatin1String(c.check)), c.changed);
        }
        // 72->73 and 74->75 have no obstacle here. The first commits its drops before it writes
        // the version, so a failure there does not leave the database as it was; the test of
        // blocked runs covers it.
        if (QLatin1String(c.plant).isEmpty())
            continue;
        Cache cache;
        cache.write(Kind::Project, c.from);
        const QString path = cache.path(Kind::Project);
        runStatements(path, c.plant);
        // Taken with the obstacle in place, so that the obstacle is part of both dumps, and this
        // time with the version, which must not move either.
        const QStringList before = dump(path);
        const PersistenceManagerResult result = runProjectStep(cache, c.from);
        EXPECT_FALSE(result.success);
        // Only the start is compared. Where the case spells out the database's message, as "no
        // such table: MetadataDiffStream" in 2->3, it also proves that the planted statement was
        // the cause.
        EXPECT_TRUE(result.reason.startsWith(QLatin1String(c.failure))) << result.reason.toStdString();
        cache.close();
        // Equality covers what the step had done before it met the obstacle: in 2->3 it is the
        // second ALTER that fails, so any trace of the first would show here.
        EXPECT_EQ(dump(path), before);
    }
}

// Steps that drop rows they do not carry over mark the database, so that the
// copy made before the run stays, and say so; with nothing to drop they do
// not, and the other steps never do.
TEST(SchemaUpdaterProjectSteps, StepsThatDiscardRowsKeepTheBackup)
{
    // A step, the rows it finds, and whether it has to report them as lost.
    struct DiscardCase {
        int from;
        const char* prepare;  // statements adding or removing rows of the tables the step drops
        bool discards;
        // Compared as the start of a reported line after the project's id has replaced %1; empty
        // where nothing is discarded.
        const char* line;  // its start, %1 the project
    };
    // 15, 18 and 74 each appear with rows and without, which shows that the mark follows the rows
    // and not the step. Counts come from the fixture unless `prepare` adds to them: 53->54 finds
    // the fixture's two access-scope commands, while 15->16 reports the one SensorData row
    // inserted here.
    const QList<DiscardCase> cases = {
        {15, "INSERT INTO SensorData (kiv_sensor_id, timestamp) VALUES ('s', 't')", true,
         "update_Project_v15_to_v16: 1 rows of SensorData in %1"},
        {15, "", false, ""},
        {18, "INSERT INTO ChartSet (set_id) VALUES ('c')", true, "update_Project_v18_to_v19: 1 rows of ChartSet in %1"},
        {18, "", false, ""},
        {53, "", true, "update_Project_v53_to_v54: 2 rows of AccessScopeCommand in %1"},
        {66, "", false, ""},
        {67, "", true, "update_Project_v67_to_v68: 1 rows of Project in %1"},
        {72, "", true, "Dropped 2 unsent project diffs of PendingProjectDiffs_4e5f6071_8293_4a41_b5c6_d7e8f9a0b1c2 in project %1"},
        {74, "", true, "Dropped 1 unsent project diffs of PendingProjectDiffs_5f607182_93a4_4b52_86d7_e8f9a0b1c2d3 in project %1"},
        // Empty queues go without a line and without keeping the copy.
        {74, "DELETE FROM PendingProjectDiffs_5f607182_93a4_4b52_86d7_e8f9a0b1c2d3", false, ""},
        {5, "", false, ""},
        {34, "", false, ""},
        {75, "", false, ""},
    };
    for (const DiscardCase& c : cases) {
        SCOPED_TRACE(c.from);
        Cache cache;
        cache.write(Kind::Project, c.from);
        runStatements(cache.path(Kind::Project), c.prepare);
        // Has to exist before the step runs, so that the lines the step reports are collected.
        Lines lines;
        // Starts as false, so a true can come only from the step.
        bool discards = false;
        EXPECT_TRUE(runProjectStep(cache, c.from, &discards).success);
        EXPECT_EQ(discards, c.discards);
        if (c.discards) {
            EXPECT_TRUE(lines.hasStarting(QString::fromLatin1(c.line).arg(OldCache::ProjectId().toString())))
                << lines.all().join('\n').toStdString();
        }
    }
}

namespace {

// A model stream's id serves as the id of its scene graph, so the stream alone is enough to find
// the file it was moved to.
QString sceneGraphPath(const Cache& cache, const QUuid& stream)
{
    return cache.path(PersistenceManager_SQL::GetSceneGraphDatabaseName(stream));
}

// The scene-graph tables that 56->57 takes out of the project. A count of 0 means that all eleven
// are gone; a single one left behind would already show.
const char* const kElevenTables =
    "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('SceneGraphInfo', 'SceneGraphNodeDiffStream', "
    "'MeshDataDiffStream', 'ObjectPropertyDiffStream', 'MeshData', 'MeshDataExtents', 'MeshDataInfo', "
    "'SceneGraphNode', 'SceneGraphNode_Child', 'SceneGraphNode_Parent', 'SceneGraphNode_RevitId')";

}  // namespace

// Checks both sides of the move: the project has lost the tables, and each stream has a database
// of its own with its rows and nobody else's, entered in the master's registry.
TEST(SchemaUpdaterProjectSteps, FiftySixMovesEachModelStreamIntoItsOwnDatabase)
{
    Cache cache;
    cache.write(Kind::Project, 56);
    // The step enters each new database under the project's firm, which it can find only if the
    // project is registered. The master is current here, so the registration happens within the
    // step.
    registerProject(cache);
    const PersistenceManagerResult result = runProjectStep(cache, 56);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    cache.close();
    const QString project = cache.path(Kind::Project);
    EXPECT_EQ(storedVersion(project), 57);
    EXPECT_EQ(column(project, kElevenTables), QStringList{"0"});

    const QList<QUuid> streams = OldCache::ProjectModelStreamIds();
    // Reads as version, three flags, number of property diff lists, then the row counts of the
    // node and mesh diff tables. The first stream has two versions, with 4 and 5 lists, and the
    // second has one with 6. The counts cover the whole table, so "2 1" repeats on both rows of
    // the first stream.
    const QStringList expected[] = {
        {"{00000000-0000-0000-0000-000000000001} 000 4 | 2 1", "{00000000-0000-0000-0000-000000000002} 000 5 | 2 1"},
        {"{00000000-0000-0000-0000-000000000001} 000 6 | 1 1"},
    };
    // `expected` has one entry per stream in the order of the ids; a further stream in the fixture
    // needs a further entry, or the index runs past the array.
    for (int i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        const QString path = sceneGraphPath(cache, streams[i]);
        // The project stands at 57 after this one step, but the new databases are made in the
        // current layout and start at 76.
        EXPECT_EQ(storedVersion(path), 76);
        EXPECT_EQ(column(path, "SELECT version || ' ' || has_exploded_scene_graph_nodes || has_exploded_mesh_data || "
                               "has_exploded_object_properties || ' ' || num_object_property_diff_lists || ' | ' || "
                               "(SELECT COUNT(*) FROM SceneGraphNodeDiffStream) || ' ' || (SELECT COUNT(*) FROM "
                               "MeshDataDiffStream) FROM SceneGraphInfo WHERE id = '"
                               + streams[i].toString() + "' ORDER BY version"),
                  expected[i]);
        // Rows of another stream must not come along, or one model version would be stored in two
        // databases.
        EXPECT_EQ(column(path, "SELECT COUNT(*) FROM SceneGraphInfo WHERE id <> '" + streams[i].toString() + "'"),
                  QStringList{"0"});
        EXPECT_EQ(column(cache.path(Kind::Master),
                         "SELECT firm_id || ' ' || schema_version FROM SceneGraphDatabases WHERE scene_graph_id = '"
                             + streams[i].toString() + "'"),
                  QStringList{OldCache::FirmId().toString() + " 76"});
    }

    // Without scene-graph tables nothing moves and the drops succeed.
    Cache bare;
    // This project is left unregistered and lacks two of the tables. A missing SceneGraphInfo
    // counts as having no streams, so no firm is looked up, no file is made, and the drops have to
    // put up with tables that are not there.
    bare.write(Kind::Project, 56);
    runStatements(bare.path(Kind::Project), "DROP TABLE SceneGraphInfo\nDROP TABLE MeshData");
    EXPECT_TRUE(runProjectStep(bare, 56).success);
    bare.close();
    EXPECT_EQ(storedVersion(bare.path(Kind::Project)), 57);
    EXPECT_FALSE(QFile::exists(sceneGraphPath(bare, streams[0])));
}

// The step copies every stream before it drops anything from the project, because the project
// holds the sole copy until then. A failed listing and a failed copy both have to leave the
// project whole, and a later run has to pick up where the first one stopped.
TEST(SchemaUpdaterProjectSteps, FiftySixStopsBeforeAnyDropAndARepeatedRunCompletes)
{
    const QList<QUuid> streams = OldCache::ProjectModelStreamIds();
    // A listing that fails for another reason than a missing table.
    {
        Cache cache;
        cache.write(Kind::Project, 56);
        const QString project = cache.path(Kind::Project);
        // The table is still there but its id column is not, so the listing fails with another
        // message than a missing table. Taking this for "no streams" would lead straight to the
        // drops and lose the rows.
        exec(project, "ALTER TABLE SceneGraphInfo RENAME COLUMN id TO stream_id");
        const QStringList before = dump(project);
        const PersistenceManagerResult result = runProjectStep(cache, 56);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.reason.startsWith("update_Project_v56_to_v57() listing the model streams failed: Error #:1 "
                                             "database: no such column: id"))
            << result.reason.toStdString();
        cache.close();
        EXPECT_EQ(dump(project), before);
        // The listing comes before any database is made, so even the first stream has no file.
        EXPECT_FALSE(QFile::exists(sceneGraphPath(cache, streams[0])));
    }

    // The second stream's database is in the way: the first stream moves,
    // the project keeps everything; once it is gone the run completes and
    // skips what the first attempt moved.
    Cache cache;
    // From here on the whole run is used instead of the single step, and the run visits the
    // project only because it is registered.
    cache.write(Kind::Project, 56);
    registerProject(cache);
    const QString project = cache.path(Kind::Project);
    const QString blocking = sceneGraphPath(cache, streams[1]);
    // The blocking file passes for a current scene-graph database: it has SceneGraphInfo and a
    // version of 76, so no upgrade step touches it. The table has one column, though, and the copy
    // inserts 17 values, which SQLite refuses.
    exec(blocking, "CREATE TABLE SceneGraphInfo (id CHAR(38))");
    exec(blocking, "CREATE TABLE SchemaVersion (version_num INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(version_num))");
    exec(blocking, "INSERT INTO SchemaVersion VALUES (76)");
    const QStringList before = dump(project);
    PersistenceManagerResult result = cache.update();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.startsWith("Error #:1 database: ")) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.contains("has 1 columns but 17 values were supplied"))
        << result.reason.toStdString();
    cache.close();
    // The dump includes the version, so the project is still at 56 with all its rows, those of the
    // stream already moved included.
    EXPECT_EQ(dump(project), before);
    // The first stream's copy is committed in its own file and outlives the failure on the second.
    EXPECT_EQ(column(sceneGraphPath(cache, streams[0]), "SELECT COUNT(*) FROM SceneGraphNodeDiffStream"),
              QStringList{"2"});

    // The cache was closed above, since Windows may refuse to remove a file that is still open.
    // With the file gone, the next run makes the second stream's database anew.
    QFile::remove(blocking);
    result = cache.update();
    EXPECT_TRUE(result.success) << result.reason.toStdString();
    cache.close();
    EXPECT_EQ(storedVersion(project), 76);
    // Still 2 and not 4: the stream moved by the first attempt is recognised and not copied again.
    EXPECT_EQ(column(sceneGraphPath(cache, streams[0]), "SELECT COUNT(*) FROM SceneGraphNodeDiffStream"),
              QStringList{"2"});
    EXPECT_EQ(column(sceneGraphPath(cache, streams[1]), "SELECT COUNT(*) FROM SceneGraphInfo"), QStringList{"1"});
    // One row for each stream, so the repeated run did not register the first one twice.
    EXPECT_EQ(column(cache.path(Kind::Master), "SELECT COUNT(*) FROM SceneGraphDatabases"), QStringList{"2"});
}

// An old master cannot register the new databases when 56->57 makes them;
// the run registers them under the project's firm once the master is
// current, and only those still unregistered.
TEST(SchemaUpdaterProjectSteps, NewSceneGraphDatabasesAreRegisteredOnceTheMasterIsCurrent)
{
    // SceneGraphDatabases comes into the master with its own step 56->57, so a master at 50 has no
    // table yet to take the new databases.
    Cache cache;
    cache.write(Kind::Master, 50);
    cache.write(Kind::Project, 56);
    Lines lines;
    const PersistenceManagerResult result = cache.update();
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    cache.close();
    QStringList expected;
    // The expected rows are put together in the order of the stream ids and the query sorts by
    // scene_graph_id, so the fixture has to give the ids in ascending order.
    for (const QUuid& stream : OldCache::ProjectModelStreamIds()) {
        expected << stream.toString() + " " + OldCache::FirmId().toString() + " 76";
        EXPECT_TRUE(lines.has("Registered scene-graph database " + stream.toString() + " under firm "
                              + OldCache::FirmId().toString()));
    }
    EXPECT_EQ(column(cache.path(Kind::Master), "SELECT scene_graph_id || ' ' || firm_id || ' ' || schema_version "
                                               "FROM SceneGraphDatabases ORDER BY scene_graph_id"),
              expected);
    // Nothing may be left waiting once the registrations are in the master; a remaining entry
    // would be one that a later run could take up again.
    EXPECT_FALSE(QFile::exists(cache.backups() + "SceneGraphRegistrations"));
}

// A run stopped by a planted object completes once the object is removed.
// 72->73 commits its drops before the version is written: when the write
// fails the queues are gone already and the version stays.
TEST(SchemaUpdaterProjectSteps, RunBlockedByAPlantedObjectCompletesAfterItsRemoval)
{
    // One database that is run twice: with the obstacle, and again after its removal.
    struct BlockedCase {
        // The version the file starts at. From 0, many steps succeed before the blocked one; from
        // 72, the first step is already the blocked one.
        int writtenAt;
        const char* plant;
        const char* remove;
        const char* reasonStart;
        // The version in the file after the failed run, that is, the last step completed: 21 when
        // 21->22 is blocked.
        int stoppedAt;
        const char* check;  // after the failed run and after the complete one
        QStringList failed;
        QStringList completed;
    };
    // In the first case the "0,3" filled in by 17->18 is there after the failure, since each
    // finished step is kept, and is the same at the end, since the second run goes on from 21. In
    // the second case the queues are already gone at 72, so the repeated step finds nothing to
    // drop and has just its version left to write.
    const QList<BlockedCase> cases = {
        {0, "CREATE INDEX DPA_DocLibrary ON PendingProjectDiffsArchive (sequence_num)", "DROP INDEX DPA_DocLibrary",
         "update_Project_v21_to_v22 failed: ", 21, "SELECT group_concat(byte_size) FROM VisibilityState", {"0,3"}, {"0,3"}},
        {72, "CREATE TRIGGER planted BEFORE INSERT ON SchemaVersion BEGIN SELECT RAISE(ABORT, 'planted'); END",
         "DROP TRIGGER planted", "Error #:", 72, kPendingLeft, {"PendingProjectDiffsArchive"},
         {"PendingProjectDiffsArchive"}},
    };
    for (const BlockedCase& c : cases) {
        SCOPED_TRACE(c.writtenAt);
        Cache cache;
        cache.write(Kind::Project, c.writtenAt);
        // The registry gets 56 whatever the file holds. That number makes the run visit the
        // project, but the steps start from the version in the file: the case written at 0 gets as
        // far as 21.
        registerProject(cache);
        const QString project = cache.path(Kind::Project);
        exec(project, QLatin1String(c.plant));
        PersistenceManagerResult result = cache.update();
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.reason.startsWith(QLatin1String(c.reasonStart))) << result.reason.toStdString();
        cache.close();
        EXPECT_EQ(storedVersion(project), c.stoppedAt);
        EXPECT_EQ(column(project, QLatin1String(c.check)), c.failed);
        // Done while the cache is closed, so that the next update opens the file without the
        // obstacle.
        exec(project, QLatin1String(c.remove));
        result = cache.update();
        EXPECT_TRUE(result.success) << result.reason.toStdString();
        cache.close();
        EXPECT_EQ(storedVersion(project), 76);
        EXPECT_EQ(column(project, QLatin1String(c.check)), c.completed);
    }
}

namespace {

// Tables with their columns (name, declared type, not null, default, key
// position, in order) and the indexes, leaving out the pending queues, whose
// names a fixture chooses per version.
QStringList layoutOf(const QString& path)
{
    QStringList layout;
    for (const QString& table : tables(path)) {
        if (table.startsWith("PendingProjectDiffs_"))
            continue;
        // One line per table; SchemaVersion as created for the blocking file above would read
        // "SchemaVersion: version_num INTEGER 1 0 1". "notnull" is quoted because it is an SQLite
        // keyword. IFNULL is needed because joining text with NULL gives NULL and group_concat
        // skips NULLs, so a column without a default would drop out of the layout. value(0) gives
        // an empty text if the query returns no row.
        layout << table + ": "
                + column(path, "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                               "IFNULL(dflt_value, '-') || ' ' || pk, ', ') FROM pragma_table_info('"
                               + table + "')")
                      .value(0);
    }
    // SQLite makes the autoindex entries itself for key constraints and names them by its own
    // scheme, so they are left out. Named indexes are compared by name and table.
    return layout + column(path, "SELECT name || ' on ' || tbl_name FROM sqlite_master WHERE type = 'index' AND name "
                                 "NOT LIKE 'sqlite_autoindex%' ORDER BY name");
}

}  // namespace

// The old-cache layouts follow the steps: each step turns the database a
// fixture has at its version into the one the fixture has at the next.
TEST(SchemaUpdaterProjectSteps, EachStepLeadsToTheNextVersionsLayout)
{
    // Walks the step list itself, so a step added there is checked too and needs a fixture for the
    // version it leads to. Rows play no part in the comparison.
    for (const StepEntry& entry : DatabaseSchemaSteps::ProjectStepEntries()) {
        // 71->72 works on the record-table database; 76 is the creation
        // script's layout, which upgraded databases differ from.
        if (entry.from == 71 || entry.from == 75)
            continue;
        SCOPED_TRACE(entry.from);
        Cache stepped;
        stepped.write(Kind::Project, entry.from);
        EXPECT_TRUE(runProjectStep(stepped, entry.from).success);
        stepped.close();
        Cache written;
        written.write(Kind::Project, entry.from + 1);
        // Columns are listed in table order, so a step that appends a column where the next
        // fixture has it in the middle fails here even if the names and types agree. A difference
        // can lie in the step or in either of the two fixtures.
        EXPECT_EQ(layoutOf(stepped.path(Kind::Project)), layoutOf(written.path(Kind::Project)));
    }
}

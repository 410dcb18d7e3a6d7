// The firm-directory steps, each on a firm directory written at its
// version: what it changes, and with a conflicting object planted, its
// failure text and a database left exactly as it was.

#include <algorithm>

#include "DatabaseSchemaSteps_FirmDirectory.h"
#include "FirmDirectoryTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// A macro rather than a constant, because the compiler only joins string literals: FIRM is pasted
// into SQL text and into expected rows such as `FIRM " " FIRM`. It is the id of the fixture firm,
// which the steps write as the access group.
#define FIRM "{6a1c2f0e-3d4b-4c5a-9e8f-0a1b2c3d4e5f}"
// The all-zero id in the braced form the database stores. The steps use it for a version that is
// not set, and step 3 also uses it as the id of the firm-wide scope.
#define NULL_ID "{00000000-0000-0000-0000-000000000000}"

// One step with what its two runs need. The plain run uses check, expected and discards, and the
// planted run uses plant and failure. The char pointers own nothing, so whatever they point to has
// to outlive the case.
struct FirmStepCase {
    int from;
    const char* prepare;  // run before the step in both runs, ';'-separated
    const char* check;    // its first column after the successful run
    // Holds one string for each row of the check, compared in order, so a check that can return
    // several different rows needs an ORDER BY. Two equal rows, as in {"0", "0"}, need none.
    QStringList expected;
    bool discards;        // the step asks for its backup to be kept
    const char* plant;    // makes the step fail
    // Compared as a prefix, so that the database's own message may follow it.
    const char* failure;  // the start of the failure's reason; empty: any reason
};

// SQLite triggers fire once for each row, so a DELETE or UPDATE trigger only stops a step if the
// table holds a row that the step touches. RAISE(ABORT) makes the step's statement fail with the
// text 'planted'.
const char* const kAccessTrigger = "CREATE TRIGGER planted BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'planted'); END";

// The text has a semicolon inside the trigger body. runStatements() recognises it by its leading
// "CREATE TRIGGER" and runs it whole instead of splitting it, so that beginning must stay as it
// is.
QString trigger(const char* event, const char* table)
{
    return QString::fromLatin1(kAccessTrigger).arg(QLatin1String(event), QLatin1String(table));
}

const QString kInsertTrigger = trigger("INSERT", "AccessScope");

}  // namespace

TEST(FirmDirectorySteps, EachStepChangesItsTablesOrFailsLeavingTheDatabase)
{
    // These strings own the bytes that the cases below point to through c_str(). They have to be
    // declared outside the table and stay unchanged until the test ends, or the plant pointers
    // would dangle.
    const std::string insertScope = kInsertTrigger.toStdString();
    const std::string deleteCommands = trigger("DELETE", "AccessScopeCommand").toStdString();
    const std::string updateCommands = trigger("UPDATE", "AccessScopeCommand").toStdString();
    const std::string deleteScopes = trigger("DELETE", "AccessScope").toStdString();
    const std::string updateHeads = trigger("UPDATE", "StreamHead").toStdString();
    // Most plants rely on SQLite keeping tables and indexes in one namespace: an index named
    // JunkDrawer makes CREATE TABLE JunkDrawer fail, and an index with an `_old` name blocks a
    // rename to it. A column added beforehand makes the step's own ADD COLUMN fail as a duplicate.
    // In the checks, joining a NULL with || gives NULL for the whole row, hence the IFNULL(...,
    // '-'). Version 14 has two cases, since its step can fail at AccessScope and at AccessGroups.
    const QList<FirmStepCase> cases = {
        {3, "", "SELECT access_group_id FROM AccessScope WHERE id = '" NULL_ID "' AND version = '" NULL_ID "'",
         {FIRM}, false, insertScope.c_str(), "update_FirmDirectory_v3_to_v4: "},
        {4, "", "SELECT id FROM AccessScope WHERE version = '" NULL_ID "' AND access_group_id = '" FIRM "' ORDER BY id",
         {"{2d3e4f5a-6b7c-4d8e-9fa0-b1c2d3e4f5a6}", "{3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7}",
          "{5a6b7c8d-9ea0-4b1c-8d3e-4f5a6b7c8d9e}"},
         false, insertScope.c_str(), "updateItemAccessScope() failed for LookLibrary: "},
        {6, "", "SELECT COUNT(*) FROM RenderRequest", {"1"}, false,
         "INSERT INTO RenderRequest (id, protobuf_bytes) VALUES ('{00000000-0000-0000-0000-0000000000ff}', x'ff')", ""},
        {9, "", "SELECT COUNT(*) FROM pragma_table_info('JunkDrawer')", {"3"}, false,
         "CREATE INDEX JunkDrawer ON Look (id)", "update_FirmDirectory_v9_to_v10: CreateTable_JunkDrawer() failed: "},
        {14, "", "SELECT access_group_id_sync || ' ' || access_group_id_read || ' ' || access_group_id_write FROM AccessScope",
         {FIRM " " FIRM " " FIRM}, false, "CREATE INDEX tmp_AccessScope ON Look (id)",
         "update_FirmDirectory_v14_to_v15: modify AccessScope failed: "},
        {14, "", "SELECT COUNT(*) FROM AccessGroups", {"0"}, false, "CREATE INDEX AccessGroups ON Look (id)",
         "update_FirmDirectory_v14_to_v15: CreateTable_AccessGroups() failed: "},
        {17, "", "SELECT (SELECT byte_size FROM LookLibrary) || ' ' || (SELECT byte_size FROM JunkDrawer)", {"3 3"}, false,
         "ALTER TABLE Look ADD COLUMN byte_size INTEGER", "update_FirmDirectory_v17_to_v18: Look byteSizeUpdate() failed: "},
        {20, "", "SELECT (SELECT byte_size FROM Look) || ' ' || (SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%_old')",
         {"2 0"}, false, "CREATE INDEX Look_old ON ImageUpdate (id)", "update_FirmDirectory_v20_to_v21 failed: "},
        {22, "", "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('AccessScopeCommand', 'PendingAccessScopeCommandQueue')",
         {"2"}, false, "CREATE INDEX PendingAccessScopeCommandQueue ON Look (id)", "update_FirmDirectory_v22_to_v23 failed: "},
        {24, "", "SELECT tbl_name FROM sqlite_master WHERE name = 'id_version_pair_index'", {"AccessScope"}, false,
         "CREATE TABLE id_version_pair_index (a)", "update_FirmDirectory_v24_to_v25 failed: "},
        {30, "", "SELECT COUNT(*) FROM pragma_table_info('Stash')", {"4"}, false, "CREATE INDEX Stash ON Look (id)",
         "update_FirmDirectory_v30_to_v31 failed: "},
        {31, "", "SELECT publish_pending FROM ProjectCatalog", {"0", "0"}, false,
         "ALTER TABLE ProjectCatalog ADD COLUMN publish_pending INT", "update_FirmDirectory_v31_to_v32: failed: "},
        {32, "", "SELECT COUNT(*) FROM pragma_table_info('SceneGraphCatalog') WHERE name IN ('created_by_name', "
                 "'source_file_name', 'revision_note')",
         {"3"}, false, "ALTER TABLE SceneGraphCatalog ADD COLUMN revision_note INT", "update_FirmDirectory_v32_to_v33: failed: "},
        {34, "", "SELECT id || ' ' || seq_num || ' ' || timestamp FROM AccessScopeCommand",
         {"{8293b4c5-d6e7-4f80-a1b2-c3d4e5f6a7b8} 0 2020-01-01T00:00:00Z"}, false,
         "CREATE INDEX AccessScopeCommand_old ON Look (id)", "update_FirmDirectory_v34_to_v35: failed: "},
        {38, "", "SELECT is_project_group FROM ProjectCatalog", {"0", "0"}, false,
         "ALTER TABLE ProjectCatalog ADD COLUMN is_project_group INT", "update_FirmDirectory_v38_to_v39: failed: "},
        {39, "", "SELECT COUNT(*) FROM pragma_table_info('ProjectCatalog') WHERE name = 'project_group_id'", {"1"}, false,
         "ALTER TABLE ProjectCatalog ADD COLUMN project_group_id INT", "update_FirmDirectory_v39_to_v40: failed: "},
        {41, "", "SELECT ready_to_load FROM ProjectCatalog", {"0", "0"}, false,
         "ALTER TABLE ProjectCatalog ADD COLUMN ready_to_load INT", "update_FirmDirectory_v41_to_v42: failed: "},
        {42, "", "SELECT id || ' ' || IFNULL(project_id, '-') || ' ' || (byte_size = length(protobuf_bytes)) FROM RenderRequest",
         {"{0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9} - 1"}, false, "CREATE INDEX RenderRequest_old ON Look (id)",
         "update_FirmDirectory_v42_to_v43: failed: "},
        {44, "", "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ProjectHead', 'ProjectHeadCommand')", {"2"}, false,
         "CREATE INDEX ProjectHeadCommand ON Look (id)", "update_FirmDirectory_v44_to_v45 failed: "},
        {45, "", "SELECT COUNT(*) FROM pragma_table_info('AccessGroupInfo')", {"2"}, false,
         "CREATE INDEX AccessGroupInfo ON Look (id)", "update_FirmDirectory_v45_to_v46 failed: "},
        {46, "INSERT INTO AccessGroupInfo VALUES ('" FIRM "', 'Firm')",
         "SELECT default_project_group || ' ' || IFNULL(project_id, '-') FROM AccessGroupInfo", {"1 -"}, false,
         "ALTER TABLE AccessGroupInfo ADD COLUMN project_id INT", "update_FirmDirectory_v46_to_v47: failed: "},
        {49, "", "SELECT COUNT(*) FROM pragma_table_info('AccessGroupInfo') WHERE name = 'default_firm_group'", {"1"},
         false, "ALTER TABLE AccessGroupInfo ADD COLUMN default_firm_group INT", "update_FirmDirectory_v49_to_v50: failed: "},
        {50, "", "SELECT (SELECT COUNT(*) FROM AccessScopeCommand) || ' ' || (SELECT COUNT(*) FROM pragma_table_info('AccessGroupInfo'))",
         {"0 4"}, true, deleteCommands.c_str(), "update_FirmDirectory_v50_to_v51: DELETE failed: "},
        {52, "", "SELECT COUNT(*) FROM pragma_table_info('ProjectHeadCommand')", {"9"}, true,
         "DROP TABLE ProjectHeadCommand; CREATE INDEX ProjectHeadCommand ON Look (id)",
         "update_FirmDirectory_v52_to_v53: CREATE TABLE failed: "},
        {55, "", "SELECT (SELECT COUNT(*) FROM ProjectHead) || (SELECT COUNT(*) FROM ProjectHeadCommand) || ' ' || "
                 "(SELECT id || version FROM StreamHead) || ' ' || (SELECT id || ' ' || seq_num || ' ' || stream_id || ' ' || "
                 "from_version || ' ' || to_version || ' ' || is_executed || is_provisional || ' ' || publish_id FROM "
                 "StreamHeadCommand)",
         {"00 {1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9}{00000000-0000-0000-0000-000000000001} "
          "{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5} 0 {1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9} " NULL_ID
          " {00000000-0000-0000-0000-000000000001} 10 " NULL_ID},
         false, "CREATE INDEX StreamHeadCommand ON Look (id)", "update_FirmDirectory_v55_to_v56: CREATE TABLE failed: "},
        {56, "", "SELECT database_name || ' ' || project_id FROM SceneGraphCatalog",
         {"SceneGraph_9a0b1c2d_3e4f_4a5b_8c6d_7e8f9a0b1c2d {1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9}"}, false,
         "ALTER TABLE SceneGraphCatalog ADD COLUMN project_id INT", "update_FirmDirectory_v56_to_v57: ALTER TABLE failed: "},
        {57, "", "SELECT shc_id || ' ' || pm_item || ' ' || (SELECT pk FROM pragma_table_info('PendingStreamHeadCommandItem') "
                 "WHERE name = 'pm_item') FROM PendingStreamHeadCommandItem",
         {"{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5} item one 1"}, false,
         "CREATE INDEX tmp_PendingStreamHeadCommandItem ON Look (id)",
         "update_FirmDirectory_v57_to_v58: modify PendingStreamHeadCommandItem failed: "},
        {60, "", "SELECT COUNT(*) FROM pragma_table_info('AFSConfig')", {"6"}, false, "CREATE INDEX AFSConfig ON Look (id)",
         "update_FirmDirectory_v60_to_v61: create AFSConfig failed: "},
        {62, "", "SELECT is_received FROM AccessScopeCommand", {"1"}, false,
         "ALTER TABLE AccessScopeCommand ADD COLUMN is_received INT", "update_FirmDirectory_v62_to_v63(): alter table failed: "},
        {63, "", "SELECT publish_id || ' ' || (SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                 "('stream_id_from_version_index', 'unique_publish_id_seq_num')) FROM StreamHeadCommand",
         {"{00000000-0000-0000-0000-000000000001} 2"}, false, "CREATE TABLE unique_publish_id_seq_num (a)",
         "update_FirmDirectory_v63_to_v64(): add index failed: "},
        {64, "", "SELECT COUNT(*) FROM pragma_table_info('SceneGraphCatalog') WHERE name = 'source_fingerprint_id'", {"1"},
         false, "ALTER TABLE SceneGraphCatalog ADD COLUMN source_fingerprint_id INT",
         "update_FirmDirectory_v64_to_v65: failed: "},
        {65, "UPDATE AccessScopeCommand SET is_executed = 'true', is_received = 'false'; UPDATE StreamHeadCommand SET "
             "is_executed = 'false', is_provisional = 'maybe'",
         "SELECT (SELECT is_executed || is_received FROM AccessScopeCommand) || ' ' || (SELECT is_executed || ' ' || "
         "is_provisional FROM StreamHeadCommand)",
         {"10 0 maybe"}, false, updateCommands.c_str(), "update_FirmDirectory_v65_to_v66: failed: "},
        {66, "", "SELECT (SELECT COUNT(*) FROM AccessScope) + (SELECT COUNT(*) FROM AccessGroups) + (SELECT COUNT(*) FROM "
                 "AccessScopeCommand) + (SELECT COUNT(*) FROM AccessGroupInfo)",
         {"0"}, true, deleteScopes.c_str(), "update_FirmDirectory_v66_to_v67: failed: "},
        {67, "", "SELECT (SELECT version FROM StreamHead) || ' ' || (SELECT is_executed FROM StreamHeadCommand)",
         {NULL_ID " 0"}, true, updateHeads.c_str(), "update_FirmDirectory_v67_to_v68: failed: "},
        {68, "", "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('AFSStreamHead', 'idx_shc_publish_id')", {"2"}, false,
         "CREATE INDEX AFSStreamHead ON Look (id)", "update_FirmDirectory_v68_to_v69: failed: "},
    };

    // Every version with a step of its own is covered.
    std::set<int> covered;
    // A set, so the two cases for version 14 count once and the comparison with the step list
    // still holds.
    for (const FirmStepCase& c : cases)
        covered.insert(c.from);
    std::set<int> listed;
    for (const StepEntry& entry : DatabaseSchemaSteps::FirmDirectorySteps())
        listed.insert(entry.from);
    // Works in both directions: a step added to the list without a case fails here, and so does a
    // case for a version that has no entry. The cases skip 5 and 7, for example, so the list must
    // not have those either. EXPECT lets the cases run even when the sets differ.
    EXPECT_EQ(covered, listed);

    for (const FirmStepCase& c : cases) {
        SCOPED_TRACE("step from " + std::to_string(c.from));
        // Both runs start from a newly written cache, so the plain run's upgraded file can't reach
        // the planted one.
        for (const bool planted : {false, true}) {
            SCOPED_TRACE(planted ? "planted" : "plain");
            Cache cache;
            cache.write(Kind::FirmDirectory, c.from);
            const QString path = cache.path(Kind::FirmDirectory);
            // Most cases have an empty prepare, which splits into no statements. Version 46 needs
            // one because its check reads a row of AccessGroupInfo, and 65 because it converts
            // words: 'true' and 'false' become 1 and 0, while 'maybe' stays, giving "10 0 maybe".
            runStatements(path, c.prepare);
            // Must come after prepare. In the case for 65 the plant is an UPDATE trigger on
            // AccessScopeCommand, and prepare updates that same table; planted first, the trigger
            // would abort the preparation instead of the step.
            if (planted)
                runStatements(path, c.plant);
            // Taken after the plant, so the planted object belongs to the state that a failed step
            // has to leave behind.
            const QStringList before = dump(path);
            bool discards = false;
            const PersistenceManagerResult result = runFirmStep(cache, c.from, &discards);
            // Closed before the file is looked at again by path, so the checks see what the step
            // left in the file and not the state of its open connection.
            cache.close();
            if (!planted) {
                EXPECT_TRUE(result.success) << result.reason.toStdString();
                // A step moves the stored version by exactly one, also where the next version has
                // no step of its own: the one from 4 ends at 5.
                EXPECT_EQ(storedVersion(path), c.from + 1);
                EXPECT_EQ(column(path, QLatin1String(c.check)), c.expected);
                EXPECT_EQ(discards, c.discards);
                // The remaining checks are for the planted run only.
                continue;
            }
            EXPECT_FALSE(result.success);
            // Needed for the case from 6, whose failure text is empty: every reason starts with an
            // empty string, so the prefix check alone would accept a failure that gives no reason.
            EXPECT_FALSE(result.reason.isEmpty());
            EXPECT_TRUE(result.reason.startsWith(QLatin1String(c.failure))) << result.reason.toStdString();
            // A step may fail after some of its statements have already worked, and those must be
            // undone too. In the second case for 14 the failure comes from creating AccessGroups,
            // and no change to AccessScope may remain.
            EXPECT_EQ(dump(path), before);
        }
    }
}

// The step from 4 to 5 without ConstructionSequence fails with the
// statement's own text, after the version-independent listing of scopes.
TEST(FirmDirectorySteps, AccessScopesWithATableMissing)
{
    // The missing table is one the step has to read, so it fails in the middle of its work without
    // any planted object.
    Cache cache;
    cache.write(Kind::FirmDirectory, 4);
    const QString path = cache.path(Kind::FirmDirectory);
    exec(path, "DROP TABLE ConstructionSequence");
    const PersistenceManagerResult result = runFirmStep(cache, 4);
    cache.close();
    EXPECT_FALSE(result.success);
    // Searched for anywhere in the reason, because SQLite's message follows the step's own words.
    EXPECT_TRUE(result.reason.contains("no such table: ConstructionSequence")) << result.reason.toStdString();
    EXPECT_EQ(storedVersion(path), 4);
    // More than one row would mean that scopes inserted before the failing statement had stayed.
    EXPECT_EQ(column(path, "SELECT COUNT(*) FROM AccessScope"), QStringList{"1"});

    // An id in two tables gets two rows; one with a scope of any version none.
    Cache twice;
    // The same step on a complete file, now with rows that change which scopes it adds. Unchanged,
    // the fixture gives three: the ids starting with 2d3e, 3e4f and 5a6b.
    twice.write(Kind::FirmDirectory, 4);
    const QString other = twice.path(Kind::FirmDirectory);
    // This id already gets a scope from another table of the fixture, so having it in Look as well
    // makes it come up twice.
    exec(other, "INSERT INTO Look (id, protobuf_bytes) VALUES ('{2d3e4f5a-6b7c-4d8e-9fa0-b1c2d3e4f5a6}', x'00')");
    // Gives the id starting with 5a6b a scope at version 9. The step looks at the id alone, so it
    // adds no scope at the null version for it.
    exec(other, "INSERT INTO AccessScope VALUES ('{5a6b7c8d-9ea0-4b1c-8d3e-4f5a6b7c8d9e}', '{00000000-0000-0000-0000-"
                "000000000009}', 'g')");
    ASSERT_TRUE(runFirmStep(twice, 4).success);
    twice.close();
    // The filter on group and version leaves out the scope planted above, which has group 'g' and
    // version 9. What remains is 2d3e twice and 3e4f once, with 5a6b gone.
    EXPECT_EQ(column(other, "SELECT id FROM AccessScope WHERE access_group_id = '" FIRM "' AND version = '" NULL_ID
                            "' ORDER BY id"),
              (QStringList{"{2d3e4f5a-6b7c-4d8e-9fa0-b1c2d3e4f5a6}", "{2d3e4f5a-6b7c-4d8e-9fa0-b1c2d3e4f5a6}",
                           "{3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7}"}));
}

// From 3 on a database whose scope table already has the three group
// columns, the access store writes the firm-wide scope.
TEST(FirmDirectorySteps, FirmWideScopeThroughTheAccessStore)
{
    Cache cache;
    // Written at 76 to get the later layout of AccessScope, with its sync, read and write group
    // columns in place of the single access_group_id that the case for 3 reads.
    cache.write(Kind::FirmDirectory, 76);
    const QString path = cache.path(Kind::FirmDirectory);
    // Only the stored number changes; the tables keep their layout of 76. This makes the file one
    // at 3 whose scope table is already the later one.
    exec(path, "UPDATE SchemaVersion SET version_num = 3");
    ASSERT_TRUE(runFirmStep(cache, 3).success);
    cache.close();
    // The three columns are joined without a separator, so the expected value is the firm id three
    // times in a row. If one column were NULL, the whole result would be NULL and the comparison
    // would fail.
    EXPECT_EQ(column(path, "SELECT access_group_id_sync || access_group_id_read || access_group_id_write FROM "
                           "AccessScope WHERE id = '" NULL_ID "'"),
              QStringList{FIRM FIRM FIRM});
    EXPECT_EQ(storedVersion(path), 4);
}

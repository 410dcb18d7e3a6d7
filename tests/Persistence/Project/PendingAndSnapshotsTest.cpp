// Pending project diffs per user, stored records and project snapshots.

#include "GuidHelper.h"
#include "ClashDetectorIssueTreeNode.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Logic.pb.h"
#include "ProjectPersistenceTestSupport.h"
#include "Record.pb.h"

using namespace ProjectPersistenceTest;

namespace {

// A diff whose serialized size is exactly `size` bytes.
q4pb::ProjectDiff DiffOfSize(int size)
{
    q4pb::ProjectDiff diff;
    GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_project_diff_id());
    diff.set_kiv_command_callback(q4pb::ProjectDiff::TAG_COMMAND_HELPER);
    int length = 0;
    // The text's length prefix grows with the text, so one subtraction can miss. Each round
    // corrects by the remaining error. If the diff measures 40 bytes with empty text and 300 are
    // wanted, 260 characters give 301, because the prefix now takes two bytes; the next round uses
    // 259 and hits 300, after which the correction is 0.
    for (int i = 0; i < 4; ++i) {
        diff.set_summary_text(std::string(length, 't'));
        length += size - int(diff.ByteSizeLong());
    }
    // Reports a size that the rounds did not reach, so a test cannot go on unnoticed with a wrong
    // byte count. The size asked for must be at least that of the diff with empty text.
    EXPECT_EQ(int(diff.ByteSizeLong()), size);
    return diff;
}

// An issue-node update; its node's spiid changed when `changed` is set.
q4pb::ProjectDiff IssueUpdate(bool changed)
{
    // The 60 bytes cover the diff before the logic part is added, so the result is larger; tests
    // using it must not count on its size.
    q4pb::ProjectDiff diff = DiffOfSize(60);
    q4pb::ProjectDiff_Logic* logic = diff.mutable_project_diff_logic();
    logic->set_diff_type(q4pb::ProjectDiff_Logic::UPDATE_ISSUE_NODE);
    // Both nodes get identical content, which leaves the spiid set below as the one possible
    // difference between them.
    for (q4pb::ClashDetectorIssueTreeNode* node : {logic->mutable_issue_node(), logic->mutable_original_issue_node()}) {
        GuidHelper::ToProto(QUuid(), node->mutable_id());
        GuidHelper::ToProto(QUuid(), node->mutable_parent());
        node->set_type(q4pb::ClashDetectorIssueTreeNode::CLASH);
        node->set_name("node");
        node->set_spiid("issue");
    }
    if (changed)
        logic->mutable_issue_node()->set_spiid("issue2");
    return diff;
}

// Gives an empty string on success, so a comparison with an expected reason also proves that the
// call failed.
QString Reason(const PersistenceManagerResult& result) { return result.success ? QString() : result.reason; }

}  // namespace

TEST(PendingDiffs, WindowsUnderAByteBudget)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    for (int size : {100, 200, 300})
        ASSERT_TRUE(p->AddPendingProjectDiff(cache.projectId, DiffOfSize(size), cache.user).success);
    // Numbering starts at 0 and byte_size holds the serialized size, the figure the windows below
    // add up.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT sequence_num, byte_size FROM " +
                                          p->GetPendingProjectDiffsTableName(cache.user.userId)),
              (QStringList{"0|100", "1|200", "2|300"}));
    struct Window {
        int first, budget, count;
    };
    // The sum must stay below the budget, not reach it. From 0, 100 + 200 = 300 does not fit 300,
    // so one diff is returned, while 301 allows two. A budget of 100 gives none. From 1, 200 + 300
    // = 500 fits 501. Starting past the end is a success with no diffs.
    const Window windows[] = {{0, 300, 1}, {0, 301, 2}, {0, 601, 3}, {0, 100, 0}, {1, 501, 2}, {3, 10000, 0}};
    for (const Window& w : windows) {
        q4pb::ProjectDiffList list;
        ASSERT_TRUE(p->LoadPendingProjectDiffsForProject(cache.projectId, list, w.first, w.budget, cache.user).success);
        EXPECT_EQ(list.diff_size(), w.count) << w.first << " / " << w.budget;
        if (list.diff_size() > 0) {
            // The sizes rise by 100 per position, so the first returned diff shows where the
            // window began: starting at 1 must give 200 bytes.
            EXPECT_EQ(int(list.diff(0).ByteSizeLong()), 100 * (w.first + 1));
        }
    }
}

TEST(PendingDiffs, QueuesPerUserNumberingTakingBackAndTheDropRule)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    q4pb::ProjectDiffList all;
    // Nothing has been added for this user yet, and loading everything then fails with the
    // method's name in front of the reason, where an empty list might be expected.
    EXPECT_TRUE(Reason(p->LoadAllPendingProjectDiffs(cache.projectId, all, cache.user))
                    .startsWith("LoadAllPendingProjectDiffs(): "));
    const q4pb::ProjectDiff changed = IssueUpdate(true), same = IssueUpdate(false);
    // The order matters further down: the changed update sits at sequence number 1, between two
    // equal ones at 0 and 2.
    ASSERT_TRUE(p->AddPendingProjectDiff(cache.projectId, same, cache.user).success);
    ASSERT_TRUE(p->AddPendingProjectDiff(cache.projectId, changed, cache.user).success);
    ASSERT_TRUE(p->AddPendingProjectDiff(cache.projectId, same, cache.user).success);
    ASSERT_TRUE(p->LoadAllPendingProjectDiffs(cache.projectId, all, cache.user).success);
    EXPECT_EQ(all.diff_size(), 2);  // the changed issue node is left out; its row stays
    // Counting goes by rows, so it includes the diff that loading left out: 3 against 2. The -1
    // shows that the call really writes the result.
    int count = -1;
    ASSERT_TRUE(p->NumPendingProjectDiffsForProject(cache.projectId, count, cache.user).success);
    EXPECT_EQ(count, 3);

    // A second user's queue in the same project database.
    User other(cache.firmId, QUuid::createUuid(), "Bo", "bo@example.com", false);
    // The other user belongs to the same firm and project, so a count of 1 shows that the queues
    // are kept apart by user.
    ASSERT_TRUE(p->AddPendingProjectDiff(cache.projectId, same, other).success);
    ASSERT_TRUE(p->NumPendingProjectDiffsForProject(cache.projectId, count, other).success);
    EXPECT_EQ(count, 1);

    // Taking back reads and deletes the last one; after a gap the next
    // number is still above the highest.
    q4pb::ProjectDiff last;
    ASSERT_TRUE(p->RemoveLastPendingProjectDiffFromProject(cache.projectId, last, cache.user).success);
    EXPECT_EQ(last.SerializeAsString(), same.SerializeAsString());
    const QString table = p->GetPendingProjectDiffsTableName(cache.user.userId);
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT sequence_num FROM " + table), (QStringList{"0", "1"}));
    QSqlQuery(cache.projectDb()).exec("DELETE FROM " + table + " WHERE sequence_num = 0");
    // One row is left, numbered 1. Numbering by row count would give 1 again and clash with it;
    // going by the highest number gives 2.
    ASSERT_TRUE(p->AddPendingProjectDiff(cache.projectId, same, cache.user).success);
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT sequence_num FROM " + table), (QStringList{"1", "2"}));

    q4pb::ProjectDiff untouched = DiffOfSize(130), one = untouched;
    // A sequence number without a row is a success here and leaves the caller's diff as it was,
    // unlike LoadProjectDiffList, which fails. The result alone therefore does not tell whether
    // anything was loaded.
    ASSERT_TRUE(p->LoadPendingProjectDiffForProject(cache.projectId, one, 7, cache.user).success);
    EXPECT_EQ(one.SerializeAsString(), untouched.SerializeAsString());
    // Loading by number returns the changed issue update too; the rule that leaves it out applies
    // when all are loaded.
    ASSERT_TRUE(p->LoadPendingProjectDiffForProject(cache.projectId, one, 1, cache.user).success);
    EXPECT_EQ(one.SerializeAsString(), changed.SerializeAsString());

    // A damaged row is reported, not returned.
    QSqlQuery(cache.projectDb()).exec("UPDATE " + table + " SET protobuf_bytes = x'0a05ff' WHERE sequence_num = 2");
    EXPECT_FALSE(p->RemoveLastPendingProjectDiffFromProject(cache.projectId, last, cache.user).success);
    // The unreadable diff stays in the queue: had the row been deleted before the parse failed,
    // one row would remain.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT COUNT(*) FROM " + table), QStringList{"2"});

    ASSERT_TRUE(p->DeleteAllPendingProjectDiffs(cache.projectId, cache.user).success);
    // Taking back from an emptied queue is a failure, so callers can tell it from having received
    // a diff.
    EXPECT_TRUE(Reason(p->RemoveLastPendingProjectDiffFromProject(cache.projectId, last, cache.user))
                    .startsWith("RemoveLastPendingProjectDiffFromProject(): "));
    q4pb::ProjectDiff incomplete;
    // All missing required fields are named in one reason, separated by commas.
    EXPECT_EQ(Reason(p->AddPendingProjectDiff(cache.projectId, incomplete, cache.user)),
              "project_diff_id, kiv_command_callback");
}

TEST(StoredRecords, ArrivalOrderAndClearing)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    // Clearing fails before the first record has been stored, but succeeds once one has been.
    EXPECT_FALSE(p->ClearStoredRecords(cache.projectId, cache.user).success);
    EXPECT_EQ(Reason(p->StoreRecord(cache.projectId, q4pb::Record(), cache.user)), "type_id");
    QList<QUuid> kinds;
    for (int i = 0; i < 3; ++i) {
        q4pb::Record record;
        // A fresh id for each record serves as its mark, so the loop below can check the order of
        // arrival.
        kinds << QUuid::createUuid();
        GuidHelper::ToProto(kinds.last(), record.mutable_type_id());
        ASSERT_TRUE(p->StoreRecord(cache.projectId, record, cache.user).success);
    }
    QList<q4pb::Record> records;
    ASSERT_TRUE(p->RetrieveStoredRecords(cache.projectId, records, cache.user).success);
    ASSERT_EQ(records.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GuidHelper::FromProto(records[i].type_id()), kinds[i]);
    ASSERT_TRUE(p->ClearStoredRecords(cache.projectId, cache.user).success);
    records.clear();
    // After clearing, retrieving still succeeds and gives no records.
    ASSERT_TRUE(p->RetrieveStoredRecords(cache.projectId, records, cache.user).success);
    EXPECT_TRUE(records.isEmpty());
}

TEST(LazyTables, MadeWithTheirStatements)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    q4pb::Record record;
    GuidHelper::ToProto(QUuid::createUuid(), record.mutable_type_id());
    // The record store, the count and the snapshot store below each bring their own table into
    // being; the query then expects all three.
    ASSERT_TRUE(p->StoreRecord(cache.projectId, record, cache.user).success);
    // Counting makes the queue of the project's database.
    int count = 0;
    ASSERT_TRUE(p->NumPendingProjectDiffsForProject(cache.projectId, count, cache.user).success);
    ASSERT_TRUE(p->StoreProjectSnapshot({"x"}, "app", cache.projectId, QUuid::createUuid(), cache.firmId).success);
    const QString table = p->GetPendingProjectDiffsTableName(cache.user.userId);
    // A fixed prefix of 20 characters, then 36 for a GUID written with hyphens but without braces.
    EXPECT_EQ(table.size(), 20 + 36);
    const QString columns =
        " (sequence_num INTEGER PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB)";
    // SQLite keeps the column part of a CREATE TABLE statement as it was written, so even a change
    // of spacing fails here. The expected order follows from sorting by table name.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT sql FROM sqlite_master WHERE name IN ('" + table
                                          + "', 'StoredRecords', 'ProjectSnapshot') ORDER BY name"),
              (QStringList{"CREATE TABLE " + table + columns,
                           "CREATE TABLE ProjectSnapshot (app_name VARCHAR(128), seq_num INTEGER NOT NULL DEFAULT 0, "
                           "version CHAR(38), data LONGBLOB, PRIMARY KEY(app_name, seq_num))",
                           "CREATE TABLE StoredRecords" + columns}));
}

TEST(Snapshots, OrderReplacementAndCommonVersions)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid v = QUuid::createUuid(), w = QUuid::createUuid();
    ASSERT_TRUE(p->StoreProjectSnapshot({"a", "b", "c"}, "X", cache.projectId, v, cache.firmId).success);
    QList<QByteArray> chunks;
    QUuid version;
    ASSERT_TRUE(p->LoadProjectSnapshot(chunks, version, "X", cache.projectId, cache.firmId).success);
    EXPECT_EQ(chunks, (QList<QByteArray>{"a", "b", "c"}));
    EXPECT_EQ(version, v);
    // The new snapshot is shorter than the old one. Overwriting by number alone would leave "c" at
    // 2, and a load would then return three chunks from two snapshots.
    ASSERT_TRUE(p->StoreProjectSnapshot({"d", "e"}, "X", cache.projectId, v, cache.firmId).success);
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT seq_num, data FROM ProjectSnapshot ORDER BY seq_num"),
              (QStringList{"0|d", "1|e"}));
    chunks.clear();
    const QUuid untouched = QUuid::createUuid();
    // An app without a snapshot loads successfully with no chunks and leaves the version alone; a
    // known starting value makes that visible.
    version = untouched;
    ASSERT_TRUE(p->LoadProjectSnapshot(chunks, version, "none", cache.projectId, cache.firmId).success);
    EXPECT_TRUE(chunks.isEmpty());
    EXPECT_EQ(version, untouched);

    struct Case {
        const char* y;  // "V", "W" or "" (no snapshot of Y)
        QStringList names;
        QUuid answer;
    };
    // X stays at v throughout. The answer is v when Y has it too, in either order of names. A
    // missing Y, a Y at w or an empty list of names gives a null id.
    const Case cases[] = {{"V", {"X", "Y"}, v}, {"", {"X", "Y"}, QUuid()}, {"W", {"X", "Y"}, QUuid()},
                          {"V", {}, QUuid()}, {"V", {"Y", "X"}, v}};
    for (const Case& c : cases) {
        // Each case starts without Y. In the first round there is none to delete, and that must
        // count as success as well.
        ASSERT_TRUE(p->DeleteProjectSnapshot("Y", cache.projectId, cache.firmId).success);
        if (*c.y) {
            ASSERT_TRUE(
                p->StoreProjectSnapshot({"y"}, "Y", cache.projectId, *c.y == 'V' ? v : w, cache.firmId).success);
        }
        // Set to a non-null id so that the null answers prove the call wrote them; here, unlike in
        // LoadProjectSnapshot, the version is overwritten even when nothing matches.
        version = untouched;
        ASSERT_TRUE(p->GetSnapshotVersions(version, c.names, cache.projectId, cache.firmId).success);
        EXPECT_EQ(version, c.answer) << c.y << " " << c.names.join(",").toStdString();
    }
    ASSERT_TRUE(p->ClearProjectSnapshots(cache.projectId, cache.firmId).success);
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT COUNT(*) FROM ProjectSnapshot"), QStringList{"0"});
}

TEST(Snapshots, AStoreFailingAtItsThirdChunkLeavesTheOldSnapshot)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid v = QUuid::createUuid();
    ASSERT_TRUE(p->StoreProjectSnapshot({"a", "b"}, "X", cache.projectId, v, cache.firmId).success);
    // Chunks are numbered from 0, so the trigger lets "c" and "d" pass and stops at "e". By then
    // the store is partly done, and the old snapshot survives only if the whole store is undone
    // together.
    QSqlQuery(cache.projectDb()).exec("CREATE TRIGGER refuse BEFORE INSERT ON ProjectSnapshot WHEN NEW.seq_num = 2 "
                                      "BEGIN SELECT RAISE(ABORT, 'third'); END");
    const PersistenceManagerResult stored =
        p->StoreProjectSnapshot({"c", "d", "e"}, "X", cache.projectId, QUuid::createUuid(), cache.firmId);
    EXPECT_FALSE(stored.success);
    // The database's own message has to reach the caller in the reason.
    EXPECT_TRUE(stored.reason.contains("third")) << stored.reason.toStdString();
    QList<QByteArray> chunks;
    QUuid version;
    ASSERT_TRUE(p->LoadProjectSnapshot(chunks, version, "X", cache.projectId, cache.firmId).success);
    EXPECT_EQ(chunks, (QList<QByteArray>{"a", "b"}));
    // Chunks and version must both be the old ones; old data under the new version would be a
    // mixed snapshot.
    EXPECT_EQ(version, v);
}

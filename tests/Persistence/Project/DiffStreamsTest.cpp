// Project-diff streams: the three store forms, loading, the listings with
// the reserved versions and access, counting, testing, deleting, metrics,
// and the PROJECT_DIFF_LIST route of the manager.

#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;
using SceneGraphPersistenceTest::ItemCollector;

namespace {

// Lists stored under either of these two versions are accepted, yet the listings must skip them;
// see ListingsLeaveOutReservedVersionsAndFollowAccess.
const QUuid kReserved(QStringLiteral("{657ccda2-cad6-4a87-902a-61866b1b10a3}"));
const QUuid kReservedToo(QStringLiteral("{7b677e27-1ac9-49aa-8151-e42687c89914}"));

// Fills project_id and, for each diff, an id and a callback, so that the list passes the store's
// check for missing fields. The diff ids are random, so tests tell lists apart by their number of
// diffs and not by content.
q4pb::ProjectDiffList MakeList(const QUuid& projectId, int diffs)
{
    q4pb::ProjectDiffList list;
    GuidHelper::ToProto(projectId, list.mutable_project_id());
    for (int i = 0; i < diffs; ++i) {
        q4pb::ProjectDiff* diff = list.add_diff();
        GuidHelper::ToProto(QUuid::createUuid(), diff->mutable_project_diff_id());
        diff->set_kiv_command_callback(q4pb::ProjectDiff::TAG_COMMAND_HELPER);
    }
    return list;
}

// Records removal notices in the order they arrive. It must be taken off the manager before it
// goes out of scope, because the manager is given its address.
struct RemovedCollector : ItemCollector {
    void ItemRemoved(const PersistenceManagerItemInfo& item, PersistenceManager_SQL*) override { removed << item; }
    QList<PersistenceManagerItemInfo> removed;
};

}  // namespace

TEST(ProjectDiffLists, ThreeStoreFormsLoadBackAndASecondStoreReplaces)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid version = QUuid::createUuid();
    // Kept in serialized form because its length is compared later with the byte_size that the
    // listing reports for sequence number 1.
    const std::string two = MakeList(cache.projectId, 2).SerializeAsString();
    // Message, std::string and QByteArray forms go to sequence numbers 0, 1 and 2 of one stream
    // and version, with 1, 2 and 3 diffs, so each row shows which call wrote it.
    ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, MakeList(cache.projectId, 1), 0,
                                        cache.user, false)
                    .success);
    ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, two, 1, cache.user, false).success);
    ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, version,
                                        QByteArray::fromStdString(MakeList(cache.projectId, 3).SerializeAsString()), 2,
                                        cache.user, false)
                    .success);
    // The same key again: one row with the second list.
    ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, MakeList(cache.projectId, 4), 2,
                                        cache.user, false)
                    .success);
    // The comparisons come back as 1 for true: in each of the three rows byte_size matches the
    // stored blob and the fingerprint is NULL, whichever form was used to store it.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT sequence_num, byte_size = length(protobuf_bytes), fingerprint IS NULL "
                                      "FROM ProjectDiffStream ORDER BY sequence_num"),
              (QStringList{"0|1|1", "1|1|1", "2|1|1"}));

    q4pb::ProjectDiffList list;
    ASSERT_TRUE(p->LoadProjectDiffList(cache.projectId, cache.projectId, version, 1, list, cache.user).success);
    EXPECT_EQ(list.diff_size(), 2);
    // A sequence number with no row is a failure with a reason, not a success with an empty list.
    EXPECT_EQ(p->LoadProjectDiffList(cache.projectId, cache.projectId, version, 7, list, cache.user).reason,
              "Query returned unexpected number of rows: 0");
    // Four stores succeeded, but the last one reused sequence number 2, so three lists remain and
    // 3 is still a free number.
    EXPECT_EQ(p->GetProjectDiffListCount(cache.projectId, cache.projectId, version, cache.user), 3);
    EXPECT_TRUE(p->ContainsProjectDiffList(cache.projectId, cache.projectId, version, 2, cache.user));
    EXPECT_FALSE(p->ContainsProjectDiffList(cache.projectId, cache.projectId, version, 3, cache.user));

    QList<q4pb::ProjectDiffList> lists;
    ASSERT_TRUE(p->GetProjectDiffListList(cache.projectId, cache.projectId, version, lists, cache.user).success);
    ASSERT_EQ(lists.size(), 3);
    // One number checks both order and replacement: 1, 2 and 4 diffs give 100 + 20 + 4 = 124. Had
    // the old list stayed at sequence number 2, the sum would be 123.
    EXPECT_EQ(lists[0].diff_size() * 100 + lists[1].diff_size() * 10 + lists[2].diff_size(), 124);
    QList<PersistenceManagerItemInfo> items;
    ASSERT_TRUE(p->GetProjectDiffListList(cache.projectId, cache.projectId, version, items, cache.user).success);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].type, int(q4pb::PersistenceManagerItem::PROJECT_DIFF_LIST));
    EXPECT_EQ(items[1].sequence_num, 1);
    EXPECT_EQ(items[1].byte_size, int(two.size()));
    EXPECT_EQ(items[1].project_id, cache.projectId);
    EXPECT_EQ(items[1].version, version);

    // The metrics are added to what the caller passes in, so totals can be gathered over several
    // calls: 2 + 3 lists gives 5, and 10 grows by the sum of the byte sizes. Starting from zero
    // would not tell adding from overwriting.
    int count = 2, total = 10;
    ASSERT_TRUE(p->GetProjectDiffListMetrics(cache.projectId, version, count, total, cache.firmId).success);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(total, 10 + int(Rows(cache.projectDb(), "SELECT SUM(byte_size) FROM ProjectDiffStream")[0].toInt()));

    // An incomplete message is refused with the missing fields.
    EXPECT_EQ(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, q4pb::ProjectDiffList(), 5,
                                      cache.user, false)
                  .reason,
              "project_id");
}

// The limit is 15900000 bytes inclusive, and it applies when the last argument asks for a
// notification. Without one, a list that is a byte larger is stored.
TEST(ProjectDiffLists, SizeLimitOnlyWhenNotifying)
{
    Cache cache;
    ItemCollector collector;
    cache.manager->addListener(&collector);
    const QUuid version = QUuid::createUuid();
    ProjectPersistence_SQL* p = cache.projects();
    // The bytes are plain filler and no real message: the two raw forms are stored without being
    // parsed, so size is the sole thing tested here.
    EXPECT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, QByteArray(15900000, 'x'), 0,
                                        cache.user, true)
                    .success);
    EXPECT_EQ(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, QByteArray(15900001, 'x'), 1,
                                      cache.user, true)
                  .reason,
              "ProjectDiffList item too large");
    EXPECT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, std::string(15900001, 'x'), 2,
                                        cache.user, false)
                    .success);
    cache.manager->removeListener(&collector);
    // One notice for three calls: the refused list at 1 and the silent one at 2 must not reach the
    // listener.
    ASSERT_EQ(collector.items.size(), 1);
    EXPECT_EQ(collector.items[0].sequence_num, 0);
    EXPECT_EQ(collector.items[0].byte_size, 15900000);
    EXPECT_EQ(collector.items[0].id, cache.projectId);
    // Sequence number 1 is absent, so the size check leaves no row behind when it refuses.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT sequence_num, byte_size FROM ProjectDiffStream ORDER BY sequence_num"),
              (QStringList{"0|15900000", "2|15900001"}));
}

TEST(ProjectDiffLists, ListingsLeaveOutReservedVersionsAndFollowAccess)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    EXPECT_TRUE(p->IsReservedProjectVersion(kReserved));
    EXPECT_TRUE(p->IsReservedProjectVersion(kReservedToo));
    EXPECT_FALSE(p->IsReservedProjectVersion(QUuid()));
    const QUuid version = QUuid::createUuid(), otherStream = QUuid::createUuid(), denied = QUuid::createUuid();
    // The same stream is stored under one ordinary and both reserved versions. Storing works for
    // all three; the difference shows when listing.
    for (const QUuid& v : {version, kReserved, kReservedToo})
        ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, v, MakeList(cache.projectId, 1), 0,
                                            cache.user, false)
                        .success);
    // The second argument identifies the stream within the project and comes back as the item's
    // id, which is how the cases below tell the streams apart.
    ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, otherStream, version, MakeList(cache.projectId, 1), 0,
                                        cache.user, false)
                    .success);
    ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, denied, version, MakeList(cache.projectId, 1), 0, cache.user,
                                        false)
                    .success);

    QList<q4pb::ProjectDiffList> lists;
    QList<PersistenceManagerItemInfo> items;
    // Asking for a reserved version by name succeeds but returns nothing in either form, although
    // a list was stored under it just above.
    EXPECT_TRUE(p->GetProjectDiffListList(cache.projectId, cache.projectId, kReserved, lists, cache.user).success);
    EXPECT_TRUE(p->GetProjectDiffListList(cache.projectId, cache.projectId, kReserved, items, cache.user).success);
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_TRUE(items.isEmpty());

    // This list is declared outside the test and outlives it, so it is emptied again at the end to
    // keep the denial from reaching other tests.
    deniedItems = {denied};
    // Pairs of stream id and version. The second lifts the denial of a stored list. The third
    // names a list that exists under a reserved version and must still not appear, so an exemption
    // does not override the reserved rule. The first matches no stored stream.
    const AccessSet exemptions{{kReserved, kReserved}, {denied, version}, {cache.projectId, kReserved}};
    struct Case {
        int kind;
        const AccessSet* exemptions;
        QList<QUuid> ids;
    };
    // Kinds 0 and 1 drop the denied stream. Kind 2 with exemptions gives all three streams. Kind 3
    // gives just what the exemptions name: nothing when there are none, and the denied stream
    // alone when they are passed.
    const Case cases[] = {
        {0, nullptr, {cache.projectId, otherStream}},
        {1, nullptr, {cache.projectId, otherStream}},
        {2, &exemptions, {cache.projectId, otherStream, denied}},
        {3, nullptr, {}},
        {3, &exemptions, {denied}},
    };
    for (const Case& c : cases) {
        items.clear();
        ASSERT_TRUE(p->GetProjectDiffListList(cache.projectId, items, c.kind, cache.user, c.exemptions).success);
        QList<QUuid> ids;
        for (const PersistenceManagerItemInfo& item : items) {
            // The project's own stream has rows under three versions, so this catches a reserved
            // one that slips through even where the ids look right.
            EXPECT_EQ(item.version, version);
            ids << item.id;
        }
        // Ids are random and the order of the listing is not under test, so both sides are sorted
        // before they are compared.
        std::sort(ids.begin(), ids.end());
        QList<QUuid> expected = c.ids;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected) << "kind " << c.kind << (c.exemptions ? " with exemptions" : "");
    }
    deniedItems.clear();
}

TEST(ProjectDiffLists, DeletingAndDamagedRows)
{
    Cache cache;
    RemovedCollector collector;
    cache.manager->addListener(&collector);
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid version = QUuid::createUuid(), empty = QUuid::createUuid();
    // These three bytes do not parse as a ProjectDiffList. The raw form takes them as they are, so
    // the damage comes to light on loading. The explicit length fixes the array at exactly three
    // bytes.
    ASSERT_TRUE(p->StoreProjectDiffList(cache.projectId, cache.projectId, version, QByteArray("\x2a\x05\xff", 3), 4,
                                        cache.user, false)
                    .success);
    q4pb::ProjectDiffList list;
    const PersistenceManagerResult loaded =
        p->LoadProjectDiffList(cache.projectId, cache.projectId, version, 4, list, cache.user);
    EXPECT_FALSE(loaded.success);
    // The reason must name the version and the sequence number, so that a damaged row can be found
    // from the message alone.
    EXPECT_TRUE(loaded.reason.contains(version.toString()) && loaded.reason.contains("sequence_num: 4"))
        << loaded.reason.toStdString();
    QList<q4pb::ProjectDiffList> lists;
    // One unreadable row fails the whole listing; it is not skipped.
    EXPECT_FALSE(p->GetProjectDiffListList(cache.projectId, cache.projectId, version, lists, cache.user).success);

    // Deleting a version that has no lists is a success and still sends a removal notice, which is
    // why two are expected below.
    EXPECT_TRUE(p->DeleteProjectDiffLists(cache.projectId, cache.projectId, empty, cache.user).success);
    EXPECT_TRUE(p->DeleteProjectDiffLists(cache.projectId, cache.projectId, version, cache.user).success);
    cache.manager->removeListener(&collector);
    EXPECT_EQ(collector.removed.size(), 2);
    EXPECT_EQ(collector.removed[0].type, 0);
    // A delete covers a whole version, so its notice carries -1 and not the number of a list: the
    // damaged row sat at 4.
    EXPECT_EQ(collector.removed[0].sequence_num, -1);
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT COUNT(*) FROM ProjectDiffStream"), QStringList{"0"});
}

TEST(ProjectDiffLists, TypedAndRawPayloadsThroughTheManager)
{
    Cache cache;
    const QUuid version = QUuid::createUuid();
    // The typed payload goes to sequence number 0 with 3 diffs and the raw one to 1 with 5, so
    // neither pass can read back the other's list.
    for (const bool raw : {false, true}) {
        q4pb::PersistenceManagerItemPayload payload = Payload(q4pb::PersistenceManagerItem::PROJECT_DIFF_LIST,
                                                              cache.projectId, cache.projectId, version, raw ? 1 : 0);
        // Points into the payload, which has to outlive it; the item is used again after the store
        // for the lookup and the load.
        const q4pb::PersistenceManagerItem* item = &payload.item();
        const q4pb::ProjectDiffList list = MakeList(cache.projectId, raw ? 5 : 3);
        if (raw)
            payload.set_raw_payload(list.SerializeAsString());
        else
            *payload.mutable_project_diffs() = list;
        ASSERT_TRUE(cache.manager->StorePMItemPayload(payload, cache.user, false).success);

        PersistenceManagerItemInfo info;
        info.FromProto(*item);
        EXPECT_TRUE(cache.manager->ContainsItem(info, cache.user));
        q4pb::PersistenceManagerItemPayload loaded;
        ASSERT_TRUE(cache.manager->LoadPMItemPayload(*item, loaded, cache.user).success);
        // Loading gives the typed field in both passes, so a list that was stored raw comes back
        // parsed.
        EXPECT_EQ(loaded.project_diffs().diff_size(), list.diff_size());
        // The raw bytes are stored exactly as they came.
        if (raw) {
            // The manager hands back a parsed list, which could hide a change in the bytes, so the
            // column is read directly.
            QSqlQuery query(cache.projectDb());
            ASSERT_TRUE(query.exec("SELECT protobuf_bytes FROM ProjectDiffStream WHERE sequence_num = 1"));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toByteArray().toStdString(), payload.raw_payload());
        }
    }
}

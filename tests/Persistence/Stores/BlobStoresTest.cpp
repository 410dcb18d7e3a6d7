// The six plain blob stores through one table of cases: each case names its
// module's operations, its table and database, and how to make a complete
// and an incomplete message; every test runs over all six.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QSqlQuery>

#include "BlobStores_SQL.h"
#include "ConsoleOutput.h"
#include "DamagedRows.h"
#include "GuidHelper.h"
#include "Look.pb.h"
#include "LookLibrary.pb.h"
#include "Msg_ImageUpdated.pb.h"
#include "Msg_MaterialInfo.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "SchedulerTask.pb.h"
#include "StoresTestSupport.h"
#include "VisibilityState.pb.h"

using namespace StoresTest;
using google::protobuf::Message;
using Item = q4pb::PersistenceManagerItem;
using Items = QList<PersistenceManagerItemInfo>;

namespace {

// One store as the tests see it. `project` is the project a project-level
// store works on (ignored by the firm-level ones).
struct BlobCase {
    // Doubles as the suffix of the generated test name, so it must be unique and made of letters,
    // digits or underscores. It is also the stem of the operation names expected in error texts:
    // "Look" gives ContainsLook and GetLookList.
    const char* name;
    // Goes unquoted into the DROP and CREATE statements below and opens the expected "item too
    // large" reason. It can differ from name: ConstructionSchedule keeps its rows in
    // ConstructionSequence.
    const char* table;
    int itemType;
    bool projectLevel;
    // False for a store whose list reports a fixed 1000000 bytes for a row, whatever the length of
    // its blob. Of the six, that is ImageUpdate.
    bool keepsByteSize;
    // Must give the same bytes for the same id, because the list test builds a message a second
    // time to learn what size was stored.
    std::function<std::unique_ptr<Message>(const QUuid& id)> complete;
    // Must return a message that fails IsInitialized(), so at least one required field has to be
    // left unset somewhere inside it.
    std::function<std::unique_ptr<Message>()> incomplete;
    // The two ids have the same type, so a swap would compile: the item id comes second and the
    // project id last.
    std::function<PersistenceManagerResult(Cache&, const QUuid&, const Message&, bool, const QUuid&)> store;
    std::function<PersistenceManagerResult(Cache&, const QUuid&, Message&, const QUuid&)> load;
    std::function<PersistenceManagerResult(Cache&, Items&, const QUuid&)> list;
    std::function<bool(Cache&, const QUuid&, const QUuid&)> contains;
    std::function<PersistenceManagerResult(Cache&, const QUuid&)> remove;  // null: the store has no delete
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BlobCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BlobCase& kind, std::ostream* out) { *out << kind.name; }

// An unchecked downcast: M must be the real type of the message. That holds as long as a message
// made by a case is handed back to the operations of that same case.
template <class M>
M& as(Message& message)
{
    return static_cast<M&>(message);
}
template <class M>
const M& as(const Message& message)
{
    return static_cast<const M&>(message);
}

// Takes a pointer to the generated mutable accessor, since the id field has another name in some
// messages. Calling the accessor creates the nested Guid and marks it as set, and ToProto then
// fills it in place.
template <class M>
std::unique_ptr<Message> withId(const QUuid& id, q4pb::Guid* (M::*field)())
{
    auto message = std::make_unique<M>();
    GuidHelper::ToProto(id, ((*message).*field)());
    return message;
}

// The five firm-level stores differ only in names and message types.
#define FIRM_CASE(Name, Table, Type, Op, M, Complete, Delete)                                                          \
    BlobCase                                                                                                          \
    {                                                                                                                 \
        Name, Table, Type, false, Type != Item::IMAGE_UPDATED, Complete, [] { return std::make_unique<M>(); },        \
            [](Cache& c, const QUuid& id, const Message& m, bool notify, const QUuid&) {                             \
                return c.manager->Get##Op##Persistence()->Store##Op(id, as<M>(m), c.user, notify);                    \
            },                                                                                                        \
            [](Cache& c, const QUuid& id, Message& m, const QUuid&) {                                                \
                return c.manager->Get##Op##Persistence()->Load##Op(id, as<M>(m), c.user);                             \
            },                                                                                                        \
            [](Cache& c, Items& items, const QUuid&) {                                                               \
                return c.manager->Get##Op##Persistence()->Get##Op##List(items, c.user);                               \
            },                                                                                                        \
            [](Cache& c, const QUuid& id, const QUuid&) {                                                            \
                return c.manager->Get##Op##Persistence()->Contains##Op(id, c.user);                                   \
            },                                                                                                        \
            Delete                                                                                                    \
    }

// Op is pasted into both the getter and the delete method, so FIRM_DELETE(Look) becomes
// GetLookPersistence()->DeleteLook(id, c.user). A store that names the two differently can't use
// it.
#define FIRM_DELETE(Op)                                                                                               \
    [](Cache& c, const QUuid& id) { return c.manager->Get##Op##Persistence()->Delete##Op(id, c.user); }

// Each case is self-contained: its lambdas capture nothing and get the cache as an argument, so
// the table can be built before a cache exists and shared by all tests.
std::vector<BlobCase> cases()
{
    return {
        FIRM_CASE("LookLibrary", "LookLibrary", Item::LOOK_LIBRARY, LookLibrary, q4pb::LookLibrary,
                  [](const QUuid& id) { return withId(id, &q4pb::LookLibrary::mutable_id); },
                  FIRM_DELETE(LookLibrary)),
        FIRM_CASE("Look", "Look", Item::LOOK, Look, q4pb::Look,
                  [](const QUuid& id) { return withId(id, &q4pb::Look::mutable_id); }, FIRM_DELETE(Look)),
        FIRM_CASE("MaterialInfo", "MaterialInfo", Item::MATERIAL_INFO, MaterialInfo, q4pb::Msg_MaterialInfo,
                  [](const QUuid& id) {
                      auto m = withId(id, &q4pb::Msg_MaterialInfo::mutable_material_guid);
                      // The subtype is set along with the id for a message that can be stored. The
                      // name is extra: the LoadAll test below stores messages without one.
                      as<q4pb::Msg_MaterialInfo>(*m).set_subtype(q4pb::Msg_MaterialInfo::REPLY);
                      as<q4pb::Msg_MaterialInfo>(*m).set_name("Brick");
                      return m;
                  },
                  FIRM_DELETE(MaterialInfo)),
        FIRM_CASE("ConstructionSchedule", "ConstructionSequence", Item::CONSTRUCTION_SEQUENCE, ConstructionSchedule,
                  q4pb::SchedulerTask,
                  [](const QUuid& id) { return withId(id, &q4pb::SchedulerTask::mutable_id); }, nullptr),
        FIRM_CASE("ImageUpdate", "ImageUpdate", Item::IMAGE_UPDATED, ImageUpdate, q4pb::Msg_ImageUpdated,
                  [](const QUuid& id) {
                      auto m = withId(id, &q4pb::Msg_ImageUpdated::mutable_render_id);
                      auto& image = as<q4pb::Msg_ImageUpdated>(*m);
                      image.set_image_type(q4pb::PNG);
                      image.set_image_name("front.png");
                      image.set_estimated_shading_level(3);
                      // 300 bytes take the payload's length past 127, so protobuf writes that
                      // length in two bytes. The blob still stays far below the 1000000 that this
                      // store's list reports, so the two can't be confused.
                      image.set_raw_data(std::string(300, '\x7f'));
                      return m;
                  },
                  FIRM_DELETE(ImageUpdate)),
        BlobCase{"VisibilityState", "VisibilityState", Item::VISIBILITY_STATE, true, true,
                 [](const QUuid& id) {
                     // This message has no id of its own. The id goes into its one object pair
                     // instead, so that messages made for different ids also differ in content.
                     auto m = std::make_unique<q4pb::VisibilityState>();
                     auto* pair = m->add_object_visibility();
                     GuidHelper::ToProto(id, pair->mutable_object_guid());
                     pair->set_visibility(false);
                     return std::unique_ptr<Message>(std::move(m));
                 },
                 [] {
                     // The empty pair is what makes it incomplete. A VisibilityState without pairs
                     // counts as complete, and the last test of this file stores one.
                     auto m = std::make_unique<q4pb::VisibilityState>();
                     m->add_object_visibility();
                     return std::unique_ptr<Message>(std::move(m));
                 },
                 [](Cache& c, const QUuid& id, const Message& m, bool notify, const QUuid& project) {
                     return c.manager->GetVisibilityStatePersistence()->StoreVisibilityState(
                         id, as<q4pb::VisibilityState>(m), project, c.user, notify);
                 },
                 [](Cache& c, const QUuid& id, Message& m, const QUuid& project) {
                     return c.manager->GetVisibilityStatePersistence()->LoadVisibilityState(
                         id, as<q4pb::VisibilityState>(m), project, c.user);
                 },
                 [](Cache& c, Items& items, const QUuid& project) {
                     // The list takes the user before the project, while store, load and contains
                     // take the project before the user.
                     return c.manager->GetVisibilityStatePersistence()->GetVisibilityStateList(items, c.user, project);
                 },
                 [](Cache& c, const QUuid& id, const QUuid& project) {
                     return c.manager->GetVisibilityStatePersistence()->ContainsVisibilityState(id, project, c.user);
                 },
                 nullptr},
    };
}

// GoogleTest builds a new fixture for each test and each case, so a test starts with its own cache
// and may count whole tables.
class BlobStores : public ::testing::TestWithParam<BlobCase> {
protected:
    const BlobCase& kind() const { return GetParam(); }
    // A project-level table lives in the database of the cache's project, a firm-level one in the
    // firm's. Row counts and deliberate damage have to go to the same place as the store's own
    // statements.
    QSqlDatabase db() const { return kind().projectLevel ? cache.projectDb(cache.projectId) : cache.firmDb(); }
    int rows() const { return RowCount(db(), QLatin1String(kind().table)); }
    PersistenceManagerResult store(const QUuid& id, const Message& m, bool notify = false)
    {
        return kind().store(cache, id, m, notify, cache.projectId);
    }
    PersistenceManagerResult load(const QUuid& id, Message& m) { return kind().load(cache, id, m, cache.projectId); }
    bool contains(const QUuid& id) { return kind().contains(cache, id, cache.projectId); }

    Cache cache;
};

TEST_P(BlobStores, StoresLoadsAndReplacesById)
{
    const QUuid id = QUuid::createUuid();
    auto first = kind().complete(id);
    ASSERT_TRUE(store(id, *first).success);
    // Starts from a message with another id, so equality after the load shows that old content was
    // replaced. A load that merged would leave two pairs in a VisibilityState.
    auto loaded = kind().complete(QUuid::createUuid());
    ASSERT_TRUE(load(id, *loaded).success);
    EXPECT_EQ(loaded->SerializeAsString(), first->SerializeAsString());

    // The same id again: one row holding the second message.
    auto second = kind().complete(id);
    // Making the second message 40 bytes longer than the first ensures that a row left unreplaced
    // would show up in the comparison.
    GrowTo(*second, first->ByteSizeLong() + 40);
    ASSERT_TRUE(store(id, *second).success);
    EXPECT_EQ(rows(), 1);
    ASSERT_TRUE(load(id, *loaded).success);
    EXPECT_EQ(loaded->SerializeAsString(), second->SerializeAsString());

    // A lookup that finds no row is a failure with this exact reason, and the caller's message
    // must still hold what the previous load put there.
    const PersistenceManagerResult absent = load(QUuid::createUuid(), *loaded);
    EXPECT_FALSE(absent.success);
    EXPECT_EQ(absent.reason, "Query returned unexpected number of rows: 0");
    EXPECT_EQ(loaded->SerializeAsString(), second->SerializeAsString()) << "a failed load keeps the message";
}

TEST_P(BlobStores, ListsContainsAndDeletes)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    ASSERT_TRUE(store(a, *kind().complete(a)).success);
    ASSERT_TRUE(store(b, *kind().complete(b)).success);
    EXPECT_EQ(rows(), 2);

    // One item is already in the list before the call. With two stored rows the list must end at
    // three, with this item still first.
    PersistenceManagerItemInfo earlier;
    earlier.name = QStringLiteral("kept");
    Items items{earlier};
    ASSERT_TRUE(kind().list(cache, items, cache.projectId).success);
    ASSERT_EQ(items.size(), 3) << "lists append and never clear";
    EXPECT_EQ(items[0].name, "kept");
    // A set is used because the test lays down no order for the listed rows.
    QSet<QUuid> listed;
    for (int i = 1; i < 3; ++i) {
        listed.insert(items[i].id);
        EXPECT_EQ(items[i].type, kind().itemType);
        EXPECT_EQ(items[i].sequence_num, -1);
        EXPECT_TRUE(items[i].version.isNull());
        // The expected size comes from rebuilding the message for the listed id, which yields the
        // bytes that were stored under it.
        const int size = int(kind().complete(items[i].id)->ByteSizeLong());
        EXPECT_EQ(items[i].byte_size, kind().keepsByteSize ? size : 1000000);
        EXPECT_EQ(items[i].project_id, kind().projectLevel ? cache.projectId : QUuid());
    }
    EXPECT_EQ(listed, (QSet<QUuid>{a, b}));

    EXPECT_TRUE(contains(a));
    EXPECT_FALSE(contains(QUuid::createUuid()));

    if (!kind().remove)
        return;
    // Listening starts after both stores, so what is recorded from here on stems from the deletes.
    Announcements heard(cache.manager.get());
    ASSERT_TRUE(kind().remove(cache, a).success);
    ASSERT_TRUE(kind().remove(cache, a).success) << "deleting an absent id succeeds";
    EXPECT_FALSE(contains(a));
    EXPECT_EQ(rows(), 1);
    // Both deletes are announced, including the second one that found no row. The announced item
    // is a default one, with type 0 and a null id, so a listener can't tell from it what was
    // deleted.
    ASSERT_EQ(heard.removed.size(), 2);
    EXPECT_EQ(heard.removed[0].type, 0);
    EXPECT_TRUE(heard.removed[0].id.isNull());
    EXPECT_EQ(heard.removed[0].byte_size, 0);
}

TEST_P(BlobStores, SizeLimitAndAnnouncementOnlyWithNotify)
{
    Announcements heard(cache.manager.get());
    const QUuid big = QUuid::createUuid();
    auto message = kind().complete(big);
    // Well over the limit tested below, yet accepted, because the limit applies when notify is
    // true.
    GrowTo(*message, 20000000);
    ASSERT_EQ(message->ByteSizeLong(), 20000000u);
    ASSERT_TRUE(store(big, *message, false).success);
    EXPECT_TRUE(heard.added.isEmpty());
    EXPECT_EQ(rows(), 1);

    const QUuid other = QUuid::createUuid();
    auto limit = kind().complete(other);
    // The limit is inclusive: 15900000 bytes pass with notify set, and 15900001 are refused
    // further down.
    GrowTo(*limit, 15900000);
    ASSERT_TRUE(store(other, *limit, true).success);
    ASSERT_EQ(heard.added.size(), 1);
    const PersistenceManagerItemInfo& item = heard.added[0];
    EXPECT_EQ(item.type, kind().itemType);
    EXPECT_EQ(item.id, other);
    EXPECT_TRUE(item.version.isNull());
    EXPECT_EQ(item.sequence_num, -1);
    // The announcement carries the real size for all six stores, also for ImageUpdate, whose list
    // gives 1000000 instead.
    EXPECT_EQ(item.byte_size, 15900000);
    EXPECT_EQ(item.project_id, kind().projectLevel ? cache.projectId : QUuid());

    const QUuid over = QUuid::createUuid();
    auto tooLarge = kind().complete(over);
    GrowTo(*tooLarge, 15900001);
    // The refusal must come before anything is written or announced: the row count stays at two,
    // from big and other, and the one earlier announcement stays the only one.
    const PersistenceManagerResult refused = store(over, *tooLarge, true);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.reason, QLatin1String(kind().table) + " item too large");
    EXPECT_EQ(heard.added.size(), 1);
    EXPECT_FALSE(contains(over));
    EXPECT_EQ(rows(), 2);
}

TEST_P(BlobStores, IncompleteMessageIsRefusedWithItsMissingFields)
{
    auto message = kind().incomplete();
    ASSERT_FALSE(message->IsInitialized());
    const PersistenceManagerResult result = store(QUuid::createUuid(), *message, true);
    EXPECT_FALSE(result.success);
    // The reason is protobuf's own list of the missing field paths, passed on unchanged.
    EXPECT_EQ(result.reason.toStdString(), message->InitializationErrorString());
    EXPECT_EQ(rows(), 0);
}

TEST_P(BlobStores, CorruptBlobFailsItsLoad)
{
    const QUuid id = QUuid::createUuid();
    auto stored = kind().complete(id);
    ASSERT_TRUE(store(id, *stored).success);
    // The condition "1" is true for any row. The result is the number of rows damaged, checked so
    // that the test can't go on with an intact blob.
    ASSERT_EQ(TestDamage::DamageRows(db(), QLatin1String(kind().table), "protobuf_bytes", "1",
                                     TestDamage::Damage::Garbage, *stored),
              1);
    auto loaded = kind().complete(QUuid::createUuid());
    // Taken before the load, because a failed parse must not leave half-read fields in the
    // caller's message.
    const std::string before = loaded->SerializeAsString();
    const PersistenceManagerResult result = load(id, *loaded);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(IsDamagedData(result)) << Why(result);
    EXPECT_EQ(loaded->SerializeAsString(), before);
}

// Lives outside the test because the sink lambdas capture nothing. It outlasts a single case, so
// it has to be cleared before each use.
std::vector<std::string> printed;

TEST_P(BlobStores, FailedStatementsNameTheirOperation)
{
    QSqlQuery drop(db());
    // Without its table the store's statements fail in the database itself, which is how the error
    // paths are reached.
    ASSERT_TRUE(drop.exec(QStringLiteral("DROP TABLE ") + QLatin1String(kind().table)));
    printed.clear();
    ConsoleOutput::SetSink([](const std::string& line) { printed.push_back(line); });
    const QUuid id = QUuid::createUuid();
    const bool contained = contains(id);
    // The sink is taken away before the first check, so that later output doesn't land in printed.
    ConsoleOutput::SetSink(nullptr);
    EXPECT_FALSE(contained);
    ASSERT_EQ(printed.size(), 1u);
    const std::string op = kind().projectLevel ? "ContainsVisibilityState" : std::string("Contains") + kind().name;
    // rfind with position 0 can match only at the start, so this is a starts-with test. For Look
    // the line must begin with "ERROR: ContainsLook() Error #:".
    EXPECT_EQ(printed[0].rfind("ERROR: " + op + "() Error #:", 0), 0u) << printed[0];

    Items items;
    const PersistenceManagerResult listed = kind().list(cache, items, cache.projectId);
    EXPECT_FALSE(listed.success);
    const std::string listOp = std::string("Get") + kind().name + "List(): Error #:";
    EXPECT_EQ(listed.reason.toStdString().rfind(listOp, 0), 0u) << Why(listed);
    EXPECT_FALSE(store(id, *kind().complete(id)).success);
    auto message = kind().complete(id);
    // Unlike the list, the load gives the bare database error without the name of its operation in
    // front.
    EXPECT_TRUE(load(id, *message).reason.startsWith("Error #:"));

    // A contains that finds nothing prints nothing.
    QSqlQuery create(db());
    // The table is back but empty. The query now runs and finds nothing, which must be told apart
    // from a query that failed.
    ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE ") + QLatin1String(kind().table) +
                            QStringLiteral(" (id CHAR(38), byte_size INTEGER, protobuf_bytes BLOB)")));
    printed.clear();
    ConsoleOutput::SetSink([](const std::string& line) { printed.push_back(line); });
    EXPECT_FALSE(contains(id));
    ConsoleOutput::SetSink(nullptr);
    EXPECT_TRUE(printed.empty());
}

INSTANTIATE_TEST_SUITE_P(SixKinds, BlobStores, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BlobCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What only some of the six do.

TEST(MaterialInfos, LoadAllLeavesOutDamagedRowsAndFailsAfterTheRest)
{
    Cache cache;
    MaterialInfoPersistence* store = cache.manager->GetMaterialInfoPersistence();
    // An empty table is a success with nothing added, not an error.
    std::vector<q4pb::Msg_MaterialInfo> none;
    EXPECT_TRUE(store->LoadAllMaterialInfos(none, cache.user).success);
    EXPECT_TRUE(none.empty());

    QList<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        ids << QUuid::createUuid();
        q4pb::Msg_MaterialInfo m;
        m.set_subtype(q4pb::Msg_MaterialInfo::REPLY);
        GuidHelper::ToProto(ids.last(), m.mutable_material_guid());
        ASSERT_TRUE(store->StoreMaterialInfo(ids.last(), m, cache.user, false).success);
    }
    // Cuts the blob of the middle row short, so that a good row was stored both before and after
    // it.
    ASSERT_EQ(TestDamage::DamageRows(cache.firmDb(), "MaterialInfo", "protobuf_bytes",
                                     "id = '" + ids[1].toString() + "'", TestDamage::Damage::CutShort,
                                     q4pb::Msg_MaterialInfo()),
              1);
    // Starts with one default element to show that loading appends. The two good rows bring the
    // size to three, and the check of the ids skips index 0.
    std::vector<q4pb::Msg_MaterialInfo> all(1);
    const PersistenceManagerResult result = store->LoadAllMaterialInfos(all, cache.user);
    EXPECT_TRUE(IsDamagedData(result)) << Why(result);
    // The reason must name the damaged row, since the loaded messages alone don't show which one
    // is missing.
    EXPECT_TRUE(result.reason.contains(ids[1].toString()));
    ASSERT_EQ(all.size(), 3u) << "the two good rows appended after what was there";
    QSet<QUuid> loaded;
    for (size_t i = 1; i < all.size(); ++i)
        loaded.insert(GuidHelper::FromProto(all[i].material_guid()));
    EXPECT_EQ(loaded, (QSet<QUuid>{ids[0], ids[2]}));
}

TEST(VisibilityStates, ListOfOneProjectOrOfEveryProjectOfTheFirm)
{
    Cache cache;
    VisibilityStatePersistence* store = cache.manager->GetVisibilityStatePersistence();
    // Nothing creates a database for this project beforehand; the store call below does that.
    const QUuid second = QUuid::createUuid();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // With no pairs this serialises to zero bytes, which is why the byte_size at the end of the
    // test is 0.
    q4pb::VisibilityState state;
    ASSERT_TRUE(store->StoreVisibilityState(a, state, cache.projectId, cache.user, false).success);
    ASSERT_TRUE(store->StoreVisibilityState(b, state, second, cache.user, false).success);
    // Ids are looked up within one project's database, so an item of the first project isn't found
    // through the second.
    EXPECT_FALSE(store->ContainsVisibilityState(a, second, cache.user));

    Items one;
    ASSERT_TRUE(store->GetVisibilityStateList(one, cache.user, second).success);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].id, b);

    Items all;
    // A null project id asks for the items of all projects of the user's firm.
    ASSERT_TRUE(store->GetVisibilityStateList(all, cache.user, QUuid()).success);
    ASSERT_EQ(all.size(), 2);
    for (const PersistenceManagerItemInfo& item : all) {
        const QUuid project = item.id == a ? cache.projectId : second;
        EXPECT_EQ(item.project_id, project);
        EXPECT_EQ(item.database_name, PersistenceManager_SQL::GetProjectDatabaseName(project));
        EXPECT_EQ(item.type, Item::VISIBILITY_STATE);
    }

    PersistenceManagerItemInfo item;
    item.name = QStringLiteral("untouched");
    // An unknown id is reported as success and leaves the item as it was. A caller has to look at
    // the item, not at the result, to know whether something was found.
    ASSERT_TRUE(store->GetVisibilityStateItem(QUuid::createUuid(), item, cache.user, second).success);
    EXPECT_EQ(item.name, "untouched");
    EXPECT_EQ(item.type, 0);
    ASSERT_TRUE(store->GetVisibilityStateItem(b, item, cache.user, second).success);
    EXPECT_EQ(item.type, Item::VISIBILITY_STATE);
    EXPECT_EQ(item.id, b);
    EXPECT_EQ(item.project_id, second);
    EXPECT_EQ(item.database_name, PersistenceManager_SQL::GetProjectDatabaseName(second));
    EXPECT_EQ(item.byte_size, 0);
}

}  // namespace

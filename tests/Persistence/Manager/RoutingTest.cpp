// Item routing over every item type through the route table, listeners and
// broadcasts, and the batch store across databases. The module libraries
// are not part of this process: each route here records what it was asked
// and writes a row into the database its module would use.

#include <map>

#include <QSet>

#include <google/protobuf/message.h>

#include "GuidHelper.h"
#include "ManagerTestSupport.h"
#include "PersistenceManagerListener.h"
#include "User.h"

#include "FileChunk.pb.h"
#include "FileInfo.pb.h"
#include "Guid.pb.h"
#include "Msg_PersistenceManagerItemTransfer.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "ProjectDiff.pb.h"
#include "Stash.pb.h"

using ManagerTestSupport::Cache;
using ManagerTestSupport::column;
using Item = q4pb::PersistenceManagerItem;

namespace {

// Replaces the modules behind the persistence manager with recording functions and checks what the
// manager passes to them, what it adds itself and what it tells its listeners. The fixture
// registers the same three functions for each listed type; they append to a shared call list, and
// the store function also writes a row, which makes rollbacks visible. The call list, the failing
// ids and the module registry outlive a single test, so the setup resets them before each one.
const QUuid kFirm = QUuid::createUuid();
const QUuid kUserId = QUuid::createUuid();
// Built from the two ids above. Objects of one source file are initialized in order of definition,
// so this line must stay below them.
const User kUser(kFirm, kUserId, QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false);

// Drives both the registration and the loop over all types. A type missing here gets no route from
// the setup and is not covered; UNKNOWN is left out on purpose of the test that expects its
// failure.
const int kTypes[] = {Item::PROJECT, Item::SCENE_GRAPH_INFO, Item::SCENE_GRAPH_DIFF_LIST, Item::PROJECT_DIFF_LIST,
                      Item::STASH, Item::LOOK_LIBRARY, Item::LOOK, Item::MATERIAL_INFO, Item::PROXY_OBJECT_CATALOG,
                      Item::VISIBILITY_STATE, Item::PROXY_SET, Item::RENDER_REQUEST, Item::IMAGE_UPDATED,
                      Item::CONSTRUCTION_SEQUENCE, Item::FILE_INFO, Item::FILE_CHUNK, Item::DOCUMENT_LINK, Item::JUNK};

// What the routes were asked.
struct Call {
    // A plain C string, so it has to be compared by content and not by pointer.
    const char* operation;
    PersistenceItemRequest request;
    std::string messageType;  // store: type of the message handed over, "" for none
    std::string messageBytes;
};
// Filled in call order. Tests clear it between steps so that index 0 is the first call of the step
// being checked.
std::vector<Call> calls;
// Item ids whose store fails.
QSet<QUuid> failingIds;

// Answers true to everything, so a false from ContainsItem can only come from the manager itself.
bool contains(PersistenceManager_SQL&, const PersistenceItemRequest& request, const User&)
{
    calls.push_back({"contains", request, {}, {}});
    return true;
}

// Fills in content for just the three types that the document diff broadcast loads. Other types
// succeed with nothing added, so whatever else appears in their payload was put there by the
// manager.
PersistenceManagerResult load(PersistenceManager_SQL&, const PersistenceItemRequest& request,
                              q4pb::PersistenceManagerItemPayload& payload, const User&)
{
    calls.push_back({"load", request, {}, {}});
    if (request.item.type == Item::FILE_INFO) {
        GuidHelper::ToProto(request.item.id, payload.mutable_file_info()->mutable_id());
        GuidHelper::ToProto(request.item.version, payload.mutable_file_info()->mutable_version());
        // The broadcast takes the number of chunks to announce from this field, here the chunks 0,
        // 1 and 2.
        payload.mutable_file_info()->set_num_file_chunks(3);
    } else if (request.item.type == Item::FILE_CHUNK) {
        // Each chunk has its own length, 10, 11 or 12 bytes, so a size reported for the wrong
        // chunk is noticed.
        payload.mutable_file_chunk()->set_chunk_bytes(std::string(10 + request.item.sequence_num, 'c'));
    } else if (request.item.type == Item::DOCUMENT_LINK) {
        GuidHelper::ToProto(request.item.id, payload.mutable_document_link()->mutable_link_id());
    }
    return PersistenceManagerSuccess;
}

// Writes the item's id into a table of the database its module keeps it in.
PersistenceManagerResult store(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                               const q4pb::PersistenceManagerItemPayload&, const google::protobuf::Message* message,
                               const User&)
{
    // A missing message and an empty one stay distinguishable: the first leaves the type name
    // empty, the second gives a type name with empty bytes. Partial serialization accepts messages
    // whose required fields are unset.
    calls.push_back({"store", request, message ? message->GetTypeName() : std::string(),
                     message ? message->SerializePartialAsString() : std::string()});
    // Stashes go to the firm directory and all other types to the project database, which lets one
    // batch touch two databases.
    const TransactionalDatabase database = request.item.type == Item::STASH
        ? manager.GetFirmDirectoryDatabase(kFirm, DatabaseUse::Write)
        : manager.GetProjectDatabase(request.item.project_id, kFirm, DatabaseUse::Write);
    QSqlQuery query(database.database);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Routed (id TEXT)"));
    query.exec("INSERT INTO Routed VALUES ('" + request.item.id.toString() + "')");
    // The refusal comes after the insert. The row is already written at this point, so only a
    // rollback by the manager can remove it.
    if (failingIds.contains(request.item.id))
        return {false, QStringLiteral("refused")};
    return PersistenceManagerSuccess;
}

// Adds exactly one group per call, so the number of groups in a payload shows whether the access
// step ran.
PersistenceManagerResult appendGroups(PersistenceManager_SQL&, const q4pb::PersistenceManagerItem&,
                                      q4pb::PersistenceManagerItemPayload& payload, const User&)
{
    GuidHelper::ToProto(kFirm, payload.add_access_group_id_read());
    return PersistenceManagerSuccess;
}

// Keeps copies of the announced items in order and counts the other notifications, so tests can
// check both how often and in which order the manager calls.
class Listener : public PersistenceManagerListener {
public:
    void ItemAdded(const PersistenceManagerItemInfo& item, PersistenceManager_SQL*) override { added << item; }
    void ItemRemoved(const PersistenceManagerItemInfo& item, PersistenceManager_SQL*) override { removed << item; }
    void ListenerEvent(int, PersistenceManager_SQL*, const QVariant&, bool) override { ++events; }
    void PayloadsStored() override { ++stored; }
    QList<PersistenceManagerItemInfo> added;
    QList<PersistenceManagerItemInfo> removed;
    int events = 0;
    int stored = 0;
};

// Owns a manager with one registered listener. Tests may change routes or the access appender
// freely, because the setup installs all of them again.
class Routing : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        failingIds.clear();
        // The registry is static and shared by the whole process. Without this loop, a route
        // emptied by one test would stay empty for the next.
        for (const int type : kTypes)
            PersistenceModuleRegistry::SetItemRoute(type, {contains, load, store});
        PersistenceModuleRegistry::SetAccessGroupAppender(appendGroups);
        cache.manager->addListener(&listener);
    }
    // The listener is declared after the cache and so destroyed before it. Removing it here keeps
    // the manager from holding a pointer to a dead object.
    void TearDown() override { cache.manager->removeListener(&listener); }

    // The item is written through PersistenceManagerItemInfo, so it has the same form as items
    // converted elsewhere. Items kept in the firm directory pass a null project id.
    static q4pb::PersistenceManagerItemPayload payloadOf(int type, const QUuid& id, const QUuid& project,
                                                         const char* databaseName = "")
    {
        q4pb::PersistenceManagerItemPayload payload;
        PersistenceManagerItemInfo info;
        info.type = type;
        info.id = id;
        info.project_id = project;
        info.database_name = QString::fromLatin1(databaseName);
        info.ToProto(*payload.mutable_item());
        return payload;
    }

    Cache cache;
    Listener listener;
};

// Checks the question and the load for each type. The address must arrive complete, and the
// manager must add the item, and for most types the access groups, to the loaded payload.
TEST_F(Routing, EveryTypeReachesItsRouteWithItsAddress)
{
    for (const int type : kTypes) {
        SCOPED_TRACE(type);
        calls.clear();
        PersistenceManagerItemInfo info;
        info.type = type;
        info.id = QUuid::createUuid();
        info.version = QUuid::createUuid();
        // The address fields get values that differ from their defaults, so one lost on the way to
        // the route shows up.
        info.sequence_num = 4;
        info.table_name = QStringLiteral("MeshDataDiffStream");
        info.project_id = QUuid::createUuid();
        const bool answer = cache.manager->ContainsItem(info, kUser);
        if (type == Item::PROXY_OBJECT_CATALOG) {
            // The routing asks no question for proxy object catalogs.
            EXPECT_FALSE(answer);
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_TRUE(answer);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].request.item.id, info.id);
            EXPECT_EQ(calls[0].request.item.version, info.version);
            EXPECT_EQ(calls[0].request.item.sequence_num, 4);
            EXPECT_EQ(calls[0].request.item.table_name, info.table_name);
            EXPECT_EQ(calls[0].request.item.project_id, info.project_id);
        }

        calls.clear();
        q4pb::PersistenceManagerItem item;
        info.ToProto(item);
        q4pb::PersistenceManagerItemPayload payload;
        EXPECT_TRUE(cache.manager->LoadPMItemPayload(item, payload, kUser).success);
        // The load route never sets the item, so the manager has to copy the requested one into
        // the payload.
        EXPECT_EQ(payload.item().SerializeAsString(), item.SerializeAsString());
        // The two diff list types skip the access step and come back without groups; the other
        // types get the single group from the appender.
        const bool accessStep = type != Item::SCENE_GRAPH_DIFF_LIST && type != Item::PROJECT_DIFF_LIST;
        EXPECT_EQ(payload.access_group_id_read_size(), accessStep ? 1 : 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_STREQ(calls[0].operation, "load");
    }
    // An item without a type gets the answer no, although the registered contains function would
    // say yes.
    EXPECT_FALSE(cache.manager->ContainsItem(PersistenceManagerItemInfo(), kUser));
}

// An operation that cannot be routed has to fail with a result and not crash, whether the type is
// unknown or its module is absent.
TEST_F(Routing, UnknownTypesAndMissingStores)
{
    q4pb::PersistenceManagerItem item;
    item.set_type(Item::UNKNOWN);
    GuidHelper::ToProto(QUuid::createUuid(), item.mutable_id());
    q4pb::PersistenceManagerItemPayload payload;
    const PersistenceManagerResult loaded = cache.manager->LoadPMItemPayload(item, payload, kUser);
    EXPECT_EQ(loaded.reason.toStdString(), "Unknown PM Item type");
    // The item is filled in even though the load failed, which is why the same payload can be
    // passed to the store below.
    EXPECT_EQ(payload.item().SerializeAsString(), item.SerializeAsString());
    EXPECT_EQ(cache.manager->StorePMItemPayload(payload, kUser, true).reason.toStdString(), "Unknown PM Item type");
    EXPECT_EQ(listener.stored, 1);  // told also when the store failed

    // Without an access store a load cannot complete its access step.
    PersistenceModuleRegistry::SetAccessGroupAppender(nullptr);
    // The stash route is still registered here and succeeds, so the failure comes from the access
    // step alone.
    item.set_type(Item::STASH);
    EXPECT_FALSE(cache.manager->LoadPMItemPayload(item, payload, kUser).success);
    // Without a module for the type the operations fail clearly.
    PersistenceModuleRegistry::SetItemRoute(Item::STASH, {});
    EXPECT_FALSE(cache.manager->LoadPMItemPayload(item, payload, kUser).success);
    EXPECT_FALSE(cache.manager->StorePMItemPayload(payloadOf(Item::STASH, QUuid::createUuid(), QUuid()), kUser, false)
                     .success);
}

// For junk the database name decides where the item belongs, and asking and storing treat an
// unrecognised name differently.
TEST_F(Routing, JunkDatabaseKindFromTheDatabaseName)
{
    struct Case {
        const char* databaseName;
        int containsKind;
        int storeKind;
        bool withProject;
    };
    // The prefix is matched with regard to case: project_x is not recognised. Asking then yields
    // kind 0, while storing falls back to 2, the same kind that FirmDirectory_x gives.
    const Case cases[] = {{"Project_x", 1, 1, true}, {"FirmDirectory_x", 2, 2, false},
                          {"project_x", 0, 2, false}, {"", 0, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.databaseName);
        const QUuid project = QUuid::createUuid();
        q4pb::PersistenceManagerItemPayload payload = payloadOf(Item::JUNK, QUuid::createUuid(), project, c.databaseName);
        // The explicit length of 5 is needed because the text contains zero bytes; without it the
        // string would end after the first letter.
        payload.set_junk(std::string("a\0b\0c", 5));
        PersistenceManagerItemInfo info;
        info.FromProto(payload.item());
        calls.clear();
        cache.manager->ContainsItem(info, kUser);
        cache.manager->StorePMItemPayload(payload, kUser, false);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].request.junkDatabaseKind, c.containsKind);
        // The project id is set in the payload in all four cases but reaches the request only for
        // a project database. Otherwise the identifier is null.
        EXPECT_EQ(calls[0].request.junkIdentifier, c.withProject ? project : QUuid());
        EXPECT_EQ(calls[1].request.junkDatabaseKind, c.storeKind);
        EXPECT_EQ(calls[1].messageType, "");  // the bytes travel in the payload
    }
}

// Raw bytes take precedence over the typed field for a stash, are left unparsed for a project diff
// list and are ignored for scene graph information.
TEST_F(Routing, StoreHandsOverTheTypedOrTheParsedMessage)
{
    const QUuid stashId = QUuid::createUuid();
    q4pb::Stash stash;
    GuidHelper::ToProto(stashId, stash.mutable_id());
    stash.set_name("from raw");

    q4pb::PersistenceManagerItemPayload raw = payloadOf(Item::STASH, stashId, QUuid());
    raw.set_raw_payload(stash.SerializeAsString());
    // Set to a different name so that the test can tell which of the two sources the manager used.
    raw.mutable_stash()->set_name("typed field, ignored");
    q4pb::PersistenceManagerItemPayload typed = payloadOf(Item::STASH, stashId, QUuid());
    typed.mutable_stash()->set_name("typed");
    // With neither raw bytes nor a typed field the route still gets a message, so a store function
    // cannot take a non-null message as proof that content was sent.
    q4pb::PersistenceManagerItemPayload absent = payloadOf(Item::STASH, stashId, QUuid());
    q4pb::PersistenceManagerItemPayload rawDiffs = payloadOf(Item::PROJECT_DIFF_LIST, stashId, QUuid());
    rawDiffs.set_raw_payload("stored as it is");
    q4pb::PersistenceManagerItemPayload infoWithRaw = payloadOf(Item::SCENE_GRAPH_INFO, stashId, QUuid());
    infoWithRaw.set_raw_payload("not read");

    // The order of this list fixes the call indexes below: 0 raw, 1 typed, 2 absent, 3 raw diffs,
    // 4 information with raw bytes.
    for (const auto* payload : {&raw, &typed, &absent, &rawDiffs, &infoWithRaw})
        EXPECT_TRUE(cache.manager->StorePMItemPayload(*payload, kUser, false).success);
    ASSERT_EQ(calls.size(), 5u);
    q4pb::Stash handed;
    // Partial parsing accepts a stash with required fields unset. Parsing also clears the old
    // content, so the same object can be reused for the next call.
    handed.ParsePartialFromString(calls[0].messageBytes);
    EXPECT_EQ(calls[0].messageType, "q4pb.Stash");
    EXPECT_EQ(handed.name(), "from raw");
    handed.ParsePartialFromString(calls[1].messageBytes);
    EXPECT_EQ(handed.name(), "typed");
    EXPECT_EQ(calls[2].messageBytes, "");  // the default instance
    EXPECT_EQ(calls[2].messageType, "q4pb.Stash");
    EXPECT_EQ(calls[3].messageType, "");
    EXPECT_EQ(calls[4].messageType, "q4pb.SceneGraphInfo");
    // Empty bytes show that the raw text was neither parsed nor handed over.
    EXPECT_EQ(calls[4].messageBytes, "");
    EXPECT_EQ(listener.stored, 0);
}

// Either all items of a batch are kept or none, even when they lie in different databases, and the
// same batch can be stored again after a failure.
TEST_F(Routing, BatchStoresAsOneUnitAcrossDatabases)
{
    const QUuid project = QUuid::createUuid();
    cache.manager->GetFirmDirectoryDatabase(kFirm, DatabaseUse::Write);
    cache.manager->GetProjectDatabase(project, kFirm, DatabaseUse::Write);
    // Counts through a second manager with its own connections, which see only committed rows. The
    // first number is the firm directory, the second the project; a dash would mean that the query
    // gave no row.
    auto rows = [&] {
        PersistenceManager_SQL reader(cache.folder(), false, QString(), false, nullptr);
        return QStringList{
            column(reader.GetFirmDirectoryDatabase(kFirm, DatabaseUse::Write).database, "SELECT COUNT(*) FROM Routed").value(0, "-"),
            column(reader.GetProjectDatabase(project, kFirm, DatabaseUse::Write).database, "SELECT COUNT(*) FROM Routed").value(0, "-")};
    };
    // The tables exist before the batches, so that only rows are at stake.
    for (const auto& database :
         {cache.manager->GetFirmDirectoryDatabase(kFirm, DatabaseUse::Write), cache.manager->GetProjectDatabase(project, kFirm, DatabaseUse::Write)})
        QSqlQuery(database.database).exec("CREATE TABLE Routed (id TEXT)");

    // The item that fails comes last, so one row in each database has already been written by
    // accepted stores when the batch is refused.
    q4pb::Msg_PersistenceManagerItemTransferReply reply;
    *reply.add_item_payload() = payloadOf(Item::STASH, QUuid::createUuid(), QUuid());
    *reply.add_item_payload() = payloadOf(Item::FILE_INFO, QUuid::createUuid(), project);
    const QUuid failing = QUuid::createUuid();
    *reply.add_item_payload() = payloadOf(Item::FILE_CHUNK, failing, project);
    failingIds << failing;
    EXPECT_EQ(cache.manager->StorePMItemPayloads(reply, kUser, true).reason.toStdString(), "refused");
    EXPECT_EQ(rows(), QStringList({"0", "0"}));
    // Listeners are told once per batch even when it fails, so this notification is not a sign of
    // success.
    EXPECT_EQ(listener.stored, 1);

    failingIds.clear();
    listener.stored = 0;
    EXPECT_TRUE(cache.manager->StorePMItemPayloads(reply, kUser, true).success);
    // One stash row in the firm directory and two rows in the project. Leftovers of the failed
    // attempt would make the numbers higher.
    EXPECT_EQ(rows(), QStringList({"1", "2"}));
    EXPECT_EQ(listener.stored, 1);  // after the last store only

    // An empty batch succeeds without a notification: the counter stays at 1 from the batch
    // before.
    EXPECT_TRUE(cache.manager->StorePMItemPayloads(q4pb::Msg_PersistenceManagerItemTransferReply(), kUser, true).success);
    EXPECT_EQ(listener.stored, 1);
}

// A batch inside an outer transaction cannot be undone separately, so its failure condemns
// everything done in that transaction.
TEST_F(Routing, BatchInsideAManagerTransactionDoomsItOnFailure)
{
    const QUuid project = QUuid::createUuid();
    // Created before the transaction starts, so the rollback removes only rows and the final count
    // finds a table to read.
    QSqlQuery(cache.manager->GetProjectDatabase(project, kFirm, DatabaseUse::Write).database).exec("CREATE TABLE Routed (id TEXT)");
    q4pb::Msg_PersistenceManagerItemTransferReply reply;
    const QUuid failing = QUuid::createUuid();
    *reply.add_item_payload() = payloadOf(Item::FILE_INFO, QUuid::createUuid(), project);
    *reply.add_item_payload() = payloadOf(Item::FILE_CHUNK, failing, project);
    failingIds << failing;
    cache.manager->startTransaction();
    EXPECT_FALSE(cache.manager->StorePMItemPayloads(reply, kUser, false).success);
    // The commit reports false and rolls back, which also removes the row of the first, accepted
    // item. Callers have to check this result and not only that of the batch.
    EXPECT_FALSE(cache.manager->commitTransaction());
    EXPECT_EQ(column(cache.manager->GetProjectDatabase(project, kFirm, DatabaseUse::Write).database, "SELECT COUNT(*) FROM Routed"),
              QStringList{"0"});
}

// The diff type decides which fields are read. The same diff object is changed step by step, and
// entries from earlier steps stay in it.
TEST_F(Routing, DocumentDiffAnnouncesFileInformationThenChunks)
{
    const QUuid project = QUuid::createUuid();
    const QUuid doc = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    q4pb::ProjectDiff diff;
    // Points into the diff itself, so later changes through it show up in the next broadcast.
    auto* document = diff.mutable_project_diff_document();
    document->set_document_diff_type(q4pb::ProjectDiff_Document::ADD_DOCUMENTS_TO_LIBRARY);
    auto* entry = document->add_doc_id_version();
    GuidHelper::ToProto(doc, entry->mutable_doc_id());
    GuidHelper::ToProto(version, entry->mutable_doc_version());
    EXPECT_TRUE(cache.manager->BroadcastItemAddedForDiffDependentItems(diff, project, kUser).success);
    // One file information item plus the three chunks reported by the load route. The assertion
    // stops the test before the indexes below could run past the end.
    ASSERT_EQ(listener.added.size(), 4);
    EXPECT_EQ(listener.added[0].type, Item::FILE_INFO);
    EXPECT_EQ(listener.added[0].id, doc);
    EXPECT_EQ(listener.added[0].byte_size, 2426);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(listener.added[n + 1].type, Item::FILE_CHUNK);
        EXPECT_EQ(listener.added[n + 1].sequence_num, n);
        // Chunk 0 gives 2 + 10 + 0 = 12 bytes and chunk 2 gives 14. The length takes a single byte
        // because it is below 128.
        EXPECT_EQ(listener.added[n + 1].byte_size, 2 + 10 + n);  // serialized chunk: tag, length, bytes
    }

    listener.added.clear();
    // The document version added earlier is still in the diff, yet only the link is announced,
    // because this type does not look at it.
    document->set_document_diff_type(q4pb::ProjectDiff_Document::ADD_DOCUMENT_LINK);
    GuidHelper::ToProto(doc, document->add_link_id());
    EXPECT_TRUE(cache.manager->BroadcastItemAddedForDiffDependentItems(diff, project, kUser).success);
    ASSERT_EQ(listener.added.size(), 1);
    EXPECT_EQ(listener.added[0].byte_size, 668);

    listener.added.clear();
    // Removing documents announces no additions, although both the document and the link are still
    // present in the diff.
    document->set_document_diff_type(q4pb::ProjectDiff_Document::REMOVE_DOCUMENTS_FROM_LIBRARY);
    EXPECT_TRUE(cache.manager->BroadcastItemAddedForDiffDependentItems(diff, project, kUser).success);
    EXPECT_TRUE(listener.added.isEmpty());
}

TEST_F(Routing, ListenerRegistry)
{
    Listener other;
    // The setup has already added this listener. A second registration has no effect, otherwise
    // each count below would be 2.
    cache.manager->addListener(&listener);  // already registered
    // Removing a listener that was never added must leave the others alone; the registered one
    // still receives all three broadcasts.
    cache.manager->removeListener(&other);  // never registered
    PersistenceManagerItemInfo info;
    cache.manager->BroadcastItemAdded(info);
    cache.manager->BroadcastItemRemoved(info);
    cache.manager->BroadcastListenerEvent(1, QVariant(2), true);
    EXPECT_EQ(listener.added.size(), 1);
    EXPECT_EQ(listener.removed.size(), 1);
    EXPECT_EQ(listener.events, 1);
    cache.manager->SetOption(true);
    EXPECT_TRUE(cache.manager->GetOption());
}

}  // namespace

// Every item type the stores serve, through the manager's payload routing
// (StorePMItemPayload, LoadPMItemPayload with the item's access groups,
// ContainsItem), batches that target more databases than a thread keeps
// open, and stash lists filtered by the real access store.

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include "AccessPersistence_SQL.h"
#include "GuidHelper.h"
#include "Msg_PersistenceManagerItemTransfer.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"
#include "Stash.pb.h"
#include "StashPersistence.h"
#include "StoresTestSupport.h"

using namespace StoresTest;
using Item = q4pb::PersistenceManagerItem;
using Payload = q4pb::PersistenceManagerItemPayload;

namespace {

// One row of the routing table. The fixture builds the payload and its header from these fields
// alone, so a new item type needs only a new row in kTypes, provided its payload field has the
// same number as its type.
struct RoutedType {
    const char* name;
    // An Item::ItemType value. Except for junk, it also serves as the number of the payload field
    // that carries the message, so the enum values and the field numbers have to stay equal.
    int type;
    bool projectLevel;     // the item names its project
    const char* database;  // the item's database name (junk chooses its drawer by it)
    bool answersContains;  // ContainsItem has no question for proxy object catalogs
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RoutedType. Without it a failing case would show the struct as raw bytes.
void PrintTo(const RoutedType& t, std::ostream* out)
{
    *out << t.name;
}

// Junk has two rows because its drawer follows from the database name, not from the type. The
// names become test names, so they have to be unique and made of letters and digits.
const RoutedType kTypes[] = {
    {"LookLibrary", Item::LOOK_LIBRARY, false, "", true},
    {"Look", Item::LOOK, false, "", true},
    {"MaterialInfo", Item::MATERIAL_INFO, false, "", true},
    {"ConstructionSequence", Item::CONSTRUCTION_SEQUENCE, false, "", true},
    {"ImageUpdated", Item::IMAGE_UPDATED, false, "", true},
    {"VisibilityState", Item::VISIBILITY_STATE, true, "", true},
    {"RenderRequest", Item::RENDER_REQUEST, false, "", true},
    {"ProxySet", Item::PROXY_SET, true, "", true},
    {"ProxyObjectCatalog", Item::PROXY_OBJECT_CATALOG, false, "", false},
    {"Stash", Item::STASH, false, "", true},
    {"JunkOfAProject", Item::JUNK, true, "Project_x", true},
    {"JunkOfTheFirm", Item::JUNK, false, "FirmDirectory_x", true},
    {"FileChunk", Item::FILE_CHUNK, true, "", true},
};

// GoogleTest builds a new fixture for each case, so each one gets its own Cache and cannot see
// items stored by another type.
class Routing : public ::testing::TestWithParam<RoutedType> {
protected:
    // A payload of the type with a complete message (junk: bytes) and the
    // item's header.
    Payload payload(const QUuid& id) const
    {
        const RoutedType& t = GetParam();
        Payload p;
        Item* item = p.mutable_item();
        item->set_type(Item::ItemType(t.type));
        GuidHelper::ToProto(id, item->mutable_id());
        // The version is null on purpose: the access scope is later set for the same id with a
        // null version, and the two have to match.
        GuidHelper::ToProto(QUuid(), item->mutable_version());
        if (t.projectLevel)
            GuidHelper::ToProto(cache.projectId, item->mutable_project_id());
        item->set_database_name(t.database);
        if (t.type == Item::JUNK) {
            // The length is passed because the bytes begin with a NUL: built from the pointer
            // alone, the string would end there and be empty. 1 NUL + 10 characters + 1 byte 0xff
            // make 12.
            p.set_junk(std::string("\0junk bytes\xff", 12));
            return p;
        }
        // Picks the message field by number through reflection, which spares a switch over the
        // types. FindFieldByNumber returns null for a number the payload does not have, and
        // MutableMessage cannot work with that.
        const google::protobuf::FieldDescriptor* field = p.GetDescriptor()->FindFieldByNumber(t.type);
        // MutableMessage creates the submessage and marks the field as present, even before
        // anything is filled in.
        google::protobuf::Message* message = p.GetReflection()->MutableMessage(&p, field);
        FillRequired(*message);
        return p;
    }
    // Reduces a payload to the bytes to compare: junk as it is, any other type as its serialized
    // message. The header and the access groups are left out, so a loaded payload can equal the
    // sent one although its access groups were added on loading.
    static std::string stored(const Payload& p)
    {
        if (p.item().type() == Item::JUNK)
            return p.junk();
        const google::protobuf::FieldDescriptor* field = p.GetDescriptor()->FindFieldByNumber(p.item().type());
        return p.GetReflection()->GetMessage(p, field).SerializeAsString();
    }

    Cache cache;
};

TEST_P(Routing, StoreContainsAndLoadWithAccessGroups)
{
    const QUuid id = QUuid::createUuid();
    const Payload sent = payload(id);
    // Has to exist before the store call, or an announcement made during the call would go
    // unheard.
    Announcements heard(cache.manager.get());
    const PersistenceManagerResult storedResult = cache.manager->StorePMItemPayload(sent, cache.user, false);
    ASSERT_TRUE(storedResult.success) << Why(storedResult);
    EXPECT_TRUE(heard.added.isEmpty()) << "routing stores without announcing";

    // The question is built from the same header that was stored, so id, type, project and
    // database name come from one source.
    PersistenceManagerItemInfo info;
    info.FromProto(sent.item());
    // For the proxy object catalog false is expected although the item has just been stored; the
    // load further down shows that it is there.
    EXPECT_EQ(cache.manager->ContainsItem(info, cache.user), GetParam().answersContains);
    // The same question with an unknown id has to be denied, which rules out a ContainsItem that
    // says yes to everything of a type.
    info.id = QUuid::createUuid();
    EXPECT_FALSE(cache.manager->ContainsItem(info, cache.user));

    // The item's scope, read back into the payload by the access store.
    AccessPersistence_SQL* access = static_cast<AccessPersistence_SQL*>(cache.manager->GetAccessPersistence());
    // A random group that appears only in the second of the three lists. Exactly this one id has
    // to come back as a read group.
    const QUuid readers = QUuid::createUuid();
    ASSERT_TRUE(access->SetAccessScope(id, QUuid(), cache.firmId, {}, {readers}, {}).success);

    Payload loaded;
    const PersistenceManagerResult result = cache.manager->LoadPMItemPayload(sent.item(), loaded, cache.user);
    ASSERT_TRUE(result.success) << Why(result);
    EXPECT_EQ(stored(loaded), stored(sent));
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(loaded.access_group_id_read_size(), 1);
    EXPECT_EQ(GuidHelper::FromProto(loaded.access_group_id_read(0)), readers);
}

// The types that may come as raw_payload (junk and proxy object catalogs
// come only in their own fields).
class RawRouting : public Routing {};

// Derives the list from kTypes so that new types join the raw test by themselves. Of the 13 rows
// the two junk rows and the catalog drop out, which leaves 10.
std::vector<RoutedType> rawTypes()
{
    std::vector<RoutedType> types;
    for (const RoutedType& t : kTypes)
        if (t.type != Item::JUNK && t.type != Item::PROXY_OBJECT_CATALOG)
            types.push_back(t);
    return types;
}

// The typed payload is never stored here; it only supplies the header and the expected bytes. The
// raw one is stored, and the load has to return its content in the typed field, since that is
// where stored() looks.
TEST_P(RawRouting, RawPayloadIsStoredAsItsMessage)
{
    const QUuid id = QUuid::createUuid();
    Payload sent = payload(id);
    const std::string bytes = stored(sent);
    Payload raw;
    *raw.mutable_item() = sent.item();
    // No typed field is set beside the raw bytes, so only the type in the header tells which
    // message they are.
    raw.set_raw_payload(bytes);
    const PersistenceManagerResult rawStored = cache.manager->StorePMItemPayload(raw, cache.user, false);
    ASSERT_TRUE(rawStored.success) << Why(rawStored);
    Payload loaded;
    ASSERT_TRUE(cache.manager->LoadPMItemPayload(sent.item(), loaded, cache.user).success);
    EXPECT_EQ(stored(loaded), bytes);
}

std::string typeName(const ::testing::TestParamInfo<RoutedType>& info)
{
    return info.param.name;
}
// Both suites can share the prefix because the fixture name is part of the full test name, as in
// StoreTypes/Routing.StoreContainsAndLoadWithAccessGroups/Look.
INSTANTIATE_TEST_SUITE_P(StoreTypes, Routing, ::testing::ValuesIn(kTypes), typeName);
INSTANTIATE_TEST_SUITE_P(StoreTypes, RawRouting, ::testing::ValuesIn(rawTypes()), typeName);

// Batches outside a manager transaction whose payloads target more project
// and scene-graph databases than the thread keeps open: one project version
// per project database (new or already stored), one model-stream header per
// scene-graph database.
struct BatchShape {
    const char* name;
    int newProjects;
    // Projects that SetUp stores beforehand; the batch then brings a second version of each.
    int existingProjects;
    int sceneGraphs;
};

void PrintTo(const BatchShape& shape, std::ostream* out)
{
    *out << shape.name;
}

// Taken from the manager, so the shapes at the bound and one over it follow a change of the limit.
// The literal counts in the other shapes do not follow and need checking when the limit is raised.
constexpr int kBound = PersistenceManager_SQL::kConnectionBound;

const BatchShape kBatchShapes[] = {
    {"NewProjectsAtTheBound", kBound, 0, 0},
    {"NewProjectsOneOverTheBound", kBound + 1, 0, 0},
    {"About200NewProjects", 200, 0, 0},
    {"ExistingProjectsOverTheBound", 0, 70, 0},
    {"ProjectsWithSceneGraphs", 40, 0, 40},
};

class BatchOverTheBound : public ::testing::TestWithParam<BatchShape> {
protected:
    // One database the batch has to write to, with the id and version that are looked up
    // afterwards.
    struct Target {
        bool sceneGraph;
        QUuid id;
        QUuid version;
    };

    // Turns the shape into targets, projects first and scene graphs last. ProjectsWithSceneGraphs
    // gives 40 + 40 = 80 targets; ExistingProjectsOverTheBound gives 70 targets and 70 entries in
    // existing, two versions for each project id. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        const BatchShape& shape = GetParam();
        for (int i = 0; i < shape.newProjects; ++i)
            targets.append({false, QUuid::createUuid(), QUuid::createUuid()});
        // Existing projects: a new version of each, beside its stored one.
        for (int i = 0; i < shape.existingProjects; ++i) {
            const Target stored{false, QUuid::createUuid(), QUuid::createUuid()};
            const PersistenceManagerResult result = cache.manager->GetProjectPersistence()->StoreProject(
                stored.id, stored.version, projectMessage(stored), cache.user, false, false);
            ASSERT_TRUE(result.success) << Why(result);
            existing.append(stored);
            targets.append({false, stored.id, QUuid::createUuid()});
        }
        for (int i = 0; i < shape.sceneGraphs; ++i)
            targets.append({true, QUuid::createUuid(), QUuid::createUuid()});
    }

    // The id and version are set after FillRequired so that they replace whatever it put there.
    q4pb::Project projectMessage(const Target& project) const
    {
        q4pb::Project message;
        FillRequired(message);
        GuidHelper::ToProto(project.id, message.mutable_id());
        GuidHelper::ToProto(project.version, message.mutable_version());
        message.set_name("batch");
        return message;
    }

    // Writes id and version both into the header and into the message, so the two agree. A project
    // item names itself as its project, while a scene graph item belongs to the project of the
    // cache.
    Payload payloadOf(const Target& target) const
    {
        Payload p;
        Item* item = p.mutable_item();
        GuidHelper::ToProto(target.id, item->mutable_id());
        GuidHelper::ToProto(target.version, item->mutable_version());
        if (target.sceneGraph) {
            item->set_type(Item::SCENE_GRAPH_INFO);
            GuidHelper::ToProto(cache.projectId, item->mutable_project_id());
            q4pb::SceneGraphInfo* info = p.mutable_scene_graph_info();
            FillRequired(*info);
            GuidHelper::ToProto(target.id, info->mutable_id());
            GuidHelper::ToProto(target.version, info->mutable_version());
            // Null, because no earlier header of this scene graph has been stored.
            GuidHelper::ToProto(QUuid(), info->mutable_previous_version());
        } else {
            item->set_type(Item::PROJECT);
            GuidHelper::ToProto(target.id, item->mutable_project_id());
            *p.mutable_project() = projectMessage(target);
        }
        return p;
    }

    bool holds(const Target& target) const
    {
        return target.sceneGraph
            ? cache.manager->GetSceneGraphPersistence()->ContainsSceneGraphInfo(target.id, target.version, cache.firmId)
            : cache.manager->GetProjectPersistence()->ContainsProject(target.id, target.version, cache.user);
    }

    // Asks the stores about each target in turn. These questions can need connections of their
    // own, so the tests check the bound both before and after counting.
    int storedTargets() const
    {
        int count = 0;
        for (const Target& target : targets)
            count += holds(target) ? 1 : 0;
        return count;
    }

    // Counts only connections whose name has a project or scene-graph database after a slash;
    // other connections of the manager do not count towards the bound.
    int boundedConnections() const
    {
        int count = 0;
        for (const QString& name : cache.manager->ConnectionNames())
            if (name.contains("/Project_") || name.contains("/SceneGraph_"))
                ++count;
        return count;
    }

    Cache cache;
    QList<Target> targets;
    QList<Target> existing;  // stored before the batch
};

TEST_P(BatchOverTheBound, EveryPayloadIsStoredAndTheBoundHoldsAfterwards)
{
    q4pb::Msg_PersistenceManagerItemTransferReply reply;
    for (const Target& target : targets)
        *reply.add_item_payload() = payloadOf(target);
    const PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, cache.user, false);
    ASSERT_TRUE(result.success) << Why(result);
    EXPECT_LE(boundedConnections(), kBound);
    EXPECT_EQ(storedTargets(), targets.size());
    EXPECT_LE(boundedConnections(), kBound);
}

// The batch is all or nothing across databases: the refused payload comes after all the good ones,
// and still none of their versions may remain.
TEST_P(BatchOverTheBound, AFailingLastPayloadLeavesNothingStored)
{
    q4pb::Msg_PersistenceManagerItemTransferReply reply;
    for (const Target& target : targets)
        *reply.add_item_payload() = payloadOf(target);
    // A project version without its required fields is refused by the store.
    Payload refused = payloadOf({false, targets.first().id, QUuid::createUuid()});
    // The header still announces a project, but its message is now absent. The payload reuses the
    // first target's id with a new version, so every shape needs at least one target.
    refused.clear_project();
    *reply.add_item_payload() = refused;
    const PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, cache.user, false);
    EXPECT_FALSE(result.success);
    EXPECT_LE(boundedConnections(), kBound);
    EXPECT_EQ(storedTargets(), 0);
    // Undoing the batch may remove only the versions it brought; those stored in SetUp share the
    // same databases and have to survive.
    for (const Target& stored : existing)
        EXPECT_TRUE(holds(stored));
    EXPECT_LE(boundedConnections(), kBound);
}

std::string shapeName(const ::testing::TestParamInfo<BatchShape>& info)
{
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Shapes, BatchOverTheBound, ::testing::ValuesIn(kBatchShapes), shapeName);

// Two stashes of one project differ only in id and access scope, so whatever the lists leave out
// is left out because of access.
TEST(StashAccess, ProjectListsFollowTheRealAccessStore)
{
    Cache cache;
    StashPersistence* stashes = cache.manager->GetStashPersistence();
    // The cast is unchecked and relies on the manager's access store being the SQL one, whose
    // SetAccessScope is used below.
    AccessPersistence_SQL* access = static_cast<AccessPersistence_SQL*>(cache.manager->GetAccessPersistence());
    const QUuid mine = QUuid::createUuid(), theirs = QUuid::createUuid();
    for (const QUuid& id : {mine, theirs}) {
        q4pb::Stash s;
        GuidHelper::ToProto(id, s.mutable_id());
        GuidHelper::ToProto(cache.projectId, s.mutable_project_id());
        ASSERT_TRUE(stashes->StoreStash(id, s, cache.user, false).success);
    }
    // The user's own id counts as one of the user's access groups.
    ASSERT_TRUE(
        access
            ->SetAccessScope(mine, QUuid(), cache.firmId, {cache.user.userId}, {cache.user.userId}, {cache.user.userId})
            .success);
    // A group the user is not in. It fills all three lists of the second stash, so no kind of
    // access reaches it.
    const QUuid strangers = QUuid::createUuid();
    ASSERT_TRUE(access->SetAccessScope(theirs, QUuid(), cache.firmId, {strangers}, {strangers}, {strangers}).success);

    // Each stash has the same group in all three scope lists, so the expected answer is the same
    // for every kind: only the user's own stash.
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        QList<q4pb::Stash> loaded;
        ASSERT_TRUE(stashes->LoadStashesForProject(cache.projectId, loaded, kind, cache.user).success);
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(GuidHelper::FromProto(loaded[0].id()), mine);
        // The list of item headers is a separate call from the one that loads whole stashes, and
        // has to filter the same way.
        QList<PersistenceManagerItemInfo> items;
        ASSERT_TRUE(stashes->GetStashListForProject(cache.projectId, items, kind, cache.user).success);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].id, mine);
    }
}

}  // namespace

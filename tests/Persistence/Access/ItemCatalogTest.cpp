// The item catalog of a firm through PersistenceManager_SQL::
// CollectAllItemsInProject: two projects with items of every kind, a user
// who may sync only part of them.

#include <google/protobuf/descriptor.h>

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AccessPersistence.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemCatalog.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphPersistenceTestSupport.h"
#include "StoresTestSupport.h"

using namespace StoresTest;
using Item = q4pb::PersistenceManagerItem;
using Payload = q4pb::PersistenceManagerItemPayload;

namespace {

// Compares the catalog that CollectAllItemsInProject builds with lists kept while the data is
// written. Firm opens the cache and stores single items, fillProject uses it to fill a whole
// project and returns the items left open to the user, and itemsOf turns a catalog back into the
// same Stored records, so one vector comparison covers content and order. Items have to be stored
// and scoped before the catalog is collected. The tests cover a mixed firm, a stream denied to the
// user, and dropped tables.
struct Stored {
    int type;
    QUuid id;
    QUuid version;
    int sequence;
};

// The vector comparisons in the tests use this element by element, so a missing, extra or
// reordered item fails just like a wrong version.
bool operator==(const Stored& a, const Stored& b)
{
    return a.type == b.type && a.id == b.id && a.version == b.version && a.sequence == b.sequence;
}

// GoogleTest finds this by argument-dependent lookup and prints readable items when a comparison
// fails. It has to stay in the namespace of Stored to be found.
void PrintTo(const Stored& s, std::ostream* out)
{
    *out << Item::ItemType_Name(Item::ItemType(s.type)) << " " << s.id.toString().toStdString() << " "
         << s.version.toString().toStdString() << " #" << s.sequence;
}

template <class Catalog>
std::vector<Stored> itemsOf(const Catalog& catalog)
{
    std::vector<Stored> out;
    // A missing sequence number becomes -1, the same value put() records by default, while a chunk
    // numbered 0 stays 0, so the two cannot be confused.
    for (const Item& item : catalog.item())
        out.push_back({item.type(), GuidHelper::FromProto(item.id()), GuidHelper::FromProto(item.version()),
                       item.has_sequence_num() ? item.sequence_num() : -1});
    return out;
}

// A firm with two projects; every item written records what the user may
// sync in `expected` (per project, and the firm's own).
struct Firm {
    Firm()
    {
        access = cache.manager->GetAccessPersistence();
        projects = cache.manager->GetProjectPersistence();
        first = cache.projectId;
        second = QUuid::createUuid();
    }

    // Stores an item through the manager's payload routing; `denied` gives
    // it a scope the user is not in.
    Stored put(int type, const QUuid& project, bool denied, int sequence = -1, const QUuid& version = QUuid())
    {
        const QUuid id = QUuid::createUuid();
        Payload p;
        Item* item = p.mutable_item();
        item->set_type(Item::ItemType(type));
        GuidHelper::ToProto(id, item->mutable_id());
        GuidHelper::ToProto(version, item->mutable_version());
        if (!project.isNull())
            GuidHelper::ToProto(project, item->mutable_project_id());
        item->set_sequence_num(sequence);
        // Junk is a plain string in the payload, not a message, so the reflection below cannot
        // fill it.
        if (type == Item::JUNK) {
            item->set_database_name(PersistenceManager_SQL::GetProjectDatabaseName(project).toStdString());
            p.set_junk("junk");
        } else {
            // The payload's field numbers equal the item type values, so the type alone selects
            // the field. FindFieldByNumber gives null for an unknown number, so a type without a
            // message field needs a branch of its own, as JUNK has.
            const google::protobuf::FieldDescriptor* field = p.GetDescriptor()->FindFieldByNumber(type);
            google::protobuf::Message* message = p.GetReflection()->MutableMessage(&p, field);
            // This comes first because the identifiers set below must replace whatever
            // FillRequired put into the same fields.
            FillRequired(*message);
            // Messages that name their own identifiers take the item's.
            const google::protobuf::Descriptor* d = message->GetDescriptor();
            // Does nothing if the message has no field of that name or the field is not a Guid
            // message. The check has to come before MutableMessage and the static_cast, which do
            // not work on a string or number field.
            auto setGuid = [&](const char* name, const QUuid& value) {
                const google::protobuf::FieldDescriptor* f = d->FindFieldByName(name);
                if (f && f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE &&
                    f->message_type()->name() == "Guid")
                    GuidHelper::ToProto(
                        value, *static_cast<q4pb::Guid*>(message->GetReflection()->MutableMessage(message, f)));
            };
            for (const char* name : {"id", "link_id", "render_id", "stash_id", "look_id"})
                setGuid(name, id);
            setGuid("version", version);
            if (!project.isNull())
                setGuid("project_id", project);
        }
        const PersistenceManagerResult stored = cache.manager->StorePMItemPayload(p, cache.user, false);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns Stored.
        EXPECT_TRUE(stored.success) << Item::ItemType_Name(Item::ItemType(type)) << " " << Why(stored);
        scope(id, denied);
        return {type, id, version, sequence};
    }

    // The item's scope: the user alone, or a group the user is not in.
    void scope(const QUuid& id, bool denied)
    {
        // A new random id names a group the user was never added to. The same single id goes into
        // all three lists, so no list lets a denied user in by another way.
        const QUuid group = denied ? QUuid::createUuid() : cache.user.userId;
        EXPECT_TRUE(access->SetAccessScope(id, QUuid(), cache.firmId, {group}, {group}, {group}).success);
    }

    Cache cache;
    AccessPersistence* access = nullptr;
    ProjectPersistence* projects = nullptr;
    QUuid first, second;
};

// Writes one project with everything a project holds: a version (named,
// in a project group, with two child projects), a diff list, a model stream
// version and its diff list, and one item of each per-project store; every
// second kind is denied to the user. Returns what the user may sync, in
// catalog order.
std::vector<Stored> fillProject(Firm& firm, const QUuid& project, const QString& name, const QUuid& group,
                                const QList<QUuid>& children, bool denyOdd)
{
    std::vector<Stored> allowed;
    auto keep = [&](const Stored& s, bool denied) {
        if (!denied)
            allowed.push_back(s);
    };
    const QUuid version = QUuid::createUuid();
    q4pb::Project message;
    GuidHelper::ToProto(project, message.mutable_id());
    GuidHelper::ToProto(version, message.mutable_version());
    message.set_name(name.toStdString());
    if (!group.isNull())
        GuidHelper::ToProto(group, message.mutable_project_group_id());
    // The root node is the project itself, and each child gets one child of its own. Alpha thus
    // has two children and two grandchildren below the root, and its catalog must name only the
    // two children.
    if (!children.isEmpty()) {
        q4pb::ProjectStructureNode* root = message.mutable_project_structure_node();
        GuidHelper::ToProto(project, root->mutable_project_id());
        GuidHelper::ToProto(version, root->mutable_project_version());
        for (const QUuid& child : children) {
            q4pb::ProjectStructureNode* node = root->add_child();
            GuidHelper::ToProto(child, node->mutable_project_id());
            GuidHelper::ToProto(QUuid::createUuid(), node->mutable_project_version());
            // A grandchild is not a direct child.
            GuidHelper::ToProto(QUuid::createUuid(), node->add_child()->mutable_project_id());
            GuidHelper::ToProto(QUuid::createUuid(), node->mutable_child(0)->mutable_project_version());
        }
    }
    EXPECT_TRUE(firm.projects->StoreProject(project, version, message, firm.cache.user, false, false).success);
    EXPECT_TRUE(firm.projects->AddProjectVersion(project, version, QUuid(), firm.cache.user).success);
    // The project and its stream are scoped to the user whatever denyOdd says, so each returned
    // list begins with these two.
    firm.scope(project, false);
    keep({Item::PROJECT, project, version, -1}, false);

    SceneGraphPersistence* sceneGraphs = firm.cache.manager->GetSceneGraphPersistence();
    const QUuid stream = QUuid::createUuid();
    const QUuid streamVersion = QUuid::createUuid();
    EXPECT_TRUE(sceneGraphs
                    ->StoreSceneGraphInfo(project, SceneGraphPersistenceTest::MakeInfo(stream, streamVersion, QUuid(), 0),
                                          firm.cache.firmId, false)
                    .success);
    firm.scope(stream, false);
    keep({Item::SCENE_GRAPH_INFO, stream, streamVersion, -1}, false);

    // With denyOdd the flag flips after each item: VISIBILITY_STATE allowed, DOCUMENT_LINK denied,
    // FILE_INFO allowed, FILE_CHUNK denied, JUNK allowed, PROXY_SET denied. Without it the flag
    // stays false. With the project and the stream, that returns five items or all eight.
    bool denied = false;
    for (int type : {Item::VISIBILITY_STATE, Item::DOCUMENT_LINK, Item::FILE_INFO}) {
        keep(firm.put(type, project, denied), denied);
        denied = denyOdd && !denied;
    }
    // The chunk stands outside the loops because it is stored with a version and sequence number
    // 0, unlike the other kinds. The flag runs on across it.
    keep(firm.put(Item::FILE_CHUNK, project, denied, 0, QUuid::createUuid()), denied);
    denied = denyOdd && !denied;
    for (int type : {Item::JUNK, Item::PROXY_SET}) {
        keep(firm.put(type, project, denied), denied);
        denied = denyOdd && !denied;
    }
    return allowed;
}

TEST(ItemCatalog, ExactlyWhatTheUserMaySyncInCatalogOrder)
{
    Firm firm;
    const QUuid group = QUuid::createUuid();
    const QUuid childA = QUuid::createUuid();
    const QUuid childB = QUuid::createUuid();
    // Alpha has a group, children and denied items and Beta has none of these, so each catalog
    // field is seen both filled and empty.
    const std::vector<Stored> first = fillProject(firm, firm.first, "Alpha", group, {childA, childB}, true);
    const std::vector<Stored> second = fillProject(firm, firm.second, "Beta", QUuid(), {}, false);
    std::vector<Stored> firmItems;
    bool denied = false;
    // The null project leaves project_id unset on these items. STASH, LOOK and
    // CONSTRUCTION_SEQUENCE stay allowed and the other three are denied. The order of this list is
    // the order the catalog must show.
    for (int type : {Item::STASH, Item::LOOK_LIBRARY, Item::LOOK, Item::MATERIAL_INFO, Item::CONSTRUCTION_SEQUENCE,
                     Item::RENDER_REQUEST}) {
        const Stored s = firm.put(type, QUuid(), denied);
        if (!denied)
            firmItems.push_back(s);
        denied = !denied;
    }
    // A row of the firm's project list without a project.
    Exec(firm.cache.masterDb(), "INSERT INTO ProjectDatabases (project_id, firm_id) VALUES ('" + QUuid().toString() +
                                    "', '" + firm.cache.firmId.toString() + "')");

    q4pb::PersistenceManagerItemCatalog catalog;
    const PersistenceManagerResult result =
        firm.cache.manager->CollectAllItemsInProject(catalog, firm.cache.user, false);
    ASSERT_TRUE(result.success) << Why(result);
    EXPECT_TRUE(catalog.is_full_catalog());
    EXPECT_FALSE(catalog.has_requesting_reply());
    EXPECT_EQ(itemsOf(catalog), firmItems);
    ASSERT_EQ(catalog.project_catalog_size(), 2) << "the null project id is skipped";

    const q4pb::ProjectItemCatalog& alpha = catalog.project_catalog(0);
    EXPECT_EQ(GuidHelper::FromProto(alpha.project_id()), firm.first);
    EXPECT_EQ(alpha.project_name(), "Alpha");
    EXPECT_EQ(GuidHelper::FromProto(alpha.project_group_id()), group);
    ASSERT_EQ(alpha.child_project_id_size(), 2);
    EXPECT_EQ(GuidHelper::FromProto(alpha.child_project_id(0)), childA);
    EXPECT_EQ(GuidHelper::FromProto(alpha.child_project_id(1)), childB);
    EXPECT_EQ(itemsOf(alpha), first);

    const q4pb::ProjectItemCatalog& beta = catalog.project_catalog(1);
    EXPECT_EQ(GuidHelper::FromProto(beta.project_id()), firm.second);
    EXPECT_EQ(beta.project_name(), "Beta");
    // A null group was never put into Beta's message, and the catalog must leave the field unset
    // too, not fill it with a null id.
    EXPECT_FALSE(beta.has_project_group_id());
    EXPECT_EQ(beta.child_project_id_size(), 0);
    EXPECT_EQ(itemsOf(beta), second);

    // Sizes: projects and model streams carry their stored sizes.
    for (const Item& item : alpha.item()) {
        if (item.type() == Item::PROJECT || item.type() == Item::SCENE_GRAPH_INFO || item.type() == Item::FILE_INFO) {
            EXPECT_GT(item.byte_size(), 0) << Item::ItemType_Name(item.type());
        }
    }

    // Nothing changed between the two calls, yet each catalog gets an id of its own, so the ids
    // cannot tell whether the content is the same.
    q4pb::PersistenceManagerItemCatalog again;
    ASSERT_TRUE(firm.cache.manager->CollectAllItemsInProject(again, firm.cache.user, false).success);
    EXPECT_NE(GuidHelper::FromProto(again.id()), GuidHelper::FromProto(catalog.id()));
    EXPECT_FALSE(GuidHelper::FromProto(again.id()).isNull());
}

// A scoped model stream that the listing lets through by its sets still
// needs the user's sync access to enter the catalog.
TEST(ItemCatalog, EveryItemPassesTheSyncCheck)
{
    Firm firm;
    fillProject(firm, firm.first, "Alpha", QUuid(), {}, false);
    SceneGraphPersistence* sceneGraphs = firm.cache.manager->GetSceneGraphPersistence();
    const QUuid stream = QUuid::createUuid();
    ASSERT_TRUE(sceneGraphs
                    ->StoreSceneGraphInfo(firm.first,
                                          SceneGraphPersistenceTest::MakeInfo(stream, QUuid::createUuid(), QUuid(), 0),
                                          firm.cache.firmId, false)
                    .success);
    firm.scope(stream, true);
    q4pb::PersistenceManagerItemCatalog catalog;
    ASSERT_TRUE(firm.cache.manager->CollectAllItemsInProject(catalog, firm.cache.user, false).success);
    ASSERT_EQ(catalog.project_catalog_size(), 1);
    // Compares ids only, so the project's first stream, which the user may sync, does not disturb
    // the check.
    for (const Item& item : catalog.project_catalog(0).item())
        EXPECT_NE(GuidHelper::FromProto(item.id()), stream);
}

TEST(ItemCatalog, FailuresAreGatheredAndTheRestCollected)
{
    Firm firm;
    const std::vector<Stored> first = fillProject(firm, firm.first, "Alpha", QUuid(), {}, false);
    // One table belongs to the project's database and the other to the firm's, so a failure is
    // provoked at both levels of the collection.
    Exec(firm.cache.projectDb(firm.first), "DROP TABLE DocumentLinks");
    Exec(firm.cache.firmDb(), "DROP TABLE Look");
    q4pb::PersistenceManagerItemCatalog catalog;
    const PersistenceManagerResult result =
        firm.cache.manager->CollectAllItemsInProject(catalog, firm.cache.user, false);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains("GetDocumentLinkList(): ")) << Why(result);
    EXPECT_TRUE(result.reason.contains("GetLookList")) << Why(result);
    // Two failures give two line breaks. A third would show that another step had failed as well.
    EXPECT_EQ(result.reason.count('\n'), 2) << Why(result);
    ASSERT_EQ(catalog.project_catalog_size(), 1);
    std::vector<Stored> withoutLinks;
    // Takes the document link out of the eight expected items. The seven others must still come in
    // order, which shows that the kinds after the failed one were collected too.
    for (const Stored& s : first)
        if (s.type != Item::DOCUMENT_LINK)
            withoutLinks.push_back(s);
    EXPECT_EQ(itemsOf(catalog.project_catalog(0)), withoutLinks);

    // A firm whose project list cannot be read: nothing is collected.
    Exec(firm.cache.masterDb(), "DROP TABLE ProjectDatabases");
    q4pb::PersistenceManagerItemCatalog untouched;
    EXPECT_FALSE(firm.cache.manager->CollectAllItemsInProject(untouched, firm.cache.user, false).success);
    // Unlike the failures above, this one must leave the message as it was, without even a catalog
    // id.
    EXPECT_FALSE(untouched.has_id());
}

}  // namespace

// Render requests, proxies and the junk drawer on real SQLite files.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "DamagedRows.h"
#include "GuidHelper.h"
#include "JunkPersistence.h"
#include "Msg_ProxyObjectCatalog.pb.h"
#include "Msg_RenderRequest.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "ProxyMapItem.pb.h"
#include "ProxyPersistence.h"
#include "RenderRequestPersistence.h"
#include "SceneGraph.pb.h"
#include "StoresTestSupport.h"

using namespace StoresTest;
using Item = q4pb::PersistenceManagerItem;
using Items = QList<PersistenceManagerItemInfo>;

namespace {

// ---------------------------------------------------------------------------
// Render requests

q4pb::Msg_RenderRequest request(const QUuid& id, const QUuid& project)
{
    q4pb::Msg_RenderRequest r;
    GuidHelper::ToProto(id, r.mutable_render_id());
    // A null project leaves project_id unset, which is how the tests build a request that belongs
    // to no project. Such a request is later listed under the null id.
    if (!project.isNull())
        GuidHelper::ToProto(project, r.mutable_project_id());
    // These ids are drawn anew on every call, so two requests for the same render id still differ.
    // A test that compares contents has to keep the message it stored.
    GuidHelper::ToProto(QUuid::createUuid(), r.mutable_scene_graph_id());
    GuidHelper::ToProto(QUuid::createUuid(), r.mutable_scene_graph_version());
    GuidHelper::ToProto(QUuid::createUuid(), r.mutable_look()->mutable_id());
    GuidHelper::ToProto(QUuid::createUuid(), r.mutable_user()->mutable_user_id());
    GuidHelper::ToProto(QUuid::createUuid(), r.mutable_user()->mutable_firm_id());
    r.set_image_name("front");
    // StoreRenderRequest refuses a message whose required fields are unset, as the test below
    // checks with an empty one, so a request has to leave here complete.
    FillRequired(r);
    return r;
}

// GoogleTest builds the fixture anew for each test, so the exact row and announcement counts below
// depend only on what the test itself stores in its cache.
struct RenderRequests : ::testing::Test {
    RenderRequestPersistence* store() const { return cache.manager->GetRenderRequestPersistence(); }
    Cache cache;
};

// A render id can be stored once. Later stores are refused until a delete frees the id, and the
// refusal changes neither the row nor the count of announcements.
TEST_F(RenderRequests, WrittenOnceAndNeverReplaced)
{
    // The listener has to exist before the store it is to hear.
    Announcements heard(cache.manager.get());
    const QUuid id = QUuid::createUuid();
    const q4pb::Msg_RenderRequest first = request(id, cache.projectId);
    ASSERT_TRUE(store()->StoreRenderRequest(id, first, cache.user, true).success);
    ASSERT_EQ(heard.added.size(), 1);
    EXPECT_EQ(heard.added[0].type, Item::RENDER_REQUEST);
    EXPECT_TRUE(heard.added[0].project_id.isNull()) << "the announcement carries no project";
    EXPECT_EQ(heard.added[0].byte_size, int(first.ByteSizeLong()));

    q4pb::Msg_RenderRequest second = request(id, cache.projectId);
    // The changed name is what tells the two messages apart when the row is loaded back.
    second.set_image_name("back");
    // The refusal must not depend on whether an announcement was asked for. The pass with true
    // also matters for the count below, which has to stay at 1.
    for (bool notify : {false, true}) {
        const PersistenceManagerResult again = store()->StoreRenderRequest(id, second, cache.user, notify);
        EXPECT_EQ(again.reason, "Updating a previously inserted RenderRequest not allowed");
    }
    q4pb::Msg_RenderRequest loaded;
    ASSERT_TRUE(store()->LoadRenderRequest(id, loaded, cache.user).success);
    EXPECT_EQ(loaded.image_name(), "front");
    EXPECT_EQ(heard.added.size(), 1);

    const QUuid absent = QUuid::createUuid();
    EXPECT_EQ(store()->LoadRenderRequest(absent, loaded, cache.user).reason,
              "Render Request " + absent.toString() + " Not found");
    // A default message has none of its required fields. It is stored under the absent id, so the
    // refusal cannot come from the check for a row that is already there.
    q4pb::Msg_RenderRequest incomplete;
    EXPECT_TRUE(store()
                    ->StoreRenderRequest(absent, incomplete, cache.user, false)
                    .reason.startsWith("RenderRequestPersistence_SQL::StoreRenderRequest() failed.  Protobuf is not "
                                       "initialized.protobufVersion"));

    // This second listener starts empty just before the delete, so its count covers that one
    // removal.
    Announcements removed(cache.manager.get());
    ASSERT_TRUE(store()->DeleteRenderRequest(id, cache.user).success);
    EXPECT_FALSE(store()->ContainsRenderRequest(id, cache.user));
    EXPECT_EQ(removed.removed.size(), 1);
    ASSERT_TRUE(store()->StoreRenderRequest(id, second, cache.user, false).success) << "stored again after a delete";
}

TEST_F(RenderRequests, FirmSearchFindsTheSecondFirm)
{
    // Two users of different firms share one cache. The request belongs to the second, and the
    // search is given no user, so finding nothing in the first firm must not end it.
    const User first(QUuid::createUuid(), QUuid::createUuid(), "A", "", false);
    const User second(QUuid::createUuid(), QUuid::createUuid(), "B", "", false);
    const QUuid id = QUuid::createUuid();
    q4pb::Msg_RenderRequest none;
    EXPECT_FALSE(store()->ContainsRenderRequest(id, first));  // the first firm's directory exists, empty
    ASSERT_TRUE(store()->StoreRenderRequest(id, request(id, QUuid()), second, false).success);
    q4pb::Msg_RenderRequest found;
    ASSERT_TRUE(store()->LoadRenderRequestWithFirmSearch(id, found).success);
    EXPECT_EQ(GuidHelper::FromProto(found.render_id()), id);

    const QUuid nowhere = QUuid::createUuid();
    EXPECT_EQ(store()->LoadRenderRequestWithFirmSearch(nowhere, none).reason,
              "LoadRenderRequestWithFirmSearch() Unable to find render request: " + nowhere.toString());
}

TEST_F(RenderRequests, ListsByProjectSetIncludingEmptyAndLargeSets)
{
    // Requests of 3 projects among 1,201 ids (three statements), one without
    // a project.
    QList<QUuid> projects;
    for (int i = 0; i < 1201; ++i)
        projects << QUuid::createUuid();
    // Only 3 of the 1,201 ids get a request. The other 1,198 match nothing and must add no items
    // to the list.
    const QList<QUuid> used{projects[7], projects[600], projects[1200]};
    QSet<QUuid> stored;
    for (const QUuid& project : used) {
        const QUuid id = QUuid::createUuid();
        stored.insert(id);
        ASSERT_TRUE(store()->StoreRenderRequest(id, request(id, project), cache.user, false).success);
    }
    const QUuid loose = QUuid::createUuid();
    ASSERT_TRUE(store()->StoreRenderRequest(loose, request(loose, QUuid()), cache.user, false).success);

    Items items;
    // An empty set means no projects, not all projects: it succeeds and lists nothing. Listing the
    // whole firm is the job of the overload without a set, used further down.
    ASSERT_TRUE(store()->GetRenderRequestList(items, QSet<QUuid>(), cache.user).success);
    EXPECT_TRUE(items.isEmpty());

    const QSet<QUuid> all(projects.begin(), projects.end());
    ASSERT_TRUE(store()->GetRenderRequestList(items, all, cache.user).success);
    QSet<QUuid> listed;
    for (const PersistenceManagerItemInfo& item : items) {
        listed.insert(item.id);
        EXPECT_TRUE(used.contains(item.project_id));
        EXPECT_EQ(item.type, Item::RENDER_REQUEST);
    }
    // Comparing whole sets also shows that the request without a project is left out, since its id
    // is not in stored.
    EXPECT_EQ(listed, stored);

    // Requests without a project are listed under the null id.
    Items withNull;
    ASSERT_TRUE(store()->GetRenderRequestList(withNull, QSet<QUuid>{QUuid()}, cache.user).success);
    ASSERT_EQ(withNull.size(), 1);
    EXPECT_EQ(withNull[0].id, loose);

    Items everything;
    ASSERT_TRUE(store()->GetRenderRequestList(everything, cache.user).success);
    // Three requests with a project and the loose one make 4.
    EXPECT_EQ(everything.size(), 4);

    // The expected 1 proves that the condition matched the loose request's row. Without it, a
    // mistyped condition would damage nothing and the check that follows would test the wrong
    // thing.
    ASSERT_EQ(
        TestDamage::DamageRows(cache.firmDb(), "RenderRequest", "protobuf_bytes", "id = '" + loose.toString() + "'",
                               TestDamage::Damage::Garbage, q4pb::Msg_RenderRequest()),
        1);
    std::vector<q4pb::Msg_RenderRequest> loaded;
    // One unreadable row makes the call report damaged data, yet the readable ones are still
    // handed over: 4 stored less 1 damaged leaves 3.
    EXPECT_TRUE(IsDamagedData(store()->LoadAllRenderRequests(loaded, cache.user)));
    EXPECT_EQ(loaded.size(), 3u);
}

// ---------------------------------------------------------------------------
// Proxies

struct Proxies : ::testing::Test {
    ProxyPersistence* store() const { return cache.manager->GetProxyPersistence(); }
    static q4pb::ProxySet set(const QUuid& id, const char* name)
    {
        // The name is the only content besides the id, so it shows which of two stores under one
        // id was kept.
        q4pb::ProxySet s;
        GuidHelper::ToProto(id, s.mutable_id());
        s.set_name(name);
        return s;
    }
    // The version's header as the scene-graph module writes it, copied into
    // the shared proxy-object database the way the desktop places proxies.
    void publishHeader(const QUuid& id, const QUuid& version, bool proxy)
    {
        q4pb::SceneGraphInfo info = SceneGraphPersistenceTest::MakeInfo(id, version, QUuid(), 0);
        info.set_is_proxy(proxy);
        // A fatal assertion in a helper ends the helper alone, not the test that called it. If a
        // step fails here, the caller goes on with a header that was not copied.
        ASSERT_TRUE(cache.module()->StoreSceneGraphInfo(cache.projectId, info, cache.firmId, false).success);
        cache.manager->clearConnectionTable();
        QSqlQuery copy(cache.manager->sqlite_openSharedProxyObjectDatabase());
        copy.prepare("ATTACH DATABASE :path AS sg");
        // The path is bound as a value, so quotes or other special characters in it need no
        // escaping.
        copy.bindValue(":path", cache.manager->GetDatabasePath(PersistenceManager_SQL::GetSceneGraphDatabaseName(id)));
        ASSERT_TRUE(copy.exec());
        // SELECT * copies by position, so both SceneGraphInfo tables must have the same columns in
        // the same order. The condition limits the copy to the version just stored.
        ASSERT_TRUE(copy.exec("INSERT INTO SceneGraphInfo SELECT * FROM sg.SceneGraphInfo WHERE version = '" +
                              version.toString() + "'"));
        // An attached name belongs to its connection until it is detached. A test that publishes
        // two headers could not attach sg again on the same connection without this.
        ASSERT_TRUE(copy.exec("DETACH DATABASE sg"));
    }
    Cache cache;
};

TEST_F(Proxies, ProxySetsAreWrittenOnceAndListedPerProject)
{
    const QUuid id = QUuid::createUuid(), other = QUuid::createUuid(), second = QUuid::createUuid();
    ASSERT_TRUE(store()->StoreProxySet(id, set(id, "first"), cache.projectId, cache.user, false).success);
    for (bool notify : {false, true})
        EXPECT_EQ(store()->StoreProxySet(id, set(id, "second"), cache.projectId, cache.user, notify).reason,
                  "ProxySet already exists: " + id.toString());
    q4pb::ProxySet loaded;
    ASSERT_TRUE(store()->LoadProxySet(id, loaded, cache.projectId, cache.user).success);
    EXPECT_EQ(loaded.name(), "first");

    Announcements heard(cache.manager.get());
    // The other set goes into a project of its own, so that the list below has to gather rows from
    // two project databases.
    ASSERT_TRUE(store()->StoreProxySet(other, set(other, "x"), second, cache.user, true).success);
    ASSERT_EQ(heard.added.size(), 1);
    EXPECT_EQ(heard.added[0].type, Item::PROXY_SET);
    EXPECT_EQ(heard.added[0].project_id, second);

    Items items;
    // A null project asks for the sets of all projects, here one from each of the two.
    ASSERT_TRUE(store()->GetProxySetList(items, cache.user, QUuid()).success);
    ASSERT_EQ(items.size(), 2);
    for (const PersistenceManagerItemInfo& item : items)
        EXPECT_EQ(item.database_name,
                  PersistenceManager_SQL::GetProjectDatabaseName(item.id == id ? cache.projectId : second));

    ASSERT_TRUE(store()->DeleteProxySet(id, cache.projectId, cache.user).success);
    EXPECT_FALSE(store()->ContainsProxySet(id, cache.projectId, cache.user));
    EXPECT_TRUE(store()->ContainsProxySet(other, second, cache.user));
}

TEST_F(Proxies, ProxyObjectsAreModelVersions)
{
    const QUuid plain = QUuid::createUuid(), proxy = QUuid::createUuid();
    const QUuid plainVersion = QUuid::createUuid(), proxyVersion = QUuid::createUuid();
    publishHeader(plain, plainVersion, false);
    publishHeader(proxy, proxyVersion, true);
    // The three checks separate the conditions: a version flagged as a proxy is found, a stored
    // version without the flag is not, and neither is an unknown version of a proxy.
    EXPECT_TRUE(store()->ContainsProxyObject(proxy, proxyVersion));
    EXPECT_FALSE(store()->ContainsProxyObject(plain, plainVersion));
    EXPECT_FALSE(store()->ContainsProxyObject(proxy, QUuid::createUuid()));

    // This model is never passed to publishHeader, so the load below shows that LoadProxyObject
    // does not need a header in the shared database.
    SceneGraphPersistenceTest::ModelWriter writer(cache.module(), cache, 7);
    writer.WriteFirstVersion(25, 2);
    q4pb::SceneGraph graph;
    const PersistenceManagerResult loadedResult =
        store()->LoadProxyObject(writer.id(), writer.latest(), graph, cache.user);
    ASSERT_TRUE(loadedResult.success) << Why(loadedResult);
    SceneGraphRootNode loaded;
    loaded.FromSceneGraphProto(graph);
    // An empty string from Difference means that the loaded tree equals the one written.
    EXPECT_EQ(SceneGraphPersistenceTest::Difference(writer.root(), &loaded), QString());

    q4pb::SceneGraph untouched;
    // Touching root_node marks it as present, so the message is not empty and a failed load that
    // cleared it would show in the comparison.
    untouched.mutable_root_node();
    // The partial form serializes a message even if required fields are missing, which the
    // ordinary call does not allow.
    const std::string before = untouched.SerializePartialAsString();
    EXPECT_FALSE(store()->LoadProxyObject(writer.id(), QUuid::createUuid(), untouched, cache.user).success);
    EXPECT_EQ(untouched.SerializePartialAsString(), before);

    EXPECT_EQ(store()->StoreProxyObject(proxy, proxyVersion, graph, cache.user, true).reason, "Not Implemented");
    EXPECT_EQ(store()->StoreProxyObject(proxy, proxyVersion, &loaded, cache.user, true).reason, "Not Implemented");
    EXPECT_EQ(store()->ReservedProxyObjectOperation().reason, "Not Implemented");
    Items none;
    EXPECT_EQ(store()->GetProxyObjectList(none, cache.user).reason, "GetProxyObjectList() not yet implemented");
}

TEST_F(Proxies, CatalogsAreListedWithTheFixedSize)
{
    q4pb::Msg_ProxyObjectCatalog catalog;
    catalog.set_subtype(q4pb::Msg_ProxyObjectCatalog::REPLY);
    // The long name puts the message above 5,000 bytes and far below 1,000,000, so the real size
    // in the announcement cannot be mistaken for the fixed size in the list.
    catalog.set_query_firm_name(std::string(5000, 'f'));
    const QUuid id = QUuid::createUuid();
    Announcements heard(cache.manager.get());
    ASSERT_TRUE(store()->StoreProxyObjectCatalog(id, catalog, cache.user, true).success);
    ASSERT_EQ(heard.added.size(), 1);
    EXPECT_EQ(heard.added[0].type, Item::PROXY_OBJECT_CATALOG);
    EXPECT_EQ(heard.added[0].byte_size, int(catalog.ByteSizeLong()));
    Items items;
    ASSERT_TRUE(store()->GetProxyObjectCatalogList(items, cache.user).success);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].byte_size, 1000000);
    q4pb::Msg_ProxyObjectCatalog loaded;
    ASSERT_TRUE(store()->LoadProxyObjectCatalog(id, loaded, cache.user).success);
    EXPECT_EQ(loaded.query_firm_name(), catalog.query_firm_name());
    ASSERT_TRUE(store()->DeleteProxyObjectCatalog(id, cache.user).success);
    EXPECT_FALSE(store()->ContainsProxyObjectCatalog(id, cache.user));
}

// ---------------------------------------------------------------------------
// Junk drawer

struct Junk : ::testing::Test {
    JunkPersistence* store() const { return cache.manager->GetJunkPersistence(); }
    Cache cache;
};

TEST_F(Junk, ScopesSelectTheDatabase)
{
    const QUuid id = QUuid::createUuid(), version = QUuid::createUuid();
    // Scopes 0 and 2 reach the same database, so junk stored under one is found under the other.
    // Scope 1 reaches the project's database instead.
    struct Case {
        int storeScope;
        bool inFirm;     // scopes 0 and 2
        bool inProject;  // scope 1
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storeScope);
        // All cases use the same id and version, so each needs its own cache. A row left by an
        // earlier case would make the checks for absence fail.
        Cache fresh;
        JunkPersistence* junk = fresh.manager->GetJunkPersistence();
        ASSERT_TRUE(junk->StoreJunk(id, version, "abc", c.storeScope, fresh.user, fresh.projectId, false).success);
        EXPECT_EQ(junk->ContainsJunk(id, version, 0, fresh.user, fresh.projectId), c.inFirm);
        EXPECT_EQ(junk->ContainsJunk(id, version, 2, fresh.user, fresh.projectId), c.inFirm);
        EXPECT_EQ(junk->ContainsJunk(id, version, 1, fresh.user, fresh.projectId), c.inProject);
        QByteArray bytes;
        ASSERT_TRUE(junk->LoadJunk(id, version, bytes, c.storeScope, fresh.user, fresh.projectId).success);
        EXPECT_EQ(bytes, "abc");
    }
    EXPECT_FALSE(store()->StoreJunk(id, version, "abc", 3, cache.user, cache.projectId, false).success);
    EXPECT_FALSE(store()->ContainsJunk(id, version, 3, cache.user, cache.projectId));
    QByteArray bytes;
    // The cases above wrote to their own caches and the store with scope 3 failed, so the
    // fixture's cache holds no such row. A missing row is reported through the row count.
    EXPECT_EQ(store()->LoadJunk(id, version, bytes, 0, cache.user, QUuid()).reason,
              "Query returned unexpected number of rows: 0");
}

TEST_F(Junk, NoSizeLimitAndReplaceByIdAndVersion)
{
    Announcements heard(cache.manager.get());
    const QUuid id = QUuid::createUuid(), v1 = QUuid::createUuid(), v2 = QUuid::createUuid();
    const QByteArray big(20000000, '\x5a');
    ASSERT_TRUE(store()->StoreJunk(id, v1, big, 1, cache.user, cache.projectId, true).success);
    ASSERT_EQ(heard.added.size(), 1);
    EXPECT_EQ(heard.added[0].type, Item::JUNK);
    EXPECT_EQ(heard.added[0].version, v1);
    EXPECT_EQ(heard.added[0].project_id, cache.projectId);
    EXPECT_EQ(heard.added[0].byte_size, 20000000);

    ASSERT_TRUE(store()->StoreJunk(id, v1, "small", 1, cache.user, cache.projectId, false).success);
    ASSERT_TRUE(store()->StoreJunk(id, v2, "other", 1, cache.user, cache.projectId, false).success);
    // Three stores leave 2 rows: the second replaced the first because id and version match, while
    // v2 added a row of its own.
    EXPECT_EQ(RowCount(cache.projectDb(cache.projectId), "JunkDrawer"), 2);
    QByteArray bytes;
    ASSERT_TRUE(store()->LoadJunk(id, v1, bytes, 1, cache.user, cache.projectId).success);
    EXPECT_EQ(bytes, "small");
}

TEST_F(Junk, FirmBeforeProjectsAndDeleteAllOfOneProject)
{
    const QUuid second = QUuid::createUuid();
    const QUuid f = QUuid::createUuid(), p1 = QUuid::createUuid(), p2 = QUuid::createUuid(), v = QUuid::createUuid();
    ASSERT_TRUE(store()->StoreJunk(p1, v, "1", 1, cache.user, cache.projectId, false).success);
    ASSERT_TRUE(store()->StoreJunk(p2, v, "22", 1, cache.user, second, false).success);
    // The firm's entry is stored last but must be listed first, so the order cannot come from the
    // order of storing. The contents have different lengths to tell the entries apart by size.
    ASSERT_TRUE(store()->StoreJunk(f, v, "333", 2, cache.user, QUuid(), false).success);

    Items items;
    ASSERT_TRUE(store()->getJunkList(items, cache.user, QUuid()).success);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, f);
    EXPECT_EQ(items[0].database_name, "Firm");
    EXPECT_TRUE(items[0].project_id.isNull());
    EXPECT_EQ(items[0].byte_size, 3);
    // The order of the two projects is left open, so the expected project is chosen by the item's
    // id.
    for (int i = 1; i < 3; ++i) {
        const QUuid project = items[i].id == p1 ? cache.projectId : second;
        EXPECT_EQ(items[i].project_id, project);
        EXPECT_EQ(items[i].database_name, PersistenceManager_SQL::GetProjectDatabaseName(project));
        EXPECT_EQ(items[i].version, v);
    }
    Items one;
    // Naming a project leaves out the firm's entry as well as the other project's.
    ASSERT_TRUE(store()->getJunkList(one, cache.user, second).success);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].id, p2);

    // Scope 1 with a project empties that project's table alone. The counts go from 1, 1 and 1 to
    // 0 here, with the second project and the firm keeping theirs.
    ASSERT_TRUE(store()->DeleteAllJunk(1, cache.user, cache.projectId).success);
    EXPECT_EQ(RowCount(cache.projectDb(cache.projectId), "JunkDrawer"), 0);
    EXPECT_EQ(RowCount(cache.projectDb(second), "JunkDrawer"), 1);
    EXPECT_EQ(RowCount(cache.firmDb(), "JunkDrawer"), 1);
}

}  // namespace

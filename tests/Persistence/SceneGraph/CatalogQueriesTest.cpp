// Model-stream queries for a signed-in user on real SQLite files: the
// catalogue listing with its inclusion and selection sets, the latest
// readable versions, the diff lists of a project and the readiness of link
// sets. The access answers come from a test access module installed through
// the module registry, which grants by a table; without an access module
// nothing that needs an access answer is listed.

#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AccessPersistence.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "ProjectSGLinkSet.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphPersistenceTestSupport.h"
#include "User.h"

using namespace SceneGraphPersistenceTest;

namespace {

// The tests pass these values as the integer access kind; 3 lies outside them and serves as an
// unknown kind.
enum Kind { Sync = 0, Read = 1, Write = 2 };

// The grants of the test access module: (kind, item id, version) triples,
// and the project ids it was asked about by identifiers.
struct Grants {
    QSet<QString> granted;
    QList<QUuid> askedProjects;
    int questions = 0;

    // The same three parts must be used for granting and asking, so a grant for one version says
    // nothing about another version of the same item. QUuid texts have a fixed length, so joined
    // parts cannot be confused.
    static QString key(int kind, const QUuid& id, const QUuid& version)
    {
        return QString::number(kind) + id.toString() + version.toString();
    }
    void grant(int kind, const QUuid& id, const QUuid& version) { granted.insert(key(kind, id, version)); }
    bool ask(int kind, const QUuid& id, const QUuid& version)
    {
        // Refused questions count too, which lets a test prove that nothing was asked at all.
        ++questions;
        return granted.contains(key(kind, id, version));
    }
};
// Shared by every module instance, because the factory receives only the manager and has no way to
// reach the test object. SetUp replaces it, so grants do not carry over between tests.
Grants grants;

class GrantTableAccess : public AccessPersistence, public PersistenceManagerModule_SQL {
public:
    explicit GrantTableAccess(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager)
    {
        // The template argument names the interface under which the manager hands the module out.
        return MakePersistenceModule<AccessPersistence>(new GrantTableAccess(manager));
    }

    bool HasAccess_Sync(const User&, const PersistenceManagerItemInfo& item) override
    {
        return grants.ask(Sync, item.id, item.version);
    }
    bool HasAccess_Read(const User&, const PersistenceManagerItemInfo& item) override
    {
        return grants.ask(Read, item.id, item.version);
    }
    bool HasAccess_Write(const User&, const PersistenceManagerItemInfo& item) override
    {
        return grants.ask(Write, item.id, item.version);
    }
    // The only overload that records the project. A test reads it back to check that the look-up
    // passes the item's own project.
    bool HasAccess_Read(const User&, const QUuid& id, const QUuid& version, const QUuid& projectId) override
    {
        grants.askedProjects << projectId;
        return grants.ask(Read, id, version);
    }
    // The first id is ignored, so this gives the same answer as the other write check for the same
    // item and version.
    bool HasAccess_Write(const QUuid&, const QUuid& id, const QUuid& version) override
    {
        return grants.ask(Write, id, version);
    }
    bool IsItemAccessible(const AccessItemScopeMap*, const AccessSet*, const PersistenceManagerItemInfo&, const User&,
                          int) override
    {
        // Refuses without counting a question; the grant table plays no part in this check.
        return false;
    }
};

// Valid for days 1 to 31 of one month, where a higher number is a later time. Equal numbers give
// equal times, which the chain tests rely on.
QDateTime day(int d) { return QDateTime(QDate(2026, 1, d), QTime(8, 0), Qt::UTC); }

// Three model streams of the firm: s1 in the project with versions a (day
// 1) and b (day 2), s2 in the project with the proxy version c, s3 in
// another project with version d.
struct Catalogue : ::testing::Test {
    void SetUp() override
    {
        // The fixture's cache and its manager already exist when SetUp runs, so the factory takes
        // effect only because the manager asks for its access module later.
        PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &GrantTableAccess::Create);
        grants = Grants();
        // b names a as its predecessor, which makes the two versions a chain; c and d have none.
        store(s1, a, QUuid(), cache.projectId, day(1));
        store(s1, b, a, cache.projectId, day(2));
        store(s2, c, QUuid(), cache.projectId, day(3), true);
        store(s3, d, QUuid(), otherProject, day(4));
    }
    // The registry outlives the fixture, so the factory is taken out again to keep it from
    // reaching later tests.
    void TearDown() override { PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, nullptr); }

    // nodeLists is the number of node lists the version announces. It stores none of them, so a
    // value above 0 describes a version whose data is still outstanding.
    void store(const QUuid& id, const QUuid& version, const QUuid& previous, const QUuid& project,
               const QDateTime& time, bool proxy = false, int nodeLists = 0)
    {
        q4pb::SceneGraphInfo info = MakeInfo(id, version, previous, nodeLists);
        DateTimeHelper::Convert(time, info.mutable_timestamp());
        info.set_is_proxy(proxy);
        // A failure here ends only this helper; SetUp or the test goes on with the row missing.
        ASSERT_TRUE(sg->StoreSceneGraphInfo(project, info, cache.firmId, false).success);
    }
    void storeList(const QUuid& id, const QUuid& version, const QUuid& previous, int subType, int sequence)
    {
        // The list carries nothing but its two ids, which is enough for a stored size above zero.
        q4pb::SceneGraphDiffList list;
        GuidHelper::ToProto(id, list.mutable_scene_id());
        GuidHelper::ToProto(version, list.mutable_resulting_version());
        ASSERT_TRUE(sg->StoreSceneGraphDiffList(id, version, previous, cache.projectId, list, subType, sequence,
                                                cache.firmId, false)
                        .success);
    }
    static QList<QUuid> versionsOf(const QList<PersistenceManagerItemInfo>& items)
    {
        QList<QUuid> versions;
        for (const PersistenceManagerItemInfo& item : items)
            versions << item.version;
        // The ids are random and differ from run to run, so both sides of a comparison are sorted
        // first. Duplicates stay in the list and still make it unequal.
        std::sort(versions.begin(), versions.end());
        return versions;
    }
    static QList<QUuid> sorted(QList<QUuid> versions)
    {
        std::sort(versions.begin(), versions.end());
        return versions;
    }

    // The order of declaration matters: sg and user are initialized from cache, so cache must come
    // first.
    Cache cache;
    SceneGraphPersistence_SQL* sg = cache.module();
    User user{cache.firmId, QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false};
    QUuid otherProject = QUuid::createUuid();
    QUuid s1 = QUuid::createUuid(), s2 = QUuid::createUuid(), s3 = QUuid::createUuid();
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
};

// A fresh manager's module; the access factory is whatever the test set.
struct WithoutAccessModule : Catalogue {
    void SetUp() override
    {
        // The base SetUp registers the factory and stores the rows; the factory is then removed
        // before the manager is first asked for its access module. Since the manager keeps the
        // module it has made, an earlier request would leave this fixture with one.
        Catalogue::SetUp();
        PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, nullptr);
    }
};

}  // namespace

TEST_F(Catalogue, ListingFollowsSetsAccessKindsAndProxies)
{
    // The manager's access module is the one the registered factory made.
    AccessPersistence* access = cache.manager->GetAccessPersistence();
    // The listing cases below depend on the grant table, so the test stops here if another module
    // answers.
    ASSERT_NE(dynamic_cast<GrantTableAccess*>(access), nullptr);
    // Asking again must return the same object, not a second module.
    EXPECT_EQ(cache.manager->GetAccessPersistence(), access);
    // Each version is paired with its own model stream: d with s3, c with s2, a and b with s1. The
    // proxy c is readable, so its absence from a listing comes from the proxy rule and not from
    // access.
    for (const QUuid& version : {a, b, c, d})
        grants.grant(Read, version == d ? s3 : version == c ? s2 : s1, version);
    grants.grant(Sync, s1, a);
    grants.grant(Write, s3, d);
    // An empty set does not restrict the listing: the first case passes it twice and still expects
    // a, b and d.
    const ModelStreamVersionSet none;
    // The selection stands before the inclusion, both here and in the call. In the cases, "none,
    // {{s1, QUuid()}}" therefore means no selection and an inclusion of s1.
    struct Case {
        const char* what;
        int kind;
        ModelStreamVersionSet selection;
        ModelStreamVersionSet inclusion;
        bool includeProxies;
        QUuid project;
        QList<QUuid> expected;
    };
    const QUuid project = cache.projectId;
    // A null project id means every project. The inclusion cases use kind 3, for which access
    // grants nothing, so whatever they list came in through the sets. A null version in an
    // inclusion entry stands for all versions of the stream, while {s3, d} names just one.
    const QList<Case> cases = {
        {"every project of the firm", Read, none, none, false, QUuid(), {a, b, d}},
        {"one project", Read, none, none, false, project, {a, b}},
        {"proxies asked for", Read, none, none, true, project, {a, b, c}},
        {"sync", Sync, none, none, false, project, {a}},
        {"write", Write, none, none, false, QUuid(), {d}},
        {"an unknown access kind lets nothing through", 3, none, none, false, QUuid(), {}},
        {"inclusion of a whole model stream", 3, none, {{s1, QUuid()}}, false, project, {a, b}},
        {"inclusion of one version", 3, none, {{s3, d}}, false, QUuid(), {d}},
        {"inclusion not naming the item, selection of the project", 3, {{project, QUuid()}}, {{s3, QUuid()}}, false,
         project, {a, b}},
        {"selection of one version", Read, {{s1, b}}, none, false, QUuid(), {b}},
        {"a proxy is not listed even when included", 3, none, {{s2, QUuid()}}, false, project, {}},
    };
    // Within this loop c is the case and hides the fixture's proxy version of the same name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list per case, because the call appends and earlier results would otherwise be
        // counted again.
        QList<PersistenceManagerItemInfo> out;
        const PersistenceManagerResult result =
            sg->GetSceneGraphList(out, user, c.kind, &c.selection, &c.inclusion, false, c.includeProxies, c.project);
        ASSERT_TRUE(result.success) << result.reason.toStdString();
        EXPECT_EQ(versionsOf(out), sorted(c.expected));
    }

    // Items are appended after what the list holds and carry the catalogue row.
    QList<PersistenceManagerItemInfo> out{PersistenceManagerItemInfo()};
    // Null pointers are accepted for both sets and, like empty ones, leave the listing to access
    // alone.
    ASSERT_TRUE(sg->GetSceneGraphList(out, user, Read, nullptr, nullptr, true, false, project).success);
    // One item that was there before, plus a and b.
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].type, 0);
    // The order of the two versions is not part of the expectation, so b is looked for in both
    // places.
    const PersistenceManagerItemInfo& item = out[1].version == b ? out[1] : out[2];
    EXPECT_EQ(item.type, 2);
    EXPECT_EQ(item.id, s1);
    EXPECT_EQ(item.name, "Model");
    EXPECT_EQ(item.database_name, PersistenceManager_SQL::GetSceneGraphDatabaseName(s1));
    EXPECT_EQ(item.project_id, project);
    EXPECT_EQ(item.timestamp, day(2));
    EXPECT_EQ(item.created_by_name_string, "Ada");
    // A catalogue item describes no stored list, so it has no sequence number and no size; the
    // diff list items tested further down have both.
    EXPECT_EQ(item.sequence_num, -1);
    EXPECT_EQ(item.byte_size, 0);
}

TEST_F(Catalogue, LatestReadableVersionsAndTheirTimes)
{
    grants.grant(Read, s1, a);
    grants.grant(Read, s3, d);
    const QUuid empty = QUuid::createUuid();
    // s1 starts with a version that does not exist, which shows that the look-up replaces the
    // map's value instead of keeping it.
    QHash<QUuid, QUuid> versions{{s1, QUuid::createUuid()}, {s2, QUuid()}, {s3, QUuid()}, {empty, QUuid()}};
    ASSERT_TRUE(sg->GetLatestVersionsOfSceneGraphs(versions, user).success);
    // b is later but not readable; c is not readable; `empty` has no row.
    EXPECT_EQ(versions.value(s1), a);
    // A stream without a readable version stays in the map with a null version, just like one
    // without any row.
    EXPECT_TRUE(versions.value(s2).isNull());
    EXPECT_EQ(versions.value(s3), d);
    EXPECT_TRUE(versions.value(empty).isNull());
    // s3 lies in the other project, and the access question about it must carry that project's id.
    EXPECT_TRUE(grants.askedProjects.contains(otherProject));

    grants.grant(Read, s1, b);
    QUuid latest = QUuid::createUuid();
    // This look-up handles a miss differently from the map version: without a readable version it
    // leaves the caller's value as it was. The random start value makes that visible for s2, whose
    // only version is not granted.
    const QUuid unchanged = latest;
    ASSERT_TRUE(sg->GetSceneGraphVersionTimestamps(latest, s1, cache.projectId, user).success);
    EXPECT_EQ(latest, b);
    latest = unchanged;
    ASSERT_TRUE(sg->GetSceneGraphVersionTimestamps(latest, s2, cache.projectId, user).success);
    EXPECT_EQ(latest, unchanged);

    // Readable rows with the same time (exports within one second): the
    // newest is the end of their chain, wherever it lies in the rows, for
    // both look-ups; an unreadable later row of the chain does not count.
    const QUuid twin = QUuid::createUuid(), e = QUuid::createUuid(), f = QUuid::createUuid(),
                g = QUuid::createUuid(), h = QUuid::createUuid();
    // The chain is e, f, g, h, but the rows are stored as f, g, e, h with one shared time. Neither
    // time nor place can therefore pick the answer. h ends the chain but is not granted, so g is
    // the newest readable version.
    store(twin, f, e, cache.projectId, day(5));
    store(twin, g, f, cache.projectId, day(5));
    store(twin, e, QUuid(), cache.projectId, day(5));
    store(twin, h, g, cache.projectId, day(5));
    for (const QUuid& version : {e, f, g})
        grants.grant(Read, twin, version);
    QHash<QUuid, QUuid> twins{{twin, QUuid()}};
    ASSERT_TRUE(sg->GetLatestVersionsOfSceneGraphs(twins, user).success);
    EXPECT_EQ(twins.value(twin), g);
    QUuid twinLatest;
    ASSERT_TRUE(sg->GetSceneGraphVersionTimestamps(twinLatest, twin, cache.projectId, user).success);
    EXPECT_EQ(twinLatest, g);

    // A catalogue that cannot be read fails both, and logs each model stream.
    QStringList lines;
    // The lambda writes to a local list, so the connection must be removed before the test
    // returns.
    QObject::connect(KIVlog::instance(), &KIVlog::signal_Log,
                     [&](int, int, const QString& text) { lines << text; });
    QSqlQuery drop(cache.manager->GetFirmDirectoryDatabase(cache.firmId).database);
    // Nothing that reads the catalogue works after this, so the failure checks come last in the
    // test.
    ASSERT_TRUE(drop.exec("DROP TABLE SceneGraphCatalog"));
    QHash<QUuid, QUuid> failing{{s1, a}, {s3, d}};
    EXPECT_FALSE(sg->GetLatestVersionsOfSceneGraphs(failing, user).success);
    // The map held a and d before the call. After a failure both are null, so a caller cannot take
    // an old entry for a fresh answer.
    EXPECT_EQ(failing, (QHash<QUuid, QUuid>{{s1, QUuid()}, {s3, QUuid()}}));
    EXPECT_EQ(lines.filter("GetLatestVersionsOfSceneGraphs failed for ").size(), 2);
    EXPECT_TRUE(sg->GetSceneGraphVersionTimestamps(latest, s1, cache.projectId, user)
                    .reason.startsWith("GetSceneGraphVersionTimestamps(): "));
    // With a null receiver this removes every connection to the log signal, not just the one made
    // above.
    QObject::disconnect(KIVlog::instance(), &KIVlog::signal_Log, nullptr, nullptr);
}

TEST_F(Catalogue, ItemsOfAProjectAllOrLatestPerModelStream)
{
    for (const QUuid& version : {a, b})
        grants.grant(Read, s1, version);
    // c is granted so that only the proxy rule can keep it out of the list.
    grants.grant(Read, s2, c);
    QList<PersistenceManagerItemInfo> all, latest;
    // The last argument chooses between every version (false) and the newest one of each model
    // stream (true).
    ASSERT_TRUE(sg->GetSceneGraphItemsForProject(cache.projectId, all, user, Read, false).success);
    EXPECT_EQ(versionsOf(all), sorted({a, b}));  // the proxy c is left out
    ASSERT_TRUE(sg->GetSceneGraphItemsForProject(cache.projectId, latest, user, Read, true).success);
    EXPECT_EQ(versionsOf(latest), QList<QUuid>{b});

    // Three versions within one second, the oldest first in the rows by
    // place and by identifier: the newest is the end of their chain.
    const QUuid chain = QUuid::createUuid();
    const QUuid v1("{00000001-0000-4000-8000-000000000000}"), v2("{00000002-0000-4000-8000-000000000000}"),
        v3("{00000003-0000-4000-8000-000000000000}");
    // Stored as v1, v3, v2 with equal times: taking the first row would give v1 and taking the
    // last would give v2. Only following the predecessors v3 to v2 to v1 leads to v3.
    store(chain, v1, QUuid(), cache.projectId, day(6));
    store(chain, v3, v2, cache.projectId, day(6));
    store(chain, v2, v1, cache.projectId, day(6));
    for (const QUuid& version : {v1, v2, v3})
        grants.grant(Read, chain, version);
    latest.clear();
    ASSERT_TRUE(sg->GetSceneGraphItemsForProject(cache.projectId, latest, user, Read, true).success);
    // The hash would hide a second item for the same stream, so the size of the list is checked as
    // well: one item for s1 and one for the chain.
    QHash<QUuid, QUuid> newest;
    for (const PersistenceManagerItemInfo& item : latest)
        newest.insert(item.id, item.version);
    EXPECT_EQ(latest.size(), 2);
    EXPECT_EQ(newest.value(chain), v3);
    EXPECT_EQ(newest.value(s1), b);
}

TEST_F(Catalogue, DiffListsOfAProjectOnceEachWithTheCancelCheck)
{
    // Five lists in all: two for version a and three for b, with two node lists of b told apart by
    // their sequence numbers 0 and 1.
    storeList(s1, a, QUuid(), NODE, 0);
    storeList(s1, a, QUuid(), OBJECT_PROPERTY, 0);
    storeList(s1, b, a, NODE, 0);
    storeList(s1, b, a, NODE, 1);
    storeList(s1, b, a, MESH_DATA, 0);
    // Only a may be synchronized, yet the lists of b are expected too. One accessible version is
    // enough for the whole stream's lists to be described.
    grants.grant(Sync, s1, a);

    QList<PersistenceManagerItemInfo> items;
    ASSERT_TRUE(sg->GetAllSceneGraphDiffListItemsFromProject(items, cache.projectId, user, nullptr).success);
    ASSERT_EQ(items.size(), 5);
    QStringList seen;
    for (const PersistenceManagerItemInfo& item : items) {
        EXPECT_EQ(item.type, 3);
        EXPECT_EQ(item.id, s1);
        EXPECT_EQ(item.project_id, cache.projectId);
        EXPECT_EQ(item.database_name, PersistenceManager_SQL::GetSceneGraphDatabaseName(s1));
        // A list applies to the version before the one it produces: b builds on a, and a on
        // nothing.
        EXPECT_EQ(item.apply_to_version, item.version == b ? a : QUuid());
        EXPECT_GT(item.byte_size, 0);
        // Table, sequence and version letter in one text, for example "MeshDataDiffStream0b" for
        // sequence 0 of version b.
        seen << item.table_name + QString::number(item.sequence_num) + (item.version == a ? "a" : "b");
    }
    // The tables in subtype order.
    EXPECT_EQ(seen.mid(0, 3).filter("SceneGraphNodeDiffStream").size(), 3);
    // The first three entries are only required to be node lists, in no particular order; from
    // here on the exact entry is fixed, mesh data before object properties.
    EXPECT_EQ(seen[3], "MeshDataDiffStream0b");
    EXPECT_EQ(seen[4], "ObjectPropertyDiffStream0a");

    // A model stream listed with two readable versions still describes each
    // stored list once.
    grants.grant(Sync, s1, b);
    items.clear();
    ASSERT_TRUE(sg->GetAllSceneGraphDiffListItemsFromProject(items, cache.projectId, user, nullptr).success);
    EXPECT_EQ(items.size(), 5);
    // Five items could still be one list described twice and another left out, so the distinct
    // combinations are counted too.
    QSet<QString> distinct;
    for (const PersistenceManagerItemInfo& item : items)
        distinct.insert(item.table_name + QString::number(item.sequence_num) + item.version.toString());
    EXPECT_EQ(distinct.size(), 5);

    // Asks to stop at the first check. The one item left in the list shows that the check comes
    // after an item has been added, so a cancelled call returns a partial list along with its
    // failure.
    struct StopAtOnce : ItemCollectorCancelCheck {
        bool ShouldStop() override { return true; }
    } stop;
    items.clear();
    const PersistenceManagerResult cancelled =
        sg->GetAllSceneGraphDiffListItemsFromProject(items, cache.projectId, user, &stop);
    EXPECT_FALSE(cancelled.success);
    EXPECT_EQ(cancelled.reason, "Unknown Error");
    EXPECT_EQ(items.size(), 1);
}

TEST_F(Catalogue, LinkSetReadinessPerLinkAndNestedGroup)
{
    // a stays without a grant, so the latest readable version of s1 is b.
    grants.grant(Read, s1, b);
    // s4's only version promises a node list that never arrived.
    const QUuid s4 = QUuid::createUuid(), e = QUuid::createUuid();
    store(s4, e, QUuid(), cache.projectId, day(6), false, 1);

    // A null version leaves the field unset, as in a link that only asks for the latest one. The
    // id is written in every case, even when it is null.
    auto link = [](q4pb::ProjectSGLinkSet& set, const QUuid& id, const QUuid& version, bool latest,
                   bool enabled = true) {
        q4pb::ProjectSGLink* entry = set.add_link();
        GuidHelper::ToProto(id, entry->mutable_scene_graph_id());
        if (!version.isNull())
            GuidHelper::ToProto(version, entry->mutable_scene_graph_version());
        entry->set_use_latest(latest);
        entry->set_enabled(enabled);
    };
    // latest is both input and output: the versions already known on entry, and those found by the
    // call. line is a text the output must contain; null means that the output is not checked.
    struct Case {
        const char* what;
        q4pb::ProjectSGLinkSet set;
        QHash<QUuid, QUuid> latest;
        bool ready;
        const char* line;
    };
    QList<Case> cases;
    cases.append({"an empty set", {}, {}, true, nullptr});
    {
        Case c{"disabled links and links without a model stream are skipped", {}, {}, true, nullptr};
        // The first link points at the version that is not ready, the second at no stream. If
        // either were examined, the set could not be ready.
        link(c.set, s4, e, false, false);
        link(c.set, QUuid(), e, false);
        cases.append(c);
    }
    {
        Case c{"a ready version", {}, {}, true, nullptr};
        link(c.set, s1, b, false);
        cases.append(c);
    }
    {
        Case c{"a version whose lists have not arrived", {}, {}, false, "\tSGLinkSet not ready - SGId: "};
        link(c.set, s4, e, false);
        cases.append(c);
    }
    {
        // a is not granted, yet the set is ready: a version given in the map is used as it stands,
        // without looking for a readable one.
        Case c{"the latest version from the map", {}, {{s1, a}}, true, nullptr};
        link(c.set, s1, QUuid(), true);
        cases.append(c);
    }
    {
        Case c{"the latest readable version, found", {}, {}, true, nullptr};
        link(c.set, s1, QUuid(), true);
        cases.append(c);
    }
    {
        // s3 has no read grant, so no latest version can be found and the link cannot be resolved.
        Case c{"no readable latest version", {}, {}, false, " trying to use latest version of SceneGraph"};
        link(c.set, s3, QUuid(), true);
        cases.append(c);
    }
    {
        // The outer link is ready by itself, so the refusal can come only from the nested group.
        Case c{"a nested group that is not ready", {}, {}, false, " SGVersion: "};
        link(c.set, s1, b, false);
        link(*c.set.add_link_group(), s4, e, false);
        cases.append(c);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty for each case, so that a version verified in one case cannot vouch for it
        // in the next.
        QList<ModelStreamVersion> verified;
        ::testing::internal::CaptureStdout();
        const bool ready = sg->SGLinkSetIsReadyToLoad(c.set, cache.projectId, user, verified, c.latest, 0, 0);
        // The capture ends before anything is checked; otherwise a failure message, which also
        // goes to standard output, would be swallowed.
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ready, c.ready);
        if (c.line) {
            EXPECT_NE(output.find(c.line), std::string::npos) << output;
        }
    }
    // A latest version found is kept in the map.
    q4pb::ProjectSGLinkSet set;
    link(set, s1, QUuid(), true);
    QList<ModelStreamVersion> verified;
    QHash<QUuid, QUuid> latest;
    ASSERT_TRUE(sg->SGLinkSetIsReadyToLoad(set, cache.projectId, user, verified, latest, 0, 0));
    // Exactly one entry is expected, so the call must not add anything beyond the stream it
    // resolved.
    EXPECT_EQ(latest, (QHash<QUuid, QUuid>{{s1, b}}));
    EXPECT_TRUE(verified.contains(ModelStreamVersion(s1, b)));
}

TEST_F(WithoutAccessModule, NothingThatNeedsAnAccessAnswerIsListedAndTheGapIsLoggedOnce)
{
    // Connected before the manager is first asked for its access module, so that the message about
    // the missing module is caught.
    QStringList lines;
    QObject::connect(KIVlog::instance(), &KIVlog::signal_Log,
                     [&](int, int, const QString& text) { lines << text; });
    EXPECT_EQ(cache.manager->GetAccessPersistence(), nullptr);
    QList<PersistenceManagerItemInfo> out;
    ASSERT_TRUE(sg->GetSceneGraphList(out, user, Read, nullptr, nullptr, false, false, QUuid()).success);
    EXPECT_TRUE(out.isEmpty());
    // An inclusion decides without an access answer, so a and b are listed even here. The list was
    // still empty, so these two are the whole result.
    const ModelStreamVersionSet inclusion{{s1, QUuid()}};
    ASSERT_TRUE(sg->GetSceneGraphList(out, user, Read, nullptr, &inclusion, false, false, QUuid()).success);
    EXPECT_EQ(versionsOf(out), sorted({a, b}));
    QHash<QUuid, QUuid> versions{{s1, QUuid()}};
    ASSERT_TRUE(sg->GetLatestVersionsOfSceneGraphs(versions, user).success);
    EXPECT_TRUE(versions.value(s1).isNull());
    QList<PersistenceManagerItemInfo> items;
    ASSERT_TRUE(sg->GetAllSceneGraphDiffListItemsFromProject(items, cache.projectId, user, nullptr).success);
    EXPECT_TRUE(items.isEmpty());
    QObject::disconnect(KIVlog::instance(), &KIVlog::signal_Log, nullptr, nullptr);
    // The check above and the calls that need an access answer all meet the missing module, but
    // one message has to be enough.
    EXPECT_EQ(lines.filter("no access-control module").size(), 1) << lines.join("\n").toStdString();
    // No question reached the grant table, so no module left over from the earlier registration
    // took part.
    EXPECT_EQ(grants.questions, 0);
}

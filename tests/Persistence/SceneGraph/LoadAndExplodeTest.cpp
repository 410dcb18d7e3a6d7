// Loading versions by replay, explosion into node and mesh rows, child and
// parent maps, object properties and snapshots, on random model streams.

#include <array>

#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include "GuidHelper.h"
#include "MeshData.pb.h"
#include "ObjectProperty.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistenceTestSupport.h"

using namespace SceneGraphPersistenceTest;

namespace {

struct Stream : ::testing::Test {
    Cache cache;
    SceneGraphPersistence_SQL* sg = cache.module();
};

int countRows(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    return query.next() ? query.value(0).toInt() : -1;
}

// Every version of the writer's stream loads back equal to what was written.
void expectLoadsBack(SceneGraphPersistence_SQL* sg, const Cache& cache, const ModelWriter& writer)
{
    SceneGraphRootNode loaded;
    const PersistenceManagerResult result =
        sg->LoadSceneGraph(writer.id(), writer.latest(), &loaded, cache.firmId, nullptr, nullptr);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    EXPECT_EQ(Difference(writer.root(), &loaded), QString());
}

// The exploded rows, child and parent maps of the latest version match the
// in-memory model node for node.
void expectExplodedLikeModel(SceneGraphPersistence_SQL* sg, const Cache& cache, const ModelWriter& writer)
{
    const QUuid id = writer.id(), version = writer.latest();
    ASSERT_TRUE(sg->ExplodeSceneGraphNodes(id, version, cache.firmId).success);
    EXPECT_TRUE(sg->HasExplodedSceneGraphNodes(id, version, cache.firmId));
    for (SceneGraphNode* node : writer.nodes()) {
        q4pb::SceneGraphNode row;
        const PersistenceManagerResult loaded = sg->LoadMeshNode(id, version, node->GetGuid(), row, false, cache.firmId);
        ASSERT_TRUE(loaded.success) << loaded.reason.toStdString();
        q4pb::SceneGraphNode expected;
        node->ToProto(&expected, false);
        EXPECT_EQ(row.name(), expected.name());
        EXPECT_EQ(row.transform().SerializePartialAsString(), expected.transform().SerializePartialAsString());
        QVector<QUuid> children;
        for (SceneGraphNode* child : node->GetChildren())
            children << child->GetGuid();
        EXPECT_EQ(sg->GetChildIds(id, version, node->GetGuid(), cache.firmId), children);
        EXPECT_EQ(sg->GetParentId(id, version, node->GetGuid(), cache.firmId),
                  node->GetParent() ? node->GetParent()->GetGuid() : QUuid());
    }
}

// Stores a new version after `previous` whose header promises two node
// lists while only the first is there, so that its explosion fails.
QUuid storeVersionMissingItsSecondList(SceneGraphPersistence_SQL* sg, const Cache& cache, const QUuid& id,
                                       const QUuid& previous)
{
    const QUuid version = QUuid::createUuid();
    q4pb::SceneGraphDiffList list;
    GuidHelper::ToProto(id, list.mutable_scene_id());
    GuidHelper::ToProto(version, list.mutable_resulting_version());
    EXPECT_TRUE(sg->StoreSceneGraphDiffList(id, version, previous, cache.projectId, list, 0, 0, cache.firmId, false).success);
    EXPECT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, version, previous, 2), cache.firmId, false).success);
    return version;
}

// The results of exploding the nodes of (id, version) from two threads at once.
std::array<PersistenceManagerResult, 2> explodeNodesFromTwoThreads(SceneGraphPersistence_SQL* sg, const Cache& cache,
                                                                   const QUuid& id, const QUuid& version)
{
    std::array<PersistenceManagerResult, 2> results = {PersistenceManagerUnknownError, PersistenceManagerUnknownError};
    QThread* threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = QThread::create([&, t] { results[t] = sg->ExplodeSceneGraphNodes(id, version, cache.firmId); });
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    return results;
}

}  // namespace

// Property: a random graph as version 1 and random change sets as later
// versions; every version loads back equal, and its exploded rows and maps
// describe the same graph.
TEST_F(Stream, RandomVersionsLoadBackEqualAndExplodeConsistently)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ModelWriter writer(sg, cache, seed);
        writer.listLimit = 2000;  // several lists per version
        writer.WriteFirstVersion(60, 4, 5);
        expectLoadsBack(sg, cache, writer);
        for (int v = 0; v < 4; ++v) {
            writer.WriteChangedVersion(0.2);
            expectLoadsBack(sg, cache, writer);
            if (v % 2 == 1)
                expectExplodedLikeModel(sg, cache, writer);
        }
        // A fresh module (new manager) answers from the stored structure rows.
        Cache again(cache.folder());
        again.firmId = cache.firmId;
        expectExplodedLikeModel(again.module(), again, writer);
    }
}

TEST_F(Stream, MeshExplosionWritesRowsPerAddedMeshAndBoxes)
{
    ModelWriter writer(sg, cache, 7);
    const QUuid first = writer.WriteFirstVersion(5, 2);
    const QUuid meshId = QUuid::createUuid();
    q4pb::SceneGraphDiff add;
    add.set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
    GuidHelper::ToProto(meshId, add.mutable_mesh_data()->mutable_guid());
    add.mutable_mesh_data()->set_name("tri");
    add.mutable_mesh_data()->set_isreadonly(false);
    for (float value : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 2.f, 3.f})
        add.mutable_mesh_data()->add_vertex_coord(value);
    const QUuid second = writer.WriteVersion({}, {add});
    QUuid meshVersion;
    ASSERT_TRUE(sg->GetMeshDataVersion(writer.id(), second, meshId, cache.firmId, meshVersion).success);
    EXPECT_EQ(meshVersion, second);
    EXPECT_TRUE(sg->HasExplodedMeshData(writer.id(), first, cache.firmId));
    const QSqlDatabase db = cache.sceneGraphDb(writer.id());
    EXPECT_EQ(countRows(db, "SELECT num_verts FROM MeshDataInfo WHERE id = '" + meshId.toString() + "'"), 3);
    EXPECT_EQ(countRows(db, "SELECT maxZ FROM MeshDataInfo WHERE id = '" + meshId.toString() + "'"), 3);
    q4pb::MeshData mesh;
    ASSERT_TRUE(sg->LoadMeshDataById(writer.id(), second, meshId, mesh, cache.firmId).success);
    EXPECT_EQ(mesh.SerializePartialAsString(), add.mesh_data().SerializePartialAsString());
    EXPECT_EQ(sg->LoadMeshDataById(writer.id(), first, meshId, mesh, cache.firmId).reason, "Unknown Error");
    EXPECT_EQ(sg->GetMeshDataVersion(writer.id(), first, meshId, cache.firmId, meshVersion).reason,
              "Unable to find MeshData version");
}

TEST_F(Stream, FailedExplosionIsNotMarkedAndCanBeRetried)
{
    ModelWriter writer(sg, cache, 11);
    writer.WriteFirstVersion(10);
    const QUuid id = writer.id(), previous = writer.latest();
    const QUuid version = storeVersionMissingItsSecondList(sg, cache, id, previous);
    EXPECT_EQ(sg->ExplodeSceneGraphNodes(id, version, cache.firmId).reason, "Query returned unexpected number of rows: 0");
    EXPECT_FALSE(sg->HasExplodedSceneGraphNodes(id, version, cache.firmId));
    EXPECT_TRUE(sg->HasExplodedSceneGraphNodes(id, previous, cache.firmId));
    EXPECT_EQ(countRows(cache.sceneGraphDb(id), "SELECT COUNT(*) FROM SceneGraphNode WHERE version = '"
                                                    + version.toString() + "'"),
              0);
    // The missing list arrives: the explosion now succeeds.
    q4pb::SceneGraphDiffList list;
    GuidHelper::ToProto(id, list.mutable_scene_id());
    GuidHelper::ToProto(version, list.mutable_resulting_version());
    ASSERT_TRUE(sg->StoreSceneGraphDiffList(id, version, previous, cache.projectId, list, 0, 1, cache.firmId, false).success);
    EXPECT_TRUE(sg->ExplodeSceneGraphNodes(id, version, cache.firmId).success);
}

TEST_F(Stream, ExplosionFromTwoThreadsAndFromTwoManagers)
{
    ModelWriter writer(sg, cache, 5);
    writer.WriteFirstVersion(200, 3);
    writer.WriteChangedVersion(0.1);
    const QUuid id = writer.id(), version = writer.latest();

    const std::array<PersistenceManagerResult, 2> results = explodeNodesFromTwoThreads(sg, cache, id, version);
    EXPECT_TRUE(results[0].success) << results[0].reason.toStdString();
    EXPECT_TRUE(results[1].success) << results[1].reason.toStdString();

    // A second manager that saw the version unexploded and explodes it after
    // the first one finished: it rolls back with the race warning and succeeds.
    ModelWriter next(sg, cache, 6);
    next.WriteFirstVersion(30, 1);
    Cache other(cache.folder());
    other.firmId = cache.firmId;
    SceneGraphPersistence_SQL* second = other.module();
    ASSERT_FALSE(second->HasExplodedSceneGraphNodes(next.id(), next.latest(), cache.firmId));
    ASSERT_FALSE(second->HasExplodedMeshData(next.id(), next.latest(), cache.firmId));
    ASSERT_TRUE(sg->ExplodeSceneGraphNodes(next.id(), next.latest(), cache.firmId).success);
    ::testing::internal::CaptureStdout();
    const PersistenceManagerResult raced = second->ExplodeSceneGraphNodes(next.id(), next.latest(), cache.firmId);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(raced.success) << raced.reason.toStdString();
    EXPECT_NE(output.find("WARNING:  Looks like some other PM instance beat us in an explosion race for"
                          + next.id().toString().toStdString() + " | " + next.latest().toString().toStdString()
                          + ".  Rolling back."),
              std::string::npos)
        << output;
}

// Two threads explode a version whose explosion fails: whichever comes
// second either waits for the first and learns that it failed, or fails the
// same way itself; neither call succeeds and neither hangs.
TEST_F(Stream, ExplosionThatFailsWhileAnotherThreadWaitsFailsBoth)
{
    ModelWriter writer(sg, cache, 12);
    writer.WriteFirstVersion(300, 1);
    const QUuid id = writer.id(), previous = writer.latest();
    ASSERT_TRUE(sg->ExplodeSceneGraphNodes(id, previous, cache.firmId).success);
    const QUuid version = storeVersionMissingItsSecondList(sg, cache, id, previous);
    ASSERT_TRUE(sg->ExplodeMeshData(id, version, cache.firmId).success);

    const std::array<PersistenceManagerResult, 2> results = explodeNodesFromTwoThreads(sg, cache, id, version);
    for (const PersistenceManagerResult& result : results) {
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.reason == "Query returned unexpected number of rows: 0"
                    || result.reason == "waitForExplosion() the explosion being waited for failed")
            << result.reason.toStdString();
    }
    EXPECT_FALSE(sg->HasExplodedSceneGraphNodes(id, version, cache.firmId));
}

TEST_F(Stream, ObjectPropertiesFollowTheChainAndAFailedMapIsNotCached)
{
    ModelWriter writer(sg, cache, 9);
    writer.WriteFirstVersion(10);
    const QUuid id = writer.id();
    SceneGraphNode* node = writer.nodes().last();
    const QUuid object = node->GetGuid(), property = QUuid::createUuid();
    auto propertyDiff = [&](const QUuid& objectId, const QString& value, int type) {
        return PropertyDiff(object, property, value, type, objectId);
    };
    writer.WriteVersion({}, {}, {propertyDiff(object, "3 m", q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY)});
    const QUuid withProperty = writer.latest();
    QHash<QUuid, InternedProperty> properties;
    ASSERT_TRUE(sg->GetObjectProperties(id, withProperty, object, properties, cache.firmId).success);
    ASSERT_EQ(properties.size(), 1);
    EXPECT_EQ(properties.value(property).name, "Width");
    QHash<QUuid, QVariant> values;
    ASSERT_TRUE(sg->GetObjectPropertyValuesByName(id, withProperty, "Width", values, cache.firmId).success);
    EXPECT_EQ(values.size(), 1);

    writer.WriteVersion({}, {}, {propertyDiff(object, "", q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY)});
    QSet<QString> names;
    ASSERT_TRUE(sg->GetObjectPropertyNames(id, writer.latest(), names, cache.firmId).success);
    EXPECT_TRUE(names.isEmpty());

    // A record naming another object fails the map; it is reported, and not
    // kept as an empty map.
    writer.WriteVersion({}, {}, {propertyDiff(QUuid::createUuid(), "1", q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY)});
    properties.clear();
    EXPECT_FALSE(sg->GetObjectProperties(id, writer.latest(), object, properties, cache.firmId).success);
    EXPECT_FALSE(sg->GetObjectProperties(id, writer.latest(), object, properties, cache.firmId).success);
}

namespace {

// Wants every stream and records each diff it is shown, with the list's
// scene id; node diffs go on to the tree, all others stop here.
struct RecordingFilter : SceneGraphDiffLoadFilter {
    bool WantsMeshDataDiffs() override { return true; }
    bool WantsObjectPropertyDiffs() override { return true; }
    bool FiltersEachDiff() override { return true; }
    bool AcceptDiff(const QUuid& sceneId, const q4pb::SceneGraphDiff& diff) override
    {
        sceneIds << sceneId;
        diffs << diff.SerializePartialAsString();
        const int kind = diff.diff_type();
        return kind != q4pb::SceneGraphDiff::ADD_MESH_DATA && kind != q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY;
    }
    QList<QUuid> sceneIds;
    QList<std::string> diffs;
};

}  // namespace

// A filtered replay shows the filter every stored diff exactly as stored:
// version by version, the node, mesh and property streams in that order,
// each list in sequence order; lists are parsed one after the other into
// the same memory, so a diff of an earlier list must not leak into a later.
TEST_F(Stream, FilteredReplayShowsEveryStoredDiffInOrder)
{
    ModelWriter writer(sg, cache, 29);
    writer.listLimit = 20000;
    writer.WriteFirstVersion(400, 6, 6);
    const QUuid id = writer.id();
    auto properties = [&](int count) {
        QList<q4pb::SceneGraphDiff> list;
        for (int i = 0; i < count; ++i) {
            q4pb::SceneGraphDiff diff;
            diff.set_diff_type(q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY);
            GuidHelper::ToProto(id, diff.mutable_affected_guid());
            GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_record()->mutable_type_id());
            diff.mutable_record()->add_field()->set_value_string("property " + std::to_string(i));
            list << diff;
        }
        return list;
    };
    writer.WriteVersion({}, {}, properties(3));
    writer.WriteChangedVersion(0.2);
    const QUuid last = writer.WriteVersion({}, {}, properties(1));

    QList<std::string> expected;
    int lists[3] = {0, 0, 0};
    QList<QUuid> chain;
    for (QUuid v = last; !v.isNull(); v = sg->PreviousVersion(id, v, cache.firmId))
        chain.prepend(v);
    ASSERT_EQ(chain.size(), 4);
    for (const QUuid& version : chain) {
        for (int subType : {0, 1, 2}) {
            for (int sequence = 0;; ++sequence) {
                q4pb::SceneGraphDiffList list;
                if (!sg->LoadSceneGraphDiffList(id, version, subType, sequence, list, cache.firmId).success)
                    break;
                ++lists[subType];
                for (const q4pb::SceneGraphDiff& diff : list.diff_list())
                    expected << diff.SerializePartialAsString();
            }
        }
    }
    EXPECT_GT(lists[0], 4);
    EXPECT_GT(lists[1], 1);
    EXPECT_EQ(lists[2], 2);

    RecordingFilter filter;
    SceneGraphRootNode loaded;
    const PersistenceManagerResult result = sg->LoadSceneGraph(id, last, &loaded, cache.firmId, &filter, nullptr);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    EXPECT_EQ(filter.diffs, expected);
    EXPECT_EQ(filter.sceneIds.count(id), expected.size());
    EXPECT_EQ(Difference(writer.root(), &loaded), QString());
}

TEST_F(Stream, SnapshotOfADeepTreeLoadsBackAndExplodes)
{
    ModelWriter writer(sg, cache, 13);
    // Deeper than the default nesting limit of the parse helper.
    writer.WriteFirstVersion(300, 1, 300);
    writer.WriteChangedVersion(0.05);
    SceneGraphRootNode loaded;
    ASSERT_TRUE(sg->LoadSceneGraph(writer.id(), writer.latest(), &loaded, cache.firmId, nullptr, nullptr).success);
    ASSERT_TRUE(sg->ExplodeSceneGraphNodes(writer.id(), writer.latest(), cache.firmId).success);
    const PersistenceManagerResult stored = sg->StoreSnapshot(&loaded, cache.firmId);
    ASSERT_TRUE(stored.success) << stored.reason.toStdString();
    EXPECT_EQ(sg->GetNearestNodesSnapshotVersion(writer.id(), writer.latest(), cache.firmId), writer.latest());

    SceneGraphRootNode fromSnapshot;
    ASSERT_TRUE(sg->LoadSceneGraph(writer.id(), writer.latest(), &fromSnapshot, cache.firmId, nullptr, nullptr).success);
    EXPECT_EQ(Difference(writer.root(), &fromSnapshot), QString());
    writer.WriteChangedVersion(0.05);
    expectLoadsBack(sg, cache, writer);
    expectExplodedLikeModel(sg, cache, writer);
}

namespace {

// The child lists of every node of `root`'s tree, as the replay built it.
SceneGraphPersistence_SQL::ChildMap treeChildren(SceneGraphNode* root)
{
    SceneGraphPersistence_SQL::ChildMap map;
    QList<SceneGraphNode*> stack{root};
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        QVector<QUuid>& list = map[node->GetGuid()];
        for (SceneGraphNode* child : node->GetChildren()) {
            list << child->GetGuid();
            stack << child;
        }
    }
    return map;
}

// The module's child and parent maps of a version describe the tree that
// loading the version builds, node for node and in child order.
void expectMapsOfLoadedVersion(SceneGraphPersistence_SQL* sg, const Cache& cache, const QUuid& id,
                               const QUuid& version)
{
    SceneGraphRootNode loaded;
    const PersistenceManagerResult result = sg->LoadSceneGraph(id, version, &loaded, cache.firmId, nullptr, nullptr);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    const SceneGraphPersistence_SQL::ChildMap expected = treeChildren(&loaded);
    QHash<QUuid, int> occurrences;
    for (const QVector<QUuid>& children : expected)
        for (const QUuid& child : children)
            ++occurrences[child];
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        EXPECT_EQ(sg->GetChildIds(id, version, it.key(), cache.firmId), it.value()) << it.key().toString().toStdString();
        // A node whose identifier the tree repeats has no one parent.
        for (const QUuid& child : it.value()) {
            if (occurrences.value(child) == 1) {
                EXPECT_EQ(sg->GetParentId(id, version, child, cache.firmId), it.key());
            }
        }
    }
}

q4pb::SceneGraphNode nodeMessage(const QUuid& id, const QList<q4pb::SceneGraphNode>& children = {},
                                 q4pb::SceneGraphNode::NodeType type = q4pb::SceneGraphNode::MESH_NODE)
{
    std::unique_ptr<SceneGraphNode> node;
    if (type == q4pb::SceneGraphNode::ROOT_NODE)
        node.reset(new SceneGraphRootNode);
    else
        node.reset(new MeshNode);
    node->SetAllowGuidChange(true);
    node->SetGuid(id);
    node->SetName(id.toString().mid(1, 8));
    q4pb::SceneGraphNode message;
    node->ToProto(&message, false);
    for (const q4pb::SceneGraphNode& child : children)
        *message.add_children() = child;
    return message;
}

q4pb::SceneGraphDiff addNode(const QUuid& parent, const q4pb::SceneGraphNode& node)
{
    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(q4pb::SceneGraphDiff::ADD_NODE);
    if (!parent.isNull())
        GuidHelper::ToProto(parent, diff.mutable_affected_guid());
    *diff.mutable_node() = node;
    return diff;
}

q4pb::SceneGraphDiff removeNode(const QUuid& affected, const QUuid& node)
{
    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(q4pb::SceneGraphDiff::REMOVE_NODE);
    GuidHelper::ToProto(affected, diff.mutable_affected_guid());
    GuidHelper::ToProto(node, diff.mutable_guid());
    return diff;
}

q4pb::SceneGraphDiff updateNode(const QUuid& affected, const QUuid& idInMessage)
{
    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(q4pb::SceneGraphDiff::UPDATE_NODE);
    GuidHelper::ToProto(affected, diff.mutable_affected_guid());
    *diff.mutable_node() = nodeMessage(idInMessage);
    diff.mutable_node()->set_name("renamed");
    return diff;
}

}  // namespace

// A version's child map is the previous version's map followed through the
// version's node diffs; where a diff could change the tree in a way the map
// cannot follow exactly, the map is built from the loaded version. Either
// way it equals the tree that loading the version builds.
TEST_F(Stream, ChildMapOfAVersionFollowsThePreviousVersionsMap)
{
    ModelWriter writer(sg, cache, 17);
    const QUuid id = writer.id();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QUuid a1 = QUuid::createUuid(), a11 = QUuid::createUuid(), a2 = QUuid::createUuid(),
                a3 = QUuid::createUuid(), b1 = QUuid::createUuid();
    q4pb::SceneGraphNode rootMessage;
    writer.root()->ToProto(&rootMessage, false);
    q4pb::SceneGraphDiff scene;
    BuildNewSceneDiff(&scene, id, rootMessage);
    const QUuid first = writer.WriteVersion(
        {scene, addNode(id, nodeMessage(a)), addNode(id, nodeMessage(b)), addNode(id, nodeMessage(c)),
         addNode(a, nodeMessage(a1, {nodeMessage(a11)})), addNode(a, nodeMessage(a2)), addNode(a, nodeMessage(a3)),
         addNode(b, nodeMessage(b1))},
        {});
    // The first version's map follows its new scene from the empty tree.
    const qint64 before = sg->ChildMapsFollowed();
    ASSERT_EQ(sg->GetChildIds(id, first, a, cache.firmId), (QVector<QUuid>{a1, a2, a3}));
    EXPECT_EQ(sg->ChildMapsFollowed() - before, 1);
    expectMapsOfLoadedVersion(sg, cache, id, first);

    const QUuid n = QUuid::createUuid(), n1 = QUuid::createUuid(), n2 = QUuid::createUuid(),
                n21 = QUuid::createUuid();
    struct Case {
        const char* what;
        QList<QList<q4pb::SceneGraphDiff>> lists;
        bool followed;
        QList<QUuid> gone;
        // False: the loaded version repeats an identifier, so its child map
        // is no tree and is refused.
        bool tree = true;
    };
    q4pb::SceneGraphDiff newScene = scene;
    const QList<Case> cases = {
        {"a new child goes last", {{addNode(b, nodeMessage(n))}}, true, {}},
        {"a subtree", {{addNode(c, nodeMessage(n, {nodeMessage(n1), nodeMessage(n2, {nodeMessage(n21)})}))}}, true, {}},
        {"a child the parent holds is dropped", {{addNode(a, nodeMessage(a2))}}, true, {}},
        {"a missing parent changes nothing", {{addNode(QUuid::createUuid(), nodeMessage(n))}}, true, {n}},
        {"a removed child's place goes to the last child", {{removeNode(a, a1)}}, true, {a1, a11}},
        {"a node below the target is removed", {{removeNode(id, a11)}}, true, {a11}},
        {"the target itself is removed", {{removeNode(a, a)}}, true, {a, a1, a11, a2, a3}},
        {"a node outside the target stays", {{removeNode(b, a1)}}, true, {}},
        {"an update in place", {{updateNode(a2, a2)}}, true, {}},
        {"lists in order: removed, added again, added to the root",
         {{removeNode(id, a)}, {addNode(b, nodeMessage(a)), addNode(QUuid(), nodeMessage(n))}},
         true,
         {a1, a11, a2, a3}},
        {"a node that changes its identifier", {{updateNode(a2, n)}}, false, {a2}},
        {"a new scene", {{newScene}}, false, {}},
        {"a subtree repeating an identifier", {{addNode(c, nodeMessage(n, {nodeMessage(a1)}))}}, false, {}, false},
        {"a nested root", {{addNode(c, nodeMessage(n, {}, q4pb::SceneGraphNode::ROOT_NODE))}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid version = QUuid::createUuid();
        for (int k = 0; k < c.lists.size(); ++k) {
            q4pb::SceneGraphDiffList list;
            GuidHelper::ToProto(id, list.mutable_scene_id());
            GuidHelper::ToProto(version, list.mutable_resulting_version());
            for (const q4pb::SceneGraphDiff& diff : c.lists[k])
                *list.add_diff_list() = diff;
            ASSERT_TRUE(sg->StoreSceneGraphDiffList(id, version, first, cache.projectId, list, 0, k, cache.firmId,
                                                    false).success);
        }
        ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, version, first, c.lists.size()),
                                            cache.firmId, false)
                        .success);
        const qint64 followed = sg->ChildMapsFollowed();
        sg->GetChildIds(id, version, id, cache.firmId);
        EXPECT_EQ(sg->ChildMapsFollowed() - followed, c.followed ? 1 : 0);
        if (!c.tree) {
            SceneGraphPersistence_SQL::ChildMap map;
            const PersistenceManagerResult refused = sg->GetChildMap(id, version, map, cache.firmId);
            EXPECT_FALSE(refused.success);
            EXPECT_TRUE(refused.reason.contains(QStringLiteral(" is not a tree: node ") + a1.toString()
                                                + QStringLiteral(" is reached twice")))
                << refused.reason.toStdString();
            continue;
        }
        expectMapsOfLoadedVersion(sg, cache, id, version);
        for (const QUuid& gone : c.gone) {
            EXPECT_TRUE(sg->GetParentId(id, version, gone, cache.firmId).isNull());
            EXPECT_TRUE(sg->GetChildIds(id, version, gone, cache.firmId).isEmpty());
        }
    }

    // A first version that does not begin with its new scene is loaded.
    ModelWriter other(sg, cache, 18);
    q4pb::SceneGraphNode otherRoot;
    other.root()->ToProto(&otherRoot, false);
    q4pb::SceneGraphDiff otherScene;
    BuildNewSceneDiff(&otherScene, other.id(), otherRoot);
    const QUuid late = other.WriteVersion({addNode(QUuid(), nodeMessage(n)), otherScene, addNode(other.id(), nodeMessage(n1))}, {});
    const qint64 followed = sg->ChildMapsFollowed();
    sg->GetChildIds(other.id(), late, other.id(), cache.firmId);
    EXPECT_EQ(sg->ChildMapsFollowed(), followed);
    expectMapsOfLoadedVersion(sg, cache, other.id(), late);
}

// Property: along random streams every version's map is followed from the
// one before (in this module, and in a new module from the stored rows) and
// equals the tree of the loaded version; the explosion built on it writes
// rows like the model's.
TEST_F(Stream, RandomStreamsFollowEveryVersionsChildMap)
{
    for (unsigned seed : {21u, 22u}) {
        SCOPED_TRACE(seed);
        ModelWriter writer(sg, cache, seed);
        writer.listLimit = 3000;
        writer.WriteFirstVersion(120, 3, 6);
        ASSERT_TRUE(sg->ExplodeSceneGraphNodes(writer.id(), writer.latest(), cache.firmId).success);
        for (int v = 0; v < 5; ++v) {
            writer.WriteChangedVersion(0.25);
            const qint64 followed = sg->ChildMapsFollowed();
            expectExplodedLikeModel(sg, cache, writer);
            EXPECT_EQ(sg->ChildMapsFollowed() - followed, 1);
            expectMapsOfLoadedVersion(sg, cache, writer.id(), writer.latest());
        }
        writer.WriteChangedVersion(0.25);
        Cache again(cache.folder());
        again.firmId = cache.firmId;
        expectExplodedLikeModel(again.module(), again, writer);
        EXPECT_EQ(again.module()->ChildMapsFollowed(), 1);
    }
}

// The batch forms give, node for node, mesh for mesh and object for object,
// what the single operations give; their copies of the maps stay as they
// were when the module goes on to later versions.
TEST_F(Stream, BatchFormsAnswerLikeTheSingleOperations)
{
    ModelWriter writer(sg, cache, 31);
    writer.listLimit = 20000;
    const QUuid first = writer.WriteFirstVersion(700, 6, 7);
    const QUuid id = writer.id();
    BasicObjectProperty::RegisterKind();
    QList<q4pb::SceneGraphDiff> properties;
    QList<SceneGraphNode*> all = writer.nodes();
    for (int i = 0; i < 40; ++i) {
        const QUuid object = all[i * 7]->GetGuid();
        BasicObjectProperty record(object, QUuid::createUuid(), "Identity", QStringLiteral("Mark %1").arg(i % 3));
        record.SetPropertyValue(QString::number(i), QString());
        q4pb::SceneGraphDiff diff;
        diff.set_diff_type(q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY);
        GuidHelper::ToProto(object, diff.mutable_affected_guid());
        record.ToProto(*diff.mutable_record());
        properties << diff;
    }
    writer.WriteVersion({}, {}, properties);
    writer.WriteChangedVersion(0.1);
    const QUuid version = writer.latest();
    all = writer.nodes();

    // Nodes: all of the version, and a chosen set across several groups.
    QHash<QUuid, q4pb::SceneGraphNode> nodes;
    ASSERT_TRUE(sg->LoadMeshNodes(id, version, nullptr, nodes, cache.firmId).success);
    EXPECT_EQ(nodes.size(), all.size());
    for (SceneGraphNode* node : all) {
        q4pb::SceneGraphNode single;
        ASSERT_TRUE(sg->LoadMeshNode(id, version, node->GetGuid(), single, false, cache.firmId).success);
        EXPECT_EQ(nodes.value(node->GetGuid()).SerializePartialAsString(), single.SerializePartialAsString());
    }
    QSet<QUuid> chosen{QUuid::createUuid()};
    for (SceneGraphNode* node : all)
        chosen.insert(node->GetGuid());
    QHash<QUuid, q4pb::SceneGraphNode> some;
    ASSERT_TRUE(sg->LoadMeshNodes(id, version, &chosen, some, cache.firmId).success);
    EXPECT_EQ(some.size(), all.size());
    // A row flagged as the model's root without root data is left out, as
    // LoadMeshNode fails on it.
    const QUuid flagged = all.last()->GetGuid();
    QSqlQuery flag(cache.sceneGraphDb(id));
    ASSERT_TRUE(flag.exec("UPDATE SceneGraphNode SET is_pm_root = 1 WHERE id = '" + flagged.toString() + "'"));
    q4pb::SceneGraphNode refused;
    EXPECT_FALSE(sg->LoadMeshNode(id, version, flagged, refused, false, cache.firmId).success);
    some.clear();
    const QSet<QUuid> one{flagged};
    ASSERT_TRUE(sg->LoadMeshNodes(id, version, &one, some, cache.firmId).success);
    EXPECT_TRUE(some.isEmpty());
    EXPECT_EQ(sg->LoadMeshNodes(id, QUuid(), nullptr, some, cache.firmId).reason, "requested empty node version");

    // Meshes, at the version and at the first one (later meshes left out).
    QSet<QUuid> meshIds{QUuid::createUuid()};
    for (SceneGraphNode* node : all)
        if (node->NodeType() == SceneGraphNode::MESH_NODE)
            meshIds.insert(static_cast<MeshNode*>(node)->GetMeshDataGuid());
    for (const QUuid& at : {first, version}) {
        QHash<QUuid, q4pb::MeshData> meshes;
        ASSERT_TRUE(sg->LoadMeshDataByIds(id, at, meshIds, meshes, cache.firmId).success);
        int found = 0;
        for (const QUuid& meshId : meshIds) {
            q4pb::MeshData single;
            if (!sg->LoadMeshDataById(id, at, meshId, single, cache.firmId).success) {
                EXPECT_FALSE(meshes.contains(meshId));
                continue;
            }
            ++found;
            EXPECT_EQ(meshes.value(meshId).SerializePartialAsString(), single.SerializePartialAsString());
        }
        EXPECT_EQ(meshes.size(), found);
        EXPECT_GT(found, 0);
    }
    QHash<QUuid, q4pb::MeshData> none;
    EXPECT_EQ(sg->LoadMeshDataByIds(id, QUuid(), meshIds, none, cache.firmId).reason, "Unknown Error");

    // Maps and object properties.
    SceneGraphPersistence_SQL::ChildMap children;
    SceneGraphPersistence_SQL::ParentMap parents;
    SceneGraphPersistence_SQL::OPmap objects;
    ASSERT_TRUE(sg->GetChildMap(id, version, children, cache.firmId).success);
    ASSERT_TRUE(sg->GetParentMap(id, version, parents, cache.firmId).success);
    ASSERT_TRUE(sg->GetAllObjectProperties(id, version, objects, cache.firmId).success);
    EXPECT_FALSE(objects.isEmpty());
    auto text = [](const QHash<QUuid, InternedProperty>& properties) {
        QMap<QUuid, QStringList> out;
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            out.insert(it.key(), {it->group, it->name, it->value.toString()});
        return out;
    };
    QList<QUuid> nodeIds;
    for (SceneGraphNode* node : all)
        nodeIds << node->GetGuid();
    auto expectMapsAnswerLikeSingles = [&](SceneGraphPersistence_SQL* module) {
        for (const QUuid& nodeId : nodeIds) {
            EXPECT_EQ(children.value(nodeId), module->GetChildIds(id, version, nodeId, cache.firmId));
            EXPECT_EQ(parents.value(nodeId), module->GetParentId(id, version, nodeId, cache.firmId));
            QHash<QUuid, InternedProperty> single;
            ASSERT_TRUE(module->GetObjectProperties(id, version, nodeId, single, cache.firmId).success);
            EXPECT_EQ(text(objects.value(nodeId)), text(single));
        }
    };
    expectMapsAnswerLikeSingles(sg);
    // The module follows the next version on from these maps; the copies
    // still describe their version.
    writer.WriteChangedVersion(0.2);
    ASSERT_TRUE(sg->ExplodeSceneGraphNodes(id, writer.latest(), cache.firmId).success);
    QHash<QUuid, InternedProperty> later;
    ASSERT_TRUE(sg->GetObjectProperties(id, writer.latest(), nodeIds.first(), later, cache.firmId).success);
    Cache again(cache.folder());
    again.firmId = cache.firmId;
    expectMapsAnswerLikeSingles(again.module());
}

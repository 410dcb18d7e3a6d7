// Scene-graph diffs through CommandManager::ExecuteProjectDiff on a loaded
// scene, both ways: transforms, deletions, normals through the undo/redo
// cache, and the scene-graph snapshot.

#include <functional>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Basic_SceneGraphManager.h"
#include "CommandsTestSupport.h"
#include "MeshData.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"
#include "ProjectDiff_SceneGraph.pb.h"
#include "ProjectPersistenceTestSupport.h"
#include "SceneGraphCommandHelper.h"
#include "SceneGraphRootNode.h"
#include "TagChangeLog.h"

using namespace CommandsTest;
using SG = q4pb::ProjectDiff_SceneGraph;

namespace {

// The offset ends up in row 4 of the matrix: x, y and z are read back as m(4, 1), m(4, 2) and m(4,
// 3) further down.
Matrix4x4 Translation(double x, double y, double z)
{
    Matrix4x4 m;
    m.Translate(x, y, z);
    return m;
}

// One tetrahedron: four triangles, normals still unset (index 0 each).
MeshDataPtr Tetrahedron(const QUuid& guid)
{
    MeshDataPtr mesh(new MeshData("tetra"));
    mesh->SetGuid(guid);
    const int a = mesh->AddVertex(0, 0, 0), b = mesh->AddVertex(1, 0, 0), c = mesh->AddVertex(0, 1, 0),
              d = mesh->AddVertex(0, 0, 1);
    // All twelve corners share this one normal. The four faces point in four different directions,
    // so computing normals raises the count from 1 to 4, and an undo is visible as the way back.
    const int n = mesh->AddNormal(MeshPoint(0, 0, 1));
    for (const auto& t : {MeshTriangle(a, c, b, n, n, n), MeshTriangle(a, b, d, n, n, n),
                          MeshTriangle(a, d, c, n, n, n), MeshTriangle(b, c, d, n, n, n)})
        mesh->AddTriangle(t);
    return mesh;
}

// manager root
//   stream (a model stream root)
//     a (mesh)        a1 (mesh, child of a)
//     b, c (meshes sharing one mesh)
//     d (mesh of its own)
struct Scene {
    // ids[0] is the stream, ids[1] to ids[5] are a, a1, b, c and d. ids[6] is the mesh of a, a1
    // and d, and ids[7] that of b and c; both must be in the repository for the nodes to find
    // them.
    explicit Scene(const QUuid ids[8])
    {
        stream = new SceneGraphRootNode;
        stream->SetGuid(ids[0]);
        stream->isPMRoot = true;
        sg.GetRootNode()->AddChild(stream);
        const auto mesh = [&](SceneGraphNode* parent, const QUuid& id, const QUuid& meshId) {
            MeshNode* node = new MeshNode(id);
            node->SetMeshDataGuid(meshId);
            parent->AddChild(node);
            return node;
        };
        a = mesh(stream, ids[1], ids[6]);
        a1 = mesh(a, ids[2], ids[6]);
        b = mesh(stream, ids[3], ids[7]);
        c = mesh(stream, ids[4], ids[7]);
        d = mesh(stream, ids[5], ids[6]);
        // a and b get different transforms while the other nodes keep the identity, so an undo
        // that mixed up nodes or reset them all would be noticed.
        a->SetTransform(Translation(1, 0, 0));
        b->SetTransform(Translation(0, 1, 0));
    }
    Basic_SceneGraphManager sg;
    // Plain pointers into the tree. After a deletion the tests look nodes up again by id, because
    // an undo builds new node objects.
    SceneGraphRootNode* stream;
    MeshNode *a, *a1, *b, *c, *d;
};

struct SceneGraphCommandTest : ::testing::Test {
    // The old TMPDIR is read in the initializer list, before the body overwrites it.
    SceneGraphCommandTest() : previousTmp(qgetenv("TMPDIR"))
    {
        // On Unix Qt takes its temporary path from TMPDIR, so files written there during a test
        // land in a directory that is removed with the fixture.
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        // The ids are drawn once per test. Since fresh() uses them again, diffs and stored data
        // made before it still fit the rebuilt scene.
        for (QUuid& id : ids)
            id = QUuid::createUuid();
        fresh();
    }
    ~SceneGraphCommandTest() override
    {
        // The manager goes before the scene it works on, and both go before the environment is put
        // back.
        manager.reset();
        scene.reset();
        qputenv("TMPDIR", previousTmp);
    }
    // A fresh copy of the scene (same guids, fresh meshes) and manager.
    void fresh(const QUuid& project = QUuid())
    {
        manager.reset();
        scene.reset();
        // The repository is a singleton and would otherwise still hold meshes with these ids,
        // along with the normals that an earlier run gave them.
        MeshDataRepository::Instance().Remove({ids[6], ids[7]});
        MeshDataRepository::Instance().Insert(Tetrahedron(ids[6]));
        MeshDataRepository::Instance().Insert(Tetrahedron(ids[7]));
        scene = std::make_unique<Scene>(ids);
        // The new manager has nothing in memory but uses the same cache, so it can find only what
        // the previous one had persisted.
        manager = std::make_unique<CommandManager>(cache.manager.get(), cache.user);
        // A null argument selects the cache's project. Another id gives a manager whose project
        // has no stored undo data.
        manager->SetCurrentProjectId(project.isNull() ? cache.projectId : project);
    }
    // Names the loaded stream as affected unless told otherwise; without a loaded stream in that
    // list the diff is ignored.
    q4pb::ProjectDiff diff(const std::function<void(SG&)>& fill, bool affected = true)
    {
        q4pb::ProjectDiff d = MakeDiff(q4pb::ProjectDiff::SCENE_GRAPH_COMMAND_HELPER);
        if (affected)
            GuidHelper::ToProto(ids[0], d.add_affected_scene_graph_id());
        fill(*d.mutable_project_diff_scene_graph());
        return d;
    }
    // Writes a single entry: the first node goes into node_id and the rest into
    // additional_node_id, so three nodes give one plus two. The list must not be empty, because
    // first() needs an element.
    static void Transform(SG& s, const Matrix4x4& m, const QList<SceneGraphNode*>& nodes, bool relative = false)
    {
        s.set_diff_type(SG::SET_OBJECT_TRANSFORM);
        s.mutable_set_object_transform()->set_is_relative_transform(relative);
        auto* t = s.mutable_set_object_transform()->add_object_transform();
        m.ToProto(t->mutable_matrix());
        GuidHelper::ToProto(nodes.first()->GetGuid(), t->mutable_node_id());
        for (int i = 1; i < nodes.size(); ++i)
            GuidHelper::ToProto(nodes[i]->GetGuid(), t->add_additional_node_id());
    }
    // Takes ids instead of nodes and keeps their order, which lets a test name a descendant ahead
    // of its ancestor.
    static void Delete(SG& s, const QList<QUuid>& guids)
    {
        s.set_diff_type(SG::DELETE_OBJECTS);
        for (const QUuid& id : guids)
            GuidHelper::ToProto(id, s.mutable_delete_objects()->add_delete_node_id());
    }
    static void Normals(SG& s, const QList<SceneGraphNode*>& nodes)
    {
        s.set_diff_type(SG::CREATE_NORMALS);
        for (SceneGraphNode* n : nodes)
            GuidHelper::ToProto(n->GetGuid(), s.mutable_create_normals()->add_node_id());
    }
    void run(const q4pb::ProjectDiff& d, bool undo) { manager->ExecuteProjectDiff(d, undo, nullptr); }
    bool same(const Matrix4x4& x, const Matrix4x4& y) { return !Matrix4x4::Differs(x, y); }

    QByteArray previousTmp;
    QTemporaryDir tmp;
    ProjectPersistenceTest::Cache cache;
    QUuid ids[8];
    std::unique_ptr<Scene> scene;
    std::unique_ptr<CommandManager> manager;
};

}  // namespace

TEST_F(SceneGraphCommandTest, TheGuardIgnoresDiffsOfStreamsThatAreNotLoaded)
{
    const Matrix4x4 before = scene->a->GetTransform(false);
    for (bool affected : {false, true}) {
        SCOPED_TRACE(affected ? "an unknown stream" : "no stream");
        // Passing false leaves the list of affected streams empty; the second pass then adds an id
        // that matches no loaded stream.
        q4pb::ProjectDiff move = diff([&](SG& s) { Transform(s, Translation(9, 9, 9), {scene->a}); }, false);
        q4pb::ProjectDiff remove = diff([&](SG& s) { Delete(s, {scene->a->GetGuid()}); }, false);
        if (affected) {
            GuidHelper::ToProto(QUuid::createUuid(), move.add_affected_scene_graph_id());
            GuidHelper::ToProto(QUuid::createUuid(), remove.add_affected_scene_graph_id());
        }
        for (bool undo : {false, true}) {
            run(move, undo);
            run(remove, undo);
        }
        EXPECT_TRUE(same(scene->a->GetTransform(false), before));
        EXPECT_NE(scene->stream->FindNode(ids[1]), nullptr);
        // An ignored deletion must not leave an undo message either, or a later undo would restore
        // a node that was never removed.
        EXPECT_EQ(manager->GetUndoMessage(GuidHelper::FromProto(remove.project_diff_id())), nullptr);
    }
}

TEST_F(SceneGraphCommandTest, Transforms)
{
    const QUuid project = cache.projectId;
    // c is not recorded because it starts at the identity, and the default matrix serves for its
    // comparison below.
    const Matrix4x4 aBefore = scene->a->GetTransform(false), bBefore = scene->b->GetTransform(false);

    // Absolute, executed twice: the first run's undo message is kept.
    const q4pb::ProjectDiff absolute =
        diff([&](SG& s) { Transform(s, Translation(5, 5, 5), {scene->a, scene->b, scene->c}); });
    run(absolute, false);
    // The second run finds the nodes already at (5, 5, 5). If it replaced the undo message, the
    // undo would leave them there instead of at their first transforms.
    run(absolute, false);
    EXPECT_TRUE(same(scene->a->GetTransform(false), Translation(5, 5, 5)));
    // ids[4] is c, an additional node of the entry: the table has a transform for every node, not
    // just for the one in node_id.
    EXPECT_TRUE(same(SceneGraphCommandHelper::CommandTransformTables()[project].value(ids[4]), Translation(5, 5, 5)));
    run(absolute, true);
    EXPECT_TRUE(same(scene->a->GetTransform(false), aBefore));
    EXPECT_TRUE(same(scene->b->GetTransform(false), bBefore));
    EXPECT_TRUE(same(scene->c->GetTransform(false), Matrix4x4()));

    // Grouping within 1e-6: c and d differ by less, b by more.
    Matrix4x4 nearly;
    // 5e-7 away from c's identity, hence inside the tolerance, whereas b lies a whole unit away at
    // (0, 1, 0).
    nearly(4, 1) = 5e-7;
    scene->d->SetTransform(nearly);
    const q4pb::ProjectDiff grouped =
        diff([&](SG& s) { Transform(s, Translation(7, 0, 0), {scene->b, scene->c, scene->d}); });
    run(grouped, false);
    // The cast gives null both for a missing message and for one of another type, and the ASSERT
    // catches either before it is used.
    const auto* undo = dynamic_cast<const q4pb::PD_SetObjectTransform::Undo*>(
        manager->GetUndoMessage(GuidHelper::FromProto(grouped.project_diff_id())));
    ASSERT_NE(undo, nullptr);
    ASSERT_EQ(undo->undo_object_transform_size(), 2);
    QList<int> sizes;
    // Each group has one node in node_id plus the additional ones: b alone gives 1, c with d gives
    // 2. Sorting makes the check independent of the order of the groups.
    for (const auto& t : undo->undo_object_transform())
        sizes << 1 + t.additional_node_id_size();
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{1, 2}));

    // Relative: undone by the inverse, no undo message.
    Matrix4x4 turn;
    // A rotation together with an offset makes the order of multiplication matter; a pure
    // translation would hide a wrong one.
    turn.SetRotationZ(0.5);
    turn(4, 1) = 1;
    turn(4, 2) = 2;
    turn(4, 3) = 3;
    const Matrix4x4 a1Before = scene->a1->GetTransform(false);
    const q4pb::ProjectDiff relative = diff([&](SG& s) { Transform(s, turn, {scene->a1}, true); });
    run(relative, false);
    EXPECT_TRUE(Matrix4x4::Differs(scene->a1->GetTransform(false), a1Before));
    // The translation acts in world coordinates.
    const Matrix4x4 world = scene->a1->GetWorldTransform(true);
    // a1 hangs under a, which the first undo put back at (1, 0, 0). The offset (1, 2, 3) is added
    // in world space, giving x = 1 + 1 and leaving y and z at 2 and 3.
    EXPECT_NEAR(world(4, 1), 1 + 1, 1e-9);
    EXPECT_NEAR(world(4, 2), 2, 1e-9);
    EXPECT_NEAR(world(4, 3), 3, 1e-9);
    EXPECT_EQ(manager->GetUndoMessage(GuidHelper::FromProto(relative.project_diff_id())), nullptr);
    // The matrix in the diff is all the undo has to go on, as no earlier transform was saved.
    run(relative, true);
    EXPECT_TRUE(same(scene->a1->GetTransform(false), a1Before));
}

TEST_F(SceneGraphCommandTest, DeletingAnAncestorWithItsDescendant)
{
    // A reference, so the checks below see the set as each run leaves it.
    QSet<QUuid>& deleted = SceneGraphCommandHelper::DeletedNodeSets()[cache.projectId];
    // The child a1 is named before its parent a, so handling the ids one at a time in list order
    // would save a1 separately from a.
    const q4pb::ProjectDiff remove = diff([&](SG& s) { Delete(s, {ids[2], ids[1]}); });
    run(remove, false);
    EXPECT_EQ(scene->stream->FindNode(ids[1]), nullptr);
    EXPECT_TRUE(deleted.contains(ids[1]) && deleted.contains(ids[2]));
    const auto* undo = dynamic_cast<const q4pb::PD_DeleteObjects::Undo*>(
        manager->GetUndoMessage(GuidHelper::FromProto(remove.project_diff_id())));
    ASSERT_NE(undo, nullptr);
    // Only a is saved as a node, and a1 travels inside it. A second entry would bring a1 back
    // twice.
    EXPECT_EQ(undo->deleted_node_size(), 1);
    run(remove, true);
    SceneGraphNode* back = scene->stream->FindNode(ids[1]);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->FindNode(ids[2]), nullptr);
    // Appended after the existing children.
    EXPECT_EQ(scene->stream->GetChildren().last(), back);
    EXPECT_FALSE(deleted.contains(ids[1]));
    // The undo takes out the id of the node it restored at the top; the id of a1 stays in the set
    // even though the node is back inside a.
    EXPECT_TRUE(deleted.contains(ids[2]));

    // A parent list shorter than its node list: the extra node has no parent.
    q4pb::PD_DeleteObjects::Undo shortList;
    scene->b->ToProto(shortList.add_deleted_node(), true);
    scene->c->ToProto(shortList.add_deleted_node(), true);
    GuidHelper::ToProto(ids[0], shortList.add_deleted_node_parent_id());
    const q4pb::ProjectDiff both = diff([&](SG& s) { Delete(s, {ids[3], ids[4]}); });
    // Stands in for a forward run: the message is stored under the diff's id by hand and the two
    // nodes are removed directly, which allows a message with two nodes but one parent.
    manager->StoreUndoMessage(GuidHelper::FromProto(both.project_diff_id()), shortList);
    scene->stream->DeleteChild(scene->b);
    scene->stream->DeleteChild(scene->c);
    MessageLog log;
    run(both, true);
    // b has the stream as its parent and returns. c is reported and left out, without stopping the
    // undo of b.
    EXPECT_NE(scene->stream->FindNode(ids[3]), nullptr);
    EXPECT_EQ(scene->stream->FindNode(ids[4]), nullptr);
    EXPECT_EQ(log.containing("Unable to find parent for node").size(), 1);
}

TEST_F(SceneGraphCommandTest, NormalsThroughTheUndoCache)
{
    MeshDataPtr shared = scene->b->GetMeshData();
    ASSERT_TRUE(shared);
    // Fetched before the run, because the undo is measured against this count.
    const QVector<MeshPoint> before = shared->GetNormals();
    const q4pb::ProjectDiff normals = diff([&](SG& s) { Normals(s, {scene->b, scene->c}); });
    run(normals, false);
    // Computed once for the mesh b and c share; the item was persisted and
    // the run's memory copy and file dropped.
    EXPECT_EQ(scene->b->GetMeshData()->GetNormalCount(), 4);
    const QVector<MeshPoint> after = scene->b->GetMeshData()->GetNormals();
    // The keys are empty although an undo is still possible, so the undo below has to rely on the
    // persisted item.
    EXPECT_TRUE(manager->UndoRedoKeys().isEmpty());

    // A new manager finds the normals in the junk drawer.
    fresh();
    // fresh() gave b a new mesh with its single starting normal. The computed ones are put on it
    // so that the undo has something to take back.
    scene->b->GetMeshData()->SetNormals(after.constData(), after.size());
    run(normals, true);
    EXPECT_EQ(scene->b->GetMeshData()->GetNormalCount(), before.size());

    // Without anything cached or stored: the mesh keeps its normals.
    fresh(QUuid::createUuid());
    MessageLog log;
    // A diff that was never run, so nothing in memory answers for its id either.
    const q4pb::ProjectDiff unknown = diff([&](SG& s) { Normals(s, {scene->d}); });
    const int count = scene->d->GetMeshData()->GetNormalCount();
    run(unknown, true);
    EXPECT_EQ(log.containing("Undo data is not available").size(), 1);
    EXPECT_EQ(scene->d->GetMeshData()->GetNormalCount(), count);
}

TEST_F(SceneGraphCommandTest, MalformedNormalListsLeaveTheMeshUnchanged)
{
    MeshDataPtr mesh = scene->d->GetMeshData();
    q4pb::PD_CreateNormals::NormalList good;
    // An exported list from the mesh itself is valid by construction, and each case spoils exactly
    // one thing in a copy of it.
    SceneGraphCommandHelper::copyNormalsToList(*mesh, good);
    struct Case {
        const char* what;
        std::function<void(q4pb::PD_CreateNormals::NormalList&)> damage;
    };
    // Valid face indices go from 0 to normal_vector_size() - 1, so the size itself is the first
    // one out of range. Clearing the vectors leaves face indices that refer to nothing.
    const Case cases[] = {
        {"too few face indices", [](auto& l) { l.mutable_face_index()->RemoveLast(); }},
        {"an index past the normals", [](auto& l) { l.set_face_index(4, l.normal_vector_size()); }},
        {"a negative index", [](auto& l) { l.set_face_index(0, -1); }},
        {"no normals", [](auto& l) { l.clear_normal_vector(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        q4pb::PD_CreateNormals::NormalList bad = good;
        c.damage(bad);
        // Taken before the call, to show that a refused list has not changed the triangles partway
        // through.
        const QVector<MeshTriangle> triangles = mesh->GetTriangles();
        MessageLog log;
        EXPECT_FALSE(SceneGraphCommandHelper::copyNormalsFromList(bad, *mesh));
        EXPECT_EQ(mesh->GetNormalCount(), good.normal_vector_size());
        for (int t = 0; t < triangles.size(); ++t)
            EXPECT_EQ(mesh->GetTriangles()[t].normal[0], triangles[t].normal[0]);
        EXPECT_EQ(log.containing("left unchanged").size(), 1);
    }
    // The undamaged list is accepted by the same mesh, so the refusals above come from the damage
    // alone.
    EXPECT_TRUE(SceneGraphCommandHelper::copyNormalsFromList(good, *mesh));
}

TEST_F(SceneGraphCommandTest, SnapshotsPerProject)
{
    // No diff ever runs for projectB; its snapshot shows whether the changes of projectA leak into
    // it.
    const QUuid projectA = cache.projectId, projectB = QUuid::createUuid();
    const q4pb::ProjectDiff move = diff([&](SG& s) { Transform(s, Translation(3, 4, 5), {scene->a, scene->b}); });
    const q4pb::ProjectDiff remove = diff([&](SG& s) { Delete(s, {ids[5]}); });
    run(move, false);
    run(remove, false);
    SceneGraphCommandHelper* helper = static_cast<SceneGraphCommandHelper*>(manager->GetCommandHelper(move));
    QList<QByteArray> rows;
    ASSERT_TRUE(helper->CreateSnapshot(projectA, QUuid(), rows));
    QList<QByteArray> other;
    ASSERT_TRUE(helper->CreateSnapshot(projectB, QUuid(), other));
    q4pb::SceneGraph_Snapshot b;
    ASSERT_TRUE(b.ParseFromArray(other[0].constData(), other[0].size()));
    // Both parts are present though empty: a project without changes still gets a complete
    // snapshot, distinct from a message lacking its parts.
    EXPECT_TRUE(b.has_set_object_transform() && b.has_delete_objects());
    EXPECT_EQ(b.set_object_transform().object_transform_size(), 0);
    EXPECT_EQ(b.delete_objects().delete_node_id_size(), 0);

    const QUuid version = QUuid::createUuid();
    ASSERT_TRUE(cache.projects()
                    ->StoreProjectSnapshot(rows, SceneGraphCommandHelper::kSnapshotAppName, projectA, version,
                                           cache.firmId)
                    .success);
    // Puts every node back at its starting place and d back into the stream, so whatever the
    // checks find afterwards comes from the snapshot.
    fresh();
    // The former helper belonged to the manager that fresh() destroyed, so the pointer has to be
    // fetched again.
    helper = static_cast<SceneGraphCommandHelper*>(manager->GetCommandHelper(move));
    EXPECT_TRUE(helper->IsSnapshotValid(projectA, cache.firmId));
    // The return value is the version under which the snapshot was stored, which tells the caller
    // where a replay can go on.
    EXPECT_EQ(helper->RestoreFromSnapshot(projectA, cache.firmId), version);
    EXPECT_TRUE(same(scene->a->GetTransform(false), Translation(3, 4, 5)));
    EXPECT_TRUE(same(scene->b->GetTransform(false), Translation(3, 4, 5)));
    EXPECT_EQ(scene->stream->FindNode(ids[5]), nullptr);
    // c was part of neither diff; the restore removes the node named in the snapshot and leaves
    // its neighbours.
    EXPECT_NE(scene->stream->FindNode(ids[4]), nullptr);

    ASSERT_TRUE(cache.projects()
                    ->StoreProjectSnapshot({QByteArray("\x0a\xff")}, SceneGraphCommandHelper::kSnapshotAppName,
                                           projectA, version, cache.firmId)
                    .success);
    // The row exists under the right project and app name, so it is the unreadable content that
    // makes the snapshot invalid.
    EXPECT_FALSE(helper->IsSnapshotValid(projectA, cache.firmId));
}

TEST_F(SceneGraphCommandTest, AHistoryAppliedAndUnappliedGivesBackTheScene)
{
    // The change log is a singleton shared by the whole test program. It is cleared here and again
    // at the end, so no entries pass between tests.
    TagChangeLog::Instance().Clear();
    // Has to match the name and value in the tag diff below, because it is the key looked up in
    // the stream's tag index.
    const InternedTag level("Level", "2");
    // These diffs name no affected stream; the assignment itself carries the root node id.
    const auto tagDiff = [&](const std::function<void(q4pb::ProjectDiff_Tag&)>& fill) {
        q4pb::ProjectDiff d = MakeDiff(q4pb::ProjectDiff::TAG_COMMAND_HELPER);
        fill(*d.mutable_project_diff_tag());
        return d;
    };
    const QUuid v1 = QUuid::createUuid(), v2 = QUuid::createUuid();
    // The first list moves a and b and tags b; the second deletes d and a1 and moves c relatively.
    // Undoing them needs stored messages for some and an inverse for the relative move.
    const QList<QList<q4pb::ProjectDiff>> lists = {
        {diff([&](SG& s) { Transform(s, Translation(8, 0, 0), {scene->a, scene->b}); }),
         tagDiff([&](q4pb::ProjectDiff_Tag& t) {
             t.set_tag_diff_type(q4pb::ProjectDiff_Tag::ASSIGN_STATIC_TAG);
             q4pb::StaticTagAssignment* a = t.add_static_tag_assignment();
             a->mutable_static_tag()->set_tag_name("Level");
             a->mutable_static_tag()->set_tag_value("2");
             GuidHelper::ToProto(ids[0], a->mutable_root_node_id());
             GuidHelper::ToProto(ids[3], a->add_node_id());
         })},
        {diff([&](SG& s) { Delete(s, {ids[5], ids[2]}); }),
         diff([&](SG& s) { Transform(s, Translation(0, 0, 2), {scene->c}, true); })},
    };
    QUuid previous;
    for (int i = 0; i < lists.size(); ++i) {
        const QUuid version = i == 0 ? v1 : v2;
        // For the first version previous is still null, so the versions form a chain from v2 to
        // v1.
        cache.StoreVersion(version, previous);
        previous = version;
        q4pb::ProjectDiffList list;
        GuidHelper::ToProto(cache.projectId, list.mutable_project_id());
        list.set_sequence_num(0);
        for (const q4pb::ProjectDiff& d : lists[i])
            *list.add_diff() = d;
        ASSERT_TRUE(cache.projects()
                        ->StoreProjectDiffList(cache.projectId, cache.projectId, version,
                                               list.SerializePartialAsString(), 0, cache.user, false)
                        .success);
    }
    q4pb::Project project = ProjectPersistenceTest::MakeProject(cache.projectId, v2);
    // The replay starts from this object, so it needs its own link to v1 besides the stored
    // versions.
    GuidHelper::ToProto(v1, project.mutable_previous_version());

    // Lists the nodes in the order of ids and not of the tree, so restored nodes that were
    // appended behind their siblings compare equal. A missing node simply has no line; the two
    // mesh ids never have one. The last line is the number of nodes tagged with level.
    const auto state = [&] {
        QStringList out;
        for (const QUuid& id : ids) {
            SceneGraphNode* node = scene->sg.GetRootNode()->FindNode(id);
            if (!node)
                continue;
            const Matrix4x4 m = node->GetTransform(false);
            out << id.toString() + QStringLiteral(" %1 %2 %3").arg(m(4, 1)).arg(m(4, 2)).arg(m(4, 3));
        }
        out << QString::number(scene->stream->TagIndex().value(level).size());
        return out;
    };
    const QStringList original = state();
    manager->ApplyProjectDiffs(project, QUuid(), false);
    const QStringList applied = state();
    // Without this check, two replays that both did nothing would also pass the final comparison.
    EXPECT_NE(applied, original);
    EXPECT_EQ(scene->sg.GetRootNode()->FindNode(ids[5]), nullptr);
    EXPECT_TRUE(scene->stream->TagIndex().value(level).contains(ids[3]));
    // A random stop version is never met, so both versions are undone. The list of undone ids is
    // optional and is left out here.
    manager->UnapplyProjectDiffs(project, QUuid::createUuid(), false, nullptr);
    EXPECT_EQ(state(), original);
    TagChangeLog::Instance().Clear();
}

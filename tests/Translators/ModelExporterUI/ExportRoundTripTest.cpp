// Exports through the transaction into a real cache and reads the stored
// versions back: the first export, an unchanged one, a one-vertex change,
// nodes moved within the tree, and the content added at commit.

#include "ExportTestSupport.h"

#include "GuidHelper.h"
#include "MeshNode.h"
#include "ModelExporter.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using ExportTest::Cache;

namespace {

struct RecordingSender : CatalogNoticeSender {
    explicit RecordingSender(QList<QList<PersistenceManagerItemInfo>>* sink) : notices(sink) {}
    bool SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, const QUuid&, User, bool isLast) override
    {
        if (!isLast)
            notices->append(items);
        return true;
    }
    QList<QList<PersistenceManagerItemInfo>>* notices;
};

// Parent -> children of one host model; each leaf is a box of its own.
struct Model {
    struct Object {
        QUuid id;
        QUuid parent;  // null: under the root
        QString name;
        bool geometry = true;
    };
    QList<Object> objects;
    double shift = 0.0;  // moves the first vertex of the first box
};

QUuid Id(int n)
{
    return QUuid(uint(n), 0x1111, 0x2222, 0, 0, 0, 0, 0, 0, 0, 1);
}

Model Tree(const QList<QPair<int, int>>& childToParent)
{
    Model m;
    for (const auto& edge : childToParent)
        m.objects.append({Id(edge.first), edge.second ? Id(edge.second) : QUuid(),
                          QStringLiteral("object %1").arg(edge.first), true});
    // Objects that are parents carry no geometry of their own.
    for (Model::Object& o : m.objects)
        for (const Model::Object& c : m.objects)
            if (c.parent == o.id)
                o.geometry = false;
    return m;
}

QUuid Export(Cache& cache, const Model& model, const QUuid& previous, QString* summary = nullptr)
{
    ExportFileRecord record = cache.Record(previous);
    record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    auto t = cache.Open(record);
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    bool shifted = false;
    for (const Model::Object& o : model.objects)
        t->CreateObject(o.id, o.name);
    for (const Model::Object& o : model.objects) {
        t->AddObjectToParent(o.id, o.parent.isNull() ? cache.modelStreamId : o.parent);
        t->AddTagToObject("Name", o.name, o.id);
        t->AddObjectProperty(o.id, "Identity", "Mark", o.name);
        if (!o.geometry)
            continue;
        const QUuid mesh = GuidHelper::Xor(o.id, Id(999));
        const double s = shifted ? 0.0 : model.shift;
        shifted = true;
        t->AddVertex(mesh, s, 0, 0);
        t->AddVertex(mesh, 1, 0, 0);
        t->AddVertex(mesh, 0, 1, 0);
        t->AddVertex(mesh, 0, 0, 1);
        t->AddTriangle(mesh, 0, 1, 2);
        t->AddTriangle(mesh, 0, 3, 1);
        t->ExportMesh(mesh);
        t->SetObjectWithMesh(o.id, mesh);
    }
    t->Commit(QString());
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    if (summary)
        *summary = t->GetSummary();
    return t->GetCommittedVersion();
}

SceneGraphPersistence* Store(Cache& cache)
{
    return cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
}

// The stored tree of a version: child id -> parent id.
QHash<QUuid, QUuid> StoredParents(Cache& cache, const QUuid& version)
{
    SceneGraphRootNode root;
    EXPECT_TRUE(Store(cache)
                    ->LoadSceneGraph(cache.modelStreamId, version, &root, cache.user.firmId, nullptr, nullptr)
                    .success);
    QHash<QUuid, QUuid> parents;
    std::function<void(SceneGraphNode*)> walk = [&](SceneGraphNode* n) {
        for (SceneGraphNode* c : n->GetChildren()) {
            parents.insert(c->GetGuid(), n == &root ? QUuid() : n->GetGuid());
            walk(c);
        }
    };
    walk(&root);
    return parents;
}

QHash<QUuid, QUuid> HostParents(const Model& model)
{
    QHash<QUuid, QUuid> parents;
    for (const Model::Object& o : model.objects)
        parents.insert(o.id, o.parent);
    return parents;
}

TEST(RoundTrip, FirstUnchangedAndOneVertexMoved)
{
    Cache cache;
    QList<QList<PersistenceManagerItemInfo>> notices;
    cache.session->SetCatalogNoticeSender(std::make_unique<RecordingSender>(&notices));
    const Model model = Tree({{1, 0}, {2, 1}, {3, 1}, {4, 0}});

    QString summary;
    const QUuid v1 = Export(cache, model, QUuid(), &summary);
    ASSERT_FALSE(v1.isNull());
    EXPECT_EQ(summary, "==== Added: Geometry 3, Objects 4, Properties 4, Tags 9 ====");
    ASSERT_EQ(notices.size(), 1);
    QSet<QString> tables;
    int infos = 0;
    for (const PersistenceManagerItemInfo& item : notices[0]) {
        if (item.type == 3)
            tables.insert(item.table_name);
        if (item.type == 2)
            ++infos;
    }
    EXPECT_EQ(tables, QSet<QString>({"SceneGraphNodeDiffStream", "MeshDataDiffStream", "ObjectPropertyDiffStream"}));
    EXPECT_EQ(infos, 1);
    q4pb::SceneGraphInfo info;
    ASSERT_TRUE(Store(cache)->LoadSceneGraphInfo(cache.modelStreamId, v1, info, cache.user.firmId).success);
    EXPECT_EQ(info.guid_generation_mode(), 2);
    EXPECT_EQ(info.source_file_name(), "tower.rvt");
    EXPECT_EQ(info.num_node_diff_lists(), 1);
    EXPECT_EQ(info.num_mesh_data_diff_lists(), 1);
    EXPECT_EQ(info.num_object_property_diff_lists(), 1);
    EXPECT_EQ(info.created_by_name(), "Ann Tester");
    EXPECT_TRUE(QString::fromStdString(info.revision_note()).endsWith("Added: Geometry 3, Objects 4, Properties 4, Tags 9"));
    QDateTime timestamp;
    QUuid createdBy, project;
    QString name;
    EXPECT_TRUE(Store(cache)
                    ->lookupTimestampCreatedByNameForSceneGraph(cache.modelStreamId, v1, timestamp, createdBy, name,
                                                                project, cache.user.firmId)
                    .success);
    EXPECT_EQ(project, cache.projectId);
    EXPECT_EQ(createdBy, cache.user.userId);
    EXPECT_TRUE(Store(cache)->GetAndDeleteModelStreamExportFlag(cache.modelStreamId, v1));
    EXPECT_EQ(StoredParents(cache, v1), HostParents(model));

    // Unchanged: no version, no notice.
    EXPECT_EQ(Export(cache, model, v1, &summary), v1);
    EXPECT_EQ(summary, "==== No changes ====");
    EXPECT_EQ(notices.size(), 1);

    // One vertex moved: one mesh diff in the new version.
    Model moved = model;
    moved.shift = 0.25;
    const QUuid v3 = Export(cache, moved, v1, &summary);
    ASSERT_FALSE(v3.isNull());
    EXPECT_NE(v3, v1);
    EXPECT_EQ(summary,
              "==== Added/Updated/Removed: Geometry 0/1/-, Objects 0/1/0, Properties 0/0/0, Tags 0/-/0, removed 0 "
              "values 0 names ====");
    q4pb::SceneGraphDiffList meshes;
    ASSERT_TRUE(
        Store(cache)->LoadSceneGraphDiffList(cache.modelStreamId, v3, 1, 0, meshes, cache.user.firmId).success);
    EXPECT_EQ(meshes.diff_list_size(), 1);
    EXPECT_EQ(GuidHelper::FromProto(meshes.diff_list(0).mesh_data().guid()),
              GuidHelper::Xor(model.objects[1].id, Id(999)));
    ASSERT_TRUE(Store(cache)->LoadSceneGraphInfo(cache.modelStreamId, v3, info, cache.user.firmId).success);
    EXPECT_EQ(GuidHelper::FromProto(info.previous_version()), v1);
    EXPECT_EQ(info.num_object_property_diff_lists(), 0);
}

TEST(RoundTrip, ListsStoredBeforeAnAbortStay)
{
    Cache cache;
    QUuid version;
    {
        auto t = cache.Open(cache.Record());
        ASSERT_FALSE(t->HasError());
        // 150 meshes: the first 100 fill a list, which is stored when the
        // next one arrives.
        for (int i = 0; i < 150; ++i) {
            const QUuid mesh = Id(5000 + i);
            t->AddVertex(mesh, i, 0, 0);
            t->AddVertex(mesh, i + 1, 0, 0);
            t->AddVertex(mesh, i, 1, 0);
            t->AddTriangle(mesh, 0, 1, 2);
            t->ExportMesh(mesh);
        }
        version = t->GetModelExporter()->ResultingVersion();
        EXPECT_EQ(t->GetModelExporter()->StoredListCount(1), 1);
    }  // aborted: no commit
    ASSERT_FALSE(version.isNull());
    q4pb::SceneGraphDiffList meshes;
    ASSERT_TRUE(
        Store(cache)->LoadSceneGraphDiffList(cache.modelStreamId, version, 1, 0, meshes, cache.user.firmId).success);
    EXPECT_EQ(meshes.diff_list_size(), 100);
    EXPECT_FALSE(Store(cache)->ContainsSceneGraphInfo(cache.modelStreamId, version, cache.user.firmId));
}

TEST(RoundTrip, MovesUpDownAndSidewaysReplay)
{
    Cache cache;
    // 1{2{3,4},5}, 6{7}, 8
    const Model before = Tree({{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 1}, {6, 0}, {7, 6}, {8, 0}});
    const QUuid v1 = Export(cache, before, QUuid());
    ASSERT_FALSE(v1.isNull());
    // 3 up to the root, 8 down under 7's parent 6, 5 sideways under 6, 2 gone
    // with 4 kept under 1, and 9 new under 3.
    const Model after = Tree({{1, 0}, {4, 1}, {3, 0}, {9, 3}, {6, 0}, {7, 6}, {8, 6}, {5, 6}});
    const QUuid v2 = Export(cache, after, v1);
    ASSERT_FALSE(v2.isNull());
    EXPECT_EQ(StoredParents(cache, v2), HostParents(after));
    // And back again from there.
    const QUuid v3 = Export(cache, before, v2);
    EXPECT_EQ(StoredParents(cache, v3), HostParents(before));
}

// A mesh sent again in the same session under the id the previous version
// stores it by, with more, fewer or as many vertices and triangles: each
// version holds the mesh exactly as it was sent (the stored mesh's sizes
// are the room the new one starts with, never its content).
TEST(RoundTrip, MeshesResentAtOtherSizesAreStoredAsSent)
{
    // A fan of `n` triangles over n + 2 vertices, its first vertex at `lift`.
    struct Fan {
        int triangles;
        double lift;
    };
    auto send = [](ExportTransaction& t, const QUuid& object, const QUuid& mesh, const Fan& fan) {
        t.CreateObject(object, "fan");
        t.AddObjectToParent(object, t.GetRoot()->GetGuid());
        t.AddVertex(mesh, 0, 0, fan.lift);
        for (int i = 0; i <= fan.triangles; ++i)
            t.AddVertex(mesh, std::cos(0.1 * i), std::sin(0.1 * i), 0);
        for (int i = 0; i < fan.triangles; ++i)
            t.AddTriangle(mesh, 0, i + 1, i + 2);
        t.ExportMesh(mesh);
        t.SetObjectWithMesh(object, mesh);
    };
    // Per mesh: first version, then each later one (same session).
    const QList<QList<Fan>> cases = {
        {{4, 0.0}, {40, 0.0}, {4, 0.0}},   // grows past the stored size, then back
        {{40, 0.0}, {3, 0.0}, {40, 0.5}},  // shrinks, then grows with a moved vertex
        {{12, 0.0}, {12, 0.0}, {12, 0.25}},  // unchanged, then one vertex moved
        {{1, 0.0}, {200, 0.0}, {2, 0.0}},  // a single triangle, many, two
    };
    Cache cache;
    QUuid previous;
    for (int round = 0; round < 3; ++round) {
        auto t = cache.Open(cache.Record(previous));
        ASSERT_FALSE(t->HasError());
        for (int m = 0; m < cases.size(); ++m)
            send(*t, Id(100 + m), Id(200 + m), cases[m][round]);
        t->Commit(QString());
        ASSERT_FALSE(t->HasError()) << t->GetError().toStdString();
        const QUuid version = t->GetCommittedVersion();
        ASSERT_FALSE(version.isNull());
        for (int m = 0; m < cases.size(); ++m) {
            const Fan& fan = cases[m][round];
            SCOPED_TRACE(QStringLiteral("mesh %1, version %2").arg(m).arg(round + 1).toStdString());
            q4pb::MeshData stored;
            ASSERT_TRUE(
                Store(cache)->LoadMeshDataById(cache.modelStreamId, version, Id(200 + m), stored, cache.user.firmId)
                    .success);
            ASSERT_EQ(stored.vertex_coord_size(), 3 * (fan.triangles + 2));
            EXPECT_EQ(stored.trianglelist_size() / std::max(1, int(stored.ints_per_triangle())), fan.triangles);
            EXPECT_FLOAT_EQ(stored.vertex_coord(2), float(fan.lift));
            for (int i = 0; i <= fan.triangles; ++i) {
                EXPECT_FLOAT_EQ(stored.vertex_coord(3 * (i + 1)), float(std::cos(0.1 * i)));
                EXPECT_FLOAT_EQ(stored.vertex_coord(3 * (i + 1) + 1), float(std::sin(0.1 * i)));
            }
        }
        previous = version;
    }
}

}  // namespace

// A project cleared from the cache takes its model streams with it: an
// export that names a version of a removed stream as its previous version
// fails with the header's reason, and the stream's next first export
// starts from nothing.
TEST(RoundTrip, PreviousVersionOfAClearedProjectIsGone)
{
    Cache cache;
    const Model model = Tree({{1, 0}, {2, 1}});
    const QUuid v1 = Export(cache, model, QUuid());
    ASSERT_FALSE(v1.isNull());
    ProjectPersistence* projects = cache.session->GetPersistenceManager()->GetProjectPersistence();
    const PersistenceManagerResult cleared = projects->ClearProjectData(cache.projectId, cache.user);
    ASSERT_TRUE(cleared.success) << cleared.reason.toStdString();

    auto t = cache.Open(cache.Record(v1));
    EXPECT_TRUE(t->HasError());
    EXPECT_EQ(t->GetError(), "LoadSceneGraphInfo failed on previous version, reason: LoadSceneGraphInfo(): Query "
                             "returned unexpected number of rows: 0");
    t.reset();
    const QUuid again = Export(cache, model, QUuid());
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(StoredParents(cache, again), HostParents(model));
}

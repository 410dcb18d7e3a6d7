// The previous version as the model exporter reads it in one replay must
// answer every comparison query exactly as the scene-graph module does on
// the stored version: children and parents, node and root rows, root tags,
// meshes and object properties. Versions are written by real exports with
// moves, deletions, additions, renames, tag, colour, property and geometry
// changes, and a tag name that disappears.

#include "ExportTestSupport.h"

#include "GuidHelper.h"
#include "MeshData.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"
#include "MeshFingerprint.h"
#include "SceneGraphNode.pb.h"

#include <QColor>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using ExportTest::Cache;

namespace {

struct Item {
    int id = 0;
    int parent = 0;  // 0: under the root
    QString name;
    bool mesh = true;
    double shift = 0.0;  // moves the box's first corner
    double x = 0.0;      // the object's translation
    QString status;      // tag "Status"; empty: none
    QString fire;        // property Identity/Fire Rating; empty: none
    QColor colour;       // none when invalid
};

QUuid Id(int n)
{
    return QUuid(uint(n), 0x5151, 0x6262, 1, 2, 3, 4, 5, 6, 7, 8);
}

QUuid Export(Cache& cache, const QList<Item>& items, const QUuid& previous)
{
    ExportFileRecord record = cache.Record(previous);
    record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    auto t = cache.Open(record);
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    t->SetColorName(QColor(200, 10, 10), QStringLiteral("Red"));
    for (const Item& o : items)
        t->CreateObject(Id(o.id), o.name);
    for (const Item& o : items) {
        t->AddObjectToParent(Id(o.id), o.parent ? Id(o.parent) : cache.modelStreamId);
        Matrix4x4 place;
        place.Translate(o.x, 0, 0);
        t->SetObjectTransform(Id(o.id), place);
        if (!o.status.isEmpty())
            t->AddTagToObject(QStringLiteral("Status"), o.status, Id(o.id));
        t->AddTagToObject(QStringLiteral("Name"), o.name, Id(o.id));
        t->AddObjectProperty(Id(o.id), QStringLiteral("Identity"), QStringLiteral("Mark"), o.name);
        if (!o.fire.isEmpty())
            t->AddObjectProperty(Id(o.id), QStringLiteral("Identity"), QStringLiteral("Fire Rating"), o.fire);
        if (o.colour.isValid())
            t->SetObjectColor(Id(o.id), o.colour);
        if (!o.mesh)
            continue;
        const QUuid mesh = GuidHelper::Xor(Id(o.id), Id(4242));
        t->AddVertex(mesh, o.shift, 0, 0);
        t->AddVertex(mesh, 1, 0, 0);
        t->AddVertex(mesh, 0, 1, 0);
        t->AddVertex(mesh, 0, 0, 1);
        t->AddTriangle(mesh, 0, 1, 2);
        t->AddTriangle(mesh, 0, 3, 1);
        t->AddTriangle(mesh, 0, 2, 3);
        t->ExportMesh(mesh);
        t->SetObjectWithMesh(Id(o.id), mesh);
    }
    t->Commit(QString());
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    return t->GetCommittedVersion();
}

// Property id -> group, name and value text.
QMap<QUuid, QStringList> Texts(const QHash<QUuid, InternedProperty>& properties)
{
    QMap<QUuid, QStringList> out;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        out.insert(it.key(), {it->group, it->name, it->value.toString(), it->value.typeName()});
    return out;
}

QList<SceneGraphNode*> Nodes(SceneGraphNode* top)
{
    QList<SceneGraphNode*> out{top};
    for (int i = 0; i < out.size(); ++i)
        for (SceneGraphNode* child : out[i]->GetChildren())
            out.append(child);
    return out;
}

void ExpectSameAnswers(Cache& cache, const QUuid& version)
{
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    const QUuid id = cache.modelStreamId;
    const QUuid firm = cache.user.firmId;
    PreviousVersion previous;
    ASSERT_TRUE(previous.Load(store, id, version, firm).success);
    SceneGraphRootNode tree;
    ASSERT_TRUE(store->LoadSceneGraph(id, version, &tree, firm, nullptr, nullptr).success);
    MeshGuidLister lister;
    tree.Accept(lister);
    EXPECT_EQ(previous.MeshIds(), lister.Guids());

    QList<QUuid> ids;
    for (SceneGraphNode* node : Nodes(&tree))
        ids.append(node->GetGuid());
    ids.append(Id(9999));  // a node the version does not hold
    for (const QUuid& node : ids) {
        SCOPED_TRACE(node.toString().toStdString());
        EXPECT_EQ(previous.ChildIds(node), store->GetChildIds(id, version, node, firm));
        EXPECT_EQ(previous.ParentId(node), store->GetParentId(id, version, node, firm));
        QHash<QUuid, InternedProperty> mine, module;
        EXPECT_EQ(previous.ObjectProperties(node, mine),
                  store->GetObjectProperties(id, version, node, module, firm).success);
        EXPECT_EQ(Texts(mine), Texts(module));
    }
    for (SceneGraphNode* node : Nodes(&tree)) {
        if (node->NodeType() != SceneGraphNode::MESH_NODE)
            continue;
        q4pb::SceneGraphNode mine, module;
        ASSERT_TRUE(previous.MeshNodeMessage(node->GetGuid(), mine));
        ASSERT_TRUE(store->LoadMeshNode(id, version, node->GetGuid(), module, false, firm).success);
        EXPECT_EQ(mine.SerializePartialAsString(), module.SerializePartialAsString()) << node->GetName().toStdString();
    }
    for (const QUuid& mesh : lister.Guids()) {
        q4pb::MeshData module;
        ASSERT_TRUE(store->LoadMeshDataById(id, version, mesh, module, firm).success);
        ASSERT_NE(previous.StoredMesh(mesh), nullptr);
        EXPECT_TRUE(previous.StoredMesh(mesh)->Matches(MeshFingerprint::Of(module)));
    }

    q4pb::SceneGraphNode mine, module;
    ASSERT_TRUE(previous.RootMessage(mine));
    ASSERT_TRUE(store->LoadMeshNode(id, version, id, module, false, firm).success);
    SceneGraphRootNode fromModule;
    fromModule.FromProto(module, false);
    module.mutable_scene_graph_root_data()->clear_category_tag_sets();
    EXPECT_EQ(mine.SerializePartialAsString(), module.SerializePartialAsString());
    ASSERT_NE(previous.StoredTags(), nullptr);
    ASSERT_TRUE(store->LoadSceneGraphTags(id, version, &fromModule, firm).success);
    EXPECT_EQ(previous.StoredTags()->TagIndex(), fromModule.TagIndex());
}

TEST(MeshFingerprint, MatchesExactlyTheSameArrays)
{
    auto build = [](MeshData& mesh, float x) {
        mesh.AddVertex(x, 0, 0);
        mesh.AddVertex(1, 0, 0);
        mesh.AddVertex(0, 1, 0);
        const int n = mesh.AddNormal(MeshPoint(0, 0, 1));
        mesh.AddTriangle(MeshTriangle(0, 1, 2, n, n, n));
    };
    MeshData mesh;
    build(mesh, 0.25f);
    q4pb::MeshData stored;
    mesh.ToProto(&stored);
    EXPECT_TRUE(MeshFingerprint::Of(mesh).Matches(MeshFingerprint::Of(stored)));

    struct Case {
        const char* what;
        std::function<void(q4pb::MeshData&)> change;
    };
    const Case storedChanges[] = {
        {"a coordinate", [](q4pb::MeshData& m) { m.set_vertex_coord(0, 0.26f); }},
        {"an index", [](q4pb::MeshData& m) { m.set_trianglelist(1, 2); }},
        {"a normal index", [](q4pb::MeshData& m) { m.set_trianglelist(3, 1); }},
        {"one normal more", [](q4pb::MeshData& m) {
             for (int i = 0; i < 3; ++i)
                 m.add_normallist(0.0f);
         }},
        {"double positions", [](q4pb::MeshData& m) {
             for (int i = 0; i < 9; ++i)
                 m.add_vertexlist(0.0);
         }},
        {"texture coordinates", [](q4pb::MeshData& m) {
             m.add_uvlist(0.0f);
             m.add_uvlist(0.0f);
         }},
        {"nine ints per triangle", [](q4pb::MeshData& m) { m.set_ints_per_triangle(9); }},
    };
    for (const Case& c : storedChanges) {
        q4pb::MeshData changed = stored;
        c.change(changed);
        EXPECT_FALSE(MeshFingerprint::Of(mesh).Matches(MeshFingerprint::Of(changed))) << c.what;
    }

    // Zero of the other sign is the same value but not the same bits: no
    // match, so the comparison within the tolerance decides.
    MeshData negativeZero, positiveZero;
    build(negativeZero, -0.0f);
    build(positiveZero, 0.0f);
    q4pb::MeshData zero;
    positiveZero.ToProto(&zero);
    EXPECT_FALSE(MeshFingerprint::Of(negativeZero).Matches(MeshFingerprint::Of(zero)));
    // A position that is not a number never matches, not even itself.
    MeshData nan;
    build(nan, std::nanf(""));
    q4pb::MeshData nanStored;
    nan.ToProto(&nanStored);
    EXPECT_FALSE(MeshFingerprint::Of(nan).Matches(MeshFingerprint::Of(nanStored)));
}

TEST(PreviousVersion, AnswersAsTheModuleDoesVersionAfterVersion)
{
    Cache cache;
    const QColor red(200, 10, 10), blue(10, 10, 200);
    // 1{2,3{4,5}}, 6{7}, 8
    QList<Item> items = {
        {1, 0, "Level 1", false, 0, 0, "Existing", "", red},
        {2, 1, "Wall A", true, 0, 1.5, "Existing", "60 min", red},
        {3, 1, "Group B", false, 0, 0, "", "", QColor()},
        {4, 3, "Door C", true, 0, 2.0, "New", "30 min", blue},
        {5, 3, "Door D", true, 0.1, 2.5, "New", "", blue},
        {6, 0, "Level 2", false, 0, 0, "Existing", "", QColor()},
        {7, 6, "Slab E", true, 0, 0, "Existing", "90 min", red},
        {8, 0, "Column F", true, 0, 4.0, "", "", QColor()},
    };
    QList<QUuid> versions;
    versions << Export(cache, items, QUuid());

    // Moves (4 up to the root, 8 down under 6), a deletion (5), an addition
    // (9), a rename, changed tags, colours, properties, a transform and one
    // mesh's geometry.
    QList<Item> second = items;
    second[3].parent = 0;
    second.removeAt(4);
    second[6].parent = 6;
    second << Item{9, 6, "Beam G", true, 0, 3.0, "New", "120 min", red};
    second[1].name = "Wall A renamed";
    second[1].status = "Demolished";
    second[1].fire = "120 min";
    second[5].colour = blue;
    second[5].shift = 0.25;
    second[6].x = 5.0;
    versions << Export(cache, second, versions.last());

    // The tag name "Status" and every colour (so the look) disappear, a
    // property goes away.
    QList<Item> third = second;
    for (Item& o : third) {
        o.status.clear();
        o.colour = QColor();
    }
    third[1].fire.clear();
    versions << Export(cache, third, versions.last());

    // Unchanged: no version.
    EXPECT_EQ(Export(cache, third, versions.last()), versions.last());

    // Everything back.
    versions << Export(cache, items, versions.last());
    ASSERT_EQ(versions.size(), 4);
    for (const QUuid& version : versions) {
        ASSERT_FALSE(version.isNull());
        SCOPED_TRACE(version.toString().toStdString());
        ExpectSameAnswers(cache, version);
    }
}

}  // namespace

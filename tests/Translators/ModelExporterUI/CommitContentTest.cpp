// The content the commit adds, read back from the stored version: grid
// objects, mesh fragments of a split mesh, the NAVIS collapse of
// single-child chains, and colour tags.

#include "ExportTestSupport.h"

#include "GuidHelper.h"
#include "MeshNode.h"
#include "ObjectProperty.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"

#include <gtest/gtest.h>

using ExportTest::Cache;

namespace {

// Adds four corners but just two faces, (0, 1, 2) and (0, 3, 1), so the surface stays open. The
// callers check which mesh an object refers to and not its triangles, so a test that counts faces
// needs a different helper.
void AddTetrahedron(ExportTransaction& t, const QUuid& mesh)
{
    t.AddVertex(mesh, 0, 0, 0);
    t.AddVertex(mesh, 1, 0, 0);
    t.AddVertex(mesh, 0, 1, 0);
    t.AddVertex(mesh, 0, 0, 1);
    // The indices count this mesh's AddVertex calls from zero, so reordering the vertices above
    // changes which corners the faces join.
    t.AddTriangle(mesh, 0, 1, 2);
    t.AddTriangle(mesh, 0, 3, 1);
    // Comes after the last vertex and triangle; the callers bind the mesh to an object with
    // SetObjectWithMesh once this helper has returned.
    t.ExportMesh(mesh);
}

TEST(CommitContent, GridObjectsUnderEveryLevel)
{
    Cache cache;
    ExportFileRecord record = cache.Record();
    // Level heights are scaled by this factor on the way to the stored transform: Level 2 is added
    // at 10.0 and read back at 10.0 * 0.3048 = 3.048.
    record.unitFactor = 0.3048;
    auto t = cache.Open(record);
    t->AddGridLevel("Level 1", 0.0);
    t->AddGridLevel("Level 2", 10.0);
    for (const char* line : {"A", "B", "1"})
        t->AddGridLine(line, {0, 0, 0}, {100, 0, 0});
    t->Commit(QString());
    ASSERT_FALSE(t->HasError()) << t->GetError().toStdString();
    auto root = cache.Load(t->GetCommittedVersion());
    // The grid group is not given an id by the test. It is found through the id derived from the
    // root, so the commit and this lookup must derive it the same way.
    SceneGraphNode* grids = root->FindNode(root->MakeDerivedGuid());
    ASSERT_TRUE(grids);
    EXPECT_EQ(grids->GetName(), "Grids");
    ASSERT_EQ(grids->GetChildren().size(), 2);
    QSet<QUuid> meshes;
    for (SceneGraphNode* level : grids->GetChildren()) {
        EXPECT_EQ(level->GetChildren().size(), 3);
        if (level->GetName() == "Level 2") {
            // Translations sit in the fourth row of the matrix, so (4, 3) is the height. Level 1
            // is at 0.0, where a missing unit factor would not show, hence the check on Level 2.
            EXPECT_NEAR(level->GetTransform(true)(4, 3), 3.048, 1e-12);
        }
        for (SceneGraphNode* line : level->GetChildren()) {
            // The cast is unchecked: it relies on each child of a level being stored as a mesh
            // node.
            auto* node = static_cast<MeshNode*>(line);
            EXPECT_EQ(node->GetPhysicalType(), 3002);
            meshes.insert(node->GetMeshDataGuid());
        }
    }
    // Two levels with three lines each give six nodes but three distinct mesh ids, because a
    // line's mesh is shared between the levels and the level's transform sets the height.
    EXPECT_EQ(meshes.size(), 3);
}

TEST(CommitContent, GridLinesWithoutLevelsFail)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    t->AddGridLine("A", {0, 0, 0}, {1, 0, 0});
    // The error is read after the commit, which must leave the committed version null and write
    // the failure to the log.
    t->Commit(QString());
    EXPECT_EQ(t->GetError(), "Grid lines were added, but no grid levels were added");
    EXPECT_TRUE(t->GetCommittedVersion().isNull());
    EXPECT_TRUE(cache.Log().contains("==== Failed ===="));
}

TEST(CommitContent, SplitMeshBecomesFragmentChildren)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid object = QUuid::createUuid(), mesh = QUuid::createUuid();
    t->CreateObject(object, "Terrain");
    t->AddObjectToParent(object, cache.modelStreamId);
    // A zigzag strip: x advances by 0.5 per vertex while y alternates between 0 and 0.5, so
    // vertices 0, 1, 2 lie at (0, 0), (0.5, 0.5), (1, 0) and no triangle is degenerate.
    for (int i = 0; i < 100000; ++i)
        t->AddVertex(mesh, i * 0.5, (i % 2) * 0.5, 0.0);
    // Each vertex from the third on closes one triangle with the two before it, so 100000 vertices
    // give 99998 triangles.
    for (int i = 0; i + 2 < 100000; ++i)
        t->AddTriangle(mesh, i, i + 1, i + 2);
    t->ExportMesh(mesh);
    t->SetObjectWithMesh(object, mesh);
    // The parts are known once ExportMesh has run, before the commit; their order is the order in
    // which the fragment nodes are numbered below.
    const QList<QUuid> parts = t->GetMeshFragments(mesh);
    // Guards the premise of the test: with a single part there would be no split and the checks
    // below would not apply.
    ASSERT_GT(parts.size(), 1);
    t->Commit(QString());
    ASSERT_FALSE(t->HasError()) << t->GetError().toStdString();
    auto root = cache.Load(t->GetCommittedVersion());
    auto* node = static_cast<MeshNode*>(root->FindNode(object));
    ASSERT_TRUE(node);
    // The object keeps its node but gives up its own mesh reference; the geometry hangs on its
    // children, one for each part.
    EXPECT_TRUE(node->GetMeshDataGuid().isNull());
    ASSERT_EQ(node->GetChildren().size(), parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        // A fragment's id is the object's id combined by XOR with the part's id, so it can be
        // computed again from the two and differs between objects that share the part.
        SceneGraphNode* frag = root->FindNode(GuidHelper::Xor(object, parts[i]));
        ASSERT_TRUE(frag) << i;
        // The index is padded with zeros to three digits: part 0 is frag000 and part 12 is
        // frag012.
        EXPECT_EQ(frag->GetName(), QString("frag%1").arg(i, 3, 10, QChar('0')));
        EXPECT_EQ(static_cast<MeshNode*>(frag)->GetMeshDataGuid(), parts[i]);
    }
}

// Hosts bind many objects to one mesh (every door of a type): each of them
// holds the parts of the split mesh, and the parts are stored once.
TEST(CommitContent, SplitMeshSharedByObjectsGivesEachTheParts)
{
    for (const int sharing : {1, 2, 3, 5}) {
        SCOPED_TRACE(sharing);
        // A fresh cache for each count, so parts stored in an earlier round cannot satisfy the
        // lookups of a later one.
        Cache cache;
        auto t = cache.Open(cache.Record());
        const QUuid mesh = QUuid::createUuid();
        for (int i = 0; i < 100000; ++i)
            t->AddVertex(mesh, i * 0.5, (i % 2) * 0.5, 0.0);
        for (int i = 0; i + 2 < 100000; ++i)
            t->AddTriangle(mesh, i, i + 1, i + 2);
        t->ExportMesh(mesh);
        const QList<QUuid> parts = t->GetMeshFragments(mesh);
        ASSERT_GT(parts.size(), 1);
        QList<QUuid> objects;
        for (int k = 0; k < sharing; ++k) {
            objects << QUuid::createUuid();
            t->CreateObject(objects.last(), QStringLiteral("Door %1").arg(k));
            t->AddObjectToParent(objects.last(), cache.modelStreamId);
            t->SetObjectWithMesh(objects.last(), mesh);
        }
        t->Commit(QString());
        ASSERT_FALSE(t->HasError()) << t->GetError().toStdString();
        auto root = cache.Load(t->GetCommittedVersion());
        for (const QUuid& object : objects) {
            auto* node = static_cast<MeshNode*>(root->FindNode(object));
            ASSERT_TRUE(node);
            EXPECT_TRUE(node->GetMeshDataGuid().isNull()) << object.toString().toStdString();
            ASSERT_EQ(node->GetChildren().size(), parts.size()) << object.toString().toStdString();
            for (int i = 0; i < parts.size(); ++i) {
                // Taken by position, unlike a lookup by id, so this also checks that the children
                // keep the order of the parts.
                SceneGraphNode* frag = node->GetChildren()[i];
                EXPECT_EQ(frag->GetGuid(), GuidHelper::Xor(object, parts[i]));
                EXPECT_EQ(frag->GetName(), QString("frag%1").arg(i, 3, 10, QChar('0')));
                // The fragment nodes of different objects have their own ids but refer to the same
                // part ids, which is how the geometry is shared.
                EXPECT_EQ(static_cast<MeshNode*>(frag)->GetMeshDataGuid(), parts[i]);
            }
        }
        // Each part once in the version, none under the split mesh's own id.
        SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
        for (const QUuid& part : parts) {
            q4pb::MeshData message;
            EXPECT_TRUE(store->LoadMeshDataById(cache.modelStreamId, t->GetCommittedVersion(), part, message,
                                                cache.user.firmId)
                            .success);
        }
        // Loading by the id the host gave the mesh must fail, since the split replaces that mesh
        // by its parts.
        q4pb::MeshData whole;
        EXPECT_FALSE(store->LoadMeshDataById(cache.modelStreamId, t->GetCommittedVersion(), mesh, whole,
                                             cache.user.firmId)
                         .success);
    }
}

// Re-exports of a split mesh: against the version that holds its parts the
// same mesh changes nothing (its split is used again); a moved vertex, or a
// previous version without those parts (the same stream and mesh in another
// cache), gives the parts a fresh split makes, stored.
TEST(CommitContent, SplitMeshReExported)
{
    struct Case {
        const char* name;
        double moved;         // added to the first vertex's y in the re-export
        bool elsewhereFirst;  // the mesh was first exported in another cache
        bool changes;
    };
    // The third case changes the version although no vertex moves, because its first export into
    // this cache carries no mesh at all.
    for (const Case& c : {Case{"same", 0.0, false, false}, Case{"moved", 0.25, false, true},
                          Case{"previous without the parts", 0.0, true, true}}) {
        SCOPED_TRACE(c.name);
        const QUuid object = QUuid::createUuid(), mesh = QUuid::createUuid();
        // Sends the same object and mesh ids on each call within a case, so two exports differ
        // just by the moved vertex or by whether the mesh is present.
        auto send = [&](ExportTransaction& t, const QUuid& stream, double moved, bool withMesh) {
            t.CreateObject(object, "Terrain");
            t.AddObjectToParent(object, stream);
            // Without the mesh the object is still created under the stream, and the version made
            // from it holds none of the parts.
            if (!withMesh) {
                t.CreateObject(QUuid::createUuid(), "Marker");
                return;
            }
            // The offset goes to vertex 0 alone: its y changes from 0.0 to 0.25 in the moved case
            // and every other vertex stays the same.
            for (int i = 0; i < 100000; ++i)
                t.AddVertex(mesh, i * 0.5, (i % 2) * 0.5 + (i == 0 ? moved : 0.0), 0.0);
            for (int i = 0; i + 2 < 100000; ++i)
                t.AddTriangle(mesh, i, i + 1, i + 2);
            t.ExportMesh(mesh);
            t.SetObjectWithMesh(object, mesh);
        };
        Cache elsewhere;
        Cache cache;
        if (c.elsewhereFirst) {
            // Both caches must use one stream id, and this has to be set before any record or
            // transaction is made from the cache.
            cache.modelStreamId = elsewhere.modelStreamId;
            auto there = elsewhere.Open(elsewhere.Record());
            send(*there, elsewhere.modelStreamId, 0.0, true);
            there->Commit(QString());
            ASSERT_FALSE(there->HasError()) << there->GetError().toStdString();
        }
        auto first = cache.Open(cache.Record());
        send(*first, cache.modelStreamId, 0.0, !c.elsewhereFirst);
        const QList<QUuid> firstParts = first->GetMeshFragments(mesh);
        first->Commit(QString());
        ASSERT_FALSE(first->HasError()) << first->GetError().toStdString();
        const QUuid v1 = first->GetCommittedVersion();

        // Passing v1 to the record makes it the previous version that the re-export is compared
        // with.
        auto again = cache.Open(cache.Record(v1));
        send(*again, cache.modelStreamId, c.moved, true);
        const QList<QUuid> parts = again->GetMeshFragments(mesh);
        ASSERT_GT(parts.size(), 1);
        // Equal part ids are required just for the unchanged mesh; the other two cases are judged
        // by the stored parts below.
        if (!c.changes)
            EXPECT_EQ(parts, firstParts);
        again->Commit(QString());
        ASSERT_FALSE(again->HasError()) << again->GetError().toStdString();
        // With nothing changed the transaction reports v1 itself as its committed version;
        // otherwise the id must be a new one.
        EXPECT_EQ(again->GetCommittedVersion() != v1, c.changes);
        auto root = cache.Load(again->GetCommittedVersion());
        auto* node = static_cast<MeshNode*>(root->FindNode(object));
        ASSERT_TRUE(node);
        ASSERT_EQ(node->GetChildren().size(), parts.size());
        SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
        int triangles = 0;
        for (int i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(static_cast<MeshNode*>(node->GetChildren()[i])->GetMeshDataGuid(), parts[i]);
            q4pb::MeshData message;
            ASSERT_TRUE(store->LoadMeshDataById(cache.modelStreamId, again->GetCommittedVersion(), parts[i], message,
                                                cache.user.firmId)
                            .success);
            // The list is flat, so its length is divided by the integers each triangle takes up.
            // The lower bound of 1 avoids a division by zero when that field is 0.
            triangles += message.trianglelist_size() / std::max(1, int(message.ints_per_triangle()));
        }
        // The parts together must hold the whole strip, 100000 - 2 triangles, so a lost or doubled
        // triangle at a seam shows up here.
        EXPECT_EQ(triangles, 99998);
    }
}

TEST(CommitContent, NavisCollapsesSingleChildChains)
{
    Cache cache(QStringLiteral("NAVIS"));
    auto t = cache.Open(cache.Record(), 5);
    const QUuid outer = QUuid::createUuid(), inner = QUuid::createUuid(), leaf = QUuid::createUuid();
    const QUuid mesh = QUuid::createUuid();
    t->CreateObject(outer, "Outer group");
    t->CreateObject(inner, "Inner group");
    t->CreateObject(leaf, "Pipe");
    t->AddObjectToParent(outer, cache.modelStreamId);
    t->AddObjectToParent(inner, outer);
    t->AddObjectToParent(leaf, inner);
    Matrix4x4 a, b, c;
    // Each link of the chain moves along a different axis, so a transform dropped in the collapse
    // shows as a zero in its own coordinate. Pure translations give the same result in either
    // order, so the order of multiplication is not tested.
    a.Translate(1, 0, 0);
    b.Translate(0, 2, 0);
    c.Translate(0, 0, 3);
    t->SetObjectTransform(outer, a);
    t->SetObjectTransform(inner, b);
    t->SetObjectTransform(leaf, c);
    t->AddTagToObject("System", "Water", leaf);
    t->SetObjectSourceIds(leaf, 77, "leaf-unique");
    AddTetrahedron(*t, mesh);
    t->SetObjectWithMesh(leaf, mesh);
    t->Commit(QString());
    ASSERT_FALSE(t->HasError()) << t->GetError().toStdString();
    auto root = cache.Load(t->GetCommittedVersion());
    ASSERT_EQ(root->GetChildren().size(), 1);
    SceneGraphNode* node = root->GetChildren().first();
    // The surviving node mixes both ends of the chain: id and name come from the outermost group,
    // while mesh, source ids and tags come from the leaf.
    EXPECT_EQ(node->GetGuid(), outer);
    EXPECT_EQ(node->GetName(), "Outer group");
    EXPECT_TRUE(node->GetChildren().isEmpty());
    EXPECT_EQ(static_cast<MeshNode*>(node)->GetMeshDataGuid(), mesh);
    EXPECT_EQ(node->GetRevitUniqueId(), "leaf-unique");
    EXPECT_EQ(node->GetElementId(), 77);
    const Matrix4x4 m = node->GetTransform(true);
    EXPECT_NEAR(m(4, 1), 1.0, 1e-12);
    EXPECT_NEAR(m(4, 2), 2.0, 1e-12);
    EXPECT_NEAR(m(4, 3), 3.0, 1e-12);
    // Tags are looked up by the id of their interned name; the temporary tag is built just to get
    // that id.
    const InternedTag system = root->FindTagByName(InternedTag("System", QString()).GetNameId(), node, false);
    EXPECT_EQ(system.GetValue(), "Water");
}

TEST(CommitContent, ColourTagsAndEmptyObjectsDropped)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), empty = QUuid::createUuid();
    for (const QUuid& id : {a, b, c}) {
        t->CreateObject(id, "Object");
        t->AddObjectToParent(id, cache.modelStreamId);
        // Derives a mesh id from the object's id by changing its last byte, so each object has its
        // own mesh and the mesh id differs from the object id.
        const QUuid mesh = GuidHelper::Xor(id, QUuid("{00000000-0000-0000-0000-0000000000ff}"));
        AddTetrahedron(*t, mesh);
        t->SetObjectWithMesh(id, mesh);
    }
    // Has a parent but neither mesh nor children, which is why the commit leaves it out of the
    // stored tree.
    t->CreateObject(empty, "Nothing");
    t->AddObjectToParent(empty, cache.modelStreamId);
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
    // Two colours claim the same name on purpose, and green gets none, so the three objects cover
    // a kept name, a clash and a missing name.
    t->SetColorName(red, "Paint");
    t->SetColorName(blue, "Paint");
    t->SetObjectColor(a, red);
    t->SetObjectColor(b, blue);
    t->SetObjectColor(c, green);
    t->Commit(QString());
    ASSERT_FALSE(t->HasError());
    auto root = cache.Load(t->GetCommittedVersion());
    EXPECT_FALSE(root->FindNode(empty));
    // The tag's name contains the stream id, so it has to be built from the id of this cache.
    const int name = InternedTag("Default Style " + cache.modelStreamId.toString(), QString()).GetNameId();
    // The first colour met in the map's order (by ARGB text) keeps the name.
    EXPECT_EQ(root->FindTagByName(name, root->FindNode(b), false).GetValue(), "Paint");
    // As text, blue is #ff0000ff and red #ffff0000. Blue sorts first and keeps the plain name,
    // although red was named first; red gets its ARGB text appended.
    EXPECT_EQ(root->FindTagByName(name, root->FindNode(a), false).GetValue(), "Paint - #ffff0000");
    // A colour without a name is tagged with its ARGB text alone.
    EXPECT_EQ(root->FindTagByName(name, root->FindNode(c), false).GetValue(), "#ff00ff00");
}

}  // namespace

// The custom parameter choice of each group and name, looked up once for
// all objects: the same name in another group takes that group's choice,
// an alias names the tag, and a property without a choice is left out.
TEST(CommitContent, PropertyChoicesOfEachGroupAndName)
{
    Cache cache;
    ExportFileRecord record = cache.Record();
    record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::CUSTOM);
    struct Choice {
        const char* group;
        const char* name;
        bool exportValue, createTag;
        const char* alias;
    };
    // The four rows cover each combination of storing the value and creating a tag. Mark appears
    // in both groups with opposite choices, so a lookup by name alone would give a wrong result.
    const Choice choices[] = {
        {"Walls", "Area", true, true, "Wall Area"},
        {"Walls", "Mark", false, true, ""},
        {"Doors", "Mark", true, false, ""},
        {"Doors", "Width", false, false, ""},
    };
    for (const Choice& c : choices) {
        // Each choice adds its own map entry, so Walls and Doors each occur twice; the entries of
        // one group must all take effect, not just the first or last.
        q4pb::ParameterMap* map = record.exportSettings.add_parameter_map();
        map->set_category_name(c.group);
        q4pb::ParameterSet* set = map->add_param_set();
        set->set_param_key(c.name);
        set->set_export_val(c.exportValue);
        set->set_create_tag(c.createTag);
        // An empty alias is left unset in the message, and the tag then takes the parameter's own
        // name.
        if (*c.alias)
            set->set_alias(c.alias);
    }
    auto t = cache.Open(record);
    const QUuid objects[] = {QUuid::createUuid(), QUuid::createUuid()};
    for (int i = 0; i < 2; ++i) {
        const QUuid& id = objects[i];
        t->CreateObject(id, "Object");
        t->AddObjectToParent(id, cache.modelStreamId);
        const QUuid mesh = GuidHelper::Xor(id, QUuid("{00000000-0000-0000-0000-0000000000ff}"));
        AddTetrahedron(*t, mesh);
        t->SetObjectWithMesh(id, mesh);
        // The value spells out group, name and object, such as "Walls Area 0", so a value that
        // lands on the wrong property or object is recognised.
        for (const Choice& c : choices)
            t->AddObjectProperty(id, c.group, c.name, QStringLiteral("%1 %2 %3").arg(c.group, c.name).arg(i));
    }
    t->Commit(QString());
    ASSERT_FALSE(t->HasError()) << t->GetError().toStdString();
    const QUuid version = t->GetCommittedVersion();
    auto root = cache.Load(version);
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QHash<QUuid, InternedProperty> stored;
        ASSERT_TRUE(store->GetObjectProperties(cache.modelStreamId, version, objects[i], stored, cache.user.firmId)
                        .success);
        QStringList values;
        for (const InternedProperty& p : stored)
            values.append(p.group + "/" + p.name + "=" + p.value.toString());
        // A QHash has no fixed order, so the texts are sorted before the comparison.
        values.sort();
        // Just the two choices with exportValue set are stored; Walls/Mark is missing here
        // although it creates a tag.
        EXPECT_EQ(values, QStringList({QStringLiteral("Doors/Mark=Doors Mark %1").arg(i),
                                       QStringLiteral("Walls/Area=Walls Area %1").arg(i)}));
        SceneGraphNode* node = root->FindNode(objects[i]);
        ASSERT_TRUE(node);
        auto tag = [&](const char* name) {
            const InternedTag found = root->FindTagByName(InternedTag(name, QString()).GetNameId(), node, false);
            // A tag that is not found becomes an empty string, so the checks below can compare
            // absent and present tags alike.
            return found == NullTag ? QString() : found.GetValue();
        };
        EXPECT_EQ(tag("Wall Area"), QStringLiteral("Walls Area %1").arg(i));
        // The alias replaces the parameter's name, so no second tag exists under the original one.
        EXPECT_EQ(tag("Area"), QString());
        // Doors/Mark is stored but creates no tag, so the value must come from Walls.
        EXPECT_EQ(tag("Mark"), QStringLiteral("Walls Mark %1").arg(i));
        EXPECT_EQ(tag("Width"), QString());
    }
}

// Models shaped as real hosts send them: objects with geometry of their own
// that hold child objects (walls with openings), tags set parent first or
// child first, host units other than metres, an IFC container merged into
// its only child, NAVIS chains through objects with geometry, and the same
// model exported twice.

#include "ExportTestSupport.h"

#include "GuidHelper.h"
#include "MeshNode.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>

using ExportTest::Cache;

namespace {

QUuid Id(int n)
{
    return QUuid(uint(n), 0x3333, 0x4444, 0, 0, 0, 0, 0, 0, 0, 7);
}

// One host object: where it goes, where it stands (host units), whether it
// has geometry, and what the host says of it.
struct HostObject {
    int id;
    int parent;  // 0: under the stream's root
    QString name;
    double x = 0.0;
    bool geometry = true;
    QList<QPair<QString, QString>> tags;
    QList<QPair<QString, QString>> properties;  // "group/name", value
};

// A storey holding a wall with an opening, a window and an empty object
// below it; an assembly without geometry holding one beam, which holds a
// plate; a group without geometry holding a duct with geometry, which holds
// a flange. Positions in metres.
QList<HostObject> House()
{
    return {
        {1, 0, "Storey", 0.0, false, {}, {}},
        {2, 1, "Wall", 5.0, true, {{"IFC Class", "IfcWallStandardCase"}, {"Level", "1"}},
         {{"Pset/Mark", "W1"}, {"Pset/Fire Rating", "60"}}},
        {3, 2, "Opening", 1.0, true, {{"IFC Class", "IfcOpeningElement"}}, {{"Pset/Mark", "O1"}}},
        {4, 2, "Window", 2.0, true, {{"IFC Class", "IfcWindow"}, {"Level", "1"}}, {}},
        {5, 2, "Empty", 0.5, false, {}, {}},
        {6, 1, "Assembly", 10.0, false, {{"IFC Class", "IfcElementAssembly"}}, {{"Pset/Mark", "A1"}, {"Pset/Owner", "Ann"}}},
        {7, 6, "Beam", 1.5, true, {{"IFC Class", "IfcBeam"}}, {{"Pset/Mark", "B1"}}},
        {8, 7, "Plate", 0.25, true, {{"IFC Class", "IfcPlate"}}, {}},
        {9, 1, "Duct run", 20.0, false, {{"System", "Air"}}, {{"Pset/Mark", "D0"}}},
        {10, 9, "Duct", 1.0, true, {{"System", "Supply Air"}}, {{"Pset/Mark", "D1"}, {"Pset/Size", "200"}}},
        {11, 10, "Flange", 0.1, true, {}, {{"Pset/Mark", "F1"}}},
    };
}

struct ExportOptions {
    double unitFactor = 1.0;     // metres per host unit
    bool childrenFirst = false;  // tags of the children before their parents'
};

QUuid Export(Cache& cache, const QList<HostObject>& objects, const QUuid& previous, const ExportOptions& options,
             QString* summary = nullptr)
{
    ExportFileRecord record = cache.Record(previous);
    record.unitFactor = options.unitFactor;
    record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    auto t = cache.Open(record, cache.session->GetHostKind() == "NAVIS" ? 5 : 2);
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    for (const HostObject& o : objects) {
        t->CreateObject(Id(o.id), o.name);
        t->AddObjectToParent(Id(o.id), o.parent ? Id(o.parent) : cache.modelStreamId);
        Matrix4x4 place;
        place.Translate(o.x / options.unitFactor, 0, 0);
        t->SetObjectTransform(Id(o.id), place);
        if (o.geometry) {
            const QUuid mesh = GuidHelper::Xor(Id(o.id), Id(999));
            const double s = 1.0 / options.unitFactor;
            t->AddVertex(mesh, 0, 0, 0);
            t->AddVertex(mesh, s, 0, 0);
            t->AddVertex(mesh, 0, s, 0);
            t->AddVertex(mesh, 0, 0, s);
            t->AddTriangle(mesh, 0, 1, 2);
            t->AddTriangle(mesh, 0, 3, 1);
            t->ExportMesh(mesh);
            t->SetObjectWithMesh(Id(o.id), mesh);
        }
        for (const auto& p : o.properties)
            t->AddObjectProperty(Id(o.id), p.first.section('/', 0, 0), p.first.section('/', 1), p.second);
    }
    QList<HostObject> tagOrder = objects;
    if (options.childrenFirst)
        std::reverse(tagOrder.begin(), tagOrder.end());
    for (const HostObject& o : tagOrder)
        for (const auto& tag : o.tags)
            t->AddTagToObject(tag.first, tag.second, Id(o.id));
    t->Commit(QString());
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    if (summary)
        *summary = t->GetSummary();
    return t->GetCommittedVersion();
}

QString TagOf(SceneGraphRootNode& root, int object, const QString& name)
{
    SceneGraphNode* node = root.FindNode(Id(object));
    if (!node)
        return QStringLiteral("<no object>");
    return root.FindTagByName(InternedTag(name, QString()).GetNameId(), node, false).GetValue();
}

// What a version holds, in a canonical text: per node in walk order its id,
// name, translation, mesh, own tags, effective tags and properties (sorted).
QStringList Content(Cache& cache, const QUuid& version)
{
    auto root = cache.Load(version);
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    QStringList out;
    std::function<void(SceneGraphNode*)> walk = [&](SceneGraphNode* n) {
        QStringList own, effective, properties;
        for (const InternedTag& tag : root->NodeTags().value(n->GetGuid()))
            own << tag.ToString();
        for (const InternedTag& tag : root->GetEffectiveTags(n))
            effective << tag.ToString();
        QHash<QUuid, InternedProperty> stored;
        store->GetObjectProperties(cache.modelStreamId, version, n->GetGuid(), stored, cache.user.firmId);
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            properties << it.key().toString() + QLatin1Char('=') + it->value.toString();
        own.sort();
        effective.sort();
        properties.sort();
        const Matrix4x4 m = n->GetTransform(true);
        const QUuid mesh = n->NodeType() == SceneGraphNode::MESH_NODE ? static_cast<MeshNode*>(n)->GetMeshDataGuid()
                                                                      : QUuid();
        out << QStringLiteral("%1 %2 (%3, %4, %5) mesh %6 own [%7] effective [%8] properties [%9]")
                   .arg(n->GetGuid().toString(), n->GetName())
                   .arg(m(4, 1), 0, 'f', 9).arg(m(4, 2), 0, 'f', 9).arg(m(4, 3), 0, 'f', 9)
                   .arg(mesh.toString(), own.join(", "), effective.join(", "), properties.join(", "));
        for (SceneGraphNode* c : n->GetChildren())
            walk(c);
    };
    walk(root.get());
    return out;
}

TEST(HostShapes, ObjectsKeepTheirTagsWhateverTheOrder)
{
    QStringList contents[2];
    for (bool childrenFirst : {false, true}) {
        Cache cache;
        ExportOptions options;
        options.childrenFirst = childrenFirst;
        const QUuid v = Export(cache, House(), QUuid(), options);
        auto root = cache.Load(v);
        SCOPED_TRACE(childrenFirst ? "children first" : "parents first");
        // Each object has what the host set on it; an object below takes the
        // nearest value.
        EXPECT_EQ(TagOf(*root, 2, "IFC Class"), "IfcWallStandardCase");
        EXPECT_EQ(TagOf(*root, 3, "IFC Class"), "IfcOpeningElement");
        EXPECT_EQ(TagOf(*root, 4, "IFC Class"), "IfcWindow");
        EXPECT_EQ(TagOf(*root, 3, "Level"), "1");
        EXPECT_EQ(TagOf(*root, 9, "System"), "Air");
        EXPECT_EQ(TagOf(*root, 10, "System"), "Supply Air");
        EXPECT_EQ(TagOf(*root, 11, "System"), "Supply Air");
        EXPECT_TRUE(root->NodeTags().value(Id(2)).contains(InternedTag("IFC Class", "IfcWallStandardCase")));
        // The window's own value equals the wall's, and is still its own.
        EXPECT_TRUE(root->NodeTags().value(Id(4)).contains(InternedTag("Level", "1")));
        contents[childrenFirst] = Content(cache, v);
        contents[childrenFirst].replaceInStrings(cache.modelStreamId.toString(), "S");
    }
    // Ids are the host's, so the two stored trees are the same.
    EXPECT_EQ(contents[0], contents[1]);
}

TEST(HostShapes, ObjectsBelowGeometryAreFinished)
{
    Cache metres, millimetres;
    const QUuid a = Export(metres, House(), QUuid(), ExportOptions());
    ExportOptions mm;
    mm.unitFactor = 0.001;
    const QUuid b = Export(millimetres, House(), QUuid(), mm);
    auto root = millimetres.Load(b);
    // The opening below the wall stands 1 m from it, not 1,000 m.
    SceneGraphNode* opening = root->FindNode(Id(3));
    ASSERT_TRUE(opening);
    EXPECT_NEAR(opening->GetTransform(true)(4, 1), 1.0, 1e-9);
    EXPECT_NEAR(root->FindNode(Id(11))->GetTransform(true)(4, 1), 0.1, 1e-9);
    // The empty object below the wall is gone, as it would be anywhere else.
    EXPECT_FALSE(root->FindNode(Id(5)));
    EXPECT_EQ(root->FindNode(Id(2))->GetChildren().size(), 2);

    // The millimetre model and its metre twin store the same tree (the
    // printed translations are rounded to 1e-9 m).
    QStringList inMetres = Content(metres, a), inMillimetres = Content(millimetres, b);
    ASSERT_EQ(inMetres.size(), inMillimetres.size());
    for (int i = 1; i < inMetres.size(); ++i) {
        // Ids of the stream roots differ between the two caches.
        EXPECT_EQ(inMetres[i].replace(metres.modelStreamId.toString(), "S"),
                  inMillimetres[i].replace(millimetres.modelStreamId.toString(), "S"));
    }
}

TEST(HostShapes, IfcMergeIsDeterministic)
{
    QStringList contents[2];
    for (int run = 0; run < 2; ++run) {
        // Another hash seed stands for another process.
        qSetGlobalQHashSeed(run == 0 ? 1 : 77);
        Cache cache(QStringLiteral("IFC"));
        QString summary;
        const QUuid v1 = Export(cache, House(), QUuid(), ExportOptions(), &summary);
        auto root = cache.Load(v1);
        // The assembly without geometry took its only child's place: its
        // geometry, its tags (the child's value wins) and its properties
        // (likewise, one record each); the beam's plate moved up with it.
        SceneGraphNode* assembly = root->FindNode(Id(6));
        ASSERT_TRUE(assembly);
        EXPECT_FALSE(root->FindNode(Id(7)));
        EXPECT_EQ(assembly->GetName(), "Assembly Beam");
        EXPECT_EQ(static_cast<MeshNode*>(assembly)->GetMeshDataGuid(), GuidHelper::Xor(Id(7), Id(999)));
        QStringList classes;
        for (const InternedTag& tag : root->NodeTags().value(Id(6)))
            if (tag.GetName() == "IFC Class")
                classes << tag.GetValue();
        EXPECT_EQ(classes, QStringList{"IfcBeam"});
        EXPECT_EQ(TagOf(*root, 6, "Mark"), "B1");
        ASSERT_EQ(assembly->GetChildren().size(), 1);
        EXPECT_EQ(assembly->GetChildren().first()->GetGuid(), Id(8));
        EXPECT_NEAR(assembly->GetChildren().first()->GetTransform(true)(4, 1), 0.25, 1e-12);
        QHash<QUuid, InternedProperty> properties;
        cache.session->GetPersistenceManager()->GetSceneGraphPersistence()->GetObjectProperties(
            cache.modelStreamId, v1, Id(6), properties, cache.user.firmId);
        QMap<QString, QString> values;
        for (const InternedProperty& p : properties)
            values.insert(p.name, p.value.toString());
        EXPECT_EQ(values, (QMap<QString, QString>{{"Mark", "B1"}, {"Owner", "Ann"}}));
        // A wall with geometry keeps it, and its children stay children.
        EXPECT_EQ(root->FindNode(Id(2))->GetChildren().size(), 2);

        EXPECT_EQ(Export(cache, House(), v1, ExportOptions(), &summary), v1);
        EXPECT_EQ(summary, "==== No changes ====");
        contents[run] = Content(cache, v1);
        contents[run].replaceInStrings(cache.modelStreamId.toString(), "S");
    }
    qSetGlobalQHashSeed(-1);
    EXPECT_EQ(contents[0], contents[1]);
}

TEST(HostShapes, NavisChainsKeepGeometryAndReexportUnchanged)
{
    Cache cache(QStringLiteral("NAVIS"));
    QString summary;
    const QUuid v1 = Export(cache, House(), QUuid(), ExportOptions(), &summary);
    auto root = cache.Load(v1);
    // The group without geometry is collapsed into the duct below it; the
    // duct has geometry, so the chain ends there and the flange stays below.
    SceneGraphNode* run = root->FindNode(Id(9));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->GetName(), "Duct run");
    EXPECT_EQ(static_cast<MeshNode*>(run)->GetMeshDataGuid(), GuidHelper::Xor(Id(10), Id(999)));
    ASSERT_EQ(run->GetChildren().size(), 1);
    EXPECT_EQ(static_cast<MeshNode*>(run->GetChildren().first())->GetMeshDataGuid(),
              GuidHelper::Xor(Id(11), Id(999)));
    EXPECT_EQ(TagOf(*root, 9, "System"), "Supply Air");
    // The wall with geometry is never collapsed into its children.
    EXPECT_EQ(static_cast<MeshNode*>(root->FindNode(Id(2)))->GetMeshDataGuid(), GuidHelper::Xor(Id(2), Id(999)));
    // Every mesh sent is bound to an object.
    QSet<QUuid> bound;
    std::function<void(SceneGraphNode*)> walk = [&](SceneGraphNode* n) {
        if (n->NodeType() == SceneGraphNode::MESH_NODE && !static_cast<MeshNode*>(n)->GetMeshDataGuid().isNull())
            bound.insert(static_cast<MeshNode*>(n)->GetMeshDataGuid());
        for (SceneGraphNode* c : n->GetChildren())
            walk(c);
    };
    walk(root.get());
    int sent = 0;
    for (const HostObject& o : House())
        if (o.geometry) {
            ++sent;
            EXPECT_TRUE(bound.contains(GuidHelper::Xor(Id(o.id), Id(999)))) << o.name.toStdString();
        }
    EXPECT_EQ(bound.size(), sent);

    EXPECT_EQ(Export(cache, House(), v1, ExportOptions(), &summary), v1);
    EXPECT_EQ(summary, "==== No changes ====");
}

TEST(HostShapes, EveryHostKindReexportsUnchanged)
{
    for (const char* host : {"TESTER", "REVIT", "IFC", "NAVIS"}) {
        SCOPED_TRACE(host);
        Cache cache(QString::fromLatin1(host));
        ExportOptions mm;
        mm.unitFactor = 0.001;
        mm.childrenFirst = true;
        QString summary;
        const QUuid v1 = Export(cache, House(), QUuid(), mm);
        ASSERT_FALSE(v1.isNull());
        EXPECT_EQ(Export(cache, House(), v1, mm, &summary), v1);
        EXPECT_EQ(summary, "==== No changes ====");
        // A real change still makes a version.
        QList<HostObject> changed = House();
        changed[2].properties[0].second = "O2";
        const QUuid v2 = Export(cache, changed, v1, mm, &summary);
        EXPECT_NE(v2, v1);
        EXPECT_FALSE(v2.isNull());
    }
}

}  // namespace

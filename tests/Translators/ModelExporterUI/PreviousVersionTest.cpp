// The previous version as the model exporter reads it in one replay must
// answer every comparison query exactly as the scene-graph module does on
// the stored version: children and parents, node and root rows, root tags,
// meshes and object properties. Versions are written by real exports with
// moves, deletions, additions, renames, tag, colour, property and geometry
// changes, and a tag name that disappears.

#include "DamagedRows.h"
#include "ExportTestSupport.h"

#include "BoundingBox.h"
#include "GuidHelper.h"
#include "MeshData.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "ModelExporter.h"
#include "AccessPersistence.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"
#include "ProtoParse.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphPersistence_SQL.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"
#include "MeshFingerprint.h"
#include "DateTime.pb.h"
#include "Guid.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"

#include <QColor>
#include <QMap>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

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

// One export through the session; `read` tells whether the exporter read
// the previous version from the store (instead of taking the session's).
// Without `error` the export must succeed; with it, `error` gets what the
// transaction recorded.
QUuid Export(Cache& cache, const QList<Item>& items, const QUuid& previous, bool* read = nullptr,
             QString* error = nullptr)
{
    ExportFileRecord record = cache.Record(previous);
    record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    auto t = cache.Open(record);
    if (!error) {
        EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    }
    if (read && t->GetModelExporter())
        *read = t->GetModelExporter()->ReadPreviousVersion();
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
    if (error) {
        *error = t->GetError();
    } else {
        EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    }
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

bool SamePrint(const MeshFingerprint& a, const MeshFingerprint& b)
{
    return a.plain == b.plain && a.vertices == b.vertices && a.normals == b.normals && a.triangles == b.triangles &&
           a.first == b.first && a.second == b.second;
}

// A mesh in memory matches its stored message, parsed or read in place,
// whatever the counts of its arrays (odd and even, one to three bytes per
// index).
TEST(MeshFingerprint, AMeshMatchesItsStoredForms)
{
    for (int vertices : {1, 2, 3, 4, 201, 20001}) {
        SCOPED_TRACE(vertices);
        MeshData mesh;
        for (int i = 0; i < vertices; ++i)
            mesh.AddVertex(0.5 * i, 0.25 * (i % 7), -1.0 * (i % 3));
        const int n = mesh.AddNormal(MeshPoint(0, 0, 1));
        for (int i = 0; i + 2 < vertices; i += 2)
            mesh.AddTriangle(MeshTriangle(i, i + 1, i + 2, n, n, n));
        mesh.AddTriangle(MeshTriangle(vertices - 1, 0, vertices / 2, n, n, n));
        q4pb::MeshData stored;
        mesh.ToProto(&stored);
        GuidHelper::ToProto(Id(79), stored.mutable_guid());
        const std::string bytes = stored.SerializePartialAsString();
        QUuid id;
        MeshFingerprint read;
        ASSERT_TRUE(MeshFingerprint::OfStoredBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()),
                                                   id, read));
        const MeshFingerprint inMemory = MeshFingerprint::Of(mesh);
        EXPECT_TRUE(inMemory.Matches(read));
        EXPECT_TRUE(inMemory.Matches(MeshFingerprint::Of(stored)));
        EXPECT_EQ(inMemory.vertices, vertices);
    }
}

// What OfStoredBytes reads in place equals what Of gives of the parsed
// message, for every stored layout the exporter writes; any other layout is
// left to the parse (false), and whatever it does take from changed bytes
// is what their parse gives.
TEST(MeshFingerprint, ReadInPlaceAsFromTheParsedMessage)
{
    MeshData mesh;
    mesh.AddVertex(0.25f, 0, 0);
    mesh.AddVertex(1, 0, 0);
    mesh.AddVertex(0, 1, 0);
    mesh.AddVertex(1, 1, 0);
    const int n = mesh.AddNormal(MeshPoint(0, 0, 1));
    mesh.AddTriangle(MeshTriangle(0, 1, 2, n, n, n));
    mesh.AddTriangle(MeshTriangle(2, 1, 3, n, n, n));
    q4pb::MeshData stored;
    mesh.ToProto(&stored);
    GuidHelper::ToProto(Id(77), stored.mutable_guid());

    struct Case {
        const char* what;
        std::function<void(q4pb::MeshData&)> change;
    };
    const Case taken[] = {
        {"as written", [](q4pb::MeshData&) {}},
        {"negative indices", [](q4pb::MeshData& m) { m.set_trianglelist(0, -1); }},
        {"no triangles", [](q4pb::MeshData& m) { m.clear_trianglelist(); }},
        {"no arrays at all", [](q4pb::MeshData& m) {
             m.clear_trianglelist();
             m.clear_vertex_coord();
             m.clear_normallist();
         }},
        {"double positions", [](q4pb::MeshData& m) { m.add_vertexlist(1.0); }},
        {"texture coordinates", [](q4pb::MeshData& m) { m.add_uvlist(0.5f); }},
        {"nine ints per triangle", [](q4pb::MeshData& m) { m.set_ints_per_triangle(9); }},
        {"a point cloud", [](q4pb::MeshData& m) { m.set_is_point_cloud(true); }},
        {"indices not a multiple of six", [](q4pb::MeshData& m) { m.add_trianglelist(4); }},
        {"coordinates not a multiple of three", [](q4pb::MeshData& m) { m.add_vertex_coord(2.0f); }},
        {"indices of two and of three bytes", [](q4pb::MeshData& m) {
             m.set_trianglelist(1, 300);
             m.set_trianglelist(5, 70000);
         }},
        {"an index of ten bytes", [](q4pb::MeshData& m) { m.set_trianglelist(2, -5); }},
        {"an odd count of coordinates", [](q4pb::MeshData& m) {
             for (int i = 0; i < 3; ++i)
                 m.mutable_vertex_coord()->RemoveLast();
         }},
        {"an odd count of indices", [](q4pb::MeshData& m) { m.mutable_trianglelist()->RemoveLast(); }},
        {"a guid as text", [](q4pb::MeshData& m) {
             m.mutable_guid()->Clear();
             m.mutable_guid()->set_storage_type(q4pb::Guid::STRING);
             m.mutable_guid()->set_guid_str(Id(78).toString().toStdString());
         }},
    };
    std::vector<std::string> samples;
    for (const Case& c : taken) {
        SCOPED_TRACE(c.what);
        q4pb::MeshData changed = stored;
        c.change(changed);
        const std::string bytes = changed.SerializePartialAsString();
        samples.push_back(bytes);
        QUuid id;
        MeshFingerprint print;
        ASSERT_TRUE(MeshFingerprint::OfStoredBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()),
                                                   id, print));
        EXPECT_EQ(id, GuidHelper::FromProto(changed.guid()));
        EXPECT_TRUE(SamePrint(print, MeshFingerprint::Of(changed)));
    }

    // Layouts the exporter does not write, and bytes that do not parse.
    const std::string plain = stored.SerializePartialAsString();
    const std::string guidField = [&] {
        q4pb::MeshData only;
        *only.mutable_guid() = stored.guid();
        return only.SerializePartialAsString();
    }();
    std::string unpacked;  // the indices as one varint field each
    {
        q4pb::MeshData rest = stored;
        rest.clear_trianglelist();
        unpacked = rest.SerializePartialAsString();
        for (int32_t index : stored.trianglelist()) {
            unpacked.push_back(char(7 << 3));
            unpacked.push_back(char(index));
        }
    }
    const std::string unknownField = plain + std::string("\xa0\x01\x05", 3);  // field 20, varint 5
    q4pb::MeshData nameless = stored;
    nameless.clear_name();
    const std::pair<const char*, std::string> refused[] = {
        {"the guid twice", plain + guidField},
        {"indices unpacked", unpacked},
        {"a field the schema does not name", unknownField},
        {"no name", nameless.SerializePartialAsString()},
        {"cut short", plain.substr(0, plain.size() - 3)},
        {"empty", std::string()},
    };
    for (const auto& c : refused) {
        QUuid id;
        MeshFingerprint print;
        EXPECT_FALSE(MeshFingerprint::OfStoredBytes(reinterpret_cast<const uint8_t*>(c.second.data()),
                                                    int(c.second.size()), id, print))
            << c.first;
    }

    // Changed bytes: whatever is read in place is what the parse gives.
    std::mt19937 random(20261217);
    int read = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string bytes = ExportTest::Mutated(samples[random() % samples.size()], random);
        QUuid id;
        MeshFingerprint print;
        if (!MeshFingerprint::OfStoredBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), id,
                                            print))
            continue;
        ++read;
        q4pb::MeshData parsed;
        const QByteArray hex = QByteArray(bytes.data(), int(bytes.size())).toHex();
        ASSERT_TRUE(ProtoParse::FromArray(parsed, bytes.data(), bytes.size()))
            << "round " << round << ": " << hex.constData();
        EXPECT_EQ(id, GuidHelper::FromProto(parsed.guid())) << "round " << round << ": " << hex.constData();
        EXPECT_TRUE(SamePrint(print, MeshFingerprint::Of(parsed))) << "round " << round << ": " << hex.constData();
    }
    EXPECT_GT(read, 0);
}

// The packed indices read in place as their parse reads them, in every
// form a varint can take at every place within the bytes read at once: the
// print is a print of the values, so a value written in a longer form
// matches it written in the shortest one.
TEST(MeshFingerprint, IndicesInEveryVarintFormReadAsTheirValues)
{
    q4pb::MeshData base;
    GuidHelper::ToProto(Id(80), base.mutable_guid());
    base.set_name("indices");
    base.set_isreadonly(false);
    base.set_ints_per_triangle(6);
    for (float c : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        base.add_vertex_coord(c);
    const std::string head = base.SerializePartialAsString();
    auto packedField = [](const std::string& packed) {
        std::string bytes(1, char(7 << 3 | 2));
        for (uint64_t n = packed.size();; n >>= 7) {
            bytes.push_back(char(n < 0x80 ? n : (n & 0x7F) | 0x80));
            if (n < 0x80)
                break;
        }
        return bytes + packed;
    };
    struct Form {
        const char* what;
        std::string bytes;  // one varint
        int32_t value;      // what the parse reads
        bool shortest;
    };
    const Form forms[] = {
        {"one byte", std::string("\x05", 1), 5, true},
        {"two bytes", std::string("\xac\x02", 2), 300, true},
        {"four bytes", std::string("\xff\xff\xff\x7f", 4), (1 << 28) - 1, true},
        {"five bytes", std::string("\x80\x80\x80\x80\x07", 5), 0x70000000, true},
        {"ten bytes of a negative value", std::string("\xfb\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10), -5,
         true},
        {"one as two bytes", std::string("\x81\x00", 2), 1, false},
        {"zero as five bytes", std::string("\x80\x80\x80\x80\x00", 5), 0, false},
        {"five bytes beyond 32 bits", std::string("\x85\x80\x80\x80\x10", 5), 5, false},
        {"a negative value in five bytes", std::string("\xfb\xff\xff\xff\x0f", 5), -5, false},
        {"six bytes", std::string("\x85\x80\x80\x80\x80\x00", 6), 5, false},
        {"ten bytes of a positive value", std::string("\x85\x80\x80\x80\x80\x80\x80\x80\x80\x00", 10), 5,
         false},
        {"ten bytes, the sign not extended", std::string("\xfb\xff\xff\xff\x8f\xff\xff\xff\xff\x01", 10), -5,
         false},
        {"ten bytes, the last not one", std::string("\xfb\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10), -5,
         false},
    };
    for (const Form& form : forms) {
        // The varint after `before` one-byte values, among values that make
        // two triangles (eleven others), in the shortest form and as given.
        for (int before = 0; before <= 11; ++before) {
            SCOPED_TRACE(std::string(form.what) + ", after " + std::to_string(before));
            std::string packed;
            q4pb::MeshData written = base, indicesOnly;
            for (int i = 0; i < 12; ++i) {
                const bool here = i == before;
                const int32_t value = here ? form.value : (i * 37) % 120;
                written.add_trianglelist(value);
                indicesOnly.add_trianglelist(value);
                packed += here ? form.bytes : std::string(1, char(value));
            }
            EXPECT_EQ(indicesOnly.SerializePartialAsString() == packedField(packed), form.shortest);
            const std::string bytes = head + packedField(packed);
            QUuid id;
            MeshFingerprint print;
            ASSERT_TRUE(MeshFingerprint::OfStoredBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                       int(bytes.size()), id, print));
            q4pb::MeshData parsed;
            ASSERT_TRUE(ProtoParse::FromArray(parsed, bytes.data(), bytes.size()));
            EXPECT_EQ(parsed.trianglelist(before), form.value);
            EXPECT_TRUE(SamePrint(print, MeshFingerprint::Of(parsed)));
            EXPECT_TRUE(print.Matches(MeshFingerprint::Of(written)));
            const std::string canonical = written.SerializePartialAsString();
            MeshFingerprint canonicalPrint;
            ASSERT_TRUE(MeshFingerprint::OfStoredBytes(reinterpret_cast<const uint8_t*>(canonical.data()),
                                                       int(canonical.size()), id, canonicalPrint));
            EXPECT_TRUE(SamePrint(print, canonicalPrint));
        }
    }
    // Other values give other prints, whatever their length in bytes.
    q4pb::MeshData one = base, other = base;
    for (int i = 0; i < 12; ++i) {
        one.add_trianglelist(i);
        other.add_trianglelist(i == 11 ? 128 : i);
    }
    EXPECT_FALSE(MeshFingerprint::Of(one).Matches(MeshFingerprint::Of(other)));
    other.set_trianglelist(11, 11 + (1 << 8));
    EXPECT_FALSE(MeshFingerprint::Of(one).Matches(MeshFingerprint::Of(other)));
}

// The model of each export in turn. 1{2,3{4,5}}, 6{7,10{11}}, 8; then
// moves (4 up to the root, 8 down under 6, the group 10 with its child over
// to 1, which comes first in the walk), a deletion (5), an addition (9), a
// rename, changed tags, colours, properties, a transform and one mesh's
// geometry; then the tag name "Status" and every colour (so the look)
// disappear and a property goes away; the same again (unchanged: no
// version); then everything back.
QList<QList<Item>> Sequence()
{
    const QColor red(200, 10, 10), blue(10, 10, 200);
    QList<Item> items = {
        {1, 0, "Level 1", false, 0, 0, "Existing", "", red},
        {2, 1, "Wall A", true, 0, 1.5, "Existing", "60 min", red},
        {3, 1, "Group B", false, 0, 0, "", "", QColor()},
        {4, 3, "Door C", true, 0, 2.0, "New", "30 min", blue},
        {5, 3, "Door D", true, 0.1, 2.5, "New", "", blue},
        {6, 0, "Level 2", false, 0, 0, "Existing", "", QColor()},
        {7, 6, "Slab E", true, 0, 0, "Existing", "90 min", red},
        {8, 0, "Column F", true, 0, 4.0, "", "", QColor()},
        {10, 6, "Group H", false, 0, 0, "New", "", QColor()},
        {11, 10, "Pipe I", true, 0, 1.0, "New", "15 min", blue},
    };
    QList<Item> second = items;
    second[3].parent = 0;
    second.removeAt(4);
    second[6].parent = 6;
    second[7].parent = 1;
    second << Item{9, 6, "Beam G", true, 0, 3.0, "New", "120 min", red};
    second[1].name = "Wall A renamed";
    second[1].status = "Demolished";
    second[1].fire = "120 min";
    second[5].colour = blue;
    second[5].shift = 0.25;
    second[6].x = 5.0;
    QList<Item> third = second;
    for (Item& o : third) {
        o.status.clear();
        o.colour = QColor();
    }
    third[1].fire.clear();
    return {items, second, third, third, items};
}

// Exports the models of Sequence() in turn; `versions` gets each version
// written (the unchanged export writes none).
void ExportSequence(Cache& cache, QList<QUuid>& versions)
{
    for (const QList<Item>& items : Sequence()) {
        const QUuid version = Export(cache, items, versions.isEmpty() ? QUuid() : versions.last());
        ASSERT_FALSE(version.isNull());
        if (versions.isEmpty() || version != versions.last())
            versions << version;
    }
}

TEST(PreviousVersion, AnswersAsTheModuleDoesVersionAfterVersion)
{
    Cache cache;
    QList<QUuid> versions;
    ASSERT_NO_FATAL_FAILURE(ExportSequence(cache, versions));
    ASSERT_EQ(versions.size(), 4);
    for (const QUuid& version : versions) {
        SCOPED_TRACE(version.toString().toStdString());
        ExpectSameAnswers(cache, version);
    }
}

// Stored lists outside the layout the exporter writes, as another writer
// may store them (fields the schema does not name, in the list, in a diff,
// in a mesh): the previous version reads them as the module does.
TEST(PreviousVersion, ListsOutsideThePlainLayoutAnswerAsTheModuleDoes)
{
    Cache cache;
    QList<QUuid> versions;
    ASSERT_NO_FATAL_FAILURE(ExportSequence(cache, versions));
    const QSqlDatabase db =
        cache.session->GetPersistenceManager()->GetSceneGraphDatabase(cache.modelStreamId, cache.user.firmId).database;
    int rewritten = 0;
    for (const char* table : {"SceneGraphNodeDiffStream", "MeshDataDiffStream", "ObjectPropertyDiffStream"}) {
        QSqlQuery rows(db);
        ASSERT_TRUE(rows.exec(QStringLiteral("SELECT version, sequence_num, protobuf_bytes FROM ") + table));
        QList<std::tuple<QString, int, QByteArray>> changed;
        while (rows.next()) {
            const QByteArray bytes = rows.value(2).toByteArray();
            q4pb::SceneGraphDiffList list;
            ASSERT_TRUE(ProtoParse::FromArray(list, bytes.constData(), size_t(bytes.size()), 4096));
            const int sequence = rows.value(1).toInt();
            if (sequence % 2 == 0) {
                list.GetReflection()->MutableUnknownFields(&list)->AddVarint(99, 7);
            } else {
                for (q4pb::SceneGraphDiff& diff : *list.mutable_diff_list()) {
                    google::protobuf::Message& holder =
                        diff.has_mesh_data() ? static_cast<google::protobuf::Message&>(*diff.mutable_mesh_data())
                                             : static_cast<google::protobuf::Message&>(diff);
                    holder.GetReflection()->MutableUnknownFields(&holder)->AddVarint(99, 7);
                }
            }
            const std::string out = list.SerializePartialAsString();
            changed.append({rows.value(0).toString(), sequence, QByteArray(out.data(), int(out.size()))});
        }
        for (const auto& [version, sequence, bytes] : changed) {
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE ") + table +
                           QStringLiteral(" SET protobuf_bytes = :b, byte_size = :n WHERE version = :v AND "
                                          "sequence_num = :s"));
            update.bindValue(":b", bytes);
            update.bindValue(":n", bytes.size());
            update.bindValue(":v", version);
            update.bindValue(":s", sequence);
            ASSERT_TRUE(update.exec());
            ++rewritten;
        }
    }
    EXPECT_GT(rewritten, 4);
    for (const QUuid& version : versions) {
        SCOPED_TRACE(version.toString().toStdString());
        ExpectSameAnswers(cache, version);
    }
}

// What a loaded previous version answers, written out for comparison: the
// tree's children, parents, mesh node rows and properties of the nodes
// `ids`, the mesh ids and fingerprints, the root row and the root's tags.
QStringList Answers(const PreviousVersion& previous, const QList<QUuid>& ids)
{
    QStringList out;
    QList<QUuid> meshes = previous.MeshIds().values();
    std::sort(meshes.begin(), meshes.end());
    for (const QUuid& mesh : meshes) {
        const MeshFingerprint* print = previous.StoredMesh(mesh);
        out << mesh.toString() + (print ? QString::number(print->first) + QString::number(print->triangles) : "none");
    }
    for (const QUuid& node : ids) {
        QStringList children;
        for (const QUuid& child : previous.ChildIds(node))
            children << child.toString();
        QHash<QUuid, InternedProperty> properties;
        const bool read = previous.ObjectProperties(node, properties);
        q4pb::SceneGraphNode row;
        const bool mesh = previous.MeshNodeMessage(node, row);
        QStringList texts;
        const QMap<QUuid, QStringList> byId = Texts(properties);
        for (auto it = byId.constBegin(); it != byId.constEnd(); ++it)
            texts << it.key().toString() + it.value().join('|');
        out << node.toString() + " children " + children.join(',') + " parent " + previous.ParentId(node).toString() +
                   " properties " + (read ? texts.join(';') : "unreadable") + " row " +
                   (mesh ? QByteArray::fromStdString(row.SerializePartialAsString()).toHex() : "none");
    }
    q4pb::SceneGraphNode root;
    out << (previous.RootMessage(root) ? QByteArray::fromStdString(root.SerializePartialAsString()).toHex() : "no root");
    if (const SceneGraphRootNode* tags = previous.StoredTags()) {
        QStringList assignments;
        for (auto it = tags->TagIndex().constBegin(); it != tags->TagIndex().constEnd(); ++it)
            for (const QUuid& node : it.value())
                assignments << it.key().GetName() + '=' + it.key().GetValue() + '@' + node.toString();
        assignments.sort();
        out << assignments;
    } else {
        out << "tags not followed";
    }
    return out;
}

// Stored lists with one diff changed at random (a byte changed, removed or
// inserted), in every stream: the previous version reads each as the parse
// of the whole list does (forced by a field the list schema does not name):
// the same failure, or the same answers.
TEST(PreviousVersion, ListsWithAChangedDiffReadAsTheirWholeParse)
{
    Cache cache;
    QList<QUuid> versions;
    ASSERT_NO_FATAL_FAILURE(ExportSequence(cache, versions));
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    const QSqlDatabase db =
        cache.session->GetPersistenceManager()->GetSceneGraphDatabase(cache.modelStreamId, cache.user.firmId).database;
    struct Row {
        QString table;
        QString version;
        int sequence;
        std::string header;  // the list without its diffs
        std::vector<std::string> diffs;
        QByteArray stored;
    };
    std::vector<Row> rows;
    for (const char* table : {"SceneGraphNodeDiffStream", "MeshDataDiffStream", "ObjectPropertyDiffStream"}) {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT version, sequence_num, protobuf_bytes FROM ") + table));
        while (query.next()) {
            Row row{table, query.value(0).toString(), query.value(1).toInt(), {}, {}, query.value(2).toByteArray()};
            q4pb::SceneGraphDiffList list;
            ASSERT_TRUE(ProtoParse::FromArray(list, row.stored.constData(), size_t(row.stored.size()), 4096));
            for (const q4pb::SceneGraphDiff& diff : list.diff_list())
                row.diffs.push_back(diff.SerializePartialAsString());
            list.clear_diff_list();
            row.header = list.SerializePartialAsString();
            if (!row.diffs.empty())
                rows.push_back(row);
        }
    }
    ASSERT_FALSE(rows.empty());
    auto write = [&db](const Row& row, const QByteArray& bytes) {
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE ") + row.table +
                       QStringLiteral(" SET protobuf_bytes = :b, byte_size = :n WHERE version = :v AND "
                                      "sequence_num = :s"));
        update.bindValue(":b", bytes);
        update.bindValue(":n", bytes.size());
        update.bindValue(":v", row.version);
        update.bindValue(":s", row.sequence);
        return update.exec();
    };
    QList<QUuid> ids{cache.modelStreamId};
    for (int n = 1; n <= 12; ++n)
        ids << Id(n);
    const QUuid last = versions.last();
    std::mt19937 random(20261218);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        const Row& row = rows[random() % rows.size()];
        const size_t changed = random() % row.diffs.size();
        const std::string mutated = ExportTest::Mutated(row.diffs[changed], random);
        std::string list = row.header;
        for (size_t i = 0; i < row.diffs.size(); ++i) {
            const std::string& diff = i == changed ? mutated : row.diffs[i];
            list.push_back(char((5 << 3) | 2));
            for (size_t n = diff.size(); ; n >>= 7) {
                list.push_back(char(n < 0x80 ? n : (n & 0x7F) | 0x80));
                if (n < 0x80)
                    break;
            }
            list += diff;
        }
        const std::string trace = "round " + std::to_string(round) + ", " + row.table.toStdString() + " diff " +
                                  std::to_string(changed) + ": " +
                                  QByteArray::fromStdString(mutated).toHex().toStdString();
        PersistenceManagerResult read[2] = {{false, QString()}, {false, QString()}};
        QStringList answers[2];
        const std::string unnamedField("\x98\x06\x07", 3);  // field 99, varint 7
        for (int side = 0; side < 2; ++side) {
            const std::string bytes = side ? list + unnamedField : list;
            ASSERT_TRUE(write(row, QByteArray(bytes.data(), int(bytes.size()))));
            PreviousVersion previous;
            read[side] = previous.Load(store, cache.modelStreamId, last, cache.user.firmId);
            if (read[side].success)
                answers[side] = Answers(previous, ids);
        }
        ASSERT_TRUE(write(row, row.stored));
        EXPECT_EQ(read[0].success, read[1].success) << trace;
        EXPECT_EQ(read[0].reason, read[1].reason) << trace;
        EXPECT_EQ(answers[0], answers[1]) << trace;
        loaded += read[0].success;
    }
    EXPECT_GT(loaded, 30);
}

// Every value the exports write, and every derived value the readers store
// for them (exploded rows, node structures, mesh extents), parses strictly
// at the nesting its reader allows: the readers refuse anything less as
// damaged data.
TEST(PreviousVersion, EveryStoredValueParsesStrictly)
{
    Cache cache;
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    const QUuid id = cache.modelStreamId;
    const QUuid firm = cache.user.firmId;
    QUuid version;
    for (const QList<Item>& items : Sequence()) {
        version = Export(cache, items, version);
        ASSERT_FALSE(version.isNull());
        ASSERT_TRUE(store->ExplodeSceneGraphNodes(id, version, firm).success);
        ASSERT_TRUE(store->ExplodeMeshData(id, version, firm).success);
        QHash<QUuid, QVector<QUuid>> children;
        ASSERT_TRUE(store->GetChildMap(id, version, children, firm).success);
        SceneGraphRootNode tree;
        ASSERT_TRUE(store->LoadSceneGraph(id, version, &tree, firm, nullptr, nullptr).success);
        tree.version = version;
        QHash<QUuid, BoundingBox> extents;
        ASSERT_TRUE(store->LoadMeshDataExtents(&tree, extents, firm).success);
    }
    const int deep = SceneGraphPersistence_SQL::kStoredTreeNestingDepth;
    const q4pb::SceneGraphDiffList list;
    const q4pb::SceneGraphNode node;
    const q4pb::MeshData mesh;
    const q4pb::MeshExtents meshExtents;
    const q4pb::NodeStructure structure;
    const struct {
        const char* table;
        const char* column;
        const google::protobuf::MessageLite& type;
        int depth;
    } values[] = {
        {"SceneGraphNodeDiffStream", "protobuf_bytes", list, deep},
        {"MeshDataDiffStream", "protobuf_bytes", list, deep},
        {"ObjectPropertyDiffStream", "protobuf_bytes", list, deep},
        {"SceneGraphNode", "protobuf_bytes", node, deep},
        {"SceneGraphNodeStructure", "node_structure", structure, deep},
        {"MeshData", "protobuf_bytes", mesh, ProtoParse::kMaxNestingDepth},
        {"MeshDataExtents", "mesh_extents_proto", meshExtents, ProtoParse::kMaxNestingDepth},
    };
    const QSqlDatabase db = cache.session->GetPersistenceManager()->GetSceneGraphDatabase(id, firm).database;
    for (const auto& value : values) {
        SCOPED_TRACE(value.table);
        QSqlQuery rows(db);
        ASSERT_TRUE(rows.exec(QStringLiteral("SELECT rowid, ") + value.column + " FROM " + value.table));
        int count = 0;
        std::unique_ptr<google::protobuf::MessageLite> parsed(value.type.New());
        while (rows.next()) {
            ++count;
            const QByteArray bytes = rows.value(1).toByteArray();
            EXPECT_TRUE(ProtoParse::FromArray(*parsed, bytes.constData(), size_t(bytes.size()), value.depth))
                << "rowid " << rows.value(0).toLongLong();
        }
        EXPECT_GT(count, 0);
    }
}

// Each stored version loads back to the tree that was exported: every
// object once, under its own parent. The group that moves with its child to
// a parent that comes first in the walk is added there before it leaves its
// old parent, so for a while the stored tree holds it twice; its child must
// reach the copy that stays.
TEST(PreviousVersion, EveryVersionLoadsBackToTheExportedTree)
{
    Cache cache;
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    QUuid version;
    for (const QList<Item>& items : Sequence()) {
        version = Export(cache, items, version);
        ASSERT_FALSE(version.isNull());
        SceneGraphRootNode tree;
        ASSERT_TRUE(store->LoadSceneGraph(cache.modelStreamId, version, &tree, cache.user.firmId, nullptr, nullptr)
                        .success);
        QSet<QUuid> objects;
        for (const Item& o : items)
            objects.insert(Id(o.id));
        QHash<QUuid, QList<SceneGraphNode*>> nodes;
        for (SceneGraphNode* node : Nodes(&tree))
            nodes[node->GetGuid()].append(node);
        QSet<int> parents;
        for (const Item& o : items)
            parents.insert(o.parent);
        for (const Item& o : items) {
            SCOPED_TRACE(o.name.toStdString());
            // A group left without children is not exported.
            if (!o.mesh && !parents.contains(o.id)) {
                EXPECT_FALSE(nodes.contains(Id(o.id)));
                continue;
            }
            ASSERT_EQ(nodes.value(Id(o.id)).size(), 1);
            SceneGraphNode* up = nodes.value(Id(o.id)).first()->GetParent();
            while (up && up != &tree && !objects.contains(up->GetGuid()))
                up = up->GetParent();
            ASSERT_NE(up, nullptr);
            EXPECT_EQ(up->GetGuid(), o.parent ? Id(o.parent) : tree.GetGuid());
        }
    }
}

// The state the session holds answers every query exactly as a cold Load
// of the version it describes.
void ExpectHeldAnswersAsLoaded(Cache& cache, const QUuid& version)
{
    const PreviousVersion* held = cache.session->HeldPreviousVersion(cache.modelStreamId);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->ModelStreamId(), cache.modelStreamId);
    ASSERT_EQ(held->Version(), version);
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    const QUuid id = cache.modelStreamId;
    PreviousVersion cold;
    ASSERT_TRUE(cold.Load(store, id, version, cache.user.firmId).success);

    EXPECT_EQ(held->MeshIds(), cold.MeshIds());
    SceneGraphRootNode tree;
    ASSERT_TRUE(store->LoadSceneGraph(id, version, &tree, cache.user.firmId, nullptr, nullptr).success);
    QSet<QUuid> nodes{Id(9999)};
    for (SceneGraphNode* node : Nodes(&tree))
        nodes.insert(node->GetGuid());
    QSet<QUuid> meshes;
    for (int n = 1; n <= 11; ++n) {
        nodes.insert(Id(n));
        meshes.insert(GuidHelper::Xor(Id(n), Id(4242)));
    }
    for (const QUuid& node : nodes) {
        SCOPED_TRACE(node.toString().toStdString());
        EXPECT_EQ(held->ChildIds(node), cold.ChildIds(node));
        EXPECT_EQ(held->ParentId(node), cold.ParentId(node));
        q4pb::SceneGraphNode mine, loaded;
        ASSERT_EQ(held->MeshNodeMessage(node, mine), cold.MeshNodeMessage(node, loaded));
        EXPECT_EQ(mine.SerializePartialAsString(), loaded.SerializePartialAsString());
        QHash<QUuid, InternedProperty> heldProperties, loadedProperties;
        EXPECT_EQ(held->ObjectProperties(node, heldProperties), cold.ObjectProperties(node, loadedProperties));
        EXPECT_EQ(Texts(heldProperties), Texts(loadedProperties));
    }
    for (const QUuid& mesh : meshes) {
        const MeshFingerprint* mine = held->StoredMesh(mesh);
        const MeshFingerprint* loaded = cold.StoredMesh(mesh);
        ASSERT_EQ(mine == nullptr, loaded == nullptr) << mesh.toString().toStdString();
        if (!mine)
            continue;
        EXPECT_EQ(mine->plain, loaded->plain);
        EXPECT_EQ(mine->vertices, loaded->vertices);
        EXPECT_EQ(mine->normals, loaded->normals);
        EXPECT_EQ(mine->triangles, loaded->triangles);
        EXPECT_EQ(mine->first, loaded->first);
        EXPECT_EQ(mine->second, loaded->second);
    }
    q4pb::SceneGraphNode mine, loaded;
    ASSERT_EQ(held->RootMessage(mine), cold.RootMessage(loaded));
    EXPECT_EQ(mine.SerializePartialAsString(), loaded.SerializePartialAsString());
    ASSERT_EQ(held->StoredTags() == nullptr, cold.StoredTags() == nullptr);
    if (held->StoredTags()) {
        EXPECT_EQ(held->StoredTags()->TagIndex(), cold.StoredTags()->TagIndex());
    }
}

TEST(PreviousVersion, HeldBySessionAnswersAsALoadOfItsVersion)
{
    Cache cache;
    const QList<QList<Item>> models = Sequence();
    // The first version of a stream is not followed: the next export reads
    // it, then holds what it wrote.
    QUuid version = Export(cache, models[0], QUuid());
    EXPECT_EQ(cache.session->HeldPreviousVersion(cache.modelStreamId), nullptr);
    for (int step = 1; step < models.size(); ++step) {
        SCOPED_TRACE(step);
        bool read = false;
        const QUuid written = Export(cache, models[step], version, &read);
        ASSERT_FALSE(written.isNull());
        EXPECT_EQ(read, step == 1);
        version = written;
        ExpectHeldAnswersAsLoaded(cache, version);
    }
}

TEST(PreviousVersion, AnExportThatWritesNothingHoldsWhatItRead)
{
    Cache cache;
    const QList<QList<Item>> models = Sequence();
    const QUuid v1 = Export(cache, models[0], QUuid());
    for (bool expectRead : {true, false}) {
        bool read = !expectRead;
        EXPECT_EQ(Export(cache, models[0], v1, &read), v1);
        EXPECT_EQ(read, expectRead);
        ExpectHeldAnswersAsLoaded(cache, v1);
    }
}

// The first version of a new stream, exported again unchanged so that the
// session holds it.
QUuid ExportAndHold(Cache& cache, const QList<Item>& items)
{
    const QUuid v1 = Export(cache, items, QUuid());
    EXPECT_EQ(Export(cache, items, v1), v1);
    return v1;
}

// Another session on the same cache (another process, as far as the
// first session can tell).
std::unique_ptr<ModelExporterUI> OtherSession(Cache& cache)
{
    auto other = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("3.10.7"),
                                                   cache.cacheFolder, cache.user, cache.projectId);
    other->SetUpLogging();
    other->SetProgressSink(&cache.progress);
    return other;
}

// An export through another session of the cache.
QUuid ExportWith(std::unique_ptr<ModelExporterUI>& session, Cache& cache, const QList<Item>& items,
                 const QUuid& previous, bool* read = nullptr)
{
    std::swap(session, cache.session);
    const QUuid written = Export(cache, items, previous, read);
    std::swap(session, cache.session);
    return written;
}

TEST(PreviousVersion, AVersionWrittenElsewhereIsRead)
{
    Cache cache;
    const QList<QList<Item>> models = Sequence();
    const QUuid v1 = ExportAndHold(cache, models[0]);
    std::unique_ptr<ModelExporterUI> other = OtherSession(cache);
    bool read = false;
    const QUuid v2 = ExportWith(other, cache, models[1], v1, &read);
    EXPECT_TRUE(read);
    ASSERT_FALSE(v2.isNull());
    // The first session holds v1; its export on top of v2 reads v2.
    ASSERT_NE(cache.session->HeldPreviousVersion(cache.modelStreamId), nullptr);
    EXPECT_EQ(cache.session->HeldPreviousVersion(cache.modelStreamId)->Version(), v1);
    const QUuid v3 = Export(cache, models[2], v2, &read);
    EXPECT_TRUE(read);
    ExpectHeldAnswersAsLoaded(cache, v3);
    ExpectSameAnswers(cache, v3);
    EXPECT_FALSE(Export(cache, models[4], v3, &read).isNull());
    EXPECT_FALSE(read);
}

// A host that opens a session for each export: a session that ends leaves
// what it held to the next session of the process on the same cache folder
// and user. Another user's session, and an export from a version the state
// does not describe, read the version from the cache.
TEST(PreviousVersion, AnEndedSessionLeavesItsStateToTheNextOnTheSameCacheAndUser)
{
    const struct {
        const char* what;
        bool otherUser;
        bool writtenElsewhere;
        bool read;
    } cases[] = {
        {"the same user", false, false, false},
        {"another user", true, false, true},
        {"a version written since by another session", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const QList<QList<Item>> models = Sequence();
        const QUuid v1 = ExportAndHold(cache, models[0]);
        User next = cache.user;
        if (c.otherUser) {
            next = User(cache.user.firmId, QUuid::createUuid(), QStringLiteral("Bo Tester"),
                        QStringLiteral("bo@example.com"), false);
            const QList<QUuid> both{cache.user.userId, next.userId};
            cache.session->GetPersistenceManager()->GetAccessPersistence()->SetAccessScope(
                cache.projectId, QUuid(), cache.user.firmId, both, both, both);
        }
        QUuid from = v1;
        if (c.writtenElsewhere) {
            std::unique_ptr<ModelExporterUI> other = OtherSession(cache);
            from = ExportWith(other, cache, models[1], v1);
            ASSERT_FALSE(from.isNull());
        }
        cache.session.reset();
        cache.session = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("3.10.7"),
                                                          cache.cacheFolder, next, cache.projectId);
        cache.session->SetUpLogging();
        cache.session->SetProgressSink(&cache.progress);
        bool read = !c.read;
        const QUuid written = Export(cache, models[2], from, &read);
        ASSERT_FALSE(written.isNull());
        EXPECT_EQ(read, c.read);
        ExpectHeldAnswersAsLoaded(cache, written);
        ExpectSameAnswers(cache, written);
        // Unchanged, from the state the export handed back.
        EXPECT_EQ(Export(cache, models[2], written, &read), written);
        EXPECT_FALSE(read);
    }
}

TEST(PreviousVersion, AFailedOrAbortedExportDropsTheHeldState)
{
    struct Case {
        const char* what;
        std::function<void(ExportTransaction&, ExportTest::ProgressSink&)> spoil;
    };
    const Case cases[] = {
        {"content that fails",
         [](ExportTransaction& t, ExportTest::ProgressSink&) {
             t.AddGridLine(QStringLiteral("A"), {0, 0, 0}, {1, 0, 0});
             t.Commit(QString());
         }},
        {"stopped during the walk",
         [](ExportTransaction& t, ExportTest::ProgressSink& progress) {
             progress.stopped = true;
             t.Commit(QString());
             progress.stopped = false;
         }},
        {"an error recorded", [](ExportTransaction& t, ExportTest::ProgressSink&) {
             t.RecordError(QStringLiteral("host failure"));
             t.Commit(QString());
         }},
        {"aborted", [](ExportTransaction&, ExportTest::ProgressSink&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const QList<QList<Item>> models = Sequence();
        const QUuid v1 = ExportAndHold(cache, models[0]);
        ASSERT_NE(cache.session->HeldPreviousVersion(cache.modelStreamId), nullptr);
        {
            ExportFileRecord record = cache.Record(v1);
            record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
            auto t = cache.Open(record);
            EXPECT_FALSE(t->GetModelExporter()->ReadPreviousVersion());
            t->CreateObject(Id(77), QStringLiteral("Added"));
            t->AddObjectToParent(Id(77), cache.modelStreamId);
            t->AddObjectProperty(Id(77), QStringLiteral("Identity"), QStringLiteral("Mark"), QStringLiteral("x"));
            c.spoil(*t, cache.progress);
            EXPECT_TRUE(t->GetCommittedVersion().isNull());
        }
        EXPECT_EQ(cache.session->HeldPreviousVersion(cache.modelStreamId), nullptr);
        bool read = false;
        const QUuid v2 = Export(cache, models[1], v1, &read);
        EXPECT_TRUE(read);
        ExpectHeldAnswersAsLoaded(cache, v2);
    }
}

// Every guid equal to `from` becomes `to`; every time is cleared.
void Normalize(google::protobuf::Message& message, const QUuid& from, const QUuid& to)
{
    using google::protobuf::FieldDescriptor;
    if (message.GetDescriptor() == q4pb::DateTime::descriptor()) {
        message.Clear();
        return;
    }
    if (message.GetDescriptor() == q4pb::Guid::descriptor()) {
        auto& guid = static_cast<q4pb::Guid&>(message);
        if (GuidHelper::FromProto(guid) == from)
            GuidHelper::ToProto(to, &guid);
        return;
    }
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (field->is_repeated()) {
            for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                Normalize(*reflection->MutableRepeatedMessage(&message, field, i), from, to);
        } else {
            Normalize(*reflection->MutableMessage(&message, field), from, to);
        }
    }
}

// The stored diff lists of a version, three streams in sequence order, with
// the version's own id written as `as` and the times cleared.
QList<std::string> StoredLists(Cache& cache, const QUuid& version, const QUuid& as)
{
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    q4pb::SceneGraphInfo info;
    EXPECT_TRUE(store->LoadSceneGraphInfo(cache.modelStreamId, version, info, cache.user.firmId).success);
    const int counts[3] = {info.num_node_diff_lists(), info.num_mesh_data_diff_lists(),
                           info.num_object_property_diff_lists()};
    QList<std::string> out;
    for (int subType = 0; subType < 3; ++subType)
        for (int sequence = 0; sequence < counts[subType]; ++sequence) {
            q4pb::SceneGraphDiffList list;
            EXPECT_TRUE(store->LoadSceneGraphDiffList(cache.modelStreamId, version, subType, sequence, list,
                                                      cache.user.firmId)
                            .success);
            Normalize(list, version, as);
            out << list.SerializePartialAsString();
        }
    return out;
}

// Exports the models in turn, `steps` times after the first, each in the
// session, which holds its previous version, and in a fresh session, which
// reads the whole history: both write the same lists.
void ExpectHeldAndReadStatesWriteTheSame(int steps)
{
    Cache cache;
    const QList<QList<Item>> models = Sequence();
    const QUuid v1 = ExportAndHold(cache, models[0]);
    QUuid previous = v1;
    // The fresh sessions live to the end, as in other processes: a session
    // that ends leaves its state to the next one.
    std::vector<std::unique_ptr<ModelExporterUI>> others;
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        const QList<Item>& model = models[step % models.size()];
        // The session holds `previous`; a fresh one reads it. Both write the
        // same change on top of it.
        bool read = true;
        const QUuid held = Export(cache, model, previous, &read);
        EXPECT_FALSE(read);
        // Only the stream's newest version takes a new version: the held
        // one's catalogue row is set aside while the fresh session writes
        // the same change on top of `previous`, and then put back.
        auto setAside = [&](const QUuid& from, const QUuid& to) {
            QSqlQuery move(cache.session->GetPersistenceManager()->GetFirmDirectoryDatabase(cache.user.firmId).database);
            move.prepare("UPDATE SceneGraphCatalog SET id = :to WHERE id = :from AND version = :version");
            move.bindValue(":to", to.toString());
            move.bindValue(":from", from.toString());
            move.bindValue(":version", held.toString());
            EXPECT_TRUE(move.exec());
        };
        const QUuid aside = QUuid::createUuid();
        if (held != previous)
            setAside(cache.modelStreamId, aside);
        others.push_back(OtherSession(cache));
        const QUuid loaded = ExportWith(others.back(), cache, model, previous, &read);
        EXPECT_TRUE(read);
        if (held != previous)
            setAside(aside, cache.modelStreamId);
        ASSERT_EQ(held == previous, loaded == previous);
        if (held != previous) {
            const QList<std::string> heldLists = StoredLists(cache, held, held);
            EXPECT_FALSE(heldLists.isEmpty());
            EXPECT_EQ(heldLists, StoredLists(cache, loaded, held));
        }
        previous = held;
    }
}

TEST(PreviousVersion, HeldStateWritesTheDiffsAReadOneWrites)
{
    ExpectHeldAndReadStatesWriteTheSame(int(Sequence().size()) - 1);
}

// A fresh session that reads a history of 20 versions, with moves of nodes
// and groups in many of them, writes what the session that followed them.
TEST(PreviousVersion, HeldStateWritesTheDiffsAReadOneWritesAfterTwentyVersions)
{
    ExpectHeldAndReadStatesWriteTheSame(20);
}

// A stored value that the comparison with the previous version reads and
// that does not parse, met by a new session (as after a restart): the
// export records an error naming the value and stores nothing.
TEST(PreviousVersion, ADamagedPreviousVersionFailsTheExportAndStoresNothing)
{
    using TestDamage::Damage;
    struct Case {
        const char* what;
        const char* table;
        const char* column;
        bool ofFirstVersion;  // else of the second
        Damage damage;
        const google::protobuf::MessageLite& type;
    };
    const q4pb::SceneGraphDiffList list;
    const q4pb::MeshData mesh;
    const Case cases[] = {
        {"a node list cut short", "SceneGraphNodeDiffStream", "protobuf_bytes", false, Damage::CutShort, list},
        {"a node list of random bytes", "SceneGraphNodeDiffStream", "protobuf_bytes", false, Damage::Garbage, list},
        {"a mesh list", "MeshDataDiffStream", "protobuf_bytes", true, Damage::CutShort, list},
        {"a property list", "ObjectPropertyDiffStream", "protobuf_bytes", false, Damage::Garbage, list},
        {"a mesh row", "MeshData", "protobuf_bytes", true, Damage::CutShort, mesh},
        // Values that parse only when missing required fields are allowed,
        // or that are empty where their message has required fields.
        {"an emptied node list", "SceneGraphNodeDiffStream", "protobuf_bytes", false, Damage::Emptied, list},
        {"an emptied node list of the first version", "SceneGraphNodeDiffStream", "protobuf_bytes", true,
         Damage::Emptied, list},
        {"a node list without its scene id", "SceneGraphNodeDiffStream", "protobuf_bytes", false,
         Damage::RequiredFieldDropped, list},
        {"an emptied mesh list", "MeshDataDiffStream", "protobuf_bytes", true, Damage::Emptied, list},
        {"an emptied property list", "ObjectPropertyDiffStream", "protobuf_bytes", false, Damage::Emptied, list},
        {"an emptied mesh row", "MeshData", "protobuf_bytes", true, Damage::Emptied, mesh},
        {"a mesh row without its guid", "MeshData", "protobuf_bytes", true, Damage::RequiredFieldDropped, mesh},
    };
    const QColor none;
    const QList<Item> first = {{1, 0, "Wall", true, 0, 0, "", "", none},
                               {2, 0, "Level", false, 0, 0, "", "", none},
                               {3, 2, "Door", true, 0, 1.0, "New", "", none}};
    QList<Item> second = first;
    second[2].x = 2.0;
    second[2].fire = QStringLiteral("EI 30");
    QList<Item> third = second;
    third[0].shift = 0.25;  // the wall's mesh changes: its stored mesh is read
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const QUuid v1 = Export(cache, first, QUuid());
        const QUuid v2 = Export(cache, second, v1);
        ASSERT_FALSE(v2.isNull());
        PersistenceManager_SQL* manager = cache.session->GetPersistenceManager();
        ASSERT_TRUE(manager->GetSceneGraphPersistence()->ExplodeMeshData(cache.modelStreamId, v2, cache.user.firmId).success);
        const QSqlDatabase db = manager->GetSceneGraphDatabase(cache.modelStreamId, cache.user.firmId).database;
        const QString where = QString::fromLatin1(c.table) == QLatin1String("MeshData")
            ? QStringLiteral("id = '") + GuidHelper::Xor(Id(1), Id(4242)).toString() + QLatin1Char('\'')
            : QStringLiteral("version = '") + (c.ofFirstVersion ? v1 : v2).toString() + QLatin1Char('\'');
        ASSERT_GE(TestDamage::DamageRows(db, c.table, c.column, where, c.damage, c.type), 1);
        auto count = [&db](const char* table) {
            QSqlQuery query(db);
            return query.exec(QStringLiteral("SELECT count(*) FROM ") + table) && query.next() ? query.value(0).toInt()
                                                                                            : -1;
        };
        const char* const tables[] = {"SceneGraphInfo", "SceneGraphNodeDiffStream", "MeshDataDiffStream",
                                      "ObjectPropertyDiffStream"};
        QList<int> before;
        for (const char* table : tables)
            before << count(table);

        std::unique_ptr<ModelExporterUI> restarted = OtherSession(cache);
        std::swap(restarted, cache.session);
        QString error;
        const QUuid written = Export(cache, third, v2, nullptr, &error);
        std::swap(restarted, cache.session);
        EXPECT_TRUE(written.isNull());
        EXPECT_TRUE(error.contains(QStringLiteral("damaged data: the stored bytes of ") + c.table + " row"))
            << error.toStdString();
        QList<int> after;
        for (const char* table : tables)
            after << count(table);
        EXPECT_EQ(after, before);
    }
}

}  // namespace

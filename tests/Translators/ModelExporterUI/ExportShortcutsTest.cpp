// The exact shortcuts of the export's comparisons: each must give the
// answer of the full comparison it stands in for, on a table of cases and
// on the diffs a real previous version gives.

#include "ExportTestSupport.h"

#include "GuidHelper.h"
#include "MeshData.h"
#include "ModelExporter.h"
#include "ObjectProperty.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "Record.pb.h"
#include "SceneGraphDiffList.pb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using ExportTest::Cache;

class ModelExporterTestAccess {
public:
    // The encoded diffs of the pending list of a subtype (its header, which
    // carries the exporter's own resulting version, left out).
    static QByteArray PendingDiffs(const ModelExporter& exporter, int subType)
    {
        const auto& list = exporter.pendingLists[subType];
        return list.bytes.mid(list.headerSize);
    }
    static void SetByteLimit(ModelExporter& exporter, int limit) { exporter.byteLimit = limit; }
};

namespace {

QUuid Id(int n)
{
    return QUuid(uint(n), 0x7171, 0x8282, 1, 2, 3, 4, 5, 6, 7, 8);
}

// The comparison the record overload makes: the record of (group, name,
// text) as its kind builds it, read back and compared as texts.
bool FullComparison(const InternedProperty& stored, const QString& group, const QString& name, const QString& text)
{
    BasicObjectProperty record(Id(1), Id(2), group, name);
    record.SetPropertyValue(text, QString());
    q4pb::Record message;
    record.ToProto(message);
    const InternedProperty current = InternedProperty::FromObjectProperty(message);
    return current.group == stored.group && current.name == stored.name &&
           current.value.toString() == stored.value.toString();
}

TEST(PropertyShortcut, SameAnswerAsTheRecordComparison)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString zeroInside = QString::fromLatin1("A\0B", 3);
    const QString loneHigh = QString(QChar(0xD800)) + QStringLiteral("x");
    const QString loneLow = QStringLiteral("x") + QChar(0xDC00);
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");  // one character outside the BMP
    struct Case {
        QString storedGroup, storedName;
        QVariant storedValue;
        QString group, name, text;
        bool same;  // what both comparisons answer
    };
    const Case cases[] = {
        {"Identity", "Mark", QStringLiteral("M1"), "Identity", "Mark", "M1", true},
        {"Identity", "Mark", QStringLiteral("M1"), "Identity", "Mark", "M2", false},
        {"Identity", "Mark", QStringLiteral("M1"), "identity", "Mark", "M1", false},
        {"Identity", "Mark", QStringLiteral("M1"), "Identity", "Mark ", "M1", false},
        // empty and absent values read as the empty text
        {"", "", QString(), "", "", "", true},
        {"", "", QStringLiteral(""), QString(), QString(), QString(), true},
        {"G", "N", QVariant(), "G", "N", "", true},
        {"G", "N", QStringLiteral(" "), "G", "N", "", false},
        // group and name are cut at a zero character, the value is not
        {"A", "N", QStringLiteral("v"), zeroInside, "N", "v", true},
        {zeroInside, "N", QStringLiteral("v"), zeroInside, "N", "v", false},
        {"G", "A", QStringLiteral("v"), "G", zeroInside, "v", true},
        {"G", "N", zeroInside, "G", "N", zeroInside, true},
        {"G", "N", QStringLiteral("A"), "G", "N", zeroInside, false},
        // surrogates: a pair survives UTF-8, a lone one does not
        {"G", "N", pair, "G", "N", pair, true},
        {"G", "N", loneHigh, "G", "N", loneHigh, false},
        {"G", "N", loneLow, "G", "N", loneLow, false},
        {loneHigh, "N", QStringLiteral("v"), loneHigh, "N", "v", false},
        {"G", loneLow, QStringLiteral("v"), "G", loneLow, "v", false},
        // stored values of other kinds are compared by their text
        {"G", "N", QVariant(12), "G", "N", "12", true},
        {"G", "N", QVariant(12), "G", "N", "12.0", false},
        {"G", "N", QVariant(nan), "G", "N", "nan", true},
        {"G", "N", QVariant(nan), "G", "N", "NaN", false},
        // a stored zero of either sign reads "0"
        {"G", "N", QVariant(-0.0), "G", "N", "-0", false},
        {"G", "N", QVariant(-0.0), "G", "N", "0", true},
        {"G", "N", QVariant(0.0), "G", "N", "-0", false},
        {"G", "N", QStringLiteral("-0.0"), "G", "N", "0.0", false},
        {"Pr\xc3\xbc" "fung", "Gr\xc3\xb6\xc3\x9f" "e", QString::fromUtf8("\xe2\x82\xac"),
         QString::fromUtf8("Pr\xc3\xbc" "fung"), QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e"),
         QString::fromUtf8("\xe2\x82\xac"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(++n);
        InternedProperty stored;
        stored.group = c.storedGroup;
        stored.name = c.storedName;
        stored.value = c.storedValue;
        const bool full = FullComparison(stored, c.group, c.name, c.text);
        EXPECT_EQ(full, c.same);
        EXPECT_EQ(ModelExporter::SameAsStored(stored, c.group, c.name, c.text), full);
    }
}

// One property of the table below: group, name and value text.
struct Property {
    QString group, name, text;
};

// Exports objects 1 to 3, each with a mesh and the given properties.
QUuid ExportProperties(Cache& cache, const QHash<int, QList<Property>>& properties)
{
    ExportFileRecord record = cache.Record();
    record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    auto t = cache.Open(record);
    for (int o = 1; o <= 3; ++o) {
        t->CreateObject(Id(o), QStringLiteral("object %1").arg(o));
        t->AddObjectToParent(Id(o), cache.modelStreamId);
        for (const Property& p : properties.value(o))
            t->AddObjectProperty(Id(o), p.group, p.name, p.text);
        const QUuid mesh = GuidHelper::Xor(Id(o), Id(500));
        t->AddVertex(mesh, 0, 0, 0);
        t->AddVertex(mesh, 1, 0, 0);
        t->AddVertex(mesh, 0, 1, 0);
        t->AddTriangle(mesh, 0, 1, 2);
        t->ExportMesh(mesh);
        t->SetObjectWithMesh(Id(o), mesh);
    }
    t->Commit(QString());
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    return t->GetCommittedVersion();
}

// The stored properties of the version the cases below are compared with.
const QHash<int, QList<Property>> kFirstProperties{
    {1, {{"A", "a", "1"}, {"A", "b", "2"}, {"B", "c", ""}, {"B", "d", "x"}}},
    {2, {{"A", "a", "1"}}},
};

// Each case gives one object's properties again: reordered, changed,
// missing, added, repeated, and an object that had none.
struct PropertyCase {
    int object;
    QList<Property> properties;
    bool keepOthers;
};
const PropertyCase kPropertyCases[] = {
    {1, {{"A", "a", "1"}, {"A", "b", "2"}, {"B", "c", ""}, {"B", "d", "x"}}, false},
    {1, {{"B", "d", "x"}, {"A", "b", "3"}, {"A", "a", "1"}, {"C", "e", "new"}}, false},
    {1, {{"B", "d", "x"}, {"A", "b", "3"}, {"A", "a", "1"}, {"C", "e", "new"}}, true},
    {1, {{"A", "a", "1"}, {"A", "a", "9"}, {"A", "a", "1"}}, false},
    {1, {}, false},
    {2, {{"A", "a", ""}}, false},
    {2, {{"A", "a", QString::fromLatin1("1\0", 2)}}, false},
    {3, {{"A", "a", "1"}}, false},
    {3, {}, false},
};

// The diff list holding exactly `diffs` serialized: the bytes its encoded
// entries must be.
QByteArray AsEntries(const std::vector<q4pb::SceneGraphDiff>& diffs)
{
    q4pb::SceneGraphDiffList list;
    for (const q4pb::SceneGraphDiff& diff : diffs)
        *list.add_diff_list() = diff;
    return QByteArray::fromStdString(list.SerializePartialAsString());
}

// Each encoded property diff is the serialization of the diff's message
// built as the message of its parts: its type, its affected guid and
// either the removed property's guid or its record, the ids as
// GuidHelper::ToProto fills them.
void ExpectDiffsAsTheirMessages(const QByteArray& entries)
{
    q4pb::SceneGraphDiffList parsed;
    ASSERT_TRUE(parsed.ParsePartialFromArray(entries.constData(), entries.size()));
    std::vector<q4pb::SceneGraphDiff> built;
    for (const q4pb::SceneGraphDiff& diff : parsed.diff_list()) {
        q4pb::SceneGraphDiff message;
        message.set_diff_type(diff.diff_type());
        GuidHelper::ToProto(GuidHelper::FromProto(diff.affected_guid()), message.mutable_affected_guid());
        if (diff.diff_type() == q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY)
            GuidHelper::ToProto(GuidHelper::FromProto(diff.guid()), message.mutable_guid());
        else
            *message.mutable_record() = diff.record();
        built.push_back(message);
    }
    EXPECT_EQ(AsEntries(built).toHex().toStdString(), entries.toHex().toStdString());
}

// A new stream's property diffs, written from the inputs' records in wire
// form, are the serialized messages of ADD diffs holding the records
// MakePropertyRecord makes, for records whose lengths take one to three
// varint bytes and texts of every kind.
TEST(PropertyShortcut, NewStreamDiffsAsTheirMessages)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QString long1 = QString(120, QChar('x')), long2 = QString(20000, QChar(0x20AC));
    const QList<Property> properties = {
        {"A", "a", ""},
        {"A", "b", "1"},
        {"", "", QString::fromUtf8("\xc3\xa4 \xf0\x9f\x98\x80")},
        {"G", "n", QString(QChar(0xD800)) + QString(QChar(0)) + QStringLiteral("z")},
        {"G", "long", long1},
        {"G", "longer", long2},
    };
    SceneGraphRootNode root;
    root.SetGuid(cache.modelStreamId);
    PersistenceManager* manager = cache.session->GetPersistenceManager();
    ModelExporter exporter(cache.projectId, manager, cache.user, &root, QUuid());
    std::vector<q4pb::SceneGraphDiff> expected;
    for (int o = 1; o <= 3; ++o) {
        const QUuid object = Id(o);
        QVector<ModelExporter::PropertyInput> inputs;
        for (const Property& p : properties) {
            const QUuid id = t->MakePropertyId(object, p.group, p.name);
            inputs.append({id, p.group, p.name, p.text});
            q4pb::SceneGraphDiff diff;
            diff.set_diff_type(q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY);
            GuidHelper::ToProto(object, diff.mutable_affected_guid());
            t->MakePropertyRecord(object, id, p.group, p.name, p.text, diff.mutable_record());
            expected.push_back(diff);
        }
        const ModelExporter::RecordWriter write = [&](const ModelExporter::PropertyInput& input, std::string& out) {
            t->WritePropertyRecord(object, input.id, input.group, input.name, input.text, out);
        };
        ASSERT_TRUE(exporter.AddObjectPropertyDiffs(object, inputs, write, false));
    }
    EXPECT_EQ(exporter.GetCounters().propertiesAdded, uint32_t(expected.size()));
    const QByteArray entries = ModelExporterTestAccess::PendingDiffs(exporter, OBJECT_PROPERTY);
    EXPECT_EQ(entries.toHex().toStdString(), AsEntries(expected).toHex().toStdString());
}

// A mesh's diff, written in wire form, is the serialized ADD_MESH_DATA
// diff of the message ToProto fills; a diff of exactly the list's byte
// limit is written, one a byte over it gives the mesh's bounding box.
TEST(MeshDiffs, WrittenAsTheirMessages)
{
    Cache cache;
    PersistenceManager* manager = cache.session->GetPersistenceManager();
    auto meshOf = [](int n, int triangles, bool uv) {
        MeshDataPtr mesh(new MeshData(QString::fromUtf8("M\xc3\xa4sh ") + QString::number(n)));
        mesh->SetGuid(GuidHelper::Xor(Id(n), Id(900)));
        for (int i = 0; i < triangles + 2; ++i)
            mesh->AddVertex(i, i % 7, -0.5 * i);
        mesh->AddNormal(MeshPoint(0, 0, 1));
        if (uv)
            mesh->AddTexCoord(0.25f, 0.75f);
        for (int i = 0; i < triangles; ++i)
            mesh->AddTriangle(MeshTriangle(i, i + 1, i + 2, 0, 0, -1, uv ? 0 : -1, -1, -1));
        return mesh;
    };
    auto diffOf = [](const MeshData& mesh) {
        q4pb::SceneGraphDiff diff;
        diff.set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
        mesh.ToProto(diff.mutable_mesh_data());
        return diff;
    };
    {
        SceneGraphRootNode root;
        root.SetGuid(cache.modelStreamId);
        ModelExporter exporter(cache.projectId, manager, cache.user, &root, QUuid());
        std::vector<q4pb::SceneGraphDiff> expected;
        int n = 0;
        for (const int triangles : {0, 1, 40, 5000}) {
            for (const bool uv : {false, true}) {
                const MeshDataPtr mesh = meshOf(++n, triangles, uv);
                expected.push_back(diffOf(*mesh));
                exporter.AddMeshDataDiff(mesh);
            }
        }
        EXPECT_EQ(ModelExporterTestAccess::PendingDiffs(exporter, MESH_DATA).toHex().toStdString(),
                  AsEntries(expected).toHex().toStdString());
        EXPECT_TRUE(exporter.SubstitutedMeshes().isEmpty());
    }
    const MeshDataPtr mesh = meshOf(20, 300, false);
    const int size = int(diffOf(*mesh).ByteSizeLong());
    for (const int over : {0, 1}) {
        SCOPED_TRACE(over);
        SceneGraphRootNode root;
        root.SetGuid(cache.modelStreamId);
        ModelExporter exporter(cache.projectId, manager, cache.user, &root, QUuid());
        ModelExporterTestAccess::SetByteLimit(exporter, size - over);
        exporter.AddMeshDataDiff(mesh);
        q4pb::SceneGraphDiffList list;
        const QByteArray entries = ModelExporterTestAccess::PendingDiffs(exporter, MESH_DATA);
        ASSERT_TRUE(list.ParsePartialFromArray(entries.constData(), entries.size()));
        ASSERT_EQ(list.diff_list_size(), 1);
        EXPECT_EQ(GuidHelper::FromProto(list.diff_list(0).mesh_data().guid()), mesh->GetGuid());
        if (over) {
            EXPECT_EQ(exporter.SubstitutedMeshes(), QList<QUuid>{mesh->GetGuid()});
            EXPECT_EQ(list.diff_list(0).mesh_data().name(), (mesh->GetName() + " BoundingBox").toStdString());
        } else {
            EXPECT_TRUE(exporter.SubstitutedMeshes().isEmpty());
            EXPECT_EQ(entries.toHex().toStdString(), AsEntries({diffOf(*mesh)}).toHex().toStdString());
        }
    }
}

TEST(PropertyShortcut, SameDiffsAsTheRecords)
{
    Cache cache;
    const QUuid version = ExportProperties(cache, kFirstProperties);
    ASSERT_FALSE(version.isNull());
    const auto& cases = kPropertyCases;
    using Case = PropertyCase;
    auto t = cache.Open(cache.Record(version));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(++n);
        SceneGraphRootNode rootA, rootB;
        rootA.SetGuid(cache.modelStreamId);
        rootB.SetGuid(cache.modelStreamId);
        PersistenceManager* manager = cache.session->GetPersistenceManager();
        ModelExporter byRecords(cache.projectId, manager, cache.user, &rootA, version);
        ModelExporter byInputs(cache.projectId, manager, cache.user, &rootB, version);
        ASSERT_FALSE(byRecords.HasError()) << byRecords.GetError().toStdString();

        const QUuid object = Id(c.object);
        QVector<ModelExporter::PropertyInput> inputs;
        QList<q4pb::Record> records;
        for (const Property& p : c.properties) {
            inputs.append({t->MakePropertyId(object, p.group, p.name), p.group, p.name, p.text});
            records.append(q4pb::Record());
            t->MakePropertyRecord(object, p.group, p.name, p.text, &records.last());
        }
        int made = 0;
        const ModelExporter::RecordWriter write = [&](const ModelExporter::PropertyInput& input, std::string& out) {
            const int i = int(&input - inputs.constData());
            out = records[i].SerializePartialAsString();
            ++made;
        };
        const QList<q4pb::Record> given = records;
        ASSERT_TRUE(byRecords.AddObjectPropertyDiffs(object, given, c.keepOthers));
        ASSERT_TRUE(byInputs.AddObjectPropertyDiffs(object, inputs, write, c.keepOthers));

        const ModelExporter::Counters& a = byRecords.GetCounters();
        const ModelExporter::Counters& b = byInputs.GetCounters();
        EXPECT_EQ(a.propertiesAdded, b.propertiesAdded);
        EXPECT_EQ(a.propertiesUpdated, b.propertiesUpdated);
        EXPECT_EQ(a.propertiesRemoved, b.propertiesRemoved);
        EXPECT_EQ(uint32_t(made), b.propertiesAdded + b.propertiesUpdated);
        EXPECT_EQ(ModelExporterTestAccess::PendingDiffs(byInputs, OBJECT_PROPERTY),
                  ModelExporterTestAccess::PendingDiffs(byRecords, OBJECT_PROPERTY));
        ExpectDiffsAsTheirMessages(ModelExporterTestAccess::PendingDiffs(byInputs, OBJECT_PROPERTY));
    }
}

// One exporter given every case in turn, by records and by inputs in
// alternation, writes each case's diffs exactly as an exporter given that
// case alone: nothing of one object's diffs reaches the next one's.
TEST(PropertyShortcut, EachObjectsDiffsAsAlone)
{
    Cache cache;
    const QUuid version = ExportProperties(cache, kFirstProperties);
    ASSERT_FALSE(version.isNull());
    auto t = cache.Open(cache.Record(version));
    PersistenceManager* manager = cache.session->GetPersistenceManager();
    SceneGraphRootNode sharedRoot;
    sharedRoot.SetGuid(cache.modelStreamId);
    ModelExporter shared(cache.projectId, manager, cache.user, &sharedRoot, version);
    ASSERT_FALSE(shared.HasError()) << shared.GetError().toStdString();
    // Each case's properties given to `exporter`, the odd ones as records.
    auto give = [&](ModelExporter& exporter, const PropertyCase& c, int n) {
        const QUuid object = Id(c.object);
        if (n % 2) {
            QList<q4pb::Record> records;
            for (const Property& p : c.properties) {
                records.append(q4pb::Record());
                t->MakePropertyRecord(object, p.group, p.name, p.text, &records.last());
            }
            return exporter.AddObjectPropertyDiffs(object, records, c.keepOthers);
        }
        QVector<ModelExporter::PropertyInput> inputs;
        for (const Property& p : c.properties)
            inputs.append({t->MakePropertyId(object, p.group, p.name), p.group, p.name, p.text});
        const ModelExporter::RecordWriter write = [&](const ModelExporter::PropertyInput& input, std::string& out) {
            t->WritePropertyRecord(object, input.id, input.group, input.name, input.text, out);
        };
        return exporter.AddObjectPropertyDiffs(object, inputs, write, c.keepOthers);
    };
    QByteArray alone;
    int n = 0;
    for (const PropertyCase& c : kPropertyCases) {
        SCOPED_TRACE(++n);
        SceneGraphRootNode root;
        root.SetGuid(cache.modelStreamId);
        ModelExporter single(cache.projectId, manager, cache.user, &root, version);
        ASSERT_TRUE(give(single, c, n));
        alone += ModelExporterTestAccess::PendingDiffs(single, OBJECT_PROPERTY);
        ASSERT_TRUE(give(shared, c, n));
        EXPECT_EQ(ModelExporterTestAccess::PendingDiffs(shared, OBJECT_PROPERTY), alone);
    }
    EXPECT_FALSE(alone.isEmpty());
}

// A node whose fields are the same values as stored is unchanged without
// rebuilding both from messages; every other case takes the full
// comparison, whose answer (within its tolerance, through the message's
// text conversion) the export must keep.
TEST(NodeShortcut, SameAnswerAsTheMessageComparison)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString loneHigh = QString(QChar(0xD800)) + QStringLiteral("x");
    struct Fields {
        QString name;
        QString uniqueId;
        double x;
    };
    struct Case {
        Fields stored, current;
        bool updated;
    };
    const Case cases[] = {
        {{"Wall", "u1", 1.0}, {"Wall", "u1", 1.0}, false},
        {{"Wall", "u1", 1.0}, {"Wall", "u1", 1.0 + 1e-9}, false},  // within the tolerance
        {{"Wall", "u1", 1.0}, {"Wall", "u1", 1.001}, true},
        {{"Wall", "u1", 0.0}, {"Wall", "u1", -0.0}, false},
        {{"Wall", "u1", nan}, {"Wall", "u1", nan}, false},
        {{loneHigh, "u1", 1.0}, {loneHigh, "u1", 1.0}, false},  // stored as U+FFFD, read back alike
        {{"Wall", "u1", 1.0}, {"Wall 2", "u1", 1.0}, true},
        {{"Wall", "u1", 1.0}, {"Wall", "u2", 1.0}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(++n);
        Cache cache;
        const QUuid object = Id(1), mesh = Id(2);
        auto exportOnce = [&](const Fields& f, const QUuid& previous) {
            auto t = cache.Open(cache.Record(previous));
            t->CreateObject(object, f.name);
            t->AddObjectToParent(object, cache.modelStreamId);
            t->SetObjectSourceIds(object, 7, f.uniqueId);
            Matrix4x4 place;
            place.Translate(f.x, 0, 0);
            t->SetObjectTransform(object, place);
            t->AddVertex(mesh, 0, 0, 0);
            t->AddVertex(mesh, 1, 0, 0);
            t->AddVertex(mesh, 0, 1, 0);
            t->AddTriangle(mesh, 0, 1, 2);
            t->ExportMesh(mesh);
            t->SetObjectWithMesh(object, mesh);
            t->Commit(QString());
            EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
            return std::make_pair(t->GetCommittedVersion(), t->GetSummary());
        };
        const QUuid v1 = exportOnce(c.stored, QUuid()).first;
        const auto second = exportOnce(c.current, v1);
        EXPECT_EQ(second.first != v1, c.updated) << second.second.toStdString();
    }
}

}  // namespace

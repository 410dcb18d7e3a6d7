// The export session's units and version texts, the transaction's
// identifiers, transforms, geometry calls, mesh splitting and error texts.

#include "ExportTestSupport.h"

#include "Cylinder.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "MeshData.h"
#include "MeshNode.h"
#include "ModelExporter.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "DateTime.pb.h"
#include "Record.pb.h"
#include "SceneGraph.pb.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using ExportTest::Cache;

namespace {

const QUuid kStream(0x12345678, 0x9abc, 0xdef0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88);

Matrix4x4 Translation(double x, double y, double z)
{
    Matrix4x4 m;
    m.Translate(x, y, z);
    return m;
}

// --- session ---------------------------------------------------------------

TEST(Units, FactorsAndNamesByPrefix)
{
    const struct {
        const char* text;
        double factor;
        const char* name;
    } cases[] = {
        {"Feet", 0.3048, "feet"},          {"  FT  ", 0.3048, "feet"},       {"foot", 0.3048, "feet"},
        {"Meters", 1.0, "meters"},         {"metres", 1.0, "meters"},        {"in", 1.0, ""},
        {"Millimeters", 0.001, "millimeters"}, {"", 1.0, ""},                {"Kilometres", 1000.0, "kilometers"},
        {"m", 1.0, ""},                    {"cm", 0.01, "centimeters"},     {"Miles", 1609.344, "miles"},
        {"yards", 0.9144, "yards"},        {"Inches", 0.0254, "inches"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ModelExporterUI::GetUnitFactor(QString::fromLatin1(c.text)), c.factor) << c.text;
        EXPECT_EQ(ModelExporterUI::NormalizeUnitName(QString::fromLatin1(c.text)), QString::fromLatin1(c.name))
            << c.text;
    }
    EXPECT_EQ(ModelExporterUI::GetUnitNames().size(), 8);
}

TEST(Session, PluginVersionAndHostKind)
{
    int major, minor, patch;
    ModelExporterUI::ParsePluginVersion("3.10.7.1", major, minor, patch);
    EXPECT_EQ(QList<int>({major, minor, patch}), QList<int>({3, 10, 7}));
    ModelExporterUI::ParsePluginVersion("3.10", major, minor, patch);
    EXPECT_EQ(QList<int>({major, minor, patch}), QList<int>({0, 0, 0}));
    ModelExporterUI::ParsePluginVersion("", major, minor, patch);
    EXPECT_EQ(QList<int>({major, minor, patch}), QList<int>({0, 0, 0}));

    Cache cache(QStringLiteral("revit"));
    EXPECT_EQ(cache.session->GetHostKind(), "REVIT");
    EXPECT_EQ(cache.session->GetPluginVersionText(), "3.10.7");
    // A second log set-up leaves the configuration file as it is.
    QFile config(cache.session->LogConfigurationPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray first = config.readAll();
    config.close();
    EXPECT_TRUE(first.contains("log4j.logger.REVIT=INFO, q4File"));
    EXPECT_TRUE(cache.session->SetUpLogging());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), first);
}

// --- identifiers -----------------------------------------------------------

struct GuidCase {
    int mode;
    const char* host;
    QString text;
    const char* expected;
};

// Expected values computed independently (SHA-256, the fingerprint
// polynomial and the byte orders written out by hand in another language).
TEST(GuidGeneration, VectorsOfEveryMode)
{
    const QString wall = QStringLiteral("Wall-0001 Level 2");
    const QString door = QString::fromUtf8("T\xc3\xbcr");
    const GuidCase cases[] = {
        {0, "TESTER", wall, "{587f4150-666a-5948-b6b6-e9d1b5b78dd0}"},
        {0, "TESTER", door, "{5be25f3c-4b5a-6978-8796-a5b4c3d2e1f0}"},
        {1, "REVIT", wall, "{60d6045f-c1e7-85ab-ad9e-7f61dc04857a}"},
        {1, "TESTER", wall, "{4a4b1728-fcd6-87b8-a794-da95e0d1fa58}"},
        {2, "TESTER", wall, "{af65856e-182c-00a7-ebe3-ceffc31f1979}"},
        {2, "TESTER", door, "{12345678-3dfc-0faf-1122-33445532f63b}"},
        {2, "TESTER", QString(), "{12345678-9abc-def0-1122-334455667788}"},
        {3, "TESTER", wall, "{5d0e3a36-8350-2f62-0f99-cb7e2274f8c5}"},
        {3, "TESTER", door, "{3b96aa01-2b36-a22b-623c-7731e30b52cd}"},
        {3, "TESTER", QString(), "{12345678-9abc-def0-1122-334455667788}"},
        {4, "TESTER", wall, "{5c586c37-76a5-4c01-0f99-cb7e2274f8c5}"},
        {4, "TESTER", QString(), "{b4b148bc-fd40-867f-2f4c-5e97b45b76f9}"},
        {5, "NAVIS", wall, "{5c586c37-76a5-4c01-0f99-cb7e2274f8c5}"},
        {5, "NAVIS", door, "{6bc8f451-100d-058c-623c-7731e30b52cd}"},
        {6, "TESTER", wall, "{00000000-0000-0000-0000-000000000000}"},
    };
    for (const GuidCase& c : cases) {
        Cache cache(QString::fromLatin1(c.host));
        ExportFileRecord record = cache.Record();
        record.modelStreamId = kStream;
        auto transaction = cache.Open(record, c.mode);
        ASSERT_FALSE(transaction->HasError()) << transaction->GetError().toStdString();
        EXPECT_EQ(transaction->MakeGuidFromText(c.text).toString(), QString::fromLatin1(c.expected))
            << "mode " << c.mode << " " << c.text.toStdString();
    }
}

TEST(GuidGeneration, ModeRelations)
{
    Cache cache;
    ExportFileRecord record = cache.Record();
    record.modelStreamId = kStream;
    auto mode0 = cache.Open(record, 0);
    auto mode2 = cache.Open(record, 2);
    auto mode3 = cache.Open(record, 3);
    auto mode1 = cache.Open(record, 1);
    const QString text = QStringLiteral("Wall-0001 Level 2");
    // Modes 0 and 3 share the fingerprint bytes unmixed; mode 2 mixes in the
    // model id; mode 1 reads them in network order.
    EXPECT_EQ(mode0->MakeFingerprintGuid(text), mode3->MakeFingerprintGuid(text));
    EXPECT_EQ(mode0->MakeFingerprintGuid(text).toString(), "{bd51d316-8290-de57-fac1-fdbb96796ef1}");
    EXPECT_EQ(GuidHelper::Xor(mode2->MakeFingerprintGuid(text), kStream), mode0->MakeFingerprintGuid(text));
    EXPECT_EQ(mode1->MakeFingerprintGuid(text), GuidHelper::FromText(text));
    // Mode 0 ignores everything after the 16th Latin-1 character.
    EXPECT_EQ(mode0->MakeGuidFromText("ABCDEFGHIJKLMNOPqrs"), mode0->MakeGuidFromText("ABCDEFGHIJKLMNOPxyz"));
    // Mode 4 depends on the model stream.
    ExportFileRecord other = record;
    other.modelStreamId = QUuid::createUuid();
    EXPECT_NE(cache.Open(other, 4)->MakeGuidFromText(text), cache.Open(record, 4)->MakeGuidFromText(text));
    // Mode 1 in a Revit host does not depend on the host model id.
    Cache revit(QStringLiteral("REVIT"));
    ExportFileRecord a = revit.Record(), b = revit.Record();
    a.modelStreamId = b.modelStreamId = kStream;
    b.hostModelId = QUuid::createUuid();
    EXPECT_EQ(revit.Open(a, 1)->MakeGuidFromText(text), revit.Open(b, 1)->MakeGuidFromText(text));
    EXPECT_NE(mode1->MakeGuidFromText(text), cache.Open(b, 1)->MakeGuidFromText(text));
    // The positive part of {..0001} cut across x, in mode 2.
    EXPECT_EQ(mode2->MakeFingerprintGuid("00000000-0000-0000-0000-000000000001X").toString(),
              "{6e8df68a-a08f-d91b-bc0e-07a689164f2d}");
    EXPECT_EQ(mode3->MakeFingerprintGuid("{00000000-0000-0000-0000-000000000001}X").toString(),
              "{e9eef974-4074-36b4-b919-8d6159062f71}");
    // The id of a property of an object.
    EXPECT_EQ(mode2->MakePropertyId(QUuid("{00000000-0000-0000-0000-000000000001}"), "Walls", "Area").toString(),
              "{75b26654-4b83-98cd-7f31-fbff179eb1ac}");
}

// --- transforms --------------------------------------------------------------

TEST(Transforms, ConcatenationOrderAndUnknownObjects)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid id = QUuid::createUuid();
    t->CreateObject(id, "Beam");
    Matrix4x4 rotation;
    rotation.SetRotationZ(M_PI / 2);
    t->SetObjectTransform(id, Translation(1, 0, 0));
    t->PostConcatObjectTransform(id, rotation);
    // Translated first, then turned: (0,0,0) ends at (0,1,0).
    double p[3];
    t->GetObjectTransform(id).TransformPoint(0, 0, 0, p);
    EXPECT_NEAR(p[0], 0.0, 1e-12);
    EXPECT_NEAR(p[1], 1.0, 1e-12);
    t->SetObjectTransform(id, Translation(1, 0, 0));
    t->PreConcatObjectTransform(id, rotation);
    // Turned first, then translated.
    t->GetObjectTransform(id).TransformPoint(0, 0, 0, p);
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    EXPECT_NEAR(p[1], 0.0, 1e-12);
    EXPECT_FALSE(t->HasError());
    EXPECT_TRUE(t->GetObjectTransform(QUuid::createUuid()).IsIdentity());
    EXPECT_EQ(t->GetError(), "node not found");
}

TEST(Transforms, SiteTransformRotationAndOffset)
{
    struct Case {
        const char* name;
        double unitFactor;
        bool rotate;
        double angles[3];
        bool offset;
        double offsets[3];
        Matrix4x4 site;
        double point[3];
        double expected[3];
        QStringList lines;
    };
    Matrix4x4 siteFeet = Translation(100, 0, 0);
    const Case cases[] = {
        {"rotation about z", 1.0, true, {0, 0, 90}, false, {}, Matrix4x4(), {1, 0, 0}, {0, 1, 0},
         {"Rotation: Z=90 degrees"}},
        {"no rotation line for zero angles", 1.0, true, {0, 0, 0}, false, {}, Matrix4x4(), {1, 0, 0}, {1, 0, 0}, {}},
        {"offset in metres", 0.3048, false, {}, true, {10, 0, 0}, Matrix4x4(), {0, 0, 0}, {10, 0, 0},
         {"Translation: X=10 meters"}},
        {"site translation in feet", 0.3048, false, {}, false, {}, siteFeet, {0, 0, 0}, {30.48, 0, 0}, {}},
        {"rotation about x first", 1.0, true, {90, 0, 90}, false, {}, Matrix4x4(), {0, 1, 0}, {0, 0, 1},
         {"Rotation: X=90, Z=90 degrees"}},
    };
    for (const Case& c : cases) {
        Cache cache;
        ExportFileRecord record = cache.Record();
        record.unitFactor = c.unitFactor;
        record.siteTransform = c.site;
        if (c.rotate) {
            auto* r = record.exportSettings.mutable_model_rotation();
            r->set_x(c.angles[0]);
            r->set_y(c.angles[1]);
            r->set_z(c.angles[2]);
        }
        if (c.offset) {
            auto* o = record.exportSettings.mutable_model_offset();
            o->set_x(c.offsets[0]);
            o->set_y(c.offsets[1]);
            o->set_z(c.offsets[2]);
        }
        auto t = cache.Open(record);
        double p[3];
        t->GetRoot()->GetTransform(true).TransformPoint(c.point[0], c.point[1], c.point[2], p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 1e-9) << c.name;
        QStringList lines = t->GetInformationLines();
        lines.removeAll("Units: meters");
        lines.removeAll("Coordinate System: ");
        EXPECT_EQ(lines, c.lines) << c.name;
        // A new model stream has no stored site transform.
        EXPECT_TRUE(t->GetSourceSiteTransformOfPreviousVersion().IsIdentity());
        EXPECT_FALSE(t->HasError());
    }
}

TEST(Transforms, ScaleLine)
{
    Cache cache;
    ExportFileRecord record = cache.Record();
    EXPECT_FALSE(cache.Open(record)->GetInformationLines().join("|").contains("Scaling"));
    record.exportSettings.set_model_scale(0.5);
    EXPECT_TRUE(cache.Open(record)->GetInformationLines().contains("Scaling: 0.5"));
}

// --- error texts -------------------------------------------------------------

TEST(Properties, RecordsAsTheirKindMakesThem)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    struct Case {
        const char* group;
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"Identity Data", "Mark", QStringLiteral("M12")},
        {"Identity Data", "Mark", QStringLiteral("M13")},  // the same group and name again
        {"Dimensions", "Length", QStringLiteral("4.25")},
        {"Dimensions", "", QString()},
        {"Pr\xc3\xbc" "fung", "Gr\xc3\xb6\xc3\x9f" "e", QString::fromUtf8("\xc3\xa4 \xe2\x82\xac")},
        {"Cut", "At Zero", QString::fromLatin1("before\0after", 12)},
    };
    const q4pb::FieldMetadata& createdOn = BasicObjectProperty::FMD_CREATED_ON;
    int n = 0;
    for (const Case& c : cases) {
        const QUuid object = QUuid(uint(++n), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        const QString group = QString::fromUtf8(c.group), name = QString::fromUtf8(c.name);
        q4pb::Record mine, kind;
        t->MakePropertyRecord(object, group, name, c.text, &mine);
        BasicObjectProperty record(object, t->MakePropertyId(object, group, name), group, name);
        record.SetPropertyValue(c.text, QString());
        record.ToProto(kind);
        ASSERT_GT(mine.field_size(), createdOn.index());
        ASSERT_GT(kind.field_size(), createdOn.index());
        EXPECT_TRUE(mine.field(createdOn.index()).has_value_timestamp());
        // The time of making differs between the two.
        mine.mutable_field(createdOn.index())->clear_value_timestamp();
        kind.mutable_field(createdOn.index())->clear_value_timestamp();
        EXPECT_EQ(mine.SerializePartialAsString(), kind.SerializePartialAsString()) << c.group << "/" << c.name;
    }
}

namespace {

// A text of up to `length` characters drawn from pieces that take every
// branch of the UTF-8 writing and of the cut at zero: ASCII, two- and
// three-byte characters, pairs, lone surrogates of either half and zeros.
QString GeneratedText(std::mt19937& random, int length)
{
    static const QString pieces[] = {
        QStringLiteral("a"),           QStringLiteral("Z9 ."),
        QString::fromUtf8("\xc3\xa4"), QString::fromUtf8("\xe2\x82\xac"),
        QString::fromUtf8("\xf0\x9f\x98\x80"), QString(QChar(0xD800)),
        QString(QChar(0xDFFF)),        QString(QChar(0)),
        QString::fromUtf8("\xef\xbf\xbf"),
    };
    QString text;
    std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
    while (text.size() < length)
        text += pieces[piece(random)];
    return text.left(length);
}

QUuid GeneratedId(std::mt19937& random)
{
    switch (random() % 8) {
    case 0:
        return QUuid();
    case 1:
        return GuidHelper::kAllOnesId;
    default: {
        uint8_t b[16];
        for (uint8_t& byte : b)
            byte = uint8_t(random());
        return QUuid(uint(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]), ushort(b[4] << 8 | b[5]),
                     ushort(b[6] << 8 | b[7]), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    }
}

}  // namespace

// The records the transaction writes in wire form are, byte for byte, the
// serialization of the record its kind makes (with the same time of
// making), over generated groups, names, values and ids: empty and long
// texts (lengths whose varints take one to three bytes), texts with zeros
// (cut in the group and name, kept in the value), non-ASCII characters and
// lone surrogates; groups and names repeat, as a commit's kinds do.
TEST(Properties, WrittenRecordsAreTheKindsSerialization)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    std::mt19937 random(6811);
    const int lengths[] = {0, 1, 2, 5, 17, 127, 128, 300, 16383, 16384, 20000};
    std::uniform_int_distribution<int> length(0, int(std::size(lengths)) - 1);
    std::vector<QString> groups, names;
    for (int i = 0; i < 6; ++i) {
        groups.push_back(GeneratedText(random, i < 4 ? i * 3 : lengths[length(random)]));
        names.push_back(GeneratedText(random, i < 4 ? i * 2 : lengths[length(random)]));
    }
    const int createdOn = BasicObjectProperty::FMD_CREATED_ON.index();
    std::string written;
    for (int n = 0; n < 400; ++n) {
        SCOPED_TRACE(n);
        const QString& group = groups[random() % groups.size()];
        const QString& name = names[random() % names.size()];
        const QString text = GeneratedText(random, n < 40 ? n : lengths[length(random)]);
        const QUuid object = GeneratedId(random), property = GeneratedId(random);
        t->WritePropertyRecord(object, property, group, name, text, written);

        q4pb::Record mine;
        ASSERT_TRUE(mine.ParseFromString(written));
        ASSERT_GT(mine.field_size(), createdOn);
        ASSERT_TRUE(mine.field(createdOn).has_value_timestamp());
        BasicObjectProperty record(object, property, group, name);
        record.SetPropertyValue(text, QString());
        q4pb::Record kind;
        record.ToProto(kind);
        ASSERT_GT(kind.field_size(), createdOn);
        *kind.mutable_field(createdOn)->mutable_value_timestamp() = mine.field(createdOn).value_timestamp();
        ASSERT_EQ(kind.SerializePartialAsString(), written);

        q4pb::Record made;
        t->MakePropertyRecord(object, property, group, name, text, &made);
        ASSERT_EQ(made.SerializePartialAsString(), written);
    }
}

// Every record of a transaction carries one time of making, that of its
// first record, however long the transaction takes between its records.
TEST(Properties, OneTimeOfMakingPerTransaction)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const int createdOn = BasicObjectProperty::FMD_CREATED_ON.index();
    const QUuid a = QUuid(1u, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), b = QUuid(2u, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    q4pb::Record first, later;
    t->MakePropertyRecord(a, QStringLiteral("Identity Data"), QStringLiteral("Mark"), QStringLiteral("M1"), &first);
    ASSERT_GT(first.field_size(), createdOn);
    const QDateTime made = DateTimeHelper::Convert(first.field(createdOn).value_timestamp());
    ASSERT_TRUE(made.isValid());
    // The clock reads a later millisecond before the next record is made.
    while (QDateTime::currentDateTimeUtc() <= made)
        QThread::usleep(100);
    t->MakePropertyRecord(b, QStringLiteral("Dimensions"), QStringLiteral("Length"), QStringLiteral("2"), &later);
    ASSERT_GT(later.field_size(), createdOn);
    EXPECT_EQ(later.field(createdOn).value_timestamp().SerializeAsString(),
              first.field(createdOn).value_timestamp().SerializeAsString());
}

TEST(Errors, TextsOfTheTransaction)
{
    using Step = std::function<void(ExportTransaction&, const QUuid&)>;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(),
                mesh = QUuid::createUuid();
    // Three vertices, one normal, the given triangles (vertex and normal
    // indices), then ExportMesh.
    auto exportTriangles = [&](ExportTransaction& t, std::initializer_list<std::array<int, 6>> triangles) {
        t.AddVertex(mesh, 0, 0, 0);
        t.AddVertex(mesh, 1, 0, 0);
        t.AddVertex(mesh, 0, 1, 0);
        t.AddNormal(mesh, 0, 0, 1);
        for (const std::array<int, 6>& i : triangles)
            t.AddTriangleWithNormals(mesh, i[0], i[1], i[2], i[3], i[4], i[5]);
        t.ExportMesh(mesh);
    };
    const struct {
        Step step;
        const char* text;
    } cases[] = {
        {[&](ExportTransaction& t, const QUuid&) { t.GetObjectName(a); }, "node not found"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateObject(a, "A"); t.AddObjectToParent(a, b); },
         "parent does not exist"},
        {[&](ExportTransaction& t, const QUuid& root) {
             t.CreateObject(a, "A");
             t.CreateObject(b, "B");
             t.AddObjectToParent(b, a);
             t.AddObjectToParent(a, root);
             t.AddObjectToParent(b, root);
         },
         "object has already been added to parent: A"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateObject(QUuid(), "Nil"); }, "object has null id: Nil"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateObject(a, "A"); t.CreateObject(a, "A2"); },
         "object id already created: A2"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateObject(a, "A"); t.CreateObject(b, "B");
             t.AddObjectToParent(b, a); t.AddObjectToParent(a, b); },
         "object cannot be added below itself: A"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateObject(a, "A"); t.AddObjectToParent(a, a); },
         "object cannot be added below itself: A"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateObject(a, "A"); t.CreateObject(b, "B");
             t.CreateObject(c, "C"); t.AddObjectToParent(b, a); t.AddObjectToParent(c, b);
             t.AddObjectToParent(a, c); },
         "object cannot be added below itself: A"},
        {[&](ExportTransaction& t, const QUuid&) { t.AddTriangle(mesh, 0, 1, 2); }, "mesh not found"},
        {[&](ExportTransaction& t, const QUuid&) { t.GetTriangleCount(mesh); }, "mesh not found"},
        {[&](ExportTransaction& t, const QUuid&) { t.SmoothTriangleNormals(mesh, 0, 1); }, "mesh not found"},
        {[&](ExportTransaction& t, const QUuid&) { t.TransformVertices(mesh, Matrix4x4()); }, "mesh not found"},
        {[&](ExportTransaction& t, const QUuid&) {
             t.AddVertex(mesh, 0, 0, 0); t.AddVertex(mesh, 1, 0, 0); t.AddVertex(mesh, 0, 1, 0);
             t.AddTriangle(mesh, 0, 1, 3);
         },
         "AddTriangle - vertex indices out of range"},
        {[&](ExportTransaction& t, const QUuid&) { t.AddVertex(mesh, 0, 0, 0); t.AddTriangle(mesh, -1, 0, 0); },
         "AddTriangle - vertex indices out of range"},
        {[&](ExportTransaction& t, const QUuid&) { t.AddVertex(mesh, 0, 0, 0); t.CreateCylinder(mesh, 2, 1, 8); },
         "cannot create cylinder on existing mesh"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateCylinder(mesh, 2, 1, 2); },
         "cannot create cylinder with fewer than 3 segments"},
        {[&](ExportTransaction& t, const QUuid&) {
             t.CreateCylinder(mesh, 2, 1, ExportTransaction::kMaxCylinderSegments + 1);
         },
         "cannot create cylinder with more than 49998 segments"},
        {[&](ExportTransaction& t, const QUuid&) { t.CreateCylinder(mesh, 2, 1, INT_MAX); },
         "cannot create cylinder with more than 49998 segments"},
        {[&](ExportTransaction& t, const QUuid&) {
             t.AddVertex(mesh, 0, 0, 0); t.AddVertex(mesh, 1, 0, 0); t.AddVertex(mesh, 0, 1, 0);
             t.AddTriangleWithNormals(mesh, 0, 1, 2, 0, 0, 5);
             t.ExportMesh(mesh);
         },
         "ExportMesh - triangle vertex and/or normal indices out of range"},
        {[&](ExportTransaction& t, const QUuid&) { exportTriangles(t, {{0, 1, 2, 0, -1, 0}}); },
         "ExportMesh - triangle vertex and/or normal indices out of range"},
        {[&](ExportTransaction& t, const QUuid&) { exportTriangles(t, {{0, 1, 2, 0, 0, 0}, {-2, 1, 2, 0, 0, 0}}); },
         "ExportMesh - triangle vertex and/or normal indices out of range"},
        {[&](ExportTransaction& t, const QUuid&) { exportTriangles(t, {{0, 1, 3, 0, 0, 0}}); },
         "ExportMesh - triangle vertex and/or normal indices out of range"},
        {[&](ExportTransaction& t, const QUuid&) { t.SetObjectWithMesh(a, mesh); }, "node not found"},
        {[&](ExportTransaction& t, const QUuid&) { t.GetChildren(a); }, "parent does not exist"},
    };
    for (const auto& c : cases) {
        Cache cache;
        auto t = cache.Open(cache.Record());
        ASSERT_FALSE(t->HasError());
        c.step(*t, cache.modelStreamId);
        EXPECT_EQ(t->GetError(), QString::fromLatin1(c.text));
        EXPECT_TRUE(cache.Log().contains(QString::fromLatin1(c.text))) << c.text;
    }
}

TEST(Objects, ParentsAcceptedInEveryBuildingOrder)
{
    // The cycle check refuses only a node placed below itself (the error
    // table above): top down, bottom up, a subtree placed beside its own
    // branch and under a sibling's are all trees.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(),
                d = QUuid::createUuid();
    const struct {
        const char* name;
        QList<QPair<QUuid, QUuid>> edges;  // object, parent; a null parent is the root
    } cases[] = {
        {"top down", {{a, {}}, {b, a}, {c, b}, {d, c}}},
        {"bottom up", {{d, c}, {c, b}, {b, a}, {a, {}}}},
        {"a built subtree under a sibling", {{c, b}, {b, a}, {d, {}}, {a, d}}},
        {"a built subtree under a leaf", {{b, a}, {c, {}}, {d, c}, {a, d}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Cache cache;
        auto t = cache.Open(cache.Record());
        for (const QUuid& id : {a, b, c, d})
            t->CreateObject(id, "object");
        for (const auto& edge : k.edges)
            t->AddObjectToParent(edge.first, edge.second.isNull() ? cache.modelStreamId : edge.second);
        EXPECT_EQ(t->GetError(), QString());
        for (const auto& edge : k.edges)
            EXPECT_EQ(t->GetObjectParent(edge.first), edge.second.isNull() ? cache.modelStreamId : edge.second);
    }
}

TEST(Objects, ParentingAgreesWithATreeModel)
{
    // Random attachments among a few objects and the root, each checked
    // against a plain parent map: an object already attached is refused, an
    // object hung below itself or its own descendant is refused, anything
    // else is attached. Subtrees join the root's tree whole, and objects
    // below it become parents of subtrees built apart.
    constexpr int kObjects = 7;
    constexpr int kCases = 300;
    Cache cache;
    std::mt19937 random(62);
    for (int k = 0; k < kCases; ++k) {
        auto t = cache.Open(cache.Record());
        ASSERT_FALSE(t->HasError());
        std::vector<QUuid> ids;
        for (int i = 0; i < kObjects; ++i) {
            ids.push_back(QUuid::createUuid());
            t->CreateObject(ids.back(), QStringLiteral("O%1").arg(i));
        }
        // parent[i]: the index of the parent, kObjects for the root, -1 for none.
        std::vector<int> parent(kObjects, -1);
        QString expectedError;
        QStringList steps;
        const int count = std::uniform_int_distribution<int>(1, 3 * kObjects)(random);
        for (int n = 0; n < count; ++n) {
            const int object = std::uniform_int_distribution<int>(0, kObjects - 1)(random);
            const int target = std::uniform_int_distribution<int>(0, kObjects)(random);
            steps << QStringLiteral("O%1 -> %2").arg(object).arg(target == kObjects ? QStringLiteral("root")
                                                                                   : QStringLiteral("O%1").arg(target));
            t->AddObjectToParent(ids[object], target == kObjects ? cache.modelStreamId : ids[target]);
            bool below = false;
            for (int p = target; p != kObjects && p != -1 && !below; p = parent[p])
                below = p == object;
            if (parent[object] != -1)
                expectedError = QStringLiteral("object has already been added to parent: ") +
                                (parent[object] == kObjects ? t->GetRoot()->GetName()
                                                            : QStringLiteral("O%1").arg(parent[object]));
            else if (below)
                expectedError = QStringLiteral("object cannot be added below itself: O%1").arg(object);
            else
                parent[object] = target;
            ASSERT_EQ(t->GetError(), expectedError) << "case " << k << ": " << steps.join(", ").toStdString();
        }
        for (int i = 0; i < kObjects; ++i) {
            const QUuid expected = parent[i] == -1 ? QUuid() : parent[i] == kObjects ? cache.modelStreamId : ids[parent[i]];
            ASSERT_EQ(t->GetObjectParent(ids[i]), expected)
                << "case " << k << ", O" << i << ": " << steps.join(", ").toStdString();
        }
    }
}

TEST(Errors, ConstructionRefusals)
{
    {
        Cache cache;
        ExportFileRecord record = cache.Record();
        record.modelStreamId = QUuid();
        EXPECT_EQ(cache.Open(record)->GetError(), "no model id given");
    }
    {
        Cache cache;
        ModelExporterUI nobody("TESTER", "1.0.0", cache.cacheFolder, User(), cache.projectId);
        ExportTransaction t(&nobody, cache.Record(), 2);
        EXPECT_EQ(t.GetError(), "no user given");
    }
    for (int version : {75, 76}) {
        Cache cache;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema-edit");
            db.setDatabaseName(cache.cacheFolder + "PersistenceManagerSQL/KIV_Master");
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QString("UPDATE SchemaVersion SET version_num = %1").arg(version)));
            db.close();
        }
        QSqlDatabase::removeDatabase("schema-edit");
        auto t = cache.Open(cache.Record());
        if (version == 75)
            EXPECT_EQ(t->GetError(), "Corvane database schema 75 is behind minimum required version 76");
        else
            EXPECT_FALSE(t->HasError());
    }
}

TEST(Errors, OverlongTagIsWarnedOnceAndNotAnError)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid id = QUuid::createUuid();
    t->CreateObject(id, "A");
    t->AddTagToObject("Comment", QString(256, QLatin1Char('x')), id);
    t->AddTagToObject("Comment", QString(256, QLatin1Char('x')), id);
    t->AddTagToObject("Comment", QString(255, QLatin1Char('y')), id);
    EXPECT_FALSE(t->HasError());
    EXPECT_EQ(cache.Log().count("Tag not added (exceeds 255 characters): "), 1);
    EXPECT_TRUE(t->ObjectHasTagName(id, "Comment"));
    EXPECT_FALSE(t->ObjectHasTagName(id, "Other"));
}

TEST(Errors, HugeTagIsWarnedShortlyAndTheLogKeepsItsLines)
{
    Cache cache;
    ExportFileRecord record = cache.Record();
    auto t = cache.Open(record);
    const QUuid id = QUuid::createUuid(), mesh = QUuid::createUuid();
    t->CreateObject(id, "A");
    t->AddObjectToParent(id, cache.modelStreamId);
    t->AddVertex(mesh, 0, 0, 0);
    t->AddVertex(mesh, 1, 0, 0);
    t->AddVertex(mesh, 0, 1, 0);
    t->AddTriangle(mesh, 0, 1, 2);
    t->ExportMesh(mesh);
    t->SetObjectWithMesh(id, mesh);
    const QString value(4 * 1024 * 1024, QLatin1Char('x'));
    const QString text = QStringLiteral("[Note | ") + value + QLatin1Char(']');
    ASSERT_EQ(text.size(), 4194313);
    t->AddTagToObject("Note", value, id);
    t->AddTagToObject("Note", value, id);
    // A name too long, cut where a surrogate pair would be split.
    const QString name = QString(253, QLatin1Char('n')) + QString::fromUcs4(U"\U0001F600") + "m";
    t->AddTagToObject(name, "v", id);
    EXPECT_FALSE(t->HasError());

    // The session's first lines are still in the log: it did not roll over.
    const QString log = cache.Log();
    EXPECT_TRUE(log.contains("==== Starting NEW Model Stream tower.rvt ===="));
    EXPECT_FALSE(QFile::exists(cache.session->LogFilePath() + ".1"));
    EXPECT_LT(QFileInfo(cache.session->LogFilePath()).size(), 100 * 1024);
    // One short warning per tag, with the opening characters and the length.
    const QStringList warnings = log.split(QLatin1Char('\n')).filter("Tag not added (exceeds 255 characters): ");
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Tag not added (exceeds 255 characters): ") + text.left(255) +
                                     QChar(0x2026) + QStringLiteral(" (4194313 characters)")));
    EXPECT_LT(warnings[0].size(), 400);
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("[") + QString(253, QLatin1Char('n')) + QChar(0x2026) +
                                     QStringLiteral(" (262 characters)")));

    // The version's description lists the tag whole.
    t->Commit(QString());
    ASSERT_FALSE(t->HasError()) << t->GetError().toStdString();
    q4pb::SceneGraphInfo info;
    ASSERT_TRUE(cache.session->GetPersistenceManager()
                    ->GetSceneGraphPersistence()
                    ->LoadSceneGraphInfo(cache.modelStreamId, t->GetCommittedVersion(), info, cache.user.firmId)
                    .success);
    const QString note = QString::fromStdString(info.revision_note());
    EXPECT_TRUE(note.contains(QStringLiteral("Tags skipped due to more than 255 characters:\n") + text + "\n"));
    EXPECT_EQ(note.count(text), 1);
}

// --- geometry ------------------------------------------------------------------

TEST(Geometry, ScalingAndRevitRounding)
{
    struct Case {
        const char* host;
        double unitFactor;
        double in[3];
        double out[3];
    } cases[] = {
        {"REVIT", 1.0, {1.23456, -1.23456, 0}, {1.2345, -1.2346, 0}},
        {"TESTER", 1.0, {1.23456, -1.23456, 0}, {1.23456, -1.23456, 0}},
        {"TESTER", 0.3048, {10, 0, 0}, {3.048, 0, 0}},
        // Far beyond what a 32-bit count of 0.1 mm holds.
        {"REVIT", 1.0, {300000.12345, -250000.98765, 0.5}, {300000.1234, -250000.9877, 0.5}},
    };
    for (const Case& c : cases) {
        Cache cache(QString::fromLatin1(c.host));
        ExportFileRecord record = cache.Record();
        record.unitFactor = c.unitFactor;
        auto t = cache.Open(record);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t->StoredCoordinate(c.in[i]), c.out[i], 1e-9) << c.host << " " << c.in[i];
        const QUuid mesh = QUuid::createUuid();
        EXPECT_EQ(t->AddVertex(mesh, c.in[0], c.in[1], c.in[2]), 0);
        EXPECT_EQ(t->AddVertex(mesh, c.in[0], c.in[1], c.in[2]), 0);
        MeshDataPtr data = t->FindMesh(mesh);
        const Vector3d offset = data->GetOriginOffset();
        const MeshPoint& v = data->GetVertices()[0];
        EXPECT_NEAR(v.x + offset.x, c.out[0], 1e-4);
        EXPECT_NEAR(v.y + offset.y, c.out[1], 1e-4);
    }
}

TEST(Geometry, NormalsTrianglesLinesAndCylinders)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid mesh = QUuid::createUuid();
    EXPECT_EQ(t->AddNormal(mesh, 0, 0, 2), 0);
    EXPECT_EQ(t->FindMesh(mesh)->GetNormals()[0], MeshPoint(0, 0, 1));
    EXPECT_EQ(t->AddNormal(mesh, 0, 0, 0), 1);
    t->AddVertex(mesh, 0, 0, 0);
    t->AddVertex(mesh, 1, 0, 0);
    t->AddVertex(mesh, 0, 1, 0);
    t->AddTriangle(mesh, 0, 1, 2);
    MeshDataPtr data = t->FindMesh(mesh);
    ASSERT_EQ(data->GetTriangleCount(), 1);
    EXPECT_EQ(data->GetNormals()[data->GetTriangles()[0].normal[0]], MeshPoint(0, 0, 1));
    EXPECT_EQ(data->GetTriangles()[0].uv[2], -1);
    // A degenerate triangle adds its (zero) normal but no triangle.
    t->AddTriangle(mesh, 0, 0, 1);
    EXPECT_EQ(data->GetTriangleCount(), 1);
    // AddTriangleWithNormals creates a mesh; lines append every point.
    const QUuid lines = QUuid::createUuid();
    t->AddLine(lines, {0, 0, 0}, {1, 0, 0});
    t->AddLine(lines, {0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(t->FindMesh(lines)->GetVertexCount(), 4);
    const QUuid fresh = QUuid::createUuid();
    t->AddTriangleWithNormals(fresh, 0, 1, 2, 0, 0, 0);
    EXPECT_EQ(t->GetTriangleCount(fresh), 1);
    // One cylinder per (length, radius).
    const QUuid c1 = QUuid::createUuid(), c2 = QUuid::createUuid();
    EXPECT_EQ(t->CreateCylinder(c1, 3.0f, 0.2f, 12), c1);
    EXPECT_EQ(t->CreateCylinder(c2, 3.0f, 0.2f, 6), c1);
    EXPECT_FALSE(t->IdAlreadyExists(c2));
    EXPECT_EQ(t->GetTriangleCount(c1), 4 * 12);
    // A host that ignores the answer and goes on with its own id gets the
    // shared cylinder, not a mesh that is never written.
    const QUuid pipe = QUuid::createUuid();
    t->CreateObject(pipe, "Pipe");
    t->SetObjectWithMesh(pipe, c2);
    EXPECT_EQ(t->GetObjectMesh(pipe), c1);
    t->ExportMesh(c2);
    EXPECT_TRUE(t->IsExported(c1));
    EXPECT_TRUE(t->IsExported(c2));
    EXPECT_FALSE(t->HasError());
}

TEST(Geometry, CylinderSegmentBound)
{
    const int most = ExportTransaction::kMaxCylinderSegments;
    const struct {
        int segments;
        bool accepted;
    } cases[] = {{3, true}, {most, true}, {most + 1, false}, {INT_MAX, false}, {2, false}, {INT_MIN, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments);
        Cache cache;
        auto t = cache.Open(cache.Record());
        const QUuid column = QUuid::createUuid(), mesh = QUuid::createUuid();
        t->CreateObject(column, "Column");
        t->AddObjectToParent(column, cache.modelStreamId);
        EXPECT_EQ(t->CreateCylinder(mesh, 3.0f, 0.25f, c.segments), c.accepted ? mesh : QUuid());
        EXPECT_EQ(t->IdAlreadyExists(mesh), c.accepted);
        EXPECT_EQ(t->HasError(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(t->GetTriangleCount(mesh), 4 * c.segments);
        }
        t->SetObjectWithMesh(column, mesh);
        t->ExportMesh(mesh);
        t->Commit(QString());
        EXPECT_EQ(t->HasError(), !c.accepted);
        EXPECT_EQ(t->GetCommittedVersion().isNull(), !c.accepted);
        EXPECT_EQ(cache.Log().count("==== Failed ===="), c.accepted ? 0 : 1);
        if (!c.accepted)
            continue;
        // Stored whole, without being split into parts.
        EXPECT_TRUE(t->GetSummary().contains("Geometry 1, Objects 1,")) << t->GetSummary().toStdString();
        std::unique_ptr<SceneGraphRootNode> stored = cache.Load(t->GetCommittedVersion());
        ASSERT_EQ(stored->GetChildren().size(), 1);
        ASSERT_EQ(stored->GetChildren().first()->NodeType(), SceneGraphNode::MESH_NODE);
        EXPECT_EQ(static_cast<MeshNode*>(stored->GetChildren().first())->GetMeshDataGuid(), mesh);
    }
}

TEST(Geometry, SmoothingClampsBothEnds)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid mesh = QUuid::createUuid();
    // Two triangles folded along the x axis.
    t->AddVertex(mesh, 0, 0, 0);
    t->AddVertex(mesh, 1, 0, 0);
    t->AddVertex(mesh, 0, 1, 0);
    t->AddVertex(mesh, 0, 0, 1);
    t->AddTriangle(mesh, 0, 1, 2);
    t->AddTriangle(mesh, 0, 3, 1);
    t->SmoothTriangleNormals(mesh, -5, 99);
    EXPECT_FALSE(t->HasError());
    MeshDataPtr data = t->FindMesh(mesh);
    // The shared corner 0 now carries one normal between both faces.
    const MeshTriangle first = data->GetTriangles()[0], second = data->GetTriangles()[1];
    EXPECT_EQ(first.normal[0], second.normal[0]);
    const MeshPoint n = data->GetNormals()[first.normal[0]];
    EXPECT_NEAR(n.y, n.z, 1e-6);
    EXPECT_GT(n.y, 0.1f);
    // An empty range changes nothing.
    t->SmoothTriangleNormals(mesh, 5, 2);
    EXPECT_EQ(data->GetTriangles()[0].normal[0], first.normal[0]);
}

// A strip of triangles along x with `count` distinct vertices.
void AddStrip(ExportTransaction& t, const QUuid& mesh, int count)
{
    for (int i = 0; i < count; ++i)
        t.AddVertex(mesh, i * 0.5, (i % 2) * 0.5, 0.0);
    for (int i = 0; i + 2 < count; ++i)
        t.AddTriangle(mesh, i, i + 1, i + 2);
}

TEST(Splitting, WholeBelowTheThresholdSplitAtIt)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid whole = QUuid::createUuid(), split = QUuid("{00000000-0000-0000-0000-000000000001}");
    AddStrip(*t, whole, 99999);
    t->ExportMesh(whole);
    EXPECT_TRUE(t->IsExported(whole));
    EXPECT_TRUE(t->GetMeshFragments(whole).isEmpty());

    AddStrip(*t, split, 100000);
    MeshDataPtr source = t->FindMesh(split);
    source->SetName("Wall");
    const int triangles = source->GetTriangleCount();
    source.reset();
    t->ExportMesh(split);
    ASSERT_FALSE(t->HasError());
    EXPECT_FALSE(t->IsExported(split));
    const QList<QUuid> parts = t->GetMeshFragments(split);
    ASSERT_GT(parts.size(), 10);
    for (const QUuid& id : parts)
        EXPECT_TRUE(t->IsExported(id));
    EXPECT_EQ(t->GetModelExporter()->GetCounters().meshesAdded, uint32_t(parts.size() + 1));
    (void)triangles;
}

TEST(Splitting, PartNamesIdsAndPositions)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid id("{00000000-0000-0000-0000-000000000001}");
    AddStrip(*t, id, 30000);
    MeshDataPtr mesh = t->FindMesh(id);
    mesh->SetName("Wall");
    const int triangles = mesh->GetTriangleCount();
    QList<MeshDataPtr> parts;
    t->subdivideMesh(mesh, parts, 10000);
    ASSERT_GE(parts.size(), 4);
    QStringList names;
    int partTriangles = 0;
    for (const MeshDataPtr& part : parts) {
        names << part->GetName();
        partTriangles += part->GetTriangleCount();
        EXPECT_LT(part->GetVertexCount(), 10000);
        // Every part's id follows from its name: the parent's id text and one
        // suffix per cut, braces dropped in mode 2.
        QUuid expected = id;
        for (const QChar suffix : part->GetName().mid(4))
            expected = t->MakeFingerprintGuid(expected.toString().remove('{').remove('}') + suffix);
        EXPECT_EQ(part->GetGuid(), expected) << part->GetName().toStdString();
    }
    EXPECT_EQ(partTriangles, triangles);
    // Positive subtree before negative subtree at every level.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    EXPECT_TRUE(names.first().startsWith("WallXX"));
    // The parts keep the world positions of the source vertices.
    for (const MeshDataPtr& part : parts) {
        const Vector3d offset = part->GetOriginOffset();
        for (const MeshPoint& v : part->GetVertices()) {
            const double x = v.x + offset.x, y = v.y + offset.y;
            EXPECT_NEAR(std::fmod(x, 0.5), 0.0, 1e-6);
            EXPECT_TRUE(std::fabs(y) < 1e-6 || std::fabs(y - 0.5) < 1e-6);
        }
    }
}

TEST(Splitting, CutRules)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    // A box of 10 by 10 by 5 is cut across x; two corners above the value
    // send a triangle to the positive part, one does not.
    const QUuid id = QUuid::createUuid();
    t->AddVertex(id, 0, 0, 0);
    t->AddVertex(id, 10, 0, 0);
    t->AddVertex(id, 10, 10, 5);
    t->AddVertex(id, 0, 10, 5);
    t->AddTriangle(id, 0, 1, 2);
    t->AddTriangle(id, 0, 2, 3);
    MeshDataPtr positive, negative;
    t->splitMesh(t->FindMesh(id), 0, 5.0f, positive, negative);
    ASSERT_TRUE(positive && negative);
    EXPECT_EQ(positive->GetTriangleCount(), 1);
    EXPECT_EQ(negative->GetTriangleCount(), 1);
    EXPECT_TRUE(positive->GetName().endsWith("X"));
    EXPECT_TRUE(negative->GetName().endsWith("x"));
    // A vertex exactly at the value is not above it.
    t->splitMesh(t->FindMesh(id), 0, 10.0f, positive, negative);
    EXPECT_FALSE(positive);
    EXPECT_EQ(negative->GetTriangleCount(), 2);
    // Segments: 1..5 cut at 2 go positive, 1..3 negative.
    const QUuid lines = QUuid::createUuid();
    t->AddLine(lines, {1, 0, 0}, {5, 0, 0});
    t->AddLine(lines, {1, 1, 0}, {3, 1, 0});
    t->splitMesh(t->FindMesh(lines), 0, 2.0f, positive, negative);
    ASSERT_TRUE(positive && negative);
    EXPECT_EQ(positive->GetVertices()[1].x, 5.0f);
    EXPECT_EQ(negative->GetVertices()[1].x, 3.0f);
}

// A cylinder's side triangles all reach from one end to the other, so cuts
// along its axis leave one side empty. Every triangle still reaches a part:
// a one-sided part too big to keep (over 100,000 vertices: from 50,000
// segments on) is cut across the other axes instead; one small enough is
// kept whole, as before. CreateCylinder builds none this large, but a host
// describes such a mesh vertex by vertex, so the mesh is made directly.
TEST(Splitting, CylinderAlongItsAxisKeepsEveryTriangle)
{
    for (const int segments : {49999, 50000, 75000, 100000}) {
        SCOPED_TRACE(segments);
        Cache cache;
        auto t = cache.Open(cache.Record());
        MeshDataPtr cylinder(new Cylinder(3.0f, 0.3f, segments));
        cylinder->SetGuid(QUuid::createUuid());
        ASSERT_EQ(cylinder->GetVertexCount(), 2 * segments + 2);
        QList<MeshDataPtr> parts;
        t->subdivideMesh(cylinder, parts, 100000);
        EXPECT_FALSE(cache.Log().contains("too big to export"));
        ASSERT_GT(parts.size(), 1);
        int triangles = 0;
        QSet<QUuid> distinct;
        for (const MeshDataPtr& part : parts) {
            triangles += part->GetTriangleCount();
            EXPECT_LE(part->GetVertexCount(), 100000);
            distinct.insert(part->GetGuid());
        }
        EXPECT_EQ(triangles, 4 * segments);
        EXPECT_EQ(distinct.size(), parts.size());
    }
}

// Two triangles for each of the n x n quads of a grid whose (n + 1) x (n + 1)
// points were added row by row, with one normal per row.
void AddGridTriangles(MeshData& mesh, int n)
{
    for (int i = 0; i < n; ++i) {
        const int normal = mesh.AddNormal(MeshPoint(0.0f, std::sin(i * 0.1f), std::cos(i * 0.1f)));
        for (int j = 0; j < n; ++j) {
            const int a = i * (n + 1) + j, b = a + n + 1;
            mesh.AddTriangle(MeshTriangle(a, b, b + 1, normal, normal, normal));
            mesh.AddTriangle(MeshTriangle(a, b + 1, a + 1, normal, normal, normal));
        }
    }
}

// The parts hold exactly what adding every corner of their triangles, in
// order, gives: shared corners, the origin a far first point fixes, and
// points that are not a number (never equal to themselves, so added anew
// at every use).
TEST(Splitting, PartsAsWhenEveryCornerIsAdded)
{
    struct Case {
        const char* name;
        double spacing;   // between grid lines along x (wide: the positive part's first point fixes its origin)
        bool notANumber;  // one vertex, used by several triangles, is NaN
    };
    for (const Case& c : {Case{"near", 1.0, false}, Case{"far", 10.0, false}, Case{"nan", 1.0, true}}) {
        SCOPED_TRACE(c.name);
        Cache cache;
        auto t = cache.Open(cache.Record());
        // A grid of 60 by 60 quads, each corner shared by up to six triangles,
        // with one normal per row.
        MeshDataPtr mesh(new MeshData(QStringLiteral("Grid")));
        const int n = 60;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const bool odd = c.notANumber && i == n / 2 && j == n / 2;
                mesh->AddVertex(odd ? std::nan("") : c.spacing * i, j, (i * j) % 7 * 0.1);
            }
        AddGridTriangles(*mesh, n);
        const float cut = float(c.spacing * (n / 2 + 0.5));
        MeshDataPtr positive, negative;
        t->splitMesh(mesh, 0, cut, positive, negative);
        ASSERT_TRUE(positive && negative);
        MeshData expected[2];
        for (const MeshTriangle& tri : mesh->GetTriangles()) {
            int above = 0;
            for (int k = 0; k < 3; ++k)
                above += mesh->GetVertices()[tri.vertex[k]].x > cut ? 1 : 0;
            MeshData& part = expected[above >= 2 ? 0 : 1];
            MeshTriangle copy;
            for (int k = 0; k < 3; ++k) {
                const MeshPoint& p = mesh->GetVertices()[tri.vertex[k]];
                copy.vertex[k] = part.AddVertex(p.x, p.y, p.z);
                copy.normal[k] = part.AddNormal(mesh->GetNormals()[tri.normal[k]]);
            }
            part.AddTriangle(copy);
        }
        int side = 0;
        for (const MeshDataPtr& part : {positive, negative}) {
            const MeshData& want = expected[side++];
            ASSERT_EQ(part->GetVertexCount(), want.GetVertexCount());
            for (int i = 0; i < want.GetVertexCount(); ++i) {
                const MeshPoint &got = part->GetVertices()[i], &wanted = want.GetVertices()[i];
                EXPECT_EQ(std::memcmp(&got, &wanted, sizeof got), 0) << i;
            }
            ASSERT_EQ(part->GetNormalCount(), want.GetNormalCount());
            ASSERT_EQ(part->GetTriangleCount(), want.GetTriangleCount());
            for (int i = 0; i < want.GetTriangleCount(); ++i)
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(part->GetTriangles()[i].vertex[k], want.GetTriangles()[i].vertex[k]);
                    EXPECT_EQ(part->GetTriangles()[i].normal[k], want.GetTriangles()[i].normal[k]);
                }
            EXPECT_EQ(part->GetOriginOffset().x, want.GetOriginOffset().x);
        }
        EXPECT_EQ(positive->GetOriginOffset().x != 0.0, c.spacing > 1.0);
    }
}

// Every part a split makes, byte for byte: its name, origin offset,
// vertices, normals and triangles, for meshes near the origin, far from it
// (the origin offset carried into every part), reaching past the distance at
// which a part's first point fixes its own origin, holding a point that is
// not a number, and arriving through the host calls. The digests are those
// the parts had when they were first stored: parts already in a cache are
// found again only while a split of the same mesh gives the same bytes.
QByteArray PartsDigest(const QList<MeshDataPtr>& parts)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const MeshDataPtr& part : parts) {
        hash.addData(part->GetName().toUtf8());
        const Vector3d offset = part->GetOriginOffset();
        for (const double d : {offset.x, offset.y, offset.z})
            hash.addData(reinterpret_cast<const char*>(&d), sizeof d);
        for (const QVector<MeshPoint>* points : {&part->GetVertices(), &part->GetNormals()})
            for (const MeshPoint& p : *points)
                for (const float f : {p.x, p.y, p.z})
                    hash.addData(reinterpret_cast<const char*>(&f), sizeof f);
        for (const MeshTriangle& t : part->GetTriangles())
            for (int k = 0; k < 3; ++k)
                for (const int i : {t.vertex[k], t.normal[k], t.uv[k]})
                    hash.addData(reinterpret_cast<const char*>(&i), sizeof i);
    }
    return hash.result().toHex();
}

// Every point of the meshes split here came through a look-up, so they may
// be split as meshes whose points all differ, with the same parts.
void ExpectSplitAsStored(ExportTransaction& t, const MeshDataPtr& mesh, int partCount, int triangles,
                         const char* digest)
{
    for (const bool distinct : {false, true}) {
        SCOPED_TRACE(distinct ? "split as distinct" : "split with look-ups");
        QList<MeshDataPtr> parts;
        t.subdivideMesh(mesh, parts, 10000, distinct);
        EXPECT_EQ(parts.size(), partCount);
        int kept = 0;
        for (const MeshDataPtr& part : parts)
            kept += part->GetTriangleCount();
        EXPECT_EQ(kept, triangles);
        EXPECT_EQ(PartsDigest(parts).toStdString(), std::string(digest)) << parts.size() << " parts";
    }
}

TEST(Splitting, PartsStayAsFirstStored)
{
    struct Case {
        const char* name;
        double spacing;     // between grid lines along x
        double x0;          // where the grid starts along x
        bool notANumber;    // one vertex, used by several triangles, is NaN
        bool throughHost;   // built by AddVertex / AddTriangle on the transaction
        int parts;
        const char* digest;
    };
    const Case cases[] = {
        {"near", 0.25, 0.0, false, false, 16, "fff5de9d861e33078e729ddb1ee1f32844c85273"},
        {"far", 0.25, 1.0e6, false, false, 16, "45f21b281f5989563088d82693b574f1a18c3209"},
        {"past own origin", 4.0, 0.0, false, false, 16, "c42f62702d6429ada36ae249d9207f1a59156fde"},
        {"nan", 0.25, 0.0, true, false, 6, "6ebcba6f4cb5aad64132459ebc744d5ab4b65c18"},
        {"host", 0.25, -20.0, false, true, 16, "c179801380b54b6fe5ebb4f6f630946677c51af1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        auto t = cache.Open(cache.Record());
        const QUuid id("{00000000-0000-0000-0000-0000000000a1}");
        const int n = 300;  // 301 x 301 points, 180,000 triangles: cut four or five times deep
        MeshDataPtr mesh;
        if (c.throughHost) {
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j)
                    t->AddVertex(id, c.x0 + c.spacing * i, 0.5 * j, (i * j) % 7 * 0.1);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const int a = i * (n + 1) + j, b = a + n + 1;
                    t->AddTriangle(id, a, b, b + 1);
                    t->AddTriangle(id, a, b + 1, a + 1);
                }
            mesh = t->FindMesh(id);
        } else {
            mesh = MeshDataPtr(new MeshData(QString()));
            mesh->SetGuid(id);
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j) {
                    const bool odd = c.notANumber && i == n / 3 && j == n / 2;
                    mesh->AddVertex(odd ? std::nan("") : c.x0 + c.spacing * i, 0.5 * j, (i * j) % 7 * 0.1);
                }
            AddGridTriangles(*mesh, n);
        }
        ASSERT_TRUE(mesh);
        mesh->SetName(QStringLiteral("Slab"));
        ExpectSplitAsStored(*t, mesh, c.parts, 2 * n * n, c.digest);
    }
}

// Meshes whose triangles all reach across the first cut, kept as first
// stored: cut again across the next axis, kept whole with a warning, or
// dropped with an error when no cut divides them; and a mesh holding points
// that no triangle uses, which the whole mesh's cut counts and no part
// holds.
TEST(Splitting, OneSidedPartsStayAsFirstStored)
{
    enum class Shape { Slivers, Spanning, GridWithUnusedPoints };
    struct Case {
        const char* name;
        Shape shape;
        int count;  // slivers, or unused points
        int parts;
        const char* logged;
        const char* digest;
    };
    const Case cases[] = {
        {"cut across the next axis", Shape::Slivers, 40000, 2,
         "negative mesh empty, positive mesh couldn't be divided further, has vertex count = 60000",
         "97a601d4ac822b2179999d3b7e7ddffd72d5e38f"},
        {"kept whole", Shape::Slivers, 5000, 1,
         "subdivideMesh(): negative mesh empty, positive mesh couldn't be divided further, has vertex count = 15000",
         "8ab4ec9f7ebc0fd79bc8252c43bdce87d3698c60"},
        {"no cut divides it", Shape::Spanning, 40000, 0,
         "mesh couldn't be divided further and is too big to export SlabX",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"unused points", Shape::GridWithUnusedPoints, 5000, 12, nullptr, "a3ebe22459e0534fb1c782544219c6c0f7b7f062"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        auto t = cache.Open(cache.Record());
        MeshDataPtr mesh(new MeshData(QString()));
        mesh->SetGuid(QUuid("{00000000-0000-0000-0000-0000000000a2}"));
        mesh->SetName(QStringLiteral("Slab"));
        int triangles = 0;
        if (c.shape == Shape::GridWithUnusedPoints) {
            for (int i = 0; i < c.count; ++i)
                mesh->AddVertex(150.0 + i * 0.01, 150.0, -150.0);
            const int n = 300;
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j)
                    mesh->AddVertex(0.25 * i, 0.5 * j, (i * j) % 7 * 0.1);
            for (int i = 0; i < n; ++i) {
                const int normal = mesh->AddNormal(MeshPoint(0.0f, 0.0f, 1.0f));
                for (int j = 0; j < n; ++j) {
                    const int a = c.count + i * (n + 1) + j, b = a + n + 1;
                    mesh->AddTriangle(MeshTriangle(a, b, b + 1, normal, normal, normal));
                    mesh->AddTriangle(MeshTriangle(a, b + 1, a + 1, normal, normal, normal));
                }
            }
            triangles = 2 * n * n;
        } else {
            // Each triangle has one corner low and two high: slivers reach
            // across x only (and lie side by side along y); spanning ones
            // reach across every axis.
            const double step = 120.0 / c.count;
            for (int i = 0; i < c.count; ++i) {
                const double y = i * step;
                int corners[3];
                if (c.shape == Shape::Slivers) {
                    corners[0] = mesh->AddVertex(-100.0, y, 0.0);
                    corners[1] = mesh->AddVertex(100.0, y, (i % 5) * 0.01);
                    corners[2] = mesh->AddVertex(100.0, y + step / 2, 0.05);
                } else {
                    corners[0] = mesh->AddVertex(-100.0, -100.0, -100.0 + y);
                    corners[1] = mesh->AddVertex(100.0, 100.0, 100.0 - y / 4);
                    corners[2] = mesh->AddVertex(100.0 - y / 4, 100.0, 100.0);
                }
                const int normal = mesh->AddNormal(MeshPoint(0.0f, float(i % 3), 1.0f));
                mesh->AddTriangle(MeshTriangle(corners[0], corners[1], corners[2], normal, normal, normal));
            }
            triangles = c.count;
        }
        ExpectSplitAsStored(*t, mesh, c.parts, c.parts ? triangles : 0, c.digest);
        if (c.logged)
            EXPECT_TRUE(cache.Log().contains(QLatin1String(c.logged))) << cache.Log().toStdString();
        // A part dropped is the transaction's error; a part kept is not.
        EXPECT_EQ(t->HasError(), c.parts == 0);
    }
}

// A large mesh, once exported, hands the room of its arrays to the next
// pending mesh of about its size, which then holds exactly what it holds in
// a transaction of its own, though half of its points were the other's.
TEST(Splitting, TheNextMeshFillsTheRoomOfOneExported)
{
    Cache cache;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    auto send = [](ExportTransaction& t, const QUuid& mesh, double x0) {
        const int n = 330;  // 331 x 331 points: split
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                t.AddVertex(mesh, x0 + 0.25 * i, 0.5 * j, (i * j) % 7 * 0.1);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const int p = i * (n + 1) + j, q = p + n + 1;
                t.AddTriangle(mesh, p, q, q + 1);
                t.AddTriangle(mesh, p, q + 1, p + 1);
            }
    };
    {
        // The sizes of both are remembered from here on.
        auto t = cache.Open(cache.Record());
        send(*t, a, 0.0);
        t->ExportMesh(a);
        send(*t, b, 40.0);
        t->ExportMesh(b);
    }
    auto t = cache.Open(cache.Record());
    send(*t, a, 0.0);
    const void* room = t->FindMesh(a)->GetTriangles().constData();
    t->ExportMesh(a);
    send(*t, b, 41.25);
    MeshDataPtr reused = t->FindMesh(b);
    EXPECT_EQ(reused->GetTriangles().constData(), room);

    auto own = cache.Open(cache.Record());
    send(*own, b, 41.25);
    MeshDataPtr fresh = own->FindMesh(b);
    ASSERT_EQ(reused->GetVertexCount(), fresh->GetVertexCount());
    ASSERT_EQ(reused->GetNormalCount(), fresh->GetNormalCount());
    ASSERT_EQ(reused->GetTriangleCount(), fresh->GetTriangleCount());
    auto same = [](const auto& one, const auto& other) {
        return std::memcmp(one.constData(), other.constData(), sizeof(one[0]) * size_t(one.size())) == 0;
    };
    EXPECT_TRUE(same(reused->GetVertices(), fresh->GetVertices()));
    EXPECT_TRUE(same(reused->GetNormals(), fresh->GetNormals()));
    EXPECT_TRUE(same(reused->GetTriangles(), fresh->GetTriangles()));
    EXPECT_EQ(reused->GetOriginOffset().x, fresh->GetOriginOffset().x);
}

TEST(Splitting, ExportOnceDegenerateDropAndErrorStops)
{
    Cache cache;
    auto t = cache.Open(cache.Record());
    const QUuid id = QUuid::createUuid(), degenerate = QUuid::createUuid(), unknown = QUuid::createUuid();
    AddStrip(*t, id, 10);
    t->ExportMesh(id);
    const QString before = cache.Log();
    t->ExportMesh(id);
    EXPECT_EQ(cache.Log(), before);
    EXPECT_EQ(t->GetTriangleCount(id), 0);
    EXPECT_EQ(t->GetError(), "mesh not found");

    Cache second;
    auto u = second.Open(second.Record());
    u->AddVertex(degenerate, 0, 0, 0);
    u->AddVertex(degenerate, 1, 0, 0);
    u->AddTriangle(degenerate, 0, 0, 1);
    u->ExportMesh(degenerate);
    EXPECT_FALSE(u->IsExported(degenerate));
    EXPECT_FALSE(u->HasError());
    u->ExportMesh(unknown);
    EXPECT_TRUE(second.Log().contains("ExportMesh - no geometry added to mesh id: " + unknown.toString()));
    u->RecordError("host said so");
    AddStrip(*u, id, 10);
    u->ExportMesh(id);
    EXPECT_FALSE(u->IsExported(id));
}

}  // namespace

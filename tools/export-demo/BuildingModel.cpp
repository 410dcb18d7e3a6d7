#include "BuildingModel.h"

#include "ExportTransaction.h"
#include "GuidHelper.h"
#include "MeshData.h"
#include "MeshNode.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"
#include "Project.pb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <cmath>
#include <functional>
#include <ctime>
#include <random>

namespace BuildingDemo {

namespace {

const QUuid kBoxMeshes("{5b1f7a4e-2c3d-4e8f-9a0b-1c2d3e4f5a6b}");
const QUuid kCylinderMeshes("{9e8d7c6b-5a49-4837-a625-140312f0e1d2}");
const QUuid kHostModel("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
const QUuid kDoorMesh("{d0d0d0d0-1111-4222-8333-444455556666}");
const QUuid kCopyKey("{c0c0c0c0-0000-4000-8000-00000000c0c0}");
const char* const kKindNames[5] = {"Walls", "Floors", "Structural Columns", "Doors", "Openings"};
const char* const kStatuses[3] = {"Existing", "New Construction", "Demolished"};
const QColor kPalette[6] = {QColor(200, 200, 190), QColor(150, 150, 160), QColor(120, 90, 60),
                            QColor(180, 40, 40),   QColor(40, 120, 180),  QColor(90, 160, 90, 128)};
const char* const kPaletteNames[6] = {"Plaster", "Concrete", "Timber", "Brick", "Glass", "Green Glass"};
const char* const kGridNames[8] = {"A", "B", "C", "D", "1", "2", "3", "4"};

QString ColourName(const QColor& colour)
{
    for (int i = 0; i < 6; ++i)
        if (kPalette[i] == colour)
            return QString::fromLatin1(kPaletteNames[i]);
    return colour.name(QColor::HexArgb);
}

// The id of an object, level or mesh in copy `copy` of the building (copy 0
// keeps the generated ids; meshes are shared by every copy).
QUuid InCopy(const QUuid& id, int copy)
{
    return copy == 0 ? id : GuidHelper::Xor(id, QUuid(uint(copy), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// The object holding copy `copy` (only when there are several).
QUuid CopyHolder(int copy)
{
    return GuidHelper::Xor(kCopyKey, QUuid(uint(copy), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

constexpr double kCopySpacing = 100.0;  // metres between the copies

void AddBox(ExportTransaction& t, const QUuid& mesh, const Object& o, int n)
{
    const QVector<Vector3d> corners = BoxTriangles(o, n);
    for (int i = 0; i + 2 < corners.size(); i += 3) {
        int v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = t.AddVertex(mesh, corners[i + k].x, corners[i + k].y, corners[i + k].z);
        t.AddTriangle(mesh, v[0], v[1], v[2]);
    }
}

Object MakeObject(std::mt19937& random, const Level& level, int index)
{
    Object o;
    o.id = QUuid::createUuid();
    o.level = level.id;
    const int pattern = index % 10;
    o.kind = pattern < 4 ? Wall : pattern == 4 ? Slab : pattern < 8 ? Column : Door;
    std::uniform_real_distribution<double> place(0.0, 60.0);
    o.position[0] = std::round(place(random) * 100) / 100;
    o.position[1] = std::round(place(random) * 100) / 100;
    o.position[2] = level.elevation;
    switch (o.kind) {
    case Wall:
        o.size[0] = 4.0 + index % 5;
        o.size[1] = 0.25;
        o.size[2] = 3.0;
        break;
    case Slab:
        o.size[0] = 8.0;
        o.size[1] = 8.0;
        o.size[2] = 0.3;
        break;
    case Column:
        o.size[0] = 0.25 + 0.05 * (index % 4);
        o.size[1] = 3.0;
        o.size[2] = 0.0;
        break;
    case Door:
        o.size[0] = 0.9;
        o.size[1] = 0.05;
        o.size[2] = 2.1;
        break;
    case Opening:  // made by MakeOpening
        break;
    }
    o.name = QStringLiteral("%1 %2-%3").arg(QString::fromLatin1(kKindNames[o.kind]).chopped(1)).arg(level.name)
                 .arg(index, 4, 10, QLatin1Char('0'));
    o.colour = kPalette[(index + o.kind) % 6];
    o.status = QString::fromLatin1(kStatuses[index % 3]);
    o.properties.insert(QStringLiteral("Identity Data/Mark"), QStringLiteral("M%1").arg(index));
    o.properties.insert(QStringLiteral("Identity Data/Fire Rating"), QStringLiteral("%1 min").arg(30 * (1 + index % 4)));
    o.properties.insert(QStringLiteral("Dimensions/Length"), QString::number(o.size[0]));
    return o;
}

// The opening of a wall: a box of its own placed in the wall.
Object MakeOpening(const Object& wall, int index)
{
    Object o;
    o.id = GuidHelper::Xor(wall.id, QUuid("{0be0be0b-e0be-40be-80be-0be0be0be0be}"));
    o.level = wall.level;
    o.parent = wall.id;
    o.kind = Opening;
    o.position[0] = 0.25 * (index % 3);
    o.position[2] = 1.0;
    o.size[0] = 1.0;
    o.size[1] = 0.3;
    o.size[2] = 2.0;
    o.name = wall.name + QStringLiteral(" Opening");
    o.colour = kPalette[4];
    o.status = wall.status;
    o.properties.insert(QStringLiteral("Identity Data/Mark"), QStringLiteral("O%1").arg(index));
    return o;
}

}  // namespace

QUuid BoxMesh(const Building& b, const Object& o)
{
    if (o.kind == Door && b.features.sharedDoorMeshes)
        return kDoorMesh;
    return GuidHelper::Xor(o.id, kBoxMeshes);
}

QVector<Vector3d> BoxTriangles(const Object& o, int n)
{
    static const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    QVector<Vector3d> out;
    out.reserve(36 * n * n);
    for (int face = 0; face < 6; ++face) {
        const int u = axes[face][0], v = axes[face][1], w = axes[face][2];
        const double side = face % 2 ? 0.5 : -0.5;
        auto point = [&](int i, int j) {
            double p[3];
            p[u] = (double(i) / n - 0.5) * o.size[u];
            p[v] = (double(j) / n - 0.5) * o.size[v];
            p[w] = side * o.size[w];
            return Vector3d(p[0], p[1], p[2]);
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const Vector3d a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
                if (face % 2)
                    out << a << b << c << a << c << d;
                else
                    out << a << c << b << a << d << c;
            }
    }
    return out;
}

int Building::TrianglesOf(const Object& o) const
{
    return o.kind == Column ? 4 * segments : 12 * subdivisions * subdivisions;
}

int Building::TriangleCount() const
{
    int total = 0;
    for (const Object& o : objects)
        total += TrianglesOf(o);
    return total * features.copies;
}

Cache::Cache(const QString& folder)
    : cacheFolder(QDir(folder).absolutePath() + QLatin1Char('/')),
      user(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Demo User"), QStringLiteral("demo@example.com"),
           false),
      projectId(QUuid::createUuid()), modelStreamId(QUuid::createUuid())
{
    QDir().mkpath(cacheFolder + QStringLiteral("PersistenceManagerSQL"));
    QDir().mkpath(cacheFolder + QStringLiteral("logs"));
    session = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("1.0.0"), cacheFolder, user,
                                                projectId);
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    manager->StoreUser(user);
    // The project's first version, with its catalogue row and its place in
    // the version order.
    q4pb::Project project;
    const QUuid projectVersion = QUuid::createUuid();
    GuidHelper::ToProto(projectId, project.mutable_id());
    GuidHelper::ToProto(projectVersion, project.mutable_version());
    project.set_name("Demo Project");
    manager->GetProjectPersistence()->StoreProject(projectId, projectVersion, project, user, false, false);
    manager->GetProjectPersistence()->AddProjectVersion(projectId, projectVersion, QUuid(), user);
    session->SetUpLogging();
    session->SetProgressSink(&progress);
    auto recorder = std::make_unique<NoticeRecorder>();
    notices = recorder.get();
    session->SetCatalogNoticeSender(std::move(recorder));
}

Cache::~Cache() = default;

Building Generate(int objects, int triangles, unsigned seed, const Features& features)
{
    std::mt19937 random(seed);
    Building b;
    b.features = features;
    const int perObject = triangles / objects;
    b.subdivisions = std::max(1, int(std::lround(std::sqrt(perObject / 12.0))));
    b.segments = std::max(3, perObject / 4);
    const int levelCount = std::max(1, objects / 250);
    for (int l = 0; l < levelCount; ++l)
        b.levels.append({QUuid::createUuid(), QStringLiteral("Level %1").arg(l + 1), 3.5 * l});
    for (int i = 0; i < objects; ++i) {
        b.objects.append(MakeObject(random, b.levels[i % levelCount], i));
        if (features.openings && b.objects.last().kind == Wall && i % 20 < 10)
            b.objects.append(MakeOpening(b.objects.last(), i));
    }
    return b;
}

QString Change(Building& b, unsigned seed, double fraction)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    int moved = 0, recoloured = 0, retagged = 0, edited = 0, deleted = 0, added = 0;
    QList<Object> kept;
    QSet<QUuid> gone;
    for (Object o : b.objects) {
        // An opening goes with its wall.
        if (gone.contains(o.parent) || chance(random) < fraction / 2) {
            gone.insert(o.id);
            ++deleted;
            continue;
        }
        if (chance(random) < fraction) {
            o.position[0] += 0.5;
            ++moved;
        }
        if (chance(random) < fraction) {
            o.colour = kPalette[(std::find(std::begin(kPalette), std::end(kPalette), o.colour) - kPalette + 1) % 6];
            ++recoloured;
        }
        if (chance(random) < fraction) {
            o.status = o.status == kStatuses[0] ? QString::fromLatin1(kStatuses[1]) : QString::fromLatin1(kStatuses[0]);
            ++retagged;
        }
        if (chance(random) < fraction) {
            o.properties[QStringLiteral("Identity Data/Fire Rating")] = QStringLiteral("120 min");
            ++edited;
        }
        kept.append(o);
    }
    const int additions = std::max(1, int(b.objects.size() * fraction / 2));
    for (int i = 0; i < additions; ++i) {
        kept.append(MakeObject(random, b.levels[i % b.levels.size()], b.objects.size() + i));
        ++added;
    }
    b.objects = kept;
    return QStringLiteral("%1 moved, %2 recoloured, %3 re-tagged, %4 with edited properties, %5 deleted, %6 added")
        .arg(moved).arg(recoloured).arg(retagged).arg(edited).arg(deleted).arg(added);
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

namespace {

void SetTags(ExportTransaction& t, const Object& o, const QUuid& id)
{
    t.AddTagToObject(QStringLiteral("Category"), QString::fromLatin1(kKindNames[o.kind]), id);
    t.AddTagToObject(QStringLiteral("Status"), o.status, id);
}

const QPair<QString, QString>& SplitKey(QHash<QString, QPair<QString, QString>>& keys, const QString& key)
{
    auto it = keys.find(key);
    if (it == keys.end())
        it = keys.insert(key, qMakePair(key.section('/', 0, 0), key.section('/', 1)));
    return it.value();
}

// The units the building is sent in: host units per metre.
double HostUnitsPerMetre(const Building& b)
{
    return 1.0 / ModelExporterUI::GetUnitFactor(b.features.units);
}

}  // namespace

ExportResult Export(Cache& cache, const Building& b, const QUuid& previous)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ThreadCpuSeconds();
    ExportResult result;
    ExportFileRecord record;
    record.path = QStringLiteral("C:/Projects/Demo Tower.rvt");
    record.hostModelId = kHostModel;
    record.units = b.features.units;
    record.unitFactor = ModelExporterUI::GetUnitFactor(record.units);
    record.modelStreamId = cache.modelStreamId;
    record.previousVersionId = previous;
    record.exportSettings.set_model_stream_name("Demo Tower");
    record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    cache.notices->last.clear();
    const double k = HostUnitsPerMetre(b);

    ExportTransaction t(cache.session.get(), record, 2);
    if (t.HasError()) {
        result.error = t.GetError();
        return result;
    }
    for (int i = 0; i < 6; ++i)
        t.SetColorName(kPalette[i], QString::fromLatin1(kPaletteNames[i]));
    // A host holds a property's group and name apart; the building keeps
    // them as "group/name", split once per key.
    QHash<QString, QPair<QString, QString>> keys;
    // Every mesh is sent once; the objects after the first that use it are
    // only bound to it.
    QSet<QUuid> sent;
    for (int copy = 0; copy < b.features.copies; ++copy) {
        QUuid top = cache.modelStreamId;
        if (b.features.copies > 1) {
            top = CopyHolder(copy);
            t.CreateObject(top, QStringLiteral("Building %1").arg(copy + 1));
            t.AddObjectToParent(top, cache.modelStreamId);
            Matrix4x4 place;
            place.Translate(kCopySpacing * copy * k, 0, 0);
            t.SetObjectTransform(top, place);
        }
        for (const Level& level : b.levels) {
            t.CreateObject(InCopy(level.id, copy), level.name);
            t.AddObjectToParent(InCopy(level.id, copy), top);
            if (copy == 0)
                t.AddGridLevel(level.name, level.elevation * k);
        }
        for (int g = 0; copy == 0 && g < 8; ++g) {
            const double at = 15.0 * (g % 4) * k;
            if (g < 4)
                t.AddGridLine(QString::fromLatin1(kGridNames[g]), {at, -5 * k, 0}, {at, 65 * k, 0});
            else
                t.AddGridLine(QString::fromLatin1(kGridNames[g]), {-5 * k, at, 0}, {65 * k, at, 0});
        }
        int deferredWall = -1;
        for (int i = 0; i < b.objects.size(); ++i) {
            const Object& o = b.objects[i];
            const QUuid id = InCopy(o.id, copy);
            t.CreateObject(id, o.name);
            t.AddObjectToParent(id, InCopy(o.parent.isNull() ? o.level : o.parent, copy));
            Matrix4x4 place;
            place.Translate(o.position[0] * k, o.position[1] * k, o.position[2] * k);
            t.SetObjectTransform(id, place);
            QUuid mesh;
            if (o.kind == Column) {
                mesh = t.CreateCylinder(GuidHelper::Xor(o.id, kCylinderMeshes), float(o.size[1] * k),
                                        float(o.size[0] * k), b.segments);
            } else {
                mesh = BoxMesh(b, o);
                if (!sent.contains(mesh)) {
                    Object scaled = o;
                    for (double& d : scaled.size)
                        d *= k;
                    AddBox(t, mesh, scaled, b.subdivisions);
                }
            }
            if (!sent.contains(mesh)) {
                t.ExportMesh(mesh);
                sent.insert(mesh);
            }
            t.SetObjectWithMesh(id, mesh);
            t.SetObjectColor(id, o.colour);
            // Half of the walls with openings are tagged after their opening.
            const bool holdsOpening = i + 1 < b.objects.size() && b.objects[i + 1].parent == o.id;
            if (holdsOpening && b.features.mixedTagOrder && i % 40 < 20)
                deferredWall = i;
            else
                SetTags(t, o, id);
            if (deferredWall >= 0 && o.parent == b.objects[deferredWall].id) {
                SetTags(t, b.objects[deferredWall], InCopy(b.objects[deferredWall].id, copy));
                deferredWall = -1;
            }
            for (auto p = o.properties.constBegin(); p != o.properties.constEnd(); ++p) {
                const QPair<QString, QString>& key = SplitKey(keys, p.key());
                t.AddObjectProperty(id, key.first, key.second, p.value());
            }
        }
    }
    t.Commit(QStringLiteral("Demo export"));
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.cpuSeconds = ThreadCpuSeconds() - cpuStart;
    result.version = t.GetCommittedVersion();
    result.summary = t.GetSummary();
    result.error = t.GetError();
    for (const PersistenceManagerItemInfo& item : cache.notices->last)
        result.bytesWritten += item.byte_size;
    return result;
}

QStringList Verify(Cache& cache, const Building& b, const QUuid& version)
{
    QStringList out;
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    const QUuid firm = cache.user.firmId;
    SceneGraphRootNode root;
    const PersistenceManagerResult loaded =
        store->LoadSceneGraph(cache.modelStreamId, version, &root, firm, nullptr, nullptr);
    if (!loaded.success)
        return {QStringLiteral("version does not load: ") + loaded.reason};
    const QString colourTag = QStringLiteral("Default Style ") + cache.modelStreamId.toString();
    auto tagValue = [&root](SceneGraphNode* node, const QString& name) {
        const InternedTag found = root.FindTagByName(InternedTag(name, QString()).GetNameId(), node, false);
        return found == NullTag ? QString() : found.GetValue();
    };

    QHash<QUuid, int> meshTriangles;
    QSet<QUuid> expected;
    for (int copy = 0; copy < b.features.copies; ++copy) {
        SceneGraphNode* top = &root;
        if (b.features.copies > 1) {
            top = root.FindNode(CopyHolder(copy));
            if (!top || top->GetParent() != &root) {
                out << QStringLiteral("copy %1 missing or misplaced").arg(copy + 1);
                continue;
            }
            if (std::fabs(top->GetTransform(true)(4, 1) - kCopySpacing * copy) > 1e-6)
                out << QStringLiteral("copy %1 misplaced").arg(copy + 1);
            expected.insert(top->GetGuid());
        }
        for (const Level& level : b.levels) {
            SceneGraphNode* node = root.FindNode(InCopy(level.id, copy));
            if (!node || node->GetParent() != top)
                out << QStringLiteral("level %1 missing or misplaced").arg(level.name);
            expected.insert(InCopy(level.id, copy));
        }
        for (const Object& o : b.objects) {
            const QUuid id = InCopy(o.id, copy);
            expected.insert(id);
            SceneGraphNode* node = root.FindNode(id);
            const QString who = o.name + QLatin1Char(' ') + id.toString();
            if (!node || node->NodeType() != SceneGraphNode::MESH_NODE) {
                out << who + QStringLiteral(": not stored");
                continue;
            }
            if (!node->GetParent() || node->GetParent()->GetGuid() != InCopy(o.parent.isNull() ? o.level : o.parent, copy))
                out << who + QStringLiteral(": wrong parent");
            if (node->GetName() != o.name)
                out << who + QStringLiteral(": name ") + node->GetName();
            // Stored in metres whatever the host's units (to the rounding of
            // the conversion).
            const Matrix4x4 m = node->GetTransform(true);
            for (int k = 0; k < 3; ++k)
                if (std::fabs(m(4, k + 1) - o.position[k]) > 1e-9)
                    out << who + QStringLiteral(": position %1 is %2").arg(k).arg(m(4, k + 1));
            const QUuid mesh = static_cast<MeshNode*>(node)->GetMeshDataGuid();
            if (o.kind != Column && mesh != BoxMesh(b, o))
                out << who + QStringLiteral(": bound to another mesh");
            if (!meshTriangles.contains(mesh)) {
                q4pb::MeshData message;
                meshTriangles.insert(mesh,
                                     store->LoadMeshDataById(cache.modelStreamId, version, mesh, message, firm).success
                                         ? message.trianglelist_size() / std::max(1, int(message.ints_per_triangle()))
                                         : -1);
            }
            if (meshTriangles.value(mesh) != b.TrianglesOf(o))
                out << who + QStringLiteral(": %1 triangles stored").arg(meshTriangles.value(mesh));
            // Each object has the values sent for it, a wall as well as the
            // opening inside it.
            if (tagValue(node, QStringLiteral("Status")) != o.status)
                out << who + QStringLiteral(": Status tag ") + tagValue(node, QStringLiteral("Status"));
            if (tagValue(node, QStringLiteral("Category")) != QString::fromLatin1(kKindNames[o.kind]))
                out << who + QStringLiteral(": Category tag ") + tagValue(node, QStringLiteral("Category"));
            if (tagValue(node, colourTag) != ColourName(o.colour))
                out << who + QStringLiteral(": colour tag ") + tagValue(node, colourTag);
            // The properties of one copy stand for all: they are the same.
            if (copy > 0)
                continue;
            QHash<QUuid, InternedProperty> properties;
            store->GetObjectProperties(cache.modelStreamId, version, id, properties, firm);
            QMap<QString, QString> stored;
            for (const InternedProperty& p : properties)
                stored.insert(p.group + QLatin1Char('/') + p.name, p.value.toString());
            if (stored != o.properties)
                out << who + QStringLiteral(": properties differ");
        }
    }
    // Nothing stored below the levels that was not sent.
    std::function<void(SceneGraphNode*)> unexpected = [&](SceneGraphNode* n) {
        for (SceneGraphNode* child : n->GetChildren()) {
            if (!expected.contains(child->GetGuid()))
                out << QStringLiteral("object %1 stored but not sent").arg(child->GetGuid().toString());
            unexpected(child);
        }
    };
    for (SceneGraphNode* child : root.GetChildren())
        if (child->GetGuid() != root.MakeDerivedGuid())
            unexpected(child);
    // Grids: one object holding each level, each with every grid line.
    SceneGraphNode* grids = root.FindNode(root.MakeDerivedGuid());
    if (!grids || grids->GetName() != QStringLiteral("Grids") || grids->GetChildren().size() != b.levels.size())
        out << QStringLiteral("grid objects missing");
    else
        for (SceneGraphNode* level : grids->GetChildren()) {
            if (level->GetChildren().size() != 8)
                out << QStringLiteral("grid level %1 holds %2 lines").arg(level->GetName()).arg(level->GetChildren().size());
            for (const Level& sent : b.levels)
                if (sent.name == level->GetName() && std::fabs(level->GetTransform(true)(4, 3) - sent.elevation) > 1e-9)
                    out << QStringLiteral("grid level %1 at %2 m").arg(sent.name).arg(level->GetTransform(true)(4, 3));
        }
    return out;
}

}  // namespace BuildingDemo

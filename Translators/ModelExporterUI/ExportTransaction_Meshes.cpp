// Mesh building, validation and the splitting of large meshes.

#include "ExportTransaction.h"

#include "MeshFingerprint.h"
#include "ModelExporter.h"
#include "ModelExporterUI.h"

#include "Cylinder.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>
#include <stdexcept>

namespace {

// Gives the mesh its id. A mesh the process-wide repository still holds
// under that id (loaded from an earlier version) gives way to the one being
// exported.
void AssignGuid(MeshData& mesh, const QUuid& id)
{
    try {
        mesh.SetGuid(id);
    } catch (const std::runtime_error&) {
        MeshDataRepository::Instance().Remove({id});
        mesh.SetGuid(id);
    }
}

// What AssignGuid does to the repository, for a part that is never built.
void ClaimId(const QUuid& id)
{
    if (MeshDataRepository::Instance().Contains(id))
        MeshDataRepository::Instance().Remove({id});
}

// The suffix a cut along the axis adds to the name and id of the part on
// the positive (side 0) or negative (side 1) side.
QString PartSuffix(int side, int axis)
{
    static const char* const kSuffixes[2][3] = {{"X", "Y", "Z"}, {"x", "y", "z"}};
    return QLatin1String(kSuffixes[side][axis]);
}

// Equality of two ids as QUuid's own, on the sixteen bytes at once (hosts
// name the same mesh in every vertex and triangle call).
inline bool SameId(const QUuid& a, const QUuid& b)
{
    static_assert(sizeof(QUuid) == 16, "QUuid holds exactly its sixteen bytes");
    return std::memcmp(&a, &b, sizeof(QUuid)) == 0;
}

// Everything a split's result depends on: the host mesh's id and the
// whole of its content, and what the parts' ids are derived with.
struct SplitKey {
    QUuid meshId;
    int guidGenerationMode = 0;
    std::array<uint8_t, 16> modelIdBytes{};
    int vertices = 0, normals = 0, texCoords = 0, triangles = 0;
    MeshFingerprint::Lanes content;

    bool operator==(const SplitKey& o) const
    {
        return meshId == o.meshId && guidGenerationMode == o.guidGenerationMode && modelIdBytes == o.modelIdBytes &&
               vertices == o.vertices && normals == o.normals && texCoords == o.texCoords &&
               triangles == o.triangles && content.first == o.content.first && content.second == o.content.second;
    }
};

SplitKey KeyOf(const QUuid& meshId, int mode, const std::array<uint8_t, 16>& modelIdBytes, const MeshData& mesh)
{
    SplitKey key;
    key.meshId = meshId;
    key.guidGenerationMode = mode;
    key.modelIdBytes = modelIdBytes;
    key.vertices = mesh.GetVertexCount();
    key.normals = mesh.GetNormalCount();
    key.texCoords = mesh.GetTexCoordCount();
    key.triangles = mesh.GetTriangleCount();
    MeshFingerprint::Lanes& lanes = key.content;
    for (const QChar c : mesh.GetName())
        lanes.Add(uint32_t(c.unicode()));
    const Vector3d offset = mesh.GetOriginOffset();
    for (const double d : {offset.x, offset.y, offset.z}) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        lanes.Add(uint32_t(bits));
        lanes.Add(uint32_t(bits >> 32));
    }
    for (const QVector<MeshPoint>* points : {&mesh.GetVertices(), &mesh.GetNormals()})
        for (const MeshPoint& p : *points) {
            lanes.Add(p.x);
            lanes.Add(p.y);
            lanes.Add(p.z);
        }
    for (const MeshTexCoord& t : mesh.GetTexCoords()) {
        lanes.Add(t.u);
        lanes.Add(t.v);
        lanes.Add(t.w);
    }
    for (const MeshTriangle& t : mesh.GetTriangles())
        for (int k = 0; k < 3; ++k) {
            lanes.Add(int32_t(t.vertex[k]));
            lanes.Add(int32_t(t.normal[k]));
            lanes.Add(int32_t(t.uv[k]));
        }
    return key;
}

// What the process remembers of the host meshes it exported, for as long
// as it lives (a host exports one model in session after session), by host
// mesh id:
// - the parts the last split of the mesh handed over: ids, origin offsets
//   and fingerprints only, the geometry is not kept, and the warnings the
//   split logged;
// - the sizes a large mesh had: the host sends it again in its next export,
//   and a mesh made at its final size is spared the growing (the copies and
//   the fresh pages) on the way there.
struct SplitPart {
    QUuid id;
    Vector3d offset;
    MeshFingerprint print;
};
struct Split {
    SplitKey key;
    QList<SplitPart> parts;
    QStringList warnings;
};
struct MeshSize {
    int vertices = 0, normals = 0, triangles = 0;
};
struct MeshMemo {
    std::mutex mutex;
    QHash<QUuid, Split> splits;
    QHash<QUuid, MeshSize> sizes;
};

MeshMemo& Memo()
{
    static MeshMemo* memo = new MeshMemo;  // never destroyed: exports may run at exit
    return *memo;
}

// Meshes from this many vertices on have their sizes remembered.
constexpr int kRememberedMeshSize = 10000;

constexpr int kFirstSplitThreshold = 100000;
static_assert(2 * ExportTransaction::kMaxCylinderSegments + 2 < kFirstSplitThreshold,
              "the largest cylinder is exported without splitting");
constexpr int kTriangleSplitThreshold = 10000;
constexpr int kLineSplitThreshold = 100000;
constexpr int kLargestOneSidedPart = 100000;

// Where a mesh of this box and centroid is cut: across its widest axis at
// the centroid, and when that leaves one side empty, across the other two,
// the wider first.
struct CutPlan {
    int axis = 0;
    int others[2] = {1, 2};
    double centre[3] = {0.0, 0.0, 0.0};

    CutPlan(const BoundingBox& box, const Vector3d& centroid) : centre{centroid.x, centroid.y, centroid.z}
    {
        const double extent[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
        if (extent[1] > extent[0] && extent[1] > extent[2])
            axis = 1;
        else if (extent[2] > extent[0] && extent[2] > extent[1])
            axis = 2;
        others[0] = (axis + 1) % 3;
        others[1] = (axis + 2) % 3;
        if (others[0] > others[1])
            std::swap(others[0], others[1]);
        if (extent[others[1]] > extent[others[0]])
            std::swap(others[0], others[1]);
    }
    // The plan for the mesh as it stands (the centroid comes with the box).
    static CutPlan Of(MeshData& mesh)
    {
        const BoundingBox box = mesh.GetBoundingBox();
        return CutPlan(box, mesh.GetCentroid());
    }
    float Value(int along) const { return float(centre[along]); }
};

}  // namespace

MeshData* ExportTransaction::LookUpMesh(const QUuid& meshId)
{
    MeshData* mesh = pendingMeshes.value(meshId).data();
    if (!mesh)
        RecordError(QStringLiteral("mesh not found"));
    return mesh;
}

MeshDataPtr ExportTransaction::FindMesh(const QUuid& meshId)
{
    MeshDataPtr mesh(LookUpMesh(meshId));
    if (mesh)
        mixedMeshes.insert(meshId);  // the caller may change it
    return mesh;
}

// Hosts send a mesh's calls one after the other: the last mesh found is
// remembered until the pending meshes lose one. The test is made in each
// call of the host's, once per vertex; only another mesh is looked up.
inline MeshData* ExportTransaction::PendingMesh(const QUuid& meshId)
{
    return lastPendingMesh && SameId(lastPendingMeshId, meshId) ? lastPendingMesh : FindPendingMesh(meshId);
}

MeshData* ExportTransaction::FindPendingMesh(const QUuid& meshId)
{
    MeshDataPtr& mesh = pendingMeshes[meshId];
    if (!mesh) {
        mesh = MeshDataPtr(new MeshData(QString()));
        AssignGuid(*mesh, meshId);
        MeshSize size;
        {
            std::lock_guard<std::mutex> lock(Memo().mutex);
            size = Memo().sizes.value(meshId);
        }
        if (size.vertices > 0) {
            if (spareRoom.Fits(size.vertices, size.triangles))
                mesh->UseRoom(std::move(spareRoom));
            mesh->Reserve(size.vertices, size.normals, size.triangles, true);
        } else if (const MeshFingerprint* stored = modelExporter ? modelExporter->StoredMeshPrint(meshId) : nullptr) {
            // A mesh the previous version stores under its id is most often
            // sent again as it was: its arrays start at the stored sizes
            // instead of growing to them. Only room: a mesh that differs
            // grows on, or keeps what it does not use. Its look-ups grow with
            // the points sent, since every moved point (transformVertices)
            // rewrites a look-up whole.
            mesh->Reserve(stored->vertices, stored->normals, stored->triangles, false);
        }
    }
    lastPendingMeshId = meshId;
    lastPendingMesh = mesh.data();
    return lastPendingMesh;
}

void ExportTransaction::KeepRoomOf(MeshDataPtr mesh)
{
    if (mesh && mesh->GetVertexCount() >= kRememberedMeshSize && mesh->ref.loadRelaxed() == 1)
        spareRoom = mesh->ReleaseRoom();
}

void ExportTransaction::ForgetPendingMesh()
{
    lastPendingMesh = nullptr;
    lastPendingMeshId = QUuid();
}

MeshDataPtr ExportTransaction::FindOrCreateMesh(const QUuid& meshId)
{
    MeshDataPtr mesh(PendingMesh(meshId));
    mixedMeshes.insert(meshId);  // the caller may change it
    return mesh;
}

int ExportTransaction::AddVertex(const QUuid& meshId, double x, double y, double z)
{
    return PendingMesh(meshId)->AddVertex(StoredCoordinate(x), StoredCoordinate(y), StoredCoordinate(z));
}

int ExportTransaction::AddNormal(const QUuid& meshId, float x, float y, float z)
{
    MeshPoint normal(x, y, z);
    normal.Normalize();
    return PendingMesh(meshId)->AddNormal(normal);
}

void ExportTransaction::AddTriangle(const QUuid& meshId, int a, int b, int c)
{
    MeshData* mesh = lastPendingMesh && SameId(lastPendingMeshId, meshId) ? lastPendingMesh : LookUpMesh(meshId);
    if (!mesh)
        return;
    const int count = mesh->GetVertexCount();
    if (a < 0 || a >= count || b < 0 || b >= count || c < 0 || c >= count) {
        RecordError(QStringLiteral("AddTriangle - vertex indices out of range"));
        return;
    }
    const QVector<MeshPoint>& v = mesh->GetVertices();
    const MeshPoint& p0 = v[a];
    const MeshPoint& p1 = v[b];
    const MeshPoint& p2 = v[c];
    const float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
    const float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
    MeshPoint normal(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
    normal.Normalize();
    // The face normal is kept even when the triangle is not.
    const int n = mesh->AddNormal(normal);
    AddTriangleRecord(mesh, meshId, a, b, c, n, n, n);
}

void ExportTransaction::AddTriangleRecord(MeshData* mesh, const QUuid& meshId, int a, int b, int c, int na, int nb,
                                          int nc)
{
    if (a == b || b == c || a == c) {
        degenerateMeshes.insert(meshId);
        return;
    }
    mesh->AddTriangle(MeshTriangle(a, b, c, na, nb, nc, -1, -1, -1));
}

void ExportTransaction::AddTriangleWithNormals(const QUuid& meshId, int a, int b, int c, int na, int nb, int nc)
{
    AddTriangleRecord(PendingMesh(meshId), meshId, a, b, c, na, nb, nc);
}

void ExportTransaction::AddLine(const QUuid& meshId, const Vector3d& start, const Vector3d& end)
{
    const double points[6] = {StoredCoordinate(start.x), StoredCoordinate(start.y), StoredCoordinate(start.z),
                              StoredCoordinate(end.x),   StoredCoordinate(end.y),   StoredCoordinate(end.z)};
    PendingMesh(meshId)->AppendVertices(points, 2, 1.0);
    mixedMeshes.insert(meshId);
}

QUuid ExportTransaction::CreateCylinder(const QUuid& meshId, float length, float radius, int segments)
{
    const QPair<float, float> key(length, radius);
    auto cached = cylinderCache.constFind(key);
    if (cached != cylinderCache.constEnd()) {
        // The exported function drops this answer, so a host that names each
        // cylinder with an id of its own would bind its objects to a mesh that
        // is never written: from now on that id stands for the shared one.
        if (!meshId.isNull() && meshId != cached.value() && !pendingMeshes.contains(meshId))
            cylinderAliases.insert(meshId, cached.value());
        return cached.value();
    }
    if (segments < 3) {
        RecordError(QStringLiteral("cannot create cylinder with fewer than 3 segments"));
        return QUuid();
    }
    if (segments > kMaxCylinderSegments) {
        RecordError(QStringLiteral("cannot create cylinder with more than %1 segments").arg(kMaxCylinderSegments));
        return QUuid();
    }
    if (pendingMeshes.contains(meshId)) {
        RecordError(QStringLiteral("cannot create cylinder on existing mesh"));
        return QUuid();
    }
    MeshDataPtr cylinder(new Cylinder(float(length * scale), float(radius * scale), segments));
    AssignGuid(*cylinder, meshId);
    pendingMeshes.insert(meshId, cylinder);
    mixedMeshes.insert(meshId);
    cylinderCache.insert(key, meshId);
    return meshId;
}

void ExportTransaction::SmoothTriangleNormals(const QUuid& meshId, int first, int last)
{
    MeshDataPtr mesh = pendingMeshes.value(meshId);
    if (!mesh) {
        RecordError(QStringLiteral("mesh not found"));
        return;
    }
    // Both ends are clamped to the triangles that exist.
    first = std::max(first, 0);
    last = std::min(last, mesh->GetTriangleCount() - 1);
    if (first > last)
        return;
    mesh->SmoothTriangleNormals(first, last);
    mixedMeshes.insert(meshId);
}

void ExportTransaction::TransformVertices(const QUuid& meshId, const Matrix4x4& m)
{
    if (MeshDataPtr mesh = FindMesh(meshId))
        mesh->Transform(m);  // FindMesh counts the mesh as mixed
}

QUuid ExportTransaction::SharedMeshId(const QUuid& meshId) const
{
    return cylinderAliases.isEmpty() ? meshId : cylinderAliases.value(meshId, meshId);
}

void ExportTransaction::SetObjectWithMesh(const QUuid& id, const QUuid& meshId)
{
    SceneGraphNode* node = FindNode(id);
    if (node && node->NodeType() == SceneGraphNode::MESH_NODE)
        static_cast<MeshNode*>(node)->SetMeshDataGuid(SharedMeshId(meshId));
}

int ExportTransaction::GetTriangleCount(const QUuid& meshId)
{
    const MeshData* mesh = LookUpMesh(meshId);
    return mesh ? mesh->GetTriangleCount() : 0;
}

// --- validation and splitting --------------------------------------------

void ExportTransaction::ExportMesh(const QUuid& hostMeshId)
{
    const QUuid meshId = SharedMeshId(hostMeshId);
    if (HasError() || exportedMeshes.contains(meshId))
        return;
    ForgetPendingMesh();
    MeshDataPtr mesh = pendingMeshes.take(meshId);
    const bool distinct = !mixedMeshes.remove(meshId);
    if (!mesh) {
        session->LogWarning(QStringLiteral("ExportMesh - no geometry added to mesh id: ") + meshId.toString());
        meshesWithoutGeometry.insert(meshId);
        return;
    }
    if (degenerateMeshes.contains(meshId) && mesh->GetTriangleCount() == 0) {
        meshesWithoutGeometry.insert(meshId);
        return;
    }
    // An index lies in 0 .. count - 1 exactly when, taken as unsigned, it
    // is below the count (a negative index becomes a large one).
    const unsigned vertexCount = unsigned(mesh->GetVertexCount());
    const unsigned normalCount = unsigned(mesh->GetNormalCount());
    for (const MeshTriangle& t : mesh->GetTriangles()) {
        const bool inRange = (unsigned(t.vertex[0]) < vertexCount) & (unsigned(t.vertex[1]) < vertexCount) &
                             (unsigned(t.vertex[2]) < vertexCount) & (unsigned(t.normal[0]) < normalCount) &
                             (unsigned(t.normal[1]) < normalCount) & (unsigned(t.normal[2]) < normalCount);
        if (!inRange) {
            RecordError(QStringLiteral("ExportMesh - triangle vertex and/or normal indices out of range"));
            return;
        }
    }

    if (mesh->GetVertexCount() >= kRememberedMeshSize) {
        std::lock_guard<std::mutex> lock(Memo().mutex);
        Memo().sizes.insert(meshId, {mesh->GetVertexCount(), mesh->GetNormalCount(), mesh->GetTriangleCount()});
    }

    // A mesh split before, the same in every value, splits into the same
    // parts; when the previous version holds all of them unchanged there
    // is nothing to split or write.
    SplitKey key;
    const bool splits = mesh->GetVertexCount() >= kFirstSplitThreshold && mesh->GetTriangleCount() > 0;
    if (splits) {
        key = KeyOf(meshId, guidGenerationMode, modelIdBytes, *mesh);
        bool stored = false;
        {
            std::lock_guard<std::mutex> lock(Memo().mutex);
            auto known = Memo().splits.constFind(meshId);
            stored = known != Memo().splits.constEnd() && known->key == key &&
                     std::all_of(known->parts.begin(), known->parts.end(), [this](const SplitPart& part) {
                         return modelExporter->HoldsStoredMesh(part.id, part.print);
                     });
            if (stored) {
                for (const QString& warning : known->warnings)
                    session->LogWarning(warning);
                for (const SplitPart& part : known->parts) {
                    exportedMeshes.insert(part.id, ExportedMesh{part.offset});
                    meshFragments[meshId].append(part.id);
                }
            }
        }
        if (stored) {
            KeepRoomOf(std::move(mesh));
            return;
        }
    }
    const int triangles = mesh->GetTriangleCount();
    QStringList warnings;
    splitWarnings = splits ? &warnings : nullptr;
    QList<MeshDataPtr> parts;
    subdivideMesh(mesh, parts, kFirstSplitThreshold, distinct);
    splitWarnings = nullptr;
    if (!parts.contains(mesh))
        KeepRoomOf(std::move(mesh));
    // A part that could be neither cut nor kept is the transaction's error:
    // none of the mesh is handed over.
    if (HasError())
        return;
    if (parts.size() == 1) {
        MeshDataPtr whole = parts.first();
        if (whole->GetGuid() != meshId)
            AssignGuid(*whole, meshId);
        modelExporter->AddMeshDataDiff(whole);
        exportedMeshes.insert(meshId, ExportedMesh{whole->GetOriginOffset()});
        return;
    }
    QList<SplitPart> remembered;
    int partTriangles = 0;
    for (const MeshDataPtr& part : parts) {
        modelExporter->AddMeshDataDiff(part);
        exportedMeshes.insert(part->GetGuid(), ExportedMesh{part->GetOriginOffset()});
        meshFragments[meshId].append(part->GetGuid());
        if (splits) {
            remembered.append({part->GetGuid(), part->GetOriginOffset(), MeshFingerprint::Of(*part)});
            partTriangles += part->GetTriangleCount();
        }
    }
    // Only a split that kept every triangle is used again (one that dropped
    // a part logged an error); its warnings are logged again with it.
    if (splits && parts.size() > 1 && partTriangles == triangles) {
        std::lock_guard<std::mutex> lock(Memo().mutex);
        Memo().splits.insert(meshId, Split{key, remembered, warnings});
    }
}

// Splits a mesh each of whose parts holds the mesh's own points unchanged,
// so that a part differs from the mesh only in which of its triangles it
// holds. The cuts are made on lists of the mesh's triangles and only the
// parts kept are built, each as cutting part by part builds it: the same
// parts, points, names, ids, warnings and order.
class ExportTransaction::InPlaceSplit
{
public:
    // True when every part of the mesh holds its points unchanged: the mesh
    // has triangles, its origin offset is zero, and its vertices and normals
    // are numbers, the vertices within the distance at which a part would
    // fix an origin of its own. The caller knows, besides, that its points
    // all differ.
    static bool Applies(const MeshData& mesh)
    {
        const Vector3d offset = mesh.GetOriginOffset();
        if (mesh.GetTriangleCount() == 0 || offset.x != 0.0 || offset.y != 0.0 || offset.z != 0.0)
            return false;
        constexpr double near = MeshData::kOriginThreshold;
        for (const MeshPoint& p : mesh.GetVertices())
            if (!(std::fabs(p.x) <= near && std::fabs(p.y) <= near && std::fabs(p.z) <= near))
                return false;
        for (const MeshPoint& n : mesh.GetNormals())
            if (!(n.x == n.x && n.y == n.y && n.z == n.z))
                return false;
        return true;
    }

    InPlaceSplit(ExportTransaction& transaction, MeshDataPtr source)
        : t(transaction), mesh(std::move(source)), vertices(mesh->GetVertices().constData()),
          normals(mesh->GetNormals().constData()), triangles(mesh->GetTriangles().constData()),
          seen(size_t(mesh->GetVertexCount()), 0u), vertexIn(size_t(mesh->GetVertexCount()), -1),
          normalIn(size_t(mesh->GetNormalCount()), -1)
    {
    }

    // Appends the mesh's parts; the caller found the mesh large enough to
    // be cut.
    void Run(QList<MeshDataPtr>& result)
    {
        Piece whole;
        whole.triangles.resize(size_t(mesh->GetTriangleCount()));
        std::iota(whole.triangles.begin(), whole.triangles.end(), 0);
        whole.name = mesh->GetName();
        whole.id = mesh->GetGuid();
        Split(std::move(whole), CutPlan::Of(*mesh), result);
    }

private:
    // A part: the mesh's triangles it holds, in the mesh's order.
    struct Piece {
        std::vector<int> triangles;
        QString name;
        QUuid id;
        bool Empty() const { return triangles.empty(); }
    };

    void Subdivide(Piece piece, int threshold, QList<MeshDataPtr>& result)
    {
        const int count = Gather(piece);
        if (count < threshold) {
            result.append(Build(piece));
            return;
        }
        BoundingBox box;
        Vector3d centroid;
        MeshData::BoundsOf(points.data(), count, box, centroid);
        Split(std::move(piece), CutPlan(box, centroid), result);
    }

    void Split(Piece piece, const CutPlan& plan, QList<MeshDataPtr>& result)
    {
        Piece positive, negative;
        Cut(piece, plan.axis, plan.Value(plan.axis), positive, negative);
        // A one-sided part holds the piece's own triangles and points.
        const int oneSided = positive.Empty() == negative.Empty() ? 0 : Gather(piece);
        if (oneSided > kLargestOneSidedPart) {
            for (const int other : plan.others) {
                Piece across, against;
                Cut(piece, other, plan.Value(other), across, against);
                if (!across.Empty() && !against.Empty()) {
                    positive = std::move(across);
                    negative = std::move(against);
                    break;
                }
            }
        }
        piece = Piece();
        if (!positive.Empty() && !negative.Empty()) {
            Subdivide(std::move(positive), kTriangleSplitThreshold, result);
            Subdivide(std::move(negative), kTriangleSplitThreshold, result);
            return;
        }
        const Piece& kept = positive.Empty() ? negative : positive;
        if (t.KeepsOneSidedPart(oneSided, kept.name, positive.Empty()))
            result.append(Build(kept));
    }

    // The piece's triangles on each side of the plane at `value` across the
    // axis: a triangle goes where two of its corners lie.
    void Cut(const Piece& piece, int axis, float value, Piece& positive, Piece& negative)
    {
        float MeshPoint::*const coordinate = axis == 0 ? &MeshPoint::x : axis == 1 ? &MeshPoint::y : &MeshPoint::z;
        std::vector<unsigned char> sides(piece.triangles.size());
        size_t onPositive = 0;
        for (size_t i = 0; i < piece.triangles.size(); ++i) {
            const MeshTriangle& tri = triangles[piece.triangles[i]];
            int above = 0;
            for (int k = 0; k < 3; ++k)
                if (vertices[tri.vertex[k]].*coordinate > value)
                    ++above;
            sides[i] = above >= 2 ? 0 : 1;
            onPositive += above >= 2;
        }
        Piece* parts[2] = {&positive, &negative};
        positive.triangles.reserve(onPositive);
        negative.triangles.reserve(piece.triangles.size() - onPositive);
        for (size_t i = 0; i < piece.triangles.size(); ++i)
            parts[sides[i]]->triangles.push_back(piece.triangles[i]);
        for (int side = 0; side < 2; ++side) {
            if (parts[side]->Empty())
                continue;
            const QString suffix = PartSuffix(side, axis);
            parts[side]->name = piece.name + suffix;
            parts[side]->id = t.PartId(piece.id, suffix);
            ClaimId(parts[side]->id);
        }
    }

    // Puts the piece's points in `points` in the order its part holds them
    // (as first met) and returns how many there are.
    int Gather(const Piece& piece)
    {
        if (++pass == 0) {
            std::fill(seen.begin(), seen.end(), 0u);
            pass = 1;
        }
        points.clear();
        for (const int i : piece.triangles)
            for (const int v : triangles[i].vertex)
                if (seen[size_t(v)] != pass) {
                    seen[size_t(v)] = pass;
                    points.push_back(vertices[v]);
                }
        return int(points.size());
    }

    // The part as splitMesh builds it from a mesh of distinct points.
    MeshDataPtr Build(const Piece& piece)
    {
        constexpr int kCounted = -2;
        int vertexCount = 0, normalCount = 0;
        for (const int i : piece.triangles)
            for (int k = 0; k < 3; ++k) {
                int& vertex = vertexIn[size_t(triangles[i].vertex[k])];
                if (vertex == -1) {
                    vertex = kCounted;
                    ++vertexCount;
                }
                int& normal = normalIn[size_t(triangles[i].normal[k])];
                if (normal == -1) {
                    normal = kCounted;
                    ++normalCount;
                }
            }
        MeshDataPtr part(new MeshData(QString()));
        part->Reserve(vertexCount, normalCount, int(piece.triangles.size()), false);
        for (const int i : piece.triangles) {
            const MeshTriangle& tri = triangles[i];
            MeshTriangle copy;
            for (int k = 0; k < 3; ++k) {
                int& vertex = vertexIn[size_t(tri.vertex[k])];
                if (vertex < 0)
                    vertex = part->AddDistinctVertex(vertices[tri.vertex[k]]);
                copy.vertex[k] = vertex;
                int& normal = normalIn[size_t(tri.normal[k])];
                if (normal < 0)
                    normal = part->AddDistinctNormal(normals[tri.normal[k]]);
                copy.normal[k] = normal;
                copy.uv[k] = tri.uv[k];
            }
            part->AddTriangle(copy);
        }
        for (const int i : piece.triangles)
            for (int k = 0; k < 3; ++k) {
                vertexIn[size_t(triangles[i].vertex[k])] = -1;
                normalIn[size_t(triangles[i].normal[k])] = -1;
            }
        part->SetName(piece.name);
        AssignGuid(*part, piece.id);
        return part;
    }

    ExportTransaction& t;
    // The mesh cut; its arrays stay as they are while the split runs.
    MeshDataPtr mesh;
    const MeshPoint* vertices;
    const MeshPoint* normals;
    const MeshTriangle* triangles;
    // Per vertex of the mesh: the last Gather that met it.
    std::vector<uint32_t> seen;
    uint32_t pass = 0;
    // Per vertex and normal of the mesh: its index in the part Build is
    // making; -1 outside Build.
    std::vector<int> vertexIn, normalIn;
    // Gather's points.
    std::vector<MeshPoint> points;
};

void ExportTransaction::subdivideMesh(MeshDataPtr mesh, QList<MeshDataPtr>& result, int threshold, bool distinct)
{
    if (mesh->GetVertexCount() < threshold) {
        result.append(mesh);
        return;
    }
    if (distinct && InPlaceSplit::Applies(*mesh)) {
        InPlaceSplit(*this, mesh).Run(result);
        return;
    }
    const int triangleCount = mesh->GetTriangleCount();
    const CutPlan plan = CutPlan::Of(*mesh);

    MeshDataPtr positive, negative;
    splitMesh(mesh, plan.axis, plan.Value(plan.axis), positive, negative, distinct);
    // Triangles that all reach across the cut (a cylinder's sides along its
    // axis) leave one side empty. Rather than drop a part too big to keep,
    // the mesh is cut across the other axes, the wider first.
    const int oneSided = positive && negative ? 0
                         : positive           ? positive->GetVertexCount()
                         : negative           ? negative->GetVertexCount()
                                              : 0;
    if (oneSided > kLargestOneSidedPart) {
        for (const int other : plan.others) {
            MeshDataPtr across, against;
            splitMesh(mesh, other, plan.Value(other), across, against, distinct);
            if (across && against) {
                positive = across;
                negative = against;
                break;
            }
        }
    }
    const Vector3d offset = mesh->GetOriginOffset();
    const bool shifted = offset.x != 0.0 || offset.y != 0.0 || offset.z != 0.0;
    Matrix4x4 shift;
    shift.Translate(offset.x, offset.y, offset.z);
    for (MeshDataPtr* part : {&positive, &negative})
        if (*part && shifted)
            (*part)->Transform(shift);
    mesh.reset();

    if (positive && negative) {
        // A part holds each point once; shifting it may round two together.
        const int next = triangleCount > 0 ? kTriangleSplitThreshold : kLineSplitThreshold;
        subdivideMesh(std::move(positive), result, next, !shifted);
        subdivideMesh(std::move(negative), result, next, !shifted);
        return;
    }
    if (positive) {
        if (KeepsOneSidedPart(positive->GetVertexCount(), positive->GetName(), false))
            result.append(positive);
    } else if (negative) {
        if (KeepsOneSidedPart(negative->GetVertexCount(), negative->GetName(), true))
            result.append(negative);
    } else {
        session->LogWarning(QStringLiteral("splitMesh() returned empty meshes"));
    }
}

void ExportTransaction::splitMesh(const MeshDataPtr& mesh, int axis, float value, MeshDataPtr& positive,
                                  MeshDataPtr& negative, bool distinct)
{
    MeshDataPtr parts[2] = {MeshDataPtr(new MeshData(QString())), MeshDataPtr(new MeshData(QString()))};
    const QVector<MeshPoint>& vertices = mesh->GetVertices();
    const QVector<MeshPoint>& normals = mesh->GetNormals();
    auto coordinate = [axis](const MeshPoint& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };

    if (mesh->GetTriangleCount() > 0) {
        const QVector<MeshTriangle>& triangles = mesh->GetTriangles();
        // A source vertex or normal used again gives the index it got in the
        // part the first time: adding the same point again finds it, so the
        // part is the same as when every corner is added. A point that is
        // not a number never equals itself and is added every time.
        // First each triangle's side and what each side receives (-2: a
        // point counted, not yet added), so the parts are made at their
        // final sizes.
        constexpr int kCounted = -2;
        std::vector<unsigned char> sideOf(size_t(triangles.size()));
        std::vector<int> vertexIn[2], normalIn[2];
        int trianglesOn[2] = {0, 0}, verticesOn[2] = {0, 0}, normalsOn[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            vertexIn[side].assign(size_t(vertices.size()), -1);
            normalIn[side].assign(size_t(normals.size()), -1);
        }
        for (int i = 0; i < triangles.size(); ++i) {
            const MeshTriangle& t = triangles[i];
            int above = 0;
            for (int k = 0; k < 3; ++k)
                if (coordinate(vertices[t.vertex[k]]) > value)
                    ++above;
            const int side = above >= 2 ? 0 : 1;
            sideOf[size_t(i)] = static_cast<unsigned char>(side);
            ++trianglesOn[side];
            for (int k = 0; k < 3; ++k) {
                int& vertex = vertexIn[side][size_t(t.vertex[k])];
                if (vertex == -1) {
                    vertex = kCounted;
                    ++verticesOn[side];
                }
                int& normal = normalIn[side][size_t(t.normal[k])];
                if (normal == -1) {
                    normal = kCounted;
                    ++normalsOn[side];
                }
            }
        }
        for (int side = 0; side < 2; ++side)
            parts[side]->Reserve(verticesOn[side], normalsOn[side], trianglesOn[side], !distinct);
        auto added = [](std::vector<int>& known, int source, const MeshPoint& p, auto add) {
            int& index = known[size_t(source)];
            if (index >= 0)
                return index;
            const int at = add();
            if (p.x == p.x && p.y == p.y && p.z == p.z)
                index = at;
            return at;
        };
        for (int i = 0; i < triangles.size(); ++i) {
            const MeshTriangle& t = triangles[i];
            const int side = sideOf[size_t(i)];
            MeshData& part = *parts[side];
            MeshTriangle copy;
            for (int k = 0; k < 3; ++k) {
                const MeshPoint& p = vertices[t.vertex[k]];
                copy.vertex[k] = added(vertexIn[side], t.vertex[k], p, [&] {
                    return distinct ? part.AddDistinctVertex(p) : part.AddVertex(double(p.x), double(p.y), double(p.z));
                });
                const MeshPoint& n = normals[t.normal[k]];
                copy.normal[k] = added(normalIn[side], t.normal[k], n,
                                       [&] { return distinct ? part.AddDistinctNormal(n) : part.AddNormal(n); });
                copy.uv[k] = t.uv[k];
            }
            part.AddTriangle(copy);
        }
    } else {
        for (int i = 0; i + 1 < vertices.size(); i += 2) {
            const MeshPoint& p = vertices[i];
            const MeshPoint& q = vertices[i + 1];
            const float a = coordinate(p), b = coordinate(q);
            bool toPositive;
            if (a > value && b > value)
                toPositive = true;
            else if (!(a > value) && !(b > value))
                toPositive = false;
            else {
                const float far = std::fabs(a - value) > std::fabs(b - value) ? a : b;
                toPositive = std::fabs(a - value) != std::fabs(b - value) && far > value;
            }
            const double points[6] = {p.x, p.y, p.z, q.x, q.y, q.z};
            parts[toPositive ? 0 : 1]->AppendVertices(points, 2, 1.0);
        }
    }

    for (int side = 0; side < 2; ++side) {
        MeshDataPtr& part = parts[side];
        if (part->GetVertexCount() == 0) {
            part.reset();
            continue;
        }
        const QString suffix = PartSuffix(side, axis);
        part->SetName(mesh->GetName() + suffix);
        AssignGuid(*part, PartId(mesh->GetGuid(), suffix));
    }
    positive = parts[0];
    negative = parts[1];
}

QUuid ExportTransaction::PartId(const QUuid& meshId, const QString& suffix) const
{
    QString idText = meshId.toString();
    if (guidGenerationMode == 2)
        idText.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return MakeFingerprintGuid(idText + suffix);
}

bool ExportTransaction::KeepsOneSidedPart(int vertexCount, const QString& name, bool positiveEmpty)
{
    const QString emptySide = positiveEmpty ? QStringLiteral("positive") : QStringLiteral("negative");
    const QString fullSide = positiveEmpty ? QStringLiteral("negative") : QStringLiteral("positive");
    if (vertexCount > kLargestOneSidedPart) {
        RecordError(QStringLiteral("subdivideMesh() ") + emptySide + QStringLiteral(" mesh empty, ") + fullSide +
                    QStringLiteral(" mesh couldn't be divided further and is too big to export ") + name);
        return false;
    }
    const QString warning = QStringLiteral("subdivideMesh(): ") + emptySide + QStringLiteral(" mesh empty, ") +
                            fullSide + QStringLiteral(" mesh couldn't be divided further, has vertex count = ") +
                            QString::number(vertexCount);
    if (splitWarnings)
        splitWarnings->append(warning);
    session->LogWarning(warning);
    return true;
}

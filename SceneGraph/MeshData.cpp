/*
 * Builds, changes, queries and stores a triangle mesh whose triangles refer to shared arrays of
 * vertices, normals and texture coordinates by index. Positions are floats relative to an origin
 * offset that the first vertex may set. Points added one by one go through look-ups that return
 * the index of an equal point; bulk changes leave a look-up stale or moved, and it is refreshed at
 * its next use. The bounding box is cached in the same way and must be marked invalid wherever
 * positions change. Message data is checked in full before any of its indices enter the arrays.
 */
#include "MeshData.h"

#include "DrawableFactory.h"
#include "IntersectRayTriangle.h"
#include "Matrix4x4.h"
#include "MeshDataRepository.h"

#include "Basis/ConsoleOutput.h"
#include "Basis/GuidHelper.h"
#include "MeshData.pb.h"

#include <QMutexLocker>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <stdexcept>

// Holds the mesh's mutex and its stroke data (hard edges of four indices,
// one three-float normal per edge). The stroke data is kept at its defaults.
struct MeshData::Companion
{
    // Held by Transform, CreateNormals, SmoothTriangleNormals and FromProto, but not by the
    // single-point adders. A default QMutex cannot be locked twice by one thread, so these four
    // must not call each other, and the helpers they call must not lock.
    QMutex mutex;
    QVector<int> hardEdges;
    QVector<float> edgeNormals;
};

MeshData::MeshData(const QString& meshName)
    : name(meshName), guid(QUuid::createUuid()), companion(new Companion)
{
    // Comes after the companion is made, because the factory is handed this mesh.
    drawable = DrawableFactory::Instance()->CreateMeshDataDrawable(this);
}

MeshData::~MeshData()
{
    // The drawable goes first, while the rest of the mesh it was made for still exists.
    delete drawable;
    delete companion;
}

bool MeshData::GenerateMesh()
{
    return false;
}

void MeshData::SetGuid(const QUuid& newGuid)
{
    // The test is on the new guid: when the repository already holds it, the call throws and the
    // mesh keeps the guid it had.
    if (MeshDataRepository::Instance().Contains(newGuid))
        throw std::runtime_error("cannot change MeshData's guid when it's already stored in the MDR");
    guid = newGuid;
}

void MeshData::GeometryChanged()
{
    if (drawable)
        drawable->GeometryChanged();
}

// Only the first point decides: if one of its coordinates is beyond the threshold, the whole point
// becomes the offset, otherwise the offset stays as it is. This keeps detail that floats would
// lose. With a first point beyond the threshold at x = 5000000, a next one at 5000001.25 is stored
// as 1.25, while a float of that size moves in steps of 0.5.
Vector3d MeshData::ApplyOriginRule(double x, double y, double z)
{
    if (!originFixed && (std::fabs(x) > kOriginThreshold || std::fabs(y) > kOriginThreshold ||
                         std::fabs(z) > kOriginThreshold))
        originOffset = Vector3d(x, y, z);
    originFixed = true;
    return Vector3d(x - originOffset.x, y - originOffset.y, z - originOffset.z);
}

namespace {

// Sets both the size of the memory (8 bits give 256 slots) and the range of RecentSlotOf, so the
// two stay in step.
constexpr int kRecentVertexBits = 8;
// Meshes from this many vertices on remember the points met last.
constexpr int kRecentVerticesFrom = 1024;

// Stricter than comparing numbers: 0.0 and -0.0 differ here. That only costs a miss, after which
// AddVertex asks the look-up.
bool SameBits(const MeshPoint& a, const MeshPoint& b)
{
    return std::memcmp(&a, &b, sizeof(MeshPoint)) == 0;
}

size_t RecentSlotOf(const MeshPoint& p)
{
    uint32_t bits[3];
    std::memcpy(bits, &p, sizeof bits);
    const uint32_t h = bits[0] * 0x9E3779B1u ^ bits[1] * 0x85EBCA77u ^ bits[2] * 0xC2B2AE3Du;
    // Keeps the top 8 of 32 bits, so the slot is 0 to 255 and lies inside the array.
    return h >> (32 - kRecentVertexBits);
}

}  // namespace

// Needed whenever remembered indices may no longer name the same points. The memory comes back
// when AddVertex next stores a new point in a mesh that is large enough.
void MeshData::ForgetRecentVertices()
{
    recentVertices.reset();
}

// Returns the index of an equal stored point or appends a new one. The search goes from cheap to
// costly: the one slot of recent points, then the look-up, then the append, which enters the point
// in both. The point is made relative and rounded to float first, so the search sees exactly what
// would be stored.
int MeshData::AddVertex(double x, double y, double z)
{
    const Vector3d rel = ApplyOriginRule(x, y, z);
    const MeshPoint q(float(rel.x), float(rel.y), float(rel.z));
    // A new vertex moves the cached box.
    boxValid = false;
    // Has to come before the recent points are read as well: refreshing also drops those that no
    // longer fit.
    if (vertexLookupState != LookupState::Current)
        RefreshLookup(vertexLookup, vertices, vertexLookupState);
    // A point that is not a number equals no point. Where the recent points
    // are remembered it is told apart here, once, and only appended: it is
    // neither remembered nor searched for nor stored in the look-up. Without
    // that memory the look-up's Insert tells it apart (its Find misses it).
    RecentVertex* recent = nullptr;
    if (recentVertices) {
        if (!(q.x == q.x && q.y == q.y && q.z == q.z)) {
            vertices.append(q);
            return vertices.size() - 1;
        }
        recent = &recentVertices[RecentSlotOf(q)];
        // Different points can share a slot, so the bits decide; the range test keeps an index
        // outside the array from being returned.
        if (recent->index >= 0 && recent->index < vertices.size() && SameBits(recent->point, q))
            return recent->index;
    }
    const MeshPointIndex::Key key = MeshPointIndex::KeyOf(q);
    const int found = vertexLookup.Find(key, vertices.constData(), vertices.size());
    if (found >= 0 && found < vertices.size()) {
        if (recent)
            *recent = RecentVertex{q, found};
        return found;
    }
    // The index is taken before the append, while the look-up is handed the array after it, so
    // that the new point is already there to be read.
    const int index = vertices.size();
    vertices.append(q);
    if (recent) {
        vertexLookup.InsertNumber(key, index, vertices.constData(), vertices.size());
        *recent = RecentVertex{q, index};
    } else {
        vertexLookup.Insert(key, index, vertices.constData(), vertices.size());
        // Small meshes do without the memory. The vertex that brings the count to 1024 creates it
        // but is not remembered itself, since recent was null for it.
        if (!recentVertices && vertices.size() >= kRecentVerticesFrom)
            recentVertices.reset(new RecentVertex[size_t(1) << kRecentVertexBits]);
    }
    return index;
}

// For a caller that knows the point is not in the mesh yet: it is appended without a search, and
// the look-up is only marked stale, to be rebuilt once by the next AddVertex instead of updated at
// each call.
int MeshData::AddDistinctVertex(const MeshPoint& point)
{
    const Vector3d rel = ApplyOriginRule(point.x, point.y, point.z);
    // Subtracting an offset can make different points equal: with an offset of x = 10000000, both
    // 0.1 and 0.2 round to -10000000. The search in AddVertex then has to decide. Its second pass
    // through the origin rule changes nothing, since the origin is fixed by now.
    if (originOffset.x != 0.0 || originOffset.y != 0.0 || originOffset.z != 0.0)
        return AddVertex(point.x, point.y, point.z);
    boxValid = false;
    vertices.append(MeshPoint(float(rel.x), float(rel.y), float(rel.z)));
    vertexLookupState = LookupState::Stale;
    return vertices.size() - 1;
}

// The caller vouches that the normal is new, as in AddDistinctVertex; origin and box are not
// involved.
int MeshData::AddDistinctNormal(const MeshPoint& normal)
{
    normals.append(normal);
    normalLookupState = LookupState::Stale;
    return normals.size() - 1;
}

void MeshData::FillLookup(MeshPointIndex& lookup, const QVector<MeshPoint>& points)
{
    // The recent points belong to the vertex look-up alone, so filling the normal look-up leaves
    // them be.
    if (&lookup == &vertexLookup)
        ForgetRecentVertices();
    lookup.Clear();
    lookup.Reserve(points.size());
    for (int i = 0; i < points.size(); ++i) {
        const MeshPointIndex::Key key = MeshPointIndex::KeyOf(points[i]);
        // Searches only the points before i, so of several equal points the first one is entered
        // and later searches lead to its index.
        if (lookup.Find(key, points.constData(), i) < 0)
            lookup.Insert(key, i, points.constData(), i + 1);
    }
}

// Stale means points are missing from the look-up, so it is filled from nothing. Moved means its
// entries are complete but their keys are out of date, so only the keys are taken anew.
void MeshData::RefreshLookup(MeshPointIndex& lookup, const QVector<MeshPoint>& points, LookupState& state)
{
    if (state == LookupState::Stale) {
        // Every stored point belongs to the look-up, wherever it now lies.
        FillLookup(lookup, points);
    } else if (state == LookupState::Moved) {
        if (&lookup == &vertexLookup)
            ForgetRecentVertices();
        lookup.Rekey(points.constData(), points.size());
    }
    state = LookupState::Current;
}

// The counts are totals, not additions, and an array is never asked for less than it holds: 100
// requested for a mesh of 300 vertices still reserves 300.
void MeshData::Reserve(int vertexCount, int normalCount, int triangleCount, bool lookups)
{
    vertices.reserve(qMax(vertices.size(), vertexCount));
    normals.reserve(qMax(normals.size(), normalCount));
    triangles.reserve(qMax(triangles.size(), triangleCount));
    if (lookups) {
        vertexLookup.Reserve(vertexCount);
        normalLookup.Reserve(normalCount);
    }
}

// Empties the mesh and hands its allocated arrays and look-ups to the caller, so that UseRoom can
// give them to another mesh without new allocations.
MeshRoom MeshData::ReleaseRoom()
{
    MeshRoom room;
    // An array another copy shares would be copied when emptied: it is
    // left to that copy.
    auto take = [](auto& from, auto& to) {
        if (from.isDetached()) {
            to = std::move(from);
            to.clear();
        }
        // Leaves a fresh array behind in both cases, whether the old one was moved out or was
        // shared and stayed with its other copy.
        from = std::remove_reference_t<decltype(from)>();
    };
    take(vertices, room.vertices);
    take(normals, room.normals);
    take(triangles, room.triangles);
    texCoords.clear();
    room.vertexLookup = std::move(vertexLookup);
    room.normalLookup = std::move(normalLookup);
    room.vertexLookup.Forget();
    room.normalLookup.Forget();
    vertexLookup = MeshPointIndex();
    normalLookup = MeshPointIndex();
    vertexLookupState = normalLookupState = LookupState::Current;
    ForgetRecentVertices();
    boxValid = false;
    // With the origin open again, the next first vertex decides the offset anew, as in a new mesh.
    originOffset = Vector3d();
    originFixed = false;
    return room;
}

void MeshData::UseRoom(MeshRoom&& room)
{
    // Only an empty mesh takes the room, since moving the arrays in would discard its content.
    // Otherwise the room stays with the caller, untouched.
    if (!vertices.isEmpty() || !normals.isEmpty() || !triangles.isEmpty() || !texCoords.isEmpty())
        return;
    vertices = std::move(room.vertices);
    normals = std::move(room.normals);
    triangles = std::move(room.triangles);
    vertexLookup = std::move(room.vertexLookup);
    normalLookup = std::move(room.normalLookup);
    vertexLookupState = normalLookupState = LookupState::Current;
    room = MeshRoom();
}

// The counterpart of AddVertex for normals: an equal stored normal is reused, a new one is
// appended and entered. It takes no lock, because CreateNormals and SmoothTriangleNormals call it
// while holding the mutex.
int MeshData::StoreNormalThroughTable(const MeshPoint& normal)
{
    if (normalLookupState != LookupState::Current)
        RefreshLookup(normalLookup, normals, normalLookupState);
    // Consecutive triangles of one face share their normal.
    const MeshPointIndex::Key key = MeshPointIndex::KeyOf(normal);
    const int found = normalLookup.FindRecent(key, normals.constData(), normals.size());
    if (found >= 0 && found < normals.size())
        return found;
    const int index = normals.size();
    normals.append(normal);
    normalLookup.Insert(key, index, normals.constData(), normals.size());
    return index;
}

int MeshData::AddNormal(const MeshPoint& normal)
{
    return StoreNormalThroughTable(normal);
}

void MeshData::AddTriangle(const MeshTriangle& triangle)
{
    triangles.append(triangle);
    // A mesh with a triangle is no longer a point cloud.
    pointCloud = false;
}

// Clamps the index instead of failing: of five triangles, n = 9 gives the last and n = -2 the
// first. An empty mesh gives a default triangle.
MeshTriangle MeshData::GetTriangle(int n) const
{
    if (triangles.isEmpty())
        return MeshTriangle();
    if (n < 0)
        n = 0;
    if (n >= triangles.size())
        n = triangles.size() - 1;
    return triangles[n];
}

void MeshData::SetVertices(const MeshPoint* points, int count)
{
    ForgetRecentVertices();
    vertices.resize(qMax(0, count));
    for (int i = 0; i < count; ++i)
        vertices[i] = points[i];
    // The points are taken as they come, with no offset. Fixing the origin keeps a vertex added
    // later from setting an offset that these points do not share.
    originOffset = Vector3d();
    originFixed = true;
    boxValid = false;
}

void MeshData::SetNormals(const MeshPoint* points, int count)
{
    normals.resize(qMax(0, count));
    for (int i = 0; i < count; ++i)
        normals[i] = points[i];
}

void MeshData::ReserveToAppend(int count)
{
    // Room only when it is short, and then at least twice the room there
    // was: a host that appends two line points per call copies the array a
    // logarithmic number of times, not once per call.
    const int needed = vertices.size() + qMax(0, count);
    // Example: 99 points in a capacity of 100 and 2 more need 101, so 200 are reserved and the
    // following calls find room.
    if (needed > vertices.capacity())
        vertices.reserve(qMax(needed, 2 * vertices.capacity()));
}

// Appends without searching, so repeated points keep an index each and the caller's order and
// count are preserved. The scale is applied before the origin rule, which means threshold and
// offset are in scaled units.
void MeshData::AppendVertices(const double* xyz, int count, double scale)
{
    ReserveToAppend(count);
    for (int i = 0; i < count; ++i) {
        const Vector3d rel =
            ApplyOriginRule(xyz[3 * i] * scale, xyz[3 * i + 1] * scale, xyz[3 * i + 2] * scale);
        vertices.append(MeshPoint(float(rel.x), float(rel.y), float(rel.z)));
    }
    boxValid = false;
}

void MeshData::AppendVertices(const QList<Vector3d>& points, double scale)
{
    ReserveToAppend(points.size());
    for (const Vector3d& p : points) {
        const Vector3d rel = ApplyOriginRule(p.x * scale, p.y * scale, p.z * scale);
        vertices.append(MeshPoint(float(rel.x), float(rel.y), float(rel.z)));
    }
    boxValid = false;
}

// Moves the offset and the relative positions separately, to keep the stored floats small: the old
// offset is added back in double, the point is transformed, and the transformed offset is taken
// off. With an offset of x = 1000000 and a move by 5, the offset becomes 1000005 and a vertex
// stored as 2 remains 2.
void MeshData::Transform(const Matrix4x4& m)
{
    QMutexLocker lock(&companion->mutex);
    ForgetRecentVertices();
    // A copy of the old offset; the loop needs it for every vertex, so the member is replaced only
    // afterwards.
    const Vector3d o = originOffset;
    double oNew[3];
    m.TransformPoint(o.x, o.y, o.z, oNew);
    for (MeshPoint& v : vertices) {
        double p[3];
        m.TransformPoint(double(v.x) + o.x, double(v.y) + o.y, double(v.z) + o.z, p);
        v = MeshPoint(float(p[0] - oNew[0]), float(p[1] - oNew[1]), float(p[2] - oNew[2]));
    }
    originOffset = Vector3d(oNew[0], oNew[1], oNew[2]);

    // Column lengths of the upper-left 3x3 part, in single precision.
    double scaled[3][3];
    // Dividing each column by its length takes a uniform scale out of the normals' transform: for
    // a scale of 2 the column (2, 0, 0) becomes (1, 0, 0), and unit normals keep their length. The
    // translation plays no part for directions.
    for (int j = 1; j <= 3; ++j) {
        const float a = float(m(1, j)), b = float(m(2, j)), c = float(m(3, j));
        const float length = std::sqrt(a * a + b * b + c * c);
        for (int i = 1; i <= 3; ++i)
            scaled[i - 1][j - 1] = m(i, j) / length;
    }
    for (MeshPoint& n : normals) {
        const double nx = n.x, ny = n.y, nz = n.z;
        n = MeshPoint(float(scaled[0][0] * nx + scaled[1][0] * ny + scaled[2][0] * nz),
                      float(scaled[0][1] * nx + scaled[1][1] * ny + scaled[2][1] * nz),
                      float(scaled[0][2] * nx + scaled[1][2] * ny + scaled[2][2] * nz));
    }
    // The positions moved, so the cached box no longer holds, and the
    // look-ups hold the points under the keys of where they were: the next
    // AddVertex or AddNormal takes the keys anew.
    boxValid = false;
    // A stale look-up stays stale: it lacks points, so new keys alone would not be enough.
    if (vertexLookupState == LookupState::Current)
        vertexLookupState = LookupState::Moved;
    if (normalLookupState == LookupState::Current)
        normalLookupState = LookupState::Moved;
    // Runs with the mutex still held, so the drawable must not call back into a method that locks
    // it.
    GeometryChanged();
}

// Box and centroid are computed together on demand and refer to the stored positions, without the
// origin offset.
const BoundingBox& MeshData::GetBoundingBox()
{
    if (boxValid)
        return box;
    BoundsOf(vertices.constData(), vertices.size(), box, centroid);
    // The box of an empty mesh has its minimum above its maximum. It is returned but not cached,
    // so the next call computes it again.
    boxValid = !(box.min.x > box.max.x);
    return box;
}

// The centroid is the plain average of the points, not weighted by area. For a count of zero the
// box stays at its default and the centroid is 0 / 0, not a number.
void MeshData::BoundsOf(const MeshPoint* points, int count, BoundingBox& box, Vector3d& centroid)
{
    box = BoundingBox();
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (int n = 0; n < count; ++n) {
        const MeshPoint& v = points[n];
        const double p[3] = {v.x, v.y, v.z};
        // A box still inverted has seen no point, so the first one becomes both corners. From then
        // on minimum <= maximum holds, and a coordinate below one cannot be above the other, which
        // is why the tests below can exclude each other.
        if (box.max.x < box.min.x) {
            box.min = box.max = Vector3d(p[0], p[1], p[2]);
        } else {
            double* mins[3] = {&box.min.x, &box.min.y, &box.min.z};
            double* maxs[3] = {&box.max.x, &box.max.y, &box.max.z};
            for (int i = 0; i < 3; ++i) {
                if (*mins[i] > p[i])
                    *mins[i] = p[i];
                else if (*maxs[i] < p[i])
                    *maxs[i] = p[i];
            }
        }
        sx += p[0];
        sy += p[1];
        sz += p[2];
    }
    const double total = count;
    centroid = Vector3d(sx / total, sy / total, sz / total);
}

// Needs a valid triangle number. It returns false for a vertex index outside the array; corners
// before the bad one have been written by then, so the outputs count only on true.
bool MeshData::TriangleCorners(int t, Vector3d* a, Vector3d* b, Vector3d* c) const
{
    const MeshTriangle& tri = triangles[t];
    Vector3d* out[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const int v = tri.vertex[k];
        if (v < 0 || v >= vertices.size())
            return false;
        const MeshPoint& p = vertices[v];
        *out[k] = Vector3d(p.x, p.y, p.z);
    }
    return true;
}

// Tries each triangle not in skipped and keeps the hit nearest to the origin. Origin, through and
// the returned point are in the same relative coordinates as the vertices.
MeshData::RayHit MeshData::RayPick(const Vector3d& origin, const Vector3d& through,
                                   const QSet<int>& skipped) const
{
    RayHit best;
    double bestDistance = 0.0;
    // Walks from the last triangle down and replaces a hit only by a strictly nearer one, so of
    // triangles hit at the same distance the highest number wins.
    for (int t = triangles.size() - 1; t >= 0; --t) {
        if (skipped.contains(t))
            continue;
        Vector3d a, b, c, h;
        if (!TriangleCorners(t, &a, &b, &c))
            continue;
        if (!IntersectRayTriangle(origin, through, a, b, c, &h))
            continue;
        // The squared distance orders hits as the distance does and saves the root.
        const double distance = (h - origin).LengthSquared();
        if (!best.hit || distance < bestDistance) {
            best.hit = true;
            best.point = h;
            best.triangle = t;
            bestDistance = distance;
            // Finds the corner closest to the hit; on a tie the earlier corner of the triangle
            // stays.
            int nearest = 0;
            double nearestDistance = (a - h).LengthSquared();
            if ((b - h).LengthSquared() < nearestDistance) {
                nearest = 1;
                nearestDistance = (b - h).LengthSquared();
            }
            if ((c - h).LengthSquared() < nearestDistance)
                nearest = 2;
            best.nearestVertex = triangles[t].vertex[nearest];
        }
    }
    return best;
}

namespace {

// The plane through the ray origin across the ray, in which the ray is the
// point (0, 0): positions are sheared along the ray onto the two axes
// other than the ray's largest component. Every vertex maps to the same 2D
// point for every triangle that uses it.
struct RayPlane
{
    RayPlane(const Vector3d& origin, const Vector3d& direction) : origin(origin)
    {
        const double d[3] = {direction.x, direction.y, direction.z};
        // Picks the axis with the largest component. Dividing by it keeps both shears between -1
        // and 1, and it is zero only for a direction of no length, which leaves valid false.
        k = std::fabs(d[1]) > std::fabs(d[k]) ? 1 : k;
        k = std::fabs(d[2]) > std::fabs(d[k]) ? 2 : k;
        i = (k + 1) % 3;
        j = (k + 2) % 3;
        valid = d[k] != 0.0;
        if (valid) {
            shearI = d[i] / d[k];
            shearJ = d[j] / d[k];
        }
    }
    struct Point
    {
        double x, y;
        bool operator<(const Point& o) const { return x < o.x || (x == o.x && y < o.y); }
        bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    };
    Point Project(const Vector3d& v) const
    {
        const double r[3] = {v.x - origin.x, v.y - origin.y, v.z - origin.z};
        // Example: for a ray from the origin along (1, 0, 2), k is z and the shears are 0.5 and 0.
        // The vertex (3, 1, 4) maps to (3 - 0.5 * 4, 1) = (1, 1), while the ray's own point (2, 0,
        // 4) maps to (0, 0).
        return {r[i] - shearI * r[k], r[j] - shearJ * r[k]};
    }

    Vector3d origin;
    int i = 0, j = 0, k = 0;
    double shearI = 0.0, shearJ = 0.0;
    bool valid = false;
};

// The side of the edge a -> b on which the ray point (0, 0) lies: +1 left,
// -1 right, 0 for an edge of no length. The value is computed on the edge
// in one fixed orientation, so the two triangles sharing an edge see
// exactly opposite sides; a point exactly on the edge is taken as moved by
// (e, e^2) for an infinitely small e, which puts it on one side of every
// edge through it and never on both sides of a shared one.
int SideOfEdge(const RayPlane::Point& a, const RayPlane::Point& b)
{
    if (a == b)
        return 0;
    // Ordering the ends by x, then y, gives the same arithmetic whichever triangle asks, so
    // rounding cannot differ between the two users of an edge.
    const bool forward = a < b;
    const RayPlane::Point& lo = forward ? a : b;
    const RayPlane::Point& hi = forward ? b : a;
    // Positive when (0, 0) lies left of lo -> hi: for (1, -1) -> (1, 1) it is 1 * 1 - (-1) * 1 =
    // 2. For (0, -1) -> (0, 1) it is 0, the point lies on the edge, and the rule of the small move
    // gives -1 because the edge rises in y.
    const double side = lo.x * hi.y - lo.y * hi.x;
    int sign;
    if (side > 0.0)
        sign = 1;
    else if (side < 0.0)
        sign = -1;
    else if (side == 0.0)
        sign = hi.y != lo.y ? (hi.y > lo.y ? -1 : 1) : (hi.x > lo.x ? 1 : -1);
    else
        return 0;  // not a number
    // Turns the answer back to the direction the caller asked about.
    return forward ? sign : -sign;
}

}  // namespace

int MeshData::RayCrossingParity(const Vector3d& p, const Vector3d& dir, int excluded) const
{
    // Every triangle other than `excluded` that the ray from p along dir
    // meets, at p or beyond, counts once. A ray through an edge or a vertex
    // shared by several triangles crosses the surface once there when it
    // passes from one side to the other, and not at all when it only
    // touches it: the side test above assigns the point to exactly the
    // triangles that a ray moved off the edge or vertex would cross.
    const Vector3d d = (p + dir) - p;
    const RayPlane plane(p, d);
    // A direction of no length meets nothing. CreateNormals gets here with triangles that have no
    // area, whose zero normal then stays unflipped.
    if (!plane.valid)
        return 0;
    int crossings = 0;
    for (int t = 0; t < triangles.size(); ++t) {
        if (t == excluded)
            continue;
        Vector3d a, b, c;
        if (!TriangleCorners(t, &a, &b, &c))
            continue;
        const Vector3d n = (b - a).Cross(c - a);
        const double w = d.Dot(n);
        // Leaves out triangles parallel to the ray and planes behind p; a plane through p itself
        // gives 0 and is kept.
        if (w == 0.0 || (a - p).Dot(n) * w < 0.0)
            continue;
        const RayPlane::Point pa = plane.Project(a), pb = plane.Project(b), pc = plane.Project(c);
        const int ab = SideOfEdge(pa, pb);
        // The ray passes inside when it lies on the same side of all three edges, whichever way
        // the triangle winds. A zero side, from an edge of no length, rules the triangle out.
        if (ab != 0 && SideOfEdge(pb, pc) == ab && SideOfEdge(pc, pa) == ab)
            ++crossings;
    }
    return crossings % 2;
}

// Gives each triangle one flat normal and turns it outward by counting what a ray along it
// crosses. In a closed cube a normal pointing inward meets the opposite face, one crossing, and is
// flipped; an outward one meets nothing. Each triangle is tested against all the others, so the
// time grows with the square of their number.
void MeshData::CreateNormals()
{
    QMutexLocker lock(&companion->mutex);
    normals.clear();
    normalLookup.Clear();
    normalLookupState = LookupState::Current;
    const BoundingBox& bounds = GetBoundingBox();
    const double diagonal = (bounds.max - bounds.min).Length();
    for (int i = 0; i < triangles.size(); ++i) {
        Vector3d a, b, c;
        Vector3d n;
        if (TriangleCorners(i, &a, &b, &c)) {
            // The weights are 1/2, 1/4 and 1/4, which puts the point inside the triangle and off
            // its edges: corners (0, 0, 0), (4, 0, 0), (0, 4, 0) give (1, 1, 0).
            const Vector3d p = ((a + b) * 0.5 + (a + c) * 0.5) * 0.5;
            n = (b - a).Cross(c - a);
            const double length = n.Length();
            if (length > 0.0)
                n = n * (1.0 / length);
            // Triangle i is excluded because the ray starts on it and would otherwise count it.
            if (RayCrossingParity(p, n * diagonal, i) % 2 == 1)
                n = -n;
        }
        const int index = StoreNormalThroughTable(MeshPoint(float(n.x), float(n.y), float(n.z)));
        for (int k = 0; k < 3; ++k)
            triangles[i].normal[k] = index;
    }
    // The normals stay but the look-up is emptied and marked current, so a normal added next gets
    // its own entry even if it equals one made here.
    normalLookup.Clear();
    normalLookupState = LookupState::Current;
    GeometryChanged();
}

// Gives the corners of triangles first to last, both included, a normal shared by all corners at
// the same vertex. Corner normals are summed per vertex, the sums are brought to unit length, and
// only then are the triangles changed. Triangles outside the range neither contribute nor change.
void MeshData::SmoothTriangleNormals(int first, int last)
{
    QMutexLocker lock(&companion->mutex);
    // The range is clamped to the mesh; for one without triangles last becomes -1 and the method
    // returns.
    if (last >= triangles.size())
        last = triangles.size() - 1;
    if (first < 0)
        first = 0;
    if (first > last)
        return;

    QVector<Vector3d> accumulators(vertices.size());
    for (int t = first; t <= last; ++t) {
        const MeshTriangle& tri = triangles[t];
        for (int k = 0; k < 3; ++k) {
            const int v0 = tri.vertex[k], v1 = tri.vertex[(k + 1) % 3], v2 = tri.vertex[(k + 2) % 3];
            const int n = tri.normal[k];
            // A corner with an index outside its array, such as a normal of -1, adds nothing to
            // the sum.
            if (v0 < 0 || v0 >= vertices.size() || v1 < 0 || v1 >= vertices.size() || v2 < 0 ||
                v2 >= vertices.size() || n < 0 || n >= normals.size())
                continue;
            const MeshPoint& a = vertices[v0];
            const MeshPoint& b = vertices[v1];
            const MeshPoint& c = vertices[v2];
            const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
            const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
            const float dot = e1x * e2x + e1y * e2y + e1z * e2z;
            const float l1 = std::sqrt(e1x * e1x + e1y * e1y + e1z * e1z);
            const float l2 = std::sqrt(e2x * e2x + e2y * e2y + e2z * e2z);
            // A corner of zero angle extent has no defined weight; it adds nothing.
            if (!(l1 > 0.0f && l2 > 0.0f))
                continue;
            // The weight is 1 minus the cosine of the corner's angle, so wide corners count more:
            // 60 degrees give 0.5, 90 degrees 1, and close to 180 degrees nearly 2.
            const float w = float(1.0 - double(dot) / (double(l1) * double(l2)));
            const MeshPoint& normal = normals[n];
            accumulators[v0] = accumulators[v0] + Vector3d(normal.x, normal.y, normal.z) * double(w);
        }
    }
    for (Vector3d& acc : accumulators) {
        const double length = acc.Length();
        if (length > 0.0)
            acc = acc * (1.0 / length);
    }
    // A separate pass, because the sums had to be formed from the old normals of all triangles in
    // the range. New normals go into the shared list; the old entries stay there, since other
    // triangles may use them.
    for (int t = first; t <= last; ++t) {
        MeshTriangle& tri = triangles[t];
        for (int k = 0; k < 3; ++k) {
            const int v = tri.vertex[k];
            if (v < 0 || v >= vertices.size())
                continue;
            const Vector3d& acc = accumulators[v];
            tri.normal[k] = StoreNormalThroughTable(MeshPoint(float(acc.x), float(acc.y), float(acc.z)));
        }
    }
}

// Writes positions as stored, relative to the origin offset; the offset itself is not in the
// message. Each triangle takes three vertex indices, three normal indices and, when the mesh has
// texture coordinates, three indices for those.
void MeshData::ToProto(q4pb::MeshData* message) const
{
    GuidHelper::ToProto(guid, message->mutable_guid());
    message->set_name(name.toStdString());
    message->set_isreadonly(readOnly);
    const bool hasUv = !texCoords.isEmpty();
    message->set_ints_per_triangle(hasUv ? 9 : 6);
    auto* coords = message->mutable_vertex_coord();
    // AddAlreadyReserved does not grow the field, so each Reserve here must cover everything its
    // loop adds.
    coords->Reserve(3 * vertices.size());
    for (const MeshPoint& v : vertices) {
        coords->AddAlreadyReserved(v.x);
        coords->AddAlreadyReserved(v.y);
        coords->AddAlreadyReserved(v.z);
    }
    auto* normalList = message->mutable_normallist();
    normalList->Reserve(3 * normals.size());
    for (const MeshPoint& n : normals) {
        normalList->AddAlreadyReserved(n.x);
        normalList->AddAlreadyReserved(n.y);
        normalList->AddAlreadyReserved(n.z);
    }
    if (hasUv) {
        auto* uvList = message->mutable_uvlist();
        uvList->Reserve(2 * texCoords.size());
        for (const MeshTexCoord& t : texCoords) {
            uvList->AddAlreadyReserved(t.u);
            uvList->AddAlreadyReserved(t.v);
        }
    }
    auto* triangleList = message->mutable_trianglelist();
    triangleList->Reserve((hasUv ? 9 : 6) * triangles.size());
    for (const MeshTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k)
            triangleList->AddAlreadyReserved(t.vertex[k]);
        for (int k = 0; k < 3; ++k)
            triangleList->AddAlreadyReserved(t.normal[k]);
        if (hasUv)
            for (int k = 0; k < 3; ++k)
                triangleList->AddAlreadyReserved(t.uv[k]);
    }
    message->set_is_point_cloud(pointCloud);
}

namespace {
// Why a mesh message cannot be read, or empty when it can.
std::string CheckMeshMessage(const q4pb::MeshData& m)
{
    // Two floats make one texture coordinate, so a single stray value counts as none.
    const bool hasUv = m.uvlist_size() / 2 > 0;
    const int perTriangle = m.ints_per_triangle();
    if (m.trianglelist_size() > 0) {
        if (perTriangle < 6)
            return "ints_per_triangle " + std::to_string(perTriangle) + " is below 6";
        if (hasUv && perTriangle < 9)
            return "ints_per_triangle " + std::to_string(perTriangle) +
                   " leaves no room for texture-coordinate indices";
    }
    // Reached with fewer than 6 only when there are no triangles to check; returning here also
    // keeps a zero out of the division below.
    if (perTriangle < 6)
        return std::string();
    // Must choose between the two vertex lists as FromProto does, or the indices would be checked
    // against the wrong count.
    const int vertexCount = (m.vertexlist_size() > 0 ? m.vertexlist_size() : m.vertex_coord_size()) / 3;
    const int normalCount = m.normallist_size() / 3;
    const int uvCount = m.uvlist_size() / 2;
    // Integers left over after the last full triangle are ignored: 20 of them at 9 per triangle
    // make 2 triangles.
    const int triangleCount = m.trianglelist_size() / perTriangle;
    for (int t = 0; t < triangleCount; ++t) {
        const int base = t * perTriangle;
        for (int k = 0; k < 3; ++k) {
            const int v = m.trianglelist(base + k);
            if (v < 0 || v >= vertexCount)
                return "triangle " + std::to_string(t) + " uses vertex " + std::to_string(v) + " of " +
                       std::to_string(vertexCount);
            // A normal or texture-coordinate index may be -1, for none; a vertex index may not.
            const int n = m.trianglelist(base + 3 + k);
            if (n < -1 || n >= normalCount)
                return "triangle " + std::to_string(t) + " uses normal " + std::to_string(n) + " of " +
                       std::to_string(normalCount);
            if (hasUv) {
                const int uv = m.trianglelist(base + 6 + k);
                if (uv < -1 || uv >= uvCount)
                    return "triangle " + std::to_string(t) + " uses texture coordinate " +
                           std::to_string(uv) + " of " + std::to_string(uvCount);
            }
        }
    }
    return std::string();
}
}  // namespace

// Replaces the whole content of the mesh. If the message is refused, the mesh takes over guid,
// name and flags but is left without geometry, and the result is false; a message with some bad
// indices is never loaded in part.
bool MeshData::FromProto(const q4pb::MeshData& message)
{
    guid = GuidHelper::FromProto(message.guid());
    name = QString::fromStdString(message.name());
    readOnly = message.isreadonly();

    QMutexLocker lock(&companion->mutex);
    const std::string problem = CheckMeshMessage(message);
    // The lookup tables only serve meshes being built; indices they hold
    // would not fit the new arrays.
    vertexLookup.Clear();
    normalLookup.Clear();
    vertexLookupState = normalLookupState = LookupState::Current;
    ForgetRecentVertices();
    vertices.clear();
    normals.clear();
    texCoords.clear();
    triangles.clear();
    // The coordinates read are used as they are, and the fixed origin keeps vertices added later
    // in the same frame.
    originOffset = Vector3d();
    originFixed = true;
    boxValid = false;
    pointCloud = message.is_point_cloud();
    if (!problem.empty()) {
        ConsoleOutput::PrintLine("ERROR: MeshData::FromProto() refused mesh " +
                                 guid.toString().toStdString() + ": " + problem);
        return false;
    }

    // When a message carries both forms of vertex list, this one is used and vertex_coord is
    // ignored.
    if (message.vertexlist_size() > 0) {
        const int count = message.vertexlist_size() / 3;
        vertices.resize(count);
        for (int i = 0; i < count; ++i)
            vertices[i] = MeshPoint(float(message.vertexlist(3 * i)), float(message.vertexlist(3 * i + 1)),
                                    float(message.vertexlist(3 * i + 2)));
    } else {
        const int count = message.vertex_coord_size() / 3;
        vertices.resize(count);
        for (int i = 0; i < count; ++i)
            vertices[i] = MeshPoint(message.vertex_coord(3 * i), message.vertex_coord(3 * i + 1),
                                    message.vertex_coord(3 * i + 2));
    }
    const int normalCount = message.normallist_size() / 3;
    normals.resize(normalCount);
    for (int i = 0; i < normalCount; ++i)
        normals[i] = MeshPoint(message.normallist(3 * i), message.normallist(3 * i + 1),
                               message.normallist(3 * i + 2));
    const int uvCount = message.uvlist_size() / 2;
    texCoords.resize(uvCount);
    for (int i = 0; i < uvCount; ++i)
        texCoords[i] = MeshTexCoord{message.uvlist(2 * i), message.uvlist(2 * i + 1), 0.0f};

    const int perTriangle = message.ints_per_triangle();
    // A message without triangles may give 0 integers per triangle, which must not become a
    // divisor.
    const int triangleCount = perTriangle > 0 ? message.trianglelist_size() / perTriangle : 0;
    const bool hasUv = uvCount > 0;
    triangles.resize(triangleCount);
    for (int t = 0; t < triangleCount; ++t) {
        const int base = t * perTriangle;
        MeshTriangle& tri = triangles[t];
        for (int k = 0; k < 3; ++k) {
            tri.vertex[k] = message.trianglelist(base + k);
            tri.normal[k] = message.trianglelist(base + 3 + k);
            // Without texture coordinates the index is -1, even if the message leaves room for one
            // in each triangle.
            tri.uv[k] = hasUv ? message.trianglelist(base + 6 + k) : -1;
        }
    }
    return true;
}

#pragma once

// The system's triangle mesh. Positions are single precision relative to a
// double-precision origin offset, so models far from the coordinate origin
// keep their precision: the model-space position of vertex i is
// vertices[i] + origin offset. While a host adds vertices and normals one at
// a time they are de-duplicated through hash tables keyed by snapped points.
//
// Meshes are shared and reference-counted (MeshDataPtr): the mesh-data
// repository and every mesh node using a mesh hold a reference, and the mesh
// dies with its last one.

#include "BoundingBox.h"
#include "MeshPoint.h"
#include "MeshPointIndex.h"
#include "Vector3d.h"

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QSharedData>
#include <QString>
#include <QUuid>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>

class Drawable;
class Matrix4x4;

namespace q4pb {
class MeshData;
}

// Three vertex indices, the normal index used at each corner, and the
// texture-coordinate index used at each corner (-1: none).
struct MeshTriangle
{
    int vertex[3] = {-1, -1, -1};
    int normal[3] = {-1, -1, -1};
    int uv[3] = {-1, -1, -1};

    MeshTriangle() = default;
    MeshTriangle(int a, int b, int c, int na, int nb, int nc, int ta = -1, int tb = -1, int tc = -1)
        : vertex{a, b, c}, normal{na, nb, nc}, uv{ta, tb, tc}
    {
    }
};

struct MeshTexCoord
{
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
};

// The arrays and look-ups of a mesh that is done with, emptied but keeping
// their room, so that a new mesh of about the same size fills them without
// growing them or touching fresh memory.
struct MeshRoom
{
    QVector<MeshPoint> vertices, normals;
    QVector<MeshTriangle> triangles;
    MeshPointIndex vertexLookup, normalLookup;

    // True when the room holds this many vertices and triangles, and not
    // much more.
    bool Fits(int vertexCount, int triangleCount) const
    {
        auto fits = [](int room, int count) { return room >= count && room - count <= count; };
        return fits(vertices.capacity(), vertexCount) && fits(triangles.capacity(), triangleCount);
    }
};

class MeshData : public QSharedData
{
public:
    explicit MeshData(const QString& name = QString());
    virtual ~MeshData();
    // Fills the mesh from a subclass's parameters; the plain mesh has none.
    virtual bool GenerateMesh();

    MeshData(const MeshData&) = delete;
    MeshData& operator=(const MeshData&) = delete;

    const QString& GetName() const { return name; }
    void SetName(const QString& text) { name = text; }
    const QUuid& GetGuid() const { return guid; }
    // Throws std::runtime_error when the repository already holds a mesh
    // under the new guid; the mesh then keeps its old guid.
    void SetGuid(const QUuid& newGuid);
    bool IsReadOnly() const { return readOnly; }
    void SetReadOnly(bool flag) { readOnly = flag; }
    bool IsPointCloud() const { return pointCloud; }
    void SetPointCloud(bool flag) { pointCloud = flag; }

    const QVector<MeshPoint>& GetVertices() const { return vertices; }
    const QVector<MeshPoint>& GetNormals() const { return normals; }
    const QVector<MeshTexCoord>& GetTexCoords() const { return texCoords; }
    const QVector<MeshTriangle>& GetTriangles() const { return triangles; }
    int GetVertexCount() const { return vertices.size(); }
    int GetNormalCount() const { return normals.size(); }
    int GetTexCoordCount() const { return texCoords.size(); }
    int GetTriangleCount() const { return triangles.size(); }
    Drawable* GetDrawable() const { return drawable; }

    // Index of the stored vertex, new or existing (snapped equality). The
    // first point decides the origin offset (see AppendVertices).
    int AddVertex(double x, double y, double z);
    // A first point farther than this from the origin on any axis becomes
    // the origin offset.
    static constexpr double kOriginThreshold = 200.0;
    // Index of the stored normal, new or existing; stored unsnapped.
    int AddNormal(const MeshPoint& normal);
    // AddVertex and AddNormal for a point that equals no point stored so
    // far, which the caller promises (the points come, each once, from a
    // mesh whose stored points all differ, and every point of this mesh
    // came through these calls or AddVertex / AddNormal): the same index and
    // the same stored point, without the look-up while the origin offset is
    // zero. The look-up is filled in again when AddVertex or AddNormal next
    // needs it.
    int AddDistinctVertex(const MeshPoint& point);
    int AddDistinctNormal(const MeshPoint& normal);
    // Room for this many vertices, normals and triangles in all, and in the
    // look-ups when `lookups` is set: a caller that knows the sizes it is
    // about to add saves the growing on the way.
    void Reserve(int vertexCount, int normalCount, int triangleCount, bool lookups);
    // Hands out the room of the mesh's arrays and look-ups that only this
    // mesh holds, and leaves it empty with its origin open; for a mesh that
    // is done with.
    MeshRoom ReleaseRoom();
    // Takes the room for a mesh nothing was added to yet (else leaves it).
    void UseRoom(MeshRoom&& room);
    void AddTexCoord(float u, float v) { texCoords.append(MeshTexCoord{u, v, 0.0f}); }
    // Appends the triangle and clears the point-cloud flag.
    void AddTriangle(const MeshTriangle& triangle);
    // Triangle n, n clamped into the valid range; a mesh without triangles
    // gives a triangle of -1 indices.
    MeshTriangle GetTriangle(int n) const;

    // Replaces the vertices, fixes the origin offset at zero.
    void SetVertices(const MeshPoint* points, int count);
    void SetNormals(const MeshPoint* points, int count);
    // Appends scaled double-precision points (three doubles each) without
    // de-duplication. While the offset is open, the first point that lies
    // more than 200.0 from the origin on any axis becomes the offset; the
    // first point fixes it either way.
    void AppendVertices(const double* xyz, int count, double scale);
    void AppendVertices(const QList<Vector3d>& points, double scale);

    // Transforms vertices, normals and the origin offset. The look-ups
    // then find the points where they lie now (not where they were).
    void Transform(const Matrix4x4& m);
    // One flat, outward normal per triangle (ray-parity test); quadratic in
    // the triangle count, meant for meshes that arrive without normals.
    void CreateNormals();
    // Angle-weighted smooth normals for triangles first .. last.
    void SmoothTriangleNormals(int first, int last);

    // The box of the stored (relative) positions, cached until the geometry
    // changes; also computes the centroid.
    const BoundingBox& GetBoundingBox();
    // The box and centroid of the points as GetBoundingBox finds them for a
    // mesh holding these vertices in this order.
    static void BoundsOf(const MeshPoint* points, int count, BoundingBox& box, Vector3d& centroid);
    Vector3d GetCentroid() const { return centroid; }
    Vector3d GetOriginOffset() const { return originOffset; }

    // Writes the mesh into a fresh message. The origin offset is not written.
    void ToProto(q4pb::MeshData* message) const;
    // Replaces identity and geometry from a message. A message whose counts
    // or indices do not fit together is refused: an error line is written,
    // the geometry is left empty and false is returned.
    bool FromProto(const q4pb::MeshData& message);

    struct RayHit
    {
        bool hit = false;
        Vector3d point;
        int triangle = -1;
        int nearestVertex = -1;
    };
    // Nearest triangle (not in skipped) hit by the ray from origin through
    // `through`.
    RayHit RayPick(const Vector3d& origin, const Vector3d& through, const QSet<int>& skipped) const;
    // Number of times the ray from p along dir (at p or beyond) crosses the
    // triangles other than `excluded`, modulo 2. A ray through an edge or a
    // vertex that several triangles share counts one crossing there when it
    // passes through the surface and none when it only touches it.
    int RayCrossingParity(const Vector3d& p, const Vector3d& dir, int excluded) const;

    // The repository's generation when it last handed the mesh out.
    std::atomic<uint64_t> repositoryStamp{0};

protected:
    void GeometryChanged();
    bool TriangleCorners(int t, Vector3d* a, Vector3d* b, Vector3d* c) const;
    int StoreNormalThroughTable(const MeshPoint& normal);
    Vector3d ApplyOriginRule(double x, double y, double z);
    // What a look-up lacks before it can be used, in one value so that
    // AddVertex and AddNormal test one thing: nothing; its points were
    // transformed since they were keyed; or points were added past it
    // (AddDistinctVertex / -Normal). A refill keys every point where it
    // lies, so it also covers a transform: Stale outranks Moved.
    enum class LookupState : uint8_t { Current, Moved, Stale };
    // Fills a look-up that AddDistinctVertex / AddDistinctNormal left
    // behind, over every stored point (the first of equal points wins).
    void FillLookup(MeshPointIndex& lookup, const QVector<MeshPoint>& points);
    // Brings a look-up that is not Current up to date before it is used:
    // filled anew when Stale, keyed anew when Moved; Current after.
    void RefreshLookup(MeshPointIndex& lookup, const QVector<MeshPoint>& points, LookupState& state);
    // Room to append `count` vertices, grown geometrically.
    void ReserveToAppend(int count);

    QVector<MeshPoint> vertices;
    QVector<MeshPoint> normals;
    QVector<MeshTexCoord> texCoords;
    QVector<MeshTriangle> triangles;

private:
    struct Companion;

    Drawable* drawable = nullptr;
    QString name;
    QUuid guid;
    Companion* companion = nullptr;
    bool readOnly = false;
    bool pointCloud = false;
    MeshPointIndex vertexLookup;
    MeshPointIndex normalLookup;
    LookupState vertexLookupState = LookupState::Current;
    LookupState normalLookupState = LookupState::Current;
    // The points AddVertex met last, by their bits, and the index it gave
    // each: a host sends the corners of neighbouring triangles one after the
    // other, so most points come again soon and are answered without
    // snapping or a probe. Made once the mesh is large; forgotten whenever
    // the look-up or the vertices are replaced.
    struct RecentVertex
    {
        MeshPoint point;
        int index = -1;
    };
    std::unique_ptr<RecentVertex[]> recentVertices;
    void ForgetRecentVertices();
    BoundingBox box;
    bool boxValid = false;
    Vector3d centroid;
    Vector3d originOffset;
    bool originFixed = false;
};

using MeshDataPtr = QExplicitlySharedDataPointer<MeshData>;

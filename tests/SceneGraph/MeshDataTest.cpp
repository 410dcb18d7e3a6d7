// Mesh data: origin offsets, snapped de-duplication, transforms, normals
// and the mesh message, including messages whose counts do not fit.

#include "Cube.h"
#include "Cylinder.h"
#include "Matrix4x4.h"
#include "MeshData.h"
#include "MeshData.pb.h"

#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

Vector3d Cross(const Vector3d& a, const Vector3d& b) { return a.Cross(b); }
Vector3d ToVec(const MeshPoint& p) { return Vector3d(p.x, p.y, p.z); }

TEST(MeshDataTest, OriginOffsetIsDecidedByTheFirstPoint)
{
    struct Case
    {
        Vector3d first, second;
        Vector3d offset;
        MeshPoint storedSecond;
    };
    const Case cases[] = {
        {{1000.0, 5.0, 5.0}, {1000.5, 5, 5}, {1000, 5, 5}, {0.5f, 0, 0}},
        {{150, -199.9, 0}, {5000, 0, 0}, {0, 0, 0}, {5000, 0, 0}},
        {{0, 0, -200.5}, {0, 0, -200}, {0, 0, -200.5}, {0, 0, 0.5f}},
        {{200.0, 200.0, 200.0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},  // threshold is exclusive
    };
    for (const Case& c : cases) {
        MeshData mesh;
        EXPECT_EQ(mesh.AddVertex(c.first.x, c.first.y, c.first.z), 0);
        EXPECT_EQ(mesh.AddVertex(c.second.x, c.second.y, c.second.z), 1);
        EXPECT_EQ(mesh.GetOriginOffset().x, c.offset.x);
        EXPECT_EQ(mesh.GetOriginOffset().y, c.offset.y);
        EXPECT_EQ(mesh.GetOriginOffset().z, c.offset.z);
        EXPECT_TRUE(mesh.GetVertices()[1] == c.storedSecond) << c.first.x;
    }
    MeshData mesh;
    mesh.AddVertex(1000.0, 5.0, 5.0);
    EXPECT_TRUE(mesh.GetVertices()[0] == MeshPoint(0, 0, 0));
}

TEST(MeshDataTest, AddVertexDeduplicatesOnTheSnappingGridAppendDoesNot)
{
    MeshData mesh;
    EXPECT_EQ(mesh.AddVertex(1, 2, 3), 0);
    EXPECT_EQ(mesh.AddVertex(1.0000002, 2, 3), 0);
    EXPECT_EQ(mesh.AddVertex(1.00001, 2, 3), 1);
    const double points[6] = {1, 2, 3, 1, 2, 3};
    mesh.AppendVertices(points, 2, 1.0);
    EXPECT_EQ(mesh.GetVertexCount(), 4);
    EXPECT_EQ(mesh.AddNormal(MeshPoint(0, 0, 1)), 0);
    EXPECT_EQ(mesh.AddNormal(MeshPoint(0, 0, 1.0000001f)), 0);
    EXPECT_EQ(mesh.AddNormal(MeshPoint(0, 1, 0)), 1);
}

// A large mesh (one that remembers the points it met last) answers every
// point met again with the index it got first, in any order and as a point
// that snaps to the same place; a NaN point is always new; and once the
// vertices moved or were replaced, an index handed out holds the point
// added, never one that moved away from it.
TEST(MeshDataTest, AddVertexAnswersAnIndexHoldingThatPoint)
{
    const int n = 150;  // 151 x 151 points
    auto point = [](int k) { return Vector3d(0.25 * (k % 151), 0.5 * (k / 151), (k % 7) * 0.1); };
    auto holds = [](const MeshData& mesh, int index, const Vector3d& p) {
        const Vector3d o = mesh.GetOriginOffset();
        return index >= 0 && index < mesh.GetVertexCount() &&
               mesh.GetVertices()[index] == MeshPoint(float(p.x - o.x), float(p.y - o.y), float(p.z - o.z));
    };
    MeshData mesh;
    const int count = (n + 1) * (n + 1);
    for (int k = 0; k < count; ++k)
        ASSERT_EQ(mesh.AddVertex(point(k).x, point(k).y, point(k).z), k);
    int wrong = 0;
    for (int k = count - 1; k >= 0; k -= 3) {
        const Vector3d p = point(k);
        wrong += mesh.AddVertex(p.x, p.y, p.z) != k;
        wrong += mesh.AddVertex(p.x + 1e-8, p.y, p.z) != mesh.AddVertex(p.x, p.y, p.z);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(mesh.GetVertexCount(), count);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(mesh.AddVertex(nan, 0, 0), count);
    EXPECT_EQ(mesh.AddVertex(nan, 0, 0), count + 1);

    Matrix4x4 shift;
    shift.Translate(1.0, 0.0, 0.0);
    mesh.Transform(shift);
    wrong = 0;
    for (int k = 0; k < count; k += 5) {
        const Vector3d before = point(k), after(before.x + 1.0, before.y, before.z);
        wrong += !holds(mesh, mesh.AddVertex(before.x, before.y, before.z), before);
        wrong += !holds(mesh, mesh.AddVertex(after.x, after.y, after.z), after);
    }
    EXPECT_EQ(wrong, 0);

    const MeshPoint replaced[2] = {{7, 7, 7}, {8, 8, 8}};
    mesh.SetVertices(replaced, 2);
    for (const Vector3d& p : {point(0), point(1), Vector3d(7, 7, 7)})
        EXPECT_TRUE(holds(mesh, mesh.AddVertex(p.x, p.y, p.z), p)) << p.x;
}

// A mesh filled in the room a finished one handed on holds exactly what a
// new mesh given the same calls holds: none of the old points is found
// again and the new first point decides the origin. An array another copy
// shares stays with that copy.
TEST(MeshDataTest, ARoomHandedOnHoldsOnlyTheNewMeshsPoints)
{
    auto fill = [](MeshData& mesh, double x0) {
        for (int i = 0; i < 120; ++i)
            for (int j = 0; j < 120; ++j)
                mesh.AddVertex(x0 + 0.5 * i, 0.25 * j, (i * j) % 5 * 0.1);
        for (int k = 0; k + 2 < mesh.GetVertexCount(); k += 2) {
            const int normal = mesh.AddNormal(MeshPoint(0.0f, float(k % 3), 1.0f));
            mesh.AddTriangle(MeshTriangle(k, k + 1, k + 2, normal, normal, normal));
        }
    };
    MeshData done;
    fill(done, 0.0);
    const int roomFor = done.GetVertexCount();
    MeshRoom room = done.ReleaseRoom();
    EXPECT_EQ(done.GetVertexCount() + done.GetNormalCount() + done.GetTriangleCount(), 0);
    EXPECT_GE(room.vertices.capacity(), roomFor);
    EXPECT_TRUE(room.vertices.isEmpty() && room.triangles.isEmpty() && room.vertexLookup.IsEmpty());

    // Half of the new points are old ones; the first lies far out.
    MeshData reused, fresh;
    const void* storage = room.vertices.constData();
    reused.UseRoom(std::move(room));
    for (MeshData* mesh : {&reused, &fresh}) {
        mesh->AddVertex(1000.0, 0.0, 0.0);
        fill(*mesh, 30.0);
    }
    EXPECT_EQ(reused.GetVertices().constData(), storage);
    EXPECT_EQ(reused.GetOriginOffset().x, 1000.0);
    ASSERT_EQ(reused.GetVertexCount(), fresh.GetVertexCount());
    ASSERT_EQ(reused.GetNormalCount(), fresh.GetNormalCount());
    ASSERT_EQ(reused.GetTriangleCount(), fresh.GetTriangleCount());
    EXPECT_EQ(std::memcmp(reused.GetVertices().constData(), fresh.GetVertices().constData(),
                          sizeof(MeshPoint) * size_t(fresh.GetVertexCount())),
              0);
    EXPECT_EQ(std::memcmp(reused.GetNormals().constData(), fresh.GetNormals().constData(),
                          sizeof(MeshPoint) * size_t(fresh.GetNormalCount())),
              0);
    EXPECT_EQ(std::memcmp(reused.GetTriangles().constData(), fresh.GetTriangles().constData(),
                          sizeof(MeshTriangle) * size_t(fresh.GetTriangleCount())),
              0);

    // A mesh something was added to keeps its own arrays.
    MeshRoom another = fresh.ReleaseRoom();
    MeshData started;
    started.AddVertex(1.0, 2.0, 3.0);
    started.UseRoom(std::move(another));
    EXPECT_EQ(started.GetVertexCount(), 1);

    MeshData shared;
    fill(shared, 0.0);
    const QVector<MeshTriangle> copy = shared.GetTriangles();
    const int triangles = copy.size();
    MeshRoom partly = shared.ReleaseRoom();
    EXPECT_EQ(partly.triangles.capacity(), 0);
    EXPECT_GT(partly.vertices.capacity(), 0);
    EXPECT_EQ(copy.size(), triangles);
}

// Normals given again right after each other (as the faces of a mesh give
// them) find the same index as any other repetition; a NaN normal never
// matches, not even itself, and -0 is the same point as 0.
TEST(MeshDataTest, RepeatedNormalsKeepTheirIndex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MeshData mesh;
    const struct {
        MeshPoint normal;
        int index;
    } steps[] = {
        {{0, 0, 1}, 0}, {{0, 0, 1}, 0}, {{0, 0, 1.0000001f}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 0},
        {{0, 1, 0}, 1}, {{-0.0f, 1, 0}, 1}, {{nan, 0, 0}, 2}, {{nan, 0, 0}, 3}, {{0, 0, 1}, 0},
    };
    for (const auto& step : steps)
        EXPECT_EQ(mesh.AddNormal(step.normal), step.index);
    // After the normals are replaced by fewer, an index the look-up still
    // remembers beyond the new count is not given out again.
    const MeshPoint one(1, 0, 0);
    mesh.SetNormals(&one, 1);
    EXPECT_EQ(mesh.AddNormal(MeshPoint(0, 1, 0)), 1);
    EXPECT_EQ(mesh.AddNormal(MeshPoint(0, 1, 0)), 1);
    EXPECT_EQ(mesh.GetNormalCount(), 2);
}

TEST(MeshDataTest, AppendVerticesScalesAndAppliesOriginRule)
{
    MeshData mesh;
    mesh.AppendVertices(QList<Vector3d>{{100, 0, 0}, {101, 0, 0}}, 10.0);
    EXPECT_EQ(mesh.GetOriginOffset().x, 1000.0);
    EXPECT_FLOAT_EQ(mesh.GetVertices()[1].x, 10.0f);
}

// Line points come two per call: the room grows by doubling, so the array
// is copied a logarithmic number of times, and the points stay in order.
TEST(MeshDataTest, AppendVerticesGrowsItsRoomGeometrically)
{
    MeshData mesh;
    int growths = 0;
    int room = mesh.GetVertices().capacity();
    const int segments = 20000;
    for (int i = 0; i < segments; ++i) {
        const double segment[6] = {double(i), 0, 0, double(i), 1, 0};
        mesh.AppendVertices(segment, 2, 1.0);
        if (mesh.GetVertices().capacity() != room) {
            ++growths;
            room = mesh.GetVertices().capacity();
        }
    }
    EXPECT_LE(growths, 20);
    ASSERT_EQ(mesh.GetVertexCount(), 2 * segments);
    int outOfOrder = 0;
    for (int i = 0; i < segments; ++i)
        outOfOrder += !(mesh.GetVertices()[2 * i] == MeshPoint(float(i), 0, 0)) ||
                      !(mesh.GetVertices()[2 * i + 1] == MeshPoint(float(i), 1, 0));
    EXPECT_EQ(outOfOrder, 0);
}

// After a transform the look-ups find the points where they lie now: the
// turned points and normals are found, the places they left are new. Line
// points stay out of the vertex look-up, as before the transform.
TEST(MeshDataTest, ATransformedMeshFindsItsPointsWhereTheyLieNow)
{
    MeshData mesh;
    EXPECT_EQ(mesh.AddVertex(1, 0, 0), 0);
    EXPECT_EQ(mesh.AddVertex(0, 2, 0), 1);
    const double line[6] = {5, 0, 0, 6, 0, 0};
    mesh.AppendVertices(line, 2, 1.0);
    EXPECT_EQ(mesh.AddNormal(MeshPoint(1, 0, 0)), 0);
    EXPECT_EQ(mesh.AddNormal(MeshPoint(0, 0, 1)), 1);
    Matrix4x4 halfTurn;
    halfTurn.SetRotationZ(M_PI);
    mesh.Transform(halfTurn);

    const struct {
        const char* what;
        Vector3d point;
        int index;
    } vertices[] = {
        {"turned vertex 0", {-1, 0, 0}, 0},
        {"turned vertex 1", {0, -2, 0}, 1},
        {"where vertex 0 was", {1, 0, 0}, 4},
        {"where vertex 0 was, again", {1, 0, 0}, 4},
        {"a turned line point", {-5, 0, 0}, 5},
    };
    for (const auto& v : vertices)
        EXPECT_EQ(mesh.AddVertex(v.point.x, v.point.y, v.point.z), v.index) << v.what;
    const struct {
        const char* what;
        MeshPoint normal;
        int index;
    } normals[] = {
        {"where normal 0 pointed", {1, 0, 0}, 2},
        {"turned normal 0", {-1, 0, 0}, 0},
        {"normal 1, along the axis of the turn", {0, 0, 1}, 1},
    };
    for (const auto& n : normals)
        EXPECT_EQ(mesh.AddNormal(n.normal), n.index) << n.what;
    EXPECT_TRUE(mesh.GetNormals()[2] == MeshPoint(1, 0, 0));
}

// Random runs of AddVertex, AddNormal, AppendVertices and Transform against
// a small reference: a point is found at the first earlier position, among
// those AddVertex / AddNormal added, whose point is equal to it where the
// points lie now (relative to the origin offset); otherwise it is added. Line points are never found.
// Some runs pass the size from which AddVertex remembers recent points.
TEST(MeshDataTest, LookUpsAgreeWithAReferenceThroughRandomTransforms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double transforms[][16] = {
        {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},     // quarter turn about z
        {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},    // half turn about x
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, -1, 0, 1},   // a move
        {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1},      // twice the size
        {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},      // flattened onto x = 0
        {nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},    // not a number
    };
    const double coordinates[] = {-1, -0.5, 0, 0.5, 1, 1.5, 2};
    std::mt19937 random(62);
    int mismatches = 0;
    for (int run = 0; run < 320 && mismatches < 5; ++run) {
        const int steps = run % 16 == 15 ? 3000 : 150;
        MeshData mesh;
        std::vector<bool> foundVertex, foundNormal;  // by position: may be found
        std::string trace;
        auto coordinate = [&] {
            const double c = coordinates[random() % 7];
            return random() % 8 == 0 ? c + 1e-7 : c;  // within the snapping grid
        };
        auto expected = [](const QVector<MeshPoint>& points, const std::vector<bool>& found, const MeshPoint& p) {
            for (int i = 0; i < points.size(); ++i)
                if (found[size_t(i)] && points[i] == p)
                    return i;
            return -1;
        };
        for (int step = 0; step < steps && mismatches < 5; ++step) {
            const unsigned what = random() % 100;
            if (what < 3) {
                const unsigned t = random() % 6;
                if (t == 5 && random() % 4)
                    continue;  // rarely not a number
                mesh.Transform(Matrix4x4(transforms[t]));
                trace += " T" + std::to_string(t);
            } else if (what < 8) {
                const double line[6] = {coordinate(), coordinate(), coordinate(),
                                        coordinate(), coordinate(), coordinate()};
                mesh.AppendVertices(line, 2, 1.0);
                foundVertex.push_back(false);
                foundVertex.push_back(false);
                trace += " L";
            } else if (what < 30) {
                const MeshPoint n{float(coordinate()), float(coordinate()), float(coordinate())};
                const int want = expected(mesh.GetNormals(), foundNormal, n);
                const int count = mesh.GetNormalCount();
                const int got = mesh.AddNormal(n);
                trace += " N" + std::to_string(got);
                if (got != (want >= 0 ? want : count)) {
                    ++mismatches;
                    ADD_FAILURE() << "run " << run << " step " << step << ": normal " << got << ", want "
                                  << (want >= 0 ? want : count) << "; steps:" << trace;
                }
                if (mesh.GetNormalCount() > count)
                    foundNormal.push_back(true);
            } else {
                const double x = random() % 50 == 0 ? nan : coordinate();
                const double y = coordinate(), z = coordinate();
                // Stored relative to the origin offset, which a transform moves.
                const Vector3d o = mesh.GetOriginOffset();
                const MeshPoint p{float(x - o.x), float(y - o.y), float(z - o.z)};
                const int want = expected(mesh.GetVertices(), foundVertex, p);
                const int count = mesh.GetVertexCount();
                const int got = mesh.AddVertex(x, y, z);
                trace += " V" + std::to_string(got);
                if (got != (want >= 0 ? want : count)) {
                    ++mismatches;
                    ADD_FAILURE() << "run " << run << " step " << step << ": vertex " << got << ", want "
                                  << (want >= 0 ? want : count) << "; steps:" << trace.substr(0, 2000);
                }
                if (mesh.GetVertexCount() > count)
                    foundVertex.push_back(true);
            }
            if (size_t(mesh.GetVertexCount()) != foundVertex.size() ||
                size_t(mesh.GetNormalCount()) != foundNormal.size()) {
                ++mismatches;
                ADD_FAILURE() << "run " << run << " step " << step << ": sizes differ";
                break;
            }
        }
    }
}

TEST(MeshDataTest, AddVertexAndTransformInvalidateTheCachedBox)
{
    MeshData mesh;
    mesh.AddVertex(0, 0, 0);
    mesh.AddVertex(1, 1, 1);
    EXPECT_EQ(mesh.GetBoundingBox().max.x, 1.0);
    mesh.AddVertex(5, 0, 0);
    EXPECT_EQ(mesh.GetBoundingBox().max.x, 5.0);
    Matrix4x4 m;
    m(1, 1) = 2.0;
    mesh.Transform(m);
    EXPECT_EQ(mesh.GetBoundingBox().max.x, 10.0);
    EXPECT_NEAR(mesh.GetCentroid().x, 4.0, 1e-9);
}

TEST(MeshDataTest, EmptyMeshBoxStaysEmpty)
{
    MeshData mesh;
    EXPECT_TRUE(mesh.GetBoundingBox().IsEmpty());
    EXPECT_TRUE(std::isnan(mesh.GetCentroid().x));
    EXPECT_EQ(mesh.GetTriangle(3).vertex[0], -1);
}

TEST(MeshDataTest, TransformMovesOffsetVerticesAndNormals)
{
    MeshData mesh;
    mesh.AddVertex(1000, 0, 0);
    mesh.AddVertex(1001, 0, 0);
    mesh.AddNormal(MeshPoint(1, 0, 0));
    Matrix4x4 m;
    m.SetRotationZ(M_PI / 2);
    m(1, 1) *= 3.0;  // a scaled column is divided out of the normals
    m(1, 2) *= 3.0;
    m.Translate(0, 0, 7);
    mesh.Transform(m);
    const Vector3d o = mesh.GetOriginOffset();
    EXPECT_NEAR(o.x, 0.0, 1e-9);
    EXPECT_NEAR(o.y, 3000.0, 1e-9);
    EXPECT_NEAR(o.z, 7.0, 1e-9);
    EXPECT_NEAR(mesh.GetVertices()[1].y, 3.0f, 1e-4);
    EXPECT_NEAR(mesh.GetNormals()[0].y, 1.0f, 1e-6);
    EXPECT_NEAR(mesh.GetNormals()[0].x, 0.0f, 1e-6);
}

// Every stored normal of a closed mesh points away from its centroid.
void ExpectOutwardNormals(MeshData& mesh)
{
    Vector3d centre;
    for (const MeshPoint& v : mesh.GetVertices())
        centre = centre + ToVec(v);
    centre = centre * (1.0 / mesh.GetVertexCount());
    for (int t = 0; t < mesh.GetTriangleCount(); ++t) {
        const MeshTriangle tri = mesh.GetTriangle(t);
        const Vector3d a = ToVec(mesh.GetVertices()[tri.vertex[0]]);
        const Vector3d b = ToVec(mesh.GetVertices()[tri.vertex[1]]);
        const Vector3d c = ToVec(mesh.GetVertices()[tri.vertex[2]]);
        const Vector3d mid = (a + b + c) * (1.0 / 3.0);
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(tri.normal[k], 0);
            const Vector3d n = ToVec(mesh.GetNormals()[tri.normal[k]]);
            EXPECT_GT(n.Dot(mid - centre), 0.0) << "triangle " << t;
            EXPECT_NEAR(n.Length(), 1.0, 1e-6);
        }
    }
}

TEST(MeshDataTest, CreateNormalsPointOutwardWhateverTheWinding)
{
    const double tetra[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The inward ray of the slanted face leaves exactly through the edge
    // (0,0,0)-(1,0,0) that two faces share.
    const int outward[4][3] = {{2, 1, 0}, {1, 3, 0}, {3, 2, 0}, {1, 2, 3}};
    // Each face may start at any of its corners: the rays change with it.
    for (int rotation = 0; rotation < 3; ++rotation)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(rotation);
            MeshData mesh;
            for (const auto& p : tetra)
                mesh.AddVertex(p[0], p[1], p[2]);
            for (const auto& f : outward) {
                const int t[3] = {f[rotation], f[(rotation + 1) % 3], f[(rotation + 2) % 3]};
                mesh.AddTriangle(reversed ? MeshTriangle(t[0], t[2], t[1], 0, 0, 0)
                                          : MeshTriangle(t[0], t[1], t[2], 0, 0, 0));
            }
            mesh.CreateNormals();
            EXPECT_EQ(mesh.GetNormalCount(), 4);
            ExpectOutwardNormals(mesh);
        }

    // The unit cube with every triangle's vertex order reversed.
    Cube cube(1, 1, 1);
    MeshData inverted;
    inverted.SetVertices(cube.GetVertices().constData(), cube.GetVertexCount());
    for (const MeshTriangle& t : cube.GetTriangles())
        inverted.AddTriangle(MeshTriangle(t.vertex[0], t.vertex[2], t.vertex[1], -1, -1, -1));
    inverted.CreateNormals();
    EXPECT_EQ(inverted.GetNormalCount(), 6);
    ExpectOutwardNormals(inverted);

    // A single triangle keeps (B - A) x (C - A) normalised.
    MeshData one;
    one.AddVertex(0, 0, 0);
    one.AddVertex(2, 0, 0);
    one.AddVertex(0, 2, 0);
    one.AddTriangle(MeshTriangle(0, 1, 2, -1, -1, -1));
    one.CreateNormals();
    ASSERT_EQ(one.GetNormalCount(), 1);
    EXPECT_TRUE(one.GetNormals()[0] == MeshPoint(0, 0, 1));
}

// The unit box with its bottom face cut along (1,0,0)-(0,1,0), so that the
// ray cast from the first triangle's inner point (0.25, 0.25, 0) runs up the
// line x = y = 0.25, and its top face made so that this line meets it
// exactly on a shared edge (cut along the diagonal x = y) or in a shared
// vertex (a fan around (0.25, 0.25, 1)). Triangles are wound outward, or all
// inward.
void BuildBoxWithSharedHit(MeshData& mesh, bool fanTop, bool inward)
{
    auto v = [&mesh](double x, double y, double z) { return mesh.AddVertex(x, y, z); };
    const int p000 = v(0, 0, 0), p100 = v(1, 0, 0), p010 = v(0, 1, 0), p110 = v(1, 1, 0);
    const int p001 = v(0, 0, 1), p101 = v(1, 0, 1), p011 = v(0, 1, 1), p111 = v(1, 1, 1);
    QList<QVector<int>> faces = {
        {p000, p010, p100}, {p100, p010, p110},  // bottom; the first one casts the ray
        {p000, p100, p101}, {p000, p101, p001},  // y = 0
        {p010, p111, p110}, {p010, p011, p111},  // y = 1
        {p000, p001, p011}, {p000, p011, p010},  // x = 0
        {p100, p110, p111}, {p100, p111, p101},  // x = 1
    };
    if (fanTop) {
        const int m = v(0.25, 0.25, 1);
        faces << QVector<int>{m, p001, p101} << QVector<int>{m, p101, p111} << QVector<int>{m, p111, p011}
              << QVector<int>{m, p011, p001};
    } else {
        faces << QVector<int>{p001, p101, p111} << QVector<int>{p001, p111, p011};
    }
    // Swapping the last two corners keeps the first corner, and with it the
    // point the ray starts from.
    for (const QVector<int>& f : faces)
        mesh.AddTriangle(inward ? MeshTriangle(f[0], f[2], f[1], 0, 0, 0) : MeshTriangle(f[0], f[1], f[2], 0, 0, 0));
}

TEST(MeshDataTest, CreateNormalsCountsARayThroughASharedEdgeOrVertexOnce)
{
    for (bool fanTop : {false, true})
        for (bool inward : {false, true}) {
            SCOPED_TRACE(std::string(fanTop ? "vertex" : "edge") + (inward ? ", inward" : ", outward"));
            MeshData mesh;
            BuildBoxWithSharedHit(mesh, fanTop, inward);
            mesh.CreateNormals();
            ExpectOutwardNormals(mesh);
            const MeshTriangle& first = mesh.GetTriangles()[0];
            EXPECT_TRUE(mesh.GetNormals()[first.normal[0]] == MeshPoint(0, 0, -1));
        }
}

TEST(MeshDataTest, RayCrossingParityThroughEdgesAndVertices)
{
    // A closed square pyramid: apex (0,0,1), base z = 0 from (-1,-1) to
    // (1,1) cut along (-1,-1)-(1,1).
    MeshData pyramid;
    const int apex = pyramid.AddVertex(0, 0, 1);
    const int a = pyramid.AddVertex(-1, -1, 0), b = pyramid.AddVertex(1, -1, 0);
    const int c = pyramid.AddVertex(1, 1, 0), d = pyramid.AddVertex(-1, 1, 0);
    for (const auto& t : {std::array<int, 3>{a, b, apex}, {b, c, apex}, {c, d, apex}, {d, a, apex}, {a, c, b},
                          {a, d, c}})
        pyramid.AddTriangle(MeshTriangle(t[0], t[1], t[2], 0, 0, 0));
    struct Case
    {
        const char* what;
        Vector3d from, direction;
        int parity;
    };
    const Case cases[] = {
        {"inside, out through the apex", {0, 0, 0.3}, {0, 0, 1}, 1},
        {"outside, in through the apex and out through the base diagonal", {0, 0, 2}, {0, 0, -1}, 0},
        {"outside, touching the apex only", {-2, 0, 1}, {1, 0, 0}, 0},
        {"inside, out through a slanted edge", {0, 0, 0.5}, {0.25, 0.25, 0}, 1},
        {"inside, out through the base diagonal", {0.2, 0.2, 0.3}, {0, 0, -1}, 1},
        {"outside, touching a base edge from below", {0, -1, -1}, {0, 0, 1}, 0},
        {"outside, through a base corner and along nothing else", {-1, -1, -1}, {0, 0, 1}, 0},
        {"inside, out through a base corner", {-0.5, -0.5, 0.25}, {-0.5, -0.5, -0.25}, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(pyramid.RayCrossingParity(k.from, k.direction, -1), k.parity) << k.what;
}

TEST(MeshDataTest, RayPickPrefersNearestAndHigherIndexOnTies)
{
    MeshData mesh;
    mesh.AddVertex(0, 0, 0);
    mesh.AddVertex(1, 0, 0);
    mesh.AddVertex(0, 1, 0);
    mesh.AddTriangle(MeshTriangle(0, 1, 2, -1, -1, -1));
    mesh.AddTriangle(MeshTriangle(0, 1, 2, -1, -1, -1));
    const MeshData::RayHit hit = mesh.RayPick({0.1, 0.2, -1}, {0.1, 0.2, 0}, {});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.triangle, 1);
    EXPECT_EQ(hit.nearestVertex, 0);
    EXPECT_EQ(mesh.RayCrossingParity({0.1, 0.2, -1}, {0, 0, 1}, -1), 0);
    EXPECT_EQ(mesh.RayCrossingParity({0.1, 0.2, -1}, {0, 0, 1}, 0), 1);
}

TEST(MeshDataTest, SmoothTriangleNormalsClampsTheRange)
{
    MeshData mesh;
    // A fan of 10 triangles around vertex 0, tilted alternately.
    mesh.AddVertex(0, 0, 0);
    for (int i = 0; i <= 10; ++i)
        mesh.AddVertex(std::cos(i * 0.3), std::sin(i * 0.3), (i % 2) * 0.2);
    const int up = mesh.AddNormal(MeshPoint(0, 0, 1));
    const int side = mesh.AddNormal(MeshPoint(1, 0, 0));
    for (int i = 0; i < 10; ++i)
        mesh.AddTriangle(MeshTriangle(0, i + 1, i + 2, up, side, up));
    mesh.SmoothTriangleNormals(-3, 1000);
    for (int t = 0; t < 10; ++t) {
        const MeshTriangle tri = mesh.GetTriangle(t);
        const MeshPoint n = mesh.GetNormals()[tri.normal[0]];
        EXPECT_TRUE(n == MeshPoint(0, 0, 1)) << t;  // the centre only ever used `up`
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ToVec(mesh.GetNormals()[tri.normal[k]]).Length(), 1.0, 1e-6);
    }
}

TEST(MeshDataTest, MessageRoundTripWithAndWithoutTextureCoordinates)
{
    for (bool withUv : {false, true}) {
        MeshData mesh(QStringLiteral("Wall"));
        mesh.AddVertex(1000, 0, 0);
        mesh.AddVertex(1001, 0, 0);
        mesh.AddVertex(1000, 1, 0);
        mesh.AddNormal(MeshPoint(0, 0, 1));
        if (withUv) {
            mesh.AddTexCoord(0.5f, 0.25f);
            mesh.AddTriangle(MeshTriangle(0, 1, 2, 0, 0, 0, 0, 0, 0));
        } else {
            mesh.AddTriangle(MeshTriangle(0, 1, 2, 0, 0, 0));
        }
        q4pb::MeshData message;
        mesh.ToProto(&message);
        EXPECT_TRUE(message.IsInitialized());
        EXPECT_EQ(message.ints_per_triangle(), withUv ? 9 : 6);
        EXPECT_EQ(message.trianglelist_size(), withUv ? 9 : 6);
        EXPECT_EQ(message.vertexlist_size(), 0);
        EXPECT_EQ(message.vertex_coord_size(), 9);
        EXPECT_EQ(message.vertex_coord(3), 1.0f);  // relative to the offset
        EXPECT_EQ(message.uvlist_size(), withUv ? 2 : 0);

        const std::string bytes = message.SerializeAsString();
        q4pb::MeshData parsed;
        ASSERT_TRUE(parsed.ParseFromString(bytes));
        MeshData copy;
        ASSERT_TRUE(copy.FromProto(parsed));
        EXPECT_EQ(copy.GetGuid(), mesh.GetGuid());
        EXPECT_EQ(copy.GetName(), QStringLiteral("Wall"));
        EXPECT_EQ(copy.GetVertexCount(), 3);
        EXPECT_EQ(copy.GetOriginOffset().x, 0.0);
        EXPECT_EQ(copy.GetTriangle(0).uv[0], withUv ? 0 : -1);
        EXPECT_EQ(copy.GetTexCoordCount(), withUv ? 1 : 0);
    }
}

TEST(MeshDataTest, FromProtoPrefersVertexListDoubles)
{
    q4pb::MeshData message;
    message.mutable_guid();
    message.set_name("m");
    message.set_isreadonly(true);
    for (double v : {1.1, 2.2, 3.3})
        message.add_vertexlist(v);
    for (float v : {9.f, 9.f, 9.f, 8.f, 8.f, 8.f})
        message.add_vertex_coord(v);
    MeshData mesh;
    ASSERT_TRUE(mesh.FromProto(message));
    EXPECT_EQ(mesh.GetVertexCount(), 1);
    EXPECT_EQ(mesh.GetVertices()[0].x, 1.1f);
    EXPECT_TRUE(mesh.IsReadOnly());
}

TEST(MeshDataTest, FromProtoRefusesCountsAndIndicesThatDoNotFit)
{
    struct Case
    {
        const char* what;
        int intsPerTriangle;
        std::vector<int> triangles;
        int uvPairs;
    };
    const Case cases[] = {
        {"ints_per_triangle 0", 0, {0, 1, 2, 0, 0, 0}, 0},
        {"ints_per_triangle 5", 5, {0, 1, 2, 0, 0}, 0},
        {"6 with texture coordinates", 6, {0, 1, 2, 0, 0, 0}, 1},
        {"vertex past the count", 6, {0, 1, 3, 0, 0, 0}, 0},
        {"negative vertex", 6, {0, -1, 2, 0, 0, 0}, 0},
        {"normal past the count", 6, {0, 1, 2, 0, 0, 1}, 0},
        {"texture coordinate past the count", 9, {0, 1, 2, 0, 0, 0, 0, 0, 4}, 1},
    };
    for (const Case& c : cases) {
        q4pb::MeshData message;
        message.mutable_guid();
        message.set_name("bad");
        message.set_isreadonly(false);
        for (int i = 0; i < 9; ++i)
            message.add_vertex_coord(float(i));
        for (int i = 0; i < 3; ++i)
            message.add_normallist(0.0f);
        for (int i = 0; i < 2 * c.uvPairs; ++i)
            message.add_uvlist(0.5f);
        message.set_ints_per_triangle(c.intsPerTriangle);
        for (int v : c.triangles)
            message.add_trianglelist(v);
        MeshData mesh;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mesh.FromProto(message)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ERROR: MeshData::FromProto() refused mesh"), std::string::npos) << c.what;
        EXPECT_EQ(mesh.GetTriangleCount(), 0) << c.what;
        EXPECT_EQ(mesh.GetVertexCount(), 0) << c.what;
    }
    // ints_per_triangle 0 without triangles is harmless.
    q4pb::MeshData empty;
    empty.mutable_guid();
    empty.set_name("");
    empty.set_isreadonly(false);
    empty.set_ints_per_triangle(0);
    MeshData mesh;
    EXPECT_TRUE(mesh.FromProto(empty));
}

TEST(GeneratedMeshTest, CylinderCountsAndVertices)
{
    struct Case
    {
        int segments;
        int vertices, triangles, normals;
        bool generated;
    };
    const Case cases[] = {{4, 10, 16, 32, true}, {0, 2, 0, 0, true}, {12, 26, 48, 96, true},
                          {-1, 0, 0, 0, false}};
    for (const Case& c : cases) {
        Cylinder cylinder(2, 1, c.segments);
        EXPECT_EQ(cylinder.GetVertexCount(), c.vertices) << c.segments;
        EXPECT_EQ(cylinder.GetTriangleCount(), c.triangles) << c.segments;
        EXPECT_EQ(cylinder.GetNormalCount(), c.normals) << c.segments;
        EXPECT_EQ(cylinder.Generated(), c.generated) << c.segments;
        EXPECT_EQ(cylinder.GetName(), QStringLiteral("Cylinder"));
    }
    Cylinder cylinder(2, 1, 4);
    const float expected[10][3] = {{1, -1, 0},  {1, 1, 0},  {0, -1, 1}, {0, 1, 1},  {-1, -1, 0},
                                   {-1, 1, 0}, {0, -1, -1}, {0, 1, -1}, {0, -1, 0}, {0, 1, 0}};
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(cylinder.GetVertices()[i].x, expected[i][0], 1e-6) << i;
        EXPECT_NEAR(cylinder.GetVertices()[i].y, expected[i][1], 1e-6) << i;
        EXPECT_NEAR(cylinder.GetVertices()[i].z, expected[i][2], 1e-6) << i;
    }
    // Side faces are wound toward the axis while their normals point away;
    // cap faces and normals agree.
    for (int t = 0; t < cylinder.GetTriangleCount(); ++t) {
        const MeshTriangle tri = cylinder.GetTriangle(t);
        const Vector3d a = ToVec(cylinder.GetVertices()[tri.vertex[0]]);
        const Vector3d b = ToVec(cylinder.GetVertices()[tri.vertex[1]]);
        const Vector3d c = ToVec(cylinder.GetVertices()[tri.vertex[2]]);
        const Vector3d face = Cross(b - a, c - a);
        const Vector3d stored = ToVec(cylinder.GetNormals()[tri.normal[0]]);
        if (t < 8)
            EXPECT_LT(face.Dot(stored), 0.0) << t;
        else
            EXPECT_GT(face.Dot(stored), 0.0) << t;
    }
    EXPECT_TRUE(cylinder.GetNormals()[24 + 0] == MeshPoint(0, -1, 0));
    EXPECT_TRUE(cylinder.GetNormals()[24 + 1] == MeshPoint(0, 1, 0));

    Cylinder degenerate(2, 1, 1);
    EXPECT_TRUE(degenerate.GetNormals()[6] == MeshPoint(0, 0, 0));
}

TEST(GeneratedMeshTest, CubeCornersBoxAndWinding)
{
    Cube cube(2, 4, 6);
    EXPECT_EQ(cube.GetName(), QStringLiteral("cube"));
    EXPECT_EQ(cube.GetVertexCount(), 8);
    EXPECT_EQ(cube.GetTriangleCount(), 12);
    const BoundingBox& box = cube.GetBoundingBox();
    EXPECT_EQ(box.min.x, -1);
    EXPECT_EQ(box.min.y, -2);
    EXPECT_EQ(box.min.z, -3);
    EXPECT_EQ(box.max.z, 3);
    for (const MeshTriangle& t : cube.GetTriangles()) {
        const Vector3d a = ToVec(cube.GetVertices()[t.vertex[0]]);
        const Vector3d face = Cross(ToVec(cube.GetVertices()[t.vertex[1]]) - a,
                                    ToVec(cube.GetVertices()[t.vertex[2]]) - a);
        EXPECT_GT(face.Dot(ToVec(cube.GetNormals()[t.normal[0]])), 0.0);
    }
    q4pb::MeshData message;
    cube.ToProto(&message);
    EXPECT_EQ(message.ints_per_triangle(), 6);
    EXPECT_EQ(message.trianglelist_size(), 72);
}

}  // namespace

// Mesh data: origin offsets, snapped de-duplication, transforms, normals
// and the mesh message, including messages whose counts do not fit.

#include "Cube.h"
#include "Cylinder.h"
#include "Matrix4x4.h"
#include "MeshData.h"
#include "MeshData.pb.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(MeshDataTest, AppendVerticesScalesAndAppliesOriginRule)
{
    MeshData mesh;
    mesh.AppendVertices(QList<Vector3d>{{100, 0, 0}, {101, 0, 0}}, 10.0);
    EXPECT_EQ(mesh.GetOriginOffset().x, 1000.0);
    EXPECT_FLOAT_EQ(mesh.GetVertices()[1].x, 10.0f);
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
    // The inward ray of the slanted face leaves through the edge V0-V1. A
    // crossing exactly on an edge counts for a triangle only when the edge is
    // opposite its first vertex, so the faces start at a vertex other than
    // the origin and the edge counts exactly once.
    const int outward[4][3] = {{2, 1, 0}, {1, 3, 0}, {3, 2, 0}, {1, 2, 3}};
    for (bool reversed : {false, true}) {
        MeshData mesh;
        for (const auto& p : tetra)
            mesh.AddVertex(p[0], p[1], p[2]);
        for (const auto& t : outward)
            mesh.AddTriangle(reversed ? MeshTriangle(t[0], t[2], t[1], 0, 0, 0)
                                      : MeshTriangle(t[0], t[1], t[2], 0, 0, 0));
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

/*
 * Builds a closed cylinder once, in the constructor, from rim vertices shared by the side and cap
 * triangles. Shading differs by normals, not vertices: the sides get radial normals per corner,
 * the caps one flat normal per triangle. Vertices and normals are handed to the base mesh only
 * after the triangle count has been checked, and Generated() reports the outcome.
 */
#include "Cylinder.h"

#include <cmath>

Cylinder::Cylinder(float cylinderLength, float cylinderRadius, int segmentCount)
    : MeshData(QStringLiteral("Cylinder")),
      length(cylinderLength),
      radius(cylinderRadius),
      segments(segmentCount)
{
    generated = Cylinder::GenerateMesh();
}

Cylinder::~Cylinder() = default;

namespace {
MeshPoint Sub(const MeshPoint& a, const MeshPoint& b)
{
    return MeshPoint(a.x - b.x, a.y - b.y, a.z - b.z);
}
MeshPoint Cross(const MeshPoint& a, const MeshPoint& b)
{
    return MeshPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
}  // namespace

bool Cylinder::GenerateMesh()
{
    const int n = segments;
    const float r = radius;
    const float h = length * 0.5f;
    QVector<MeshPoint> v;
    QVector<MeshPoint> normalList;

    for (int i = 0; i < n; ++i) {
        const double theta = i * 6.2831853 / n;
        const float x = float(std::cos(theta) * r);
        const float z = float(std::sin(theta) * r);
        // Bottom and top alternate, so rim step i owns vertices 2i and 2i + 1; the index
        // arithmetic below relies on this.
        v.append(MeshPoint(x, -h, z));
        v.append(MeshPoint(x, h, z));
    }
    auto radial = [&](int vertex) {
        MeshPoint p(v[vertex].x, 0.0f, v[vertex].z);
        p.Normalize();
        return p;
    };
    for (int i = 0; i < n; ++i) {
        // The modulo closes the ring: with n = 4, step 3 joins vertices 6 and 7 to 0 and 1.
        const int j = (i + 1) % n;
        const int sides[2][3] = {{2 * i, 2 * j + 1, 2 * i + 1}, {2 * i, 2 * j, 2 * j + 1}};
        for (const auto& corners : sides) {
            const int base = normalList.size();
            for (int k = 0; k < 3; ++k)
                normalList.append(radial(corners[k]));
            AddTriangle(MeshTriangle(corners[0], corners[1], corners[2], base, base + 1, base + 2));
        }
    }
    const int bottomCentre = 2 * n, topCentre = 2 * n + 1;
    v.append(MeshPoint(0.0f, -h, 0.0f));
    v.append(MeshPoint(0.0f, h, 0.0f));
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        // The top runs round the rim the other way from the bottom, so the cross product points to
        // -y below and +y above.
        const int caps[2][3] = {{bottomCentre, 2 * i, 2 * j}, {topCentre, 2 * j + 1, 2 * i + 1}};
        for (const auto& corners : caps) {
            MeshPoint normal = Cross(Sub(v[corners[1]], v[corners[0]]), Sub(v[corners[2]], v[corners[0]]));
            normal.Normalize();
            const int index = normalList.size();
            normalList.append(normal);
            AddTriangle(MeshTriangle(corners[0], corners[1], corners[2], index, index, index));
        }
    }
    // Two side and two cap triangles per step, so n = 4 needs 16. Nothing here clears earlier
    // triangles, so they would count too.
    if (GetTriangleCount() != 4 * n)
        return false;
    SetVertices(v.constData(), v.size());
    SetNormals(normalList.constData(), normalList.size());
    return true;
}

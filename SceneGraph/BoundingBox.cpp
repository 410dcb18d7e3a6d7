/*
 * Grows, merges and transforms axis-aligned boxes, and builds one from a mesh message by feeding
 * its vertices to ExtendBy one at a time. Merge and ExtendBy treat an empty box as holding
 * nothing, so accumulation can start from a default box. Transformed takes the extremes of what
 * TransformedCorners returns.
 */
#include "BoundingBox.h"

#include "Matrix4x4.h"
#include "MeshData.pb.h"

#include <algorithm>

void BoundingBox::Merge(const BoundingBox& other)
{
    if (other.IsEmpty())
        return;
    // Taking the minimum with the default box's 0 would stretch a box spanning 5 to 6 down to 0.
    if (IsEmpty()) {
        *this = other;
        return;
    }
    min.x = std::min(min.x, other.min.x);
    min.y = std::min(min.y, other.min.y);
    min.z = std::min(min.z, other.min.z);
    max.x = std::max(max.x, other.max.x);
    max.y = std::max(max.y, other.max.y);
    max.z = std::max(max.z, other.max.z);
}

void BoundingBox::ExtendBy(const Vector3d& point)
{
    if (IsEmpty()) {
        min = point;
        max = point;
        return;
    }
    // Each coordinate goes through single precision before it is compared.
    // (Kept as separate calls: g++ 12 at -O2 drops the float round trip when
    // the three conversions initialise one double array.)
    auto widen = [](double& lo, double& hi, float v) {
        // Rounding can widen a box even for a repeated point: after 0.1 is stored exactly, a
        // second 0.1 becomes about 0.1000000015 and raises max.
        if (lo > v)
            lo = v;
        else if (hi < v)
            hi = v;
    };
    widen(min.x, max.x, static_cast<float>(point.x));
    widen(min.y, max.y, static_cast<float>(point.y));
    widen(min.z, max.z, static_cast<float>(point.z));
}

std::array<Vector3d, 8> BoundingBox::TransformedCorners(const Matrix4x4& m) const
{
    double c0[3];
    m.TransformPoint(min.x, min.y, min.z, c0);
    const Vector3d base(c0[0], c0[1], c0[2]);
    // An edge along x maps to row 1 times its length: row (0, 1, 0) and width 2 give (0, 2, 0).
    const Vector3d ex = Vector3d(m(1, 1), m(1, 2), m(1, 3)) * (max.x - min.x);
    const Vector3d ey = Vector3d(m(2, 1), m(2, 2), m(2, 3)) * (max.y - min.y);
    const Vector3d ez = Vector3d(m(3, 1), m(3, 2), m(3, 3)) * (max.z - min.z);
    return {base,           base + ex,           base + ey,           base + ex + ey,
            base + ez,      base + ex + ez,      base + ey + ez,      base + ex + ey + ez};
}

// Test for emptiness first: under the identity the default box comes out as -1 to 0, no longer
// empty.
BoundingBox BoundingBox::Transformed(const Matrix4x4& m) const
{
    const std::array<Vector3d, 8> corners = TransformedCorners(m);
    BoundingBox box;
    // Starts from a real corner, because the default 0 and -1 would take part in the comparisons
    // below.
    box.min = box.max = corners[0];
    for (const Vector3d& c : corners) {
        box.min.x = std::min(box.min.x, c.x);
        box.min.y = std::min(box.min.y, c.y);
        box.min.z = std::min(box.min.z, c.z);
        box.max.x = std::max(box.max.x, c.x);
        box.max.y = std::max(box.max.y, c.y);
        box.max.z = std::max(box.max.z, c.z);
    }
    return box;
}

BoundingBox BoundingBox::FromMeshDataProto(const q4pb::MeshData& message)
{
    BoundingBox box;
    if (message.vertexlist_size() > 0) {
        // Integer division drops an incomplete last triple, so 7 values give 2 points.
        const int n = message.vertexlist_size() / 3;
        for (int i = 0; i < n; ++i)
            box.ExtendBy(Vector3d(message.vertexlist(3 * i), message.vertexlist(3 * i + 1),
                                  message.vertexlist(3 * i + 2)));
    } else {
        const int n = message.vertex_coord_size() / 3;
        for (int i = 0; i < n; ++i)
            box.ExtendBy(Vector3d(message.vertex_coord(3 * i), message.vertex_coord(3 * i + 1),
                                  message.vertex_coord(3 * i + 2)));
    }
    return box;
}

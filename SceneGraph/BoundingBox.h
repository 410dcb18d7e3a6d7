#pragma once

// Axis-aligned box. A box is empty when min.x is greater than max.x (only the
// x coordinates decide); the empty box everything starts from is
// min (0, 0, 0), max (-1, -1, -1).

#include "Vector3d.h"

#include <array>

class Matrix4x4;

namespace q4pb {
class MeshData;
}

struct BoundingBox
{
    Vector3d min{0.0, 0.0, 0.0};
    Vector3d max{-1.0, -1.0, -1.0};

    bool IsEmpty() const { return min.x > max.x; }

    // Grows to hold other; an empty other changes nothing, an empty box
    // becomes a copy of other.
    void Merge(const BoundingBox& other);
    // An empty box becomes the point exactly; otherwise the point is first
    // rounded to single precision and then widens min or max per axis.
    void ExtendBy(const Vector3d& point);

    // The eight corners transformed by m, in the order min, +dx, +dy, +dx+dy,
    // +dz, +dx+dz, +dy+dz, +dx+dy+dz. One corner is transformed fully, the
    // others add scaled matrix rows to it.
    std::array<Vector3d, 8> TransformedCorners(const Matrix4x4& m) const;
    // The box of the eight transformed corners (emptiness is not tested).
    BoundingBox Transformed(const Matrix4x4& m) const;

    // The box of a mesh message's vertices: vertexList when it holds values,
    // otherwise vertex_coord. No vertices give the empty box.
    static BoundingBox FromMeshDataProto(const q4pb::MeshData& message);
};

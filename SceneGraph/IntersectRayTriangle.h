#pragma once

#include "Vector3d.h"

// Tests the ray from p0 through p1 against the triangle (v0, v1, v2). On a
// hit, returns true and stores the hit point. A hit at p0 itself counts;
// points on the edges v0-v1 and v0-v2 do not, points on v1-v2 do. A ray
// parallel to the plane, or a degenerate triangle, never hits.
bool IntersectRayTriangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& v0,
                          const Vector3d& v1, const Vector3d& v2, Vector3d* hit);

/*
 * Finds where the ray meets the triangle's plane, then accepts the point if its weights along the
 * two edges from v0 put it inside the triangle.
 */
#include "IntersectRayTriangle.h"

bool IntersectRayTriangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& v0,
                          const Vector3d& v1, const Vector3d& v2, Vector3d* hit)
{
    const Vector3d u = v1 - v0;
    const Vector3d v = v2 - v0;
    const Vector3d n = u.Cross(v);
    const Vector3d d = p1 - p0;

    const double w = d.Dot(n);
    if (w == 0.0)
        return false;
    // l / w is the ray parameter of the hit; opposite signs put the plane behind p0, and l == 0 is
    // p0 itself.
    const double l = (v0 - p0).Dot(n);
    if (l * w < 0.0)
        return false;
    const Vector3d h = p0 + d * (l / w);

    const Vector3d q = h - v0;
    const double uv = u.Dot(v), uu = u.Dot(u), vv = v.Dot(v);
    const double qu = q.Dot(u), qv = q.Dot(v);
    const double D = uv * uv - uu * vv;

    const double s = (uv * qv - vv * qu) / D;
    // The negated test also rejects a value that is not a number.
    if (!(s > 0.0) || s > 1.0)
        return false;
    const double t = (uv * qu - uu * qv) / D;
    if (!(t > 0.0) || s + t > 1.0)
        return false;
    if (hit)
        *hit = h;
    return true;
}

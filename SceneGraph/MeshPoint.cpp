/*
 * Implements normalization, grid equality and the matching hash for mesh points.
 */
#include "MeshPoint.h"

#include <cmath>
#include <cstdint>
#include <cstring>

float MeshPoint::Normalize()
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero or NaN length leaves the coordinates untouched.
    if (length > 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    return length;
}

bool MeshPoint::operator==(const MeshPoint& other) const
{
    return Snap(x) == Snap(other.x) && Snap(y) == Snap(other.y) && Snap(z) == Snap(other.z);
}

namespace {
uint Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
}  // namespace

uint qHash(const MeshPoint& point, uint seed)
{
    // Snap turns -0.0 into +0.0, so equal points have equal bits. XOR ignores order: (1,2,3) and
    // (3,2,1) collide.
    return (Bits(MeshPoint::Snap(point.z)) ^ Bits(MeshPoint::Snap(point.y)) ^
            Bits(MeshPoint::Snap(point.x))) ^ seed;
}

#include "MeshPoint.h"

#include <cmath>
#include <cstdint>
#include <cstring>

float MeshPoint::Snap(float v)
{
    const double scaled = double(v) * 1000000.0 + 0.5;
    // int64 holds up to 9.22e18; beyond that (or for NaN and infinities) the
    // grid is far finer than float spacing anyway, so the value stands as is.
    if (!(std::fabs(scaled) < 9.2e18))
        return v;
    const int64_t truncated = static_cast<int64_t>(scaled);
    return static_cast<float>(double(truncated) * 0.000001);
}

float MeshPoint::Normalize()
{
    const float length = std::sqrt(x * x + y * y + z * z);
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
    return (Bits(MeshPoint::Snap(point.z)) ^ Bits(MeshPoint::Snap(point.y)) ^
            Bits(MeshPoint::Snap(point.x))) ^ seed;
}

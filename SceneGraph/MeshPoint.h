#pragma once

// Single-precision point of a mesh (vertex, normal, curve point or
// direction). Equality and hashing use the coordinates snapped to a grid of
// 0.000001, so that points closer than the grid de-duplicate through a hash
// table without any tolerance search; the two always agree.

#include <QtGlobal>

#include <cmath>
#include <cstdint>

struct MeshPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    MeshPoint() = default;
    MeshPoint(float px, float py, float pz) : x(px), y(py), z(pz) {}

    // The coordinate on the 0.000001 grid: (v·1,000,000 + 0.5) truncated toward
    // zero, times 0.000001, as a float. Values too large for the 64-bit
    // intermediate (beyond about 9.2e12) and non-finite values are returned
    // unchanged, so the conversion never overflows.
    static inline float Snap(float v);

    // Length computed in single precision; divides by it when it is above 0.
    float Normalize();

    bool operator==(const MeshPoint& other) const;
    bool operator!=(const MeshPoint& other) const { return !(*this == other); }
};

uint qHash(const MeshPoint& point, uint seed = 0);

inline float MeshPoint::Snap(float v)
{
    const double scaled = double(v) * 1000000.0 + 0.5;
    // int64 holds up to 9.22e18; beyond that (or for NaN and infinities) the
    // grid is far finer than float spacing anyway, so the value stands as is.
    if (!(std::fabs(scaled) < 9.2e18))
        return v;
    const int64_t truncated = static_cast<int64_t>(scaled);
    return static_cast<float>(double(truncated) * 0.000001);
}

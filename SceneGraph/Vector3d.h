/*
 * Gives a value type whose operators return new vectors and leave their operands unchanged.
 */
#pragma once

// Plain double-precision 3-vector for geometry computations.

#include <cmath>

struct Vector3d
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Vector3d() = default;
    Vector3d(double px, double py, double pz) : x(px), y(py), z(pz) {}

    Vector3d operator+(const Vector3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3d operator-(const Vector3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3d operator*(double s) const { return {x * s, y * s, z * s}; }
    Vector3d operator-() const { return {-x, -y, -z}; }
    double Dot(const Vector3d& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3d Cross(const Vector3d& o) const
    {
        // The order of operands sets the sign: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and
        // swapping them gives (0, 0, -1).
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double Length() const { return std::sqrt(Dot(*this)); }
    // Saves the square root when only comparing: (3, 4, 0) gives 25, where Length gives 5.
    double LengthSquared() const { return Dot(*this); }
};

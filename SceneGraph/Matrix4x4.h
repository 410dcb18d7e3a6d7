#pragma once

// Row-vector 4x4 transform. A point p = (x, y, z) of node coordinates maps to
// p·M: x' = x·M11 + y·M21 + z·M31 + M41 and likewise for y' and z'. The
// translation sits in M41, M42, M43. Entries are kept in the order
// M11, M12, ..., M44, which is also the field order of the Matrix message.

namespace q4pb {
class Matrix;
}

class Matrix4x4
{
public:
    // The identity.
    Matrix4x4();
    // Sixteen values in the order M11, M12, ..., M44.
    explicit Matrix4x4(const double values[16]);

    // Entry of row r and column c, both counted from 1 as in Mrc.
    double& operator()(int r, int c) { return m[r - 1][c - 1]; }
    double operator()(int r, int c) const { return m[r - 1][c - 1]; }
    const double* Data() const { return &m[0][0]; }

    // True when an entry of a and b differs by more than 1e-6.
    static bool Differs(const Matrix4x4& a, const Matrix4x4& b);
    // Every entry strictly within 1e-9 of the identity's.
    bool IsIdentity() const;

    Matrix4x4 Inverted() const;
    void Translate(double x, double y, double z);
    void SetRotationX(double angle);
    void SetRotationY(double angle);
    void SetRotationZ(double angle);

    // p·M with the translation row.
    void TransformPoint(double x, double y, double z, double out[3]) const;

    void ToProto(q4pb::Matrix* message) const;
    static Matrix4x4 FromProto(const q4pb::Matrix& message);

private:
    double m[4][4];
};

// Composition that applies b first and a second: p·(a * b) = (p·b)·a, so
// entry (i, j) of the result is the sum over k of b(i, k)·a(k, j). A node's
// world transform is parent * local.
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);

/*
 * Implements the transform that places node coordinates in their parent: composing, inverting,
 * setting rotations, mapping points and copying to and from the message. Points are row vectors
 * multiplied from the left, and the rotation signs, the order of the product and the place of the
 * translation all follow from that, so none of them can be changed alone. The storage counts from
 * zero, while operator() and the message fields count from one.
 */
#include "Matrix4x4.h"

#include "Matrix.pb.h"

#include <cmath>
#include <cstring>

Matrix4x4::Matrix4x4()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0 : 0.0;
}

Matrix4x4::Matrix4x4(const double values[16])
{
    std::memcpy(m, values, sizeof m);
}

bool Matrix4x4::Differs(const Matrix4x4& a, const Matrix4x4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-6)
                return true;
    return false;
}

bool Matrix4x4::IsIdentity() const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double expected = r == c ? 1.0 : 0.0;
            // Written as a negated "less than" so that an entry that is not a number also fails.
            if (!(std::fabs(m[r][c] - expected) < 1e-9))
                return false;
        }
    return true;
}

// Example: with a moving by 1 along x and b scaling by 2, entry (1, 1) is 2 and entry (4, 1) is 1,
// so x = 1 maps to 1 * 2 + 1 = 3: scaled first, then moved.
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b)
{
    // A separate result lets a caller assign the product to one of its own factors.
    Matrix4x4 result;
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= 4; ++k)
                sum += b(i, k) * a(k, j);
            result(i, j) = sum;
        }
    return result;
}

// Divides the transposed cofactors by the determinant. The matrix must have a determinant other
// than zero; this is not checked, and a singular one yields entries that are infinite or not
// numbers.
Matrix4x4 Matrix4x4::Inverted() const
{
    // 2x2 minors of the last two rows (rows 3 and 4), one per pair of columns.
    auto minor34 = [this](int c1, int c2) { return m[2][c1] * m[3][c2] - m[2][c2] * m[3][c1]; };
    // 3x3 cofactor of entry (row, col), computed directly for every entry.
    auto cofactor = [this](int row, int col) {
        // The three row and column indices that remain once the entry's own are left out: row 1
        // leaves 0, 2, 3.
        int rows[3], cols[3];
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != row)
                rows[k++] = i;
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != col)
                cols[k++] = i;
        auto e = [&](int i, int j) { return m[rows[i]][cols[j]]; };
        const double det3 = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                            e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                            e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
        return ((row + col) % 2 == 0) ? det3 : -det3;
    };
    // First-row cofactors from the minors of the last two rows.
    const double c0 = m[1][1] * minor34(2, 3) - m[1][2] * minor34(1, 3) + m[1][3] * minor34(1, 2);
    const double c1 = -(m[1][0] * minor34(2, 3) - m[1][2] * minor34(0, 3) + m[1][3] * minor34(0, 2));
    const double c2 = m[1][0] * minor34(1, 3) - m[1][1] * minor34(0, 3) + m[1][3] * minor34(0, 1);
    const double c3 = -(m[1][0] * minor34(1, 2) - m[1][1] * minor34(0, 2) + m[1][2] * minor34(0, 1));
    // Expansion of the determinant along the first row; c1 and c3 already carry their minus signs.
    const double det = m[0][0] * c0 + m[0][1] * c1 + m[0][2] * c2 + m[0][3] * c3;
    const double k = 1.0 / det;

    Matrix4x4 result;
    // The swapped indices do the transposing: entry (i, j) of the inverse comes from cofactor (j,
    // i).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result.m[i][j] = cofactor(j, i) * k;
    return result;
}

// Adds to the translation row, so the move happens after the matrix's own rotation and scale,
// along the axes of the target space.
void Matrix4x4::Translate(double x, double y, double z)
{
    m[3][0] += x;
    m[3][1] += y;
    m[3][2] += z;
}

namespace {
// Clears the first three rows and the fourth column, keeping the translation.
void ClearRotationPart(double m[4][4])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = 0.0;
    m[3][3] = 1.0;
}
}  // namespace

// Replaces any rotation and scale but keeps the translation. The angle is in radians; a quarter
// turn takes the y axis to the z axis.
void Matrix4x4::SetRotationX(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    ClearRotationPart(m);
    m[0][0] = 1.0;
    m[1][1] = c;
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
}

// As SetRotationX, but a quarter turn takes the z axis to the x axis, which is why the minus sign
// sits in the first row.
void Matrix4x4::SetRotationY(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    ClearRotationPart(m);
    m[1][1] = 1.0;
    m[0][0] = c;
    m[0][2] = -s;
    m[2][0] = s;
    m[2][2] = c;
}

// As SetRotationX, but a quarter turn takes the x axis to the y axis.
void Matrix4x4::SetRotationZ(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    ClearRotationPart(m);
    m[2][2] = 1.0;
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
}

// Ignores the fourth column and does not divide by a fourth coordinate, so it suits affine
// matrices only. The inputs are taken by value, so out may be the array they came from.
void Matrix4x4::TransformPoint(double x, double y, double z, double out[3]) const
{
    for (int c = 0; c < 3; ++c)
        out[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
}

void Matrix4x4::ToProto(q4pb::Matrix* message) const
{
    message->set_m11(m[0][0]);
    message->set_m12(m[0][1]);
    message->set_m13(m[0][2]);
    message->set_m14(m[0][3]);
    message->set_m21(m[1][0]);
    message->set_m22(m[1][1]);
    message->set_m23(m[1][2]);
    message->set_m24(m[1][3]);
    message->set_m31(m[2][0]);
    message->set_m32(m[2][1]);
    message->set_m33(m[2][2]);
    message->set_m34(m[2][3]);
    message->set_m41(m[3][0]);
    message->set_m42(m[3][1]);
    message->set_m43(m[3][2]);
    message->set_m44(m[3][3]);
}

Matrix4x4 Matrix4x4::FromProto(const q4pb::Matrix& message)
{
    const double values[16] = {message.m11(), message.m12(), message.m13(), message.m14(),
                               message.m21(), message.m22(), message.m23(), message.m24(),
                               message.m31(), message.m32(), message.m33(), message.m34(),
                               message.m41(), message.m42(), message.m43(), message.m44()};
    return Matrix4x4(values);
}

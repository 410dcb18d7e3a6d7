// Matrices, snapped points, bounding boxes and the ray-triangle test.

#include "BoundingBox.h"
#include "IntersectRayTriangle.h"
#include "Matrix.pb.h"
#include "Matrix4x4.h"
#include "MeshPoint.h"
#include "MeshPointIndex.h"
#include "TransformOverrideTable.h"

#include <gtest/gtest.h>

#include <QHash>

#include <cmath>

namespace {

// Wraps the array that TransformPoint fills in a Vector3d, so that a transformed point can go
// straight to ExpectNear.
Vector3d Apply(const Matrix4x4& m, double x, double y, double z)
{
    double out[3];
    m.TransformPoint(x, y, z, out);
    return Vector3d(out[0], out[1], out[2]);
}

// The default tolerance absorbs rounding such as cos(M_PI / 2), which comes out near 6e-17 and not
// 0.
void ExpectNear(const Vector3d& actual, double x, double y, double z, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

TEST(Matrix4x4Test, DiffersAndIdentityTolerances)
{
    struct Case
    {
        int r, c;
        double delta;
        bool differs;
        bool identity;
    };
    // Row and column count from 1. The two checks have different limits: Differs accepts 5e-7 and
    // reports 2e-6, while IsIdentity accepts 1e-10 and already rejects 2e-9. So a matrix can fail
    // IsIdentity and still not differ from the identity, as in the first and fourth cases.
    const Case cases[] = {
        {1, 2, 0.0000005, false, false}, {1, 2, 0.000002, true, false}, {4, 1, 1e-10, false, true},
        {4, 1, 2e-9, false, false},      {3, 3, -1e-10, false, true},   {2, 4, 0.0, false, true},
    };
    for (const Case& c : cases) {
        Matrix4x4 m;
        m(c.r, c.c) += c.delta;
        EXPECT_EQ(Matrix4x4::Differs(m, Matrix4x4()), c.differs) << c.r << c.c << " " << c.delta;
        EXPECT_EQ(m.IsIdentity(), c.identity) << c.r << c.c << " " << c.delta;
    }
}

TEST(Matrix4x4Test, RotationsKeepTranslationAndTurnCounterClockwise)
{
    struct Case
    {
        void (Matrix4x4::*rotate)(double);
        Vector3d in;
        Vector3d out;
    };
    const Case cases[] = {
        {&Matrix4x4::SetRotationZ, {1, 0, 0}, {0, 1, 0}},
        {&Matrix4x4::SetRotationZ, {0, 1, 0}, {-1, 0, 0}},
        {&Matrix4x4::SetRotationX, {0, 1, 0}, {0, 0, 1}},
        {&Matrix4x4::SetRotationX, {0, 0, 1}, {0, -1, 0}},
        {&Matrix4x4::SetRotationY, {0, 0, 1}, {1, 0, 0}},
        {&Matrix4x4::SetRotationY, {1, 0, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        Matrix4x4 m;
        // The translation is set before the rotation, so the expected offset of (5, 6, 7) fails if
        // a SetRotation call clears it.
        m.Translate(5, 6, 7);
        (m.*c.rotate)(M_PI / 2);
        ExpectNear(Apply(m, c.in.x, c.in.y, c.in.z), c.out.x + 5, c.out.y + 6, c.out.z + 7);
        EXPECT_EQ(m(4, 4), 1.0);
        // The x translation is 5 here, so a 0 at (1, 4) shows that it is not kept in the fourth
        // column; points multiply as row vectors.
        EXPECT_EQ(m(1, 4), 0.0);
    }
    // The documented vector: SetRotationZ(pi/2) with translation (5, 6, 7)
    // maps (1, 0, 0) to (5, 7, 7).
    Matrix4x4 m;
    m.Translate(5, 6, 7);
    m.SetRotationZ(M_PI / 2);
    ExpectNear(Apply(m, 1, 0, 0), 5, 7, 7);
}

// Traced for (1, 0, 0): t * r turns it to (0, 1, 0) and then shifts it to (1, 1, 0); r * t shifts
// it to (2, 0, 0) and then turns it to (0, 2, 0).
TEST(Matrix4x4Test, ProductAppliesRightOperandFirst)
{
    Matrix4x4 t;
    t.Translate(1, 0, 0);
    Matrix4x4 r;
    r.SetRotationZ(M_PI / 2);
    // p·(T * R): rotate first, then translate.
    ExpectNear(Apply(t * r, 1, 0, 0), 1, 1, 0);
    // p·(R * T): translate first, then rotate.
    ExpectNear(Apply(r * t, 1, 0, 0), 0, 2, 0);
}

TEST(Matrix4x4Test, InverseUndoesTransform)
{
    Matrix4x4 m;
    m.SetRotationX(0.3);
    Matrix4x4 y;
    y.SetRotationY(-1.1);
    m = m * y;
    // Scaling one element spoils the pure rotation, so a transpose of the upper 3x3 part would not
    // pass as the inverse.
    m(1, 1) *= 2.5;
    m.Translate(10, -20, 30);
    const Matrix4x4 product = m.Inverted() * m;
    EXPECT_FALSE(Matrix4x4::Differs(product, Matrix4x4()));
    const double zeros[16] = {};
    const Matrix4x4 singular = Matrix4x4(zeros).Inverted();
    // Inverting a singular matrix still returns a matrix, but with infinite or NaN elements; a
    // caller that may hold one has to test the result.
    EXPECT_FALSE(std::isfinite(singular(1, 1)));
}

TEST(Matrix4x4Test, MessageRoundTripKeepsFieldOrder)
{
    double values[16];
    // Sixteen distinct values make any swapped pair of fields show. They run row by row, so index
    // 4 is m21 with 4.5, and halves are exact in binary, which allows the exact comparisons below.
    for (int i = 0; i < 16; ++i)
        values[i] = i + 0.5;
    const Matrix4x4 m(values);
    q4pb::Matrix message;
    m.ToProto(&message);
    // True only when all required fields of the message are set.
    EXPECT_TRUE(message.IsInitialized());
    EXPECT_EQ(message.m11(), 0.5);
    EXPECT_EQ(message.m14(), 3.5);
    EXPECT_EQ(message.m21(), 4.5);
    EXPECT_EQ(message.m44(), 15.5);
    EXPECT_FALSE(Matrix4x4::Differs(Matrix4x4::FromProto(message), m));
}

TEST(MeshPointTest, SnappedEqualityAndHashAgree)
{
    struct Case
    {
        MeshPoint a, b;
        bool equal;
    };
    // The results fit adding half a step of 1e-6 and then truncating: 0.6 steps becomes 1.1 and
    // snaps to 1, but -0.7 becomes -0.2 and snaps to 0. The rounding is therefore not symmetric
    // around zero.
    const Case cases[] = {
        {{0.0000004f, 0, 0}, {0, 0, 0}, true},
        {{0.0000006f, 0, 0}, {0, 0, 0}, false},
        {{-0.0000007f, 0, 0}, {0, 0, 0}, true},  // truncation toward zero
        {{1.5f, -2.25f, 3.0f}, {1.5f, -2.25f, 3.0f}, true},
        {{0, 0, 1.0f}, {0, 0, 1.0000001f}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.x << " " << c.b.x;
        // Equal points must hash alike or QHash would miss them; unequal points may share a hash,
        // so nothing is asked of them.
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
        }
    }
    EXPECT_FLOAT_EQ(MeshPoint::Snap(-0.0000016f), -0.000001f);
    const float nan = std::nanf("");
    EXPECT_FALSE(MeshPoint(nan, 0, 0) == MeshPoint(nan, 0, 0));
    // Huge coordinates do not overflow the snapping.
    EXPECT_EQ(MeshPoint::Snap(1e20f), 1e20f);
    EXPECT_TRUE(MeshPoint(1e20f, 0, 0) == MeshPoint(1e20f, 0, 0));

    QHash<MeshPoint, int> table;
    table.insert(MeshPoint(0.0000004f, 0, 0), 1);
    // The lookup uses other raw coordinates than the insert and succeeds only because hash and
    // equality both work on snapped values.
    EXPECT_EQ(table.value(MeshPoint(0, 0, 0), -1), 1);
}

TEST(MeshPointTest, IndexFindsExactlyTheEqualPoints)
{
    struct Case
    {
        MeshPoint stored, probe;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {{0.0000004f, 0, 0}, {0, 0, 0}},
        {{0.0000006f, 0, 0}, {0, 0, 0}},
        {{-0.0000007f, 0, 0}, {0, 0, 0}},
        {{0, 0, 1.0f}, {0, 0, 1.0000001f}},
        {{1, 2, 3}, {2, 1, 3}},  // swapped coordinates are other points
        {{1, 2, 3}, {3, 2, 1}},
        {{1e20f, 0, 0}, {1e20f, 0, 0}},
        {{nan, 0, 0}, {nan, 0, 0}},
    };
    for (const Case& c : cases) {
        MeshPointIndex index;
        index.Insert(MeshPointIndex::KeyOf(c.stored), 0, &c.stored, 1);
        // The expected answer comes from operator== itself, so the index is held to the same
        // equality, including the NaN case, where a point does not even find itself.
        EXPECT_EQ(index.Find(MeshPointIndex::KeyOf(c.probe), &c.stored, 1), c.stored == c.probe ? 0 : -1)
            << c.stored.x << "," << c.stored.y << "," << c.stored.z << " / " << c.probe.x << "," << c.probe.y
            << "," << c.probe.z;
    }

    // Many points through several growths: each found at its own position;
    // inserting an equal key replaces the position; a position outside the
    // array (which was replaced since) matches nothing; clearing empties.
    QVector<MeshPoint> points;
    // Column i % 17 and row i / 17 give each i its own point, so 5000 inserts must leave 5000
    // keys.
    for (int i = 0; i < 5000; ++i)
        points.append(MeshPoint(float(i % 17), float(i / 17), 0.25f));
    MeshPointIndex index;
    // The count i + 1 covers just the points inserted so far, as when a caller appends to the
    // array and indexes as it goes.
    for (int i = 0; i < points.size(); ++i)
        index.Insert(MeshPointIndex::KeyOf(points[i]), i, points.constData(), i + 1);
    EXPECT_EQ(index.Size(), 5000);
    // Gathered into one flag so that a broken index gives one failure and not thousands.
    bool allFound = true;
    for (int i = 0; i < points.size(); ++i)
        allFound = allFound && index.Find(MeshPointIndex::KeyOf(points[i]), points.constData(), points.size()) == i;
    EXPECT_TRUE(allFound);
    EXPECT_EQ(index.Find(MeshPointIndex::KeyOf(MeshPoint(0.5f, 0, 0.25f)), points.constData(), points.size()), -1);
    // This point already sits at position 3. Inserting it again as 5000 moves the key there
    // without adding an entry, so the size stays 5000.
    const MeshPointIndex::Key three = MeshPointIndex::KeyOf(MeshPoint(3, 0, 0.25f));
    points.append(MeshPoint(3, 0, 0.25f));
    index.Insert(three, 5000, points.constData(), points.size());
    EXPECT_EQ(index.Find(three, points.constData(), points.size()), 5000);
    EXPECT_EQ(index.Size(), 5000);
    // With a count of 4000 the held position 5000 is out of range; the answer is -1 and not the
    // earlier position 3.
    EXPECT_EQ(index.Find(three, points.constData(), 4000), -1);
    index.Clear();
    EXPECT_TRUE(index.IsEmpty());
    EXPECT_EQ(index.Find(three, points.constData(), points.size()), -1);
}

// A point with a NaN coordinate equals no point, so the index never holds
// one: storing it is a no-op and looking it up answers -1 at once. Were
// they held, every such point would share one probe sequence and each
// insert would walk past all the earlier ones.
TEST(MeshPointTest, IndexHoldsNoPointThatIsNotANumber)
{
    const float nan = std::nanf("");
    QVector<MeshPoint> points;
    // Every third point is a number with its own x, which makes 1000 of the 3000 that the index
    // may hold.
    for (int i = 0; i < 3000; ++i)
        points.append(i % 3 == 0 ? MeshPoint(float(i), 0.5f, 0) : MeshPoint(nan, float(i % 7), nan));
    MeshPointIndex index;
    for (int i = 0; i < points.size(); ++i)
        index.Insert(MeshPointIndex::KeyOf(points[i]), i, points.constData(), i + 1);
    EXPECT_EQ(index.Size(), 1000);
    int wrong = 0;
    for (int i = 0; i < points.size(); ++i)
        wrong += index.Find(MeshPointIndex::KeyOf(points[i]), points.constData(), points.size()) != (i % 3 ? -1 : i);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(index.FindRecent(MeshPointIndex::KeyOf(points[1]), points.constData(), points.size()), -1);
    MeshPointIndex onlyNan;
    // The same holds for the very first insert: a NaN point leaves an empty index empty.
    onlyNan.Insert(MeshPointIndex::KeyOf(points[1]), 1, points.constData(), 2);
    EXPECT_TRUE(onlyNan.IsEmpty());
}

// Keyed anew after its points moved, the index finds each held position
// under the point's new place and nothing under the old one; positions it
// did not hold stay out, and of positions whose points now coincide the
// first keeps the key.
TEST(MeshPointTest, IndexKeyedAnewFindsThePointsWhereTheyAre)
{
    QVector<MeshPoint> points{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    MeshPointIndex index;
    // Position 2 is left out on purpose, to show that Rekey goes by the positions held and not by
    // the whole array.
    for (int i : {0, 1, 3})
        index.Insert(MeshPointIndex::KeyOf(points[i]), i, points.constData(), points.size());
    // Point 1 moves onto point 0's old place; point 3 onto point 0's new one.
    points = {{-1, 0, 0}, {1, 0, 0}, {-3, 0, 0}, {-1, 0, 0}};
    // The array was overwritten in place of the old points, so the keys made before are stale
    // until this call; lookups by the new coordinates depend on it.
    index.Rekey(points.constData(), points.size());
    auto find = [&](const MeshPoint& p) { return index.Find(MeshPointIndex::KeyOf(p), points.constData(), points.size()); };
    EXPECT_EQ(find(MeshPoint(-1, 0, 0)), 0);
    EXPECT_EQ(find(MeshPoint(1, 0, 0)), 1);
    EXPECT_EQ(find(MeshPoint(-3, 0, 0)), -1);  // position 2 was never held
    EXPECT_EQ(find(MeshPoint(2, 0, 0)), -1);
    EXPECT_EQ(find(MeshPoint(4, 0, 0)), -1);
    // Three positions were held, but 0 and 3 now share (-1, 0, 0) and count once.
    EXPECT_EQ(index.Size(), 2);
}

TEST(MeshPointTest, NormalizeReturnsLengthAndLeavesZeroAlone)
{
    MeshPoint p(3, 0, 4);
    // Normalize returns the length from before the scaling: the root of 9 + 16 is 5, which leaves
    // 3 / 5 and 4 / 5 in the point.
    EXPECT_FLOAT_EQ(p.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(p.x, 0.6f);
    EXPECT_FLOAT_EQ(p.z, 0.8f);
    MeshPoint zero;
    // A zero vector has no direction; it returns 0 and stays zero, where a division by its length
    // would give NaN.
    EXPECT_EQ(zero.Normalize(), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
}

TEST(BoundingBoxTest, MergeWithEmptyBoxes)
{
    BoundingBox filled;
    filled.min = {1, 2, 3};
    filled.max = {4, 5, 6};
    BoundingBox a = filled;
    // An empty box adds nothing, and merging into an empty box, as below, takes over the other's
    // corners. The default corners must not count as a point.
    a.Merge(BoundingBox());
    EXPECT_EQ(a.max.z, 6);
    BoundingBox b;
    b.Merge(filled);
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.min.y, 2);
    BoundingBox other;
    other.min = {-1, 3, 3};
    other.max = {2, 9, 4};
    a.Merge(other);
    // Each coordinate is chosen separately: min.x and max.y come from the other box, while max.z
    // keeps 6 because the other reaches only 4.
    EXPECT_EQ(a.min.x, -1);
    EXPECT_EQ(a.max.y, 9);
    EXPECT_EQ(a.max.z, 6);
}

TEST(BoundingBoxTest, ExtendByRoundsLaterPointsToSinglePrecision)
{
    BoundingBox box;
    box.ExtendBy({0.1, 0.2, 0.3});
    EXPECT_EQ(box.min.x, 0.1);
    EXPECT_EQ(box.max.z, 0.3);
    // The same point again still grows the box. The first point was stored as doubles, but this
    // one is compared as floats, and 0.1f is about 0.1000000015, which is above 0.1. So max moves
    // up while min keeps the smaller double.
    box.ExtendBy({0.1, 0.2, 0.3});
    EXPECT_EQ(box.max.x, double(0.1f));
    EXPECT_EQ(box.max.y, double(0.2f));
    EXPECT_EQ(box.max.z, double(0.3f));
    EXPECT_GT(box.max.x, 0.1);
    EXPECT_EQ(box.min.x, 0.1);
}

TEST(BoundingBoxTest, TransformedCornersAndBox)
{
    BoundingBox box;
    box.min = {0, 0, 0};
    box.max = {1, 2, 3};
    Matrix4x4 m;
    m.SetRotationZ(M_PI / 2);
    m.Translate(10, 0, 0);
    // The turn maps (x, y) to (-y, x) and the shift adds 10 to x, so the far corner (1, 2, 3) goes
    // to (-2, 1, 3) and then to (8, 1, 3).
    const auto corners = box.TransformedCorners(m);
    ExpectNear(corners[0], 10, 0, 0);
    ExpectNear(corners[1], 10, 1, 0);   // +dx
    ExpectNear(corners[2], 8, 0, 0);    // +dy
    ExpectNear(corners[7], 8, 1, 3);    // +dx+dy+dz
    // The result is fitted around the moved corners. Transforming only min and max would give (10,
    // 0, 0) and (8, 1, 3), whose x values are the wrong way round.
    const BoundingBox t = box.Transformed(m);
    ExpectNear(t.min, 8, 0, 0);
    ExpectNear(t.max, 10, 1, 3);
}

TEST(IntersectRayTriangleTest, DocumentedRays)
{
    const Vector3d v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    struct Case
    {
        Vector3d p0, p1;
        bool hit;
    };
    // With this triangle, x and y of the point in the plane are its weights for v1 and v2. A
    // weight of exactly 0 is a miss, a sum of exactly 1 a hit, so the borders are not treated
    // alike: (0.5, 0) misses and (0.5, 0.5) hits.
    const Case cases[] = {
        {{0.25, 0.25, -1}, {0.25, 0.25, 0}, true},
        {{0.25, 0.25, -1}, {0.25, 0.25, -2}, false},  // pointing away
        {{0.25, 0.25, 1}, {0.25, 0.25, 2}, false},
        {{0.25, 0.25, 0}, {0.25, 0.25, 1}, true},     // starts on the plane
        {{0.5, 0.0, -1}, {0.5, 0.0, 0}, false},       // edge v0-v1
        {{0.0, 0.5, -1}, {0.0, 0.5, 0}, false},       // edge v0-v2
        {{0.5, 0.5, -1}, {0.5, 0.5, 0}, true},        // edge v1-v2
        {{0, 0, -1}, {1, 1, -1}, false},              // parallel
    };
    for (const Case& c : cases) {
        Vector3d h;
        EXPECT_EQ(IntersectRayTriangle(c.p0, c.p1, v0, v1, v2, &h), c.hit)
            << c.p0.x << "," << c.p0.y << "," << c.p0.z;
    }
    Vector3d h;
    // Asserted, because h is read next and is only meaningful after a hit.
    ASSERT_TRUE(IntersectRayTriangle({0.25, 0.25, -1}, {0.25, 0.25, 0}, v0, v1, v2, &h));
    ExpectNear(h, 0.25, 0.25, 0);
    // Two equal corners span no area, so the triangle has no normal to intersect with and the
    // answer is a miss.
    EXPECT_FALSE(IntersectRayTriangle({0, 0, -1}, {0, 0, 0}, v0, v0, v2, &h));  // degenerate
}

TEST(TransformOverrideTableTest, EmptyUntilSet)
{
    TransformOverrideTable& table = TransformOverrideTable::Instance();
    // A fresh id cannot match an override that another test put into the shared table.
    const QUuid id = QUuid::createUuid();
    Matrix4x4 m;
    // Starts as true so that the false read after the override is set must have been written by
    // the lookup.
    bool visible = true;
    EXPECT_FALSE(table.FindTransformOverride(id, &m));
    EXPECT_FALSE(table.FindVisibilityOverride(id, &visible));
    table.SetVisibilityOverride(id, false);
    EXPECT_TRUE(table.FindVisibilityOverride(id, &visible));
    EXPECT_FALSE(visible);
    // The table outlives this test, so the override is removed before other tests use it.
    table.Clear();
}

}  // namespace

// Geometry sent through the exported C functions on a real cache, exported
// in one session and sent again in the next: what an unchanged re-export
// stores (nothing) and what a changed one stores, for meshes with points
// that are not numbers or infinite, meshes no object names, shared and
// split meshes; the points a turned mesh finds; the triangle count once a
// mesh is exported, as the public header says.

#include "CInterfaceSessions.h"

#include <QSqlQuery>

using namespace CInterfaceSessions;

namespace {
using CInterfaceReexport = Exports;
}  // namespace

// A model exported in one session and sent again in the next: unchanged, no
// version is stored and the summary says "No changes"; changed, the version
// holds the change. Meshes no object names are left out of every version,
// with one warning line.
TEST_F(CInterfaceReexport, UnchangedModelsStoreNothingInTheNextSession)
{
    auto ordinary = [] {
        Object(1, 101);
        Triangle(101, 0, 0);
    };
    auto nanCorner = [](double y) {
        return [y] {
            Object(1, 101);
            Triangle(101, kNan, y);
        };
    };
    // The first point fixes the origin at zero, so the corners are stored
    // as sent: +infinity and -infinity. Sent in another order, the stored
    // arrays differ and the corners are compared one by one.
    auto infiniteCorners = [](bool reordered) {
        return [reordered] {
            const double inf = std::numeric_limits<double>::infinity();
            Object(1, 101);
            addVertex(G(101), 0, 0, 0);
            int32_t b, c;
            if (reordered) {
                c = addVertex(G(101), 0, -inf, 0);
                b = addVertex(G(101), inf, 0, 0);
            } else {
                b = addVertex(G(101), inf, 0, 0);
                c = addVertex(G(101), 0, -inf, 0);
            }
            addTriangle(G(101), 0, b, c);
            exportMesh(G(101));
        };
    };
    auto withUnbound = [](bool boundLater) {
        return [boundLater] {
            Object(1, 101);
            Triangle(101, 0, 0);
            Triangle(102, 5, 5);  // no object names it...
            if (boundLater)
                Object(2, 102);  // ...until now
        };
    };
    auto turnedToNan = [] {
        Object(1, 101);
        const int32_t a = addVertex(G(101), 0, 0, 0), b = addVertex(G(101), 1, 0, 0), c = addVertex(G(101), 0, 1, 0);
        const double broken[16] = {kNan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        transformVertices(G(101), broken);
        addTriangle(G(101), a, b, c);
        exportMesh(G(101));
    };
    auto shared = [] {
        Object(1, 101);
        Object(2, 101);
        Triangle(101, 0, 0);
    };
    auto split = [] {
        Object(1, 103);
        Grid(103, 320);  // 103,041 points
    };
    const struct {
        const char* name;
        std::function<void()> first, again;
        bool stored;          // the second export stores a version
        const char* summary;  // of the second export
    } rows[] = {
        {"ordinary mesh", ordinary, ordinary, false, "No changes"},
        {"triangle with a NaN corner", nanCorner(0), nanCorner(0), false, "No changes"},
        {"mesh made NaN by a transform", turnedToNan, turnedToNan, false, "No changes"},
        {"triangle with infinite corners", infiniteCorners(false), infiniteCorners(false), false, "No changes"},
        {"infinite corners sent in another order", infiniteCorners(false), infiniteCorners(true), false,
         "No changes"},
        {"mesh bound to no object", withUnbound(false), withUnbound(false), false, "No changes"},
        {"shared mesh", shared, shared, false, "No changes"},
        {"split mesh", split, split, false, "No changes"},
        {"NaN corner whose other coordinate moved", nanCorner(0), nanCorner(0.5), true, "Geometry 0/1/-"},
        {"mesh bound in the later session", withUnbound(false), withUnbound(true), true, "Geometry 1/0/-"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const Outcome first = Export(QUuid(), row.first);
        ASSERT_TRUE(first.committed);
        ASSERT_FALSE(first.version.isNull());
        // Every mesh of the version is bound; the unbound one is not stored.
        EXPECT_FALSE(StoredMesh(first.version, ToQUuid(G(102))));
        for (const QUuid& mesh : BoundMeshes(first.version))
            EXPECT_TRUE(StoredMesh(first.version, mesh)) << mesh.toString().toStdString();
        const Outcome again = Export(first.version, row.again);
        EXPECT_TRUE(again.committed);
        EXPECT_EQ(!again.version.isNull(), row.stored) << again.summary.toStdString();
        EXPECT_TRUE(again.summary.contains(QLatin1String(row.summary))) << again.summary.toStdString();
        if (row.stored) {
            for (const QUuid& mesh : BoundMeshes(again.version))
                EXPECT_TRUE(StoredMesh(again.version, mesh)) << mesh.toString().toStdString();
            EXPECT_FALSE(BoundMeshes(again.version).isEmpty());
        }
    }
}

// The meshes left out: their number and the first of them in one line per
// commit, and nothing of them in the version; when they were all the
// export had to write, no version at all.
TEST_F(CInterfaceReexport, MeshesNoObjectNamesAreLeftOutWithOneLine)
{
    const Outcome first = Export(QUuid(), [] {
        Object(1, 101);
        Triangle(101, 0, 0);
        for (uint32_t m = 200; m < 330; ++m)  // more than one mesh list holds
            Triangle(m, m, 0);
    });
    ASSERT_TRUE(first.committed);
    EXPECT_EQ(BoundMeshes(first.version), QSet<QUuid>{ToQUuid(G(101))});
    EXPECT_TRUE(StoredMesh(first.version, ToQUuid(G(101))));
    EXPECT_FALSE(StoredMesh(first.version, ToQUuid(G(200))));
    EXPECT_FALSE(StoredMesh(first.version, ToQUuid(G(329))));
    EXPECT_EQ(Log().count("130 exported mesh(es) bound to no object, left out of the version: "), 1);
    EXPECT_TRUE(first.summary.contains("Geometry 1,")) << first.summary.toStdString();

    // Only unbound meshes changed: nothing to store.
    const Outcome again = Export(first.version, [] {
        Object(1, 101);
        Triangle(101, 0, 0);
        for (uint32_t m = 200; m < 330; ++m)
            Triangle(m, m, 1);
    });
    EXPECT_TRUE(again.committed);
    EXPECT_TRUE(again.version.isNull());
    EXPECT_EQ(again.summary, "No changes");
    EXPECT_EQ(Versions().size(), 1);
    // The lists the export had stored before it found them unbound are gone.
    QSqlQuery lists(reader->GetSceneGraphDatabase(stream, cache->user.firmId).database);
    ASSERT_TRUE(lists.exec("SELECT DISTINCT version FROM MeshDataDiffStream"));
    QStringList listVersions;
    while (lists.next())
        listVersions << lists.value(0).toString();
    EXPECT_EQ(listVersions, Versions());

    // A new stream of unbound meshes alone is not created.
    TearDown();
    SetUp();
    const Outcome none = Export(QUuid(), [] { Triangle(200, 0, 0); });
    EXPECT_TRUE(none.committed);
    EXPECT_TRUE(none.version.isNull());
    EXPECT_EQ(none.summary, "No geometry exported - Model Stream not created");
    EXPECT_TRUE(Versions().isEmpty());
}

// After half a turn about z the mesh finds its turned points and normals
// where they lie now, takes the places they left as new ones, and stores
// the triangles where the host sent their corners and normals.
TEST_F(CInterfaceReexport, ATurnedMeshFindsItsPointsWhereTheyLie)
{
    const Outcome first = Export(QUuid(), [] {
        const CorvaneGuid m = G(101);
        Object(1, 101);
        enum Kind { Vertex, Normal, Turn };
        const struct {
            const char* what;
            Kind kind;
            double x, y, z;
            int32_t index;
        } steps[] = {
            {"vertex 0", Vertex, 1, 0, 0, 0},
            {"vertex 1", Vertex, 0, 1, 0, 1},
            {"vertex 2", Vertex, 0, 0, 1, 2},
            {"normal 0", Normal, 1, 0, 0, 0},
            {"normal 1", Normal, 0, 0, 1, 1},
            {"half a turn about z", Turn, 0, 0, 0, -1},
            {"turned vertex 0", Vertex, -1, 0, 0, 0},
            {"turned vertex 1", Vertex, 0, -1, 0, 1},
            {"vertex 2, on the axis", Vertex, 0, 0, 1, 2},
            {"where vertex 0 was", Vertex, 1, 0, 0, 3},
            {"turned normal 0", Normal, -1, 0, 0, 0},
            {"where normal 0 pointed", Normal, 1, 0, 0, 2},
            {"normal 1, along the axis", Normal, 0, 0, 1, 1},
        };
        const double halfTurn[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (const auto& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.kind == Turn)
                transformVertices(m, halfTurn);
            else if (s.kind == Vertex)
                EXPECT_EQ(addVertex(m, s.x, s.y, s.z), s.index);
            else
                EXPECT_EQ(addNormal(m, float(s.x), float(s.y), float(s.z)), s.index);
        }
        // Corners (-1, 0, 0), (1, 0, 0), (0, -1, 0) with the normals
        // (-1, 0, 0), (1, 0, 0), (0, 0, 1), by the indices the calls gave.
        const int32_t a = addVertex(m, -1, 0, 0), b = addVertex(m, 1, 0, 0), c = addVertex(m, 0, -1, 0);
        const int32_t na = addNormal(m, -1, 0, 0), nb = addNormal(m, 1, 0, 0), nc = addNormal(m, 0, 0, 1);
        addTriangleWithNormals(m, a, b, c, na, nb, nc);
        exportMesh(m);
    });
    ASSERT_TRUE(first.committed);
    q4pb::MeshData stored;
    ASSERT_TRUE(StoredMesh(first.version, ToQUuid(G(101)), &stored));
    ASSERT_EQ(stored.trianglelist_size(), 6);
    const double corners[3][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
    const double normals[3][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k)
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(stored.vertex_coord(3 * stored.trianglelist(k) + axis), corners[k][axis], 1e-6)
                << "corner " << k << " axis " << axis;
            EXPECT_NEAR(stored.normallist(3 * stored.trianglelist(3 + k) + axis), normals[k][axis], 1e-6)
                << "normal " << k << " axis " << axis;
        }
    EXPECT_EQ(stored.vertex_coord_size(), 3 * 4);
    EXPECT_EQ(stored.normallist_size(), 3 * 3);
}

// The triangle count of a mesh still being built; once exportMesh took the
// mesh it is 0 and the call records "mesh not found", so the commit fails:
// what the public header says of getTriangleCount.
TEST_F(CInterfaceReexport, TriangleCountAsTheHeaderSaysOfIt)
{
    QFile header(QStringLiteral(CORVANE_PUBLIC_HEADER));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(header.readAll());
    const int declaration = text.indexOf("CORVANE_API int32_t getTriangleCount(");
    ASSERT_GE(declaration, 0);
    const int commentEnd = text.lastIndexOf("*/", declaration);
    const int commentStart = text.lastIndexOf("/*", commentEnd);
    ASSERT_GE(commentStart, 0);
    // The comment belongs to the declaration: only blanks between them.
    EXPECT_TRUE(text.mid(commentEnd + 2, declaration - commentEnd - 2).trimmed().isEmpty());
    const QString comment = text.mid(commentStart, commentEnd - commentStart).simplified();
    for (const char* said : {"exportMesh", "0", "\"mesh not found\"", "commit fails"})
        EXPECT_TRUE(comment.contains(QLatin1String(said))) << said << " in: " << comment.toStdString();

    const Outcome outcome = Export(QUuid(), [] {
        Object(1, 101);
        const int32_t a = addVertex(G(101), 0, 0, 0), b = addVertex(G(101), 1, 0, 0), c = addVertex(G(101), 0, 1, 0);
        addTriangle(G(101), a, b, c);
        addTriangle(G(101), a, c, b);
        EXPECT_EQ(getTriangleCount(G(101)), 2);
        EXPECT_FALSE(hasError());
        exportMesh(G(101));
        EXPECT_EQ(getTriangleCount(G(101)), 0);
        EXPECT_TRUE(hasError());
    });
    EXPECT_FALSE(outcome.committed);
    EXPECT_TRUE(outcome.version.isNull());
    EXPECT_TRUE(Log().contains("mesh not found"));
}

// Objects bound through the exported C functions, on a real cache, to
// meshes the transaction did not export (exported by an earlier export, in
// the same session or the one before, or never), and large meshes that no
// cut divides: the transaction's error, and no version whose objects name
// a mesh that no version holds. Meshes exported and bound in one
// transaction, shared, split and large ones are stored as before.

#include "CInterfaceSessions.h"

#include <QSqlQuery>

#include <random>
#include <string>

using namespace CInterfaceSessions;

namespace {

class CInterfaceMeshBinding : public Exports {
protected:
    // Every mesh an object of a version names loads from that version.
    void ExpectEveryBoundMeshStored()
    {
        for (const QString& v : Versions())
            for (const QUuid& mesh : BoundMeshes(QUuid(v)))
                EXPECT_TRUE(StoredMesh(QUuid(v), mesh)) << "version " << v.toStdString() << " names "
                                                        << mesh.toString().toStdString();
    }
    // The diff lists the stream's database holds, of every subtype.
    int StoredLists() const
    {
        if (stream.isNull() || !QFile::exists(StreamDatabasePath()))
            return 0;
        int lists = 0;
        for (const char* table : {"SceneGraphNodeDiffStream", "MeshDataDiffStream", "ObjectPropertyDiffStream"}) {
            QSqlQuery query(reader->GetSceneGraphDatabase(stream, cache->user.firmId).database);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && query.next())
                lists += query.value(0).toInt();
        }
        return lists;
    }
    static QString BindingLine(uint32_t object, uint32_t mesh)
    {
        return QStringLiteral("object ") + ToQUuid(G(object)).toString() + QStringLiteral(" is bound to mesh ") +
               ToQUuid(G(mesh)).toString() + QStringLiteral(", which this export did not export");
    }
};

// A mesh far from the origin: its first corner fixes the offset the
// exporting transaction places its objects by.
void FarTriangle(uint32_t mesh)
{
    Triangle(mesh, 1000, 0);
}

// A grid above the split size whose points are not numbers: turned so by
// a transform, or sent so.
void NanGrid(uint32_t mesh, bool turned)
{
    const int n = 320;  // 103,041 points
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            if (turned)
                addVertex(G(mesh), 0.1 * i, 0.1 * j, 0.01 * ((i * j) % 3));
            else
                addVertex(G(mesh), kNan, kNan, kNan);
    if (turned) {
        const double broken[16] = {kNan, 0, 0, 0, 0, kNan, 0, 0, 0, 0, kNan, 0, 0, 0, 0, 1};
        transformVertices(G(mesh), broken);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int32_t k = i * (n + 1) + j;
            addTriangle(G(mesh), k, k + n + 1, k + 1);
            addTriangle(G(mesh), k + 1, k + n + 1, k + n + 2);
        }
    exportMesh(G(mesh));
}

}  // namespace

// A first export, then a later one (in the same session or a new one)
// whose objects name a mesh it did not send: refused with one line naming
// the object and the mesh, and the stream keeps its first version alone.
// Near variants: the mesh sent again (stored), a mesh never exported in the
// first export, a mesh of degenerate triangles only or exported with
// nothing added (its object without geometry), an object bound to a
// cylinder id before it became another cylinder's alias (stored).
TEST_F(CInterfaceMeshBinding, ObjectsNameOnlyMeshesTheirExportStored)
{
    auto ordinary = [] {
        Object(1, 101);
        Triangle(101, 0, 0);
    };
    auto unbound = [] {
        Object(1, 101);
        Triangle(101, 0, 0);
        Triangle(102, 5, 5);  // no object names it: left out of the version
    };
    auto split = [] {
        Object(1, 103);
        Grid(103, 320);
    };
    auto far = [] {
        Object(1, 104);
        FarTriangle(104);
    };
    auto bindOnly = [](uint32_t object, uint32_t mesh) {
        return [object, mesh] {
            Object(1, 101);
            Triangle(101, 0, 0);
            Object(object, mesh);
        };
    };
    auto bindAgain = [](uint32_t mesh) { return [mesh] { Object(1, mesh); }; };
    auto sentAgain = [unbound] {
        unbound();
        Object(2, 102);
    };
    auto degenerate = [] {
        Object(1, 101);
        Triangle(101, 0, 0);
        Object(2, 105);
        addVertex(G(105), 0, 0, 0);
        addVertex(G(105), 1, 0, 0);
        addTriangle(G(105), 0, 0, 1);
        exportMesh(G(105));
    };
    // A second cylinder of the first one's size shares its mesh: its id
    // stands for the first one's, also for an object bound to it before.
    auto cylinders = [](bool bindBefore) {
        return [bindBefore] {
            createCylinder(G(301), 2, 0.5f, 8);
            exportMesh(G(301));
            Object(1, 301);
            if (bindBefore)
                Object(2, 302);
            createCylinder(G(302), 2, 0.5f, 8);
            if (!bindBefore)
                Object(2, 302);
            exportMesh(G(302));
        };
    };
    auto empty = [] {
        Object(1, 101);
        Triangle(101, 0, 0);
        Object(3, 105);
        exportMesh(G(105));  // nothing added
    };
    const struct {
        const char* name;
        std::function<void()> first, later;
        bool committed;          // the later export
        uint32_t object, mesh;   // the binding refused, when refused
    } rows[] = {
        {"mesh of the first version bound again", ordinary, bindAgain(101), false, 1, 101},
        {"mesh left out of the first version bound", unbound, bindOnly(2, 102), false, 2, 102},
        {"split mesh bound again", split, bindAgain(103), false, 1, 103},
        {"mesh far from the origin bound again", far, bindAgain(104), false, 1, 104},
        {"mesh never exported bound", ordinary, bindOnly(2, 106), false, 2, 106},
        {"mesh sent again and bound", unbound, sentAgain, true, 0, 0},
        {"split mesh sent again", split, split, true, 0, 0},
        {"mesh of degenerate triangles only", ordinary, degenerate, true, 0, 0},
        {"mesh exported with nothing added", ordinary, empty, true, 0, 0},
        {"cylinder sharing another's mesh bound before it was created", ordinary, cylinders(true), true, 0, 0},
    };
    for (const bool newSession : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (newSession ? ", new session" : ", same session"));
            TearDown();
            SetUp();
            const Outcome first = Export(QUuid(), row.first);
            ASSERT_TRUE(first.committed);
            ASSERT_FALSE(first.version.isNull());
            const Outcome later = Export(first.version, row.later, newSession);
            EXPECT_EQ(later.committed, row.committed) << later.summary.toStdString();
            ExpectEveryBoundMeshStored();
            if (!row.committed) {
                EXPECT_TRUE(later.version.isNull());
                EXPECT_EQ(Versions(), QStringList{first.version.toString()});
                EXPECT_EQ(Log().count(BindingLine(row.object, row.mesh)), 1) << Log().toStdString();
                EXPECT_EQ(later.summary, "Failed");
            }
        }
    }
    // The degenerate mesh's object is left out with its mesh.
    TearDown();
    SetUp();
    const Outcome withDegenerate = Export(QUuid(), degenerate);
    ASSERT_TRUE(withDegenerate.committed);
    EXPECT_EQ(BoundMeshes(withDegenerate.version), QSet<QUuid>{ToQUuid(G(101))});
    EXPECT_FALSE(Log().contains(ToQUuid(G(105)).toString()));

    // Bound before the cylinder was created or after, the version is the
    // same: both objects name the first cylinder's mesh.
    QHash<QUuid, QUuid> cylinderObjects[2];
    for (const bool bindBefore : {false, true}) {
        TearDown();
        SetUp();
        const Outcome outcome = Export(QUuid(), cylinders(bindBefore));
        ASSERT_TRUE(outcome.committed) << bindBefore;
        cylinderObjects[bindBefore] = ObjectMeshes(outcome.version);
    }
    EXPECT_EQ(cylinderObjects[true], cylinderObjects[false]);
    EXPECT_EQ(cylinderObjects[true].value(ToQUuid(G(2))), ToQUuid(G(301)));
}

// An object bound to a mesh exported with nothing to store, as one bound
// to no mesh: left out of the version unless it has children, which keep
// their own geometry; the commit succeeds.
TEST_F(CInterfaceMeshBinding, ObjectsOfMeshesWithNothingToStoreAreObjectsWithoutMeshes)
{
    const struct {
        const char* name;
        std::function<void()> mesh;  // of G(105), bound when it is given
    } meshes[] = {
        {"bound to no mesh", nullptr},
        {"nothing added", [] { exportMesh(G(105)); }},
        {"degenerate triangles only",
         [] {
             addVertex(G(105), 0, 0, 0);
             addVertex(G(105), 1, 0, 0);
             addTriangle(G(105), 0, 0, 1);
             exportMesh(G(105));
         }},
    };
    for (const auto& row : meshes) {
        for (const bool withChild : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (withChild ? ", with a child" : ", childless"));
            TearDown();
            SetUp();
            const Outcome outcome = Export(QUuid(), [&row, withChild] {
                Object(1, 101);
                Triangle(101, 0, 0);
                createObject(G(3), u"Object");
                addObjectToParent(G(3), getModelId());
                if (row.mesh) {
                    setObjectWithMesh(G(3), G(105));
                    row.mesh();
                }
                if (withChild) {
                    createObject(G(4), u"Child");
                    addObjectToParent(G(4), G(3));
                    setObjectWithMesh(G(4), G(102));
                    Triangle(102, 5, 5);
                }
            });
            ASSERT_TRUE(outcome.committed) << outcome.summary.toStdString();
            const QHash<QUuid, QUuid> objects = ObjectMeshes(outcome.version);
            EXPECT_EQ(objects.contains(ToQUuid(G(3))), withChild);
            EXPECT_TRUE(objects.value(ToQUuid(G(3))).isNull());
            EXPECT_EQ(objects.value(ToQUuid(G(4))), withChild ? ToQUuid(G(102)) : QUuid());
            EXPECT_FALSE(Log().contains("which this export did not export"));
            ExpectEveryBoundMeshStored();
        }
    }
}

// A mesh above the split size that no cut divides is the transaction's
// error: hasError before the commit, the commit refused, nothing written,
// alone or beside an ordinary mesh, for a new stream and on top of a
// version. An ordinary large mesh is split and stored.
TEST_F(CInterfaceMeshBinding, LargeMeshesNoCutDividesAreTheTransactionsError)
{
    auto nan = [](bool turned, bool beside) {
        return [turned, beside] {
            if (beside) {
                Object(1, 101);
                Triangle(101, 0, 0);
            }
            Object(2, 107);
            NanGrid(107, turned);
            EXPECT_TRUE(hasError());
        };
    };
    const struct {
        const char* name;
        std::function<void()> send;
    } rows[] = {
        {"made NaN by a transform, alone", nan(true, false)},
        {"made NaN by a transform, beside an ordinary mesh", nan(true, true)},
        {"sent NaN, alone", nan(false, false)},
        {"sent NaN, beside an ordinary mesh", nan(false, true)},
    };
    for (const bool onTop : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (onTop ? ", on top of a version" : ", new stream"));
            TearDown();
            SetUp();
            QUuid previous;
            int lists = 0;
            if (onTop) {
                const Outcome first = Export(QUuid(), [] {
                    Object(1, 101);
                    Triangle(101, 0, 0);
                });
                ASSERT_TRUE(first.committed);
                previous = first.version;
                lists = StoredLists();
            }
            const Outcome outcome = Export(previous, row.send);
            EXPECT_FALSE(outcome.committed);
            EXPECT_TRUE(outcome.version.isNull());
            EXPECT_EQ(outcome.summary, "Failed");
            EXPECT_EQ(Versions().size(), onTop ? 1 : 0);
            EXPECT_EQ(StoredLists(), lists);
            EXPECT_TRUE(Log().contains("couldn't be divided further and is too big to export"));
        }
    }

    // An ordinary mesh of the same size is split into parts, each stored.
    TearDown();
    SetUp();
    const Outcome large = Export(QUuid(), [] {
        Object(1, 103);
        Grid(103, 320);
        EXPECT_FALSE(hasError());
    });
    ASSERT_TRUE(large.committed);
    const QSet<QUuid> parts = BoundMeshes(large.version);
    EXPECT_GT(parts.size(), 10);
    EXPECT_FALSE(parts.contains(ToQUuid(G(103))));
    for (const QUuid& part : parts)
        EXPECT_TRUE(StoredMesh(large.version, part)) << part.toString().toStdString();
}

// Generated sequences of exports, each sending some of five meshes (two far
// from the origin) and binding each of four objects to one of them or to
// none, in the same session or a new one, against a model of the rule: a
// commit succeeds exactly when every bound mesh was sent in its export,
// the version then names exactly the bound meshes, a refused commit leaves
// the versions as they were, and no version ever names a mesh it cannot
// load. Fixed seed; a counter-example prints its sequence.
TEST_F(CInterfaceMeshBinding, GeneratedExportsAgainstAModelOfTheRule)
{
    constexpr int kSequences = 50, kExports = 4, kMeshes = 5, kObjects = 4;
    std::mt19937 random(66);
    struct Step {
        bool sent[kMeshes];
        int boundTo[kObjects];  // a mesh, or -1
        bool newSession;
    };
    auto text = [](const std::vector<Step>& steps) {
        std::string out;
        for (const Step& s : steps) {
            out += s.newSession ? "[new session] sent" : "[same session] sent";
            for (int m = 0; m < kMeshes; ++m)
                if (s.sent[m])
                    out += " " + std::to_string(m);
            out += "; bound";
            for (int o = 0; o < kObjects; ++o)
                out += " " + std::to_string(s.boundTo[o]);
            out += "\n";
        }
        return out;
    };
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        TearDown();
        SetUp();
        std::vector<Step> steps;
        QUuid previous;
        QSet<QUuid> previousBound;
        for (int e = 0; e < kExports; ++e) {
            Step step;
            for (bool& sent : step.sent)
                sent = random() % 3 != 0;
            for (int& mesh : step.boundTo)
                mesh = int(random() % (kMeshes + 1)) - 1;
            step.newSession = e == 0 || random() % 2 == 0;
            steps.push_back(step);
            bool allSent = true;
            QSet<QUuid> bound;
            for (const int mesh : step.boundTo)
                if (mesh >= 0) {
                    allSent = allSent && step.sent[mesh];
                    bound.insert(ToQUuid(G(uint32_t(201 + mesh))));
                }
            const QStringList before = Versions();
            const Outcome outcome = Export(previous, [&step] {
                for (int m = 0; m < kMeshes; ++m)
                    if (step.sent[m])
                        Triangle(uint32_t(201 + m), m < 2 ? 1000.0 + m : m, 0);
                for (int o = 0; o < kObjects; ++o)
                    if (step.boundTo[o] >= 0)
                        Object(uint32_t(11 + o), uint32_t(201 + step.boundTo[o]));
            }, step.newSession);
            bool agrees = outcome.committed == allSent;
            if (!outcome.committed) {
                agrees = agrees && outcome.version.isNull() && Versions() == before;
            } else if (!outcome.version.isNull()) {
                agrees = agrees && BoundMeshes(outcome.version) == bound;
                previous = outcome.version;
                previousBound = bound;
            } else {
                // Nothing changed, or nothing bound in a new stream.
                agrees = agrees && (previous.isNull() ? bound.isEmpty() : previousBound == bound);
            }
            for (const QString& v : Versions())
                for (const QUuid& mesh : BoundMeshes(QUuid(v)))
                    agrees = agrees && StoredMesh(QUuid(v), mesh);
            if (!agrees) {
                ADD_FAILURE() << "sequence " << sequence << " disagrees with the model at export " << e + 1 << ":\n"
                              << text(steps) << "committed " << outcome.committed << ", summary "
                              << outcome.summary.toStdString();
                break;
            }
        }
    }
}

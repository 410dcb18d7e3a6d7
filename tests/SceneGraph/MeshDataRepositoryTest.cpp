// The process-wide mesh-data repository: costs, eviction, replacement,
// generation stamps and the refusal of meshes that cannot fit.

#include "Basis/GuidHelper.h"
#include "Basic_SceneGraphManager.h"
#include "MeshData.pb.h"
#include "MeshDataRepository.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A mesh of the given element counts (geometry content is irrelevant here).
MeshDataPtr MakeMesh(int vertices, int normals = 0, int triangles = 0, int uvs = 0)
{
    MeshDataPtr mesh(new MeshData(QStringLiteral("m")));
    QVector<MeshPoint> v(vertices), n(normals);
    mesh->SetVertices(v.constData(), v.size());
    mesh->SetNormals(n.constData(), n.size());
    for (int i = 0; i < triangles; ++i)
        mesh->AddTriangle(MeshTriangle(0, 0, 0, 0, 0, 0));
    for (int i = 0; i < uvs; ++i)
        mesh->AddTexCoord(0, 0);
    return mesh;
}

// A mesh whose cost is exactly `cost` kilobytes (cost >= 1).
MeshDataPtr MeshOfCost(int64_t cost)
{
    // 1024 bytes per kilobyte = 256 elements of 12 bytes per 3 kilobytes;
    // 85.33 elements per kilobyte, so use triangles (3 elements each) and
    // vertices to hit the exact rounding.
    const int64_t elements = (cost * 1024) / 12;
    MeshDataPtr mesh = MakeMesh(int(elements));
    EXPECT_EQ(MeshDataRepository::Cost(*mesh), cost);
    return mesh;
}

// The cache bound is lowered to 1,000 so that the documented vectors (999,999
// used, a mesh of cost 2, a mesh costlier than the cache) run at a thousandth
// of the memory; the 100 MB release report keeps its own threshold.
class MeshDataRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mdr.Clear();
        mdr.SetMaxCost(1000);
    }
    void TearDown() override
    {
        mdr.Clear();
        mdr.SetMaxCost(MeshDataRepository::kMaxCost);
    }
    MeshDataRepository& mdr = MeshDataRepository::Instance();
};

TEST_F(MeshDataRepositoryTest, CostTable)
{
    struct Case
    {
        int vertices, normals, triangles, uvs;
        int64_t cost;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1},       {0, 0, 0, 0, 1},         {100, 100, 100, 0, 6},
        {85, 0, 0, 0, 1},      {42, 0, 0, 0, 0 + 0 + 1}, {128, 0, 0, 0, 2},
        {127, 0, 0, 0, 1},     {0, 0, 0, 1024, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeshDataRepository::Cost(*MakeMesh(c.vertices, c.normals, c.triangles, c.uvs)), c.cost)
            << c.vertices << " " << c.normals << " " << c.triangles << " " << c.uvs;
}

TEST_F(MeshDataRepositoryTest, InsertLookupAndGenerationStamps)
{
    MeshDataPtr mesh = MakeMesh(10);
    const uint64_t before = mdr.Generation();
    EXPECT_EQ(mdr.Insert(mesh), mesh->GetGuid());
    EXPECT_EQ(mdr.Generation(), before + 1);
    EXPECT_EQ(mdr.Insert(MeshDataPtr()), QUuid());

    MeshDataPtr holder;
    ASSERT_TRUE(mdr.Lookup(mesh->GetGuid(), holder));
    EXPECT_EQ(holder.data(), mesh.data());
    EXPECT_EQ(holder->repositoryStamp.load(), mdr.Generation());

    // A current stamp answers without the mutex, even while it is busy.
    // (Another guid is looked up although the stamp is current.)
    MeshDataPtr other = MakeMesh(3);
    mdr.Insert(other);
    ASSERT_TRUE(mdr.Lookup(mesh->GetGuid(), holder));
    ASSERT_TRUE(mdr.Lookup(other->GetGuid(), holder));
    EXPECT_EQ(holder.data(), other.data());

    ASSERT_TRUE(mdr.Lookup(QUuid::createUuid(), holder));
    EXPECT_FALSE(holder);

    mdr.Remove({mesh->GetGuid(), QUuid::createUuid()});
    ASSERT_TRUE(mdr.Lookup(mesh->GetGuid(), holder));
    EXPECT_FALSE(holder);
    EXPECT_EQ(mdr.Count(), 1);
}

TEST_F(MeshDataRepositoryTest, ReplacingUnderTheSameGuidDropsTheFirst)
{
    MeshDataPtr first = MakeMesh(200);
    mdr.Insert(first);
    EXPECT_EQ(first->ref.loadRelaxed(), 2);
    q4pb::MeshData message;
    first->ToProto(&message);
    const QUuid guid = mdr.InsertFromProto(message);
    EXPECT_EQ(guid, first->GetGuid());
    EXPECT_EQ(first->ref.loadRelaxed(), 1);
    EXPECT_EQ(mdr.Count(), 1);
    MeshDataPtr holder;
    mdr.Lookup(guid, holder);
    EXPECT_NE(holder.data(), first.data());
    EXPECT_EQ(holder->GetVertexCount(), 200);
}

TEST_F(MeshDataRepositoryTest, EvictsLeastRecentlyUsedToMakeRoom)
{
    // 999 of cost used in three entries; the least recently used goes first.
    MeshDataPtr a = MeshOfCost(333), b = MeshOfCost(333), c = MeshOfCost(333);
    mdr.Insert(a);
    mdr.Insert(b);
    mdr.Insert(c);
    EXPECT_EQ(mdr.TotalCost(), 999);
    MeshDataPtr holder;
    ASSERT_TRUE(mdr.Lookup(a->GetGuid(), holder));  // a becomes most recent
    testing::internal::CaptureStdout();
    mdr.Insert(MeshOfCost(2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mdr.Count(), 3);
    EXPECT_FALSE(mdr.Contains(b->GetGuid()));
    EXPECT_TRUE(mdr.Contains(a->GetGuid()));
    EXPECT_TRUE(mdr.Contains(c->GetGuid()));
    EXPECT_EQ(mdr.TotalCost(), 668);
    EXPECT_EQ(out.find("MDR not fits"), std::string::npos);
    // A mesh that fits exactly evicts nothing.
    mdr.Insert(MeshOfCost(332));
    EXPECT_EQ(mdr.TotalCost(), 1000);
    EXPECT_EQ(mdr.Count(), 4);
}

TEST_F(MeshDataRepositoryTest, MeshCostlierThanTheCacheIsReportedNotKept)
{
    MeshDataPtr huge = MeshOfCost(1001);
    const uint64_t before = mdr.Generation();
    bool stored = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mdr.Insert(huge, &stored), huge->GetGuid());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(stored);
    EXPECT_FALSE(mdr.Contains(huge->GetGuid()));
    EXPECT_EQ(mdr.Generation(), before + 1);
    EXPECT_NE(out.find("ERROR: MDR cannot keep mesh"), std::string::npos);
    EXPECT_EQ(out.find("MDR not fits and costRemoved == 0"), std::string::npos);
}

// The basic manager, counting the repository's notifications.
struct CountingManager : Basic_SceneGraphManager
{
    int begins = 0, ends = 0, released = 0;
    void BeginMemoryRelease() override { ++begins; }
    void EndMemoryRelease() override { ++ends; }
    void MemoryReleased() override { ++released; }
};

TEST_F(MeshDataRepositoryTest, ManagerHearsAboutMemoryRelease)
{
    CountingManager manager;
    ISceneGraphManager::SetInstance(&manager);
    mdr.Insert(MeshOfCost(10));
    EXPECT_EQ(manager.begins, 0);
    mdr.Insert(MeshOfCost(995));
    EXPECT_EQ(manager.begins, 1);
    EXPECT_EQ(manager.ends, 1);
    mdr.Remove({QUuid::createUuid()});
    EXPECT_EQ(manager.begins, 2);
    EXPECT_EQ(manager.ends, 2);
    ISceneGraphManager::SetInstance(nullptr);
}

TEST_F(MeshDataRepositoryTest, EvictedCostIsReportedPerHundredThousand)
{
    mdr.SetMaxCost(MeshDataRepository::kMaxCost);
    CountingManager manager;
    ISceneGraphManager::SetInstance(&manager);
    // Replacing a mesh counts its cost as removed: 20 replacements of a
    // 5,000-kilobyte mesh release 100,000.
    MeshDataPtr mesh = MeshOfCost(5000);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 21; ++i)
        mdr.Insert(mesh);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(manager.released, 1);
    EXPECT_NE(out.find("---- MDR removed 100 MB"), std::string::npos);
    ISceneGraphManager::SetInstance(nullptr);
}

TEST_F(MeshDataRepositoryTest, SetGuidRefusesAGuidTheRepositoryHolds)
{
    MeshDataPtr stored = MakeMesh(1);
    mdr.Insert(stored);
    MeshDataPtr other = MakeMesh(1);
    const QUuid before = other->GetGuid();
    try {
        other->SetGuid(stored->GetGuid());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot change MeshData's guid when it's already stored in the MDR");
    }
    EXPECT_EQ(other->GetGuid(), before);
    const QUuid fresh = QUuid::createUuid();
    other->SetGuid(fresh);
    EXPECT_EQ(other->GetGuid(), fresh);
}

}  // namespace

namespace {

// Insert, Lookup (with the stamp shortcut) and Remove from several threads
// at once; run under ThreadSanitizer (-DME_TSAN=ON) this must be clean.
TEST(MeshDataRepositoryContentionTest, ConcurrentInsertLookupRemove)
{
    MeshDataRepository& mdr = MeshDataRepository::Instance();
    mdr.Clear();
    QList<MeshDataPtr> shared;
    for (int i = 0; i < 16; ++i)
        shared.append(MakeMesh(50 + i));
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            MeshDataPtr holder;
            for (int i = 0; i < 400; ++i) {
                const MeshDataPtr& mesh = shared[(i + t) % shared.size()];
                switch ((i + t) % 3) {
                case 0:
                    mdr.Insert(mesh);
                    break;
                case 1:
                    if (mdr.Lookup(mesh->GetGuid(), holder) && holder)
                        ++found;
                    break;
                default:
                    if (i % 30 == 2)
                        mdr.Remove({mesh->GetGuid()});
                    else
                        mdr.Contains(mesh->GetGuid());
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_LE(mdr.Count(), 16);
    mdr.Clear();
    EXPECT_EQ(mdr.TotalCost(), 0);
}

}  // namespace

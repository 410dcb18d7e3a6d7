// Readiness at scale: chains of sub-projects and groups far deeper than a
// call stack of 8 MB would allow to recurse, and a firm listing with more
// project databases than the process may hold descriptors.

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <QThread>

#include "GuidHelper.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;

namespace {

// Runs `work` on a thread of its own whose stack is 8 MB.
void OnEightMegabyteStack(const std::function<void()>& work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(8u << 20);
    thread->start();
    thread->wait();
}

void AddChild(q4pb::Project& project, const QUuid& id, const QUuid& version)
{
    q4pb::ProjectStructureNode* node = project.mutable_project_structure_node();
    GuidHelper::ToProto(GuidHelper::FromProto(project.id()), node->mutable_project_id());
    GuidHelper::ToProto(GuidHelper::FromProto(project.version()), node->mutable_project_version());
    q4pb::ProjectStructureNode* child = node->add_child();
    GuidHelper::ToProto(id, child->mutable_project_id());
    GuidHelper::ToProto(version, child->mutable_project_version());
}

int ReadyRows(const Cache& cache)
{
    return Rows(cache.firmDb(), "SELECT count(*) FROM ProjectCatalog WHERE ready_to_load = 1").value(0).toInt();
}

// One readiness test on an 8 MB stack with the ready list open.
bool ReadyOnEightMegabytes(Cache& cache, const QUuid& projectId, const QUuid& version)
{
    bool answer = false;
    OnEightMegabyteStack([&] {
        ProjectVersionList ready, notReady;
        ModelStreamVersionList sceneGraphs;
        ProjectPersistence_SQL* p = cache.projects();
        p->BeginProjectReadyList();
        ::testing::internal::CaptureStdout();
        answer = p->ProjectIsReadyToLoad(projectId, version, cache.user, sceneGraphs, ready, notReady);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(p->CommitProjectReadyList().success);
    });
    return answer;
}

// In a child process: lists the firm with readiness and the ready list
// open while the process may hold 1,024 descriptors, and ends with 0 when
// every one of `versions` versions was listed and marked.
[[noreturn]] void ListUnderTheLimit(const QString& folder, const QUuid& firmId, const User& user, int versions)
{
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_NOFILE, &limit);
    Cache listing(folder);
    listing.firmId = firmId;
    listing.user = user;
    ProjectPersistence_SQL* p = listing.projects();
    ProjectVersionList ready, notReady;
    QList<PersistenceManagerItemInfo> items;
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout))
        std::exit(2);
    p->BeginProjectReadyList();
    const bool listed = p->GetProjectList(items, user, 1, ready, notReady, nullptr, nullptr, false, QUuid()).success;
    const PersistenceManagerResult committed = p->CommitProjectReadyList();
    const int marked = ReadyRows(listing);
    std::fprintf(stderr, "listed %d of %d, commit %s, marked %d\n", int(items.size()), versions,
                 committed.success ? "ok" : qPrintable(committed.reason), marked);
    std::exit(listed && items.size() == versions && committed.success && marked == versions ? 0 : 1);
}

}  // namespace

// Each of 50,000 versions of one project names the next as its sub-project.
// While the last names a version that is not stored the chain is not ready
// and nothing is marked; once it is stored every link is.
TEST(ReadinessScale, AFiftyThousandLinkSubProjectChain)
{
    constexpr int kLinks = 50000;
    Cache cache;
    QList<QUuid> chain;
    for (int i = 0; i <= kLinks; ++i)
        chain << QUuid::createUuid();
    cache.manager->startTransaction();
    for (int i = 0; i < kLinks; ++i) {
        q4pb::Project project = MakeProject(cache.projectId, chain[i]);
        AddChild(project, cache.projectId, chain[i + 1]);
        ASSERT_TRUE(cache.projects()->StoreProject(cache.projectId, chain[i], project, cache.user, false, false).success);
    }
    ASSERT_TRUE(cache.manager->commitTransaction());

    EXPECT_FALSE(ReadyOnEightMegabytes(cache, cache.projectId, chain.first()));
    EXPECT_EQ(ReadyRows(cache), 0);
    const q4pb::Project last = MakeProject(cache.projectId, chain.last());
    ASSERT_TRUE(cache.projects()->StoreProject(cache.projectId, chain.last(), last, cache.user, false, false).success);
    EXPECT_TRUE(ReadyOnEightMegabytes(cache, cache.projectId, chain.first()));
    EXPECT_EQ(ReadyRows(cache), kLinks + 1);
}

// A chain of 100 groups: each group's head reaches the next group through
// 200 of its own versions, each naming the next as its sub-project and the
// last naming the next group.
TEST(ReadinessScale, ADeepGroupChain)
{
    constexpr int kGroups = 100, kVersionsPerGroup = 200;
    Cache cache;
    QList<QUuid> groups, heads;
    for (int g = 0; g < kGroups; ++g)
        groups << QUuid::createUuid();
    for (int g = 0; g < kGroups; ++g) {
        cache.manager->startTransaction();
        QList<QUuid> versions;
        for (int i = 0; i < kVersionsPerGroup; ++i)
            versions << QUuid::createUuid();
        for (int i = 0; i < kVersionsPerGroup; ++i) {
            q4pb::Project project = MakeProject(groups[g], versions[i]);
            if (i + 1 < kVersionsPerGroup) {
                AddChild(project, groups[g], versions[i + 1]);
            } else if (g + 1 < kGroups) {
                GuidHelper::ToProto(groups[g + 1], project.mutable_project_group_id());
                GuidHelper::ToProto(QUuid::createUuid(), project.mutable_project_group_version());
            }
            ASSERT_TRUE(cache.projects()->StoreProject(groups[g], versions[i], project, cache.user, false, false).success);
        }
        heads << versions.first();
        QSqlQuery(cache.firmDb()).exec("INSERT INTO StreamHead (id, version) VALUES ('" + groups[g].toString() + "', '"
                                       + heads.last().toString() + "')");
        ASSERT_TRUE(cache.manager->commitTransaction());
    }
    EXPECT_TRUE(ReadyOnEightMegabytes(cache, groups.first(), heads.first()));
    EXPECT_EQ(ReadyRows(cache), kGroups * kVersionsPerGroup);
}

// 1,500 projects of two versions each, listed with readiness by a process
// that may hold 1,024 descriptors: every version is listed and marked.
TEST(ReadinessScale, AFirmListingUnderADescriptorLimit)
{
    constexpr int kProjects = 1500, kBatch = 50;
    auto cache = std::make_unique<Cache>();
    for (int first = 0; first < kProjects; first += kBatch) {
        cache->manager->startTransaction();
        for (int i = first; i < first + kBatch; ++i) {
            const QUuid project = QUuid::createUuid();
            for (int v = 0; v < 2; ++v) {
                const QUuid version = QUuid::createUuid();
                ASSERT_TRUE(cache->projects()
                                ->StoreProject(project, version, MakeProject(project, version), cache->user, false, false)
                                .success);
                ASSERT_TRUE(cache->projects()->AddProjectVersion(project, version, QUuid(), cache->user).success);
            }
        }
        ASSERT_TRUE(cache->manager->commitTransaction());
    }
    // The listing runs in a child process over the same files.
    const QString folder = cache->cacheFolder;
    const QUuid firmId = cache->firmId;
    const User user = cache->user;
    cache->manager.reset();
    EXPECT_EXIT(ListUnderTheLimit(folder, firmId, user, 2 * kProjects), ::testing::ExitedWithCode(0),
                "listed 3000 of 3000, commit ok, marked 3000");
}

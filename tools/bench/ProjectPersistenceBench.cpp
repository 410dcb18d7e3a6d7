// Costs of project persistence over long project histories and long pending
// queues. For projects of 1,000 and 5,000 versions (each a 2 KB project
// expecting 3 diffs, with its order and catalogue rows and one list of three
// diffs, one of which adds a document whose file info is present):
//   - a cold GetProjectList with readiness (a new module, no version ready),
//   - ProjectIsReadyToLoad of every version newest first with shared lists
//     (cold again), both with the ready list open,
//   - a warm listing, and the listing after one more version (best of 3),
//   - GetProjectVersionHistory 100 provisional publishes past the order
//     against GetProjectVersions.
// For histories of 1,000 and 2,000 such versions that are not ready, one
// whose oldest version also adds a document whose file info is absent and
// one whose oldest version misses a diff: the cold listing with readiness
// against the cold listing of a ready history of the same length.
// For 10,000 pending diffs of 1 KB: the first and the last 1,000 adds (each
// run in one manager transaction), and paging through the queue in 100 KB
// windows against one LoadAllPendingProjectDiffs.
//
// Targets: 5,000 versions at most 6 times 1,000 in both cold passes; one
// more version at most 1.5 times the warm listing; the history at most 3
// times GetProjectVersions; each not-ready history at most 3 times the ready
// one; the last adds at most 1.5 times the first; paging at most 2 times the
// full load.
//
//   ProjectPersistenceBench [--quick] [--folder DIR]
//
// --quick runs 100 and 500 versions (not-ready histories of 100 and 200) and
// 2,000 pending diffs; --folder keeps the caches in DIR instead of a
// temporary folder.

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include "DrawableFactory.h"
#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceModuleRegistry.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Document.pb.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;

namespace {

struct SilentReporter : JobProgressReporter {
    void JobStarted(const QString&, const QString&, const QString&, int, int) override {}
    void JobProgress(const QString&, int, int) override {}
    void JobStatus(const QString&, const QString&) override {}
    void JobFinished(const QString&) override {}
} silent;

// Documents whose file info the store does not hold.
QSet<QUuid> absentDocuments;

bool fileInfoPresent(PersistenceManager_SQL&, const PersistenceItemRequest& request, const User&)
{
    return !absentDocuments.contains(request.item.id);
}

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

q4pb::ProjectDiff diffOf(int summaryBytes)
{
    q4pb::ProjectDiff diff;
    GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_project_diff_id());
    diff.set_kiv_command_callback(q4pb::ProjectDiff::TAG_COMMAND_HELPER);
    if (summaryBytes > 0)
        diff.set_summary_text(std::string(summaryBytes, 's'));
    return diff;
}

q4pb::ProjectDiff addsDocument(const QUuid& documentId)
{
    q4pb::ProjectDiff document = diffOf(0);
    q4pb::ProjectDiff_Document* doc = document.mutable_project_diff_document();
    doc->set_document_diff_type(q4pb::ProjectDiff_Document::ADD_DOCUMENTS_TO_LIBRARY);
    q4pb::DocIdVersion* entry = doc->add_doc_id_version();
    GuidHelper::ToProto(documentId, entry->mutable_doc_id());
    GuidHelper::ToProto(QUuid::createUuid(), entry->mutable_doc_version());
    return document;
}

// How the oldest version of a history is made not ready.
enum class Flaw { None, AbsentDocument, MissingDiff };

// Appends one version of 2 KB with its list of three diffs.
QUuid addVersion(Cache& cache, const QUuid& previous, Flaw flaw = Flaw::None)
{
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid version = QUuid::createUuid();
    q4pb::Project project = MakeProject(cache.projectId, version);
    project.set_num_project_diffs(flaw == Flaw::MissingDiff ? 4 : 3);
    project.set_revision_name(std::string(2000, 'r'));
    if (!previous.isNull())
        GuidHelper::ToProto(previous, project.mutable_previous_version());
    p->StoreProject(cache.projectId, version, project, cache.user, false, false);
    p->AddProjectVersion(cache.projectId, version, QUuid::createUuid(), cache.user);
    q4pb::ProjectDiffList list;
    GuidHelper::ToProto(cache.projectId, list.mutable_project_id());
    *list.add_diff() = diffOf(0);
    if (flaw == Flaw::AbsentDocument) {
        const QUuid absent = QUuid::createUuid();
        absentDocuments.insert(absent);
        *list.add_diff() = addsDocument(absent);
    } else {
        *list.add_diff() = diffOf(0);
    }
    *list.add_diff() = addsDocument(QUuid::createUuid());
    p->StoreProjectDiffList(cache.projectId, cache.projectId, version, list, 0, cache.user, false);
    return version;
}

struct HistoryFigures {
    double coldListing = 0, newestFirst = 0, warmListing = 0, oneMore = 0, history = 0, versions = 0;
};

HistoryFigures historyFigures(const QString& folder, int count)
{
    HistoryFigures f;
    QDir().mkpath(folder);
    QList<QUuid> versions;
    QUuid projectId, firmId;
    User user;
    {
        Cache cache(folder);
        cache.manager->startTransaction();
        QUuid previous;
        for (int i = 0; i < count; ++i)
            versions << (previous = addVersion(cache, previous));
        cache.manager->commitTransaction();
        projectId = cache.projectId;
        firmId = cache.firmId;
        user = cache.user;
    }
    auto reopen = [&](Cache& cache) {
        cache.projectId = projectId;
        cache.firmId = firmId;
        cache.user = user;
        cache.projects()->SetProgressReporter(&silent);
    };
    {
        Cache cache(folder);
        reopen(cache);
        ProjectPersistence_SQL* p = cache.projects();
        ProjectVersionList ready, notReady;
        QList<PersistenceManagerItemInfo> items;
        f.coldListing = seconds([&] {
            p->BeginProjectReadyList();
            p->GetProjectList(items, cache.user, 1, ready, notReady, nullptr, nullptr, false, QUuid());
            p->CommitProjectReadyList();
        });
        if (items.size() != count)
            std::fprintf(stderr, "  (cold listing found %d of %d versions ready)\n", int(items.size()), count);
        // Best of three: each warm listing, and each listing after one more
        // version.
        auto listing = [&] {
            items.clear();
            p->GetProjectList(items, cache.user, 1, ready, notReady, nullptr, nullptr, false, QUuid());
        };
        f.warmListing = f.oneMore = 1e9;
        for (int round = 0; round < 3; ++round) {
            f.warmListing = std::min(f.warmListing, seconds(listing));
            versions << addVersion(cache, versions.last());
            f.oneMore = std::min(f.oneMore, seconds(listing));
        }
        // 100 provisional publishes past the order.
        QUuid from = versions.last();
        for (int i = 0; i < 100; ++i) {
            const QUuid publish = QUuid::createUuid();
            cache.AddProvisionalCommand(from, publish);
            from = publish;
        }
        QList<QUuid> history, order;
        f.history = seconds([&] { p->GetProjectVersionHistory(cache.projectId, from, history, cache.user); });
        f.versions = seconds([&] { p->GetProjectVersions(cache.projectId, order, cache.user); });
        if (history.size() != order.size() + 100)
            std::fprintf(stderr, "  (history of %d entries, order of %d)\n", int(history.size()), int(order.size()));
        QSqlQuery(cache.firmDb()).exec("UPDATE ProjectCatalog SET ready_to_load = 0");
    }
    {
        Cache cache(folder);
        reopen(cache);
        ProjectPersistence_SQL* p = cache.projects();
        ProjectVersionList ready, notReady;
        ModelStreamVersionList sceneGraphs;
        int readyCount = 0;
        f.newestFirst = seconds([&] {
            p->BeginProjectReadyList();
            for (int i = versions.size() - 1; i >= 0; --i)
                readyCount += p->ProjectIsReadyToLoad(cache.projectId, versions[i], cache.user, sceneGraphs, ready,
                                                      notReady);
            p->CommitProjectReadyList();
        });
        if (readyCount != versions.size())
            std::fprintf(stderr, "  (newest first found %d of %d versions ready)\n", readyCount, int(versions.size()));
    }
    return f;
}

// The cold listing with readiness (a new module, the ready list open) of one
// project of `count` versions whose oldest has the flaw given.
double coldListing(const QString& folder, int count, Flaw flaw)
{
    QDir().mkpath(folder);
    QUuid projectId, firmId;
    User user;
    {
        Cache cache(folder);
        cache.manager->startTransaction();
        QUuid previous;
        for (int i = 0; i < count; ++i)
            previous = addVersion(cache, previous, i == 0 ? flaw : Flaw::None);
        cache.manager->commitTransaction();
        projectId = cache.projectId;
        firmId = cache.firmId;
        user = cache.user;
    }
    Cache cache(folder);
    cache.projectId = projectId;
    cache.firmId = firmId;
    cache.user = user;
    ProjectPersistence_SQL* p = cache.projects();
    p->SetProgressReporter(&silent);
    ProjectVersionList ready, notReady;
    QList<PersistenceManagerItemInfo> items;
    const double time = seconds([&] {
        p->BeginProjectReadyList();
        p->GetProjectList(items, cache.user, 1, ready, notReady, nullptr, nullptr, false, QUuid());
        p->CommitProjectReadyList();
    });
    const int expected = flaw == Flaw::None ? count : 0;
    if (items.size() != expected)
        std::fprintf(stderr, "  (cold listing found %d of %d versions ready, %d expected)\n", int(items.size()), count,
                     expected);
    return time;
}

struct NotReadyFigures {
    double ready = 0, absentDocument = 0, missingDiff = 0;
};

NotReadyFigures notReadyFigures(const QString& folder, int count)
{
    NotReadyFigures f;
    f.ready = coldListing(folder + "/ready/PersistenceManagerSQL", count, Flaw::None);
    f.absentDocument = coldListing(folder + "/document/PersistenceManagerSQL", count, Flaw::AbsentDocument);
    f.missingDiff = coldListing(folder + "/diff/PersistenceManagerSQL", count, Flaw::MissingDiff);
    return f;
}

struct QueueFigures {
    double firstAdds = 0, lastAdds = 0, paging = 0, fullLoad = 0;
};

QueueFigures queueFigures(const QString& folder, int count)
{
    QueueFigures f;
    QDir().mkpath(folder);
    Cache cache(folder);
    ProjectPersistence_SQL* p = cache.projects();
    const q4pb::ProjectDiff diff = diffOf(1000 - int(diffOf(0).ByteSizeLong()) - 3);
    const int block = count / 10;
    auto adds = [&] {
        cache.manager->startTransaction();
        for (int i = 0; i < block; ++i)
            p->AddPendingProjectDiff(cache.projectId, diff, cache.user);
        cache.manager->commitTransaction();
    };
    f.firstAdds = seconds(adds);
    for (int i = 1; i < 9; ++i)
        adds();
    f.lastAdds = seconds(adds);
    int paged = 0;
    f.paging = seconds([&] {
        for (int first = 0;;) {
            q4pb::ProjectDiffList window;
            p->LoadPendingProjectDiffsForProject(cache.projectId, window, first, 100 * 1024, cache.user);
            if (window.diff_size() == 0)
                break;
            paged += window.diff_size();
            first += window.diff_size();
        }
    });
    q4pb::ProjectDiffList all;
    f.fullLoad = seconds([&] { p->LoadAllPendingProjectDiffs(cache.projectId, all, cache.user); });
    if (paged != count || all.diff_size() != count)
        std::fprintf(stderr, "  (paged %d, loaded %d of %d)\n", paged, all.diff_size(), count);
    return f;
}

bool check(const char* what, double value, double base, double limit)
{
    const double ratio = base > 0 ? value / base : 0;
    const bool met = ratio <= limit;
    std::fprintf(stderr, "%-52s %8.3f s / %8.3f s = %5.2f (target <= %.1f) %s\n", what, value, base, ratio, limit,
                 met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    PersistenceModuleRegistry::SetItemRoute(q4pb::PersistenceManagerItem::FILE_INFO,
                                            {&fileInfoPresent, nullptr, nullptr});
    bool quick = false;
    QString folder;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            folder = QString::fromLocal8Bit(argv[++i]);
    }
    // The figures go to standard error; the diagnostics the operations write
    // on standard output (databases made, window statements) are dropped.
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
        dup2(null, STDOUT_FILENO);
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    const int small = quick ? 100 : 1000, large = quick ? 500 : 5000, pending = quick ? 2000 : 10000;
    const int notReadyShort = quick ? 100 : 1000, notReadyLong = quick ? 200 : 2000;

    const HistoryFigures s = historyFigures(folder + "/small/PersistenceManagerSQL", small);
    const HistoryFigures l = historyFigures(folder + "/large/PersistenceManagerSQL", large);
    const NotReadyFigures ns = notReadyFigures(folder + "/short", notReadyShort);
    const NotReadyFigures nl = notReadyFigures(folder + "/long", notReadyLong);
    const QueueFigures q = queueFigures(folder + "/queue/PersistenceManagerSQL", pending);
    std::fprintf(stderr, "versions %d and %d, not-ready histories %d and %d, pending diffs %d\n", small, large,
                 notReadyShort, notReadyLong, pending);
    bool met = true;
    met &= check("cold listing with readiness, large / small", l.coldListing, s.coldListing, 6);
    met &= check("readiness newest first, large / small", l.newestFirst, s.newestFirst, 6);
    met &= check("listing after one more version / warm listing", l.oneMore, l.warmListing, 1.5);
    met &= check("history 100 publishes past the order / order", l.history, l.versions, 3);
    const QByteArray shortText = QByteArray::number(notReadyShort), longText = QByteArray::number(notReadyLong);
    met &= check(("oldest needs an absent document / ready, " + shortText).constData(), ns.absentDocument, ns.ready, 3);
    met &= check(("oldest misses a diff / ready, " + shortText).constData(), ns.missingDiff, ns.ready, 3);
    met &= check(("oldest needs an absent document / ready, " + longText).constData(), nl.absentDocument, nl.ready, 3);
    met &= check(("oldest misses a diff / ready, " + longText).constData(), nl.missingDiff, nl.ready, 3);
    met &= check("last adds / first adds", q.lastAdds, q.firstAdds, 1.5);
    met &= check("paging in 100 KB windows / full load", q.paging, q.fullLoad, 2);
    return met ? 0 : 1;
}

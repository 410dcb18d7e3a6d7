// Export costs at model scale: first export, unchanged re-export, a change
// of 1% of the objects (after one version and after 20 versions of
// history), bytes written and the first export's peak memory, against two
// floors measured in the same process (ExportFloors.h): the meshes alone,
// and the whole content of the first version made directly from the host's
// calls. The exports run in one session,
// which carries each stream's previous version from one export to the next
// (from the first re-export on: a stream's first version is read once); the
// unchanged re-export (after 1 and after 20 versions) and the change after
// 20 versions are also measured in a fresh session, which reads the
// previous version from the cache, and the unchanged re-export in the
// session after one that ended, which goes on from the state that one left.
//
// Usage: ExportBench [--objects n --triangles n]... [--shared [--copies n]] [--after-streams [--copies n]]
//                    [--only first|unchanged [--repeat n]]
// (default: 10,000 / 1,000,000 and 50,000 / 5,000,000, then the shared-mesh
// model: 100 copies of a 350-object building with openings, in millimetres,
// each copy under an object of its own and all sharing their meshes, about
// 42,000 objects and 4.5 million triangles as placed, then that model in a
// session that exported other streams first). --shared runs only the
// shared-mesh model and the case after other streams (--copies sets how
// many copies); --after-streams runs only that case. --only stops after the
// first or the unchanged export, for profiling one of them; --repeat runs
// the unchanged export n times (each against the first version) and
// reports the fastest. The first export's peak memory is measured again in
// a process of its own for each model (this program run on that model with
// --first-export-memory, which prints only that line), so that no model's
// figure takes memory an earlier one freed; the --only runs measure none.

#include "BuildingModel.h"
#include "ExportFloors.h"

#include "AccessPersistence.h"
#include "DrawableFactory.h"
#include "PersistenceManager_SQL.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Resident memory of the process now.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The most resident memory while it lives, read every millisecond by a
// thread of its own: the high-water mark of one export, where the
// process's own (getrusage) would also hold the model's generation.
class ResidentPeak {
public:
    ResidentPeak() : peak(ResidentKiB()), sampler([this] {
        while (!done.load()) {
            peak = std::max(peak.load(), ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    })
    {
    }
    // The peak so far, after a last reading.
    long Stop()
    {
        done = true;
        sampler.join();
        return std::max(peak.load(), ResidentKiB());
    }

private:
    std::atomic<bool> done{false};
    std::atomic<long> peak;
    std::thread sampler;
};

// An export through a session of its own on the same cache, made before the
// clock starts. Kept in `open` (as a session of another process would stay
// open), it holds no previous version and reads it; without `open` it ends
// after the export and leaves its state to the next session.
BuildingDemo::ExportResult ExportInFreshSession(BuildingDemo::Cache& cache, const BuildingDemo::Building& building,
                                                const QUuid& previous,
                                                std::vector<std::unique_ptr<ModelExporterUI>>* open)
{
    auto fresh = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("1.0.0"),
                                                   cache.cacheFolder, cache.user, cache.projectId);
    fresh->SetUpLogging();
    fresh->SetProgressSink(&cache.progress);
    auto recorder = std::make_unique<BuildingDemo::NoticeRecorder>();
    BuildingDemo::NoticeRecorder* notices = recorder.get();
    fresh->SetCatalogNoticeSender(std::move(recorder));
    std::swap(fresh, cache.session);
    std::swap(notices, cache.notices);
    const BuildingDemo::ExportResult result = BuildingDemo::Export(cache, building, previous);
    std::swap(notices, cache.notices);
    std::swap(fresh, cache.session);
    if (open)
        open->push_back(std::move(fresh));
    return result;
}

// Points the cache's exports at a new model stream the user may write to,
// as to the stream the cache was made with.
void UseNewStream(BuildingDemo::Cache& cache)
{
    cache.modelStreamId = QUuid::createUuid();
    const QList<QUuid> owner{cache.user.userId};
    cache.session->GetPersistenceManager()->GetAccessPersistence()->SetAccessScope(
        cache.modelStreamId, QUuid(), cache.user.firmId, owner, owner, owner);
}

// An unchanged re-export's line: its times, whether it wrote a version (it
// should not), and its share of the first export's cost.
void PrintUnchanged(const char* label, const BuildingDemo::ExportResult& r, const BuildingDemo::ExportResult& first,
                    const char* target)
{
    std::printf("%s %.3f s [CPU %.3f s], %s  (%.2f x first [CPU %.2f x]%s)\n", label, r.seconds, r.cpuSeconds,
                r.version == first.version ? "no version" : "A VERSION WAS WRITTEN", r.seconds / first.seconds,
                r.cpuSeconds / first.cpuSeconds, target);
}

enum class Stop { Never, AfterFirst, AfterUnchanged };

struct Model {
    int objects;
    int triangles;
    BuildingDemo::Features features;
    QStringList arguments;  // the command line that runs this model alone
};

Model PlainModel(int objects, int triangles)
{
    return {objects, triangles, {}, {"--objects", QString::number(objects), "--triangles", QString::number(triangles)}};
}

Model SharedMeshModel(int copies)
{
    return {BuildingDemo::kSharedModelObjects, BuildingDemo::kSharedModelTriangles,
            BuildingDemo::SharedMeshFeatures(copies), {"--shared", "--copies", QString::number(copies)}};
}

// The flag that makes the process measure the first export's memory of its
// one model and print that line alone.
const char kMemoryFlag[] = "--first-export-memory";

// The first export's peak memory, in this process, which has made nothing
// before: memory an earlier model freed would take part of the rise without
// showing in the resident size.
void MeasureFirstExportMemory(const Model& model)
{
    QTemporaryDir folder;
    BuildingDemo::Cache cache(folder.path());
    const BuildingDemo::Building building = BuildingDemo::Generate(model.objects, model.triangles, 11, model.features);
    malloc_trim(0);
    const long before = ResidentKiB();
    ResidentPeak sampler;
    const BuildingDemo::ExportResult first = BuildingDemo::Export(cache, building, QUuid());
    const long peak = sampler.Stop();
    // The process holds the host's own model (the generated building) and
    // Qt before the first export; what the export adds is the increase.
    const double serialized = std::max<qint64>(1, first.bytesWritten) / 1024.0;
    std::printf("peak memory of the first export (resident, sampled, a process of its own): %.1f MiB, %.1f MiB "
                "before it, increase %.1f MiB; serialized model %.1f MiB (increase %.2f x, total %.2f x; "
                "target <= 3)%s\n",
                peak / 1024.0, before / 1024.0, (peak - before) / 1024.0, serialized / 1024.0,
                (peak - before) / serialized, peak / serialized, first.error.isEmpty() ? "" : " (EXPORT ERROR)");
}

// Runs this program on the model alone with kMemoryFlag and prints its
// memory line (the child's other output is its exporter's chatter).
void PrintFirstExportMemory(const Model& model)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), QStringList(model.arguments) << kMemoryFlag);
    const bool finished = child.waitForFinished(-1);
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("peak memory")) {
            std::printf("%s\n", line.constData());
            return;
        }
    std::printf("peak memory of the first export: the measuring process gave no figure (%s, exit code %d)\n",
                finished ? "finished" : qPrintable(child.errorString()), child.exitCode());
}

void Run(const Model& model, Stop stop, int repeat)
{
    QTemporaryDir folder;
    BuildingDemo::Cache cache(folder.path());
    // The fresh sessions that read the previous version stay open to the end.
    std::vector<std::unique_ptr<ModelExporterUI>> open;
    BuildingDemo::Building building = BuildingDemo::Generate(model.objects, model.triangles, 11, model.features);
    std::printf("\n== %d objects, %d triangles%s ==\n", building.ObjectCount(), building.TriangleCount(),
                building.features.copies > 1
                    ? qPrintable(QStringLiteral(" (%1 copies sharing their meshes, openings, %2)")
                                     .arg(building.features.copies)
                                     .arg(building.features.units))
                    : "");
    const ExportFloors::Floor floor = ExportFloors::MeasureMeshFloor(building, folder.path());
    const ExportFloors::Floor content = ExportFloors::MeasureContentFloor(building, folder.path(), cache.modelStreamId);
    const BuildingDemo::ExportResult first = BuildingDemo::Export(cache, building, QUuid());
    if (stop != Stop::Never)
        std::printf("floor %.3f s (CPU %.3f s), content floor %.3f s (CPU %.3f s); first export %.3f s (CPU %.3f s): "
                    "%.2f x floor (CPU %.2f x), %.2f x content floor (CPU %.2f x)\n",
                    floor.seconds, floor.cpuSeconds, content.seconds, content.cpuSeconds, first.seconds,
                    first.cpuSeconds, first.seconds / floor.seconds, first.cpuSeconds / floor.cpuSeconds,
                    first.seconds / content.seconds, first.cpuSeconds / content.cpuSeconds);
    if (stop == Stop::AfterFirst)
        return;
    // The session reads the first version once, at its first re-export, and
    // holds it from then on.
    const BuildingDemo::ExportResult firstRead = BuildingDemo::Export(cache, building, first.version);
    BuildingDemo::ExportResult unchanged = BuildingDemo::Export(cache, building, first.version);
    for (int i = 1; stop == Stop::AfterUnchanged && i < repeat; ++i) {
        const BuildingDemo::ExportResult again = BuildingDemo::Export(cache, building, first.version);
        if (again.seconds < unchanged.seconds)
            unchanged = again;
    }
    BuildingDemo::ExportResult unchangedFresh = ExportInFreshSession(cache, building, first.version, &open);
    for (int i = 1; stop == Stop::AfterUnchanged && i < repeat; ++i) {
        const BuildingDemo::ExportResult again = ExportInFreshSession(cache, building, first.version, &open);
        if (again.seconds < unchangedFresh.seconds)
            unchangedFresh = again;
    }
    // A host that opens a session for each export: the session after one
    // that ended goes on from the state it left (measured last, so that no
    // fresh session before it finds a state left).
    auto unchangedAfterAnEndedSession = [&] {
        ExportInFreshSession(cache, building, first.version, nullptr);
        BuildingDemo::ExportResult next = ExportInFreshSession(cache, building, first.version, nullptr);
        for (int i = 1; stop == Stop::AfterUnchanged && i < repeat; ++i) {
            const BuildingDemo::ExportResult again = ExportInFreshSession(cache, building, first.version, nullptr);
            if (again.seconds < next.seconds)
                next = again;
        }
        return next;
    };
    if (stop == Stop::AfterUnchanged) {
        const BuildingDemo::ExportResult unchangedNext = unchangedAfterAnEndedSession();
        std::printf("unchanged re-export, same session %.3f s (CPU %.3f s): %.2f x first (CPU %.2f x), %s\n",
                    unchanged.seconds, unchanged.cpuSeconds, unchanged.seconds / first.seconds,
                    unchanged.cpuSeconds / first.cpuSeconds,
                    unchanged.version == first.version ? "no version" : "A VERSION WAS WRITTEN");
        std::printf("unchanged re-export, fresh session %.3f s (CPU %.3f s): %.2f x first (CPU %.2f x), %s\n",
                    unchangedFresh.seconds, unchangedFresh.cpuSeconds, unchangedFresh.seconds / first.seconds,
                    unchangedFresh.cpuSeconds / first.cpuSeconds,
                    unchangedFresh.version == first.version ? "no version" : "A VERSION WAS WRITTEN");
        std::printf("unchanged re-export, session after one that ended %.3f s (CPU %.3f s): %.2f x first (CPU %.2f x), "
                    "%s\n",
                    unchangedNext.seconds, unchangedNext.cpuSeconds, unchangedNext.seconds / first.seconds,
                    unchangedNext.cpuSeconds / first.cpuSeconds,
                    unchangedNext.version == first.version ? "no version" : "A VERSION WAS WRITTEN");
        return;
    }
    BuildingDemo::Building changed = building;
    BuildingDemo::Change(changed, 12, 0.01);
    const BuildingDemo::ExportResult onePercent = BuildingDemo::Export(cache, changed, first.version);
    QUuid head = onePercent.version;
    BuildingDemo::Building current = changed;
    for (int v = 2; v < 20; ++v) {
        BuildingDemo::Change(current, 100 + v, 0.01);
        head = BuildingDemo::Export(cache, current, head).version;
    }
    BuildingDemo::Building late = current;
    BuildingDemo::Change(late, 999, 0.01);
    const BuildingDemo::ExportResult after20 = BuildingDemo::Export(cache, late, head);
    const BuildingDemo::ExportResult unchangedNext = unchangedAfterAnEndedSession();
    // The unchanged re-export in a fresh session after 20 versions, set
    // against the one after 1: what reading a long history adds.
    const BuildingDemo::ExportResult unchangedFresh20 = ExportInFreshSession(cache, late, after20.version, &open);
    // The same changes exported by fresh sessions, after 1 and after 20
    // versions. A stream takes a new version only on top of its newest, so
    // they go into a stream of their own with the same first version and
    // the same history in between.
    UseNewStream(cache);
    const QUuid otherFirst = BuildingDemo::Export(cache, building, QUuid()).version;
    const BuildingDemo::ExportResult onePercentFresh = ExportInFreshSession(cache, changed, otherFirst, &open);
    QUuid otherHead = onePercentFresh.version;
    current = changed;
    for (int v = 2; v < 20; ++v) {
        BuildingDemo::Change(current, 100 + v, 0.01);
        otherHead = BuildingDemo::Export(cache, current, otherHead).version;
    }
    const BuildingDemo::ExportResult after20Fresh = ExportInFreshSession(cache, late, otherHead, &open);

    // Wall times decide; the CPU times of the exporting thread (in
    // brackets) are the steadier reading on a machine shared with other work.
    std::printf("floor (hash de-duplication, mesh messages, one SQLite transaction): %.3f s [CPU %.3f s], %lld bytes\n",
                floor.seconds, floor.cpuSeconds, static_cast<long long>(floor.bytes));
    std::printf("content floor (the version's meshes, nodes with tags, properties and version row, filled and "
                "serialized directly, one SQLite transaction): %.3f s [CPU %.3f s], %lld bytes\n",
                content.seconds, content.cpuSeconds, static_cast<long long>(content.bytes));
    std::printf("first export:               %.3f s [CPU %.3f s], %lld bytes (content floor %lld bytes)  (%.2f x floor "
                "[CPU %.2f x]; target <= 3; %.2f x content floor [CPU %.2f x])\n",
                first.seconds, first.cpuSeconds, static_cast<long long>(first.bytesWritten),
                static_cast<long long>(content.bytes), first.seconds / floor.seconds, first.cpuSeconds / floor.cpuSeconds, first.seconds / content.seconds,
                first.cpuSeconds / content.cpuSeconds);
    PrintUnchanged("unchanged re-export, same session: ", unchanged, first, "; target <= 0.5, no version");
    PrintUnchanged("unchanged re-export, fresh session:", unchangedFresh, first, "; target <= 0.5, no version");
    PrintUnchanged("unchanged re-export, session after one that ended:", unchangedNext, first, "");
    std::printf("unchanged re-export, fresh session after 20 versions: %.3f s [CPU %.3f s], %s  (%.2f x after 1 "
                "[CPU %.2f x])\n",
                unchangedFresh20.seconds, unchangedFresh20.cpuSeconds,
                unchangedFresh20.version == after20.version ? "no version" : "A VERSION WAS WRITTEN",
                unchangedFresh20.seconds / unchangedFresh.seconds,
                unchangedFresh20.cpuSeconds / unchangedFresh.cpuSeconds);
    std::printf("  (the session's first re-export, which reads the first version: %.3f s [CPU %.3f s])\n",
                firstRead.seconds, firstRead.cpuSeconds);
    std::printf("1%% change after 1 version:  %.3f s [CPU %.3f s], %lld bytes  (%.2f%% of first's bytes; target <= 3%%)\n",
                onePercent.seconds, onePercent.cpuSeconds, static_cast<long long>(onePercent.bytesWritten),
                100.0 * onePercent.bytesWritten / std::max<qint64>(1, first.bytesWritten));
    std::printf("1%% change after 20 versions: %.3f s [CPU %.3f s], %lld bytes  (%.2f x the cost after 1 [CPU %.2f x]; "
                "target <= 1.3)\n",
                after20.seconds, after20.cpuSeconds, static_cast<long long>(after20.bytesWritten),
                after20.seconds / onePercent.seconds, after20.cpuSeconds / onePercent.cpuSeconds);
    std::printf("  the same, fresh session:   after 1 %.3f s [CPU %.3f s], after 20 %.3f s [CPU %.3f s], %lld bytes  "
                "(%.2f x [CPU %.2f x])\n",
                onePercentFresh.seconds, onePercentFresh.cpuSeconds, after20Fresh.seconds, after20Fresh.cpuSeconds,
                static_cast<long long>(after20Fresh.bytesWritten), after20Fresh.seconds / onePercentFresh.seconds,
                after20Fresh.cpuSeconds / onePercentFresh.cpuSeconds);
    // Measured apart; the profiling runs (--only) never get here, so no
    // sampling thread adds to their instruction counts.
    PrintFirstExportMemory(model);
    const BuildingDemo::ExportResult* results[] = {&first,          &firstRead,       &unchanged,
                                                   &unchangedFresh, &unchangedNext,   &onePercentFresh,
                                                   &onePercent,     &after20,         &after20Fresh,
                                                   &unchangedFresh20};
    for (const BuildingDemo::ExportResult* r : results)
        if (!r->error.isEmpty())
            std::printf("export error: %s\n", qPrintable(r->error));
}


// The shared-mesh model's unchanged re-export in a session that exported
// other streams first, against the same re-export in a fresh session: the
// session exports one copy of the building (the house) on a stream of its
// own, re-exports it unchanged and changed, then exports the model and
// re-exports it unchanged. Every re-export here reads the first version of
// its stream. The fresh session is measured twice: at the same point (right
// after its stream's first export, on a second stream of the model) and
// after the session's own re-export, the order in which the cost was first
// compared; the process's first re-export after a first export grows the
// heap, whichever session makes it.
void RunAfterEarlierStreams(int copies)
{
    QTemporaryDir folder;
    BuildingDemo::Cache cache(folder.path());
    std::vector<std::unique_ptr<ModelExporterUI>> open;
    const Model houseModel = SharedMeshModel(1);
    const Model model = SharedMeshModel(copies);
    const BuildingDemo::Building house =
        BuildingDemo::Generate(houseModel.objects, houseModel.triangles, 11, houseModel.features);
    const BuildingDemo::Building building = BuildingDemo::Generate(model.objects, model.triangles, 11, model.features);
    std::printf("\n== after earlier streams: a house of %d objects on a stream of its own, then %d objects, "
                "%d triangles (%d copies sharing their meshes) ==\n",
                house.ObjectCount(), building.ObjectCount(), building.TriangleCount(), copies);

    const QUuid modelStream = cache.modelStreamId;
    UseNewStream(cache);
    const BuildingDemo::ExportResult houseFirst = BuildingDemo::Export(cache, house, QUuid());
    const BuildingDemo::ExportResult houseUnchanged = BuildingDemo::Export(cache, house, houseFirst.version);
    BuildingDemo::Building changedHouse = house;
    BuildingDemo::Change(changedHouse, 12, 0.01);
    const BuildingDemo::ExportResult houseChanged = BuildingDemo::Export(cache, changedHouse, houseFirst.version);

    cache.modelStreamId = modelStream;
    const BuildingDemo::ExportResult first = BuildingDemo::Export(cache, building, QUuid());
    const BuildingDemo::ExportResult unchanged = BuildingDemo::Export(cache, building, first.version);

    UseNewStream(cache);
    const BuildingDemo::ExportResult secondFirst = BuildingDemo::Export(cache, building, QUuid());
    const BuildingDemo::ExportResult freshAtTheSamePoint =
        ExportInFreshSession(cache, building, secondFirst.version, &open);

    cache.modelStreamId = modelStream;
    const BuildingDemo::ExportResult freshAfter = ExportInFreshSession(cache, building, first.version, &open);

    std::printf("first export:               %.3f s [CPU %.3f s]\n", first.seconds, first.cpuSeconds);
    PrintUnchanged("unchanged re-export, session that exported other streams first:", unchanged, first, "");
    PrintUnchanged("unchanged re-export, fresh session right after the first export:", freshAtTheSamePoint,
                   secondFirst, "");
    PrintUnchanged("unchanged re-export, fresh session after the session's re-export:", freshAfter, first, "");
    const double same = unchanged.seconds / first.seconds, sameCpu = unchanged.cpuSeconds / first.cpuSeconds;
    std::printf("  the session's share of its first export against the fresh session's at the same point: %.2f x "
                "[CPU %.2f x]; target <= 1\n",
                same / (freshAtTheSamePoint.seconds / secondFirst.seconds),
                sameCpu / (freshAtTheSamePoint.cpuSeconds / secondFirst.cpuSeconds));
    const BuildingDemo::ExportResult* results[] = {&houseFirst, &houseUnchanged,      &houseChanged, &first,
                                                   &unchanged,  &secondFirst,         &freshAtTheSamePoint,
                                                   &freshAfter};
    for (const BuildingDemo::ExportResult* r : results)
        if (!r->error.isEmpty())
            std::printf("export error: %s\n", qPrintable(r->error));
    if (houseUnchanged.version != houseFirst.version || houseChanged.version == houseFirst.version)
        std::printf("the house's re-exports did not give \"no version\" and a new version\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    QList<Model> models;
    bool sharedOnly = false;
    int copies = 100;
    Stop stop = Stop::Never;
    int repeat = 1;
    bool afterStreamsOnly = false;
    bool memoryOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--objects") && i + 3 < argc && !std::strcmp(argv[i + 2], "--triangles"))
            models.append(PlainModel(std::atoi(argv[i + 1]), std::atoi(argv[i + 3])));
        if (!std::strcmp(argv[i], "--shared"))
            sharedOnly = true;
        if (!std::strcmp(argv[i], "--copies") && i + 1 < argc)
            copies = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            stop = !std::strcmp(argv[i + 1], "first") ? Stop::AfterFirst : Stop::AfterUnchanged;
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--after-streams"))
            afterStreamsOnly = true;
        if (!std::strcmp(argv[i], kMemoryFlag))
            memoryOnly = true;
    }
    if (sharedOnly)
        models = {SharedMeshModel(copies)};
    const bool defaultModels = models.isEmpty() && !afterStreamsOnly;
    if (defaultModels)
        models = {PlainModel(10000, 1000000), PlainModel(50000, 5000000), SharedMeshModel(copies)};
    if (memoryOnly) {
        for (const Model& model : models)
            MeasureFirstExportMemory(model);
        return 0;
    }
    for (const Model& model : models)
        Run(model, stop, repeat);
    if (afterStreamsOnly || ((sharedOnly || defaultModels) && stop == Stop::Never))
        RunAfterEarlierStreams(copies);
    return 0;
}

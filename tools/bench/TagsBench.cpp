// Tags through the exported C functions, as a host that turns an element's
// parameters into tags sends them: N distinct tag names on one object
// (addTagToObject), N objectHasTagName queries on it, and the first export's
// commit, against N tags on N objects (one each, the same N names), for N
// 5,000, 20,000 and 40,000. Each case is one first export of a file of its
// own into one cache; the counters give the CPU seconds of the tag calls,
// of the queries and of the commit. Target: the one-object cases linear in
// N, within a small factor of the many-object ones.
//
// The value changes, for N 2,500 and 5,000: N names on one object, then
// every value changed in the same transaction (change_s), then the commit;
// then an update export of that file giving every name a third value
// (update_s: its tag calls and its commit). Target: linear in N.
//
// The session is installed through the C interface's test hook on a fresh
// cache, in a temporary folder unless --cache names one (where the cache is
// left, for comparing what two builds stored); no desktop is needed.
//
// Usage: TagsBench [--cache folder] [benchmark options]

#include "BuildingModel.h"
#include "CorvaneModelExporter.h"
#include "ModelExporterCInterface.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace ModelExporterCInterface;

namespace {

CorvaneGuid Id(uint32_t kind, uint32_t n)
{
    return FromQUuid(QUuid(0x7a950000u + kind, 0x1e2d, 0x3c4b, 0x5a, 0x69, 0x78, 0x87, uint8_t(n >> 24),
                           uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)));
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

std::u16string Text(const char* prefix, int i)
{
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i).toStdU16String();
}

int exportsRun = 0;

// Announces a file of its own, opens its transaction and sends one small
// mesh and `objects` objects bound to it. False when the transaction did
// not open.
bool OpenWithObjects(const std::string& path, int objects)
{
    addExportFile(path.c_str(), Id(1, uint32_t(exportsRun)), "meters", nullptr);
    setupExportFiles();
    if (!openTransaction(path.c_str()))
        return false;
    const CorvaneGuid mesh = Id(2, 0);
    addVertex(mesh, 0, 0, 0);
    addVertex(mesh, 1, 0, 0);
    addVertex(mesh, 0, 1, 0);
    addTriangle(mesh, 0, 1, 2);
    exportMesh(mesh);
    for (int k = 0; k < objects; ++k) {
        const CorvaneGuid id = Id(3, uint32_t(k));
        createObject(id, u"Element");
        addObjectToParent(id, getModelId());
        setObjectWithMesh(id, mesh);
    }
    return true;
}

// One first export of a file of its own: `tags` distinct names spread
// over `objects` objects (object k gets names k, k + objects, ...), each
// object bound to one small mesh; then a query of every name on the object
// that carries it; then the commit. Records the CPU seconds of each step.
void ExportTags(benchmark::State& state, int objects, int tags)
{
    const std::string path = "C:/models/tags-" + std::to_string(++exportsRun) + ".rvt";
    if (!OpenWithObjects(path, objects)) {
        state.SkipWithError("openTransaction failed");
        return;
    }
    std::vector<std::u16string> names, values;
    names.reserve(size_t(tags));
    values.reserve(size_t(tags));
    for (int i = 0; i < tags; ++i) {
        names.push_back(Text("Parameter ", i));
        values.push_back(Text("value ", i % 97));
    }

    double t0 = CpuSeconds();
    for (int i = 0; i < tags; ++i)
        addTagToObject(names[size_t(i)].c_str(), values[size_t(i)].c_str(), Id(3, uint32_t(i % objects)));
    const double added = CpuSeconds() - t0;

    t0 = CpuSeconds();
    int found = 0;
    for (int i = 0; i < tags; ++i)
        found += objectHasTagName(Id(3, uint32_t(i % objects)), names[size_t(i)].c_str()) ? 1 : 0;
    const double queried = CpuSeconds() - t0;

    t0 = CpuSeconds();
    const bool committed = commitTransaction("tags");
    const double commit = CpuSeconds() - t0;

    if (!committed || found != tags)
        state.SkipWithError("the export failed or a tag was not found");
    state.counters["add_s"] = added;
    state.counters["query_s"] = queried;
    state.counters["commit_s"] = commit;
}

// Sends `tags` names on the one object, each with the value `value`.
void SendValues(const std::vector<std::u16string>& names, const char16_t* value)
{
    for (const std::u16string& name : names)
        addTagToObject(name.c_str(), value, Id(3, 0));
}

// The value changes on one object described at the top.
void ChangeValues(benchmark::State& state, int tags)
{
    const std::string path = "C:/models/values-" + std::to_string(++exportsRun) + ".rvt";
    std::vector<std::u16string> names;
    names.reserve(size_t(tags));
    for (int i = 0; i < tags; ++i)
        names.push_back(Text("Parameter ", i));
    if (!OpenWithObjects(path, 1)) {
        state.SkipWithError("openTransaction failed");
        return;
    }
    SendValues(names, u"a");
    double t0 = CpuSeconds();
    SendValues(names, u"b");
    const double changed = CpuSeconds() - t0;
    const bool first = commitTransaction("values");

    if (!OpenWithObjects(path, 1)) {
        state.SkipWithError("openTransaction of the update failed");
        return;
    }
    t0 = CpuSeconds();
    SendValues(names, u"c");
    const bool update = commitTransaction("values");
    const double updated = CpuSeconds() - t0;

    if (!first || !update)
        state.SkipWithError("an export failed");
    state.counters["change_s"] = changed;
    state.counters["update_s"] = updated;
}

void BM_ValuesChangedOnOneObject(benchmark::State& state)
{
    for (auto _ : state)
        ChangeValues(state, int(state.range(0)));
}

void BM_TagsOnOneObject(benchmark::State& state)
{
    for (auto _ : state)
        ExportTags(state, 1, int(state.range(0)));
}

void BM_TagsOnManyObjects(benchmark::State& state)
{
    for (auto _ : state)
        ExportTags(state, int(state.range(0)), int(state.range(0)));
}

}  // namespace

BENCHMARK(BM_TagsOnOneObject)->Arg(5000)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagsOnManyObjects)->Arg(5000)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValuesChangedOnOneObject)->Arg(2500)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // --cache folder: taken out before the benchmark library reads the rest.
    QString folder;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cache") == 0 && i + 1 < argc) {
            folder = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;

    InstallSession(nullptr);  // the application object and the drawable factory
    std::unique_ptr<QTemporaryDir> temporary;
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path() + QStringLiteral("/cache");
    }
    QDir().mkpath(folder);
    auto cache = std::make_unique<BuildingDemo::Cache>(folder);
    InstallSession(std::move(cache->session));

    benchmark::RunSpecifiedBenchmarks();
    deleteModelExporter();
    benchmark::Shutdown();
    return 0;
}

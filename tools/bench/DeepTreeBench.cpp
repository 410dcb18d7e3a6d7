// Deep object trees through the exported C functions: a host nests its
// objects in one chain (each object the only child of the one before, built
// from the top down), binds a small mesh to the bottom object and tags a few
// levels. Per depth it reports, for the first export and for the same chain
// exported again unchanged (announced again, as a host's next run), the
// time to open the transaction (which reads the previous version), to build
// the chain in it and to commit it. Target: the unchanged export at most a
// few times the first.
//
// The session is installed through the C interface's test hook on a fresh
// cache in a temporary folder; no desktop is needed.
//
// Usage: DeepTreeBench [--levels n]... [--build-only] [--children]
// (default: 10,000 and 50,000 levels). --build-only builds each chain and
// aborts the transaction, for timing the building alone. --children gives
// each level a child object of its own before the level is hung below the
// one above it, as hosts that build each level whole do.

#include "CorvaneModelExporter.h"
#include "ExportTestSupport.h"
#include "ExportTransaction.h"
#include "ModelExporterCInterface.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace ModelExporterCInterface;

namespace {

CorvaneGuid Level(int n)
{
    return FromQUuid(QUuid(uint(n), 0x5eed, 0x7a1e, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08));
}

const CorvaneGuid kMesh = FromQUuid(QUuid(0xfeedu, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa));
const char* const kPath = "C:/models/deep.rvt";

void Announce()
{
    addExportFile(kPath, FromQUuid(QUuid(0x0de0u, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8)), "meters", nullptr);
    setupExportFiles();
}

CorvaneGuid Child(int n)
{
    return FromQUuid(QUuid(uint(n), 0xc41d, 0x7a1e, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08));
}

// Builds the chain in the open transaction; returns the seconds taken.
double Build(int levels, bool children)
{
    QElapsedTimer timer;
    timer.start();
    CorvaneGuid parent = getModelId();
    for (int i = 1; i <= levels; ++i) {
        const CorvaneGuid id = Level(i);
        const std::u16string name = u"Level " + QString::number(i).toStdU16String();
        createObject(id, name.c_str());
        if (children) {
            createObject(Child(i), u"Child");
            addObjectToParent(Child(i), id);
        }
        addObjectToParent(id, parent);
        if (i % 10000 == 1)
            addTagToObject(u"Storey", name.c_str(), id);
        parent = id;
    }
    addVertex(kMesh, 0, 0, 0);
    addVertex(kMesh, 1, 0, 0);
    addVertex(kMesh, 0, 1, 0);
    addTriangle(kMesh, 0, 1, 2);
    exportMesh(kMesh);
    setObjectWithMesh(parent, kMesh);
    return timer.nsecsElapsed() / 1e9;
}

struct Export {
    double open = 0, build = 0, commit = 0;
    double Total() const { return open + build + commit; }
    bool ok = false;
    bool update = false;
};

Export Run(int levels, bool commit, bool children)
{
    Export e;
    Announce();
    QElapsedTimer opening;
    opening.start();
    if (!openTransaction(kPath))
        return e;
    e.open = opening.nsecsElapsed() / 1e9;
    e.update = !CurrentTransaction()->GetFileRecord().previousVersionId.isNull();
    e.build = Build(levels, children);
    if (!commit) {
        abortTransaction();
        e.ok = true;
        return e;
    }
    QElapsedTimer timer;
    timer.start();
    e.ok = commitTransaction("deep");
    e.commit = timer.nsecsElapsed() / 1e9;
    return e;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> depths;
    bool buildOnly = false;
    bool children = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--levels") == 0 && i + 1 < argc)
            depths.push_back(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--build-only") == 0)
            buildOnly = true;
        else if (std::strcmp(argv[i], "--children") == 0)
            children = true;
        else {
            std::fprintf(stderr, "usage: %s [--levels n]... [--build-only] [--children]\n", argv[0]);
            return 2;
        }
    }
    if (depths.empty())
        depths = {10000, 50000};

    InstallSession(nullptr);  // the application object and the drawable factory
    int failures = 0;
    for (int levels : depths) {
        auto cache = std::make_unique<ExportTest::Cache>();
        InstallSession(std::move(cache->session));
        if (buildOnly) {
            const Export e = Run(levels, false, children);
            std::printf("%6d levels%s: build %.3f s\n", levels, children ? " each holding a child" : "", e.build);
        } else {
            const Export first = Run(levels, true, children);
            std::printf("%6d levels: first     open %.3f s, build %.3f s, commit %.3f s, total %.3f s%s\n", levels,
                        first.open, first.build, first.commit, first.Total(), first.ok ? "" : " FAILED");
            std::fflush(stdout);
            const Export again = Run(levels, true, children);
            std::printf("%6d levels: unchanged open %.3f s, build %.3f s, commit %.3f s, total %.3f s%s%s "
                        "(%.2fx the first)\n",
                        levels, again.open, again.build, again.commit, again.Total(), again.ok ? "" : " FAILED",
                        again.update ? "" : " (not an update)", first.Total() > 0 ? again.Total() / first.Total() : 0.0);
            failures += !first.ok || !again.ok || !again.update;
        }
        std::fflush(stdout);
        deleteModelExporter();
    }
    return failures ? 1 : 0;
}

// Host geometry calls through the exported C functions, each beside as many
// ordinary points:
// 1. addVertex of 120,000 points whose x is not a number, against 120,000
//    ordinary points;
// 2. exportMesh of a 120,000-point mesh that transformVertices made NaN
//    (a matrix entry that is not a number), against the same mesh turned by
//    an ordinary matrix;
// 3. 40,000 addLine segments, against 80,000 addVertex calls, with the
//    host allocating a little memory between its calls (as hosts do while
//    they walk their model), so that the mesh's array cannot simply grow in
//    place.
// Each case runs in an open transaction that is then aborted; the fastest
// of the rounds (--rounds n, default 3) is reported, wall time of the calls.
// Target: each NaN or line case within a small factor of its ordinary one.
//
// The session is installed through the C interface's test hook on a fresh
// cache in a temporary folder; no desktop is needed.
//
// Usage: HostGeometryBench [--points n] [--segments n] [--rounds n] [--only points|transform|lines]

#include "CorvaneModelExporter.h"
#include "ExportTestSupport.h"
#include "ModelExporterCInterface.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace ModelExporterCInterface;

namespace {

const CorvaneGuid kMesh = FromQUuid(QUuid(0x9e0u, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa));
const char* const kPath = "C:/models/geometry.rvt";
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The seconds `calls` takes in a transaction of its own (aborted after).
double InTransaction(const std::function<void()>& prepare, const std::function<void()>& calls)
{
    addExportFile(kPath, FromQUuid(QUuid(0x9e1u, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8)), "meters", nullptr);
    setupExportFiles();
    if (!openTransaction(kPath))
        return -1.0;
    prepare();
    QElapsedTimer timer;
    timer.start();
    calls();
    const double seconds = timer.nsecsElapsed() / 1e9;
    abortTransaction();
    return seconds;
}

double Fastest(int rounds, const std::function<void()>& prepare, const std::function<void()>& calls)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r)
        best = std::min(best, InTransaction(prepare, calls));
    return best;
}

// n points along x (a host's polyline or a row of a grid), x replaced by
// NaN when asked: then all of them are the same point to the look-up.
void AddPoints(int n, bool nanX)
{
    for (int k = 0; k < n; ++k)
        addVertex(kMesh, nanX ? kNan : 0.001 * k, 0.5, 0.25);
}

// A triangulated grid of about n points.
void AddGridMesh(int n)
{
    const int side = int(std::ceil(std::sqrt(double(n))));
    for (int k = 0; k < side * side; ++k)
        addVertex(kMesh, 0.05 * (k % side), 0.05 * (k / side), 0.01 * (k % 7));
    for (int i = 0; i + 1 < side; ++i)
        for (int j = 0; j + 1 < side; ++j) {
            const int k = i * side + j;
            addTriangle(kMesh, k, k + side, k + 1);
            addTriangle(kMesh, k + 1, k + side, k + side + 1);
        }
}

void Report(const char* what, double ordinary, double other, const char* ordinaryName, const char* otherName)
{
    std::printf("%-44s %s %.3f s, %s %.3f s (%.1fx)\n", what, ordinaryName, ordinary, otherName, other,
                ordinary > 0 ? other / ordinary : 0.0);
    std::fflush(stdout);
}

int Arg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int points = Arg(argc, argv, "--points", 120000);
    const int segments = Arg(argc, argv, "--segments", 40000);
    const int rounds = Arg(argc, argv, "--rounds", 3);
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    const auto runs = [only](const char* name) { return !only || std::strcmp(only, name) == 0; };

    InstallSession(nullptr);  // the application object and the drawable factory
    auto cache = std::make_unique<ExportTest::Cache>();
    InstallSession(std::move(cache->session));

    const auto nothing = [] {};
    if (runs("points"))
        Report(QStringLiteral("addVertex, %1 points:").arg(points).toUtf8().constData(),
               Fastest(rounds, nothing, [&] { AddPoints(points, false); }),
               Fastest(rounds, nothing, [&] { AddPoints(points, true); }), "ordinary", "x NaN");

    const double turn[16] = {0.6, 0.8, 0, 0, -0.8, 0.6, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    double broken[16];
    std::copy(turn, turn + 16, broken);
    broken[0] = kNan;
    if (runs("transform"))
        Report(QStringLiteral("exportMesh, %1-point mesh transformed:").arg(points).toUtf8().constData(),
               Fastest(rounds, [&] { AddGridMesh(points); transformVertices(kMesh, turn); }, [] { exportMesh(kMesh); }),
               Fastest(rounds, [&] { AddGridMesh(points); transformVertices(kMesh, broken); },
                       [] { exportMesh(kMesh); }),
               "ordinary", "made NaN");

    if (!runs("lines")) {
        deleteModelExporter();
        return 0;
    }
    // Between its calls the host keeps a little memory of its own.
    std::vector<std::unique_ptr<char[]>> hostMemory;
    const auto allocate = [&hostMemory](int k) { hostMemory.emplace_back(new char[48 + (k % 5) * 16]); };
    const int side = 200;
    const double vertexSeconds = Fastest(rounds, nothing, [&] {
        for (int k = 0; k < 2 * segments; ++k) {
            addVertex(kMesh, 0.05 * (k % side), 0.05 * (k / side), 0.0);
            allocate(k);
        }
    });
    hostMemory.clear();
    const double lineSeconds = Fastest(rounds, nothing, [&] {
        for (int k = 0; k < segments; ++k) {
            addLine(kMesh, 0.05 * (k % side), 0.05 * (k / side), 0.0, 0.05 * (k % side), 0.05 * (k / side), 1.0);
            allocate(k);
        }
    });
    hostMemory.clear();
    Report(QStringLiteral("%1 addLine segments, host allocating:").arg(segments).toUtf8().constData(), vertexSeconds,
           lineSeconds, QStringLiteral("%1 addVertex").arg(2 * segments).toUtf8().constData(), "addLine");

    deleteModelExporter();
    return 0;
}

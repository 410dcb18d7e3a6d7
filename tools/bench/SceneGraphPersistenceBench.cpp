// Export of a long-lived model stream: a model of 100,000 nodes and
// 1,000,000 triangles stored as version 1, then 20 versions each changing 1%
// of it. Per version: the time to store it, to explode it, and to load the
// latest version with LoadSceneGraph (best of three loads), and the
// statements each step ran.
// Version 20 must cost no more than 1.3 times version 2. Then the reads an
// export compares against (node rows, meshes), one call each and batched,
// and the replay the exporter runs to read the previous version: all three
// streams of the whole chain, every diff put to the filter, which takes
// the mesh and property diffs itself (best of five).
//
//   SceneGraphPersistenceBench [nodes] [versions] [--replay-only]
//
// With --replay-only, only the first version and the versions asked for are
// written (no explosion, no per-version loads) before the replay is timed.

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QElapsedTimer>

#include "DrawableFactory.h"
#include "MeshData.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistenceTestSupport.h"

using namespace SceneGraphPersistenceTest;

namespace {
// Wants every stream and every diff, as the exporter's capture does; node
// diffs go on to the tree, mesh and property diffs stop here.
class CaptureAll : public SceneGraphDiffLoadFilter {
public:
    bool WantsMeshDataDiffs() override { return true; }
    bool WantsObjectPropertyDiffs() override { return true; }
    bool FiltersEachDiff() override { return true; }
    bool AcceptDiff(const QUuid&, const q4pb::SceneGraphDiff& diff) override
    {
        ++seen;
        switch (diff.diff_type()) {
        case q4pb::SceneGraphDiff::ADD_MESH_DATA:
            meshBytes += diff.mesh_data().vertex_coord_size();
            return false;
        case q4pb::SceneGraphDiff::REMOVE_MESH_DATA:
        case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
        case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY:
        case q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY: return false;
        default: return true;
        }
    }
    qint64 seen = 0;
    qint64 meshBytes = 0;
};

struct Step {
    double seconds = 0;
    qint64 statements = 0;
};

template <class Work>
Step measure(SceneGraphPersistence_SQL* sg, Work work)
{
    const qint64 before = sg->StatementCount();
    QElapsedTimer timer;
    timer.start();
    work();
    return {timer.nsecsElapsed() / 1e9, sg->StatementCount() - before};
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    const int nodes = argc > 1 ? atoi(argv[1]) : 100000;
    const int versions = argc > 2 ? atoi(argv[2]) : 20;
    const bool replayOnly = argc > 3 && !strcmp(argv[3], "--replay-only");
    const int meshes = nodes / 100;  // 1,000 triangles each

    Cache cache;
    SceneGraphPersistence_SQL* sg = cache.module();
    ModelWriter writer(sg, cache, 2026);
    writer.listLimit = 15500000;
    bool ok = true;
    auto explode = [&] {
        const PersistenceManagerResult r = sg->ExplodeSceneGraphNodes(writer.id(), writer.latest(), cache.firmId);
        ok = ok && r.success;
    };
    auto load = [&] {
        SceneGraphRootNode root;
        const PersistenceManagerResult r =
            sg->LoadSceneGraph(writer.id(), writer.latest(), &root, cache.firmId, nullptr, nullptr);
        ok = ok && r.success;
    };
    // The exporter's replay of the latest version into a fresh root.
    auto replay = [&] {
        Step best;
        qint64 seen = 0;
        for (int run = 0; run < 5; ++run) {
            CaptureAll capture;
            const Step step = measure(sg, [&] {
                SceneGraphRootNode root;
                const PersistenceManagerResult r =
                    sg->LoadSceneGraph(writer.id(), writer.latest(), &root, cache.firmId, &capture, nullptr);
                ok = ok && r.success;
            });
            if (run == 0 || step.seconds < best.seconds)
                best = step;
            seen = capture.seen;
        }
        std::printf("replay of the latest version, all streams filtered: %.3f s (%lld statements, %lld diffs)\n",
                    best.seconds, static_cast<long long>(best.statements), static_cast<long long>(seen));
    };
    if (replayOnly) {
        writer.WriteFirstVersion(nodes, meshes, 12);
        for (int v = 1; v <= versions; ++v)
            writer.WriteChangedVersion(0.01);
        replay();
        return ok ? 0 : 1;
    }
    std::printf("version  store_s  explode_s  load_s  total_s  store_stmts  explode_stmts  load_stmts\n");
    QList<double> totals;
    for (int v = 1; v <= versions + 1; ++v) {
        const Step store = measure(sg, [&] {
            if (v == 1)
                writer.WriteFirstVersion(nodes, meshes, 12);
            else
                writer.WriteChangedVersion(0.01);
        });
        const Step exploded = measure(sg, explode);
        // Loading changes nothing stored: the best of three runs, so that a
        // busy machine does not decide the figure.
        Step loaded = measure(sg, load);
        for (int run = 1; run < 3; ++run) {
            const Step again = measure(sg, load);
            if (again.seconds < loaded.seconds)
                loaded = again;
        }
        const double total = store.seconds + exploded.seconds + loaded.seconds;
        totals << total;
        std::printf("%7d  %7.2f  %9.2f  %6.2f  %7.2f  %11lld  %13lld  %10lld\n", v, store.seconds, exploded.seconds,
                    loaded.seconds, total, static_cast<long long>(store.statements),
                    static_cast<long long>(exploded.statements), static_cast<long long>(loaded.statements));
        std::fflush(stdout);
    }
    // The reads an export compares against, on the latest version: every
    // node row and every mesh the version uses, one call each and batched.
    {
        const QUuid id = writer.id(), version = writer.latest();
        QSet<QUuid> nodeIds, meshIds;
        for (SceneGraphNode* node : writer.nodes()) {
            nodeIds.insert(node->GetGuid());
            if (node->NodeType() == SceneGraphNode::MESH_NODE)
                meshIds.insert(static_cast<MeshNode*>(node)->GetMeshDataGuid());
        }
        const Step singleNodes = measure(sg, [&] {
            for (const QUuid& nodeId : nodeIds) {
                q4pb::SceneGraphNode message;
                ok = sg->LoadMeshNode(id, version, nodeId, message, false, cache.firmId).success && ok;
            }
        });
        const Step batchNodes = measure(sg, [&] {
            QHash<QUuid, q4pb::SceneGraphNode> nodes;
            ok = sg->LoadMeshNodes(id, version, nullptr, nodes, cache.firmId).success && ok;
            ok = ok && nodes.size() == nodeIds.size();
        });
        const Step singleMeshes = measure(sg, [&] {
            for (const QUuid& meshId : meshIds) {
                q4pb::MeshData mesh;
                ok = sg->LoadMeshDataById(id, version, meshId, mesh, cache.firmId).success && ok;
            }
        });
        const Step batchMeshes = measure(sg, [&] {
            QHash<QUuid, q4pb::MeshData> meshes;
            ok = sg->LoadMeshDataByIds(id, version, meshIds, meshes, cache.firmId).success && ok;
            ok = ok && meshes.size() == meshIds.size();
        });
        std::printf("latest version, %d node rows: one call each %.2f s (%lld statements), batched %.2f s (%lld)\n",
                    static_cast<int>(nodeIds.size()), singleNodes.seconds,
                    static_cast<long long>(singleNodes.statements), batchNodes.seconds,
                    static_cast<long long>(batchNodes.statements));
        std::printf("latest version, %d meshes: one call each %.2f s (%lld statements), batched %.2f s (%lld)\n",
                    static_cast<int>(meshIds.size()), singleMeshes.seconds,
                    static_cast<long long>(singleMeshes.statements), batchMeshes.seconds,
                    static_cast<long long>(batchMeshes.statements));
    }
    replay();
    if (totals.size() > 2) {
        // Version 2 is the first changed version; the last is the newest.
        const double ratio = totals.last() / totals[1];
        std::printf("last changed version / version 2 = %.3f (limit 1.3)%s\n", ratio, ok ? "" : "  FAILURES");
        return ok && ratio <= 1.3 ? 0 : 1;
    }
    return ok ? 0 : 1;
}

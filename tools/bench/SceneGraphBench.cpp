// Scene-graph benchmark: a generated model of 100,000 nodes and about
// 1,000,000 triangles, built through the calls a host makes (one AddVertex
// per triangle corner), written to and read from its scene-graph message,
// and turned into diffs that are replayed into an empty root.
//
// Usage: SceneGraphBench [groups] (default 1000 groups of 99 mesh nodes).

#include "Basis/GuidHelper.h"
#include "DrawableFactory.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "Q4ProtocolBuffers/ProtoParse.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"

#include <QElapsedTimer>

#include <sys/resource.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Linux gives ru_maxrss in kilobytes, so the division yields megabytes. It is the highest resident
// size reached so far, so memory already freed still counts.
long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A curved sheet of 32 x 16 quads (1,024 triangles), each corner added as a
// host does: one AddVertex and one AddNormal per corner.
MeshDataPtr MakeSheet(int index)
{
    MeshDataPtr mesh(new MeshData(QStringLiteral("sheet %1").arg(index)));
    // The x offset and the phase of the sine both depend on index, so sheets differ in their
    // coordinates: sheet 3 starts at x = 1021.
    const double ox = 1000.0 + index * 7.0;
    auto corner = [&](int i, int j) {
        const double x = ox + i * 0.25, y = j * 0.25, z = 0.1 * std::sin(i * 0.3 + index);
        return std::array<double, 3>{x, y, z};
    };
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 16; ++j) {
            // The corners run round the quad and both triangles use the diagonal from 0 to 2.
            // Shared corners are added again each time, so a quad costs 6 AddVertex calls and a
            // sheet 512 * 6 = 3,072.
            const std::array<double, 3> quad[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1),
                                                    corner(i, j + 1)};
            const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& t : tri) {
                int v[3], n[3];
                for (int k = 0; k < 3; ++k) {
                    v[k] = mesh->AddVertex(quad[t[k]][0], quad[t[k]][1], quad[t[k]][2]);
                    n[k] = mesh->AddNormal(MeshPoint(0, 0, 1));
                }
                mesh->AddTriangle(MeshTriangle(v[0], v[1], v[2], n[0], n[1], n[2]));
            }
        }
    return mesh;
}

// Lists the diffs so that each follows what it refers to: mesh data, the root's own fields, the
// nodes with parents before children, then the tags. main replays them one by one in this order.
q4pb::SceneGraphDiffList DiffsOf(SceneGraphRootNode& root)
{
    q4pb::SceneGraphDiffList list;
    GuidHelper::ToProto(root.GetGuid(), list.mutable_scene_id());
    GuidHelper::ToProto(QUuid::createUuid(), list.mutable_resulting_version());
    MeshGuidLister lister;
    root.Accept(lister);
    for (const QUuid& guid : lister.Guids()) {
        MeshDataPtr mesh;
        // The loop ends only when Lookup returns true, so a listed mesh has to be in the
        // repository; main inserts the meshes before any node refers to them.
        while (!MeshDataRepository::Instance().Lookup(guid, mesh)) {
        }
        q4pb::SceneGraphDiff* diff = list.add_diff_list();
        diff->set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
        mesh->ToProto(diff->mutable_mesh_data());
    }
    q4pb::SceneGraphNode rootMessage;
    root.ToProto(&rootMessage, false);
    // The replay target already has a root, so this one goes out as an update and only its
    // descendants as adds.
    BuildUpdateNodeDiff(list.add_diff_list(), QUuid(), rootMessage);
    // The stack gives a depth-first walk without recursion. Children are pushed last to first, so
    // they pop in their own order: group 0, object 0.0 to object 0.98, then group 1.
    std::vector<SceneGraphNode*> stack(root.GetChildren().rbegin(), root.GetChildren().rend());
    while (!stack.empty()) {
        SceneGraphNode* node = stack.back();
        stack.pop_back();
        BuildAddNodeDiff(list.add_diff_list(), node);
        const auto& kids = node->GetChildren();
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.push_back(kids[i]);
    }
    QSet<QString> names;
    SceneGraphRootNode::CollectTagNamesInSubtree(&root, names, true, true);
    // Tags are set on node GUIDs, so their diffs come after the nodes. The order of the names is
    // that of a QSet and may change between runs.
    for (const QString& name : names)
        AddCategoryTagSetDiffs(&list, q4pb::SceneGraphDiff::ADD_TAGS, name, root.GetTagValuesByName(name));
    return list;
}

}  // namespace

int main(int argc, char** argv)
{
    const int groups = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int meshesPerGroup = 99;
    DrawableFactory::SetInstance(new DrawableFactory);

    QElapsedTimer timer;
    timer.start();
    auto root = std::make_unique<SceneGraphRootNode>();
    root->SetName("Benchmark");
    long triangles = 0;
    QList<MeshDataPtr> meshes;
    for (int g = 0; g < groups; ++g) {
        MeshDataPtr mesh = MakeSheet(g);
        triangles += mesh->GetTriangleCount();
        MeshDataRepository::Instance().Insert(mesh);
        meshes.append(mesh);
    }
    const InternedTag category(QStringLiteral("Category"), QStringLiteral("Walls"));
    for (int g = 0; g < groups; ++g) {
        auto* group = new MeshNode;
        group->SetName(QStringLiteral("group %1").arg(g));
        root->AddChild(group);
        root->SetTag(InternedTag(QStringLiteral("Level"), QString::number(g % 20)), group->GetGuid(), true);
        for (int k = 0; k < meshesPerGroup; ++k) {
            auto* node = new MeshNode;
            node->SetName(QStringLiteral("object %1.%2").arg(g).arg(k));
            Matrix4x4 t;
            t.Translate(k, g, 0);
            node->SetTransform(t);
            // Neighbouring groups share meshes: with 1000 groups, group 999 takes mesh 999 for k =
            // 0 and mesh 0 for k = 1, and each mesh serves 99 nodes. The triangle total counts
            // each mesh once, however many nodes use it.
            node->SetMeshDataGuid(meshes[(g + k) % groups]->GetGuid());
            group->AddChild(node);
            if (k % 3 == 0)
                root->SetTag(category, node->GetGuid(), true);
        }
    }
    meshes.clear();
    // restart() returns the elapsed time and starts the next measurement at once, so whatever
    // stands between two calls belongs to the later figure. The parse time, for instance, includes
    // message.Clear().
    const qint64 buildMs = timer.restart();
    // Each group counts itself and its 99 mesh nodes, and the 1 is the root: 1000 groups give
    // 100,001.
    const int nodes = groups * (meshesPerGroup + 1) + 1;

    q4pb::SceneGraph message;
    root->ToSceneGraphProto(&message);
    const qint64 toProtoMs = timer.restart();
    const std::string bytes = message.SerializeAsString();
    const qint64 serializeMs = timer.restart();
    message.Clear();

    q4pb::SceneGraph parsed;
    if (!ProtoParse::FromString(parsed, bytes, 1000)) {
        std::fprintf(stderr, "parse failed\n");
        return 1;
    }
    const qint64 parseMs = timer.restart();
    // This graph lives until main returns, as do root and replay, so the peak memory printed at
    // the end covers all three.
    auto copy = std::make_unique<SceneGraphRootNode>();
    copy->FromSceneGraphProto(parsed);
    const qint64 fromProtoMs = timer.restart();
    parsed.Clear();

    const q4pb::SceneGraphDiffList diffs = DiffsOf(*root);
    const size_t diffBytes = diffs.ByteSizeLong();
    const qint64 buildDiffsMs = timer.restart();
    SceneGraphRootNode replay;
    int failed = 0;
    // A failed diff is counted and the replay goes on; any failure turns the exit code to 1 after
    // the figures are printed.
    for (const q4pb::SceneGraphDiff& diff : diffs.diff_list())
        if (!SceneGraphDiffHelper::ApplyTo(diff, &replay))
            ++failed;
    const qint64 applyMs = timer.restart();

    std::printf("nodes                         %d\n", nodes);
    std::printf("triangles                     %ld (%d distinct meshes)\n", triangles, groups);
    std::printf("build (AddVertex per corner)  %lld ms\n", static_cast<long long>(buildMs));
    std::printf("ToSceneGraphProto             %lld ms\n", static_cast<long long>(toProtoMs));
    std::printf("serialize                     %lld ms, %zu bytes\n", static_cast<long long>(serializeMs),
                bytes.size());
    std::printf("message bytes per triangle    %.2f\n", double(bytes.size()) / double(triangles));
    std::printf("parse (ProtoParse)            %lld ms\n", static_cast<long long>(parseMs));
    std::printf("FromSceneGraphProto           %lld ms\n", static_cast<long long>(fromProtoMs));
    std::printf("diffs built                   %d diffs, %zu bytes, %lld ms\n", diffs.diff_list_size(), diffBytes,
                static_cast<long long>(buildDiffsMs));
    std::printf("ApplyTo replay                %lld ms (%d failed)\n", static_cast<long long>(applyMs), failed);
    std::printf("peak memory                   %ld MB\n", PeakMegabytes());
    return failed == 0 ? 0 : 1;
}

/*
 * Sets up SQLite caches in a folder and writes synthetic model versions into them. ModelWriter
 * keeps a tree in memory, changes it at random and records each change as a diff, so the tree can
 * later be compared with what the module loads. WriteFirstVersion() has to come first, because
 * WriteChangedVersion() draws from the tree and the mesh ids it built. Both end in
 * WriteVersionAs(), which splits the diffs into lists, stores them, and stores the header last.
 * The member `current` links the versions: it is the previous version of the next write and moves
 * on after it.
 */
#include "SceneGraphPersistenceTestSupport.h"

#include <QDateTime>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "Matrix4x4.h"
#include "ObjectProperty.h"
#include "MeshData.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"

namespace SceneGraphPersistenceTest {

// The cache folder lies inside the temporary directory, which QTemporaryDir removes when it is
// destroyed. Members are destroyed in reverse order of declaration, so the manager goes before the
// directory it has files in; keep `directory` declared ahead of `manager`.
Cache::Cache() : directory(new QTemporaryDir)
{
    cacheFolder = directory->path() + QStringLiteral("/PersistenceManagerSQL");
    QDir().mkpath(cacheFolder);
    manager = std::make_unique<PersistenceManager_SQL>(cacheFolder, false, QString(), false, nullptr);
}

// Opens a folder that the caller owns: `directory` stays null, so nothing is deleted at the end.
// The firm and project ids are new random ones here too, so a test that reopens another cache's
// folder has to copy that cache's ids to address the same data.
Cache::Cache(const QString& existingFolder) : cacheFolder(existingFolder)
{
    manager = std::make_unique<PersistenceManager_SQL>(cacheFolder, false, QString(), false, nullptr);
}

QString Cache::folder() const { return cacheFolder; }

SceneGraphPersistence_SQL* Cache::module() const
{
    // The cast is unchecked and holds only while the factory registered for the scene-graph module
    // creates a SceneGraphPersistence_SQL.
    return static_cast<SceneGraphPersistence_SQL*>(manager->GetSceneGraphPersistence());
}

// Opened for writing: tests set their rows up through it.
QSqlDatabase Cache::sceneGraphDb(const QUuid& id) const
{
    return manager->GetSceneGraphDatabase(id, firmId, DatabaseUse::Write).database;
}

// A null `previous` makes the header that of a first version. The three counts are taken as given
// and not checked against stored lists, which lets a test announce more lists than it has written.
q4pb::SceneGraphInfo MakeInfo(const QUuid& id, const QUuid& version, const QUuid& previous, int nodeLists,
                              int meshLists, int propertyLists)
{
    q4pb::SceneGraphInfo info;
    GuidHelper::ToProto(id, info.mutable_id());
    GuidHelper::ToProto(version, info.mutable_version());
    GuidHelper::ToProto(previous, info.mutable_previous_version());
    info.set_num_node_diff_lists(nodeLists);
    info.set_num_mesh_data_diff_lists(meshLists);
    info.set_num_object_property_diff_lists(propertyLists);
    info.set_name("Model");
    // The time is fixed, so headers made here tie on their timestamp; a test that needs an order
    // in time overwrites it.
    DateTimeHelper::Convert(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC), info.mutable_timestamp());
    GuidHelper::ToProto(QUuid::createUuid(), info.mutable_created_by());
    info.set_created_by_name("Ada");
    info.set_source_file_name("model.rvt");
    return info;
}

// The seed fixes the random draws, but the guids come from QUuid::createUuid() and differ from run
// to run. `module` and `cache` are only referred to, so both must outlive the writer.
ModelWriter::ModelWriter(SceneGraphPersistence_SQL* module, const Cache& cache, unsigned seed)
    : module(module), cache(cache), random(seed), model(new SceneGraphRootNode)
{
    // The root's guid doubles as the id of the stored stream.
    model->SetGuid(modelId);
    model->SetName(QStringLiteral("Model"));
    model->isPMRoot = true;
}

ModelWriter::~ModelWriter() = default;

// Walks with an explicit stack, so a chain of thousands of nodes needs no deep recursion. The root
// comes first and children are visited last to first: a root with children A and B gives root, B,
// A. The pointers still belong to the tree.
QList<SceneGraphNode*> ModelWriter::nodes() const
{
    QList<SceneGraphNode*> all;
    QList<SceneGraphNode*> stack{model.get()};
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        all.append(node);
        for (SceneGraphNode* child : node->GetChildren())
            stack.append(child);
    }
    return all;
}

// The node returned has no parent and no owner yet; the caller must add it to the tree. About half
// of the nodes get a translation and a quarter a rotation, independently of each other.
MeshNode* ModelWriter::randomNode(const QString& name)
{
    auto* node = new MeshNode;
    node->SetGuid(QUuid::createUuid());
    node->SetName(name);
    Matrix4x4 transform;
    std::uniform_real_distribution<double> offset(-50.0, 50.0);
    if (random() % 2)
        transform.Translate(offset(random), offset(random), offset(random));
    if (random() % 4 == 0)
        transform.SetRotationZ(offset(random) / 10.0);
    node->SetTransform(transform);
    // Without meshes the modulo below would divide by zero, so the node then keeps no mesh
    // reference.
    if (!meshIds.isEmpty())
        node->SetMeshDataGuid(meshIds[static_cast<int>(random() % meshIds.size())]);
    return node;
}

namespace {
// Triangles share no vertices. Each adds nine coordinates and three index triples whose last two
// entries are 0; triangle 2 adds 6 0 0, 7 0 0, 8 0 0.
q4pb::SceneGraphDiff meshDiff(const QUuid& id, int triangles, std::mt19937& random)
{
    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
    q4pb::MeshData* mesh = diff.mutable_mesh_data();
    GuidHelper::ToProto(id, mesh->mutable_guid());
    mesh->set_name("mesh");
    mesh->set_isreadonly(false);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int t = 0; t < triangles; ++t) {
        for (int k = 0; k < 9; ++k)
            mesh->add_vertex_coord(coordinate(random));
        for (int k = 0; k < 3; ++k) {
            mesh->add_trianglelist(3 * t + k);
            mesh->add_trianglelist(0);
            mesh->add_trianglelist(0);
        }
    }
    return diff;
}
}  // namespace

QUuid ModelWriter::WriteFirstVersion(int count, int meshes, int maxDepth)
{
    QList<q4pb::SceneGraphDiff> meshDiffs;
    const int trianglesPerMesh = meshes > 0 ? 1000 : 0;
    // Mesh ids must exist before the nodes are made, since randomNode() picks from them.
    for (int m = 0; m < meshes; ++m) {
        meshIds.append(QUuid::createUuid());
        meshDiffs.append(meshDiff(meshIds.last(), trianglesPerMesh, random));
    }
    QList<QPair<SceneGraphNode*, int>> parents{{model.get(), 0}};
    for (int i = 0; i < count; ++i) {
        // A depth limit of at least the node count builds one chain.
        const auto parent = maxDepth >= count ? parents.last() : parents[static_cast<int>(random() % parents.size())];
        MeshNode* node = randomNode(QStringLiteral("n%1").arg(serial++));
        parent.first->AddChild(node);
        // Only nodes above the depth limit may become parents. With maxDepth 8, a node at depth 7
        // is added and one at depth 8 is not, so the tree ends at depth 8.
        if (parent.second + 1 < maxDepth)
            parents.append({node, parent.second + 1});
    }
    const QUuid version = QUuid::createUuid();
    model->version = version;
    QList<q4pb::SceneGraphDiff> diffs;
    q4pb::SceneGraphNode rootMessage;
    model->ToProto(&rootMessage, false);
    q4pb::SceneGraphDiff newScene;
    BuildNewSceneDiff(&newScene, modelId, rootMessage);
    diffs.append(newScene);
    QList<SceneGraphNode*> order{model.get()};
    // `order` grows while it is walked by index, which gives breadth-first order: each node's add
    // diff comes after its parent's. A range loop would break when the list reallocates.
    for (int i = 0; i < order.size(); ++i)
        for (SceneGraphNode* child : order[i]->GetChildren()) {
            order.append(child);
            q4pb::SceneGraphDiff add;
            BuildAddNodeDiff(&add, child);
            diffs.append(add);
        }
    // A null previous version marks this as the start of the chain.
    current = QUuid();
    return WriteVersionAs(version, diffs, meshDiffs, {});
}

// `fraction` sets the number of draws, not of changes: 201 nodes at 0.1 give 20 draws, and draws
// that hit the root, a touched node or an unsuitable removal change nothing.
QUuid ModelWriter::WriteChangedVersion(double fraction)
{
    const QUuid version = QUuid::createUuid();
    QList<SceneGraphNode*> all = nodes();
    const int changes = std::max(1, static_cast<int>(all.size() * fraction));
    QList<q4pb::SceneGraphDiff> diffs, meshDiffs;
    // The root starts as touched, so it is never drawn or removed; its own update is appended
    // after the loop.
    QSet<QUuid> touched{modelId};
    const int newMeshes = meshIds.isEmpty() ? 0 : std::max(1, changes / 100);
    QList<QUuid> added;
    for (int m = 0; m < newMeshes; ++m) {
        added.append(QUuid::createUuid());
        meshDiffs.append(meshDiff(added.last(), 1000, random));
    }
    meshIds += added;
    for (int c = 0; c < changes; ++c) {
        SceneGraphNode* node = all[static_cast<int>(random() % all.size())];
        if (touched.contains(node->GetGuid()))
            continue;
        // Kind 0 renames, 1 renames and moves, 2 adds a child, and 3 removes the node if it is a
        // leaf.
        const int kind = static_cast<int>(random() % 4);
        if (kind < 2) {
            touched.insert(node->GetGuid());
            node->SetName(node->GetName() + QStringLiteral("'"));
            if (kind == 1) {
                Matrix4x4 transform = node->GetTransform(true);
                transform.Translate(1.0, 0.0, 0.5);
                node->SetTransform(transform);
            }
            if (!added.isEmpty() && node->NodeType() == SceneGraphNode::MESH_NODE)
                static_cast<MeshNode*>(node)->SetMeshDataGuid(added[c % added.size()]);
            q4pb::SceneGraphDiff update;
            BuildUpdateNodeDiffForNode(&update, node->GetGuid(), node);
            diffs.append(update);
        } else if (kind == 2) {
            MeshNode* child = randomNode(QStringLiteral("n%1").arg(serial++));
            node->AddChild(child);
            touched.insert(child->GetGuid());
            q4pb::SceneGraphDiff add;
            BuildAddNodeDiff(&add, child);
            diffs.append(add);
        } else if (node->GetChildren().isEmpty() && node->GetParent()) {
            SceneGraphNode* parent = node->GetParent();
            if (touched.contains(parent->GetGuid()))
                continue;
            q4pb::SceneGraphDiff remove;
            remove.set_diff_type(q4pb::SceneGraphDiff::REMOVE_NODE);
            GuidHelper::ToProto(parent->GetGuid(), remove.mutable_affected_guid());
            GuidHelper::ToProto(node->GetGuid(), remove.mutable_guid());
            diffs.append(remove);
            // The pointer leaves `all` before the tree drops the node, so no later draw can pick
            // it.
            all.removeOne(node);
            parent->DeleteChild(node);
        }
    }
    model->version = version;
    q4pb::SceneGraphDiff rootUpdate;
    // Appended even when no draw changed anything, so the version has at least one node diff.
    BuildUpdateNodeDiffForNode(&rootUpdate, modelId, model.get());
    diffs.append(rootUpdate);
    return WriteVersionAs(version, diffs, meshDiffs, {});
}

// The in-memory tree is left as it is; a caller that wants to compare it afterwards applies the
// same changes itself.
QUuid ModelWriter::WriteVersion(const QList<q4pb::SceneGraphDiff>& nodeDiffs,
                                const QList<q4pb::SceneGraphDiff>& meshDiffs,
                                const QList<q4pb::SceneGraphDiff>& propertyDiffs)
{
    return WriteVersionAs(QUuid::createUuid(), nodeDiffs, meshDiffs, propertyDiffs);
}

// The header goes last because the list counts are known only then. A failed store is reported but
// does not stop the write, and `current` still advances.
QUuid ModelWriter::WriteVersionAs(const QUuid& version, const QList<q4pb::SceneGraphDiff>& nodeDiffs,
                                  const QList<q4pb::SceneGraphDiff>& meshDiffs,
                                  const QList<q4pb::SceneGraphDiff>& propertyDiffs)
{
    int counts[3] = {0, 0, 0};
    const QList<q4pb::SceneGraphDiff>* streams[3] = {&nodeDiffs, &meshDiffs, &propertyDiffs};
    for (int subType = 0; subType < 3; ++subType) {
        q4pb::SceneGraphDiffList list;
        // Sequence numbers start at 0 in each stream without gaps. Clear() also drops the ids, so
        // they are set anew for each list.
        auto flush = [&] {
            GuidHelper::ToProto(modelId, list.mutable_scene_id());
            GuidHelper::ToProto(current, list.mutable_apply_to_version());
            GuidHelper::ToProto(version, list.mutable_resulting_version());
            list.set_sequence_num(counts[subType]);
            const PersistenceManagerResult stored = module->StoreSceneGraphDiffList(
                modelId, version, current, cache.projectId, list, subType, counts[subType], cache.firmId, false);
            EXPECT_TRUE(stored.success) << stored.reason.toStdString();
            ++counts[subType];
            list.Clear();
        };
        size_t size = 0;
        for (const q4pb::SceneGraphDiff& diff : *streams[subType]) {
            const size_t s = diff.ByteSizeLong();
            // With a limit of 100, diffs of 60, 50 and 30 bytes give the lists {60} and {50, 30}.
            // A diff larger than the limit gets a list to itself, as an empty list is never
            // flushed.
            if (list.diff_list_size() > 0 && size + s > static_cast<size_t>(listLimit)) {
                flush();
                size = 0;
            }
            *list.add_diff_list() = diff;
            size += s;
        }
        if (list.diff_list_size() > 0)
            flush();
    }
    const PersistenceManagerResult stored = module->StoreSceneGraphInfo(
        cache.projectId, MakeInfo(modelId, version, current, counts[0], counts[1], counts[2]), cache.firmId, false);
    EXPECT_TRUE(stored.success) << stored.reason.toStdString();
    current = version;
    return version;
}

QString Difference(const SceneGraphNode* expected, const SceneGraphNode* loaded)
{
    QString text;
    if (expected->IsEqual(loaded, text))
        return QString();
    return text.isEmpty() ? QStringLiteral("differs") : text;
}

// `recordObject` lets the record name a different object than the diff's affected_guid. `type` is
// cast to the enum without a check.
q4pb::SceneGraphDiff PropertyDiff(const QUuid& object, const QUuid& property, const QString& value, int type,
                                  const QUuid& recordObject)
{
    BasicObjectProperty::RegisterKind();
    BasicObjectProperty record(recordObject.isNull() ? object : recordObject, property, "Dimensions", "Width");
    record.SetPropertyValue(value, QString());
    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(static_cast<q4pb::SceneGraphDiff::DiffType>(type));
    GuidHelper::ToProto(object, diff.mutable_affected_guid());
    GuidHelper::ToProto(property, diff.mutable_guid());
    record.ToProto(*diff.mutable_record());
    return diff;
}

}  // namespace SceneGraphPersistenceTest

// Lazy explosion of a version into per-node and per-mesh rows, the node
// structure of a version (child and parent maps) and the object-property map.

#include "SceneGraphPersistence_SQL.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <stdexcept>
#include <thread>

#include <QElapsedTimer>
#include <QSet>

#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "KIVlog.h"
#include "Matrix4x4.h"
#include "MeshData.h"
#include "MeshData.pb.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "ProtoParse.h"
#include "Record.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphPersistenceSupport.h"
#include "StoredDiffListRows.h"
#include "SceneGraphRootNode.h"
#include "SubtreeChunking.h"

using namespace SceneGraphSql;

namespace {
// A node may have one row per version that wrote it, so this selects by identifier alone and
// leaves the choice between the rows to the chain rank, which needs the version column.
const char* const kNodeRowsText = "SELECT version, id, protobuf_bytes, is_pm_root FROM SceneGraphNode WHERE id = :id";
// The box columns are read by position when a node row is written: 3 to 5 are the minimum corner
// and 6 to 8 the maximum. A column added or moved here must be matched there.
const char* const kMeshBoundsText =
    "SELECT version, id, num_verts, minX, minY, minZ, maxX, maxY, maxZ, is_point_cloud FROM MeshDataInfo WHERE id = :id";
// REPLACE rather than INSERT, because several diffs of one version may write the same node again,
// for instance an added node whose parent is moved by a later diff.
const char* const kInsertNodeText =
    "REPLACE INTO SceneGraphNode (id, version, protobuf_bytes, name, meshDataId, minX, minY, minZ, maxX, maxY, "
    "maxZ, is_pm_root) VALUES (:id, :version, :protobuf_bytes, :name, :meshDataId, :minX, :minY, :minZ, :maxX, "
    ":maxY, :maxZ, :is_pm_root)";
const char* const kInsertMeshDataText =
    "REPLACE INTO MeshData (id, version, protobuf_bytes, name) VALUES (:id, :version, :protobuf_bytes, :name)";
const char* const kInsertMeshDataInfoText =
    "REPLACE INTO MeshDataInfo (id, version, num_verts, minX, minY, minZ, maxX, maxY, maxZ, is_point_cloud) VALUES "
    "(:id, :version, :num_verts, :minX, :minY, :minZ, :maxX, :maxY, :maxZ, :is_point_cloud)";
// A waiter sleeps this long before each look at the flag, so it may notice a finished explosion up
// to five seconds late.
constexpr int kWaitPollMs = 5000;
// Levels of one stored node-structure chunk, well within the nesting that
// stored trees are read with.
constexpr int kStructureChunkDepth = 1024;
// Counted from the last reported progress, not from the start of the wait. With a poll every 5
// seconds and no report at all, a waiter gives up at about the sixth poll; each new report starts
// the 30 seconds afresh.
constexpr int kWaitGiveUpSecs = 30;

Matrix4x4 storedTransform(const q4pb::SceneGraphNode& node)
{
    // A message without a transform counts as one with the default matrix, so a missing transform
    // and a stored default one compare as equal when an update is checked for a change.
    return node.has_transform() ? Matrix4x4::FromProto(node.transform()) : Matrix4x4();
}

// Turns an exception thrown while the node is built into a null pointer, and leaves it to the
// caller what that means: the diff replay fails the explosion, while the subtree rewrite skips the
// node. The caller owns the result.
std::unique_ptr<SceneGraphNode> createNode(const q4pb::SceneGraphNode& message, bool recursive)
{
    try {
        return std::unique_ptr<SceneGraphNode>(SceneGraphNode::CreateFromProto(message, recursive));
    } catch (const std::exception&) {
        return nullptr;
    }
}

double seconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }
}  // namespace

// What one explosion of one version carries from diff to diff: prepared statements, world
// transforms worked out so far and the node structure. It is filled by aggregate initialisation,
// so the order of the fields must match the initialiser lists in the two functions that create it.
struct SceneGraphPersistence_SQL::ExplodeContext {
    QUuid id;
    QUuid version;
    QUuid firmId;
    // Tells which of a node's or mesh's stored rows is the newest one on this version's chain.
    ChainRank rank;
    // Looks up mesh boxes. It is separate from the other two statements because the look-ups are
    // interleaved while the values of a node row are being bound to the write statement.
    QSqlQuery bounds;
    QSqlQuery nodeSelect;
    QSqlQuery write;
    // World transform of each node written or looked up so far. A later diff that adds or updates
    // a node below one of them starts from here instead of climbing to the top again, so an entry
    // must be replaced whenever its node moves.
    QHash<QUuid, Matrix4x4> world;
    // This and the child map are owned by the caches, not by the context. They stay valid only
    // while the map mutexes are held, and they are null for a snapshot, which carries its whole
    // graph in memory.
    ParentMap* parents = nullptr;
    ChildMap* children = nullptr;
    // The box of each mesh looked up so far: rows written meanwhile belong
    // to nodes, never to meshes, so one look-up per mesh serves the whole
    // explosion.
    QHash<QUuid, BoundingBox> meshBoxes;
};

// ---------------------------------------------------------------------------
// Flags and bookkeeping

bool SceneGraphPersistence_SQL::hasExploded(const QUuid& id, const QUuid& version, const QUuid& firmId, int subType)
{
    // Each subtype has its own cache, keyed by version. Both answers are cached, false as well as
    // true, so code that changes the flag or needs a fresh look at the database must update or
    // drop the entry itself.
    QHash<QUuid, bool>& cache = subType == NODE ? explodedNodesCache : explodedMeshDataCache;
    {
        // The lock covers the cache look-up and is given up before the database is asked, so a
        // slow query does not hold up other threads. Two threads may then run the same query,
        // which does no harm because both enter what they read.
        std::lock_guard<std::mutex> lock(explosionMutex);
        const auto found = cache.constFind(version);
        if (found != cache.constEnd())
            return found.value();
    }
    const QString column = subType == NODE ? QStringLiteral("has_exploded_scene_graph_nodes")
                                           : QStringLiteral("has_exploded_mesh_data");
    const QString name = subType == NODE ? QStringLiteral("HasExplodedSceneGraphNodes")
                                         : QStringLiteral("HasExplodedMeshData");
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    if (!exec(query, QStringLiteral("SELECT ") + column + QStringLiteral(" FROM SceneGraphInfo WHERE id='") + Text(id)
                         + QStringLiteral("' AND version='") + Text(version) + QStringLiteral("'"))) {
        Print(QStringLiteral("ERROR: ") + name + QStringLiteral("():  ") + ErrorText(query));
        return false;
    }
    int rows = 0;
    int value = 0;
    while (query.next()) {
        ++rows;
        value = query.value(0).toInt();
    }
    // Zero rows mean an unknown version and more than one an ambiguous one. Like a failed query,
    // this answers false without entering it in the cache, so the next call asks the database
    // again.
    if (rows != 1) {
        Print(QStringLiteral("ERROR ") + name + QStringLiteral("() got unexpected row count"));
        return false;
    }
    std::lock_guard<std::mutex> lock(explosionMutex);
    cache.insert(version, value > 0);
    return value > 0;
}

bool SceneGraphPersistence_SQL::HasExplodedSceneGraphNodes(const QUuid& id, const QUuid& version, const QUuid& firmId)
{
    return hasExploded(id, version, firmId, NODE);
}

bool SceneGraphPersistence_SQL::HasExplodedMeshData(const QUuid& id, const QUuid& version, const QUuid& firmId)
{
    return hasExploded(id, version, firmId, MESH_DATA);
}

// Tells waiters that the explosion is still moving. The diff-list explosions call it after each
// list, which pushes the waiters' give-up time back by another 30 seconds.
void SceneGraphPersistence_SQL::setProgress(const QUuid& version, int subType)
{
    std::lock_guard<std::mutex> lock(explosionMutex);
    explosionProgress.insert({version, subType}, QDateTime::currentDateTime());
}

// Polls until the explosion another thread has entered under this key has set its flag, has ended
// without it, or has reported nothing for too long. The caller must not hold the explosion mutex:
// both this function and the flag look-up take it, and it is not recursive.
PersistenceManagerResult SceneGraphPersistence_SQL::waitForExplosion(const QUuid& id, const QPair<QUuid, int>& key,
                                                                     const QUuid& firmId)
{
    QDateTime now = QDateTime::currentDateTime();
    QDateTime lastProgress = now;
    while (lastProgress.secsTo(now) < kWaitGiveUpSecs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitPollMs));
        if ((key.second == NODE || key.second == MESH_DATA) && hasExploded(id, key.first, firmId, key.second))
            return PersistenceManagerSuccess;
        bool underWay = false;
        {
            std::lock_guard<std::mutex> lock(explosionMutex);
            const auto found = explosionProgress.constFind(key);
            if (found != explosionProgress.constEnd())
                lastProgress = found.value();
            // The explosion may end between the flag check above and this line. That is why the
            // flag is read once more below before failure is reported: if it is set by then, the
            // loop goes round again and returns success.
            underWay = explosionsUnderWay.contains(key);
        }
        // The explosion under way ended without setting the flag. The flag
        // is read without the explosion mutex, which its look-up takes.
        if (!underWay && !hasExploded(id, key.first, firmId, key.second))
            return Failure(QStringLiteral("waitForExplosion() the explosion being waited for failed"));
        now = QDateTime::currentDateTime();
    }
    return Failure(QStringLiteral("waitForExplosion() has given up for lack of reported progress"));
}

PersistenceManagerResult SceneGraphPersistence_SQL::ExplodeSceneGraphNodes(const QUuid& id, const QUuid& version,
                                                                           const QUuid& firmId)
{
    return explode(id, version, firmId, NODE);
}

PersistenceManagerResult SceneGraphPersistence_SQL::ExplodeMeshData(const QUuid& id, const QUuid& version,
                                                                    const QUuid& firmId)
{
    return explode(id, version, firmId, MESH_DATA);
}

// Explodes a version together with those of its ancestors that still need it, oldest first. Each
// version has a transaction of its own, so a failure part way keeps the versions already
// committed, and a repeated call carries on from there.
PersistenceManagerResult SceneGraphPersistence_SQL::explode(const QUuid& id, const QUuid& version,
                                                            const QUuid& firmId, int subType)
{
    if (hasExploded(id, version, firmId, subType))
        return PersistenceManagerSuccess;
    // Node rows hold a world box computed from the mesh's row in MeshDataInfo, so the meshes must
    // be exploded before the nodes. The other way round, nodes would be stored with the box of a
    // mesh that was not found.
    if (subType == NODE) {
        const PersistenceManagerResult meshes = ExplodeMeshData(id, version, firmId);
        if (!meshes.success)
            return meshes;
    }
    const QUuid snapshot = GetNearestNodesSnapshotVersion(id, version, firmId);
    QList<QUuid> versions;
    QSet<QUuid> visited;
    // Walks back until an exploded version or the nearest snapshot, since the rows of a version
    // build on those before it. For a chain v1, v2, v3 with v1 already exploded, a request for v3
    // collects v3 and v2, stops at v1 and leaves the list as v2, v3.
    for (QUuid v = version; !v.isNull(); v = PreviousVersion(id, v, firmId)) {
        if (hasExploded(id, v, firmId, subType))
            break;
        // Without this check, a chain that leads back to one of its own versions would be walked
        // for ever.
        if (visited.contains(v))
            return Failure(QStringLiteral("explosion: version chain of ") + Text(id) + QStringLiteral(" loops at ")
                           + Text(v));
        visited.insert(v);
        versions.prepend(v);
        if (v == snapshot)
            break;
    }
    const bool nodes = subType == NODE;
    const QString kind = nodes ? QStringLiteral("NODE") : QStringLiteral("MESH");
    for (const QUuid& v : versions) {
        const QPair<QUuid, int> key(v, subType);
        // After the key has been entered, each way out of this round has to call this. A key left
        // behind would make later calls for the same version wait for an explosion that is no
        // longer running.
        auto finish = [&] {
            std::lock_guard<std::mutex> lock(explosionMutex);
            explosionsUnderWay.removeOne(key);
        };
        {
            std::unique_lock<std::mutex> lock(explosionMutex);
            if (explosionsUnderWay.contains(key)) {
                // The mutex is released before waiting, because the wait takes it itself and the
                // thread doing the explosion needs it to report progress and to finish.
                lock.unlock();
                const PersistenceManagerResult waited = waitForExplosion(id, key, firmId);
                if (!waited.success)
                    return waited;
                // The other thread has done this version, so its rows are there for the next one
                // in the list to build on.
                continue;
            }
            // Entered under the same lock as the check above, so that two threads cannot both find
            // the key missing and explode the same version.
            explosionsUnderWay.append(key);
        }
        const QString label = Text(id) + QStringLiteral(" | ") + Text(v);
        QElapsedTimer timer;
        timer.start();
        Print(QStringLiteral("Creating ") + kind + QStringLiteral(" \"Exploded\" data for ") + label);
        TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
        if (!db.begin()) {
            finish();
            return Failure(QStringLiteral("explosion of ") + label + QStringLiteral(": unable to begin a transaction"));
        }
        PersistenceManagerResult result = PersistenceManagerSuccess;
        if (nodes)
            result = v == snapshot ? explodeSceneGraphNodesAtSnapshot(id, v, firmId)
                                   : explodeSceneGraphNodes(id, v, firmId);
        else
            result = v == snapshot ? explodeMeshDataAtSnapshot(id, v, firmId) : explodeMeshData(id, v, firmId);
        // A failed version ends the whole call. Later versions must not be exploded on top of it,
        // because their boxes and transforms are derived from its rows.
        if (!result.success) {
            db.rollback();
            finish();
            return result;
        }
        {
            // The check at the start of this call has probably left a false in the cache. It is
            // dropped so that the next line reads the flag from the database, where another
            // process may have set it meanwhile.
            std::lock_guard<std::mutex> lock(explosionMutex);
            (nodes ? explodedNodesCache : explodedMeshDataCache).remove(v);
        }
        if (hasExploded(id, v, firmId, subType)) {
            Print(QStringLiteral("WARNING:  Looks like some other PM instance beat us in an explosion race for")
                  + label + QStringLiteral(".  Rolling back."));
            db.rollback();
            finish();
            continue;
        }
        // The flag is set last and inside the transaction, so it is not committed for a version
        // whose rows could not be written.
        QSqlQuery flag(db.database);
        const QString column = nodes ? QStringLiteral("has_exploded_scene_graph_nodes")
                                     : QStringLiteral("has_exploded_mesh_data");
        if (!exec(flag, QStringLiteral("UPDATE SceneGraphInfo SET ") + column + QStringLiteral("=1 WHERE id='")
                            + Text(id) + QStringLiteral("' AND version='") + Text(v) + QStringLiteral("'"))) {
            const QString error = ErrorText(flag);
            db.rollback();
            finish();
            return Failure(error);
        }
        if (!db.commit()) {
            db.rollback();
            {
                // The check before the update has cached a false again. After a failed commit the
                // state of the database is left to the next query rather than to that entry.
                std::lock_guard<std::mutex> lock(explosionMutex);
                (nodes ? explodedNodesCache : explodedMeshDataCache).remove(v);
            }
            finish();
            return Failure(QStringLiteral("explosion of ") + label + QStringLiteral(": commit failed"));
        }
        Print((nodes ? QStringLiteral("Scene Graph Nodes explosion complete for ")
                     : QStringLiteral("Mesh Data explosion complete for "))
              + label + QStringLiteral(" after ") + QString::number(seconds(timer)) + QStringLiteral(" secs"));
        {
            // The cache has to say true before the key is taken away below. A waiter that finds
            // the key gone reads the flag next, and a false still cached at that moment would be
            // reported as a failed explosion.
            std::lock_guard<std::mutex> lock(explosionMutex);
            (nodes ? explodedNodesCache : explodedMeshDataCache).insert(v, true);
        }
        finish();
    }
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Node rows

bool SceneGraphPersistence_SQL::BindAndExecQuery_InsertIntoSceneGraphNode(ExplodeContext& context,
                                                                          SceneGraphNode* node, bool isPmRoot,
                                                                          const Matrix4x4& world)
{
    // Writes one row for one node: its message, name, mesh reference and world box. The version is
    // not bound here; the caller binds it once after preparing the statement, and Qt keeps bound
    // values from one execution to the next.
    q4pb::SceneGraphNode message;
    node->ToProto(&message, false);
    QSqlQuery& write = context.write;
    write.bindValue(QStringLiteral(":id"), Text(node->GetGuid()));
    // The partial form of serialisation does not insist on required fields, so an incomplete
    // message is stored as it stands.
    write.bindValue(QStringLiteral(":protobuf_bytes"), Bytes(message.SerializePartialAsString()));
    write.bindValue(QStringLiteral(":name"), node->GetName());
    // This box is kept by nodes that are not mesh nodes and by mesh nodes that name no mesh.
    BoundingBox box;
    box.max = {0.0, 0.0, 0.0};
    QUuid meshId;
    if (node->NodeType() == SceneGraphNode::MESH_NODE) {
        meshId = static_cast<MeshNode*>(node)->GetMeshDataGuid();
        if (!meshId.isNull()) {
            auto known = context.meshBoxes.constFind(meshId);
            if (known == context.meshBoxes.constEnd()) {
                BoundingBox meshBox;
                context.bounds.bindValue(QStringLiteral(":id"), Text(meshId));
                QSqlRecord row;
                // A mesh may have rows from several versions, and the rank picks the newest on
                // this version's chain. If the query fails or no row fits, the box keeps its
                // default value and the node row is written all the same.
                if (exec(context.bounds) && selectNewestRow(context.bounds, context.rank, row)) {
                    meshBox.min = {row.value(3).toDouble(), row.value(4).toDouble(), row.value(5).toDouble()};
                    meshBox.max = {row.value(6).toDouble(), row.value(7).toDouble(), row.value(8).toDouble()};
                }
                // The default box of a mesh without a row is remembered too, so a mesh used by a
                // thousand nodes costs one query whether it is found or not.
                known = context.meshBoxes.insert(meshId, meshBox);
            }
            // The cached box is in the mesh's own coordinates, which is what allows one entry to
            // serve nodes at different places. The row gets the box after the node's world
            // transform.
            box = known.value().Transformed(world);
        }
    }
    write.bindValue(QStringLiteral(":meshDataId"), Text(meshId));
    BindBox(write, box);
    write.bindValue(QStringLiteral(":is_pm_root"), isPmRoot ? 1 : 0);
    return exec(write);
}

// Works out a node's world transform, records it for later diffs and writes the row. The transform
// is also handed back through the last parameter, because the callers need it as the parent
// transform of the node's children.
bool SceneGraphPersistence_SQL::writeNodeRow(ExplodeContext& context, SceneGraphNode* node,
                                             const Matrix4x4& parentWorld, Matrix4x4& world)
{
    const bool isPmRoot =
        node->NodeType() == SceneGraphNode::ROOT_NODE && static_cast<SceneGraphRootNode*>(node)->isPMRoot;
    // The local transform stands on the left and the parent's world on the right. The other places
    // that build a world transform use the same order, and mixing the two would misplace nodes
    // below a rotated parent.
    world = node->GetTransform(false) * parentWorld;
    context.world.insert(node->GetGuid(), world);
    return BindAndExecQuery_InsertIntoSceneGraphNode(context, node, isPmRoot, world);
}

PersistenceManagerResult SceneGraphPersistence_SQL::addNodeToExplodedTable(ExplodeContext& context,
                                                                           SceneGraphNode* node,
                                                                           const Matrix4x4& parentWorld,
                                                                           const char* failure)
{
    // Depth first with a stack of its own: a subtree may be deep.
    QVector<QPair<SceneGraphNode*, Matrix4x4>> stack{{node, parentWorld}};
    while (!stack.isEmpty()) {
        // The entry is copied off the stack, since appending the children below may move the
        // stack's storage.
        const QPair<SceneGraphNode*, Matrix4x4> next = stack.takeLast();
        Matrix4x4 world;
        if (!writeNodeRow(context, next.first, next.second, world))
            return Failure(QString::fromLatin1(failure));
        // Children are pushed last to first, so the first child comes off the stack first and the
        // rows are written in scene order. Each carries the world transform just computed for its
        // parent.
        const QVector<SceneGraphNode*>& children = next.first->GetChildren();
        for (int i = children.size() - 1; i >= 0; --i)
            stack.append({children[i], world});
    }
    return PersistenceManagerSuccess;
}

// Rewrites the rows of a node and of everything below it after the node's transform has changed.
// The top node comes from the caller with the update already applied; the nodes below are read
// from their stored rows and get the same content with a new world transform and box.
PersistenceManagerResult SceneGraphPersistence_SQL::rewriteStoredSubtree(ExplodeContext& context, const QUuid& affected,
                                                                         SceneGraphNode* top,
                                                                         const Matrix4x4& parentWorld)
{
    const char* const failure = "ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for updateNodeToExplodedTable";
    Matrix4x4 world;
    if (!writeNodeRow(context, top, parentWorld, world))
        return Failure(QString::fromLatin1(failure));
    // The stored nodes below, one row at a time: the subtree is never held
    // as one message, so its depth does not matter.
    QVector<QPair<QUuid, Matrix4x4>> stack;
    // The child list comes from the map of the version as it stands after all its diffs, so a node
    // removed by a later diff of the same version is not rewritten here. A node without an entry
    // is a leaf and pushes nothing.
    auto pushChildren = [&](const QUuid& parent, const Matrix4x4& parentWorldOfChildren) {
        const QVector<QUuid> children = context.children->value(parent);
        for (int i = children.size() - 1; i >= 0; --i)
            stack.append({children[i], parentWorldOfChildren});
    };
    pushChildren(affected, world);
    // Holds the nodes already handled, the top one included, so that each gets one row and the
    // walk ends even if a node were listed twice.
    QSet<QUuid> visited{affected};
    while (!stack.isEmpty()) {
        const QPair<QUuid, Matrix4x4> next = stack.takeLast();
        if (visited.contains(next.first))
            continue;
        visited.insert(next.first);
        q4pb::SceneGraphNode message;
        // A node whose row cannot be read keeps its rows, and so does its subtree.
        if (!loadSceneGraphNode(context.id, context.version, context.firmId, next.first, message, context.nodeSelect,
                                context.rank, nullptr)
                 .success)
            continue;
        std::unique_ptr<SceneGraphNode> node = createNode(message, false);
        if (!node)
            continue;
        if (!writeNodeRow(context, node.get(), next.second, world))
            return Failure(QString::fromLatin1(failure));
        // The shared variable now holds this node's own world transform, which is the parent
        // transform for the children pushed here.
        pushChildren(next.first, world);
    }
    return PersistenceManagerSuccess;
}

// Returns the world transform of a parent and remembers those worked out on the way. With B below
// A below a known R, a request for B collects B and A, then computes A from its local transform
// and R, and B from its local transform and A.
Matrix4x4 SceneGraphPersistence_SQL::parentWorldTransform(ExplodeContext& context, const QUuid& parentId)
{
    // Up the parent map to the first ancestor whose world transform is known
    // (or past the top), then down again: each ancestor's world is its
    // stored local transform times its parent's world.
    QVector<QPair<QUuid, Matrix4x4>> unknown;
    Matrix4x4 above;
    QSet<QUuid> seen;
    for (QUuid node = parentId;; node = context.parents->value(node)) {
        // A null identifier means the walk has gone past the top node, or that there was no parent
        // to begin with. Nothing lies above, so the default matrix is the starting point.
        if (node.isNull()) {
            context.world.insert(QUuid(), Matrix4x4());
            break;
        }
        const auto known = context.world.constFind(node);
        if (known != context.world.constEnd()) {
            above = known.value();
            break;
        }
        // The parent map is a tree; a loop could only end the walk here.
        if (seen.contains(node))
            break;
        seen.insert(node);
        q4pb::SceneGraphNode message;
        Matrix4x4 local;
        // An ancestor whose row cannot be loaded takes part with the default matrix, as if it had
        // no transform of its own; the walk goes on to its parent.
        if (loadSceneGraphNode(context.id, context.version, context.firmId, node, message, context.nodeSelect,
                               context.rank, nullptr)
                .success)
            local = storedTransform(message);
        unknown.append({node, local});
    }
    // The list was filled from the bottom up, so it is read backwards: each ancestor's parent
    // transform must be known before its own can be computed.
    for (int i = unknown.size() - 1; i >= 0; --i) {
        above = unknown[i].second * above;
        context.world.insert(unknown[i].first, above);
    }
    return above;
}

// Replays one list of node diffs as row writes. The lists and their diffs must come in stored
// order, because an update compares with the stored row of the node and relies on the world
// transforms left by earlier diffs.
PersistenceManagerResult SceneGraphPersistence_SQL::explodeSceneGraphNodeDiffList(ExplodeContext& context,
                                                                                  const q4pb::SceneGraphDiffList& list)
{
    for (const q4pb::SceneGraphDiff& diff : list.diff_list()) {
        switch (diff.diff_type()) {
        case q4pb::SceneGraphDiff::NEW_SCENE: {
            SceneGraphRootNode root;
            root.FromSceneGraphProto(diff.scene());
            // A new scene replaces everything below the top, so transforms remembered from the
            // earlier scene no longer hold. The new root has no parent, and its local transform is
            // therefore its world transform.
            context.world.clear();
            const Matrix4x4 local = root.GetTransform(false);
            context.world.insert(root.GetGuid(), local);
            if (!BindAndExecQuery_InsertIntoSceneGraphNode(context, &root, root.isPMRoot, local))
                return Failure(QStringLiteral("ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for NEW_SCENE"));
            break;
        }
        case q4pb::SceneGraphDiff::ADD_NODE: {
            // The diff carries the added node with its subtree, so the node is created recursively
            // and each node in it gets a row.
            std::unique_ptr<SceneGraphNode> node = createNode(diff.node(), true);
            if (!node)
                return Failure(QStringLiteral("ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for ADD_NODE"));
            const Matrix4x4 parentWorld = parentWorldTransform(context, GuidHelper::FromProto(diff.affected_guid()));
            const PersistenceManagerResult result = addNodeToExplodedTable(
                context, node.get(), parentWorld, "ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for ADD_NODE");
            if (!result.success)
                return result;
            break;
        }
        case q4pb::SceneGraphDiff::UPDATE_NODE: {
            const QUuid affected = GuidHelper::FromProto(diff.affected_guid());
            std::unique_ptr<SceneGraphNode> node = createNode(diff.node(), false);
            if (!node)
                return Failure(QStringLiteral("ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for UPDATE_NODE"));
            const Matrix4x4 parentWorld = parentWorldTransform(context, context.parents->value(affected));
            q4pb::SceneGraphNode current;
            // The result is deliberately not looked at: if no row can be read, the message stays
            // empty and its transform counts as the default one. The comparison below then decides
            // between writing one row and rewriting the subtree.
            loadSceneGraphNode(context.id, context.version, context.firmId, affected, current, context.nodeSelect,
                               context.rank, nullptr);
            const Matrix4x4 local = node->GetTransform(false);
            // World boxes further down depend on this node only through its transform. As long as
            // that is unchanged, a new name or mesh reference concerns this one row and the
            // descendants keep theirs.
            if (!Matrix4x4::Differs(storedTransform(current), local)) {
                const bool isPmRoot = node->NodeType() == SceneGraphNode::ROOT_NODE
                    && static_cast<SceneGraphRootNode*>(node.get())->isPMRoot;
                const Matrix4x4 world = local * parentWorld;
                context.world.insert(node->GetGuid(), world);
                if (!BindAndExecQuery_InsertIntoSceneGraphNode(context, node.get(), isPmRoot, world))
                    return Failure(
                        QStringLiteral("ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for UPDATE_NODE"));
                break;
            }
            // The transform changed: the node and its whole stored subtree
            // get rows with the new world transforms.
            q4pb::SceneGraphNode stored;
            const PersistenceManagerResult loaded = loadSceneGraphNode(
                context.id, context.version, context.firmId, affected, stored, context.nodeSelect, context.rank, nullptr);
            if (!loaded.success)
                return loaded;
            std::unique_ptr<SceneGraphNode> top = createNode(stored, false);
            if (!top)
                return Failure(QStringLiteral("ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for UPDATE_NODE"));
            // The update is laid over the node as it is stored, before any row of the subtree is
            // written.
            top->FromProto(diff.node(), false);
            const PersistenceManagerResult result = rewriteStoredSubtree(context, affected, top.get(), parentWorld);
            if (!result.success)
                return result;
            break;
        }
        // Removing a node deletes no rows. It drops out through the node structure, whose child
        // lists no longer name it, and its older rows stay for the versions that still contain it.
        // Tag diffs write no node rows either.
        case q4pb::SceneGraphDiff::REMOVE_NODE:
        case q4pb::SceneGraphDiff::ADD_TAGS:
        case q4pb::SceneGraphDiff::REMOVE_TAGS: break;
        // An unknown kind of diff is logged and skipped; it does not fail the explosion.
        default:
            Print(QStringLiteral("ERROR: explodeSceneGraphNodeDiffList() got unexpected diff type: ")
                  + QString::number(diff.diff_type()));
        }
    }
    return PersistenceManagerSuccess;
}

// Explodes a version that has no snapshot of its own by replaying its node diffs. Rows are written
// for the nodes the diffs touch, and the others go on being served by the rows of earlier
// versions, which is why those have to be exploded first.
PersistenceManagerResult SceneGraphPersistence_SQL::explodeSceneGraphNodes(const QUuid& id, const QUuid& version,
                                                                           const QUuid& firmId)
{
    q4pb::SceneGraphInfo info;
    const PersistenceManagerResult loaded = LoadSceneGraphInfo(id, version, info, firmId);
    if (!loaded.success)
        return loaded;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    ExplodeContext context{id, version, firmId, chainRank(id, version, firmId), QSqlQuery(db.database),
                           QSqlQuery(db.database), QSqlQuery(db.database), {}, nullptr, nullptr, {}};
    context.bounds.prepare(QString::fromLatin1(kMeshBoundsText));
    context.nodeSelect.prepare(QString::fromLatin1(kNodeRowsText));
    context.write.prepare(QString::fromLatin1(kInsertNodeText));
    context.write.bindValue(QStringLiteral(":version"), Text(version));
    JobProgressReporterHelper outer(
        JobProgressReporter::Current(),
        QStringLiteral("SceneGraphPersistence_SQL::explodeSceneGraphNodes::OUTER") + Text(version),
        QStringLiteral("Decompressing database ..."), 0, false, Text(id) + QStringLiteral(" ") + Text(version));
    JobProgressReporterHelper inner(
        JobProgressReporter::Current(),
        QStringLiteral("SceneGraphPersistence_SQL::explodeSceneGraphNodes::INNER") + Text(version),
        QStringLiteral("Decompressing ..."), 1, true);
    // The parent map's mutex comes first and the child map's second, as in getParentMap(), which
    // takes the child mutex itself. Taking the child mutex before that call would lock it twice in
    // one thread. Both are held to the end, because the context points into the caches.
    std::lock_guard<std::mutex> parentLock(parentMapMutex);
    QString why;
    context.parents = getParentMap(id, version, firmId, &why);
    std::lock_guard<std::mutex> childLock(childMapMutex);
    if (context.parents)
        context.children = getChildMap(id, version, firmId, &why);
    if (!context.parents || !context.children)
        return Failure(QStringLiteral("explodeSceneGraphNodes(): ") + why);
    const int n = info.num_node_diff_lists();
    for (int i = 0; i < n; ++i) {
        inner.reportProgress(i + 1, n);
        q4pb::SceneGraphDiffList list;
        PersistenceManagerResult result = LoadSceneGraphDiffList(id, version, NODE, i, list, firmId);
        if (!result.success)
            return result;
        result = explodeSceneGraphNodeDiffList(context, list);
        if (!result.success)
            return result;
        // Reported after the list is done. A single list that takes longer than the waiters' 30
        // seconds looks to them like an explosion that has stopped.
        setProgress(version, NODE);
    }
    return PersistenceManagerSuccess;
}

// Explodes a version that has a node snapshot by writing a row for each node of the loaded graph.
// No row of an earlier version is needed, so the walk back over the chain in explode() can end
// here.
PersistenceManagerResult SceneGraphPersistence_SQL::explodeSceneGraphNodesAtSnapshot(const QUuid& id,
                                                                                     const QUuid& version,
                                                                                     const QUuid& firmId)
{
    SceneGraphRootNode root;
    const PersistenceManagerResult loaded = loadNodesSnapshot(id, version, &root, firmId, false);
    if (!loaded.success)
        return loaded;
    // The tags are taken off before the rows are written, so the stored node messages are built
    // from a graph without them.
    for (const InternedTag& tag : root.TagIndex().keys())
        root.RemoveTag(tag, true);
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    // The node look-up statement stays unprepared and both map pointers null: the walk has the
    // graph in memory and starts at its top, so it never asks for a stored node or a parent.
    ExplodeContext context{id, version, firmId, chainRank(id, version, firmId), QSqlQuery(db.database),
                           QSqlQuery(db.database), QSqlQuery(db.database), {}, nullptr, nullptr, {}};
    context.bounds.prepare(QString::fromLatin1(kMeshBoundsText));
    context.write.prepare(QString::fromLatin1(kInsertNodeText));
    context.write.bindValue(QStringLiteral(":version"), Text(version));
    return addNodeToExplodedTable(context, &root, Matrix4x4(),
                                  "ERROR in BindAndExecQuery_InsertIntoSceneGraphNode() for ADD_NODE");
}

// ---------------------------------------------------------------------------
// Node structure: child and parent maps

namespace {

using ChildMap = SceneGraphPersistence_SQL::ChildMap;
using ParentMap = SceneGraphPersistence_SQL::ParentMap;

// Whether `children` is a tree below `rootId`: walked from the root, no node
// is reached twice (so the root is nobody's child and nothing loops) and
// every node that has a list is reached. `parents`, when given, must name
// exactly the parent of every child. `fault` says what breaks it.
bool IsTree(const ChildMap& children, const QUuid& rootId, const ParentMap* parents, QString& fault)
{
    // The root counts as reached from the start, so a node that lists it as a child is caught by
    // the same test as a node with two parents. An empty map passes: it is the tree that consists
    // of the root alone.
    QSet<QUuid> reached{rootId};
    reached.reserve(children.size() * 2 + 1);
    QVector<QUuid> stack{rootId};
    int links = 0;
    while (!stack.isEmpty()) {
        const QUuid node = stack.takeLast();
        const auto list = children.constFind(node);
        if (list == children.constEnd())
            continue;
        for (const QUuid& child : list.value()) {
            if (reached.contains(child)) {
                fault = child == rootId ? QStringLiteral("node ") + Text(node) + QStringLiteral(" lists the root as its child")
                                        : QStringLiteral("node ") + Text(child) + QStringLiteral(" is reached twice");
                return false;
            }
            // A child missing from the parent map gives a null identifier here and so disagrees as
            // well.
            if (parents && parents->value(child) != node) {
                fault = QStringLiteral("the parent map disagrees at node ") + Text(child);
                return false;
            }
            reached.insert(child);
            stack.append(child);
            ++links;
        }
    }
    // What the walk did not reach hangs in the air, for example two nodes that name each other as
    // child with no link from the root. The walk from the root alone would never notice them.
    for (auto it = children.constBegin(); it != children.constEnd(); ++it)
        if (!reached.contains(it.key())) {
            fault = QStringLiteral("node ") + Text(it.key()) + QStringLiteral(" is not reached from the root");
            return false;
        }
    // Each child has already been found in the parent map with the right parent, so a difference
    // in size can only come from extra entries. Three links and four parent entries mean one entry
    // for a node outside the tree.
    if (parents && parents->size() != links) {
        fault = QStringLiteral("the parent map holds nodes outside the tree");
        return false;
    }
    return true;
}

// Follows one version's node diffs on the child map of the version before
// it, changing the map exactly as replaying those diffs changes the tree:
// a new child goes last, a removed child's place is taken by its parent's
// last child (the tree's own removal), a removed node takes its subtree
// along. The first version of a stream is followed from the empty tree
// when its first diff is the new scene of the model stream's root. Only
// maps of a tree rooted at the model stream with identifiers that are
// unique and not null are followed; a diff the map cannot follow exactly (a
// later new scene, a node that would change its identifier, a subtree with a
// repeated, null or already present identifier or a kind of node other than
// mesh, curve and link) stops it, and the caller builds the map from the
// loaded version instead.
class ChildMapFollower {
public:
    // The child map is changed in place and stays the caller's. When a later step returns false it
    // may be half changed, and the caller has to throw it away.
    ChildMapFollower(ChildMap& children, const QUuid& rootId) : children(children), rootId(rootId) {}

    // Starts from the previous version's map: a tree whose nodes all have
    // identifiers.
    bool Begin()
    {
        QString fault;
        if (children.isEmpty() || !IsTree(children, rootId, nullptr, fault))
            return false;
        parents.reserve(children.size() * 2);
        for (auto it = children.constBegin(); it != children.constEnd(); ++it)
            for (const QUuid& child : it.value()) {
                // The tree check would let a single null child pass, since it is reached just
                // once. It is refused here because a null identifier stands for no node in the
                // diffs.
                if (child.isNull())
                    return false;
                parents.insert(child, it.key());
            }
        return true;
    }

    // Starts from the empty tree of a first version.
    bool BeginWithScene()
    {
        awaitingScene = true;
        return children.isEmpty();
    }

    // Returns whether the map can still be trusted to match a replay, not whether the diff changed
    // something: a diff without effect gives true. After false the follower must not be used
    // further.
    bool Apply(const q4pb::SceneGraphDiff& diff)
    {
        const int kind = diff.diff_type();
        if (awaitingScene) {
            awaitingScene = false;
            return kind == q4pb::SceneGraphDiff::NEW_SCENE && takeScene(diff.scene().root_node());
        }
        if (kind == q4pb::SceneGraphDiff::NEW_SCENE)
            return false;
        // The remaining kinds of diff do not change which node is whose child.
        if (kind != q4pb::SceneGraphDiff::ADD_NODE && kind != q4pb::SceneGraphDiff::REMOVE_NODE
            && kind != q4pb::SceneGraphDiff::UPDATE_NODE)
            return true;
        const QUuid affected = diff.has_affected_guid() ? GuidHelper::FromProto(diff.affected_guid()) : QUuid();
        // A diff that names no affected node is taken to mean the root.
        const QUuid target = affected.isNull() ? rootId : affected;
        // A diff whose node is not in the tree changes nothing.
        if (!exists(target))
            return true;
        // An update leaves the structure alone as long as the node keeps its identifier. A message
        // with none, or with another one, would rename the node, and the map does not follow that.
        if (kind == q4pb::SceneGraphDiff::UPDATE_NODE)
            return diff.node().has_guid() && GuidHelper::FromProto(diff.node().guid()) == target;
        if (kind == q4pb::SceneGraphDiff::ADD_NODE)
            return add(target, diff.node());
        remove(target, diff.has_guid() ? GuidHelper::FromProto(diff.guid()) : QUuid());
        return true;
    }

    // False while a first version's scene has not come.
    bool Complete() const { return !awaitingScene; }
    // Each node except the root has one entry in the parent map, hence the extra one. It must be
    // asked for before the parents are taken, since that leaves the map moved from.
    int NodeCount() const { return parents.size() + 1; }
    // The child-to-parent map of the followed tree.
    QHash<QUuid, QUuid> TakeParents() { return std::move(parents); }

private:
    // The root has no parent entry and is therefore tested by itself.
    bool exists(const QUuid& node) const { return node == rootId || parents.contains(node); }

    static QUuid idOf(const q4pb::SceneGraphNode& message)
    {
        return message.has_guid() ? GuidHelper::FromProto(message.guid()) : QUuid();
    }

    // Whether the nodes below `top` (and `top` itself when asked) can join
    // the tree as they are: mesh, curve or link nodes whose identifiers are
    // not null, not repeated and not in the tree yet.
    bool joins(const q4pb::SceneGraphNode& top, bool withTop) const
    {
        // Collects the identifiers seen in this message, because two nodes of the same new subtree
        // may clash with each other without either being in the tree yet. Nothing is changed here,
        // so a refused subtree leaves both maps as they were.
        QSet<QUuid> ids;
        QVector<const q4pb::SceneGraphNode*> stack;
        if (withTop)
            stack.append(&top);
        else
            for (const q4pb::SceneGraphNode& child : top.children())
                stack.append(&child);
        while (!stack.isEmpty()) {
            const q4pb::SceneGraphNode* message = stack.takeLast();
            const int type = message->node_type();
            if (type != q4pb::SceneGraphNode::MESH_NODE && type != q4pb::SceneGraphNode::CURVE_NODE
                && type != q4pb::SceneGraphNode::LINK_NODE)
                return false;
            const QUuid id = idOf(*message);
            if (id.isNull() || ids.contains(id) || exists(id))
                return false;
            ids.insert(id);
            for (const q4pb::SceneGraphNode& child : message->children())
                stack.append(&child);
        }
        return true;
    }

    // Enters the children of `top`, whose identifier is `topId`, and of every
    // node below it, in message order.
    void enterBelow(const QUuid& topId, const q4pb::SceneGraphNode& top)
    {
        // The order in which the stack is worked off does not matter: each list is filled in one
        // go from its own message and so keeps the message order.
        QVector<QPair<QUuid, const q4pb::SceneGraphNode*>> stack{{topId, &top}};
        while (!stack.isEmpty()) {
            const auto [id, message] = stack.takeLast();
            if (message->children_size() == 0)
                continue;
            QVector<QUuid>& list = children[id];
            for (const q4pb::SceneGraphNode& child : message->children()) {
                const QUuid childId = idOf(child);
                list.append(childId);
                parents.insert(childId, id);
                stack.append({childId, &child});
            }
        }
    }

    bool takeScene(const q4pb::SceneGraphNode& root)
    {
        // The root's own kind and identifier are not put through the subtree test, which accepts
        // neither a root node nor an identifier already in the tree. A child that repeats the
        // root's identifier is still refused by it.
        if (idOf(root) != rootId || !joins(root, false))
            return false;
        enterBelow(rootId, root);
        return true;
    }

    bool add(const QUuid& target, const q4pb::SceneGraphNode& top)
    {
        const QUuid topId = idOf(top);
        if (topId.isNull())
            return false;
        // The parent already holds a child of that identifier: dropped.
        if (children.value(target).contains(topId))
            return true;
        if (!joins(top, true))
            return false;
        children[target].append(topId);
        parents.insert(topId, target);
        enterBelow(topId, top);
        return true;
    }

    // A direct child of the target, else the target itself or a node below
    // it, is removed with its subtree; anything else changes nothing.
    void remove(const QUuid& target, const QUuid& guid)
    {
        if (guid.isNull() || !exists(guid) || guid == rootId)
            return;
        // Climbs from the node to be removed towards the root. Meeting the target on the way shows
        // that the node is the target or lies below it; reaching the root without meeting it ends
        // the call with nothing changed. The target is tested first because it may be the root
        // itself.
        for (QUuid node = guid;; node = parents.value(node)) {
            if (node == target)
                break;
            if (node == rootId)
                return;
        }
        const QUuid parent = parents.value(guid);
        QVector<QUuid>& list = children[parent];
        const int position = list.indexOf(guid);
        // Removing a from the list a, b, c takes off c and puts it in the free place, which gives
        // c, b. Removing c itself finds its position equal to the new size of 2, and nothing has
        // to be moved.
        const QUuid last = list.takeLast();
        if (position != list.size())
            list[position] = last;
        // A node without children has no entry in the map. The reference to the list is dead after
        // this and must not be used below.
        if (list.isEmpty())
            children.remove(parent);
        // Takes the removed node and all its descendants out of both maps. Child lists left behind
        // would no longer be reached from the root, and the tree check would refuse the map.
        QVector<QUuid> stack{guid};
        while (!stack.isEmpty()) {
            const QUuid node = stack.takeLast();
            parents.remove(node);
            const auto below = children.find(node);
            if (below == children.end())
                continue;
            stack += below.value();
            children.erase(below);
        }
    }

    ChildMap& children;
    const QUuid rootId;
    QHash<QUuid, QUuid> parents;
    bool awaitingScene = false;
};

}  // namespace

// Rebuilds a version's child map from its stored chunks. A failure gives null and a reason. A
// version with no rows gives an empty map instead, which getChildMap() takes to mean that the
// structure has not been stored yet.
std::unique_ptr<SceneGraphPersistence_SQL::CachedChildMap>
SceneGraphPersistence_SQL::readNodeStructure(const TransactionalDatabase& db, const QUuid& id, const QUuid& version,
                                             int& cost, QString& why)
{
    QSqlQuery select(db.database);
    select.setForwardOnly(true);
    select.prepare(QStringLiteral("SELECT seq_num, node_structure FROM SceneGraphNodeStructure WHERE version = :version"));
    select.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(select)) {
        KIVlog::log(0, 0, QStringLiteral("SELECT FROM SceneGraphNodeStructure failed: ") + ErrorText(select));
        why = QStringLiteral("could not be read: ") + ErrorText(select);
        return nullptr;
    }
    std::unique_ptr<CachedChildMap> entry(new CachedChildMap);
    ChildMap& map = entry->map;
    cost = 0;
    int rows = 0;
    while (select.next()) {
        ++rows;
        const QByteArray bytes = select.value(1).toByteArray();
        q4pb::NodeStructure chunk;
        // The nesting limit is passed explicitly, because one chunk may be far deeper than the 100
        // levels protobuf accepts by default.
        if (!ProtoParse::FromArray(chunk, bytes.constData(), static_cast<size_t>(bytes.size()),
                                   kStoredTreeNestingDepth)) {
            KIVlog::log(0, 0, QStringLiteral("getChildMap ParseFromArray failed"));
            why = QStringLiteral("could not be read: ")
                + DamagedDataFailure(QStringLiteral("SceneGraphNodeStructure row (version ") + Text(version)
                                     + QStringLiteral(", seq_num ") + select.value(0).toString() + QLatin1Char(')'))
                      .reason;
            return nullptr;
        }
        QVector<const q4pb::NodeStructure*> stack{&chunk};
        while (!stack.isEmpty()) {
            const q4pb::NodeStructure* node = stack.takeLast();
            ++cost;
            // Chunks are joined by identifier: a node that is a leaf in one chunk and the top of
            // another gets one entry holding the children from both. The reference stays valid in
            // the loop below, which adds nothing to the map.
            QVector<QUuid>& list = map[GuidHelper::FromProto(node->id())];
            for (const q4pb::NodeStructure& child : node->child()) {
                list.append(GuidHelper::FromProto(child.id()));
                stack.append(&child);
            }
        }
    }
    select.finish();
    // An entry whose list stayed empty is a leaf; the map lists parents only.
    for (auto it = map.begin(); it != map.end();)
        it = it->isEmpty() ? map.erase(it) : std::next(it);
    // With several rows, a parent's children may be spread over chunks, and the query asks for no
    // row order, so the lists need not be in scene order. A map from one row keeps the order in
    // which it was written.
    entry->sceneOrder = rows <= 1;
    QString fault;
    if (!IsTree(map, id, nullptr, fault)) {
        why = QStringLiteral("is not a tree: ") + fault;
        return nullptr;
    }
    return entry;
}

// Derives a version's child map from that of the version before it, without loading the scene
// graph. A false result is not an error: it sends getChildMap() to the loaded graph, and the
// output parameters are then left alone or rebuilt.
bool SceneGraphPersistence_SQL::followChildMap(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                               const TransactionalDatabase& db, std::unique_ptr<CachedChildMap>& out,
                                               int& cost)
{
    // A version with a node snapshot of its own is loaded from it: its map
    // keeps the snapshot's order.
    const QUuid snapshot = GetNearestNodesSnapshotVersion(id, version, firmId);
    if (!snapshot.isNull() && snapshot == version)
        return false;
    // The chain must be one a replay of the version could walk.
    QList<QUuid> chain;
    QString error;
    if (!versionChain(id, version, snapshot, firmId, chain, error))
        return false;
    const QUuid previous = PreviousVersion(id, version, firmId);
    std::unique_ptr<CachedChildMap> map;
    if (previous.isNull()) {
        map.reset(new CachedChildMap);
    } else {
        // Child order decides which node moves into the place of a removed one, so a map whose
        // order is uncertain cannot be followed. This is checked before the map is taken out of
        // the cache, so that a refusal leaves the entry there.
        const CacheKey previousKey(id, previous);
        if (const CachedChildMap* cached = childMapCache.object(previousKey))
            if (!cached->sceneOrder)
                return false;
        // The previous version's map becomes this version's: the chain is
        // read forwards, and the earlier map is read back from its rows if
        // asked for again.
        map.reset(childMapCache.take(previousKey));
        if (!map) {
            int storedCost = 0;
            QString unread;
            map = readNodeStructure(db, id, previous, storedCost, unread);
            if (!map || !map->sceneOrder)
                return false;
        }
    }
    ChildMapFollower follower(map->map, id);
    if (!(previous.isNull() ? follower.BeginWithScene() : follower.Begin()))
        return false;
    StoredDiffListRows lists(db.database, VersionDiffListsText(NODE));
    ++statementCount;
    if (!lists.Select(Text(id), Text(version), error))
        return false;
    const char* bytes = nullptr;
    int size = 0;
    // The lists are applied in the order the statement delivers them. The first diff that cannot
    // be followed ends the attempt, as the map may by then match neither version.
    while (lists.Next(bytes, size)) {
        q4pb::SceneGraphDiffList list;
        // A damaged list is left to the replay of the version to report.
        if (!ParseStoredDiffList(list, bytes, size))
            return false;
        for (const q4pb::SceneGraphDiff& diff : list.diff_list())
            if (!follower.Apply(diff))
                return false;
    }
    // The loop also ends when reading fails, so the error has to be asked for separately. A first
    // version whose scene never came is incomplete even though no diff was refused.
    if (!lists.Error().isEmpty() || !follower.Complete())
        return false;
    // The count is read before the parents are moved out on the next line. The parent map is kept
    // with the child map, so that getParentMap() need not invert it.
    cost = follower.NodeCount();
    map->parents.reset(new ParentMap(follower.TakeParents()));
    ++childMapsFollowed;
    out = std::move(map);
    return true;
}

// The slow way to a child map: loads the whole version and copies its parent-child links. The cost
// counts all nodes, leaves included, while leaves get no entry in the map.
bool SceneGraphPersistence_SQL::buildChildMapFromGraph(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                       CachedChildMap& out, int& cost, QString& why)
{
    SceneGraphRootNode root;
    const PersistenceManagerResult loaded = LoadSceneGraph(id, version, &root, firmId, nullptr, nullptr);
    if (!loaded.success) {
        why = loaded.reason;
        return false;
    }
    cost = 0;
    QVector<SceneGraphNode*> stack;
    stack.reserve(128);
    stack.append(&root);
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        ++cost;
        if (!node->GetChildren().isEmpty()) {
            QVector<QUuid>& list = out.map[node->GetGuid()];
            for (SceneGraphNode* child : node->GetChildren()) {
                list.append(child->GetGuid());
                stack.append(child);
            }
        }
    }
    out.sceneOrder = true;
    return true;
}

// Writes the child map as nested messages in numbered rows, from which readNodeStructure() can
// build it again. The map must be a tree, since a loop in it would make the building below run
// without end.
bool SceneGraphPersistence_SQL::storeNodeStructure(const TransactionalDatabase& db, const QUuid& id,
                                                   const QUuid& version, const ChildMap& map)
{
    // One structure below the root, except that the children of an entry
    // kStructureChunkDepth levels below its structure's top start a
    // structure of their own (naming the entry), so that no stored chunk
    // nests deeper than readers of stored trees allow, however deep the
    // tree; each structure is then cut by size.
    std::vector<std::unique_ptr<q4pb::NodeStructure>> tops;
    tops.push_back(std::make_unique<q4pb::NodeStructure>());
    GuidHelper::ToProto(id, tops.back()->mutable_id());
    // The stack holds pointers into the messages. They stay valid because each top lives in its
    // own allocation, however the vector grows, and because a message's children are all added
    // before any pointer to them is taken.
    QVector<QPair<q4pb::NodeStructure*, int>> build{{tops.back().get(), 0}};
    while (!build.isEmpty()) {
        const QPair<q4pb::NodeStructure*, int> next = build.takeLast();
        const auto children = map.constFind(GuidHelper::FromProto(next.first->id()));
        if (children == map.constEnd())
            continue;
        q4pb::NodeStructure* entry = next.first;
        int depth = next.second;
        // An entry at level 1023 still gets its children in place. One at level 1024 stays in its
        // structure as a leaf, and a new top with the same identifier takes the children at level
        // 1, so a tree 3000 levels deep in one line is spread over three structures.
        if (depth >= kStructureChunkDepth) {
            tops.push_back(std::make_unique<q4pb::NodeStructure>());
            tops.back()->mutable_id()->CopyFrom(entry->id());
            entry = tops.back().get();
            depth = 0;
        }
        entry->mutable_child()->Reserve(children->size());
        for (const QUuid& childId : children.value())
            GuidHelper::ToProto(childId, entry->add_child()->mutable_id());
        for (q4pb::NodeStructure& child : *entry->mutable_child())
            build.append({&child, depth + 1});
    }
    QList<q4pb::NodeStructure> chunks;
    for (const std::unique_ptr<q4pb::NodeStructure>& top : tops) {
        // The pieces cut off go into the list first and what is left of the structure follows.
        // Their order is of no importance to the reader, which joins them by identifier.
        ChunkOversizedTree<NodeStructureChunking>(*top, chunks, kChunkSizeLimit);
        chunks.append(std::move(*top));
    }
    QSqlQuery insert(db.database);
    insert.prepare(QStringLiteral(
        "REPLACE INTO SceneGraphNodeStructure (version, seq_num, node_structure) VALUES (:version, :seq_num, "
        ":node_structure)"));
    insert.bindValue(QStringLiteral(":version"), Text(version));
    for (int j = 0; j < chunks.size(); ++j) {
        std::string bytes;
        if (!chunks[j].SerializeToString(&bytes)) {
            KIVlog::log(0, 0, QStringLiteral("getChildMap SerializeToArray failed"));
            return false;
        }
        // The rows are numbered from zero across all structures, since version and number together
        // are the primary key.
        insert.bindValue(QStringLiteral(":seq_num"), j);
        insert.bindValue(QStringLiteral(":node_structure"), Bytes(bytes));
        if (!exec(insert)) {
            KIVlog::log(0, 0, QStringLiteral("REPLACE INTO SceneGraphNodeStructure failed: ") + ErrorText(insert));
            return false;
        }
    }
    return true;
}

// Finds the child map in the cache, in its stored rows, by following the previous version, or from
// the loaded graph, in that order. The caller must hold childMapMutex for the call and for as long
// as it uses the result, which belongs to the cache and may be evicted by another thread's
// request.
SceneGraphPersistence_SQL::ChildMap* SceneGraphPersistence_SQL::getChildMap(const QUuid& id, const QUuid& version,
                                                                            const QUuid& firmId, QString* why)
{
    const CacheKey key(id, version);
    if (CachedChildMap* cached = childMapCache.object(key))
        return &cached->map;
    QString failure;
    // `what` completes "the node structure of (id, version) ...".
    auto fail = [&](const QString& what) -> ChildMap* {
        const QString text = QStringLiteral("the node structure of model stream ") + Text(id)
            + QStringLiteral(" version ") + Text(version) + QLatin1Char(' ') + what;
        KIVlog::log(0, 0, text);
        if (why)
            *why = text;
        return nullptr;
    };
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery create(db.database);
    if (!exec(create, QStringLiteral("CREATE TABLE IF NOT EXISTS SceneGraphNodeStructure (version CHAR(38), seq_num "
                                     "INTEGER, node_structure MEDIUMBLOB, PRIMARY KEY(version, seq_num))"))) {
        KIVlog::log(0, 0, QStringLiteral("CREATE TABLE SceneGraphNodeStructure failed: ") + ErrorText(create));
        return fail(QStringLiteral("could not be read: ") + ErrorText(create));
    }
    auto enter = [this, &key](std::unique_ptr<CachedChildMap> built, int entryCost) {
        // One map larger than the cache is still kept, so that a model of
        // more nodes than the maximum does not reload on every request.
        if (entryCost > childMapCache.maxCost())
            childMapCache.setMaxCost(2 * entryCost);
        // The cache takes ownership here. QCache deletes an object at once if its cost is above
        // the maximum, and the returned pointer would then dangle, so the maximum is raised first:
        // a cost of 5000 against a maximum of 1000 makes it 10000.
        CachedChildMap* raw = built.release();
        childMapCache.insert(key, raw, entryCost);
        return &raw->map;
    };
    int cost = 0;
    std::unique_ptr<CachedChildMap> map = readNodeStructure(db, id, version, cost, failure);
    if (!map)
        return fail(failure);
    // Rows were found. An empty map means there was nothing stored to read, and the function goes
    // on to build one.
    if (!map->map.isEmpty())
        return enter(std::move(map), cost);

    // Not stored yet: the previous version's map followed through this
    // version's node diffs, else the map of the loaded version.
    if (!followChildMap(id, version, firmId, db, map, cost)) {
        map.reset(new CachedChildMap);
        if (!buildChildMapFromGraph(id, version, firmId, *map, cost, failure))
            return fail(QStringLiteral("could not be built: ") + failure);
    }
    // Only a tree is kept: every walk over the map relies on it.
    QString fault;
    if (!IsTree(map->map, id, map->parents.get(), fault))
        return fail(QStringLiteral("is not a tree: ") + fault);
    // The map enters the cache only after it has been stored, so a failure here leaves neither and
    // the next request starts over.
    if (!storeNodeStructure(db, id, version, map->map))
        return fail(QStringLiteral("could not be stored"));
    return enter(std::move(map), cost);
}

// Gives the child-to-parent map, derived from the child map of the same version. The caller must
// hold parentMapMutex, and must not hold childMapMutex, which is taken here. The result belongs to
// the cache and may be used only while parentMapMutex is held.
SceneGraphPersistence_SQL::ParentMap* SceneGraphPersistence_SQL::getParentMap(const QUuid& id, const QUuid& version,
                                                                              const QUuid& firmId, QString* why)
{
    const CacheKey key(id, version);
    if (ParentMap* cached = parentMapCache.object(key))
        return cached;
    std::unique_ptr<ParentMap> parents;
    int links = 0;
    {
        std::lock_guard<std::mutex> lock(childMapMutex);
        ChildMap* children = getChildMap(id, version, firmId, why);
        if (!children)
            return nullptr;
        CachedChildMap* entry = childMapCache.object(key);
        // A followed map has brought its parents along, and they are moved out rather than copied.
        // If the parent cache later drops them, the entry no longer has any and the next request
        // inverts the child map instead.
        if (entry && entry->parents) {
            parents = std::move(entry->parents);
            links = parents->size();
        } else {
            parents.reset(new ParentMap);
            parents->reserve(children->size() * 2);
            for (auto it = children->constBegin(); it != children->constEnd(); ++it)
                for (const QUuid& child : it.value()) {
                    parents->insert(child, it.key());
                    ++links;
                }
        }
    }
    // A model that consists of the root alone has no links, and the cost is then still counted as
    // one. As with the child maps, the maximum is raised before the insertion so that the cache
    // does not delete the map at once.
    const int cost = qMax(1, links);
    if (cost > parentMapCache.maxCost())
        parentMapCache.setMaxCost(2 * cost);
    ParentMap* raw = parents.release();
    parentMapCache.insert(key, raw, cost);
    return raw;
}

QVector<QUuid> SceneGraphPersistence_SQL::GetChildIds(const QUuid& id, const QUuid& version, const QUuid& nodeId,
                                                      const QUuid& firmId)
{
    std::lock_guard<std::mutex> lock(childMapMutex);
    ChildMap* map = getChildMap(id, version, firmId);
    if (!map) {
        KIVlog::log(0, 0, QStringLiteral("GetChildIds: childMap null"));
        return {};
    }
    // The list is returned by value, so it remains usable after the lock is gone. An empty list
    // may mean a leaf, an unknown node or a map that could not be had; the last case is logged.
    return map->value(nodeId);
}

QUuid SceneGraphPersistence_SQL::GetParentId(const QUuid& id, const QUuid& version, const QUuid& nodeId,
                                             const QUuid& firmId)
{
    std::lock_guard<std::mutex> lock(parentMapMutex);
    ParentMap* map = getParentMap(id, version, firmId);
    if (!map) {
        KIVlog::log(0, 0, QStringLiteral("GetParentId: parentMap null"));
        return QUuid();
    }
    // The root has no entry and gives a null identifier, just as an unknown node does.
    return map->value(nodeId);
}

PersistenceManagerResult SceneGraphPersistence_SQL::GetChildMap(const QUuid& id, const QUuid& version,
                                                                ChildMap& children, const QUuid& firmId)
{
    std::lock_guard<std::mutex> lock(childMapMutex);
    QString why;
    ChildMap* map = getChildMap(id, version, firmId, &why);
    if (!map) {
        KIVlog::log(0, 0, QStringLiteral("GetChildMap: childMap null"));
        return Failure(QStringLiteral("GetChildMap(): ") + why);
    }
    // The caller gets a map of its own, which is not affected when the cache drops or reuses its
    // entry. On failure the caller's map is left as it was.
    children = *map;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SceneGraphPersistence_SQL::GetParentMap(const QUuid& id, const QUuid& version,
                                                                 ParentMap& parents, const QUuid& firmId)
{
    std::lock_guard<std::mutex> lock(parentMapMutex);
    QString why;
    ParentMap* map = getParentMap(id, version, firmId, &why);
    if (!map) {
        KIVlog::log(0, 0, QStringLiteral("GetParentMap: parentMap null"));
        return Failure(QStringLiteral("GetParentMap(): ") + why);
    }
    parents = *map;
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Mesh rows

bool SceneGraphPersistence_SQL::BindAndExecQuery_InsertIntoMeshData(const QUuid& meshId, const QUuid& version,
                                                                    QSqlQuery& meshData, QSqlQuery& meshDataInfo,
                                                                    const q4pb::MeshData& mesh)
{
    QByteArray bytes;
    int vertexCount = 0;
    BoundingBox box;
    // A mesh without a vertex list has its coordinates as flat numbers, three to a vertex, so 36
    // numbers make 12 vertices and the message is stored unchanged. A mesh with a vertex list is
    // passed through MeshData, and the form that writes out is stored.
    if (mesh.vertexlist_size() == 0) {
        bytes = Bytes(mesh.SerializePartialAsString());
        vertexCount = mesh.vertex_coord_size() / 3;
        box = BoundingBox::FromMeshDataProto(mesh);
    } else {
        MeshDataPtr data(new MeshData(QString::fromStdString(mesh.name())));
        data->FromProto(mesh);
        q4pb::MeshData rewritten;
        data->ToProto(&rewritten);
        bytes = Bytes(rewritten.SerializePartialAsString());
        vertexCount = data->GetVertexCount();
        box = data->GetBoundingBox();
    }
    meshData.bindValue(QStringLiteral(":id"), Text(meshId));
    meshData.bindValue(QStringLiteral(":version"), Text(version));
    meshData.bindValue(QStringLiteral(":protobuf_bytes"), bytes);
    meshData.bindValue(QStringLiteral(":name"), QString::fromStdString(mesh.name()));
    // The two statements write halves of one mesh: the data, and the count and box that node rows
    // rely on. If either fails the caller reports an error, and explode() rolls the transaction
    // back.
    if (!exec(meshData))
        return false;
    meshDataInfo.bindValue(QStringLiteral(":id"), Text(meshId));
    meshDataInfo.bindValue(QStringLiteral(":version"), Text(version));
    meshDataInfo.bindValue(QStringLiteral(":num_verts"), vertexCount);
    BindBox(meshDataInfo, box);
    meshDataInfo.bindValue(QStringLiteral(":is_point_cloud"), mesh.is_point_cloud());
    return exec(meshDataInfo);
}

// Writes the meshes added by one version's own diff lists. Meshes from earlier versions are not
// repeated; they are found through the rows of those versions.
PersistenceManagerResult SceneGraphPersistence_SQL::explodeMeshData(const QUuid& id, const QUuid& version,
                                                                    const QUuid& firmId)
{
    q4pb::SceneGraphInfo info;
    const PersistenceManagerResult loaded = LoadSceneGraphInfo(id, version, info, firmId);
    if (!loaded.success)
        return loaded;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery meshData(db.database);
    meshData.prepare(QString::fromLatin1(kInsertMeshDataText));
    QSqlQuery meshDataInfo(db.database);
    meshDataInfo.prepare(QString::fromLatin1(kInsertMeshDataInfoText));
    JobProgressReporterHelper outer(
        JobProgressReporter::Current(), QStringLiteral("SceneGraphPersistence_SQL::explodeMeshData::OUTER") + Text(version),
        QStringLiteral("Decompressing database ..."), 0, false, Text(id) + QStringLiteral(" ") + Text(version));
    JobProgressReporterHelper inner(
        JobProgressReporter::Current(), QStringLiteral("SceneGraphPersistence_SQL::explodeMeshData::INNER") + Text(version),
        QStringLiteral("Decompressing ..."), 1, true);
    const int n = info.num_mesh_data_diff_lists();
    for (int i = 0; i < n; ++i) {
        inner.reportProgress(i + 1, n);
        q4pb::SceneGraphDiffList list;
        const PersistenceManagerResult read = LoadSceneGraphDiffList(id, version, MESH_DATA, i, list, firmId);
        if (!read.success)
            return read;
        for (const q4pb::SceneGraphDiff& diff : list.diff_list()) {
            if (diff.diff_type() == q4pb::SceneGraphDiff::ADD_MESH_DATA) {
                if (!BindAndExecQuery_InsertIntoMeshData(GuidHelper::FromProto(diff.mesh_data().guid()), version,
                                                         meshData, meshDataInfo, diff.mesh_data()))
                    return Failure(QStringLiteral("ERROR in BindAndExecQuery_InsertIntoMeshData() for ADD_MESH_DATA"));
            } else if (diff.diff_type() == q4pb::SceneGraphDiff::REMOVE_MESH_DATA) {
                Print(QStringLiteral("    explode REMOVE_MESH_DATA"));
            } else {
                Print(QStringLiteral("ERROR: explodeMeshDataDiffList() got unexpected diff type: ")
                      + QString::number(diff.diff_type()));
            }
        }
        setProgress(version, MESH_DATA);
    }
    return PersistenceManagerSuccess;
}

// Gives a snapshot version rows for the meshes its nodes refer to. Their data may have been added
// by any earlier version, so the diff lists are searched backwards along the chain until none is
// missing.
PersistenceManagerResult SceneGraphPersistence_SQL::explodeMeshDataAtSnapshot(const QUuid& id, const QUuid& version,
                                                                              const QUuid& firmId)
{
    // The meshes still to be found. The graph is needed just to fill this set, and the block
    // around it frees the graph before the mesh data is read.
    QSet<QUuid> wanted;
    QString rootName;
    {
        SceneGraphRootNode root;
        const PersistenceManagerResult loaded = loadNodesSnapshot(id, version, &root, firmId, false);
        if (!loaded.success)
            return loaded;
        MeshGuidLister lister;
        root.Accept(lister);
        wanted = lister.Guids();
        rootName = root.GetName();
    }
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery meshData(db.database);
    meshData.prepare(QString::fromLatin1(kInsertMeshDataText));
    QSqlQuery meshDataInfo(db.database);
    meshDataInfo.prepare(QString::fromLatin1(kInsertMeshDataInfoText));
    QSqlQuery lists(db.database);
    lists.setForwardOnly(true);
    lists.prepare(QStringLiteral("SELECT protobuf_bytes FROM ") + SubTypeTable(MESH_DATA)
                  + QStringLiteral(" WHERE version = :version"));
    JobProgressReporterHelper outer(JobProgressReporter::Current(),
                                    QStringLiteral("SceneGraphPersistence_SQL::explodeMeshDataAtSnapshot::OUTER"),
                                    QStringLiteral("Decompressing database ..."), 0, false,
                                    rootName + QStringLiteral(" [at Snapshot]"));
    JobProgressReporterHelper inner(JobProgressReporter::Current(),
                                    QStringLiteral("SceneGraphPersistence_SQL::explodeMeshDataAtSnapshot::INNER"),
                                    QStringLiteral("Decompressing ..."), 1, true);
    const int total = wanted.size();
    QSet<QUuid> visited;
    // Going from new to old makes the version nearest to the snapshot decide when a mesh was added
    // more than once. The walk ends as soon as nothing is wanted, at the first version, or where
    // the chain returns to a version already searched.
    for (QUuid v = version; !wanted.isEmpty() && !v.isNull() && !visited.contains(v);
         v = PreviousVersion(id, v, firmId)) {
        visited.insert(v);
        lists.bindValue(QStringLiteral(":version"), Text(v));
        if (!exec(lists))
            return Failure(QStringLiteral("explodeMeshDataAtSnapshot: failed executing query"));
        while (!wanted.isEmpty() && lists.next()) {
            const QByteArray bytes = lists.value(0).toByteArray();
            q4pb::SceneGraphDiffList list;
            if (!ProtoParse::FromArray(list, bytes.constData(), static_cast<size_t>(bytes.size()),
                                       kStoredTreeNestingDepth))
                return Failure(QStringLiteral("explodeMeshDataAtSnapshot: failed parsing diffList"));
            for (const q4pb::SceneGraphDiff& diff : list.diff_list()) {
                const QUuid meshId = diff.has_mesh_data() ? GuidHelper::FromProto(diff.mesh_data().guid()) : QUuid();
                // Removing the identifier is also the test: it fails for a mesh the snapshot does
                // not use and for one already written, so an older definition cannot overwrite a
                // newer one.
                if (!wanted.remove(meshId))
                    continue;
                // The row carries the snapshot's version, not that of the version where the data
                // was found, so that readers starting at the snapshot need not look further back.
                if (!BindAndExecQuery_InsertIntoMeshData(meshId, version, meshData, meshDataInfo, diff.mesh_data()))
                    return Failure(
                        QStringLiteral("explodeMeshDataAtSnapshot: ERROR in BindAndExecQuery_InsertIntoMeshData()"));
                if (wanted.isEmpty())
                    break;
            }
            inner.reportProgress(total - wanted.size(), total);
        }
        // Releases the result, which may not have been read to its end, before the statement is
        // bound to the next version.
        lists.finish();
    }
    // A mesh that no version on the chain adds gets no row and does not fail the explosion.
    return PersistenceManagerSuccess;
}

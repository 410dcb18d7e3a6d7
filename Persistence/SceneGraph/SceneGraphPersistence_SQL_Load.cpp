// Loading a version by replaying its diff streams, and the queries on
// exploded nodes, meshes and object properties.

#include "SceneGraphPersistence_SQL.h"

#include <algorithm>

#include <QSet>
#include <QVector>

#include <google/protobuf/arena.h>

#include "GuidHelper.h"
#include "IndexedDiffApplier.h"
#include "JobProgressReporter.h"
#include "KIVlog.h"
#include "MeshData.pb.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "ProtoParse.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistenceSupport.h"
#include "SceneGraphRootNode.h"
#include "StoredDiffListRows.h"

using namespace SceneGraphSql;

// A negative size is clamped to 0 before the cast. Without that, -1 would turn into a huge size_t
// and the parser would read far past the bytes. The nesting limit is the one used for stored
// trees, so a diff that carries a subtree can be as deep as a stored node.
bool SceneGraphSql::ParseStoredDiffList(q4pb::SceneGraphDiffList& list, const char* bytes, int size)
{
    return ProtoParse::FromArray(list, bytes, static_cast<size_t>(std::max(size, 0)),
                                 SceneGraphPersistence_SQL::kStoredTreeNestingDepth);
}

namespace {

// Holds the parsed diff list of a replay while it is applied. Lists are
// parsed into one arena that is reset when the next list is begun, so that
// a list's messages are released in one step instead of one by one. Blocks
// start at 64 KiB and grow to 1 MiB: small lists take one block, and the
// blocks of a list of several MiB stay below the size at which the C
// library maps and unmaps memory per allocation, so the next list reuses
// them.
class DiffListArena {
public:
    // The options take effect when the arena is constructed, so they come from a static function
    // that can run before the object is complete.
    DiffListArena() : arena(options()) {}
    // An empty list; the previous list is released.
    q4pb::SceneGraphDiffList* Begin()
    {
        // The reset comes before the new message is created. The other way round it would release
        // the list that is about to be returned.
        arena.Reset();
        return google::protobuf::Arena::CreateMessage<q4pb::SceneGraphDiffList>(&arena);
    }

private:
    static google::protobuf::ArenaOptions options()
    {
        google::protobuf::ArenaOptions options;
        options.start_block_size = size_t(64) << 10;
        options.max_block_size = size_t(1) << 20;
        return options;
    }
    google::protobuf::Arena arena;
};

// Every mesh node below `root` rebinds to what the mesh repository holds.
void rebindMeshes(SceneGraphNode* top)
{
    // An explicit stack keeps the depth of the tree off the call stack. A node is taken off before
    // its children are put on, so the stack holds just the nodes still to be visited.
    QVector<SceneGraphNode*> stack;
    stack.reserve(128);
    stack.append(top);
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        // GetMeshData() is called for its effect on the node, and its result is dropped. The node
        // type is checked first because the static_cast does no checking of its own.
        if (node->NodeType() == SceneGraphNode::MESH_NODE)
            static_cast<MeshNode*>(node)->GetMeshData();
        for (SceneGraphNode* child : node->GetChildren())
            stack.append(child);
    }
}

// The readers of a model stream's three diff streams, by subtype.
struct DiffStreams {
    // The readers are later picked with the subtype itself as index, so the order here must agree
    // with the numeric values of NODE, MESH_DATA and OBJECT_PROPERTY. A new or renumbered subtype
    // needs a change here too, or a stream would be read with the text of another table.
    DiffStreams(const QSqlDatabase& db, const SceneGraphPersistence_SQL& module)
        : rows{{db, module.VersionDiffListsText(NODE)},
               {db, module.VersionDiffListsText(MESH_DATA)},
               {db, module.VersionDiffListsText(OBJECT_PROPERTY)}}
    {
    }
    // Each reader is built once with its statement text and then selected again for one version
    // after another, so a long chain does not need new readers per version.
    StoredDiffListRows rows[3];
};

// Hands every stored list of one stream (its table) of version v to
// `take`, in sequence order, counting them in `rows`. `take` answers false for bytes
// it cannot read: the list is damaged and the reading ends there. A read
// that breaks off must not pass for the whole version.
template <typename Take>
PersistenceManagerResult eachStoredList(StoredDiffListRows& stream, const QString& table, const QUuid& id,
                                        const QString& idText, const QUuid& v, int& rows, Take take)
{
    // `rows` is added to and not cleared here. A caller has to set it to 0 before each stream if
    // the count and the list number in a damage message are to refer to that stream alone.
    QString error;
    if (!stream.Select(idText, Text(v), error))
        return Failure(error);
    const char* bytes = nullptr;
    int size = 0;
    // Next() answers false both at the end of the rows and when reading breaks off. The loop
    // cannot tell the two apart, which is why Error() is looked at afterwards.
    while (stream.Next(bytes, size)) {
        // Counting before `take` makes the number one-based and includes the list that fails: if
        // two lists are read well and the next one is damaged, the message says list 3.
        ++rows;
        if (!take(bytes, size))
            return DamagedDataFailure(Row(table, id, v,
                                          QStringLiteral("list ") + QString::number(rows)
                                              + QStringLiteral(" in sequence order")));
    }
    if (!stream.Error().isEmpty())
        return Failure(stream.Error());
    return PersistenceManagerSuccess;
}

}  // namespace

// Without `updatedNodes` the nearest snapshot is loaded first and the diffs after it are replayed.
// With `updatedNodes` no snapshot is used: the scene already in `root` is brought forward from
// root->version diff by diff, so that the nodes changed on the way can be collected.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadSceneGraph(const QUuid& id, const QUuid& version,
                                                                   SceneGraphRootNode* root, const QUuid& firmId,
                                                                   SceneGraphDiffLoadFilter* filter,
                                                                   QList<QUuid>* updatedNodes)
{
    PersistenceManagerResult replay = PersistenceManagerSuccess;
    if (updatedNodes) {
        replay = loadSceneGraphOrProxyObjectFromDiffStreams(id, version, root, firmId, filter, updatedNodes);
    } else {
        const QUuid snapshot = GetNearestNodesSnapshotVersion(id, version, firmId);
        // With no snapshot the root is left as the caller passed it, and the replay starts from
        // whatever version it carries.
        if (!snapshot.isNull()) {
            const PersistenceManagerResult loaded = loadNodesSnapshot(id, snapshot, root, firmId, false);
            if (!loaded.success)
                return loaded;
        }
        // A snapshot of exactly the requested version leaves nothing to replay. The null test is
        // needed because "no snapshot" and "no version" are both null ids and would compare equal,
        // passing for a finished load.
        if (snapshot == version && !version.isNull())
            return PersistenceManagerSuccess;
        replay = loadSceneGraphOrProxyObjectFromDiffStreams(id, version, root, firmId, filter, nullptr);
    }
    if (!replay.success) {
        KIVlog::log(0, 0, QStringLiteral("SceneGraphPersistence_SQL::LoadSceneGraph failed: ") + replay.reason);
        return Failure(replay.reason);
    }
    return PersistenceManagerSuccess;
}

// versionChain() walks from `version` back towards `base`, so its result is newest first. Diffs
// build on one another and must be applied oldest first, hence the reversal: a walk of v4, v3, v2
// is handed on as v2, v3, v4.
PersistenceManagerResult SceneGraphPersistence_SQL::forwardChain(const QUuid& id, const QUuid& version,
                                                                 const QUuid& base, const QUuid& firmId,
                                                                 QList<QUuid>& chain)
{
    QString error;
    if (!versionChain(id, version, base, firmId, chain, error))
        return Failure(QStringLiteral("loadSceneGraphOrProxyObjectFromDiffStreams(): ") + error);
    std::reverse(chain.begin(), chain.end());
    return PersistenceManagerSuccess;
}

// Brings `root` from root->version up to `version` by applying the stored lists of each version in
// between. Nothing is rolled back on failure: lists applied before the failing one stay in the
// root, so after an error the caller must not take it for either version.
PersistenceManagerResult SceneGraphPersistence_SQL::loadSceneGraphOrProxyObjectFromDiffStreams(
    const QUuid& id, const QUuid& version, SceneGraphRootNode* root, const QUuid& firmId,
    SceneGraphDiffLoadFilter* filter, QList<QUuid>* updatedNodes)
{
    // The base is kept in a local because it is needed again inside the loop, after diffs have
    // been applied to the root.
    const QUuid base = root->version;
    if (version == base)
        return PersistenceManagerSuccess;
    QList<QUuid> chain;
    const PersistenceManagerResult walked = forwardChain(id, version, base, firmId, chain);
    // One return serves two cases: a failed walk hands on its error, and an empty chain hands on
    // the success of the walk, as there is nothing to apply.
    if (!walked.success || chain.isEmpty())
        return walked;

    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    DiffStreams diffStreams(db.database, *this);
    StoredDiffListRows* streams = diffStreams.rows;
    const QString idText = Text(id);
    JobProgressReporterHelper progress(
        JobProgressReporter::Current(),
        QStringLiteral("SceneGraphPersistence_SQL::loadSceneGraphOrProxyObjectFromDiffStreams") + idText,
        QStringLiteral("Loading model ") + idText.mid(8), 1, true);

    // One applier and one arena serve the whole chain. The applier is bound to this root for that
    // time, so the tree should not be changed behind its back between two lists.
    IndexedDiffApplier applier(root, updatedNodes);
    DiffListArena lists;
    // Replays one subtype of one version. `rows` tells the caller how many lists were stored,
    // which also counts lists whose diffs were all turned down by the filter.
    auto replayStream = [&](int subType, const QUuid& v, int& rows) -> PersistenceManagerResult {
        ++statementCount;
        // A filter may exist just to ask for mesh or property streams. Unless it says that it
        // filters each diff, the lists are applied whole, and the scene id is not even decoded.
        const bool filtered = filter && filter->FiltersEachDiff();
        const QString table = SubTypeTable(subType);
        return eachStoredList(streams[subType], table, id, idText, v, rows, [&](const char* bytes, int size) {
            // This releases the messages of the previous list. It is sound only as long as nothing
            // applied from that list still points into it.
            q4pb::SceneGraphDiffList& list = *lists.Begin();
            // A damaged list ends the replay: nothing of it is applied.
            if (!ParseStoredDiffList(list, bytes, size))
                return false;
            const QUuid sceneId = filtered ? GuidHelper::FromProto(list.scene_id()) : QUuid();
            // The diffs are taken as mutable because the filter and the applier receive them by
            // non-const reference. The list is thrown away afterwards, so changes to it do not
            // reach the stored bytes.
            for (q4pb::SceneGraphDiff& diff : *list.mutable_diff_list()) {
                if (filtered && !filter->AcceptDiff(sceneId, diff))
                    continue;
                applier.Apply(diff);
            }
            return true;
        });
    };

    const int n = chain.size();
    // Within a version the order is nodes, then meshes, then properties, and a version is finished
    // before the next one begins. Mesh nodes added by a version are therefore in the tree when its
    // mesh lists are applied and the nodes are rebound.
    for (int i = 0; i < n; ++i) {
        const QUuid& v = chain[i];
        progress.reportProgress(i + 1, n);
        int rows = 0;
        PersistenceManagerResult result = replayStream(NODE, v, rows);
        if (!result.success)
            return result;
        if (filter && filter->WantsMeshDataDiffs()) {
            // The count still holds the node lists of this version. Without the reset a version
            // without mesh lists would rebind the meshes for nothing, and damage messages would
            // give wrong list numbers.
            rows = 0;
            result = replayStream(MESH_DATA, v, rows);
            if (!result.success)
                return result;
            // Rebinding walks a whole tree, so it is done only if this version stored mesh lists.
            // The walk starts at the top found through GetRoot(), not at the model's own node, so
            // mesh nodes elsewhere in the same tree are rebound as well.
            if (rows > 0) {
                if (SceneGraphNode* modelRoot = root->FindNode(id))
                    if (SceneGraphRootNode* top = modelRoot->GetRoot())
                        rebindMeshes(top);
            }
        } else if (!base.isNull()) {
            ExplodeMeshData(id, v, firmId);
            QSqlQuery ids(db.database);
            ids.setForwardOnly(true);
            ids.prepare(QStringLiteral("SELECT id FROM MeshDataInfo WHERE version = :version"));
            ids.bindValue(QStringLiteral(":version"), Text(v));
            // The ids are gathered first and removed with one call. MeshDataInfo has one row per
            // mesh and version, and the set is left empty for a version that changed no mesh.
            QSet<QUuid> meshes;
            if (exec(ids))
                while (ids.next())
                    meshes.insert(Id(ids.value(0)));
            if (!meshes.isEmpty())
                MeshDataRepository::Instance().Remove(meshes);
        }
        // Property lists are read only on request. Without a filter, or with one that does not
        // want them, the replay touches no properties from this stream.
        if (filter && filter->WantsObjectPropertyDiffs()) {
            rows = 0;
            result = replayStream(OBJECT_PROPERTY, v, rows);
            if (!result.success)
                return result;
        }
    }
    return PersistenceManagerSuccess;
}

// Hands out the same lists as the replay, but as raw bytes and without a scene graph. The null
// base makes the chain reach back to the start of the history instead of to a loaded version. What
// the bytes mean is left to the reader.
PersistenceManagerResult SceneGraphPersistence_SQL::ReadStoredDiffLists(const QUuid& id, const QUuid& version,
                                                                        const QUuid& firmId,
                                                                        StoredDiffListReader& reader)
{
    QList<QUuid> chain;
    const PersistenceManagerResult walked = forwardChain(id, version, QUuid(), firmId, chain);
    if (!walked.success || chain.isEmpty())
        return walked;

    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    DiffStreams diffStreams(db.database, *this);
    StoredDiffListRows* streams = diffStreams.rows;
    const QString idText = Text(id);
    for (const QUuid& v : chain) {
        // The reader is told of each version in the chain, including one that has no lists, so it
        // can keep its versions in step with the chain.
        reader.BeginVersion(v);
        // The same order of streams as in the replay, so a reader that applies what it gets sees
        // nodes before meshes and meshes before properties.
        for (int subType : {NODE, MESH_DATA, OBJECT_PROPERTY}) {
            ++statementCount;
            // Declared inside the loop so that list numbers start again at 1 for each stream. A
            // false answer from TakeList() is reported as damaged data of that list, so a reader
            // should not use it to stop early.
            int rows = 0;
            const QString table = SubTypeTable(subType);
            const PersistenceManagerResult read =
                eachStoredList(streams[subType], table, id, idText, v, rows,
                               [&](const char* bytes, int size) { return reader.TakeList(subType, bytes, size); });
            if (!read.success)
                return read;
        }
    }
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Exploded nodes

PersistenceManagerResult SceneGraphPersistence_SQL::loadSceneGraphNode(const QUuid& id, const QUuid& version,
                                                                       const QUuid& firmId, const QUuid& nodeId,
                                                                       q4pb::SceneGraphNode& node,
                                                                       QSqlQuery& select, const ChainRank& rank,
                                                                       const ChildMap* childMap)
{
    // `select` must arrive prepared with an :id parameter and the columns version, id,
    // protobuf_bytes, is_pm_root, as they are read by position below. A null `childMap` means the
    // single node. A non-null one is read until the end, so the caller has to keep it from
    // changing, which LoadMeshNode does by holding childMapMutex.
    Q_UNUSED(id);
    Q_UNUSED(firmId);
    // The newest stored row of one node, as a message without children.
    auto loadRow = [&](const QUuid& rowId, q4pb::SceneGraphNode& out) -> PersistenceManagerResult {
        select.bindValue(QStringLiteral(":id"), Text(rowId));
        if (!exec(select))
            return Failure(ErrorText(select));
        QSqlRecord row;
        // The query returns the rows of this node from whatever versions stored it. The rank picks
        // the newest one within the chain. If none of them belongs to the chain, the node does not
        // exist in this version and the call fails.
        if (!selectNewestRow(select, rank, row))
            return Failure(QStringLiteral("loadSceneGraphNode() nodeVersion not found"));
        return nodeFromRow(row.value(2).toByteArray(), row.value(3).toInt(), rowId, Id(row.value(0)), out);
    };
    PersistenceManagerResult loaded = loadRow(nodeId, node);
    if (!loaded.success || !childMap)
        return loaded;
    // The subtree, walked with a stack of its own: the child lists come from
    // stored bytes, so neither a loop in them nor the tree's depth may reach
    // the call stack. The message nests one level per tree level; it stays
    // within the nesting every reader of stored trees allows.
    struct Pending {
        q4pb::SceneGraphNode* message;
        QUuid id;
        int depth;
    };
    QVector<Pending> stack{{&node, nodeId, 0}};
    // The start node counts as visited from the outset, so a child list that leads back to it is
    // caught as well.
    QSet<QUuid> visited{nodeId};
    while (!stack.isEmpty()) {
        // Taken by value: appending children below may reallocate the stack, and a reference into
        // it would dangle.
        const Pending top = stack.takeLast();
        const auto children = childMap->constFind(top.id);
        // Leaves are left before the depth is tested, so a node exactly at the limit is accepted
        // if it has no children. With a limit of 3, a leaf at depth 3 passes, while a node at
        // depth 3 with a child fails.
        if (children == childMap->constEnd() || children->isEmpty())
            continue;
        if (top.depth >= kStoredTreeNestingDepth)
            return Failure(QStringLiteral("loadSceneGraphNode(): the subtree of ") + Text(nodeId)
                           + QStringLiteral(" is deeper than ") + QString::number(kStoredTreeNestingDepth)
                           + QStringLiteral(" levels"));
        for (const QUuid& childId : children.value()) {
            // This refuses loops, a node listed under two parents, and an id repeated in one child
            // list. Any of these would otherwise give duplicate nodes or a walk without end.
            if (visited.contains(childId))
                return Failure(QStringLiteral("loadSceneGraphNode(): the node structure of ") + Text(version)
                               + QStringLiteral(" reaches node ") + Text(childId) + QStringLiteral(" twice"));
            visited.insert(childId);
            // The child is filled from its row before it goes on the stack, so a message is never
            // parsed over after children have been added to it. The message keeps the order of the
            // child list, even though the stack visits the last child first.
            q4pb::SceneGraphNode* child = top.message->add_children();
            loaded = loadRow(childId, *child);
            if (!loaded.success)
                return loaded;
            stack.append({child, childId, top.depth + 1});
        }
    }
    return PersistenceManagerSuccess;
}

// Bytes that do not parse give a damaged-data result, while a root flag that disagrees with the
// message gives a plain failure. LoadMeshNodes depends on this difference: the first ends its
// call, the second just leaves the node out.
PersistenceManagerResult SceneGraphPersistence_SQL::nodeFromRow(const QByteArray& bytes, int isPmRoot,
                                                                const QUuid& rowId, const QUuid& rowVersion,
                                                                q4pb::SceneGraphNode& node)
{
    if (!ProtoParse::FromArray(node, bytes.constData(), static_cast<size_t>(bytes.size()), kStoredTreeNestingDepth))
        return DamagedDataFailure(Row(QStringLiteral("SceneGraphNode"), rowId, rowVersion));
    // The check runs in one direction. A flag of 0, which is also what a null column yields,
    // accepts the message as it is, even if its root data says is_pm_root.
    if (isPmRoot > 0) {
        if (!node.has_scene_graph_root_data())
            return Failure(
                QStringLiteral("SceneGraphPersistence_SQL::LoadMeshNode().  Node marked as PMRoot has no SGRN data."));
        if (!node.scene_graph_root_data().is_pm_root())
            return Failure(QStringLiteral(
                "SceneGraphPersistence_SQL::LoadMeshNode().  Database indicates PMRoot but node not marked as PMRoot."));
    }
    return PersistenceManagerSuccess;
}

// Collects the newest row per id within the chain. `select` must deliver the version first and the
// id second. With `byId` the ids are bound in groups, and `select` must not have a WHERE clause of
// its own. Otherwise the table is read once and `ids`, if given, filters the rows here.
bool SceneGraphPersistence_SQL::newestRows(const TransactionalDatabase& db, const QString& select,
                                           const QSet<QUuid>* ids, bool byId, const ChainRank& rank,
                                           QHash<QUuid, QVector<QVariant>>& rows, QString& error)
{
    // The best rank seen per id. It lives outside the lambda so that it holds across several
    // queries of one call.
    QHash<QUuid, int> ranks;
    auto take = [&](QSqlQuery& query) {
        const int columns = query.record().count();
        while (query.next()) {
            const auto found = rank.constFind(Id(query.value(0)));
            if (found == rank.constEnd())
                continue;
            const QUuid rowId = Id(query.value(1));
            if (ids && !ids->contains(rowId))
                continue;
            // A lower rank is newer. Say v9, v8, v7 have ranks 0, 1, 2 and the rows arrive as v7,
            // v9, v8: v7 is taken, v9 replaces it as 0 is below 2, and v8 is skipped as 0 is not
            // above 1. The result does not depend on the order of the rows.
            const auto known = ranks.constFind(rowId);
            if (known != ranks.constEnd() && known.value() <= found.value())
                continue;
            ranks.insert(rowId, found.value());
            QVector<QVariant>& values = rows[rowId];
            values.resize(columns);
            // The values are copied out because a forward-only query cannot go back to a row once
            // it has moved on.
            for (int column = 0; column < columns; ++column)
                values[column] = query.value(column);
        }
        // Ends the result set, so that the same prepared statement can be bound and run again for
        // the next group.
        query.finish();
    };
    QSqlQuery query(db.database);
    query.setForwardOnly(true);
    // Without ids there is nothing to bind, so `byId` is ignored in that case and the whole table
    // is read.
    if (!byId || !ids) {
        if (!exec(query, select)) {
            error = ErrorText(query);
            return false;
        }
        take(query);
        return true;
    }
    // Groups well below the number of values one statement may bind.
    constexpr int kGroup = 500;
    // The set is turned into a list once, as the groups need stable positions. An empty set gives
    // an empty list: no query runs and the call succeeds without rows.
    const QList<QUuid> wanted = ids->values();
    int preparedFor = -1;
    for (int start = 0; start < wanted.size(); start += kGroup) {
        const int count = std::min(kGroup, static_cast<int>(wanted.size()) - start);
        // The statement is prepared again only when the group size changes. For 1200 ids the
        // groups are 500, 500 and 200, so three runs need two preparations.
        if (count != preparedFor) {
            // Starting with one mark is right because the loop condition guarantees at least one
            // id per group. A count of 3 gives "?,?,?".
            QString marks = QStringLiteral("?");
            for (int k = 1; k < count; ++k)
                marks += QStringLiteral(",?");
            query.prepare(select + QStringLiteral(" WHERE id IN (") + marks + QLatin1Char(')'));
            preparedFor = count;
        }
        for (int k = 0; k < count; ++k)
            query.bindValue(k, Text(wanted[start + k]));
        if (!exec(query)) {
            error = ErrorText(query);
            return false;
        }
        take(query);
    }
    return true;
}

namespace {
// The node rows, each with its version first for picking the newest one in a
// chain.
const char* const kNodeRowsSelect = "SELECT version, id, protobuf_bytes, is_pm_root FROM SceneGraphNode";
}  // namespace

// The nodes of the version have to be exploded into rows before they can be queried, so that step
// comes first and its failure ends the call. With `withSubtree` the child map supplies the
// structure, and without it the one node is returned with no walk.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadMeshNode(const QUuid& id, const QUuid& version,
                                                                 const QUuid& nodeId, q4pb::SceneGraphNode& node,
                                                                 bool withSubtree, const QUuid& firmId)
{
    if (version.isNull())
        return Failure(QStringLiteral("requested empty node version"));
    const PersistenceManagerResult exploded = ExplodeSceneGraphNodes(id, version, firmId);
    if (!exploded.success)
        return exploded;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery select(db.database);
    select.prepare(QString::fromLatin1(kNodeRowsSelect) + QStringLiteral(" WHERE id = :id"));
    const ChainRank rank = chainRank(id, version, firmId);
    if (withSubtree) {
        // The map is shared and reached through a plain pointer, so the lock is held while the
        // whole subtree is loaded, database reads included. Releasing it earlier could let another
        // thread change the map during the walk.
        std::lock_guard<std::mutex> lock(childMapMutex);
        QString failure;
        ChildMap* map = getChildMap(id, version, firmId, &failure);
        if (!map)
            return Failure(failure);
        return loadSceneGraphNode(id, version, firmId, nodeId, node, select, rank, map);
    }
    return loadSceneGraphNode(id, version, firmId, nodeId, node, select, rank, nullptr);
}

// A null `nodeIds` asks for every node of the version, while an empty set asks for none. Results
// are added to `nodes` without clearing it, and an id without a row in the chain is simply absent,
// so callers must compare the ids themselves.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadMeshNodes(const QUuid& id, const QUuid& version,
                                                                  const QSet<QUuid>* nodeIds,
                                                                  QHash<QUuid, q4pb::SceneGraphNode>& nodes,
                                                                  const QUuid& firmId)
{
    if (version.isNull())
        return Failure(QStringLiteral("requested empty node version"));
    const PersistenceManagerResult exploded = ExplodeSceneGraphNodes(id, version, firmId);
    if (!exploded.success)
        return exploded;
    // Every node of the version: the root and the children of the map.
    QSet<QUuid> all;
    if (!nodeIds) {
        // The ids are copied into `all` so that the lock ends with this block and is not held
        // during the table read that follows.
        std::lock_guard<std::mutex> lock(childMapMutex);
        QString failure;
        ChildMap* map = getChildMap(id, version, firmId, &failure);
        if (!map)
            return Failure(failure);
        all.reserve(map->size() * 2 + 1);
        // The map lists nodes as children of others. The model's root is nobody's child there, so
        // it has to be added by hand.
        all.insert(id);
        for (const QVector<QUuid>& children : *map)
            for (const QUuid& child : children)
                all.insert(child);
    }
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QHash<QUuid, QVector<QVariant>> rows;
    QString error;
    // For a full load the table is scanned once instead of binding each id. `all` still matters as
    // a filter: a node with rows in the chain that is not part of this version's tree is kept out
    // by it.
    if (!newestRows(db, QString::fromLatin1(kNodeRowsSelect),
                    nodeIds ? nodeIds : &all, nodeIds != nullptr, chainRank(id, version, firmId), rows, error))
        return Failure(error);
    for (auto row = rows.constBegin(); row != rows.constEnd(); ++row) {
        q4pb::SceneGraphNode node;
        // A row that does not parse fails the call; one flagged as the
        // model's root without matching root data is left out, as
        // LoadMeshNode refuses it.
        const PersistenceManagerResult parsed =
            nodeFromRow(row->at(2).toByteArray(), row->at(3).toInt(), row.key(), Id(row->at(0)), node);
        if (IsDamagedData(parsed))
            return parsed;
        if (parsed.success)
            nodes.insert(row.key(), std::move(node));
    }
    return PersistenceManagerSuccess;
}

// Two ways to the same end: take the tags from a stored state, then apply the tag diffs of the
// versions after it. The stored state is a snapshot if there is one, and otherwise the newest row
// of the root node that carries tag sets.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadSceneGraphTags(const QUuid& id, const QUuid& version,
                                                                       SceneGraphRootNode* root, const QUuid& firmId)
{
    QList<QUuid> versions;
    const QUuid snapshot = GetNearestNodesSnapshotVersion(id, version, firmId);
    QString error;
    if (!snapshot.isNull()) {
        const PersistenceManagerResult loaded = loadNodesSnapshot(id, snapshot, root, firmId, true);
        if (!loaded.success)
            return loaded;
        if (!versionChain(id, version, snapshot, firmId, versions, error))
            return Failure(QStringLiteral("LoadSceneGraphTags(): ") + error);
    } else {
        const PersistenceManagerResult exploded = ExplodeSceneGraphNodes(id, version, firmId);
        if (!exploded.success)
            return exploded;
        TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
        QSqlQuery select(db.database);
        select.prepare(QStringLiteral("SELECT id, protobuf_bytes, is_pm_root FROM SceneGraphNode WHERE id = :id AND "
                                      "version = :version"));
        select.bindValue(QStringLiteral(":id"), Text(id));
        q4pb::SceneGraphNode last;
        bool haveTags = false;
        QSet<QUuid> visited;
        // Walks back from the requested version and notes each version passed over, as its diffs
        // have to be replayed. The visited set ends the walk if the chain of previous versions
        // should run in a circle.
        for (QUuid w = version; !w.isNull() && !visited.contains(w); w = PreviousVersion(id, w, firmId)) {
            visited.insert(w);
            select.bindValue(QStringLiteral(":version"), Text(w));
            if (!exec(select))
                return Failure(ErrorText(select));
            if (select.next()) {
                const QByteArray bytes = select.value(1).toByteArray();
                if (!ProtoParse::FromArray(last, bytes.constData(), static_cast<size_t>(bytes.size()),
                                           kStoredTreeNestingDepth))
                    return DamagedDataFailure(Row(QStringLiteral("SceneGraphNode"), id, w));
                // The version that has the tag sets is not noted: its row already includes its own
                // changes. If v5 and v4 have none and v3 does, `versions` holds v5, v4 and the
                // replay starts from the tags of v3.
                if (last.scene_graph_root_data().category_tag_sets_size() > 0) {
                    haveTags = true;
                    select.finish();
                    break;
                }
            }
            select.finish();
            versions.append(w);
        }
        // The tags the root had before are removed first, or tags dropped since then would
        // survive. The loop runs over a list of keys, not over the index itself, because
        // RemoveTag() changes that index.
        for (const InternedTag& tag : root->TagIndex().keys())
            root->RemoveTag(tag, true);
        // `last` is overwritten by each row that is read, so it may hold an older row without
        // tags. The flag says whether the walk really stopped at one that has them.
        if (haveTags)
            for (const q4pb::CategoryTagSet& set : last.scene_graph_root_data().category_tag_sets())
                root->ApplyCategoryTagSet(set);
    }
    // Both branches leave the versions newest first, and the diffs must be applied oldest first.
    std::reverse(versions.begin(), versions.end());
    SceneGraphDiffLoadFilter_OnlyTags onlyTags;
    for (const QUuid& w : versions) {
        for (int sequence = 0;; ++sequence) {
            q4pb::SceneGraphDiffList list;
            const PersistenceManagerResult read = LoadSceneGraphDiffList(id, w, NODE, sequence, list, firmId);
            // The first missing list ends the version; a damaged one fails.
            if (IsDamagedData(read))
                return read;
            if (!read.success)
                break;
            // The node lists hold diffs of other kinds too. They are passed over, so this call
            // leaves the rest of the tree as it was.
            for (const q4pb::SceneGraphDiff& diff : list.diff_list())
                if (onlyTags.AcceptDiff(QUuid(), diff))
                    SceneGraphDiffHelper::ApplyTo(diff, root, nullptr);
        }
    }
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Exploded meshes

PersistenceManagerResult SceneGraphPersistence_SQL::LoadMeshDataById(const QUuid& id, const QUuid& version,
                                                                     const QUuid& meshId, q4pb::MeshData& mesh,
                                                                     const QUuid& firmId)
{
    QHash<QUuid, q4pb::MeshData> meshes;
    // Goes through the batch call with a set of one, so that picking the newest row and checking
    // for damage are done in one place.
    const PersistenceManagerResult loaded = LoadMeshDataByIds(id, version, {meshId}, meshes, firmId);
    if (!loaded.success)
        return loaded;
    const auto found = meshes.find(meshId);
    // The batch call succeeds even if a mesh has no row in the chain. For a single mesh that is an
    // error, so it is turned into one here.
    if (found == meshes.end())
        return PersistenceManagerUnknownError;
    // The hash is local and about to go, so swapping hands over the mesh without a deep copy of
    // its data.
    mesh.Swap(&found.value());
    return PersistenceManagerSuccess;
}

// Ids without a row in the chain are missing from `meshes` and do not fail the call. A row that
// does not parse does, and meshes read before it may already have been added, so the hash is not
// complete after an error.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadMeshDataByIds(const QUuid& id, const QUuid& version,
                                                                      const QSet<QUuid>& meshIds,
                                                                      QHash<QUuid, q4pb::MeshData>& meshes,
                                                                      const QUuid& firmId)
{
    const PersistenceManagerResult exploded = ExplodeMeshData(id, version, firmId);
    if (!exploded.success)
        return exploded;
    if (version.isNull())
        return PersistenceManagerUnknownError;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QHash<QUuid, QVector<QVariant>> rows;
    QString error;
    if (!newestRows(db, QStringLiteral("SELECT version, id, protobuf_bytes FROM MeshData"), &meshIds, true,
                    chainRank(id, version, firmId), rows, error))
        return Failure(error);
    for (auto row = rows.constBegin(); row != rows.constEnd(); ++row) {
        const QByteArray bytes = row->at(2).toByteArray();
        q4pb::MeshData mesh;
        if (!ProtoParse::FromArray(mesh, bytes.constData(), static_cast<size_t>(bytes.size())))
            return DamagedDataFailure(Row(QStringLiteral("MeshData"), row.key(), Id(row->at(0))));
        meshes.insert(row.key(), std::move(mesh));
    }
    return PersistenceManagerSuccess;
}

// Unlike the calls above, this one puts the meshes into the shared MeshDataRepository. A null
// version loads nothing and counts as success here, whereas LoadMeshDataByIds answers it with an
// error.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadMeshData(const QUuid& id, const QUuid& version,
                                                                 const QList<QUuid>& meshIds, const QUuid& firmId)
{
    const PersistenceManagerResult exploded = ExplodeMeshData(id, version, firmId);
    if (!exploded.success)
        return exploded;
    if (version.isNull())
        return PersistenceManagerSuccess;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery select(db.database);
    select.setForwardOnly(true);
    select.prepare(QStringLiteral("SELECT version, protobuf_bytes FROM MeshData WHERE id = :id"));
    const ChainRank rank = chainRank(id, version, firmId);
    // Holds the first damaged mesh, if any. Later ones do not replace it, so the message names the
    // first in the order of `meshIds`.
    PersistenceManagerResult damaged = PersistenceManagerSuccess;
    for (const QUuid& meshId : meshIds) {
        select.bindValue(QStringLiteral(":id"), Text(meshId));
        if (!exec(select))
            return Failure(ErrorText(select));
        QSqlRecord row;
        // A mesh unknown to this chain is skipped without an error, so success does not mean that
        // each requested id is now in the repository.
        if (!selectNewestRow(select, rank, row))
            continue;
        const QByteArray bytes = row.value(1).toByteArray();
        q4pb::MeshData mesh;
        if (ProtoParse::FromArray(mesh, bytes.constData(), static_cast<size_t>(bytes.size())))
            MeshDataRepository::Instance().InsertFromProto(mesh);
        else if (damaged.success)
            damaged = DamagedDataFailure(Row(QStringLiteral("MeshData"), meshId, Id(row.value(0))));
    }
    // The meshes that parse are loaded; a damaged one still fails the call.
    return damaged;
}

// Finds a box for each mesh used in the tree by going back through the versions from the root's
// own. The newest version that stored a mesh wins. Boxes come from a per-version cache row if
// possible, and otherwise from MeshDataInfo, after which the cache row is written for later calls.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadMeshDataExtents(SceneGraphRootNode* root,
                                                                        QHash<QUuid, BoundingBox>& extents,
                                                                        const QUuid& firmId)
{
    const QUuid id = root->GetGuid();
    const QUuid v = root->version;
    const PersistenceManagerResult exploded = ExplodeMeshData(id, v, firmId);
    if (!exploded.success)
        return exploded;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery cached(db.database);
    cached.prepare(QStringLiteral("SELECT mesh_extents_proto FROM MeshDataExtents WHERE version = :version"));
    QSqlQuery infos(db.database);
    infos.prepare(QStringLiteral("SELECT id, minX, minY, minZ, maxX, maxY, maxZ FROM MeshDataInfo WHERE version = :version"));
    MeshGuidLister lister;
    root->Accept(lister);
    // The meshes still without a box. An id is removed when its box is found, which stops older
    // versions from overwriting it and ends the walk as soon as the set is empty.
    QSet<QUuid> wanted = lister.Guids();
    QSet<QUuid> visited;
    for (QUuid w = v; !w.isNull() && !wanted.isEmpty() && !visited.contains(w); w = PreviousVersion(id, w, firmId)) {
        visited.insert(w);
        cached.bindValue(QStringLiteral(":version"), Text(w));
        bool fromCache = false;
        // A query that fails counts as a cache miss, not as an error. The table is created further
        // down on first use, so it need not exist yet.
        if (exec(cached) && cached.next()) {
            const QByteArray bytes = cached.value(0).toByteArray();
            q4pb::MeshExtents message;
            // A larger value is not parsed. The version is then treated as not cached and its
            // boxes are read from MeshDataInfo.
            if (bytes.size() < 65000000) {
                // One box per id: lists of unequal length are damage too. An
                // empty value is a version without meshes.
                if (!ProtoParse::FromArray(message, bytes.constData(), static_cast<size_t>(bytes.size()))
                    || message.extent_min_size() != message.mesh_data_id_size()
                    || message.extent_max_size() != message.mesh_data_id_size())
                    return DamagedDataFailure(QStringLiteral("MeshDataExtents row (version ") + Text(w)
                                              + QLatin1Char(')'));
                // Set even if the version holds none of the wanted meshes: the cached list is
                // complete for its version, so reading MeshDataInfo could add nothing.
                fromCache = true;
                for (int i = 0; i < message.mesh_data_id_size(); ++i) {
                    const QUuid meshId = GuidHelper::FromProto(message.mesh_data_id(i));
                    if (!wanted.contains(meshId))
                        continue;
                    wanted.remove(meshId);
                    BoundingBox box;
                    box.min = {message.extent_min(i).x(), message.extent_min(i).y(), message.extent_min(i).z()};
                    box.max = {message.extent_max(i).x(), message.extent_max(i).y(), message.extent_max(i).z()};
                    extents.insert(meshId, box);
                }
            }
        }
        cached.finish();
        if (fromCache)
            continue;
        infos.bindValue(QStringLiteral(":version"), Text(w));
        if (!exec(infos))
            return Failure(ErrorText(infos));
        // Gathers the boxes of the whole version, not just the wanted ones. The cache row must
        // serve later calls that look for other meshes.
        q4pb::MeshExtents message;
        while (infos.next()) {
            const QUuid meshId = Id(infos.value(0));
            BoundingBox box;
            box.min = {infos.value(1).toDouble(), infos.value(2).toDouble(), infos.value(3).toDouble()};
            box.max = {infos.value(4).toDouble(), infos.value(5).toDouble(), infos.value(6).toDouble()};
            // remove() tells whether the id was still wanted, so a mesh already found in a newer
            // version keeps that box. It goes into the cache message in either case.
            if (wanted.remove(meshId))
                extents.insert(meshId, box);
            // Id, minimum and maximum are added together for each row. This keeps the three lists
            // equally long, which the reading side insists on.
            GuidHelper::ToProto(meshId, message.add_mesh_data_id());
            q4pb::Vector3* low = message.add_extent_min();
            low->set_x(box.min.x);
            low->set_y(box.min.y);
            low->set_z(box.min.z);
            q4pb::Vector3* high = message.add_extent_max();
            high->set_x(box.max.x);
            high->set_y(box.max.y);
            high->set_z(box.max.z);
        }
        QSqlQuery create(db.database);
        // The cache is an aid only. If the table cannot be created, that is logged and the walk
        // goes on with the next version, as the boxes of this one are already in `extents`.
        if (!exec(create, QStringLiteral("CREATE TABLE IF NOT EXISTS MeshDataExtents (version CHAR(38), "
                                         "mesh_extents_proto MEDIUMBLOB, PRIMARY KEY(version))"))) {
            Print(QStringLiteral("LoadMeshDataExtents failed creating MeshDataExtents table: ") + ErrorText(create));
            continue;
        }
        QSqlQuery insert(db.database);
        insert.prepare(QStringLiteral("REPLACE INTO MeshDataExtents VALUES (:version, :mesh_extents_proto)"));
        insert.bindValue(QStringLiteral(":version"), Text(w));
        // A version without meshes serializes to an empty value. It is stored all the same, and
        // the next call reads it back as a valid list of zero boxes, sparing the query on
        // MeshDataInfo.
        insert.bindValue(QStringLiteral(":mesh_extents_proto"), Bytes(message.SerializePartialAsString()));
        if (!exec(insert))
            Print(QStringLiteral("LoadMeshDataExtents failed inserting into MeshDataExtents: ") + ErrorText(insert));
    }
    return PersistenceManagerSuccess;
}

// Answers which version in the chain last stored the mesh. A null id stands for a null version, a
// failed query and a mesh not found alike. It does not explode the meshes itself, so the caller
// has to do that first.
QUuid SceneGraphPersistence_SQL::findMeshDataVersion(const QUuid& id, const QUuid& version, const QUuid& meshId,
                                                     const QUuid& firmId)
{
    if (version.isNull())
        return QUuid();
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery select(db.database);
    select.prepare(QStringLiteral("SELECT version FROM MeshDataInfo WHERE id = :id"));
    select.bindValue(QStringLiteral(":id"), Text(meshId));
    if (!exec(select))
        return QUuid();
    QSqlRecord row;
    if (!selectNewestRow(select, chainRank(id, version, firmId), row))
        return QUuid();
    return Id(row.value(0));
}

PersistenceManagerResult SceneGraphPersistence_SQL::GetMeshDataVersion(const QUuid& id, const QUuid& version,
                                                                       const QUuid& meshId, const QUuid& firmId,
                                                                       QUuid& meshVersion)
{
    const PersistenceManagerResult exploded = ExplodeMeshData(id, version, firmId);
    if (!exploded.success)
        return exploded;
    // The result is assigned before it is tested, so on failure `meshVersion` is null and does not
    // keep its old value.
    meshVersion = findMeshDataVersion(id, version, meshId, firmId);
    if (meshVersion.isNull())
        return Failure(QStringLiteral("Unable to find MeshData version"));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Object properties and node placement

PersistenceManagerResult SceneGraphPersistence_SQL::GetObjectProperties(const QUuid& id, const QUuid& version,
                                                                        const QUuid& objectId,
                                                                        QHash<QUuid, InternedProperty>& properties,
                                                                        const QUuid& firmId)
{
    // getOPmap() returns a pointer to a map shared between calls. The lock is taken before the
    // call and held to the end, so the map cannot be replaced while its entries are copied.
    std::lock_guard<std::mutex> lock(objectPropertyMutex);
    QString why;
    OPmap* map = getOPmap(id, version, firmId, &why);
    if (!map)
        return Failure(QStringLiteral("GetObjectProperties(): ") + why);
    const auto found = map->constFind(objectId);
    // An object without properties is no error: the call succeeds and adds nothing. Entries
    // already in `properties` stay, unless the same key is found here and overwrites them.
    if (found != map->constEnd())
        for (auto it = found->constBegin(); it != found->constEnd(); ++it)
            properties.insert(it.key(), it.value());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SceneGraphPersistence_SQL::GetAllObjectProperties(const QUuid& id, const QUuid& version,
                                                                           OPmap& properties, const QUuid& firmId)
{
    std::lock_guard<std::mutex> lock(objectPropertyMutex);
    QString why;
    OPmap* map = getOPmap(id, version, firmId, &why);
    if (!map)
        return Failure(QStringLiteral("GetAllObjectProperties(): ") + why);
    // Replaces what the caller passed in, where GetObjectProperties adds to it. The copy is made
    // under the lock and can be used after the lock is gone.
    properties = *map;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SceneGraphPersistence_SQL::GetObjectPropertyValuesByName(const QUuid& id,
                                                                                  const QUuid& version,
                                                                                  const QString& name,
                                                                                  QHash<QUuid, QVariant>& values,
                                                                                  const QUuid& firmId)
{
    std::lock_guard<std::mutex> lock(objectPropertyMutex);
    QString why;
    OPmap* map = getOPmap(id, version, firmId, &why);
    if (!map)
        return Failure(QStringLiteral("GetObjectPropertyValuesByName(): ") + why);
    // Properties are keyed by id, not by name, so the search goes through all of them. `values`
    // keeps one value per object: if two properties share the name, the one visited last remains.
    // Objects without the property get no entry.
    for (auto object = map->constBegin(); object != map->constEnd(); ++object)
        for (const InternedProperty& property : object.value())
            if (property.name == name)
                values.insert(object.key(), property.value);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SceneGraphPersistence_SQL::GetObjectPropertyNames(const QUuid& id, const QUuid& version,
                                                                           QSet<QString>& names, const QUuid& firmId)
{
    std::lock_guard<std::mutex> lock(objectPropertyMutex);
    QString why;
    OPmap* map = getOPmap(id, version, firmId, &why);
    if (!map)
        return Failure(QStringLiteral("GetObjectPropertyNames(): ") + why);
    // The set folds names shared by many objects into one entry. It is not cleared first, so calls
    // for several models can gather their names in one set.
    for (const auto& object : *map)
        for (const InternedProperty& property : object)
            names.insert(property.name);
    return PersistenceManagerSuccess;
}

// `nodes` is input and output: each node that is found is taken out and entered in
// `nodeToModelStream`, and what remains belongs to none of the pairs. The order of `pairs`
// decides, since a node present in both the first and the second model is gone before the second
// is looked at.
PersistenceManagerResult SceneGraphPersistence_SQL::GetSceneGraphIdsForNodes(QSet<QUuid>& nodes,
                                                                             const QList<ModelStreamVersion>& pairs,
                                                                             QHash<QUuid, QUuid>& nodeToModelStream,
                                                                             const QUuid& firmId)
{
    for (const ModelStreamVersion& pair : pairs) {
        if (nodes.isEmpty())
            break;
        // Locked anew for each pair and released at the end of the round, so other threads can get
        // at the parent maps between two models.
        std::lock_guard<std::mutex> lock(parentMapMutex);
        ParentMap* parents = getParentMap(pair.first, pair.second, firmId);
        // The nodes matched in earlier pairs have already been moved by then, so after an error
        // both containers show partial progress.
        if (!parents)
            return PersistenceManagerUnknownError;
        // There is no increment in the loop head because erase() already returns the next
        // position. The id is entered into the result before it is erased, as `*it` is not valid
        // afterwards.
        for (auto it = nodes.begin(); it != nodes.end();) {
            if (parents->contains(*it)) {
                nodeToModelStream.insert(*it, pair.first);
                it = nodes.erase(it);
            } else {
                ++it;
            }
        }
    }
    return PersistenceManagerSuccess;
}

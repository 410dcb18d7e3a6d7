#pragma once

// The SQLite implementation of the scene-graph module. One instance per
// persistence manager, created by the manager on first request and deleted
// with it. Connections come from the manager afresh for every operation.
//
// Locks guard only in-memory state and are taken in this order: the
// object-property mutex or the parent-map mutex, then the child-map mutex,
// then (briefly) the explosion mutex; the snapshot mutex before the
// previous-version mutex. A map taken from a cache is used only while that
// cache's mutex is held.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QCache>
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>

#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "SceneGraphPersistence.h"
#include "TransactionalDatabase.h"

class AccessPersistence;
class Matrix4x4;
class SceneGraphNode;

namespace q4pb {
class NodeStructure;
}

class SceneGraphPersistence_SQL : public SceneGraphPersistence, public PersistenceManagerModule_SQL {
public:
    using ChildMap = QHash<QUuid, QVector<QUuid>>;
    using ParentMap = QHash<QUuid, QUuid>;
    using OPmap = QHash<QUuid, QHash<QUuid, InternedProperty>>;

    // The largest diff list stored when a broadcast is asked for.
    static constexpr int kNotifiedItemSizeLimit = 15900000;
    // The size near which rows and chunks of this database are kept.
    static constexpr int kChunkSizeLimit = 15500000;
    // Nesting allowed when reading trees this module or the exporter wrote
    // (snapshot chunks, node structures, whole-scene diff lists): a tree of
    // nodes nests one message level per node level.
    static constexpr int kStoredTreeNestingDepth = 4096;
    static constexpr int kChildMapMaxCost = 4000000;
    static constexpr int kObjectPropertyMaxCost = 64000000;
    static const char* const kNodesSnapshotName;            // "kiv.scenegraph.nodes"
    static const char* const kObjectPropertiesSnapshotName;  // "kiv.scenegraph.objectproperties"

    explicit SceneGraphPersistence_SQL(PersistenceManager_SQL* manager);
    ~SceneGraphPersistence_SQL() override;
    // The module table's factory of this module.
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // Versions and catalogue rows.
    PersistenceManagerResult LoadSceneGraphInfo(const QUuid& id, const QUuid& version, q4pb::SceneGraphInfo& info,
                                                const QUuid& firmId) override;
    int GetSceneGraphInfoByteSize(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                  const QUuid& firmId) override;
    PersistenceManagerResult StoreSceneGraphInfo(const QUuid& projectId, const q4pb::SceneGraphInfo& info,
                                                 const QUuid& firmId, bool notify) override;
    bool ContainsSceneGraphInfo(const QUuid& id, const QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult GetModelStreamRevisionInfo(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                        QString& name, QDateTime& timestamp, QUuid& createdBy,
                                                        QString& createdByName, QString& sourceFileName,
                                                        QString& revisionNote, QUuid& sourceFingerprintId) override;
    PersistenceManagerResult SetModelStreamExportFlag(const QUuid& id, const QUuid& version) override;
    PersistenceManagerResult RegisterSceneGraphDatabase(const QUuid& id, const QUuid& firmId) override;
    QList<ModelStreamVersion> GetFlaggedNewModelStreamExportsForProject(const QUuid& projectId,
                                                                      const QUuid& firmId) override;
    bool GetAndDeleteModelStreamExportFlag(const QUuid& id, const QUuid& version) override;

    // Diff lists and the version chain.
    bool ContainsSceneGraphDiffList(const QUuid& id, const QUuid& version, int sequenceNum,
                                    const QString& tableName, const QUuid& firmId) override;
    PersistenceManagerResult StoreSceneGraphDiffList(const QUuid& id, const QUuid& version,
                                                     const QUuid& applyToVersion, const QUuid& projectId,
                                                     const QByteArray& bytes, int subType, int sequenceNum,
                                                     const QUuid& firmId, bool notify) override;
    PersistenceManagerResult StoreSceneGraphDiffList(const QUuid& id, const QUuid& version,
                                                     const QUuid& applyToVersion, const QUuid& projectId,
                                                     const q4pb::SceneGraphDiffList& list, int subType,
                                                     int sequenceNum, const QUuid& firmId, bool notify) override;
    PersistenceManagerResult StoreSceneGraphDiffListFromPayload(const q4pb::PersistenceManagerItemPayload& payload,
                                                                const QUuid& firmId, bool notify) override;
    PersistenceManagerResult LoadSceneGraphDiffList(const QUuid& id, const QUuid& version, const QString& tableName,
                                                    int sequenceNum, q4pb::SceneGraphDiffList& list,
                                                    const QUuid& firmId) override;
    PersistenceManagerResult LoadSceneGraphDiffList(const QUuid& id, const QUuid& version, int subType,
                                                    int sequenceNum, q4pb::SceneGraphDiffList& list,
                                                    const QUuid& firmId) override;
    PersistenceManagerResult GetSceneGraphDiffListList(const QUuid& id, const QUuid& version, int subType,
                                                       const QUuid& projectId, QList<PersistenceManagerItemInfo>& items,
                                                       const QUuid& firmId) override;
    QUuid PreviousVersion(const QUuid& id, const QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult NewestVersionAfter(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                QUuid& newest) override;
    QUuid GetNearestNodesSnapshotVersion(const QUuid& id, const QUuid& version, const QUuid& firmId);

    // Loading a version.
    PersistenceManagerResult LoadSceneGraph(const QUuid& id, const QUuid& version, SceneGraphRootNode* root,
                                            const QUuid& firmId, SceneGraphDiffLoadFilter* filter,
                                            QList<QUuid>* updatedNodes) override;
    PersistenceManagerResult ReadStoredDiffLists(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                 StoredDiffListReader& reader) override;
    PersistenceManagerResult loadSceneGraphOrProxyObjectFromDiffStreams(const QUuid& id, const QUuid& version,
                                                                        SceneGraphRootNode* root,
                                                                        const QUuid& firmId,
                                                                        SceneGraphDiffLoadFilter* filter,
                                                                        QList<QUuid>* updatedNodes);

    // Model-stream queries that need no signed-in user.
    QUuid GetProjectIdForSceneGraph(const QUuid& id, const QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult lookupTimestampCreatedByNameForSceneGraph(const QUuid& id, const QUuid& version,
                                                                       QDateTime& timestamp, QUuid& createdBy,
                                                                       QString& name, QUuid& projectId,
                                                                       const QUuid& firmId) override;
    bool GetSceneGraphVersionsForSourceFile(const QUuid& projectId, const QString& sourceFileName, QUuid& id,
                                            QUuid& version, const QUuid& firmId) override;
    bool sceneGraphRevisionIsReadyToLoad(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                         QList<ModelStreamVersion>& verified);
    bool SceneGraphRevisionIsReadyToLoad(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                         QList<ModelStreamVersion>& verified) override;

    // Model-stream queries for a signed-in user, with the access module's
    // answers (none without an access module: such items are not listed).
    PersistenceManagerResult GetSceneGraphList(QList<PersistenceManagerItemInfo>& out, const User& user,
                                               int accessKind, const ModelStreamVersionSet* selection,
                                               const ModelStreamVersionSet* inclusion, bool unused,
                                               bool includeProxies, const QUuid& projectId) override;
    PersistenceManagerResult GetSceneGraphItemsForProject(const QUuid& projectId,
                                                          QList<PersistenceManagerItemInfo>& items, const User& user,
                                                          int accessKind, bool latestOnly) override;
    PersistenceManagerResult GetLatestVersionsOfSceneGraphs(QHash<QUuid, QUuid>& versions, const User& user) override;
    PersistenceManagerResult GetSceneGraphVersionTimestamps(QUuid& version, const QUuid& id, const QUuid& projectId,
                                                            const User& user) override;
    PersistenceManagerResult GetAllSceneGraphDiffListItemsFromProject(QList<PersistenceManagerItemInfo>& items,
                                                                      const QUuid& projectId, const User& user,
                                                                      ItemCollectorCancelCheck* cancel) override;
    bool SGLinkSetIsReadyToLoad(const q4pb::ProjectSGLinkSet& set, const QUuid& projectId, const User& user,
                                QList<ModelStreamVersion>& verified, QHash<QUuid, QUuid>& latest, int passedOnFirst,
                                int passedOnSecond) override;

    // Snapshots.
    PersistenceManagerResult StoreSnapshot(SceneGraphRootNode* root, const QUuid& firmId) override;
    PersistenceManagerResult loadNodesSnapshot(const QUuid& id, const QUuid& version, SceneGraphRootNode* root,
                                               const QUuid& firmId, bool tagsOnly);
    QUuid findObjectPropertiesSnapshotVersion(const QUuid& id, const QUuid& version, const QUuid& firmId);
    PersistenceManagerResult loadObjectPropertiesSnapshot(const QUuid& id, const QUuid& version,
                                                          const QUuid& firmId, OPmap& map,
                                                          const QSet<QUuid>* wanted);

    // Queries on exploded nodes and meshes.
    PersistenceManagerResult GetSceneGraphIdsForNodes(QSet<QUuid>& nodes, const QList<ModelStreamVersion>& pairs,
                                                      QHash<QUuid, QUuid>& nodeToModelStream,
                                                      const QUuid& firmId) override;
    PersistenceManagerResult LoadMeshNode(const QUuid& id, const QUuid& version, const QUuid& nodeId,
                                          q4pb::SceneGraphNode& node, bool withSubtree,
                                          const QUuid& firmId) override;
    PersistenceManagerResult LoadSceneGraphTags(const QUuid& id, const QUuid& version, SceneGraphRootNode* root,
                                                const QUuid& firmId) override;
    PersistenceManagerResult LoadMeshDataById(const QUuid& id, const QUuid& version, const QUuid& meshId,
                                              q4pb::MeshData& mesh, const QUuid& firmId) override;
    PersistenceManagerResult LoadMeshData(const QUuid& id, const QUuid& version, const QList<QUuid>& meshIds,
                                          const QUuid& firmId) override;
    PersistenceManagerResult LoadMeshDataExtents(SceneGraphRootNode* root, QHash<QUuid, BoundingBox>& extents,
                                                 const QUuid& firmId) override;
    PersistenceManagerResult GetMeshDataVersion(const QUuid& id, const QUuid& version, const QUuid& meshId,
                                                const QUuid& firmId, QUuid& meshVersion) override;
    PersistenceManagerResult GetObjectProperties(const QUuid& id, const QUuid& version, const QUuid& objectId,
                                                 QHash<QUuid, InternedProperty>& properties,
                                                 const QUuid& firmId) override;
    PersistenceManagerResult GetObjectPropertyValuesByName(const QUuid& id, const QUuid& version,
                                                           const QString& name, QHash<QUuid, QVariant>& values,
                                                           const QUuid& firmId) override;
    PersistenceManagerResult GetObjectPropertyNames(const QUuid& id, const QUuid& version, QSet<QString>& names,
                                                    const QUuid& firmId) override;
    QUuid findMeshDataVersion(const QUuid& id, const QUuid& version, const QUuid& meshId, const QUuid& firmId);

    // Explosion.
    bool HasExplodedSceneGraphNodes(const QUuid& id, const QUuid& version, const QUuid& firmId) override;
    bool HasExplodedMeshData(const QUuid& id, const QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult ExplodeSceneGraphNodes(const QUuid& id, const QUuid& version,
                                                    const QUuid& firmId) override;
    PersistenceManagerResult ExplodeMeshData(const QUuid& id, const QUuid& version, const QUuid& firmId) override;
    QVector<QUuid> GetChildIds(const QUuid& id, const QUuid& version, const QUuid& nodeId,
                               const QUuid& firmId) override;
    QUuid GetParentId(const QUuid& id, const QUuid& version, const QUuid& nodeId, const QUuid& firmId) override;

    // Batch forms for export comparisons.
    PersistenceManagerResult LoadMeshNodes(const QUuid& id, const QUuid& version, const QSet<QUuid>* nodeIds,
                                           QHash<QUuid, q4pb::SceneGraphNode>& nodes, const QUuid& firmId) override;
    PersistenceManagerResult LoadMeshDataByIds(const QUuid& id, const QUuid& version, const QSet<QUuid>& meshIds,
                                               QHash<QUuid, q4pb::MeshData>& meshes, const QUuid& firmId) override;
    PersistenceManagerResult GetChildMap(const QUuid& id, const QUuid& version, ChildMap& children,
                                         const QUuid& firmId) override;
    PersistenceManagerResult GetParentMap(const QUuid& id, const QUuid& version, ParentMap& parents,
                                          const QUuid& firmId) override;
    PersistenceManagerResult GetAllObjectProperties(const QUuid& id, const QUuid& version, OPmap& properties,
                                                    const QUuid& firmId) override;
    void ForgetModelStreams(const QSet<QUuid>& ids) override;

    // The table of a subtype, empty when there is none; the first subtype
    // whose table is `table`, -1 when there is none.
    QString SubTypeTable(int subType) const { return subTypeMap.value(subType); }
    // The diff lists of one model stream's version in a subtype's stream, in
    // sequence order; binds :id and :version. It follows the stream's key
    // (id, version, sequence_num), so no sort is needed.
    QString VersionDiffListsText(int subType) const
    {
        return QStringLiteral("SELECT protobuf_bytes FROM ") + SubTypeTable(subType)
            + QStringLiteral(" WHERE id = :id AND version = :version ORDER BY sequence_num");
    }
    int SubTypeOfTable(const QString& table) const;

    // Statements executed by this module since it was made (diagnostics).
    qint64 StatementCount() const { return statementCount.load(); }
    // Child maps made by following the previous version's map through a
    // version's node diffs, rather than by loading the version (diagnostics).
    qint64 ChildMapsFollowed() const { return childMapsFollowed.load(); }

    // Versions from `version` back along the chain, newest first, ending
    // before `stopAt` or the null version; false with `error` set when the
    // chain loops or breaks (a version without header) before that.
    bool versionChain(const QUuid& id, const QUuid& version, const QUuid& stopAt, const QUuid& firmId,
                      QList<QUuid>& chain, QString& error);
    // The versions after `base` up to `version`, oldest first; a failure
    // names the chain's fault.
    PersistenceManagerResult forwardChain(const QUuid& id, const QUuid& version, const QUuid& base,
                                          const QUuid& firmId, QList<QUuid>& chain);

    // Exposed for tests: the maximum cost of the map caches.
    int ChildMapCacheMaxCost();
    int ObjectPropertyCacheMaxCost();

private:
    // Of versions whose catalogue timestamps tie, the latest of the first row's stream.
    ModelStreamVersion newestOfTiedVersions(const QList<ModelStreamVersion>& tied, const QUuid& firmId);
    // The version of `tied` (versions of one stream with the same time) that
    // the others lead to; `otherwise` when `tied` is empty.
    QUuid newestOf(const QList<ModelStreamVersion>& tied, const QUuid& firmId, const QUuid& otherwise);
    using CacheKey = QPair<QUuid, QUuid>;
    // The position of each version of a chain, newest first (0 = the asked
    // version); a row found for several versions belongs to the lowest.
    using ChainRank = QHash<QUuid, int>;
    struct ExplodeContext;

    // The manager's access module; null, reported once per module, in a
    // process without one.
    AccessPersistence* accessModule();
    bool exec(QSqlQuery& query);
    // Inserts (or replaces) one stored diff list's row of the table.
    PersistenceManagerResult WriteDiffListRow(const QSqlDatabase& database, const QString& table, const QUuid& id,
                                              const QUuid& version, const QUuid& applyToVersion, int sequenceNum,
                                              const QByteArray& bytes);
    bool exec(QSqlQuery& query, const QString& text);
    // The model stream's database opened for `use`.
    TransactionalDatabase sceneGraphDatabase(const QUuid& id, const QUuid& firmId, DatabaseUse use);
    ChainRank chainRank(const QUuid& id, const QUuid& version, const QUuid& firmId);
    // Reads the rows of an executed `query` whose first column is a version
    // and keeps in `row` the one whose version ranks lowest in the chain;
    // false when no row's version is in the chain.
    static bool selectNewestRow(QSqlQuery& query, const ChainRank& rank, QSqlRecord& row);
    // The newest row at or before a version (lowest rank) of each
    // identifier, from `select`, whose first two columns are the row's
    // version and id: the values of all its columns. Read by identifier
    // in groups when `byId`, else the whole table, keeping only identifiers
    // of `ids` (every one when null).
    bool newestRows(const TransactionalDatabase& db, const QString& select, const QSet<QUuid>* ids, bool byId,
                    const ChainRank& rank, QHash<QUuid, QVector<QVariant>>& rows, QString& error);
    // The protobuf_bytes and is_pm_root of the node row (rowId, rowVersion)
    // as its message; a failure when the bytes do not parse or the row is
    // flagged as the model's root without matching root data (the message
    // keeps what was parsed).
    static PersistenceManagerResult nodeFromRow(const QByteArray& bytes, int isPmRoot, const QUuid& rowId,
                                                const QUuid& rowVersion, q4pb::SceneGraphNode& node);

    // The newest row of a node at or before the version of `rank`, through
    // `select` (kNodeRowsSelect with :id), and with a child map its subtree:
    // walked without recursion, every node once, at most
    // kStoredTreeNestingDepth levels below the node.
    PersistenceManagerResult loadSceneGraphNode(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                const QUuid& nodeId, q4pb::SceneGraphNode& node, QSqlQuery& select,
                                                const ChainRank& rank, const ChildMap* childMap);
    // An entry of the child-map cache (complete here: the cache deletes its
    // entries wherever it is cleared).
    struct CachedChildMap {
        ChildMap map;
        // The children of every node come in the order of the version's
        // tree (a map read back from several structure chunks lists a
        // parent's chunked children by subtree size instead).
        bool sceneOrder = true;
        // The parent map of the same tree, when following the previous
        // version made it; taken by the first request for the version's
        // parent map.
        std::unique_ptr<ParentMap> parents;
    };
    // The child map of a version (the caller holds the child-map mutex):
    // cached, else read from its structure rows, else the previous
    // version's map followed through the version's node diffs, else built
    // from the loaded version; a map not read from rows is stored as rows.
    // Null when no map can be had, with the reason in `why` when given.
    ChildMap* getChildMap(const QUuid& id, const QUuid& version, const QUuid& firmId, QString* why = nullptr);
    // The map stored as structure rows of a version (empty when there are
    // none); null when a row does not parse or the rows do not describe a
    // tree rooted at the model stream `id`, with `why` completing "the node
    // structure of the version ...".
    std::unique_ptr<CachedChildMap> readNodeStructure(const TransactionalDatabase& db, const QUuid& id,
                                                      const QUuid& version, int& cost, QString& why);
    bool followChildMap(const QUuid& id, const QUuid& version, const QUuid& firmId, const TransactionalDatabase& db,
                        std::unique_ptr<CachedChildMap>& out, int& cost);
    bool buildChildMapFromGraph(const QUuid& id, const QUuid& version, const QUuid& firmId, CachedChildMap& out,
                                int& cost, QString& why);
    bool storeNodeStructure(const TransactionalDatabase& db, const QUuid& id, const QUuid& version,
                            const ChildMap& map);
    ParentMap* getParentMap(const QUuid& id, const QUuid& version, const QUuid& firmId, QString* why = nullptr);
    OPmap* getOPmap(const QUuid& id, const QUuid& version, const QUuid& firmId, QString* why = nullptr);
    PersistenceManagerResult buildOPmap(const QUuid& id, const QUuid& version, const QUuid& firmId, OPmap& map,
                                        const QSet<QUuid>& nodeSet);
    bool toOPmapSnapshot(const QUuid& id, const QUuid& version, const QUuid& firmId, QList<QByteArray>& chunks);

    PersistenceManagerResult explode(const QUuid& id, const QUuid& version, const QUuid& firmId, int subType);
    PersistenceManagerResult waitForExplosion(const QUuid& id, const QPair<QUuid, int>& key, const QUuid& firmId);
    PersistenceManagerResult explodeSceneGraphNodes(const QUuid& id, const QUuid& version, const QUuid& firmId);
    PersistenceManagerResult explodeSceneGraphNodesAtSnapshot(const QUuid& id, const QUuid& version,
                                                              const QUuid& firmId);
    PersistenceManagerResult explodeSceneGraphNodeDiffList(ExplodeContext& context,
                                                           const q4pb::SceneGraphDiffList& list);
    // The row of one node below a parent of world transform `parentWorld`;
    // `world` is the node's.
    bool writeNodeRow(ExplodeContext& context, SceneGraphNode* node, const Matrix4x4& parentWorld, Matrix4x4& world);
    // The rows of `node` and of the nodes below it in memory.
    PersistenceManagerResult addNodeToExplodedTable(ExplodeContext& context, SceneGraphNode* node,
                                                    const Matrix4x4& parentWorld, const char* failure);
    // The row of `top`, the new state of the stored node `affected`, and the
    // rows of the stored nodes below `affected` (from the child map) with
    // world transforms below it.
    PersistenceManagerResult rewriteStoredSubtree(ExplodeContext& context, const QUuid& affected, SceneGraphNode* top,
                                                  const Matrix4x4& parentWorld);
    // The world transform of a stored node, from its ancestors' rows.
    Matrix4x4 parentWorldTransform(ExplodeContext& context, const QUuid& parentId);
    bool BindAndExecQuery_InsertIntoSceneGraphNode(ExplodeContext& context, SceneGraphNode* node,
                                                   bool isPmRoot, const Matrix4x4& world);
    PersistenceManagerResult explodeMeshData(const QUuid& id, const QUuid& version, const QUuid& firmId);
    PersistenceManagerResult explodeMeshDataAtSnapshot(const QUuid& id, const QUuid& version, const QUuid& firmId);
    bool BindAndExecQuery_InsertIntoMeshData(const QUuid& meshId, const QUuid& version, QSqlQuery& meshData,
                                             QSqlQuery& meshDataInfo, const q4pb::MeshData& mesh);
    bool hasExploded(const QUuid& id, const QUuid& version, const QUuid& firmId, int subType);
    void setProgress(const QUuid& version, int subType);

    QHash<int, QString> subTypeMap;
    std::mutex childMapMutex;
    QCache<CacheKey, CachedChildMap> childMapCache;
    std::mutex parentMapMutex;
    QCache<CacheKey, ParentMap> parentMapCache;
    std::mutex objectPropertyMutex;
    QCache<CacheKey, OPmap> objectPropertyCache;
    std::mutex previousVersionMutex;
    QHash<QUuid, QUuid> previousVersionCache;
    std::mutex snapshotMutex;
    QHash<QUuid, QUuid> snapshotVersionCache;
    QHash<QUuid, bool> explodedMeshDataCache;
    QHash<QUuid, bool> explodedNodesCache;
    std::mutex explosionMutex;
    QList<QPair<QUuid, int>> explosionsUnderWay;
    QHash<QPair<QUuid, int>, QDateTime> explosionProgress;
    std::atomic<qint64> statementCount{0};
    std::atomic<qint64> childMapsFollowed{0};
    std::atomic<bool> missingAccessReported{false};
};

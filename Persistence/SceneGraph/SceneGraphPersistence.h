#pragma once

// The scene-graph persistence module's interface: model streams stored as
// chains of versions. Each version has a header (SceneGraphInfo), append-only
// diff lists in three subtype streams, and a catalogue row in the firm
// directory. Derived tables (exploded nodes and meshes, node structures,
// snapshots) are built lazily from them. Every operation may be called from
// any thread; it uses the calling thread's connections of the manager.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include "BoundingBox.h"
#include "ObjectProperty.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class ItemCollectorCancelCheck;
class SceneGraphRootNode;
class User;

namespace q4pb {
class MeshData;
class PersistenceManagerItemPayload;
class ProjectSGLinkSet;
class SceneGraphDiff;
class SceneGraphDiffList;
class SceneGraphInfo;
class SceneGraphNode;
}  // namespace q4pb

// The three diff streams of a model stream.
enum SceneGraphSubType : int { NODE = 0, MESH_DATA = 1, OBJECT_PROPERTY = 2 };

// Which streams a version replay reads and which diffs it applies. Owned by
// the caller; the replay only borrows it.
class SceneGraphDiffLoadFilter {
public:
    virtual bool WantsMeshDataDiffs() = 0;
    virtual bool WantsObjectPropertyDiffs() = 0;
    virtual bool FiltersEachDiff() = 0;
    virtual bool AcceptDiff(const QUuid& sceneId, const q4pb::SceneGraphDiff& diff) = 0;
    virtual ~SceneGraphDiffLoadFilter() = default;
};

// Takes the stored bytes of a version chain's diff lists as
// ReadStoredDiffLists hands them out. Owned by the caller.
class StoredDiffListReader {
public:
    // The lists of `version` follow: the node stream, then the mesh-data
    // and the object-property streams, each in sequence order.
    virtual void BeginVersion(const QUuid& version) = 0;
    // One stored list; false when its bytes cannot be read, which ends the
    // reading as damaged data. The bytes are valid for this call only.
    virtual bool TakeList(int subType, const char* bytes, int size) = 0;
    virtual ~StoredDiffListReader() = default;
};

// Only the ADD_TAGS and REMOVE_TAGS diffs of the node stream.
class SceneGraphDiffLoadFilter_OnlyTags : public SceneGraphDiffLoadFilter {
public:
    bool WantsMeshDataDiffs() override { return false; }
    bool WantsObjectPropertyDiffs() override { return false; }
    bool FiltersEachDiff() override { return true; }
    bool AcceptDiff(const QUuid& sceneId, const q4pb::SceneGraphDiff& diff) override;
};

using ModelStreamVersion = QPair<QUuid, QUuid>;
// Pairs (model stream id, version) or (model stream or project id, null).
using ModelStreamVersionSet = QSet<ModelStreamVersion>;

class SceneGraphPersistence {
public:
    virtual PersistenceManagerResult LoadSceneGraphInfo(const QUuid& id, const QUuid& version,
                                                        q4pb::SceneGraphInfo& info, const QUuid& firmId) = 0;
    virtual int GetSceneGraphInfoByteSize(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                          const QUuid& firmId) = 0;
    virtual PersistenceManagerResult StoreSceneGraphInfo(const QUuid& projectId, const q4pb::SceneGraphInfo& info,
                                                         const QUuid& firmId, bool notify) = 0;
    virtual bool ContainsSceneGraphInfo(const QUuid& id, const QUuid& version, const QUuid& firmId) = 0;
    virtual bool ContainsSceneGraphDiffList(const QUuid& id, const QUuid& version, int sequenceNum,
                                            const QString& tableName, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult StoreSnapshot(SceneGraphRootNode* root, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadSceneGraph(const QUuid& id, const QUuid& version,
                                                    SceneGraphRootNode* root, const QUuid& firmId,
                                                    SceneGraphDiffLoadFilter* filter,
                                                    QList<QUuid>* updatedNodes) = 0;
    // The stored bytes of every diff list of the versions from the first of
    // the chain to `version`, oldest version first, as the replay of
    // LoadSceneGraph from a fresh root reads them (every stream, no
    // snapshot); the chain is walked and each statement prepared once.
    virtual PersistenceManagerResult ReadStoredDiffLists(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                         StoredDiffListReader& reader) = 0;
    // The catalogue items of the project's model-stream versions that the
    // user reaches with the access kind (0 sync, 1 read, 2 write), proxies
    // left out; with latestOnly one item per model stream, the latest.
    virtual PersistenceManagerResult GetSceneGraphItemsForProject(const QUuid& projectId,
                                                                  QList<PersistenceManagerItemInfo>& items,
                                                                  const User& user, int accessKind,
                                                                  bool latestOnly) = 0;
    // The catalogue rows of the user's firm (of one project, unless the
    // project id is null) as items appended to `out`: proxies left out
    // unless asked for; an item named by a non-empty inclusion set is listed
    // whatever the access rules say; with a non-empty selection set only the
    // items it names; otherwise those the access kind grants. `unused` has
    // no effect.
    virtual PersistenceManagerResult GetSceneGraphList(QList<PersistenceManagerItemInfo>& out, const User& user,
                                                       int accessKind, const ModelStreamVersionSet* selection,
                                                       const ModelStreamVersionSet* inclusion, bool unused,
                                                       bool includeProxies, const QUuid& projectId) = 0;
    virtual PersistenceManagerResult StoreSceneGraphDiffList(const QUuid& id, const QUuid& version,
                                                             const QUuid& applyToVersion, const QUuid& projectId,
                                                             const QByteArray& bytes, int subType,
                                                             int sequenceNum, const QUuid& firmId,
                                                             bool notify) = 0;
    virtual PersistenceManagerResult StoreSceneGraphDiffList(const QUuid& id, const QUuid& version,
                                                             const QUuid& applyToVersion, const QUuid& projectId,
                                                             const q4pb::SceneGraphDiffList& list, int subType,
                                                             int sequenceNum, const QUuid& firmId,
                                                             bool notify) = 0;
    virtual PersistenceManagerResult StoreSceneGraphDiffListFromPayload(
        const q4pb::PersistenceManagerItemPayload& payload, const QUuid& firmId, bool notify) = 0;
    virtual PersistenceManagerResult GetSceneGraphDiffListList(const QUuid& id, const QUuid& version, int subType,
                                                               const QUuid& projectId,
                                                               QList<PersistenceManagerItemInfo>& items,
                                                               const QUuid& firmId) = 0;
    virtual QUuid GetProjectIdForSceneGraph(const QUuid& id, const QUuid& version, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult lookupTimestampCreatedByNameForSceneGraph(
        const QUuid& id, const QUuid& version, QDateTime& timestamp, QUuid& createdBy, QString& name,
        QUuid& projectId, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetModelStreamRevisionInfo(const QUuid& id, const QUuid& version,
                                                                const QUuid& firmId, QString& name,
                                                                QDateTime& timestamp, QUuid& createdBy,
                                                                QString& createdByName, QString& sourceFileName,
                                                                QString& revisionNote,
                                                                QUuid& sourceFingerprintId) = 0;
    virtual QUuid PreviousVersion(const QUuid& id, const QUuid& version, const QUuid& firmId) = 0;
    // `newest` becomes the newest listed version that continues `version`:
    // following the versions that name the current one as their previous
    // version and have their catalogue row (of several, the latest), to the
    // end of the chain; null when no listed version continues `version`.
    virtual PersistenceManagerResult NewestVersionAfter(const QUuid& id, const QUuid& version,
                                                        const QUuid& firmId, QUuid& newest) = 0;
    // Each key of `versions` gets the latest version of that model stream
    // that the user may read (null when none); success only when every
    // model stream could be asked.
    virtual PersistenceManagerResult GetLatestVersionsOfSceneGraphs(QHash<QUuid, QUuid>& versions,
                                                                    const User& user) = 0;
    // `version` becomes the latest version of the model stream that the
    // user may read in the project; unchanged when there is none.
    virtual PersistenceManagerResult GetSceneGraphVersionTimestamps(QUuid& version, const QUuid& id,
                                                                    const QUuid& projectId, const User& user) = 0;
    // Every stored diff list of every model stream of the project that the
    // user may synchronise, appended to `items`; a cancel check that answers
    // true ends the listing with a failure, the items listed so far kept.
    virtual PersistenceManagerResult GetAllSceneGraphDiffListItemsFromProject(QList<PersistenceManagerItemInfo>& items,
                                                                              const QUuid& projectId,
                                                                              const User& user,
                                                                              ItemCollectorCancelCheck* cancel) = 0;
    virtual bool SceneGraphRevisionIsReadyToLoad(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                 QList<ModelStreamVersion>& verified) = 0;
    // Whether every enabled link of the set, and of its nested groups, names
    // a version that is ready to load; a link to the latest version takes it
    // from `latest` or finds it (read access in `projectId`) and keeps it
    // there. The two last values are handed on to nested groups unchanged.
    virtual bool SGLinkSetIsReadyToLoad(const q4pb::ProjectSGLinkSet& set, const QUuid& projectId, const User& user,
                                        QList<ModelStreamVersion>& verified, QHash<QUuid, QUuid>& latest,
                                        int passedOnFirst, int passedOnSecond) = 0;
    virtual bool GetSceneGraphVersionsForSourceFile(const QUuid& projectId, const QString& sourceFileName,
                                                    QUuid& id, QUuid& version, const QUuid& firmId) = 0;
    virtual bool HasExplodedSceneGraphNodes(const QUuid& id, const QUuid& version, const QUuid& firmId) = 0;
    virtual bool HasExplodedMeshData(const QUuid& id, const QUuid& version, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetSceneGraphIdsForNodes(QSet<QUuid>& nodes,
                                                              const QList<ModelStreamVersion>& pairs,
                                                              QHash<QUuid, QUuid>& nodeToModelStream,
                                                              const QUuid& firmId) = 0;
    virtual QVector<QUuid> GetChildIds(const QUuid& id, const QUuid& version, const QUuid& nodeId,
                                       const QUuid& firmId) = 0;
    virtual QUuid GetParentId(const QUuid& id, const QUuid& version, const QUuid& nodeId, const QUuid& firmId) = 0;
    // The node's newest row at or before the version, with its subtree from
    // the version's child map when asked (a failure when the map cannot be
    // had or the subtree nests deeper than stored trees are read); a row
    // whose bytes do not parse fails with a damaged-data reason.
    virtual PersistenceManagerResult LoadMeshNode(const QUuid& id, const QUuid& version, const QUuid& nodeId,
                                                  q4pb::SceneGraphNode& node, bool withSubtree,
                                                  const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadSceneGraphTags(const QUuid& id, const QUuid& version,
                                                        SceneGraphRootNode* root, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadMeshDataById(const QUuid& id, const QUuid& version, const QUuid& meshId,
                                                      q4pb::MeshData& mesh, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadMeshData(const QUuid& id, const QUuid& version,
                                                  const QList<QUuid>& meshIds, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadMeshDataExtents(SceneGraphRootNode* root,
                                                         QHash<QUuid, BoundingBox>& extents,
                                                         const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetMeshDataVersion(const QUuid& id, const QUuid& version, const QUuid& meshId,
                                                        const QUuid& firmId, QUuid& meshVersion) = 0;
    virtual PersistenceManagerResult GetObjectProperties(const QUuid& id, const QUuid& version,
                                                         const QUuid& objectId,
                                                         QHash<QUuid, InternedProperty>& properties,
                                                         const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetObjectPropertyValuesByName(const QUuid& id, const QUuid& version,
                                                                   const QString& name,
                                                                   QHash<QUuid, QVariant>& values,
                                                                   const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetObjectPropertyNames(const QUuid& id, const QUuid& version,
                                                            QSet<QString>& names, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetModelStreamExportFlag(const QUuid& id, const QUuid& version) = 0;
    // Registers the stream's database in the master when no row registers
    // it (inside the thread's manager transaction it commits with it, after
    // the catalogue); a row there stays as it is. Every version's commit
    // asks: a database may be on disk unregistered, left by a first export
    // cut short after its publish or after its catalogue row. (One the
    // transaction made is registered by its publish.)
    virtual PersistenceManagerResult RegisterSceneGraphDatabase(const QUuid& id, const QUuid& firmId) = 0;
    virtual QList<ModelStreamVersion> GetFlaggedNewModelStreamExportsForProject(const QUuid& projectId,
                                                                              const QUuid& firmId) = 0;
    virtual bool GetAndDeleteModelStreamExportFlag(const QUuid& id, const QUuid& version) = 0;
    virtual PersistenceManagerResult LoadSceneGraphDiffList(const QUuid& id, const QUuid& version,
                                                            const QString& tableName, int sequenceNum,
                                                            q4pb::SceneGraphDiffList& list,
                                                            const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadSceneGraphDiffList(const QUuid& id, const QUuid& version, int subType,
                                                            int sequenceNum, q4pb::SceneGraphDiffList& list,
                                                            const QUuid& firmId) = 0;
    virtual PersistenceManagerResult ExplodeSceneGraphNodes(const QUuid& id, const QUuid& version,
                                                            const QUuid& firmId) = 0;
    virtual PersistenceManagerResult ExplodeMeshData(const QUuid& id, const QUuid& version,
                                                     const QUuid& firmId) = 0;

    // Batch forms of the queries above, for comparing a new export with a
    // stored version: each gives what the single operation gives for every
    // node, mesh or object asked for, reading a whole table or groups of
    // rows in a few statements instead of one statement per call.

    // For each node of `nodeIds`, or of the whole version when it is null
    // (the model stream's root and every node of its child map), the message
    // LoadMeshNode without subtree gives: the node's newest row at or before
    // the version. A node for which LoadMeshNode fails (no row, a row
    // flagged as the model's root without matching root data) is left out;
    // a row whose bytes do not parse fails the call.
    // Fails as LoadMeshNode does for a null version and when the explosion
    // fails, and when the version's child map (needed for a null `nodeIds`)
    // cannot be built. Entries already in `nodes` stay unless replaced.
    virtual PersistenceManagerResult LoadMeshNodes(const QUuid& id, const QUuid& version, const QSet<QUuid>* nodeIds,
                                                   QHash<QUuid, q4pb::SceneGraphNode>& nodes,
                                                   const QUuid& firmId) = 0;
    // For each mesh of `meshIds`, the message LoadMeshDataById gives; a mesh
    // without a row at or before the version is left out; a row whose
    // bytes do not parse fails the call. Fails as
    // LoadMeshDataById does for a null version and when the mesh explosion
    // fails. Entries already in `meshes` stay unless replaced.
    virtual PersistenceManagerResult LoadMeshDataByIds(const QUuid& id, const QUuid& version,
                                                       const QSet<QUuid>& meshIds,
                                                       QHash<QUuid, q4pb::MeshData>& meshes, const QUuid& firmId) = 0;
    // The version's child map (each node with children to its children in
    // order, as GetChildIds answers) and parent map (each node but the root
    // to its parent, as GetParentId answers); the out map is replaced by a
    // copy that shares the module's until either changes. Fails, leaving
    // the out map as it was, where GetChildIds and GetParentId answer
    // nothing for lack of a map.
    virtual PersistenceManagerResult GetChildMap(const QUuid& id, const QUuid& version,
                                                 QHash<QUuid, QVector<QUuid>>& children, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetParentMap(const QUuid& id, const QUuid& version,
                                                  QHash<QUuid, QUuid>& parents, const QUuid& firmId) = 0;
    // Every object of the version with its properties, as
    // GetObjectProperties answers for each object; the out map is replaced by
    // a shared copy as above. Fails as GetObjectProperties does.
    virtual PersistenceManagerResult GetAllObjectProperties(const QUuid& id, const QUuid& version,
                                                            QHash<QUuid, QHash<QUuid, InternedProperty>>& properties,
                                                            const QUuid& firmId) = 0;

    // Forgets what the module keeps in memory about these model streams
    // (maps, previous versions, snapshot versions, explosion flags), so that
    // a stream whose database was removed (a cleared project) and is stored
    // again under the same ids is read afresh. Other streams' entries may go
    // too; they are read again on demand.
    virtual void ForgetModelStreams(const QSet<QUuid>& ids) = 0;
};

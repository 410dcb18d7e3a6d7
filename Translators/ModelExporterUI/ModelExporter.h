#pragma once

// Turns the scene graph an export transaction builds into a new version of
// its model stream. Everything that differs from the previous version
// becomes a scene-graph diff in one pending diff list per subtype (nodes,
// mesh data, object properties); a list is stored as soon as it would pass
// its diff-count or byte limit, and the commit stores the rest, the version
// header and its catalogue row.
//
// Failures that would leave the version incomplete (a list, the header or
// the previous version that cannot be stored or read, a failed walk of the
// stored tree) are kept as the exporter's error: once it is set, the commit
// records no version. Lists stored before the failure stay in the database
// without a version header, as they do after an aborted export.
//
// A version is recorded only on top of its stream's newest version: when
// another commit (another host, another session) has continued the
// previous version since, the commit is refused with an error naming the
// newer version, and nothing of the version is written.

#include "NodeVisitor.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerListener.h"
#include "PreviousVersion.h"
#include "User.h"

#include "MeshData.h"
#include "SceneGraphDiffList.pb.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ExportProgressReporter;
class PersistenceManager;
class SceneGraphPersistence;
class SceneGraphRootNode;

namespace q4pb {
class Record;
}

class ModelExporter : public NodeVisitor, public PersistenceManagerListener {
public:
    // Limits of one pending diff list.
    static constexpr int kMaxNodeDiffs = 500;
    static constexpr int kMaxMeshDiffs = 100;
    static constexpr int kMaxPropertyDiffs = 1000;
    static constexpr int kByteLimit = 15500000;

    // `held` is the previous version an earlier export of the stream ended
    // with: taken when it describes the stream's previous version, which is
    // then not read again; otherwise the previous version is read.
    ModelExporter(const QUuid& projectId, PersistenceManager* persistenceManager, const User& user,
                  SceneGraphRootNode* root, const QUuid& previousVersionId,
                  std::unique_ptr<PreviousVersion> held = nullptr);
    ~ModelExporter() override;

    ModelExporter(const ModelExporter&) = delete;
    ModelExporter& operator=(const ModelExporter&) = delete;

    void SetProgressReporter(ExportProgressReporter* reporter) { progressReporter = reporter; }
    void SetFilePath(const QString& path) { filePath = path; }
    // With a keeper, a commit on top of an existing version that records a
    // version (or finds nothing changed) hands it the previous version of
    // the next export: that of the version written, carried on from the one
    // compared against, or the one compared against. A failed export, and
    // the first export of a stream, hand over nothing.
    using PreviousVersionKeeper = std::function<void(std::unique_ptr<PreviousVersion>)>;
    void SetPreviousVersionKeeper(PreviousVersionKeeper keeper) { previousVersionKeeper = std::move(keeper); }
    // Whether the exporter read the previous version from the store itself
    // (it was not handed a state of it).
    bool ReadPreviousVersion() const { return readPreviousVersion; }

    // One finished mesh; written unless the previous version holds the same
    // geometry under its id.
    void AddMeshDataDiff(const MeshDataPtr& mesh);
    // Takes the meshes of these ids (those AddMeshDataDiff wrote) out of the
    // version: no object of the tree names them, so nothing in the version
    // could reach them. Lists already stored are stored again without them;
    // when nothing else was written, no version is begun. Called before
    // Commit.
    void LeaveOutMeshes(const QSet<QUuid>& meshIds);
    // Whether the previous version holds a mesh of the id with that
    // fingerprint: AddMeshDataDiff of such a mesh would write nothing.
    bool HoldsStoredMesh(const QUuid& meshId, const MeshFingerprint& print) const;
    // The fingerprint (with its counts) of the mesh the previous version
    // stores under the id, or null when it stores none.
    const MeshFingerprint* StoredMeshPrint(const QUuid& meshId) const;
    // The object's property records compared with the stored ones; false
    // when the stored ones cannot be read. The records are taken over.
    bool AddObjectPropertyDiffs(const QUuid& objectId, QList<q4pb::Record> records, bool keepOthers);
    // One property of an object before its record is made: the property id
    // and the group, name and value text its BasicObjectProperty record
    // would carry.
    struct PropertyInput {
        QUuid id;
        QString group;
        QString name;
        QString text;
    };
    // Writes the record of one input in wire form over `out`'s content, a
    // record holding every required field (only asked for inputs that differ
    // from the stored property or have none).
    using RecordWriter = std::function<void(const PropertyInput&, std::string& out)>;
    // The same diffs as the overload above given the records `write` writes,
    // without writing the records of unchanged properties.
    bool AddObjectPropertyDiffs(const QUuid& objectId, const QVector<PropertyInput>& properties,
                                const RecordWriter& write, bool keepOthers);
    // Whether the record of (group, name, text) would read back as the
    // stored property: exactly the comparison of the record overload.
    static bool SameAsStored(const InternedProperty& stored, const QString& group, const QString& name,
                             const QString& text);
    // One UPDATE_NODE diff for the node; the commit then skips its tree walk.
    void AddUpdateNodeDiff(SceneGraphNode* node);
    // Stores the remaining lists and, when anything changed, the version.
    // Returns the resulting version id, the previous one when nothing
    // changed, or null when nothing was stored or a failure was kept (also
    // when a newer version continues the previous one).
    QUuid Commit(const QString& note, const QString& sourceFileName, const QUuid& sourceFingerprintId,
                 int guidGenerationMode);
    void TakeStoredItems(QList<PersistenceManagerItemInfo>& out);
    QString GetSummary() const;

    bool HasError() const { return !error.isEmpty(); }
    // The version another commit wrote on top of the previous version, when
    // that refused this commit (else null).
    const QUuid& NewerVersion() const { return newerVersion; }
    const QString& GetError() const { return error; }
    // Ids of meshes replaced by their bounding box because they did not fit
    // one diff list.
    const QList<QUuid>& SubstitutedMeshes() const { return substitutedMeshes; }
    const QUuid& ResultingVersion() const { return resultingVersionId; }
    int StoredListCount(int subType) const { return sequenceNumbers.value(subType); }

    // The counters, in the order the summary uses.
    struct Counters {
        uint32_t meshesAdded = 0, meshesUpdated = 0;
        uint32_t nodesAdded = 0, nodesUpdated = 0, nodesRemoved = 0;
        uint32_t propertiesAdded = 0, propertiesUpdated = 0, propertiesRemoved = 0;
        uint32_t tagsAdded = 0, tagsRemoved = 0, tagValuesRemoved = 0, tagNamesRemoved = 0;
    };
    const Counters& GetCounters() const { return counters; }

    // NodeVisitor: the commit's walk of the current tree.
    int Visit(SceneGraphNode* node) override;

    // PersistenceManagerListener: keeps the items its own manager stored.
    void ItemAdded(const PersistenceManagerItemInfo& item, PersistenceManager_SQL* source) override;
    void ItemRemoved(const PersistenceManagerItemInfo&, PersistenceManager_SQL*) override {}
    void ListenerEvent(int, PersistenceManager_SQL*, const QVariant&, bool) override {}
    void PayloadsStored() override {}

private:
    // A pending diff list in its wire form: the list header (the fields
    // before diff_list, all fixed once the list has its first diff) and the
    // encoded diff_list entries, in order: exactly the bytes of the list
    // message. Diffs are encoded as they arrive, so no list is held as a
    // message tree, and the buffer is kept from one list to the next.
    struct PendingList {
        // `size` more bytes at the end.
        char* Extend(int size);
        // Empties the list for its next diffs (the bytes keep their capacity).
        void Empty();
        QByteArray bytes;
        int headerSize = 0;
        int count = 0;
        int byteCount = 0;        // bytes of the diffs themselves
        bool incomplete = false;  // a diff lacks a required field
    };

    // Every node and tag diff goes through AddDiff, which consumes it (its
    // content may be moved away); mesh and property diffs are written in
    // wire form (AddMeshDiff, AddPropertyDiff). A NEW_SCENE diff of the
    // stream's root is written from the root as it is then; what the given
    // diff holds beside its type and affected guid is not read.
    void AddDiff(q4pb::SceneGraphDiff& diff, bool nodeDiff);
    // Gives the version its id at its first diff: true when this is that
    // diff.
    bool BeginVersion();
    // One property diff of the object, in wire form, onto the property list
    // (property diffs are written only here): ADD or UPDATE of the record
    // whose bytes are `record` (`complete`: it holds every required field),
    // or REMOVE of the property `removed` (`record` unread).
    void AddPropertyDiff(int diffType, const QUuid& objectId, const QUuid& removed, const std::string& record,
                         bool complete);
    // The mesh's ADD_MESH_DATA diff, in wire form, onto the mesh list; a
    // mesh whose diff would pass the list's byte limit gives its bounding
    // box instead (SubstituteBoundingBox).
    void AddMeshDiff(const MeshData& mesh);
    // Makes room for a counted diff of `size` bytes in the subtype's list:
    // the list is stored first when the diff would pass one of its limits.
    void MakeRoom(int subType, int size);
    // The root's NEW_SCENE diff onto the node list, in wire form; `counted`
    // flushes the list first when the diff does not fit and adds its size to
    // the list's byte count.
    void AddNewSceneDiff(bool counted);
    void AppendToList(int subType, const q4pb::SceneGraphDiff& diff, int size);
    // Stores the list as the next of its subtype; a failure is kept as the
    // exporter's error.
    void StoreList(int subType, PendingList& list);
    // Encodes a diff whose size has just been computed onto the end of the
    // subtype's list.
    void Encode(int subType, const q4pb::SceneGraphDiff& diff, int size);
    // Opens the next entry of the subtype's list for a diff of `size` bytes
    // and returns where those bytes go.
    uint8_t* OpenEntry(int subType, int size);
    // The serialized header of the subtype's list to store next.
    QByteArray ListHeader(int subType) const;
    void SubstituteBoundingBox(const q4pb::SceneGraphDiff& diff);
    // Drops every list of the version and returns to the previous version,
    // for a version all of whose diffs were left out.
    void AbandonVersion();
    void Flush(int subType);
    // The diff lists of a version are stored in one transaction of the
    // exporter's persistence manager, opened before the first list and
    // committed with the version's header (or when the exporter goes, so
    // that lists stored before an abort stay as they would without it).
    void BeginStoringLists();
    void EndStoringLists();
    void AddNodeSubtree(SceneGraphNode* node);
    int VisitRoot(SceneGraphRootNode* root);
    int VisitExistingNode(SceneGraphNode* node);
    void RemoveVanishedChildren(SceneGraphNode* node);
    void AddTagDiffs(q4pb::SceneGraphDiffList& tagDiffs);
    int AfterVisit();
    void KeepError(const QString& text);
    // Whether no listed version continues the previous version yet; when
    // one does, the version is abandoned with an error naming the newer one.
    bool ContinuesNewestVersion();
    void HandOverPreviousVersion(bool written);
    SceneGraphPersistence* Store() const;
    bool IsNewStream() const { return previousVersionId.isNull(); }

    QUuid projectId;
    ExportProgressReporter* progressReporter = nullptr;
    QString filePath;
    PersistenceManager* persistenceManager;
    User user;
    PendingList pendingLists[3];
    QHash<int, int> sequenceNumbers;
    int byteLimit = kByteLimit;
    SceneGraphRootNode* root;
    QUuid modelStreamId;
    QUuid previousVersionId;
    QUuid resultingVersionId;
    QSet<QUuid> previousMeshes;
    // The previous version, read whole at construction; the comparisons
    // read it instead of querying the module per node, mesh and object.
    PreviousVersion previous;
    PreviousVersionKeeper previousVersionKeeper;
    bool readPreviousVersion = false;
    Counters counters;
    bool walkWholeTree = true;
    bool storingLists = false;
    QList<PersistenceManagerItemInfo> storedItems;
    QList<QUuid> substitutedMeshes;
    // The meshes AddMeshDataDiff wrote into the version: the sequence number
    // of the mesh list holding each one's diff, and whether it counted as
    // updated (else as added).
    struct WrittenMesh {
        int list = 0;
        bool updated = false;
    };
    QHash<QUuid, WrittenMesh> writtenMeshes;
    // Diffs encoded into the version's lists, the root's included.
    int encodedDiffs = 0;
    // The bytes of the record of the property diff being written; kept
    // between diffs for its capacity only.
    std::string propertyRecord;
    QString error;
    QUuid newerVersion;

    friend class ModelExporterTestAccess;
};

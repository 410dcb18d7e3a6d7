#pragma once

// The export of one source file. The host describes the model object by
// object; the transaction keeps the scene graph under construction (a root
// node under the model-stream id with mesh nodes below it), the meshes
// still being filled, tags, properties, colours and grids, and one error
// text. Finished meshes go to the model exporter at once; the rest becomes
// scene-graph content at the commit, which hands the tree to the model
// exporter to write the new version.
//
// Ownership: the transaction owns its persistence manager, its model
// exporter and, through the unattached set, every node (the root heads the
// one tree; objects not yet attached are their own trees). Host thread only.

#include "ExportFileRecord.h"
#include "InternedTag.h"
#include "Matrix4x4.h"
#include "MeshData.h"
#include "ObjectProperty.h"
#include "Vector3d.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ModelExporter;
class ModelExporterUI;
class PersistenceManager_SQL;
class SceneGraphNode;
class SceneGraphRootNode;

class ExportTransaction {
public:
    // The oldest master schema an export may write into.
    static constexpr int kMinimumSchemaVersion = 76;
    // The most segments CreateCylinder builds; more are the transaction's
    // error, as fewer than 3 are. The largest cylinder (2 vertices and 4
    // triangles a segment, and the two cap centres) stays below the vertex
    // count at which ExportMesh splits a mesh, so it is stored whole.
    static constexpr int kMaxCylinderSegments = 49998;
    // The longest tag name or value AddTag sets, in UTF-16 units; longer
    // tags are refused with a warning that shows this many characters.
    static constexpr int kMaxTagTextLength = 255;
    // How many refused tags a transaction warns of one by one; the commit
    // logs the number of the others in one line.
    static constexpr int kWarnedOverlongTags = 20;

    // One selected property: exported as a record, turned into a tag, under
    // the alias as tag name when it has one.
    struct ParameterChoice {
        bool exportValue = false;
        bool createTag = false;
        QString alias;
    };

    ExportTransaction(ModelExporterUI* session, const ExportFileRecord& record, int guidGenerationMode);
    ~ExportTransaction();

    ExportTransaction(const ExportTransaction&) = delete;
    ExportTransaction& operator=(const ExportTransaction&) = delete;

    // --- lifecycle and errors ---------------------------------------------
    // Builds the content, commits through the model exporter and resets.
    // The outcome is read afterwards with HasError.
    void Commit(const QString& note);
    void Reset();
    void RecordError(const QString& text);
    bool HasError() const { return !error.isEmpty(); }
    const QString& GetError() const { return error; }
    // The version the commit produced: null when nothing was stored, the
    // previous version when nothing changed.
    const QUuid& GetCommittedVersion() const { return committedVersion; }
    const QString& GetSummary() const { return summary; }
    const QStringList& GetInformationLines() const { return informationLines; }
    const ExportFileRecord& GetFileRecord() const { return fileRecord; }
    int GetGuidGenerationMode() const { return guidGenerationMode; }
    ModelExporter* GetModelExporter() const { return modelExporter.get(); }
    SceneGraphRootNode* GetRoot() const { return root; }
    PersistenceManager_SQL* GetPersistenceManager() const { return persistenceManager.get(); }

    // --- objects ----------------------------------------------------------
    SceneGraphNode* FindNode(const QUuid& id);
    void CreateObject(const QUuid& id, const QString& name);
    void AddObjectToParent(const QUuid& id, const QUuid& parentId);
    void RenameObject(const QUuid& id, const QString& name);
    QList<QUuid> GetChildren(const QUuid& id);
    QString GetObjectName(const QUuid& id);
    QUuid GetObjectParent(const QUuid& id);
    QUuid GetObjectMesh(const QUuid& id);
    bool IdAlreadyExists(const QUuid& id) const;
    void SetObjectSourceIds(const QUuid& id, int32_t elementId, const QString& uniqueId);
    void SetExportLocation(int32_t location);
    int GetExportLocation() const;

    // --- tags, properties, colours ----------------------------------------
    void AddTagToObject(const QString& name, const QString& value, const QUuid& id);
    void AddTag(const InternedTag& tag, const QUuid& id);
    bool ObjectHasTagName(const QUuid& id, const QString& name);
    void AddObjectProperty(const QUuid& id, const QString& category, const QString& name, const QString& value);
    bool IsPropertySelected(const QString& category, const QString& name) const;
    void ApplyParameterSettings(const q4pb::SceneGraphExportSettings& settings);
    void SetObjectColor(const QUuid& id, const QColor& color);
    void SetColorName(const QColor& color, const QString& name);

    // --- transforms and identity ------------------------------------------
    void SetObjectTransform(const QUuid& id, const Matrix4x4& m);
    void PreConcatObjectTransform(const QUuid& id, const Matrix4x4& m);
    void PostConcatObjectTransform(const QUuid& id, const Matrix4x4& m);
    Matrix4x4 GetObjectTransform(const QUuid& id);
    void SetSourceSiteTransform(const Matrix4x4& site);
    Matrix4x4 GetSourceSiteTransformOfPreviousVersion();
    QUuid MakeGuidFromText(const QString& text) const;
    QUuid MakeHashGuid(const QString& text) const;
    QUuid MakeNamespacedHashGuid(const QUuid& base, const QString& text, bool mixModelId) const;
    QUuid MakeFingerprintGuid(const QString& text) const;
    // The id of one property of one object, stable from version to version.
    QUuid MakePropertyId(const QUuid& objectId, const QString& category, const QString& name) const;
    // The record of one property of one object, as a BasicObjectProperty of
    // (object id, MakePropertyId, group, name) with the value text and no
    // display units gives it.
    void MakePropertyRecord(const QUuid& objectId, const QString& group, const QString& name, const QString& text,
                            q4pb::Record* out);
    // The same with the property's id already made. Every record of the
    // transaction carries one time of making: the time its first record was
    // made (the one commit's time).
    void MakePropertyRecord(const QUuid& objectId, const QUuid& propertyId, const QString& group, const QString& name,
                            const QString& text, q4pb::Record* out);
    // That record in wire form, written over `out`'s content: exactly the
    // bytes the record's message serializes to. The records MakePropertyRecord
    // gives are these bytes parsed.
    void WritePropertyRecord(const QUuid& objectId, const QUuid& propertyId, const QString& group,
                             const QString& name, const QString& text, std::string& out);

    // --- meshes -----------------------------------------------------------
    MeshDataPtr FindMesh(const QUuid& meshId);
    MeshDataPtr FindOrCreateMesh(const QUuid& meshId);
    int AddVertex(const QUuid& meshId, double x, double y, double z);
    int AddNormal(const QUuid& meshId, float x, float y, float z);
    void AddTriangle(const QUuid& meshId, int a, int b, int c);
    void AddTriangleWithNormals(const QUuid& meshId, int a, int b, int c, int na, int nb, int nc);
    void AddLine(const QUuid& meshId, const Vector3d& start, const Vector3d& end);
    QUuid CreateCylinder(const QUuid& meshId, float length, float radius, int segments);
    void SmoothTriangleNormals(const QUuid& meshId, int first, int last);
    void TransformVertices(const QUuid& meshId, const Matrix4x4& m);
    void SetObjectWithMesh(const QUuid& id, const QUuid& meshId);
    int GetTriangleCount(const QUuid& meshId);
    void ExportMesh(const QUuid& meshId);
    // The parts a split mesh was handed over as, in hand-over order.
    QList<QUuid> GetMeshFragments(const QUuid& meshId) const { return meshFragments.value(meshId); }
    bool IsExported(const QUuid& meshId) const { return exportedMeshes.contains(SharedMeshId(meshId)); }

    // --- grids ------------------------------------------------------------
    void AddGridLevel(const QString& name, double elevation);
    void AddGridLine(const QString& name, const Vector3d& start, const Vector3d& end);

    // The transform that applies `first`, then `second` to a row vector.
    static Matrix4x4 Then(const Matrix4x4& first, const Matrix4x4& second) { return second * first; }

    // The coordinate as the transaction stores it: scaled to metres and, for
    // Revit hosts, rounded down to a multiple of 0.0001 m (in double
    // precision, so coordinates of any size keep their place).
    double StoredCoordinate(double value) const
    {
        const double c = value * scale;
        return roundCoordinates ? std::floor(c * 10000.0) * 0.0001 : c;
    }

    // Splitting of large meshes (also used directly by tests). `distinct`
    // tells that the mesh's stored vertices all differ, and so do its
    // normals, as in every part a split makes: its parts are then built
    // without looking each point up (the same parts either way).
    void subdivideMesh(MeshDataPtr mesh, QList<MeshDataPtr>& result, int threshold, bool distinct = false);
    void splitMesh(const MeshDataPtr& mesh, int axis, float value, MeshDataPtr& positive, MeshDataPtr& negative,
                   bool distinct = false);

private:
    // The pending mesh of the id, created when there is none (inline in the
    // mesh calls' file, which alone uses it).
    MeshData* PendingMesh(const QUuid& meshId);
    // PendingMesh of an id other than the one it found last.
    MeshData* FindPendingMesh(const QUuid& meshId);
    // The mesh a host's mesh id stands for (itself unless a cylinder alias).
    QUuid SharedMeshId(const QUuid& meshId) const;
    void ForgetPendingMesh();
    // Keeps the room of a large host mesh that was exported and that
    // nothing else holds, for the next pending mesh of about its size.
    void KeepRoomOf(MeshDataPtr mesh);
    // The node of the id when it is attached below the root, else null.
    SceneGraphNode* NodeInTree(const QUuid& id) const;
    // The subtree of `top` enters nodesBelowRoot (it has just been hung
    // below a node of the root's tree) or leaves it (it is about to be
    // deleted).
    void SetBelowRoot(SceneGraphNode* top, bool below);
    // AddTag of a tag made of these texts (the dictionary's texts of its
    // ids), which its length test reads instead of looking them up.
    void AddTagOfTexts(const InternedTag& tag, const QString& name, const QString& value, const QUuid& id);
    // Sets the tag on the object (node: the object when it is in the tree),
    // replacing the object's own value of the tag's name; values of that
    // name set on the objects above it stay where they are.
    void SetObjectTag(const InternedTag& tag, const QUuid& id, SceneGraphNode* node);
    // True when an object between the node and the root (both excluded)
    // carries the tag itself.
    bool CarriedByObjectAbove(SceneGraphNode* node, const InternedTag& tag) const;
    // Appends the triangle to the mesh, or marks the mesh degenerate when two
    // of its vertex indices are equal.
    void AddTriangleRecord(MeshData* mesh, const QUuid& meshId, int a, int b, int c, int na, int nb, int nc);
    Matrix4x4 ModelRotationAndOffset(const q4pb::SceneGraphExportSettings& settings, bool describe);
    std::array<uint8_t, 16> ModelIdBytes() const { return modelIdBytes; }

    // Commit-time content.
    // Leaves out of the version, with one warning line, every exported mesh
    // that no object of the finished tree names (not marked `named`).
    void LeaveOutUnboundMeshes();
    void CreateGridObjects();
    void CreateDefaultLook();
    void CollectColoredObjects(SceneGraphNode* node, QMap<QString, QList<QUuid>>& byColour);
    void FinishObjects(SceneGraphNode* top);
    // The step of one node: the node whose children the walk takes next, or
    // null when the node was removed.
    SceneGraphNode* FinishObject(SceneGraphNode* node);
    void MergeIntoParent(SceneGraphNode* node, SceneGraphNode* parent);
    void AttachMeshFragments(SceneGraphNode* node);
    void CollapseSingleChildChains(SceneGraphNode* top);
    // Collapses the single-child chain that starts at `r`, a child of
    // `node`; returns the node in r's place (r itself when there is none).
    SceneGraphNode* CollapseChain(SceneGraphNode* node, SceneGraphNode* r);
    SceneGraphNode* FindChainEnd(SceneGraphNode* node);
    static bool HasOwnMesh(SceneGraphNode* node);
    void ExportObjectTree(SceneGraphNode* top);
    void ExportObjectProperties(const QUuid& id);
    // What one group and name give every object's property of them in the
    // commit's walk: the choice, the property id before its object is mixed
    // in, the tag's name and, once a tag of them was made, its name id.
    struct PropertyKind {
        ParameterChoice choice;
        QUuid idBase;
        QString tagName;
        int tagNameId = -1;
    };
    // The kind of (group, name), made on its first property of the walk.
    PropertyKind& KindOf(const QString& group, const QString& name);
    void DeleteNode(SceneGraphNode* node);

    bool revitHost = false;
    ModelExporterUI* session;
    std::unique_ptr<PersistenceManager_SQL> persistenceManager;
    std::unique_ptr<ModelExporter> modelExporter;
    ExportFileRecord fileRecord;
    QHash<QUuid, SceneGraphNode*> nodes;
    QSet<SceneGraphNode*> unattachedNodes;
    // The root and every node attached below it: a node joins when its
    // subtree is hung into the root's tree and leaves when the commit
    // deletes it. The cycle check of AddObjectToParent needs no walk for a
    // parent in this set.
    QSet<const SceneGraphNode*> nodesBelowRoot;
    QHash<QUuid, MeshDataPtr> pendingMeshes;
    // The room KeepRoomOf kept last (empty: none).
    MeshRoom spareRoom;
    // The pending mesh PendingMesh found last (held by pendingMeshes).
    QUuid lastPendingMeshId;
    MeshData* lastPendingMesh = nullptr;
    // The meshes this transaction exported, by id: each one's origin offset,
    // and whether an object of the finished tree names it. FinishObjects
    // sets `named` as it finishes each object with the mesh the object ends
    // up naming (split meshes through their part objects); the steps after
    // it take no such object out of the tree.
    struct ExportedMesh
    {
        Vector3d offset;
        bool named = false;
    };
    QHash<QUuid, ExportedMesh> exportedMeshes;
    QHash<QUuid, QList<QUuid>> meshFragments;
    // While ExportMesh splits a mesh: where the split's warnings are kept.
    QStringList* splitWarnings = nullptr;
    // The id of the part a cut gives the mesh of `meshId` on the side the
    // suffix names.
    QUuid PartId(const QUuid& meshId, const QString& suffix) const;
    // Logs why a part was not cut further and whether it is kept: a part
    // of at most the largest one-sided size is kept with a warning; a
    // larger one is the transaction's error (the mesh cannot be stored).
    bool KeepsOneSidedPart(int vertexCount, const QString& name, bool positiveEmpty);
    // The splitting of a mesh whose parts hold its own points unchanged,
    // made on lists of its triangles.
    class InPlaceSplit;
    QSet<QUuid> degenerateMeshes;
    // The meshes ExportMesh was called for that held nothing to store (no
    // geometry added, or degenerate triangles only): none is written, and
    // the objects bound to one are finished without geometry.
    QSet<QUuid> meshesWithoutGeometry;
    // Pending meshes whose points may repeat: a call added points without
    // looking them up or changed them, or the mesh was handed out. The
    // others hold each vertex and each normal once.
    QSet<QUuid> mixedMeshes;
    // The pending mesh, or null with the error recorded; unlike FindMesh it
    // hands nothing out.
    MeshData* LookUpMesh(const QUuid& meshId);
    QSet<InternedTag> overlongTags;
    QList<InternedTag> overlongTagOrder;
    QHash<QPair<float, float>, QUuid> cylinderCache;
    // Host mesh ids of cylinders that were answered with an earlier one.
    QHash<QUuid, QUuid> cylinderAliases;
    bool acceptAllProperties = false;
    QHash<QUuid, QVector<InternedProperty>> objectProperties;
    QHash<QUuid, QColor> objectColours;
    QHash<QString, QString> colourNames;
    QHash<QString, QHash<QString, ParameterChoice>> propertyFilter;
    // N(F("ObjectProperty" + category + name)) by that text (MakePropertyId).
    mutable QHash<QString, QUuid> propertyIdBases;
    // The wire form of one group and name's records (WritePropertyRecord),
    // taken from a record of the kind made with null ids and an empty value:
    // its type_id entry, then per column the field's entry (tag, length and
    // the serialized field) for the columns every record of the kind shares,
    // and an empty entry for the columns written per record (the two ids,
    // the time of making and the value).
    struct PropertyRecordWire {
        std::string typeId;
        std::vector<std::string> entries;
        // The value field's bytes after its value_string (the storage type
        // SetPropertyValue adds, if any), the same for every text.
        std::string valueTail;
    };
    QHash<QPair<QString, QString>, PropertyRecordWire> propertyRecordWires;
    // Filled by the commit's walk (ExportObjectTree), for that walk.
    QHash<QPair<QString, QString>, PropertyKind> propertyKinds;
    // The time of making of every record, read from the clock for the
    // first: the created-on column's entry in wire form (empty until then).
    std::string recordTimeEntry;
    QHash<QString, QUuid> gridLines;
    QStringList gridLineOrder;
    QHash<QString, double> gridLevels;
    QStringList gridLevelOrder;
    QString error;
    QStringList informationLines;
    bool ifcHost = false;
    double scale = 1.0;
    int guidGenerationMode;
    bool roundCoordinates = false;
    std::array<uint8_t, 16> modelIdBytes{};
    SceneGraphRootNode* root = nullptr;
    QUuid modelStreamId;
    QUuid committedVersion;
    QString summary;
};

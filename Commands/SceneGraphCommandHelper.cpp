/*
 * Applies three kinds of scene-graph diffs to the live scene and undoes them: transforms,
 * generated normals and deletions. The command manager keeps the undo data that is recorded while
 * a diff is executed, and the handlers look it up again by diff id or by an item key. Two
 * process-wide tables note per project which nodes were moved or deleted. CreateSnapshot writes a
 * snapshot from them, and RestoreFromSnapshot plays it back through the same handlers with a null
 * diff id, so that restoring records no undo data.
 */
#include "SceneGraphCommandHelper.h"

#include <stdexcept>

#include <QDebug>

#include "CommandManager.h"
#include "GuidHelper.h"
#include "ISceneGraphManager.h"
#include "KIVlog.h"
#include "MeshData.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"
#include "PersistenceManager.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistence.h"
#include "ProtoParse.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"
#include "UndoRedoItemKey.h"

namespace {

using SG = q4pb::ProjectDiff_SceneGraph;
using NormalSet = q4pb::PD_CreateNormals::NormalSet;
using NormalList = q4pb::PD_CreateNormals::NormalList;

// Snapshots and deleted subtrees nest as deep as the scenes they hold.
constexpr int kSnapshotNestingDepth = 10000;

QString text(const google::protobuf::Message& message) { return QString::fromStdString(message.DebugString()); }

// The mesh's own triangle list and change signal; MeshData keeps them for
// its subclasses.
struct MeshAccess : MeshData {
    // Naming the member through the subclass satisfies the access rules, yet the resulting pointer
    // to member belongs to MeshData. It can therefore be applied to an ordinary MeshData without
    // casting the object to MeshAccess.
    static QVector<MeshTriangle>& Triangles(MeshData& mesh) { return mesh.*(&MeshAccess::triangles); }
    static void Changed(MeshData& mesh) { (mesh.*(&MeshAccess::GeometryChanged))(); }
};

QList<QUuid> groupGuids(const q4pb::PD_SetObjectTransform::ObjectTransform& transform)
{
    // The first node and the additional ones are equal members of the group; this is the
    // counterpart of how groupByTransform writes them.
    QList<QUuid> guids{GuidHelper::FromProto(transform.node_id())};
    for (const q4pb::Guid& id : transform.additional_node_id())
        guids.append(GuidHelper::FromProto(id));
    return guids;
}

// Nodes grouped by their transform (within 1e-6 per entry), each group one
// ObjectTransform: the first node's guid, the matrix, the others' guids.
void groupByTransform(const QList<SceneGraphNode*>& nodes,
                      google::protobuf::RepeatedPtrField<q4pb::PD_SetObjectTransform::ObjectTransform>* out)
{
    QList<QPair<Matrix4x4, QList<SceneGraphNode*>>> groups;
    for (SceneGraphNode* node : nodes) {
        const Matrix4x4 m = node->GetTransform(false);
        // A node is compared with the matrix of the group's first member only. With x offsets of
        // 0, 0.0000008 and 0.0000016, the second joins the first, while the third differs from the
        // first by 0.0000016 and starts its own group. Members are written with the first one's
        // matrix, so they can shift by up to the tolerance.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return !Matrix4x4::Differs(g.first, m); });
        if (group == groups.end())
            groups.append({m, {node}});
        else
            group->second.append(node);
    }
    for (const auto& [matrix, members] : groups) {
        q4pb::PD_SetObjectTransform::ObjectTransform* entry = out->Add();
        GuidHelper::ToProto(members.first()->GetGuid(), entry->mutable_node_id());
        matrix.ToProto(entry->mutable_matrix());
        // Starts at 1 because member 0 is already the entry's node_id: nodes A, B and C with one
        // matrix give node_id A and the additional ids B and C.
        for (int i = 1; i < members.size(); ++i)
            GuidHelper::ToProto(members[i]->GetGuid(), entry->add_additional_node_id());
    }
}

}  // namespace

QHash<QUuid, SceneGraphCommandHelper::TransformTable>& SceneGraphCommandHelper::CommandTransformTables()
{
    // One table serves all helpers in the process, so its entries outlive the helper that made
    // them.
    static QHash<QUuid, TransformTable> tables;
    return tables;
}

QHash<QUuid, QSet<QUuid>>& SceneGraphCommandHelper::DeletedNodeSets()
{
    static QHash<QUuid, QSet<QUuid>> sets;
    return sets;
}

ISceneGraphManager* SceneGraphCommandHelper::manager() const
{
    // A manager given to this helper takes precedence over the global instance; both may be null,
    // which is why callers test the result.
    return sceneGraphManager() ? sceneGraphManager() : ISceneGraphManager::Instance();
}

SceneGraphRootNode* SceneGraphCommandHelper::rootNode() const
{
    ISceneGraphManager* m = manager();
    return m ? m->GetRootNode() : nullptr;
}

QUuid SceneGraphCommandHelper::tableProject() const
{
    // The project being restored comes first, then the one whose diffs are being applied, then the
    // current one. Without this order, changes replayed for one project would be noted under
    // another.
    if (!restoringProject.isNull())
        return restoringProject;
    CommandManager* owner = const_cast<SceneGraphCommandHelper*>(this)->GetCommandManager();
    if (!owner)
        return QUuid();
    return owner->GetApplyingProjectId().isNull() ? owner->GetCurrentProjectId() : owner->GetApplyingProjectId();
}

bool SceneGraphCommandHelper::guardPasses(const q4pb::ProjectDiff& diff) const
{
    SceneGraphRootNode* root = rootNode();
    if (!root)
        return false;
    // One affected root present in the scene is enough. A diff that lists no affected roots does
    // not pass and is therefore ignored.
    for (const q4pb::Guid& id : diff.affected_scene_graph_id())
        if (FindRootNodeByGuid(root, GuidHelper::FromProto(id)))
            return true;
    return false;
}

QList<SceneGraphNode*> SceneGraphCommandHelper::resolveList(const QList<QUuid>& guids) const
{
    SceneGraphRootNode* root = rootNode();
    if (!root || guids.isEmpty())
        return {};
    // The guids go in as a set, so duplicates collapse and the order of the request is lost.
    return root->FindNodesByGuids(QSet<QUuid>(guids.begin(), guids.end()));
}

QHash<QUuid, SceneGraphNode*> SceneGraphCommandHelper::resolve(const QList<QUuid>& guids) const
{
    QHash<QUuid, SceneGraphNode*> index;
    // Nodes that were not found have no entry, and value() then yields null, which callers use to
    // skip them.
    for (SceneGraphNode* node : resolveList(guids))
        index.insert(node->GetGuid(), node);
    return index;
}

void SceneGraphCommandHelper::KivCommand_Execute(UndoContext& context, bool notify)
{
    run(context.diff, false, notify);
}

void SceneGraphCommandHelper::KivCommand_Undo(UndoContext& context, bool notify)
{
    run(context.diff, true, notify);
}

void SceneGraphCommandHelper::run(const q4pb::ProjectDiff& diff, bool undo, bool notify)
{
    // A diff that does not concern the loaded scene is dropped silently, before undo data or
    // tables are touched.
    if (!guardPasses(diff))
        return;
    const QUuid diffId = GuidHelper::FromProto(diff.project_diff_id());
    const SG& payload = diff.project_diff_scene_graph();
    switch (payload.diff_type()) {
        case SG::SET_OBJECT_TRANSFORM:
            return setObjectTransform(undo, diffId, payload.set_object_transform(), notify);
        case SG::CREATE_NORMALS: {
            // An undo leaves nothing new to persist, so it never defers that.
            QSet<QUuid> processed;
            // The processed set lives for the whole loop, so a mesh shared by several of the
            // listed nodes is handled once.
            for (const q4pb::Guid& id : payload.create_normals().node_id())
                setNormals(diffId, GuidHelper::FromProto(id), undo, processed, undo ? false : notify);
            if (notify && manager())
                manager()->RequestRedraw();
            return;
        }
        case SG::DELETE_OBJECTS: {
            if (!undo)
                return deleteObjects(diffId, payload.delete_objects(), notify);
            // The cast gives null both when no message is stored and when the stored one has
            // another type; the two cases are treated alike below.
            const auto* stored = dynamic_cast<const q4pb::PD_DeleteObjects::Undo*>(
                GetCommandManager() ? GetCommandManager()->GetUndoMessage(diffId) : nullptr);
            if (stored)
                return undoDeleteObjects(*stored, notify);
            // The nodes cannot be rebuilt without the message, but their guids leave the deleted
            // set, so a later snapshot does not list them as deleted.
            QSet<QUuid>& deleted = DeletedNodeSets()[tableProject()];
            for (const q4pb::Guid& id : payload.delete_objects().delete_node_id())
                deleted.remove(GuidHelper::FromProto(id));
            qWarning().noquote() << QStringLiteral(
                "SceneGraphCommandHelper::KivCommand_Undo  undo for PD_DeleteObjects not found");
            return;
        }
    }
    qWarning().noquote() << (undo ? QStringLiteral("SceneGraphCommandHelper::KivCommand_Undo  Unexpected diff type: ")
                                  : QStringLiteral("SceneGraphCommandHelper::KivCommand_Execute Unexpected diff type: "))
                         << text(payload);
}

bool SceneGraphCommandHelper::ProjectDiffUsesCachedUndoRedoState(const q4pb::ProjectDiff& diff)
{
    const SG& payload = diff.project_diff_scene_graph();
    switch (payload.diff_type()) {
        // Only normals are kept as undo/redo items; the other two types store an undo message
        // under the diff id.
        case SG::CREATE_NORMALS: return true;
        case SG::SET_OBJECT_TRANSFORM:
        case SG::DELETE_OBJECTS: return false;
    }
    qWarning().noquote() << QStringLiteral(
                                "SceneGraphCommandHelper::ProjectDiffUsesCachedUndoRedoState()  Unexpected diff type: ")
                         << text(payload);
    return false;
}

void SceneGraphCommandHelper::setObjectTransform(bool undo, const QUuid& diffId,
                                                 const q4pb::PD_SetObjectTransform& diff, bool notify)
{
    if (manager())
        manager()->SceneAboutToChange();
    QList<QUuid> all;
    for (const auto& transform : diff.object_transform())
        all += groupGuids(transform);
    if (all.isEmpty())
        return;
    // One search covers the guids of all groups, instead of one search of the scene per node.
    const QHash<QUuid, SceneGraphNode*> index = resolve(all);
    TransformTable& table = CommandTransformTables()[tableProject()];

    if (diff.is_relative_transform()) {
        for (const auto& transform : diff.object_transform()) {
            const Matrix4x4 m = Matrix4x4::FromProto(transform.matrix());
            // A relative move is undone by the inverse matrix, with no stored data: a shift by 5
            // along x is undone by a shift by -5.
            const Matrix4x4 applied = undo ? m.Inverted() : m;
            for (const QUuid& guid : groupGuids(transform))
                if (SceneGraphNode* node = index.value(guid))
                    applyRelativeTransform(node, applied);
        }
    } else {
        CommandManager* owner = GetCommandManager();
        const q4pb::PD_SetObjectTransform::Undo* stored = nullptr;
        if (!diffId.isNull() && owner) {
            // The old transforms have to be captured before the loops below move any node. When
            // the diff is executed again, the message already exists and is kept, so it still
            // holds the transforms from before the first run.
            stored = dynamic_cast<const q4pb::PD_SetObjectTransform::Undo*>(owner->GetUndoMessage(diffId));
            if (!stored) {
                q4pb::PD_SetObjectTransform::Undo built;
                groupByTransform(index.values(), built.mutable_undo_object_transform());
                owner->StoreUndoMessage(diffId, built);
                // Fetched again because the local message ends with this block, while the pointer
                // is used after it.
                stored = dynamic_cast<const q4pb::PD_SetObjectTransform::Undo*>(owner->GetUndoMessage(diffId));
            }
        }
        if (undo && stored) {
            // The transform table needs no update here: CreateSnapshot takes only guids from it
            // and reads the matrices from the live nodes, so it picks up the restored ones.
            for (const auto& transform : stored->undo_object_transform()) {
                const Matrix4x4 m = Matrix4x4::FromProto(transform.matrix());
                for (const QUuid& guid : groupGuids(transform))
                    if (SceneGraphNode* node = index.value(guid))
                        node->SetTransform(m);
            }
        } else if (!undo || diffId.isNull()) {
            for (const auto& transform : diff.object_transform()) {
                const Matrix4x4 m = Matrix4x4::FromProto(transform.matrix());
                for (const QUuid& guid : groupGuids(transform)) {
                    if (SceneGraphNode* node = index.value(guid))
                        node->SetTransform(m);
                    // Noted even if the node is not in the scene at the moment; a snapshot leaves
                    // out nodes it cannot find.
                    table.insert(guid, m);
                }
            }
        }
    }
    if (notify && manager()) {
        // False here, where nodes only move; the deletion handlers pass true because they change
        // which nodes exist.
        manager()->SceneChanged(false);
        manager()->RequestRedraw();
    }
}

// Applies the rotation part of m in the parent's space and its translation in world units, then
// converts the result back to a local transform. Example: under a parent that scales by 2, a node
// at local x 1 is at world x 2. A shift by 5 puts it at 7, and the inverse of the parent turns
// that into local x 3.5.
void SceneGraphCommandHelper::applyRelativeTransform(SceneGraphNode* node, const Matrix4x4& m)
{
    // Row vectors: applying X then Y is X·Y, which Matrix4x4's operator*
    // writes as Y * X.
    const Matrix4x4 local = node->GetTransform(false);
    // The translation is taken out of the copy so that the parent's rotation and scale do not act
    // on it; it is added to the world matrix further down.
    Matrix4x4 rotation = m;
    const double tx = m(4, 1), ty = m(4, 2), tz = m(4, 3);
    rotation(4, 1) = rotation(4, 2) = rotation(4, 3) = 0.0;
    const Matrix4x4 parent = node->GetParent() ? node->GetParent()->GetWorldTransform(true) : Matrix4x4();
    Matrix4x4 world = parent * (rotation * local);
    world(4, 1) += tx;
    world(4, 2) += ty;
    world(4, 3) += tz;
    // The node stores its transform relative to its parent, so the parent's share has to be
    // removed again.
    node->SetTransform(parent.Inverted() * world);
    // The diff holds only the relative matrix, so the table gets the resulting transform as read
    // back from the node.
    CommandTransformTables()[tableProject()].insert(node->GetGuid(), node->GetTransform(false));
}

void SceneGraphCommandHelper::copyNormalsToList(const MeshData& mesh, NormalList& list)
{
    for (const MeshPoint& normal : mesh.GetNormals()) {
        q4pb::Vector3* v = list.add_normal_vector();
        v->set_x(normal.x);
        v->set_y(normal.y);
        v->set_z(normal.z);
    }
    // Three indices per triangle in corner order, so corner 1 of triangle 2 is at position 3 * 2 +
    // 1 = 7. copyNormalsFromList relies on this layout.
    for (const MeshTriangle& triangle : mesh.GetTriangles())
        for (int corner = 0; corner < 3; ++corner)
            list.add_face_index(triangle.normal[corner]);
}

bool SceneGraphCommandHelper::copyNormalsFromList(const NormalList& list, MeshData& mesh)
{
    const int triangles = mesh.GetTriangleCount();
    const int normals = list.normal_vector_size();
    // The whole list is checked before the mesh is touched, so a misfit cannot leave it half
    // changed. A mesh of 2 triangles needs exactly 6 indices, and with 4 normals each must lie
    // between 0 and 3. The loop stops at the first bad index.
    bool fits = list.face_index_size() == 3 * triangles;
    for (int i = 0; fits && i < list.face_index_size(); ++i)
        fits = list.face_index(i) >= 0 && list.face_index(i) < normals;
    if (!fits) {
        qWarning().noquote() << "SceneGraphCommandHelper::copyNormalsFromList() The normal list of"
                             << normals << "normals and" << list.face_index_size()
                             << "face indices does not fit mesh" << mesh.GetGuid().toString() << "of" << triangles
                             << "triangles; the mesh is left unchanged";
        return false;
    }
    QVector<MeshPoint> points(normals);
    for (int i = 0; i < normals; ++i)
        points[i] = MeshPoint(float(list.normal_vector(i).x()), float(list.normal_vector(i).y()),
                              float(list.normal_vector(i).z()));
    // The normals are replaced first and the corner indices after them, since the indices refer to
    // the new list.
    mesh.SetNormals(points.constData(), points.size());
    QVector<MeshTriangle>& own = MeshAccess::Triangles(mesh);
    for (int t = 0; t < triangles; ++t)
        for (int corner = 0; corner < 3; ++corner)
            own[t].normal[corner] = list.face_index(3 * t + corner);
    // Writing into the triangle list announces nothing by itself, so the signal is sent by hand,
    // once normals and indices agree again.
    MeshAccess::Changed(mesh);
    return true;
}

// Computes normals the first time a diff reaches a mesh and stores them together with the old
// ones. A later execution copies the stored new normals instead of computing them again, and an
// undo copies the old ones. Work is done per mesh, not per node, and a mesh that cannot be handled
// is skipped so that the caller's loop goes on.
void SceneGraphCommandHelper::setNormals(const QUuid& diffId, const QUuid& nodeGuid, bool undo,
                                         QSet<QUuid>& processed, bool notify)
{
    SceneGraphRootNode* top = rootNode();
    SceneGraphNode* node = top ? top->FindNode(nodeGuid) : nullptr;
    if (!node) {
        qWarning().noquote() << "SceneGraphCommandHelper::setNormals() Unable to find node " + nodeGuid.toString();
        return;
    }
    // Other node types are skipped without a warning; the cast below is valid only after this
    // test.
    if (node->NodeType() != SceneGraphNode::MESH_NODE)
        return;
    MeshDataPtr mesh = static_cast<MeshNode*>(node)->GetMeshData();
    if (!mesh || processed.contains(mesh->GetGuid()))
        return;
    // The mesh version is looked up by the id and version of the enclosing model stream, so a node
    // outside of one cannot be handled.
    SceneGraphRootNode* stream = node->GetRoot() ? SceneGraphRootNode::FindModelStreamRoot(node->GetRoot()) : nullptr;
    if (!stream) {
        qWarning().noquote() << "SceneGraphCommandHelper::setNormals() Mesh node " + nodeGuid.toString() +
                                    " lies in no model stream; its normals are left unchanged";
        return;
    }
    CommandManager* owner = GetCommandManager();
    QUuid version;
    PersistenceManager* persistence = owner ? owner->GetPersistenceManager() : nullptr;
    SceneGraphPersistence* graphs = persistence ? persistence->GetSceneGraphPersistence() : nullptr;
    if (graphs) {
        // The pm ids take precedence, and the root's own guid and version fill in where they are
        // null. Each of the two falls back separately.
        const QUuid streamId = stream->pmRootId.isNull() ? stream->GetGuid() : stream->pmRootId;
        const QUuid streamVersion = stream->pmVersionId.isNull() ? stream->version : stream->pmVersionId;
        const PersistenceManagerResult result =
            graphs->GetMeshDataVersion(streamId, streamVersion, mesh->GetGuid(), owner->GetUser().firmId, version);
        // A failed lookup is no reason to stop: the work goes on, and a version that stayed null
        // becomes part of the key.
        if (!result.success)
            qWarning().noquote() << "SceneGraphCommandHelper::setNormals() Error getting MeshData version " +
                                        result.reason;
    }
    if (version.isNull())
        qWarning().noquote() << "SceneGraphCommandHelper::setNormals() Invalid MeshData version for node " +
                                    nodeGuid.toString();
    if (!owner)
        return;
    // With the version in the key, normals stored for one version of a mesh are not found for
    // another.
    const UndoRedoItemKey key{diffId, mesh->GetGuid(), version};
    NormalSet set;
    // A set is only the mesh's when it names this mesh and version.
    const bool found = owner->GetUndoRedoItem(key, set) &&
                       GuidHelper::FromProto(set.mesh_data_id()) == mesh->GetGuid() &&
                       GuidHelper::FromProto(set.mesh_data_version()) == version;
    if (found) {
        // Leaving here on a misfit also skips the repository and the processed set below.
        if (!copyNormalsFromList(undo ? set.undo_normal_list() : set.normal_list(), *mesh))
            return;
    } else if (undo) {
        owner->LogWarning(QStringLiteral("SceneGraphCommandHelper Error: Undo data is not available"));
        return;
    } else {
        // The lookup may have filled the set with data of another mesh or version, so it is
        // emptied before it is reused.
        set.Clear();
        GuidHelper::ToProto(mesh->GetGuid(), set.mutable_mesh_data_id());
        GuidHelper::ToProto(version, set.mutable_mesh_data_version());
        // The old normals have to be copied before CreateNormals replaces them; afterwards they
        // could not be recovered for undo.
        copyNormalsToList(*mesh, *set.mutable_undo_normal_list());
        qDebug().noquote() << "    SceneGraphCommandHelper creating normals for MeshData " + mesh->GetGuid().toString();
        mesh->CreateNormals();
        copyNormalsToList(*mesh, *set.mutable_normal_list());
        owner->SetUndoRedoItem(key, set, true);
        // With notify set, the item is handed to the command manager but not persisted by this
        // method.
        if (!notify)
            owner->PersistUndoRedoItems(key);
    }
    MeshDataRepository::Instance().Insert(mesh);
    // Marked only after success, so another node with the same mesh gets a new attempt if this one
    // returned early.
    processed.insert(mesh->GetGuid());
}

// Removes the listed nodes with their subtrees and, on the first run of a diff with an id, records
// what undoDeleteObjects needs to put them back.
void SceneGraphCommandHelper::deleteObjects(const QUuid& diffId, const q4pb::PD_DeleteObjects& diff, bool notify)
{
    if (manager())
        manager()->SceneAboutToChange();
    CommandManager* owner = GetCommandManager();
    // An existing message is kept when the diff is executed again. A restore passes a null id and
    // records nothing.
    const bool recording = !diffId.isNull() && owner && !owner->GetUndoMessage(diffId);
    QList<QUuid> guids;
    QSet<QUuid>& deleted = DeletedNodeSets()[tableProject()];
    // Each listed guid is noted as deleted, also when its node is not in the scene or lies below
    // another listed node.
    for (const q4pb::Guid& id : diff.delete_node_id()) {
        guids.append(GuidHelper::FromProto(id));
        deleted.insert(guids.last());
    }
    const QList<SceneGraphNode*> resolved = resolveList(guids);
    const QSet<SceneGraphNode*> chosen(resolved.begin(), resolved.end());
    // The top nodes first: deleting one destroys the chosen nodes below it.
    QList<SceneGraphNode*> tops;
    for (SceneGraphNode* node : resolved) {
        // Walks up the ancestors until one is chosen as well. If A, its child B and B's child C
        // are all listed, only A remains. This also keeps the loop below from using a node that
        // was destroyed together with its ancestor.
        bool top = true;
        for (SceneGraphNode* a = node->GetParent(); a && top; a = a->GetParent())
            top = !chosen.contains(a);
        // A node without a parent is left alone, since deletion goes through the parent.
        if (top && node->GetParent())
            tops.append(node);
    }
    q4pb::PD_DeleteObjects::Undo undo;
    for (SceneGraphNode* node : tops) {
        SceneGraphNode* parent = node->GetParent();
        if (recording) {
            // Serialized before DeleteChild, which destroys the node. Node and parent id are added
            // in step, so entry i of one list belongs to entry i of the other.
            node->ToProto(undo.add_deleted_node(), true);
            GuidHelper::ToProto(parent->GetGuid(), undo.add_deleted_node_parent_id());
        }
        parent->DeleteChild(node);
    }
    // Stored even when nothing was removed, so that a later undo finds a message and has simply
    // nothing to rebuild.
    if (recording)
        owner->StoreUndoMessage(diffId, undo);
    if (notify && manager()) {
        manager()->SceneChanged(true);
        manager()->RequestRedraw();
    }
}

void SceneGraphCommandHelper::undoDeleteObjects(const q4pb::PD_DeleteObjects::Undo& undo, bool notify)
{
    if (manager())
        manager()->SceneAboutToChange();
    SceneGraphRootNode* top = rootNode();
    QSet<QUuid>& deleted = DeletedNodeSets()[tableProject()];
    for (int i = 0; i < undo.deleted_node_size(); ++i) {
        const q4pb::SceneGraphNode& message = undo.deleted_node(i);
        // A parent list shorter than the node list names no parent.
        SceneGraphNode* parent = top && i < undo.deleted_node_parent_id_size()
                                     ? top->FindNode(GuidHelper::FromProto(undo.deleted_node_parent_id(i)))
                                     : nullptr;
        // Read from the message, so that the warnings can name the node even if it is never
        // rebuilt. Where the loop skips a node, its guid stays in the deleted set.
        const QUuid guid = GuidHelper::FromProto(message.guid());
        if (!parent) {
            qWarning().noquote() << "SceneGraphCommandHelper::undoDeleteObjects() Unable to find parent for node " +
                                        guid.toString();
            continue;
        }
        SceneGraphNode* node = nullptr;
        try {
            // One node that cannot be rebuilt does not keep the others from coming back.
            node = SceneGraphNode::CreateFromProto(message, true);
        } catch (const std::exception& error) {
            qWarning().noquote() << "SceneGraphCommandHelper::undoDeleteObjects() Cannot rebuild node " +
                                        guid.toString() + ": " + QString::fromLocal8Bit(error.what());
            continue;
        }
        // The parent may already have this child, for instance if the undo runs twice. The fresh
        // copy is then freed, because otherwise it would have no owner; in the other case it is
        // handed to the parent.
        if (parent->IndexOfChild(node->GetGuid()) >= 0)
            delete node;
        else
            parent->AddChild(node);
        deleted.remove(guid);
    }
    if (notify && manager()) {
        manager()->SceneChanged(true);
        manager()->RequestRedraw();
    }
}

// Appends one row that holds the project's moved nodes with their present transforms and the guids
// of its deleted nodes. The matrices come from the live scene, so a node that is no longer there
// drops out of the transform part.
bool SceneGraphCommandHelper::CreateSnapshot(const QUuid& projectId, const QUuid&, QList<QByteArray>& rows)
{
    // value() copies the table and, unlike the index operator, adds no entry for an unknown
    // project.
    const TransformTable table = CommandTransformTables().value(projectId);
    q4pb::SceneGraph_Snapshot snapshot;
    q4pb::PD_SetObjectTransform* transforms = snapshot.mutable_set_object_transform();
    // Absolute matrices give the same result however often they are applied, while relative ones
    // would add up.
    transforms->set_is_relative_transform(false);
    groupByTransform(resolveList(table.keys()), transforms->mutable_object_transform());
    q4pb::PD_DeleteObjects* deletions = snapshot.mutable_delete_objects();
    for (const QUuid& guid : DeletedNodeSets().value(projectId))
        GuidHelper::ToProto(guid, deletions->add_delete_node_id());
    std::string bytes;
    // The row is appended only after serialization succeeded, so the caller's list is unchanged on
    // failure.
    if (!snapshot.SerializeToString(&bytes)) {
        KIVlog::log(KIVlog::General, KIVlog::Error, QStringLiteral("Problem serializing SceneGraph snapshot"));
        return false;
    }
    rows.append(QByteArray::fromStdString(bytes));
    return true;
}

QList<QByteArray> SceneGraphCommandHelper::loadRows(const QUuid& projectId, const QUuid& firmId,
                                                    QUuid& version) const
{
    QList<QByteArray> rows;
    CommandManager* owner = const_cast<SceneGraphCommandHelper*>(this)->GetCommandManager();
    PersistenceManager* persistence = owner ? owner->GetPersistenceManager() : nullptr;
    ProjectPersistence* projects = persistence ? persistence->GetProjectPersistence() : nullptr;
    // A failed load may leave some rows behind; they are dropped so that callers do not work on
    // part of a snapshot. A failure thus looks the same as having no snapshot.
    if (projects && !projects->LoadProjectSnapshot(rows, version, QString::fromLatin1(kSnapshotAppName), projectId, firmId).success)
        rows.clear();
    return rows;
}

bool SceneGraphCommandHelper::IsSnapshotValid(const QUuid& projectId, const QUuid& firmId)
{
    QUuid version;
    // With no rows the loop does not run, and the result is true.
    for (const QByteArray& row : loadRows(projectId, firmId, version)) {
        q4pb::SceneGraph_Snapshot snapshot;
        if (!ProtoParse::FromArray(snapshot, row.constData(), size_t(row.size()), kSnapshotNestingDepth))
            return false;
    }
    return true;
}

// Replays the stored rows on the scene and returns the version that the load reported, or a null
// id if there is no project store to load from.
QUuid SceneGraphCommandHelper::RestoreFromSnapshot(const QUuid& projectId, const QUuid& firmId)
{
    QUuid version;
    const QList<QByteArray> rows = loadRows(projectId, firmId, version);
    // Set before the handlers run, because they ask tableProject where to note their changes, and
    // this project need not be the current one.
    restoringProject = projectId;
    for (const QByteArray& row : rows) {
        q4pb::SceneGraph_Snapshot snapshot;
        // A row that cannot be parsed is logged and skipped; the remaining rows still apply.
        if (!ProtoParse::FromArray(snapshot, row.constData(), size_t(row.size()), kSnapshotNestingDepth)) {
            KIVlog::log(KIVlog::General, KIVlog::Error,
                        GetSnapshotAppName() + QStringLiteral(" snapshot.ParseFromArray failed"));
            continue;
        }
        // Transforms go first, while the nodes are still there; the deletions then remove theirs.
        // No notifications are sent from here.
        if (snapshot.has_set_object_transform())
            setObjectTransform(false, QUuid(), snapshot.set_object_transform(), false);
        if (snapshot.has_delete_objects())
            deleteObjects(QUuid(), snapshot.delete_objects(), false);
    }
    // Cleared again, so that later diffs are noted under the applying or current project.
    restoringProject = QUuid();
    return version;
}

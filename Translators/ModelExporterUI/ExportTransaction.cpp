#include "ExportTransaction.h"

#include "CommandManager.h"
#include "ModelExporter.h"
#include "ModelExporterUI.h"
#include "PreviousVersion.h"
#include "ProjectLocations.h"

#include "GuidHelper.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"
#include "SessionCacheFolder.h"
#include "WindowsGuid.h"

#include "SceneGraph.pb.h"

#include <QFileInfo>

ExportTransaction::ExportTransaction(ModelExporterUI* exportSession, const ExportFileRecord& record, int mode)
    : session(exportSession), fileRecord(record), guidGenerationMode(mode)
{
    // The state the stream's last export in this session ended with leaves
    // the session for the length of this export; only a successful commit
    // hands one back.
    std::unique_ptr<PreviousVersion> held = session->TakePreviousVersion(fileRecord.modelStreamId);
    persistenceManager = SessionCacheFolder::Open(session->GetCacheFolder());
    if (!persistenceManager) {
        RecordError(QStringLiteral("No Corvane Cache selected"));
        return;
    }

    int schemaVersion = 0;
    persistenceManager->GetMasterSchemaVersion(schemaVersion);
    if (schemaVersion < kMinimumSchemaVersion) {
        RecordError(QStringLiteral("Corvane database schema ") + QString::number(schemaVersion) +
                    QStringLiteral(" is behind minimum required version ") +
                    QString::number(kMinimumSchemaVersion));
        return;
    }
    const User& user = session->GetUser();
    if (user.userId.isNull()) {
        RecordError(QStringLiteral("no user given"));
        return;
    }
    modelStreamId = fileRecord.modelStreamId;
    if (modelStreamId.isNull()) {
        RecordError(QStringLiteral("no model id given"));
        return;
    }
    const QUuid& previous = fileRecord.previousVersionId;

    // The previous version's settings decide the GUID mode: identifiers must
    // be derived as before, so a header that cannot be read stops the export.
    if (!previous.isNull()) {
        SceneGraphPersistence* store = persistenceManager->GetSceneGraphPersistence();
        q4pb::SceneGraphInfo info;
        const PersistenceManagerResult loaded =
            store ? store->LoadSceneGraphInfo(modelStreamId, previous, info, user.firmId)
                  : PersistenceManagerResult(false, QStringLiteral("no scene-graph persistence"));
        if (!loaded.success) {
            RecordError(QStringLiteral("LoadSceneGraphInfo failed on previous version, reason: ") + loaded.reason);
            return;
        }
        if (info.has_guid_generation_mode()) {
            const int recorded = info.guid_generation_mode();
            if (recorded < 1000 && (guidGenerationMode != 5 || recorded == 4))
                guidGenerationMode = recorded;
        }
    }

    // A new version of an existing stream needs the right to write where the
    // stream lies, tested as the export-models panel tests it. A stream
    // nothing has linked yet is tested where its previous version recorded
    // it, in the stored settings of that version's state. An update of such
    // a stream whose record names no place (a host's own record, the
    // headless panel's) keeps the place the previous version recorded, so
    // that its stream is judged there still.
    if (!previous.isNull()) {
        ProjectLocations locations;
        CommandManager commands(persistenceManager.get(), user);
        locations.Read(persistenceManager.get(), user, session->GetProject(), commands);
        // A stream no link holds is judged by the stored settings of the
        // previous version's state. When the session holds none it is read
        // here once, whole, and handed on to the model exporter, which
        // compares against it anyway: reading the root node alone would
        // unpack the version's nodes first.
        const bool unlinked = !locations.Holds(modelStreamId);
        if (unlinked &&
            !(held && held->ModelStreamId() == modelStreamId && held->Version() == previous)) {
            held = std::make_unique<PreviousVersion>();
            if (!held->Load(persistenceManager->GetSceneGraphPersistence(), modelStreamId, previous, user.firmId)
                     .success)
                held.reset();  // the model exporter reads it again and reports why it cannot
        }
        const PreviousVersion* replay =
            held && held->ModelStreamId() == modelStreamId && held->Version() == previous ? held.get() : nullptr;
        if (!locations.CanWrite(persistenceManager.get(), user, modelStreamId, previous, replay)) {
            const QString place = locations.Path(modelStreamId);
            RecordError(QStringLiteral("The model stream ") + modelStreamId.toString() +
                        (place.isEmpty() ? QString() : QStringLiteral(" (") + place + QStringLiteral(")")) +
                        QStringLiteral(" is not writable by the user; no new version is written to it"));
            return;
        }
        q4pb::SceneGraphExportSettings& given = fileRecord.exportSettings;
        q4pb::SceneGraphExportSettings stored;
        if (unlinked && !given.has_scene_graph_group_id() && !given.has_project_id() &&
            ProjectLocations::StoredSettings(persistenceManager->GetSceneGraphPersistence(), modelStreamId, previous,
                                             user.firmId, replay, stored)) {
            if (stored.has_scene_graph_group_id())
                *given.mutable_scene_graph_group_id() = stored.scene_graph_group_id();
            if (stored.has_project_id())
                *given.mutable_project_id() = stored.project_id();
        }
    }

    const q4pb::SceneGraphExportSettings& settings = fileRecord.exportSettings;
    QString modelName = QString::fromStdString(settings.model_stream_name());
    if (modelName.isEmpty())
        modelName = QFileInfo(fileRecord.path).fileName();
    session->LogInfo(QStringLiteral("==== Starting ") +
                     (previous.isNull() ? QStringLiteral("NEW") : QStringLiteral("UPDATE")) +
                     QStringLiteral(" Model Stream ") + modelName + QStringLiteral(" ===="));

    WindowsGuid::ToHostBytes(WindowsGuid::FromQUuid(modelStreamId), modelIdBytes.data());

    root = new SceneGraphRootNode();
    root->SetGuid(modelStreamId);
    root->version = previous;
    root->isPMRoot = true;
    root->isPMProxy = false;
    root->pmRootId = modelStreamId;
    root->pmVersionId = previous;
    root->exportSettings = settings;
    root->appName = session->GetHostKind();
    root->pluginVersion = session->GetPluginVersionText();
    root->SetName(modelName);

    revitHost = session->GetHostKind().contains(QLatin1String("REVIT"));
    roundCoordinates = revitHost;
    ifcHost = session->GetHostKind().contains(QLatin1String("IFC"));

    root->SetTag(InternedTag(QStringLiteral("Model"), modelName), modelStreamId, true);

    informationLines.append(QStringLiteral("Units: ") + fileRecord.units);
    informationLines.append(QStringLiteral("Coordinate System: ") + fileRecord.coordinateSystem);
    if (settings.model_scale() != 1.0)
        informationLines.append(QStringLiteral("Scaling: %1").arg(settings.model_scale(), 0, 'g', -1));
    scale = settings.model_scale() * fileRecord.unitFactor;

    nodes.insert(modelStreamId, root);
    unattachedNodes.insert(root);
    nodesBelowRoot.insert(root);
    SetSourceSiteTransform(fileRecord.siteTransform);

    modelExporter = std::make_unique<ModelExporter>(session->GetProject(), persistenceManager.get(), user, root,
                                                    previous, std::move(held));
    modelExporter->SetPreviousVersionKeeper(
        [keeper = session](std::unique_ptr<PreviousVersion> version) { keeper->KeepPreviousVersion(std::move(version)); });
    modelExporter->SetProgressReporter(session);
    modelExporter->SetFilePath(fileRecord.path);
    if (modelExporter->HasError()) {
        RecordError(modelExporter->GetError());
        return;
    }
    ApplyParameterSettings(settings);
}

ExportTransaction::~ExportTransaction()
{
    Reset();
    modelExporter.reset();
    persistenceManager.reset();
}

void ExportTransaction::Reset()
{
    for (SceneGraphNode* node : unattachedNodes)
        delete node;
    unattachedNodes.clear();
    nodesBelowRoot.clear();
    root = nullptr;
    ForgetPendingMesh();
    pendingMeshes.clear();
    mixedMeshes.clear();
    nodes.clear();
    exportedMeshes.clear();
    propertyFilter.clear();
    degenerateMeshes.clear();
    meshesWithoutGeometry.clear();
    overlongTags.clear();
    overlongTagOrder.clear();
}

void ExportTransaction::RecordError(const QString& text)
{
    error = text;
    session->LogError(text);
}

// --- objects -------------------------------------------------------------

SceneGraphNode* ExportTransaction::NodeInTree(const QUuid& id) const
{
    // Ids are unique among the transaction's nodes, so the node of the id is
    // the one a search of the tree finds, when it lies below the root.
    SceneGraphNode* node = nodes.value(id, nullptr);
    for (SceneGraphNode* n = node; n; n = n->GetParent())
        if (n == root)
            return node;
    return nullptr;
}

SceneGraphNode* ExportTransaction::FindNode(const QUuid& id)
{
    SceneGraphNode* node = nodes.value(id, nullptr);
    if (!node)
        RecordError(QStringLiteral("node not found"));
    return node;
}

void ExportTransaction::CreateObject(const QUuid& id, const QString& name)
{
    if (id.isNull()) {
        RecordError(QStringLiteral("object has null id: ") + name);
        return;
    }
    if (nodes.contains(id)) {
        RecordError(QStringLiteral("object id already created: ") + name);
        return;
    }
    MeshNode* node = new MeshNode(id);
    node->SetName(name);
    nodes.insert(id, node);
    unattachedNodes.insert(node);
}

void ExportTransaction::AddObjectToParent(const QUuid& id, const QUuid& parentId)
{
    SceneGraphNode* parent = FindNode(parentId);
    if (!parent) {
        RecordError(QStringLiteral("parent does not exist"));
        return;
    }
    SceneGraphNode* node = FindNode(id);
    if (!node)
        return;
    if (!unattachedNodes.contains(node) || node == root) {
        const SceneGraphNode* current = node->GetParent();
        RecordError(QStringLiteral("object has already been added to parent: ") +
                    (current ? current->GetName() : QString()));
        return;
    }
    // A node cannot become a child of its own subtree. Without children its
    // subtree is the node alone; a parent that hangs below the root lies in
    // the root's tree, which the unattached node's subtree is apart from. So
    // only a node with children placed in another unattached subtree is
    // walked, from the parent up to that subtree's top.
    const bool hasChildren = !node->GetChildren().isEmpty();
    const bool parentBelowRoot = nodesBelowRoot.contains(parent);
    bool belowItself = parent == node;
    if (!belowItself && hasChildren && !parentBelowRoot)
        for (SceneGraphNode* p = parent; p && !belowItself; p = p->GetParent())
            belowItself = p == node;
    if (belowItself) {
        RecordError(QStringLiteral("object cannot be added below itself: ") + node->GetName());
        return;
    }
    parent->AddChild(node);
    unattachedNodes.remove(node);
    // The subtree was unattached, so none of its nodes is flagged yet: each
    // node joins once.
    if (parentBelowRoot) {
        if (hasChildren)
            SetBelowRoot(node, true);
        else
            nodesBelowRoot.insert(node);
    }
}

void ExportTransaction::SetBelowRoot(SceneGraphNode* top, bool below)
{
    // Enters or removes every node of the subtree (a walk without recursion).
    struct Marker : NodeVisitor {
        Marker(QSet<const SceneGraphNode*>& flagged, bool below) : flagged(flagged), below(below) {}
        int Visit(SceneGraphNode* node) override
        {
            if (below)
                flagged.insert(node);
            else
                flagged.remove(node);
            return 0;
        }
        QSet<const SceneGraphNode*>& flagged;
        bool below;
    } marker(nodesBelowRoot, below);
    top->Accept(marker);
}

void ExportTransaction::RenameObject(const QUuid& id, const QString& name)
{
    if (id == modelStreamId && !fileRecord.exportSettings.model_stream_name().empty())
        return;
    if (SceneGraphNode* node = FindNode(id))
        node->SetName(name);
}

QList<QUuid> ExportTransaction::GetChildren(const QUuid& id)
{
    QList<QUuid> ids;
    SceneGraphNode* node = FindNode(id);
    if (!node) {
        RecordError(QStringLiteral("parent does not exist"));
        return ids;
    }
    for (SceneGraphNode* child : node->GetChildren())
        ids.append(child->GetGuid());
    return ids;
}

QString ExportTransaction::GetObjectName(const QUuid& id)
{
    SceneGraphNode* node = FindNode(id);
    return node ? node->GetName() : QString();
}

QUuid ExportTransaction::GetObjectParent(const QUuid& id)
{
    SceneGraphNode* node = FindNode(id);
    return node && node->GetParent() ? node->GetParent()->GetGuid() : QUuid();
}

QUuid ExportTransaction::GetObjectMesh(const QUuid& id)
{
    SceneGraphNode* node = FindNode(id);
    if (!node || node->NodeType() != SceneGraphNode::MESH_NODE)
        return QUuid();
    return static_cast<MeshNode*>(node)->GetMeshDataGuid();
}

bool ExportTransaction::IdAlreadyExists(const QUuid& id) const
{
    return exportedMeshes.contains(id) || pendingMeshes.contains(id) || nodes.contains(id);
}

void ExportTransaction::SetObjectSourceIds(const QUuid& id, int32_t elementId, const QString& uniqueId)
{
    if (SceneGraphNode* node = FindNode(id)) {
        node->SetElementId(elementId);
        node->SetRevitUniqueId(uniqueId);
    }
}

void ExportTransaction::SetExportLocation(int32_t location)
{
    if (!FindNode(modelStreamId))
        return;
    if (!q4pb::SceneGraphExportSettings::ExportLocation_IsValid(location)) {
        session->LogWarning(QStringLiteral("Export location not changed: unknown value %1").arg(location));
        return;
    }
    fileRecord.exportSettings.set_export_location(
        static_cast<q4pb::SceneGraphExportSettings::ExportLocation>(location));
    root->exportSettings = fileRecord.exportSettings;
}

int ExportTransaction::GetExportLocation() const
{
    return int(fileRecord.exportSettings.export_location());
}

// --- tags, properties, colours ---------------------------------------------

void ExportTransaction::AddTagToObject(const QString& name, const QString& value, const QUuid& id)
{
    if (name.isEmpty() || value.isEmpty())
        return;
    AddTagOfTexts(InternedTag(name, value), name, value, id);
}

void ExportTransaction::AddTag(const InternedTag& tag, const QUuid& id)
{
    AddTagOfTexts(tag, tag.GetName(), tag.GetValue(), id);
}

void ExportTransaction::AddTagOfTexts(const InternedTag& tag, const QString& name, const QString& value,
                                      const QUuid& id)
{
    if (overlongTags.contains(tag))
        return;
    if (name.size() <= kMaxTagTextLength && value.size() <= kMaxTagTextLength) {
        if (root)
            SetObjectTag(tag, id, NodeInTree(id));
        return;
    }
    overlongTags.insert(tag);
    overlongTagOrder.append(tag);
    // The tags after the first few are counted, not warned of one by one:
    // many objects with tags of their own would push the session's earlier
    // lines out of the log. The commit gives their number.
    if (overlongTagOrder.size() > kWarnedOverlongTags)
        return;
    // The warning shows the tag's opening characters and its length: the
    // whole text of a tag of megabytes would push the session's earlier
    // lines out of the size-limited log. The version's description lists
    // it whole.
    const QString text = tag.ToString();
    QString shown = text;
    if (text.size() > kMaxTagTextLength) {
        // A surrogate pair is not cut in two.
        shown.truncate(text.at(kMaxTagTextLength - 1).isHighSurrogate() ? kMaxTagTextLength - 1
                                                                           : kMaxTagTextLength);
        shown += QChar(0x2026);  // horizontal ellipsis
    }
    session->LogWarning(QStringLiteral("Tag not added (exceeds 255 characters): ") + shown +
                        QStringLiteral(" (%1 characters)").arg(text.size()));
}

void ExportTransaction::SetObjectTag(const InternedTag& tag, const QUuid& id, SceneGraphNode* node)
{
    // The root's SetTag replaces an inherited value of the tag's name by
    // taking it off its carrier and handing it to the carrier's other
    // children. Between objects that would lose what the host set: a wall
    // tagged before its opening would end without its own value, and the
    // stored tags would depend on the order of the calls. So an object keeps
    // every value set on it; a value set below it is the nearer one there
    // and wins, as the effective tags read it; a value it shares with an
    // object above is its own too. Only values the stream's root carries
    // (its model tag) are still handed down.
    const InternedTag current = node ? root->FindTagByName(tag.GetNameId(), node, true) : NullTag;
    const bool fromAbove = current != NullTag && CarriedByObjectAbove(node, current);
    if (current == tag && !fromAbove)
        return;
    if (current != NullTag && current != tag && !fromAbove)
        root->UnsetInheritedTag(current, node);
    root->AddTagToNode(tag, id);
}

bool ExportTransaction::CarriedByObjectAbove(SceneGraphNode* node, const InternedTag& tag) const
{
    const auto carriers = root->TagIndex().constFind(tag);
    if (carriers == root->TagIndex().constEnd())
        return false;
    for (SceneGraphNode* n = node->GetParent(); n && n != root; n = n->GetParent())
        if (carriers->contains(n->GetGuid()))
            return true;
    return false;
}

bool ExportTransaction::ObjectHasTagName(const QUuid& id, const QString& name)
{
    SceneGraphNode* node = FindNode(id);
    if (!node || !root)
        return false;
    const InternedTag probe(name, QString());
    return root->FindTagByName(probe.GetNameId(), node, false) != NullTag;
}

void ExportTransaction::ApplyParameterSettings(const q4pb::SceneGraphExportSettings& settings)
{
    propertyFilter.clear();
    switch (settings.export_parameters()) {
    case q4pb::SceneGraphExportSettings::ALL:
        acceptAllProperties = true;
        break;
    case q4pb::SceneGraphExportSettings::CUSTOM:
    case q4pb::SceneGraphExportSettings::CONFIG:
        for (const q4pb::ParameterMap& map : settings.parameter_map()) {
            QHash<QString, ParameterChoice>& category = propertyFilter[QString::fromStdString(map.category_name())];
            for (const q4pb::ParameterSet& set : map.param_set()) {
                ParameterChoice& choice = category[QString::fromStdString(set.param_key())];
                choice.exportValue = set.export_val();
                choice.createTag = set.create_tag();
                if (set.has_alias())
                    choice.alias = QString::fromStdString(set.alias());
            }
        }
        break;
    default:
        break;
    }
}

bool ExportTransaction::IsPropertySelected(const QString& category, const QString& name) const
{
    if (acceptAllProperties)
        return true;
    auto it = propertyFilter.constFind(category);
    if (it == propertyFilter.constEnd())
        return false;
    if (name.isEmpty())
        return true;
    auto choice = it->constFind(name);
    return choice != it->constEnd() && (choice->exportValue || choice->createTag);
}

void ExportTransaction::AddObjectProperty(const QUuid& id, const QString& category, const QString& name,
                                          const QString& value)
{
    if (value.isEmpty())
        return;
    if (!acceptAllProperties && !IsPropertySelected(category, name))
        return;
    objectProperties[id].append(InternedProperty(category, name, QVariant(value)));
}

void ExportTransaction::SetObjectColor(const QUuid& id, const QColor& color)
{
    if (color.isValid())
        objectColours.insert(id, color);
}

void ExportTransaction::SetColorName(const QColor& color, const QString& name)
{
    if (color.isValid())
        colourNames.insert(color.name(QColor::HexArgb), name);
}

// --- grids -----------------------------------------------------------------

void ExportTransaction::AddGridLevel(const QString& name, double elevation)
{
    if (!gridLevels.contains(name))
        gridLevelOrder.append(name);
    gridLevels.insert(name, elevation);
}

void ExportTransaction::AddGridLine(const QString& name, const Vector3d& start, const Vector3d& end)
{
    if (!gridLines.contains(name)) {
        gridLines.insert(name, MakeHashGuid(QStringLiteral("grid mesh ") + name));
        gridLineOrder.append(name);
    }
    AddLine(gridLines.value(name), start, end);
}

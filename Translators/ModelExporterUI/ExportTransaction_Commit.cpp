// The commit and the content it adds: grids, the default look, finished
// objects and mesh fragments, the IFC merge, the collapse of single-child
// chains for NAVIS hosts, and the object properties.

#include "ExportTransaction.h"

#include "ModelExporter.h"
#include "ModelExporterUI.h"

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "MeshNode.h"
#include "RealtimeLookData.h"
#include "SceneGraphRootNode.h"

#include "Guid.pb.h"
#include "Look.pb.h"
#include "Record.pb.h"
#include "SceneGraphNode.pb.h"

#include <QDateTime>
#include <QFileInfo>

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr int32_t kGridLinePhysicalType = 3002;

MeshNode* AsMeshNode(SceneGraphNode* node)
{
    return node && node->NodeType() == SceneGraphNode::MESH_NODE ? static_cast<MeshNode*>(node) : nullptr;
}

// Of the tags that apply to the node (GetEffectiveTags), those it carries
// itself: the first it carries of each name, by name id. Only these can be
// taken off the node, and they are found without a walk to the root.
QList<InternedTag> OwnEffectiveTags(SceneGraphRootNode* root, const SceneGraphNode* node)
{
    QList<InternedTag> result;
    auto own = root->NodeTags().constFind(node->GetGuid());
    if (own == root->NodeTags().constEnd())
        return result;
    std::map<int, InternedTag> firstOfName;
    for (const InternedTag& tag : own.value())
        firstOfName.emplace(tag.GetNameId(), tag);
    for (const auto& entry : firstOfName)
        result.append(entry.second);
    return result;
}

}  // namespace

void ExportTransaction::Commit(const QString& note)
{
    if (!note.isEmpty())
        informationLines.prepend(note);
    QString description = informationLines.join(QLatin1Char('\n'));
    const QString& path = fileRecord.path;

    // The refused tags AddTag did not warn of one by one, counted in one
    // line before the outcome.
    auto reportUnwarnedTags = [&](bool listed) {
        const int unwarned = int(overlongTagOrder.size()) - kWarnedOverlongTags;
        if (unwarned <= 0)
            return;
        session->LogWarning(QStringLiteral("%1 further tags not added (exceeds 255 characters); ").arg(unwarned) +
                            (listed ? QStringLiteral("the version's description lists them")
                                    : QStringLiteral("no version was written")));
    };
    auto fail = [&] {
        reportUnwarnedTags(false);
        session->LogInfo(QStringLiteral("==== Failed ===="));
        session->ReportFileFailed(path, modelExporter ? modelExporter->NewerVersion() : QUuid());
    };

    if (HasError() || !root) {
        fail();
        Reset();
        return;
    }
    CreateGridObjects();
    CreateDefaultLook();
    session->updateProgressLabel(path, QStringLiteral("Objects"));
    if (SceneGraphNode* top = FindNode(modelStreamId)) {
        FinishObjects(top);
        if (!HasError()) {
            if (session->GetHostKind().contains(QLatin1String("NAVIS")))
                CollapseSingleChildChains(top);
            ExportObjectTree(top);
        }
    }
    if (!overlongTagOrder.isEmpty()) {
        description += QStringLiteral("\n\nTags skipped due to more than 255 characters:\n");
        for (const InternedTag& tag : overlongTagOrder)
            description += tag.ToString() + QLatin1Char('\n');
    }
    // A content step that failed leaves the tree incomplete: no version is
    // recorded from it.
    if (HasError()) {
        fail();
        Reset();
        return;
    }
    LeaveOutUnboundMeshes();

    committedVersion = modelExporter->Commit(description, QFileInfo(path).fileName(), fileRecord.hostModelId,
                                             guidGenerationMode);
    if (modelExporter->HasError()) {
        RecordError(modelExporter->GetError());
        committedVersion = QUuid();
        fail();
        Reset();
        return;
    }
    reportUnwarnedTags(!committedVersion.isNull() && committedVersion != fileRecord.previousVersionId);
    QString text = QStringLiteral("==== ");
    if (committedVersion.isNull()) {
        text += QStringLiteral("No geometry exported - Model Stream not created");
    } else if (committedVersion != fileRecord.previousVersionId) {
        QList<PersistenceManagerItemInfo> items;
        modelExporter->TakeStoredItems(items);
        session->SendCatalogNotice(items, false);
        text += modelExporter->GetSummary();
    } else {
        text += QStringLiteral("No changes");
    }
    text += QStringLiteral(" ====");
    summary = text;
    session->LogInfo(text);
    session->ReportFileExported(path, committedVersion, false);
    Reset();
}

// --- meshes no object names ------------------------------------------------

void ExportTransaction::LeaveOutUnboundMeshes()
{
    // FinishObjects marked the meshes the finished tree's objects name; a
    // split mesh is named through its parts, which its objects' part
    // objects name by then.
    QList<QUuid> order;
    for (auto it = exportedMeshes.constBegin(); it != exportedMeshes.constEnd(); ++it)
        if (!it->named)
            order.append(it.key());
    if (order.isEmpty())
        return;
    std::sort(order.begin(), order.end());
    modelExporter->LeaveOutMeshes(QSet<QUuid>(order.begin(), order.end()));
    // One line for them all, naming the first few.
    constexpr int kNamed = 10;
    QStringList ids;
    for (int i = 0; i < order.size() && i < kNamed; ++i)
        ids.append(order[i].toString());
    if (order.size() > kNamed)
        ids.append(QStringLiteral("..."));
    session->LogWarning(QStringLiteral("%1 exported mesh(es) bound to no object, left out of the version: ")
                            .arg(order.size()) +
                        ids.join(QStringLiteral(", ")));
}

// --- grids -----------------------------------------------------------------

void ExportTransaction::CreateGridObjects()
{
    if (gridLines.isEmpty())
        return;
    if (gridLevels.isEmpty()) {
        RecordError(QStringLiteral("Grid lines were added, but no grid levels were added"));
        return;
    }
    const QUuid gridsId = root->MakeDerivedGuid();
    CreateObject(gridsId, QStringLiteral("Grids"));
    AddObjectToParent(gridsId, modelStreamId);
    for (const QString& level : gridLevelOrder) {
        const QUuid levelId = MakeHashGuid(QStringLiteral("grid level ") + level);
        CreateObject(levelId, level);
        Matrix4x4 elevation;
        elevation.Translate(0.0, 0.0, gridLevels.value(level));
        SetObjectTransform(levelId, elevation);
        AddObjectToParent(levelId, gridsId);
        for (const QString& line : gridLineOrder) {
            const QUuid objectId = MakeHashGuid(QStringLiteral("grid lines %1 : %2").arg(line, level));
            CreateObject(objectId, line);
            SceneGraphNode* node = nodes.value(objectId, nullptr);
            if (!node)
                RecordError(QStringLiteral("node not found"));
            if (MeshNode* meshNode = AsMeshNode(node)) {
                meshNode->SetPhysicalType(kGridLinePhysicalType);
                meshNode->SetMeshDataGuid(gridLines.value(line));
            }
            AddObjectToParent(objectId, levelId);
        }
    }
    for (const QString& line : gridLineOrder)
        if (pendingMeshes.contains(gridLines.value(line)))
            ExportMesh(gridLines.value(line));
}

// --- default look ----------------------------------------------------------

void ExportTransaction::CollectColoredObjects(SceneGraphNode* node, QMap<QString, QList<QUuid>>& byColour)
{
    // Ids are gathered per ARGB value, in walk order, and keyed by their
    // text at the end: the ARGB text is a function of the value alone, one
    // text per value.
    QHash<QRgb, QList<QUuid>> byValue;
    std::vector<SceneGraphNode*> stack{node};
    while (!stack.empty()) {
        SceneGraphNode* n = stack.back();
        stack.pop_back();
        auto colour = objectColours.constFind(n->GetGuid());
        if (colour != objectColours.constEnd())
            byValue[colour->rgba()].append(n->GetGuid());
        const QVector<SceneGraphNode*>& children = n->GetChildren();
        for (int i = children.size() - 1; i >= 0; --i)
            stack.push_back(children[i]);
    }
    for (auto it = byValue.begin(); it != byValue.end(); ++it)
        byColour[QColor::fromRgba(it.key()).name(QColor::HexArgb)].append(std::move(it.value()));
}

void ExportTransaction::CreateDefaultLook()
{
    if (objectColours.isEmpty())
        return;
    QMap<QString, QList<QUuid>> byColour;
    CollectColoredObjects(root, byColour);
    objectColours.clear();

    RealtimeLookData look;
    look.category = QStringLiteral("Default Model");
    look.name = root->GetName();
    look.readOnly = true;
    look.guid = MakeHashGuid(QStringLiteral("Default Style Set"));
    const QString tagName = QStringLiteral("Default Style ") + modelStreamId.toString();
    QSet<QString> usedNames;
    for (auto it = byColour.constBegin(); it != byColour.constEnd(); ++it) {
        const QString& argb = it.key();
        QString name = colourNames.value(argb);
        if (name.isEmpty())
            name = argb;
        else if (usedNames.contains(name))
            name += QStringLiteral(" - ") + argb;
        else
            usedNames.insert(name);
        const InternedTag tag(tagName, name);
        for (const QUuid& id : it.value())
            AddTagOfTexts(tag, tagName, name, id);

        DrawingAttributesPtr attributes(new DrawingAttributesData());
        attributes->SetGuid(MakeHashGuid(QStringLiteral("Default style ") + name));
        attributes->category = tagName;
        attributes->name = name;
        attributes->readOnly = true;
        attributes->drawPolygons = true;
        const QColor colour(argb);
        attributes->GetMaterial().SetDiffuseColor(colour);
        attributes->GetMaterial().SetLineColor(colour);
        attributes->GetMaterial().alphaBlendingEnabled = colour.alpha() < 255;
        look.SetTagDrawingAttributes(tag, attributes, false, nullptr);
    }
    q4pb::RealtimeLook message;
    look.ToProto(&message);
    root->SetRealtimeLook(message);
}

// --- finishing objects -----------------------------------------------------

void ExportTransaction::DeleteNode(SceneGraphNode* node)
{
    const QUuid id = node->GetGuid();
    for (const InternedTag& tag : OwnEffectiveTags(root, node))
        root->RemoveTagFromNode(tag, id);
    objectProperties.remove(id);
    SetBelowRoot(node, false);
    if (SceneGraphNode* parent = node->GetParent())
        parent->DeleteChild(node);
    nodes.remove(id);
}

void ExportTransaction::FinishObjects(SceneGraphNode* top)
{
    // Pre-order, children in order, with a stack of its own: host trees may
    // be tens of thousands of levels deep. A node's children are taken
    // after its own step, which may delete it or merge it into its parent
    // (whose children then follow); neither touches a node still waiting on
    // the stack. Every node below the top has its translation scaled to
    // metres just before its own step.
    std::vector<SceneGraphNode*> stack{top};
    while (!stack.empty()) {
        SceneGraphNode* node = stack.back();
        stack.pop_back();
        if (node != top) {
            Matrix4x4 t = node->GetTransform(true);
            t(4, 1) *= scale;
            t(4, 2) *= scale;
            t(4, 3) *= scale;
            node->SetTransform(t);
        }
        node = FinishObject(node);
        if (!node)
            continue;
        const QVector<SceneGraphNode*>& children = node->GetChildren();
        for (int i = children.size() - 1; i >= 0; --i)
            stack.push_back(children[i]);
    }
}

SceneGraphNode* ExportTransaction::FinishObject(SceneGraphNode* node)
{
    if (MeshNode* meshNode = AsMeshNode(node)) {
        // An object bound to a cylinder id before that id became another
        // cylinder's alias names the shared mesh, as one bound after.
        meshNode->SetMeshDataGuid(SharedMeshId(meshNode->GetMeshDataGuid()));
        AttachMeshFragments(meshNode);
        QUuid meshId = meshNode->GetMeshDataGuid();
        auto exported = meshId.isNull() ? exportedMeshes.end() : exportedMeshes.find(meshId);
        if (!meshId.isNull() && exported == exportedMeshes.end()) {
            // Only the transaction that exports a mesh knows where it lies
            // (its origin offset) and what it was stored as (its parts): an
            // object may name no other mesh. A mesh exported with nothing to
            // store leaves its objects without geometry.
            if (meshesWithoutGeometry.contains(meshId) && !pendingMeshes.contains(meshId)) {
                meshNode->SetMeshDataGuid(QUuid());
                meshId = QUuid();
            } else if (!HasError()) {
                RecordError(QStringLiteral("object ") + meshNode->GetGuid().toString() +
                            QStringLiteral(" is bound to mesh ") + meshId.toString() +
                            QStringLiteral(", which this export did not export"));
            }
        }
        if (!meshId.isNull()) {
            if (exported != exportedMeshes.end()) {
                // The object keeps naming this mesh in the finished tree
                // (merged below, it hands it to its parent).
                exported->named = true;
                const Vector3d& offset = exported->offset;
                if (offset.x != 0.0 || offset.y != 0.0 || offset.z != 0.0) {
                    Matrix4x4 o;
                    o.Translate(offset.x, offset.y, offset.z);
                    meshNode->SetTransform(Then(o, meshNode->GetTransform(true)));
                }
            }
            // An IFC object without geometry of its own that holds just this
            // object takes its place; an object with geometry keeps it, and
            // its only child stays a child.
            MeshNode* parent = AsMeshNode(meshNode->GetParent());
            if (ifcHost && parent && parent->GetMeshDataGuid().isNull() && parent->GetChildren().size() == 1) {
                MergeIntoParent(meshNode, parent);
                // The merged object's children are the parent's now; they
                // are finished from there.
                node = parent;
            }
            // The objects below an object with geometry are finished as any
            // others: scaled to metres, offset, given their fragments, and
            // removed when they are empty.
        } else if (meshNode->GetChildren().isEmpty()) {
            DeleteNode(meshNode);
            return nullptr;
        }
    }
    return node;
}

void ExportTransaction::MergeIntoParent(SceneGraphNode* node, SceneGraphNode* parent)
{
    // The merged object's own tags move to the parent; where both carry a
    // value of one name, the child's wins, as its geometry does.
    const QUuid id = node->GetGuid();
    const QUuid parentId = parent->GetGuid();
    for (const InternedTag& tag : OwnEffectiveTags(root, node)) {
        if (!root->RemoveTagFromNode(tag, id))
            continue;
        for (const InternedTag& own : root->NodeTagsOfName(parentId, tag.GetNameId()))
            if (own != tag)
                root->RemoveTagFromNode(own, parentId);
        root->AddTagToNode(tag, parentId);
    }
    parent->SetName(parent->GetName() + QLatin1Char(' ') + node->GetName());
    parent->SetTransform(Then(node->GetTransform(true), parent->GetTransform(true)));
    static_cast<MeshNode*>(parent)->SetMeshDataGuid(static_cast<MeshNode*>(node)->GetMeshDataGuid());
    if (!node->GetRevitUniqueId().isEmpty()) {
        parent->SetRevitUniqueId(node->GetRevitUniqueId());
        parent->SetElementId(node->GetElementId());
    }
    // The merged object's properties stay with the object that carries its
    // geometry now; listed after the parent's own, the child's value of a
    // property both have wins (ExportObjectProperties).
    objectProperties[parent->GetGuid()].append(objectProperties.take(id));
    // Its children move up with its transform, so they keep their place.
    const QVector<SceneGraphNode*> children = node->GetChildren();
    for (SceneGraphNode* child : children) {
        node->RemoveChild(child);
        parent->AddChild(child);
    }
    SetBelowRoot(node, false);
    parent->DeleteChild(node);
    nodes.remove(id);
}

void ExportTransaction::AttachMeshFragments(SceneGraphNode* node)
{
    MeshNode* meshNode = static_cast<MeshNode*>(node);
    // The parts stay listed: every object bound to the split mesh (hosts
    // share one mesh among many objects) holds them, each through part
    // objects of its own; the parts themselves are stored once.
    auto it = meshFragments.constFind(meshNode->GetMeshDataGuid());
    if (it == meshFragments.constEnd())
        return;
    const QList<QUuid> parts = *it;
    meshNode->SetMeshDataGuid(QUuid());
    const QUuid nodeId = node->GetGuid();
    for (int i = 0; i < parts.size(); ++i) {
        const QUuid childId = GuidHelper::Xor(nodeId, parts[i]);
        CreateObject(childId, QStringLiteral("frag%1").arg(i, 3, 10, QLatin1Char('0')));
        if (MeshNode* child = AsMeshNode(nodes.value(childId, nullptr)))
            child->SetMeshDataGuid(parts[i]);
        AddObjectToParent(childId, nodeId);
    }
}

// --- single-child chains ---------------------------------------------------

bool ExportTransaction::HasOwnMesh(SceneGraphNode* node)
{
    const MeshNode* meshNode = AsMeshNode(node);
    return meshNode && !meshNode->GetMeshDataGuid().isNull();
}

SceneGraphNode* ExportTransaction::FindChainEnd(SceneGraphNode* node)
{
    // A node with geometry of its own ends a chain: collapsing through it
    // would drop its geometry.
    while (node->GetChildren().size() == 1 && !HasOwnMesh(node))
        node = node->GetChildren().first();
    return node;
}

void ExportTransaction::CollapseSingleChildChains(SceneGraphNode* top)
{
    // Each child of a node is collapsed and then walked before the next one,
    // with a stack of its own (host trees may be deep). A frame holds a copy
    // of one node's child list and the position reached in it; a collapse
    // changes only the subtree of the child at hand.
    struct Frame {
        SceneGraphNode* node;
        QVector<SceneGraphNode*> children;
        int next;
    };
    std::vector<Frame> stack;
    stack.push_back({top, top->GetChildren(), 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        SceneGraphNode* s = CollapseChain(frame.node, frame.children[frame.next++]);
        stack.push_back({s, s->GetChildren(), 0});
    }
}

SceneGraphNode* ExportTransaction::CollapseChain(SceneGraphNode* node, SceneGraphNode* r)
{
    SceneGraphNode* s = r->GetChildren().size() == 1 && !HasOwnMesh(r) ? FindChainEnd(r->GetChildren().first()) : r;
    if (s == r)
        return r;
    const QUuid rId = r->GetGuid();
    Matrix4x4 m = s->GetTransform(true);
    QList<SceneGraphNode*> chain{s};
    for (SceneGraphNode* n = s->GetParent(); n != r; n = n->GetParent())
        chain.append(n);
    for (SceneGraphNode* n = s->GetParent();; n = n->GetParent()) {
        m = Then(m, n->GetTransform(true));
        if (n == r)
            break;
    }
    const QList<InternedTag> rTags = OwnEffectiveTags(root, r);
    QHash<int, InternedTag> moved;
    QSet<QPair<QString, QString>> movedProperties;
    QString uniqueId;
    int32_t elementId = -1;
    for (SceneGraphNode* c : chain) {
        const QUuid cId = c->GetGuid();
        for (const InternedTag& tag : OwnEffectiveTags(root, c))
            if (root->RemoveTagFromNode(tag, cId) && !moved.contains(tag.GetNameId())) {
                moved.insert(tag.GetNameId(), tag);
                root->AddTagToNode(tag, rId);
            }
        // The moved tag is the nearest one of its name and wins over
        // the outer group's own value of that name.
        for (const InternedTag& tag : rTags)
            if (moved.contains(tag.GetNameId()) && moved.value(tag.GetNameId()) != tag)
                root->RemoveTagFromNode(tag, rId);
        // As with the tags, the chain node nearest the end gives the
        // value of a property; the chain's values win over r's own
        // (they come after them, ExportObjectProperties).
        if (objectProperties.contains(cId)) {
            QVector<InternedProperty>& rProperties = objectProperties[rId];
            for (const InternedProperty& property : objectProperties.take(cId))
                if (!movedProperties.contains(qMakePair(property.group, property.name))) {
                    movedProperties.insert(qMakePair(property.group, property.name));
                    rProperties.append(property);
                }
        }
        if (uniqueId.isEmpty()) {
            uniqueId = c->GetRevitUniqueId();
            elementId = c->GetElementId();
        }
    }
    if (uniqueId.isEmpty()) {
        uniqueId = r->GetRevitUniqueId();
        elementId = r->GetElementId();
    }
    const QString rName = r->GetName();
    s->GetParent()->RemoveChild(s);
    for (SceneGraphNode* c : chain)
        nodes.remove(c->GetGuid());
    s->SetName(rName);
    s->SetTransform(m);
    s->SetAllowGuidChange(true);
    SetBelowRoot(r, false);
    node->DeleteChild(r);
    s->SetGuid(rId);
    s->SetElementId(elementId);
    s->SetRevitUniqueId(uniqueId);
    node->AddChild(s);
    nodes.insert(rId, s);
    return s;
}

// --- object tree and properties ----------------------------------------------

void ExportTransaction::ExportObjectTree(SceneGraphNode* top)
{
    // Pre-order, children in order, with a stack of its own; the steps
    // change tags and properties only, never the tree.
    propertyKinds.clear();
    std::vector<SceneGraphNode*> stack{top};
    while (!stack.empty()) {
        SceneGraphNode* node = stack.back();
        stack.pop_back();
        ExportObjectProperties(node->GetGuid());
        if (fileRecord.exportSettings.export_object_ids_tags())
            if (MeshNode* meshNode = AsMeshNode(node))
                if (!meshNode->GetMeshDataGuid().isNull())
                    SetObjectTag(InternedTag(QStringLiteral("Object Id"), node->GetGuid().toString()),
                                 node->GetGuid(), node);
        const QVector<SceneGraphNode*>& children = node->GetChildren();
        for (int i = children.size() - 1; i >= 0; --i)
            stack.push_back(children[i]);
    }
}

void ExportTransaction::MakePropertyRecord(const QUuid& objectId, const QString& group, const QString& name,
                                           const QString& text, q4pb::Record* out)
{
    MakePropertyRecord(objectId, MakePropertyId(objectId, group, name), group, name, text, out);
}

void ExportTransaction::MakePropertyRecord(const QUuid& objectId, const QUuid& propertyId, const QString& group,
                                           const QString& name, const QString& text, q4pb::Record* out)
{
    std::string bytes;
    WritePropertyRecord(objectId, propertyId, group, name, text, bytes);
    out->Clear();
    out->ParsePartialFromString(bytes);
}

namespace {

using google::protobuf::io::CodedOutputStream;

constexpr char kRecordTypeIdTag = (1 << 3) | 2;  // Record.type_id
constexpr char kRecordFieldTag = (2 << 3) | 2;   // Record.field
constexpr char kValueStringTag = (5 << 3) | 2;   // Field.value_string
constexpr char kValueGuidTag = (7 << 3) | 2;     // Field.value_guid

void AppendVarint(std::string& out, size_t value)
{
    uint8_t bytes[5];
    const uint8_t* end = CodedOutputStream::WriteVarint32ToArray(uint32_t(value), bytes);
    out.append(reinterpret_cast<const char*>(bytes), size_t(end - bytes));
}

// A length-delimited entry: its tag, its length and `payload`.
void AppendEntry(std::string& out, char tag, const std::string& payload)
{
    out += tag;
    AppendVarint(out, payload.size());
    out += payload;
}

// A record field holding only the id (value_guid), as its entry.
void AppendIdFieldEntry(std::string& out, const QUuid& id)
{
    char bytes[2 + 2 + GuidHelper::kWireSize] = {kRecordFieldTag, char(2 + GuidHelper::kWireSize), kValueGuidTag,
                                                  char(GuidHelper::kWireSize)};
    GuidHelper::ToWire(id, reinterpret_cast<unsigned char*>(bytes + 4));
    out.append(bytes, sizeof bytes);
}

}  // namespace

void ExportTransaction::WritePropertyRecord(const QUuid& objectId, const QUuid& propertyId, const QString& group,
                                            const QString& name, const QString& text, std::string& out)
{
    // The record's message is that of a BasicObjectProperty of the kind
    // (group, name) with the value text and no display units, its ids and
    // time of making the given ones: the fields every record of the kind
    // shares are serialized once per kind, the others written here.
    const int propertyIndex = BasicObjectProperty::FMD_PROPERTY_ID.index();
    const int objectIndex = BasicObjectProperty::FMD_KIV_OBJECT_ID.index();
    const int createdOnIndex = BasicObjectProperty::FMD_CREATED_ON.index();
    const int valueIndex = BasicObjectProperty::FMD_PROPERTY_VALUE.index();
    const QPair<QString, QString> key(group, name);
    auto known = propertyRecordWires.constFind(key);
    if (known == propertyRecordWires.constEnd()) {
        BasicObjectProperty record(QUuid(), QUuid(), group, name);
        record.SetPropertyValue(QString(), QString());
        PropertyRecordWire wire;
        q4pb::Guid typeId;
        GuidHelper::ToProto(record.TableId(), &typeId);
        AppendEntry(wire.typeId, kRecordTypeIdTag, typeId.SerializePartialAsString());
        const std::vector<q4pb::Field>& fields = record.Fields();
        wire.entries.resize(fields.size());
        for (int i = 0; i < int(fields.size()); ++i) {
            const std::string field = fields[size_t(i)].SerializePartialAsString();
            if (i == valueIndex) {
                // SetPropertyValue sets value_string (field 5) and nothing
                // below it: the empty text's field is its tag, a zero
                // length, then the tail.
                wire.valueTail = field.substr(2);
            } else if (i != propertyIndex && i != objectIndex && i != createdOnIndex) {
                AppendEntry(wire.entries[size_t(i)], kRecordFieldTag, field);
            }
        }
        known = propertyRecordWires.insert(key, std::move(wire));
    }
    if (recordTimeEntry.empty()) {
        q4pb::Field createdOn;
        DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), createdOn.mutable_value_timestamp());
        AppendEntry(recordTimeEntry, kRecordFieldTag, createdOn.SerializePartialAsString());
    }
    const PropertyRecordWire& wire = *known;
    out.assign(wire.typeId);
    for (int i = 0; i < int(wire.entries.size()); ++i) {
        if (i == propertyIndex) {
            AppendIdFieldEntry(out, propertyId);
        } else if (i == objectIndex) {
            AppendIdFieldEntry(out, objectId);
        } else if (i == createdOnIndex) {
            out += recordTimeEntry;
        } else if (i == valueIndex) {
            // value_string is the text's UTF-8 as SetPropertyValue writes it.
            const QByteArray utf8 = text.toUtf8();
            const size_t textSize = size_t(utf8.size());
            out += kRecordFieldTag;
            AppendVarint(out, 1 + size_t(CodedOutputStream::VarintSize32(uint32_t(textSize))) + textSize +
                                  wire.valueTail.size());
            out += kValueStringTag;
            AppendVarint(out, textSize);
            out.append(utf8.constData(), textSize);
            out += wire.valueTail;
        } else {
            out += wire.entries[size_t(i)];
        }
    }
}

namespace {

// Inputs below this count are searched in place; the positions of the later
// ones are kept in a hash.
constexpr int kScannedInputs = 16;

int FindInput(const QVector<ModelExporter::PropertyInput>& inputs, const QHash<QUuid, int>& positions,
              const QUuid& id)
{
    const int scanned = std::min(int(inputs.size()), kScannedInputs);
    for (int i = 0; i < scanned; ++i)
        if (inputs[i].id == id)
            return i;
    return positions.value(id, -1);
}

}  // namespace

ExportTransaction::PropertyKind& ExportTransaction::KindOf(const QString& group, const QString& name)
{
    const QPair<QString, QString> key(group, name);
    auto known = propertyKinds.find(key);
    if (known != propertyKinds.end())
        return known.value();
    PropertyKind kind;
    if (acceptAllProperties)
        kind.choice.exportValue = kind.choice.createTag = true;
    else
        kind.choice = propertyFilter.value(group).value(name);
    kind.idBase = MakePropertyId(QUuid(), group, name);
    kind.tagName = kind.choice.alias.isEmpty() ? name : kind.choice.alias;
    return propertyKinds.insert(key, kind).value();
}

void ExportTransaction::ExportObjectProperties(const QUuid& id)
{
    // The records are made only for the properties that differ from the
    // stored ones (ModelExporter::AddObjectPropertyDiffs).
    QVector<ModelExporter::PropertyInput> inputs;
    auto found = objectProperties.constFind(id);
    if (found != objectProperties.constEnd()) {
        inputs.reserve(found->size());
        // A property given twice (by the host, or by an IFC merge or a NAVIS
        // collapse that lists the absorbed object's properties after the
        // object's own) is stored once, where it first stands, with the
        // value given last: one record per property id.
        QHash<QUuid, int> positions;
        for (const InternedProperty& property : *found) {
            const QString text = property.value.toString();
            PropertyKind& kind = KindOf(property.group, property.name);
            if (kind.choice.exportValue) {
                const QUuid propertyId = GuidHelper::Xor(kind.idBase, id);
                const int known = FindInput(inputs, positions, propertyId);
                if (known >= 0) {
                    inputs[known].text = text;
                } else {
                    if (inputs.size() >= kScannedInputs)
                        positions.insert(propertyId, inputs.size());
                    inputs.append({propertyId, property.group, property.name, text});
                }
            }
            if (kind.choice.createTag && !kind.tagName.isEmpty() && !text.isEmpty()) {
                // The name is interned with the kind's first tag, as a tag
                // made of both texts interns it.
                InternedTag tag(kind.tagNameId, 1);
                if (kind.tagNameId < 0) {
                    tag = InternedTag(kind.tagName, text);
                    kind.tagNameId = tag.GetNameId();
                } else {
                    tag.SetValue(text);
                }
                AddTagOfTexts(tag, kind.tagName, text, id);
            }
        }
    }
    const ModelExporter::RecordWriter write = [this, &id](const ModelExporter::PropertyInput& input,
                                                          std::string& out) {
        WritePropertyRecord(id, input.id, input.group, input.name, input.text, out);
    };
    if (!modelExporter->AddObjectPropertyDiffs(id, inputs, write, false))
        RecordError(QStringLiteral("ExportObjectProperties failed for object id: ") + id.toString());
}

#include "PreviousVersion.h"

#include "GuidHelper.h"
#include "ISceneGraphManager.h"
#include "InternedTag.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "Record.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "Record.pb.h"
#include "CategoryTagSet.pb.h"
#include "SceneGraph.pb.h"

#include <QVector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

const q4pb::Field& FieldAt(const q4pb::Record& record, const q4pb::FieldMetadata& column)
{
    static const q4pb::Field empty;
    const int index = column.index();
    return index >= 0 && index < record.field_size() ? record.field(index) : empty;
}

// Copies the fields of `from` that are set into `to`, except the skipped
// ones (fields of from's type), field by field.
void CopyFieldsExcept(const google::protobuf::Message& from, google::protobuf::Message* to,
                      std::initializer_list<const google::protobuf::FieldDescriptor*> skipped)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* in = from.GetReflection();
    const google::protobuf::Reflection* out = to->GetReflection();
    std::vector<const FieldDescriptor*> fields;
    in->ListFields(from, &fields);
    for (const FieldDescriptor* f : fields) {
        if (std::find(skipped.begin(), skipped.end(), f) != skipped.end())
            continue;
        if (f->is_repeated()) {
            const int n = in->FieldSize(from, f);
            for (int i = 0; i < n; ++i) {
                switch (f->cpp_type()) {
                case FieldDescriptor::CPPTYPE_INT32: out->AddInt32(to, f, in->GetRepeatedInt32(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_INT64: out->AddInt64(to, f, in->GetRepeatedInt64(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_UINT32: out->AddUInt32(to, f, in->GetRepeatedUInt32(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_UINT64: out->AddUInt64(to, f, in->GetRepeatedUInt64(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_DOUBLE: out->AddDouble(to, f, in->GetRepeatedDouble(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_FLOAT: out->AddFloat(to, f, in->GetRepeatedFloat(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_BOOL: out->AddBool(to, f, in->GetRepeatedBool(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_ENUM:
                    out->AddEnumValue(to, f, in->GetRepeatedEnumValue(from, f, i));
                    break;
                case FieldDescriptor::CPPTYPE_STRING: out->AddString(to, f, in->GetRepeatedString(from, f, i)); break;
                case FieldDescriptor::CPPTYPE_MESSAGE:
                    out->AddMessage(to, f)->CopyFrom(in->GetRepeatedMessage(from, f, i));
                    break;
                }
            }
            continue;
        }
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: out->SetInt32(to, f, in->GetInt32(from, f)); break;
        case FieldDescriptor::CPPTYPE_INT64: out->SetInt64(to, f, in->GetInt64(from, f)); break;
        case FieldDescriptor::CPPTYPE_UINT32: out->SetUInt32(to, f, in->GetUInt32(from, f)); break;
        case FieldDescriptor::CPPTYPE_UINT64: out->SetUInt64(to, f, in->GetUInt64(from, f)); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: out->SetDouble(to, f, in->GetDouble(from, f)); break;
        case FieldDescriptor::CPPTYPE_FLOAT: out->SetFloat(to, f, in->GetFloat(from, f)); break;
        case FieldDescriptor::CPPTYPE_BOOL: out->SetBool(to, f, in->GetBool(from, f)); break;
        case FieldDescriptor::CPPTYPE_ENUM: out->SetEnumValue(to, f, in->GetEnumValue(from, f)); break;
        case FieldDescriptor::CPPTYPE_STRING: out->SetString(to, f, in->GetString(from, f)); break;
        case FieldDescriptor::CPPTYPE_MESSAGE: out->MutableMessage(to, f)->CopyFrom(in->GetMessage(from, f)); break;
        }
    }
    out->MutableUnknownFields(to)->MergeFrom(in->GetUnknownFields(from));
}

// The root row a diff writes: the root's own message, without children and
// without its category tag sets, which are not copied.
std::unique_ptr<q4pb::SceneGraphNode> RootRow(const q4pb::SceneGraphNode& root)
{
    auto row = std::make_unique<q4pb::SceneGraphNode>();
    const google::protobuf::Descriptor* node = q4pb::SceneGraphNode::descriptor();
    CopyFieldsExcept(root, row.get(),
                     {node->FindFieldByName("children"), node->FindFieldByName("scene_graph_root_data")});
    if (root.has_scene_graph_root_data())
        CopyFieldsExcept(root.scene_graph_root_data(), row->mutable_scene_graph_root_data(),
                         {q4pb::SceneGraphRootData::descriptor()->FindFieldByName("category_tag_sets")});
    return row;
}

// The texts ApplyTo interns for a tag diff, interned in the same order, for
// a diff that is not applied: tag ids follow the order of first interning,
// and the order of every tag index with them.
void InternTagsOf(const q4pb::SceneGraphDiff& diff)
{
    const q4pb::CategoryTagSet& set = diff.cat_tag_set();
    const QString category = QString::fromStdString(set.tag_category_name());
    if (diff.diff_type() == q4pb::SceneGraphDiff::ADD_TAGS) {
        ISceneGraphManager* manager = ISceneGraphManager::Instance();
        if (manager && manager->HasTagCategory(category))
            return;
        for (const q4pb::TaggedGuidList& list : set.tagged_guid_list())
            InternedTag(category, QString::fromStdString(list.tag()));
        return;
    }
    for (const q4pb::TaggedGuidList& list : set.tagged_guid_list()) {
        InternedTag tag;
        tag.SetName(category);
        tag.SetValue(QString::fromStdString(list.tag()));
    }
}

}  // namespace

// Sees every diff of the replay (node stream, then mesh and property
// streams, version after version). Node diffs go on to the tree; tag, mesh
// and property diffs are taken here instead: nothing reads the tree's tags,
// and the stored root's tags are followed here as the module's tag query
// builds them.
class PreviousVersion::Capture : public SceneGraphDiffLoadFilter {
public:
    Capture(PreviousVersion& into, const QUuid& modelStreamId) : out(into), modelStreamId(modelStreamId)
    {
        out.storedTags = NewTagRoot();
    }

    bool WantsMeshDataDiffs() override { return true; }
    bool WantsObjectPropertyDiffs() override { return true; }
    bool FiltersEachDiff() override { return true; }

    // Called before each step of the replay: the module starts a fresh
    // replay for it.
    void BeginStep() { firstOfStep = true; }

    bool AcceptDiff(const QUuid&, const q4pb::SceneGraphDiff& diff) override
    {
        const bool first = firstOfStep;
        firstOfStep = false;
        switch (diff.diff_type()) {
        case q4pb::SceneGraphDiff::NEW_SCENE: {
            const q4pb::SceneGraphNode& root = diff.scene().root_node();
            if (!root.has_guid() || GuidHelper::FromProto(root.guid()) != modelStreamId)
                return true;
            WriteRoot(root);
            // The tree reads no tags: a new scene that opens a step, without
            // meshes or children, is read here without its tag sets (the
            // replay's node index is built after it anyway).
            if (!first || diff.scene().mesh_repository_size() > 0 || root.children_size() > 0)
                return true;
            SceneGraphNode* parent = out.tree->GetParent();
            out.tree->FromProto(*out.rootMessage, true);
            out.tree->SetParent(parent);
            return false;
        }
        case q4pb::SceneGraphDiff::UPDATE_NODE:
            if (diff.node().has_guid() && GuidHelper::FromProto(diff.node().guid()) == modelStreamId)
                WriteRoot(diff.node());
            return true;
        case q4pb::SceneGraphDiff::ADD_TAGS:
        case q4pb::SceneGraphDiff::REMOVE_TAGS:
            // The tag diffs of a version whose root row carries tag sets are
            // not applied to the root's tags.
            if (rootRowHasTagSets)
                InternTagsOf(diff);
            else
                SceneGraphDiffHelper::ApplyTo(diff, out.storedTags.get(), nullptr);
            return false;
        case q4pb::SceneGraphDiff::ADD_MESH_DATA:
            out.meshes.insert(GuidHelper::FromProto(diff.mesh_data().guid()), MeshFingerprint::Of(diff.mesh_data()));
            return false;
        case q4pb::SceneGraphDiff::REMOVE_MESH_DATA:
            return false;
        case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
        case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY: {
            const QUuid affected = GuidHelper::FromProto(diff.affected_guid());
            const q4pb::Record& record = diff.record();
            const q4pb::FieldMetadata& objectColumn = BasicObjectProperty::FMD_KIV_OBJECT_ID;
            const q4pb::FieldMetadata& propertyColumn = BasicObjectProperty::FMD_PROPERTY_ID;
            if (Record::GetFieldValue(FieldAt(record, objectColumn), objectColumn).toUuid() != affected) {
                mismatchedObjects.insert(affected);
                return false;
            }
            const QUuid property = Record::GetFieldValue(FieldAt(record, propertyColumn), propertyColumn).toUuid();
            out.properties[affected].insert(property, InternedProperty::FromObjectProperty(record));
            return false;
        }
        case q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY: {
            auto object = out.properties.find(GuidHelper::FromProto(diff.affected_guid()));
            if (object != out.properties.end()) {
                object->remove(GuidHelper::FromProto(diff.guid()));
                if (object->isEmpty())
                    out.properties.erase(object);
            }
            return false;
        }
        default:
            return true;
        }
    }

    void EndVersion()
    {
        // The version's last root row has no tag sets after an earlier one
        // had: tag diffs that belong to the tags were left out.
        if (setsInVersion && !rootRowHasTagSets)
            out.tagsFollowed = false;
        rootRowHasTagSets = false;
        setsInVersion = false;
    }

    // The property map covers the objects of the version's tree only; an
    // object of the tree whose record names another object breaks it.
    void EndReplay(const QSet<QUuid>& nodeSet)
    {
        for (auto it = out.properties.begin(); it != out.properties.end();)
            it = nodeSet.contains(it.key()) ? std::next(it) : out.properties.erase(it);
        for (const QUuid& object : mismatchedObjects)
            if (nodeSet.contains(object))
                out.propertiesBroken = true;
    }

private:
    static std::unique_ptr<SceneGraphRootNode> NewTagRoot()
    {
        auto root = std::make_unique<SceneGraphRootNode>();
        root->KeepTagsByTagOnly();
        return root;
    }

    // A diff writes the root row: the root's own message, without children.
    // Tag sets in it replace the stored root's tags.
    void WriteRoot(const q4pb::SceneGraphNode& root)
    {
        out.rootMessage = RootRow(root);
        rootRowHasTagSets = root.scene_graph_root_data().category_tag_sets_size() > 0;
        if (rootRowHasTagSets) {
            setsInVersion = true;
            out.storedTags = NewTagRoot();
            for (const q4pb::CategoryTagSet& set : root.scene_graph_root_data().category_tag_sets())
                out.storedTags->ApplyCategoryTagSet(set);
        }
    }

    PreviousVersion& out;
    QUuid modelStreamId;
    bool firstOfStep = true;
    bool rootRowHasTagSets = false;  // the version's last root row so far
    bool setsInVersion = false;
    QSet<QUuid> mismatchedObjects;
};

PreviousVersion::PreviousVersion() = default;
PreviousVersion::~PreviousVersion() = default;

PersistenceManagerResult PreviousVersion::Load(SceneGraphPersistence* store, const QUuid& modelStreamId,
                                               const QUuid& version, const QUuid& firmId)
{
    tree.reset(new SceneGraphRootNode());
    // The chain from the first version to `version`; one that loops or
    // breaks is left to the module's own replay to refuse.
    QList<QUuid> chain;
    QSet<QUuid> seen;
    for (QUuid v = version; !v.isNull(); v = store->PreviousVersion(modelStreamId, v, firmId)) {
        if (seen.contains(v)) {
            chain.clear();
            tagsFollowed = false;
            break;
        }
        seen.insert(v);
        chain.prepend(v);
    }
    Capture capture(*this, modelStreamId);
    QList<QUuid> updated;
    // Version by version, so that each diff is known to belong to its
    // version; each step replays from where the previous one ended. A chain
    // this walk could not follow is replayed in one step.
    const QList<QUuid> steps = chain.isEmpty() ? QList<QUuid>{version} : chain;
    for (const QUuid& v : steps) {
        capture.BeginStep();
        const PersistenceManagerResult loaded =
            store->LoadSceneGraph(modelStreamId, v, tree.get(), firmId, &capture, &updated);
        if (!loaded.success)
            return loaded;
        capture.EndVersion();
        tree->version = v;
        updated.clear();
    }

    // The children and parents of every node, as the module's child and
    // parent maps hold them, and the mesh nodes in search order.
    QSet<QUuid> nodeSet{modelStreamId};
    QVector<SceneGraphNode*> stack{tree.get()};
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        const QVector<SceneGraphNode*>& kids = node->GetChildren();
        if (!kids.isEmpty()) {
            QVector<QUuid>& list = children[node->GetGuid()];
            for (SceneGraphNode* child : kids) {
                list.append(child->GetGuid());
                nodeSet.insert(child->GetGuid());
                stack.append(child);
            }
        }
    }
    for (auto it = children.constBegin(); it != children.constEnd(); ++it)
        for (const QUuid& child : it.value())
            parents.insert(child, it.key());
    QVector<SceneGraphNode*> order{tree.get()};
    while (!order.isEmpty()) {
        SceneGraphNode* node = order.takeLast();
        if (node->NodeType() == SceneGraphNode::MESH_NODE && !meshNodes.contains(node->GetGuid()))
            meshNodes.insert(node->GetGuid(), node);
        const QVector<SceneGraphNode*>& kids = node->GetChildren();
        for (int i = kids.size() - 1; i >= 0; --i)
            order.append(kids[i]);
    }
    MeshGuidLister lister;
    tree->Accept(lister);
    meshIds = lister.Guids();
    capture.EndReplay(nodeSet);
    return PersistenceManagerResult(true, QString());
}

bool PreviousVersion::MeshNodeMessage(const QUuid& node, q4pb::SceneGraphNode& out) const
{
    SceneGraphNode* found = meshNodes.value(node, nullptr);
    if (!found)
        return false;
    out.Clear();
    found->ToProto(&out, false);
    return true;
}

bool PreviousVersion::RootMessage(q4pb::SceneGraphNode& out) const
{
    if (!rootMessage)
        return false;
    out = *rootMessage;
    return true;
}

const MeshFingerprint* PreviousVersion::StoredMesh(const QUuid& mesh) const
{
    auto it = meshes.constFind(mesh);
    return it == meshes.constEnd() ? nullptr : &it.value();
}

bool PreviousVersion::ObjectProperties(const QUuid& object, QHash<QUuid, InternedProperty>& out) const
{
    if (propertiesBroken)
        return false;
    auto found = properties.constFind(object);
    if (found != properties.constEnd())
        for (auto it = found->constBegin(); it != found->constEnd(); ++it)
            out.insert(it.key(), it.value());
    return true;
}

#include "PreviousVersion.h"

#include "GuidHelper.h"
#include "IndexedDiffApplier.h"
#include "ISceneGraphManager.h"
#include "InternedTag.h"
#include "MeshNode.h"
#include "PlainStoredDiff.h"
#include "Record.h"
#include "SceneGraphDiffHelper.h"
#include "ProtoParse.h"
#include "ProtoParseInPlace.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphPersistence_SQL.h"
#include "SceneGraphRootNode.h"
#include "Utf8Text.h"

#include "Record.pb.h"
#include "CategoryTagSet.pb.h"
#include "Guid.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"

#include <QVector>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <iterator>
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

// The texts ApplyTo interns for a tag diff of `type` (ADD_TAGS or
// REMOVE_TAGS), interned in the same order, for a diff that is not
// applied: tag ids follow the order of first interning, and the order of
// every tag index with them. `eachTag` hands each guid list's tag, in
// stored order, to the function it is given.
template <typename EachTag>
void InternTags(int type, const QString& category, EachTag eachTag)
{
    if (type == q4pb::SceneGraphDiff::ADD_TAGS) {
        ISceneGraphManager* manager = ISceneGraphManager::Instance();
        if (manager && manager->HasTagCategory(category))
            return;
    }
    // The category is interned before the first tag, as each tag's name;
    // later tags find it interned.
    InternedTag tag;
    bool named = false;
    eachTag([&](const QString& value) {
        if (!named)
            tag.SetName(category);
        named = true;
        tag.SetValue(value);
    });
}

void InternTagsOf(const q4pb::SceneGraphDiff& diff)
{
    const q4pb::CategoryTagSet& set = diff.cat_tag_set();
    InternTags(diff.diff_type(), QString::fromStdString(set.tag_category_name()), [&set](auto intern) {
        for (const q4pb::TaggedGuidList& list : set.tagged_guid_list())
            intern(QString::fromStdString(list.tag()));
    });
}

QString StringOf(const PlainStoredDiff::Text& text)
{
    return text.present ? Utf8Text(text.data, text.size) : QString();
}

void InternTagsOf(const PlainStoredDiff::TagSet& set)
{
    InternTags(set.type, StringOf(set.category), [&set](auto intern) {
        for (const PlainStoredDiff::Text& tag : set.tags)
            intern(StringOf(tag));
    });
}

std::unique_ptr<SceneGraphRootNode> NewTagRoot()
{
    auto root = std::make_unique<SceneGraphRootNode>();
    root->KeepTagsByTagOnly();
    return root;
}

}  // namespace

// Reads a version chain's stored diff lists in one pass, oldest version
// first, and hands every diff to the previous version's own steps; the ones
// they let through go on to the tree, placed by one index for the whole
// history. A list is read field by field where it lies. In the plain
// layouts the exporter writes, a mesh diff is fingerprinted from its packed
// arrays, a property diff gives its change from its record's fields and a
// tag diff its texts (PlainStoredDiff), none of them built; every other
// diff is parsed alone into a message that is reused list after list.
// Every diff of a list is read before any is
// taken, so that a damaged list changes nothing, as in the module's replay.
// A list outside that layout is parsed whole, as the replay parses it;
// bytes that do not parse fail the load.
class PreviousVersion::Reader : public StoredDiffListReader {
public:
    explicit Reader(PreviousVersion& into) : out(into) {}

    void BeginVersion(const QUuid& v) override
    {
        if (begun)
            EndVersion();
        begun = true;
        current = v;
        out.BeginStep();
    }

    // The version begun last is complete.
    void EndVersion()
    {
        if (!begun)
            return;
        begun = false;
        out.EndVersion();
        out.tree->version = current;
    }

    bool TakeList(int, const char* bytes, int size) override
    {
        using ProtoParse::WireField;
        // The list's own fields: its ids (each once, each parsing) and its
        // sequence number, then its diffs, in stored order.
        enum { kSceneId = 1, kApplyTo = 2, kResulting = 3, kSequence = 4, kDiff = 5 };
        bool seen[kDiff] = {};
        const auto take = [&](const WireField& f) {
            const int expected = f.number == kSequence ? ProtoParse::kWireVarint : ProtoParse::kWireLengthDelimited;
            if (f.number < kSceneId || f.number > kDiff || f.wireType != expected)
                return false;
            if (f.number == kDiff) {
                diffs.push_back({f.bytes, f.size});
                return true;
            }
            if (seen[f.number])
                return false;
            seen[f.number] = true;
            return f.number == kSequence || ProtoParse::FromArray(id, f.bytes, size_t(f.size));
        };
        const auto begin = [&] {
            std::fill(std::begin(seen), std::end(seen), false);
            diffs.clear();
        };
        const bool plain = ProtoParse::ForEachFieldNarrowFirst(bytes, size_t(std::max(size, 0)), begin, take);
        if (!plain || !seen[kSceneId] || !seen[kResulting])
            return TakeWholeList(bytes, size);
        // Every diff is read before any is taken, as the parse of the whole
        // list reads it.
        if (read.size() < diffs.size())
            read.resize(diffs.size());
        for (size_t i = 0; i < diffs.size(); ++i)
            if (!Read(diffs[i], read[i]))
                return false;
        for (size_t i = 0; i < diffs.size(); ++i)
            if (!TakeRead(diffs[i], read[i]))
                return false;
        return true;
    }

private:
    struct Span {
        const uint8_t* bytes;
        int size;
    };

    // How a diff of the list was read: in place in one of the plain
    // layouts, or parsed into its message.
    struct ReadDiff {
        enum Kind { Parsed, Mesh, Property, Tags, NewScene, Node } kind = Parsed;
        QUuid mesh;
        MeshFingerprint print;
        PlainStoredDiff::Property property;
        PlainStoredDiff::Node node;
        PlainStoredDiff::TagSet tags;
        PlainStoredDiff::NewScene scene;
        // In the arena, kept for the diff at the same place of the next
        // lists: the diff's message, and a new scene's root row.
        q4pb::SceneGraphDiff* message = nullptr;
        q4pb::SceneGraphNode* row = nullptr;
    };

    // The type a diff opens with when its type field comes first in one
    // byte, as the exporter writes it; 0 otherwise.
    static int OpeningType(const Span& diff)
    {
        return diff.size >= 2 && diff.bytes[0] == (1 << 3) && diff.bytes[1] < 0x80 ? diff.bytes[1] : 0;
    }

    bool Read(const Span& diff, ReadDiff& r)
    {
        switch (OpeningType(diff)) {
        case q4pb::SceneGraphDiff::NEW_SCENE:
            r.kind = ReadDiff::NewScene;
            if (PlainStoredDiff::ReadNewScene(diff.bytes, diff.size, r.scene) && ParseRow(r))
                return true;
            break;
        case q4pb::SceneGraphDiff::ADD_NODE:
            r.kind = ReadDiff::Node;
            if (PlainStoredDiff::ReadAddNode(diff.bytes, diff.size, r.node))
                return true;
            break;
        case q4pb::SceneGraphDiff::ADD_MESH_DATA:
            r.kind = ReadDiff::Mesh;
            if (PlainMesh(diff, r.mesh, r.print))
                return true;
            break;
        case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
        case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY:
        case q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY:
            r.kind = ReadDiff::Property;
            if (PlainStoredDiff::ReadProperty(diff.bytes, diff.size, propertyColumns, r.property))
                return true;
            break;
        case q4pb::SceneGraphDiff::ADD_TAGS:
        case q4pb::SceneGraphDiff::REMOVE_TAGS:
            r.kind = ReadDiff::Tags;
            if (PlainStoredDiff::ReadTagSet(diff.bytes, diff.size, r.tags))
                return true;
            break;
        default:
            break;
        }
        r.kind = ReadDiff::Parsed;
        return Parse(diff, r);
    }

    // A new scene's root row, parsed at the depth it has in its diff (a
    // scene's root node). When it does not parse, neither does the diff.
    bool ParseRow(ReadDiff& r)
    {
        if (!r.row)
            r.row = google::protobuf::Arena::CreateMessage<q4pb::SceneGraphNode>(&arena);
        return ProtoParse::FromArray(*r.row, r.scene.row.data(), r.scene.row.size(), kDiffNestingDepth - 2);
    }

    // Take of a new scene read in place that opens a step with the stream's
    // root: its row and tag sets, the tag sets applied as
    // SceneGraphRootNode::ApplyCategoryTagSet applies them.
    void TakeNewScene(const ReadDiff& r)
    {
        out.firstOfStep = false;
        out.SetRootRow(std::make_unique<q4pb::SceneGraphNode>(*r.row), !r.scene.tagSets.empty());
        for (const PlainStoredDiff::TagSet& set : r.scene.tagSets) {
            // The category is interned with the set's first tag, as each
            // tag's name; later tags find it interned.
            InternedTag tag;
            for (size_t i = 0, at = 0; i < set.tags.size(); at = set.ends[i++]) {
                if (i == 0)
                    tag.SetName(StringOf(set.category));
                tag.SetValue(StringOf(set.tags[i]));
                if (tag != NullTag)
                    out.storedTags->AddTagToNodes(tag, set.guids.data() + at, set.ends[i] - at);
            }
        }
        out.RootRowIntoTree();
    }

    bool Parse(const Span& diff, ReadDiff& r)
    {
        if (!r.message)
            r.message = google::protobuf::Arena::CreateMessage<q4pb::SceneGraphDiff>(&arena);
        return ProtoParse::FromArray(*r.message, diff.bytes, size_t(diff.size), kDiffNestingDepth);
    }

    // Takes a diff read by Read, in list order.
    bool TakeRead(const Span& diff, ReadDiff& r)
    {
        switch (r.kind) {
        case ReadDiff::Mesh:
            out.firstOfStep = false;
            out.meshes.insert(r.mesh, r.print);
            return true;
        case ReadDiff::Node:
            // What Take lets through to the tree, its node made here.
            out.firstOfStep = false;
            out.applier->AddNode(r.node.parent, PlainStoredDiff::NodeOf(r.node));
            return true;
        case ReadDiff::Property:
            out.firstOfStep = false;
            out.Apply(ChangeOf(r.property, &propertyTexts));
            return true;
        case ReadDiff::Tags:
            // Only a tag diff that is not applied (Take) is taken from the
            // texts read; one that is goes to the stored root's tags as a
            // message. Its bytes parse, as Read found them in the plain
            // layout.
            if (out.rootRowHasTagSets) {
                out.firstOfStep = false;
                InternTagsOf(r.tags);
                return true;
            }
            if (!Parse(diff, r))
                return false;
            break;
        case ReadDiff::NewScene:
            // Any other new scene goes on to the tree (Take).
            if (out.firstOfStep && r.row->has_guid() && GuidHelper::FromProto(r.row->guid()) == out.modelStreamId) {
                TakeNewScene(r);
                return true;
            }
            if (!Parse(diff, r))
                return false;
            break;
        case ReadDiff::Parsed:
            break;
        }
        Take(*r.message);
        return true;
    }

    // An ADD_MESH_DATA diff of only its type and its mesh, the mesh in the
    // plain layout.
    static bool PlainMesh(const Span& diff, QUuid& mesh, MeshFingerprint& fingerprint)
    {
        enum { kType = 1, kMesh = 5 };
        uint64_t type = 0;
        Span meshBytes{nullptr, -1};
        bool typeSeen = false;
        const auto begin = [&] {
            typeSeen = false;
            meshBytes = {nullptr, -1};
        };
        const auto take = [&](const ProtoParse::WireField& f) {
            if (f.number == kType && f.wireType == ProtoParse::kWireVarint && !typeSeen) {
                typeSeen = true;
                type = f.varint;
                return true;
            }
            if (f.number == kMesh && f.wireType == ProtoParse::kWireLengthDelimited && meshBytes.size < 0) {
                meshBytes = {f.bytes, f.size};
                return true;
            }
            return false;
        };
        const bool plain = ProtoParse::ForEachFieldNarrowFirst(diff.bytes, size_t(diff.size), begin, take);
        return plain && typeSeen && type == q4pb::SceneGraphDiff::ADD_MESH_DATA && meshBytes.size >= 0 &&
               MeshFingerprint::OfStoredBytes(meshBytes.bytes, meshBytes.size, mesh, fingerprint);
    }

    void Take(q4pb::SceneGraphDiff& diff)
    {
        const bool first = out.firstOfStep;
        out.firstOfStep = false;
        if (out.Take(diff, first))
            out.applier->Apply(diff);
    }

    // A list outside the plain layout, parsed whole.
    bool TakeWholeList(const char* bytes, int size)
    {
        q4pb::SceneGraphDiffList list;
        if (!ProtoParse::FromArray(list, bytes, size_t(std::max(size, 0)), kListNestingDepth))
            return false;
        for (q4pb::SceneGraphDiff& diff : *list.mutable_diff_list())
            Take(diff);
        return true;
    }

    // The nesting the module reads stored lists with, and a diff's within
    // its list.
    static constexpr int kListNestingDepth = SceneGraphPersistence_SQL::kStoredTreeNestingDepth;
    static constexpr int kDiffNestingDepth = kListNestingDepth - 1;

    PreviousVersion& out;
    bool begun = false;
    QUuid current;
    // The list being read: its diffs' bytes, and each diff as Read read it,
    // kept (with its message) for the next lists. The messages live in one
    // arena, released whole with the reader.
    std::vector<Span> diffs;
    std::vector<ReadDiff> read;
    google::protobuf::Arena arena;
    q4pb::Guid id;
    // The property texts of the history, each made once, and where their
    // records hold them.
    InternedPropertyMemo propertyTexts;
    const PlainStoredDiff::PropertyColumns propertyColumns = PlainStoredDiff::ColumnsOfPropertyRecords();
};

PreviousVersion::PreviousVersion() = default;
PreviousVersion::~PreviousVersion() = default;
PreviousVersion::PreviousVersion(PreviousVersion&&) = default;
PreviousVersion& PreviousVersion::operator=(PreviousVersion&&) = default;

void PreviousVersion::StartNewStream(const QUuid& stream)
{
    *this = PreviousVersion();
    modelStreamId = stream;
    tree.reset(new SceneGraphRootNode());
    storedTags = NewTagRoot();
    BeginStep();
}

PersistenceManagerResult PreviousVersion::Load(SceneGraphPersistence* store, const QUuid& stream,
                                               const QUuid& target, const QUuid& firmId)
{
    StartNewStream(stream);
    Reader reader(*this);
    const PersistenceManagerResult read = store->ReadStoredDiffLists(modelStreamId, target, firmId, reader);
    if (!read.success)
        return read;
    reader.EndVersion();
    version = target;
    derived = false;
    return PersistenceManagerResult(true, QString());
}

void PreviousVersion::Follow(const q4pb::SceneGraphDiff& diff)
{
    // Kept in the order of their stream until the version is recorded: the
    // mesh and property diffs only as what they change (what Take does with
    // them), every other diff whole, for the tree.
    switch (diff.diff_type()) {
    case q4pb::SceneGraphDiff::ADD_MESH_DATA:
        pendingMeshes.emplace_back(GuidHelper::FromProto(diff.mesh_data().guid()),
                                   MeshFingerprint::Of(diff.mesh_data()));
        break;
    case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
    case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY:
    case q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY:
        pendingProperties.push_back(ChangeOf(diff));
        break;
    default:
        pendingNodeDiffs.push_back(diff);
        break;
    }
}

void PreviousVersion::FollowProperty(const uint8_t* diff, int size)
{
    // Read in place as Load reads a stored one, else parsed.
    PlainStoredDiff::Property read;
    if (PlainStoredDiff::ReadProperty(diff, size, read)) {
        pendingProperties.push_back(ChangeOf(read, nullptr));
        return;
    }
    q4pb::SceneGraphDiff message;
    message.ParsePartialFromArray(diff, size);
    Follow(message);
}

void PreviousVersion::FollowMesh(const uint8_t* mesh, int size)
{
    // Fingerprinted in place as Load fingerprints a stored one, else parsed.
    QUuid id;
    MeshFingerprint print;
    if (MeshFingerprint::OfStoredBytes(mesh, size, id, print)) {
        pendingMeshes.emplace_back(id, print);
        return;
    }
    q4pb::MeshData message;
    message.ParsePartialFromArray(mesh, size);
    pendingMeshes.emplace_back(GuidHelper::FromProto(message.guid()), MeshFingerprint::Of(message));
}

void PreviousVersion::Unfollow(const QSet<QUuid>& meshIds)
{
    pendingMeshes.erase(std::remove_if(pendingMeshes.begin(), pendingMeshes.end(),
                                       [&meshIds](const std::pair<QUuid, MeshFingerprint>& mesh) {
                                           return meshIds.contains(mesh.first);
                                       }),
                        pendingMeshes.end());
}

void PreviousVersion::Advance(const QUuid& writtenVersion)
{
    // The replay of the written version: its node stream, then its mesh
    // and property streams.
    BeginStep();
    for (q4pb::SceneGraphDiff& diff : pendingNodeDiffs) {
        const bool first = firstOfStep;
        firstOfStep = false;
        if (Take(diff, first))
            applier->Apply(diff);
    }
    for (const auto& mesh : pendingMeshes)
        meshes.insert(mesh.first, mesh.second);
    for (PropertyChange& change : pendingProperties)
        Apply(std::move(change));
    std::vector<q4pb::SceneGraphDiff>().swap(pendingNodeDiffs);
    std::vector<std::pair<QUuid, MeshFingerprint>>().swap(pendingMeshes);
    std::vector<PropertyChange>().swap(pendingProperties);
    EndVersion();
    tree->version = writtenVersion;
    version = writtenVersion;
    derived = false;
}

void PreviousVersion::BeginStep()
{
    firstOfStep = true;
    // One index for the whole history; it places each version's diffs as
    // an index built afresh for the version would.
    if (applier)
        applier->BeginVersion();
    else
        applier = std::make_unique<IndexedDiffApplier>(tree.get());
}

bool PreviousVersion::Take(const q4pb::SceneGraphDiff& diff, bool first)
{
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
        RootRowIntoTree();
        return false;
    }
    case q4pb::SceneGraphDiff::UPDATE_NODE:
        if (diff.node().has_guid() && GuidHelper::FromProto(diff.node().guid()) == modelStreamId)
            WriteRoot(diff.node());
        return true;
    case q4pb::SceneGraphDiff::ADD_TAGS:
    case q4pb::SceneGraphDiff::REMOVE_TAGS:
        // The tag diffs of a version whose root row carries tag sets are
        // not applied to the root's tags; nothing reads the tree's tags.
        if (rootRowHasTagSets)
            InternTagsOf(diff);
        else
            SceneGraphDiffHelper::ApplyTo(diff, storedTags.get(), nullptr);
        return false;
    case q4pb::SceneGraphDiff::ADD_MESH_DATA:
        meshes.insert(GuidHelper::FromProto(diff.mesh_data().guid()), MeshFingerprint::Of(diff.mesh_data()));
        return false;
    case q4pb::SceneGraphDiff::REMOVE_MESH_DATA:
        return false;
    case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
    case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY:
    case q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY:
        Apply(ChangeOf(diff));
        return false;
    default:
        return true;
    }
}

PreviousVersion::PropertyChange PreviousVersion::ChangeOf(const q4pb::SceneGraphDiff& diff)
{
    PropertyChange change;
    change.object = GuidHelper::FromProto(diff.affected_guid());
    if (diff.diff_type() == q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY) {
        change.kind = PropertyChange::Remove;
        change.property = GuidHelper::FromProto(diff.guid());
        return change;
    }
    const q4pb::Record& record = diff.record();
    const q4pb::FieldMetadata& objectColumn = BasicObjectProperty::FMD_KIV_OBJECT_ID;
    const q4pb::FieldMetadata& propertyColumn = BasicObjectProperty::FMD_PROPERTY_ID;
    if (Record::GetFieldUuid(FieldAt(record, objectColumn), objectColumn) != change.object) {
        change.kind = PropertyChange::Mismatch;
        return change;
    }
    change.property = Record::GetFieldUuid(FieldAt(record, propertyColumn), propertyColumn);
    change.value = InternedProperty::FromObjectProperty(record);
    return change;
}

PreviousVersion::PropertyChange PreviousVersion::ChangeOf(const PlainStoredDiff::Property& diff,
                                                          InternedPropertyMemo* texts)
{
    // As above, with the record's columns read as Record reads them: the
    // plain layout holds no storage type of its own, so each is read by its
    // column's (a missing text reads as the empty one).
    PropertyChange change;
    change.object = diff.affected;
    if (diff.type == q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY) {
        change.kind = PropertyChange::Remove;
        change.property = diff.removed;
        return change;
    }
    if (diff.recordObject != change.object) {
        change.kind = PropertyChange::Mismatch;
        return change;
    }
    change.property = diff.recordProperty;
    if (!texts) {
        change.value = InternedProperty(StringOf(diff.group), StringOf(diff.name), QVariant(StringOf(diff.value)));
        return change;
    }
    auto data = [](const PlainStoredDiff::Text& text) { return text.present ? text.data : nullptr; };
    change.value = texts->Of(data(diff.group), diff.group.size, data(diff.name), diff.name.size, data(diff.value),
                             diff.value.size);
    return change;
}

void PreviousVersion::Apply(PropertyChange&& change)
{
    switch (change.kind) {
    case PropertyChange::Set:
        properties[change.object][change.property] = std::move(change.value);
        break;
    case PropertyChange::Mismatch:
        mismatchedObjects.insert(change.object);
        break;
    case PropertyChange::Remove: {
        auto object = properties.find(change.object);
        if (object != properties.end()) {
            object->remove(change.property);
            if (object->isEmpty())
                properties.erase(object);
        }
        break;
    }
    }
}

void PreviousVersion::EndVersion()
{
    // The version's last root row has no tag sets after an earlier one
    // had: tag diffs that belong to the tags were left out.
    if (setsInVersion && !rootRowHasTagSets)
        tagsFollowed = false;
    rootRowHasTagSets = false;
    setsInVersion = false;
}

// A diff writes the root row: the root's own message, without children.
// Tag sets in it replace the stored root's tags.
void PreviousVersion::WriteRoot(const q4pb::SceneGraphNode& root)
{
    const auto& sets = root.scene_graph_root_data().category_tag_sets();
    SetRootRow(RootRow(root), !sets.empty());
    if (rootRowHasTagSets)
        for (const q4pb::CategoryTagSet& set : sets)
            storedTags->ApplyCategoryTagSet(set);
}

void PreviousVersion::SetRootRow(std::unique_ptr<q4pb::SceneGraphNode> row, bool hasTagSets)
{
    rootMessage = std::move(row);
    rootRowHasTagSets = hasTagSets;
    if (hasTagSets) {
        setsInVersion = true;
        storedTags = NewTagRoot();
    }
}

void PreviousVersion::RootRowIntoTree()
{
    SceneGraphNode* parent = tree->GetParent();
    tree->FromProto(*rootMessage, true);
    tree->SetParent(parent);
    applier->Invalidate();
}

void PreviousVersion::Derive() const
{
    if (derived || !tree)
        return;
    derived = true;
    meshIds.clear();
    children.clear();
    parents.clear();
    meshNodes.clear();
    nodeSet.clear();
    nodes.clear();
    // The children of every node, as the module's child map holds them,
    // and every node below the root by its guid.
    int below = 0;
    QVector<SceneGraphNode*> stack{tree.get()};
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        const QVector<SceneGraphNode*>& kids = node->GetChildren();
        if (!kids.isEmpty()) {
            QVector<QUuid>& list = children[node->GetGuid()];
            for (SceneGraphNode* child : kids) {
                list.append(child->GetGuid());
                nodes.insert(child->GetGuid(),
                             {child, node->GetGuid(), child->NodeType() == SceneGraphNode::MESH_NODE});
                stack.append(child);
            }
            below += kids.size();
        }
    }
    // Where no guid is held twice, a node's parent, whether it is a mesh
    // node and whether the version holds it are its own; else they are
    // the tables of the module's child and parent maps below.
    uniqueGuids = nodes.size() == below && !nodes.contains(tree->GetGuid()) &&
                  tree->NodeType() != SceneGraphNode::MESH_NODE;
    if (!uniqueGuids) {
        nodes.clear();
        nodeSet = QSet<QUuid>{modelStreamId};
        for (auto it = children.constBegin(); it != children.constEnd(); ++it)
            for (const QUuid& child : it.value()) {
                nodeSet.insert(child);
                parents.insert(child, it.key());
            }
    }
    // The mesh nodes (the first of a guid) and their meshes in search
    // order.
    QVector<SceneGraphNode*> order{tree.get()};
    while (!order.isEmpty()) {
        SceneGraphNode* node = order.takeLast();
        if (node->NodeType() == SceneGraphNode::MESH_NODE) {
            if (!uniqueGuids && !meshNodes.contains(node->GetGuid()))
                meshNodes.insert(node->GetGuid(), node);
            const QUuid& mesh = static_cast<MeshNode*>(node)->GetMeshDataGuid();
            if (!mesh.isNull())
                meshIds.insert(mesh);
        }
        const QVector<SceneGraphNode*>& kids = node->GetChildren();
        for (int i = kids.size() - 1; i >= 0; --i)
            order.append(kids[i]);
    }
    // The property map covers the objects of the version's tree only; an
    // object of the tree whose record names another object breaks it.
    propertiesBroken = false;
    for (const QUuid& object : mismatchedObjects)
        if (HoldsNode(object))
            propertiesBroken = true;
}

inline bool PreviousVersion::HoldsNode(const QUuid& node) const
{
    return uniqueGuids ? nodes.contains(node) || node == modelStreamId : nodeSet.contains(node);
}

SceneGraphNode* PreviousVersion::MeshNodeOf(const QUuid& node) const
{
    if (!uniqueGuids)
        return meshNodes.value(node, nullptr);
    const auto found = nodes.constFind(node);
    return found != nodes.constEnd() && found->meshNode ? found->node : nullptr;
}

const QSet<QUuid>& PreviousVersion::MeshIds() const
{
    Derive();
    return meshIds;
}

QVector<QUuid> PreviousVersion::ChildIds(const QUuid& node) const
{
    Derive();
    return children.value(node);
}

QUuid PreviousVersion::ParentId(const QUuid& node) const
{
    Derive();
    if (!uniqueGuids)
        return parents.value(node);
    const auto found = nodes.constFind(node);
    return found != nodes.constEnd() ? found->parent : QUuid();
}

const SceneGraphNode* PreviousVersion::StoredMeshNode(const QUuid& node) const
{
    Derive();
    return MeshNodeOf(node);
}

bool PreviousVersion::MeshNodeMessage(const QUuid& node, q4pb::SceneGraphNode& out) const
{
    Derive();
    SceneGraphNode* found = MeshNodeOf(node);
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
    const QHash<QUuid, InternedProperty>* held = nullptr;
    if (!ObjectProperties(object, held))
        return false;
    if (held)
        for (auto it = held->constBegin(); it != held->constEnd(); ++it)
            out.insert(it.key(), it.value());
    return true;
}

bool PreviousVersion::ObjectProperties(const QUuid& object, const QHash<QUuid, InternedProperty>*& out) const
{
    Derive();
    out = nullptr;
    if (propertiesBroken)
        return false;
    if (!HoldsNode(object))
        return true;
    auto found = properties.constFind(object);
    if (found != properties.constEnd())
        out = &found.value();
    return true;
}

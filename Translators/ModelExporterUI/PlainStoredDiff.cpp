/*
 * Decodes the protobuf wire bytes of one diff field by field, through callbacks that refuse a
 * number, wire type or repeat they do not expect. The public readers take the diff's outer fields
 * first, keep the nested message as a WireField pointing into the input, and read it once the
 * outer form is accepted. ReadNewScene and ReadTagSet share the reader of category tag sets, and
 * NodeOf turns the result of ReadAddNode into a node. After an answer of false the output may be
 * partly filled and must not be used.
 */
#include "PlainStoredDiff.h"

#include "GuidHelper.h"
#include "MeshNode.h"
#include "ObjectProperty.h"
#include "ProtoParseInPlace.h"  // WireField
#include "Utf8Text.h"

#include "Record.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphNode.pb.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <initializer_list>

namespace PlainStoredDiff {

namespace {

using ProtoParse::WireField;
constexpr int kVarint = ProtoParse::kWireVarint;
constexpr int kBytes = ProtoParse::kWireLengthDelimited;

// Field numbers of the messages read here.
enum DiffField { kDiffType = 1, kAffectedGuid = 2, kGuid = 3, kNode = 4, kRecord = 8, kTagSet = 9, kDiffFields };
enum RecordField { kTypeId = 1, kField = 2 };
enum FieldField { kString = 5, kFieldGuid = 7, kTimestamp = 8, kDisplayUnits = 14, kFieldFields };
enum TagSetField { kCategory = 1, kGuidList = 2 };
enum GuidListField { kTag = 1, kListGuid = 2 };

using ProtoParse::NextNarrowField;
using ProtoParse::ShortestVarint;

// Hands each field of a small message to `take` in stored order, as
// ProtoParse::ForEachField does, for the narrow form. False for anything
// else, and when `take` answers false.
template <typename Take>
bool EachField(const uint8_t* data, int size, Take take)
{
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    return size >= 0 && ProtoParse::ForEachNarrowField(data, size_t(size), take);
}

// The fields of a diff as EachField hands them, each at most once:
// seen[n] tells whether field n was met.
template <typename Take>
bool EachDiffField(const uint8_t* data, int size, bool (&seen)[kDiffFields], Take take)
{
    // The range test must come before the lookup, because `seen` has no entry for numbers from
    // kDiffFields on.
    return EachField(data, size, [&](const WireField& f) {
        if (f.number >= kDiffFields || seen[f.number])
            return false;
        seen[f.number] = true;
        return take(f);
    });
}

Text TextOf(const WireField& f)
{
    // An empty field keeps Text's default pointer to "", so `data` is not null, and `present` is
    // what tells an empty string from a missing one.
    Text text;
    if (f.size > 0)
        text.data = reinterpret_cast<const char*>(f.bytes);
    text.size = f.size;
    text.present = true;
    return text;
}

// An id in exactly the bytes GuidHelper::ToWire writes, which parse into
// the message ToProto fills.
bool IsGuid(const WireField& f, QUuid& id)
{
    // FromWire is given no length, so the size has to be checked before it reads the bytes.
    return f.wireType == kBytes && f.size == GuidHelper::kWireSize && GuidHelper::FromWire(f.bytes, id);
}

// The diff's type when it is one of `types`, otherwise 0.
int TypeOf(const WireField& f, std::initializer_list<int> types)
{
    // Zero means "no match", so it cannot be one of `types`. The whole 64-bit varint is compared,
    // so a larger number whose low bits happen to equal a type does not match.
    if (f.wireType != kVarint)
        return 0;
    for (int type : types)
        if (f.varint == uint64_t(type))
            return type;
    return 0;
}

// One field of a record: a string, a plain id, a timestamp of varints and
// display units, each at most once.
struct FieldView {
    Text string;
    bool hasGuid = false;
    QUuid guid;
};

// A timestamp's fields: varints numbered 1 to 7.
bool IsTimestamp(const uint8_t* at, int size)
{
    // Accepted tags run from 0x08 (field 1, varint) to 0x38 (field 7, varint). The values are
    // dropped, and neither order nor repeats are checked. ShortestVarint sets `at` to null on
    // failure, which ends the read at once. An empty timestamp passes.
    const uint8_t* const end = at + size;
    while (at < end) {
        const uint8_t tag = *at++;
        uint64_t value;
        if ((tag & 7) != kVarint || tag < (1 << 3) || tag > (7 << 3) || !(at = ShortestVarint(at, end, 10, value)))
            return false;
    }
    return true;
}

bool ReadField(const WireField& field, FieldView& out)
{
    // A field of one part, as the exporter writes them, is told by its
    // first two bytes; the other forms are read field by field below.
    const uint8_t* const b = field.bytes;
    // The second byte must be the length of all that follows, which proves that the field holds
    // one part. A string "abc" is stored as 2A 03 61 62 63: size 5, and b[1] = 3 = 5 - 2. From 128
    // bytes on the length takes two bytes, so such a part goes through the loop below.
    if (field.size >= 2 && b[1] == field.size - 2 && b[1] < 0x80) {
        WireField part;
        part.wireType = kBytes;
        part.bytes = field.size > 2 ? b + 2 : nullptr;
        part.size = field.size - 2;
        switch (b[0]) {
        case kString << 3 | kBytes:
            out.string = TextOf(part);
            return true;
        case kFieldGuid << 3 | kBytes:
            out.hasGuid = true;
            return IsGuid(part, out.guid);
        case kTimestamp << 3 | kBytes:
            return IsTimestamp(b + 2, part.size);
        case kDisplayUnits << 3 | kBytes:
            return true;
        default:
            break;
        }
    }
    // The numbers let through are below kFieldFields, so they fit the 32 bits; the range test has
    // to stand before the shift.
    uint32_t seen = 0;  // a bit for each field number met
    return EachField(field.bytes, field.size, [&](const WireField& f) {
        if (f.number >= kFieldFields || f.wireType != kBytes || (seen >> f.number & 1))
            return false;
        seen |= 1u << f.number;
        switch (f.number) {
        case kString:
            out.string = TextOf(f);
            return true;
        case kFieldGuid:
            out.hasGuid = true;
            return IsGuid(f, out.guid);
        case kTimestamp:
            return IsTimestamp(f.bytes, f.size);
        // Display units are accepted without being looked at, since no column read here uses them.
        case kDisplayUnits:
            return true;
        default:
            return false;
        }
    });
}

bool IsText(const q4pb::FieldMetadata& column)
{
    return column.value_storage_type() == q4pb::FieldMetadata_FieldValueStorageType_STRING ||
           column.value_storage_type() == q4pb::FieldMetadata_FieldValueStorageType_LARGE_TEXT;
}

// PropertyColumns::at stores these values as positions in the table of ColumnsOfPropertyRecords,
// so a change of order here must be made there too.
enum RecordColumn { kObjectColumn, kPropertyColumn, kGroupColumn, kNameColumn, kValueColumn };

// The record's columns that a property change reads, by the index of the
// field that holds them.
bool ReadRecord(const WireField& record, const PropertyColumns& columns, Property& out)
{
    // A record names no columns: the position of each Field entry, counted from 0 without the type
    // id, is its column index. If at[2] is kNameColumn, the third entry supplies the name.
    if (!columns.readable)
        return false;
    bool typed = false;
    int index = 0;
    const bool plain = EachField(record.bytes, record.size, [&](const WireField& f) {
        // A second type id fails this test and is then refused below for not being kField.
        if (f.number == kTypeId && !typed) {
            typed = true;
            QUuid type;
            return IsGuid(f, type);
        }
        FieldView field;
        if (f.number != kField || f.wireType != kBytes || !ReadField(f, field))
            return false;
        // Entries without a column of interest, and those from kIndices on, get -1: their form is
        // still checked, but their content is dropped.
        const int column = index < PropertyColumns::kIndices ? columns.at[index] : -1;
        ++index;
        switch (column) {
        case kObjectColumn:
            // An entry that holds no id reads as the null id, whatever else it contains.
            out.recordObject = field.hasGuid ? field.guid : QUuid();
            break;
        case kPropertyColumn:
            out.recordProperty = field.hasGuid ? field.guid : QUuid();
            break;
        case kGroupColumn:
            out.group = field.string;
            break;
        case kNameColumn:
            out.name = field.string;
            break;
        case kValueColumn:
            out.value = field.string;
            break;
        default:
            break;
        }
        return true;
    });
    return plain && typed;
}

// Appends one tag to `set` and, on request, the list's ids. The ids are decoded in both cases,
// because a malformed one has to refuse the list even when nobody collects them.
bool ReadGuidList(const WireField& list, TagSet& set, bool withGuids)
{
    // The guids of a list follow one another as the tag and length of
    // their field and the id's kWireSize bytes; any other field is read by
    // NextNarrowField.
    constexpr uint8_t kGuidTag = kListGuid << 3 | kBytes;
    constexpr int kGuidField = 2 + GuidHelper::kWireSize;
    Text tag;
    const uint8_t* at = list.bytes;
    const uint8_t* const end = at + list.size;
    while (at < end) {
        QUuid id;
        // The remaining length is tested first, so that the tag, the length byte and the whole id
        // lie within the list before they are read.
        if (end - at >= kGuidField && at[0] == kGuidTag && at[1] == GuidHelper::kWireSize) {
            if (!GuidHelper::FromWire(at + 2, id))
                return false;
            at += kGuidField;
        } else {
            WireField f;
            at = NextNarrowField(at, end, f);
            if (!at)
                return false;
            // The tag may stand before, between or after the ids. A second one falls through to
            // the test below and is refused.
            if (f.number == kTag && f.wireType == kBytes && !tag.present) {
                tag = TextOf(f);
                continue;
            }
            if (f.number != kListGuid || !IsGuid(f, id))
                return false;
        }
        if (withGuids)
            set.guids.push_back(id);
    }
    if (!tag.present)
        return false;
    set.tags.push_back(tag);
    // Ends are running totals over all lists: lists of 2, 0 and 3 ids give 2, 2 and 5. List i
    // therefore starts at ends[i - 1], or at 0 for the first.
    if (withGuids)
        set.ends.push_back(set.guids.size());
    return true;
}

// The fields of a CategoryTagSet message.
bool ReadCategoryTagSet(const WireField& bytes, TagSet& set, bool withGuids)
{
    // Clearing lets callers pass a set used before. `type` is left alone, because ReadTagSet has
    // filled it by now.
    set.category = Text();
    set.tags.clear();
    set.guids.clear();
    set.ends.clear();
    return EachField(bytes.bytes, bytes.size, [&](const WireField& f) {
               if (f.wireType != kBytes)
                   return false;
               // A second category fails here and then fails the kGuidList test. A set without
               // lists is accepted, one without a category is not.
               if (f.number == kCategory && !set.category.present) {
                   set.category = TextOf(f);
                   return true;
               }
               return f.number == kGuidList && ReadGuidList(f, set, withGuids);
           }) &&
           set.category.present;
}

void AppendVarint(std::string& out, uint64_t value)
{
    // Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC
    // 02. The cast to char drops the bits above the low eight.
    for (; value >= 0x80; value >>= 7)
        out.push_back(char(value | 0x80));
    out.push_back(char(value));
}

// Appends the wire form of a field ProtoParse::ForEachField read.
void AppendField(std::string& out, const WireField& f)
{
    AppendVarint(out, uint64_t(f.number) << 3 | uint64_t(f.wireType));
    if (f.wireType == kVarint) {
        AppendVarint(out, f.varint);
        return;
    }
    if (f.wireType == kBytes)
        AppendVarint(out, uint64_t(f.size));
    // Fixed-width values also end up here, without a length before them, as the wire format gives
    // them none.
    out.append(reinterpret_cast<const char*>(f.bytes), size_t(f.size));
}

// Numbers 9 and 10 are left out on purpose of the switch in ReadNode: they reach its default, so a
// node with children or root data is refused.
enum NodeField { kVersion = 1, kNodeType = 2, kNodeGuid = 3, kName = 4, kElementId = 5, kRevitUniqueId = 6,
                 kPhysicalType = 7, kTransform = 8, kMeshDataGuid = 11, kNodeFields };

// A Matrix message of its sixteen doubles, each once and in field order:
// fields 1 to 15 under one-byte tags, field 16 under two.
bool ReadMatrix(const WireField& f, double (&out)[16])
{
    constexpr int kFixed64 = ProtoParse::kWireFixed64;
    // Fifteen fields of a one-byte tag and eight value bytes, plus one with a two-byte tag: 145
    // bytes. Since the size must match exactly, the loop can read without further bounds checks.
    constexpr int kSize = 15 * 9 + 10;
    if (f.wireType != kBytes || f.size != kSize)
        return false;
    const uint8_t* at = f.bytes;
    for (int i = 0; i < 16; ++i) {
        // The first tag is 1 << 3 | 1 = 9, a single byte. The sixteenth is 16 << 3 | 1 = 129,
        // stored as the varint 81 01, which is what the second branch compares.
        const uint64_t tag = uint64_t(i + 1) << 3 | kFixed64;
        if (tag < 0x80) {
            if (*at++ != tag)
                return false;
        } else if (at[0] != uint8_t(tag | 0x80) || at[1] != uint8_t(tag >> 7)) {
            return false;
        } else {
            at += 2;
        }
        // Little-endian, as fixed-width fields are stored.
        const uint64_t bits = uint64_t(at[0]) | uint64_t(at[1]) << 8 | uint64_t(at[2]) << 16 |
                              uint64_t(at[3]) << 24 | uint64_t(at[4]) << 32 | uint64_t(at[5]) << 40 |
                              uint64_t(at[6]) << 48 | uint64_t(at[7]) << 56;
        // Copying the bits keeps the exact double, including NaN patterns and negative zero.
        std::memcpy(&out[i], &bits, sizeof bits);
        at += 8;
    }
    return true;
}

// Expects a freshly reset `out`, since optional fields that are absent are not written: the
// physical type then stays 999, the transform unset and the mesh id null.
bool ReadNode(const WireField& node, Node& out)
{
    bool seen[kNodeFields] = {};
    bool plain = EachField(node.bytes, node.size, [&](const WireField& f) {
        if (f.number >= kNodeFields || seen[f.number])
            return false;
        seen[f.number] = true;
        switch (f.number) {
        case kVersion:
            return f.wireType == kVarint;
        case kNodeType:
            return f.wireType == kVarint && f.varint == q4pb::SceneGraphNode::MESH_NODE;
        case kNodeGuid:
            return IsGuid(f, out.guid);
        case kName:
            if (f.wireType != kBytes)
                return false;
            out.name = TextOf(f);
            return true;
        case kElementId:
            // An int32 keeps the low half of its varint.
            out.elementId = int32_t(uint32_t(f.varint));
            return f.wireType == kVarint;
        case kRevitUniqueId:
            if (f.wireType != kBytes)
                return false;
            out.revitUniqueId = TextOf(f);
            return true;
        case kPhysicalType:
            // A value the schema does not declare is kept apart by the
            // parse, which then reads the default.
            out.physicalType = int32_t(f.varint);
            // The bound comes before the cast to int, so the schema test sees the value that was
            // stored and not a truncated one.
            return f.wireType == kVarint && f.varint < 0x80000000u &&
                   q4pb::SceneGraphNode_PhysicalType_IsValid(int(f.varint));
        case kTransform:
            out.hasTransform = true;
            return ReadMatrix(f, out.transform);
        case kMeshDataGuid:
            return IsGuid(f, out.meshDataGuid);
        default:
            return false;
        }
    });
    // The required fields.
    for (int field : {kVersion, kNodeType, kNodeGuid, kName, kElementId, kRevitUniqueId})
        plain = plain && seen[field];
    return plain;
}

// These numbers belong to different messages: kScene to the diff, kRootNode to the scene,
// kChildren and kRootData to the node, and kTagSets to the root data.
enum NewSceneField { kScene = 6, kRootNode = 2, kChildren = 9, kRootData = 10, kTagSets = 1 };

}  // namespace

// Works from the outside in: diff, scene, root node, root data. Tag sets are decoded into
// `out.tagSets`, and the remaining root fields are copied into `out.row`.
bool ReadNewScene(const uint8_t* data, int size, NewScene& out)
{
    out.row.clear();
    // Counts the tag sets met in this read. Entries left in `out.tagSets` by an earlier read are
    // reused up to this count, which spares their vectors a new allocation.
    size_t sets = 0;
    bool seen[kDiffFields] = {};
    WireField scene;
    const bool plain = EachDiffField(data, size, seen, [&](const WireField& f) {
        // The affected guid must be well formed, but its value is not handed on.
        QUuid affected;
        switch (f.number) {
        case kDiffType:
            return TypeOf(f, {q4pb::SceneGraphDiff::NEW_SCENE}) != 0;
        case kAffectedGuid:
            return IsGuid(f, affected);
        case kScene:
            scene = f;
            return f.wireType == kBytes;
        default:
            return false;
        }
    });
    if (!plain || !seen[kDiffType] || !seen[kAffectedGuid] || !seen[kScene])
        return false;
    WireField root;
    bool rooted = false;
    if (!EachField(scene.bytes, scene.size, [&](const WireField& f) {
            if (f.number != kRootNode || f.wireType != kBytes || rooted)
                return false;
            rooted = true;
            root = f;
            return true;
        }) ||
        !rooted)
        return false;
    // The root's fields as they are, but for its children (none) and its
    // root data, which goes without its tag sets.
    bool hasRootData = false;
    std::string rootData;
    // This walk is ForEachField and not the narrow form, because the root's other fields are
    // copied without being interpreted; parsing them is left to whoever parses `row`.
    const bool rootPlain = ProtoParse::ForEachField(root.bytes, size_t(root.size), [&](const WireField& f) {
        if (f.number == kChildren)
            return false;
        if (f.number != kRootData) {
            AppendField(out.row, f);
            return true;
        }
        if (f.wireType != kBytes || hasRootData)
            return false;
        hasRootData = true;
        return ProtoParse::ForEachField(f.bytes, size_t(f.size), [&](const WireField& g) {
            if (g.number != kTagSets) {
                AppendField(rootData, g);
                return true;
            }
            if (g.wireType != kBytes)
                return false;
            if (out.tagSets.size() <= sets)
                out.tagSets.resize(sets + 1);
            return ReadCategoryTagSet(g, out.tagSets[sets++], true);
        });
    });
    if (!rootPlain)
        return false;
    // The filtered root data is rebuilt as one field at the end of the row, wherever it stood
    // before; a protobuf parser takes fields in any order. It is written even when nothing but tag
    // sets was in it, so that the field stays present.
    if (hasRootData) {
        WireField data;
        data.number = kRootData;
        data.wireType = kBytes;
        data.bytes = reinterpret_cast<const uint8_t*>(rootData.data());
        data.size = int(rootData.size());
        AppendField(out.row, data);
    }
    // Drops entries that a longer earlier read left behind.
    out.tagSets.resize(sets);
    return true;
}

bool ReadAddNode(const uint8_t* data, int size, Node& out)
{
    // The reset matters for a reused `out`, because ReadNode writes just the fields it meets.
    out = Node();
    bool seen[kDiffFields] = {};
    WireField node;
    const bool plain = EachDiffField(data, size, seen, [&](const WireField& f) {
        switch (f.number) {
        case kDiffType:
            return TypeOf(f, {q4pb::SceneGraphDiff::ADD_NODE}) != 0;
        case kAffectedGuid:
            return IsGuid(f, out.parent);
        case kNode:
            node = f;
            return f.wireType == kBytes;
        default:
            return false;
        }
    });
    return plain && seen[kDiffType] && seen[kAffectedGuid] && seen[kNode] && ReadNode(node, out);
}

// Call it on a result ReadAddNode accepted, while the diff's bytes still exist: the texts in
// `read` point into them. The node starts with a null id and receives its own through FromFields.
std::unique_ptr<SceneGraphNode> NodeOf(const Node& read)
{
    auto text = [](const Text& t) { return Utf8Text(t.data, t.size); };
    auto node = std::make_unique<MeshNode>(QUuid());
    node->FromFields(read.guid, text(read.name), text(read.revitUniqueId), read.elementId,
                     read.hasTransform ? Matrix4x4(read.transform) : Matrix4x4(), read.physicalType,
                     read.meshDataGuid);
    return node;
}

// Checks the column definitions against what ReadRecord assumes: ids stored as GUIDs, the others
// as text, and no two at one index. An early return leaves `readable` false, and ReadRecord then
// refuses each record.
PropertyColumns ColumnsOfPropertyRecords()
{
    using Columns = BasicObjectProperty;
    const struct {
        const q4pb::FieldMetadata& column;
        bool id;
    } read[] = {
        // In RecordColumn's order.
        {Columns::FMD_KIV_OBJECT_ID, true}, {Columns::FMD_PROPERTY_ID, true}, {Columns::FMD_PROPERTY_GROUP_NAME, false},
        {Columns::FMD_PROPERTY_NAME, false}, {Columns::FMD_PROPERTY_VALUE, false},
    };
    PropertyColumns columns;
    // Zero would mean kObjectColumn, so unused indices have to be marked with -1.
    std::fill(std::begin(columns.at), std::end(columns.at), int8_t(-1));
    for (int k = 0; k < int(sizeof read / sizeof read[0]); ++k) {
        const auto& r = read[k];
        if (r.id ? r.column.value_storage_type() != q4pb::FieldMetadata_FieldValueStorageType_GUID
                 : !IsText(r.column))
            return columns;
        // A negative index leaves the column out and the table still readable, so its value reads
        // as absent. An index from kIndices on, or one already taken, makes the whole table
        // unreadable.
        const int index = r.column.index();
        if (index >= PropertyColumns::kIndices || (index >= 0 && columns.at[index] >= 0))
            return columns;
        if (index >= 0)
            columns.at[index] = int8_t(k);
    }
    // Set last, once the five columns have passed.
    columns.readable = true;
    return columns;
}

bool ReadProperty(const uint8_t* data, int size, Property& out)
{
    return ReadProperty(data, size, ColumnsOfPropertyRecords(), out);
}

bool ReadProperty(const uint8_t* data, int size, const PropertyColumns& columns, Property& out)
{
    out = Property();
    bool seen[kDiffFields] = {};
    WireField record;
    const bool plain = EachDiffField(data, size, seen, [&](const WireField& f) {
        switch (f.number) {
        case kDiffType:
            out.type = TypeOf(f, {q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY, q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY,
                                  q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY});
            return out.type != 0;
        case kAffectedGuid:
            return IsGuid(f, out.affected);
        case kGuid:
            return IsGuid(f, out.removed);
        case kRecord:
            record = f;
            return f.wireType == kBytes;
        default:
            return false;
        }
    });
    if (!plain || !seen[kDiffType] || !seen[kAffectedGuid])
        return false;
    // The two shapes exclude each other: a removal names its property by guid and carries no
    // record, while an addition or update carries a record and no guid.
    if (out.type == q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY)
        return seen[kGuid] && !seen[kRecord];
    return seen[kRecord] && !seen[kGuid] && ReadRecord(record, columns, out);
}

bool ReadTagSet(const uint8_t* data, int size, TagSet& out)
{
    // The other members are cleared by ReadCategoryTagSet, which does not touch `type`; a diff
    // refused before that call leaves their old content in place.
    out.type = 0;
    bool seen[kDiffFields] = {};
    WireField set;
    const bool plain = EachDiffField(data, size, seen, [&](const WireField& f) {
        if (f.number == kDiffType) {
            out.type = TypeOf(f, {q4pb::SceneGraphDiff::ADD_TAGS, q4pb::SceneGraphDiff::REMOVE_TAGS});
            return out.type != 0;
        }
        set = f;
        return f.number == kTagSet && f.wireType == kBytes;
    });
    if (!plain || !seen[kDiffType] || !seen[kTagSet])
        return false;
    // Ids are checked but not collected, so `guids` and `ends` stay empty.
    return ReadCategoryTagSet(set, out, false);
}

}  // namespace PlainStoredDiff

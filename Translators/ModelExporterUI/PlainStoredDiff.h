#pragma once

// Strict readers of single stored diffs in the layout the model exporter
// writes them, read where they lie without building their messages: a
// property diff (its ids, and the id and text columns of its record) and a
// tag diff (its category and the tag of each of its guid lists, every node
// id checked). Each answers false for any other bytes, and the caller then
// parses the diff as a message; when one answers true, the parse of the
// same bytes succeeds and holds exactly what it read. Texts point into the
// bytes read and stay valid as long as they do.

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SceneGraphNode;

namespace PlainStoredDiff {

// A string field: its bytes (never null) and whether the field is present.
struct Text {
    const char* data = "";
    int size = 0;
    bool present = false;
};

struct Property {
    int type = 0;  // q4pb::SceneGraphDiff::ADD_, UPDATE_ or REMOVE_OBJECT_PROPERTY
    QUuid affected;
    QUuid removed;  // REMOVE: the diff's guid
    // ADD and UPDATE: the record's object and property id columns and its
    // group, name and value columns, each as Record reads a field of its
    // column's storage type (absent: the null id, no text).
    QUuid recordObject;
    QUuid recordProperty;
    Text group;
    Text name;
    Text value;
};
// Where a property record holds the columns ReadProperty reads, as the
// object-property kind's columns say: made once for the reads of many
// diffs. Unreadable when a column is not of its storage type, or shares an
// index with another; columns at indices from kIndices on are not read.
struct PropertyColumns {
    static constexpr int kIndices = 16;
    bool readable = false;
    int8_t at[kIndices] = {};  // the column a field index holds, or -1
};
PropertyColumns ColumnsOfPropertyRecords();

// A diff of only its type, its affected guid and either its record (whose
// fields hold only strings, plain ids, timestamps and display units) or,
// to remove, its guid; the ids in GuidHelper's wire form, each field once.
bool ReadProperty(const uint8_t* data, int size, const PropertyColumns& columns, Property& out);
// The same, with the columns made for this read.
bool ReadProperty(const uint8_t* data, int size, Property& out);

struct TagSet {
    int type = 0;  // q4pb::SceneGraphDiff::ADD_TAGS or REMOVE_TAGS
    Text category;
    std::vector<Text> tags;  // the tag of each guid list, in stored order
    // Read with the node ids only (ReadNewScene): those of guid list i end
    // at ends[i] in guids.
    std::vector<QUuid> guids;
    std::vector<size_t> ends;
};
// A diff of only its type and its tag set; the set of its category and its
// guid lists, each list of its tag and its guids in GuidHelper's wire form.
bool ReadTagSet(const uint8_t* data, int size, TagSet& out);

struct Node {
    QUuid parent;  // the diff's affected guid
    // The node's fields as MeshNode::FromProto reads them.
    QUuid guid;
    Text name;
    Text revitUniqueId;
    int32_t elementId = 0;
    int32_t physicalType = 999;
    bool hasTransform = false;
    double transform[16] = {};  // M11, M12, ..., M44
    QUuid meshDataGuid;         // null when absent
};
// An ADD_NODE diff of only its type, its affected guid and a mesh node
// without children: the node's required fields, its physical type (one the
// schema declares), transform (its sixteen entries in field order) and
// mesh id at most, the ids in GuidHelper's wire form, each field once.
bool ReadAddNode(const uint8_t* data, int size, Node& out);
// The node of a diff ReadAddNode read, as SceneGraphNode::CreateFromProto
// makes it from the parsed diff's node.
std::unique_ptr<SceneGraphNode> NodeOf(const Node& read);

struct NewScene {
    // The root's message without its children and its category tag sets,
    // as the wire form of its other fields in stored order (parsing it is
    // the caller's).
    std::string row;
    // The root's category tag sets, in stored order, with their node ids.
    std::vector<TagSet> tagSets;
};
// A NEW_SCENE diff of only its type, its affected guid (in GuidHelper's
// wire form) and a scene of only its root node; the root without children,
// its root data once at most, their fields in the wire form ProtoParse
// reads in place, and each tag set as a tag diff's. The bytes of the diff
// parse when `row` does, and then the root node parsed from them holds
// what `row` does, the tag sets read here and its other fields as stored.
bool ReadNewScene(const uint8_t* data, int size, NewScene& out);

}  // namespace PlainStoredDiff

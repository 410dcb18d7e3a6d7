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

#include <cstdint>
#include <vector>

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
// A diff of only its type, its affected guid and either its record (whose
// fields hold only strings, plain ids, timestamps and display units) or,
// to remove, its guid; the ids in GuidHelper's wire form, each field once.
bool ReadProperty(const uint8_t* data, int size, Property& out);

struct TagSet {
    int type = 0;  // q4pb::SceneGraphDiff::ADD_TAGS or REMOVE_TAGS
    Text category;
    std::vector<Text> tags;  // the tag of each guid list, in stored order
};
// A diff of only its type and its tag set; the set of its category and its
// guid lists, each list of its tag and its guids in GuidHelper's wire form.
bool ReadTagSet(const uint8_t* data, int size, TagSet& out);

}  // namespace PlainStoredDiff

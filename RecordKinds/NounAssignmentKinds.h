/*
 * Declares record classes that mostly refer to other records instead of holding content
 * themselves. Several point at a noun by a type string plus a GUID, so the id alone does not say
 * which table to look in; the selectors and constraints hold conditions or names as text. Every
 * class takes its instance id from InstanceRecord or EntityRecord, which is why no list here has
 * an id column for the row itself. The base named in the template argument must match the one
 * whose columns Table() takes over.
 */
#pragma once

// The record kinds of noun node, tag and unique-id assignments, noun pins,
// graph and hierarchy constraints and selectors.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// The row joins two pairs: noun type and id on one side, model stream and node id on the other.
// Both halves of a pair are needed to find its target, so write them together.
#define NOUN_NODE_ASSIGNMENT_RECORD_COLUMNS(C) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable) \
    C(FMD_NOUN_ID, "Noun Id", GUID, Editable) \
    C(FMD_MODEL_STREAM_ID, "Model Stream Id", GUID, Editable) \
    C(FMD_NODE_ID, "Node Id", GUID, Editable)

// Constructors come from RecordKind through the using declaration, so the class adds only its
// table, table id and fields.
class NounNodeAssignmentRecord : public RecordKind<NounNodeAssignmentRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{d87be4e2-0d80-444d-97fb-1b5605de227b}"));

    NOUN_NODE_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Here the noun type carries the extra arguments NoNameService and 64, whereas the same column in
// NOUN_NODE_ASSIGNMENT_RECORD_COLUMNS stops after Editable. NoNameService cannot be left out,
// since it holds the fifth place ahead of 64. The setting applies to a noun type and column name,
// not to a single noun.
#define NOUN_UNIQUE_ID_RECORD_COLUMNS(C) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable, NoNameService, 64) \
    C(FMD_COLUMN_NAME, "Column Name", STRING, Editable) \
    C(FMD_IS_SPIID, "Is Spiid", INT, Editable) \
    C(FMD_SPIID_PAD_TO, "Spiid Pad To", INT, Editable)

class NounUniqueIdRecord : public RecordKind<NounUniqueIdRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{0effbda4-5d12-437e-be7e-a4dfd009c9eb}"));

    NOUN_UNIQUE_ID_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The noun is given by type and id, but the tag by its name as text and not by an id. Renaming a
// tag therefore means rewriting the rows that use it.
#define NOUN_TAG_ASSIGNMENT_RECORD_COLUMNS(C) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable) \
    C(FMD_NOUN_ID, "Noun Id", GUID, Editable) \
    C(FMD_TAG_NAME, "Tag Name", STRING, Editable) \
    C(FMD_TAG_VALUE, "Tag Value", STRING, Editable)

class NounTagAssignmentRecord : public RecordKind<NounTagAssignmentRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{d001de52-c8ca-445f-9165-9bc621ba2046}"));

    NOUN_TAG_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The target is fixed by type, id and version, so a pin refers to one version of its target and
// does not move to a newer one unless the row is changed. FMD_NOUN_ID is a second reference,
// separate from the target. The coordinates are INT, so fractions cannot be stored and any scaling
// must happen before writing.
#define NOUN_PIN_RECORD_COLUMNS(C) \
    C(FMD_TARGET_TYPE, "Target Type", STRING, Editable, NoNameService, 64) \
    C(FMD_TARGET_ID, "Target Id", GUID, Editable) \
    C(FMD_TARGET_VERSION, "Target Version", GUID, Editable) \
    C(FMD_CANONICAL_NAME, "Canonical Name", STRING, Editable) \
    C(FMD_NOUN_ID, "Noun Id", GUID, Editable) \
    C(FMD_X, "X", INT, Editable) \
    C(FMD_Y, "Y", INT, Editable) \
    C(FMD_Z, "Z", INT, Editable)

class NounPinRecord : public RecordKind<NounPinRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{3c11c9fa-8953-475f-b9c0-d8edacab6a24}"));

    NOUN_PIN_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Both conditions are LARGE_TEXT and belong to the graph named in the first column. Left and right
// are separate columns, so swapping them gives a different constraint.
#define RECORD_GRAPH_CONSTRAINT_RECORD_COLUMNS(C) \
    C(FMD_GRAPH_NAME, "Graph Name", STRING, Editable) \
    C(FMD_LEFT_CONDITION, "Left Condition", LARGE_TEXT, Editable) \
    C(FMD_RIGHT_CONDITION, "Right Condition", LARGE_TEXT, Editable)

class RecordGraphConstraintRecord : public RecordKind<RecordGraphConstraintRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{c322873e-3564-49ca-add7-e2bedc91fec2}"));

    RECORD_GRAPH_CONSTRAINT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The same shape as the graph constraint, with parent and child in place of left and right and a
// description added. The hierarchy is referred to by name, so that text has to match wherever it
// is used.
#define RECORD_HIERARCHY_CONSTRAINT_RECORD_COLUMNS(C) \
    C(FMD_HIERARCHY_NAME, "Hierarchy Name", STRING, Editable) \
    C(FMD_PARENT_CONDITION, "Parent Condition", LARGE_TEXT, Editable) \
    C(FMD_CHILD_CONDITION, "Child Condition", LARGE_TEXT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable)

class RecordHierarchyConstraintRecord
    : public RecordKind<RecordHierarchyConstraintRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{9a226a8c-2b18-4eb4-9f07-a2bad18688a2}"));

    RECORD_HIERARCHY_CONSTRAINT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The predicate is text stored next to the noun type it is meant for; a change of noun type leaves
// the predicate as it was, so check the two together. The description is LARGE_TEXT here but
// STRING in the hierarchy constraint.
#define RECORD_SELECTOR_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable, NoNameService, 64) \
    C(FMD_PREDICATE, "Predicate", LARGE_TEXT, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable)

class RecordSelectorRecord : public RecordKind<RecordSelectorRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{269bce6e-d5b6-4396-ac50-3039979d4875}"));

    RECORD_SELECTOR_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Ties a tag name to a column name for one noun. The two flags are INT columns, since these lists
// use no boolean type, and they are independent: the list allows both, either or neither to be
// set.
#define TAG_SELECTOR_RECORD_COLUMNS(C) \
    C(FMD_NOUN_NAME, "Noun Name", STRING, Editable, NoNameService, 64) \
    C(FMD_TAG_NAME, "Tag Name", STRING, Editable) \
    C(FMD_COLUMN_NAME, "Column Name", STRING, Editable) \
    C(FMD_IS_KEY_TAG, "Is Key Tag", INT, Editable) \
    C(FMD_IS_AUTO_TAG, "Is Auto Tag", INT, Editable)

class TagSelectorRecord : public RecordKind<TagSelectorRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // The id is built during static initialization, as fromString runs at startup, and Table()
    // reads it when the description is first built.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{6403ce3d-01f5-490c-b7bb-bf0a9e8807ca}"));

    TAG_SELECTOR_RECORD_COLUMNS(ME_KIND_FIELD)
};

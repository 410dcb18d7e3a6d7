/*
 * Builds the table descriptions for noun assignments, pins, graph and hierarchy constraints and
 * selectors. All of them rest on InstanceRecord or EntityRecord and use the inherited instance id
 * as sole primary key, so no combination of a kind's own columns is kept unique by the key. Each
 * Table() asks the base for its table first, adds its own rows, and keeps the result in a local
 * static that later calls share. None sets a default order, so callers that need one must ask for
 * it.
 */
#include "NounAssignmentKinds.h"

using namespace RecordKindTable;

const Kind& NounNodeAssignmentRecord::Table()
{
    // InstanceRecord kinds name the inherited id and its ReadOnly mode themselves through
    // InheritedEntries, where the EntityRecord kinds below use UiEntriesOf.
    static const Kind kind = Kind("Noun Node Assignment", kTableId)
        .Noun("noun_node_assignment")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({NOUN_NODE_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& NounUniqueIdRecord::Table()
{
    // The noun is "unique_id", shorter than the display name suggests, so it cannot be derived
    // from the class name.
    static const Kind kind = Kind("Noun Unique Id", kTableId)
        .Noun("unique_id")
        .ColumnsOf(EntityRecord::Table())
        .Columns({NOUN_UNIQUE_ID_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& NounTagAssignmentRecord::Table()
{
    // Because only the instance id is the key, a noun may hold the same tag name in two rows, for
    // example with the values "a" and "b".
    static const Kind kind = Kind("Noun Tag Assignment", kTableId)
        .Noun("noun_tag_assignment")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({NOUN_TAG_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& NounPinRecord::Table()
{
    // No Noun is given for this kind, nor for TagSelectorRecord; the display name and table id are
    // all that name them here.
    static const Kind kind = Kind("Noun Pin", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({NOUN_PIN_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& RecordGraphConstraintRecord::Table()
{
    // The two constraint kinds carry the OTHER type hint and no groups, while the rest of the
    // kinds here have groups and no type hint.
    static const Kind kind = Kind("Record Graph Constraint", kTableId)
        .Noun("record_graph_constraint")
        .ColumnsOf(EntityRecord::Table())
        .Columns({RECORD_GRAPH_CONSTRAINT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& RecordHierarchyConstraintRecord::Table()
{
    static const Kind kind = Kind("Record Hierarchy Constraint Record", kTableId)
        .Noun("record_hierarchy_constraint")
        .ColumnsOf(EntityRecord::Table())
        .Columns({RECORD_HIERARCHY_CONSTRAINT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& RecordSelectorRecord::Table()
{
    // Only the base decides how inherited entries are set: this selector follows EntityRecord,
    // while TagSelectorRecord follows InstanceRecord and lists the id itself.
    static const Kind kind = Kind("Record Selector Record", kTableId)
        .Noun("record_selector")
        .ColumnsOf(EntityRecord::Table())
        .Columns({RECORD_SELECTOR_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& TagSelectorRecord::Table()
{
    static const Kind kind = Kind("Tag Selector", kTableId)
        .ColumnsOf(InstanceRecord::Table())
        .Columns({TAG_SELECTOR_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

/*
 * Builds the table descriptions of eight kinds, from slicing set-up to context paths, each on the
 * first call of its Table(). Four extend a base: three take both columns and interface entries
 * from EntityRecord, while SliceRecord takes only columns, from InstanceRecord. The four
 * connection and path kinds inherit nothing; they assign the id and modified roles to columns of
 * their own and set a type hint and a default order, which the first four leave unset.
 */
#include "SlicingKinds.h"

using namespace RecordKindTable;

// The primary key is a column that arrives through ColumnsOf, so it does not appear in this kind's
// own list.
const Kind& SlicingConfigurationRecord::Table()
{
    static const Kind kind = Kind("Slicing Configuration", kTableId)
        .Noun("slicing_config")
        .ColumnsOf(EntityRecord::Table())
        .Columns({SLICING_CONFIGURATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "slice"})
        .Indexes({{"SLICING_NAME", {&FMD_SLICING_NAME}}});
    return kind;
}

// Four single-column indexes, one for each way a row can be sought; FMD_INACTIVE has none.
const Kind& SlicingRegistryRecord::Table()
{
    static const Kind kind = Kind("Slicing Registry", kTableId)
        .Noun("slicing_registry")
        .ColumnsOf(EntityRecord::Table())
        .Columns({SLICING_REGISTRY_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "slice"})
        .Indexes({
            {"TABLE_NAME", {&FMD_TABLE_NAME}},
            {"SLICING_NAME", {&FMD_SLICING_NAME}},
            {"PARENT_SLICING_NAME", {&FMD_PARENT_SLICING_NAME}},
            {"PARENT_SLICE_ID", {&FMD_PARENT_SLICE_ID}},
        });
    return kind;
}

// Goes by its noun, as no kTableId is passed. UiEntriesOf is not called, so InheritedEntries names
// the instance id itself to give it a read-only entry.
const Kind& SliceRecord::Table()
{
    static const Kind kind = Kind("Slice")
        .Noun("slice")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({SLICE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "slice"});
    return kind;
}

// The index is called CONFIG_NAME although its column is FMD_NAME, and it is the only index here
// given a third value. The kind joins no group.
const Kind& ReshaperConfigurationRecord::Table()
{
    static const Kind kind = Kind("Reshaper Configuration", kTableId)
        .Noun("reshaper_configuration")
        .ColumnsOf(EntityRecord::Table())
        .Columns({RESHAPER_CONFIGURATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Indexes({{"CONFIG_NAME", {&FMD_NAME}, true}});
    return kind;
}

// FMD_NAME is editable, so renaming a set can move it in the default order.
const Kind& ConnectionSetDefinitionRecord::Table()
{
    static const Kind kind = Kind("Connection Set Definition Record", kTableId)
        .Columns({CONNECTION_SET_DEFINITION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CONNECTION_SET_DEFINITION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NAME}})
        .Groups({"admin", "links"});
    return kind;
}

// Sorting by role first keeps one role's assignments together. With small numbers for the GUIDs,
// the role and definition pairs (1, 7), (1, 9), (2, 3) stay in that order when ascending, although
// 3 is the smallest definition.
const Kind& ConnectionSetDefinitionAssignmentRecord::Table()
{
    static const Kind kind = Kind("Connection Set Definition Assignment Record", kTableId)
        .Columns({CONNECTION_SET_DEFINITION_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CONNECTION_SET_DEFINITION_ASSIGNMENT_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PROJECT_ROLE_ID}, {&FMD_CONNECTION_SET_DEFINITION_ID}})
        .Groups({"admin", "links"});
    return kind;
}

// Sorted by the connection name, the only editable column of this kind.
const Kind& ConnectableEntityRecord::Table()
{
    static const Kind kind = Kind("Connectable Entity Record", kTableId)
        .Columns({CONNECTABLE_ENTITY_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CONNECTABLE_ENTITY_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CONNECTION_NAME}})
        .Groups({"admin", "links"});
    return kind;
}

// Sorting stops at the connection definition. The nested set hints take no part, so code that
// needs one definition's paths in tree order has to sort by FMD_LFT itself.
const Kind& ContextPathRecord::Table()
{
    static const Kind kind = Kind("Context Path Record", kTableId)
        .Columns({CONTEXT_PATH_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CONTEXT_PATH_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CONNECTION_DEFINITION_ID}})
        .Groups({"admin", "links"});
    return kind;
}

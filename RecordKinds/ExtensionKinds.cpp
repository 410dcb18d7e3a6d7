/*
 * Builds the tables of the two extension kinds, three generic kinds and a table registry. The
 * extension and registry kinds have a kTableId and rows of their own. The generic kinds pass only
 * a name to Kind and add no columns, so they expose just what their base kind has, under a short
 * noun.
 */
#include "ExtensionKinds.h"

using namespace RecordKindTable;

const Kind& InstanceExtensionRecord::Table()
{
    static const Kind kind = Kind("Instance Extensions", kTableId)
        .Noun("instance_extensions")
        .ColumnsOf(EntityRecord::Table())
        .Columns({INSTANCE_EXTENSION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& StaticExtensionRecord::Table()
{
    static const Kind kind = Kind("Static Extensions", kTableId)
        .Noun("static_extensions")
        .ColumnsOf(EntityRecord::Table())
        .Columns({STATIC_EXTENSION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

// Columns come from the abstract extension kind but UI entries from EntityRecord, so the core
// instance type is entered by hand, as Editable. Key and groups are not set here; the table
// information is taken from the abstract kind instead.
const Kind& GenericInstanceExtensionRecord::Table()
{
    static const Kind kind = Kind("Generic Instance Extension Record")
        .Noun("extension")
        .ColumnsOf(AbstractInstanceExtensionRecord::Table())
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&AbstractInstanceExtensionRecord::FMD_CORE_INSTANCE_TYPE, Editable}})
        .TableInfoOf(AbstractInstanceExtensionRecord::Table());
    return kind;
}

// Adds nothing to EntityRecord except a noun and the key, which makes it usable where only the
// common entity columns matter.
const Kind& GenericEntityRecord::Table()
{
    static const Kind kind = Kind("Generic Entity Record")
        .Noun("entity")
        .ColumnsOf(EntityRecord::Table())
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

// Rests on InstanceRecord, one step barer than the generic entity. It copies no UI entries, so the
// read-only instance id is the one entry it names.
const Kind& GenericInstanceRecord::Table()
{
    static const Kind kind = Kind("Generic Instance Record")
        .Noun("instance")
        .ColumnsOf(InstanceRecord::Table())
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

// The only chain in this group that sets no noun, so this kind has to be found by its table id or
// class.
const Kind& C7TableRegistryRecord::Table()
{
    static const Kind kind = Kind("C7 Table Registry", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({C7_TABLE_REGISTRY_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

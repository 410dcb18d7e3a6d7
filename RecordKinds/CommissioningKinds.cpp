/*
 * Builds the table descriptions that the record-kind engine uses for commissioning data. Each
 * Table() keeps its Kind in a function-local static, so the chain of calls runs once, on first
 * use, and later calls return the same object. The item, phase and template kinds fetch a base
 * record's table inside that chain and then add their own columns. The remaining kinds take no
 * columns from a base, so they must say for themselves which columns hold the instance id, the
 * modifying user and the modification time.
 */
#include "CommissioningKinds.h"

using namespace RecordKindTable;

// The template noun is matched by text: "cxitemtemplate" is the noun that
// CxItemTemplateRecord::Table() sets, so renaming one means renaming the other.
const Kind& CxItemRecord::Table()
{
    // Columns come from the templated base but UI entries from PrimaryNounRecord, so the template
    // id gets its entry separately, as ReadOnly. The default order also uses that id rather than
    // the editable template name, so renaming a template does not move its items.
    static const Kind kind = Kind("Cx Item Record")
        .Noun("cxitem")
        .TemplateNoun("cxitemtemplate")
        .ColumnsOf(TemplatedPrimaryNounRecord::Table())
        .Columns({CX_ITEM_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .InheritedEntries({{&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CX_ITEM_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({
            {&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID},
            {&FMD_DISCIPLINE},
            {&FMD_CX_ITEM_ID},
        })
        .Groups({"Commissioning"});
    return kind;
}

// The parent noun is the one set by CxItemRecord::Table(), and the template noun the one set by
// CxItemPhaseTemplateRecord::Table(); the three strings have to stay in step.
const Kind& CxItemPhaseRecord::Table()
{
    // Ordering by parent first keeps the phases of one item together, and the ordinal then
    // arranges them within it. The index covers the same leading column, the one needed to find
    // the phases of an item.
    static const Kind kind = Kind("Cx Item Phase Record")
        .Noun("cxitemphase")
        .ParentNoun("cxitem")
        .TemplateNoun("cxitemphasetemplate")
        .ColumnsOf(TemplatedDependentNounRecord::Table())
        .Columns({CX_ITEM_PHASE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(TemplatedDependentNounRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CX_ITEM_PHASE_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&DependentNounRecord::FMD_PARENT_INSTANCE_ID}, {&FMD_ORDINAL}})
        .Groups({"Commissioning"})
        .Indexes({{"PARENT_INSTANCE_ID", {&DependentNounRecord::FMD_PARENT_INSTANCE_ID}}});
    return kind;
}

// Has both a table id and a noun; CxItemRecord refers to it by the noun.
const Kind& CxItemTemplateRecord::Table()
{
    static const Kind kind = Kind("Cx Item Template", kTableId)
        .Noun("cxitemtemplate")
        .ColumnsOf(PrimaryTemplateRecord::Table())
        .Columns({CX_ITEM_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryTemplateRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Commissioning"});
    return kind;
}

// Its parent noun points at the item template, so phase templates hang from item templates in the
// same way that phases hang from items.
const Kind& CxItemPhaseTemplateRecord::Table()
{
    static const Kind kind = Kind("Cx Item Phase Template", kTableId)
        .Noun("cxitemphasetemplate")
        .ParentNoun("cxitemtemplate")
        .ColumnsOf(DependentTemplateRecord::Table())
        .Columns({CX_ITEM_PHASE_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(DependentTemplateRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Commissioning"});
    return kind;
}

// Rows are ordered by the text ids of the two ends; the GUID columns take no part in the order.
const Kind& TaskDependencyRecord::Table()
{
    static const Kind kind = Kind("Task Dependency", kTableId)
        .Noun("taskdependency")
        .Columns({TASK_DEPENDENCY_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_TASK_DEPENDENCY_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_TASK_TYPE}, {&FMD_ID_A}, {&FMD_ID_B}})
        .Groups({"Commissioning"});
    return kind;
}

// Two rows with the same workspace and major discipline and core UPN 12, but sub UPNs 1 and 2, are
// told apart by the fourth key; the item id decides only when the sub UPNs match too.
const Kind& OLD_OrvelCxItemRecord::Table()
{
    static const Kind kind = Kind("Cx Item", kTableId)
        .Columns({OLD_ORVEL_CX_ITEM_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CX_ITEM_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({
            {&FMD_WORKSPACE},
            {&FMD_MAJOR_DISCIPLINE},
            {&FMD_CORE_UPN},
            {&FMD_SUB_UPN},
            {&FMD_CX_ITEM_ID},
        })
        .Groups({"Orvel", "Commissioning"});
    return kind;
}

// Uses this class's own parent id and ordinal fields, since no dependent base record supplies
// them.
const Kind& OLD_OrvelCxItemPhaseRecord::Table()
{
    static const Kind kind = Kind("Cx Item Phase", kTableId)
        .Columns({OLD_ORVEL_CX_ITEM_PHASE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CX_ITEM_PHASE_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PARENT_INSTANCE_ID}, {&FMD_ORDINAL}})
        .Groups({"Orvel", "Commissioning"});
    return kind;
}

// The ordinal is the sole sort key, so rows with equal ordinals have no defined order among
// themselves here.
const Kind& OLD_OrvelCxItemPhaseConfigurationRecord::Table()
{
    static const Kind kind = Kind("Cx Item Phase Configuration", kTableId)
        .Columns({OLD_ORVEL_CX_ITEM_PHASE_CONFIGURATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CX_ITEM_PHASE_CONFIGURATION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ORDINAL}})
        .Groups({"Orvel", "Commissioning"});
    return kind;
}

// Sorting on workspace name before ordinal lets each workspace number its phases from the start
// without the sets mixing.
const Kind& OLD_OrvelCxItemPhaseSetRecord::Table()
{
    static const Kind kind = Kind("Cx Item Phase Set", kTableId)
        .Columns({OLD_ORVEL_CX_ITEM_PHASE_SET_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CX_ITEM_PHASE_SET)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_WORKSPACE_NAME}, {&FMD_ORDINAL}})
        .Groups({"Orvel", "Commissioning"});
    return kind;
}

// The modification columns have other names in this table, so these role calls are what connect
// them to the user and timestamp roles.
const Kind& OrvelUPNRecord::Table()
{
    static const Kind kind = Kind("UPN", kTableId)
        .Columns({ORVEL_UPN_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_LAST_UPDATED_BY)
        .ModifiedTimestamp(FMD_LAST_UPDATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_UPN_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_UPN}})
        .Groups({"Orvel", "Commissioning"});
    return kind;
}

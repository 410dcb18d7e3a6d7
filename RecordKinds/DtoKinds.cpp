/*
 * Builds the tables that describe the nine DTO kinds to the record-kind engine. Each Table()
 * assembles a Kind through one chain of calls the first time it runs: it starts from the columns
 * of EntityRecord, adds the rows made from the kind's own column list, then sets the key, default
 * order and groups. Later calls return the same object. The kinds differ in name, noun, column
 * list and default order; their UI entries, type hint, key and groups are set alike.
 */
#include "DtoKinds.h"

using namespace RecordKindTable;

// The unqualified FMD_ names in the chain are this class's own fields, while the key belongs to
// InstanceRecord. The parent is the first sort key, so the rows (A, 2), (B, 1), (A, 1) list with
// both rows of parent A together and B's row never between them.
const Kind& DTORecord::Table()
{
    // A function-local static is built once, on the first call, even if several threads arrive
    // together. The nested EntityRecord::Table() call runs inside this initialiser, so the base
    // table exists before its columns are taken, whatever order the source files are initialised
    // in.
    static const Kind kind = Kind("DTO Record", kTableId)
        .Noun("dtorecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PARENT_INSTANCE_ID}, {&FMD_SEQUENCE_NUM}})
        .Groups({"admin", "config", "DTO"});
    // The reference stays good until static objects are destroyed at exit, so callers can hold on
    // to it.
    return kind;
}

const Kind& DTOSelectorRuleGroupRecord::Table()
{
    static const Kind kind = Kind("DTO Selector Rule Group Record", kTableId)
        .Noun("dtoselectorrulegrouprecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_SELECTOR_RULE_GROUP_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PARENT_INSTANCE_ID}, {&FMD_SEQUENCE_NUM}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

// Sequence numbers rank rows only within one parent: a rule numbered 1 can come after a rule
// numbered 5 when their parents differ.
const Kind& DTOSelectorRuleRecord::Table()
{
    static const Kind kind = Kind("DTO Selector Rule Record", kTableId)
        .Noun("dtoselectorrulerecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_SELECTOR_RULE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PARENT_INSTANCE_ID}, {&FMD_SEQUENCE_NUM}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

const Kind& DTOActionRecord::Table()
{
    static const Kind kind = Kind("DTO Action Record", kTableId)
        .Noun("dtoactionrecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_ACTION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PARENT_INSTANCE_ID}, {&FMD_SEQUENCE_NUM}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

const Kind& DTOFunctionRecord::Table()
{
    static const Kind kind = Kind("DTO Function Record", kTableId)
        .Noun("dtofunctionrecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_FUNCTION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PARENT_INSTANCE_ID}, {&FMD_SEQUENCE_NUM}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

// The estimate list has no parent or sequence column, so the order rests on FMD_CBS alone. Rows
// with equal CBS values have no second sort key to settle their order.
const Kind& DTOEstimateRecord::Table()
{
    static const Kind kind = Kind("DTO Estimate Record", kTableId)
        .Noun("dtoestimaterecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_ESTIMATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CBS}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

const Kind& DTOPlanIWPStructureRecord::Table()
{
    static const Kind kind = Kind("DTO Plan IWP Structure Record", kTableId)
        .Noun("dtoplaniwpstructurerecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_PLAN_IWP_STRUCTURE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NAME}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

// The column macro forwards to the IWP structure list but is expanded inside this class, so
// &FMD_NAME is the CWP field and not the IWP one.
const Kind& DTOPlanCWPStructureRecord::Table()
{
    static const Kind kind = Kind("DTO Plan CWP Structure Record", kTableId)
        .Noun("dtoplancwpstructurerecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_PLAN_CWP_STRUCTURE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NAME}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

// FMD_ID is a STRING column in this kind. Where ids are compared as text, "10" sorts before "2".
const Kind& DTOPlanIWPRecord::Table()
{
    static const Kind kind = Kind("DTO Plan IWP Record", kTableId)
        .Noun("dtoplaniwprecord")
        .ColumnsOf(EntityRecord::Table())
        .Columns({DTO_PLAN_IWP_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ID}})
        .Groups({"admin", "config", "DTO"});
    return kind;
}

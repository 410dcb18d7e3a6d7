/*
 * Builds the seven table descriptions of the inspection and daily report kinds. Each Table()
 * chains its settings onto a Kind and keeps the result in a function-local static, so the first
 * call builds it, later calls return the same object, and concurrent first calls wait for one
 * construction. InspectionRecord and InspectionDetailRecord take columns from a base kind's table;
 * the other five list all their columns themselves and name the one that holds the id and, except
 * for InspectionType, those for the modified roles.
 */
#include "SiteCheckKinds.h"

using namespace RecordKindTable;

// Passes no kTableId, so the kind goes by its noun. Its key and sort columns are declared by base
// kinds, not in its own column list.
const Kind& InspectionRecord::Table()
{
    static const Kind kind = Kind("Inspection Record")
        .Noun("inspection")
        .ColumnsOf(PrimaryNounRecord::Table())
        .Columns({INSPECTION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_INSPECTION_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&EntityRecord::FMD_CREATED_DATE}})
        .Groups({"Inspections"});
    return kind;
}

// The interface entries come from EntityRecord although the columns come from DependentNounRecord,
// so the parent id gets its read-only entry separately, through InheritedEntries.
const Kind& InspectionDetailRecord::Table()
{
    // The noun is made from the parent's, not from the record type name.
    static const Kind kind = Kind("Inspection Detail")
        .Noun("inspectionhistoryevent")
        .ParentNoun("inspection")
        .ColumnsOf(DependentNounRecord::Table())
        .Columns({INSPECTION_DETAIL_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&DependentNounRecord::FMD_PARENT_INSTANCE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_INSPECTION_DETAIL_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&EntityRecord::FMD_CREATED_DATE, Descending}})
        .Groups({"Inspections"})
        .Indexes({{"PARENT_INSTANCE_ID", {&DependentNounRecord::FMD_PARENT_INSTANCE_ID}}});
    return kind;
}

// Category is the first sort key, so names decide the order only within one category. No modified
// roles are set, as the kind has no columns for them.
const Kind& InspectionType::Table()
{
    static const Kind kind = Kind("Inspection Type", kTableId)
        .Columns({INSPECTION_TYPE_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_INSPECTION_TYPE_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_INSPECTION_TYPE_CATEGORY}, {&FMD_INSPECTION_TYPE_NAME}})
        .Groups({"Inspections"});
    return kind;
}

// FMD_ASPECT is the sole sort key, so the kind fixes no order among statuses that share an aspect.
const Kind& InspectionStatusDefinitionRecord::Table()
{
    static const Kind kind = Kind("Inspection Status Definition", kTableId)
        .Columns({INSPECTION_STATUS_DEFINITION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_INSPECTION_STATUS_DEFINITION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ASPECT}})
        .Groups({"Inspections"});
    return kind;
}

// Shares its display name and type hint with InspectionRecord, so neither tells the two kinds
// apart; kTableId does.
const Kind& N0_InspectionRecord::Table()
{
    // The modified roles name the creator and the creation time.
    static const Kind kind = Kind("Inspection Record", kTableId)
        .Columns({N0_INSPECTION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_CREATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_INSPECTION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CREATED_DATE}})
        .Groups({"Inspections"});
    return kind;
}

// Key, parent and sort columns are this class's own FMD_ fields, not those of DependentNounRecord,
// since no base table is used.
const Kind& N0_InspectionDetailRecord::Table()
{
    // A parent noun without a noun of its own: it enters no noun relation.
    static const Kind kind = Kind("Inspection Detail", kTableId)
        .ParentNoun("inspection")
        .Columns({N0_INSPECTION_DETAIL_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_CREATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_INSPECTION_DETAIL_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CREATED_DATE, Descending}})
        .Groups({"Inspections"})
        .Indexes({{"PARENT_INSTANCE_ID", {&FMD_PARENT_INSTANCE_ID}}});
    return kind;
}

// Has both a noun and an identifier. Rows sort by FMD_TIME_IN, which is editable, so changing it
// can move a report in the list.
const Kind& DailyReportRecord::Table()
{
    // The modified-by role names the creator, not FMD_LAST_MODIFIED_BY.
    static const Kind kind = Kind("Daily Report", kTableId)
        .Noun("dailyreport")
        .Columns({DAILY_REPORT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_LAST_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_DAILY_INSPECTION_REPORT)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_TIME_IN}})
        .Groups({"Issues"});
    return kind;
}

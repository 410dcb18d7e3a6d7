/*
 * Describes the abstract record bases as chained table definitions and implements the accessors
 * for some of their columns. Each Table() builds a static Kind on its first call; all but
 * InstanceRecord's start from the Table() of another class, so asking for a derived kind builds
 * its ancestors first. The column lists take the addresses of the static field definitions, and
 * the accessors hand those same definitions to RecordColumns. List order sets column positions, so
 * inserting a column into a base shifts the later columns of the kinds built on it.
 */
#include "BaseRecordKinds.h"

using namespace RecordKindTable;

// The root of the chain: with no ColumnsOf before it, the instance id lands at position 0. It has
// no UI builder, so EntityRecord lists the id's UI entry itself.
const Kind& InstanceRecord::Table()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together, so callers share one Kind and may keep the reference.
    static const Kind kind = Kind()
        .Columns({
            {&FMD_INSTANCE_ID, "FMD_INSTANCE_ID", "Instance Id", GUID, ReadOnly},
        })
        .InstanceId(FMD_INSTANCE_ID)
        .NoUiBuilder();
    return kind;
}

// Adds positions 1 to 4 after the instance id. The id's own read-only UI entry is supplied here
// through InheritedEntries, and the bases that name this table in UiEntriesOf build on the result.
const Kind& EntityRecord::Table()
{
    // The modified-by user role points at the created-by column.
    static const Kind kind = Kind()
        .ColumnsOf(InstanceRecord::Table())
        .Columns({
            {&FMD_CREATED_DATE, "FMD_CREATED_DATE", "Created Date", TIMESTAMP, Editable},
            {&FMD_CREATED_BY, "FMD_CREATED_BY", "Created By", GUID, Editable, UserId},
            {&FMD_LAST_MODIFIED_DATE, "FMD_LAST_MODIFIED_DATE", "Last Modified Date", TIMESTAMP,
             Editable},
            {&FMD_LAST_MODIFIED_BY, "FMD_LAST_MODIFIED_BY", "Last Modified By", GUID, Editable,
             UserId},
        })
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_LAST_MODIFIED_DATE)
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}});
    return kind;
}

// Appends five columns to the five of EntityRecord, giving positions 5 to 9 with FMD_INACTIVE
// last.
const Kind& PrimaryNounRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(EntityRecord::Table())
        .Columns({
            {&FMD_CREATING_INSTANCE_TYPE, "FMD_CREATING_INSTANCE_TYPE", "Creating Instance Type",
             STRING, ReadOnly},
            {&FMD_CREATING_INSTANCE_ID, "FMD_CREATING_INSTANCE_ID", "Creating Instance Id", GUID,
             ReadOnly},
            {&FMD_SPATIAL_HIERARCHY_ID, "FMD_SPATIAL_HIERARCHY_ID", "Spatial Hierarchy Id", GUID,
             Editable},
            {&FMD_SPATIAL_NODE_ID, "FMD_SPATIAL_NODE_ID", "Spatial Node Id", GUID, Editable},
            {&FMD_INACTIVE, "FMD_INACTIVE", "Inactive", INT, Editable},
        })
        .UiEntriesOf(EntityRecord::Table());
    return kind;
}

// The bool comes from RecordColumns unchanged, and this method leaves out to that call.
bool PrimaryNounRecord::GetCreatingInstanceType(QString& out) const
{
    return RecordColumns::ReadText(*this, FMD_CREATING_INSTANCE_TYPE, out);
}

// Type and id are written by separate calls, so code that changes the creating instance must call
// both setters to keep the pair consistent.
void PrimaryNounRecord::SetCreatingInstanceType(const QString& type)
{
    RecordColumns::WriteText(*this, FMD_CREATING_INSTANCE_TYPE, type);
}

bool PrimaryNounRecord::GetCreatingInstanceId(QUuid& out) const
{
    return RecordColumns::ReadGuid(*this, FMD_CREATING_INSTANCE_ID, out);
}

void PrimaryNounRecord::SetCreatingInstanceId(const QUuid& id)
{
    RecordColumns::WriteGuid(*this, FMD_CREATING_INSTANCE_ID, id);
}

// The ten inherited columns fill 0 to 9, so the template id lands at 10. In
// TemplatedDependentNounRecord it lands at 6, so the two classes cannot share one position for it.
const Kind& TemplatedPrimaryNounRecord::Table()
{
    // No UI builder: kinds run PrimaryNounRecord's and add the template id.
    static const Kind kind = Kind()
        .ColumnsOf(PrimaryNounRecord::Table())
        .Columns({{&FMD_TEMPLATE_ID, "FMD_TEMPLATE_ID", "Template Id", GUID, ReadOnly}})
        .NoUiBuilder();
    return kind;
}

// The object is a TemplatedPrimaryNounRecord even when the call is made on a derived kind, unless
// that kind overrides the method.
RecordPtr TemplatedPrimaryNounRecord::NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const
{
    return RecordPtr(new TemplatedPrimaryNounRecord(metadata));
}

bool TemplatedPrimaryNounRecord::GetTemplateId(QUuid& out) const
{
    return RecordColumns::ReadGuid(*this, FMD_TEMPLATE_ID, out);
}

void TemplatedPrimaryNounRecord::SetTemplateId(const QUuid& id)
{
    RecordColumns::WriteGuid(*this, FMD_TEMPLATE_ID, id);
}

// Branches from EntityRecord rather than PrimaryNounRecord, so this base brings no creating
// instance, spatial or inactive columns; position 5 holds the parent id instead.
const Kind& DependentNounRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(EntityRecord::Table())
        .Columns({{&FMD_PARENT_INSTANCE_ID, "FMD_PARENT_INSTANCE_ID", "Parent Instance Id", GUID,
                   ReadOnly}})
        .NoUiBuilder();
    return kind;
}

// TemplatedDependentNounRecord overrides this; inheriting it would yield an object without the
// template accessors.
RecordPtr DependentNounRecord::NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const
{
    return RecordPtr(new DependentNounRecord(metadata));
}

bool DependentNounRecord::GetParentInstanceId(QUuid& out) const
{
    return RecordColumns::ReadGuid(*this, FMD_PARENT_INSTANCE_ID, out);
}

void DependentNounRecord::SetParentInstanceId(const QUuid& id)
{
    RecordColumns::WriteGuid(*this, FMD_PARENT_INSTANCE_ID, id);
}

// Columns and UI entries come from different ancestors. DependentNounRecord supplies the six
// leading columns but has no UI builder, so the entries start from EntityRecord, and the parent id
// is added by name through InheritedEntries. A new column in DependentNounRecord would need the
// same treatment to be listed here.
const Kind& TemplatedDependentNounRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(DependentNounRecord::Table())
        .Columns({{&FMD_TEMPLATE_ID, "FMD_TEMPLATE_ID", "Template Id", GUID, ReadOnly}})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&DependentNounRecord::FMD_PARENT_INSTANCE_ID, ReadOnly}});
    return kind;
}

RecordPtr TemplatedDependentNounRecord::NewRecordWithMetadata(
    const q4pb::RecordMetadata& metadata) const
{
    return RecordPtr(new TemplatedDependentNounRecord(metadata));
}

bool TemplatedDependentNounRecord::GetTemplateId(QUuid& out) const
{
    return RecordColumns::ReadGuid(*this, FMD_TEMPLATE_ID, out);
}

void TemplatedDependentNounRecord::SetTemplateId(const QUuid& id)
{
    RecordColumns::WriteGuid(*this, FMD_TEMPLATE_ID, id);
}

// Adds the template name at 5 for the two template bases below. It has no UI builder, so each of
// them lists the name itself, as Editable.
const Kind& TemplateRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(EntityRecord::Table())
        .Columns({{&FMD_TEMPLATE_NAME, "FMD_TEMPLATE_NAME", "Template Name", STRING, Editable}})
        .NoUiBuilder();
    return kind;
}

// Inactive follows the template name at 6. Columns come from TemplateRecord and UI entries from
// EntityRecord, with the name added between the two through InheritedEntries.
const Kind& PrimaryTemplateRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(TemplateRecord::Table())
        .Columns({{&FMD_INACTIVE, "FMD_INACTIVE", "Inactive", INT, Editable}})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&TemplateRecord::FMD_TEMPLATE_NAME, Editable}});
    return kind;
}

// Has the shape of PrimaryTemplateRecord, with a read-only parent id at 6 in place of the inactive
// column.
const Kind& DependentTemplateRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(TemplateRecord::Table())
        .Columns({{&FMD_PARENT_INSTANCE_ID, "FMD_PARENT_INSTANCE_ID", "Parent Instance Id", GUID,
                   ReadOnly}})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&TemplateRecord::FMD_TEMPLATE_NAME, Editable}});
    return kind;
}

RecordPtr DependentTemplateRecord::NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const
{
    return RecordPtr(new DependentTemplateRecord(metadata));
}

// The unqualified name finds this class's own definition. DependentNounRecord is not an ancestor,
// so its definition of the same name plays no part.
bool DependentTemplateRecord::GetParentInstanceId(QUuid& out) const
{
    return RecordColumns::ReadGuid(*this, FMD_PARENT_INSTANCE_ID, out);
}

void DependentTemplateRecord::SetParentInstanceId(const QUuid& id)
{
    RecordColumns::WriteGuid(*this, FMD_PARENT_INSTANCE_ID, id);
}

// The primary key is the instance id that InstanceRecord defines at position 0, not the core
// instance type added here at 5.
const Kind& AbstractInstanceExtensionRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(EntityRecord::Table())
        .Columns({{&FMD_CORE_INSTANCE_TYPE, "FMD_CORE_INSTANCE_TYPE", "Core Instance Type", STRING,
                   Editable}})
        .NoUiBuilder()
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

// Columns 5 to 7 name an archived entity by type, id and version, while the primary key stays the
// record's own instance id. The indexes therefore serve lookups by entity. Field order matters in
// them: AMR_TYPE_ID starts with the type, so it suits a search by type or by type and id, while
// AMR_ID and AMR_IDV start with the id.
const Kind& AbstractArchiveMetadataRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(EntityRecord::Table())
        .Columns({
            {&FMD_ARCHIVE_ENTITY_TYPE, "FMD_ARCHIVE_ENTITY_TYPE", "Archive Entity Type", STRING,
             Editable},
            {&FMD_ARCHIVE_ENTITY_ID, "FMD_ARCHIVE_ENTITY_ID", "Archive Entity Id", GUID, Editable},
            {&FMD_ARCHIVE_ENTITY_VERSION, "FMD_ARCHIVE_ENTITY_VERSION", "Archive Entity Version",
             GUID, Editable},
        })
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"})
        .Indexes({
            {"AMR_ID", {&FMD_ARCHIVE_ENTITY_ID}},
            {"AMR_IDV", {&FMD_ARCHIVE_ENTITY_ID, &FMD_ARCHIVE_ENTITY_VERSION}},
            {"AMR_TYPE_ID", {&FMD_ARCHIVE_ENTITY_TYPE, &FMD_ARCHIVE_ENTITY_ID}},
        });
    return kind;
}

// These column entries stop after the data type, so they leave the edit setting to its default,
// where EntityRecord's state it. FMD_ID is an INT apart from the GUID instance id: the primary key
// uses the GUID, and the INT has its own index, HD_ID.
const Kind& HaldorEntityRecord::Table()
{
    static const Kind kind = Kind()
        .ColumnsOf(EntityRecord::Table())
        .Columns({
            {&FMD_ID, "FMD_ID", "Id", INT},
            {&FMD_PLATFORM_NAME, "FMD_PLATFORM_NAME", "Platform Name", STRING},
            {&FMD_INACTIVE, "FMD_INACTIVE", "Inactive", INT},
            {&FMD_CREATED_HD_USER_ID, "FMD_CREATED_HD_USER_ID", "Created Haldor User Id", INT},
            {&FMD_MODIFIED_HD_USER_ID, "FMD_MODIFIED_HD_USER_ID", "Modified Haldor User Id", INT},
            {&FMD_PROJECT_ID, "FMD_PROJECT_ID", "Project Id", INT},
        })
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Indexes({{"HD_ID", {&FMD_ID}, true}});
    return kind;
}

// Appends 38 columns to the 11 of HaldorEntityRecord, giving positions 11 to 48. The parent work
// plan and the construction area each have two columns, an INT and a GUID, and nothing in this
// table ties the two values together, so code that sets one must think of the other.
const Kind& HaldorWorkPlanRecord::Table()
{
    // Kinds on this base take HaldorEntityRecord's table information.
    static const Kind kind = Kind()
        .ColumnsOf(HaldorEntityRecord::Table())
        .Columns({
            {&FMD_WORK_PLAN_NUMBER, "FMD_WORK_PLAN_NUMBER", "WorkPlanNumber", INT},
            {&FMD_WORK_PLAN_STATUS_ID, "FMD_WORK_PLAN_STATUS_ID", "WorkPlanStatusId", INT},
            {&FMD_PARENT_WORK_PLAN_ID, "FMD_PARENT_WORK_PLAN_ID", "ParentWorkPlanId", INT},
            {&FMD_PARENT_WORK_PLAN_PLATFORM_ID, "FMD_PARENT_WORK_PLAN_PLATFORM_ID",
             "ParentWorkPlanPlatformId", GUID},
            {&FMD_WORK_PLAN_NAME, "FMD_WORK_PLAN_NAME", "WorkPlanName", STRING},
            {&FMD_WORK_PLAN_DESC, "FMD_WORK_PLAN_DESC", "WorkPlanDesc", LARGE_TEXT},
            {&FMD_SCOPE_OF_WORK, "FMD_SCOPE_OF_WORK", "ScopeOfWork", LARGE_TEXT},
            {&FMD_ENGINEER_ID, "FMD_ENGINEER_ID", "EngineerId", INT},
            {&FMD_SUPERINTENDANT_ID, "FMD_SUPERINTENDANT_ID", "SuperintendentId", INT},
            {&FMD_SCHEDULE_START, "FMD_SCHEDULE_START", "ScheduleStart", TIMESTAMP},
            {&FMD_SCHEDULE_FINISH, "FMD_SCHEDULE_FINISH", "ScheduleFinish", TIMESTAMP},
            {&FMD_TOTAL_MAN_HOURS, "FMD_TOTAL_MAN_HOURS", "TotalManHours", DOUBLE},
            {&FMD_EARNED_MAN_HOURS, "FMD_EARNED_MAN_HOURS", "EarnedManHours", INT},
            {&FMD_RISK_ID, "FMD_RISK_ID", "RiskId", INT},
            {&FMD_APPROVED_BY, "FMD_APPROVED_BY", "ApprovedBy", STRING},
            {&FMD_SCORE, "FMD_SCORE", "Score", STRING},
            {&FMD_SCHEDULE_ID, "FMD_SCHEDULE_ID", "ScheduleId", STRING},
            {&FMD_DISCIPLINE_ID, "FMD_DISCIPLINE_ID", "DisciplineId", INT},
            {&FMD_WORK_TYPE, "FMD_WORK_TYPE", "WorkType", STRING},
            {&FMD_ACCOUNT_CODE, "FMD_ACCOUNT_CODE", "AccountCode", STRING},
            {&FMD_FOREMAN_ID, "FMD_FOREMAN_ID", "ForemanId", INT},
            {&FMD_PERCENTAGE_COMPLETE, "FMD_PERCENTAGE_COMPLETE", "PercentageComplete", DOUBLE},
            {&FMD_FILE_UPLOAD_HISTORY_ID, "FMD_FILE_UPLOAD_HISTORY_ID", "FileUploadHistoryId", INT},
            {&FMD_CONSTRUCTION_AREA_ID, "FMD_CONSTRUCTION_AREA_ID", "ConstructionAreaId", INT},
            {&FMD_CONSTRUCTION_AREA_PLATFORM_ID, "FMD_CONSTRUCTION_AREA_PLATFORM_ID",
             "ConstructionAreaPlatformId", GUID},
            {&FMD_SAFETY_DESCRIPTION, "FMD_SAFETY_DESCRIPTION", "SafetyDescription", LARGE_TEXT},
            {&FMD_ENVIRONMENTAL_DESCRIPTION, "FMD_ENVIRONMENTAL_DESCRIPTION",
             "EnvironmentalDescription", LARGE_TEXT},
            {&FMD_QUALITY_DESCRIPTION, "FMD_QUALITY_DESCRIPTION", "QualityDescription", LARGE_TEXT},
            {&FMD_EQUIPMENT_DESCRIPTION, "FMD_EQUIPMENT_DESCRIPTION", "EquipmentDescription",
             LARGE_TEXT},
            {&FMD_MATERIALS_DESCRIPTION, "FMD_MATERIALS_DESCRIPTION", "MaterialsDescription",
             LARGE_TEXT},
            {&FMD_PLANNER_ID, "FMD_PLANNER_ID", "PlannerId", INT},
            {&FMD_LOCATION, "FMD_LOCATION", "Location", STRING},
            {&FMD_SCHEDULE_NAME, "FMD_SCHEDULE_NAME", "ScheduleName", STRING},
            {&FMD_SCHEDULE_ACTIVITY_ID, "FMD_SCHEDULE_ACTIVITY_ID", "ScheduleActivityId", INT},
            {&FMD_PLANNING_HOURS, "FMD_PLANNING_HOURS", "PlanningHours", DOUBLE},
            {&FMD_PLANNING_START_DATE, "FMD_PLANNING_START_DATE", "PlanningStartDate", TIMESTAMP},
            {&FMD_PLANNING_END_DATE, "FMD_PLANNING_END_DATE", "PlanningEndDate", TIMESTAMP},
            {&FMD_PLANNING_PERCENTAGE_COMPLETE, "FMD_PLANNING_PERCENTAGE_COMPLETE",
             "PlanningPercentageComplete", DOUBLE},
        })
        .UiEntriesOf(HaldorEntityRecord::Table());
    return kind;
}

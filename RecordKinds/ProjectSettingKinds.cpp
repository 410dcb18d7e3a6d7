/*
 * Describes ten kinds, each in a function-local static that the first call to Table() builds and
 * later calls share. Seven take no base columns: they declare their own instance, modifier and
 * date columns and say which column plays each of those parts. The other three, the schedule
 * configuration and the two resource kinds, start from EntityRecord's columns and take their key
 * from InstanceRecord.
 */
#include "ProjectSettingKinds.h"

using namespace RecordKindTable;

const Kind& ProjectSettingRecord::Table()
{
    // The calls from InstanceId() to ModifiedTimestamp() are needed because column names differ
    // between kinds: the modifier is FMD_LAST_UPDATED_BY here but FMD_MODIFIED_BY in
    // SpatialHierarchyRecord. They take the definition itself, whereas the key and the order take
    // its address. Order columns apply from left to right, so settings are grouped by category and
    // sorted by name within it.
    static const Kind kind = Kind("Project Setting", kTableId)
        .Noun("project_setting")
        .Columns({PROJECT_SETTING_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_LAST_UPDATED_BY)
        .ModifiedTimestamp(FMD_LAST_UPDATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_PROJECT_SETTING_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_SETTING_CATEGORY}, {&FMD_SETTING_NAME}});
    return kind;
}

const Kind& SpatialHierarchyRecord::Table()
{
    static const Kind kind = Kind("Spatial Hierarchy", kTableId)
        .Columns({SPATIAL_HIERARCHY_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_SPATIAL_HIERARCHY_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NAME}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ProjectRoleRecord::Table()
{
    // Category outranks name in the order: a role "Architect" in category "B" comes after "Welder"
    // in category "A".
    static const Kind kind = Kind("Project Role", kTableId)
        .Columns({PROJECT_ROLE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_LAST_UPDATED_BY)
        .ModifiedTimestamp(FMD_LAST_UPDATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_PROJECT_ROLE_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ROLE_CATEGORY}, {&FMD_ROLE_NAME}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ProjectRoleDefinitionRecord::Table()
{
    // The noun is "role", which does not follow from the class name, so a text search for the
    // kind's noun must use that word.
    static const Kind kind = Kind("Project Role Definition", kTableId)
        .Noun("role")
        .Columns({PROJECT_ROLE_DEFINITION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_PROJECT_ROLE_DEFINITION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ROLE_NAME}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ProjectRoleAssignmentRecord::Table()
{
    // The role identifier leads the order, so assignments of one role stay together. All three
    // order columns are GUIDs, so rows sort by identifier and not by the name of a role, team or
    // person.
    static const Kind kind = Kind("Project Role Assignment", kTableId)
        .Columns({PROJECT_ROLE_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_PROJECT_ROLE_ASSIGNMENT_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PROJECT_ROLE_ID}, {&FMD_ASSIGNED_TEAM}, {&FMD_ASSIGNED_PERSON}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ProjectPermitRecord::Table()
{
    // FMD_ORDINAL is stored as INT, so 2 sorts before 10, which text would reverse. Permits with
    // equal ordinals have no further column to decide between them.
    static const Kind kind = Kind("Project Permit", kTableId)
        .Columns({PROJECT_PERMIT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_LAST_UPDATED_BY)
        .ModifiedTimestamp(FMD_LAST_UPDATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_PROJECT_PERMIT_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ORDINAL}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& SpiidComponentRecord::Table()
{
    static const Kind kind = Kind("Spiid Component", kTableId)
        .Columns({SPIID_COMPONENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_SPIID_COMPONENT_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_COMPONENT_TYPE}, {&FMD_COMPONENT_VALUE}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ProjectScheduleConfigurationRecord::Table()
{
    // Both index columns belong to this class, with the firm first and the project second, while
    // the key column is inherited.
    static const Kind kind = Kind("Project Schedule Configuration", kTableId)
        .Noun("project_schedule_config")
        .ColumnsOf(EntityRecord::Table())
        .Columns({PROJECT_SCHEDULE_CONFIGURATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Indexes({{"IDX_STREAM", {&FMD_FIRM_ID, &FMD_PROJECT_ID}, true}});
    return kind;
}

const Kind& ProjectResourceRecord::Table()
{
    // The document identifier comes last in the order to separate resources that share both type
    // and name.
    static const Kind kind = Kind("Project Resource", kTableId)
        .Noun("projectresource")
        .ColumnsOf(EntityRecord::Table())
        .Columns({PROJECT_RESOURCE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_RESOURCE_TYPE}, {&FMD_RESOURCE_NAME}, {&FMD_DOC_ID}})
        .Groups({"admin"});
    return kind;
}

const Kind& ItemResourceRecord::Table()
{
    // With the noun identifier in front, the resources of one item sit next to each other. The
    // revision decides last, so two revisions of a document end up side by side when the other
    // five columns match.
    static const Kind kind = Kind("Item Resource", kTableId)
        .Noun("itemresource")
        .ColumnsOf(EntityRecord::Table())
        .Columns({ITEM_RESOURCE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({
            {&FMD_NOUN_ID},
            {&FMD_NOUN_TYPE},
            {&FMD_RESOURCE_TYPE},
            {&FMD_DOC_NAME},
            {&FMD_DOC_ID},
            {&FMD_DOC_REV},
        })
        .Groups({"admin"});
    return kind;
}

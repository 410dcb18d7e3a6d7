/*
 * Builds the table descriptions for modules, their visibility and components, label colours, pick
 * lists and project views, all placed in the groups "admin" and "config". Some kinds stand alone
 * and name their own id column, plus the modified-by and modified-date columns where they have
 * them; the rest take these matters from EntityRecord. Each description is a local static: the
 * first caller builds it while other threads wait, and later calls return the same object. A base
 * Table() must not call back into one of these functions, since re-entering a static's initializer
 * is undefined.
 */
#include "ModuleKinds.h"

using namespace RecordKindTable;

const Kind& N2_ModuleRecord::Table()
{
    // This kind and ModuleRecord share the display name "Module Record" and the MODULE_LIST hint,
    // so only the table id separates them here. With no base table, the id, modifying user and
    // modification time must each be pointed out among the kind's own columns.
    static const Kind kind = Kind("Module Record", kTableId)
        .Columns({N2_MODULE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_MODULE_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_MODULE_NAME}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ModuleRecord::Table()
{
    // Compared with N2_ModuleRecord there are no InstanceId or Modified calls, because the own
    // list holds none of those columns and the id in the primary key is the inherited one.
    static const Kind kind = Kind("Module Record", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({MODULE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_MODULE_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_MODULE_NAME}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ModuleVisibilityRecord::Table()
{
    // Sorting by project role id keeps the rows of one role together. The display ordinal does not
    // take part, so code that needs modules in display order must sort by it separately.
    static const Kind kind = Kind("Module Visibility Record", kTableId)
        .Columns({MODULE_VISIBILITY_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_MODULE_VISIBILITY_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PROJECT_ROLE_ID}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ModuleComponentRecord::Table()
{
    static const Kind kind = Kind("Module Component Record", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({MODULE_COMPONENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& LabelColorConfigurationRecord::Table()
{
    // The key is the instance id, not the pair of label type and value, so the table itself does
    // not prevent two colours for one label.
    static const Kind kind = Kind("Label Color Configuration", kTableId)
        .Columns({LABEL_COLOR_CONFIGURATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_LABEL_COLOR_CONFIGURATION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_LABEL_TYPE}, {&FMD_LABEL_VALUE}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& N0_GenericPickListRecord::Table()
{
    // The order is category, then list, then ordinal, so items with ordinals 1 and 2 in the same
    // list follow their numbers whatever their names are. The list has no modified-by or
    // modified-date column, hence no calls naming them.
    static const Kind kind = Kind("Generic Pick List", kTableId)
        .Columns({N0_GENERIC_PICK_LIST_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_GENERIC_PICK_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CATEGORY}, {&FMD_LIST_NAME}, {&FMD_ORDINAL}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& GenericPicklistRecord::Table()
{
    // Unlike N0_GenericPickListRecord, the ordinal is left out of the default order: under one
    // picklist and parent, values with ordinals 1 and 2 are arranged by value name instead.
    static const Kind kind = Kind("Generic Picklist", kTableId)
        .Noun("picklist")
        .ColumnsOf(EntityRecord::Table())
        .Columns({GENERIC_PICKLIST_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_PICKLIST_NAME}, {&FMD_PARENT_INSTANCE_ID}, {&FMD_VALUE_NAME}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ProjectViewRecord::Table()
{
    static const Kind kind = Kind("Project View", kTableId)
        .Noun("project_view")
        .ColumnsOf(EntityRecord::Table())
        .Columns({PROJECT_VIEW_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_UNSPECIFIED)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NAME}})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ProjectViewConditionSpecRecord::Table()
{
    // Specs are sorted by noun name and then by condition template, so those for one noun are
    // adjacent even when they belong to different views.
    static const Kind kind = Kind("Project View Condition Spec", kTableId)
        .Noun("project_view_condition_spec")
        .ColumnsOf(EntityRecord::Table())
        .Columns({PROJECT_VIEW_CONDITION_SPEC_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_UNSPECIFIED)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NOUN_NAME}, {&FMD_CONDITION_TEMPLATE}})
        .Groups({"admin", "config"});
    return kind;
}

/*
 * Each Table() builds its kind's description on the first call, in a function-local static, and
 * returns a reference to that same object afterwards. Expanding a kind's column list with
 * ME_KIND_ROW gives the rows, so they match the fields the class declares from the same list.
 * Kinds that extend EntityRecord take over its columns and UI entries and use InstanceRecord's
 * instance id as primary key. The other kinds name their own id column and, where their list has
 * them, their modification columns.
 */
#include "WorkflowConfigurationKinds.h"

using namespace RecordKindTable;

const Kind& WorkflowInputStateConfigRecord::Table()
{
    // The default order keeps rows of one category, context and noun together and then sorts them
    // by the four criteria. The operation columns take no part in it.
    static const Kind kind = Kind("Workflow Input State Config", kTableId)
        .Noun("workflow_input_state_config")
        .Columns({WORKFLOW_INPUT_STATE_CONFIG_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({
            {&FMD_CATEGORY},
            {&FMD_CONTEXT},
            {&FMD_NOUN},
            {&FMD_CRITERIA_A},
            {&FMD_CRITERIA_B},
            {&FMD_CRITERIA_C},
            {&FMD_CRITERIA_D},
        });
    return kind;
}

const Kind& WorkflowRecordOutputStateConfigRecord::Table()
{
    // The default order starts with the three indexed columns and adds the key column to order
    // rows that agree on them.
    static const Kind kind = Kind("Workflow Record Output State Config", kTableId)
        .Noun("workflow_record_output_state_config")
        .Columns({WORKFLOW_RECORD_OUTPUT_STATE_CONFIG_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CATEGORY}, {&FMD_CONTEXT}, {&FMD_NOUN}, {&FMD_KEY_COLUMN}})
        .Indexes({{"WFE_COLUMN_OUTPUT_CFG", {&FMD_CATEGORY, &FMD_CONTEXT, &FMD_NOUN}, true}});
    return kind;
}

const Kind& WorkflowColumnOutputStateConfigRecord::Table()
{
    // The criteria only order the rows. The index stops at the noun.
    static const Kind kind = Kind("Workflow Column Output State Config", kTableId)
        .Noun("workflow_column_output_state_config")
        .Columns({WORKFLOW_COLUMN_OUTPUT_STATE_CONFIG_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({
            {&FMD_CATEGORY},
            {&FMD_CONTEXT},
            {&FMD_NOUN},
            {&FMD_CRITERIA_A},
            {&FMD_CRITERIA_B},
            {&FMD_CRITERIA_C},
            {&FMD_CRITERIA_D},
        })
        .Indexes({{"WFE_COLUMN_OUTPUT_CFG", {&FMD_CATEGORY, &FMD_CONTEXT, &FMD_NOUN}, true}});
    return kind;
}

const Kind& WorkflowRecordFieldMapRecord::Table()
{
    // This kind's list has no instance id, so the primary key must name the one inherited from
    // InstanceRecord.
    static const Kind kind = Kind("Workflow Record Field Map Record", kTableId)
        .Noun("workflow_record_field_map")
        .ColumnsOf(EntityRecord::Table())
        .Columns({WORKFLOW_RECORD_FIELD_MAP_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({
            {&FMD_SOURCE_CANONICAL_NAME},
            {&FMD_SOURCE_TERM},
            {&FMD_DEST_CANONICAL_NAME},
            {&FMD_DEST_FIELD_NAME},
        });
    return kind;
}

const Kind& ColumnWorkflowConfigRecord::Table()
{
    // No default order is given, so code that needs its rows sorted cannot take an order from this
    // table.
    static const Kind kind = Kind("Column Workflow Config", kTableId)
        .Noun("column_workflow_config")
        .ColumnsOf(EntityRecord::Table())
        .Columns({COLUMN_WORKFLOW_CONFIG_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& UserInputValidatorDefinitionRecord::Table()
{
    // No modification columns are named because the column list has none.
    static const Kind kind = Kind("User Input Validator Definitions", kTableId)
        .Noun("user_input_validator_definition")
        .Columns({USER_INPUT_VALIDATOR_DEFINITION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_UNSPECIFIED)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& UserInputValidatorApplicationRecord::Table()
{
    // The definition id is an ordinary column here; the table description does not declare it as a
    // link to the definitions.
    static const Kind kind = Kind("User Input Validator Applications", kTableId)
        .Noun("user_input_validator_application")
        .Columns({USER_INPUT_VALIDATOR_APPLICATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_UNSPECIFIED)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .Groups({"admin", "config"});
    return kind;
}

const Kind& ColumnValidatorRecord::Table()
{
    // Index and default order use the same two columns in the same sequence, so a change to one
    // usually calls for the same change to the other.
    static const Kind kind = Kind("Column Validator", kTableId)
        .Noun("columnvalidator")
        .ColumnsOf(EntityRecord::Table())
        .Columns({COLUMN_VALIDATOR_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CANONICAL_NAME}, {&FMD_COLUMN_NAME}})
        .Groups({"admin", "config"})
        .Indexes({{"CA_NM_CO_NM", {&FMD_CANONICAL_NAME, &FMD_COLUMN_NAME}}});
    return kind;
}

/*
 * Builds the table descriptions of workflow states, steps, validators, step configuration and
 * gates, each once on first use and shared by reference afterwards. Two state kinds carry the
 * title "Workflow State" and two step kinds "Workflow Step", with the same type hint within each
 * pair. Their table ids and columns differ, so code must tell them apart by id and not by title or
 * hint.
 */
#include "WorkflowKinds.h"

using namespace RecordKindTable;

const Kind& C3WorkflowStateRecord::Table()
{
    // No noun is set for this kind, whereas WorkflowStateRecord sets one. The ordinal is a column
    // but is not part of the default order.
    static const Kind kind = Kind("Workflow State", kTableId)
        .Columns({C3_WORKFLOW_STATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_WORKFLOW_STATE_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({
            {&FMD_CATEGORY},
            {&FMD_CONTEXT},
            {&FMD_NOUN},
            {&FMD_MAJOR_MODE},
            {&FMD_MINOR_MODE},
        });
    return kind;
}

const Kind& C3WorkflowStepRecord::Table()
{
    // Role is sorted before ordinal, so an ordinal ranks steps only within one category, context
    // and role. Ordinals 1 and 2 of role "a" both come before ordinal 1 of role "b".
    static const Kind kind = Kind("Workflow Step", kTableId)
        .Columns({C3_WORKFLOW_STEP_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_WORKFLOW_STEP_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CATEGORY}, {&FMD_CONTEXT}, {&FMD_ROLE}, {&FMD_ORDINAL}});
    return kind;
}

const Kind& WorkflowStateRecord::Table()
{
    // Here the four criteria follow the noun in the sort order, where C3WorkflowStateRecord has
    // the major and minor mode.
    static const Kind kind = Kind("Workflow State", kTableId)
        .Noun("workflow_state")
        .Columns({WORKFLOW_STATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_WORKFLOW_STATE_LIST)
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

const Kind& WorkflowStepRecord::Table()
{
    // The role is a GUID in this kind, so steps are grouped by role id and the groups do not
    // follow the roles' names.
    static const Kind kind = Kind("Workflow Step", kTableId)
        .Noun("workflow_step")
        .Columns({WORKFLOW_STEP_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_WORKFLOW_STEP_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CATEGORY}, {&FMD_CONTEXT}, {&FMD_PROJECT_ROLE_ID}, {&FMD_ORDINAL}});
    return kind;
}

const Kind& WorkflowStateValidatorRecord::Table()
{
    // Validators of one state stay together, but the states themselves come in the order of their
    // ids, not of their ordinals.
    static const Kind kind = Kind("Workflow State Validator", kTableId)
        .Columns({WORKFLOW_STATE_VALIDATOR_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_WORKFLOW_STATE_VALIDATOR_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({
            {&FMD_CATEGORY},
            {&FMD_CONTEXT},
            {&FMD_STATE_ID},
            {&FMD_VALIDATOR_TYPE},
            {&FMD_VALIDATOR_NAME},
        });
    return kind;
}

const Kind& WorkflowStepConfigRecord::Table()
{
    // The index covers exactly the two columns of the default order; the target columns are in
    // neither.
    static const Kind kind = Kind("Workflow Step Config", kTableId)
        .Noun("workflow_step_config")
        .Columns({WORKFLOW_STEP_CONFIG_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CATEGORY}, {&FMD_CONTEXT}})
        .Indexes({{"WFE_STEP_CFG", {&FMD_CATEGORY, &FMD_CONTEXT}, true}});
    return kind;
}

const Kind& WorkflowGateRecord::Table()
{
    // The gate name is indexed, but no default order is given.
    static const Kind kind = Kind("Workflow Gate", kTableId)
        .Noun("workflow_gate")
        .ColumnsOf(EntityRecord::Table())
        .Columns({WORKFLOW_GATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Indexes({{"GATE_NAME", {&FMD_NAME}, true}});
    return kind;
}

const Kind& WorkflowStepGateRecord::Table()
{
    // A row is identified by its inherited instance id and not by the pair of step and gate ids.
    static const Kind kind = Kind("Workflow Step Gate", kTableId)
        .Noun("workflow_step_gate")
        .ColumnsOf(EntityRecord::Table())
        .Columns({WORKFLOW_STEP_GATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& WorkflowDecisionGateRecord::Table()
{
    // This gate kind does not build on EntityRecord, so it names its own id and modification
    // columns. Rows sort by noun first, while the index is on the gate name alone.
    static const Kind kind = Kind("Workflow Decision Gate", kTableId)
        .Noun("workflow_decision_gate")
        .Columns({WORKFLOW_DECISION_GATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NOUN}, {&FMD_GATE_NAME}})
        .Indexes({{"GATE_NM", {&FMD_GATE_NAME}, true}});
    return kind;
}

/*
 * Declares the record classes for the states a workflow can be in, the steps between them, and the
 * validators and gates attached to them. Records refer to one another by GUID columns: a step
 * holds its current and future state, a state validator its state, and a step gate the step and
 * the gate it joins. These links are plain columns with no check declared here. Each class
 * combines inherited constructors, a fixed table id and the fields expanded from its list.
 */
#pragma once

// The record kinds of workflow states, steps, validators, step configuration
// and gates.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// Major and minor mode stand where WORKFLOW_STATE_RECORD_COLUMNS has its four criteria, so code
// written for one state kind cannot read the other by field name alone.
#define C3_WORKFLOW_STATE_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_NOUN, "Noun", STRING, Editable) \
    C(FMD_MAJOR_MODE, "Major Mode", STRING, Editable) \
    C(FMD_MINOR_MODE, "Minor Mode", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

// With no second argument to RecordKind, the id and modification columns must come from this
// kind's own list.
class C3WorkflowStateRecord : public RecordKind<C3WorkflowStateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Table() hands this id to the kind's description. It must differ from the id of
    // WorkflowStateRecord, since both kinds have the same title.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8be5ea3b-94e9-422d-8d30-5f6e84aeb264}"));

    // The fields are scoped to this class, so FMD_NOUN here and FMD_NOUN of another kind are
    // separate definitions.
    C3_WORKFLOW_STATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A step leads from the current state to the future state, both held as ids. The role is text in
// this list, while WORKFLOW_STEP_RECORD_COLUMNS holds a role id, and only this one of the two has
// a validator type.
#define C3_WORKFLOW_STEP_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_CURRENT_STATE_ID, "Current State Id", GUID, Editable) \
    C(FMD_ROLE, "Role", STRING, Editable) \
    C(FMD_FUTURE_STATE_ID, "Future State Id", GUID, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_VALIDATOR_TYPE, "Validator Type", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class C3WorkflowStepRecord : public RecordKind<C3WorkflowStepRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{035f1bb1-46a2-4a4b-a8ec-6da4d93f634a}"));

    C3_WORKFLOW_STEP_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The criteria are STRING columns here but LARGE_TEXT in the workflow configuration lists, so code
// that handles both must not assume one column type.
#define WORKFLOW_STATE_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_NOUN, "Noun", STRING, Editable) \
    C(FMD_CRITERIA_A, "Criteria A", STRING, Editable) \
    C(FMD_CRITERIA_B, "Criteria B", STRING, Editable) \
    C(FMD_CRITERIA_C, "Criteria C", STRING, Editable) \
    C(FMD_CRITERIA_D, "Criteria D", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class WorkflowStateRecord : public RecordKind<WorkflowStateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{817d3e82-598b-4d96-b59e-45d5099c7a0c}"));

    WORKFLOW_STATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// RoleId tags the project role column in the way UserId tags the modified-by column, so a plain
// GUID is told apart from one that names a role or a user.
#define WORKFLOW_STEP_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_CURRENT_STATE_ID, "Current State Id", GUID, Editable) \
    C(FMD_PROJECT_ROLE_ID, "Project Role Id", GUID, Editable, RoleId) \
    C(FMD_FUTURE_STATE_ID, "Future State Id", GUID, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class WorkflowStepRecord : public RecordKind<WorkflowStepRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{943f01e4-57db-4a24-a879-a53b03be81a6}"));

    WORKFLOW_STEP_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The record query is held as BYTES and marked NoEntry, unlike the other columns, which are
// Editable or ReadOnly. Its title also leaves out the "Bytes" of the identifier, so a search by
// title needs "Record Query".
#define WORKFLOW_STATE_VALIDATOR_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_STATE_ID, "State Id", GUID, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_VALIDATOR_TYPE, "Validator Type", STRING, Editable) \
    C(FMD_VALIDATOR_NAME, "Validator Name", STRING, Editable) \
    C(FMD_RECORD_QUERY_BYTES, "Record Query", BYTES, NoEntry) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class WorkflowStateValidatorRecord : public RecordKind<WorkflowStateValidatorRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{1418cd96-63fb-4451-a4ac-3647c5a6edf5}"));

    WORKFLOW_STATE_VALIDATOR_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Category and context are the columns that Table() indexes and sorts by. The target is given by
// strings and not by the id of another record.
#define WORKFLOW_STEP_CONFIG_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_TARGET_CATEGORY, "Target Category", STRING, Editable) \
    C(FMD_TARGET_CONTEXT, "Target Context", STRING, Editable) \
    C(FMD_TARGET_TYPE, "Target Type", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class WorkflowStepConfigRecord : public RecordKind<WorkflowStepConfigRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{717dbac8-ed99-4129-9e1d-4fec41fac50c}"));

    WORKFLOW_STEP_CONFIG_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The description is LARGE_TEXT here, while the other lists in this header that have one use
// STRING.
#define WORKFLOW_GATE_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_CONDITION, "Condition", LARGE_TEXT, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_FAILURE_TEMPLATE, "Failure Template", LARGE_TEXT, Editable)

// The id and modification columns are missing from the list because EntityRecord's columns are
// added in Table(). The key is therefore InstanceRecord::FMD_INSTANCE_ID and not a field of this
// class.
class WorkflowGateRecord : public RecordKind<WorkflowGateRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // The case of the hex digits does not affect the parsed id, but QUuid::toString writes lower
    // case. Compare QUuid values and not text against this literal.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{0A625763-43C2-4EDC-B36A-F1FFEB9B696F}"));

    WORKFLOW_GATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Each row joins one step to one gate, so a step can have several gates and a gate can serve
// several steps, with one row for each pairing.
#define WORKFLOW_STEP_GATE_RECORD_COLUMNS(C) \
    C(FMD_STEP_ID, "Step Id", GUID, Editable) \
    C(FMD_GATE_ID, "Gate Id", GUID, Editable)

class WorkflowStepGateRecord : public RecordKind<WorkflowStepGateRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{79CA8BC1-A1A4-4A26-9848-74E5659D3964}"));

    WORKFLOW_STEP_GATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The id and modification columns lead this list instead of closing it. Table() names them by
// identifier, so their position has no effect on the key.
#define WORKFLOW_DECISION_GATE_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly) \
    C(FMD_GATE_NAME, "Gate Name", STRING, Editable) \
    C(FMD_NOUN, "Noun", STRING, Editable) \
    C(FMD_CONDITION, "Condition", LARGE_TEXT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable)

// Although it is a gate, this kind does not extend EntityRecord as WorkflowGateRecord does, so
// code that expects entity columns cannot treat the two alike.
class WorkflowDecisionGateRecord : public RecordKind<WorkflowDecisionGateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{360238f5-44a8-415d-9e43-87bb61c599c6}"));

    WORKFLOW_DECISION_GATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

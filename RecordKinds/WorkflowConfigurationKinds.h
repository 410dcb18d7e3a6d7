/*
 * Declares the record classes through which code names the columns and table ids of workflow
 * configuration. Each class passes itself to RecordKind, inherits its constructors and expands its
 * column list with ME_KIND_FIELD, while the matching Table() expands the same list with
 * ME_KIND_ROW. A column is therefore added or retyped in one place, but the sort order, index and
 * key in Table() name columns separately and must be kept in step by hand.
 */
#pragma once

// The record kinds of workflow input and output configuration, field maps,
// column workflow configuration and validators.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// An entry holds the field identifier, the column title, the type and the edit mode, and some
// entries add further arguments. Each line except the last needs its trailing backslash, or the
// macro ends there. Every criteria column has an operation column of the same letter beside it.
#define WORKFLOW_INPUT_STATE_CONFIG_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_NOUN, "Noun", STRING, Editable) \
    C(FMD_CRITERIA_A, "Criteria A", LARGE_TEXT, Editable) \
    C(FMD_OPERATION_A, "Operation A", STRING, Editable) \
    C(FMD_CRITERIA_B, "Criteria B", LARGE_TEXT, Editable) \
    C(FMD_OPERATION_B, "Operation B", STRING, Editable) \
    C(FMD_CRITERIA_C, "Criteria C", LARGE_TEXT, Editable) \
    C(FMD_OPERATION_C, "Operation C", STRING, Editable) \
    C(FMD_CRITERIA_D, "Criteria D", LARGE_TEXT, Editable) \
    C(FMD_OPERATION_D, "Operation D", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

// RecordKind gets no second argument here, so the list itself must supply the instance id and
// modification columns that Table() names.
class WorkflowInputStateConfigRecord : public RecordKind<WorkflowInputStateConfigRecord> {
public:
    using RecordKind::RecordKind;
    // The returned reference is to a static object that lasts until program exit, so callers may
    // hold on to it and must not free it.
    static const RecordKindTable::Kind& Table();

    // Being inline, the id can be defined in a header that several source files include.
    // QUuid::fromString yields a null id for malformed text instead of failing, so a typing error
    // here would not stop the build.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{16df92e0-a1ac-45a5-b338-642d5eb8039b}"));

    // Expanding the list inside the class scopes names such as FMD_NOUN to it, which is what lets
    // the other kinds reuse them.
    WORKFLOW_INPUT_STATE_CONFIG_RECORD_COLUMNS(ME_KIND_FIELD)
};

// In place of criteria, this list names a table and its key column.
#define WORKFLOW_RECORD_OUTPUT_STATE_CONFIG_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_NOUN, "Noun", STRING, Editable) \
    C(FMD_TABLE_NAME, "Table Name", STRING, Editable) \
    C(FMD_KEY_COLUMN, "Key Column", LARGE_TEXT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class WorkflowRecordOutputStateConfigRecord
    : public RecordKind<WorkflowRecordOutputStateConfigRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{e4883c04-c1e7-4df0-8b2b-be012937fe31}"));

    WORKFLOW_RECORD_OUTPUT_STATE_CONFIG_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Unlike the input list, the criteria here have no operation columns. The table name carries extra
// arguments that the same column of the record output list does not have.
#define WORKFLOW_COLUMN_OUTPUT_STATE_CONFIG_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_NOUN, "Noun", STRING, Editable) \
    C(FMD_TABLE_NAME, "Table Name", STRING, Editable, NoNameService, 64) \
    C(FMD_CRITERIA_A, "Criteria A", LARGE_TEXT, Editable) \
    C(FMD_CRITERIA_B, "Criteria B", LARGE_TEXT, Editable) \
    C(FMD_CRITERIA_C, "Criteria C", LARGE_TEXT, Editable) \
    C(FMD_CRITERIA_D, "Criteria D", LARGE_TEXT, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class WorkflowColumnOutputStateConfigRecord
    : public RecordKind<WorkflowColumnOutputStateConfigRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{7aa8ab7a-a5da-4610-9b77-959eac9fe4f8}"));

    WORKFLOW_COLUMN_OUTPUT_STATE_CONFIG_RECORD_COLUMNS(ME_KIND_FIELD)
};

// There is no instance id in this list, because Table() brings in the EntityRecord columns with
// ColumnsOf. The source columns include a condition, while the destination has only a canonical
// name and a field name.
#define WORKFLOW_RECORD_FIELD_MAP_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_SOURCE_CANONICAL_NAME, "Source Canonical Name", STRING, Editable, NoNameService, 64) \
    C(FMD_SOURCE_CONDITION, "Source Condition", LARGE_TEXT, Editable) \
    C(FMD_SOURCE_TERM, "Source Term", STRING, Editable) \
    C(FMD_DEST_CANONICAL_NAME, "Dest Canonical Name", STRING, Editable, NoNameService, 64) \
    C(FMD_DEST_FIELD_NAME, "Dest Field Name", STRING, Editable)

// EntityRecord is named both here and in Table(), through ColumnsOf and UiEntriesOf. The two
// places must agree.
class WorkflowRecordFieldMapRecord
    : public RecordKind<WorkflowRecordFieldMapRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{f3d68b16-70c2-4d07-9264-0757b6c7e3db}"));

    WORKFLOW_RECORD_FIELD_MAP_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Category, noun and column name say which column a row is about. The six context columns after
// them are separate strings, so each purpose can point to a different context.
#define COLUMN_WORKFLOW_CONFIG_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_NOUN, "Noun", STRING, Editable) \
    C(FMD_COLUMN_NAME, "Column Name", STRING, Editable) \
    C(FMD_VIEW_PERMISSION_CONTEXT, "View Permission Context", STRING, Editable) \
    C(FMD_EDIT_PERMISSION_CONTEXT, "Edit Permission Context", STRING, Editable) \
    C(FMD_VALIDATOR_CONTEXT, "Validator Context", STRING, Editable) \
    C(FMD_INITIAL_VALUE_OPTIONS_CONTEXT, "Initial Value Options Context", STRING, Editable) \
    C(FMD_NEXT_VALUE_OPTIONS_CONTEXT, "Next Value Options Context", STRING, Editable) \
    C(FMD_VALUE_OPTION_CONTEXT, "Value Option Context", STRING, Editable)

class ColumnWorkflowConfigRecord : public RecordKind<ColumnWorkflowConfigRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{30880cf9-8cd8-4804-9e2c-b743a460836d}"));

    COLUMN_WORKFLOW_CONFIG_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Table() refers to the instance id by its identifier, so its place at the head of the list does
// not matter to the primary key.
#define USER_INPUT_VALIDATOR_DEFINITION_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_TYPE, "Type", STRING, Editable) \
    C(FMD_VALIDATION_SPEC, "Validation Spec", LARGE_TEXT, Editable)

class UserInputValidatorDefinitionRecord : public RecordKind<UserInputValidatorDefinitionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{81a85c89-ddb4-4eee-ab5d-a2ca35a55f21}"));

    USER_INPUT_VALIDATOR_DEFINITION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Nothing in the table description makes the definition id unique, so several applications can
// share one definition and differ in their mismatch feedback.
#define USER_INPUT_VALIDATOR_APPLICATION_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DEFINITION_ID, "Definition Id", GUID, Editable) \
    C(FMD_MISMATCH_FEEDBACK, "Mismatch Feedback", STRING, Editable)

class UserInputValidatorApplicationRecord
    : public RecordKind<UserInputValidatorApplicationRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{f8884648-c187-4d11-ad1f-9774cf0ed6f1}"));

    USER_INPUT_VALIDATOR_APPLICATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The first two identifiers also appear in the default order and the index of Table(), so renaming
// or dropping one means changing those as well.
#define COLUMN_VALIDATOR_RECORD_COLUMNS(C) \
    C(FMD_CANONICAL_NAME, "Canonical Name", STRING, Editable, NoNameService, 64) \
    C(FMD_COLUMN_NAME, "Column Name", STRING, Editable, NoNameService, 128) \
    C(FMD_VALIDATOR_ID, "Validator Id", GUID, Editable)

class ColumnValidatorRecord : public RecordKind<ColumnValidatorRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{ccf9049b-4c18-4e0e-bb6f-908be8a4d994}"));

    COLUMN_VALIDATOR_RECORD_COLUMNS(ME_KIND_FIELD)
};

/*
 * Pairs each column list with a class whose base decides which shared columns it starts from: the
 * plan builds on the templated noun kind, its template on the template kind, and the condition and
 * import kinds on EntityRecord. A row added to a list reaches the class and its Table() together.
 * A column is known by the address of its static definition, so FMD_PRESERVATION_PLAN_ID of the
 * plan and that of the template are two different columns.
 */
#pragma once

// The record kinds of preservation plans, their templates and the conditions of
// a template, and the import conditions of preservation data.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// ME_KIND_FIELD keeps only a row's name and drops the rest, so words such as STRING need to be in
// scope only where ME_KIND_ROW is used. The last row becomes a static FMD_STATUS in the class and
// {&FMD_STATUS, "FMD_STATUS", "Status", STRING, Editable} in the table. Renaming the identifier
// therefore changes the field name text as well.
#define PRESERVATION_PLAN_RECORD_COLUMNS(C) \
    C(FMD_PRESERVATION_PLAN_ID, "Preservation Plan Id", STRING, Editable) \
    C(FMD_CHECKLIST_TEMPLATE_CLASS_ID, "Checklist Template Class Id", GUID, Editable) \
    C(FMD_SCHEDULE_VALUE, "Schedule Value", INT, Editable) \
    C(FMD_SCHEDULE_TIME_UNIT, "Schedule Time Unit", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable)

class PreservationPlanRecord
    : public RecordKind<PreservationPlanRecord, TemplatedPrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    PRESERVATION_PLAN_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define PRESERVATION_PLAN_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_IMPORT_SCHEMA_ID, "Import Schema Id", GUID, Editable) \
    C(FMD_PRESERVATION_PLAN_ID, "Preservation Plan Id", STRING, Editable) \
    C(FMD_CHECKLIST_TEMPLATE_CLASS_ID, "Checklist Template Class Id", GUID, Editable) \
    C(FMD_SCHEDULE_VALUE, "Schedule Value", INT, Editable) \
    C(FMD_SCHEDULE_TIME_UNIT, "Schedule Time Unit", STRING, Editable)

class PreservationPlanTemplateRecord
    : public RecordKind<PreservationPlanTemplateRecord, PrimaryTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // fromString() gives a null identifier for malformed text instead of an error, so a typing
    // slip here would not stop the build.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{3d0814d7-3072-486f-8191-ae6bc47263bd}"));

    PRESERVATION_PLAN_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Values in a row are matched by position, so NoNameService is written out only to reach the
// capacity, 64, that follows it.
#define PRESERVATION_PLAN_TEMPLATE_CONDITION_RECORD_COLUMNS(C) \
    C(FMD_PRESERVATION_PLAN_TEMPLATE_ID, "Preservation Plan Template Id", GUID, Editable) \
    C(FMD_CONDITION_TABLE_NAME, "Condition Table Name", STRING, Editable, NoNameService, 64) \
    C(FMD_CONDITION, "Condition", LARGE_TEXT, Editable) \
    C(FMD_TRIGGERED_EXECUTABLE_ID, "Triggered Executable Id", GUID, Editable) \
    C(FMD_TRANSITION_TYPE, "Transition Type", STRING, Editable)

class PreservationPlanTemplateConditionRecord
    : public RecordKind<PreservationPlanTemplateConditionRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{59509865-3810-41df-b85c-7dfa5d5dac61}"));

    PRESERVATION_PLAN_TEMPLATE_CONDITION_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define PRESERVATION_IMPORT_CONDITION_CONFIG_RECORD_COLUMNS(C) \
    C(FMD_SCHEMA_COLUMN_NAME, "Schema Column Name", STRING, Editable) \
    C(FMD_SOURCE_TABLE_NAME, "Source Table Name", STRING, Editable, NoNameService, 64) \
    C(FMD_SOURCE_COLUMN_NAME, "Source Column Name", STRING, Editable) \
    C(FMD_TOKEN_PATH_TO_ELEMENT, "Token Path To Element", STRING, Editable) \
    C(FMD_TOKEN_PATH_FROM_ELEMENT, "Token Path From Element", STRING, Editable)

class PreservationImportConditionConfigRecord
    : public RecordKind<PreservationImportConditionConfigRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{cc93b670-a011-450d-971b-0ba9107852d3}"));

    PRESERVATION_IMPORT_CONDITION_CONFIG_RECORD_COLUMNS(ME_KIND_FIELD)
};

/*
 * Describes code to be run and when to run it, as four record classes linked by GUID columns. An
 * executable holds the definition; a triggered or scheduled executable points to one through
 * FMD_EXECUTABLE_ID, and a scheduled one also points to a schedule through FMD_SCHEDULE_ID. The
 * links are plain GUID values, so these lists alone do not stop a row from naming a record that is
 * gone.
 */
#pragma once

// The record kinds of executables, triggered and scheduled executables, and
// schedules.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// Definition and description are LARGE_TEXT while the name is STRING, so the types are not
// interchangeable when a column is moved between lists.
#define EXECUTABLE_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DEFINITION, "Definition", LARGE_TEXT, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable)

class ExecutableRecord : public RecordKind<ExecutableRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{23a8dca3-3502-4bd6-9cc7-8b1c598652d7}"));

    EXECUTABLE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The context is given by domain and object type only. There is no object id, so a row applies to
// a type of object and not to a single one.
#define TRIGGERED_EXECUTABLE_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_CONTEXT_DOMAIN, "Context Domain", STRING, Editable) \
    C(FMD_CONTEXT_OBJECT_TYPE, "Context Object Type", STRING, Editable) \
    C(FMD_EXECUTABLE_ID, "Executable Id", GUID, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_ENABLED, "Enabled", INT, Editable)

class TriggeredExecutableRecord : public RecordKind<TriggeredExecutableRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{79ad0443-cfb7-45d0-8f38-77d08ef7e4d3}"));

    TRIGGERED_EXECUTABLE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Beyond the context of a triggered executable, this list can narrow the target by an object id or
// by a where text. Fulfilled and cancelled are two separate dates, and the list does not prevent
// both from being set. FMD_CANCELLED_BY is tagged UserId as the name service for its GUID; the
// schedule, executable and context object ids carry no such tag.
#define SCHEDULED_EXECUTABLE_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_CONTEXT_DOMAIN, "Context Domain", STRING, Editable) \
    C(FMD_CONTEXT_OBJECT_TYPE, "Context Object Type", STRING, Editable) \
    C(FMD_CONTEXT_OBJECT_ID, "Context Object Id", GUID, Editable) \
    C(FMD_CONTEXT_OBJECT_WHERE, "Context Object Where", STRING, Editable) \
    C(FMD_SCHEDULE_ID, "Schedule Id", GUID, Editable) \
    C(FMD_EXECUTABLE_ID, "Executable Id", GUID, Editable) \
    C(FMD_FULFILLED_DATE, "Fulfilled Date", TIMESTAMP, Editable) \
    C(FMD_CANCELLED_DATE, "Cancelled Date", TIMESTAMP, Editable) \
    C(FMD_CANCELLED_BY, "Cancelled By", GUID, Editable, UserId) \
    C(FMD_CANCEL_REASON, "Cancel Reason", STRING, Editable) \
    C(FMD_ENABLED, "Enabled", INT, Editable)

class ScheduledExecutableRecord : public RecordKind<ScheduledExecutableRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{40035688-d013-4fe0-be6f-5e36536c3717}"));

    SCHEDULED_EXECUTABLE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The interval is a bare LONG whose unit stands in FMD_UNITS, so the two must be read and changed
// together: an interval of 2 means nothing until the units are known.
#define SCHEDULE_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_FIRST_EXECUTION, "First Execution", TIMESTAMP, Editable) \
    C(FMD_REPEAT, "Repeat", STRING, Editable) \
    C(FMD_INTERVAL, "Interval", LONG, Editable) \
    C(FMD_UNITS, "Units", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable)

class ScheduleRecord : public RecordKind<ScheduleRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8f39e04a-037c-4e51-b243-9b1dcaf0c9e1}"));

    SCHEDULE_RECORD_COLUMNS(ME_KIND_FIELD)
};

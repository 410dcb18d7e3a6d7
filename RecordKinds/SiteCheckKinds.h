/*
 * Declares seven kinds whose columns reach the program by two routes. Inside each class the list
 * is applied to ME_KIND_FIELD and yields the FMD_ members; in Table() it is applied to ME_KIND_ROW
 * and yields the rows handed to Columns. The same FMD_ members then serve Table() as keys, sort
 * columns, indexes and roles, so renaming one means changing those uses too. InspectionRecord and
 * InspectionDetailRecord extend a base kind, while the other five stand alone and carry an
 * identifier.
 */
#pragma once

// The record kinds of site checks: inspections and their details in two
// generations, inspection types, inspection status definitions and daily
// reports.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindMixins.h"
#include "RecordKindColumns.h"

// C stands for a macro that gets four or five arguments here, the fifth being the service for user
// or team ids, so it must accept both. With ME_KIND_ROW as C, the first entry becomes
// ME_KIND_ROW(FMD_SPIID, "Id", STRING, ReadOnly). The entries have no separators between them; the
// macro passed in has to supply them. Each line but the last must end in a backslash, and a //
// comment on such a line would swallow all entries after it.
#define INSPECTION_RECORD_COLUMNS(C) \
    C(FMD_SPIID, "Id", STRING, ReadOnly) \
    C(FMD_INSPECTION_TYPE, "Inspection Type", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_SUBCONTRACTOR_PERSON, "Subcontractor Person", GUID, Editable, UserId) \
    C(FMD_SUBCONTRACTOR_TEAM, "Subcontractor Team", GUID, Editable, TeamId) \
    C(FMD_SCHEDULED_TIME, "Scheduled Time", TIMESTAMP, Editable) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable)

// The second template argument names the base kind and must agree with the table that Table()
// passes to ColumnsOf, here PrimaryNounRecord in both. Otherwise the C++ class and its table would
// inherit from different kinds.
class InspectionRecord : public RecordKind<InspectionRecord, PrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    // The reference is to one static object that lives until the program's end, so callers may
    // keep it and must not delete it.
    static const RecordKindTable::Kind& Table();

    // No semicolon follows, because the expansion ends its own declarations.
    INSPECTION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Lists only what a detail adds. The parent id, the key and the creation date come from the bases,
// as the DependentNounRecord, InstanceRecord and EntityRecord fields in Table() show.
#define INSPECTION_DETAIL_RECORD_COLUMNS(C) \
    C(FMD_SPIID, "Id", STRING, ReadOnly) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_SCHEDULED_TIME, "Scheduled Time", TIMESTAMP, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_SIGNEE_TEAM_NAME, "Signee Team Name", STRING, Editable) \
    C(FMD_SIGNEE_USER_NAME, "Signee User Name", STRING, Editable)

class InspectionDetailRecord : public RecordKind<InspectionDetailRecord, DependentNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    INSPECTION_DETAIL_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Starts with its own FMD_INSTANCE_ID because the class names no base kind that would supply one;
// Table() needs it both as the instance id and as the primary key.
#define INSPECTION_TYPE_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_INSPECTION_TYPE_CATEGORY, "Inspection Type Category", STRING, Editable) \
    C(FMD_INSPECTION_TYPE_NAME, "Inspection Type Name", STRING, Editable)

class InspectionType : public RecordKind<InspectionType> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Being inline, the constant can sit in a header included by many source files and still be
    // one object. The text is parsed at run time, and QUuid::fromString returns a null id for
    // malformed text instead of failing the build, so check a new identifier by hand.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{2af66f3b-4558-4a1a-af23-c938e5c86426}"));

    INSPECTION_TYPE_COLUMNS(ME_KIND_FIELD)
};

// The three read-only columns are the ones that Table() gives a role: instance id, modifying user
// and modification time.
#define INSPECTION_STATUS_DEFINITION_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_ASPECT, "Aspect", STRING, Editable) \
    C(FMD_DISPLAY_STATUS, "Display Status", STRING, Editable) \
    C(FMD_FUNCTIONAL_STATUS, "Functional Status", STRING, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class InspectionStatusDefinitionRecord : public RecordKind<InspectionStatusDefinitionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Must differ from every other kind's identifier, since Table() passes it to Kind as this
    // kind's identity.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{239fbc7f-98e7-4db3-96dc-c1f3309a0603}"));

    INSPECTION_STATUS_DEFINITION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Two entries carry the caption Location: FMD_LOCATION holds text and FMD_SPATIAL_NODE_LOCATION a
// GUID. A caption therefore does not identify a column; the FMD_ name does, and a repeated one
// would not compile. Both last-modified columns are Editable here but ReadOnly in
// DailyReportRecord.
#define N0_INSPECTION_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_SPIID, "Id", STRING, ReadOnly) \
    C(FMD_SUBCONTRACTOR, "Subcontractor", GUID, Editable, TeamId) \
    C(FMD_SUBCONTRACTOR_CONTACT, "Subcontractor Contact", GUID, Editable, UserId) \
    C(FMD_INSPECTION_TYPE, "Inspection Type", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_LOCATION, "Location", STRING, Editable) \
    C(FMD_SPATIAL_HIERARCHY, "Spatial Hierarchy", GUID, Editable) \
    C(FMD_SPATIAL_NODE_LOCATION, "Location", GUID, Editable) \
    C(FMD_PERMIT_NUM, "Permit #", STRING, Editable) \
    C(FMD_INCREMENT, "Increment", STRING, Editable) \
    C(FMD_CREATED_BY, "Created By", GUID, ReadOnly, UserId) \
    C(FMD_CREATED_DATE, "Created", TIMESTAMP, ReadOnly) \
    C(FMD_LAST_MODIFIED_DATE, "Last Modified", TIMESTAMP, Editable) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_SCHEDULED_TIME, "Scheduled Time", TIMESTAMP, Editable) \
    C(FMD_NOTE, "Note", LARGE_TEXT, Editable) \
    C(FMD_DRAWING_NUM, "Drawing #", STRING, Editable) \
    C(FMD_CSI_SPEC_SECTION, "CSI Spec Section", STRING, Editable) \
    C(FMD_TIO_REF_NUM, "TIO Ref #", LARGE_TEXT, Editable) \
    C(FMD_CHANGE_ORDER, "Change Order", STRING, Editable) \
    C(FMD_RFI, "RFI", STRING, Editable) \
    C(FMD_CREATING_INSTANCE_TYPE, "Creating Instance Type", STRING, ReadOnly) \
    C(FMD_CREATING_INSTANCE_ID, "Creating Instance Id", GUID, ReadOnly) \
    C(FMD_INACTIVE, "Inactive", INT, Editable) \
    C(FMD_LAST_MODIFIED_BY, "Last Modified By", GUID, Editable, UserId)

// OwnCreatedColumns is given this class itself, so that the mixin can reach the created columns
// declared here rather than inherited ones. Table() uses FMD_CREATED_BY and FMD_CREATED_DATE as
// well, so neither can be dropped from the list alone.
class N0_InspectionRecord
    : public RecordKind<N0_InspectionRecord>,
      public OwnCreatedColumns<N0_InspectionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{51311101-f18a-4fc3-9a5b-679db2b2afc1}"));

    N0_INSPECTION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// FMD_NOTE is STRING here but LARGE_TEXT in N0_InspectionRecord, so code that handles both kinds
// cannot assume one column type for notes.
#define N0_INSPECTION_DETAIL_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, ReadOnly) \
    C(FMD_SPIID, "Id", STRING, ReadOnly) \
    C(FMD_SUMMARY, "Summary", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_CREATED_BY, "Created By", GUID, ReadOnly, UserId) \
    C(FMD_CREATED_DATE, "Created", TIMESTAMP, ReadOnly) \
    C(FMD_LAST_MODIFIED_DATE, "Last Modified", TIMESTAMP, Editable) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_SCHEDULED_TIME, "Scheduled Time", TIMESTAMP, Editable) \
    C(FMD_NOTE, "Note", STRING, Editable) \
    C(FMD_SIGNEE_TEAM_NAME, "Signee Team Name", STRING, Editable) \
    C(FMD_SIGNEE_USER_NAME, "Signee User Name", STRING, Editable)

// OwnParentColumn takes this class as its argument because FMD_PARENT_INSTANCE_ID is declared
// here, not inherited from DependentNounRecord.
class N0_InspectionDetailRecord
    : public RecordKind<N0_InspectionDetailRecord>,
      public OwnParentColumn<N0_InspectionDetailRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{464d2996-b2d5-4113-a88f-978a40155ecb}"));

    N0_INSPECTION_DETAIL_RECORD_COLUMNS(ME_KIND_FIELD)
};

// All four creation and modification columns are read-only. As in N0_InspectionRecord, the caption
// Location stands on both a text and a GUID column.
#define DAILY_REPORT_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_CREATED_DATE, "Created", TIMESTAMP, ReadOnly) \
    C(FMD_CREATED_BY, "Created By", GUID, ReadOnly, UserId) \
    C(FMD_LAST_MODIFIED_DATE, "Last Modified", TIMESTAMP, ReadOnly) \
    C(FMD_LAST_MODIFIED_BY, "Last Modified By", GUID, ReadOnly, UserId) \
    C(FMD_LOCATION, "Location", STRING, Editable) \
    C(FMD_SPATIAL_HIERARCHY, "Spatial Hierarchy", GUID, Editable) \
    C(FMD_SPATIAL_NODE_LOCATION, "Location", GUID, Editable) \
    C(FMD_PERMIT_NUM, "Permit #", STRING, Editable) \
    C(FMD_TIME_IN, "Time In", TIMESTAMP, Editable) \
    C(FMD_TIME_OUT, "Time Out", TIMESTAMP, Editable) \
    C(FMD_WEATHER, "Weather", STRING, Editable) \
    C(FMD_LOG_TEXT, "Log", LARGE_TEXT, Editable) \
    C(FMD_CREATING_INSTANCE_TYPE, "Creating Instance Type", STRING, ReadOnly) \
    C(FMD_CREATING_INSTANCE_ID, "Creating Instance Id", GUID, ReadOnly) \
    C(FMD_INACTIVE, "Inactive", INT, Editable)

// Names no base kind, so the created columns are its own and it takes the same mixin as
// N0_InspectionRecord.
class DailyReportRecord
    : public RecordKind<DailyReportRecord>,
      public OwnCreatedColumns<DailyReportRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{a3b71f75-3848-4fd7-9201-274e9c795b30}"));

    DAILY_REPORT_RECORD_COLUMNS(ME_KIND_FIELD)
};

/*
 * Holds the column lists and classes for issues, with two ways of getting the common columns. The
 * current tracked issue and history classes build on PrimaryNounRecord and DependentNounRecord and
 * list only what is theirs; the others have no such base and spell out their instance id and any
 * audit columns. Each list is expanded once for the FMD_ members and once for the table rows. Both
 * history lists splice in an inspection detail list, so a change to that list reaches issue
 * history too.
 */
#pragma once

// The record kinds of issues, tracked issues and their history in two
// generations, issue description templates and the open status of issue
// statuses.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "SiteCheckKinds.h"
#include "RecordKindMixins.h"
#include "RecordKindColumns.h"

// Two ids live side by side: FMD_INSTANCE_ID is the GUID used as key, while FMD_SPIID is the text
// shown as "Id". The columns that record origin and change are ReadOnly, and the descriptive ones
// are Editable. UserId and TeamId select the name service for a GUID, so swapping them would look
// up a person among teams.
#define ISSUE_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_SPIID, "Id", STRING, ReadOnly) \
    C(FMD_SCOPE, "Scope", STRING, ReadOnly) \
    C(FMD_SUBTYPE, "Subtype", STRING, ReadOnly) \
    C(FMD_SUMMARY, "Summary", STRING, Editable) \
    C(FMD_NOTE, "Note", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_OPENED_DATE, "Opened", TIMESTAMP, ReadOnly) \
    C(FMD_OPENED_BY, "Opened By", GUID, ReadOnly, UserId) \
    C(FMD_LAST_MODIFIED_DATE, "Last Modified", TIMESTAMP, ReadOnly) \
    C(FMD_LAST_MODIFIED_BY, "Last Modified By", GUID, ReadOnly, UserId) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_LOCATION, "Location", STRING, Editable) \
    C(FMD_SOURCE, "Source", STRING, Editable) \
    C(FMD_PERMIT_NUM, "Permit #", STRING, Editable) \
    C(FMD_RESOLUTION_NOTE, "Resolution Note", STRING, Editable)

// RecordKind is given no base kind here, so the instance id and the dates have to be in this
// class's own list.
class IssueRecord : public RecordKind<IssueRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{46e8c46c-471b-4a88-b7df-1ef07f2c7738}"));

    ISSUE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Maps an issue status to an open status, both as STRING. The text has to agree with the status
// stored on the issues, since no id links the two.
#define ISSUE_OPEN_STATUS_CONFIGURATION_RECORD_COLUMNS(C) \
    C(FMD_ISSUE_STATUS, "Issue Status", STRING, Editable) \
    C(FMD_OPEN_STATUS, "Open Status", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class IssueOpenStatusConfigurationRecord : public RecordKind<IssueOpenStatusConfigurationRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{4381bda4-30ac-4300-a0c6-30237d45b50e}"));

    ISSUE_OPEN_STATUS_CONFIGURATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The list starts straight with the issue's own data; the key is the FMD_INSTANCE_ID of
// InstanceRecord. FMD_SPIID is Editable here, unlike in the "Issues" kind. Person and team are
// separate GUID columns for both the subcontractor and the responsible party, and the list does
// not require that the person belongs to the team.
#define TRACKED_ISSUE_RECORD_COLUMNS(C) \
    C(FMD_SPIID, "Id", STRING, Editable) \
    C(FMD_PRIORITY, "Priority", STRING, Editable) \
    C(FMD_SUBTYPE, "Subtype", STRING, Editable) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_SUMMARY, "Summary", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_SUBCONTRACTOR_PERSON, "Subcontractor Person", GUID, Editable, UserId) \
    C(FMD_SUBCONTRACTOR_TEAM, "Subcontractor Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_DUE_DATE, "Due Date", TIMESTAMP, Editable) \
    C(FMD_RESOLUTION_DATE, "Resolution Date", TIMESTAMP, Editable) \
    C(FMD_RESOLUTION_NOTE, "Resolution Note", STRING, Editable)

// There is no kTableId in this class, so code written for any kind in general cannot rely on that
// member.
class TrackedIssueRecord : public RecordKind<TrackedIssueRecord, PrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    TRACKED_ISSUE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A history event of an issue has the columns of an inspection's detail, then
// a due date.
#define TRACKED_ISSUE_HISTORY_RECORD_COLUMNS(C) \
    INSPECTION_DETAIL_RECORD_COLUMNS(C) \
    C(FMD_DUE_DATE, "Due Date", TIMESTAMP, Editable)

// DependentNounRecord supplies the parent id field that ties an event to its issue, which is why
// the parent column is not listed with the due date.
class TrackedIssueHistoryRecord
    : public RecordKind<TrackedIssueHistoryRecord, DependentNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // The inspection list is expanded at this point, not where the macro above is defined, so it
    // must be defined by now. If that list ever gained an FMD_DUE_DATE of its own, the class would
    // declare the member twice and fail to compile.
    TRACKED_ISSUE_HISTORY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A template is chosen by text: type, subtype and description are STRING columns with no link to
// an issue record. There are no created or modified columns, so the table keeps no trace of who
// changed a template.
#define ISSUE_DESCRIPTION_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_ISSUE_TYPE, "Issue Type", STRING, Editable) \
    C(FMD_ISSUE_DESCRIPTION, "Issue Description", STRING, Editable) \
    C(FMD_SUBTYPE, "Subtype", STRING, Editable)

class IssueDescriptionTemplateRecord : public RecordKind<IssueDescriptionTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{2f40e630-abe5-4133-a3d1-ba31d493d76b}"));

    ISSUE_DESCRIPTION_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Names and types differ from the current tracked issue, so rows cannot be copied column by
// column. FMD_SUBCONTRACTOR is a team and FMD_SUBCONTRACTOR_CONTACT a person, where the current
// list has FMD_SUBCONTRACTOR_TEAM and FMD_SUBCONTRACTOR_PERSON; the summary is LARGE_TEXT here and
// STRING there. Created and modified columns are Editable; only the instance id and the two
// creating-instance columns are ReadOnly. FMD_SPATIAL_NODE_LOCATION is a GUID although its label
// is just "Location".
#define N0_TRACKED_ISSUE_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_SPIID, "Id", STRING, Editable) \
    C(FMD_CREATED_DATE, "Created", TIMESTAMP, Editable) \
    C(FMD_CREATED_BY, "Created By", GUID, Editable, UserId) \
    C(FMD_LAST_MODIFIED_DATE, "Last Modified", TIMESTAMP, Editable) \
    C(FMD_LAST_MODIFIED_BY, "Last Modified By", GUID, Editable, UserId) \
    C(FMD_WORKSPACE, "Workspace", STRING, Editable) \
    C(FMD_MAJOR_DISCIPLINE, "Major Discipline", STRING, Editable) \
    C(FMD_CORE_UPN, "Core UPN", STRING, Editable) \
    C(FMD_DISCIPLINE, "Discipline", STRING, Editable) \
    C(FMD_SUB_UPN, "Sub UPN", STRING, Editable) \
    C(FMD_SUBTYPE, "Subtype", STRING, Editable) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_SUMMARY, "Summary", LARGE_TEXT, Editable) \
    C(FMD_CX_ITEM_NUMBER, "Cx Item Number", STRING, Editable) \
    C(FMD_CX_ITEM_DESCRIPTION, "Cx Item Description", STRING, Editable) \
    C(FMD_CAMPUS, "Campus", STRING, Editable) \
    C(FMD_BUILDING, "Building", STRING, Editable) \
    C(FMD_LEVEL, "Level", STRING, Editable) \
    C(FMD_ROOM, "Room", STRING, Editable) \
    C(FMD_MILESTONE, "Milestone", STRING, Editable) \
    C(FMD_PACKAGE, "Package", STRING, Editable) \
    C(FMD_WBS, "WBS", STRING, Editable) \
    C(FMD_SUBCONTRACTOR, "Subcontractor", GUID, Editable, TeamId) \
    C(FMD_SUBCONTRACTOR_CONTACT, "Subcontractor Contact", GUID, Editable, UserId) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_OPEN_STATUS, "Open Status", STRING, Editable) \
    C(FMD_CX_PHASE, "Cx Phase", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_DUE_DATE, "Due Date", TIMESTAMP, Editable) \
    C(FMD_SPATIAL_HIERARCHY, "Spatial Hierarchy", GUID, Editable) \
    C(FMD_SPATIAL_NODE_LOCATION, "Location", GUID, Editable) \
    C(FMD_PERMIT_NUM, "Permit #", STRING, Editable) \
    C(FMD_RESOLUTION_DATE, "Resolution Date", TIMESTAMP, Editable) \
    C(FMD_RESOLUTION_NOTE, "Resolution Note", STRING, Editable) \
    C(FMD_CREATING_INSTANCE_TYPE, "Creating Instance Type", STRING, ReadOnly) \
    C(FMD_CREATING_INSTANCE_ID, "Creating Instance Id", GUID, ReadOnly) \
    C(FMD_INACTIVE, "Inactive", INT, Editable)

// The mixin receives the class itself, which lets it work with the created columns this class
// defines, as there is no EntityRecord base to supply them. The using line inherits constructors
// from RecordKind only; the mixin base is default-initialised.
class N0_TrackedIssueRecord
    : public RecordKind<N0_TrackedIssueRecord>,
      public OwnCreatedColumns<N0_TrackedIssueRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{68d6449a-445f-4709-8045-faf3db32582f}"));

    N0_TRACKED_ISSUE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Likewise in the earlier generation.
#define N0_TRACKED_ISSUE_HISTORY_RECORD_COLUMNS(C) \
    N0_INSPECTION_DETAIL_RECORD_COLUMNS(C) \
    C(FMD_DUE_DATE, "Due Date", TIMESTAMP, Editable)

// The parent id is a column of this kind itself and not one inherited from DependentNounRecord,
// hence the parent mixin in place of a noun base. The fields that Table() names for roles, key and
// index must all stay reachable in this class.
class N0_TrackedIssueHistoryRecord
    : public RecordKind<N0_TrackedIssueHistoryRecord>,
      public OwnParentColumn<N0_TrackedIssueHistoryRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // The current history class has no table id, so this one belongs to the earlier kind alone and
    // must not be used to find the current history.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{e7e040c9-20d4-4d5c-b49b-31c44ff37da8}"));

    // The due date is the one member added to the earlier inspection detail list; any other field
    // is changed there, which also affects whatever else expands that list.
    N0_TRACKED_ISSUE_HISTORY_RECORD_COLUMNS(ME_KIND_FIELD)
};

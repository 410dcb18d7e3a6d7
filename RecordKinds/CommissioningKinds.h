/*
 * Gives each commissioning table a class whose static fields stand for its columns, so that code
 * names a column by symbol and a misspelt name fails to compile. Item, phase and template classes
 * list only what they add to a base record, while the others name no base and list their instance
 * id and modification columns too. The order of a list is the order in which rows reach the table.
 * Entries carry no separators and have four or five arguments, so a macro passed as C must accept
 * both forms and supply its own punctuation.
 */
#pragma once

// The record kinds of commissioning: items, phases and their templates, task
// dependencies, and the earlier client tables of items, phases, phase
// configuration, phase sets and UPNs.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "CertificateKinds.h"
#include "RecordKindColumns.h"

// The two nested lists receive the same C, so their columns land in place: the responsible party
// between Template Name and Description, the dates at the end. Do not put a line comment inside a
// list, because the backslashes join the lines before comments are removed and the rest of the
// list would vanish into it.
#define CX_ITEM_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_NAME, "Template Name", STRING, Editable) \
    RESPONSIBLE_PARTY_COLUMNS(C) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_CX_ITEM_ID, "Cx Item Id", STRING, Editable) \
    C(FMD_CX_ITEM_TYPE, "Cx Item Type", STRING, Editable) \
    C(FMD_DISCIPLINE, "Discipline", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    START_AND_FINISH_DATE_COLUMNS(C)

// The instance id and template id are not in the list above; Table() reaches them through the base
// records' names.
class CxItemRecord : public RecordKind<CxItemRecord, TemplatedPrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    // The returned reference stays valid until static objects are destroyed at exit, so callers
    // may keep it and must not delete it.
    static const RecordKindTable::Kind& Table();

    // Expanded in the public section, which makes each column available as, for example,
    // CxItemRecord::FMD_STATUS. A column given the same name as one in the base would hide the
    // base field.
    CX_ITEM_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A phase of an item has the columns of a certificate's phase.
#define CX_ITEM_PHASE_RECORD_COLUMNS(C) CERTIFICATE_PHASE_RECORD_COLUMNS(C)

// Its list is an alias, so a column added to or removed from the certificate phase list changes
// this table as well.
class CxItemPhaseRecord : public RecordKind<CxItemPhaseRecord, TemplatedDependentNounRecord> {
public:
    using RecordKind::RecordKind;
    // Sorts on FMD_ORDINAL, which the list defined in this header does not spell out; it has to
    // keep coming from the certificate phase list or a base record.
    static const RecordKindTable::Kind& Table();

    // The expansion gives this class its own fields, distinct from the certificate phase's fields
    // of the same names. Use the field of the class whose table is meant.
    CX_ITEM_PHASE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Only the ordinal is added; the other columns of an item template come from
// PrimaryTemplateRecord.
#define CX_ITEM_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable)

// Table() sets no default order for this kind, so code that wants templates by ordinal has to ask
// for it.
class CxItemTemplateRecord : public RecordKind<CxItemTemplateRecord, PrimaryTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Parsed at run time: QUuid::fromString returns a null id for malformed text, so a typing
    // error here would compile. Table() copies nothing from it until first called, so that call
    // must come after this static has been initialised.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{9a42d186-727a-4468-82bd-97424c9aa7a7}"));

    CX_ITEM_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Repeats the item template's single column as a separate list, so either table can gain columns
// without affecting the other.
#define CX_ITEM_PHASE_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable)

// Derives from the dependent template base, the counterpart of the dependent base used by
// CxItemPhaseRecord, because a phase template belongs to an item template.
class CxItemPhaseTemplateRecord
    : public RecordKind<CxItemPhaseTemplateRecord, DependentTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Must differ from the item template's id, since both kinds pass theirs to Kind as the table
    // id.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{a7800d96-50f1-4a85-8738-3832b3af2222}"));

    CX_ITEM_PHASE_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Each end of a dependency is held twice, as a text id and as a GUID. Nothing in this list ties
// the two together, so code that changes one must keep the other in step.
#define TASK_DEPENDENCY_RECORD_COLUMNS(C) \
    C(FMD_TASK_TYPE, "Task Type", STRING, Editable) \
    C(FMD_ID_A, "Id A", STRING, Editable) \
    C(FMD_GUID_A, "GUID A", GUID, Editable) \
    C(FMD_ID_B, "Id B", STRING, Editable) \
    C(FMD_GUID_B, "GUID B", GUID, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, Editable)

// Names no base record, which is why the instance id and modification columns appear in its own
// list.
class TaskDependencyRecord : public RecordKind<TaskDependencyRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Hexadecimal case does not matter to QUuid, so the upper-case digits parse to the same value
    // as lower-case ones.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{75C83AE0-1E66-428D-AD08-511363AFF95F}"));

    TASK_DEPENDENCY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The fifth argument, where present, says what a GUID refers to: TeamId for a team, UserId for a
// person. The spatial and instance id columns are plain GUIDs without it. On/off values such as
// Inactive are declared INT.
#define OLD_ORVEL_CX_ITEM_RECORD_COLUMNS(C) \
    C(FMD_WORKSPACE, "Workspace", STRING, Editable) \
    C(FMD_MAJOR_DISCIPLINE, "Major Discipline", STRING, Editable) \
    C(FMD_CORE_UPN, "Core UPN", INT, Editable) \
    C(FMD_DISCIPLINE, "Discipline", STRING, Editable) \
    C(FMD_SUB_UPN, "Sub UPN", INT, Editable) \
    C(FMD_UPI, "UPI", STRING, Editable) \
    C(FMD_CX_ITEM_TYPE, "Cx Item Type", STRING, Editable) \
    C(FMD_CX_ITEM_EQUIPMENT_TYPE, "Cx Item Equipment Type", STRING, Editable) \
    C(FMD_CX_ITEM_ID, "Cx Item ID", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_CX_ITEM_DESCRIPTION, "Cx Item Description", STRING, Editable) \
    C(FMD_SCHEDULED_DATE_BASELINE, "Baseline Date", TIMESTAMP, Editable) \
    C(FMD_SCHEDULED_DATE_FORECAST, "Forecast Date", TIMESTAMP, Editable) \
    C(FMD_DATE_COMPLETED, "Date Completed", TIMESTAMP, Editable) \
    C(FMD_CAMPUS, "Campus", STRING, Editable) \
    C(FMD_BUILDING, "Building", STRING, Editable) \
    C(FMD_LEVEL, "Level", STRING, Editable) \
    C(FMD_ROOM, "Room", STRING, Editable) \
    C(FMD_SPATIAL_HIERARCHY, "Spatial Hierarchy", GUID, Editable) \
    C(FMD_SPATIAL_NODE_LOCATION, "Spatial Node Location", GUID, Editable) \
    C(FMD_EQUIPMENT_ID, "Equipment Id", STRING, Editable) \
    C(FMD_MILESTONE, "Milestone", STRING, Editable) \
    C(FMD_PACKAGE, "Package", STRING, Editable) \
    C(FMD_WBS, "WBS", STRING, Editable) \
    C(FMD_DB_RESPONSIBLE_TEAM, "DB Responsible Team", GUID, Editable, TeamId) \
    C(FMD_DB_RESPONSIBLE_PERSON, "DB Responsible Person", GUID, Editable, UserId) \
    C(FMD_SUB_RESPONSIBLE_TEAM, "Sub Responsible Team", GUID, Editable, TeamId) \
    C(FMD_SUB_RESPONSIBLE_PERSON, "Sub Responsible Person", GUID, Editable, UserId) \
    C(FMD_ORVEL_OWNER, "Orvel Owner", GUID, Editable, UserId) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly) \
    C(FMD_EXT_ID_1, "Ext Id 1", STRING, Editable) \
    C(FMD_EXT_ID_2, "Ext Id 2", STRING, Editable) \
    C(FMD_EXT_PREDECESSOR_IDS, "Ext Predecessor Ids", STRING, Editable) \
    C(FMD_INACTIVE, "Inactive", INT, Editable) \
    C(FMD_NEW_REUSED_FUTURE, "New, Reused, Future", STRING, Editable) \
    C(FMD_AUX_1, "Aux 1", STRING, Editable) \
    C(FMD_AUX_2, "Aux 2", STRING, Editable)

// Table() gives this kind the same type hint as CxItemRecord, so the hint alone does not tell the
// two apart; the table id does.
class OLD_OrvelCxItemRecord : public RecordKind<OLD_OrvelCxItemRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{0f9f16c4-a116-41ea-9973-ee02a92c1a43}"));

    // FMD_CX_ITEM_ID and other names also exist in CxItemRecord, but these are separate fields
    // with their own captions and types. Description, for instance, is LARGE_TEXT there and the
    // item description is STRING here.
    OLD_ORVEL_CX_ITEM_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The parent id is ReadOnly, so a phase is not moved to another item by editing that column,
// whereas its ordinal is Editable and can be rearranged.
#define OLD_ORVEL_CX_ITEM_PHASE_RECORD_COLUMNS(C) \
    C(FMD_PHASE_NAME, "Phase", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_SCHEDULED_DATE_BASELINE, "Baseline Date", TIMESTAMP, Editable) \
    C(FMD_SCHEDULED_DATE_FORECAST, "Forecast Date", TIMESTAMP, Editable) \
    C(FMD_DATE_COMPLETED, "Date Completed", TIMESTAMP, Editable) \
    C(FMD_DURATION, "Duration", FLOAT, Editable) \
    C(FMD_DEADLINE, "Deadline", TIMESTAMP, Editable) \
    C(FMD_PERCENT_COMPLETE, "% Complete", INT, Editable) \
    C(FMD_NOTE, "Note", LARGE_TEXT, Editable) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_SIGNEE_TEAM_NAME, "Signee Team Name", STRING, Editable) \
    C(FMD_SIGNEE_USER_NAME, "Signee User Name", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly) \
    C(FMD_EXT_ID_1, "Ext Id 1", STRING, Editable) \
    C(FMD_EXT_ID_2, "Ext Id 2", STRING, Editable) \
    C(FMD_EXT_PREDECESSOR_IDS, "Ext Predecessor Ids", STRING, Editable) \
    C(FMD_INACTIVE, "Inactive", INT, Editable)

// Shares its type hint with CxItemPhaseRecord but not its base, so the parent id must be taken
// from this class and not from DependentNounRecord.
class OLD_OrvelCxItemPhaseRecord : public RecordKind<OLD_OrvelCxItemPhaseRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{b5700571-ca06-4835-bb24-1b5e5128525e}"));

    OLD_ORVEL_CX_ITEM_PHASE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The Uses and Is columns are flags declared INT. Each is independent in the list, and nothing
// here stops a row from being marked as both a minor and a major checkpoint.
#define OLD_ORVEL_CX_ITEM_PHASE_CONFIGURATION_RECORD_COLUMNS(C) \
    C(FMD_PHASE_NAME, "Phase", STRING, Editable) \
    C(FMD_USES_CHECKLISTS, "Uses Checklists", INT, Editable) \
    C(FMD_USES_NCR, "Uses NCR", INT, Editable) \
    C(FMD_USES_COR, "Uses COR", INT, Editable) \
    C(FMD_USES_DWN, "Uses DWN", INT, Editable) \
    C(FMD_IS_MINOR_CHECKPOINT, "Is Minor Checkpoint", INT, Editable) \
    C(FMD_IS_MAJOR_CHECKPOINT, "Is Major Checkpoint", INT, Editable) \
    C(FMD_IS_PARALLEL, "Is Parallel", INT, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_RESPONSIBLE_GROUP, "Responsible Group", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

// Holds settings by phase name and has no parent id column, so a row is not bound to a particular
// item.
class OLD_OrvelCxItemPhaseConfigurationRecord
    : public RecordKind<OLD_OrvelCxItemPhaseConfigurationRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{d878f91e-7bab-4e1f-9f50-5cb24b9d8acd}"));

    OLD_ORVEL_CX_ITEM_PHASE_CONFIGURATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Refers to workspace and phase by name only. Renaming either elsewhere leaves these rows with the
// old text unless they are updated too.
#define OLD_ORVEL_CX_ITEM_PHASE_SET_RECORD_COLUMNS(C) \
    C(FMD_WORKSPACE_NAME, "Workspace Name", STRING, Editable) \
    C(FMD_PHASE_NAME, "Phase", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

// One row stands for one phase in one workspace's set; the set itself is the group of rows sharing
// a workspace name.
class OLD_OrvelCxItemPhaseSetRecord : public RecordKind<OLD_OrvelCxItemPhaseSetRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{037291bc-ce09-41dc-b304-ec60232f1d3a}"));

    OLD_ORVEL_CX_ITEM_PHASE_SET_RECORD_COLUMNS(ME_KIND_FIELD)
};

// UPN is a single INT here, whereas the item list above splits it into core and sub UPN columns.
#define ORVEL_UPN_RECORD_COLUMNS(C) \
    C(FMD_WORKSPACE, "Workspace", STRING, Editable) \
    C(FMD_SECTION, "Section", STRING, Editable) \
    C(FMD_SUBSECTION, "Subsection", STRING, Editable) \
    C(FMD_UPN, "UPN", INT, Editable) \
    C(FMD_UPI, "UPI", STRING, Editable) \
    C(FMD_SYSTEM_NAME, "System Name", STRING, Editable) \
    C(FMD_WBS, "WBS", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_LAST_UPDATED_BY, "Updated By", GUID, ReadOnly, UserId) \
    C(FMD_LAST_UPDATED_DATE, "Updated Date", TIMESTAMP, ReadOnly)

// Unlike its neighbours it calls the modification columns FMD_LAST_UPDATED_BY and
// FMD_LAST_UPDATED_DATE, so code must not assume FMD_MODIFIED_BY exists on each kind.
class OrvelUPNRecord : public RecordKind<OrvelUPNRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{f9eca18c-bf63-4838-9217-22f5f64cbaf8}"));

    ORVEL_UPN_RECORD_COLUMNS(ME_KIND_FIELD)
};

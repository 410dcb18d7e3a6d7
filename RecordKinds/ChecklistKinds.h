/*
 * Declares the checklist record classes, whose fields and table rows come from the same lists. The
 * kinds by noun build on a shared base kind and list what they add. The question category and the
 * OLD_ kinds give RecordKind no base kind, so their lists hold the ids and modified columns as
 * well. Fields of the same name in different classes are separate definitions and can differ in
 * type, caption or position, so a field has to be taken from the class of the record in hand.
 */
#pragma once

// The record kinds of checklists and the answers to their questions, in three
// generations, with the question categories of a template and the checklist
// placeholder.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// The first own columns of both checklist kinds by noun.
#define CHECKLIST_ITEM_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_SPIID, "Spiid", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_PRIORITY, "Priority", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable)

// The shared list supplies the first seven columns, so Resolution Date is the eighth and last but
// two. A column added to the shared list moves these three and also changes N2_ChecklistRecord.
#define CHECKLIST_RECORD_COLUMNS(C) \
    CHECKLIST_ITEM_COLUMNS(C) \
    C(FMD_RESOLUTION_DATE, "Resolution Date", TIMESTAMP, Editable) \
    C(FMD_RESOLVED_BY, "Resolved By", GUID, Editable, UserId) \
    C(FMD_RESOLUTION_NOTE, "Resolution Note", LARGE_TEXT, Editable)

// Declares no table id, and its Table() passes none to Kind. The template id and instance id used
// for sorting are inherited fields.
class ChecklistRecord : public RecordKind<ChecklistRecord, TemplatedPrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Expanding the shared list here makes fields that belong to this class:
    // ChecklistRecord::FMD_STATUS and N2_ChecklistRecord::FMD_STATUS are two definitions.
    CHECKLIST_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Ends with the access groups where the list above has the resolution columns, so the two lists
// differ from the eighth column on.
#define N2_CHECKLIST_RECORD_COLUMNS(C) \
    CHECKLIST_ITEM_COLUMNS(C) \
    C(FMD_READ_ACCESS_GROUP, "Read Access Group", GUID, Editable) \
    C(FMD_WRITE_ACCESS_GROUP, "Write Access Group", GUID, Editable)

// Derives from the templated noun kind and not from ChecklistRecord, so it has no resolution
// fields and can't be passed where a ChecklistRecord is expected. The link between the two is the
// table information its Table() refers to.
class N2_ChecklistRecord : public RecordKind<N2_ChecklistRecord, TemplatedPrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    N2_CHECKLIST_RECORD_COLUMNS(ME_KIND_FIELD)
};

// An answer has a column for each of four value types, and the list itself doesn't mark which one
// holds the value. The checklist id isn't listed because the parent id comes from the base kind.
#define CHECKLIST_QUESTION_RESPONSE_RECORD_COLUMNS(C) \
    C(FMD_SIGNEE_USER_NAME, "Signee User Name", STRING, Editable) \
    C(FMD_SIGNEE_TEAM_NAME, "Signee Team Name", STRING, Editable) \
    C(FMD_STRING_ANSWER, "String Answer", LARGE_TEXT, Editable) \
    C(FMD_GUID_ANSWER, "Guid Answer", GUID, Editable) \
    C(FMD_DATETIME_ANSWER, "Date Time Answer", TIMESTAMP, Editable) \
    C(FMD_FLOAT_ANSWER, "Float Answer", FLOAT, Editable)

// The parent id inherited from DependentNounRecord ties an answer to its checklist, and the table
// sorts and indexes by it.
class ChecklistQuestionResponseRecord
    : public RecordKind<ChecklistQuestionResponseRecord, TemplatedDependentNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    CHECKLIST_QUESTION_RESPONSE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The parent category id lets categories form a tree. Template id and category id together form
// the key, and the last two columns fill the modified roles, so Table() has to follow if one of
// these four is renamed.
#define CHECKLIST_QUESTION_CATEGORY_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_ID, "Template Id", GUID, Editable) \
    C(FMD_CATEGORY_ID, "Category Id", GUID, ReadOnly) \
    C(FMD_CATEGORY_NAME, "Category Name", STRING, Editable) \
    C(FMD_PARENT_CATEGORY_ID, "Parent Category Id", GUID, Editable) \
    C(FMD_SORT_ORDER, "Sort Order", INT, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

// Without a second argument to RecordKind there is no base kind to bring an instance id, which is
// why Table() names FMD_CATEGORY_ID for that role.
class ChecklistQuestionCategoryRecord : public RecordKind<ChecklistQuestionCategoryRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Text that QUuid::fromString can't parse gives a null id and no compile error, so copy an id
    // whole. The same holds for the other table ids below.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{2c55667d-3394-4cf2-b774-021855a1a975}"));

    CHECKLIST_QUESTION_CATEGORY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// One column of its own; the core instance type shown beside it comes from
// AbstractInstanceExtensionRecord.
#define CHECKLIST_PLACEHOLDER_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_CLASS_ID, "Template Class Id", GUID, Editable)

class ChecklistPlaceholderRecord
    : public RecordKind<ChecklistPlaceholderRecord, AbstractInstanceExtensionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8a61a28f-627d-41c3-b20f-46c6415518e9}"));

    CHECKLIST_PLACEHOLDER_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The checklist id is the second column, after the template id. FMD_SPIID has the caption "Id"
// here but "Spiid" in the shared list above, and the description is STRING here but LARGE_TEXT
// there, so neither captions nor types carry over between the generations.
#define OLD_CHECKLIST_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_ID, "Template Id", GUID, Editable) \
    C(FMD_CHECKLIST_ID, "Checklist Id", GUID, ReadOnly) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_PRIORITY, "Priority", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_CREATED_BY, "Created By", GUID, Editable, UserId) \
    C(FMD_CREATED_AT, "Created At", TIMESTAMP, Editable) \
    C(FMD_LAST_MODIFIED, "Last Modified", TIMESTAMP, Editable) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_LOCATION, "Location", STRING, Editable) \
    C(FMD_READ_ACCESS_GROUP, "Read Access Group", GUID, Editable) \
    C(FMD_WRITE_ACCESS_GROUP, "Write Access Group", GUID, Editable) \
    C(FMD_SPIID, "Id", STRING, Editable) \
    C(FMD_SPATIAL_HIERARCHY, "Spatial Hierarchy", GUID, Editable) \
    C(FMD_SPATIAL_NODE_LOCATION, "Spatial Node Location", GUID, Editable)

// The creation columns of this list stand in for the modified roles in Table(), so they can't be
// dropped as mere history.
class OLD_ChecklistRecord : public RecordKind<OLD_ChecklistRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{b0f32d5c-7e13-4b0d-873a-5166932e3f7a}"));

    OLD_CHECKLIST_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Starts with the same five columns as the list above and then parts from it: the sixth is
// Responsible Team here and Created By there. Positions from one list must not be used with the
// other. Of the 32 columns, the checklist id is the one marked ReadOnly.
#define OLD_ORVEL_CHECKLIST_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_ID, "Template Id", GUID, Editable) \
    C(FMD_CHECKLIST_ID, "Checklist Id", GUID, ReadOnly) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_PRIORITY, "Priority", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_READ_ACCESS_GROUP, "Read Access Group", GUID, Editable) \
    C(FMD_WRITE_ACCESS_GROUP, "Write Access Group", GUID, Editable) \
    C(FMD_SPIID, "Id", STRING, Editable) \
    C(FMD_SPATIAL_HIERARCHY, "Spatial Hierarchy", GUID, Editable) \
    C(FMD_SPATIAL_NODE_LOCATION, "Spatial Node Location", GUID, Editable) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_WORKSPACE, "Workspace", STRING, Editable) \
    C(FMD_MAJOR_DISCIPLINE, "Major Discipline", STRING, Editable) \
    C(FMD_CORE_UPN, "Core UPN", STRING, Editable) \
    C(FMD_DISCIPLINE, "Discipline", STRING, Editable) \
    C(FMD_SUB_UPN, "Sub UPN", STRING, Editable) \
    C(FMD_CX_ITEM_NUMBER, "Cx Item Number", STRING, Editable) \
    C(FMD_CX_ITEM_DESCRIPTION, "Cx Item Description", STRING, Editable) \
    C(FMD_CAMPUS, "Campus", STRING, Editable) \
    C(FMD_BUILDING, "Building", STRING, Editable) \
    C(FMD_LEVEL, "Level", STRING, Editable) \
    C(FMD_ROOM, "Room", STRING, Editable) \
    C(FMD_MILESTONE, "Milestone", STRING, Editable) \
    C(FMD_PACKAGE, "Package", STRING, Editable) \
    C(FMD_WBS, "WBS", STRING, Editable) \
    C(FMD_CX_PHASE, "Cx Phase", STRING, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, Editable, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, Editable) \
    C(FMD_CREATED_AT, "Created At", TIMESTAMP, Editable) \
    C(FMD_CREATED_BY, "Created By", GUID, Editable, UserId)

// Has both creation and modification columns. Table() takes the user from the former and the time
// from the latter, so check there before changing either pair.
class OLD_OrvelChecklistRecord : public RecordKind<OLD_OrvelChecklistRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{951d2d20-188f-4e2a-8e87-37738c24aeb6}"));

    OLD_ORVEL_CHECKLIST_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Question id and the two modified columns are read-only, the rest editable. The category id is a
// GUID, as is the id of ChecklistQuestionCategoryRecord, while the sort order places a question
// within its template.
#define OLD_CHECKLIST_QUESTION_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_ID, "Template Id", GUID, Editable) \
    C(FMD_QUESTION_ID, "Question Id", GUID, ReadOnly) \
    C(FMD_QUESTION_TEXT, "Question Text", STRING, Editable) \
    C(FMD_QUESTION_TYPE, "Question Type", STRING, Editable) \
    C(FMD_INPUT_RANGE, "Input Range", STRING, Editable) \
    C(FMD_RESOLUTION_CRITERIA, "Resolution Criteria", STRING, Editable) \
    C(FMD_CATEGORY_ID, "Category Id", GUID, Editable) \
    C(FMD_SORT_ORDER, "Sort Order", INT, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

// Template id and question id form the key, so a question id needs to be unique within its
// template.
class OLD_ChecklistQuestionRecord : public RecordKind<OLD_ChecklistQuestionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{7c128e5f-3d2b-49ad-bc47-17b181dfe3ac}"));

    OLD_CHECKLIST_QUESTION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// FMD_USER and FMD_TIMESTAMP fill the modified roles in Table() although their names don't say so.
// The signee columns come last, team before user, whereas the newer response list starts with
// them, user first.
#define OLD_CHECKLIST_QUESTION_RESPONSE_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_ID, "Template Id", GUID, Editable) \
    C(FMD_RESPONSE_ID, "Response Id", GUID, ReadOnly) \
    C(FMD_CHECKLIST_ID, "Checklist Id", GUID, Editable) \
    C(FMD_QUESTION_ID, "Question Id", GUID, Editable) \
    C(FMD_STRING_ANSWER, "String Answer", STRING, Editable) \
    C(FMD_GUID_ANSWER, "Guid Answer", GUID, Editable) \
    C(FMD_DATETIME_ANSWER, "Date Time Answer", TIMESTAMP, Editable) \
    C(FMD_FLOAT_ANSWER, "Float Answer", FLOAT, Editable) \
    C(FMD_TIMESTAMP, "Timestamp", TIMESTAMP, Editable) \
    C(FMD_USER, "User", GUID, Editable, UserId) \
    C(FMD_SIGNEE_TEAM_NAME, "Signee Team Name", STRING, Editable) \
    C(FMD_SIGNEE_USER_NAME, "Signee User Name", STRING, Editable)

// With no base kind there is no parent id; the answer's checklist is an ordinary column,
// FMD_CHECKLIST_ID, which is also part of the key.
class OLD_ChecklistQuestionResponseRecord : public RecordKind<OLD_ChecklistQuestionResponseRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{835d2808-29d7-4d67-a956-ead846e0241b}"));

    OLD_CHECKLIST_QUESTION_RESPONSE_RECORD_COLUMNS(ME_KIND_FIELD)
};

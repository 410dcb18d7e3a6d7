/*
 * Declares the record classes of checklist templates, template questions and template classes. A
 * class hands itself and, where it has one, its base kind to RecordKind, then expands its column
 * list into its own fields. The base kind has to match the one Table() passes to ColumnsOf. The
 * template class history also draws on a mixin, because it keeps its parent id in a column of its
 * own.
 */
#pragma once

// The record kinds of checklist templates, their question templates and the
// template classes with their history.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindMixins.h"
#include "RecordKindColumns.h"

// The template's id and the columns shared by templates come from PrimaryTemplateRecord, so they
// aren't listed here.
#define CHECKLIST_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable)

class ChecklistTemplateRecord : public RecordKind<ChecklistTemplateRecord, PrimaryTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // A null id results if QUuid::fromString can't parse the text, with no error at compile time;
    // this goes for the table ids below as well.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{db4ebe1f-6724-4097-89b2-9e6da97ab5f3}"));

    CHECKLIST_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// With no base kind, the list has to hold the id and the modified columns, which are the read-only
// ones here.
#define OLD_CHECKLIST_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_ID, "Template Id", GUID, ReadOnly) \
    C(FMD_TEMPLATE_NAME, "Template Name", STRING, Editable) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_READ_ACCESS_GROUP, "Read Access Group", GUID, Editable) \
    C(FMD_WRITE_ACCESS_GROUP, "Write Access Group", GUID, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class OLD_ChecklistTemplateRecord : public RecordKind<OLD_ChecklistTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{9674e70b-f666-42df-8389-60114668c509}"));

    OLD_CHECKLIST_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The class refers to one template as current by its id, while the history list below has a
// template id and a revision number in each record.
#define CHECKLIST_TEMPLATE_CLASS_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_CURRENT_TEMPLATE_ID, "Current Template Id", GUID, Editable) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable)

class ChecklistTemplateClassRecord : public RecordKind<ChecklistTemplateClassRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{1beb1780-79e9-4cec-b8db-a5dfecd1a171}"));

    CHECKLIST_TEMPLATE_CLASS_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The created columns also fill the modified roles in Table(), so removing or renaming them
// affects more than this list.
#define CHECKLIST_TEMPLATE_CLASS_HISTORY_RECORD_COLUMNS(C) \
    C(FMD_CREATED_DATE, "Created Date", TIMESTAMP, Editable) \
    C(FMD_CREATED_BY, "Created By", GUID, Editable, UserId) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, Editable) \
    C(FMD_TEMPLATE_ID, "Template Id", GUID, Editable) \
    C(FMD_REVISION, "Revision", INT, Editable)

// The parent id is a field of this class, whereas the question templates inherit theirs from
// DependentTemplateRecord. OwnParentColumn takes the class itself as its argument, like
// RecordKind.
class ChecklistTemplateClassHistoryRecord
    : public RecordKind<ChecklistTemplateClassHistoryRecord, InstanceRecord>,
      public OwnParentColumn<ChecklistTemplateClassHistoryRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8b0087f9-8204-41b3-9a76-475af00b7b1d}"));

    CHECKLIST_TEMPLATE_CLASS_HISTORY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The parent template id is inherited and so not listed; the table sorts by it before
// FMD_SORT_ORDER.
#define CHECKLIST_QUESTION_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_QUESTION_TEXT, "Question Text", STRING, Editable) \
    C(FMD_QUESTION_TYPE, "Question Type", STRING, Editable) \
    C(FMD_INPUT_RANGE, "Input Range", LARGE_TEXT, Editable) \
    C(FMD_RESOLUTION_CRITERIA, "Resolution Criteria", STRING, Editable) \
    C(FMD_CATEGORY_ID, "Category Id", GUID, Editable) \
    C(FMD_SORT_ORDER, "Sort Order", INT, Editable)

class ChecklistQuestionTemplateRecord
    : public RecordKind<ChecklistQuestionTemplateRecord, DependentTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{6737c238-db60-4361-baee-6d550c627f7e}"));

    CHECKLIST_QUESTION_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Matches the list above except that Input Range is STRING here and LARGE_TEXT there. A column
// meant for both question kinds has to be added to both lists.
#define C7_CHECKLIST_QUESTION_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_QUESTION_TEXT, "Question Text", STRING, Editable) \
    C(FMD_QUESTION_TYPE, "Question Type", STRING, Editable) \
    C(FMD_INPUT_RANGE, "Input Range", STRING, Editable) \
    C(FMD_RESOLUTION_CRITERIA, "Resolution Criteria", STRING, Editable) \
    C(FMD_CATEGORY_ID, "Category Id", GUID, Editable) \
    C(FMD_SORT_ORDER, "Sort Order", INT, Editable)

// A sibling of ChecklistQuestionTemplateRecord with the same base, not a subclass, so the fields
// of one can't stand in for those of the other even where the names agree.
class C7ChecklistQuestionTemplateRecord
    : public RecordKind<C7ChecklistQuestionTemplateRecord, DependentTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{4b8154b8-5996-4485-b656-8cd45e206d46}"));

    C7_CHECKLIST_QUESTION_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

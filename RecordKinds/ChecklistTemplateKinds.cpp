/*
 * Builds the tables of checklist templates, their questions and the template classes. Nouns link
 * them as plain text: a question names its template's noun as parent, and a class history names
 * the noun of the class, so both sides have to be renamed together. The tables are function-local
 * statics, built once on first call after the base tables they draw on.
 * OLD_ChecklistTemplateRecord has no base and names its own columns for the id and modified roles.
 */
#include "ChecklistTemplateKinds.h"

using namespace RecordKindTable;

// The checklist kinds name this noun as their template noun and both question kinds as their
// parent noun.
const Kind& ChecklistTemplateRecord::Table()
{
    static const Kind kind = Kind("Checklist Template", kTableId)
        .Noun("checklisttemplate")
        .ColumnsOf(PrimaryTemplateRecord::Table())
        .Columns({CHECKLIST_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryTemplateRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_TEMPLATE)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Checklists"});
    return kind;
}

// The template id serves as instance id and is the whole key, so a template has one record. The
// display name is the same as in the kind above, and the table id tells them apart.
const Kind& OLD_ChecklistTemplateRecord::Table()
{
    static const Kind kind = Kind("Checklist Template", kTableId)
        .Columns({OLD_CHECKLIST_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_TEMPLATE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_TEMPLATE)
        .PrimaryKey({&FMD_TEMPLATE_ID})
        .Groups({"Checklists"});
    return kind;
}

// Its noun is the parent noun of the history kind below.
const Kind& ChecklistTemplateClassRecord::Table()
{
    static const Kind kind = Kind("Checklist Template Class", kTableId)
        .Noun("checklist_template_class")
        .ColumnsOf(EntityRecord::Table())
        .Columns({CHECKLIST_TEMPLATE_CLASS_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Checklists"});
    return kind;
}

// There is no UiEntriesOf in this chain, so the inherited instance id is given its screen entry by
// name; without that line it would get none here.
const Kind& ChecklistTemplateClassHistoryRecord::Table()
{
    // Created columns of its own (no last-modified ones), which also play
    // the modified roles; its parent column is editable.
    static const Kind kind = Kind("Checklist Template Class History", kTableId)
        .Noun("checklist_template_class_history")
        .ParentNoun("checklist_template_class")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({CHECKLIST_TEMPLATE_CLASS_HISTORY_RECORD_COLUMNS(ME_KIND_ROW)})
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_CREATED_DATE)
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Checklists"});
    return kind;
}

// Questions are grouped by parent template and then follow their sort order: 1 and 2 of one
// template come before 1 of the next. The index is on the same parent column.
const Kind& ChecklistQuestionTemplateRecord::Table()
{
    static const Kind kind = Kind("Checklist Question", kTableId)
        .Noun("checklistquestiontemplate")
        .ParentNoun("checklisttemplate")
        .ColumnsOf(DependentTemplateRecord::Table())
        .Columns({CHECKLIST_QUESTION_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(DependentTemplateRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_QUESTION)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&DependentTemplateRecord::FMD_PARENT_INSTANCE_ID}, {&FMD_SORT_ORDER}})
        .Groups({"Checklists"})
        .Indexes({{"PARENT_INSTANCE_ID", {&DependentTemplateRecord::FMD_PARENT_INSTANCE_ID}}});
    return kind;
}

// Shares its display name, type hint and parent noun with the kind above; its noun and table id
// are its own.
const Kind& C7ChecklistQuestionTemplateRecord::Table()
{
    static const Kind kind = Kind("Checklist Question", kTableId)
        .Noun("c7_checklistquestiontemplate")
        .ParentNoun("checklisttemplate")
        .ColumnsOf(DependentTemplateRecord::Table())
        .Columns({C7_CHECKLIST_QUESTION_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(DependentTemplateRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_QUESTION)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&DependentTemplateRecord::FMD_PARENT_INSTANCE_ID}, {&FMD_SORT_ORDER}})
        .Groups({"Checklists"});
    return kind;
}

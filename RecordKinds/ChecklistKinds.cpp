/*
 * Builds the tables of the checklist kinds, in two styles. Kinds with a base kind take its columns
 * and add their own. The question category and the OLD_ kinds list their columns in full, so they
 * must also name which of them serve as instance id, modifying user and modified time. The tables
 * are function-local statics built on first use, and building one first builds those it refers to;
 * N2_ChecklistRecord, for example, needs ChecklistRecord's.
 */
#include "ChecklistKinds.h"

using namespace RecordKindTable;

// Sorting ends with the instance id, which is also the primary key, so two checklists of one
// template can't tie. The template id gets its screen entry by name because the entries come from
// the plain noun kind.
const Kind& ChecklistRecord::Table()
{
    // OLD_ChecklistRecord has the same name, so the name alone doesn't tell the kinds apart; that
    // one also passes a table id.
    static const Kind kind = Kind("Checklist")
        .Noun("checklist")
        .TemplateNoun("checklisttemplate")
        .ColumnsOf(TemplatedPrimaryNounRecord::Table())
        .Columns({CHECKLIST_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .InheritedEntries({{&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ORVEL_CHECKLIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID}, {&InstanceRecord::FMD_INSTANCE_ID}})
        .Groups({"Checklists"});
    return kind;
}

// Sets no type hint, key, order or groups of its own but refers to ChecklistRecord through
// TableInfoOf, so a change to those settings there has to be checked against this kind too. Both
// kinds name the same template noun.
const Kind& N2_ChecklistRecord::Table()
{
    static const Kind kind = Kind("N2_Checklist")
        .Noun("n2_checklist")
        .TemplateNoun("checklisttemplate")
        .ColumnsOf(TemplatedPrimaryNounRecord::Table())
        .Columns({N2_CHECKLIST_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .InheritedEntries({{&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID, ReadOnly}})
        .TableInfoOf(ChecklistRecord::Table());
    return kind;
}

// Answers of one checklist stand together because the parent id sorts first. Within a checklist
// they follow their instance ids, not the sort order of the questions.
const Kind& ChecklistQuestionResponseRecord::Table()
{
    // The noun names a question although the records are answers.
    static const Kind kind = Kind("Checklist Question Response")
        .Noun("checklistquestion")
        .ParentNoun("checklist")
        .TemplateNoun("checklistquestiontemplate")
        .ColumnsOf(TemplatedDependentNounRecord::Table())
        .Columns({CHECKLIST_QUESTION_RESPONSE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(TemplatedDependentNounRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_QUESTION_RESPONSE)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&DependentNounRecord::FMD_PARENT_INSTANCE_ID}, {&InstanceRecord::FMD_INSTANCE_ID}})
        .Groups({"Checklists"})
        .Indexes({{"PARENT_INSTANCE_ID", {&DependentNounRecord::FMD_PARENT_INSTANCE_ID}}});
    return kind;
}

// The key is the pair of template and category, so category C1 under template T1 and C1 under T2
// are two records. InstanceId takes the field itself, while PrimaryKey and DefaultOrder take
// addresses.
const Kind& ChecklistQuestionCategoryRecord::Table()
{
    static const Kind kind = Kind("Checklist Question Category", kTableId)
        .Columns({CHECKLIST_QUESTION_CATEGORY_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_CATEGORY_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_QUESTION_CATEGORY)
        .PrimaryKey({&FMD_TEMPLATE_ID, &FMD_CATEGORY_ID})
        .DefaultOrder({{&FMD_TEMPLATE_ID}, {&FMD_SORT_ORDER}})
        .Groups({"Checklists"});
    return kind;
}

// Takes its columns from the extension kind but its screen entries from EntityRecord, so the core
// instance type is given an editable entry by name. The chain runs left to right: the type hint
// and groups are set after TableInfoOf, and placed before it they could be replaced by the shared
// information.
const Kind& ChecklistPlaceholderRecord::Table()
{
    static const Kind kind = Kind("Checklist Placeholder Record", kTableId)
        .Noun("checklist_placeholder")
        .ColumnsOf(AbstractInstanceExtensionRecord::Table())
        .Columns({CHECKLIST_PLACEHOLDER_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&AbstractInstanceExtensionRecord::FMD_CORE_INSTANCE_TYPE, Editable}})
        .TableInfoOf(AbstractInstanceExtensionRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .Groups({"Checklists"});
    return kind;
}

// The default order uses the same two columns as the key, so no two records tie.
const Kind& OLD_ChecklistRecord::Table()
{
    // The modified time is the creation time, not FMD_LAST_MODIFIED.
    static const Kind kind = Kind("Checklist", kTableId)
        .Columns({OLD_CHECKLIST_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_CHECKLIST_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_CREATED_AT)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST)
        .PrimaryKey({&FMD_TEMPLATE_ID, &FMD_CHECKLIST_ID})
        .DefaultOrder({{&FMD_TEMPLATE_ID}, {&FMD_CHECKLIST_ID}})
        .Groups({"Checklists"});
    return kind;
}

// Shares its type hint with ChecklistRecord, while OLD_ChecklistRecord has a different one.
const Kind& OLD_OrvelChecklistRecord::Table()
{
    // The modified-by role names the creator, not FMD_MODIFIED_BY.
    static const Kind kind = Kind("OrvelChecklist", kTableId)
        .Columns({OLD_ORVEL_CHECKLIST_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_CHECKLIST_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ORVEL_CHECKLIST)
        .PrimaryKey({&FMD_TEMPLATE_ID, &FMD_CHECKLIST_ID})
        .DefaultOrder({{&FMD_TEMPLATE_ID}, {&FMD_CHECKLIST_ID}})
        .Groups({"Checklists"});
    return kind;
}

// Sort order isn't part of the key, so two questions of a template may have the same number, and
// this order doesn't decide between them.
const Kind& OLD_ChecklistQuestionRecord::Table()
{
    static const Kind kind = Kind("Checklist Question", kTableId)
        .Columns({OLD_CHECKLIST_QUESTION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_QUESTION_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_QUESTION)
        .PrimaryKey({&FMD_TEMPLATE_ID, &FMD_QUESTION_ID})
        .DefaultOrder({{&FMD_TEMPLATE_ID}, {&FMD_SORT_ORDER}})
        .Groups({"Checklists"});
    return kind;
}

// The key allows one answer per question of a checklist: a second answer to question Q1 of
// checklist L1 has the same key even if its response id is new. The default order uses the
// response id instead, so answers aren't grouped by checklist.
const Kind& OLD_ChecklistQuestionResponseRecord::Table()
{
    // Keyed by template, checklist and question; the instance id (column 1)
    // is not part of the key.
    static const Kind kind = Kind("Checklist Question Response", kTableId)
        .Columns({OLD_CHECKLIST_QUESTION_RESPONSE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_RESPONSE_ID)
        .ModifiedByUserId(FMD_USER)
        .ModifiedTimestamp(FMD_TIMESTAMP)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_CHECKLIST_QUESTION_RESPONSE)
        .PrimaryKey({&FMD_TEMPLATE_ID, &FMD_CHECKLIST_ID, &FMD_QUESTION_ID})
        .DefaultOrder({{&FMD_TEMPLATE_ID}, {&FMD_RESPONSE_ID}})
        .Groups({"Checklists"});
    return kind;
}

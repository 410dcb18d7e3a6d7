/*
 * Gives each of nine DTO record classes a single column list that drives it in two places. The
 * class body expands the list with ME_KIND_FIELD to get its FMD_ members, and the class's Table()
 * expands it again with ME_KIND_ROW, so a column is added or dropped in one place. Each class has
 * EntityRecord as its base kind and carries a fixed kTableId. The DTO, rule group, rule, action
 * and function lists hold a parent id and a sequence number that place a row among its siblings;
 * the estimate and plan lists have neither.
 */
#pragma once

// The record kinds of DTO entries, selector rules and groups, actions,
// functions, estimates and plan structures.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// An entry gives, in this order, the member name, the display label, the value type and the edit
// mode. FMD_ENABLED and FMD_IS_DTO_GROUP read like flags but are INT columns. Each line except the
// last needs its trailing backslash; without it the macro ends early and the remaining entries are
// parsed as ordinary code.
#define DTO_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_ENABLED, "Enabled", INT, Editable) \
    C(FMD_SEQUENCE_NUM, "Sequence Num", INT, Editable) \
    C(FMD_IS_DTO_GROUP, "Is DTO Group", INT, Editable) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, Editable) \
    C(FMD_NOTES, "Notes", STRING, Editable) \
    C(FMD_RULE_GROUP_AND_OR_MODE, "Rule Group AndOr Mode", STRING, Editable)

// The class passes itself as the first template argument, which gives the base a way to reach this
// class's static Table() without a virtual call.
class DTORecord : public RecordKind<DTORecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // QUuid::fromString reports no error for text it cannot parse but returns a null QUuid, so a
    // mistyped id would go unnoticed here. The conversion runs during static initialisation; code
    // that runs before it would read a null id.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{2C07FA54-72B3-43DE-9229-1451F25780EB}"));

    // Expanding the list inside the class scopes the names, so DTORecord::FMD_SEQUENCE_NUM and
    // DTOActionRecord::FMD_SEQUENCE_NUM are separate definitions. A field of one kind does not
    // stand in for the field of the same name in another.
    DTO_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The mode is a plain STRING, and the list sets no limit on its values. It is a different column
// from FMD_RULE_GROUP_AND_OR_MODE in the DTO list, in both member name and label.
#define DTO_SELECTOR_RULE_GROUP_RECORD_COLUMNS(C) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, Editable) \
    C(FMD_SEQUENCE_NUM, "Sequence Num", INT, Editable) \
    C(FMD_AND_OR_MODE, "AndOrMode", STRING, Editable)

class DTOSelectorRuleGroupRecord : public RecordKind<DTOSelectorRuleGroupRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{15AE002B-BC3E-4289-9BC1-4D597CFE1200}"));

    DTO_SELECTOR_RULE_GROUP_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A rule is kept as separate text parts: column name, operator name and column value. A value to
// be compared with a number or a date is therefore held as text, and nothing in the list checks
// that the operator suits the column. FMD_FILTER_MODE is an INT, unlike the STRING mode of a rule
// group.
#define DTO_SELECTOR_RULE_RECORD_COLUMNS(C) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, Editable) \
    C(FMD_SEQUENCE_NUM, "Sequence Num", INT, Editable) \
    C(FMD_RULE_TYPE, "Rule Type", STRING, Editable) \
    C(FMD_COLUMN_NAME, "Column Name", STRING, Editable) \
    C(FMD_OPERATOR_NAME, "Operator Name", STRING, Editable) \
    C(FMD_COLUMN_VALUE, "Column Value", STRING, Editable) \
    C(FMD_FILTER_MODE, "Filter Mode", INT, Editable)

class DTOSelectorRuleRecord : public RecordKind<DTOSelectorRuleRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{547647D0-4BAF-47EA-801E-05B16D35E315}"));

    DTO_SELECTOR_RULE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Apart from its place under a parent, an action stores only its type, so any further detail has
// to live in other records.
#define DTO_ACTION_RECORD_COLUMNS(C) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, Editable) \
    C(FMD_SEQUENCE_NUM, "Sequence Num", INT, Editable) \
    C(FMD_ACTION_TYPE, "Action Type", STRING, Editable)

class DTOActionRecord : public RecordKind<DTOActionRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{FB89B6A7-7079-438F-8CA8-0A461AA68935}"));

    DTO_ACTION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Up to two columns can be named, A and B, each with a mode of its own. Offset, length, padding
// and position are INT, while the four aux columns are STRING, so a number put into an aux column
// is held as text and must be converted by whoever reads it.
#define DTO_FUNCTION_RECORD_COLUMNS(C) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, Editable) \
    C(FMD_SEQUENCE_NUM, "Sequence Num", INT, Editable) \
    C(FMD_FUNCTION_NAME, "Action Type", STRING, Editable) \
    C(FMD_COLUMN_A, "Column A", STRING, Editable) \
    C(FMD_COLUMN_MODE_A, "Column Mode A", STRING, Editable) \
    C(FMD_COLUMN_B, "Column B", STRING, Editable) \
    C(FMD_COLUMN_MODE_B, "Column Mode B", STRING, Editable) \
    C(FMD_INDEX_OF_TEXT, "IndexOf Text", STRING, Editable) \
    C(FMD_VALUE_TYPE, "Value Type", STRING, Editable) \
    C(FMD_START_OFFSET, "Start Offset", INT, Editable) \
    C(FMD_LENGTH, "Length", INT, Editable) \
    C(FMD_PADDING, "Padding", INT, Editable) \
    C(FMD_POSITION, "Position", INT, Editable) \
    C(FMD_MATH_OP, "Math Op", STRING, Editable) \
    C(FMD_CODE, "Code", STRING, Editable) \
    C(FMD_UNITS, "Units", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_AUX_1, "Aux 1", STRING, Editable) \
    C(FMD_AUX_2, "Aux 2", STRING, Editable) \
    C(FMD_AUX_3, "Aux 3", STRING, Editable) \
    C(FMD_AUX_4, "Aux 4", STRING, Editable)

class DTOFunctionRecord : public RecordKind<DTOFunctionRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{A97C2A3A-E603-4C18-AFE9-20B39C25C1D2}"));

    DTO_FUNCTION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// FMD_QTY is a DOUBLE, so equality tests on it are subject to rounding. The unit stands in a
// column of its own; changing FMD_UNIT does not rescale the quantity.
#define DTO_ESTIMATE_RECORD_COLUMNS(C) \
    C(FMD_CBS, "CBS", STRING, Editable) \
    C(FMD_QTY, "Qty", DOUBLE, Editable) \
    C(FMD_UNIT, "Unit", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_ASSEMBLY, "Assembly", STRING, Editable)

class DTOEstimateRecord : public RecordKind<DTOEstimateRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{2ADFCF3D-25E4-46D3-A551-7FCCE6B20844}"));

    DTO_ESTIMATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The parent link here is an INT workplan id, not the GUID FMD_PARENT_INSTANCE_ID of the rule and
// action kinds, so code that follows the GUID link does not fit these rows. An edit to this list
// also changes the CWP plan structure, whose list forwards to it.
#define DTO_PLAN_IWP_STRUCTURE_RECORD_COLUMNS(C) \
    C(FMD_ID, "ID", INT, Editable) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_PARENT_WORKPLAN_ID, "Parent Workplan ID", INT, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    C(FMD_SCHEDULED_START, "Scheduled Start", TIMESTAMP, Editable) \
    C(FMD_SCHEDULED_FINISH, "Scheduled Finish", TIMESTAMP, Editable)

class DTOPlanIWPStructureRecord : public RecordKind<DTOPlanIWPStructureRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{04C0743F-D83A-4805-8C2B-293BE3688F36}"));

    DTO_PLAN_IWP_STRUCTURE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The same columns as the IWP plan structure, with named definitions of its own.
#define DTO_PLAN_CWP_STRUCTURE_RECORD_COLUMNS(C) DTO_PLAN_IWP_STRUCTURE_RECORD_COLUMNS(C)

// Sharing the column list does not make the two structure kinds interchangeable: this class has
// its own table id, noun and FMD_ members.
class DTOPlanCWPStructureRecord : public RecordKind<DTOPlanCWPStructureRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{2E3BDAEB-46DA-43B3-BE69-6A98C6D3DE00}"));

    DTO_PLAN_CWP_STRUCTURE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// FMD_ID is a STRING here but an INT in the plan structure lists. Matching the two needs a
// conversion, since 17 in one is the text "17" in the other.
#define DTO_PLAN_IWP_RECORD_COLUMNS(C) \
    C(FMD_ID, "ID", STRING, Editable) \
    C(FMD_TYPE, "Type", STRING, Editable) \
    C(FMD_DISCIPLINE, "Discipline", STRING, Editable) \
    C(FMD_CLAIMING_SCHEME, "Claiming Scheme", STRING, Editable) \
    C(FMD_WBS, "WBS", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_WORK_PACKAGE, "Work Package", STRING, Editable) \
    C(FMD_STEP_NAME, "Step Name", STRING, Editable)

class DTOPlanIWPRecord : public RecordKind<DTOPlanIWPRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{0A1FF367-65A4-4E7B-8747-33F699CCAD8A}"));

    DTO_PLAN_IWP_RECORD_COLUMNS(ME_KIND_FIELD)
};

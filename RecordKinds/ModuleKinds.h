/*
 * Declares the record classes and the column lists behind them, in two styles. Stand-alone classes
 * pass only themselves to RecordKind and must list FMD_INSTANCE_ID, along with any modified-by and
 * modified-date columns they need. Classes that also pass EntityRecord list just their own data
 * and depend on that base for the id. Two pairs, for modules and for pick lists, exist in both
 * styles with separate table ids, so a change to one class of a pair does not carry over to the
 * other.
 */
#pragma once

// The record kinds of modules, module visibility and components, label
// colours, pick lists and project views.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// The id and the two modification columns are ReadOnly and the module data is Editable. UserId
// fills the fifth argument and marks the GUID as that of a user, so the macro passed in must
// accept four or five arguments.
#define N2_MODULE_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODULE_NAME, "Module Name", STRING, Editable) \
    C(FMD_MODULE_TYPE_ID, "Module Type Id", STRING, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

// Table() refers to FMD_INSTANCE_ID, FMD_MODIFIED_BY and FMD_MODIFIED_DATE by name, so these must
// stay in the list above; dropping one stops the build.
class N2_ModuleRecord : public RecordKind<N2_ModuleRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // The table id is what distinguishes this kind from ModuleRecord, as both are built under the
    // same display name.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{76341628-42ae-414d-b5ba-afcd1e74c92c}"));

    N2_MODULE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Besides leaving out the id and modification columns, this list differs from
// N2_MODULE_RECORD_COLUMNS by having a module category.
#define MODULE_RECORD_COLUMNS(C) \
    C(FMD_MODULE_NAME, "Module Name", STRING, Editable) \
    C(FMD_MODULE_TYPE_ID, "Module Type Id", STRING, Editable) \
    C(FMD_MODULE_CATEGORY, "Module Category", STRING, Editable)

class ModuleRecord : public RecordKind<ModuleRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{e7147dfe-ec9a-483f-a5df-2d8be3f2e06e}"));

    MODULE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Each row joins a project role to a module and gives it an ordinal. RoleId marks the role's GUID
// in the place where UserId marks the modifying user's; the module id carries no such mark.
#define MODULE_VISIBILITY_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_PROJECT_ROLE_ID, "Project Role Id", GUID, Editable, RoleId) \
    C(FMD_MODULE_ID, "Module Id", GUID, Editable) \
    C(FMD_DISPLAY_ORDINAL, "Display Ordinal", INT, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class ModuleVisibilityRecord : public RecordKind<ModuleVisibilityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{fb80e0a2-7a9e-4d17-805f-c623c0eeea7b}"));

    MODULE_VISIBILITY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The display name is stored in four forms, singular and plural, each with and without capitals.
// They are independent columns, so renaming a component means updating all four.
#define MODULE_COMPONENT_RECORD_COLUMNS(C) \
    C(FMD_MODULE_ID, "Module Id", GUID, Editable) \
    C(FMD_NOUN_NAME, "Noun Name", STRING, Editable) \
    C(FMD_DISPLAY_SINGULAR_CAPS, "Display Name Singular Caps", STRING, Editable) \
    C(FMD_DISPLAY_PLURAL_CAPS, "Display Name Plural Caps", STRING, Editable) \
    C(FMD_DISPLAY_SINGULAR_NO_CAPS, "Display Name Singular No Caps", STRING, Editable) \
    C(FMD_DISPLAY_PLURAL_NO_CAPS, "Display Name Plural No Caps", STRING, Editable)

class ModuleComponentRecord : public RecordKind<ModuleComponentRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{bcd5ab8a-5edb-4a3e-9e74-8a215dece4ca}"));

    MODULE_COMPONENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The three colour components are separate FLOAT columns with no range set here, so code that
// writes them has to agree with its readers on the scale. Rows follow list order, which puts the
// id after the label data here and not first as in N2_MODULE_RECORD_COLUMNS.
#define LABEL_COLOR_CONFIGURATION_RECORD_COLUMNS(C) \
    C(FMD_LABEL_TYPE, "Label Type", STRING, Editable) \
    C(FMD_LABEL_VALUE, "Label Value", STRING, Editable) \
    C(FMD_LABEL_COLOR_RED, "Label Color - Red Component", FLOAT, Editable) \
    C(FMD_LABEL_COLOR_GREEN, "Label Color - Green Component", FLOAT, Editable) \
    C(FMD_LABEL_COLOR_BLUE, "Label Color - Blue Component", FLOAT, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class LabelColorConfigurationRecord : public RecordKind<LabelColorConfigurationRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{ce65736b-8a46-4198-b5ee-8af3e1ce70ca}"));

    LABEL_COLOR_CONFIGURATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Category and list name are repeated on every item, as there is no separate row for the list
// itself. Renaming a list therefore means changing each of its items.
#define N0_GENERIC_PICK_LIST_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_CATEGORY, "Category", STRING, Editable) \
    C(FMD_LIST_NAME, "List Name", STRING, Editable) \
    C(FMD_ITEM_NAME, "Item Name", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable)

class N0_GenericPickListRecord : public RecordKind<N0_GenericPickListRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{40291ec0-e39d-4e46-a81a-1c99b519efde}"));

    N0_GENERIC_PICK_LIST_RECORD_COLUMNS(ME_KIND_FIELD)
};

// FMD_PARENT_INSTANCE_ID is what allows values to be nested under another row. FMD_SELECTABLE is a
// STRING while FMD_INACTIVE is an INT, so a test written for one does not fit the other.
#define GENERIC_PICKLIST_RECORD_COLUMNS(C) \
    C(FMD_PICKLIST_NAME, "Picklist Name", STRING, Editable) \
    C(FMD_PARENT_INSTANCE_ID, "Parent Instance Id", GUID, Editable) \
    C(FMD_VALUE_NAME, "Value Name", STRING, Editable) \
    C(FMD_SELECTABLE, "Selectable", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_INACTIVE, "Inactive", INT, Editable)

// The spelling is Picklist here and PickList in N0_GenericPickListRecord; the two are separate
// types with separate tables.
class GenericPicklistRecord : public RecordKind<GenericPicklistRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{265f73cb-0b1d-461e-8eaa-5313fd4fcb12}"));

    GENERIC_PICKLIST_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The conditions of a view are not stored here. They are rows of ProjectViewConditionSpecRecord
// that carry the view's id, so one view can have any number of them.
#define PROJECT_VIEW_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable)

class ProjectViewRecord : public RecordKind<ProjectViewRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{30037b42-4193-498c-994d-4ea88d24afc0}"));

    PROJECT_VIEW_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The link back to the view is declared as FMD_FMD_PROJECT_VIEW_ID, and code must use exactly that
// spelling. It is a plain GUID column, so nothing in this list makes sure that the view exists.
#define PROJECT_VIEW_CONDITION_SPEC_RECORD_COLUMNS(C) \
    C(FMD_NOUN_NAME, "Noun Name", STRING, Editable) \
    C(FMD_CONDITION_TEMPLATE, "Condition Template", STRING, Editable) \
    C(FMD_FMD_PROJECT_VIEW_ID, "Project View Id", GUID, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable)

class ProjectViewConditionSpecRecord
    : public RecordKind<ProjectViewConditionSpecRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Malformed text would make fromString return a null id instead of failing, so check the
    // braces and digits when setting an id.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8b225cca-37f2-4fa2-bcb9-6a8ef80e17c4}"));

    PROJECT_VIEW_CONDITION_SPEC_RECORD_COLUMNS(ME_KIND_FIELD)
};

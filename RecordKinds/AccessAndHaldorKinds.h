/*
 * Gives each kind its C++ class: the fields by which code names a column, the table id, and the
 * declaration of Table(), whose body in the .cpp turns the same column list into rows. The first
 * template argument of RecordKind is the class itself; the second, where there is one, is the kind
 * it extends. The .cpp passes that same kind to ColumnsOf, and the two have to agree. The list
 * macros stay defined after the classes because the .cpp expands them again, so their names must
 * differ from kind to kind.
 */
#pragma once

// The record kinds of access groups, user metadata, and the kinds holding the
// sibling platform's projects, users, materials and work packages.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// Each entry gives field name, label, type and edit mode. Every line but the last ends in a
// backslash, and a // comment inside the list would swallow the entries after it, since lines are
// joined before comments are removed.
#define ACCESS_GROUP_RELATIONSHIP_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MEMBER_ID, "Member Id", GUID, Editable) \
    C(FMD_GROUP_ID, "Group Id", GUID, Editable)

// The inherited constructors are the only ones the class offers beyond the implicit ones, so a
// change to the constructors of RecordKind reaches it without an edit here.
class AccessGroupRelationshipRecord : public RecordKind<AccessGroupRelationshipRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // An inline static has one definition however many files include the header. QUuid::fromString
    // returns a null id for malformed text, so a typing error here would compile and show only at
    // run time.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{12e605c9-2b5c-4b0b-ac9c-a5d0fe99ab3e}"));

    ACCESS_GROUP_RELATIONSHIP_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Two ids stand side by side: FMD_INSTANCE_ID is the read-only key of the row, while FMD_ENTITY_ID
// is an editable value within it. Code that looks up a member must not swap them, and the compiler
// won't help, as both are GUID columns.
#define ACCESS_GROUP_MEMBER_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_ENTITY_ID, "Entity Id", GUID, Editable) \
    C(FMD_ENTITY_NAME, "Entity Name", STRING, Editable) \
    C(FMD_ENTITY_TYPE, "Entity Type", STRING, Editable) \
    C(FMD_FIRM_ID, "Firm Id", GUID, Editable) \
    C(FMD_ADDRESS, "Address", STRING, Editable) \
    C(FMD_EMAIL, "Email", STRING, Editable) \
    C(FMD_FIRST_NAME, "First Name", STRING, Editable) \
    C(FMD_LAST_NAME, "Last Name", STRING, Editable) \
    C(FMD_JOB_TITLE, "Job Title", STRING, Editable) \
    C(FMD_MOBILE_PHONE_NUMBER, "Mobile Phone Number", STRING, Editable) \
    C(FMD_WORK_PHONE_NUMBER, "Work Phone Number", STRING, Editable)

class AccessGroupMemberRecord : public RecordKind<AccessGroupMemberRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{3775f2db-2cf5-44b8-92a5-7c90c0db16a0}"));

    ACCESS_GROUP_MEMBER_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Only the columns added to those of EntityRecord are listed. FMD_DOCUMENT_USER_ID is a STRING and
// not a GUID, and it is the column that USER_INDEX covers.
#define CORVANE_USER_METADATA_RECORD_COLUMNS(C) \
    C(FMD_DOCUMENT_USER_ID, "Document User Id", STRING, Editable) \
    C(FMD_FIRST_NAME, "First Name", STRING, Editable) \
    C(FMD_LAST_NAME, "Last Name", STRING, Editable) \
    C(FMD_EMAIL, "Email", STRING, Editable)

class CorvaneUserMetadataRecord : public RecordKind<CorvaneUserMetadataRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{c3777e2f-954d-45a6-9314-bd12da31effe}"));

    CORVANE_USER_METADATA_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The row pairs ids of different types: FMD_KIV_PROJECT_ID is a GUID, while FMD_HALDOR_PROJECT_ID
// is an INT. The instance id that serves as key comes with the EntityRecord columns.
#define HALDOR_PROJECT_BINDING_RECORD_COLUMNS(C) \
    C(FMD_FIRM_ID, "Firm Id", GUID, Editable) \
    C(FMD_KIV_PROJECT_ID, "Kiv Project Id", GUID, Editable) \
    C(FMD_TENANT_ID, "Tenant Id", GUID, Editable) \
    C(FMD_HALDOR_PROJECT_ID, "Haldor Project Id", INT, Editable)

class HaldorProjectBindingRecord : public RecordKind<HaldorProjectBindingRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{3766e1a0-6b53-4f11-88d7-f53c1eaddd23}"));

    HALDOR_PROJECT_BINDING_RECORD_COLUMNS(ME_KIND_FIELD)
};

// FMD_USER_ID is the primary key and yet Editable, unlike the read-only instance ids that key the
// access group kinds. It is an INT, so it can't be matched directly with a GUID user id.
#define HALDOR_USER_RECORD_COLUMNS(C) \
    C(FMD_USER_ID, "User Id", INT, Editable) \
    C(FMD_SYSTEM_ID, "System Id", STRING, Editable) \
    C(FMD_FULL_NAME, "Full Name", STRING, Editable) \
    C(FMD_EMAIL, "Email", STRING, Editable)

// No second template argument is given, so the kind extends no other record kind and its table
// holds just the four columns above.
class HaldorUserRecord : public RecordKind<HaldorUserRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{7c7cdcc8-d893-41d3-8c3c-6957ff6191b5}"));

    HALDOR_USER_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The work plan and the component are each named twice, by an INT id and by a GUID platform id.
// Both forms are plain editable columns, so code that points a row at another component has to
// write FMD_COMPONENT_ID and FMD_COMPONENT_PLATFORM_ID together to keep them in agreement.
#define HALDOR_MATERIAL_ASSOCIATION_RECORD_COLUMNS(C) \
    C(FMD_WORK_PLAN_ID, "Work Plan Id", INT, Editable) \
    C(FMD_WORK_PLAN_PLATFORM_ID, "Work Plan Platform Id", GUID, Editable) \
    C(FMD_WORK_PLAN_LEVEL_ID, "Work Plan Level Id", INT, Editable) \
    C(FMD_COMPONENT_ID, "Component Id", INT, Editable) \
    C(FMD_COMPONENT_PLATFORM_ID, "Component Platform Id", GUID, Editable)

class HaldorMaterialAssociationRecord
    : public RecordKind<HaldorMaterialAssociationRecord, HaldorEntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{7240528c-3c8c-4242-97ee-8f705e015cae}"));

    HALDOR_MATERIAL_ASSOCIATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The class has no column list: its fields and columns are those of HaldorWorkPlanRecord. A column
// wanted for this kind alone would need a list here and a Columns call in Table().
class HaldorIWPRecord : public RecordKind<HaldorIWPRecord, HaldorWorkPlanRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{4749cf14-5976-41a4-be4b-8d679337d2ec}"));
};

// Has the same columns as HaldorIWPRecord, so the table id and the noun, not the shape of a row,
// tell the two kinds apart.
class HaldorCWPRecord : public RecordKind<HaldorCWPRecord, HaldorWorkPlanRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{c4a7d31e-7fe2-4391-8ea2-3786a31e6a12}"));
};

// Extends HaldorEntityRecord directly, so work plan columns are not part of this kind; what it
// needs beyond the entity's columns has to be listed here.
#define HALDOR_CWA_RECORD_COLUMNS(C) \
    C(FMD_DISPLAY_ID, "Display Id", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_POSITION, "Position", INT, Editable) \
    C(FMD_NOTES, "Notes", LARGE_TEXT, Editable)

class HaldorCWARecord : public RecordKind<HaldorCWARecord, HaldorEntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{42b54ac3-9f9f-4d6f-ad41-f3f1f5546986}"));

    HALDOR_CWA_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The ids here are INT, including the two user ids, which have the same type as
// HaldorUserRecord::FMD_USER_ID. They carry no UserId marker, which in the sibling lists goes with
// GUID columns. FMD_INACTIVE is an INT too, and its sense is negative, so a test for active
// components has to invert it.
#define MATERIAL_COMPONENT_EXTENSION_RECORD_COLUMNS(C) \
    C(FMD_ID, "Id", INT, Editable) \
    C(FMD_PLATFORM_NAME, "Platform Name", STRING, Editable) \
    C(FMD_INACTIVE, "Inactive", INT, Editable) \
    C(FMD_CREATED_HD_USER_ID, "Created Haldor User Id", INT, Editable) \
    C(FMD_MODIFIED_HD_USER_ID, "Modified Haldor User Id", INT, Editable) \
    C(FMD_PROJECT_ID, "Project Id", INT, Editable) \
    C(FMD_QUANTITY, "Quantity", DOUBLE, Editable) \
    C(FMD_UOM_ID, "UoM Id", INT, Editable) \
    C(FMD_LEVEL_ID, "Level Id", INT, Editable) \
    C(FMD_CONSTRUCTION_COMMODITY_ID, "Construction Commodity Id", INT, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_COMMENTS, "Comments", LARGE_TEXT, Editable) \
    C(FMD_PERCENT_COMPLETE, "Percent Complete", DOUBLE, Editable) \
    C(FMD_LINE, "Line", STRING, Editable) \
    C(FMD_TAG_NUMBER, "Tag Number", STRING, Editable)

// As an extension kind it takes the columns of AbstractInstanceExtensionRecord, not those of
// EntityRecord, although Table() borrows the entity's UI entries.
class MaterialComponentExtensionRecord
    : public RecordKind<MaterialComponentExtensionRecord, AbstractInstanceExtensionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{3fe9156c-dd01-45b0-80f5-da47daa1982b}"));

    MATERIAL_COMPONENT_EXTENSION_RECORD_COLUMNS(ME_KIND_FIELD)
};

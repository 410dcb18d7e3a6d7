/*
 * Gives each kind a class of static members: a fixed table identifier, one field definition per
 * column, and a Table() that ties them together. Seven classes name no base kind and so list their
 * own instance, modifier and date columns, while three build on EntityRecord and list only what
 * they add. Field names recur, FMD_INSTANCE_ID in seven classes for instance, yet each class owns
 * separate objects, so name a field through the class whose records are meant.
 */
#pragma once

// The record kinds of project settings, roles, permits, schedule
// configuration, resources and the spatial hierarchy.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// Row order is the order in which Columns() receives the rows. Values at the end of a row may be
// left off: the Category row stops after Editable, while the Updated By row goes on to UserId as
// its name service.
#define PROJECT_SETTING_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_SETTING_CATEGORY, "Category", STRING, Editable) \
    C(FMD_SETTING_NAME, "Setting Name", STRING, Editable) \
    C(FMD_SETTING_VALUE, "Setting Value", STRING, Editable) \
    C(FMD_LAST_UPDATED_BY, "Updated By", GUID, ReadOnly, UserId) \
    C(FMD_LAST_UPDATED_DATE, "Updated Date", TIMESTAMP, ReadOnly)

class ProjectSettingRecord : public RecordKind<ProjectSettingRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Being static inline, the identifier is one object for the whole program and needs no
    // definition in the cpp file. It is parsed during start-up, so a call to Table() from another
    // file's static initialiser may run before it is set.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{148433e7-dfd2-470e-84b6-309b80de5414}"));

    // No semicolon follows, because ME_KIND_FIELD ends each definition with its own.
    PROJECT_SETTING_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The bytes column is the one row here marked NoEntry, so it is stored but gets no UI entry.
#define SPATIAL_HIERARCHY_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_PROTOBUF_BYTES, "Protobuf Bytes", BYTES, NoEntry) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, Editable)

class SpatialHierarchyRecord : public RecordKind<SpatialHierarchyRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{cca23a32-e6be-46d5-a27f-8d9614a94c52}"));

    SPATIAL_HIERARCHY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A GUID does not tell what it refers to, so the name service in the fourth place after the field
// name does: TeamId for the assigned team, UserId for the updating user.
#define PROJECT_ROLE_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_ROLE_CATEGORY, "Role Category", STRING, Editable) \
    C(FMD_ROLE_NAME, "Role Name", STRING, Editable) \
    C(FMD_ASSIGNMENT_TYPE, "Assignment Type", STRING, Editable) \
    C(FMD_ASSIGNED_TEAM, "Assigned Team", GUID, Editable, TeamId) \
    C(FMD_ASSIGNED_PERSON, "Assigned Person", GUID, Editable) \
    C(FMD_LAST_UPDATED_BY, "Updated By", GUID, ReadOnly, UserId) \
    C(FMD_LAST_UPDATED_DATE, "Updated Date", TIMESTAMP, ReadOnly)

class ProjectRoleRecord : public RecordKind<ProjectRoleRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{1c1ba746-de56-4637-bb9e-2811ffd54831}"));

    PROJECT_ROLE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The columns that identify the row and record its last change are ReadOnly, while the role's name
// and type can be edited.
#define PROJECT_ROLE_DEFINITION_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_ROLE_NAME, "Role Name", STRING, Editable) \
    C(FMD_ROLE_TYPE, "Role Type", STRING, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class ProjectRoleDefinitionRecord : public RecordKind<ProjectRoleDefinitionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{c830f963-9c1f-42bc-b3b5-c7c5c8028be2}"));

    PROJECT_ROLE_DEFINITION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Team and person are separate columns with the same storage, and the list itself neither demands
// one of them nor rules out both.
#define PROJECT_ROLE_ASSIGNMENT_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_PROJECT_ROLE_ID, "Project Role Id", GUID, Editable, RoleId) \
    C(FMD_ASSIGNMENT_TYPE, "Assignment Type", STRING, Editable) \
    C(FMD_ASSIGNED_TEAM, "Assigned Team", GUID, Editable, TeamId) \
    C(FMD_ASSIGNED_PERSON, "Assigned Person", GUID, Editable, UserId) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class ProjectRoleAssignmentRecord : public RecordKind<ProjectRoleAssignmentRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{d2300be9-08dc-4ce5-a7e7-2ae6ecbebe3b}"));

    PROJECT_ROLE_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Permit and project numbers are STRING, so leading zeros and letters survive. The ordinal is INT
// and is the column that Table() sorts by.
#define PROJECT_PERMIT_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_GROUP, "Group", STRING, Editable) \
    C(FMD_INCREMENT, "Increment", STRING, Editable) \
    C(FMD_PERMIT_NUMBER, "Permit Number", STRING, Editable) \
    C(FMD_PROJECT_NUMBER, "Project Number", STRING, Editable) \
    C(FMD_DISPLAY_NAME, "Display Name", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_LAST_UPDATED_BY, "Updated By", GUID, ReadOnly, UserId) \
    C(FMD_LAST_UPDATED_DATE, "Updated Date", TIMESTAMP, ReadOnly)

class ProjectPermitRecord : public RecordKind<ProjectPermitRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{31851666-cda6-4502-b051-87d1f9cc4510}"));

    PROJECT_PERMIT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Component type and value make up the default order. Object type and variant take no part in it,
// so rows for different objects can be mixed together.
#define SPIID_COMPONENT_RECORD_COLUMNS(C) \
    C(FMD_OBJECT_TYPE, "Object Type", STRING, Editable) \
    C(FMD_OBJECT_VARIANT, "Object Variant", STRING, Editable) \
    C(FMD_COMPONENT_TYPE, "Component Type", STRING, Editable) \
    C(FMD_COMPONENT_VALUE, "Component Value", STRING, Editable) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class SpiidComponentRecord : public RecordKind<SpiidComponentRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{946a8aa7-e21c-4cf0-b78b-9e9f4e3674ae}"));

    SPIID_COMPONENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Table() puts the firm and project columns in its IDX_STREAM index, so removing or renaming
// either one has to be carried through there.
#define PROJECT_SCHEDULE_CONFIGURATION_RECORD_COLUMNS(C) \
    C(FMD_FIRM_ID, "Firm Id", GUID, Editable) \
    C(FMD_PROJECT_ID, "Project Id", GUID, Editable) \
    C(FMD_SCHEDULE_COUNT, "Schedule Count", INT, Editable)

class ProjectScheduleConfigurationRecord
    : public RecordKind<ProjectScheduleConfigurationRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{0e066adf-908a-4edb-8f3c-9320071485ad}"));

    PROJECT_SCHEDULE_CONFIGURATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The version is a GUID like the document, so compare it for equality only: a greater value does
// not mean a newer version.
#define PROJECT_RESOURCE_RECORD_COLUMNS(C) \
    C(FMD_RESOURCE_TYPE, "Resource Type", STRING, Editable) \
    C(FMD_RESOURCE_NAME, "Resource Name", STRING, Editable) \
    C(FMD_DOC_ID, "Doc Id", GUID, Editable) \
    C(FMD_DOC_VERSION, "Doc Version", GUID, Editable)

class ProjectResourceRecord : public RecordKind<ProjectResourceRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{cdcafc26-1d26-4d1e-82ff-680d8538e081}"));

    PROJECT_RESOURCE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// An item is named by a pair, its identifier and its noun type, so one table can attach documents
// to items of different kinds. NoNameService fills the fourth place after the field name so that
// 64 lands in the fifth, the capacity.
#define ITEM_RESOURCE_RECORD_COLUMNS(C) \
    C(FMD_NOUN_ID, "Noun Id", GUID, Editable) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable, NoNameService, 64) \
    C(FMD_RESOURCE_TYPE, "Resource Type", STRING, Editable) \
    C(FMD_DOC_NAME, "Doc Name", STRING, Editable) \
    C(FMD_DOC_ID, "Doc Id", GUID, Editable) \
    C(FMD_DOC_REV, "Doc Rev", GUID, Editable)

class ItemResourceRecord : public RecordKind<ItemResourceRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Upper-case digits parse to the same value as lower-case ones, but toString() writes lower
    // case, so this identifier prints as 7b810646 and onwards. A case-sensitive search for one
    // form misses the other.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{7B810646-D421-4002-8E2F-693B8AEEC951}"));

    ITEM_RESOURCE_RECORD_COLUMNS(ME_KIND_FIELD)
};

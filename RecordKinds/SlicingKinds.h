/*
 * Declares eight kinds in two styles. The slicing, slice and reshaper kinds derive from a base
 * kind and list only what they add; the other four start their lists with an instance id of their
 * own and end them with the modified columns. In both styles the class body turns the list into
 * FMD_ members, and Table() refers to those members for its roles, keys, indexes and sort order,
 * so a column cannot be removed from a list while Table() still names it.
 */
#pragma once

// The record kinds of slicing, reshaping, connection sets, connectable
// entities and context paths.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// Optional arguments go by position: to give the sixth, 64, the fifth has to be written too, which
// is why NoNameService stands there. FMD_TERM gives neither, so the macro used as C must accept
// four arguments as well as six.
#define SLICING_CONFIGURATION_RECORD_COLUMNS(C) \
    C(FMD_SLICING_NAME, "Slicing Name", STRING, Editable, NoNameService, 64) \
    C(FMD_TERM, "Term", STRING, Editable) \
    C(FMD_COLUMN_NAME, "Column Name", STRING, Editable, NoNameService, 64)

// The instance id is not listed because it comes with the base: Table() uses
// InstanceRecord::FMD_INSTANCE_ID as the key.
class SlicingConfigurationRecord : public RecordKind<SlicingConfigurationRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{892d2ad4-7519-4747-9975-b939056ae5db}"));

    SLICING_CONFIGURATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A parent is described by two columns, a slicing name and a slice id. FMD_SLICING_NAME has the
// same settings as in SlicingConfigurationRecord; change both lists together if the same names are
// to fit in either table.
#define SLICING_REGISTRY_RECORD_COLUMNS(C) \
    C(FMD_TABLE_NAME, "Table Name", STRING, Editable, NoNameService, 64) \
    C(FMD_SLICING_NAME, "Slicing Name", STRING, Editable, NoNameService, 64) \
    C(FMD_PARENT_SLICING_NAME, "Parent Slicing Name", STRING, Editable, NoNameService, 64) \
    C(FMD_PARENT_SLICE_ID, "Parent Slice Id", GUID, Editable) \
    C(FMD_INACTIVE, "Inactive", INT, Editable)

class SlicingRegistryRecord : public RecordKind<SlicingRegistryRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{b0a31a3c-670d-4238-9fac-35eea2d14769}"));

    SLICING_REGISTRY_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define SLICE_RECORD_COLUMNS(C) \
    C(FMD_DISPLAY_NAME, "Display Name", STRING, Editable)

// Derives from InstanceRecord directly, unlike the slicing and reshaper kinds, which derive from
// EntityRecord. It declares no kTableId, in keeping with the Kind call in its Table().
class SliceRecord : public RecordKind<SliceRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    SLICE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The configuration columns are LARGE_TEXT, while FMD_NAME is STRING and is the column behind the
// CONFIG_NAME index.
#define RESHAPER_CONFIGURATION_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_PROJECT_CONFIGURATION_DATA, "Project Configuration Data", LARGE_TEXT, Editable) \
    C(FMD_TABLE_CONFIGURATION_DATA, "Table Configuration Data", LARGE_TEXT, Editable)

class ReshaperConfigurationRecord : public RecordKind<ReshaperConfigurationRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{4129cbde-b048-434d-80f2-cdd18d947a3a}"));

    RESHAPER_CONFIGURATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The two level columns are plain GUIDs with no name service given, whereas FMD_MODIFIED_BY passes
// UserId.
#define CONNECTION_SET_DEFINITION_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_TOP_LEVEL_CONNECTABLE_ENTITY, "Top Level Connectable Entity", GUID, Editable) \
    C(FMD_BASE_LEVEL_CONNECTABLE_ENTITY, "Base Level Connectable Entity", GUID, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class ConnectionSetDefinitionRecord : public RecordKind<ConnectionSetDefinitionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{ac6d8f8d-f46b-420d-8a2f-05118f87f830}"));

    CONNECTION_SET_DEFINITION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Each row joins one role to one definition, so a role with three connection sets takes three
// rows. Only the role id passes a service of its own, RoleId; the definition id goes without.
#define CONNECTION_SET_DEFINITION_ASSIGNMENT_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_PROJECT_ROLE_ID, "Project Role Id", GUID, Editable, RoleId) \
    C(FMD_CONNECTION_SET_DEFINITION_ID, "Connection Set Definition Id", GUID, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class ConnectionSetDefinitionAssignmentRecord
    : public RecordKind<ConnectionSetDefinitionAssignmentRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{d5311eaf-a972-44ef-8586-038b5f80536f}"));

    CONNECTION_SET_DEFINITION_ASSIGNMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define CONNECTABLE_ENTITY_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_CONNECTION_NAME, "Connection Name", STRING, Editable, NoNameService, 64) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class ConnectableEntityRecord : public RecordKind<ConnectableEntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{c14fd2eb-0793-4473-ae31-4e2c977ef117}"));

    CONNECTABLE_ENTITY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// FMD_LFT and FMD_RHT hold nested set bounds. In the usual numbering a root with 1 and 6 encloses
// children with 2, 3 and 4, 5, so a node lies below another if its bounds fall inside the other's.
// Both are plain editable INT columns, so whoever inserts or moves a path has to keep the numbers
// consistent.
#define CONTEXT_PATH_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_CONNECTION_DEFINITION_ID, "Connection Definition Id", GUID, Editable) \
    C(FMD_CONNECTABLE_ENTITY_ID, "Connectable Entity Id", GUID, Editable) \
    C(FMD_LFT, "Nested Set Left Hint", INT, Editable) \
    C(FMD_RHT, "Nested Set Right Hint", INT, Editable) \
    C(FMD_MODIFIED_BY, "Modified By", GUID, ReadOnly, UserId) \
    C(FMD_MODIFIED_DATE, "Modified Date", TIMESTAMP, ReadOnly)

class ContextPathRecord : public RecordKind<ContextPathRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{95b05484-96c8-487f-9f38-1040959a757e}"));

    CONTEXT_PATH_RECORD_COLUMNS(ME_KIND_FIELD)
};

/*
 * Pairs column lists with classes for extension records and a table registry, and adds three
 * generic classes without a list. A class with a list expands it into FMD_ members and has a
 * kTableId; a generic class has only inherited constructors and Table(), and relies on the fields
 * of its base kind. Code that needs a table id must therefore not assume that each kind defines
 * one.
 */
#pragma once

// The record kinds of instance and static extensions, the generic kinds
// registered by noun and the earlier table registry.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// The arguments are positional. NoNameService is written out on three entries only so that the
// sixth argument, 64, can follow it; entries that need neither stop after the edit mode.
#define INSTANCE_EXTENSION_RECORD_COLUMNS(C) \
    C(FMD_TOKEN_NAME, "Token Name", STRING, Editable, NoNameService, 64) \
    C(FMD_SOURCE_TYPE, "Source Type", STRING, Editable, NoNameService, 64) \
    C(FMD_TABLE_NAME, "Table Name", STRING, Editable, NoNameService, 64) \
    C(FMD_SOURCE_COLUMN_NAME, "Source Column Name", STRING, Editable) \
    C(FMD_SOURCE_COLUMN_VALUE, "Source Column Value", STRING, Editable)

class InstanceExtensionRecord : public RecordKind<InstanceExtensionRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{7ecef7f7-0290-4577-8cc8-bbdc2929a9e8}"));

    INSTANCE_EXTENSION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Differs from the instance extension list in two ways: it has an index column name in place of a
// source column value, and the table name comes after the source column name. Code should go by
// FMD_ name and not by position when it handles both.
#define STATIC_EXTENSION_RECORD_COLUMNS(C) \
    C(FMD_TOKEN_NAME, "Token Name", STRING, Editable, NoNameService, 64) \
    C(FMD_SOURCE_TYPE, "Source Type", STRING, Editable, NoNameService, 64) \
    C(FMD_SOURCE_COLUMN_NAME, "Source Column Name", STRING, Editable) \
    C(FMD_TABLE_NAME, "Table Name", STRING, Editable, NoNameService, 64) \
    C(FMD_INDEX_COLUMN_NAME, "Index Column Name", STRING, Editable)

class StaticExtensionRecord : public RecordKind<StaticExtensionRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{bc7fb5f6-9343-4cd3-a8eb-6d48a4e2bdd3}"));

    STATIC_EXTENSION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Its base kind is the abstract extension record and not EntityRecord, so the core instance type
// field used in Table() is reached through that class.
class GenericInstanceExtensionRecord
    : public RecordKind<GenericInstanceExtensionRecord, AbstractInstanceExtensionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();
};

class GenericEntityRecord : public RecordKind<GenericEntityRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();
};

class GenericInstanceRecord : public RecordKind<GenericInstanceRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();
};

// FMD_RMD_ID holds a GUID, while template type and parent type are STRING values; a parent is thus
// recorded by text and not by id.
#define C7_TABLE_REGISTRY_RECORD_COLUMNS(C) \
    C(FMD_CANONICAL_NAME, "Canonical Name", STRING, Editable) \
    C(FMD_RMD_ID, "RecordMetadata Id", GUID, Editable) \
    C(FMD_TEMPLATE_TYPE, "Template Type", STRING, Editable) \
    C(FMD_PARENT_TYPE, "Parent Type", STRING, Editable)

class C7TableRegistryRecord : public RecordKind<C7TableRegistryRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{88f917dc-4f50-419a-99b7-19c0a55c22a6}"));

    C7_TABLE_REGISTRY_RECORD_COLUMNS(ME_KIND_FIELD)
};

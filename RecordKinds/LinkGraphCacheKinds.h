/*
 * Declares the record classes together with the names, labels, value types and entry modes of
 * their columns. A class expands its list in its body, and its Table() expands the same list
 * again, so one edit to the list reaches both places. Classes with InstanceRecord or EntityRecord
 * as second template argument leave the instance id out of their lists and rely on that base for
 * it; the others must list their own key columns. Where a class has a kTableId, Table() hands it
 * to the Kind it builds.
 */
#pragma once

// The record kinds of the link graph cache, rollups, project integrations,
// service bus tenants and saved queries.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// The arguments are positional: 64 is the sixth, so NoNameService has to be written out to reach
// it, while the id columns stop after Editable. The macro passed in must therefore accept four or
// six arguments. There are no commas between entries, so that macro also supplies any separator. A
// // comment inside the list would swallow the lines joined to it by the backslashes.
#define LINK_GRAPH_CACHE_RECORD_COLUMNS(C) \
    C(FMD_KEY_TYPE, "Key Type", STRING, Editable, NoNameService, 64) \
    C(FMD_KEY_ID, "Key Id", GUID, Editable) \
    C(FMD_LINK_TYPE, "Link Type", STRING, Editable, NoNameService, 64) \
    C(FMD_LINK_ID, "Link Id", GUID, Editable)

// The class passes itself to RecordKind, which gives each kind a base type of its own. The using
// declaration inherits that base's constructors, so none have to be repeated here.
class LinkGraphCacheRecord : public RecordKind<LinkGraphCacheRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    LINK_GRAPH_CACHE_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define LINK_GRAPH_CACHE_REGISTRY_RECORD_COLUMNS(C) \
    C(FMD_RECORD_NAME, "Record Name", STRING, Editable) \
    C(FMD_USAGE, "Usage", STRING, Editable) \
    C(FMD_RMD_ID, "RecordMetadata Id", GUID, Editable)

// The second template argument and the table given to ColumnsOf in Table() name the same base
// record; change them together.
class LinkGraphCacheRegistryRecord
    : public RecordKind<LinkGraphCacheRegistryRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Being static inline, the id can be defined in the header and still be one object across all
    // translation units. QUuid::fromString returns a null id for malformed text, so a typing
    // mistake here compiles without complaint.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{02df316a-6d8c-4163-b88c-818a01eb539e}"));

    LINK_GRAPH_CACHE_REGISTRY_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define LINK_GRAPH_CACHE_UPDATE_VERSION_RECORD_COLUMNS(C) \
    C(FMD_VERSION_ID, "Version Id", GUID, Editable)

class LinkGraphCacheUpdateVersionRecord
    : public RecordKind<LinkGraphCacheUpdateVersionRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{d6dc6048-5c96-4bf0-8390-ec5af7d75733}"));

    LINK_GRAPH_CACHE_UPDATE_VERSION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The schema is LARGE_TEXT while condition and label are plain STRING columns, so the value types
// differ although all three hold text.
#define ROLLUP_REPORT_RECORD_COLUMNS(C) \
    C(FMD_CONDITION, "Condition", STRING, Editable) \
    C(FMD_LABEL, "Label", STRING, Editable) \
    C(FMD_SCHEMA, "Schema", LARGE_TEXT, Editable)

class RollupReportRecord : public RecordKind<RollupReportRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{d2d6c517-69d1-4812-b4f5-3b2063690875}"));

    ROLLUP_REPORT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Each row pairs one rollup with one report and has an instance id of its own. A rollup can thus
// appear with several reports, and the primary key does not stop the same pair from being stored
// twice.
#define ROLLUP_COMPOSITION_RECORD_COLUMNS(C) \
    C(FMD_ROLLUP_ID, "Rollup ID", GUID, Editable) \
    C(FMD_REPORT_ID, "Report ID", GUID, Editable)

class RollupCompositionRecord : public RecordKind<RollupCompositionRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{1a3c86b9-3caf-4090-b3b8-7f9e9c65ad02}"));

    ROLLUP_COMPOSITION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The name is not part of the key, so two rollups may carry the same one and have to be told apart
// by instance id.
#define PROGRESS_ROLLUP_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable)

class ProgressRollupRecord : public RecordKind<ProgressRollupRecord, InstanceRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{dd2e9c3a-e159-477e-9e1c-840c3c34fbd6}"));

    PROGRESS_ROLLUP_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Firm and project are ordinary columns outside the key, so one project can have several
// integrations.
#define PROJECT_INTEGRATION_RECORD_COLUMNS(C) \
    C(FMD_FIRM_ID, "Firm Id", GUID, Editable) \
    C(FMD_PROJECT_ID, "Project Id", GUID, Editable) \
    C(FMD_INTEGRATION_NAME, "Integration Name", STRING, Editable) \
    C(FMD_INTEGRATION_CONFIGURATION, "Integration Configuration", LARGE_TEXT, Editable)

class ProjectIntegrationRecord : public RecordKind<ProjectIntegrationRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{e0c70392-cf6a-4bb6-9220-4942da7bf556}"));

    PROJECT_INTEGRATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The ids are not all of one type: the tenant and client ids are GUID, while the environment group
// id and the auth tenant id are STRING and need not parse as a GUID.
#define SERVICE_BUS_TENANT_RECORD_COLUMNS(C) \
    C(FMD_TENANT_ID, "Tenant Id", GUID, Editable) \
    C(FMD_TENANT_KEY, "Tenant Key", STRING, Editable, NoNameService, 64) \
    C(FMD_TENANT_NAME, "Tenant Name", STRING, Editable, NoNameService, 64) \
    C(FMD_LOGIN_URL, "Login Url", STRING, Editable) \
    C(FMD_ENVIRONMENT_GROUP_ID, "Environment Group Id", STRING, Editable, NoNameService, 64) \
    C(FMD_SERVICE_BUS_ENDPOINT, "Service Bus Endpoint", STRING, Editable) \
    C(FMD_STORAGE_ENDPOINT, "Storage Endpoint", STRING, Editable) \
    C(FMD_PLATFORM_CLIENT_ID, "Platform Client Id", GUID, Editable) \
    C(FMD_SERVICE_CLIENT_ID, "Service Client Id", GUID, Editable) \
    C(FMD_SERVICE_CLIENT_SECRET, "Service Client Secret", STRING, Editable) \
    C(FMD_AUTH_TENANT_ID, "Auth Tenant Id", STRING, Editable)

class ServiceBusTenantRecord : public RecordKind<ServiceBusTenantRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8f9f6534-510a-4dd2-a389-869da99d641b}"));

    SERVICE_BUS_TENANT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The key column is listed here because the class has no base record to supply one. FMD_BYTES is
// the only column marked NoEntry, as it holds binary data rather than a value to type in.
#define SAVED_QUERY_COLUMNS(C) \
    C(FMD_QUERY_ID, "Query Id", GUID, Editable) \
    C(FMD_TABLE_ID, "Table Id", GUID, Editable) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", STRING, Editable) \
    C(FMD_BYTES, "Query Protobuf Bytes", BYTES, NoEntry)

class SavedQuery : public RecordKind<SavedQuery> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // The kTableId values in this header all differ, so a class copied to start a new kind needs a
    // fresh id.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{7afc65d3-fd2a-4261-bb5e-80bef035d706}"));

    SAVED_QUERY_COLUMNS(ME_KIND_FIELD)
};

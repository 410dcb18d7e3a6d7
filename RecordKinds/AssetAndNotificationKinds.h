/*
 * Declares a class per kind, through which code reaches both the single columns, as FMD_ fields,
 * and the whole table, through Table(). Assets, connections and the blacklist stand alone and
 * carry their own instance id column; the other kinds extend a base and list only what they add.
 * Some entries have a fifth argument, UserId or TeamId, which marks a GUID as naming a user or a
 * team. Both macros handed to a list must therefore accept entries of different lengths.
 */
#pragma once

// The record kinds of assets and their connections, elements, notification
// definitions and the notification blacklist, and the schedule extension of a
// noun.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// FMD_UNIQUE_ID is editable text and FMD_INSTANCE_ID the read-only key, so references that must
// survive a renamed asset should hold the instance id. Of the two spatial columns only
// FMD_SPATIAL_NODE_LOCATION is Editable, and it is the one the table names as its spatial field.
#define BRENOR_ASSET_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_UNIQUE_ID, "Unique ID", STRING, Editable) \
    C(FMD_BUILDING, "Building", STRING, Editable) \
    C(FMD_LEVEL, "Level", STRING, Editable) \
    C(FMD_ROOM, "Room", STRING, Editable) \
    C(FMD_SYSTEM, "System", STRING, Editable) \
    C(FMD_COMPONENT, "Component", STRING, Editable) \
    C(FMD_MANUFACTURER, "Manufacturer", STRING, Editable) \
    C(FMD_MODEL, "Model", STRING, Editable) \
    C(FMD_SERIAL_NUMBER, "Serial Number", STRING, Editable) \
    C(FMD_NOTES, "Notes", LARGE_TEXT, Editable) \
    C(FMD_THUMBNAIL_ID, "Thumbnail Id", GUID, Editable) \
    C(FMD_CREATED_BY, "Created By", GUID, ReadOnly, UserId) \
    C(FMD_CREATED_DATE, "Created", TIMESTAMP, ReadOnly) \
    C(FMD_SPATIAL_HIERARCHY, "Spatial Hierarchy", GUID, ReadOnly) \
    C(FMD_SPATIAL_NODE_LOCATION, "Location", GUID, Editable)

// Extends no other kind, so creator, creation time and instance id have to be in its own list for
// the roles in Table() to refer to.
class BrenorAssetRecord : public RecordKind<BrenorAssetRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{3e478144-543e-4e91-bcb8-8c48745773e7}"));

    BRENOR_ASSET_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The two ends are STRING columns, like FMD_UNIQUE_ID of an asset and unlike its GUID instance id,
// so an instance id can't be compared with them directly. FMD_INSTANCE_ID comes ninth in the list,
// which does no harm because the roles name the field and not its position.
#define CONNECTION_RECORD_COLUMNS(C) \
    C(FMD_CONNECTION_NAME, "Connection Name", STRING, Editable) \
    C(FMD_CONNECTION_TYPE, "Connection Type", STRING, Editable) \
    C(FMD_CONNECTION_SUBTYPE, "Connection SubType", STRING, Editable) \
    C(FMD_FROM_ID, "From Id", STRING, Editable) \
    C(FMD_FROM_POC_ID, "From Poc Id", STRING, Editable) \
    C(FMD_TO_ID, "To Id", STRING, Editable) \
    C(FMD_TO_POC_ID, "To Poc Id", STRING, Editable) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, ReadOnly, TeamId) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_CREATED_BY, "Created By", GUID, ReadOnly, UserId) \
    C(FMD_LAST_MODIFIED_DATE, "Last Modified", TIMESTAMP, Editable)

class ConnectionRecord : public RecordKind<ConnectionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{69b1808a-aab4-4033-8358-4320bdf456b0}"));

    CONNECTION_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define ELEMENT_RECORD_COLUMNS(C) \
    C(FMD_ELEMENT_ID, "Element Id", STRING, Editable) \
    C(FMD_ELEMENT_TYPE, "Element Type", STRING, Editable)

// The one class here without a kTableId, matching the Kind constructor call in Table() that passes
// only a title.
class ElementRecord : public RecordKind<ElementRecord, PrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    ELEMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The labels of the last two columns say Admin where the field names say OWNER, so a search for
// the text seen by users won't find the fields. The owner can be given as a user, a team or both,
// since nothing in the list makes the columns exclude each other.
#define NOTIFICATION_DEFINITION_RECORD_COLUMNS(C) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_DEFINITION, "Definition", LARGE_TEXT, Editable) \
    C(FMD_ENABLED, "Enabled", INT, Editable) \
    C(FMD_OWNER_USER, "Admin User", GUID, Editable, UserId) \
    C(FMD_OWNER_GROUP, "Admin Group", GUID, Editable, TeamId)

class NotificationDefinitionRecord : public RecordKind<NotificationDefinitionRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{71bf00da-3289-4713-8710-cb5ea4343227}"));

    NOTIFICATION_DEFINITION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// A row refers to a notification by its name as text, not by the instance id of a definition.
// FMD_BLACKLIST_OVERRIDE is a STRING, unlike the INT used for FMD_ENABLED above, so it must not be
// read as a number.
#define NOTIFICATION_BLACKLIST_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_USER_ID, "User Id", GUID, Editable, UserId) \
    C(FMD_NOTIFICATION_NAME, "Notification Name", STRING, Editable) \
    C(FMD_BLACKLIST_OVERRIDE, "Blacklist Override", STRING, Editable)

class NotificationBlacklistRecord : public RecordKind<NotificationBlacklistRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{6e4a6539-7153-4117-927c-526916f42e0b}"));

    NOTIFICATION_BLACKLIST_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The three dates are separate editable columns, and the list sets no order among them: a complete
// date may lie before the planned one unless the code that writes them checks.
#define NOUN_SCHEDULE_EXTENSION_RECORD_COLUMNS(C) \
    C(FMD_PLANNED_DATE, "Planned Date", TIMESTAMP, Editable) \
    C(FMD_SCHEDULED_DATE, "Scheduled Date", TIMESTAMP, Editable) \
    C(FMD_COMPLETE_DATE, "Complete Date", TIMESTAMP, Editable)

class NounScheduleExtensionRecord
    : public RecordKind<NounScheduleExtensionRecord, AbstractInstanceExtensionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{c7b72850-e0a0-48cb-84ca-58f0969b1258}"));

    NOUN_SCHEDULE_EXTENSION_RECORD_COLUMNS(ME_KIND_FIELD)
};

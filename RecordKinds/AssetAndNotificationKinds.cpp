/*
 * Builds the tables of these kinds on first use and returns the same static object from then on.
 * Standalone kinds list all their columns and name their roles themselves, while extending kinds
 * first pull columns and UI entries from a base table. The type hint, key, order and groups are
 * then set per kind, so they can differ even where the columns are inherited. A field named in a
 * role has to be among the kind's own or inherited columns.
 */
#include "AssetAndNotificationKinds.h"

using namespace RecordKindTable;

const Kind& BrenorAssetRecord::Table()
{
    // No last-modified columns: the modified roles name the creator and the
    // creation time. The only table with a spatial field, a unique-id tag and
    // a thumbnail field.
    static const Kind kind = Kind("VRTLNQ Assets", kTableId)
        .Noun("asset")
        .Columns({BRENOR_ASSET_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_CREATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ASSET_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_UNIQUE_ID}})
        .SpatialField({&FMD_SPATIAL_NODE_LOCATION})
        .UniqueIdTag({&FMD_UNIQUE_ID})
        .ThumbnailIdField(FMD_THUMBNAIL_ID)
        .Groups({"Assets"});
    // The reference points to a static object, so callers may keep it for as long as the program
    // runs normally.
    return kind;
}

// The default order goes from FMD_FROM_ID to the type and then to FMD_TO_ID. Connections leaving
// the same item thus stay together, and within them those of one type do.
const Kind& ConnectionRecord::Table()
{
    // No last-modifier column: the modified-by role names the creator.
    static const Kind kind = Kind("Connection Record", kTableId)
        .Columns({CONNECTION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_LAST_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ASSET_CONNECTION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_FROM_ID}, {&FMD_CONNECTION_TYPE}, {&FMD_TO_ID}})
        .Groups({"Assets"});
    return kind;
}

const Kind& ElementRecord::Table()
{
    // The kind is made without a table id, as the class declares no kTableId. Its key is the
    // inherited instance id, while FMD_ELEMENT_ID only sets the default order.
    static const Kind kind = Kind("Element Record")
        .Noun("element")
        .ColumnsOf(PrimaryNounRecord::Table())
        .Columns({ELEMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ELEMENT_ID}})
        .Groups({"Elements"});
    return kind;
}

const Kind& NotificationDefinitionRecord::Table()
{
    // FMD_NAME sets the order but is not the key, so the key does not keep two definitions from
    // having the same name.
    static const Kind kind = Kind("Notification Definition", kTableId)
        .Noun("notification")
        .ColumnsOf(EntityRecord::Table())
        .Columns({NOTIFICATION_DEFINITION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NAME}})
        .Groups({"Notifications"});
    return kind;
}

const Kind& NotificationBlacklistRecord::Table()
{
    // No noun, order or group is named, so the chain sets only columns, instance id, type hint and
    // key.
    static const Kind kind = Kind("Notification Blacklist", kTableId)
        .Columns({NOTIFICATION_BLACKLIST_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_NOTIFICATION_BLACKLIST)
        .PrimaryKey({&FMD_INSTANCE_ID});
    return kind;
}

const Kind& NounScheduleExtensionRecord::Table()
{
    // Columns come from the extension base but UI entries from EntityRecord, so
    // FMD_CORE_INSTANCE_TYPE is added on its own as an editable entry. No key is named in this
    // chain; TableInfoOf refers to the base for table info.
    static const Kind kind = Kind("Noun Schedule Record", kTableId)
        .Noun("noun_schedule")
        .ColumnsOf(AbstractInstanceExtensionRecord::Table())
        .Columns({NOUN_SCHEDULE_EXTENSION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&AbstractInstanceExtensionRecord::FMD_CORE_INSTANCE_TYPE, Editable}})
        .TableInfoOf(AbstractInstanceExtensionRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .Groups({"Completions"});
    return kind;
}

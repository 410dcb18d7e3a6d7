#pragma once

// Record kinds are data. A kind's columns, captions, UI entries, metadata
// roles and table information are written as one RecordKindTable::Kind, and
// the builders below turn it into the kind's q4pb::RecordMetadata. The
// abstract base kinds are Kinds as well; a kind names the base whose columns
// come first, the base whose UI builder runs first and the base whose table
// information comes first.
//
//   const RecordKindTable::Kind& ProjectSettingRecord::Table()
//   {
//       using namespace RecordKindTable;
//       static const Kind kind = Kind("Project Setting", kTableId)
//           .Noun("project_setting")
//           .Columns({
//               {&FMD_INSTANCE_ID, "FMD_INSTANCE_ID", "Instance Id", GUID, ReadOnly},
//               {&FMD_LAST_UPDATED_BY, "FMD_LAST_UPDATED_BY", "Updated By", GUID, ReadOnly, UserId},
//           })
//           .InstanceId(FMD_INSTANCE_ID)
//           .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_PROJECT_SETTING_LIST)
//           .PrimaryKey({&FMD_INSTANCE_ID});
//       return kind;
//   }
//
// Every column refreshes its named field definition (a process-wide
// q4pb::FieldMetadata) when it is built; indexes in roles, keys, orders,
// indexes and UI entries are read from those named definitions, so they are
// the positions of the columns in the kind being built.
//
// All building runs under RecordKindDefinitionLock().

#include "Record.pb.h"

#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The one process-wide recursive lock under which every kind builds its
// definition and registers itself. Always taken before the record factory's
// registry lock, never inside it. (The core's locks are standard mutexes,
// which ThreadSanitizer sees; Qt's mutexes live in an uninstrumented library.)
std::recursive_mutex& RecordKindDefinitionLock();

namespace RecordKindTable {

using Storage = q4pb::FieldMetadata_FieldValueStorageType;
inline constexpr Storage INT = q4pb::FieldMetadata_FieldValueStorageType_INT;
inline constexpr Storage LONG = q4pb::FieldMetadata_FieldValueStorageType_LONG;
inline constexpr Storage FLOAT = q4pb::FieldMetadata_FieldValueStorageType_FLOAT;
inline constexpr Storage DOUBLE = q4pb::FieldMetadata_FieldValueStorageType_DOUBLE;
inline constexpr Storage STRING = q4pb::FieldMetadata_FieldValueStorageType_STRING;
inline constexpr Storage BYTES = q4pb::FieldMetadata_FieldValueStorageType_BYTES;
inline constexpr Storage GUID = q4pb::FieldMetadata_FieldValueStorageType_GUID;
inline constexpr Storage TIMESTAMP = q4pb::FieldMetadata_FieldValueStorageType_TIMESTAMP;
inline constexpr Storage UNSIGNED_INT = q4pb::FieldMetadata_FieldValueStorageType_UNSIGNED_INT;
inline constexpr Storage LARGE_TEXT = q4pb::FieldMetadata_FieldValueStorageType_LARGE_TEXT;

// The UI entry of a column: none, or one whose read_only is written true or
// false. A BYTES column never gets an entry, whatever is written here.
enum UiEntry { NoEntry, ReadOnly, Editable };
// Identifier columns shown through the name service (guid_subtype with
// use_guid_to_name_service true).
enum NameService { NoNameService, UserId, TeamId, RoleId };

// One own column of a kind.
struct Column {
    q4pb::FieldMetadata* named;  // the column's named field definition
    const char* fieldName;
    const char* caption;  // null registers no caption
    Storage storage;
    UiEntry ui = Editable;
    NameService shownAs = NoNameService;
    int capacity = -1;  // string_column_capacity; -1 leaves it absent (750)
};

// A UI entry of a column that the kind inherits but no base UI builder
// covers (an instance id, a template id, a parent id).
struct Entry {
    const q4pb::FieldMetadata* named;
    UiEntry ui;
    NameService shownAs = NoNameService;
};

enum Order { Ascending = 1, Descending = 2 };

struct ResultOrder {
    const q4pb::FieldMetadata* column;
    Order order = Ascending;
};

struct TableIndex {
    const char* name;
    std::vector<const q4pb::FieldMetadata*> columns;
    bool unique = false;
};

// An extra caption for an inherited column, registered under the kind's key.
struct Caption {
    const q4pb::FieldMetadata* named;
    const char* caption;
};

class Kind {
public:
    // An abstract base kind: never registered, captions under the all-ones
    // identifier.
    Kind() = default;
    // A concrete kind with a fixed table identifier.
    Kind(const char* recordTypeName, const QUuid& tableId);
    // A concrete kind registered by noun (the all-ones identifier).
    explicit Kind(const char* recordTypeName);

    Kind& Noun(const char* noun);
    Kind& ParentNoun(const char* noun);
    Kind& TemplateNoun(const char* noun);

    // Columns: those of `base` first, then these.
    Kind& ColumnsOf(const Kind& base);
    Kind& Columns(std::vector<Column> columns);
    // Captions of the own columns are stored under this identifier instead
    // of the kind's (the object-property kind uses the null identifier).
    Kind& CaptionsUnder(const QUuid& key);
    Kind& Captions(std::vector<Caption> captions);

    // Metadata roles (field_index_...), set after the columns are built.
    Kind& InstanceId(const q4pb::FieldMetadata& column);
    Kind& ModifiedByUserId(const q4pb::FieldMetadata& column);
    Kind& ModifiedByUserName(const q4pb::FieldMetadata& column);
    Kind& ModifiedTimestamp(const q4pb::FieldMetadata& column);

    // UI entries: those of `base`'s UI builder first, then `inherited` as
    // one group, then the own columns as another. Within a group the column
    // index is the group's first index plus the column's place in it, so a
    // BYTES column leaves a gap.
    Kind& UiEntriesOf(const Kind& base);
    Kind& InheritedEntries(std::vector<Entry> inherited);
    // A base kind without a UI builder of its own.
    Kind& NoUiBuilder();

    // Table information: that of `base` first, then these.
    Kind& TableInfoOf(const Kind& base);
    Kind& TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint hint);
    Kind& PrimaryKey(std::vector<const q4pb::FieldMetadata*> columns);
    Kind& DefaultOrder(std::vector<ResultOrder> order);
    Kind& Groups(std::vector<const char*> groups);
    Kind& Indexes(std::vector<TableIndex> indexes);
    // Where a table's records carry their place, their unique id and their
    // picture: spatial_field, unique_id_tag (column lists) and
    // thumbnail_id_field. Only asset tables set them.
    Kind& SpatialField(std::vector<const q4pb::FieldMetadata*> columns);
    Kind& UniqueIdTag(std::vector<const q4pb::FieldMetadata*> columns);
    Kind& ThumbnailIdField(const q4pb::FieldMetadata& column);

    // Kinds whose metadata carries no default_ruid or no record_table_info.
    Kind& WithoutUIDescriptor();
    Kind& WithoutTableInfo();

    const char* RecordTypeName() const { return m_recordTypeName; }
    bool IsRegisteredByNoun() const { return m_byNoun; }
    // The fixed table identifier, or the all-ones identifier.
    QUuid TableId() const { return m_tableId; }
    // Where the captions of the own columns go.
    QUuid CaptionKey() const;
    QString NounText() const { return QString::fromUtf8(m_noun); }
    QString ParentNounText() const { return QString::fromUtf8(m_parentNoun); }
    QString TemplateNounText() const { return QString::fromUtf8(m_templateNoun); }

private:
    friend void BuildColumns(const Kind&, q4pb::RecordMetadata&);
    friend void BuildUIDescriptor(const Kind&, q4pb::RecordUIDescriptor&);
    friend void BuildTableInfo(const Kind&, q4pb::RecordTableInfo&);
    friend q4pb::RecordMetadata BuildMetadata(const Kind&);

    const char* m_recordTypeName = "";
    QUuid m_tableId;
    bool m_abstract = true;
    bool m_byNoun = false;
    std::optional<QUuid> m_captionKey;
    const char* m_noun = "";
    const char* m_parentNoun = "";
    const char* m_templateNoun = "";

    const Kind* m_columnsBase = nullptr;
    std::vector<Column> m_columns;
    std::vector<Caption> m_captions;
    const q4pb::FieldMetadata* m_instanceId = nullptr;
    const q4pb::FieldMetadata* m_modifiedByUserId = nullptr;
    const q4pb::FieldMetadata* m_modifiedByUserName = nullptr;
    const q4pb::FieldMetadata* m_modifiedTimestamp = nullptr;

    bool m_hasUiBuilder = true;
    const Kind* m_uiBase = nullptr;
    std::vector<Entry> m_inheritedEntries;

    const Kind* m_tableBase = nullptr;
    std::optional<q4pb::RecordTableInfo_RecordTableTypeHint> m_typeHint;
    std::vector<const q4pb::FieldMetadata*> m_primaryKey;
    std::vector<ResultOrder> m_defaultOrder;
    std::vector<const char*> m_groups;
    std::vector<TableIndex> m_indexes;
    std::vector<const q4pb::FieldMetadata*> m_spatialFields;
    std::vector<const q4pb::FieldMetadata*> m_uniqueIdTags;
    const q4pb::FieldMetadata* m_thumbnailIdField = nullptr;

    bool m_metadataHasUi = true;
    bool m_metadataHasTable = true;
};

// Appends the columns (the base's first), registers their captions and
// refreshes their named definitions, then sets the metadata roles.
void BuildColumns(const Kind& kind, q4pb::RecordMetadata& metadata);
// Appends the UI entries (the UI base's first).
void BuildUIDescriptor(const Kind& kind, q4pb::RecordUIDescriptor& descriptor);
// Appends the table information (the table base's first).
void BuildTableInfo(const Kind& kind, q4pb::RecordTableInfo& info);
// The whole static definition of a concrete kind: id, record_type_name,
// columns, default_ruid and record_table_info.
q4pb::RecordMetadata BuildMetadata(const Kind& kind);

}  // namespace RecordKindTable

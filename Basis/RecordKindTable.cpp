/*
 * Turns a declarative Kind into protobuf metadata. Its chained setters only record pointers and
 * lists, and the builders read them later, each first recursing into its own base, so columns, UI
 * entries and table information may come from different bases. Building columns also fills the
 * shared named field definitions with their final indexes. The UI and table builders read those
 * definitions, so columns must be built before either, with the definition lock held.
 */
#include "RecordKindTable.h"

#include "GuidHelper.h"
#include "Record.h"

// Recursive because registering a kind holds the lock while RecordKind::BuildMetadata takes it
// again on the same thread. The mutex is allocated and never freed, so it stays usable while other
// statics are destroyed at exit.
std::recursive_mutex& RecordKindDefinitionLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

namespace RecordKindTable {

namespace {

bool sameDefinition(const q4pb::FieldMetadata& a, const q4pb::FieldMetadata& b)
{
    // The partial form serializes even when required fields are unset, and the bytes also reflect
    // which optional fields are present.
    return a.SerializePartialAsString() == b.SerializePartialAsString();
}

// Copies a freshly built column into its named definition. Later builds of
// other kinds on the same base produce the same contents; they leave the
// definition untouched, so readers on other threads never see it change
// after the first build.
void refreshNamedDefinition(q4pb::FieldMetadata* named, const q4pb::FieldMetadata& column)
{
    if (!named || named == &column || sameDefinition(*named, column))
        return;
    // MergeFrom alone would keep fields that the old definition had set and the new column leaves
    // absent.
    named->Clear();
    named->MergeFrom(column);
}

void applyNameService(q4pb::FieldUIDescriptor* entry, NameService shownAs)
{
    switch (shownAs) {
    // Returns before the flag below, so an ordinary column leaves both name service fields unset.
    case NoNameService: return;
    case UserId: entry->set_guid_subtype(q4pb::FieldUIDescriptor_GuidSubtype_GUID_SUBTYPE_USER_ID); break;
    case TeamId: entry->set_guid_subtype(q4pb::FieldUIDescriptor_GuidSubtype_GUID_SUBTYPE_TEAM_ID); break;
    case RoleId: entry->set_guid_subtype(q4pb::FieldUIDescriptor_GuidSubtype_GUID_SUBTYPE_ROLE_ID); break;
    }
    entry->set_use_guid_to_name_service(true);
}

// One group of UI entries: column index = entry count at the start of the
// group + the column's place in the group.
void addEntry(q4pb::RecordUIDescriptor& descriptor, const QUuid& key, int columnIndex,
              const q4pb::FieldMetadata& named, UiEntry ui, NameService shownAs)
{
    if (ui == NoEntry || named.value_storage_type() == BYTES)
        return;
    q4pb::FieldUIDescriptor* entry = AddFieldUIDescriptor(key, descriptor, columnIndex, named);
    entry->set_read_only(ui == ReadOnly);
    applyNameService(entry, shownAs);
}

}  // namespace

Kind::Kind(const char* recordTypeName, const QUuid& tableId)
    : m_recordTypeName(recordTypeName), m_tableId(tableId), m_abstract(false)
{
}

// The all-ones identifier is also written as the metadata id, and without CaptionsUnder it is the
// caption key too, the same key the abstract bases use.
Kind::Kind(const char* recordTypeName)
    : m_recordTypeName(recordTypeName), m_tableId(GuidHelper::kAllOnesId), m_abstract(false),
      m_byNoun(true)
{
}

// The setters return the same Kind for chaining. Text is held as raw pointers, so it must outlive
// the Kind, as string literals do.
Kind& Kind::Noun(const char* noun) { m_noun = noun; return *this; }
Kind& Kind::ParentNoun(const char* noun) { m_parentNoun = noun; return *this; }
Kind& Kind::TemplateNoun(const char* noun) { m_templateNoun = noun; return *this; }
// Only the address is kept, so the base must outlive this Kind; a function-local static does.
Kind& Kind::ColumnsOf(const Kind& base) { m_columnsBase = &base; return *this; }
Kind& Kind::Columns(std::vector<Column> columns) { m_columns = std::move(columns); return *this; }
Kind& Kind::CaptionsUnder(const QUuid& key) { m_captionKey = key; return *this; }
Kind& Kind::Captions(std::vector<Caption> captions) { m_captions = std::move(captions); return *this; }
// The role keeps the definition's address, not its index, because the index is only settled once
// BuildColumns has run.
Kind& Kind::InstanceId(const q4pb::FieldMetadata& c) { m_instanceId = &c; return *this; }
Kind& Kind::ModifiedByUserId(const q4pb::FieldMetadata& c) { m_modifiedByUserId = &c; return *this; }
Kind& Kind::ModifiedByUserName(const q4pb::FieldMetadata& c) { m_modifiedByUserName = &c; return *this; }
Kind& Kind::ModifiedTimestamp(const q4pb::FieldMetadata& c) { m_modifiedTimestamp = &c; return *this; }
Kind& Kind::UiEntriesOf(const Kind& base) { m_uiBase = &base; return *this; }
Kind& Kind::InheritedEntries(std::vector<Entry> e) { m_inheritedEntries = std::move(e); return *this; }
Kind& Kind::NoUiBuilder() { m_hasUiBuilder = false; return *this; }
Kind& Kind::TableInfoOf(const Kind& base) { m_tableBase = &base; return *this; }
Kind& Kind::TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint hint) { m_typeHint = hint; return *this; }
Kind& Kind::PrimaryKey(std::vector<const q4pb::FieldMetadata*> c) { m_primaryKey = std::move(c); return *this; }
Kind& Kind::DefaultOrder(std::vector<ResultOrder> o) { m_defaultOrder = std::move(o); return *this; }
Kind& Kind::Groups(std::vector<const char*> g) { m_groups = std::move(g); return *this; }
Kind& Kind::Indexes(std::vector<TableIndex> i) { m_indexes = std::move(i); return *this; }
Kind& Kind::SpatialField(std::vector<const q4pb::FieldMetadata*> c) { m_spatialFields = std::move(c); return *this; }
Kind& Kind::UniqueIdTag(std::vector<const q4pb::FieldMetadata*> c) { m_uniqueIdTags = std::move(c); return *this; }
Kind& Kind::ThumbnailIdField(const q4pb::FieldMetadata& c) { m_thumbnailIdField = &c; return *this; }
// Affects only BuildMetadata; calling BuildUIDescriptor directly, or through a derived kind, still
// yields the entries.
Kind& Kind::WithoutUIDescriptor() { m_metadataHasUi = false; return *this; }
Kind& Kind::WithoutTableInfo() { m_metadataHasTable = false; return *this; }

// An explicit key wins even when it is the null identifier, since the optional tells "set to null"
// from "not set".
QUuid Kind::CaptionKey() const
{
    if (m_captionKey)
        return *m_captionKey;
    // Base kinds keep their captions under the all-ones identifier, where the
    // UI entries of inherited columns look them up.
    return m_abstract ? GuidHelper::kAllOnesId : m_tableId;
}

// Expects metadata without columns: the indexes written to the shared definitions continue from
// whatever is already there. Roles set here replace those of the base, and roles left out keep the
// base's.
void BuildColumns(const Kind& kind, q4pb::RecordMetadata& metadata)
{
    if (kind.m_columnsBase)
        BuildColumns(*kind.m_columnsBase, metadata);
    const QUuid key = kind.CaptionKey();
    // With four base columns, the own columns get indexes 4, 5 and so on.
    const int first = metadata.field_metadata_size();
    for (size_t i = 0; i < kind.m_columns.size(); ++i) {
        const Column& c = kind.m_columns[i];
        q4pb::FieldMetadata* column = metadata.add_field_metadata();
        column->set_index(first + int(i));
        column->set_field_name(c.fieldName);
        column->set_value_storage_type(c.storage);
        if (c.capacity != -1)
            column->set_string_column_capacity(c.capacity);
        if (c.caption)
            SetFieldDisplayName(key, *column, QString::fromUtf8(c.caption));
        // Comes after the column's fields are filled in, so that the shared definition receives
        // the final index and storage type.
        refreshNamedDefinition(c.named, *column);
    }
    // Runs after the base and own columns are built, so the definitions passed here are already
    // filled in.
    for (const Caption& caption : kind.m_captions)
        SetFieldDisplayName(key, *caption.named, QString::fromUtf8(caption.caption));
    if (kind.m_instanceId)
        metadata.set_field_index_instance_id(kind.m_instanceId->index());
    if (kind.m_modifiedByUserId)
        metadata.set_field_index_modified_by_user_id(kind.m_modifiedByUserId->index());
    if (kind.m_modifiedByUserName)
        metadata.set_field_index_modified_by_user_name(kind.m_modifiedByUserName->index());
    if (kind.m_modifiedTimestamp)
        metadata.set_field_index_modified_timestamp(kind.m_modifiedTimestamp->index());
}

void BuildUIDescriptor(const Kind& kind, q4pb::RecordUIDescriptor& descriptor)
{
    // Returns before the base is visited, so a kind building on this one gets no entries from
    // further down the chain either.
    if (!kind.m_hasUiBuilder)
        return;
    if (kind.m_uiBase)
        BuildUIDescriptor(*kind.m_uiBase, descriptor);

    int first = descriptor.field_ui_descriptor_size();
    // Inherited columns have their captions under the all-ones identifier, not under this kind's
    // key.
    for (size_t k = 0; k < kind.m_inheritedEntries.size(); ++k) {
        const Entry& e = kind.m_inheritedEntries[k];
        addEntry(descriptor, GuidHelper::kAllOnesId, first + int(k), *e.named, e.ui, e.shownAs);
    }

    // Counted again because the inherited group may have added entries. With two entries present,
    // own columns GUID, BYTES, STRING get column index 2, no entry, and 4.
    first = descriptor.field_ui_descriptor_size();
    const QUuid key = kind.CaptionKey();
    for (size_t k = 0; k < kind.m_columns.size(); ++k) {
        const Column& c = kind.m_columns[k];
        addEntry(descriptor, key, first + int(k), *c.named, c.ui, c.shownAs);
    }
}

// Lists grow from base to derived: a base key of column 0 and an own key of column 4 give the
// primary key 0, 4. Single values, the type hint and thumbnail field, replace the base's when set.
void BuildTableInfo(const Kind& kind, q4pb::RecordTableInfo& info)
{
    if (kind.m_tableBase)
        BuildTableInfo(*kind.m_tableBase, info);
    if (kind.m_typeHint)
        info.set_record_table_type_hint(*kind.m_typeHint);
    for (const q4pb::FieldMetadata* column : kind.m_primaryKey)
        info.add_primary_key(column->index());
    for (const char* group : kind.m_groups)
        info.add_group_name(group);
    for (const TableIndex& index : kind.m_indexes) {
        q4pb::TableIndex* added = info.add_table_index();
        added->set_index_name(index.name);
        for (const q4pb::FieldMetadata* column : index.columns)
            added->add_column_id(column->index());
        if (index.unique)
            added->set_is_unique(true);
    }
    for (const q4pb::FieldMetadata* column : kind.m_spatialFields)
        info.add_spatial_field(column->index());
    for (const q4pb::FieldMetadata* column : kind.m_uniqueIdTags)
        info.add_unique_id_tag(column->index());
    if (kind.m_thumbnailIdField)
        info.set_thumbnail_id_field(kind.m_thumbnailIdField->index());
    for (const ResultOrder& order : kind.m_defaultOrder) {
        // Unlike the keys and indexes above, an order carries a full copy of the column
        // definition, a snapshot that later changes don't reach.
        q4pb::ResultOrder* added = info.add_default_result_order();
        *added->mutable_column() = *order.column;
        added->set_order(order.order == Descending ? q4pb::ResultOrder_Order_DESC
                                                   : q4pb::ResultOrder_Order_ASC);
    }
}

q4pb::RecordMetadata BuildMetadata(const Kind& kind)
{
    q4pb::RecordMetadata metadata;
    GuidHelper::ToProto(kind.m_tableId, metadata.mutable_id());
    metadata.set_record_type_name(kind.m_recordTypeName);
    BuildColumns(kind, metadata);
    // Asking for the mutable submessage already marks it present, so a kind with NoUiBuilder still
    // gets an empty default_ruid, while WithoutUIDescriptor leaves it absent.
    if (kind.m_metadataHasUi)
        BuildUIDescriptor(kind, *metadata.mutable_default_ruid());
    if (kind.m_metadataHasTable)
        BuildTableInfo(kind, *metadata.mutable_record_table_info());
    return metadata;
}

}  // namespace RecordKindTable

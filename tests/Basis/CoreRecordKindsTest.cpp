// The kinds of the core: named UI descriptors, the table registry, and the
// foreign records of tables no compiled kind describes.

#include "ForeignRecord.h"
#include "GuidHelper.h"
#include "RuidRecord.h"
#include "TableRegistryRecord.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

using namespace RecordKindTable;

// Pins the metadata that two compiled record kinds build for their tables, then the behaviour of
// foreign records, whose columns come only from the metadata they are given. The definition tests
// walk a table of expected rows beside the built columns and the UI descriptor, so a column must
// agree in both places. Foreign tests construct a record first, because construction registers
// captions and a descriptor under the table's id for the whole process. That shared state is why
// they take a fresh random id per test.
std::vector<int> ints(const google::protobuf::RepeatedField<int32_t>& values)
{
    return std::vector<int>(values.begin(), values.end());
}

TEST(RuidRecord, Definition)
{
    const q4pb::RecordMetadata& metadata = RuidRecord::BuildMetadata();
    EXPECT_EQ(GuidHelper::ToString(metadata.id()), "{7af2dd06-6258-4afb-821f-6c6b30613b6d}");
    EXPECT_EQ(metadata.record_type_name(), "Ruid Record");
    EXPECT_EQ(metadata.field_index_instance_id(), 0);
    EXPECT_FALSE(metadata.has_field_index_modified_by_user_id());

    struct Row {
        const char* name;
        const char* caption;
        Storage storage;
        int capacity;  // -1: absent
    } rows[] = {
        {"FMD_INSTANCE_ID", "Instance Id", GUID, -1},
        {"FMD_TABLE_ID", "Table Id", GUID, -1},
        {"FMD_NAME", "Name", STRING, 64},
        {"FMD_DESCRIPTION", "Description", STRING, -1},
        {"FMD_BYTES", "Ruid Protobuf Bytes", BYTES, -1},
    };
    // Fatal on mismatch, because the loop below indexes both the columns and the expected rows up
    // to 5.
    ASSERT_EQ(metadata.field_metadata_size(), 5);
    for (int i = 0; i < 5; ++i) {
        const q4pb::FieldMetadata& column = metadata.field_metadata(i);
        EXPECT_EQ(column.index(), i);
        EXPECT_EQ(column.field_name(), rows[i].name);
        EXPECT_EQ(column.value_storage_type(), rows[i].storage);
        // Presence is checked apart from the value, so a column without a limit must leave the
        // field unset rather than store a number. Only FMD_NAME, with 64, reaches the value check.
        EXPECT_EQ(column.has_string_column_capacity(), rows[i].capacity != -1) << i;
        if (rows[i].capacity != -1) {
            EXPECT_EQ(column.string_column_capacity(), rows[i].capacity);
        }
        // This caption is looked up by table id and column, a different route from the descriptor
        // entries checked further down. Both are compared with the same expected text.
        EXPECT_EQ(GetFieldDisplayName(RuidRecord::kTableId, column), rows[i].caption);
    }

    // Four entries, none for the bytes column; only the first read-only.
    const q4pb::RecordUIDescriptor& ui = metadata.default_ruid();
    ASSERT_EQ(ui.field_ui_descriptor_size(), 4);
    // Entry i describes column i, so the first four expected rows serve again here; row 4, the
    // bytes column, is never reached.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ui.field_ui_descriptor(i).column_index(), i);
        EXPECT_EQ(ui.field_ui_descriptor(i).field_display_name(), rows[i].caption);
        // An unset flag would also read as false, so presence is tested on its own: entries 1 to 3
        // must say explicitly that they are editable.
        EXPECT_TRUE(ui.field_ui_descriptor(i).has_read_only());
        EXPECT_EQ(ui.field_ui_descriptor(i).read_only(), i == 0);
    }

    const q4pb::RecordTableInfo& info = metadata.record_table_info();
    EXPECT_EQ(info.record_table_type_hint(), q4pb::RecordTableInfo_RecordTableTypeHint_RUID_LIST);
    // Protobuf stores an enum by its number, so renumbering this value would change the meaning of
    // metadata already serialized, even though the symbolic check above would still pass.
    EXPECT_EQ(int(info.record_table_type_hint()), 10013);
    EXPECT_EQ(ints(info.primary_key()), std::vector<int>({0}));
    ASSERT_EQ(info.default_result_order_size(), 2);
    // Comparing the serialized bytes demands a full copy of column 1 in the sort order, with its
    // type and name, and not just a matching index.
    EXPECT_EQ(info.default_result_order(0).column().SerializeAsString(),
              metadata.field_metadata(1).SerializeAsString());
    EXPECT_EQ(info.default_result_order(0).order(), q4pb::ResultOrder_Order_ASC);
    EXPECT_EQ(info.default_result_order(1).column().field_name(), "FMD_NAME");
    EXPECT_EQ(info.default_result_order(1).order(), q4pb::ResultOrder_Order_ASC);
    ASSERT_EQ(info.group_name_size(), 2);
    EXPECT_EQ(info.group_name(0), "admin");
    EXPECT_EQ(info.group_name(1), "other");
    ASSERT_EQ(info.table_index_size(), 1);
    EXPECT_EQ(info.table_index(0).index_name(), "TBL_NM");
    // Columns 1 and 2 are the table id and the name, so the unique key is the pair: one name may
    // recur under different tables but not within one.
    EXPECT_EQ(ints(info.table_index(0).column_id()), std::vector<int>({1, 2}));
    EXPECT_TRUE(info.table_index(0).is_unique());
}

TEST(TableRegistryRecord, Definition)
{
    const q4pb::RecordMetadata& metadata = TableRegistryRecord::BuildMetadata();
    EXPECT_EQ(GuidHelper::ToString(metadata.id()), "{afd33534-632f-4ad8-935a-6d3a05d38425}");
    EXPECT_EQ(metadata.record_type_name(), "Table Registry");
    EXPECT_EQ(metadata.field_index_modified_by_user_id(), 2);

    // Lists only positions 5 to 9. Of the first five columns, the test checks just the name of
    // column 0 and, through the modified-by index, that position 2 holds the user id.
    struct Row {
        int position;
        const char* name;
        const char* caption;
        Storage storage;
    } rows[] = {
        {5, "FMD_CANONICAL_TYPE", "Canonical Type", STRING},
        {6, "FMD_CANONICAL_NAME", "Canonical Name", STRING},
        {7, "FMD_RMD_ID", "RecordMetadata Id", GUID},
        {8, "FMD_PARENT_NAME", "Parent Name", STRING},
        {9, "FMD_TEMPLATE_NAME", "Template Name", STRING},
    };
    ASSERT_EQ(metadata.field_metadata_size(), 10);
    EXPECT_EQ(metadata.field_metadata(0).field_name(), "FMD_INSTANCE_ID");
    const q4pb::RecordUIDescriptor& ui = metadata.default_ruid();
    // Here every one of the ten columns has a descriptor entry, so a row's position indexes the
    // columns and the entries alike.
    ASSERT_EQ(ui.field_ui_descriptor_size(), 10);
    for (const Row& row : rows) {
        const q4pb::FieldMetadata& column = metadata.field_metadata(row.position);
        EXPECT_EQ(column.field_name(), row.name);
        EXPECT_EQ(column.value_storage_type(), row.storage);
        // FMD_RMD_ID is the only GUID among these rows and must have no capacity at all; the four
        // string columns must each carry 64.
        if (row.storage == STRING)
            EXPECT_EQ(column.string_column_capacity(), 64) << row.name;
        else
            EXPECT_FALSE(column.has_string_column_capacity());
        const q4pb::FieldUIDescriptor& entry = ui.field_ui_descriptor(row.position);
        EXPECT_EQ(entry.column_index(), row.position);
        EXPECT_EQ(entry.field_display_name(), row.caption);
        EXPECT_FALSE(entry.read_only());
    }
    // Its template-name column is its own, apart from TemplateRecord's.
    EXPECT_NE(&TableRegistryRecord::FMD_TEMPLATE_NAME, &TemplateRecord::FMD_TEMPLATE_NAME);
    EXPECT_EQ(TableRegistryRecord::FMD_TEMPLATE_NAME.index(), 9);

    const q4pb::RecordTableInfo& info = metadata.record_table_info();
    EXPECT_EQ(ints(info.primary_key()), std::vector<int>({0}));
    EXPECT_EQ(info.group_name_size(), 2);
    // The hint must be absent, not merely equal to the enum's default, which a plain getter could
    // not tell apart.
    EXPECT_FALSE(info.has_record_table_type_hint());
    EXPECT_EQ(info.table_index_size(), 0);
}

TEST(CoreKinds, NewRecordsAreOfTheKind)
{
    // An existing record serves as the prototype: NewRecord is called on it and returns a base
    // pointer, so typeid on the dereferenced pointer is needed to see the dynamic type.
    const RuidRecord ruid(RuidRecord::BuildMetadata());
    const RecordPtr next = ruid.NewRecord();
    EXPECT_EQ(typeid(*next), typeid(RuidRecord));
    EXPECT_EQ(next->FieldCount(), 5);
    EXPECT_EQ(next->TableId(), RuidRecord::kTableId);

    const TableRegistryRecord row(TableRegistryRecord::BuildMetadata());
    EXPECT_EQ(typeid(*row.NewRecord()), typeid(TableRegistryRecord));
    // Even empty metadata yields the compiled kind here, whereas a ForeignRecord answers the same
    // call with a plain Record.
    EXPECT_EQ(typeid(*row.NewRecordWithMetadata(q4pb::RecordMetadata())), typeid(TableRegistryRecord));
}

// Builds the least metadata a foreign table needs: its id, a type name and one string column per
// name, with the index equal to the position. No UI descriptor is set, so a test that wants one
// must add it before constructing the record.
q4pb::RecordMetadata foreignMetadata(const QUuid& table, std::vector<const char*> names)
{
    q4pb::RecordMetadata metadata;
    GuidHelper::ToProto(table, metadata.mutable_id());
    metadata.set_record_type_name("Foreign");
    for (size_t i = 0; i < names.size(); ++i) {
        q4pb::FieldMetadata* column = metadata.add_field_metadata();
        column->set_index(int(i));
        column->set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_STRING);
        column->set_field_name(names[i]);
    }
    return metadata;
}

TEST(ForeignRecord, ThreeColumnsWithoutDescriptor)
{
    // A random id keeps captions and descriptors left behind by other tests from matching this
    // table.
    const QUuid table = QUuid::createUuid();
    const ForeignRecord record(foreignMetadata(table, {"alpha", "beta", "gamma"}));
    EXPECT_EQ(record.FieldCount(), 3);
    EXPECT_EQ(record.ForeignTableId(), table);

    // With no descriptor in the metadata, one is generated with an editable entry per column,
    // captioned by the field name. The reference is kept to compare its address with the one a
    // later record of the same table returns.
    const q4pb::RecordUIDescriptor& ui = record.GetRecordUIDescriptor();
    ASSERT_EQ(ui.field_ui_descriptor_size(), 3);
    const char* names[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ui.field_ui_descriptor(i).column_index(), i);
        EXPECT_EQ(ui.field_ui_descriptor(i).field_display_name(), names[i]);
        EXPECT_FALSE(ui.field_ui_descriptor(i).read_only());
        EXPECT_EQ(GetFieldDisplayName(table, record.Metadata().field_metadata(i)), names[i]);
    }
    // The same descriptor object for the rest of the process.
    EXPECT_EQ(&ForeignRecord(foreignMetadata(table, {"x"})).GetRecordUIDescriptor(), &ui);
}

TEST(ForeignRecord, FirstMetadataStaysWhileCaptionsFollowTheLatest)
{
    const QUuid table = QUuid::createUuid();
    // The order of these two constructions matters: the first fixes the table's descriptor, while
    // the second replaces its captions.
    const ForeignRecord first(foreignMetadata(table, {"one", "two"}));
    const ForeignRecord second(foreignMetadata(table, {"uno", "dos", "tres"}));
    EXPECT_EQ(second.FieldCount(), 3);
    EXPECT_EQ(GetFieldDisplayName(table, second.Metadata().field_metadata(0)), "uno");
    // The descriptor is made from the first metadata seen for the table.
    const q4pb::RecordUIDescriptor& ui = second.GetRecordUIDescriptor();
    // Two entries although this record has three columns. The first record was never asked for its
    // descriptor, so constructing it must have been enough to settle it.
    ASSERT_EQ(ui.field_ui_descriptor_size(), 2);
    EXPECT_EQ(ui.field_ui_descriptor(1).field_display_name(), "two");
}

TEST(ForeignRecord, DescriptorCaptionsWinOverFieldNames)
{
    const QUuid table = QUuid::createUuid();
    q4pb::RecordMetadata metadata = foreignMetadata(table, {"FMD_A", "FMD_B"});
    q4pb::FieldUIDescriptor* entry = metadata.mutable_default_ruid()->add_field_ui_descriptor();
    *entry->mutable_fmd() = metadata.field_metadata(1);
    // The entry embeds column 1 but sits at column index 0. The caption must follow the embedded
    // column, so "Shown B" belongs to FMD_B and not to FMD_A.
    entry->set_column_index(0);
    entry->set_field_display_name("Shown B");

    const ForeignRecord record(metadata);
    // Construction has already registered the caption. For the column without an entry, the
    // expected value is whatever an unknown random table id yields, so the test need not spell out
    // the fallback text.
    EXPECT_EQ(GetFieldDisplayName(table, metadata.field_metadata(1)), "Shown B");
    // Column 0 has no descriptor entry: no caption of its own.
    EXPECT_EQ(GetFieldDisplayName(table, metadata.field_metadata(0)),
              GetFieldDisplayName(QUuid::createUuid(), metadata.field_metadata(0)));
    // A descriptor supplied with the metadata is returned unchanged, without an added entry for
    // the missing column.
    EXPECT_EQ(record.GetRecordUIDescriptor().SerializeAsString(),
              metadata.default_ruid().SerializeAsString());
}

TEST(ForeignRecord, MetadataWithoutIdentifierLeavesTheFallbackCaptionsAlone)
{
    q4pb::FieldMetadata column;
    column.set_index(0);
    column.set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_GUID);
    column.set_field_name("fmd_zero");
    // Registers a caption under the null id that differs from the field name. If the record below
    // stored its captions under that id, this one would be overwritten with "fmd_zero".
    SetFieldDisplayName(GuidHelper::kNullId, column, "Fallback Zero");

    q4pb::RecordMetadata noId;
    *noId.add_field_metadata() = column;
    const ForeignRecord record(noId);
    // The two accessors differ when the metadata has no id: ForeignTableId reports null, while
    // TableId substitutes the all-ones id.
    EXPECT_TRUE(record.ForeignTableId().isNull());
    EXPECT_EQ(record.TableId(), GuidHelper::kAllOnesId);
    EXPECT_EQ(GetFieldDisplayName(GuidHelper::kNullId, column), "Fallback Zero");
}

TEST(ForeignRecord, NewRecordKeepsTheTable)
{
    const QUuid table = QUuid::createUuid();
    const ForeignRecord record(foreignMetadata(table, {"a", "b"}));
    const RecordPtr next = record.NewRecord();
    EXPECT_EQ(typeid(*next), typeid(ForeignRecord));
    // The new record carries over the prototype's metadata, so both the table id and the two
    // columns survive.
    EXPECT_EQ(next->TableId(), table);
    EXPECT_EQ(next->FieldCount(), 2);
    // Passing metadata explicitly gives up the foreign kind: the result is a base Record with no
    // fields, even though the metadata passed in has two columns.
    const RecordPtr plain = record.NewRecordWithMetadata(record.Metadata());
    EXPECT_EQ(typeid(*plain), typeid(Record));
    EXPECT_EQ(plain->FieldCount(), 0);
}

}  // namespace

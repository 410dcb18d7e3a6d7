// Records: fields per column, whole-field replacement, typed reading, the
// message round trip, column look-up by name and the caption register.

#include "GuidHelper.h"
#include "Record.h"

#include <QDateTime>

#include <functional>

#include <gtest/gtest.h>

namespace {

using Storage = q4pb::FieldMetadata_FieldValueStorageType;
constexpr Storage INT = q4pb::FieldMetadata_FieldValueStorageType_INT;
constexpr Storage STRING = q4pb::FieldMetadata_FieldValueStorageType_STRING;
constexpr Storage GUID = q4pb::FieldMetadata_FieldValueStorageType_GUID;

// Differs from both the null and the all-ones identifier, so a test can tell which one a record
// took.
const QUuid kTable{0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};

// Gives one GUID, one STRING and one INT column. The captions are added under kTable even when
// withId is false; only the metadata's own identifier is then missing. The INT column is handed a
// capacity of 64 on purpose, so that a test can show it is not stored.
q4pb::RecordMetadata threeColumns(bool withId)
{
    q4pb::RecordMetadata metadata;
    if (withId)
        GuidHelper::ToProto(kTable, metadata.mutable_id());
    metadata.set_record_type_name("Three");
    AddFieldMetadata(metadata, kTable, 0, "FMD_A", "A", GUID);
    AddFieldMetadata(metadata, kTable, 1, "FMD_B", "B", STRING, 64);
    AddFieldMetadata(metadata, kTable, 2, "FMD_C", "C", INT, 64);
    return metadata;
}

// A column description with just an index and a storage type, which is all the field-reading tests
// vary.
q4pb::FieldMetadata column(Storage type)
{
    q4pb::FieldMetadata c;
    c.set_index(0);
    c.set_value_storage_type(type);
    return c;
}

TEST(Record, OneEmptyFieldPerColumnAndTheTableIdentifier)
{
    const Record withId(threeColumns(true));
    EXPECT_EQ(withId.FieldCount(), 3);
    EXPECT_EQ(withId.TableId(), kTable);
    // A serialized size of zero means that nothing is set in the field, not even a default value
    // written explicitly.
    for (const q4pb::Field& field : withId.Fields())
        EXPECT_EQ(field.ByteSizeLong(), 0u);

    // Metadata without an identifier yields the all-ones identifier, while a default-constructed
    // record below has the null one. The two cases must stay distinguishable.
    EXPECT_EQ(Record(threeColumns(false)).TableId(), GuidHelper::kAllOnesId);

    const Record empty;
    EXPECT_TRUE(empty.TableId().isNull());
    EXPECT_EQ(empty.FieldCount(), 0);
}

TEST(Record, SetFieldGrowsAndReplacesWhole)
{
    Record record(threeColumns(true));
    q4pb::Field text;
    text.set_value_string("old");
    // The units are set only on the old field, so merging the new field instead of replacing the
    // old one would leave "mm" behind.
    text.set_value_display_units("mm");
    record.SetField(1, text);

    q4pb::Field number;
    number.set_value_int(7);
    record.SetField(1, number);
    EXPECT_FALSE(record.GetField(1).has_value_string());
    EXPECT_FALSE(record.GetField(1).has_value_display_units());
    EXPECT_EQ(record.GetField(1).value_int(), 7);

    // Writing index 5 into three fields grows the list to six; the skipped positions 3 and 4 are
    // filled with empty fields.
    record.SetField(5, number);
    ASSERT_EQ(record.FieldCount(), 6);
    EXPECT_EQ(record.GetField(3).ByteSizeLong(), 0u);
    EXPECT_EQ(record.GetField(4).ByteSizeLong(), 0u);
    EXPECT_EQ(record.GetField(5).value_int(), 7);
    // Outside the list: an empty field; a negative index changes nothing.
    EXPECT_EQ(record.GetField(99).ByteSizeLong(), 0u);
    record.SetField(-1, number);
    EXPECT_EQ(record.FieldCount(), 6);
}

TEST(Record, GetFieldValueByStorageType)
{
    q4pb::Field none;
    q4pb::Field i;
    i.set_value_int(-3);
    // The field names its own storage type, which must win over the column's INT. The value 2^40
    // does not fit in 32 bits, so reading it as an int would lose it.
    q4pb::Field longInIntColumn;
    longInIntColumn.set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_LONG);
    longInIntColumn.set_value_long(1ll << 40);
    q4pb::Field f;
    f.set_value_float(0.5f);
    q4pb::Field d;
    d.set_value_double(2.25);
    q4pb::Field zeroInside;
    // The length is passed explicitly because construction from a bare literal would stop at the
    // zero byte and keep only "a".
    zeroInside.set_value_string(std::string("a\0b", 3));
    q4pb::Field bytes;
    bytes.set_value_bytes(std::string("\x01\x00\x02", 3));
    q4pb::Field guid;
    GuidHelper::ToProto(kTable, guid.mutable_value_guid());
    q4pb::Field time;
    // Minutes and seconds are left unset and are expected to read as zero, giving 23:00 UTC on a
    // leap day.
    time.mutable_value_timestamp()->set_year(2020);
    time.mutable_value_timestamp()->set_month(2);
    time.mutable_value_timestamp()->set_day(29);
    time.mutable_value_timestamp()->set_hour(23);
    q4pb::Field u;
    // Above the signed 32-bit maximum of 2147483647, so a detour through a signed int would show.
    u.set_value_unsigned_int(4000000000u);

    // Each case refers to a field declared above instead of copying it. Absent values differ by
    // type: an INT column gives an invalid variant, text, GUID and timestamp columns a null
    // QString, and a BYTES column a null QByteArray.
    struct Case {
        const char* name;
        const q4pb::Field& field;
        Storage column;
        QVariant expected;
    } cases[] = {
        {"int", i, INT, QVariant(-3)},
        {"int absent", none, INT, QVariant()},
        {"field's own LONG in an INT column", longInIntColumn, INT, QVariant(qlonglong(1) << 40)},
        {"float", f, q4pb::FieldMetadata_FieldValueStorageType_FLOAT, QVariant(0.5f)},
        {"double", d, q4pb::FieldMetadata_FieldValueStorageType_DOUBLE, QVariant(2.25)},
        {"string with a zero byte", zeroInside, STRING, QVariant(QString::fromUtf8("a\0b", 3))},
        {"large text absent", none, q4pb::FieldMetadata_FieldValueStorageType_LARGE_TEXT,
         QVariant(QString())},
        {"bytes", bytes, q4pb::FieldMetadata_FieldValueStorageType_BYTES,
         QVariant(QByteArray("\x01\x00\x02", 3))},
        {"bytes absent", none, q4pb::FieldMetadata_FieldValueStorageType_BYTES,
         QVariant(QByteArray())},
        {"guid as text", guid, GUID, QVariant(kTable.toString())},
        {"guid absent", none, GUID, QVariant(QString())},
        {"timestamp", time, q4pb::FieldMetadata_FieldValueStorageType_TIMESTAMP,
         QVariant(QDateTime(QDate(2020, 2, 29), QTime(23, 0), Qt::UTC))},
        {"timestamp absent", none, q4pb::FieldMetadata_FieldValueStorageType_TIMESTAMP,
         QVariant(QString())},
        {"unsigned", u, q4pb::FieldMetadata_FieldValueStorageType_UNSIGNED_INT,
         QVariant(4000000000u)},
    };
    for (const Case& c : cases) {
        const QVariant value = Record::GetFieldValue(c.field, column(c.column));
        // The type is compared separately because QVariant equality can convert between numeric
        // types, so an int could pass for a double.
        EXPECT_EQ(value.userType(), c.expected.userType()) << c.name;
        // A null QString equals an empty one, so equality alone would not notice that an absent
        // value had turned into an empty text.
        EXPECT_EQ(value.isNull(), c.expected.isNull()) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

// GetFieldUuid must give the same identifier as GetFieldValue followed by toUuid, for good and
// malformed input alike. The table compares the two paths with each other and so does not spell
// out the result for each case.
TEST(Record, GetFieldUuidReadsWhatTheValueTextReads)
{
    // Calling mutable_value_guid marks the GUID as present before the callback fills it, so
    // malformed cases differ from the absent one.
    auto guidField = [](const std::function<void(q4pb::Guid&)>& fill) {
        q4pb::Field field;
        fill(*field.mutable_value_guid());
        return field;
    };
    const q4pb::Field bytes = guidField([](q4pb::Guid& g) { GuidHelper::ToProto(kTable, &g); });
    const q4pb::Field text = guidField([](q4pb::Guid& g) {
        g.set_storage_type(q4pb::Guid_StorageType_STRING);
        g.set_guid_str(kTable.toString().toStdString());
    });
    const q4pb::Field badText = guidField([](q4pb::Guid& g) {
        g.set_storage_type(q4pb::Guid_StorageType_STRING);
        g.set_guid_str("not an id");
    });
    // Two bytes where an identifier needs sixteen.
    const q4pb::Field shortBytes = guidField([](q4pb::Guid& g) {
        g.set_storage_type(q4pb::Guid_StorageType_BYTE_ARRAY);
        g.set_byte_array("\x01\x02", 2);
    });
    const q4pb::Field explicitParts = guidField([](q4pb::Guid& g) {
        g.set_storage_type(q4pb::Guid_StorageType_EXPLICIT);
        g.set_a(7);
        g.set_k(9);
    });
    q4pb::Field idAsString;
    idAsString.set_value_string(kTable.toString().toStdString());
    // Same text as the previous field, but it declares its own STRING type and is read through a
    // GUID column; ownGuidType below covers the reverse.
    q4pb::Field ownStringType = idAsString;
    ownStringType.set_value_storage_type(STRING);
    q4pb::Field ownGuidType = bytes;
    ownGuidType.set_value_storage_type(GUID);
    q4pb::Field number;
    number.set_value_int(5);
    const q4pb::Field none;

    const struct {
        const char* name;
        const q4pb::Field& field;
        Storage column;
    } cases[] = {
        {"guid bytes", bytes, GUID},
        {"guid text", text, GUID},
        {"guid text that is no id", badText, GUID},
        {"guid with too few bytes", shortBytes, GUID},
        {"guid in explicit parts", explicitParts, GUID},
        {"guid absent", none, GUID},
        {"id text in a string column", idAsString, STRING},
        {"field's own STRING type in a GUID column", ownStringType, GUID},
        {"field's own GUID type in a STRING column", ownGuidType, STRING},
        {"number", number, INT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Record::GetFieldUuid(c.field, column(c.column)),
                  Record::GetFieldValue(c.field, column(c.column)).toUuid())
            << c.name;
    // The loop would also pass if both paths returned null everywhere, so these two checks pin the
    // result to the real identifier.
    EXPECT_EQ(Record::GetFieldUuid(bytes, column(GUID)), kTable);
    EXPECT_EQ(Record::GetFieldUuid(idAsString, column(STRING)), kTable);
}

TEST(Record, UnknownStorageTypePrintsItsNumber)
{
#ifndef NDEBUG
    GTEST_SKIP() << "the generated setter refuses undeclared values in debug builds";
#else
    q4pb::FieldMetadata bad;
    // The cast produces a value the enum does not declare, which is why this half of the test runs
    // only where NDEBUG is defined.
    bad.set_value_storage_type(static_cast<Storage>(11));
    // Capturing has to start before the call, since the error line goes to standard output;
    // GetCapturedStdout ends the capture.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Record::GetFieldValue(q4pb::Field(), bad).isValid());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Record::GetFieldValue() Unexpected storage type: 11\n");
#endif
}

TEST(Record, MessageRoundTrip)
{
    Record record(threeColumns(true));
    q4pb::Field a;
    GuidHelper::ToProto(QUuid::createUuid(), a.mutable_value_guid());
    q4pb::Field b;
    // Non-ASCII UTF-8 text, so the round trip covers multi-byte characters.
    b.set_value_string("\xc3\xa9t\xc3\xa9");
    record.SetField(0, a);
    record.SetField(1, b);

    q4pb::Record message;
    record.ToProto(message);
    EXPECT_EQ(message.type_id().storage_type(), q4pb::Guid_StorageType_BYTE_ARRAY);
    EXPECT_EQ(message.type_id().byte_order(), q4pb::Guid_ByteOrder_Qt);
    // Column 2 was never set, yet it is still written as an empty field, because a field's
    // position in the message is its column.
    ASSERT_EQ(message.field_size(), 3);

    Record back(threeColumns(true));
    back.FromProto(message);
    q4pb::Record again;
    back.ToProto(&again);
    // Comparing serialized bytes covers the identifier and all three fields at once, including the
    // empty one. The test also uses both forms of ToProto, by reference and by pointer.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    // A message with more fields grows the record; fewer leave the rest.
    q4pb::Record longer = message;
    // A fourth field for a record built with three columns.
    longer.add_field()->set_value_int(9);
    back.FromProto(longer);
    EXPECT_EQ(back.FieldCount(), 4);
}

TEST(Record, CopyIsDeepAndBaseKindsGiveEmptyRecords)
{
    Record original(threeColumns(true));
    Record copy(original);
    q4pb::Field f;
    f.set_value_int(1);
    copy.SetField(2, f);
    EXPECT_FALSE(original.GetField(2).has_value_int());

    // On the base class a new record does not inherit the shape of the one it is made from: it has
    // no fields and a null identifier. Passing metadata, as below, makes no difference to the
    // field count.
    const RecordPtr fresh = original.NewRecord();
    EXPECT_EQ(fresh->FieldCount(), 0);
    EXPECT_TRUE(fresh->TableId().isNull());
    EXPECT_EQ(original.NewRecordWithMetadata(threeColumns(true))->FieldCount(), 0);
    EXPECT_EQ(original.GetRecordMetadata().field_metadata_size(), 0);
    EXPECT_EQ(original.GetRecordUIDescriptor().field_ui_descriptor_size(), 0);
}

TEST(Record, FindFieldMetadataByNameIsExact)
{
    const q4pb::RecordMetadata metadata = threeColumns(true);
    const q4pb::FieldMetadata* found = FindFieldMetadataByName(metadata, "FMD_B");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->index(), 1);
    // The look-up is case-sensitive, and a miss returns null.
    EXPECT_EQ(FindFieldMetadataByName(metadata, "fmd_b"), nullptr);
    // The fallback has index 0, which is also the index of the real column FMD_A. A caller that
    // uses only the index cannot tell a miss from a hit; the name "?" can.
    const q4pb::FieldMetadata& fallback = FindFieldMetadataOrDefault(metadata, "fmd_b");
    EXPECT_EQ(fallback.field_name(), "?");
    EXPECT_EQ(fallback.index(), 0);
    EXPECT_EQ(fallback.value_storage_type(), INT);
    EXPECT_EQ(fallback.string_column_capacity(), 750);
}

TEST(Record, AddFieldMetadataSetsCapacityOnlyOnStringColumns)
{
    const q4pb::RecordMetadata metadata = threeColumns(true);
    EXPECT_FALSE(metadata.field_metadata(0).has_string_column_capacity());
    EXPECT_EQ(metadata.field_metadata(1).string_column_capacity(), 64);
    // The INT column was given 64 too, but the capacity stays unset. Reading it then returns the
    // default of 750, so presence has to be tested separately from the value.
    EXPECT_FALSE(metadata.field_metadata(2).has_string_column_capacity());
    EXPECT_EQ(metadata.field_metadata(2).string_column_capacity(), 750);
    EXPECT_EQ(metadata.field_metadata(1).field_name(), "FMD_B");
}

TEST(Record, CaptionsFallBackToTheNullIdentifierThenTheFieldName)
{
    // A table of its own keeps the captions that threeColumns adds for kTable out of this test.
    const QUuid table{0x99999999, 0x0001, 0x0002, 0, 0, 0, 0, 0, 0, 0, 7};
    q4pb::FieldMetadata columnTwo;
    columnTwo.set_index(2);
    columnTwo.set_value_storage_type(STRING);
    columnTwo.set_field_name("FMD_TWO");
    q4pb::FieldMetadata columnThree = columnTwo;
    columnThree.set_index(23);
    columnThree.set_field_name("FMD_TWENTY_THREE");

    // The order of steps matters: each look-up relies on what has been set so far. With nothing
    // set the field name comes back, then the null identifier's caption, and finally the table's
    // own caption, which a second call overwrites.
    EXPECT_EQ(GetFieldDisplayName(table, columnThree), "FMD_TWENTY_THREE");
    // This entry stays in the register after the test and serves as the caption of index 23 for
    // tables that have none of their own.
    SetFieldDisplayName(GuidHelper::kNullId, columnThree, "Fallback");
    EXPECT_EQ(GetFieldDisplayName(table, columnThree), "Fallback");
    SetFieldDisplayName(table, columnThree, "Own");
    EXPECT_EQ(GetFieldDisplayName(table, columnThree), "Own");
    SetFieldDisplayName(table, columnThree, "Replaced");
    EXPECT_EQ(GetFieldDisplayName(table, columnThree), "Replaced");

    // The key is the braced lower-case identifier followed by the index, so
    // index 2 of one table and index 23 of another never collide.
    EXPECT_EQ(GetFieldDisplayName(table, columnTwo),
              GetFieldDisplayName(GuidHelper::kAllOnesId, columnTwo));
}

TEST(Record, AddFieldUIDescriptorCopiesTheColumnAndItsCaption)
{
    q4pb::RecordMetadata metadata = threeColumns(true);
    q4pb::RecordUIDescriptor descriptor;
    // The caption is not passed in: "B" was stored under kTable when threeColumns added the
    // column, and is looked up here by table and column index.
    q4pb::FieldUIDescriptor* entry =
        AddFieldUIDescriptor(kTable, descriptor, 7, metadata.field_metadata(1));
    ASSERT_EQ(descriptor.field_ui_descriptor_size(), 1);
    // The 7 is the argument given above; the column's own index remains 1 inside the copied
    // metadata.
    EXPECT_EQ(entry->column_index(), 7);
    EXPECT_EQ(entry->field_display_name(), "B");
    // read_only is written explicitly as false, so presence is checked as well as the value.
    EXPECT_TRUE(entry->has_read_only());
    EXPECT_FALSE(entry->read_only());
    EXPECT_EQ(entry->fmd().SerializeAsString(), metadata.field_metadata(1).SerializeAsString());
}

}  // namespace

// Object properties, the parameter and sensor kinds, interned properties and
// the variant hash.

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "ObjectProperty.h"
#include "RecordFactory.h"
#include "RevitParameter.h"
#include "SensorData.h"

#include <QDateTime>
#include <QPointF>

#include <functional>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <typeinfo>

namespace {

// The three kinds are registered before each test because captions, metadata and class lookup all
// depend on it. Registration acts on process-wide state, so the repeated calls from one test to
// the next must be harmless, which a test below checks for BasicObjectProperty.
class ObjectPropertyTest : public testing::Test {
protected:
    void SetUp() override
    {
        // As each persistence-manager start does.
        BasicObjectProperty::RegisterKind();
        RevitParameter::RegisterKind();
        SensorData::RegisterKind();
    }

    // With both identifiers null the factory reads no project definitions, so these tests see
    // compiled kinds alone and need no registry resolver.
    RecordFactory* factory() { return RecordFactory::GetRecordFactory(QUuid(), QUuid()); }
};

// Pins the column layout by position. Fields are addressed by index, so moving a column would make
// existing messages read under the wrong name.
TEST_F(ObjectPropertyTest, BasicObjectPropertyDefinition)
{
    const q4pb::RecordMetadata& metadata = BasicObjectProperty::BuildMetadata();
    EXPECT_EQ(GuidHelper::ToString(metadata.id()), "{314624da-37ef-4af0-bcf6-3914438ec75c}");
    EXPECT_EQ(metadata.record_type_name(), "BasicObjectProperty");
    EXPECT_FALSE(metadata.has_default_ruid());
    EXPECT_FALSE(metadata.has_record_table_info());

    // A row's place in this array is the column index it is expected at.
    struct Row {
        const char* name;
        q4pb::FieldMetadata_FieldValueStorageType storage;
        const char* caption;
    } rows[] = {
        {"property_id", RecordKindTable::GUID, "Property Id"},
        {"kiv_object_id", RecordKindTable::GUID, "KIV Object Id"},
        {"property_group_name", RecordKindTable::STRING, "Property Group"},
        {"property_name", RecordKindTable::STRING, "Property Name"},
        {"created_by", RecordKindTable::STRING, "Created By"},
        {"created_by_id", RecordKindTable::GUID, "Created By Id"},
        {"created_on", RecordKindTable::TIMESTAMP, "Created On"},
        {"property_value", RecordKindTable::STRING, "Property Value"},
    };
    // This has to be an ASSERT: the loop below indexes eight columns, and a shorter list must end
    // the test before it reads past the end.
    ASSERT_EQ(metadata.field_metadata_size(), 8);
    // A random identifier has no captions of its own, which forces the lookup onto its fallback.
    const QUuid tableWithoutCaptions = QUuid::createUuid();
    for (int i = 0; i < 8; ++i) {
        const q4pb::FieldMetadata& column = metadata.field_metadata(i);
        EXPECT_EQ(column.index(), i);
        EXPECT_EQ(column.field_name(), rows[i].name);
        EXPECT_EQ(column.value_storage_type(), rows[i].storage);
        EXPECT_FALSE(column.has_string_column_capacity());
        // Registered under the null identifier: every table's fallback.
        EXPECT_EQ(GetFieldDisplayName(tableWithoutCaptions, column), rows[i].caption);
    }
    EXPECT_EQ(BasicObjectProperty::FMD_PROPERTY_VALUE.index(), 7);
}

TEST_F(ObjectPropertyTest, RegisteringAgainReplacesThePrototypeOnly)
{
    // The address is kept rather than a copy, since the point is that a second registration hands
    // out the very same metadata object.
    const q4pb::RecordMetadata* first = &BasicObjectProperty::BuildMetadata();
    BasicObjectProperty::RegisterKind();
    EXPECT_EQ(&BasicObjectProperty::BuildMetadata(), first);
    q4pb::Record message;
    // A default-constructed property already carries its type id into the message, and the factory
    // picks the class by that id.
    BasicObjectProperty().ToProto(message);
    const RecordPtr created = factory()->CreateRecord(message);
    // Dereferencing inside typeid gives the dynamic class; the pointer's static type would show
    // just Record.
    EXPECT_EQ(typeid(*created), typeid(BasicObjectProperty));
    EXPECT_EQ(created->FieldCount(), 8);
}

TEST_F(ObjectPropertyTest, ConstructedFromValues)
{
    const QUuid object = QUuid::createUuid();
    const QUuid property = QUuid::createUuid();
    // The window is widened by one second on both sides, so a creation time that loses its
    // fraction of a second on the way through the message still falls inside it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The arguments run object first, property second, while the columns store the property id at
    // 0 and the object id at 1. The name holds a zero character in the middle and must be cut
    // there, leaving "Width".
    BasicObjectProperty record(object, property, "Dimensions", QString("Width") + QChar(0) + "junk");
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    ASSERT_EQ(record.FieldCount(), 8);
    EXPECT_EQ(GuidHelper::FromProto(record.GetField(0).value_guid()), property);
    EXPECT_EQ(GuidHelper::FromProto(record.GetField(1).value_guid()), object);
    EXPECT_EQ(record.GetField(2).value_string(), "Dimensions");
    EXPECT_EQ(record.GetField(3).value_string(), "Width");
    // Zero bytes means that no member is set at all. An explicitly stored empty text would still
    // take up space for its tag and length, so this tells unset from empty.
    for (int empty : {4, 5, 7})
        EXPECT_EQ(record.GetField(empty).ByteSizeLong(), 0u) << empty;
    const QDateTime createdOn = DateTimeHelper::Convert(record.GetField(6).value_timestamp());
    EXPECT_GE(createdOn, before);
    EXPECT_LE(createdOn, after);
    // QDateTime compares instants whatever their time zone, so the two range checks would also
    // accept a local time. The UTC form needs its own check.
    EXPECT_EQ(createdOn.timeSpec(), Qt::UTC);
}

TEST_F(ObjectPropertyTest, SetPropertyValueWithAndWithoutUnits)
{
    BasicObjectProperty record(QUuid::createUuid(), QUuid::createUuid(), "g", "n");
    record.SetPropertyValue("12.5", "mm");
    EXPECT_EQ(record.GetField(7).value_string(), "12.5");
    EXPECT_EQ(record.GetField(7).value_display_units(), "mm");
    // Setting a value leaves the storage type unmarked in the field; a reader has to go by the
    // column definition instead.
    EXPECT_FALSE(record.GetField(7).has_value_storage_type());

    // The record still holds "mm" from the first call. Empty units must remove that member,
    // neither keeping the old unit nor storing an empty text.
    record.SetPropertyValue("13", "");
    EXPECT_EQ(record.GetField(7).value_string(), "13");
    EXPECT_FALSE(record.GetField(7).has_value_display_units());
}

TEST_F(ObjectPropertyTest, CreateFromMessages)
{
    BasicObjectProperty original(QUuid::createUuid(), QUuid::createUuid(), "g", "n");
    original.SetPropertyValue("v", "");
    q4pb::Record message;
    original.ToProto(message);

    // The object Create is called on serves merely as a prototype, so a temporary is enough.
    const RecordPtr created = BasicObjectProperty().Create(message);
    EXPECT_EQ(typeid(*created), typeid(BasicObjectProperty));
    q4pb::Record back;
    created->ToProto(back);
    // Comparing the serialized bytes covers the eight columns at once, including the unset ones,
    // without naming them.
    EXPECT_EQ(back.SerializeAsString(), message.SerializeAsString());

    q4pb::Record other = message;
    // The fields stay as they were and still fit, so the changed type id alone must cause the
    // refusal.
    GuidHelper::ToProto(QUuid::createUuid(), other.mutable_type_id());
    // The error goes to standard output. Google Test allows one stdout capture at a time, so each
    // start has to be paired with its read before the next one begins.
    testing::internal::CaptureStdout();
    const RecordPtr empty = BasicObjectProperty().Create(other);
    const std::string output = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match nowhere but at the start, which makes this a
    // prefix test. The rest of the message holds a random identifier and can't be compared.
    EXPECT_EQ(output.rfind("ERROR: BasicObjectProperty::Create() called w/ incompatible record: "
                           "type_id {",
                           0),
              0u)
        << output;
    // A refused message yields a usable but empty base object, not a null pointer. Callers
    // recognise it by its zero fields, empty metadata and null table id.
    EXPECT_EQ(typeid(*empty), typeid(ObjectProperty));
    EXPECT_EQ(empty->FieldCount(), 0);
    EXPECT_EQ(empty->Metadata().field_metadata_size(), 0);
    EXPECT_TRUE(empty->TableId().isNull());

    testing::internal::CaptureStdout();
    // The returned record is dropped; what counts is that the base class reports the misuse. This
    // text is fixed, so it is compared whole.
    ObjectProperty().Create(message);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: ObjectProperty::Create() should only be called on a subclass.\n");
}

TEST_F(ObjectPropertyTest, RevitParameterDefinitionAndDescriptor)
{
    const RevitParameter record;
    // Eight columns come from the object property layout and the ninth, at index 8, is this kind's
    // own.
    EXPECT_EQ(record.FieldCount(), 9);
    EXPECT_EQ(record.TableId(), RevitParameter::kTableId);
    const q4pb::RecordMetadata& metadata = RevitParameter::BuildMetadata();
    EXPECT_EQ(metadata.record_type_name(), "RevitParameter");
    EXPECT_EQ(metadata.field_metadata(8).field_name(), "revit_integer_id");
    EXPECT_EQ(metadata.field_metadata(8).value_storage_type(), RecordKindTable::INT);
    EXPECT_FALSE(metadata.has_default_ruid());
    EXPECT_EQ(RevitParameter::FMD_REVIT_INTEGER_ID.index(), 8);

    // One column definition has two captions here. The lookup goes by table first, giving
    // "Parameter Group" for this kind, and falls back to the shared "Property Group" for a table
    // without captions.
    const q4pb::FieldMetadata& group = metadata.field_metadata(2);
    EXPECT_EQ(GetFieldDisplayName(RevitParameter::kTableId, group), "Parameter Group");
    EXPECT_EQ(GetFieldDisplayName(QUuid::createUuid(), group), "Property Group");
    EXPECT_EQ(GetFieldDisplayName(RevitParameter::kTableId, metadata.field_metadata(8)), "Revit Id");

    // The rows are in display order, and the number is the storage column shown there. The value,
    // column 7, comes fifth, ahead of column 4. Columns 5 and 8 get no entry.
    struct Entry {
        int column;
        const char* name;
    } entries[] = {{0, "Property Id"},     {1, "KIV Object Id"},   {2, "Parameter Group"},
                   {3, "Parameter Name"},  {7, "Parameter Value"}, {4, "Created By"},
                   {6, "Created On"}};
    const q4pb::RecordUIDescriptor& ui = record.GetRecordUIDescriptor();
    ASSERT_EQ(ui.field_ui_descriptor_size(), 7);
    for (int i = 0; i < 7; ++i) {
        const q4pb::FieldUIDescriptor& entry = ui.field_ui_descriptor(i);
        // In this descriptor column_index is the display position, while the nested definition
        // holds the storage column. For the value entry these are 4 and 7, so field access must go
        // by the definition.
        EXPECT_EQ(entry.column_index(), i);
        EXPECT_EQ(entry.fmd().index(), entries[i].column);
        EXPECT_EQ(entry.field_display_name(), entries[i].name);
        // An unset read_only reads as true. The value entry is therefore the one that sets the
        // member, to false, and the others stay read-only by leaving it out.
        EXPECT_EQ(entry.read_only(), i != 4) << i;
        EXPECT_EQ(entry.has_read_only(), i == 4) << i;
    }
    const q4pb::FieldUIDescriptor& value = ui.field_ui_descriptor(4);
    EXPECT_TRUE(value.is_bold());
    EXPECT_EQ(value.color_bg().r(), 220u);
    EXPECT_EQ(value.color_bg().g(), 220u);
    EXPECT_EQ(value.color_bg().b(), 200u);
    // Alpha is left unset and reads as its default of 255, fully opaque.
    EXPECT_FALSE(value.color_bg().has_a());
    EXPECT_EQ(value.color_bg().a(), 255u);
}

TEST_F(ObjectPropertyTest, RevitParameterCreate)
{
    RevitParameter original;
    q4pb::Field id;
    // Column 8 exists in this kind but not in the basic one, so the number survives only if the
    // copy is made with the nine-column layout.
    id.set_value_int(4711);
    original.SetField(8, id);
    q4pb::Record message;
    original.ToProto(message);
    const RecordPtr created = RevitParameter().Create(message);
    EXPECT_EQ(typeid(*created), typeid(RevitParameter));
    EXPECT_EQ(created->GetField(8).value_int(), 4711);
    EXPECT_EQ(typeid(*factory()->CreateRecord(message)), typeid(RevitParameter));

    // A basic property's message carries another type id. The refusal must name RevitParameter,
    // the class that was asked, and not its base.
    q4pb::Record basic;
    BasicObjectProperty().ToProto(basic);
    testing::internal::CaptureStdout();
    const RecordPtr empty = RevitParameter().Create(basic);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                  "ERROR: RevitParameter::Create() called w/ incompatible record: ", 0),
              0u);
    EXPECT_EQ(empty->FieldCount(), 0);
}

TEST_F(ObjectPropertyTest, SensorDataReadings)
{
    const QUuid sensor = QUuid::createUuid();
    // Output written while constructing from an invalid time is captured and dropped; the test
    // makes no claim about it.
    testing::internal::CaptureStdout();
    const SensorData invalidTime(sensor, 3, QDateTime(), 0.5f, -2);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(invalidTime.FieldCount(), 5);
    EXPECT_EQ(GuidHelper::FromProto(invalidTime.GetField(0).value_guid()), sensor);
    EXPECT_EQ(invalidTime.GetField(1).value_int(), 3);
    // An invalid time does not leave the column empty. It reads back as the start of the year
    // 1800, so code looking for missing readings has to compare with that value.
    EXPECT_EQ(DateTimeHelper::Convert(invalidTime.GetField(2).value_timestamp()),
              QDateTime(QDate(1800, 1, 1), QTime(0, 0), Qt::UTC));
    // The reading must sit in the float member, not the double one, as a reader asking for the
    // wrong member would get its default. 0.5 is exact in binary, so plain equality is enough.
    EXPECT_TRUE(invalidTime.GetField(3).has_value_float());
    EXPECT_EQ(invalidTime.GetField(3).value_float(), 0.5f);
    EXPECT_FALSE(invalidTime.GetField(3).has_value_double());
    EXPECT_EQ(invalidTime.GetField(4).value_int(), -2);
    for (const q4pb::Field& field : invalidTime.Fields())
        EXPECT_FALSE(field.has_value_storage_type());

    const q4pb::RecordMetadata& metadata = SensorData::BuildMetadata();
    EXPECT_EQ(metadata.record_type_name(), "SensorData");
    // The first list holds column names, the second the captions shown for them. The mixed
    // spelling of the column names is part of the layout.
    const char* names[] = {"kivSensorId", "sensorType", "timestamp", "value_float", "value_int"};
    const char* shown[] = {"KIV Sensor Id", "Sensor Type", "Timestamp", "Value (Float)",
                           "Value (Int)"};
    const q4pb::RecordUIDescriptor& ui = invalidTime.GetRecordUIDescriptor();
    ASSERT_EQ(ui.field_ui_descriptor_size(), 5);
    const QUuid other = QUuid::createUuid();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(metadata.field_metadata(i).field_name(), names[i]);
        EXPECT_EQ(ui.field_ui_descriptor(i).field_display_name(), shown[i]);
        EXPECT_EQ(ui.field_ui_descriptor(i).column_index(), i);
        EXPECT_FALSE(ui.field_ui_descriptor(i).has_read_only());
        // No caption of its own.
        EXPECT_EQ(GetFieldDisplayName(SensorData::kTableId, metadata.field_metadata(i)),
                  GetFieldDisplayName(other, metadata.field_metadata(i)));
    }
    EXPECT_EQ(typeid(*invalidTime.NewRecord()), typeid(SensorData));
}

TEST(InternedProperty, EqualPartsShareOneCopy)
{
    const QString group = QStringLiteral("Identity");
    const InternedProperty a(QString(group), QStringLiteral("Mark"), QVariant(QStringLiteral("A1")));
    // The group is put together from "Iden" and "tity", so it starts out with a buffer of its own.
    // A copy of the same QString would share its buffer anyway and prove nothing.
    const InternedProperty b(group.left(4) + group.mid(4), QStringLiteral("Mark"),
                             QVariant(QStringLiteral("A1")));
    // Comparing the buffer addresses, not the text, is what shows that both objects hold one
    // interned copy.
    EXPECT_EQ(a.group.constData(), b.group.constData());
    EXPECT_EQ(a.name.constData(), b.name.constData());
    EXPECT_EQ(a.value, b.value);
    const InternedProperty c(QStringLiteral("Other"), QStringLiteral("Mark"), QVariant(5));
    EXPECT_NE(a.group.constData(), c.group.constData());
}

// The memo gives what the constructor gives of the texts the bytes read as,
// sharing the same copies, for texts met once and again, empty, missing
// and not valid UTF-8.
TEST(InternedProperty, MemoOfUtf8TextsAsTheConstructor)
{
    const std::string texts[] = {"Identity Data", "Mark", "M1", "", "W\xc3\xa4nde", "\xff\xfe bad", "M2", "M1"};
    // A fixed seed and plain remainders, rather than a library distribution, give the same
    // sequence of texts on every platform, so a failing round can be repeated.
    std::mt19937 random(20261219);
    // One memo serves all the rounds, so later rounds meet texts it has already seen.
    InternedPropertyMemo memo;
    for (int round = 0; round < 300; ++round) {
        const std::string* parts[3];
        bool missing[3];
        for (int k = 0; k < 3; ++k) {
            parts[k] = &texts[random() % (sizeof texts / sizeof texts[0])];
            // About one part in eight is missing. It is passed as a null pointer together with the
            // size of the drawn text, so the memo has to decide by the pointer and not by the
            // size.
            missing[k] = random() % 8 == 0;
        }
        auto read = [&](int k) { return missing[k] ? QString() : QString::fromUtf8(parts[k]->data(), int(parts[k]->size())); };
        auto data = [&](int k) { return missing[k] ? nullptr : parts[k]->data(); };
        // This object stays alive during the comparison, so the buffers it interned are still
        // there for the memo's result to share.
        const InternedProperty expected(read(0), read(1), QVariant(read(2)));
        const InternedProperty made = memo.Of(data(0), int(parts[0]->size()), data(1), int(parts[1]->size()),
                                              data(2), int(parts[2]->size()));
        EXPECT_EQ(made.group.constData(), expected.group.constData()) << "round " << round;
        EXPECT_EQ(made.name.constData(), expected.name.constData()) << "round " << round;
        // The type is checked separately because toString could produce equal text from a variant
        // of another type.
        EXPECT_EQ(made.value.type(), expected.value.type()) << "round " << round;
        EXPECT_EQ(made.value.toString().constData(), expected.value.toString().constData()) << "round " << round;
    }
}

TEST(InternedProperty, ReadsTheColumnsOfAnObjectProperty)
{
    BasicObjectProperty::RegisterKind();
    BasicObjectProperty record(QUuid::createUuid(), QUuid::createUuid(), "Group", "Name");
    record.SetPropertyValue("Value", "");
    q4pb::Record message;
    record.ToProto(message);
    const InternedProperty read = InternedProperty::FromObjectProperty(message);
    EXPECT_EQ(read.group, "Group");
    EXPECT_EQ(read.name, "Name");
    EXPECT_EQ(read.value, QVariant(QStringLiteral("Value")));

    // A short message reads its missing columns as empty.
    q4pb::Record shortMessage;
    // The text lands in column 0, while group, name and value are read from columns 2, 3 and 7,
    // all past the end of this message.
    shortMessage.add_field()->set_value_string("only");
    const InternedProperty sparse = InternedProperty::FromObjectProperty(shortMessage);
    EXPECT_TRUE(sparse.group.isEmpty());
    EXPECT_TRUE(sparse.value.toString().isEmpty());
}

TEST(InternedProperty, ValueToFieldByVariantType)
{
    const QUuid id = QUuid::createUuid();
    // The number is the expected value_storage_type, and the function checks which member received
    // the value. Types without a storage mark, such as bool, are written as text.
    struct Case {
        const char* name;
        QVariant value;
        int storage;  // 0: absent
        std::function<bool(const q4pb::Field&)> check;
    } cases[] = {
        {"int", QVariant(-5), 1, [](const q4pb::Field& f) { return f.value_int() == -5; }},
        {"uint", QVariant(7u), 9, [](const q4pb::Field& f) { return f.value_unsigned_int() == 7; }},
        {"longlong", QVariant(qlonglong(1) << 40), 2,
         [](const q4pb::Field& f) { return f.value_long() == (int64_t(1) << 40); }},
        {"double", QVariant(2.5), 4, [](const q4pb::Field& f) { return f.value_double() == 2.5; }},
        {"bytes", QVariant(QByteArray("a\0b", 3)), 6,
         [](const q4pb::Field& f) {
             // The explicit length keeps the embedded zero in the comparison. Bytes pass through
             // whole, unlike text, which the last case shows being cut at a zero character.
             return f.value_bytes() == std::string("a\0b", 3) && !f.has_value_string();
         }},
        {"datetime", QVariant(QDateTime(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC)), 8,
         [](const q4pb::Field& f) { return f.value_timestamp().day() == 2; }},
        {"uuid", QVariant(id), 7,
         [id](const q4pb::Field& f) { return GuidHelper::FromProto(f.value_guid()) == id; }},
        {"bool", QVariant(true), 0, [](const q4pb::Field& f) { return f.value_string() == "true"; }},
        {"string cut at zero", QVariant(QString("ab") + QChar(0) + "cd"), 0,
         [](const q4pb::Field& f) { return f.value_string() == "ab"; }},
    };
    for (const Case& c : cases) {
        // A fresh field for each case keeps a member set by an earlier one from satisfying the
        // check.
        q4pb::Field field;
        InternedProperty("g", "n", c.value).ValueToField(field);
        EXPECT_EQ(field.has_value_storage_type(), c.storage != 0) << c.name;
        if (c.storage) {
            EXPECT_EQ(int(field.value_storage_type()), c.storage) << c.name;
        }
        EXPECT_TRUE(c.check(field)) << c.name << ": " << field.DebugString();
    }
}

TEST(VariantHash, ByVariantType)
{
    // An invalid variant hashes to the complement of the seed, here ~0.
    EXPECT_EQ(qHash(QVariant(), 0u), 0xffffffffu);
    // The seed is combined by exclusive or: 5 ^ 3 is 6.
    EXPECT_EQ(qHash(QVariant(5), 3u), 6u);
    EXPECT_EQ(qHash(QVariant(true), 0u), 1u);
    EXPECT_EQ(qHash(QVariant(QChar('A')), 1u), 0x41u ^ 1u);
    const quint64 big = (quint64(1) << 40) | 3;
    // Folding keeps the high half in play. Here big >> 31 is 512, and the low 32 bits of 512 ^ big
    // are 515; truncation alone would give 3.
    EXPECT_EQ(qHash(QVariant(qulonglong(big)), 0u), uint((big >> 31) ^ big));
    // All 64 bits are set, so the shifted value covers the low 33 bits and cancels them. The
    // result is 0.
    EXPECT_EQ(qHash(QVariant(qlonglong(-1)), 0u), uint((~quint64(0) >> 31) ^ ~quint64(0)));
    // The content is hashed with seed 0 and the seed is applied afterwards, which differs from
    // passing 9 to the inner hash.
    EXPECT_EQ(qHash(QVariant(QByteArray("xyz")), 9u), 9u ^ qHash(QByteArray("xyz"), 0));
    EXPECT_EQ(qHash(QVariant(QStringLiteral("text")), 9u), 9u ^ qHash(QStringLiteral("text"), 0));
    // A date is hashed through its ISO text.
    EXPECT_EQ(qHash(QVariant(QDate(2020, 1, 2)), 0u), qHash(QStringLiteral("2020-01-02"), 0));
    // A point has no rule of its own and gets the complement of the seed, as an invalid variant
    // does. All points therefore collide under one seed.
    EXPECT_EQ(qHash(QVariant(QPointF(1, 2)), 4u), ~4u);
}

}  // namespace

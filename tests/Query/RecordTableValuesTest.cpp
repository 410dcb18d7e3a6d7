// Record values bound as parameters and read back from rows, for every
// storage type, and the auto-tag columns of a definition.

#include <QMetaType>

#include "DateTimeHelper.h"
#include "QueryTestSupport.h"
#include "Record.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

// Checks how record fields travel to and from SQL rows. BindRecordValues and its relatives put
// protobuf values into a prepared QSqlQuery, where the tests inspect them with boundValue or run
// an insert and turn the rows back into records with ReadRecord. AllTypes, FullRecord and the
// table of expected values are matched by position, so a change in one needs the same change in
// the others. The last test needs no database: it follows tags from a definition to its column
// names, and on to filtering and selecting.
const QUuid kKindId("{0c0ffee0-0000-4000-8000-000000000001}");
const QUuid kSomeId("{12345678-9abc-4def-8123-456789abcdef}");

// Position i here describes field i of FullRecord. String and large text are separate types,
// although both keep their value in value_string.
q4pb::RecordMetadata AllTypes()
{
    return Definition(kKindId, "AllTypes",
                      {{"i", Field::INT},
                       {"l", Field::LONG},
                       {"f", Field::FLOAT},
                       {"d", Field::DOUBLE},
                       {"s", Field::STRING},
                       {"b", Field::BYTES},
                       {"g", Field::GUID},
                       {"t", Field::TIMESTAMP},
                       {"u", Field::UNSIGNED_INT},
                       {"x", Field::LARGE_TEXT}});
}

// Sets all seven parts, since a time with a part missing counts as invalid when bound; one test
// clears the second to get there.
q4pb::DateTime Time(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    q4pb::DateTime time;
    time.set_year(year);
    time.set_month(month);
    time.set_day(day);
    time.set_hour(hour);
    time.set_minute(minute);
    time.set_second(second);
    time.set_millisecond(millisecond);
    return time;
}

// The values are chosen to show loss. 1 << 40 does not fit 32 bits, and 4000000000 is above the
// largest signed int, 2147483647. 2.5 and -0.125 are exact in binary, so they can be compared for
// equality. The text has a non-ASCII letter and quotes, and the bytes start with a NUL, which is
// why their length is given.
q4pb::Record FullRecord()
{
    q4pb::Record record;
    GuidHelper::ToProto(kKindId, record.mutable_type_id());
    record.add_field()->set_value_int(-7);
    record.add_field()->set_value_long(1LL << 40);
    record.add_field()->set_value_float(2.5f);
    record.add_field()->set_value_double(-0.125);
    record.add_field()->set_value_string("h\xc3\xa9llo 'x'");
    record.add_field()->set_value_bytes(std::string("\x00\x01\xff", 3));
    GuidHelper::ToProto(kSomeId, record.add_field()->mutable_value_guid());
    *record.add_field()->mutable_value_timestamp() = Time(2021, 3, 4, 5, 6, 7, 890);
    record.add_field()->set_value_unsigned_int(4000000000u);
    record.add_field()->set_value_string("large");
    return record;
}

// Gives a statement that needs no table, enough to prepare a query and look at its bound values.
// For 3 it is "?, " twice and a last "?". The count must be at least 1.
QString placeholders(int count)
{
    return QStringLiteral("SELECT ") + QStringLiteral("?, ").repeated(count - 1) + QStringLiteral("?");
}

TEST(RecordTableValues, EachStorageTypeBindsItsValueAndItsTypedNull)
{
    Database db;
    const q4pb::RecordMetadata definition = AllTypes();
    // The null type is kept apart because it can differ from the value's type: a float binds as
    // Float, but its null binds as Double.
    struct Expected {
        int type;
        QVariant value;
        int nullType;
    };
    // The guid binds as text with braces, 38 characters, which fits its CHAR(38) column. The
    // timestamp loses its 890 milliseconds.
    const Expected expected[] = {
        {QMetaType::Int, QVariant(-7), QMetaType::Int},
        {QMetaType::LongLong, QVariant(qint64(1) << 40), QMetaType::LongLong},
        {QMetaType::Float, QVariant(2.5f), QMetaType::Double},
        {QMetaType::Double, QVariant(-0.125), QMetaType::Double},
        {QMetaType::QString, QVariant(QString::fromUtf8("h\xc3\xa9llo 'x'")), QMetaType::QString},
        {QMetaType::QByteArray, QVariant(QByteArray("\x00\x01\xff", 3)), QMetaType::QByteArray},
        {QMetaType::QString, QVariant(kSomeId.toString()), QMetaType::QString},
        {QMetaType::QString, QVariant(QStringLiteral("2021-03-04T05:06:07")), QMetaType::QString},
        {QMetaType::UInt, QVariant(4000000000u), QMetaType::UInt},
        {QMetaType::QString, QVariant(QStringLiteral("large")), QMetaType::QString},
    };

    QSqlQuery present(db.handle());
    ASSERT_TRUE(present.prepare(placeholders(10)));
    // Field i goes to placeholder i, so the query needs one for each of the ten fields.
    RecordTableHelper_SQL::BindRecordValues(present, definition, FullRecord());
    // A record with no fields: a typed null at every position.
    QSqlQuery absent(db.handle());
    ASSERT_TRUE(absent.prepare(placeholders(10)));
    q4pb::Record empty;
    // The definition, not the record, sets how many values are bound, so missing fields still fill
    // their placeholders.
    RecordTableHelper_SQL::BindRecordValues(absent, definition, empty);
    for (int i = 0; i < 10; ++i) {
        // The type is checked on its own because comparing two QVariants may convert between
        // numeric types and hide a wrong one.
        EXPECT_EQ(present.boundValue(i).userType(), expected[i].type) << i;
        EXPECT_EQ(present.boundValue(i), expected[i].value) << i;
        EXPECT_TRUE(absent.boundValue(i).isNull()) << i;
        EXPECT_EQ(absent.boundValue(i).userType(), expected[i].nullType) << i;
    }

    // The storage type argument decides; an unknown one binds nothing.
    QSqlQuery query(db.handle());
    ASSERT_TRUE(query.prepare(placeholders(2)));
    q4pb::Field number;
    number.set_value_int(3);
    // The field holds an int but is bound as LONG. Its long value is not set, so a LongLong null
    // is bound and the 3 is not converted.
    RecordTableHelper_SQL::BindFieldValue(query, 0, number, Field::LONG);
    RecordTableHelper_SQL::BindFieldValue(query, 1, number, 99);
    EXPECT_TRUE(query.boundValue(0).isNull());
    EXPECT_EQ(query.boundValue(0).userType(), int(QMetaType::LongLong));
    EXPECT_FALSE(query.boundValue(1).isValid());
}

TEST(RecordTableValues, TimestampsWithoutAllFieldsBindTheInvalidTime)
{
    Database db;
    QSqlQuery query(db.handle());
    ASSERT_TRUE(query.prepare(placeholders(1)));
    q4pb::Field field;
    *field.mutable_value_timestamp() = Time(2021, 3, 4, 5, 6, 7, 0);
    // One missing part is enough to make the whole timestamp invalid.
    field.mutable_value_timestamp()->clear_second();
    // The conversion reports the bad time on standard output, so the capture has to start before
    // the bind.
    testing::internal::CaptureStdout();
    RecordTableHelper_SQL::BindFieldValue(query, 0, field, Field::TIMESTAMP);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Invalid q4pb::DateTime in DateTimeHelper::ToISO8601String()  \n");
    // An incomplete time is bound as this fixed text, not as a null, so it remains distinct from a
    // field without a timestamp.
    EXPECT_EQ(query.boundValue(0), QVariant(QStringLiteral("1800-01-01T00:00:00")));
}

TEST(RecordTableValues, RowsReadBackAsTheyWereWritten)
{
    Database db;
    const q4pb::RecordMetadata definition = AllTypes();
    ASSERT_EQ(db.exec(RecordTableHelper_SQL::CreateTableStatement("T", definition).text()), "");
    // One insert text serves both records, because it depends on the definition and not on which
    // fields are set.
    const SqlStatement insert = RecordTableHelper_SQL::InsertStatement("INSERT", "T", definition);
    for (const q4pb::Record& record : {FullRecord(), q4pb::Record()}) {
        QSqlQuery query(db.handle());
        ASSERT_TRUE(query.prepare(insert.text()));
        RecordTableHelper_SQL::BindRecordValues(query, definition, record);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    // A stored text with NUL, and a time text that is not one.
    ASSERT_EQ(db.exec("INSERT INTO T (\"i\", \"s\", \"t\") VALUES (1, 'ab' || char(0) || 'cd', 'garbage')"), "");

    QSqlQuery rows(db.handle());
    // Sorting by rowid returns the rows in the order they were inserted: read[0] is the full
    // record, read[1] the nulls and read[2] the row written by hand.
    ASSERT_TRUE(rows.exec("SELECT * FROM T ORDER BY rowid"));
    QList<q4pb::Record> read;
    while (rows.next()) {
        q4pb::Record record;
        // Whatever is printed while a row is read, as may happen for the unreadable time, is
        // captured and dropped. The read still has to succeed for that row.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(RecordTableHelper_SQL::ReadRecord(rows.record(), definition, record));
        testing::internal::GetCapturedStdout();
        read << record;
    }
    // Stops the test here if a row is missing, since the code below indexes the list.
    ASSERT_EQ(read.size(), 3);

    const q4pb::Record& full = read[0];
    // The table has no column for the type id, so it must come from the definition.
    EXPECT_EQ(GuidHelper::FromProto(full.type_id()), kKindId);
    ASSERT_EQ(full.field_size(), 10);
    // FullRecord never sets a storage type; reading fills it in from the definition.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(int(full.field(i).value_storage_type()), definition.field_metadata(i).value_storage_type());
    EXPECT_EQ(full.field(0).value_int(), -7);
    EXPECT_EQ(full.field(1).value_long(), 1LL << 40);
    EXPECT_EQ(full.field(2).value_float(), 2.5f);
    EXPECT_EQ(full.field(3).value_double(), -0.125);
    EXPECT_EQ(full.field(4).value_string(), "h\xc3\xa9llo 'x'");
    EXPECT_EQ(full.field(5).value_bytes(), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(GuidHelper::FromProto(full.field(6).value_guid()), kSomeId);
    // The millisecond is not stored.
    EXPECT_EQ(DateTimeHelper::Convert(full.field(7).value_timestamp()),
              QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(full.field(8).value_unsigned_int(), 4000000000u);
    EXPECT_EQ(full.field(9).value_string(), "large");

    // Nulls come back as fields with a storage type and no value.
    const q4pb::Record& nulls = read[1];
    ASSERT_EQ(nulls.field_size(), 10);
    for (int i = 0; i < 10; ++i) {
        const q4pb::Field& field = nulls.field(i);
        EXPECT_TRUE(field.has_value_storage_type());
        // Checking every kind of value keeps a null apart from a stored zero or empty text.
        EXPECT_FALSE(field.has_value_int() || field.has_value_long() || field.has_value_float()
                     || field.has_value_double() || field.has_value_string() || field.has_value_bytes()
                     || field.has_value_guid() || field.has_value_timestamp() || field.has_value_unsigned_int())
            << i;
    }

    // The stored text goes on after the NUL, but reading ends at it.
    EXPECT_EQ(read[2].field(4).value_string(), "ab");
    // A text that is no time becomes the invalid time and does not fail the row.
    EXPECT_EQ(DateTimeHelper::Convert(read[2].field(7).value_timestamp()), DateTimeHelper::InvalidTime());
}

TEST(RecordTableValues, KeyAndColumnUpdateBindingChecksPositions)
{
    Database db;
    q4pb::RecordMetadata definition = AllTypes();
    // The key is the guid at position 6.
    definition.mutable_record_table_info()->add_primary_key(6);
    QSqlQuery query(db.handle());
    ASSERT_TRUE(query.prepare(placeholders(3)));
    EXPECT_TRUE(RecordTableHelper_SQL::BindPrimaryKeyValues(query, definition, FullRecord()).success);
    // Key values fill the placeholders from 0 in key order, whatever their position in the record.
    EXPECT_EQ(query.boundValue(0), QVariant(kSomeId.toString()));

    // Has only position 0. A missing key field is refused, whereas BindRecordValues binds a null
    // for a missing field; a null key would match no row.
    q4pb::Record shortRecord;
    shortRecord.add_field()->set_value_int(1);
    const PersistenceManagerResult tooShort = RecordTableHelper_SQL::BindPrimaryKeyValues(query, definition, shortRecord);
    EXPECT_FALSE(tooShort.success);
    EXPECT_TRUE(tooShort.reason.contains("primary-key position 6"));

    q4pb::ColumnUpdate update;
    q4pb::Column* changed = update.add_update();
    changed->set_index(4);
    changed->mutable_field()->set_value_string("new");
    q4pb::Column* undone = update.add_undo();
    undone->set_index(4);
    undone->mutable_field()->set_value_string("old");
    q4pb::Column* key = update.add_primary_key();
    // The update brings its own key, position 0, and this is used in place of the definition's key
    // at 6.
    key->set_index(0);
    key->mutable_field()->set_value_int(5);
    // With undo set, the old values are bound first and the key after them, the order in which
    // UpdateStatement writes SET and WHERE.
    ASSERT_TRUE(RecordTableHelper_SQL::BindColumnUpdateValues(query, definition, update, true).success);
    EXPECT_EQ(query.boundValue(0), QVariant(QStringLiteral("old")));
    EXPECT_EQ(query.boundValue(1), QVariant(5));

    update.mutable_undo()->Clear();
    EXPECT_EQ(RecordTableHelper_SQL::BindColumnUpdateValues(query, definition, update, true).reason,
              "ERROR - undo information not available");
    // Ten fields end at position 9, so 10 is the first one outside. The call is a forward one, so
    // the emptied undo list cannot be what refuses it.
    changed->set_index(10);
    EXPECT_FALSE(RecordTableHelper_SQL::BindColumnUpdateValues(query, definition, update, false).success);
}

TEST(RecordTableValues, AutoTagColumnsAndTheTagsThatHaveOne)
{
    q4pb::RecordMetadata definition =
        Definition(kKindId, "Tagged", {{"id", Field::GUID}, {"name", Field::STRING}, {"size", Field::INT}});
    q4pb::RecordTableInfo* info = definition.mutable_record_table_info();
    info->add_auto_tag_field(1);
    info->add_auto_tag_field(2);
    info->add_auto_tag_field(17);  // outside the definition: skipped
    for (int column : {1, 2}) {
        // The descriptor holds a copy of the field's metadata, so later changes to the definition
        // do not reach it.
        q4pb::FieldUIDescriptor* descriptor = definition.mutable_default_ruid()->add_field_ui_descriptor();
        *descriptor->mutable_fmd() = definition.field_metadata(column);
        descriptor->set_field_display_name(column == 1 ? "Tag Name" : "Tag Size");
    }

    QMap<QString, QString> map;
    RecordTableHelper_SQL::AutoTagColumnMap(kKindId, definition, map);
    // The map goes from display name to bare column name, without quotes.
    EXPECT_EQ(map, (QMap<QString, QString>{{"Tag Name", "name"}, {"Tag Size", "size"}}));

    // Without descriptors the column captions name the tags.
    q4pb::RecordMetadata captioned = definition;
    captioned.clear_default_ruid();
    // Only field 1 gets a caption, so field 2 shows the fallback to the field name.
    SetFieldDisplayName(kKindId, captioned.field_metadata(1), QStringLiteral("Caption Name"));
    map.clear();
    RecordTableHelper_SQL::AutoTagColumnMap(kKindId, captioned, map);
    EXPECT_EQ(map.value("Caption Name"), "name");
    EXPECT_EQ(map.value("size"), "size");  // no caption: the field name

    // A field named "?" is the column of its type word and index.
    q4pb::RecordMetadata unnamed = definition;
    unnamed.mutable_field_metadata(2)->set_field_name("?");
    map.clear();
    RecordTableHelper_SQL::AutoTagColumnMap(kKindId, unnamed, map);
    // The descriptor's copy still says "size", but the column name follows the changed definition.
    // The tag is still found, so the match does not rest on the field name.
    EXPECT_EQ(map.value("Tag Size"), "int_2");

    const InternedTag name("Tag Name", "pump");
    const InternedTag size("Tag Size", "3");
    const InternedTag other("Colour", "red");
    QList<InternedTag> filtered;
    RecordTableHelper_SQL::FilterAutoTags(kKindId, definition, {other, size, name}, filtered);
    // The kept tags stay in the order they were passed, size before name, not in column order.
    EXPECT_EQ(filtered, (QList<InternedTag>{size, name}));

    // A table without auto-tag columns keeps no tag: none can be compared.
    q4pb::RecordMetadata untagged = definition;
    untagged.clear_record_table_info();
    // Emptied first, so that the two tags kept above cannot be mistaken for a result of the next
    // call.
    filtered.clear();
    RecordTableHelper_SQL::FilterAutoTags(kKindId, untagged, {other, size, name}, filtered);
    EXPECT_TRUE(filtered.isEmpty());

    // The conditions follow the order of the tags and are joined with OR, so a row needs to match
    // only one of them.
    EXPECT_EQ(RecordTableHelper_SQL::SelectByTagsStatement("T", kKindId, definition, {name, size}).text(),
              "SELECT DISTINCT * FROM T WHERE \"name\" = ? OR \"size\" = ?");
    // One tag without a column refuses the whole statement, while FilterAutoTags just drops it.
    // Tags from mixed sources should therefore be filtered before selecting.
    const SqlStatement refused = RecordTableHelper_SQL::SelectByTagsStatement("T", kKindId, definition, {name, other});
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.reason().contains("'Colour' has no auto-tag column"));
}

}  // namespace

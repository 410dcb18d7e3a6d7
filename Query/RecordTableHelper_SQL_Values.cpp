// Record values crossing into SQL parameters and back out of result rows,
// and the auto-tag columns of a definition.

#include "RecordTableHelper_SQL.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "Record.h"
#include "RecordTableStorageTypes.h"
#include "Utf8Text.h"

namespace {

// "yyyy-MM-ddThh:mm:ss" of a complete time, written digit by digit: the
// same text as DateTimeHelper::ToISO8601String, which handles the rest.
QString timestampText(const q4pb::DateTime& time)
{
    const int parts[6] = {time.year(), time.month(), time.day(), time.hour(), time.minute(), time.second()};
    // An unset part reads as 0 in protobuf, so only the has_ checks tell a time without seconds
    // from one at second 0.
    const bool complete = time.has_year() && time.has_month() && time.has_day() && time.has_hour()
                          && time.has_minute() && time.has_second();
    // These are limits of width, not of the calendar: each part must fill its fixed digits and no
    // more. Month 13 still passes and is written as "13", while year 10000 or a negative part
    // takes the helper's way.
    bool plain = complete && parts[0] >= 0 && parts[0] <= 9999;
    for (int i = 1; i < 6 && plain; ++i)
        plain = parts[i] >= 0 && parts[i] <= 99;
    if (!plain)
        return DateTimeHelper::ToISO8601String(time);
    QChar text[19];
    // Fills from the last digit back to the first, which gives the leading zeros: put(5, 7, 2)
    // writes "7" at 6 and then "0" at 5.
    auto put = [&](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = QChar(u'0' + value % 10);
    };
    put(0, parts[0], 4);
    text[4] = u'-';
    put(5, parts[1], 2);
    text[7] = u'-';
    put(8, parts[2], 2);
    text[10] = u'T';
    put(11, parts[3], 2);
    text[13] = u':';
    put(14, parts[4], 2);
    text[16] = u':';
    put(17, parts[5], 2);
    // The array has no terminating zero, so the length must be given.
    return QString(text, 19);
}

// A stored "yyyy-MM-ddThh:mm:ss" read straight into the message; false for
// any other text, which then takes DateTimeHelper's way.
bool readTimestamp(const QString& text, q4pb::DateTime& time)
{
    // The length is tested first, which keeps every fixed index below inside the text. A time with
    // a fraction or a zone suffix is longer than 19 and is turned away here.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':')
        return false;
    // Takes the digits 0 to 9 only, so a sign or a blank inside a part fails the whole text.
    auto number = [&](int at, int digits, int& value) {
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const QChar c = text[at + i];
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        return true;
    };
    // Every part is read and checked before the message is touched, so a false return leaves it as
    // it was for the caller's second attempt. The calendar check comes after the digits and
    // refuses 2023-02-29 as well as hour 24.
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour)
        || !number(14, 2, minute) || !number(17, 2, second) || !QDate::isValid(year, month, day)
        || !QTime::isValid(hour, minute, second))
        return false;
    time.set_year(year);
    time.set_month(month);
    time.set_day(day);
    time.set_hour(hour);
    time.set_minute(minute);
    time.set_second(second);
    // The text carries no fraction, so the millisecond is set to 0 explicitly and counts as
    // present.
    time.set_millisecond(0);
    return true;
}

// The value of a present field under the storage type; invalid when absent.
QVariant presentValue(const q4pb::Field& field, int storageType)
{
    // An invalid QVariant is the sign for "no value"; BindFieldValue turns it into a typed null. A
    // present 0 or empty string stays a real value, because the has_ checks decide and not the
    // content.
    switch (storageType) {
    case q4pb::FieldMetadata::INT:
        return field.has_value_int() ? QVariant(qint32(field.value_int())) : QVariant();
    case q4pb::FieldMetadata::LONG:
        return field.has_value_long() ? QVariant(qint64(field.value_long())) : QVariant();
    case q4pb::FieldMetadata::FLOAT:
        return field.has_value_float() ? QVariant(field.value_float()) : QVariant();
    case q4pb::FieldMetadata::DOUBLE:
        return field.has_value_double() ? QVariant(field.value_double()) : QVariant();
    case q4pb::FieldMetadata::STRING:
    case q4pb::FieldMetadata::LARGE_TEXT:
        return field.has_value_string() ? QVariant(Utf8Text(field.value_string())) : QVariant();
    case q4pb::FieldMetadata::BYTES:
        // The size is passed along, so zero bytes inside the data are kept.
        return field.has_value_bytes()
                   ? QVariant(QByteArray(field.value_bytes().data(), int(field.value_bytes().size())))
                   : QVariant();
    case q4pb::FieldMetadata::GUID:
        // Identifiers cross as text; ReadValue parses them back with QUuid::fromString.
        return field.has_value_guid() ? QVariant(GuidHelper::FromProto(field.value_guid()).toString()) : QVariant();
    case q4pb::FieldMetadata::TIMESTAMP:
        return field.has_value_timestamp() ? QVariant(timestampText(field.value_timestamp())) : QVariant();
    case q4pb::FieldMetadata::UNSIGNED_INT:
        return field.has_value_unsigned_int() ? QVariant(quint32(field.value_unsigned_int())) : QVariant();
    default:
        return QVariant();
    }
}

// Binds the chosen columns, then the key columns; the caller has checked
// every column's position.
void bindColumns(QSqlQuery& query, const q4pb::RecordMetadata& definition,
                 const google::protobuf::RepeatedPtrField<q4pb::Column>& columns, int& position)
{
    for (const q4pb::Column& column : columns) {
        // The type is looked up by the column's own index, not by its place in the list: for
        // columns with indexes 5 and 2, position 0 gets the type of field 5.
        const int storageType = definition.field_metadata(column.index()).value_storage_type();
        RecordTableHelper_SQL::BindFieldValue(query, position++, column.field(), storageType);
    }
}

// Positions come out of messages as plain numbers, negative ones included, so this has to be asked
// before field_metadata(position) is read.
bool inRange(const q4pb::RecordMetadata& definition, int position)
{
    return position >= 0 && position < definition.field_metadata_size();
}

}  // namespace

void RecordTableHelper_SQL::BindFieldValue(QSqlQuery& query, int position, const q4pb::Field& field, int storageType)
{
    const RecordTableStorageType* type = FindRecordTableStorageType(storageType);
    // The loops that call this move on to the next position all the same, so the values after an
    // unknown type still meet their own placeholders.
    if (!type)
        return;
    const QVariant value = presentValue(field, storageType);
    // A missing value is bound as a null of the column's type, so the placeholder does not go
    // unbound.
    query.bindValue(position, value.isValid() ? value : QVariant(type->nullType), QSql::In);
}

void RecordTableHelper_SQL::BindRecordValues(QSqlQuery& query, const q4pb::RecordMetadata& definition,
                                             const q4pb::Record& record)
{
    // Stands in for the fields a short record lacks. With 5 fields in the definition and 3 in the
    // record, positions 3 and 4 read this one and are bound as nulls; fields beyond the definition
    // are ignored.
    static const q4pb::Field kEmptyField;
    for (int i = 0; i < definition.field_metadata_size(); ++i) {
        const q4pb::Field& field = i < record.field_size() ? record.field(i) : kEmptyField;
        BindFieldValue(query, i, field, definition.field_metadata(i).value_storage_type());
    }
}

PersistenceManagerResult RecordTableHelper_SQL::BindPrimaryKeyValues(QSqlQuery& query,
                                                                     const q4pb::RecordMetadata& definition,
                                                                     const q4pb::Record& record)
{
    const QList<int> key = PrimaryKey(definition);
    // All positions are checked in a pass of their own, so a bad one late in the key cannot leave
    // the query half bound. A missing key field is refused rather than bound as null, since an SQL
    // comparison with NULL matches no row.
    for (int position : key) {
        if (!inRange(definition, position) || position >= record.field_size()) {
            return PersistenceManagerResult(
                false, QStringLiteral("RecordTableHelper_SQL::BindPrimaryKeyValues() - primary-key position %1 is "
                                      "outside the %2 fields of the definition or the %3 fields of the record")
                           .arg(position)
                           .arg(definition.field_metadata_size())
                           .arg(record.field_size()));
        }
    }
    // The placeholder is the place in the key, not in the record: key positions 3 and 0 bind field
    // 3 at 0 and field 0 at 1.
    for (int i = 0; i < key.size(); ++i)
        BindFieldValue(query, i, record.field(key[i]), definition.field_metadata(key[i]).value_storage_type());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTableHelper_SQL::BindColumnUpdateValues(QSqlQuery& query,
                                                                       const q4pb::RecordMetadata& definition,
                                                                       const q4pb::ColumnUpdate& update, bool undo)
{
    // The statement decides what may be bound: the same checks, the same
    // reason.
    const SqlStatement statement = UpdateStatement(QStringLiteral("t"), definition, update, undo);
    // The table name "t" is only a filler, as the statement built here is never run. Its checks
    // must come first because bindColumns reads the definition at each column's index without
    // testing it.
    if (!statement.ok())
        return statement.result();
    // One counter runs through both calls: two changed columns take 0 and 1, and a single key
    // column then takes 2. Swapping the calls would put key values into the changed columns.
    int position = 0;
    bindColumns(query, definition, undo ? update.undo() : update.update(), position);
    bindColumns(query, definition, update.primary_key(), position);
    return PersistenceManagerSuccess;
}

void RecordTableHelper_SQL::ReadFieldValue(const QSqlRecord& row, int column, q4pb::Field& field, int storageType)
{
    ReadValue(row.value(column), field, storageType);
}

void RecordTableHelper_SQL::ReadValue(const QVariant& value, q4pb::Field& field, int storageType)
{
    // The type is set before the null test, so a null field still tells its type. It has no value
    // then, and binding it again gives a null again.
    field.set_value_storage_type(static_cast<q4pb::FieldMetadata_FieldValueStorageType>(storageType));
    // Without this return the conversions below would turn NULL into 0 or an empty text, and the
    // field would count as present.
    if (!value.isValid() || value.isNull())
        return;
    switch (storageType) {
    case q4pb::FieldMetadata::INT:
        field.set_value_int(value.toInt());
        break;
    case q4pb::FieldMetadata::LONG:
        field.set_value_long(value.toLongLong());
        break;
    case q4pb::FieldMetadata::FLOAT:
        field.set_value_float(value.toFloat());
        break;
    case q4pb::FieldMetadata::DOUBLE:
        field.set_value_double(value.toDouble());
        break;
    case q4pb::FieldMetadata::UNSIGNED_INT:
        field.set_value_unsigned_int(value.toUInt());
        break;
    case q4pb::FieldMetadata::BYTES: {
        const QByteArray bytes = value.toByteArray();
        field.set_value_bytes(bytes.constData(), size_t(bytes.size()));
        break;
    }
    case q4pb::FieldMetadata::GUID:
        // A text that is not an identifier does not fail here: QUuid::fromString gives the null
        // identifier for it.
        GuidHelper::ToProto(QUuid::fromString(QStringView(value.toString())), field.mutable_value_guid());
        break;
    case q4pb::FieldMetadata::TIMESTAMP:
        // Asking for the mutable message already marks the value as present, whichever of the two
        // ways fills it.
        if (!readTimestamp(value.toString(), *field.mutable_value_timestamp()))
            DateTimeHelper::Convert(DateTimeHelper::FromISO8601String(value.toString()),
                                    field.mutable_value_timestamp());
        break;
    case q4pb::FieldMetadata::STRING:
    case q4pb::FieldMetadata::LARGE_TEXT: {
        const QByteArray bytes = value.toString().toUtf8();
        // The text ends at its first NUL, so "ab", NUL, "cd" is read as "ab". The size bounds the
        // search; BYTES above keeps such zeros.
        field.set_value_string(bytes.constData(), qstrnlen(bytes.constData(), uint(bytes.size())));
        break;
    }
    default:
        break;
    }
}

bool RecordTableHelper_SQL::ReadRecord(const QSqlRecord& row, const q4pb::RecordMetadata& definition,
                                       q4pb::Record& record)
{
    // Fields are appended below, so a record used again for the next row must be emptied first.
    record.Clear();
    record.mutable_type_id()->CopyFrom(definition.id());
    // Columns are matched by position and never by name, so the row must list them in the
    // definition's order. A column the row does not have gives an invalid value and so a field
    // without one.
    for (int i = 0; i < definition.field_metadata_size(); ++i)
        ReadFieldValue(row, i, *record.add_field(), definition.field_metadata(i).value_storage_type());
    return true;
}

bool RecordTableHelper_SQL::ReadRecord(const QSqlQuery& query, const q4pb::RecordMetadata& definition,
                                       q4pb::Record& record)
{
    record.Clear();
    record.mutable_type_id()->CopyFrom(definition.id());
    record.mutable_field()->Reserve(definition.field_metadata_size());
    // The query must already stand on a row; otherwise every value is invalid and the record comes
    // back with empty fields, still with true.
    for (int i = 0; i < definition.field_metadata_size(); ++i)
        ReadValue(query.value(i), *record.add_field(), definition.field_metadata(i).value_storage_type());
    return true;
}

void RecordTableHelper_SQL::AutoTagColumnMap(const QUuid& tableId, const q4pb::RecordMetadata& definition,
                                             QMap<QString, QString>& map)
{
    if (!definition.has_record_table_info())
        return;
    // Entries are added to the caller's map, which is not cleared. Where two columns share a
    // display name, the later one replaces the earlier.
    for (int position : definition.record_table_info().auto_tag_field()) {
        if (!inRange(definition, position)) {
            KIVlog::log(KIVlog::General, KIVlog::Error,
                        QStringLiteral("RecordTableHelper_SQL::AutoTagColumnMap() - auto-tag position %1 is outside "
                                       "the %2 fields of %3")
                            .arg(position)
                            .arg(definition.field_metadata_size())
                            .arg(Utf8Text(definition.record_type_name())));
            // One bad position costs only its own tag; the remaining ones are still mapped.
            continue;
        }
        const q4pb::FieldMetadata& field = definition.field_metadata(position);
        if (!field.has_field_name())
            continue;
        // The column's own name: a field named "?" is stored under its type
        // word and index, and a quoted name SQLite does not know would be
        // read as a text.
        const QString column = RawColumnName(field);
        if (definition.has_default_ruid()) {
            // The descriptors alone supply the names here: a column with two descriptors is
            // entered under both, and one with none gets no entry.
            for (const q4pb::FieldUIDescriptor& descriptor : definition.default_ruid().field_ui_descriptor()) {
                if (descriptor.fmd().index() == position)
                    map.insert(Utf8Text(descriptor.field_display_name()), column);
            }
        } else {
            map.insert(GetFieldDisplayName(tableId, field), column);
        }
    }
}

void RecordTableHelper_SQL::FilterAutoTags(const QUuid& tableId, const q4pb::RecordMetadata& definition,
                                           const QList<InternedTag>& tags, QList<InternedTag>& filtered)
{
    // Uses the same map of names to columns as AutoTagColumnMap gives, so a tag is kept exactly
    // when a column can be found for it.
    QMap<QString, QString> columns;
    AutoTagColumnMap(tableId, definition, columns);
    for (const InternedTag& tag : tags) {
        // The comparison is exact, upper and lower case included. Matches are appended behind what
        // the list already holds, so it must not be the same list as the tags.
        if (columns.contains(tag.GetName()))
            filtered.append(tag);
    }
}

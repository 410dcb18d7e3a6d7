/*
 * Builds property records, each carrying one named value, and shares the texts and values that
 * repeat among them. On the record side, CreateOfKind checks the table identifier and copies the
 * fields by position; a mismatch yields an empty object property rather than a null pointer. On
 * the sharing side, InternedProperty and InternedPropertyMemo pass each part through process-wide
 * tables guarded by one mutex, and the memo turns to them only for bytes it has not met or for
 * null data. The variant hash at the end is what lets the value table hold QVariant keys.
 */
#include "ObjectProperty.h"

#include "ConsoleOutput.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "Utf8Text.h"

#include <QDateTime>
#include <mutex>
#include <QSet>

using namespace RecordKindTable;

namespace {

// The text up to its first zero character.
QString cutAtZero(const QString& text)
{
    const int zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

q4pb::Field stringField(const QString& text)
{
    q4pb::Field field;
    field.set_value_string(cutAtZero(text).toStdString());
    return field;
}

// One lock guards all three sets, so Intern can replace a whole triple under a single acquisition.
struct InternTables {
    std::mutex lock;
    QSet<QString> groups;
    QSet<QString> names;
    QSet<QVariant> values;
};

InternTables& internTables()
{
    // Never deleted, so interning still works while static objects are being destroyed at exit.
    static auto* tables = new InternTables;
    return *tables;
}

// The caller must hold the tables' lock. What comes back is a copy of the stored element, not of
// the argument; Qt's implicit sharing makes equal texts use one buffer.
template <class T>
T interned(QSet<T>& table, const T& value)
{
    auto found = table.constFind(value);
    if (found == table.constEnd())
        found = table.insert(value);
    return *found;
}

// `text` interned in one table of the process's, under the tables' lock.
template <class T>
T internedIn(QSet<T> InternTables::*table, const T& text)
{
    InternTables& tables = internTables();
    std::lock_guard<std::mutex> locker(tables.lock);
    return interned(tables.*table, text);
}

}  // namespace

ObjectProperty::ObjectProperty() = default;

ObjectProperty::ObjectProperty(const q4pb::RecordMetadata& metadata) : Record(metadata) {}

RecordPtr ObjectProperty::Create(const q4pb::Record&) const
{
    ConsoleOutput::PrintLine("ERROR: ObjectProperty::Create() should only be called on a subclass.");
    return NewEmptyObjectProperty();
}

RecordPtr ObjectProperty::NewEmptyObjectProperty()
{
    return RecordPtr(new ObjectProperty());
}

RecordPtr ObjectProperty::CreateOfKind(const q4pb::Record& message, const QUuid& tableId,
                                       const char* kindName, RecordPtr (*make)())
{
    // Only the table identifier is compared. The number and types of the fields are not checked
    // before they are copied.
    if (GuidHelper::FromProto(message.type_id()) != tableId) {
        ConsoleOutput::PrintLine(std::string("ERROR: ") + kindName +
                                 "::Create() called w/ incompatible record: " +
                                 message.DebugString());
        return NewEmptyObjectProperty();
    }
    RecordPtr record = make();
    // Field i of the message becomes field i of the record, so a message must hold its fields in
    // column order. Positions past the message's last field stay as make() left them.
    for (int i = 0; i < message.field_size(); ++i)
        record->SetField(i, message.field(i));
    return record;
}

void ObjectProperty::SetPropertyValue(const QString& value, const QString& displayUnits)
{
    const q4pb::FieldMetadata& column = BasicObjectProperty::FMD_PROPERTY_VALUE;
    q4pb::Field field;
    field.set_value_string(value.toStdString());
    // Type and units are written only where they differ from the column's own. If the column's
    // units are "mm", passing "mm" or an empty text writes no units, while "in" is stored with the
    // field.
    if (column.value_storage_type() != q4pb::FieldMetadata_FieldValueStorageType_STRING)
        field.set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_STRING);
    const std::string units = displayUnits.toStdString();
    if (!units.empty() && units != column.value_display_units())
        field.set_value_display_units(units);
    SetField(column.index(), field);
}

// The kind is built on the first call and shared afterwards. It keeps the addresses of the static
// column members, and because records are copied by position, reordering the rows would change
// what existing messages mean.
const Kind& BasicObjectProperty::Table()
{
    // The captions go under the null identifier: they are also the fallback
    // captions of positions 0 to 7 of every table without captions of its own.
    static const Kind kind = Kind("BasicObjectProperty", kTableId)
        .CaptionsUnder(GuidHelper::kNullId)
        .Columns({
            {&FMD_PROPERTY_ID, "property_id", "Property Id", GUID},
            {&FMD_KIV_OBJECT_ID, "kiv_object_id", "KIV Object Id", GUID},
            {&FMD_PROPERTY_GROUP_NAME, "property_group_name", "Property Group", STRING},
            {&FMD_PROPERTY_NAME, "property_name", "Property Name", STRING},
            {&FMD_CREATED_BY, "created_by", "Created By", STRING},
            {&FMD_CREATED_BY_ID, "created_by_id", "Created By Id", GUID},
            {&FMD_CREATED_ON, "created_on", "Created On", TIMESTAMP},
            {&FMD_PROPERTY_VALUE, "property_value", "Property Value", STRING},
        })
        .WithoutUIDescriptor()
        .WithoutTableInfo();
    return kind;
}

BasicObjectProperty::BasicObjectProperty() : RecordKind(BuildMetadata()) {}

// Delegating to the default constructor runs BuildMetadata before any column index is read below.
// Group and name are cut at their first zero character by stringField, and the creation time is
// taken in UTC.
BasicObjectProperty::BasicObjectProperty(const QUuid& objectId, const QUuid& propertyId,
                                         const QString& group, const QString& name)
    : BasicObjectProperty()
{
    q4pb::Field id;
    GuidHelper::ToProto(propertyId, id.mutable_value_guid());
    SetField(FMD_PROPERTY_ID.index(), id);
    q4pb::Field object;
    GuidHelper::ToProto(objectId, object.mutable_value_guid());
    SetField(FMD_KIV_OBJECT_ID.index(), object);
    SetField(FMD_PROPERTY_GROUP_NAME.index(), stringField(group));
    SetField(FMD_PROPERTY_NAME.index(), stringField(name));
    q4pb::Field createdOn;
    DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), createdOn.mutable_value_timestamp());
    SetField(FMD_CREATED_ON.index(), createdOn);
}

void BasicObjectProperty::RegisterKind()
{
    // The lock is recursive, so a thread that already holds it can register a kind without
    // deadlock.
    std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
    RegisterPrototype();
}

RecordPtr BasicObjectProperty::Create(const q4pb::Record& message) const
{
    // The lambda must stay without captures, since only then does it convert to the plain function
    // pointer CreateOfKind takes.
    return CreateOfKind(message, kTableId, "BasicObjectProperty",
                        [] { return RecordPtr(new BasicObjectProperty()); });
}

InternedProperty::InternedProperty(const QString& group_, const QString& name_,
                                   const QVariant& value_)
{
    Intern(group_, name_, value_);
}

InternedProperty InternedProperty::FromObjectProperty(const q4pb::Record& record)
{
    auto fieldAt = [&record](const q4pb::FieldMetadata& column) -> const q4pb::Field& {
        // Static because fieldAt returns a reference, which has to stay valid after the lambda
        // returns. A message with 3 fields, for instance, gives this empty field for a column at
        // index 7.
        static const q4pb::Field empty;
        const int index = column.index();
        return index >= 0 && index < record.field_size() ? record.field(index) : empty;
    };
    const q4pb::FieldMetadata& groupColumn = BasicObjectProperty::FMD_PROPERTY_GROUP_NAME;
    const q4pb::FieldMetadata& nameColumn = BasicObjectProperty::FMD_PROPERTY_NAME;
    const q4pb::FieldMetadata& valueColumn = BasicObjectProperty::FMD_PROPERTY_VALUE;
    return InternedProperty(Record::GetFieldValue(fieldAt(groupColumn), groupColumn).toString(),
                            Record::GetFieldValue(fieldAt(nameColumn), nameColumn).toString(),
                            Record::GetFieldValue(fieldAt(valueColumn), valueColumn));
}

void InternedProperty::Intern(const QString& group_, const QString& name_, const QVariant& value_)
{
    InternTables& tables = internTables();
    std::lock_guard<std::mutex> locker(tables.lock);
    // Groups and names have separate tables, so a text used as both has an entry in each.
    group = interned(tables.groups, group_);
    name = interned(tables.names, name_);
    value = interned(tables.values, value_);
}

template <class T>
T InternedPropertyMemo::Texts<T>::Of(const char* data, int size, T (*make)(const QString& read))
{
    // A null pointer bypasses the memo: make runs on every such call and nothing is recorded. A
    // non-null pointer with size 0 is an ordinary key.
    if (!data)
        return make(QString());
    // This view borrows the caller's bytes, so looking up a known text copies nothing.
    const std::string_view key(data, size_t(size));
    auto found = made.find(key);
    if (found != made.end())
        return found->second;
    const T text = make(Utf8Text(data, size));
    // The map's key must view the memo's own copy, because the caller's bytes may be gone by the
    // next call. Appending to a deque leaves its elements in place; a vector could move them and
    // leave the keys dangling, above all for short strings stored inside the string object.
    bytes.emplace_back(key);
    made.emplace(std::string_view(bytes.back()), text);
    return text;
}

// The memo has no lock of its own, so one memo must not be used by several threads at once. The
// intern tables are locked only inside internedIn, one part at a time, and a text already met
// needs no lock.
InternedProperty InternedPropertyMemo::Of(const char* group, int groupSize, const char* name, int nameSize,
                                          const char* value, int valueSize)
{
    // Each part interned in its table, as Intern does.
    InternedProperty made;
    made.group = groups.Of(group, groupSize, [](const QString& read) { return internedIn(&InternTables::groups, read); });
    made.name = names.Of(name, nameSize, [](const QString& read) { return internedIn(&InternTables::names, read); });
    // The value is wrapped as a text whatever it looks like, so "12" stays a string variant and
    // does not become a number.
    made.value = values.Of(value, valueSize,
                           [](const QString& read) { return internedIn(&InternTables::values, QVariant(read)); });
    return made;
}

void InternedProperty::ValueToField(q4pb::Field& field) const
{
    switch (int(value.type())) {
    case QMetaType::Int:
        field.set_value_storage_type(INT);
        field.set_value_int(value.toInt());
        break;
    case QMetaType::UInt:
        field.set_value_storage_type(UNSIGNED_INT);
        field.set_value_unsigned_int(value.toUInt());
        break;
    case QMetaType::LongLong:
        field.set_value_storage_type(LONG);
        field.set_value_long(value.toLongLong());
        break;
    case QMetaType::Double:
        field.set_value_storage_type(DOUBLE);
        field.set_value_double(value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        field.set_value_storage_type(BYTES);
        // The length is passed explicitly, so zero bytes inside the array are kept, unlike in the
        // text case below.
        field.set_value_bytes(bytes.constData(), size_t(bytes.size()));
        break;
    }
    case QMetaType::QDateTime:
        field.set_value_storage_type(TIMESTAMP);
        DateTimeHelper::Convert(value.toDateTime(), field.mutable_value_timestamp());
        break;
    case QMetaType::QUuid:
        field.set_value_storage_type(GUID);
        GuidHelper::ToProto(value.toUuid(), field.mutable_value_guid());
        break;
    default:
        // Unlike the cases above, this one leaves the field's storage type as it was. A bool lands
        // here and becomes "true" or "false", and a text with a zero after "ab" is stored as "ab".
        field.set_value_string(cutAtZero(value.toString()).toStdString());
        break;
    }
}

// Hashes by the variant's type and mixes in the seed. Different values may share a hash, and the
// set then tells them apart by comparison; doubles that convert to the same unsigned number are
// one such case.
uint qHash(const QVariant& value, uint seed)
{
    switch (int(value.type())) {
    case QMetaType::Bool:
    case QMetaType::UInt:
    case QMetaType::Double:
        return seed ^ value.toUInt();
    case QMetaType::Int:
        return seed ^ uint(value.toInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const quint64 v = value.type() == QVariant::LongLong ? quint64(value.toLongLong())
                                                             : value.toULongLong();
        // Folds the upper bits into the lower 32 before the cut: 5 stays 5, while 4294967296 gives
        // 2 instead of the 0 that plain truncation would leave.
        return seed ^ uint((v >> 31) ^ v);
    }
    case QMetaType::QChar:
        return seed ^ uint(value.toChar().unicode());
    case QMetaType::QByteArray:
        return seed ^ qHash(value.toByteArray(), 0);
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QLocale:
    case QMetaType::QRegExp:
        return seed ^ qHash(value.toString(), 0);
    default:
        // Types not listed, QUuid among them, all get this one hash, so look-ups among them rest
        // on comparison alone and slow down as their number grows.
        return ~seed;
    }
}

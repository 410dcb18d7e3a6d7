/*
 * Keeps one table row as a vector of protobuf fields beside a copy of its column definitions, and
 * turns fields into Qt values. A row gets its size from the definition, is filled through
 * FromProto or SetField, read through GetField and written back by ToProto. The free functions
 * build column definitions and UI entries. They share one caption register, which AddFieldMetadata
 * writes and AddFieldUIDescriptor reads, so a column has to be defined before its UI entry is
 * made.
 */
#include "Record.h"

#include "ConsoleOutput.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace {

const q4pb::RecordMetadata& emptyMetadata()
{
    static const q4pb::RecordMetadata empty;
    return empty;
}

const q4pb::RecordUIDescriptor& emptyUIDescriptor()
{
    static const q4pb::RecordUIDescriptor empty;
    return empty;
}

const q4pb::Field& emptyField()
{
    static const q4pb::Field empty;
    return empty;
}

// Keys and captions are held as UTF-8 std::string: every thread gets deep
// copies, so no implicitly shared Qt data crosses threads through it.
struct CaptionRegister {
    std::shared_mutex lock;
    std::unordered_map<std::string, std::string> captions;
};

CaptionRegister& captionRegister()
{
    // Allocated once and never deleted, so code that still runs during static destruction finds
    // the register and its lock alive.
    static auto* instance = new CaptionRegister;
    return *instance;
}

std::string captionKey(const QUuid& tableId, int index)
{
    // The braced text of a QUuid has 38 characters, so the index can follow without a separator:
    // index 12 gives "{...}12", and no other pair of identifier and index yields the same key.
    return tableId.toString().toStdString() + std::to_string(index);
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

}  // namespace

Record::Record() = default;

Record::Record(const q4pb::RecordMetadata& metadata)
    : m_metadata(metadata),
      m_tableId(metadata.has_id() ? GuidHelper::FromProto(metadata.id()) : GuidHelper::kAllOnesId)
{
    InitFields();
}

// The QSharedData copy starts its reference count at zero, whatever the count of the source, so
// the new record has no holder until a RecordPtr takes it.
Record::Record(const Record& other)
    : QSharedData(other),
      m_metadata(other.m_metadata),
      m_tableId(other.m_tableId),
      m_fields(other.m_fields)
{
}

// The base is not assigned: the reference count tells how many pointers hold this object and must
// not change with its contents.
Record& Record::operator=(const Record& other)
{
    m_metadata = other.m_metadata;
    m_tableId = other.m_tableId;
    m_fields = other.m_fields;
    return *this;
}

Record::~Record() = default;

const q4pb::RecordUIDescriptor& Record::GetRecordUIDescriptor() const
{
    return emptyUIDescriptor();
}

void Record::FromProto(const q4pb::Record& record)
{
    // Grows the row when the message is longer than the definition: with 3 columns and 5 message
    // fields the record ends with 5 fields.
    for (int i = 0; i < record.field_size(); ++i)
        SetField(i, record.field(i));
}

RecordPtr Record::NewRecordWithMetadata(const q4pb::RecordMetadata&) const
{
    return RecordPtr(new Record());
}

RecordPtr Record::NewRecord() const
{
    return RecordPtr(new Record());
}

const q4pb::RecordMetadata& Record::GetRecordMetadata() const
{
    return emptyMetadata();
}

// Adds to the list instead of resetting it: a second call on a 3-column record would leave 6
// fields, hence the reserve for the old size plus the new columns.
void Record::InitFields()
{
    m_fields.reserve(m_fields.size() + size_t(m_metadata.field_metadata_size()));
    for (int i = 0; i < m_metadata.field_metadata_size(); ++i)
        m_fields.emplace_back();
}

void Record::SetField(int index, const q4pb::Field& field)
{
    // Has to come before the casts, since -1 as size_t would be a huge index.
    if (index < 0)
        return;
    // Index 4 on a record with 2 fields resizes to 5 and leaves fields 2 and 3 empty. Growing can
    // move the storage, so references taken earlier through GetField do not survive it.
    if (m_fields.size() <= size_t(index))
        m_fields.resize(size_t(index) + 1);
    m_fields[size_t(index)] = field;
}

void Record::ToProto(q4pb::Record* record) const
{
    GuidHelper::ToProto(m_tableId, record->mutable_type_id());
    // add_field appends, so fields already in the message stay in front. Pass a message without
    // fields to keep field i at position i.
    for (const q4pb::Field& field : m_fields)
        *record->add_field() = field;
}

void Record::ToProto(q4pb::Record& record) const
{
    ToProto(&record);
}

const q4pb::Field& Record::GetField(int index) const
{
    if (index < 0 || size_t(index) >= m_fields.size())
        return emptyField();
    return m_fields[size_t(index)];
}

// The chosen type picks the one slot that is read; other slots are not tried. A field marked INT
// with value_int 7 in a LONG column gives the int 7, while a field marked STRING that holds only
// value_int gives a null text.
QVariant Record::GetFieldValue(const q4pb::Field& field, const q4pb::FieldMetadata& column)
{
    const int type = field.has_value_storage_type() ? int(field.value_storage_type())
                                                    : int(column.value_storage_type());
    switch (type) {
    case q4pb::FieldMetadata_FieldValueStorageType_INT:
        return field.has_value_int() ? QVariant(int(field.value_int())) : QVariant();
    case q4pb::FieldMetadata_FieldValueStorageType_LONG:
        return field.has_value_long() ? QVariant(qlonglong(field.value_long())) : QVariant();
    case q4pb::FieldMetadata_FieldValueStorageType_FLOAT:
        return field.has_value_float() ? QVariant(field.value_float()) : QVariant();
    case q4pb::FieldMetadata_FieldValueStorageType_DOUBLE:
        return field.has_value_double() ? QVariant(field.value_double()) : QVariant();
    case q4pb::FieldMetadata_FieldValueStorageType_STRING:
    case q4pb::FieldMetadata_FieldValueStorageType_LARGE_TEXT:
        return field.has_value_string() ? QVariant(fromUtf8(field.value_string()))
                                        : QVariant(QString());
    case q4pb::FieldMetadata_FieldValueStorageType_BYTES:
        return field.has_value_bytes()
                   ? QVariant(QByteArray(field.value_bytes().data(), int(field.value_bytes().size())))
                   : QVariant(QByteArray());
    case q4pb::FieldMetadata_FieldValueStorageType_GUID:
        return field.has_value_guid()
                   ? QVariant(GuidHelper::FromProto(field.value_guid()).toString())
                   : QVariant(QString());
    case q4pb::FieldMetadata_FieldValueStorageType_TIMESTAMP:
        return field.has_value_timestamp()
                   ? QVariant(DateTimeHelper::Convert(field.value_timestamp()))
                   : QVariant(QString());
    case q4pb::FieldMetadata_FieldValueStorageType_UNSIGNED_INT:
        return field.has_value_unsigned_int() ? QVariant(uint(field.value_unsigned_int()))
                                              : QVariant();
    default:
        ConsoleOutput::PrintLine("ERROR: Record::GetFieldValue() Unexpected storage type: " +
                                 std::to_string(type));
        return QVariant();
    }
}

QUuid Record::GetFieldUuid(const q4pb::Field& field, const q4pb::FieldMetadata& column)
{
    const int type = field.has_value_storage_type() ? int(field.value_storage_type())
                                                    : int(column.value_storage_type());
    if (type == q4pb::FieldMetadata_FieldValueStorageType_GUID)
        return field.has_value_guid() ? GuidHelper::FromProto(field.value_guid()) : QUuid();
    // Other types go through their variant; text that does not parse as an identifier gives the
    // null QUuid.
    return GetFieldValue(field, column).toUuid();
}

const q4pb::FieldMetadata* FindFieldMetadataByName(const q4pb::RecordMetadata& metadata,
                                                   const QString& name)
{
    const std::string wanted = name.toStdString();
    for (const q4pb::FieldMetadata& column : metadata.field_metadata()) {
        if (column.field_name() == wanted)
            return &column;
    }
    return nullptr;
}

const q4pb::FieldMetadata& FindFieldMetadataOrDefault(const q4pb::RecordMetadata& metadata,
                                                      const QString& name)
{
    const q4pb::FieldMetadata* found = FindFieldMetadataByName(metadata, name);
    return found ? *found : DefaultFieldMetadata();
}

const q4pb::FieldMetadata& DefaultFieldMetadata()
{
    static const q4pb::FieldMetadata defaults;
    return defaults;
}

void SetFieldDisplayName(const QUuid& tableId, const q4pb::FieldMetadata& column,
                         const QString& caption)
{
    CaptionRegister& reg = captionRegister();
    std::string key = captionKey(tableId, column.index());
    std::string text = caption.toStdString();
    // Key and text are built before this point, so the exclusive lock covers just the map write.
    // An existing caption under the key is replaced.
    std::unique_lock<std::shared_mutex> locker(reg.lock);
    reg.captions[std::move(key)] = std::move(text);
}

QString GetFieldDisplayName(const QUuid& tableId, const q4pb::FieldMetadata& column)
{
    CaptionRegister& reg = captionRegister();
    const std::string key = captionKey(tableId, column.index());
    const std::string fallbackKey = captionKey(GuidHelper::kNullId, column.index());
    std::string caption;
    // Kept apart from the text so that a stored empty caption still wins over field_name.
    bool found = false;
    {
        // Shared, so readers do not block each other. The caption is copied out inside this block
        // because a writer may replace it once the lock is released.
        std::shared_lock<std::shared_mutex> locker(reg.lock);
        auto it = reg.captions.find(key);
        if (it == reg.captions.end())
            it = reg.captions.find(fallbackKey);
        if (it != reg.captions.end()) {
            caption = it->second;
            found = true;
        }
    }
    return fromUtf8(found ? caption : column.field_name());
}

q4pb::FieldMetadata* AddFieldMetadata(q4pb::RecordMetadata& metadata, const QUuid& tableId,
                                      int index, const QString& fieldName,
                                      const QString& caption,
                                      q4pb::FieldMetadata_FieldValueStorageType storageType,
                                      int stringCapacity)
{
    q4pb::FieldMetadata* column = metadata.add_field_metadata();
    // Must be set before SetFieldDisplayName below, which builds its key from the column's index.
    // The index is not checked against the position in the list; the caller has to pass the
    // matching one.
    column->set_index(index);
    column->set_field_name(fieldName.toStdString());
    column->set_value_storage_type(storageType);
    if (storageType == q4pb::FieldMetadata_FieldValueStorageType_STRING && stringCapacity != -1)
        column->set_string_column_capacity(stringCapacity);
    SetFieldDisplayName(tableId, *column, caption);
    return column;
}

q4pb::FieldUIDescriptor* AddFieldUIDescriptor(const QUuid& tableId,
                                              q4pb::RecordUIDescriptor& descriptor,
                                              int columnIndex, const q4pb::FieldMetadata& column)
{
    q4pb::FieldUIDescriptor* entry = descriptor.add_field_ui_descriptor();
    *entry->mutable_fmd() = column;
    // Looked up now and stored as text, so later caption changes do not reach this entry. The
    // lookup uses the column's own index, not columnIndex: a column with index 5 placed at 0 still
    // gets the caption of 5.
    entry->set_field_display_name(GetFieldDisplayName(tableId, column).toStdString());
    entry->set_column_index(columnIndex);
    entry->set_read_only(false);
    return entry;
}

/*
 * Reads and writes single record fields for the mixins, finding each by the index in its named
 * definition, so the kind's columns must be built first.
 */
#include "RecordMixins.h"

#include "GuidHelper.h"
#include "Record.h"

namespace RecordColumns {

bool ReadText(const Record& record, const q4pb::FieldMetadata& column, QString& out)
{
    const q4pb::Field& field = record.GetField(column.index());
    if (!field.has_value_string())
        return false;
    // The explicit length keeps text with embedded zero characters whole.
    const std::string& text = field.value_string();
    out = QString::fromUtf8(text.data(), int(text.size()));
    return true;
}

bool ReadGuid(const Record& record, const q4pb::FieldMetadata& column, QUuid& out)
{
    const q4pb::Field& field = record.GetField(column.index());
    if (!field.has_value_guid())
        return false;
    out = GuidHelper::FromProto(field.value_guid());
    return true;
}

void WriteText(Record& record, const q4pb::FieldMetadata& column, const QString& text)
{
    q4pb::Field field;
    // toStdString encodes as UTF-8, which is what ReadText decodes.
    field.set_value_string(text.toStdString());
    record.SetField(column.index(), field);
}

void WriteGuid(Record& record, const q4pb::FieldMetadata& column, const QUuid& id)
{
    // Starting from an empty field drops whatever value the column held before.
    q4pb::Field field;
    GuidHelper::ToProto(id, field.mutable_value_guid());
    record.SetField(column.index(), field);
}

}  // namespace RecordColumns

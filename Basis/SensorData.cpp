/*
 * Describes the record kind for a single sensor reading and builds such a record from plain Qt and
 * C++ values. BuildMetadata prepares the metadata and, on its first run, the display descriptor.
 * The reading constructor calls it before its body runs, so the column indexes that place the
 * fields are ready. RegisterKind and GetRecordUIDescriptor rely on the same call.
 */
#include "SensorData.h"

#include "DateTimeHelper.h"
#include "GuidHelper.h"

using namespace RecordKindTable;

namespace {

q4pb::RecordUIDescriptor* g_descriptor = nullptr;  // built with the metadata

}  // namespace

const Kind& SensorData::Table()
{
    // No captions are registered: the display names live only in the
    // kind's UI descriptor.
    static const Kind kind = Kind("SensorData", kTableId)
        .Columns({
            {&FMD_KIV_SENSOR_ID, "kivSensorId", nullptr, GUID},
            {&FMD_SENSOR_TYPE, "sensorType", nullptr, INT},
            {&FMD_TIMESTAMP, "timestamp", nullptr, TIMESTAMP},
            {&FMD_VALUE_FLOAT, "value_float", nullptr, FLOAT},
            {&FMD_VALUE_INT, "value_int", nullptr, INT},
        })
        .WithoutUIDescriptor()
        .WithoutTableInfo();
    return kind;
}

const q4pb::RecordMetadata& SensorData::BuildMetadata()
{
    // Recursive, because RegisterKind enters with the lock already held. It also keeps two threads
    // from both finding g_descriptor null and building it twice.
    std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
    const q4pb::RecordMetadata& metadata = RecordKind::BuildMetadata();
    if (!g_descriptor) {
        const std::pair<const q4pb::FieldMetadata*, const char*> entries[] = {
            {&FMD_KIV_SENSOR_ID, "KIV Sensor Id"}, {&FMD_SENSOR_TYPE, "Sensor Type"},
            {&FMD_TIMESTAMP, "Timestamp"},         {&FMD_VALUE_FLOAT, "Value (Float)"},
            {&FMD_VALUE_INT, "Value (Int)"},
        };
        auto* descriptor = new q4pb::RecordUIDescriptor;
        for (const auto& [column, displayName] : entries) {
            q4pb::FieldUIDescriptor* entry = descriptor->add_field_ui_descriptor();
            *entry->mutable_fmd() = *column;
            entry->set_field_display_name(displayName);
            // Takes the column's own index, so the display follows the metadata order; the index
            // must be in place before this loop runs.
            entry->set_column_index(column->index());
        }
        g_descriptor = descriptor;
    }
    return metadata;
}

void SensorData::RegisterKind()
{
    std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
    BuildMetadata();
    RegisterPrototype();
}

const q4pb::RecordUIDescriptor& SensorData::GetRecordUIDescriptor() const
{
    // Makes sure the descriptor exists before the pointer is followed, even if the kind was not
    // registered yet.
    BuildMetadata();
    return *g_descriptor;
}

SensorData::SensorData(const QUuid& sensorId, int sensorType, const QDateTime& timestamp,
                       float valueFloat, int valueInt)
    : RecordKind(BuildMetadata())
{
    // Each column gets a field holding only its value member.
    auto put = [this](const q4pb::FieldMetadata& column, auto fill) {
        q4pb::Field field;
        fill(field);
        SetField(column.index(), field);
    };
    put(FMD_KIV_SENSOR_ID,
        [&](q4pb::Field& f) { GuidHelper::ToProto(sensorId, f.mutable_value_guid()); });
    put(FMD_SENSOR_TYPE, [&](q4pb::Field& f) { f.set_value_int(sensorType); });
    put(FMD_TIMESTAMP,
        [&](q4pb::Field& f) { DateTimeHelper::Convert(timestamp, f.mutable_value_timestamp()); });
    // Both value columns are filled whatever the sensor type is, so the caller has to pass
    // something for each.
    put(FMD_VALUE_FLOAT, [&](q4pb::Field& f) { f.set_value_float(valueFloat); });
    put(FMD_VALUE_INT, [&](q4pb::Field& f) { f.set_value_int(valueInt); });
}

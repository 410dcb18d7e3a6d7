#pragma once

// One sensor reading: the sensor, the reading type, the time, a float and an
// integer value. Its UI descriptor is kept outside its metadata.

#include "RecordKind.h"

#include <QDateTime>

class SensorData : public RecordKind<SensorData> {
public:
    using RecordKind::RecordKind;
    // The reading; an invalid time is stored as the invalid-time constant.
    SensorData(const QUuid& sensorId, int sensorType, const QDateTime& timestamp, float valueFloat,
               int valueInt);

    static const RecordKindTable::Kind& Table();

    // The kind's metadata, built on first call together with its UI descriptor.
    static const q4pb::RecordMetadata& BuildMetadata();
    // Registers a fresh prototype at every call, replacing the earlier entry.
    static void RegisterKind();

    const q4pb::RecordUIDescriptor& GetRecordUIDescriptor() const override;

    static constexpr QUuid kTableId{0x8868830A, 0x84CA, 0x4f39, 0x9A, 0x00,
                                    0xA5, 0x0C, 0x94, 0x72, 0xDD, 0x24};

    static inline q4pb::FieldMetadata FMD_KIV_SENSOR_ID;
    static inline q4pb::FieldMetadata FMD_SENSOR_TYPE;
    static inline q4pb::FieldMetadata FMD_TIMESTAMP;
    static inline q4pb::FieldMetadata FMD_VALUE_FLOAT;
    static inline q4pb::FieldMetadata FMD_VALUE_INT;
};

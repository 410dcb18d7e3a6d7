#pragma once

// Named record UI descriptors: each row holds a serialized
// q4pb::RecordUIDescriptor for the table named in its table id column.

#include "RecordKind.h"

class RuidRecord : public RecordKind<RuidRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static constexpr QUuid kTableId{0x7af2dd06, 0x6258, 0x4afb, 0x82, 0x1f,
                                    0x6c, 0x6b, 0x30, 0x61, 0x3b, 0x6d};

    static inline q4pb::FieldMetadata FMD_INSTANCE_ID;
    static inline q4pb::FieldMetadata FMD_TABLE_ID;
    static inline q4pb::FieldMetadata FMD_NAME;
    static inline q4pb::FieldMetadata FMD_DESCRIPTION;
    static inline q4pb::FieldMetadata FMD_BYTES;
};

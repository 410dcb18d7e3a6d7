#pragma once

// The row type of a project's table registry, which defines generic tables
// at run time: the canonical type names the compiled kind whose class the
// table's records use, the canonical name is the table's own name, the
// RecordMetadata id its table identifier, and the parent and template names
// relate it to other generic tables.

#include "BaseRecordKinds.h"

class TableRegistryRecord : public RecordKind<TableRegistryRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static constexpr QUuid kTableId{0xafd33534, 0x632f, 0x4ad8, 0x93, 0x5a,
                                    0x6d, 0x3a, 0x05, 0xd3, 0x84, 0x25};

    static inline q4pb::FieldMetadata FMD_CANONICAL_TYPE;
    static inline q4pb::FieldMetadata FMD_CANONICAL_NAME;
    static inline q4pb::FieldMetadata FMD_RMD_ID;
    static inline q4pb::FieldMetadata FMD_PARENT_NAME;
    static inline q4pb::FieldMetadata FMD_TEMPLATE_NAME;
};

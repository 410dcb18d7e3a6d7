#pragma once

// An object property that also carries the host's integer identifier of the
// parameter. It shares the eight object-property columns (and their named
// definitions) and shows them under parameter captions through a UI
// descriptor of its own, kept outside its metadata.

#include "ObjectProperty.h"

class RevitParameter : public RecordKind<RevitParameter, ObjectProperty> {
public:
    using RecordKind::RecordKind;
    // A record with a copy of the kind's metadata and nine empty fields.
    RevitParameter();

    static const RecordKindTable::Kind& Table();

    // The kind's metadata, built on first call together with its captions
    // and UI descriptor.
    static const q4pb::RecordMetadata& BuildMetadata();
    // Registers a fresh prototype at every call (every persistence-manager
    // start), replacing the factory's earlier entry.
    static void RegisterKind();

    const q4pb::RecordUIDescriptor& GetRecordUIDescriptor() const override;
    RecordPtr Create(const q4pb::Record& message) const override;

    static constexpr QUuid kTableId{0xFF9D8156, 0x2759, 0x4d0a, 0x89, 0xFF,
                                    0x6A, 0xF4, 0x8C, 0x3F, 0x26, 0xDD};

    static inline q4pb::FieldMetadata FMD_REVIT_INTEGER_ID;
};

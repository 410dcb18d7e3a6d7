#pragma once

// Value operations on record definitions and stored records: equality of
// column and index definitions, the look-up of a column by name, and
// equality and hash of records and their field values, which make
// q4pb::Record usable in Qt sets and hashes.

#include <QString>

#include "Record.pb.h"

// Equal when index, field_name, value_storage_type and
// string_column_capacity are each set in both or in neither, with equal
// values. value_display_units takes no part.
bool FieldMetadataEquals(const q4pb::FieldMetadata& a, const q4pb::FieldMetadata& b);
bool TableIndexEquals(const q4pb::TableIndex& a, const q4pb::TableIndex& b);
// A copy of the first column named exactly `name`; a default one (index 0,
// INT, "?", capacity 750, nothing set) when there is none.
q4pb::FieldMetadata GetFieldMetadataByName(const q4pb::RecordMetadata& definition, const QString& name);

// The first value member the left field sets decides; the right field must
// set the same member to an equal value. Two fields that set nothing are
// equal. Storage type and display units take no part.
bool FieldValueEquals(const q4pb::Field& left, const q4pb::Field& right);
uint FieldValueHash(const q4pb::Field& field);

namespace q4pb {
// Equal table ids (as identifiers), the same number of fields, equal fields.
bool operator==(const Record& a, const Record& b);
inline bool operator!=(const Record& a, const Record& b) { return !(a == b); }
uint qHash(const Record& record, uint seed = 0);
}  // namespace q4pb

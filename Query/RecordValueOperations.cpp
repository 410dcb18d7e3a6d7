/*
 * Compares definitions and stored records by value and hashes records. Records are compared field
 * by field through FieldValueEquals and hashed through FieldValueHash; both look for the set
 * member in the same order, int first and unsigned int last, so two equal fields that set one
 * member each hash alike. A change to one of the two needs the matching change in the other, or
 * hash containers will miss equal records. Identifiers and times are converted from their proto
 * form before both steps.
 */
#include "RecordValueOperations.h"

#include <cmath>
#include <limits>

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "Utf8Text.h"

namespace {

// Unset and explicitly set to the default are different: an unset capacity reads as 750 but does
// not equal a capacity set to 750.
template <class Value>
bool sameOptional(bool hasA, const Value& a, bool hasB, const Value& b)
{
    return hasA == hasB && a == b;
}

bool sameList(const google::protobuf::RepeatedField<google::protobuf::int32>& a,
              const google::protobuf::RepeatedField<google::protobuf::int32>& b)
{
    // The size check must come first, because std::equal reads as many elements from b as a holds.
    // Order counts, so {1, 2} and {2, 1} differ.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Truncated toward zero; NaN gives 0 and values beyond 64 bits the nearest
// end, where a plain conversion would be undefined.
uint truncatedHash(double value)
{
    if (std::isnan(value))
        return 0;
    // As a double the literal rounds to 2^63, one above the largest qint64, so the test must be >=
    // for that value to be clamped and not cast. Infinities are clamped as well.
    constexpr double kLimit = 9223372036854775807.0;
    const qint64 whole = value >= kLimit    ? std::numeric_limits<qint64>::max()
                         : value <= -kLimit ? std::numeric_limits<qint64>::min()
                                            : static_cast<qint64>(value);
    // Keeps the low 32 bits: 2.9 becomes 2, while -1.5 becomes -1 and then 4294967295.
    return uint(quint64(whole) & 0xffffffffu);
}

}  // namespace

bool FieldMetadataEquals(const q4pb::FieldMetadata& a, const q4pb::FieldMetadata& b)
{
    return sameOptional(a.has_index(), a.index(), b.has_index(), b.index())
           && sameOptional(a.has_field_name(), a.field_name(), b.has_field_name(), b.field_name())
           && sameOptional(a.has_value_storage_type(), int(a.value_storage_type()), b.has_value_storage_type(),
                           int(b.value_storage_type()))
           && sameOptional(a.has_string_column_capacity(), a.string_column_capacity(), b.has_string_column_capacity(),
                           b.string_column_capacity());
}

bool TableIndexEquals(const q4pb::TableIndex& a, const q4pb::TableIndex& b)
{
    // The name and the unique flag are compared by value alone, so unset equals set to the
    // default, unlike in FieldMetadataEquals.
    return a.index_name() == b.index_name() && sameList(a.column_id(), b.column_id()) && a.is_unique() == b.is_unique();
}

q4pb::FieldMetadata GetFieldMetadataByName(const q4pb::RecordMetadata& definition, const QString& name)
{
    for (const q4pb::FieldMetadata& field : definition.field_metadata()) {
        if (Utf8Text(field.field_name()) == name)
            return field;
    }
    return q4pb::FieldMetadata();
}

bool FieldValueEquals(const q4pb::Field& left, const q4pb::Field& right)
{
    // The kind of member counts as well as its value: int 5 and long 5 are not equal.
    if (left.has_value_int())
        return right.has_value_int() && left.value_int() == right.value_int();
    if (left.has_value_long())
        return right.has_value_long() && left.value_long() == right.value_long();
    if (left.has_value_float())
        return right.has_value_float() && left.value_float() == right.value_float();
    if (left.has_value_double())
        return right.has_value_double() && left.value_double() == right.value_double();
    if (left.has_value_string())
        return right.has_value_string() && left.value_string() == right.value_string();
    if (left.has_value_bytes())
        return right.has_value_bytes() && left.value_bytes() == right.value_bytes();
    if (left.has_value_guid())
        return right.has_value_guid()
               && GuidHelper::FromProto(left.value_guid()) == GuidHelper::FromProto(right.value_guid());
    if (left.has_value_timestamp())
        return right.has_value_timestamp()
               && DateTimeHelper::Convert(left.value_timestamp()) == DateTimeHelper::Convert(right.value_timestamp());
    if (left.has_value_unsigned_int())
        return right.has_value_unsigned_int() && left.value_unsigned_int() == right.value_unsigned_int();
    return !right.has_value_int() && !right.has_value_long() && !right.has_value_float() && !right.has_value_double()
           && !right.has_value_string() && !right.has_value_bytes() && !right.has_value_guid()
           && !right.has_value_timestamp() && !right.has_value_unsigned_int();
}

uint FieldValueHash(const q4pb::Field& field)
{
    if (field.has_value_int())
        return uint(field.value_int());
    // Only the low 32 bits count: 4294967301 hashes to 5, the same as int 5. FieldValueEquals
    // settles such collisions.
    if (field.has_value_long())
        return uint(quint64(field.value_long()) & 0xffffffffu);
    if (field.has_value_float())
        return truncatedHash(field.value_float());
    if (field.has_value_double())
        return truncatedHash(field.value_double());
    if (field.has_value_string())
        return qHash(Utf8Text(field.value_string()), 0);
    if (field.has_value_bytes())
        return qHash(Utf8Text(field.value_bytes()), 0);
    if (field.has_value_guid())
        return qHash(GuidHelper::FromProto(field.value_guid()), 0);
    if (field.has_value_timestamp())
        return qHash(DateTimeHelper::Convert(field.value_timestamp()), 0);
    if (field.has_value_unsigned_int())
        return field.value_unsigned_int();
    return 0;
}

namespace q4pb {

bool operator==(const Record& a, const Record& b)
{
    // Equal field counts also keep b.field(i) within range in the loop.
    if (GuidHelper::FromProto(a.type_id()) != GuidHelper::FromProto(b.type_id()) || a.field_size() != b.field_size())
        return false;
    for (int i = 0; i < a.field_size(); ++i) {
        if (!FieldValueEquals(a.field(i), b.field(i)))
            return false;
    }
    return true;
}

uint qHash(const Record& record, uint seed)
{
    uint hash = ::qHash(GuidHelper::FromProto(record.type_id()), 0);
    // XOR ignores the order of the fields, and two fields with the same hash cancel out. Records
    // with swapped fields therefore collide; operator== compares by position and tells them apart.
    for (const Field& field : record.field())
        hash ^= FieldValueHash(field);
    return hash ^ seed;
}

}  // namespace q4pb

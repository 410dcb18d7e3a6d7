/*
 * Converts 128-bit identifiers between QUuid, the protobuf message, a fixed 22-byte wire layout,
 * text and raw bytes. Message and wire writers go through toBigEndian, which fromBigEndian undoes,
 * so an id written by ToProto or ToWire reads back unchanged. FromProto picks the decoder from the
 * message's own storage type and byte order, and ToString formats its result. FromText hashes a
 * text into 16 bytes and hands them to FromByteArray, whose sign extension thus shapes those
 * identifiers too.
 */
#include "GuidHelper.h"

#include "ComputeFingerprint64.h"
#include "Guid.pb.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace GuidHelper {

namespace {

// The 16 bytes of a byte-array message, missing bytes read as zero.
void byteArrayOf(const q4pb::Guid& guid, uint8_t out[16])
{
    // Zeroing comes first because the copy covers only the bytes present: a 4-byte array leaves
    // bytes 4 to 15 zero. Bytes past the 16th are ignored.
    std::memset(out, 0, 16);
    const std::string& bytes = guid.byte_array();
    std::memcpy(out, bytes.data(), bytes.size() < 16 ? bytes.size() : 16);
}

inline QUuid fromBigEndian(const uint8_t b[16])
{
    QUuid id;
    id.data1 = qFromBigEndian<quint32>(b);
    id.data2 = qFromBigEndian<quint16>(b + 4);
    id.data3 = qFromBigEndian<quint16>(b + 6);
    std::memcpy(id.data4, b + 8, 8);
    return id;
}

// Only the three leading groups are reversed: bytes 33 22 11 00 give data1 00112233. The uint32_t
// casts keep a top byte of 80 or more from being shifted into the sign bit of an int.
QUuid fromLittleEndian(const uint8_t b[16])
{
    return QUuid(uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0],
                 uint16_t(b[5] << 8 | b[4]), uint16_t(b[7] << 8 | b[6]), b[8], b[9], b[10],
                 b[11], b[12], b[13], b[14], b[15]);
}

void toBigEndian(const QUuid& id, uint8_t b[16])
{
    b[0] = uint8_t(id.data1 >> 24);
    b[1] = uint8_t(id.data1 >> 16);
    b[2] = uint8_t(id.data1 >> 8);
    b[3] = uint8_t(id.data1);
    b[4] = uint8_t(id.data2 >> 8);
    b[5] = uint8_t(id.data2);
    b[6] = uint8_t(id.data3 >> 8);
    b[7] = uint8_t(id.data3);
    std::memcpy(b + 8, id.data4, 8);
}

}  // namespace

void ToProto(const QUuid& id, q4pb::Guid* guid)
{
    uint8_t bytes[16];
    toBigEndian(id, bytes);
    guid->set_storage_type(q4pb::Guid_StorageType_BYTE_ARRAY);
    guid->set_byte_order(q4pb::Guid_ByteOrder_Qt);
    guid->set_byte_array(reinterpret_cast<const char*>(bytes), 16);
}

// The bytes ToWire writes around the 16 of the id: field 1 (varint)
// BYTE_ARRAY, the tag and length of field 3, and field 15 (varint) Qt.
constexpr unsigned char kWireHead[4] = {(1 << 3) | 0, q4pb::Guid_StorageType_BYTE_ARRAY, (3 << 3) | 2, 16};
// The field tags are all below 128 (15 << 3 is 120), so each takes a single varint byte.
constexpr unsigned char kWireTail[2] = {(15 << 3) | 0, q4pb::Guid_ByteOrder_Qt};

void ToWire(const QUuid& id, unsigned char* out)
{
    std::memcpy(out, kWireHead, sizeof kWireHead);
    toBigEndian(id, out + 4);
    std::memcpy(out + 20, kWireTail, sizeof kWireTail);
}

bool FromWire(const unsigned char* in, QUuid& id)
{
    // Every 16 bytes read big-endian write back the same, so only the
    // fixed bytes around them decide.
    if (std::memcmp(in, kWireHead, sizeof kWireHead) != 0 || std::memcmp(in + 20, kWireTail, sizeof kWireTail) != 0)
        return false;
    // Assigned only after both ends match, so the caller's id is unchanged when the result is
    // false.
    id = fromBigEndian(in + 4);
    return true;
}

void ToProto(const QUuid& id, q4pb::Guid& guid)
{
    ToProto(id, &guid);
}

QUuid FromProto(const q4pb::Guid& guid)
{
    switch (guid.storage_type()) {
    case q4pb::Guid_StorageType_STRING:
        return QUuid(QString::fromStdString(guid.guid_str()));
    case q4pb::Guid_StorageType_BYTE_ARRAY: {
        uint8_t bytes[16];
        byteArrayOf(guid, bytes);
        return guid.byte_order() == q4pb::Guid_ByteOrder_Qt ? fromBigEndian(bytes)
                                                            : fromLittleEndian(bytes);
    }
    case q4pb::Guid_StorageType_EXPLICIT:
        // The message's integers are cut to the widths of the QUuid groups: 16 bits for b and c, 8
        // bits for d to k.
        return QUuid(guid.a(), uint16_t(guid.b()), uint16_t(guid.c()), uint8_t(guid.d()),
                     uint8_t(guid.e()), uint8_t(guid.f()), uint8_t(guid.g()), uint8_t(guid.h()),
                     uint8_t(guid.i()), uint8_t(guid.j()), uint8_t(guid.k()));
    }
    return kNullId;
}

QString ToString(const q4pb::Guid& guid)
{
    if (guid.storage_type() == q4pb::Guid_StorageType_STRING)
        return FromProto(guid).toString();
    const QUuid id = FromProto(guid);  // the null identifier for an unknown type
    return QString::asprintf("{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.data1,
                             id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2],
                             id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
}

QUuid FromRawBytes(const void* bytes)
{
    return fromLittleEndian(static_cast<const uint8_t*>(bytes));
}

QUuid FromByteArray(const QByteArray& bytes)
{
    uint8_t b[16] = {};
    std::memcpy(b, bytes.constData(), bytes.size() < 16 ? size_t(bytes.size()) : 16);
    // Bytes 0 to 7 are widened as signed 8-bit values before they are combined.
    uint32_t w[8];
    for (int i = 0; i < 8; ++i)
        w[i] = uint32_t(int32_t(int8_t(b[i])));
    // A byte of 80 or more sets every bit above it to ones: 12 80 34 56 gives ff803456, and the 12
    // is lost.
    const uint32_t data1 = (((w[0] << 8 | w[1]) << 8 | w[2]) << 8) | w[3];
    const uint16_t data2 = uint16_t(w[4] << 8 | w[5]);
    const uint16_t data3 = uint16_t(w[6] << 8 | w[7]);
    return QUuid(data1, data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

QUuid FromText(const QString& text)
{
    // Both cuts count byte positions with lengths in UTF-16 code units.
    const int n = text.size();
    // With a 2-byte character followed by an ASCII one, n is 2 and h is 1: first gets bytes 0 and
    // 2, second gets bytes 1 and 2. For pure ASCII, mid(n) is empty and the halves do not overlap.
    const int h = n / 2;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray first = utf8.left(h) + utf8.mid(n);
    const QByteArray second = utf8.mid(h);

    // Each result feeds the next call, so b and c both depend on both halves. f1 itself is not
    // stored.
    const uint64_t f1 = ComputeFingerprint64(first, 0);
    const uint64_t b = ComputeFingerprint64(second, f1);
    const uint64_t c = ComputeFingerprint64(first, b);

    QByteArray bytes(16, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[i] = char(c >> (56 - 8 * i));
        bytes[8 + i] = char(b >> (56 - 8 * i));
    }
    return FromByteArray(bytes);
}

QUuid Xor(const QUuid& a, const QUuid& b)
{
    QUuid result(a.data1 ^ b.data1, uint16_t(a.data2 ^ b.data2), uint16_t(a.data3 ^ b.data3), 0,
                 0, 0, 0, 0, 0, 0, 0);
    // The loop replaces the eight zeros passed above. Combining the result with b once more gives
    // a back.
    for (int i = 0; i < 8; ++i)
        result.data4[i] = a.data4[i] ^ b.data4[i];
    return result;
}

}  // namespace GuidHelper

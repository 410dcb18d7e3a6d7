#pragma once

// Conversions of 128-bit identifiers between QUuid, the q4pb::Guid message,
// text, raw host bytes and byte arrays. The system writes every q4pb::Guid in
// the byte-array form with the Qt (big-endian) byte order, and reads all
// three storage forms in both byte orders. All operations are stateless.

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace q4pb {
class Guid;
}

namespace GuidHelper {

// {00000000-0000-0000-0000-000000000000}: what look-ups give when nothing
// fits, and the key of the fallback column captions.
inline constexpr QUuid kNullId{};
// {ffffffff-ffff-ffff-ffff-ffffffffffff}: the table identifier of a record
// whose metadata has none, of every kind registered by noun, and the key of
// the captions of the columns the base kinds define.
inline constexpr QUuid kAllOnesId{0xffffffffu, 0xffff, 0xffff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff};

// Fills `guid` in the byte-array form: storage_type BYTE_ARRAY, byte_order Qt,
// 16 bytes with data1..data3 big-endian followed by data4. Other fields of
// the message are left as they are.
void ToProto(const QUuid& id, q4pb::Guid* guid);
void ToProto(const QUuid& id, q4pb::Guid& guid);

// The bytes a message filled by ToProto (and nothing else) serializes to:
// storage_type, byte_array, byte_order, in field order. Writes kWireSize
// bytes at `out`, for writers that lay out messages holding many
// identifiers without building one message per identifier.
inline constexpr int kWireSize = 22;
void ToWire(const QUuid& id, unsigned char* out);
// The inverse for readers of such messages in place: true, with the id,
// when the kWireSize bytes at `in` are exactly what ToWire writes (and so
// parse into a message FromProto reads as that id); false otherwise.
bool FromWire(const unsigned char* in, QUuid& id);

// Reads any storage form. An unknown storage type or an unparsable text gives
// the null identifier; a byte array shorter than 16 bytes reads its missing
// bytes as zero.
QUuid FromProto(const q4pb::Guid& guid);

// The braced lower-case text of what FromProto reads.
QString ToString(const q4pb::Guid& guid);

// 16 bytes of the host's GUID structure as it lies in memory (little-endian
// groups, then data4).
QUuid FromRawBytes(const void* bytes);

// The first 16 bytes (zero-padded) read as big-endian groups, with each of
// bytes 0 to 7 sign-extended before it is shifted in: bytes 00 00 00 80 give
// data1 ffffff80. Stored model streams hold identifiers derived this way, so
// the sign extension is part of the identifier's definition.
QUuid FromByteArray(const QByteArray& bytes);

// A stable identifier derived from a text through three chained 64-bit
// fingerprints over the two halves of its UTF-8 bytes.
QUuid FromText(const QString& text);

// Byte-by-byte exclusive or.
QUuid Xor(const QUuid& a, const QUuid& b);

}  // namespace GuidHelper

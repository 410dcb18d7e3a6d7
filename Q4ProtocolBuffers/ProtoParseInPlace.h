#pragma once

// Reading the top-level fields of stored protocol-buffer bytes where they
// lie, for readers that need a few values of a large message and would
// otherwise build all of it. The bytes go through a CodedInputStream with
// the byte limit of ProtoParse, so malformed or hostile input fails cleanly;
// bytes in the narrow form the exporter writes may instead be read by a
// plainer loop that takes only the fields the stream would hand over.
// These readers check the wire form only: required fields, nesting and the
// meaning of the values are the caller's, which falls back to a full parse
// (ProtoParse::FromArray) for anything outside the layout it expects.

#include "ProtoParse.h"

#include <google/protobuf/io/coded_stream.h>

#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace ProtoParse {

// One top-level field: its number and wire type, and either its varint
// value or, length-delimited, its bytes in place (valid as long as the
// bytes read are).
struct WireField {
    int number = 0;
    int wireType = 0;
    uint64_t varint = 0;
    const uint8_t* bytes = nullptr;
    int size = 0;
};

constexpr int kWireVarint = 0;
constexpr int kWireFixed64 = 1;
constexpr int kWireLengthDelimited = 2;
constexpr int kWireFixed32 = 5;

// Hands each top-level field of `size` bytes at `data` to `take` in stored
// order. False when `take` answers false, or the bytes are malformed, hold a
// group, exceed kMaxMessageBytes or are not consumed entirely. Fixed-width
// fields are handed over with their bytes in place.
template <typename Take>
bool ForEachField(const void* data, size_t size, Take take)
{
    if (size > kMaxMessageBytes || size > size_t(INT_MAX) || (size > 0 && data == nullptr))
        return false;
    google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(data), static_cast<int>(size));
    input.SetTotalBytesLimit(static_cast<int>(kMaxMessageBytes));
    for (;;) {
        const uint32_t tag = input.ReadTag();
        if (tag == 0)
            return input.ConsumedEntireMessage();
        WireField field;
        field.number = static_cast<int>(tag >> 3);
        field.wireType = static_cast<int>(tag & 7);
        if (field.number == 0)
            return false;
        int length = 0;
        switch (field.wireType) {
        case kWireVarint:
            if (!input.ReadVarint64(&field.varint))
                return false;
            if (!take(field))
                return false;
            continue;
        case kWireFixed64:
            length = 8;
            break;
        case kWireFixed32:
            length = 4;
            break;
        case kWireLengthDelimited: {
            uint32_t declared = 0;
            if (!input.ReadVarint32(&declared) || declared > uint32_t(INT_MAX))
                return false;
            length = static_cast<int>(declared);
            break;
        }
        default:
            return false;  // groups
        }
        const void* at = nullptr;
        int available = 0;
        if (length > 0 && (!input.GetDirectBufferPointer(&at, &available) || available < length))
            return false;
        field.bytes = static_cast<const uint8_t*>(at);
        field.size = length;
        if (!input.Skip(length) || !take(field))
            return false;
    }
}

// The narrow wire form, in which the exporter writes its messages: fields
// numbered 1 to 15 (one-byte tags), varints and length-delimited fields
// only, every varint in its shortest form (a length in at most four bytes).
// Each field of it is what ForEachField hands over for the same bytes;
// bytes outside it are for ForEachField to read.

// The readers of single fields are inlined where they are called: they are
// the inner loops of every reader of the narrow form.
#if defined(__GNUC__)
#define PROTO_PARSE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PROTO_PARSE_ALWAYS_INLINE inline
#endif

// The rest of a varint ShortestVarint did not take.
inline const uint8_t* LongerVarint(const uint8_t* at, const uint8_t* end, int most, uint64_t& value)
{
    value = 0;
    for (int k = 0; k < most && at < end; ++k) {
        const uint8_t byte = *at++;
        if (k == 9 && byte > 1)
            return nullptr;  // beyond 64 bits
        value |= uint64_t(byte & 0x7F) << (7 * k);
        if (!(byte & 0x80))
            return byte == 0 && k > 0 ? nullptr : at;
    }
    return nullptr;
}

// A varint in its shortest form, of at most `most` bytes, before `end`;
// null when there is none. Shortest forms are what every encoder writes and
// every parser reads alike.
PROTO_PARSE_ALWAYS_INLINE const uint8_t* ShortestVarint(const uint8_t* at, const uint8_t* end, int most,
                                                         uint64_t& value)
{
    // Most are of one byte, which is always the shortest form, or of two
    // whose last is not zero.
    if (at < end && *at < 0x80) {
        value = *at;
        return at + 1;
    }
    if (most >= 2 && end - at >= 2 && at[1] < 0x80 && at[1] != 0) {
        value = uint64_t(at[0] & 0x7F) | uint64_t(at[1]) << 7;
        return at + 2;
    }
    return LongerVarint(at, end, most, value);
}

// Reads the field at `at` (before `end`) in the narrow form into `f`: the
// position after it, or null when it is not in that form.
PROTO_PARSE_ALWAYS_INLINE const uint8_t* NextNarrowField(const uint8_t* at, const uint8_t* end, WireField& f)
{
    const uint8_t tag = *at++;
    f.number = tag >> 3;
    f.wireType = tag & 7;
    if (tag & 0x80 || f.number == 0)
        return nullptr;
    if (f.wireType == kWireVarint)
        return ShortestVarint(at, end, 10, f.varint);
    if (f.wireType != kWireLengthDelimited)
        return nullptr;
    uint64_t length = 0;
    at = ShortestVarint(at, end, 4, length);
    if (!at || length > uint64_t(end - at))
        return nullptr;
    f.bytes = length > 0 ? at : nullptr;
    f.size = int(length);
    return at + length;
}

// ForEachField for bytes all in the narrow form: false also when a field
// is not in it.
template <typename Take>
bool ForEachNarrowField(const void* data, size_t size, Take take)
{
    if (size > kMaxMessageBytes || (size > 0 && data == nullptr))
        return false;
    const uint8_t* at = static_cast<const uint8_t*>(data);
    const uint8_t* const end = at + size;
    while (at < end) {
        WireField f;
        at = NextNarrowField(at, end, f);
        if (!at || !take(f))
            return false;
    }
    return true;
}

// ForEachField, with bytes in the narrow form read by the cheaper reader
// above. The narrow pass may stop at a field outside its form, and the
// bytes are then read again from their start: `begin` is called before
// each pass, to forget what `take` gathered.
template <typename Begin, typename Take>
bool ForEachFieldNarrowFirst(const void* data, size_t size, Begin begin, Take take)
{
    begin();
    if (ForEachNarrowField(data, size, take))
        return true;
    begin();
    return ForEachField(data, size, take);
}

// One value of a packed repeated int32 field at `at`, before `end` (which
// `at` is before), as the parse of the field reads it: the low 32 bits of a
// varint of at most ten bytes. Returns the position after it, or null when
// the varint is malformed or runs past `end`.
inline const uint8_t* ReadPackedInt32(const uint8_t* at, const uint8_t* end, uint32_t& value)
{
    value = *at & 0x7F;
    if (!(*at++ & 0x80))
        return at;
    // The rest of the varint: bits 7 to 31 count, later bytes only end it.
    int shift = 7;
    for (int length = 1;; ++length) {
        if (at == end || length == 10)
            return nullptr;
        const uint8_t byte = *at++;
        if (shift < 32)
            value |= uint32_t(byte & 0x7F) << shift;
        shift += 7;
        if (!(byte & 0x80))
            return at;
    }
}

inline bool IsPackedInt32Span(const uint8_t* data, int size)
{
    return size >= 0 && (size == 0 || data != nullptr) && size_t(size) <= kMaxMessageBytes;
}

// Hands each value of a packed repeated int32 field's bytes to `take`, as
// the parse of the field reads it (ReadPackedInt32). False when a varint is
// malformed or runs past the bytes.
template <typename Take>
bool ForEachPackedInt32(const uint8_t* data, int size, Take take)
{
    if (!IsPackedInt32Span(data, size))
        return false;
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    while (at < end) {
        uint32_t value;
        at = ReadPackedInt32(at, end, value);
        if (!at)
            return false;
        take(static_cast<int32_t>(value));
    }
    return true;
}

// Two values as one 64-bit word: the earlier in the low half.
inline uint64_t PairWord(uint32_t first, uint32_t second)
{
    return uint64_t(first) | uint64_t(second) << 32;
}

// When the eight bytes at `at` are eight values of one byte each, hands
// them to takePair as four pair words, in order, and answers true;
// otherwise hands nothing over.
template <typename TakePair>
inline bool TakeEightOneByteValues(const uint8_t* at, TakePair& takePair)
{
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    if (_mm_movemask_epi8(bytes) != 0)
        return false;  // a byte with its high bit: a longer value
    // Each byte widened to 32 bits: two values, so one pair word, per 64.
    const __m128i zero = _mm_setzero_si128();
    const __m128i halves = _mm_unpacklo_epi8(bytes, zero);
    const __m128i first = _mm_unpacklo_epi16(halves, zero);
    const __m128i second = _mm_unpackhi_epi16(halves, zero);
    takePair(uint64_t(_mm_cvtsi128_si64(first)));
    takePair(uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(first, first))));
    takePair(uint64_t(_mm_cvtsi128_si64(second)));
    takePair(uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(second, second))));
#else
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (word & 0x8080808080808080ull)
        return false;
    for (int i = 0; i < 8; i += 2)
        takePair(PairWord(at[i], at[i + 1]));
#endif
    return true;
}

// The same values two at a time, in order: takePair(PairWord(first,
// second)) for each pair and, when their count is odd, takeLast(value) for
// the last one; false as ForEachPackedInt32 is. Values of one byte each go
// eight at a time (four pairs, so the pairing is that of one value after
// the other) when eight such bytes follow, else two at a time.
template <typename TakePair, typename TakeLast>
bool ForEachPackedInt32Pair(const uint8_t* data, int size, TakePair takePair, TakeLast takeLast)
{
    if (!IsPackedInt32Span(data, size))
        return false;
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    while (end - at >= 2) {
        if (end - at >= 8 && TakeEightOneByteValues(at, takePair)) {
            at += 8;
            continue;
        }
        if (!((at[0] | at[1]) & 0x80)) {
            takePair(PairWord(at[0], at[1]));
            at += 2;
            continue;
        }
        uint32_t low, high;
        at = ReadPackedInt32(at, end, low);
        if (!at)
            return false;
        if (at == end) {
            takeLast(low);
            return true;
        }
        at = ReadPackedInt32(at, end, high);
        if (!at)
            return false;
        takePair(PairWord(low, high));
    }
    if (at < end) {
        uint32_t last;
        if (!ReadPackedInt32(at, end, last))
            return false;
        takeLast(last);
    }
    return true;
}

}  // namespace ProtoParse

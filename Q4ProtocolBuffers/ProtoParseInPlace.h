#pragma once

// Reading the top-level fields of stored protocol-buffer bytes where they
// lie, for readers that need a few values of a large message and would
// otherwise build all of it. The bytes go through a CodedInputStream with
// the byte limit of ProtoParse, so malformed or hostile input fails cleanly.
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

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

// Hands each value of a packed repeated int32 field's bytes to `take`, as
// the parse of the field reads it (the low 32 bits of each varint of at
// most ten bytes). False when a varint is malformed or runs past the bytes.
template <typename Take>
bool ForEachPackedInt32(const uint8_t* data, int size, Take take)
{
    if (size < 0 || (size > 0 && data == nullptr) || size_t(size) > kMaxMessageBytes)
        return false;
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    while (at < end) {
        uint32_t value = *at & 0x7F;
        if (*at++ & 0x80) {
            // The rest of the varint: bits 7 to 31 count, later bytes only
            // end it.
            int shift = 7;
            int length = 1;
            for (;;) {
                if (at == end || length == 10)
                    return false;
                const uint8_t byte = *at++;
                ++length;
                if (shift < 32)
                    value |= uint32_t(byte & 0x7F) << shift;
                shift += 7;
                if (!(byte & 0x80))
                    break;
            }
        }
        take(static_cast<int32_t>(value));
    }
    return true;
}

}  // namespace ProtoParse

#pragma once

// How much memory parsing untrusted protocol-buffer bytes would take, found
// before parsing them. A few bytes on the wire can stand for a large object
// in memory (an empty embedded message is two bytes, its object may be a
// kilobyte), so a reader that must stay within a memory budget asks first
// and parses only what fits.

#include "ProtoParse.h"

#include <cstddef>
#include <optional>

namespace google::protobuf::io {
class ZeroCopyInputStream;
}

namespace ProtoParse {

// An upper estimate of the heap memory that parsing `size` bytes at `data`
// into a message of `prototype`'s type takes: every message object, string,
// repeated-field slot and unknown field the parse would create, with the
// allocator's overhead and the growth slack of repeated fields. Counting
// stops once it passes `stopAbove` (the result then lies above it). Empty
// when the bytes are malformed or nest deeper than `maxNestingDepth`, so
// that parsing them would fail anyway.
std::optional<size_t> EstimateParsedBytes(const google::protobuf::Message& prototype, const void* data, size_t size,
                                          size_t stopAbove, int maxNestingDepth = kMaxNestingDepth);
// The same for the bytes `input` yields up to its end, read as they come,
// so that they need never be held whole. The stream bounds how much that
// is (it is read to its end unless counting stops first) and is left
// wherever counting stopped.
std::optional<size_t> EstimateParsedBytes(const google::protobuf::Message& prototype,
                                          google::protobuf::io::ZeroCopyInputStream* input, size_t stopAbove,
                                          int maxNestingDepth = kMaxNestingDepth);

}  // namespace ProtoParse

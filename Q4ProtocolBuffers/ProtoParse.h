#pragma once

// The one way the system reads protocol-buffer bytes it did not just build
// itself: blobs from the cache databases and payloads from the message
// channel. Parsing goes through a CodedInputStream with the limits the
// schema was designed for, so malformed or hostile input fails cleanly
// instead of exhausting the stack or memory.

#include <cstddef>
#include <string>

namespace google::protobuf {
class Message;
class MessageLite;
}  // namespace google::protobuf

namespace ProtoParse {

// Embedded messages may nest this deep below the message being parsed.
constexpr int kMaxNestingDepth = 64;
// No single parse reads more than this many bytes.
constexpr size_t kMaxMessageBytes = size_t(64) << 20;

// Clears `message`, then parses `size` bytes at `data` into it. Returns
// false when the bytes are malformed, nest deeper than `maxNestingDepth`,
// exceed kMaxMessageBytes, are not consumed entirely, or leave a required
// field unset (empty bytes leave every required field unset). Nothing is
// logged. On failure the message is left partly filled.
//
// Readers of trees the system writes itself (scene-graph snapshots, whole-
// scene diffs) pass the depth they write as `maxNestingDepth`.
bool FromArray(google::protobuf::MessageLite& message, const void* data, size_t size,
               int maxNestingDepth = kMaxNestingDepth);
bool FromString(google::protobuf::MessageLite& message, const std::string& bytes,
                int maxNestingDepth = kMaxNestingDepth);

// As FromArray, but a missing required field is not an error.
bool PartialFromArray(google::protobuf::MessageLite& message, const void* data, size_t size,
                      int maxNestingDepth = kMaxNestingDepth);

}  // namespace ProtoParse

/*
 * The public readers differ only in how the bytes arrive and whether required fields must be set;
 * parse does the work for each.
 */
#include "ProtoParse.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <climits>

namespace ProtoParse {
namespace {

bool parse(google::protobuf::MessageLite& message, const void* data, size_t size,
           int maxNestingDepth, bool requireComplete)
{
    // Cleared before the checks, so a refused call leaves no values from earlier use.
    message.Clear();
    if (size > kMaxMessageBytes || size > size_t(INT_MAX) || maxNestingDepth < 0)
        return false;
    // Null with size zero goes on and parses as an empty message.
    if (size > 0 && data == nullptr)
        return false;

    google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(data),
                                                 static_cast<int>(size));
    // Each level of nesting uses up one: with a limit of 1 a child message parses, but a message
    // inside that child fails.
    input.SetRecursionLimit(maxNestingDepth);
    input.SetTotalBytesLimit(static_cast<int>(kMaxMessageBytes));

    // Required fields are checked after the parse, without protobuf's own
    // check: that one logs the name of every missing field, and a hostile
    // value can miss millions.
    if (!message.ParsePartialFromCodedStream(&input) || !input.ConsumedEntireMessage())
        return false;
    return !requireComplete || message.IsInitialized();
}

}  // namespace

bool FromArray(google::protobuf::MessageLite& message, const void* data, size_t size,
               int maxNestingDepth)
{
    return parse(message, data, size, maxNestingDepth, true);
}

bool FromString(google::protobuf::MessageLite& message, const std::string& bytes,
                int maxNestingDepth)
{
    return parse(message, bytes.data(), bytes.size(), maxNestingDepth, true);
}

bool PartialFromArray(google::protobuf::MessageLite& message, const void* data, size_t size,
                      int maxNestingDepth)
{
    // Success here can still leave message.IsInitialized() false.
    return parse(message, data, size, maxNestingDepth, false);
}

}  // namespace ProtoParse

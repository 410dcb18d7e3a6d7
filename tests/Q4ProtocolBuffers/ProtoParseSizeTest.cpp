// The parse-size estimate, against what the runtime itself reports for the
// parsed message, with messages of the runtime so that it is tested apart
// from the schema.

#include "ProtoParse.h"
#include "ProtoParseSize.h"

#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;
using google::protobuf::DescriptorProto;
using google::protobuf::FileDescriptorProto;
using google::protobuf::SourceCodeInfo;

// The do-while writes at least one byte, so 0 becomes a single 00. Each byte takes the low seven
// bits, and 0x80 is set while value bits remain: 300 gives ac, then 02.
std::string Varint(uint64_t value)
{
    std::string bytes;
    do {
        const char low = char(value & 0x7f);
        value >>= 7;
        bytes += value ? char(low | 0x80) : low;
    } while (value);
    return bytes;
}

// The default limit of 2^40 bytes is far above what these inputs reach, so counting stops early
// only where a test passes its own limit.
std::optional<size_t> Estimate(const google::protobuf::Message& prototype, const std::string& bytes,
                               size_t stopAbove = size_t(1) << 40, int depth = ProtoParse::kMaxNestingDepth)
{
    return ProtoParse::EstimateParsedBytes(prototype, bytes.data(), bytes.size(), stopAbove, depth);
}

// `times` must not be negative, as the cast to size_t would turn it into a huge reservation.
std::string Repeated(const std::string& unit, int times)
{
    std::string bytes;
    bytes.reserve(unit.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        bytes += unit;
    return bytes;
}

TEST(ProtoParseSize, BoundsWhatTheParseTakes)
{
    FileDescriptorProto schema;  // a realistic message: the runtime's own schema file
    FileDescriptorProto::descriptor()->file()->CopyTo(&schema);
    // The s suffix keeps embedded zero bytes, so the empty nested message stays two bytes long. In
    // the packed case the outer length is 1 for the inner tag, 3 for the varint of 100000, and
    // 100000 for the elements.
    const struct Case {
        const char* name;
        const google::protobuf::Message& prototype;
        std::string bytes;
    } cases[] = {
        {"schema file", FileDescriptorProto::default_instance(), schema.SerializeAsString()},
        {"100,000 empty nested messages", DescriptorProto::default_instance(), Repeated("\x1a\x00"s, 100000)},
        {"100,000 packed path elements", SourceCodeInfo::default_instance(),
         "\x0a" + Varint(1 + 3 + 100000) + "\x0a" + Varint(100000) + std::string(100000, '\x01')},
        {"100,000 unknown varint fields", DescriptorProto::default_instance(), Repeated("\xb8\x3e\x01"s, 100000)},
        {"10,000 unknown strings", DescriptorProto::default_instance(), Repeated("\xba\x3e\x05hello"s, 10000)},
        {"unknown group", DescriptorProto::default_instance(), "\xbb\x3e\x08\x01\x12\x01x\xbc\x3e"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<google::protobuf::Message> parsed(c.prototype.New());
        ASSERT_TRUE(ProtoParse::PartialFromArray(*parsed, c.bytes.data(), c.bytes.size()));
        // What the parse added to the (pre-existing) top object.
        const size_t used = parsed->SpaceUsedLong() - c.prototype.SpaceUsedLong();
        const std::optional<size_t> estimate = Estimate(c.prototype, c.bytes);
        ASSERT_TRUE(estimate.has_value());
        std::printf("%s: %zu wire bytes, %zu used, %zu estimated\n", c.name, c.bytes.size(), used, *estimate);
        EXPECT_GE(*estimate, used);
        // The constant 4096 gives slack to inputs that use little memory, where a factor alone
        // would be too tight.
        EXPECT_LE(*estimate, 4 * used + 4096);  // an estimate, not a refusal of everything
    }
}

TEST(ProtoParseSize, StopsCountingPastTheLimit)
{
    const std::string many = Repeated("\x1a\x00"s, 1000000);
    const std::optional<size_t> estimate = Estimate(DescriptorProto::default_instance(), many, 1 << 20);
    ASSERT_TRUE(estimate.has_value());
    // Passing the limit still yields a value, just above it: the count ends within 4096 bytes of
    // the limit instead of covering all million messages.
    EXPECT_GT(*estimate, size_t(1) << 20);
    EXPECT_LT(*estimate, (size_t(1) << 20) + 4096);
}

TEST(ProtoParseSize, MalformedOrTooDeepBytesHaveNoEstimate)
{
    std::string deep;  // nested_type 65 levels below the top
    // Each pass wraps the previous bytes as field 3, building from the innermost message outwards:
    // 1a 00, then 1a 02 1a 00.
    for (int i = 0; i < 65; ++i)
        deep = "\x1a" + Varint(deep.size()) + deep;
    // The literal "\x0a\x05" "ab" is split because a hex escape would otherwise take in the
    // letters a and b.
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated length", "\x0a\x05" "ab"s},
        {"truncated varint", "\x08\xff"s},
        {"wire type 7", "\x0f"s},
        {"field number 0", "\x02\x00"s},
        {"unmatched end group", "\x0c"s},
        {"group without end", "\xbb\x3e\x08\x01"s},
        {"nested past the depth", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorProto parsed;
        EXPECT_FALSE(ProtoParse::PartialFromArray(parsed, c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(Estimate(DescriptorProto::default_instance(), c.bytes).has_value());
    }
    // The same bytes succeed with one more level allowed, so the refusal above came from depth
    // alone.
    EXPECT_TRUE(Estimate(DescriptorProto::default_instance(), deep, size_t(1) << 40, 65).has_value());
    // Empty input is valid and adds nothing, which is zero and not a missing estimate.
    EXPECT_EQ(Estimate(DescriptorProto::default_instance(), std::string()), size_t(0));
}

}  // namespace

// The parse helper's limits, exercised with a recursive message of the
// runtime itself so that the helper is tested apart from the schema.

#include "ProtoParse.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

namespace {

using google::protobuf::DescriptorProto;

// A DescriptorProto whose nested types nest `depth` levels below the top.
std::string Nested(int depth)
{
    DescriptorProto top;
    top.set_name("n0");
    DescriptorProto* current = &top;
    for (int i = 1; i <= depth; ++i) {
        current = current->add_nested_type();
        current->set_name("n" + std::to_string(i));
    }
    return top.SerializeAsString();
}

TEST(ProtoParse, AcceptsSixtyFourLevelsAndRefusesSixtyFive)
{
    DescriptorProto parsed;
    EXPECT_TRUE(ProtoParse::FromString(parsed, Nested(64)));
    EXPECT_EQ(parsed.name(), "n0");
    EXPECT_FALSE(ProtoParse::FromString(parsed, Nested(65)));
}

TEST(ProtoParse, ReadersOfDeepTreesRaiseTheLimit)
{
    DescriptorProto parsed;
    const std::string deep = Nested(200);
    EXPECT_FALSE(ProtoParse::FromString(parsed, deep));
    EXPECT_TRUE(ProtoParse::FromString(parsed, deep, 200));
}

TEST(ProtoParse, RefusesMalformedAndTruncatedInput)
{
    DescriptorProto parsed;
    const std::string good = Nested(3);
    EXPECT_FALSE(ProtoParse::FromString(parsed, good.substr(0, good.size() - 1)));
    EXPECT_FALSE(ProtoParse::FromString(parsed, std::string("\xff\xff\xff", 3)));
    // Field 1 as a length-delimited string claiming more bytes than exist.
    EXPECT_FALSE(ProtoParse::FromString(parsed, std::string("\x0a\x7f" "abc", 5)));
    // An end-group tag that closes nothing.
    EXPECT_FALSE(ProtoParse::FromString(parsed, std::string("\x0c", 1)));
}

TEST(ProtoParse, EmptyInputIsAnEmptyMessage)
{
    DescriptorProto parsed;
    parsed.set_name("stale");
    EXPECT_TRUE(ProtoParse::FromArray(parsed, nullptr, 0));
    EXPECT_FALSE(parsed.has_name()) << "parsing clears the message first";
}

TEST(ProtoParse, RefusesMoreThanSixtyFourMebibytes)
{
    DescriptorProto parsed;
    std::string big(ProtoParse::kMaxMessageBytes + 1, '\0');
    EXPECT_FALSE(ProtoParse::FromString(parsed, big));
}

TEST(ProtoParse, MissingRequiredFieldFailsOnlyTheCompleteParse)
{
    // UninterpretedOption.NamePart has two required fields.
    google::protobuf::UninterpretedOption_NamePart part;
    part.set_name_part("x");
    std::string bytes;
    part.SerializePartialToString(&bytes);

    google::protobuf::UninterpretedOption_NamePart parsed;
    EXPECT_FALSE(ProtoParse::FromString(parsed, bytes));
    EXPECT_TRUE(ProtoParse::PartialFromArray(parsed, bytes.data(), bytes.size()));
    EXPECT_EQ(parsed.name_part(), "x");
}

TEST(ProtoParse, EmptyInputFailsTheCompleteParseOfAMessageWithRequiredFields)
{
    google::protobuf::UninterpretedOption_NamePart parsed;
    EXPECT_FALSE(ProtoParse::FromArray(parsed, nullptr, 0));
    EXPECT_TRUE(ProtoParse::PartialFromArray(parsed, nullptr, 0));
}

// Counts the lines protobuf logs while it lives.
struct ProtobufLogLines {
    ProtobufLogLines() { previous = google::protobuf::SetLogHandler(&ProtobufLogLines::Count); }
    ~ProtobufLogLines() { google::protobuf::SetLogHandler(previous); }
    static void Count(google::protobuf::LogLevel, const char*, int, const std::string& text)
    {
        ++lines;
        bytes += text.size();
    }
    static inline int lines = 0;
    static inline size_t bytes = 0;
    google::protobuf::LogHandler* previous = nullptr;
};

TEST(ProtoParse, MissingRequiredFieldsAreNotLogged)
{
    // Ten thousand name parts, each without its required is_extension.
    google::protobuf::UninterpretedOption option;
    for (int i = 0; i < 10000; ++i)
        option.add_name()->set_name_part("x");
    const std::string bytes = option.SerializePartialAsString();

    ProtobufLogLines log;
    google::protobuf::UninterpretedOption parsed;
    EXPECT_FALSE(ProtoParse::FromString(parsed, bytes));
    EXPECT_EQ(ProtobufLogLines::lines, 0) << ProtobufLogLines::bytes << " bytes logged";
}

}  // namespace

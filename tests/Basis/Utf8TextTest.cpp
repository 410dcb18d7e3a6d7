// The text of UTF-8 bytes is what QString::fromUtf8 makes of them, for
// ASCII and other bytes at every place around the eight-byte steps.

#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void ExpectAsFromUtf8(const std::string& bytes)
{
    const QString expected = QString::fromUtf8(bytes.data(), int(bytes.size()));
    const QString made = Utf8Text(bytes.data(), int(bytes.size()));
    EXPECT_EQ(made, expected) << QByteArray::fromStdString(bytes).toHex().constData();
    EXPECT_EQ(Utf8Text(bytes), expected) << QByteArray::fromStdString(bytes).toHex().constData();
    EXPECT_EQ(made.isNull(), expected.isNull()) << bytes.size();
    EXPECT_EQ(made.size(), expected.size()) << bytes.size();
}

TEST(Utf8Text, IsWhatFromUtf8Makes)
{
    // Every ASCII byte, the zero byte included.
    std::string all;
    for (int c = 0; c < 0x80; ++c)
        all.push_back(char(c));
    ExpectAsFromUtf8(all);
    // Bytes with the high bit set (a two-byte and a three-byte character,
    // a lone continuation byte, bytes never in UTF-8, a character cut
    // short) at every place of ASCII texts of 0 to 25 bytes.
    const std::vector<std::string> others = {"\xc3\xa9", "\xe2\x82\xac", "\x80", "\xff", "\xfe", "\xc3"};
    for (int length = 0; length <= 25; ++length) {
        const std::string ascii(size_t(length), 'k');
        ExpectAsFromUtf8(ascii);
        for (const std::string& other : others)
            for (int at = 0; at <= length; ++at)
                ExpectAsFromUtf8(ascii.substr(0, size_t(at)) + other + ascii.substr(size_t(at)));
    }
    // A size of -1: the text up to the first zero byte.
    for (const char* text : {"ab\xc3\xa9", "plain", "", "a\0b"}) {
        EXPECT_EQ(Utf8Text(text, -1), QString::fromUtf8(text, -1)) << text;
        EXPECT_EQ(Utf8Text(text, -1).isNull(), QString::fromUtf8(text, -1).isNull()) << text;
    }
    EXPECT_TRUE(Utf8Text(nullptr, -1).isNull());
    // The empty text of bytes that are there is empty, not null.
    EXPECT_FALSE(Utf8Text("", 0).isNull());
    EXPECT_TRUE(Utf8Text("", 0).isEmpty());
}

}  // namespace

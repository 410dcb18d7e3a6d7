/*
 * Converts between hexadecimal text and raw bytes for tests, reporting malformed text as a
 * GoogleTest failure.
 */
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cctype>

namespace TestHex {

std::string Bytes(const std::string& hex)
{
    std::string out;
    int pending = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            // ADD_FAILURE does not end the test, so the caller goes on with the bytes decoded so
            // far.
            ADD_FAILURE() << "not a hex digit in test vector: " << c;
            return out;
        }
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                   : std::tolower(c) - 'a' + 10;
        if (pending < 0) {
            pending = v;
        } else {
            // For "1a", pending is 1 and v is 10, giving 1 * 16 + 10 = 26.
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0)
        ADD_FAILURE() << "odd number of hex digits in test vector";
    return out;
}

std::string Dump(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that b >> 4 stays within 0 to 15 for bytes from 0x80 up.
    for (unsigned char b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace TestHex

#pragma once

// Byte vectors for wire-format tests, written the way they are read in a dump.

#include <string>

namespace TestHex {

// "08 01 1a 10" -> the four bytes. Spaces are ignored; case does not matter.
// A malformed text makes the calling test fail.
std::string Bytes(const std::string& hex);

// The bytes as lower-case hexadecimal pairs separated by single spaces.
std::string Dump(const std::string& bytes);

}  // namespace TestHex

#pragma once

// Stored and schema texts are UTF-8 bytes, NUL included; Qt texts are
// UTF-16. Utf8Text gives what QString::fromUtf8(data, size) gives, with
// bytes that are all ASCII (each the same character in Latin-1) taken by the
// cheaper Latin-1 conversion, as readers of many stored texts meet them.

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>

inline QString Utf8Text(const char* data, int size)
{
    // A negative size is fromUtf8's to answer (-1: the text ends at its
    // first zero byte).
    if (size < 0)
        return QString::fromUtf8(data, size);
    // An ASCII byte has its high bit clear; eight are looked at at a time.
    uint64_t bits = 0;
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        bits |= word;
    }
    for (; i < size; ++i)
        bits |= uint8_t(data[i]);
    return bits & 0x8080808080808080ull ? QString::fromUtf8(data, size) : QString::fromLatin1(data, size);
}

inline QString Utf8Text(const std::string& text) { return Utf8Text(text.data(), int(text.size())); }

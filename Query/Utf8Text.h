#pragma once

// Schema texts are UTF-8 bytes, NUL included; Qt texts are UTF-16.

#include <string>

#include <QString>

inline QString Utf8Text(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

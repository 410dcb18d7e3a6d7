#pragma once

// 64-bit polynomial fingerprint over GF(2) with P = x^64 + x^4 + x^3 + x + 1.
// For each byte b the state h becomes (h * x^64 mod P) xor b; there is no
// final xor, so an empty input returns the seed and fingerprinting in chunks,
// each chunk seeded with the previous result, equals fingerprinting at once.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

uint64_t ComputeFingerprint64(const void* data, size_t size, uint64_t seed);

inline uint64_t ComputeFingerprint64(const QByteArray& bytes, uint64_t seed)
{
    return ComputeFingerprint64(bytes.constData(), size_t(bytes.size()), seed);
}

#include "ComputeFingerprint64.h"

namespace {

constexpr uint64_t kReduction = 0x1B;  // x^64 mod P

// Table k, entry v: (v << 8k) * x^64 mod P. Built once, before the first
// fingerprint, by the thread-safe initialisation of a function-local static.
struct Tables {
    uint64_t t[8][256];

    Tables()
    {
        uint64_t basis[64];  // basis[i] = x^(64+i) mod P
        basis[0] = kReduction;
        for (int i = 1; i < 64; ++i) {
            const uint64_t prev = basis[i - 1];
            basis[i] = (prev << 1) ^ ((prev >> 63) ? kReduction : 0);
        }
        for (int k = 0; k < 8; ++k) {
            for (int v = 0; v < 256; ++v) {
                uint64_t value = 0;
                for (int j = 0; j < 8; ++j) {
                    if (v & (1 << j))
                        value ^= basis[8 * k + j];
                }
                t[k][v] = value;
            }
        }
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

}  // namespace

uint64_t ComputeFingerprint64(const void* data, size_t size, uint64_t seed)
{
    const auto& t = tables().t;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t h = seed;
    for (size_t i = 0; i < size; ++i) {
        h = t[0][h & 0xff] ^ t[1][(h >> 8) & 0xff] ^ t[2][(h >> 16) & 0xff] ^
            t[3][(h >> 24) & 0xff] ^ t[4][(h >> 32) & 0xff] ^ t[5][(h >> 40) & 0xff] ^
            t[6][(h >> 48) & 0xff] ^ t[7][(h >> 56) & 0xff] ^ bytes[i];
    }
    return h;
}

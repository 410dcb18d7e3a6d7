#pragma once

// A 128-bit fingerprint of a mesh's vertex positions and triangle vertex
// and normal indices, taken the same way from a stored mesh message and
// from a mesh being exported, together with the counts of both. Two meshes
// with equal fingerprints hold the same arrays (up to a chance of about
// 2^-128 per pair), so they have the same geometry without the stored one
// being kept or read back.
//
// A fingerprint is only taken when the layout leaves nothing else to
// compare: the stored message holds single-precision positions, six
// indices per triangle and no texture coordinates, and the mesh has no
// texture coordinates and no position that is not a number (which never
// equals itself). Otherwise it is not `plain` and matches nothing.

#include <cstdint>
#include <cstring>

class MeshData;
class QUuid;

namespace q4pb {
class MeshData;
}

struct MeshFingerprint {
    // Two independent lanes over a sequence of 32-bit values, one step per
    // value (Add) or per pair of values (AddPair, the earlier value in the
    // low half). A fingerprint takes its sequences two values at a time,
    // a last value of an odd count alone: first the positions'
    // coordinates, then, as a sequence of its own, the triangles' vertex
    // and normal indices (three of each per triangle, in that order), as
    // the stored arrays hold them.
    class Lanes {
    public:
        void Add(uint32_t value) { Step(value); }
        void Add(float value) { Add(Bits(value)); }
        void Add(int32_t value) { Add(uint32_t(value)); }
        void AddPair(uint32_t low, uint32_t high) { AddPairWord(uint64_t(low) | uint64_t(high) << 32); }
        // A pair as one word, the earlier value in the low half.
        void AddPairWord(uint64_t pair) { Step(pair); }
        static uint32_t Bits(float value)
        {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return bits;
        }
        uint64_t first = 0x243F6A8885A308D3ull;
        uint64_t second = 0x13198A2E03707344ull;

    private:
        void Step(uint64_t word)
        {
            first = (first ^ word) * 0x9E3779B97F4A7C15ull;
            first ^= first >> 31;
            second = (second + word) * 0xC2B2AE3D27D4EB4Full;
            second ^= second >> 29;
        }
    };

    static MeshFingerprint Of(const q4pb::MeshData& stored);
    // Of() of the message that `size` bytes at `data` parse into, and that
    // message's mesh id, read in place from the packed arrays. False, with
    // nothing written, unless the bytes hold the plain layout the exporter
    // writes: each field at most once, every array packed, no field the
    // schema does not name, the required ones present and parsing; the
    // caller then parses them as a message.
    static bool OfStoredBytes(const uint8_t* data, int size, QUuid& meshId, MeshFingerprint& print);
    static MeshFingerprint Of(const MeshData& mesh);

    bool Matches(const MeshFingerprint& other) const
    {
        return plain && other.plain && vertices == other.vertices && normals == other.normals &&
               triangles == other.triangles && first == other.first && second == other.second;
    }

    bool plain = false;
    int vertices = 0;
    int normals = 0;
    int triangles = 0;
    uint64_t first = 0;
    uint64_t second = 0;
};

#pragma once

// The index a mesh keeps of its points while they are being added: snapped
// point -> position in the mesh's point array. Two points are the same key
// exactly when MeshPoint's equality says so (their coordinates snapped to
// the 0.000001 grid compare equal; a NaN coordinate never does). Each key
// is snapped once, when it is looked up, and kept snapped in an open
// addressing table, so a look-up costs one probe sequence and no
// allocation.
//
// The index holds positions only; the caller decides whether a position it
// gets back is still valid for its array.

#include "MeshPoint.h"

#include <cstdint>
#include <cstring>
#include <vector>

class MeshPointIndex
{
public:
    // A point looked up once: its snapped coordinates and their hash.
    struct Key
    {
        float x, y, z;
        uint32_t hash;
    };
    static Key KeyOf(const MeshPoint& point);

    bool IsEmpty() const { return used == 0; }
    int Size() const { return used; }
    void Clear();

    // The position stored under the key, or -1.
    int Find(const Key& key) const;
    // Find, answering without a probe when the key equals the one last
    // found this way or inserted (its position cannot have changed since).
    int FindRecent(const Key& key);
    // Stores `position` under the key, replacing what it held.
    void Insert(const Key& key, int position);

private:
    struct Slot
    {
        float x, y, z;
        int position;  // -1: free
        uint32_t hash;
    };
    static uint32_t Bits(float f);
    static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z);
    size_t SlotOf(const Key& key) const;
    void Grow();

    std::vector<Slot> table;
    int used = 0;
    // The key FindRecent found last or Insert stored last, and its position
    // (-1: none).
    Key recent{0.0f, 0.0f, 0.0f, 0};
    int recentPosition = -1;
};

// The look-up is inline: meshes call it once per vertex and normal added.

inline uint32_t MeshPointIndex::Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Mixes all bits of the three coordinates, so that points that differ in
// one coordinate or only by swapped coordinates land apart.
inline uint32_t MeshPointIndex::Mix(uint32_t x, uint32_t y, uint32_t z)
{
    uint64_t h = (uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(y) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(z) * 0x165667B19E3779F9ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return uint32_t(h);
}

inline MeshPointIndex::Key MeshPointIndex::KeyOf(const MeshPoint& point)
{
    Key key;
    key.x = MeshPoint::Snap(point.x);
    key.y = MeshPoint::Snap(point.y);
    key.z = MeshPoint::Snap(point.z);
    key.hash = Mix(Bits(key.x), Bits(key.y), Bits(key.z));
    return key;
}

inline size_t MeshPointIndex::SlotOf(const Key& key) const
{
    // Capacity is a power of two and at least twice the number of keys, so
    // the probe always ends at the key or at a free slot. Keys compare as
    // floats: a NaN coordinate never matches, not even itself.
    const Slot* const cells = table.data();
    const size_t mask = table.size() - 1;
    size_t at = key.hash & mask;
    for (;;) {
        const Slot& slot = cells[at];
        if (slot.position < 0)
            return at;
        if (slot.hash == key.hash && slot.x == key.x && slot.y == key.y && slot.z == key.z)
            return at;
        at = (at + 1) & mask;
    }
}

inline int MeshPointIndex::Find(const Key& key) const
{
    if (used == 0)
        return -1;
    return table[SlotOf(key)].position;
}

inline int MeshPointIndex::FindRecent(const Key& key)
{
    if (recentPosition >= 0 && key.hash == recent.hash && key.x == recent.x && key.y == recent.y &&
        key.z == recent.z)
        return recentPosition;
    const int position = Find(key);
    if (position >= 0) {
        recent = key;
        recentPosition = position;
    }
    return position;
}

#pragma once

// The index a mesh keeps of its points while they are being added: snapped
// point -> position in the mesh's point array. Two points are the same key
// exactly when MeshPoint's equality says so (their coordinates snapped to
// the 0.000001 grid compare equal; a NaN coordinate never does, so a point
// with one is never stored and never searched for: it would only lengthen
// the probes of every other such point). A slot
// holds a key's hash and its position only, eight bytes, and a probe that
// meets the hash compares the point stored at that position: the caller
// passes its point array to every call that compares. A look-up costs one
// probe sequence and no allocation.
//
// The positions index the caller's array; one that lies outside it (the
// array was replaced since) matches no key.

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
        MeshPoint point;  // as looked up, before snapping
    };
    static Key KeyOf(const MeshPoint& point);
    // False when a coordinate is not a number: such a key equals no key.
    static bool IsNumber(const Key& key) { return key.x == key.x && key.y == key.y && key.z == key.z; }

    bool IsEmpty() const { return used == 0; }
    int Size() const { return used; }
    void Clear();
    // Forgets every key and keeps the table's room.
    void Forget();

    // The position stored under the key, or -1 (always for a key that is not
    // a number: it matches no stored point, and none such is stored to
    // lengthen its probe); `points` holds `count` points, those the
    // positions index.
    int Find(const Key& key, const MeshPoint* points, int count) const;
    // Find, answering without a probe when the key equals the one last
    // found this way or inserted (its position cannot have changed since).
    int FindRecent(const Key& key, const MeshPoint* points, int count);
    // Stores `position` under the key, replacing what it held; the point at
    // `position` is the key's. A key that is not a number is not stored.
    void Insert(const Key& key, int position, const MeshPoint* points, int count);
    // Insert for a key the caller has already found to be a number.
    void InsertNumber(const Key& key, int position, const MeshPoint* points, int count);
    // Makes room for `count` keys in all, so that inserting up to that many
    // keys grows the table no more.
    void Reserve(int count);
    // The points at the positions held moved (the mesh was transformed): the
    // same positions are stored again under the keys of their points now,
    // in position order, so that of positions whose points now coincide the
    // first keeps the key. Positions at or past `count` are dropped.
    void Rekey(const MeshPoint* points, int count);

private:
    struct Slot
    {
        uint32_t hash;
        int position;  // -1: free
    };
    static uint32_t Bits(float f);
    static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z);
    static bool Matches(const MeshPoint& point, const Key& key);
    size_t SlotOf(const Key& key, const MeshPoint* points, int count) const;
    // The capacity (a power of two) that holds `count` keys.
    static size_t CapacityFor(size_t count);
    // Moves every key into a table of `capacity` slots (a power of two).
    void Rehash(size_t capacity);

    std::vector<Slot> table;
    int used = 0;
    // The key FindRecent found last or Insert stored last, and its position
    // (-1: none).
    Key recent{0.0f, 0.0f, 0.0f, 0, MeshPoint()};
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
    key.point = point;
    return key;
}

inline bool MeshPointIndex::Matches(const MeshPoint& point, const Key& key)
{
    // Equal coordinates snap equal (a point looked up again mostly is the
    // very same one); only others need snapping.
    if (point.x == key.point.x && point.y == key.point.y && point.z == key.point.z)
        return true;
    return MeshPoint::Snap(point.x) == key.x && MeshPoint::Snap(point.y) == key.y &&
           MeshPoint::Snap(point.z) == key.z;
}

inline size_t MeshPointIndex::SlotOf(const Key& key, const MeshPoint* points, int count) const
{
    // The table is never more than half full, so the probe always
    // ends at the key or at a free slot. Keys compare as floats: a NaN
    // coordinate never matches, not even itself.
    const Slot* const cells = table.data();
    const size_t mask = table.size() - 1;
    size_t at = key.hash & mask;
    for (;;) {
        const Slot& slot = cells[at];
        if (slot.position < 0)
            return at;
        if (slot.hash == key.hash && slot.position < count && Matches(points[slot.position], key))
            return at;
        at = (at + 1) & mask;
    }
}

inline int MeshPointIndex::Find(const Key& key, const MeshPoint* points, int count) const
{
    if (used == 0)
        return -1;
    return table[SlotOf(key, points, count)].position;
}

inline void MeshPointIndex::Insert(const Key& key, int position, const MeshPoint* points, int count)
{
    if (IsNumber(key))
        InsertNumber(key, position, points, count);
}

inline int MeshPointIndex::FindRecent(const Key& key, const MeshPoint* points, int count)
{
    if (recentPosition >= 0 && key.hash == recent.hash && key.x == recent.x && key.y == recent.y &&
        key.z == recent.z)
        return recentPosition;
    const int position = Find(key, points, count);
    if (position >= 0) {
        recent = key;
        recentPosition = position;
    }
    return position;
}

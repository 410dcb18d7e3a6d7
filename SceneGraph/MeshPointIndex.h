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
    // Stores `position` under the key, replacing what it held.
    void Insert(const Key& key, int position);

private:
    struct Slot
    {
        float x, y, z;
        int position;  // -1: free
        uint32_t hash;
    };
    size_t SlotOf(const Key& key) const;
    void Grow();

    std::vector<Slot> table;
    int used = 0;
};

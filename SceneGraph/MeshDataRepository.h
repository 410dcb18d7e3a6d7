#pragma once

// The process-wide store of shared meshes by guid ("MDR" in its messages):
// a least-recently-used cache bounded by cost (kilobytes, at most 1,000,000,
// about one gigabyte). A mesh evicted from it lives on in the holders that
// still reference it.
//
// Insert spins on a zero-timeout try-lock and Lookup tries once, so neither
// blocks on the mutex; Remove blocks. Every Insert and Remove advances the
// generation; a holder whose mesh carries the current generation as its
// stamp skips the lock on Lookup.

#include "MeshData.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

namespace q4pb {
class MeshData;
}

class MeshDataRepository
{
public:
    static constexpr int64_t kMaxCost = 1000000;
    static constexpr int64_t kReleaseReportCost = 100000;

    static MeshDataRepository& Instance();

    // Cost of a mesh in kilobytes: 12 bytes per vertex, normal, texture
    // coordinate and triangle corner, rounded half up, at least 1. Computed
    // in 64 bits and clamped, so huge meshes cannot overflow it.
    static int64_t Cost(const MeshData& mesh);

    // Stores a reference under the mesh's guid and returns that guid (null for
    // a null mesh). A mesh costlier than the whole cache is not kept: an error
    // line says so and `stored` (when given) is set to false.
    QUuid Insert(const MeshDataPtr& mesh, bool* stored = nullptr);
    // Builds a mesh from a message and inserts it. A message that MeshData
    // refuses is not inserted; the null guid is returned.
    QUuid InsertFromProto(const q4pb::MeshData& message, bool* stored = nullptr);
    // Fills holder with the mesh of guid (null when there is none). False only
    // when the mutex was busy; the holder is then untouched.
    bool Lookup(const QUuid& guid, MeshDataPtr& holder);
    void Remove(const QSet<QUuid>& guids);
    bool Contains(const QUuid& guid);

    uint64_t Generation() const { return generation.load(std::memory_order_acquire); }
    int64_t TotalCost();
    int Count();
    // Empties the cache (as Remove of every guid); for tests and tools.
    void Clear();
    // The cost bound, kMaxCost unless a test or tool lowers it. Lowering it
    // evicts nothing at once; the next Insert makes room.
    int64_t MaxCost();
    void SetMaxCost(int64_t cost);

private:
    MeshDataRepository() = default;

    struct Entry
    {
        QUuid guid;
        MeshDataPtr mesh;
        int64_t cost;
    };
    using EntryList = std::list<Entry>;

    // Cache insertion with QCache's rules; returns false when the entry alone
    // exceeds the maximum cost. Called with the mutex held.
    bool CacheInsert(const QUuid& guid, const MeshDataPtr& mesh, int64_t cost,
                     QList<MeshDataPtr>* dropped);
    void Unlink(EntryList::iterator it, QList<MeshDataPtr>* dropped);

    // std::mutex rather than QMutex: its locking is visible to the thread
    // sanitizer, so the contention test checks the real synchronisation.
    std::mutex mutex;
    EntryList lru;  // most recently used first
    QHash<QUuid, EntryList::iterator> index;
    int64_t maxCost = kMaxCost;
    int64_t totalCost = 0;
    int64_t evictedCost = 0;
    std::atomic<uint64_t> generation{0};
};

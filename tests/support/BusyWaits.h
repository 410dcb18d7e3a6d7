#pragma once

// Counts the busy waits of SQLite connections opened while it lives: the
// process's default file system is wrapped with its sleep counted and
// skipped, so a wait for a lock another connection holds ends at once,
// after as many sleeps as its timeout allows, and shows in the count
// whatever the machine's speed. Connections opened meanwhile keep the
// counting file system, which lives as long as the process.

#include <sqlite3.h>

#include <atomic>
#include <functional>

namespace BusyWaits {

inline std::atomic<int> sleepCount{0};
// Run at each counted sleep, on the waiting connection's thread.
inline std::function<void()> onSleep;
inline sqlite3_vfs* base = nullptr;
inline sqlite3_vfs counting;

inline int countSleep(sqlite3_vfs*, int microseconds)
{
    ++sleepCount;
    if (onSleep)
        onSleep();
    return microseconds;
}

class Counted
{
public:
    Counted()
    {
        if (!base) {
            base = sqlite3_vfs_find(nullptr);
            counting = *base;
            counting.zName = "busy-waits-counted";
            counting.xSleep = &countSleep;
        }
        sqlite3_vfs_register(&counting, 1);
        sleepCount = 0;
    }
    ~Counted()
    {
        onSleep = nullptr;
        sqlite3_vfs_register(base, 1);
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int sleeps() const { return sleepCount; }
};

}  // namespace BusyWaits

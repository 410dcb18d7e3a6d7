#pragma once

// A counting semaphore on the standard library's mutex and condition
// variable. The library's own hand-overs between threads use standard
// primitives throughout, so that thread checkers see each of them.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace KIV_Messaging {

class Semaphore {
public:
    explicit Semaphore(int units) : units(units) {}

    // Takes `n` units, waiting up to `ms` for them (0: not at all).
    bool tryAcquire(int n = 1, int ms = 0)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return units >= n; }) && (units -= n, true);
    }
    // As above, but gives up early, without units, once `giveUp()` holds;
    // it is looked at whenever units are released or wake() is called.
    template <class GiveUp>
    bool tryAcquire(int n, int ms, GiveUp giveUp)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return units >= n || giveUp(); });
        return units >= n && (units -= n, true);
    }
    // Makes every waiter look at its give-up condition again.
    void wake()
    {
        { std::lock_guard<std::mutex> lock(mutex); }
        changed.notify_all();
    }
    void release(int n = 1)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            units += n;
        }
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int units;
};

}  // namespace KIV_Messaging

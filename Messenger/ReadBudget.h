#pragma once

// The memory that reading message-channel bodies may hold at once, shared by
// every reader in the process that asks for it (the socket servers): a
// body's buffer as its bytes arrive, what it decompresses to and the
// estimated size of the message parsed from it, until the parsed message is
// freed after its handler.
//
// Nothing waits for room: every take succeeds at once or fails at once, and
// its reader then refuses the request. A body arriving holds only the
// buffer its bytes have been read into; the length it announces reserves
// nothing. Bodies still arriving hold at most half the budget (bodies
// announced small aside), so that the other half is there for bodies that
// are in.
//
// When the budget falls back to empty, the freed heap is handed back to the
// system (malloc_trim), outside the budget's lock and at most once a
// second: glibc keeps what each thread's arena freed otherwise, and a
// server's reads run on many threads.

#include <QElapsedTimer>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace KIV_Messaging {

class ReadBudget {
public:
    // The process's budget.
    static constexpr qint64 kProcessBytes = qint64(256) << 20;
    // A body announced this small needs only room in the whole budget, so
    // that bodies arriving large do not keep small requests out.
    static constexpr qint64 kSmallBodyBytes = 65536;
    static ReadBudget& Process();

    explicit ReadBudget(qint64 capacity);
    ReadBudget(const ReadBudget&) = delete;
    ReadBudget& operator=(const ReadBudget&) = delete;

    qint64 Capacity() const { return capacity; }
    qint64 Held() const;
    // Held by bodies still arriving.
    qint64 Arriving() const;

private:
    friend class ReadHold;
    bool take(qint64 bytes, bool forArrivingBody, bool smallBody);
    void give(qint64 bytes, bool wasArriving);

    const qint64 capacity;
    mutable std::mutex mutex;  // guards held and arriving
    qint64 held = 0;           // by every hold
    qint64 arriving = 0;       // by holds whose body still arrives
    static constexpr qint64 kTrimPeriodMs = 1000;
    QElapsedTimer clock;                             // monotonic, from construction
    std::atomic<qint64> lastTrimMs{-kTrimPeriodMs};  // on `clock`
};

// One body's share of a budget; everything it holds goes back when it is
// destroyed. Used by one thread at a time.
class ReadHold {
public:
    // `announcedLength` is the body's announced length: one of at most
    // kSmallBodyBytes is not bound to the arriving half.
    ReadHold(ReadBudget& budget, qint64 announcedLength);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    // Arriving: `bytes` more for the body's buffer. False when the budget
    // is full or, for a body announced larger than small, when the bodies
    // arriving would pass half the budget.
    bool TakeForBody(qint64 bytes);
    // The body is in: what it holds no longer counts among the bodies
    // arriving.
    void MarkArrived();
    // Reading: `bytes` more from the whole budget; false when they do not
    // fit.
    bool Take(qint64 bytes);
    // Gives back everything taken for the body (it has been freed).
    void GiveBody();
    // Gives back `bytes` of what Take took.
    void Give(qint64 bytes);

    qint64 Held() const { return body + rest; }
    qint64 Capacity() const { return budget.Capacity(); }
    qint64 BodyBytes() const { return body; }

private:
    ReadBudget& budget;
    const bool small;
    qint64 body = 0;  // taken for the body
    qint64 rest = 0;  // taken for reading it
    bool arrived = false;
};

}  // namespace KIV_Messaging

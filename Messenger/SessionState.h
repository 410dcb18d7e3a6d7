#pragma once

// One client session as a server half sees it: a bounded queue of messages
// waiting for the client's next long poll (64 at most), their sequence
// counter (from 1001), the time since the last poll and whether the session
// is being removed. Shared: the Messenger's table holds it, and so does each
// request working on it; it is freed when the last holder lets go.

#include "MessengerOptions.h"

#include "Semaphore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace q4pb {
class Message;
class MessageBundle;
}  // namespace q4pb

namespace KIV_Messaging {

class SessionState {
public:
    static constexpr int kCapacity = 64;
    static constexpr quint32 kFirstSequenceNum = 1001;

    SessionState(const QUuid& sessionId, const MessengerOptions& options);
    ~SessionState();

    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    const QUuid& GetSessionId() const { return sessionId; }

    // One long-poll answer: at most one message (waiting up to the hold time
    // while nothing is queued); sender_disconnecting tells whether the
    // session is being removed. A session holds one poll at a time: a newer
    // poll makes the one held before answer, empty, after the superseded-
    // poll hold, and one superseded before that at once. True when a
    // message was taken: it is out until the poll settles it (Delivered or
    // GiveBack), and meanwhile no other poll of the session takes one, so
    // that a message given back keeps its place.
    bool FillMessageBundle(q4pb::MessageBundle& bundle);
    // The message out reached the client: its slot in the queue is free.
    void Delivered();
    // The message out (the bundle's) never reached the client: back at the
    // front of the queue, with its message id and sequence number, for the
    // next poll.
    void GiveBack(q4pb::MessageBundle& bundle);

    // Queues a copy of `message` for the next long poll with a fresh
    // message id and the next sequence number, waiting up to the queue-slot
    // wait for room. False when the queue stayed full or the session ends.
    bool QueueMessage(const q4pb::Message& message);

    // Marks the session as ending, queues the disconnect notice (type
    // MSG_CONNECTION_STATUS, disconnecting true) when the queue has room,
    // dropping it at once otherwise, and wakes every operation waiting on
    // the state, so that held polls answer now.
    void BeginDisconnect();
    // Waits until no operation works on the state any more (a poll has
    // picked the notice up). False when the deadline passed first.
    bool WaitUntilUnused(const QDeadlineTimer& deadline);
    // BeginDisconnect, then WaitUntilUnused for up to the pickup wait.
    void QueueDisconnectNotice();

    bool IsDisconnecting() const { return disconnecting.load(); }
    // Milliseconds since the last long poll (or since construction).
    qint64 IdleMilliseconds() const;
    int QueuedCount() const;

private:
    friend class InUse;
    bool enqueue(std::unique_ptr<q4pb::Message> message, int waitMs);
    // Under mutex: a poll may take the first message.
    bool canTake() const { return !messageOut && !messageQueue.empty(); }
    void notifyChanged();

    const QUuid sessionId;
    const MessengerOptions options;
    // Guards messageQueue, nextSequenceNum, lastActivity, newestPoll,
    // waitingSuperseded and messageOut; `changed` is notified under it
    // whenever one of them or `disconnecting` changes.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<q4pb::Message>> messageQueue;
    // A slot is held by each queued message and by the message out until it
    // is delivered.
    Semaphore freeSlots{kCapacity};
    quint32 nextSequenceNum = kFirstSequenceNum;
    quint64 newestPoll = 0;   // the number of the newest long poll; older ones answer
    quint64 waitingSuperseded = 0;  // the one superseded poll that may wait to answer
    bool messageOut = false;  // a poll took a message and has not settled it
    std::atomic<bool> disconnecting{false};
    QElapsedTimer lastActivity;  // monotonic: idle time never goes negative
    std::mutex useMutex;  // guards inUse
    std::condition_variable unused;  // notified when inUse drops to 0
    int inUse = 0;
};

}  // namespace KIV_Messaging

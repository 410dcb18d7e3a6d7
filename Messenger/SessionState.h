#pragma once

// One client session as a server half sees it: a bounded queue of messages
// waiting for the client's next long poll (64 at most), their sequence
// counter (from 1001), the time since the last poll and whether the session
// is being removed. Shared: the Messenger's table holds it, and so does each
// request working on it; it is freed when the last holder lets go.

#include "MessengerOptions.h"

#include <QElapsedTimer>
#include <mutex>
#include "Semaphore.h"
#include <QUuid>

#include <atomic>
#include <deque>
#include <memory>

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
    // session is being removed. True when a message was taken.
    bool FillMessageBundle(q4pb::MessageBundle& bundle);

    // Queues a copy of `message` for the next long poll with a fresh
    // message id and the next sequence number, waiting up to the queue-slot
    // wait for room. False when the queue stayed full.
    bool QueueMessage(const q4pb::Message& message);

    // Marks the session as ending and queues the disconnect notice (type
    // MSG_CONNECTION_STATUS, disconnecting true); then waits briefly for
    // operations on the state (a poll picking the notice up) to end.
    void QueueDisconnectNotice();

    bool IsDisconnecting() const { return disconnecting.load(); }
    // Milliseconds since the last long poll (or since construction).
    qint64 IdleMilliseconds() const;
    int QueuedCount() const;

private:
    bool enqueue(std::unique_ptr<q4pb::Message> message);
    void takeFirst(q4pb::MessageBundle& bundle);

    const QUuid sessionId;
    const MessengerOptions options;
    mutable std::mutex mutex;  // guards messageQueue, nextSequenceNum, lastActivity
    std::deque<std::unique_ptr<q4pb::Message>> messageQueue;
    Semaphore freeSlots{kCapacity};
    Semaphore messagesAvailable{0};
    quint32 nextSequenceNum = kFirstSequenceNum;
    std::atomic<bool> disconnecting{false};
    QElapsedTimer lastActivity;  // monotonic: idle time never goes negative
    std::atomic<int> inUse{0};
};

}  // namespace KIV_Messaging

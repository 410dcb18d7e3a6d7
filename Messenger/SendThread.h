#pragma once

// The half of a connection that talks to the server: it fetches the
// server's session id, carries synchronous requests and hands each reply to
// its own waiting caller, posts queued messages in bundles (one post in
// flight at a time) and posts the farewell bundle when the connection
// closes.
//
// Callers of GetRemoteSessionId and SendSynchronousMessage run on other
// threads, one at a time. Each registers what it waits for under waitMutex,
// emits its blocking queued signal without holding waitMutex, and then waits
// until its own request is complete or its own deadline has passed; a
// reply that finds no waiting entry (its caller gave up) is logged and
// dropped.

#include "RPC_Thread.h"

#include "Message.pb.h"

#include <QMetaType>
#include "Semaphore.h"

// The request crosses to the send thread through a blocking queued signal.
Q_DECLARE_METATYPE(q4pb::Message*)

namespace KIV_Messaging {

class SendThread : public RPC_Thread {
    Q_OBJECT

public:
    SendThread(Messenger* messenger, MessageHandler* handler, const QUrl& serverUrl);
    ~SendThread() override;

    // Caller's thread: asks the server for its session id; null when no
    // usable answer came within the reply wait.
    QUuid GetRemoteSessionId();
    // Caller's thread: gives `request` a fresh message id, the Messenger's
    // session id and the next synchronous sequence number, sends it and
    // fills `reply` (status STATUS_COMPLETE, or STATUS_ERROR with the
    // reason in error_string).
    void SendSynchronousMessage(q4pb::Message& request, q4pb::Message& reply);
    // Any thread: queues a copy of `message` for posting in a bundle and
    // asks the thread to look at its out queue.
    void QueueMessage(const q4pb::Message& message);
    // Caller's thread: waits up to `ms` for the farewell post to finish.
    bool WaitForFarewell(int ms);

    // "id: {...}  reply to: {...}  type: N  seq#: N  status: N".
    static QString describeMessage(const q4pb::Message& message);

signals:
    void signalSynchronousMessage(q4pb::Message* request);
    void signalGetRemoteSessionId();

public slots:
    void replyFinished(QNetworkReply* reply) override;
    void _sendSynchronousMessage(q4pb::Message* request);
    void _getRemoteSessionId();
    void slot_TimerCallback();

protected:
    bool event(QEvent* e) override;

private:
    struct PendingReply;

    void processOutQueuePreFlightCheck();
    void processOutQueue();
    void _sendMessageBundle(q4pb::MessageBundle& bundle, bool farewell = false);
    // Posts `bundle` under the unit its caller holds.
    void postBundle(const q4pb::MessageBundle& bundle, bool farewell);
    // The refused bundle's second post, under the unit kept for it.
    void postAgain();
    void _disconnect();
    void replyFinished_GetRemoteSessionId(QNetworkReply* reply);
    void replyFinished_Synchronous(QNetworkReply* reply);
    void replyFinished_Post(QNetworkReply* reply, bool farewell);
    // The types of the bundle's messages, for log lines: "MSG_HEARTBEAT,
    // MSG_GENERIC (com.corvane.kiv.system.Heartbeat)".
    static QString describeTypes(const q4pb::MessageBundle& bundle);
    // Under waitMutex: completes the entry of `id` with an error.
    bool failPending(const QUuid& id, const QString& text);

    int maxMessagesPerBundle = 1;
    quint32 bundleSequenceNum = 1;
    quint32 synchronousSequenceNum = 1;   // guarded by waitMutex
    Semaphore semaphore_HttpPostMessageBundle{1};
    bool timerScheduled = false;
    std::mutex synchronousMutex;  // one synchronous or session-id request at a time

    // Guarded by waitMutex.
    QHash<QUuid, PendingReply*> pendingSynchronousReplyMap;
    QUuid remoteSessionId;
    quint64 sessionIdSerial = 0;     // the session-id request a caller waits for
    bool sessionIdAnswered = false;

    // Send thread only. The bundle of the post in flight (the farewell
    // aside), kept until its acknowledgement: one the server refuses for
    // room is posted once more, after the out-queue retry, under the same
    // unit so that nothing queued after it overtakes it; any other refusal
    // cannot change, so the bundle is dropped with an error.
    q4pb::MessageBundle posted;
    bool postedAgain = false;    // `posted` is on its second post
    bool againPending = false;   // the second post waits for its turn
    bool closing = false;        // the farewell has gone: nothing is posted again
    QNetworkReply* farewellReply = nullptr;
    Semaphore farewellDone{0};
};

}  // namespace KIV_Messaging

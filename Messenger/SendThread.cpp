/*
 * Carries two kinds of traffic. Synchronous callers in other threads register what they wait for
 * under waitMutex, emit a signal that makes this thread send the request, and sleep on
 * replyCondition until replyFinished fills in the answer or a deadline passes. Queued messages are
 * copied into outQueue, gathered into bundles and posted; a semaphore unit, held from a bundle's
 * post until its final answer, keeps the next bundle back. A refusal for lack of room leads to one
 * more post, and a farewell bundle closes the traffic.
 */
#include "SendThread.h"

#include "GuidHelper.h"
#include "MessageChannel.h"
#include "MessageTypes.h"
#include "Messenger.h"
#include "MessengerEvent.h"
#include "MessengerLog.h"

#include "Message.pb.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace KIV_Messaging {
namespace {

// Property that marks a session id reply with the number of the call it was sent for.
const char kSerialProperty[] = "kiv_sessionIdSerial";

}  // namespace

// What one synchronous caller waits for: its reply message (owned by the
// caller) and whether it has been filled.
struct SendThread::PendingReply {
    q4pb::Message* reply;
    bool done = false;
};

SendThread::SendThread(Messenger* messenger, MessageHandler* handler, const QUrl& url)
    : RPC_Thread(messenger, handler, url, true)
{
    // A signal queued to another thread can carry this pointer type only once it is registered
    // with Qt.
    qRegisterMetaType<q4pb::Message*>();
}

SendThread::~SendThread() = default;

QString SendThread::describeMessage(const q4pb::Message& message)
{
    QString text = QStringLiteral("id: ") + GuidHelper::ToString(message.message_id());
    if (message.has_reply_to_message_id())
        text += QStringLiteral("  reply to: ") + GuidHelper::ToString(message.reply_to_message_id());
    text += QStringLiteral("  type: %1  seq#: %2  status: %3")
                .arg(int(message.type()))
                .arg(message.sequence_num())
                .arg(int(message.status()));
    return text;
}

// Gives a null id after a timeout, a network error or an empty body: remoteSessionId is cleared
// before the request goes out, so an id from an earlier call is not returned by mistake. Must not
// be called on the send thread, which has to send the request and handle the reply while the
// caller waits.
QUuid SendThread::GetRemoteSessionId()
{
    // Shared with SendSynchronousMessage, so that one synchronous call of either kind runs at a
    // time.
    std::lock_guard<std::mutex> one(synchronousMutex);
    quint64 serial = 0;
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        serial = ++sessionIdSerial;
        sessionIdAnswered = false;
        remoteSessionId = QUuid();
    }
    Log::Trace(logger, QStringLiteral("GetRemoteSessionId() called by thread: ") + Log::CurrentThreadName());
    // Fixed before the emit, which blocks until the slot has run, so that this time counts towards
    // the wait too. waitMutex is free during the emit because the slot takes it; holding it here
    // would deadlock both threads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.replyWaitMs);
    emit signalGetRemoteSessionId();

    std::unique_lock<std::mutex> lock(waitMutex);
    // The answer may come before the lock is taken. The condition is tested before sleeping, so a
    // notification sent that early is not missed.
    if (!replyCondition.wait_until(lock, deadline, [this] { return sessionIdAnswered; })) {
        Log::Error(logger, QStringLiteral("GetRemoteSessionId()  Timeout after %1 ms.  Unknown problem with "
                                          "GetRemoteSessionId().")
                               .arg(options.replyWaitMs));
        // Say this call had serial 5: the count moves to 6, a reply marked 5 no longer matches and
        // is ignored, and the next call takes 7.
        if (sessionIdSerial == serial)
            ++sessionIdSerial;  // a late answer now finds nobody waiting
    }
    return remoteSessionId;
}

void SendThread::_getRemoteSessionId()
{
    Log::Trace(logger, QStringLiteral("_getRemoteSessionId() called by thread: ") + objectName());
    QNetworkRequest request(sessionIdUrl);
    setRequestHeaders(request, QUuid(), Channel::kOctetStream, 0);
    QNetworkReply* reply = sendHTTPGet(request);
    std::lock_guard<std::mutex> lock(waitMutex);
    // Marking the reply after sending it is early enough: its end is handled by this thread's
    // event loop, which goes on only after this slot returns.
    reply->setProperty(kSerialProperty, QVariant::fromValue(sessionIdSerial));
}

// Overwrites the request's message id, session id and sequence number. On return the reply's
// status is STATUS_COMPLETE or STATUS_ERROR, and a failure found on this side comes with an error
// string. Like GetRemoteSessionId, it must be called from another thread than this one.
void SendThread::SendSynchronousMessage(q4pb::Message& request, q4pb::Message& reply)
{
    std::lock_guard<std::mutex> one(synchronousMutex);
    PendingReply pending{&reply};
    const QUuid id = QUuid::createUuid();
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        GuidHelper::ToProto(id, request.mutable_message_id());
        GuidHelper::ToProto(messenger->GetSessionId(), request.mutable_session_id());
        request.set_sequence_num(synchronousSequenceNum++);
        // The map points into this call's stack frame, so its entries are touched only under
        // waitMutex and must be gone before the call returns.
        pendingSynchronousReplyMap.insert(id, &pending);
    }
    Log::Trace(logger, QStringLiteral("SendSynchronousMessage(): ") + describeMessage(request));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.replyWaitMs);
    emit signalSynchronousMessage(&request);

    std::unique_lock<std::mutex> lock(waitMutex);
    replyCondition.wait_until(lock, deadline, [&pending] { return pending.done; });
    // Does nothing when an answer has already taken the entry. After a timeout it makes a late
    // reply find nobody, where it would otherwise write into a frame that no longer exists.
    pendingSynchronousReplyMap.remove(id);
    if (!pending.done) {
        reply.set_status(q4pb::Message::STATUS_ERROR);
        reply.set_error_string(QStringLiteral("Timeout after %1 ms.  Unknown problem with synchronous reply.")
                                   .arg(options.replyWaitMs)
                                   .toStdString());
        return;
    }
    // replyFinished_Synchronous leaves an answer that is not an error at STATUS_PENDING_DELIVERY,
    // whatever status the server sent; it becomes complete here, in the caller's thread.
    switch (reply.status()) {
    case q4pb::Message::STATUS_ERROR:
        break;
    case q4pb::Message::STATUS_PENDING_DELIVERY:
        reply.set_status(q4pb::Message::STATUS_COMPLETE);
        Log::Trace(logger, QStringLiteral("SendSynchronousMessage() reply: ") + describeMessage(reply));
        break;
    default:
        Log::Error(logger, QStringLiteral("SendSynchronousMessage() reply has unexpected status: ") +
                               describeMessage(reply));
        reply.set_status(q4pb::Message::STATUS_ERROR);
        reply.set_error_string("No reply from server.");
    }
}

void SendThread::_sendSynchronousMessage(q4pb::Message* request)
{
    auto* body = new QByteArray;
    QUuid messageId;
    {
        // The caller filled the request under this lock before emitting.
        std::lock_guard<std::mutex> lock(waitMutex);
        Log::Trace(logger, QStringLiteral("_sendSynchronousMessage(): ") + describeMessage(*request));
        Log::Trace(logger, QStringLiteral("_sendSynchronousMessage() sending request with %1 bytes")
                               .arg(request->ByteSizeLong()));
        Channel::WriteBody(*request, *body);
        messageId = GuidHelper::FromProto(request->message_id());
    }
    const QString sending = QStringLiteral("_sendSynchronousMessage() sending request with %1 bytes");
    Log::Trace(logger, sending.arg(body->size()));
    QNetworkRequest post(synchronousUrl);
    // The header repeats the message's own id, so that a reply which is empty, unreadable or
    // failed can still be matched to its caller.
    setRequestHeaders(post, messageId, Channel::kOctetStream, body->size());
    sendHTTPPost(post, body);
}

// May be called from any thread. The message is copied, so the caller keeps its own. Each call
// posts an event, and one that finds the queue already emptied by an earlier event does nothing.
void SendThread::QueueMessage(const q4pb::Message& message)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        outQueue.append(new q4pb::Message(message));
    }
    QCoreApplication::postEvent(this, new MessengerEvent(MessengerEvent::CheckOutQueue));
}

void SendThread::processOutQueuePreFlightCheck()
{
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        count = outQueue.size();
    }
    if (count == 0)
        return;
    // Only a probe: the unit is given back at once and taken for good in _sendMessageBundle.
    // Nothing can take it in between, since units are taken on this thread alone.
    if (semaphore_HttpPostMessageBundle.tryAcquire(1)) {
        semaphore_HttpPostMessageBundle.release(1);
        processOutQueue();
        return;
    }
    // One timer is enough for all messages that queue up during a post. The answer to a post does
    // not look at the queue itself, so they wait for this timer or for a later CheckOutQueue
    // event.
    if (timerScheduled)
        return;
    Log::Trace(logger, QStringLiteral("processOutQueuePreFlightCheck() scheduling timer with %1 messages in out queue.")
                           .arg(count));
    timerScheduled = true;
    QTimer::singleShot(options.outQueueRetryMs, this, &SendThread::slot_TimerCallback);
}

void SendThread::slot_TimerCallback()
{
    Log::Trace(logger, QStringLiteral("slot_TimerCallback() called by thread: ") + objectName());
    timerScheduled = false;
    processOutQueuePreFlightCheck();
}

// Takes messages from the front of the queue up to the bundle limit; if that were 10, 25 queued
// messages would go out as 10, 10 and 5. The lock covers only the taking, so threads calling
// QueueMessage do not wait while the bundle is built.
void SendThread::processOutQueue()
{
    QList<q4pb::Message*> taken;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        while (!outQueue.isEmpty() && taken.size() < maxMessagesPerBundle)
            taken.append(outQueue.takeFirst());
    }
    Log::Trace(logger, QStringLiteral("processOutQueue()  processing %1 messages").arg(taken.size()));
    q4pb::MessageBundle bundle;
    for (q4pb::Message* message : taken) {
        q4pb::Message* copy = bundle.add_message();
        copy->CopyFrom(*message);
        // Numbers are given out here, in queue order, and replace what the queued message carried,
        // as does the new message id.
        copy->set_sequence_num(bundleSequenceNum++);
        GuidHelper::ToProto(QUuid::createUuid(), copy->mutable_message_id());
        delete message;
    }
    if (!bundle.IsInitialized())
        Log::Error(logger, QStringLiteral("processOutQueue()  MessageBundle is not initialized."));
    else
        _sendMessageBundle(bundle);
    // After a post the unit is taken, so this call only sets the timer when messages are left, and
    // the two methods do not go on calling each other.
    processOutQueuePreFlightCheck();
}

void SendThread::_sendMessageBundle(q4pb::MessageBundle& bundle, bool farewell)
{
    // Only this thread takes units, and every caller has made sure one is
    // free, so this never waits; waiting here would stall the thread that
    // gives the unit back.
    if (!semaphore_HttpPostMessageBundle.tryAcquire(1)) {
        Log::Error(logger, QStringLiteral("_sendMessageBundle() a bundle post is already in flight; bundle of ") +
                               describeTypes(bundle) + QStringLiteral(" dropped"));
        return;
    }
    // The copy serves a second post and names the message types in the log. A farewell leaves it
    // alone, because an ordinary bundle may still be waiting for its answer.
    if (!farewell) {
        posted = bundle;
        postedAgain = false;
    }
    postBundle(bundle, farewell);
}

// Leaves the semaphore alone: the caller must already hold the unit, either just taken or kept
// from a refused first post.
void SendThread::postBundle(const q4pb::MessageBundle& bundle, bool farewell)
{
    Log::Trace(logger, QStringLiteral("_sendMessageBundle() called by thread: ") + objectName());
    auto* body = new QByteArray;
    Channel::WriteBody(bundle, *body);
    QNetworkRequest post(postMessageBundleUrl);
    setRequestHeaders(post, QUuid(), Channel::kOctetStream, body->size());
    QNetworkReply* reply = sendHTTPPost(post, body);
    // A farewell goes to the same URL as other bundles, so its reply can be told apart only by
    // this pointer.
    if (farewell)
        farewellReply = reply;
    Log::Trace(logger, QStringLiteral("_sendMessageBundle() after POST"));
}

// Runs from the retry timer with the unit of the first post still held. It therefore calls
// postBundle directly; _sendMessageBundle would find no unit and drop the bundle.
void SendThread::postAgain()
{
    if (!againPending)
        return;  // the farewell went first and reported the bundle
    againPending = false;
    postedAgain = true;
    postBundle(posted, false);
}

void SendThread::_disconnect()
{
    // From here on a refused bundle is dropped instead of being posted again.
    closing = true;
    if (againPending) {
        againPending = false;
        Log::Warn(logger, QStringLiteral("_disconnect() a refused bundle of ") + describeTypes(posted) +
                              QStringLiteral(" is not posted again: the connection closes"));
    }
    q4pb::MessageBundle bundle;
    bundle.set_sender_disconnecting(true);
    // Makes sure a unit is free for the farewell, so that it does not wait for a post in flight. A
    // free unit is taken and put back, going from 1 to 0 to 1; with none free, the release alone
    // brings 0 to 1. The bundle carries only the flag, and messages still in outQueue are not
    // added to it.
    if (!semaphore_HttpPostMessageBundle.tryAcquire(1))
        Log::Trace(logger, QStringLiteral("SendThread::_disconnect()  semaphore_HttpPostMessageBundle.tryAcquire(1) "
                                          "not ready, forcing release"));
    semaphore_HttpPostMessageBundle.release(1);
    _sendMessageBundle(bundle, true);
}

// True once the farewell's reply has finished, whether it was accepted, refused or failed; false
// when `ms` passes first. For other threads only, since the send thread has to handle that reply.
bool SendThread::WaitForFarewell(int ms)
{
    return farewellDone.tryAcquire(1, ms);
}

bool SendThread::event(QEvent* e)
{
    const MessengerEvent* m = MessengerEvent::From(e);
    if (!m)
        return RPC_Thread::event(e);
    switch (m->kind()) {
    case MessengerEvent::CheckOutQueue:
        processOutQueuePreFlightCheck();
        break;
    case MessengerEvent::Disconnect:
        _disconnect();
        break;
    default:
        Log::Error(logger, QStringLiteral("event() called with unexpected event type: %1").arg(int(e->type())));
    }
    e->accept();
    return true;
}

void SendThread::replyFinished(QNetworkReply* reply)
{
    Log::Trace(logger, QStringLiteral("replyFinished() called by thread: ") + objectName());
    Log::Trace(logger, QStringLiteral("REPLY!!  bytes: %1     from URL: ").arg(reply->bytesAvailable()) +
                           reply->url().path());
    releasePayload(reply);
    const QUrl url = reply->url();
    if (url == sessionIdUrl)
        replyFinished_GetRemoteSessionId(reply);
    else if (url == synchronousUrl)
        replyFinished_Synchronous(reply);
    else if (url == postMessageBundleUrl)
        replyFinished_Post(reply, reply == farewellReply);
    else
        Log::Error(logger, QStringLiteral("replyFinished() unexpected reply URL: ") + url.path());
    // Signalled only after the answer has been dealt with. The pointer is cleared before the reply
    // is deleted, so that a later reply at the same address is not taken for the farewell.
    if (reply == farewellReply) {
        farewellReply = nullptr;
        farewellDone.release();
    }
    reply->deleteLater();
}

void SendThread::replyFinished_GetRemoteSessionId(QNetworkReply* reply)
{
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    std::lock_guard<std::mutex> lock(waitMutex);
    if (reply->property(kSerialProperty).toULongLong() != sessionIdSerial) {
        Log::Error(logger, QStringLiteral("replyFinished_GetRemoteSessionId()  nobody waits for this reply "
                                          "(sender timeout?)"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError)
        logNetworkError(QStringLiteral("replyFinished_GetRemoteSessionId()"), int(reply->error()));
    else if (body.isEmpty())
        Log::Error(logger, QStringLiteral("replyFinished_GetRemoteSessionId()  received 0 length reply to "
                                          "synchronous request."));
    else
        remoteSessionId = Channel::DecodeId(body);
    // Set on errors too, with remoteSessionId still null, so that the caller returns at once
    // instead of waiting for its deadline.
    sessionIdAnswered = true;
    replyCondition.notify_all();
}

// The caller must hold waitMutex. Taking an id that is not in the map gives null, which means that
// nobody waits any more. Once the lock is released after `done` is set, the waiting call may
// return, so `pending` must not be used again.
bool SendThread::failPending(const QUuid& id, const QString& text)
{
    PendingReply* pending = pendingSynchronousReplyMap.take(id);
    if (!pending)
        return false;
    pending->reply->set_status(q4pb::Message::STATUS_ERROR);
    pending->reply->set_error_string(text.toStdString());
    pending->done = true;
    replyCondition.notify_all();
    return true;
}

void SendThread::replyFinished_Synchronous(QNetworkReply* reply)
{
    // Read back from the request that was sent, so it is there even when the server answered
    // nothing.
    const QUuid headerId = Channel::DecodeId(reply->request().rawHeader("MessageId"));
    std::lock_guard<std::mutex> lock(waitMutex);
    if (reply->error() != QNetworkReply::NoError) {
        logNetworkError(QStringLiteral("replyFinished_Synchronous()"), int(reply->error()));
        if (failPending(headerId, QStringLiteral("QNetworkReply error #%1").arg(int(reply->error()))))
            return;
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty()) {
        Log::Error(logger, QStringLiteral("replyFinished()  received 0 length reply to synchronous request."));
        failPending(headerId, QStringLiteral("Empty reply from server."));
        return;
    }
    q4pb::Message parsed;
    QString reason;
    if (!Channel::ReadBody(body, parsed, &reason)) {
        Log::Error(logger, QStringLiteral("replyFinished()  protobuf parse failed."));
        failPending(headerId, QStringLiteral("Unreadable reply from server: ") + reason);
        return;
    }
    // A reply without reply_to_message_id answers the request it came back on.
    const QUuid replyToId =
        parsed.has_reply_to_message_id() ? GuidHelper::FromProto(parsed.reply_to_message_id()) : headerId;
    Log::Trace(logger, QStringLiteral("replyFinished_Synchronous()  received replyToId: ") +
                           replyToId.toString(QUuid::WithBraces));
    // Taking the entry out means a second reply with the same id finds nobody and cannot change an
    // answer the caller may already be reading.
    PendingReply* pending = pendingSynchronousReplyMap.take(replyToId);
    if (!pending) {
        Log::Error(logger, QStringLiteral("replyFinished()  pendingSynchronousReplyMap does not contain "
                                          "reply_to_message_id.  (sender timeout?)"));
        return;
    }
    // Exchanges contents instead of copying them; what the caller's message held before is freed
    // with `parsed`.
    pending->reply->Swap(&parsed);
    if (pending->reply->status() != q4pb::Message::STATUS_ERROR)
        pending->reply->set_status(q4pb::Message::STATUS_PENDING_DELIVERY);
    pending->done = true;
    replyCondition.notify_all();
}

QString SendThread::describeTypes(const q4pb::MessageBundle& bundle)
{
    QStringList types;
    for (const q4pb::Message& message : bundle.message()) {
        // A number the enum does not know has an empty name and is shown as digits, so a bundle
        // may read "MSG_GENERIC (SomeType), 99".
        const std::string& name = q4pb::Message::MessageType_Name(message.type());
        QString type = name.empty() ? QString::number(int(message.type())) : QString::fromStdString(name);
        const QString generic =
            message.type() == q4pb::Message::MSG_GENERIC ? MessageTypes::PeekTypeName(message.msg_generic()) : QString();
        if (!generic.isEmpty())
            type += QStringLiteral(" (") + generic + QStringLiteral(")");
        types << type;
    }
    return types.isEmpty() ? QStringLiteral("no messages") : types.join(QStringLiteral(", "));
}

// Decides what becomes of a bundle after its answer. Refused for room the first time, it waits for
// the retry timer with its unit still held; refused again, it is dropped and the unit is given
// back.
void SendThread::replyFinished_Post(QNetworkReply* reply, bool farewell)
{
    Log::Debug(logger, QStringLiteral("replyFinished() called for reply from POST"));
    q4pb::Msg_Ack ack;
    // Stays false after a network error or an unreadable ack. Such a bundle is not posted again,
    // as it is not known whether the server took it.
    bool refused = false;
    if (reply->error() != QNetworkReply::NoError) {
        logNetworkError(QStringLiteral("replyFinished()"), int(reply->error()));
    } else if (!Channel::ReadBody(reply->readAll(), ack)) {
        Log::Error(logger, QStringLiteral("replyFinished()  Error parsing expected Msg_Ack."));
    } else {
        Log::Trace(logger, QStringLiteral("Msg_Ack:\n reply_to_sequence_num: %1  success: %2")
                               .arg(ack.reply_to_sequence_num())
                               .arg(ack.success() ? "true" : "false"));
        refused = !ack.success();
    }
    // Only the start of this text is compared with the refusal for room, so the server may add
    // details after it.
    const QString reason = QString::fromStdString(ack.error_string());
    if (refused && farewell) {
        Log::Warn(logger, QStringLiteral("replyFinished() the server refused the farewell bundle: ") + reason);
    } else if (refused && !postedAgain && !closing && reason.startsWith(QLatin1String(Channel::kNoRoomRefusal))) {
        // Refused only for room, which others give back: posted once more.
        // The unit stays taken until the second post's answer.
        Log::Warn(logger, QStringLiteral("replyFinished() the server refused a posted bundle of ") +
                              describeTypes(posted) + QStringLiteral(" (") + reason +
                              QStringLiteral("); it is posted once more"));
        againPending = true;
        QTimer::singleShot(options.outQueueRetryMs, this, &SendThread::postAgain);
        return;
    } else if (refused) {
        Log::Error(logger, QStringLiteral("replyFinished() the server refused a posted bundle of ") +
                               describeTypes(posted) + QStringLiteral(" (") + reason +
                               (closing ? QStringLiteral("); the connection closes")
                                        : postedAgain ? QStringLiteral(") again")
                                                      : QStringLiteral(")")) +
                               QStringLiteral(": its messages are dropped"));
    }
    if (!farewell)
        posted.Clear();
    // Reached on every path except the one that posts again. Without it the queue would find no
    // free unit and keep rescheduling its timer.
    semaphore_HttpPostMessageBundle.release(1);
}

}  // namespace KIV_Messaging

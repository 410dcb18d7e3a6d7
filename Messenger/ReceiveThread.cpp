/*
 * Runs a chain of polls in the thread's event loop: an event sends the first GET, and after each
 * readable answer its messages are handed out and the next GET is sent while
 * receivingMessageBundles holds. A network error or a disconnecting server ends the chain with a
 * signal; a new StartReceiving event begins another. The thread can also host a socket server,
 * started and closed by events of its own, and a semaphore hands its port to the thread waiting in
 * WaitForServerStart.
 */
#include "ReceiveThread.h"

#include "ConsoleOutput.h"
#include "KIVlog.h"
#include "MessageChannel.h"
#include "MessageHandler.h"
#include "MessageTypes.h"
#include "Messenger.h"
#include "MessengerEvent.h"
#include "MessengerLog.h"
#include "NetworkErrors.h"
#include "SocketServer.h"

#include "GenericMessage.pb.h"
#include "Message.pb.h"
#include "Msg_Login.pb.h"
#include "ProtoParse.h"
#include "ProtoParseSize.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace KIV_Messaging {
namespace {

const QString kFrontEndPrefix = QStringLiteral("ReceiveThread KIV_Messaging::ReceiveThread::replyFinished ");

}  // namespace

ReceiveThread::ReceiveThread(Messenger* messenger, MessageHandler* handler, const QUrl& url, Connection* connection)
    : RPC_Thread(messenger, handler, url, false), connection(connection)
{
}

ReceiveThread::~ReceiveThread() = default;

void ReceiveThread::SetServer(int port, MessageHandler_Server* handler)
{
    serverPort = port;
    serverHandler = handler;
}

// startSocketServer releases a unit on each of its paths, so a listen that fails ends this wait at
// once instead of after `ms`. The port is written before the release, so a caller that got the
// unit reads the finished value.
int ReceiveThread::WaitForServerStart(int ms)
{
    return serverStarted.tryAcquire(1, ms) ? listeningPort : -1;
}

void ReceiveThread::threadStarting()
{
    responseTimer = new QTimer;
    connect(responseTimer, &QTimer::timeout, this, &ReceiveThread::slot_responseTimeout, Qt::DirectConnection);
}

void ReceiveThread::threadEnding()
{
    shutdownSocketServer();
    delete responseTimer;
    responseTimer = nullptr;
}

bool ReceiveThread::event(QEvent* e)
{
    const MessengerEvent* m = MessengerEvent::From(e);
    // Queued slot calls and other Qt events arrive here too; without the base call they would be
    // lost.
    if (!m)
        return RPC_Thread::event(e);
    switch (m->kind()) {
    case MessengerEvent::StartReceiving:
        Log::Debug(logger, QStringLiteral("StartReceivingMessageBundles()"));
        receivingMessageBundles = true;
        _getNextMessageBundle();
        break;
    case MessengerEvent::StopReceiving:
        Log::Debug(logger, QStringLiteral("StopReceivingMessageBundles()"));
        // A poll in flight is not aborted: its messages are still handed out, and replyFinished
        // then sends no further one.
        receivingMessageBundles = false;
        break;
    case MessengerEvent::StartSocketServer:
        startSocketServer();
        break;
    case MessengerEvent::ShutdownSocketServer:
        shutdownSocketServer();
        break;
    default:
        Log::Error(logger, QStringLiteral("event() called with unexpected event type: %1").arg(int(e->type())));
    }
    e->accept();
    return true;
}

void ReceiveThread::_getNextMessageBundle()
{
    Log::Trace(logger, QStringLiteral("_getNextMessageBundle() called by thread: ") + objectName());
    QNetworkRequest request(nextMessageBundleUrl);
    setRequestHeaders(request, QUuid(), Channel::kOctetStream, 0);
    // firstPoll is not set again, so polls after a stop and a new start say "false".
    request.setRawHeader("ClientActivity", firstPoll ? "true" : "false");
    firstPoll = false;
    responseTimer->start(options.pollWatchdogMs);
    sendHTTPGet(request);
}

void ReceiveThread::replyFinished(QNetworkReply* reply)
{
    Log::Trace(logger, QStringLiteral("replyFinished() called by thread: ") + objectName());
    // Stopped before anything can return, so that no timeout is reported for a poll that has been
    // answered.
    responseTimer->stop();
    // The deletion waits for the event loop: the reply stays usable through this slot, and every
    // return below still frees it.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        logNetworkError(QStringLiteral("replyFinished()"), int(reply->error()));
        KIVlog::log(KIVlog::Network, KIVlog::Info,
                    kFrontEndPrefix + QStringLiteral("emit signal_ServerConnectionError: ") + NetworkErrorText(reply));
        emit signal_ServerConnectionError(serverUrl);
        return;
    }
    Log::Trace(logger, QStringLiteral("REPLY!!  bytes: %1     from URL: ").arg(reply->bytesAvailable()) +
                           reply->url().path());
    const QByteArray body = reply->readAll();
    releasePayload(reply);
    if (reply->url() != nextMessageBundleUrl) {
        Log::Error(logger, QStringLiteral("replyFinished() unexpected reply URL: ") + reply->url().path());
        return;
    }
    const QString path = nextMessageBundleUrl.path();
    q4pb::MessageBundle bundle;
    QString reason;
    size_t held = 0;
    if (!Channel::ReadBody(body, bundle, &reason, nullptr, &held)) {
        // Nothing of an unreadable answer is handed out; the next poll
        // follows after a pause, so a peer that keeps answering garbage
        // does not make the thread spin.
        Log::Error(logger, QStringLiteral("replyFinished() for ") + path + QStringLiteral("  unreadable bundle: ") +
                               reason);
        // The flag is read when the pause ends, so a StopReceiving that came during it leaves the
        // poll unsent.
        QTimer::singleShot(options.unreadablePollRetryMs, this, [this] {
            if (receivingMessageBundles)
                _getNextMessageBundle();
        });
        return;
    }
    // Done before the disconnecting flag is looked at, so that messages in the server's last
    // bundle still reach the handler.
    processIncomingMessageBundle(bundle, held);
    if (bundle.sender_disconnecting()) {
        Log::Warn(logger, QStringLiteral("replyFinished() for ") + path + QStringLiteral("  server is disconnecting"));
        KIVlog::log(KIVlog::Network, KIVlog::Info,
                    kFrontEndPrefix + QStringLiteral("emit signal_ServerHasDisconnected: ") + path);
        emit signal_ServerHasDisconnected(serverUrl);
        return;
    }
    if (receivingMessageBundles)
        _getNextMessageBundle();
    else
        Log::Debug(logger, QStringLiteral("replyFinished() for ") + path +
                               QStringLiteral("  receivingMessageBundles == false"));
}

q4pb::Msg_Ack ReceiveThread::processIncomingMessageBundle(const q4pb::MessageBundle& bundle, size_t heldBytes)
{
    // The subtraction is unsigned: with a limit of 80 and 100 held it would wrap to a huge room,
    // so the test gives 0 instead. The room is the same for each message of the bundle, because
    // `generic` is freed before the next one is parsed.
    const size_t room = heldBytes < size_t(Channel::kMaxReadBytes) ? size_t(Channel::kMaxReadBytes) - heldBytes : 0;
    // Held while the handlers run. The mutex is not recursive, so a handler must not lead back
    // into this method on the same thread.
    std::lock_guard<std::mutex> lock(handlerMutex);
    for (const q4pb::Message& message : bundle.message()) {
        switch (message.type()) {
        case q4pb::Message::MSG_CONNECTION_STATUS:
            Log::Warn(logger, QStringLiteral("Swallowing a Msg_ConnectionStatus from ") + serverUrl.toString());
            break;
        case q4pb::Message::MSG_RECONNECT:
            if (messageHandler)
                messageHandler->HandleReconnect(
                message.msg_reconnect().has_reconnect_url()
                    ? QUrl(QString::fromStdString(message.msg_reconnect().reconnect_url()), QUrl::TolerantMode)
                    : QUrl());
            break;
        case q4pb::Message::MSG_GENERIC: {
            q4pb::GenericMessage generic;
            const std::string& bytes = message.msg_generic();
            // The cost is known before anything is parsed. With a room of 1000 and a cost of 400,
            // the message is parsed and 600 is passed on for decoding its payload.
            const std::optional<size_t> cost = ProtoParse::EstimateParsedBytes(generic, bytes.data(), bytes.size(), room);
            if (!cost || *cost > room) {
                Log::Error(logger, QStringLiteral("processIncomingMessageBundle() dropped a generic message of type ") +
                                       MessageTypes::PeekTypeName(bytes) +
                                       (cost ? QStringLiteral(": it would take more than %1 bytes to read").arg(room)
                                             : QStringLiteral(": it does not parse")));
                break;
            }
            ProtoParse::PartialFromArray(generic, bytes.data(), bytes.size());
            ConsoleOutput::PrintLine("Received generic: " + generic.type());
            messenger->handleGenericMessage(message, generic, room - *cost);
            break;
        }
        default:
            if (messageHandler)
                messageHandler->HandleMessage(message);
        }
    }
    q4pb::Msg_Ack ack;
    ack.set_success(true);
    // For messages numbered 7, 8 and 9 the ack names 9, whether or not that one was dropped; for
    // an empty bundle it names 0.
    ack.set_reply_to_sequence_num(bundle.message_size() ? bundle.message(bundle.message_size() - 1).sequence_num() : 0);
    return ack;
}

// Runs when a poll has had no answer for pollWatchdogMs. The request stays open, and the timer,
// not being single-shot, fires again after each further period until a reply stops it.
void ReceiveThread::slot_responseTimeout()
{
    Log::Warn(logger, QStringLiteral("GetNextMessageBundle 5 minute response timer expired."));
    emit signal_ServerConnectionError(serverUrl);
}

void ReceiveThread::startSocketServer()
{
    if (socketServer) {
        Log::Error(logger, QStringLiteral("startSocketServer()  socketServer != NULL"));
        serverStarted.release();
        return;
    }
    socketServer = new SocketServer(this, serverPort, messenger, serverHandler);
    connect(socketServer, &SocketServer::signal_ClientHasDisconnected, messenger->SlotHelper(),
            &MessengerSlotHelper::slot_ClientHasDisconnected, Qt::QueuedConnection);
    if (socketServer->listen()) {
        // The port asked for may be 0, so the one really bound is read back from the server.
        listeningPort = socketServer->serverPort();
        Log::Info(logger, QStringLiteral("startSocketServer()  listening on port: %1").arg(listeningPort));
    } else {
        Log::Error(logger, QStringLiteral("startSocketServer() listen() failed: ") + socketServer->errorString());
        delete socketServer;
        socketServer = nullptr;
        listeningPort = -1;
    }
    serverStarted.release();
}

void ReceiveThread::shutdownSocketServer()
{
    // threadEnding calls this as well, often after a shutdown event has already freed the server.
    if (!socketServer)
        return;
    socketServer->close();
    // Freed here rather than later: the thread's loop may end before a
    // deferred deletion would run. The server waits for its requests.
    delete socketServer;
    socketServer = nullptr;
    Log::Info(logger, QStringLiteral("SocketServer closed and deleteLater() called"));
}

}  // namespace KIV_Messaging

/*
 * Manages client connections, stored under the session id each server reports, and at most one
 * socket server thread. Outgoing messages find their connection by that id and leave through its
 * send thread. Incoming generic messages are matched to a handler, by request id for responses and
 * by type name otherwise, and decoded after that. Notices of a lost server come in through the
 * slot helper; they stop the connection first and then tell the message handler. One mutex guards
 * the connection map and another the two handler tables, and neither is held while a handler runs.
 */
#include "Messenger.h"

#include "Connection.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "MessageTypes.h"
#include "MessengerEvent.h"
#include "MessengerLog.h"
#include "ReceiveThread.h"
#include "SendThread.h"

#include "GenericMessage.pb.h"
#include "Message.pb.h"

#include <QCoreApplication>

namespace KIV_Messaging {
namespace {

// How long StartServer waits for the server thread to report its listen.
constexpr int kServerStartWaitMs = 10000;

}  // namespace

QByteArray RootServerRequestHandler::HandleRequest(const RequestHeaders&)
{
    return QByteArrayLiteral("You have reached an Corvane Client\n");
}

QByteArray RootServerRequestHandler::HandleRequest(const RequestHeaders&, const QByteArray&)
{
    return QByteArrayLiteral("You have reached a Corvane Client\n");
}

MessengerSlotHelper::~MessengerSlotHelper() = default;

// The url is a copy, so it stays valid when StopClient deletes the connection it may have come
// from.
void MessengerSlotHelper::slot_ServerHasDisconnected(QUrl url)
{
    messenger->ServerHasDisconnected(url);
}

void MessengerSlotHelper::slot_ServerConnectionError(QUrl url)
{
    messenger->ServerConnectionError(url);
}

void MessengerSlotHelper::slot_ClientHasDisconnected(QString id)
{
    // Text that is not a UUID becomes the null id.
    messenger->ClientHasDisconnected(QUuid(id));
}

Messenger::Messenger(MessageHandler* handler, MessageHandler_Server* serverHandler, const MessengerOptions& options)
    : messageHandler(handler), messageHandler_Server(serverHandler), options(options),
      logger(log4cxx::Logger::getLogger("KIV_Messaging.Messenger")), sessionId(QUuid::createUuid())
{
    Log::Trace(logger, QStringLiteral("Messenger::Messenger() called by thread: ") + Log::CurrentThreadName());
    Log::Info(logger, QStringLiteral("Messenger started with SessionId:") + sessionId.toString(QUuid::WithBraces));
    slotHelper = std::make_unique<MessengerSlotHelper>(this);
    // Runs for each Messenger and replaces the prototypes of the known names in the process-wide
    // registry, so a custom prototype for one of them has to be registered after construction.
    MessageTypeRegistry::RegisterKnownTypes();
    rootRequestHandler = std::make_unique<RootServerRequestHandler>();
}

Messenger::~Messenger()
{
    Log::Trace(logger, QStringLiteral("~Messenger()"));
    // Destroyed first, so that no disconnect notice comes through it while the connections are
    // being torn down.
    slotHelper.reset();
    Log::Trace(logger, QStringLiteral("Shutdown()"));
    // The urls are collected first because StopClient locks connectionMutex itself and removes
    // entries: calling it inside the loop would deadlock and change the map under the iterator.
    QList<QUrl> urls;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        for (Connection* c : qAsConst(connections))
            urls.append(c->ServerUrl());
    }
    for (const QUrl& url : qAsConst(urls))
        StopClient(url);
    StopServer();
}

// Returns the server's session id, the key for later sends, or the null id when the server gave
// none; nothing is stored then. The map is not locked until the id is known, so other connections
// stay usable meanwhile.
QUuid Messenger::StartClient(const QUrl& url)
{
    Log::Info(logger, QStringLiteral("Starting client connection to ") + url.toString());
    auto* connection = new Connection(url, this, messageHandler);
    const QUuid id = connection->GetRemoteSessionId();
    if (id.isNull()) {
        Log::Error(logger, QStringLiteral("Connection to server at ") + url.toString() + QStringLiteral(" failed."));
        delete connection;
        return QUuid();
    }
    Log::Info(logger, QStringLiteral("Server at ") + url.toString() + QStringLiteral(" has session id:") +
                          id.toString(QUuid::WithBraces));
    Connection* replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        replaced = connections.value(id, nullptr);
        connections.insert(id, connection);
    }
    // The same server answered twice: only the newest connection stays. The
    // replaced one ends without a farewell, which would carry the session id
    // both share and end the session of the new one too.
    if (replaced) {
        replaced->SkipFarewell();
        delete replaced;
    }
    return id;
}

QUuid Messenger::sessionIdOf(const QUrl& url)
{
    std::lock_guard<std::mutex> lock(connectionMutex);
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        const QUrl& stored = it.value()->ServerUrl();
        if (stored.host(QUrl::FullyDecoded) == url.host(QUrl::FullyDecoded) && stored.port() == url.port())
            return it.key();
    }
    return QUuid();
}

void Messenger::StopClient(const QUrl& url)
{
    Log::Info(logger, QStringLiteral("Stopping client connection to ") + url.toString());
    const QUuid id = sessionIdOf(url);
    if (id.isNull())
        return;
    // The lock was free since the lookup, so another thread may have removed the entry; take then
    // yields null and the delete does nothing. The connection is deleted with the mutex held, so
    // its destructor must not call back into a method that locks it.
    std::lock_guard<std::mutex> lock(connectionMutex);
    delete connections.take(id);
}

void Messenger::SendSynchronousMessage(const QUuid& id, q4pb::Message& request, q4pb::Message& reply)
{
    Connection* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        connection = connections.value(id, nullptr);
    }
    if (!connection) {
        // Nothing is sent and the reply stays as the caller passed it; the log is where an unknown
        // id shows.
        Log::Error(logger, QStringLiteral("SendSynchronousMessage()  Unknown destination session id:") +
                               id.toString(QUuid::WithBraces));
        return;
    }
    connection->GetSendThread()->SendSynchronousMessage(request, reply);
}

bool Messenger::PostMessage(const QUuid& id, const q4pb::Message& message)
{
    std::lock_guard<std::mutex> lock(connectionMutex);
    Connection* connection = connections.value(id, nullptr);
    if (!connection) {
        Log::Error(logger, QStringLiteral("PostMessage()  Unknown destination session id:") +
                               id.toString(QUuid::WithBraces));
        return false;
    }
    // Queued under the lock, so that StopClient cannot delete the connection between lookup and
    // use. True means queued, not delivered.
    connection->GetSendThread()->QueueMessage(message);
    return true;
}

void Messenger::ServerHasDisconnected(const QUrl& url)
{
    Log::Warn(logger, QStringLiteral("Server has disconnected:") + url.toString());
    // A connection already stopped has no entry, so a repeated notice does not reach the handler
    // again.
    if (sessionIdOf(url).isNull())
        return;
    StopClient(url);
    if (messageHandler)
        messageHandler->HandleServerDisconnected(url);
}

void Messenger::ServerConnectionError(const QUrl& url)
{
    Log::Warn(logger, QStringLiteral("Server connection error:") + url.toString());
    // Unlike a disconnect, an error is passed on even when no connection is stored for the url.
    // Stopping comes first in both, so a connection the handler starts to the same url is not
    // stopped by this call.
    StopClient(url);
    if (messageHandler)
        messageHandler->HandleServerDisconnected(url);
}

// Returns what the server thread reports for its listen. Negative means failure, including a call
// while a server runs, which leaves that server alone.
int Messenger::StartServer(int port)
{
    if (socketServerThread) {
        Log::Error(logger, QStringLiteral("StartServer() called with a server running."));
        return -1;
    }
    auto* thread = new ReceiveThread(this, messageHandler, QUrl(), nullptr);
    thread->setObjectName(QStringLiteral("SocketServerThread"));
    thread->SetServer(port, messageHandler_Server);
    // A QThread object belongs to the thread that created it. Moved into itself, it handles the
    // events posted to it on its own event loop; the move has to come before start, while the
    // object still belongs to this thread.
    thread->moveToThread(thread);
    thread->start();
    // The event waits in the queue until the thread's event loop runs.
    QCoreApplication::postEvent(thread, new MessengerEvent(MessengerEvent::StartSocketServer));
    // Set before the wait, because StopServer works on this member when the listen fails.
    socketServerThread = thread;
    const int listening = thread->WaitForServerStart(kServerStartWaitMs);
    if (listening < 0)
        StopServer();
    return listening;
}

void Messenger::StopServer()
{
    if (!socketServerThread) {
        Log::Warn(logger, QStringLiteral("StopServer() called with no server running."));
        return;
    }
    Log::Info(logger, QStringLiteral("Stopping SocketServer ..."));
    disconnectAllSessionStates();
    QCoreApplication::postEvent(socketServerThread, new MessengerEvent(MessengerEvent::ShutdownSocketServer));
    socketServerThread->quit();
    // The server shuts its connections as it stops, so the thread ends at
    // once unless a handler call still runs; it is waited for, never
    // terminated (a terminated thread would leave locks and the pool's
    // bookkeeping behind).
    if (!socketServerThread->wait(ulong(options.threadEndWaitMs))) {
        // The time limit decides when this warning is logged, not when waiting ends: the next wait
        // has no limit.
        Log::Warn(logger, QStringLiteral("StopServer() socketServerThread still running after %1 ms; waiting for it")
                              .arg(options.threadEndWaitMs));
        socketServerThread->wait();
    }
    delete socketServerThread;
    // Lets StartServer run again and makes a second StopServer end with a warning.
    socketServerThread = nullptr;
    Log::Info(logger, QStringLiteral("SocketServer Stopped."));
}

// A second handler for a type replaces the first. Shared ownership keeps the replaced one alive
// until a call already running in it returns.
void Messenger::RegisterGenericHandler(const QString& typeName, std::unique_ptr<GenericMessageHandler> handler)
{
    std::lock_guard<std::mutex> lock(handlerTableMutex);
    genericHandlers.insert(typeName, std::shared_ptr<GenericMessageHandler>(std::move(handler)));
}

// To be called before the request is sent: a response that arrives earlier finds no handler and is
// dropped with a log entry.
void Messenger::ExpectResponses(const QUuid& requestId, std::unique_ptr<ResponseHandler> handler)
{
    std::lock_guard<std::mutex> lock(handlerTableMutex);
    responseHandlers.insert(requestId, std::shared_ptr<ResponseHandler>(std::move(handler)));
}

// Requests are ignored here, responses go to the handler of their request id, and the rest to the
// handler of their type.
void Messenger::handleGenericMessage(const q4pb::Message& message, const q4pb::GenericMessage& generic,
                                     size_t payloadRoom)
{
    const QString type = QString::fromStdString(generic.type());
    if (generic.request())
        return;
    // Decoded only for a handler, within the room the bundle leaves.
    std::unique_ptr<google::protobuf::Message> payload;
    QString dropped;
    // False only for a payload past the room. An unregistered type still counts as decoded, with a
    // null payload, and one that does not parse with an empty message, so handlers must expect
    // both.
    auto decode = [&] {
        bool tooLarge = false;
        payload = MessageTypeRegistry::Decode(generic, payloadRoom, &tooLarge);
        if (tooLarge) {
            dropped = QStringLiteral("handleGenericMessage() dropped a generic message of type ") + type +
                      QStringLiteral(": its payload would take more than %1 bytes to decode").arg(payloadRoom);
            Log::Error(logger, dropped);
        }
        return !tooLarge;
    };
    if (generic.response()) {
        const QUuid requestId = GuidHelper::FromProto(generic.request_id());
        // An error ends the request even if it is not marked as the last response.
        const bool last = generic.is_last_response() || generic.is_error();
        std::shared_ptr<ResponseHandler> handler;
        {
            std::lock_guard<std::mutex> lock(handlerTableMutex);
            // The last response takes the entry out, an earlier one leaves it for those that
            // follow. The shared pointer keeps the handler alive after the unlock.
            handler = last ? responseHandlers.take(requestId) : responseHandlers.value(requestId);
        }
        if (!handler) {
            KIVlog::log(KIVlog::Network, KIVlog::Info, QStringLiteral("Received unexpected response of type ") + type);
            return;
        }
        if (generic.is_error()) {
            handler->HandleError(QString::fromStdString(generic.error_string()));
        } else if (decode()) {
            handler->HandleResponse(payload.get(), last);
        } else {
            // The responses cannot be followed any further.
            std::lock_guard<std::mutex> lock(handlerTableMutex);
            // Later responses to this request are then logged as unexpected. If this was the last
            // one, the entry is already gone and the call does nothing.
            responseHandlers.remove(requestId);
        }
        // Reported after the lock is released, so the handler may call ExpectResponses from here
        // without a deadlock.
        if (!dropped.isEmpty())
            handler->HandleError(dropped);
        return;
    }
    std::shared_ptr<GenericMessageHandler> handler;
    {
        std::lock_guard<std::mutex> lock(handlerTableMutex);
        handler = genericHandlers.value(type);
    }
    if (!handler) {
        KIVlog::log(KIVlog::Network, KIVlog::Info, QStringLiteral("Received unhandled message of type ") + type);
        return;
    }
    // Without a request there is no error callback, so a payload past the room is just logged.
    if (!decode())
        return;
    const q4pb::Message messageCopy(message);
    const q4pb::GenericMessage genericCopy(generic);
    handler->Handle(messageCopy, genericCopy, payload.get());
}

// Ownership of the prototype passes to the registry, which all Messengers in the process share.
void Messenger::RegisterMessageType(const QString& typeName, google::protobuf::Message* prototype)
{
    MessageTypeRegistry::Register(typeName, prototype);
}

std::unique_ptr<google::protobuf::Message> Messenger::DecodeGenericPayload(const q4pb::GenericMessage& generic)
{
    // Null stands for an unregistered type and for a payload past 256 MiB alike, as no tooLarge
    // flag is passed.
    return MessageTypeRegistry::Decode(generic, size_t(Channel::kMaxReadBytes));
}

}  // namespace KIV_Messaging

#include "SocketServer.h"

#include "GuidHelper.h"
#include "MessageChannel.h"
#include "Messenger.h"
#include "MessengerLog.h"
#include "SendThread.h"
#include "SessionState.h"

#include "Message.pb.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace KIV_Messaging {
namespace {

// Header lines the server keeps, by their exact prefix (blank included).
const char* const kKeptHeaders[] = {"User-Agent: ",      "Content-Type: ", "Content-Length: ",
                                    "Connection: ",      "Accept-Encoding: ", "Accept: ",
                                    "Host: "};
const char* const kIdHeaders[] = {"SessionId: ", "MessageId: "};

const QByteArray kCommand = QByteArrayLiteral("Command");
const QByteArray kContentLength = QByteArrayLiteral("Content-Length: ");

constexpr quint32 kAllOnes = 4294967295u;

}  // namespace

SocketServer::SocketServer(QObject* parent, int port, Messenger* messenger, MessageHandler_Server* handler)
    : QTcpServer(parent), port(port), messenger(messenger), messageHandler(handler), options(messenger->Options()),
      reaperTimer(new QTimer(this)), logger(log4cxx::Logger::getLogger("KIV_Messaging.SocketServer"))
{
    pool.setMaxThreadCount(kMaxTasks);
    connect(reaperTimer, &QTimer::timeout, this, &SocketServer::slot_SessionReaperTimerCallback);
    reaperTimer->start(options.reaperPeriodMs);
}

SocketServer::~SocketServer()
{
    close();
    reaperTimer->stop();
    pool.waitForDone();
    Log::Debug(logger, QStringLiteral("~SocketServer()"));
}

bool SocketServer::listen()
{
    const QHostAddress address(QHostAddress::LocalHost);
    Log::Info(logger, QStringLiteral("listening on ") + address.toString() + QStringLiteral("  port %1").arg(port));
    return QTcpServer::listen(address, quint16(port));
}

void SocketServer::slot_SessionReaperTimerCallback()
{
    messenger->RemoveStaleSessionStates();
}

void SocketServer::incomingConnection(qintptr socketDescriptor)
{
    Log::Debug(logger, QStringLiteral("incomingConnection(%1)").arg(socketDescriptor));
    pool.start([this, socketDescriptor] { processConnection(socketDescriptor); });
}

bool SocketServer::readLine(Request& request, QByteArray& line)
{
    QTcpSocket& socket = request.socket;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxHeaderLineBytes)
            return false;
        if (request.deadline.hasExpired() || !socket.waitForReadyRead(int(request.deadline.remainingTime())))
            return false;
    }
    line = socket.readLine(kMaxHeaderLineBytes + 1);
    return line.endsWith('\n');
}

SocketServer::LineResult SocketServer::readHeaderLine(Request& request)
{
    QByteArray line;
    if (!readLine(request, line))
        return LineResult::Failed;
    if (line.trimmed().isEmpty())
        return LineResult::EndOfHeaders;
    for (const char* prefix : kKeptHeaders)
        if (line.startsWith(prefix)) {
            request.headers.insert(prefix, line.mid(int(qstrlen(prefix))));
            return LineResult::Line;
        }
    for (const char* prefix : kIdHeaders)
        if (line.startsWith(prefix)) {
            const QByteArray decoded = QByteArray::fromPercentEncoding(line.mid(int(qstrlen(prefix))));
            Log::Trace(logger, (prefix[0] == 'S' ? QStringLiteral("readHeaders() sessionId: ")
                                                 : QStringLiteral("readHeaders() messageId: ")) +
                                   Channel::DecodeId(decoded).toString(QUuid::WithBraces));
            request.headers.insert(prefix, decoded);
            return LineResult::Line;
        }
    return LineResult::Line;
}

bool SocketServer::processConnection(qintptr socketDescriptor)
{
    QTcpSocket socket;
    try {
        if (!socket.setSocketDescriptor(socketDescriptor)) {
            Log::Error(logger, QStringLiteral("processConnection() %1").arg(int(socket.error())));
            return false;
        }
        Request request{socket, {}, QDeadlineTimer(options.requestDeadlineMs)};
        QByteArray command;
        if (!readLine(request, command)) {
            Log::Error(logger, QStringLiteral("processConnection() timeout or error reading request%1")
                                   .arg(int(socket.error())));
            socket.close();
            return false;
        }
        request.headers.insert(kCommand, command);
        LineResult result = LineResult::Line;
        int lines = 0;
        while (result == LineResult::Line && lines++ <= kMaxHeaderLines)
            result = readHeaderLine(request);
        if (result != LineResult::EndOfHeaders) {
            Log::Error(logger, QStringLiteral("processConnection() incomplete, over-long or too many header lines: ") +
                                   QString::fromLatin1(command.trimmed()));
            socket.close();
            return false;
        }
        Log::Debug(logger, QStringLiteral("processConnection() after tcpSocket.waitForReadyRead()"));
        dispatch(request);

        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState && !socket.waitForDisconnected(options.disconnectWaitMs)) {
            Log::Error(logger, QStringLiteral("processConnection() %1").arg(int(socket.error())));
            socket.close();
        } else {
            Log::Debug(logger, QStringLiteral("processConnection(%1) complete").arg(socketDescriptor));
        }
        return true;
    } catch (const std::exception& e) {
        Log::Error(logger, QStringLiteral("processConnection() caught exception: ") + Log::ExceptionText(&e));
    } catch (...) {
        Log::Error(logger, QStringLiteral("processConnection() caught exception: ") + Log::ExceptionText(nullptr));
    }
    socket.close();
    return false;
}

bool SocketServer::dispatch(Request& request)
{
    const QByteArray& command = request.headers[kCommand];
    for (const char* prefix : {"GET /KIV_LINK", "GET /MODEL_LINK"})
        if (command.startsWith(prefix))
            return processKivLinkRequest(request, prefix);
    if (command.startsWith("POST /ExternalRequest"))
        return processExternalRequest(request);
    if (command.startsWith("POST /MessageProcessor/Synchronous"))
        return processSynchronousRequest(request);
    if (command.startsWith("POST /MessageProcessor/PostMessageBundle"))
        return processIncomingMessageBundle(request);
    if (command.startsWith("GET /MessageProcessor/NextMessageBundle"))
        return processMessageBundleRequest(request);
    if (command.startsWith("GET /MessageProcessor/SessionId"))
        return processSessionIdRequest(request);

    Log::Error(logger, QStringLiteral("processConnection() unexpected command: ") + QString::fromUtf8(command));
    q4pb::Msg_Ack ack;
    ack.set_reply_to_sequence_num(kAllOnes);
    ack.set_success(false);
    ack.set_error_string("not implemented yet:" + command.toStdString());
    writeProtobufToSocket(ack, request.socket);
    return false;
}

QUuid SocketServer::sessionIdOf(const Request& request)
{
    return Channel::DecodeId(request.headers.value("SessionId: "));
}

bool SocketServer::readBody(Request& request, QByteArray& body, QString& error, const QString& where)
{
    bool ok = false;
    const qint64 length = request.headers.value(kContentLength).trimmed().toLongLong(&ok);
    if (!ok || length < 0) {
        error = QStringLiteral("cannot parse Content-Length: ");
        return false;
    }
    if (length > Channel::kMaxBodyBytes) {
        error = QStringLiteral("Content-Length: %1 exceeds the limit of %2 bytes").arg(length).arg(Channel::kMaxBodyBytes);
        return false;
    }
    QTcpSocket& socket = request.socket;
    body.clear();
    body.reserve(int(length));
    while (body.size() < length) {
        if (socket.bytesAvailable() == 0 &&
            (request.deadline.hasExpired() || !socket.waitForReadyRead(int(request.deadline.remainingTime())))) {
            Log::Error(logger, where + QStringLiteral(" timeout or error reading request. %1").arg(int(socket.error())));
            break;
        }
        const QByteArray chunk = socket.read(length - body.size());
        if (chunk.isEmpty() && socket.state() != QAbstractSocket::ConnectedState)
            break;
        body += chunk;
    }
    if (body.size() < length) {
        error = QStringLiteral("Payload size mismatch.  Content-Length: %1  size received: %2").arg(length).arg(body.size());
        return false;
    }
    return true;
}

bool SocketServer::readProtobufFromSocket(google::protobuf::MessageLite& message, Request& request, QString& error)
{
    QByteArray body;
    if (!readBody(request, body, error, QStringLiteral("readProtobufFromSocket()")))
        return false;
    return Channel::ReadBody(body, message, &error);
}

qint64 SocketServer::writeAll(const QByteArray& bytes, QTcpSocket& socket)
{
    const qint64 accepted = socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(options.disconnectWaitMs)) {
    }
    return accepted;
}

bool SocketServer::writeProtobufToSocket(const google::protobuf::MessageLite& message, QTcpSocket& socket)
{
    QByteArray body;
    Channel::WriteBody(message, body);
    const QByteArray reply = Channel::FrameReply(Channel::kOctetStream, body);
    const qint64 written = writeAll(reply, socket);
    if (written != reply.size()) {
        Log::Error(logger, QStringLiteral("writeProtobufToSocket() bytesWritten != byteStr.size()  %1 vs %2")
                               .arg(qMax<qint64>(0, written - (reply.size() - body.size())))
                               .arg(body.size()));
        return false;
    }
    return true;
}

bool SocketServer::writeTextReply(const QByteArray& body, QTcpSocket& socket, const QString& where, const char* name)
{
    const QByteArray reply = Channel::FrameReply(Channel::kTextPlain, body);
    const qint64 written = qMax<qint64>(0, writeAll(reply, socket) - (reply.size() - body.size()));
    if (written == body.size())
        return true;
    Log::Error(logger, where + QStringLiteral(" bytesWritten != %1.size().  bytesWritten:%2  %1.size():%3")
                                   .arg(QLatin1String(name))
                                   .arg(written)
                                   .arg(body.size()));
    return false;
}

bool SocketServer::processSessionIdRequest(Request& request)
{
    Log::Trace(logger, QStringLiteral("++++ processSessionIdRequest() from sessionId: ") +
                           sessionIdOf(request).toString(QUuid::WithBraces));
    writeTextReply(Channel::EncodeId(messenger->GetSessionId()), request.socket,
                   QStringLiteral("processSessionIdRequest()"), "ba");
    return true;
}

bool SocketServer::processSynchronousRequest(Request& request)
{
    const QUuid id = sessionIdOf(request);
    Log::Trace(logger, QStringLiteral("processSynchronousRequest() sessionId: ") + id.toString(QUuid::WithBraces));
    q4pb::Message message;
    q4pb::Message reply;
    GuidHelper::ToProto(QUuid::createUuid(), reply.mutable_message_id());
    QString error;
    std::shared_ptr<SessionState> state;
    bool read = false;
    if (id != Channel::kNoSessionId && !(state = messenger->GetSessionState(id)))
        error = QStringLiteral("Cannot find SessionState");
    if (error.isEmpty() && !(read = readProtobufFromSocket(message, request, error)) && error.isEmpty())
        error = QStringLiteral("cannot read the request");
    if (read && !messageHandler)
        error = QStringLiteral("no handler for synchronous requests");

    if (error.isEmpty()) {
        *reply.mutable_reply_to_message_id() = message.message_id();
        messageHandler->HandleSynchronousMessage(message, reply, state);
        if (!reply.IsInitialized()) {
            const char* text = "messageHandler->HandleSynchronousMessage() did not fully initialize reply.";
            if (!reply.has_type())
                reply.set_type(q4pb::Message::UNKNOWN);
            reply.set_status(q4pb::Message::STATUS_ERROR);
            reply.set_error_string(text);
            Log::Error(logger, QStringLiteral("processSynchronousRequest() ") + QLatin1String(text) +
                                   QStringLiteral("\n\trequest: ") + SendThread::describeMessage(message));
            if (!reply.IsInitialized())
                Log::Error(logger, QStringLiteral("processSynchronousRequest() reply still not initialized after "
                                                  "error handler."));
        }
    } else {
        if (!reply.has_type())
            reply.set_type(q4pb::Message::UNKNOWN);
        reply.set_status(q4pb::Message::STATUS_ERROR);
        reply.set_error_string(error.toStdString());
        Log::Warn(logger, QStringLiteral("processSynchronousRequest() ") + error);
    }
    writeProtobufToSocket(reply, request.socket);
    return read;
}

bool SocketServer::processIncomingMessageBundle(Request& request)
{
    const QUuid id = sessionIdOf(request);
    Log::Trace(logger, QStringLiteral("processIncomingMessageBundle() sessionId: ") + id.toString(QUuid::WithBraces));
    std::shared_ptr<SessionState> state = messenger->GetSessionState(id);
    q4pb::MessageBundle bundle;
    QString error;
    bool read = false;
    if (!state)
        error = QStringLiteral("Cannot find SessionState");
    else if (!(read = readProtobufFromSocket(bundle, request, error)) && error.isEmpty())
        error = QStringLiteral("cannot read the bundle");

    q4pb::Msg_Ack ack;
    ack.set_success(true);
    ack.set_reply_to_sequence_num(0);
    if (!read) {
        ack.set_success(false);
        ack.set_error_string(error.toStdString());
        Log::Error(logger, error);
    } else {
        quint32 last = 0;
        for (const q4pb::Message& message : bundle.message()) {
            last = message.sequence_num();
            if (message.type() == q4pb::Message::MSG_CONNECTION_STATUS)
                Log::Warn(logger, QStringLiteral("Swallowing a Msg_ConnectionStatus from ") +
                                      id.toString(QUuid::WithBraces));
            else if (messageHandler)
                messageHandler->HandleIncomingMessage(message, state);
        }
        if (bundle.sender_disconnecting()) {
            Log::Info(logger, QStringLiteral("---- client disconnecting.  sessionId: ") + id.toString(QUuid::WithBraces));
            emit signal_ClientHasDisconnected(id.toString(QUuid::WithBraces));
        }
        ack.set_reply_to_sequence_num(last);
    }
    writeProtobufToSocket(ack, request.socket);
    return read;
}

bool SocketServer::processMessageBundleRequest(Request& request)
{
    const QUuid id = sessionIdOf(request);
    Log::Trace(logger, QStringLiteral("processMessageBundleRequest() sessionId: ") + id.toString(QUuid::WithBraces));
    q4pb::MessageBundle bundle;
    if (std::shared_ptr<SessionState> state = messenger->GetSessionState(id)) {
        state->FillMessageBundle(bundle);
    } else {
        Log::Error(logger, QStringLiteral("processMessageBundleRequest() no SessionState for sessionId: ") +
                               id.toString(QUuid::WithBraces));
        bundle.set_sender_disconnecting(true);
    }
    writeProtobufToSocket(bundle, request.socket);
    return true;
}

bool SocketServer::processKivLinkRequest(Request& request, const QByteArray& prefix)
{
    const QByteArray link = request.headers[kCommand].mid(prefix.size());
    const QByteArray response = messageHandler ? messageHandler->HandleLinkRequest(link) : QByteArray();
    return writeTextReply(response, request.socket, QStringLiteral("KIV_Messaging::SocketServer::processKivLinkRequest"),
                          "response");
}

bool SocketServer::processExternalRequest(Request& request)
{
    Log::Trace(logger, QStringLiteral("processExternalRequest()"));
    QByteArray body;
    QString error;
    if (!readBody(request, body, error, QStringLiteral("processExternalRequest()"))) {
        Log::Error(logger, QStringLiteral("processExternalRequest() :") + error);
        return false;
    }
    const QByteArray response = messageHandler ? messageHandler->HandleExternalRequest(body) : QByteArray();
    return writeTextReply(response, request.socket, QStringLiteral("processExternalRequest()"), "response");
}

}  // namespace KIV_Messaging

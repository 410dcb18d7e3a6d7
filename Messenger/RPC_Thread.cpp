/*
 * Runs a thread with its own network access manager and event loop, through which HTTP requests go
 * to one messaging server. The constructor derives the four endpoint URLs; run() creates the
 * manager, calls threadStarting(), serves events until the loop ends, then calls threadEnding()
 * and deletes the manager. Requests can therefore be sent only while run() holds a manager. Each
 * reply gets a size limit when it is sent, and a posted body is kept under its reply until
 * releasePayload() or the destructor frees it.
 */
#include "RPC_Thread.h"

#include "MessageChannel.h"
#include "Messenger.h"
#include "MessengerLog.h"
#include "NetworkErrors.h"

#include "Message.pb.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

#include <exception>

namespace KIV_Messaging {
namespace {

// How far past the body limit a reply's buffer reaches.
constexpr qint64 kReplyBufferSlack = qint64(1) << 20;

}  // namespace

RPC_Thread::RPC_Thread(Messenger* messenger, MessageHandler* handler, const QUrl& url, bool isSendThread)
    : logger(log4cxx::Logger::getLogger(isSendThread ? "KIV_Messaging.RPC_Thread/Send" : "KIV_Messaging.RPC_Thread/Recv")),
      isSendThread(isSendThread), options(messenger->Options()), messageHandler(handler), messenger(messenger)
{
    setObjectName(isSendThread ? QStringLiteral("RPC_Thread/Send") : QStringLiteral("RPC_Thread/Recv"));
    setServerURL(url);
    Log::Trace(logger, QStringLiteral("RPC_Thread() called by thread: ") + Log::CurrentThreadName());
}

// Both containers own what they point to: messages still queued, and bodies whose replies never
// went through releasePayload().
RPC_Thread::~RPC_Thread()
{
    Log::Trace(logger, QStringLiteral("~RPC_Thread() called by thread: ") + Log::CurrentThreadName());
    qDeleteAll(outQueue);
    qDeleteAll(pendingPayloads);
}

void RPC_Thread::setServerURL(const QUrl& url)
{
    serverUrl = url;
    // setPath replaces the whole path, so a path in the given URL is dropped while scheme, host
    // and port stay. DecodedMode takes a percent sign in the path literally.
    auto withPath = [&url](const char* path) {
        QUrl copy = url;
        copy.setPath(QLatin1String(path), QUrl::DecodedMode);
        return copy;
    };
    sessionIdUrl = withPath(Channel::kSessionIdPath);
    nextMessageBundleUrl = withPath(Channel::kNextMessageBundlePath);
    postMessageBundleUrl = withPath(Channel::kPostMessageBundlePath);
    synchronousUrl = withPath(Channel::kSynchronousPath);
    Log::Info(logger, QStringLiteral("SetServerURL(") + url.toString() + QLatin1Char(')'));
    for (const QUrl* u : {&sessionIdUrl, &synchronousUrl, &nextMessageBundleUrl, &postMessageBundleUrl})
        Log::Info(logger, u->toString());
}

void RPC_Thread::setRequestHeaders(QNetworkRequest& request, const QUuid& messageId, const QByteArray& contentType,
                                   qint64 contentLength) const
{
    request.setRawHeader("User-Agent", Channel::kUserAgent);
    request.setRawHeader("SessionId", Channel::EncodeId(messenger->GetSessionId()));
    request.setRawHeader("MessageId", Channel::EncodeId(messageId));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, contentLength);
    // Setting this header by hand also turns off Qt's automatic decompression, so the byte counts
    // checked in limitReplySize() are those of the body as sent.
    request.setRawHeader("Accept-Encoding", "identity");
}

void RPC_Thread::releasePayload(QNetworkReply* reply)
{
    QByteArray* body = nullptr;
    {
        std::lock_guard<std::mutex> lock(payloadMutex);
        // take() gives null for a reply without an entry, and deleting null does nothing, so a GET
        // reply or a second call is harmless. The lock covers only the table, not the delete.
        body = pendingPayloads.take(reply);
    }
    delete body;
}

void RPC_Thread::logNetworkError(const QString& where, int code) const
{
    Log::Error(logger, where + QStringLiteral(" Network Error: ") + NetworkErrorName(code));
}

// Takes ownership of `body`. A null one is replaced by an empty array, so that every post has an
// entry in pendingPayloads. The entry can be made only after post(), since the reply is its key.
QNetworkReply* RPC_Thread::sendHTTPPost(QNetworkRequest& request, QByteArray* body)
{
    if (!body) {
        Log::Warn(logger, QStringLiteral("sendHTTPPost() sending 0 length payload to ") + request.url().toString());
        body = new QByteArray;
    }
    Log::Debug(logger, QStringLiteral("sendHTTPPost() ") + request.url().toString());
    QNetworkReply* reply = networkAccessManager->post(request, *body);
    limitReplySize(reply);
    std::lock_guard<std::mutex> lock(payloadMutex);
    pendingPayloads.insert(reply, body);
    return reply;
}

QNetworkReply* RPC_Thread::sendHTTPGet(QNetworkRequest& request)
{
    QNetworkReply* reply = networkAccessManager->get(request);
    limitReplySize(reply);
    return reply;
}

void RPC_Thread::limitReplySize(QNetworkReply* reply)
{
    // The HTTP layer stops reading from the network once this much waits
    // unread; it lies past the limit, so an oversized body always shows
    // its excess before it stalls.
    reply->setReadBufferSize(Channel::kMaxBodyBytes + kReplyBufferSlack);
    // A body of exactly the limit passes. abort() finishes the reply with OperationCanceledError,
    // so it still reaches replyFinished(); the isRunning() test keeps later signals from logging
    // and aborting again.
    auto abortAbove = [this, reply](qint64 bytes, const char* what) {
        if (bytes <= Channel::kMaxBodyBytes || !reply->isRunning())
            return;
        Log::Error(logger, QStringLiteral("replyFinished() reply from ") + reply->url().path() +
                               QStringLiteral(" aborted: %1 %2 bytes, more than the limit of %3")
                                   .arg(QLatin1String(what))
                                   .arg(bytes)
                                   .arg(Channel::kMaxBodyBytes));
        reply->abort();
    };
    // An announced length over the limit ends the reply before its body is read. Without a
    // Content-Length the header is invalid, and only the readyRead check below applies. With the
    // reply as context, both connections end with it.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abortAbove] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            abortAbove(length.toLongLong(), "Content-Length");
    });
    // Nothing is read before the reply finishes, so what is available is
    // all that arrived.
    connect(reply, &QIODevice::readyRead, reply,
            [reply, abortAbove] { abortAbove(reply->bytesAvailable(), "received"); });
}

void RPC_Thread::run()
{
    Log::Trace(logger, QStringLiteral("run() called by thread: ") + objectName());
    // Created here and not in the constructor, because the manager must belong to the thread that
    // uses it and runs its event loop.
    networkAccessManager = new QNetworkAccessManager;
    // The channel runs on the loopback host: a proxy from the environment
    // must not carry it elsewhere.
    networkAccessManager->setProxy(QNetworkProxy::NoProxy);
    // This object belongs to the thread that constructed it, so an automatic connection would
    // queue the slots there; direct ones run them on this thread, where the manager and its
    // replies live.
    connect(networkAccessManager, &QNetworkAccessManager::finished, this, &RPC_Thread::replyFinished,
            Qt::DirectConnection);
    connect(networkAccessManager, &QNetworkAccessManager::sslErrors, this, &RPC_Thread::sslErrorsSlot,
            Qt::DirectConnection);
    connect(networkAccessManager, &QNetworkAccessManager::authenticationRequired, this,
            &RPC_Thread::authenticationRequired, Qt::DirectConnection);
    // An exception leaving run() would end the process. Once caught it ends the event loop
    // instead, and the cleanup below still takes place.
    try {
        threadStarting();
        exec();
    } catch (const std::exception& e) {
        Log::Error(logger, QStringLiteral("run() caught exception: ") + Log::ExceptionText(&e));
    } catch (...) {
        Log::Error(logger, QStringLiteral("run() caught exception: ") + Log::ExceptionText(nullptr));
    }
    // Called while the manager still exists; deleting the manager afterwards also deletes the
    // replies that are still its children.
    threadEnding();
    delete networkAccessManager;
    networkAccessManager = nullptr;
    Log::Trace(logger, QStringLiteral("run()  returned from exec()"));
}

// The authenticator is left unfilled, so no credentials are sent and the request fails with an
// authentication error.
void RPC_Thread::authenticationRequired(QNetworkReply*, QAuthenticator*)
{
    Log::Debug(logger, QStringLiteral("authentication required"));
}

void RPC_Thread::sslErrorsSlot(QNetworkReply*, const QList<QSslError>&)
{
    // The errors stay in force: the reply fails and is handled as a network error.
}

void RPC_Thread::readyRead()
{
    Log::Debug(logger, QStringLiteral("ready read()"));
}

// Qt passes -1 as `total` when the size is not known, and the line then shows that value.
void RPC_Thread::downloadProgress(qint64 received, qint64 total)
{
    Log::Debug(logger, QStringLiteral("downloadProgress(%1 of %2)").arg(received).arg(total));
}

void RPC_Thread::uploadProgress(qint64 sent, qint64 total)
{
    Log::Debug(logger, QStringLiteral("uploadProgress(%1 of %2)").arg(sent).arg(total));
}

void RPC_Thread::sslErrors(const QList<QSslError>&)
{
    Log::Debug(logger, QStringLiteral("sslErrors()"));
}

void RPC_Thread::error(QNetworkReply::NetworkError)
{
    Log::Debug(logger, QStringLiteral("error()"));
}

}  // namespace KIV_Messaging

/*
 * Runs a send thread and a receive thread for one server URL and steers them through posted events
 * and signals. Disconnects and connection errors reported by the receive thread are queued to the
 * messenger's slot helper, while the two send-thread signals block their emitter until the slot
 * has run. Teardown depends on its order: farewell, stop, quit, wait, delete.
 */
#include "Connection.h"

#include "Messenger.h"
#include "MessengerEvent.h"
#include "MessengerLog.h"
#include "ReceiveThread.h"
#include "SendThread.h"

#include <QCoreApplication>

namespace KIV_Messaging {

QString Connection::LoggerName(const QUrl& url)
{
    return QStringLiteral("KIV_Messaging.Connection[") + url.host(QUrl::FullyDecoded) + QLatin1Char(':') +
           QString::number(url.port()) + QLatin1Char(']');
}

Connection::Connection(const QUrl& url, Messenger* messenger, MessageHandler* handler)
    : messageHandler(handler), serverUrl(url),
      logger(log4cxx::Logger::getLogger(LoggerName(url).toStdString())),
      threadEndWaitMs(messenger->Options().threadEndWaitMs), farewellWaitMs(messenger->Options().farewellWaitMs)
{
    rpcReceiveThread = new ReceiveThread(messenger, handler, url, this);
    rpcReceiveThread->setObjectName(QStringLiteral("ReceiveThread"));
    // Queued, so the slot runs in the slot helper's thread and the receive thread does not wait
    // for it.
    QObject::connect(rpcReceiveThread, &ReceiveThread::signal_ServerHasDisconnected, messenger->SlotHelper(),
                     &MessengerSlotHelper::slot_ServerHasDisconnected, Qt::QueuedConnection);
    QObject::connect(rpcReceiveThread, &ReceiveThread::signal_ServerConnectionError, messenger->SlotHelper(),
                     &MessengerSlotHelper::slot_ServerConnectionError, Qt::QueuedConnection);
    // Each thread object lives in its own thread, so its events, slots and
    // replies are handled there; moved before it starts, so that nothing
    // reaches it on the wrong thread.
    rpcReceiveThread->moveToThread(rpcReceiveThread);
    rpcReceiveThread->start();

    rpcSendThread = new SendThread(messenger, handler, url);
    rpcSendThread->setObjectName(QStringLiteral("SendThread"));
    // A blocking queued signal must not be emitted from the send thread itself, which would
    // deadlock. Qt looks up the receiver's thread at emit time, so connecting before moveToThread
    // works.
    QObject::connect(rpcSendThread, &SendThread::signalSynchronousMessage, rpcSendThread,
                     &SendThread::_sendSynchronousMessage, Qt::BlockingQueuedConnection);
    QObject::connect(rpcSendThread, &SendThread::signalGetRemoteSessionId, rpcSendThread,
                     &SendThread::_getRemoteSessionId, Qt::BlockingQueuedConnection);
    rpcSendThread->moveToThread(rpcSendThread);
    rpcSendThread->start();

    startReceiving();
}

Connection::~Connection()
{
    if (farewell) {
        // Posted before quit, because an ended event loop would no longer handle it.
        QCoreApplication::postEvent(rpcSendThread, new MessengerEvent(MessengerEvent::Disconnect));
        rpcSendThread->WaitForFarewell(farewellWaitMs);
    }
    QCoreApplication::postEvent(rpcReceiveThread, new MessengerEvent(MessengerEvent::StopReceiving));
    // Both loops are asked to end before either is waited for, so the two shutdowns overlap.
    rpcReceiveThread->quit();
    rpcSendThread->quit();
    // Both event loops end as soon as their current handler returns; a
    // thread is waited for, never terminated (that would leave its locks
    // held and its HTTP client half torn down).
    for (RPC_Thread* thread : {static_cast<RPC_Thread*>(rpcSendThread), static_cast<RPC_Thread*>(rpcReceiveThread)}) {
        // The timeout only decides when the warning is logged; the second wait has no limit.
        if (thread->wait(ulong(threadEndWaitMs)))
            continue;
        Log::Warn(logger, QStringLiteral("~Connection() %1 still running after %2 ms; waiting for it")
                              .arg(thread == rpcSendThread ? QStringLiteral("rpcSendThread")
                                                           : QStringLiteral("rpcReceiveThread"))
                              .arg(threadEndWaitMs));
        thread->wait();
    }
    // Qt aborts when a running QThread is destroyed, so the deletes must follow the waits.
    delete rpcSendThread;
    delete rpcReceiveThread;
}

QUuid Connection::GetRemoteSessionId()
{
    // Only a non-null id is cached. After a failed request the caller gets a null id, and the next
    // call asks again.
    if (remoteSessionId.isNull()) {
        remoteSessionId = rpcSendThread->GetRemoteSessionId();
        if (remoteSessionId.isNull())
            Log::Error(logger, QStringLiteral(">>>>>>>> Connection::GetRemoteSessionId() does not have a valid remote "
                                              "session id."));
    }
    return remoteSessionId;
}

void Connection::startReceiving()
{
    // Qt takes ownership of the event and keeps it queued until the thread's event loop handles
    // it.
    QCoreApplication::postEvent(rpcReceiveThread, new MessengerEvent(MessengerEvent::StartReceiving));
}

}  // namespace KIV_Messaging

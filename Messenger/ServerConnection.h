#pragma once

// One connection accepted by the socket server, read and written with
// plain POSIX calls on its descriptor. Qt's socket classes close a
// connection as soon as the peer shuts its sending side, so a client that
// half-closes after a complete request would never see the reply; here
// the end of the peer's stream only ends the reading.
//
// One thread at a time uses a connection (the server's thread while the
// header block arrives, then one pool thread); Interrupt may be called from
// any thread while the connection is open. The descriptor is closed only by
// the destructor, so an interrupt never reaches a reused descriptor.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QtGlobal>

#include <atomic>

namespace KIV_Messaging {

class ServerConnection {
public:
    // Takes ownership of an accepted descriptor and makes it non-blocking.
    explicit ServerConnection(qintptr descriptor);
    ~ServerConnection();

    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    int Descriptor() const { return descriptor; }

    enum class Read { Data, NothingYet, EndOfStream, Failed };
    // Appends what has arrived, at most `max` bytes, without waiting.
    Read ReadAvailable(QByteArray& into, qint64 max);
    // Waits until bytes or the end of the stream can be read. False when
    // the deadline passed first or the connection failed.
    bool WaitReadable(const QDeadlineTimer& deadline);
    // Writes all of `bytes`, waiting up to `waitMs` whenever the peer takes
    // nothing. Returns how many bytes were written.
    qint64 WriteAll(const QByteArray& bytes, int waitMs);
    // Ends the exchange from this side: shuts the sending side (the reply
    // is complete). The peer's close is then awaited by reading with Drain.
    bool ShutdownSending();
    // Reads and drops what has arrived, without waiting: EndOfStream once
    // the peer has closed, NothingYet while it has not.
    Read Drain();
    // True when the peer has reset the connection (a loopback peer that
    // closed fully resets as soon as bytes reach it). The end of its stream
    // alone is no reset: a client that half-closed after its request still
    // reads the reply. Nothing is read or consumed. After Interrupt it
    // cannot tell and answers false.
    bool PeerReset();
    // Shuts the connection from another thread (how: SHUT_RD, SHUT_RDWR), so
    // that a wait on it returns at once.
    void Interrupt(int how);

    // errno of the last failure.
    int Error() const { return lastError; }

private:
    bool waitFor(short events, int ms);

    int descriptor;
    int lastError = 0;
    std::atomic<bool> interrupted{false};  // this side shut the connection
};

}  // namespace KIV_Messaging

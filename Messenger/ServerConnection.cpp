/*
 * Moves bytes over one non-blocking socket, with poll doing the waiting. Reads return at once, so
 * a reader pairs ReadAvailable with WaitReadable, while WriteAll waits for room by itself. When
 * one of these calls fails or times out, its return value says so and Error gives the errno.
 * PeerReset belongs before ShutdownSending, because afterwards a hangup no longer points to the
 * peer alone.
 */
#include "ServerConnection.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KIV_Messaging {

ServerConnection::ServerConnection(qintptr fd) : descriptor(int(fd))
{
    // The present flags are read first so that adding O_NONBLOCK keeps them. A failure here shows
    // only in Error.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        lastError = errno;
}

ServerConnection::~ServerConnection()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

ServerConnection::Read ServerConnection::ReadAvailable(QByteArray& into, qint64 max)
{
    // A recv of zero bytes returns 0, which would be taken below for the end of the stream.
    if (max <= 0)
        return Read::NothingYet;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(descriptor, buffer, size_t(qMin<qint64>(max, qint64(sizeof buffer))), 0);
        if (n > 0) {
            into.append(buffer, int(n));
            return Read::Data;
        }
        if (n == 0)
            return Read::EndOfStream;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Read::NothingYet;
        lastError = errno;
        return Read::Failed;
    }
}

bool ServerConnection::waitFor(short events, int ms)
{
    pollfd p{descriptor, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n > 0)
            return true;  // ready, or failed: the next call tells
        if (n == 0) {
            lastError = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            lastError = errno;
            return false;
        }
    }
}

bool ServerConnection::WaitReadable(const QDeadlineTimer& deadline)
{
    const qint64 remaining = deadline.remainingTime();  // -1: no deadline
    if (remaining == 0) {
        lastError = ETIMEDOUT;
        return false;
    }
    // poll takes an int, so a longer wait is cut to INT_MAX milliseconds, about 24 days; -1 makes
    // it wait without limit.
    return waitFor(POLLIN, remaining < 0 ? -1 : int(qMin<qint64>(remaining, INT_MAX)));
}

qint64 ServerConnection::WriteAll(const QByteArray& bytes, int waitMs)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which by default
        // ends the process.
        const ssize_t n =
            ::send(descriptor, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A negative waitMs becomes 0, since poll would take it as no limit.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, qMax(waitMs, 0)))
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            lastError = errno;
        break;
    }
    return written;
}

bool ServerConnection::ShutdownSending()
{
    if (::shutdown(descriptor, SHUT_WR) < 0) {
        lastError = errno;
        return false;
    }
    return true;
}

ServerConnection::Read ServerConnection::Drain()
{
    for (;;) {
        QByteArray dropped;
        const Read read = ReadAvailable(dropped, 16384);
        if (read != Read::Data)
            return read;
    }
}

bool ServerConnection::PeerReset()
{
    if (interrupted.load())
        return false;  // the shutdown is this side's own
    // A reset ends both directions (POLLHUP) or leaves an error (POLLERR);
    // a half-close only ends the peer's direction (POLLRDHUP). This side
    // has not shut its own sending yet, so POLLHUP is the peer's.
    pollfd p{descriptor, POLLIN, 0};
    for (;;) {
        // POLLERR and POLLHUP are reported even though only POLLIN is asked for, and the zero
        // timeout keeps this from waiting.
        const int n = ::poll(&p, 1, 0);
        if (n >= 0)
            return n > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
        if (errno != EINTR)
            return false;
    }
}

void ServerConnection::Interrupt(int how)
{
    // Set before the shutdown; in the other order, a PeerReset running in between could take this
    // side's hangup for the peer's.
    interrupted = true;
    ::shutdown(descriptor, how);
}

}  // namespace KIV_Messaging

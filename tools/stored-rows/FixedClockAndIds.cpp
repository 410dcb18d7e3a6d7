// Preloaded (LD_PRELOAD) into a program whose stored content is compared
// between two builds. It takes the place of Qt's clock and identifier
// sources for every call the program makes into Qt:
// - QUuid::createUuid() returns version-4 identifiers made from a counter
//   that starts at 1 in each process, so the n-th identifier a run makes is
//   the same in every run;
// - QDateTime::currentDateTimeUtc() and currentDateTime() return one fixed
//   instant, so a value that is stamped once or once per record reads the
//   same; currentMSecsSinceEpoch() and currentSecsSinceEpoch() agree.
// Calls Qt makes inside its own library are not affected. Timers
// (QElapsedTimer) are left alone: nothing stores them.

#include <QDateTime>
#include <QUuid>

#include <atomic>

namespace {
std::atomic<quint64> counter{0};
constexpr qint64 kFixedMSecs = 1767225600000LL;  // 2026-01-01T00:00:00Z
}  // namespace

QUuid QUuid::createUuid()
{
    const quint64 n = ++counter;
    // Version 4, variant DCE, the counter in the last eight bytes.
    return QUuid(0x5e1ec7ed, 0x0000, 0x4000, 0x80, 0x00, uchar(n >> 40), uchar(n >> 32), uchar(n >> 24),
                 uchar(n >> 16), uchar(n >> 8), uchar(n));
}

QDateTime QDateTime::currentDateTimeUtc()
{
    return QDateTime::fromMSecsSinceEpoch(kFixedMSecs, Qt::UTC);
}

QDateTime QDateTime::currentDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(kFixedMSecs, Qt::UTC).toLocalTime();
}

qint64 QDateTime::currentMSecsSinceEpoch() noexcept
{
    return kFixedMSecs;
}

qint64 QDateTime::currentSecsSinceEpoch() noexcept
{
    return kFixedMSecs / 1000;
}

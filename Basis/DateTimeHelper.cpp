/*
 * Moves times between QDateTime, protobuf messages and database text, with UTC as the common
 * ground. Bad input is treated by direction: conversions that write a message or text put in the
 * InvalidTime() constant, while those that produce a QDateTime return an invalid one. The constant
 * is itself a valid time, so reading it back gives 1800-01-01 and not an invalid QDateTime.
 */
#include "DateTimeHelper.h"

#include "ConsoleOutput.h"
#include "DateTime.pb.h"

namespace DateTimeHelper {

namespace {

// The quotes make T a literal letter. The pattern has no zone mark, so a time must be in UTC
// before it is formatted.
const QString kTextPattern = QStringLiteral("yyyy-MM-dd'T'hh:mm:ss");

}  // namespace

const QDateTime& InvalidTime()
{
    static const QDateTime constant(QDate(1800, 1, 1), QTime(0, 0, 0, 0), Qt::UTC);
    return constant;
}

QDateTime Convert(const q4pb::DateTime& dateTime_pb)
{
    const bool dateValid = QDate::isValid(dateTime_pb.year(), dateTime_pb.month(), dateTime_pb.day());
    const bool timeValid = QTime::isValid(dateTime_pb.hour(), dateTime_pb.minute(),
                                          dateTime_pb.second(), dateTime_pb.millisecond());
    // Both checks report before the return, so a message with month 13 and hour 25 prints two
    // lines.
    if (!dateValid) {
        ConsoleOutput::PrintLine(
            "Error: Invalid date in DateTimeHelper::Convert(q4pb::DateTime dateTime_pb)  " +
            dateTime_pb.DebugString());
    }
    if (!timeValid) {
        ConsoleOutput::PrintLine(
            "Error: Invalid time in DateTimeHelper::Convert(q4pb::DateTime dateTime_pb)  " +
            dateTime_pb.DebugString());
    }
    // QDateTime would take an invalid time of day as midnight: refuse it here.
    if (!dateValid || !timeValid)
        return QDateTime();
    return QDateTime(QDate(dateTime_pb.year(), dateTime_pb.month(), dateTime_pb.day()),
                     QTime(dateTime_pb.hour(), dateTime_pb.minute(), dateTime_pb.second(),
                           dateTime_pb.millisecond()),
                     Qt::UTC);
}

void Convert(const QDateTime& dateTime, q4pb::DateTime& dateTime_pb)
{
    QDateTime utc;
    if (!dateTime.isValid()) {
        ConsoleOutput::PrintLine(
            "Error: Invalid QDateTime in DateTimeHelper::Convert(const QDateTime& dateTime, "
            "q4pb::DateTime& dateTime_pb)  ");
        utc = InvalidTime();
    } else {
        utc = dateTime.toUTC();
    }
    // Date and time both come from the converted value, because the shift can change the day:
    // 2024-03-01 00:30 at UTC+1 is written as 2024-02-29 23:30.
    const QDate date = utc.date();
    const QTime time = utc.time();
    dateTime_pb.set_year(date.year());
    dateTime_pb.set_month(date.month());
    dateTime_pb.set_day(date.day());
    dateTime_pb.set_hour(time.hour());
    dateTime_pb.set_minute(time.minute());
    dateTime_pb.set_second(time.second());
    dateTime_pb.set_millisecond(time.msec());
}

// The pointer must not be null, as it is dereferenced at once.
void Convert(const QDateTime& dateTime, q4pb::DateTime* dateTime_pb)
{
    Convert(dateTime, *dateTime_pb);
}

QString ToISO8601String(const QDateTime& dateTime)
{
    QDateTime utc;
    if (!dateTime.isValid()) {
        ConsoleOutput::PrintLine("Error: Invalid QDateTime in DateTimeHelper::ToISO8601String()  ");
        utc = InvalidTime();
    } else {
        utc = dateTime.timeSpec() == Qt::UTC ? dateTime : dateTime.toUTC();
    }
    return utc.toString(kTextPattern);
}

QString ToISO8601String(const q4pb::DateTime& dateTime_pb)
{
    // The fields are written as they are, without a range check: a message
    // with every field of the text is taken at its word. The millisecond is
    // not part of the text.
    const bool complete = dateTime_pb.has_year() && dateTime_pb.has_month() && dateTime_pb.has_day()
                          && dateTime_pb.has_hour() && dateTime_pb.has_minute() && dateTime_pb.has_second();
    if (!complete) {
        ConsoleOutput::PrintLine("Error: Invalid q4pb::DateTime in DateTimeHelper::ToISO8601String()  ");
        return InvalidTime().toString(kTextPattern);
    }
    // Year 2024, month 3, day 5 and 7:08:09 give 2024-03-05T07:08:09. The casts make the arguments
    // match %ld whatever integer type the message uses.
    return QString::asprintf("%04ld-%02ld-%02ldT%02ld:%02ld:%02ld", long(dateTime_pb.year()),
                             long(dateTime_pb.month()), long(dateTime_pb.day()), long(dateTime_pb.hour()),
                             long(dateTime_pb.minute()), long(dateTime_pb.second()));
}

QDateTime FromISO8601String(const QString& text)
{
    // Date and time are parsed apart and joined as UTC, so a wall-clock time
    // that the local zone skips (a daylight-saving gap) still parses as is.
    if (text.size() != 19 || text.at(10) != QLatin1Char('T'))
        return QDateTime();
    // The length check fixes the split: ten characters of date, T at index 10, then eight of time
    // from index 11. A trailing Z makes 20 characters and is refused.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
    // 2024-02-30T10:00:00 has the right shape but stops here, as that date does not exist.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace DateTimeHelper

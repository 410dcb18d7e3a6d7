#pragma once

// Times in memory (QDateTime), in messages (q4pb::DateTime, UTC wall-clock
// values without zone) and as database text ("yyyy-MM-dd'T'hh:mm:ss", UTC).
// A time that cannot be represented is written as the invalid-time constant
// 1800-01-01 00:00:00.000 UTC, with an error line on standard output.

#include <QDateTime>
#include <QString>

namespace q4pb {
class DateTime;
}

namespace DateTimeHelper {

// 1800-01-01 00:00:00.000 UTC.
const QDateTime& InvalidTime();

// The fields read as UTC wall-clock values, whatever the machine's zone. An
// invalid date or time of day prints its error line and gives an invalid
// QDateTime.
QDateTime Convert(const q4pb::DateTime& dateTime_pb);

// Writes all seven fields of the time converted to UTC (the invalid-time
// constant, with an error line, for an invalid input).
void Convert(const QDateTime& dateTime, q4pb::DateTime& dateTime_pb);
void Convert(const QDateTime& dateTime, q4pb::DateTime* dateTime_pb);

// UTC text without fraction; milliseconds are dropped, not rounded.
QString ToISO8601String(const QDateTime& dateTime);
// The six fields as "%04ld-%02ld-%02ldT%02ld:%02ld:%02ld" when year to second
// are all set; otherwise an error line and the invalid-time constant's text.
QString ToISO8601String(const q4pb::DateTime& dateTime_pb);

// Parses exactly "yyyy-MM-dd'T'hh:mm:ss" as UTC; anything else gives an
// invalid QDateTime, silently.
QDateTime FromISO8601String(const QString& text);

}  // namespace DateTimeHelper

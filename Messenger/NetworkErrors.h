#pragma once

// The two texts the library gives a network error: the short code names of
// the messaging loggers, and the full Qt enumerator names of the log front
// end's lines.

#include <QString>

class QNetworkReply;

namespace KIV_Messaging {

// The name logNetworkError writes for a code; empty for codes it does not name.
QString NetworkErrorName(int code);

// "QNetworkReply::" + the enumerator's name for every code Qt 5 defines,
// "QNetworkReply::Unknown NetworkError: " + the code otherwise, and
// "QNetworkReply == nullptr" without a reply.
QString NetworkErrorText(const QNetworkReply* reply);
QString NetworkErrorText(int code);

}  // namespace KIV_Messaging

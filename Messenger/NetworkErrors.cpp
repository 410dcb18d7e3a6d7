/*
 * Turns network error codes into log text in two ways: a fixed table gives short names, while Qt's
 * meta-object data gives full enumerator names. The two can differ for one code: 0 reads "No
 * Error" from the table and "QNetworkReply::NoError" from Qt.
 */
#include "NetworkErrors.h"

#include <QMetaEnum>
#include <QNetworkReply>

namespace KIV_Messaging {
namespace {

struct Name {
    int code;
    const char* name;
};

// The codes the loggers name; every other code has an empty name.
const Name kShortNames[] = {
    {0, "No Error"},
    {1, "ConnectionRefusedError"},
    {2, "RemoteHostClosedError"},
    {3, "HostNotFoundError"},
    {4, "TimeoutError"},
    {5, "OperationCanceledError"},
    {6, "SslHandshakeFailedError"},
    {99, "UnknownNetworkError"},
    {101, "ProxyConnectionRefusedError"},
    {102, "ProxyConnectionClosedError"},
    {103, "ProxyNotFoundError"},
    {104, "ProxyTimeoutError"},
    {105, "ProxyAuthenticationRequiredError"},
    {199, "UnknownProxyError"},
    {201, "ContentAccessDenied"},
    {202, "ContentOperationNotPermittedError"},
    {203, "ContentNotFoundError"},
    {204, "AuthenticationRequiredError"},
    {299, "UnknownContentError"},
    {301, "ProtocolUnknownError"},
    {302, "ProtocolInvalidOperationError"},
    {399, "ProtocolFailure"},
};

}  // namespace

QString NetworkErrorName(int code)
{
    // Code 7, for example, is not in the table, so the loop runs out and the null string below is
    // returned.
    for (const Name& n : kShortNames)
        if (n.code == code)
            return QLatin1String(n.name);
    return QString();
}

QString NetworkErrorText(int code)
{
    const QMetaEnum names = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    // valueToKey gives null for a value without an enumerator, which leads to the fallback with
    // the number.
    if (const char* name = names.valueToKey(code))
        return QStringLiteral("QNetworkReply::") + QLatin1String(name);
    return QStringLiteral("QNetworkReply::Unknown NetworkError: ") + QString::number(code);
}

QString NetworkErrorText(const QNetworkReply* reply)
{
    if (!reply)
        return QStringLiteral("QNetworkReply == nullptr");
    return NetworkErrorText(int(reply->error()));
}

}  // namespace KIV_Messaging

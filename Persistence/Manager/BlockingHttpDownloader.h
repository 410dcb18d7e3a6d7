#pragma once

// One blocking HTTP GET of a file into place. startDownload() sends the
// request and processes the calling thread's events until the transfer has
// ended, so other work queued on that thread runs meanwhile.
//
// The body goes into a temporary file beside the destination and replaces
// nothing until it is complete and, when a checker is set, has passed it;
// then it is renamed to the destination. Redirects are followed at most
// kMaxRedirects times and only within the origin (scheme, host and port) of
// the first request, so the request headers never reach another server; the
// body of a redirect answer is discarded. The transfer fails when no data
// arrives for the request timeout, also before the first byte.
//
// Header values are never logged.

#include <functional>

#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>

class JobProgressReporterHelper;
class QNetworkAccessManager;
class QTemporaryFile;

class BlockingHttpDownloader : public QObject {
    Q_OBJECT

public:
    static const int kMaxRedirects = 5;
    static const int kDefaultRequestTimeoutMs = 300000;

    // Returns true when the finished file at the given path may replace the
    // destination; fills the reason otherwise.
    using FileChecker = std::function<bool(const QString& path, QString& reason)>;

    BlockingHttpDownloader(const QString& baseAddress, const QString& fileName, const QString& destinationPath,
                           const QHash<QString, QString>& headers, JobProgressReporterHelper* progress,
                           const QString& title);
    ~BlockingHttpDownloader() override;

    void setRequestTimeout(int milliseconds) { requestTimer->setInterval(milliseconds); }
    void setFileChecker(FileChecker checker) { fileChecker = std::move(checker); }

    // True when a file is at the destination afterwards: already there, or
    // downloaded, checked and moved into place by this call.
    bool startDownload();

signals:
    void signal_get(QUrl request);
    void signal_processUpdate(qint64 bytesReceived, qint64 bytesTotal);

public slots:
    void slot_sslErrors(QNetworkReply* reply, QList<QSslError> errors);
    void slot_readyRead();
    void slot_finished();
    void slot_processUpdate(qint64 bytesReceived, qint64 bytesTotal);
    void slot_get(QUrl request);
    void slot_requestTimeout();
    void slot_error(QNetworkReply::NetworkError error);

private:
    void sendRequest(const QUrl& address);
    void releaseReply();
    void endTransfer();
    void failTransfer();
    bool writeAvailable();
    bool isRedirect() const;
    QString replyErrorText() const;

    QString baseAddress;
    QString fileName;
    QString destinationPath;
    JobProgressReporterHelper* progress;
    QString title;
    QHash<QString, QString> headers;
    bool running = true;
    bool succeeded = false;
    QTimer* requestTimer;
    QNetworkAccessManager* networkAccessManager;
    QNetworkReply* currentReply = nullptr;
    QTemporaryFile* temporaryFile = nullptr;
    QUrl firstAddress;
    int redirectsFollowed = 0;
    FileChecker fileChecker;
};

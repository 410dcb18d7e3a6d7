/*
 * Runs one GET as a chain of Qt slots while startDownload() keeps the calling thread in an event
 * loop. signal_get leads to slot_get() and sendRequest(). slot_readyRead() and slot_finished()
 * then move the body into the temporary file through writeAvailable(), and a redirect goes round
 * through sendRequest() again. Success and failure both pass through endTransfer(), which clears
 * the running flag that the loop waits on. One object serves one transfer, as nothing sets that
 * flag back to true.
 */
#include "BlockingHttpDownloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryFile>

#include "JobProgressReporter.h"
#include "Log/KIVlog.h"

namespace {

void logLine(const QString& text) { KIVlog::log(KIVlog::General, KIVlog::Info, text); }

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// Scheme and host compare without case. A step from http to https on the same host already counts
// as another origin, because the schemes differ.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

}  // namespace

// Nothing is sent yet: the constructor only wires the slots and sets up the timer, so the timeout
// and the file checker can still be set before startDownload(). A null progress pointer turns
// percentage reports off.
BlockingHttpDownloader::BlockingHttpDownloader(const QString& baseAddress, const QString& fileName,
                                               const QString& destinationPath, const QHash<QString, QString>& headers,
                                               JobProgressReporterHelper* progress, const QString& title)
    : baseAddress(baseAddress), fileName(fileName), destinationPath(destinationPath), progress(progress),
      title(title), headers(headers)
{
    logLine(QStringLiteral("Download: ") + baseAddress + QLatin1Char(' ') + fileName + QLatin1Char(' ')
            + destinationPath);
    networkAccessManager = new QNetworkAccessManager(this);
    connect(networkAccessManager, &QNetworkAccessManager::sslErrors, this, &BlockingHttpDownloader::slot_sslErrors);
    connect(this, &BlockingHttpDownloader::signal_get, this, &BlockingHttpDownloader::slot_get);
    requestTimer = new QTimer(this);
    requestTimer->setInterval(kDefaultRequestTimeoutMs);
    connect(requestTimer, &QTimer::timeout, this, &BlockingHttpDownloader::slot_requestTimeout);
}

// The running flag starts as true, so an object that never sent a request comes through here too;
// failTransfer() copes because it checks the file and the reply for null.
BlockingHttpDownloader::~BlockingHttpDownloader()
{
    if (running)
        failTransfer();
}

bool BlockingHttpDownloader::startDownload()
{
    if (QFileInfo::exists(destinationPath))
        return true;
    const QUrl address = QUrl::fromUserInput(baseAddress + fileName);
    logLine(QStringLiteral("startDownload: ") + address.toString());
    if (!address.isValid()) {
        logLine(QStringLiteral("Invalid URL, skipping"));
        return false;
    }
    emit signal_get(address);
    // Each pass sleeps until an event arrives. The request timer supplies one even when the
    // network stays silent, so the wait ends.
    while (running)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return succeeded;
}

void BlockingHttpDownloader::slot_get(QUrl request)
{
    // The temporary file lies beside the destination, so the final rename
    // stays within one file system and never leaves a partial destination.
    const QString folder = QFileInfo(destinationPath).absolutePath();
    QDir().mkpath(folder);
    temporaryFile = new QTemporaryFile(folder + QStringLiteral("/download-XXXXXX.part"));
    // Removal is done by hand in failTransfer(); deleting the QTemporaryFile object in
    // endTransfer() leaves the disk alone.
    temporaryFile->setAutoRemove(false);
    firstAddress = request;
    logLine(QStringLiteral("Requesting ") + request.toString());
    logLine(QStringLiteral("Writing to temp file ") + temporaryFile->fileName());
    sendRequest(request);
}

void BlockingHttpDownloader::sendRequest(const QUrl& address)
{
    QNetworkRequest request(address);
    // Qt must not follow redirects itself, because slot_finished() has to count them and compare
    // origins before the headers are sent again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    currentReply = networkAccessManager->get(request);
    connect(currentReply, &QNetworkReply::finished, this, &BlockingHttpDownloader::slot_finished);
    connect(currentReply, &QNetworkReply::readyRead, this, &BlockingHttpDownloader::slot_readyRead);
    connect(currentReply, &QNetworkReply::downloadProgress, this, &BlockingHttpDownloader::slot_processUpdate);
    connect(currentReply, &QNetworkReply::errorOccurred, this, &BlockingHttpDownloader::slot_error);
    // A server that accepts the request and never answers times out too.
    requestTimer->start();
}

void BlockingHttpDownloader::releaseReply()
{
    if (!currentReply)
        return;
    // Disconnecting comes first because abort() emits signals of its own, which would otherwise
    // re-enter slot_error() or slot_finished() during the clean-up.
    currentReply->disconnect(this);
    if (currentReply->isRunning())
        currentReply->abort();
    // This often runs inside a slot called by the reply itself, so the reply is deleted later from
    // the event loop and not on the spot.
    currentReply->deleteLater();
    currentReply = nullptr;
}

void BlockingHttpDownloader::endTransfer()
{
    requestTimer->stop();
    delete temporaryFile;
    temporaryFile = nullptr;
    releaseReply();
    running = false;
}

void BlockingHttpDownloader::failTransfer()
{
    if (temporaryFile) {
        temporaryFile->close();
        // The name is empty until the file has been opened, which happens with the first body
        // bytes; before that there is nothing to remove.
        if (!temporaryFile->fileName().isEmpty())
            QFile::remove(temporaryFile->fileName());
    }
    endTransfer();
}

bool BlockingHttpDownloader::isRedirect() const
{
    // Without an HTTP status the attribute converts to 0, which is no redirect. Callers make sure
    // that currentReply is not null.
    const int status = currentReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString BlockingHttpDownloader::replyErrorText() const
{
    // Both values go into one arg() call, so an encoded "%2F" in the address is not taken for the
    // placeholder %2. The text must be built before failTransfer(), which drops the reply.
    return QStringLiteral("NetworkManager::slot_replyFinished(): %1 :: %2")
        .arg(currentReply ? QString::fromUtf8(currentReply->url().toEncoded()) : QString(),
             currentReply ? currentReply->errorString() : QString());
}

void BlockingHttpDownloader::slot_readyRead()
{
    requestTimer->start();
    if (!currentReply)
        return;
    if (isRedirect()) {
        currentReply->readAll();  // a redirect's body is not part of the file
        return;
    }
    writeAvailable();
}

bool BlockingHttpDownloader::writeAvailable()
{
    while (currentReply->bytesAvailable() > 0) {
        // One read takes at most 2147483647 bytes; the loop fetches the rest.
        const QByteArray bytes = currentReply->read(qMin<qint64>(currentReply->bytesAvailable(), 2147483647));
        if (bytes.isEmpty()) {
            logLine(QStringLiteral("Failed to read data from available reply"));
            return false;
        }
        if (!temporaryFile->isOpen() && !temporaryFile->open()) {
            logLine(QStringLiteral("Failed to write data to temp file: ") + temporaryFile->fileName());
            return false;
        }
        qint64 written = 0;
        // A write may accept only part of the block: of 100 bytes, 60 may go first and the
        // remaining 40 in the next round.
        while (written < bytes.size()) {
            const qint64 n = temporaryFile->write(bytes.constData() + written, bytes.size() - written);
            if (n <= 0) {
                logLine(QStringLiteral("Failed to write data to temp file: ") + temporaryFile->fileName());
                return false;
            }
            written += n;
        }
    }
    return true;
}

void BlockingHttpDownloader::slot_processUpdate(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!progress || bytesTotal <= 0)
        return;  // no percentage without a known size
    // The cast cuts the fraction off: 999 of 1000 bytes show as 99%, and 100% appears only when
    // everything has arrived.
    const int percent = static_cast<int>(static_cast<double>(bytesReceived) * 100.0 / static_cast<double>(bytesTotal));
    progress->reportStatus(title + QStringLiteral(": ") + QString::number(percent) + QLatin1Char('%'));
}

void BlockingHttpDownloader::slot_finished()
{
    requestTimer->stop();
    if (!currentReply)
        return;
    if (currentReply->error() != QNetworkReply::NoError) {
        logLine(QStringLiteral("Request error: ") + replyErrorText());
        failTransfer();
        return;
    }
    if (isRedirect()) {
        const QByteArray target = currentReply->rawHeader("Location");
        const QUrl location = target.isEmpty() ? QUrl() : currentReply->url().resolved(QUrl(QString::fromUtf8(target)));
        // Counting comes before comparing, so five redirects are followed and the sixth fails.
        if (++redirectsFollowed > kMaxRedirects) {
            logLine(QStringLiteral("Too many redirects, giving up at ") + location.toString());
            failTransfer();
            return;
        }
        if (!location.isValid() || !sameOrigin(location, firstAddress)) {
            logLine(QStringLiteral("Redirect to another origin refused: ") + location.toString());
            failTransfer();
            return;
        }
        releaseReply();
        if (temporaryFile->isOpen())
            temporaryFile->resize(0);
        sendRequest(location);
        logLine(QStringLiteral("FSQ Received redirect: %1").arg(location.toString()));
        return;
    }
    // Bytes that no readyRead has handed over yet are drained here, before the reply is released.
    if (!writeAvailable()) {
        logLine(QStringLiteral("Read error: ") + replyErrorText());
        failTransfer();
        return;
    }
    logLine(QStringLiteral("Download complete"));
    releaseReply();
    // Both values are taken before close(), after which isOpen() would be false. An empty body
    // never opened the file and so ends without success.
    const bool opened = temporaryFile->isOpen();
    const QString temporaryPath = temporaryFile->fileName();
    temporaryFile->close();
    if (!opened || !QFileInfo::exists(temporaryPath)) {
        logLine(QStringLiteral("Temp file missing!"));
        endTransfer();
        return;
    }
    QString reason;
    // The file is already closed here, so the checker sees all buffered bytes on disk.
    if (fileChecker && !fileChecker(temporaryPath, reason)) {
        logLine(QStringLiteral("Downloaded file refused: ") + reason);
        failTransfer();
        return;
    }
    QDir().mkpath(QFileInfo(destinationPath).absolutePath());
    // QFile::rename does not overwrite: a file that appeared at the destination during the
    // transfer makes this fail, and the temporary file is then removed.
    if (QFile::rename(temporaryPath, destinationPath)) {
        logLine(QStringLiteral("Temp file renamed to ") + destinationPath);
        succeeded = true;
        endTransfer();
    } else {
        logLine(QStringLiteral("Could not move temp file to document cache!"));
        failTransfer();
    }
}

// failTransfer() disconnects the reply, so slot_finished() does not run afterwards for the same
// error.
void BlockingHttpDownloader::slot_error(QNetworkReply::NetworkError)
{
    logLine(QStringLiteral("Request error: ") + replyErrorText());
    failTransfer();
}

void BlockingHttpDownloader::slot_requestTimeout()
{
    failTransfer();
}

void BlockingHttpDownloader::slot_sslErrors(QNetworkReply*, QList<QSslError>)
{
    // The certificate errors stay in force: the reply ends with an error.
}

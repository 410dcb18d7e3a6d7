// The initial project cache download and the "Key" header it carries.

#include "PersistenceManager_SQL.h"

#include <memory>

#include <QDateTime>
#include <QFile>
#include <QSqlError>

#include <openssl/evp.h>

#include "BlockingHttpDownloader.h"
#include "DateTimeHelper.h"
#include "Log/KIVlog.h"

// DownloadInitialProjectCache looks up both settings by these exact strings under the one shared
// type, so changing a literal here makes it miss values already stored in the master.
const char* const PersistenceManager_SQL::kDownloadKeyLookupKey = "InitialCacheDownloadKey";
const char* const PersistenceManager_SQL::kDownloadIvLookupKey = "InitialCacheDownloadIV";
const char* const PersistenceManager_SQL::kDownloadLookupType = "initial_cache_download";

namespace {

void logLine(const QString& text) { KIVlog::log(KIVlog::General, KIVlog::Info, text); }

// 16 bytes from 32 hexadecimal digits, or empty.
QByteArray cipherBytes(const QString& hex)
{
    const QString text = hex.trimmed();
    if (text.size() != 32)
        return {};
    // QByteArray::fromHex skips characters it cannot decode instead of failing, so a stray letter
    // such as "g" has to be caught here or the result would come out shorter than 16 bytes.
    for (const QChar c : text)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return {};
    return QByteArray::fromHex(text.toLatin1());
}

}  // namespace

// Encrypts the time text with AES-128-CBC and returns it as hex; a 19-character time becomes 32
// bytes and so 64 digits. An empty string signals failure, which the caller turns into a refused
// download.
QString PersistenceManager_SQL::ComputeDownloadKeyHeader(const QByteArray& key, const QByteArray& iv,
                                                         const QDateTime& now)
{
    // OpenSSL gets bare pointers and reads 16 bytes through each, so a shorter array would be read
    // past its end.
    if (key.size() != 16 || iv.size() != 16)
        return {};
    const QByteArray text = DateTimeHelper::ToISO8601String(now).toUtf8();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    if (!context)
        return {};
    // PKCS#7 padding (the cipher's default) extends 19 bytes to 32.
    QByteArray out(text.size() + 16, '\0');
    // EncryptUpdate writes whole blocks only: for 19 bytes it sets length to 16. EncryptFinal_ex
    // then writes the other 3 bytes plus 13 of padding at offset 16 and sets tail to 16.
    int length = 0;
    int tail = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()))
            != 1
        || EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                             reinterpret_cast<const unsigned char*>(text.constData()), text.size())
            != 1
        || EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &tail) != 1)
        return {};
    // The buffer was sized for the worst case, 35 bytes for a 19-byte text; without the cut to 32
    // the unused zeros would end up in the hex.
    out.resize(length + tail);
    return QString::fromLatin1(out.toHex());
}

bool PersistenceManager_SQL::IsUsableSQLiteFile(const QString& path, QString& reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot read ") + path;
        return false;
    }
    const QByteArray header = file.read(16);
    file.close();
    // SQLite opens an empty file as a valid empty database, so the header is tested first. The
    // explicit length keeps the terminating zero, which is the 16th byte of the signature.
    if (header != QByteArray("SQLite format 3\0", 16)) {
        reason = QStringLiteral("not an SQLite database");
        return false;
    }
    // Qt replaces an existing connection of the same name, so each check uses a fresh one.
    const QString connection = QStringLiteral("integrity check ") + QUuid::createUuid().toString();
    bool ok = false;
    {
        // The inner block destroys the query and the database handle before removeDatabase runs;
        // Qt requires that no handle to the connection is still alive then.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!database.open()) {
            reason = GetDatabaseErrorText(database);
        } else {
            QSqlQuery query(database);
            // A sound database yields the single row "ok"; otherwise the rows describe problems,
            // and only the first goes into reason.
            if (!query.exec(QStringLiteral("PRAGMA integrity_check")) || !query.next())
                reason = GetQueryErrorText(query);
            else if (query.value(0).toString() != QLatin1String("ok"))
                reason = QStringLiteral("integrity check: ") + query.value(0).toString();
            else
                ok = true;
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool PersistenceManager_SQL::DownloadInitialProjectCache(const QUuid& projectId, JobProgressReporterHelper* progress,
                                                         const QString& title)
{
    const QString baseAddress = loginUrl + QStringLiteral("/CFS/");
    const QString fileName = GetProjectDatabaseName(projectId);
    const QString destination = GetDatabasePath(fileName);

    // The cipher key and vector are settings of the deployment, kept in the
    // master; without them no request is made.
    QString keyText;
    QString ivText;
    GetGenericLookupValue(QLatin1String(kDownloadKeyLookupKey), QLatin1String(kDownloadLookupType), keyText);
    GetGenericLookupValue(QLatin1String(kDownloadIvLookupKey), QLatin1String(kDownloadLookupType), ivText);
    const QByteArray key = cipherBytes(keyText);
    const QByteArray iv = cipherBytes(ivText);
    // A missing, wrongly sized or non-hexadecimal setting comes back from cipherBytes as empty, so
    // this one test covers them all.
    if (key.isEmpty() || iv.isEmpty()) {
        logLine(QStringLiteral("Initial project cache download refused: no valid download key and vector are "
                               "configured in the master (GenericLookup type \"%1\")")
                    .arg(QLatin1String(kDownloadLookupType)));
        return false;
    }
    const QString keyHeader = ComputeDownloadKeyHeader(key, iv, QDateTime::currentDateTimeUtc());
    if (keyHeader.isEmpty()) {
        logLine(QStringLiteral("Initial project cache download refused: the Key header could not be made"));
        return false;
    }

    BlockingHttpDownloader downloader(baseAddress, fileName, destination, {{QStringLiteral("Key"), keyHeader}},
                                      progress, title);
    downloader.setRequestTimeout(downloadTimeoutMs);
    // The timeout and the checker must be set before startDownload, whose result is returned
    // unchanged.
    downloader.setFileChecker(&PersistenceManager_SQL::IsUsableSQLiteFile);
    return downloader.startDownload();
}

/*
 * Turns a local file into database rows: numbered chunk rows first, then one info row that
 * describes them. StoreFile settles the ids, fills the info message with name, type, cache path
 * and fingerprint, then pulls chunks from a SequentialChunkReader and stores each before asking
 * for the next. The chunk count and size come from that loop, so the info row is written last and
 * only after every chunk was stored. The two suffix helpers work on the path text alone and never
 * open the file.
 */
#include "FileManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ComputeFingerprint64.h"
#include "ConsoleOutput.h"
#include "DateTimeHelper.h"
#include "FileChunk.pb.h"
#include "FileChunkPersistence.h"
#include "FileInfo.pb.h"
#include "FileInfoPersistence.h"
#include "GuidHelper.h"
#include "PersistenceManager.h"
#include "PersistenceManager_SQL.h"
#include "SequentialChunkReader.h"
#include "User.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

const qint64 kFingerprintBlock = 10000000;

// Feeds the file through ComputeFingerprint64 in blocks, handing each result to the next call, so
// the blocks must go in file order. A file of 25,000,000 bytes takes three rounds: two of
// 10,000,000 and one of 5,000,000. An empty file never enters the loop and gives 0.
uint64_t fingerprintOf(const QString& path)
{
    uint64_t fingerprint = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fingerprint;
    while (!file.atEnd()) {
        const QByteArray block = file.read(kFingerprintBlock);
        if (block.isEmpty())
            break;
        fingerprint = ComputeFingerprint64(block, fingerprint);
    }
    return fingerprint;
}

}  // namespace

bool FileManager::StoreFile(const QString& sourcePath, const QString& name, const QString& logicalPath,
                            QUuid& fileId, QUuid& versionId, q4pb::FileInfo& info, PersistenceManager& manager,
                            const QString& cacheRoot, const User& user, const QUuid& transferId)
{
    const QFileInfo source(sourcePath);
    if (!source.exists()) {
        print(QStringLiteral("ERROR: FileManager unable to find file ") + sourcePath);
        return false;
    }
    // The documents of the old cache belong to no project: they are kept in
    // the firm's database of the null project id.
    PersistenceManager_SQL::NullProjectDatabase firmDocuments;
    FileChunkPersistence* chunks = manager.GetFileChunkPersistence();
    FileInfoPersistence* infos = manager.GetFileInfoPersistence();
    if (!chunks || !infos) {
        print(QStringLiteral("ERROR in FileManager: no file stores"));
        return false;
    }
    // The ids must be settled before the path, the info message and the chunk rows use them. They
    // are written through the caller's references, so the caller has them even when a later store
    // fails.
    if (fileId.isNull())
        fileId = QUuid::createUuid();
    if (versionId.isNull())
        versionId = QUuid::createUuid();

    // This path is only recorded in the info message; nothing here writes a file to it. For
    // "scan.JPEG" it is the cache root, "DocumentCache/", the null id, "/", then file id and
    // version id with no separator, and ".jpg".
    const QString physicalPath =
        QDir(cacheRoot).filePath(QStringLiteral("DocumentCache/") + QUuid().toString() + QLatin1Char('/'))
        + fileId.toString() + versionId.toString() + CacheExtensionForPath(sourcePath);
    GuidHelper::ToProto(fileId, info.mutable_id());
    GuidHelper::ToProto(versionId, info.mutable_version());
    info.set_name((name.isNull() ? source.fileName() : name).toStdString());
    info.set_file_type(q4pb::FileInfo::FileType(FileTypeFromSuffix(sourcePath)));
    info.set_logical_path(logicalPath.toStdString());
    info.set_physical_path_in_cache(physicalPath.toStdString());
    info.set_fingerprint(fingerprintOf(sourcePath));

    SequentialChunkReader reader(sourcePath, SequentialChunkReader::kDefaultChunkSize, transferId);
    int stored = 0;
    // A source of 2.5 MiB, read in chunks of 1 MiB, is stored under indexes 0, 1 and 2; the fourth
    // read finds nothing and ends the loop with stored at 3.
    for (;;) {
        q4pb::FileChunk chunk;
        const bool read = reader.ReadSequentialChunk(chunk);
        if (!read)
            break;
        const PersistenceManagerResult result =
            chunks->StoreFileChunk(fileId, versionId, stored, QUuid(), chunk, user, true);
        if (!result.success) {
            print(QStringLiteral("ERROR in FileManager trying to call StoreFileChunk().") + result.reason);
            return false;
        }
        ++stored;
    }
    // The reader answers false both at the end of the file and on an error, so only this check
    // keeps a partly read source from getting an info row.
    if (reader.failed()) {
        print(QStringLiteral("ERROR in FileManager reading ") + sourcePath + QStringLiteral(": ") + reader.error());
        return false;
    }

    info.set_num_file_chunks(stored);
    info.set_file_size_lxiv(reader.bytesRead());
    // Holds just the low 32 bits of the size: 3 GiB (3221225472) becomes -1073741824. The full
    // size is in the field set just above.
    info.set_file_size(int32_t(uint32_t(reader.bytesRead() & 0xffffffffu)));
    GuidHelper::ToProto(user.userId, info.mutable_user_id());
    DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), info.mutable_added_on());
    const PersistenceManagerResult result = infos->StoreFileInfo(fileId, versionId, QUuid(), info, user, true);
    if (!result.success) {
        print(QStringLiteral("ERROR in FileManager: ") + result.reason);
        return false;
    }
    return true;
}

int FileManager::FileTypeFromSuffix(const QString& path)
{
    // Cutting the folders off first keeps a dot in a folder name from counting: "v1.2/readme" is
    // UNKNOWN, while "plan.old.PDF" gives "pdf".
    const QString fileName = QFileInfo(path).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return q4pb::FileInfo::UNKNOWN;
    const QString suffix = fileName.mid(dot + 1).toLower();
    static const struct {
        const char* suffix;
        int type;
    } kTypes[] = {{"pdf", q4pb::FileInfo::PDF},   {"xls", q4pb::FileInfo::EXCEL}, {"xlsx", q4pb::FileInfo::EXCEL},
                  {"rvt", q4pb::FileInfo::REVIT}, {"dwg", q4pb::FileInfo::DWG},   {"png", q4pb::FileInfo::PNG},
                  {"jpg", q4pb::FileInfo::JPG},   {"jpeg", q4pb::FileInfo::JPG},  {"doc", q4pb::FileInfo::DOC},
                  {"docx", q4pb::FileInfo::DOC},  {"xml", q4pb::FileInfo::XML},   {"txt", q4pb::FileInfo::TEXT},
                  {"nwc", q4pb::FileInfo::NWC},   {"nwd", q4pb::FileInfo::NWD}};
    for (const auto& entry : kTypes)
        if (suffix == QLatin1String(entry.suffix))
            return entry.type;
    return q4pb::FileInfo::UNKNOWN;
}

QString FileManager::CacheExtensionForPath(const QString& path)
{
    static const struct {
        const char* ending;
        const char* extension;
    } kExtensions[] = {{"pdf", ".pdf"}, {"xls", ".xls"}, {"xlsx", ".xlsx"}, {"rvt", ".rvt"}, {"dwg", ".dwg"},
                       {"png", ".png"}, {"jpg", ".jpg"}, {"jpeg", ".jpg"},  {"doc", ".doc"}, {"xml", ".xml"},
                       {"txt", ".txt"}, {"nwc", ".nwc"}, {"nwd", ".nwd"}};
    // No ending in the table is the tail of another ("xlsx" does not end with "xls"), so the order
    // of the entries does not matter.
    for (const auto& entry : kExtensions)
        if (path.endsWith(QLatin1String(entry.ending), Qt::CaseInsensitive))
            return QLatin1String(entry.extension);
    return QString();
}

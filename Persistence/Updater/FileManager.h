#pragma once

// Stores a local file in the cache: its FileInfo row and its content as
// numbered FileChunk rows of 1 MiB, both in the database the manager gives
// the file stores for the null project. Also the file type of a file name
// and the extension of a file's path in the document cache.

#include <QString>
#include <QUuid>

class PersistenceManager;
class User;

namespace q4pb {
class FileInfo;
}

class FileManager {
public:
    // Stores the source file. A null file or version id is replaced by a
    // random one (the caller sees the ids used); a null transfer id gives
    // the chunks a random one. A null name stands for the source's file
    // name; an empty name stays empty. False, with a line on standard
    // output, when the source is missing, cannot be read to its end, or a
    // store fails; chunks stored before a failure stay stored.
    static bool StoreFile(const QString& sourcePath, const QString& name, const QString& logicalPath, QUuid& fileId,
                          QUuid& versionId, q4pb::FileInfo& info, PersistenceManager& manager,
                          const QString& cacheRoot, const User& user, const QUuid& transferId = QUuid());

    // The FileInfo.FileType of the text after the last '.' of the file name
    // (compared ignoring case); UNKNOWN for anything else.
    static int FileTypeFromSuffix(const QString& path);
    // ".pdf", ".jpg", ... when the path ends with one of the known suffixes
    // (ignoring case, no '.' needed before it); empty otherwise. "docx"
    // gets none.
    static QString CacheExtensionForPath(const QString& path);
};

#pragma once

// The description of every file the cache holds for a project, one FileInfo
// row per file version (id, version) in the project's database. The columns
// mirror the fields of q4pb::FileInfo; the bytes themselves are the file
// chunk store's. Items are FILE_INFO with the nominal byte_size 2426.
//
// The fingerprint is an opaque unsigned 64-bit value kept as the bit pattern
// of a signed 64-bit column (values of 2^63 and above are stored negative).

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class FileInfo;
}

class FileInfoPersistence {
public:
    virtual PersistenceManagerResult StoreFileInfo(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                                   const q4pb::FileInfo& info, const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadFileInfo(const QString& name, const QString& logicalPath,
                                                  quint64 fingerprint, q4pb::FileInfo& info, const QUuid& projectId,
                                                  const User& user) = 0;
    virtual PersistenceManagerResult LoadFileInfo(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                                  q4pb::FileInfo& info, const User& user) = 0;
    // The most recently added version of a file.
    virtual PersistenceManagerResult LoadFileInfo(const QUuid& id, const QUuid& projectId, q4pb::FileInfo& info,
                                                  const User& user) = 0;
    // One page of the rows; negative start or count are refused.
    virtual PersistenceManagerResult LoadFileInfoList(int start, int count, const QUuid& projectId,
                                                      QList<q4pb::FileInfo>& list, const User& user) = 0;
    virtual PersistenceManagerResult LoadFileInfo(const QList<QPair<QUuid, QUuid>>& idVersions,
                                                  const QUuid& projectId, QList<q4pb::FileInfo>& list,
                                                  const User& user) = 0;
    // By name alone: the last matching row read wins.
    virtual PersistenceManagerResult LoadFileInfo(const QString& name, q4pb::FileInfo& info, const QUuid& projectId,
                                                  const User& user) = 0;
    // In the projects the user may read, in catalogue order.
    virtual PersistenceManagerResult LoadFileInfoWithProjectSearch(const QString& name, q4pb::FileInfo& info,
                                                                   QUuid& projectId, const User& user) = 0;
    // Every project of the user's firm.
    virtual PersistenceManagerResult GetFileInfoList(QList<PersistenceManagerItemInfo>& items, const User& user) = 0;
    virtual PersistenceManagerResult GetFileInfoList(const QUuid& projectId, QList<PersistenceManagerItemInfo>& items,
                                                     const User& user) = 0;
    virtual PersistenceManagerResult CopyFileInfosToProject(const QUuid& sourceProjectId,
                                                            const QUuid& targetProjectId, const User& user) = 0;
    virtual bool ContainsFileInfo(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                  const User& user) = 0;
    virtual bool ContainsFileInfoWithName(const QString& name, const QUuid& projectId, const User& user) = 0;
    virtual bool ContainsFileInfoWithNameAndPath(const QString& name, const QString& logicalPath,
                                                 const QUuid& projectId, const User& user) = 0;
    virtual bool HasAllFileChunks(const q4pb::FileInfo& info, const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult LookupProjectIdForFilename(const QString& name, QUuid& projectId,
                                                                const User& user) = 0;
    virtual bool ContainsFileInfoWithNameAndPath(const QString& name, const QString& logicalPath,
                                                 quint64 fingerprint, const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult LookupDocIdWithNameAndPath(const QString& name, const QString& logicalPath,
                                                                QUuid& fileId, const QUuid& projectId,
                                                                const User& user) = 0;
    // Files whose name contains `namePart` (%, _ and \ match themselves).
    virtual PersistenceManagerResult GetFileInfoList(const QString& namePart, const QUuid& projectId,
                                                     QList<PersistenceManagerItemInfo>& items, const User& user,
                                                     int limit) = 0;
    virtual PersistenceManagerResult DeleteAllFileInfos(const QUuid& projectId, const QUuid& firmId) = 0;

protected:
    ~FileInfoPersistence() = default;
};

// The stored text of a file type ("Excel", "?" for a number without a name)
// and back (case-insensitive; anything unknown is UNKNOWN).
QString FileTypeToText(int fileType);
int FileTypeFromText(const QString& text);

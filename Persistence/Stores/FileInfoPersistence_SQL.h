/*
 * Declares the SQL-backed store for file-information records, which are kept per project. Callers
 * reach it through the FileInfoPersistence interface, while the module base takes the manager that
 * the constructor receives. The operations take a project id or search for one, and
 * projectDatabase turns such an id, the user and the intended use into a connection. Results come
 * back through reference parameters, with the returned PersistenceManagerResult telling success
 * from failure.
 */
#pragma once

#include <QSqlDatabase>

#include "FileInfoPersistence.h"
#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

// Two bases with separate roles: FileInfoPersistence supplies the virtual operations overridden
// below, and PersistenceManagerModule_SQL is constructed with the manager.
class FileInfoPersistence_SQL : public FileInfoPersistence, public PersistenceManagerModule_SQL {
public:
    // Only hands the manager to the module base; no database is opened at this point, so
    // constructing the module cannot fail on a connection.
    explicit FileInfoPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // The nominal size of every file-information item.
    static constexpr int kItemByteSize = 2426;

    // A record is addressed by id and version together, within one project.
    PersistenceManagerResult StoreFileInfo(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                           const q4pb::FileInfo& info, const User& user, bool notify) override;
    // The LoadFileInfo overloads differ in how they identify a record: by name, path and
    // fingerprint here, by id with or without a version, by a list of pairs, or by name alone.
    // Check the argument order when calling, since neighbouring QUuid parameters can be swapped
    // without a compile error.
    PersistenceManagerResult LoadFileInfo(const QString& name, const QString& logicalPath, quint64 fingerprint,
                                          q4pb::FileInfo& info, const QUuid& projectId, const User& user) override;
    PersistenceManagerResult LoadFileInfo(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                          q4pb::FileInfo& info, const User& user) override;
    PersistenceManagerResult LoadFileInfo(const QUuid& id, const QUuid& projectId, q4pb::FileInfo& info,
                                          const User& user) override;
    PersistenceManagerResult LoadFileInfoList(int start, int count, const QUuid& projectId,
                                              QList<q4pb::FileInfo>& list, const User& user) override;
    // Each pair holds an id first and its version second.
    PersistenceManagerResult LoadFileInfo(const QList<QPair<QUuid, QUuid>>& idVersions, const QUuid& projectId,
                                          QList<q4pb::FileInfo>& list, const User& user) override;
    PersistenceManagerResult LoadFileInfo(const QString& name, q4pb::FileInfo& info, const QUuid& projectId,
                                          const User& user) override;
    // Here projectId is an output, unlike in the other loads, where it is a const input.
    PersistenceManagerResult LoadFileInfoWithProjectSearch(const QString& name, q4pb::FileInfo& info,
                                                           QUuid& projectId, const User& user) override;
    PersistenceManagerResult GetFileInfoList(QList<PersistenceManagerItemInfo>& items, const User& user) override;
    PersistenceManagerResult GetFileInfoList(const QUuid& projectId, QList<PersistenceManagerItemInfo>& items,
                                             const User& user) override;
    PersistenceManagerResult CopyFileInfosToProject(const QUuid& sourceProjectId, const QUuid& targetProjectId,
                                                    const User& user) override;
    // The bool checks have no way to pass on an error text, so a caller that needs the reason for
    // a failure must use an operation returning PersistenceManagerResult.
    bool ContainsFileInfo(const QUuid& id, const QUuid& version, const QUuid& projectId, const User& user) override;
    bool ContainsFileInfoWithName(const QString& name, const QUuid& projectId, const User& user) override;
    bool ContainsFileInfoWithNameAndPath(const QString& name, const QString& logicalPath, const QUuid& projectId,
                                         const User& user) override;
    bool HasAllFileChunks(const q4pb::FileInfo& info, const QUuid& projectId, const User& user) override;
    PersistenceManagerResult LookupProjectIdForFilename(const QString& name, QUuid& projectId,
                                                        const User& user) override;
    bool ContainsFileInfoWithNameAndPath(const QString& name, const QString& logicalPath, quint64 fingerprint,
                                         const QUuid& projectId, const User& user) override;
    // The found id comes back in fileId, which stands between the inputs; projectId after it is an
    // input again.
    PersistenceManagerResult LookupDocIdWithNameAndPath(const QString& name, const QString& logicalPath,
                                                        QUuid& fileId, const QUuid& projectId,
                                                        const User& user) override;
    PersistenceManagerResult GetFileInfoList(const QString& namePart, const QUuid& projectId,
                                             QList<PersistenceManagerItemInfo>& items, const User& user,
                                             int limit) override;
    // Takes a firm id where the other operations take a User.
    PersistenceManagerResult DeleteAllFileInfos(const QUuid& projectId, const QUuid& firmId) override;

private:
    // The project's database opened for `use`.
    QSqlDatabase projectDatabase(const QUuid& projectId, const User& user, DatabaseUse use) const;
    // The projects the user may read and that are ready to load, in
    // catalogue order (shorter or empty when the listing fails).
    QList<QUuid> readableProjects(const User& user) const;
    // Items (id, version) of one project's table.
    PersistenceManagerResult listProject(const QSqlDatabase& database, const QUuid& projectId,
                                         QList<PersistenceManagerItemInfo>& items) const;
};

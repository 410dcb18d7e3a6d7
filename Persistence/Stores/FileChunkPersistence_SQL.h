/*
 * Declares the SQL form of the chunk store. The public calls address a chunk by file id, version
 * and sequence number within a project, and the three listings all funnel into the private
 * listChunks. The class adds no data of its own, so everything a call needs comes from its
 * arguments and the manager held by the module base.
 */
#pragma once

#include <initializer_list>

#include <QSqlDatabase>
#include <QVariant>

#include "FileChunkPersistence.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

// The interface's destructor is protected and not virtual, so an object must be destroyed as this
// type or through another base, not as a FileChunkPersistence.
class FileChunkPersistence_SQL : public FileChunkPersistence, public PersistenceManagerModule_SQL {
public:
    explicit FileChunkPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // fileId and version are both QUuid and projectId follows the number, so a swapped pair
    // compiles but addresses a different row.
    PersistenceManagerResult StoreFileChunk(const QUuid& fileId, const QUuid& version, int sequenceNum,
                                            const QUuid& projectId, const q4pb::FileChunk& chunk, const User& user,
                                            bool notify) override;
    PersistenceManagerResult LoadFileChunk(const QUuid& fileId, const QUuid& version, int sequenceNum,
                                           const QUuid& projectId, q4pb::FileChunk& chunk,
                                           const User& user) override;
    PersistenceManagerResult GetFileChunkList(const QUuid& fileId, const QUuid& version, const QUuid& projectId,
                                              QList<PersistenceManagerItemInfo>& items, const User& user) override;
    PersistenceManagerResult GetFileChunkListAllProjects(QList<PersistenceManagerItemInfo>& items, const User& user,
                                                         const QUuid& projectId) override;
    bool ContainsFileChunk(const QUuid& fileId, const QUuid& version, int sequenceNum, const QUuid& projectId,
                           const User& user) override;
    // `stop` is borrowed for the length of the call and is not kept.
    PersistenceManagerResult GetAllFileChunkItemsFromProject(QList<PersistenceManagerItemInfo>& items,
                                                             const QUuid& projectId, const User& user,
                                                             ItemCollectorCancelCheck* stop) override;
    PersistenceManagerResult DeleteAllFileChunks(const QUuid& projectId, const User& user) override;

private:
    // One item per row of `statement` (id, version, sequence_num, byte_size).
    PersistenceManagerResult listChunks(const QSqlDatabase& database, const QString& statement,
                                        std::initializer_list<QVariant> values, const QString& prefix,
                                        const QUuid& projectId, QList<PersistenceManagerItemInfo>& items,
                                        ItemCollectorCancelCheck* stop) const;
};

#pragma once

// The bytes of cached files, cut into numbered chunks: one FileChunk row per
// (file id, version, sequence number) in the project's database, the whole
// q4pb::FileChunk message serialized beside its size. Items are FILE_CHUNK
// carrying the chunk's sequence number and blob size.

#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class ItemCollectorCancelCheck;
class User;

namespace q4pb {
class FileChunk;
}

class FileChunkPersistence {
public:
    // The key comes from the arguments, not from the message's own fields.
    virtual PersistenceManagerResult StoreFileChunk(const QUuid& fileId, const QUuid& version, int sequenceNum,
                                                    const QUuid& projectId, const q4pb::FileChunk& chunk,
                                                    const User& user, bool notify) = 0;
    // A stored chunk that does not parse fails its load.
    virtual PersistenceManagerResult LoadFileChunk(const QUuid& fileId, const QUuid& version, int sequenceNum,
                                                   const QUuid& projectId, q4pb::FileChunk& chunk,
                                                   const User& user) = 0;
    virtual PersistenceManagerResult GetFileChunkList(const QUuid& fileId, const QUuid& version,
                                                      const QUuid& projectId,
                                                      QList<PersistenceManagerItemInfo>& items, const User& user) = 0;
    // With a null project id, every project of the user's firm.
    virtual PersistenceManagerResult GetFileChunkListAllProjects(QList<PersistenceManagerItemInfo>& items,
                                                                 const User& user, const QUuid& projectId) = 0;
    virtual bool ContainsFileChunk(const QUuid& fileId, const QUuid& version, int sequenceNum,
                                   const QUuid& projectId, const User& user) = 0;
    // `stop` (may be null) is asked after every item; true ends the listing
    // with {false, "Unknown Error"}.
    virtual PersistenceManagerResult GetAllFileChunkItemsFromProject(QList<PersistenceManagerItemInfo>& items,
                                                                     const QUuid& projectId, const User& user,
                                                                     ItemCollectorCancelCheck* stop) = 0;
    // Empties the table. Outside a manager transaction the deletion is
    // committed and the file compacted; inside one the deletion joins it
    // and the compaction is left out.
    virtual PersistenceManagerResult DeleteAllFileChunks(const QUuid& projectId, const User& user) = 0;

protected:
    ~FileChunkPersistence() = default;
};

/*
 * Stores file chunks as serialized messages in the project's database and reads them back. Storing
 * checks the message and its size, replaces the row for its key and then announces the item if
 * asked to. Loading wants exactly one row and parses it. The three listings share listChunks and
 * differ only in the statement, the projects covered and whether a stop check is passed. Deleting
 * everything either joins a transaction the thread already has, or runs its own and then compacts
 * the file.
 */
#include "FileChunkPersistence_SQL.h"

#include <QSqlQuery>
#include <QVariant>

#include "AccessPersistence.h"
#include "BlobStore.h"
#include "FileChunk.pb.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "StoreRows.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Text;

namespace {

// Builds the item used both for broadcasts and for listings, so a stored chunk is announced in the
// same shape in which it is later listed.
PersistenceManagerItemInfo chunkItem(const QUuid& id, const QUuid& version, const QUuid& projectId, int sequenceNum,
                                     int byteSize)
{
    PersistenceManagerItemInfo item;
    item.type = q4pb::PersistenceManagerItem::FILE_CHUNK;
    item.id = id;
    item.version = version;
    item.project_id = projectId;
    item.sequence_num = sequenceNum;
    item.byte_size = byteSize;
    return item;
}

// listChunks reads these columns by position (0 id, 1 version, 2 sequence_num, 3 byte_size), so
// the order here must not change without changing it there. Callers may append a WHERE clause.
const QString kListColumns = QStringLiteral("SELECT id, version, sequence_num, byte_size FROM FileChunk");

}  // namespace

// The new object is handed over at once and nothing here keeps or deletes it. It is registered
// under the FileChunkPersistence interface, whose protected destructor keeps callers from deleting
// a store through that pointer.
PersistenceModule FileChunkPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<FileChunkPersistence>(new FileChunkPersistence_SQL(manager));
}

PersistenceManagerResult FileChunkPersistence_SQL::StoreFileChunk(const QUuid& fileId, const QUuid& version,
                                                                  int sequenceNum, const QUuid& projectId,
                                                                  const q4pb::FileChunk& chunk, const User& user,
                                                                  bool notify)
{
    // An incomplete message is refused before the database is touched, so no row is replaced by
    // something that cannot be read back.
    const PersistenceManagerResult complete = BlobStore::CheckInitialized(chunk);
    if (!complete.success)
        return complete;
    const QSqlDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write).database;
    if (db.isOpenError())
        return Failure(ErrorText(db));
    const size_t size = chunk.ByteSizeLong();
    // The size is checked before the statement is prepared; a refused chunk leaves the stored row
    // as it was. The same size is narrowed to int for the broadcast below, so this check has to
    // stay ahead of it.
    const PersistenceManagerResult fits = BlobStore::CheckSize("FileChunk", size, notify);
    if (!fits.success)
        return fits;
    // REPLACE makes storing repeatable: a second store under the same id, version and sequence
    // number takes the place of the first row instead of failing on the key.
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("REPLACE INTO FileChunk (id, version, sequence_num, protobuf_bytes, byte_size) "
                                      "VALUES (:id, :version, :sequence_num, :protobuf_bytes, :byte_size)")))
        return Failure(ErrorText(query));
    // Only the key is bound here, from the arguments. The placeholders for the bytes and their
    // size are left for ExecWithMessage, which gets the message along with the query.
    query.bindValue(QStringLiteral(":id"), Text(fileId));
    query.bindValue(QStringLiteral(":version"), Text(version));
    query.bindValue(QStringLiteral(":sequence_num"), sequenceNum);
    if (!BlobStore::ExecWithMessage(query, chunk, true))
        return Failure(ErrorText(query));
    // Announced only after the row has been written, so a failed store is never broadcast.
    if (notify)
        persistenceManager->BroadcastItemAdded(chunkItem(fileId, version, projectId, sequenceNum, int(size)));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult FileChunkPersistence_SQL::LoadFileChunk(const QUuid& fileId, const QUuid& version,
                                                                 int sequenceNum, const QUuid& projectId,
                                                                 q4pb::FileChunk& chunk, const User& user)
{
    const QSqlDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read).database;
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT protobuf_bytes FROM FileChunk WHERE id = :id AND version = :version "
                                       "AND sequence_num = :sequence_num"),
                        {Text(fileId), Text(version), sequenceNum}))
        return Failure(ErrorText(query) + QStringLiteral("  chunkId: ") + Text(fileId) +
                       QStringLiteral("  chunkVersion: ") + Text(version) + QStringLiteral("  chunkSeqNum: ") +
                       QString::number(sequenceNum));
    // Rows are counted rather than stopping at the first, so that both a missing chunk (0) and a
    // doubled key (2 or more) end as failures that give the count.
    int rows = 0;
    QByteArray bytes;
    while (query.next()) {
        bytes = query.value(0).toByteArray();
        ++rows;
    }
    if (rows != 1)
        return Failure(StoreRows::UnexpectedRows(rows));
    // The bytes are parsed only once the row count is known to be right. A parse failure names
    // file, version and chunk number so the damaged row can be found.
    if (!BlobStore::ParseInto(chunk, bytes))
        return BlobStore::Damaged(QStringLiteral("FileChunk"), Text(fileId) + QStringLiteral(" version ") +
                                                                   Text(version) + QStringLiteral(" chunk ") +
                                                                   QString::number(sequenceNum));
    return PersistenceManagerSuccess;
}

// Appends to `items` without clearing it, so several projects can be gathered into one list. After
// a failure the items read so far remain there. The prefix puts the calling method's name into the
// error text.
PersistenceManagerResult FileChunkPersistence_SQL::listChunks(const QSqlDatabase& database, const QString& statement,
                                                              std::initializer_list<QVariant> values,
                                                              const QString& prefix, const QUuid& projectId,
                                                              QList<PersistenceManagerItemInfo>& items,
                                                              ItemCollectorCancelCheck* stop) const
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!ModuleSql::Run(query, statement, values))
        return Failure(prefix + ErrorText(query));
    while (query.next()) {
        items.append(chunkItem(Id(query.value(0)), Id(query.value(1)), projectId, query.value(2).toInt(),
                               query.value(3).toInt()));
        // Asked after the append, so the item just read is kept: if the check first answers true
        // on the third row, the list has grown by three and the call still reports failure.
        if (stop && stop->ShouldStop())
            return PersistenceManagerUnknownError;
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult FileChunkPersistence_SQL::GetFileChunkList(const QUuid& fileId, const QUuid& version,
                                                                    const QUuid& projectId,
                                                                    QList<PersistenceManagerItemInfo>& items,
                                                                    const User& user)
{
    return listChunks(persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read).database,
                      kListColumns + QStringLiteral(" WHERE id = :id and version = :version"),
                      {Text(fileId), Text(version)}, QStringLiteral("GetFileChunkList(): "), projectId, items,
                      nullptr);
}

PersistenceManagerResult FileChunkPersistence_SQL::GetFileChunkListAllProjects(QList<PersistenceManagerItemInfo>& items,
                                                                               const User& user,
                                                                               const QUuid& projectId)
{
    // Each project has its own database, so the projects are settled first and then listed one by
    // one. The first project that fails ends the call, with items from earlier projects already in
    // the list.
    QList<QUuid> projects;
    const PersistenceManagerResult found =
        BlobStore::ProjectsToList(*persistenceManager, user.firmId, projectId, projects);
    if (!found.success)
        return found;
    for (const QUuid& project : projects) {
        const PersistenceManagerResult listed =
            listChunks(persistenceManager->GetProjectDatabase(project, user.firmId, DatabaseUse::Read).database, kListColumns, {},
                       QStringLiteral("GetFileChunkListAllProjects(): "), project, items, nullptr);
        if (!listed.success)
            return listed;
    }
    return PersistenceManagerSuccess;
}

bool FileChunkPersistence_SQL::ContainsFileChunk(const QUuid& fileId, const QUuid& version, int sequenceNum,
                                                 const QUuid& projectId, const User& user)
{
    // Matches on the whole key, since the same file id occurs once for each version and sequence
    // number.
    return StoreRows::ContainsOneRow(persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read).database,
                                     QStringLiteral("SELECT id FROM FileChunk WHERE id = :id AND version = :version "
                                                    "AND sequence_num = :sequence_num"),
                                     {Text(fileId), Text(version), sequenceNum}, "ContainsFileChunk");
}

PersistenceManagerResult FileChunkPersistence_SQL::GetAllFileChunkItemsFromProject(
    QList<PersistenceManagerItemInfo>& items, const QUuid& projectId, const User& user, ItemCollectorCancelCheck* stop)
{
    // The one listing that passes `stop` on; the others give nullptr and run to the end.
    return listChunks(persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read).database, kListColumns, {},
                      QStringLiteral("GetAllFileChunkItemsFromProject(): "), projectId, items, stop);
}

PersistenceManagerResult FileChunkPersistence_SQL::DeleteAllFileChunks(const QUuid& projectId, const User& user)
{
    // The whole TransactionalDatabase is kept, not just its connection, because the choice below
    // depends on whether this thread already has a transaction open.
    TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    if (db.database.isOpenError())
        return Failure(ErrorText(db.database));
    if (db.inThreadTransaction) {
        // The deletion commits or rolls back with the caller's transaction;
        // compacting cannot run inside one and is left for a later call.
        QSqlQuery query(db.database);
        if (!ModuleSql::Run(query, QStringLiteral("DELETE FROM FileChunk")))
            return Failure(ErrorText(query));
        return PersistenceManagerSuccess;
    }
    if (!db.begin())
        return Failure(QStringLiteral("DeleteAllFileChunks(): unable to begin a transaction: ") +
                       ErrorText(db.database));
    {
        // The inner block ends the query's life before the commit, so no statement is still active
        // when the transaction closes and VACUUM starts.
        QSqlQuery query(db.database);
        if (!ModuleSql::Run(query, QStringLiteral("DELETE FROM FileChunk"))) {
            // The error text is taken first, because finishing the query and rolling back could
            // replace it.
            const QString reason = ErrorText(query);
            query.finish();
            db.rollback();
            return Failure(reason);
        }
    }
    if (!db.commit())
        return Failure(QStringLiteral("DeleteAllFileChunks(): unable to commit the deletion: ") +
                       ErrorText(db.database));
    // SQLite refuses VACUUM inside a transaction, so it has to follow the commit. It rebuilds the
    // file to give back the space of the deleted rows. If it fails, the call reports failure
    // although the deletion is already committed.
    QSqlQuery vacuum(db.database);
    if (!ModuleSql::Run(vacuum, QStringLiteral("VACUUM")))
        return Failure(ErrorText(vacuum));
    return PersistenceManagerSuccess;
}

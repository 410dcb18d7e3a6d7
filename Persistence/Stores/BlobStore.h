#pragma once

// The one implementation of the item stores that keep one serialized message
// per row: store, load, list, contains, delete and load-all over a table
// described as data (its name, item type, whether it keeps a byte_size
// column, the names its texts use). The thin module classes choose the
// database (firm directory or project) and pass it in; nothing here holds
// state.
//
// Every stored blob is read back through ProtoParse: a blob that does not
// parse fails its load (the caller's message is left as it was) instead of
// handing on a partial message; load-all leaves such rows out and fails
// after the rest.

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QUuid>

#include <google/protobuf/message.h>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class PersistenceManager_SQL;
class QSqlQuery;

namespace BlobStore {

// With notify, larger messages are refused ("<Table> item too large").
constexpr int kNotifiedItemSizeLimit = 15900000;
// No message larger than this is stored at all (a blob column and a
// serialized message both end at 2 GiB).
constexpr int kLargestStoredItem = 0x7fffffff;
// The byte_size reported for the items of a table without a size column.
constexpr int kSizeOfUnsizedItem = 1000000;

struct Kind {
    const char* table;              // "LookLibrary"; also names the size-limit text
    int itemType;                   // q4pb::PersistenceManagerItem_ItemType
    bool keepsByteSize;             // false: the table has no byte_size column
    const char* listOperation;      // "GetLookLibraryList", the prefix of list failures
    const char* containsOperation;  // "ContainsLookLibrary", the prefix of contains errors
};

// The message serialized into a buffer of exactly its serialized size
// (empty for a message larger than kLargestStoredItem).
QByteArray Serialize(const google::protobuf::MessageLite& message);

// Binds the message serialized (the one copy made) to :protobuf_bytes and
// :byte_size (when the statement has it), runs the prepared statement and
// releases the buffer; false when the statement failed.
bool ExecWithMessage(QSqlQuery& query, const google::protobuf::MessageLite& message, bool bindByteSize);

// Failure with the message's list of missing required fields, or success.
PersistenceManagerResult CheckInitialized(const google::protobuf::MessageLite& message);
// "<Table> item too large" when notify is set and the size exceeds the limit.
PersistenceManagerResult CheckSize(const char* table, size_t size, bool notify);

// Parses a stored blob into a fresh message and, only when it parses
// completely, swaps it into `message`.
bool ParseInto(google::protobuf::Message& message, const QByteArray& bytes);
// "damaged data: the stored bytes of <Table> row (id <id>) do not parse".
PersistenceManagerResult Damaged(const QString& table, const QString& key);

// The item a store announces: type, id, project id, byte_size; every other
// field as a new item has it.
PersistenceManagerItemInfo AnnouncedItem(int type, const QUuid& id, const QUuid& projectId, int byteSize);

// REPLACE INTO <Table> (id, protobuf_bytes[, byte_size]); with notify the
// size limit applies and the stored item is announced with `projectId`.
PersistenceManagerResult Store(PersistenceManager_SQL& manager, const Kind& kind, const QSqlDatabase& database,
                               const QUuid& id, const google::protobuf::MessageLite& message, bool notify,
                               const QUuid& projectId = QUuid());

// Exactly one row: parsed into `message`. Otherwise "Query returned
// unexpected number of rows: <n>".
PersistenceManagerResult Load(const Kind& kind, const QSqlDatabase& database, const QUuid& id,
                              google::protobuf::Message& message);

// Appends one item per row (ids and sizes only, never the blobs), carrying
// `projectId` and `databaseName`.
PersistenceManagerResult List(const Kind& kind, const QSqlDatabase& database, QList<PersistenceManagerItemInfo>& list,
                              const QUuid& projectId = QUuid(), const QString& databaseName = QString());

// The given project alone, or every project of the firm when it is null.
PersistenceManagerResult ProjectsToList(PersistenceManager_SQL& manager, const QUuid& firmId, const QUuid& projectId,
                                        QList<QUuid>& projects);
// List over the project database of each of those projects, each item
// carrying its project id and database name. A failing project ends the
// listing; what was appended stays.
PersistenceManagerResult ListPerProject(PersistenceManager_SQL& manager, const Kind& kind, const QUuid& firmId,
                                        const QUuid& projectId, QList<PersistenceManagerItemInfo>& list);

// True for exactly one row; a failed statement prints its error and gives false.
bool Contains(const Kind& kind, const QSqlDatabase& database, const QUuid& id);

// DELETE ... WHERE id = :id, then the removal notice with an empty item
// (also when nothing matched).
PersistenceManagerResult Delete(PersistenceManager_SQL& manager, const Kind& kind, const QSqlDatabase& database,
                                const QUuid& id);

// Calls `row` with (id text, blob) for every row of `statement`, whose first
// two columns are the id and the blob.
PersistenceManagerResult ForEachBlob(const QSqlDatabase& database, const QString& statement,
                                     const std::function<void(const QString&, const QByteArray&)>& row);

// Every row of the table parsed into a new message appended to `out`. Rows
// that do not parse are left out; the result then names the first of them.
template <class Message>
PersistenceManagerResult LoadAll(const QSqlDatabase& database, const QString& table, std::vector<Message>& out)
{
    QString firstDamaged;
    const PersistenceManagerResult result =
        ForEachBlob(database, QStringLiteral("SELECT id, protobuf_bytes FROM ") + table,
                    [&](const QString& id, const QByteArray& bytes) {
                        Message message;
                        if (ParseInto(message, bytes))
                            out.push_back(std::move(message));
                        else if (firstDamaged.isNull())
                            firstDamaged = id;
                    });
    if (!result.success)
        return result;
    if (!firstDamaged.isNull())
        return Damaged(table, firstDamaged);
    return result;
}

}  // namespace BlobStore

/*
 * Runs the SQL for tables that keep one serialized protobuf message per row. A Kind supplies the
 * table name and message texts, which are joined into the statement, while ids and blobs are bound
 * as parameters. A store goes through the required-field check, the size check and
 * ExecWithMessage, and is announced through the manager only once the row is written. A load
 * counts the rows first and then parses, so the caller's message changes only on success. The
 * per-project listing resolves the projects first, then opens and lists their databases one after
 * another.
 */
#include "BlobStore.h"

#include <QSqlQuery>
#include <QVariant>

#include "ModuleSqlHelpers.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "ProtoParse.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Text;

namespace BlobStore {

QByteArray Serialize(const google::protobuf::MessageLite& message)
{
    // This call also caches the sizes of nested messages, which SerializeWithCachedSizesToArray
    // reads below. The two must stay in this order, with no change to the message in between.
    const size_t size = message.ByteSizeLong();
    // The limit is the largest int, so the cast on the next statement cannot overflow.
    if (size > size_t(kLargestStoredItem))
        return QByteArray();
    // The buffer can start uninitialized because serialization writes exactly size bytes and so
    // fills all of it.
    QByteArray buffer(static_cast<int>(size), Qt::Uninitialized);
    message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(buffer.data()));
    return buffer;
}

bool ExecWithMessage(QSqlQuery& query, const google::protobuf::MessageLite& message, bool bindByteSize)
{
    const QByteArray bytes = Serialize(message);
    query.bindValue(QStringLiteral(":protobuf_bytes"), bytes);
    // The flag has to agree with the prepared text: set it only when the statement contains
    // :byte_size.
    if (bindByteSize)
        query.bindValue(QStringLiteral(":byte_size"), bytes.size());
    const bool ran = query.exec();
    // A query keeps its bound values after it has run. Binding an empty variant drops its share of
    // the bytes, so a large buffer is freed on return even if the query lives on.
    query.bindValue(QStringLiteral(":protobuf_bytes"), QVariant());
    return ran;
}

PersistenceManagerResult CheckInitialized(const google::protobuf::MessageLite& message)
{
    if (message.IsInitialized())
        return PersistenceManagerSuccess;
    return Failure(QString::fromStdString(message.InitializationErrorString()));
}

PersistenceManagerResult CheckSize(const char* table, size_t size, bool notify)
{
    // A message of 16000000 bytes is refused with notify, being over 15900000, but accepted
    // without it. Exactly 15900000 bytes passes either way.
    if ((notify && size > size_t(kNotifiedItemSizeLimit)) || size > size_t(kLargestStoredItem))
        return Failure(QLatin1String(table) + QStringLiteral(" item too large"));
    return PersistenceManagerSuccess;
}

bool ParseInto(google::protobuf::Message& message, const QByteArray& bytes)
{
    // New() makes an empty message of the same concrete type, which the reflection swap below
    // requires, and the caller of New() owns it.
    std::unique_ptr<google::protobuf::Message> parsed(message.New());
    if (!ProtoParse::FromArray(*parsed, bytes.constData(), size_t(bytes.size())))
        return false;
    // The old contents move into the temporary and are freed with it on return.
    message.GetReflection()->Swap(&message, parsed.get());
    return true;
}

PersistenceManagerResult Damaged(const QString& table, const QString& key)
{
    return DamagedDataFailure(table + QStringLiteral(" row (id ") + key + QLatin1Char(')'));
}

PersistenceManagerItemInfo AnnouncedItem(int type, const QUuid& id, const QUuid& projectId, int byteSize)
{
    PersistenceManagerItemInfo item;
    item.type = type;
    item.id = id;
    item.project_id = projectId;
    item.sequence_num = -1;
    item.byte_size = byteSize;
    return item;
}

PersistenceManagerResult Store(PersistenceManager_SQL& manager, const Kind& kind, const QSqlDatabase& database,
                               const QUuid& id, const google::protobuf::MessageLite& message, bool notify,
                               const QUuid& projectId)
{
    PersistenceManagerResult result = CheckInitialized(message);
    if (!result.success)
        return result;
    // Kept for the announcement at the end. CheckSize holds it to at most the largest int, so the
    // later conversion to int keeps the value.
    const size_t size = message.ByteSizeLong();
    result = CheckSize(kind.table, size, notify);
    if (!result.success)
        return result;

    const QString table = QLatin1String(kind.table);
    QSqlQuery query(database);
    // REPLACE overwrites a row with the same key instead of failing on it. The column list and the
    // flag given to ExecWithMessage both follow keepsByteSize and must change together.
    if (kind.keepsByteSize)
        query.prepare(QStringLiteral("REPLACE INTO ") + table +
                      QStringLiteral(" (id, protobuf_bytes, byte_size) VALUES (:id, :protobuf_bytes, :byte_size)"));
    else
        query.prepare(QStringLiteral("REPLACE INTO ") + table +
                      QStringLiteral(" (id, protobuf_bytes) VALUES (:id, :protobuf_bytes)"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    if (!ExecWithMessage(query, message, kind.keepsByteSize))
        return Failure(ErrorText(query));
    // Reached only after the statement succeeded, so listeners never hear of an item whose write
    // failed.
    if (notify)
        manager.BroadcastItemAdded(AnnouncedItem(kind.itemType, id, projectId, int(size)));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult Load(const Kind& kind, const QSqlDatabase& database, const QUuid& id,
                              google::protobuf::Message& message)
{
    const QString table = QLatin1String(kind.table);
    QSqlQuery query(database);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, protobuf_bytes FROM ") + table + QStringLiteral(" WHERE id = :id"),
                        {Text(id)}))
        return Failure(ErrorText(query));
    int rows = 0;
    QByteArray bytes;
    while (query.next()) {
        bytes = query.value(1).toByteArray();
        ++rows;
    }
    // Parsing waits for this check, so with no row, or with two, the caller's message stays
    // untouched and the text gives the count.
    if (rows != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    if (!ParseInto(message, bytes))
        return Damaged(table, Text(id));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult List(const Kind& kind, const QSqlDatabase& database, QList<PersistenceManagerItemInfo>& list,
                              const QUuid& projectId, const QString& databaseName)
{
    const QString table = QLatin1String(kind.table);
    QSqlQuery query(database);
    const QString statement = kind.keepsByteSize ? QStringLiteral("SELECT id, byte_size FROM ") + table
                                                 : QStringLiteral("SELECT id FROM ") + table;
    if (!ModuleSql::Run(query, statement))
        return Failure(QLatin1String(kind.listOperation) + QStringLiteral("(): ") + ErrorText(query));
    while (query.next()) {
        // Column 1 exists only in the two-column statement, so the flag that chose the statement
        // also guards the read; other tables report 1000000 for each item.
        PersistenceManagerItemInfo item =
            AnnouncedItem(kind.itemType, Id(query.value(0)), projectId,
                          kind.keepsByteSize ? query.value(1).toInt() : kSizeOfUnsizedItem);
        item.database_name = databaseName;
        list.append(item);
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectsToList(PersistenceManager_SQL& manager, const QUuid& firmId, const QUuid& projectId,
                                        QList<QUuid>& projects)
{
    if (!projectId.isNull()) {
        projects.append(projectId);
        return PersistenceManagerSuccess;
    }
    ProjectPersistence* module = manager.GetProjectPersistence();
    // A missing module is a failure, not an empty list, so it cannot be mistaken for a firm
    // without projects.
    if (!module)
        return Failure(QStringLiteral("no project persistence module"));
    return module->GetProjectIdsInFirm(projects, firmId);
}

PersistenceManagerResult ListPerProject(PersistenceManager_SQL& manager, const Kind& kind, const QUuid& firmId,
                                        const QUuid& projectId, QList<PersistenceManagerItemInfo>& list)
{
    QList<QUuid> projects;
    const PersistenceManagerResult found = ProjectsToList(manager, firmId, projectId, projects);
    if (!found.success)
        return found;
    for (const QUuid& project : projects) {
        // Declared inside the loop, so each project's database object is gone before the next one
        // is opened.
        const TransactionalDatabase db = manager.GetProjectDatabase(project, firmId, DatabaseUse::Read);
        const PersistenceManagerResult listed =
            List(kind, db.database, list, project, PersistenceManager_SQL::GetProjectDatabaseName(project));
        if (!listed.success)
            return listed;
    }
    return PersistenceManagerSuccess;
}

bool Contains(const Kind& kind, const QSqlDatabase& database, const QUuid& id)
{
    QSqlQuery query(database);
    if (!ModuleSql::Run(
            query, QStringLiteral("SELECT id FROM ") + QLatin1String(kind.table) + QStringLiteral(" WHERE id = :id"),
            {Text(id)})) {
        Print(QStringLiteral("ERROR: ") + QLatin1String(kind.containsOperation) + QStringLiteral("() ") +
              ErrorText(query));
        return false;
    }
    int rows = 0;
    while (query.next())
        ++rows;
    // Agrees with Load, which also accepts one row and nothing else.
    return rows == 1;
}

PersistenceManagerResult Delete(PersistenceManager_SQL& manager, const Kind& kind, const QSqlDatabase& database,
                                const QUuid& id)
{
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral("DELETE FROM ") + QLatin1String(kind.table) + QStringLiteral(" WHERE id = :id")))
        return Failure(ErrorText(query));
    query.bindValue(QStringLiteral(":id"), Text(id));
    if (!query.exec())
        return Failure(ErrorText(query));
    manager.BroadcastItemRemoved(PersistenceManagerItemInfo());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ForEachBlob(const QSqlDatabase& database, const QString& statement,
                                     const std::function<void(const QString&, const QByteArray&)>& row)
{
    QSqlQuery query(database);
    // Must be set before the statement runs. Rows are then read in one pass, and Qt need not keep
    // earlier blobs cached.
    query.setForwardOnly(true);
    if (!ModuleSql::Run(query, statement))
        return Failure(ErrorText(query));
    // The callback runs while the query is still open and sees one row at a time, so a blob it
    // does not keep can be released before the next is read.
    while (query.next())
        row(query.value(0).toString(), query.value(1).toByteArray());
    return PersistenceManagerSuccess;
}

}  // namespace BlobStore

// The pending item payload queue: one table per user in each project
// database, holding serialized item payloads in the order they were added.

#include "PersistenceManager_SQL.h"


#include <QSqlError>

#include "ConsoleOutput.h"
#include "ProtoParse.h"
#include "UserFields.h"

#include "Msg_Publish.pb.h"
#include "PersistenceManagerItemPayload.pb.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

// Called before the count and before each insert, because a user's queue comes into being on first
// use. IF NOT EXISTS leaves an existing table and its rows as they are. byte_size repeats the
// length of the blob so that the load by size can add lengths up in SQL without reading the
// payloads.
bool createQueueTable(QSqlQuery& query, const QString& table)
{
    return query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table
                      + QStringLiteral(" (sequence_num INTEGER PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0, "
                                       "protobuf_bytes MEDIUMBLOB)"));
}

PersistenceManagerResult initializationError(const q4pb::PersistenceManagerItemPayload& payload)
{
    return {false, QString::fromStdString(payload.InitializationErrorString())};
}

// Parses the payload stored in row `sequenceNum` of `table`: bytes that do
// not parse are damage (even when the required fields came before the
// damaged part); a payload that parses without its required fields gives
// the initialization error.
PersistenceManagerResult parseStoredPayload(q4pb::PersistenceManagerItemPayload& payload, const QByteArray& bytes,
                                            const QString& table, const QVariant& sequenceNum)
{
    // The partial parse accepts bytes whose required fields are missing, which keeps the two
    // failures apart: false here means unreadable bytes, and missing fields are left to the
    // IsInitialized() check below. The message names the row so that the damaged entry can be
    // found.
    if (!ProtoParse::PartialFromArray(payload, bytes.constData(), static_cast<size_t>(bytes.size())))
        return DamagedDataFailure(table + QStringLiteral(" row (sequence_num ") + sequenceNum.toString()
                                  + QLatin1Char(')'));
    if (!payload.IsInitialized())
        return initializationError(payload);
    return PersistenceManagerSuccess;
}

}  // namespace

// The name is pasted into the SQL text unquoted, since a table name cannot be a bound parameter.
// IdText must therefore yield only characters allowed in a bare identifier, and a change in its
// form would cut users off from queues stored under the old name.
QString PersistenceManager_SQL::PendingPayloadTableName(const QUuid& userId)
{
    return QStringLiteral("PendingPMItemPayloads_") + IdText(userId);
}

PersistenceManagerResult PersistenceManager_SQL::NumPendingPMItemPayloadsForProject(const QUuid& projectId, int& count,
                                                                                    const User& user)
{
    TransactionalDatabase project = GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Read);
    if (!project.database.isOpen())
        return {false, GetDatabaseErrorText(project.database)};
    // An absent project has no queue: none is pending.
    if (IsEmptyStandIn(project.database)) {
        // The return comes before the table creation on purpose: this database is open and passes
        // the check above, so the CREATE statement would otherwise run on it.
        count = 0;
        return PersistenceManagerSuccess;
    }
    const QString table = PendingPayloadTableName(UserFields::userId(user));
    QSqlQuery query(project.database);
    // The outcome is kept because the SELECT reuses the same query object and overwrites its
    // state. A failed creation still ends in a failure below, even when the count itself ran.
    const bool created = createQueueTable(query, table);
    if (!created)
        print(QStringLiteral("NumPendingPMItemPayloadsForProject failed creating PendingPMItemPayloads table: ")
              + GetQueryErrorText(query));
    query.exec(QStringLiteral("SELECT COUNT(sequence_num) FROM ") + table);
    if (!created || !query.isActive())
        return {false, QStringLiteral("NumPendingPMItemPayloadsForProject(): ") + GetQueryErrorText(query)};
    if (!query.next())
        return {false, QStringLiteral("No count found?")};
    count = query.value(0).toInt();
    return PersistenceManagerSuccess;
}

PersistenceManagerResult PersistenceManager_SQL::AddPendingPMItemPayloadForProject(
    const QUuid& projectId, const q4pb::PersistenceManagerItemPayload& payload, const User& user)
{
    // Checked before the database is touched: an incomplete payload that got stored would be
    // refused by parseStoredPayload() at each load.
    if (!payload.IsInitialized())
        return initializationError(payload);
    TransactionalDatabase project = GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Write);
    if (!project.database.isOpen())
        return {false, GetDatabaseErrorText(project.database)};
    const QString table = PendingPayloadTableName(UserFields::userId(user));
    QSqlQuery query(project.database);
    if (!createQueueTable(query, table))
        print(QStringLiteral("AddPendingPMItemPayloadForProject failed creating PendingPMItemPayloads table: ")
              + GetQueryErrorText(query));
    int count = 0;
    const PersistenceManagerResult counted = NumPendingPMItemPayloadsForProject(projectId, count, user);
    if (!counted.success)
        return counted;

    // The new number follows the highest one in the queue, computed in the
    // insert itself: after a deletion in the middle it cannot meet a number
    // still taken, and two writers cannot compute the same one.
    std::string bytes;
    payload.SerializeToString(&bytes);
    // COALESCE covers the empty queue, where MAX is NULL, so the first payload gets 0. With rows
    // 0, 1 and 2, deleting 1 makes the next number 3, while deleting 2 makes it 2 again: a number
    // is unique among the rows present, not over the life of the queue. The aggregate gives one
    // row even for an empty table, so one payload is inserted.
    query.prepare(QStringLiteral("INSERT INTO ") + table
                  + QStringLiteral(" (sequence_num, byte_size, protobuf_bytes) SELECT COALESCE(MAX(sequence_num) + "
                                   "1, 0), :byte_size, :protobuf_bytes FROM ")
                  + table);
    query.bindValue(QStringLiteral(":byte_size"), static_cast<qint64>(bytes.size()));
    query.bindValue(QStringLiteral(":protobuf_bytes"), QByteArray::fromStdString(bytes));
    if (!query.exec())
        return {false, GetQueryErrorText(query)};
    return PersistenceManagerSuccess;
}

PersistenceManagerResult PersistenceManager_SQL::LoadPendingPMItemPayloadForProject(
    const QUuid& projectId, q4pb::PersistenceManagerItemPayload& payload, int sequenceNum, const User& user)
{
    TransactionalDatabase project = GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Read);
    const QString table = PendingPayloadTableName(UserFields::userId(user));
    QSqlQuery query(project.database);
    query.prepare(QStringLiteral("SELECT protobuf_bytes FROM ") + table + QStringLiteral(" WHERE sequence_num=:sequence_num"));
    query.bindValue(QStringLiteral(":sequence_num"), sequenceNum);
    if (!query.exec() || !query.isActive())
        return {false, QStringLiteral("LoadPendingPMItemPayloadForProject(): ") + GetQueryErrorText(query)};
    // A number with no row is a success and leaves payload as the caller passed it, so the result
    // alone does not tell whether something was loaded.
    if (!query.next())
        return PersistenceManagerSuccess;
    return parseStoredPayload(payload, query.value(0).toByteArray(), table, sequenceNum);
}

// Pages by position, not by number: firstRow 20 with rowCount 10 reads the 21st to 30th rows in
// queue order, whatever gaps deletions have left. Deleting earlier rows between two calls moves
// the later ones forward.
PersistenceManagerResult PersistenceManager_SQL::LoadPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                                     q4pb::PublishPayload& batch,
                                                                                     int firstRow, int rowCount,
                                                                                     const User& user)
{
    TransactionalDatabase project = GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Read);
    const QString table = PendingPayloadTableName(UserFields::userId(user));
    QSqlQuery query(project.database);
    query.prepare(QStringLiteral("SELECT protobuf_bytes, sequence_num FROM ") + table
                  + QStringLiteral(" ORDER BY sequence_num LIMIT :pageStart, :pageSize"));
    query.bindValue(QStringLiteral(":pageStart"), firstRow);
    query.bindValue(QStringLiteral(":pageSize"), rowCount);
    if (!query.exec() || !query.isActive())
        return {false, QStringLiteral("LoadPendingPMItemPayloadsForProject(): ") + GetQueryErrorText(query)};
    while (query.next()) {
        q4pb::PersistenceManagerItemPayload payload;
        const PersistenceManagerResult parsed =
            parseStoredPayload(payload, query.value(0).toByteArray(), table, query.value(1));
        // Payloads appended before the bad row stay in batch, so a failed call can leave it partly
        // filled.
        if (!parsed.success)
            return parsed;
        // Rows without file info are passed over, so batch can grow by fewer entries than the
        // number of rows read.
        if (payload.has_file_info())
            *batch.add_payload() = payload;
    }
    return PersistenceManagerSuccess;
}

// Takes payloads from firstSequenceNum on for as long as their running byte total stays under
// byteLimit. The unnamed BySize parameter only selects this overload, as the other one also takes
// two ints.
PersistenceManagerResult PersistenceManager_SQL::LoadPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                                     q4pb::PublishPayload& batch,
                                                                                     int firstSequenceNum,
                                                                                     int byteLimit, const User& user,
                                                                                     BySize)
{
    TransactionalDatabase project = GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Read);
    const QString table = PendingPayloadTableName(UserFields::userId(user));
    const QString first = QString::number(firstSequenceNum);
    // The inner SELECT gives each row the total of byte_size from the first number up to itself.
    // With sizes 40, 30 and 50 and a limit of 100 the totals are 40, 70 and 120, so two rows come
    // back. The comparison is strict: a total of exactly 100 is left out, and a first payload as
    // large as the limit yields no rows and still success.
    const QString statement = QStringLiteral("SELECT protobuf_bytes, (SELECT SUM(byte_size) FROM ") + table
        + QStringLiteral(" WHERE sequence_num <= t.sequence_num AND sequence_num >= ") + first
        + QStringLiteral(") as Sum, sequence_num FROM ") + table + QStringLiteral(" t WHERE sequence_num >= ") + first
        + QStringLiteral(" AND Sum < ") + QString::number(byteLimit) + QStringLiteral(" ORDER BY sequence_num");
    print(first + QStringLiteral(" / ") + QString::number(byteLimit));
    print(statement);
    QSqlQuery query(project.database);
    if (!query.exec(statement) || !query.isActive())
        return {false, QStringLiteral("LoadPendingPMItemPayloadsForProject(): ") + GetQueryErrorText(query)};
    int taken = 0;
    while (query.next()) {
        // The payload is parsed straight into a new batch entry, so after a failure the last entry
        // is the one that did not load. Unlike the page load, this one keeps rows without file
        // info.
        const PersistenceManagerResult parsed =
            parseStoredPayload(*batch.add_payload(), query.value(0).toByteArray(), table, query.value(2));
        if (!parsed.success)
            return parsed;
        ++taken;
    }
    print(QString::number(taken));
    return PersistenceManagerSuccess;
}

// The emptied table stays. It is not created here, so for a user without one the DELETE fails and
// that error is returned.
PersistenceManagerResult PersistenceManager_SQL::DeleteAllPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                                          const User& user)
{
    TransactionalDatabase project = GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Write);
    if (!project.database.isOpen())
        return {false, GetDatabaseErrorText(project.database)};
    QSqlQuery query(project.database);
    if (!query.exec(QStringLiteral("DELETE FROM ") + PendingPayloadTableName(UserFields::userId(user))))
        return {false, GetQueryErrorText(query)};
    return PersistenceManagerSuccess;
}

// The remaining rows keep their numbers, and the loads cope with the gap. A number that matches no
// row deletes nothing and is a success.
PersistenceManagerResult PersistenceManager_SQL::DeletePendingPMItemPayloadForProject(const QUuid& projectId,
                                                                                      const User& user,
                                                                                      int sequenceNum)
{
    TransactionalDatabase project = GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Write);
    if (!project.database.isOpen())
        return {false, GetDatabaseErrorText(project.database)};
    QSqlQuery query(project.database);
    if (!query.exec(QStringLiteral("DELETE FROM ") + PendingPayloadTableName(UserFields::userId(user))
                    + QStringLiteral(" WHERE sequence_num = ") + QString::number(sequenceNum)))
        return {false, GetQueryErrorText(query)};
    return PersistenceManagerSuccess;
}

// Stream heads and stream head commands.

#include "StreamPersistence_SQL.h"

#include <QHash>
#include <QSet>

#include "AccessSupport.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "ProtoParse.h"
#include "Stream.pb.h"
#include "User.h"

using namespace AccessSql;

namespace {

// The column order is fixed by the readers: loadCommands() takes column 0 as the id for its error
// text and column 1 as the message bytes. The text ends in WHERE, so a caller has to append a
// condition.
const QString kSelectCommands = QStringLiteral("SELECT id, protobuf_bytes FROM StreamHeadCommand WHERE ");

QString streamSuffix(const QUuid& streamId) { return QStringLiteral("  SHC stream id: ") + Text(streamId); }

bool parseCommand(const QVariant& bytes, q4pb::StreamHeadCommand& command)
{
    // The local copy keeps the bytes alive while the parser reads them through a raw pointer, and
    // gives pointer and size from the same array.
    const QByteArray blob = bytes.toByteArray();
    return ProtoParse::PartialFromArray(command, blob.constData(), static_cast<size_t>(blob.size()));
}

// Takes the raw id column, because the id inside the message is out of reach when the bytes do not
// parse.
QString unparsable(const QVariant& id)
{
    return QStringLiteral("stored stream head command does not parse  SHC id: ") + id.toString();
}

// The publish id a command is stored under: its own when set and not null,
// else its to_version.
QUuid publishIdOf(const q4pb::StreamHeadCommand& command)
{
    // An unset and a null publish_id are treated alike. A command to version B without a publish
    // id is stored under B, so a lookup by publish id B finds it, and GetPublishIdForVersion()
    // answers B for it.
    const QUuid publish = command.has_publish_id() ? GuidHelper::FromProto(command.publish_id()) : QUuid();
    return publish.isNull() ? GuidHelper::FromProto(command.to_version()) : publish;
}

}  // namespace

PersistenceModule StreamPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<StreamPersistence>(new StreamPersistence_SQL(manager));
}

// ---------------------------------------------------------------------------
// Helpers

PersistenceManagerResult StreamPersistence_SQL::loadCommands(const QUuid& firmId, const QString& sql,
                                                             std::initializer_list<QVariant> values,
                                                             const QString& suffix, Commands& commands,
                                                             bool checkOpen)
{
    // Shared by the Load... methods, which differ in their condition and error suffix. Rows are
    // appended, so entries already in `commands` stay. No matching row is a success that adds
    // nothing. The values are passed without names and have to stand in the order of the
    // placeholders.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (checkOpen && !firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query, sql, values))
        return Failure(ErrorText(query) + suffix);
    while (query.next()) {
        q4pb::StreamHeadCommand command;
        // One unreadable row ends the load with a failure; the commands parsed before it have
        // already been appended and stay in the caller's list.
        if (!parseCommand(query.value(1), command))
            return Failure(unparsable(query.value(0)));
        commands.append(command);
    }
    return PersistenceManagerSuccess;
}

// Runs one writing statement for the short setters and deletes below. A statement that matches no
// row still succeeds, so deleting a head that does not exist is no failure. Here the caller's text
// goes before the database error, not after it as in loadCommands().
PersistenceManagerResult StreamPersistence_SQL::runOnFirm(const QUuid& firmId, const QString& sql,
                                                          std::initializer_list<QVariant> values,
                                                          const QString& prefix)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    QSqlQuery query(firm.database);
    if (!Run(query, sql, values))
        return Failure(prefix + ErrorText(query));
    return PersistenceManagerSuccess;
}

// Answers whether the query yields at least one row. A failed query is printed after the text in
// `line` and gives false, so a caller cannot tell it from an empty result.
bool StreamPersistence_SQL::returnsRow(const QUuid& firmId, const QString& sql,
                                       std::initializer_list<QVariant> values, const char* line)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query, sql, values)) {
        Print(QLatin1String(line) + ErrorText(query));
        return false;
    }
    return query.next();
}

// Reads column 0 of each row as an id, so the wanted column has to come first in the SELECT. Ids
// are appended without clearing the list, and repeated ids stay unless the SQL itself says
// distinct.
PersistenceManagerResult StreamPersistence_SQL::loadIds(const QUuid& firmId, const QString& sql,
                                                        std::initializer_list<QVariant> values, QList<QUuid>& ids)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query, sql, values))
        return Failure(ErrorText(query));
    while (query.next())
        ids.append(Id(query.value(0)));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Storing

PersistenceManagerResult StreamPersistence_SQL::StoreStreamHeadCommand(const q4pb::StreamHeadCommand& command,
                                                                       const QUuid& firmId, bool executed,
                                                                       bool provisional)
{
    // Writes the row, drops provisional commands it supersedes, marks the project as publish
    // pending and moves the stream head, in this order and under one savepoint. `executed` and
    // `provisional` are independent flags: each one goes into the row and switches on its own
    // follow-up step.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    const QUuid stream = GuidHelper::FromProto(command.stream_id());
    const QUuid to = GuidHelper::FromProto(command.to_version());
    // Partial serialization does not insist on required fields, so an incomplete command is stored
    // too. Readers have to be ready for that, as IsStreamHeadCommandExecuted() is with its
    // IsInitialized() test.
    const std::string bytes = command.SerializePartialAsString();
    // A savepoint can be nested, which the list overload relies on: it opens its own and then
    // calls this method for each command. Leaving early without release() undoes the steps taken
    // so far.
    Savepoint savepoint(firm.database, "store_stream_head_command");
    if (!savepoint.began())
        return Failure(savepoint.error());
    QSqlQuery query(firm.database);
    // REPLACE swaps out a whole row that clashes on a unique key, flags included. Storing such a
    // command again with `executed` false therefore also clears an executed flag set earlier. The
    // nine values follow the order of the column list.
    if (!Run(query,
             QStringLiteral("REPLACE INTO StreamHeadCommand (id, seq_num, stream_id, from_version, to_version, "
                            "is_executed, is_provisional, publish_id, protobuf_bytes) VALUES (:id, :seq_num, "
                            ":stream_id, :from_version, :to_version, :is_executed, :is_provisional, :publish_id, "
                            ":protobuf_bytes)"),
             {GuidHelper::ToString(command.id()), command.seq_num(), Text(stream),
              GuidHelper::ToString(command.from_version()), Text(to), executed, provisional,
              Text(publishIdOf(command)), QByteArray(bytes.data(), static_cast<int>(bytes.size()))}))
        return Failure(ErrorText(query));
    // Read without the to_version fallback of publishIdOf(), so the cleanup runs just for a
    // command that carries its own publish id.
    const QUuid publish = command.has_publish_id() ? GuidHelper::FromProto(command.publish_id()) : QUuid();
    if (!publish.isNull()) {
        // Example: provisional command P was stored with publish id X, and now the confirmed
        // command C arrives with X. P is deleted, while C is spared by its id. The row was written
        // above, so without that exception a provisional command would delete itself.
        const PersistenceManagerResult deleted =
            DeleteProvisionalStreamHeadCommand(GuidHelper::FromProto(command.id()), publish, firmId);
        // A failed cleanup is printed and does not fail the store; the method goes on with the new
        // row in place.
        if (!deleted.success)
            Print(QStringLiteral("ERROR: DeleteProvisionalStreamHeadCommand() failed. ") + deleted.reason
                  + QStringLiteral(" publishId: ") + Text(publish));
    }
    // The stream id doubles as the project id here. The result is not looked at, so the store does
    // not depend on the project persistence module being there.
    if (provisional)
        SetProjectPublishPending(stream, to, firmId, true);
    // An executed command makes its to_version the stream's head. Row and head have to agree, so
    // unlike the two steps before, a failure here fails the whole store.
    if (executed) {
        const PersistenceManagerResult head = SetStreamHead(stream, to, firmId);
        if (!head.success)
            return head;  // the savepoint rolls the row back with it
    }
    // Keeps the changes; up to this point they can still be rolled back.
    if (!savepoint.release())
        return Failure(savepoint.error());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StreamPersistence_SQL::StoreStreamHeadCommand(const Commands& commands, const QUuid& firmId,
                                                                       bool executed, bool provisional)
{
    // All or nothing for the list: each command has its own savepoint inside this one. If the
    // second of three commands fails, the early return leaves the outer savepoint unreleased and
    // the first command is undone as well. An empty list succeeds.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    Savepoint savepoint(firm.database, "store_stream_head_commands");
    if (!savepoint.began())
        return Failure(QStringLiteral("StoreStreamHeadCommand(): unable to open transaction ") + savepoint.error());
    // List order matters when `executed` is true, because each command moves its stream's head. A
    // to B followed by B to C leaves the head at C; the reverse order would leave it at B.
    for (const q4pb::StreamHeadCommand& command : commands) {
        const PersistenceManagerResult stored = StoreStreamHeadCommand(command, firmId, executed, provisional);
        if (!stored.success)
            return stored;
    }
    if (!savepoint.release())
        return Failure(QStringLiteral("StoreStreamHeadCommand(): unable to close transaction ") + savepoint.error());
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Loading

PersistenceManagerResult StreamPersistence_SQL::LoadStreamHeadCommandsFrom(const QUuid& firmId, const QUuid& streamId,
                                                                           const QUuid& fromVersion,
                                                                           const QUuid& toVersion, Commands& commands)
{
    // Both ends of the step are fixed, but several rows can still match, so the result is a list.
    // Executed and provisional commands are not told apart.
    return loadCommands(firmId,
                        kSelectCommands
                            + QStringLiteral("stream_id = :stream_id AND from_version = :from_version AND "
                                             "to_version = :to_version"),
                        {Text(streamId), Text(fromVersion), Text(toVersion)}, streamSuffix(streamId), commands);
}

// Finds every stored step that leaves `fromVersion`, whatever its target. More than one row means
// that commands compete for the same starting version or that one is stored in several rows.
PersistenceManagerResult StreamPersistence_SQL::LoadStreamHeadCommandsFrom(const QUuid& firmId, const QUuid& streamId,
                                                                           const QUuid& fromVersion, Commands& commands)
{
    return loadCommands(firmId, kSelectCommands + QStringLiteral("stream_id = :stream_id AND from_version = :from_version"),
                        {Text(streamId), Text(fromVersion)}, streamSuffix(streamId), commands);
}

PersistenceManagerResult StreamPersistence_SQL::LoadStreamHeadCommand(const QUuid& commandId, int seqNum,
                                                                      const QUuid& firmId,
                                                                      q4pb::StreamHeadCommand& command)
{
    // Loaded into a local list so that the caller's `command` stays untouched unless exactly one
    // row was found.
    Commands rows;
    const PersistenceManagerResult loaded =
        loadCommands(firmId, kSelectCommands + QStringLiteral("id = :id AND seq_num = :seq_num"),
                     {Text(commandId), seqNum}, QStringLiteral("  SHC id: ") + Text(commandId), rows);
    if (!loaded.success)
        return loaded;
    // Both no row and several rows are failures, with the number in the message. The id alone
    // would not do as a key: LoadStreamHeadCommandChunks() reads the rows that share one.
    if (rows.size() != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows.size()));
    command.CopyFrom(rows.first());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StreamPersistence_SQL::LoadStreamHeadCommandsTo(const QUuid& firmId, const QUuid& streamId,
                                                                         const QUuid& toVersion, Commands& commands)
{
    return loadCommands(firmId, kSelectCommands + QStringLiteral("stream_id = :stream_id AND to_version = :to_version"),
                        {Text(streamId), Text(toVersion)}, streamSuffix(streamId), commands);
}

PersistenceManagerResult StreamPersistence_SQL::LoadStreamHeadCommandChunks(const QUuid& firmId, const QUuid& streamId,
                                                                            const QUuid& commandId, Commands& commands)
{
    // The stream id does not filter; it just goes into the error text. The query sets no order, so
    // a caller that needs the rows by seq_num has to sort them.
    return loadCommands(firmId, kSelectCommands + QStringLiteral("id = :id"), {Text(commandId)},
                        streamSuffix(streamId), commands);
}

PersistenceManagerResult StreamPersistence_SQL::LoadStreamHeadCommandsForStream(const QUuid& firmId,
                                                                                const QUuid& streamId,
                                                                                Commands& commands)
{
    // Takes the stream's whole stock: executed, unexecuted and provisional commands, in no set
    // order.
    return loadCommands(firmId, kSelectCommands + QStringLiteral("stream_id = :stream_id"), {Text(streamId)},
                        streamSuffix(streamId), commands);
}

PersistenceManagerResult StreamPersistence_SQL::LoadUnexecutedStreamHeadCommands(const QUuid& firmId,
                                                                                 Commands& commands)
{
    // Provisional commands are left out here and have their own loader below.
    // GetStreamsWithUnexecutedCommands() does count them, so it can name a stream for which this
    // method loads nothing.
    return loadCommands(firmId, kSelectCommands + QStringLiteral("is_executed = 0 AND is_provisional = 0"), {},
                        QString(), commands);
}

PersistenceManagerResult StreamPersistence_SQL::LoadProvisionalStreamHeadCommands(PersistenceManagerResult& result,
                                                                                  const QUuid& firmId,
                                                                                  Commands& commands,
                                                                                  const QUuid& streamId)
{
    const QString sql = kSelectCommands + QStringLiteral("is_executed = 0 AND is_provisional = 1");
    // A null stream id means the whole firm. The outcome is delivered twice, through `result` and
    // as the return value, and the two are equal.
    result = streamId.isNull()
                 ? loadCommands(firmId, sql, {}, QString(), commands)
                 : loadCommands(firmId, sql + QStringLiteral(" AND stream_id = :stream_id"), {Text(streamId)},
                                streamSuffix(streamId), commands);
    return result;
}

PersistenceManagerResult StreamPersistence_SQL::GetExecutableStreamHeadCommandIds(const QUuid& firmId,
                                                                                  QList<QUuid>& ids)
{
    // A command qualifies when it starts at its stream's current head: with the head at B, the
    // command B to C is listed. The LEFT JOIN keeps streams without a head row; their version is
    // NULL and matches nothing, so they qualify through the null from_version of a first command.
    // The executed flag is tested in that second case alone. The literal has to equal the text
    // under which a null id is stored.
    return loadIds(firmId,
                   QStringLiteral("SELECT shc.id FROM StreamHeadCommand AS shc LEFT JOIN StreamHead AS sh ON "
                                  "shc.stream_id= sh.id WHERE shc.from_version = sh.version OR (shc.from_version = "
                                  "'{00000000-0000-0000-0000-000000000000}' AND is_executed = 0)"),
                   {}, ids);
}

PersistenceManagerResult StreamPersistence_SQL::GetStreamsWithUnexecutedCommands(const QUuid& firmId,
                                                                                 QList<QUuid>& ids)
{
    // A stream with several waiting commands is named once. Provisional commands count as well.
    return loadIds(firmId, QStringLiteral("SELECT distinct(stream_id) FROM StreamHeadCommand WHERE is_executed = 0"),
                   {}, ids);
}

PersistenceManagerResult StreamPersistence_SQL::GetNextStreamHeadCommandId(const QUuid& firmId,
                                                                           const QUuid& streamId,
                                                                           const QUuid& commandId, QUuid& nextId)
{
    // Follows one link of the chain: for a command from A to B, it looks for a command of the same
    // stream that starts at B.
    QList<QUuid> ids;
    const PersistenceManagerResult result =
        loadIds(firmId,
                QStringLiteral("SELECT id FROM StreamHeadCommand WHERE stream_id = :stream_id AND from_version IN "
                               "(SELECT to_version FROM StreamHeadCommand WHERE id= :id)"),
                {Text(streamId), Text(commandId)}, ids);
    // No successor gives a null id and still success. If several commands start at that version,
    // the first row returned is taken. A failed query leaves `nextId` as it was.
    if (result.success)
        nextId = ids.isEmpty() ? QUuid() : ids.first();
    return result;
}

PersistenceManagerResult StreamPersistence_SQL::GetProvisionalToVersions(const QUuid& firmId, const QUuid& streamId,
                                                                         QList<QUuid>& versions)
{
    // Several provisional commands or rows with the same target yield that version once; the
    // executed flag plays no part.
    return loadIds(firmId,
                   QStringLiteral("SELECT distinct(to_version) FROM StreamHeadCommand WHERE is_provisional = 1 AND "
                                  "stream_id = :stream_id"),
                   {Text(streamId)}, versions);
}

// ---------------------------------------------------------------------------
// Version chains

PersistenceManagerResult StreamPersistence_SQL::GetLastConfirmedVersion(const QUuid& firmId, const QUuid& streamId,
                                                                        QUuid& version)
{
    // The text with the ids filled in is for the log; the query below binds its value instead.
    KIVlog::log(KIVlog::General, KIVlog::Debug,
                QStringLiteral("SELECT from_version, to_version FROM StreamHeadCommand WHERE is_provisional = 0 AND "
                               "stream_id = %1 for %2")
                    .arg(Text(streamId), Text(firmId)));
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT from_version, to_version FROM StreamHeadCommand WHERE is_provisional = 0 AND "
                            "stream_id = :stream_id"),
             {Text(streamId)})) {
        KIVlog::log(KIVlog::General, KIVlog::Error, ErrorText(query));
        return Failure(ErrorText(query));
    }
    // Maps each from_version to its to_version. Rows that share a from_version collapse into one
    // entry, the one read last.
    QHash<QUuid, QUuid> next;
    while (query.next())
        next.insert(Id(query.value(0)), Id(query.value(1)));
    // The walk starts at the null id, the from_version of a stream's first command, and ends at a
    // version that no confirmed command leaves. With null to A and A to B the answer is B. Without
    // a command that starts at null, the answer is the null id and still a success.
    QUuid current;
    QSet<QUuid> visited{current};
    while (next.contains(current)) {
        current = next.value(current);
        // Without this test, commands such as null to A, A to B and B to A would keep the loop
        // running forever. The null id is in the set from the start, so a command leading back to
        // it counts as a cycle too. `version` is not touched on this path.
        if (visited.contains(current))
            return Failure(QStringLiteral("GetLastConfirmedVersion(): the confirmed commands of stream ")
                           + Text(streamId) + QStringLiteral(" run in a cycle at version ") + Text(current));
        visited.insert(current);
    }
    KIVlog::log(KIVlog::General, KIVlog::Debug, QStringLiteral("Returning %1").arg(Text(current)));
    version = current;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StreamPersistence_SQL::GetExecutedVersionChain(const QUuid& streamId, const User& user,
                                                                        QList<QUuid>& versions)
{
    // Rebuilds the order of the executed versions from unordered rows: it finds the one start,
    // follows the links, then checks that every link was used. Unlike GetLastConfirmedVersion(),
    // it does not expect the chain to start at the null id.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT from_version, to_version FROM StreamHeadCommand WHERE is_executed = 1 AND "
                            "stream_id = :stream_id"),
             {Text(streamId)}))
        return Failure(ErrorText(query));
    QHash<QUuid, QUuid> next;
    QSet<QUuid> froms;
    QSet<QUuid> tos;
    while (query.next()) {
        const QUuid from = Id(query.value(0)), to = Id(query.value(1));
        next.insert(from, to);
        froms.insert(from);
        tos.insert(to);
    }
    // The start is the version that is left but never reached. A to B and B to C give {A, B} minus
    // {B, C}, which is {A}. No executed commands or a closed loop leave nothing, and two separate
    // chains leave two; these cases fail.
    const QSet<QUuid> firsts = froms - tos;
    if (firsts.size() != 1)
        return Failure(QStringLiteral("unable to find first version"));
    // Replaces the caller's list instead of adding to it, and does so before the final check, so
    // the list is changed even when that check fails.
    versions = {*firsts.begin()};
    // The size limit ends the walk when links run in a loop. It allows one version more than a
    // proper chain has, so that a loop shows up in the check below: A to B, B to C and C to B stop
    // at five versions, where three links should give four.
    while (next.contains(versions.last()) && versions.size() <= next.size() + 1)
        versions.append(next.value(versions.last()));
    // A chain of n links has n + 1 versions. Fewer means that some links hang apart from the
    // chain, more means a loop.
    if (versions.size() != next.size() + 1)
        return Failure(QStringLiteral("version chain does not match version deltas"));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Questions

bool StreamPersistence_SQL::lastFlag(const QUuid& firmId, const char* column, const QString& commandId,
                                     const char* line)
{
    // The column name is pasted into the SQL, because a placeholder can stand for a value but not
    // for a column. Pass fixed names from the code, as both callers do.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT id, ") + QLatin1String(column) + QStringLiteral(" FROM StreamHeadCommand WHERE id = :id"),
             {commandId})) {
        Print(QLatin1String(line) + ErrorText(query));
        return false;
    }
    // When an id has several rows, the last one read decides. An unknown id gives false, the same
    // answer as a failed query.
    bool flag = false;
    while (query.next())
        flag = query.value(1).toBool();
    return flag;
}

bool StreamPersistence_SQL::IsStreamHeadCommandExecuted(const q4pb::StreamHeadCommand& command, const User& user)
{
    // A command that lacks required fields counts as not executed, and the database is not asked.
    return command.IsInitialized()
           && lastFlag(user.firmId, "is_executed", GuidHelper::ToString(command.id()),
                       "ERROR: IsStreamHeadCommandExecuted() ");
}

bool StreamPersistence_SQL::IsStreamHeadCommandProvisional(const QUuid& commandId, const QUuid& firmId)
{
    return lastFlag(firmId, "is_provisional", Text(commandId), "ERROR: IsStreamHeadCommandProvisional() ");
}

bool StreamPersistence_SQL::StreamHasUnexecutedStreamHeadCommands(const User& user, const QUuid& streamId, int,
                                                                  bool provisional)
{
    // `provisional` picks one kind and does not widen the search: true looks at provisional
    // commands, false at confirmed ones. The unnamed int parameter has no effect.
    return returnsRow(user.firmId,
                      QStringLiteral("SELECT id FROM StreamHeadCommand WHERE stream_id = :stream_id AND is_executed = "
                                     "0 AND is_provisional = :isProvisional"),
                      {Text(streamId), provisional}, "ERROR: StreamHasUnexecutedStreamHeadCommands() ");
}

bool StreamPersistence_SQL::StreamHasExecutedStreamHeadCommand(const User& user, const QUuid& streamId,
                                                               const QUuid& publishIdOrVersion)
{
    // The caller may hold either a publish id or a version, so the same value is bound to both
    // placeholders. One match in either column is enough.
    return returnsRow(user.firmId,
                      QStringLiteral("SELECT id FROM StreamHeadCommand WHERE stream_id = :stream_id AND is_executed = "
                                     "1 AND (publish_id = :publish_id OR to_version = :to_version)"),
                      {Text(streamId), Text(publishIdOrVersion), Text(publishIdOrVersion)},
                      "ERROR: StreamHasExecutedStreamHeadCommand() ");
}

PersistenceManagerResult StreamPersistence_SQL::GetPublishIdForVersion(const QUuid& streamId, const QUuid& toVersion,
                                                                       QUuid& publishId, const QUuid& firmId)
{
    QList<QUuid> ids;
    const PersistenceManagerResult result = loadIds(
        firmId,
        QStringLiteral("SELECT publish_id FROM StreamHeadCommand WHERE stream_id = :stream_id AND to_version = "
                       ":to_version"),
        {Text(streamId), Text(toVersion)}, ids);
    // When nothing matches, the result is success and `publishId` keeps the value the caller
    // passed in, so set it beforehand. With several rows the last one counts.
    if (result.success && !ids.isEmpty())
        publishId = ids.last();
    return result;
}

PersistenceManagerResult StreamPersistence_SQL::GetToVersionForPublishId(const QUuid& streamId,
                                                                         const QUuid& publishId, QUuid& toVersion,
                                                                         const QUuid& firmId)
{
    // Cleared first, so a failed query and a search without a match both leave a null id, unlike
    // in GetPublishIdForVersion(). Commands not yet executed are not considered.
    toVersion = QUuid();
    QList<QUuid> ids;
    const PersistenceManagerResult result = loadIds(
        firmId,
        QStringLiteral("SELECT to_version FROM StreamHeadCommand WHERE stream_id = :stream_id AND publish_id = "
                       ":publish_id AND is_executed = 1"),
        {Text(streamId), Text(publishId)}, ids);
    if (!result.success) {
        Print(QStringLiteral(" Failed to find to_version"));
        return result;
    }
    if (!ids.isEmpty())
        toVersion = ids.last();
    Print(QStringLiteral(" Found to_Version == ") + Text(toVersion));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Execution

PersistenceManagerResult StreamPersistence_SQL::collectFollowing(QSqlQuery& query, const QUuid& streamId,
                                                                 const QUuid& head, Commands& following, bool oneStep)
{
    // Prepared once and run again for each step. The query object comes from executeHead(), whose
    // earlier statement is replaced here. With `oneStep` the commands that start at `head` are
    // collected and nothing beyond them; otherwise the chain is followed from version to version.
    if (!query.prepare(QStringLiteral("SELECT id, protobuf_bytes FROM StreamHeadCommand WHERE stream_id = :stream_id "
                                      "AND from_version = :from_version")))
        return Failure(ErrorText(query) + streamSuffix(streamId));
    QUuid current = head;
    qint64 total = 0;
    while (true) {
        query.bindValue(QStringLiteral(":stream_id"), Text(streamId));
        query.bindValue(QStringLiteral(":from_version"), Text(current));
        if (!query.exec())
            return Failure(ErrorText(query) + streamSuffix(streamId));
        bool found = false;
        // In chain mode one command is taken per round, and its to_version becomes the next
        // starting point. With `oneStep` all rows are read; `current` changes as well, but the
        // loop ends before it is used again.
        while (query.next()) {
            q4pb::StreamHeadCommand command;
            if (!parseCommand(query.value(1), command))
                return Failure(unparsable(query.value(0)));
            found = true;
            following.append(command);
            total += static_cast<qint64>(command.ByteSizeLong());
            current = GuidHelper::FromProto(command.to_version());
            if (!oneStep)
                break;  // the first row leads on
        }
        // The break above can leave rows unread, so the result is closed before the statement is
        // bound and run again.
        query.finish();
        // The limits are tested after a command is added, so the one that crosses the byte limit
        // is still included. The count covers entries the caller already had in `following`.
        // Stopping at a limit is a success just like reaching the end. Since the list grows with
        // each further round, the count limit also ends a chain that leads back into itself.
        if (oneStep || !found || total > kFollowingByteLimit || following.size() >= kFollowingCountLimit)
            return PersistenceManagerSuccess;
    }
}

PersistenceManagerResult StreamPersistence_SQL::executeHead(const QUuid& firmId, const QUuid& streamId,
                                                            const QUuid& head, Commands& following,
                                                            const QList<QUuid>& executedIds,
                                                            const QList<QUuid>& publishedVersions, bool oneStep)
{
    // Moves the head, flags the executed commands, clears the publish-pending marks and then
    // collects what can follow from the new head. Both public overloads end up here.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    // A savepoint: the head, the executed flags and the publish-pending
    // marks change together or not at all, also inside a manager
    // transaction, which a failure here does not spoil.
    Savepoint savepoint(firm.database, "execute_stream_head_command");
    if (!savepoint.began())
        return Failure(QStringLiteral("ExecuteStreamHeadCommand() - unable to open transaction"));
    // Remembers how many commands the caller passed in, so that a failure removes just the new
    // ones: with two at the start and three added, the list goes back to two.
    const int listed = following.size();
    QSqlQuery query(firm.database);
    // The single way out after a failed step: database and list return to their state at the
    // start. Callers build the reason before the call, so the error text is read before the
    // rollback runs.
    auto fail = [&](const QString& reason) {
        savepoint.rollback();
        following.erase(following.begin() + listed, following.end());
        return Failure(reason);
    };
    if (!Run(query, QStringLiteral("REPLACE INTO StreamHead (id, version) VALUES (:id, :version)"),
             {Text(streamId), Text(head)}))
        return fail(ErrorText(query));
    // The id alone selects, so every row stored under it is flagged. An id without a row changes
    // nothing and is no error.
    if (!query.prepare(QStringLiteral("UPDATE StreamHeadCommand SET is_executed = 1 WHERE id = :id")))
        return fail(ErrorText(query));
    for (const QUuid& id : executedIds) {
        query.bindValue(QStringLiteral(":id"), Text(id));
        if (!query.exec())
            return fail(ErrorText(query));
    }
    // The stream id is used as the catalog id. The mark is cleared with a direct statement on this
    // connection, which puts it under the same savepoint as the head.
    if (!query.prepare(QStringLiteral("UPDATE ProjectCatalog SET publish_pending=0 WHERE id=:id AND version=:version")))
        return fail(ErrorText(query));
    for (const QUuid& version : publishedVersions) {
        query.bindValue(QStringLiteral(":id"), Text(streamId));
        query.bindValue(QStringLiteral(":version"), Text(version));
        if (!query.exec())
            return fail(ErrorText(query));
    }
    // Reading comes after the updates but before the release, so commands that cannot be read or
    // parsed also undo the new head and the flags.
    const PersistenceManagerResult collected = collectFollowing(query, streamId, head, following, oneStep);
    if (!collected.success)
        return fail(collected.reason);
    if (!savepoint.release())
        return fail(QStringLiteral("ExecuteStreamHeadCommand() - unable to close transaction ") + savepoint.error());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StreamPersistence_SQL::ExecuteStreamHeadCommand(const QUuid& firmId, const QUuid& streamId,
                                                                         const QUuid& head, Commands& following,
                                                                         const QList<QUuid>& executedIds,
                                                                         const QList<QUuid>& publishedVersions)
{
    // Follows the chain from the new head up to the limits in collectFollowing(), for a caller
    // that has executed a batch of commands.
    return executeHead(firmId, streamId, head, following, executedIds, publishedVersions, false);
}

PersistenceManagerResult StreamPersistence_SQL::ExecuteStreamHeadCommand(const QUuid& firmId, const QUuid& commandId,
                                                                         const QUuid& streamId, const QUuid& head,
                                                                         Commands& following)
{
    // The form for a single command: it flags this command, clears the pending mark of the version
    // that became the head, and returns just the direct successors.
    return executeHead(firmId, streamId, head, following, {commandId}, {head}, true);
}

// ---------------------------------------------------------------------------
// Heads, counts, deletes and publish-pending marks

PersistenceManagerResult StreamPersistence_SQL::GetStreamHeadCommandCount(const QUuid& firmId, const QUuid& streamId,
                                                                          int& count)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT count(id) FROM StreamHeadCommand WHERE stream_id = :stream_id"),
             {Text(streamId)})
        || !query.next())
        return Failure(ErrorText(firm.database));
    // Counts rows, so a command stored in several rows counts several times. `count` is left alone
    // on failure.
    count = query.value(0).toInt();
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StreamPersistence_SQL::SetStreamHead(const QUuid& streamId, const QUuid& version,
                                                              const QUuid& firmId)
{
    // REPLACE covers both a new stream and one that already has a head. The executed flags stay as
    // they are; executeHead() changes both together.
    return runOnFirm(firmId, QStringLiteral("REPLACE INTO StreamHead (id, version) VALUES (:id, :version)"),
                     {Text(streamId), Text(version)});
}

PersistenceManagerResult StreamPersistence_SQL::GetStreamHead(const QUuid& streamId, const QUuid& firmId,
                                                              QUuid& version)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT version FROM StreamHead WHERE id = :id"), {Text(streamId)}))
        return Failure(QStringLiteral("GetStreamHead(): ") + ErrorText(query));
    // A stream without a head gives a null id and success, so test the id and not the result to
    // learn whether a head exists.
    version = query.next() ? Id(query.value(0)) : QUuid();
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StreamPersistence_SQL::GetStreamHeadList(const QUuid& firmId,
                                                                  QList<QPair<QUuid, QUuid>>& heads)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT id, version FROM StreamHead")))
        return Failure(QStringLiteral("GetStreamHeadList(): ") + ErrorText(query));
    // Each pair is stream id first, head version second; pairs are added to whatever the list
    // already holds.
    while (query.next())
        heads.append({Id(query.value(0)), Id(query.value(1))});
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StreamPersistence_SQL::DeleteProvisionalStreamHeadCommand(const QUuid& keptCommandId,
                                                                                   const QUuid& publishId,
                                                                                   const QUuid& firmId)
{
    // Confirmed commands are never touched, even under the same publish id. A provisional command
    // stored without a publish id carries its to_version in that column and is matched by it.
    return runOnFirm(firmId,
                     QStringLiteral("DELETE FROM StreamHeadCommand WHERE is_provisional = 1 AND publish_id = "
                                    ":publish_id AND id != :shc_id"),
                     {Text(publishId), Text(keptCommandId)});
}

PersistenceManagerResult StreamPersistence_SQL::MarkStreamHeadCommandExecuted(const QUuid& commandId, const User& user)
{
    // Sets the flag alone; the stream head does not move. Use ExecuteStreamHeadCommand() when both
    // have to change together.
    return runOnFirm(user.firmId, QStringLiteral("UPDATE StreamHeadCommand SET is_executed = 1 WHERE id = :id"),
                     {Text(commandId)});
}

PersistenceManagerResult StreamPersistence_SQL::DeleteStreamHead(const QUuid& firmId, const QUuid& streamId)
{
    // The stream's commands stay. Without a head row, GetExecutableStreamHeadCommandIds() then
    // lists just its unexecuted commands that start at the null version.
    return runOnFirm(firmId, QStringLiteral("DELETE FROM StreamHead WHERE id = :id"), {Text(streamId)});
}

PersistenceManagerResult StreamPersistence_SQL::DeleteAllStreamHeads(const QUuid& firmId)
{
    return runOnFirm(firmId, QStringLiteral("DELETE FROM StreamHead"), {});
}

PersistenceManagerResult StreamPersistence_SQL::DeleteStreamHeadCommandsForStream(const QUuid& firmId,
                                                                                  const QUuid& streamId)
{
    // The counterpart of DeleteStreamHead(): commands go, whatever their flags, and the head row
    // stays. Clearing a stream fully takes both calls.
    return runOnFirm(firmId, QStringLiteral("DELETE FROM StreamHeadCommand WHERE stream_id = :stream_id"),
                     {Text(streamId)});
}

PersistenceManagerResult StreamPersistence_SQL::DeleteAllStreamHeadCommands(const QUuid& firmId)
{
    return runOnFirm(firmId, QStringLiteral("DELETE FROM StreamHeadCommand"), {});
}

bool StreamPersistence_SQL::GetProjectPublishPending(const QUuid& projectId, const QUuid& version,
                                                     const QUuid& firmId)
{
    ProjectPersistence* projects = persistenceManager->GetProjectPersistence();
    // A missing project persistence module reads as not pending, so false does not prove that the
    // project was looked up.
    return projects && projects->GetPublishPending(projectId, version, firmId);
}

PersistenceManagerResult StreamPersistence_SQL::SetProjectPublishPending(const QUuid& projectId,
                                                                         const QUuid& version, const QUuid& firmId,
                                                                         bool pending)
{
    ProjectPersistence* projects = persistenceManager->GetProjectPersistence();
    // Unlike the getter, a missing module is reported as a failure here, since the mark could not
    // be written.
    if (!projects)
        return Failure(QStringLiteral("SetProjectPublishPending(): no project persistence module"));
    return projects->SetPublishPending(projectId, version, firmId, pending);
}

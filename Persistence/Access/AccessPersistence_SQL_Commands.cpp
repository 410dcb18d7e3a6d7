// The access-scope command store: a firm's commands with their executed and
// received flags, the master's record of command items the cache lacks, and
// the clearing and reset of a firm's access tables.

#include "AccessPersistence_SQL.h"

#include <QRegularExpression>
#include <QSet>

#include "AccessScopeCommand.pb.h"
#include "AccessSupport.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManager_SQL.h"
#include "ProtoParse.h"
#include "User.h"

using namespace AccessSql;

namespace {

// Stored commands carry one of these two numbers in target_db_type, and targetDatabase knows no
// others: any other value gets a default connection on which no statement succeeds.
constexpr int kProjectTarget = 0;
constexpr int kFirmTarget = 1;

// Master databases made by the current creation script lack this table.
const QString kCreatePendingItems = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS PendingAccessScopeCommandItem (asc_id CHAR(38), pm_item VARCHAR(256))");

// Rows are written with this text, while look-ups that start from a QUuid bind Text(id). The two
// spellings have to compare equal in SQL, or a stored command could be neither found nor marked.
QString commandIdText(const q4pb::AccessScopeCommand& command)
{
    return GuidHelper::ToString(command.asc_id());
}

// Parses one stored command; false (with the reason) for bytes that do not
// parse.
bool parseCommand(const QVariant& bytes, const QVariant& id, q4pb::AccessScopeCommand& command, QString& reason)
{
    // The blob must outlive the parse, since constData points into it. Rows are written with
    // SerializePartialAsString, which accepts a message lacking required fields, so reading is
    // partial too; a strict parse would refuse such rows.
    const QByteArray blob = bytes.toByteArray();
    if (ProtoParse::PartialFromArray(command, blob.constData(), static_cast<size_t>(blob.size())))
        return true;
    reason = QStringLiteral("stored access-scope command does not parse  ASC id: ") + id.toString();
    return false;
}

// Appends every row (id, protobuf_bytes) of an executed query as a command.
PersistenceManagerResult appendCommands(QSqlQuery& query, QList<q4pb::AccessScopeCommand>& commands)
{
    // Relies on the column order of the callers' SELECT: 0 is the id, used only in the failure
    // reason, and 1 the bytes. The first row that does not parse ends the loop with a failure, and
    // commands appended before it stay in the list.
    while (query.next()) {
        q4pb::AccessScopeCommand command;
        QString reason;
        if (!parseCommand(query.value(1), query.value(0), command, reason))
            return Failure(reason);
        commands.append(command);
    }
    return PersistenceManagerSuccess;
}

}  // namespace

// The project id matters only for a project target; for the firm directory it is ignored, so
// callers may pass anything there. The default object returned for an unknown type has an invalid
// connection, which callers notice through isValid or through their first statement failing.
TransactionalDatabase AccessPersistence_SQL::targetDatabase(int targetType, const QUuid& projectId,
                                                            const QUuid& firmId, DatabaseUse use)
{
    if (targetType == kFirmTarget)
        return persistenceManager->GetFirmDirectoryDatabase(firmId, use);
    if (targetType == kProjectTarget)
        return persistenceManager->GetProjectDatabase(projectId, firmId, use);
    // Every statement on this connection fails.
    return TransactionalDatabase();
}

// An open error of a target connection, empty when there is none.
static QString openError(const TransactionalDatabase& target)
{
    // An invalid connection, as targetDatabase returns for an unknown type, yields an empty text
    // here as well. A caller that gets an empty text therefore still has to check isValid or the
    // result of its first statement.
    return target.database.isValid() && !target.database.isOpen() ? ErrorText(target.database) : QString();
}

// Writes on the caller's connection and leaves the transaction to the caller, so that a list can
// be stored as a unit. is_executed is written as false each time: a command that replaces its
// earlier row counts as unexecuted again.
PersistenceManagerResult AccessPersistence_SQL::writeAccessScopeCommandRow(const q4pb::AccessScopeCommand& command,
                                                                           bool received, QSqlDatabase& connection)
{
    const std::string bytes = command.SerializePartialAsString();
    // The time is stored as the decimal text of milliseconds since the epoch, so one second after
    // it becomes "1000". GetLastReceivedAccessScopeCommandId accepts only timestamps made of
    // digits, so a change of format here must be matched there.
    const qint64 milliseconds = DateTimeHelper::Convert(command.timestamp()).toMSecsSinceEpoch();
    QSqlQuery query(connection);
    if (!Run(query,
             QStringLiteral("REPLACE INTO AccessScopeCommand (id, timestamp, is_executed, protobuf_bytes, "
                            "is_received) VALUES (:id, :timestamp, :is_executed, :protobuf_bytes, :is_received)"),
             {commandIdText(command), QString::number(milliseconds), false,
              QByteArray(bytes.data(), static_cast<int>(bytes.size())), received}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Stores the commands in the firm directory database whatever target each one names. One
// transaction covers the list, so a single failed row takes back the rows written before it; an
// empty list just begins and commits.
PersistenceManagerResult AccessPersistence_SQL::StoreAccessScopeCommand(
    const QList<q4pb::AccessScopeCommand>& commands, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.begin())
        return Failure(QStringLiteral("Unable to open transaction to db for firmId: ") + Text(firmId));
    for (const q4pb::AccessScopeCommand& command : commands) {
        // The true marks the row as received, in contrast to the single-command overload, which
        // writes false. Only rows with this flag can become the answer of
        // GetLastReceivedAccessScopeCommandId.
        const PersistenceManagerResult written = writeAccessScopeCommandRow(command, true, firm.database);
        if (!written.success) {
            Print(QStringLiteral("ERROR: StoreAccessScopeCommand() id: ") + commandIdText(command));
            firm.rollback();
            return written;
        }
    }
    return CommitOrRollBack(firm, QStringLiteral("Unable to close transaction. "));
}

PersistenceManagerResult AccessPersistence_SQL::StoreAccessScopeCommand(const q4pb::AccessScopeCommand& command,
                                                                        const User& user)
{
    // The row itself would be written even for an incomplete message, so this check is what keeps
    // commands with missing required fields out. It comes before the target fields are read,
    // because they choose the database.
    if (!command.IsInitialized())
        return Failure(QString::fromStdString(command.InitializationErrorString()));
    TransactionalDatabase target =
        targetDatabase(command.target_db_type(), GuidHelper::FromProto(command.target_db_id()), user.firmId, DatabaseUse::Write);
    // Asked before begin so that the caller gets the database's own error text instead of the
    // general transaction message below.
    const QString error = openError(target);
    if (!error.isEmpty())
        return Failure(error);
    // An unknown target type passes the openError check with an empty text and is caught here by
    // isValid.
    if (!target.database.isValid() || !target.begin())
        return Failure(QStringLiteral("Unable to open transaction"));
    // Stored as not received. GetUnexecutedAccessScopeCommandList sets the flag later, once the
    // command is executed and turns up in an incoming list.
    const PersistenceManagerResult written = writeAccessScopeCommandRow(command, false, target.database);
    if (!written.success) {
        target.rollback();
        return written;
    }
    return CommitOrRollBack(target, QStringLiteral("Unable to close transaction. "));
}

PersistenceManagerResult AccessPersistence_SQL::LoadAccessScopeCommand(const QUuid& commandId,
                                                                       const QUuid& projectId, int targetType,
                                                                       const QUuid& firmId,
                                                                       q4pb::AccessScopeCommand& command)
{
    TransactionalDatabase target = targetDatabase(targetType, projectId, firmId, DatabaseUse::Read);
    const QString error = openError(target);
    if (!error.isEmpty())
        return Failure(error);
    // There is no separate check for an unknown target type: the statement fails on the invalid
    // connection and its error is returned.
    QSqlQuery query(target.database);
    if (!Run(query, QStringLiteral("SELECT id, protobuf_bytes FROM AccessScopeCommand WHERE id = :id"),
             {Text(commandId)}))
        return Failure(ErrorText(query) + QStringLiteral("  ASC id: ") + Text(commandId));
    QVariant bytes;
    // Column 1 holds the bytes. When this fails the reason is passed on unchanged and the caller's
    // command has not been touched.
    const PersistenceManagerResult single = SingleRowValue(query, 1, bytes);
    if (!single.success)
        return single;
    QString reason;
    if (!parseCommand(bytes, Text(commandId), command, reason))
        return Failure(reason);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::GetPendingAccessScopeCommandIds(const User&, QList<QUuid>& ids)
{
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    if (!master.database.isOpen())
        return Failure(ErrorText(master.database));
    QSqlQuery query(master.database);
    // The table is created first so that a master database without it answers with no ids instead
    // of a failing SELECT. DISTINCT is needed because the table has one row per missing item: a
    // command waiting for three items has three rows but is listed once.
    if (!Run(query, kCreatePendingItems)
        || !Run(query, QStringLiteral("SELECT DISTINCT asc_id FROM PendingAccessScopeCommandItem")))
        return Failure(ErrorText(query));
    while (query.next())
        ids.append(Id(query.value(0)));
    return PersistenceManagerSuccess;
}

// Appends to the list without clearing it. The SELECT has no ORDER BY, so callers must not rely on
// the order of the commands.
PersistenceManagerResult AccessPersistence_SQL::loadUnexecutedAccessScopeCommands(
    const QUuid& projectId, int targetType, const User& user, QList<q4pb::AccessScopeCommand>& commands)
{
    TransactionalDatabase target = targetDatabase(targetType, projectId, user.firmId, DatabaseUse::Read);
    const QString error = openError(target);
    if (!error.isEmpty())
        return Failure(error);
    QSqlQuery query(target.database);
    if (!Run(query, QStringLiteral("SELECT id, protobuf_bytes FROM AccessScopeCommand WHERE is_executed = 0")))
        return Failure(ErrorText(query));
    return appendCommands(query, commands);
}

PersistenceManagerResult AccessPersistence_SQL::GetPendingAccessScopeCommandList(
    const User& user, QList<q4pb::AccessScopeCommand>& commands)
{
    QList<q4pb::AccessScopeCommand> found;
    // The firm id fills the project id parameter only because one is required; a firm target
    // ignores it.
    const PersistenceManagerResult result = loadUnexecutedAccessScopeCommands(user.firmId, kFirmTarget, user, found);
    // A failed read is only printed and the caller still gets success. What it receives then is
    // whatever was parsed before the failure, possibly nothing, so an empty list does not prove
    // that no command is pending.
    if (!result.success)
        Print(QStringLiteral("ERROR: AccessPersistence_SQL::GetPendingAccessScopeCommandList():  ") + result.reason);
    commands += found;
    return PersistenceManagerSuccess;
}

// Works on the caller's connection, so it sees what the caller's open transaction has written
// there. An id without a row is a success with nothing appended, and several rows under one id are
// all appended.
PersistenceManagerResult AccessPersistence_SQL::getAccessScopeCommandList(const QUuid& commandId,
                                                                          QSqlDatabase& connection,
                                                                          QList<q4pb::AccessScopeCommand>& commands)
{
    QSqlQuery query(connection);
    if (!Run(query, QStringLiteral("SELECT id, protobuf_bytes FROM AccessScopeCommand WHERE id = :id"),
             {Text(commandId)}))
        return Failure(ErrorText(query));
    return appendCommands(query, commands);
}

PersistenceManagerResult AccessPersistence_SQL::LoadAccessScopeCommandChunks(
    const QUuid& commandId, const QUuid& projectId, int targetType, const User& user,
    QList<q4pb::AccessScopeCommand>& commands)
{
    TransactionalDatabase target = targetDatabase(targetType, projectId, user.firmId, DatabaseUse::Read);
    const QString error = openError(target);
    if (!error.isEmpty())
        return Failure(error);
    return getAccessScopeCommandList(commandId, target.database, commands);
}

PersistenceManagerResult AccessPersistence_SQL::LoadAllAccessScopeCommands(const QUuid& projectId, int targetType,
                                                                           const User& user,
                                                                           QList<q4pb::AccessScopeCommand>& commands)
{
    TransactionalDatabase target = targetDatabase(targetType, projectId, user.firmId, DatabaseUse::Read);
    const QString error = openError(target);
    if (!error.isEmpty())
        return Failure(error);
    QSqlQuery query(target.database);
    if (!Run(query, QStringLiteral("SELECT id, protobuf_bytes FROM AccessScopeCommand")))
        return Failure(ErrorText(query));
    while (query.next()) {
        q4pb::AccessScopeCommand command;
        GuidHelper::ToProto(Id(query.value(0)), *command.mutable_asc_id());
        commands.append(command);
    }
    return PersistenceManagerSuccess;
}

// False covers more than a stored flag of 0: an incomplete command, a failed query and an id
// without a row all answer false too. Callers can rely on true only.
bool AccessPersistence_SQL::IsAccessScopeCommandExecuted(const q4pb::AccessScopeCommand& command, const User& user)
{
    if (!command.IsInitialized())
        return false;
    TransactionalDatabase target =
        targetDatabase(command.target_db_type(), GuidHelper::FromProto(command.target_db_id()), user.firmId, DatabaseUse::Read);
    QSqlQuery query(target.database);
    if (!Run(query, QStringLiteral("SELECT id, is_executed FROM AccessScopeCommand WHERE id = :id"),
             {commandIdText(command)})) {
        Print(QStringLiteral("ERROR: IsAccessScopeCommandExecuted() ") + ErrorText(query));
        return false;
    }
    int rows = 0;
    bool executed = false;
    while (query.next()) {
        ++rows;
        // With several rows for the id the last one read decides; the surplus is printed below but
        // does not change the answer.
        executed = query.value(1).toBool();
    }
    if (rows > 1)
        Print(QStringLiteral("ERROR: AccessPersistence_SQL::IsAccessScopeCommandExecuted(): Unexpected # of rows ")
              + QString::number(rows));
    return executed;
}

// Runs on the connection passed in, so that AddMissingASCItemsToPM can gather its rows in one
// master transaction. The item is stored by its key string, which
// RemovePendingAccessScopeCommandItem must produce identically to find the row.
PersistenceManagerResult AccessPersistence_SQL::AddPendingAccessScopeCommandItem(
    const q4pb::AccessScopeCommand& command, const PersistenceManagerItemInfo& item, QSqlDatabase& connection)
{
    QSqlQuery query(connection);
    if (!Run(query, kCreatePendingItems)
        || !Run(query,
                QStringLiteral("REPLACE INTO PendingAccessScopeCommandItem (asc_id, pm_item) VALUES (:asc_id, "
                               ":pm_item)"),
                {commandIdText(command), item.ToKeyString()}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Deletes by item alone, so the item stops being pending for every command that was waiting for
// it. GetPendingAccessScopeCommandIds ceases to list a command when its last row has gone this
// way.
PersistenceManagerResult AccessPersistence_SQL::RemovePendingAccessScopeCommandItem(
    const PersistenceManagerItemInfo& item)
{
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    if (!Run(query, kCreatePendingItems)
        || !Run(query, QStringLiteral("DELETE FROM PendingAccessScopeCommandItem WHERE pm_item = :pm_item"),
                {item.ToKeyString()}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// An id without a row updates nothing and still counts as success. The statement joins whatever
// transaction is open on the caller's connection, so the mark is taken back if that transaction
// rolls back.
PersistenceManagerResult AccessPersistence_SQL::setAccessScopeCommandExecuted(const QUuid& commandId,
                                                                              QSqlDatabase& connection)
{
    QSqlQuery query(connection);
    if (!Run(query, QStringLiteral("UPDATE AccessScopeCommand SET is_executed = 1 WHERE id = :id"),
             {Text(commandId)}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::MarkAccessScopeCommandExecuted(const QUuid& commandId,
                                                                               const QUuid& projectId, int targetType,
                                                                               const User& user)
{
    TransactionalDatabase target = targetDatabase(targetType, projectId, user.firmId, DatabaseUse::Write);
    return setAccessScopeCommandExecuted(commandId, target.database);
}

// Records each item named by the command's scopes that ContainsItem does not find for this user.
// All the rows go into one transaction on the master database, whatever target the command names.
PersistenceManagerResult AccessPersistence_SQL::AddMissingASCItemsToPM(const q4pb::AccessScopeCommand& command,
                                                                       const User& user)
{
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    if (!master.begin())
        return Failure(QStringLiteral("Unable to open transaction"));
    // The pointers refer into the command, which the caller keeps alive and unchanged for the
    // whole call, so no scope is copied. The primary scope is a separate optional field and has to
    // be added by hand to be treated like the others.
    QList<const q4pb::ItemScope*> scopes;
    for (const q4pb::ItemScope& scope : command.item_scope())
        scopes.append(&scope);
    if (command.has_primary_item_scope())
        scopes.append(&command.primary_item_scope());
    for (const q4pb::ItemScope* scope : scopes) {
        for (const q4pb::PersistenceManagerItem& message : scope->item()) {
            PersistenceManagerItemInfo item;
            item.FromProto(message);
            if (persistenceManager->ContainsItem(item, user))
                continue;
            const PersistenceManagerResult added = AddPendingAccessScopeCommandItem(command, item, master.database);
            // A row that cannot be written is only printed and the loop goes on, so the remaining
            // items are still tried and the transaction is still committed. Success therefore does
            // not promise that each missing item was recorded.
            if (!added.success)
                Print(QStringLiteral("ERROR: AccessPersistence_SQL::AddMissingASCItemsToPM(): ") + added.reason);
        }
    }
    return CommitOrRollBack(master, QStringLiteral("AddMissingASCItemsToPM(): Unable to close transaction. "));
}

namespace {

// The statement runs exactly as given, without bound values. The prefix may be empty, in which
// case the reason is the bare database error.
struct DeleteStep {
    const char* statement;
    const char* failure;  // the reason's prefix
};

// Runs the steps in one savepoint on the thread's connection (nested in its
// manager transaction when one is open): all of them or none.
PersistenceManagerResult deleteInSavepoint(const QSqlDatabase& connection, const char* name,
                                           std::initializer_list<DeleteStep> steps, const QString& beginFailure,
                                           const QString& commitFailure)
{
    // The steps run in the order given. If the savepoint does not begin, nothing has been deleted
    // and no rollback is needed.
    Savepoint savepoint(connection, name);
    if (!savepoint.began())
        return Failure(beginFailure + savepoint.error());
    QSqlQuery query(connection);
    for (const DeleteStep& step : steps) {
        if (!Run(query, QLatin1String(step.statement))) {
            // The error text is taken before the rollback, which runs further work on the same
            // connection.
            const QString error = ErrorText(query);
            savepoint.rollback();
            return Failure(QLatin1String(step.failure) + error);
        }
    }
    if (!savepoint.release())
        return Failure(commitFailure + savepoint.error());
    return PersistenceManagerSuccess;
}

}  // namespace

// Deletes groups, memberships and scopes but keeps the stored commands with their flags;
// ResetAccess removes those as well.
PersistenceManagerResult AccessPersistence_SQL::ClearAccessTables(const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    const PersistenceManagerResult result = deleteInSavepoint(
        firm.database, "clear_access_tables",
        {{"DELETE from AccessGroupInfo", ""}, {"DELETE from AccessGroups", ""}, {"DELETE from AccessScope", ""}},
        QString(), QString());
    // Emptied after the deletes, because a check on another thread could otherwise refill the
    // caches with the old rows while the deletes are still running. It happens after a failure
    // too, which costs only new look-ups.
    clearAllCaches();
    // Inside a manager transaction the deletes are not committed yet, so other threads can still
    // read the old rows and cache them after the line above. Emptying the caches again when the
    // transaction closes removes those entries.
    dropCachesAtTransactionClose();
    return result;
}

// Besides the access tables this deletes the stored commands with their executed and received
// flags. Afterwards GetLastReceivedAccessScopeCommandId finds no row and gives the null id, and
// GetUnexecutedAccessScopeCommandList treats each incoming id as new.
PersistenceManagerResult AccessPersistence_SQL::ResetAccess(const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    // A savepoint, so that a reset inside the thread's manager transaction
    // nests in it instead of failing to begin.
    const PersistenceManagerResult result =
        deleteInSavepoint(firm.database, "reset_access",
                          {{"DELETE from AccessScopeCommand", ""},
                           {"DELETE from AccessGroupInfo", "ResetAccess failed to delete AccessGroupInfo "},
                           {"DELETE from AccessGroups", "ResetAccess failed to AccessGroups "},
                           {"DELETE from AccessScope", "ResetAccess failed to AccessScope "}},
                          QStringLiteral("ResetAccess failed to open transaction "),
                          QStringLiteral("ResetAccess failed to commit "));
    // As in ClearAccessTables, the caches are emptied both now and at the close of an open manager
    // transaction, since until then other threads still read the old rows.
    clearAllCaches();
    dropCachesAtTransactionClose();
    return result;
}

PersistenceManagerResult AccessPersistence_SQL::GetUnexecutedAccessScopeCommandList(
    const QList<q4pb::AccessScopeCommand>& incoming, QList<q4pb::AccessScopeCommand>& unexecuted,
    const QUuid& firmId)
{
    // One entry per id, at the place of its last occurrence.
    QHash<QUuid, int> lastPlace;
    // A later insert overwrites the earlier place. For incoming ids A, B, A the hash ends with A
    // at 2 and B at 1, so the list built below is B, A, with the content of the second A.
    for (int i = 0; i < incoming.size(); ++i)
        lastPlace.insert(GuidHelper::FromProto(incoming[i].asc_id()), i);
    // dropped holds the incoming ids already executed here. toConfirm is the part of them whose
    // rows are not yet flagged as received.
    QSet<QUuid> dropped;
    QList<QUuid> toConfirm;
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    const bool read = Run(query, QStringLiteral("SELECT id, is_executed, is_received FROM AccessScopeCommand"));
    // The test of read keeps a failed query from being stepped; dropped and toConfirm then stay
    // empty.
    while (read && query.next()) {
        const QUuid id = Id(query.value(0));
        // Stored commands that are not among the incoming ones are passed over, and so are those
        // stored but not executed: the latter stay in the result and are to be executed.
        if (!lastPlace.contains(id) || !query.value(1).toBool())
            continue;
        dropped.insert(id);
        if (!query.value(2).toBool())
            toConfirm.append(id);
    }
    // The error text has to be taken before finish. Finishing ends the SELECT, so that the same
    // query object can run the updates below without a read still active.
    const QString readError = read ? QString() : ErrorText(query);
    query.finish();
    // Runs even when the read failed. dropped is empty then, so the caller gets every distinct
    // incoming command together with the failure.
    for (int i = 0; i < incoming.size(); ++i) {
        const QUuid id = GuidHelper::FromProto(incoming[i].asc_id());
        if (lastPlace.value(id) == i && !dropped.contains(id))
            unexecuted.append(incoming[i]);
    }
    if (!read) {
        Print(QStringLiteral("ERROR: GetUnexecutedAccessScopeCommandList() ") + readError);
        return Failure(readError);
    }
    // Updating only now avoids changing the table while the SELECT is stepping through it. No
    // transaction is opened here, and a failure ends the loop with unexecuted already filled and
    // the remaining ids unconfirmed.
    for (const QUuid& id : toConfirm) {
        if (!Run(query, QStringLiteral("UPDATE AccessScopeCommand SET is_received = 1 WHERE id = :id"), {Text(id)})) {
            const QString error = ErrorText(query);
            Print(QStringLiteral("ERROR: GetUnexecutedAccessScopeCommandList() ") + error);
            return Failure(error);
        }
    }
    return PersistenceManagerSuccess;
}

// Gives the id of the newest command that is both executed and received, judged by its timestamp.
// Success with a null id means there is no usable one; when the query fails, commandId keeps the
// caller's value.
PersistenceManagerResult AccessPersistence_SQL::GetLastReceivedAccessScopeCommandId(QUuid& commandId,
                                                                                    const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT id, timestamp FROM AccessScopeCommand WHERE is_executed = 1 AND "
                                   "is_received = 1 ORDER BY timestamp DESC LIMIT 1"))) {
        const QString error = ErrorText(query);
        Print(QStringLiteral("ERROR: GetUnexecutedAccessScopeCommandList() ") + error);
        return Failure(error);
    }
    // Set to null before the row is looked at, so that both early successes below report no
    // command and not a leftover value.
    commandId = QUuid();
    if (!query.next())
        return PersistenceManagerSuccess;
    // The anchors make the whole text count: "1700000000000" matches, while "2023-11-14 22:13:20"
    // does not, although it contains digits. An empty text fails as well, since at least one digit
    // is required.
    static const QRegularExpression digits(QStringLiteral("\\A\\d+\\z"));
    // Only the newest row is examined. If its timestamp is not plain digits the null id is
    // returned with success, and no older row is tried in its place.
    if (!digits.match(query.value(1).toString()).hasMatch()) {
        Print(QStringLiteral("ASC Timestamp in old format, forcing resync"));
        return PersistenceManagerSuccess;
    }
    commandId = Id(query.value(0));
    return PersistenceManagerSuccess;
}

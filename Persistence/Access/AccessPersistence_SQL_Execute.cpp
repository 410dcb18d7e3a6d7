// Execution of access-scope commands: group edits, access entries and the
// clearing of a firm's access tables, each command in a savepoint of its
// own; and the item scopes of publish and hide commands, in batches.

#include "AccessPersistence_SQL.h"

#include <QSet>
#include <QStringList>

#include "AccessScopeCommand.pb.h"
#include "AccessSupport.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"

using namespace AccessSql;

namespace {

// Compared with item.type() in executeAccessScopeCommand_ItemScope; items of another type keep
// their pending flag untouched.
constexpr int kProjectItem = 1;
// Number of newly written pairs after which the item scope run commits and begins again. The
// progress message there spells out 500 itself, so the two have to change together.
constexpr int kBatchSize = 500;

// Prints the reason behind the given prefix and hands the same failure back, so that a caller can
// log and return in one statement. The prefix has to bring its own separator.
PersistenceManagerResult failWithLine(const QString& line, const PersistenceManagerResult& failure)
{
    Print(line + failure.reason);
    return failure;
}

}  // namespace

// Shared body of the group edit and set access commands. The command passed in supplies the id and
// the sync groups, while the entries to apply come from the rows read back for that id. The first
// failing step ends the run without undoing earlier ones; that is left to the savepoint in
// ExecuteAccessScopeCommands.
PersistenceManagerResult AccessPersistence_SQL::executeStoredEntries(
    const q4pb::AccessScopeCommand& command, QSqlDatabase& c, const std::function<QString(const char*)>& line,
    bool lineOnReadFailure, const char* entryStep,
    const std::function<PersistenceManagerResult(const q4pb::AccessScopeCommand&)>& applyRow)
{
    const QUuid id = GuidHelper::FromProto(command.asc_id());
    QList<q4pb::AccessScopeCommand> rows;
    PersistenceManagerResult result = getAccessScopeCommandList(id, c, rows);
    // With lineOnReadFailure false the failure goes up without a line of its own;
    // ExecuteAccessScopeCommands still prints its reason.
    if (!result.success)
        return lineOnReadFailure ? failWithLine(line("getAccessScopeCommandList"), result) : result;
    // An empty list is no error: the command is then marked as executed and gets its scope without
    // a single entry applied.
    for (const q4pb::AccessScopeCommand& row : rows) {
        result = applyRow(row);
        if (!result.success)
            return failWithLine(line(entryStep), result);
    }
    result = setAccessScopeCommandExecuted(id, c);
    if (!result.success)
        return failWithLine(line("setAccessScopeCommandExecuted"), result);
    // The command's own scope: its sync groups at every level.
    const QList<QUuid> own = IdList(command.access_group_id_sync());
    // The scope row is keyed by the command's id and the null version, with one list serving as
    // sync, read and write groups.
    result = setAccessScope(id, QUuid(), own, own, own, c);
    if (!result.success)
        return failWithLine(line("setAccessScope"), result);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::executeAccessScopeCommand_EditAccessGroup(
    const q4pb::AccessScopeCommand& command, QSqlDatabase& c)
{
    // The callbacks run before executeStoredEntries returns, so capturing the connection by
    // reference is enough.
    return executeStoredEntries(
        command, c,
        [](const char* step) {
            return QStringLiteral("ERROR: PeristenceManager_SQL::executeAccessScopeCommand_EditAccessGroup() - ")
                   + QLatin1String(step) + QStringLiteral(":  ");
        },
        false, "updateAccessGroup",
        [&](const q4pb::AccessScopeCommand& row) {
            // A row can hold several edits. If the second is refused or fails, the first has
            // already run on this connection and goes away with the command's savepoint.
            for (const q4pb::EditAccessGroup& edit : row.edit_access_group()) {
                const PersistenceManagerResult result = updateAccessGroup(edit, c);
                if (!result.success)
                    return result;
            }
            return PersistenceManagerSuccess;
        });
}

PersistenceManagerResult AccessPersistence_SQL::executeAccessScopeCommand_SetAccess(
    const q4pb::AccessScopeCommand& command, QSqlDatabase& c)
{
    return executeStoredEntries(
        command, c,
        [](const char* step) {
            return QStringLiteral("ERROR: PersistenceManager::executeAccessScopeCommand_SetAccess() - : ")
                   + QLatin1String(step) + QStringLiteral(" ");
        },
        true, "setAccess",
        [&](const q4pb::AccessScopeCommand& row) {
            // Entries are applied in stored order and the first failure skips the rest of the row
            // as well as the rows after it.
            for (const q4pb::SetAccess& entry : row.set_access()) {
                const PersistenceManagerResult result = setAccess(entry, c);
                if (!result.success)
                    return result;
            }
            return PersistenceManagerSuccess;
        });
}

PersistenceManagerResult AccessPersistence_SQL::executeAccessScopeCommand_ClearAccess(
    const q4pb::AccessScopeCommand& command, QSqlDatabase& c)
{
    const QString line = QStringLiteral("ERROR: PersistenceManager::executeAccessScopeCommand_ClearAccess() - : ");
    const QUuid id = GuidHelper::FromProto(command.asc_id());
    QList<q4pb::AccessScopeCommand> rows;
    // A failed read ends the command here, before any table is cleared.
    PersistenceManagerResult result = getAccessScopeCommandList(id, c, rows);
    if (!result.success)
        return failWithLine(line + QStringLiteral("getAccessScopeCommandList "), result);
    // The firm is the list's (checked by the dispatcher), so this runs on
    // the list's connection, inside the command's savepoint.
    result = ClearAccessTables(GuidHelper::FromProto(command.firm_id()));
    if (!result.success)
        return failWithLine(line + QStringLiteral("ClearAccessTables "), result);
    // Marked after the clearing, so a failed clearing returns before the mark is set.
    result = setAccessScopeCommandExecuted(id, c);
    if (!result.success)
        return failWithLine(line + QStringLiteral("setAccessScopeCommandExecuted "), result);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::executeAccessScopeCommand(const q4pb::AccessScopeCommand& command,
                                                                          const QUuid& listFirmId, QSqlDatabase& c)
{
    // Without a type the message's default would run a group edit.
    if (!command.has_asc_type())
        return Failure(QStringLiteral("refused: the command has no asc_type"));
    switch (command.asc_type()) {
    case q4pb::AccessScopeCommand::EDIT_ACCESS_GROUP: return executeAccessScopeCommand_EditAccessGroup(command, c);
    case q4pb::AccessScopeCommand::SET_ACCESS: return executeAccessScopeCommand_SetAccess(command, c);
    case q4pb::AccessScopeCommand::CLEAR_ACCESS:
        // The tables to clear are chosen by the command's firm, but the transaction belongs to the
        // list's firm. With two different firms the clearing would fall outside the savepoint that
        // has to undo it.
        if (GuidHelper::FromProto(command.firm_id()) != listFirmId)
            return Failure(QStringLiteral("refused: CLEAR_ACCESS for firm ") + GuidHelper::ToString(command.firm_id())
                           + QStringLiteral(" in the list of firm ") + Text(listFirmId));
        return executeAccessScopeCommand_ClearAccess(command, c);
    // Other types count as done: the caller gets a success and marks the command as executed.
    default: return PersistenceManagerSuccess;
    }
}

// Runs the whole list in one transaction of the firm's database, with a savepoint for each
// command. A failing command loses its own changes and the next one still runs. If the second of
// three fails, the first and third are committed and the result is a failure that names the
// second, so a failure here does not mean that nothing was stored.
PersistenceManagerResult AccessPersistence_SQL::ExecuteAccessScopeCommands(
    const QList<q4pb::AccessScopeCommand>& commands, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.begin())
        return Failure(QStringLiteral("Unable to open transaction"));
    QStringList failed;
    for (const q4pb::AccessScopeCommand& command : commands) {
        Savepoint savepoint(firm.database, "access_scope_command");
        // Without a savepoint the command is not run at all, since its changes could not be undone
        // on their own.
        PersistenceManagerResult result =
            savepoint.began() ? executeAccessScopeCommand(command, firmId, firm.database) : Failure(savepoint.error());
        // Covers the types that have no handler to set the mark. For the others it repeats the
        // mark inside the same savepoint.
        if (result.success)
            result = setAccessScopeCommandExecuted(GuidHelper::FromProto(command.asc_id()), firm.database);
        // A savepoint that cannot be released turns a successful command into a failed one, which
        // is then rolled back and reported like the rest.
        if (result.success && !savepoint.release())
            result = Failure(savepoint.error());
        if (result.success)
            continue;
        savepoint.rollback();
        Print(QStringLiteral("ERROR: executeAccessScopeCommand() - ") + result.reason);
        failed << GuidHelper::ToString(command.asc_id()) + QStringLiteral(": ") + result.reason;
    }
    const PersistenceManagerResult committed =
        CommitOrRollBack(firm, QStringLiteral("ExecuteAccessScopeCommands() unable to close transaction. "));
    // The commands' rows count from the commit on: what other threads
    // cached while the transaction was open is dropped.
    clearAllCaches();
    // A failed commit takes precedence over the list of failed commands, whose reasons were
    // already printed in the loop.
    if (!committed.success)
        return committed;
    if (!failed.isEmpty())
        return Failure(QStringLiteral("ExecuteAccessScopeCommands(): failed commands: ") + failed.join(QStringLiteral("; ")));
    return PersistenceManagerSuccess;
}

// Writes the access scope of each item in transactions of up to 500 item scope pairs. A row that
// fails is noted and the run goes on, whereas a failed commit or begin ends it at once. Batches
// committed before that point stay stored.
PersistenceManagerResult AccessPersistence_SQL::executeAccessScopeCommand_ItemScope(
    const q4pb::AccessScopeCommand& command, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    if (!firm.begin())
        return Failure(QStringLiteral("Unable to open transaction"));
    ProjectPersistence* projects = persistenceManager->GetProjectPersistence();
    QStringList failedRows;
    int counter = 0;
    // Kept across batches, so a pair met again after a commit is still skipped.
    QSet<AccessPair> written;

    auto writeItem = [&](const q4pb::PersistenceManagerItem& item, const q4pb::ItemScope& scope) {
        const QUuid id = GuidHelper::FromProto(item.id());
        const QUuid version = GuidHelper::FromProto(item.version());
        const QList<QUuid> sync = IdList(scope.access_group_id_sync());
        const PersistenceManagerResult result = setAccessScope(id, version, sync, IdList(scope.access_group_id_read()),
                                                               IdList(scope.access_group_id_write()), firm.database);
        if (!result.success)
            failedRows << Text(id) + QStringLiteral("_") + Text(version) + QStringLiteral(": ") + result.reason;
        // Clears the pending flag of a project version once the firm's own id is among the sync
        // groups; without a project persistence this step is left out.
        if (item.type() == kProjectItem && sync.contains(firmId) && projects)
            projects->SetPublishPending(id, version, firmId, false);
    };
    // The batch's rows count from its commit on: what other threads cached
    // while it was open is dropped.
    auto closeBatch = [&] {
        const PersistenceManagerResult closed = CommitOrRollBack(firm, QStringLiteral("Unable to close transaction. "));
        clearAllCaches();
        return closed;
    };

    for (const q4pb::ItemScope& scope : command.item_scope()) {
        for (const q4pb::PersistenceManagerItem& item : scope.item()) {
            // The version is part of the key, so two versions of one item are two pairs and both
            // get written.
            const AccessPair pair(GuidHelper::FromProto(item.id()), GuidHelper::FromProto(item.version()));
            // The first item scope that names a pair decides its groups.
            if (written.contains(pair))
                continue;
            written.insert(pair);
            ++counter;
            writeItem(item, scope);
            // With 1200 different pairs this commits after 500 and after 1000, and the last 200
            // are left to the closing commit below.
            if (counter == kBatchSize) {
                counter = 0;
                const PersistenceManagerResult closed = closeBatch();
                if (!closed.success)
                    return closed;
                // The next transaction begins right away, so the closing commit finds one open
                // even when the count ends exactly on a batch boundary.
                if (!firm.begin())
                    return Failure(QStringLiteral("Unable to open transaction"));
                Print(QStringLiteral("Committed 500 accessScopes.."));
            }
        }
    }
    if (command.has_primary_item_scope()) {
        // Primary items are not checked against the written pairs: one that an item scope has
        // already named is written again, later, with the primary scope's groups. They are not
        // split into batches either and join the transaction that is open.
        for (const q4pb::PersistenceManagerItem& item : command.primary_item_scope().item()) {
            ++counter;
            writeItem(item, command.primary_item_scope());
        }
        Print(QStringLiteral("Executed AccessScopeCommand affecting ") + QString::number(counter)
              + QStringLiteral(" items"));
    }
    const PersistenceManagerResult closed = closeBatch();
    if (!closed.success)
        return closed;
    // Reported after the last commit, so the rows that succeeded stay stored although the result
    // is a failure.
    if (!failedRows.isEmpty())
        return Failure(QStringLiteral("executeAccessScopeCommand_ItemScope(): failed rows: ")
                       + failedRows.join(QStringLiteral("; ")));
    return PersistenceManagerSuccess;
}

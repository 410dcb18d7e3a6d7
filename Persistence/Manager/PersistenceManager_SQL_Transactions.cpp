// Nested per-thread transactions and the database getters.

#include "PersistenceManager_SQL.h"

#include <algorithm>
#include <functional>

#include <QSqlError>
#include <QThread>

#include <log4cxx/logger.h>

#include "ConsoleOutput.h"
#include "Log/KIVlog.h"
#include "PersistenceManagerThreads.h"

namespace {

void logError(int severity, const char* what, const QSqlDatabase& database)
{
    KIVlog::log(KIVlog::General, severity,
                QLatin1String(what) + database.connectionName() + QStringLiteral(" : ")
                    + database.lastError().text());
}

log4cxx::LoggerPtr transactionLogger()
{
    static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("KIV_DbTransactions");
    return logger;
}

// Fetched when the library loads, as every named logger of the system is.
const bool transactionLoggerFetched = static_cast<bool>(transactionLogger());

}  // namespace

// ---------------------------------------------------------------------------
// TransactionalDatabase

TransactionalDatabase::TransactionalDatabase(const QSqlDatabase& database, bool inThreadTransaction,
                                             std::shared_ptr<bool> rollbackRequested)
    : database(database), inThreadTransaction(inThreadTransaction), m_rollbackRequested(std::move(rollbackRequested))
{
    if (!inThreadTransaction)
        return;
    m_beginSucceeded = this->database.transaction();
    if (!m_beginSucceeded)
        logError(KIVlog::Error, "failed to open transaction on db ", this->database);
}

bool TransactionalDatabase::begin()
{
    if (inThreadTransaction)
        return true;
    const bool ok = database.transaction();
    if (!ok)
        logError(KIVlog::Error, "failed to open transaction on db ", database);
    return ok;
}

bool TransactionalDatabase::commit()
{
    if (inThreadTransaction)
        return true;
    const bool ok = database.commit();
    if (!ok)
        logError(KIVlog::Error, "failed to commit transaction on db ", database);
    return ok;
}

bool TransactionalDatabase::rollback()
{
    if (inThreadTransaction) {
        // Work that failed part-way must not be committed with the rest of
        // the manager transaction.
        if (m_rollbackRequested)
            *m_rollbackRequested = true;
        return true;
    }
    const bool ok = database.rollback();
    if (!ok)
        logError(KIVlog::Error, "failed to rollback transaction on db ", database);
    return ok;
}

// ---------------------------------------------------------------------------
// TransactionHandle

bool TransactionHandle::CommitAll()
{
    if (*rollbackRequested) {
        KIVlog::log(KIVlog::General, KIVlog::Warning,
                    QStringLiteral("Rolling back on commit for reentrant Transaction Handle"));
        RollbackAll();
        return false;  // the work asked to be committed was not
    }
    // A database whose BEGIN failed ran its statements outside the
    // transaction; the group cannot commit as one, so nothing is committed.
    for (const TransactionalDatabase& entry : openOrder) {
        if (entry.inThreadTransaction && !entry.beginSucceeded()) {
            logError(KIVlog::Error, "failed to commit transaction on db ", entry.database);
            RollbackAll();
            return false;
        }
    }
    // The databases batches made commit first, under names no one else
    // opens, and are published; until then nothing of the transaction is
    // committed, so a failure there rolls it all back.
    auto isMade = [this](const TransactionalDatabase& entry) {
        for (const MadeDatabase& database : made)
            if (database.connectionName == entry.database.connectionName())
                return true;
        return false;
    };
    QList<TransactionalDatabase> others;
    for (const TransactionalDatabase& entry : openOrder) {
        if (!entry.inThreadTransaction)
            continue;
        if (!isMade(entry)) {
            others.append(entry);
            continue;
        }
        TransactionalDatabase database = entry;
        if (!database.database.commit()) {
            logError(KIVlog::Error, "failed to commit transaction on db ", entry.database);
            RollbackAll();
            return false;
        }
    }
    // The master commits last.
    std::stable_partition(others.begin(), others.end(), [this](const TransactionalDatabase& entry) {
        return entry.database.connectionName() != master.database.connectionName();
    });
    // Past the first published database the rest commits too: a published
    // name is never withdrawn.
    const bool published = made.isEmpty() || owner->publishMadeDatabases(made).success;
    if (!published && !PersistenceManager_SQL::anyPublished(made)) {
        for (TransactionalDatabase entry : others)
            entry.database.rollback();
        return false;
    }
    // The registry rows of what the batches made, and of their targets
    // that were on disk unregistered, follow once everything has committed,
    // as a plain batch writes them: their catalogue rows are in by then,
    // and outside the master's transaction a row's write may wait for
    // another writer of the master (a transaction that has read the master
    // cannot wait to become a writer). Until its row is in, a made
    // database keeps its temporary name for the next manager's start.
    for (int i = 0; i < others.size(); ++i) {
        TransactionalDatabase entry = others[i];
        if (!entry.database.commit()) {
            logError(KIVlog::Error, "failed to commit transaction on db ", entry.database);
            // What was not committed yet is rolled back with the failed one;
            // what committed stays, and what its catalogue rows list is
            // registered, as a batch's failed commit does.
            for (int j = i; j < others.size(); ++j)
                others[j].database.rollback();
            owner->registerTargets(made, found, false);
            return false;
        }
    }
    return owner->registerTargets(made, found, true).success && published;
}

bool TransactionHandle::RollbackAll()
{
    bool ok = true;
    for (TransactionalDatabase entry : openOrder)
        if (entry.inThreadTransaction && !entry.database.rollback())
            ok = false;
    return ok;
}

// ---------------------------------------------------------------------------
// Manager transactions

void PersistenceManager_SQL::traceTransaction(const QString& text)
{
    if (!logTransactions)
        return;
    log4cxx::LoggerPtr logger = transactionLogger();
    if (logger && logger->isInfoEnabled())
        LOG4CXX_INFO(logger, text.toStdString());
}

int PersistenceManager_SQL::ActiveTransactionCount()
{
    std::lock_guard<std::mutex> lock(threadTransactionsMutex);
    return static_cast<int>(threadTransactions.size());
}

TransactionHandle* PersistenceManager_SQL::GetThreadTransactionHandle()
{
    std::lock_guard<std::mutex> lock(threadTransactionsMutex);
    const auto found = threadTransactions.find(PersistenceManagerThreads::CurrentThreadSerial());
    return found == threadTransactions.end() ? nullptr : found->second.get();
}

void PersistenceManager_SQL::startTransaction()
{
    PersistenceManagerThreads::NoteThreadUse(this);
    int active = 0;
    {
        std::lock_guard<std::mutex> lock(threadTransactionsMutex);
        auto& handle = threadTransactions[PersistenceManagerThreads::CurrentThreadSerial()];
        if (!handle)
            handle = std::make_unique<TransactionHandle>(this);
        else
            ++handle->nestingCount;
        active = static_cast<int>(threadTransactions.size());
    }
    traceTransaction(QStringLiteral("INFO   Model - New transaction started.\t\t %1 active transactions.").arg(active));
}

bool PersistenceManager_SQL::closeTransaction(bool commit)
{
    std::unique_ptr<TransactionHandle> handle;
    int active = 0;
    {
        std::unique_lock<std::mutex> lock(threadTransactionsMutex);
        const auto found = threadTransactions.find(PersistenceManagerThreads::CurrentThreadSerial());
        if (found == threadTransactions.end()) {
            active = static_cast<int>(threadTransactions.size());
            lock.unlock();
            traceTransaction(QStringLiteral("INFO   Model - Unable to find and %1 transaction. %2 active transactions.")
                                 .arg(commit ? QStringLiteral("commit") : QStringLiteral("rollback"))
                                 .arg(active));
            return false;
        }
        if (!commit)
            *found->second->rollbackRequested = true;
        // An inner close leaves the work to the outermost one.
        if (--found->second->nestingCount > 0)
            return false;
        handle = std::move(found->second);
        threadTransactions.erase(found);
        active = static_cast<int>(threadTransactions.size());
    }
    const bool ok = commit ? handle->CommitAll() : handle->RollbackAll();
    // The actions run once the handle has let go of its connections, so
    // that an action may close or remove them.
    const auto actions = std::move(handle->closeActions);
    const QList<MadeDatabase> made = std::move(handle->made);
    handle.reset();
    settleMadeDatabases(made);
    for (const auto& action : actions)
        action.second();
    traceTransaction(QStringLiteral("INFO   Model - Transaction %1 status %2 = %3. %4 active transactions.")
                         .arg(commit ? QStringLiteral("commit") : QStringLiteral("rollback"))
                         .arg(commit ? QStringLiteral("   ") : QStringLiteral(" "))
                         .arg(ok ? 1 : 0)
                         .arg(active));
    return ok;
}

bool PersistenceManager_SQL::commitTransaction() { return closeTransaction(true); }

bool PersistenceManager_SQL::rollbackTransaction() { return closeTransaction(false); }

// ---------------------------------------------------------------------------
// Database getters

TransactionalDatabase PersistenceManager_SQL::keyedDatabase(std::map<QUuid, TransactionalDatabase> TransactionHandle::*map,
                                                            const QUuid& key, const OpenRequest& request,
                                                            const char* line)
{
    const bool bounded = request.kind == DatabaseKind::Project || request.kind == DatabaseKind::SceneGraph;
    TransactionHandle* handle = GetThreadTransactionHandle();
    if (handle) {
        std::map<QUuid, TransactionalDatabase>& joined = handle->*map;
        const auto found = joined.find(key);
        if (found != joined.end()) {
            if (bounded && found->second.database.isValid())
                noteBoundedUse(found->second.database.connectionName());
            return found->second;
        }
    }
    if (request.kind == DatabaseKind::Project && key.isNull() && !NullProjectDatabase::Active()) {
        ConsoleOutput::PrintLine("ERROR: PersistenceManager_SQL::GetProjectDatabase() - no project database is made "
                                 "or opened for the null project id");
        return TransactionalDatabase(emptyDatabase(request.kind), false);
    }
    // A model stream's database that a manager transaction makes (a first
    // export's) is made under a temporary name and published when the
    // transaction commits, so that no one opens it, nor finds it
    // registered, before its first version is whole.
    if (handle && request.kind == DatabaseKind::SceneGraph && request.use == DatabaseUse::Write)
        makeUnpublished(request.kind, request.fileName, request.id, request.firmId, handle->made);
    const QSqlDatabase database = sqlite_openDatabase(request);
    // The stand-in for an absent database joins nothing: a writer later in
    // the same transaction makes the database and joins it then.
    if (IsEmptyStandIn(database))
        return TransactionalDatabase(database, false);
    if (bounded && database.isValid())
        noteBoundedUse(database.connectionName());
    if (!handle)
        return TransactionalDatabase(database, false);
    // An entry once stored stays for the rest of the transaction, also when
    // its connection failed to open or to begin.
    TransactionalDatabase entry(database, true, handle->rollbackRequested);
    (handle->*map)[key] = entry;
    handle->openOrder.append(entry);
    ConsoleOutput::PrintLine(line);
    return entry;
}

TransactionalDatabase PersistenceManager_SQL::GetMasterDatabase()
{
    TransactionHandle* handle = GetThreadTransactionHandle();
    if (!handle)
        return TransactionalDatabase(sqlite_openKIVMasterDatabase(), false);
    if (!handle->master.database.isValid()) {
        handle->master = TransactionalDatabase(sqlite_openKIVMasterDatabase(), true, handle->rollbackRequested);
        handle->openOrder.append(handle->master);
        ConsoleOutput::PrintLine("creating master for transaction");
    }
    return handle->master;
}

TransactionalDatabase PersistenceManager_SQL::GetFirmDirectoryDatabase(const QUuid& firmId, DatabaseUse use)
{
    return keyedDatabase(&TransactionHandle::firmDirectories, firmId,
                         {DatabaseKind::FirmDirectory, GetFirmDirectoryDatabaseName(firmId), firmId, firmId, use},
                         "creating firm for transaction");
}

TransactionalDatabase PersistenceManager_SQL::GetProjectDatabase(const QUuid& projectId, const QUuid& firmId,
                                                                 DatabaseUse use)
{
    return keyedDatabase(&TransactionHandle::projects, projectId,
                         {DatabaseKind::Project, GetProjectDatabaseName(projectId), projectId, firmId, use},
                         "creating project for transaction");
}

TransactionalDatabase PersistenceManager_SQL::GetProjectRecordTableDatabase(const QUuid& projectId, DatabaseUse use)
{
    return keyedDatabase(&TransactionHandle::projectRecordTables, projectId,
                         {DatabaseKind::ProjectRecordTables, GetProjectRecordTableDatabaseName(projectId), QUuid(),
                          QUuid(), use},
                         "creating rt for transaction");
}

TransactionalDatabase PersistenceManager_SQL::GetSceneGraphDatabase(const QUuid& sceneGraphId, const QUuid& firmId,
                                                                    DatabaseUse use)
{
    return keyedDatabase(&TransactionHandle::sceneGraphs, sceneGraphId,
                         {DatabaseKind::SceneGraph, GetSceneGraphDatabaseName(sceneGraphId), sceneGraphId, firmId,
                          use},
                         "creating sg for transaction");
}

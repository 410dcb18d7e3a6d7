// Lifecycle, modules, names, connections and the SQL utilities of
// PersistenceManager_SQL.

#include "PersistenceManager_SQL.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>

#include "ConsoleOutput.h"
#include "Log/KIVlog.h"
#include "ObjectProperty.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceManagerThreads.h"
#include "RevitParameter.h"
#include "RuidRecord.h"
#include "SensorData.h"
#include "SqliteHandle.h"
#include "TableRegistryRecord.h"

namespace {

// Keeps one manager instance's modules, database names and Qt SQL connections, and ties the
// connections to the threads that made them. A connection name carries the thread's serial and the
// instance id. recordConnection() stores the name with that serial, and the dropping code uses the
// serial to tell its own thread's connections from foreign ones. Project and scene-graph
// connections also sit in a per-thread list, oldest use first, from which surplus ones are closed.
// When a thread ends, its thread-local reaper calls back into the instances it used, provided they
// are still in the live-instance map, which a manager joins before opening connections and leaves
// first on destruction.
void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

// Per-thread state: a serial that is never reused (glibc reuses thread
// identifiers, so names built from them alone could meet a dead thread's
// connection), and the instances that made connections or transactions in
// the thread, which release them when the thread ends.
std::atomic<quint64> nextThreadSerial{1};

std::mutex& liveInstancesMutex()
{
    // Allocated once and deliberately not freed: a thread-local destructor can still lock it while
    // the process shuts down, when an ordinary static might already be destroyed.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Live instances by address, with their instance identifiers so that a new
// instance at a dead one's address is not taken for it.
std::map<PersistenceManager_SQL*, QUuid>& liveInstances()
{
    // Not freed, for the same reason as the mutex above. Read and change it only with that mutex
    // held.
    static auto* instances = new std::map<PersistenceManager_SQL*, QUuid>;
    return *instances;
}

}  // namespace

// Stands outside the unnamed namespace because the manager's header befriends it under this name,
// which lets its destructor call the private releaseThreadResources().
struct ThreadConnectionReaper {
    // Serials start at 1, and the atomic increment keeps two threads that start together from
    // drawing the same one.
    quint64 serial = nextThreadSerial.fetch_add(1);
    std::vector<std::pair<PersistenceManager_SQL*, QUuid>> instances;

    // Adds the manager once per instance, however often the thread uses it. Address and identifier
    // must both match, so a new manager at a reused address gets an entry of its own, and the
    // stale entry is later skipped by the destructor.
    void note(PersistenceManager_SQL* manager)
    {
        for (const auto& entry : instances)
            if (entry.first == manager && entry.second == manager->GetInstanceId())
                return;
        instances.emplace_back(manager, manager->GetInstanceId());
    }

    // Holds the live-instance mutex during the whole release. A manager being destroyed on another
    // thread therefore waits at its erase from the map until this release is done, and its members
    // stay valid meanwhile. The release takes the transaction and connection mutexes under this
    // lock, so code holding either of those must not ask for this one.
    ~ThreadConnectionReaper()
    {
        std::lock_guard<std::mutex> lock(liveInstancesMutex());
        for (const auto& entry : instances) {
            const auto live = liveInstances().find(entry.first);
            if (live != liveInstances().end() && live->second == entry.second)
                entry.first->releaseThreadResources(serial);
        }
    }
};

namespace {
thread_local ThreadConnectionReaper threadReaper;
// A depth rather than a flag, so that leaving an inner NullProjectDatabase scope doesn't end the
// outer one. Being per thread, it requires a scope to end on the thread where it began.
thread_local int nullProjectDatabaseDepth = 0;
}  // namespace

PersistenceManager_SQL::NullProjectDatabase::NullProjectDatabase() { ++nullProjectDatabaseDepth; }

PersistenceManager_SQL::NullProjectDatabase::~NullProjectDatabase() { --nullProjectDatabaseDepth; }

bool PersistenceManager_SQL::NullProjectDatabase::Active() { return nullProjectDatabaseDepth > 0; }

namespace PersistenceManagerThreads {
quint64 CurrentThreadSerial() { return threadReaper.serial; }
void NoteThreadUse(PersistenceManager_SQL* manager) { threadReaper.note(manager); }

void RegisterExistingRecordKinds()
{
    RuidRecord::RegisterKind();
    TableRegistryRecord::RegisterKind();
}
}  // namespace PersistenceManagerThreads

// ---------------------------------------------------------------------------
// Lifecycle

PersistenceManager_SQL::PersistenceManager_SQL(const QString& folder, bool useMySQL, const QString& loginUrl,
                                               bool logTransactions,
                                               DatabaseOpenedListener* databaseOpenedListener)
    : useMySQL(useMySQL), loginUrl(loginUrl), logTransactions(false),
      databaseOpenedListener(databaseOpenedListener)
{
    trace(KIVlog::Debug,
          QStringLiteral("[PMITrace] PersistenceManager_SQL instance [%1] constructor start").arg(TraceId()));
    trace(KIVlog::Debug,
          QStringLiteral("[PMITrace] PersistenceManager_SQL instance [%1] will use %2").arg(TraceId(), folder));

    BasicObjectProperty::RegisterKind();
    RevitParameter::RegisterKind();
    SensorData::RegisterKind();
    // An installed registration replaces the fallback with its two kinds; the three kinds
    // registered above are added in either case.
    if (AllRecordKindsRegistrar registerAll = PersistenceModuleRegistry::GetRecordKindRegistration())
        registerAll();
    else
        PersistenceManagerThreads::RegisterExistingRecordKinds();

    cacheFolder = folder;
    // GetDatabasePath() simply appends the file name, so the separator has to be part of the
    // folder: "/data/cache" becomes "/data/cache/", and a file there "/data/cache/KIV_Master".
    if (cacheFolder != QLatin1String(".") && !cacheFolder.endsWith(QLatin1Char('/')))
        cacheFolder += QLatin1Char('/');
    // Has to be set before the first database is opened, because connection names contain it and
    // the live-instance map is compared against it.
    instanceId = QUuid::createUuid();
    description = QStringLiteral("SQLite at ") + cacheFolder;
    {
        std::lock_guard<std::mutex> lock(liveInstancesMutex());
        liveInstances()[this] = instanceId;
    }

    // A failed open is printed but doesn't stop construction. The instance exists either way, so
    // users of a database must check that its connection is open.
    TransactionalDatabase master = GetMasterDatabase();
    if (!master.database.isOpen())
        ConsoleOutput::PrintLine(("ERROR: Unable to open KIV_Master database.  "
                                  + GetDatabaseErrorText(master.database))
                                     .toStdString());
    QSqlDatabase proxies = sqlite_openSharedProxyObjectDatabase();
    if (!proxies.isOpen())
        ConsoleOutput::PrintLine(("ERROR: Unable to open shared proxy objects database.  "
                                  + GetDatabaseErrorText(proxies))
                                     .toStdString());
    // Comes after the master has been opened, since settling an interrupted publish may have to
    // write a registry row there.
    RemoveAbandonedUnpublishedDatabases();

    // The member stays false up to here, so the constructor's own database work runs with it off.
    // The parameter hides the member, hence the explicit this.
    this->logTransactions = logTransactions;
    trace(KIVlog::Debug,
          QStringLiteral("[PMITrace] PersistenceManager_SQL instance [%1] constructor finish").arg(TraceId()));
}

// The order matters. The instance leaves the live map first, so ending threads stop calling in.
// Modules are deleted while the connections still exist, then the transaction handles go, since
// they hold connection objects, and the connections follow. The listener is told last.
PersistenceManager_SQL::~PersistenceManager_SQL()
{
    trace(KIVlog::Debug,
          QStringLiteral("[PMITrace] PersistenceManager_SQL instance [%1] destructor start").arg(TraceId()));
    {
        // From here on no ending thread calls into this instance.
        std::lock_guard<std::mutex> lock(liveInstancesMutex());
        liveInstances().erase(this);
    }
    // The index is the module kind. Kinds that were not requested, or had no factory, have an
    // empty slot and are skipped.
    for (size_t i = 0; i < modules.size(); ++i) {
        if (!modules[i].module)
            continue;
        trace(KIVlog::Debug, QStringLiteral("[PMITrace] PersistenceManager_SQL instance [%1] is deleting %2 "
                                            "instance [%3]")
                                 .arg(TraceId(), QLatin1String(PersistenceModuleClassName(
                                                     static_cast<PersistenceModuleKind>(i))),
                                      TraceId(modules[i].module)));
        delete modules[i].module;
        // Emptied at once, so that the slot holds no dangling pointer while the remaining modules
        // are destroyed.
        modules[i] = PersistenceModule{};
    }
    {
        // Open transactions are dropped: closing their connections discards
        // the uncommitted work.
        std::lock_guard<std::mutex> lock(threadTransactionsMutex);
        threadTransactions.clear();
    }

    std::unique_lock<std::recursive_mutex> lock(connectionTableMutex);
    trace(KIVlog::Trace, QStringLiteral("PersistenceManager_SQL [%1] before clearing connection table, I detect "
                                        "%2 entries opened by me, out of %3 global entries")
                             .arg(TraceId())
                             .arg(connectionTable.size())
                             .arg(QSqlDatabase::connectionNames().size()));
    clearConnectionTable();
    // clearConnectionTable() removes the connections from Qt but leaves the entries of
    // connectionTable in place. That is why the names can still be logged here, before the table
    // itself is emptied below.
    for (const auto& entry : connectionTable)
        trace(KIVlog::Trace, QStringLiteral("PersistenceManager_SQL [%1] destructor is removing database '%2'")
                                 .arg(TraceId(), entry.first));
    trace(KIVlog::Debug, QStringLiteral("PersistenceManager_SQL [%1] after clearing connection table, I detect "
                                        "%2 global entries")
                             .arg(TraceId())
                             .arg(QSqlDatabase::connectionNames().size()));
    connectionTable.clear();
    // Released before the listener is called, so its callbacks don't run under the connection
    // lock.
    lock.unlock();

    trace(KIVlog::Debug,
          QStringLiteral("[PMITrace] PersistenceManager_SQL instance [%1] destructor finish").arg(TraceId()));
    if (databaseOpenedListener) {
        databaseOpenedListener->PersistenceManagerDestroyed();
        databaseOpenedListener->Release();
    }
}

QString PersistenceManager_SQL::TraceId() const { return TraceId(this); }

// Keeps the low 32 bits of the address, without leading zeros: 0x7f1234abcd10 gives "0x34abcd10".
// Two objects can share a text, so it suits log lines but not lookups.
QString PersistenceManager_SQL::TraceId(const void* object)
{
    return QStringLiteral("0x")
        + QString::number(static_cast<quint32>(reinterpret_cast<quintptr>(object)), 16);
}

PersistenceManagerResult PersistenceManager_SQL::UpdateDatabaseSchemas(bool allowProjectCacheDownload)
{
    // The updater comes from the module registry. Without one the call fails with a message;
    // otherwise the updater's result is returned unchanged.
    SchemaUpdater updater = PersistenceModuleRegistry::GetSchemaUpdater();
    if (!updater)
        return {false, QStringLiteral("UpdateDatabaseSchemas(): no schema updater is available")};
    return updater(*this, allowProjectCacheDownload);
}

PersistenceManagerResult PersistenceManager_SQL::GetMasterSchemaVersion(int& version)
{
    TransactionalDatabase master = GetMasterDatabase();
    return ReadSchemaVersion(master.database, version);
}

// ---------------------------------------------------------------------------
// Modules

void* PersistenceManager_SQL::moduleInterface(PersistenceModuleKind kind)
{
    // The lock is held while the factory runs, so two threads can't both build the same module.
    // The mutex is not recursive: a factory or module constructor must not ask this manager for a
    // module on the same thread.
    std::lock_guard<std::mutex> lock(moduleMutex);
    PersistenceModule& slot = modules[static_cast<size_t>(kind)];
    if (!slot.module) {
        PersistenceModuleFactory factory = PersistenceModuleRegistry::ModuleFactory(kind);
        if (!factory) {
            trace(KIVlog::Error, QStringLiteral("PersistenceManager_SQL [%1] has no %2: no module library "
                                                "registered it in this process")
                                     .arg(TraceId(), QLatin1String(PersistenceModuleClassName(kind))));
            // The slot stays empty, so the next call looks for a factory again and finds one
            // registered in the meantime.
            return nullptr;
        }
        slot = factory(this);
        if (kind == PersistenceModuleKind::RecordTable)
            trace(KIVlog::Debug, QStringLiteral("[PMITrace] RecordTablePersistence_SQL instance [%1] "
                                                "constructor called")
                                     .arg(TraceId(slot.module)));
        if (kind != PersistenceModuleKind::HQOffline)
            trace(KIVlog::Debug, QStringLiteral("[PMITrace] PersistenceManager_SQL instance [%1] constructed "
                                                "%2 instance [%3]")
                                     .arg(TraceId(), QLatin1String(PersistenceModuleClassName(kind)),
                                          TraceId(slot.module)));
    }
    // Goes out as void* and is cast straight to the interface type by moduleAs(). The factory must
    // therefore store a pointer to exactly that interface; a pointer to the module object could
    // have another address under multiple inheritance.
    return slot.domainInterface;
}

PersistenceManagerModule_SQL* PersistenceManager_SQL::GetModule(PersistenceModuleKind kind)
{
    // Called for its side effect of filling the slot, and before locking, because it takes the
    // same non-recursive mutex. Without a factory the slot is still empty and null is returned.
    moduleInterface(kind);
    std::lock_guard<std::mutex> lock(moduleMutex);
    return modules[static_cast<size_t>(kind)].module;
}

// The interface name is pasted into the method name: (StreamPersistence, Stream) defines
// GetStreamPersistence(), which returns the module of PersistenceModuleKind::Stream. A wrong pair
// would still compile, because the cast goes through void*.
#define ME_MODULE_GETTER(Interface, Kind) \
    Interface* PersistenceManager_SQL::Get##Interface() { return moduleAs<Interface>(PersistenceModuleKind::Kind); }

ME_MODULE_GETTER(AccessPersistence, Access)
ME_MODULE_GETTER(AFSPersistence, AFS)
ME_MODULE_GETTER(BacnetPersistence, Bacnet)
ME_MODULE_GETTER(ConstructionSchedulePersistence, ConstructionSchedule)
ME_MODULE_GETTER(DocumentLinkPersistence, DocumentLink)
ME_MODULE_GETTER(FileChunkPersistence, FileChunk)
ME_MODULE_GETTER(FileInfoPersistence, FileInfo)
ME_MODULE_GETTER(ImageUpdatePersistence, ImageUpdate)
ME_MODULE_GETTER(JunkPersistence, Junk)
ME_MODULE_GETTER(LookLibraryPersistence, LookLibrary)
ME_MODULE_GETTER(LookPersistence, Look)
ME_MODULE_GETTER(MaterialInfoPersistence, MaterialInfo)
ME_MODULE_GETTER(ProjectPersistence, Project)
ME_MODULE_GETTER(ProxyPersistence, Proxy)
ME_MODULE_GETTER(RecordTablePersistence, RecordTable)
ME_MODULE_GETTER(RenderRequestPersistence, RenderRequest)
ME_MODULE_GETTER(SceneGraphPersistence, SceneGraph)
ME_MODULE_GETTER(SessionInfoPersistence, SessionInfo)
ME_MODULE_GETTER(StashPersistence, Stash)
ME_MODULE_GETTER(StreamPersistence, Stream)
ME_MODULE_GETTER(VisibilityStatePersistence, VisibilityState)
ME_MODULE_GETTER(HQOfflinePersistence, HQOffline)

#undef ME_MODULE_GETTER

// ---------------------------------------------------------------------------
// Folders and description

QString PersistenceManager_SQL::GetCacheFolder() { return cacheFolder; }

// Stores the text as given. The caller supplies the trailing "/" that GetDatabasePath() relies on.
// The description and connections already open keep the former folder.
void PersistenceManager_SQL::SetCacheFolder(QString folder) { cacheFolder = std::move(folder); }

QString PersistenceManager_SQL::GetDescription() { return description; }

QString PersistenceManager_SQL::GetCacheParentFolder()
{
    // Steps up with QDir and puts the separator back: "/data/cache/" gives "/data/".
    QDir dir(cacheFolder);
    dir.cdUp();
    return dir.absolutePath() + QLatin1Char('/');
}

void PersistenceManager_SQL::SetOption(bool value) { optionFlag = value; }

// ---------------------------------------------------------------------------
// Names

QString PersistenceManager_SQL::IdText(const QUuid& id)
{
    // QUuid::toString() returns 38 characters including the braces; mid(1, 36) cuts them off. The
    // null id gives "00000000_0000_0000_0000_000000000000", an ordinary text, so null ids have to
    // be caught by the callers.
    return id.toString().mid(1, 36).toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString PersistenceManager_SQL::GetFirmDirectoryDatabaseName(const QUuid& firmId)
{
    return QStringLiteral("FirmDirectory_") + IdText(firmId);
}

QString PersistenceManager_SQL::GetProjectDatabaseName(const QUuid& projectId)
{
    return QStringLiteral("Project_") + IdText(projectId);
}

QString PersistenceManager_SQL::GetProjectRecordTableDatabaseName(const QUuid& projectId)
{
    return QStringLiteral("ProjectRT_") + IdText(projectId);
}

QString PersistenceManager_SQL::GetSceneGraphDatabaseName(const QUuid& sceneGraphId)
{
    return QStringLiteral("SceneGraph_") + IdText(sceneGraphId);
}

QUuid PersistenceManager_SQL::GetProjectIdFromDatabaseName(const QString& name)
{
    // Skips the 8 characters of "Project_" without checking them, then turns the underscores back
    // into hyphens, the reverse of IdText(). A "ProjectRT_" name leaves "T_" in front of the
    // identifier, which doesn't parse and gives a null id.
    QString text = name.mid(8);
    text.replace(QLatin1Char('_'), QLatin1Char('-'));
    return QUuid(text);
}

QString PersistenceManager_SQL::GetDatabasePath(const QString& fileName) const { return cacheFolder + fileName; }

// A Qt connection may be used only by the thread that created it, so the name identifies the
// thread as well as the file and instance. The thread's object name is part of it too: renaming a
// thread between two calls gives a different name for the same database.
QString PersistenceManager_SQL::GetSQLiteConnectionName(const QString& databasePath) const
{
    const QString threadId =
        QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())).rightJustified(5, QLatin1Char(' '));
    return QStringLiteral("[[") + threadId + QLatin1Char(':') + QString::number(threadReaper.serial)
        + QStringLiteral("] ") + QThread::currentThread()->objectName() + QStringLiteral("] SQLite_")
        + databasePath + instanceId.toString();
}

// Ends with the thread's serial instead of the instance id, so the suffix search in
// sqlite_clearConnectionTable() doesn't match these names.
QString PersistenceManager_SQL::GetMySQLConnectionName(const QString& databaseName) const
{
    return QStringLiteral("MySQL_") + databaseName + instanceId.toString()
        + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())) + QLatin1Char(':')
        + QString::number(threadReaper.serial);
}

// ---------------------------------------------------------------------------
// Connections

void PersistenceManager_SQL::recordConnection(const QString& name)
{
    // Must run on the thread that made the connection: both the note and the stored serial belong
    // to the calling thread. Without the note, the end of the thread would not release the
    // connection.
    threadReaper.note(this);
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    connectionTable[name] = threadReaper.serial;
}

bool PersistenceManager_SQL::connectionInUse(const QString& name)
{
    // The false argument keeps Qt from opening a closed connection merely to inspect it. A closed
    // one counts as unused.
    const QSqlDatabase database = QSqlDatabase::database(name, false);
    if (!database.isOpen())
        return false;
    // Without an SQLite handle the state can't be checked, so the connection counts as in use and
    // is kept.
    sqlite3* handle = SqliteHandle(database);
    // A live statement (a query or reader that still exists), or an open
    // transaction or savepoint: a caller is in the middle of using it.
    return !handle || !sqlite3_get_autocommit(handle) || sqlite3_next_stmt(handle, nullptr);
}

void PersistenceManager_SQL::noteBoundedUse(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    BoundedUse& use = boundedUse[threadReaper.serial];
    // The hash maps a name to its node in the list, so a repeated use needs no search. Splicing
    // moves the node to the end and keeps the stored iterator valid: with A, B, C, using A again
    // gives B, C, A.
    const auto found = use.positions.constFind(name);
    if (found != use.positions.constEnd())
        use.order.splice(use.order.end(), use.order, found.value());
    else
        use.positions.insert(name, use.order.insert(use.order.end(), name));
    // The newest is spared because it is about to be handed out: nothing holds it yet, so it would
    // otherwise look unused.
    trimBoundedUse(true);
}

// Affects the calling thread's connections alone. A QSqlDatabase object by itself doesn't protect
// a connection: a caller that keeps one without a live statement or open transaction can lose it
// once the thread opens others.
void PersistenceManager_SQL::trimBoundedUse(bool spareNewest)
{
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    const auto found = boundedUse.find(threadReaper.serial);
    if (found == boundedUse.end())
        return;
    BoundedUse& use = found->second;
    // Inside the thread's manager transaction every joined connection is in
    // use until the transaction ends; the next use after it trims.
    if (static_cast<int>(use.order.size()) <= kConnectionBound || GetThreadTransactionHandle())
        return;
    // The size check above guarantees a non-empty list, so std::prev is valid, and erasing other
    // list nodes doesn't invalidate this iterator.
    const auto last = spareNewest ? std::prev(use.order.end()) : use.order.end();
    // Walks from the oldest and passes over connections in use. With 66 entries and the oldest
    // busy, the second and third are closed and 64 remain. If too many are busy, the thread stays
    // above the bound for now.
    for (auto it = use.order.begin(); it != last && static_cast<int>(use.order.size()) > kConnectionBound;) {
        if (connectionInUse(*it)) {
            ++it;
            continue;
        }
        // Copied, because erasing the node destroys the string that the following calls still
        // need.
        const QString victim = *it;
        it = use.order.erase(it);
        use.positions.remove(victim);
        trace(KIVlog::Trace, QStringLiteral("PersistenceManager_SQL [%1] closes the least recently used connection '%2'")
                                 .arg(TraceId(), victim));
        dropConnection(victim, true);
        connectionTable.erase(victim);
    }
}

// Takes no lock itself; callers hold connectionTableMutex. The serial is a parameter because
// sqlite_clearConnectionTable() also drops connections of other threads. A name that isn't counted
// towards the bound is simply not found.
void PersistenceManager_SQL::forgetBoundedUse(const QString& name, quint64 threadSerial)
{
    const auto use = boundedUse.find(threadSerial);
    if (use == boundedUse.end())
        return;
    const auto found = use->second.positions.find(name);
    if (found == use->second.positions.end())
        return;
    // The list node goes first, since its iterator is stored in the hash entry erased next.
    use->second.order.erase(found.value());
    use->second.positions.erase(found);
}

QStringList PersistenceManager_SQL::ConnectionNames() const
{
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    QStringList names;
    for (const auto& entry : connectionTable)
        names << entry.first;
    return names;
}

void PersistenceManager_SQL::dropConnection(const QString& name, bool sameThread)
{
    if (!QSqlDatabase::contains(name))
        return;
    if (sameThread) {
        // The object is confined to this block because removeDatabase() expects no QSqlDatabase
        // object for the name to remain; Qt warns and leaves such objects unusable.
        QSqlDatabase database = QSqlDatabase::database(name, false);
        if (database.isOpen())
            database.close();
    }
    // A connection of another thread is not touched from here (its handle
    // belongs to that thread); removing it from the registry closes it.
    QSqlDatabase::removeDatabase(name);
}

void PersistenceManager_SQL::clearConnectionTable()
{
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    trace(KIVlog::Debug, QStringLiteral("PersistenceManager_SQL [%1] clearConnectionTable will remove %2 (out "
                                        "of %3 total) database connections")
                             .arg(TraceId())
                             .arg(connectionTable.size())
                             .arg(QSqlDatabase::connectionNames().size()));
    for (const auto& entry : connectionTable) {
        trace(KIVlog::Trace, QStringLiteral("PersistenceManager_SQL [%1] clearConnectionTable is removing "
                                            "database '%2'")
                                 .arg(TraceId(), entry.first));
        // Connections of the calling thread are closed explicitly; those of other threads are just
        // removed from Qt's registry.
        dropConnection(entry.first, entry.second == threadReaper.serial);
    }
    boundedUse.clear();
}

namespace {
// How every connection name of an instance to a database file ends,
// whichever thread made it.
QString connectionNameEnd(const QString& databasePath, const QUuid& instanceId)
{
    // Repeats the tail built by GetSQLiteConnectionName(). The two must change together, or
    // sqlite_clearConnectionTable() finds nothing to remove.
    return QStringLiteral("SQLite_") + databasePath + instanceId.toString();
}
}  // namespace

void PersistenceManager_SQL::closeOwnConnection(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    const auto found = connectionTable.find(name);
    // A connection made by another thread is left alone, as is a name this instance didn't record.
    if (found == connectionTable.end() || found->second != threadReaper.serial)
        return;
    dropConnection(name, true);
    forgetBoundedUse(name, found->second);
    connectionTable.erase(found);
}

void PersistenceManager_SQL::sqlite_clearConnectionTable(const QString& databasePath)
{
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    trace(KIVlog::Debug, QStringLiteral("PersistenceManager_SQL [%1] before clearing connection table, I detect "
                                        "%2 entries opened by me, out of %3 global entries")
                             .arg(TraceId())
                             .arg(connectionTable.size())
                             .arg(QSqlDatabase::connectionNames().size()));
    // Starting the suffix at "SQLite_" makes the whole path match, so a path that merely ends the
    // same way isn't hit. The match covers the connections of all threads to that file.
    const QString suffix = connectionNameEnd(databasePath, instanceId);
    for (auto it = connectionTable.begin(); it != connectionTable.end();) {
        if (!it->first.endsWith(suffix)) {
            ++it;
            continue;
        }
        trace(KIVlog::Trace, QStringLiteral("PersistenceManager_SQL [%1] sqlite_clearConnectionTable(name) is "
                                            "removing database '%2'")
                                 .arg(TraceId(), it->first));
        dropConnection(it->first, it->second == threadReaper.serial);
        // Has to come before the erase, which destroys the name and serial it reads.
        forgetBoundedUse(it->first, it->second);
        it = connectionTable.erase(it);
    }
    trace(KIVlog::Trace, QStringLiteral("PersistenceManager_SQL [%1] after clearing connection table, I detect "
                                        "%2 global entries")
                             .arg(TraceId())
                             .arg(QSqlDatabase::connectionNames().size()));
}

// Called from the reaper's destructor on the ending thread. The serial is passed in, so nothing
// here needs to read threadReaper while it is being destroyed.
void PersistenceManager_SQL::releaseThreadResources(quint64 threadSerial)
{
    QList<MadeDatabase> made;
    {
        std::lock_guard<std::mutex> lock(threadTransactionsMutex);
        const auto found = threadTransactions.find(threadSerial);
        if (found != threadTransactions.end()) {
            // Copied out because the next line destroys the handle that owns the list, while the
            // files can be removed only after the connections are closed.
            made = found->second->made;
            threadTransactions.erase(found);
        }
    }
    std::lock_guard<std::recursive_mutex> lock(connectionTableMutex);
    // Drops the thread's whole list at once, so the loop below needs no forgetBoundedUse() per
    // connection.
    boundedUse.erase(threadSerial);
    for (auto it = connectionTable.begin(); it != connectionTable.end();) {
        if (it->second != threadSerial) {
            ++it;
            continue;
        }
        dropConnection(it->first, true);
        it = connectionTable.erase(it);
    }
    // The databases batches of a dropped transaction made were never
    // published: their files go now that their connections are closed.
    for (const MadeDatabase& database : made) {
        const QString path = GetDatabasePath(database.temporaryName);
        // "-journal" is the suffix SQLite gives a rollback journal. One left behind could be
        // played into a later database of the same name. Removing a file that doesn't exist merely
        // returns false, which is ignored.
        QFile::remove(path + QStringLiteral("-journal"));
        QFile::remove(path);
    }
}

// ---------------------------------------------------------------------------
// SQL utilities

QString PersistenceManager_SQL::GetDatabaseErrorText(const QSqlDatabase& database)
{
    // The labels appear even when their texts are empty: with no error the result is "Error #:
    // database:  driver: ". SqlDatabaseErrorText() leaves empty parts out.
    const QSqlError error = database.lastError();
    return QStringLiteral("Error #:") + error.nativeErrorCode() + QStringLiteral(" database: ")
        + error.databaseText() + QStringLiteral(" driver: ") + error.driverText();
}

QString PersistenceManager_SQL::GetQueryErrorText(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    return QStringLiteral("Error #:") + error.nativeErrorCode() + QStringLiteral(" database: ")
        + error.databaseText() + QStringLiteral(" driver: ") + error.driverText();
}

namespace {
QString shortErrorText(const QSqlError& error)
{
    // Appends only the parts that have text: code 5 with a database text and no driver text gives
    // "Error #:5 database: database is locked".
    QString text = QStringLiteral("Error #:") + error.nativeErrorCode();
    if (!error.databaseText().isEmpty())
        text += QStringLiteral(" database: ") + error.databaseText();
    if (!error.driverText().isEmpty())
        text += QStringLiteral(" driver: ") + error.driverText();
    return text;
}
}  // namespace

QString PersistenceManager_SQL::SqlDatabaseErrorText(const QSqlDatabase& database)
{
    return shortErrorText(database.lastError());
}

QString PersistenceManager_SQL::SqlQueryErrorText(const QSqlQuery& query) { return shortErrorText(query.lastError()); }

// Builds a readable statement by replacing each "?" outside single quotes with the next bound
// value. For "UPDATE t SET a='x?' WHERE b=?" and the value 7, the quoted mark is skipped and the
// result ends in "WHERE b=7". Marks without a value stay as they are.
QString PersistenceManager_SQL::SqlQueryTextWithBoundValues(const QSqlQuery& query)
{
    QString text = query.lastQuery();
    const QVariantList values = query.boundValues().values();
    const QSqlDriver* driver = query.driver();
    int position = 0;
    for (int i = 0; i < values.size();) {
        const int mark = text.indexOf(QLatin1Char('?'), position);
        if (mark <= 0)
            break;
        const int quote = text.indexOf(QLatin1Char('\''), position);
        // A literal opens before the mark, so the search resumes behind its closing quote without
        // using up a value. A doubled quote inside a literal reads as two adjacent literals, which
        // works out the same. An unclosed literal ends the substitution.
        if (quote > 0 && quote < mark) {
            const int closing = text.indexOf(QLatin1Char('\''), quote + 1);
            if (closing < 0)
                break;
            position = closing + 1;
            continue;
        }
        const QVariant& value = values[i];
        QSqlField field(QString(), value.type());
        // A null value leaves the field unset, so the driver writes NULL rather than an empty
        // literal.
        if (!value.isNull())
            field.setValue(value);
        const QString literal = driver ? driver->formatValue(field, false) : value.toString();
        text.replace(mark, 1, literal);
        // Continues behind the inserted text, so a "?" inside a value isn't mistaken for the next
        // mark.
        position = mark + literal.size();
        ++i;
    }
    return text;
}

QStringList PersistenceManager_SQL::sqlite_listIndices(const QSqlDatabase& database, const QString& table)
{
    QStringList names;
    QSqlQuery query(database);
    const QString statement = QStringLiteral("SELECT name FROM pragma_index_list(?)");
    if (!query.prepare(statement)) {
        trace(KIVlog::Error, QStringLiteral("sqlite_listIndices() - unable to prepare statement '") + statement
                                 + QStringLiteral("': ") + GetQueryErrorText(query));
        return names;
    }
    query.addBindValue(table);
    if (!query.exec())
        return names;
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QStringList PersistenceManager_SQL::mysql_listIndices(const QSqlDatabase& database, const QString& table)
{
    QStringList names;
    QSqlQuery query(database);
    // The table name reaches MySQL as an identifier: quote it, doubling any
    // backquote inside.
    QString quoted = table;
    quoted.replace(QLatin1Char('`'), QStringLiteral("``"));
    const QString statement = QStringLiteral("SHOW INDEX FROM `") + quoted + QLatin1Char('`');
    if (!query.prepare(statement)) {
        trace(KIVlog::Error, QStringLiteral("mysql_listIndices() - unable to prepare statement '") + statement
                                 + QStringLiteral("': ") + GetQueryErrorText(query));
        return names;
    }
    if (!query.exec())
        return names;
    // Finds the column by its name, so the code doesn't depend on the column order of SHOW INDEX.
    const int keyColumn = query.record().indexOf(QStringLiteral("Key_name"));
    while (query.next()) {
        const QString name = query.value(keyColumn).toString();
        // SHOW INDEX returns a row per indexed column, so an index over two columns appears twice;
        // the check keeps its name once.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

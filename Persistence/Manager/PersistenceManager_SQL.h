#pragma once

// The persistence manager over the cache's family of SQLite databases, all in
// one persistence folder: the master "KIV_Master", "PublicProxyObjects", and
// per firm, project and model stream "FirmDirectory_<id>", "Project_<id>",
// "ProjectRT_<id>" and "SceneGraph_<id>".
//
// Connections are per instance, database and thread; each instance records
// the names it made and removes only those (at the end of the making thread
// and in its destructor). Outside its manager transaction a thread keeps at
// most kConnectionBound project and scene-graph connections of an instance:
// opening one more drops the least recently handed out one that nothing
// holds (a live statement, an open SQL transaction or savepoint, the
// thread's manager transaction). A database is opened for a use
// (DatabaseUse): a read opens only a database the cache holds and answers an
// absent one by an empty database of its kind; a write creates a missing one
// from its kind's creation script, in one transaction, and registers it in
// the master. The null project id names no database outside a
// NullProjectDatabase. A thread may open a nested manager transaction that
// every database it touches joins until the outermost commit or rollback.
//
// Persistence modules are created on first use through the factories of
// PersistenceModuleRegistry and owned by the manager.

#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "DatabaseFlavor.h"
#include "DatabaseUse.h"
#include "PersistenceManager.h"
#include "PersistenceModuleRegistry.h"
#include "TransactionalDatabase.h"

class JobProgressReporterHelper;

// An optional observer of opened connections; nothing in this system
// supplies one. Not owned.
class DatabaseOpenedListener {
public:
    virtual void DatabaseOpened(const QString& connectionName) = 0;
    virtual void PersistenceManagerDestroyed() = 0;
    // Called right after PersistenceManagerDestroyed; the manager never
    // touches the listener again.
    virtual void Release() = 0;

protected:
    ~DatabaseOpenedListener() = default;
};

// A database that a batch of item payloads made. Until the batch commits
// it lives under a temporary file name that no one else opens (the making
// thread's connection carries the name of the database's own file, so the
// batch's stores find it); at the commit it is published under its own
// name and registered in the master, and when the batch fails its file
// goes. `kind` is the manager's DatabaseKind.
// How long a connection waits for another's lock before it fails.
constexpr int kBusyTimeoutMs = 60000;

struct MadeDatabase {
    int kind;
    QUuid id;
    QUuid firmId;
    QString fileName;
    QString temporaryName;
    QString connectionName;
    bool published = false;
    // Published, and its registry row neither written nor known to be
    // left out (the row, or the catalogue read that decides it, failed):
    // the temporary name stays, so that the next manager's start settles
    // the publish.
    bool rowPending = false;
};

// The databases a thread uses inside its manager transaction, in order of
// first use. Owned by the manager's map, used only by its own thread.
class TransactionHandle {
public:
    explicit TransactionHandle(PersistenceManager_SQL* owner) : owner(owner) {}

    // Commits every joined database in order of first use; after a rollback
    // request it rolls everything back instead and reports false.
    bool CommitAll();
    bool RollbackAll();

    PersistenceManager_SQL* owner;
    TransactionalDatabase master;
    std::map<QUuid, TransactionalDatabase> firmDirectories;
    std::map<QUuid, TransactionalDatabase> projects;
    std::map<QUuid, TransactionalDatabase> projectRecordTables;
    std::map<QUuid, TransactionalDatabase> sceneGraphs;
    QList<TransactionalDatabase> openOrder;
    int nestingCount = 1;
    std::shared_ptr<bool> rollbackRequested = std::make_shared<bool>(false);
    // Run by the outermost close once every database has committed or
    // rolled back and the handle is gone, outside the transaction; one per
    // owner (a module whose state must follow what the close made of its
    // writes). A transaction dropped without a close (its thread or its
    // manager ending) commits nothing and runs none.
    std::map<const void*, std::function<void()>> closeActions;
    // The databases batches of this transaction made: committed and
    // published first at the outermost commit, removed after a rollback
    // or when the transaction is dropped.
    QList<MadeDatabase> made;
    // The targets of its batches whose files were there already: each
    // gets its registry row with the made ones, once its catalogue lists
    // it (one an interrupted batch published and never registered).
    QList<MadeDatabase> found;
};

class PersistenceManager_SQL : public PersistenceManager {
public:
    PersistenceManager_SQL(const QString& cacheFolder, bool useMySQL, const QString& loginUrl,
                           bool logTransactions, DatabaseOpenedListener* databaseOpenedListener);
    ~PersistenceManager_SQL() override;

    PersistenceManager_SQL(const PersistenceManager_SQL&) = delete;
    PersistenceManager_SQL& operator=(const PersistenceManager_SQL&) = delete;

    // The null project id names no database, except while one of these
    // lives on the thread (they nest): the schema update's document step
    // keeps the documents of the old cache in the firm's database of the
    // null project id, and opens (or makes) it under one.
    class NullProjectDatabase {
    public:
        NullProjectDatabase();
        ~NullProjectDatabase();
        NullProjectDatabase(const NullProjectDatabase&) = delete;
        NullProjectDatabase& operator=(const NullProjectDatabase&) = delete;
        static bool Active();
    };

    // The most project and scene-graph connections a thread keeps open per
    // instance outside its manager transaction (each holds a descriptor).
    static const int kConnectionBound = 64;

    // Module getters: the module as its domain interface, created on first
    // call. Null (with an error line) only when no module library registered
    // a factory for the kind in this process.
    AccessPersistence* GetAccessPersistence() override;
    AFSPersistence* GetAFSPersistence() override;
    BacnetPersistence* GetBacnetPersistence() override;
    ConstructionSchedulePersistence* GetConstructionSchedulePersistence() override;
    DocumentLinkPersistence* GetDocumentLinkPersistence() override;
    FileChunkPersistence* GetFileChunkPersistence() override;
    FileInfoPersistence* GetFileInfoPersistence() override;
    ImageUpdatePersistence* GetImageUpdatePersistence() override;
    JunkPersistence* GetJunkPersistence() override;
    LookLibraryPersistence* GetLookLibraryPersistence() override;
    LookPersistence* GetLookPersistence() override;
    MaterialInfoPersistence* GetMaterialInfoPersistence() override;
    ProjectPersistence* GetProjectPersistence() override;
    ProxyPersistence* GetProxyPersistence() override;
    RecordTablePersistence* GetRecordTablePersistence() override;
    RenderRequestPersistence* GetRenderRequestPersistence() override;
    SceneGraphPersistence* GetSceneGraphPersistence() override;
    SessionInfoPersistence* GetSessionInfoPersistence() override;
    StashPersistence* GetStashPersistence() override;
    StreamPersistence* GetStreamPersistence() override;
    VisibilityStatePersistence* GetVisibilityStatePersistence() override;
    HQOfflinePersistence* GetHQOfflinePersistence() override;
    // The module of a kind as its SQL base, created on first call; null when
    // the kind has no registered factory.
    PersistenceManagerModule_SQL* GetModule(PersistenceModuleKind kind);

    // Item routing, listeners and broadcasts.
    bool ContainsItem(const PersistenceManagerItemInfo& item, const User& user) override;
    PersistenceManagerResult CollectAllItemsInProject(q4pb::PersistenceManagerItemCatalog& catalog,
                                                      const User& user, bool unused) override;
    PersistenceManagerResult LoadPMItemPayload(const q4pb::PersistenceManagerItem& item,
                                               q4pb::PersistenceManagerItemPayload& payload,
                                               const User& user) override;
    PersistenceManagerResult StorePMItemPayload(const q4pb::PersistenceManagerItemPayload& payload,
                                                const User& user, bool notifyListeners) override;
    PersistenceManagerResult StorePMItemPayloads(const q4pb::Msg_PersistenceManagerItemTransferReply& reply,
                                                 const User& user, bool notifyListeners) override;
    void addListener(PersistenceManagerListener* listener) override;
    void removeListener(PersistenceManagerListener* listener) override;
    void BroadcastItemAdded(const PersistenceManagerItemInfo& item);
    void BroadcastItemRemoved(const PersistenceManagerItemInfo& item);
    PersistenceManagerResult BroadcastItemAddedForDiffDependentItems(const q4pb::ProjectDiff& diff,
                                                                     const QUuid& projectId,
                                                                     const User& user) override;
    void BroadcastListenerEvent(int value1, const QVariant& value2, bool flag) override;
    void SetOption(bool value) override;
    bool GetOption() const { return optionFlag; }

    // Id names, folders, description.
    PersistenceManagerResult StoreIdNames(QHash<QUuid, QString> names, const QUuid& firmId) override;
    PersistenceManagerResult LoadIdNames(QHash<QUuid, QString>& names, const QUuid& firmId) override;
    QString GetCacheFolder() override;
    QString GetCacheParentFolder() override;
    void SetCacheFolder(QString folder) override;
    QString GetDescription() override;
    QUuid LookupFirmIdForProject(const QUuid& projectId);

    // Schema versions.
    PersistenceManagerResult UpdateDatabaseSchemas(bool allowProjectCacheDownload) override;
    PersistenceManagerResult GetMasterSchemaVersion(int& version) override;

    // Database names (no instance state; they never fail).
    static QString GetFirmDirectoryDatabaseName(const QUuid& firmId);
    static QString GetProjectDatabaseName(const QUuid& projectId);
    static QString GetProjectRecordTableDatabaseName(const QUuid& projectId);
    static QString GetSceneGraphDatabaseName(const QUuid& sceneGraphId);
    static QUuid GetProjectIdFromDatabaseName(const QString& name);
    // The 36 characters of the identifier, lower case, "-" replaced by "_".
    static QString IdText(const QUuid& id);
    QString GetSQLiteConnectionName(const QString& databasePath) const;
    QString GetMySQLConnectionName(const QString& databaseName) const;
    QString GetDatabasePath(const QString& fileName) const;
    QUuid GetInstanceId() const { return instanceId; }
    // The dialect of every database of this manager, fixed at construction.
    DatabaseFlavor GetDatabaseFlavor() const { return useMySQL ? DatabaseFlavor::MySQL : DatabaseFlavor::SQLite; }

    // Connections.
    void clearConnectionTable() override;
    void sqlite_clearConnectionTable(const QString& databasePath);
    // The names this instance has made and not yet dropped.
    QStringList ConnectionNames() const;

    // SQL utilities shared by every persistence module.
    static QString GetDatabaseErrorText(const QSqlDatabase& database);
    static QString GetQueryErrorText(const QSqlQuery& query);
    static QString SqlDatabaseErrorText(const QSqlDatabase& database);
    static QString SqlQueryErrorText(const QSqlQuery& query);
    static QString SqlQueryTextWithBoundValues(const QSqlQuery& query);
    static QStringList sqlite_listIndices(const QSqlDatabase& database, const QString& table);
    static QStringList mysql_listIndices(const QSqlDatabase& database, const QString& table);
    // 64-bit fingerprints and hashes are stored as the bit pattern of a signed
    // 64-bit integer (SQLite integers are signed), so every value comes back
    // exact.
    static qint64 FingerprintToSql(quint64 fingerprint) { return static_cast<qint64>(fingerprint); }
    static quint64 FingerprintFromSql(const QVariant& value)
    {
        return static_cast<quint64>(value.toLongLong());
    }

    // Openers: the calling thread's connection. The master and the proxy
    // database are created when their file is missing or empty; the others
    // only when opened for writing (an absent one opened for reading is
    // answered by the empty database of its kind). A failed open returns a
    // connection that is not open.
    QSqlDatabase sqlite_openKIVMasterDatabase();
    QSqlDatabase sqlite_openSharedProxyObjectDatabase();
    QSqlDatabase sqlite_openFirmDirectoryDatabase(const QUuid& firmId, DatabaseUse use);
    QSqlDatabase sqlite_openProjectDatabase(const QString& fileName, const QUuid& firmId, DatabaseUse use);
    QSqlDatabase sqlite_openProjectRecordTableDatabase(const QString& fileName, DatabaseUse use);
    QSqlDatabase sqlite_openSceneGraphDatabase(const QUuid& sceneGraphId, const QUuid& firmId, DatabaseUse use);
    QSqlDatabase OpenProjectDatabase(const QUuid& projectId, const QUuid& firmId, DatabaseUse use);
    QSqlDatabase OpenProjectRecordTableDatabase(const QUuid& projectId, DatabaseUse use);
    // Whether a connection is the empty database that answers a read of an
    // absent database.
    static bool IsEmptyStandIn(const QSqlDatabase& database);
    bool sqlite_populateFirmDirectoryDatabase(QSqlDatabase& database, const QUuid& firmId);
    void WarnIfJournalPresent(const QString& databasePath);
    bool RemoveProjectDatabase(const QString& fileName);
    // Removes the databases that batches and first exports of processes
    // that have ended made and never published (see MadeDatabase), and the
    // temporary names of those they published, registering each published
    // database whose registry row may not have committed. Run when a
    // manager is made.
    void RemoveAbandonedUnpublishedDatabases();
    // False when a published database's row could not be written.
    bool settleInterruptedPublish(const QString& temporaryName);
    bool RemoveDatabaseFile(const QString& fileName);
    bool DatabaseFileExists(const QString& fileName);

    // Database registry in the master.
    bool registerFirmDirectoryDatabaseWithKIVMaster(const QUuid& firmId, const QString& databaseName);
    bool registerProjectDatabaseWithKIVMaster(const QUuid& projectId, const QUuid& firmId,
                                              const QString& databaseName);
    bool registerSceneGraphDatabaseWithKIVMaster(const QUuid& sceneGraphId, const QUuid& firmId);

    // Per-thread transactions and the database getters. A getter's use is
    // Read unless a writer asks for Write (DatabaseUse); the master always
    // exists.
    void startTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    TransactionalDatabase GetMasterDatabase();
    TransactionalDatabase GetFirmDirectoryDatabase(const QUuid& firmId, DatabaseUse use = DatabaseUse::Read);
    TransactionalDatabase GetProjectDatabase(const QUuid& projectId, const QUuid& firmId,
                                             DatabaseUse use = DatabaseUse::Read);
    TransactionalDatabase GetProjectRecordTableDatabase(const QUuid& projectId, DatabaseUse use = DatabaseUse::Read);
    TransactionalDatabase GetSceneGraphDatabase(const QUuid& sceneGraphId, const QUuid& firmId,
                                                DatabaseUse use = DatabaseUse::Read);
    TransactionHandle* GetThreadTransactionHandle();
    int ActiveTransactionCount();

    // Creation scripts and schema versions (no instance state).
    static const int kSchemaVersion = 76;
    static bool createKIVMasterTables(QSqlDatabase& database);
    static bool createFirmDirectoryTables(QSqlDatabase& database);
    static bool createProjectTables(QSqlDatabase& database);
    static bool createProjectRecordTables(QSqlDatabase& database);
    static bool createSceneGraphTables(QSqlDatabase& database);
    static PersistenceManagerResult createSchemaVersionTable(QSqlDatabase& database);
    static PersistenceManagerResult ReadSchemaVersion(QSqlDatabase& database, int& version);
    static PersistenceManagerResult WriteSchemaVersion(QSqlDatabase& database, int version,
                                                       bool replaceExisting);
    static QByteArray SqlCreateTableSchemaVersion();
    static QByteArray SqlCreateTableJunkDrawer();
    static QByteArray SqlCreateIndexShcPublishId();
    static QByteArray SqlCreateTableProject();
    static QByteArray SqlCreateTableRecordHierarchies();
    static QByteArray SqlCreateIndexRecordHierarchyName();
    static QByteArray SqlCreateTableRecordGraphs();
    static QByteArray SqlCreateIndexRecordGraphName();
    static QByteArray SqlCreateTableSceneGraphInfo();

    // Master records: users, settings, required versions, generic lookup.
    PersistenceManagerResult StoreUser(const User& user) override;
    PersistenceManagerResult StoreUserSettings(const QUuid& userId, const q4pb::UserSettings& settings) override;
    PersistenceManagerResult LoadUserSettings(const QUuid& userId, q4pb::UserSettings& settings) override;
    PersistenceManagerResult SetRequiredRevitVersion(const q4pb::Version& version) override;
    PersistenceManagerResult SetRequiredAutoCADVersion(const q4pb::Version& version) override;
    PersistenceManagerResult SetRequiredIFCVersion(const q4pb::Version& version) override;
    q4pb::Version GetRequiredRevitVersion() override;
    q4pb::Version GetRequiredAutoCADVersion() override;
    q4pb::Version GetRequiredIFCVersion() override;
    PersistenceManagerResult SetRequiredVersion(const QString& hostKind, const q4pb::Version& version);
    q4pb::Version GetRequiredVersion(const QString& hostKind);
    QSqlQuery CreateMasterQuery(QString& errorText) override;
    QSqlQuery CreateFirmDirectoryQuery(const QUuid& firmId, QString& errorText) override;
    QSqlQuery CreateProjectQuery(const QUuid& projectId, const User& user, QString& errorText) override;
    PersistenceManagerResult GetPreviousStackURL(QString& url) override;
    PersistenceManagerResult SetPreviousStackURL(QString url) override;
    // One GenericLookup row: its value, or a null text when no row has the
    // key and type.
    PersistenceManagerResult GetGenericLookupValue(const QString& key, const QString& type, QString& value);
    PersistenceManagerResult SetGenericLookupValue(const QString& key, const QString& type,
                                                   const QString& value);
    bool registerProjectDatabaseWithFirmDirectory(const QUuid& projectId, const QUuid& version,
                                                  const QString& name, const QUuid& firmId,
                                                  const QString& databaseName, const QDateTime& timestamp,
                                                  const QUuid& createdBy, const QUuid& projectGroupId);
    PersistenceManagerResult GetFirmIdForProjectId(const QUuid& projectId, QUuid& firmId);

    // Pending item payload queue (one table per user in each project database).
    static QString PendingPayloadTableName(const QUuid& userId);
    PersistenceManagerResult NumPendingPMItemPayloadsForProject(const QUuid& projectId, int& count,
                                                                const User& user) override;
    PersistenceManagerResult AddPendingPMItemPayloadForProject(const QUuid& projectId,
                                                               const q4pb::PersistenceManagerItemPayload& payload,
                                                               const User& user) override;
    PersistenceManagerResult LoadPendingPMItemPayloadForProject(const QUuid& projectId,
                                                                q4pb::PersistenceManagerItemPayload& payload,
                                                                int sequenceNum, const User& user) override;
    PersistenceManagerResult LoadPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                 q4pb::PublishPayload& batch, int firstRow,
                                                                 int rowCount, const User& user) override;
    PersistenceManagerResult LoadPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                 q4pb::PublishPayload& batch,
                                                                 int firstSequenceNum, int byteLimit,
                                                                 const User& user, BySize) override;
    PersistenceManagerResult DeleteAllPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                      const User& user) override;
    PersistenceManagerResult DeletePendingPMItemPayloadForProject(const QUuid& projectId, const User& user,
                                                                  int sequenceNum) override;

    // Initial project cache download: fetches loginUrl + "/CFS/" + the
    // project database's file name into the project database's path. True
    // when the file is there afterwards.
    bool DownloadInitialProjectCache(const QUuid& projectId, JobProgressReporterHelper* progress,
                                     const QString& title);
    // GenericLookup keys (type "initial_cache_download") of the cipher key
    // and vector of the download's "Key" header, each 32 hexadecimal digits.
    static const char* const kDownloadKeyLookupKey;
    static const char* const kDownloadIvLookupKey;
    static const char* const kDownloadLookupType;
    // The "Key" header: the UTC time text, PKCS#7-padded, encrypted with
    // AES-128-CBC, in lower-case hexadecimal. Empty when key or vector are not
    // 16 bytes.
    static QString ComputeDownloadKeyHeader(const QByteArray& key, const QByteArray& iv, const QDateTime& now);
    // An SQLite header and a passed "PRAGMA integrity_check".
    static bool IsUsableSQLiteFile(const QString& path, QString& reason);
    // Timeout of the download when no data arrives, in milliseconds.
    void SetDownloadTimeout(int milliseconds) { downloadTimeoutMs = milliseconds; }

    // The instance as "0x" + the low 32 bits of its address.
    QString TraceId() const;
    static QString TraceId(const void* object);

private:
    friend class TransactionHandle;
    friend struct ThreadConnectionReaper;

    enum class DatabaseKind { Master, PublicProxy, FirmDirectory, Project, ProjectRecordTables, SceneGraph };
    struct OpenRequest {
        DatabaseKind kind;
        QString fileName;
        QUuid id;
        QUuid firmId;
        DatabaseUse use;
        // When set, the file the connection opens and makes in place of
        // `fileName` (which still names the connection), and nothing is
        // registered: a database a batch makes.
        QString temporaryName = {};
        // When false, a lock another connection holds is not waited for
        // while the connection is made (its first read); the connection
        // waits as every other does afterwards.
        bool wait = true;
    };
    QSqlDatabase sqlite_openDatabase(const OpenRequest& request);
    // Runs the creation script of a kind on an open connection.
    static bool createTables(DatabaseKind kind, QSqlDatabase& database);
    // Whether the cache folder's file of that name holds a database.
    bool holdsDatabase(const QString& fileName) const;
    // The calling thread's empty, write-refusing database of a kind (see
    // DatabaseUse::Read).
    QSqlDatabase emptyDatabase(DatabaseKind kind);
    void recordConnection(const QString& name);
    // Notes that the calling thread was handed a project or scene-graph
    // connection and drops least recently used ones above the bound.
    void noteBoundedUse(const QString& name);
    // Drops the calling thread's least recently used project and scene-graph
    // connections that nothing holds until it keeps at most the bound
    // (sparing the newest one when asked); nothing inside its manager
    // transaction.
    void trimBoundedUse(bool spareNewest);
    // Whether something still holds the calling thread's connection: a live
    // statement, an open SQL transaction or savepoint.
    static bool connectionInUse(const QString& name);
    void forgetBoundedUse(const QString& name, quint64 threadSerial);
    // Removes the calling thread's connections of this instance and drops
    // its transaction handle; run when the thread ends.
    void releaseThreadResources(quint64 threadSerial);
    void dropConnection(const QString& name, bool sameThread);
    // Closes and forgets the calling thread's connection of that name, if
    // it is one of this instance's.
    void closeOwnConnection(const QString& name);
    template <class Kind>
    Kind* moduleAs(PersistenceModuleKind kind)
    {
        return static_cast<Kind*>(moduleInterface(kind));
    }
    void* moduleInterface(PersistenceModuleKind kind);
    // The calling thread's connection of a keyed database kind, joined to its
    // manager transaction on first use there; the empty database of the
    // kind where none may be made.
    TransactionalDatabase keyedDatabase(std::map<QUuid, TransactionalDatabase> TransactionHandle::*map,
                                        const QUuid& key, const OpenRequest& request, const char* line);
    void traceTransaction(const QString& text);
    bool closeTransaction(bool commit);
    template <class Notify>
    void broadcast(Notify notify);
    PersistenceManagerResult storePayload(const q4pb::PersistenceManagerItemPayload& payload,
                                          const User& user);
    // Makes the calling thread's connection of a database that has no file
    // yet, under a temporary name (see MadeDatabase), and notes it in
    // `into`; false when the file is there, the thread holds it unpublished
    // already, or it could not be made.
    bool makeUnpublished(DatabaseKind kind, const QString& fileName, const QUuid& id, const QUuid& firmId,
                         QList<MadeDatabase>& into);
    // The kind of database a batch's target (a firm directory, a project or
    // a stream) is.
    static DatabaseKind kindOfTarget(int target);
    // Publishes committed made databases under their own names, firm
    // directories last, up to the first whose name another writer took
    // meanwhile. A published name is never withdrawn: the result fails,
    // naming what was kept, when not all were published (see anyPublished).
    PersistenceManagerResult publishMadeDatabases(QList<MadeDatabase>& made);
    // Registers the published ones in the master, in one master transaction
    // of their own, once the rest of their batch has committed: all of
    // them when it all did (`complete`), else only those their catalogue
    // lists; never one whose firm directory the batch made and did not
    // publish. Fails naming them when the rows did not commit, and marks
    // them `rowPending`.
    PersistenceManagerResult registerPublishedDatabases(QList<MadeDatabase>& made, bool complete);
    // Whether the firm directory's catalogue lists a made project or
    // stream (a firm directory always counts as listed); false when the
    // catalogue cannot be read (without `wait`, also when another
    // connection holds it).
    bool listedInCatalogue(const MadeDatabase& database, bool& listed, bool wait = true);
    // Registers a published database the master lacks, once its catalogue
    // lists it: settled (registered, or left unlisted without its catalogue
    // row), or the registry or the catalogue could not be read now, or the
    // row the database needs could not be written.
    enum class Registration { Settled, NotRead, NotWritten };
    Registration registerIfListed(const MadeDatabase& database, bool wait);
    // The same for each of a batch's targets whose file was there before
    // it (one an interrupted batch published); what fails stays as it was.
    // Its reads wait for no master or directory another connection holds;
    // a row the catalogue lists and the master lacks is written with the
    // usual wait. Fails naming those the catalogue lists whose row was not
    // written (one whose registry or catalogue could not be read now is
    // most likely registered: that is only logged).
    PersistenceManagerResult registerListedDatabases(const QList<MadeDatabase>& found);
    // Both of the above, at the end of a batch or a manager transaction
    // (`complete`: everything it holds committed); fails naming what is not
    // registered.
    PersistenceManagerResult registerTargets(QList<MadeDatabase>& made, const QList<MadeDatabase>& found, bool complete);
    static bool anyPublished(const QList<MadeDatabase>& made);
    // Closes the calling thread's connections to made databases, and
    // removes the files of those not published (the temporary names of
    // those published, except where a registry row is pending).
    void settleMadeDatabases(const QList<MadeDatabase>& made);
    // Writes the registry row of a made database, as an open that makes a
    // database under its own name does; for a project or a stream first its
    // firm directory's (`withFirmDirectory`), see registerFirmDirectoryOnDisk.
    bool registerMadeDatabase(const MadeDatabase& database, bool withFirmDirectory = true);
    // Writes the registry row of a firm's directory that is on disk and
    // that the master lacks (true when there is nothing to write). One an
    // export made in place has its row in the export's master transaction,
    // which a kill can cut off: it gets it with the first database it lists.
    bool registerFirmDirectoryOnDisk(const QUuid& firmId);

    bool useMySQL;
    bool optionFlag = false;
    std::mutex moduleMutex;
    std::array<PersistenceModule, static_cast<size_t>(PersistenceModuleKind::Count)> modules{};
    QString cacheFolder;
    QUuid instanceId;
    QString description;
    QString mysqlDefaultHost;
    QString mysqlUserName;
    QString mysqlPassword;
    QString loginUrl;
    // Recursive: registering a new database opens the master, which may be
    // created first on the same thread.
    std::recursive_mutex databaseCreationMutex;
    QList<PersistenceManagerListener*> listeners;
    std::mutex listenerMutex;
    bool logTransactions;
    std::map<quint64, std::unique_ptr<TransactionHandle>> threadTransactions;
    std::mutex threadTransactionsMutex;
    DatabaseOpenedListener* databaseOpenedListener;
    // Connection name -> serial of the thread that made it.
    std::map<QString, quint64> connectionTable;
    // Per thread serial: its project and scene-graph connections, least
    // recently handed out first.
    struct BoundedUse {
        std::list<QString> order;
        QHash<QString, std::list<QString>::iterator> positions;
    };
    std::map<quint64, BoundedUse> boundedUse;
    // Recursive: the destructor holds it across clearConnectionTable().
    mutable std::recursive_mutex connectionTableMutex;
    int downloadTimeoutMs = 300000;
};

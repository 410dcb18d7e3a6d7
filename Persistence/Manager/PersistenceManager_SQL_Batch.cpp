// A batch of item payloads stored as one unit: every database the batch
// writes to is begun before the first store, committed after the last and
// rolled back at the first failure. A database the batch makes is made
// under a temporary name that no other connection opens, and published
// under its own name, with its registry row, only when the batch commits;
// a failed batch removes its file, which nobody else can hold. A maker
// that ended between the publish and the registry's commit leaves its
// temporary name beside the published one; the next manager settles that
// publish (see RemoveAbandonedUnpublishedDatabases).

#include "PersistenceManager_SQL.h"

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>

#include <QDir>
#include <QSet>
#include <QFile>
#include <QSqlQuery>

#include "ConsoleOutput.h"
#include "GuidHelper.h"
#include "SqliteHandle.h"
#include "UserFields.h"

#include "Msg_PersistenceManagerItemTransfer.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"

using ItemType = q4pb::PersistenceManagerItem;

namespace {

// The databases a payload's store writes to.
enum Target : int {
    FirmDirectory = 1,
    Project = 2,
    SceneGraph = 4,
};

int targetsOf(const q4pb::PersistenceManagerItem& item)
{
    switch (item.type()) {
    case ItemType::STASH:
    case ItemType::LOOK_LIBRARY:
    case ItemType::LOOK:
    case ItemType::MATERIAL_INFO:
    case ItemType::PROXY_OBJECT_CATALOG:
    case ItemType::RENDER_REQUEST:
    case ItemType::IMAGE_UPDATED:
    case ItemType::CONSTRUCTION_SEQUENCE: return FirmDirectory;
    // A model-stream header and a project version also write their
    // catalogue rows into the firm directory.
    case ItemType::SCENE_GRAPH_INFO: return SceneGraph | FirmDirectory;
    case ItemType::SCENE_GRAPH_DIFF_LIST: return SceneGraph;
    case ItemType::PROJECT: return Project | FirmDirectory;
    case ItemType::PROJECT_DIFF_LIST:
    case ItemType::VISIBILITY_STATE:
    case ItemType::PROXY_SET:
    case ItemType::FILE_INFO:
    case ItemType::FILE_CHUNK:
    case ItemType::DOCUMENT_LINK: return Project;
    case ItemType::JUNK:
        return QString::fromStdString(item.database_name()).startsWith(QLatin1String("Project")) ? Project
                                                                                                  : FirmDirectory;
    default: return 0;
    }
}

// The temporary file name of a database a batch or a first export makes:
// a prefix no database kind's name and no scan of the folder uses, the
// maker's process id (a file whose process has ended is abandoned), a
// number of the process's own, the firm the database is registered under
// and the database's own name. (No identifier is drawn for it: what a run
// stores stays as it was.)
const QLatin1String kUnpublishedPrefix("Unpublished_");

QString temporaryNameOf(const QString& fileName, const QUuid& firmId)
{
    static std::atomic<quint64> made{0};
    return kUnpublishedPrefix + QString::number(::getpid()) + QLatin1Char('_') + QString::number(++made)
        + QLatin1Char('_') + PersistenceManager_SQL::IdText(firmId) + QLatin1Char('_') + fileName;
}

// The database's own name and its firm, read back from a temporary name:
// false for a name of another form (a journal's, a name without the firm).
bool publishedNameOf(const QString& temporaryName, QString& fileName, QUuid& firmId)
{
    const int idLength = 36;
    const QString rest = temporaryName.mid(kUnpublishedPrefix.size()).section(QLatin1Char('_'), 2);
    if (rest.size() <= idLength + 1 || rest.at(idLength) != QLatin1Char('_') || rest.endsWith(QLatin1String("-journal")))
        return false;
    firmId = QUuid(rest.left(idLength).replace(QLatin1Char('_'), QLatin1Char('-')));
    fileName = rest.mid(idLength + 1);
    return !firmId.isNull();
}

// Whether two paths name the same file.
// (Links are not followed: a made database is a regular file under both
// names.)
bool sameFile(const QString& a, const QString& b)
{
    struct stat first, second;
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0
        && ::lstat(QFile::encodeName(b).constData(), &second) == 0 && S_ISREG(first.st_mode)
        && S_ISREG(second.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether the process that made a temporary file has ended.
bool makerEnded(const QString& temporaryName)
{
    bool number = false;
    const qint64 pid = temporaryName.mid(kUnpublishedPrefix.size()).section(QLatin1Char('_'), 0, 0).toLongLong(&number);
    return number && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The kinds a batch or a first export makes: their names' prefix and the
// registry row of a database's id.
struct RegistryOfKind {
    QLatin1String prefix;
    Target target;
    const char* registered;
};

const RegistryOfKind kRegistries[] = {
    {QLatin1String("FirmDirectory_"), FirmDirectory, "SELECT 1 FROM FirmDirectoryDatabases WHERE firm_id = ?"},
    {QLatin1String("Project_"), Project, "SELECT 1 FROM ProjectDatabases WHERE project_id = ?"},
    {QLatin1String("SceneGraph_"), SceneGraph, "SELECT 1 FROM SceneGraphDatabases WHERE scene_graph_id = ?"},
};

// The kind of a database by its file name; null for a name of no such kind.
const RegistryOfKind* registryNamed(const QString& fileName)
{
    const auto found = std::find_if(std::begin(kRegistries), std::end(kRegistries),
                                    [&](const RegistryOfKind& k) { return fileName.startsWith(k.prefix); });
    return found == std::end(kRegistries) ? nullptr : found;
}

// Whether `db` holds a row for `id` by `statement` (its one parameter the
// id); false, logged as unable to read the `what`, when it cannot be read.
// A statement that does not prepare (its table or a column missing) keeps
// its own error for the log: exec would replace it with a binding's.
bool readRow(const QSqlDatabase& db, const char* statement, const QUuid& id, const std::string& what, bool& found)
{
    QSqlQuery query(db);
    bool read = query.prepare(QLatin1String(statement));
    if (read) {
        query.addBindValue(id.toString());
        read = query.exec();
    }
    if (!read) {
        ConsoleOutput::PrintLine("ERROR: unable to read the " + what + ": "
                                 + PersistenceManager_SQL::GetQueryErrorText(query).toStdString());
        return false;
    }
    found = query.next();
    query.finish();
    return true;
}

// Notes a batch's target once, however many of its payloads store into it.
void noteOnce(QList<MadeDatabase>& into, const MadeDatabase& database)
{
    if (std::none_of(into.cbegin(), into.cend(), [&](const MadeDatabase& m) { return m.fileName == database.fileName; }))
        into.append(database);
}

// A result that also says what a later step could not do.
PersistenceManagerResult joined(const PersistenceManagerResult& first, const PersistenceManagerResult& then)
{
    if (then.success)
        return first;
    if (first.success)
        return then;
    return {false, first.reason + QStringLiteral("; ") + then.reason};
}

}  // namespace

PersistenceManagerResult PersistenceManager_SQL::StorePMItemPayloads(
    const q4pb::Msg_PersistenceManagerItemTransferReply& reply, const User& user, bool notifyListeners)
{
    const QUuid firmId = UserFields::firmId(user);
    TransactionHandle* const handle = GetThreadTransactionHandle();
    QList<TransactionalDatabase> targets;
    QStringList names;
    // Outside a manager transaction the batch settles what it made; inside
    // one the transaction's close does (see TransactionHandle::made).
    QList<MadeDatabase> made;
    // The targets whose files were there already: one an interrupted batch
    // published and never registered gets its registry row once its
    // catalogue lists it. (Inside a manager transaction its close does.)
    QList<MadeDatabase> found;
    // Past the batch the bound on the thread's connections holds again; the
    // handles go first, so that a dropped connection has no user left.
    auto finish = [&](const PersistenceManagerResult& result) {
        if (!result.success)
            for (TransactionalDatabase& target : targets)
                target.rollback();
        targets.clear();
        settleMadeDatabases(made);
        trimBoundedUse(false);
        return result;
    };
    // Opens one target for writing, making it under a temporary name when
    // the cache has no such file, and begins it once. Begun as soon as it is handed out: a
    // connection in an SQL transaction is never closed by the bound on the
    // thread's connections, however many targets the batch collects after
    // it. Every begin is checked: a database that cannot begin would store
    // its part outside the batch.
    auto collect = [&](int kind, const QUuid& id) -> PersistenceManagerResult {
        const QString fileName = kind == FirmDirectory ? GetFirmDirectoryDatabaseName(id)
            : kind == Project                          ? GetProjectDatabaseName(id)
                                                       : GetSceneGraphDatabaseName(id);
        // (No project database is made for the null project id; the getter
        // answers for it.)
        const DatabaseKind databaseKind = kindOfTarget(kind);
        if (!(kind == Project && id.isNull()) && !makeUnpublished(databaseKind, fileName, id, firmId,
                                                                  handle ? handle->made : made)
            && DatabaseFileExists(fileName))
            noteOnce(handle ? handle->found : found,
                     MadeDatabase{static_cast<int>(databaseKind), id, firmId, fileName, QString(), QString(), true});
        const TransactionalDatabase target = kind == FirmDirectory ? GetFirmDirectoryDatabase(id, DatabaseUse::Write)
            : kind == Project ? GetProjectDatabase(id, firmId, DatabaseUse::Write)
                              : GetSceneGraphDatabase(id, firmId, DatabaseUse::Write);
        // A database that did not open, or the null project id's stand-in,
        // takes nothing: the payload's own store fails.
        if (!target.database.isValid() || IsEmptyStandIn(target.database)
            || names.contains(target.database.connectionName()))
            return PersistenceManagerSuccess;
        TransactionalDatabase begun = target;
        if (!begun.begin())
            return {false, QStringLiteral("StorePMItemPayloads(): unable to begin a transaction on ")
                               + target.database.connectionName()};
        names << target.database.connectionName();
        targets << target;
        return PersistenceManagerSuccess;
    };
    for (const q4pb::PersistenceManagerItemPayload& payload : reply.item_payload()) {
        const q4pb::PersistenceManagerItem& item = payload.item();
        const int kinds = targetsOf(item);
        for (const int kind : {Project, SceneGraph, FirmDirectory}) {
            if (!(kinds & kind))
                continue;
            const QUuid id = kind == Project ? GuidHelper::FromProto(item.project_id())
                : kind == SceneGraph         ? GuidHelper::FromProto(item.id())
                                             : firmId;
            const PersistenceManagerResult collected = collect(kind, id);
            if (!collected.success)
                return finish(collected);
        }
    }

    const int count = reply.item_payload_size();
    for (int i = 0; i < count; ++i) {
        const PersistenceManagerResult result =
            StorePMItemPayload(reply.item_payload(i), user, notifyListeners && i == count - 1);
        if (!result.success)
            return finish(result);
    }
    // The made databases commit first, under names no one else opens, and
    // are published; a failure there leaves every store as it was. (Inside
    // a manager transaction its outermost commit does the same.)
    auto isMade = [&](const TransactionalDatabase& target) {
        return std::any_of(made.cbegin(), made.cend(), [&](const MadeDatabase& m) {
            return m.connectionName == target.database.connectionName();
        });
    };
    for (int i = 0; i < targets.size();) {
        if (!isMade(targets[i])) {
            ++i;
            continue;
        }
        const QString name = targets[i].database.connectionName();
        if (!targets[i].commit())
            return finish({false, QStringLiteral("StorePMItemPayloads(): unable to commit the transaction on ") + name});
        targets.removeAt(i);
    }
    // Past the first published database the rest of the batch commits
    // too: what was published stays, and the result says what did not.
    // The registry rows go last, once the catalogue rows are in.
    const PersistenceManagerResult published = publishMadeDatabases(made);
    if (!published.success && !anyPublished(made))
        return finish(published);
    QString notCommitted;
    for (int i = 0; i < targets.size(); ++i) {
        if (!targets[i].commit()) {
            notCommitted = targets[i].database.connectionName();
            // What is not committed yet goes back with the failed database
            // before anything reads the catalogue; what was committed
            // stays, the published databases too.
            for (int j = i; j < targets.size(); ++j)
                targets[j].rollback();
            break;
        }
    }
    targets.clear();
    const PersistenceManagerResult registered = registerTargets(made, found, notCommitted.isEmpty());
    if (!notCommitted.isEmpty())
        return finish(joined({false, QStringLiteral("StorePMItemPayloads(): unable to commit the transaction on ") + notCommitted},
                             registered));
    return finish(joined(published, registered));
}

PersistenceManager_SQL::DatabaseKind PersistenceManager_SQL::kindOfTarget(int target)
{
    return target == FirmDirectory ? DatabaseKind::FirmDirectory
        : target == Project        ? DatabaseKind::Project
                                   : DatabaseKind::SceneGraph;
}

bool PersistenceManager_SQL::makeUnpublished(DatabaseKind kind, const QString& fileName, const QUuid& id,
                                             const QUuid& firmId, QList<MadeDatabase>& into)
{
    // A file already there, even an empty one, is made in place by the
    // getter as before; so is a database this thread holds unpublished.
    const QString connectionName = GetSQLiteConnectionName(GetDatabasePath(fileName));
    if (DatabaseFileExists(fileName) || QSqlDatabase::contains(connectionName))
        return false;
    const MadeDatabase database{static_cast<int>(kind), id, firmId, fileName, temporaryNameOf(fileName, firmId),
                                connectionName};
    // A file of that name is left by an ended process that had this one's
    // id: no one else can hold it.
    QFile::remove(GetDatabasePath(database.temporaryName));
    QFile::remove(GetDatabasePath(database.temporaryName + QStringLiteral("-journal")));
    const QUuid openedId = kind == DatabaseKind::Project ? GetProjectIdFromDatabaseName(fileName) : id;
    if (!sqlite_openDatabase({kind, fileName, openedId, firmId, DatabaseUse::Write, database.temporaryName}).isOpen())
        return false;
    into.append(database);
    return true;
}

PersistenceManagerResult PersistenceManager_SQL::publishMadeDatabases(QList<MadeDatabase>& made)
{
    if (made.isEmpty())
        return PersistenceManagerSuccess;
    // A firm directory holds the catalogue rows of the projects and streams
    // made beside it: it gets its name after them, so that a maker ended
    // between two links never leaves a published catalogue naming a
    // database that only has its temporary name.
    std::stable_partition(made.begin(), made.end(), [](const MadeDatabase& database) {
        return static_cast<DatabaseKind>(database.kind) != DatabaseKind::FirmDirectory;
    });
    // A hard link never replaces a file: a database another writer made
    // under the same name meanwhile stays as it is. Once a name is linked,
    // anyone may open that file and commit to it (an existing file needs no
    // registry row), so a linked name is never withdrawn: the first link is
    // the point past which the made databases that are published stay.
    int published = 0;
    for (; published < made.size(); ++published) {
        const QByteArray from = QFile::encodeName(GetDatabasePath(made[published].temporaryName));
        const QByteArray to = QFile::encodeName(GetDatabasePath(made[published].fileName));
        if (::link(from.constData(), to.constData()) != 0)
            break;
        made[published].published = true;
    }
    if (published == made.size())
        return PersistenceManagerSuccess;
    const QString unpublished = made[published].fileName;
    if (published == 0)
        return {false, QStringLiteral("StorePMItemPayloads(): unable to publish ") + unpublished
                           + QStringLiteral(" (another writer made it meanwhile?)")};
    QStringList names;
    for (int i = 0; i < published; ++i)
        names << made[i].fileName;
    const QString reason = QStringLiteral("StorePMItemPayloads(): published and kept ") + names.join(QStringLiteral(", "))
        + QStringLiteral("; unable to publish ") + unpublished
        + QStringLiteral(" (another writer made it meanwhile?), its part of the batch is not stored");
    ConsoleOutput::PrintLine("ERROR: " + reason.toStdString());
    return {false, reason};
}

PersistenceManagerResult PersistenceManager_SQL::registerPublishedDatabases(QList<MadeDatabase>& made, bool complete)
{
    // The rows go in one master transaction of their own, with the usual
    // wait for another writer of the master. (The thread's manager
    // transaction, if any, has committed by now: a transaction that has
    // read the master could not wait to become a writer.) Rows that do not
    // commit leave their databases on disk, published but unregistered,
    // under their temporary names too: nothing lists them, nothing removes
    // a file a peer may have written to, and the next manager's start
    // registers them (as does the next batch into them).
    // A made firm directory that is not published lists nothing: the rows
    // its connection holds are in a file nobody opens.
    auto catalogueUnpublished = [&](const MadeDatabase& database) {
        return std::any_of(made.cbegin(), made.cend(), [&](const MadeDatabase& m) {
            return static_cast<DatabaseKind>(m.kind) == DatabaseKind::FirmDirectory && m.id == database.firmId
                && !m.published;
        });
    };
    QList<MadeDatabase*> rows;
    for (MadeDatabase& database : made) {
        if (!database.published || catalogueUnpublished(database))
            continue;
        bool catalogued = complete;
        if (!complete && !listedInCatalogue(database, catalogued)) {
            database.rowPending = true;
            continue;
        }
        if (catalogued)
            rows << &database;
    }
    if (rows.isEmpty())
        return PersistenceManagerSuccess;
    // Begun for writing at once: the rows read the master before they write
    // it, and a transaction that has read cannot wait to become a writer.
    QSqlDatabase master = GetMasterDatabase().database;
    QString registry;
    {
        QSqlQuery begin(master);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            registry = QStringLiteral("unable to begin a transaction on the master: ") + GetQueryErrorText(begin);
    }
    // Each firm's directory is looked at once; one the batch made gets its
    // own row.
    QSet<QUuid> firms;
    for (const MadeDatabase* database : rows)
        if (static_cast<DatabaseKind>(database->kind) == DatabaseKind::FirmDirectory)
            firms.insert(database->id);
    for (int i = 0; registry.isEmpty() && i < rows.size(); ++i) {
        const MadeDatabase& database = *rows[i];
        if (static_cast<DatabaseKind>(database.kind) != DatabaseKind::FirmDirectory && !firms.contains(database.firmId)) {
            firms.insert(database.firmId);
            if (!registerFirmDirectoryOnDisk(database.firmId))
                registry = QStringLiteral("unable to register the directory of firm ") + database.firmId.toString();
        }
        if (registry.isEmpty() && !registerMadeDatabase(database, false))
            registry = QStringLiteral("unable to register ") + database.fileName;
    }
    if (registry.isEmpty() && !master.commit())
        registry = QStringLiteral("unable to commit the registry rows: ") + GetDatabaseErrorText(master);
    if (registry.isEmpty())
        return PersistenceManagerSuccess;
    master.rollback();
    QStringList names;
    for (MadeDatabase* database : rows) {
        database->rowPending = true;
        names << database->fileName;
    }
    const QString reason = QStringLiteral("StorePMItemPayloads(): published and kept ")
        + names.join(QStringLiteral(", ")) + QStringLiteral("; ") + registry
        + QStringLiteral(" (the published databases stay on disk, unregistered)");
    ConsoleOutput::PrintLine("ERROR: " + reason.toStdString());
    return {false, reason};
}

bool PersistenceManager_SQL::listedInCatalogue(const MadeDatabase& database, bool& listed, bool wait)
{
    // A project or a stream is listed by its catalogue row in its firm's
    // directory; a firm directory by nothing above it.
    const char* statement = nullptr;
    switch (static_cast<DatabaseKind>(database.kind)) {
    case DatabaseKind::Project: statement = "SELECT 1 FROM ProjectCatalog WHERE id = ? LIMIT 1"; break;
    case DatabaseKind::SceneGraph: statement = "SELECT 1 FROM SceneGraphCatalog WHERE id = ? LIMIT 1"; break;
    default: listed = true; return true;
    }
    // Without waiting, neither the connection's making nor the read waits
    // for a directory another connection holds. (No manager transaction of
    // the thread holds a directory then: the settling runs at a manager's
    // start, and a batch's registration once its stores have committed.)
    auto openWithoutWaiting = [&] {
        OpenRequest request{DatabaseKind::FirmDirectory, GetFirmDirectoryDatabaseName(database.firmId),
                            database.firmId, database.firmId, DatabaseUse::Read};
        request.wait = false;
        return sqlite_openDatabase(request);
    };
    const QSqlDatabase directory = wait ? GetFirmDirectoryDatabase(database.firmId).database : openWithoutWaiting();
    sqlite3* const handle = wait ? nullptr : SqliteHandle(directory);
    if (handle)
        sqlite3_busy_timeout(handle, 0);
    listed = false;
    const bool read =
        readRow(directory, statement, database.id, "catalogue row of " + database.fileName.toStdString(), listed);
    if (handle)
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    return read;
}

PersistenceManager_SQL::Registration PersistenceManager_SQL::registerIfListed(const MadeDatabase& database, bool wait)
{
    // A row that committed stays as it is (the name's firm does not move
    // it).
    const RegistryOfKind* const registry = registryNamed(database.fileName);
    if (!registry)
        return Registration::Settled;
    bool registered = false;
    if (!readRow(GetMasterDatabase().database, registry->registered, database.id,
                 "registry row of the published database " + database.fileName.toStdString(), registered))
        return Registration::NotRead;
    if (registered)
        return Registration::Settled;
    // A stream or a project is registered only with its catalogue row. One
    // whose catalogue row never committed stays on disk unlisted: a peer
    // may have opened its published name, so it is never removed, and
    // nothing continues a version the catalogue does not list.
    bool catalogued = false;
    if (!listedInCatalogue(database, catalogued, wait))
        return Registration::NotRead;
    if (!catalogued) {
        ConsoleOutput::PrintLine("A published database without its catalogue row stays unlisted: "
                                 + database.fileName.toStdString());
        return Registration::Settled;
    }
    if (!registerMadeDatabase(database)) {
        ConsoleOutput::PrintLine("ERROR: unable to register the published database " + database.fileName.toStdString());
        return Registration::NotWritten;
    }
    ConsoleOutput::PrintLine("Registered the published database " + database.fileName.toStdString());
    return Registration::Settled;
}

PersistenceManagerResult PersistenceManager_SQL::registerListedDatabases(const QList<MadeDatabase>& found)
{
    if (found.isEmpty())
        return PersistenceManagerSuccess;
    // Nearly every such target is registered already: its reads do not
    // wait for a master or a directory another connection holds (a target
    // that cannot be read now is settled by the next batch that stores
    // into it). A row a target lacks is worth the usual wait.
    sqlite3* const master = SqliteHandle(GetMasterDatabase().database);
    auto waitForMaster = [master](bool wait) {
        if (master)
            sqlite3_busy_timeout(master, wait ? kBusyTimeoutMs : 0);
    };
    QStringList failed;
    for (const MadeDatabase& database : found) {
        waitForMaster(false);
        Registration registration = registerIfListed(database, false);
        waitForMaster(true);
        if (registration == Registration::NotWritten && registerMadeDatabase(database)) {
            ConsoleOutput::PrintLine("Registered the published database " + database.fileName.toStdString());
            registration = Registration::Settled;
        }
        if (registration == Registration::NotWritten)
            failed << database.fileName;
    }
    if (failed.isEmpty())
        return PersistenceManagerSuccess;
    return {false, QStringLiteral("StorePMItemPayloads(): unable to register ") + failed.join(QStringLiteral(", "))
                       + QStringLiteral(" (on disk before the batch and catalogued; they stay unregistered)")};
}

PersistenceManagerResult PersistenceManager_SQL::registerTargets(QList<MadeDatabase>& made,
                                                                 const QList<MadeDatabase>& found, bool complete)
{
    const PersistenceManagerResult published = registerPublishedDatabases(made, complete);
    return joined(published, registerListedDatabases(found));
}

bool PersistenceManager_SQL::anyPublished(const QList<MadeDatabase>& made)
{
    return std::any_of(made.cbegin(), made.cend(), [](const MadeDatabase& m) { return m.published; });
}

void PersistenceManager_SQL::settleMadeDatabases(const QList<MadeDatabase>& made)
{
    for (const MadeDatabase& database : made) {
        // The connection carries the temporary file's path: its journal
        // would lie beside the wrong name. The next open takes the file's
        // own name.
        closeOwnConnection(database.connectionName);
        if (database.rowPending) {
            ConsoleOutput::PrintLine("The published database " + database.fileName.toStdString()
                                     + " keeps its temporary name until its registry row is written");
            continue;
        }
        const QString path = GetDatabasePath(database.temporaryName);
        if (!database.published)
            QFile::remove(path + QStringLiteral("-journal"));
        if (!QFile::remove(path))
            ConsoleOutput::PrintLine("ERROR: StorePMItemPayloads() - unable to remove "
                                     + database.temporaryName.toStdString());
    }
}

bool PersistenceManager_SQL::registerMadeDatabase(const MadeDatabase& database, bool withFirmDirectory)
{
    const DatabaseKind kind = static_cast<DatabaseKind>(database.kind);
    if (kind != DatabaseKind::FirmDirectory && withFirmDirectory && !registerFirmDirectoryOnDisk(database.firmId))
        return false;
    switch (kind) {
    case DatabaseKind::FirmDirectory:
        return registerFirmDirectoryDatabaseWithKIVMaster(database.id, GetDatabasePath(database.fileName));
    case DatabaseKind::Project:
        return registerProjectDatabaseWithKIVMaster(database.id, database.firmId, database.fileName);
    default: return registerSceneGraphDatabaseWithKIVMaster(database.id, database.firmId);
    }
}

bool PersistenceManager_SQL::registerFirmDirectoryOnDisk(const QUuid& firmId)
{
    const QString firmDirectory = GetFirmDirectoryDatabaseName(firmId);
    if (!DatabaseFileExists(firmDirectory))
        return true;
    bool registered = false;
    if (!readRow(GetMasterDatabase().database, registryNamed(firmDirectory)->registered, firmId,
                 "registry row of " + firmDirectory.toStdString(), registered))
        return false;
    return registered || registerFirmDirectoryDatabaseWithKIVMaster(firmId, GetDatabasePath(firmDirectory));
}

void PersistenceManager_SQL::RemoveAbandonedUnpublishedDatabases()
{
    // The database file goes before its journal, so that its hot journal
    // never goes first and leaves a half-written file to be read as whole.
    // (In name order a database comes before its journal.) A name already
    // published is only a second name of the database, its maker having
    // ended before removing it: the data stays under the database's own
    // name, once its publish is settled.
    const QStringList names =
        QDir(cacheFolder).entryList({kUnpublishedPrefix + QLatin1Char('*')}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return;
    // A master another connection holds (this thread's manager transaction
    // among them) is not waited for: a publish that cannot be settled now
    // keeps its temporary name for the next manager.
    sqlite3* const master = SqliteHandle(GetMasterDatabase().database);
    if (master)
        sqlite3_busy_timeout(master, 0);
    for (const QString& name : names) {
        if (!makerEnded(name))
            continue;
        // A publish that cannot be settled now keeps its temporary name.
        if (!settleInterruptedPublish(name))
            continue;
        ConsoleOutput::PrintLine("Removing an abandoned unpublished database file: " + name.toStdString());
        QFile::remove(GetDatabasePath(name));
    }
    if (master)
        sqlite3_busy_timeout(master, kBusyTimeoutMs);
}

bool PersistenceManager_SQL::settleInterruptedPublish(const QString& temporaryName)
{
    // The temporary name and the database's own name are one file only
    // between the publish and the removal of the temporary name; the
    // registry row may not have committed. (A file of that name that is
    // another file was made by another writer: not this maker's.)
    MadeDatabase database{};
    database.temporaryName = temporaryName;
    if (!publishedNameOf(temporaryName, database.fileName, database.firmId)
        || !sameFile(GetDatabasePath(temporaryName), GetDatabasePath(database.fileName)))
        return true;
    const RegistryOfKind* const kind = registryNamed(database.fileName);
    if (!kind)
        return true;
    database.kind = static_cast<int>(kindOfTarget(kind->target));
    database.id = QUuid(database.fileName.mid(kind->prefix.size()).replace(QLatin1Char('_'), QLatin1Char('-')));
    if (database.id.isNull() || IdText(database.id) != database.fileName.mid(kind->prefix.size()))
        return true;
    // A catalogue or a registry that cannot be read or written now (a
    // firm directory another connection holds is not waited for either)
    // leaves the temporary name, for the next manager.
    return registerIfListed(database, false) == Registration::Settled;
}

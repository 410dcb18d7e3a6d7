// A batch of item payloads stored as one unit: every database the batch
// writes to is begun before the first store, committed after the last and
// rolled back at the first failure; the databases the batch itself made
// are then removed again, with their registry rows, unless another
// connection has used them meanwhile.

#include "PersistenceManager_SQL.h"

#include <algorithm>
#include <functional>

#include <QSqlQuery>

#include "ConsoleOutput.h"
#include "GuidHelper.h"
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

// Where the master registers a database of a kind the batch may make.
const char* registryRemoval(int kind)
{
    switch (kind) {
    case FirmDirectory: return "DELETE FROM FirmDirectoryDatabases WHERE firm_id = :id";
    case Project: return "DELETE FROM ProjectDatabases WHERE project_id = :id";
    default: return "DELETE FROM SceneGraphDatabases WHERE scene_graph_id = :id";
    }
}

// SQLite's data version of the connection's database: it changes only when
// another connection commits to it. -1 when it cannot be read.
qint64 dataVersion(const QSqlDatabase& database)
{
    if (!database.isOpen())
        return -1;
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

}  // namespace

PersistenceManagerResult PersistenceManager_SQL::StorePMItemPayloads(
    const q4pb::Msg_PersistenceManagerItemTransferReply& reply, const User& user, bool notifyListeners)
{
    const QUuid firmId = UserFields::firmId(user);
    QList<TransactionalDatabase> targets;
    QStringList names;
    QList<MadeDatabase> made;
    // Past the batch the bound on the thread's connections holds again; the
    // handles go first, so that a dropped connection has no user left.
    auto finish = [&](const PersistenceManagerResult& result) {
        if (!result.success)
            for (TransactionalDatabase& target : targets)
                target.rollback();
        targets.clear();
        if (!result.success)
            removeMadeDatabases(made);
        trimBoundedUse(false);
        return result;
    };
    // Opens one target for writing, notes whether this call made it, and
    // begins it once. Begun as soon as it is handed out: a connection in an
    // SQL transaction is never closed by the bound on the thread's
    // connections, however many targets the batch collects after it. Every
    // begin is checked: a database that cannot begin would store its part
    // outside the batch.
    auto collect = [&](int kind, const QUuid& id) -> PersistenceManagerResult {
        const QString fileName = kind == FirmDirectory ? GetFirmDirectoryDatabaseName(id)
            : kind == Project                          ? GetProjectDatabaseName(id)
                                                       : GetSceneGraphDatabaseName(id);
        auto open = [&] {
            return kind == FirmDirectory ? GetFirmDirectoryDatabase(id, DatabaseUse::Write)
                : kind == Project        ? GetProjectDatabase(id, firmId, DatabaseUse::Write)
                                         : GetSceneGraphDatabase(id, firmId, DatabaseUse::Write);
        };
        TransactionalDatabase target;
        if (holdsDatabase(fileName)) {
            // A database the cache holds is opened as any writer opens it:
            // no lock beyond the getter's own, so a batch inside a manager
            // transaction never waits here for a thread that waits on it.
            target = open();
        } else {
            // Under the lock that guards opening new connections: no other
            // thread makes or opens the database between the look at its
            // file and the open, nor commits to it before its data version
            // is read.
            std::lock_guard<std::recursive_mutex> creationLock(databaseCreationMutex);
            const bool existed = holdsDatabase(fileName);
            // A database the batch makes is made, and its data version read,
            // before the getter joins it to the thread's manager transaction:
            // a read inside the transaction would hold the database's read
            // lock until the transaction ends. (No project database is made
            // for the null project id here; the getter answers for it.)
            qint64 version = -1;
            if (!existed && !(kind == Project && id.isNull()))
                version = dataVersion(kind == FirmDirectory ? sqlite_openFirmDirectoryDatabase(id, DatabaseUse::Write)
                                          : kind == Project
                                          ? sqlite_openProjectDatabase(fileName, firmId, DatabaseUse::Write)
                                          : sqlite_openSceneGraphDatabase(id, firmId, DatabaseUse::Write));
            target = open();
            if (!existed && holdsDatabase(fileName))
                made.append({kind, id, firmId, fileName, target.database.connectionName(), version});
        }
        // A database that did not open, or the null project id's stand-in,
        // takes nothing: the payload's own store fails.
        if (!target.database.isValid() || IsEmptyStandIn(target.database)
            || names.contains(target.database.connectionName()))
            return PersistenceManagerSuccess;
        if (!target.begin())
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
    for (int i = 0; i < targets.size(); ++i) {
        if (!targets[i].commit()) {
            const QString name = targets[i].database.connectionName();
            // What is not committed yet goes back with the failed database;
            // what was committed stays, in the databases this batch made too.
            targets.erase(targets.begin(), targets.begin() + i);
            const QStringList committed = names.mid(0, i);
            made.erase(std::remove_if(made.begin(), made.end(),
                                      [&](const MadeDatabase& m) { return committed.contains(m.connectionName); }),
                       made.end());
            return finish({false, QStringLiteral("StorePMItemPayloads(): unable to commit the transaction on ") + name});
        }
    }
    return finish(PersistenceManagerSuccess);
}

void PersistenceManager_SQL::removeMadeDatabases(const QList<MadeDatabase>& made)
{
    if (made.isEmpty())
        return;
    if (TransactionHandle* handle = GetThreadTransactionHandle()) {
        // The failure has asked the whole manager transaction to roll back,
        // registry rows included; the files go when it closes, as it holds
        // their connections until then. One action serves every failed batch
        // of the transaction.
        static const char key = 0;
        std::function<void()> earlier = std::move(handle->closeActions[&key]);
        handle->closeActions[&key] = [this, made, earlier] {
            if (earlier)
                earlier();
            removeMadeDatabases(made);
        };
        return;
    }
    // Under the lock that guards opening new connections: no thread opens
    // one of these databases between the look at its users and its removal;
    // one that opens it afterwards finds no file (a writer makes it anew).
    std::lock_guard<std::recursive_mutex> creationLock(databaseCreationMutex);
    for (const MadeDatabase& database : made) {
        // Another thread's connection is never closed from here, and what
        // another connection committed is kept: such a database stays, with
        // its registry row (written again, as a rollback inside a manager
        // transaction took it away). The batch's own rows are rolled back.
        if (otherThreadHoldsConnection(GetDatabasePath(database.fileName)) || database.dataVersion < 0
            || dataVersion(QSqlDatabase::database(database.connectionName, false)) != database.dataVersion) {
            if (holdsDatabase(database.fileName))
                registerMadeDatabase(database);
            continue;
        }
        QSqlQuery query(GetMasterDatabase().database);
        bool unregistered = query.prepare(QLatin1String(registryRemoval(database.kind)));
        if (unregistered) {
            query.bindValue(0, database.id.toString());
            unregistered = query.exec();
        }
        if (!unregistered)
            ConsoleOutput::PrintLine("ERROR: StorePMItemPayloads() - unable to remove the registration of "
                                     + database.fileName.toStdString() + ": " + GetQueryErrorText(query).toStdString());
        query.finish();
        if (!RemoveDatabaseFile(database.fileName))
            ConsoleOutput::PrintLine("ERROR: StorePMItemPayloads() - unable to remove " + database.fileName.toStdString());
    }
}

bool PersistenceManager_SQL::registerMadeDatabase(const MadeDatabase& database)
{
    switch (database.kind) {
    case FirmDirectory:
        return registerFirmDirectoryDatabaseWithKIVMaster(database.id, GetDatabasePath(database.fileName));
    case Project: return registerProjectDatabaseWithKIVMaster(database.id, database.firmId, database.fileName);
    default: return registerSceneGraphDatabaseWithKIVMaster(database.id, database.firmId);
    }
}

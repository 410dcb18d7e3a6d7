// A batch of item payloads stored as one unit: every database the batch
// writes to is begun before the first store, committed after the last and
// rolled back at the first failure; the databases the batch itself made
// are then removed again, with their registry rows.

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
        const bool existed = holdsDatabase(fileName);
        TransactionalDatabase target = kind == FirmDirectory ? GetFirmDirectoryDatabase(id, DatabaseUse::Write)
            : kind == Project                                ? GetProjectDatabase(id, firmId, DatabaseUse::Write)
                                                             : GetSceneGraphDatabase(id, firmId, DatabaseUse::Write);
        if (!existed && holdsDatabase(fileName))
            made.append({kind, id, fileName, target.database.connectionName()});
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
    for (const MadeDatabase& database : made) {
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

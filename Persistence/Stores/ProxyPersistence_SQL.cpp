/*
 * Keeps proxy sets in a project's database and proxy object catalogs in the firm directory, both
 * as protobuf messages found by id. These operations pick a database, open it for reading or
 * writing, and pass the connection to BlobStore with the constant that describes the table; only
 * the list of proxy sets leaves the opening to BlobStore. Single proxy objects go another way:
 * their scene graph is loaded through the manager's scene-graph module, and the shared proxy
 * object database tells whether a stored version is a proxy. Of the User, only the firm id is
 * read, to choose the database.
 */
#include "ProxyPersistence_SQL.h"

#include <QSqlQuery>
#include <QVariant>

#include "BlobStore.h"
#include "ModuleSqlHelpers.h"
#include "Msg_ProxyObjectCatalog.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProxyMapItem.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Print;
using ModuleSql::Text;
using Item = q4pb::PersistenceManagerItem;

namespace {

// Describes the table to BlobStore: its name, the item type for listings and announcements,
// whether it has a size column, and the names of the list and contains methods. Every proxy set
// call passes this same constant, so store, load, list and delete agree on the table.
const BlobStore::Kind kProxySet{"ProxySet", Item::PROXY_SET, true, "GetProxySetList", "ContainsProxySet"};
// The false marks a table without a size column, unlike the one for proxy sets; it has to match
// the real table.
const BlobStore::Kind kCatalog{"ProxyObjectCatalog", Item::PROXY_OBJECT_CATALOG, false, "GetProxyObjectCatalogList",
                               "ContainsProxyObjectCatalog"};
const PersistenceManagerResult kNotImplemented{false, QStringLiteral("Not Implemented")};

}  // namespace

PersistenceModule ProxyPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    // The new object goes straight into the module under its interface type, so callers reach it
    // as a ProxyPersistence.
    return MakePersistenceModule<ProxyPersistence>(new ProxyPersistence_SQL(manager));
}

// ---------------------------------------------------------------------------
// Proxy sets (project database)

PersistenceManagerResult ProxyPersistence_SQL::StoreProxySet(const QUuid& id, const q4pb::ProxySet& set,
                                                             const QUuid& projectId, const User& user, bool notify)
{
    // A message with an unset required field is turned away before any database is opened;
    // CheckInitialized() then supplies the failure to return.
    if (!set.IsInitialized())
        return BlobStore::CheckInitialized(set);
    // A proxy set is not overwritten through this method: to change one, a caller must delete it
    // first and then store it again under the same id.
    if (ContainsProxySet(id, projectId, user))
        return Failure(QStringLiteral("ProxySet already exists: ") + Text(id));
    // Opened after the lookup has returned, so the read handle that ContainsProxySet() held is
    // already gone when the write handle is taken.
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    return BlobStore::Store(*persistenceManager, kProxySet, db.database, id, set, notify, projectId);
}

PersistenceManagerResult ProxyPersistence_SQL::LoadProxySet(const QUuid& id, q4pb::ProxySet& set,
                                                            const QUuid& projectId, const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read);
    return BlobStore::Load(kProxySet, db.database, id, set);
}

PersistenceManagerResult ProxyPersistence_SQL::GetProxySetList(QList<PersistenceManagerItemInfo>& list,
                                                               const User& user, const QUuid& projectId)
{
    // The manager is passed instead of a connection, because BlobStore opens the database itself
    // here from the firm and project ids.
    return BlobStore::ListPerProject(*persistenceManager, kProxySet, user.firmId, projectId, list);
}

// The lookup covers one project's database only. The same id stored in two projects is therefore
// two separate sets, and StoreProxySet() accepts the second.
bool ProxyPersistence_SQL::ContainsProxySet(const QUuid& id, const QUuid& projectId, const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read);
    return BlobStore::Contains(kProxySet, db.database, id);
}

PersistenceManagerResult ProxyPersistence_SQL::DeleteProxySet(const QUuid& id, const QUuid& projectId, const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    // A database that could not be opened is reported with the connection's own error text, before
    // a statement is tried on it.
    if (db.database.isOpenError())
        return Failure(ErrorText(db.database));
    return BlobStore::Delete(*persistenceManager, kProxySet, db.database, id);
}

// ---------------------------------------------------------------------------
// Proxy objects: model versions

PersistenceManagerResult ProxyPersistence_SQL::StoreProxyObject(const QUuid& id, const QUuid& version,
                                                                const q4pb::SceneGraph& graph, const User& user,
                                                                bool notify)
{
    SceneGraphRootNode root;
    root.FromSceneGraphProto(graph);
    return StoreProxyObject(id, version, &root, user, notify);
}

PersistenceManagerResult ProxyPersistence_SQL::StoreProxyObject(const QUuid&, const QUuid&, SceneGraphRootNode*,
                                                                const User&, bool)
{
    return kNotImplemented;
}

PersistenceManagerResult ProxyPersistence_SQL::ReservedProxyObjectOperation()
{
    return kNotImplemented;
}

PersistenceManagerResult ProxyPersistence_SQL::LoadProxyObject(const QUuid& id, const QUuid& version,
                                                               q4pb::SceneGraph& graph, const User& user)
{
    // The graph is not read with SQL here; the scene-graph module does the loading, and a manager
    // without that module makes the call fail at once.
    SceneGraphPersistence* sceneGraphs = persistenceManager->GetSceneGraphPersistence();
    if (!sceneGraphs)
        return Failure(QStringLiteral("no scene-graph persistence module"));
    SceneGraphRootNode root;
    const PersistenceManagerResult result =
        sceneGraphs->LoadSceneGraph(id, version, &root, user.firmId, nullptr, nullptr);
    // The caller's message is cleared and refilled only after a successful load. On failure it
    // keeps its earlier content, and the module's result is passed on unchanged.
    if (result.success) {
        graph.Clear();
        root.ToSceneGraphProto(&graph);
    }
    return result;
}

PersistenceManagerResult ProxyPersistence_SQL::GetProxyObjectList(QList<PersistenceManagerItemInfo>&, const User&)
{
    return Failure(QStringLiteral("GetProxyObjectList() not yet implemented"));
}

// True only when exactly one row has this id and version and its is_proxy value is true. A scene
// graph stored with is_proxy 0 gives false although the row exists. Failed statements also give
// false and are only printed, so a caller cannot tell an error from an absent object.
bool ProxyPersistence_SQL::ContainsProxyObject(const QUuid& id, const QUuid& version)
{
    QSqlQuery query(persistenceManager->sqlite_openSharedProxyObjectDatabase());
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT is_proxy FROM SceneGraphInfo WHERE id = :id AND version = :version"),
                        {Text(id), Text(version)})) {
        Print(QStringLiteral("ERROR: ContainsProxyObject() ") + ErrorText(query));
        return false;
    }
    // Rows are counted by reading them all. The flag keeps the value of the last row, which is
    // harmless because it counts only when there was a single one.
    int rows = 0;
    bool isProxy = false;
    while (query.next()) {
        isProxy = query.value(0).toBool();
        ++rows;
    }
    // An id and version should name one row. Two rows are reported and answered with false, even
    // if both are marked as proxies.
    if (rows > 1) {
        Print(QStringLiteral("ERROR: ContainsProxyObject() Query returned unexpected number of rows: ") +
              QString::number(rows));
        return false;
    }
    return rows == 1 && isProxy;
}

// ---------------------------------------------------------------------------
// Proxy object catalogs (firm directory, no size column)

PersistenceManagerResult ProxyPersistence_SQL::StoreProxyObjectCatalog(const QUuid& id,
                                                                       const q4pb::Msg_ProxyObjectCatalog& catalog,
                                                                       const User& user, bool notify)
{
    // Checked first, so an incomplete catalog never causes the firm directory to be opened for
    // writing.
    if (!catalog.IsInitialized())
        return BlobStore::CheckInitialized(catalog);
    // No existence check comes before this, unlike in StoreProxySet(): what happens to an id
    // already in use is left to BlobStore::Store().
    const TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Write);
    // A failed statement reports its own error text (the connection's last
    // error says nothing about a failed statement).
    return BlobStore::Store(*persistenceManager, kCatalog, db.database, id, catalog, notify);
}

PersistenceManagerResult ProxyPersistence_SQL::LoadProxyObjectCatalog(const QUuid& id,
                                                                      q4pb::Msg_ProxyObjectCatalog& catalog,
                                                                      const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    return BlobStore::Load(kCatalog, db.database, id, catalog);
}

PersistenceManagerResult ProxyPersistence_SQL::GetProxyObjectCatalogList(QList<PersistenceManagerItemInfo>& list,
                                                                         const User& user)
{
    // The firm directory is shared by the firm's projects, so this list needs no project id, while
    // the list of proxy sets does.
    const TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    return BlobStore::List(kCatalog, db.database, list);
}

bool ProxyPersistence_SQL::ContainsProxyObjectCatalog(const QUuid& id, const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    return BlobStore::Contains(kCatalog, db.database, id);
}

PersistenceManagerResult ProxyPersistence_SQL::DeleteProxyObjectCatalog(const QUuid& id, const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Write);
    return BlobStore::Delete(*persistenceManager, kCatalog, db.database, id);
}

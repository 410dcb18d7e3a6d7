#pragma once

// Everything about proxies: proxy sets (kept per project, written once),
// proxy object catalogs (kept per firm) and proxy objects, which are model
// versions: whether a version is a proxy is read from the shared
// "PublicProxyObjects" database, and a proxy object is loaded through the
// scene-graph module.

#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class SceneGraphRootNode;
class User;

namespace q4pb {
class Msg_ProxyObjectCatalog;
class ProxySet;
class SceneGraph;
}  // namespace q4pb

class ProxyPersistence {
public:
    // Refused when the id is stored already ("ProxySet already exists: ").
    virtual PersistenceManagerResult StoreProxySet(const QUuid& id, const q4pb::ProxySet& set, const QUuid& projectId,
                                                   const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadProxySet(const QUuid& id, q4pb::ProxySet& set, const QUuid& projectId,
                                                  const User& user) = 0;
    // One project, or every project of the user's firm for a null id.
    virtual PersistenceManagerResult GetProxySetList(QList<PersistenceManagerItemInfo>& list, const User& user,
                                                     const QUuid& projectId) = 0;
    virtual bool ContainsProxySet(const QUuid& id, const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult DeleteProxySet(const QUuid& id, const QUuid& projectId, const User& user) = 0;

    // Proxy objects are not stored through this module: both forms fail
    // with "Not Implemented" and store nothing.
    virtual PersistenceManagerResult StoreProxyObject(const QUuid& id, const QUuid& version,
                                                      const q4pb::SceneGraph& graph, const User& user, bool notify) = 0;
    virtual PersistenceManagerResult StoreProxyObject(const QUuid& id, const QUuid& version, SceneGraphRootNode* root,
                                                      const User& user, bool notify) = 0;
    virtual PersistenceManagerResult ReservedProxyObjectOperation() = 0;
    // The model version loaded through the scene-graph module; on failure
    // the graph is left as it was.
    virtual PersistenceManagerResult LoadProxyObject(const QUuid& id, const QUuid& version, q4pb::SceneGraph& graph,
                                                     const User& user) = 0;
    // Not built: fails with "GetProxyObjectList() not yet implemented".
    virtual PersistenceManagerResult GetProxyObjectList(QList<PersistenceManagerItemInfo>& list, const User& user) = 0;
    // The is_proxy flag of the version's row in "PublicProxyObjects".
    virtual bool ContainsProxyObject(const QUuid& id, const QUuid& version) = 0;

    virtual PersistenceManagerResult StoreProxyObjectCatalog(const QUuid& id,
                                                             const q4pb::Msg_ProxyObjectCatalog& catalog,
                                                             const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadProxyObjectCatalog(const QUuid& id, q4pb::Msg_ProxyObjectCatalog& catalog,
                                                            const User& user) = 0;
    // Items carry byte_size 1,000,000: the table keeps no size.
    virtual PersistenceManagerResult GetProxyObjectCatalogList(QList<PersistenceManagerItemInfo>& list,
                                                               const User& user) = 0;
    virtual bool ContainsProxyObjectCatalog(const QUuid& id, const User& user) = 0;
    virtual PersistenceManagerResult DeleteProxyObjectCatalog(const QUuid& id, const User& user) = 0;

protected:
    ~ProxyPersistence() = default;
};

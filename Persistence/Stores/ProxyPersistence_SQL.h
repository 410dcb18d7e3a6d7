/*
 * Implements the ProxyPersistence interface on top of the SQL manager. Callers work through the
 * interface, while the second base class supplies the manager pointer from which the methods
 * obtain their databases. Proxy sets need a project id as well as a user, because they live in
 * project databases; catalogs need only the user, whose firm selects the directory.
 */
#pragma once

#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "ProxyPersistence.h"

/* Holds no data of its own, so nothing is cached between calls: each lookup goes back to the
   database or to the scene-graph module. */
class ProxyPersistence_SQL : public ProxyPersistence, public PersistenceManagerModule_SQL {
public:
    /* The manager is kept as a plain pointer by the base class and used on later calls, so it must
       outlive this object. */
    explicit ProxyPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreProxySet(const QUuid& id, const q4pb::ProxySet& set, const QUuid& projectId,
                                           const User& user, bool notify) override;
    PersistenceManagerResult LoadProxySet(const QUuid& id, q4pb::ProxySet& set, const QUuid& projectId,
                                          const User& user) override;
    PersistenceManagerResult GetProxySetList(QList<PersistenceManagerItemInfo>& list, const User& user,
                                             const QUuid& projectId) override;
    bool ContainsProxySet(const QUuid& id, const QUuid& projectId, const User& user) override;
    PersistenceManagerResult DeleteProxySet(const QUuid& id, const QUuid& projectId, const User& user) override;
    PersistenceManagerResult StoreProxyObject(const QUuid& id, const QUuid& version, const q4pb::SceneGraph& graph,
                                              const User& user, bool notify) override;
    PersistenceManagerResult StoreProxyObject(const QUuid& id, const QUuid& version, SceneGraphRootNode* root,
                                              const User& user, bool notify) override;
    PersistenceManagerResult ReservedProxyObjectOperation() override;
    PersistenceManagerResult LoadProxyObject(const QUuid& id, const QUuid& version, q4pb::SceneGraph& graph,
                                             const User& user) override;
    PersistenceManagerResult GetProxyObjectList(QList<PersistenceManagerItemInfo>& list, const User& user) override;
    /* Takes no user, since it asks the shared proxy object database and not one belonging to a
       firm. */
    bool ContainsProxyObject(const QUuid& id, const QUuid& version) override;
    PersistenceManagerResult StoreProxyObjectCatalog(const QUuid& id, const q4pb::Msg_ProxyObjectCatalog& catalog,
                                                     const User& user, bool notify) override;
    PersistenceManagerResult LoadProxyObjectCatalog(const QUuid& id, q4pb::Msg_ProxyObjectCatalog& catalog,
                                                    const User& user) override;
    PersistenceManagerResult GetProxyObjectCatalogList(QList<PersistenceManagerItemInfo>& list,
                                                       const User& user) override;
    bool ContainsProxyObjectCatalog(const QUuid& id, const User& user) override;
    PersistenceManagerResult DeleteProxyObjectCatalog(const QUuid& id, const User& user) override;
};

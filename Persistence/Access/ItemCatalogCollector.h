#pragma once

// The full item catalog of a user's firm: one project catalog per project
// (versions, diff lists, model streams and their diff lists, and the items
// of the per-project stores) and the firm-wide items, every item passing the
// user's sync check before it enters the catalog. One collector serves one
// run; PersistenceManager_SQL::CollectAllItemsInProject runs it through the
// module registry.

#include <QList>
#include <QString>
#include <QUuid>

#include "AccessPersistence.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class PersistenceManager_SQL;
class User;

namespace q4pb {
class PersistenceManagerItemCatalog;
}

class ItemCatalogCollector {
public:
    explicit ItemCatalogCollector(PersistenceManager_SQL* manager) : manager(manager) {}

    // The registered entry: a collector on the stack for one run.
    static PersistenceManagerResult Collect(PersistenceManager_SQL& manager,
                                            q4pb::PersistenceManagerItemCatalog& catalog, const User& user);

    // Adds to `catalog` (a new id, marked full). Failures after the firm's
    // project list was read are gathered, one line each, into the reason of
    // a failed result; what was collected stays in the catalog.
    PersistenceManagerResult collectAllItemsInProject(q4pb::PersistenceManagerItemCatalog& catalog,
                                                      const User& user);
    // One project's items in catalog order (versions, diff lists, model
    // streams, their diff lists, visibility states, document links, file
    // infos, file chunks, junk, proxy sets); false when anything failed,
    // with the failure lines appended to `errors`.
    bool collectProjectItems(const QUuid& projectId, QList<PersistenceManagerItemInfo>& items, User user,
                             QString& errors, const AccessSet& accessSet, const AccessSet& exceptionSet,
                             QString& projectName);
    // Appends to the catalog's item field (a PersistenceManagerItemCatalog
    // or a ProjectItemCatalog) the items the user may sync.
    template <class Catalog>
    void addItemsToCatalogAfterAccessCheck(const QList<PersistenceManagerItemInfo>& items, Catalog& catalog,
                                           const User& user);

private:
    PersistenceManager_SQL* manager;
};

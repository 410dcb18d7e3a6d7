/*
 * Declares the SQL implementation of the junk drawer, which callers use through the
 * JunkPersistence interface while the SQL base supplies the manager. Connections are asked from
 * that manager on use, so it must outlive the module.
 */
#pragma once

#include <QSqlDatabase>
#include <QString>

#include "JunkPersistence.h"
#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

// The interface's destructor is protected and not virtual, so an instance cannot be deleted
// through a JunkPersistence pointer.
class JunkPersistence_SQL : public JunkPersistence, public PersistenceManagerModule_SQL {
public:
    explicit JunkPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreJunk(const QUuid& id, const QUuid& version, const QByteArray& bytes, int scope,
                                       const User& user, const QUuid& projectId, bool notify) override;
    PersistenceManagerResult LoadJunk(const QUuid& id, const QUuid& version, QByteArray& bytes, int scope,
                                      const User& user, const QUuid& projectId) override;
    // Calls the four-argument overload below once per database, so both append to the list and
    // neither clears it.
    PersistenceManagerResult getJunkList(QList<PersistenceManagerItemInfo>& list, const User& user,
                                         const QUuid& projectId) override;
    bool ContainsJunk(const QUuid& id, const QUuid& version, int scope, const User& user,
                      const QUuid& projectId) override;
    // Deletes from the one database that scope selects; other projects' drawers are untouched.
    PersistenceManagerResult DeleteAllJunk(int scope, const User& user, const QUuid& projectId) override;

    // The drawer of one database, its items named `databaseName` and
    // carrying `projectId`.
    PersistenceManagerResult getJunkList(QList<PersistenceManagerItemInfo>& list, const QSqlDatabase& database,
                                         const QString& databaseName, const QUuid& projectId);

private:
    // The database of a scope opened for `use`; an invalid connection for an
    // unknown scope.
    QSqlDatabase scopeDatabase(int scope, const User& user, const QUuid& projectId, DatabaseUse use) const;
};

#pragma once

// A cache with the real access module, and writers of membership rows.

#include <QList>
#include <QSqlDatabase>
#include <QUuid>

#include "AccessPersistence_SQL.h"
#include "SceneGraphPersistenceTestSupport.h"
#include "User.h"

namespace AccessTest {

struct AccessCache : SceneGraphPersistenceTest::Cache {
    AccessCache();
    AccessPersistence_SQL* access() const;
    QSqlDatabase firmDb() const;
    // A user of this cache's firm.
    User newUser() const;
    // AccessGroups rows (group, user) and (group, subgroup).
    void addMember(const QUuid& group, const QUuid& user) const;
    void addSubgroup(const QUuid& group, const QUuid& subgroup) const;
    // The scope of (id, version) with the same groups at every level.
    void setScope(const QUuid& id, const QUuid& version, const QList<QUuid>& groups) const;
    int count(const QString& sql) const;
};

}  // namespace AccessTest

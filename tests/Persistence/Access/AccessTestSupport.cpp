/*
 * Gives the access tests a way to set up and inspect rows in a cache's firm database. Membership
 * rows are inserted by direct SQL, past the checks of UpdateAccessGroup, while scopes go through
 * the module's own SetAccessScope. The SQL helpers take their connection from firmDb, so they work
 * on the same firm that the module is called with.
 */
#include "AccessTestSupport.h"

#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

namespace AccessTest {

AccessCache::AccessCache() = default;

AccessPersistence_SQL* AccessCache::access() const
{
    // Null if the manager's module is of another class.
    return dynamic_cast<AccessPersistence_SQL*>(manager->GetAccessPersistence());
}

// Opened for writing: tests set their rows up through it.
QSqlDatabase AccessCache::firmDb() const
{
    return manager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write).database;
}

User AccessCache::newUser() const
{
    return User(firmId, QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false);
}

namespace {

void insertMembership(const QSqlDatabase& db, const char* column, const QUuid& group, const QUuid& member)
{
    QSqlQuery query(db);
    // A column name cannot be bound as a value, so it is spliced in; the other member column is
    // left out of the row.
    query.prepare(QStringLiteral("INSERT INTO AccessGroups (group_id, %1) VALUES (?, ?)").arg(column));
    query.addBindValue(group.toString());
    query.addBindValue(member.toString());
    ASSERT_TRUE(query.exec());
}

}  // namespace

void AccessCache::addMember(const QUuid& group, const QUuid& user) const
{
    insertMembership(firmDb(), "user_id", group, user);
}

void AccessCache::addSubgroup(const QUuid& group, const QUuid& subgroup) const
{
    insertMembership(firmDb(), "subgroup_id", group, subgroup);
}

void AccessCache::setScope(const QUuid& id, const QUuid& version, const QList<QUuid>& groups) const
{
    const PersistenceManagerResult result = access()->SetAccessScope(id, version, firmId, groups, groups, groups);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
}

int AccessCache::count(const QString& sql) const
{
    QSqlQuery query(firmDb());
    // A failed query gives -1, which no expected count can match.
    if (!query.exec(sql) || !query.next())
        return -1;
    return query.value(0).toInt();
}

}  // namespace AccessTest

// The bound on a thread's project and scene-graph connections outside its
// manager transaction: the least recently used ones are dropped, never one
// that a statement, an SQL transaction or the manager transaction holds.

#include "ManagerTestSupport.h"

using ManagerTestSupport::Cache;
using ManagerTestSupport::column;

namespace {

constexpr int kBound = PersistenceManager_SQL::kConnectionBound;

int boundedConnections(const PersistenceManager_SQL& manager)
{
    int count = 0;
    for (const QString& name : manager.ConnectionNames())
        if (name.contains("/Project_") || name.contains("/SceneGraph_"))
            ++count;
    return count;
}

// The leading slash and the brace that follows the file name in a connection name pin both ends,
// so a file whose name merely contains this one does not match.
bool hasConnection(const PersistenceManager_SQL& manager, const QString& fileName)
{
    for (const QString& name : manager.ConnectionNames())
        if (name.contains("/" + fileName + "{"))
            return true;
    return false;
}

// Asks for databases under fresh random ids, so each call needs a connection that was not open
// before. Only the project ids are kept, for later look-ups; scene-graph ids are dropped.
struct ManyDatabases {
    explicit ManyDatabases(PersistenceManager_SQL& manager) : manager(manager) {}

    // Hands out one more connection: a project's, and every third time a
    // scene graph's.
    void openOne()
    {
        // Calls 1 and 2 open projects, call 3 a scene graph, call 4 a project again. openProject
        // leaves this counter alone.
        if (++opened % 3 == 0) {
            manager.GetSceneGraphDatabase(QUuid::createUuid(), firm, DatabaseUse::Write);
            return;
        }
        projects << QUuid::createUuid();
        manager.GetProjectDatabase(projects.last(), firm, DatabaseUse::Write);
    }
    void openProject()
    {
        projects << QUuid::createUuid();
        manager.GetProjectDatabase(projects.last(), firm, DatabaseUse::Write);
    }

    PersistenceManager_SQL& manager;
    QUuid firm = QUuid::createUuid();
    QList<QUuid> projects;
    int opened = 0;
};

}  // namespace

TEST(ConnectionBound, TheLeastRecentlyUsedAreDroppedAndOpenAgainOnUse)
{
    Cache cache;
    ManyDatabases many(*cache.manager);
    many.openProject();
    // Copied, since the list grows below and may move its elements.
    const QUuid first = many.projects.first();
    ASSERT_TRUE(QSqlQuery(cache.manager->GetProjectDatabase(first, many.firm, DatabaseUse::Write).database)
                    .exec("CREATE TABLE Probe (value TEXT)"));
    // With the first project this makes kBound + 1 connections, one too many, so the oldest must
    // go.
    for (int i = 0; i < kBound; ++i)
        many.openOne();
    EXPECT_EQ(boundedConnections(*cache.manager), kBound);
    EXPECT_FALSE(hasConnection(*cache.manager, PersistenceManager_SQL::GetProjectDatabaseName(first)));
    EXPECT_TRUE(hasConnection(*cache.manager, PersistenceManager_SQL::GetProjectDatabaseName(many.projects.last())));

    // Its next use opens it again under the same name, with its rows.
    EXPECT_EQ(column(cache.manager->GetProjectDatabase(first, many.firm, DatabaseUse::Write).database,
                     "SELECT count(*) FROM sqlite_master WHERE name = 'Probe'"),
              QStringList{"1"});
    // Opening the first project again pushed out another connection in its turn.
    EXPECT_EQ(boundedConnections(*cache.manager), kBound);
}

TEST(ConnectionBound, AHeldConnectionIsNotDropped)
{
    Cache cache;
    ManyDatabases many(*cache.manager);
    PersistenceManager_SQL& m = *cache.manager;
    // A query in the middle of its rows, and an SQL transaction of a caller.
    many.openProject();
    QSqlQuery reading(m.GetProjectDatabase(many.projects.last(), many.firm, DatabaseUse::Write).database);
    // Two rows, so the statement is still active after the first next().
    ASSERT_TRUE(reading.exec("SELECT 1 UNION ALL SELECT 2"));
    ASSERT_TRUE(reading.next());
    many.openProject();
    TransactionalDatabase writing = m.GetProjectDatabase(many.projects.last(), many.firm, DatabaseUse::Write);
    // Stays open until the commit below, across kBound further opens.
    ASSERT_TRUE(writing.begin());
    ASSERT_TRUE(QSqlQuery(writing.database).exec("CREATE TABLE Probe (value TEXT)"));

    // kBound + 2 connections are asked for and the two oldest are held, so the drops must fall on
    // idle ones that are newer.
    for (int i = 0; i < kBound; ++i)
        many.openOne();
    EXPECT_EQ(boundedConnections(m), kBound);
    ASSERT_TRUE(reading.next());
    EXPECT_EQ(reading.value(0).toInt(), 2);
    EXPECT_TRUE(writing.commit());
    // Index 1 is the writer's project; the reader's is index 0.
    EXPECT_EQ(column(m.GetProjectDatabase(many.projects[1], many.firm, DatabaseUse::Write).database,
                     "SELECT count(*) FROM sqlite_master WHERE name = 'Probe'"),
              QStringList{"1"});
}

TEST(ConnectionBound, AManagerTransactionKeepsEveryJoinedConnectionUntilItEnds)
{
    Cache cache;
    ManyDatabases many(*cache.manager);
    PersistenceManager_SQL& m = *cache.manager;
    m.startTransaction();
    // The <= gives one project more than the bound, all within the open transaction.
    for (int i = 0; i <= kBound; ++i) {
        many.openProject();
        ASSERT_TRUE(QSqlQuery(m.GetProjectDatabase(many.projects.last(), many.firm, DatabaseUse::Write).database)
                        .exec("CREATE TABLE Probe (value TEXT)"));
    }
    EXPECT_EQ(boundedConnections(m), kBound + 1);
    ASSERT_TRUE(m.commitTransaction());
    // The first use after it trims to the bound.
    many.openOne();
    // openOne brought the number to kBound + 2, so two connections had to go at once, not one.
    EXPECT_EQ(boundedConnections(m), kBound);
    // Leaves out the project that openOne appended, which has no Probe table.
    for (const QUuid& project : many.projects.mid(0, kBound + 1))
        EXPECT_EQ(column(m.GetProjectDatabase(project, many.firm, DatabaseUse::Write).database,
                         "SELECT count(*) FROM sqlite_master WHERE name = 'Probe'"),
                  QStringList{"1"});
}

// Costs of the persistence manager: database getter calls, the creation of
// each database kind, and a nested transaction over five databases.

#include <memory>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "PersistenceManager_SQL.h"

namespace {

// A fresh cache folder with its own manager. The directory is declared before the manager, so the
// manager is destroyed first and its databases are gone before the folder is removed. The
// constructor makes the subfolder before the manager is given its path.
struct Cache {
    Cache()
    {
        QDir().mkpath(folder());
        manager = std::make_unique<PersistenceManager_SQL>(folder(), false, QString(), false, nullptr);
    }
    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL"); }
    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
};

void BM_GetMasterDatabase(benchmark::State& state)
{
    // Made outside the loop, so setting up the folder and the manager is not timed.
    Cache cache;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.manager->GetMasterDatabase());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetMasterDatabase);

void BM_GetProjectDatabase(benchmark::State& state)
{
    Cache cache;
    // One id serves the whole run, so at most the first iteration can find the project's database
    // missing; the others measure the getter for a database that exists.
    const QUuid project = QUuid::createUuid();
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetProjectDatabase);

// Creating a database of each kind: a new file, its script in one
// transaction, and (firm, project, scene graph) its registry row.
void BM_CreateDatabase(benchmark::State& state)
{
    Cache cache;
    PersistenceManager_SQL& manager = *cache.manager;
    const int kind = static_cast<int>(state.range(0));
    int n = 0;
    for (auto _ : state) {
        // A new id in each iteration makes the getters below create a database instead of
        // returning an earlier one.
        const QUuid id = QUuid::createUuid();
        bool open = false;
        switch (kind) {
        case 0:
        case 1: {
            // Master and public proxy objects exist once per folder: run
            // their scripts on a new file.
            const QString name = QStringLiteral("bench") + QString::number(n++);
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(cache.folder() + "/" + name);
            database.open();
            open = kind == 0 ? PersistenceManager_SQL::createKIVMasterTables(database)
                             : PersistenceManager_SQL::createSceneGraphTables(database);
            database.close();
            // Qt requires that no handle to a connection is left when it is removed, so the local
            // one is replaced by an empty one first. Opening, closing and removing the connection
            // are part of the time for kinds 0 and 1.
            database = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            break;
        }
        case 2: open = manager.GetFirmDirectoryDatabase(id, DatabaseUse::Write).database.isOpen(); break;
        case 3: open = manager.GetProjectDatabase(id, QUuid(), DatabaseUse::Write).database.isOpen(); break;
        case 4: open = manager.GetProjectRecordTableDatabase(id, DatabaseUse::Write).database.isOpen(); break;
        case 5: open = manager.GetSceneGraphDatabase(id, QUuid(), DatabaseUse::Write).database.isOpen(); break;
        }
        if (!open)
            state.SkipWithError("database not created");
    }
    // Indexed by kind, so the order must follow the cases of the switch, and DenseRange must cover
    // the same range: 3 is "project" in both.
    static const char* const names[] = {"master", "public proxy objects", "firm directory", "project",
                                        "project record tables", "scene graph"};
    state.SetLabel(names[kind]);
}
BENCHMARK(BM_CreateDatabase)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// start, start, one insert into each of five databases, commit, commit.
void BM_NestedTransactionFiveDatabases(benchmark::State& state)
{
    Cache cache;
    PersistenceManager_SQL& manager = *cache.manager;
    const QUuid firm = QUuid::createUuid();
    const QUuid project = QUuid::createUuid();
    const QUuid sceneGraph = QUuid::createUuid();
    // Asks the manager for the five handles anew on each call, so inside the timed loop the cost
    // of five getter calls is part of the transaction's cost.
    auto all = [&] {
        return QList<TransactionalDatabase>{manager.GetMasterDatabase(), manager.GetFirmDirectoryDatabase(firm, DatabaseUse::Write),
                                            manager.GetProjectDatabase(project, firm, DatabaseUse::Write),
                                            manager.GetProjectRecordTableDatabase(project, DatabaseUse::Write),
                                            manager.GetSceneGraphDatabase(sceneGraph, firm, DatabaseUse::Write)};
    };
    // Runs before the loop, so creating the databases and their probe tables is not timed, and the
    // inserts find the table in place.
    for (const TransactionalDatabase& database : all())
        QSqlQuery(database.database).exec(QStringLiteral("CREATE TABLE Probe (value INT)"));
    for (auto _ : state) {
        manager.startTransaction();
        manager.startTransaction();
        for (const TransactionalDatabase& database : all())
            QSqlQuery(database.database).exec(QStringLiteral("INSERT INTO Probe VALUES (1)"));
        manager.commitTransaction();
        // The second commit matches the outer start, and its result decides whether the run counts
        // as failed.
        if (!manager.commitTransaction())
            state.SkipWithError("commit failed");
    }
    // One item is a whole nested transaction with its five inserts, not a single insert.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NestedTransactionFiveDatabases)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

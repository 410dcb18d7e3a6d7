// The master's upgrade steps on masters written at their versions: what
// each changes, and each failure text with the master left as it was.

#include "AccessScopeCommand.pb.h"
#include "DatabaseSchemaSteps.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// Calls one step function directly, without the updater's run over versions, so nothing comes
// before or after it. The cache must hold a written master. The last two context fields stay an
// empty string and a null id, and the result is handed back unchanged because the tests compare
// its reason word for word.
PersistenceManagerResult runStep(Cache& cache, UpgradeStep step)
{
    DatabaseSchemaUpdater updater(cache.open());
    QSqlDatabase master = cache.open().GetMasterDatabase().database;
    StepContext context{updater, master, QString(), QUuid()};
    return step(context);
}

QString masterPath(const Cache& cache) { return cache.path(Kind::Master); }

// Makes the version write of the step fail inside its transaction.
void refuseVersion(const Cache& cache, int version)
{
    // RAISE(ABORT) undoes the refused INSERT but leaves the surrounding transaction open, so
    // rolling back what the step did earlier is up to the step. The WHEN clause ties the refusal
    // to one number: with 28, a step from 27 does all its other work and fails when it inserts 28.
    // It acts on inserts into SchemaVersion, not on updates.
    exec(masterPath(cache), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON SchemaVersion WHEN "
                                           "NEW.version_num = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                .arg(version));
}

}  // namespace

// Runs each table-creating step twice on fresh caches, once unhindered and once with the table's
// name taken. The table and the version have to move together: both new after success, both old
// after failure.
TEST(SchemaUpdaterMasterSteps, CreateTableStepsAndTheirFailures)
{
    struct CreateCase {
        int from;
        UpgradeStep step;
        const char* table;
        // What follows the step's name in the reason, up to the database's own message. Spaces and
        // colons differ from step to step and are compared exactly: 33->34 gives "..._v33_to_v34
        // Create table Users failed: ", without a colon after the name.
        const char* failure;
    };
    using namespace DatabaseSchemaSteps;
    const QList<CreateCase> cases = {
        {27, &update_KIV_Master_v27_to_v28, "PendingAccessScopeCommandItem",
         " : Create table PendingAccessScopeCommandItem() failed: "},
        {33, &update_KIV_Master_v33_to_v34, "Users", " Create table Users failed: "},
        {44, &update_KIV_Master_v44_to_v45, "PendingProjectHeadCommandItem",
         ": Create table PendingProjectHeadCommandItem failed: "},
        {54, &update_KIV_Master_v54_to_v55, "GenericLookup", ": Create table GenericLookup failed: "},
        {56, &update_KIV_Master_v56_to_v57, "SceneGraphDatabases", " : Create table SceneGraphDatabases failed: "},
    };
    for (const CreateCase& c : cases) {
        const QString name = QStringLiteral("DatabaseSchemaUpdater::update_KIV_Master_v%1_to_v%2").arg(c.from).arg(c.from + 1);
        SCOPED_TRACE(name.toStdString());
        {
            Cache cache;
            cache.write(Kind::Master, c.from);
            // Makes sure the fixture lacks the table at this version; otherwise a step that
            // creates nothing would pass the check after it.
            ASSERT_FALSE(tables(masterPath(cache)).contains(c.table));
            EXPECT_TRUE(runStep(cache, c.step).success);
            cache.close();
            EXPECT_TRUE(tables(masterPath(cache)).contains(c.table));
            EXPECT_EQ(storedVersion(masterPath(cache)), c.from + 1);
        }
        {
            // An index of the table's name is in the way of the creation.
            Cache cache;
            cache.write(Kind::Master, c.from);
            // SQLite keeps tables and indexes in one name space, and an index of that name stops
            // even CREATE TABLE IF NOT EXISTS, which would pass over a table. SessionInfo merely
            // lends a column to index.
            exec(masterPath(cache), QStringLiteral("CREATE INDEX %1 ON SessionInfo (id)").arg(c.table));
            const PersistenceManagerResult result = runStep(cache, c.step);
            EXPECT_FALSE(result.success);
            EXPECT_TRUE(result.reason.startsWith(name + QLatin1String(c.failure))) << result.reason.toStdString();
            // The database's own words tie the failure to the planted index and not to some other
            // error under the same prefix.
            EXPECT_TRUE(result.reason.contains("already an index named")) << result.reason.toStdString();
            cache.close();
            EXPECT_FALSE(tables(masterPath(cache)).contains(c.table));
            EXPECT_EQ(storedVersion(masterPath(cache)), c.from);
        }
    }
}

// 1->2 registers what the firm directories list and the master lacks, in
// the registry's version-1 columns (schema_version comes only at 70).
TEST(SchemaUpdaterMasterSteps, OneToTwoRegistersListedProjectsOnce)
{
    Cache cache;
    cache.write(Kind::Master, 1);
    // The step reads ProjectCatalog from the firm directory, so that database has to be there as
    // well; the next test drops the table to make the step fail.
    cache.write(Kind::FirmDirectory, 76);
    exec(cache.path(Kind::FirmDirectory),
         QStringLiteral("INSERT INTO ProjectCatalog (id, version, timestamp, created_by) VALUES ('%1', "
                        "'{00000000-0000-0000-0000-000000000002}', 't', 'u')")
             .arg(OldCache::UnregisteredProjectId().toString()));
    EXPECT_TRUE(runStep(cache, &DatabaseSchemaSteps::update_KIV_Master_v1_to_v2).success);
    cache.close();
    EXPECT_EQ(storedVersion(masterPath(cache)), 2);
    // Rowid order is the order of insertion: first the project that the version-1 master has from
    // the start, then the one just added to the catalog. Registering the first a second time would
    // show as a third row.
    EXPECT_EQ(column(masterPath(cache), "SELECT project_id || ' ' || firm_id || ' ' || database_name FROM "
                                        "ProjectDatabases ORDER BY rowid"),
              (QStringList{OldCache::ProjectId().toString() + " " + OldCache::FirmId().toString() + " "
                               + PersistenceManager_SQL::GetProjectDatabaseName(OldCache::ProjectId()),
                           OldCache::UnregisteredProjectId().toString() + " " + OldCache::FirmId().toString() + " "
                               + PersistenceManager_SQL::GetProjectDatabaseName(OldCache::UnregisteredProjectId())}));
}

// Breaks the step at its source (the catalog cannot be read) and at its target (the registry
// refuses the row). Either way the master has to stay at 1 with the one project it began with.
TEST(SchemaUpdaterMasterSteps, OneToTwoFailuresLeaveTheMaster)
{
    struct FailureCase {
        const char* label;
        const char* firmStatement;   // on the firm directory
        const char* masterStatement; // on the master
        const char* reasonPart;
    };
    const QList<FailureCase> cases = {
        {"firm directory without a catalog", "DROP TABLE ProjectCatalog", "", "no such table: ProjectCatalog"},
        {"registration refused", "",
         "CREATE TRIGGER refuse BEFORE INSERT ON ProjectDatabases BEGIN SELECT RAISE(ABORT, 'refused'); END",
         "registerProjectDatabaseWithKIVMaster() failed"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        Cache cache;
        cache.write(Kind::Master, 1);
        cache.write(Kind::FirmDirectory, 76);
        // An empty text starts with its terminating zero, so this test skips it; each case plants
        // its obstacle in just one of the two databases.
        if (*c.firmStatement)
            exec(cache.path(Kind::FirmDirectory), c.firmStatement);
        if (*c.masterStatement)
            exec(masterPath(cache), c.masterStatement);
        const PersistenceManagerResult result = runStep(cache, &DatabaseSchemaSteps::update_KIV_Master_v1_to_v2);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.reason.contains(c.reasonPart)) << result.reason.toStdString();
        cache.close();
        EXPECT_EQ(storedVersion(masterPath(cache)), 1);
        // The one row is the fixture's own project; a 2 would mean that a registration outlived
        // the failed step.
        EXPECT_EQ(column(masterPath(cache), "SELECT COUNT(*) FROM ProjectDatabases"), QStringList{"1"});
    }
}

// 27->28 queues the items of pending access-scope commands through the
// access store, inside the step's own transaction: when the step fails
// late, nothing of it stays.
TEST(SchemaUpdaterMasterSteps, TwentySevenQueuesPendingItemsInTheStepTransaction)
{
    // Builds a command with one item scope holding one item, the fixture's project. The item's
    // version is random since no check reads it, while the command's id is kept to be looked for
    // in the queue.
    q4pb::AccessScopeCommand command;
    const QUuid commandId = QUuid::createUuid();
    GuidHelper::ToProto(commandId, command.mutable_asc_id());
    q4pb::PersistenceManagerItem* item = command.add_item_scope()->add_item();
    item->set_type(q4pb::PersistenceManagerItem::PROJECT);
    GuidHelper::ToProto(OldCache::ProjectId(), item->mutable_id());
    GuidHelper::ToProto(QUuid::createUuid(), item->mutable_version());
    const QByteArray bytes = QByteArray::fromStdString(command.SerializeAsString());

    for (bool failLate : {false, true}) {
        SCOPED_TRACE(failLate ? "version write refused" : "success");
        Cache cache;
        cache.write(Kind::Master, 27);
        cache.write(Kind::FirmDirectory, 76);
        cache.write(Kind::Project, 76);
        withDatabase(cache.path(Kind::FirmDirectory), [&](QSqlDatabase& database) {
            QSqlQuery insert(database);
            // The command's bytes are bound instead of written into the statement text, as
            // serialized protobuf can hold zero bytes and quotes.
            insert.prepare("INSERT INTO AccessScopeCommand (id, timestamp, seq_num, is_executed, protobuf_bytes) "
                           "VALUES (?, 't', 0, 0, ?)");
            insert.addBindValue(commandId.toString());
            insert.addBindValue(bytes);
            EXPECT_TRUE(insert.exec());
        });
        // The refusal lets the table creation and the queueing through and stops the version
        // write, so the table's absence afterwards can come only from a rollback.
        if (failLate)
            refuseVersion(cache, 28);
        const PersistenceManagerResult result = runStep(cache, &DatabaseSchemaSteps::update_KIV_Master_v27_to_v28);
        EXPECT_EQ(result.success, !failLate) << result.reason.toStdString();
        // Checked after success and failure alike: a transaction still counted here would mean
        // that a begin, the step's or the access store's, was not matched by a commit or rollback.
        EXPECT_EQ(cache.open().ActiveTransactionCount(), 0);
        cache.close();
        if (failLate) {
            EXPECT_FALSE(tables(masterPath(cache)).contains("PendingAccessScopeCommandItem"));
            EXPECT_EQ(storedVersion(masterPath(cache)), 27);
        } else {
            EXPECT_EQ(column(masterPath(cache), "SELECT asc_id FROM PendingAccessScopeCommandItem"),
                      QStringList{commandId.toString()});
            EXPECT_EQ(storedVersion(masterPath(cache)), 28);
        }
    }
}

// Takes the step through three masters: one without the columns, one that has them already, and
// one where the last of the three tables cannot be altered.
TEST(SchemaUpdaterMasterSteps, SixtyNineAddsTheRegistryColumns)
{
    {
        Cache cache;
        cache.write(Kind::Master, 69);
        EXPECT_TRUE(runStep(cache, &DatabaseSchemaSteps::update_KIV_Master_v69_to_v70).success);
        cache.close();
        for (const char* table : {"FirmDirectoryDatabases", "ProjectDatabases", "SceneGraphDatabases"})
            EXPECT_EQ(column(masterPath(cache), QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE "
                                                               "name = 'schema_version'")
                                                    .arg(table)),
                      QStringList{"1"});
        // The registry's existing row starts with 0 in the new column; this step does not look up
        // the project's real version.
        EXPECT_EQ(column(masterPath(cache), "SELECT schema_version FROM ProjectDatabases"), QStringList{"0"});
        EXPECT_EQ(storedVersion(masterPath(cache)), 70);
    }
    {
        // Columns already there: no ALTER, the version moves on.
        Cache cache;
        cache.write(Kind::Master, 70);
        // Sets back the number alone and keeps the tables of version 70. SQLite refuses to add a
        // column twice, so success shows that columns already there do not stop the step.
        exec(masterPath(cache), "UPDATE SchemaVersion SET version_num = 69");
        EXPECT_TRUE(runStep(cache, &DatabaseSchemaSteps::update_KIV_Master_v69_to_v70).success);
        cache.close();
        EXPECT_EQ(storedVersion(masterPath(cache)), 70);
    }
    {
        Cache cache;
        cache.write(Kind::Master, 69);
        // SQLite cannot add a column to a view. With the table renamed and a view put under its
        // old name, the name still resolves and shows no schema_version, so the step goes on to
        // the ALTER and fails there.
        exec(masterPath(cache), "ALTER TABLE SceneGraphDatabases RENAME TO OldSceneGraphDatabases");
        exec(masterPath(cache), "CREATE VIEW SceneGraphDatabases AS SELECT * FROM OldSceneGraphDatabases");
        const PersistenceManagerResult result = runStep(cache, &DatabaseSchemaSteps::update_KIV_Master_v69_to_v70);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.reason.startsWith("DatabaseSchemaUpdater::update_KIV_Master_v69_to_v70: alter "
                                             "SceneGraphDatabases table failed: "))
            << result.reason.toStdString();
        cache.close();
        // The two columns added before the failure went with the rollback.
        EXPECT_EQ(column(masterPath(cache), "SELECT COUNT(*) FROM pragma_table_info('ProjectDatabases') WHERE name = "
                                            "'schema_version'"),
                  QStringList{"0"});
        EXPECT_EQ(storedVersion(masterPath(cache)), 69);
    }
}

// The registry columns get each database's version; a listed database
// without a file is skipped and keeps its value.
TEST(SchemaUpdaterMasterSteps, RegistryColumnsAreRefilled)
{
    // The master is one version behind while the firm directory and the project are current, so no
    // upgrade of theirs accounts for the 76 expected in the registry.
    Cache cache;
    cache.write(Kind::Master, 75);
    cache.write(Kind::FirmDirectory, 76);
    cache.write(Kind::Project, 76);
    // The 3 differs from both the column's initial 0 and the current 76, so resetting the row or
    // filling it in would show.
    exec(masterPath(cache), QStringLiteral("INSERT INTO ProjectDatabases VALUES ('%1', '%2', 'gone', 3)")
                                .arg(OldCache::UnregisteredProjectId().toString(), OldCache::FirmId().toString()));
    Lines lines;
    ASSERT_TRUE(cache.update().success);
    cache.close();
    EXPECT_EQ(column(masterPath(cache), "SELECT schema_version FROM FirmDirectoryDatabases"), QStringList{"76"});
    // The expected order rests on the real project's database name sorting before 'gone'.
    EXPECT_EQ(column(masterPath(cache), "SELECT schema_version FROM ProjectDatabases ORDER BY database_name"),
              (QStringList{"76", "3"}));
    // SQLite creates a missing file when it opens one for writing, so a listed database without a
    // file has to be skipped before it is opened. The name looked for here is made from the
    // project's id.
    EXPECT_FALSE(QFile::exists(cache.path(PersistenceManager_SQL::GetProjectDatabaseName(OldCache::UnregisteredProjectId()))));
    EXPECT_EQ(storedVersion(masterPath(cache)), 76);
}

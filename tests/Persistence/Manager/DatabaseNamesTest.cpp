// Database names, connection names and the per-instance connection table,
// folders and description, the SQL utilities, the module table and the item
// information.

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>

#include "ManagerTestSupport.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceManagerResult.h"

#include "PersistenceManagerItem.pb.h"

using ManagerTestSupport::Cache;

namespace {

// Fixed id whose text the name tests spell out: braces dropped and each dash turned into an
// underscore, so {0f8fad5b-d9cb-...} becomes 0f8fad5b_d9cb_... after the prefix.
const QUuid kProject(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

// Each kind of database takes its name from a prefix and the id alone, so the same id gives four
// distinct names. The project name must also be reversible, because GetProjectIdFromDatabaseName
// reads the id back out of it.
TEST(DatabaseNames, PrefixAndIdText)
{
    struct Case {
        QString name;
        QString prefix;
    };
    const Case cases[] = {
        {PersistenceManager_SQL::GetFirmDirectoryDatabaseName(kProject), QStringLiteral("FirmDirectory_")},
        {PersistenceManager_SQL::GetProjectDatabaseName(kProject), QStringLiteral("Project_")},
        {PersistenceManager_SQL::GetProjectRecordTableDatabaseName(kProject), QStringLiteral("ProjectRT_")},
        {PersistenceManager_SQL::GetSceneGraphDatabaseName(kProject), QStringLiteral("SceneGraph_")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name.toStdString(), (c.prefix + "0f8fad5b_d9cb_469f_a165_70867728950e").toStdString());
    }
    // The null id gets no special treatment here: it still yields a well-formed name. Refusing to
    // open such a database is the job of GetProjectDatabase, not of the naming function.
    EXPECT_EQ(PersistenceManager_SQL::GetProjectDatabaseName(QUuid()).toStdString(),
              "Project_00000000_0000_0000_0000_000000000000");
    EXPECT_EQ(PersistenceManager_SQL::GetProjectIdFromDatabaseName(
                  PersistenceManager_SQL::GetProjectDatabaseName(kProject)),
              kProject);
    // A name that holds no project id yields the null id, so callers have to check isNull() before
    // using the result.
    EXPECT_TRUE(PersistenceManager_SQL::GetProjectIdFromDatabaseName(QStringLiteral("KIV_Master")).isNull());
}

// Qt lets a connection be used only from the thread that made it, so the name has to separate
// threads, files and manager instances. The test matches the whole text and then picks out the
// thread identifier.
TEST(ConnectionNames, CarryThreadIdSerialNamePathAndInstance)
{
    Cache cache;
    const QString path = cache.path(QStringLiteral("KIV_Master"));
    // The label in the connection name comes from the current thread's object name at the time of
    // the call. It is set for this one call and cleared right after, so later tests on this thread
    // do not inherit it.
    QThread::currentThread()->setObjectName(QStringLiteral("main thread"));
    const QString name = cache.manager->GetSQLiteConnectionName(path);
    QThread::currentThread()->setObjectName(QString());
    // The spaces before the first group allow for a padded thread identifier of at least five
    // digits; the second group is the serial. Path and instance id are escaped because they can
    // hold characters, such as dots or braces, that mean something in a pattern.
    const QRegularExpression pattern(QStringLiteral("^\\[\\[ *(\\d{5,}):(\\d+)\\] main thread\\] SQLite_")
                                     + QRegularExpression::escape(path)
                                     + QRegularExpression::escape(cache.manager->GetInstanceId().toString()) + "$");
    const auto match = pattern.match(name);
    ASSERT_TRUE(match.hasMatch()) << name.toStdString();
    // currentThreadId() returns an opaque handle, so it is turned into an integer before it is
    // compared with the decimal text in the name.
    EXPECT_EQ(match.captured(1).toULongLong(), reinterpret_cast<quintptr>(QThread::currentThreadId()));

    // Another thread gets a different serial even if its identifier repeats.
    QString other;
    // The lambda writes to a local by reference, so wait() must come before that local is read and
    // before the QThread object is destroyed.
    std::unique_ptr<QThread> thread(QThread::create([&] { other = cache.manager->GetSQLiteConnectionName(path); }));
    thread->start();
    thread->wait();
    // Neither thread has an object name at this point, so the two texts can differ only in the
    // thread identifier or the serial, not in the label.
    EXPECT_NE(other, cache.manager->GetSQLiteConnectionName(path));
}

// Qt keeps its connections in one table for the whole process. Two managers on the same folder
// therefore need different names for the same file, or clearing one manager's connections would
// close those of the other.
TEST(ConnectionTable, InstancesKeepAndRemoveOnlyTheirOwn)
{
    Cache cache;
    // Opens the same folder as the first manager. Being declared after cache, it is destroyed
    // first, while that manager still exists.
    PersistenceManager_SQL second(cache.folder(), false, QString(), false, nullptr);
    const QSqlDatabase firstMaster = cache.manager->GetMasterDatabase().database;
    const QSqlDatabase secondMaster = second.GetMasterDatabase().database;
    EXPECT_NE(firstMaster.connectionName(), secondMaster.connectionName());

    // The name is copied before the clearing, since removing a connection makes the handles that
    // still refer to it unusable.
    const QString firstName = firstMaster.connectionName();
    cache.manager->clearConnectionTable();
    EXPECT_FALSE(QSqlDatabase::contains(firstName));
    EXPECT_TRUE(second.GetMasterDatabase().database.isOpen());
    // isOpen() only reports the state of the handle; running a query shows that the second
    // manager's connection still works.
    QSqlQuery query(second.GetMasterDatabase().database);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM Users")));

    // A later acquisition makes the connection again under the same name.
    EXPECT_EQ(cache.manager->GetMasterDatabase().database.connectionName(), firstName);
    EXPECT_TRUE(QSqlDatabase::contains(firstName));
}

// Clearing by file takes the full path of the database, not its bare name. Only the connection to
// that file goes, both from Qt's table and from the manager's own list; a later
// clearConnectionTable() removes the rest.
TEST(ConnectionTable, ClearingOneFileKeepsTheOthers)
{
    Cache cache;
    const QUuid firm = QUuid::createUuid();
    const QString firmName = cache.manager->GetFirmDirectoryDatabase(firm, DatabaseUse::Write).database.connectionName();
    const QString masterName = cache.manager->GetMasterDatabase().database.connectionName();
    cache.manager->sqlite_clearConnectionTable(
        cache.manager->GetDatabasePath(PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm)));
    EXPECT_FALSE(QSqlDatabase::contains(firmName));
    EXPECT_TRUE(QSqlDatabase::contains(masterName));
    EXPECT_FALSE(cache.manager->ConnectionNames().contains(firmName));
    cache.manager->clearConnectionTable();
    EXPECT_FALSE(QSqlDatabase::contains(masterName));
}

// The names are collected into a list outside the inner scope, so they can still be looked up in
// Qt's table once the manager's destructor has run.
TEST(ConnectionTable, DestructionLeavesNoConnectionOfTheInstance)
{
    QStringList names;
    {
        Cache cache;
        cache.manager->GetFirmDirectoryDatabase(QUuid::createUuid(), DatabaseUse::Write);
        cache.manager->GetProjectDatabase(QUuid::createUuid(), QUuid(), DatabaseUse::Write);
        names = cache.manager->ConnectionNames();
        // Only two of the four were asked for above; the master and the public proxy objects are
        // opened by the manager itself. A further database opened by default would change this
        // number.
        EXPECT_EQ(names.size(), 4);  // master, public proxy objects, firm, project
    }
    for (const QString& name : names)
        EXPECT_FALSE(QSqlDatabase::contains(name)) << name.toStdString();
}

// The constructor brings the folder to one form with a trailing slash, and the parent folder and
// the description follow from it. For /tmp/x/PersistenceManagerSQL, with or without the slash, the
// parent is /tmp/x/.
TEST(Folders, NormalisedFolderDescriptionAndParent)
{
    QTemporaryDir directory;
    const QString plain = directory.path() + QStringLiteral("/PersistenceManagerSQL");
    QDir().mkpath(plain);
    struct Case {
        QString given;
        QString kept;
    };
    const Case cases[] = {{plain, plain + "/"}, {plain + "/", plain + "/"}};
    for (const Case& c : cases) {
        PersistenceManager_SQL manager(c.given, false, QString(), false, nullptr);
        EXPECT_EQ(manager.GetCacheFolder(), c.kept);
        EXPECT_EQ(manager.GetDescription(), "SQLite at " + c.kept);
        EXPECT_EQ(manager.GetCacheParentFolder(), directory.path() + "/");
        // SetCacheFolder() keeps the text exactly as given and adds no slash. The description
        // stays the one made at construction, so it goes on naming the first folder.
        manager.SetCacheFolder(plain + "/other");
        EXPECT_EQ(manager.GetCacheFolder(), plain + "/other");
        EXPECT_EQ(manager.GetDescription(), "SQLite at " + c.kept);
    }
}

// The full text carries the error number, the database text and the driver text; the short one
// leaves out the driver part. The comparisons stop at the start of the text because what follows
// the driver label is Qt's own wording.
TEST(SqlUtilities, ErrorTexts)
{
    Cache cache;
    QSqlQuery query(cache.manager->GetMasterDatabase().database);
    EXPECT_FALSE(query.exec(QStringLiteral("SELECT * FROM NoSuchTable")));
    const QString full = PersistenceManager_SQL::GetQueryErrorText(query);
    EXPECT_TRUE(full.startsWith("Error #:1 database: no such table: NoSuchTable driver: ")) << full.toStdString();
    EXPECT_TRUE(PersistenceManager_SQL::SqlQueryErrorText(query).startsWith("Error #:1 database: no such table"));

    // A query that has not failed still gives the labels, with nothing between them. These texts
    // are therefore never empty, and an emptiness test on them cannot tell whether an error
    // occurred.
    QSqlQuery clean(cache.manager->GetMasterDatabase().database);
    EXPECT_EQ(PersistenceManager_SQL::GetQueryErrorText(clean).toStdString(), "Error #: database:  driver: ");
    EXPECT_EQ(PersistenceManager_SQL::SqlQueryErrorText(clean).toStdString(), "Error #:");
}

// The debug text puts bound values in place of the question marks. A mark inside a quoted literal
// is plain text and must use up no value: the one bound value belongs to the second mark here, and
// its apostrophe is doubled, so it's becomes 'it''s'.
TEST(SqlUtilities, BoundValuesSkipQuotedMarks)
{
    Cache cache;
    QSqlQuery query(cache.manager->GetMasterDatabase().database);
    ASSERT_TRUE(query.prepare(
        QStringLiteral("UPDATE GenericLookup SET generic_value = '?', generic_type = ? WHERE generic_key = 'k'")));
    query.addBindValue(QStringLiteral("it's"));
    // The statement has only to run: an UPDATE that matches no row succeeds as well, so the lookup
    // table needs no preparation.
    ASSERT_TRUE(query.exec());
    EXPECT_EQ(PersistenceManager_SQL::SqlQueryTextWithBoundValues(query).toStdString(),
              "UPDATE GenericLookup SET generic_value = '?', generic_type = 'it''s' WHERE generic_key = 'k'");
}

// The table name may hold spaces or SQL punctuation and must still be taken as one name. A table
// without an index, and a name that matches no table, both give an empty list.
TEST(SqlUtilities, ListIndicesBindsTheTableName)
{
    Cache cache;
    QSqlDatabase project = cache.manager->GetProjectDatabase(kProject, QUuid(), DatabaseUse::Write).database;
    QSqlQuery query(project);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE plain (a INT)")));
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE \"odd name\" (a INT)")));
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE INDEX odd_a ON \"odd name\" (a)")));
    EXPECT_TRUE(PersistenceManager_SQL::sqlite_listIndices(project, QStringLiteral("plain")).isEmpty());
    EXPECT_EQ(PersistenceManager_SQL::sqlite_listIndices(project, QStringLiteral("odd name")),
              QStringList{QStringLiteral("odd_a")});
    // A name that would end the statement is only a name.
    EXPECT_TRUE(
        PersistenceManager_SQL::sqlite_listIndices(project, QStringLiteral("plain); DROP TABLE plain; --")).isEmpty());
    // The table can still be read, which shows that the DROP in the odd name above was not run.
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM plain")));
    // SQLite itself makes such an index for a UNIQUE or PRIMARY KEY constraint. The list includes
    // these, so callers cannot assume that each entry came from a CREATE INDEX.
    EXPECT_EQ(PersistenceManager_SQL::sqlite_listIndices(project, QStringLiteral("VisibilityState")),
              QStringList{QStringLiteral("sqlite_autoindex_VisibilityState_1")});
}

// SQLite stores integers as signed 64-bit numbers, while fingerprints use all 64 bits unsigned.
// The values sit on both sides of the sign limit: the third is the largest that fits as it is, and
// the last two lie above it.
TEST(SqlUtilities, FingerprintsComeBackExact)
{
    Cache cache;
    QSqlQuery query(cache.manager->GetSceneGraphDatabase(kProject, QUuid(), DatabaseUse::Write).database);
    const quint64 values[] = {0, 1, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};
    for (const quint64 value : values) {
        // Preparing again in each round is needed because the SELECT below reuses the query object
        // and discards the prepared statement. REPLACE overwrites the row with id 'a', so the
        // SELECT finds the value of the current round.
        ASSERT_TRUE(query.prepare(QStringLiteral("REPLACE INTO SceneGraphInfo (id, version, previous_version, "
                                                 "fingerprint) VALUES ('a', 'b', 'c', :fingerprint)")));
        query.bindValue(QStringLiteral(":fingerprint"), PersistenceManager_SQL::FingerprintToSql(value));
        ASSERT_TRUE(query.exec());
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT fingerprint FROM SceneGraphInfo WHERE id = 'a'")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(PersistenceManager_SQL::FingerprintFromSql(query.value(0)), value);
    }
}

// A module kind served by a test factory.
class CountingModule : public PersistenceManagerModule_SQL {
public:
    // The count of live objects goes up here and down in the destructor, which lets the test see
    // both a second creation and a missing deletion.
    explicit CountingModule(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) { ++alive; }
    ~CountingModule() override { --alive; }
    static inline int alive = 0;
};

// A module is made by the factory of its kind on the first request and then kept by the manager. A
// request without a factory gives null, and that result is not remembered: the same manager finds
// the module once a factory is set.
TEST(Modules, CreatedOnceOnFirstUseAndDeletedWithTheManager)
{
    Cache cache;
    EXPECT_EQ(cache.manager->GetModule(PersistenceModuleKind::Stash), nullptr);
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Stash, [](PersistenceManager_SQL* m) {
        auto* module = new CountingModule(m);
        // One object fills both members, so GetModule() and GetStashPersistence() must lead to the
        // same address. The comparison below goes through void* because it concerns the address,
        // not the pointer types.
        return PersistenceModule{module, module};
    });
    PersistenceManagerModule_SQL* first = cache.manager->GetModule(PersistenceModuleKind::Stash);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(cache.manager->GetModule(PersistenceModuleKind::Stash), first);
    EXPECT_EQ(static_cast<void*>(cache.manager->GetStashPersistence()), static_cast<void*>(first));
    EXPECT_EQ(CountingModule::alive, 1);
    // The manager owns its modules, so pointers from GetModule(), such as first, dangle from here
    // on.
    cache.manager.reset();
    EXPECT_EQ(CountingModule::alive, 0);
    // The registry is static and outlives the manager. Without this reset, a later test in the
    // same process would find the factory and fail where it expects no module.
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Stash, nullptr);
}

TEST(ItemInformation, ResultConstants)
{
    EXPECT_TRUE(PersistenceManagerSuccess.success);
    EXPECT_TRUE(PersistenceManagerSuccess.reason.isEmpty());
    EXPECT_FALSE(PersistenceManagerUnknownError.success);
    EXPECT_EQ(PersistenceManagerUnknownError.reason.toStdString(), "Unknown Error");
}

// Ids and the byte size are written even when they hold their defaults, while the name, the
// sequence number, the database and table names and the timestamp stay absent until set. A reader
// of the message can thus tell unset from set.
TEST(ItemInformation, DefaultAndOptionalFields)
{
    q4pb::PersistenceManagerItem message;
    PersistenceManagerItemInfo().ToProto(message);
    EXPECT_EQ(message.type(), 0);
    EXPECT_TRUE(message.has_id() && message.has_version() && message.has_apply_to_version() && message.has_project_id()
                && message.has_created_by() && message.has_project_group_id() && message.has_byte_size());
    EXPECT_FALSE(message.has_name() || message.has_sequence_num() || message.has_database_name()
                 || message.has_table_name() || message.has_timestamp() || message.has_created_by_name_string());

    PersistenceManagerItemInfo info;
    // Zero is a real sequence number and has to be written; only the default counts as unset. A
    // check for a non-zero value in ToProto would lose it.
    info.sequence_num = 0;
    info.created_by_name_string = QStringLiteral("");
    q4pb::PersistenceManagerItem written;
    info.ToProto(written);
    EXPECT_TRUE(written.has_sequence_num());
    EXPECT_TRUE(written.has_created_by_name_string());
    EXPECT_EQ(written.created_by_name_string(), "");
}

// Every field gets a value other than its default, so one that ToProto or FromProto forgets shows
// up as a mismatch. A field added to the structure needs a line in both halves of this test.
TEST(ItemInformation, RoundTripAndKeyText)
{
    PersistenceManagerItemInfo info;
    info.type = q4pb::PersistenceManagerItem::FILE_CHUNK;
    info.id = QUuid::createUuid();
    info.version = QUuid::createUuid();
    info.apply_to_version = QUuid::createUuid();
    // The non-ASCII letter shows that the text survives the conversion to the message's string and
    // back.
    info.name = QStringLiteral("Näme");
    info.sequence_num = 7;
    info.database_name = QStringLiteral("Project_x");
    info.table_name = QStringLiteral("FileChunk");
    info.project_id = QUuid::createUuid();
    // The time is in UTC and has whole seconds, so the comparison below depends neither on the
    // local time zone nor on how fractions are stored.
    info.timestamp = QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC);
    info.created_by = QUuid::createUuid();
    info.created_by_name_string = QStringLiteral("Ann");
    info.byte_size = 1234;
    info.project_group_id = QUuid::createUuid();
    q4pb::PersistenceManagerItem message;
    info.ToProto(message);
    PersistenceManagerItemInfo back;
    back.FromProto(message);
    EXPECT_EQ(back.type, info.type);
    EXPECT_EQ(back.id, info.id);
    EXPECT_EQ(back.version, info.version);
    EXPECT_EQ(back.apply_to_version, info.apply_to_version);
    EXPECT_EQ(back.name, info.name);
    EXPECT_EQ(back.sequence_num, 7);
    EXPECT_EQ(back.database_name, info.database_name);
    EXPECT_EQ(back.table_name, info.table_name);
    EXPECT_EQ(back.project_id, info.project_id);
    EXPECT_EQ(back.timestamp, info.timestamp);
    EXPECT_EQ(back.created_by, info.created_by);
    EXPECT_EQ(back.created_by_name_string, info.created_by_name_string);
    EXPECT_EQ(back.byte_size, 1234);
    EXPECT_EQ(back.project_group_id, info.project_group_id);

    // Unset parts keep their place in the key: the null id is written out in full, then -1, then
    // an empty last part, which is why the key ends in an underscore.
    PersistenceManagerItemInfo unset;
    unset.id = info.id;
    EXPECT_EQ(unset.ToKeyString(), info.id.toString() + "_" + QUuid().toString() + "_-1_");
}

}  // namespace

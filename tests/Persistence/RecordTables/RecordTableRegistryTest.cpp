// The record-table store's frame: the update version, the naming modes,
// the registry reads, the table names and their caches, and the store as
// the query translation's view of the registry.

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "Record.h"
#include "RecordFactory.h"
#include "TableRegistryRecord.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableQuerySqlBuilder.h"
#include "KQL_temp.pb.h"

#include "RecordTableTestKit.h"
#include "SqliteHandle.h"

#include <sqlite3.h>

using RecordTableTestKit::Rows;

namespace {

// Fixed identifiers let the tests compare table names and registry rows built from them as plain
// text. kKind is the id that Kind() gives its definition, so a test that needs a second kind has
// to overwrite the id. kVersion1 also sorts before kVersion2 as text, which the ORDER BY
// project_version check relies on.
const QUuid kProject("{0e0e0e0e-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0e0e0e0e-0000-4000-8000-0000000000ff}");
const QUuid kVersion1("{0e0e0e0e-0000-4000-8000-000000000001}");
const QUuid kVersion2("{0e0e0e0e-0000-4000-8000-000000000002}");
const QUuid kKind("{0e0e0e0e-0000-4000-8000-0000000000c1}");

// Builds the smallest definition the tests work with: column 0 is a GUID, column 1 a string. It
// has no primary key and no index; Indexed() and Keyed() add those on top.
q4pb::RecordMetadata Kind(const char* name = "Sub-Contractor")
{
    q4pb::RecordMetadata definition;
    GuidHelper::ToProto(kKind, definition.mutable_id());
    definition.set_record_type_name(name);
    for (const char* column : {"FMD_INSTANCE_ID", "FMD_NAME"}) {
        q4pb::FieldMetadata* field = definition.add_field_metadata();
        // The new field is already counted here, so the size runs one ahead of the index. The
        // first pass sees size 1 and sets index 0 and GUID, the second sees size 2 and sets index
        // 1 and STRING.
        field->set_index(definition.field_metadata_size() - 1);
        field->set_field_name(column);
        field->set_value_storage_type(definition.field_metadata_size() == 1 ? q4pb::FieldMetadata::GUID
                                                                            : q4pb::FieldMetadata::STRING);
    }
    return definition;
}

// Gives each test a manager and a database in a temporary directory of its own, so no rows or
// cached names carry over through the store. Tests act through the store and then check the
// outcome with plain SQL on db(), which bypasses the store's caches.
class RecordTableStore : public testing::Test {
protected:
    RecordTableStore()
    {
        // QTemporaryDir makes only the directory itself, so the subfolder is created before the
        // manager is given its path.
        QDir().mkpath(folder());
        manager = std::make_unique<PersistenceManager_SQL>(folder(), false, QString(), false, nullptr);
        // The cast gives null if the manager hands out another implementation. UpdateVersion
        // asserts on this; the other tests use the pointer without asking.
        store = dynamic_cast<RecordTablePersistence_SQL*>(manager->GetRecordTablePersistence());
    }
    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL"); }
    // Asks the manager again on each call, so a test's SQL runs on the write database that the
    // manager hands out for kProject at that moment.
    QSqlDatabase db() { return manager->GetProjectRecordTableDatabase(kProject, DatabaseUse::Write).database; }

    // A registry row as table creation writes it.
    void Register(const q4pb::RecordMetadata& definition, const QUuid& versionKey, const QByteArray& bytes = {})
    {
        // Writes the registry row alone and creates no table. That is enough for the lookups of
        // names and definitions, while a test that runs a query has to create the table too. A
        // failed ASSERT here leaves only this helper, not the test that called it.
        QSqlQuery query(db());
        ASSERT_TRUE(query.prepare("INSERT INTO RecordTables (table_id, project_version, dirty_hash, record_type_name, "
                                  "table_name, protobuf_bytes) VALUES (?, ?, 0, ?, ?, ?)"));
        query.addBindValue(GuidHelper::FromProto(definition.id()).toString());
        query.addBindValue(versionKey.toString());
        query.addBindValue(QString::fromStdString(definition.record_type_name()));
        // A null version key stands for static naming. Register(kind, QUuid()) stores the null
        // identifier as the version and a table name without a version part, which is the form the
        // store looks for after SetVersionedTableNames(false).
        query.addBindValue(RecordTableHelper_SQL::RecordTableName(definition, versionKey, !versionKey.isNull()));
        // The test is isNull(), not isEmpty(): leaving the argument out stores the definition's
        // own bytes, while anything passed on purpose is stored as it is.
        query.addBindValue(bytes.isNull() ? QByteArray::fromStdString(definition.SerializeAsString()) : bytes);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    // Deletes the rows behind the store's back. Whatever the store can still answer afterwards
    // must come from its caches.
    void ClearRegistry() { ASSERT_TRUE(QSqlQuery(db()).exec("DELETE FROM RecordTables")); }
    QStringList UpdateVersionRows()
    {
        QStringList rows;
        QSqlQuery query(db());
        // SELECT * and value(0) work whatever the column is called. UpdateVersion needs that,
        // because it replaces the table with one whose only column is named "other".
        query.exec("SELECT * FROM RecordTableUpdateVersion");
        while (query.next())
            rows << query.value(0).toString();
        return rows;
    }

    // Members are destroyed in reverse order, so the manager goes before the directory that holds
    // its files. Swapping the two would delete the files under a manager that is still alive. The
    // store pointer is borrowed from the manager and must not be deleted.
    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
    RecordTablePersistence_SQL* store = nullptr;
};

TEST_F(RecordTableStore, UpdateVersion)
{
    ASSERT_NE(store, nullptr);
    // On a fresh project the answer is the null identifier, and after the read the table holds
    // exactly one row with it. The second read must find that row and not add another.
    EXPECT_EQ(store->GetUpdateVersion(kProject), QUuid());
    EXPECT_EQ(UpdateVersionRows(), QStringList{QUuid().toString()});
    EXPECT_EQ(store->GetUpdateVersion(kProject), QUuid());
    EXPECT_EQ(UpdateVersionRows().size(), 1);

    // Setting a version replaces the single row. If it added one, UpdateVersionRows() would list
    // the null identifier next to kVersion2.
    ASSERT_TRUE(store->SetUpdateVersion(kProject, kVersion2).success);
    EXPECT_EQ(store->GetUpdateVersion(kProject), kVersion2);
    EXPECT_EQ(UpdateVersionRows(), QStringList{kVersion2.toString()});

    // A table that cannot be read gives the null identifier and keeps its row.
    ASSERT_TRUE(QSqlQuery(db()).exec("DROP TABLE RecordTableUpdateVersion"));
    // The replacement table has the expected name but a different column, so the store's read and
    // write both fail on it while the 'kept' row stays visible to UpdateVersionRows().
    ASSERT_TRUE(QSqlQuery(db()).exec("CREATE TABLE RecordTableUpdateVersion (other TEXT)"));
    ASSERT_TRUE(QSqlQuery(db()).exec("INSERT INTO RecordTableUpdateVersion VALUES ('kept')"));
    EXPECT_EQ(store->GetUpdateVersion(kProject), QUuid());
    EXPECT_EQ(UpdateVersionRows(), QStringList{"kept"});
    // A failed replacement leaves the old row too.
    EXPECT_FALSE(store->SetUpdateVersion(kProject, kVersion1).success);
    EXPECT_EQ(UpdateVersionRows(), QStringList{"kept"});
}

TEST_F(RecordTableStore, RegisteredDefinitionsAndTheirCache)
{
    // The comparison after the read uses the serialized bytes, so it covers the whole definition
    // with its fields, not just the id and the caption.
    const q4pb::RecordMetadata kind = Kind();
    Register(kind, kVersion1);
    q4pb::RecordMetadata read;
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion1, kFirm, kKind, read).success);
    EXPECT_EQ(read.SerializeAsString(), kind.SerializeAsString());

    // Versioned definitions are read from the registry every time.
    ClearRegistry();
    // The marker caption shows whether a failed read writes to its output. It has to survive this
    // miss and, further down, the definition that does not parse.
    q4pb::RecordMetadata untouched = Kind("untouched");
    const PersistenceManagerResult missing = store->GetRecordTable(kProject, kVersion1, kFirm, kKind, untouched);
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.reason.startsWith("GetRecordTable() - cannot find record table with id: " + kKind.toString()
                                          + " and version:" + kVersion1.toString()));
    EXPECT_EQ(untouched.record_type_name(), "untouched");

    // Under static names the second read needs no registry row.
    store->SetVersionedTableNames(false);
    // The row is stored under the null version, yet it is found when kVersion1 is asked for. Under
    // static names the version argument plays no part in the lookup.
    Register(kind, QUuid());
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion1, kFirm, kKind, read).success);
    ClearRegistry();
    q4pb::RecordMetadata cached;
    // The registry is empty by now and the version differs from that of the first read. Both
    // together show that the cached definition is keyed without the version in this mode.
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion2, kFirm, kKind, cached).success);
    EXPECT_EQ(cached.record_type_name(), "Sub-Contractor");

    // A stored definition that does not parse is not handed out.
    store->SetVersionedTableNames(true);
    const QUuid other("{0e0e0e0e-0000-4000-8000-0000000000c2}");
    // Only the stored bytes are bad. The row has a proper id, version and table name, so the
    // lookup finds it and the parse is the step that fails.
    q4pb::RecordMetadata broken = Kind();
    GuidHelper::ToProto(other, broken.mutable_id());
    Register(broken, kVersion1, QByteArray("\x0a\xff\xff", 3));
    EXPECT_FALSE(store->GetRecordTable(kProject, kVersion1, kFirm, other, untouched).success);
    EXPECT_EQ(untouched.record_type_name(), "untouched");
    // The hash goes in with one entry already. The only row left under kVersion1 is the broken
    // one, so the call adds nothing, still succeeds and does not clear what the caller had.
    // GetRecordTableNameMap() differs here: it discards earlier entries.
    QHash<QUuid, q4pb::RecordMetadata> all{{kKind, kind}};
    ASSERT_TRUE(store->GetRecordTables(kProject, kVersion1, kFirm, all).success);
    EXPECT_EQ(all.keys(), QList<QUuid>{kKind});  // kept, the broken row left out
    ASSERT_TRUE(store->GetRecordTables(kProject, kVersion2, kFirm, all).success);
    EXPECT_EQ(all.size(), 1);
}

TEST_F(RecordTableStore, TableNamesAndTheNameMap)
{
    const q4pb::RecordMetadata kind = Kind();
    // Without a registry row the caller still gets a name and no error. It is built from an empty
    // caption and the null identifier, hence the two underscores after GRT. The answer is not
    // remembered: once the row exists, the same call returns the real name.
    EXPECT_EQ(store->GetRecordTableName(kProject, kVersion1, kFirm, kKind),
              "GRT__00000000_0000_0000_0000_000000000000_" + RecordTableHelper_SQL::IdText(kVersion1));
    Register(kind, kVersion1);
    const QString versioned = RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true);
    EXPECT_EQ(store->GetRecordTableName(kProject, kVersion1, kFirm, kKind), versioned);

    // The entry under a random key must be gone afterwards, since the comparison is with a hash
    // that holds kKind alone. The call replaces the contents of the hash.
    QHash<QUuid, QString> names{{QUuid::createUuid(), "stale"}};
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion1, kFirm, names).success);
    EXPECT_EQ(names, (QHash<QUuid, QString>{{kKind, versioned}}));
    ClearRegistry();
    // The name map is cached under versioned names too, unlike GetRecordTable(), which goes back
    // to the registry in that mode. SQL that changes the registry behind the store is therefore
    // not seen by a name map that was already filled.
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion1, kFirm, names).success);
    EXPECT_EQ(names.value(kKind), versioned);  // from the cache

    // An empty scope is read again on every call.
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion2, kFirm, names).success);
    EXPECT_TRUE(names.isEmpty());
    Register(kind, kVersion2);
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion2, kFirm, names).success);
    EXPECT_EQ(names.size(), 1);

    store->SetVersionedTableNames(false);
    // A static name is the caption and the id, with neither the GRT prefix nor a version, so both
    // versions of a project share one table.
    EXPECT_EQ(store->GetRecordTableNameForMetadata(kVersion1, kind), store->GetRecordTableNameForMetadata(kVersion2, kind));
    EXPECT_EQ(store->GetRecordTableNameForMetadata(kVersion1, kind), "Sub-Contractor_" + RecordTableHelper_SQL::IdText(kKind));
}

TEST_F(RecordTableStore, QueriesResolveTheirAliasesThroughTheStore)
{
    const q4pb::RecordMetadata kind = Kind();
    Register(kind, kVersion1);
    const QString table = RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true);
    // Table and registry row are made separately here, not with EnsureRecordTableCreated(). The
    // test depends only on the name: the one in the registry must be the one the table was created
    // with.
    ASSERT_TRUE(QSqlQuery(db()).exec(RecordTableHelper_SQL::CreateTableStatement(table, kind).text()));
    ASSERT_TRUE(QSqlQuery(db()).exec("INSERT INTO \"" + table + "\" VALUES ('{00000000-0000-0000-0000-000000000001}', 'x')"));
    EXPECT_EQ(store->GetDatabaseFlavor(), DatabaseFlavor::SQLite);

    RecordTableQuery query;
    query.firmId = kFirm;
    query.projectId = kProject;
    query.versionId = kVersion1;
    // The query names its tables by alias only. The builder asks the store which table belongs to
    // the alias's id under the query's project and version, so the versioned name appears in the
    // FROM clause without the test passing it in.
    query.sources.insert("sub", kKind);
    query.primaryAlias = "sub";
    query.where = std::make_unique<EvalExpression>(std::make_unique<ColumnRef>("sub", "FMD_NAME"), "=",
                                                   std::make_unique<StringValue>("x"));
    const RecordTableQuerySql sql = RecordTableQuerySqlBuilder(*store).BuildSql(query);
    ASSERT_TRUE(sql.ok()) << sql.reason().toStdString();
    // The value "x" is not in the statement but stands as :v0. The statement is therefore prepared
    // first, then Bind() supplies the value, and only then is it run.
    EXPECT_EQ(sql.statement(), "SELECT sub.* FROM \"" + table + "\" sub WHERE (sub.FMD_NAME = :v0)");
    QSqlQuery run(db());
    ASSERT_TRUE(run.prepare(sql.statement()));
    sql.Bind(run);
    ASSERT_TRUE(run.exec());
    EXPECT_TRUE(run.next());

    // The alias now refers to an id without a registry row. Building must fail here, although
    // GetRecordTableName() would still produce a name for such an id.
    query.sources.insert("sub", QUuid::createUuid());
    EXPECT_FALSE(RecordTableQuerySqlBuilder(*store).BuildSql(query).ok());
}

// "type name" of every object in the project's record-table database but
// the registry's own and SQLite's.
QStringList Objects(const QSqlDatabase& db)
{
    QStringList objects;
    QSqlQuery query(db);
    // Automatic indexes that SQLite makes for a primary key are named sqlite_autoindex_..., so the
    // first filter drops them. A table from Keyed() therefore counts as two objects, itself and
    // its byName index. RecordTableUpdateVersion is not in the list and would show up wherever it
    // exists.
    query.exec("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name NOT IN ('RecordTables', "
               "'RecordHierarchies', 'RecordGraphs', 'recordHierarchyName', 'recordGraphName', 'SchemaVersion')");
    while (query.next())
        objects << query.value(0).toString() + " " + query.value(1).toString();
    // Sorting makes the expected lists independent of the order of creation. All "index ..."
    // entries come before the "table ..." entries.
    objects.sort();
    return objects;
}


// Kind() with two indexes declared. The store creates byName as IDX_<table>_byName; the one
// without columns produces no object, so tests count one index for each table made from this.
q4pb::RecordMetadata Indexed()
{
    q4pb::RecordMetadata kind = Kind();
    *kind.mutable_record_table_info()->add_table_index() = q4pb::TableIndex();
    kind.mutable_record_table_info()->mutable_table_index(0)->set_index_name("byName");
    kind.mutable_record_table_info()->mutable_table_index(0)->add_column_id(1);
    kind.mutable_record_table_info()->add_table_index()->set_index_name("empty");  // no columns: left out
    return kind;
}

TEST_F(RecordTableStore, EnsureCreatesATableOnceWithItsIndexesAndRow)
{
    const q4pb::RecordMetadata kind = Indexed();
    const QString table = RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true);
    for (bool expectRegistered : {false, true}) {
        // The flag is preset to the opposite of what is expected, so a call that forgets to set it
        // fails the check. The first pass creates the table and reports false, the second finds it
        // and reports true.
        bool registered = !expectRegistered;
        const PersistenceManagerResult result = store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered);
        ASSERT_TRUE(result.success) << result.reason.toStdString();
        EXPECT_EQ(registered, expectRegistered);
    }
    // After two calls there is still one table, one index and, below, one registry row, so the
    // second call added nothing. A new row starts with dirty hash 0.
    EXPECT_EQ(Objects(db()), (QStringList{"index IDX_" + table + "_byName", "table " + table}));
    EXPECT_EQ(Rows(db(), "SELECT table_id, project_version, dirty_hash, record_type_name, table_name FROM RecordTables"),
              QStringList{kKind.toString() + "|" + kVersion1.toString() + "|0|Sub-Contractor|" + table});
    QHash<QUuid, QString> names;
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion1, kFirm, names).success);
    EXPECT_EQ(names.value(kKind), table);

    // A second version gets its own table and indexes.
    bool registered = true;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion2, kFirm, kind, registered).success);
    EXPECT_FALSE(registered);
    // Two objects for each version, a table and its byName index. The index name contains the
    // table name, and with it the version, so the two versions do not collide in SQLite's shared
    // namespace of tables and indexes.
    EXPECT_EQ(Objects(db()).size(), 4);
}

TEST_F(RecordTableStore, StaticNamesAndCompiledKinds)
{
    store->SetVersionedTableNames(false);
    // A compiled kind is created from its registered definition.
    const QUuid compiledId("{0e0e0e0e-0000-4000-8000-0000000000c9}");
    // Caption and column name contain comment marks, a slash and the name of a registry table.
    // They work only as quoted identifiers: unquoted, the marks would change what the statement
    // says. The id is used by no other test here, since the kind is registered through a static
    // call.
    q4pb::RecordMetadata compiled = Kind("RecordGraphs/*");
    GuidHelper::ToProto(compiledId, compiled.mutable_id());
    compiled.mutable_field_metadata(1)->set_field_name("*/(a)--");
    RecordFactory::RegisterRecordKind(compiledId, compiled, RecordPtr(new Record(compiled)));
    q4pb::RecordMetadata given = compiled;
    // The definition passed in lacks the second column, yet the table is expected to have both.
    // This shows that the definition registered with RecordFactory is used in place of the
    // caller's.
    given.mutable_field_metadata()->RemoveLast();
    bool registered = true;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, given, registered).success);
    const QString table = "RecordGraphs/*_" + RecordTableHelper_SQL::IdText(compiledId);
    EXPECT_EQ(Objects(db()), QStringList{"table " + table});
    EXPECT_EQ(Rows(db(), "SELECT name FROM pragma_table_info('" + table + "')"),
              (QStringList{"FMD_INSTANCE_ID", "*/(a)--"}));
    // Although kVersion1 was passed, the row carries the null identifier, as static naming
    // requires. The read with kVersion2 below depends on this.
    EXPECT_EQ(Rows(db(), "SELECT project_version FROM RecordTables"), QStringList{QUuid().toString()});
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordGraphs"), QStringList{"0"});
    q4pb::RecordMetadata cached;
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion2, kFirm, compiledId, cached).success);
    EXPECT_EQ(cached.field_metadata_size(), 2);

    // Hierarchy and graph index names carry the version all the same.
    ASSERT_TRUE(store->createRecordHierarchy(kProject, kVersion1, kFirm, kKind, "Site Plan", "Site plan").success);
    ASSERT_TRUE(store->createRecordGraph(kProject, kVersion1, kFirm, kKind, "Links", "Links").success);
    // Index names are made of the kind and version ids and leave out the hierarchy's or graph's
    // name. The table names below follow static naming and have no version, so the two are built
    // from different parts.
    const QString ids = RecordTableHelper_SQL::IdText(kKind) + "_" + RecordTableHelper_SQL::IdText(kVersion1);
    const QString hierarchy = "GRH_Site_Plan_" + RecordTableHelper_SQL::IdText(kKind);
    const QString graph = "GRG_Links_" + RecordTableHelper_SQL::IdText(kKind);
    EXPECT_EQ(Objects(db()), (QStringList{"index GRG_LIDX_" + ids, "index GRG_RIDX_" + ids, "index GRH_PIDX_" + ids,
                                          "table " + graph, "table " + hierarchy, "table " + table}));
    EXPECT_EQ(Rows(db(), "SELECT table_id, project_version, hierarchy_name, display_name, table_name, local FROM "
                         "RecordHierarchies"),
              QStringList{kKind.toString() + "|" + QUuid().toString() + "|Site Plan|Site plan|" + hierarchy + "|0"});
    EXPECT_EQ(Rows(db(), "SELECT graph_name, table_name FROM RecordGraphs"), QStringList{"Links|" + graph});
    // One link per pair of identifiers.
    QSqlQuery link(db());
    // The second insert repeats 'l' and 'r' but changes the other two values, and must be refused.
    // The uniqueness therefore lies on the second and fourth columns together, not on the whole
    // row.
    EXPECT_TRUE(link.exec("INSERT INTO " + graph + " VALUES ('a', 'l', 'b', 'r')"));
    EXPECT_FALSE(link.exec("INSERT INTO " + graph + " VALUES ('c', 'l', 'd', 'r')"));
}

TEST_F(RecordTableStore, AFailedIndexRollsTheTableBack)
{
    const q4pb::RecordMetadata kind = Indexed();
    const QString table = RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true);
    // SQLite keeps tables and indexes in one namespace, so a table with the index's name makes the
    // index impossible while the record table itself can still be created. The failure thus comes
    // after there is something to undo.
    ASSERT_TRUE(QSqlQuery(db()).exec("CREATE TABLE \"IDX_" + table + "_byName\" (x)"));
    bool registered = true;
    const PersistenceManagerResult result = store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered);
    EXPECT_FALSE(result.success);
    // SQLite already refuses the name when it prepares the index statement.
    EXPECT_TRUE(result.reason.startsWith("createRecordTable() - unable to prepare statement: ")) << result.reason.toStdString();
    // Only the blocking table is left and the registry has no row. Table, index and row stand or
    // fall together, so a later attempt does not find a half-made table.
    EXPECT_EQ(Objects(db()), QStringList{"table IDX_" + table + "_byName"});
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordTables"), QStringList{"0"});
}

TEST_F(RecordTableStore, NamedIndexes)
{
    const q4pb::RecordMetadata kind = Kind();
    bool registered = true;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered).success);
    // The columns are passed in the reverse of their order in the definition. The statement read
    // back from sqlite_master keeps the order given, which matters because the leading column
    // decides which lookups the index can serve.
    const QList<q4pb::FieldMetadata> columns{kind.field_metadata(1), kind.field_metadata(0)};
    // The same index is requested twice and both calls must succeed, so callers may ask for an
    // index without checking whether it exists. The query below finds one entry for it.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(store->createIndexes(kProject, kVersion1, kFirm, kKind, "_dyn_name", true, columns).success);
    EXPECT_EQ(Rows(db(), "SELECT sql FROM sqlite_master WHERE name = '_dyn_name'"),
              QStringList{"CREATE UNIQUE INDEX _dyn_name on \"" + RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true)
                          + "\"(\"FMD_NAME\", \"FMD_INSTANCE_ID\")"});
    // An index without columns asked for by name is an error, whereas a definition that lists one
    // merely has it left out.
    EXPECT_FALSE(store->createIndexes(kProject, kVersion1, kFirm, kKind, "none", false, {}).success);
    // The message comes from GetRecordTable(), which shows that createIndexes() looks up the
    // definition first and passes that failure on unchanged.
    const PersistenceManagerResult unknown =
        store->createIndexes(kProject, kVersion1, kFirm, QUuid::createUuid(), "x", false, columns);
    EXPECT_FALSE(unknown.success);
    EXPECT_TRUE(unknown.reason.startsWith("GetRecordTable() - cannot find record table"));
}

// Fields are positional, so a null argument shortens the record instead of leaving a gap. Row(kB,
// nullptr) holds just the key and Row(nullptr, nullptr) has no fields. The type id is kKind even
// where a test stores the row in another kind's table.
q4pb::Record Row(const char* id, const char* name)
{
    q4pb::Record row;
    GuidHelper::ToProto(kKind, row.mutable_type_id());
    if (id)
        GuidHelper::ToProto(QUuid(id), row.add_field()->mutable_value_guid());
    if (name)
        row.add_field()->set_value_string(name);
    return row;
}

// The three ids sort in this order as text, so a SELECT ordered by FMD_INSTANCE_ID returns the
// rows as a, b, c.
const char* const kA = "{00000000-0000-0000-0000-00000000000a}";
const char* const kB = "{00000000-0000-0000-0000-00000000000b}";
const char* const kC = "{00000000-0000-0000-0000-00000000000c}";

// Indexed() with column 0 as primary key. REPLACE INTO needs such a unique key to recognise the
// row it replaces, and updates and deletes use it to find theirs.
q4pb::RecordMetadata Keyed()
{
    q4pb::RecordMetadata kind = Indexed();
    kind.mutable_record_table_info()->add_primary_key(0);
    return kind;
}

// Caches of older releases hold two registry rows and two tables for one id
// and version, under two captions. Any caption finds the pair registered;
// nothing is made, dropped or rewritten.
TEST_F(RecordTableStore, TwoOldRowsForOneIdAndVersionAreAlreadyRegistered)
{
    const q4pb::RecordMetadata kind = Keyed();
    bool registered = false;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered).success);
    q4pb::RecordMetadata old = kind;
    old.set_record_type_name("Old Caption");
    const QString oldTable = RecordTableHelper_SQL::RecordTableName(old, kVersion1, true);
    // The second pair is written by hand because EnsureRecordTableCreated() would report the id
    // and version as registered and create nothing. Only the bare table is made, so it has no
    // byName index.
    ASSERT_TRUE(QSqlQuery(db()).exec(RecordTableHelper_SQL::CreateTableStatement(oldTable, old).text()));
    QSqlQuery row(db());
    ASSERT_TRUE(row.prepare("INSERT INTO RecordTables (table_id, project_version, dirty_hash, record_type_name, "
                            "table_name, protobuf_bytes) VALUES (?, ?, 0, ?, ?, ?)"));
    row.addBindValue(kKind.toString());
    row.addBindValue(kVersion1.toString());
    row.addBindValue(QStringLiteral("Old Caption"));
    row.addBindValue(oldTable);
    row.addBindValue(QByteArray::fromStdString(old.SerializeAsString()));
    ASSERT_TRUE(row.exec()) << row.lastError().text().toStdString();
    ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, {Row(kA, "a"), Row(kB, "b")}).success);
    // The length of the stored bytes is selected along with the names. A definition rewritten
    // under a caption of another length would change it even if the row count stayed the same.
    const QString rows = "SELECT table_id, project_version, record_type_name, table_name, length(protobuf_bytes) "
                         "FROM RecordTables ORDER BY table_name";
    const QStringList registry = Rows(db(), rows);
    ASSERT_EQ(registry.size(), 2);
    const QStringList objects = Objects(db());
    // The count is taken as it comes and later compared only with itself. The test makes no
    // statement about which of the two tables the store reads from.
    const quint32 count = store->RecordCount(kProject, kVersion1, kFirm, kKind);

    for (const char* caption : {"Sub-Contractor", "Old Caption", "A Third Caption"}) {
        SCOPED_TRACE(caption);
        q4pb::RecordMetadata given = kind;
        // Only the caption varies, while id and version stay the same. "A Third Caption" matches
        // neither row and must still be reported as registered, so the caption takes no part in
        // the match.
        given.set_record_type_name(caption);
        // Reset to false on each pass, because the expected answer is true and a value left over
        // from the pass before would hide a call that does not set it.
        registered = false;
        const PersistenceManagerResult ensured =
            store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, given, registered);
        EXPECT_TRUE(ensured.success) << ensured.reason.toStdString();
        EXPECT_TRUE(registered);
        EXPECT_EQ(Rows(db(), rows), registry);
        EXPECT_EQ(Objects(db()), objects);
        EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind), count);
    }
}

TEST_F(RecordTableStore, RowsAreWrittenReplacedUpdatedAndDeletedAsOne)
{
    const q4pb::RecordMetadata kind = Keyed();
    bool registered = false;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered).success);
    const QString select = "SELECT FMD_INSTANCE_ID, FMD_NAME FROM \"" + RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true)
                           + "\" ORDER BY FMD_INSTANCE_ID";

    ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, {Row(kA, "a"), Row(kB, "b")}).success);
    // kB is stored already and kC is not, so one call both overwrites and adds. The table goes
    // from a, b to a, b2, c.
    ASSERT_TRUE(store->ReplaceRecordTableRecords(kProject, kVersion1, kFirm, kind, {Row(kB, "b2"), Row(kC, "c")}).success);
    const QStringList written{QString(kA) + "|a", QString(kB) + "|b2", QString(kC) + "|c"};
    EXPECT_EQ(Rows(db(), select), written);

    // A third row that fails leaves the table as it was; the fourth is never tried.
    const QList<q4pb::Record> failing{Row(kA, "x"), Row(kB, "y"), Row(nullptr, nullptr), Row(kC, "z")};
    const PersistenceManagerResult inserted = store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, failing);
    EXPECT_FALSE(inserted.success);
    EXPECT_TRUE(inserted.reason.startsWith("InsertRecordTableRecords() - unable to insert record: "));
    const PersistenceManagerResult replaced = store->ReplaceRecordTableRecords(kProject, kVersion1, kFirm, kind, failing);
    EXPECT_FALSE(replaced.success);
    // The two calls report failure differently: the insert names its method, while the replace
    // starts with the attempted SQL. Code that looks at the reason has to know both forms.
    EXPECT_TRUE(replaced.reason.startsWith("Attempted SQL query: REPLACE INTO")) << replaced.reason.toStdString();
    EXPECT_EQ(Rows(db(), select), written);

    // Inside a manager transaction the failure is left to the caller's rollback.
    manager->startTransaction();
    // kA is stored already and inserting it again still succeeds, so a repeated key is not what
    // makes the failing list fail.
    EXPECT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, {Row(kA, "inside")}).success);
    EXPECT_FALSE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, failing).success);
    EXPECT_FALSE(manager->commitTransaction());  // a failed operation dooms the transaction
    // The row written by the successful insert is gone too: kA reads "a" and not "inside". Work
    // done earlier in a transaction is lost once a later operation in it fails.
    EXPECT_EQ(Rows(db(), select), written);

    // Updates and their undo; a missing undo rolls back the updates before it.
    q4pb::ColumnUpdate rename;
    q4pb::Column* key = rename.add_primary_key();
    key->set_index(0);
    GuidHelper::ToProto(QUuid(kA), key->mutable_field()->mutable_value_guid());
    q4pb::Column* to = rename.add_update();
    to->set_index(1);
    to->mutable_field()->set_value_string("renamed");
    q4pb::Column* from = rename.add_undo();
    from->set_index(1);
    from->mutable_field()->set_value_string("a");
    ASSERT_TRUE(store->UpdateRecordTableColumns(kProject, kVersion1, kFirm, kind, {rename}, false).success);
    EXPECT_EQ(Rows(db(), select).first(), QString(kA) + "|renamed");
    q4pb::ColumnUpdate noUndo = rename;
    noUndo.clear_undo();
    // The first entry could be undone and would set kA back to "a", but the second has no undo
    // values. Since kA still reads "renamed" afterwards, the work of the first entry was taken
    // back with the failure.
    const PersistenceManagerResult undone = store->UpdateRecordTableColumns(kProject, kVersion1, kFirm, kind, {rename, noUndo}, true);
    EXPECT_FALSE(undone.success);
    EXPECT_TRUE(undone.reason.startsWith("UpdateRecordTableColumns() - no undo information available for columnUpdate: "));
    EXPECT_EQ(Rows(db(), select).first(), QString(kA) + "|renamed");
    ASSERT_TRUE(store->UpdateRecordTableColumns(kProject, kVersion1, kFirm, kind, {rename}, true).success);
    EXPECT_EQ(Rows(db(), select), written);

    // Deleting by key; a key that is not stored is no failure, a record
    // without its key field is.
    ASSERT_TRUE(store->DeleteRecordTableRecords(kProject, kVersion1, kFirm, kind, {Row(kB, nullptr), Row("{00000000-0000-0000-0000-0000000000ee}", nullptr)}).success);
    EXPECT_EQ(Rows(db(), select), (QStringList{QString(kA) + "|a", QString(kC) + "|c"}));
    // A record without a key names no row, and the call fails instead of deleting nothing or too
    // much. An empty list, as in the next line, is no failure, so callers need not test for it.
    EXPECT_FALSE(store->DeleteRecordTableRecords(kProject, kVersion1, kFirm, kind, {Row(nullptr, nullptr)}).success);
    EXPECT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, {}).success);
}

TEST_F(RecordTableStore, StoringTheProjectVersionMovesTablesThatStayFindable)
{
    const q4pb::RecordMetadata kind = Keyed();
    bool registered = false;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered).success);
    ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, {Row(kA, "a")}).success);
    // Only the new version is passed. The store finds the tables under another version by itself
    // and changes table name, index name and registry row together, with the rows kept.
    ASSERT_TRUE(store->StoreRecordTableProjectVersion(kProject, kVersion2).success);
    const QString moved = RecordTableHelper_SQL::RecordTableName(kind, kVersion2, true);
    // The lookup under the new version must give the moved name. A name cached before the move, or
    // one built without a registry row, would not match it.
    EXPECT_EQ(store->GetRecordTableName(kProject, kVersion2, kFirm, kKind), moved);
    EXPECT_EQ(Objects(db()), (QStringList{"index IDX_" + moved + "_byName", "table " + moved}));
    EXPECT_EQ(Rows(db(), "SELECT FMD_NAME FROM \"" + moved + "\""), QStringList{"a"});
    EXPECT_EQ(Rows(db(), "SELECT project_version, table_name FROM RecordTables"),
              QStringList{kVersion2.toString() + "|" + moved});

    // A second table of the same kind under the old version cannot follow.
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered).success);
    const QStringList before = Objects(db());
    const PersistenceManagerResult conflict = store->StoreRecordTableProjectVersion(kProject, kVersion2);
    EXPECT_FALSE(conflict.success);
    EXPECT_TRUE(conflict.reason.contains("would have two rows under version"));
    EXPECT_EQ(Objects(db()), before);
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordTables WHERE project_version = '" + kVersion1.toString() + "'"),
              QStringList{"1"});

    // Only the version's row takes the definition; names stay.
    q4pb::RecordMetadata renamed = kind;
    renamed.set_record_type_name("Renamed Kind");
    ASSERT_TRUE(store->UpdateRecordTable(kProject, kVersion1, kFirm, renamed).success);
    EXPECT_EQ(Rows(db(), "SELECT project_version, record_type_name FROM RecordTables ORDER BY project_version"),
              (QStringList{kVersion1.toString() + "|Renamed Kind", kVersion2.toString() + "|Sub-Contractor"}));
    // Both table names still contain the old caption, although one row is now called "Renamed
    // Kind". A table name therefore has to be read from the registry; computing it from the
    // current definition would give a table that does not exist.
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordTables WHERE table_name LIKE 'GRT_Sub-Contractor%'"), QStringList{"2"});
}

TEST_F(RecordTableStore, DroppingTablesKeepsTheRegistry)
{
    // Each pass has to leave the database as it found it, because the second compares against its
    // own starting state under the other naming mode. The clean-up at the end of the body is part
    // of the check.
    for (bool versioned : {false, true}) {
        SCOPED_TRACE(versioned);
        store->SetVersionedTableNames(versioned);
        const QStringList before = Objects(db());
        const QStringList registries = Rows(db(), "SELECT name FROM sqlite_master WHERE name LIKE 'Record%' ORDER BY name");
        q4pb::RecordMetadata hostile = Keyed();
        hostile.set_record_type_name("RecordGraphs/*");
        hostile.mutable_field_metadata(1)->set_field_name("*/(a)--");
        bool registered = false;
        ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, hostile, registered).success);
        ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, hostile, {Row(kA, "a")}).success);
        q4pb::RecordMetadata plain = Keyed();
        GuidHelper::ToProto(QUuid("{0e0e0e0e-0000-4000-8000-0000000000c3}"), plain.mutable_id());
        ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, plain, registered).success);
        ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, plain, {Row(kB, "b")}).success);
        ASSERT_TRUE(store->createRecordHierarchy(kProject, kVersion1, kFirm, kKind, "H", "H").success);
        // Six new objects: two record tables with one byName index each, and the hierarchy table
        // with its index.
        EXPECT_EQ(Objects(db()).size(), before.size() + 6);
        // Both kinds can be queried by a column of theirs.
        for (const q4pb::RecordMetadata* kind : {&hostile, &plain}) {
            RecordTableQuery query;
            query.firmId = kFirm;
            query.projectId = kProject;
            query.versionId = kVersion1;
            query.sources.insert("k", GuidHelper::FromProto(kind->id()));
            query.primaryAlias = "k";
            // Neither stored value equals "zzz", so the condition lets the one row of each kind
            // through. For the first kind it also sends the column name with comment marks through
            // the query translation.
            query.where = std::make_unique<EvalExpression>(
                std::make_unique<ColumnRef>("k", QString::fromStdString(kind->field_metadata(1).field_name())), "!=",
                std::make_unique<StringValue>("zzz"));
            RecordTableQueryResult result;
            const PersistenceManagerResult ran = store->Query(query, result);
            ASSERT_TRUE(ran.success) << ran.reason.toStdString();
            EXPECT_EQ(result.rows.size(), 1);
        }

        ASSERT_TRUE(store->DropRecordTable(kProject, kVersion1, kFirm, kKind).success);
        // The drop removes two objects, the table and its index. The hierarchy belongs to the same
        // kind but stays, together with its row in RecordHierarchies.
        EXPECT_EQ(Objects(db()).size(), before.size() + 4);
        EXPECT_EQ(Rows(db(), "SELECT name FROM sqlite_master WHERE name LIKE 'Record%' ORDER BY name"), registries);
        EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordHierarchies"), QStringList{"1"});
        q4pb::RecordMetadata gone;
        // Under static names the definition could still be answered from the cache, as the
        // registry test shows. The failure here means that dropping a table also forgets its
        // cached definition.
        EXPECT_FALSE(store->GetRecordTable(kProject, kVersion1, kFirm, kKind, gone).success);

        // A registry row whose table is gone is removed all the same.
        const QString plainTable = RecordTableHelper_SQL::RecordTableName(plain, kVersion1, versioned);
        ASSERT_TRUE(QSqlQuery(db()).exec("DROP TABLE \"" + plainTable + "\""));
        // The null identifier stands for every table of the version. The one row left points to a
        // table that was just dropped by hand, and the call must succeed and remove it, otherwise
        // such a row could not be got rid of through the store.
        ASSERT_TRUE(store->DropRecordTable(kProject, kVersion1, kFirm, QUuid()).success);
        EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordTables"), QStringList{"0"});
        ASSERT_TRUE(QSqlQuery(db()).exec("DELETE FROM RecordHierarchies"));
        // DropRecordTable() leaves hierarchies alone, so the test removes this one itself. SQLite
        // drops a table's indexes with it, which brings Objects() back to the starting list.
        ASSERT_TRUE(QSqlQuery(db()).exec("DROP TABLE \"" + RecordTableHelper_SQL::HierarchyTableName(kKind, "H", kVersion1, versioned) + "\""));
        EXPECT_EQ(Objects(db()), before);
    }
}

// Starts each test with one table of two rows, "a" under kA and "b" under kB, and a query prepared
// over it with the alias t. The query has no columns and no condition yet; each test adds what it
// needs, directly or through Select() and Function().
class RecordTableQueries : public RecordTableStore {
protected:
    void SetUp() override
    {
        bool registered = false;
        // A fatal failure in SetUp() keeps the test body from running, so the tests may take the
        // table and its rows for granted.
        ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, Keyed(), registered).success);
        ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, Keyed(), {Row(kA, "a"), Row(kB, "b")})
                        .success);
        query.firmId = kFirm;
        query.projectId = kProject;
        query.versionId = kVersion1;
        query.sources.insert("t", kKind);
        query.primaryAlias = "t";
    }
    void Select(const QString& alias, const QString& column, const QString& asName = {})
    {
        // An empty alias is passed on as it is and left for the store to resolve. An empty asName
        // means the column has no name of its own in the result.
        query.columns.push_back(std::make_unique<ColumnRef>(alias, column));
        query.columns.back()->asName = asName;
    }
    void Function(const QString& name, const QString& alias, const QString& column, bool distinct = false,
                  const QString& second = {})
    {
        // The arguments are collected in a vector of unique_ptr, which cannot be copied, so it is
        // moved into the function. The second argument is added only when named and takes the same
        // alias as the first.
        std::vector<std::unique_ptr<ColumnRef>> arguments;
        arguments.push_back(std::make_unique<ColumnRef>(alias, column));
        if (!second.isEmpty())
            arguments.push_back(std::make_unique<ColumnRef>(alias, second));
        query.columns.push_back(std::make_unique<ColumnFunction>(name, std::move(arguments), distinct));
    }
    // Shows each field as "index type name", with the type as its enum number. From the columns of
    // Kind(), 5 is STRING and 7 is GUID, while 1 is what a field has when no type was set.
    QStringList Fields(const q4pb::RecordMetadata& definition)
    {
        QStringList fields;
        for (const q4pb::FieldMetadata& field : definition.field_metadata())
            fields << QString("%1 %2 %3").arg(field.index()).arg(int(field.value_storage_type())).arg(QString::fromStdString(field.field_name()));
        return fields;
    }

    RecordTableQuery query;
};

TEST_F(RecordTableQueries, RecordsAndTheirDefinition)
{
    query.where = std::make_unique<EvalExpression>(std::make_unique<ColumnRef>("t", "FMD_NAME"), "=",
                                                   std::make_unique<StringValue>("b"));
    RecordTableQueryResult result;
    QString text;
    ASSERT_TRUE(store->Query(query, &text, result).success);
    // This text has the value written in and line breaks added, unlike the statement that
    // BuildSql() returns, which keeps placeholders. It is meant for reading.
    EXPECT_EQ(text, "SELECT t.*\n   FROM \"" + RecordTableHelper_SQL::RecordTableName(Keyed(), kVersion1, true)
                        + "\" t\n   WHERE (t.FMD_NAME = 'b')");
    ASSERT_EQ(result.rows.size(), 1);
    EXPECT_EQ(GuidHelper::FromProto(result.rows[0].type_id()), kKind);
    EXPECT_EQ(result.rows[0].field(1).value_string(), "b");
    // With no columns selected, the rows are whole records of the kind, so the stored definition
    // comes back complete and each row carries the kind's id. Selecting columns replaces it with a
    // synthetic definition.
    EXPECT_EQ(result.metadata.SerializeAsString(), Keyed().SerializeAsString());

    q4pb::RecordTableQueryResult message;
    ASSERT_TRUE(store->LoadRecords(query, message).success);
    ASSERT_EQ(message.row_size(), 1);
    EXPECT_EQ(message.rmd().record_type_name(), "Sub-Contractor");
    store->ExplainQuery(query);
}

TEST_F(RecordTableQueries, SelectedColumnsMakeASyntheticDefinition)
{
    Select("t", "FMD_NAME");
    // The empty alias is resolved to the primary one, which is why the definition calls this
    // column t.FMD_INSTANCE_ID.
    Select("", "FMD_INSTANCE_ID");
    Function("max", "t", "FMD_NAME");
    Function("count", "", "FMD_NAME", true);
    Function("coalesce", "t", "FMD_NAME", false, "FMD_INSTANCE_ID");
    Select("t", "FMD_NAME", "total");
    RecordTableQueryResult result;
    const PersistenceManagerResult ran = store->Query(query, result);
    ASSERT_TRUE(ran.success) << ran.reason.toStdString();
    EXPECT_EQ(GuidHelper::FromProto(result.metadata.id()), GuidHelper::kAllOnesId);
    EXPECT_EQ(result.metadata.record_type_name(), "Synthetic");
    // max() yields the entry "0 1 ?", with default index and type, and takes no number from the
    // sequence. The entries after it therefore go on with 2, 3 and 4 although they stand at
    // positions 3, 4 and 5.
    EXPECT_EQ(Fields(result.metadata), (QStringList{"0 5 t.FMD_NAME", "1 7 t.FMD_INSTANCE_ID", "0 1 ?",
                                                    "2 1 Count(DISTINCT FMD_NAME)", "3 5 coalesce.FMD_NAME", "4 5 total"}));
    ASSERT_EQ(result.rows.size(), 1);  // max and count make one row
    // Row fields follow the position in the select list. The count is field(3), while its
    // definition carries index 2, so the two must not be mixed up. The two names "a" and "b" are
    // distinct, hence 2.
    EXPECT_EQ(result.rows[0].field(3).value_int(), 2);

    // A column the table does not have keeps the default type.
    RecordTableQuery missing = std::move(*query.CloneQuery());
    missing.columns.clear();
    missing.columns.push_back(std::make_unique<ColumnRef>("t", "nothing"));
    q4pb::RecordMetadata definition;
    store->BuildQueryResultMetadata(missing, definition);
    EXPECT_EQ(Fields(definition), QStringList{"0 1 t.nothing"});
}

TEST_F(RecordTableQueries, FailuresLeaveTheResultAlone)
{
    RecordTableQueryResult result;
    // One empty record is put in beforehand. Its being there after each failure shows that the
    // result is neither cleared nor filled until a query has succeeded.
    result.rows << q4pb::Record();
    // Refused by the translation: nothing runs.
    query.where = std::make_unique<EvalExpression>(std::make_unique<ColumnRef>("t", "FMD_NAME"), "= 1 OR 1 =",
                                                   std::make_unique<StringValue>("b"));
    const PersistenceManagerResult refused = store->Query(query, result);
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.reason.contains("unknown operator"));
    EXPECT_EQ(result.rows.size(), 1);

    // Registered, but its table was dropped behind the store: SQLite's own
    // error is told, and the text is still given.
    query.where = std::make_unique<EvalExpression>(std::make_unique<ColumnRef>("t", "FMD_NAME"), "=",
                                                   std::make_unique<StringValue>("b"));
    // The registry row stays, so the translation still finds a name and builds the statement. The
    // error appears only when SQLite prepares it, which is why the text is available even though
    // the query fails.
    ASSERT_TRUE(QSqlQuery(db()).exec("DROP TABLE \"" + RecordTableHelper_SQL::RecordTableName(Keyed(), kVersion1, true) + "\""));
    QString text;
    const PersistenceManagerResult failed = store->Query(query, &text, result);
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.reason.startsWith("Query() - unable to prepare statement 'SELECT t.* FROM")) << failed.reason.toStdString();
    EXPECT_TRUE(failed.reason.contains("no such table")) << failed.reason.toStdString();
    EXPECT_TRUE(text.startsWith("SELECT t.*\n   FROM"));
    EXPECT_EQ(result.rows.size(), 1);
    q4pb::RecordTableQueryResult message;
    const PersistenceManagerResult loaded = store->LoadRecords(query, message);
    EXPECT_FALSE(loaded.success);
    EXPECT_TRUE(loaded.reason.contains("no such table")) << loaded.reason.toStdString();

    // A line break and three blanks go before FROM, WHERE, AND and LIMIT; the rest of the
    // statement is unchanged.
    EXPECT_EQ(RecordTablePersistence_SQL::FormatSqlForLog("SELECT * FROM T t WHERE a = 1 AND b = 2 LIMIT 5"),
              "SELECT *\n   FROM T t\n   WHERE a = 1\n   AND b = 2\n   LIMIT 5");
}

// A condition calls the pure functions of a short list, and no other: none
// that reads the library's addresses, registers on the store's connection or
// makes a large value from nothing. No value it makes is longer than a
// record may hold; the connection's own limit comes back after the count.
TEST_F(RecordTableQueries, ConditionsCallOnlyPureFunctions)
{
    const QString own = "\"" + RecordTableHelper_SQL::RecordTableName(Keyed(), kVersion1, true) + "\"";
    // Ten characters, each "x" made ten again per replace.
    auto grown = [](int times) {
        // The text starts with ten characters and each replace() multiplies its length by ten.
        // grown(6) reaches 10 * 10^6, or ten million characters, and is accepted; grown(7) reaches
        // a hundred million and is refused. Wrapping it in length() keeps the result of the
        // condition small.
        QString text = "'xxxxxxxxxx'";
        for (int i = 0; i < times; ++i)
            text = "replace(" + text + ", 'x', 'xxxxxxxxxx')";
        return "length(" + text + ") > 0";
    };
    // The table holds "a" and "b", so an accepted condition counts 1 or 2. LIKE 'B' counts 1
    // because SQLite's LIKE ignores ASCII case. 4294967295, the largest quint32, is how
    // RecordCount() reports a condition it did not carry out, which keeps failure apart from a
    // true count of 0.
    const struct {
        QString condition;
        quint32 count;
    } conditions[] = {
        {"lower(\"FMD_NAME\") = 'a' OR upper(\"FMD_NAME\") = 'A'", 1u},
        {"\"FMD_NAME\" LIKE 'B'", 1u},
        {"\"FMD_NAME\" LIKE 'b' ESCAPE '!'", 1u},
        {"\"FMD_NAME\" GLOB '[ab]*'", 2u},
        {"abs(-1) = 1 AND coalesce(NULL, \"FMD_NAME\") = 'a'", 1u},
        {"ifnull(NULL, 1) = 1 AND instr(\"FMD_NAME\", 'b') = 1", 1u},
        {"length(\"FMD_NAME\") = 1 AND nullif(1, 2) = 1 AND replace(\"FMD_NAME\", 'a', 'b') = 'b'", 2u},
        {"max(1, 2) = 2 AND min(1, 2) = 1 AND round(1.4) = 1.0", 2u},
        {"substr(\"FMD_NAME\", 1, 1) = trim(' ' || \"FMD_NAME\" || ' ') AND typeof(\"FMD_NAME\") = 'text'", 2u},
        {"(SELECT count(*) FROM " + own + ") = 2", 2u},
        {grown(6), 2u},  // 10 MB values
        {"0) UNION ALL SELECT unicode(substr(hex(fts3_tokenizer('simple')),1,1)) ORDER BY 1 DESC --", 4294967295u},
        {"fts3_tokenizer('evil', x'4141414141414141') IS NOT NULL", 4294967295u},
        {"length(randomblob(200000000)) > 0", 4294967295u},
        {"length(printf('%.*c', 900000000, 'x')) > 0", 4294967295u},
        {"hex(\"FMD_NAME\") != ''", 4294967295u},
        {"load_extension('libnothing') IS NULL", 4294967295u},
        {"sqlite_version() != ''", 4294967295u},
        {grown(7), 4294967295u},  // a 100 MB value
    };
    sqlite3* handle = SqliteHandle(db());
    ASSERT_NE(handle, nullptr);
    // A new limit of -1 makes sqlite3_limit() report the present value without changing it. The
    // value read here is the one that has to be back after each count, whether the condition was
    // accepted or refused.
    const int limit = sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1);
    // How soon each refusal comes is a figure of RecordTableBench.
    for (const auto& c : conditions) {
        EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind, c.condition), c.count)
            << c.condition.toStdString();
        EXPECT_EQ(sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1), limit) << c.condition.toStdString();
    }
    // Nothing was registered on the connection.
    QSqlQuery tokenizer(db());
    EXPECT_FALSE(tokenizer.exec("SELECT fts3_tokenizer('evil')"));
}

TEST_F(RecordTableQueries, CountsAndDirectLoads)
{
    EXPECT_TRUE(store->HasRecords(kProject, kVersion1, kFirm, kKind));
    EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind), 2u);
    // The debug text is the row count and nothing else. For an unregistered id, further down, it
    // is empty and not "0".
    EXPECT_EQ(store->GetRecordTableDebugInfo(kProject, kVersion1, kFirm, kKind), "2");
    EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind, "\"FMD_NAME\" = 'a'"), 1u);
    EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind, "not sql at all"), 4294967295u);
    // A second statement in the condition fails and changes nothing.
    EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind, "1); DELETE FROM RecordTables; --"), 4294967295u);
    // The condition is placed inside parentheses, so this one becomes (1) OR (1), which is valid
    // and matches both rows.
    EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind, "1) OR (1"), 2u);
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordTables"), QStringList{"1"});
    // The condition may read its own table, and nothing else.
    const QString own = "\"" + RecordTableHelper_SQL::RecordTableName(Keyed(), kVersion1, true) + "\"";
    const struct {
        QString condition;
        quint32 count;
    } conditions[] = {
        {"\"FMD_NAME\" IN (SELECT \"FMD_NAME\" FROM " + own + " WHERE \"FMD_NAME\" > 'a')", 1u},
        {"length(\"FMD_NAME\") = 1 AND (SELECT count(*) FROM " + own + ") = 2", 2u},
        {"0) UNION ALL SELECT unicode(substr(table_name,5,1)) FROM RecordTables ORDER BY 1 DESC --", 4294967295u},
        {"\"FMD_NAME\" IN (SELECT record_type_name FROM RecordTables)", 4294967295u},
        {"(SELECT count(*) FROM RecordTables) > 0", 4294967295u},
        {"EXISTS (SELECT 1 FROM sqlite_master WHERE name LIKE 'G%')", 4294967295u},
        {"(SELECT count(*) FROM pragma_table_list) > 0", 4294967295u},
    };
    for (const auto& c : conditions)
        EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind, c.condition), c.count) << c.condition.toStdString();
    // The guard ends with the count: the connection reads the registry again.
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordTables"), QStringList{"1"});
    const QUuid unknown = QUuid::createUuid();
    EXPECT_FALSE(store->HasRecords(kProject, kVersion1, kFirm, unknown));
    // An unregistered id counts as 0, not as the failure value. A caller who needs to tell an
    // empty table from a missing one cannot use the count for it.
    EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, unknown), 0u);
    EXPECT_EQ(store->GetRecordTableDebugInfo(kProject, kVersion1, kFirm, unknown), "");

    // Distinct values, the where value bound whatever it holds.
    ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, Keyed(), {Row(kC, "a"), Row("{00000000-0000-0000-0000-0000000000dd}", "it's")}).success);
    // The list goes in with one entry, which must still be there: found values are appended. The
    // table now holds a, b, a and it's, so three distinct values are added. Sorting is needed
    // because their order is not promised.
    QStringList values{"kept"};
    ASSERT_TRUE(store->LoadUniqueFieldResponse(kProject, kVersion1, kFirm, kKind, Keyed().field_metadata(1), values).success);
    values.sort();
    EXPECT_EQ(values, (QStringList{"a", "b", "it's", "kept"}));
    QStringList ids;
    // The first field is the one to return and the second the one to compare, so this asks for the
    // ids of rows named "it's". The apostrophe would end a quoted SQL literal early, which binding
    // the value avoids.
    ASSERT_TRUE(store->LoadUniqueFieldWhereColumnResponse(kProject, kVersion1, kFirm, kKind, Keyed().field_metadata(0),
                                                          Keyed().field_metadata(1), "it's", ids).success);
    EXPECT_EQ(ids, QStringList{"{00000000-0000-0000-0000-0000000000dd}"});
    q4pb::FieldMetadata foreign;
    foreign.set_field_name("FMD_OTHER");
    EXPECT_FALSE(store->LoadUniqueFieldResponse(kProject, kVersion1, kFirm, kKind, foreign, values).success);
}

TEST_F(RecordTableQueries, InstancesAttachmentsTagsAndTheRegistryTable)
{
    // An Attachments table with its instance and document columns.
    const QUuid attachments("{e41c5b18-a9a4-437b-b056-04a5e04af8fd}");
    const QUuid document("{00000000-0000-0000-0000-0000000000d0}");
    q4pb::RecordMetadata kind = Keyed();
    GuidHelper::ToProto(attachments, kind.mutable_id());
    kind.set_record_type_name("Attachments");
    q4pb::FieldMetadata* archive = kind.add_field_metadata();
    archive->set_index(2);
    archive->set_field_name("FMD_ARCHIVE_ENTITY_ID");
    archive->set_value_storage_type(q4pb::FieldMetadata::GUID);
    kind.mutable_record_table_info()->add_auto_tag_field(1);
    bool registered = false;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, kind, registered).success);
    // Row() fills the first two columns and the document id is added as the third field. The
    // record "none" is stored without a third field, so it does not count among the document's two
    // attachments.
    q4pb::Record first = Row(kA, "first");
    GuidHelper::ToProto(document, first.add_field()->mutable_value_guid());
    q4pb::Record second = Row(kB, "second");
    GuidHelper::ToProto(document, second.add_field()->mutable_value_guid());
    ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, kind, {first, second, Row(kC, "none")}).success);

    const RecordPtr found = store->LoadRecordFromInstanceId(kProject, kVersion1, kFirm, attachments, QUuid(kB));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetField(1).value_string(), "second");
    EXPECT_FALSE(store->LoadRecordFromInstanceId(kProject, kVersion1, kFirm, attachments, QUuid::createUuid()));
    EXPECT_FALSE(store->LoadRecordFromInstanceId(kProject, kVersion1, kFirm, kKind, QUuid(kA)));  // unsupported
    EXPECT_EQ(store->LoadAttachmentsFromDocId(kProject, kVersion1, kFirm, document).size(), 2);
    EXPECT_TRUE(store->LoadAttachmentsFromDocId(kProject, kVersion1, kFirm, QUuid::createUuid()).isEmpty());

    // Tags: the caption of the auto-tag column names it.
    SetFieldDisplayName(attachments, kind.field_metadata(1), "Label");
    QList<RecordPtr> tagged;
    // "Other" names no auto-tag column and is passed over. If it took part, no row could satisfy
    // both tags, as none is called "none" and "first" at once.
    ASSERT_TRUE(store->LoadRecords(kProject, kVersion1, kFirm, attachments,
                                   {InternedTag("Label", "none"), InternedTag("Other", "first")}, tagged).success);
    ASSERT_EQ(tagged.size(), 1);
    EXPECT_EQ(tagged[0]->GetField(1).value_string(), "none");
    // A list without a single usable tag succeeds but is not taken as "no filter", which would
    // bring in all three records.
    ASSERT_TRUE(store->LoadRecords(kProject, kVersion1, kFirm, attachments, {InternedTag("Other", "first")}, tagged).success);
    EXPECT_EQ(tagged.size(), 1);

    // The table registry's rows (its registered definition, whatever the one given).
    q4pb::RecordMetadata registry = Kind("Table Registry");
    GuidHelper::ToProto(TableRegistryRecord::kTableId, registry.mutable_id());
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, registry, registered).success);
    q4pb::RecordMetadata stored;
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion1, kFirm, TableRegistryRecord::kTableId, stored).success);
    q4pb::Record one, two;
    // Each row gets as many fields as the stored definition has, because that definition, and not
    // the two-column one passed in, decides the table's columns. Field 0 receives a fresh
    // identifier so that the two rows differ.
    for (q4pb::Record* row : {&one, &two}) {
        GuidHelper::ToProto(TableRegistryRecord::kTableId, row->mutable_type_id());
        for (int i = 0; i < stored.field_metadata_size(); ++i)
            row->add_field();
        GuidHelper::ToProto(QUuid::createUuid(), row->mutable_field(0)->mutable_value_guid());
    }
    ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, stored, {one, two}).success);
    QList<q4pb::Record> rows;
    ASSERT_TRUE(store->LoadRecords(kProject, kVersion1, kFirm, rows).success);
    EXPECT_EQ(rows.size(), 2);
}

TEST_F(RecordTableQueries, VersionsDirtyHashesMovesAndCopies)
{
    q4pb::RecordMetadata empty = Keyed();
    const QUuid emptyId("{0e0e0e0e-0000-4000-8000-0000000000c4}");
    GuidHelper::ToProto(emptyId, empty.mutable_id());
    empty.set_record_type_name("Empty Kind");
    bool registered = false;
    ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, empty, registered).success);

    // Dirty hashes.
    ASSERT_TRUE(store->SetRecordTableDirtyHash(kProject, kVersion1, kFirm, kKind, 4000000000u).success);
    QHash<QUuid, quint32> hashes;
    ASSERT_TRUE(store->GetRecordTableDirtyHash(kProject, kVersion1, kFirm, kKind, hashes).success);
    EXPECT_EQ(hashes, (QHash<QUuid, quint32>{{kKind, 4000000000u}}));
    // Asking with the null identifier returns the hash of every table in the version, including
    // the one never set, which reports 0. Setting with it, just below, writes the same value to
    // all of them.
    ASSERT_TRUE(store->GetRecordTableDirtyHash(kProject, kVersion1, kFirm, QUuid(), hashes).success);
    EXPECT_EQ(hashes, (QHash<QUuid, quint32>{{kKind, 4000000000u}, {emptyId, 0u}}));
    ASSERT_TRUE(store->SetRecordTableDirtyHash(kProject, kVersion1, kFirm, QUuid(), 7).success);
    ASSERT_TRUE(store->GetRecordTableDirtyHash(kProject, kVersion1, kFirm, QUuid(), hashes).success);
    EXPECT_EQ(hashes, (QHash<QUuid, quint32>{{kKind, 7u}, {emptyId, 7u}}));

    // A hierarchy with entries and an empty one.
    ASSERT_TRUE(store->createRecordHierarchy(kProject, kVersion1, kFirm, kKind, "Filled", "Filled").success);
    ASSERT_TRUE(store->createRecordHierarchy(kProject, kVersion1, kFirm, emptyId, "Bare", "Bare").success);
    // Only "Filled" gets an entry. The copy below takes hierarchies with entries along and leaves
    // "Bare" behind, so the target version lists a single name.
    ASSERT_TRUE(QSqlQuery(db()).exec("INSERT INTO " + RecordTableHelper_SQL::HierarchyTableName(kKind, "Filled", kVersion1, true) +
                                     " VALUES ('{00000000-0000-0000-0000-000000000001}', 't', NULL, 1, 2)"));

    // Copies: a table into itself is refused; every table, filled or not,
    // and the filled hierarchy reach the target version.
    EXPECT_FALSE(store->CopyRecordTableVersion(kProject, kVersion1, kVersion1, kFirm, QUuid()).success);
    ASSERT_TRUE(store->CopyRecordTableVersion(kProject, kVersion1, kVersion2, kFirm, QUuid()).success);
    EXPECT_EQ(store->RecordCount(kProject, kVersion2, kFirm, kKind), 2u);
    EXPECT_EQ(store->RecordCount(kProject, kVersion2, kFirm, emptyId), 0u);
    EXPECT_EQ(Rows(db(), "SELECT hierarchy_name FROM RecordHierarchies WHERE project_version = '" + kVersion2.toString() + "'"),
              QStringList{"Filled"});
    const QUuid version3("{0e0e0e0e-0000-4000-8000-000000000003}");
    // Copying one kind by its id takes just the record table. "Filled" belongs to that very kind
    // and is still not copied; hierarchies came along when the null identifier asked for
    // everything.
    ASSERT_TRUE(store->CopyRecordTableVersion(kProject, kVersion1, version3, kFirm, kKind).success);
    EXPECT_EQ(store->RecordCount(kProject, version3, kFirm, kKind), 2u);
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordHierarchies WHERE project_version = '" + version3.toString() + "'"),
              QStringList{"0"});
    QSet<QUuid> versions;
    ASSERT_TRUE(store->GetRecordTableVersions(kProject, QUuid(), versions).success);
    EXPECT_EQ(versions, (QSet<QUuid>{kVersion1, kVersion2, version3}));

    // Moving version 3 to a fourth drops the listed table and renames the rest.
    const QUuid version4("{0e0e0e0e-0000-4000-8000-000000000004}");
    EXPECT_TRUE(store->UpdateRecordTableVersion(kProject, kFirm, QUuid(), version3, version4, {}).success);
    // The first move has emptied version 3, so this puts a single table back into it, the one
    // named in the drop list. Had the second move renamed it instead of dropping it, the check on
    // version 4 would find two table names.
    ASSERT_TRUE(store->CopyRecordTableVersion(kProject, kVersion1, version3, kFirm, emptyId).success);
    ASSERT_TRUE(store->UpdateRecordTableVersion(kProject, kFirm, QUuid(), version3, version4, {emptyId}).success);
    EXPECT_EQ(store->RecordCount(kProject, version4, kFirm, kKind), 2u);
    EXPECT_EQ(Rows(db(), "SELECT table_name FROM RecordTables WHERE project_version = '" + version4.toString() + "'"),
              QStringList{RecordTableHelper_SQL::RecordTableName(Keyed(), version4, true)});
    EXPECT_EQ(Rows(db(), "SELECT count(*) FROM RecordTables WHERE project_version = '" + version3.toString() + "'"),
              QStringList{"0"});
    // A move onto a version that has the table already changes nothing.
    const QStringList before = Objects(db());
    // Version 2 holds both kinds, and so does version 1. The empty kind is on the drop list, but
    // kKind would collide, so the move fails. The object list is compared to show that the listed
    // table was not dropped on the way either.
    EXPECT_FALSE(store->UpdateRecordTableVersion(kProject, kFirm, QUuid(), kVersion2, kVersion1, {emptyId}).success);
    EXPECT_EQ(Objects(db()), before);
}

}  // namespace

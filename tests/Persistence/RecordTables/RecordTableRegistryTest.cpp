// The record-table store's frame: the update version, the naming modes,
// the registry reads, the table names and their caches, and the store as
// the query translation's view of the registry.

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableQuerySqlBuilder.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

const QUuid kProject("{0e0e0e0e-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0e0e0e0e-0000-4000-8000-0000000000ff}");
const QUuid kVersion1("{0e0e0e0e-0000-4000-8000-000000000001}");
const QUuid kVersion2("{0e0e0e0e-0000-4000-8000-000000000002}");
const QUuid kKind("{0e0e0e0e-0000-4000-8000-0000000000c1}");

q4pb::RecordMetadata Kind(const char* name = "Sub-Contractor")
{
    q4pb::RecordMetadata definition;
    GuidHelper::ToProto(kKind, definition.mutable_id());
    definition.set_record_type_name(name);
    for (const char* column : {"FMD_INSTANCE_ID", "FMD_NAME"}) {
        q4pb::FieldMetadata* field = definition.add_field_metadata();
        field->set_index(definition.field_metadata_size() - 1);
        field->set_field_name(column);
        field->set_value_storage_type(definition.field_metadata_size() == 1 ? q4pb::FieldMetadata::GUID
                                                                            : q4pb::FieldMetadata::STRING);
    }
    return definition;
}

class RecordTableStore : public testing::Test {
protected:
    RecordTableStore()
    {
        QDir().mkpath(folder());
        manager = std::make_unique<PersistenceManager_SQL>(folder(), false, QString(), false, nullptr);
        store = dynamic_cast<RecordTablePersistence_SQL*>(manager->GetRecordTablePersistence());
    }
    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL"); }
    QSqlDatabase db() { return manager->GetProjectRecordTableDatabase(kProject).database; }

    // A registry row as table creation writes it.
    void Register(const q4pb::RecordMetadata& definition, const QUuid& versionKey, const QByteArray& bytes = {})
    {
        QSqlQuery query(db());
        ASSERT_TRUE(query.prepare("INSERT INTO RecordTables (table_id, project_version, dirty_hash, record_type_name, "
                                  "table_name, protobuf_bytes) VALUES (?, ?, 0, ?, ?, ?)"));
        query.addBindValue(GuidHelper::FromProto(definition.id()).toString());
        query.addBindValue(versionKey.toString());
        query.addBindValue(QString::fromStdString(definition.record_type_name()));
        query.addBindValue(RecordTableHelper_SQL::RecordTableName(definition, versionKey, !versionKey.isNull()));
        query.addBindValue(bytes.isNull() ? QByteArray::fromStdString(definition.SerializeAsString()) : bytes);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    void ClearRegistry() { ASSERT_TRUE(QSqlQuery(db()).exec("DELETE FROM RecordTables")); }
    QStringList UpdateVersionRows()
    {
        QStringList rows;
        QSqlQuery query(db());
        query.exec("SELECT * FROM RecordTableUpdateVersion");
        while (query.next())
            rows << query.value(0).toString();
        return rows;
    }

    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
    RecordTablePersistence_SQL* store = nullptr;
};

TEST_F(RecordTableStore, UpdateVersion)
{
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetUpdateVersion(kProject), QUuid());
    EXPECT_EQ(UpdateVersionRows(), QStringList{QUuid().toString()});
    EXPECT_EQ(store->GetUpdateVersion(kProject), QUuid());
    EXPECT_EQ(UpdateVersionRows().size(), 1);

    ASSERT_TRUE(store->SetUpdateVersion(kProject, kVersion2).success);
    EXPECT_EQ(store->GetUpdateVersion(kProject), kVersion2);
    EXPECT_EQ(UpdateVersionRows(), QStringList{kVersion2.toString()});

    // A table that cannot be read gives the null identifier and keeps its row.
    ASSERT_TRUE(QSqlQuery(db()).exec("DROP TABLE RecordTableUpdateVersion"));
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
    const q4pb::RecordMetadata kind = Kind();
    Register(kind, kVersion1);
    q4pb::RecordMetadata read;
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion1, kFirm, kKind, read).success);
    EXPECT_EQ(read.SerializeAsString(), kind.SerializeAsString());

    // Versioned definitions are read from the registry every time.
    ClearRegistry();
    q4pb::RecordMetadata untouched = Kind("untouched");
    const PersistenceManagerResult missing = store->GetRecordTable(kProject, kVersion1, kFirm, kKind, untouched);
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.reason.startsWith("GetRecordTable() - cannot find record table with id: " + kKind.toString()
                                          + " and version:" + kVersion1.toString()));
    EXPECT_EQ(untouched.record_type_name(), "untouched");

    // Under static names the second read needs no registry row.
    store->SetVersionedTableNames(false);
    Register(kind, QUuid());
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion1, kFirm, kKind, read).success);
    ClearRegistry();
    q4pb::RecordMetadata cached;
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion2, kFirm, kKind, cached).success);
    EXPECT_EQ(cached.record_type_name(), "Sub-Contractor");

    // A stored definition that does not parse is not handed out.
    store->SetVersionedTableNames(true);
    const QUuid other("{0e0e0e0e-0000-4000-8000-0000000000c2}");
    q4pb::RecordMetadata broken = Kind();
    GuidHelper::ToProto(other, broken.mutable_id());
    Register(broken, kVersion1, QByteArray("\x0a\xff\xff", 3));
    EXPECT_FALSE(store->GetRecordTable(kProject, kVersion1, kFirm, other, untouched).success);
    EXPECT_EQ(untouched.record_type_name(), "untouched");
    QHash<QUuid, q4pb::RecordMetadata> all{{kKind, kind}};
    ASSERT_TRUE(store->GetRecordTables(kProject, kVersion1, kFirm, all).success);
    EXPECT_EQ(all.keys(), QList<QUuid>{kKind});  // kept, the broken row left out
    ASSERT_TRUE(store->GetRecordTables(kProject, kVersion2, kFirm, all).success);
    EXPECT_EQ(all.size(), 1);
}

TEST_F(RecordTableStore, TableNamesAndTheNameMap)
{
    const q4pb::RecordMetadata kind = Kind();
    EXPECT_EQ(store->GetRecordTableName(kProject, kVersion1, kFirm, kKind),
              "GRT__00000000_0000_0000_0000_000000000000_" + RecordTableHelper_SQL::IdText(kVersion1));
    Register(kind, kVersion1);
    const QString versioned = RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true);
    EXPECT_EQ(store->GetRecordTableName(kProject, kVersion1, kFirm, kKind), versioned);

    QHash<QUuid, QString> names{{QUuid::createUuid(), "stale"}};
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion1, kFirm, names).success);
    EXPECT_EQ(names, (QHash<QUuid, QString>{{kKind, versioned}}));
    ClearRegistry();
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion1, kFirm, names).success);
    EXPECT_EQ(names.value(kKind), versioned);  // from the cache

    // An empty scope is read again on every call.
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion2, kFirm, names).success);
    EXPECT_TRUE(names.isEmpty());
    Register(kind, kVersion2);
    ASSERT_TRUE(store->GetRecordTableNameMap(kProject, kVersion2, kFirm, names).success);
    EXPECT_EQ(names.size(), 1);

    store->SetVersionedTableNames(false);
    EXPECT_EQ(store->GetRecordTableNameForMetadata(kVersion1, kind), store->GetRecordTableNameForMetadata(kVersion2, kind));
    EXPECT_EQ(store->GetRecordTableNameForMetadata(kVersion1, kind), "Sub-Contractor_" + RecordTableHelper_SQL::IdText(kKind));
}

TEST_F(RecordTableStore, QueriesResolveTheirAliasesThroughTheStore)
{
    const q4pb::RecordMetadata kind = Kind();
    Register(kind, kVersion1);
    const QString table = RecordTableHelper_SQL::RecordTableName(kind, kVersion1, true);
    ASSERT_TRUE(QSqlQuery(db()).exec(RecordTableHelper_SQL::CreateTableStatement(table, kind).text()));
    ASSERT_TRUE(QSqlQuery(db()).exec("INSERT INTO \"" + table + "\" VALUES ('{00000000-0000-0000-0000-000000000001}', 'x')"));
    EXPECT_EQ(store->GetDatabaseFlavor(), DatabaseFlavor::SQLite);

    RecordTableQuery query;
    query.firmId = kFirm;
    query.projectId = kProject;
    query.versionId = kVersion1;
    query.sources.insert("sub", kKind);
    query.primaryAlias = "sub";
    query.where = std::make_unique<EvalExpression>(std::make_unique<ColumnRef>("sub", "FMD_NAME"), "=",
                                                   std::make_unique<StringValue>("x"));
    const RecordTableQuerySql sql = RecordTableQuerySqlBuilder(*store).BuildSql(query);
    ASSERT_TRUE(sql.ok()) << sql.reason().toStdString();
    EXPECT_EQ(sql.statement(), "SELECT sub.* FROM \"" + table + "\" sub WHERE (sub.FMD_NAME = :v0)");
    QSqlQuery run(db());
    ASSERT_TRUE(run.prepare(sql.statement()));
    sql.Bind(run);
    ASSERT_TRUE(run.exec());
    EXPECT_TRUE(run.next());

    query.sources.insert("sub", QUuid::createUuid());
    EXPECT_FALSE(RecordTableQuerySqlBuilder(*store).BuildSql(query).ok());
}

TEST_F(RecordTableStore, OperationsStillToComeFailWithTheirName)
{
    bool registered = true;
    const PersistenceManagerResult result =
        store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, Kind(), registered);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.startsWith("EnsureRecordTableCreated() - not available"));
    EXPECT_EQ(store->RecordCount(kProject, kVersion1, kFirm, kKind), 4294967295u);
    EXPECT_FALSE(store->HasRecords(kProject, kVersion1, kFirm, kKind));
}

}  // namespace

// Definition audits and rebuilds on SQLite, and the MySQL road of the same
// code over an SQLite file: appended columns, refused changes, index
// rebuilds, failures that must leave every table, index, row and registry
// row as it was, and the indexes an audit finds missing.

#include "PersistenceManagerGenericRegistryResolver.h"
#include "ProtoParse.h"
#include "RecordFactory.h"
#include "RecordMixins.h"
#include "TableRegistryRecord.h"
#include "RecordTableTestKit.h"

using namespace RecordTableTestKit;

namespace {

const QUuid kProject("{0a0a0a0a-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0a0a0a0a-0000-4000-8000-0000000000ff}");
const QUuid kVersion("{0a0a0a0a-0000-4000-8000-000000000001}");
const QUuid kOther("{0a0a0a0a-0000-4000-8000-0000000000b1}");

using Field = q4pb::FieldMetadata;

// Each test's kinds get identifiers of their own: compiled kinds are
// registered process-wide.
QUuid NewKindId() { return QUuid::createUuid(); }

// The smallest kind of these tests: id, name and count at positions 0, 1 and 2. The numbers given
// to AddIndex() are these positions, so "byName" covers the name.
q4pb::RecordMetadata Stored(const QUuid& id)
{
    q4pb::RecordMetadata kind = Kind(id, "Valve", {{"FMD_INSTANCE_ID", Field::GUID}, {"FMD_NAME", Field::STRING},
                                                   {"FMD_COUNT", Field::INT}});
    AddIndex(kind, "byName", {1});
    return kind;
}

// The new field takes index 3, the next free position, and the existing fields and index stay as
// they are. A table may gain a column this way but not lose one.
q4pb::RecordMetadata Appended(const QUuid& id)
{
    q4pb::RecordMetadata kind = Stored(id);
    Field* added = kind.add_field_metadata();
    added->set_index(3);
    added->set_field_name("FMD_COLOUR");
    added->set_value_storage_type(Field::STRING);
    return kind;
}

class Audit : public StoreFixture {
protected:
    // The default lets the tests of this class run without an argument, while the derived fixture
    // passes true.
    explicit Audit(bool mySql = false) : StoreFixture(mySql) {}

    // The name is worked out from the kind's type name and the version, not read from the
    // database. Two kinds with one id but different type names therefore give the old and the new
    // table name.
    QString Table(const q4pb::RecordMetadata& kind) { return RecordTableHelper_SQL::RecordTableName(kind, kVersion, true); }
    void Create(const q4pb::RecordMetadata& kind, int rows = 3)
    {
        ASSERT_TRUE(store->createRecordTable(kProject, kVersion, kFirm, kind).success);
        QList<q4pb::Record> records;
        for (int i = 0; i < rows; ++i) {
            q4pb::Field count;
            // The counts alternate, so three rows hold 0, 1, 0. From three rows on a unique index
            // over the count cannot be made, which the failure tests depend on.
            count.set_value_int(i % 2);
            records << Row(kind, {GuidField(QUuid::createUuid()), TextField("valve " + std::to_string(i)), count});
        }
        ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion, kFirm, kind, records).success);
    }
    // Makes the kind the compiled definition that an audit compares the table with. The
    // registration outlasts the test, so an id must not be shared between tests.
    static void Compile(const q4pb::RecordMetadata& kind)
    {
        RecordFactory::RegisterRecordKindById(GuidHelper::FromProto(kind.id()), kind, RecordPtr(new Record(kind)),
                                              QString(), QString(), QString());
    }
    // Gives an empty list when the table does not exist, which the rename test uses to show that
    // the old table is gone.
    QStringList Columns(const q4pb::RecordMetadata& kind)
    {
        return Rows(db(kProject), "SELECT name FROM pragma_table_info('" + Table(kind) + "')");
    }
    QStringList Indexes(const q4pb::RecordMetadata& kind)
    {
        // SQLite stores no text for the indexes it makes itself for key and unique constraints, so
        // this condition leaves just the ones created by a statement.
        QStringList names = Rows(db(kProject), "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = '"
                                                   + Table(kind) + "' AND sql IS NOT NULL");
        names.sort();
        return names;
    }
    QStringList IndexColumns(const QString& index)
    {
        return Rows(db(kProject), "SELECT name FROM pragma_index_info('" + index + "')");
    }
    // The whole database: every object's text and every row of the table
    // and of the registry.
    QStringList Everything(const q4pb::RecordMetadata& kind)
    {
        QStringList all = Rows(db(kProject), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
        // The second column is the name, different in each row of Create(), so the order is stable
        // even after the rows have been copied.
        all << Rows(db(kProject), "SELECT * FROM " + Table(kind) + " ORDER BY 2");
        // The blob is turned into hex so that a change in any of its bytes shows up in the text
        // comparison.
        all << Rows(db(kProject), "SELECT table_id, project_version, record_type_name, table_name, hex(protobuf_bytes) "
                                  "FROM RecordTables ORDER BY 1");
        return all;
    }
    // Reads the registry row directly and not through the store, so a definition remembered by the
    // store cannot hide what was written. Without a row the message stays empty and does not match
    // a real kind.
    q4pb::RecordMetadata Registered(const q4pb::RecordMetadata& kind)
    {
        QSqlQuery query(db(kProject));
        query.prepare("SELECT protobuf_bytes FROM RecordTables WHERE table_id = ?");
        query.addBindValue(GuidHelper::FromProto(kind.id()).toString());
        q4pb::RecordMetadata registered;
        if (query.exec() && query.next()) {
            const QByteArray bytes = query.value(0).toByteArray();
            ProtoParse::FromArray(registered, bytes.constData(), size_t(bytes.size()));
        }
        return registered;
    }
    static bool Same(const q4pb::RecordMetadata& a, const q4pb::RecordMetadata& b)
    {
        return a.SerializeAsString() == b.SerializeAsString();
    }
};

TEST_F(Audit, AnAppendedColumnRebuildsTheTableWithItsRowsAndIndexes)
{
    const QUuid id = NewKindId();
    const q4pb::RecordMetadata stored = Stored(id);
    const q4pb::RecordMetadata current = Appended(id);
    Create(stored);
    const QStringList rows = Rows(db(kProject), "SELECT \"FMD_NAME\" FROM " + Table(stored) + " ORDER BY 1");
    // Compiled only after the table was made from the shorter definition, so the audit finds the
    // two differing.
    Compile(current);

    ASSERT_TRUE(store->AuditTableDefinitions(kProject, kVersion, kFirm).success);
    EXPECT_EQ(Columns(stored), (QStringList{"FMD_INSTANCE_ID", "FMD_NAME", "FMD_COUNT", "FMD_COLOUR"}));
    EXPECT_EQ(Rows(db(kProject), "SELECT \"FMD_NAME\" FROM " + Table(stored) + " ORDER BY 1"), rows);
    // The index must carry the name of the final table, not of the temporary one used while
    // rebuilding.
    EXPECT_EQ(Indexes(stored), QStringList{"IDX_" + Table(stored) + "_byName"});
    EXPECT_EQ(IndexColumns("IDX_" + Table(stored) + "_byName"), QStringList{"FMD_NAME"});
    // An underscore in LIKE matches any character, so it is escaped to look for the literal prefix
    // of temporary tables.
    EXPECT_TRUE(Rows(db(kProject), "SELECT name FROM sqlite_master WHERE name LIKE '\\_tmp\\_%' ESCAPE '\\'").isEmpty());
    EXPECT_TRUE(Same(Registered(stored), current));
    // Checked beside the registry row because the store may answer from what it remembers, and
    // that must be the new definition too.
    q4pb::RecordMetadata read;
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion, kFirm, GuidHelper::FromProto(stored.id()), read).success);
    EXPECT_TRUE(Same(read, current));

    // Now every table matches: a second audit changes nothing.
    const QStringList before = Everything(stored);
    ASSERT_TRUE(store->AuditTableDefinitions(kProject, kVersion, kFirm).success);
    EXPECT_EQ(Everything(stored), before);
}

// A compiled kind under a new type name: its table, index and registry row
// take the new name, with or without a new column, and keep their rows.
TEST_F(Audit, ARenamedKindRenamesItsTable)
{
    for (bool appended : {false, true}) {
        SCOPED_TRACE(appended);
        // A new id per pass, since the kind compiled in the first pass stays registered.
        const QUuid id = NewKindId();
        const q4pb::RecordMetadata stored = Stored(id);
        q4pb::RecordMetadata current = appended ? Appended(id) : Stored(id);
        // Only the type name changes; the id ties the compiled kind to the stored table. The blank
        // becomes an underscore in the table name.
        current.set_record_type_name("Gate Valve");
        Create(stored);
        Compile(current);

        ASSERT_TRUE(store->AuditTableDefinitions(kProject, kVersion, kFirm).success);
        const QString table = Table(current);
        EXPECT_TRUE(table.startsWith("GRT_Gate_Valve_"));
        EXPECT_EQ(Columns(current).size(), appended ? 4 : 3);
        EXPECT_EQ(Indexes(current), QStringList{"IDX_" + table + "_byName"});
        // The stored kind still gives the old table name, under which nothing may be left.
        EXPECT_TRUE(Columns(stored).isEmpty());
        EXPECT_EQ(Rows(db(kProject), "SELECT table_name FROM RecordTables WHERE table_id = '" + id.toString() + "'"),
                  QStringList{table});
        EXPECT_TRUE(Same(Registered(current), current));
        EXPECT_EQ(store->RecordCount(kProject, kVersion, kFirm, id), 3u);
        // Removes this pass's table, so the second audit has just its own table to deal with.
        ASSERT_TRUE(store->DropRecordTable(kProject, kVersion, kFirm, id).success);
    }
}

TEST_F(Audit, ADroppedColumnIsRefusedAndReported)
{
    const QUuid id = NewKindId();
    // The longer definition is stored and the shorter one compiled, so following the compiled kind
    // would lose FMD_COLOUR and its data.
    const q4pb::RecordMetadata stored = Appended(id);
    const q4pb::RecordMetadata shorter = Stored(id);
    Create(stored);
    const QStringList before = Everything(stored);

    const PersistenceManagerResult result = store->UpdateRecordMetadata(kProject, kVersion, kFirm, shorter);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.endsWith("Cannot remove columns in update")) << result.reason.toStdString();
    // Nothing cached: the table's own definition is still the one read.
    q4pb::RecordMetadata read;
    ASSERT_TRUE(store->GetRecordTable(kProject, kVersion, kFirm, id, read).success);
    EXPECT_TRUE(Same(read, stored));

    // The audit leaves a refused table alone and goes on.
    Compile(shorter);
    // A refused definition does not fail the audit, unlike a statement that fails while a table is
    // being changed.
    EXPECT_TRUE(store->AuditTableDefinitions(kProject, kVersion, kFirm).success);
    EXPECT_EQ(Everything(stored), before);
}

TEST_F(Audit, AReorderedIndexListRebuildsTheIndexes)
{
    const QUuid id = NewKindId();
    q4pb::RecordMetadata stored = Stored(id);
    // The stored indexes are byName over field 1 and byCount over field 2. The new list reverses
    // them and widens byCount to fields 2 and 1.
    AddIndex(stored, "byCount", {2});
    Create(stored);
    const QString table = Table(stored);
    // An index stored under the short name of an earlier version.
    Exec(db(kProject), "CREATE INDEX " + RecordTableHelper_SQL::IndexName(id, "byCount") + " ON " + table
                           + " (\"FMD_NAME\")");

    q4pb::RecordMetadata reordered = stored;
    reordered.mutable_record_table_info()->clear_table_index();
    AddIndex(reordered, "byCount", {2, 1});
    AddIndex(reordered, "byName", {1});
    ASSERT_TRUE(store->UpdateRecordMetadata(kProject, kVersion, kFirm, reordered).success);
    EXPECT_EQ(Columns(stored).size(), 3);
    // The index created under the short name is gone as well: a rebuild has to clear every index
    // of the table, not just those with the present naming.
    EXPECT_EQ(Indexes(stored), (QStringList{"IDX_" + table + "_byCount", "IDX_" + table + "_byName"}));
    // The columns come in the order given, count before name; an index on the same columns in
    // another order would be a different one.
    EXPECT_EQ(IndexColumns("IDX_" + table + "_byCount"), (QStringList{"FMD_COUNT", "FMD_NAME"}));
    EXPECT_TRUE(Same(Registered(stored), reordered));
}

TEST_F(Audit, AFailureMidRebuildLeavesEverythingAsItWas)
{
    const QUuid id = NewKindId();
    const q4pb::RecordMetadata stored = Stored(id);
    // Four rows hold the counts 0, 1, 0, 1, so each value occurs twice.
    Create(stored, 4);
    const QStringList before = Everything(stored);

    // The new unique index cannot be made over the repeated counts: the
    // step after the copy fails.
    q4pb::RecordMetadata unique = Appended(id);
    AddIndex(unique, "uniqueCount", {2}, true);
    PersistenceManagerResult result = store->UpdateRecordMetadata(kProject, kVersion, kFirm, unique);
    EXPECT_FALSE(result.success);
    // The beginning of the text shows which step failed: had the rebuild stopped earlier, another
    // statement would be named.
    EXPECT_TRUE(result.reason.startsWith("unable to execute statement 'CREATE UNIQUE INDEX")) << result.reason.toStdString();
    EXPECT_EQ(Everything(stored), before);

    // The registry rewrite, the last step, fails: the rebuilt table goes too.
    Exec(db(kProject), "CREATE TRIGGER refuse_rewrite BEFORE UPDATE ON RecordTables BEGIN SELECT RAISE(ABORT, "
                       "'refused'); END");
    // A new snapshot is needed because the trigger is itself an object of the database and appears
    // in Everything().
    const QStringList withTrigger = Everything(stored);
    result = store->UpdateRecordMetadata(kProject, kVersion, kFirm, Appended(id));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains("refused")) << result.reason.toStdString();
    EXPECT_EQ(Everything(stored), withTrigger);

    // Inside a manager transaction the failed change goes alone: the
    // transaction's other work is committed.
    manager->startTransaction();
    Exec(db(kProject), "CREATE TABLE Other (a INTEGER)");
    // The trigger is still in place, so this update fails like the one before, but now inside an
    // open transaction.
    EXPECT_FALSE(store->UpdateRecordMetadata(kProject, kVersion, kFirm, Appended(id)).success);
    ASSERT_TRUE(manager->commitTransaction());
    // The failed change must be undone on its own. Rolling back the whole transaction would have
    // removed this table too.
    EXPECT_EQ(Rows(db(kProject), "SELECT count(*) FROM sqlite_master WHERE name = 'Other'"), QStringList{"1"});
    EXPECT_EQ(Columns(stored).size(), 3);
}

TEST_F(Audit, AnAppendedColumnThroughUpdateRecordMetadataKeepsTheIndexes)
{
    const QUuid id = NewKindId();
    Create(Stored(id));
    ASSERT_TRUE(store->UpdateRecordMetadata(kProject, kVersion, kFirm, Appended(id)).success);
    // The appended column leaves the type name alone, so the shorter kind still gives the right
    // table name.
    EXPECT_EQ(Columns(Stored(id)).size(), 4);
    EXPECT_EQ(Indexes(Stored(id)), QStringList{"IDX_" + Table(Stored(id)) + "_byName"});

    // A table the registry does not hold: GetRecordTable's failure.
    const PersistenceManagerResult missing =
        store->UpdateRecordMetadata(kProject, kVersion, kFirm, Stored(QUuid::createUuid()));
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.reason.startsWith("GetRecordTable() - cannot find record table")) << missing.reason.toStdString();
}

TEST_F(Audit, MissingIndexesAreMadeUnlessPresentUnderAnyOfTheirNames)
{
    const QUuid id = NewKindId();
    q4pb::RecordMetadata stored = Stored(id);
    // The table is made without indexes. They are added to the definition afterwards, so it asks
    // for three that the table does not have.
    stored.mutable_record_table_info()->clear_table_index();
    Create(stored);
    const QString table = Table(stored);
    AddIndex(stored, "byShort", {1});
    AddIndex(stored, "byLong", {2});
    AddIndex(stored, "byNone", {1, 2});
    // Two of the three are created by hand, one under the short and one under the long form of its
    // name. Both must be recognised, or the same columns would be indexed twice.
    Exec(db(kProject), "CREATE INDEX " + RecordTableHelper_SQL::IndexName(id, "byShort") + " ON " + table + " (\"FMD_NAME\")");
    Exec(db(kProject), "CREATE INDEX " + RecordTableHelper_SQL::LongIndexName(id, "byLong") + " ON " + table + " (\"FMD_COUNT\")");
    store->CreateMissingIndexes(kProject, kVersion, kFirm, id, stored);
    // Just byNone is new, and it takes the form built from the table name; the other two keep the
    // names they have.
    QStringList expected{"IDX_" + table + "_byNone", RecordTableHelper_SQL::LongIndexName(id, "byLong"),
                         RecordTableHelper_SQL::IndexName(id, "byShort")};
    expected.sort();
    EXPECT_EQ(Indexes(stored), expected);
}

TEST_F(Audit, StaticNamesLookUpAndCacheUnderTheNullVersion)
{
    store->SetVersionedTableNames(false);
    const QUuid id = NewKindId();
    ASSERT_TRUE(store->createRecordTable(kProject, QUuid(), kFirm, Stored(id)).success);
    // The table was made under the null version but the update names kVersion. With unversioned
    // names the store must look it up, and remember it, under the null version.
    ASSERT_TRUE(store->UpdateRecordMetadata(kProject, kVersion, kFirm, Appended(id)).success);
    q4pb::RecordMetadata read;
    ASSERT_TRUE(store->GetRecordTable(kProject, QUuid(), kFirm, id, read).success);
    EXPECT_TRUE(Same(read, Appended(id)));
    // The table itself is checked beside the definition: it has the fourth column under the name
    // that carries no version.
    EXPECT_EQ(Rows(db(kProject), "SELECT count(*) FROM pragma_table_info('"
                                     + RecordTableHelper_SQL::RecordTableName(read, QUuid(), false) + "')"),
              QStringList{"4"});
}

// A generic table follows the noun kind its canonical type names; a change
// that cannot be made is returned like the others.
TEST_F(Audit, GenericTablesFollowTheirPrototype)
{
    const QUuid id = NewKindId();
    // The generic table starts without any index; the one it should gain stands in the prototype
    // alone.
    q4pb::RecordMetadata actual = Kind(id, "Generic Valve", {{"FMD_INSTANCE_ID", Field::GUID}, {"FMD_NAME", Field::STRING},
                                                             {"FMD_COUNT", Field::INT}});
    Create(actual, 4);
    q4pb::RecordMetadata prototype = actual;
    // The prototype gets an id that differs from the table's, so the audit can match the two only
    // through the canonical type.
    GuidHelper::ToProto(GuidHelper::kAllOnesId, prototype.mutable_id());
    AddIndex(prototype, "byName", {1});
    RecordFactory::RegisterRecordKindByNoun(prototype, RecordPtr(new Record(prototype)), "audit_noun", QString(),
                                            QString());

    // The project's table registry names the table "generic_valve" of type
    // "audit_noun"; the factory reads it through the registry resolver.
    ASSERT_TRUE(store->SetUpdateVersion(kProject, kVersion).success);
    const q4pb::RecordMetadata registryKind = TableRegistryRecord::BuildMetadata();
    ASSERT_TRUE(store->createRecordTable(kProject, kVersion, kFirm, registryKind).success);
    Record entry(registryKind);
    RecordColumns::WriteGuid(entry, InstanceRecord::FMD_INSTANCE_ID, QUuid::createUuid());
    RecordColumns::WriteText(entry, TableRegistryRecord::FMD_CANONICAL_NAME, "generic_valve");
    RecordColumns::WriteText(entry, TableRegistryRecord::FMD_CANONICAL_TYPE, "audit_noun");
    // Links the entry to the generic table by its id; the canonical type in the same row leads on
    // to the prototype.
    RecordColumns::WriteGuid(entry, TableRegistryRecord::FMD_RMD_ID, id);
    q4pb::Record row;
    entry.ToProto(row);
    ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion, kFirm, registryKind, {row}).success);
    PersistenceManagerGenericRegistryResolver resolver(manager.get());
    // The factory keeps a pointer to a local object, so it has to be set back to null before the
    // test ends.
    RecordFactory::SetGenericRegistryResolver(&resolver);
    RecordFactory::GetRecordFactory(kFirm, kProject);
    // Must run after the entry is inserted and while the resolver is set, since that is how the
    // new entry is read.
    RecordFactoryRefreshHandler().Refresh(kProject);
    RecordFactory::SetGenericRegistryResolver(nullptr);

    ASSERT_TRUE(store->AuditTableDefinitions(kProject, kVersion, kFirm).success);
    EXPECT_EQ(Indexes(actual), QStringList{"IDX_" + Table(actual) + "_byName"});
    // The index has to appear in the registered definition as well, or the next audit would find a
    // difference again.
    EXPECT_EQ(Registered(actual).record_table_info().table_index_size(), 1);

    // A unique index over repeated counts cannot be made: the audit fails
    // with the statement's reason and the table keeps what it had.
    prototype.mutable_record_table_info()->clear_table_index();
    AddIndex(prototype, "uniqueCount", {2}, true);
    RecordFactory::RegisterRecordKindByNoun(prototype, RecordPtr(new Record(prototype)), "audit_noun", QString(),
                                            QString());
    // Taken after the first audit, so it includes the byName index, which must outlive the failed
    // change.
    const QStringList before = Everything(actual);
    const PersistenceManagerResult result = store->AuditTableDefinitions(kProject, kVersion, kFirm);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.startsWith("unable to execute statement 'CREATE UNIQUE INDEX")) << result.reason.toStdString();
    EXPECT_EQ(Everything(actual), before);
}

// Runs the fixture with its MySQL switch on, so the store takes that branch while the checks still
// read an SQLite file.
class MySqlAudit : public Audit {
protected:
    MySqlAudit() : Audit(true) {}
};

TEST_F(MySqlAudit, AnAdditionRunsThroughItsTransformerAndAFailingModifyStopsTheRest)
{
    // Guards the rest: with the SQLite flavour the table would be rebuilt and the failure expected
    // below would not occur.
    ASSERT_EQ(store->GetDatabaseFlavor(), DatabaseFlavor::MySQL);
    const QUuid id = NewKindId();
    const q4pb::RecordMetadata stored = Stored(id);
    Create(stored);
    ASSERT_TRUE(store->UpdateRecordMetadata(kProject, kVersion, kFirm, Appended(id)).success);
    EXPECT_EQ(Columns(stored), (QStringList{"FMD_INSTANCE_ID", "FMD_NAME", "FMD_COUNT", "FMD_COLOUR"}));
    EXPECT_TRUE(Same(Registered(stored), Appended(id)));
    // The column is added to the existing table, so the three rows must still be there.
    EXPECT_EQ(Rows(db(kProject), "SELECT count(*) FROM " + Table(stored)), QStringList{"3"});

    // INT to LONG needs MODIFY COLUMN, which this database does not know:
    // the addition after it does not run and the registry row stays.
    q4pb::RecordMetadata widened = Appended(id);
    // The change to field 2 comes before the added field 4 in the definition, so the statement
    // that fails is met first.
    widened.mutable_field_metadata(2)->set_value_storage_type(Field::LONG);
    Field* added = widened.add_field_metadata();
    added->set_index(4);
    added->set_field_name("FMD_SIZE");
    added->set_value_storage_type(Field::INT);
    const PersistenceManagerResult result = store->UpdateRecordMetadata(kProject, kVersion, kFirm, widened);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains("MODIFY")) << result.reason.toStdString();
    // Four columns and not five: FMD_SIZE was not added after the failure, so the table still
    // agrees with its registry row.
    EXPECT_EQ(Columns(stored).size(), 4);
    EXPECT_TRUE(Same(Registered(stored), Appended(id)));
}

}  // namespace

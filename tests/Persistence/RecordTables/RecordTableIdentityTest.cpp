// A record table stays one table with one registry row through a new type
// name (with or without a new column), a new definition under one of two
// versions, a second creation under a new caption, and names of every
// script: what the running store did, a fresh manager over the same cache
// finds, writes and counts alike.

#include <functional>

#include "RecordTableTestKit.h"

using namespace RecordTableTestKit;
using Field = q4pb::FieldMetadata;

namespace {

// Each case changes a record table, hierarchy or graph through the store and then checks the
// registry rows, the SQL objects and the row counts. The check runs twice, first on the store that
// made the change and then on a new manager opened over the same folder, so a difference between
// what is held in memory and what is on disk shows up. Cache owns the folder and the manager and
// carries the helpers, while the cases are pairs of functions that work on it. Most checks also
// write a row, so the second pass has to expect what the first one added.
const QUuid kProject("{0f0f0f0f-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0f0f0f0f-0000-4000-8000-0000000000ff}");
const QUuid kVersion1("{0f0f0f0f-0000-4000-8000-000000000001}");
const QUuid kVersion2("{0f0f0f0f-0000-4000-8000-000000000002}");
const QUuid kPump("{0f0f0f0f-0000-4000-8000-0000000000c1}");
const QUuid kTree("{0f0f0f0f-0000-4000-8000-0000000000c2}");
const QUuid kLinks("{0f0f0f0f-0000-4000-8000-0000000000c3}");

// The kind under a type name, with its name index, and a rating column
// when asked.
q4pb::RecordMetadata Pump(const char* name, bool rated = false)
{
    // The id stays kPump under every name, which is what makes a new name a rename and not a
    // second kind. The rating comes last, so the positions of the first two fields, and the index
    // on field 1, hold with or without it.
    q4pb::RecordMetadata kind = rated ? Kind(kPump, name, {{"FMD_INSTANCE_ID", Field::GUID}, {"FMD_NAME", Field::STRING},
                                                           {"FMD_RATING", Field::INT}})
                                      : Kind(kPump, name, {{"FMD_INSTANCE_ID", Field::GUID}, {"FMD_NAME", Field::STRING}});
    AddIndex(kind, "byName", {1});
    return kind;
}

QString IdText(const QUuid& id) { return RecordTableHelper_SQL::IdText(id); }

// A manager over one cache folder, opened again at will.
class Cache {
public:
    Cache() { open(); }
    // Builds the manager and takes the store from it, so the store pointer has to be fetched again
    // for each new manager.
    void open()
    {
        QDir().mkpath(directory.path() + "/PersistenceManagerSQL");
        manager = std::make_unique<PersistenceManager_SQL>(directory.path() + "/PersistenceManagerSQL", false,
                                                           QString(), false, nullptr);
        store = dynamic_cast<RecordTablePersistence_SQL*>(manager->GetRecordTablePersistence());
    }
    // The old manager is destroyed first. Calling open alone would construct the new one while the
    // old still had the folder open, and the pass would not start from disk alone. Pointers taken
    // from the store before this call must not be used after it.
    void reopen()
    {
        manager.reset();
        open();
    }
    QSqlDatabase db() { return manager->GetProjectRecordTableDatabase(kProject, DatabaseUse::Write).database; }

    // The flag reports whether the table was registered before the call, so a first creation
    // expects false and a repeated one true. A failed ASSERT leaves just this helper, not the case
    // that called it.
    void ensure(const QUuid& version, const q4pb::RecordMetadata& kind, bool expectRegistered = false)
    {
        bool registered = false;
        const PersistenceManagerResult made = store->EnsureRecordTableCreated(kProject, version, kFirm, kind, registered);
        ASSERT_TRUE(made.success) << made.reason.toStdString();
        EXPECT_EQ(registered, expectRegistered);
    }
    void update(const QUuid& version, const q4pb::RecordMetadata& kind)
    {
        const PersistenceManagerResult updated = store->UpdateRecordMetadata(kProject, version, kFirm, kind);
        ASSERT_TRUE(updated.success) << updated.reason.toStdString();
    }
    // Counts the version's rows, writes one with the stored definition
    // (every column set) and counts again.
    void insertAndCount(const QUuid& version, quint32 before)
    {
        SCOPED_TRACE(version.toString().toStdString());
        q4pb::RecordMetadata stored;
        // Reading the definition back lets one helper serve tables with two or three columns,
        // whatever the case did to them.
        ASSERT_TRUE(store->GetRecordTable(kProject, version, kFirm, kPump, stored).success);
        EXPECT_EQ(store->RecordCount(kProject, version, kFirm, kPump), before);
        q4pb::Record row = Row(stored, {GuidField(QUuid::createUuid()), TextField("written")});
        // The third field is the rating. RenamedKindWithAColumn searches for this 5 to count the
        // rows written here.
        if (stored.field_metadata_size() > 2)
            row.add_field()->set_value_int(5);
        const PersistenceManagerResult written =
            store->InsertRecordTableRecords(kProject, version, kFirm, stored, {row});
        EXPECT_TRUE(written.success) << written.reason.toStdString();
        // The row stays in the table, so the next call for this version has to expect one more.
        EXPECT_EQ(store->RecordCount(kProject, version, kFirm, kPump), before + 1);
    }
    // "version|type name|table name" of the registry rows of the kind.
    QStringList registry() { return Rows(db(), "SELECT project_version, record_type_name, table_name FROM RecordTables "
                                               "ORDER BY project_version"); }
    // "version|name|table name" of a hierarchy or graph registry.
    QStringList registry(const char* table, const char* nameColumn)
    {
        return Rows(db(), QString("SELECT project_version, %1, table_name FROM %2").arg(nameColumn, table));
    }
    // "type name" of the record, hierarchy and graph tables and their
    // indexes, sorted.
    QStringList objects()
    {
        // The first pattern takes in the prefixes GRT_, GRH_ and GRG_ of the three sorts of table,
        // the second their indexes.
        QStringList names = Rows(db(), "SELECT type || ' ' || name FROM sqlite_master WHERE name LIKE 'GR%' OR "
                                       "name LIKE 'IDX%'");
        // Sorting puts every "index" entry before the "table" entries, the order in which the
        // cases list them.
        names.sort();
        return names;
    }
    int columns(const QString& table) { return Rows(db(), "SELECT name FROM pragma_table_info('" + table + "')").size(); }

    // Declared before the manager on purpose: members are destroyed in reverse order, so the
    // manager lets go of its files before the folder is removed.
    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
    RecordTablePersistence_SQL* store = nullptr;
};

// The expected name is computed from the kind and the version, so it follows the type name given
// and has to be asked for with the name the case expects to hold.
QString Table(const q4pb::RecordMetadata& kind, const QUuid& version)
{
    return RecordTableHelper_SQL::RecordTableName(kind, version, true);
}

struct Case {
    const char* name;
    // Runs once per case, before either check.
    std::function<void(Cache&)> act;
    // Run on the store that acted (pass 0) and on a fresh one (pass 1).
    std::function<void(Cache&, int pass)> check;
};

// GoogleTest finds this by the type of its argument and prints the case's name with a failure
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"RenamedKind",
     [](Cache& cache) {
         cache.ensure(kVersion1, Pump("Pump"));
         cache.insertAndCount(kVersion1, 0);
         // A changed type name passed to UpdateRecordMetadata renames the table; the creation of
         // an existing table does not, as a later case shows.
         cache.update(kVersion1, Pump("Water Pump"));
     },
     [](Cache& cache, int pass) {
         const QString table = Table(Pump("Water Pump"), kVersion1);
         // The space in the type name becomes an underscore, and the kind's id and the version's
         // id follow it.
         EXPECT_EQ(table, "GRT_Water_Pump_" + IdText(kPump) + "_" + IdText(kVersion1));
         EXPECT_EQ(cache.registry(), QStringList{kVersion1.toString() + "|Water Pump|" + table});
         // The full list also shows that nothing is left under the old name and that the index was
         // renamed with its table.
         EXPECT_EQ(cache.objects(), (QStringList{"index IDX_" + table + "_byName", "table " + table}));
         // The case stored one row. Pass 0 finds 1 and leaves 2, and pass 1 finds those 2.
         cache.insertAndCount(kVersion1, 1 + pass);
     }},
    {"RenamedKindWithAColumn",
     [](Cache& cache) {
         cache.ensure(kVersion1, Pump("Pump"));
         cache.insertAndCount(kVersion1, 0);
         // The new name and the new column arrive in one update, so the table has to be renamed
         // and widened without losing its row.
         cache.update(kVersion1, Pump("Water Pump", true));
     },
     [](Cache& cache, int pass) {
         const QString table = Table(Pump("Water Pump"), kVersion1);
         EXPECT_EQ(cache.registry(), QStringList{kVersion1.toString() + "|Water Pump|" + table});
         EXPECT_EQ(cache.objects(), (QStringList{"index IDX_" + table + "_byName", "table " + table}));
         EXPECT_EQ(cache.columns(table), 3);
         cache.insertAndCount(kVersion1, 1 + pass);
         // The first row was written before the column existed and does not match. Only the rows
         // of insertAndCount do: 1 in pass 0, 2 in pass 1.
         EXPECT_EQ(Rows(cache.db(), "SELECT count(*) FROM \"" + table + "\" WHERE FMD_RATING = 5"),
                   QStringList{QString::number(1 + pass)});
     }},
    {"OneVersionGainsAColumn",
     [](Cache& cache) {
         cache.ensure(kVersion1, Pump("Pump"));
         cache.ensure(kVersion2, Pump("Pump"));
         // Only the first version is updated; the second has to keep both its table and its stored
         // definition of two columns.
         cache.update(kVersion1, Pump("Pump", true));
     },
     [](Cache& cache, int pass) {
         for (const auto& [version, columns] : {std::pair<QUuid, int>{kVersion1, 3}, {kVersion2, 2}}) {
             q4pb::RecordMetadata stored;
             ASSERT_TRUE(cache.store->GetRecordTable(kProject, version, kFirm, kPump, stored).success);
             EXPECT_EQ(stored.field_metadata_size(), columns);
             EXPECT_EQ(cache.columns(Table(stored, version)), columns);
             // Nothing was written before the checks, so each version starts at 0 and holds 1 in
             // pass 1. A row landing in the other version's table would upset these counts.
             cache.insertAndCount(version, quint32(pass));
         }
     }},
    {"EnsuredAgainUnderANewCaption",
     [](Cache& cache) {
         cache.ensure(kVersion1, Pump("Pump"));
         cache.insertAndCount(kVersion1, 0);
         // The table exists under this kind and version, so the call reports it as registered and
         // the new caption is not taken over.
         cache.ensure(kVersion1, Pump("Water Pump"), true);
     },
     [](Cache& cache, int pass) {
         // The expected name is still built from "Pump", in the registry as in the database.
         const QString table = Table(Pump("Pump"), kVersion1);
         EXPECT_EQ(cache.registry(), QStringList{kVersion1.toString() + "|Pump|" + table});
         EXPECT_EQ(cache.objects(), (QStringList{"index IDX_" + table + "_byName", "table " + table}));
         // The row stored before the second creation is still counted, so the existing table was
         // kept and not made anew.
         cache.insertAndCount(kVersion1, 1 + pass);
     }},
    {"NamesBeyondTheBmpAreCutBetweenCharacters",
     [](Cache& cache) {
         // The name is cut to 16 UTF-16 units. "Equipment Servi" takes 15, and the next character
         // needs two, units 16 and 17, so a plain cut would keep half of it.
         cache.ensure(kVersion1, Pump("Equipment Servi\xf0\x9f\x99\x82 Record"));
         const QString name = QString::fromUtf8("Equipment Servi\xf0\x9f\x99\x82 Record");
         EXPECT_TRUE(cache.store->CreateRecordHierarchy(kProject, kVersion1, kFirm, kTree, name, name).success);
         EXPECT_TRUE(cache.store->CreateRecordGraph(kProject, kVersion1, kFirm, kLinks, name, name).success);
     },
     [](Cache& cache, int pass) {
         const QString suffix = "_" + IdText(kVersion1);
         // The registry keeps the whole type name; the cut applies to the table name alone, which
         // drops the divided character and ends in "Servi".
         EXPECT_EQ(cache.registry(), QStringList{kVersion1.toString() + QString::fromUtf8("|Equipment Servi\xf0\x9f\x99\x82 Record|GRT_Equipment_Servi_") + IdText(kPump) + suffix});
         // Field 2 of "version|name|table name" is the table name.
         EXPECT_EQ(cache.registry("RecordHierarchies", "hierarchy_name").value(0).section('|', 2),
                   "GRH_Equipment_Servi_" + IdText(kTree) + suffix);
         EXPECT_EQ(cache.registry("RecordGraphs", "graph_name").value(0).section('|', 2),
                   "GRG_Equipment_Servi_" + IdText(kLinks) + suffix);
         // One record, one hierarchy and one graph table; the filter leaves their indexes out.
         EXPECT_EQ(cache.objects().filter("table ").size(), 3);
         cache.insertAndCount(kVersion1, quint32(pass));
         // Writing to the hierarchy and the graph shows that their tables can be reached under the
         // shortened names, also by a manager that did not create them.
         EXPECT_TRUE(cache.store->SetParent(kProject, kVersion1, kFirm, kTree, QUuid::createUuid(), QUuid::createUuid(),
                                            "pump").success);
         EXPECT_TRUE(cache.store->CreateGraphLink(kProject, kVersion1, kFirm, kLinks, "pump", QUuid::createUuid(),
                                                  "pump", QUuid::createUuid()).success);
     }},
    {"AsciiAndBmpNamesKeepTheirTableNames",
     [](Cache& cache) {
         cache.ensure(kVersion1, Pump("Equipment Service Record"));
         EXPECT_TRUE(cache.store->CreateRecordHierarchy(kProject, kVersion1, kFirm, kTree,
                                                        QString::fromUtf8("\xc3\x89quipement \xc3\xa9lectrique"), "E")
                         .success);
         EXPECT_TRUE(cache.store->CreateRecordGraph(kProject, kVersion1, kFirm, kLinks,
                                                    QString::fromUtf8("\xe9\x85\x8d\xe7\xae\xa1 links"), "L")
                         .success);
     },
     [](Cache& cache, int pass) {
         const QString suffix = "_" + IdText(kVersion1);
         // The 16 units are "Equipment_" with 10 and "Servic" with 6.
         EXPECT_EQ(cache.registry().value(0).section('|', 2), "GRT_Equipment_Servic_" + IdText(kPump) + suffix);
         // Accented letters count as one unit each and are kept: "Équipement_" takes 11 and
         // "élect" the other 5.
         EXPECT_EQ(cache.registry("RecordHierarchies", "hierarchy_name").value(0).section('|', 2),
                   QString::fromUtf8("GRH_\xc3\x89quipement_\xc3\xa9lect_") + IdText(kTree) + suffix);
         // At 8 units this name is below the limit, so it is kept whole apart from the space.
         EXPECT_EQ(cache.registry("RecordGraphs", "graph_name").value(0).section('|', 2),
                   QString::fromUtf8("GRG_\xe9\x85\x8d\xe7\xae\xa1_links_") + IdText(kLinks) + suffix);
         EXPECT_EQ(cache.objects().filter("table ").size(), 3);
         cache.insertAndCount(kVersion1, quint32(pass));
     }},
    {"LoneSurrogatesAreRefusedWithAReason",
     [](Cache&) {},
     [](Cache& cache, int) {
         // The first name ends in a high surrogate with nothing after it, the second starts with a
         // low one with nothing before it. Neither half is a character that UTF-8 can write.
         for (const QString& name : {QString("Pump ") + QChar(0xD83D), QString(QChar(0xDE42)) + " Pump"}) {
             const PersistenceManagerResult hierarchy =
                 cache.store->CreateRecordHierarchy(kProject, kVersion1, kFirm, kTree, name, "H");
             EXPECT_FALSE(hierarchy.success);
             EXPECT_TRUE(hierarchy.reason.contains("cannot write the table name 'GRH_")) << hierarchy.reason.toStdString();
             const PersistenceManagerResult graph =
                 cache.store->CreateRecordGraph(kProject, kVersion1, kFirm, kLinks, name, "G");
             EXPECT_FALSE(graph.success);
             // The reason shows the surrogate as an escape, since the character itself could not
             // be printed. The name ending in "Pump" is the second one, with DE42.
             EXPECT_TRUE(graph.reason.contains(name.endsWith("Pump") ? "\\uDE42" : "\\uD83D")) << graph.reason.toStdString();
         }
         // A refused name leaves no registry row and no table, so both passes start from the same
         // empty state.
         EXPECT_TRUE(cache.registry("RecordHierarchies", "hierarchy_name").isEmpty());
         EXPECT_TRUE(cache.registry("RecordGraphs", "graph_name").isEmpty());
         EXPECT_TRUE(cache.objects().isEmpty());
     }},
};

class RecordTableIdentity : public testing::TestWithParam<Case> {};

TEST_P(RecordTableIdentity, HoldsInTheRunningStoreAndAFreshOne)
{
    Cache cache;
    // The dynamic_cast gives null for another kind of store; stopping here keeps the cases from
    // using that pointer.
    ASSERT_NE(cache.store, nullptr);
    GetParam().act(cache);
    {
        // The inner block ends this trace before the reopening, so a failure in pass 1 carries
        // just the second label.
        SCOPED_TRACE("the store that acted");
        GetParam().check(cache, 0);
    }
    cache.reopen();
    SCOPED_TRACE("a fresh store");
    GetParam().check(cache, 1);
}

// The case name becomes the last part of the test name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RecordTableIdentity, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

// Record-table store benchmark: 100,000 records of a twelve-column kind
// (entity columns, texts, integers, a double, a timestamp) written by
// ReplaceRecordTableRecords and by InsertRecordTableRecords, read by a
// RECORDS query, by a query of 1% on an indexed column and by queries of
// 10,000 and 40,000 values of one column (and of 40,000 values of which one
// is half a surrogate pair), and deleted by
// DeleteRecordTableRecords. Each is set against a baseline in the same run
// on an identical table: a plain prepared statement binding precomputed
// values in one transaction, or a plain SELECT reading every column.
//
// Then hierarchies and directories of 100,000 nodes: SetParent of every
// entity in one manager transaction against a bound REPLACE loop,
// GetDescendants of the root against its recursive statement read into
// values, and CreateNestedRecordTable against a bound REPLACE loop of the
// same numbers; and LoadDirectory and CreateNestedRecordTable at 10,000 and
// 100,000 rows in random order, as a tree of fan-out 10 and as one chain,
// where ten times the nodes should take about ten times as long. Each of
// these is the best of three runs (nine for the smaller directories, whose
// runs are short enough for the machine's other work to show).
//
// Last, how soon RecordCount refuses each condition its guard refuses, on
// a table of two records (the best of three runs each).
//
// Usage: RecordTableBench [records] [nodes] (defaults 100000 and 100000).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "DateTimeHelper.h"
#include "Directory.h"
#include "RecordFactory.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"

namespace {

using Field = q4pb::FieldMetadata;

const QUuid kProject("{0b0b0b0b-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0b0b0b0b-0000-4000-8000-0000000000ff}");
const QUuid kVersion("{0b0b0b0b-0000-4000-8000-000000000001}");

// A kind of these columns, in order; column 0 is the primary key.
q4pb::RecordMetadata KindOf(const QUuid& id, const char* name,
                            std::initializer_list<std::pair<const char*, Field::FieldValueStorageType>> columns)
{
    q4pb::RecordMetadata kind;
    GuidHelper::ToProto(id, kind.mutable_id());
    kind.set_record_type_name(name);
    for (const auto& [columnName, type] : columns) {
        Field* field = kind.add_field_metadata();
        field->set_index(kind.field_metadata_size() - 1);
        field->set_field_name(columnName);
        field->set_value_storage_type(type);
    }
    kind.mutable_record_table_info()->add_primary_key(0);
    return kind;
}

q4pb::RecordMetadata Kind(const QUuid& id, const char* name)
{
    q4pb::RecordMetadata kind =
        KindOf(id, name,
               {{"FMD_INSTANCE_ID", Field::GUID},      {"FMD_CREATED_DATE", Field::TIMESTAMP},
                {"FMD_CREATED_BY", Field::GUID},       {"FMD_LAST_MODIFIED_DATE", Field::TIMESTAMP},
                {"FMD_LAST_MODIFIED_BY", Field::GUID}, {"FMD_NAME", Field::STRING},
                {"FMD_DESCRIPTION", Field::STRING},    {"FMD_CATEGORY", Field::STRING},
                {"FMD_COUNT", Field::INT},             {"FMD_SIZE", Field::INT},
                {"FMD_WEIGHT", Field::DOUBLE},         {"FMD_DUE", Field::TIMESTAMP}});
    q4pb::TableIndex* index = kind.mutable_record_table_info()->add_table_index();
    index->set_index_name("byCount");
    index->add_column_id(8);
    return kind;
}

QList<q4pb::Record> Records(const q4pb::RecordMetadata& kind, int count)
{
    QList<q4pb::Record> records;
    records.reserve(count);
    q4pb::DateTime time;
    DateTimeHelper::Convert(QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC), time);
    const QUuid author = QUuid::createUuid();
    for (int i = 0; i < count; ++i) {
        q4pb::Record record;
        *record.mutable_type_id() = kind.id();
        GuidHelper::ToProto(QUuid::createUuid(), record.add_field()->mutable_value_guid());
        *record.add_field()->mutable_value_timestamp() = time;
        GuidHelper::ToProto(author, record.add_field()->mutable_value_guid());
        *record.add_field()->mutable_value_timestamp() = time;
        GuidHelper::ToProto(author, record.add_field()->mutable_value_guid());
        record.add_field()->set_value_string("record " + std::to_string(i));
        record.add_field()->set_value_string("a description of some length for record " + std::to_string(i));
        record.add_field()->set_value_string(i % 2 ? "pump" : "valve");
        record.add_field()->set_value_int(i % 100);
        record.add_field()->set_value_int(i);
        record.add_field()->set_value_double(i * 0.5);
        *record.add_field()->mutable_value_timestamp() = time;
        records << record;
    }
    return records;
}

double Seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// The shortest of three runs: the machine's other work adds to a run, it
// never takes away.
double Best(const std::function<void()>& work, int runs = 3)
{
    double best = Seconds(work);
    for (int i = 1; i < runs; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

void Report(const char* what, double store, double baseline, double target)
{
    const double ratio = store / baseline;
    std::printf("%-34s store %7.3f s  baseline %7.3f s  ratio %5.2f (target <= %.1f)%s\n", what, store, baseline,
                ratio, target, ratio <= target ? "" : "  OVER");
}


// ---- hierarchies and directories

const QUuid kEntityKind("{0b0b0b0b-0000-4000-8000-0000000000d1}");
const QUuid kHierarchy("{0b0b0b0b-0000-4000-8000-0000000000d2}");
const QUuid kPlainHierarchy("{0b0b0b0b-0000-4000-8000-0000000000d3}");

// The nested rows written as CreateNestedRecordTable writes them, plainly:
// the table dropped and made anew, then a bound REPLACE loop, in one
// transaction.
void PlainNestedWrite(QSqlDatabase db, const QList<QVariantList>& numbered)
{
    db.transaction();
    QSqlQuery query(db);
    query.exec("DROP TABLE IF EXISTS PlainNested");
    query.exec("CREATE TABLE PlainNested (node_id CHAR(38), name VARCHAR(256), lft INTEGER, rgt INTEGER, "
               "CONSTRAINT pk_gen PRIMARY KEY(node_id))");
    query.prepare("REPLACE INTO PlainNested (node_id, name, lft, rgt) VALUES (:nodeId, :name, :lft, :rgt)");
    for (const QVariantList& row : numbered) {
        query.bindValue(":nodeId", row[0]);
        query.bindValue(":name", row[1]);
        query.bindValue(":lft", row[2]);
        query.bindValue(":rgt", row[3]);
        query.exec();
    }
    db.commit();
}

// Parent positions of `count` nodes: a tree of fan-out 10 (node i below
// node (i - 1) / 10) or one chain; -1 for the top.
std::vector<int> Shape(int count, bool chain)
{
    std::vector<int> parents(size_t(count), -1);
    for (int i = 1; i < count; ++i)
        parents[size_t(i)] = chain ? i - 1 : (i - 1) / 10;
    return parents;
}

q4pb::RecordMetadata TreeKind(const QUuid& id)
{
    return KindOf(id, "Bench Node",
                  {{"FMD_INSTANCE_ID", Field::GUID}, {"FMD_PARENT", Field::GUID}, {"FMD_NAME", Field::STRING}});
}

struct Nodes {
    std::vector<QUuid> ids;
    std::vector<int> parents;
};

Nodes MakeNodes(int count, bool chain)
{
    Nodes nodes{{}, Shape(count, chain)};
    nodes.ids.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        nodes.ids.push_back(QUuid::createUuid());
    return nodes;
}

void Scaling(const char* what, double small, double large)
{
    const double ratio = large / small;
    std::printf("%-46s 10x nodes: %7.3f s -> %7.3f s  ratio %5.2f (target about 10, <= 12)%s\n", what, small, large,
                ratio, ratio <= 12 ? "" : "  OVER");
}

// The rows of a directory table in random order, then LoadDirectory and
// CreateNestedRecordTable of what it loads, each beside its plain
// statements: the three columns read into values, and the nested rows
// written by a bound REPLACE loop.
struct DirectoryTimes {
    double load = 0;
    double plainLoad = 0;
    double nested = 0;
    double plainNested = 0;
};

DirectoryTimes DirectoryRound(RecordTablePersistence_SQL* store, QSqlDatabase db, int count, bool chain, int runs)
{
    DirectoryTimes times;
    const QUuid tableId = QUuid::createUuid();
    q4pb::RecordMetadata kind = TreeKind(tableId);
    bool registered = false;
    if (!store->EnsureRecordTableCreated(kProject, kVersion, kFirm, kind, registered).success)
        return times;
    const Nodes nodes = MakeNodes(count, chain);
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(count + chain));
    QList<q4pb::Record> rows;
    rows.reserve(count);
    for (int i : order) {
        q4pb::Record row;
        *row.mutable_type_id() = kind.id();
        GuidHelper::ToProto(nodes.ids[size_t(i)], row.add_field()->mutable_value_guid());
        q4pb::Field* parent = row.add_field();
        if (nodes.parents[size_t(i)] >= 0)
            GuidHelper::ToProto(nodes.ids[size_t(nodes.parents[size_t(i)])], parent->mutable_value_guid());
        row.add_field()->set_value_string("node " + std::to_string(i));
        rows << row;
    }
    store->InsertRecordTableRecords(kProject, kVersion, kFirm, kind, rows);
    Directory directory;
    QList<QUuid> unplaced, duplicates;
    int skipped = 0;
    times.load = Best(
        [&] {
        store->LoadDirectory(kProject, kVersion, kFirm, tableId, kind.field_metadata(0), kind.field_metadata(1),
                             &kind.field_metadata(2), directory, unplaced, duplicates, skipped);
        },
        runs);
    if (directory.index.size() != count + 1 || !unplaced.isEmpty())
        std::printf("  LoadDirectory placed %d of %d nodes\n", int(directory.index.size()) - 1, count);
    const QString table = "\"" + RecordTableHelper_SQL::RecordTableName(kind, kVersion, true) + "\"";
    times.plainLoad = Best([&] {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec("SELECT \"FMD_INSTANCE_ID\", \"FMD_PARENT\", \"FMD_NAME\" FROM " + table);
        QList<QVariantList> values;
        while (query.next())
            values << QVariantList{query.value(0), query.value(1), query.value(2)};
    }, runs);
    const QUuid nestedId = QUuid::createUuid();
    times.nested = Best([&] { store->CreateNestedRecordTable(kProject, QUuid(), directory, nestedId); }, runs);
    QList<QVariantList> numbered;
    {
        QSqlQuery query(db);
        query.exec("SELECT node_id, name, lft, rgt FROM GRT_Directory_" + RecordTableHelper_SQL::IdText(nestedId));
        while (query.next())
            numbered << QVariantList{query.value(0), query.value(1), query.value(2), query.value(3)};
    }
    times.plainNested = Best([&] { PlainNestedWrite(db, numbered); }, runs);
    return times;
}

void TreeCases(PersistenceManager_SQL& manager, RecordTablePersistence_SQL* store, QSqlDatabase db, int count)
{
    std::printf("\nHierarchies and directories: %d nodes\n", count);
    const q4pb::RecordMetadata kind = TreeKind(kEntityKind);
    RecordFactory::RegisterRecordKindById(kEntityKind, kind, RecordPtr(new Record(kind)), "bench_node", QString(),
                                          QString());
    bool registered = false;
    store->EnsureRecordTableCreated(kProject, kVersion, kFirm, kind, registered);
    const Nodes nodes = MakeNodes(count, false);
    QList<q4pb::Record> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        q4pb::Record row;
        *row.mutable_type_id() = kind.id();
        GuidHelper::ToProto(nodes.ids[size_t(i)], row.add_field()->mutable_value_guid());
        row.add_field();
        row.add_field()->set_value_string("node " + std::to_string(i));
        records << row;
    }
    store->InsertRecordTableRecords(kProject, kVersion, kFirm, kind, records);
    store->CreateRecordHierarchy(kProject, kVersion, kFirm, kHierarchy, "bench", "Bench");
    store->CreateRecordHierarchy(kProject, kVersion, kFirm, kPlainHierarchy, "plain", "Plain");
    auto tableOf = [&](const QUuid& id) {
        QSqlQuery query(db);
        query.prepare("SELECT table_name FROM RecordHierarchies WHERE table_id = ?");
        query.addBindValue(id.toString());
        query.exec();
        query.next();
        return query.value(0).toString();
    };
    const QString plainTable = tableOf(kPlainHierarchy);
    const QUuid top = QUuid::createUuid();
    std::vector<QString> ids, parents;
    for (int i = 0; i < count; ++i) {
        ids.push_back(nodes.ids[size_t(i)].toString());
        parents.push_back(nodes.parents[size_t(i)] < 0 ? top.toString()
                                                       : nodes.ids[size_t(nodes.parents[size_t(i)])].toString());
    }

    const double setParent = Best([&] {
        manager.startTransaction();
        for (int i = 0; i < count; ++i) {
            const int p = nodes.parents[size_t(i)];
            store->SetParent(kProject, kVersion, kFirm, kHierarchy, p < 0 ? top : nodes.ids[size_t(p)],
                             nodes.ids[size_t(i)], "bench_node");
        }
        manager.commitTransaction();
    });
    const double plainReplace = Best([&] {
        db.transaction();
        QSqlQuery query(db);
        query.prepare("REPLACE INTO " + plainTable
                      + " (entity_id, entity_type, parent_id, lft, rgt) VALUES (:entityId, :entityType, :parentId, 0, 0)");
        for (int i = 0; i < count; ++i) {
            query.bindValue(":entityId", ids[size_t(i)]);
            query.bindValue(":entityType", QStringLiteral("bench_node"));
            query.bindValue(":parentId", parents[size_t(i)]);
            query.exec();
        }
        db.commit();
    });
    Report("SetParent (one manager transaction)", setParent, plainReplace, 3.0);

    QSet<q4pb::Record> descendants;
    const double getDescendants = Best([&] {
        descendants.clear();
        store->GetDescendants(kProject, kVersion, kFirm, kHierarchy, nodes.ids[0], "bench_node", descendants);
    });
    const QString table = tableOf(kHierarchy);
    const QString records_ = "\"" + RecordTableHelper_SQL::RecordTableName(kind, kVersion, true) + "\"";
    int plainRows = 0;
    const double plainDescendants = Best([&] {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare("WITH RECURSIVE sub_tree AS ( SELECT * FROM " + table
                      + " WHERE entity_id = :entityId UNION SELECT n.* FROM " + table
                      + " n, sub_tree st WHERE n.parent_id = st.entity_id) SELECT * from " + records_
                      + " t INNER JOIN sub_tree ON sub_tree.entity_id = t.FMD_INSTANCE_ID AND sub_tree.entity_type = "
                        ":childType AND sub_tree.entity_id != :entityId");
        query.bindValue(":entityId", ids[0]);
        query.bindValue(":childType", QStringLiteral("bench_node"));
        query.exec();
        QList<QVariantList> values;
        while (query.next())
            values << QVariantList{query.value(0), query.value(1), query.value(2)};
        plainRows = values.size();
    });
    Report("GetDescendants of the root", getDescendants, plainDescendants, 2.0);
    std::printf("  descendants: %d (plain %d)\n", int(descendants.size()), plainRows);

    // The nested table of the same tree, against the same numbers written
    // by a bound REPLACE loop.
    Directory directory;
    DirNode* root = directory.makeRoot();
    std::vector<DirNode*> made(static_cast<size_t>(count), nullptr);
    for (int i = 0; i < count; ++i) {
        auto* node = new DirNode;
        node->id = nodes.ids[size_t(i)];
        node->name = QString("node %1").arg(i);
        const int p = nodes.parents[size_t(i)];
        directory.attachNode(node, p < 0 ? root : made[size_t(p)]);
        made[size_t(i)] = node;
    }
    const double nested = Best([&] { store->CreateNestedRecordTable(kProject, QUuid(), directory, kHierarchy); });
    const QString nestedTable = "GRT_Directory_" + RecordTableHelper_SQL::IdText(kHierarchy);
    QList<QVariantList> numbered;
    {
        QSqlQuery query(db);
        query.exec("SELECT node_id, name, lft, rgt FROM " + nestedTable);
        while (query.next())
            numbered << QVariantList{query.value(0), query.value(1), query.value(2), query.value(3)};
    }
    const double plainNested = Best([&] { PlainNestedWrite(db, numbered); });
    Report("CreateNestedRecordTable", nested, plainNested, 2.0);

    // Ten times the nodes, in each shape; then the same with a page cache
    // that holds the larger tables, which leaves the time that grows with
    // the nodes themselves.
    const int small = std::max(1, count / 10);
    for (const char* cache : {"default page cache", "64 MiB page cache"}) {
        if (cache[0] == '6')
            QSqlQuery(db).exec("PRAGMA cache_size = -65536");
        std::printf("  %s:\n", cache);
        for (bool chain : {false, true}) {
            const DirectoryTimes smallTimes = DirectoryRound(store, db, small, chain, 9);
            const DirectoryTimes largeTimes = DirectoryRound(store, db, count, chain, 3);
            const QString shape = chain ? QStringLiteral("chain") : QStringLiteral("fan-out 10");
            Scaling(("LoadDirectory, " + shape).toLatin1().constData(), smallTimes.load, largeTimes.load);
            Scaling(("  its plain read, " + shape).toLatin1().constData(), smallTimes.plainLoad, largeTimes.plainLoad);
            Scaling(("CreateNestedRecordTable, " + shape).toLatin1().constData(), smallTimes.nested,
                    largeTimes.nested);
            Scaling(("  its plain write, " + shape).toLatin1().constData(), smallTimes.plainNested,
                    largeTimes.plainNested);
            std::printf("  %-44s %d nodes: %.2f x its plain read; nested %.2f x its plain write\n",
                        ("LoadDirectory, " + shape).toLatin1().constData(), count,
                        largeTimes.load / largeTimes.plainLoad, largeTimes.nested / largeTimes.plainNested);
        }
    }
}

// The conditions RecordCount's guard refuses, each answered 4294967295, and
// how soon: on a table of two records, as the store's tests ask them.
void RefusalTimes(RecordTablePersistence_SQL* store)
{
    const q4pb::RecordMetadata kind = Kind(QUuid("{0b0b0b0b-0000-4000-8000-0000000000c4}"), "Refusal Kind");
    bool registered = false;
    if (!store->EnsureRecordTableCreated(kProject, kVersion, kFirm, kind, registered).success
        || !store->ReplaceRecordTableRecords(kProject, kVersion, kFirm, kind, Records(kind, 2)).success) {
        std::printf("RecordCount refusals: the table could not be made\n");
        return;
    }
    // Ten characters, each "x" made ten again per replace: 100 MB at 7.
    QString grown = "'xxxxxxxxxx'";
    for (int i = 0; i < 7; ++i)
        grown = "replace(" + grown + ", 'x', 'xxxxxxxxxx')";
    const QString conditions[] = {
        "0) UNION ALL SELECT unicode(substr(hex(fts3_tokenizer('simple')),1,1)) ORDER BY 1 DESC --",
        "fts3_tokenizer('evil', x'4141414141414141') IS NOT NULL",
        "length(randomblob(200000000)) > 0",
        "length(printf('%.*c', 900000000, 'x')) > 0",
        "hex(\"FMD_NAME\") != ''",
        "load_extension('libnothing') IS NULL",
        "sqlite_version() != ''",
        "length(" + grown + ") > 0",
    };
    const QUuid table = GuidHelper::FromProto(kind.id());
    std::printf("RecordCount refusals (two records; best of three):\n");
    for (const QString& condition : conditions) {
        quint32 answer = 0;
        const double seconds = Best([&] { answer = store->RecordCount(kProject, kVersion, kFirm, table, condition); });
        std::printf("  %9.3f ms  %s  %s\n", seconds * 1e3, answer == 4294967295u ? "refused " : "ANSWERED",
                    condition.left(70).toUtf8().constData());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int nodes = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir directory;
    const QString folder = directory.path() + QStringLiteral("/PersistenceManagerSQL");
    QDir().mkpath(folder);
    PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
    auto* store = dynamic_cast<RecordTablePersistence_SQL*>(manager.GetRecordTablePersistence());
    QSqlDatabase db = manager.GetProjectRecordTableDatabase(kProject, DatabaseUse::Write).database;

    const q4pb::RecordMetadata kind = Kind(QUuid("{0b0b0b0b-0000-4000-8000-0000000000c1}"), "Bench Kind");
    const q4pb::RecordMetadata plain = Kind(QUuid("{0b0b0b0b-0000-4000-8000-0000000000c2}"), "Plain Kind");
    bool registered = false;
    if (!store->EnsureRecordTableCreated(kProject, kVersion, kFirm, kind, registered).success
        || !store->EnsureRecordTableCreated(kProject, kVersion, kFirm, plain, registered).success)
        return 1;
    const QString plainTable = "\"" + RecordTableHelper_SQL::RecordTableName(plain, kVersion, true) + "\"";
    const QList<q4pb::Record> records = Records(kind, count);

    // The baseline's values, precomputed: the store's own binding of each
    // field type, outside the timing.
    QList<QVariantList> values;
    values.reserve(count);
    for (const q4pb::Record& record : records) {
        QSqlQuery scratch(db);
        scratch.prepare(RecordTableHelper_SQL::InsertStatement("INSERT", plainTable, plain).text());
        RecordTableHelper_SQL::BindRecordValues(scratch, plain, record);
        values << scratch.boundValues().values();
    }
    const QString insertText = "INSERT INTO " + plainTable + " VALUES (" + QString("?,").repeated(11) + "?)";
    auto baselineInsert = [&] {
        db.transaction();
        QSqlQuery query(db);
        query.prepare(insertText);
        for (const QVariantList& row : values) {
            for (int i = 0; i < row.size(); ++i)
                query.bindValue(i, row[i]);
            query.exec();
        }
        db.commit();
    };
    auto baselineDelete = [&] {
        db.transaction();
        QSqlQuery query(db);
        query.prepare("DELETE FROM " + plainTable + " WHERE \"FMD_INSTANCE_ID\" = ?");
        for (const QVariantList& row : values) {
            query.bindValue(0, row[0]);
            query.exec();
        }
        db.commit();
    };
    auto baselineSelect = [&](const QString& condition) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec("SELECT * FROM " + plainTable + condition);
        int rows = 0;
        while (query.next()) {
            for (int i = 0; i < 12; ++i)
                query.value(i);
            ++rows;
        }
        return rows;
    };

    std::printf("RecordTableBench: %d records of twelve columns\n", count);
    const double replace = Seconds([&] { store->ReplaceRecordTableRecords(kProject, kVersion, kFirm, kind, records); });
    const double baselineWrite = Seconds(baselineInsert);
    Report("ReplaceRecordTableRecords", replace, baselineWrite, 1.5);

    RecordTableQuery all;
    all.firmId = kFirm;
    all.projectId = kProject;
    all.versionId = kVersion;
    all.sources.insert("t", GuidHelper::FromProto(kind.id()));
    all.primaryAlias = "t";
    RecordTableQueryResult result;
    const double query = Seconds([&] { store->Query(all, result); });
    int baselineRows = 0;
    const double baselineQuery = Seconds([&] { baselineRows = baselineSelect(QString()); });
    Report("Query RECORDS", query, baselineQuery, 2.0);

    RecordTableQuery some = std::move(*all.CloneQuery());
    some.where = std::make_unique<EvalExpression>(std::make_unique<ColumnRef>("t", "FMD_COUNT"), "=",
                                                  std::make_unique<NumericValue>(7));
    RecordTableQueryResult onePercent;
    const double querySome = Seconds([&] { store->Query(some, onePercent); });
    const double baselineSome = Seconds([&] { baselineSelect(" WHERE \"FMD_COUNT\" = 7"); });
    Report("Query 1% on an indexed column", querySome, baselineSome, 2.0);

    // An OR of one column's equalities with texts, as the extensions
    // resolver writes a look-up by many values: four times the values
    // should take about four times as long.
    // With `halfPair` the last value ends in half a surrogate pair.
    auto manyValues = [&](int values, int& rows, bool halfPair = false) {
        RecordTableQuery byName = std::move(*all.CloneQuery());
        std::vector<std::unique_ptr<QueryExpression>> equalities;
        for (int i = 0; i < values; ++i) {
            QString text = QStringLiteral("record %1").arg(i);
            if (halfPair && i == values - 1)
                text += QChar(0xD800);
            equalities.push_back(std::make_unique<EvalExpression>(std::make_unique<ColumnRef>("t", "FMD_NAME"), "=",
                                                                  std::make_unique<StringValue>(text)));
        }
        byName.where = std::make_unique<BooleanExpression>(std::move(equalities), "OR");
        RecordTableQueryResult found;
        const double seconds = Seconds([&] { store->Query(byName, found); });
        rows = int(found.rows.size());
        return seconds;
    };
    int fewRows = 0, manyRows = 0;
    const double fewValues = manyValues(10000, fewRows);
    const double moreValues = manyValues(40000, manyRows);
    std::printf("%-34s 10,000 values %7.3f s (%d rows)  40,000 values %7.3f s (%d rows)  ratio %5.2f (target <= 6)%s\n",
                "Query of many values", fewValues, fewRows, moreValues, manyRows, moreValues / fewValues,
                moreValues / fewValues <= 6 ? "" : "  OVER");
    // The same 40,000 values with the last one ending in half a pair and
    // without, each the best of three runs taken in turn.
    int plainRows = 0, halfPairRows = 0;
    double plainValues = 1e9, halfPairValues = 1e9;
    for (int run = 0; run < 3; ++run) {
        plainValues = std::min(plainValues, manyValues(40000, plainRows));
        halfPairValues = std::min(halfPairValues, manyValues(40000, halfPairRows, true));
    }
    std::printf("%-34s no half pair %7.3f s (%d rows)  one half pair %7.3f s (%d rows)  ratio %5.2f\n",
                "Query of 40,000 values (best of 3)", plainValues, plainRows, halfPairValues, halfPairRows,
                halfPairValues / plainValues);

    const double remove = Seconds([&] { store->DeleteRecordTableRecords(kProject, kVersion, kFirm, kind, records); });
    const double baselineRemove = Seconds(baselineDelete);
    Report("DeleteRecordTableRecords", remove, baselineRemove, 2.0);

    const double insert = Seconds([&] { store->InsertRecordTableRecords(kProject, kVersion, kFirm, kind, records); });
    baselineDelete();
    const double baselineWriteAgain = Seconds(baselineInsert);
    Report("InsertRecordTableRecords", insert, baselineWriteAgain, 2.0);

    std::printf("rows read: %d and %d (baseline %d); 1%%: %d\n", int(result.rows.size()), baselineRows, baselineRows,
                int(onePercent.rows.size()));

    TreeCases(manager, store, db, nodes);
    RefusalTimes(store);
    return 0;
}

// Record-table store benchmark: 100,000 records of a twelve-column kind
// (entity columns, texts, integers, a double, a timestamp) written by
// ReplaceRecordTableRecords and by InsertRecordTableRecords, read by a
// RECORDS query and by a query of 1% on an indexed column, and deleted by
// DeleteRecordTableRecords. Each is set against a baseline in the same run
// on an identical table: a plain prepared statement binding precomputed
// values in one transaction, or a plain SELECT reading every column.
//
// Usage: RecordTableBench [records] (default 100000).

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"

namespace {

using Field = q4pb::FieldMetadata;

const QUuid kProject("{0b0b0b0b-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0b0b0b0b-0000-4000-8000-0000000000ff}");
const QUuid kVersion("{0b0b0b0b-0000-4000-8000-000000000001}");

q4pb::RecordMetadata Kind(const QUuid& id, const char* name)
{
    q4pb::RecordMetadata kind;
    GuidHelper::ToProto(id, kind.mutable_id());
    kind.set_record_type_name(name);
    const std::pair<const char*, Field::FieldValueStorageType> columns[] = {
        {"FMD_INSTANCE_ID", Field::GUID},      {"FMD_CREATED_DATE", Field::TIMESTAMP},
        {"FMD_CREATED_BY", Field::GUID},       {"FMD_LAST_MODIFIED_DATE", Field::TIMESTAMP},
        {"FMD_LAST_MODIFIED_BY", Field::GUID}, {"FMD_NAME", Field::STRING},
        {"FMD_DESCRIPTION", Field::STRING},    {"FMD_CATEGORY", Field::STRING},
        {"FMD_COUNT", Field::INT},             {"FMD_SIZE", Field::INT},
        {"FMD_WEIGHT", Field::DOUBLE},         {"FMD_DUE", Field::TIMESTAMP}};
    for (const auto& [columnName, type] : columns) {
        Field* field = kind.add_field_metadata();
        field->set_index(kind.field_metadata_size() - 1);
        field->set_field_name(columnName);
        field->set_value_storage_type(type);
    }
    kind.mutable_record_table_info()->add_primary_key(0);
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

void Report(const char* what, double store, double baseline, double target)
{
    const double ratio = store / baseline;
    std::printf("%-34s store %7.3f s  baseline %7.3f s  ratio %5.2f (target <= %.1f)%s\n", what, store, baseline,
                ratio, target, ratio <= target ? "" : "  OVER");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir directory;
    const QString folder = directory.path() + QStringLiteral("/PersistenceManagerSQL");
    QDir().mkpath(folder);
    PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
    auto* store = dynamic_cast<RecordTablePersistence_SQL*>(manager.GetRecordTablePersistence());
    QSqlDatabase db = manager.GetProjectRecordTableDatabase(kProject).database;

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

    const double remove = Seconds([&] { store->DeleteRecordTableRecords(kProject, kVersion, kFirm, kind, records); });
    const double baselineRemove = Seconds(baselineDelete);
    Report("DeleteRecordTableRecords", remove, baselineRemove, 2.0);

    const double insert = Seconds([&] { store->InsertRecordTableRecords(kProject, kVersion, kFirm, kind, records); });
    baselineDelete();
    const double baselineWriteAgain = Seconds(baselineInsert);
    Report("InsertRecordTableRecords", insert, baselineWriteAgain, 2.0);

    std::printf("rows read: %d and %d (baseline %d); 1%%: %d\n", int(result.rows.size()), baselineRows, baselineRows,
                int(onePercent.rows.size()));
    return 0;
}

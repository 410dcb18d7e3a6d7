// The project database's upgrade steps, which the PublicProxyObjects
// database shares below version 56.
//
// Most steps are a list of statements run in one transaction together with
// the new version (the frame): either the whole step lands or nothing of it.
// They are the table kPlainSteps. The steps that measure blobs (17->18,
// 19->20), rebuild tables (20->21, 28->29, 34->35), move the model streams
// into their own databases (56->57) or drop the pending project-diff queues
// (72->73, 74->75) have functions of their own.

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <optional>

#include "ConsoleOutput.h"
#include "DatabaseSchemaSteps.h"
#include "DatabaseSchemaUpdater.h"
#include "PersistenceManager_SQL.h"
#include "SqlIdentifier.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

QString queryError(const QSqlQuery& query) { return PersistenceManager_SQL::GetQueryErrorText(query); }

// Gives "update_Project_v56_to_v57" for 56. The parentheses seen in some messages are added by the
// callers.
QString stepName(int from)
{
    return QStringLiteral("update_Project_v") + QString::number(from) + QStringLiteral("_to_v")
        + QString::number(from + 1);
}

// --- Table definitions the steps create.

#define PRJ_DIFF_STREAM                                                                                          \
    "(id CHAR(38), version CHAR(38), apply_to_version CHAR(38), sequence_num INT, fingerprint BIGINT UNSIGNED, " \
    "byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num))"
// Shared by the 10->11 and 15->16 steps. The later one drops SensorData and makes it again from
// this same text, so its effect is an empty table and not a new layout.
#define PRJ_SENSOR_DATA                                                                                          \
    "CREATE TABLE IF NOT EXISTS SensorData (kiv_sensor_id CHAR(38), sensor_type INTEGER, timestamp VARCHAR(32), " \
    "value_float FLOAT, value_int INTEGER, PRIMARY KEY(kiv_sensor_id, timestamp))"
#define PRJ_SENSOR_DATA_RANGE                                                                                   \
    "CREATE TABLE IF NOT EXISTS SensorDataRange (kiv_sensor_id CHAR(38), range_start VARCHAR(32), range_end " \
    "VARCHAR(32), PRIMARY KEY(kiv_sensor_id))"
// The text stops before the primary key, so that 5->6 can close the table at once while 43->44
// first adds origin_project_id.
#define PRJ_FILE_INFO_COLUMNS                                                                                    \
    "id CHAR(38), version CHAR(38), name VARCHAR(128), file_type VARCHAR(128), logical_path VARCHAR(1000), "      \
    "physical_path_in_cache VARCHAR(1000), num_file_chunks INT, fingerprint BIGINT UNSIGNED, user_id CHAR(38), " \
    "added_on VARCHAR(32)"
// Has to name the columns of PRJ_FILE_INFO_COLUMNS. The 43->44 copy uses it for both target and
// source, so each value goes to the column of its own name, and origin_project_id, which is not
// listed, stays NULL in the copied rows.
#define PRJ_FILE_INFO_NAMES                                                                                     \
    "id, version, name, file_type, logical_path, physical_path_in_cache, num_file_chunks, fingerprint, user_id, " \
    "added_on"
// The 28->29 copy uses these names on both sides. The 2->3 copy uses them for the target only,
// because its source table still has the metadata names: num_metadata_diff_lists lands in
// num_object_property_diff_lists by its position in the list. Changing the order here would mix up
// the counters in that step.
#define PRJ_SGI_COUNTERS                                                                                        \
    "num_node_diff_lists, num_mesh_data_diff_lists, num_object_property_diff_lists, num_baked_node_diff_lists, " \
    "num_baked_mesh_data_diff_lists, num_baked_object_property_diff_lists"

// One SQL statement of a step, with what becomes of the step when it fails.
struct Statement {
    // Null where the text is one that the creation scripts share; statementText then picks it by
    // the step's number.
    const char* sql;
    const char* failure;  // put before the error text
    // ErrorText puts the statement's error after the failure text, Bare returns the failure text
    // alone, and Ignored carries on with the next statement as if nothing had failed.
    enum Tail { ErrorText, Bare, Ignored } tail = ErrorText;
};

// A step that needs nothing but SQL. plainStep finds it by its starting version and runs it in the
// frame.
struct PlainStep {
    // The version the step starts from; the frame writes from + 1. The value must be unique in the
    // table, because findPlain returns the first match.
    int from;
    // Run in list order, and the order matters. A rebuild such as 43->44 renames FileInfo to
    // FileInfo_old, creates FileInfo, copies the rows and drops the old table. Were the create to
    // come first, its IF NOT EXISTS would find the old table and do nothing.
    std::vector<Statement> statements;
    // Tables the step drops or empties without carrying their rows over:
    // when they hold rows, a line says how many and the database's copy made
    // before the run is kept.
    std::vector<const char*> discarded = {};
};

// clang-format off
const std::vector<PlainStep>& plainSteps()
{
    // Built on the first call and kept for the life of the program, so the pointers findPlain
    // hands out stay valid. The numbers have gaps: some steps have functions of their own, and
    // some versions have no entry among the project steps. An entry without statements, such as 4,
    // only moves the version on, here to 5. A database passes through the entries one after
    // another, so an entry may rely on tables made by earlier ones: 18->19 drops the ChartSet that
    // 15->16 created.
    static const std::vector<PlainStep> steps = {
        {1, {{"ALTER TABLE MeshData ADD COLUMN has_strokes BOOLEAN NOT NULL DEFAULT FALSE", "ALTER TABLE failed", Statement::Bare},
             {"ALTER TABLE MeshData ADD COLUMN strokes_protobuf_bytes MEDIUMBLOB", "ALTER TABLE failed", Statement::Bare}}},
        {2, {{"ALTER TABLE SceneGraphInfo RENAME TO SceneGraphInfo_TEMP", "update_Project_v2_to_v3 ALTER TABLE failed: "},
             {"CREATE TABLE IF NOT EXISTS SceneGraphInfo (id CHAR(38), version CHAR(38), previous_version CHAR(38) NOT NULL, "
              "fingerprint BIGINT UNSIGNED NOT NULL DEFAULT 0, has_exploded_tables BOOLEAN NOT NULL DEFAULT FALSE, "
              "has_baked_diff_lists BOOLEAN NOT NULL DEFAULT FALSE, num_node_diff_lists INT NOT NULL DEFAULT 0, "
              "num_mesh_data_diff_lists INT NOT NULL DEFAULT 0, num_object_property_diff_lists INT NOT NULL DEFAULT 0, "
              "num_baked_node_diff_lists INT NOT NULL DEFAULT 0, num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0, "
              "num_baked_object_property_diff_lists INT NOT NULL DEFAULT 0, PRIMARY KEY(id, version))",
              "update_Project_v2_to_v3 ALTER TABLE failed: "},
             {"INSERT INTO SceneGraphInfo (id, version, previous_version, fingerprint, has_exploded_tables, has_baked_diff_lists, "
              PRJ_SGI_COUNTERS ") SELECT id, version, previous_version, fingerprint, has_exploded_tables, has_baked_diff_lists, "
              "num_node_diff_lists, num_mesh_data_diff_lists, num_metadata_diff_lists, num_baked_node_diff_lists, "
              "num_baked_mesh_data_diff_lists, num_baked_metadata_diff_lists FROM SceneGraphInfo_TEMP",
              "update_Project_v2_to_v3 ALTER TABLE failed: "},
             {"DROP TABLE SceneGraphInfo_TEMP", "update_Project_v2_to_v3 ALTER TABLE failed: "},
             {"ALTER TABLE MetadataDiffStream RENAME TO ObjectPropertyDiffStream", "update_Project_v2_to_v3 ALTER TABLE #2 failed: "}}},
        {4, {}},
        {5, {{"CREATE TABLE IF NOT EXISTS FileChunk (id CHAR(38), version CHAR(38), sequence_num INT, protobuf_bytes MEDIUMBLOB, "
              "PRIMARY KEY(id, version, sequence_num))", "update_Project_v5_to_v6: CreateTable_FileChunk() failed: "},
             {"CREATE TABLE IF NOT EXISTS FileInfo (" PRJ_FILE_INFO_COLUMNS ", PRIMARY KEY(id, version))",
              "update_Project_v5_to_v6: CreateTable_FileInfo() failed: "},
             {"CREATE TABLE IF NOT EXISTS DocumentLinks (link_id CHAR(38), doc_id CHAR(38), doc_version CHAR(38), link_type VARCHAR(128), "
              "object_id CHAR(38), tag_category VARCHAR(128), tag_value VARCHAR(128), page_num INT, link_name VARCHAR(128), "
              "PRIMARY KEY(link_id))", "update_Project_v5_to_v6: CreateTable_DocumentLinks failed: "}}},
        {7, {{"CREATE TABLE IF NOT EXISTS ProjectDiffStream (id CHAR(38), version CHAR(38), sequence_num INT, protobuf_bytes MEDIUMBLOB, "
              "fingerprint BIGINT UNSIGNED, PRIMARY KEY(id, version, sequence_num))",
              "update_Project_v7_to_v8: CreateTable_ProjectDiffStream() failed: "}}},
        {8, {{"CREATE TABLE IF NOT EXISTS ProxySet (id CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id))",
              "update_Project_v8_to_v9: CreateTable_ProxySet() failed: "},
             {"ALTER TABLE SceneGraphInfo ADD COLUMN is_proxy BOOLEAN NOT NULL DEFAULT FALSE",
              "update_Project_v8_to_v9: ADD COLUMN is_proxy failed: "}}},
        {9, {{"CREATE TABLE IF NOT EXISTS JunkDrawer (id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version))",
              "update_Project_v9_to_v10: CreateTable_JunkDrawer() failed: "}}},
        {10, {{PRJ_SENSOR_DATA, "update_Project_v10_to_v11: CreateTable_SensorData() failed: "},
              {"CREATE TABLE IF NOT EXISTS SensorDescriptor (kiv_sensor_id CHAR(38), device_id BIGINT UNSIGNED, object_id BIGINT UNSIGNED, "
               "sensor_type INTEGER, name VARCHAR(128), level VARCHAR(128), zone VARCHAR(128), description VARCHAR(256), "
               "kiv_object_id CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(device_id, object_id))",
               "update_Project_v10_to_v11: CreateTable_SensorDescriptor_DEPRECATED() failed: "}}},
        {11, {{PRJ_SENSOR_DATA_RANGE, "update_Project_v11_to_v12: CreateTable_SensorDataRange() failed: "},
              // Fails harmlessly where the column exists.
              {"ALTER TABLE SensorDescriptor ADD COLUMN kiv_sensor_id CHAR(38)", "", Statement::Ignored}}},
        {15, {{"DROP TABLE IF EXISTS SensorDescriptor", "update_Project_v15_to_v16: Drop table SensorDescriptor() failed: "},
              {"CREATE TABLE IF NOT EXISTS BacnetObjectDescriptor (kiv_sensor_id CHAR(38), device_instance BIGINT UNSIGNED, object_type INT, "
               "object_instance BIGINT UNSIGNED, property_id INT, object_index INT, out_of_service INT, name VARCHAR(128), "
               "sensor_type INT, sensor_exists INT, PRIMARY KEY(kiv_sensor_id))",
               "update_Project_v15_to_v16: CreateTable_BacnetObjectDescriptor() failed: "},
              {"DROP TABLE IF EXISTS SensorData", "update_Project_v15_to_v16: Drop table SensorData() failed: "},
              {PRJ_SENSOR_DATA, "update_Project_v15_to_v16: CreateTable_SensorData() failed: "},
              {"CREATE TABLE IF NOT EXISTS SensorInfo (kiv_sensor_id CHAR(38), kiv_object_id CHAR(38), tag_category VARCHAR(128), "
               "tag_value VARCHAR(128), override_name VARCHAR(128), level VARCHAR(128), zone VARCHAR(128), space VARCHAR(128), "
               "PRIMARY KEY(kiv_sensor_id))", "update_project_v15_to_v16: CreateTable_SensorInfo() failed: "},
              {"CREATE TABLE IF NOT EXISTS ChartSet (set_id CHAR(38), name VARCHAR(128), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(set_id))",
               "update_project_v15_to_v16: CreateTable_ChartSet() failed: "},
              {"CREATE TABLE IF NOT EXISTS PollingGroup (polling_group_id CHAR(38) PRIMARY KEY, name VARCHAR(128), interval_secs INT)",
               "update_project_v15_to_v16: CreateTable_PollingGroup() failed: "},
              {"CREATE TABLE IF NOT EXISTS PollingGroupAssociations (kiv_sensor_id CHAR(38), polling_group_id CHAR(38), "
               "PRIMARY KEY(kiv_sensor_id, polling_group_id))",
               "update_project_v15_to_v16: CreateTable_PollingGroupAssociations() failed: "},
              {"DROP TABLE SensorDataRange", "update_project_v15_to_v16: Drop table SensorDataRange failed: "},
              {PRJ_SENSOR_DATA_RANGE, "update_project_v15_to_v16: CreateTable_SensorDataRange() failed: "}},
         {"SensorDescriptor", "SensorData", "SensorDataRange"}},
        {16, {{"ALTER TABLE BacnetObjectDescriptor ADD COLUMN description VARCHAR(256)",
               "update_project_v16_to_v17: Alter table BacnetObjectDescriptor failed: "},
              {"ALTER TABLE PollingGroup ADD COLUMN enabled BOOLEAN NOT NULL DEFAULT TRUE",
               "update_project_v16_to_v17: Alter table PollingGroup failed: "}}},
        {18, {{"CREATE TABLE IF NOT EXISTS PulseChart (chart_id CHAR(38), project_version CHAR(38), name VARCHAR(128) NOT NULL, "
               "PRIMARY KEY(chart_id, project_version))", "update_Project_v18_to_v19: CreateTable_PulseChart() failed: "},
              {"CREATE TABLE IF NOT EXISTS PulseChartSensors (chart_id CHAR(38) NOT NULL, project_version CHAR(38) NOT NULL, "
               "kiv_sensor_id CHAR(38) NOT NULL)", "update_Project_v18_to_v19: CreateTable_PulseChartSensors() failed: "},
              {"DROP TABLE ChartSet", "update_Project_v18_to_v19: Drop table ChartSet failed: "}},
         {"ChartSet"}},
        {21, {{"CREATE TABLE IF NOT EXISTS DPA_DocLibrary (id CHAR(38), version CHAR(38), name VARCHAR(128), logical_path VARCHAR(1000), "
               "project_version CHAR(38) NOT NULL, dpa_type INT NOT NULL)", "update_Project_v21_to_v22 failed: "}}},
        {22, {{"CREATE TABLE IF NOT EXISTS AccessScopeCommand (id CHAR(38), timestamp VARCHAR(32), is_executed BOOLEAN, "
               "protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, timestamp))", "update_Project_v22_to_v23 failed: "},
              {"CREATE TABLE IF NOT EXISTS PendingAccessScopeCommandQueue (id CHAR(38), timestamp VARCHAR(32), PRIMARY KEY(id, timestamp))",
               "update_Project_v22_to_v23 failed: "}}},
        {24, {{"CREATE INDEX IF NOT EXISTS version_index ON MeshDataInfo (version)", "update_Project_v24_to_v25 failed: "}}},
        // Each version's own flag goes to the three flags that replace it.
        {28, {{"ALTER TABLE SceneGraphInfo RENAME TO tmp_SceneGraphInfo", "update_Project_v28_to_v29: modify SceneGraphInfo failed: "},
              {nullptr, "update_Project_v28_to_v29: modify SceneGraphInfo failed: "},  // SqlCreateTableSceneGraphInfo
              {"INSERT INTO SceneGraphInfo (id, version, previous_version, fingerprint, has_baked_diff_lists, " PRJ_SGI_COUNTERS
               ", is_proxy, byte_size, has_exploded_scene_graph_nodes, has_exploded_mesh_data, has_exploded_object_properties) "
               "SELECT id, version, previous_version, fingerprint, has_baked_diff_lists, " PRJ_SGI_COUNTERS ", is_proxy, byte_size, "
               "has_exploded_tables, has_exploded_tables, has_exploded_tables FROM tmp_SceneGraphInfo",
               "update_Project_v28_to_v29: modify SceneGraphInfo failed: "},
              {"DROP TABLE tmp_SceneGraphInfo", "update_Project_v28_to_v29: modify SceneGraphInfo failed: "}}},
        {40, {{"CREATE TABLE IF NOT EXISTS PDFAnnotation (id CHAR(38), doc_id CHAR(38) NOT NULL, doc_version CHAR(38), timestamp "
               "VARCHAR(32) NOT NULL, user_id CHAR(38) NOT NULL, is_hidden BOOLEAN, hidden_by CHAR(38), hidden_date VARCHAR(32), "
               "protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, doc_id))", "update_Project_v40_to_v41 failed: "}}},
        {43, {{"ALTER TABLE FileInfo RENAME TO FileInfo_old", "update_Project_v43_to_v44: failed: "},
              {"CREATE TABLE IF NOT EXISTS FileInfo (" PRJ_FILE_INFO_COLUMNS ", origin_project_id CHAR(38), PRIMARY KEY(id, version))",
               "update_Project_v43_to_v44: failed: "},
              {"INSERT INTO FileInfo (" PRJ_FILE_INFO_NAMES ") SELECT " PRJ_FILE_INFO_NAMES " FROM FileInfo_old",
               "update_Project_v43_to_v44: failed: "},
              {"DROP TABLE FileInfo_old", "update_Project_v43_to_v44: failed: "}}},
        {45, {{"ALTER TABLE FileInfo ADD COLUMN file_size INT", "update_Project_v45_to_v46: failed: "}}},
        // Derived tables: they are built again from the diff streams.
        {51, {{"DROP TABLE ObjectProperty", "update_Project_v51_to_v52: failed: "},
              {"DROP TABLE ObjectPropertyData", "update_Project_v51_to_v52: failed: "},
              {"DROP TABLE ObjectPropertyIdLookup", "update_Project_v51_to_v52: failed: "},
              {"UPDATE SceneGraphInfo SET has_exploded_object_properties = 0", "update_Project_v51_to_v52: failed: "}}},
        {53, {{"DROP TABLE AccessScopeCommand", "update_Project_v53_to_v54: failed: "}}, {"AccessScopeCommand"}},
        {66, {{"CREATE TABLE IF NOT EXISTS ProjectSnapshot (app_name VARCHAR(128), seq_num INTEGER NOT NULL DEFAULT 0, version CHAR(38), "
               "data LONGBLOB, PRIMARY KEY(app_name, seq_num))", "update_Project_v66_to_v67: failed: "},
              {"DELETE FROM ProjectSnapshot", "update_Project_v66_to_v67: failed: "}},
         {"ProjectSnapshot"}},
        {67, {{"CREATE TABLE IF NOT EXISTS ProjectVersion (version CHAR(38), publish_id CHAR(38), idx INTEGER PRIMARY KEY AUTOINCREMENT)",
               "update_Project_v67_to_v68: failed: "},
              {"DROP TABLE Project", "update_Project_v67_to_v68: failed: "},
              {nullptr, "update_Project_v67_to_v68: failed: "}},  // SqlCreateTableProject
         {"Project"}},
        {75, {{"ALTER TABLE DocumentLinks RENAME COLUMN doc_id TO archive_entity_id;",
               "update_Project_v75_to_v76: Alter table DocumentLinks rename column doc_id to archive_entity_id: "},
              {"ALTER TABLE DocumentLinks RENAME COLUMN doc_version TO archive_entity_version;",
               "update_Project_v75_to_v76: Alter table DocumentLinks rename column doc_version to archive_entity_version: "},
              {"ALTER TABLE DocumentLinks ADD COLUMN archive_entity_type VARCHAR(32)",
               "update_Project_v75_to_v76: Alter table DocumentLinks add column archive_entity_type: "},
              {"Update DocumentLinks set archive_entity_type = 'File'",
               "update_Project_v75_to_v76: Update DocumentLinks set archive_entity_type = 'File': "}}},
    };
    return steps;
}
// clang-format on

// The statements whose text the creation scripts share.
QString statementText(int from, const Statement& statement)
{
    // Only the entries 28 and 67 hold a null text. A null in another step would get the Project
    // definition, so a new one needs its own case here.
    if (statement.sql)
        return QString::fromLatin1(statement.sql);
    return QString::fromLatin1(from == 28 ? PersistenceManager_SQL::SqlCreateTableSceneGraphInfo()
                                          : PersistenceManager_SQL::SqlCreateTableProject());
}

// The failure of a step body: its whole reason.
using Failure = std::optional<QString>;

// Runs the statements in order on the caller's query and stops at the first failure that counts.
// An empty list succeeds. It neither begins nor ends a transaction; undoing the statements already
// run is the frame's work.
Failure runStatements(QSqlQuery& query, int from, const std::vector<Statement>& statements)
{
    for (const Statement& statement : statements) {
        // The statement is executed first in either case; Ignored only decides whether its failure
        // matters. The 11->12 step uses this for a column that may already exist.
        if (query.exec(statementText(from, statement)) || statement.tail == Statement::Ignored)
            continue;
        // The connection keeps no text of a failed statement; the
        // statement's own error reads the same ("Error #:...").
        QString reason = QLatin1String(statement.failure);
        // The error has to be read before the query runs something else, as the next statement
        // would replace it.
        if (statement.tail == Statement::ErrorText)
            reason += queryError(query);
        return reason;
    }
    return std::nullopt;
}

// The frame: begin, the body, the new version, commit. A failure anywhere
// rolls the whole step back.
PersistenceManagerResult frame(StepContext& context, int from, const std::function<Failure(QSqlQuery&)>& body)
{
    // The body gets a query inside the open transaction and must not begin, commit or roll back
    // itself. It returns nothing on success, or the complete reason on failure, which is passed on
    // unchanged.
    QSqlDatabase& database = context.database;
    const QString name = stepName(from);
    if (!database.transaction())
        return {false, name + QStringLiteral("() unable to open transaction")};
    Failure failure;
    {
        // The query lives only in this block. It is destroyed before the rollback or the commit,
        // so its last statement no longer holds anything open on the connection. The failure is
        // kept outside as plain text for that reason.
        QSqlQuery query(database);
        failure = body(query);
    }
    if (failure) {
        database.rollback();
        return {false, *failure};
    }
    // Reached only when the body succeeded. The new version goes into the transaction that is
    // still open and is committed with the body's changes.
    return DatabaseSchemaUpdater::writeVersionAndCommit(database, from + 1, name);
}

// Returns null when the table has no such entry. plainStep uses the result without a check, so
// each plainStep<N> listed in ProjectStepEntries needs an entry with from equal to N.
const PlainStep* findPlain(int from)
{
    for (const PlainStep& step : plainSteps())
        if (step.from == from)
            return &step;
    return nullptr;
}

// The rows of the tables a step discards, counted inside its transaction
// (a table that does not exist holds none).
QList<QPair<QString, qint64>> countDiscarded(QSqlQuery& query, const PlainStep& step)
{
    // Only tables that hold rows are returned. A count that fails is passed over and does not fail
    // the step, which covers a table that was never created.
    QList<QPair<QString, qint64>> counts;
    for (const char* table : step.discarded)
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) && query.next()
            && query.value(0).toLongLong() > 0)
            counts.append({QLatin1String(table), query.value(0).toLongLong()});
    // Releases the last SELECT. SQLite refuses to drop a table while a statement is still reading,
    // and the step's DROP statements come next.
    query.finish();
    return counts;
}

// The starting version is a template argument, so that each instance is an ordinary function
// taking just the context and its address can stand in the list of step entries.
template <int From>
PersistenceManagerResult plainStep(StepContext& context)
{
    const PlainStep* step = findPlain(From);
    QList<QPair<QString, qint64>> discarded;
    // The count has to come before the statements, which drop or empty the tables. Both run in the
    // frame's transaction, so the numbers belong to the very rows that go.
    const PersistenceManagerResult result = frame(context, From, [&](QSqlQuery& query) {
        discarded = countDiscarded(query, *step);
        return runStatements(query, From, step->statements);
    });
    // After a failure the rollback has kept the rows, so nothing is reported as lost.
    if (!result.success)
        return result;
    for (const auto& table : discarded) {
        print(stepName(From) + QStringLiteral(": ") + QString::number(table.second) + QStringLiteral(" rows of ")
              + table.first + QStringLiteral(" in ") + context.name
              + QStringLiteral(" are not carried over; the schema update backup keeps them"));
        // The flag is only ever set here, never cleared, so that a loss noted by one step survives
        // the steps that follow it on the same context.
        context.discardsRows = true;
    }
    return result;
}

// --- Byte sizes (17->18, 19->20). An item is a table of one pass or a
// statement on SceneGraphInfo.
struct SizeItem {
    // Exactly one of the two fields is filled in. sizeItems looks at table first and runs
    // statement only when table is null.
    const char* table;      // a pass on this table, or
    const char* statement;  // this statement
};

// Works through the items in order and stops at the first failure. The pass is handed in, so that
// 17->18 can use byteSizeUpdate and 19->20 byteSizeBugFix with the same loop and messages.
Failure sizeItems(QSqlQuery& query, const std::vector<SizeItem>& items,
                  const std::function<bool(QSqlQuery&, const QString&)>& pass, const QString& passFailure,
                  const QString& statementFailure)
{
    QString dots;
    for (const SizeItem& item : items) {
        const bool ok = item.table ? pass(query, QLatin1String(item.table)) : query.exec(QLatin1String(item.statement));
        // passFailure holds a %1 for the table: a failed pass on FileChunk in 17->18 reads
        // "update_Project_v17_to_v18: FileChunk byteSizeUpdate() failed: " and then the error. A
        // failed statement has no table to name and gets the fixed text.
        if (!ok)
            return (item.table ? passFailure.arg(QLatin1String(item.table)) : statementFailure) + queryError(query);
        dots += QLatin1Char('.');
    }
    // One dot stands for each finished item, printed as one line at the end: 12 for 17->18 and 10
    // for 19->20. A step that fails prints none.
    print(dots);
    return std::nullopt;
}

// --- 20->21: protobuf_bytes last. Each table is renamed, made again,
// filled by name and the old one dropped; the three diff streams together.
struct Rebuild {
    const char* table;
    const char* definition;  // inside CREATE TABLE name ( ... )
    // Used for both the target and the source of the copy. Naming the columns makes the copy
    // independent of their order in the old table, which is the very thing this step changes.
    const char* columns;     // the columns copied by name
};

// In each definition protobuf_bytes is the last column. The column list has to hold every column
// of its definition, since one left out would silently take its default or NULL in the copied
// rows.
const Rebuild kRebuilds[] = {
    {"Project",
     "id CHAR(38), version CHAR(38), name VARCHAR(128), created_by CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, "
     "protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version)",
     "id, version, name, created_by, byte_size, protobuf_bytes"},
    {"ProjectDiffStream",
     "id CHAR(38), version CHAR(38), sequence_num INT, fingerprint BIGINT UNSIGNED, byte_size INTEGER NOT NULL "
     "DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num)",
     "id, version, sequence_num, fingerprint, byte_size, protobuf_bytes"},
    {"VisibilityState", "id CHAR(38) PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB",
     "id, byte_size, protobuf_bytes"},
    {"FileChunk",
     "id CHAR(38), version CHAR(38), sequence_num INT, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes "
     "MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num)",
     "id, version, sequence_num, byte_size, protobuf_bytes"},
    {"ProxySet", "id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id)",
     "id, byte_size, protobuf_bytes"},
};
// These three share one definition and one column list. They are renamed, created, filled and
// dropped in four rounds over all three, not table by table.
const char* const kDiffStreams[] = {"SceneGraphNodeDiffStream", "MeshDataDiffStream", "ObjectPropertyDiffStream"};

// Body of the 20->21 step. It treats the five tables of kRebuilds one by one and then the three
// diff streams, all inside the frame's transaction, so a failure in the last table also brings
// back the first.
Failure rebuildProtobufBytesLast(QSqlQuery& query)
{
    const QString failure = QStringLiteral("update_Project_v20_to_v21 failed: ");
    QString dots;
    // Wraps one statement so that the loops below can leave at once with a complete reason. The
    // text is a parameter because creating one of the tables has wording of its own.
    auto run = [&](const QString& statement, const QString& failureText) -> Failure {
        if (query.exec(statement))
            return std::nullopt;
        return failureText + queryError(query);
    };
    for (const Rebuild& rebuild : kRebuilds) {
        const QString table = QLatin1String(rebuild.table);
        const QString old = table + QStringLiteral("_old");
        // For ProxySet this renames it to ProxySet_old, creates ProxySet, copies the rows and
        // drops ProxySet_old. The rename must come first: with the old table still under its name,
        // CREATE TABLE IF NOT EXISTS would leave it in place and the layout would not change.
        for (const QString& statement :
             {QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" RENAME TO ") + old,
              QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table + QStringLiteral(" (")
                  + QLatin1String(rebuild.definition) + QLatin1Char(')'),
              QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + QLatin1String(rebuild.columns)
                  + QStringLiteral(") SELECT ") + QLatin1String(rebuild.columns) + QStringLiteral(" FROM ") + old,
              QStringLiteral("DROP TABLE ") + old})
            if (Failure failed = run(statement, failure))
                return failed;
        dots += QLatin1Char('.');
    }
    const QString columns =
        QStringLiteral("id, version, apply_to_version, sequence_num, fingerprint, byte_size, protobuf_bytes");
    // QString::arg replaces every %1, so one argument gives "ALTER TABLE MeshDataDiffStream RENAME
    // TO MeshDataDiffStream_old".
    for (const char* table : kDiffStreams)
        if (Failure failed = run(QStringLiteral("ALTER TABLE %1 RENAME TO %1_old").arg(QLatin1String(table)), failure))
            return failed;
    for (const char* table : kDiffStreams) {
        const QString text = QLatin1String(table);
        // Only the creation of the first stream table has its own failure text; the other two fall
        // back to the general one.
        const QString failureText = text == QLatin1String("SceneGraphNodeDiffStream")
            ? QStringLiteral("update_Project_v20_to_v21: Create new SceneGraphNodeDiffStream table failed: ")
            : failure;
        if (Failure failed = run(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + text + QStringLiteral(PRJ_DIFF_STREAM),
                                 failureText))
            return failed;
    }
    // The two-argument form of arg fills %1 and %2 in one go, each in both of its places, so the
    // column list is the same for target and source.
    for (const char* table : kDiffStreams)
        if (Failure failed = run(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1_old")
                                     .arg(QLatin1String(table), columns),
                                 failure))
            return failed;
    // The old tables go only after all three copies are done. Each drop adds a dot, so a full run
    // shows eight: five from the single tables and three from here.
    for (const char* table : kDiffStreams) {
        if (Failure failed = run(QStringLiteral("DROP TABLE %1_old").arg(QLatin1String(table)), failure))
            return failed;
        dots += QLatin1Char('.');
    }
    print(QString());
    print(dots);
    return std::nullopt;
}

// --- 34->35: the commands get the key (id, seq_num). The commands of one id
// are numbered 0, 1, ... in timestamp order (they were told apart by their
// timestamps); giving every row 0 would make two commands of one id collide
// and the step could never complete.
Failure renumberAccessScopeCommands(QSqlQuery& query, StepContext& context)
{
    const char* failure = "update_Project_v34_to_v35: failed: ";
    // For one id with commands at 10:00 and 10:05, ROW_NUMBER gives 1 and 2, and the subtraction
    // makes them 0 and 1. rowid settles equal timestamps, so the numbering does not depend on
    // chance. OR IGNORE skips a row that breaks a constraint of the new table instead of ending
    // the step; the counts that follow bring such rows to light.
    const std::vector<Statement> first = {
        {"ALTER TABLE AccessScopeCommand RENAME TO AccessScopeCommand_old", failure},
        {"CREATE TABLE IF NOT EXISTS AccessScopeCommand (id CHAR(38), timestamp VARCHAR(32), seq_num INTEGER NOT NULL "
         "DEFAULT 0, is_executed BOOLEAN, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num))",
         failure},
        {"INSERT OR IGNORE INTO AccessScopeCommand (id, timestamp, seq_num, is_executed, protobuf_bytes) SELECT id, "
         "timestamp, ROW_NUMBER() OVER (PARTITION BY id ORDER BY timestamp, rowid) - 1, is_executed, protobuf_bytes "
         "FROM AccessScopeCommand_old",
         failure},
    };
    if (Failure failed = runStatements(query, 34, first))
        return failed;
    // One row with three numbers: the commands before, those copied, and those with a seq_num
    // above 0. It must run while AccessScopeCommand_old still exists.
    if (!query.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM AccessScopeCommand_old), (SELECT COUNT(*) FROM "
                                   "AccessScopeCommand), (SELECT COUNT(*) FROM AccessScopeCommand WHERE seq_num > 0)"))
        || !query.next())
        return QLatin1String(failure) + queryError(query);
    const qint64 before = query.value(0).toLongLong();
    const qint64 after = query.value(1).toLongLong();
    const qint64 renumbered = query.value(2).toLongLong();
    // Frees the SELECT, so that it does not stand in the way of the DROP at the end.
    query.finish();
    // This is news and not a loss: the commands are all there and only their numbers are new. Two
    // commands of one id count as one renumbered, since the earlier keeps 0.
    if (renumbered > 0)
        print(QStringLiteral("update_Project_v34_to_v35: ") + QString::number(renumbered)
              + QStringLiteral(" access-scope commands of ") + context.name
              + QStringLiteral(" share an id with an earlier one and are numbered after it"));
    // With 5 commands before and 4 after, one was skipped by the copy. The step goes on, but the
    // context is marked, so that the loss is known to the caller.
    if (after < before) {
        print(QStringLiteral("update_Project_v34_to_v35: ") + QString::number(before - after)
              + QStringLiteral(" access-scope commands of ") + context.name
              + QStringLiteral(" could not be carried over; the schema update backup keeps them"));
        context.discardsRows = true;
    }
    return runStatements(query, 34, {{"DROP TABLE AccessScopeCommand_old", failure}});
}

// --- 56->57 helpers.

// Whether the connection's main database has a table of that name.
bool hasTable(QSqlDatabase& database, const QString& table, bool& ok)
{
    // The answer has three cases: ok false means the question could not be answered, and the
    // returned false then says nothing about the table. Callers must look at ok first.
    QSqlQuery query(database);
    ok = query.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
    if (ok) {
        // The name is bound as a value and needs no quoting. The comparison with = is exact and
        // tells upper from lower case.
        query.addBindValue(table);
        ok = query.exec() && query.next();
    }
    return ok && query.value(0).toInt() > 0;
}

// Sets the connection's secure_delete to FAST while it lives, then back.
class SecureDeleteFast {
public:
    // Reads the present setting before changing it, so that the destructor can put it back. The
    // object keeps a reference, so the connection must outlive it.
    explicit SecureDeleteFast(QSqlDatabase& database) : database(database)
    {
        QSqlQuery query(database);
        // SQLite answers 0 for off, 1 for on and 2 for FAST. If the setting cannot be read,
        // previous stays at -1.
        if (query.exec(QStringLiteral("PRAGMA secure_delete")) && query.next())
            previous = query.value(0).toInt();
        query.finish();
        query.exec(QStringLiteral("PRAGMA secure_delete = FAST"));
    }
    ~SecureDeleteFast()
    {
        // With the old value unknown nothing is put back. A 2 is written as the word FAST and 0 or
        // 1 as the number.
        if (previous >= 0)
            QSqlQuery(database).exec(QStringLiteral("PRAGMA secure_delete = ")
                                     + (previous == 2 ? QStringLiteral("FAST") : QString::number(previous)));
    }

private:
    QSqlDatabase& database;
    int previous = -1;
};

// Written by noteRegistration and read by RegisterNewSceneGraphDatabases, both in the backup
// folder. The two must agree on the name and on the line format.
const char* const kRegistrationsFile = "SceneGraphRegistrations";

// Notes a scene-graph database for registration under its firm. Until the
// master reaches 57 it has no SceneGraphDatabases table, and until 70 that
// table has no schema_version column: the registration the manager tries
// when it creates the database fails there, and the run makes it up at its
// end (RegisterNewSceneGraphDatabases). The note is on disk so that a run
// that stops in between leaves it to the next one.
bool noteRegistration(DatabaseSchemaUpdater& updater, const QUuid& sceneGraphId, const QUuid& firmId)
{
    // Only success or failure is returned; the reason from makeFolder is not passed on, and the
    // caller words its own message.
    QString reason;
    if (!updater.backups().makeFolder(reason))
        return false;
    QFile file(updater.backups().folder() + QLatin1String(kRegistrationsFile));
    // Append keeps the lines of earlier streams and runs. A repeated run can note the same
    // database twice, which does no harm, because registration skips one that is already in the
    // master.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // One line per database: the scene-graph id, a space, the firm id. The reader splits at the
    // space, so the order must stay.
    const QByteArray line = (sceneGraphId.toString() + QLatin1Char(' ') + firmId.toString() + QLatin1Char('\n')).toLatin1();
    // Each stage depends on the one before: the full line is written, flush() hands Qt's buffer to
    // the system, and fsync brings it to the disk. Only then does true mean that the note outlasts
    // a crash.
    const bool ok = file.write(line) == line.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    return ok;
}

}  // namespace

namespace DatabaseSchemaSteps {

// Measures the blobs of the tables listed. The order of the two SceneGraphInfo statements is
// fixed, because the column has to be added before it can be set.
PersistenceManagerResult update_Project_v17_to_v18(StepContext& context)
{
    return frame(context, 17, [](QSqlQuery& query) {
        return sizeItems(
            query,
            {{"Project", nullptr},
             {"ProjectDiffStream", nullptr},
             {nullptr, "ALTER TABLE SceneGraphInfo ADD COLUMN byte_size INTEGER NOT NULL DEFAULT 0"},
             // Every version of a model stream counts as 500 bytes.
             {nullptr, "UPDATE SceneGraphInfo SET byte_size = 500"},
             {"SceneGraphNodeDiffStream", nullptr},
             {"MeshDataDiffStream", nullptr},
             {"ObjectPropertyDiffStream", nullptr},
             {"FileChunk", nullptr},
             {"VisibilityState", nullptr},
             {"ChartSet", nullptr},
             {"JunkDrawer", nullptr},
             {"ProxySet", nullptr}},
            &DatabaseSchemaUpdater::byteSizeUpdate, QStringLiteral("update_Project_v17_to_v18: %1 byteSizeUpdate() failed: "),
            QStringLiteral("update_Project_v17_to_v18: SceneGraphInfo alter table failed: "));
    });
}

// Goes over the sizes again with byteSizeBugFix. ChartSet is not in this list, because 18->19 has
// dropped it. On SceneGraphInfo only rows whose size is still 0 get 500; other values are kept.
PersistenceManagerResult update_Project_v19_to_v20(StepContext& context)
{
    // The file name without its folder, taken once before the frame and handed to each pass. The
    // lambda is needed because byteSizeBugFix takes this extra argument, which the pass signature
    // of sizeItems lacks.
    const QString databaseName = QFileInfo(context.database.databaseName()).fileName();
    return frame(context, 19, [&](QSqlQuery& query) {
        return sizeItems(
            query,
            {{"Project", nullptr},
             {"ProjectDiffStream", nullptr},
             {nullptr, "UPDATE SceneGraphInfo SET byte_size = 500 WHERE byte_size = 0"},
             {"SceneGraphNodeDiffStream", nullptr},
             {"MeshDataDiffStream", nullptr},
             {"ObjectPropertyDiffStream", nullptr},
             {"FileChunk", nullptr},
             {"VisibilityState", nullptr},
             {"JunkDrawer", nullptr},
             {"ProxySet", nullptr}},
            [&](QSqlQuery& q, const QString& table) {
                return DatabaseSchemaUpdater::byteSizeBugFix(q, databaseName, table);
            },
            QStringLiteral("update_Project_v19_to_v20: %1 byteSizeBugFix() failed: "),
            QStringLiteral("update_Project_v19_to_v20: SceneGraphInfo update table failed: "));
    });
}

PersistenceManagerResult update_Project_v20_to_v21(StepContext& context)
{
    // The rebuild needs nothing from the context, so the function itself serves as the frame's
    // body.
    return frame(context, 20, &rebuildProtobufBytesLast);
}

PersistenceManagerResult update_Project_v34_to_v35(StepContext& context)
{
    // The lambda brings in the context, which the renumbering needs for the database's name in its
    // messages and for discardsRows.
    return frame(context, 34, [&](QSqlQuery& query) { return renumberAccessScopeCommands(query, context); });
}

// Each model stream into a database of its own. Every model stream is moved
// in a transaction of its own; the copies skip rows an earlier, interrupted
// attempt already moved, so a repeated run completes. The scene-graph tables
// are dropped only when every stream was moved.
PersistenceManagerResult update_Project_v56_to_v57(StepContext& context)
{
    DatabaseSchemaUpdater& updater = context.updater;
    PersistenceManager_SQL& manager = updater.persistenceManager();
    QSqlDatabase& database = context.database;
    const QString name = QStringLiteral("update_Project_v56_to_v57()");
    // Looked up once, since all streams of a project belong to the same firm. It goes both into
    // the note and into the creation of each database.
    const QUuid firmId = manager.LookupFirmIdForProject(context.id);

    // Only a database without SceneGraphInfo has no model streams; any other
    // failure of the listing ends the step before anything is dropped.
    QList<QUuid> streams;
    // Tells a failed lookup from a missing table. Without the distinction, a read error would look
    // like a project without streams, and the frame at the end would drop tables that were never
    // moved.
    bool listed = false;
    const bool hasStreams = hasTable(database, QStringLiteral("SceneGraphInfo"), listed);
    if (!listed)
        return {false, name + QStringLiteral(" listing the model streams failed: ")
                           + PersistenceManager_SQL::GetDatabaseErrorText(database)};
    if (hasStreams) {
        QSqlQuery query(database);
        // DISTINCT, because the table has one row per version of a stream and a stream is moved
        // once, with all its versions.
        if (!query.exec(QStringLiteral("SELECT DISTINCT id FROM SceneGraphInfo")))
            return {false, name + QStringLiteral(" listing the model streams failed: ") + queryError(query)};
        while (query.next()) {
            const QString text = query.value(0).toString();
            const QUuid id = QUuid::fromString(text);
            // QUuid::fromString gives the null id for text it cannot read. Such an id names no
            // scene-graph database, so the stream is reported and left out instead of ending the
            // step.
            if (id.isNull()) {
                // Its rows are dropped with the tables; the backup keeps them.
                print(name + QStringLiteral(" model stream id '") + text + QStringLiteral("' of ") + context.name
                      + QStringLiteral(" is not an identifier; its rows are left in the schema update backup"));
                context.discardsRows = true;
                continue;
            }
            streams.append(id);
        }
    }

    // For each stream the order is: note the registration, create the database, attach it, copy in
    // a transaction, detach. The rows in the project database are not touched here, so stopping at
    // any point in the loop loses nothing.
    for (const QUuid& id : streams) {
        const QString fileName = PersistenceManager_SQL::GetSceneGraphDatabaseName(id);
        const QString path = manager.GetDatabasePath(fileName);
        // Noted before the database is created. If the run stops between the two, the note names a
        // file that does not exist, which the registration skips; the other way round, a database
        // could be left that no note mentions.
        if (!noteRegistration(updater, id, firmId))
            return {false, name + QStringLiteral(" cannot note the registration of ") + fileName};
        {
            // Opening it through the manager makes sure that the file and its tables are there
            // before rows go in. The handle is given up at the end of the block, before the same
            // file is attached to the project's connection.
            const TransactionalDatabase sceneGraph = manager.GetSceneGraphDatabase(id, firmId, DatabaseUse::Write);
            if (!sceneGraph.database.isOpen())
                return {false, name + QStringLiteral(" cannot open or create ") + fileName};
        }
        manager.sqlite_clearConnectionTable(path);

        // Attaching lets one connection copy between the two files with plain INSERT ... SELECT.
        // It is done before the transaction, and detaching after it, since SQLite will not detach
        // a database that an open transaction still uses.
        QSqlQuery attach(database);
        if (!attach.prepare(QStringLiteral("ATTACH DATABASE ? AS sgdb")))
            return {false, queryError(attach)};
        attach.addBindValue(path);
        if (!attach.exec())
            return {false, queryError(attach)};
        attach.finish();
        // Returns an empty string on success and the error otherwise. The paths after a successful
        // attach all have to call it, because the name sgdb must be free before it can be attached
        // again.
        auto detach = [&]() {
            QSqlQuery query(database);
            const bool ok = query.exec(QStringLiteral("DETACH DATABASE sgdb"));
            return ok ? QString() : queryError(query);
        };
        if (!database.transaction()) {
            detach();
            return {false, name + QStringLiteral(" unable to open transaction")};
        }
        QString failure;
        {
            QSqlQuery query(database);
            const QString idText = id.toString();
            // SELECT * copies by position, so both files need the same columns in the same order.
            // The UPDATE sets the has_exploded flags to 0 for all rows of the new file, because
            // only these four tables are copied and the exploded ones, such as MeshData and
            // SceneGraphNode, are not.
            for (const char* statement :
                 {"INSERT OR IGNORE INTO sgdb.SceneGraphInfo SELECT * FROM main.SceneGraphInfo WHERE id = :id",
                  "UPDATE sgdb.SceneGraphInfo SET has_exploded_scene_graph_nodes = 0, has_exploded_mesh_data = 0, "
                  "has_exploded_object_properties = 0",
                  "INSERT OR IGNORE INTO sgdb.SceneGraphNodeDiffStream SELECT * FROM main.SceneGraphNodeDiffStream "
                  "WHERE id = :id",
                  "INSERT OR IGNORE INTO sgdb.MeshDataDiffStream SELECT * FROM main.MeshDataDiffStream WHERE id = :id",
                  "INSERT OR IGNORE INTO sgdb.ObjectPropertyDiffStream SELECT * FROM main.ObjectPropertyDiffStream "
                  "WHERE id = :id"}) {
                const QString text = QLatin1String(statement);
                bool ok = query.prepare(text);
                if (ok) {
                    // The UPDATE has no placeholder, so nothing is bound for it; the four copies
                    // are limited to this stream's id.
                    if (text.contains(QLatin1String(":id")))
                        query.bindValue(QStringLiteral(":id"), idText);
                    ok = query.exec();
                }
                if (!ok) {
                    failure = queryError(query);
                    // The statements after a failed one are not tried; the rollback that follows
                    // also takes back those that had worked for this stream.
                    break;
                }
            }
        }
        if (!failure.isNull()) {
            // Roll back first and detach second, because the transaction still holds the attached
            // database.
            database.rollback();
            detach();
            return {false, failure};
        }
        if (!database.commit()) {
            const QString error = PersistenceManager_SQL::GetDatabaseErrorText(database);
            database.rollback();
            detach();
            return {false, name + QStringLiteral(" unable to close transaction. ") + error};
        }
        // By now the rows are committed. A failed detach still ends the step, as the next stream
        // could not attach under the same name. A later run starts again with this stream and
        // skips its rows.
        const QString detached = detach();
        if (!detached.isEmpty())
            return {false, detached};
        // Lets a Qt program handle its waiting events between two streams, at a point where this
        // loop has no transaction open. Without an application object there are no events to
        // handle.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Every stream is in its database: the tables go, with version 57.
    // Where secure deletion is the connection's default, every freed page
    // of the dropped streams would be zeroed and journaled, several times
    // the cost of moving them; "FAST" zeroes what it can without extra
    // writes, and the file is compacted when the database reaches the
    // current version. The rows live on in the new databases.
    const SecureDeleteFast fast(database);
    // The body only drops, and the frame adds version 57 in the same transaction. IF EXISTS lets a
    // database without model streams, or without some of the exploded tables, pass too. The
    // secure_delete setting is put back after the frame has returned, so it covers the commit as
    // well.
    return frame(context, 56, [](QSqlQuery& query) -> Failure {
        for (const char* table : {"SceneGraphInfo", "SceneGraphNodeDiffStream", "MeshDataDiffStream",
                                  "ObjectPropertyDiffStream", "MeshData", "MeshDataExtents", "MeshDataInfo",
                                  "SceneGraphNode", "SceneGraphNode_Child", "SceneGraphNode_Parent",
                                  "SceneGraphNode_RevitId"})
            if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(table)))
                return queryError(query);
        return std::nullopt;
    });
}

// Drops the queues of local project diffs: only tables named exactly
// "PendingProjectDiffs_" + a project id in file-name form, so that no other
// table whose name merely contains the text goes with them. Unsent diffs
// that go are counted and printed, and the database's backup keeps them.
PersistenceManagerResult dropPendingProjectDiffTables(StepContext& context)
{
    // Static, so the pattern is built once. The anchors at both ends make it match whole names
    // only, and the option admits ids written in capitals.
    static const QRegularExpression pendingName(
        QStringLiteral("^PendingProjectDiffs_[0-9a-f]{8}_[0-9a-f]{4}_[0-9a-f]{4}_[0-9a-f]{4}_[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    QSqlDatabase& database = context.database;
    // This transaction covers the drops alone. The new version is not written here;
    // dropPendingThenBump does that after the commit.
    if (!database.transaction())
        return {false, QStringLiteral("unable to open transaction")};
    // The order inside is fixed: read the error while the query still has it, release the
    // statement, then roll back.
    auto fail = [&](QSqlQuery& query) {
        const QString error = queryError(query);
        query.finish();
        database.rollback();
        return PersistenceManagerResult{false, QStringLiteral("failed: ") + error};
    };
    // names and unsent run in parallel: unsent[i] is the number of rows that names[i] held when it
    // was dropped.
    QStringList names;
    QList<qint64> unsent;
    {
        QSqlQuery query(database);
        // In LIKE an underscore matches any character, so it is escaped to leave out just the
        // names that begin with sqlite_, which SQLite keeps for itself. The exact choice among the
        // rest is made by the pattern.
        if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'sqlite\\_%' ESCAPE '\\' ORDER BY name")))
            return fail(query);
        // All names are collected before the first drop. The same query object is used again
        // below, and the list of tables should not be read while it is being changed.
        while (query.next())
            if (pendingName.match(query.value(0).toString()).hasMatch())
                names << query.value(0).toString();
        for (const QString& table : names) {
            // A table name cannot be bound as a parameter, so it is put into the statement as a
            // quoted identifier.
            const QString quoted =
                *QuoteSqlIdentifier(table, SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::Always);
            // Counted before the drop, since the number is needed for the report afterwards. A
            // failed count ends the step and brings back the tables already dropped.
            if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + quoted) || !query.next())
                return fail(query);
            unsent << query.value(0).toLongLong();
            if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS ") + quoted))
                return fail(query);
        }
    }
    if (!database.commit()) {
        const QString error = PersistenceManager_SQL::GetDatabaseErrorText(database);
        database.rollback();
        return {false, QStringLiteral("unable to close transaction. ") + error};
    }
    // Reported only after the commit, so that a rollback is never announced as a loss. Empty
    // queues go without a word and do not mark the context.
    for (int i = 0; i < names.size(); ++i) {
        if (unsent[i] == 0)
            continue;
        print(QStringLiteral("Dropped ") + QString::number(unsent[i]) + QStringLiteral(" unsent project diffs of ")
              + names[i] + QStringLiteral(" in project ") + context.name
              + QStringLiteral("; the schema update backup keeps them"));
        context.discardsRows = true;
    }
    return PersistenceManagerSuccess;
}

namespace {

// Drops and version are two separate writes. If the version cannot be written after the drops were
// committed, the next attempt finds no queue tables and has only the version left to write. A
// failed drop from 72 reads "update_Project_v72_to_v73() failed: " and then the error.
PersistenceManagerResult dropPendingThenBump(StepContext& context, int from)
{
    const PersistenceManagerResult dropped = dropPendingProjectDiffTables(context);
    if (!dropped.success)
        return {false, stepName(from) + QStringLiteral("() ") + dropped.reason};
    return context.updater.setSchemaVersion(from + 1, context.database);
}

}  // namespace

// The same clearing runs at 72 and again at 74. It looks for the tables afresh each time, so the
// second run takes the queues that exist by then and passes if there are none.
PersistenceManagerResult update_Project_v72_to_v73(StepContext& context) { return dropPendingThenBump(context, 72); }
PersistenceManagerResult update_Project_v74_to_v75(StepContext& context) { return dropPendingThenBump(context, 74); }

// Ties each starting version to its function. The number must equal the template argument of
// plainStep, because the frame writes the version from that argument: {5, &plainStep<5>} leads to
// 6. Versions without an entry, such as 3 or 6, have no step in this list.
std::vector<StepEntry> ProjectStepEntries()
{
    return {
        {1, &plainStep<1>},
        {2, &plainStep<2>},
        {4, &plainStep<4>},
        {5, &plainStep<5>},
        {7, &plainStep<7>},
        {8, &plainStep<8>},
        {9, &plainStep<9>},
        {10, &plainStep<10>},
        {11, &plainStep<11>},
        {15, &plainStep<15>},
        {16, &plainStep<16>},
        {17, &update_Project_v17_to_v18},
        {18, &plainStep<18>},
        {19, &update_Project_v19_to_v20},
        {20, &update_Project_v20_to_v21},
        {21, &plainStep<21>},
        {22, &plainStep<22>},
        {24, &plainStep<24>},
        {28, &plainStep<28>},
        {34, &update_Project_v34_to_v35},
        {40, &plainStep<40>},
        {43, &plainStep<43>},
        {45, &plainStep<45>},
        {51, &plainStep<51>},
        {53, &plainStep<53>},
        {56, &update_Project_v56_to_v57},
        {66, &plainStep<66>},
        {67, &plainStep<67>},
        {71, &update_Project_v71_to_v72},
        {72, &update_Project_v72_to_v73},
        {74, &update_Project_v74_to_v75},
        {75, &plainStep<75>},
    };
}

PersistenceManagerResult RegisterNewSceneGraphDatabases(DatabaseSchemaUpdater& updater)
{
    const QString notePath = updater.backups().folder() + QLatin1String(kRegistrationsFile);
    QFile note(notePath);
    // No file means that no scene-graph database waits for registration, which is the ordinary
    // case and a success.
    if (!note.exists())
        return PersistenceManagerSuccess;
    if (!note.open(QIODevice::ReadOnly | QIODevice::Text))
        return {false, QStringLiteral("RegisterNewSceneGraphDatabases(): cannot read ") + notePath};
    // Skipping empty parts drops the piece after the last line break, so each remaining entry is
    // one note.
    const QStringList lines = QString::fromLatin1(note.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    note.close();
    PersistenceManager_SQL& manager = updater.persistenceManager();
    for (const QString& line : lines) {
        // value() gives an empty string where a line has too few parts, so a line cut short is
        // read as a null id and does not stop the program.
        const QStringList ids = line.split(QLatin1Char(' '));
        const QUuid sceneGraphId = QUuid::fromString(ids.value(0));
        const QUuid firmId = QUuid::fromString(ids.value(1));
        // Passes over lines without a usable scene-graph id, and notes whose database was never
        // created because the run stopped right after writing them.
        if (sceneGraphId.isNull()
            || !updater.hasDatabaseFile(PersistenceManager_SQL::GetSceneGraphDatabaseName(sceneGraphId)))
            continue;
        // Stays false when the lookup itself fails, so the registration is then tried and its own
        // result decides. The block gives up the master handle and the query before the manager
        // registers the database.
        bool registered = false;
        {
            TransactionalDatabase master = manager.GetMasterDatabase();
            QSqlQuery query(master.database);
            if (query.prepare(QStringLiteral("SELECT COUNT(*) FROM SceneGraphDatabases WHERE scene_graph_id = ?"))) {
                query.addBindValue(sceneGraphId.toString());
                registered = query.exec() && query.next() && query.value(0).toInt() > 0;
            }
        }
        // The row may come from an earlier run, from a second note of the same database, or from
        // the moment the database was created.
        if (registered)
            continue;
        // Returning here leaves the note file in place. The next run reads it again, skips the
        // databases registered so far and carries on with this one.
        if (!manager.registerSceneGraphDatabaseWithKIVMaster(sceneGraphId, firmId))
            return {false, QStringLiteral("RegisterNewSceneGraphDatabases(): registering ") + sceneGraphId.toString()
                               + QStringLiteral(" failed")};
        print(QStringLiteral("Registered scene-graph database ") + sceneGraphId.toString()
              + QStringLiteral(" under firm ") + firmId.toString());
    }
    // Removed only after the loop has gone through all lines, so no pending registration is lost
    // with it.
    QFile::remove(notePath);
    return PersistenceManagerSuccess;
}

}  // namespace DatabaseSchemaSteps

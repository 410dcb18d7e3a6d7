// The creation scripts of the six database kinds and the schema version
// stamp. Every script runs in one transaction on the new database's
// connection, so a failed script leaves no table behind.

#include "PersistenceManager_SQL.h"

#include <vector>

#include <QSqlError>

#include "ConsoleOutput.h"

namespace {

void print(const char* text) { ConsoleOutput::PrintLine(text); }

using Statements = std::vector<QByteArray>;

// The lines a script may print. It is filled by position, so the order of the fields matters to
// each script. beginFailure and commitFailure have no default because runScript() prints them
// without a null test.
struct ScriptTexts {
    const char* startLine = nullptr;
    const char* doneLine = nullptr;
    const char* beginFailure;
    const char* commitFailure;
    // Printed with the failing statement's error text; null prints nothing.
    const char* statementFailurePrefix = nullptr;
};

// Runs the statements, the version stamp and the commit as one unit and returns true only when all
// of them succeeded. Statements run in list order, so an index must follow its table. The
// transaction is opened here, so the connection must not already be inside one.
bool runScript(QSqlDatabase& database, const Statements& statements, const ScriptTexts& texts)
{
    if (!database.transaction()) {
        print(texts.beginFailure);
        return false;
    }
    if (texts.startLine)
        print(texts.startLine);
    {
        // The inner block ends the query's life before the version stamp and the commit, so this
        // query holds no open statement when the transaction ends.
        QSqlQuery query(database);
        for (const QByteArray& statement : statements) {
            if (!query.exec(QString::fromLatin1(statement))) {
                // Without a prefix a failed statement shows only in the false result;
                // createKIVMasterTables() is the one script that sets it.
                if (texts.statementFailurePrefix)
                    ConsoleOutput::PrintLine(
                        (QLatin1String(texts.statementFailurePrefix) + PersistenceManager_SQL::GetQueryErrorText(query))
                            .toStdString());
                // The failed statement is released first, because an unfinished one can get in the
                // way of the rollback.
                query.finish();
                database.rollback();
                return false;
            }
        }
    }
    // The stamp belongs to the same transaction, so tables are not committed without their version
    // row, and a failed stamp undoes the tables.
    if (!PersistenceManager_SQL::createSchemaVersionTable(database).success) {
        database.rollback();
        return false;
    }
    if (!database.commit()) {
        print(texts.commitFailure);
        // A failed commit can leave the transaction open; the rollback closes it so that the
        // connection can be used again.
        database.rollback();
        return false;
    }
    if (texts.doneLine)
        print(texts.doneLine);
    return true;
}

const char* const kOpenFailure = "ERROR: problem opening transaction creating database";
const char* const kCommitFailure = "ERROR: problem committing transaction creating database";

// The layout shared by the three diff stream tables of a scene graph database. The key spans id,
// version and sequence_num, so one version can be spread over numbered rows, such as 0, 1 and 2,
// each with its own blob. apply_to_version is outside the key and does not tell rows apart.
QByteArray diffStreamTable(const char* name)
{
    return QByteArray("CREATE TABLE IF NOT EXISTS ") + name
        + " (id CHAR(38), version CHAR(38), apply_to_version CHAR(38), sequence_num INT, fingerprint BIGINT "
          "UNSIGNED, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, "
          "sequence_num))";
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared statement texts

QByteArray PersistenceManager_SQL::SqlCreateTableSchemaVersion()
{
    // The key refuses the same version twice but not two different ones, so the table by itself
    // does not guarantee a single row. WriteSchemaVersion() with replaceExisting keeps it to one,
    // and ReadSchemaVersion() treats more than one as an error.
    return "CREATE TABLE IF NOT EXISTS SchemaVersion (version_num INTEGER NOT NULL DEFAULT 0, "
           "PRIMARY KEY(version_num))";
}

// Used by both the firm directory and the project script, so a junk item can live in either kind
// of database. One shared text keeps the two tables alike.
QByteArray PersistenceManager_SQL::SqlCreateTableJunkDrawer()
{
    return "CREATE TABLE IF NOT EXISTS JunkDrawer (id CHAR(38), version CHAR(38), byte_size INTEGER NOT NULL "
           "DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version))";
}

// Not unique, so several commands may share a publish_id. It names StreamHeadCommand and therefore
// has to come after that table in the firm directory script.
QByteArray PersistenceManager_SQL::SqlCreateIndexShcPublishId()
{
    return "CREATE INDEX IF NOT EXISTS idx_shc_publish_id ON StreamHeadCommand (publish_id)";
}

// Keyed by id and version together, so each version of a project is a row of its own and a new
// version does not displace the older ones.
QByteArray PersistenceManager_SQL::SqlCreateTableProject()
{
    return "CREATE TABLE IF NOT EXISTS Project (id CHAR(38), version CHAR(38), name VARCHAR(128), protobuf_bytes "
           "MEDIUMBLOB, created_by CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(id, version))";
}

// The key is table_name, so a record table is registered once. Hierarchy names are held unique by
// a separate index, which has to be created after this table.
QByteArray PersistenceManager_SQL::SqlCreateTableRecordHierarchies()
{
    return "CREATE TABLE IF NOT EXISTS RecordHierarchies (table_id CHAR(38), project_version CHAR(38), dirty_hash "
           "INTEGER, hierarchy_name VARCHAR(128), display_name VARCHAR(256), table_name VARCHAR(256), local BOOLEAN "
           "NOT NULL DEFAULT 0, PRIMARY KEY(table_name))";
}

// Lets a hierarchy name appear in several project versions but once in each: Floors in versions A
// and B is accepted, while a second Floors in A is refused.
QByteArray PersistenceManager_SQL::SqlCreateIndexRecordHierarchyName()
{
    return "CREATE UNIQUE INDEX IF NOT EXISTS recordHierarchyName ON RecordHierarchies (hierarchy_name, "
           "project_version)";
}

// Matches RecordHierarchies column for column, with graph_name in place of hierarchy_name, and is
// keyed by table_name in the same way.
QByteArray PersistenceManager_SQL::SqlCreateTableRecordGraphs()
{
    return "CREATE TABLE IF NOT EXISTS RecordGraphs (table_id CHAR(38), project_version CHAR(38), dirty_hash "
           "INTEGER, graph_name VARCHAR(128), display_name VARCHAR(256), table_name VARCHAR(256), local BOOLEAN NOT "
           "NULL DEFAULT 0, PRIMARY KEY(table_name))";
}

// Gives graphs the rule hierarchies have: a name may recur in another project version but not
// within the same one.
QByteArray PersistenceManager_SQL::SqlCreateIndexRecordGraphName()
{
    return "CREATE UNIQUE INDEX IF NOT EXISTS recordGraphName ON RecordGraphs (graph_name, project_version)";
}

// Flags and counts default to false or 0, so an insert may leave them out. previous_version is NOT
// NULL without a default, so an insert has to supply it. Plain and baked diff lists are counted in
// separate columns.
QByteArray PersistenceManager_SQL::SqlCreateTableSceneGraphInfo()
{
    return "CREATE TABLE IF NOT EXISTS SceneGraphInfo (id CHAR(38), version CHAR(38), previous_version CHAR(38) "
           "NOT NULL, fingerprint BIGINT UNSIGNED NOT NULL DEFAULT 0, has_exploded_scene_graph_nodes BOOLEAN NOT "
           "NULL DEFAULT FALSE, has_exploded_mesh_data BOOLEAN NOT NULL DEFAULT FALSE, "
           "has_exploded_object_properties BOOLEAN NOT NULL DEFAULT FALSE, has_baked_diff_lists BOOLEAN NOT NULL "
           "DEFAULT FALSE, num_node_diff_lists INT NOT NULL DEFAULT 0, num_mesh_data_diff_lists INT NOT NULL "
           "DEFAULT 0, num_object_property_diff_lists INT NOT NULL DEFAULT 0, num_baked_node_diff_lists INT NOT "
           "NULL DEFAULT 0, num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0, "
           "num_baked_object_property_diff_lists INT NOT NULL DEFAULT 0, is_proxy BOOLEAN NOT NULL DEFAULT FALSE, "
           "byte_size INTEGER NOT NULL DEFAULT 0, guid_generation_mode INT NOT NULL DEFAULT 0, PRIMARY KEY(id, "
           "version))";
}

// ---------------------------------------------------------------------------
// Scripts

bool PersistenceManager_SQL::createKIVMasterTables(QSqlDatabase& database)
{
    // These tables lead from firm, project and scene graph ids to database names, and also hold
    // sessions, users and a key-value lookup. In the three directory tables the id alone is the
    // key, so an id leads to one database. Their schema_version defaults to 0, the same figure
    // ReadSchemaVersion() records for a database without a stamp.
    const Statements statements = {
        "CREATE TABLE IF NOT EXISTS FirmDirectoryDatabases (firm_id CHAR(38), database_name VARCHAR(128), "
        "schema_version INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(firm_id))",
        "CREATE TABLE IF NOT EXISTS ProjectDatabases (project_id CHAR(38), firm_id CHAR(38), database_name "
        "VARCHAR(128), schema_version INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(project_id))",
        "CREATE TABLE IF NOT EXISTS SceneGraphDatabases (scene_graph_id CHAR(38) PRIMARY KEY, firm_id CHAR(38), "
        "database_Name VARCHAR(256), schema_version INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS SessionInfo (id CHAR(38) PRIMARY KEY, user_id CHAR(38), firm_id CHAR(38), "
        "credential_hash INTEGER, start_time VARCHAR(32) NOT NULL, end_time VARCHAR(32), protobuf_bytes BLOB)",
        "CREATE TABLE IF NOT EXISTS Users (id CHAR(38) PRIMARY KEY, firm_id CHAR(38), name VARCHAR(128), email "
        "VARCHAR(64), last_activity_date VARCHAR(32), user_settings MEDIUMBLOB)",
        "CREATE TABLE IF NOT EXISTS GenericLookup (generic_key VARCHAR(100), generic_value VARCHAR(100), "
        "generic_type VARCHAR(100), PRIMARY KEY(generic_key))",
    };
    ScriptTexts texts{nullptr, nullptr, kOpenFailure, kCommitFailure,
                      "ERROR in PersistenceManager_SQL::createKIVMasterTables. "};
    return runScript(database, statements, texts);
}

// AccessScope and AccessGroups have no primary key, so the database accepts repeated rows; the
// index on AccessScope serves lookups by id and version and does not forbid duplicates. Head
// commands are keyed by id and seq_num, so one id can cover several numbered commands. In
// PendingStreamHeadCommandItem pm_item alone is the key, so an item can be listed for one command
// at a time.
bool PersistenceManager_SQL::createFirmDirectoryTables(QSqlDatabase& database)
{
    const Statements statements = {
        "CREATE TABLE IF NOT EXISTS ProjectCatalog (id CHAR(38), version CHAR(38), name VARCHAR(128), "
        "database_name VARCHAR(128), timestamp VARCHAR(32) NOT NULL, created_by CHAR(38) NOT NULL, publish_pending "
        "BOOLEAN DEFAULT FALSE, is_project_group BOOLEAN DEFAULT FALSE, project_group_id CHAR(38), ready_to_load "
        "BOOLEAN DEFAULT FALSE, PRIMARY KEY(id, version))",
        "CREATE TABLE IF NOT EXISTS SceneGraphCatalog (id CHAR(38), version CHAR(38), name VARCHAR(128), "
        "database_name VARCHAR(128), project_id CHAR(38), timestamp VARCHAR(32) NOT NULL, created_by CHAR(38) NOT "
        "NULL, ready_to_load BOOLEAN, created_by_name VARCHAR(64), source_file_name VARCHAR(128), revision_note "
        "VARCHAR(256), source_fingerprint_id CHAR(38), PRIMARY KEY(id, version))",
        "CREATE TABLE IF NOT EXISTS AccessScope (id CHAR(38), version CHAR(38), access_group_id_sync CHAR(38), "
        "access_group_id_read CHAR(38), access_group_id_write CHAR(38))",
        "CREATE INDEX IF NOT EXISTS id_version_pair_index ON AccessScope (id, version)",
        "CREATE TABLE IF NOT EXISTS AccessScopeCommand (id CHAR(38), timestamp VARCHAR(32), seq_num INTEGER NOT "
        "NULL DEFAULT 0, is_executed BOOLEAN, protobuf_bytes MEDIUMBLOB, is_received BOOLEAN NOT NULL DEFAULT "
        "FALSE, PRIMARY KEY(id, seq_num))",
        "CREATE TABLE IF NOT EXISTS AccessGroups (group_id CHAR(38), user_id CHAR(38) DEFAULT NULL, subgroup_id "
        "CHAR(38) DEFAULT NULL)",
        "CREATE TABLE IF NOT EXISTS AccessGroupInfo (group_id CHAR(38) PRIMARY KEY, name VARCHAR(500), "
        "access_group_type INT NOT NULL DEFAULT 0, referent_id CHAR(38))",
        "CREATE TABLE IF NOT EXISTS ProxyObjectCatalog (id CHAR(38) PRIMARY KEY, protobuf_bytes MEDIUMBLOB)",
        "CREATE TABLE IF NOT EXISTS LookLibrary (id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes "
        "MEDIUMBLOB, PRIMARY KEY(id))",
        "CREATE TABLE IF NOT EXISTS Look (id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes BLOB, "
        "PRIMARY KEY(id))",
        "CREATE TABLE IF NOT EXISTS MaterialInfo (id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, "
        "protobuf_bytes BLOB, PRIMARY KEY(id))",
        "CREATE TABLE IF NOT EXISTS RenderRequest (id CHAR(38) PRIMARY KEY, project_id CHAR(38), byte_size INTEGER "
        "NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB)",
        "CREATE TABLE IF NOT EXISTS ImageUpdate (id CHAR(38) PRIMARY KEY, protobuf_bytes BLOB)",
        "CREATE TABLE IF NOT EXISTS Stash (id CHAR(38) PRIMARY KEY, project_id CHAR(38), byte_size INTEGER NOT "
        "NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB)",
        "CREATE TABLE IF NOT EXISTS ConstructionSequence (id CHAR(38) PRIMARY KEY, byte_size INTEGER NOT NULL "
        "DEFAULT 0, protobuf_bytes MEDIUMBLOB)",
        SqlCreateTableJunkDrawer(),
        "CREATE TABLE IF NOT EXISTS ProjectHead (id CHAR(38) PRIMARY KEY, version CHAR(38))",
        "CREATE TABLE IF NOT EXISTS ProjectHeadCommand (id CHAR(38), seq_num INTEGER NOT NULL DEFAULT 0, "
        "project_id CHAR(38), from_project_version CHAR(38), to_project_version CHAR(38), is_executed BOOLEAN "
        "DEFAULT FALSE, is_provisional BOOLEAN DEFAULT TRUE, publish_id CHAR(38), protobuf_bytes MEDIUMBLOB, "
        "PRIMARY KEY(id, seq_num))",
        "CREATE TABLE IF NOT EXISTS StreamHead (id CHAR(38) PRIMARY KEY, version CHAR(38))",
        "CREATE TABLE IF NOT EXISTS StreamHeadCommand (id CHAR(38), seq_num INTEGER NOT NULL DEFAULT 0, stream_id "
        "CHAR(38), from_version CHAR(38), to_version CHAR(38), is_executed BOOLEAN DEFAULT FALSE, is_provisional "
        "BOOLEAN DEFAULT TRUE, publish_id CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num))",
        "CREATE INDEX IF NOT EXISTS stream_id_from_version_index ON StreamHeadCommand (stream_id, from_version)",
        SqlCreateIndexShcPublishId(),
        "CREATE TABLE IF NOT EXISTS PendingStreamHeadCommandItem (shc_id CHAR(38), pm_item VARCHAR(256) PRIMARY "
        "KEY)",
    };
    return runScript(database, statements, ScriptTexts{nullptr, nullptr, kOpenFailure, kCommitFailure});
}

// ProjectVersion.idx is AUTOINCREMENT, so versions are numbered in the order of insertion and a
// number is not reused after a deletion. SensorData allows one row per sensor and timestamp text;
// a plain insert of a second one fails. PulseChartSensors has no key and accepts repeated rows.
// The pending payload queues are not in this list, since their tables are named per user and
// created on first use.
bool PersistenceManager_SQL::createProjectTables(QSqlDatabase& database)
{
    const Statements statements = {
        SqlCreateTableProject(),
        "CREATE TABLE IF NOT EXISTS ProjectDiffStream (id CHAR(38), version CHAR(38), sequence_num INT, "
        "fingerprint BIGINT UNSIGNED, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY "
        "KEY(id, version, sequence_num))",
        "CREATE TABLE IF NOT EXISTS ProjectVersion (version CHAR(38), publish_id CHAR(38), idx INTEGER PRIMARY KEY "
        "AUTOINCREMENT)",
        "CREATE TABLE IF NOT EXISTS VisibilityState (id CHAR(38) PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT "
        "0, protobuf_bytes MEDIUMBLOB)",
        "CREATE TABLE IF NOT EXISTS FileChunk (id CHAR(38), version CHAR(38), sequence_num INT, byte_size INTEGER "
        "NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num))",
        "CREATE TABLE IF NOT EXISTS FileInfo (id CHAR(38), version CHAR(38), name VARCHAR(128), file_type "
        "VARCHAR(128), logical_path VARCHAR(1000), physical_path_in_cache VARCHAR(1000), num_file_chunks INT, "
        "fingerprint BIGINT UNSIGNED, user_id CHAR(38), added_on VARCHAR(32), origin_project_id CHAR(38), "
        "file_size BIGINT, PRIMARY KEY(id, version))",
        "CREATE TABLE IF NOT EXISTS DocumentLinks (link_id CHAR(38), archive_entity_id CHAR(38), "
        "archive_entity_version CHAR(38), link_type VARCHAR(128), object_id CHAR(38), tag_category VARCHAR(128), "
        "tag_value VARCHAR(128), page_num INT, link_name VARCHAR(128), archive_entity_type VARCHAR(32), PRIMARY "
        "KEY(link_id))",
        "CREATE TABLE IF NOT EXISTS ProxySet (id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes "
        "MEDIUMBLOB, PRIMARY KEY(id))",
        "CREATE TABLE IF NOT EXISTS SensorData (kiv_sensor_id CHAR(38), sensor_type INTEGER, timestamp "
        "VARCHAR(32), value_float FLOAT, value_int INTEGER, PRIMARY KEY(kiv_sensor_id, timestamp))",
        "CREATE TABLE IF NOT EXISTS BacnetObjectDescriptor (kiv_sensor_id CHAR(38), device_instance BIGINT "
        "UNSIGNED, object_type INT, object_instance BIGINT UNSIGNED, property_id INT, object_index INT, "
        "out_of_service INT, description VARCHAR(256), name VARCHAR(128), sensor_type INT, sensor_exists INT, "
        "PRIMARY KEY(kiv_sensor_id))",
        "CREATE TABLE IF NOT EXISTS SensorInfo (kiv_sensor_id CHAR(38), kiv_object_id CHAR(38), tag_category "
        "VARCHAR(128), tag_value VARCHAR(128), override_name VARCHAR(128), level VARCHAR(128), zone VARCHAR(128), "
        "space VARCHAR(128), PRIMARY KEY(kiv_sensor_id))",
        "CREATE TABLE IF NOT EXISTS PulseChart (chart_id CHAR(38), project_version CHAR(38), name VARCHAR(128) NOT "
        "NULL, PRIMARY KEY(chart_id, project_version))",
        "CREATE TABLE IF NOT EXISTS PulseChartSensors (chart_id CHAR(38) NOT NULL, project_version CHAR(38) NOT "
        "NULL, kiv_sensor_id CHAR(38) NOT NULL)",
        "CREATE TABLE IF NOT EXISTS PollingGroup (polling_group_id CHAR(38) PRIMARY KEY, name VARCHAR(128), "
        "interval_secs INT, enabled BOOLEAN NOT NULL DEFAULT TRUE)",
        "CREATE TABLE IF NOT EXISTS PollingGroupAssociations (kiv_sensor_id CHAR(38), polling_group_id CHAR(38), "
        "PRIMARY KEY(kiv_sensor_id, polling_group_id))",
        "CREATE TABLE IF NOT EXISTS SensorDataRange (kiv_sensor_id CHAR(38), range_start VARCHAR(32), range_end "
        "VARCHAR(32), PRIMARY KEY(kiv_sensor_id))",
        SqlCreateTableJunkDrawer(),
    };
    // The first text is printed once the transaction is open and the second only after the commit,
    // so a start line with no done line after it marks a run that failed.
    return runScript(database, statements,
                     ScriptTexts{"Starting createProjectTables", "Project tables done", kOpenFailure, kCommitFailure});
}

// Each index directly follows the table it names. RecordTables has no such index, only its
// table_name key, so a record_type_name may occur more than once within a project version.
bool PersistenceManager_SQL::createProjectRecordTables(QSqlDatabase& database)
{
    const Statements statements = {
        "CREATE TABLE IF NOT EXISTS RecordTables (table_id CHAR(38), project_version CHAR(38), dirty_hash INTEGER, "
        "record_type_name VARCHAR(256), table_name VARCHAR(256), protobuf_bytes MEDIUMBLOB, PRIMARY "
        "KEY(table_name))",
        SqlCreateTableRecordHierarchies(),
        SqlCreateIndexRecordHierarchyName(),
        SqlCreateTableRecordGraphs(),
        SqlCreateIndexRecordGraphName(),
    };
    return runScript(database, statements,
                     ScriptTexts{"Starting createProjectRecordTables", "Project record tables done", kOpenFailure,
                                 kCommitFailure});
}

// Besides the three diff streams, nodes and meshes have tables with a row for each id and version.
// MeshDataInfo keeps vertex counts and bounds under the same kind of key, so they can be read
// without fetching a mesh blob. Its index on version is needed because the primary key starts with
// id and does not help a search by version alone.
bool PersistenceManager_SQL::createSceneGraphTables(QSqlDatabase& database)
{
    const Statements statements = {
        SqlCreateTableSceneGraphInfo(),
        diffStreamTable("SceneGraphNodeDiffStream"),
        diffStreamTable("MeshDataDiffStream"),
        diffStreamTable("ObjectPropertyDiffStream"),
        "CREATE TABLE IF NOT EXISTS SceneGraphNode (id CHAR(38), version CHAR(38), protobuf_bytes BLOB, name "
        "VARCHAR(64), meshDataId CHAR(38), minX REAL, minY REAL, minZ REAL, maxX REAL, maxY REAL, maxZ REAL, "
        "is_pm_root BOOLEAN NOT NULL DEFAULT FALSE, PRIMARY KEY(id, version))",
        "CREATE TABLE IF NOT EXISTS MeshData (id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, name "
        "VARCHAR(64), has_strokes BOOLEAN NOT NULL DEFAULT FALSE, strokes_protobuf_bytes MEDIUMBLOB, PRIMARY "
        "KEY(id, version))",
        "CREATE TABLE IF NOT EXISTS MeshDataInfo (id CHAR(38), version CHAR(38), num_verts INTEGER, minX REAL, "
        "minY REAL, minZ REAL, maxX REAL, maxY REAL, maxZ REAL, is_point_cloud BOOLEAN NOT NULL DEFAULT FALSE, "
        "PRIMARY KEY(id, version))",
        "CREATE INDEX IF NOT EXISTS version_index ON MeshDataInfo (version)",
    };
    return runScript(database, statements,
                     ScriptTexts{nullptr, nullptr, "ERROR: problem opening transaction creating sg database",
                                 "ERROR: problem committing transaction creating SG database"});
}

// ---------------------------------------------------------------------------
// Schema version

PersistenceManagerResult PersistenceManager_SQL::createSchemaVersionTable(QSqlDatabase& database)
{
    // Creates the table if needed and replaces its contents with kSchemaVersion. It opens no
    // transaction of its own; in the creation scripts it runs inside the one from runScript().
    QSqlQuery query(database);
    if (!query.exec(QString::fromLatin1(SqlCreateTableSchemaVersion())))
        return {false, GetQueryErrorText(query)};
    return WriteSchemaVersion(database, kSchemaVersion, true);
}

// With replaceExisting a successful call leaves exactly this one row. Without it an earlier row
// stays: adding 4 beside 3 makes the next ReadSchemaVersion() fail on two rows, and adding 3 again
// violates the key. The delete and the insert are two statements, so a caller that needs them to
// succeed or fail together must hold a transaction.
PersistenceManagerResult PersistenceManager_SQL::WriteSchemaVersion(QSqlDatabase& database, int version,
                                                                    bool replaceExisting)
{
    QSqlQuery query(database);
    if (replaceExisting && !query.exec(QStringLiteral("DELETE FROM SchemaVersion")))
        return {false, GetQueryErrorText(query)};
    if (!query.prepare(QStringLiteral("INSERT INTO SchemaVersion (version_num) VALUES (:version_num)")))
        return {false, GetQueryErrorText(query)};
    query.bindValue(QStringLiteral(":version_num"), version);
    if (!query.exec())
        return {false, GetQueryErrorText(query)};
    return PersistenceManagerSuccess;
}

// Reading can write to the database: the table is created when it is absent, and a database
// without a stamp is given version 0, which later reads then find as its row.
PersistenceManagerResult PersistenceManager_SQL::ReadSchemaVersion(QSqlDatabase& database, int& version)
{
    QSqlQuery query(database);
    if (!query.exec(QString::fromLatin1(SqlCreateTableSchemaVersion())))
        return {false, GetQueryErrorText(query)};
    if (!query.exec(QStringLiteral("SELECT version_num FROM SchemaVersion")) || !query.isActive())
        return {false, GetQueryErrorText(query)};
    int rows = 0;
    while (query.next()) {
        bool ok = false;
        const int value = query.value(0).toInt(&ok);
        if (!ok)
            return {false, QStringLiteral("Failed to parse schema version")};
        // Set before the number of rows is known, so after an error version may already have
        // changed and should not be used.
        version = value;
        ++rows;
    }
    if (rows == 1)
        return PersistenceManagerSuccess;
    if (rows > 1)
        return {false, QStringLiteral("Unexpected number of rows")};
    // The SELECT is released before the insert on the same connection. No delete is requested, as
    // the table was just found empty.
    query.finish();
    PersistenceManagerResult written = WriteSchemaVersion(database, 0, false);
    if (written.success)
        version = 0;
    return written;
}

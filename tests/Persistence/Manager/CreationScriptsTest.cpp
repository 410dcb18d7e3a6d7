// The creation scripts of every database kind, the schema version, the
// openers (template copy, failed scripts, empty files) and the registry rows.

#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>

#include "ManagerTestSupport.h"

using ManagerTestSupport::Cache;
using ManagerTestSupport::column;

namespace {

// One object of a script: "table Name: col TYPE [NOT NULL] [DEFAULT x]; ... | pk a, b"
// or "index Name on Table".
using Objects = std::vector<std::string>;

// Shared by every list below, because each kind of database ends with the same version table.
const char* const kSchemaVersionTable = "table SchemaVersion: version_num INTEGER NOT NULL DEFAULT 0 | pk version_num";

// The lists are compared with the result of describe() element by element, so the order of the
// entries is the order of creation, and types, defaults and letter case must match the script's
// text. Moving a table in a script means moving it here too. ScriptsAreAtomic also relies on
// SessionInfo being the fourth table of this list.
const Objects kMaster = {
    "table FirmDirectoryDatabases: firm_id CHAR(38); database_name VARCHAR(128); schema_version INTEGER NOT NULL "
    "DEFAULT 0 | pk firm_id",
    "table ProjectDatabases: project_id CHAR(38); firm_id CHAR(38); database_name VARCHAR(128); schema_version "
    "INTEGER NOT NULL DEFAULT 0 | pk project_id",
    "table SceneGraphDatabases: scene_graph_id CHAR(38); firm_id CHAR(38); database_Name VARCHAR(256); "
    "schema_version INTEGER NOT NULL DEFAULT 0 | pk scene_graph_id",
    "table SessionInfo: id CHAR(38); user_id CHAR(38); firm_id CHAR(38); credential_hash INTEGER; start_time "
    "VARCHAR(32) NOT NULL; end_time VARCHAR(32); protobuf_bytes BLOB | pk id",
    "table Users: id CHAR(38); firm_id CHAR(38); name VARCHAR(128); email VARCHAR(64); last_activity_date "
    "VARCHAR(32); user_settings MEDIUMBLOB | pk id",
    "table GenericLookup: generic_key VARCHAR(100); generic_value VARCHAR(100); generic_type VARCHAR(100) | pk "
    "generic_key",
    kSchemaVersionTable,
};

// A table without a primary key ends in "| pk " with the trailing space, as AccessScope does,
// because describe() writes that part even when there are no key columns. Key columns show NOT
// NULL only where the script says so, since SQLite does not imply it for a key such as CHAR(38).
const Objects kFirmDirectory = {
    "table ProjectCatalog: id CHAR(38); version CHAR(38); name VARCHAR(128); database_name VARCHAR(128); timestamp "
    "VARCHAR(32) NOT NULL; created_by CHAR(38) NOT NULL; publish_pending BOOLEAN DEFAULT FALSE; is_project_group "
    "BOOLEAN DEFAULT FALSE; project_group_id CHAR(38); ready_to_load BOOLEAN DEFAULT FALSE | pk id, version",
    "table SceneGraphCatalog: id CHAR(38); version CHAR(38); name VARCHAR(128); database_name VARCHAR(128); "
    "project_id CHAR(38); timestamp VARCHAR(32) NOT NULL; created_by CHAR(38) NOT NULL; ready_to_load BOOLEAN; "
    "created_by_name VARCHAR(64); source_file_name VARCHAR(128); revision_note VARCHAR(256); source_fingerprint_id "
    "CHAR(38) | pk id, version",
    "table AccessScope: id CHAR(38); version CHAR(38); access_group_id_sync CHAR(38); access_group_id_read "
    "CHAR(38); access_group_id_write CHAR(38) | pk ",
    "index id_version_pair_index on AccessScope",
    "table AccessScopeCommand: id CHAR(38); timestamp VARCHAR(32); seq_num INTEGER NOT NULL DEFAULT 0; is_executed "
    "BOOLEAN; protobuf_bytes MEDIUMBLOB; is_received BOOLEAN NOT NULL DEFAULT FALSE | pk id, seq_num",
    "table AccessGroups: group_id CHAR(38); user_id CHAR(38) DEFAULT NULL; subgroup_id CHAR(38) DEFAULT NULL | pk ",
    "table AccessGroupInfo: group_id CHAR(38); name VARCHAR(500); access_group_type INT NOT NULL DEFAULT 0; "
    "referent_id CHAR(38) | pk group_id",
    "table ProxyObjectCatalog: id CHAR(38); protobuf_bytes MEDIUMBLOB | pk id",
    "table LookLibrary: id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes MEDIUMBLOB | pk id",
    "table Look: id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes BLOB | pk id",
    "table MaterialInfo: id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes BLOB | pk id",
    "table RenderRequest: id CHAR(38); project_id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes "
    "MEDIUMBLOB | pk id",
    "table ImageUpdate: id CHAR(38); protobuf_bytes BLOB | pk id",
    "table Stash: id CHAR(38); project_id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes MEDIUMBLOB "
    "| pk id",
    "table ConstructionSequence: id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes MEDIUMBLOB | pk "
    "id",
    "table JunkDrawer: id CHAR(38); version CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes "
    "MEDIUMBLOB | pk id, version",
    "table ProjectHead: id CHAR(38); version CHAR(38) | pk id",
    "table ProjectHeadCommand: id CHAR(38); seq_num INTEGER NOT NULL DEFAULT 0; project_id CHAR(38); "
    "from_project_version CHAR(38); to_project_version CHAR(38); is_executed BOOLEAN DEFAULT FALSE; is_provisional "
    "BOOLEAN DEFAULT TRUE; publish_id CHAR(38); protobuf_bytes MEDIUMBLOB | pk id, seq_num",
    "table StreamHead: id CHAR(38); version CHAR(38) | pk id",
    "table StreamHeadCommand: id CHAR(38); seq_num INTEGER NOT NULL DEFAULT 0; stream_id CHAR(38); from_version "
    "CHAR(38); to_version CHAR(38); is_executed BOOLEAN DEFAULT FALSE; is_provisional BOOLEAN DEFAULT TRUE; "
    "publish_id CHAR(38); protobuf_bytes MEDIUMBLOB | pk id, seq_num",
    "index stream_id_from_version_index on StreamHeadCommand",
    "index idx_shc_publish_id on StreamHeadCommand",
    "table PendingStreamHeadCommandItem: shc_id CHAR(38); pm_item VARCHAR(256) | pk pm_item",
    kSchemaVersionTable,
};

// Besides the test of all kinds, this list is what a project must look like after its script has
// run twice, after an empty file was found in its place, and after a failed first attempt.
const Objects kProject = {
    "table Project: id CHAR(38); version CHAR(38); name VARCHAR(128); protobuf_bytes MEDIUMBLOB; created_by "
    "CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0 | pk id, version",
    "table ProjectDiffStream: id CHAR(38); version CHAR(38); sequence_num INT; fingerprint BIGINT UNSIGNED; "
    "byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes MEDIUMBLOB | pk id, version, sequence_num",
    "table ProjectVersion: version CHAR(38); publish_id CHAR(38); idx INTEGER | pk idx",
    "table VisibilityState: id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes MEDIUMBLOB | pk id",
    "table FileChunk: id CHAR(38); version CHAR(38); sequence_num INT; byte_size INTEGER NOT NULL DEFAULT 0; "
    "protobuf_bytes MEDIUMBLOB | pk id, version, sequence_num",
    "table FileInfo: id CHAR(38); version CHAR(38); name VARCHAR(128); file_type VARCHAR(128); logical_path "
    "VARCHAR(1000); physical_path_in_cache VARCHAR(1000); num_file_chunks INT; fingerprint BIGINT UNSIGNED; user_id "
    "CHAR(38); added_on VARCHAR(32); origin_project_id CHAR(38); file_size BIGINT | pk id, version",
    "table DocumentLinks: link_id CHAR(38); archive_entity_id CHAR(38); archive_entity_version CHAR(38); link_type "
    "VARCHAR(128); object_id CHAR(38); tag_category VARCHAR(128); tag_value VARCHAR(128); page_num INT; link_name "
    "VARCHAR(128); archive_entity_type VARCHAR(32) | pk link_id",
    "table ProxySet: id CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes MEDIUMBLOB | pk id",
    "table SensorData: kiv_sensor_id CHAR(38); sensor_type INTEGER; timestamp VARCHAR(32); value_float FLOAT; "
    "value_int INTEGER | pk kiv_sensor_id, timestamp",
    "table BacnetObjectDescriptor: kiv_sensor_id CHAR(38); device_instance BIGINT UNSIGNED; object_type INT; "
    "object_instance BIGINT UNSIGNED; property_id INT; object_index INT; out_of_service INT; description "
    "VARCHAR(256); name VARCHAR(128); sensor_type INT; sensor_exists INT | pk kiv_sensor_id",
    "table SensorInfo: kiv_sensor_id CHAR(38); kiv_object_id CHAR(38); tag_category VARCHAR(128); tag_value "
    "VARCHAR(128); override_name VARCHAR(128); level VARCHAR(128); zone VARCHAR(128); space VARCHAR(128) | pk "
    "kiv_sensor_id",
    "table PulseChart: chart_id CHAR(38); project_version CHAR(38); name VARCHAR(128) NOT NULL | pk chart_id, "
    "project_version",
    "table PulseChartSensors: chart_id CHAR(38) NOT NULL; project_version CHAR(38) NOT NULL; kiv_sensor_id CHAR(38) "
    "NOT NULL | pk ",
    "table PollingGroup: polling_group_id CHAR(38); name VARCHAR(128); interval_secs INT; enabled BOOLEAN NOT NULL "
    "DEFAULT TRUE | pk polling_group_id",
    "table PollingGroupAssociations: kiv_sensor_id CHAR(38); polling_group_id CHAR(38) | pk kiv_sensor_id, "
    "polling_group_id",
    "table SensorDataRange: kiv_sensor_id CHAR(38); range_start VARCHAR(32); range_end VARCHAR(32) | pk "
    "kiv_sensor_id",
    "table JunkDrawer: id CHAR(38); version CHAR(38); byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes "
    "MEDIUMBLOB | pk id, version",
    kSchemaVersionTable,
};

// SQLite reports a default as the text written in the script, so "DEFAULT 0" on the local columns
// here and "DEFAULT FALSE" in the other lists are different strings and cannot be swapped.
const Objects kRecordTables = {
    "table RecordTables: table_id CHAR(38); project_version CHAR(38); dirty_hash INTEGER; record_type_name "
    "VARCHAR(256); table_name VARCHAR(256); protobuf_bytes MEDIUMBLOB | pk table_name",
    "table RecordHierarchies: table_id CHAR(38); project_version CHAR(38); dirty_hash INTEGER; hierarchy_name "
    "VARCHAR(128); display_name VARCHAR(256); table_name VARCHAR(256); local BOOLEAN NOT NULL DEFAULT 0 | pk "
    "table_name",
    "index recordHierarchyName on RecordHierarchies",
    "table RecordGraphs: table_id CHAR(38); project_version CHAR(38); dirty_hash INTEGER; graph_name VARCHAR(128); "
    "display_name VARCHAR(256); table_name VARCHAR(256); local BOOLEAN NOT NULL DEFAULT 0 | pk table_name",
    "index recordGraphName on RecordGraphs",
    kSchemaVersionTable,
};

// The three diff stream tables of a scene graph differ in name alone, so their columns are spelled
// once. It has to stand before kSceneGraph, whose initializer calls it.
std::string diffStream(const char* name)
{
    return std::string("table ") + name
        + ": id CHAR(38); version CHAR(38); apply_to_version CHAR(38); sequence_num INT; fingerprint BIGINT UNSIGNED; "
          "byte_size INTEGER NOT NULL DEFAULT 0; protobuf_bytes MEDIUMBLOB | pk id, version, sequence_num";
}

// Expected of two kinds: a scene graph's own database and the shared one for public proxy objects.
// A change to the scene-graph script therefore shows up in two cases of the test below.
const Objects kSceneGraph = {
    "table SceneGraphInfo: id CHAR(38); version CHAR(38); previous_version CHAR(38) NOT NULL; fingerprint BIGINT "
    "UNSIGNED NOT NULL DEFAULT 0; has_exploded_scene_graph_nodes BOOLEAN NOT NULL DEFAULT FALSE; "
    "has_exploded_mesh_data BOOLEAN NOT NULL DEFAULT FALSE; has_exploded_object_properties BOOLEAN NOT NULL DEFAULT "
    "FALSE; has_baked_diff_lists BOOLEAN NOT NULL DEFAULT FALSE; num_node_diff_lists INT NOT NULL DEFAULT 0; "
    "num_mesh_data_diff_lists INT NOT NULL DEFAULT 0; num_object_property_diff_lists INT NOT NULL DEFAULT 0; "
    "num_baked_node_diff_lists INT NOT NULL DEFAULT 0; num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0; "
    "num_baked_object_property_diff_lists INT NOT NULL DEFAULT 0; is_proxy BOOLEAN NOT NULL DEFAULT FALSE; byte_size "
    "INTEGER NOT NULL DEFAULT 0; guid_generation_mode INT NOT NULL DEFAULT 0 | pk id, version",
    diffStream("SceneGraphNodeDiffStream"),
    diffStream("MeshDataDiffStream"),
    diffStream("ObjectPropertyDiffStream"),
    "table SceneGraphNode: id CHAR(38); version CHAR(38); protobuf_bytes BLOB; name VARCHAR(64); meshDataId "
    "CHAR(38); minX REAL; minY REAL; minZ REAL; maxX REAL; maxY REAL; maxZ REAL; is_pm_root BOOLEAN NOT NULL DEFAULT "
    "FALSE | pk id, version",
    "table MeshData: id CHAR(38); version CHAR(38); protobuf_bytes MEDIUMBLOB; name VARCHAR(64); has_strokes BOOLEAN "
    "NOT NULL DEFAULT FALSE; strokes_protobuf_bytes MEDIUMBLOB | pk id, version",
    "table MeshDataInfo: id CHAR(38); version CHAR(38); num_verts INTEGER; minX REAL; minY REAL; minZ REAL; maxX "
    "REAL; maxY REAL; maxZ REAL; is_point_cloud BOOLEAN NOT NULL DEFAULT FALSE | pk id, version",
    "index version_index on MeshDataInfo",
    kSchemaVersionTable,
};

// The user objects of a database in order of creation, described as above.
Objects describe(const QSqlDatabase& database)
{
    Objects objects;
    QSqlQuery list(database);
    // The filter leaves out SQLite's own objects, such as the sqlite_autoindex_ entries it adds
    // for primary keys, which no script names.
    EXPECT_TRUE(list.exec(QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE "
                                         "'sqlite_%' ORDER BY rowid")));
    while (list.next()) {
        const QString type = list.value(0).toString();
        const QString name = list.value(1).toString();
        if (type == QLatin1String("index")) {
            // An index is told by its name and its table, for example "index version_index on
            // MeshDataInfo"; its columns are not part of the text.
            objects.push_back(("index " + name + " on " + list.value(2).toString()).toStdString());
            continue;
        }
        QStringList columns;
        // Maps the position within the primary key to the column name. QMap iterates in ascending
        // order of its keys, so the names come out in key order even where the table declares its
        // columns in another order.
        QMap<int, QString> key;
        QSqlQuery info(database);
        // The rows of table_info hold, from index 1 on, the name, type, NOT NULL flag, default and
        // key position of a column.
        EXPECT_TRUE(info.exec("PRAGMA table_info(\"" + name + "\")"));
        while (info.next()) {
            QString text = info.value(1).toString() + " " + info.value(2).toString();
            if (info.value(3).toInt())
                text += " NOT NULL";
            // A column without a default gives a null here, while an explicit DEFAULT NULL gives
            // the text "NULL". That is why AccessGroups lists "DEFAULT NULL" for two columns and
            // nothing for group_id.
            if (!info.value(4).isNull())
                text += " DEFAULT " + info.value(4).toString();
            columns << text;
            // The position counts from 1 and is 0 for a column outside the key. For
            // ProjectHeadCommand, id has 1 and seq_num has 2, which gives "pk id, seq_num".
            if (info.value(5).toInt())
                key[info.value(5).toInt()] = info.value(1).toString();
        }
        // ProjectHead, for example, becomes "table ProjectHead: id CHAR(38); version CHAR(38) | pk
        // id".
        objects.push_back(("table " + name + ": " + columns.join("; ") + " | pk " + QStringList(key.values()).join(", "))
                              .toStdString());
    }
    return objects;
}

// Each database is made through the manager's own opener on an empty cache, so this covers the
// choice of script for a kind as well as the script itself. A missing, additional or reordered
// object fails the comparison, not just a changed one.
TEST(CreationScripts, EveryKindHoldsExactlyItsObjectsAndVersion76)
{
    Cache cache;
    const QUuid firm = QUuid::createUuid();
    const QUuid project = QUuid::createUuid();
    const QUuid sceneGraph = QUuid::createUuid();
    struct Case {
        const char* kind;
        QSqlDatabase database;
        // A reference is enough, since the lists live as long as the program.
        const Objects& objects;
    };
    // All six are opened before the first is checked, so the checks run with the other databases
    // open beside them.
    const Case cases[] = {
        {"master", cache.manager->GetMasterDatabase().database, kMaster},
        {"public proxy objects", cache.manager->sqlite_openSharedProxyObjectDatabase(), kSceneGraph},
        {"firm directory", cache.manager->GetFirmDirectoryDatabase(firm, DatabaseUse::Write).database, kFirmDirectory},
        {"project", cache.manager->GetProjectDatabase(project, firm, DatabaseUse::Write).database, kProject},
        {"project record tables", cache.manager->GetProjectRecordTableDatabase(project, DatabaseUse::Write).database, kRecordTables},
        {"scene graph", cache.manager->GetSceneGraphDatabase(sceneGraph, firm, DatabaseUse::Write).database, kSceneGraph},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Stops here when an opener failed; the queries below would only add failures that hide
        // the cause.
        ASSERT_TRUE(c.database.isOpen());
        EXPECT_EQ(describe(c.database), c.objects);
        // column() gives one entry for each row, so this also shows that the script wrote a single
        // version row.
        EXPECT_EQ(column(c.database, QStringLiteral("SELECT version_num FROM SchemaVersion")), QStringList{"76"});
    }
}

// The opener has already run the script once, so the direct call is the second run on the same
// database. It must report success, leave the objects as they are and add no second version row,
// which ReadSchemaVersion would refuse.
TEST(CreationScripts, RunningAScriptAgainChangesNothing)
{
    Cache cache;
    QSqlDatabase project = cache.manager->GetProjectDatabase(QUuid::createUuid(), QUuid(), DatabaseUse::Write).database;
    EXPECT_TRUE(PersistenceManager_SQL::createProjectTables(project));
    EXPECT_EQ(describe(project), kProject);
    EXPECT_EQ(column(project, QStringLiteral("SELECT version_num FROM SchemaVersion")), QStringList{"76"});
}

TEST(CreationScripts, RegistryRowsNameFirmsByPathAndOthersByFileName)
{
    Cache cache;
    const QUuid firm = QUuid::createUuid();
    const QUuid project = QUuid::createUuid();
    const QUuid sceneGraph = QUuid::createUuid();
    cache.manager->GetFirmDirectoryDatabase(firm, DatabaseUse::Write);
    cache.manager->GetProjectDatabase(project, firm, DatabaseUse::Write);
    cache.manager->GetSceneGraphDatabase(sceneGraph, firm, DatabaseUse::Write);
    cache.manager->GetProjectRecordTableDatabase(project, DatabaseUse::Write);
    // This one handle serves all the queries on the registry below, while the manager goes on
    // removing and making other databases.
    const QSqlDatabase master = cache.manager->GetMasterDatabase().database;
    const QString firmFile = PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm);
    // The parts are joined into one string so that a single comparison covers the whole row. The
    // ids are stored as QUuid::toString() writes them, with braces, and the firm's row holds the
    // full path.
    EXPECT_EQ(column(master, "SELECT firm_id || ' ' || database_name || ' ' || schema_version FROM "
                             "FirmDirectoryDatabases"),
              QStringList{firm.toString() + " " + cache.manager->GetDatabasePath(firmFile) + " 76"});
    // Unlike the firm's row, this one and the scene graph's hold the bare file name, without the
    // folder.
    EXPECT_EQ(column(master, "SELECT project_id || ' ' || firm_id || ' ' || database_name || ' ' || schema_version "
                             "FROM ProjectDatabases"),
              QStringList{project.toString() + " " + firm.toString() + " "
                          + PersistenceManager_SQL::GetProjectDatabaseName(project) + " 76"});
    EXPECT_EQ(column(master, "SELECT scene_graph_id || ' ' || firm_id || ' ' || database_name || ' ' || "
                             "schema_version FROM SceneGraphDatabases"),
              QStringList{sceneGraph.toString() + " " + firm.toString() + " "
                          + PersistenceManager_SQL::GetSceneGraphDatabaseName(sceneGraph) + " 76"});
    EXPECT_EQ(cache.manager->LookupFirmIdForProject(project), firm);
    // A project without a row gives the null id, not an error.
    EXPECT_TRUE(cache.manager->LookupFirmIdForProject(QUuid::createUuid()).isNull());

    // A firm directory made again after its file was removed keeps one row.
    ASSERT_TRUE(cache.manager->RemoveDatabaseFile(firmFile));
    // With its file gone, the firm directory is created and registered a second time, so the count
    // of 1 shows that the old row was replaced and not joined by another.
    cache.manager->GetFirmDirectoryDatabase(firm, DatabaseUse::Write);
    EXPECT_EQ(column(master, "SELECT COUNT(*) FROM FirmDirectoryDatabases"), QStringList{"1"});

    // A project or scene graph made again by a caller that knows no firm
    // (the updater opens with the null id) keeps the firm of its row; a firm
    // given replaces it.
    const QUuid other = QUuid::createUuid();
    // Runs the same steps for both kinds. The functions capture the local variables by reference,
    // so they must not be used outside this test.
    const struct {
        const char* what;
        QString file;
        std::function<void(const QUuid&)> open;
        QString row;
    } kinds[] = {
        {"project", PersistenceManager_SQL::GetProjectDatabaseName(project),
         [&](const QUuid& firmId) { cache.manager->GetProjectDatabase(project, firmId, DatabaseUse::Write); },
         "SELECT firm_id || ' ' || schema_version FROM ProjectDatabases"},
        {"scene graph", PersistenceManager_SQL::GetSceneGraphDatabaseName(sceneGraph),
         [&](const QUuid& firmId) { cache.manager->GetSceneGraphDatabase(sceneGraph, firmId, DatabaseUse::Write); },
         "SELECT firm_id || ' ' || schema_version FROM SceneGraphDatabases"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        // The order matters. The null id comes first, while the row still holds the original firm,
        // which must survive; then a real firm must replace it. The other way round, the original
        // firm would be gone before the null id was tried.
        for (const auto& [given, kept] : {std::pair{QUuid(), firm}, std::pair{other, other}}) {
            // Needed before each open, because a file that exists is opened without touching the
            // registry, and the row would then prove nothing.
            ASSERT_TRUE(cache.manager->RemoveDatabaseFile(kind.file));
            kind.open(given);
            EXPECT_EQ(column(master, kind.row), QStringList{kept.toString() + " 76"});
        }
    }
    // The last pass for the project gave it the other firm, and the look-up must follow the row.
    EXPECT_EQ(cache.manager->LookupFirmIdForProject(project), other);
}

TEST(CreationScripts, ExistingFilesAreOpenedWithoutScriptOrRegistration)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    // Taken from the manager's own naming, so the file made by hand lies exactly where the manager
    // will look for the project.
    const QString file = PersistenceManager_SQL::GetProjectDatabaseName(project);
    {
        // A connection of the test's own makes the file, so the manager first meets it as one that
        // exists. The inner block ends the handle before removeDatabase, which Qt requires to be
        // called with no handle or query of that connection alive.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        other.setDatabaseName(cache.path(file));
        ASSERT_TRUE(other.open());
        QSqlQuery(other).exec(QStringLiteral("CREATE TABLE Mine (a INT)"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    const QSqlDatabase opened = cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write).database;
    // The table Mine alone shows that the file was kept and that no script ran on it.
    EXPECT_EQ(column(opened, "SELECT name FROM sqlite_master"), QStringList{"Mine"});
    // No row appears either: registration belongs to making a database, not to opening it.
    EXPECT_EQ(column(cache.manager->GetMasterDatabase().database, "SELECT COUNT(*) FROM ProjectDatabases"),
              QStringList{"0"});
}

// SQLite accepts a file of zero bytes as a valid database without tables. If the opener checked
// only that the file exists, it would hand out a project with no schema.
TEST(CreationScripts, AnEmptyFileIsTreatedAsMissing)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    QFile empty(cache.path(PersistenceManager_SQL::GetProjectDatabaseName(project)));
    // Opening for writing creates the file, and closing it without a write leaves it at zero
    // bytes.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QSqlDatabase opened = cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write).database;
    EXPECT_EQ(describe(opened), kProject);
}

TEST(CreationScripts, AFailedScriptLeavesNoDatabaseBehind)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    const QString path = cache.path(PersistenceManager_SQL::GetProjectDatabaseName(project));
    // A directory where the journal must go makes the script's writes fail.
    ASSERT_TRUE(QDir().mkpath(path + "-journal"));
    const QSqlDatabase failed = cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write).database;
    // The caller learns of the failure from a database that is not open.
    EXPECT_FALSE(failed.isOpen());
    // A file left behind could be taken for an existing database by the next open, which would
    // then skip the script.
    EXPECT_FALSE(QFile::exists(path));
    // Clears the obstacle, so that the second attempt below differs from the first in this alone.
    QDir(path + "-journal").removeRecursively();
    // The next open starts again and makes the whole database.
    EXPECT_EQ(describe(cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write).database), kProject);
}

TEST(CreationScripts, ScriptsAreAtomic)
{
    // A script that fails part-way rolls back everything it made.
    QTemporaryDir directory;
    // The connection is made by hand because the script has to meet a database prepared with a
    // clash, while the manager's openers run it on a new file.
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("atomic"));
    database.setDatabaseName(directory.filePath(QStringLiteral("db")));
    ASSERT_TRUE(database.open());
    // An index of the name of the master's fourth table makes its statement fail.
    ASSERT_TRUE(QSqlQuery(database).exec(QStringLiteral("CREATE TABLE Other (a INT)")));
    // SQLite keeps tables and indexes in one namespace, so the script cannot create a table
    // SessionInfo beside this index. Three tables come before it, and those are what the rollback
    // has to undo.
    ASSERT_TRUE(QSqlQuery(database).exec(QStringLiteral("CREATE INDEX SessionInfo ON Other (a)")));
    EXPECT_FALSE(PersistenceManager_SQL::createKIVMasterTables(database));
    // Only the two objects made above remain; FirmDirectoryDatabases, ProjectDatabases and
    // SceneGraphDatabases are gone again.
    EXPECT_EQ(column(database, "SELECT name FROM sqlite_master"), QStringList({"Other", "SessionInfo"}));
    database.close();
    // Lets go of the last handle, since removeDatabase must not find the connection in use.
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("atomic"));
}

TEST(SchemaVersion, ReadAndWriteEdgeCases)
{
    QTemporaryDir directory;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("versions"));
        database.setDatabaseName(directory.filePath(QStringLiteral("db")));
        ASSERT_TRUE(database.open());
        // Starts at a value that no check expects, so the 0 below must have been written by the
        // call.
        int version = -1;
        // A database without a SchemaVersion table is no error; it reads as version 0.
        EXPECT_TRUE(PersistenceManager_SQL::ReadSchemaVersion(database, version).success);
        EXPECT_EQ(version, 0);

        // With true as the last argument the write succeeds although the table does not exist yet.
        EXPECT_TRUE(PersistenceManager_SQL::WriteSchemaVersion(database, 76, true).success);
        EXPECT_TRUE(PersistenceManager_SQL::ReadSchemaVersion(database, version).success);
        EXPECT_EQ(version, 76);
        // With false the write adds a row and does not replace the one that holds 76. The table
        // then has two rows, and the next read must refuse to choose between them.
        EXPECT_TRUE(PersistenceManager_SQL::WriteSchemaVersion(database, 77, false).success);
        EXPECT_EQ(PersistenceManager_SQL::ReadSchemaVersion(database, version).reason.toStdString(),
                  "Unexpected number of rows");

        // Starts over with a table of one row, so that the read passes the check on the number of
        // rows and reaches the parsing of the value.
        QSqlQuery(database).exec(QStringLiteral("DROP TABLE SchemaVersion"));
        // The column has no type, so SQLite stores the text as it is given.
        QSqlQuery(database).exec(QStringLiteral("CREATE TABLE SchemaVersion (version_num)"));
        QSqlQuery(database).exec(QStringLiteral("INSERT INTO SchemaVersion VALUES ('abc')"));
        EXPECT_EQ(PersistenceManager_SQL::ReadSchemaVersion(database, version).reason.toStdString(),
                  "Failed to parse schema version");
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("versions"));

    // A manager's own master database, made by its script, must report the same version through
    // the manager's method.
    Cache cache;
    int master = 0;
    EXPECT_TRUE(cache.manager->GetMasterSchemaVersion(master).success);
    EXPECT_EQ(master, 76);
}

// One test, since the application folder's template is shared by every
// process of this executable.
TEST(FirmTemplate, CopiedOnceAndItsRowsTakenOrMissingWithoutHarm)
{
    // The file the manager falls back on when the cache folder has no template yet. It lies
    // outside the temporary folders, so the test itself has to create and remove it.
    const QString beside = QCoreApplication::applicationDirPath() + "/FirmDirectory_TEMPLATE";
    {
        SCOPED_TRACE("no template anywhere");
        Cache cache;
        // Removes what an earlier run may have left, and must come before the first firm directory
        // is made.
        QFile::remove(beside);
        const QUuid firmId = QUuid::createUuid();
        const QSqlDatabase firm = cache.manager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write).database;
        EXPECT_TRUE(firm.isOpen());
        // Without a template the firm directory is still made in full: the table is there without
        // rows, and the firm is registered as usual.
        EXPECT_EQ(column(firm, "SELECT COUNT(*) FROM LookLibrary"), QStringList{"0"});
        EXPECT_EQ(column(cache.manager->GetMasterDatabase().database, "SELECT firm_id FROM FirmDirectoryDatabases"),
                  QStringList{firmId.toString()});
    }

    // A second cache with a folder of its own, so that the firm made above has no part in what
    // follows.
    Cache cache;
    {
        // The template has just two of the firm directory's tables, and both lack the byte_size
        // column that the real ones have.
        QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("template"));
        source.setDatabaseName(beside);
        ASSERT_TRUE(source.open());
        QSqlQuery query(source);
        ASSERT_TRUE(query.exec("CREATE TABLE LookLibrary (id CHAR(38), protobuf_bytes MEDIUMBLOB)"));
        ASSERT_TRUE(query.exec("CREATE TABLE MaterialInfo (id CHAR(38), protobuf_bytes BLOB)"));
        // A blob of five bytes, and one of two bytes in the next table, so that the sizes expected
        // below cannot be mixed up.
        ASSERT_TRUE(query.exec("INSERT INTO LookLibrary VALUES ('{l}', x'0102030405')"));
        ASSERT_TRUE(query.exec("INSERT INTO MaterialInfo VALUES ('{m}', x'0a0b')"));
        source.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("template"));

    const QSqlDatabase firm = cache.manager->GetFirmDirectoryDatabase(QUuid::createUuid(), DatabaseUse::Write).database;
    // Making the firm also put a copy of the template into the cache folder.
    EXPECT_TRUE(QFile::exists(cache.path("FirmDirectory_TEMPLATE")));
    // The template has no sizes to copy, so byte_size has to come from the length of the blob:
    // x'0102030405' gives 5, and x'0a0b' gives 2 for the material.
    EXPECT_EQ(column(firm, "SELECT id || ' ' || byte_size FROM LookLibrary"), QStringList{"{l} 5"});
    EXPECT_EQ(column(firm, "SELECT id || ' ' || byte_size FROM MaterialInfo"), QStringList{"{m} 2"});

    // Later firms take the folder's copy, not the application's file.
    QFile::remove(beside);
    const QSqlDatabase second = cache.manager->GetFirmDirectoryDatabase(QUuid::createUuid(), DatabaseUse::Write).database;
    EXPECT_EQ(column(second, "SELECT id FROM LookLibrary"), QStringList{"{l}"});
}

// The two removal methods differ when the file is missing: RemoveDatabaseFile reports success,
// since nothing is left to remove, while RemoveProjectDatabase reports failure.
TEST(DatabaseFiles, RemovalAndExistence)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    const QString file = PersistenceManager_SQL::GetProjectDatabaseName(project);
    EXPECT_TRUE(cache.manager->RemoveDatabaseFile(file));
    EXPECT_FALSE(cache.manager->RemoveProjectDatabase(file));
    // The returned database is discarded at once, so the test holds no handle on the file it
    // removes next.
    cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write);
    EXPECT_TRUE(cache.manager->DatabaseFileExists(file));
    // The same call that failed above succeeds now that the file exists.
    EXPECT_TRUE(cache.manager->RemoveProjectDatabase(file));
    EXPECT_FALSE(cache.manager->DatabaseFileExists(file));
}

}  // namespace

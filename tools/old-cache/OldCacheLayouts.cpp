/*
 * Writes SQLite database files with the tables, indexes and seeded rows that a chosen kind had at
 * a chosen schema version. Each kind is described as a Layout whose entries carry version ranges,
 * and Write picks the entries in force, runs their statements on a new file and stamps the version
 * last. Ranges include their start and exclude their end, so adjoining definitions of one table do
 * not overlap. Tables must be created before the indexes and rows that name them. The fixed ids
 * link the rows to each other and to the file names.
 */
#include "OldCacheLayouts.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "OldCacheLayoutTypes.h"
#include "PersistenceManager_SQL.h"

namespace OldCache {

namespace {

// --- Ids (texts used in the seeds below)
#define ME_FIRM "{6a1c2f0e-3d4b-4c5a-9e8f-0a1b2c3d4e5f}"
// The ids are macros because the seeds join them to the neighbouring string literals at compile
// time, which a constant could not do. The registry rows in masterLayout also spell the firm and
// project ids with underscores inside database names, so a changed id has to be changed there too.
#define ME_PROJECT "{1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9}"
// No seed in masterLayout registers this project; it is handed out only through
// UnregisteredProjectId.
#define ME_PROJECT2 "{2c3d4e5f-6071-4829-93a4-b5c6d7e8f9a0}"
// Used for the scene-graph rows and for the file name of the scene-graph database. masterLayout
// creates SceneGraphDatabases from 57 on but seeds no row in it for this id.
#define ME_SCENE "{3d4e5f60-7182-4930-a4b5-c6d7e8f9a0b1}"
// Ties the session, the user and the created_by column of the seeded project together.
#define ME_USER "{4e5f6071-8293-4a41-b5c6-d7e8f9a0b1c2}"

// The scene-graph tables of a model stream, as the present scene-graph
// databases have them; SceneGraphInfo gained guid_generation_mode at 62.
const char* const kSceneGraphInfoBefore62 =
    "id CHAR(38), version CHAR(38), previous_version CHAR(38) NOT NULL, fingerprint BIGINT UNSIGNED NOT NULL "
    "DEFAULT 0, has_exploded_scene_graph_nodes BOOLEAN NOT NULL DEFAULT FALSE, has_exploded_mesh_data BOOLEAN NOT "
    "NULL DEFAULT FALSE, has_exploded_object_properties BOOLEAN NOT NULL DEFAULT FALSE, has_baked_diff_lists "
    "BOOLEAN NOT NULL DEFAULT FALSE, num_node_diff_lists INT NOT NULL DEFAULT 0, num_mesh_data_diff_lists INT NOT "
    "NULL DEFAULT 0, num_object_property_diff_lists INT NOT NULL DEFAULT 0, num_baked_node_diff_lists INT NOT NULL "
    "DEFAULT 0, num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0, num_baked_object_property_diff_lists INT "
    "NOT NULL DEFAULT 0, is_proxy BOOLEAN NOT NULL DEFAULT FALSE, byte_size INTEGER NOT NULL DEFAULT 0, PRIMARY "
    "KEY(id, version)";
// Differs from the text above only in guid_generation_mode, which stands before PRIMARY KEY
// because SQLite takes table constraints after the columns. A change to any other column belongs
// in both texts only if old databases had it as well.
const char* const kSceneGraphInfo =
    "id CHAR(38), version CHAR(38), previous_version CHAR(38) NOT NULL, fingerprint BIGINT UNSIGNED NOT NULL "
    "DEFAULT 0, has_exploded_scene_graph_nodes BOOLEAN NOT NULL DEFAULT FALSE, has_exploded_mesh_data BOOLEAN NOT "
    "NULL DEFAULT FALSE, has_exploded_object_properties BOOLEAN NOT NULL DEFAULT FALSE, has_baked_diff_lists "
    "BOOLEAN NOT NULL DEFAULT FALSE, num_node_diff_lists INT NOT NULL DEFAULT 0, num_mesh_data_diff_lists INT NOT "
    "NULL DEFAULT 0, num_object_property_diff_lists INT NOT NULL DEFAULT 0, num_baked_node_diff_lists INT NOT NULL "
    "DEFAULT 0, num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0, num_baked_object_property_diff_lists INT "
    "NOT NULL DEFAULT 0, is_proxy BOOLEAN NOT NULL DEFAULT FALSE, byte_size INTEGER NOT NULL DEFAULT 0, "
    "guid_generation_mode INT NOT NULL DEFAULT 0, PRIMARY KEY(id, version)";
// Shared by the three diff stream tables. The sequence number is part of the key, so one version
// can hold several numbered pieces.
const char* const kDiffStream =
    "id CHAR(38), version CHAR(38), apply_to_version CHAR(38), sequence_num INT, fingerprint BIGINT UNSIGNED, "
    "byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num)";

// The argument is the version at which SceneGraphInfo takes its newer definition. With 62, version
// 61 gets the older columns and 62 the newer ones. With 0 the first range is empty, so only the
// newer definition can apply.
std::vector<TableVersion> sceneGraphTables(int sceneGraphInfoChange)
{
    return {
        {"SceneGraphInfo", 0, sceneGraphInfoChange, kSceneGraphInfoBefore62},
        {"SceneGraphInfo", sceneGraphInfoChange, kNone, kSceneGraphInfo},
        {"SceneGraphNodeDiffStream", 0, kNone, kDiffStream},
        {"MeshDataDiffStream", 0, kNone, kDiffStream},
        {"ObjectPropertyDiffStream", 0, kNone, kDiffStream},
        {"SceneGraphNode", 0, kNone,
         "id CHAR(38), version CHAR(38), protobuf_bytes BLOB, name VARCHAR(64), meshDataId CHAR(38), minX REAL, minY "
         "REAL, minZ REAL, maxX REAL, maxY REAL, maxZ REAL, is_pm_root BOOLEAN NOT NULL DEFAULT FALSE, PRIMARY KEY(id, "
         "version)"},
        {"MeshData", 0, kNone,
         "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, name VARCHAR(64), has_strokes BOOLEAN NOT NULL "
         "DEFAULT FALSE, strokes_protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version)"},
        {"MeshDataInfo", 0, kNone,
         "id CHAR(38), version CHAR(38), num_verts INTEGER, minX REAL, minY REAL, minZ REAL, maxX REAL, maxY REAL, "
         "maxZ REAL, is_point_cloud BOOLEAN NOT NULL DEFAULT FALSE, PRIMARY KEY(id, version)"},
    };
}

// Takes the same argument as sceneGraphTables and must be given the same value, since the newer
// row names guid_generation_mode, which the older table lacks. Before the change there are two
// rows, the second naming the first as its previous version; from the change on there is one.
std::vector<Seed> sceneGraphSeeds(int sceneGraphInfoChange)
{
    // The byte sizes in the diff rows match their blobs: x'0a0102' has 3 bytes and x'0a00' has 2.
    // MeshData and MeshDataInfo use the same id and version, so the two rows describe one mesh.
    return {
        {0, sceneGraphInfoChange,
         "INSERT INTO SceneGraphInfo (id, version, previous_version, has_exploded_mesh_data, byte_size) VALUES "
         "('" ME_SCENE "', '{00000000-0000-0000-0000-000000000001}', '{00000000-0000-0000-0000-000000000000}', 1, 10)"},
        {0, sceneGraphInfoChange,
         "INSERT INTO SceneGraphInfo (id, version, previous_version, has_exploded_mesh_data, byte_size) VALUES "
         "('" ME_SCENE "', '{00000000-0000-0000-0000-000000000002}', '{00000000-0000-0000-0000-000000000001}', 1, 20)"},
        {sceneGraphInfoChange, kNone,
         "INSERT INTO SceneGraphInfo (id, version, previous_version, has_exploded_mesh_data, byte_size, "
         "guid_generation_mode) VALUES ('" ME_SCENE "', '{00000000-0000-0000-0000-000000000001}', "
         "'{00000000-0000-0000-0000-000000000000}', 0, 10, 1)"},
        {0, kNone,
         "INSERT INTO SceneGraphNodeDiffStream (id, version, apply_to_version, sequence_num, byte_size, "
         "protobuf_bytes) VALUES ('" ME_SCENE "', '{00000000-0000-0000-0000-000000000001}', "
         "'{00000000-0000-0000-0000-000000000000}', 0, 3, x'0a0102')"},
        {0, kNone,
         "INSERT INTO MeshDataDiffStream (id, version, apply_to_version, sequence_num, byte_size, protobuf_bytes) "
         "VALUES ('" ME_SCENE "', '{00000000-0000-0000-0000-000000000001}', '{00000000-0000-0000-0000-000000000000}', "
         "0, 2, x'0a00')"},
        {0, kNone,
         "INSERT INTO SceneGraphNode (id, version, name) VALUES ('{00000000-0000-0000-0000-0000000000aa}', "
         "'{00000000-0000-0000-0000-000000000001}', 'Model')"},
        {0, kNone,
         "INSERT INTO MeshData (id, version, protobuf_bytes) VALUES ('{00000000-0000-0000-0000-0000000000bb}', "
         "'{00000000-0000-0000-0000-000000000001}', x'0a00')"},
        {0, kNone,
         "INSERT INTO MeshDataInfo (id, version, num_verts) VALUES ('{00000000-0000-0000-0000-0000000000bb}', "
         "'{00000000-0000-0000-0000-000000000001}', 3)"},
    };
}

// --- Master. Users came at 34, GenericLookup at 55, SceneGraphDatabases at
// 57, the registry's schema_version columns at 70; the pending command
// item queues at 28 and 45.
Layout masterLayout()
{
    Layout layout;
    // A table that changed has one entry per definition, and the end of one is the start of the
    // next. At version 69 ProjectDatabases has three columns, at 70 it has four. A gap between the
    // entries would leave the table out at those versions.
    layout.tables = {
        {"FirmDirectoryDatabases", 0, 70, "firm_id CHAR(38), database_name VARCHAR(128), PRIMARY KEY(firm_id)"},
        {"FirmDirectoryDatabases", 70, kNone,
         "firm_id CHAR(38), database_name VARCHAR(128), schema_version INTEGER NOT NULL DEFAULT 0, PRIMARY "
         "KEY(firm_id)"},
        {"ProjectDatabases", 0, 70,
         "project_id CHAR(38), firm_id CHAR(38), database_name VARCHAR(128), PRIMARY KEY(project_id)"},
        {"ProjectDatabases", 70, kNone,
         "project_id CHAR(38), firm_id CHAR(38), database_name VARCHAR(128), schema_version INTEGER NOT NULL DEFAULT "
         "0, PRIMARY KEY(project_id)"},
        {"SceneGraphDatabases", 57, 70,
         "scene_graph_id CHAR(38) PRIMARY KEY, firm_id CHAR(38), database_Name VARCHAR(256)"},
        {"SceneGraphDatabases", 70, kNone,
         "scene_graph_id CHAR(38) PRIMARY KEY, firm_id CHAR(38), database_Name VARCHAR(256), schema_version INTEGER "
         "NOT NULL DEFAULT 0"},
        {"SessionInfo", 0, kNone,
         "id CHAR(38) PRIMARY KEY, user_id CHAR(38), firm_id CHAR(38), credential_hash INTEGER, start_time "
         "VARCHAR(32) NOT NULL, end_time VARCHAR(32), protobuf_bytes BLOB"},
        {"Users", 34, kNone,
         "id CHAR(38) PRIMARY KEY, firm_id CHAR(38), name VARCHAR(128), email VARCHAR(64), last_activity_date "
         "VARCHAR(32), user_settings MEDIUMBLOB"},
        {"GenericLookup", 55, kNone,
         "generic_key VARCHAR(100), generic_value VARCHAR(100), generic_type VARCHAR(100), PRIMARY KEY(generic_key)"},
        {"PendingAccessScopeCommandItem", 28, kNone, "asc_id CHAR(38), pm_item VARCHAR(256)"},
        {"PendingProjectHeadCommandItem", 45, kNone, "phc_id CHAR(38), pm_item VARCHAR(256)"},
    };
    // The registry inserts name no columns, so SQLite demands a value for each one; that is why
    // these rows exist twice, with a trailing 0 from 70 on. A seed may not start before its table
    // does: at version 40 the user row is written, but the GenericLookup row must wait for 55 or
    // the insert would fail.
    layout.seeds = {
        {0, 70, "INSERT INTO FirmDirectoryDatabases VALUES ('" ME_FIRM "', 'FirmDirectory_6a1c2f0e_3d4b_4c5a_9e8f_0a1b2c3d4e5f')"},
        {70, kNone, "INSERT INTO FirmDirectoryDatabases VALUES ('" ME_FIRM "', 'FirmDirectory_6a1c2f0e_3d4b_4c5a_9e8f_0a1b2c3d4e5f', 0)"},
        {0, 70, "INSERT INTO ProjectDatabases VALUES ('" ME_PROJECT "', '" ME_FIRM "', 'Project_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9')"},
        {70, kNone, "INSERT INTO ProjectDatabases VALUES ('" ME_PROJECT "', '" ME_FIRM "', 'Project_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9', 0)"},
        {0, kNone,
         "INSERT INTO SessionInfo (id, user_id, firm_id, credential_hash, start_time) VALUES "
         "('{5f607182-93a4-4b52-86d7-e8f9a0b1c2d3}', '" ME_USER "', '" ME_FIRM "', 42, '2020-01-01T00:00:00Z')"},
        {34, kNone, "INSERT INTO Users (id, firm_id, name) VALUES ('" ME_USER "', '" ME_FIRM "', 'Old User')"},
        {55, kNone, "INSERT INTO GenericLookup VALUES ('some_key', 'some_value', 'some_type')"},
    };
    return layout;
}

// --- Record-table database: RecordHierarchies came at 71, RecordGraphs at
// 74, each with its unique index.
Layout recordTablesLayout()
{
    Layout layout;
    // The oldest version offered for this kind is 70, which gets RecordTables alone. Version 72
    // adds RecordHierarchies, and 74 has all three.
    layout.tables = {
        {"RecordTables", 0, kNone,
         "table_id CHAR(38), project_version CHAR(38), dirty_hash INTEGER, record_type_name VARCHAR(256), table_name "
         "VARCHAR(256), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(table_name)"},
        {"RecordHierarchies", 71, kNone,
         "table_id CHAR(38), project_version CHAR(38), dirty_hash INTEGER, hierarchy_name VARCHAR(128), display_name "
         "VARCHAR(256), table_name VARCHAR(256), local BOOLEAN NOT NULL DEFAULT 0, PRIMARY KEY(table_name)"},
        {"RecordGraphs", 74, kNone,
         "table_id CHAR(38), project_version CHAR(38), dirty_hash INTEGER, graph_name VARCHAR(128), display_name "
         "VARCHAR(256), table_name VARCHAR(256), local BOOLEAN NOT NULL DEFAULT 0, PRIMARY KEY(table_name)"},
    };
    // Each index starts at the version of its table. An earlier start would make CREATE INDEX fail
    // on a table that is not there.
    layout.versionedIndexes = {
        {71, "CREATE UNIQUE INDEX recordHierarchyName ON RecordHierarchies (hierarchy_name, project_version)"},
        {74, "CREATE UNIQUE INDEX recordGraphName ON RecordGraphs (graph_name, project_version)"},
    };
    // The inserts depend on column order, so a column added to either table needs a value here.
    // The hierarchy row leaves project_version NULL, and RecordGraphs stays empty.
    layout.seeds = {
        {0, kNone,
         "INSERT INTO RecordTables VALUES ('{6071a2b3-c4d5-4e6f-8a9b-0c1d2e3f4a5b}', '{00000000-0000-0000-0000-"
         "000000000001}', 7, 'Issue', 'Issue_Table', x'0a0b')"},
        {71, kNone,
         "INSERT INTO RecordHierarchies VALUES ('{6071a2b3-c4d5-4e6f-8a9b-0c1d2e3f4a5b}', NULL, 1, 'h', 'H', 'H_T', 0)"},
    };
    return layout;
}

// Tables and seeds get the same change version, 62, so the rows fit the columns. From 57, the
// oldest version offered, up to 61 the older SceneGraphInfo is written.
Layout sceneGraphLayout()
{
    Layout layout;
    layout.tables = sceneGraphTables(62);
    // Can be listed for every version because MeshDataInfo exists in all of them.
    layout.indexes = {"CREATE INDEX version_index ON MeshDataInfo (version)"};
    layout.seeds = sceneGraphSeeds(62);
    return layout;
}

// --- PublicProxyObjects: below 57 the tables of a project database (its
// steps are the project's), from 57 those of a scene-graph database.
Layout publicProxyObjectsLayout()
{
    // The cut at 57 ends the project's tables where the scene-graph ones begin, so the two sets do
    // not meet in one file.
    Layout layout = ProjectLayout(57, false);
    // Copies each entry because its start is moved up to 57. The argument 0 leaves the older
    // SceneGraphInfo with the range 0 to 0; raised to 57 it would start after its end, and the
    // test below drops it.
    for (TableVersion table : sceneGraphTables(0)) {
        table.from = std::max(table.from, 57);
        if (table.from < table.until)
            layout.tables.push_back(table);
    }
    // Goes with the versioned indexes since MeshDataInfo is missing below 57; as an index for
    // every version it would make a database of version 40 fail.
    layout.versionedIndexes.push_back({57, "CREATE INDEX version_index ON MeshDataInfo (version)"});
    // The seeds are cut in the same way, which drops the two rows written for the older
    // SceneGraphInfo and keeps the one with guid_generation_mode.
    for (Seed seed : sceneGraphSeeds(0)) {
        seed.from = std::max(seed.from, 57);
        if (seed.from < seed.until)
            layout.seeds.push_back(seed);
    }
    return layout;
}

// Rows for a project database made by the present creation script; writeKind uses them only on
// that path. Older project databases take their seeds from ProjectLayout.
std::vector<Seed> projectSeeds()
{
    return {
        {76, kNone,
         "INSERT INTO Project (id, version, name, protobuf_bytes, created_by, byte_size) VALUES ('" ME_PROJECT "', "
         "'{00000000-0000-0000-0000-000000000001}', 'Registered', x'0a00', '" ME_USER "', 2)"},
        {76, kNone, "INSERT INTO ProjectVersion (version) VALUES ('{00000000-0000-0000-0000-000000000001}')"},
    };
}

// Executes one statement. On failure the reason holds the statement followed by the driver's
// message; on success it is left untouched. The query is local, so none is still open when Write
// removes the connection.
bool run(QSqlDatabase& database, const QString& statement, QString& reason)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    reason = statement + QStringLiteral(": ") + query.lastError().text();
    return false;
}

// Creates what is in force at the version, tables first because the indexes refer to them. It
// stops at the first failing statement, and what was created before that stays in the file.
bool writeLayout(QSqlDatabase& database, const Layout& layout, int version, QString& reason)
{
    for (const TableVersion& table : layout.tables)
        if (table.from <= version && version < table.until
            && !run(database,
                    QStringLiteral("CREATE TABLE ") + QLatin1String(table.table) + QStringLiteral(" (")
                        + QLatin1String(table.columns) + QLatin1Char(')'),
                    reason))
            return false;
    for (const char* index : layout.indexes)
        if (!run(database, QLatin1String(index), reason))
            return false;
    // These have a start but no end, so an index from 57 is also created at 58 and later, and its
    // table must last as long.
    for (const auto& index : layout.versionedIndexes)
        if (index.first <= version && !run(database, QLatin1String(index.second), reason))
            return false;
    return true;
}

// Takes the rows apart from a Layout so that the present project database, which has no Layout
// here, can be seeded too. The rows are written in list order, and the first failure ends the
// work.
bool writeSeeds(QSqlDatabase& database, const std::vector<Seed>& seeds, int version, QString& reason)
{
    for (const Seed& seed : seeds)
        if (seed.from <= version && version < seed.until && !run(database, QLatin1String(seed.statement), reason))
            return false;
    return true;
}

// Finds the layout for the kind and writes its tables, then its rows. A project at the present
// version leaves early, as its tables come from PersistenceManager_SQL and not from a Layout.
bool writeKind(QSqlDatabase& database, Kind kind, int version, QString& reason)
{
    Layout layout;
    switch (kind) {
    case Kind::Master: layout = masterLayout(); break;
    case Kind::ProjectRecordTables: layout = recordTablesLayout(); break;
    case Kind::SceneGraph: layout = sceneGraphLayout(); break;
    case Kind::PublicProxyObjects: layout = publicProxyObjectsLayout(); break;
    case Kind::FirmDirectory: layout = firmDirectoryLayout(); break;
    // A project at the present version is the present creation script.
    case Kind::Project:
        // kNone means no cut, so the project's own history is used in full and with the pending
        // queues, unlike PublicProxyObjects, which asks for it up to 57 and without them.
        if (version < PersistenceManager_SQL::kSchemaVersion) {
            // Below the present version: the history of its tables.
            layout = ProjectLayout(kNone, true);
            break;
        }
        // Reports only success or failure, so a general reason is set here in place of a database
        // message.
        if (!PersistenceManager_SQL::createProjectTables(database)) {
            reason = QStringLiteral("the project creation script failed");
            return false;
        }
        // The tables exist already, so writeLayout is skipped and only the rows are added. The
        // seeds start at 76 and need the script to have created Project and ProjectVersion.
        return writeSeeds(database, projectSeeds(), version, reason);
    }
    return writeLayout(database, layout, version, reason) && writeSeeds(database, layout.seeds, version, reason);
}

}  // namespace

// Gives for each kind its command-line name and the oldest version that Write accepts, which is
// also the version written when the builder is run without pairs.
const QList<KindInfo>& Kinds()
{
    // Built once and kept until the program ends, so the pointers that FindKind returns into it
    // stay valid.
    static const QList<KindInfo> kinds = {
        {Kind::Master, "master", 0},
        {Kind::FirmDirectory, "firm", 0},
        {Kind::Project, "project", 0},
        {Kind::ProjectRecordTables, "recordtables", 70},
        {Kind::SceneGraph, "scenegraph", 57},
        {Kind::PublicProxyObjects, "publicproxyobjects", 0},
    };
    return kinds;
}

// The match is exact, including case: "master" is found, "Master" is not. An unknown name gives a
// null pointer, which the caller has to test.
const KindInfo* FindKind(const QString& name)
{
    for (const KindInfo& info : Kinds())
        if (name == QLatin1String(info.name))
            return &info;
    return nullptr;
}

// These functions use the same macros as the seeds, so the ids in the file names and those in the
// rows cannot drift apart.
QUuid FirmId() { return QUuid(QStringLiteral(ME_FIRM)); }
QUuid ProjectId() { return QUuid(QStringLiteral(ME_PROJECT)); }
QUuid UnregisteredProjectId() { return QUuid(QStringLiteral(ME_PROJECT2)); }
QUuid SceneGraphId() { return QUuid(QStringLiteral(ME_SCENE)); }

// Takes the names that contain an id from PersistenceManager_SQL, so that a written file has the
// name the program itself uses for that firm, project or scene graph. The ids are fixed, so each
// kind has one file name.
QString FileName(Kind kind)
{
    switch (kind) {
    case Kind::Master: return QStringLiteral("KIV_Master");
    case Kind::FirmDirectory: return PersistenceManager_SQL::GetFirmDirectoryDatabaseName(FirmId());
    case Kind::Project: return PersistenceManager_SQL::GetProjectDatabaseName(ProjectId());
    case Kind::ProjectRecordTables: return PersistenceManager_SQL::GetProjectRecordTableDatabaseName(ProjectId());
    case Kind::SceneGraph: return PersistenceManager_SQL::GetSceneGraphDatabaseName(SceneGraphId());
    case Kind::PublicProxyObjects: return QStringLiteral("PublicProxyObjects");
    }
    // Reached only by a value outside the enumerators above; it gives a null string.
    return {};
}

// Replaces the kind's file in the folder with a new one at the given version. The folder must
// exist, because SQLite creates the file but not its directory. Writing a kind twice keeps only
// the last: master at 40 and then at 60 leaves a database of version 60.
bool Write(const QString& folder, Kind kind, int version, QString& reason)
{
    const KindInfo* info = nullptr;
    for (const KindInfo& candidate : Kinds())
        if (candidate.kind == kind)
            info = &candidate;
    // Both ends are allowed: for the scene-graph kind 56 is refused, 57 is accepted, and so is the
    // present schema version. The check comes before the removal below, so a refused version
    // leaves an existing file alone.
    if (!info || version < info->oldestVersion || version > PersistenceManager_SQL::kSchemaVersion) {
        reason = QStringLiteral("version %1 is not one this builder writes").arg(version);
        return false;
    }
    const QString path = folder + QLatin1Char('/') + FileName(kind);
    // An old file would still hold its tables, and CREATE TABLE would fail on them. The result is
    // ignored since usually there may be no file to remove.
    QFile::remove(path);
    // Qt replaces a connection when its name is added again, so a fresh id in the name keeps this
    // one apart from the others in the process.
    const QString connection = QStringLiteral("old cache ") + QUuid::createUuid().toString();
    bool ok = false;
    {
        // The handle lives in its own block because removeDatabase must not run while a
        // QSqlDatabase for the connection still exists. The result is declared outside the block
        // so that it survives.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        ok = database.open();
        // Opening is the only step that needs its reason set here; the later ones fill it in
        // themselves, and each is skipped once an earlier one has failed.
        if (!ok)
            reason = database.lastError().text();
        // A fixture needs no syncing after every statement.
        ok = ok && run(database, QStringLiteral("PRAGMA synchronous = OFF"), reason);
        // The creation scripts of the present kinds stamp their own version;
        // the row written last is the chosen one.
        ok = ok && writeKind(database, kind, version, reason)
            && run(database,
                   QStringLiteral("CREATE TABLE IF NOT EXISTS SchemaVersion (version_num INTEGER NOT NULL DEFAULT 0, "
                                  "PRIMARY KEY(version_num))"),
                   reason)
            && run(database, QStringLiteral("DELETE FROM SchemaVersion"), reason)
            && run(database, QStringLiteral("INSERT INTO SchemaVersion VALUES (%1)").arg(version), reason);
        // Reached after failures too, because the steps above are chained and do not return early.
        database.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // After a failure part of the database may remain in the folder; the next Write of the same
    // kind removes it before starting.
    return ok;
}

}  // namespace OldCache

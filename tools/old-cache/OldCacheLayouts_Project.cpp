// The project database as builds before the present one left it, from
// version 0. A table that an upgrade step creates is absent before that
// step; a table no step creates (Project, VisibilityState, the model-stream
// tables) has at 0 its later columns minus those that steps add. Up to 57
// the project database also held its model streams.

#include <algorithm>

#include <QString>

#include "OldCacheLayoutTypes.h"
#include "OldCacheLayouts.h"

namespace OldCache {

namespace {

// --- Ids of the seeds (the fixture's project and user, as in
// OldCacheLayouts.cpp, and the project's two model streams).
#define PRJ_PROJECT "{1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9}"
// PRJ_PENDING_USER below spells this id again, with underscores, as part of a table name, so the
// two must change together. It has no SQL quotes because UserId passes it to QUuid.
#define PRJ_USER "{4e5f6071-8293-4a41-b5c6-d7e8f9a0b1c2}"
// The same id as FD_SCENE in the firm directory, whose catalog row below 57 names this project's
// database as the scene graph's own. The seeds give this stream versions 1 and 2, so the first
// version has a successor that applies to it.
#define PRJ_STREAM1 "{9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d}"
// Has one version where the first stream has two, and is the only stream with a row in
// MetadataDiffStream or, from 3, ObjectPropertyDiffStream. The first stream thus covers the case
// of a stream with no rows in one of its tables.
#define PRJ_STREAM2 "{a0b1c2d3-e4f5-4a6b-9c7d-8e9f0a1b2c3d}"
// The version macros carry their SQL quotes, unlike the ids above: a statement writes quotes
// around PRJ_STREAM1 but none around PRJ_V1. A second pair would end the string early and break
// the statement.
#define PRJ_V1 "'{00000000-0000-0000-0000-000000000001}'"
#define PRJ_V2 "'{00000000-0000-0000-0000-000000000002}'"
// Goes in as previous_version and apply_to_version of a stream's first version. previous_version
// is NOT NULL, so a first version needs a value there too.
#define PRJ_V0 "'{00000000-0000-0000-0000-000000000000}'"

// --- Column lists.
#define PRJ_BS "byte_size INTEGER NOT NULL DEFAULT 0"
// The columns of a diff stream before it has byte_size, with neither key nor trailing comma.
// Versions 0 to 17 add the key directly, while 18 to 20 put byte_size in between, which is why the
// key is a macro of its own.
#define PRJ_STREAM_OLD                                                                                       \
    "id CHAR(38), version CHAR(38), apply_to_version CHAR(38), sequence_num INT, fingerprint BIGINT UNSIGNED, " \
    "protobuf_bytes MEDIUMBLOB"
// With sequence_num in the key, one version of a stream can have several rows, numbered from 0 in
// the seeds.
#define PRJ_STREAM_KEY "PRIMARY KEY(id, version, sequence_num)"
// The form of 21 to 56, where byte_size stands ahead of protobuf_bytes instead of after it. The
// new column falls inside the list, so this cannot be built on PRJ_STREAM_OLD; it also brings its
// own key, and the table rows use it alone.
#define PRJ_STREAM_PRESENT                                                                                   \
    "id CHAR(38), version CHAR(38), apply_to_version CHAR(38), sequence_num INT, fingerprint BIGINT UNSIGNED, " \
    PRJ_BS ", protobuf_bytes MEDIUMBLOB, " PRJ_STREAM_KEY
// Ends with a comma and a space, unlike the other lists, so that the flags and counts can follow
// directly. A row must not put a comma of its own after it.
#define PRJ_SGI_HEAD                                                                                           \
    "id CHAR(38), version CHAR(38), previous_version CHAR(38) NOT NULL, fingerprint BIGINT UNSIGNED NOT NULL " \
    "DEFAULT 0, "
// Shared by the definitions of 3, 9 and 18, the last two adding is_proxy and then byte_size behind
// it. Below 3 the same counts are called num_metadata_diff_lists and
// num_baked_metadata_diff_lists. From 29 three has_exploded_ flags replace has_exploded_tables in
// the middle of the list, so that form is written out in full.
#define PRJ_SGI_V3                                                                                              \
    PRJ_SGI_HEAD "has_exploded_tables BOOLEAN NOT NULL DEFAULT FALSE, has_baked_diff_lists BOOLEAN NOT NULL "   \
    "DEFAULT FALSE, num_node_diff_lists INT NOT NULL DEFAULT 0, num_mesh_data_diff_lists INT NOT NULL DEFAULT 0, " \
    "num_object_property_diff_lists INT NOT NULL DEFAULT 0, num_baked_node_diff_lists INT NOT NULL DEFAULT 0, "    \
    "num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0, num_baked_object_property_diff_lists INT NOT NULL "     \
    "DEFAULT 0"
// Placed by each SceneGraphInfo row after the columns of its version. It lets the two versions of
// PRJ_STREAM1 stand side by side under one id.
#define PRJ_SGI_KEY "PRIMARY KEY(id, version)"
// Joins the table at 9. The seeds do not name it, so their rows hold the default, FALSE.
#define PRJ_PROXY "is_proxy BOOLEAN NOT NULL DEFAULT FALSE"
// Complete for 6 to 43; 44 appends origin_project_id and 46 file_size as well, each ahead of the
// key. It must not end with a comma, since what follows it begins with one.
#define PRJ_FILE_INFO                                                                                           \
    "id CHAR(38), version CHAR(38), name VARCHAR(128), file_type VARCHAR(128), logical_path VARCHAR(1000), "     \
    "physical_path_in_cache VARCHAR(1000), num_file_chunks INT, fingerprint BIGINT UNSIGNED, user_id CHAR(38), " \
    "added_on VARCHAR(32)"
// One definition serves the queues in all their versions. byte_size is there from 0, although
// Project and other tables gain it at 18, so the queue seeds can name it at any version. The key
// is sequence_num alone, as the user is part of the table's name and not a column.
#define PRJ_PENDING "sequence_num INTEGER PRIMARY KEY, " PRJ_BS ", protobuf_bytes MEDIUMBLOB"
// The queue of the fixture's user, and one a later build made.
#define PRJ_PENDING_USER "PendingProjectDiffs_4e5f6071_8293_4a41_b5c6_d7e8f9a0b1c2"
// Present at 73 and 74 only, once the first queue has ended: a database of 72 has
// PRJ_PENDING_USER, one of 73 or 74 has this table, and one of 75 has neither. It gives the second
// drop something to remove.
#define PRJ_PENDING_LATER "PendingProjectDiffs_5f607182_93a4_4b52_86d7_e8f9a0b1c2d3"
// A table whose name holds the queues' name but is none of them.
#define PRJ_PENDING_DECOY "PendingProjectDiffsArchive"

// clang-format off
const std::vector<TableVersion>& projectTables()
{
    // A row holds from its first version up to, but not including, its second; two rows of one
    // table must not overlap, or a version would define it twice. Where no row covers a version
    // the table is absent. A rename shows as one table ending where another starts, as
    // MetadataDiffStream and ObjectPropertyDiffStream do at 3. Column order is kept too: in
    // FileChunk byte_size follows the blob from 18 to 20 and precedes it from 21, JunkDrawer keeps
    // it behind the blob, and Project has it behind again from 68.
    static const std::vector<TableVersion> tables = {
        {"Project", 0, 18, "id CHAR(38), version CHAR(38), name VARCHAR(128), protobuf_bytes MEDIUMBLOB, created_by CHAR(38), PRIMARY KEY(id, version)"},
        {"Project", 18, 21, "id CHAR(38), version CHAR(38), name VARCHAR(128), protobuf_bytes MEDIUMBLOB, created_by CHAR(38), " PRJ_BS ", PRIMARY KEY(id, version)"},
        {"Project", 21, 68, "id CHAR(38), version CHAR(38), name VARCHAR(128), created_by CHAR(38), " PRJ_BS ", protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version)"},
        {"Project", 68, kNone, "id CHAR(38), version CHAR(38), name VARCHAR(128), protobuf_bytes MEDIUMBLOB, created_by CHAR(38), " PRJ_BS ", PRIMARY KEY(id, version)"},
        {"VisibilityState", 0, 18, "id CHAR(38) PRIMARY KEY, protobuf_bytes MEDIUMBLOB"},
        {"VisibilityState", 18, 21, "id CHAR(38) PRIMARY KEY, protobuf_bytes MEDIUMBLOB, " PRJ_BS},
        {"VisibilityState", 21, kNone, "id CHAR(38) PRIMARY KEY, " PRJ_BS ", protobuf_bytes MEDIUMBLOB"},
        // The model streams.
        {"SceneGraphInfo", 0, 3, PRJ_SGI_HEAD "has_exploded_tables BOOLEAN NOT NULL DEFAULT FALSE, has_baked_diff_lists BOOLEAN NOT NULL DEFAULT FALSE, "
            "num_node_diff_lists INT NOT NULL DEFAULT 0, num_mesh_data_diff_lists INT NOT NULL DEFAULT 0, num_metadata_diff_lists INT NOT NULL DEFAULT 0, "
            "num_baked_node_diff_lists INT NOT NULL DEFAULT 0, num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0, "
            "num_baked_metadata_diff_lists INT NOT NULL DEFAULT 0, " PRJ_SGI_KEY},
        {"SceneGraphInfo", 3, 9, PRJ_SGI_V3 ", " PRJ_SGI_KEY},
        {"SceneGraphInfo", 9, 18, PRJ_SGI_V3 ", " PRJ_PROXY ", " PRJ_SGI_KEY},
        {"SceneGraphInfo", 18, 29, PRJ_SGI_V3 ", " PRJ_PROXY ", " PRJ_BS ", " PRJ_SGI_KEY},
        {"SceneGraphInfo", 29, 57, PRJ_SGI_HEAD "has_exploded_scene_graph_nodes BOOLEAN NOT NULL DEFAULT FALSE, has_exploded_mesh_data BOOLEAN NOT NULL "
            "DEFAULT FALSE, has_exploded_object_properties BOOLEAN NOT NULL DEFAULT FALSE, has_baked_diff_lists BOOLEAN NOT NULL DEFAULT FALSE, "
            "num_node_diff_lists INT NOT NULL DEFAULT 0, num_mesh_data_diff_lists INT NOT NULL DEFAULT 0, num_object_property_diff_lists INT NOT NULL "
            "DEFAULT 0, num_baked_node_diff_lists INT NOT NULL DEFAULT 0, num_baked_mesh_data_diff_lists INT NOT NULL DEFAULT 0, "
            "num_baked_object_property_diff_lists INT NOT NULL DEFAULT 0, " PRJ_PROXY ", " PRJ_BS ", guid_generation_mode INT NOT NULL DEFAULT 0, " PRJ_SGI_KEY},
        {"SceneGraphNodeDiffStream", 0, 18, PRJ_STREAM_OLD ", " PRJ_STREAM_KEY},
        {"SceneGraphNodeDiffStream", 18, 21, PRJ_STREAM_OLD ", " PRJ_BS ", " PRJ_STREAM_KEY},
        {"SceneGraphNodeDiffStream", 21, 57, PRJ_STREAM_PRESENT},
        {"MeshDataDiffStream", 0, 18, PRJ_STREAM_OLD ", " PRJ_STREAM_KEY},
        {"MeshDataDiffStream", 18, 21, PRJ_STREAM_OLD ", " PRJ_BS ", " PRJ_STREAM_KEY},
        {"MeshDataDiffStream", 21, 57, PRJ_STREAM_PRESENT},
        {"MetadataDiffStream", 0, 3, PRJ_STREAM_OLD ", " PRJ_STREAM_KEY},
        {"ObjectPropertyDiffStream", 3, 18, PRJ_STREAM_OLD ", " PRJ_STREAM_KEY},
        {"ObjectPropertyDiffStream", 18, 21, PRJ_STREAM_OLD ", " PRJ_BS ", " PRJ_STREAM_KEY},
        {"ObjectPropertyDiffStream", 21, 57, PRJ_STREAM_PRESENT},
        // Derived tables of the model streams.
        {"MeshData", 0, 2, "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, name VARCHAR(64), PRIMARY KEY(id, version)"},
        {"MeshData", 2, 57, "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, name VARCHAR(64), has_strokes BOOLEAN NOT NULL DEFAULT FALSE, "
            "strokes_protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version)"},
        {"MeshDataInfo", 0, 57, "id CHAR(38), version CHAR(38), num_verts INTEGER, minX REAL, minY REAL, minZ REAL, maxX REAL, maxY REAL, maxZ REAL, "
            "is_point_cloud BOOLEAN NOT NULL DEFAULT FALSE, PRIMARY KEY(id, version)"},
        {"MeshDataExtents", 0, 57, "id CHAR(38), version CHAR(38), minX REAL, minY REAL, minZ REAL, maxX REAL, maxY REAL, maxZ REAL, PRIMARY KEY(id, version)"},
        {"SceneGraphNode", 0, 57, "id CHAR(38), version CHAR(38), protobuf_bytes BLOB, name VARCHAR(64), meshDataId CHAR(38), minX REAL, minY REAL, "
            "minZ REAL, maxX REAL, maxY REAL, maxZ REAL, is_pm_root BOOLEAN NOT NULL DEFAULT FALSE, PRIMARY KEY(id, version)"},
        {"SceneGraphNode_Child", 0, 57, "id CHAR(38), version CHAR(38), child_id CHAR(38)"},
        {"SceneGraphNode_Parent", 0, 57, "id CHAR(38), version CHAR(38), parent_id CHAR(38)"},
        {"SceneGraphNode_RevitId", 0, 57, "id CHAR(38), version CHAR(38), revit_id VARCHAR(64)"},
        {"ObjectProperty", 0, 52, "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version)"},
        {"ObjectPropertyData", 0, 52, "id CHAR(38), version CHAR(38), name VARCHAR(128), value VARCHAR(256)"},
        {"ObjectPropertyIdLookup", 0, 52, "id CHAR(38), object_id CHAR(38)"},
        // Tables the steps created.
        {"FileChunk", 6, 18, "id CHAR(38), version CHAR(38), sequence_num INT, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num)"},
        {"FileChunk", 18, 21, "id CHAR(38), version CHAR(38), sequence_num INT, protobuf_bytes MEDIUMBLOB, " PRJ_BS ", PRIMARY KEY(id, version, sequence_num)"},
        {"FileChunk", 21, kNone, "id CHAR(38), version CHAR(38), sequence_num INT, " PRJ_BS ", protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num)"},
        {"FileInfo", 6, 44, PRJ_FILE_INFO ", PRIMARY KEY(id, version)"},
        {"FileInfo", 44, 46, PRJ_FILE_INFO ", origin_project_id CHAR(38), PRIMARY KEY(id, version)"},
        {"FileInfo", 46, kNone, PRJ_FILE_INFO ", origin_project_id CHAR(38), file_size INT, PRIMARY KEY(id, version)"},
        {"DocumentLinks", 6, kNone, "link_id CHAR(38), doc_id CHAR(38), doc_version CHAR(38), link_type VARCHAR(128), object_id CHAR(38), "
            "tag_category VARCHAR(128), tag_value VARCHAR(128), page_num INT, link_name VARCHAR(128), PRIMARY KEY(link_id)"},
        {"ProjectDiffStream", 8, 18, "id CHAR(38), version CHAR(38), sequence_num INT, protobuf_bytes MEDIUMBLOB, fingerprint BIGINT UNSIGNED, "
            "PRIMARY KEY(id, version, sequence_num)"},
        {"ProjectDiffStream", 18, 21, "id CHAR(38), version CHAR(38), sequence_num INT, protobuf_bytes MEDIUMBLOB, fingerprint BIGINT UNSIGNED, "
            PRJ_BS ", PRIMARY KEY(id, version, sequence_num)"},
        {"ProjectDiffStream", 21, kNone, "id CHAR(38), version CHAR(38), sequence_num INT, fingerprint BIGINT UNSIGNED, " PRJ_BS
            ", protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version, sequence_num)"},
        {"ProxySet", 9, 18, "id CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id)"},
        {"ProxySet", 18, 21, "id CHAR(38), protobuf_bytes MEDIUMBLOB, " PRJ_BS ", PRIMARY KEY(id)"},
        {"ProxySet", 21, kNone, "id CHAR(38), " PRJ_BS ", protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id)"},
        {"JunkDrawer", 10, 18, "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, version)"},
        {"JunkDrawer", 18, kNone, "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, " PRJ_BS ", PRIMARY KEY(id, version)"},
        {"SensorData", 11, kNone, "kiv_sensor_id CHAR(38), sensor_type INTEGER, timestamp VARCHAR(32), value_float FLOAT, value_int INTEGER, "
            "PRIMARY KEY(kiv_sensor_id, timestamp)"},
        {"SensorDescriptor", 11, 16, "kiv_sensor_id CHAR(38), device_id BIGINT UNSIGNED, object_id BIGINT UNSIGNED, sensor_type INTEGER, name VARCHAR(128), "
            "level VARCHAR(128), zone VARCHAR(128), description VARCHAR(256), kiv_object_id CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(device_id, object_id)"},
        {"SensorDataRange", 12, kNone, "kiv_sensor_id CHAR(38), range_start VARCHAR(32), range_end VARCHAR(32), PRIMARY KEY(kiv_sensor_id)"},
        {"BacnetObjectDescriptor", 16, 17, "kiv_sensor_id CHAR(38), device_instance BIGINT UNSIGNED, object_type INT, object_instance BIGINT UNSIGNED, "
            "property_id INT, object_index INT, out_of_service INT, name VARCHAR(128), sensor_type INT, sensor_exists INT, PRIMARY KEY(kiv_sensor_id)"},
        {"BacnetObjectDescriptor", 17, kNone, "kiv_sensor_id CHAR(38), device_instance BIGINT UNSIGNED, object_type INT, object_instance BIGINT UNSIGNED, "
            "property_id INT, object_index INT, out_of_service INT, name VARCHAR(128), sensor_type INT, sensor_exists INT, description VARCHAR(256), "
            "PRIMARY KEY(kiv_sensor_id)"},
        {"SensorInfo", 16, kNone, "kiv_sensor_id CHAR(38), kiv_object_id CHAR(38), tag_category VARCHAR(128), tag_value VARCHAR(128), override_name "
            "VARCHAR(128), level VARCHAR(128), zone VARCHAR(128), space VARCHAR(128), PRIMARY KEY(kiv_sensor_id)"},
        {"ChartSet", 16, 18, "set_id CHAR(38), name VARCHAR(128), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(set_id)"},
        {"ChartSet", 18, 19, "set_id CHAR(38), name VARCHAR(128), protobuf_bytes MEDIUMBLOB, " PRJ_BS ", PRIMARY KEY(set_id)"},
        {"PollingGroup", 16, 17, "polling_group_id CHAR(38) PRIMARY KEY, name VARCHAR(128), interval_secs INT"},
        {"PollingGroup", 17, kNone, "polling_group_id CHAR(38) PRIMARY KEY, name VARCHAR(128), interval_secs INT, enabled BOOLEAN NOT NULL DEFAULT TRUE"},
        {"PollingGroupAssociations", 16, kNone, "kiv_sensor_id CHAR(38), polling_group_id CHAR(38), PRIMARY KEY(kiv_sensor_id, polling_group_id)"},
        {"PulseChart", 19, kNone, "chart_id CHAR(38), project_version CHAR(38), name VARCHAR(128) NOT NULL, PRIMARY KEY(chart_id, project_version)"},
        {"PulseChartSensors", 19, kNone, "chart_id CHAR(38) NOT NULL, project_version CHAR(38) NOT NULL, kiv_sensor_id CHAR(38) NOT NULL"},
        {"DPA_DocLibrary", 22, kNone, "id CHAR(38), version CHAR(38), name VARCHAR(128), logical_path VARCHAR(1000), project_version CHAR(38) NOT NULL, "
            "dpa_type INT NOT NULL"},
        {"AccessScopeCommand", 23, 35, "id CHAR(38), timestamp VARCHAR(32), is_executed BOOLEAN, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, timestamp)"},
        {"AccessScopeCommand", 35, 54, "id CHAR(38), timestamp VARCHAR(32), seq_num INTEGER NOT NULL DEFAULT 0, is_executed BOOLEAN, protobuf_bytes "
            "MEDIUMBLOB, PRIMARY KEY(id, seq_num)"},
        {"PendingAccessScopeCommandQueue", 23, kNone, "id CHAR(38), timestamp VARCHAR(32), PRIMARY KEY(id, timestamp)"},
        {"PDFAnnotation", 41, kNone, "id CHAR(38), doc_id CHAR(38) NOT NULL, doc_version CHAR(38), timestamp VARCHAR(32) NOT NULL, user_id CHAR(38) "
            "NOT NULL, is_hidden BOOLEAN, hidden_by CHAR(38), hidden_date VARCHAR(32), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, doc_id)"},
        {"ProjectSnapshot", 67, kNone, "app_name VARCHAR(128), seq_num INTEGER NOT NULL DEFAULT 0, version CHAR(38), data LONGBLOB, PRIMARY KEY(app_name, seq_num)"},
        {"ProjectVersion", 68, kNone, "version CHAR(38), publish_id CHAR(38), idx INTEGER PRIMARY KEY AUTOINCREMENT"},
        // The queues of local project diffs (made on use, dropped at 72 and 74).
        {PRJ_PENDING_USER, 0, 73, PRJ_PENDING},
        {PRJ_PENDING_LATER, 73, 75, PRJ_PENDING},
        {PRJ_PENDING_DECOY, 0, kNone, PRJ_PENDING},
    };
    // The list is static, so the reference stays valid after the call, and it is shared by all
    // callers; ProjectLayout therefore narrows copies of the rows.
    return tables;
}

// Each seed's range must stay inside the life of its table: the MeshDataInfo row stops at 57 as
// the table does. The inserts name their columns, so one statement can serve definitions that
// differ in order or number of columns; the FileChunk row runs from 6 on, through the changes of
// 18 and 21. Where a seed leaves byte_size out, the row gets the default 0 as soon as the column
// exists.
const std::vector<Seed>& projectSeeds()
{
    // The SceneGraphInfo seeds are the same three rows in three forms. The counts 4, 5 and 6 stay
    // while their column is renamed at 3, and has_exploded_tables of 1, 0 and 1 becomes, from 29,
    // three flags that are all 1, all 0 and all 1. The two access commands stand in reverse order
    // of time below 35; from 35 the earlier has seq_num 0 and the later 1. From 68 Project gets no
    // row, and ProjectVersion gets one whose idx the database assigns.
    static const std::vector<Seed> seeds = {
        {0, 68, "INSERT INTO Project (id, version, name, protobuf_bytes, created_by) VALUES ('" PRJ_PROJECT "', " PRJ_V1 ", 'Old project', x'0a00', '" PRJ_USER "')"},
        {68, kNone, "INSERT INTO ProjectVersion (version) VALUES (" PRJ_V1 ")"},
        // A NULL blob: its byte size is 0.
        {0, kNone, "INSERT INTO VisibilityState (id, protobuf_bytes) VALUES ('{b1c2d3e4-f5a6-4b7c-8d9e-0f1a2b3c4d5e}', NULL)"},
        {0, kNone, "INSERT INTO VisibilityState (id, protobuf_bytes) VALUES ('{c2d3e4f5-a6b7-4c8d-9e0f-1a2b3c4d5e6f}', x'0a0b0c')"},
        // Two model streams, the first with two versions.
        {0, 3, "INSERT INTO SceneGraphInfo (id, version, previous_version, has_exploded_tables, num_metadata_diff_lists) VALUES "
               "('" PRJ_STREAM1 "', " PRJ_V1 ", " PRJ_V0 ", 1, 4), ('" PRJ_STREAM1 "', " PRJ_V2 ", " PRJ_V1 ", 0, 5), ('" PRJ_STREAM2 "', " PRJ_V1 ", " PRJ_V0 ", 1, 6)"},
        {3, 29, "INSERT INTO SceneGraphInfo (id, version, previous_version, has_exploded_tables, num_object_property_diff_lists) VALUES "
                "('" PRJ_STREAM1 "', " PRJ_V1 ", " PRJ_V0 ", 1, 4), ('" PRJ_STREAM1 "', " PRJ_V2 ", " PRJ_V1 ", 0, 5), ('" PRJ_STREAM2 "', " PRJ_V1 ", " PRJ_V0 ", 1, 6)"},
        {29, 57, "INSERT INTO SceneGraphInfo (id, version, previous_version, has_exploded_scene_graph_nodes, has_exploded_mesh_data, "
                 "has_exploded_object_properties, num_object_property_diff_lists, byte_size) VALUES "
                 "('" PRJ_STREAM1 "', " PRJ_V1 ", " PRJ_V0 ", 1, 1, 1, 4, 500), ('" PRJ_STREAM1 "', " PRJ_V2 ", " PRJ_V1 ", 0, 0, 0, 5, 500), "
                 "('" PRJ_STREAM2 "', " PRJ_V1 ", " PRJ_V0 ", 1, 1, 1, 6, 500)"},
        {0, 57, "INSERT INTO SceneGraphNodeDiffStream (id, version, apply_to_version, sequence_num, protobuf_bytes) VALUES "
                "('" PRJ_STREAM1 "', " PRJ_V1 ", " PRJ_V0 ", 0, x'0a0102'), ('" PRJ_STREAM1 "', " PRJ_V2 ", " PRJ_V1 ", 0, x'0a03'), "
                "('" PRJ_STREAM2 "', " PRJ_V1 ", " PRJ_V0 ", 0, x'0a04')"},
        {0, 57, "INSERT INTO MeshDataDiffStream (id, version, apply_to_version, sequence_num, protobuf_bytes) VALUES "
                "('" PRJ_STREAM1 "', " PRJ_V1 ", " PRJ_V0 ", 0, x'0a00'), ('" PRJ_STREAM2 "', " PRJ_V1 ", " PRJ_V0 ", 0, x'0a0000')"},
        {0, 3, "INSERT INTO MetadataDiffStream (id, version, apply_to_version, sequence_num, protobuf_bytes) VALUES "
               "('" PRJ_STREAM2 "', " PRJ_V1 ", " PRJ_V0 ", 0, x'0a05')"},
        {3, 57, "INSERT INTO ObjectPropertyDiffStream (id, version, apply_to_version, sequence_num, protobuf_bytes) VALUES "
                "('" PRJ_STREAM2 "', " PRJ_V1 ", " PRJ_V0 ", 0, x'0a05')"},
        {0, 57, "INSERT INTO MeshData (id, version, protobuf_bytes) VALUES ('{00000000-0000-0000-0000-0000000000bb}', " PRJ_V1 ", x'0a00')"},
        {0, 57, "INSERT INTO MeshDataInfo (id, version, num_verts) VALUES ('{00000000-0000-0000-0000-0000000000bb}', " PRJ_V1 ", 3)"},
        {25, 57, "CREATE INDEX IF NOT EXISTS version_index ON MeshDataInfo (version)"},
        {0, 57, "INSERT INTO SceneGraphNode (id, version, name) VALUES ('{00000000-0000-0000-0000-0000000000aa}', " PRJ_V1 ", 'Model')"},
        {0, 52, "INSERT INTO ObjectProperty (id, version, protobuf_bytes) VALUES ('{00000000-0000-0000-0000-0000000000aa}', " PRJ_V1 ", x'0a')"},
        {6, kNone, "INSERT INTO FileChunk (id, version, sequence_num, protobuf_bytes) VALUES ('{d3e4f5a6-b7c8-4d9e-8f1a-2b3c4d5e6f70}', " PRJ_V1 ", 0, x'0a0b0c0d')"},
        {6, kNone, "INSERT INTO FileInfo (id, version, name) VALUES ('{d3e4f5a6-b7c8-4d9e-8f1a-2b3c4d5e6f70}', " PRJ_V1 ", 'plan.pdf')"},
        {6, kNone, "INSERT INTO DocumentLinks (link_id, doc_id, doc_version, link_name) VALUES ('{e4f5a6b7-c8d9-4e0f-9a2b-3c4d5e6f7081}', "
                   "'{d3e4f5a6-b7c8-4d9e-8f1a-2b3c4d5e6f70}', " PRJ_V1 ", 'Plan')"},
        {8, kNone, "INSERT INTO ProjectDiffStream (id, version, sequence_num, protobuf_bytes) VALUES ('" PRJ_PROJECT "', " PRJ_V1 ", 0, x'0a0102'), "
                   "('" PRJ_PROJECT "', " PRJ_V1 ", 1, x'0a03')"},
        {9, kNone, "INSERT INTO ProxySet (id, protobuf_bytes) VALUES ('{f5a6b7c8-d9e0-4f1a-8b3c-4d5e6f708192}', x'0a')"},
        {10, kNone, "INSERT INTO JunkDrawer (id, version, protobuf_bytes) VALUES ('{0617a8b9-cad0-4b1c-9d2e-3f4a5b6c7d8e}', " PRJ_V1 ", x'0a0000')"},
        {16, kNone, "INSERT INTO SensorInfo (kiv_sensor_id, kiv_object_id) VALUES ('{1728b9ca-dbe1-4c2d-8e3f-4a5b6c7d8e9f}', NULL)"},
        // Two commands of one id at 34: told apart by their timestamps.
        {23, 35, "INSERT INTO AccessScopeCommand (id, timestamp, is_executed, protobuf_bytes) VALUES "
                 "('{2839cadb-ecf2-4d3e-9f4a-5b6c7d8e9fa0}', '2020-01-02T00:00:00Z', 0, x'0a02'), "
                 "('{2839cadb-ecf2-4d3e-9f4a-5b6c7d8e9fa0}', '2020-01-01T00:00:00Z', 1, x'0a01')"},
        {35, 54, "INSERT INTO AccessScopeCommand (id, timestamp, seq_num, is_executed, protobuf_bytes) VALUES "
                 "('{2839cadb-ecf2-4d3e-9f4a-5b6c7d8e9fa0}', '2020-01-01T00:00:00Z', 0, 1, x'0a01'), "
                 "('{2839cadb-ecf2-4d3e-9f4a-5b6c7d8e9fa0}', '2020-01-02T00:00:00Z', 1, 0, x'0a02')"},
        {41, kNone, "INSERT INTO PDFAnnotation (id, doc_id, timestamp, user_id) VALUES ('{394adbec-fd03-4e4f-8a5b-6c7d8e9fa0b1}', "
                    "'{d3e4f5a6-b7c8-4d9e-8f1a-2b3c4d5e6f70}', '2020-01-01T00:00:00Z', '" PRJ_USER "')"},
        {67, kNone, "INSERT INTO ProjectSnapshot (app_name, seq_num, version, data) VALUES ('com.q-vex.kiv.scenegraph', 0, " PRJ_V1 ", x'0a')"},
        // Unsent local diffs.
        {0, 73, "INSERT INTO " PRJ_PENDING_USER " (sequence_num, byte_size, protobuf_bytes) VALUES (1, 2, x'0a01'), (2, 2, x'0a02')"},
        {73, 75, "INSERT INTO " PRJ_PENDING_LATER " (sequence_num, byte_size, protobuf_bytes) VALUES (1, 2, x'0a03')"},
        {0, kNone, "INSERT INTO " PRJ_PENDING_DECOY " (sequence_num, byte_size, protobuf_bytes) VALUES (1, 2, x'0a04')"},
    };
    // One entry makes an index instead of a row: version_index on MeshDataInfo, from 25 until the
    // table ends at 57. A seed can thus be any statement that needs its table to exist.
    return seeds;
}
// clang-format on

bool isPendingQueue(const char* table) { return QLatin1String(table).startsWith(QLatin1String("PendingProjectDiffs")); }

}  // namespace

// QUuid turns malformed text into a null id without an error, so a slip in the macro would show
// only where ids are compared.
QUuid UserId() { return QUuid(QStringLiteral(PRJ_USER)); }
// These are the two ids in the SceneGraphInfo seeds; a stream added there has to be added here as
// well. The one with two versions comes first.
QList<QUuid> ProjectModelStreamIds() { return {QUuid(QStringLiteral(PRJ_STREAM1)), QUuid(QStringLiteral(PRJ_STREAM2))}; }

// Builds the layout for the versions below until, which is itself excluded. Each range is cut
// there, and rows that start at or after it drop out. With 20, Project keeps its range 0 to 18,
// its range 18 to 21 becomes 18 to 20, and its definitions of 21 and 68 go. Without pending queues
// the three PRJ_PENDING_ tables and their seeds are left out.
Layout ProjectLayout(int until, bool withPendingQueues)
{
    // Only tables and seeds are filled in here. The one index of this database is among the seeds,
    // so versionedIndexes is left as Layout sets it up.
    Layout layout;
    // A copy, because until is changed below and the source list is const and shared between
    // calls.
    for (TableVersion table : projectTables()) {
        // isPendingQueue looks at the start of the name, so PRJ_PENDING_DECOY goes along with the
        // two queues: PendingProjectDiffsArchive begins with the same text.
        if (!withPendingQueues && isPendingQueue(table.table))
            continue;
        // Cuts open ranges as well, which relies on kNone comparing above the versions: for 57,
        // the last FileChunk definition goes from 21 to kNone to 21 to 57.
        table.until = std::min(table.until, until);
        // As until is excluded, a range with equal ends covers no version, and neither does one
        // turned round by the cut. For 57, the Project definition of 68 becomes 68 to 57 and is
        // dropped.
        if (table.from < table.until)
            layout.tables.push_back(table);
    }
    // Seeds are cut at the same version as the tables, so a seed that lay within its table's range
    // still does afterwards.
    for (Seed seed : projectSeeds()) {
        // Searches the whole statement, since the table's name comes after INSERT INTO. It has to
        // match the seeds of the same tables as the test above, or an INSERT would be left without
        // its table.
        if (!withPendingQueues && QLatin1String(seed.statement).contains(QLatin1String("PendingProjectDiffs")))
            continue;
        // For 57, the Project seed of 0 to 68 becomes 0 to 57, while the model-stream seeds that
        // end at 57 stay as they are.
        seed.until = std::min(seed.until, until);
        // For 57 this leaves out, among others, the ProjectVersion seed, which starts at 68 like
        // its table.
        if (seed.from < seed.until)
            layout.seeds.push_back(seed);
    }
    // Rows keep the order of the source lists. With until at 0 both lists are empty, as no range
    // starts below 0.
    return layout;
}

}  // namespace OldCache

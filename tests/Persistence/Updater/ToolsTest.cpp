// OldCacheBuilder writes every kind at its oldest version; one SchemaUpdate
// run brings them all to 76. Each result is compared with a database made
// by the present creation script, and every seeded row is checked.

#include <functional>
#include <map>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// SQLite's type affinity of a declared type.
QString affinity(const QString& declared)
{
    const QString type = declared.toUpper();
    if (type.contains("INT"))
        return "INTEGER";
    if (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT"))
        return "TEXT";
    if (type.isEmpty() || type.contains("BLOB"))
        return "BLOB";
    if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB"))
        return "REAL";
    return "NUMERIC";
}

QString defaultValue(const QVariant& value)
{
    if (value.isNull())
        return "NULL";
    const QString text = value.toString().toUpper();
    return text == "FALSE" ? "0" : text == "TRUE" ? "1" : text;
}

// Tables whose columns are copied by position somewhere: their order counts.
const std::set<QString> kOrdered = {"SceneGraphInfo", "SceneGraphNodeDiffStream", "MeshDataDiffStream",
                                    "ObjectPropertyDiffStream"};

struct Schema {
    std::map<QString, QStringList> tables;   // table -> column descriptions
    std::map<QString, QString> indexes;      // index -> table, unique, columns
};

Schema describe(const QString& path)
{
    Schema schema;
    for (const QString& table : tables(path)) {
        QStringList columns;
        withDatabase(path, [&](QSqlDatabase& database) {
            QSqlQuery query(database);
            EXPECT_TRUE(query.exec("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')"));
            while (query.next())
                columns << QStringList{query.value(0).toString(), affinity(query.value(1).toString()),
                                       query.value(2).toString(), defaultValue(query.value(3)),
                                       query.value(4).toString()}
                               .join(' ');
        });
        if (!kOrdered.count(table))
            columns.sort();
        schema.tables[table] = columns;
    }
    withDatabase(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec("SELECT m.name, m.tbl_name, (SELECT \"unique\" FROM pragma_index_list(m.tbl_name) l "
                               "WHERE l.name = m.name), (SELECT group_concat(name) FROM pragma_index_info(m.name)) "
                               "FROM sqlite_master m WHERE m.type = 'index' AND m.name NOT LIKE 'sqlite_autoindex%'"));
        while (query.next())
            schema.indexes[query.value(0).toString()] =
                query.value(1).toString() + " " + query.value(2).toString() + " " + query.value(3).toString();
    });
    return schema;
}

using Script = bool (*)(QSqlDatabase&);

Schema reference(Script script)
{
    QTemporaryDir directory;
    const QString path = directory.filePath("reference");
    withDatabase(path, [&](QSqlDatabase& database) { EXPECT_TRUE(script(database)); });
    return describe(path);
}

std::map<QString, int> rowCounts(const QString& path)
{
    std::map<QString, int> counts;
    for (const QString& table : tables(path))
        counts[table] = column(path, "SELECT COUNT(*) FROM \"" + table + "\"").value(0).toInt();
    return counts;
}

struct KindCase {
    Kind kind;
    Script script;
    // Tables that a step leaves, or that a store creates on first use,
    // which the creation script does not make.
    std::set<QString> extraTables;
    // Tables whose rows a step discards by design.
    std::set<QString> discarded;
    // Indexes that a step makes and the creation script does not.
    std::set<QString> extraIndexes = {};
};

}  // namespace

TEST(SchemaUpdaterTools, EveryKindFromItsOldestVersionInOneRun)
{
    const QList<KindCase> cases = {
        // 27->28 and 44->45 make the two pending-item queues; the access
        // store also creates the first on use.
        {Kind::Master, &PersistenceManager_SQL::createKIVMasterTables,
         {"PendingAccessScopeCommandItem", "PendingProjectHeadCommandItem"}, {}},
        // 22->23, 60->61 and 68->69 make tables the present script leaves to
        // their stores; 63->64 makes the unique publish-id index; 66->67
        // clears the access tables.
        {Kind::FirmDirectory, &PersistenceManager_SQL::createFirmDirectoryTables,
         {"AFSConfig", "AFSStreamHead", "PendingAccessScopeCommandQueue"}, {"AccessScope"},
         {"unique_publish_id_seq_num"}},
        {Kind::Project, &PersistenceManager_SQL::createProjectTables,
         {"DPA_DocLibrary", "PendingAccessScopeCommandQueue", "PDFAnnotation", "ProjectSnapshot",
          "PendingProjectDiffsArchive"},
         {"Project"}},
        // The project's 71->72 makes it afresh.
        {Kind::ProjectRecordTables, &PersistenceManager_SQL::createProjectRecordTables, {}, {"RecordTables"}},
        // 59->60 empties the derived mesh tables.
        {Kind::SceneGraph, &PersistenceManager_SQL::createSceneGraphTables, {}, {"MeshData", "MeshDataInfo"}},
        // 56->57 drops the sixteen tables the proxy database shared with
        // projects (they are gone, so no row count is compared).
        // Below 57 it took the project steps, which leave these.
        {Kind::PublicProxyObjects, &PersistenceManager_SQL::createSceneGraphTables,
         {"MeshDataExtents", "SceneGraphNode_Child", "SceneGraphNode_Parent", "SceneGraphNode_RevitId", "ProxySet",
          "PendingAccessScopeCommandQueue", "PDFAnnotation"},
         {}},
    };

    QTemporaryDir directory;
    const QString folder = directory.filePath("PersistenceManagerSQL");
    ASSERT_EQ(RunTool(OLD_CACHE_BUILDER, {folder}), 0);
    std::map<Kind, std::map<QString, int>> before;
    for (const KindCase& c : cases) {
        const QString path = folder + "/" + OldCache::FileName(c.kind);
        before[c.kind] = rowCounts(path);
        const OldCache::KindInfo* info = nullptr;
        for (const OldCache::KindInfo& candidate : OldCache::Kinds())
            if (candidate.kind == c.kind)
                info = &candidate;
        ASSERT_TRUE(info);
        EXPECT_EQ(storedVersion(path), info->oldestVersion);
    }

    QString output;
    ASSERT_EQ(RunTool(SCHEMA_UPDATE, {folder}, &output), 0) << output.toStdString();

    for (const KindCase& c : cases) {
        const QString path = folder + "/" + OldCache::FileName(c.kind);
        SCOPED_TRACE(OldCache::FileName(c.kind).toStdString());
        EXPECT_EQ(storedVersion(path), 76);
        Schema upgraded = describe(path);
        const Schema expected = reference(c.script);
        for (const QString& extra : c.extraTables)
            EXPECT_EQ(upgraded.tables.erase(extra), 1u) << extra.toStdString();
        for (const QString& extra : c.extraIndexes)
            EXPECT_EQ(upgraded.indexes.erase(extra), 1u) << extra.toStdString();
        EXPECT_EQ(upgraded.tables, expected.tables);
        EXPECT_EQ(upgraded.indexes, expected.indexes);

        const std::map<QString, int> after = rowCounts(path);
        for (const auto& table : before[c.kind]) {
            if (!after.count(table.first))
                continue;  // dropped by a step: the schema comparison names it
            if (c.discarded.count(table.first))
                EXPECT_EQ(after.at(table.first), 0) << table.first.toStdString();
            else if (c.kind == Kind::Master && table.first == "ProjectDatabases")
                // 1->2 registers the project the firm directory lists.
                EXPECT_EQ(after.at(table.first), table.second + 1);
            else
                EXPECT_EQ(after.at(table.first), table.second) << table.first.toStdString();
        }
    }
    EXPECT_EQ(column(folder + "/KIV_Master", "SELECT project_id || ' ' || schema_version FROM ProjectDatabases ORDER BY "
                                             "project_id"),
              (QStringList{OldCache::ProjectId().toString() + " 76", OldCache::UnregisteredProjectId().toString() + " 0"}));
    // The project's two model streams moved into databases of their own,
    // registered under the project's firm once the master was current.
    const QString firm = OldCache::FirmId().toString();
    QStringList registered;
    for (const QUuid& stream : OldCache::ProjectModelStreamIds()) {
        const QString path = folder + "/" + PersistenceManager_SQL::GetSceneGraphDatabaseName(stream);
        EXPECT_EQ(storedVersion(path), 76);
        EXPECT_EQ(describe(path).tables, reference(&PersistenceManager_SQL::createSceneGraphTables).tables);
        registered << stream.toString() + " " + firm + " 76";
    }
    EXPECT_EQ(column(folder + "/KIV_Master", "SELECT scene_graph_id || ' ' || firm_id || ' ' || schema_version FROM "
                                             "SceneGraphDatabases ORDER BY scene_graph_id"),
              registered);
    // Only the copies of the databases whose rows a step dropped stay: the
    // project's holds its unsent diffs.
    const QString backups = folder + "/SchemaUpdateBackups/";
    const QString project = OldCache::FileName(Kind::Project);
    const QString recordTables = OldCache::FileName(Kind::ProjectRecordTables);
    QStringList kept = {OldCache::FileName(Kind::FirmDirectory) + ".v3", recordTables + ".reset", project + ".v1",
                        "PublicProxyObjects.v1"};
    kept.sort();
    EXPECT_EQ(QDir(backups).entryList(QDir::Files, QDir::Name), kept);
    EXPECT_EQ(column(backups + project + ".v1", "SELECT COUNT(*) FROM PendingProjectDiffs_"
                                                + PersistenceManager_SQL::IdText(OldCache::UserId())),
              QStringList{"2"});

    // A second run finds everything current.
    ASSERT_EQ(RunTool(SCHEMA_UPDATE, {folder}, &output), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("DatabaseSchemaUpdater updated")) << output.toStdString();
}

// Files the registry does not list are stepped only when SQLite reads them,
// they hold their kind's key table and no other kind's; any other (not a
// database, malformed, without its key table or with another kind's) is
// named on a line and left as it is, and the run goes on. A listed database
// whose tables were all dropped gets its creation script and keeps the firm
// its row names. One run per case.
TEST(SchemaUpdaterTools, OddFilesAreNamedAndLeftAndTheRunGoesOn)
{
    // Sorted before the real scene graph, so that each odd file comes first.
    const QUuid first("{00000000-0000-4000-8000-0000000000a1}");
    const QUuid second("{00000000-0000-4000-8000-0000000000a2}");
    const QString sceneGraph = OldCache::FileName(Kind::SceneGraph);
    auto text = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database, only text\n");
    };
    // A kind's database at a version (57 unless given) under another file
    // name.
    auto copyOf = [](Kind kind, const QString& path, int version = 57) {
        QTemporaryDir side;
        QString reason;
        ASSERT_TRUE(OldCache::Write(side.path(), kind, version, reason)) << reason.toStdString();
        ASSERT_TRUE(QFile::copy(side.path() + "/" + OldCache::FileName(kind), path));
    };
    // The first 3000 bytes of a kind's database at a version under another
    // file name: SQLite finds the file malformed.
    auto cutShort = [&](Kind kind, int version, const QString& path) {
        copyOf(kind, path, version);
        ASSERT_GT(QFileInfo(path).size(), 3000);
        ASSERT_TRUE(QFile::resize(path, 3000));
    };
    // Drops every table of the database and lists it in the master under
    // the cache's firm at 57.
    auto emptyAndList = [](const QString& folder, Kind kind, const QUuid& id) {
        const bool project = kind == Kind::Project;
        const QString name = project ? PersistenceManager_SQL::GetProjectDatabaseName(id)
                                     : PersistenceManager_SQL::GetSceneGraphDatabaseName(id);
        const QString path = folder + "/" + name;
        for (const QString& table : tables(path))
            exec(path, "DROP TABLE \"" + table + "\"");
        EXPECT_TRUE(tables(path).isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 0);
        EXPECT_NE(column(path, "PRAGMA schema_version").value(0), "0");
        exec(folder + "/KIV_Master",
             QString(project ? "INSERT INTO ProjectDatabases (project_id, firm_id, database_name, schema_version) "
                             : "INSERT INTO SceneGraphDatabases (scene_graph_id, firm_id, database_Name, "
                               "schema_version) ")
                 + "VALUES ('" + id.toString() + "', '" + OldCache::FirmId().toString() + "', '" + name + "', 57)");
    };
    const struct Case {
        const char* what;
        // Fills the folder; gives the odd files.
        std::function<QStringList(const QString& folder)> make;
        // Listed databases whose tables were all dropped.
        QList<QPair<Kind, QUuid>> emptied;
    } cases[] = {
        {"text files of both names",
         [&](const QString& folder) {
             const QStringList odd = {PersistenceManager_SQL::GetSceneGraphDatabaseName(first),
                                      PersistenceManager_SQL::GetProjectDatabaseName(second),
                                      PersistenceManager_SQL::GetProjectRecordTableDatabaseName(second)};
             for (const QString& name : odd)
                 text(folder + "/" + name);
             return odd;
         },
         {}},
        {"each kind's database under the other's name",
         [&](const QString& folder) {
             const QStringList odd = {PersistenceManager_SQL::GetProjectDatabaseName(first),
                                      PersistenceManager_SQL::GetSceneGraphDatabaseName(second)};
             copyOf(Kind::SceneGraph, folder + "/" + odd[0]);
             copyOf(Kind::Project, folder + "/" + odd[1]);
             return odd;
         },
         {}},
        {"a project database at 56, which still holds SceneGraphInfo, under a scene graph's name",
         [&](const QString& folder) {
             const QStringList odd = {PersistenceManager_SQL::GetSceneGraphDatabaseName(first)};
             copyOf(Kind::Project, folder + "/" + odd[0], 56);
             EXPECT_TRUE(tables(folder + "/" + odd[0]).contains("SceneGraphInfo"));
             return odd;
         },
         {}},
        {"the first 3000 bytes of a scene graph, a project and a record-table database, the master at 60",
         [&](const QString& folder) {
             QString reason;
             EXPECT_TRUE(OldCache::Write(folder, Kind::Master, 60, reason)) << reason.toStdString();
             const QStringList odd = {PersistenceManager_SQL::GetSceneGraphDatabaseName(first),
                                      PersistenceManager_SQL::GetProjectDatabaseName(second),
                                      PersistenceManager_SQL::GetProjectRecordTableDatabaseName(second)};
             cutShort(Kind::SceneGraph, 57, folder + "/" + odd[0]);
             cutShort(Kind::Project, 57, folder + "/" + odd[1]);
             cutShort(Kind::ProjectRecordTables, 70, folder + "/" + odd[2]);
             return odd;
         },
         {}},
        {"a listed scene graph emptied of its tables",
         [&](const QString& folder) {
             copyOf(Kind::SceneGraph, folder + "/" + PersistenceManager_SQL::GetSceneGraphDatabaseName(first));
             emptyAndList(folder, Kind::SceneGraph, first);
             return QStringList();
         },
         {{Kind::SceneGraph, first}}},
        {"a listed project emptied of its tables",
         [&](const QString& folder) {
             copyOf(Kind::Project, folder + "/" + PersistenceManager_SQL::GetProjectDatabaseName(first));
             emptyAndList(folder, Kind::Project, first);
             return QStringList();
         },
         {{Kind::Project, first}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir directory;
        const QString folder = MasterAndSceneGraphFolder(directory);
        const QStringList odd = c.make(folder);
        std::map<QString, QByteArray> bytes;
        for (const QString& name : odd) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            bytes[name] = file.readAll();
        }

        QString output;
        EXPECT_EQ(RunTool(SCHEMA_UPDATE, {folder}, &output), 0) << output.toStdString();
        EXPECT_EQ(storedVersion(folder + "/" + sceneGraph), 76) << output.toStdString();
        EXPECT_EQ(storedVersion(folder + "/KIV_Master"), 76) << output.toStdString();
        const QStringList lines = output.split('\n');
        for (const QString& name : odd) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), bytes[name]) << name.toStdString();
            EXPECT_EQ(lines.filter("Skipping " + name + ": the registry does not list it").size(), 1)
                << name.toStdString() << "\n" << output.toStdString();
        }
        for (const auto& [kind, id] : c.emptied) {
            const bool project = kind == Kind::Project;
            const QString path = folder + "/"
                                 + (project ? PersistenceManager_SQL::GetProjectDatabaseName(id)
                                            : PersistenceManager_SQL::GetSceneGraphDatabaseName(id));
            EXPECT_EQ(describe(path).tables, reference(project ? &PersistenceManager_SQL::createProjectTables
                                                               : &PersistenceManager_SQL::createSceneGraphTables)
                                                 .tables);
            EXPECT_EQ(storedVersion(path), 76);
            const QString row = project ? "SELECT firm_id || ' ' || schema_version FROM ProjectDatabases WHERE "
                                          "project_id = '" + id.toString() + "'"
                                        : "SELECT firm_id || ' ' || schema_version FROM SceneGraphDatabases WHERE "
                                          "scene_graph_id = '" + id.toString() + "'";
            EXPECT_EQ(column(folder + "/KIV_Master", row), QStringList{OldCache::FirmId().toString() + " 76"});
        }
    }
}

TEST(SchemaUpdaterTools, BadUse)
{
    EXPECT_EQ(RunTool(SCHEMA_UPDATE, {}), 2);
    EXPECT_EQ(RunTool(SCHEMA_UPDATE, {"/nonexistent/folder"}), 2);
    QTemporaryDir directory;
    EXPECT_EQ(RunTool(OLD_CACHE_BUILDER, {directory.path(), "scenegraph", "56"}), 1);
    EXPECT_EQ(RunTool(OLD_CACHE_BUILDER, {directory.path(), "nosuchkind", "1"}), 2);
}

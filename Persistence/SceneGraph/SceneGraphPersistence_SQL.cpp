/*
 * Stores and reads the versions of scene graphs in SQLite through Qt. A version has a header row
 * and numbered diff lists in a database chosen by the stream's id, and a catalogue row with its
 * name, author and time in the firm's directory database; flags for new exports sit in the master
 * database. A header names its previous version, and the chain this forms, read link by link
 * through the cached PreviousVersion, carries the readiness check, the snapshot search and the
 * ranking of rows. The in-memory caches are guarded by mutexes and outlive single calls, so
 * ForgetModelStreams has to drop what they hold of removed streams.
 */
#include "SceneGraphPersistence_SQL.h"

#include <sqlite3.h>

#include <QSet>
#include <QSqlError>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProtoParse.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphPersistenceSupport.h"
#include "SqliteHandle.h"

using namespace SceneGraphSql;

namespace {
// These two values go out as the type of broadcast items: the first from StoreSceneGraphInfo, the
// second from the diff-list methods. Receivers tell headers from lists by them, so they have to
// stay as they are.
constexpr int kSceneGraphInfoItem = 2;
constexpr int kSceneGraphDiffListItem = 3;
// One call of PreviousVersion reads at most this many links.
constexpr int kPreviousVersionLinksPerCall = 10;
}  // namespace

// Snapshot rows are found by comparing app_name with this text, as GetNearestNodesSnapshotVersion
// does, so a changed text would no longer match rows already stored.
const char* const SceneGraphPersistence_SQL::kNodesSnapshotName = "kiv.scenegraph.nodes";
const char* const SceneGraphPersistence_SQL::kObjectPropertiesSnapshotName = "kiv.scenegraph.objectproperties";

// Lets through diffs that add or remove tags and turns down those of other types. The decision
// rests on the diff's type alone; the id passed first plays no part.
bool SceneGraphDiffLoadFilter_OnlyTags::AcceptDiff(const QUuid&, const q4pb::SceneGraphDiff& diff)
{
    return diff.diff_type() == q4pb::SceneGraphDiff::ADD_TAGS || diff.diff_type() == q4pb::SceneGraphDiff::REMOVE_TAGS;
}

// Sets up the subtype-to-table mapping and the limits of the caches. The mapping serves both
// directions: statements take their table name from it, and SubTypeOfTable searches it to turn a
// name back into a subtype.
SceneGraphPersistence_SQL::SceneGraphPersistence_SQL(PersistenceManager_SQL* manager)
    : PersistenceManagerModule_SQL(manager)
{
    // These texts are the real table names and are placed straight into SQL, and they also travel
    // as table_name in broadcast items and payloads. Renaming one therefore touches stored
    // databases as well as the items exchanged.
    subTypeMap.insert(NODE, QStringLiteral("SceneGraphNodeDiffStream"));
    subTypeMap.insert(MESH_DATA, QStringLiteral("MeshDataDiffStream"));
    subTypeMap.insert(OBJECT_PROPERTY, QStringLiteral("ObjectPropertyDiffStream"));
    // QCache evicts older entries once the summed cost passes this limit, so code that looks
    // something up must be ready to load it again.
    childMapCache.setMaxCost(kChildMapMaxCost);
    parentMapCache.setMaxCost(kChildMapMaxCost);
    objectPropertyCache.setMaxCost(kObjectPropertyMaxCost);
}

SceneGraphPersistence_SQL::~SceneGraphPersistence_SQL() = default;

PersistenceModule SceneGraphPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<SceneGraphPersistence>(new SceneGraphPersistence_SQL(manager));
}

// Finds the subtype whose mapped table has exactly this name, or returns -1. Callers use the -1 to
// turn down a table name that came from outside before it becomes part of an SQL text.
int SceneGraphPersistence_SQL::SubTypeOfTable(const QString& table) const
{
    for (int subType : {0, 1, 2})
        if (subTypeMap.value(subType) == table)
            return subType;
    return -1;
}

// Takes the mutex even for a plain read of the limit, because the cache object is shared and
// QCache does no locking of its own.
int SceneGraphPersistence_SQL::ChildMapCacheMaxCost()
{
    std::lock_guard<std::mutex> lock(childMapMutex);
    return childMapCache.maxCost();
}

int SceneGraphPersistence_SQL::ObjectPropertyCacheMaxCost()
{
    std::lock_guard<std::mutex> lock(objectPropertyMutex);
    return objectPropertyCache.maxCost();
}

// Runs a prepared statement and reports success as a bool; the reason for a failure stays in the
// query, where callers fetch it with ErrorText. The statement is counted before it runs, so failed
// ones count too.
bool SceneGraphPersistence_SQL::exec(QSqlQuery& query)
{
    ++statementCount;
    // A statement that could not be prepared stops here, with the driver's
    // reason kept as the query's error.
    if (PreparationFailed(query))
        return false;
    return query.exec() && query.isActive();
}

// Variant for a complete SQL text without bound values. There is no earlier prepare step whose
// failure would need checking, since the query prepares and runs the text in one go.
bool SceneGraphPersistence_SQL::exec(QSqlQuery& query, const QString& text)
{
    ++statementCount;
    return query.exec(text) && query.isActive();
}

TransactionalDatabase SceneGraphPersistence_SQL::sceneGraphDatabase(const QUuid& id, const QUuid& firmId,
                                                                    DatabaseUse use)
{
    return persistenceManager->GetSceneGraphDatabase(id, firmId, use);
}

// ---------------------------------------------------------------------------
// Version headers and catalogue rows

PersistenceManagerResult SceneGraphPersistence_SQL::LoadSceneGraphInfo(const QUuid& id, const QUuid& version,
                                                                       q4pb::SceneGraphInfo& info,
                                                                       const QUuid& firmId)
{
    // The message is put together from two databases: ids, counts and fingerprint come from the
    // version row here, while name, author, time and file name come from the catalogue row through
    // GetModelStreamRevisionInfo below. A version with just one of the two rows fails to load.
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral(
        "SELECT id, version, previous_version, fingerprint, num_node_diff_lists, num_mesh_data_diff_lists, "
        "num_object_property_diff_lists, num_baked_node_diff_lists, num_baked_mesh_data_diff_lists, "
        "num_baked_object_property_diff_lists, is_proxy, guid_generation_mode FROM SceneGraphInfo WHERE id = :id "
        "AND version = :version"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query))
        return Failure(QStringLiteral("LoadSceneGraphInfo(): ") + ErrorText(query));
    // Qt's SQLite driver does not report the size of a result, so rows are counted while reading
    // and judged after the loop.
    int rows = 0;
    bool countsOk = true;
    while (query.next()) {
        ++rows;
        // The id and version are taken from the arguments, which the WHERE clause has just
        // matched, so columns 0 and 1 need no parsing.
        GuidHelper::ToProto(id, info.mutable_id());
        GuidHelper::ToProto(version, info.mutable_version());
        GuidHelper::ToProto(Id(query.value(2)), info.mutable_previous_version());
        info.set_fingerprint(PersistenceManager_SQL::FingerprintFromSql(query.value(3)));
        // The six counts are columns 4 to 9 of the SELECT: i = 0 reads column 4,
        // num_node_diff_lists, and i = 5 reads column 9, num_baked_object_property_diff_lists.
        // Changing the column list means changing these offsets and the indexes 10 and 11 below.
        int counts[6];
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            counts[i] = query.value(4 + i).toInt(&ok);
            // One value that is not an integer spoils the whole load, but the loop goes on; the
            // failure is returned after the row count has been checked.
            countsOk = countsOk && ok;
        }
        info.set_num_node_diff_lists(counts[0]);
        info.set_num_mesh_data_diff_lists(counts[1]);
        info.set_num_object_property_diff_lists(counts[2]);
        info.set_num_baked_node_diff_lists(counts[3]);
        info.set_num_baked_mesh_data_diff_lists(counts[4]);
        info.set_num_baked_object_property_diff_lists(counts[5]);
        info.set_is_proxy(query.value(10).toBool());
        info.set_guid_generation_mode(query.value(11).toInt());
    }
    // By now info may already hold values from a row, so on failure a caller must go by the result
    // and not by the message's contents.
    if (rows != 1)
        return Failure(QStringLiteral("LoadSceneGraphInfo(): Query returned unexpected number of rows: ")
                       + QString::number(rows));
    if (!countsOk)
        return Failure(QStringLiteral("LoadSceneGraphInfo(): Error parsing database values"));
    // The link is not among the stored columns. Clearing it keeps a value from an earlier use of
    // the caller's message from passing as part of this version.
    info.clear_scene_graph_link();

    QString name, createdByName, sourceFileName, revisionNote;
    QDateTime timestamp;
    QUuid createdBy, sourceFingerprintId;
    const PersistenceManagerResult revision = GetModelStreamRevisionInfo(
        id, version, firmId, name, timestamp, createdBy, createdByName, sourceFileName, revisionNote,
        sourceFingerprintId);
    if (!revision.success)
        return Failure(QStringLiteral("GetModelStreamRevisionInfo() failed, reason: ") + revision.reason);
    // The time is brought to UTC before it is converted, so that the message does not depend on
    // the time zone the stored text was parsed in.
    DateTimeHelper::Convert(timestamp.toUTC(), info.mutable_timestamp());
    GuidHelper::ToProto(createdBy, info.mutable_created_by());
    info.set_name(name.toStdString());
    info.set_created_by_name(createdByName.toStdString());
    info.set_source_file_name(sourceFileName.toStdString());
    info.set_revision_note(revisionNote.toStdString());
    GuidHelper::ToProto(sourceFingerprintId, info.mutable_source_fingerprint_id());
    return PersistenceManagerSuccess;
}

// Returns the size that StoreSceneGraphInfo recorded in byte_size, without loading the header. The
// result is -1 when the query fails or finds no row; the reason is printed, not returned.
int SceneGraphPersistence_SQL::GetSceneGraphInfoByteSize(const QUuid& id, const QUuid& version, const QUuid&,
                                                         const QUuid& firmId)
{
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    if (db.database.isOpenError())
        Print(QStringLiteral("ERROR: GetSceneGraphInfoByteSize() ") + ErrorText(db.database));
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral("SELECT byte_size FROM SceneGraphInfo WHERE id = :id AND version = :version"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query)) {
        Print(QStringLiteral("ERROR: GetSceneGraphInfoByteSize() ") + ErrorText(query) + QStringLiteral("  id: ")
              + Text(id) + QStringLiteral("  version: ") + Text(version));
        return -1;
    }
    int result = -1;
    int rows = 0;
    while (query.next()) {
        ++rows;
        result = query.value(0).toInt();
    }
    if (rows != 1)
        Print(QStringLiteral("ERROR: GetSceneGraphInfoByteSize() Query returned unexpected number of rows: ")
              + QString::number(rows));
    return result;
}

// Writes the version row first, then the catalogue row in the firm's database, and announces the
// version last. The two rows are in different databases, so a store cut short between them leaves
// a version row without a listing; NewestVersionAfter passes over such versions. Calling again
// with the same id and version writes both rows anew.
PersistenceManagerResult SceneGraphPersistence_SQL::StoreSceneGraphInfo(const QUuid& projectId,
                                                                        const q4pb::SceneGraphInfo& info,
                                                                        const QUuid& firmId, bool notify)
{
    const QUuid id = GuidHelper::FromProto(info.id());
    const QUuid version = GuidHelper::FromProto(info.version());
    const QUuid previousVersion = GuidHelper::FromProto(info.previous_version());
    // A version that names itself as its previous version would make every
    // walk along the chain loop; such a header is never stored.
    if (version == previousVersion) {
        qWarning("%s:%d: Error!!!!!  StoreSceneGraphInfo() version == previousVersion", __FILE__, __LINE__);
        return Failure(QStringLiteral("StoreSceneGraphInfo(): version == previousVersion"));
    }
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Write);
    // This is the size of the whole serialized message, names and notes included, not of the
    // columns written here. The same number goes into byte_size and into the broadcast item.
    const int byteSize = static_cast<int>(info.ByteSizeLong());
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral(
        "REPLACE INTO SceneGraphInfo (id, version, previous_version, fingerprint, num_node_diff_lists, "
        "num_mesh_data_diff_lists, num_object_property_diff_lists, num_baked_node_diff_lists, "
        "num_baked_mesh_data_diff_lists, num_baked_object_property_diff_lists, is_proxy, byte_size, "
        "guid_generation_mode) VALUES (:id, :version, :previous_version, :fingerprint, :num_node_diff_lists, "
        ":num_mesh_data_diff_lists, :num_object_property_diff_lists, :num_baked_node_diff_lists, "
        ":num_baked_mesh_data_diff_lists, :num_baked_object_property_diff_lists, :is_proxy, :byte_size, "
        ":guid_generation_mode)"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    query.bindValue(QStringLiteral(":previous_version"), Text(previousVersion));
    // FingerprintToSql and the FingerprintFromSql used in LoadSceneGraphInfo are a pair: the
    // column has to be written and read through them for the value to come back unchanged.
    query.bindValue(QStringLiteral(":fingerprint"), PersistenceManager_SQL::FingerprintToSql(info.fingerprint()));
    query.bindValue(QStringLiteral(":num_node_diff_lists"), info.num_node_diff_lists());
    query.bindValue(QStringLiteral(":num_mesh_data_diff_lists"), info.num_mesh_data_diff_lists());
    query.bindValue(QStringLiteral(":num_object_property_diff_lists"), info.num_object_property_diff_lists());
    query.bindValue(QStringLiteral(":num_baked_node_diff_lists"), info.num_baked_node_diff_lists());
    query.bindValue(QStringLiteral(":num_baked_mesh_data_diff_lists"), info.num_baked_mesh_data_diff_lists());
    query.bindValue(QStringLiteral(":num_baked_object_property_diff_lists"),
                    info.num_baked_object_property_diff_lists());
    query.bindValue(QStringLiteral(":is_proxy"), info.is_proxy());
    query.bindValue(QStringLiteral(":byte_size"), byteSize);
    query.bindValue(QStringLiteral(":guid_generation_mode"), info.guid_generation_mode());
    if (!exec(query))
        return Failure(ErrorText(query));

    // Reached only once the version row is in place, so a failure above leaves the catalogue
    // untouched and the version unlisted.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    QSqlQuery catalog(firm.database);
    catalog.prepare(QStringLiteral(
        "REPLACE INTO SceneGraphCatalog (id, version, name, database_name, project_id, timestamp, created_by, "
        "created_by_name, source_file_name, revision_note, source_fingerprint_id) VALUES (:id, :version, :name, "
        ":database_name, :project_id, :timestamp, :created_by, :created_by_name, :source_file_name, "
        ":revision_note, :source_fingerprint_id)"));
    catalog.bindValue(QStringLiteral(":id"), Text(id));
    catalog.bindValue(QStringLiteral(":version"), Text(version));
    catalog.bindValue(QStringLiteral(":name"), QString::fromStdString(info.name()));
    catalog.bindValue(QStringLiteral(":database_name"), PersistenceManager_SQL::GetSceneGraphDatabaseName(id));
    catalog.bindValue(QStringLiteral(":project_id"), Text(projectId));
    // Stored as ISO 8601 text, and NewestVersionAfter compares these texts directly. The format
    // must therefore keep sorting in time order, with the largest unit first and fixed widths.
    catalog.bindValue(QStringLiteral(":timestamp"),
                      DateTimeHelper::ToISO8601String(DateTimeHelper::Convert(info.timestamp())));
    catalog.bindValue(QStringLiteral(":created_by"), Text(GuidHelper::FromProto(info.created_by())));
    catalog.bindValue(QStringLiteral(":created_by_name"), QString::fromStdString(info.created_by_name()));
    catalog.bindValue(QStringLiteral(":source_file_name"), QString::fromStdString(info.source_file_name()));
    catalog.bindValue(QStringLiteral(":revision_note"), QString::fromStdString(info.revision_note()));
    catalog.bindValue(QStringLiteral(":source_fingerprint_id"),
                      Text(GuidHelper::FromProto(info.source_fingerprint_id())));
    if (!exec(catalog))
        return Failure(ErrorText(catalog));

    // Announced after both rows are written, so a receiver that reacts by loading the version can
    // find its header and its listing.
    if (notify) {
        PersistenceManagerItemInfo item;
        item.type = kSceneGraphInfoItem;
        item.id = id;
        item.version = version;
        item.project_id = projectId;
        // A header is not one of a numbered series; -1 stands for having no sequence number, as it
        // does in StoreSceneGraphDiffListFromPayload.
        item.sequence_num = -1;
        item.byte_size = byteSize;
        persistenceManager->BroadcastItemAdded(item);
    }
    return PersistenceManagerSuccess;
}

// True when exactly one header row matches. A failed query is printed and also gives false, so
// false means "not found or not readable".
bool SceneGraphPersistence_SQL::ContainsSceneGraphInfo(const QUuid& id, const QUuid& version, const QUuid& firmId)
{
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral("SELECT id FROM SceneGraphInfo WHERE id = :id AND version = :version"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query)) {
        Print(QStringLiteral("ERROR: ContainsSceneGraphInfo() ") + ErrorText(query));
        return false;
    }
    int rows = 0;
    while (query.next())
        ++rows;
    return rows == 1;
}

// Reads the catalogue row of one version from the firm's directory database. The outputs are
// assigned while rows are read, ahead of the check for exactly one row, so they mean something
// only when the result is a success; with no row they keep the caller's values.
PersistenceManagerResult SceneGraphPersistence_SQL::GetModelStreamRevisionInfo(
    const QUuid& id, const QUuid& version, const QUuid& firmId, QString& name, QDateTime& timestamp,
    QUuid& createdBy, QString& createdByName, QString& sourceFileName, QString& revisionNote,
    QUuid& sourceFingerprintId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    query.prepare(QStringLiteral(
        "SELECT name, timestamp, created_by, created_by_name, source_file_name, revision_note, "
        "source_fingerprint_id FROM SceneGraphCatalog WHERE id = :id AND version = :version"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query))
        return Failure(QStringLiteral("GetModelStreamRevisionInfo(): ") + ErrorText(query));
    int rows = 0;
    while (query.next()) {
        ++rows;
        name = query.value(0).toString();
        timestamp = DateTimeHelper::FromISO8601String(query.value(1).toString());
        createdBy = Id(query.value(2));
        createdByName = query.value(3).toString();
        sourceFileName = query.value(4).toString();
        revisionNote = query.value(5).toString();
        sourceFingerprintId = Id(query.value(6));
    }
    if (rows != 1)
        return Failure(QStringLiteral("GetModelStreamRevisionInfo(): query returned numRows != 1"));
    return PersistenceManagerSuccess;
}

// Marks a version as a new export with a lookup row in the master database: the stream's id is the
// key, the version the value, and a fixed type text sets it apart from other uses of the table.
// GetFlaggedNewModelStreamExportsForProject lists these rows and GetAndDeleteModelStreamExportFlag
// removes them, so all three must use the same type text.
PersistenceManagerResult SceneGraphPersistence_SQL::SetModelStreamExportFlag(const QUuid& id, const QUuid& version)
{
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    query.prepare(QStringLiteral(
        "REPLACE INTO GenericLookup (generic_key, generic_value, generic_type) VALUES (:key, :value, :type)"));
    query.bindValue(QStringLiteral(":key"), Text(id));
    query.bindValue(QStringLiteral(":value"), Text(version));
    query.bindValue(QStringLiteral(":type"), QStringLiteral("new_export_flag"));
    if (!exec(query))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Makes sure the stream's database is in the master registry. The call can be repeated: it
// succeeds without writing when the open transaction will register the database itself or when a
// row is already there, and registers only otherwise.
PersistenceManagerResult SceneGraphPersistence_SQL::RegisterSceneGraphDatabase(const QUuid& id, const QUuid& firmId)
{
    // A database the thread's manager transaction made is registered by its
    // publish, once.
    const QString fileName = PersistenceManager_SQL::GetSceneGraphDatabaseName(id);
    // Outside a transaction the handle is null and the check is skipped. Within one, registering
    // here as well would do the same work twice, because publishing the transaction does it.
    if (const TransactionHandle* handle = persistenceManager->GetThreadTransactionHandle())
        for (const MadeDatabase& made : handle->made)
            if (made.fileName == fileName)
                return PersistenceManagerSuccess;
    // A registered database keeps its row as it is.
    {
        // The block ends the query's life before the registration below, so no read statement is
        // still open on the registry when the row is written.
        QSqlQuery query(persistenceManager->GetMasterDatabase().database);
        query.prepare(QStringLiteral("SELECT 1 FROM SceneGraphDatabases WHERE scene_graph_id = ?"));
        query.addBindValue(id.toString());
        if (!exec(query))
            return Failure(QStringLiteral("RegisterSceneGraphDatabase(): unable to read the registry: ")
                           + ErrorText(query));
        if (query.next())
            return PersistenceManagerSuccess;
    }
    if (!persistenceManager->registerSceneGraphDatabaseWithKIVMaster(id, firmId))
        return Failure(QStringLiteral("RegisterSceneGraphDatabase(): unable to register ") + fileName);
    return PersistenceManagerSuccess;
}

// Flags are in the master database while the project of a stream is known only to the firm's
// catalogue. The firm's file is attached to the master connection for the length of one query, so
// that a single JOIN can select the flags of the project. Failures are printed and give an empty
// list.
QList<ModelStreamVersion> SceneGraphPersistence_SQL::GetFlaggedNewModelStreamExportsForProject(
    const QUuid& projectId, const QUuid& firmId)
{
    QList<ModelStreamVersion> result;
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery attach(master.database);
    attach.prepare(QStringLiteral("ATTACH DATABASE :path AS firmdb"));
    // The folder and the file name are joined as they are; no separator is put in between.
    attach.bindValue(QStringLiteral(":path"), persistenceManager->GetCacheFolder()
                                                  + PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firmId));
    if (!exec(attach)) {
        Print(QStringLiteral("GetFlaggedNewModelStreamExportsForProject() failed: ") + ErrorText(attach));
        return result;
    }
    {
        // The query lives in its own block because SQLite refuses to detach a database that a
        // statement is still using; the query must be gone before the DETACH below.
        QSqlQuery query(master.database);
        query.prepare(QStringLiteral(
            "SELECT generic_key, generic_value FROM GenericLookup JOIN firmdb.SceneGraphCatalog ON "
            "GenericLookup.generic_key = firmdb.SceneGraphCatalog.id WHERE generic_type = :type AND "
            "firmdb.SceneGraphCatalog.project_id = :project_id"));
        query.bindValue(QStringLiteral(":type"), QStringLiteral("new_export_flag"));
        query.bindValue(QStringLiteral(":project_id"), Text(projectId));
        if (!exec(query)) {
            // No early return here: the DETACH has to run after a failed query too. Otherwise
            // firmdb would stay attached to the connection and the next ATTACH under that name
            // would fail.
            Print(QStringLiteral("GetFlaggedNewModelStreamExportsForProject() failed: ") + ErrorText(query));
        } else {
            while (query.next())
                result.append({Id(query.value(0)), Id(query.value(1))});
        }
    }
    QSqlQuery detach(master.database);
    exec(detach, QStringLiteral("DETACH DATABASE firmdb"));
    return result;
}

// Consumes a flag: returns true if exactly this version of the stream was flagged, and deletes the
// row. The answer comes from the SELECT, so a failing delete is printed but the result is still
// true.
bool SceneGraphPersistence_SQL::GetAndDeleteModelStreamExportFlag(const QUuid& id, const QUuid& version)
{
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    // Both statements use the same three placeholders; binding them in one place keeps the row
    // that is deleted the same as the row that was found.
    auto bind = [&](QSqlQuery& query) {
        query.bindValue(QStringLiteral(":key"), Text(id));
        query.bindValue(QStringLiteral(":value"), Text(version));
        query.bindValue(QStringLiteral(":type"), QStringLiteral("new_export_flag"));
    };
    QSqlQuery select(master.database);
    select.prepare(QStringLiteral("SELECT generic_key, generic_value FROM GenericLookup WHERE generic_key = :key "
                                  "AND generic_value = :value AND generic_type = :type"));
    bind(select);
    if (!exec(select)) {
        Print(QStringLiteral("GetAndDeleteModelStreamExportFlag() failed: ") + ErrorText(select));
        return false;
    }
    if (!select.next())
        return false;
    // Ends the SELECT, which has read just one row and would otherwise stay open on the table
    // while the DELETE runs.
    select.finish();
    QSqlQuery remove(master.database);
    remove.prepare(QStringLiteral(
        "DELETE FROM GenericLookup WHERE generic_key = :key AND generic_value = :value AND generic_type = :type"));
    bind(remove);
    if (!exec(remove))
        Print(QStringLiteral("GetAndDeleteModelStreamExportFlag() delete failed: ") + ErrorText(remove));
    return true;
}

// ---------------------------------------------------------------------------
// Diff-list storage

// A list's row is inserted with a zero-filled blob of the list's size and
// the bytes are then written into that blob, both under one savepoint: a
// bound blob would be copied whole into the row's record before it reaches
// the pages, and a list can be the largest buffer an export holds. (Without
// an SQLite handle the bytes are bound.)
PersistenceManagerResult SceneGraphPersistence_SQL::WriteDiffListRow(const QSqlDatabase& database,
                                                                     const QString& table, const QUuid& id,
                                                                     const QUuid& version,
                                                                     const QUuid& applyToVersion, int sequenceNum,
                                                                     const QByteArray& bytes)
{
    // (An empty list is bound as it is, null or empty.)
    sqlite3* const connection = bytes.isEmpty() ? nullptr : SqliteHandle(database);
    // The table name is joined into the text because SQL allows placeholders for values only, not
    // for names. The value for protobuf_bytes has two forms: zeroblob with a size when the bytes
    // follow through the blob handle, or a plain placeholder when they are bound. The bindings
    // below have to follow the same choice.
    QSqlQuery query(database);
    query.prepare(QStringLiteral("REPLACE INTO ") + table
                  + QStringLiteral(" (id, version, apply_to_version, sequence_num, protobuf_bytes, byte_size) "
                                   "VALUES (:id, :version, :apply_to_version, :sequence_num, ")
                  + (connection ? QStringLiteral("zeroblob(:blob_size)") : QStringLiteral(":protobuf_bytes"))
                  + QStringLiteral(", :byte_size)"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    query.bindValue(QStringLiteral(":apply_to_version"), Text(applyToVersion));
    query.bindValue(QStringLiteral(":sequence_num"), sequenceNum);
    if (connection)
        query.bindValue(QStringLiteral(":blob_size"), bytes.size());
    else
        query.bindValue(QStringLiteral(":protobuf_bytes"), bytes);
    // byte_size is bound for both forms, so GetSceneGraphDiffListList can report a list's size
    // without reading its blob.
    query.bindValue(QStringLiteral(":byte_size"), bytes.size());
    if (!connection)
        return exec(query) ? PersistenceManagerSuccess : Failure(ErrorText(query));

    // sqlite3_errmsg describes the latest call on the connection, so this must be called right
    // after the failing step, before a rollback or release replaces the message.
    auto sqliteFailure = [&](const char* step) {
        return Failure(QStringLiteral("StoreSceneGraphDiffList(): ") + QLatin1String(step) + QStringLiteral(": ")
                       + QString::fromUtf8(sqlite3_errmsg(connection)));
    };
    // Outside a transaction the savepoint is the transaction: its release
    // is the commit, and a release that fails (a reader holding the file)
    // rolls it back, so that the connection never stays in a transaction.
    const bool outermost = sqlite3_get_autocommit(connection) != 0;
    // If the savepoint cannot be set, nothing has been written yet and there is nothing to undo,
    // hence the plain return.
    if (sqlite3_exec(connection, "SAVEPOINT store_diff_list", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure("unable to begin the list's savepoint");
    // Keeps the first failure. Later steps still run for their cleaning up, but they set a reason
    // only while this is a success, so the caller learns the cause and not a consequence.
    PersistenceManagerResult result = PersistenceManagerSuccess;
    if (!exec(query)) {
        result = Failure(ErrorText(query));
    } else {
        // Resets the insert statement. SQLite will not commit while a write statement is pending,
        // and with an outermost savepoint the release below is the commit.
        query.finish();
        sqlite3_blob* blob = nullptr;
        const QByteArray tableName = table.toUtf8();
        // The row is addressed by the rowid of the last insert on this connection, so no other
        // insert may come between the two. The 1 opens the blob for writing. A blob handle cannot
        // change a blob's size: for a list of 5000 bytes the insert makes zeroblob(5000), and the
        // write then fills all 5000 bytes from offset 0.
        if (sqlite3_blob_open(connection, "main", tableName.constData(), "protobuf_bytes",
                              sqlite3_last_insert_rowid(connection), 1, &blob)
            != SQLITE_OK)
            result = sqliteFailure("unable to open the list's blob");
        else if (sqlite3_blob_write(blob, bytes.constData(), bytes.size(), 0) != SQLITE_OK)
            result = sqliteFailure("unable to write the list's blob");
        // The handle is closed even when the write failed, because an open one would keep holding
        // on to the connection. Closing can itself report an error, which counts only if no
        // earlier step failed.
        if (blob && sqlite3_blob_close(blob) != SQLITE_OK && result.success)
            result = sqliteFailure("unable to close the list's blob");
    }
    // ROLLBACK TO undoes the row and its bytes but leaves the savepoint on SQLite's stack. That is
    // why the RELEASE that follows runs after a failure as well as after a success.
    if (!result.success)
        sqlite3_exec(connection, "ROLLBACK TO store_diff_list", nullptr, nullptr, nullptr);
    if (sqlite3_exec(connection, "RELEASE store_diff_list", nullptr, nullptr, nullptr) != SQLITE_OK && result.success)
        result = sqliteFailure("unable to commit the list");
    // Ends the transaction only if this call started it. When the caller already had one open,
    // outermost is false and the decision to roll back stays with the caller.
    if (outermost && !sqlite3_get_autocommit(connection))
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

// Stores serialized bytes as they come; the overload for messages and the one for payloads both
// end here. Open errors, unknown subtypes and oversized lists are turned down before anything is
// written, and the bytes are not parsed.
PersistenceManagerResult SceneGraphPersistence_SQL::StoreSceneGraphDiffList(
    const QUuid& id, const QUuid& version, const QUuid& applyToVersion, const QUuid& projectId,
    const QByteArray& bytes, int subType, int sequenceNum, const QUuid& firmId, bool notify)
{
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Write);
    if (db.database.isOpenError())
        return Failure(ErrorText(db.database));
    const QString table = SubTypeTable(subType);
    if (table.isEmpty())
        return Failure(QStringLiteral("StoreSceneGraphDiffList(): unknown subtype"));
    const int size = bytes.size();
    // The limit applies only to lists that are to be announced. With notify off, a larger list is
    // stored without complaint.
    if (notify && size > kNotifiedItemSizeLimit)
        return Failure(table + QStringLiteral(" item too large"));
    const PersistenceManagerResult written = WriteDiffListRow(db.database, table, id, version, applyToVersion,
                                                              sequenceNum, bytes);
    if (!written.success)
        return written;
    // Comes after the write has succeeded, so a failed store is not announced. The item carries
    // the table name, since version and sequence number alone do not say which of the stream's
    // tables holds the list.
    if (notify) {
        PersistenceManagerItemInfo item;
        item.type = kSceneGraphDiffListItem;
        item.id = id;
        item.version = version;
        item.project_id = projectId;
        item.sequence_num = sequenceNum;
        item.byte_size = size;
        item.table_name = table;
        persistenceManager->BroadcastItemAdded(item);
    }
    return PersistenceManagerSuccess;
}

// Serializes the message and passes the bytes on. A list that lacks a required field is refused at
// this point, because ParseStoredDiffList would reject its bytes when they are loaded.
PersistenceManagerResult SceneGraphPersistence_SQL::StoreSceneGraphDiffList(
    const QUuid& id, const QUuid& version, const QUuid& applyToVersion, const QUuid& projectId,
    const q4pb::SceneGraphDiffList& list, int subType, int sequenceNum, const QUuid& firmId, bool notify)
{
    if (!list.IsInitialized())
        return Failure(QString::fromStdString(list.InitializationErrorString()));
    // The buffer gets exactly the serialized size and is left uninitialized, since the next call
    // fills all of it. The list must not change between the two calls, or size and content would
    // no longer agree.
    QByteArray bytes(static_cast<int>(list.ByteSizeLong()), Qt::Uninitialized);
    list.SerializeToArray(bytes.data(), bytes.size());
    return StoreSceneGraphDiffList(id, version, applyToVersion, projectId, bytes, subType, sequenceNum, firmId,
                                   notify);
}

// Stores a list received as an item with its payload. The table name in the item decides the
// subtype, and an unknown name is refused before the payload is looked at.
PersistenceManagerResult SceneGraphPersistence_SQL::StoreSceneGraphDiffListFromPayload(
    const q4pb::PersistenceManagerItemPayload& payload, const QUuid& firmId, bool notify)
{
    const q4pb::PersistenceManagerItem& item = payload.item();
    const int subType = SubTypeOfTable(QString::fromStdString(item.table_name()));
    if (subType < 0)
        return Failure(QStringLiteral(
            "StoreSceneGraphDiffList payload item's table_name does not match any known SceneGraphSubType"));
    const QUuid id = GuidHelper::FromProto(item.id());
    const QUuid version = GuidHelper::FromProto(item.version());
    const QUuid applyTo = GuidHelper::FromProto(item.apply_to_version());
    const QUuid projectId = GuidHelper::FromProto(item.project_id());
    // The sequence number is optional in the item; when it is absent, the list is stored under -1.
    const int sequenceNum = item.has_sequence_num() ? item.sequence_num() : -1;
    // Raw bytes go to the table unchanged and are not checked for being a valid list; only the
    // other branch, with a parsed message, checks required fields and serializes again.
    if (payload.has_raw_payload())
        return StoreSceneGraphDiffList(id, version, applyTo, projectId, Bytes(payload.raw_payload()), subType,
                                       sequenceNum, firmId, notify);
    return StoreSceneGraphDiffList(id, version, applyTo, projectId, payload.scene_diffs(), subType, sequenceNum,
                                   firmId, notify);
}

// Checks for one list by its table name. The name becomes part of the SQL text, so it must first
// be recognised as one of the mapped tables. As with the header check, false can also mean that
// the query failed.
bool SceneGraphPersistence_SQL::ContainsSceneGraphDiffList(const QUuid& id, const QUuid& version, int sequenceNum,
                                                           const QString& tableName, const QUuid& firmId)
{
    if (SubTypeOfTable(tableName) < 0)
        return false;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral("SELECT id FROM ") + tableName
                  + QStringLiteral(" WHERE id = :id AND version = :version AND sequence_num = :sequence_num"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    query.bindValue(QStringLiteral(":sequence_num"), sequenceNum);
    if (!exec(query)) {
        Print(QStringLiteral("ERROR: ContainsSceneGraphDiffList() ") + ErrorText(query));
        return false;
    }
    int rows = 0;
    while (query.next())
        ++rows;
    return rows == 1;
}

PersistenceManagerResult SceneGraphPersistence_SQL::LoadSceneGraphDiffList(const QUuid& id, const QUuid& version,
                                                                           int subType, int sequenceNum,
                                                                           q4pb::SceneGraphDiffList& list,
                                                                           const QUuid& firmId)
{
    // A missing row and damaged bytes give different failures: the first reports the number of
    // rows, the second goes through DamagedDataFailure with the table, id, version and sequence
    // number, so that the bad row can be found.
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral("SELECT protobuf_bytes FROM ") + SubTypeTable(subType)
                  + QStringLiteral(" WHERE id = :id AND version = :version AND sequence_num = :sequence_num"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    query.bindValue(QStringLiteral(":sequence_num"), sequenceNum);
    if (!exec(query))
        return Failure(ErrorText(query));
    int rows = 0;
    // Copied out of the query because the value is parsed only after the loop, once it is clear
    // that there was exactly one row.
    QByteArray bytes;
    while (query.next()) {
        ++rows;
        bytes = query.value(0).toByteArray();
    }
    if (rows != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    if (!ParseStoredDiffList(list, bytes.constData(), bytes.size()))
        return DamagedDataFailure(
            Row(SubTypeTable(subType), id, version, QStringLiteral("sequence_num ") + QString::number(sequenceNum)));
    return PersistenceManagerSuccess;
}

// Accepts the table name that travels in an item and maps it to the subtype for the overload
// above. The check comes first, since that overload builds its statement from the subtype's table.
PersistenceManagerResult SceneGraphPersistence_SQL::LoadSceneGraphDiffList(const QUuid& id, const QUuid& version,
                                                                           const QString& tableName,
                                                                           int sequenceNum,
                                                                           q4pb::SceneGraphDiffList& list,
                                                                           const QUuid& firmId)
{
    const int subType = SubTypeOfTable(tableName);
    if (subType < 0)
        return Failure(QStringLiteral("LoadSceneGraphDiffList invalid tableName"));
    return LoadSceneGraphDiffList(id, version, subType, sequenceNum, list, firmId);
}

// Lists the stored diff lists of one subtype as items, without loading their bytes. The header
// says how many lists the version has and the table says which are present; an item is made only
// where both agree. Items are appended, so what the caller's list already holds is kept.
PersistenceManagerResult SceneGraphPersistence_SQL::GetSceneGraphDiffListList(
    const QUuid& id, const QUuid& version, int subType, const QUuid& projectId,
    QList<PersistenceManagerItemInfo>& items, const QUuid& firmId)
{
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery info(db.database);
    info.prepare(QStringLiteral(
        "SELECT id, version, previous_version, fingerprint, num_node_diff_lists, num_mesh_data_diff_lists, "
        "num_object_property_diff_lists, num_baked_node_diff_lists, num_baked_mesh_data_diff_lists, "
        "num_baked_object_property_diff_lists, is_proxy, guid_generation_mode FROM SceneGraphInfo WHERE id = :id "
        "AND version = :version"));
    info.bindValue(QStringLiteral(":id"), Text(id));
    info.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(info))
        return Failure(QStringLiteral("GetSceneGraphDiffListList(): ") + ErrorText(info));
    int rows = 0;
    bool ok = true;
    QUuid previous;
    // Only the three plain counts, columns 4 to 6, are needed, and they are in subtype order so
    // that subType can index them below. The baked counts are not used here.
    int counts[3] = {0, 0, 0};
    while (info.next()) {
        ++rows;
        previous = Id(info.value(2));
        for (int i = 0; i < 3; ++i) {
            bool converted = false;
            counts[i] = info.value(4 + i).toInt(&converted);
            ok = ok && converted;
        }
        bool converted = false;
        // The value itself is dropped; the call only checks that the column holds an integer, so
        // that a damaged header is turned down as a whole.
        info.value(11).toInt(&converted);
        ok = ok && converted;
    }
    if (rows != 1)
        return Failure(QStringLiteral("GetSceneGraphDiffListList(): Query returned unexpected number of rows: ")
                       + QString::number(rows));
    if (!ok)
        return Failure(QStringLiteral("GetSceneGraphDiffListList(): Error parsing integers from query result"));
    // Guards the index into counts, which has three entries.
    if (subType < 0 || subType > 2)
        return Failure(QStringLiteral("GetSceneGraphDiffListList() got invalid subType"));
    const QString table = SubTypeTable(subType);
    QSqlQuery list(db.database);
    if (!exec(list, QStringLiteral("SELECT sequence_num, byte_size FROM ") + table + QStringLiteral(" WHERE id = '")
                        + Text(id) + QStringLiteral("' AND version = '") + Text(version) + QStringLiteral("'")))
        return Failure(QStringLiteral("getSceneGraphDiffListList() ") + table + QStringLiteral(": ")
                       + ErrorText(list));
    // Maps sequence number to byte size, so that the loop below can go through the numbers in
    // order whatever order the rows came in.
    QHash<int, int> sizes;
    while (list.next())
        sizes.insert(list.value(0).toInt(), list.value(1).toInt());
    // With a count of 4 and rows for 0, 1, 3 and 7, the items are 0, 1 and 3: number 2 has no row
    // and is skipped, and 7 lies outside the header's count. The call still succeeds, so a caller
    // that needs the lists complete has to compare the number of items itself.
    for (int j = 0; j < counts[subType]; ++j) {
        if (!sizes.contains(j))
            continue;
        PersistenceManagerItemInfo item;
        item.type = kSceneGraphDiffListItem;
        item.id = id;
        item.version = version;
        // The header's previous version is used here; the apply_to_version column of the list's
        // row is not read.
        item.apply_to_version = previous;
        item.sequence_num = j;
        item.project_id = projectId;
        item.database_name = PersistenceManager_SQL::GetSceneGraphDatabaseName(id);
        item.table_name = table;
        item.byte_size = sizes.value(j);
        items.append(item);
    }
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// The version chain

QUuid SceneGraphPersistence_SQL::PreviousVersion(const QUuid& id, const QUuid& version, const QUuid& firmId)
{
    // A null version marks the end of a chain. Answering at once keeps it out of the database and
    // out of the cache.
    if (version.isNull())
        return QUuid();
    // Held across the database reads as well, so threads asking about the same chain wait for one
    // walk instead of repeating it. Code that already holds this mutex must not call this method.
    std::lock_guard<std::mutex> lock(previousVersionMutex);
    auto cached = previousVersionCache.constFind(version);
    // A cached null is a real answer, meaning that the version has no predecessor, so the entry's
    // presence is tested and not its value.
    if (cached != previousVersionCache.constEnd())
        return cached.value();
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral("SELECT previous_version FROM SceneGraphInfo WHERE id = :id AND version = :version"));
    // Position 0, the stream's id, is bound once and stays; only position 1 changes from link to
    // link, so the statement is prepared a single time.
    query.bindValue(0, Text(id));
    QUuid current = version;
    int count = 0;
    for (;;) {
        query.bindValue(1, Text(current));
        if (!exec(query)) {
            KIVlog::log(0, 0, QStringLiteral("PreviousVersion: query failed: ") + ErrorText(query));
            break;
        }
        // A missing header is logged but not cached, so a later call asks again and can find a
        // header stored in the meantime.
        if (!query.next()) {
            KIVlog::log(0, 0, QStringLiteral("PreviousVersion: query returned 0 rows"));
            break;
        }
        const QUuid previous = Id(query.value(0));
        query.finish();
        // The walk reads ahead, since callers mostly go on to ask for the next older version. In a
        // chain v25 to v1, asking for v25 caches the ten links from v25->v24 to v16->v15; the next
        // query is needed only when v15 is asked for.
        previousVersionCache.insert(current, previous);
        current = previous;
        // Stops at the first version of the stream, at a link already known, or after the limit.
        // The test for a known link also ends a chain that loops, because the versions of the loop
        // are in the cache after one round.
        if (current.isNull() || previousVersionCache.contains(current) || ++count >= kPreviousVersionLinksPerCall)
            break;
    }
    // If the first query failed or found no row, the cache has no entry and this gives a null id,
    // the same as for a first version. versionChain shows how to tell the two apart.
    return previousVersionCache.value(version);
}

// Walks forward from a version to the end of its line. Success with a null newest means that
// nothing listed follows it. Suppose B and C both name A, with C the later one, and D names C:
// from A the walk takes C, then D, and newest is D. It does not return to B's branch, even if that
// one goes further.
PersistenceManagerResult SceneGraphPersistence_SQL::NewestVersionAfter(const QUuid& id, const QUuid& version,
                                                                       const QUuid& firmId, QUuid& newest)
{
    newest = QUuid();
    // The stream's links and its listed versions are read once and the chain
    // is walked in memory: a walk costs one pass over the stream, however
    // long the chain. Keys are the stored texts, looked up as the statements
    // compared them.
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery links(db.database);
    links.prepare(QStringLiteral("SELECT version, previous_version FROM SceneGraphInfo WHERE id = :id ORDER BY version"));
    links.bindValue(QStringLiteral(":id"), Text(id));
    if (!exec(links))
        return Failure(QStringLiteral("NewestVersionAfter(): ") + ErrorText(links));
    // Previous version -> the versions naming it, in version order.
    QHash<QString, QStringList> following;
    // The table stores the link from a version to its previous one; this turns it round. A version
    // can have several followers, hence a list for each key.
    while (links.next())
        following[links.value(1).toString()].append(links.value(0).toString());
    links.finish();
    // A version row without its catalogue row was never listed (its store
    // was cut short between the two databases): it continues nothing.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery listed(firm.database);
    listed.prepare(QStringLiteral("SELECT version, timestamp FROM SceneGraphCatalog WHERE id = :id"));
    listed.bindValue(QStringLiteral(":id"), Text(id));
    if (!exec(listed))
        return Failure(QStringLiteral("NewestVersionAfter(): ") + ErrorText(listed));
    QHash<QString, QString> listedTime;
    while (listed.next())
        listedTime.insert(listed.value(0).toString(), listed.value(1).toString());
    listed.finish();
    // The visited set ends a damaged chain that loops.
    QSet<QUuid> visited{version};
    for (QUuid current = version;;) {
        QUuid chosen;
        QString chosenTime;
        // Candidates already visited or without a catalogue row are skipped. If none is left, the
        // walk ends with what newest holds from the step before.
        for (const QString& text : following.value(Text(current))) {
            const QUuid candidate = Id(text);
            if (visited.contains(candidate))
                continue;
            const auto time = listedTime.constFind(Text(candidate));
            if (time == listedTime.constEnd())
                continue;
            // The time text sorts as the time does; of equal times the first
            // in version order.
            if (chosen.isNull() || *time > chosenTime) {
                chosen = candidate;
                chosenTime = *time;
            }
        }
        if (chosen.isNull())
            return PersistenceManagerSuccess;
        visited.insert(chosen);
        // Updated at each step, so newest is valid whenever the loop stops.
        newest = current = chosen;
    }
}

// Collects the versions from version back to stopAt, newest first, with version included and
// stopAt left out. For v3->v2->v1 and stopAt v1 the chain is v3, v2. A null stopAt asks for the
// whole history, and version equal to stopAt gives an empty chain and success. On failure the
// chain holds the versions walked so far and error says why it ended.
bool SceneGraphPersistence_SQL::versionChain(const QUuid& id, const QUuid& version, const QUuid& stopAt,
                                             const QUuid& firmId, QList<QUuid>& chain, QString& error)
{
    QSet<QUuid> visited;
    QUuid v = version;
    while (!v.isNull() && v != stopAt) {
        if (visited.contains(v)) {
            error = QStringLiteral("version chain of ") + Text(id) + QStringLiteral(" loops at ") + Text(v);
            return false;
        }
        visited.insert(v);
        chain.append(v);
        const QUuid previous = PreviousVersion(id, v, firmId);
        // PreviousVersion returns null both for a first version and for a header it could not
        // read. Looking for the header separates the two; without this check a broken chain would
        // pass as a complete one.
        if (previous.isNull() && !ContainsSceneGraphInfo(id, v, firmId)) {
            error = QStringLiteral("version chain of ") + Text(id) + QStringLiteral(" has no header for ") + Text(v);
            return false;
        }
        v = previous;
    }
    // The walk ran out at a null id without meeting stopAt, so stopAt is no ancestor of version.
    // With a null stopAt the two are equal here and the chain is complete.
    if (v != stopAt) {
        error = QStringLiteral("version chain of ") + Text(id) + QStringLiteral(" from ") + Text(version)
            + QStringLiteral(" never meets ") + Text(stopAt);
        return false;
    }
    return true;
}

// Numbers the versions of a chain by their distance from the given one: for v3->v2->v1 the ranks
// are 0, 1 and 2. A lower rank is therefore a newer version. A loop or an unreadable header simply
// ends the numbering, with no error reported.
SceneGraphPersistence_SQL::ChainRank SceneGraphPersistence_SQL::chainRank(const QUuid& id, const QUuid& version,
                                                                          const QUuid& firmId)
{
    ChainRank rank;
    QUuid v = version;
    int position = 0;
    while (!v.isNull() && !rank.contains(v)) {
        rank.insert(v, position++);
        v = PreviousVersion(id, v, firmId);
    }
    return rank;
}

// Picks, from the rows of an executed query, the one whose version is nearest to the chain's
// start. The version must be the query's first column. Rows of versions outside the chain are
// ignored: with ranks 4, none, 1 and 2, the third row is taken. If no row qualifies, the result is
// false and row is left as it was.
bool SceneGraphPersistence_SQL::selectNewestRow(QSqlQuery& query, const ChainRank& rank, QSqlRecord& row)
{
    int best = -1;
    while (query.next()) {
        const auto found = rank.constFind(Id(query.value(0)));
        if (found != rank.constEnd() && (best < 0 || found.value() < best)) {
            best = found.value();
            // The record is copied out because the query moves on to the next row; the winner is
            // only known at the end. With equal ranks the row read first stays.
            row = query.record();
        }
    }
    query.finish();
    return best >= 0;
}

// Walks back from version, itself included, to the first one that has a nodes snapshot, and
// returns a null id if there is none. The result is cached under the version asked for, not under
// those passed on the way.
QUuid SceneGraphPersistence_SQL::GetNearestNodesSnapshotVersion(const QUuid& id, const QUuid& version,
                                                                const QUuid& firmId)
{
    // This mutex stays held while PreviousVersion takes its own. The order is thus snapshotMutex
    // first, previousVersionMutex second, and other code that needs both has to keep to it to
    // avoid a deadlock.
    std::lock_guard<std::mutex> lock(snapshotMutex);
    auto cached = snapshotVersionCache.constFind(version);
    if (cached != snapshotVersionCache.constEnd())
        return cached.value();
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.prepare(QStringLiteral("SELECT seq_num FROM SceneGraphSnapshot WHERE app_name = :app_name AND version = :version"));
    query.bindValue(0, QString::fromLatin1(kNodesSnapshotName));
    QSet<QUuid> visited;
    QUuid current = version;
    while (!current.isNull() && !visited.contains(current)) {
        visited.insert(current);
        query.bindValue(1, Text(current));
        if (!exec(query))
            return QUuid();  // the table may not exist yet: nothing is cached
        // Only the row's existence counts; the selected seq_num is not read.
        if (query.next()) {
            snapshotVersionCache.insert(version, current);
            return current;
        }
        query.finish();
        current = PreviousVersion(id, current, firmId);
    }
    // No snapshot anywhere in the chain: remembered as well, until the next
    // snapshot is stored, so that each look-up is not a walk of the history.
    snapshotVersionCache.insert(version, QUuid());
    return QUuid();
}

// ---------------------------------------------------------------------------
// Model-stream queries without a signed-in user

QUuid SceneGraphPersistence_SQL::GetProjectIdForSceneGraph(const QUuid& id, const QUuid& version, const QUuid& firmId)
{
    // A null id is returned both when the query fails and when the version is not listed, with
    // nothing printed.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    query.prepare(QStringLiteral("SELECT project_id FROM SceneGraphCatalog WHERE id = :id AND version = :version"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query) || !query.next())
        return QUuid();
    return Id(query.value(0));
}

PersistenceManagerResult SceneGraphPersistence_SQL::lookupTimestampCreatedByNameForSceneGraph(
    const QUuid& id, const QUuid& version, QDateTime& timestamp, QUuid& createdBy, QString& name, QUuid& projectId,
    const QUuid& firmId)
{
    // Like GetModelStreamRevisionInfo, this fills the outputs while reading and checks for exactly
    // one row afterwards, so they are to be used only after a success.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    query.prepare(QStringLiteral("SELECT timestamp, created_by, name, project_id FROM SceneGraphCatalog WHERE id = "
                                 ":id AND version = :version"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query))
        return Failure(QStringLiteral("lookupTimestampCreatedByNameForSceneGraph(): ") + ErrorText(query));
    int rows = 0;
    while (query.next()) {
        ++rows;
        timestamp = DateTimeHelper::FromISO8601String(query.value(0).toString());
        createdBy = Id(query.value(1));
        name = query.value(2).toString();
        projectId = Id(query.value(3));
    }
    if (rows != 1)
        return Failure(QStringLiteral("lookupTimestampCreatedByNameForSceneGraph(): query returned numRows != 1"));
    return PersistenceManagerSuccess;
}

// Finds the newest version exported from a source file within a project, across all streams that
// have it. The id and version are set only when the result is true; a failed query and an unknown
// file both give false.
bool SceneGraphPersistence_SQL::GetSceneGraphVersionsForSourceFile(const QUuid& projectId,
                                                                   const QString& sourceFileName, QUuid& id,
                                                                   QUuid& version, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    query.prepare(QStringLiteral("SELECT id, version, timestamp FROM SceneGraphCatalog WHERE project_id = "
                                 ":project_id AND source_file_name = :source_file_name"));
    query.bindValue(QStringLiteral(":project_id"), Text(projectId));
    query.bindValue(QStringLiteral(":source_file_name"), sourceFileName);
    if (!exec(query))
        return false;
    // Timestamps have whole seconds, so two exports within one second tie.
    // The tied rows are kept in row order; among versions of one stream the
    // newest is the one no other tied version names as its previous version.
    QDateTime best(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    QList<ModelStreamVersion> tied;
    while (query.next()) {
        const QDateTime time = DateTimeHelper::FromISO8601String(query.value(2).toString());
        // Rows with an unreadable time are dropped, as are those older than the best so far. For
        // the times 10:00, 11:00, 11:00 and 10:30, the first row starts the list, the second
        // clears it and takes its place, the third joins it and the last is skipped. The test for
        // an empty list drops a row whose time is exactly the starting value.
        if (!time.isValid() || time < best || (time == best && tied.isEmpty()))
            continue;
        if (time > best) {
            best = time;
            tied.clear();
        }
        tied.append({Id(query.value(0)), Id(query.value(1))});
    }
    if (tied.isEmpty())
        return false;
    // With a single row the time has decided, and no headers need to be loaded.
    ModelStreamVersion chosen = tied.first();
    if (tied.size() > 1)
        chosen = newestOfTiedVersions(tied, firmId);
    id = chosen.first;
    version = chosen.second;
    return true;
}

// Decides among versions with equal times by the links in their headers. If the tied rows are v1,
// v3 and v2, where v2 names v1 and v3 names v2, the walk goes from v1 to v2 to v3. Only versions
// of the first row's stream are considered, so that stream also wins over other tied streams.
ModelStreamVersion SceneGraphPersistence_SQL::newestOfTiedVersions(
    const QList<ModelStreamVersion>& tied, const QUuid& firmId)
{
    // Follow the chain forward from the first row: while a tied version of the
    // same stream names the current one as its previous version, move to it.
    // A header that cannot be read ends the walk; the visited list guards
    // against a damaged chain that loops.
    QList<ModelStreamVersion> visited{tied.first()};
    ModelStreamVersion current = tied.first();
    // Each move restarts the scan, because the follower of the new version may stand earlier in
    // the list. A move adds one version to visited, so there can be no more moves than tied rows.
    for (bool moved = true; moved;) {
        moved = false;
        for (const ModelStreamVersion& candidate : tied) {
            if (candidate.first != current.first || visited.contains(candidate))
                continue;
            q4pb::SceneGraphInfo info;
            if (!LoadSceneGraphInfo(candidate.first, candidate.second, info, firmId).success)
                continue;
            if (GuidHelper::FromProto(info.previous_version()) == current.second) {
                current = candidate;
                visited.append(candidate);
                moved = true;
                break;
            }
        }
    }
    return current;
}

bool SceneGraphPersistence_SQL::sceneGraphRevisionIsReadyToLoad(const QUuid& id, const QUuid& version,
                                                                const QUuid& firmId,
                                                                QList<ModelStreamVersion>& verified)
{
    // The caller passes this list from call to call, so versions shared by several histories are
    // checked once. It is searched by stream id and version together.
    if (verified.contains({id, version}))
        return true;
    // An absent header is an ordinary "not ready"; asking first keeps LoadSceneGraphInfo from
    // turning it into a printed error.
    if (!ContainsSceneGraphInfo(id, version, firmId))
        return false;
    q4pb::SceneGraphInfo info;
    const PersistenceManagerResult loaded = LoadSceneGraphInfo(id, version, info, firmId);
    if (!loaded.success) {
        Print(QStringLiteral("Error in SceneGraphPersistence_SQL::SceneGraphIsReadyToLoad()  LoadSceneGraphInfo(): ")
              + loaded.reason);
        return false;
    }
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    // Pairs a table with the number of rows the header promises for it. Only node and mesh data
    // lists are held against their counts; object property lists do not affect the answer.
    const struct {
        int subType;
        int expected;
        const char* prefix;
    } streams[] = {
        {NODE, info.num_node_diff_lists(), "Error in SceneGraphPersistence_SQL::sceneGraphRevisionIsReadyToLoad() NODE: "},
        {MESH_DATA, info.num_mesh_data_diff_lists(),
         "Error in SceneGraphPersistence_SQL::SceneGraphIsReadyToLoad() MESH_DATA: "},
    };
    for (const auto& stream : streams) {
        QSqlQuery query(db.database);
        query.prepare(QStringLiteral("SELECT id FROM ") + SubTypeTable(stream.subType)
                      + QStringLiteral(" WHERE id = :id AND version = :version"));
        query.bindValue(QStringLiteral(":id"), Text(id));
        query.bindValue(QStringLiteral(":version"), Text(version));
        if (!exec(query)) {
            Print(QString::fromLatin1(stream.prefix) + ErrorText(query));
            return false;
        }
        int rows = 0;
        while (query.next())
            ++rows;
        // The numbers have to be equal: with 3 lists promised and 2 stored the version is not
        // ready, as when a transfer is still under way. This ends without a message, unlike a
        // failed query.
        if (rows != stream.expected)
            return false;
    }
    // Only a positive answer is remembered, so a version found incomplete is checked afresh the
    // next time.
    verified.append({id, version});
    return true;
}

// Checks the given version and its whole history, since diff lists build on the previous version
// and one incomplete ancestor is enough to spoil the load. The work for each single version is
// done by the method of nearly the same name that starts with a small letter.
bool SceneGraphPersistence_SQL::SceneGraphRevisionIsReadyToLoad(const QUuid& id, const QUuid& version,
                                                                const QUuid& firmId,
                                                                QList<ModelStreamVersion>& verified)
{
    if (!ContainsSceneGraphInfo(id, version, firmId))
        return false;
    QSet<QUuid> visited;
    for (QUuid w = version; !w.isNull(); w = PreviousVersion(id, w, firmId)) {
        // Without this test a damaged chain that loops would keep the walk going without end, as
        // its versions would be found in verified and pass at once.
        if (visited.contains(w)) {
            KIVlog::log(0, 0, QStringLiteral("SceneGraphRevisionIsReadyToLoad: version chain loops at ") + Text(w));
            return false;
        }
        visited.insert(w);
        if (!sceneGraphRevisionIsReadyToLoad(id, w, firmId, verified)) {
            Print(QStringLiteral("\t\tScenegraph revision not ready to load - id: ") + Text(id)
                  + QStringLiteral(" version: ") + Text(w));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Forgetting removed model streams

void SceneGraphPersistence_SQL::ForgetModelStreams(const QSet<QUuid>& ids)
{
    // Returning here matters because the caches keyed by version alone are emptied whole below; an
    // empty set must not cost the other streams their entries.
    if (ids.isEmpty())
        return;
    // Removes the entries whose key starts with one of the ids. keys() returns a list of its own,
    // so removing from the cache during the loop does not disturb it. The caller must hold the
    // mutex of the cache passed in.
    auto forget = [&](auto& cache) {
        for (const CacheKey& key : cache.keys())
            if (ids.contains(key.first))
                cache.remove(key);
    };
    {
        // Each mutex is held in a block of its own and released before the next is taken. No two
        // are held together here, so the order of the blocks cannot clash with
        // GetNearestNodesSnapshotVersion, which holds two at once.
        std::lock_guard<std::mutex> lock(objectPropertyMutex);
        forget(objectPropertyCache);
    }
    {
        std::lock_guard<std::mutex> lock(parentMapMutex);
        forget(parentMapCache);
    }
    {
        std::lock_guard<std::mutex> lock(childMapMutex);
        forget(childMapCache);
    }
    // These caches are keyed by version alone: they are emptied whole.
    {
        std::lock_guard<std::mutex> lock(explosionMutex);
        explodedNodesCache.clear();
        explodedMeshDataCache.clear();
    }
    {
        // Cached "no snapshot" answers are dropped here as well; the next lookup walks the chain
        // again.
        std::lock_guard<std::mutex> lock(snapshotMutex);
        snapshotVersionCache.clear();
    }
    {
        std::lock_guard<std::mutex> lock(previousVersionMutex);
        previousVersionCache.clear();
    }
}

// Version headers, catalogue rows, the new-export flag, diff-list storage and
// the version chain, on real SQLite files.

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceModuleRegistry.h"
#include "PersistenceModules.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphPersistenceTestSupport.h"
#include "StoredDiffListRows.h"
#include "User.h"

using namespace SceneGraphPersistenceTest;

namespace {

// Lists the schema objects of one type ("table" or "index") from SQLite's own catalogue. A failing
// query is recorded as a test failure and still returns an empty list, so the checks that follow
// run on nothing.
QStringList names(const QSqlDatabase& db, const QString& type)
{
    QStringList result;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = :type ORDER BY name"));
    query.bindValue(QStringLiteral(":type"), type);
    EXPECT_TRUE(query.exec());
    while (query.next())
        result << query.value(0).toString();
    return result;
}

// Has no diffs, only the scene id and the resulting version. A list with nothing set at all is
// refused by StoreSceneGraphDiffList(), as DiffListStorageLimitsAndFailures expects, while this
// one is accepted.
q4pb::SceneGraphDiffList minimalList(const QUuid& id, const QUuid& version)
{
    q4pb::SceneGraphDiffList list;
    GuidHelper::ToProto(id, list.mutable_scene_id());
    GuidHelper::ToProto(version, list.mutable_resulting_version());
    return list;
}

// Each test gets its own fixture and so its own cache folder and files. `sg` is initialised from
// `cache`, so it must stay declared after it. `id` is a fresh stream id with nothing stored under
// it.
struct Module : ::testing::Test {
    Cache cache;
    SceneGraphPersistence_SQL* sg = cache.module();
    QUuid id = QUuid::createUuid();
};

}  // namespace

TEST_F(Module, ManagerCreatesTheModuleOnceAndTheDatabaseHasTheScriptsTables)
{
    ASSERT_NE(sg, nullptr);
    EXPECT_EQ(cache.module(), sg);
    // The sub types 0, 1 and 2 stand for the node, mesh and property streams and map to table
    // names and back. Outside that range the name is empty, and a table that is no stream gives
    // -1; callers rely on both to detect bad input.
    EXPECT_EQ(sg->SubTypeTable(0), "SceneGraphNodeDiffStream");
    EXPECT_EQ(sg->SubTypeTable(2), "ObjectPropertyDiffStream");
    EXPECT_TRUE(sg->SubTypeTable(3).isEmpty());
    EXPECT_EQ(sg->SubTypeOfTable("MeshDataDiffStream"), 1);
    EXPECT_EQ(sg->SubTypeOfTable("SceneGraphInfo"), -1);

    // Asking for the database of a stream that has nothing stored is enough to create the file
    // with its tables.
    const QSqlDatabase db = cache.sceneGraphDb(id);
    const QStringList tables = names(db, "table");
    for (const char* table : {"SceneGraphInfo", "SceneGraphNodeDiffStream", "MeshDataDiffStream",
                              "ObjectPropertyDiffStream", "SceneGraphNode", "MeshData", "MeshDataInfo"})
        EXPECT_TRUE(tables.contains(table)) << table;
    // These tables must not be in a database that has just been created.
    for (const char* later : {"SceneGraphSnapshot", "SceneGraphNodeStructure", "MeshDataExtents"})
        EXPECT_FALSE(tables.contains(later)) << later;
    EXPECT_TRUE(names(db, "index").contains("version_index"));
}

// The per-version reads of a stream (replay, child maps, property maps) walk
// the stream's key in sequence order instead of scanning and sorting.
TEST_F(Module, VersionDiffListReadsFollowTheStreamKey)
{
    const QSqlDatabase db = cache.sceneGraphDb(id);
    // Only the plan is looked at, so empty tables and a random version do. The statement text
    // comes from the module itself, which ties the check to the query it offers for these reads.
    for (int subType : {0, 1, 2}) {
        QSqlQuery plan(db);
        ASSERT_TRUE(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sg->VersionDiffListsText(subType)));
        plan.bindValue(QStringLiteral(":id"), id.toString());
        plan.bindValue(QStringLiteral(":version"), QUuid::createUuid().toString());
        ASSERT_TRUE(plan.exec()) << plan.lastError().text().toStdString();
        QStringList steps;
        // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step.
        while (plan.next())
            steps << plan.value(3).toString();
        const QString text = steps.join(QStringLiteral("; "));
        // One step means a single index search. A sort would show up as a second step that
        // mentions a temporary b-tree, and a search on part of the key would lack one of the two
        // conditions checked below.
        EXPECT_EQ(steps.size(), 1) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("USING INDEX"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("id=? AND version=?"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << text.toStdString();
    }
}

namespace {

// A table of the tests' own, so it can be dropped and renamed without disturbing the module's
// streams in the same database.
const char* const kRowsTable = "DiffRows";

// Uses the placeholder names :id and :version, the two values that Select() is given. The ORDER BY
// matters because the rows are inserted out of sequence.
QString rowsStatement()
{
    return QStringLiteral("SELECT protobuf_bytes FROM ") + kRowsTable
        + QStringLiteral(" WHERE id = :id AND version = :version ORDER BY sequence_num");
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
// calling test goes on. The primary key refuses a second row with the same id, version and
// sequence number.
void createRowsTable(const QSqlDatabase& db)
{
    QSqlQuery create(db);
    ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE ") + kRowsTable
                            + " (id CHAR(38), version CHAR(38), sequence_num INT, protobuf_bytes MEDIUMBLOB, "
                              "PRIMARY KEY(id, version, sequence_num))"))
        << create.lastError().text().toStdString();
}

// Ids are written in the form of QUuid::toString(), with hyphens and braces: 32 + 4 + 2 = 38
// characters, the column's declared width. Select() is given the same form; text without the
// braces would match no row.
void insertRow(const QSqlDatabase& db, const QUuid& id, const QUuid& version, int sequence, const QByteArray& bytes)
{
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO ") + kRowsTable + " VALUES (:id, :version, :sequence, :bytes)");
    insert.bindValue(":id", id.toString());
    insert.bindValue(":version", version.toString());
    insert.bindValue(":sequence", sequence);
    insert.bindValue(":bytes", bytes);
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
}

// Selects one version and copies each row into a QByteArray before stepping on, since the pointer
// that Next() hands out refers to memory that is not the caller's and need not outlive the next
// step.
QList<QByteArray> readRows(StoredDiffListRows& rows, const QUuid& id, const QUuid& version)
{
    QString error;
    EXPECT_TRUE(rows.Select(id.toString(), version.toString(), error)) << error.toStdString();
    QList<QByteArray> result;
    const char* data = nullptr;
    int size = -1;
    while (rows.Next(data, size))
        result << QByteArray(data, size);
    // A selection that has ended stays ended: asking once more must not start it again or return
    // an old row.
    EXPECT_FALSE(rows.Next(data, size));
    return result;
}

}  // namespace

// A version's rows come as stored, in sequence order, only those of the
// selected id and version, whether they are stepped on the connection's
// handle (the table was there when the reader was made) or read through the
// driver (it was not, so the handle could not prepare the statement).
TEST_F(Module, StoredDiffListRowsReadOneVersionInSequenceOrder)
{
    const QSqlDatabase db = cache.sceneGraphDb(id);
    const QUuid other = QUuid::createUuid();
    const QByteArray large(3000000, 'x');
    // The length is given because the bytes contain a NUL; without it QByteArray would stop there
    // and keep one byte of the five.
    const QByteArray withNul("\x08\x00\x12\x01\xff", 5);
    for (bool tableFirst : {true, false}) {
        SCOPED_TRACE(tableFirst ? "on the handle" : "through the driver");
        // On the second pass this removes the table of the first, so that the reader made next
        // finds none.
        QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS ") + kRowsTable);
        std::unique_ptr<StoredDiffListRows> rows;
        if (!tableFirst)
            rows = std::make_unique<StoredDiffListRows>(db, rowsStatement());
        createRowsTable(db);
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        // Stored as 2, 0, 1 so that insertion order and sequence order differ. The row with empty
        // bytes must come back as a row and not be taken for the end. The last insert repeats
        // version `a` and sequence 0 under another stream id, which catches a reader that selects
        // by version alone.
        insertRow(db, id, a, 2, large);
        insertRow(db, id, a, 0, withNul);
        insertRow(db, id, a, 1, QByteArray());
        insertRow(db, id, b, 0, "b0");
        insertRow(db, other, a, 0, "other");
        if (tableFirst)
            rows = std::make_unique<StoredDiffListRows>(db, rowsStatement());

        EXPECT_EQ(readRows(*rows, id, a), (QList<QByteArray>{withNul, QByteArray(), large}));
        EXPECT_EQ(readRows(*rows, id, b), QList<QByteArray>{"b0"});
        EXPECT_EQ(readRows(*rows, other, a), QList<QByteArray>{"other"});
        EXPECT_TRUE(readRows(*rows, id, QUuid::createUuid()).isEmpty());
        // A selection abandoned after its first row is replaced by the next.
        QString error;
        const char* data = nullptr;
        int size = 0;
        // Only the first of three rows is read here. The selection that follows has to reset the
        // statement, or it would go on with the rows of `a`.
        ASSERT_TRUE(rows->Select(id.toString(), a.toString(), error));
        ASSERT_TRUE(rows->Next(data, size));
        EXPECT_EQ(QByteArray(data, size), withNul);
        EXPECT_EQ(readRows(*rows, id, b), QList<QByteArray>{"b0"});
        // The reader's statement is released before the next pass drops the table; SQLite refuses
        // to drop a table that a statement is still reading.
        rows.reset();
    }
}

// A statement that cannot be prepared fails as its preparation through the
// driver does, with the same text: the driver's reason.
TEST_F(Module, StoredDiffListRowsReportTheDriversErrorText)
{
    const QSqlDatabase db = cache.sceneGraphDb(id);
    const QString text = QStringLiteral("SELECT protobuf_bytes FROM NoSuchStream WHERE id = :id AND version = :version");
    // This query fails in the plain driver way and is kept to supply the text that the reader's
    // error is compared with.
    QSqlQuery query(db);
    ASSERT_FALSE(query.prepare(text));

    StoredDiffListRows rows(db, text);
    QString error;
    // The statement is never run, so the values passed do not matter and the stream id serves for
    // both.
    EXPECT_FALSE(rows.Select(id.toString(), id.toString(), error));
    EXPECT_EQ(error, PersistenceManager_SQL::SqlQueryErrorText(query));
    EXPECT_TRUE(error.startsWith("Error #:")) << error.toStdString();
    EXPECT_TRUE(error.contains("no such table: NoSuchStream")) << error.toStdString();
    // Asked again, it fails again with the same reason.
    EXPECT_FALSE(rows.Select(id.toString(), id.toString(), error));
    EXPECT_EQ(error, PersistenceManager_SQL::SqlQueryErrorText(query));
    const char* data = nullptr;
    int size = 0;
    // After a failed selection there are no rows to step, and Next() has to say so.
    EXPECT_FALSE(rows.Next(data, size));
}

// A step that fails after some rows ends them with its error, on the
// handle and through the driver alike, so that a version read in part is
// not taken for the whole of it.
TEST_F(Module, StoredDiffListRowsReportAStepThatFailsAfterTheFirstRow)
{
    const QSqlDatabase db = cache.sceneGraphDb(id);
    QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS ") + kRowsTable);
    createRowsTable(db);
    const QUuid a = QUuid::createUuid();
    insertRow(db, id, a, 0, "first");
    insertRow(db, id, a, 1, "second");
    // The second row's value overflows while it is stepped.
    const QString text = QStringLiteral("SELECT CASE WHEN sequence_num = 0 THEN protobuf_bytes "
                                        "ELSE abs(-9223372036854775807 - 1) END FROM ")
        + kRowsTable + QStringLiteral(" WHERE id = :id AND version = :version ORDER BY sequence_num");
    // abs() of the smallest 64-bit integer has no 64-bit result, so SQLite stops with an integer
    // overflow. That integer is spelled -9223372036854775807 - 1 because 9223372036854775808 alone
    // is too large for an integer literal and would be read as a real number. The CASE spares
    // sequence 0, so the first row still arrives.
    for (bool onHandle : {true, false}) {
        SCOPED_TRACE(onHandle ? "on the handle" : "through the driver");
        // Through the driver when the handle cannot prepare the statement
        // (the table is made after the reader).
        std::unique_ptr<StoredDiffListRows> rows;
        if (!onHandle) {
            // Renaming the table away and back keeps its two rows, which dropping and creating it
            // again would not. The reader is made in between, while the name is missing.
            QSqlQuery(db).exec(QStringLiteral("ALTER TABLE ") + kRowsTable + QStringLiteral(" RENAME TO Elsewhere"));
            rows = std::make_unique<StoredDiffListRows>(db, text);
            QSqlQuery(db).exec(QStringLiteral("ALTER TABLE Elsewhere RENAME TO ") + kRowsTable);
        } else {
            rows = std::make_unique<StoredDiffListRows>(db, text);
        }
        QString error;
        const char* data = nullptr;
        int size = 0;
        ASSERT_TRUE(rows->Select(id.toString(), a.toString(), error)) << error.toStdString();
        // A successful Select() says nothing about the steps to come; the error text is empty
        // until one of them fails.
        EXPECT_TRUE(rows->Error().isEmpty());
        ASSERT_TRUE(rows->Next(data, size));
        EXPECT_EQ(QByteArray(data, size), "first");
        // Next() returns false both at the end of the rows and on a failed step. Error() is the
        // only thing that tells them apart, so code that reads a version has to check it after its
        // loop.
        EXPECT_FALSE(rows->Next(data, size));
        EXPECT_TRUE(rows->Error().contains("overflow")) << rows->Error().toStdString();
        // The next selection starts without the error.
        ASSERT_TRUE(rows->Select(id.toString(), QUuid::createUuid().toString(), error));
        // The random version has no rows, so this is an ordinary end.
        EXPECT_FALSE(rows->Next(data, size));
        EXPECT_TRUE(rows->Error().isEmpty());
    }
}

// One header is spread over two databases: a row in the stream's own file and a catalogue row in
// the firm directory. The test fills fields beyond those of MakeInfo(), stores with notification
// on, and compares the loaded header as a whole.
TEST_F(Module, HeaderRoundTripJoinsBothRowsAndBroadcasts)
{
    ItemCollector listener;
    cache.manager->addListener(&listener);
    const QUuid version = QUuid::createUuid(), previous = QUuid::createUuid();
    q4pb::SceneGraphInfo info = MakeInfo(id, version, previous, 3, 2, 1);
    // The top bit is set, so the value is beyond the range of SQLite's signed 64-bit integers and
    // must still come back unchanged.
    info.set_fingerprint(0xfedcba9876543210ULL);
    info.set_is_proxy(true);
    info.set_guid_generation_mode(4);
    info.set_revision_note("first export");
    info.add_scene_graph_link();
    GuidHelper::ToProto(QUuid::createUuid(), info.mutable_source_fingerprint_id());
    ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, info, cache.firmId, true).success);
    // The listener is a local variable and the manager outlives it, so it has to be removed before
    // the test ends.
    cache.manager->removeListener(&listener);

    ASSERT_EQ(listener.items.size(), 1);
    // Headers are broadcast as type 2 and diff lists as type 3, see
    // DiffListStorageLimitsAndFailures.
    EXPECT_EQ(listener.items[0].type, 2);
    EXPECT_EQ(listener.items[0].version, version);
    EXPECT_EQ(listener.items[0].project_id, cache.projectId);
    EXPECT_EQ(listener.items[0].byte_size, static_cast<int>(info.ByteSizeLong()));

    q4pb::SceneGraphInfo loaded;
    const PersistenceManagerResult result = sg->LoadSceneGraphInfo(id, version, loaded, cache.firmId);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    q4pb::SceneGraphInfo expected = info;
    // Links are not among the fields that come back from a load, so the expectation drops the one
    // added above.
    expected.clear_scene_graph_link();
    // The baked counts are stored and read back, as 0 here.
    expected.set_num_baked_node_diff_lists(0);
    expected.set_num_baked_mesh_data_diff_lists(0);
    expected.set_num_baked_object_property_diff_lists(0);
    // Comparing the serialized bytes covers the set fields at once and also whether a field is
    // present. That is why the baked counts had to be set to 0 explicitly: an unset count would
    // serialize differently.
    EXPECT_EQ(loaded.SerializePartialAsString(), expected.SerializePartialAsString());
    // The size reported is that of the header as it was passed in, link included, and not of the
    // header that a load returns. An unknown version gives -1 instead of 0.
    EXPECT_EQ(sg->GetSceneGraphInfoByteSize(id, version, cache.projectId, cache.firmId),
              static_cast<int>(info.ByteSizeLong()));
    EXPECT_EQ(sg->GetSceneGraphInfoByteSize(id, QUuid::createUuid(), cache.projectId, cache.firmId), -1);
    EXPECT_TRUE(sg->ContainsSceneGraphInfo(id, version, cache.firmId));
    EXPECT_EQ(sg->GetProjectIdForSceneGraph(id, version, cache.firmId), cache.projectId);
    QUuid foundId, foundVersion;
    EXPECT_TRUE(sg->GetSceneGraphVersionsForSourceFile(cache.projectId, "model.rvt", foundId, foundVersion,
                                                       cache.firmId));
    EXPECT_EQ(foundVersion, version);
}

TEST_F(Module, HeaderFailuresCarryTheirTexts)
{
    q4pb::SceneGraphInfo info;
    // Nothing has been stored under this id yet, so the header query finds no row. The texts are
    // compared in full, so a change of wording in the module shows up here.
    EXPECT_EQ(sg->LoadSceneGraphInfo(id, QUuid::createUuid(), info, cache.firmId).reason,
              "LoadSceneGraphInfo(): Query returned unexpected number of rows: 0");

    // A header row without its catalogue row.
    const QUuid version = QUuid::createUuid();
    ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, version, QUuid(), 0), cache.firmId, false).success);
    // The catalogue lives in the firm directory database, not in the stream's file. Clearing it
    // leaves the header row alone, and the load then fails at its second half with the reason
    // passed up from GetModelStreamRevisionInfo().
    QSqlQuery remove(cache.manager->GetFirmDirectoryDatabase(cache.firmId).database);
    ASSERT_TRUE(remove.exec("DELETE FROM SceneGraphCatalog"));
    EXPECT_EQ(sg->LoadSceneGraphInfo(id, version, info, cache.firmId).reason,
              "GetModelStreamRevisionInfo() failed, reason: GetModelStreamRevisionInfo(): query returned numRows != 1");

    // A version that is its own previous version is refused, nothing stored.
    const QUuid self = QUuid::createUuid();
    // Such a header would be a chain that loops after one step, so it is refused before anything
    // is written. The check after the texts confirms that no row was left behind.
    const PersistenceManagerResult refused =
        sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, self, self, 0), cache.firmId, false);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.reason, "StoreSceneGraphInfo(): version == previousVersion");
    EXPECT_FALSE(sg->ContainsSceneGraphInfo(id, self, cache.firmId));
}

// A statement that cannot be prepared (its table is gone, or the database
// is locked past the busy time) is not executed: the operation fails with
// the driver's own reason, not with the "Parameter count mismatch" that
// executing the unprepared statement would give; once the table is back,
// the same operations succeed.
TEST_F(Module, AStatementThatCannotBePreparedFailsWithTheDriversReason)
{
    // Two meshes are asked for so that the mesh stream has a list at sequence 0; the third case
    // below loads exactly that one.
    ModelWriter writer(sg, cache, 5);
    const QUuid version = writer.WriteFirstVersion(20, 2);
    const QUuid stream = writer.id();
    const QSqlDatabase db = cache.sceneGraphDb(stream);
    // Pairs a table with an operation that reads it. Each run() fills a new object, so a failed
    // attempt leaves nothing behind for the attempt that follows.
    const struct {
        const char* table;
        std::function<PersistenceManagerResult()> run;
    } cases[] = {
        {"SceneGraphInfo",
         [&] {
             q4pb::SceneGraphInfo info;
             return sg->LoadSceneGraphInfo(stream, version, info, cache.firmId);
         }},
        {"SceneGraphNodeDiffStream",
         [&] {
             SceneGraphRootNode root;
             return sg->LoadSceneGraph(stream, version, &root, cache.firmId, nullptr, nullptr);
         }},
        {"MeshDataDiffStream",
         [&] {
             q4pb::SceneGraphDiffList list;
             return sg->LoadSceneGraphDiffList(stream, version, 1, 0, list, cache.firmId);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        QSqlQuery rename(db);
        // The table is renamed and not dropped, so its rows are there again when the name is
        // restored.
        ASSERT_TRUE(rename.exec(QStringLiteral("ALTER TABLE %1 RENAME TO Moved").arg(c.table)));
        const PersistenceManagerResult failed = c.run();
        EXPECT_FALSE(failed.success);
        EXPECT_TRUE(failed.reason.contains(QStringLiteral("no such table: %1").arg(c.table))) << failed.reason.toStdString();
        EXPECT_FALSE(failed.reason.contains("Parameter count mismatch")) << failed.reason.toStdString();
        ASSERT_TRUE(rename.exec(QStringLiteral("ALTER TABLE Moved RENAME TO %1").arg(c.table)));
        // The second run shows that the failure is not remembered: the statement is prepared
        // afresh once the table exists again.
        const PersistenceManagerResult again = c.run();
        EXPECT_TRUE(again.success) << again.reason.toStdString();
    }
}

// Catalogue timestamps have whole seconds: versions of one stream exported
// within one second are told apart by their previous-version chain, whatever
// order the rows come in; a tie between two streams keeps the first row's.
TEST_F(Module, SourceFileLookupBreaksSameSecondTiesAlongTheChain)
{
    // Each case uses its own file name and stream, so the lookups do not see each other's rows. In
    // "newest-first.rvt" v2 is stored while the v1 it names as previous is still missing, which
    // the store accepts.
    const struct {
        const char* file;
        std::vector<int> storeOrder; // indexes into the chain v0 -> v1 -> v2
    } cases[] = {
        {"in-order.rvt", {0, 1, 2}},
        {"newest-first.rvt", {2, 0, 1}},
        {"middle-first.rvt", {1, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QUuid stream = QUuid::createUuid();
        const QUuid chain[] = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
        for (int index : c.storeOrder) {
            // MakeInfo() gives the headers the same time, which creates the tie. Index 0 gets the
            // null id as previous version, and the others get their neighbour in the chain.
            q4pb::SceneGraphInfo info = MakeInfo(stream, chain[index], index ? chain[index - 1] : QUuid(), 0);
            info.set_source_file_name(c.file);
            ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, info, cache.firmId, false).success);
        }
        QUuid foundId, foundVersion;
        ASSERT_TRUE(sg->GetSceneGraphVersionsForSourceFile(cache.projectId, c.file, foundId, foundVersion,
                                                           cache.firmId));
        EXPECT_EQ(foundId, stream);
        // v2 wins in every order, because no other version names it as previous.
        EXPECT_EQ(foundVersion, chain[2]);
    }

    // Two streams have no chain in common that could settle the tie, so the one stored first is
    // expected.
    const QUuid first = QUuid::createUuid(), firstVersion = QUuid::createUuid();
    for (const auto& [stream, version] : {std::pair{first, firstVersion},
                                          std::pair{QUuid::createUuid(), QUuid::createUuid()}}) {
        q4pb::SceneGraphInfo info = MakeInfo(stream, version, QUuid(), 0);
        info.set_source_file_name("two-streams.rvt");
        ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, info, cache.firmId, false).success);
    }
    QUuid foundId, foundVersion;
    ASSERT_TRUE(sg->GetSceneGraphVersionsForSourceFile(cache.projectId, "two-streams.rvt", foundId, foundVersion,
                                                       cache.firmId));
    EXPECT_EQ(foundId, first);
    EXPECT_EQ(foundVersion, firstVersion);
}

// The newest listed version after a version: along the versions that name
// the current one as previous, the latest of several, ignoring versions
// without a catalogue row (a store cut short between the two databases) and
// a chain that loops; a long chain is walked to its end.
TEST_F(Module, NewestVersionAfterFollowsListedVersions)
{
    // One header to store. A row that is not listed is stored in full and then loses its catalogue
    // row.
    struct Row {
        int version, previous;  // indexes into the case's versions; -1 the null id
        const char* time;
        bool listed;
    };
    const struct {
        const char* name;
        std::vector<Row> rows;
        int after;
        int newest;  // -1: none
        int chained = 0;  // listed versions chained after the rows' last one, a second apart
    } cases[] = {
        {"the newest itself", {{0, -1, "2026-01-01T10:00:00", true}}, 0, -1},
        {"a chain", {{0, -1, "2026-01-01T10:00:00", true}, {1, 0, "2026-01-01T10:00:01", true},
                     {2, 1, "2026-01-01T10:00:02", true}}, 0, 2},
        {"from the middle", {{0, -1, "2026-01-01T10:00:00", true}, {1, 0, "2026-01-01T10:00:01", true},
                             {2, 1, "2026-01-01T10:00:02", true}}, 1, 2},
        {"an unlisted continuation", {{0, -1, "2026-01-01T10:00:00", true}, {1, 0, "2026-01-01T10:00:01", false}}, 0, -1},
        {"past an unlisted one to a listed one", {{0, -1, "2026-01-01T10:00:00", true},
                                                  {1, 0, "2026-01-01T10:00:01", false},
                                                  {2, 0, "2026-01-01T10:00:02", true}}, 0, 2},
        {"a fork: the later branch", {{0, -1, "2026-01-01T10:00:00", true}, {1, 0, "2026-01-01T10:00:05", true},
                                      {2, 0, "2026-01-01T10:00:03", true}, {3, 2, "2026-01-01T10:00:09", true}},
         0, 1},
        {"a loop", {{0, 1, "2026-01-01T10:00:00", true}, {1, 0, "2026-01-01T10:00:01", true}}, 0, 1},
        {"a long chain", {{0, -1, "2026-01-01T10:00:00", true}}, 0, 5000, 5000},
    };
    // In the fork, versions 1 and 2 both follow 0. Version 1 is later (:05 against :03), so the
    // walk takes it and ends there; version 3 has the latest time of all but follows 2, on the
    // branch not taken. In the loop, the walk goes from 0 to 1, meets 0 again and stops with 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid stream = QUuid::createUuid();
        // The rows use indexes up to 3 and the chained versions follow the last row. For the long
        // chain that is 1 to 5000, within the 5,004 ids made here.
        std::vector<QUuid> versions(4 + c.chained);
        for (QUuid& v : versions)
            v = QUuid::createUuid();
        for (const Row& row : c.rows) {
            q4pb::SceneGraphInfo info =
                MakeInfo(stream, versions[row.version], row.previous < 0 ? QUuid() : versions[row.previous], 0);
            // The parsed value counts as local time. Rebuilding it from its date and time as UTC
            // keeps the digits as written, whatever time zone the test runs in.
            const QDateTime time = QDateTime::fromString(QString::fromLatin1(row.time), Qt::ISODate);
            DateTimeHelper::Convert(QDateTime(time.date(), time.time(), Qt::UTC), *info.mutable_timestamp());
            ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, info, cache.firmId, false).success);
            if (!row.listed) {
                // Removing only the catalogue row leaves the same state as a store that wrote the
                // header and then stopped.
                QSqlQuery remove(cache.manager->GetFirmDirectoryDatabase(cache.firmId).database);
                remove.prepare("DELETE FROM SceneGraphCatalog WHERE id = :id AND version = :version");
                remove.bindValue(":id", stream.toString());
                remove.bindValue(":version", versions[row.version].toString());
                ASSERT_TRUE(remove.exec());
            }
        }
        // The chain is written directly, in one transaction per database:
        // copies of the last row's header and catalogue row.
        if (c.chained > 0) {
            QSqlDatabase graph = cache.sceneGraphDb(stream);
            QSqlDatabase firm = cache.manager->GetFirmDirectoryDatabase(cache.firmId).database;
            // Outside a transaction SQLite commits each insert by itself, which for two times
            // 5,000 rows would take far longer.
            ASSERT_TRUE(graph.transaction());
            ASSERT_TRUE(firm.transaction());
            QSqlQuery header(graph), listed(firm);
            // Both statements are prepared once and only bound again in the loop. The catalogue
            // rows copy the timestamp of row `last`, so along this chain the previous_version
            // links alone give the order.
            header.prepare("INSERT INTO SceneGraphInfo (id, version, previous_version) VALUES (:id, :version, :previous)");
            listed.prepare("INSERT INTO SceneGraphCatalog (id, version, timestamp, created_by) SELECT id, :version, "
                           "timestamp, created_by FROM SceneGraphCatalog WHERE id = :id AND version = :from");
            const int last = c.rows.back().version;
            for (int i = last + 1; i <= last + c.chained; ++i) {
                header.bindValue(":id", stream.toString());
                header.bindValue(":version", versions[i].toString());
                header.bindValue(":previous", versions[i - 1].toString());
                ASSERT_TRUE(header.exec());
                listed.bindValue(":version", versions[i].toString());
                listed.bindValue(":id", stream.toString());
                listed.bindValue(":from", versions[last].toString());
                ASSERT_TRUE(listed.exec());
                // An INSERT ... SELECT whose SELECT finds nothing still succeeds, so exec() alone
                // would not show that a catalogue row was written.
                ASSERT_EQ(listed.numRowsAffected(), 1);
            }
            ASSERT_TRUE(firm.commit());
            ASSERT_TRUE(graph.commit());
        }
        // Starts as a random id, so a null result has to be written by the call and cannot be left
        // over from the initial value.
        QUuid newest = QUuid::createUuid();
        ASSERT_TRUE(sg->NewestVersionAfter(stream, versions[c.after], cache.firmId, newest).success);
        EXPECT_EQ(newest, c.newest < 0 ? QUuid() : versions[c.newest]);
    }
}

TEST_F(Module, NewExportFlagIsOnePerModelStream)
{
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    // The header of `first` ties the stream to the project. `second` gets no header, and it can be
    // flagged all the same.
    ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, first, QUuid(), 0), cache.firmId, false).success);
    ASSERT_TRUE(sg->SetModelStreamExportFlag(id, first).success);
    // The flag belongs to the stream, so flagging a second version replaces the first instead of
    // adding an entry.
    ASSERT_TRUE(sg->SetModelStreamExportFlag(id, second).success);
    const QList<ModelStreamVersion> flagged = sg->GetFlaggedNewModelStreamExportsForProject(cache.projectId, cache.firmId);
    ASSERT_EQ(flagged.size(), 1);
    EXPECT_EQ(flagged[0], ModelStreamVersion(id, second));
    // Asking for a version that is not the flagged one returns false and leaves the flag in place,
    // as the next line shows. The matching call returns true once and removes it.
    EXPECT_FALSE(sg->GetAndDeleteModelStreamExportFlag(id, first));
    EXPECT_TRUE(sg->GetAndDeleteModelStreamExportFlag(id, second));
    EXPECT_FALSE(sg->GetAndDeleteModelStreamExportFlag(id, second));
    EXPECT_TRUE(sg->GetFlaggedNewModelStreamExportsForProject(cache.projectId, cache.firmId).isEmpty());
}

TEST_F(Module, DiffListStorageLimitsAndFailures)
{
    const QUuid version = QUuid::createUuid();
    ItemCollector listener;
    cache.manager->addListener(&listener);
    // The size limit applies to stores that notify, selected by the last argument. Exactly the
    // limit passes and one byte more is refused with nothing stored; the same bytes under the same
    // key are accepted when notification is off.
    const QByteArray atLimit(SceneGraphPersistence_SQL::kNotifiedItemSizeLimit, 'x');
    const QByteArray overLimit(SceneGraphPersistence_SQL::kNotifiedItemSizeLimit + 1, 'x');
    EXPECT_TRUE(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, atLimit, 0, 0, cache.firmId, true).success);
    const PersistenceManagerResult refused =
        sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, overLimit, 0, 1, cache.firmId, true);
    EXPECT_EQ(refused.reason, "SceneGraphNodeDiffStream item too large");
    EXPECT_FALSE(sg->ContainsSceneGraphDiffList(id, version, 1, "SceneGraphNodeDiffStream", cache.firmId));
    EXPECT_TRUE(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, overLimit, 0, 1, cache.firmId, false).success);
    EXPECT_TRUE(sg->ContainsSceneGraphDiffList(id, version, 1, "SceneGraphNodeDiffStream", cache.firmId));
    cache.manager->removeListener(&listener);
    // Three stores were tried, but only the first was both accepted and announced.
    ASSERT_EQ(listener.items.size(), 1);
    EXPECT_EQ(listener.items[0].type, 3);
    EXPECT_EQ(listener.items[0].byte_size, SceneGraphPersistence_SQL::kNotifiedItemSizeLimit);
    EXPECT_EQ(listener.items[0].table_name, "SceneGraphNodeDiffStream");

    // Sub type 3 is the first number past the three streams.
    EXPECT_EQ(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, QByteArray("a"), 3, 0, cache.firmId,
                                          false).reason,
              "StoreSceneGraphDiffList(): unknown subtype");
    // A table that exists but is no diff stream gives false, not a look into that table.
    EXPECT_FALSE(sg->ContainsSceneGraphDiffList(id, version, 0, "SceneGraphInfo", cache.firmId));
    // The message has none of its fields set, so it is incomplete and must not reach the database.
    q4pb::SceneGraphDiffList incomplete;
    EXPECT_FALSE(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, incomplete, 0, 5, cache.firmId,
                                             false).success);

    // For payloads the stream is chosen by the item's table name, and a table that holds no diff
    // lists is refused.
    q4pb::PersistenceManagerItemPayload payload;
    payload.mutable_item()->set_table_name("SceneGraphInfo");
    EXPECT_EQ(sg->StoreSceneGraphDiffListFromPayload(payload, cache.firmId, false).reason,
              "StoreSceneGraphDiffList payload item's table_name does not match any known SceneGraphSubType");
    payload.mutable_item()->set_table_name("MeshDataDiffStream");
    GuidHelper::ToProto(id, payload.mutable_item()->mutable_id());
    GuidHelper::ToProto(version, payload.mutable_item()->mutable_version());
    payload.mutable_item()->set_sequence_num(7);
    // These bytes do not parse as a diff list. The store must take them as they are, so a damaged
    // list surfaces on loading and not here.
    payload.set_raw_payload(std::string("\xff\xfe not a diff list"));
    ASSERT_TRUE(sg->StoreSceneGraphDiffListFromPayload(payload, cache.firmId, false).success);
    QSqlQuery raw(cache.sceneGraphDb(id));
    ASSERT_TRUE(raw.exec("SELECT protobuf_bytes FROM MeshDataDiffStream WHERE sequence_num = 7") && raw.next());
    EXPECT_EQ(raw.value(0).toByteArray(), QByteArray::fromStdString(payload.raw_payload()));

    // Storing twice under one key keeps the second list.
    q4pb::SceneGraphDiffList list = minimalList(id, version);
    // The number inside the message serves only as a mark here; both stores use key 0. Loading 2
    // shows that the second store replaced the first and did not fail on the key.
    list.set_sequence_num(1);
    ASSERT_TRUE(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, list, 2, 0, cache.firmId, false).success);
    list.set_sequence_num(2);
    ASSERT_TRUE(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, list, 2, 0, cache.firmId, false).success);
    q4pb::SceneGraphDiffList loaded;
    ASSERT_TRUE(sg->LoadSceneGraphDiffList(id, version, "ObjectPropertyDiffStream", 0, loaded, cache.firmId).success);
    EXPECT_EQ(loaded.sequence_num(), 2);
    // An unknown table name is refused before any query, while a valid stream without a row at
    // sequence 9 fails on the row count.
    EXPECT_EQ(sg->LoadSceneGraphDiffList(id, version, "Nope", 0, loaded, cache.firmId).reason,
              "LoadSceneGraphDiffList invalid tableName");
    EXPECT_EQ(sg->LoadSceneGraphDiffList(id, version, 2, 9, loaded, cache.firmId).reason,
              "Query returned unexpected number of rows: 0");
}

TEST_F(Module, PreviousVersionReadsTenLinksPerCallAndCachesThem)
{
    QList<QUuid> chain;
    QUuid previous;
    // Builds chain[0] to chain[24], each naming the one before it; chain[0] names the null id.
    for (int i = 0; i < 25; ++i) {
        chain << QUuid::createUuid();
        ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, chain.last(), previous, 0), cache.firmId, false).success);
        previous = chain.last();
    }
    // Null stands for the first version of a chain and, as checked further down, also for a
    // version that is not stored. The result alone does not tell the two apart.
    EXPECT_TRUE(sg->PreviousVersion(id, chain.first(), cache.firmId).isNull());
    qint64 before = sg->StatementCount();
    // One call reads ten links, one statement each: from chain[24] to chain[23], and so on down to
    // chain[15] to chain[14].
    EXPECT_EQ(sg->PreviousVersion(id, chain[24], cache.firmId), chain[23]);
    EXPECT_EQ(sg->StatementCount() - before, 10);
    before = sg->StatementCount();
    // chain[15] is the last link read by that call, so it costs no statement. chain[14] lies just
    // beyond it and starts a new read.
    EXPECT_EQ(sg->PreviousVersion(id, chain[15], cache.firmId), chain[14]);
    EXPECT_EQ(sg->StatementCount() - before, 0);
    EXPECT_EQ(sg->PreviousVersion(id, chain[14], cache.firmId), chain[13]);
    EXPECT_GT(sg->StatementCount() - before, 0);
    EXPECT_TRUE(sg->PreviousVersion(id, QUuid::createUuid(), cache.firmId).isNull());

    QList<QUuid> walked;
    QString error;
    // With a null end version the walk runs to the start of the chain, so all 25 versions are
    // listed, well past the ten links of one read.
    ASSERT_TRUE(sg->versionChain(id, chain[24], QUuid(), cache.firmId, walked, error)) << error.toStdString();
    EXPECT_EQ(walked.size(), 25);
}

TEST_F(Module, ChainWalksEndOnLoopsAndMissingVersions)
{
    // Two headers naming each other: every walk must end with a clear failure.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // `a` names `b` before `b` is stored; the store does not require the previous version to
    // exist, which is how a loop can come about.
    ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, a, b, 0), cache.firmId, false).success);
    ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, b, a, 0), cache.firmId, false).success);
    QList<QUuid> walked;
    QString error;
    EXPECT_FALSE(sg->versionChain(id, a, QUuid(), cache.firmId, walked, error));
    EXPECT_TRUE(error.contains("loops")) << error.toStdString();

    SceneGraphRootNode root;
    // The operations from here on walk the same chain. The load passes the reason on, while the
    // two functions returning a bool can only answer false, so readiness never holds for a looping
    // chain.
    const PersistenceManagerResult loaded = sg->LoadSceneGraph(id, a, &root, cache.firmId, nullptr, nullptr);
    EXPECT_FALSE(loaded.success);
    EXPECT_TRUE(loaded.reason.contains("loops")) << loaded.reason.toStdString();
    EXPECT_FALSE(sg->ExplodeSceneGraphNodes(id, a, cache.firmId).success);
    EXPECT_FALSE(sg->HasExplodedSceneGraphNodes(id, a, cache.firmId));
    QList<ModelStreamVersion> verified;
    EXPECT_FALSE(sg->SceneGraphRevisionIsReadyToLoad(id, a, cache.firmId, verified));
    QUuid meshVersion;
    EXPECT_FALSE(sg->GetMeshDataVersion(id, a, QUuid::createUuid(), cache.firmId, meshVersion).success);

    // A root that shows a version the chain never meets.
    const QUuid c = QUuid::createUuid();
    // This chain is sound and consists of `c` alone.
    ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, c, QUuid(), 0), cache.firmId, false).success);
    SceneGraphRootNode elsewhere;
    // A load brings the root from the version it shows to the one asked for. Walking back from `c`
    // reaches the start without finding this random version, so there is no point from which to
    // apply diffs.
    elsewhere.version = QUuid::createUuid();
    const PersistenceManagerResult unmet = sg->LoadSceneGraph(id, c, &elsewhere, cache.firmId, nullptr, nullptr);
    EXPECT_FALSE(unmet.success);
    EXPECT_TRUE(unmet.reason.contains("never meets")) << unmet.reason.toStdString();
}

TEST_F(Module, ReadinessCountsNodeAndMeshLists)
{
    const QUuid version = QUuid::createUuid();
    // The header announces three node lists and no mesh lists; readiness compares this number with
    // the rows stored.
    ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, MakeInfo(id, version, QUuid(), 3), cache.firmId, false).success);
    // Sequences 0 and 1 are stored first, so the version is one list short and not ready. Sequence
    // 2 completes it.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, minimalList(id, version), 0, i,
                                                cache.firmId, false).success);
    QList<ModelStreamVersion> verified;
    EXPECT_FALSE(sg->SceneGraphRevisionIsReadyToLoad(id, version, cache.firmId, verified));
    ASSERT_TRUE(sg->StoreSceneGraphDiffList(id, version, QUuid(), cache.projectId, minimalList(id, version), 0, 2,
                                            cache.firmId, false).success);
    EXPECT_TRUE(sg->SceneGraphRevisionIsReadyToLoad(id, version, cache.firmId, verified));
    // The same list was passed to the failed check before, so this also shows that the failure
    // left no entry in the result.
    EXPECT_EQ(verified, QList<ModelStreamVersion>{ModelStreamVersion(id, version)});

    QList<PersistenceManagerItemInfo> items;
    ASSERT_TRUE(sg->GetSceneGraphDiffListList(id, version, 0, cache.projectId, items, cache.firmId).success);
    ASSERT_EQ(items.size(), 3);
    // Items come in sequence order, so the last of three has number 2. Each also carries the name
    // of the stream's database.
    EXPECT_EQ(items[2].sequence_num, 2);
    EXPECT_EQ(items[2].database_name, PersistenceManager_SQL::GetSceneGraphDatabaseName(id));
    EXPECT_EQ(sg->GetSceneGraphDiffListList(id, version, 3, cache.projectId, items, cache.firmId).reason,
              "GetSceneGraphDiffListList() got invalid subType");
}

// The module table registers the module and the routes of both item types
// at load; registering again with the same entries changes nothing.
TEST_F(Module, ItemRoutesOfHeadersAndDiffListsReachTheModule)
{
    EXPECT_TRUE(PersistenceModulesRegistered());
    // Comparing the factory pointer shows that the registry was filled when the process loaded,
    // before this test registered anything.
    EXPECT_EQ(PersistenceModuleRegistry::ModuleFactory(PersistenceModuleKind::SceneGraph),
              &SceneGraphPersistence_SQL::Create);
    RegisterPersistenceModules();
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::SceneGraph, &SceneGraphPersistence_SQL::Create);
    // Registering again must not make the manager replace a module it already holds; `sg` and
    // other pointers to it would dangle.
    EXPECT_EQ(cache.module(), sg);

    // Carries the cache's firm id, so items stored through the manager end up in the firm that
    // `sg` is asked about.
    const User user(cache.firmId, QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false);
    const QUuid version = QUuid::createUuid();
    using Item = q4pb::PersistenceManagerItem;

    // A header stored through the manager writes both rows.
    q4pb::PersistenceManagerItemPayload header;
    header.mutable_item()->set_type(Item::SCENE_GRAPH_INFO);
    GuidHelper::ToProto(id, header.mutable_item()->mutable_id());
    GuidHelper::ToProto(version, header.mutable_item()->mutable_version());
    GuidHelper::ToProto(cache.projectId, header.mutable_item()->mutable_project_id());
    *header.mutable_scene_graph_info() = MakeInfo(id, version, QUuid(), 1);
    ASSERT_TRUE(cache.manager->StorePMItemPayload(header, user, false).success);
    EXPECT_EQ(sg->GetProjectIdForSceneGraph(id, version, cache.firmId), cache.projectId);

    // A diff list stored from raw bytes keeps them unchanged.
    q4pb::SceneGraphDiffList list = minimalList(id, version);
    list.set_sequence_num(0);
    q4pb::PersistenceManagerItemPayload diffs;
    diffs.mutable_item()->set_type(Item::SCENE_GRAPH_DIFF_LIST);
    *diffs.mutable_item()->mutable_id() = header.item().id();
    *diffs.mutable_item()->mutable_version() = header.item().version();
    diffs.mutable_item()->set_table_name("SceneGraphNodeDiffStream");
    diffs.mutable_item()->set_sequence_num(0);
    // Serialized without the check for required fields, and kept to be compared with the loaded
    // list below.
    diffs.set_raw_payload(list.SerializePartialAsString());
    ASSERT_TRUE(cache.manager->StorePMItemPayload(diffs, user, false).success);

    struct Case {
        const q4pb::PersistenceManagerItem* item;
        bool stored;
    };
    // Each of these differs from a stored item in exactly one part of its key: the version, the
    // sequence number or the table. A route that ignored that part would wrongly report the item
    // as stored.
    q4pb::PersistenceManagerItem otherVersion = header.item();
    GuidHelper::ToProto(QUuid::createUuid(), otherVersion.mutable_version());
    q4pb::PersistenceManagerItem otherSequence = diffs.item();
    otherSequence.set_sequence_num(1);
    q4pb::PersistenceManagerItem otherTable = diffs.item();
    otherTable.set_table_name("MeshDataDiffStream");
    // Holds pointers into the payloads and items above, which stay unchanged while the cases run.
    const Case cases[] = {{&header.item(), true},
                          {&diffs.item(), true},
                          {&otherVersion, false},
                          {&otherSequence, false},
                          {&otherTable, false}};
    for (const Case& c : cases) {
        PersistenceManagerItemInfo info;
        info.FromProto(*c.item);
        EXPECT_EQ(cache.manager->ContainsItem(info, user), c.stored) << c.item->ShortDebugString();
    }

    // Loading a diff list has no access step.
    q4pb::PersistenceManagerItemPayload loaded;
    ASSERT_TRUE(cache.manager->LoadPMItemPayload(diffs.item(), loaded, user).success);
    // The load returns a parsed message, so it is serialized again to be compared with the raw
    // bytes that were stored.
    EXPECT_EQ(loaded.scene_diffs().SerializePartialAsString(), diffs.raw_payload());
    // A header's load is followed by the access step, served by another
    // module; the route itself loads the header.
    PersistenceItemRequest request;
    request.item.FromProto(header.item());
    q4pb::PersistenceManagerItemPayload info;
    // Calls the route's load function directly instead of going through LoadPMItemPayload(), so
    // only the header is loaded and the access step does not run.
    const PersistenceManagerResult routed =
        PersistenceModuleRegistry::ItemRoute(Item::SCENE_GRAPH_INFO).load(*cache.manager, request, info, user);
    ASSERT_TRUE(routed.success) << routed.reason.toStdString();
    // The count and the name come from the header stored through the manager at the start of the
    // test, which closes the path from store route to load route.
    EXPECT_EQ(info.scene_graph_info().num_node_diff_lists(), 1);
    EXPECT_EQ(info.scene_graph_info().name(), "Model");
}

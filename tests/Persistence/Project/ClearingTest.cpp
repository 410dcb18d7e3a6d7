// Removing project data: one version, the whole project with its model
// streams, the publish-pending flag, head items and provisional projects.

#include <QFile>
#include <QFileInfo>

#include "GuidHelper.h"
#include "SceneGraph.pb.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;
using SceneGraphPersistenceTest::ModelWriter;

namespace {

// Empty on success, so one comparison with a text checks both the failure and its reason.
QString Reason(const PersistenceManagerResult& result) { return result.success ? QString() : result.reason; }

// Looks directly in the cache folder, where the databases lie side by side under their generated
// names.
bool Exists(const Cache& cache, const QString& file) { return QFileInfo::exists(cache.folder() + "/" + file); }

// The bare file name, to be joined to the folder by Exists() or by the caller.
QString SceneGraphFile(const QUuid& id) { return PersistenceManager_SQL::GetSceneGraphDatabaseName(id); }

// Counts of the rows naming `projectId` (or a model stream of `streams`) in
// every table the clear touches.
QStringList RowsOf(const Cache& cache, const QUuid& projectId, const QList<QUuid>& streams)
{
    // Returns the count as text, ready for the list. A statement that fails is reported with its
    // SQL; EXPECT is used because the lambda returns a value.
    auto count = [](const QSqlDatabase& db, const QString& statement, const QStringList& values) {
        QSqlQuery query(db);
        query.prepare(statement);
        for (const QString& value : values)
            query.addBindValue(value);
        EXPECT_TRUE(query.exec() && query.next()) << statement.toStdString();
        return query.value(0).toString();
    };
    // The text form with braces, 38 characters, is the one the tables store.
    const QString id = projectId.toString();
    QStringList ids;
    for (const QUuid& stream : streams)
        ids << stream.toString();
    // Five fixed positions, in this order: registration, project catalogue, model catalogue,
    // heads, head commands. One more entry per stream follows, so two streams make seven.
    QStringList counts{
        count(cache.masterDb(), "SELECT COUNT(*) FROM ProjectDatabases WHERE project_id = ?", {id}),
        count(cache.firmDb(), "SELECT COUNT(*) FROM ProjectCatalog WHERE id = ?", {id}),
        count(cache.firmDb(), "SELECT COUNT(*) FROM SceneGraphCatalog WHERE project_id = ?", {id}),
        count(cache.firmDb(), "SELECT COUNT(*) FROM StreamHead WHERE id = ?", {id}),
        count(cache.firmDb(), "SELECT COUNT(*) FROM StreamHeadCommand WHERE stream_id = ?", {id})};
    // Stream registrations are looked up by stream id, one at a time, so a leftover can be traced
    // to its stream.
    for (const QString& stream : ids)
        counts << count(cache.masterDb(), "SELECT COUNT(*) FROM SceneGraphDatabases WHERE scene_graph_id = ?",
                        {stream});
    return counts;
}

}  // namespace

TEST(ClearProjectData, RemovesTheProjectAndItsModelStreamsAndKeepsAnotherProject)
{
    Cache cache;
    cache.StoreVersion(QUuid::createUuid());
    ModelWriter first(cache.module(), cache, 1), second(cache.module(), cache, 2);
    const QUuid firstVersion = first.WriteFirstVersion(30);
    second.WriteFirstVersion(10);
    // A second version of the same stream: one more catalogue row, but no further database
    // registration.
    second.WriteChangedVersion(0.2);
    cache.SetStreamHead(QUuid::createUuid());
    // Supplies the head command row, so that the clear has something to remove in every table
    // counted.
    cache.AddProvisionalCommand(QUuid::createUuid(), QUuid::createUuid());
    // A copy of the first stream as stored, before anything is derived from it.
    const QString copy = cache.folder() + "/copy_of_first";
    // Must come before the nodes are exploded, as the copy later stands for a stream without
    // derived data.
    ASSERT_TRUE(QFile::copy(cache.folder() + "/" + SceneGraphFile(first.id()), copy));
    // Kept in memory for registering the stream again once the clear has removed its rows.
    q4pb::SceneGraphInfo header;
    ASSERT_TRUE(cache.module()->LoadSceneGraphInfo(first.id(), firstVersion, header, cache.firmId).success);
    ASSERT_TRUE(cache.module()->ExplodeSceneGraphNodes(first.id(), firstVersion, cache.firmId).success);
    // Makes sure the derived state really exists; otherwise the check for its absence after the
    // clear would prove nothing.
    ASSERT_TRUE(cache.module()->HasExplodedSceneGraphNodes(first.id(), firstVersion, cache.firmId));

    // A second project in the same folder, firm and user, so its rows share the tables from which
    // the first project's rows are deleted.
    Cache other(cache.folder());
    other.firmId = cache.firmId;
    other.user = cache.user;
    other.StoreVersion(QUuid::createUuid());
    ModelWriter kept(other.module(), other, 3);
    kept.WriteFirstVersion(5);
    other.SetStreamHead(QUuid::createUuid());
    // Taken before the clear, to be compared with the state after it.
    const QStringList otherRows = RowsOf(other, other.projectId, {kept.id()});
    // Each table holds something to delete. The 3 is one version of the first stream plus two of
    // the second.
    EXPECT_EQ(RowsOf(cache, cache.projectId, {first.id(), second.id()}),
              (QStringList{"1", "1", "3", "1", "1", "1", "1"}));

    // One call has to clean up the master database, the firm database and the files.
    const PersistenceManagerResult cleared = cache.projects()->ClearProjectData(cache.projectId, cache.user);
    ASSERT_TRUE(cleared.success) << cleared.reason.toStdString();
    EXPECT_EQ(RowsOf(cache, cache.projectId, {first.id(), second.id()}),
              (QStringList{"0", "0", "0", "0", "0", "0", "0"}));
    // The rows are gone already; the files must go as well, or a stream stored again under the
    // same id would meet old content.
    EXPECT_FALSE(Exists(cache, SceneGraphFile(first.id())));
    EXPECT_FALSE(Exists(cache, SceneGraphFile(second.id())));
    EXPECT_FALSE(Exists(cache, PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId)));
    // Unchanged counts show that the deletes were limited to the given project and did not reach
    // the whole firm.
    EXPECT_EQ(RowsOf(other, other.projectId, {kept.id()}), otherRows);
    EXPECT_TRUE(Exists(cache, SceneGraphFile(kept.id())));
    EXPECT_TRUE(Exists(cache, PersistenceManager_SQL::GetProjectDatabaseName(other.projectId)));

    // The same version stored again is derived afresh.
    ASSERT_TRUE(QFile::rename(copy, cache.folder() + "/" + SceneGraphFile(first.id())));
    // Registers the restored file again, since the clear removed both its catalogue row and its
    // database registration.
    ASSERT_TRUE(cache.module()->StoreSceneGraphInfo(cache.projectId, header, cache.firmId, false).success);
    // The answer was true for this same id and version before the clear. False here means that no
    // remembered result outlived the data it described.
    EXPECT_FALSE(cache.module()->HasExplodedSceneGraphNodes(first.id(), firstVersion, cache.firmId));
    QVector<QUuid> children;
    // The expected ids come from the tree in memory, in child order, so the comparison below
    // checks the order as well.
    for (SceneGraphNode* child : first.root()->GetChildren())
        children << child->GetGuid();
    // Children can be read although the nodes have not been exploded again.
    EXPECT_EQ(cache.module()->GetChildIds(first.id(), firstVersion, first.id(), cache.firmId), children);
    const PersistenceManagerResult exploded = cache.module()->ExplodeSceneGraphNodes(first.id(), firstVersion, cache.firmId);
    ASSERT_TRUE(exploded.success) << exploded.reason.toStdString();
    // The comparison inside the SQL turns the count into 1 or 0, so the test does not depend on
    // how many nodes the tree has.
    EXPECT_EQ(Rows(cache.sceneGraphDb(first.id()), "SELECT COUNT(*) > 0 FROM SceneGraphNode"), QStringList{"1"});
}

TEST(ClearProjectData, ACraftedModelStreamNameRemovesNothing)
{
    Cache cache;
    cache.StoreVersion(QUuid::createUuid());
    ModelWriter stream(cache.module(), cache, 4);
    stream.WriteFirstVersion(5);
    // Lies one level above the cache folder and really exists, so that its removal would be
    // noticed.
    QFile outside(cache.folder() + "/../x");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // A catalogue row of this project whose database name leads out of the cache folder.
    QSqlQuery crafted(cache.firmDb());
    crafted.prepare("INSERT INTO SceneGraphCatalog (id, version, database_name, project_id, timestamp, created_by) "
                    "VALUES (?, ?, '../x', ?, '2026-01-01T00:00:00', ?)");
    // Bound in the order of the placeholders: id, version, project_id and created_by; the name and
    // the time are literals.
    for (const QUuid& value : {QUuid::createUuid(), QUuid::createUuid(), cache.projectId, cache.user.userId})
        crafted.addBindValue(value.toString());
    ASSERT_TRUE(crafted.exec());
    // Includes the inserted row, so the model catalogue count is 2 here and has to be 2
    // afterwards.
    const QStringList before = RowsOf(cache, cache.projectId, {stream.id()});

    const PersistenceManagerResult cleared = cache.projects()->ClearProjectData(cache.projectId, cache.user);
    // The whole clear is refused, not just the one stream with the unusable name.
    EXPECT_FALSE(cleared.success);
    // The reason quotes the name, which lets a reader of the message find the row.
    EXPECT_TRUE(cleared.reason.contains("../x")) << cleared.reason.toStdString();
    // Equal counts mean that no table was cleared before the refusal took effect.
    EXPECT_EQ(RowsOf(cache, cache.projectId, {stream.id()}), before);
    EXPECT_TRUE(QFileInfo::exists(cache.folder() + "/../x"));
    // The project's regular stream keeps its file too: files must not be deleted ahead of a clear
    // that can still fail.
    EXPECT_TRUE(Exists(cache, SceneGraphFile(stream.id())));
    EXPECT_TRUE(Exists(cache, PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId)));
}

TEST(ClearProjectData, WithoutARegistrationChangesNothing)
{
    Cache cache;
    cache.StoreVersion(QUuid::createUuid());
    // An id with no row in ProjectDatabases; the clear needs that registration to find the
    // project.
    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(Reason(cache.projects()->ClearProjectData(unknown, cache.user)),
              "ClearProjectData() found no database for projectId");
    // The stored project next to it keeps its registration and its catalogue row; the zeros are
    // tables this test did not fill.
    EXPECT_EQ(RowsOf(cache, cache.projectId, {}), (QStringList{"1", "1", "0", "0", "0"}));
    // Registered under another firm: not this user's project.
    User stranger(QUuid::createUuid(), QUuid::createUuid(), "Bo", "bo@example.com", false);
    // The registration is matched against the user's firm, so knowing the project id is not
    // enough.
    EXPECT_FALSE(cache.projects()->ClearProjectData(cache.projectId, stranger).success);
    EXPECT_TRUE(Exists(cache, PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId)));
}

TEST(DeleteProject, BothRowsOfOneVersionGoTogether)
{
    Cache cache;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    cache.StoreVersion(a);
    cache.StoreVersion(b);
    SceneGraphPersistenceTest::ItemCollector collector;
    // Shows that the version was there, so that the false after the delete means something.
    EXPECT_TRUE(cache.projects()->ContainsProject(cache.projectId, a, cache.user));
    ASSERT_TRUE(cache.projects()->DeleteProject(cache.projectId, a, cache.user).success);
    EXPECT_FALSE(cache.projects()->ContainsProject(cache.projectId, a, cache.user));
    // The other version's catalogue row stays: the delete goes by version, not by project.
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT version FROM ProjectCatalog"), QStringList{b.toString()});

    // With references stored, and a catalogue delete that fails: the
    // Project row stays with its catalogue row.
    QSqlQuery(cache.firmDb()).exec("CREATE TABLE SceneGraphReferences (project_id CHAR(38), project_version CHAR(38), "
                                   "scene_graph_id CHAR(38), scene_graph_version CHAR(38))");
    // Makes the catalogue delete fail with the text 'kept' while the statement on the project's
    // own database can still succeed. The two rows lie in different databases, so only a shared
    // transaction can bring the first one back.
    QSqlQuery(cache.firmDb()).exec("CREATE TRIGGER refuse BEFORE DELETE ON ProjectCatalog BEGIN SELECT RAISE(ABORT, "
                                   "'kept'); END");
    const PersistenceManagerResult refused = cache.projects()->DeleteProject(cache.projectId, b, cache.user);
    EXPECT_FALSE(refused.success);
    // The text raised by the trigger reaches the caller, so the cause is not lost on the way up.
    EXPECT_TRUE(refused.reason.contains("kept")) << refused.reason.toStdString();
    EXPECT_TRUE(cache.projects()->ContainsProject(cache.projectId, b, cache.user));
    // The failed delete must close the transaction it opened; otherwise later calls on this thread
    // would nest inside it.
    EXPECT_EQ(cache.manager->ActiveTransactionCount(), 0);
}

TEST(PublishPending, FlagOfACatalogueRow)
{
    Cache cache;
    const QUuid version = QUuid::createUuid(), missing = QUuid::createUuid();
    cache.StoreVersion(version);
    ProjectPersistence_SQL* p = cache.projects();
    // No row matches the version, and that counts as success: the result does not tell whether a
    // flag was changed.
    EXPECT_TRUE(p->SetPublishPending(cache.projectId, missing, cache.firmId, true).success);
    // Neither an unknown version nor one whose flag was not set yet is pending.
    EXPECT_FALSE(p->GetPublishPending(cache.projectId, missing, cache.firmId));
    EXPECT_FALSE(p->GetPublishPending(cache.projectId, version, cache.firmId));
    ASSERT_TRUE(p->SetPublishPending(cache.projectId, version, cache.firmId, true).success);
    EXPECT_TRUE(p->GetPublishPending(cache.projectId, version, cache.firmId));
    // The flag has to be cleared again as well as set, so both directions are checked.
    ASSERT_TRUE(p->SetPublishPending(cache.projectId, version, cache.firmId, false).success);
    EXPECT_FALSE(p->GetPublishPending(cache.projectId, version, cache.firmId));
}

TEST(HeadItems, CatalogueVersionsThatAreHeadsAndAccessible)
{
    Cache cache;
    const QUuid head = QUuid::createUuid(), older = QUuid::createUuid();
    // In the catalogue but not a head, so it must stay out of the list.
    cache.StoreVersion(older);
    cache.StoreVersion(head);
    cache.SetStreamHead(head);
    // A second project of the same firm whose head is valid, so that access is the one reason to
    // leave it out.
    Cache other(cache.folder());
    other.firmId = cache.firmId;
    other.user = cache.user;
    const QUuid deniedHead = QUuid::createUuid();
    other.StoreVersion(deniedHead);
    other.SetStreamHead(deniedHead);
    deniedItems = {other.projectId};
    QList<PersistenceManagerItemInfo> items;
    ASSERT_TRUE(cache.projects()->GetProjectHeadItemList(items, cache.user, 1, nullptr, nullptr).success);
    // The set is shared between tests; it is cleared before the ASSERT below, which could leave
    // the test early.
    deniedItems.clear();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].version, head);
    EXPECT_EQ(items[0].project_id, cache.projectId);
    EXPECT_EQ(items[0].name, "Tower");
    // Items taken from the catalogue carry -1 in place of a sequence number.
    EXPECT_EQ(items[0].sequence_num, -1);
    EXPECT_EQ(items[0].timestamp.timeSpec(), Qt::UTC);
    // With an item-scope map the access set decides.
    const AccessItemScopeMap scopes{{cache.projectId, head}};
    const AccessSet granted{{cache.projectId, head}};
    items.clear();
    // The other project's head is no longer denied by now, but it is not in the granted set, so
    // one item remains.
    ASSERT_TRUE(cache.projects()->GetProjectHeadItemList(items, cache.user, 1, &granted, &scopes).success);
    EXPECT_EQ(items.size(), 1);
}

TEST(ProvisionalProjects, ListedPerCommandUntilTheyHaveAHead)
{
    Cache cache;
    cache.AddProvisionalCommand(QUuid::createUuid(), QUuid::createUuid());
    // A second command for the same project, not a second project.
    cache.AddProvisionalCommand(QUuid::createUuid(), QUuid::createUuid());
    QList<QUuid> ids;
    ASSERT_TRUE(cache.projects()->GetNewProvisionalProjectList(ids, cache.user).success);
    // The id appears once per command; a caller that wants distinct projects has to remove the
    // duplicates.
    EXPECT_EQ(ids, (QList<QUuid>{cache.projectId, cache.projectId}));
    // One head for the project takes both entries off the list.
    cache.SetStreamHead(QUuid::createUuid());
    ids.clear();
    ASSERT_TRUE(cache.projects()->GetNewProvisionalProjectList(ids, cache.user).success);
    EXPECT_TRUE(ids.isEmpty());
}

TEST(ClearProjectData, AFailedModelStreamListingRollsBack)
{
    Cache cache;
    cache.StoreVersion(QUuid::createUuid());
    // The clear reads the project's model streams from this table, so dropping it makes that query
    // fail.
    ASSERT_TRUE(QSqlQuery(cache.firmDb()).exec("DROP TABLE SceneGraphCatalog"));
    const PersistenceManagerResult cleared = cache.projects()->ClearProjectData(cache.projectId, cache.user);
    EXPECT_FALSE(cleared.success);
    // Compares the beginning only, because the rest is the database's own error text.
    EXPECT_TRUE(cleared.reason.startsWith("ClearProjectData() query failed: ")) << cleared.reason.toStdString();
    // The registration, the catalogue row and the file are all still there, so the project can be
    // cleared again later.
    EXPECT_EQ(Rows(cache.masterDb(), "SELECT COUNT(*) FROM ProjectDatabases"), QStringList{"1"});
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT COUNT(*) FROM ProjectCatalog"), QStringList{"1"});
    EXPECT_TRUE(Exists(cache, PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId)));
}

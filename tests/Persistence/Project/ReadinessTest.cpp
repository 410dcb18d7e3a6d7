// Readiness of project versions to load: the catalogue flag and the ready
// cache, the full test with its lines, cycles among sub-projects and groups,
// the diff walk with documents and links, and the pending ready list.

#include <functional>

#include <QFileInfo>

#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceModuleRegistry.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Document.pb.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;

namespace {

// What the file-info and document-link stores hold, answered through the
// manager's item routes.
QSet<QPair<QUuid, QUuid>> presentFiles;
// Both sets are globals, because the routes take plain functions and not lambdas with captures.
// Their contents outlive a test, so SetUp empties them before the next one.
QSet<QUuid> presentLinks;

// Reads the set at the time of the question, so a test can change presentFiles between two calls.
// Id and version must both match: with {doc, v1} in the set, a question for {doc, v2} is answered
// false.
bool containsFile(PersistenceManager_SQL&, const PersistenceItemRequest& request, const User&)
{
    return presentFiles.contains({request.item.id, request.item.version});
}

// Links are known by id alone; the version in the request is ignored.
bool containsLink(PersistenceManager_SQL&, const PersistenceItemRequest& request, const User&)
{
    return presentLinks.contains(request.item.id);
}

// A diff with no document part: it counts towards the number a version expects but asks for no
// file or link. The id is new on each call, so several of them in one list stay distinct.
q4pb::ProjectDiff Diff()
{
    q4pb::ProjectDiff diff;
    GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_project_diff_id());
    diff.set_kiv_command_callback(q4pb::ProjectDiff::TAG_COMMAND_HELPER);
    return diff;
}

// The type is the schema's number, passed as an int. The histories below use 2 to add a document,
// 3 to remove it, 4 to replace it, 5 to add links and 7 to replace links.
q4pb::ProjectDiff DocumentDiff(int type, const QList<QPair<QUuid, QUuid>>& docs,
                               const QList<QPair<QUuid, QUuid>>& replaced = {}, const QList<QUuid>& links = {},
                               const QList<QUuid>& replacedLinks = {})
{
    q4pb::ProjectDiff diff = Diff();
    q4pb::ProjectDiff_Document* doc = diff.mutable_project_diff_document();
    doc->set_document_diff_type(static_cast<q4pb::ProjectDiff_Document::DocumentDiffType>(type));
    for (const auto& d : docs) {
        q4pb::DocIdVersion* entry = doc->add_doc_id_version();
        GuidHelper::ToProto(d.first, entry->mutable_doc_id());
        GuidHelper::ToProto(d.second, entry->mutable_doc_version());
    }
    // Replaced documents go in a list of their own and are matched to the new ones by position.
    // The lists are not padded to equal length, so a test can leave a new document without its
    // counterpart.
    for (const auto& d : replaced) {
        q4pb::DocIdVersion* entry = doc->add_replace_doc_id_version();
        GuidHelper::ToProto(d.first, entry->mutable_doc_id());
        GuidHelper::ToProto(d.second, entry->mutable_doc_version());
    }
    for (const QUuid& link : links)
        GuidHelper::ToProto(link, doc->add_link_id());
    for (const QUuid& link : replacedLinks)
        GuidHelper::ToProto(link, doc->add_replace_link_id());
    return diff;
}

class Readiness : public ::testing::Test {
protected:
    // Runs before each test and registers both routes again. Just the presence check is supplied;
    // the other two handlers stay null, so code under test that needs them has nothing to call
    // here.
    void SetUp() override
    {
        presentFiles.clear();
        presentLinks.clear();
        PersistenceModuleRegistry::SetItemRoute(q4pb::PersistenceManagerItem::FILE_INFO, {containsFile, nullptr, nullptr});
        PersistenceModuleRegistry::SetItemRoute(q4pb::PersistenceManagerItem::DOCUMENT_LINK,
                                                {containsLink, nullptr, nullptr});
    }

    // Asks the cache each time instead of keeping the pointer, because several tests swap
    // cache.manager and a kept pointer would still lead to the old manager.
    ProjectPersistence_SQL* p() { return cache.projects(); }

    // Stores a version of `projectId` in the order, with one diff list.
    QUuid Version(const QUuid& projectId, int expectedDiffs, const QList<q4pb::ProjectDiff>& diffs,
                  const std::function<void(q4pb::Project&)>& change = {}, bool inOrder = true)
    {
        // Successive calls for one project build its history, oldest first, so the order of the
        // calls is part of what a test sets up.
        const QUuid version = QUuid::createUuid();
        q4pb::Project project = MakeProject(projectId, version);
        // The expected count is given apart from the diffs, so that the two can disagree: 3
        // expected with two diffs stored is a gap, 3 expected with four stored is a surplus.
        project.set_num_project_diffs(expectedDiffs);
        // Runs after the defaults are set and before the project is stored, so it can read the id
        // and version and override any field, the diff count included.
        if (change)
            change(project);
        EXPECT_TRUE(p()->StoreProject(projectId, version, project, cache.user, false, false).success);
        if (inOrder) {
            EXPECT_TRUE(p()->AddProjectVersion(projectId, version, QUuid(), cache.user).success);
        }
        // With no diffs, no list is stored at all. A count of 1 with an empty list therefore gives
        // a version whose diff is missing.
        if (!diffs.isEmpty()) {
            q4pb::ProjectDiffList list;
            GuidHelper::ToProto(projectId, list.mutable_project_id());
            for (const q4pb::ProjectDiff& diff : diffs)
                *list.add_diff() = diff;
            EXPECT_TRUE(p()->StoreProjectDiffList(projectId, projectId, version, list, 0, cache.user, false).success);
        }
        return version;
    }

    // The answer, and what it wrote on standard output.
    bool Ready(const QUuid& projectId, const QUuid& version, QString* lines = nullptr)
    {
        // The stream list is new for each call, whereas ready and notReady belong to the fixture
        // and carry what one call learned into the next. A test that wants a fresh start must
        // replace them.
        ModelStreamVersionList sceneGraphs;
        ::testing::internal::CaptureStdout();
        const bool answer = p()->ProjectIsReadyToLoad(projectId, version, cache.user, sceneGraphs, ready, notReady);
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        if (lines)
            *lines = out;
        return answer;
    }

    // Gives the flag as text, "0" or "1". The version must have a catalogue row: without one the
    // expectation fails and the result is an empty string.
    QString CatalogFlag(const QUuid& projectId, const QUuid& version)
    {
        QSqlQuery query(cache.firmDb());
        query.prepare("SELECT ready_to_load FROM ProjectCatalog WHERE id = ? AND version = ?");
        query.addBindValue(projectId.toString());
        query.addBindValue(version.toString());
        EXPECT_TRUE(query.exec() && query.next());
        return query.value(0).toString();
    }

    Cache cache;
    ProjectVersionList ready, notReady;
};

}  // namespace

TEST_F(Readiness, TheCatalogueFlagAnswersWithoutLoading)
{
    const QUuid version = Version(cache.projectId, 0, {});
    // The flag is set by hand and the stored project is then deleted, so a true answer can come
    // from the flag alone.
    QSqlQuery(cache.firmDb()).exec("UPDATE ProjectCatalog SET ready_to_load = 1");
    QSqlQuery(cache.projectDb()).exec("DELETE FROM Project");
    EXPECT_TRUE(p()->GetProjectReadyToLoad(cache.projectId, version, cache.firmId));
    // Now in the ready cache: the catalogue is not asked again.
    QSqlQuery(cache.firmDb()).exec("UPDATE ProjectCatalog SET ready_to_load = 0");
    // By now the flag is 0 and the Project table is empty; what the earlier call kept in memory is
    // the one source left for a true answer.
    EXPECT_TRUE(Ready(cache.projectId, version));
}

TEST_F(Readiness, EdgeCasesWithTheirLines)
{
    const QUuid unknown = QUuid::createUuid();
    const QUuid sub = QUuid::createUuid(), group = QUuid::createUuid();
    const QUuid notStoredSub = QUuid::createUuid();
    struct Case {
        const char* name;
        // Called inside the loop, after the caches are swapped, so the version is stored in the
        // cache of its own case. Storing it while the table is built would put it in the wrong
        // one.
        std::function<QPair<QUuid, QUuid>()> make;
        bool ready;
        // Fragments that must occur in the output. An empty list is stricter: nothing at all may
        // be printed.
        QStringList lines;
    };
    // The last three cases turn on the count. Five diffs expected but no version order: nothing to
    // walk, so ready. Three expected and two stored: not ready. Three expected and four stored:
    // ready, with a warning.
    const QList<Case> cases{
        {"UnknownVersion", [&] { return qMakePair(cache.projectId, unknown); }, false,
         {"Error in ProjectPersistence_SQL::ProjectIsReadyToLoad(): Query returned unexpected number of rows: 0"}},
        {"SubProjectNotReady",
         [&] {
             // The root node carries the project's own id, and its one child names a project that
             // was never stored. The lookup of the child finds 0 rows, and its failure makes the
             // parent not ready.
             return qMakePair(cache.projectId, Version(cache.projectId, 0, {}, [&](q4pb::Project& project) {
                                  q4pb::ProjectStructureNode* child = project.mutable_project_structure_node()->add_child();
                                  GuidHelper::ToProto(sub, child->mutable_project_id());
                                  GuidHelper::ToProto(notStoredSub, child->mutable_project_version());
                                  GuidHelper::ToProto(cache.projectId, project.mutable_project_structure_node()->mutable_project_id());
                                  GuidHelper::ToProto(QUuid::createUuid(),
                                                      project.mutable_project_structure_node()->mutable_project_version());
                              }));
         },
         false, {"Error in ProjectPersistence_SQL::ProjectIsReadyToLoad(): Query returned unexpected number of rows: 0"}},
        {"ItsOwnGroupIsNotTested",
         [&] {
             // The group id is the project's own and the group version exists nowhere. If the
             // group were tested, the lookup would find no row and the answer would be false.
             return qMakePair(cache.projectId, Version(cache.projectId, 0, {}, [&](q4pb::Project& project) {
                                  GuidHelper::ToProto(cache.projectId, project.mutable_project_group_id());
                                  GuidHelper::ToProto(QUuid::createUuid(), project.mutable_project_group_version());
                              }));
         },
         true, {}},
        {"GroupWithoutAHead",
         [&] {
             return qMakePair(cache.projectId, Version(cache.projectId, 0, {}, [&](q4pb::Project& project) {
                                  // No StreamHead row and no project are stored for this group, so
                                  // the lookup of its version ends with 0 rows.
                                  GuidHelper::ToProto(group, project.mutable_project_group_id());
                                  GuidHelper::ToProto(QUuid::createUuid(), project.mutable_project_group_version());
                              }));
         },
         false, {"Error in ProjectPersistence_SQL::ProjectIsReadyToLoad(): Query returned unexpected number of rows: 0"}},
        {"NoVersionOrderIsAnEmptyHistory",
         [&] { return qMakePair(cache.projectId, Version(cache.projectId, 5, {}, {}, false)); }, true, {}},
        {"MissingDiff", [&] { return qMakePair(cache.projectId, Version(cache.projectId, 3, {Diff(), Diff()})); },
         false, {"Missing proj diff: ", "reason: ProjectDiffs not ready to load"}},
        {"MoreDiffsThanExpected",
         [&] { return qMakePair(cache.projectId, Version(cache.projectId, 3, {Diff(), Diff(), Diff(), Diff()})); },
         true, {"WARNING: Found more project diffs than expected for project id: "}},
    };
    for (const Case& c : cases) {
        Cache fresh;
        // Manager and directory are swapped together, so that a manager stays with the files it
        // works on. The previous pair is destroyed with `fresh` at the end of the pass.
        std::swap(cache.manager, fresh.manager);  // each case on an empty cache
        std::swap(cache.directory, fresh.directory);
        // The path is derived from the directory, which has just been exchanged, so it has to be
        // worked out again.
        cache.cacheFolder = cache.directory->path() + "/PersistenceManagerSQL";
        ready = ProjectVersionList();
        notReady = ProjectVersionList();
        const QPair<QUuid, QUuid> asked = c.make();
        QString lines;
        EXPECT_EQ(Ready(asked.first, asked.second, &lines), c.ready) << c.name << "\n" << lines.toStdString();
        for (const QString& line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << c.name << " lacks " << line.toStdString() << "\n" << lines.toStdString();
        if (c.lines.isEmpty()) {
            EXPECT_EQ(lines, "") << c.name;
        }
        // Limited to the ready cases because the unknown version has no catalogue row, and
        // CatalogFlag would fail on it.
        if (c.ready) {
            EXPECT_EQ(CatalogFlag(asked.first, asked.second), "1") << c.name;
        }
    }
}

TEST_F(Readiness, DocumentsAndLinksTheHistoryNeeds)
{
    // After the five versions the history needs doc at v2, link and oldLink. The removal cancels
    // gone, the replacement drops doc at v1, the link replacement brings in link, and the last
    // version adds oldLink.
    const QUuid doc = QUuid::createUuid(), v1 = QUuid::createUuid(), v2 = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid(), link = QUuid::createUuid(), oldLink = QUuid::createUuid();
    // Added then removed: nothing needed. Replaced: only the new version.
    Version(cache.projectId, 1, {DocumentDiff(2, {{gone, v1}})});
    Version(cache.projectId, 1, {DocumentDiff(3, {{gone, v1}})});
    Version(cache.projectId, 1, {DocumentDiff(2, {{doc, v1}})});
    // An index without its counterpart and a link diff without ids change
    // nothing.
    Version(cache.projectId, 3,
            {DocumentDiff(4, {{doc, v2}, {QUuid::createUuid(), v2}}, {{doc, v1}}), DocumentDiff(5, {}),
             DocumentDiff(7, {}, {}, {link}, {oldLink})});
    const QUuid last = Version(cache.projectId, 1, {DocumentDiff(5, {}, {}, {oldLink})});
    QString lines;
    EXPECT_FALSE(Ready(cache.projectId, last, &lines));
    EXPECT_TRUE(lines.contains("missing fileinfo - " + doc.toString() + " - " + v2.toString())) << lines.toStdString();
    // v1 is the version of both gone and the replaced doc, so its absence shows in one check that
    // the removal and the replacement took effect.
    EXPECT_FALSE(lines.contains(v1.toString()));
    EXPECT_TRUE(lines.contains("missing document link - " + oldLink.toString()));
    EXPECT_TRUE(lines.contains("missing document link - " + link.toString()));
    // Their diffs are all stored, so the versions enter the ready list; the
    // listing remembers what they need and answers again from that.
    EXPECT_EQ(ready.size(), 5);
    EXPECT_FALSE(Ready(cache.projectId, last, &lines));
    EXPECT_TRUE(lines.contains("missing fileinfo - " + doc.toString() + " - " + v2.toString())) << lines.toStdString();
    // A test outside a listing asks the stores afresh: with the same lists
    // it sees what was stored since.
    presentFiles = {{doc, v2}};
    presentLinks = {link, oldLink};
    EXPECT_TRUE(Ready(cache.projectId, last, &lines)) << lines.toStdString();
    // Still five: asking again about versions already in the list adds no second entries.
    EXPECT_EQ(ready.size(), 5);
}

TEST_F(Readiness, CyclesEndAndTheirMarksWaitForTheOutermostAnswer)
{
    const QUuid other = QUuid::createUuid();
    const QUuid selfVersion = QUuid::createUuid();
    // Gives the project a root node that names itself and one child. It reads id and version from
    // the message, so they must be set before it is called.
    auto child = [](q4pb::Project& project, const QUuid& id, const QUuid& version) {
        q4pb::ProjectStructureNode* node = project.mutable_project_structure_node();
        GuidHelper::ToProto(GuidHelper::FromProto(project.id()), node->mutable_project_id());
        GuidHelper::ToProto(GuidHelper::FromProto(project.version()), node->mutable_project_version());
        q4pb::ProjectStructureNode* c = node->add_child();
        GuidHelper::ToProto(id, c->mutable_project_id());
        GuidHelper::ToProto(version, c->mutable_project_version());
    };
    // A project naming itself as a child.
    q4pb::Project self = MakeProject(cache.projectId, selfVersion);
    child(self, cache.projectId, selfVersion);
    ASSERT_TRUE(p()->StoreProject(cache.projectId, selfVersion, self, cache.user, false, false).success);
    // The child is the very version being tested. Meeting it again must end the descent without
    // counting against it, or the test would recurse for ever or never come out ready.
    EXPECT_TRUE(Ready(cache.projectId, selfVersion));
    EXPECT_EQ(CatalogFlag(cache.projectId, selfVersion), "1");

    // Two projects naming each other; the second misses a diff, so neither
    // is ready and no mark is written.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    q4pb::Project pa = MakeProject(cache.projectId, a), pb = MakeProject(other, b);
    child(pa, other, b);
    child(pb, cache.projectId, a);
    pb.set_num_project_diffs(1);
    ASSERT_TRUE(p()->StoreProject(cache.projectId, a, pa, cache.user, false, false).success);
    ASSERT_TRUE(p()->StoreProject(other, b, pb, cache.user, false, false).success);
    // The version must be in the order for its missing diff to count. Outside any order it would
    // have an empty history and pass, as in the edge cases above.
    ASSERT_TRUE(p()->AddProjectVersion(other, b, QUuid(), cache.user).success);
    EXPECT_FALSE(Ready(cache.projectId, a));
    // Asked from the other end of the cycle, so the answer does not depend on which project comes
    // first. While testing b, the visit to a must not leave a marked as ready.
    EXPECT_FALSE(Ready(other, b));
    EXPECT_EQ(CatalogFlag(cache.projectId, a), "0");
    EXPECT_EQ(CatalogFlag(other, b), "0");
    // Once the diff is there both are ready, and both marks are written.
    notReady = ProjectVersionList();
    // notReady starts empty again, so nothing noted during the two failed calls can decide the
    // next answer.
    q4pb::ProjectDiffList list;
    GuidHelper::ToProto(other, list.mutable_project_id());
    *list.add_diff() = Diff();
    ASSERT_TRUE(p()->StoreProjectDiffList(other, other, b, list, 0, cache.user, false).success);
    EXPECT_TRUE(Ready(cache.projectId, a));
    EXPECT_EQ(CatalogFlag(cache.projectId, a), "1");
    // b was never asked about directly after its diff arrived; its mark comes from the call for a,
    // which tests b on the way.
    EXPECT_EQ(CatalogFlag(other, b), "1");

    // A group whose head names the member under test.
    const QUuid group = QUuid::createUuid(), head = QUuid::createUuid(), member = QUuid::createUuid();
    q4pb::Project memberProject = MakeProject(cache.projectId, member);
    GuidHelper::ToProto(group, memberProject.mutable_project_group_id());
    GuidHelper::ToProto(head, memberProject.mutable_project_group_version());
    q4pb::Project groupProject = MakeProject(group, head);
    child(groupProject, cache.projectId, member);
    ASSERT_TRUE(p()->StoreProject(cache.projectId, member, memberProject, cache.user, false, false).success);
    ASSERT_TRUE(p()->StoreProject(group, head, groupProject, cache.user, false, false).success);
    // The group is tested through its head, so the row is written here directly. The path is then
    // member, group head, and back to member as the child of the group.
    QSqlQuery(cache.firmDb()).exec("INSERT INTO StreamHead (id, version) VALUES ('" + group.toString() + "', '"
                                   + head.toString() + "')");
    EXPECT_TRUE(Ready(cache.projectId, member));
    EXPECT_EQ(CatalogFlag(group, head), "1");
}

TEST_F(Readiness, TheReadyListHoldsMarksUntilItsCommit)
{
    const QUuid version = Version(cache.projectId, 0, {});
    EXPECT_EQ(p()->CommitProjectReadyList().reason, "CommitProjectReadyList() - no list");
    p()->BeginProjectReadyList();
    // The answer is already true while the catalogue still says 0: an open list delays the written
    // mark, not the result.
    EXPECT_TRUE(Ready(cache.projectId, version));
    EXPECT_EQ(CatalogFlag(cache.projectId, version), "0");
    ASSERT_TRUE(p()->CommitProjectReadyList().success);
    EXPECT_EQ(CatalogFlag(cache.projectId, version), "1");

    // A failing update is reported, and the list is closed afterwards.
    Cache other;
    // The second half works on a new cache, so that neither the version nor the marks of the first
    // half play a part.
    std::swap(cache.manager, other.manager);
    std::swap(cache.directory, other.directory);
    const QUuid second = Version(cache.projectId, 0, {});
    // Makes any update of ProjectCatalog abort. It is created after the version is stored, so it
    // meets just the later updates, here the one made by the commit.
    QSqlQuery(cache.firmDb()).exec("CREATE TRIGGER refuse BEFORE UPDATE ON ProjectCatalog BEGIN SELECT RAISE(ABORT, "
                                   "'refused'); END");
    p()->BeginProjectReadyList();
    EXPECT_TRUE(Ready(cache.projectId, second));
    const PersistenceManagerResult committed = p()->CommitProjectReadyList();
    // Compared by its beginning, since the rest is the database's own error text.
    EXPECT_TRUE(committed.reason.startsWith("CommitProjectReadyList() - unable to update ProjectCatalog: "))
        << committed.reason.toStdString();
    EXPECT_EQ(p()->CommitProjectReadyList().reason, "CommitProjectReadyList() - no list");
}

TEST_F(Readiness, RevisionHistoryAndAClearedVersionIsNotReadyFromMemory)
{
    const QUuid listed = Version(cache.projectId, 0, {});
    const QUuid unlisted = Version(cache.projectId, 0, {}, {}, false);
    QString lines;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(p()->ProjectHasRevisionHistory(cache.projectId, listed, cache.user));
    EXPECT_FALSE(p()->ProjectHasRevisionHistory(cache.projectId, unlisted, cache.user));
    lines = QString::fromStdString(::testing::internal::GetCapturedStdout());
    // The whole output is compared, so this also shows that the listed version printed nothing.
    EXPECT_EQ(lines, "Warn: Project w/o revision history. id: " + cache.projectId.toString() + " version: "
                         + unlisted.toString() + "\n");

    EXPECT_TRUE(Ready(cache.projectId, listed));
    ASSERT_TRUE(p()->DeleteProject(cache.projectId, listed, cache.user).success);
    // The version was found ready just before. If deletion left it in the ready cache, this would
    // still be true.
    EXPECT_FALSE(p()->GetProjectReadyToLoad(cache.projectId, listed, cache.firmId));
    // The version outside the order is ready too, and so enters memory; clearing the project must
    // drop it just as the deletion dropped the other.
    EXPECT_TRUE(Ready(cache.projectId, unlisted));
    ASSERT_TRUE(p()->ClearProjectData(cache.projectId, cache.user).success);
    EXPECT_FALSE(p()->GetProjectReadyToLoad(cache.projectId, unlisted, cache.firmId));
}

TEST_F(Readiness, TheWalkSeesVersionsAddedAfterAnEarlierTest)
{
    const QUuid first = Version(cache.projectId, 0, {});
    // Makes the code read the version order once before it grows. Were that order kept and reused,
    // the walk for the second version would not reach it and could not name it as missing its
    // diff.
    EXPECT_TRUE(Ready(cache.projectId, first));
    const QUuid second = Version(cache.projectId, 1, {});
    QString lines;
    EXPECT_FALSE(Ready(cache.projectId, second, &lines));
    EXPECT_TRUE(lines.contains("Missing proj diff: " + cache.projectId.toString() + " version: " + second.toString()))
        << lines.toStdString();
    // A cleared project starts a new order.
    ASSERT_TRUE(p()->ClearProjectData(cache.projectId, cache.user).success);
    const QUuid fresh = Version(cache.projectId, 1, {});
    EXPECT_FALSE(Ready(cache.projectId, fresh, &lines));
    EXPECT_TRUE(lines.contains("Missing proj diff: " + cache.projectId.toString() + " version: " + fresh.toString()))
        << lines.toStdString();
}

TEST_F(Readiness, AnUndeclaredDocumentDiffTypeChangesNothing)
{
    q4pb::ProjectDiff diff = Diff();
    // document_diff_type 99, which the schema does not declare, from wire bytes.
    ASSERT_TRUE(diff.mutable_project_diff_document()->ParsePartialFromString(std::string("\x08\x63", 2)));
    const QUuid version = Version(cache.projectId, 1, {});
    q4pb::ProjectDiffList list;
    GuidHelper::ToProto(cache.projectId, list.mutable_project_id());
    *list.add_diff() = diff;
    // The list is handed over as bytes. The partial call skips protobuf's check for required
    // fields, which the hand-made diff may not pass.
    ASSERT_TRUE(p()->StoreProjectDiffList(cache.projectId, cache.projectId, version, list.SerializePartialAsString(), 0,
                                          cache.user, false)
                    .success);
    QString lines;
    EXPECT_TRUE(Ready(cache.projectId, version, &lines));
    // The error line is the entire output: the diff still counts as stored, so no missing diff is
    // reported, and the unknown type does not stop the version from being ready.
    EXPECT_EQ(lines, "ERROR: ProjectDiffVisitor::BuildNeededSets_ProjectDiffDocument()  invalid diff type\n");
}

namespace {

// Rewrites the catalogue so that a full read returns the versions in the
// order given.
void OrderCatalogue(const QSqlDatabase& firm, const QList<QUuid>& versions)
{
    // SQLite reads a table without ORDER BY in rowid order, so inserting the rows again one by one
    // sets the order of a full read. Versions not in the list are lost, so the caller must pass
    // them all.
    QSqlQuery query(firm);
    // A temporary table is visible on its own connection alone, so every step uses the same query
    // object. It is dropped at the end so that the name is free for another call.
    ASSERT_TRUE(query.exec("CREATE TEMP TABLE Saved AS SELECT * FROM ProjectCatalog"));
    ASSERT_TRUE(query.exec("DELETE FROM ProjectCatalog"));
    for (const QUuid& version : versions) {
        ASSERT_TRUE(query.prepare("INSERT INTO ProjectCatalog SELECT * FROM Saved WHERE version = ?"));
        query.addBindValue(version.toString());
        ASSERT_TRUE(query.exec());
    }
    ASSERT_TRUE(query.exec("DROP TABLE Saved"));
}

}  // namespace

// Six versions in the order, listed with readiness in three catalogue
// orders: what is listed, and what the catalogue marks ready, is the same in
// every order.
TEST_F(Readiness, AListingAnswersAlikeInEveryCatalogueOrder)
{
    const QUuid stored = QUuid::createUuid(), absent = QUuid::createUuid(), docVersion = QUuid::createUuid();
    struct History {
        const char* name;
        // The diffs of version i and how many it expects.
        std::function<QList<q4pb::ProjectDiff>(int)> diffs;
        // Kept apart from the diffs so that a history can expect a diff that is never stored.
        std::function<int(int)> expected;
        // Indexes of the versions that should come out ready, whatever the catalogue order.
        QList<int> ready;
    };
    // The inner lambda copies its arguments, because it is called long after this one has
    // returned.
    auto onlyAt = [](int at, int type, const QUuid& doc, const QUuid& docVersion) {
        return [=](int i) {
            return i == at ? QList<q4pb::ProjectDiff>{DocumentDiff(type, {{doc, docVersion}})}
                           : QList<q4pb::ProjectDiff>{};
        };
    };
    auto diffCount = [](const std::function<QList<q4pb::ProjectDiff>(int)>& diffs) {
        return [=](int i) { return diffs(i).size(); };
    };
    const auto addAbsent = onlyAt(0, 2, absent, docVersion);
    // Version 0 adds the document and version 3 removes it. Versions 0 to 2 still need the missing
    // file, while 3 to 5 do not.
    const auto addedThenRemoved = [=](int i) {
        return i == 3 ? QList<q4pb::ProjectDiff>{DocumentDiff(3, {{absent, docVersion}})} : addAbsent(i);
    };
    // A version depends on its whole history up to itself. With the diff of version 2 missing, 0
    // and 1 are ready and 2 to 5 are not.
    const QList<History> histories{
        {"a stored document kept", onlyAt(0, 2, stored, docVersion), diffCount(onlyAt(0, 2, stored, docVersion)),
         {0, 1, 2, 3, 4, 5}},
        {"a missing document kept", addAbsent, diffCount(addAbsent), {}},
        {"a missing document added, then removed", addedThenRemoved, diffCount(addedThenRemoved), {3, 4, 5}},
        {"a diff missing", [](int) { return QList<q4pb::ProjectDiff>{}; }, [](int i) { return i == 2 ? 1 : 0; },
         {0, 1}},
    };
    const QList<QPair<const char*, QList<int>>> orders{
        {"oldest first", {0, 1, 2, 3, 4, 5}}, {"newest first", {5, 4, 3, 2, 1, 0}}, {"mixed", {5, 1, 3, 0, 4, 2}}};
    for (const History& history : histories) {
        for (const auto& order : orders) {
            SCOPED_TRACE(std::string(history.name) + ", " + order.first);
            Cache fresh;
            std::swap(cache.manager, fresh.manager);
            std::swap(cache.directory, fresh.directory);
            presentFiles = {{stored, docVersion}};
            QList<QUuid> versions;
            for (int i = 0; i < 6; ++i)
                versions << Version(cache.projectId, history.expected(i), history.diffs(i));
            // The expected listing follows the catalogue order. For the added and removed
            // document, the mixed order 5, 1, 3, 0, 4, 2 gives 5, 3, 4.
            QList<QUuid> catalogue, expectedListing;
            for (int i : order.second) {
                catalogue << versions[i];
                if (history.ready.contains(i))
                    expectedListing << versions[i];
            }
            OrderCatalogue(cache.firmDb(), catalogue);

            ProjectVersionList listingReady, listingNotReady;
            QList<PersistenceManagerItemInfo> items;
            ::testing::internal::CaptureStdout();
            // The list is opened before the listing, so the marks are held back until the commit;
            // the flags can be compared only after that.
            p()->BeginProjectReadyList();
            ASSERT_TRUE(p()->GetProjectList(items, cache.user, 1, listingReady, listingNotReady, nullptr, nullptr,
                                            false, QUuid())
                            .success);
            ASSERT_TRUE(p()->CommitProjectReadyList().success);
            ::testing::internal::GetCapturedStdout();
            QList<QUuid> listed;
            for (const PersistenceManagerItemInfo& item : items)
                listed << item.version;
            EXPECT_EQ(listed, expectedListing);
            // Flags are collected by version index and not in catalogue order, so the expected
            // marks are the same for the three orders.
            QStringList marked;
            for (int i = 0; i < 6; ++i)
                marked << CatalogFlag(cache.projectId, versions[i]);
            QStringList expectedMarks;
            for (int i = 0; i < 6; ++i)
                expectedMarks << (history.ready.contains(i) ? "1" : "0");
            EXPECT_EQ(marked, expectedMarks);
        }
    }
}

// A sub-project, a group or a model stream that the cache does not hold is
// not ready, and asking about it makes no database and no master row.
TEST_F(Readiness, AskingAboutWhatIsAbsentMakesNoDatabase)
{
    // One id serves the three cases, so a database or row made by one of them would also show up
    // in those that follow.
    const QUuid absent = QUuid::createUuid();
    struct Case {
        const char* name;
        std::function<void(q4pb::Project&)> change;
        QString file;
        QString masterTable;
        QString masterColumn;
    };
    const QList<Case> cases{
        {"sub-project",
         [&](q4pb::Project& project) {
             q4pb::ProjectStructureNode* child = project.mutable_project_structure_node()->add_child();
             GuidHelper::ToProto(absent, child->mutable_project_id());
             GuidHelper::ToProto(QUuid::createUuid(), child->mutable_project_version());
         },
         PersistenceManager_SQL::GetProjectDatabaseName(absent), "ProjectDatabases", "project_id"},
        {"group",
         [&](q4pb::Project& project) {
             GuidHelper::ToProto(absent, project.mutable_project_group_id());
             GuidHelper::ToProto(QUuid::createUuid(), project.mutable_project_group_version());
         },
         PersistenceManager_SQL::GetProjectDatabaseName(absent), "ProjectDatabases", "project_id"},
        {"model stream",
         [&](q4pb::Project& project) {
             GuidHelper::ToProto(absent, project.mutable_deprecated_scene_graph_id());
             GuidHelper::ToProto(QUuid::createUuid(), project.mutable_deprecated_scene_graph_version());
         },
         PersistenceManager_SQL::GetSceneGraphDatabaseName(absent), "SceneGraphDatabases", "scene_graph_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The group has a head, so that its version is asked for.
        QSqlQuery(cache.firmDb()).exec("REPLACE INTO StreamHead (id, version) VALUES ('" + absent.toString() + "', '"
                                       + QUuid::createUuid().toString() + "')");
        // The root names the version itself, so that the absent id added by the case is the only
        // outside reference and the sole reason for a false answer.
        const QUuid version = Version(cache.projectId, 0, {}, [&](q4pb::Project& project) {
            GuidHelper::ToProto(cache.projectId, project.mutable_project_structure_node()->mutable_project_id());
            GuidHelper::ToProto(GuidHelper::FromProto(project.version()),
                                project.mutable_project_structure_node()->mutable_project_version());
            c.change(project);
        });
        QString lines;
        EXPECT_FALSE(Ready(cache.projectId, version, &lines)) << lines.toStdString();
        // Opening a SQLite database can create its file, so a mere question could leave an empty
        // one behind. The file and the master row are checked apart, since either could appear
        // without the other.
        EXPECT_FALSE(QFileInfo::exists(cache.cacheFolder + "/" + c.file));
        EXPECT_EQ(Rows(cache.masterDb(), "SELECT count(*) FROM " + c.masterTable + " WHERE " + c.masterColumn + " = '"
                                              + absent.toString() + "'"),
                  QStringList{"0"});
        // Three versions of one project are stored by the end, yet the firm lists a single id; the
        // absent one must not join it.
        QList<QUuid> projects;
        ASSERT_TRUE(p()->GetProjectIdsInFirm(projects, cache.firmId).success);
        EXPECT_EQ(projects, QList<QUuid>{cache.projectId});
    }
}

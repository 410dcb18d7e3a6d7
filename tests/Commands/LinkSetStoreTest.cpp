// Project link sets computed from real project databases: the stored set
// found and extended, stored once, a failing store, the replay window, the
// staging set of a project structure and the export panel's sequence.

#include <algorithm>
#include <functional>

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "Basic_SceneGraphManager.h"
#include "CommandsTestSupport.h"
#include "LinkCommandHelper.h"
#include "ProjectDiff_Link.pb.h"
#include "ProjectPersistenceTestSupport.h"
#include "ProjectStructureCommandHelper.h"

using namespace CommandsTest;
using ProjectPersistenceTest::MakeProject;

namespace {

// Members are initialised in the order written: the manager takes the cache's manager and user,
// and links comes from the manager, so cache has to stay first and links last. Googletest builds a
// fresh fixture for each test, so no staging set or stored version carries over from one test to
// the next.
struct LinkSetStoreTest : ::testing::Test {
    ProjectPersistenceTest::Cache cache;
    CommandManager manager{cache.manager.get(), cache.user};
    LinkCommandHelper* links = manager.GetLinkCommandHelper();

    // Stores a version of the project after `previous` with one diff list
    // adding a link per name to the project's own group (a null start
    // element) or to the group of `path`, then the further diffs.
    QUuid addVersion(const QUuid& projectId, const QString& projectName, const QUuid& previous,
                     const QStringList& linkNames, const QList<QUuid>& path = {QUuid()},
                     const QList<q4pb::ProjectDiff>& further = {})
    {
        // The checks in this method are EXPECT rather than ASSERT because an ASSERT can only
        // return from a void function. After a failed store the method still returns the version
        // id, and the test goes on to fail at its own checks.
        const QUuid version = QUuid::createUuid();
        q4pb::Project project = MakeProject(projectId, version, projectName);
        // A null previous leaves the field unset, which makes the version the start of a history.
        // Passing the id returned by an earlier call chains the two, as in v1, then v2 with v1,
        // then v3 with v2.
        if (!previous.isNull())
            GuidHelper::ToProto(previous, project.mutable_previous_version());
        EXPECT_TRUE(cache.projects()->StoreProject(projectId, version, project, cache.user, false, false).success);
        EXPECT_TRUE(cache.projects()->AddProjectVersion(projectId, version, QUuid(), cache.user).success);
        q4pb::ProjectDiffList list;
        GuidHelper::ToProto(projectId, list.mutable_project_id());
        // Each name yields two diffs, the link addition and the unrelated one after it, so two
        // names give four entries before the further diffs. With no names the list holds just the
        // further diffs, or nothing.
        for (const QString& name : linkNames) {
            q4pb::ProjectDiff* diff = list.add_diff();
            *diff = MakeDiff(q4pb::ProjectDiff::LINK_COMMAND_HELPER, name);
            // The model id is new on each call and is not handed back, so tests recognise these
            // links by name. A test that has to refer to the same model again builds its diff with
            // addLinkOf and passes it in further.
            q4pb::ProjectDiff_Link* link = diff->mutable_project_diff_link();
            link->set_diff_type(q4pb::ProjectDiff_Link::ADD_LINK);
            *link->mutable_add_link()->mutable_link() = MakeLink(QUuid::createUuid(), name);
            // The default path is one element holding the null id, not an empty path. That lets a
            // caller name another start group by replacing the element.
            for (const QUuid& element : path)
                GuidHelper::ToProto(element, link->mutable_add_link()->add_path());
            // A diff of another kind in the same list is not replayed.
            *list.add_diff() = MakeDiff(q4pb::ProjectDiff::PULSE_COMMAND_HELPER);
        }
        // The further diffs are appended last and in the given order, so they act on a set that
        // already has the named links, and a later one may refer to what an earlier one added,
        // such as a group that is added and then removed.
        for (const q4pb::ProjectDiff& diff : further)
            *list.add_diff() = diff;
        EXPECT_TRUE(
            cache.projects()->StoreProjectDiffList(projectId, projectId, version, list, 0, cache.user, false).success);
        return version;
    }

    // A failed load is recorded but does not stop the test; the caller then gets whatever the
    // message holds, and its later checks run on that.
    q4pb::Project load(const QUuid& projectId, const QUuid& version)
    {
        q4pb::Project project;
        EXPECT_TRUE(cache.projects()->LoadProject(projectId, version, project, cache.user).success);
        return project;
    }

    // The staging set a new panel's helper builds of the structure: built
    // (without a group missing, unless `missing` says a replay names one),
    // of that shape.
    q4pb::ProjectSGLinkSet expectStaged(const q4pb::ProjectStructureNode& node, const char* shape,
                                        bool missing = false)
    {
        // A manager of its own gives the walk a helper with no earlier staging set, and leaves the
        // fixture's links untouched so that a test can use it for separate computations on the
        // same databases.
        CommandManager panelManager(cache.manager.get(), cache.user);
        LinkCommandHelper* helper = panelManager.GetLinkCommandHelper();
        // The log is created just before the walk, so that the search for "not found" below sees
        // what the walk reports.
        MessageLog log;
        EXPECT_TRUE(helper->AddLinkGroupToStagingSet(node, nullptr));
        if (!missing) {
            EXPECT_TRUE(log.containing("not found").isEmpty()) << log.messages().join('\n').toStdString();
        }
        // The shape string reads as the group's name, its links in square brackets and its
        // subgroups in braces, with empty parts left out. Campus[Site]{East[E1]} is a top with one
        // link and one subgroup that has one link. Ids do not show in it, so callers check those
        // separately.
        EXPECT_EQ(LinkSetShape(helper->stagingSGLinkSet), shape);
        // The set is returned by value because panelManager, from which the helper was obtained,
        // is destroyed when this method returns.
        return helper->stagingSGLinkSet;
    }

    // This returns void because ASSERT needs it, and a failure here leaves only this method, not
    // the calling test. It works on the cache's own project alone; versions of other projects made
    // by addVersion cannot be dropped with it.
    void dropDiffLists(const QUuid& version)
    {
        ASSERT_TRUE(
            cache.projects()->DeleteProjectDiffLists(cache.projectId, cache.projectId, version, cache.user).success);
    }
};

// A link diff of the type; the builders below fill in its payload. In the
// group ids they take, the null id names the top of the replayed project's
// own link set (in a staging walk, the project's group).
q4pb::ProjectDiff linkDiff(q4pb::ProjectDiff_Link::DiffType type)
{
    // The type is set here and the payload by the caller, as two separate fields. Each builder
    // below must therefore fill in the payload that belongs to the type it passes.
    q4pb::ProjectDiff diff = MakeDiff(q4pb::ProjectDiff::LINK_COMMAND_HELPER, "link diff");
    diff.mutable_project_diff_link()->set_diff_type(type);
    return diff;
}

// A link-group removal from the group of `parentId`.
q4pb::ProjectDiff removeGroup(const QUuid& parentId, const QUuid& groupId)
{
    // The removed group is described by its id alone; the link set in the payload has no name,
    // links or subgroups. The parent is named separately, which lets a test name a parent that
    // lies outside the replayed project.
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::REMOVE_LINK_GROUP);
    q4pb::PD_RemoveLinkGroup* p = diff.mutable_project_diff_link()->mutable_remove_link_group();
    GuidHelper::ToProto(parentId, p->mutable_parent_group_id());
    GuidHelper::ToProto(groupId, p->mutable_link_set()->mutable_group_id());
    return diff;
}

// A link-group addition at the group a one-element path starts at.
q4pb::ProjectDiff addGroup(const QUuid& pathStart, const QUuid& groupId, const char* name)
{
    // The new group is empty and brings its own id, so later diffs in the same list can name it.
    // Its parent is whatever group pathStart names, the null id meaning the top.
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::ADD_LINK_GROUP);
    q4pb::PD_AddLinkGroup* p = diff.mutable_project_diff_link()->mutable_add_link_group();
    GuidHelper::ToProto(pathStart, p->add_path());
    GuidHelper::ToProto(groupId, p->mutable_link_set()->mutable_group_id());
    p->mutable_link_set()->set_name(name);
    return diff;
}

q4pb::ProjectDiff renameGroup(const QUuid& groupId, const char* name)
{
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::RENAME_LINK_GROUP);
    q4pb::PD_RenameLinkGroup* p = diff.mutable_project_diff_link()->mutable_rename_link_group();
    GuidHelper::ToProto(groupId, p->mutable_group_id());
    p->set_name(name);
    p->set_undo_name("");
    return diff;
}

// A group-info update: the group of `groupId` takes the info's id, or none,
// and its name.
q4pb::ProjectDiff updateGroupInfo(const QUuid& groupId, const QUuid& infoId, const char* name)
{
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::UPDATE_LINK_GROUP_INFO);
    q4pb::PD_UpdateLinkGroupInfo* p = diff.mutable_project_diff_link()->mutable_update_link_group_info();
    GuidHelper::ToProto(groupId, p->mutable_group_id());
    // A null infoId leaves the id field out altogether instead of writing a null id into it. Tests
    // use this for an update that would leave the group without an id.
    if (!infoId.isNull())
        GuidHelper::ToProto(infoId, p->mutable_group_info()->mutable_group_id());
    p->mutable_group_info()->set_name(name);
    // The call looks idle, but asking for a mutable submessage marks it as present, so the diff
    // carries an empty undo info rather than none.
    p->mutable_undo_group_info();
    return diff;
}

// Links a model of the caller's at the path.
q4pb::ProjectDiff addLinkOf(const QUuid& model, const QList<QUuid>& path, const char* name)
{
    // The caller chooses the model id, unlike in addVersion, so that two projects can link the
    // same model or a later diff can remove, update or move this link.
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::ADD_LINK);
    q4pb::PD_AddLink* p = diff.mutable_project_diff_link()->mutable_add_link();
    *p->mutable_link() = MakeLink(model, QString::fromLatin1(name));
    // The id path and the name path grow together and stay equally long. The link's own name fills
    // every name entry, so the names in the path do not match the groups; the ids are what say
    // where the link goes.
    for (const QUuid& element : path) {
        GuidHelper::ToProto(element, p->add_path());
        p->add_name_path(name);
    }
    return diff;
}

// Removes the caller's link of the model from the group of `groupId`.
q4pb::ProjectDiff removeLinkOf(const QUuid& groupId, const QUuid& model)
{
    // The link in this diff is called Removed, which is not the name under which the tests add the
    // model. The model id is what ties the diff to the link.
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::REMOVE_LINK);
    q4pb::PD_RemoveLink* p = diff.mutable_project_diff_link()->mutable_remove_link();
    GuidHelper::ToProto(groupId, p->mutable_group_id());
    *p->mutable_link() = MakeLink(model, QStringLiteral("Removed"));
    return diff;
}

// The link of the model takes this name.
q4pb::ProjectDiff updateLinkOf(const QUuid& model, const char* name)
{
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::UPDATE_LINK);
    q4pb::PD_UpdateLink* p = diff.mutable_project_diff_link()->mutable_update_link();
    *p->mutable_link() = MakeLink(model, QString::fromLatin1(name));
    *p->mutable_undo_link() = MakeLink(model, QStringLiteral("Before"));
    return diff;
}

// Moves the link of the model into the group at the end of the path.
q4pb::ProjectDiff moveLinkOf(const QUuid& model, const QList<QUuid>& pathAfter)
{
    // The group id is the null one whatever group the link is in. Callers vary only the model and
    // the path after the move.
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::MOVE_LINK);
    q4pb::PD_MoveLink* p = diff.mutable_project_diff_link()->mutable_move_link();
    GuidHelper::ToProto(model, p->mutable_scene_graph_id());
    GuidHelper::ToProto(QUuid(), p->mutable_group_id());
    for (const QUuid& element : pathAfter) {
        GuidHelper::ToProto(element, p->add_path_after());
        p->add_name_path_after("Moved");
    }
    return diff;
}

// Moves the group into the group at the end of the path.
q4pb::ProjectDiff moveGroup(const QUuid& groupId, const QList<QUuid>& pathAfter)
{
    // The parent is given as the null id even when the group lies deeper or in another project, as
    // when West tries to move Bin out of East. Callers vary only the group and its destination.
    q4pb::ProjectDiff diff = linkDiff(q4pb::ProjectDiff_Link::MOVE_LINK_GROUP);
    q4pb::PD_MoveLinkGroup* p = diff.mutable_project_diff_link()->mutable_move_link_group();
    GuidHelper::ToProto(groupId, p->mutable_group_id());
    GuidHelper::ToProto(QUuid(), p->mutable_parent_group_id());
    for (const QUuid& element : pathAfter) {
        GuidHelper::ToProto(element, p->add_path_after());
        p->add_name_path_after("Moved");
    }
    return diff;
}

// This lists the links directly in the given set, in their stored order, and does not go down into
// subgroups. Comparing the result therefore checks the order of the replay as well as its content.
QStringList linkNames(const q4pb::ProjectSGLinkSet& set)
{
    QStringList names;
    for (const q4pb::ProjectSGLink& link : set.link())
        names << QString::fromStdString(link.name());
    return names;
}

}  // namespace

TEST_F(LinkSetStoreTest, AComputedSetIsStoredOnceAndLaterComputationsStartFromIt)
{
    const QUuid v1 = addVersion(cache.projectId, "Tower", QUuid(), {"A"});
    const QUuid v2 = addVersion(cache.projectId, "Tower", v1, {"B"});
    const QUuid v3 = addVersion(cache.projectId, "Tower", v2, {"C"});

    // No version has a stored set yet, so the first computation has to replay the whole chain from
    // v1 to v3. The order A, B, C shows that the oldest version is applied first.
    q4pb::ProjectSGLinkSet set;
    ASSERT_TRUE(links->ComputeProjectSGLinkSet(set, load(cache.projectId, v3)));
    EXPECT_EQ(GuidHelper::FromProto(set.group_id()), cache.projectId);
    EXPECT_EQ(set.name(), "Tower");
    EXPECT_EQ(linkNames(set), (QStringList{"A", "B", "C"}));
    // The project is loaded anew because the set has to be in the database, not just in the output
    // argument. Comparing the serialized bytes covers ids and names as well as the links.
    const q4pb::Project stored = load(cache.projectId, v3);
    ASSERT_TRUE(stored.has_project_sg_link_set());
    EXPECT_EQ(stored.project_sg_link_set().SerializeAsString(), set.SerializeAsString());

    // With its diffs gone, v3's set can only come from the stored copy; the
    // stored row is not written again.
    for (const QUuid& v : {v1, v2, v3})
        dropDiffLists(v);
    // The call is given the project as stored, which carries its set. Comparing the whole reloaded
    // project afterwards shows that reusing the set left the stored project unchanged.
    q4pb::ProjectSGLinkSet again;
    ASSERT_TRUE(links->ComputeProjectSGLinkSet(again, stored));
    EXPECT_EQ(linkNames(again), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(load(cache.projectId, v3).SerializeAsString(), stored.SerializeAsString());

    // A later version starts from v3's stored set and replays only its own.
    const QUuid v4 = addVersion(cache.projectId, "Tower", v3, {"D"});
    // This overload has no output argument and leaves its result in the helper's stagingSGLinkSet.
    // The diff lists of v1 to v3 are gone by now, so A, B and C can only have come from v3's
    // stored set, while D is replayed from v4's list.
    ASSERT_TRUE(links->ComputeProjectSGLinkSet(load(cache.projectId, v4)));
    EXPECT_EQ(linkNames(links->stagingSGLinkSet), (QStringList{"A", "B", "C", "D"}));
}

TEST_F(LinkSetStoreTest, AFailingStoreIsReportedAndTheComputedSetStillAnswered)
{
    const QUuid v1 = addVersion(cache.projectId, "Tower", QUuid(), {"A", "B"});
    QSqlQuery readOnly(cache.projectDb());
    ASSERT_TRUE(readOnly.exec("PRAGMA query_only = ON"));
    MessageLog log;
    q4pb::ProjectSGLinkSet set;
    EXPECT_TRUE(links->ComputeProjectSGLinkSet(set, load(cache.projectId, v1)));
    EXPECT_EQ(linkNames(set), (QStringList{"A", "B"}));
    // The count is compared with one, so an error that is missing or reported twice for the same
    // store fails the test.
    EXPECT_EQ(log.containing("ERROR: storeProjectWithComputedLinkSet() failed to store project id: " +
                             cache.projectId.toString() + " version: " + v1.toString())
                  .size(),
              1);
    // The connection is made writable again before the version is read back. The version then has
    // no set, so a later computation would have to replay it again.
    ASSERT_TRUE(readOnly.exec("PRAGMA query_only = OFF"));
    EXPECT_FALSE(load(cache.projectId, v1).has_project_sg_link_set());
}

TEST_F(LinkSetStoreTest, TheReplayWindowStartsAfterTheFromVersion)
{
    const QUuid v1 = addVersion(cache.projectId, "Tower", QUuid(), {"A"});
    const QUuid v2 = addVersion(cache.projectId, "Tower", v1, {"B"});
    const q4pb::Project project = load(cache.projectId, v2);
    // The history is v1 with A, then v2 with B. A null start takes in both, v1 leaves just B, and
    // v2, being the version itself, leaves nothing. An id that is not in the history also gives
    // nothing, rather than falling back to the full replay.
    const std::pair<QUuid, QStringList> cases[] = {
        {QUuid(), {"A", "B"}},
        {v1, {"B"}},
        {v2, {}},
        {QUuid::createUuid(), {}},
    };
    // Each round starts from an empty set that has only the project's id, so links from one window
    // cannot leak into the next. The diffs are applied directly, without going through a stored
    // set.
    for (const auto& [from, expected] : cases) {
        q4pb::ProjectSGLinkSet set;
        GuidHelper::ToProto(cache.projectId, set.mutable_group_id());
        links->ApplyLinkSetProjectDiffs(set, project, from);
        EXPECT_EQ(linkNames(set), expected) << from.toString().toStdString();
    }
}

struct StructureTest : LinkSetStoreTest {
    // A group (the cache's project) with two member projects, each with its
    // links; the group's version carries the structure.
    void SetUp() override
    {
        // The members come first because the structure names their exact versions, and those ids
        // exist only once addVersion has returned.
        eastVersion = addVersion(east, "East", QUuid(), {"E1", "E2"});
        westVersion = addVersion(west, "West", QUuid(), {"W1"});
        groupVersion = addVersion(cache.projectId, "Campus", QUuid(), {"Site"});
        // addVersion has already stored this version without a structure, so it is loaded,
        // extended and stored a second time, with the last argument true where addVersion passes
        // false.
        q4pb::Project group = load(cache.projectId, groupVersion);
        q4pb::ProjectStructureNode* top = group.mutable_project_structure_node();
        GuidHelper::ToProto(cache.projectId, top->mutable_project_id());
        GuidHelper::ToProto(groupVersion, top->mutable_project_version());
        // East is added before West, and the order matters: other tests change East through child
        // 0 and expect its group at index 0 of the staging set.
        for (const auto& [id, version] : {std::pair{east, eastVersion}, std::pair{west, westVersion}}) {
            q4pb::ProjectStructureNode* child = top->add_child();
            GuidHelper::ToProto(id, child->mutable_project_id());
            GuidHelper::ToProto(version, child->mutable_project_version());
        }
        ASSERT_TRUE(
            cache.projects()->StoreProject(cache.projectId, groupVersion, group, cache.user, false, true).success);
    }

    // These ids are set when the fixture is constructed, before SetUp runs, so SetUp and the
    // classes derived from this one can rely on them. The version ids stay null until SetUp fills
    // them.
    QUuid east = QUuid::createUuid();
    QUuid west = QUuid::createUuid();
    QUuid eastVersion, westVersion, groupVersion;
};

TEST_F(StructureTest, ThePanelsSequenceGivesOneGroupPerProject)
{
    Basic_SceneGraphManager sceneGraphManager;
    CommandManager panelManager(cache.manager.get(), cache.user);
    const q4pb::Project group = load(cache.projectId, groupVersion);

    // The ids are collected from the structure alone, before anything is staged. They serve twice:
    // as the list of expected groups, and further down to tell groups from models in the name
    // table.
    QSet<QUuid> ids;
    ProjectStructureCommandHelper::CollectLinkGroupIds(group.project_structure_node(), ids);
    EXPECT_EQ(ids, (QSet<QUuid>{cache.projectId, east, west}));

    LinkCommandHelper* helper = panelManager.GetLinkCommandHelper();
    ASSERT_TRUE(helper->AddLinkGroupToStagingSet(group.project_structure_node(), nullptr));
    LinkCommandHelper::PathTable paths;
    LinkCommandHelper::NameTable names;
    LinkCommandHelper::TagTable tags;
    // One pass over the staged tree fills the tables, starting from an empty path. An entry's path
    // lists the groups above it and not the entry itself, so the top has an empty path and East
    // has just Campus.
    LinkCommandHelper::IndexLinkGroupTree(helper->stagingSGLinkSet, {}, paths, names, tags);

    EXPECT_EQ(names.value(cache.projectId), "Campus");
    EXPECT_EQ(names.value(east), "East");
    EXPECT_EQ(names.value(west), "West");
    EXPECT_EQ(paths.value(cache.projectId), QList<QUuid>{});
    EXPECT_EQ(paths.value(east), QList<QUuid>{cache.projectId});
    EXPECT_EQ(paths.value(west), QList<QUuid>{cache.projectId});
    // The name table holds groups and models together, so entries whose id belongs to a project
    // are skipped. The rest are keyed by name because addVersion gives models random ids. QMap
    // sorts its keys, which is why the expected list is alphabetical and not in tree order.
    QMap<QString, QList<QUuid>> modelPaths;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (!ids.contains(it.key()))
            modelPaths[it.value()] = paths.value(it.key());
    EXPECT_EQ(modelPaths.keys(), (QStringList{"E1", "E2", "Site", "W1"}));
    EXPECT_EQ(modelPaths["Site"], QList<QUuid>{cache.projectId});
    // A model's path ends with the group that holds it. E1 therefore has Campus and East, one
    // element more than the path of East's own group.
    EXPECT_EQ(modelPaths["E1"], (QList<QUuid>{cache.projectId, east}));
    EXPECT_EQ(modelPaths["W1"], (QList<QUuid>{cache.projectId, west}));
}

TEST_F(StructureTest, ASecondBuildOnTheSameHelperGivesTheSameTree)
{
    const q4pb::ProjectStructureNode node = load(cache.projectId, groupVersion).project_structure_node();
    ASSERT_TRUE(links->AddLinkGroupToStagingSet(node, nullptr));
    const std::string first = links->stagingSGLinkSet.SerializeAsString();
    EXPECT_EQ(LinkSetShape(links->stagingSGLinkSet), "Campus[Site]{East[E1,E2],West[W1]}");
    // The second build must replace the staging set of the first. If it added to it, Campus would
    // hold Site twice, or East and West would appear twice. Equal bytes also show that ids and
    // order are repeatable.
    ASSERT_TRUE(links->AddLinkGroupToStagingSet(node, nullptr));
    EXPECT_EQ(links->stagingSGLinkSet.SerializeAsString(), first);
}

// A member the cache lacks answers false; it gets a group of its id only,
// noted as stopped, and the rest of the structure is built as before.
TEST_F(StructureTest, AMemberThatCannotBeLoadedAnswersFalseAndTheRestIsBuilt)
{
    q4pb::Project group = load(cache.projectId, groupVersion);
    q4pb::ProjectStructureNode node = group.project_structure_node();
    // Only this copy of the structure is changed: East keeps its project id but names a version
    // that was never stored. The database stays as SetUp left it.
    GuidHelper::ToProto(QUuid::createUuid(), node.mutable_child(0)->mutable_project_version());
    ASSERT_FALSE(links->AddLinkGroupToStagingSet(node, nullptr));
    const q4pb::ProjectSGLinkSet& staging = links->stagingSGLinkSet;
    // The empty place before the comma is East's group, which has no name, links or subgroups. It
    // still takes its position, so West stays second and East's id can be read from index 0.
    EXPECT_EQ(LinkSetShape(staging), "Campus[Site]{,West[W1]}");
    EXPECT_EQ(GuidHelper::FromProto(staging.link_group(0).group_id()), east);
    EXPECT_EQ(links->stagingStoppedProjects, QSet<QUuid>{east});
}

TEST_F(StructureTest, IncludingAProjectWithoutItsGroupFails)
{
    // After the clear the staging set has neither an id nor subgroups, so there is no group that
    // East's links could go into. The project itself loads normally, so the failure comes from the
    // missing group alone.
    links->stagingSGLinkSet.Clear();
    MessageLog log;
    EXPECT_FALSE(links->IncludeProjectIntoStagingSGLinkSet(load(east, eastVersion)));
    // The whole log is compared, so this has to be the only message. The quotation marks are part
    // of the logged text.
    EXPECT_EQ(log.messages(),
              QStringList{"\"IncludeProjectIntoStagingSGLinkSet linkSet not found for project " + east.toString() +
                          "\""});
}

namespace {

// What of a structure cannot be replayed, and where.
enum class Damage { None, DiffListUnparsable, HistoryUnreadable };

struct ReplayCase {
    const char* what;
    bool ofTheTop;  // Campus's version is damaged, else East's newest
    Damage damage;
    const char* staged;  // the staging set's shape afterwards
};

// The two kinds of damage lose different amounts. An unparsable list costs East just its newest
// version, so E1 and E2 from the older one stay while E3 and ReadOnlyG1 go. An unreadable history
// leaves East no links at all. Campus has a single version, so either kind costs it Site, yet both
// members below it are complete.
const ReplayCase kReplayCases[] = {
    {"nothing damaged", false, Damage::None, "Campus[Site]{East[E1,E2,E3]{ReadOnlyG1},West[W1]}"},
    {"East's newest diff list does not parse", false, Damage::DiffListUnparsable,
     "Campus[Site]{East[E1,E2],West[W1]}"},
    {"East's newest version has no readable history", false, Damage::HistoryUnreadable, "Campus[Site]{East,West[W1]}"},
    {"Campus's diff list does not parse", true, Damage::DiffListUnparsable, "Campus{East[E1,E2,E3]{ReadOnlyG1},West[W1]}"},
    {"Campus's version has no readable history", true, Damage::HistoryUnreadable,
     "Campus{East[E1,E2,E3]{ReadOnlyG1},West[W1]}"},
};

// Googletest finds this overload by the argument's type, so it has to be in the same namespace as
// ReplayCase. Without it a failing case would be printed as raw bytes instead of its description.
void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.what; }

// East's newest version adds the group ReadOnlyG1 to East's top; the
// structure names it.
struct DamagedReplay : StructureTest, ::testing::WithParamInterface<ReplayCase> {
    void SetUp() override
    {
        // The base setup has to run first: it makes eastVersion, which the new version follows,
        // and the stored structure that is changed below.
        StructureTest::SetUp();
        eastV2 = addVersion(east, "East", eastVersion, {"E3"}, {QUuid()}, {addGroup(QUuid(), g1, "ReadOnlyG1")});
        q4pb::Project group = load(cache.projectId, groupVersion);
        // The structure still names East's first version, so child 0 is pointed at the new one.
        // Otherwise the walk would never reach the version that is damaged.
        GuidHelper::ToProto(eastV2, group.mutable_project_structure_node()->mutable_child(0)->mutable_project_version());
        ASSERT_TRUE(
            cache.projects()->StoreProject(cache.projectId, groupVersion, group, cache.user, false, true).success);
        const QUuid project = GetParam().ofTheTop ? cache.projectId : east;
        const QUuid version = GetParam().ofTheTop ? groupVersion : eastV2;
        // The damage comes last, since the calls above have to load and store undamaged versions.
        // The version is then loaded again, so that damaged holds the changed previous version
        // where there is one.
        damage(project, version, GetParam().damage);
        damaged = load(project, version);
    }

    // An unparsable diff list: its stored bytes replaced. An unreadable
    // history: the version is unlisted and its previous version is none
    // the cache holds.
    void damage(const QUuid& project, const QUuid& version, Damage what)
    {
        // Each project has its own database, so the query has to be opened on the one that belongs
        // to the damaged project. East's rows would not be found through the cache's own project.
        QSqlQuery query(cache.manager->GetProjectDatabase(project, cache.firmId, DatabaseUse::Write).database);
        if (what == Damage::DiffListUnparsable) {
            query.prepare("UPDATE ProjectDiffStream SET protobuf_bytes = :bytes WHERE version = :version");
            // The length is given explicitly: 4 leading bytes, 16 characters of text and the
            // terminating zero make 21.
            query.bindValue(":bytes", QByteArray("\xff\xff\xff\xff not a diff list", 21));
        }
        // The changed previous version has to be stored before the listing is removed by the query
        // at the end. The two together leave neither the version list nor the chain of previous
        // versions to follow.
        if (what == Damage::HistoryUnreadable) {
            q4pb::Project stored = load(project, version);
            GuidHelper::ToProto(QUuid::createUuid(), stored.mutable_previous_version());
            ASSERT_TRUE(cache.projects()->StoreProject(project, version, stored, cache.user, false, true).success);
            query.prepare("DELETE FROM ProjectVersion WHERE version = :version");
        }
        // Without damage no statement has been prepared, so the method must leave before the bind
        // and the execution below.
        if (what == Damage::None)
            return;
        query.bindValue(":version", version.toString());
        ASSERT_TRUE(query.exec());
        // A statement that matches no row still executes successfully, and the case would then run
        // on undamaged data. Requiring exactly one row catches that, and also a damage that hits
        // more than the one version.
        ASSERT_EQ(query.numRowsAffected(), 1);
    }

    // This is the expected answer of all three operations in the test below, and also whether a
    // computed set should end up stored.
    bool whole() const { return GetParam().damage == Damage::None; }

    const QUuid g1 = QUuid::createUuid();
    QUuid eastV2;
    q4pb::Project damaged;  // the damaged version as loaded
};

}  // namespace

// A replay that stops part way answers false everywhere: the staging walk
// (its group keeps what was replayed and the project is noted as stopped;
// its children and the projects after it are walked as before),
// the inclusion into a staging set, and the computation, which stores no
// set for the version.
TEST_P(DamagedReplay, AReplayThatStopsPartWayAnswersFalseAndStoresNothing)
{
    const ReplayCase& c = GetParam();
    const q4pb::ProjectStructureNode node = load(cache.projectId, groupVersion).project_structure_node();
    MessageLog log;
    EXPECT_EQ(links->AddLinkGroupToStagingSet(node, nullptr), whole());
    EXPECT_EQ(LinkSetShape(links->stagingSGLinkSet), c.staged);
    const QSet<QUuid> stopped = whole() ? QSet<QUuid>() : QSet<QUuid>{GuidHelper::FromProto(damaged.id())};
    EXPECT_EQ(links->stagingStoppedProjects, stopped);
    // The group g1 comes from East's newest version. It is therefore missing whenever that version
    // is damaged, and present when nothing is damaged or when the damage is in Campus, whose
    // members are walked all the same.
    EXPECT_EQ(LinkCommandHelper::findGroup(links->stagingSGLinkSet, g1) != nullptr, whole() || c.ofTheTop);
    // An undamaged case also gets the second text here, but it is never looked for, because the
    // check below runs only when something is damaged.
    const QString warning = c.damage == Damage::DiffListUnparsable ? "Unable to load project diff list list"
                                                                   : "Unable to load project version history";
    if (!whole()) {
        EXPECT_FALSE(log.containing(warning).isEmpty()) << log.messages().join('\n').toStdString();
    }

    const QUuid project = GuidHelper::FromProto(damaged.id());
    // The staging set is reduced to an empty group with the project's id. The inclusion looks for
    // that group and fails without it, so a false answer here has to come from the replay.
    links->stagingSGLinkSet.Clear();
    GuidHelper::ToProto(project, links->stagingSGLinkSet.mutable_group_id());
    EXPECT_EQ(links->IncludeProjectIntoStagingSGLinkSet(damaged), whole());

    q4pb::ProjectSGLinkSet set;
    // The version has no set before this call, so the reload on the next line shows whether the
    // computation stored one. An incomplete set must not be kept, since later computations would
    // start from it.
    EXPECT_EQ(links->ComputeProjectSGLinkSet(set, damaged), whole());
    EXPECT_EQ(load(project, GuidHelper::FromProto(damaged.version())).has_project_sg_link_set(), whole());
}

INSTANTIATE_TEST_SUITE_P(Structures, DamagedReplay, ::testing::ValuesIn(kReplayCases),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) {
                             // Test names may hold only letters, digits and underscores, and the
                             // descriptions contain spaces and apostrophes. The index is used
                             // instead, so inserting a case renumbers those after it.
                             return std::to_string(info.index);
                         });

namespace {

// Calls are nested to write a whole structure as one expression. The order in which C++ evaluates
// the arguments is not fixed, so the addVersion calls inside may run in any order; this does no
// harm, as each writes a different project and ids are created beforehand.
q4pb::ProjectStructureNode member(const QUuid& id, const QUuid& version,
                                  std::initializer_list<q4pb::ProjectStructureNode> children = {})
{
    q4pb::ProjectStructureNode node;
    GuidHelper::ToProto(id, node.mutable_project_id());
    GuidHelper::ToProto(version, node.mutable_project_version());
    for (const q4pb::ProjectStructureNode& child : children)
        *node.add_child() = child;
    return node;
}

}  // namespace

// Each project's group is held by the walk itself: a replay that gives a
// group another id, or none, and a project named twice still leave every
// project's links in its own group and its children below it.
TEST_F(LinkSetStoreTest, EveryProjectGetsItsOwnGroupWhateverItsReplayDoesToIds)
{
    // A version holding a stored set of these links (no diffs replayed).
    auto storedVersion = [&](const QUuid& projectId, const QString& name, const QStringList& linkNames) {
        // The version is made with an empty diff list and then stored again with a set. Its links
        // can therefore come only from that set. The set gets an id but no name, and the name in
        // the expected shape is the project's.
        const QUuid version = addVersion(projectId, name, QUuid(), {});
        q4pb::Project project = load(projectId, version);
        q4pb::ProjectSGLinkSet* set = project.mutable_project_sg_link_set();
        GuidHelper::ToProto(projectId, set->mutable_group_id());
        for (const QString& linkName : linkNames)
            *set->add_link() = MakeLink(QUuid::createUuid(), linkName);
        EXPECT_TRUE(cache.projects()->StoreProject(projectId, version, project, cache.user, false, true).success);
        return version;
    };
    const struct Case {
        const char* what;
        // The structure is built by a function so that its projects are written only when the case
        // runs, under its own trace, and not while the table is being set up.
        std::function<q4pb::ProjectStructureNode()> make;
        const char* shape;
    } cases[] = {
        {"a child's replay gives the top (by the top's id) the child's id",
         [&] {
             // If East's update reached the top, both Campus and East would carry East's id, and a
             // search by id could put E1 or West in the wrong place. The expected shape has West
             // directly below Campus, beside East.
             const QUuid campus = QUuid::createUuid(), east = QUuid::createUuid(), west = QUuid::createUuid();
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                                    {updateGroupInfo(campus, east, "Campus")})),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}))});
         },
         "Campus[Site]{East[E1],West[W1]}"},
        {"a second child's replay takes its parent's id away",
         [&] {
             // The middle child is the one that interferes, so the case covers both sides of it:
             // Cellar was placed before East's id could be lost, and Loft has to find its way into
             // East afterwards.
             const QUuid east = QUuid::createUuid(), cellar = QUuid::createUuid(), attic = QUuid::createUuid(),
                         loft = QUuid::createUuid();
             return member(east, addVersion(east, "East", QUuid(), {"E1"}),
                           {member(cellar, addVersion(cellar, "Cellar", QUuid(), {"C1"})),
                            member(attic, addVersion(attic, "Attic", QUuid(), {"A1"}, {QUuid()},
                                                     {updateGroupInfo(east, QUuid(), "East")})),
                            member(loft, addVersion(loft, "Loft", QUuid(), {"L1"}))});
         },
         "East[E1]{Cellar[C1],Attic[A1],Loft[L1]}"},
        {"a child's replay takes its own id away",
         [&] {
             // Here the project that loses its id has a child of its own. Vault must still land
             // inside Cellar, and Attic, walked after them, must come back up to East.
             const QUuid east = QUuid::createUuid(), cellar = QUuid::createUuid(), vault = QUuid::createUuid(),
                         attic = QUuid::createUuid();
             return member(east, addVersion(east, "East", QUuid(), {"E1"}),
                           {member(cellar,
                                   addVersion(cellar, "Cellar", QUuid(), {"C1"}, {QUuid()},
                                              {updateGroupInfo(cellar, QUuid(), "Cellar")}),
                                   {member(vault, addVersion(vault, "Vault", QUuid(), {"V1"}))}),
                            member(attic, addVersion(attic, "Attic", QUuid(), {"A1"}))});
         },
         "East[E1]{Cellar[C1]{Vault[V1]},Attic[A1]}"},
        {"the same project twice, each time with its child",
         [&] {
             const QUuid campus = QUuid::createUuid(), east = QUuid::createUuid(), west = QUuid::createUuid(),
                         cellar = QUuid::createUuid(), vault = QUuid::createUuid();
             const QUuid cellarVersion = storedVersion(cellar, "Cellar", {"C1"});
             const QUuid vaultVersion = storedVersion(vault, "Vault", {"V1"});
             // One node is used under both East and West, so the ids of Cellar and Vault each
             // occur twice in the staged tree. A walk that searched for its group by id would find
             // the first Cellar both times and leave West's copy empty.
             const q4pb::ProjectStructureNode cellars = member(cellar, cellarVersion, {member(vault, vaultVersion)});
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}), {cellars}),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}), {cellars})});
         },
         "Campus[Site]{East[E1]{Cellar[C1]{Vault[V1]}},West[W1]{Cellar[C1]{Vault[V1]}}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectStaged(c.make(), c.shape);
    }
}

// While a member's history is replayed into the staging set, the null group
// id and the member's own id name the member's group, as they name the top
// of the member's own link set; the structure's top keeps its id and name,
// so its streams are indexed under it.
TEST_F(LinkSetStoreTest, AMembersNullAndOwnIdsNameItsOwnGroupInTheStagingSet)
{
    const struct Case {
        // The case creates the top's id inside the function and reports it through the reference,
        // because the loop below has to compare it with the id of the staged set.
        const char* what;
        // The structure; its top project's id goes to `top`.
        std::function<q4pb::ProjectStructureNode(QUuid& top)> make;
        const char* shape;
    } cases[] = {
        {"a member updates the null group with its own id and name",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             const QUuid east = QUuid::createUuid(), west = QUuid::createUuid();
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                                    {updateGroupInfo(QUuid(), east, "East")})),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}))});
         },
         "Campus[Site]{East[E1],West[W1]}"},
        {"a member renames the null group",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             const QUuid east = QUuid::createUuid();
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                                    {renameGroup(QUuid(), "East Wing")}))});
         },
         "Campus[Site]{East Wing[E1]}"},
        {"a member updates the null group with an info that has no id",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             // The update takes effect in part: the group is renamed East Wing, while the loop
             // below requires it to keep East's id. An info without an id must not clear the one
             // the walk gave the group.
             const QUuid east = QUuid::createUuid();
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                                    {updateGroupInfo(QUuid(), QUuid(), "East Wing")}))});
         },
         "Campus[Site]{East Wing[E1]}"},
        {"a member updates its own group with an info that has another id",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             // The info carries an id that belongs to no project. On a project's own set the top
             // would take it, as the last test shows, but in the staging set the member's group
             // has to keep East's id.
             const QUuid east = QUuid::createUuid(), west = QUuid::createUuid();
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                                    {updateGroupInfo(east, QUuid::createUuid(), "East")})),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}))});
         },
         "Campus[Site]{East[E1],West[W1]}"},
        {"a member adds a group below its top and removes it by the null parent",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             // Both diffs name the parent by the null id. If the removal looked for it at Campus,
             // Bin would remain below East in the result.
             const QUuid east = QUuid::createUuid(), bin = QUuid::createUuid();
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                                    {addGroup(QUuid(), bin, "Bin"), removeGroup(QUuid(), bin)}))});
         },
         "Campus[Site]{East[E1]}"},
        {"a project named twice adds a group by a path that starts with its own id",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             // Cellar's own id occurs twice in the tree, and its replay runs once for each place.
             // Each run has to resolve the id to the copy being filled; resolving it to the first
             // one would give East's copy two Bins and West's none.
             const QUuid east = QUuid::createUuid(), west = QUuid::createUuid(), cellar = QUuid::createUuid();
             const q4pb::ProjectStructureNode cellars =
                 member(cellar, addVersion(cellar, "Cellar", QUuid(), {}, {QUuid()},
                                           {addGroup(cellar, QUuid::createUuid(), "Bin")}));
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}), {cellars}),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}), {cellars})});
         },
         "Campus[Site]{East[E1]{Cellar{Bin}},West[W1]{Cellar{Bin}}}"},
        {"a project named twice renames its group by its own id",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             // Renaming is the same question for a diff that changes the group itself. Were the id
             // looked up in the whole tree, the second replay would rename East's copy again and
             // West's would still be called Cellar.
             const QUuid east = QUuid::createUuid(), west = QUuid::createUuid(), cellar = QUuid::createUuid();
             const q4pb::ProjectStructureNode cellars = member(
                 cellar, addVersion(cellar, "Cellar", QUuid(), {}, {QUuid()}, {renameGroup(cellar, "Basement")}));
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}), {cellars}),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}), {cellars})});
         },
         "Campus[Site]{East[E1]{Basement},West[W1]{Basement}}"},
        {"a project named twice links a model by its own id",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             // The model is created once, as part of the one version, so both copies link the same
             // model. A link elsewhere in the tree must not keep the second copy from getting its
             // own.
             const QUuid east = QUuid::createUuid(), west = QUuid::createUuid(), cellar = QUuid::createUuid();
             const q4pb::ProjectStructureNode cellars = member(
                 cellar, addVersion(cellar, "Cellar", QUuid(), {}, {QUuid()},
                                    {addLinkOf(QUuid::createUuid(), {cellar}, "Key")}));
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}), {cellars}),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}), {cellars})});
         },
         "Campus[Site]{East[E1]{Cellar[Key]},West[W1]{Cellar[Key]}}"},
        {"two members link one model, the second by the first's id",
         [&](QUuid& campus) {
             campus = QUuid::createUuid();
             // In East's history the id names East's own top, so Key is added there. In West's
             // history the same id names nothing, so West stays without the link, and East does
             // not get a second one.
             const QUuid east = QUuid::createUuid(), west = QUuid::createUuid(), key = QUuid::createUuid();
             return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                           {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                                    {addLinkOf(key, {east}, "Key")})),
                            member(west, addVersion(west, "West", QUuid(), {"W1"}, {QUuid()},
                                                    {addLinkOf(key, {east}, "Key")}))});
         },
         "Campus[Site]{East[E1,Key],West[W1]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The id is filled in by the call that makes the structure, so it is valid only from that
        // call on.
        QUuid top;
        const q4pb::ProjectStructureNode structure = c.make(top);
        const q4pb::ProjectSGLinkSet staging = expectStaged(structure, c.shape);
        EXPECT_EQ(GuidHelper::FromProto(staging.group_id()), top);
        // Each member's group carries the member's id.
        ASSERT_EQ(staging.link_group_size(), structure.child_size());
        // The shape shows names only, so the ids are compared here, position by position. The size
        // check above is an ASSERT because the loop would otherwise index past the staged groups
        // when one is missing.
        for (int k = 0; k < structure.child_size(); ++k)
            EXPECT_EQ(GuidHelper::FromProto(staging.link_group(k).group_id()),
                      GuidHelper::FromProto(structure.child(k).project_id()))
                << staging.link_group(k).name();
        // The top's own streams are indexed under the top.
        LinkCommandHelper::PathTable paths;
        // The tables are keyed by id, so looking up the top's id gives its name only if no replay
        // has changed that id. The fixed name means each case in this table needs a top called
        // Campus.
        LinkCommandHelper::NameTable names;
        LinkCommandHelper::TagTable tags;
        LinkCommandHelper::IndexLinkGroupTree(staging, {}, paths, names, tags);
        EXPECT_EQ(names.value(top), "Campus");
        for (const q4pb::ProjectSGLink& link : staging.link())
            EXPECT_EQ(paths.value(GuidHelper::FromProto(link.scene_graph_id())), QList<QUuid>{top});
    }
}

// A member's history acts within its own group only, as on its own link
// set: ids of another project's groups and links (its parent's, a
// sibling's, a member's own group by its parent's id) name nothing there.
// So no member removes, moves, renames or gives a new id to another's
// group or link, or places its own links in another's group, and every
// member's group, without its children's, is its own link set.
TEST_F(LinkSetStoreTest, AMembersHistoryActsOnlyWithinItsOwnGroup)
{
    // New projects, a new model and a new group for each case (set before
    // it is made).
    QUuid campus, east, west, key, bin;
    // Campus with Site, East with E1 (and its further diffs) and its
    // children, West with W1 and its further diffs.
    const auto campusOf = [&](const QList<q4pb::ProjectDiff>& eastDiffs, const QList<q4pb::ProjectDiff>& westDiffs,
                              std::initializer_list<q4pb::ProjectStructureNode> eastChildren = {}) {
        // Each part of the structure is made anew on every call from the ids the variables hold at
        // that moment. Links and groups that a case adds come after E1 or W1 in the replay, as
        // further diffs do.
        return member(campus, addVersion(campus, "Campus", QUuid(), {"Site"}),
                      {member(east, addVersion(east, "East", QUuid(), {"E1"}, {QUuid()}, eastDiffs), eastChildren),
                       member(west, addVersion(west, "West", QUuid(), {"W1"}, {QUuid()}, westDiffs))});
    };
    const struct Case {
        const char* what;
        std::function<q4pb::ProjectStructureNode()> make;
        const char* shape;
    } cases[] = {
        {"a member removes another's link by that one's group id",
         [&] { return campusOf({addLinkOf(key, {QUuid()}, "Key")}, {removeLinkOf(east, key)}); },
         "Campus[Site]{East[E1,Key],West[W1]}"},
        {"a member updates another's link",
         [&] { return campusOf({addLinkOf(key, {QUuid()}, "Key")}, {updateLinkOf(key, "Changed")}); },
         "Campus[Site]{East[E1,Key],West[W1]}"},
        {"a member removes another's group by their parent's id",
         [&] { return campusOf({}, {removeGroup(campus, east)}); }, "Campus[Site]{East[E1],West[W1]}"},
        {"a member removes its own group by its parent's id; its child is still walked into it",
         [&] {
             // The extra project is local to its case because no other case refers to it. Had the
             // removal worked, East's group would be gone by the time Cellar is walked, so C1
             // below East shows that both the group and its place were kept.
             const QUuid cellar = QUuid::createUuid();
             return campusOf({removeGroup(campus, east)}, {},
                             {member(cellar, addVersion(cellar, "Cellar", QUuid(), {"C1"}))});
         },
         "Campus[Site]{East[E1]{Cellar[C1]},West[W1]}"},
        {"a member's child removes a group of the top; the next child still goes into the member",
         [&] {
             // The group to be removed exists nowhere, and its parent is two levels above Cellar.
             // The case checks where the walk continues: Attic has to become East's second child,
             // not end up in Campus or in Cellar.
             const QUuid cellar = QUuid::createUuid(), attic = QUuid::createUuid();
             return campusOf({}, {},
                             {member(cellar, addVersion(cellar, "Cellar", QUuid(), {"C1"}, {QUuid()},
                                                        {removeGroup(campus, QUuid::createUuid())})),
                              member(attic, addVersion(attic, "Attic", QUuid(), {"A1"}))});
         },
         "Campus[Site]{East[E1]{Cellar[C1],Attic[A1]},West[W1]}"},
        {"a member moves another's group into its own",
         [&] { return campusOf({}, {moveGroup(east, {QUuid()})}); }, "Campus[Site]{East[E1],West[W1]}"},
        {"a member moves another's inner group into its own",
         [&] { return campusOf({addGroup(QUuid(), bin, "Bin")}, {moveGroup(bin, {west})}); },
         "Campus[Site]{East[E1]{Bin},West[W1]}"},
        {"a member renames another's group and gives it a new id",
         [&] {
             // Both diffs name East from West's history, one after the other. Were the rename to
             // apply, the shape would show Renamed or Other; the new id would show up in the id
             // comparison below.
             return campusOf({}, {renameGroup(east, "Renamed"), updateGroupInfo(east, QUuid::createUuid(), "Other")});
         },
         "Campus[Site]{East[E1],West[W1]}"},
        {"a member moves its own link into another's group",
         [&] { return campusOf({}, {addLinkOf(key, {QUuid()}, "Key"), moveLinkOf(key, {east})}); },
         "Campus[Site]{East[E1],West[W1,Key]}"},
        {"a member links a model at the top's group by the top's id",
         [&] { return campusOf({}, {addLinkOf(key, {campus}, "Key")}); }, "Campus[Site]{East[E1],West[W1]}"},
        {"a member adds a group to the top by the top's id",
         [&] { return campusOf({addGroup(campus, bin, "Bin")}, {}); }, "Campus[Site]{East[E1],West[W1]}"},
        {"two members link one model, each at its own top",
         [&] { return campusOf({addLinkOf(key, {QUuid()}, "Key")}, {addLinkOf(key, {QUuid()}, "Key")}); },
         "Campus[Site]{East[E1,Key],West[W1,Key]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lambdas hold these variables by reference, so they must get their values before make
        // runs. New ids for each case keep its projects apart from those of earlier cases, which
        // are still in the same cache.
        for (QUuid* fresh : {&campus, &east, &west, &key, &bin})
            *fresh = QUuid::createUuid();
        const q4pb::ProjectStructureNode structure = c.make();
        // The flag is true because these histories name groups that do not exist for them, and the
        // replay may report those as not found. The walk must still answer true, since an id that
        // names nothing does not stop a replay.
        const q4pb::ProjectSGLinkSet staging = expectStaged(structure, c.shape, true);
        EXPECT_EQ(GuidHelper::FromProto(staging.group_id()), campus);
        EXPECT_EQ(staging.link_group_size(), structure.child_size());
        // The loop is bounded by both counts because the size check above does not end the test,
        // and a missing group must not lead to an index out of range.
        for (int k = 0; k < structure.child_size() && k < staging.link_group_size(); ++k) {
            const q4pb::ProjectStructureNode& node = structure.child(k);
            // A copy is taken because the children's groups are cut from it before the comparison.
            q4pb::ProjectSGLinkSet group = staging.link_group(k);
            EXPECT_EQ(GuidHelper::FromProto(group.group_id()), GuidHelper::FromProto(node.project_id()));
            // Its children's groups are the last ones in it.
            const int children = std::min(node.child_size(), group.link_group_size());
            // With two children, East[E1]{Cellar[C1],Attic[A1]} becomes East[E1]. A group that
            // East added itself, such as Bin, comes before its children's groups and stays. With
            // no children the count is 0 and nothing is cut.
            group.mutable_link_group()->DeleteSubrange(group.link_group_size() - children, children);
            // The reference is the same version computed on its own by the fixture's helper, with
            // no other project around it. This runs after the staging, so the set it stores cannot
            // have served the walk.
            q4pb::ProjectSGLinkSet own;
            EXPECT_TRUE(links->ComputeProjectSGLinkSet(
                own, load(GuidHelper::FromProto(node.project_id()), GuidHelper::FromProto(node.project_version()))));
            EXPECT_EQ(LinkSetShape(group), LinkSetShape(own)) << group.name();
        }
    }
}

// The project's own link set, not a staging walk: the null group id names
// its top.
TEST_F(LinkSetStoreTest, ANullGroupIdNamesTheTopOfTheProjectsOwnLinkSet)
{
    // The diffs apply in order to East[E1]: Bin is added, the top becomes East Wing, Attic is
    // added by the top's own id, Bin is removed again, and the last update names the top Renamed.
    // Attic has to come before that update, because afterwards the top no longer has East's id.
    const QUuid east = QUuid::createUuid(), other = QUuid::createUuid(), bin = QUuid::createUuid();
    const QUuid version = addVersion(east, "East", QUuid(), {"E1"}, {QUuid()},
                                     {addGroup(QUuid(), bin, "Bin"), renameGroup(QUuid(), "East Wing"),
                                      addGroup(east, QUuid::createUuid(), "Attic"), removeGroup(QUuid(), bin),
                                      updateGroupInfo(QUuid(), other, "Renamed")});
    q4pb::ProjectSGLinkSet set;
    ASSERT_TRUE(links->ComputeProjectSGLinkSet(set, load(east, version)));
    EXPECT_EQ(LinkSetShape(set), "Renamed[E1]{Attic}");
    // On the project's own set the update really changes the top's id, unlike in a staging walk,
    // where a member's group keeps the id of its project.
    EXPECT_EQ(GuidHelper::FromProto(set.group_id()), other);
}

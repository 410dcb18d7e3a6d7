// Link diffs executed and undone on in-memory link sets: every diff type,
// the mended cases, a random editor-like sequence and the index walk.

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "CommandsTestSupport.h"
#include "LinkCommandHelper.h"
#include "ProjectDiff_Link.pb.h"
#include "TaggedGuidList.pb.h"

using namespace CommandsTest;
using Link = q4pb::ProjectDiff_Link;

namespace {

// Fixed ids: the top group r, groups g1, g2 (with g3 inside) and models.
const QUuid r{"{00000000-0000-0000-0000-0000000000a0}"};
const QUuid g1{"{00000000-0000-0000-0000-0000000000a1}"};
const QUuid g2{"{00000000-0000-0000-0000-0000000000a2}"};
const QUuid g3{"{00000000-0000-0000-0000-0000000000a3}"};
// Not in the sample: used as a group to be created or as one that cannot be found.
const QUuid g4{"{00000000-0000-0000-0000-0000000000a4}"};
const QUuid ma{"{00000000-0000-0000-0000-0000000000b1}"};
const QUuid mb{"{00000000-0000-0000-0000-0000000000b2}"};
const QUuid mc{"{00000000-0000-0000-0000-0000000000b3}"};
const QUuid md{"{00000000-0000-0000-0000-0000000000b4}"};
// Not in the sample: used as a model to be added or as one that cannot be found.
const QUuid me{"{00000000-0000-0000-0000-0000000000b5}"};

// Gives a group without links or subgroups; callers add those afterwards.
q4pb::ProjectSGLinkSet group(const QUuid& id, const QString& name)
{
    q4pb::ProjectSGLinkSet set;
    GuidHelper::ToProto(id, set.mutable_group_id());
    set.set_name(name.toStdString());
    return set;
}

// R[A]{G1[B], G2[C]{G3[D]}}
q4pb::ProjectSGLinkSet sample()
{
    q4pb::ProjectSGLinkSet top = group(r, "R");
    *top.add_link() = MakeLink(ma, "A");
    // The group is assigned before its link is added, because the assignment replaces the whole
    // message, links included.
    q4pb::ProjectSGLinkSet* first = top.add_link_group();
    *first = group(g1, "G1");
    *first->add_link() = MakeLink(mb, "B");
    q4pb::ProjectSGLinkSet* second = top.add_link_group();
    *second = group(g2, "G2");
    *second->add_link() = MakeLink(mc, "C");
    q4pb::ProjectSGLinkSet* third = second->add_link_group();
    *third = group(g3, "G3");
    *third->add_link() = MakeLink(md, "D");
    return top;
}

// A null id is written like any other and keeps its place in the path, where it stands for the
// project group of the context when it comes first.
void addPath(google::protobuf::RepeatedPtrField<q4pb::Guid>* path, std::initializer_list<QUuid> ids)
{
    for (const QUuid& id : ids)
        GuidHelper::ToProto(id, path->Add());
}

// Names run parallel to the ids of a path: the third name belongs to the third id. A list shorter
// than the path leaves the last ids without a name.
void addNames(google::protobuf::RepeatedPtrField<std::string>* names, std::initializer_list<const char*> texts)
{
    for (const char* text : texts)
        *names->Add() = text;
}

// The link part exists before fill is called, so a filler only has to set the type and the fields
// of that type.
q4pb::ProjectDiff linkDiff(const std::function<void(Link&)>& fill)
{
    q4pb::ProjectDiff diff = MakeDiff(q4pb::ProjectDiff::LINK_COMMAND_HELPER);
    fill(*diff.mutable_project_diff_link());
    return diff;
}

// Each run gets a new context around the caller's set, so nothing the helper caches in a context
// passes from one diff to the next. The random session below keeps one context instead, to test
// just that.
struct LinkDiffTest : ::testing::Test {
    void run(q4pb::ProjectSGLinkSet& set, const q4pb::ProjectDiff& diff, bool undo, const QUuid& projectId = QUuid())
    {
        // The context holds a pointer to the set, and the diff changes the caller's set in place.
        LCHContext context(&set, projectId);
        manager.ExecuteProjectDiff(diff, undo, &context);
    }
    CommandManager manager{nullptr, User()};
};

// One diff and the shapes of the tree after executing it on the sample and after undoing it on the
// result.
struct DiffCase {
    const char* what;
    std::function<void(Link&)> fill;
    const char* afterExecute;
    const char* afterUndo;  // null: the sample again
};

// What LinkSetShape prints for sample() in its stored order. Change both together, since most undo
// checks compare against this text.
const char* const kSample = "R[A]{G1[B],G2[C]{G3[D]}}";

}  // namespace

// Undo runs on the set that execute left and with the same diff, so a case also shows whether the
// diff carries enough to go back. Most cases return to the sample; the two that name another
// afterUndo do not.
TEST_F(LinkDiffTest, EveryDiffTypeExecutesAndUndoes)
{
    const DiffCase cases[] = {
        {"add a link", [](Link& l) {
             // The path runs from the top group to the group that takes the link, so E is placed
             // in G2 behind C.
             l.set_diff_type(Link::ADD_LINK);
             *l.mutable_add_link()->mutable_link() = MakeLink(me, "E");
             addPath(l.mutable_add_link()->mutable_path(), {r, g2});
         }, "R[A]{G1[B],G2[C,E]{G3[D]}}", nullptr},
        {"add a link into a group to create", [](Link& l) {
             l.set_diff_type(Link::ADD_LINK);
             *l.mutable_add_link()->mutable_link() = MakeLink(me, "E");
             // The path starts at the project group and finds G2, but g4 does not exist, so a
             // group is created for it with the third name, "New". Undo takes out the link E and
             // leaves the created group behind, empty.
             addPath(l.mutable_add_link()->mutable_path(), {QUuid(), g2, g4});
             addNames(l.mutable_add_link()->mutable_name_path(), {"", "G2", "New"});
         }, "R[A]{G1[B],G2[C]{G3[D],New[E]}}", "R[A]{G1[B],G2[C]{G3[D],New}}"},
        {"add a link already linked elsewhere", [](Link& l) {
             l.set_diff_type(Link::ADD_LINK);
             *l.mutable_add_link()->mutable_link() = MakeLink(md, "D again");
             // Model md is already linked in G3, so nothing is added to G1. Undo then finds no
             // such link in G1 and must leave the D in G3 alone.
             addPath(l.mutable_add_link()->mutable_path(), {g1});
         }, kSample, nullptr},
        {"remove a link", [](Link& l) {
             l.set_diff_type(Link::REMOVE_LINK);
             // The group id and the whole link are both in the diff, so it says what to put back
             // on undo and where.
             GuidHelper::ToProto(g1, l.mutable_remove_link()->mutable_group_id());
             *l.mutable_remove_link()->mutable_link() = MakeLink(mb, "B");
         }, "R[A]{G1,G2[C]{G3[D]}}", nullptr},
        {"update a link", [](Link& l) {
             // Both links name model mc; the tree shows the name C2 after execute and the C of the
             // undo link after undo.
             l.set_diff_type(Link::UPDATE_LINK);
             *l.mutable_update_link()->mutable_link() = MakeLink(mc, "C2");
             *l.mutable_update_link()->mutable_undo_link() = MakeLink(mc, "C");
         }, "R[A]{G1[B],G2[C2]{G3[D]}}", nullptr},
        {"move a link", [](Link& l) {
             l.set_diff_type(Link::MOVE_LINK);
             GuidHelper::ToProto(g3, l.mutable_move_link()->mutable_group_id());
             GuidHelper::ToProto(md, l.mutable_move_link()->mutable_scene_graph_id());
             // The group id above is where the link comes from and path_after where it goes: D
             // leaves G3 for G1, and undo takes it the other way.
             addPath(l.mutable_move_link()->mutable_path_after(), {g1});
         }, "R[A]{G1[B,D],G2[C]{G3}}", nullptr},
        {"rename a group", [](Link& l) {
             l.set_diff_type(Link::RENAME_LINK_GROUP);
             GuidHelper::ToProto(g1, l.mutable_rename_link_group()->mutable_group_id());
             l.mutable_rename_link_group()->set_name("First");
             l.mutable_rename_link_group()->set_undo_name("G1");
         }, "R[A]{First[B],G2[C]{G3[D]}}", nullptr},
        {"move a group", [](Link& l) {
             l.set_diff_type(Link::MOVE_LINK_GROUP);
             // The old parent is kept in the diff, which tells undo where G3 came from. The group
             // moves with its links, so D goes along.
             GuidHelper::ToProto(g2, l.mutable_move_link_group()->mutable_parent_group_id());
             GuidHelper::ToProto(g3, l.mutable_move_link_group()->mutable_group_id());
             addPath(l.mutable_move_link_group()->mutable_path_after(), {r, g1});
         }, "R[A]{G1[B]{G3[D]},G2[C]}", nullptr},
        {"remove a group", [](Link& l) {
             l.set_diff_type(Link::REMOVE_LINK_GROUP);
             GuidHelper::ToProto(g2, l.mutable_remove_link_group()->mutable_parent_group_id());
             // The removed group is stored with its links, because undo rebuilds it from the diff:
             // without D in here G3 would come back empty.
             q4pb::ProjectSGLinkSet removed = group(g3, "G3");
             *removed.add_link() = MakeLink(md, "D");
             *l.mutable_remove_link_group()->mutable_link_set() = removed;
         }, "R[A]{G1[B],G2[C]}", nullptr},
        {"add a group", [](Link& l) {
             l.set_diff_type(Link::ADD_LINK_GROUP);
             addPath(l.mutable_add_link_group()->mutable_path(), {g1});
             *l.mutable_add_link_group()->mutable_link_set() = group(g4, "G4");
         }, "R[A]{G1[B]{G4},G2[C]{G3[D]}}", nullptr},
        {"add a group whose id exists below the target", [](Link& l) {
             // Execute finds g3 below G2 already and leaves it as it is, with its old name. Undo
             // goes by the id and removes that group together with D, so this case does not return
             // to the sample.
             l.set_diff_type(Link::ADD_LINK_GROUP);
             addPath(l.mutable_add_link_group()->mutable_path(), {g2});
             *l.mutable_add_link_group()->mutable_link_set() = group(g3, "Other");
         }, kSample, "R[A]{G1[B],G2[C]}"},
        {"update group info", [](Link& l) {
             // The two infos carry no links or subgroups, yet C and G3 stay in the group: the
             // update touches the group's own data and not its contents.
             l.set_diff_type(Link::UPDATE_LINK_GROUP_INFO);
             GuidHelper::ToProto(g2, l.mutable_update_link_group_info()->mutable_group_id());
             *l.mutable_update_link_group_info()->mutable_group_info() = group(g2, "Info");
             *l.mutable_update_link_group_info()->mutable_undo_group_info() = group(g2, "G2");
         }, "R[A]{G1[B],Info[C]{G3[D]}}", nullptr},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sample for each case, so no case sees what an earlier one left.
        q4pb::ProjectSGLinkSet set = sample();
        const q4pb::ProjectDiff diff = linkDiff(c.fill);
        run(set, diff, false);
        EXPECT_EQ(LinkSetShape(set), c.afterExecute);
        run(set, diff, true);
        EXPECT_EQ(LinkSetShape(set), c.afterUndo ? c.afterUndo : kSample);
    }
}

TEST_F(LinkDiffTest, WithoutAContextTheStagingSetIsChanged)
{
    LinkCommandHelper* helper = manager.GetLinkCommandHelper();
    // The run below passes a null context, and the helper then works on this set of its own
    // instead of one given by the caller.
    helper->stagingSGLinkSet = sample();
    manager.ExecuteProjectDiff(linkDiff([](Link& l) {
                                   l.set_diff_type(Link::RENAME_LINK_GROUP);
                                   GuidHelper::ToProto(g3, l.mutable_rename_link_group()->mutable_group_id());
                                   l.mutable_rename_link_group()->set_name("Third");
                               }),
                               false, nullptr);
    EXPECT_EQ(LinkSetShape(helper->stagingSGLinkSet), "R[A]{G1[B],G2[C]{Third[D]}}");
}

TEST_F(LinkDiffTest, RemovingALinkTakesEveryVersionOfItFromTheFirstGroupHoldingIt)
{
    q4pb::ProjectSGLinkSet set = sample();
    q4pb::ProjectSGLink again = MakeLink(mc, "C other version");
    *set.mutable_link_group(1)->add_link() = again;
    *set.mutable_link_group(1)->mutable_link_group(0)->add_link() = MakeLink(mc, "C in G3");
    // The diff names no group, so the helper has to search for one that holds the model.
    run(set, linkDiff([](Link& l) {
            l.set_diff_type(Link::REMOVE_LINK);
            *l.mutable_remove_link()->mutable_link() = MakeLink(mc, "C");
        }),
        false);
    // G2 held two links to mc with different versions and both are gone. G3 lies inside G2 and is
    // reached later, so its link to the same model stays.
    EXPECT_EQ(LinkSetShape(set), "R[A]{G1[B],G2{G3[D,C in G3]}}");
}

TEST_F(LinkDiffTest, ANullStartElementMeansTheContextsProjectGroup)
{
    q4pb::ProjectSGLinkSet set = sample();
    const q4pb::ProjectDiff diff = linkDiff([](Link& l) {
        l.set_diff_type(Link::ADD_LINK);
        *l.mutable_add_link()->mutable_link() = MakeLink(me, "E");
        // The path is a single null id and the context's project is g2, so E goes into G2 and not
        // into the top group R.
        addPath(l.mutable_add_link()->mutable_path(), {QUuid()});
    });
    run(set, diff, false, g2);
    EXPECT_EQ(LinkSetShape(set), "R[A]{G1[B],G2[C,E]{G3[D]}}");
}

TEST_F(LinkDiffTest, DiffsThatWouldCorruptTheSetChangeNothing)
{
    // A move to where the thing already is changes nothing silently; the
    // other cases warn.
    const std::pair<const char*, std::function<void(Link&)>> cases[] = {
        {"add a link with an empty path", [](Link& l) {
             l.set_diff_type(Link::ADD_LINK);
             *l.mutable_add_link()->mutable_link() = MakeLink(me, "E");
         }},
        {"add a link whose new group has no name", [](Link& l) {
             l.set_diff_type(Link::ADD_LINK);
             *l.mutable_add_link()->mutable_link() = MakeLink(me, "E");
             // g4 would have to be created, but the name list ends after G1. The whole diff is
             // dropped, so E is not placed in G1 either.
             addPath(l.mutable_add_link()->mutable_path(), {g1, g4});
             addNames(l.mutable_add_link()->mutable_name_path(), {"G1"});
         }},
        {"add a group with an empty path", [](Link& l) {
             l.set_diff_type(Link::ADD_LINK_GROUP);
             *l.mutable_add_link_group()->mutable_link_set() = group(g4, "G4");
         }},
        {"move a link to the group holding it", [](Link& l) {
             // Source and target are both g1, so there is nothing to do and nothing to warn about.
             l.set_diff_type(Link::MOVE_LINK);
             GuidHelper::ToProto(g1, l.mutable_move_link()->mutable_group_id());
             GuidHelper::ToProto(mb, l.mutable_move_link()->mutable_scene_graph_id());
             addPath(l.mutable_move_link()->mutable_path_after(), {g1});
         }},
        {"move a group to its own parent", [](Link& l) {
             l.set_diff_type(Link::MOVE_LINK_GROUP);
             GuidHelper::ToProto(g2, l.mutable_move_link_group()->mutable_parent_group_id());
             GuidHelper::ToProto(g3, l.mutable_move_link_group()->mutable_group_id());
             addPath(l.mutable_move_link_group()->mutable_path_after(), {g2});
         }},
        {"move a group into itself", [](Link& l) {
             l.set_diff_type(Link::MOVE_LINK_GROUP);
             GuidHelper::ToProto(r, l.mutable_move_link_group()->mutable_parent_group_id());
             GuidHelper::ToProto(g2, l.mutable_move_link_group()->mutable_group_id());
             // The target path leads through the moved group itself to a new group in it. The move
             // is refused before that group is created, so "New" does not appear in the tree.
             addPath(l.mutable_move_link_group()->mutable_path_after(), {g2, g4});
             addNames(l.mutable_move_link_group()->mutable_name_path_after(), {"G2", "New"});
         }},
        {"move a group into its descendant", [](Link& l) {
             l.set_diff_type(Link::MOVE_LINK_GROUP);
             GuidHelper::ToProto(r, l.mutable_move_link_group()->mutable_parent_group_id());
             GuidHelper::ToProto(g2, l.mutable_move_link_group()->mutable_group_id());
             // G3 lies inside G2: moving G2 there would cut both off from the top group.
             addPath(l.mutable_move_link_group()->mutable_path_after(), {g3});
         }},
        {"remove a group of a missing parent", [](Link& l) {
             l.set_diff_type(Link::REMOVE_LINK_GROUP);
             // G3 does exist, under G2, but the parent named here does not, and the group is not
             // looked for elsewhere.
             GuidHelper::ToProto(g4, l.mutable_remove_link_group()->mutable_parent_group_id());
             *l.mutable_remove_link_group()->mutable_link_set() = group(g3, "G3");
         }},
        {"update a missing link", [](Link& l) {
             l.set_diff_type(Link::UPDATE_LINK);
             *l.mutable_update_link()->mutable_link() = MakeLink(me, "E");
             *l.mutable_update_link()->mutable_undo_link() = MakeLink(me, "E");
         }},
    };
    for (const auto& [what, fill] : cases) {
        SCOPED_TRACE(what);
        q4pb::ProjectSGLinkSet set = sample();
        MessageLog log;
        run(set, linkDiff(fill), false);
        EXPECT_EQ(LinkSetShape(set), kSample);
        // Found by the wording of the titles, so the two silent cases must keep "holding it" and
        // "own parent" in theirs, and no other title may contain these words.
        const bool alreadyThere = QByteArray(what).contains("holding it") || QByteArray(what).contains("own parent");
        EXPECT_EQ(log.messages().isEmpty(), alreadyThere);
    }
    // The "no name" case warns with the path dump.
    q4pb::ProjectSGLinkSet set = sample();
    MessageLog log;
    // Taken by position: the case without a name has to stay second in the list.
    run(set, linkDiff(cases[1].second), false);
    ASSERT_FALSE(log.containing("getOrCreateLinkSetFromGroupPath() failed for namePath G1").isEmpty());
    // The failure is reported twice in different words, once for the path and once by the caller;
    // the caller's message must come exactly once.
    EXPECT_EQ(log.containing("addLink() getOrCreateLinkSetFromGroupPath failed").size(), 1);
}

TEST_F(LinkDiffTest, FailedLookupsWarnWithTheirTexts)
{
    q4pb::ProjectSGLinkSet set = sample();
    MessageLog log;
    // Run as an undo, and still the warning names the group by "New name", the name that execute
    // would have given it.
    run(set, linkDiff([](Link& l) {
            l.set_diff_type(Link::RENAME_LINK_GROUP);
            GuidHelper::ToProto(g4, l.mutable_rename_link_group()->mutable_group_id());
            l.mutable_rename_link_group()->set_name("New name");
            l.mutable_rename_link_group()->set_undo_name("Old name");
        }),
        true);
    // The link part has a model that is nowhere in the set, and neither group nor target path; the
    // search for the model fails first and gives the warning.
    run(set, linkDiff([](Link& l) {
            l.set_diff_type(Link::MOVE_LINK);
            GuidHelper::ToProto(me, l.mutable_move_link()->mutable_scene_graph_id());
        }),
        false);
    // One log spans both runs, so this checks their order as well as the texts.
    EXPECT_EQ(log.messages(), (QStringList{
                                  "\"LinkCommandHelper::renameLinkGroup()  could not find group New name\"",
                                  "\"LinkCommandHelper::moveLink()  GroupContainingModel not found\"",
                              }));
    EXPECT_EQ(LinkSetShape(set), kSample);
}

// Makes up to 300 random valid edits, checks the helper's index after each, then undoes them from
// last to first. Every diff is built from the current tree, so none of them should be refused.
TEST_F(LinkDiffTest, ARandomEditingSessionUndoneInReverseGivesBackTheSet)
{
    // The seed is fixed, so the same choices are drawn on every run and a failure can be repeated;
    // the model and group ids still differ.
    std::mt19937 random(20261215);
    // Gives 0 to n - 1; n must be above zero, because the remainder is taken by it.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    q4pb::ProjectSGLinkSet set = sample();
    // Compared with siblings sorted, since undo may put a link or group back at another place
    // among its siblings.
    const QString original = LinkSetShape(set, true);
    int serial = 0;

    // Every group with its path from the top (the top's path is itself).
    struct Place {
        // Points into the set, so a Place is good only until the set changes; that is why every
        // step collects the places again.
        q4pb::ProjectSGLinkSet* group;
        QList<QUuid> path;
    };
    // Declared as a std::function so that the lambda can call itself. The path is passed by value:
    // each child extends its own copy, and siblings do not see each other's ids.
    std::function<void(q4pb::ProjectSGLinkSet&, QList<QUuid>, QList<Place>&)> collect =
        [&](q4pb::ProjectSGLinkSet& g, QList<QUuid> path, QList<Place>& out) {
            path << GuidHelper::FromProto(g.group_id());
            out << Place{&g, path};
            for (q4pb::ProjectSGLinkSet& child : *g.mutable_link_group())
                collect(child, path, out);
        };
    const auto toPath = [](const QList<QUuid>& ids, google::protobuf::RepeatedPtrField<q4pb::Guid>* out) {
        for (const QUuid& id : ids)
            GuidHelper::ToProto(id, out->Add());
    };

    // One context for the whole session, as in a replay: the helper's index
    // of linked models must always agree with the set when it is in use.
    LCHContext session(&set, QUuid());
    const auto checkIndex = [&] {
        // The helper may mark the index as out of date; its contents then mean nothing and are not
        // compared.
        if (!session.linkedModelsValid)
            return;
        // Rebuilt from the tree itself, independent of the helper. As it is a set, a model linked
        // twice counts once, just as in the index.
        QSet<QUuid> walked;
        std::function<void(const q4pb::ProjectSGLinkSet&)> walk = [&](const q4pb::ProjectSGLinkSet& g) {
            for (const q4pb::ProjectSGLink& l : g.link())
                walked.insert(GuidHelper::FromProto(l.scene_graph_id()));
            for (const q4pb::ProjectSGLinkSet& child : g.link_group())
                walk(child);
        };
        walk(set);
        ASSERT_EQ(session.linkedModels, walked);
    };
    QList<q4pb::ProjectDiff> done;
    for (int step = 0; step < 300; ++step) {
        QList<Place> places;
        collect(set, {}, places);
        // There is always at least the top group to pick, as no step removes it.
        const Place& at = places[pick(places.size())];
        const QUuid atId = at.path.last();
        q4pb::ProjectDiff diff = MakeDiff(q4pb::ProjectDiff::LINK_COMMAND_HELPER);
        Link& l = *diff.mutable_project_diff_link();
        const QString name = QStringLiteral("n%1").arg(++serial);
        switch (pick(8)) {
        case 0:
            l.set_diff_type(Link::ADD_LINK);
            *l.mutable_add_link()->mutable_link() = MakeLink(QUuid::createUuid(), name);
            // The model id is new, so the add cannot be refused as already linked. The path
            // includes the top group and ends with the picked one.
            toPath(at.path, l.mutable_add_link()->mutable_path());
            break;
        case 1:
            // An empty group has no link to remove; continue goes on to the next step, and the
            // diff begun above is dropped.
            if (at.group->link_size() == 0)
                continue;
            l.set_diff_type(Link::REMOVE_LINK);
            GuidHelper::ToProto(atId, l.mutable_remove_link()->mutable_group_id());
            *l.mutable_remove_link()->mutable_link() = at.group->link(pick(at.group->link_size()));
            break;
        case 2: {
            if (at.group->link_size() == 0)
                continue;
            const q4pb::ProjectSGLink& old = at.group->link(pick(at.group->link_size()));
            // The link is copied into both fields before the name is changed in one of them, so
            // undo has the old name to return to.
            l.set_diff_type(Link::UPDATE_LINK);
            *l.mutable_update_link()->mutable_undo_link() = old;
            *l.mutable_update_link()->mutable_link() = old;
            l.mutable_update_link()->mutable_link()->set_name(name.toStdString());
            break;
        }
        case 3: {
            const Place& to = places[pick(places.size())];
            // A move needs a link and a different group; within the same group it would change
            // nothing.
            if (at.group->link_size() == 0 || to.group == at.group)
                continue;
            l.set_diff_type(Link::MOVE_LINK);
            GuidHelper::ToProto(atId, l.mutable_move_link()->mutable_group_id());
            *l.mutable_move_link()->mutable_scene_graph_id() =
                at.group->link(pick(at.group->link_size())).scene_graph_id();
            toPath(to.path, l.mutable_move_link()->mutable_path_after());
            break;
        }
        case 4:
            l.set_diff_type(Link::RENAME_LINK_GROUP);
            GuidHelper::ToProto(atId, l.mutable_rename_link_group()->mutable_group_id());
            l.mutable_rename_link_group()->set_name(name.toStdString());
            // The present name is stored before the diff runs, because afterwards it is gone from
            // the set.
            l.mutable_rename_link_group()->set_undo_name(at.group->name());
            break;
        case 5:
            l.set_diff_type(Link::ADD_LINK_GROUP);
            toPath(at.path, l.mutable_add_link_group()->mutable_path());
            *l.mutable_add_link_group()->mutable_link_set() = group(QUuid::createUuid(), name);
            break;
        case 6: {
            // The top group's path has one element, itself, so it has no parent to be moved from.
            if (at.path.size() < 2)
                continue;
            const Place& to = places[pick(places.size())];
            // The last id of the path is the group, the one before it the parent: for r, g2, g3
            // the parent is g2.
            const QUuid parent = at.path[at.path.size() - 2];
            // A target whose path contains the group is the group itself or lies below it; such a
            // move is refused with a warning, which would end the test. A move to the present
            // parent would change nothing.
            if (to.path.contains(atId) || to.path.last() == parent)
                continue;
            l.set_diff_type(Link::MOVE_LINK_GROUP);
            GuidHelper::ToProto(parent, l.mutable_move_link_group()->mutable_parent_group_id());
            GuidHelper::ToProto(atId, l.mutable_move_link_group()->mutable_group_id());
            toPath(to.path, l.mutable_move_link_group()->mutable_path_after());
            break;
        }
        case 7:
            // Only about one in three of these picks removes the group, since each removal takes
            // the whole subtree with it. The second number is drawn only when the group is not the
            // top one.
            if (at.path.size() < 2 || pick(3) != 0)
                continue;
            l.set_diff_type(Link::REMOVE_LINK_GROUP);
            GuidHelper::ToProto(at.path[at.path.size() - 2], l.mutable_remove_link_group()->mutable_parent_group_id());
            *l.mutable_remove_link_group()->mutable_link_set() = *at.group;
            break;
        }
        // A new log for each step, so a message can be traced to the diff that caused it.
        MessageLog log;
        manager.ExecuteProjectDiff(diff, false, &session);
        ASSERT_TRUE(log.messages().isEmpty()) << log.messages().join("\n").toStdString();
        checkIndex();
        // Only diffs that ran are kept; skipped steps never get here and so are not undone.
        done << diff;
    }
    // Guards against a session in which most steps were skipped: at least 151 of the 300 must have
    // run.
    ASSERT_GT(done.size(), 150);
    EXPECT_NE(LinkSetShape(set, true), original);
    // The last edit is undone first, because each undo expects the tree as its own execute left
    // it: a link added to a new group must go before that group does.
    for (int i = done.size() - 1; i >= 0; --i) {
        // The same context as in the first half, so the index also has to follow the undo of every
        // diff type.
        manager.ExecuteProjectDiff(done[i], true, &session);
        checkIndex();
    }
    EXPECT_EQ(LinkSetShape(set, true), original);
}

TEST_F(LinkDiffTest, TheIndexGivesPathsNamesAndTags)
{
    q4pb::ProjectSGLinkSet set = sample();
    q4pb::StaticTag* tag = set.mutable_link_group(0)->add_tag();
    tag->set_tag_name("Level");
    tag->set_tag_value("3");
    // Model C linked a second time, in G3, under another name and tag.
    q4pb::ProjectSGLink again = MakeLink(mc, "C in G3");
    q4pb::StaticTag* linkTag = again.add_tag();
    linkTag->set_tag_name("Trade");
    linkTag->set_tag_value("Steel");
    // The link in G2 gets a tag of the same name but another value, so the test can tell whether
    // both are kept.
    q4pb::StaticTag* firstTag = set.mutable_link_group(1)->mutable_link(0)->add_tag();
    firstTag->set_tag_name("Trade");
    firstTag->set_tag_value("Concrete");
    *set.mutable_link_group(1)->mutable_link_group(0)->add_link() = again;

    LinkCommandHelper::PathTable paths;
    LinkCommandHelper::NameTable names;
    LinkCommandHelper::TagTable tags;
    // The three tables are filled by the call; the empty list is the path above the top group.
    LinkCommandHelper::IndexLinkGroupTree(set, {}, paths, names, tags);
    // A path holds the ids above the entry and not the entry itself, so the top group has none.
    EXPECT_EQ(paths.value(r), QList<QUuid>{});
    EXPECT_EQ(paths.value(g1), QList<QUuid>{r});
    EXPECT_EQ(paths.value(g3), (QList<QUuid>{r, g2}));
    EXPECT_EQ(paths.value(ma), QList<QUuid>{r});
    EXPECT_EQ(paths.value(md), (QList<QUuid>{r, g2, g3}));
    // Model mc is linked in G2 and again in G3. The table has one path per id and the later link
    // wins, which is the one in G3; the name below follows the same rule.
    EXPECT_EQ(paths.value(mc), (QList<QUuid>{r, g2, g3}));
    EXPECT_EQ(names.value(mc), "C in G3");
    EXPECT_EQ(names.value(g2), "G2");
    EXPECT_EQ(tags.values(g1), QList<InternedTag>{InternedTag("Level", "3")});
    // Unlike paths and names, tags add up over all links to a model. They are sorted by value here
    // so that the order in which the table returns them does not matter.
    QList<InternedTag> modelTags = tags.values(mc);
    std::sort(modelTags.begin(), modelTags.end(),
              [](const InternedTag& a, const InternedTag& b) { return a.GetValue() < b.GetValue(); });
    EXPECT_EQ(modelTags, (QList<InternedTag>{InternedTag("Trade", "Concrete"), InternedTag("Trade", "Steel")}));
    // Four groups and four models; mc counts once although it is linked twice. The count also
    // shows that r has an entry, which its empty path alone would not.
    EXPECT_EQ(paths.size(), 8);
}

TEST_F(LinkDiffTest, TheDumpIndentsGroupsByFiveBlanks)
{
    q4pb::ProjectSGLinkSet set = group(r, "R");
    q4pb::ProjectSGLink link = MakeLink(ma, "A");
    // MakeLink gives a random version, and the dump prints it, so it is replaced by a fixed one.
    GuidHelper::ToProto(QUuid("{00000000-0000-0000-0000-00000000000c}"), link.mutable_scene_graph_version());
    *set.add_link() = link;
    *set.add_link_group() = group(g1, "G1");
    QString text;
    // The last argument is the indentation to start with: empty, so the top group stands at the
    // left edge.
    LinkCommandHelper::dumpLinkSet(text, set, QString());
    // A link is printed with its name and version, a group with its name alone; both stand five
    // blanks further in than the group that holds them.
    EXPECT_EQ(text, "R\n     A {00000000-0000-0000-0000-00000000000c}\n     G1\n");
}

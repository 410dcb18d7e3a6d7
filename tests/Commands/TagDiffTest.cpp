// Tag diffs run through the command manager on a loaded scene and on roots
// that are not loaded, the rename tables and the tag snapshot.

#include <functional>

#include <gtest/gtest.h>

#include "Basic_SceneGraphManager.h"
#include "CommandsTestSupport.h"
#include "DynamicTagManager.h"
#include "MeshNode.h"
#include "ProjectDiff_Tag.pb.h"
#include "ProjectPersistenceTestSupport.h"
#include "SceneGraphRootNode.h"
#include "TagChangeLog.h"
#include "TagCommandHelper.h"

using namespace CommandsTest;
using Tag = q4pb::ProjectDiff_Tag;

namespace {

// Builds a node, gives it its name and guid, and then hangs it under the parent, so the node
// already carries its final guid when it joins the tree. The caller gets a plain pointer for later
// lookups; nothing in these tests deletes a node through it.
template <typename T>
T* Add(SceneGraphNode* parent, const QString& name, const QUuid& guid)
{
    T* node = new T;
    node->SetName(name);
    node->SetGuid(guid);
    parent->AddChild(node);
    return node;
}

void SetStatic(q4pb::StaticTag* out, const char* name, const char* value)
{
    out->set_tag_name(name);
    out->set_tag_value(value);
}

// Appends one assignment to the list: a tag, the root it applies to and the nodes below that root.
// Repeated calls add further entries, which is how a single diff can cover two roots. With an
// empty node list the entry still names the tag and the root. The returned pointer belongs to the
// list.
q4pb::StaticTagAssignment* Assign(google::protobuf::RepeatedPtrField<q4pb::StaticTagAssignment>* list,
                                  const char* name, const char* value, const QUuid& root,
                                  const QList<QUuid>& nodes)
{
    q4pb::StaticTagAssignment* a = list->Add();
    SetStatic(a->mutable_static_tag(), name, value);
    GuidHelper::ToProto(root, a->mutable_root_node_id());
    for (const QUuid& node : nodes)
        GuidHelper::ToProto(node, a->add_node_id());
    return a;
}

// Fills a boolean dynamic tag with the key Dyn/value and the single condition Level 1. The mode is
// cast without a check, so pass a number the enum has: the update case below shows 0 read back as
// AND and 1 as OR.
void Dynamic(q4pb::DynamicTag* out, const char* value, int mode)
{
    SetStatic(out->mutable_key_tag(), "Dyn", value);
    out->set_dynamic_tag_type(q4pb::DynamicTag::BOOLEAN);
    out->set_boolean_mode(static_cast<q4pb::DynamicTag::BooleanMode>(mode));
    SetStatic(out->add_boolean_tag(), "Level", "1");
}

// manager root
//   model (a root of its own)
//     floor (Level 1)
//       wall, door
//     roof
struct TagDiffTest : ::testing::Test {
    // The member initializers have run by the time the constructor body starts, so the guids that
    // rebuild() hands to the nodes already exist. The manager made here has no persistence; the
    // snapshot test calls rebuild() again with one.
    TagDiffTest() { rebuild(); }
    ~TagDiffTest() override
    {
        reset();
    }
    // Drops the manager before the scene, then empties the state that outlives a fixture: the
    // dynamic tag, the change log and the rename tables. Without this, one test or case would see
    // the tags of the one before. Just Dyn/x is removed from the dynamic tags, so a test that
    // defines another key has to remove it as well. The first call, from the constructor, finds
    // both pointers null, which is harmless.
    void reset()
    {
        manager.reset();
        sg.reset();
        DynamicTagManager::Instance().RemoveDynamicTag(InternedTag("Dyn", "x"));
        TagChangeLog::Instance().Clear();
        TagCommandHelper::Renames().Clear();
    }
    // A fresh scene, log, rename tables and manager.
    void rebuild(PersistenceManager* persistence = nullptr, const User& user = User())
    {
        reset();
        sg = std::make_unique<Basic_SceneGraphManager>();
        // The same guids every time: a fresh copy of the same scene.
        model = Add<SceneGraphRootNode>(sg->GetRootNode(), "model", m);
        floor = Add<MeshNode>(model, "floor", guids[0]);
        wall = Add<MeshNode>(floor, "wall", guids[1]);
        door = Add<MeshNode>(floor, "door", guids[2]);
        roof = Add<MeshNode>(model, "roof", guids[3]);
        // Floor is the sole node that gets the tag directly. Wall and door have no entry of their
        // own and still report Level 1, because the lookup takes it from floor above them; roof
        // lies outside that branch.
        model->AddTagToNode(level1, floor->GetGuid());
        model->RegisterTag(level1);
        manager = std::make_unique<CommandManager>(persistence, user);
    }
    TagCommandHelper* helper()
    {
        // The helper is chosen by the type of the diff, so an otherwise blank tag diff is enough
        // to ask for it. The cast is unchecked and relies on that type mapping to
        // TagCommandHelper. Asking on each call keeps the result in step with the manager that
        // rebuild() replaces.
        return static_cast<TagCommandHelper*>(manager->GetCommandHelper(MakeDiff(q4pb::ProjectDiff::TAG_COMMAND_HELPER)));
    }
    // Runs the fill function at once, and some fills also prepare the scene, the log or the
    // dynamic tags. Call it after rebuild(), or that preparation is wiped out.
    q4pb::ProjectDiff diff(const std::function<void(Tag&)>& fill)
    {
        q4pb::ProjectDiff d = MakeDiff(q4pb::ProjectDiff::TAG_COMMAND_HELPER);
        fill(*d.mutable_project_diff_tag());
        return d;
    }
    // Answers the tag in effect on a node, including one that comes from a node above it, or
    // NullTag if there is none. The temporary tag merely supplies the name id of the category.
    InternedTag on(SceneGraphNode* node, const char* category = "Level")
    {
        return model->FindTagByName(InternedTag(category, "").GetNameId(), node, false);
    }
    // A root or tag the log does not hold reads as an empty set, because operator[] inserts one.
    // The look therefore adds keys to the log, which is why the snapshot test compares whole
    // entries through value() instead.
    const QSet<QUuid>& added(const QUuid& root, const InternedTag& tag)
    {
        return TagChangeLog::Instance().addedAssignments[root][tag];
    }
    const QSet<QUuid>& removed(const QUuid& root, const InternedTag& tag)
    {
        return TagChangeLog::Instance().removedAssignments[root][tag];
    }

    const QUuid m = QUuid::createUuid();
    // In order: floor, wall, door, roof. The guids stay fixed for the life of the fixture, so
    // diffs and snapshots made against one scene still find their nodes after rebuild().
    const QUuid guids[4] = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    std::unique_ptr<Basic_SceneGraphManager> sg;
    std::unique_ptr<CommandManager> manager;
    // These point into the current scene and are set anew by rebuild(); a copy taken before that
    // call must not be used after it.
    SceneGraphRootNode* model;
    MeshNode *floor, *wall, *door, *roof;
    const InternedTag level1{"Level", "1"}, level2{"Level", "2"};
    // No node in the scene gets the guid `unloaded`, so diffs for it can show up in the change log
    // but not on nodes. g1 and g2 stand for nodes below that root.
    const QUuid unloaded = QUuid::createUuid(), g1 = QUuid::createUuid(), g2 = QUuid::createUuid();
};

}  // namespace

// Each case gets a fresh scene, executes one diff, checks, undoes the same diff and checks again.
// The functions in the table reach the nodes through the fixture when they are called, not when
// the table is built, so they see the scene of their own case.
TEST_F(TagDiffTest, EachOperationExecutesAndUndoes)
{
    struct Case {
        const char* what;
        std::function<void(Tag&)> fill;
        std::function<void()> afterExecute;
        std::function<void()> afterUndo;
    };
    const InternedTag dyn("Dyn", "x"), zone("Zone", "A"), storey("Storey", "1");
    DynamicTagManager& dynamic = DynamicTagManager::Instance();
    const Case cases[] = {
        {"assign on a loaded root",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::ASSIGN_STATIC_TAG);
             Assign(t.mutable_static_tag_assignment(), "Level", "2", m, {door->GetGuid()});
             // The undo list names the value to put back: door goes from Level 1 to Level 2 and
             // back, while wall keeps the Level 1 it takes from floor.
             Assign(t.mutable_undo_static_tag_assignment(), "Level", "1", m, {door->GetGuid()});
         },
         [&] {
             EXPECT_EQ(on(door), level2);
             EXPECT_EQ(on(wall), level1);
             EXPECT_TRUE(added(m, level2).contains(door->GetGuid()));
         },
         [&] {
             EXPECT_EQ(on(door), level1);
             EXPECT_EQ(on(wall), level1);
             // Looking at the tag in effect would not show a leftover entry, so the index is
             // checked too. The log must also hold the undone assignment as a removal.
             EXPECT_FALSE(model->TagIndex().value(level2).contains(door->GetGuid()));
             EXPECT_TRUE(removed(m, level2).contains(door->GetGuid()));
         }},
        {"assign on a root that is not loaded",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::ASSIGN_STATIC_TAG);
             // There is no undo list here, so the undo has to work from the forward list: g1 and
             // g2 leave the added set and appear in the removed set.
             Assign(t.mutable_static_tag_assignment(), "Level", "2", unloaded, {g1, g2});
         },
         [&] {
             EXPECT_EQ(added(unloaded, level2), (QSet<QUuid>{g1, g2}));
             EXPECT_TRUE(TagChangeLog::Instance().addedTags[unloaded].contains(level2));
             EXPECT_EQ(on(door), level1);
         },
         [&] {
             EXPECT_TRUE(added(unloaded, level2).isEmpty());
             EXPECT_EQ(removed(unloaded, level2), (QSet<QUuid>{g1, g2}));
         }},
        {"unassign a category on a loaded root",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::UNASSIGN_STATIC_TAG);
             t.add_tag_category_name("Level");
             Assign(t.mutable_static_tag_assignment(), "Level", "", m, {door->GetGuid()});
             Assign(t.mutable_undo_static_tag_assignment(), "Level", "1", m, {door->GetGuid()});
         },
         [&] {
             // Door never had a Level entry of its own, so unassigning must hide the value that
             // comes from floor. Wall, under the same floor, still shows Level 1.
             EXPECT_EQ(on(door), NullTag);
             EXPECT_EQ(on(wall), level1);
         },
         [&] { EXPECT_EQ(on(door), level1); }},
        {"unassign a category on a root that is not loaded",
         [&](Tag& t) {
             // Seeds the log as though g1 and g2 had been assigned earlier. Executing moves g1 to
             // the removed set and leaves g2; undoing puts g1 back beside it.
             TagChangeLog::Instance().addedAssignments[unloaded][level2] = {g1, g2};
             t.set_tag_diff_type(Tag::UNASSIGN_STATIC_TAG);
             t.add_tag_category_name("Level");
             Assign(t.mutable_static_tag_assignment(), "Level", "", unloaded, {g1});
             Assign(t.mutable_undo_static_tag_assignment(), "Level", "2", unloaded, {g1});
         },
         [&] {
             EXPECT_EQ(added(unloaded, level2), QSet<QUuid>{g2});
             EXPECT_EQ(removed(unloaded, level2), QSet<QUuid>{g1});
         },
         [&] { EXPECT_EQ(added(unloaded, level2), (QSet<QUuid>{g1, g2})); }},
        {"create a dynamic tag",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::CREATE_DYNAMIC_TAG);
             Dynamic(t.mutable_dynamic_tag(), "x", 0);
         },
         [&] {
             EXPECT_TRUE(dynamic.IsDynamicTag(dyn));
             // The new key is looked up in the index of the manager's root node, not in that of
             // the model.
             EXPECT_TRUE(sg->GetRootNode()->TagIndex().contains(dyn));
         },
         [&] {
             EXPECT_FALSE(dynamic.IsDynamicTag(dyn));
             EXPECT_FALSE(sg->GetRootNode()->TagIndex().contains(dyn));
         }},
        {"delete a dynamic tag",
         [&](Tag& t) {
             q4pb::DynamicTag d;
             Dynamic(&d, "x", 0);
             // The tag has to be defined before it can be deleted. The diff carries the full
             // definition and not just the key, since the undo must define the tag again.
             InternedTag key;
             DynamicTagDefinition def;
             DynamicTagManager::DynamicTagFromProto(d, key, def);
             dynamic.SetDynamicTag(key, def);
             t.set_tag_diff_type(Tag::DELETE_DYNAMIC_TAG);
             *t.mutable_dynamic_tag() = d;
         },
         [&] { EXPECT_FALSE(dynamic.IsDynamicTag(dyn)); },
         [&] { EXPECT_TRUE(dynamic.IsDynamicTag(dyn)); }},
        {"update a dynamic tag",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::UPDATE_DYNAMIC_TAG);
             Dynamic(t.mutable_dynamic_tag_before(), "x", 0);
             Dynamic(t.mutable_dynamic_tag(), "x", 1);
             InternedTag key;
             DynamicTagDefinition def;
             DynamicTagManager::DynamicTagFromProto(t.dynamic_tag_before(), key, def);
             dynamic.SetDynamicTag(key, def);
         },
         [&] { EXPECT_EQ(dynamic.Definitions().value(dyn).booleanMode, DynamicTagDefinition::OR); },
         [&] { EXPECT_EQ(dynamic.Definitions().value(dyn).booleanMode, DynamicTagDefinition::AND); }},
        {"delete a static tag on a loaded root",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::DELETE_STATIC_TAG);
             // The assignment lists floor, the node that holds the tag. Deleting it there also
             // takes Level 1 from door, and the undo restores both through the same entry.
             Assign(t.mutable_static_tag_assignment(), "Level", "1", m, {floor->GetGuid()});
         },
         [&] {
             EXPECT_EQ(on(door), NullTag);
             EXPECT_FALSE(model->TagIndex().contains(level1));
             EXPECT_TRUE(TagChangeLog::Instance().removedTags[m].contains(level1));
         },
         [&] {
             EXPECT_EQ(on(door), level1);
             EXPECT_TRUE(model->TagIndex().value(level1).contains(floor->GetGuid()));
         }},
        {"delete a tag category on a root that is not loaded",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::DELETE_TAG_CATEGORY);
             Assign(t.mutable_static_tag_assignment(), "Level", "2", unloaded, {g1});
         },
         [&] {
             EXPECT_TRUE(TagChangeLog::Instance().removedTags[unloaded].contains(level2));
             EXPECT_FALSE(TagChangeLog::Instance().addedTags[unloaded].contains(level2));
         },
         [&] {
             EXPECT_FALSE(TagChangeLog::Instance().removedTags[unloaded].contains(level2));
             // The undo does not lead back to an empty log: the node listed in the diff is now
             // recorded as added.
             EXPECT_EQ(added(unloaded, level2), QSet<QUuid>{g1});
         }},
        {"rename a category",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::RENAME_TAG_CATEGORY);
             t.set_tag_category_name_before("Level");
             t.add_tag_category_name("Storey");
         },
         [&] {
             EXPECT_EQ(TagCommandHelper::Renames().categoryDisplayNames.value("Level"), "Storey");
             EXPECT_EQ(on(door), level1);  // names on nodes stay
         },
         [&] {
             EXPECT_TRUE(TagCommandHelper::Renames().categoryDisplayNames.isEmpty());
             EXPECT_TRUE(TagCommandHelper::Renames().categoryCanonicalNames.isEmpty());
         }},
        {"rename a value",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::RENAME_TAG_VALUE);
             t.set_tag_category_name_before("Level");
             t.set_tag_value_name_before("1");
             t.set_tag_value_name("One");
         },
         [&] {
             EXPECT_EQ(TagCommandHelper::Renames().valueDisplayNames.value({"Level", "1"}), "One");
             EXPECT_EQ(TagCommandHelper::Renames().valueCanonicalNames.value({"Level", "One"}), "1");
         },
         [&] { EXPECT_TRUE(TagCommandHelper::Renames().valueDisplayNames.isEmpty()); }},
        {"create static tags",
         [&](Tag& t) {
             t.set_tag_diff_type(Tag::CREATE_STATIC_TAG);
             SetStatic(t.add_new_static_tag(), "Zone", "A");
         },
         [&] { EXPECT_TRUE(sg->GetRootNode()->TagIndex().contains(zone)); },
         [&] { EXPECT_FALSE(sg->GetRootNode()->TagIndex().contains(zone)); }},
        {"clone a static tag",
         [&](Tag& t) {
             // Roof holds Storey 1 before the clone runs. The clone gives door Storey 1 beside its
             // Level 1, and the undo removes the target tag from roof as well.
             model->AddTagToNode(storey, roof->GetGuid());
             t.set_tag_diff_type(Tag::CLONE_STATIC_TAG);
             SetStatic(t.mutable_src_tag(), "Level", "1");
             SetStatic(t.mutable_dst_tag(), "Storey", "1");
         },
         [&] {
             EXPECT_EQ(on(door, "Storey"), storey);
             EXPECT_EQ(on(door), level1);
         },
         [&] {
             // Gone everywhere, also where it was before the clone.
             EXPECT_EQ(on(door, "Storey"), NullTag);
             EXPECT_EQ(on(roof, "Storey"), NullTag);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rebuild comes before the diff is made, because the fill functions may change the new
        // scene and the cleared tables.
        rebuild();
        const q4pb::ProjectDiff d = diff(c.fill);
        manager->ExecuteProjectDiff(d, false, nullptr);
        EXPECT_FALSE(TagChangeLog::Instance().recording);
        c.afterExecute();
        manager->ExecuteProjectDiff(d, true, nullptr);
        EXPECT_FALSE(TagChangeLog::Instance().recording);
        c.afterUndo();
    }
}

// Checks that successive renames collapse into one entry per original name, with the display
// tables leading from original to shown name and the canonical tables leading back.
TEST_F(TagDiffTest, RenameVectors)
{
    using Names = QHash<QString, QString>;
    using Values = QHash<QPair<QString, QString>, QString>;
    const auto category = [&](const char* from, const char* to) {
        return diff([&](Tag& t) {
            t.set_tag_diff_type(Tag::RENAME_TAG_CATEGORY);
            t.set_tag_category_name_before(from);
            t.add_tag_category_name(to);
        });
    };
    const auto value = [&](const char* cat, const char* from, const char* to) {
        return diff([&](Tag& t) {
            t.set_tag_diff_type(Tag::RENAME_TAG_VALUE);
            t.set_tag_category_name_before(cat);
            t.set_tag_value_name_before(from);
            t.set_tag_value_name(to);
        });
    };
    struct Case {
        const char* what;
        QList<q4pb::ProjectDiff> diffs;
        Names displayNames, canonicalNames;
        Values valueDisplay, valueCanonical;
    };
    // A to B to C must leave A -> C and C -> A, with no trace of B; a chain that ends where it
    // began leaves nothing. In the third case the value diff names category B, yet its entries are
    // filed under the original A: (A, x) -> y and (A, y) -> x.
    const Case cases[] = {
        {"A to B to A", {category("A", "B"), category("B", "A")}, {}, {}, {}, {}},
        {"A to B to C", {category("A", "B"), category("B", "C")}, {{"A", "C"}}, {{"C", "A"}}, {}, {}},
        {"a value in a renamed category",
         {category("A", "B"), value("B", "x", "y")},
         {{"A", "B"}},
         {{"B", "A"}},
         {{{"A", "x"}, "y"}},
         {{{"A", "y"}, "x"}}},
        {"a value renamed twice and back", {value("A", "x", "y"), value("A", "y", "z"), value("A", "z", "x")}, {}, {},
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TagCommandHelper::Renames().Clear();
        for (const q4pb::ProjectDiff& d : c.diffs)
            manager->ExecuteProjectDiff(d, false, nullptr);
        // This is a reference to the live tables, so the checks after the undo loop see their new
        // contents; a copy would still hold the renamed state.
        const TagRenameTables& t = TagCommandHelper::Renames();
        EXPECT_EQ(t.categoryDisplayNames, c.displayNames);
        EXPECT_EQ(t.categoryCanonicalNames, c.canonicalNames);
        EXPECT_EQ(t.valueDisplayNames, c.valueDisplay);
        EXPECT_EQ(t.valueCanonicalNames, c.valueCanonical);
        // Undone newest first, every table is empty again.
        for (int i = c.diffs.size() - 1; i >= 0; --i)
            manager->ExecuteProjectDiff(c.diffs[i], true, nullptr);
        EXPECT_TRUE(t.categoryDisplayNames.isEmpty() && t.categoryCanonicalNames.isEmpty());
        EXPECT_TRUE(t.valueDisplayNames.isEmpty() && t.valueCanonicalNames.isEmpty());
    }

    MessageLog log;
    // A category rename without a new name changes no table and warns once for each direction,
    // hence two messages.
    const q4pb::ProjectDiff nameless = diff([](Tag& t) {
        t.set_tag_diff_type(Tag::RENAME_TAG_CATEGORY);
        t.set_tag_category_name_before("A");
    });
    manager->ExecuteProjectDiff(nameless, false, nullptr);
    manager->ExecuteProjectDiff(nameless, true, nullptr);
    EXPECT_TRUE(TagCommandHelper::Renames().categoryDisplayNames.isEmpty());
    EXPECT_EQ(log.containing("without tag_category_name").size(), 2);
}

TEST_F(TagDiffTest, SnapshotRoundTripAndRestore)
{
    ProjectPersistenceTest::Cache cache;
    rebuild(cache.manager.get(), cache.user);
    // Changes on the loaded root, on one that is not loaded, a dynamic tag
    // and renames.
    const q4pb::ProjectDiff diffs[] = {
        diff([&](Tag& t) {
            t.set_tag_diff_type(Tag::ASSIGN_STATIC_TAG);
            Assign(t.mutable_static_tag_assignment(), "Level", "2", m, {door->GetGuid()});
            Assign(t.mutable_static_tag_assignment(), "Level", "2", unloaded, {g1, g2});
        }),
        diff([&](Tag& t) {
            t.set_tag_diff_type(Tag::DELETE_STATIC_TAG);
            // An assignment without nodes still records the deletion of the tag itself; the
            // restore check on removedTags depends on this entry.
            Assign(t.mutable_static_tag_assignment(), "Zone", "Q", unloaded, {});
        }),
        diff([&](Tag& t) {
            t.set_tag_diff_type(Tag::CREATE_DYNAMIC_TAG);
            Dynamic(t.mutable_dynamic_tag(), "x", 1);
        }),
        diff([&](Tag& t) {
            t.set_tag_diff_type(Tag::RENAME_TAG_CATEGORY);
            t.set_tag_category_name_before("Level");
            t.add_tag_category_name("Storey");
        }),
        diff([&](Tag& t) {
            t.set_tag_diff_type(Tag::RENAME_TAG_VALUE);
            // The category is given as Storey because the diff before it has already renamed
            // Level, so these diffs must run in array order.
            t.set_tag_category_name_before("Storey");
            t.set_tag_value_name_before("2");
            t.set_tag_value_name("Two");
        }),
    };
    for (const q4pb::ProjectDiff& d : diffs)
        manager->ExecuteProjectDiff(d, false, nullptr);
    QList<QByteArray> rows;
    ASSERT_TRUE(helper()->CreateSnapshot(QUuid(), QUuid(), rows));
    // The second call appends a row instead of replacing the first, and the equal counts show that
    // taking a snapshot does not use up the log.
    ASSERT_TRUE(helper()->CreateSnapshot(QUuid(), QUuid(), rows));
    ASSERT_EQ(rows.size(), 2);
    q4pb::ProjectTags_Snapshot first, second;
    ASSERT_TRUE(first.ParseFromArray(rows[0].constData(), rows[0].size()));
    ASSERT_TRUE(second.ParseFromArray(rows[1].constData(), rows[1].size()));
    EXPECT_EQ(first.added_to_root_size(), second.added_to_root_size());
    EXPECT_EQ(first.dynamic_tag_set().dynamic_tag_size(), 1);
    EXPECT_TRUE(first.has_renamed_tags());

    // Both are copies, since rebuild() clears the shared log and tables they are compared with
    // later.
    const TagChangeLog saved = TagChangeLog::Instance();
    const TagRenameTables renames = TagCommandHelper::Renames();
    const QUuid version = QUuid::createUuid();
    ASSERT_TRUE(cache.projects()
                    ->StoreProjectSnapshot({rows[0]}, TagCommandHelper::kSnapshotAppName, cache.projectId, version,
                                           cache.firmId)
                    .success);

    // Into a fresh copy of the scene: the loaded root gets its tags back, the
    // rest is recorded again.
    rebuild(cache.manager.get(), cache.user);
    // A stray rename that the snapshot does not hold. The comparison with the saved tables fails
    // if restoring merges into the existing names instead of replacing them.
    TagCommandHelper::Renames().categoryDisplayNames.insert("Gone", "Away");
    EXPECT_EQ(helper()->RestoreFromSnapshot(cache.projectId, cache.firmId), version);
    EXPECT_FALSE(TagChangeLog::Instance().recording);
    EXPECT_EQ(on(door), level2);
    const TagChangeLog& restored = TagChangeLog::Instance();
    EXPECT_EQ(restored.addedAssignments.value(unloaded), saved.addedAssignments.value(unloaded));
    EXPECT_EQ(restored.addedAssignments.value(m).value(level2), saved.addedAssignments.value(m).value(level2));
    EXPECT_EQ(restored.removedTags.value(unloaded), saved.removedTags.value(unloaded));
    EXPECT_TRUE(DynamicTagManager::Instance().IsDynamicTag(InternedTag("Dyn", "x")));
    EXPECT_EQ(TagCommandHelper::Renames().categoryDisplayNames, renames.categoryDisplayNames);
    EXPECT_EQ(TagCommandHelper::Renames().valueDisplayNames, renames.valueDisplayNames);
    EXPECT_EQ(TagCommandHelper::Renames().valueCanonicalNames, renames.valueCanonicalNames);

    // Two rows, the first of which does not parse: the second still applies.
    ASSERT_TRUE(cache.projects()
                    ->StoreProjectSnapshot({QByteArray("\xff\xff\xff garbage"), rows[1]},
                                           TagCommandHelper::kSnapshotAppName, cache.projectId, version, cache.firmId)
                    .success);
    // Clears what the first restore brought back, so Level 2 on door can come from the second row
    // alone.
    rebuild(cache.manager.get(), cache.user);
    EXPECT_EQ(helper()->RestoreFromSnapshot(cache.projectId, cache.firmId), version);
    EXPECT_EQ(on(door), level2);
    EXPECT_EQ(TagChangeLog::Instance().addedAssignments.value(unloaded), saved.addedAssignments.value(unloaded));

    // Nothing recorded and nothing renamed: only the dynamic tags.
    rebuild(cache.manager.get(), cache.user);
    QList<QByteArray> empty;
    ASSERT_TRUE(helper()->CreateSnapshot(QUuid(), QUuid(), empty));
    q4pb::ProjectTags_Snapshot bare;
    ASSERT_TRUE(bare.ParseFromArray(empty[0].constData(), empty[0].size()));
    // The dynamic tag set is present even when the session changed nothing, while the rename part
    // is left out. The four list sizes cannot be negative, so a sum of 0 means that each list is
    // empty.
    EXPECT_TRUE(bare.has_dynamic_tag_set());
    EXPECT_FALSE(bare.has_renamed_tags());
    EXPECT_EQ(bare.added_to_root_size() + bare.removed_from_root_size() + bare.add_tag_value_size() +
                  bare.remove_tag_value_size(),
              0);
}

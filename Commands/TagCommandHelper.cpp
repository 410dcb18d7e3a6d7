/*
 * Applies tag diffs to the scene graph, or to the process-wide TagChangeLog where the root
 * concerned is not found, and saves and restores that state as a snapshot. Execute and undo both
 * go through run, which picks the operation by diff type and reverses it for undo. Assignments
 * first resolve their guids to nodes in one pass, then work root by root. Renames only change the
 * shared rename tables, which map names both ways. A restore clears the log and the rename tables
 * before it applies the saved rows, with recording switched on so that graph changes are logged
 * again.
 */
#include "TagCommandHelper.h"

#include <QDebug>
#include <QList>
#include <QSet>

#include "CommandManager.h"
#include "DynamicTagManager.h"
#include "GuidHelper.h"
#include "ISceneGraphManager.h"
#include "InternedTag.h"
#include "KIVlog.h"
#include "PersistenceManager.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistence.h"
#include "ProtoParse.h"
#include "SceneGraphRootNode.h"
#include "TagChangeLog.h"
#include "TaggedGuidList.pb.h"

namespace {

using Assignments = google::protobuf::RepeatedPtrField<q4pb::StaticTagAssignment>;
using Tag = q4pb::ProjectDiff_Tag;

QString text(const std::string& s) { return QString::fromStdString(s); }

// Recording on for the lifetime of one operation.
struct Recording {
    // Must not be nested: the destructor sets the flag to false instead of putting back its
    // earlier value, so an inner Recording would end the outer one's too.
    Recording() { TagChangeLog::Instance().recording = true; }
    ~Recording() { TagChangeLog::Instance().recording = false; }
};

// What the scene graph's own tag operations record, for roots that are not
// loaded.
void recordAssignment(const QUuid& root, const InternedTag& tag, const QList<QUuid>& guids)
{
    TagChangeLog& log = TagChangeLog::Instance();
    QSet<QUuid>& added = log.addedAssignments[root][tag];
    QSet<QUuid>& removed = log.removedAssignments[root][tag];
    // The last operation wins, so a guid is moved from the removed set to the added one. If A was
    // unassigned before, assigning A and B leaves both in added and A no longer in removed.
    for (const QUuid& guid : guids) {
        added.insert(guid);
        removed.remove(guid);
    }
    // An assignment also brings back a tag that was removed as a whole under this root.
    log.removedTags[root].remove(tag);
    log.addedTags[root].insert(tag);
}

void recordUnassignment(const QUuid& root, const InternedTag& tag, const QList<QUuid>& guids)
{
    TagChangeLog& log = TagChangeLog::Instance();
    QSet<QUuid>& removed = log.removedAssignments[root][tag];
    QSet<QUuid>& added = log.addedAssignments[root][tag];
    // Mirror image of recordAssignment, except that the sets of whole tags stay as they are: a tag
    // that loses its nodes still exists.
    for (const QUuid& guid : guids) {
        removed.insert(guid);
        added.remove(guid);
    }
}

void recordTagRemoval(const QUuid& root, const InternedTag& tag)
{
    TagChangeLog& log = TagChangeLog::Instance();
    // Assignments of a tag that is gone as a whole no longer matter, so both sets are emptied. The
    // contains checks keep a root without recorded assignments from gaining an entry.
    if (log.addedAssignments.contains(root))
        log.addedAssignments[root][tag].clear();
    if (log.removedAssignments.contains(root))
        log.removedAssignments[root][tag].clear();
    log.removedTags[root].insert(tag);
    log.addedTags[root].remove(tag);
}

QList<QUuid> guidsOf(const q4pb::StaticTagAssignment& assignment)
{
    QList<QUuid> guids;
    guids.reserve(assignment.node_id_size());
    for (const q4pb::Guid& id : assignment.node_id())
        guids.append(GuidHelper::FromProto(id));
    return guids;
}

// One LocalRootCategoryTagSets per root with entries, one CategoryTagSet per
// category within it.
void writeAssignments(const QHash<QUuid, QHash<InternedTag, QSet<QUuid>>>& table,
                      google::protobuf::RepeatedPtrField<q4pb::LocalRootCategoryTagSets>* out)
{
    for (auto root = table.constBegin(); root != table.constEnd(); ++root) {
        if (root.value().isEmpty())
            continue;
        q4pb::LocalRootCategoryTagSets* entry = out->Add();
        GuidHelper::ToProto(root.key(), entry->mutable_local_root_id());
        QHash<QString, q4pb::CategoryTagSet*> categories;
        for (auto tag = root.value().constBegin(); tag != root.value().constEnd(); ++tag) {
            // Clearing and looking up leave empty sets behind in the log; they are skipped here. A
            // root that has only such sets still gets an entry, without any tag sets.
            if (tag.value().isEmpty())
                continue;
            const QString category = tag.key().GetName();
            // The reference lets the first tag of a category fill the slot for the later ones. Two
            // values Red and Blue of one category Colour give one CategoryTagSet with two guid
            // lists. The stored pointers stay valid because a repeated message field does not move
            // its elements when it grows.
            q4pb::CategoryTagSet*& set = categories[category];
            if (!set) {
                set = entry->add_tag_set();
                set->set_tag_category_name(category.toStdString());
            }
            q4pb::TaggedGuidList* list = set->add_tagged_guid_list();
            list->set_tag(tag.key().GetValue().toStdString());
            for (const QUuid& guid : tag.value())
                GuidHelper::ToProto(guid, list->add_guid_list());
        }
    }
}

}  // namespace

// All four are cleared together, as the display and canonical tables are inverses of each other
// and must not disagree.
void TagRenameTables::Clear()
{
    categoryDisplayNames.clear();
    categoryCanonicalNames.clear();
    valueDisplayNames.clear();
    valueCanonicalNames.clear();
}

TagRenameTables& TagCommandHelper::Renames()
{
    // Created on the first call and shared by all helper instances, so renames are not kept apart
    // by project.
    static TagRenameTables tables;
    return tables;
}

SceneGraphRootNode* TagCommandHelper::managerRoot() const
{
    // The helper's own manager comes first and the process-wide instance is the fallback. The
    // result is null when there is no manager or it has no root.
    ISceneGraphManager* manager = sceneGraphManager() ? sceneGraphManager() : ISceneGraphManager::Instance();
    return manager ? manager->GetRootNode() : nullptr;
}

SceneGraphRootNode* TagCommandHelper::findRoot(const QUuid& rootId, bool nullMeansManagerRoot) const
{
    SceneGraphRootNode* root = managerRoot();
    if (!root)
        return nullptr;
    // Assignments pass true, so that a null id means the manager's root. Unassignments and
    // deletions pass false, and a null id is then looked up like any other guid.
    if (rootId.isNull() && nullMeansManagerRoot)
        return root;
    return FindRootNodeByGuid(root, rootId);
}

TagCommandHelper::NodeIndex TagCommandHelper::resolveIndex(const Assignments& first, const Assignments* second) const
{
    // Every guid goes in as a key with a null node first, so one ResolveNodesByGuid call can serve
    // both lists. Callers take a null node as not found, whether the guid was missing or no root
    // is loaded.
    NodeIndex index;
    for (const Assignments* list : {&first, second})
        if (list)
            for (const q4pb::StaticTagAssignment& assignment : *list)
                for (const q4pb::Guid& id : assignment.node_id())
                    index.insert(GuidHelper::FromProto(id), nullptr);
    if (SceneGraphRootNode* root = managerRoot(); root && !index.isEmpty())
        ResolveNodesByGuid(root, index);
    return index;
}

void TagCommandHelper::setTagByGuids(const InternedTag& tag, const QUuid& rootId, const QList<QUuid>& guids)
{
    // Takes guids instead of nodes, so it also serves guids that have no node at present. Only
    // when the root is not found does this helper write the log itself.
    if (SceneGraphRootNode* root = findRoot(rootId, true)) {
        root->SetTagOnGuids(tag, guids);
        root->RegisterTag(tag);
    } else {
        recordAssignment(rootId, tag, guids);
    }
}

void TagCommandHelper::assignStaticTag(const q4pb::StaticTagAssignment& assignment, const NodeIndex& index)
{
    const InternedTag tag(assignment.static_tag());
    const QUuid rootId = GuidHelper::FromProto(assignment.root_node_id());
    QList<SceneGraphNode*> nodes;
    const QList<QUuid> guids = guidsOf(assignment);
    for (const QUuid& guid : guids)
        if (SceneGraphNode* node = index.value(guid))
            nodes.append(node);
    // Nodes that were found get the tag directly. The call after this block then passes the whole
    // guid list, which covers guids without a node and, when the root is not found, records the
    // assignment in the log.
    if (SceneGraphRootNode* root = findRoot(rootId, true)) {
        root->SetTagOnNodes(tag, nodes);
        root->RegisterTag(tag);
    }
    setTagByGuids(tag, rootId, guids);
}

void TagCommandHelper::assignStaticTags(const Assignments& list)
{
    const NodeIndex index = resolveIndex(list, nullptr);
    for (const q4pb::StaticTagAssignment& assignment : list)
        assignStaticTag(assignment, index);
}

void TagCommandHelper::unassignStaticTag(const q4pb::StaticTagAssignment& assignment, const NodeIndex& index)
{
    const InternedTag tag(assignment.static_tag());
    const QUuid rootId = GuidHelper::FromProto(assignment.root_node_id());
    SceneGraphRootNode* root = findRoot(rootId, false);
    if (!root) {
        recordUnassignment(rootId, tag, guidsOf(assignment));
        return;
    }
    // The choice is made for each guid: a found node goes through the root, while a guid without a
    // node is only recorded, so one assignment can end up partly in the graph and partly in the
    // log.
    for (const QUuid& guid : guidsOf(assignment)) {
        if (SceneGraphNode* node = index.value(guid))
            root->UnsetInheritedTag(tag, node);
        else
            recordUnassignment(rootId, tag, {guid});
    }
}

void TagCommandHelper::unassignTagCategory(const QString& category, const q4pb::StaticTagAssignment& assignment,
                                           const NodeIndex& index)
{
    // The empty value is only a way to get the name id of the category; the value each node
    // carries is looked up below.
    const InternedTag named(category, QString());
    const QUuid rootId = GuidHelper::FromProto(assignment.root_node_id());
    QSet<QUuid> unresolved;
    if (SceneGraphRootNode* root = findRoot(rootId, false)) {
        // Nodes are grouped by the tag they carry, and every lookup is finished before the first
        // tag is unset, so no lookup sees a graph this call has already changed. If A and C carry
        // Red and B carries Blue, the groups are Red with A and C, then Blue with B.
        QList<QPair<InternedTag, QList<SceneGraphNode*>>> groups;
        for (const QUuid& guid : guidsOf(assignment)) {
            SceneGraphNode* node = index.value(guid);
            if (!node) {
                unresolved.insert(guid);
                continue;
            }
            const InternedTag found = root->FindTagByName(named.GetNameId(), node, false);
            // A node without a tag of this category needs no change and is not recorded as
            // unresolved either.
            if (found == NullTag)
                continue;
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == found; });
            if (group == groups.end())
                groups.append({found, {node}});
            else
                group->second.append(node);
        }
        for (const auto& [tag, nodes] : groups)
            for (SceneGraphNode* node : nodes)
                root->UnsetInheritedTag(tag, node);
    } else {
        // With no root there is no node to ask for its value, so all guids are recorded under the
        // category name alone.
        const QList<QUuid> all = guidsOf(assignment);
        unresolved = QSet<QUuid>(all.begin(), all.end());
    }
    if (!unresolved.isEmpty())
        SceneGraphRootNode::RecordTagNameRemoval(rootId, category, unresolved);
}

void TagCommandHelper::deleteStaticTags(const Tag& tag)
{
    // Only the tag and root of each assignment are used here. The node ids matter on undo, when
    // run assigns the tags again from the same list.
    for (const q4pb::StaticTagAssignment& assignment : tag.static_tag_assignment()) {
        const InternedTag t(assignment.static_tag());
        const QUuid rootId = GuidHelper::FromProto(assignment.root_node_id());
        if (SceneGraphRootNode* root = findRoot(rootId, false))
            root->RemoveTag(t, true);
        else
            recordTagRemoval(rootId, t);
    }
    DynamicTagManager::Instance().ClearCaches();
}

void TagCommandHelper::defineDynamicTag(const q4pb::DynamicTag& message)
{
    InternedTag key;
    DynamicTagDefinition definition;
    DynamicTagManager::DynamicTagFromProto(message, key, definition);
    // The definition is stored even when no root is loaded; only the registration below needs one.
    DynamicTagManager::Instance().SetDynamicTag(key, definition);
    if (SceneGraphRootNode* root = managerRoot())
        root->RegisterTag(key);
}

void TagCommandHelper::deleteDynamicTag(const q4pb::DynamicTag& message)
{
    InternedTag key;
    DynamicTagDefinition definition;
    // The whole message is decoded, but only the key is needed to remove the tag.
    DynamicTagManager::DynamicTagFromProto(message, key, definition);
    DynamicTagManager::Instance().RemoveDynamicTag(key);
    if (SceneGraphRootNode* root = managerRoot())
        root->RemoveTag(key, false);
}

void TagCommandHelper::cloneStaticTag(const Tag& tag)
{
    // The nodes carrying the source tag can only be found in a loaded graph, so without a root
    // nothing is done or recorded.
    SceneGraphRootNode* root = managerRoot();
    if (!root)
        return;
    const InternedTag source(tag.src_tag()), destination(tag.dst_tag());
    root->ReplaceTag(source, destination);
    QList<QUuid> carriers;
    root->FindNodesWithTag(source, carriers, false, false);
    setTagByGuids(destination, QUuid(), carriers);
}

void TagCommandHelper::renameCategory(const QString& from, const QString& to)
{
    TagRenameTables& t = Renames();
    // `from` is the name shown now, which may itself come from a rename. With A renamed to B, a
    // rename of B to C finds canonical A, drops both old entries, and stores A to C and C to A.
    const QString canonical = t.categoryCanonicalNames.value(from, from);
    t.categoryDisplayNames.remove(canonical);
    t.categoryCanonicalNames.remove(from);
    // Renaming back to the canonical name leaves no entry at all, which is how undoing a first
    // rename restores the tables.
    if (canonical != to) {
        t.categoryDisplayNames.insert(canonical, to);
        t.categoryCanonicalNames.insert(to, canonical);
    }
}

void TagCommandHelper::renameValue(const QString& category, const QString& from, const QString& to)
{
    TagRenameTables& t = Renames();
    // Value entries are keyed by the canonical category, so they stay valid when the category is
    // renamed. If Colour is shown as Paint, renaming Red to Crimson in Paint stores Colour, Red to
    // Crimson and Colour, Crimson to Red.
    const QString canonicalCategory = t.categoryCanonicalNames.value(category, category);
    const QString canonical = t.valueCanonicalNames.value({canonicalCategory, from}, from);
    t.valueDisplayNames.remove({canonicalCategory, canonical});
    t.valueCanonicalNames.remove({canonicalCategory, from});
    if (canonical != to) {
        t.valueDisplayNames.insert({canonicalCategory, canonical}, to);
        t.valueCanonicalNames.insert({canonicalCategory, to}, canonical);
    }
}

void TagCommandHelper::KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager)
{
    run(diff.diff.project_diff_tag(), false, notifySceneGraphManager, "TagCommandHelper::KivCommand_Execute",
        diff.diff);
}

void TagCommandHelper::KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager)
{
    const Tag copy = diff.diff.project_diff_tag();
    run(copy, true, notifySceneGraphManager, "TagCommandHelper::KivCommand_Undo", diff.diff);
}

void TagCommandHelper::run(const Tag& tag, bool undo, bool notify, const char* operation,
                           const q4pb::ProjectDiff& whole)
{
    // Covers every return below, so whatever the graph changes during this diff is recorded and
    // recording is off again afterwards.
    Recording recording;
    ISceneGraphManager* manager = sceneGraphManager() ? sceneGraphManager() : ISceneGraphManager::Instance();
    // Used by all diff types except the two renames, which report the names through TagRenamed
    // instead.
    const auto changed = [&] {
        if (notify && manager)
            manager->TagsChanged();
    };
    switch (tag.tag_diff_type()) {
        case Tag::ASSIGN_STATIC_TAG:
            if (!undo) {
                assignStaticTags(tag.static_tag_assignment());
            } else {
                // One index serves both lists. The assigned tags come off before the earlier ones
                // go back on, so a tag and node named in both lists end up assigned. If a node
                // went from Red to Blue, undo takes off Blue and then sets Red.
                const NodeIndex index = resolveIndex(tag.static_tag_assignment(), &tag.undo_static_tag_assignment());
                for (const q4pb::StaticTagAssignment& assignment : tag.static_tag_assignment())
                    unassignStaticTag(assignment, index);
                for (const q4pb::StaticTagAssignment& assignment : tag.undo_static_tag_assignment())
                    assignStaticTag(assignment, index);
            }
            DynamicTagManager::Instance().ClearCaches();
            return changed();
        case Tag::UNASSIGN_STATIC_TAG:
            if (!undo) {
                const NodeIndex index = resolveIndex(tag.static_tag_assignment(), nullptr);
                // Each category is taken off the nodes of every assignment, and the assignment's
                // own static tag is not consulted. Undo needs the exact values and reads them from
                // the undo list.
                for (const std::string& category : tag.tag_category_name())
                    for (const q4pb::StaticTagAssignment& assignment : tag.static_tag_assignment())
                        unassignTagCategory(text(category), assignment, index);
            } else {
                assignStaticTags(tag.undo_static_tag_assignment());
            }
            return changed();
        case Tag::CREATE_DYNAMIC_TAG:
        case Tag::DELETE_DYNAMIC_TAG:
            // Covers four cases: executing a creation compares false with true and defines the
            // tag, and undoing it deletes. Executing a deletion compares false with false and
            // deletes, and undoing it defines the tag again.
            if (undo == (tag.tag_diff_type() == Tag::CREATE_DYNAMIC_TAG))
                deleteDynamicTag(tag.dynamic_tag());
            else
                defineDynamicTag(tag.dynamic_tag());
            return changed();
        case Tag::DELETE_STATIC_TAG:
        case Tag::DELETE_TAG_CATEGORY:
            if (!undo) {
                deleteStaticTags(tag);
            } else {
                // The deleted tags come back through the assignments listed in the diff, for a
                // whole category just as for a single tag.
                assignStaticTags(tag.static_tag_assignment());
                DynamicTagManager::Instance().ClearCaches();
            }
            return changed();
        case Tag::UPDATE_DYNAMIC_TAG:
            // The old key must go first. If the update keeps the key, deleting after defining
            // would remove the new definition.
            deleteDynamicTag(undo ? tag.dynamic_tag() : tag.dynamic_tag_before());
            defineDynamicTag(undo ? tag.dynamic_tag_before() : tag.dynamic_tag());
            DynamicTagManager::Instance().ClearCaches();
            return changed();
        case Tag::RENAME_TAG_CATEGORY: {
            // The new name is the first tag_category_name; a diff without one
            // names no rename.
            if (tag.tag_category_name_size() == 0) {
                qWarning().noquote() << QString::fromLatin1(operation)
                                     << " RENAME_TAG_CATEGORY without tag_category_name; nothing renamed";
                return;
            }
            const QString before = text(tag.tag_category_name_before()), after = text(tag.tag_category_name(0));
            // Undo swaps the two names, so the name now shown is looked up and mapped back to the
            // earlier one.
            if (undo)
                renameCategory(after, before);
            else
                renameCategory(before, after);
            if (notify && manager)
                manager->TagRenamed(after, QString());
            return;
        }
        case Tag::RENAME_TAG_VALUE: {
            const QString category = text(tag.tag_category_name_before());
            const QString before = text(tag.tag_value_name_before()), after = text(tag.tag_value_name());
            if (undo)
                renameValue(category, after, before);
            else
                renameValue(category, before, after);
            if (notify && manager)
                manager->TagRenamed(category, after);
            return;
        }
        case Tag::CREATE_STATIC_TAG:
            // Without a loaded root no tag is registered or removed, though the change is still
            // announced if a manager exists.
            if (SceneGraphRootNode* root = managerRoot())
                for (const q4pb::StaticTag& created : tag.new_static_tag()) {
                    if (undo)
                        root->RemoveTag(InternedTag(created), false);
                    else
                        root->RegisterTag(InternedTag(created));
                }
            return changed();
        case Tag::CLONE_STATIC_TAG:
            if (!undo)
                cloneStaticTag(tag);
            else if (SceneGraphRootNode* root = managerRoot())
                root->RemoveTag(InternedTag(tag.dst_tag()), false);
            return changed();
    }
    // Every case above returns, so only a type without a case gets here.
    qWarning().noquote() << QString::fromLatin1(operation) + QStringLiteral("  Unexpected diff type: ")
                         << QString::fromStdString(whole.DebugString());
}

bool TagCommandHelper::CreateSnapshot(const QUuid&, const QUuid&, QList<QByteArray>& rows)
{
    // The project and version are not used: the log, the dynamic tags and the rename tables are
    // process-wide, and all they hold goes into a single row.
    const TagChangeLog& log = TagChangeLog::Instance();
    q4pb::ProjectTags_Snapshot snapshot;
    writeAssignments(log.addedAssignments, snapshot.mutable_added_to_root());
    writeAssignments(log.removedAssignments, snapshot.mutable_removed_from_root());
    // Added tags are written without their root, and ApplySnapshotRow registers them on the
    // manager's root. Removed tags keep their root id, because they are removed root by root.
    for (const QSet<InternedTag>& tags : log.addedTags)
        for (const InternedTag& tag : tags)
            tag.ToProto(snapshot.add_add_tag_value());
    for (auto root = log.removedTags.constBegin(); root != log.removedTags.constEnd(); ++root) {
        q4pb::LocalRootStaticTags* entry = snapshot.add_remove_tag_value();
        GuidHelper::ToProto(root.key(), entry->mutable_local_root_id());
        for (const InternedTag& tag : root.value())
            tag.ToProto(entry->add_tag());
    }
    DynamicTagManager::Instance().ToProto(snapshot.mutable_dynamic_tag_set());
    const TagRenameTables& renames = Renames();
    // The part is created only when something is renamed, so that has_renamed_tags tells the
    // reader whether there is anything to restore.
    if (!renames.categoryDisplayNames.isEmpty() || !renames.valueDisplayNames.isEmpty()) {
        q4pb::TagSnapshot* renamed = snapshot.mutable_renamed_tags();
        // Only the display tables are written; the canonical ones are their inverse and are
        // rebuilt on restore.
        for (auto it = renames.categoryDisplayNames.constBegin(); it != renames.categoryDisplayNames.constEnd();
             ++it) {
            q4pb::TagRename* entry = renamed->add_category_rename_entry();
            entry->set_canonical_name(it.key().toStdString());
            entry->set_display_name(it.value().toStdString());
        }
        QHash<QString, q4pb::ValueRename*> byCategory;
        for (auto it = renames.valueDisplayNames.constBegin(); it != renames.valueDisplayNames.constEnd(); ++it) {
            // Value renames of one canonical category share a group, created when its first entry
            // turns up.
            q4pb::ValueRename*& group = byCategory[it.key().first];
            if (!group) {
                group = renamed->add_value_rename_entry();
                group->set_category_name(it.key().first.toStdString());
            }
            q4pb::TagRename* entry = group->add_value_entry();
            entry->set_canonical_name(it.key().second.toStdString());
            entry->set_display_name(it.value().toStdString());
        }
    }
    QByteArray bytes(int(snapshot.ByteSizeLong()), Qt::Uninitialized);
    // The partial form does not fail on unset required fields. On failure no row is added.
    if (!snapshot.SerializePartialToArray(bytes.data(), bytes.size())) {
        KIVlog::log(KIVlog::General, KIVlog::Error, QStringLiteral("Problem serializing ProjectTags snapshot"));
        return false;
    }
    rows.append(bytes);
    return true;
}

bool TagCommandHelper::ApplySnapshotRow(const QByteArray& row)
{
    q4pb::ProjectTags_Snapshot snapshot;
    // Parsing comes before any change, so a bad row leaves the graph, the log and the tables as
    // they were.
    if (!ProtoParse::PartialFromArray(snapshot, row.constData(), size_t(row.size()))) {
        KIVlog::log(KIVlog::General, KIVlog::Error, QStringLiteral("Tags Snapshot parse failed"));
        return false;
    }
    TagChangeLog& log = TagChangeLog::Instance();
    // Rebuilds each tag from its category and value and visits its guids one by one. The flag
    // tells the visitor that the value is empty.
    const auto eachGuid = [](const q4pb::LocalRootCategoryTagSets& entry, auto visit) {
        for (const q4pb::CategoryTagSet& set : entry.tag_set())
            for (const q4pb::TaggedGuidList& list : set.tagged_guid_list()) {
                const InternedTag tag(text(set.tag_category_name()), text(list.tag()));
                for (const q4pb::Guid& guid : list.guid_list())
                    visit(tag, list.tag().empty(), GuidHelper::FromProto(guid));
            }
    };
    // Removals are applied before additions, so on a root that is found, a tag and guid listed in
    // both end up assigned.
    for (const q4pb::LocalRootCategoryTagSets& entry : snapshot.removed_from_root()) {
        const QUuid rootId = GuidHelper::FromProto(entry.local_root_id());
        SceneGraphRootNode* root = findRoot(rootId, false);
        eachGuid(entry, [&](const InternedTag& tag, bool emptyValue, const QUuid& guid) {
            // A removal with an empty value names a category but no value to take off the node, so
            // it is kept in the log even when the root is found.
            if (root && !emptyValue)
                root->RemoveTagFromNode(tag, guid);
            else
                log.removedAssignments[rootId][tag].insert(guid);
        });
    }
    for (const q4pb::LocalRootCategoryTagSets& entry : snapshot.added_to_root()) {
        const QUuid rootId = GuidHelper::FromProto(entry.local_root_id());
        SceneGraphRootNode* root = findRoot(rootId, true);
        eachGuid(entry, [&](const InternedTag& tag, bool, const QUuid& guid) {
            if (root)
                root->AddTagToNode(tag, guid);
            else
                log.addedAssignments[rootId][tag].insert(guid);
        });
    }
    SceneGraphRootNode* top = managerRoot();
    for (const q4pb::StaticTag& tag : snapshot.add_tag_value())
        if (top)
            top->RegisterTag(InternedTag(tag));
    // Whole-tag removals follow the assignments, so for a root that is not found, recordTagRemoval
    // also clears what the loops above logged for the tag.
    for (const q4pb::LocalRootStaticTags& entry : snapshot.remove_tag_value()) {
        const QUuid rootId = GuidHelper::FromProto(entry.local_root_id());
        SceneGraphRootNode* root = findRoot(rootId, false);
        for (const q4pb::StaticTag& tag : entry.tag()) {
            if (root)
                root->RemoveTag(InternedTag(tag), true);
            else
                recordTagRemoval(rootId, InternedTag(tag));
        }
    }
    for (const q4pb::DynamicTag& dynamic : snapshot.dynamic_tag_set().dynamic_tag())
        defineDynamicTag(dynamic);
    if (snapshot.has_renamed_tags()) {
        TagRenameTables& t = Renames();
        for (const q4pb::TagRename& entry : snapshot.renamed_tags().category_rename_entry()) {
            // One saved entry fills both directions. Canonical Colour with display name Paint
            // gives Colour to Paint here and Paint to Colour in the next line.
            t.categoryDisplayNames.insert(text(entry.canonical_name()), text(entry.display_name()));
            t.categoryCanonicalNames.insert(text(entry.display_name()), text(entry.canonical_name()));
        }
        for (const q4pb::ValueRename& group : snapshot.renamed_tags().value_rename_entry())
            for (const q4pb::TagRename& entry : group.value_entry()) {
                const QString category = text(group.category_name());
                t.valueDisplayNames.insert({category, text(entry.canonical_name())}, text(entry.display_name()));
                t.valueCanonicalNames.insert({category, text(entry.display_name())}, text(entry.canonical_name()));
            }
    }
    return true;
}

QUuid TagCommandHelper::RestoreFromSnapshot(const QUuid& projectId, const QUuid& firmId)
{
    // Clearing comes first, so nothing from an earlier project mixes with the restored rows.
    // Without persistence the log and rename tables stay empty and the returned version is null.
    TagChangeLog::Instance().Clear();
    Renames().Clear();
    // Tags put back on loaded roots are recorded again this way, so the next snapshot still
    // contains them.
    Recording recording;
    QUuid version;
    QList<QByteArray> rows;
    PersistenceManager* persistence = GetCommandManager() ? GetCommandManager()->GetPersistenceManager() : nullptr;
    ProjectPersistence* projects = persistence ? persistence->GetProjectPersistence() : nullptr;
    if (projects)
        projects->LoadProjectSnapshot(rows, version, GetSnapshotAppName(), projectId, firmId);
    // A row that cannot be parsed is logged and skipped; the rows after it are still applied.
    for (const QByteArray& row : rows)
        ApplySnapshotRow(row);
    return version;
}

// The tag index of a root: registering, assigning and removing tags, the
// inheritance look-ups over a node's ancestors (through enclosing roots),
// the queries over nested roots and the category messages.

#include "SceneGraphRootNode.h"

#include "Basis/GuidHelper.h"
#include "CategoryTagSet.pb.h"
#include "DynamicTagManager.h"
#include "NodeFilter.h"
#include "NodeVisitor.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphDiffList.pb.h"
#include "TagChangeLog.h"
#include "TagDictionary.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

// Returns the change log while its recording flag is set and null otherwise, so a caller can fetch
// and test it in one if statement and skip the bookkeeping when nothing is recorded.
TagChangeLog* Recording()
{
    TagChangeLog& log = TagChangeLog::Instance();
    return log.recording ? &log : nullptr;
}

// Drops what the dynamic tag manager has cached, because its answers may rest on the assignments
// just changed. The test comes first since this runs once per changed assignment, often with
// nothing cached.
void ClearDynamicCaches()
{
    DynamicTagManager& manager = DynamicTagManager::Instance();
    if (manager.HasCachedEntries())
        manager.ClearCaches();
}

// Whether the tag's name text is `name`. Names are compared by id when the
// dictionary knows the text; an id outside the dictionary reads "ERROR".
struct NameMatcher
{
    // Looks the name up once, so that matching a whole index afterwards costs an integer
    // comparison per tag.
    explicit NameMatcher(const QString& name)
        : text(name), id(TagDictionary::Instance().FindName(name)), isError(name == QLatin1String("ERROR"))
    {
    }
    bool operator()(const InternedTag& tag) const
    {
        // The test for id >= 0 matters: without it, a name the dictionary does not know could
        // match a tag whose own id is the same negative number.
        if (tag.GetNameId() == id && id >= 0)
            return true;
        if (!isError)
            return false;
        // Reached for the text "ERROR" alone, where tags of different ids can share one text and
        // the id cannot decide.
        return tag.GetName() == text;
    }
    QString text;
    int id;
    bool isError;
};

// Visits node and its ancestors up to root (both included), each looked up
// in root's index; then continues from root in the index of the enclosing
// root, until a root without an enclosing one is done.
template <typename F>
void WalkPathTags(SceneGraphRootNode* root, SceneGraphNode* node, F visit)
{
    SceneGraphRootNode* r = root;
    SceneGraphNode* n = node;
    while (r && n) {
        const QHash<QUuid, QSet<InternedTag>>& index = r->NodeTags();
        // Goes from the nearest node outwards, so a visitor that keeps the first tag of a name
        // keeps the closest one. GetParent() also leads out of a nested root, hence the stop at r.
        for (SceneGraphNode* m = n; m; m = m->GetParent()) {
            if (!index.isEmpty()) {
                auto it = index.constFind(m->GetGuid());
                if (it != index.constEnd())
                    visit(it.value());
            }
            if (m == r)
                break;
        }
        SceneGraphNode* parent = r->GetParent();
        SceneGraphRootNode* enclosing = parent ? parent->GetRoot() : nullptr;
        // The walk resumes at the root node itself, not at its parent. A nested root is thus
        // looked up twice, first in its own index and then in the enclosing root's, because both
        // may hold tags for its guid.
        n = r;
        r = enclosing;
    }
}

// The first tag of the name in the set's iteration order, when it has one.
inline bool ScanTagOfName(const QSet<InternedTag>& tags, int nameId, InternedTag& out)
{
    // On a miss out is left untouched, so a caller must test the result before reading it.
    for (const InternedTag& tag : tags)
        if (tag.GetNameId() == nameId) {
            out = tag;
            return true;
        }
    return false;
}

// Appends the leaves below node, depth first, using an explicit stack so that a deep graph does
// not use up the call stack. A node without children counts as its own leaf.
void CollectLeafNodes(SceneGraphNode* node, QList<SceneGraphNode*>& out)
{
    std::vector<SceneGraphNode*> stack;
    stack.reserve(128);
    stack.push_back(node);
    while (!stack.empty()) {
        SceneGraphNode* n = stack.back();
        stack.pop_back();
        const QVector<SceneGraphNode*>& kids = n->GetChildren();
        if (kids.isEmpty()) {
            out.append(n);
            continue;
        }
        // Pushed in reverse so that the leaves come out in child order: for children A, B, C the
        // stack receives C, B, A, and A is popped first.
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.push_back(kids[i]);
    }
}

}  // namespace

// Resolves the whole set in one traversal instead of one search per guid. The result follows the
// order of the traversal, not that of the set, and a guid that matches no visited node simply has
// no entry.
QList<SceneGraphNode*> SceneGraphRootNode::FindNodesByGuids(const QSet<QUuid>& guids)
{
    QList<SceneGraphNode*> found;
    if (guids.isEmpty())
        return found;
    const FilterRule_GuidList rule(guids);
    BasicFilter filter(rule);
    NodeFinder_ByFilter finder(filter, found);
    Accept(finder);
    return found;
}

// Makes a tag known to this root with no node assigned: it gets an entry with an empty set, which
// the queries for names and values then report.
void SceneGraphRootNode::RegisterTag(const InternedTag& tag)
{
    // The test is needed because inserting under an existing key would replace its set of nodes
    // with the empty one.
    if (!tagIndex.contains(tag))
        tagIndex.insert(tag, QSet<QUuid>());
    if (TagChangeLog* log = Recording()) {
        log->addedTags[GetGuid()].insert(tag);
        log->removedTags[GetGuid()].remove(tag);
    }
}

// Stores the assignment in both directions, tag to nodes and node to tags, unless the root is kept
// by tag only; then nodeTags is not filled. Adding the same pair again changes neither index.
void SceneGraphRootNode::AddTagToNode(const InternedTag& tag, const QUuid& node)
{
    tagIndex[tag].insert(node);
    if (!tagsByTagOnly) {
        QSet<InternedTag>& tags = nodeTags[node];
        // While no node has an index by name and this set stays within the scanned size after the
        // insertion, there is nothing to count. Once some node has such an index, the longer way
        // is taken even for small sets, since a set that has shrunk keeps its index.
        if (tags.size() < kScannedNodeTags && nodeTagsByName.isEmpty()) {
            tags.insert(tag);
        } else {
            // The size before and after tells a new tag from a repeated one. Counting a repeated
            // tag would raise its name's count above the number of values in the set.
            const int before = tags.size();
            tags.insert(tag);
            if (tags.size() != before)
                NoteNodeTagAdded(node, tags, tag);
        }
    }
    ClearDynamicCaches();
    if (TagChangeLog* log = Recording()) {
        log->addedAssignments[GetGuid()][tag].insert(node);
        log->removedAssignments[GetGuid()][tag].remove(node);
        // An assignment brings the tag back into use, so a removal of the whole tag recorded
        // earlier is cancelled.
        log->removedTags[GetGuid()].remove(tag);
    }
}

void SceneGraphRootNode::AddTagToNodes(const InternedTag& tag, const QUuid* nodes, size_t count)
{
    // A root kept by tag only, while no change is recorded, takes the nodes
    // into the tag's set with one look-up of the tag; any other root takes
    // them one by one.
    if (!tagsByTagOnly || Recording()) {
        for (size_t i = 0; i < count; ++i)
            AddTagToNode(tag, nodes[i]);
        return;
    }
    // Returns before the look-up below, which would create an entry for the tag even with no nodes
    // to add.
    if (count == 0)
        return;
    // The reference stays valid through the loop because nothing else is inserted into tagIndex
    // meanwhile.
    QSet<QUuid>& tagged = tagIndex[tag];
    for (size_t i = 0; i < count; ++i)
        tagged.insert(nodes[i]);
    ClearDynamicCaches();
}

// Returns false and changes nothing when the node does not carry the tag itself; UnsetInheritedTag
// relies on this to tell an own tag from an inherited one. The tag passed in must not refer to a
// key inside tagIndex, since the entry may be erased while the tag is still needed.
bool SceneGraphRootNode::RemoveTagFromNode(const InternedTag& tag, const QUuid& node)
{
    auto it = tagIndex.find(tag);
    if (it == tagIndex.end() || !it.value().contains(node))
        return false;
    it.value().remove(node);
    // A tag that loses its last node leaves the index altogether, unlike one from RegisterTag,
    // which may stay there with an empty set.
    if (it.value().isEmpty())
        tagIndex.erase(it);
    auto nt = nodeTags.find(node);
    if (nt != nodeTags.end() && nt.value().remove(tag)) {
        // Must run before the empty set is erased below, because it reads the set that remains and
        // drops the node's index by name when that set is empty.
        if (!nodeTagsByName.isEmpty())
            NoteNodeTagRemoved(node, nt.value(), tag);
        if (nt.value().isEmpty())
            nodeTags.erase(nt);
    }
    ClearDynamicCaches();
    if (TagChangeLog* log = Recording()) {
        log->removedAssignments[GetGuid()][tag].insert(node);
        log->addedAssignments[GetGuid()][tag].remove(node);
    }
    return true;
}

// Keeps the counts by name for one node. It expects tags to contain the new tag already, and to be
// called for a real insertion only.
void SceneGraphRootNode::NoteNodeTagAdded(const QUuid& node, const QSet<InternedTag>& tags,
                                          const InternedTag& tag)
{
    auto byName = nodeTagsByName.find(node);
    if (byName == nodeTagsByName.end()) {
        if (tags.size() <= kScannedNodeTags)
            return;
        // The set has just outgrown the scanned size, so the index is built from all its tags. The
        // new tag is among them, which is why the function returns without counting it again.
        byName = nodeTagsByName.insert(node, QHash<int, TagsOfName>());
        byName->reserve(tags.size());
        for (const InternedTag& t : tags) {
            TagsOfName& entry = (*byName)[t.GetNameId()];
            entry.tag = t;
            ++entry.count;
        }
        return;
    }
    // The stored tag is the latest one added and is meaningful only while the count is 1. With
    // higher counts the readers scan the set instead.
    TagsOfName& entry = (*byName)[tag.GetNameId()];
    entry.tag = tag;
    ++entry.count;
}

void SceneGraphRootNode::NoteNodeTagRemoved(const QUuid& node, const QSet<InternedTag>& tags,
                                            const InternedTag& tag)
{
    auto byName = nodeTagsByName.find(node);
    if (byName == nodeTagsByName.end())
        return;
    // The index lives until the set is empty, not merely until it falls back to the scanned size,
    // so a set moving around that size does not rebuild it each time.
    if (tags.isEmpty()) {
        nodeTagsByName.erase(byName);
        return;
    }
    auto entry = byName->find(tag.GetNameId());
    if (entry == byName->end())
        return;
    // When the count falls to 1, the stored tag may be the one just removed, so the survivor is
    // looked up. With color=red and color=blue, the entry may hold blue; after blue is removed the
    // count goes from 2 to 1 and the scan stores red.
    if (--entry->count == 0) {
        byName->erase(entry);
    } else if (entry->count == 1) {
        // The one left of a name the node carried several values of.
        for (const InternedTag& t : tags)
            if (t.GetNameId() == tag.GetNameId()) {
                entry->tag = t;
                break;
            }
    }
}

bool SceneGraphRootNode::FindIndexedTagOfName(const QUuid& node, const QSet<InternedTag>& tags, int nameId,
                                              InternedTag& out) const
{
    // A set above the size kept an index from the moment it grew past it.
    auto byName = nodeTagsByName.constFind(node);
    if (byName != nodeTagsByName.constEnd()) {
        // A name without an entry is answered at once, with no scan of the set. This is right only
        // because the counts follow each insertion and removal.
        auto entry = byName->constFind(nameId);
        if (entry == byName->constEnd())
            return false;
        if (entry->count == 1) {
            out = entry->tag;
            return true;
        }
        // Several values of the name: the set's order decides.
    }
    return ScanTagOfName(tags, nameId, out);
}

// Returns all of a node's own tags of one name, without looking at ancestors. The index by name
// spares the scan when the name is absent or has a single value; otherwise the set is scanned.
QVector<InternedTag> SceneGraphRootNode::NodeTagsOfName(const QUuid& node, int nameId) const
{
    QVector<InternedTag> found;
    const auto tags = nodeTags.constFind(node);
    if (tags == nodeTags.constEnd())
        return found;
    const auto byName = nodeTagsByName.constFind(node);
    if (byName != nodeTagsByName.constEnd()) {
        const auto entry = byName->constFind(nameId);
        if (entry == byName->constEnd())
            return found;
        if (entry->count == 1) {
            found.append(entry->tag);
            return found;
        }
        // Several values of the name: the set's order decides.
    }
    for (const InternedTag& tag : tags.value())
        if (tag.GetNameId() == nameId)
            found.append(tag);
    return found;
}

void SceneGraphRootNode::UnassignAll(const InternedTag& tag)
{
    // Works on a copy, because RemoveTagFromNode shrinks the set and erases the entry while the
    // loop runs.
    const QSet<QUuid> guids = tagIndex.value(tag);
    for (const QUuid& guid : guids)
        RemoveTagFromNode(tag, guid);
    // Still needed for a tag that had no nodes: the loop did nothing then, and its empty entry
    // would stay.
    tagIndex.remove(tag);
}

// Replaces the tag's recorded single assignments by one removal of the whole tag. It has to follow
// UnassignAll, which records a removal for each node; in the other order those entries would
// remain beside the removal of the tag.
void SceneGraphRootNode::LogTagRemoved(const InternedTag& tag)
{
    if (TagChangeLog* log = Recording()) {
        const QUuid key = GetGuid();
        if (log->addedAssignments.contains(key))
            log->addedAssignments[key][tag].clear();
        if (log->removedAssignments.contains(key))
            log->removedAssignments[key][tag].clear();
        log->removedTags[key].insert(tag);
        log->addedTags[key].remove(tag);
    }
}

// Takes the tag off this root's nodes and, unless onlyThisRoot is set, off those of all nested
// roots. The removal is recorded under each visited root's own guid, even where the tag was not in
// the index.
void SceneGraphRootNode::RemoveTag(const InternedTag& tag, bool onlyThisRoot)
{
    UnassignAll(tag);
    if (!onlyThisRoot)
        for (SceneGraphRootNode* nested : QList<SceneGraphRootNode*>(childRoots))
            nested->RemoveTag(tag, false);
    LogTagRemoved(tag);
}

void SceneGraphRootNode::RemoveTagCategory(const QString& name)
{
    const NameMatcher matches(name);
    QList<InternedTag> tags;
    // The keys are gathered first, since UnassignAll erases entries from the index this loop
    // iterates over.
    for (auto it = tagIndex.constBegin(); it != tagIndex.constEnd(); ++it)
        if (matches(it.key()))
            tags.append(it.key());
    for (const InternedTag& tag : tags) {
        UnassignAll(tag);
        LogTagRemoved(tag);
    }
    for (SceneGraphRootNode* nested : QList<SceneGraphRootNode*>(childRoots))
        nested->RemoveTagCategory(name);
}

// Without checkInherited, or when the node is not found, a null node is passed on, and the tag is
// added with no look at tags of the same name.
void SceneGraphRootNode::SetTag(const InternedTag& tag, const QUuid& node, bool checkInherited)
{
    SetTagOnFoundNode(tag, node, checkInherited ? FindNode(node) : nullptr);
}

// Keeps one value per name in effect for the node: a tag already in effect is not stored again,
// and a different value is taken away before the new one is added.
void SceneGraphRootNode::SetTagOnFoundNode(const InternedTag& tag, const QUuid& guid, SceneGraphNode* found)
{
    const InternedTag current = found ? FindTagByName(tag.GetNameId(), found, true) : NullTag;
    if (current == tag)
        return;
    if (current != NullTag)
        UnsetInheritedTag(current, found);
    AddTagToNode(tag, guid);
}

void SceneGraphRootNode::SetTagOnNodes(const InternedTag& tag, const QList<SceneGraphNode*>& nodes)
{
    for (SceneGraphNode* n : nodes) {
        // Looked up afresh for each node, because handling an earlier node may have moved an
        // inherited tag down onto a later one.
        const InternedTag current = FindTagByName(tag.GetNameId(), n, false);
        if (current == tag)
            continue;
        if (current != NullTag)
            UnsetInheritedTag(current, n);
        AddTagToNode(tag, n->GetGuid());
    }
}

// Going through a set drops repeated guids, and guids that match no node are passed over, so
// nothing is assigned to them.
void SceneGraphRootNode::SetTagOnGuids(const InternedTag& tag, const QList<QUuid>& guids)
{
    const QSet<QUuid> wanted(guids.begin(), guids.end());
    SetTagOnNodes(tag, FindNodesByGuids(wanted));
}

// Gives newTag to the nodes that carry oldTag, root by root. SetTagOnGuids clears just the tags of
// newTag's name, so the assignments of oldTag stay in place.
void SceneGraphRootNode::ReplaceTag(const InternedTag& oldTag, const InternedTag& newTag)
{
    if (oldTag.GetNameId() == newTag.GetNameId())
        return;
    const QList<QUuid> guids = GetNodesWithTag(oldTag, true, false);
    if (!guids.isEmpty())
        SetTagOnGuids(newTag, guids);
    for (SceneGraphRootNode* nested : QList<SceneGraphRootNode*>(childRoots))
        nested->ReplaceTag(oldTag, newTag);
}

// Finds the tag of a name in effect for a node. A dynamic tag wins, then the nearest node on the
// way up to this root, then the enclosing roots; NullTag means none was met.
InternedTag SceneGraphRootNode::FindTagByName(int nameId, SceneGraphNode* node, bool useDynamic)
{
    if (useDynamic) {
        const InternedTag dynamic = DynamicTagManager::Instance().FindDynamicTagByName(nameId, node);
        if (dynamic != NullTag)
            return dynamic;
    }
    if (!nodeTags.isEmpty()) {
        for (SceneGraphNode* n = node; n; n = n->GetParent()) {
            auto it = nodeTags.constFind(n->GetGuid());
            if (it != nodeTags.constEnd()) {
                InternedTag found;
                const QSet<InternedTag>& tags = it.value();
                if (tags.size() <= kScannedNodeTags ? ScanTagOfName(tags, nameId, found)
                                                    : FindIndexedTagOfName(it.key(), tags, nameId, found))
                    return found;
            }
            // Stops at this root: the nodes above it belong to the enclosing root's index, which
            // is asked below.
            if (n == this)
                break;
        }
    }
    if (SceneGraphNode* parent = GetParent())
        if (SceneGraphRootNode* enclosing = parent->GetRoot()) {
            // The enclosing root starts from this root's node, so tags it holds for that node
            // count too. Dynamic tags are not asked again, as they were either tried already or
            // not wanted.
            const InternedTag found = enclosing->FindTagByName(nameId, this, false);
            if (found != NullTag)
                return found;
        }
    return NullTag;
}

// Ends the effect of a tag on one node and its subtree while the rest of the graph keeps it. Only
// this root's index is changed: a tag met in an enclosing root's index stays assigned there.
void SceneGraphRootNode::UnsetInheritedTag(const InternedTag& tag, SceneGraphNode* node)
{
    if (!node)
        return;
    // The tag counts on the path only as the first of its name met from the
    // node up (what the node's effective tags show). NullTag is also the
    // look-up's answer when no tag of the name is met, so it is sought among
    // the path's tags.
    if (FindTagByName(tag.GetNameId(), node, false) != tag)
        return;
    if (tag == NullTag) {
        QSet<InternedTag> path;
        CollectPathTags(node, path);
        if (!path.contains(tag))
            return;
    }
    // If the node carries the tag itself, RemoveTagFromNode takes it away and that is all. The
    // branch is entered only when that call returns false.
    if (tagIndex.contains(tag) && !RemoveTagFromNode(tag, node->GetGuid())) {
        // The node inherits the tag: find the ancestor that carries it, take
        // it away there and give it to every branch off the path instead.
        std::vector<SceneGraphNode*> pathStack;
        pathStack.reserve(128);
        pathStack.push_back(node);
        for (SceneGraphNode* a = node->GetParent(); a; a = a->GetParent()) {
            if (tagIndex.contains(tag) && RemoveTagFromNode(tag, a->GetGuid())) {
                SceneGraphNode* current = a;
                // Walks back down from the carrier to node, the top of the stack being the next
                // node on the path. For a path a, b, node with the tag on a, the stack is [node,
                // b]: a's children other than b get the tag, then b's children other than node,
                // and the loop ends with node left bare.
                while (!pathStack.empty()) {
                    SceneGraphNode* next = pathStack.back();
                    pathStack.pop_back();
                    for (SceneGraphNode* child : current->GetChildren())
                        if (child != next)
                            AddTagToNode(tag, child->GetGuid());
                    current = next;
                    if (current == node)
                        break;
                }
                break;
            }
            pathStack.push_back(a);
        }
    }
    DynamicTagManager::Instance().ClearCaches();
}

// Gives one tag per name, ordered by name id. emplace keeps an existing entry, so the first tag
// met wins: with color=red on the node, and color=blue and size=L on its parent, the result is red
// and L.
QList<InternedTag> SceneGraphRootNode::GetEffectiveTags(SceneGraphNode* node)
{
    std::map<int, InternedTag> slots;
    WalkPathTags(this, node, [&slots](const QSet<InternedTag>& tags) {
        for (const InternedTag& tag : tags)
            slots.emplace(tag.GetNameId(), tag);
    });
    QList<InternedTag> result;
    for (const auto& slot : slots)
        result.append(slot.second);
    return result;
}

// Adds every tag met on the path, including those hidden by a closer tag of the same name, unlike
// CollectPathTags. Earlier contents of out are kept.
void SceneGraphRootNode::CollectInheritedTags(SceneGraphNode* node, QSet<InternedTag>& out)
{
    WalkPathTags(this, node, [&out](const QSet<InternedTag>& tags) { out.unite(tags); });
}

// Applies the nearest-wins rule of GetEffectiveTags but adds to a set. Names are tracked apart
// from out, so tags the caller already put there do not block any name.
void SceneGraphRootNode::CollectPathTags(SceneGraphNode* node, QSet<InternedTag>& out)
{
    QSet<int> flagged;
    WalkPathTags(this, node, [&](const QSet<InternedTag>& tags) {
        for (const InternedTag& tag : tags)
            if (!flagged.contains(tag.GetNameId())) {
                flagged.insert(tag.GetNameId());
                out.insert(tag);
            }
    });
}

// Appends the guids that carry the tag. For a dynamic tag they come from the manager instead of
// the index.
void SceneGraphRootNode::FindNodesWithTag(const InternedTag& tag, QList<QUuid>& out, bool onlyThisRoot,
                                          bool leavesOnly)
{
    DynamicTagManager& dynamic = DynamicTagManager::Instance();
    if (dynamic.IsDynamicTag(tag)) {
        dynamic.GetNodeGuids(tag, out);
    } else {
        auto it = tagIndex.constFind(tag);
        if (it != tagIndex.constEnd())
            for (const QUuid& guid : it.value())
                out.append(guid);
    }
    // Nested roots are asked without leavesOnly, so the step from nodes to leaves is made once, by
    // the outermost call, over the whole list.
    if (!onlyThisRoot)
        for (SceneGraphRootNode* nested : childRoots)
            nested->FindNodesWithTag(tag, out, false, false);
    if (leavesOnly) {
        // Replaces the whole list, including guids the caller passed in. Repeated guids are
        // dropped before the leaves are collected, yet a leaf below two tagged nodes is listed
        // once for each of them.
        const QList<SceneGraphNode*> nodes = FindNodesByGuids(QSet<QUuid>(out.begin(), out.end()));
        QList<SceneGraphNode*> leaves;
        for (SceneGraphNode* n : nodes)
            CollectLeafNodes(n, leaves);
        out.clear();
        for (SceneGraphNode* leaf : leaves)
            out.append(leaf->GetGuid());
    }
}

QList<QUuid> SceneGraphRootNode::GetNodesWithTag(const InternedTag& tag, bool onlyThisRoot, bool leavesOnly)
{
    QList<QUuid> out;
    FindNodesWithTag(tag, out, onlyThisRoot, leavesOnly);
    return out;
}

// Appends leaf nodes below the tagged nodes of this root and its nested roots. A dynamic tag
// returns early with the manager's nodes as they are, without going down to leaves or into nested
// roots.
void SceneGraphRootNode::FindLeafNodesWithTag(const InternedTag& tag, QList<SceneGraphNode*>& out,
                                              bool useDynamic)
{
    DynamicTagManager& dynamic = DynamicTagManager::Instance();
    if (useDynamic && dynamic.IsDynamicTag(tag)) {
        dynamic.GetNodeList(tag, out);
        return;
    }
    auto it = tagIndex.constFind(tag);
    if (it != tagIndex.constEnd())
        for (SceneGraphNode* n : FindNodesByGuids(it.value()))
            CollectLeafNodes(n, out);
    for (SceneGraphRootNode* nested : childRoots)
        nested->FindLeafNodesWithTag(tag, out, false);
}

// Empties out before filling it, so a caller cannot gather the names of several roots in one set
// by repeated calls.
void SceneGraphRootNode::CollectTagNamesInSubtree(SceneGraphRootNode* root, QSet<QString>& out,
                                                  bool onlyThisRoot, bool skipDynamic)
{
    out.clear();
    if (!skipDynamic)
        for (const QString& name : DynamicTagManager::Instance().GetDynamicTagNames())
            out.insert(name);
    // The index has one entry per name and value, so remembering the ids limits the text look-up
    // to one per name id.
    QSet<int> seen;
    for (auto it = root->tagIndex.constBegin(); it != root->tagIndex.constEnd(); ++it)
        if (!seen.contains(it.key().GetNameId())) {
            seen.insert(it.key().GetNameId());
            out.insert(it.key().GetName());
        }
    if (!onlyThisRoot)
        for (SceneGraphRootNode* nested : root->childRoots) {
            // A set of its own is needed for each nested root, because the call clears the set it
            // is given. Dynamic names do not depend on the root and were settled above, so they
            // are skipped here.
            QSet<QString> names;
            CollectTagNamesInSubtree(nested, names, false, true);
            out.unite(names);
        }
}

// Joins the values found in the index with those of the dynamic tags. The groups serve this root
// alone, as they point into its own index; nested roots are therefore asked without them.
QSet<QString> SceneGraphRootNode::CollectTagValues(const QString& name, bool onlyThisRoot,
                                                  const TagIndexByName* groups)
{
    QSet<QString> values;
    for (const TagIndexEntry& it : TagIndexEntriesOfName(name, groups))
        values.insert(it.key().GetValue());
    for (const QString& value : DynamicTagManager::Instance().GetDynamicTagValues(name))
        values.insert(value);
    if (!onlyThisRoot)
        for (SceneGraphRootNode* nested : childRoots)
            values.unite(nested->CollectTagValues(name, false));
    return values;
}

// The groups hold positions in tagIndex, not copies of its entries. They can be used only until
// the index next changes and must be built again after that.
SceneGraphRootNode::TagIndexByName SceneGraphRootNode::GroupTagIndexByName() const
{
    TagIndexByName groups;
    for (auto it = tagIndex.constBegin(); it != tagIndex.constEnd(); ++it)
        groups[it.key().GetNameId()].append(it);
    return groups;
}

// Groups passed in must come from this same root. Without them the whole index is searched, so
// they pay off when many names are asked for.
QVector<SceneGraphRootNode::TagIndexEntry> SceneGraphRootNode::TagIndexEntriesOfName(const QString& name,
                                                                                  const TagIndexByName* groups) const
{
    const NameMatcher matches(name);
    // Every id but those outside the dictionary reads its own text: a name
    // other than "ERROR" is one id's group. "ERROR" is also the text of
    // every unknown id, whose entries lie in other groups.
    if (groups && !matches.isError)
        return matches.id >= 0 ? groups->value(matches.id) : QVector<TagIndexEntry>();
    QVector<TagIndexEntry> entries;
    for (auto it = tagIndex.constBegin(); it != tagIndex.constEnd(); ++it)
        if (matches(it.key()))
            entries.append(it);
    return entries;
}

QHash<QString, QList<QUuid>> SceneGraphRootNode::GetTagValuesByName(const QString& name,
                                                                    const TagIndexByName* groups) const
{
    QHash<QString, QList<QUuid>> result;
    for (const TagIndexEntry& it : TagIndexEntriesOfName(name, groups)) {
        // Creating the list before the loop means that a tag without nodes still yields its value,
        // with an empty list. Tags of different unknown ids with equal value text share one list
        // under "ERROR".
        QList<QUuid>& list = result[it.key().GetValue()];
        for (const QUuid& guid : it.value())
            list.append(guid);
    }
    return result;
}

// Writes one list per tag of the name, and a tag without nodes gives a list without guids. Lists
// already in the message are kept, so the caller passes an empty one for an exact copy.
void SceneGraphRootNode::WriteCategoryTagSet(q4pb::CategoryTagSet* set, const QString& name,
                                             const TagIndexByName* groups) const
{
    set->set_tag_category_name(name.toStdString());
    for (const TagIndexEntry& it : TagIndexEntriesOfName(name, groups)) {
        q4pb::TaggedGuidList* list = set->add_tagged_guid_list();
        list->set_tag(it.key().GetValue().toStdString());
        list->mutable_guid_list()->Reserve(it.value().size());
        for (const QUuid& guid : it.value())
            GuidHelper::ToProto(guid, list->add_guid_list());
    }
}

// Reads back what WriteCategoryTagSet writes. It adds to the assignments in place and removes
// none, and a list without guids leaves no trace because the tag is never registered.
void SceneGraphRootNode::ApplyCategoryTagSet(const q4pb::CategoryTagSet& set)
{
    const QString name = QString::fromStdString(set.tag_category_name());
    for (const q4pb::TaggedGuidList& list : set.tagged_guid_list()) {
        const InternedTag tag(name, QString::fromStdString(list.tag()));
        if (tag == NullTag)
            continue;
        for (const q4pb::Guid& guid : list.guid_list())
            AddTagToNode(tag, GuidHelper::FromProto(guid));
    }
}

// Moves guids from the recorded additions to the recorded removals, for the tags of one name that
// have an addition entry under this root. The indexes themselves are not touched.
void SceneGraphRootNode::RecordTagNameRemoval(const QUuid& rootGuid, const QString& name,
                                              const QSet<QUuid>& guids)
{
    TagChangeLog* log = Recording();
    if (!log || !log->addedAssignments.contains(rootGuid))
        return;
    const NameMatcher matches(name);
    QHash<InternedTag, QSet<QUuid>>& added = log->addedAssignments[rootGuid];
    QHash<InternedTag, QSet<QUuid>>& removed = log->removedAssignments[rootGuid];
    for (auto it = added.begin(); it != added.end(); ++it)
        if (matches(it.key())) {
            // All the guids are recorded as removed, including those that were not among the
            // additions of this tag.
            removed[it.key()].unite(guids);
            it.value().subtract(guids);
        }
}

// Carries the tags of the roots at and below top over to new guids, leaving guids without a new
// one as they are.
void SceneGraphRootNode::RemapTagsBelow(SceneGraphNode* top, const QHash<QUuid, QUuid>& renamed)
{
    std::vector<SceneGraphNode*> stack;
    stack.reserve(128);
    stack.push_back(top);
    while (!stack.empty()) {
        SceneGraphNode* n = stack.back();
        stack.pop_back();
        for (SceneGraphNode* child : n->GetChildren())
            stack.push_back(child);
        // Only a node that is its own root holds an index to rewrite; other nodes are visited just
        // to reach the roots below them.
        if (n->GetRoot() != n)
            continue;
        SceneGraphRootNode* root = static_cast<SceneGraphRootNode*>(n);
        // The copy keeps both the iteration and the keys passed on valid while RemoveTag and
        // AddTagToNode change the real index.
        const QHash<InternedTag, QSet<QUuid>> before = root->tagIndex;
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            // The old guids all go before the new ones are added, so renames that overlap do no
            // harm: with A to B and B to C, a tag on A and B ends on B and C. Nested roots are
            // left out because the walk reaches them itself.
            root->RemoveTag(it.key(), true);
            for (const QUuid& guid : it.value())
                root->AddTagToNode(it.key(), renamed.value(guid, guid));
        }
    }
}

namespace {

// The name ids whose tags are the same in both indexes: the same tags of
// that name, each on the same nodes.
QSet<int> NamesWithEqualTags(const QHash<InternedTag, QSet<QUuid>>& a, const QHash<InternedTag, QSet<QUuid>>& b)
{
    // Counting the tags per name shows what the comparison from a's side cannot. If a has
    // color=red and b has color=red and color=blue on the same nodes, no tag of a differs, but the
    // counts 1 and 2 show that the name changed.
    QHash<int, int> countA, countB;
    QSet<int> changed;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const int name = it.key().GetNameId();
        ++countA[name];
        if (changed.contains(name))
            continue;
        auto other = b.constFind(it.key());
        if (other == b.constEnd() || other.value() != it.value())
            changed.insert(name);
    }
    for (auto it = b.constBegin(); it != b.constEnd(); ++it)
        ++countB[it.key().GetNameId()];
    QSet<int> equal;
    for (auto it = countA.constBegin(); it != countA.constEnd(); ++it)
        if (!changed.contains(it.key()) && countB.value(it.key()) == it.value())
            equal.insert(it.key());
    return equal;
}

}  // namespace

void SceneGraphRootNode::BuildTagDiffs(SceneGraphRootNode* newRoot, q4pb::SceneGraphDiffList* diffList)
{
    BuildTagDiffs(newRoot, diffList, true);
}

// Writes the steps that lead from this root's tags to those of newRoot, nested roots left out:
// names that vanished, then for each name of the new root either the whole category or its
// vanished values, added nodes and removed nodes.
void SceneGraphRootNode::BuildTagDiffs(SceneGraphRootNode* newRoot, q4pb::SceneGraphDiffList* diffList,
                                       bool skipUnchangedNames)
{
    SceneGraphRootNode* a = this;
    SceneGraphRootNode* b = newRoot;
    DynamicTagManager& dynamic = DynamicTagManager::Instance();
    QSet<QString> namesA, namesB;
    CollectTagNamesInSubtree(a, namesA, true, false);
    CollectTagNamesInSubtree(b, namesB, true, false);
    // Without dynamic tags, a name whose tags are equal on both sides gives
    // no diff (its values are the same and each is on the same nodes); such
    // names are found in one pass over the two indexes. A name is matched by
    // its id, which is what the comparison below does for every name but
    // the "ERROR" text of unknown ids.
    QSet<int> equalNames;
    if (skipUnchangedNames && dynamic.Definitions().isEmpty())
        equalNames = NamesWithEqualTags(a->tagIndex, b->tagIndex);
    TagDictionary& dictionary = TagDictionary::Instance();

    for (const QString& name : namesA)
        if (!namesB.contains(name))
            AddCategoryTagSetDiffs(diffList, q4pb::SceneGraphDiff::REMOVE_TAGS, name, TagMap());

    // Each side's index by name, made when a name is met that needs it.
    std::optional<TagIndexByName> groupsA, groupsB;
    for (const QString& name : namesB) {
        // Dynamic names were put into both sets, so a name missing on the old side comes from the
        // new root's index, and its tags can be read from there alone.
        if (!namesA.contains(name)) {
            if (!groupsB)
                groupsB = b->GroupTagIndexByName();
            AddCategoryTagSetDiffs(diffList, q4pb::SceneGraphDiff::ADD_TAGS, name,
                                   b->GetTagValuesByName(name, &*groupsB));
            continue;
        }
        if (!equalNames.isEmpty() && name != QLatin1String("ERROR")) {
            const int id = dictionary.FindName(name);
            if (id >= 0 && equalNames.contains(id))
                continue;
        }
        if (!groupsA)
            groupsA = a->GroupTagIndexByName();
        if (!groupsB)
            groupsB = b->GroupTagIndexByName();
        const QSet<QString> valuesA = a->CollectTagValues(name, true, &*groupsA);
        const QSet<QString> valuesB = b->CollectTagValues(name, true, &*groupsB);
        // Vanished values are reported as a whole here; the loop below runs over the new side's
        // values and does not meet them again.
        QStringList vanished;
        for (const QString& v : valuesA)
            if (!valuesB.contains(v))
                vanished.append(v);
        if (!vanished.isEmpty())
            AddRemoveTagValuesDiffs(diffList, name, vanished);

        TagMap added, removed;
        for (const QString& v : valuesB) {
            const InternedTag tag(name, v);
            const bool isDynamic = dynamic.IsDynamicTag(tag);
            // A tag both sides carry on the same nodes changes nothing.
            if (!isDynamic && valuesA.contains(v)) {
                auto inA = a->tagIndex.constFind(tag);
                auto inB = b->tagIndex.constFind(tag);
                if (inA != a->tagIndex.constEnd() && inB != b->tagIndex.constEnd() && inA.value() == inB.value())
                    continue;
            }
            QList<QUuid> nodesB;
            if (isDynamic)
                dynamic.GetNodeGuids(tag, nodesB);
            else
                for (const QUuid& guid : b->tagIndex.value(tag))
                    nodesB.append(guid);
            // A new value takes all its nodes. The entry is made even when there are none, so a
            // tag that is merely registered still shows up in the diff.
            if (!valuesA.contains(v)) {
                added[v].append(nodesB);
                continue;
            }
            // The rest is a difference of sets in both directions: with the tag on nodes 1 and 2
            // before and on 2 and 3 now, 3 goes to added and 1 to removed. Empty differences make
            // no entry, so an unchanged value causes no diff.
            const QSet<QUuid> setB(nodesB.begin(), nodesB.end());
            const QList<QUuid> listA = a->GetNodesWithTag(tag, true, false);
            const QSet<QUuid> setA(listA.begin(), listA.end());
            QList<QUuid> onlyB, onlyA;
            for (const QUuid& guid : setB)
                if (!setA.contains(guid))
                    onlyB.append(guid);
            for (const QUuid& guid : setA)
                if (!setB.contains(guid))
                    onlyA.append(guid);
            if (!onlyB.isEmpty())
                added[v].append(onlyB);
            if (!onlyA.isEmpty())
                removed[v].append(onlyA);
        }
        if (!added.isEmpty())
            AddCategoryTagSetDiffs(diffList, q4pb::SceneGraphDiff::ADD_TAGS, name, added);
        if (!removed.isEmpty())
            AddCategoryTagSetDiffs(diffList, q4pb::SceneGraphDiff::REMOVE_TAGS, name, removed);
    }
}

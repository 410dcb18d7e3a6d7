/*
 * Implements what scene graph nodes have in common: owning children, looking nodes up, transforms,
 * visibility, bounding boxes and conversion to and from protobuf. Children are kept in a vector
 * and also in a hash from guid to vector position, and each change to one must be matched in the
 * other. Changes of guid therefore go through ReplaceGuidInParentIndex, and structural changes are
 * reported to the scene graph manager if one exists. Many walks use an explicit stack so that deep
 * trees do not use up the call stack. FindNode remembers its last hit per thread, and destroying a
 * node makes that memory void.
 */
#include "AbstractSceneGraphNode.h"

#include "Basis/ConsoleOutput.h"
#include "Basis/GuidHelper.h"
#include "ISceneGraphManager.h"
#include "LinkNode.h"
#include "NodeVisitor.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"
#include "TransformOverrideTable.h"

#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The last node FindNode found, per thread. Every node destruction advances
// the epoch, so a remembered node that may have been destroyed (on any
// thread) is never followed.
std::atomic<uint64_t> g_nodeEpoch{0};
// The node pointer may be followed only while its epoch equals g_nodeEpoch. A hit stored at epoch
// 7 is ignored once a single node has been destroyed and the counter stands at 8, even if the
// remembered node still exists.
struct LastHit
{
    SceneGraphNode* node = nullptr;
    uint64_t epoch = 0;
};
thread_local LastHit t_lastHit;

// Explicit stack of the walks: starts at 128 entries and doubles when full.
template <typename T>
class WalkStack
{
public:
    WalkStack() { items.reserve(128); }
    void Push(T value)
    {
        if (items.size() == items.capacity())
            items.reserve(items.capacity() * 2);
        items.push_back(std::move(value));
    }
    // The stack must not be empty, so callers test Empty() first. The value is moved out before
    // pop_back destroys its slot.
    T Pop()
    {
        T value = std::move(items.back());
        items.pop_back();
        return value;
    }
    bool Empty() const { return items.empty(); }

private:
    std::vector<T> items;
};

// MakeDerivedGuid combines this constant with a node's guid. Changing it would change every
// derived guid.
const QUuid kDerivedGuidKey(QStringLiteral("{31C44CA8-F5B4-499D-AB40-64DAE733B283}"));

}  // namespace

SceneGraphNode::~SceneGraphNode() = default;

AbstractSceneGraphNode::AbstractSceneGraphNode() : guid(QUuid::createUuid()) {}

// As after SetGuid: a further change of the id must be allowed first.
AbstractSceneGraphNode::AbstractSceneGraphNode(const QUuid& id) : guid(id), allowGuidChange(false) {}

// Deletes the whole subtree but does not tell the parent. A node that still has a parent must be
// detached first, as DeleteChild does, or the parent keeps a pointer to freed memory.
AbstractSceneGraphNode::~AbstractSceneGraphNode()
{
    g_nodeEpoch.fetch_add(1, std::memory_order_relaxed);
    if (t_lastHit.node == this)
        t_lastHit.node = nullptr;
    // The subtree goes without recursion: each node's children are taken out
    // before the node itself is deleted.
    std::vector<SceneGraphNode*> pending(children.begin(), children.end());
    children.clear();
    childIndex.clear();
    while (!pending.empty()) {
        SceneGraphNode* node = pending.back();
        pending.pop_back();
        AbstractSceneGraphNode* a = AsAbstract(node);
        // The grandchildren are queued and the node's own lists emptied before the delete, so the
        // nested destructor finds nothing left to do. For a chain A, B, C, destroying A queues B,
        // then B queues C and is deleted, then C is deleted.
        pending.insert(pending.end(), a->children.begin(), a->children.end());
        a->children.clear();
        a->childIndex.clear();
        delete node;
    }
}

// A permission lasts for one change: the next call throws unless SetAllowGuidChange(true) is
// called again. The parent's index is not updated here, so a node with a parent should be renamed
// through ReplaceGuidInParentIndex.
void AbstractSceneGraphNode::SetGuid(const QUuid& newGuid)
{
    if (!allowGuidChange)
        throw std::runtime_error("Must explicitly allow Guid change.");
    guid = newGuid;
    allowGuidChange = false;
}

// Renames the node and moves its key in the parent's index while keeping its position. If a
// sibling already holds the new guid, the node still takes it but stays filed under its old key, a
// state that Detach has to cope with. Must run while the node still has its old guid, since that
// is how the key is found.
void AbstractSceneGraphNode::ReplaceGuidInParentIndex(const QUuid& newGuid)
{
    if (newGuid == guid)
        return;
    if (parent) {
        AbstractSceneGraphNode* p = AsAbstract(parent);
        auto it = p->childIndex.find(guid);
        // QVector::value gives null for a position out of range. Comparing with this node makes
        // sure the key is its own and not that of a sibling carrying the same guid.
        if (it != p->childIndex.end() && p->children.value(it.value()) == this) {
            if (p->childIndex.contains(newGuid)) {
                ConsoleOutput::PrintLine("Warning: node " + newGuid.toString().toStdString() +
                                         " already names a sibling; the parent keeps the old key");
            } else {
                // Erasing invalidates the iterator, so the position is read first.
                const int position = it.value();
                p->childIndex.erase(it);
                p->childIndex.insert(newGuid, position);
            }
        }
    }
    SetAllowGuidChange(true);
    SetGuid(newGuid);
}

// Copies by a round trip through a protobuf message, so state that ToProto does not write is not
// carried over. The caller owns the copy. Without regenerateGuids it keeps the original's guid,
// and AddChild would then ignore it under the same parent.
SceneGraphNode* AbstractSceneGraphNode::Clone(bool recursive, bool regenerateGuids) const
{
    q4pb::SceneGraphNode message;
    ToProto(&message, recursive);
    SceneGraphNode* copy = CreateFromProto(message, true);
    if (regenerateGuids)
        copy->RegenerateGuids();
    return copy;
}

void AbstractSceneGraphNode::RegenerateGuids()
{
    // New guids for the whole subtree, each parent's index following its
    // children, then the tags of every root of the subtree follow their
    // nodes.
    QHash<QUuid, QUuid> renamed;
    WalkStack<AbstractSceneGraphNode*> stack;
    stack.Push(this);
    while (!stack.Empty()) {
        AbstractSceneGraphNode* node = stack.Pop();
        const QUuid fresh = QUuid::createUuid();
        // If a guid occurs twice in the subtree, the later insert replaces the earlier one, and
        // tags with that guid follow the node visited last.
        renamed.insert(node->guid, fresh);
        node->ReplaceGuidInParentIndex(fresh);
        for (SceneGraphNode* child : node->children)
            stack.Push(AsAbstract(child));
    }
    SceneGraphRootNode::RemapTagsBelow(this, renamed);
}

// A null transform stands for identity. An override is multiplied in front of the stored transform
// and does not replace it; with nothing stored, the product is the override itself.
Matrix4x4 AbstractSceneGraphNode::GetTransform(bool ignoreOverride) const
{
    const Matrix4x4 stored = transform ? *transform : Matrix4x4();
    if (ignoreOverride)
        return stored;
    Matrix4x4 override;
    if (TransformOverrideTable::Instance().FindTransformOverride(guid, &override))
        return transform ? override * stored : override;
    return stored;
}

// The manager is told before the change, so during TransformChanged the node still reports its old
// transform. An identity matrix is stored as null, which keeps two identity nodes equal in IsEqual
// and leaves the field out of the message.
void AbstractSceneGraphNode::SetTransform(const Matrix4x4& m)
{
    if (ISceneGraphManager* manager = ISceneGraphManager::Instance()) {
        QList<SceneGraphNode*> refresh;
        manager->TransformChanged(this, refresh);
    }
    transform.reset();
    if (!m.IsIdentity())
        transform = std::make_unique<Matrix4x4>(m);
}

// Finds the nearest root, not the topmost: a root returns itself, even when nested in another. The
// result is null if no root lies above the node.
SceneGraphRootNode* AbstractSceneGraphNode::GetRoot()
{
    for (SceneGraphNode* n = this; n; n = n->GetParent())
        if (n->NodeType() == ROOT_NODE)
            return static_cast<SceneGraphRootNode*>(n);
    return nullptr;
}

// Gives the position in children, or -1. FindNode asks this of many nodes, and the early return
// spares leaves the hashing.
int AbstractSceneGraphNode::IndexOfChild(const QUuid& g) const
{
    if (childIndex.isEmpty())
        return -1;
    return childIndex.value(g, -1);
}

// Reports a nested root to the nearest root at or above node. The nested root is either the child
// itself or the only child of a link. A root added later to a link already in the tree is caught
// by the link's own AddChild call.
void AbstractSceneGraphNode::RegisterNestedRoot(AbstractSceneGraphNode* node, SceneGraphNode* child)
{
    SceneGraphNode* nested = nullptr;
    if (child->NodeType() == ROOT_NODE)
        nested = child;
    else if (child->NodeType() == LINK_NODE && child->GetChildren().size() == 1 &&
             child->GetChildren().first()->NodeType() == ROOT_NODE)
        nested = child->GetChildren().first();
    if (!nested)
        return;
    SceneGraphRootNode* root = node->GetRoot();
    if (root)
        root->RegisterChildRoot(static_cast<SceneGraphRootNode*>(nested));
}

// Takes ownership of the child only if it is added. A null child or a guid already in the index is
// ignored without a sign, and the caller then still owns the node. A former parent is not told.
void AbstractSceneGraphNode::AddChild(SceneGraphNode* child)
{
    if (!child || childIndex.contains(child->GetGuid()))
        return;
    // The size before the append is the position the child is about to get, so a third child is
    // filed under 2.
    childIndex.insert(child->GetGuid(), children.size());
    children.append(child);
    // The parent is set before NodeAdded, so the manager can already walk up from the new child.
    child->SetParent(this);
    if (ISceneGraphManager* manager = ISceneGraphManager::Instance())
        manager->NodeAdded(child);
    RegisterNestedRoot(this, child);
}

// Fills the gap with the last child instead of shifting the rest, so sibling order is not kept:
// taking A out of A, B, C leaves C, B. The child is neither deleted nor given a new parent; that
// is up to the caller. The manager is told first, even if the child then turns out not to be here.
void AbstractSceneGraphNode::Detach(SceneGraphNode* child)
{
    if (ISceneGraphManager* manager = ISceneGraphManager::Instance())
        manager->NodeRemoved(child);
    // A child whose guid changed to one a sibling holds is still keyed by
    // its old guid (see ReplaceGuidInParentIndex), so a child and its key
    // are matched by position. Only the child itself is detached, never
    // another node that happens to carry the same guid.
    const auto keyAt = [this](int position) {
        auto it = childIndex.find(children[position]->GetGuid());
        if (it != childIndex.end() && it.value() == position)
            return it;
        // Reached when the child's guid is not a key or is the key of another position. The scan
        // ends at end() if no key names the position.
        for (it = childIndex.begin(); it != childIndex.end() && it.value() != position; ++it) {
        }
        return it;
    };
    auto it = childIndex.find(child->GetGuid());
    const int position = it != childIndex.end() && children.value(it.value()) == child ? it.value()
                                                                                        : children.indexOf(child);
    if (position < 0)
        return;
    // The leaving child's key is erased before the last child's key is redirected; otherwise two
    // keys would name the same position for a while and keyAt could pick the wrong one.
    it = keyAt(position);
    if (it != childIndex.end())
        childIndex.erase(it);
    const int last = children.size() - 1;
    if (position != last) {
        it = keyAt(last);
        if (it != childIndex.end())
            it.value() = position;
        children[position] = children[last];
    }
    children.removeLast();
}

// Deletes a child of this node or a node without a parent. Detaching comes first because the
// destructor does not clean up the parent's list and index.
void AbstractSceneGraphNode::DeleteChild(SceneGraphNode* child)
{
    if (!child)
        return;
    const bool mine = child->GetParent() == this;
    Detach(child);
    if (!mine && child->GetParent()) {
        // Deleting a node of another parent would leave that parent with a
        // dangling child.
        ConsoleOutput::PrintLine("ERROR: DeleteChild() was given a node of another parent; it is not deleted");
        return;
    }
    delete child;
}

// Hands ownership of the child back to the caller. The parent pointer is cleared only if it names
// this node, so a node already added elsewhere keeps its new parent.
void AbstractSceneGraphNode::RemoveChild(SceneGraphNode* child)
{
    if (!child)
        return;
    const bool mine = child->GetParent() == this;
    Detach(child);
    if (mine)
        child->SetParent(nullptr);
}

// Serial 0 finds nothing, even if nodes carry it.
SceneGraphNode* AbstractSceneGraphNode::FindNodeBySerialNumber(uint32_t serial)
{
    if (serial == 0)
        return nullptr;
    WalkStack<SceneGraphNode*> stack;
    stack.Push(this);
    while (!stack.Empty()) {
        SceneGraphNode* node = stack.Pop();
        if (node->GetSerialNumber() == serial)
            return node;
        const QVector<SceneGraphNode*>& kids = node->GetChildren();
        // Pushing in reverse makes the first child come off the stack first, so the first match in
        // depth-first order is returned.
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.Push(kids[i]);
    }
    return nullptr;
}

// Searches this node's subtree, starting from the last hit when that lies inside it and widening
// one ancestor at a time. With the last hit A1 under A, and A under this node, it searches below
// A1, then A without A1, then this node without A. If a guid occurs more than once, the result can
// depend on the starting point.
SceneGraphNode* AbstractSceneGraphNode::FindNode(const QUuid& g)
{
    // Stopping at the parent makes this node the last one climbed to, so nothing outside its
    // subtree is searched. For a top node, stop is null and the climb ends there as well.
    SceneGraphNode* stop = parent;
    SceneGraphNode* start = this;
    if (t_lastHit.node && t_lastHit.epoch == g_nodeEpoch.load(std::memory_order_relaxed)) {
        for (SceneGraphNode* n = t_lastHit.node; n; n = n->GetParent())
            if (n == this) {
                start = t_lastHit.node;
                break;
            }
    }

    SceneGraphNode* hit = nullptr;
    SceneGraphNode* prev = nullptr;
    WalkStack<SceneGraphNode*> stack;
    for (SceneGraphNode* n = start; n != stop && !hit; prev = n, n = n->GetParent()) {
        // Only the nodes on the climb are compared directly. Those below are found through their
        // parent's index.
        if (n->GetGuid() == g) {
            hit = n;
            break;
        }
        stack.Push(n);
        while (!stack.Empty()) {
            SceneGraphNode* m = stack.Pop();
            const int index = m->IndexOfChild(g);
            if (index >= 0) {
                hit = m->GetChildren()[index];
                break;
            }
            for (SceneGraphNode* child : m->GetChildren())
                if (child != prev)
                    stack.Push(child);
        }
        while (!stack.Empty())
            stack.Pop();
    }
    if (hit) {
        t_lastHit.node = hit;
        t_lastHit.epoch = g_nodeEpoch.load(std::memory_order_relaxed);
    } else {
        t_lastHit.node = nullptr;
    }
    return hit;
}

// Each ancestor is multiplied on the left, which gives root * parent * node for a tree three
// levels deep.
Matrix4x4 AbstractSceneGraphNode::GetWorldTransform(bool ignoreOverride) const
{
    Matrix4x4 world = GetTransform(ignoreOverride);
    for (const SceneGraphNode* p = parent; p; p = p->GetParent())
        world = p->GetTransform(ignoreOverride) * world;
    return world;
}

// A node is hidden if it or an ancestor is, by its own flag or by an override. An override can
// hide a node but cannot show one whose flag is off, because the flag is tested first.
bool AbstractSceneGraphNode::IsVisible() const
{
    for (const SceneGraphNode* n = this; n; n = n->GetParent()) {
        const AbstractSceneGraphNode* a = AsAbstract(n);
        if (!a->visible)
            return false;
        bool overridden = true;
        if (TransformOverrideTable::Instance().FindVisibilityOverride(a->guid, &overridden) && !overridden)
            return false;
    }
    return true;
}

// The box in out is meaningful only when the result is true. Without children, a node that has no
// local box fails at once.
bool AbstractSceneGraphNode::GetWorldBoundingBox(BoundingBox& out, bool includeChildren,
                                                 bool ignoreOverrides, bool includeInvisible)
{
    if (!includeInvisible && !IsVisible())
        return false;
    if (!includeChildren && !GetLocalBoundingBox(out))
        return false;
    // The parent's transform is passed on, since AccumulateBoundingBox multiplies in the node's
    // own. Passing this node's world transform would apply it twice.
    const Matrix4x4 parentWorld = parent ? parent->GetWorldTransform(ignoreOverrides) : Matrix4x4();
    return AccumulateBoundingBox(out, parentWorld, includeChildren, ignoreOverrides, includeInvisible);
}

// Merges the boxes of a subtree in world space by recursion. The first box found is assigned and
// later ones are merged into it, so a node without a box of its own adds no default box to the
// result. A hidden child contributes nothing from its whole subtree unless includeInvisible is
// set.
bool AbstractSceneGraphNode::AccumulateBoundingBox(BoundingBox& out, const Matrix4x4& parentWorld,
                                                   bool includeChildren, bool ignoreOverrides,
                                                   bool includeInvisible)
{
    if (!includeInvisible && !IsVisible())
        return false;
    const Matrix4x4 world = parentWorld * GetTransform(ignoreOverrides);
    bool found = GetLocalBoundingBox(out);
    if (found)
        out = out.Transformed(world);
    if (!includeChildren)
        return found;
    for (SceneGraphNode* child : children) {
        BoundingBox c;
        if (child->AccumulateBoundingBox(c, world, true, ignoreOverrides, includeInvisible)) {
            if (found)
                out.Merge(c);
            else
                out = c;
            found = true;
        }
    }
    return found;
}

// Visits parents before children. An answer of 0 goes on into the children, 2 ends the whole walk
// and is returned, and another value skips only the children of that node. Children are read after
// the visit, so a visitor may change those of the node it is given, but it must not delete a node
// still waiting on the stack.
int AbstractSceneGraphNode::Accept(NodeVisitor& visitor)
{
    WalkStack<SceneGraphNode*> stack;
    stack.Push(this);
    while (!stack.Empty()) {
        SceneGraphNode* node = stack.Pop();
        const int answer = visitor.Visit(node);
        if (answer == 2)
            return 2;
        if (answer != 0)
            continue;
        const QVector<SceneGraphNode*>& kids = node->GetChildren();
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.Push(kids[i]);
    }
    return 0;
}

// Sets text to the first difference found and leaves it alone if there is none. Children are
// compared by number only, so comparing whole trees needs a walk over both.
bool AbstractSceneGraphNode::IsEqual(const SceneGraphNode* other, QString& text) const
{
    if (NodeType() != other->NodeType()) {
        text = QStringLiteral("NodeType() mismatch");
        return false;
    }
    const AbstractSceneGraphNode* o = AsAbstract(other);
    if (name != o->name) {
        text = QStringLiteral("name mismatch");
        return false;
    }
    if (guid != o->guid) {
        text = QStringLiteral("guid mismatch");
        return false;
    }
    if (revitUniqueId != o->revitUniqueId) {
        text = QStringLiteral("revitUniqueId mismatch");
        return false;
    }
    // Two null transforms are equal, while a null and a stored one differ without their values
    // being looked at.
    const bool sameTransform = (!transform && !o->transform) ||
                               (transform && o->transform && !Matrix4x4::Differs(*transform, *o->transform));
    if (!sameTransform) {
        text = QStringLiteral("transform mismatch");
        return false;
    }
    if (children.size() != o->children.size()) {
        text = QStringLiteral("children.count mismatch");
        return false;
    }
    return true;
}

// Depends only on the guid and a fixed key, so a node gives the same derived guid until its own
// guid changes.
QUuid AbstractSceneGraphNode::MakeDerivedGuid() const
{
    return GuidHelper::Xor(guid, kDerivedGuidKey);
}

// Descends only through children that are roots themselves, since GetRoot() returns the child only
// in that case. A root beneath a link or other plain node is not reached. The starting node is
// compared whatever its type.
SceneGraphNode* AbstractSceneGraphNode::FindSubRootByGuid(const QUuid& g)
{
    if (guid == g)
        return this;
    for (SceneGraphNode* child : children)
        if (child->GetRoot() == child)
            if (SceneGraphNode* found = AsAbstract(child)->FindSubRootByGuid(g))
                return found;
    return nullptr;
}

void AbstractSceneGraphNode::CommonToProto(q4pb::SceneGraphNode* message) const
{
    message->set_version(1);
    GuidHelper::ToProto(guid, message->mutable_guid());
    message->set_name(name.toStdString());
    message->set_revit_unique_id(revitUniqueId.toStdString());
    message->set_element_id(elementId);
    // An identity transform is null and leaves the field unset; CommonFromProto turns the missing
    // field back into identity.
    if (transform)
        transform->ToProto(message->mutable_transform());
}

// A message without a guid gives the node a null guid, not a fresh one.
void AbstractSceneGraphNode::CommonFromProto(const q4pb::SceneGraphNode& message)
{
    CommonFromFields(message.has_guid() ? GuidHelper::FromProto(message.guid()) : QUuid(),
                     QString::fromStdString(message.name()), QString::fromStdString(message.revit_unique_id()),
                     message.element_id(),
                     message.has_transform() ? Matrix4x4::FromProto(message.transform()) : Matrix4x4());
}

void AbstractSceneGraphNode::CommonFromFields(const QUuid& newGuid, const QString& newName,
                                              const QString& newRevitUniqueId, int32_t newElementId,
                                              const Matrix4x4& newTransform)
{
    ReplaceGuidInParentIndex(newGuid);
    // ReplaceGuidInParentIndex returns early for an unchanged guid and leaves the permission as it
    // was. Setting the guid again here uses it up in that case too.
    SetAllowGuidChange(true);
    SetGuid(newGuid);
    SetName(newName);
    SetRevitUniqueId(newRevitUniqueId);
    SetElementId(newElementId);
    SetTransform(newTransform);
}

// Messages are added when a child is pushed, not when it is written, so they keep the order of the
// children although the stack works from the last one. The stored element pointers stay valid as
// more are added, because protobuf allocates repeated messages separately.
void AbstractSceneGraphNode::WriteChildren(q4pb::SceneGraphNode* message) const
{
    WalkStack<std::pair<const SceneGraphNode*, q4pb::SceneGraphNode*>> stack;
    for (const SceneGraphNode* child : children)
        stack.Push({child, message->add_children()});
    while (!stack.Empty()) {
        auto [node, element] = stack.Pop();
        // Passing false makes the node write only itself; this walk supplies the levels below. A
        // node whose WritesChildren() is false ends its branch in the message.
        node->ToProto(element, false);
        if (!AsAbstract(node)->WritesChildren())
            continue;
        for (const SceneGraphNode* child : node->GetChildren())
            stack.Push({child, element->add_children()});
    }
}

// Replaces all children with those of the message. The old ones are removed from the lists before
// they are reported and deleted, so the manager no longer finds them under this node.
void AbstractSceneGraphNode::ReadChildren(const q4pb::SceneGraphNode& message)
{
    ISceneGraphManager* manager = ISceneGraphManager::Instance();
    const QVector<SceneGraphNode*> old = children;
    children.clear();
    childIndex.clear();
    for (SceneGraphNode* child : old) {
        if (manager)
            manager->NodeRemoved(child);
        delete child;
    }
    // Most nodes read are leaves: they need no walk (nor its stack's block).
    if (message.children_size() == 0)
        return;

    WalkStack<std::pair<AbstractSceneGraphNode*, const q4pb::SceneGraphNode*>> stack;
    stack.Push({this, &message});
    while (!stack.Empty()) {
        auto [node, nodeMessage] = stack.Pop();
        for (const q4pb::SceneGraphNode& element : nodeMessage->children()) {
            // With false the element's own children are not read here; they follow when the
            // element comes off the stack. The unique_ptr frees a child whose guid repeats, and
            // its subtree in the message is then skipped too.
            std::unique_ptr<SceneGraphNode> child(CreateFromProto(element, false));
            if (node->childIndex.contains(child->GetGuid()))
                continue;  // a repeated sibling guid is discarded
            AbstractSceneGraphNode* added = AsAbstract(child.get());
            // AddChild cannot refuse the released pointer, because its guid was checked just
            // above. Adding a node before its children are read means the manager hears of parents
            // first.
            node->AddChild(child.release());
            stack.Push({added, &element});
        }
    }
}

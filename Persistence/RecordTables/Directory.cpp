/*
 * Links tree nodes by identifier: a node holds its parent's id and its children's ids, and the
 * index turns an id into a node. Changes to a link touch both sides, the node's parentId and the
 * parent's child set, and set the changed flag. Ownership is kept apart from the index in m_nodes,
 * so a node can be held under several keys and still be deleted once.
 */
#include "Directory.h"

#include <vector>

#include "ConsoleOutput.h"

namespace {

void printLine(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

// Calls visit on every distinct node below `start` that the index holds.
template <class Visit>
void walkBelow(const Directory& directory, const DirNode& start, Visit visit)
{
    // The start counts as seen, so a cycle leading back to it neither visits nor counts it.
    QSet<const DirNode*> seen{&start};
    std::vector<const DirNode*> stack{&start};
    while (!stack.empty()) {
        const DirNode* node = stack.back();
        stack.pop_back();
        for (const QUuid& childId : node->children) {
            DirNode* child = directory.findNode(childId);
            if (!child || seen.contains(child))
                continue;
            // Marked when pushed rather than when popped, so a node listed by two parents is
            // visited once.
            seen.insert(child);
            visit(*child);
            stack.push_back(child);
        }
    }
}

}  // namespace

void DirNode::setParent(const QUuid& newParentId)
{
    if (newParentId == parentId || !owner)
        return;
    DirNode* current = owner->findNode(parentId);
    if (!current) {
        printLine(QStringLiteral("ERROR: DirNode::setParent unable to find parentNode ") + parentId.toString());
        return;
    }
    // The link is cut before the old parent is marked, so that walk no longer enters the moved
    // subtree through it; the new parent's walk marks it instead.
    current->children.remove(id);
    current->markChanged();
    parentId = newParentId;
    if (DirNode* next = owner->findNode(newParentId)) {
        next->children.insert(id);
        next->markChanged();
    } else {
        // The node keeps the new parent id while no node lists it.
        printLine(QStringLiteral("ERROR: DirNode::setParent unable to find parentNode ") + newParentId.toString());
    }
}

int DirNode::descendantCount() const
{
    if (!owner)
        return 0;
    int count = 0;
    // With children B and C, and D below B, the count is 3.
    walkBelow(*owner, *this, [&](const DirNode&) { ++count; });
    return count;
}

void DirNode::markChanged()
{
    changed = true;
    if (owner)
        walkBelow(*owner, *this, [](const DirNode& node) { const_cast<DirNode&>(node).changed = true; });
}

Directory::Directory(QObject* parent) : QObject(parent) {}

Directory::~Directory() { clear(); }

void Directory::clear()
{
    // Nodes put into the index by hand are deleted too, each once.
    QSet<DirNode*> unowned;
    if (root && !root->owned)
        unowned.insert(root);
    for (DirNode* node : qAsConst(index)) {
        // The owned flag is read here, so this pass must come before any node is deleted.
        if (node && !node->owned)
            unowned.insert(node);
    }
    qDeleteAll(unowned);
    for (DirNode* node : m_nodes)
        delete node;
    m_nodes.clear();
    root = nullptr;
    index.clear();
    identifiers.clear();
    furtherKeys.clear();
    textsById.clear();
    furtherTexts.clear();
    qDeleteAll(ownedObjects);
    ownedObjects.clear();
}

void Directory::own(DirNode* node)
{
    node->owner = this;
    if (!node->owned) {
        node->owned = true;
        m_nodes.push_back(node);
    }
}

void Directory::addNode(DirNode* node)
{
    if (!node)
        return;
    own(node);
    index.insert(node->id, node);
    for (const QUuid& key : furtherKeys.value(node->id))
        index.insert(key, node);
    DirNode* parent = findNode(node->parentId);
    if (parent && parent != node) {
        // The child is entered before the parent is marked, so the walk reaches the new node too.
        parent->children.insert(node->id);
        parent->markChanged();
    } else {
        printLine(QStringLiteral("ERROR: ParentNode == NULL "));
    }
}

DirNode* Directory::findNode(const QUuid& id) const { return index.value(id, nullptr); }

DirNode* Directory::makeRoot()
{
    auto* node = new DirNode;
    own(node);
    root = node;
    // An earlier root made here loses its index entry but stays in m_nodes until clear.
    index.insert(QUuid(), node);
    return node;
}

void Directory::attachNode(DirNode* node, DirNode* parent)
{
    own(node);
    index.insert(node->id, node);
    if (!furtherKeys.isEmpty()) {
        for (const QUuid& key : furtherKeys.value(node->id))
            index.insert(key, node);
    }
    node->parentId = parent->id;
    node->changed = true;
    parent->children.insert(node->id);
    parent->changed = true;
}

void Directory::reserve(int nodes)
{
    index.reserve(nodes);
    m_nodes.reserve(size_t(nodes));
}

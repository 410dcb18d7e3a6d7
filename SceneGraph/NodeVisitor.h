#pragma once

// Visitors of node walks (SceneGraphNode::Accept). The answer of Visit steers
// the walk: 0 goes on into the node's children, 2 stops the whole walk, any
// other value skips the node's subtree.

#include <QList>
#include <QSet>
#include <QUuid>

class NodeFilter;
class SceneGraphNode;

class NodeVisitor
{
public:
    virtual int Visit(SceneGraphNode* node) = 0;
    virtual ~NodeVisitor();
};

// Collects the nodes a filter accepts; stops after the first node when the
// filter is empty. Filter and list stay the caller's.
class NodeFinder_ByFilter : public NodeVisitor
{
public:
    NodeFinder_ByFilter(NodeFilter& filter, QList<SceneGraphNode*>& out) : filter(filter), out(out) {}
    int Visit(SceneGraphNode* node) override;

private:
    NodeFilter& filter;
    QList<SceneGraphNode*>& out;
};

// Collects the non-null mesh guids of the mesh nodes of a subtree.
class MeshGuidLister : public NodeVisitor
{
public:
    int Visit(SceneGraphNode* node) override;
    const QSet<QUuid>& Guids() const { return guids; }

private:
    QSet<QUuid> guids;
};

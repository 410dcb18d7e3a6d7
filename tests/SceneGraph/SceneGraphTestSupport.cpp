/*
 * Walks both trees together, depth first, from a stack of node pairs, and returns at the first
 * difference, named by the first tree's node. A pair's tag index and children are looked at only
 * after IsEqual has accepted the pair.
 */
#include "SceneGraphTestSupport.h"

#include "SceneGraphRootNode.h"

#include <QHash>

#include <vector>

QString CompareTrees(SceneGraphNode* a, SceneGraphNode* b)
{
    std::vector<std::pair<SceneGraphNode*, SceneGraphNode*>> stack{{a, b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        QString text;
        if (!x->IsEqual(y, text))
            return x->GetName() + ": " + text;
        if (x->NodeType() == SceneGraphNode::ROOT_NODE) {
            auto* rx = static_cast<SceneGraphRootNode*>(x);
            auto* ry = static_cast<SceneGraphRootNode*>(y);
            // A tag with no guids counts as absent: {A: {g}, B: {}} equals {A: {g}}. The pruning
            // is done on a copy.
            auto carried = [](const SceneGraphRootNode* r) {
                QHash<InternedTag, QSet<QUuid>> index = r->TagIndex();
                for (auto it = index.begin(); it != index.end();) {
                    if (it.value().isEmpty())
                        it = index.erase(it);
                    else
                        ++it;
                }
                return index;
            };
            if (carried(rx) != carried(ry))
                return x->GetName() + ": tag index differs";
        }
        QHash<QUuid, SceneGraphNode*> byGuid;
        for (SceneGraphNode* child : y->GetChildren())
            byGuid.insert(child->GetGuid(), child);
        // Pairs are popped from the back, so the last child's subtree is compared first.
        for (SceneGraphNode* child : x->GetChildren()) {
            SceneGraphNode* other = byGuid.value(child->GetGuid());
            if (!other)
                return x->GetName() + ": child " + child->GetName() + " missing";
            stack.push_back({child, other});
        }
    }
    return QString();
}

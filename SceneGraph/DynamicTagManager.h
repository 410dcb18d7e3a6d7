#pragma once

// Process-wide definitions of dynamic tags: a key tag whose nodes are
// computed, from a boolean combination of static tags (evaluated against the
// root of the current scene-graph manager) or from an SQL query (kept and
// written back, evaluated to no nodes here). Evaluations and the path tags of
// nodes are cached by guid until ClearCaches.
//
// The recursive mutex guards the caches and evaluation; a dynamic tag that
// reaches itself through its boolean-not tags (directly or through others)
// evaluates as empty instead of recursing without end.

#include "InternedTag.h"

#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <atomic>

class SceneGraphNode;
class SceneGraphRootNode;

namespace q4pb {
class DynamicTag;
class DynamicTagSet;
}  // namespace q4pb

struct DynamicTagDefinition
{
    enum Type { BOOLEAN = 0, SQL = 1 };
    enum Mode { AND = 0, OR = 1 };
    int type = BOOLEAN;
    int booleanMode = AND;
    QList<InternedTag> booleanTags;
    QList<InternedTag> booleanNotTags;
    QString sqlQueryText;
};

class DynamicTagManager
{
public:
    static DynamicTagManager& Instance();

    void SetDynamicTag(const InternedTag& key, const DynamicTagDefinition& definition);
    void RemoveDynamicTag(const InternedTag& key);
    bool IsDynamicTag(const InternedTag& key) const;
    void ClearCaches();
    // Cheap test whether ClearCaches has anything to empty.
    bool HasCachedEntries() const { return cached.load(std::memory_order_relaxed); }

    void GetNodes(const InternedTag& key, QSet<SceneGraphNode*>& nodes);
    void GetNodeList(const InternedTag& key, QList<SceneGraphNode*>& list);
    void GetNodeGuids(const InternedTag& key, QList<QUuid>& list);
    bool IsNodeInDynamicTag(const InternedTag& key, const QUuid& node);
    InternedTag FindDynamicTagByName(int nameId, SceneGraphNode* node);
    QStringList GetDynamicTagNames() const;
    QStringList GetDynamicTagValues(const QString& name) const;
    QSet<InternedTag> NodeTags(SceneGraphNode* node, SceneGraphRootNode* root);

    void ToProto(q4pb::DynamicTagSet* set) const;
    static void DynamicTagToProto(const InternedTag& key, const DynamicTagDefinition& definition,
                                  q4pb::DynamicTag* message);
    static void DynamicTagFromProto(const q4pb::DynamicTag& message, InternedTag& key,
                                    DynamicTagDefinition& definition);

    const QHash<InternedTag, DynamicTagDefinition>& Definitions() const { return definitions; }

private:
    DynamicTagManager() = default;
    // Under the mutex held by the caller.
    void Evaluate(const InternedTag& key);
    void EvaluateBoolean(const DynamicTagDefinition& definition, SceneGraphRootNode* root,
                         QSet<SceneGraphNode*>& nodes);

    mutable QRecursiveMutex mutex;
    QHash<InternedTag, DynamicTagDefinition> definitions;
    QHash<QUuid, QSet<InternedTag>> nodeTagCache;
    QHash<InternedTag, QSet<QUuid>> evaluated;
    // Keys whose evaluation is under way on the locking thread, innermost
    // last, and those found to reach themselves.
    QList<InternedTag> evaluating;
    QSet<InternedTag> cyclic;
    std::atomic<bool> cached{false};
};

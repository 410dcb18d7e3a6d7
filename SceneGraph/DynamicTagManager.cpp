/*
 * Resolves a dynamic tag to the scene nodes that match its boolean definition under the current
 * manager's root. GetNodes does the work through EvaluateBoolean, which reads each leaf's tags
 * from the NodeTags cache. GetNodeList takes that result directly, while the guid queries go
 * through Evaluate, which stores it per key. These paths nest under one recursive mutex, and the
 * evaluating list detects a tag that leads back to itself. Cached results stay as they are until
 * ClearCaches, so a changed definition, tag or tree shows in them only after that call.
 */
#include "DynamicTagManager.h"

#include "Basis/ConsoleOutput.h"
#include "ISceneGraphManager.h"
#include "SceneGraphRootNode.h"
#include "TaggedGuidList.pb.h"

#include <QMutexLocker>
#include <QtGlobal>

DynamicTagManager& DynamicTagManager::Instance()
{
    // Allocated once and not deleted, so code that runs during process exit can still use it.
    static DynamicTagManager* manager = new DynamicTagManager;
    return *manager;
}

void DynamicTagManager::SetDynamicTag(const InternedTag& key, const DynamicTagDefinition& definition)
{
    // Replaces an existing definition of the key. A result already held in evaluated is not
    // dropped here.
    definitions.insert(key, definition);
}

void DynamicTagManager::RemoveDynamicTag(const InternedTag& key)
{
    definitions.remove(key);
}

bool DynamicTagManager::IsDynamicTag(const InternedTag& key) const
{
    return !definitions.isEmpty() && definitions.contains(key);
}

void DynamicTagManager::ClearCaches()
{
    QMutexLocker lock(&mutex);
    nodeTagCache.clear();
    evaluated.clear();
    cached.store(false, std::memory_order_relaxed);
}

// Adds to nodes without clearing it. An unknown key, a missing root or an SQL definition adds
// nothing.
void DynamicTagManager::GetNodes(const InternedTag& key, QSet<SceneGraphNode*>& nodes)
{
    QMutexLocker lock(&mutex);
    auto it = definitions.constFind(key);
    if (it == definitions.constEnd()) {
        qWarning("DynamicTagManager::GetNodes() has no corresponding dynamic tag");
        return;
    }
    const int reentry = evaluating.indexOf(key);
    if (reentry >= 0) {
        // The definition reaches itself: every tag on that loop evaluates as
        // empty rather than recursing without end.
        for (int i = reentry; i < evaluating.size(); ++i)
            cyclic.insert(evaluating[i]);
        return;
    }
    ISceneGraphManager* manager = ISceneGraphManager::Instance();
    SceneGraphRootNode* root = manager ? manager->GetRootNode() : nullptr;
    // Copied, so that the evaluation below does not depend on the iterator staying valid.
    const DynamicTagDefinition definition = it.value();
    if (!root || definition.type != DynamicTagDefinition::BOOLEAN)
        return;

    evaluating.append(key);
    // Collected apart from the caller's set, because whether the key is cyclic is known only after
    // the evaluation, and the result must then be dropped whole.
    QSet<SceneGraphNode*> found;
    EvaluateBoolean(definition, root, found);
    evaluating.removeLast();
    if (cyclic.remove(key)) {
        ConsoleOutput::PrintLine("Warning: dynamic tag " + key.ToString().toStdString() +
                                 " refers to itself; it evaluates as empty");
        return;
    }
    nodes.unite(found);
}

// Gathers candidates for each tag, tests each against its full path tags, then subtracts the
// excluded ones. For tags A and B, a leaf with path tags {A} passes OR but not AND; one with {A,
// B, C} passes both, yet goes if C is a not-tag. Without boolean tags there are no candidates, so
// not-tags alone select nothing.
void DynamicTagManager::EvaluateBoolean(const DynamicTagDefinition& definition, SceneGraphRootNode* root,
                                        QSet<SceneGraphNode*>& nodes)
{
    const QList<InternedTag>& all = definition.booleanTags;
    if (definition.booleanMode == DynamicTagDefinition::AND || definition.booleanMode == DynamicTagDefinition::OR) {
        const bool needAll = definition.booleanMode == DynamicTagDefinition::AND;
        for (const InternedTag& tag : all) {
            QList<SceneGraphNode*> leaves;
            root->FindLeafNodesWithTag(tag, leaves, false);
            for (SceneGraphNode* leaf : leaves) {
                const QSet<InternedTag> path = NodeTags(leaf, root);
                // Starting from needAll lets each mode stop at the first deciding tag: a missing
                // one fails AND, a present one satisfies OR.
                bool ok = needAll;
                for (const InternedTag& t : all) {
                    const bool has = path.contains(t);
                    if (needAll && !has) {
                        ok = false;
                        break;
                    }
                    if (!needAll && has) {
                        ok = true;
                        break;
                    }
                }
                if (ok)
                    nodes.insert(leaf);
            }
        }
    }
    QSet<SceneGraphNode*> excluded;
    for (const InternedTag& tag : definition.booleanNotTags) {
        QList<SceneGraphNode*> leaves;
        root->FindLeafNodesWithTag(tag, leaves, true);
        for (SceneGraphNode* leaf : leaves) {
            const QSet<InternedTag> path = NodeTags(leaf, root);
            for (const InternedTag& t : definition.booleanNotTags)
                if (path.contains(t)) {
                    excluded.insert(leaf);
                    break;
                }
        }
    }
    // Done after all insertions, so exclusion wins whichever tag brought the leaf in.
    if (!excluded.isEmpty())
        nodes.subtract(excluded);
}

// The cache is keyed by guid alone, so root matters only on a miss, and a moved or retagged node
// keeps its old set until ClearCaches.
QSet<InternedTag> DynamicTagManager::NodeTags(SceneGraphNode* node, SceneGraphRootNode* root)
{
    QMutexLocker lock(&mutex);
    auto it = nodeTagCache.constFind(node->GetGuid());
    if (it != nodeTagCache.constEnd())
        return it.value();
    QSet<InternedTag> tags;
    root->CollectPathTags(node, tags);
    nodeTagCache.insert(node->GetGuid(), tags);
    cached.store(true, std::memory_order_relaxed);
    return tags;
}

void DynamicTagManager::Evaluate(const InternedTag& key)
{
    if (evaluated.contains(key))
        return;
    // The empty entry goes in first, so a nested Evaluate of the same key returns at once instead
    // of recursing.
    evaluated.insert(key, QSet<QUuid>());
    cached.store(true, std::memory_order_relaxed);
    QSet<SceneGraphNode*> nodes;
    GetNodes(key, nodes);
    // Looked up only now, since nested evaluations may insert into the hash and invalidate an
    // earlier reference. Guids are stored rather than pointers, so the cache holds nothing that
    // dangles when a node is deleted.
    QSet<QUuid>& guids = evaluated[key];
    for (SceneGraphNode* node : nodes)
        guids.insert(node->GetGuid());
}

// Evaluates afresh on each call, bypassing evaluated, and appends in the unspecified order of the
// set.
void DynamicTagManager::GetNodeList(const InternedTag& key, QList<SceneGraphNode*>& list)
{
    QSet<SceneGraphNode*> nodes;
    GetNodes(key, nodes);
    for (SceneGraphNode* node : nodes)
        list.append(node);
}

void DynamicTagManager::GetNodeGuids(const InternedTag& key, QList<QUuid>& list)
{
    QMutexLocker lock(&mutex);
    Evaluate(key);
    for (const QUuid& guid : evaluated.value(key))
        list.append(guid);
}

bool DynamicTagManager::IsNodeInDynamicTag(const InternedTag& key, const QUuid& node)
{
    QMutexLocker lock(&mutex);
    Evaluate(key);
    return evaluated.value(key).contains(node);
}

InternedTag DynamicTagManager::FindDynamicTagByName(int nameId, SceneGraphNode* node)
{
    // Returns before taking the lock when no dynamic tags are defined.
    if (definitions.isEmpty())
        return NullTag;
    QMutexLocker lock(&mutex);
    const QList<InternedTag> keys = definitions.keys();
    // Several keys may share a name and differ in value. The first one that contains the node
    // wins, in hash order, so overlapping tags have no fixed precedence.
    for (const InternedTag& key : keys) {
        if (key.GetNameId() != nameId)
            continue;
        Evaluate(key);
        if (evaluated.value(key).contains(node->GetGuid()))
            return key;
    }
    return NullTag;
}

QStringList DynamicTagManager::GetDynamicTagNames() const
{
    // The set merges keys that differ only in value: Color=red and Color=blue give one Color.
    QSet<QString> names;
    for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it)
        names.insert(it.key().GetName());
    return QStringList(names.begin(), names.end());
}

QStringList DynamicTagManager::GetDynamicTagValues(const QString& name) const
{
    QStringList values;
    for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it)
        if (it.key().GetName() == name)
            values.append(it.key().GetValue());
    return values;
}

void DynamicTagManager::ToProto(q4pb::DynamicTagSet* set) const
{
    for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it)
        DynamicTagToProto(it.key(), it.value(), set->add_dynamic_tag());
}

void DynamicTagManager::DynamicTagToProto(const InternedTag& key, const DynamicTagDefinition& definition,
                                          q4pb::DynamicTag* message)
{
    key.ToProto(message->mutable_key_tag());
    if (definition.type == DynamicTagDefinition::BOOLEAN) {
        message->set_dynamic_tag_type(q4pb::DynamicTag::BOOLEAN);
        // Any non-zero mode is written as OR, matching the reader, which takes anything but
        // BOOLEAN_AND as 1.
        message->set_boolean_mode(definition.booleanMode != 0 ? q4pb::DynamicTag::BOOLEAN_OR
                                                              : q4pb::DynamicTag::BOOLEAN_AND);
        for (const InternedTag& tag : definition.booleanTags)
            tag.ToProto(message->add_boolean_tag());
        for (const InternedTag& tag : definition.booleanNotTags)
            tag.ToProto(message->add_boolean_not_tag());
    } else {
        message->set_dynamic_tag_type(q4pb::DynamicTag::SQL);
        message->set_sql_query_text(definition.sqlQueryText.toStdString());
    }
}

void DynamicTagManager::DynamicTagFromProto(const q4pb::DynamicTag& message, InternedTag& key,
                                            DynamicTagDefinition& definition)
{
    key = InternedTag(message.key_tag());
    if (message.dynamic_tag_type() == q4pb::DynamicTag::BOOLEAN) {
        // Reset first, so a definition object reused by the caller keeps no tags from before. With
        // an unrecognised type neither branch runs: key is set but definition stays unchanged.
        definition = DynamicTagDefinition();
        definition.type = DynamicTagDefinition::BOOLEAN;
        definition.booleanMode = message.boolean_mode() != q4pb::DynamicTag::BOOLEAN_AND ? 1 : 0;
        for (const q4pb::StaticTag& tag : message.boolean_tag())
            definition.booleanTags.append(InternedTag(tag));
        for (const q4pb::StaticTag& tag : message.boolean_not_tag())
            definition.booleanNotTags.append(InternedTag(tag));
    } else if (message.dynamic_tag_type() == q4pb::DynamicTag::SQL) {
        definition = DynamicTagDefinition();
        definition.type = DynamicTagDefinition::SQL;
        // Line breaks become spaces, so a query of several lines is held, and later written back,
        // as one line.
        definition.sqlQueryText = QString::fromStdString(message.sql_query_text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
}

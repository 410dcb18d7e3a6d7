#pragma once

// Scene-graph diffs: the builders that fill one diff from the in-memory
// graph, and ApplyTo, which applies one diff to a graph. A stored version is
// rebuilt by applying its diffs in order to one root node.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstddef>
#include <memory>

class SceneGraphNode;

namespace q4pb {
class CategoryTagSet;
class SceneGraphDiff;
class SceneGraphDiffList;
class SceneGraphNode;
}  // namespace q4pb

// One tag category: tag value -> the guids of the nodes carrying it.
using TagMap = QHash<QString, QList<QUuid>>;

// A category tag set strictly larger than this many serialized bytes is
// split over several diffs.
constexpr size_t kTagSetSizeLimit = 15500000;

void BuildNewSceneDiff(q4pb::SceneGraphDiff* diff, const QUuid& sceneId, const q4pb::SceneGraphNode& node);
// The same, taking the node message over instead of copying it.
void BuildNewSceneDiff(q4pb::SceneGraphDiff* diff, const QUuid& sceneId, q4pb::SceneGraphNode&& node);
// The node must have a parent: the diff adds it there, without children.
void BuildAddNodeDiff(q4pb::SceneGraphDiff* diff, const SceneGraphNode* node);
// The copy of a root's message keeps its root data without the category
// tag sets.
void BuildUpdateNodeDiff(q4pb::SceneGraphDiff* diff, const QUuid& nodeId, const q4pb::SceneGraphNode& node);
void BuildUpdateNodeDiffForNode(q4pb::SceneGraphDiff* diff, const QUuid& nodeId, const SceneGraphNode* node);
void FillCategoryTagSet(q4pb::CategoryTagSet* set, const QString& category, const TagMap& tags);
// Appends diffs of the kind (ADD_TAGS or REMOVE_TAGS), halving the map until
// every tag set fits the limit. A single value with at most one guid that
// still does not fit is stored whole, with a warning line.
void AddCategoryTagSetDiffs(q4pb::SceneGraphDiffList* list, int kind, const QString& category,
                            const TagMap& tags, size_t sizeLimit = kTagSetSizeLimit);
// A REMOVE_TAGS diff naming each distinct value without guids.
void AddRemoveTagValuesDiffs(q4pb::SceneGraphDiffList* list, const QString& category,
                             const QStringList& values, size_t sizeLimit = kTagSetSizeLimit);

namespace SceneGraphDiffHelper {

// Applies one diff to the graph under root (normally the root node of the
// model being loaded). UPDATE_NODE appends its affected guid to `updated`
// when given. A diff that cannot be applied (no affected node, a node type
// the factory does not know) changes nothing further, is reported by an
// error line, and gives false; nothing is thrown.
bool ApplyTo(const q4pb::SceneGraphDiff& diff, SceneGraphNode* root, QList<QUuid>* updated = nullptr);
// ApplyTo of an ADD_NODE diff of `parent` (the null id: root itself) whose
// node, without children, is already made: the same answer, lines and
// changes, the node taken over (and deleted when it is not added).
bool AddNode(SceneGraphNode* root, const QUuid& parent, std::unique_ptr<SceneGraphNode> node);

}  // namespace SceneGraphDiffHelper

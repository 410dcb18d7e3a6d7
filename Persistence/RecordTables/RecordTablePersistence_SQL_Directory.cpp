// Loading a directory tree from a record table, and writing a directory
// tree as a nested-set table.
//
// Both take time linear in the number of nodes: the loader collects the rows
// in one pass, indexes the children of every parent and places the nodes in
// one walk from the root; the writer computes every descendant count once,
// in one walk, and numbers the tree in a second. Neither recurses.

#include <vector>

#include <QMutexLocker>
#include <QSqlQuery>

#include "Directory.h"
#include "GuidHelper.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableSteps.h"
#include "Utf8Text.h"

using namespace RecordTableSteps;

PersistenceManagerResult RecordTablePersistence_SQL::LoadDirectory(const QUuid& projectId, const QUuid& versionId,
                                                                   const QUuid& firmId, const QUuid& tableId,
                                                                   const q4pb::FieldMetadata& idField,
                                                                   const q4pb::FieldMetadata& parentField,
                                                                   const q4pb::FieldMetadata* nameField,
                                                                   Directory& directory, QList<QUuid>& unplaced,
                                                                   QList<QUuid>& duplicates, int& skipped)
{
    directory.clear();
    DirNode* root = directory.makeRoot();
    unplaced.clear();
    duplicates.clear();
    skipped = 0;

    const QUuid versionKey = VersionKey(versionId);
    QString alias;
    {
        QMutexLocker lock(&mutex);
        alias = nameMapCache.value(Scope{firmId, projectId, versionKey}).value(tableId);
    }
    trace(KIVlog::Debug, QStringLiteral("table name for firm id %1, project id %2, project version %3, table id %4 = %5")
                             .arg(firmId.toString(), projectId.toString(), versionKey.toString(), tableId.toString(),
                                  alias));

    RecordTableQuery query;
    query.firmId = firmId;
    query.projectId = projectId;
    query.versionId = versionId;
    query.primaryAlias = alias;
    query.sources.insert(alias, tableId);
    query.columns.push_back(CreateColumnRef(alias, idField));
    query.columns.push_back(CreateColumnRef(alias, parentField));
    if (nameField)
        query.columns.push_back(CreateColumnRef(alias, *nameField));
    RecordTableQueryResult result;
    const PersistenceManagerResult ran = Query(query, result);
    if (!ran.success) {
        directory.clear();
        directory.makeRoot();
        return ran;
    }

    // One pass over the rows: names, the top-level identifiers and the
    // parent of every other identifier, each in row order.
    QHash<QUuid, QString> names;
    QList<QUuid> topLevel;
    QSet<QUuid> topLevelSet;
    QList<QUuid> childOrder;          // the parent map's keys, in row order
    QHash<QUuid, QUuid> parents;
    for (const q4pb::Record& row : qAsConst(result.rows)) {
        if (row.field_size() < 2 || !row.field(0).has_value_guid()) {
            ++skipped;
            continue;
        }
        const QUuid id = GuidHelper::FromProto(row.field(0).value_guid());
        if (id.isNull()) {
            ++skipped;
            continue;
        }
        const QUuid parent =
            row.field(1).has_value_guid() ? GuidHelper::FromProto(row.field(1).value_guid()) : QUuid();
        names[id] = row.field_size() == 3 && row.field(2).has_value_string() ? Utf8Text(row.field(2).value_string())
                                                                             : id.toString();
        if (parent.isNull()) {
            if (topLevelSet.contains(id)) {
                duplicates.append(id);
            } else {
                topLevelSet.insert(id);
                topLevel.append(id);
            }
        } else if (parents.contains(id)) {
            duplicates.append(id);
        } else {
            parents.insert(id, parent);
            childOrder.append(id);
        }
    }

    // The children of every parent, then one walk from the root. A node is
    // placed once: as a top-level node, or under the parent its first row
    // gave when that parent is placed.
    QHash<QUuid, QList<QUuid>> childrenOf;
    for (const QUuid& child : qAsConst(childOrder))
        childrenOf[parents.value(child)].append(child);
    QSet<QUuid> placed;
    std::vector<DirNode*> walk;
    auto place = [&](const QUuid& id, DirNode* parent) {
        auto* node = new DirNode;
        node->id = id;
        node->name = names.value(id);
        directory.attachNode(node, parent);
        placed.insert(id);
        walk.push_back(node);
    };
    for (const QUuid& id : qAsConst(topLevel))
        place(id, root);
    while (!walk.empty()) {
        DirNode* parent = walk.back();
        walk.pop_back();
        const auto found = childrenOf.constFind(parent->id);
        if (found == childrenOf.constEnd())
            continue;
        for (const QUuid& child : found.value()) {
            if (!placed.contains(child))
                place(child, parent);
        }
    }

    // What stays pending: every child identifier not placed under its
    // parent (a missing parent or a cycle), and those also given as top-level.
    for (const QUuid& child : qAsConst(childOrder)) {
        if (!placed.contains(child) || topLevelSet.contains(child))
            unplaced.append(child);
    }
    return PersistenceManagerSuccess;
}

namespace {

// The nodes of a directory from its root in walk order, each with its
// children that name nodes and its descendant count; false with the reason
// when a node is reached twice, which no tree allows.
struct NestedTree {
    std::vector<const DirNode*> nodes;             // pre-order
    std::vector<std::vector<int>> children;        // positions in nodes
    std::vector<qint64> descendants;
};

bool collectTree(const Directory& directory, NestedTree& tree, QString& reason)
{
    QHash<const DirNode*, int> position;
    struct Step {
        int node;
        std::vector<const DirNode*> pending;
        size_t next = 0;
    };
    auto enter = [&](const DirNode* node) {
        const int at = int(tree.nodes.size());
        position.insert(node, at);
        tree.nodes.push_back(node);
        tree.children.emplace_back();
        tree.descendants.push_back(0);
        Step step{at, {}, 0};
        for (const QUuid& childId : node->children) {
            if (const DirNode* child = directory.findNode(childId))
                step.pending.push_back(child);
        }
        return step;
    };
    QSet<const DirNode*> onPath{directory.root};
    std::vector<Step> stack;
    stack.push_back(enter(directory.root));
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.next == step.pending.size()) {
            const int done = step.node;
            onPath.remove(tree.nodes[size_t(done)]);
            stack.pop_back();
            if (!stack.empty()) {
                const int parent = stack.back().node;
                tree.descendants[size_t(parent)] += tree.descendants[size_t(done)] + 1;
            }
            continue;
        }
        const DirNode* child = step.pending[step.next++];
        if (position.contains(child)) {
            reason = onPath.contains(child)
                         ? QStringLiteral("the directory holds a cycle through node %1").arg(child->id.toString())
                         : QStringLiteral("node %1 is the child of more than one node").arg(child->id.toString());
            return false;
        }
        tree.children[size_t(step.node)].push_back(int(tree.nodes.size()));
        onPath.insert(child);
        stack.push_back(enter(child));
    }
    return true;
}

}  // namespace

PersistenceManagerResult RecordTablePersistence_SQL::CreateNestedRecordTable(const QUuid& projectId, const QUuid&,
                                                                             const Directory& directory,
                                                                             const QUuid& tableId)
{
    const QUuid id = tableId.isNull() ? QUuid::createUuid() : tableId;
    const QString name = QStringLiteral("GRT_Directory_") + RecordTableHelper_SQL::IdText(id);
    if (!directory.root)
        return Failure(QStringLiteral("CreateNestedRecordTable() - the directory has no root"));
    NestedTree tree;
    QString reason;
    if (!collectTree(directory, tree, reason))
        return Failure(QStringLiteral("CreateNestedRecordTable() - ") + reason);

    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return PersistenceManagerResult(false, QStringLiteral("CreateNestedRecordTable() - unable to open transaction"));
    QSqlQuery query(db.database);
    if (!query.prepare(QStringLiteral("DROP TABLE IF EXISTS %1").arg(name)))
        return rollBack(db, QStringLiteral("drop nested() - unable to prepare statement: ") + errorText(query), false);
    if (!query.exec())
        return rollBack(db, QStringLiteral("drop nested() - unable to drop table: ") + errorText(query), false);
    if (!query.prepare(QStringLiteral("CREATE TABLE %1 (node_id CHAR(38), name VARCHAR(256), lft INTEGER, rgt "
                                      "INTEGER, CONSTRAINT pk_gen PRIMARY KEY(node_id))")
                           .arg(name)))
        return rollBack(db, QStringLiteral("create nested() - unable to prepare statement: ") + errorText(query),
                        false);
    if (!query.exec())
        return rollBack(db, QStringLiteral("create nested() - unable to create table: ") + errorText(query), false);
    QSqlQuery insert(db.database);
    if (!insert.prepare(QStringLiteral("REPLACE INTO %1 (node_id, name, lft, rgt) VALUES (:nodeId, :name, :lft, :rgt)")
                            .arg(name)))
        return rollBack(db, QStringLiteral("replace nested() - unable to prepare statement: ") + errorText(insert),
                        false);

    // Pre-order: each node's left number, then its children one after
    // another inside its interval.
    std::vector<qint64> left(tree.nodes.size(), 0);
    left[0] = 1;
    for (size_t at = 0; at < tree.nodes.size(); ++at) {
        const DirNode* node = tree.nodes[at];
        insert.bindValue(QStringLiteral(":nodeId"), node->id.toString());
        insert.bindValue(QStringLiteral(":name"), node->name);
        insert.bindValue(QStringLiteral(":lft"), left[at]);
        insert.bindValue(QStringLiteral(":rgt"), left[at] + 2 * tree.descendants[at] + 1);
        if (!insert.exec())
            return rollBack(db, QStringLiteral("replace nested() - unable to populate table: ") + errorText(insert),
                            false);
        qint64 next = left[at] + 1;
        for (int child : tree.children[at]) {
            left[size_t(child)] = next;
            next += 2 * tree.descendants[size_t(child)] + 2;
        }
    }
    if (!db.commit()) {
        db.rollback();
        return PersistenceManagerResult(false, QStringLiteral("CreateNestedRecordTable() - unable to close transaction: ")
                                                   + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    }
    return PersistenceManagerSuccess;
}

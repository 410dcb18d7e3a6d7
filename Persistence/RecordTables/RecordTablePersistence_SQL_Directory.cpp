// Loading a directory tree from a record table, and writing a directory
// tree as a nested-set table.
//
// Both take time linear in the number of nodes: the loader collects the rows
// in one pass, indexes the children of every parent and places the nodes in
// one walk from the root; the writer computes every descendant count once,
// in one walk, and numbers the tree in a second. Neither recurses.

#include <algorithm>
#include <tuple>
#include <vector>

#include <QMutexLocker>
#include <QtEndian>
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

    // One pass over the rows. Every distinct identifier gets a slot with
    // its last name; the top-level identifiers and the parent map (each
    // identifier's first parent) keep row order.
    const int rowCount = result.rows.size();
    QHash<QUuid, int> slotOf;
    slotOf.reserve(rowCount);
    std::vector<QUuid> ids;
    std::vector<QString> names;
    std::vector<char> top;          // given with a null parent
    std::vector<int> childAt;       // position in the parent map, or -1
    std::vector<int> topLevel;      // slots
    std::vector<int> children;      // the parent map's keys (slots), in row order
    std::vector<QUuid> parentOf;    // and their parents
    ids.reserve(size_t(rowCount));
    names.reserve(size_t(rowCount));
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
        auto found = slotOf.find(id);
        if (found == slotOf.end()) {
            found = slotOf.insert(id, int(ids.size()));
            ids.push_back(id);
            names.emplace_back();
            top.push_back(0);
            childAt.push_back(-1);
        }
        const int slot = found.value();
        names[size_t(slot)] = row.field_size() == 3 && row.field(2).has_value_string()
                                  ? Utf8Text(row.field(2).value_string())
                                  : id.toString();
        if (parent.isNull()) {
            if (top[size_t(slot)]) {
                duplicates.append(id);
            } else {
                top[size_t(slot)] = 1;
                topLevel.push_back(slot);
            }
        } else if (childAt[size_t(slot)] >= 0) {
            duplicates.append(id);
        } else {
            childAt[size_t(slot)] = int(children.size());
            children.push_back(slot);
            parentOf.push_back(parent);
        }
    }
    result.rows.clear();

    // The children of every parent slot as linked positions of the parent
    // map, in row order (a parent without a row of its own is never
    // placed); then one walk from the root. A node is placed once: as a
    // top-level node, or under the parent its first row gave when that
    // parent is placed.
    std::vector<int> firstChild(ids.size(), -1);
    std::vector<int> nextSibling(children.size(), -1);
    for (int i = int(children.size()) - 1; i >= 0; --i) {
        const int parentSlot = slotOf.value(parentOf[size_t(i)], -1);
        if (parentSlot < 0)
            continue;
        nextSibling[size_t(i)] = firstChild[size_t(parentSlot)];
        firstChild[size_t(parentSlot)] = i;
    }
    std::vector<char> placedChild(children.size(), 0);
    directory.reserve(int(ids.size()) + 1);
    std::vector<std::pair<int, DirNode*>> walk;  // slot and node
    auto place = [&](int slot, DirNode* parent) {
        auto* node = new DirNode;
        node->id = ids[size_t(slot)];
        node->name = names[size_t(slot)];
        directory.attachNode(node, parent);
        walk.emplace_back(slot, node);
    };
    for (int slot : topLevel)
        place(slot, root);
    while (!walk.empty()) {
        const auto [parentSlot, parent] = walk.back();
        walk.pop_back();
        for (int child = firstChild[size_t(parentSlot)]; child >= 0; child = nextSibling[size_t(child)]) {
            const int slot = children[size_t(child)];
            if (placedChild[size_t(child)] || top[size_t(slot)])
                continue;
            placedChild[size_t(child)] = 1;
            place(slot, parent);
        }
    }

    // What stays pending: every child identifier not placed under its
    // parent (a missing parent or a cycle), and those also given as top-level.
    for (size_t i = 0; i < children.size(); ++i) {
        if (!placedChild[i])
            unplaced.append(ids[size_t(children[i])]);
    }
    return PersistenceManagerSuccess;
}

namespace {

// The nodes of a directory from its root in pre-order, each with its
// children that name nodes (as first child and next sibling) and its
// descendant count; false with the reason when a node is reached twice,
// which no tree allows. One walk with explicit stacks: no recursion and no
// allocation per node beyond the arrays.
struct NestedTree {
    std::vector<const DirNode*> nodes;
    std::vector<int> firstChild;
    std::vector<int> nextSibling;
    std::vector<qint64> descendants;
};

bool collectTree(const Directory& directory, NestedTree& tree, QString& reason)
{
    // A tree has at most as many nodes as the index has keys: a walk that
    // enters more has met a node twice, through a cycle or a second parent.
    const size_t limit = size_t(directory.index.size()) + 1;
    tree.nodes.reserve(limit);
    tree.firstChild.reserve(limit);
    tree.nextSibling.reserve(limit);
    tree.descendants.reserve(limit);
    struct Frame {
        int node;
        size_t pendingBegin;  // this node's children on `pending` start here
        int lastChild;
    };
    std::vector<Frame> frames;
    std::vector<const DirNode*> pending;
    auto enter = [&](const DirNode* node) {
        const int at = int(tree.nodes.size());
        tree.nodes.push_back(node);
        tree.firstChild.push_back(-1);
        tree.nextSibling.push_back(-1);
        tree.descendants.push_back(0);
        if (!frames.empty()) {
            Frame& parent = frames.back();
            if (parent.lastChild < 0)
                tree.firstChild[size_t(parent.node)] = at;
            else
                tree.nextSibling[size_t(parent.lastChild)] = at;
            parent.lastChild = at;
        }
        const size_t begin = pending.size();
        for (const QUuid& childId : node->children) {
            if (const DirNode* child = directory.findNode(childId))
                pending.push_back(child);
        }
        // Taken from the back: reversed, the children come in set order.
        std::reverse(pending.begin() + long(begin), pending.end());
        frames.push_back(Frame{at, begin, -1});
    };
    enter(directory.root);
    while (!frames.empty() && tree.nodes.size() <= limit) {
        const Frame frame = frames.back();
        if (pending.size() == frame.pendingBegin) {
            frames.pop_back();
            if (!frames.empty())
                tree.descendants[size_t(frames.back().node)] += tree.descendants[size_t(frame.node)] + 1;
            continue;
        }
        const DirNode* child = pending.back();
        pending.pop_back();
        enter(child);
    }
    // Every node once: no cycle and no node with two parents.
    std::vector<const DirNode*> sorted = tree.nodes;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice == sorted.end())
        return true;
    reason = QStringLiteral("node %1 is reached more than once from the root: the directory holds a cycle or a node "
                            "with two parents")
                 .arg((*twice)->id.toString());
    return false;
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
    // another inside its interval. The rows go in in identifier order, so
    // the primary key grows at one end instead of at random places.
    const size_t count = tree.nodes.size();
    std::vector<qint64> left(count, 0);
    left[0] = 1;
    for (size_t at = 0; at < count; ++at) {
        qint64 next = left[at] + 1;
        for (int child = tree.firstChild[at]; child >= 0; child = tree.nextSibling[size_t(child)]) {
            left[size_t(child)] = next;
            next += 2 * tree.descendants[size_t(child)] + 2;
        }
    }
    std::vector<size_t> order(count);
    for (size_t at = 0; at < count; ++at)
        order[at] = at;
    // The order of the identifiers' texts, compared as numbers.
    auto key = [&](size_t at) {
        const QUuid& id = tree.nodes[at]->id;
        return std::make_tuple(id.data1, id.data2, id.data3,
                               qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(id.data4)));
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    for (size_t at : order) {
        insert.bindValue(QStringLiteral(":nodeId"), tree.nodes[at]->id.toString());
        insert.bindValue(QStringLiteral(":name"), tree.nodes[at]->name);
        insert.bindValue(QStringLiteral(":lft"), left[at]);
        insert.bindValue(QStringLiteral(":rgt"), left[at] + 2 * tree.descendants[at] + 1);
        if (!insert.exec())
            return rollBack(db, QStringLiteral("replace nested() - unable to populate table: ") + errorText(insert),
                            false);
    }
    if (!db.commit()) {
        db.rollback();
        return PersistenceManagerResult(false, QStringLiteral("CreateNestedRecordTable() - unable to close transaction: ")
                                                   + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    }
    return PersistenceManagerSuccess;
}

// Directory trees: the node and tree operations, LoadDirectory over a record
// table (placing, duplicates, unplaced rows, skipped rows, a failed query)
// and CreateNestedRecordTable (nested-set numbers, a missing child, a cycle,
// a chain 100,000 deep).

#include <algorithm>
#include <random>

#include "ConsoleOutput.h"
#include "Directory.h"
#include "RecordTableTestKit.h"

using namespace RecordTableTestKit;

namespace {

// The directory tests store rows through the fixture's store, read them back into a Directory with
// LoadDirectory, and compare the children, names and parents as well as the lists of unplaced,
// duplicate and skipped rows. The nested-table tests go the other way: they build a Directory in
// memory, have CreateNestedRecordTable write it, and read the SQL table back as text. One test
// between them works on nodes alone, without a store. In all of them the null identifier stands
// for the root, so a row or node without a parent sits at the top. Store has to run before Load,
// because it creates the table that Load looks up by its id.
const QUuid kProject("{0d0d0d0d-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0d0d0d0d-0000-4000-8000-0000000000ff}");
const QUuid kVersion("{0d0d0d0d-0000-4000-8000-000000000001}");
const QUuid kTree("{0d0d0d0d-0000-4000-8000-0000000000c1}");
const QUuid kNested("{0d0d0d0d-0000-4000-8000-0000000000e1}");

const QUuid A("{0d0d0d0d-0000-4000-8000-00000000000a}");
const QUuid B("{0d0d0d0d-0000-4000-8000-00000000000b}");
const QUuid C("{0d0d0d0d-0000-4000-8000-00000000000c}");
const QUuid D("{0d0d0d0d-0000-4000-8000-00000000000d}");
const QUuid E("{0d0d0d0d-0000-4000-8000-00000000000e}");
// No test gives this id a row or a node, so it serves as a parent or child that leads nowhere.
const QUuid X("{0d0d0d0d-0000-4000-8000-0000000000f0}");

// The lines written to standard output while it lives.
class ConsoleLines {
public:
    // The list is static and outlives each instance, so it is emptied here; otherwise lines kept
    // by an earlier instance would show up in the next comparison.
    ConsoleLines() { ConsoleOutput::SetSink(&ConsoleLines::keep); lines().clear(); }
    ~ConsoleLines() { ConsoleOutput::SetSink(nullptr); }
    // Static because the sink is a plain function with no object to write to. Two instances alive
    // at once would therefore share one list.
    static QStringList& lines()
    {
        static QStringList kept;
        return kept;
    }

private:
    static void keep(const std::string& text) { lines() << QString::fromStdString(text); }
};

// (row number, identifier, parent, name): the row number keeps rows with
// the same identifier apart.
q4pb::RecordMetadata TreeKind()
{
    // The order of the fields matters: Store fills them by position, and Load passes fields 1, 2
    // and 3 as identifier, parent and name.
    return Kind(kTree, "Folder Tree",
                {{"FMD_ROW", q4pb::FieldMetadata::INT},
                 {"FMD_NODE", q4pb::FieldMetadata::GUID},
                 {"FMD_PARENT", q4pb::FieldMetadata::GUID},
                 {"FMD_LABEL", q4pb::FieldMetadata::STRING}});
}

struct TreeRow {
    QUuid id;  // null: the row has no identifier value
    // Null is written as an empty field, which puts the node at the top of the tree.
    QUuid parent;
    const char* name;
};

class DirectoryLoad : public StoreFixture {
protected:
    // Creates the table and inserts one record per row. The list is taken by value, so shuffling
    // leaves the caller's copy alone. The ASSERT lines leave just this helper when they fail; the
    // calling test goes on.
    void Store(QList<TreeRow> rows, bool shuffled = false)
    {
        bool registered = false;
        ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion, kFirm, kind, registered).success);
        if (shuffled)
            std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
        QList<q4pb::Record> records;
        for (const TreeRow& row : rows) {
            q4pb::Field number;
            // The size before the append numbers the records 0, 1, 2 and so on. As this happens
            // after the shuffle, the number follows the order of insertion and not the order in
            // which the test listed the rows.
            number.set_value_int(records.size());
            // A null id becomes a field without a value, not the text of the null identifier. The
            // two are different cases for the loader, and a test that needs the second has to
            // insert it with SQL.
            q4pb::Record record = Row(kind, {number, row.id.isNull() ? q4pb::Field() : GuidField(row.id),
                                             row.parent.isNull() ? q4pb::Field() : GuidField(row.parent),
                                             row.name ? TextField(row.name) : q4pb::Field()});
            records << record;
        }
        ASSERT_TRUE(store->InsertRecordTableRecords(kProject, kVersion, kFirm, kind, records).success);
    }
    // Results land in the fixture's members, so a second call in one test shows what the loader
    // does with the leftovers of the first. Another table id can be passed to make the query fail
    // while the field definitions stay valid.
    PersistenceManagerResult Load(bool withNames = true, const QUuid& table = kTree)
    {
        return store->LoadDirectory(kProject, kVersion, kFirm, table, kind.field_metadata(1), kind.field_metadata(2),
                                    withNames ? &kind.field_metadata(3) : nullptr, directory, unplaced, duplicates,
                                    skipped);
    }
    DirNode* Node(const QUuid& id) { return directory.findNode(id); }
    // A missing node gives a set holding the null id instead of an empty set. A check that a node
    // has no children therefore fails when the node itself is absent.
    QSet<QUuid> ChildrenOf(const QUuid& id) { return Node(id) ? Node(id)->children : QSet<QUuid>{QUuid()}; }

    const q4pb::RecordMetadata kind = TreeKind();
    Directory directory;
    QList<QUuid> unplaced;
    QList<QUuid> duplicates;
    // Starts at a value no count can have, so a first load that never sets it cannot pass for one
    // that skipped 0 rows.
    int skipped = -1;
};

TEST_F(DirectoryLoad, RowsInAnyOrderMakeTheTree)
{
    Store({{C, B, "c"}, {A, QUuid(), "a"}, {B, A, "b"}}, true);
    ASSERT_TRUE(Load().success);
    // Has to be an ASSERT, since the lines below dereference the root.
    ASSERT_NE(directory.root, nullptr);
    EXPECT_EQ(directory.root->children, QSet<QUuid>{A});
    EXPECT_EQ(ChildrenOf(A), QSet<QUuid>{B});
    EXPECT_EQ(ChildrenOf(B), QSet<QUuid>{C});
    EXPECT_TRUE(ChildrenOf(C).isEmpty());
    EXPECT_EQ(Node(B)->parentId, A);
    EXPECT_EQ(Node(C)->name, "c");
    EXPECT_TRUE(unplaced.isEmpty());
    EXPECT_TRUE(duplicates.isEmpty());
    EXPECT_EQ(skipped, 0);
    // The count leaves out the node itself: A, B and C below the root make 3, and the leaf C has
    // 0.
    EXPECT_EQ(directory.root->descendantCount(), 3);
    EXPECT_EQ(Node(C)->descendantCount(), 0);
    EXPECT_TRUE(Node(A)->changed && Node(C)->changed && directory.root->changed);
}

TEST_F(DirectoryLoad, RowsThatCannotBePlaced)
{
    // D hangs from a parent that has no row, E from D; A and B name each
    // other as parent; C is fine.
    Store({{D, X, "d"}, {E, D, "e"}, {A, B, "a"}, {B, A, "b"}, {C, QUuid(), "c"}});
    ASSERT_TRUE(Load().success);
    EXPECT_EQ(directory.root->children, QSet<QUuid>{C});
    // Rows that cannot be placed leave no node in the index either, so a lookup by their id finds
    // nothing.
    for (const QUuid& id : {D, E, A, B})
        EXPECT_EQ(Node(id), nullptr) << id.toString().toStdString();
    // The list keeps the order of the rows, with the placed C left out. The rows are stored
    // unshuffled here because this comparison depends on that order.
    EXPECT_EQ(unplaced, (QList<QUuid>{D, E, A, B}));
    EXPECT_TRUE(duplicates.isEmpty());
}

TEST_F(DirectoryLoad, DuplicatesAndSkippedRows)
{
    // A twice at the top: one node, the later name. C once at the top and
    // once below A: placed at the top, not a duplicate, but unplaced. Rows
    // without an identifier, or with the null one, are skipped.
    Store({{A, QUuid(), "first"},
           {C, QUuid(), "c"},
           {A, QUuid(), "second"},
           {C, A, "c again"},
           {QUuid(), A, "no id"},
           {B, A, "b"}});
    // Store would turn a null id into an empty field, so the row with the null identifier as its
    // value is written directly.
    Exec(db(kProject), QStringLiteral("INSERT INTO %1 (\"FMD_ROW\", \"FMD_NODE\") VALUES (99, '%2')")
                           .arg(RecordTableHelper_SQL::RecordTableName(kind, kVersion, true), QUuid().toString()));
    ASSERT_TRUE(Load().success);
    EXPECT_EQ(directory.root->children, (QSet<QUuid>{A, C}));
    EXPECT_EQ(Node(A)->name, "second");
    // The later row still sets the name, although its parent A is not taken over: C stays at the
    // top and is missing from A's children.
    EXPECT_EQ(Node(C)->name, "c again");
    EXPECT_EQ(Node(C)->parentId, QUuid());
    EXPECT_EQ(ChildrenOf(A), QSet<QUuid>{B});
    EXPECT_EQ(duplicates, QList<QUuid>{A});
    EXPECT_EQ(unplaced, QList<QUuid>{C});
    // One is the row without an identifier, the other the row inserted by SQL with the null one.
    EXPECT_EQ(skipped, 2);
}

// A manager that has not named the table yet reads it all the same.
TEST_F(DirectoryLoad, AFreshManagerReadsTheSameTree)
{
    Store({{A, QUuid(), "a"}, {B, A, "b"}});
    // Opened over the same folder while the fixture's own manager is still alive. It has not
    // created the table itself, so it has to find it from what is stored.
    PersistenceManager_SQL other(folder(), false, QString(), false, nullptr);
    auto* fresh = dynamic_cast<RecordTablePersistence_SQL*>(other.GetRecordTablePersistence());
    ASSERT_TRUE(fresh->LoadDirectory(kProject, kVersion, kFirm, kTree, kind.field_metadata(1), kind.field_metadata(2),
                                     &kind.field_metadata(3), directory, unplaced, duplicates, skipped)
                    .success);
    EXPECT_EQ(directory.root->children, QSet<QUuid>{A});
    EXPECT_EQ(ChildrenOf(A), QSet<QUuid>{B});
}

TEST_F(DirectoryLoad, WithoutANameFieldNodesAreNamedByTheirIdentifier)
{
    Store({{A, QUuid(), "a"}, {B, A, "b"}});
    ASSERT_TRUE(Load(false).success);
    // The name is the identifier's text with its braces, as QUuid::toString writes it.
    EXPECT_EQ(Node(A)->name, A.toString());
    EXPECT_EQ(Node(B)->name, B.toString());
}

TEST_F(DirectoryLoad, AFailedQueryLeavesARootAlone)
{
    Store({{A, QUuid(), "a"}});
    // This first load fills the tree, so the failing one has an old node A to remove.
    ASSERT_TRUE(Load().success);
    // Filled by hand because the successful load leaves both lists empty; finding them empty
    // afterwards shows that the failing call clears them.
    unplaced = {A};
    duplicates = {A};
    // A table id the registry does not hold names no table.
    EXPECT_FALSE(Load(true, QUuid::createUuid()).success);
    ASSERT_NE(directory.root, nullptr);
    EXPECT_TRUE(directory.root->children.isEmpty());
    // The one entry left is the root, so A is gone from the index as well as from the root's
    // children.
    EXPECT_EQ(directory.index.size(), 1);
    EXPECT_TRUE(unplaced.isEmpty());
    EXPECT_TRUE(duplicates.isEmpty());
    EXPECT_EQ(skipped, 0);
}

TEST(DirectoryNodes, SetParentAndAddNodeWithTheirTexts)
{
    Directory directory;
    DirNode* root = directory.makeRoot();
    auto* a = new DirNode;
    a->id = A;
    directory.addNode(a);
    auto* b = new DirNode;
    b->id = B;
    // Has to be set before addNode, which uses it to find the parent and enter the node among its
    // children.
    b->parentId = A;
    directory.addNode(b);
    EXPECT_EQ(a->children, QSet<QUuid>{B});

    // The current parent again changes nothing and marks nothing.
    root->changed = a->changed = b->changed = false;
    b->setParent(A);
    EXPECT_FALSE(a->changed || b->changed || root->changed);

    // The null id names the root. The move marks three nodes: the parent that loses the child, the
    // one that gains it and the child itself.
    b->setParent(QUuid());
    EXPECT_TRUE(a->children.isEmpty());
    EXPECT_TRUE(root->children.contains(B));
    EXPECT_TRUE(a->changed && root->changed && b->changed);

    // The sink is set just here, so the list compared below holds the output of the next three
    // operations and nothing earlier.
    ConsoleLines console;
    // A new parent without a node: the node keeps the id, nobody lists it.
    b->setParent(X);
    EXPECT_EQ(b->parentId, X);
    EXPECT_FALSE(root->children.contains(B));
    // Now its current parent has no node: nothing changes.
    b->setParent(A);
    // A does have a node, but the move is refused because the current parent X has none. A node
    // left under such an id cannot be moved away by setParent while that id stays without a node.
    EXPECT_EQ(b->parentId, X);
    auto* e = new DirNode;
    e->id = E;
    e->parentId = D;
    directory.addNode(e);
    // The missing parent D costs the node its place in a child set, not its entry in the index.
    EXPECT_EQ(directory.findNode(E), e);
    // X appears twice for different reasons: first as the new parent that was not found, then as
    // the current one when the move to A was tried. The third line comes from addNode.
    EXPECT_EQ(ConsoleLines::lines(),
              (QStringList{"ERROR: DirNode::setParent unable to find parentNode " + X.toString(),
                           "ERROR: DirNode::setParent unable to find parentNode " + X.toString(),
                           "ERROR: ParentNode == NULL "}));

    // Further keys register a node twice; clear deletes it once.
    directory.furtherKeys.insert(C, {D});
    auto* c = new DirNode;
    c->id = C;
    directory.addNode(c);
    EXPECT_EQ(directory.findNode(D), c);
    directory.clear();
    EXPECT_EQ(directory.root, nullptr);
    EXPECT_TRUE(directory.index.isEmpty() && directory.furtherKeys.isEmpty());
}

class NestedTable : public StoreFixture {
protected:
    // Hangs the node on the parent given by pointer. The directory takes over the new node, so
    // tests must not delete it.
    DirNode* Add(const QUuid& id, DirNode* parent, const QString& name = QString())
    {
        auto* node = new DirNode;
        node->id = id;
        node->name = name;
        directory.attachNode(node, parent);
        return node;
    }
    // Gives one "node_id|name|lft|rgt" string per row. Ordered by lft, a parent comes before
    // everything below it.
    QStringList Nested(const QString& order = "lft")
    {
        return Rows(db(kProject), "SELECT node_id, name, lft, rgt FROM GRT_Directory_" + RecordTableHelper_SQL::IdText(kNested)
                                      + " ORDER BY " + order);
    }
    Directory directory;
};

TEST_F(NestedTable, NumbersTheTreeAndRewritesItFromScratch)
{
    DirNode* root = directory.makeRoot();
    ASSERT_TRUE(store->CreateNestedRecordTable(kProject, QUuid(), directory, kNested).success);
    // A root alone opens at 1 and closes at 2, with the null id and an empty name.
    EXPECT_EQ(Nested(), QStringList{QUuid().toString() + "||1|2"});

    Add(A, root, "a");
    Add(B, root, "b");
    ASSERT_TRUE(store->CreateNestedRecordTable(kProject, QUuid(), directory, kNested).success);
    const QStringList rows = Nested();
    ASSERT_EQ(rows.size(), 3);
    // Each node uses two numbers, so three nodes fill 1 to 6 and the root spans them all. Three
    // rows instead of four show that the second call replaced the first table.
    EXPECT_EQ(rows[0], QUuid().toString() + "||1|6");
    // Siblings in the child set's order.
    EXPECT_TRUE(rows[1].endsWith("|2|3") && rows[2].endsWith("|4|5"));
    // The first 40 characters are the 38 of the braced id, the separator and the one-letter name.
    // They are compared as a set because a QSet promises no order between A and B.
    EXPECT_EQ(QSet<QString>({rows[1].left(40), rows[2].left(40)}),
              QSet<QString>({A.toString() + "|a", B.toString() + "|b"}));
}

TEST_F(NestedTable, AChildWithoutANodeIsSkippedAndNotCounted)
{
    DirNode* root = directory.makeRoot();
    DirNode* a = Add(A, root, "a");
    a->children.insert(X);  // names no node
    EXPECT_EQ(a->descendantCount(), 0);
    EXPECT_EQ(root->descendantCount(), 1);
    ASSERT_TRUE(store->CreateNestedRecordTable(kProject, QUuid(), directory, kNested).success);
    // The missing child uses up no numbers: A closes at 3 right after opening at 2, and the root
    // closes at 4.
    EXPECT_EQ(Nested(), (QStringList{QUuid().toString() + "||1|4", A.toString() + "|a|2|3"}));
}

TEST_F(NestedTable, ACycleFailsWithItsReasonAndWritesNothing)
{
    DirNode* root = directory.makeRoot();
    DirNode* a = Add(A, root, "a");
    DirNode* b = Add(B, a, "b");
    // Closes the loop A, B, A while A also stays below the root.
    b->children.insert(A);
    // The count ends because A and B are counted once each, however often the loop reaches them.
    EXPECT_EQ(root->descendantCount(), 2);
    b->markChanged();  // ends despite the cycle
    PersistenceManagerResult result = store->CreateNestedRecordTable(kProject, QUuid(), directory, kNested);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.startsWith("CreateNestedRecordTable() - node ")) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.endsWith("is reached more than once from the root: the directory holds a cycle or a "
                                       "node with two parents"));
    // The failure leaves no table behind, not even an empty one.
    EXPECT_TRUE(Rows(db(kProject), "SELECT name FROM sqlite_master WHERE name LIKE 'GRT_%'").isEmpty());

    // A node listed by two parents is no tree either; nor is a cycle back
    // to the root.
    b->children = {};
    // A still lists B, so B is now reached through both A and C, and the reason has to name it.
    Add(C, root, "c")->children.insert(B);
    result = store->CreateNestedRecordTable(kProject, QUuid(), directory, kNested);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains(B.toString())) << result.reason.toStdString();
    directory.findNode(C)->children = {QUuid()};
    EXPECT_FALSE(store->CreateNestedRecordTable(kProject, QUuid(), directory, kNested).success);
}

// A walk that called itself for each level could exhaust the call stack at this depth, so
// counting, marking and numbering are all run on the chain.
TEST_F(NestedTable, AChainOneHundredThousandDeep)
{
    const int depth = 100000;
    DirNode* node = directory.makeRoot();
    QUuid last;
    for (int i = 0; i < depth; ++i) {
        last = QUuid::createUuid();
        node = Add(last, node, QString::number(i));
    }
    EXPECT_EQ(directory.root->descendantCount(), depth);
    directory.root->markChanged();
    ASSERT_TRUE(store->CreateNestedRecordTable(kProject, QUuid(), directory, kNested).success);
    // In a chain every lft is given out before the first rgt. The root takes 1 and the nodes 2 to
    // 100001, so the deepest opens at 100001 and closes at 100002.
    EXPECT_EQ(Rows(db(kProject), "SELECT lft, rgt FROM GRT_Directory_" + RecordTableHelper_SQL::IdText(kNested)
                                     + " WHERE node_id = '" + last.toString() + "'"),
              QStringList{QString("%1|%2").arg(depth + 1).arg(depth + 2)});
    // The root adds one row to the 100,000, and two numbers for each of the 100,001 rows make the
    // root's rgt 200002.
    EXPECT_EQ(Rows(db(kProject), "SELECT count(*), max(rgt) FROM GRT_Directory_" + RecordTableHelper_SQL::IdText(kNested)),
              QStringList{QString("%1|%2").arg(depth + 1).arg(2 * (depth + 1))});
}

}  // namespace

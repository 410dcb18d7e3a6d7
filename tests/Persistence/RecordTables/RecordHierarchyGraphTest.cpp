// Record hierarchies and record graphs over a real record-table database:
// registration, moves with their subtrees, removal, cycles answered by the
// tree queries, links replaced and reversed, a failed link list left whole.

#include "HierarchyNode.h"
#include "RecordFactory.h"
#include "RecordTableTestKit.h"

using namespace RecordTableTestKit;

namespace {

const QUuid kProject("{0f0f0f0f-0000-4000-8000-0000000000aa}");
const QUuid kFirm("{0f0f0f0f-0000-4000-8000-0000000000ff}");
const QUuid kVersion1("{0f0f0f0f-0000-4000-8000-000000000001}");
const QUuid kVersion2("{0f0f0f0f-0000-4000-8000-000000000002}");
const QUuid kPump("{0f0f0f0f-0000-4000-8000-0000000000c1}");
const QUuid kHierarchy("{0f0f0f0f-0000-4000-8000-0000000000d1}");
const QUuid kGraph("{0f0f0f0f-0000-4000-8000-0000000000e1}");
// Given as the parent, this id takes an entity out of the hierarchy, whereas the null id as root
// stands for the whole hierarchy.
const QUuid kAllOnes("{ffffffff-ffff-ffff-ffff-ffffffffffff}");

// The fixture inserts pump rows for R, A, B and C but none for X. X therefore serves as a parent
// that is not itself a record.
const QUuid R("{0f0f0f0f-0000-4000-8000-000000000010}");
const QUuid A("{0f0f0f0f-0000-4000-8000-00000000000a}");
const QUuid B("{0f0f0f0f-0000-4000-8000-00000000000b}");
const QUuid C("{0f0f0f0f-0000-4000-8000-00000000000c}");
const QUuid X("{0f0f0f0f-0000-4000-8000-0000000000f0}");

// The name must stay the second field, because Names() reads field 1 of each record by position.
q4pb::RecordMetadata PumpKind()
{
    return Kind(kPump, "Pump", {{"FMD_INSTANCE_ID", q4pb::FieldMetadata::GUID}, {"FMD_NAME", q4pb::FieldMetadata::STRING}});
}

// Each test starts with a pump table of four rows and one hierarchy, "site", that has no links
// yet, both in version 1.
class Hierarchies : public StoreFixture {
protected:
    Hierarchies()
    {
        // Registers the kind under the type name "pump", which the hierarchy calls below pass to
        // say what sort of record they ask for.
        RecordFactory::RegisterRecordKindById(kPump, pump, RecordPtr(new Record(pump)), "pump", QString(), QString());
        bool registered = false;
        // The constructor uses EXPECT because the fatal ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion1, kFirm, pump, registered).success);
        QList<q4pb::Record> rows;
        // The first pair is spelled out so that the element type of the list can be deduced; the
        // bare braces after it could not supply it.
        for (const auto& [id, name] : {std::pair{R, "r"}, {A, "a"}, {B, "b"}, {C, "c"}})
            rows << Row(pump, {GuidField(id), TextField(name)});
        EXPECT_TRUE(store->InsertRecordTableRecords(kProject, kVersion1, kFirm, pump, rows).success);
        EXPECT_TRUE(store->CreateRecordHierarchy(kProject, kVersion1, kFirm, kHierarchy, "site", "Site").success);
    }
    // Takes the child first, the reverse of SetParent(), which takes the parent before the entity.
    // A failed ASSERT here ends the helper but not the calling test.
    void Parent(const QUuid& entity, const QUuid& parent)
    {
        const PersistenceManagerResult result =
            store->SetParent(kProject, kVersion1, kFirm, kHierarchy, parent, entity, "pump");
        ASSERT_TRUE(result.success) << result.reason.toStdString();
    }
    // The names of the records, sorted.
    static QStringList Names(const QList<q4pb::Record>& records)
    {
        QStringList names;
        for (const q4pb::Record& record : records)
            names << QString::fromStdString(record.field(1).value_string());
        // The descendants come out of a set without a fixed order, so sorting is needed for a
        // stable comparison. It also means the tests check which ancestors are answered and not
        // their order.
        names.sort();
        return names;
    }
    // Collects into a set, so a record reached twice counts once here. The null id as root asks
    // for the whole hierarchy.
    QStringList Descendants(const QUuid& root)
    {
        QSet<q4pb::Record> found;
        const PersistenceManagerResult result =
            store->GetDescendants(kProject, kVersion1, kFirm, kHierarchy, root, "pump", found);
        EXPECT_TRUE(result.success) << result.reason.toStdString();
        return Names(found.values());
    }
    // Collects into a list, so an ancestor answered twice would show twice. The cycle test relies
    // on this.
    QStringList Ancestors(const QUuid& entity)
    {
        QList<q4pb::Record> found;
        const PersistenceManagerResult result =
            store->GetAncestors(kProject, kVersion1, kFirm, kHierarchy, entity, "pump", found);
        EXPECT_TRUE(result.success) << result.reason.toStdString();
        return Names(found);
    }
    // A row comes back as one text with '|' between the columns, hence section('|', 2) for the
    // table name. Sorting by version puts the rows of kVersion1 before those of kVersion2.
    QStringList Registry() { return Rows(db(kProject), "SELECT hierarchy_name, project_version, table_name FROM RecordHierarchies ORDER BY 2, 3"); }

    // Although declared last, the member is initialised before the constructor's body runs, which
    // registers it.
    const q4pb::RecordMetadata pump = PumpKind();
};

TEST_F(Hierarchies, CreatedOncePerNameAndVersion)
{
    ASSERT_EQ(Registry().size(), 1);
    const QString table = Registry()[0].section('|', 2);
    // Three repeats follow: same id and name, a new id with the same name, and the same id with a
    // new name. Each succeeds without adding a row, so either the id or the name is enough to
    // count as existing.
    EXPECT_TRUE(store->CreateRecordHierarchy(kProject, kVersion1, kFirm, kHierarchy, "site", "Site").success);
    EXPECT_TRUE(store->CreateRecordHierarchy(kProject, kVersion1, kFirm, QUuid::createUuid(), "site", "x").success);
    EXPECT_TRUE(store->CreateRecordHierarchy(kProject, kVersion1, kFirm, kHierarchy, "other", "x").success);
    EXPECT_EQ(Registry().size(), 1);
    EXPECT_TRUE(store->CreateRecordHierarchy(kProject, kVersion2, kFirm, kHierarchy, "site", "Site").success);
    ASSERT_EQ(Registry().size(), 2);
    // The same hierarchy in another version has a table of its own, so links set in one version do
    // not appear in the other.
    EXPECT_NE(Registry()[1].section('|', 2), table);

    QUuid found;
    ASSERT_TRUE(store->GetHierarchyIdForName(kProject, kVersion1, kFirm, "site", found).success);
    EXPECT_EQ(found, kHierarchy);
    // A name that is not found is no failure; the output keeps what the caller put in, here X. A
    // caller must preset it to tell the two outcomes apart.
    found = X;
    ASSERT_TRUE(store->GetHierarchyIdForName(kProject, kVersion1, kFirm, "none", found).success);
    EXPECT_EQ(found, X);
}

TEST_F(Hierarchies, MovesCarryTheirSubtreeAndRemovalsLeaveTheChildren)
{
    Parent(R, X);  // a parent without a row of its own
    Parent(A, R);
    Parent(B, A);
    Parent(C, B);
    // The links now run X, R, A, B, C from the top. X has no row in the hierarchy and no pump
    // record, so it is missing from the ancestors of C as well.
    EXPECT_EQ(Descendants(R), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(Ancestors(C), (QStringList{"a", "b", "r"}));
    EXPECT_EQ(Descendants(QUuid()), (QStringList{"a", "b", "c", "r"}));

    HierarchyNode parent;
    // The node answered is that of the parent itself, so its parentId is one level higher: for B
    // it describes A, whose parent is R.
    ASSERT_TRUE(store->GetParent(kProject, kVersion1, kFirm, kHierarchy, B, parent).success);
    EXPECT_EQ(parent.entityId, A);
    EXPECT_EQ(parent.entityType, "pump");
    EXPECT_EQ(parent.parentId, R);
    // R has X as its parent, but X has no node to answer with. The call succeeds and leaves the
    // caller's node alone.
    HierarchyNode untouched{X, "kept", X};
    ASSERT_TRUE(store->GetParent(kProject, kVersion1, kFirm, kHierarchy, R, untouched).success);
    EXPECT_EQ(untouched.entityType, "kept");

    QSet<q4pb::Record> children;
    ASSERT_TRUE(store->GetChildren(kProject, kVersion1, kFirm, kHierarchy, R, "pump", children).success);
    // Children are the direct ones: B and C lie below R too but are left out.
    EXPECT_EQ(Names(children.values()), QStringList{"a"});

    // B moves below R with C: A keeps nothing below it.
    Parent(B, R);
    // C is not touched by the move. Its own link still names B, so it now answers b and r as
    // ancestors and no longer a.
    EXPECT_TRUE(Descendants(A).isEmpty());
    EXPECT_EQ(Ancestors(C), (QStringList{"b", "r"}));
    // B has R above and C below it, yet both numbers are 0, so it is the parent links that place a
    // node in the tree.
    EXPECT_EQ(Rows(db(kProject), "SELECT lft, rgt FROM " + Registry()[0].section('|', 2) + " WHERE entity_id = '"
                                     + B.toString() + "'"),
              QStringList{"0|0"});

    // Removing B leaves C pointing at it, out of R's reach.
    Parent(B, kAllOnes);
    // C keeps its row and its link to B, but with the row of B gone the way from R down to C is
    // broken.
    EXPECT_EQ(Descendants(R), QStringList{"a"});
    Parent(X, kAllOnes);  // not in the hierarchy: nothing to do
    // The whole hierarchy is read from its rows and not by walking down from a root, so the
    // cut-off C still appears.
    EXPECT_EQ(Descendants(QUuid()), (QStringList{"a", "c", "r"}));
}

// The store keeps the table names it found; when another manager drops a
// hierarchy and makes it anew under another name, the name is read again.
TEST_F(Hierarchies, AHierarchyMadeAnewElsewhereIsFoundAgain)
{
    // This call makes the store look up the table name before the other manager changes it;
    // without it there would be no outdated name to recover from.
    Parent(A, R);
    // A second manager on the same folder works on the same database files but does not share what
    // the first store remembers.
    PersistenceManager_SQL other(folder(), false, QString(), false, nullptr);
    RecordTablePersistence* elsewhere = other.GetRecordTablePersistence();
    ASSERT_TRUE(elsewhere->DropRecordHierarchy(kProject, kVersion1, kFirm, kHierarchy).success);
    ASSERT_TRUE(elsewhere->CreateRecordHierarchy(kProject, kVersion1, kFirm, kHierarchy, "site2", "Site").success);
    Parent(R, X);
    Parent(B, R);
    // A was linked below R in the dropped table, so its absence shows that the new table is the
    // one being read.
    EXPECT_EQ(Descendants(R), QStringList{"b"});
    HierarchyNode parent;
    ASSERT_TRUE(store->GetParent(kProject, kVersion1, kFirm, kHierarchy, B, parent).success);

    // Dropped elsewhere and not made again: the operation says so.
    ASSERT_TRUE(elsewhere->DropRecordHierarchy(kProject, kVersion1, kFirm, kHierarchy).success);
    // The remembered name no longer leads to a table and a new lookup finds no registry row, so
    // the failure is the same as for a hierarchy that was not created.
    const PersistenceManagerResult result = store->SetParent(kProject, kVersion1, kFirm, kHierarchy, R, C, "pump");
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.startsWith("SetParent() - unable to find table name: ")) << result.reason.toStdString();
}

TEST_F(Hierarchies, ACycleIsAcceptedAndAnsweredOnce)
{
    // A and B now name each other as parent, and C hangs below B. From A the way down finds B,
    // then C and A again; the start is not answered, which leaves b and c.
    Parent(A, B);
    Parent(B, A);
    Parent(C, B);
    EXPECT_EQ(Descendants(A), (QStringList{"b", "c"}));
    EXPECT_EQ(Ancestors(A), QStringList{"b"});
    // Upwards from C the walk meets B, A and then B again. It must stop there, and each of the two
    // is answered once.
    EXPECT_EQ(Ancestors(C), (QStringList{"a", "b"}));
    // A longer loop, and a node that is its own parent.
    Parent(C, A);
    Parent(A, C);
    // C and A now name each other while B still has A as its parent. From C the walk reaches A,
    // then B, and stops on coming back to C.
    EXPECT_EQ(Descendants(C), (QStringList{"a", "b"}));
    // A node that is its own parent is both the start and the only node found, so it has neither
    // descendants nor ancestors.
    Parent(R, R);
    EXPECT_TRUE(Descendants(R).isEmpty());
    EXPECT_TRUE(Ancestors(R).isEmpty());
}

TEST_F(Hierarchies, FailuresAndDrops)
{
    const QUuid unknown = QUuid::createUuid();
    PersistenceManagerResult result = store->SetParent(kProject, kVersion1, kFirm, unknown, R, A, "pump");
    EXPECT_FALSE(result.success);
    // The text lists the hierarchy, the project and the version, the three ids that the lookup
    // goes by.
    EXPECT_EQ(result.reason, "SetParent() - unable to find table name: " + unknown.toString() + " / "
                                 + kProject.toString() + " / " + kVersion1.toString());
    QSet<q4pb::Record> found;
    // The hierarchy exists here, so the failure comes from the type name "valve", for which the
    // fixture registers no kind.
    result = store->GetDescendants(kProject, kVersion1, kFirm, kHierarchy, R, "valve", found);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.reason, "Unable to resolve child type name: valve");
    QList<q4pb::Record> ancestors;
    EXPECT_TRUE(store->GetAncestors(kProject, kVersion1, kFirm, unknown, R, "pump", ancestors)
                    .reason.startsWith("GetAncestors() - unable to find table name: "));

    // Dropping an unregistered hierarchy changes nothing; the null id drops
    // every hierarchy of the version, also one whose table is gone already.
    EXPECT_TRUE(store->DropRecordHierarchy(kProject, kVersion1, kFirm, unknown).success);
    // The id that was unknown so far is now created, giving version 1 a second hierarchy; the one
    // in version 2 must survive the drop.
    ASSERT_TRUE(store->CreateRecordHierarchy(kProject, kVersion1, kFirm, unknown, "zone", "Zone").success);
    ASSERT_TRUE(store->CreateRecordHierarchy(kProject, kVersion2, kFirm, kHierarchy, "site", "Site").success);
    ASSERT_EQ(Registry().size(), 3);
    // The first registry row belongs to version 1, as the rows are sorted by version. Its table is
    // removed behind the store's back while the row stays.
    Exec(db(kProject), "DROP TABLE " + Registry()[0].section('|', 2));
    ASSERT_TRUE(store->DropRecordHierarchy(kProject, kVersion1, kFirm, QUuid()).success);
    ASSERT_EQ(Registry().size(), 1);
    EXPECT_TRUE(Registry()[0].contains(kVersion2.toString()));
    // The registry alone could look right while a table stayed behind, so the tables are counted
    // too: one is left, that of version 2.
    EXPECT_EQ(Rows(db(kProject), "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'GRH_%'"),
              QStringList{"1"});
}

class Graphs : public StoreFixture {
protected:
    Graphs() { EXPECT_TRUE(store->CreateRecordGraph(kProject, kVersion1, kFirm, kGraph, "feeds", "Feeds").success); }
    // Gives an empty text when the registry has no row for the graph, so it has to be called
    // before the graph is dropped.
    QString Table()
    {
        return Rows(db(kProject), "SELECT table_name FROM RecordGraphs WHERE project_version = '" + kVersion1.toString()
                                      + "'")
            .value(0);
    }
    // Sorted by left id and then right id, so links starting at A come before those starting at B.
    QStringList Links() { return Rows(db(kProject), "SELECT left_type, left_id, right_type, right_id FROM " + Table() + " ORDER BY 2, 4"); }
    static q4pb::GraphLink Link(const char* leftType, const QUuid& left, const char* rightType, const QUuid& right)
    {
        q4pb::GraphLink link;
        link.set_left_type(leftType);
        GuidHelper::ToProto(left, link.mutable_left_id());
        link.set_right_type(rightType);
        GuidHelper::ToProto(right, link.mutable_right_id());
        return link;
    }
    // Builds the same '|' separated text that Links() reads from the table, so expected and stored
    // links can be compared directly.
    static QString Text(const char* leftType, const QUuid& left, const char* rightType, const QUuid& right)
    {
        return QStringList{leftType, left.toString(), rightType, right.toString()}.join("|");
    }
};

// As with hierarchies, repeating the id and name, or the name under a new id, succeeds and adds
// nothing; another version gets a row of its own.
TEST_F(Graphs, CreatedOncePerNameAndVersion)
{
    const QString registry = "SELECT count(*) FROM RecordGraphs";
    EXPECT_TRUE(store->CreateRecordGraph(kProject, kVersion1, kFirm, kGraph, "feeds", "Feeds").success);
    EXPECT_TRUE(store->CreateRecordGraph(kProject, kVersion1, kFirm, QUuid::createUuid(), "feeds", "x").success);
    EXPECT_EQ(Rows(db(kProject), registry), QStringList{"1"});
    EXPECT_TRUE(store->CreateRecordGraph(kProject, kVersion2, kFirm, kGraph, "feeds", "Feeds").success);
    EXPECT_EQ(Rows(db(kProject), registry), QStringList{"2"});
}

TEST_F(Graphs, APairIsReplacedAndItsReverseIsAnotherLink)
{
    ASSERT_TRUE(store->CreateGraphLink(kProject, kVersion1, kFirm, kGraph, "pump", A, "valve", B).success);
    // The types differ from the first link but the two ids are the same. The ids alone identify a
    // link, so the row is replaced and the new types remain.
    ASSERT_TRUE(store->CreateGraphLink(kProject, kVersion1, kFirm, kGraph, "tank", A, "pipe", B).success);
    EXPECT_EQ(Links(), QStringList{Text("tank", A, "pipe", B)});
    // Direction counts: B to A is a different pair from A to B, and both rows stay.
    ASSERT_TRUE(store->CreateGraphLink(kProject, kVersion1, kFirm, kGraph, "pipe", B, "tank", A).success);
    EXPECT_EQ(Links(), (QStringList{Text("tank", A, "pipe", B), Text("pipe", B, "tank", A)}));

    // Deletion goes by the pair, whatever the types; a missing pair is fine.
    ASSERT_TRUE(store->DeleteGraphLink(kProject, kVersion1, kFirm, kGraph, "x", A, "y", B).success);
    ASSERT_TRUE(store->DeleteGraphLink(kProject, kVersion1, kFirm, kGraph, "x", A, "y", C).success);
    EXPECT_EQ(Links(), QStringList{Text("pipe", B, "tank", A)});

    // Within one list a later link of the same pair wins.
    ASSERT_TRUE(store->CreateGraphLinks(kProject, kVersion1, kFirm, kGraph,
                                        {Link("a", A, "c", C), Link("b", A, "d", C)})
                    .success);
    EXPECT_TRUE(Links().contains(Text("b", A, "d", C)));
    // The types may be empty for the same reason. The second entry removes the link from B to A
    // still left from above.
    ASSERT_TRUE(store->DeleteGraphLinks(kProject, kVersion1, kFirm, kGraph, {Link("", A, "", C), Link("", B, "", A)})
                    .success);
    EXPECT_TRUE(Links().isEmpty());
}

TEST_F(Graphs, AFailedLinkLeavesNoneOfItsList)
{
    // The refused link is the one starting at C, the third in the list, so two links have already
    // been written when the failure comes.
    Exec(db(kProject), "CREATE TRIGGER refuse_third BEFORE INSERT ON " + Table() + " WHEN NEW.left_id = '"
                           + C.toString() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const PersistenceManagerResult result = store->CreateGraphLinks(
        kProject, kVersion1, kFirm, kGraph, {Link("a", A, "b", B), Link("b", B, "c", C), Link("c", C, "a", A)});
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.startsWith("Attempted SQL query: REPLACE INTO ")) << result.reason.toStdString();
    // The two links that went in before the refusal are taken back with it.
    EXPECT_TRUE(Links().isEmpty());
}

TEST_F(Graphs, EmptyListsAndUnregisteredGraphs)
{
    // With a registered graph an empty list is a success that does nothing. With an unknown graph,
    // below, the same empty list fails, so the table name is looked up before the list is
    // considered.
    EXPECT_TRUE(store->CreateGraphLinks(kProject, kVersion1, kFirm, kGraph, {}).success);
    EXPECT_TRUE(store->DeleteGraphLinks(kProject, kVersion1, kFirm, kGraph, {}).success);
    const QUuid unknown = QUuid::createUuid();
    // The four calls are made while this list is being built, before the first check runs. Each
    // message begins with the name of the operation called, which is why the pair carries it.
    for (const auto& [operation, result] :
         {std::pair{"CreateGraphLinks", store->CreateGraphLinks(kProject, kVersion1, kFirm, unknown, {})},
          {"DeleteGraphLinks", store->DeleteGraphLinks(kProject, kVersion1, kFirm, unknown, {})},
          {"CreateGraphLink", store->CreateGraphLink(kProject, kVersion1, kFirm, unknown, "a", A, "b", B)},
          {"DeleteGraphLink", store->DeleteGraphLink(kProject, kVersion1, kFirm, unknown, "a", A, "b", B)}}) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.reason, QString(operation) + "() - unable to find table name: " + unknown.toString() + " / "
                                     + kProject.toString() + " / " + kVersion1.toString());
    }

    // A link whose identifiers are absent is written with the empty text.
    q4pb::GraphLink empty;
    ASSERT_TRUE(store->CreateGraphLinks(kProject, kVersion1, kFirm, kGraph, {empty}).success);
    EXPECT_EQ(Links().size(), 1);

    // Unlike the link operations, a drop accepts an id that has no registry row.
    EXPECT_TRUE(store->DropRecordGraph(kProject, kVersion1, kFirm, unknown).success);
    EXPECT_TRUE(store->DropRecordGraph(kProject, kVersion1, kFirm, QUuid()).success);
    // Read now because the name comes from the registry row that the drop deletes; afterwards the
    // leftover table could not be looked for.
    const QString table = Table();
    ASSERT_TRUE(store->DropRecordGraph(kProject, kVersion1, kFirm, kGraph).success);
    EXPECT_TRUE(Rows(db(kProject), "SELECT name FROM sqlite_master WHERE name = '" + table + "'").isEmpty());
    EXPECT_EQ(Rows(db(kProject), "SELECT count(*) FROM RecordGraphs"), QStringList{"0"});
}

}  // namespace

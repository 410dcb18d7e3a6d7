// The record-table helper over a real record-table database: disabled as
// built, the diffs once enabled, and the resolvers it installs.

#include <functional>

#include "../Persistence/RecordTables/RecordTableTestKit.h"
#include "CommandsTestSupport.h"
#include "PersistenceManagerDynamicExtensionsResolver.h"
#include "PersistenceManagerGenericRegistryResolver.h"
#include "ProjectDiff_RecordTable.pb.h"
#include "RecordFactory.h"
#include "RecordTableCommandHelper.h"

using namespace RecordTableTestKit;
using RT = q4pb::ProjectDiff_RecordTable;

namespace {

const QUuid kProject("{0f0f0f0f-0000-4000-8000-0000000010aa}");
const QUuid kVersion("{0f0f0f0f-0000-4000-8000-000000001001}");
const QUuid kValve("{0f0f0f0f-0000-4000-8000-0000000010c1}");
const QUuid kHierarchy("{0f0f0f0f-0000-4000-8000-0000000010d1}");

// The field order matters to callers: AddRow() passes its values as GUID first, name second,
// matching this list.
q4pb::RecordMetadata ValveKind()
{
    return Kind(kValve, "Valve",
                {{"FMD_INSTANCE_ID", q4pb::FieldMetadata::GUID}, {"FMD_NAME", q4pb::FieldMetadata::STRING}});
}

class RecordTableCommandTest : public StoreFixture {
protected:
    // The firm id is set before the manager is built, so the manager is constructed with the same
    // firm that count() and tableExists() query.
    RecordTableCommandTest()
    {
        user.firmId = QUuid("{0f0f0f0f-0000-4000-8000-0000000010ff}");
        commands = std::make_unique<CommandManager>(manager.get(), user);
    }
    // The diff serves here just to select the helper by its enum value. The cast is unchecked, so
    // the value passed must stay the record-table one.
    RecordTableCommandHelper* helper()
    {
        return static_cast<RecordTableCommandHelper*>(
            commands->GetCommandHelper(CommandsTest::MakeDiff(q4pb::ProjectDiff::RECORD_TABLE_COMMAND_HELPER)));
    }
    // Presets the table id to kValve and runs fill last, so a caller can overwrite the id, as the
    // hierarchy and pump diffs do.
    q4pb::ProjectDiff diff(RT::RecordTableDiffType type, const std::function<void(RT&)>& fill = {})
    {
        q4pb::ProjectDiff d = CommandsTest::MakeDiff(q4pb::ProjectDiff::RECORD_TABLE_COMMAND_HELPER);
        RT* rt = d.mutable_project_diff_record_table();
        rt->set_diff_type(type);
        GuidHelper::ToProto(kValve, rt->mutable_table_id());
        // Calling an empty std::function throws std::bad_function_call, so the default argument
        // has to be tested first.
        if (fill)
            fill(*rt);
        return d;
    }
    void run(const q4pb::ProjectDiff& d, bool undo = false) { commands->ExecuteProjectDiff(d, undo, nullptr); }
    // Counts the rows of kValve and no other kind; a test that works on another table has to ask
    // the store itself.
    quint32 count() { return store->RecordCount(kProject, kVersion, user.firmId, kValve); }
    // The answer is the success flag of the lookup; the definition it fills in is thrown away.
    bool tableExists()
    {
        q4pb::RecordMetadata definition;
        return store->GetRecordTable(kProject, kVersion, user.firmId, kValve, definition).success;
    }
    static void AddRow(google::protobuf::RepeatedPtrField<q4pb::Record>* rows, const QUuid& id, const char* name)
    {
        *rows->Add() = Row(ValveKind(), {GuidField(id), TextField(name)});
    }

    User user;
    std::unique_ptr<CommandManager> commands;
    // GoogleTest builds a new fixture for each test, so these row ids differ from test to test but
    // stay fixed within one.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
};

}  // namespace

TEST_F(RecordTableCommandTest, DisabledNothingReachesTheStore)
{
    // Nothing in the fixture calls Enable(), so this is the state of the helper as the manager
    // built it.
    EXPECT_TRUE(helper()->IsDisabled());
    CommandsTest::MessageLog log;
    // Fifteen type numbers, each run forward and undone, make thirty runs. Every diff carries a
    // full table definition, so a creation that slipped through would have what it needs and would
    // show up in tableExists().
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 20, 21, 22, 33})
        for (bool undo : {false, true})
            run(diff(static_cast<RT::RecordTableDiffType>(type), [](RT& rt) {
                    *rt.mutable_table_definition() = ValveKind();
                }),
                undo);
    EXPECT_FALSE(tableExists());
    // A disabled helper also has to stay silent: even the undo directions that warn when it is
    // enabled log nothing here.
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST_F(RecordTableCommandTest, EnabledDiffsReachTheStore)
{
    // Has to come before the first diff, since the helper starts disabled. The ids are the ones
    // count() and tableExists() look under.
    helper()->Enable(kProject, kVersion);
    RecordFactory::RegisterRecordKindById(kValve, ValveKind(), RecordPtr(new Record(ValveKind())), "valve", QString(),
                                          QString());
    CommandsTest::MessageLog log;
    run(diff(RT::CREATE_TABLE, [](RT& rt) { *rt.mutable_table_definition() = ValveKind(); }));
    // An ASSERT, because all the row counts below would be meaningless without the table.
    ASSERT_TRUE(tableExists());

    // Kept in a variable because the same diff is run, undone and run again, taking the count from
    // 0 to 2, to 0 and back to 2.
    const q4pb::ProjectDiff insert = diff(RT::INSERT_ROWS, [&](RT& rt) {
        AddRow(rt.mutable_row(), a, "a");
        AddRow(rt.mutable_row(), b, "b");
    });
    run(insert);
    EXPECT_EQ(count(), 2u);
    run(insert, true);
    EXPECT_EQ(count(), 0u);
    // Puts a and b back, so the replacements below have rows to work on.
    run(insert);

    // REPLACE_ROWS is undone only with as many undo rows as rows.
    const q4pb::ProjectDiff uneven = diff(RT::REPLACE_ROWS, [&](RT& rt) {
        AddRow(rt.mutable_row(), a, "a2");
        AddRow(rt.mutable_row(), b, "b2");
        AddRow(rt.mutable_undo_row(), a, "a");
    });
    run(uneven);
    // Two rows face one undo row, so the undo is refused with the single warning counted below.
    // The forward run just before it needs no undo rows.
    run(uneven, true);
    EXPECT_EQ(log.containing("REPLACE_ROWS w/ no undo_row()").size(), 1);
    const q4pb::ProjectDiff even = diff(RT::REPLACE_ROWS, [&](RT& rt) {
        AddRow(rt.mutable_row(), a, "a3");
        AddRow(rt.mutable_undo_row(), a, "a");
    });
    // Undone without having been run: the undo works from the undo_row carried in the diff. The
    // warning count staying at 1 shows that one row against one undo row is accepted.
    run(even, true);
    EXPECT_EQ(log.containing("REPLACE_ROWS w/ no undo_row()").size(), 1);
    EXPECT_EQ(count(), 2u);

    // DELETE_ROWS undone puts the rows back.
    const q4pb::ProjectDiff remove = diff(RT::DELETE_ROWS, [&](RT& rt) { AddRow(rt.mutable_row(), b, "b"); });
    // The diff carries the whole row of b and not just its id, which is what lets the undo bring
    // the count from 1 back to 2.
    run(remove);
    EXPECT_EQ(count(), 1u);
    run(remove, true);
    EXPECT_EQ(count(), 2u);

    // SET_PARENT goes on after a failed entry (a trigger refuses the second).
    const QStringList tablesBefore = Rows(db(kProject), "SELECT name FROM sqlite_master WHERE type = 'table'");
    // The fill replaces the preset kValve with the hierarchy's own id, so this creates a separate
    // table beside the valve table.
    run(diff(RT::CREATE_HIERARCHY, [](RT& rt) {
        GuidHelper::ToProto(kHierarchy, rt.mutable_table_id());
        rt.set_hierarchy_name("site");
    }));
    // The hierarchy table's name is found by comparing the table lists before and after, so the
    // test does not depend on how the name is made.
    QStringList added = Rows(db(kProject), "SELECT name FROM sqlite_master WHERE type = 'table'");
    for (const QString& name : tablesBefore)
        added.removeAll(name);
    // Must stop the test on failure, because added.first() needs a non-empty list and the trigger
    // needs the right table.
    ASSERT_EQ(added.size(), 1) << added.join(',').toStdString();
    const QString hierarchyTable = added.first();
    const QUuid refused = QUuid::createUuid();
    // RAISE(ABORT) fails the one INSERT and undoes that statement alone; in SQLite, rows inserted
    // earlier in the same transaction stay.
    Exec(db(kProject), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"%1\" WHEN NEW.entity_id = '%2' "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                           .arg(hierarchyTable, refused.toString()));
    // Only the warning of the uneven REPLACE_ROWS undo so far.
    EXPECT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
    const q4pb::ProjectDiff parents = diff(RT::SET_PARENT, [&](RT& rt) {
        GuidHelper::ToProto(kHierarchy, rt.mutable_table_id());
        // The refused entity stands in the middle on purpose: b shows that earlier entries are
        // kept, and a that later ones are still tried.
        for (const QUuid& entity : {b, refused, a}) {
            q4pb::HierarchyEntry* e = rt.add_hierarchy_entry();
            GuidHelper::ToProto(QUuid(), e->mutable_parent_id());
            GuidHelper::ToProto(entity, e->mutable_entity_id());
            e->set_entity_type("valve");
        }
    });
    run(parents);
    // One more message than before, so the failed entry is reported once and the two good ones not
    // at all.
    EXPECT_EQ(log.messages().size(), 2) << log.messages().join('\n').toStdString();
    // Three entries less the refused one leave two rows.
    EXPECT_EQ(Rows(db(kProject), QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(hierarchyTable)),
              QStringList{"2"});
    EXPECT_EQ(Rows(db(kProject), QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE entity_id = '%2'")
                                     .arg(hierarchyTable, a.toString())),
              QStringList{"1"});

    // Undo of what cannot be undone warns and changes nothing.
    for (auto [type, text] : {std::pair{RT::CREATE_TABLE, "CREATE_TABLE"}, {RT::DROP_TABLE, "DROP_TABLE"},
                              {RT::SET_PARENT, "SET_PARENT"}}) {
        // These diffs hold no more than a type and the table id. The type name is part of the text
        // searched for, so each pass counts its own warning and not those of earlier passes.
        run(diff(type), true);
        EXPECT_EQ(log.containing(QStringLiteral("Undoing a q4pb::ProjectDiff_RecordTable::%1 is not supported")
                                     .arg(text))
                      .size(),
                  1);
    }
    // A type that the enabled helper does not handle when run forward ends in a warning, not in a
    // change.
    run(diff(RT::SET_RUID));
    EXPECT_EQ(log.containing("RecordTableCommandHelper::KivCommand_Execute - Unexpected diff type: ").size(), 1);
    // Had the undo of CREATE_TABLE above taken effect, the table would be gone here. The forward
    // DROP_TABLE that follows does remove it.
    EXPECT_TRUE(tableExists());
    run(diff(RT::DROP_TABLE));
    EXPECT_FALSE(tableExists());
}

// Enabled, a table-modification diff that renames a kind, and one that
// also adds a column, leave the table taking the next diffs' rows; a
// table-creation diff under another caption is the same table.
TEST_F(RecordTableCommandTest, EnabledARenamedKindKeepsItsTable)
{
    helper()->Enable(kProject, kVersion);
    const QUuid pump = QUuid::createUuid();
    q4pb::RecordMetadata kind = Kind(pump, "Pump", {{"FMD_INSTANCE_ID", q4pb::FieldMetadata::GUID},
                                                    {"FMD_NAME", q4pb::FieldMetadata::STRING}});
    CommandsTest::MessageLog log;
    // Captures kind by reference, so each call builds its row from the definition as it stands at
    // that moment. The new instance id makes every call add a distinct row, which the final count
    // relies on.
    auto insertOne = [&] {
        run(diff(RT::INSERT_ROWS, [&](RT& rt) {
            GuidHelper::ToProto(pump, rt.mutable_table_id());
            *rt.add_row() = Row(kind, {GuidField(QUuid::createUuid()), TextField("p")});
        }));
    };
    // Sends the complete current definition rather than a list of changes; the caller edits kind
    // first and then calls this.
    auto modify = [&] {
        run(diff(RT::MODIFY_TABLE, [&](RT& rt) {
            GuidHelper::ToProto(pump, rt.mutable_table_id());
            *rt.mutable_table_definition() = kind;
        }));
    };
    run(diff(RT::CREATE_TABLE, [&](RT& rt) { *rt.mutable_table_definition() = kind; }));
    insertOne();
    kind.set_record_type_name("Water Pump");
    modify();
    insertOne();
    q4pb::FieldMetadata* rating = kind.add_field_metadata();
    // The kind already has two fields, so the third one gets index 2.
    rating->set_index(2);
    rating->set_field_name("FMD_RATING");
    rating->set_value_storage_type(q4pb::FieldMetadata::INT);
    kind.set_record_type_name("Big Water Pump");
    modify();
    // The row still gives two values although the kind now has three fields, so the new column has
    // to accept a row without a rating.
    insertOne();
    // The new caption is set on the copy inside the diff. The local kind stays "Big Water Pump",
    // and that is the name expected in the catalogue below.
    run(diff(RT::CREATE_TABLE, [&](RT& rt) {
        *rt.mutable_table_definition() = kind;
        rt.mutable_table_definition()->set_record_type_name("Pump Again");
    }));
    insertOne();
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
    // One row from each of the four insertOne() calls. A rename or second creation that started a
    // new table would leave fewer.
    EXPECT_EQ(store->RecordCount(kProject, kVersion, user.firmId, pump), 4u);
    // A list of one entry also shows that there is a single catalogue row for this id, so the
    // second CREATE_TABLE registered nothing more and left the caption alone.
    EXPECT_EQ(Rows(db(kProject), "SELECT record_type_name, table_name FROM RecordTables WHERE table_id = '"
                                     + pump.toString() + "'"),
              QStringList{"Big Water Pump|" + RecordTableHelper_SQL::RecordTableName(kind, kVersion, true)});
}

TEST_F(RecordTableCommandTest, ResolversOfANewerManagerStayInstalled)
{
    // The resolver slots in RecordFactory are global, while each manager has its own helper with
    // its own resolvers. The raw pointer is good only as long as commands lives.
    RecordTableCommandHelper* older = helper();
    EXPECT_EQ(RecordFactory::GetGenericRegistryResolver(), older->GenericResolver());
    EXPECT_EQ(RecordFactory::GetDynamicExtensionsResolver(), older->ExtensionsResolver());
    auto newer = std::make_unique<CommandManager>(manager.get(), user);
    RecordTableCommandHelper* newest = static_cast<RecordTableCommandHelper*>(
        newer->GetCommandHelper(CommandsTest::MakeDiff(q4pb::ProjectDiff::RECORD_TABLE_COMMAND_HELPER)));
    // Destroys the older manager after the newer one has installed its resolvers; the cleanup may
    // clear a slot only if it still holds its own resolver. From here on older must not be used.
    commands.reset();
    EXPECT_EQ(RecordFactory::GetGenericRegistryResolver(), newest->GenericResolver());
    EXPECT_EQ(RecordFactory::GetDynamicExtensionsResolver(), newest->ExtensionsResolver());
    // This time the manager that goes owns the installed resolvers, so both slots must become null
    // and not keep pointing at destroyed objects.
    newer.reset();
    EXPECT_EQ(RecordFactory::GetGenericRegistryResolver(), nullptr);
    EXPECT_EQ(RecordFactory::GetDynamicExtensionsResolver(), nullptr);
}

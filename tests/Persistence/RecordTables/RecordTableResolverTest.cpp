// The registry resolver over a project's Table Registry, and the extensions
// resolver over the Static and Instance Extensions tables: what each reads,
// what it leaves out, the record forms and the type forms.

#include "ExtensionKinds.h"
#include "PersistenceManagerDynamicExtensionsResolver.h"
#include "PersistenceManagerGenericRegistryResolver.h"
#include "RecordFactory.h"
#include "RecordMixins.h"
#include "RecordTableTestKit.h"
#include "TableRegistryRecord.h"

using namespace RecordTableTestKit;

namespace {

// The ids are fixed while the project id is new for each fixture object. The fixture constructor
// registers the pump, codes, attributes and plain kinds again for each test, under the same id and
// noun each time. kGeneric is left out of that registration, so a test that needs it creates its
// table and reaches it through a registry row.
const QUuid kFirm("{0c0c0c0c-0000-4000-8000-0000000000ff}");
const QUuid kVersion("{0c0c0c0c-0000-4000-8000-000000000001}");
const QUuid kOtherVersion("{0c0c0c0c-0000-4000-8000-000000000002}");
const QUuid kPump("{0c0c0c0c-0000-4000-8000-0000000000c1}");
const QUuid kCodes("{0c0c0c0c-0000-4000-8000-0000000000c2}");
const QUuid kAttributes("{0c0c0c0c-0000-4000-8000-0000000000c3}");
const QUuid kPlain("{0c0c0c0c-0000-4000-8000-0000000000c4}");
const QUuid kGeneric("{0c0c0c0c-0000-4000-8000-0000000000c5}");

using Field = q4pb::FieldMetadata;

// A row of the kind with the given texts and identifiers by column; every
// other column empty.
q4pb::Record RowOf(const q4pb::RecordMetadata& kind, const QList<QPair<const Field*, QVariant>>& values)
{
    Record record(kind);
    for (const auto& [column, value] : values) {
        // The variant's exact type picks the writer: a QUuid goes in as an identifier, and
        // anything else is turned into text with toString(). An identifier passed as a string
        // would therefore be written as text, so callers must keep ids as QUuid.
        if (value.userType() == qMetaTypeId<QUuid>())
            RecordColumns::WriteGuid(record, *column, value.toUuid());
        else
            RecordColumns::WriteText(record, *column, value.toString());
    }
    q4pb::Record row;
    record.ToProto(row);
    return row;
}

// Builds a kind with FMD_INSTANCE_ID at position 0 and the text columns from position 1 in the
// order given, which is what lets the tests address columns by number. With instanceId false the
// column is still there, but the kind does not name it as its instance-id column.
q4pb::RecordMetadata TestKind(const QUuid& id, const char* name, std::initializer_list<const char*> textColumns,
                              bool instanceId = true)
{
    q4pb::RecordMetadata kind = Kind(id, name, {{"FMD_INSTANCE_ID", Field::GUID}});
    for (const char* column : textColumns) {
        Field* field = kind.add_field_metadata();
        // The new field is already counted here, so its position is the size less one: the first
        // text column makes the size 2 and gets index 1.
        field->set_index(kind.field_metadata_size() - 1);
        field->set_field_name(column);
        field->set_value_storage_type(Field::STRING);
    }
    if (instanceId)
        kind.set_field_index_instance_id(0);
    return kind;
}

class Resolvers : public StoreFixture {
protected:
    // Kinds are registered with the factory before their tables are created in the store. The
    // constructor body can use pump, codes, attributes and plain because their member initialisers
    // have run by then.
    Resolvers() : project(QUuid::createUuid())
    {
        // The first pair is spelled out so that the element type of the list can be deduced; the
        // braced entries after it convert to that type.
        for (const auto& [kind, noun] : {std::pair{pump, "test_pump"}, {codes, "test_codes"},
                                         {attributes, "test_pump_attributes"}, {plain, "test_plain"}})
            RecordFactory::RegisterRecordKindById(GuidHelper::FromProto(kind.id()), kind, RecordPtr(new Record(kind)),
                                                  noun, QString(), QString());
        for (const q4pb::RecordMetadata& kind : {pump, codes, attributes, plain, StaticExtensionRecord::BuildMetadata(),
                                                 InstanceExtensionRecord::BuildMetadata()})
            Create(kind);
    }
    // ASSERT_TRUE needs a function returning void, so the constructor reaches it through this
    // helper. A failure leaves the helper but not its caller, which carries on. The registered
    // flag is only there to satisfy the call and is not checked.
    void Create(const q4pb::RecordMetadata& kind, const QUuid& version = kVersion)
    {
        bool registered = false;
        ASSERT_TRUE(store->EnsureRecordTableCreated(project, version, kFirm, kind, registered).success);
    }
    // The table for this kind and version must have been created first. As in Create, a failed
    // assertion ends the helper and not the test that called it.
    void Insert(const q4pb::RecordMetadata& kind, const QList<q4pb::Record>& rows, const QUuid& version = kVersion)
    {
        ASSERT_TRUE(store->InsertRecordTableRecords(project, version, kFirm, kind, rows).success);
    }
    q4pb::Record Pump(const QUuid& id, const QString& code, const QString& state = "on")
    {
        return RowOf(pump, {{&pump.field_metadata(0), id}, {&pump.field_metadata(1), code}, {&pump.field_metadata(2), state}});
    }
    // Gives the same row as Pump in the Record form that the resolver calls take. It is not
    // inserted anywhere, so the record forms are tested with pumps that have no row in the store.
    Record PumpRecord(const QUuid& id, const QString& code, const QString& state = "on")
    {
        Record record(pump);
        record.FromProto(Pump(id, code, state));
        return record;
    }
    q4pb::Record Code(const QString& code, const QString& label)
    {
        return RowOf(codes, {{&codes.field_metadata(0), QUuid::createUuid()}, {&codes.field_metadata(1), code},
                             {&codes.field_metadata(2), label}});
    }
    // Reads as: take the value of the given column in a source row, and look it up in indexColumn
    // of the given table. For example, FMD_CODE "P1" against test_codes finds the code rows whose
    // FMD_CODE is "P1".
    q4pb::Record StaticDefinition(const QString& source, const QString& column, const QString& table,
                                  const QString& indexColumn)
    {
        return RowOf(StaticExtensionRecord::BuildMetadata(),
                     {{&InstanceRecord::FMD_INSTANCE_ID, QUuid::createUuid()},
                      {&StaticExtensionRecord::FMD_SOURCE_TYPE, source},
                      {&StaticExtensionRecord::FMD_SOURCE_COLUMN_NAME, column},
                      {&StaticExtensionRecord::FMD_TABLE_NAME, table},
                      {&StaticExtensionRecord::FMD_INDEX_COLUMN_NAME, indexColumn}});
    }
    // Reads as: a source row whose given column holds exactly this value gets a row from the
    // attributes table. Unlike a static definition, the value is a condition on the source row and
    // not a key to look up.
    q4pb::Record InstanceDefinition(const QString& source, const QString& column, const QString& value,
                                    const QString& table)
    {
        return RowOf(InstanceExtensionRecord::BuildMetadata(),
                     {{&InstanceRecord::FMD_INSTANCE_ID, QUuid::createUuid()},
                      {&InstanceExtensionRecord::FMD_SOURCE_TYPE, source},
                      {&InstanceExtensionRecord::FMD_TABLE_NAME, table},
                      {&InstanceExtensionRecord::FMD_SOURCE_COLUMN_NAME, column},
                      {&InstanceExtensionRecord::FMD_SOURCE_COLUMN_VALUE, value}});
    }
    // An unset string reads as empty here, so a test that must tell unset from empty has to ask
    // has_value_string() instead. The column is a position and must lie within the row.
    static QString Text(const q4pb::Record& row, int column) { return QString::fromStdString(row.field(column).value_string()); }

    const QUuid project;
    const q4pb::RecordMetadata pump = TestKind(kPump, "Test Pump", {"FMD_CODE", "FMD_STATE"});
    const q4pb::RecordMetadata codes = TestKind(kCodes, "Test Codes", {"FMD_CODE", "FMD_LABEL"});
    const q4pb::RecordMetadata attributes = TestKind(kAttributes, "Test Pump Attributes", {"FMD_WEIGHT"});
    // Has an FMD_INSTANCE_ID column but does not declare it as the instance id, which makes it the
    // case of a table that cannot serve as an attributes table.
    const q4pb::RecordMetadata plain = TestKind(kPlain, "Test Plain", {"FMD_CODE"}, false);
    PersistenceManagerDynamicExtensionsResolver extensions{manager.get()};
};

TEST_F(Resolvers, StaticExtensionsOfARecord)
{
    Insert(codes, {Code("P1", "first"), Code("P1", "again"), Code("P2", "second")});
    Insert(StaticExtensionRecord::BuildMetadata(),
           {StaticDefinition("test_pump", "FMD_CODE", "test_codes", "FMD_CODE"),
            // Its look-up finds nothing: left out.
            StaticDefinition("test_pump", "FMD_STATE", "test_codes", "FMD_CODE"),
            // A look-up table without the index column: skipped.
            StaticDefinition("test_pump", "FMD_CODE", "test_codes", "FMD_MISSING"),
            // A look-up table the factory does not know: skipped.
            StaticDefinition("test_pump", "FMD_CODE", "no_such_table", "FMD_CODE"),
            // Another kind's definition.
            StaticDefinition("test_plain", "FMD_CODE", "test_codes", "FMD_CODE")});

    // The pump has code "P1" and the default state "on". The first definition finds two code rows
    // for "P1"; the second looks up "on" among the codes and finds none, so one match with two
    // rows remains.
    const QList<ExtensionMatchProto> matches =
        extensions.getStaticExtensionsForRecord(kFirm, project, kVersion, PumpRecord(QUuid::createUuid(), "P1"));
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(Text(matches[0].definition, StaticExtensionRecord::FMD_SOURCE_COLUMN_NAME.index()), "FMD_CODE");
    QStringList labels;
    for (const q4pb::Record& row : matches[0].rows)
        labels << Text(row, 2);
    // Sorted because the test does not rely on the order in which the rows come back.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"again", "first"}));

    const QList<StaticExtensionMatch> records =
        extensions.getStaticExtensionRecordsForRecord(kFirm, project, kVersion, PumpRecord(QUuid::createUuid(), "P2"));
    ASSERT_EQ(records.size(), 1);
    ASSERT_TRUE(records[0].definition);
    EXPECT_EQ(records[0].rows.size(), 1);
    // Definitions are returned by source name alone: four of the five inserted rows name
    // test_pump. The unknown table and the missing index column are weeded out when matches are
    // built, not here.
    EXPECT_EQ(extensions.getStaticExtensionDefinitionRecords(kFirm, project, kVersion, "test_pump").size(), 4);

    // A kind without a canonical name has no extensions.
    Record foreign(TestKind(QUuid::createUuid(), "Unknown", {"FMD_CODE"}));
    EXPECT_TRUE(extensions.getStaticExtensionsForRecord(kFirm, project, kVersion, foreign).isEmpty());
    EXPECT_TRUE(extensions.getInstanceExtensions(kFirm, project, kVersion, foreign).isEmpty());
}

TEST_F(Resolvers, StaticExtensionsOfAKindMatchEveryDistinctValue)
{
    Insert(StaticExtensionRecord::BuildMetadata(), {StaticDefinition("test_pump", "FMD_CODE", "test_codes", "FMD_CODE")});
    // An empty source table gives no keys, so no entries.
    EXPECT_TRUE(extensions.getStaticExtensions(kFirm, project, kVersion, "test_pump").isEmpty());

    // Two pumps share each key, giving 10000 source rows for 5000 distinct values, against 5001
    // code rows.
    const int keys = 5000;
    QList<q4pb::Record> pumps, lookUps;
    for (int i = 0; i < keys; ++i) {
        pumps << Pump(QUuid::createUuid(), QString("K%1").arg(i));
        pumps << Pump(QUuid::createUuid(), QString("K%1").arg(i));
        lookUps << Code(QString("K%1").arg(i), QString::number(i));
    }
    lookUps << Code("unused", "x");
    Insert(pump, pumps);
    Insert(codes, lookUps);
    const QList<ExtensionMatchProto> matches = extensions.getStaticExtensions(kFirm, project, kVersion, "test_pump");
    ASSERT_EQ(matches.size(), 1);
    // One row per distinct key: the doubled pumps do not double the result, and the "unused" code,
    // which no pump carries, is not in it.
    EXPECT_EQ(matches[0].rows.size(), keys);

    // Type forms: a compiled kind's name stands for itself; an unknown type
    // has no names.
    EXPECT_EQ(extensions.getStaticExtensionsForType(kFirm, project, kVersion, "test_pump").size(), 1);
    EXPECT_EQ(extensions.getStaticExtensionRecordsForType(kFirm, project, kVersion, "test_pump").size(), 1);
    EXPECT_EQ(extensions.getStaticExtensionDefinitionsForType(kFirm, project, kVersion, "test_pump").size(), 1);
    EXPECT_TRUE(extensions.getStaticExtensionsForType(kFirm, project, kVersion, "no_type").isEmpty());
    EXPECT_TRUE(extensions.getStaticExtensions(kFirm, project, kVersion, "no_such_kind").isEmpty());
}

TEST_F(Resolvers, InstanceExtensionsAlwaysBringARow)
{
    const QUuid withRow = QUuid::createUuid();
    const QUuid withoutRow = QUuid::createUuid();
    Insert(attributes, {RowOf(attributes, {{&attributes.field_metadata(0), withRow}, {&attributes.field_metadata(1), "12 kg"}})});
    Insert(InstanceExtensionRecord::BuildMetadata(),
           {InstanceDefinition("test_pump", "FMD_STATE", "on", "test_pump_attributes"),
            // Differs only in letter case: does not apply.
            InstanceDefinition("test_pump", "FMD_STATE", "ON", "test_pump_attributes"),
            // An attributes table without an instance-id column: skipped.
            InstanceDefinition("test_pump", "FMD_STATE", "on", "test_plain"),
            InstanceDefinition("test_pump", "FMD_STATE", "on", "no_such_table")});

    // Of the four definitions, one survives: "ON" fails the exact comparison, test_plain declares
    // no instance id, and the last table is unknown.
    QList<ExtensionMatchProto> matches = extensions.getInstanceExtensions(kFirm, project, kVersion, PumpRecord(withRow, "P"));
    ASSERT_EQ(matches.size(), 1);
    ASSERT_EQ(matches[0].rows.size(), 1);
    EXPECT_EQ(Text(matches[0].rows[0], 1), "12 kg");

    matches = extensions.getInstanceExtensions(kFirm, project, kVersion, PumpRecord(withoutRow, "P"));
    ASSERT_EQ(matches.size(), 1);
    ASSERT_EQ(matches[0].rows.size(), 1);
    // No attributes row is stored for this pump, so the resolver supplies one that carries the
    // pump's id and leaves FMD_WEIGHT unset rather than empty.
    EXPECT_EQ(GuidHelper::FromProto(matches[0].rows[0].field(0).value_guid()), withoutRow);
    EXPECT_FALSE(matches[0].rows[0].field(1).has_value_string());

    // The definition asks for state "on", so a pump in state "off" gets no match at all, even
    // though an attributes row with its id exists.
    EXPECT_TRUE(extensions.getInstanceExtensions(kFirm, project, kVersion, PumpRecord(withRow, "P", "off")).isEmpty());
    const QList<InstanceExtensionMatch> records =
        extensions.getInstanceExtensionRecords(kFirm, project, kVersion, PumpRecord(withRow, "P"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].definition);

    // A kind without an instance-id column, or with its position beyond the
    // definition (read as an unset id).
    Record noInstance(plain);
    EXPECT_TRUE(extensions.getInstanceExtensions(kFirm, project, kVersion, noInstance).isEmpty());
    q4pb::RecordMetadata beyond = pump;
    // The pump kind has three columns, at positions 0 to 2, so 99 points at nothing. The
    // definition still applies through FMD_STATE, and the supplied row simply has no id.
    beyond.set_field_index_instance_id(99);
    Record outOfRange(beyond);
    outOfRange.FromProto(Pump(withRow, "P"));
    matches = extensions.getInstanceExtensions(kFirm, project, kVersion, outOfRange);
    ASSERT_EQ(matches.size(), 1);
    EXPECT_FALSE(matches[0].rows[0].field(0).has_value_guid());

    // The map: one entry per definition whose table the factory knows.
    const QList<AttributesTableProto> map = extensions.getInstanceExtensionMap(kFirm, project, kVersion, "test_pump");
    // The map does not depend on a source record, so the "on" and "ON" definitions both count, as
    // does the one for test_plain. Only no_such_table drops out, which leaves three of four.
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(extensions.getInstanceExtensionMapRecords(kFirm, project, kVersion, "test_pump").size(), 3);
    EXPECT_EQ(extensions.getInstanceExtensionMapForType(kFirm, project, kVersion, "test_pump").size(), 3);
}

// A resolver whose definitions come back short or of the wrong kind: the
// composites call their parts through the virtual operations.
class OddDefinitions : public PersistenceManagerDynamicExtensionsResolver {
public:
    using PersistenceManagerDynamicExtensionsResolver::PersistenceManagerDynamicExtensionsResolver;
    // The row has the right type id but a single field with no value, so the positions of the
    // other definition columns lie beyond its end.
    QList<q4pb::Record> getStaticExtensionDefinitions(const QUuid&, const QUuid&, const QUuid&, const QString&) override
    {
        q4pb::Record shortRow;
        *shortRow.mutable_type_id() = StaticExtensionRecord::BuildMetadata().id();
        shortRow.add_field();
        return {shortRow};
    }
    // The definition in this match carries the type id of the codes kind, so it cannot be turned
    // into a static extension record.
    QList<ExtensionMatchProto> getStaticExtensionsForRecord(const QUuid&, const QUuid&, const QUuid&,
                                                            const Record&) override
    {
        q4pb::Record wrongKind;
        GuidHelper::ToProto(kCodes, wrongKind.mutable_type_id());
        return {ExtensionMatchProto{wrongKind, {}}};
    }
};

TEST_F(Resolvers, ShortAndWrongDefinitionRowsAreLeftOut)
{
    OddDefinitions odd(manager.get());
    // Goes through the overridden definitions and meets the short row; the call below goes through
    // the overridden matches and meets the wrong kind. Both must give an empty list rather than
    // fail.
    EXPECT_TRUE(odd.getStaticExtensions(kFirm, project, kVersion, "test_pump").isEmpty());
    EXPECT_TRUE(odd.getStaticExtensionRecordsForRecord(kFirm, project, kVersion, PumpRecord(QUuid::createUuid(), "P")).isEmpty());
}

class RegistryResolver : public Resolvers {
protected:
    // The registry resolver is asked without a version, so the project needs an update version to
    // read from. It is set to kVersion, the same version in which Create makes the registry table
    // by default. EXPECT is used because ASSERT returns from the function, which a constructor
    // does not allow.
    RegistryResolver()
    {
        EXPECT_TRUE(store->SetUpdateVersion(project, kVersion).success);
        Create(registryKind);
    }
    // An invalid variant, a null table id or an empty parent leaves that column unset, so a test
    // can leave out one part of a registry row at a time.
    q4pb::Record Entry(const QVariant& name, const QVariant& type, const QUuid& table,
                       const QString& parent = QString())
    {
        QList<QPair<const Field*, QVariant>> values{{&InstanceRecord::FMD_INSTANCE_ID, QUuid::createUuid()}};
        if (name.isValid())
            values << qMakePair(&TableRegistryRecord::FMD_CANONICAL_NAME, name);
        if (type.isValid())
            values << qMakePair(&TableRegistryRecord::FMD_CANONICAL_TYPE, type);
        // fromValue keeps the QUuid type, which RowOf needs in order to write the column as an
        // identifier.
        if (!table.isNull())
            values << qMakePair(&TableRegistryRecord::FMD_RMD_ID, QVariant::fromValue(table));
        if (!parent.isEmpty())
            values << qMakePair(&TableRegistryRecord::FMD_PARENT_NAME, QVariant(parent));
        return RowOf(registryKind, values);
    }
    const q4pb::RecordMetadata registryKind = TableRegistryRecord::BuildMetadata();
    PersistenceManagerGenericRegistryResolver registry{manager.get()};
};

TEST_F(RegistryResolver, ReadsTheTableRegistryOfTheUpdateVersion)
{
    EXPECT_TRUE(registry.getGenericMap(kFirm, project).isEmpty());

    const q4pb::RecordMetadata generic = TestKind(kGeneric, "Generic Valve", {"FMD_SIZE"});
    Create(generic);
    const q4pb::RecordMetadata elsewhere = TestKind(QUuid::createUuid(), "Elsewhere", {});
    // This table is created under the other version only, so a registry row that points to it
    // finds no table in the update version.
    Create(elsewhere, kOtherVersion);
    q4pb::Record shortRow = Entry("short", "valve", kGeneric);
    // Cuts the row off from the table-id column to the end, so the column is missing altogether
    // rather than present and unset.
    shortRow.mutable_field()->DeleteSubrange(TableRegistryRecord::FMD_RMD_ID.index(),
                                             shortRow.field_size() - TableRegistryRecord::FMD_RMD_ID.index());
    // Of the seven rows, two names survive. Left out are the row without a name, the one without a
    // table id, the one whose table belongs to the other version and the shortened one. A missing
    // type is no reason to drop a row.
    Insert(registryKind, {Entry("valve", "equipment", kGeneric, "plant"), Entry("valve", "equipment2", kGeneric),
                          Entry("untyped", QVariant(), kGeneric), Entry(QVariant(), "x", kGeneric),
                          Entry("no_table", "x", QUuid()), Entry("other_version", "x", GuidHelper::FromProto(elsewhere.id())),
                          shortRow});
    const GenericRecordDefinitionMap map = registry.getGenericMap(kFirm, project);
    EXPECT_EQ(map.keys().size(), 2);
    ASSERT_TRUE(map.contains("valve"));
    // The two "valve" rows share a name and the later one replaces the whole entry: the type is
    // "equipment2", and the parent "plant" of the first row is not carried over.
    EXPECT_EQ(map["valve"].canonicalType, "equipment2");
    EXPECT_FALSE(map["valve"].hasParentName);
    EXPECT_EQ(map["valve"].tableId, kGeneric);
    EXPECT_EQ(map["valve"].metadata.SerializeAsString(), generic.SerializeAsString());
    ASSERT_TRUE(map.contains("untyped"));
    EXPECT_FALSE(map["untyped"].hasCanonicalType);
}

TEST_F(RegistryResolver, RefreshHandlers)
{
    // The counters are references to the test's own variables, so the counts can still be read
    // after the handler has been deleted.
    struct Counting : RefreshHandler {
        Counting(int& refreshed, int& deleted) : refreshed(refreshed), deleted(deleted) {}
        ~Counting() override { ++deleted; }
        void Refresh(const QUuid&) override { ++refreshed; }
        int& refreshed;
        int& deleted;
    };
    // Declared outside the block so that they outlive the resolver, whose destruction deletes the
    // last handler and writes to them.
    int refreshed = 0, deleted = 0;
    {
        PersistenceManagerGenericRegistryResolver resolver(manager.get());
        // With no handler set, a refresh must be harmless and adds nothing to the count.
        resolver.refresh(project);
        resolver.setRefreshHandler(new Counting(refreshed, deleted));
        resolver.refresh(project);
        // The resolver owns its handler: setting a second one deletes the first, so deleted is 1
        // at once.
        resolver.setRefreshHandler(new Counting(refreshed, deleted));
        EXPECT_EQ(deleted, 1);
        resolver.refresh(project);
    }
    // One refresh reached each handler; the call made before any was set does not count. The
    // second deletion comes from the end of the block, when the resolver goes.
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(deleted, 2);
}

TEST_F(RegistryResolver, TheFactoryUsesTheInstalledResolver)
{
    const q4pb::RecordMetadata generic = TestKind(kGeneric, "Generic Valve", {"FMD_SIZE"});
    Create(generic);
    Insert(registryKind, {Entry("generic_valve", "test_pump", kGeneric)});
    // The resolver must be installed, and the registry row inserted, before the factory for this
    // project is requested.
    RecordFactory::SetGenericRegistryResolver(&registry);
    RecordFactory* factory = RecordFactory::GetRecordFactory(kFirm, project);
    // The setting is static and would otherwise still point to the fixture's registry member after
    // the test ends. The factory obtained above keeps the generic names, as the checks below show.
    RecordFactory::SetGenericRegistryResolver(nullptr);
    QUuid id;
    ASSERT_TRUE(factory->GetTableIdForName("generic_valve", id));
    EXPECT_EQ(id, kGeneric);
    EXPECT_EQ(factory->GetGenericRecordDefinitions("test_pump"), QStringList{"generic_valve"});
    // The extensions of a type reach the generic names.
    Insert(StaticExtensionRecord::BuildMetadata(), {StaticDefinition("generic_valve", "FMD_SIZE", "test_codes", "FMD_CODE")});
    // The definition names generic_valve as its source while the query asks for test_pump. It is
    // found because the registry row gives generic_valve the type test_pump.
    EXPECT_EQ(extensions.getStaticExtensionDefinitionsForType(kFirm, project, kVersion, "test_pump").size(), 1);
}

}  // namespace

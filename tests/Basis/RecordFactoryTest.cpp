// The record factory: the process-wide registry of compiled kinds, the
// per-project generic definitions read through the installed resolver, and
// which class and metadata a stored record is created with.

#include "ForeignRecord.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "RecordFactory.h"
#include "TableRegistryRecord.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/spi/loggingevent.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

// Builds a definition of text columns named FMD_0, FMD_1 and so on. The type name and the column
// count serve as marks: a created record shows by them which definition it was given.
q4pb::RecordMetadata metadataFor(const QUuid& table, const char* typeName, int columns)
{
    q4pb::RecordMetadata metadata;
    GuidHelper::ToProto(table, metadata.mutable_id());
    metadata.set_record_type_name(typeName);
    for (int i = 0; i < columns; ++i) {
        q4pb::FieldMetadata* column = metadata.add_field_metadata();
        column->set_index(i);
        column->set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_STRING);
        column->set_field_name("FMD_" + std::to_string(i));
    }
    return metadata;
}

// The number of values is independent of the column count of any definition, which lets the tests
// send messages that are shorter than their table.
q4pb::Record messageFor(const QUuid& table, std::vector<std::string> values)
{
    q4pb::Record message;
    GuidHelper::ToProto(table, message.mutable_type_id());
    for (const std::string& value : values)
        message.add_field()->set_value_string(value);
    return message;
}

// Two compiled classes to tell the factory's choices apart.
class FirstClass : public Record {
public:
    using Record::Record;
    // The registry holds a plain Record pointer, so a record of the right class can come only from
    // a virtual call on that prototype. Each test class overrides it to create its own type.
    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& m) const override
    {
        return RecordPtr(new FirstClass(m));
    }
};
// It differs from FirstClass in nothing but its dynamic type, which is all that typeid needs.
class SecondClass : public Record {
public:
    using Record::Record;
    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& m) const override
    {
        return RecordPtr(new SecondClass(m));
    }
};
// Registered under a noun instead of a table identifier, so its appearance shows that the factory
// went through a definition's canonical type.
class NounClass : public Record {
public:
    using Record::Record;
    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& m) const override
    {
        return RecordPtr(new NounClass(m));
    }
};

// A table registry held in memory.
class FakeResolver : public GenericRegistryResolver {
public:
    // The resolver owns its refresh handler and frees the last one here.
    ~FakeResolver() override { delete m_handler; }

    // An unknown project gets an empty map. The counter and the remembered identifier let tests
    // see when, and with what, the factory reads.
    GenericRecordDefinitionMap getGenericMap(const QUuid& firstId, const QUuid& projectId) override
    {
        ++calls;
        lastFirstId = firstId;
        return definitions.value(projectId);
    }
    // Takes ownership and frees the handler it replaces, so the argument must be a new heap object
    // and not the one already held.
    void setRefreshHandler(RefreshHandler* handler) override
    {
        delete m_handler;
        m_handler = handler;
    }
    // Plays the signal that a project's tables have changed. It passes on the project identifier
    // alone; the handler has to bring the factory to read the definitions again.
    void refresh(const QUuid& projectId) override
    {
        if (m_handler)
            m_handler->Refresh(projectId);
    }

    // A registry row as the store would read it, turned into a definition.
    void Define(const QUuid& project, const QString& name, const QString& type,
                const QUuid& table, const q4pb::RecordMetadata& metadata)
    {
        TableRegistryRecord row(TableRegistryRecord::BuildMetadata());
        RecordColumns::WriteText(row, TableRegistryRecord::FMD_CANONICAL_NAME, name);
        // An empty type leaves the column unset, which makes a definition without canonical type
        // instead of one whose type is an empty text.
        if (!type.isEmpty())
            RecordColumns::WriteText(row, TableRegistryRecord::FMD_CANONICAL_TYPE, type);
        RecordColumns::WriteGuid(row, TableRegistryRecord::FMD_RMD_ID, table);
        // A definition is built from the row's message form, so the row is serialized first.
        q4pb::Record message;
        row.ToProto(message);
        definitions[project].insert(name, GenericRecordDefinition(metadata, message));
    }

    // Keyed by project and then by table name.
    QHash<QUuid, GenericRecordDefinitionMap> definitions;
    int calls = 0;
    QUuid lastFirstId;

private:
    RefreshHandler* m_handler = nullptr;
};

class RecordFactoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Registration gives the row's named columns their positions. It must come before Define,
        // which writes by them.
        TableRegistryRecord::RegisterKind();
        // The resolver takes ownership. Without a handler, refresh would do nothing and the
        // factories would keep their old definitions.
        resolver.setRefreshHandler(new RecordFactoryRefreshHandler);
        RecordFactory::SetGenericRegistryResolver(&resolver);
    }
    // The factory holds a raw pointer to a member of this fixture. TearDown runs before members
    // are destroyed, so clearing it here keeps the process-wide pointer from outliving its target.
    void TearDown() override { RecordFactory::SetGenericRegistryResolver(nullptr); }

    FakeResolver resolver;
};

TEST_F(RecordFactoryTest, RegisteringTwiceLeavesTheSecond)
{
    // The registry lasts for the whole process, so tests use fresh identifiers to stay clear of
    // one another's registrations.
    const QUuid table = QUuid::createUuid();
    RecordFactory::RegisterRecordKind(table, metadataFor(table, "Twice", 1),
                                      RecordPtr(new FirstClass(q4pb::RecordMetadata())));
    // Both functions write to the same registry. This call changes the class, the column count and
    // the name at once, so a leftover from the first would show.
    RecordFactory::RegisterRecordKindById(table, metadataFor(table, "Twice", 2),
                                          RecordPtr(new SecondClass(q4pb::RecordMetadata())),
                                          "twice", "", "");
    RecordFactory* factory = RecordFactory::GetRecordFactory(QUuid(), QUuid());
    const RecordPtr record = factory->CreateRecord(messageFor(table, {"a", "b"}));
    EXPECT_EQ(typeid(*record), typeid(SecondClass));
    // The prototype was built with empty metadata, so the two columns must come from the
    // registered definition.
    EXPECT_EQ(record->Metadata().field_metadata_size(), 2);

    QString name;
    EXPECT_TRUE(factory->GetNameForTableId(table, name));
    EXPECT_EQ(name, "twice");
    QUuid found;
    EXPECT_TRUE(factory->GetTableIdForName("twice", found));
    EXPECT_EQ(found, table);
}

TEST_F(RecordFactoryTest, CreateRecordOfAKnownGenericOrUnknownKind)
{
    const QUuid project = QUuid::createUuid();
    const QUuid compiled = QUuid::createUuid();
    const QUuid generic = QUuid::createUuid();
    const QUuid genericWithoutNounKind = QUuid::createUuid();
    RecordFactory::RegisterRecordKind(compiled, metadataFor(compiled, "Compiled", 2),
                                      RecordPtr(new FirstClass(q4pb::RecordMetadata())));
    // A noun kind has no table of its own and goes in under the all-ones placeholder. Tables reach
    // it when their canonical type equals its noun, here cxitem_test.
    RecordFactory::RegisterRecordKindByNoun(metadataFor(GuidHelper::kAllOnesId, "Noun", 1),
                                            RecordPtr(new NounClass(q4pb::RecordMetadata())),
                                            "cxitem_test", "", "cxitemtemplate_test");
    resolver.Define(project, "my_items", "cxitem_test", generic, metadataFor(generic, "Mine", 4));
    // The canonical type matches no registered noun, so this definition has metadata but no class
    // to create records with.
    resolver.Define(project, "orphans", "no_such_noun", genericWithoutNounKind,
                    metadataFor(genericWithoutNounKind, "Orphans", 3));
    // The factory reads the project's definitions when it is first asked for, so both tables have
    // to be defined before this line or be picked up by a refresh.
    RecordFactory* factory = RecordFactory::GetRecordFactory(QUuid::createUuid(), project);

    // A compiled kind: its class and its metadata.
    const RecordPtr known = factory->CreateRecord(messageFor(compiled, {"x"}));
    EXPECT_EQ(typeid(*known), typeid(FirstClass));
    // The message brings one field and the table has two columns; the record is filled up to the
    // table's width.
    EXPECT_EQ(known->FieldCount(), 2);
    EXPECT_EQ(known->GetField(0).value_string(), "x");

    // A generic table of a noun kind: the noun kind's class, the table's metadata.
    const RecordPtr mine = factory->CreateRecord(messageFor(generic, {"1", "2"}));
    EXPECT_EQ(typeid(*mine), typeid(NounClass));
    EXPECT_EQ(mine->Metadata().record_type_name(), "Mine");
    EXPECT_EQ(mine->TableId(), generic);
    // Two fields were sent, and the table's own four columns decide the width, not the one column
    // of the noun kind.
    EXPECT_EQ(mine->FieldCount(), 4);

    // Known nowhere (a generic table without noun kind counts as such): a
    // ForeignRecord with empty metadata holding the message's fields.
    for (const QUuid& table : {QUuid::createUuid(), genericWithoutNounKind}) {
        const RecordPtr unknown = factory->CreateRecord(messageFor(table, {"p", "q", "r"}));
        EXPECT_EQ(typeid(*unknown), typeid(ForeignRecord));
        EXPECT_EQ(unknown->Metadata().field_metadata_size(), 0);
        // Without metadata the width follows the message. The ASSERT guards the access to field 2
        // below.
        ASSERT_EQ(unknown->FieldCount(), 3);
        EXPECT_EQ(unknown->GetField(2).value_string(), "r");
    }

    // A message without type_id reads as the null identifier.
    q4pb::Record noType;
    noType.add_field()->set_value_int(1);
    EXPECT_EQ(typeid(*factory->CreateRecord(noType)), typeid(ForeignRecord));
}

TEST_F(RecordFactoryTest, OneFactoryPerProjectKeepingItsFirstIdentifiers)
{
    const QUuid project = QUuid::createUuid();
    const QUuid firstVersion = QUuid::createUuid();
    RecordFactory* factory = RecordFactory::GetRecordFactory(firstVersion, project);
    // The project alone selects the factory. A different version identifier in a later call is
    // ignored, and the first one stays in force.
    EXPECT_EQ(RecordFactory::GetRecordFactory(QUuid::createUuid(), project), factory);
    EXPECT_EQ(factory->ProjectVersionId(), firstVersion);
    // Two requests caused a single read: the definitions are loaded with the factory, not on each
    // request.
    EXPECT_EQ(resolver.calls, 1);
    EXPECT_EQ(resolver.lastFirstId, firstVersion);

    // Both identifiers null: no definitions are read.
    const int before = resolver.calls;
    RecordFactory* none = RecordFactory::GetRecordFactory(QUuid(), QUuid());
    // This factory is shared by the whole process and may exist already, so a refresh is asked for
    // explicitly to show that it does not reach the resolver either.
    none->Refresh();
    EXPECT_EQ(resolver.calls, before);
}

TEST_F(RecordFactoryTest, QueriesAnswerFromDefinitionsThenCompiledKinds)
{
    const QUuid project = QUuid::createUuid();
    const QUuid compiled = QUuid::createUuid();
    const QUuid generic = QUuid::createUuid();
    RecordFactory::RegisterRecordKindById(compiled, metadataFor(compiled, "Compiled Kind", 1),
                                          RecordPtr(new FirstClass(q4pb::RecordMetadata())),
                                          "compiled_noun", "", "");
    // The generic table names the compiled kind's noun as its type, which makes it a table derived
    // from that kind.
    resolver.Define(project, "generic_a", "compiled_noun", generic, metadataFor(generic, "A", 2));
    RecordFactory* factory = RecordFactory::GetRecordFactory(QUuid(), project);

    QString name;
    QUuid id;
    q4pb::RecordMetadata metadata;
    EXPECT_TRUE(factory->GetNameForTableId(generic, name));
    EXPECT_EQ(name, "generic_a");
    EXPECT_TRUE(factory->GetTableIdForName("generic_a", id));
    EXPECT_EQ(id, generic);
    EXPECT_TRUE(factory->GetRecordMetadataByName("generic_a", metadata));
    EXPECT_EQ(metadata.record_type_name(), "A");
    // No project definition has this identifier, so the answer comes from the compiled kinds.
    EXPECT_TRUE(factory->GetRecordMetadataForTableId(compiled, metadata));
    EXPECT_EQ(metadata.record_type_name(), "Compiled Kind");
    EXPECT_TRUE(factory->GetRecordMetadataByName("compiled_noun", metadata));
    EXPECT_EQ(metadata.record_type_name(), "Compiled Kind");

    EXPECT_TRUE(factory->ContainsTableId(generic));
    // Membership covers the project's definitions alone. The compiled table is not contained,
    // although its metadata was found just above.
    EXPECT_FALSE(factory->ContainsTableId(compiled));

    // With a derived table present, the list names that table and leaves out the noun itself.
    EXPECT_EQ(factory->GetGenericRecordDefinitions("compiled_noun"), QStringList{"generic_a"});

    // The output starts with a marker value, so a failed lookup that wrote to it would be noticed.
    const QUuid untouched = QUuid::createUuid();
    id = untouched;
    EXPECT_FALSE(factory->GetTableIdForName("nothing", id));
    EXPECT_EQ(id, untouched);
    EXPECT_FALSE(factory->GetNameForTableId(QUuid::createUuid(), name));
    EXPECT_FALSE(factory->GetRecordMetadataForTableId(QUuid::createUuid(), metadata));
}

TEST_F(RecordFactoryTest, GenericDefinitionsOfANounWithoutDerivedTables)
{
    const QUuid compiled = QUuid::createUuid();
    RecordFactory::RegisterRecordKindById(compiled, metadataFor(compiled, "Lonely", 1),
                                          RecordPtr(new FirstClass(q4pb::RecordMetadata())),
                                          "lonely_noun", "", "");
    // A compiled kind without a noun answers no name.
    const QUuid nameless = QUuid::createUuid();
    RecordFactory::RegisterRecordKind(nameless, metadataFor(nameless, "Nameless", 1),
                                      RecordPtr(new FirstClass(q4pb::RecordMetadata())));
    RecordFactory* factory = RecordFactory::GetRecordFactory(QUuid(), QUuid::createUuid());
    // With no derived tables the noun stands for itself, so a caller gets one usable name. A text
    // that is no known noun gives an empty list.
    EXPECT_EQ(factory->GetGenericRecordDefinitions("lonely_noun"), QStringList{"lonely_noun"});
    EXPECT_TRUE(factory->GetGenericRecordDefinitions("unknown text").isEmpty());
    QString name;
    // The lookup fails outright; it does not succeed with an empty name.
    EXPECT_FALSE(factory->GetNameForTableId(nameless, name));
}

TEST_F(RecordFactoryTest, ARefreshSignalReadsNewTables)
{
    const QUuid project = QUuid::createUuid();
    // The factory is created while the project has no tables, so whatever it finds later must come
    // from the refresh.
    RecordFactory* factory = RecordFactory::GetRecordFactory(QUuid(), project);
    const QUuid later = QUuid::createUuid();
    QString name;
    EXPECT_FALSE(factory->GetNameForTableId(later, name));

    // This changes the resolver's map and nothing in the factory. The next line carries the news
    // through the handler.
    resolver.Define(project, "added_later", "", later, metadataFor(later, "Later", 1));
    resolver.refresh(project);
    EXPECT_TRUE(factory->GetNameForTableId(later, name));
    EXPECT_EQ(name, "added_later");

    // Without a resolver a refresh keeps what the factory has.
    RecordFactory::SetGenericRegistryResolver(nullptr);
    factory->Refresh();
    // A refresh without a source must not be taken for an empty registry, or it would drop the
    // table read before.
    EXPECT_TRUE(factory->ContainsTableId(later));
}

TEST(GenericRecordDefinition, PresenceFollowsTheRowsValueMembers)
{
    // This test has no fixture, so it registers the row kind itself to give the named columns
    // their positions.
    TableRegistryRecord::RegisterKind();
    const QUuid table = QUuid::createUuid();

    TableRegistryRecord full(TableRegistryRecord::BuildMetadata());
    RecordColumns::WriteText(full, TableRegistryRecord::FMD_CANONICAL_TYPE, "checklist");
    RecordColumns::WriteText(full, TableRegistryRecord::FMD_CANONICAL_NAME, "my_checklists");
    RecordColumns::WriteGuid(full, TableRegistryRecord::FMD_RMD_ID, table);
    RecordColumns::WriteText(full, TableRegistryRecord::FMD_PARENT_NAME, "my_parent");
    RecordColumns::WriteText(full, TableRegistryRecord::FMD_TEMPLATE_NAME, "my_template");
    q4pb::Record row;
    full.ToProto(row);
    const GenericRecordDefinition definition(metadataFor(table, "Def", 1), row);
    // A separate flag goes with each value, because an absent column and an empty text would
    // otherwise look alike.
    EXPECT_TRUE(definition.hasCanonicalType && definition.canonicalType == "checklist");
    EXPECT_TRUE(definition.hasCanonicalName && definition.canonicalName == "my_checklists");
    EXPECT_TRUE(definition.hasTableId && definition.tableId == table);
    EXPECT_TRUE(definition.hasParentName && definition.parentName == "my_parent");
    EXPECT_TRUE(definition.hasTemplateName && definition.templateName == "my_template");
    EXPECT_EQ(definition.metadata.record_type_name(), "Def");

    // A short row, and a row holding another value member in a text column.
    q4pb::Record shortRow;
    GuidHelper::ToProto(TableRegistryRecord::kTableId, shortRow.mutable_type_id());
    // Six fields exist but carry no value, and columns beyond them do not exist at all. Both have
    // to count as absent.
    for (int i = 0; i < 6; ++i)
        shortRow.add_field();
    // The field is occupied, but by a number. Presence depends on the member that fits the column,
    // so this counts as absent too.
    shortRow.mutable_field(5)->set_value_int(3);
    const GenericRecordDefinition sparse(q4pb::RecordMetadata(), shortRow);
    EXPECT_FALSE(sparse.hasCanonicalType || sparse.hasCanonicalName || sparse.hasTableId ||
                 sparse.hasParentName || sparse.hasTemplateName);
    EXPECT_TRUE(sparse.tableId.isNull());
}

// Collects the messages of a logger in memory so that a test can compare them.
class CaptureAppender : public log4cxx::AppenderSkeleton {
public:
    void close() override {}
    // The raw message is stored without formatting, so log4cxx need not supply a layout.
    bool requiresLayout() const override { return false; }
    std::vector<std::string> lines;

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        lines.push_back(event->getRenderedMessage());
    }
};

TEST(RecordFactoryLog, ACommentsKindQuotesItsFourthColumnsCapacity)
{
    auto appender = std::make_shared<CaptureAppender>();
    log4cxx::LoggerPtr viewer = log4cxx::Logger::getLogger(KIVlog::kViewerLoggerName);
    // The lowest threshold, so that the expected line isn't dropped because of its level.
    viewer->setLevel(log4cxx::Level::getTrace());
    viewer->addAppender(appender);

    const QUuid table = QUuid::createUuid();
    q4pb::RecordMetadata comments = metadataFor(table, "Comments", 5);
    // Index 3 is the fourth column, the one whose capacity the log line quotes.
    comments.mutable_field_metadata(3)->set_string_column_capacity(4000);
    RecordFactory::RegisterRecordKindById(table, comments, RecordPtr(new FirstClass(comments)),
                                          "", "", "");
    // Five columns again, but the singular type name and no capacity set. This registration must
    // add no line.
    RecordFactory::RegisterRecordKindById(QUuid::createUuid(), metadataFor(table, "Comment", 5),
                                          RecordPtr(new FirstClass(comments)), "", "", "");
    // Loggers live as long as the process. The appender is removed before the ASSERT, which could
    // otherwise leave the test with it still attached.
    viewer->removeAppender(appender);

    ASSERT_EQ(appender->lines.size(), 1u);
    // The bracketed prefix and the address vary from run to run and are matched by form. The rest
    // is literal, and the anchors reject extra text on either side.
    const QRegularExpression expected(
        "^\\[[^\\]]+\\] stored Comments table def at 0x[0-9a-f]+ with FMD\\[3\\] string capacity "
        "= 4000$");
    EXPECT_TRUE(expected.match(QString::fromStdString(appender->lines[0])).hasMatch())
        << appender->lines[0];
}

}  // namespace

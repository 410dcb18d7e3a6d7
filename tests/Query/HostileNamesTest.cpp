// Hostile names and values, drawn with a fixed seed, through every statement
// builder and the query translation, each statement run on an SQLite file:
// after every step the database holds exactly the objects meant, the tables
// standing for the store's registry keep their rows, and a name that cannot
// be written is refused with a reason instead.

#include <random>

#include "QueryTestSupport.h"
#include "RecordTableQuerySqlBuilder.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

// The list is built at first use and its order matters: Draw walks it by position. It has 28
// entries. The zero character is made with QChar(0), since a plain literal would end at it.
// Entries such as ":v0" and "?" read as parameters when they stand unquoted in a statement, and
// "%1" is what QString::arg replaces.
const QStringList& Fragments()
{
    static const QStringList fragments = {
        "\"", "'", "`", "[", "]", ";", "--", "/*", "*/", QString(QChar(0)), "SELECT", "order", "DROP TABLE RecordTables;",
        "RecordTables", "RecordHierarchies", "RecordGraphs", "sqlite_master", "Sub-Contractor",
        QString::fromUtf8("\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x99\x82"), "", QString(10000, QLatin1Char('x')), ":v0", "?",
        " ", "%1", ")", "(", "a\"b\"\"c"};
    return fragments;
}

class HostileNames : public testing::Test {
protected:
    void SetUp() override
    {
        // Plain tables under the registry's names, with two rows in each, so a fragment that
        // escaped its quotes and dropped or changed one of them would show in Check.
        for (const char* table : {"RecordTables", "RecordHierarchies", "RecordGraphs"}) {
            ASSERT_EQ(db.exec(QStringLiteral("CREATE TABLE %1 (name TEXT, value TEXT)").arg(table)), "");
            ASSERT_EQ(db.exec(QStringLiteral("INSERT INTO %1 VALUES ('kept', 'row'), ('also', 'kept')").arg(table)), "");
        }
        // Both snapshots are taken after the tables exist, so the three tables belong to the
        // expected objects from the start.
        expected = db.objects();
        registry = Registry();
    }

    // Rows come sorted from db.rows and the tables are joined in a fixed order, so two readings
    // compare equal whatever order SQLite returns the rows in. The untouched state is "also|kept",
    // "kept|row", three times over.
    QStringList Registry() const
    {
        return db.rows("RecordTables") + db.rows("RecordHierarchies") + db.rows("RecordGraphs");
    }

    // One name: a single fragment for the first rounds, then one to three
    // drawn ones.
    QString Draw(int round)
    {
        const QStringList& fragments = Fragments();
        // In the first 28 rounds both round and drawn move the position on. With six draws a
        // round, round 0 takes entries 0 to 5 and round 1, where drawn starts at 6, takes entries
        // 7 to 12.
        if (round < fragments.size())
            return fragments[(round + drawn++) % fragments.size()];
        QString name;
        // One to three parts, as the remainder is 0, 1 or 2. The same fragment may come twice, and
        // the name may be empty when only the empty fragment is drawn.
        const int parts = 1 + int(random() % 3);
        for (int i = 0; i < parts; ++i)
            name += fragments[int(random() % uint(fragments.size()))];
        return name;
    }
    QUuid DrawId()
    {
        // Ids come from the same engine as the names, so one more or one fewer draw changes what
        // later rounds get. The order in which the arguments are evaluated is left to the
        // compiler: ids repeat between runs of one build but may differ between compilers.
        return QUuid(uint(random()), ushort(random()), ushort(random()), uchar(random()), uchar(random()),
                     uchar(random()), uchar(random()), uchar(random()), uchar(random()), uchar(random()),
                     uchar(random()));
    }

    // Runs a built statement, or checks the refusal of one that should be;
    // then checks the database's objects and the registry's rows.
    bool Step(const SqlStatement& statement, bool writable, const std::function<void(QSqlQuery&)>& bind = {})
    {
        // The caller works out writable from the names alone, so the builder's verdict is compared
        // with an independent one. The branch below follows the builder's verdict instead: a
        // statement accepted against expectation is still run, and Check then shows what it did.
        EXPECT_EQ(statement.ok(), writable) << statement.reason().toStdString();
        if (!statement.ok()) {
            EXPECT_FALSE(statement.reason().isEmpty());
            EXPECT_TRUE(statement.text().isEmpty());
        } else {
            QSqlQuery query(db.handle());
            EXPECT_TRUE(query.prepare(statement.text()))
                << query.lastError().text().toStdString() << " <- " << statement.text().left(300).toStdString();
            // Binding has to come between prepare and exec, because the values attach to the
            // prepared statement.
            if (bind)
                bind(query);
            EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
        // The check also follows a refusal, which must leave the database as it was. The query
        // above has gone out of scope by then.
        Check();
        return statement.ok();
    }
    // Shows only what differs: the lists hold names of 10,000 characters.
    void Check()
    {
        // Since Step ends here, an object must be added to expected before the Step that creates
        // it, and removed before the Step that drops it. The two lists are compared in both
        // directions, without regard to order.
        const QStringList objects = db.objects();
        QStringList missing, unexpected;
        for (const QString& object : expected)
            if (!objects.contains(object))
                missing << object.left(120);
        for (const QString& object : objects)
            if (!expected.contains(object))
                unexpected << object.left(120);
        EXPECT_TRUE(missing.isEmpty() && unexpected.isEmpty())
            << "missing: " << missing.join(", ").toStdString() << " unexpected: " << unexpected.join(", ").toStdString();
        EXPECT_EQ(Registry(), registry);
    }
    // Takes the quoted form without asking whether there is one, so use it only for names already
    // found writable, as the test does after its checks for a zero character.
    static QString Quoted(const QString& name) { return QuoteSqlIdentifier(name).value(); }

    Database db;
    // Entries have the form Database::objects returns, "table NAME" or "index NAME".
    QStringList expected;
    QStringList registry;
    // GoogleTest makes a new fixture object for each test, so the sequence starts again from the
    // seed.
    std::mt19937 random{20261215u};
    // Counts the draws of the single-fragment rounds; later rounds leave it alone.
    int drawn = 0;
};

TEST_F(HostileNames, EveryBuilderAndTheTranslation)
{
    // 28 rounds of single fragments and 60 of mixed names make 88.
    const int rounds = Fragments().size() + 60;
    int tablesRefused = 0, indexesRefused = 0, queriesRefused = 0, queriesRun = 0;
    for (int round = 0; round < rounds; ++round) {
        // The declarators are evaluated from left to right, so their order decides which fragment
        // each name gets.
        const QString kind = Draw(round), fieldName = Draw(round), indexName = Draw(round), alias = Draw(round),
                      hierarchyName = Draw(round), value = Draw(round);
        SCOPED_TRACE(round);
        const QUuid id = DrawId();
        const QUuid version = DrawId();
        // Even rounds use the versioned form of the table names, odd rounds the other.
        const bool versioned = round % 2 == 0;
        const std::string field = fieldName.toStdString();

        // Column 0 is the integer key, column 1 the hostile field, column 2 a long text. The
        // suffix keeps the last two names apart even when the drawn name is empty.
        q4pb::RecordMetadata definition =
            Definition(id, kind.toStdString(), {{"id", Field::INT}, {field, Field::STRING, 64}, {field + "_2", Field::LARGE_TEXT}});
        definition.mutable_record_table_info()->add_primary_key(0);
        *definition.mutable_record_table_info()->add_table_index() = Index(indexName.toStdString(), {1});
        const QString table = RecordTableHelper_SQL::RecordTableName(definition, version, versioned);
        // Tested on the finished table name and not on kind, since SQLite reserves "sqlite_" at
        // the start of a name, in upper or lower case.
        const bool tableOk = !table.contains(QChar(0)) && !table.startsWith("sqlite_", Qt::CaseInsensitive);
        const bool fieldOk = !fieldName.contains(QChar(0));

        if (tableOk && fieldOk)
            expected << "table " + table;
        // Without the table nothing further in the round can run, so the round ends here.
        if (!Step(RecordTableHelper_SQL::CreateTableStatement(table, definition), tableOk && fieldOk)) {
            ++tablesRefused;
            continue;
        }

        const bool indexOk = !indexName.contains(QChar(0));
        const QString index = RecordTableHelper_SQL::TableIndexName(table, indexName);
        if (indexOk)
            expected << "index " + index;
        else
            ++indexesRefused;
        // A refused index does not end the round: the table stays usable, and the drop further
        // down is skipped by the same flag.
        Step(RecordTableHelper_SQL::CreateIndexStatement(table, definition, definition.record_table_info().table_index(0)),
             indexOk);

        q4pb::Record record;
        GuidHelper::ToProto(id, record.mutable_type_id());
        // Fields are added in the order of the definition's columns. The round number serves as
        // the key that the update and the delete look for.
        record.add_field()->set_value_int(round);
        record.add_field()->set_value_string(value.toStdString());
        record.add_field()->set_value_string(value.toStdString());
        // Expected to succeed even when value holds a zero character, because the value is bound
        // and not written into the statement.
        Step(RecordTableHelper_SQL::InsertStatement("REPLACE", table, definition), true,
             [&](QSqlQuery& q) { RecordTableHelper_SQL::BindRecordValues(q, definition, record); });
        {
            // The block ends the reading query before later steps write to the table.
            QSqlQuery read(db.handle());
            ASSERT_TRUE(read.exec("SELECT * FROM " + Quoted(table)));
            ASSERT_TRUE(read.next());
            q4pb::Record back;
            RecordTableHelper_SQL::ReadRecord(read.record(), definition, back);
            const QByteArray bytes = value.toUtf8();
            // The text is expected back up to its first zero byte: a quote, a zero and a semicolon
            // come back as the quote alone. Without a zero, qstrnlen gives the full size.
            EXPECT_EQ(back.field(1).value_string(), std::string(bytes.constData(), qstrnlen(bytes.constData(), uint(bytes.size()))));
            EXPECT_FALSE(read.next());
        }

        // Selected by an auto tag on the field.
        {
            // The tag is put on a copy, so the definition used by the later steps stays untagged.
            q4pb::RecordMetadata tagged = definition;
            tagged.mutable_record_table_info()->add_auto_tag_field(1);
            q4pb::FieldUIDescriptor* descriptor = tagged.mutable_default_ruid()->add_field_ui_descriptor();
            *descriptor->mutable_fmd() = tagged.field_metadata(1);
            descriptor->set_field_display_name("Hostile Tag");
            const InternedTag tag(QStringLiteral("Hostile Tag"), value);
            const SqlStatement select = RecordTableHelper_SQL::SelectByTagsStatement(table, id, tagged, {tag});
            ASSERT_TRUE(select.ok()) << select.reason().toStdString();
            QSqlQuery query(db.handle());
            ASSERT_TRUE(query.prepare(select.text())) << query.lastError().text().toStdString();
            // The tag's value takes the statement's one parameter. The select runs outside Step
            // because its rows are counted here: exactly the inserted row must match.
            query.addBindValue(tag.GetValue());
            ASSERT_TRUE(query.exec());
            EXPECT_TRUE(query.next());
            EXPECT_FALSE(query.next());
        }

        q4pb::ColumnUpdate update;
        q4pb::Column* changed = update.add_update();
        changed->set_index(2);
        changed->mutable_field()->set_value_string(value.toStdString() + "!");
        q4pb::Column* undone = update.add_undo();
        undone->set_index(2);
        undone->mutable_field()->set_value_string(value.toStdString());
        q4pb::Column* key = update.add_primary_key();
        key->set_index(0);
        key->mutable_field()->set_value_int(round);
        // First the change, then its undo, so column 2 goes from value to value with "!" and back,
        // and the row ends as it was inserted.
        for (bool undo : {false, true}) {
            Step(RecordTableHelper_SQL::UpdateStatement(table, definition, update, undo), true, [&](QSqlQuery& q) {
                EXPECT_TRUE(RecordTableHelper_SQL::BindColumnUpdateValues(q, definition, update, undo).success);
            });
        }

        // A directory table of the hierarchy name, and its parent index.
        const QString hierarchy = RecordTableHelper_SQL::HierarchyTableName(id, hierarchyName, version, versioned);
        const bool hierarchyOk = !hierarchy.contains(QChar(0));
        const QUuid root = DrawId();
        if (hierarchyOk) {
            // The table is made by hand with a single root node, whose lft 1 and rgt 2 enclose no
            // other node. A QUuid in text form with its braces has 38 characters, which is the
            // width of the id columns.
            ASSERT_EQ(db.exec("CREATE TABLE " + Quoted(hierarchy)
                              + " (node_id CHAR(38), parent_id CHAR(38), name TEXT, lft INTEGER, rgt INTEGER)"),
                      "");
            ASSERT_EQ(db.exec("INSERT INTO " + Quoted(hierarchy) + " VALUES ('" + root.toString() + "', NULL, 'r', 1, 2)"),
                      "");
            // The index name is built from the two ids alone, so the hostile name appears in the
            // table's entry but not in the index's.
            expected << "table " + hierarchy << "index GRH_PIDX_" + RecordTableHelper_SQL::IdText(id) + "_"
                                                    + RecordTableHelper_SQL::IdText(version);
            Step(RecordTableHelper_SQL::HierarchyParentIndexStatement(hierarchy, id, version), true);
        }

        // A graph table of the same name, and its two indexes.
        const QString graph = RecordTableHelper_SQL::GraphTableName(id, hierarchyName, version, versioned);
        // The graph's name comes from the same hierarchyName, so the flag worked out for the
        // hierarchy decides here too.
        if (hierarchyOk) {
            ASSERT_EQ(db.exec("CREATE TABLE " + Quoted(graph) + " (left_id CHAR(38), right_id CHAR(38))"), "");
            expected << "table " + graph;
            const QString ids = RecordTableHelper_SQL::IdText(id) + "_" + RecordTableHelper_SQL::IdText(version);
            // The index entries are added one at a time, because the Step after each compares the
            // whole list.
            expected << "index GRG_LIDX_" + ids;
            Step(RecordTableHelper_SQL::GraphLeftIndexStatement(graph, id, version), true);
            expected << "index GRG_RIDX_" + ids;
            Step(RecordTableHelper_SQL::GraphRightIndexStatement(graph, id, version), true);
        }

        // The query: its alias, columns, value and hierarchy test. A field
        // named "?" is the column of its type word and index.
        const QString column = RecordTableHelper_SQL::RawColumnName(definition.field_metadata(1));
        const QString column2 = RecordTableHelper_SQL::RawColumnName(definition.field_metadata(2));
        StubStore store;
        store.Register(id, table, definition);
        RecordTableQuery query;
        query.sources.insert(alias, id);
        query.primaryAlias = alias;
        query.columns.push_back(std::make_unique<ColumnRef>(alias, column));
        query.columns.push_back(std::make_unique<ColumnRef>("", column2));
        // The stored row matches through the first comparison. The second brings the hierarchy
        // table's name into the statement; column 2 holds the value and no node id, so it adds no
        // row.
        query.where = Combine("OR", Compare(alias, column, "=", Text(value)),
                              Compare("", column2, "IN",
                                      std::make_unique<HierarchyQuery>(true, hierarchy, QList<QUuid>{root})));
        AddOrder(query, alias, column, "DESC");
        const RecordTableQuerySql sql = RecordTableQuerySqlBuilder(store).BuildSql(query);
        // Unlike the insert, the query is refused for a zero character in the value. The field
        // name needs no test here, as such a round has already ended at the table.
        const bool queryOk = !alias.contains(QChar(0)) && !value.contains(QChar(0)) && hierarchyOk;
        EXPECT_EQ(sql.ok(), queryOk) << sql.reason().toStdString();
        ++(sql.ok() ? queriesRun : queriesRefused);
        if (sql.ok()) {
            QSqlQuery run(db.handle());
            ASSERT_TRUE(run.prepare(sql.statement()))
                << run.lastError().text().toStdString() << " <- " << sql.statement().left(300).toStdString();
            sql.Bind(run);
            ASSERT_TRUE(run.exec()) << run.lastError().text().toStdString();
            ASSERT_TRUE(run.next());
            // The first selected column is the hostile field, and it must equal the whole value:
            // values with a zero character were refused above.
            EXPECT_EQ(run.value(0).toString(), value);
            EXPECT_FALSE(run.next());
        } else {
            EXPECT_TRUE(sql.statement().isEmpty());
            // The reason has to show the character in readable form, as a backslash and a 0.
            EXPECT_TRUE(sql.reason().contains("\\0")) << sql.reason().left(200).toStdString();
        }
        // The query did not go through Step, so the database is checked here.
        Check();

        // Copy into a widened definition under another version.
        q4pb::RecordMetadata wide = definition;
        Field* added = wide.add_field_metadata();
        added->set_index(3);
        added->set_field_name(field + "_3");
        added->set_value_storage_type(Field::DOUBLE);
        // The fresh version id gives the widened table a name of its own beside the first. Neither
        // table is dropped, so expected grows from round to round.
        const QString wideTable = RecordTableHelper_SQL::RecordTableName(wide, DrawId(), true);
        expected << "table " + wideTable;
        Step(RecordTableHelper_SQL::CreateTableStatement(wideTable, wide), true);
        Step(RecordTableHelper_SQL::CopyRowsStatement(table, definition, wideTable, wide), true);
        // The inserted row, and nothing else, was carried over.
        EXPECT_EQ(db.rows(Quoted(wideTable)).size(), 1);

        if (indexOk) {
            // Removed before the drop runs, for the check at the end of Step.
            expected.removeAll("index " + index);
            Step(RecordTableHelper_SQL::DropIndexStatement(table, definition, definition.record_table_info().table_index(0),
                                                           DatabaseFlavor::SQLite, IndexNameForm::PerTable),
                 true);
        }
        // Deletes by the key of the inserted record. The rows go but the table stays in expected.
        Step(RecordTableHelper_SQL::DeleteStatement(table, definition), true, [&](QSqlQuery& q) {
            EXPECT_TRUE(RecordTableHelper_SQL::BindPrimaryKeyValues(q, definition, record).success);
        });
        EXPECT_TRUE(db.rows(Quoted(table)).isEmpty());
    }
    // Each kind of refusal happened, and most rounds ran through.
    EXPECT_GT(tablesRefused, 0);
    // These counts keep the test from passing when the drawn names no longer reach a refusal or a
    // run. With 88 rounds, at least 45 queries must have run.
    EXPECT_GT(indexesRefused, 0);
    EXPECT_GT(queriesRefused, 0);
    EXPECT_GT(queriesRun, rounds / 2);
}

}  // namespace

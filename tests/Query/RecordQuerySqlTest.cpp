// Translation of record queries into SQL: the texts, what is refused, and
// the statements run on an SQLite file.

#include <cmath>
#include <functional>

#include "DateTimeHelper.h"
#include "QueryTestSupport.h"
#include "Record.h"
#include "RecordFactory.h"
#include "RecordTableQuerySqlBuilder.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

// The store in the fixture knows kTable, kT1 and kT2 from the start; kNoun is registered only by
// the test that resolves an alias through the record factory.
const QUuid kTable("{aaaaaaaa-0000-0000-0000-000000000004}");
const QUuid kT1("{cccccccc-0000-0000-0000-000000000001}");
const QUuid kT2("{cccccccc-0000-0000-0000-000000000002}");
const QUuid kNoun("{cccccccc-0000-0000-0000-000000000003}");

// Shared ground for the translation tests. A test fills a RecordTableQuery, hands it to Build() or
// Sql(), and compares the text, the bound values or the reason for a refusal. Google Test makes a
// new fixture object for each test, so a test may switch store.flavor or register a table again
// without touching the others.
class RecordQuerySql : public testing::Test {
protected:
    RecordQuerySql()
    {
        // The registered table name TBL differs from the definition's name "Things", so the
        // expected texts also prove that the FROM clause uses the registered one.
        store.Register(kTable, "TBL",
                       Definition(kTable, "Things",
                                  {{"name", Field::STRING}, {"size", Field::INT}, {"t", Field::TIMESTAMP},
                                   {"place", Field::GUID}, {"owner", Field::GUID}}));
        // T1 and T2 have no column name in common. A column written without an alias therefore has
        // just one possible source, even in a query over both tables.
        store.Register(kT1, "T1",
                       Definition(kT1, "R", {{"id", Field::GUID}, {"kind", Field::STRING}, {"deleted", Field::INT},
                                             {"place", Field::GUID}, {"t", Field::TIMESTAMP}}));
        store.Register(kT2, "T2", Definition(kT2, "S", {{"name", Field::STRING}, {"owner", Field::GUID}}));
    }

    // Starts a query with one source, which is also the primary one. With no columns added, such a
    // query selects alias.*; the tests add further sources and joins themselves.
    RecordTableQuery Query(const QString& alias, const QUuid& table)
    {
        RecordTableQuery query;
        query.sources.insert(alias, table);
        query.primaryAlias = alias;
        return query;
    }

    // The query is passed as non-const on purpose: this picks the overload that may write into it,
    // copying the outer firm and project into subqueries. Tests that need the query untouched call
    // the builder with a constant.
    RecordTableQuerySql Build(RecordTableQuery& query) { return RecordTableQuerySqlBuilder(store).BuildSql(query); }

    // The statement with its values filled in; the reason when refused.
    QString Sql(RecordTableQuery& query)
    {
        // A refusal comes back as text too, so a failed comparison with an expected statement
        // prints the reason instead of an empty string.
        const RecordTableQuerySql sql = Build(query);
        return sql.ok() ? sql.TextWithValues() : QStringLiteral("refused: ") + sql.reason();
    }

    StubStore store;
};

TEST_F(RecordQuerySql, TheThreeExamples)
{
    RecordTableQuery example = Query("recordtable", kTable);
    // The firm, project and version ids leave no trace in the expected statement; they add no
    // condition to the WHERE clause.
    example.firmId = QUuid("{aaaaaaaa-0000-0000-0000-000000000001}");
    example.projectId = QUuid("{aaaaaaaa-0000-0000-0000-000000000002}");
    example.versionId = QUuid("{aaaaaaaa-0000-0000-0000-000000000003}");
    example.where = Combine("OR", Compare("recordtable", "name", "=", Text("a")),
                            Compare("recordtable", "size", ">=", Number(3)));
    AddOrder(example, "recordtable", "name", "DESC");
    SetLimit(example, 10, 20, true);
    const RecordTableQuerySql sql = Build(example);
    ASSERT_TRUE(sql.ok()) << sql.reason().toStdString();
    // The text "a" becomes the placeholder :v0, while the number 3 is written straight into the
    // statement. That is why values() below holds one entry and not two.
    EXPECT_EQ(sql.statement(), "SELECT recordtable.* FROM TBL recordtable WHERE ((recordtable.name = :v0) OR "
                               "(recordtable.size >= 3)) ORDER BY recordtable.name DESC LIMIT 10 OFFSET 20");
    EXPECT_EQ(sql.values(), QVariantList{"a"});
    EXPECT_EQ(sql.TextWithValues(), "SELECT recordtable.* FROM TBL recordtable WHERE ((recordtable.name = 'a') OR "
                                    "(recordtable.size >= 3)) ORDER BY recordtable.name DESC LIMIT 10 OFFSET 20");

    // Only the primary alias r goes into FROM. The alias s is listed as a source so that its table
    // can be found, but it enters the statement through the join.
    RecordTableQuery joined = Query("r", kT1);
    joined.sources.insert("s", kT2);
    joined.distinct = true;
    joined.columns.push_back(std::make_unique<ColumnRef>("r", "id"));
    joined.columns.push_back(std::make_unique<ColumnRef>("s", "name"));
    // Join type 1 comes out as LEFT JOIN, with the condition after ON.
    AddJoin(joined, 1, "s", Compare("s", "owner", "=", Column("r", "id")));
    // An "=" against a NullValue must turn into IS NULL, as a plain "= NULL" holds for no row in
    // SQL.
    joined.where = Combine("AND", Compare("r", "kind", "IN", std::make_unique<StringListQuery>(QStringList{"x", "y"})),
                           Compare("r", "deleted", "=", std::make_unique<NullValue>()));
    EXPECT_EQ(Sql(joined), "SELECT DISTINCT r.id, s.name FROM T1 r LEFT JOIN T2 s ON (s.owner = r.id) WHERE ((r.kind "
                           "IN ('x', 'y')) AND (r.deleted IS NULL))");

    // Each node contributes its own lft/rgt range condition on the DIR table, and the conditions
    // are joined with OR. No parentheses are needed between them because AND binds tighter than
    // OR. The bounds use >= and <=, so the given nodes themselves belong to the result.
    RecordTableQuery hierarchy = Query("r", kT1);
    hierarchy.where = Compare("r", "place", "IN",
                              std::make_unique<HierarchyQuery>(
                                  true, "DIR",
                                  QList<QUuid>{QUuid("{bbbbbbbb-0000-0000-0000-000000000001}"),
                                               QUuid("{bbbbbbbb-0000-0000-0000-000000000002}")}));
    // The comparison is exact to the character, including the two spaces after OR and the mixed
    // case of LFT.
    EXPECT_EQ(Sql(hierarchy),
              "SELECT r.* FROM T1 r WHERE (r.place IN (SELECT node.node_id from DIR AS node, DIR AS parent WHERE "
              "node.lft >= parent.LFT AND node.rgt <= parent.rgt AND "
              "parent.node_id='{bbbbbbbb-0000-0000-0000-000000000001}' OR  node.lft >= parent.LFT AND node.rgt <= "
              "parent.rgt AND parent.node_id='{bbbbbbbb-0000-0000-0000-000000000002}'))");
}

TEST_F(RecordQuerySql, ClausesAndTerms)
{
    // Without condition, order or limit, no clause but SELECT and FROM may appear.
    RecordTableQuery bare = Query("r", kT1);
    EXPECT_EQ(Sql(bare), "SELECT r.* FROM T1 r");

    RecordTableQuery query = Query("r", kT1);
    query.sources.insert("s", kT2);
    // An empty alias stays empty in the select list and in ORDER BY, which give "kind AS k" and
    // "ORDER BY kind". In the WHERE clause the same bare column is written with its source, as
    // r.kind.
    query.columns.push_back(std::make_unique<ColumnRef>("", "kind"));
    query.columns.back()->asName = "k";
    std::vector<std::unique_ptr<ColumnRef>> arguments;
    arguments.push_back(std::make_unique<ColumnRef>("r", "id"));
    arguments.push_back(std::make_unique<ColumnRef>("s", "owner"));
    // The last argument asks for DISTINCT, which is put once, before the first column inside the
    // parentheses.
    query.columns.push_back(std::make_unique<ColumnFunction>("COALESCE", std::move(arguments), true));
    // Join type 3 is CROSS JOIN, and a null condition leaves out the ON part.
    AddJoin(query, 3, "s", nullptr);
    // Each operand covers one kind of value. "~=" is written as LIKE, a quote inside a text is
    // doubled, and "is not" with a null gives IS NOT NULL. The connective "and" and the operator
    // "like" keep the case they were given. The time 05:06:07 at an offset of 3600 seconds is
    // written in UTC, so it appears as 04:06:07.
    query.where = Combine("and", Compare("", "kind", "~=", Text("O'Brien%")),
                          Compare("r", "kind", "like", Text("a")),
                          Compare("", "kind", "NOT IN", std::make_unique<StringListQuery>(QStringList{"it's"})),
                          Compare("", "deleted", "is not", std::make_unique<NullValue>()),
                          Compare("", "id", "=", std::make_unique<GuidValue>(QUuid("{bbbbbbbb-0000-0000-0000-000000000001}"))),
                          Compare("", "t", "<", std::make_unique<DateTimeValue>(
                                                    QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, 3600))),
                          Compare("", "deleted", "IN", std::make_unique<NumericListQuery>(QVariantList{1, 2.5})));
    auto group = std::make_unique<RecordTableQuery::GroupTerm>();
    group->term = std::make_unique<ColumnRef>("r", "kind");
    query.groupTerms.push_back(std::move(group));
    AddOrder(query, "", "kind", "asc");
    // The last argument says whether there is an offset at all; with false the statement ends at
    // LIMIT 5.
    SetLimit(query, 5, 0, false);
    EXPECT_EQ(Sql(query), "SELECT kind AS k, COALESCE(DISTINCT r.id,s.owner) FROM T1 r CROSS JOIN T2 s WHERE ((r.kind "
                          "LIKE 'O''Brien%') and (r.kind like 'a') and (r.kind NOT IN ('it''s')) and (r.deleted IS NOT "
                          "NULL) and (r.id = '{bbbbbbbb-0000-0000-0000-000000000001}') and (r.t < "
                          "'2021-03-04T04:06:07') and (r.deleted IN (1, 2.5))) GROUP BY r.kind ORDER BY kind asc LIMIT 5");
    // An offset of zero that is marked as present is still written, so the flag decides and not
    // the value.
    query.limit->hasOffset = true;
    EXPECT_TRUE(Sql(query).endsWith(" LIMIT 5 OFFSET 0"));

    // Seconds, NOW and a subquery that takes the outer firm and project.
    RecordTableQuery timed = Query("r", kT1);
    // The outer query and its subquery get different firm ids, so that the checks below can tell
    // whether the outer ones were copied inwards.
    timed.firmId = QUuid("{dddddddd-0000-0000-0000-000000000001}");
    timed.projectId = QUuid("{dddddddd-0000-0000-0000-000000000002}");
    auto subquery = std::make_unique<RecordTableQuery>(Query("s", kT2));
    subquery->firmId = QUuid("{eeeeeeee-0000-0000-0000-000000000001}");
    subquery->columns.push_back(std::make_unique<ColumnRef>("s", "owner"));
    // The subquery is moved into the condition tree next. This plain pointer stays valid only
    // while timed keeps that tree.
    RecordTableQuery* inner = subquery.get();
    // SecondsSinceEpoch without a column stands for the current time, so the first operand
    // compares the seconds of r.t with those of now.
    timed.where = Combine(
        "OR",
        std::make_unique<EvalExpression>(std::make_unique<SecondsSinceEpoch>(std::make_unique<ColumnRef>("r", "t")), "<",
                                         std::make_unique<SecondsSinceEpoch>()),
        Compare("r", "t", ">", std::make_unique<NowValue>()), Compare("r", "id", "IN", std::move(subquery)));
    const QString sqlite = Sql(timed);
    EXPECT_EQ(sqlite, "SELECT r.* FROM T1 r WHERE ((CAST(strftime('%s', r.t) AS INTEGER) < CAST(strftime('%s', 'now') AS "
                      "INTEGER)) OR (r.t > strftime('%Y-%m-%dT%H:%M:%S','now')) OR (r.id IN (SELECT s.owner FROM T2 s)))");
    // Translating the non-const query has overwritten the subquery's own firm and filled in its
    // project.
    EXPECT_EQ(inner->firmId, timed.firmId);
    EXPECT_EQ(inner->projectId, timed.projectId);
    // Translated as a constant, the same query comes out alike and stays as it was.
    inner->firmId = QUuid("{eeeeeeee-0000-0000-0000-000000000001}");
    // The constant reference selects the other BuildSql() overload. The inner firm was set back to
    // a different id just before, so a write by this overload would show up in the last check.
    const RecordTableQuery& constant = timed;
    EXPECT_EQ(RecordTableQuerySqlBuilder(store).BuildSql(constant).TextWithValues(), sqlite);
    EXPECT_EQ(inner->firmId, QUuid("{eeeeeeee-0000-0000-0000-000000000001}"));

    // Only the flavor changes; the query is the same object. The time functions become TO_SECONDS
    // and NOW, while the rest of the text stays as it was for SQLite.
    store.flavor = DatabaseFlavor::MySQL;
    EXPECT_EQ(Sql(timed), "SELECT r.* FROM T1 r WHERE ((TO_SECONDS(r.t) < TO_SECONDS(NOW())) OR (r.t > NOW()) OR (r.id "
                          "IN (SELECT s.owner FROM T2 s)))");
    // Registering kT1 again under a name with a space shows when a table name is quoted: "T 1"
    // gets MySQL's backquotes, whereas the plain names above are written bare.
    store.Register(kT1, "T 1", store.definitions.value(kT1));
    EXPECT_TRUE(Sql(timed).startsWith("SELECT r.* FROM `T 1` r WHERE"));
}

// The array a long list binds: each text a JSON string, written as it
// stands but for quotes, backslashes and control characters; half a
// surrogate pair as the escapes of what SQLite makes of it when the text is
// bound (joined with the code unit after it, or alone at the end).
TEST_F(RecordQuerySql, TheArrayALongListBinds)
{
    // Lists longer than this limit are bound as one JSON array instead of one placeholder per
    // text. The cases are padded past it, so the test follows the builder if the limit is changed.
    const int limit = RecordTableQuerySqlBuilder::kFlatOperandLimit;
    const struct {
        const char* what;
        QStringList texts;
        QString json;
    } cases[] = {
        {"no half pair",
         {"a\"b", "c\\d", QStringLiteral("e\tf") + QChar(0x01), QString::fromUtf8("\xc3\xa9\xf0\x9f\x99\x82"),
          QString()},
         QString::fromUtf8("\"a\\\"b\",\"c\\\\d\",\"e\\u0009f\\u0001\",\"\xc3\xa9\xf0\x9f\x99\x82\",null")},
        {"halves",
         {QStringLiteral("a") + QChar(0xD800), QString(QChar(0xDC00)) + "b", QString(QChar(0xD800)) + "\"",
          QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00)},
         "\"a\\ud800\",\"\\ud800\\udc62\",\"\\ud800\\udc22\",\"\\ud83d\\udc3d\\ude00\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList texts = c.texts;
        // The json of a case has no brackets, because the padding texts still have to be appended
        // before the array is closed.
        QString json = "[" + c.json;
        // The loop counts from the present size up to and including the limit, so the list ends
        // with limit + 1 texts. Five texts, for instance, get the fillers p5, p6 and so on up to p
        // followed by the limit.
        for (int k = texts.size(); k <= limit; ++k) {
            texts << QStringLiteral("p%1").arg(k);
            json += QStringLiteral(",\"p%1\"").arg(k);
        }
        json += "]";
        RecordTableQuery query = Query("r", kTable);
        query.where = Compare("r", "name", "IN", std::make_unique<StringListQuery>(texts));
        const RecordTableQuerySql sql = Build(query);
        ASSERT_TRUE(sql.ok()) << sql.reason().toStdString();
        // The values are cast to TEXT on the way out of json_each, unlike those of a number list,
        // which are selected as they are.
        EXPECT_EQ(sql.statement(), "SELECT r.* FROM TBL r WHERE (r.name IN (SELECT CAST(value AS TEXT) FROM "
                                   "json_each(:v0)))");
        EXPECT_EQ(sql.values(), QVariantList{json});
    }
}

TEST_F(RecordQuerySql, AliasesResolveThroughTheRecordFactory)
{
    const q4pb::RecordMetadata definition = Definition(kNoun, "Noun Kind", {{"title", Field::STRING}});
    // Two lookups have to work together here: the factory leads from the alias "querytestnoun" to
    // the kind's id, and the store leads from that id to the table NOUNS.
    RecordFactory::RegisterRecordKindById(kNoun, definition, RecordPtr(new Record(definition)), "querytestnoun", "", "");
    store.Register(kNoun, "NOUNS", definition);
    // The sources are left empty on purpose. With an entry for the alias, the factory would not be
    // needed to find the table.
    RecordTableQuery query;
    query.primaryAlias = "querytestnoun";
    query.where = Compare("", "title", "=", Text("x"));
    EXPECT_EQ(Sql(query), "SELECT querytestnoun.* FROM NOUNS querytestnoun WHERE (querytestnoun.title = 'x')");
}

TEST_F(RecordQuerySql, WhatTheTranslationRefuses)
{
    using Make = std::function<void(RecordTableQuery&)>;
    // A case changes a query over T1 that is valid by itself, so the refusal comes from the one
    // thing that make() adds. The reason needs to contain only reasonPart, not equal it.
    struct Case {
        const char* what;
        Make make;
        const char* reasonPart;
    };
    // Operators, connectives, directions and function names cannot be bound as values; they become
    // part of the statement's text. An unknown one has to stop the translation rather than be
    // copied into it.
    const Case cases[] = {
        {"operator", [](RecordTableQuery& q) { q.where = Compare("r", "kind", "= 1 OR 1 =", Text("x")); },
         "unknown operator '= 1 OR 1 ='"},
        {"connective", [](RecordTableQuery& q) { q.where = Combine("XOR", Compare("r", "kind", "=", Text("x"))); },
         "unknown connective 'XOR'"},
        {"empty connective", [](RecordTableQuery& q) { q.where = Combine("AND"); }, "without operands"},
        {"direction", [](RecordTableQuery& q) { AddOrder(q, "r", "kind", "DESC; DROP TABLE T1"); },
         "unknown order direction"},
        {"function",
         [](RecordTableQuery& q) {
             std::vector<std::unique_ptr<ColumnRef>> arguments;
             arguments.push_back(std::make_unique<ColumnRef>("r", "kind"));
             q.columns.push_back(std::make_unique<ColumnFunction>("load_extension", std::move(arguments)));
         },
         "unknown function 'load_extension'"},
        {"function without argument",
         [](RecordTableQuery& q) { q.columns.push_back(std::make_unique<ColumnFunction>("count", std::vector<std::unique_ptr<ColumnRef>>())); },
         "has no argument"},
        {"column", [](RecordTableQuery& q) { q.where = Compare("r", "knd", "=", Text("x")); },
         "the table of the alias 'r' has no column 'knd'"},
        {"bare column", [](RecordTableQuery& q) { q.columns.push_back(std::make_unique<ColumnRef>("", "nothing")); },
         "no source of the query has a column 'nothing'"},
        {"column alias", [](RecordTableQuery& q) { q.where = Compare("zz", "kind", "=", Text("x")); },
         "refers to the alias 'zz'"},
        {"join alias", [](RecordTableQuery& q) { AddJoin(q, 1, "unknown", nullptr); },
         "the alias 'unknown' names no registered table"},
        {"group term",
         [](RecordTableQuery& q) {
             auto group = std::make_unique<RecordTableQuery::GroupTerm>();
             // A constant is refused as a group term, even one that looks like a column position.
             group->term = Text("1");
             q.groupTerms.push_back(std::move(group));
         },
         "a group term must be a column reference"},
        {"order term",
         [](RecordTableQuery& q) {
             auto order = std::make_unique<RecordTableQuery::OrderTerm>();
             order->term = Number(1);
             // The direction is a valid one, so that the constant in the term is what gets
             // refused.
             order->direction = "ASC";
             q.orderTerms.push_back(std::move(order));
         },
         "an order term must be a column reference"},
        {"NaN", [](RecordTableQuery& q) { q.where = Compare("r", "deleted", "=", Number(std::nan(""))); },
         "is not a finite number"},
        {"infinity in a list",
         [](RecordTableQuery& q) {
             // The first number is fine and the second is infinite: one bad element is enough to
             // refuse the whole list.
             q.where = Compare("r", "deleted", "IN", std::make_unique<NumericListQuery>(QVariantList{1, HUGE_VAL}));
         },
         "is not a finite number"},
        {"text as number", [](RecordTableQuery& q) { q.where = Compare("r", "deleted", "=", Number("1 OR 1=1")); },
         "is not a finite number"},
        {"NUL text", [](RecordTableQuery& q) { q.where = Compare("r", "kind", "=", Text(QString("a") + QChar(0))); },
         "holds NUL"},
        {"NULL with <", [](RecordTableQuery& q) { q.where = Compare("r", "deleted", "<", std::make_unique<NullValue>()); },
         "the operator '<' cannot compare with NULL"},
        {"hierarchy without nodes",
         [](RecordTableQuery& q) { q.where = Compare("r", "place", "IN", std::make_unique<HierarchyQuery>(false, "DIR", QList<QUuid>())); },
         "without nodes"},
        {"hierarchy table with NUL",
         [](RecordTableQuery& q) {
             // The table name of a hierarchy is written into the statement and not bound, so it is
             // checked for NUL as well. The random node id has no influence on the outcome.
             q.where = Compare("r", "place", "IN",
                               std::make_unique<HierarchyQuery>(false, QString("D") + QChar(0),
                                                                QList<QUuid>{QUuid::createUuid()}));
         },
         "hierarchy table name"},
        {"subquery column",
         [](RecordTableQuery& q) {
             // These lambdas capture nothing and so cannot call the fixture's Query(); the
             // subquery is put together by hand.
             auto sub = std::make_unique<RecordTableQuery>();
             sub->primaryAlias = "s";
             sub->sources.insert("s", kT2);
             // The outer table T1 does have a column "kind", but the alias s stands for T2, which
             // has none. A refusal inside a subquery refuses the whole statement.
             sub->where = Compare("s", "kind", "=", Text("x"));
             q.where = Compare("r", "id", "IN", std::move(sub));
         },
         "the table of the alias 's' has no column 'kind'"},
    };
    for (const Case& c : cases) {
        RecordTableQuery query = Query("r", kT1);
        c.make(query);
        const RecordTableQuerySql sql = Build(query);
        // EXPECT is used instead of ASSERT, so one failing case does not hide the results of those
        // after it.
        EXPECT_FALSE(sql.ok()) << c.what;
        // A refused query must leave no partial statement behind that a caller could run.
        EXPECT_TRUE(sql.statement().isEmpty()) << c.what;
        EXPECT_TRUE(sql.reason().contains(QLatin1String(c.reasonPart))) << c.what << ": " << sql.reason().toStdString();
    }

    // The alias is neither among the sources nor registered as a record kind by this test, so
    // there is no table to start from. The whole reason is compared here, with the name of the
    // method that gives it.
    RecordTableQuery unknown;
    unknown.primaryAlias = "nowhere";
    EXPECT_EQ(Sql(unknown), "refused: RecordTableQuerySqlBuilder::BuildSql() - the alias 'nowhere' names no registered "
                            "table");
}

// Statements run on an SQLite file holding ten rows.
class RecordQueryRuns : public RecordQuerySql {
protected:
    // Creates TBL from the same definition the builder uses and fills in eleven rows: n0 to n9
    // with the sizes 0 to 9, and one without a name with size 10. The size identifies a row in all
    // the tests below, so it must stay unique. The time column is left NULL.
    void SetUp() override
    {
        const q4pb::RecordMetadata definition = store.definitions.value(kTable);
        ASSERT_EQ(db.exec(RecordTableHelper_SQL::CreateTableStatement("TBL", definition).text()), "");
        for (int i = 0; i < 10; ++i) {
            // QString::arg() replaces both occurrences of %1 with i, giving the row ('n3', 3) for
            // i = 3.
            ASSERT_EQ(db.exec(QStringLiteral("INSERT INTO TBL (name, size) VALUES ('n%1', %1)").arg(i)), "");
        }
        ASSERT_EQ(db.exec("INSERT INTO TBL (name, size) VALUES (NULL, 10)"), "");
    }

    // The size column of every row the query gives, sorted.
    QList<int> Sizes(RecordTableQuery& query)
    {
        // The checks in here are EXPECT because ASSERT can only be used in functions that return
        // void.
        const RecordTableQuerySql sql = Build(query);
        EXPECT_TRUE(sql.ok()) << sql.reason().toStdString();
        QSqlQuery run(db.handle());
        EXPECT_TRUE(run.prepare(sql.statement())) << run.lastError().text().toStdString();
        // Values can be bound only after prepare(), which makes the placeholders known to the
        // query.
        sql.Bind(run);
        EXPECT_TRUE(run.exec()) << run.lastError().text().toStdString();
        QList<int> sizes;
        while (run.next())
            sizes << run.record().value("size").toInt();
        // Without ORDER BY the database may return the rows in any order, so they are sorted
        // before being compared.
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }

    Database db;
};

TEST_F(RecordQueryRuns, LongOrsAndAndsStayBelowTheDepthLimit)
{
    // SQLite limits the depth of an expression to 1000 by default. A chain of ORs or ANDs nested
    // one in the other would grow by one level per operand, so the counts lie close to that limit
    // and far beyond it.
    for (int count : {998, 999, 5000}) {
        // One column compared with "=": a single IN list.
        RecordTableQuery sameColumn = Query("r", kTable);
        std::vector<std::unique_ptr<QueryExpression>> equalities;
        // Even numbers stay positive and odd ones are negated: 0, -1, 2, -3 and so on. Of the
        // sizes 0 to 10 only the even ones are matched.
        for (int i = 0; i < count; ++i)
            equalities.push_back(Compare("r", "size", "=", Number(i % 2 == 0 ? i : -i)));
        sameColumn.where = std::make_unique<BooleanExpression>(std::move(equalities), "OR");
        EXPECT_TRUE(Build(sameColumn).statement().contains("(r.size IN (SELECT value FROM json_each(:v0)))"));
        EXPECT_EQ(Sizes(sameColumn), (QList<int>{0, 2, 4, 6, 8, 10}));

        // Different columns and operators: balanced groups.
        RecordTableQuery mixed = Query("r", kTable);
        std::vector<std::unique_ptr<QueryExpression>> operands;
        for (int i = 0; i < count; ++i) {
            // The odd operands ask for a size below a negative number and never hold, so only the
            // names n0, n2, n4, n6 and n8 match. The row of size 10 has no name; its comparisons
            // give NULL or false, and it is left out.
            operands.push_back(i % 2 == 0 ? Compare("r", "name", "=", Text(QStringLiteral("n%1").arg(i)))
                                          : Compare("r", "size", "<", Number(-i)));
        }
        mixed.where = std::make_unique<BooleanExpression>(std::move(operands), "OR");
        EXPECT_FALSE(Build(mixed).statement().contains(" IN ("));
        EXPECT_EQ(Sizes(mixed), (QList<int>{0, 2, 4, 6, 8}));

        RecordTableQuery all = Query("r", kTable);
        std::vector<std::unique_ptr<QueryExpression>> conditions;
        // The compared numbers begin at 100, above every stored size, so each condition holds and
        // all eleven rows must come back.
        for (int i = 0; i < count; ++i)
            conditions.push_back(Compare("r", "size", "!=", Number(100 + i)));
        all.where = std::make_unique<BooleanExpression>(std::move(conditions), "AND");
        EXPECT_EQ(Sizes(all).size(), 11);
    }
}

// A long set of values binds one JSON array, whatever the number of values;
// its texts and numbers match as bound texts and literals do.
TEST_F(RecordQueryRuns, ManyValuesBindOneArray)
{
    // Holds what JSON or SQL could garble: both kinds of quotes, a backslash, a tab, an accented
    // letter and a character outside the 16-bit range. It is stored through a bound value, and
    // must be found again through the JSON array.
    const QString awkward = QStringLiteral("it's \"q\" \\ \t\u00e9\U0001F642");
    QSqlQuery insert(db.handle());
    ASSERT_TRUE(insert.prepare("INSERT INTO TBL (name, size) VALUES (?, 20)"));
    insert.addBindValue(awkward);
    ASSERT_TRUE(insert.exec());
    // Appends 10000 names that no row has, which makes the list long without changing which rows
    // match.
    auto texts = [&](const QStringList& wanted) {
        QStringList all = wanted;
        for (int i = 0; i < 10000; ++i)
            all << QStringLiteral("absent %1").arg(i);
        return all;
    };
    struct Case {
        const char* what;
        std::function<void(RecordTableQuery&)> make;
        QList<int> sizes;
    };
    const Case cases[] = {
        {"an OR of text equalities",
         [&](RecordTableQuery& query) {
             // Equalities on one column joined with OR take the same path as an IN list, so they
             // too must end in a single bound array.
             std::vector<std::unique_ptr<QueryExpression>> equalities;
             for (const QString& text : texts({"n1", "n3", awkward}))
                 equalities.push_back(Compare("r", "name", "=", Text(text)));
             query.where = std::make_unique<BooleanExpression>(std::move(equalities), "OR");
         },
         {1, 3, 20}},
        {"a list of texts",
         [&](RecordTableQuery& query) {
             query.where = Compare("r", "name", "IN", std::make_unique<StringListQuery>(texts({"n2", awkward})));
         },
         {2, 20}},
        {"a list of texts, not in",
         [&](RecordTableQuery& query) {
             // Of n0 to n9 only n6 to n9 are not listed. The row without a name is missing from
             // the result as well, because NULL NOT IN (...) gives NULL and not true.
             query.where = Compare("r", "name", "not in",
                                   std::make_unique<StringListQuery>(texts({"n0", "n1", "n2", "n3", "n4", "n5", awkward})));
         },
         {6, 7, 8, 9}},
        {"texts against a number column",
         [&](RecordTableQuery& query) {
             // The size column is an integer, so SQLite converts the texts "4" and "5" to numbers
             // before comparing them.
             query.where = Compare("r", "size", "IN", std::make_unique<StringListQuery>(texts({"4", "5"})));
         },
         {4, 5}},
        {"a list of numbers",
         [&](RecordTableQuery& query) {
             // The double 8.0 must match the stored integer 8; the fillers from 100 upwards match
             // nothing.
             QVariantList numbers{7, 8.0};
             for (int i = 0; i < 10000; ++i)
                 numbers << 100 + i;
             query.where = Compare("r", "size", "IN", std::make_unique<NumericListQuery>(numbers));
         },
         {7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordTableQuery query = Query("r", kTable);
        c.make(query);
        const RecordTableQuerySql sql = Build(query);
        ASSERT_TRUE(sql.ok()) << sql.reason().toStdString();
        EXPECT_EQ(sql.values().size(), 1);
        EXPECT_TRUE(sql.statement().contains(" FROM json_each(:v0))")) << sql.statement().toStdString();
        // Sizes() translates the query a second time, so this also relies on a translation leaving
        // the query fit for another one.
        EXPECT_EQ(Sizes(query), c.sizes);
    }

    // A short list keeps a placeholder per text; MySQL has no json_each.
    RecordTableQuery few = Query("r", kTable);
    few.where = Compare("r", "name", "IN", std::make_unique<StringListQuery>(QStringList{"n1", "n2"}));
    EXPECT_EQ(Build(few).statement(), "SELECT r.* FROM TBL r WHERE (r.name IN (:v0, :v1))");
    // On MySQL the same long list falls back to one placeholder per text, hence 10000 bound
    // values.
    store.flavor = DatabaseFlavor::MySQL;
    RecordTableQuery many = Query("r", kTable);
    many.where = Compare("r", "name", "IN", std::make_unique<StringListQuery>(texts({})));
    EXPECT_EQ(Build(many).values().size(), 10000);
    // Back to SQLite, so that the NUL text goes through the array path; it must be refused there
    // just as in a short list.
    store.flavor = DatabaseFlavor::SQLite;
    many.where = Compare("r", "name", "IN", std::make_unique<StringListQuery>(texts({QString("a") + QChar(0)})));
    EXPECT_TRUE(Build(many).reason().contains("holds NUL"));
}

TEST_F(RecordQueryRuns, NullComparisons)
{
    // The first three operators must all become IS NULL and find the row of size 10; the other two
    // become IS NOT NULL and find the ten named rows.
    const struct {
        const char* op;
        QList<int> sizes;
    } cases[] = {{"=", {10}}, {"IS", {10}}, {"is", {10}}, {"!=", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                 {"IS NOT", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
    for (const auto& c : cases) {
        RecordTableQuery query = Query("r", kTable);
        query.where = Compare("r", "name", c.op, std::make_unique<NullValue>());
        EXPECT_EQ(Sizes(query), c.sizes) << c.op;
    }
}

TEST_F(RecordQueryRuns, StoredTimesCompareWithNow)
{
    // The time is taken once, in UTC like SQLite's 'now'. One row lies a minute before it and one
    // a day after, so the time the test itself takes cannot move either to the other side.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(db.exec(QStringLiteral("UPDATE TBL SET t = '%1' WHERE size = 1")
                          .arg(DateTimeHelper::ToISO8601String(now.addSecs(-60)))),
              "");
    ASSERT_EQ(db.exec(QStringLiteral("UPDATE TBL SET t = '%1' WHERE size = 2")
                          .arg(DateTimeHelper::ToISO8601String(now.addSecs(3600 * 24)))),
              "");
    RecordTableQuery before = Query("r", kTable);
    // On SQLite NowValue is a text made by strftime, so stored times must be written in a form
    // that sorts the same way. Rows without a time compare as NULL and appear in neither result.
    before.where = Compare("r", "t", "<", std::make_unique<NowValue>());
    EXPECT_EQ(Sizes(before), QList<int>{1});
    RecordTableQuery after = Query("r", kTable);
    after.where = Compare("r", "t", ">", std::make_unique<NowValue>());
    EXPECT_EQ(Sizes(after), QList<int>{2});
    // The same comparison in whole seconds: both sides are converted to numbers first, and the row
    // of size 1 is again the only one in the past.
    RecordTableQuery seconds = Query("r", kTable);
    seconds.where = std::make_unique<EvalExpression>(std::make_unique<SecondsSinceEpoch>(std::make_unique<ColumnRef>("r", "t")),
                                                     "<", std::make_unique<SecondsSinceEpoch>());
    EXPECT_EQ(Sizes(seconds), QList<int>{1});
}

}  // namespace

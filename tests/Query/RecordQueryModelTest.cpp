// The record query model: its text form, negation, equality, renaming of a
// source, deep copies and comparisons made from field definitions.

#include "DateTimeHelper.h"
#include "KIVlog.h"
#include "QueryTestSupport.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

// The example query of the query language's description.
std::unique_ptr<RecordTableQuery> ExampleQuery()
{
    // Fills the parts that kExampleText writes out, so the two must change together. Other tests
    // start from it and alter their own copy.
    auto query = std::make_unique<RecordTableQuery>();
    query->firmId = QUuid("{aaaaaaaa-0000-0000-0000-000000000001}");
    query->projectId = QUuid("{aaaaaaaa-0000-0000-0000-000000000002}");
    query->versionId = QUuid("{aaaaaaaa-0000-0000-0000-000000000003}");
    query->sources.insert("recordtable", QUuid("{aaaaaaaa-0000-0000-0000-000000000004}"));
    query->primaryAlias = "recordtable";
    query->where = Combine("OR", Compare("recordtable", "name", "=", Text("a")),
                           Compare("recordtable", "size", ">=", Number(3)));
    AddOrder(*query, "recordtable", "name", "DESC");
    SetLimit(*query, 10, 20, true);
    return query;
}

// Ids appear in braces, a source as its id followed by its alias, and the parentheses come from
// the combined condition, not from the single comparisons.
const char* const kExampleText =
    "IN FIRM {aaaaaaaa-0000-0000-0000-000000000001} STREAM {aaaaaaaa-0000-0000-0000-000000000002} VERSION "
    "{aaaaaaaa-0000-0000-0000-000000000003} SOURCES {aaaaaaaa-0000-0000-0000-000000000004} recordtable SELECT "
    "RECORDS FROM recordtable WHERE (recordtable.name = 'a' OR recordtable.size >= 3) ORDER BY recordtable.name "
    "DESC LIMIT 10 OFFSET 20";

TEST(RecordQueryText, TheExampleAndEachPartsCondition)
{
    EXPECT_EQ(ExampleQuery()->ToString(), kExampleText);
    // The same text must come through the base class, where callers may hold the query.
    EXPECT_EQ(static_cast<const KivQuery&>(*ExampleQuery()).ToString(), kExampleText);

    RecordTableQuery empty;
    // Unset ids, sources and conditions leave no words behind, but the space before SELECT and the
    // one after FROM remain.
    EXPECT_EQ(empty.ToString(), " SELECT RECORDS FROM ");

    RecordTableQuery query;
    query.firmId = QUuid("{aaaaaaaa-0000-0000-0000-000000000001}");
    // The version is set without a project, and the expected text then shows neither STREAM nor
    // VERSION.
    query.versionId = QUuid("{aaaaaaaa-0000-0000-0000-000000000003}");
    query.primaryAlias = "r";
    query.distinct = true;
    query.columns.push_back(std::make_unique<ColumnRef>("r", "id"));
    query.columns.push_back(std::make_unique<ColumnRef>("", "name"));
    // A column's asName does not appear in the text form.
    query.columns.back()->asName = "ignored";
    AddJoin(query, 3, "s", nullptr);
    AddJoin(query, 1, "t", Compare("t", "a", "=", Column("r", "id")));
    auto group = std::make_unique<RecordTableQuery::GroupTerm>();
    group->term = std::make_unique<ColumnRef>("r", "kind");
    query.groupTerms.push_back(std::move(group));
    // A limit of 0 is still written, as the clause exists; the offset of 7 is not, because
    // hasOffset is false.
    SetLimit(query, 0, 7, false);
    EXPECT_EQ(query.ToString(),
              "IN FIRM {aaaaaaaa-0000-0000-0000-000000000001} SELECT DISTINCT COLUMNS r.id, name FROM r DEFAULT JOIN s "
              "LEFT JOIN t ON t.a = r.id GROUP BY r.kind LIMIT 0");

    struct Case {
        std::unique_ptr<EvalTerm> term;
        const char* text;
    };
    // The array is not const and is read by reference, because its terms are held by unique_ptr
    // and cannot be copied. An apostrophe inside a text is not doubled, so this form is for
    // reading and is not SQL. An empty list and an empty combination both give "()".
    Case cases[] = {
        {Compare("r", "kind", "IN", std::make_unique<StringListQuery>(QStringList{"x", "y"})), "r.kind IN ('x', 'y')"},
        {Compare("", "n", "NOT IN", std::make_unique<NumericListQuery>(QVariantList{1, 2.5})), "n NOT IN (1, 2.5)"},
        {Compare("r", "g", "IN", std::make_unique<GuidListQuery>()), "r.g IN ()"},
        {Compare("r", "id", "=", std::make_unique<GuidValue>(QUuid("{bbbbbbbb-0000-0000-0000-000000000001}"))),
         "r.id = {bbbbbbbb-0000-0000-0000-000000000001}"},
        {Compare("r", "t", "<", std::make_unique<DateTimeValue>(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC))),
         "r.t < 2021-03-04 05:06:07"},
        {Compare("r", "name", "=", Text("O'Brien")), "r.name = 'O'Brien'"},
        {Combine("AND"), "()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.term->ToString(), c.text);
}

TEST(RecordQueryModel, Negation)
{
    struct Case {
        const char* op;
        const char* negated;
    };
    // LIKE and IS are recognised in either case and come back in capitals. Comparisons turn into
    // their complement, so ">" becomes "<=" and not "<". An operator without a known opposite,
    // here "~=" and the lower-case "in", stays as it is.
    const Case cases[] = {{"=", "!="},     {"!=", "="},  {"like", "NOT LIKE"}, {"Not Like", "LIKE"}, {"is", "IS NOT"},
                          {"IS NOT", "IS"}, {">", "<="},  {">=", "<"},         {"<", ">="},          {"<=", ">"},
                          {"IN", "NOT IN"}, {"NOT IN", "IN"}, {"~=", "~="},    {"in", "in"}};
    for (const Case& c : cases) {
        auto expression = Compare("r", "a", c.op, Number(1));
        expression->Negate();
        EXPECT_EQ(expression->op, c.negated) << c.op;
    }

    // Negating a combination negates its operands and swaps the connective: not (a = 1 or b like
    // x) is a != 1 and b not like x.
    auto either = Combine("OR", Compare("", "a", "=", Number(1)), Compare("", "b", "LIKE", Text("x")));
    either->Negate();
    EXPECT_EQ(either->ToString(), "(a != 1 AND b NOT LIKE 'x')");
    // The lower-case connective is kept as written while its operand is still negated. With a
    // single operand no connective shows in the text, so op is checked directly.
    auto lower = Combine("and", Compare("", "a", "=", Number(1)));
    lower->Negate();
    EXPECT_EQ(lower->ToString(), "(a != 1)");
    EXPECT_EQ(lower->op, "and");
}

TEST(RecordQueryModel, Equality)
{
    // The same operands in another order count as equal.
    auto ab = Combine("AND", Compare("", "a", "=", Number(1)), Compare("", "b", "=", Number(2)));
    auto ba = Combine("AND", Compare("", "b", "=", Number(2)), Compare("", "a", "=", Number(1)));
    auto abOr = Combine("OR", Compare("", "a", "=", Number(1)), Compare("", "b", "=", Number(2)));
    auto aa = Combine("AND", Compare("", "a", "=", Number(1)), Compare("", "a", "=", Number(1)));
    EXPECT_TRUE(TermsEqual(ab.get(), ba.get()));
    EXPECT_TRUE(TermsEqual(ab.get(), abOr.get()));  // operators are not compared
    // Both directions are tested because the operands of "aa" can all be found in "ab", though not
    // the reverse. A comparison looking one way only would call the two equal.
    EXPECT_FALSE(TermsEqual(aa.get(), ab.get()));
    EXPECT_FALSE(TermsEqual(ab.get(), aa.get()));

    // Numbers compare by value across numeric types; a text is not a number.
    EXPECT_TRUE(TermsEqual(Compare("", "a", "=", Number(1)).get(), Compare("", "a", "<", Number(1.0)).get()));
    EXPECT_FALSE(TermsEqual(Compare("", "a", "=", Text("1")).get(), Compare("", "a", "=", Number(1)).get()));
    // A column with an alias differs from the same column without one.
    EXPECT_FALSE(TermsEqual(Compare("r", "a", "=", Number(1)).get(), Compare("", "a", "=", Number(1)).get()));
    const QDateTime utc(QDate(2021, 1, 1), QTime(12, 0), Qt::UTC);
    // 12:00 UTC and 13:00 at an offset of 3600 seconds are the same instant, and that is what is
    // compared.
    EXPECT_TRUE(TermsEqual(std::make_unique<DateTimeValue>(utc).get(),
                           std::make_unique<DateTimeValue>(utc.toOffsetFromUtc(3600)).get()));

    auto query = ExampleQuery();
    // Whole queries do not compare equal, not even a query with itself.
    EXPECT_FALSE(query->Equals(*query));
}

TEST(RecordQueryModel, RenamingASourceRemovesJoinsThatBecomeDuplicates)
{
    RecordTableQuery query;
    query.sources.insert("t", QUuid("{aaaaaaaa-0000-0000-0000-000000000004}"));
    query.primaryAlias = "t";
    // After the rename the four joins read u, x, u, x, with equal conditions on both u. The first
    // of each pair stays in its place, which leaves two.
    AddJoin(query, 1, "t", Compare("t", "a", "=", Number(1)));
    AddJoin(query, 2, "x", nullptr);
    AddJoin(query, 1, "u", Compare("u", "a", "=", Number(1)));
    AddJoin(query, 2, "x", nullptr);
    query.where = Compare("t", "b", "!=", Column("t", "c"));
    AddOrder(query, "t", "name", "ASC");

    query.RenameSource("t", "u");
    // The primary alias, joins, condition and order follow the new name, while the entry under
    // SOURCES keeps its old alias t.
    EXPECT_EQ(query.ToString(),
              " SOURCES {aaaaaaaa-0000-0000-0000-000000000004} t SELECT RECORDS FROM u LEFT JOIN u ON u.a = 1 INNER JOIN "
              "x WHERE u.b != u.c ORDER BY u.name ASC");
    ASSERT_EQ(query.joins.size(), 2u);
    EXPECT_EQ(query.joins[0]->alias, "u");
    const QString once = query.ToString();
    // Nothing refers to t any more in the parts that are renamed, so a second call changes
    // nothing.
    query.RenameSource("t", "u");
    EXPECT_EQ(query.ToString(), once);

    QList<ColumnRef> refs;
    query.CollectColumnRefs(refs);
    // Three references are found: one in the remaining join and two in the condition. The column
    // in ORDER BY is not collected.
    ASSERT_EQ(refs.size(), 3);
    EXPECT_EQ(refs[0].ToString(), "u.a");
    EXPECT_EQ(refs[2].ToString(), "u.c");
}

TEST(RecordQueryModel, DeepCopies)
{
    auto query = ExampleQuery();
    query->columns.push_back(std::make_unique<ColumnRef>("recordtable", "name"));
    // The arguments go through a vector filled by push_back, since an initializer list cannot give
    // up its unique_ptr elements.
    std::vector<std::unique_ptr<ColumnRef>> arguments;
    arguments.push_back(std::make_unique<ColumnRef>("recordtable", "size"));
    query->columns.push_back(std::make_unique<ColumnFunction>("max", std::move(arguments), true));
    AddJoin(*query, 2, "other", Compare("other", "id", "=", Column("recordtable", "id")));
    // The offset of 20 stays in the original but is no longer marked as present. Its text leaves
    // the offset out, so the texts of both queries still agree.
    query->limit->hasOffset = false;

    const std::unique_ptr<RecordTableQuery> copy = query->CloneQuery();
    EXPECT_EQ(copy->ToString(), query->ToString());
    EXPECT_EQ(copy->limit->offset, 0);  // the offset is copied only with has-offset
    // Taking parts away from the original must not reach the copy, which would happen if the two
    // shared terms or joins.
    query->where.reset();
    query->joins.clear();
    EXPECT_NE(copy->ToString(), query->ToString());
    EXPECT_TRUE(copy->ToString().contains("COLUMNS recordtable.name, max(DISTINCT recordtable.size)"));

    // Clone and CloneVar drop asName, while the copy constructor keeps it. Code that needs the
    // name after cloning has to set it again.
    ColumnRef named("r", "a");
    named.asName = "alias";
    EXPECT_TRUE(dynamic_cast<ColumnRef&>(*named.Clone()).asName.isEmpty());
    EXPECT_TRUE(dynamic_cast<ColumnRef&>(*named.CloneVar()).asName.isEmpty());
    EXPECT_EQ(ColumnRef(named).asName, "alias");
}

TEST(RecordQueryModel, ComparisonsFromFieldDefinitions)
{
    struct Case {
        Type type;
        q4pb::Field field;
        const char* text;
    };
    q4pb::Field intField, longField, floatField, doubleField, textField, guidField, timeField, unsignedField, unset;
    intField.set_value_int(-3);
    // 2 to the power of 40 is 1099511627776, too large for 32 bits, so a value cut to int on the
    // way would show.
    longField.set_value_long(1LL << 40);
    // 0.5 and 2.25 are exact in binary, so their text has no rounding digits.
    floatField.set_value_float(0.5f);
    doubleField.set_value_double(2.25);
    textField.set_value_string("caf\xc3\xa9");
    GuidHelper::ToProto(QUuid("{bbbbbbbb-0000-0000-0000-000000000001}"), guidField.mutable_value_guid());
    DateTimeHelper::Convert(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 58), Qt::UTC), timeField.mutable_value_timestamp());
    // 4000000000 lies above 2147483647, the largest signed 32-bit number, and would turn negative
    // if read as signed.
    unsignedField.set_value_unsigned_int(4000000000u);
    // The storage type of the column decides which value of the field is read. For LARGE_TEXT the
    // field is left unset, and the result is a comparison with an empty text.
    const Case cases[] = {
        {Field::INT, intField, "r.c = -3"},
        {Field::LONG, longField, "r.c = 1099511627776"},
        {Field::FLOAT, floatField, "r.c = 0.5"},
        {Field::DOUBLE, doubleField, "r.c = 2.25"},
        {Field::STRING, textField, "r.c = 'caf\xc3\xa9'"},
        {Field::LARGE_TEXT, unset, "r.c = ''"},
        {Field::GUID, guidField, "r.c = {bbbbbbbb-0000-0000-0000-000000000001}"},
        {Field::TIMESTAMP, timeField, "r.c = 2020-02-29 23:59:58"},
        {Field::UNSIGNED_INT, unsignedField, "r.c = 4000000000"},
    };
    for (const Case& c : cases) {
        q4pb::FieldMetadata column;
        column.set_field_name("c");
        column.set_value_storage_type(c.type);
        const auto expression = CreateEvalExpressionForField("r", column, "=", c.field);
        ASSERT_TRUE(expression) << c.type;
        EXPECT_EQ(expression->ToString(), QString::fromUtf8(c.text));
    }
    QStringList errors;
    // Connected without a receiver object, the lambda runs directly inside the logging call, so
    // errors is filled by the time it is compared.
    const QMetaObject::Connection connection =
        QObject::connect(KIVlog::instance(), &KIVlog::signal_Log, [&](int, int severity, const QString& text) {
            if (severity == KIVlog::Error)
                errors << text;
        });
    q4pb::FieldMetadata bytes;
    // BYTES has no comparison: the result is null and exactly one error is logged.
    bytes.set_value_storage_type(Field::BYTES);
    EXPECT_EQ(CreateEvalExpressionForField("r", bytes, "=", unset), nullptr);
    // The lambda refers to the local list, so the connection must end before the list goes out of
    // scope.
    QObject::disconnect(connection);
    EXPECT_EQ(errors, QStringList{"unhandled field storage type - 6"});
}

}  // namespace

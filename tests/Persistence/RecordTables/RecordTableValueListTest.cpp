// Long lists of values on a real store: IN, NOT IN and an OR of "=" past
// the length where the values travel as one array select exactly the rows
// that the same values side by side select, or are refused the same way,
// for every column type and every kind of value, half surrogate pairs
// among them.

#include <functional>

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "GuidHelper.h"
#include "RecordTableQuery.h"
#include "RecordTableQuerySqlBuilder.h"
#include "RecordTableTestKit.h"

using namespace RecordTableTestKit;
using Field = q4pb::FieldMetadata;

namespace {

const QUuid kProject("{0e0e0e0e-0000-4000-8000-0000000001aa}");
const QUuid kFirm("{0e0e0e0e-0000-4000-8000-0000000001ff}");
const QUuid kVersion("{0e0e0e0e-0000-4000-8000-000000000101}");
const QUuid kKind("{0e0e0e0e-0000-4000-8000-0000000001c1}");
const QUuid kStoredId("{5a5a5a5a-0000-4000-8000-000000000006}");

// The same names as in AllTypes; the test puts each of them in turn on the left side of the
// condition.
const char* const kColumns[] = {"FMD_INSTANCE_ID", "s", "g", "t", "x", "b", "i", "l", "f", "d", "u"};

// The order is fixed by SetUp, which binds by position: the id, then five columns that receive the
// row's text (s, g, t, x, b), then five that receive its number (i, l, f, d, u).
q4pb::RecordMetadata AllTypes()
{
    return Kind(kKind, "All Types",
                {{"FMD_INSTANCE_ID", Field::GUID},
                 {"s", Field::STRING},
                 {"g", Field::GUID},
                 {"t", Field::TIMESTAMP},
                 {"x", Field::LARGE_TEXT},
                 {"b", Field::BYTES},
                 {"i", Field::INT},
                 {"l", Field::LONG},
                 {"f", Field::FLOAT},
                 {"d", Field::DOUBLE},
                 {"u", Field::UNSIGNED_INT}});
}

// Pads the row number to twelve decimal digits, so row 3 ends in 000000000003. The ids can
// therefore be recomputed when results are mapped back to rows.
QUuid rowId(int row) { return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(row, 12, 10, QLatin1Char('0'))); }

// An unpaired surrogate is a legal QChar but has no valid UTF-8 form, so these texts test whether
// a value survives the way to the database unchanged.
const QString kHighHalf = QStringLiteral("a") + QChar(0xD800);
const QString kLowHalf = QString(QChar(0xDC00)) + QStringLiteral("b");
// Halves followed by what a JSON text escapes, by a whole pair and by the
// other half.
const QString kHalfQuote = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("\"y");
const QString kHalfBackslash = QString(QChar(0xDBFF)) + QStringLiteral("\\");
const QString kHalfControl = QString(QChar(0xD800)) + QChar(0x01) + QStringLiteral("z");
// Only the first unit is a lone half here; the second and third together form one whole character.
const QString kHalfBeforePair = QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00);
// A pair needs its high half first, so in this order both units stay unpaired.
const QString kLowBeforeHigh = QString(QChar(0xDC00)) + QChar(0xD800);
const QStringList kHalves = {kHighHalf, kLowHalf, kHalfQuote, kHalfBackslash, kHalfControl, kHalfBeforePair,
                             kLowBeforeHigh};

// Each row holds one text in every text column (and in the blob column) and
// one number in every number column.
struct StoredRow {
    // A null variant is bound as SQL NULL. That keeps row 3, which has no text, apart from row 2,
    // which holds the empty text.
    QVariant text;
    QVariant number;
};

// A row's place in this array, counted from 0, is its number in rowId and in the results.
// Inserting a row in the middle renumbers the later ones, but the test compares two queries and
// hard-codes no row numbers.
const StoredRow kRows[] = {
    {QStringLiteral("5"), 5},
    {QStringLiteral("1.5"), 1.5},
    {QStringLiteral(""), 0},
    {QVariant(QVariant::String), QVariant()},
    {QStringLiteral("it's \"q\""), -3},
    {kHighHalf, 7},
    {kStoredId.toString(), 1e20},
    {QStringLiteral("abc"), 2},
    {kLowHalf, 8},
    {QStringLiteral("100"), 100.0},
    {QStringLiteral("1e-05"), 1e-5},
    {kHalfQuote, 9},
    {kHalfBackslash, 10},
    {kHalfControl, 11},
    {kHalfBeforePair, 12},
    {kLowBeforeHigh, 13},
};

// The values of one case: texts, numbers or ids.
struct Values {
    // Each case fills exactly one of the three lists. The IN and NOT IN forms take the first list
    // that is not empty, while the OR form chains the values of all three, so a mixed case would
    // make the forms ask different things.
    const char* what;
    QStringList texts;
    QVariantList numbers;
    QList<QUuid> ids;
};

// The text is built from pieces because QString keeps its own length and can hold a NUL in the
// middle.
QString withNul() { return QStringLiteral("a") + QChar(0) + QStringLiteral("b"); }

// The large numbers include the greatest signed 64-bit value and the greatest unsigned one, which
// no signed 64-bit integer can hold. The case with a single null text still counts as having
// texts, since its list has one element.
const Values kCases[] = {
    {"plain texts and quotes", {"5", "abc", "it's \"q\""}, {}, {}},
    {"the empty text", {"", "abc"}, {}, {}},
    {"a null text", {QString(), "abc"}, {}, {}},
    {"a null text alone", {QString()}, {}, {}},
    {"a high half of a pair", {kHighHalf, "5"}, {}, {}},
    {"a low half of a pair", {kLowHalf}, {}, {}},
    {"halves before a quote, a backslash, a control character, a whole pair and the other half",
     {kHalfQuote, kHalfBackslash, kHalfControl, kHalfBeforePair, kLowBeforeHigh, "abc"}, {}, {}},
    {"a text with NUL", {withNul(), "abc"}, {}, {}},
    {"texts of numbers and an id", {"100", "-3", "1e-05", "1.5", kStoredId.toString()}, {}, {}},
    {"numbers", {}, {5, 1.5}, {}},
    {"more numbers", {}, {0, -3, 1e20, 100.0, 1e-5, 7, qint64(8)}, {}},
    {"large numbers", {}, {qint64(9223372036854775807LL), quint64(18446744073709551615ULL), 2}, {}},
    {"ids", {}, {}, {kStoredId, QUuid()}},
};

enum class Form { In, NotIn, Or };

// The alias "t" must match the source that selected() registers. It is unrelated to the timestamp
// column, which is also called t.
std::unique_ptr<EvalTerm> column(const char* name) { return std::make_unique<ColumnRef>("t", name); }

class ValueLists : public StoreFixture {
protected:
    void SetUp() override
    {
        // The table has to exist before the insert is prepared, because the statement names it
        // through RecordTableName.
        bool registered = false;
        ASSERT_TRUE(store->EnsureRecordTableCreated(kProject, kVersion, kFirm, AllTypes(), registered).success);
        QSqlQuery insert(db(kProject));
        ASSERT_TRUE(insert.prepare("INSERT INTO \"" + RecordTableHelper_SQL::RecordTableName(AllTypes(), kVersion, true)
                                   + "\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // One prepared statement serves every row; after each exec, addBindValue starts again at
        // the first placeholder. A row binds 1 + 5 + 5 = 11 values, matching the eleven question
        // marks.
        for (int r = 0; r < int(std::size(kRows)); ++r) {
            insert.addBindValue(rowId(r).toString());
            for (int k = 0; k < 5; ++k)
                insert.addBindValue(kRows[r].text);
            for (int k = 0; k < 5; ++k)
                insert.addBindValue(kRows[r].number);
            ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        }
    }

    // The case's values, then `count` minus their number of values that no
    // row holds.
    static Values padded(const Values& values, int count)
    {
        // Only the list that already has values grows, so the case keeps its kind. Two texts
        // padded to 4 gain "pad 2" and "pad 3"; two numbers gain 1000002 and 1000003. A case with
        // more values than the count is left whole, never cut. As the added values match no row,
        // neither IN nor NOT IN should change its selection.
        Values all = values;
        for (int k = all.texts.size(); !all.texts.isEmpty() && k < count; ++k)
            all.texts << QStringLiteral("pad %1").arg(k);
        for (int k = all.numbers.size(); !all.numbers.isEmpty() && k < count; ++k)
            all.numbers << 1000000 + k;
        for (int k = all.ids.size(); !all.ids.isEmpty() && k < count; ++k)
            all.ids << QUuid(QStringLiteral("{ffffffff-0000-4000-8000-%1}").arg(k, 12, 10, QLatin1Char('0')));
        return all;
    }

    static std::unique_ptr<QueryExpression> condition(const char* name, Form form, const Values& values)
    {
        // The OR form spells out one "=" per value, so that the builder is given many separate
        // comparisons instead of a ready list.
        if (form == Form::Or) {
            std::vector<std::unique_ptr<QueryExpression>> equalities;
            auto equal = [&](std::unique_ptr<EvalTerm> value) {
                equalities.push_back(std::make_unique<EvalExpression>(column(name), "=", std::move(value)));
            };
            for (const QString& text : values.texts)
                equal(std::make_unique<StringValue>(text));
            for (const QVariant& number : values.numbers)
                equal(std::make_unique<NumericValue>(number));
            for (const QUuid& id : values.ids)
                equal(std::make_unique<GuidValue>(id));
            return std::make_unique<BooleanExpression>(std::move(equalities), "OR");
        }
        std::unique_ptr<EvalTerm> list;
        if (!values.texts.isEmpty())
            list = std::make_unique<StringListQuery>(values.texts);
        else if (!values.numbers.isEmpty())
            list = std::make_unique<NumericListQuery>(values.numbers);
        else
            list = std::make_unique<GuidListQuery>(values.ids);
        return std::make_unique<EvalExpression>(column(name), form == Form::In ? "IN" : "NOT IN", std::move(list));
    }

    // The rows the condition selects, by number, or the reason it is refused;
    // `text` gets the statement.
    QString selected(const char* name, Form form, const Values& values, QString& text)
    {
        // Only the id column is asked for, which is why the result's field 0 identifies the row.
        RecordTableQuery query;
        query.firmId = kFirm;
        query.projectId = kProject;
        query.versionId = kVersion;
        query.sources.insert("t", kKind);
        query.primaryAlias = "t";
        query.columns.push_back(std::make_unique<ColumnRef>("t", "FMD_INSTANCE_ID"));
        query.where = condition(name, form, values);
        RecordTableQueryResult result;
        text.clear();
        // A refusal is returned as text with its reason, so a long list that is refused for
        // another reason than the short one also fails the comparison.
        const PersistenceManagerResult ran = store->Query(query, &text, result);
        if (!ran.success)
            return QStringLiteral("refused: ") + ran.reason;
        // A row returned twice is listed twice, which makes duplicates visible in the comparison.
        QList<int> rows;
        for (const q4pb::Record& row : result.rows) {
            const QUuid id = GuidHelper::FromProto(row.field(0).value_guid());
            for (int r = 0; r < int(std::size(kRows)); ++r)
                if (rowId(r) == id)
                    rows << r;
        }
        // The query asks for no order, so the numbers are sorted before joining; as integers, 2
        // comes before 10. Rows 0, 5 and 11 give "0,5,11".
        std::sort(rows.begin(), rows.end());
        QStringList texts;
        for (int r : rows)
            texts << QString::number(r);
        return texts.join(QLatin1Char(','));
    }
};

}  // namespace

// The unpadded case is the reference: for each column and form its result is computed once and
// each longer list must reproduce it, including a refusal. What the right rows are is not stated
// here, only that length makes no difference.
TEST_F(ValueLists, LongListsSelectTheRowsOfShortOnes)
{
    const std::pair<Form, const char*> forms[] = {{Form::In, "IN"}, {Form::NotIn, "NOT IN"}, {Form::Or, "OR"}};
    // Taken from the builder itself, so the lengths tried follow the limit if it changes; limit +
    // 1 is the shortest list that must travel as an array.
    const int limit = RecordTableQuerySqlBuilder::kFlatOperandLimit;
    for (const Values& values : kCases) {
        // True as soon as one text of the case is among kHalves; cases of numbers or ids never set
        // it.
        bool halfPair = false;
        for (const QString& text : values.texts)
            halfPair = halfPair || kHalves.contains(text);
        // Lists holding half a pair also at a short length, at a long one and
        // at one that placeholders side by side would take seconds to bind.
        QList<int> counts = {limit + 1, 2 * limit + 2};
        if (halfPair)
            counts << 3 << 100 << 40000;
        for (const char* name : kColumns) {
            for (const auto& [form, formName] : forms) {
                SCOPED_TRACE(std::string(values.what) + ", column " + name + ", " + formName);
                QString shortText;
                const QString expected = selected(name, form, values, shortText);
                // The reference must use separate operands. If it already read an array, the
                // comparison would set the array form against itself.
                EXPECT_FALSE(shortText.contains("json_each")) << shortText.toStdString();
                for (int count : counts) {
                    QString longText;
                    EXPECT_EQ(selected(name, form, padded(values, count), longText), expected) << count;
                    // A long list reads one array, also with half a pair in it.
                    if (!expected.startsWith("refused"))
                        EXPECT_EQ(longText.contains("json_each"), count > limit) << longText.left(300).toStdString();
                }
            }
        }
    }
}

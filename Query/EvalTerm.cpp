/*
 * Implements the query terms: each one can print itself as query language text, make a deep copy,
 * and compare itself with another term. Comparison starts at TermsEqual, which settles missing
 * terms and differing classes first; only then does a class's Equals run, casting the other term
 * to its own class unchecked. Copies are rebuilt from the fields through the constructors, because
 * terms hold their parts in unique_ptr. Renaming a source alias ends in ColumnRef, the one class
 * here that stores an alias.
 */
#include "EvalTerm.h"

#include <typeinfo>

namespace QueryWords {
// BooleanExpression::Negate compares its operator with And and Or by exact, case-sensitive
// equality, so a change of spelling here also changes which operators it swaps.
const QString And = QStringLiteral("AND");
const QString Or = QStringLiteral("OR");
const QString Asc = QStringLiteral("ASC");
const QString Desc = QStringLiteral("DESC");
}  // namespace QueryWords

namespace {

// Joins the ids in list order; an empty list gives empty text. The caller adds the parentheses.
QString guidTexts(const QList<QUuid>& ids)
{
    QStringList texts;
    for (const QUuid& id : ids)
        texts << id.toString();
    return texts.join(QStringLiteral(", "));
}

// Unchecked downcast for the Equals methods. It holds only because TermsEqual has already compared
// the dynamic classes; calling Equals directly with a term of another class is undefined
// behaviour.
template <class Term>
const Term& same(const EvalTerm& other)
{
    return static_cast<const Term&>(other);
}

}  // namespace

bool TermsEqual(const EvalTerm* a, const EvalTerm* b)
{
    // With at least one pointer null, a == b is true only when both are, and nothing null reaches
    // the typeid below.
    if (!a || !b)
        return a == b;
    // typeid of the dereferenced pointers gives the dynamic classes. The && must keep this order,
    // since Equals casts without checking.
    return typeid(*a) == typeid(*b) && a->Equals(*b);
}

// ---- values

QString StringValue::ToString() const { return QLatin1Char('\'') + text + QLatin1Char('\''); }
std::unique_ptr<EvalTerm> StringValue::Clone() const { return std::make_unique<StringValue>(text); }
bool StringValue::Equals(const EvalTerm& other) const { return text == same<StringValue>(other).text; }

QString GuidValue::ToString() const { return id.toString(); }
std::unique_ptr<EvalTerm> GuidValue::Clone() const { return std::make_unique<GuidValue>(id); }
bool GuidValue::Equals(const EvalTerm& other) const { return id == same<GuidValue>(other).id; }

QString NumericValue::ToString() const { return number.toString(); }
std::unique_ptr<EvalTerm> NumericValue::Clone() const { return std::make_unique<NumericValue>(number); }
// QVariant compares numbers by value across numeric types, so an int 5 equals a double 5.0.
bool NumericValue::Equals(const EvalTerm& other) const { return number == same<NumericValue>(other).number; }

// The text stops at whole seconds, but Equals compares the full time: 12:00:00.250 and
// 12:00:00.750 print alike and are still unequal.
QString DateTimeValue::ToString() const { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
std::unique_ptr<EvalTerm> DateTimeValue::Clone() const { return std::make_unique<DateTimeValue>(time); }
bool DateTimeValue::Equals(const EvalTerm& other) const { return time == same<DateTimeValue>(other).time; }

QString NowValue::ToString() const { return QStringLiteral("NOW"); }
std::unique_ptr<EvalTerm> NowValue::Clone() const { return std::make_unique<NowValue>(); }

QString NullValue::ToString() const { return QStringLiteral("NULL"); }
std::unique_ptr<EvalTerm> NullValue::Clone() const { return std::make_unique<NullValue>(); }

// ---- lists

QString StringListQuery::ToString() const
{
    QStringList texts;
    for (const QString& value : values)
        texts << QLatin1Char('\'') + value + QLatin1Char('\'');
    return texts.join(QStringLiteral(", "));
}
std::unique_ptr<EvalTerm> StringListQuery::Clone() const { return std::make_unique<StringListQuery>(values); }
// Order and duplicates count, here and in the other lists: ('a', 'b') does not equal ('b', 'a').
bool StringListQuery::Equals(const EvalTerm& other) const { return values == same<StringListQuery>(other).values; }

QString GuidListQuery::ToString() const { return guidTexts(values); }
std::unique_ptr<EvalTerm> GuidListQuery::Clone() const { return std::make_unique<GuidListQuery>(values); }
bool GuidListQuery::Equals(const EvalTerm& other) const { return values == same<GuidListQuery>(other).values; }

QString NumericListQuery::ToString() const
{
    QStringList texts;
    for (const QVariant& value : values)
        texts << value.toString();
    return texts.join(QStringLiteral(", "));
}
std::unique_ptr<EvalTerm> NumericListQuery::Clone() const { return std::make_unique<NumericListQuery>(values); }
bool NumericListQuery::Equals(const EvalTerm& other) const { return values == same<NumericListQuery>(other).values; }

// ---- columns

void ColumnRef::RenameSource(const QString& oldAlias, const QString& newAlias)
{
    // The match is exact and case-sensitive. An empty oldAlias matches references without an alias
    // and gives them one.
    if (alias == oldAlias)
        alias = newAlias;
}

QString ColumnRef::ToString() const { return alias.isEmpty() ? column : alias + QLatin1Char('.') + column; }
std::unique_ptr<EvalTerm> ColumnRef::Clone() const { return std::make_unique<ColumnRef>(alias, column); }
// ColumnRef has two unrelated bases, so it needs a copy method for each: Clone for use as a term,
// CloneVar for use as a selected column.
std::unique_ptr<ColumnVar> ColumnRef::CloneVar() const { return std::make_unique<ColumnRef>(alias, column); }

bool ColumnRef::Equals(const EvalTerm& other) const
{
    const ColumnRef& ref = same<ColumnRef>(other);
    return column == ref.column && alias == ref.alias;
}

// The arguments are held by unique_ptr, so each is rebuilt, and none may be null. The function's
// own asName is carried over by hand because the constructor does not take it.
std::unique_ptr<ColumnVar> ColumnFunction::CloneVar() const
{
    std::vector<std::unique_ptr<ColumnRef>> copies;
    for (const auto& argument : arguments)
        copies.push_back(std::make_unique<ColumnRef>(argument->alias, argument->column));
    auto copy = std::make_unique<ColumnFunction>(function, std::move(copies), distinct);
    copy->asName = asName;
    return copy;
}

QString ColumnFunction::ToString() const
{
    QStringList texts;
    for (const auto& argument : arguments)
        texts << argument->ToString();
    // COUNT over t.Id with distinct set gives "COUNT(DISTINCT t.Id)"; without arguments the
    // parentheses stay empty.
    return function + QLatin1Char('(') + (distinct ? QStringLiteral("DISTINCT ") : QString())
           + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// ---- special terms

QString HierarchyQuery::ToString() const
{
    return QStringLiteral("HIERARCHY ") + table + (inclusive ? QStringLiteral(" INCLUSIVE (") : QStringLiteral(" ("))
           + guidTexts(nodes) + QLatin1Char(')');
}

std::unique_ptr<EvalTerm> HierarchyQuery::Clone() const
{
    return std::make_unique<HierarchyQuery>(inclusive, table, nodes);
}

bool HierarchyQuery::Equals(const EvalTerm& other) const
{
    const HierarchyQuery& query = same<HierarchyQuery>(other);
    // The nodes are compared in list order, so the same ids in another order make the queries
    // unequal.
    return inclusive == query.inclusive && table == query.table && nodes == query.nodes;
}

void SecondsSinceEpoch::CollectColumnRefs(QList<ColumnRef>& refs) const
{
    // With now set the term reports no column, even if one is present, matching ToString, which
    // then prints NOW.
    if (!now && column)
        refs.append(*column);
}

void SecondsSinceEpoch::RenameSource(const QString& oldAlias, const QString& newAlias)
{
    if (column)
        column->RenameSource(oldAlias, newAlias);
}

QString SecondsSinceEpoch::ToString() const
{
    if (now)
        return QStringLiteral("SECONDS(NOW)");
    return QStringLiteral("SECONDS(") + (column ? column->ToString() : QString()) + QLatin1Char(')');
}

std::unique_ptr<EvalTerm> SecondsSinceEpoch::Clone() const
{
    // The default constructor sets now to true, so the flag has to be copied explicitly.
    auto copy = std::make_unique<SecondsSinceEpoch>();
    copy->now = now;
    if (column)
        copy->column = std::make_unique<ColumnRef>(column->alias, column->column);
    return copy;
}

bool SecondsSinceEpoch::Equals(const EvalTerm& other) const
{
    const SecondsSinceEpoch& seconds = same<SecondsSinceEpoch>(other);
    // TermsEqual also covers the case where one or both columns are missing.
    return now == seconds.now && TermsEqual(column.get(), seconds.column.get());
}

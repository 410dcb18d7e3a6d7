/*
 * Translates a query tree into one SELECT for MySQL or SQLite, with the list of values to bind to
 * it. BuildSql() leads to translate(), which makes one Translation and calls its select(); that
 * resolves the sources first, then writes the clauses by walking the expression tree, and a
 * subquery comes back into select() with a link to the outer scope. Names are quoted, texts become
 * placeholders and numbers become literals, while operators, functions and directions must be in
 * fixed lists because they are written as given. A part that cannot be translated records a reason
 * and the walk goes on; translate() then drops the statement and hands back the first reason. The
 * result object binds its values to a prepared query, or writes them into the text.
 */
#include "RecordTableQuerySqlBuilder.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QSqlQuery>
#include <QStringList>

#include "DateTimeHelper.h"
#include "RecordFactory.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTableQueryStore.h"
#include "RecordTableStatementWriter.h"
#include "SqlIdentifier.h"

namespace {

// An operator can be neither bound nor quoted, so it goes into the statement as the query spells
// it. Membership in these lists is what limits that text; a new operator needs an entry here and a
// look at rightSql(), which treats some of them specially.
const QStringList kSymbolOperators = {QStringLiteral("="),  QStringLiteral("!="), QStringLiteral("<"),
                                      QStringLiteral("<="), QStringLiteral(">"),  QStringLiteral(">=")};
const QStringList kWordOperators = {QStringLiteral("LIKE"), QStringLiteral("NOT LIKE"), QStringLiteral("IS"),
                                    QStringLiteral("IS NOT"), QStringLiteral("IN"),     QStringLiteral("NOT IN")};
// The function name is copied into the statement in the spelling the query uses, so a name outside
// this list is refused by selectedColumns().
const QStringList kFunctions = {QStringLiteral("count"), QStringLiteral("coalesce"), QStringLiteral("min"),
                                QStringLiteral("max"),   QStringLiteral("sum"),      QStringLiteral("avg")};
// The query words are another file's objects, which may start after this
// file's: these lists are made on first use.
const QStringList& directions()
{
    static const QStringList words = {QueryWords::Asc, QueryWords::Desc};
    return words;
}
const QStringList& connectives()
{
    static const QStringList words = {QueryWords::And, QueryWords::Or};
    return words;
}

// Case is ignored here, but callers write the word in its own spelling: "like" passes as LIKE and
// appears in the SQL as "like". Spacing must match exactly, so "NOT  IN" with two spaces is not
// found.
bool isOneOf(const QString& word, const QStringList& words) { return words.contains(word, Qt::CaseInsensitive); }

// A reason text shows a name or value whole.
QString shown(const QString& text) { return RecordTableStatementWriter::Shown(text); }

// The number as a literal when it is a finite number of a numeric type.
bool numberLiteral(const QVariant& number, QString& literal)
{
    // The literal is written without quotes, both into the statement and into a JSON array, so
    // just the numeric types listed are accepted. A text that looks like a number, a boolean or an
    // invalid variant falls to the default and gives false.
    switch (static_cast<QMetaType::Type>(number.userType())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        literal = number.toString();
        return true;
    case QMetaType::Float:
    case QMetaType::Double:
        // Infinity and NaN have no literal in SQL or in JSON; their text would be read as a name.
        // For 2.5 the literal is 2.5.
        if (!std::isfinite(number.toDouble()))
            return false;
        literal = number.toString();
        return true;
    default:
        return false;
    }
}

// The scalar a comparison may bind or write: a text, an identifier or a number.
bool isScalarValue(const EvalTerm* term)
{
    // NULL, the current time and date values are left out. sameColumnEqualities() relies on this
    // to turn equalities into an IN list: "= NULL" is written as IS NULL by rightSql(), a meaning
    // that IN (NULL) would not have. A null pointer gives false, as each cast then fails.
    return dynamic_cast<const StringValue*>(term) || dynamic_cast<const GuidValue*>(term)
           || dynamic_cast<const NumericValue*>(term);
}

}  // namespace

// ---- the translated statement

QString RecordTableQuerySql::PlaceholderName(int index) { return QStringLiteral(":v") + QString::number(index); }

// The query must already be prepared with the statement of this object, since the values are bound
// by placeholder name. Value 0 goes to :v0, value 1 to :v1, so the position in the list is the
// link between the two and the list must not be reordered.
void RecordTableQuerySql::Bind(QSqlQuery& query) const
{
    for (int i = 0; i < m_values.size(); ++i)
        query.bindValue(PlaceholderName(i), m_values[i]);
}

QString RecordTableQuerySql::TextWithValues() const
{
    // One pass outside quoted texts and names, so that a value that looks
    // like a placeholder is never replaced again.
    QString text;
    // Null outside quotes; inside, the character that ends the quoted part. A doubled quote needs
    // no case of its own: in 'it''s' the second quote closes the text and the third opens it again
    // at once, so the state is right for the rest.
    QChar closingQuote;
    for (int i = 0; i < m_statement.size();) {
        const QChar c = m_statement.at(i);
        if (!closingQuote.isNull()) {
            if (c == closingQuote)
                closingQuote = QChar();
            text += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            closingQuote = c;
            text += c;
            ++i;
            continue;
        }
        // This prefix repeats what PlaceholderName() writes, so the two must change together. With
        // the statement "a = :v0 AND b = :v1" and the values ":v1" and "x", the result is "a =
        // ':v1' AND b = 'x'": the inserted text goes to the output and is not scanned.
        if (c == QLatin1Char(':') && m_statement.midRef(i + 1, 1) == QLatin1String("v")) {
            int end = i + 2;
            // All digits are taken before the lookup, so :v12 is value 12 and not value 1 followed
            // by a 2.
            while (end < m_statement.size() && m_statement.at(end).isDigit())
                ++end;
            bool ok = false;
            const int index = m_statement.mid(i + 2, end - i - 2).toInt(&ok);
            // With no digits after the prefix, or an index beyond the values, the colon is copied
            // as an ordinary character and the scan goes on behind it.
            if (ok && index >= 0 && index < m_values.size()) {
                text += RecordTableQuerySqlBuilder::EscapeText(m_values[index].toString());
                i = end;
                continue;
            }
        }
        text += c;
        ++i;
    }
    return text;
}

// ---- one translation

// One value of a list: a text to bind, or a number written as a literal.
struct ListItem {
    QString text;
    // When true, the text is a literal already checked by numberSql() and is written as it stands;
    // when false, it is bound or put into JSON as a string.
    bool number;
};

// Holds the state of one call of translate(): the values collected so far and the first failure
// are shared by the outer query and its subqueries, so placeholders are numbered through the whole
// statement. It is not meant to be used for a second query, as neither is reset.
class RecordTableQuerySqlBuilder::Translation {
public:
    Translation(RecordTableQueryStore& store, DatabaseFlavor flavor) : m_store(store), m_flavor(flavor) {}

    // A subquery is translated with the firm and project of the outer query.
    struct Scope {
        // Points to the scope on the stack of the enclosing select(), which is still running while
        // the subquery is translated. A Scope must therefore not be kept after its select()
        // returns.
        const Scope* outer = nullptr;
        const RecordTableQuery* query = nullptr;
        QUuid firmId;
        QUuid projectId;
        QHash<QString, q4pb::RecordMetadata> definitions;  // by alias
    };

    // Gives the SELECT without parentheses; leftSql() and rightSql() add them for a subquery.
    // `outer` is null for the outermost query. The text has no use once `failure` is set, because
    // parts of it may be empty.
    QString select(const RecordTableQuery& query, const Scope* outer);

    // Whether the outer ids are also written into each subquery.
    bool writeIdsIntoSubqueries = false;

    // Empty means that nothing was refused so far; translate() takes this as the sign of success.
    QString failure;
    // The value at position n belongs to the placeholder :vn. Entries are appended and not
    // removed, even if a later part is refused.
    QVariantList values;

private:
    // Does not stop the translation. Callers go on or return an empty text, which may bring
    // further refusals as a consequence, so the first reason is kept as the one nearest to the
    // cause.
    void refuse(const QString& why)
    {
        if (failure.isEmpty())
            failure = QStringLiteral("RecordTableQuerySqlBuilder::BuildSql() - ") + why;
    }
    QString name(const QString& raw, const char* what);
    QString bind(const QString& text);
    QString now() const
    {
        // SQLite's 'now' is in UTC, and the result there is a text such as 2024-05-01T08:30:00, so
        // it compares with a column as text.
        return m_flavor == DatabaseFlavor::MySQL ? QStringLiteral("NOW()")
                                                 : QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S','now')");
    }

    QString addSource(Scope& scope, const QString& alias);
    const q4pb::RecordMetadata* definitionOf(const Scope& scope, const QString& alias) const;
    QString columnSql(const Scope& scope, const ColumnRef& column, const QString& defaultAlias);
    QString columnTermSql(const Scope& scope, const EvalTerm* term, const char* what);
    QString selectedColumns(const Scope& scope, const RecordTableQuery& query);

    QString expressionSql(const Scope& scope, const EvalTerm* expression);
    QString booleanSql(const Scope& scope, const BooleanExpression& expression);
    QString groupedSql(const Scope& scope, const std::vector<const QueryExpression*>& operands, const QString& op);
    bool sameColumnEqualities(const Scope& scope, const BooleanExpression& expression) const;
    QString evalSql(const Scope& scope, const EvalExpression& expression);
    QString leftSql(const Scope& scope, const EvalTerm* term);
    // `textColumn` when the left side is a column of TEXT affinity.
    QString rightSql(const Scope& scope, const QString& op, const EvalTerm* term, bool textColumn);
    bool hasTextAffinity(const Scope& scope, const EvalTerm* term) const;
    QString valueSql(const Value& value);
    QString numberSql(const QVariant& number);
    // The items of a list; `asSet` for the right side of IN and NOT IN,
    // where a long list on SQLite is one bound JSON array; `textColumn` when
    // the list is compared with a column of TEXT affinity.
    QString listSql(const ListQuery& list, bool asSet, bool textColumn);
    QString itemsSql(const QList<ListItem>& items, bool asSet, bool textColumn);
    QString hierarchySql(const HierarchyQuery& hierarchy);
    QString secondsSql(const Scope& scope, const SecondsSinceEpoch& seconds);
    QString subquerySql(const Scope& scope, const RecordTableQuery& subquery);

    RecordTableQueryStore& m_store;
    DatabaseFlavor m_flavor;
};

QString RecordTableQuerySqlBuilder::Translation::name(const QString& raw, const char* what)
{
    // The quote character depends on the database: MySQL by default reads double quotes as a text,
    // so names there take backquotes. A name the quoting function gives nothing for is refused,
    // with `what` telling the reader which kind of name it was.
    const std::optional<QString> quoted = QuoteSqlIdentifier(
        raw, m_flavor == DatabaseFlavor::MySQL ? SqlIdentifierQuotes::Backquotes : SqlIdentifierQuotes::DoubleQuotes);
    if (!quoted) {
        refuse(QStringLiteral("cannot write the %1 name %2 into SQL").arg(QLatin1String(what), shown(raw)));
        return QString();
    }
    return *quoted;
}

QString RecordTableQuerySqlBuilder::Translation::bind(const QString& text)
{
    // Checked before the value is appended, so a refused text takes no placeholder number. The
    // long lists of itemsSql() do not come through here and make the same check themselves.
    if (text.contains(QChar(0))) {
        refuse(QStringLiteral("the text %1 holds NUL").arg(shown(text)));
        return QString();
    }
    // The value goes in first, so its placeholder is the last index: the first text of a statement
    // is :v0. The same text used twice gets two placeholders.
    values.append(text);
    return RecordTableQuerySql::PlaceholderName(values.size() - 1);
}

// Resolves an alias of the query to its registered table: the sources map,
// else the record factory's table of that name; the table's stored
// definition joins the scope. Gives the quoted table name.
QString RecordTableQuerySqlBuilder::Translation::addSource(Scope& scope, const QString& alias)
{
    const RecordTableQuery& query = *scope.query;
    // An alias missing from the map gives a null id, and just then is the factory asked. The
    // factory's answer is judged by the id alone: if that is still null, the test below refuses
    // the alias without asking the store.
    QUuid tableId = query.sources.value(alias);
    if (tableId.isNull()) {
        if (RecordFactory* factory = RecordFactory::GetRecordFactory(scope.firmId, scope.projectId))
            factory->GetTableIdForName(alias, tableId);
    }
    q4pb::RecordMetadata definition;
    if (tableId.isNull()
        || !m_store.GetRecordTable(scope.projectId, query.versionId, scope.firmId, tableId, definition).success) {
        refuse(QStringLiteral("the alias %1 names no registered table").arg(shown(alias)));
        return QString();
    }
    // Column checks read the definition from here, so a source must be added before a clause
    // refers to it. Inserting an alias a second time replaces the earlier definition.
    scope.definitions.insert(alias, definition);
    return name(m_store.GetRecordTableNameForMetadata(query.versionId, definition), "table");
}

const q4pb::RecordMetadata* RecordTableQuerySqlBuilder::Translation::definitionOf(const Scope& scope,
                                                                                   const QString& alias) const
{
    // Goes from the innermost query outwards, so an alias of a subquery hides the same alias of
    // the outer query, as it does in SQL. This also lets a subquery refer to columns of the
    // queries around it.
    for (const Scope* s = &scope; s; s = s->outer) {
        const auto found = s->definitions.constFind(alias);
        if (found != s->definitions.constEnd())
            return &*found;
    }
    return nullptr;
}

namespace {

bool hasColumn(const q4pb::RecordMetadata& definition, const QString& column)
{
    for (const q4pb::FieldMetadata& field : definition.field_metadata()) {
        // The comparison is exact, including case, against the stored column name without quotes.
        if (RecordTableHelper_SQL::RawColumnName(field) == column)
            return true;
    }
    return false;
}

}  // namespace

QString RecordTableQuerySqlBuilder::Translation::columnSql(const Scope& scope, const ColumnRef& column,
                                                           const QString& defaultAlias)
{
    // Comparisons pass the primary alias as default, while selected columns, group and order terms
    // and seconds terms pass none. With the primary alias t, a column "name" without alias becomes
    // "t"."name" in a comparison and plain "name" in the select list (quotes as on SQLite).
    const QString alias = column.alias.isEmpty() ? defaultAlias : column.alias;
    // Without an alias the column need only exist in some source of this query or of one around
    // it. Which source is meant is left to the database, which has its own rules for a name that
    // several tables share.
    if (alias.isEmpty()) {
        bool found = false;
        for (const Scope* s = &scope; s && !found; s = s->outer) {
            for (const q4pb::RecordMetadata& definition : s->definitions)
                found = found || hasColumn(definition, column.column);
        }
        if (!found)
            refuse(QStringLiteral("no source of the query has a column %1").arg(shown(column.column)));
        return name(column.column, "column");
    }
    const q4pb::RecordMetadata* definition = definitionOf(scope, alias);
    if (!definition) {
        refuse(QStringLiteral("the column %1 refers to the alias %2, which is not a source of the query")
                   .arg(shown(column.column), shown(alias)));
        return QString();
    }
    // Looks in the nearest table of that alias alone; an outer table with the same alias and a
    // matching column does not count.
    if (!hasColumn(*definition, column.column)) {
        refuse(QStringLiteral("the table of the alias %1 has no column %2").arg(shown(alias), shown(column.column)));
        return QString();
    }
    return name(alias, "alias") + QLatin1Char('.') + name(column.column, "column");
}

// A group or order term: a column reference, written without default alias.
QString RecordTableQuerySqlBuilder::Translation::columnTermSql(const Scope& scope, const EvalTerm* term,
                                                               const char* what)
{
    const auto* column = dynamic_cast<const ColumnRef*>(term);
    if (!column) {
        refuse(QStringLiteral("%1 term must be a column reference").arg(QLatin1String(what)));
        return QString();
    }
    return columnSql(scope, *column, QString());
}

QString RecordTableQuerySqlBuilder::Translation::selectedColumns(const Scope& scope, const RecordTableQuery& query)
{
    // With no columns chosen, just the primary table's columns are returned. Columns of joined
    // tables have to be selected by name.
    if (query.columns.empty())
        return name(query.primaryAlias, "alias") + QStringLiteral(".*");
    QStringList texts;
    for (const auto& variable : query.columns) {
        QString text;
        if (const auto* column = dynamic_cast<const ColumnRef*>(variable.get())) {
            text = columnSql(scope, *column, QString());
        } else if (const auto* function = dynamic_cast<const ColumnFunction*>(variable.get())) {
            if (!isOneOf(function->function, kFunctions))
                refuse(QStringLiteral("unknown function %1").arg(shown(function->function)));
            // A refusal here does not leave the loop; the text built below is simply dropped with
            // the rest of the statement.
            if (function->arguments.empty())
                refuse(QStringLiteral("the function %1 has no argument").arg(shown(function->function)));
            QStringList arguments;
            for (const auto& argument : function->arguments)
                arguments << columnSql(scope, *argument, QString());
            // For example, count with distinct set and the argument id gives count(DISTINCT "id")
            // on SQLite, and a result name n adds AS "n".
            text = function->function + QLatin1Char('(') + (function->distinct ? QStringLiteral("DISTINCT ") : QString())
                   + arguments.join(QLatin1Char(',')) + QLatin1Char(')');
        } else {
            refuse(QStringLiteral("a selected column must be a column reference or a function"));
        }
        if (!variable->asName.isEmpty())
            text += QStringLiteral(" AS ") + name(variable->asName, "result column");
        texts << text;
    }
    return texts.join(QStringLiteral(", "));
}

QString RecordTableQuerySqlBuilder::Translation::select(const RecordTableQuery& query, const Scope* outer)
{
    Scope scope;
    scope.outer = outer;
    scope.query = &query;
    // A subquery's own firm and project ids are ignored in favour of the outer ones, so the tables
    // of one statement are looked up for the same firm and project at every depth.
    scope.firmId = outer ? outer->firmId : query.firmId;
    scope.projectId = outer ? outer->projectId : query.projectId;
    // Every source first, so that any clause may name any of them.
    const QString primaryTable = addSource(scope, query.primaryAlias);
    QStringList joinTables;
    // One entry for each join, in the order of the joins, since the FROM clause below picks the
    // table name by index. A refused source still adds an empty text, which keeps the two lists in
    // step.
    for (const auto& join : query.joins)
        joinTables << addSource(scope, join->alias);

    QString text = QStringLiteral("SELECT ");
    if (query.distinct)
        text += QStringLiteral("DISTINCT ");
    text += selectedColumns(scope, query);

    text += QStringLiteral(" FROM ") + primaryTable + QLatin1Char(' ') + name(query.primaryAlias, "alias");
    for (size_t i = 0; i < query.joins.size(); ++i) {
        const RecordTableQuery::Join& join = *query.joins[i];
        // Kind 1 is a left join and 2 an inner join; any other value is written as a cross join.
        const char* word = join.kind == 1 ? "LEFT JOIN " : join.kind == 2 ? "INNER JOIN " : "CROSS JOIN ";
        text += QLatin1Char(' ') + QLatin1String(word) + joinTables[int(i)] + QLatin1Char(' ')
                + name(join.alias, "alias");
        // In the condition a column without alias belongs to the primary source, not to the joined
        // one, as in every comparison. Columns of the joined table need their alias written out.
        if (join.on)
            text += QStringLiteral(" ON ") + expressionSql(scope, join.on.get());
    }
    if (query.where)
        text += QStringLiteral(" WHERE ") + expressionSql(scope, query.where.get());
    if (!query.groupTerms.empty()) {
        QStringList terms;
        for (const auto& term : query.groupTerms)
            terms << columnTermSql(scope, term->term.get(), "a group");
        text += QStringLiteral(" GROUP BY ") + terms.join(QStringLiteral(", "));
    }
    if (!query.orderTerms.empty()) {
        QStringList terms;
        for (const auto& term : query.orderTerms) {
            // The direction is written as given, so it must be one of the known words; case does
            // not matter.
            if (!isOneOf(term->direction, directions()))
                refuse(QStringLiteral("unknown order direction %1").arg(shown(term->direction)));
            terms << columnTermSql(scope, term->term.get(), "an order") + QLatin1Char(' ') + term->direction;
        }
        text += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    // OFFSET is written just as a part of LIMIT, because neither database accepts it alone. Both
    // are formatted from numbers, so they need no placeholders.
    if (query.limit) {
        text += QStringLiteral(" LIMIT ") + QString::number(query.limit->limit);
        if (query.limit->hasOffset)
            text += QStringLiteral(" OFFSET ") + QString::number(query.limit->offset);
    }
    return text;
}

QString RecordTableQuerySqlBuilder::Translation::expressionSql(const Scope& scope, const EvalTerm* expression)
{
    // Both casts fail on a null operand too, which then ends in the refusal below instead of being
    // read.
    if (const auto* boolean = dynamic_cast<const BooleanExpression*>(expression))
        return booleanSql(scope, *boolean);
    if (const auto* comparison = dynamic_cast<const EvalExpression*>(expression))
        return evalSql(scope, *comparison);
    refuse(QStringLiteral("a filter must be a comparison or an AND or OR of filters"));
    return QString();
}

QString RecordTableQuerySqlBuilder::Translation::booleanSql(const Scope& scope, const BooleanExpression& expression)
{
    if (!isOneOf(expression.op, connectives())) {
        refuse(QStringLiteral("unknown connective %1").arg(shown(expression.op)));
        return QString();
    }
    // An empty AND or OR would become "()", which is not valid SQL. It is refused rather than
    // taken as true or false, as either choice could change which rows are found without notice.
    if (expression.operands.empty()) {
        refuse(QStringLiteral("an %1 without operands").arg(shown(expression.op)));
        return QString();
    }
    // A long "x = a OR x = b OR ..." is written as one "x IN (...)", which has the same meaning
    // without the deep expression. Shorter ones stay as they are, as does an OR that mixes columns
    // or operators.
    if (int(expression.operands.size()) > kFlatOperandLimit && sameColumnEqualities(scope, expression)) {
        // These static casts, and those in the loop, hold because sameColumnEqualities() has
        // checked the type of each operand and of both its sides. If that check is loosened, this
        // block has to change with it.
        const auto& first = static_cast<const EvalExpression&>(*expression.operands.front());
        QList<ListItem> items;
        for (const auto& operand : expression.operands) {
            const EvalTerm* value = static_cast<const EvalExpression&>(*operand).right.get();
            if (const auto* text = dynamic_cast<const StringValue*>(value))
                items.append({text->text, false});
            else if (const auto* id = dynamic_cast<const GuidValue*>(value))
                items.append({id->id.toString(), false});
            else
                items.append({numberSql(static_cast<const NumericValue*>(value)->number), true});
        }
        // The primary alias is the default, as in leftSql(), so the column is written just as the
        // separate comparisons would write it.
        return QLatin1Char('(') + columnSql(scope, static_cast<const ColumnRef&>(*first.left), scope.query->primaryAlias)
               + QStringLiteral(" IN (") + itemsSql(items, true, hasTextAffinity(scope, first.left.get()))
               + QStringLiteral("))");
    }
    std::vector<const QueryExpression*> operands;
    for (const auto& operand : expression.operands)
        operands.push_back(operand.get());
    return groupedSql(scope, operands, expression.op);
}

// Up to kFlatOperandLimit operands side by side; more in groups of at most
// that many, each group written the same way, so the nesting grows with the
// logarithm of the count.
QString RecordTableQuerySqlBuilder::Translation::groupedSql(const Scope& scope,
                                                            const std::vector<const QueryExpression*>& operands,
                                                            const QString& op)
{
    const QString separator = QLatin1Char(' ') + op + QLatin1Char(' ');
    QStringList texts;
    if (int(operands.size()) <= kFlatOperandLimit) {
        for (const QueryExpression* operand : operands)
            texts << expressionSql(scope, operand);
    } else {
        // Rounds up so that at most kFlatOperandLimit groups result. If the limit were 100, 250
        // operands would give (250 + 99) / 100 = 3 per group: 83 groups of three and a last one of
        // one, 84 in all. A group still above the limit is split again by the recursive call.
        const size_t groupSize = (operands.size() + kFlatOperandLimit - 1) / kFlatOperandLimit;
        for (size_t start = 0; start < operands.size(); start += groupSize) {
            const size_t end = std::min(operands.size(), start + groupSize);
            texts << groupedSql(scope, std::vector<const QueryExpression*>(operands.begin() + long(start),
                                                                           operands.begin() + long(end)),
                                op);
        }
    }
    // The parentheses keep the group together inside an outer connective: without them an OR
    // within an AND would be read differently, as AND binds tighter. A chain without groups is
    // parsed as a tree as deep as its length, and SQLite limits that depth.
    return QLatin1Char('(') + texts.join(separator) + QLatin1Char(')');
}

// An OR whose every operand compares the same column with "=" against a
// text, identifier or number.
bool RecordTableQuerySqlBuilder::Translation::sameColumnEqualities(const Scope& scope,
                                                                   const BooleanExpression& expression) const
{
    // AND does not qualify: several equalities joined by AND must all hold, while IN asks for one
    // match.
    if (expression.op.compare(QueryWords::Or, Qt::CaseInsensitive) != 0)
        return false;
    const ColumnRef* first = nullptr;
    for (const auto& operand : expression.operands) {
        const auto* comparison = dynamic_cast<const EvalExpression*>(operand.get());
        if (!comparison || comparison->op != QLatin1String("="))
            return false;
        const auto* column = dynamic_cast<const ColumnRef*>(comparison->left.get());
        if (!column || !isScalarValue(comparison->right.get()))
            return false;
        // An empty alias counts as the primary one, so with the primary alias t the columns "id"
        // and "t.id" are the same column here. This must agree with the default that leftSql()
        // uses.
        const QString alias = column->alias.isEmpty() ? scope.query->primaryAlias : column->alias;
        if (first) {
            const QString firstAlias = first->alias.isEmpty() ? scope.query->primaryAlias : first->alias;
            if (alias != firstAlias || column->column != first->column)
                return false;
        } else {
            first = column;
        }
    }
    // True is also a promise about types: every operand is a comparison with a column on the left
    // and a text, identifier or number on the right. An empty operand list would pass too, but
    // booleanSql() refuses it earlier.
    return true;
}

QString RecordTableQuerySqlBuilder::Translation::evalSql(const Scope& scope, const EvalExpression& expression)
{
    const QString& op = expression.op;
    if (!kSymbolOperators.contains(op) && !isOneOf(op, kWordOperators) && op != QLatin1String("~=")) {
        refuse(QStringLiteral("unknown operator %1").arg(shown(op)));
        return QString();
    }
    if (!expression.left || !expression.right) {
        refuse(QStringLiteral("a comparison without both operands"));
        return QString();
    }
    // "~=" is this query language's spelling of LIKE. It is replaced before rightSql() sees it, so
    // a reason about comparing it with NULL names LIKE. The pattern is passed on unchanged,
    // without added wildcards.
    const QString written = op == QLatin1String("~=") ? QStringLiteral("LIKE") : op;
    // Translated in a statement of its own so that the left side takes its placeholders and
    // reports its failure before the right side; within one long expression C++ leaves that order
    // open.
    const QString left = leftSql(scope, expression.left.get());
    return QLatin1Char('(') + left
           + rightSql(scope, written, expression.right.get(), hasTextAffinity(scope, expression.left.get()))
           + QLatin1Char(')');
}

QString RecordTableQuerySqlBuilder::Translation::valueSql(const Value& value)
{
    if (dynamic_cast<const NullValue*>(&value))
        return QStringLiteral("NULL");
    if (const auto* text = dynamic_cast<const StringValue*>(&value))
        return bind(text->text);
    if (const auto* id = dynamic_cast<const GuidValue*>(&value))
        return bind(id->id.toString());
    if (const auto* number = dynamic_cast<const NumericValue*>(&value))
        return numberSql(number->number);
    if (dynamic_cast<const NowValue*>(&value))
        return now();
    if (const auto* time = dynamic_cast<const DateTimeValue*>(&value))
        return bind(DateTimeHelper::ToISO8601String(time->time));
    refuse(QStringLiteral("unknown value"));
    return QString();
}

QString RecordTableQuerySqlBuilder::Translation::numberSql(const QVariant& number)
{
    QString literal;
    // On refusal an empty text is returned. A gap in a list or in JSON does no harm then, because
    // the statement is not handed out.
    if (!numberLiteral(number, literal))
        refuse(QStringLiteral("the number %1 is not a finite number").arg(shown(number.toString())));
    return literal;
}

QString RecordTableQuerySqlBuilder::Translation::listSql(const ListQuery& list, bool asSet, bool textColumn)
{
    QList<ListItem> items;
    // The three kinds become the same item form, so itemsSql() serves these lists as well as the
    // equalities gathered by booleanSql(). Identifiers are bound as their text, with the braces
    // that QUuid::toString() adds.
    if (const auto* texts = dynamic_cast<const StringListQuery*>(&list)) {
        for (const QString& text : texts->values)
            items.append({text, false});
    } else if (const auto* ids = dynamic_cast<const GuidListQuery*>(&list)) {
        for (const QUuid& id : ids->values)
            items.append({id.toString(), false});
    } else if (const auto* numbers = dynamic_cast<const NumericListQuery*>(&list)) {
        for (const QVariant& number : numbers->values)
            items.append({numberSql(number), true});
    } else {
        refuse(QStringLiteral("unknown list"));
    }
    return itemsSql(items, asSet, textColumn);
}

namespace {

// A code unit as a JSON escape.
QString jsonEscape(int unit) { return QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0')); }

// The text as a JSON string that SQLite reads as the bytes the text gets
// when bound. A bound text reaches SQLite as UTF-16, and SQLite reads any
// surrogate there as the first half of a pair: it joins it with the code
// unit after it, whatever that is, into one character of 0x10000 to
// 0x10ffff, and writes a surrogate that ends the text as it stands (three
// bytes). A half pair is written as those escapes: a joined character as
// its pair of escapes, a surrogate at the end as the escape of itself,
// which SQLite's JSON reader turns into the same bytes. Whole pairs and
// every other character are written as they stand.
QString jsonText(const QString& text)
{
    QString json;
    json.reserve(text.size() + 2);
    json += QLatin1Char('"');
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A whole pair is copied in one step, so that its second half is not met again as a lone
        // surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            json += c;
            json += text.at(++i);
        } else if (c.isSurrogate()) {
            if (i + 1 == text.size()) {
                json += jsonEscape(c.unicode());
            } else {
                const int first = c.unicode();
                const int next = text.at(++i).unicode();
                const int joined = (next & 0x3ff) + ((first & 0x3f) << 10) + (((first & 0x3c0) + 0x40) << 10);
                json += jsonEscape(QChar::highSurrogate(uint(joined)));
                json += jsonEscape(QChar::lowSurrogate(uint(joined)));
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            json += QLatin1Char('\\');
            // JSON needs a backslash before these two, or the string would end early or start an
            // escape.
            json += c;
        } else if (c.unicode() < 0x20) {
            json += jsonEscape(c.unicode());
        } else {
            json += c;
        }
    }
    json += QLatin1Char('"');
    return json;
}

}  // namespace

// Whether the term is a column whose declared type gives it TEXT affinity
// (SQLite's rules: INT first, then CHAR, CLOB or TEXT).
bool RecordTableQuerySqlBuilder::Translation::hasTextAffinity(const Scope& scope, const EvalTerm* term) const
{
    // Anything but a column, and a column whose alias or name cannot be found, gives false without
    // a refusal: columnSql() reports those cases when it writes the column.
    const auto* column = dynamic_cast<const ColumnRef*>(term);
    if (!column)
        return false;
    const QString alias = column->alias.isEmpty() ? scope.query->primaryAlias : column->alias;
    const q4pb::RecordMetadata* definition = definitionOf(scope, alias);
    if (!definition)
        return false;
    for (const q4pb::FieldMetadata& field : definition->field_metadata()) {
        if (RecordTableHelper_SQL::RawColumnName(field) != column->column)
            continue;
        const QString type =
            RecordTableHelper_SQL::ColumnSqlType(field.value_storage_type(), field.string_column_capacity()).toUpper();
        // The type is upper case by now because these tests are case-sensitive. VARCHAR(40) gives
        // true and BIGINT false; a type holding both INT and CHAR gives false, as INT is looked
        // for first.
        return !type.contains(QLatin1String("INT"))
               && (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
                   || type.contains(QLatin1String("TEXT")));
    }
    return false;
}

// Up to kFlatOperandLimit items are written side by side, each text at a
// placeholder of its own. A longer set on SQLite binds one JSON array read
// by json_each: SQLite finds each placeholder by its name, so a statement
// of n placeholders takes time in n squared to bind, and fails outright past
// the database's limit. The array selects exactly the rows the items side
// by side would:
// - a literal in a list takes the TEXT affinity of the column it is
//   compared with, a json_each value takes none, so against such a column
//   the values are read as texts (a number's text is the one its literal
//   converts to);
// - a null text binds as NULL, and is JSON null;
// - half a surrogate pair is written as the escapes of what SQLite makes
//   of it when bound (jsonText).
QString RecordTableQuerySqlBuilder::Translation::itemsSql(const QList<ListItem>& items, bool asSet, bool textColumn)
{
    // Outside IN and NOT IN the array form would be wrong, since a SELECT in another place stands
    // for a single value and not for a list. MySQL keeps one placeholder for each text at any
    // length.
    const bool asArray = asSet && items.size() > kFlatOperandLimit && m_flavor == DatabaseFlavor::SQLite;
    if (asArray) {
        QString json = QStringLiteral("[");
        for (int i = 0; i < items.size(); ++i) {
            if (i > 0)
                json += QLatin1Char(',');
            if (items[i].number) {
                // A number goes in without quotes, so json_each gives it back as a number. Numbers
                // and texts may be mixed: 5 and "a" give [5,"a"].
                json += items[i].text;
            } else if (items[i].text.contains(QChar(0))) {
                refuse(QStringLiteral("the text %1 holds NUL").arg(shown(items[i].text)));
                return QString();
            } else if (items[i].text.isNull()) {
                // A null text differs from an empty one, which goes through jsonText() and becomes
                // "".
                json += QLatin1String("null");
            } else {
                json += jsonText(items[i].text);
            }
        }
        json += QLatin1Char(']');
        // The whole array takes a single placeholder, however many items it has. It is appended
        // directly, as its items were already checked for NUL.
        values.append(json);
        // The caller puts this between the parentheses after IN, where it acts as a subquery
        // giving one row for each item.
        return (textColumn ? QStringLiteral("SELECT CAST(value AS TEXT) FROM json_each(")
                           : QStringLiteral("SELECT value FROM json_each("))
               + RecordTableQuerySql::PlaceholderName(values.size() - 1) + QLatin1Char(')');
    }
    QStringList texts;
    for (const ListItem& item : items)
        texts << (item.number ? item.text : bind(item.text));
    return texts.join(QStringLiteral(", "));
}

QString RecordTableQuerySqlBuilder::Translation::hierarchySql(const HierarchyQuery& hierarchy)
{
    if (hierarchy.nodes.isEmpty()) {
        refuse(QStringLiteral("a hierarchy test without nodes"));
        return QString();
    }
    // The table name is used twice below, as the nodes sought and as the given parents, so it is
    // quoted once here.
    const QString table = name(hierarchy.table, "hierarchy table");
    QStringList conditions;
    for (const QUuid& node : hierarchy.nodes) {
        // The table holds nested ranges: a node lies under a parent when its lft and rgt fall
        // within the parent's. With a parent of 2 and 7, a node of 3 and 4 is found; the parent
        // itself meets just the inclusive form. AND binds tighter than OR, so the conditions need
        // no parentheses. The id is written directly because a QUuid's text has no character that
        // could end the literal.
        conditions << QStringLiteral(" node.lft ") + (hierarchy.inclusive ? QStringLiteral(">=") : QStringLiteral(">"))
                          + QStringLiteral(" parent.LFT AND node.rgt ")
                          + (hierarchy.inclusive ? QStringLiteral("<=") : QStringLiteral("<"))
                          + QStringLiteral(" parent.rgt AND parent.node_id='") + node.toString()
                          + QLatin1Char('\'');
    }
    // Comes with its own leading space and parentheses, so rightSql() adds neither after the
    // operator.
    return QStringLiteral(" (SELECT node.node_id from ") + table + QStringLiteral(" AS node, ") + table
           + QStringLiteral(" AS parent WHERE") + conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString RecordTableQuerySqlBuilder::Translation::secondsSql(const Scope& scope, const SecondsSinceEpoch& seconds)
{
    const bool mysql = m_flavor == DatabaseFlavor::MySQL;
    // Tested first, so a term for the current time needs no column. Each database uses the same
    // function here and for a column below, which makes the two forms comparable with each other.
    if (seconds.now)
        return mysql ? QStringLiteral("TO_SECONDS(NOW())") : QStringLiteral("CAST(strftime('%s', 'now') AS INTEGER)");
    if (!seconds.column) {
        refuse(QStringLiteral("a seconds term without a column"));
        return QString();
    }
    const QString column = columnSql(scope, *seconds.column, QString());
    return mysql ? QStringLiteral("TO_SECONDS(") + column + QLatin1Char(')')
                 : QStringLiteral("CAST(strftime('%s', ") + column + QStringLiteral(") AS INTEGER)");
}

QString RecordTableQuerySqlBuilder::Translation::subquerySql(const Scope& scope, const RecordTableQuery& subquery)
{
    // The SQL does not depend on this, as select() takes the outer ids anyway; it changes the
    // caller's query. The ids are written before the subquery is translated and stay there even if
    // the translation is refused later. Deeper subqueries get the same ids through their scopes.
    if (writeIdsIntoSubqueries) {
        // BuildSql was handed a query it may change.
        auto& changed = const_cast<RecordTableQuery&>(subquery);
        changed.firmId = scope.firmId;
        changed.projectId = scope.projectId;
    }
    return select(subquery, &scope);
}

QString RecordTableQuerySqlBuilder::Translation::leftSql(const Scope& scope, const EvalTerm* term)
{
    if (const auto* column = dynamic_cast<const ColumnRef*>(term))
        return columnSql(scope, *column, scope.query->primaryAlias);
    if (const auto* value = dynamic_cast<const Value*>(term))
        return valueSql(*value);
    if (const auto* seconds = dynamic_cast<const SecondsSinceEpoch*>(term))
        return secondsSql(scope, *seconds);
    if (const auto* subquery = dynamic_cast<const RecordTableQuery*>(term))
        return QStringLiteral(" (") + subquerySql(scope, *subquery) + QLatin1Char(')');
    if (const auto* hierarchy = dynamic_cast<const HierarchyQuery*>(term))
        return hierarchySql(*hierarchy);
    if (const auto* list = dynamic_cast<const ListQuery*>(term))
        return QStringLiteral(" (") + listSql(*list, false, false) + QLatin1Char(')');
    if (const auto* comparison = dynamic_cast<const EvalExpression*>(term))
        return evalSql(scope, *comparison);
    refuse(QStringLiteral("unsupported left operand"));
    return QString();
}

QString RecordTableQuerySqlBuilder::Translation::rightSql(const Scope& scope, const QString& op, const EvalTerm* term,
                                                          bool textColumn)
{
    // The right side brings its operator along, as the operand can change it: a NULL replaces it,
    // and a subquery or list puts its parentheses after it.
    const QString spaced = QLatin1Char(' ') + op + QLatin1Char(' ');
    if (const auto* column = dynamic_cast<const ColumnRef*>(term))
        return spaced + columnSql(scope, *column, scope.query->primaryAlias);
    // Must come before the general case for values, which would write "= NULL"; in SQL that is not
    // true for any row. So "=" and IS become IS NULL, "!=" and IS NOT become IS NOT NULL, and
    // operators such as "<" or LIKE are refused.
    if (dynamic_cast<const NullValue*>(term)) {
        if (op == QLatin1String("=") || op.compare(QLatin1String("IS"), Qt::CaseInsensitive) == 0)
            return QStringLiteral(" IS NULL");
        if (op == QLatin1String("!=") || op.compare(QLatin1String("IS NOT"), Qt::CaseInsensitive) == 0)
            return QStringLiteral(" IS NOT NULL");
        refuse(QStringLiteral("the operator %1 cannot compare with NULL").arg(shown(op)));
        return QString();
    }
    if (const auto* value = dynamic_cast<const Value*>(term))
        return spaced + valueSql(*value);
    if (const auto* seconds = dynamic_cast<const SecondsSinceEpoch*>(term))
        return spaced + secondsSql(scope, *seconds);
    if (const auto* subquery = dynamic_cast<const RecordTableQuery*>(term))
        return QLatin1Char(' ') + op + QStringLiteral(" (") + subquerySql(scope, *subquery) + QLatin1Char(')');
    if (const auto* hierarchy = dynamic_cast<const HierarchyQuery*>(term))
        return QLatin1Char(' ') + op + hierarchySql(*hierarchy);
    if (const auto* list = dynamic_cast<const ListQuery*>(term)) {
        // Just IN and NOT IN may use the JSON array form; with other operators the list is written
        // out.
        const bool asSet = op.compare(QLatin1String("IN"), Qt::CaseInsensitive) == 0
                           || op.compare(QLatin1String("NOT IN"), Qt::CaseInsensitive) == 0;
        return QLatin1Char(' ') + op + QStringLiteral(" (") + listSql(*list, asSet, textColumn) + QLatin1Char(')');
    }
    if (const auto* comparison = dynamic_cast<const EvalExpression*>(term))
        return spaced + evalSql(scope, *comparison);
    refuse(QStringLiteral("unsupported right operand"));
    return QString();
}

// ---- the builder

QString RecordTableQuerySqlBuilder::EscapeText(const QString& text)
{
    QString escaped = text;
    // Doubling the quote keeps it inside the text: it's becomes 'it''s'. TextWithValues() writes
    // its values through this, while the statement itself binds them.
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Chosen by C++ when the query can be changed: its subqueries then carry the outer firm and
// project ids after the call.
RecordTableQuerySql RecordTableQuerySqlBuilder::BuildSql(RecordTableQuery& query)
{
    return translate(query, true);
}

// Gives the same SQL as the other overload for the same query, but leaves the subqueries' ids as
// they are.
RecordTableQuerySql RecordTableQuerySqlBuilder::BuildSql(const RecordTableQuery& query)
{
    return translate(query, false);
}

RecordTableQuerySql RecordTableQuerySqlBuilder::translate(const RecordTableQuery& query, bool writeIdsIntoSubqueries)
{
    Translation translation(m_store, m_store.GetDatabaseFlavor());
    translation.writeIdsIntoSubqueries = writeIdsIntoSubqueries;
    const QString statement = translation.select(query, nullptr);
    RecordTableQuerySql sql;
    // Either the statement with its values or the reason is set, not both, so a caller cannot run
    // a text with gaps left by a refused part.
    sql.m_ok = translation.failure.isEmpty();
    if (sql.m_ok) {
        sql.m_statement = statement;
        sql.m_values = translation.values;
    } else {
        sql.m_reason = translation.failure;
    }
    return sql;
}

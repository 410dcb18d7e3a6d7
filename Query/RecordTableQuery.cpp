/*
 * Walks, renames, prints and copies a query held as a tree of owned expressions. Each operation
 * visits the parts it concerns and passes the work on to the expressions inside them, stepping
 * over a missing ON, where or term. Printing matters beyond display, because renaming an alias
 * compares ON conditions by their text to find joins that have become equal. Copying is deep, so a
 * copy can be renamed without touching the query it came from.
 */
#include "RecordTableQuery.h"

#include <QStringList>

namespace {

const char* joinWord(int kind)
{
    switch (kind) {
    case 1:
        return "LEFT";
    case 2:
        return "INNER";
    // These are words of the query language, not of SQL; a kind of 0, the default of a new join,
    // is written "DEFAULT JOIN".
    default:
        return "DEFAULT";
    }
}

bool sameJoin(const RecordTableQuery::Join& a, const RecordTableQuery::Join& b)
{
    if (a.kind != b.kind || a.alias != b.alias)
        return false;
    // Two joins without a condition are equal; one with and one without are not. Past this point
    // both pointers can be followed.
    if (!a.on || !b.on)
        return !a.on && !b.on;
    // Conditions are compared as written, so two that mean the same but differ in the order of
    // their sides count as different.
    return a.on->ToString() == b.on->ToString();
}

std::unique_ptr<QueryExpression> cloneExpression(const QueryExpression* expression)
{
    if (!expression)
        return nullptr;
    // The cast is not checked at run time: it relies on a QueryExpression cloning itself as a
    // QueryExpression. Ownership goes straight from the released pointer to the new one.
    return std::unique_ptr<QueryExpression>(static_cast<QueryExpression*>(expression->Clone().release()));
}

}  // namespace

void RecordTableQuery::CollectColumnRefs(QList<ColumnRef>& refs) const
{
    for (const auto& join : joins) {
        if (join->on)
            join->on->CollectColumnRefs(refs);
    }
    if (where)
        where->CollectColumnRefs(refs);
}

void RecordTableQuery::RenameSource(const QString& oldAlias, const QString& newAlias)
{
    if (primaryAlias == oldAlias)
        primaryAlias = newAlias;
    for (const auto& join : joins) {
        if (join->alias == oldAlias)
            join->alias = newAlias;
        if (join->on)
            join->on->RenameSource(oldAlias, newAlias);
    }
    if (where)
        where->RenameSource(oldAlias, newAlias);
    for (const auto& term : orderTerms) {
        if (term->term)
            term->term->RenameSource(oldAlias, newAlias);
    }
    for (const auto& term : groupTerms) {
        if (term->term)
            term->term->RenameSource(oldAlias, newAlias);
    }
    // A join equal to a later one is dropped; of a run only the last stays.
    std::vector<bool> duplicate(joins.size(), false);
    // This has to follow the renaming, which is what makes joins equal: with aliases b and c under
    // like conditions, renaming c to b leaves two identical joins. Of three equal joins, 0 matches
    // 1 and 1 matches 2, while 2 has none after it and stays.
    for (size_t i = 0; i < joins.size(); ++i) {
        for (size_t j = i + 1; j < joins.size() && !duplicate[i]; ++j)
            duplicate[i] = sameJoin(*joins[i], *joins[j]);
    }
    // Joins are moved only after all comparisons are done, since sameJoin follows both pointers.
    // The kept ones stay in their order.
    std::vector<std::unique_ptr<Join>> kept;
    for (size_t i = 0; i < joins.size(); ++i) {
        if (!duplicate[i])
            kept.push_back(std::move(joins[i]));
    }
    joins = std::move(kept);
}

QString RecordTableQuery::ToString() const
{
    QString text;
    // The parts nest: a stream is written only under a firm, and a version only under a stream.
    if (!firmId.isNull()) {
        text += QStringLiteral("IN FIRM ") + firmId.toString();
        if (!projectId.isNull()) {
            text += QStringLiteral(" STREAM ") + projectId.toString();
            if (!versionId.isNull())
                text += QStringLiteral(" VERSION ") + versionId.toString();
        }
    }
    if (!sources.isEmpty()) {
        QStringList entries;
        // QHash has no fixed order, so with several sources the same query may list them
        // differently from one run to another.
        for (auto it = sources.constBegin(); it != sources.constEnd(); ++it)
            entries << it.value().toString() + QLatin1Char(' ') + it.key();
        text += QStringLiteral(" SOURCES ") + entries.join(QStringLiteral(", "));
    }
    text += QStringLiteral(" SELECT ");
    if (distinct)
        text += QStringLiteral("DISTINCT ");
    if (columns.empty()) {
        text += QStringLiteral("RECORDS");
    } else {
        QStringList texts;
        for (const auto& column : columns)
            texts << column->ToString();
        text += QStringLiteral("COLUMNS ") + texts.join(QStringLiteral(", "));
    }
    text += QStringLiteral(" FROM ") + primaryAlias;
    for (const auto& join : joins) {
        text += QLatin1Char(' ') + QLatin1String(joinWord(join->kind)) + QStringLiteral(" JOIN ") + join->alias;
        if (join->on)
            text += QStringLiteral(" ON ") + join->on->ToString();
    }
    if (where)
        text += QStringLiteral(" WHERE ") + where->ToString();
    if (!groupTerms.empty()) {
        QStringList texts;
        // A missing term leaves an empty entry, so the other terms keep their places in the list.
        for (const auto& term : groupTerms)
            texts << (term->term ? term->term->ToString() : QString());
        text += QStringLiteral(" GROUP BY ") + texts.join(QStringLiteral(", "));
    }
    if (!orderTerms.empty()) {
        QStringList texts;
        for (const auto& term : orderTerms)
            texts << (term->term ? term->term->ToString() : QString()) + QLatin1Char(' ') + term->direction;
        text += QStringLiteral(" ORDER BY ") + texts.join(QStringLiteral(", "));
    }
    if (limit) {
        text += QStringLiteral(" LIMIT ") + QString::number(limit->limit);
        if (limit->hasOffset)
            text += QStringLiteral(" OFFSET ") + QString::number(limit->offset);
    }
    return text;
}

std::unique_ptr<EvalTerm> RecordTableQuery::Clone() const { return CloneQuery(); }

std::unique_ptr<RecordTableQuery> RecordTableQuery::CloneQuery() const
{
    // Members are copied one by one because the owning pointers rule out a plain copy; a member
    // added to the class must be added here too.
    auto copy = std::make_unique<RecordTableQuery>();
    copy->firmId = firmId;
    copy->projectId = projectId;
    copy->versionId = versionId;
    copy->distinct = distinct;
    copy->sources = sources;
    for (const auto& column : columns)
        copy->columns.push_back(column->CloneVar());
    copy->primaryAlias = primaryAlias;
    for (const auto& join : joins) {
        auto joinCopy = std::make_unique<Join>();
        joinCopy->kind = join->kind;
        joinCopy->alias = join->alias;
        joinCopy->on = cloneExpression(join->on.get());
        copy->joins.push_back(std::move(joinCopy));
    }
    copy->where = cloneExpression(where.get());
    for (const auto& term : orderTerms) {
        auto termCopy = std::make_unique<OrderTerm>();
        termCopy->term = term->term ? term->term->Clone() : nullptr;
        termCopy->direction = term->direction;
        copy->orderTerms.push_back(std::move(termCopy));
    }
    for (const auto& term : groupTerms) {
        auto termCopy = std::make_unique<GroupTerm>();
        termCopy->term = term->term ? term->term->Clone() : nullptr;
        copy->groupTerms.push_back(std::move(termCopy));
    }
    if (limit) {
        copy->limit = std::make_unique<LimitClause>();
        copy->limit->limit = limit->limit;
        copy->limit->hasOffset = limit->hasOffset;
        // Without the flag the copy's offset stays at its default of 0, and ToString does not
        // write it.
        if (limit->hasOffset)
            copy->limit->offset = limit->offset;
    }
    return copy;
}

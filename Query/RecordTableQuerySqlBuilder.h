#pragma once

// Translates a RecordTableQuery into one SQL SELECT on the project's
// record-table database. Aliases become the tables the store names; values
// are bound at named placeholders (":v0", ":v1", ... in text order), except
// numbers and the builder's own constants, which are literals.
//
// The translation accepts only what the query language means, so a query
// built from outside input can only ever select rows:
// - the comparison operators of the query language ("~=" is LIKE; the word
//   operators in any letter case), AND and OR, ASC and DESC, the functions
//   count, coalesce, min, max, sum and avg;
// - group and order terms that are column references;
// - numbers that are finite numeric values, texts without NUL;
// - aliases that name registered tables, and column references that name a
//   column of their alias's stored definition (SQLite would read an unknown
//   quoted name as a text and match nothing or everything).
// Anything else refuses the query with a reason; a refused query has no
// statement to run.
//
// NULL compared with "=" or "IS" is IS NULL, with "!=" or "IS NOT" IS NOT
// NULL; other operators against NULL are refused. The current time is
// written in the "yyyy-MM-ddThh:mm:ss" form of stored times. A long AND or
// OR is written in balanced groups (or as one IN list when every operand
// compares one column with "="), so SQLite's expression depth limit is never
// reached. On SQLite a long IN or NOT IN list, and such an OR, binds all its
// values as one JSON array ("IN (SELECT value FROM json_each(:v<i>))", the
// values read as texts against a column of TEXT affinity), so the number of
// placeholders stays small whatever the number of values; the array selects
// the rows the values side by side would. A list holding a text with half a
// surrogate pair, which JSON cannot carry, is written side by side.
//
// The builder keeps no state between calls; it runs on the calling thread.

#include <QString>
#include <QVariantList>

#include "DatabaseFlavor.h"
#include "PersistenceManagerResult.h"
#include "RecordTableQuery.h"

class QSqlQuery;
class RecordTableQueryStore;

class RecordTableQuerySql {
public:
    bool ok() const { return m_ok; }
    const QString& reason() const { return m_reason; }
    const QString& statement() const { return m_statement; }
    // The value of ":v<i>" at i.
    const QVariantList& values() const { return m_values; }
    PersistenceManagerResult result() const { return PersistenceManagerResult(m_ok, m_reason); }

    static QString PlaceholderName(int index);
    // Binds every value under its placeholder.
    void Bind(QSqlQuery& query) const;
    // The statement with each placeholder replaced by its value as a text
    // literal, for log lines.
    QString TextWithValues() const;

private:
    friend class RecordTableQuerySqlBuilder;
    bool m_ok = false;
    QString m_reason;
    QString m_statement;
    QVariantList m_values;
};

class RecordTableQuerySqlBuilder {
public:
    explicit RecordTableQuerySqlBuilder(RecordTableQueryStore& store) : m_store(store) {}

    // Subqueries are translated with the firm and project of the query; this
    // form also writes those ids into each subquery.
    RecordTableQuerySql BuildSql(RecordTableQuery& query);
    // The same, leaving the query as it is.
    RecordTableQuerySql BuildSql(const RecordTableQuery& query);

    // "'" + text with every "'" doubled + "'".
    static QString EscapeText(const QString& text);

    // Operands up to this count are written side by side; longer lists are
    // grouped.
    static const int kFlatOperandLimit = 64;

private:
    class Translation;
    RecordTableQuerySql translate(const RecordTableQuery& query, bool writeIdsIntoSubqueries);
    RecordTableQueryStore& m_store;
};

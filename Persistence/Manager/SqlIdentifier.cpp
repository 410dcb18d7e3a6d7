/*
 * Turns a name into SQL text in two stages. A name is first refused if it holds a character that
 * cannot be written, then either returned bare or enclosed in quotes. The bare form needs both the
 * ASCII pattern and a miss in the keyword table, which is built once and shared by all calls.
 */
#include "SqlIdentifier.h"

#include <QSet>

namespace {

// SQLite's keywords, which MySQL's reserved words largely share.
const QSet<QString>& keywords()
{
    static const QSet<QString> words = [] {
        const char* const list =
            "ABORT ACTION ADD AFTER ALL ALTER ALWAYS ANALYZE AND AS ASC ATTACH AUTOINCREMENT BEFORE BEGIN BETWEEN BY "
            "CASCADE CASE CAST CHECK COLLATE COLUMN COMMIT CONFLICT CONSTRAINT CREATE CROSS CURRENT CURRENT_DATE "
            "CURRENT_TIME CURRENT_TIMESTAMP DATABASE DEFAULT DEFERRABLE DEFERRED DELETE DESC DETACH DISTINCT DO DROP "
            "EACH ELSE END ESCAPE EXCEPT EXCLUDE EXCLUSIVE EXISTS EXPLAIN FAIL FILTER FIRST FOLLOWING FOR FOREIGN FROM "
            "FULL GENERATED GLOB GROUP GROUPS HAVING IF IGNORE IMMEDIATE IN INDEX INDEXED INITIALLY INNER INSERT "
            "INSTEAD INTERSECT INTO IS ISNULL JOIN KEY LAST LEFT LIKE LIMIT MATCH MATERIALIZED NATURAL NO NOT NOTHING "
            "NOTNULL NULL NULLS OF OFFSET ON OR ORDER OTHERS OUTER OVER PARTITION PLAN PRAGMA PRECEDING PRIMARY QUERY "
            "RAISE RANGE RECURSIVE REFERENCES REGEXP REINDEX RELEASE RENAME REPLACE RESTRICT RETURNING RIGHT ROLLBACK "
            "ROW ROWS SAVEPOINT SELECT SET TABLE TEMP TEMPORARY THEN TIES TO TRANSACTION TRIGGER UNBOUNDED UNION "
            "UNIQUE UPDATE USING VACUUM VALUES VIEW VIRTUAL WHEN WHERE WINDOW WITH WITHOUT";
        // Splits at single spaces, so each literal of the list except the last must end in one;
        // without it "BY" and "CASCADE" would merge into one word and neither would be found.
        const QStringList split = QString::fromLatin1(list).split(QLatin1Char(' '));
        return QSet<QString>(split.begin(), split.end());
    }();
    return words;
}

// ASCII ranges instead of QChar::isLetter(), which also accepts letters such as é.
bool isAsciiLetter(QChar c) { return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')); }
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// False for NUL and for half a surrogate pair.
bool writable(const QString& name)
{
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isNull())
            return false;
        // A high half followed by a low half is one character; both are stepped over, so the test
        // below meets only unpaired halves.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return true;
}

}  // namespace

bool IsPlainSqlIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool allowed = isAsciiLetter(c) || c == QLatin1Char('_') || (i > 0 && isAsciiDigit(c));
        if (!allowed)
            return false;
    }
    // The table is in upper case: "order" is looked up as "ORDER".
    return !keywords().contains(name.toUpper());
}

std::optional<QString> QuoteSqlIdentifier(const QString& name, SqlIdentifierQuotes quotes,
                                          SqlIdentifierQuoting quoting)
{
    if (!writable(name))
        return std::nullopt;
    if (quoting == SqlIdentifierQuoting::WhenNeeded && IsPlainSqlIdentifier(name))
        return name;
    const QChar quote = quotes == SqlIdentifierQuotes::Backquotes ? QLatin1Char('`') : QLatin1Char('"');
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += quote;
    // Only the chosen quote is doubled: a"b becomes "a""b" in double quotes, but `a"b` in
    // backquotes. An empty name is not plain and gives two bare quotes.
    for (const QChar c : name) {
        quoted += c;
        if (c == quote)
            quoted += quote;
    }
    quoted += quote;
    return quoted;
}

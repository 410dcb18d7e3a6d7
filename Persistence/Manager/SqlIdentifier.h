#pragma once

// The one way every module writes a name into SQL: table, index, column,
// alias, hierarchy and graph names, whether they come from record
// definitions, from queries or from the database itself.
//
// A plain name ([A-Za-z_][A-Za-z0-9_]*) is written unchanged, so that every
// statement built from ordinary names reads as it always did. Anything else
// is enclosed in quotes with every embedded quote doubled, so that the name
// can never end the identifier early. A plain name that is an SQL keyword
// ("order", "group") is quoted too: bare, it would not parse as a name. A name holding NUL cannot be written:
// drivers cut texts there, so the database would see a different name than
// the one checked. Nor can one holding half a surrogate pair: it has no
// UTF-8 form, and its conversion can swallow the closing quote.

#include <optional>

#include <QString>

enum class SqlIdentifierQuotes {
    DoubleQuotes,  // standard SQL and SQLite: "name"
    Backquotes,    // MySQL: `name`
};

enum class SqlIdentifierQuoting {
    WhenNeeded,  // plain names stay bare
    Always,      // every name is quoted, plain ones too
};

// True for [A-Za-z_][A-Za-z0-9_]* that is not a keyword of SQLite.
bool IsPlainSqlIdentifier(const QString& name);

// The name as SQL text; nothing when it holds NUL or an unpaired surrogate.
std::optional<QString> QuoteSqlIdentifier(const QString& name,
                                          SqlIdentifierQuotes quotes = SqlIdentifierQuotes::DoubleQuotes,
                                          SqlIdentifierQuoting quoting = SqlIdentifierQuoting::WhenNeeded);

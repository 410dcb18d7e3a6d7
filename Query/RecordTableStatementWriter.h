#pragma once

// Collects the names and field positions of one statement as it is written
// and remembers the first one that cannot be written. The statement texts
// of RecordTableHelper_SQL are built straight through; finish() then gives
// the statement, or the refusal naming the first bad input, so no
// half-written text ever leaves the builder.

#include <QString>

#include "Record.pb.h"
#include "SqlIdentifier.h"
#include "SqlStatement.h"

class RecordTableStatementWriter {
public:
    // `operation` names the builder in refusal reasons.
    explicit RecordTableStatementWriter(const char* operation,
                                        SqlIdentifierQuotes quotes = SqlIdentifierQuotes::DoubleQuotes);

    // A table or index name, quoted when needed; names SQLite keeps for its
    // own objects ("sqlite_...") are refused.
    QString name(const QString& raw, const char* what);
    // A name quoted when needed with the writer's quotes, as a rename
    // statement writes its column names.
    QString bareColumn(const QString& raw);
    // The always-quoted column name of a field definition.
    QString column(const q4pb::FieldMetadata& field);
    // A raw column name, always quoted.
    QString columnNamed(const QString& raw);
    // The column of the field at `position` in the definition; a position
    // outside it is refused.
    QString columnAt(const q4pb::RecordMetadata& definition, int position, const char* what);
    // Whether `position` lies in the definition; refuses it when not.
    bool checkPosition(const q4pb::RecordMetadata& definition, int position, const char* what);
    void refuse(const QString& why);

    bool failed() const { return !m_failure.isEmpty(); }
    SqlStatement finish(const QString& text) const;

    // "'<name>'" for a reason text, NUL shown as \0 and half a surrogate
    // pair as \uXXXX.
    static QString Shown(const QString& name);

private:
    QString quoted(const QString& raw, const char* what, SqlIdentifierQuoting quoting);

    QString m_operation;
    SqlIdentifierQuotes m_quotes;
    QString m_failure;
};

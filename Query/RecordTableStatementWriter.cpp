/*
 * Quotes names and looks up field positions for one SQL statement while its text is being put
 * together. A name that cannot be written leaves its reason through refuse() and comes back as an
 * empty string, so the caller can go on joining pieces without checking each one. finish() must
 * come last: it drops the text if a reason was kept. A writer serves one statement, because a kept
 * reason is never cleared.
 */
#include "RecordTableStatementWriter.h"

#include "RecordTableHelper_SQL.h"

RecordTableStatementWriter::RecordTableStatementWriter(const char* operation, SqlIdentifierQuotes quotes)
    : m_operation(QString::fromLatin1(operation)), m_quotes(quotes)
{
}

QString RecordTableStatementWriter::Shown(const QString& name)
{
    QString shown;
    shown.reserve(name.size() + 2);
    shown += QLatin1Char('\'');
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool paired = c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        if (paired) {
            shown += c;
            shown += name.at(++i);
        } else if (c.isNull()) {
            shown += QStringLiteral("\\0");
        } else if (c.isSurrogate()) {
            shown += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper();
        } else {
            shown += c;
        }
    }
    shown += QLatin1Char('\'');
    return shown;
}

void RecordTableStatementWriter::refuse(const QString& why)
{
    // The prefix makes a kept reason non-empty even when `why` is empty, which lets isEmpty() mean
    // that nothing has failed.
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("RecordTableHelper_SQL::") + m_operation + QStringLiteral("() - ") + why;
}

QString RecordTableStatementWriter::quoted(const QString& raw, const char* what, SqlIdentifierQuoting quoting)
{
    const std::optional<QString> text = QuoteSqlIdentifier(raw, m_quotes, quoting);
    if (!text) {
        refuse(QStringLiteral("cannot write the %1 name %2 into SQL").arg(QLatin1String(what), Shown(raw)));
        return QString();
    }
    return *text;
}

QString RecordTableStatementWriter::name(const QString& raw, const char* what)
{
    // SQLite keeps these for its own tables and indexes, quoted or not.
    if (raw.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) {
        refuse(QStringLiteral("the %1 name %2 is reserved for the database's own objects")
                   .arg(QLatin1String(what), Shown(raw)));
        return QString();
    }
    return quoted(raw, what, SqlIdentifierQuoting::WhenNeeded);
}

// Unlike name(), this lets the "sqlite_" prefix through, as it is reserved for tables and indexes,
// not for columns.
QString RecordTableStatementWriter::bareColumn(const QString& raw)
{
    return quoted(raw, "column", SqlIdentifierQuoting::WhenNeeded);
}

QString RecordTableStatementWriter::column(const q4pb::FieldMetadata& field)
{
    return columnNamed(RecordTableHelper_SQL::RawColumnName(field));
}

QString RecordTableStatementWriter::columnNamed(const QString& raw)
{
    return quoted(raw, "column", SqlIdentifierQuoting::Always);
}

bool RecordTableStatementWriter::checkPosition(const q4pb::RecordMetadata& definition, int position,
                                               const char* what)
{
    // Positions count from 0: with 3 fields, 0 to 2 pass and 3 is refused.
    if (position >= 0 && position < definition.field_metadata_size())
        return true;
    refuse(QStringLiteral("%1 position %2 is outside the %3 fields of the definition")
               .arg(QLatin1String(what))
               .arg(position)
               .arg(definition.field_metadata_size()));
    return false;
}

QString RecordTableStatementWriter::columnAt(const q4pb::RecordMetadata& definition, int position, const char* what)
{
    // The check must come first, because field_metadata() may not be called with an index out of
    // range.
    if (!checkPosition(definition, position, what))
        return QString();
    return column(definition.field_metadata(position));
}

SqlStatement RecordTableStatementWriter::finish(const QString& text) const
{
    if (!m_failure.isEmpty())
        return SqlStatement::Refused(m_failure);
    return SqlStatement::Built(text);
}

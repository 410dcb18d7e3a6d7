#pragma once

// What a statement builder gives: the statement, or the reason it was not
// built. A refused statement has no text, so nothing half-built can ever
// reach the database; its reason names the input that was refused.

#include <QString>

#include "PersistenceManagerResult.h"

class SqlStatement {
public:
    static SqlStatement Built(QString text) { return SqlStatement(true, std::move(text), QString()); }
    static SqlStatement Refused(QString reason) { return SqlStatement(false, QString(), std::move(reason)); }

    bool ok() const { return m_ok; }
    // Empty when refused.
    const QString& text() const { return m_text; }
    // Empty when built.
    const QString& reason() const { return m_reason; }
    // (true, "") when built, (false, reason) when refused.
    PersistenceManagerResult result() const { return PersistenceManagerResult(m_ok, m_reason); }

private:
    SqlStatement(bool ok, QString text, QString reason)
        : m_ok(ok), m_text(std::move(text)), m_reason(std::move(reason))
    {
    }

    bool m_ok;
    QString m_text;
    QString m_reason;
};

#pragma once

// Shared pieces of the persistence-manager tests: a manager over a fresh
// persistence folder, and small SQL readers.

#include <memory>
#include <ostream>

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include "PersistenceManager_SQL.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ManagerTestSupport {

// A manager over an empty persistence folder in a temporary directory.
struct Cache {
    explicit Cache(bool logTransactions = false)
    {
        QDir().mkpath(folder());
        manager = std::make_unique<PersistenceManager_SQL>(folder(), false, QString(), logTransactions, nullptr);
    }

    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL"); }
    QString path(const QString& fileName) const { return folder() + QLatin1Char('/') + fileName; }

    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
};

// Every row of a query's first column, as text.
inline QStringList column(const QSqlDatabase& database, const QString& statement)
{
    QStringList values;
    QSqlQuery query(database);
    EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    while (query.next())
        values << query.value(0).toString();
    return values;
}

}  // namespace ManagerTestSupport

#pragma once

// Small helpers shared by the files of the access, stream and archive-file
// modules.

#include <initializer_list>

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "GuidHelper.h"
#include "ModuleSqlHelpers.h"
#include "TransactionalDatabase.h"

namespace AccessSql {

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Run;
using ModuleSql::Text;

// The null identifier's column text.
inline QString NullText() { return Text(QUuid()); }

// A group column read back: null for NULL, unparsable text and the null id.
inline QUuid GroupId(const QVariant& value) { return value.isNull() ? QUuid() : Id(value); }

// The identifiers of a repeated Guid field, in order.
template <class Guids>
QList<QUuid> IdList(const Guids& guids)
{
    QList<QUuid> out;
    for (const auto& guid : guids)
        out.append(GuidHelper::FromProto(guid));
    return out;
}

// The value of `column` in the one row an executed query returns; any other
// row count fails with "Query returned unexpected number of rows: " and the
// count.
PersistenceManagerResult SingleRowValue(QSqlQuery& query, int column, QVariant& value);

// Commits; when that fails, rolls back and fails with `prefix` followed by
// the connection's error text.
PersistenceManagerResult CommitOrRollBack(TransactionalDatabase& database, const QString& prefix);

// A SQL savepoint on one connection. Inside an open transaction (the
// caller's or the thread's manager transaction) it nests; outside one it
// begins a transaction that release() commits. rollback() undoes only the
// savepoint's work and leaves an outer transaction usable, so one failed
// step never asks the whole manager transaction to roll back. A savepoint
// neither released nor rolled back is rolled back when it goes away.
class Savepoint {
public:
    Savepoint(const QSqlDatabase& connection, const char* name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    bool began() const { return open; }
    // The error text of the statement that failed last.
    QString error() const { return lastError; }
    bool release();
    bool rollback();

private:
    bool run(const QString& statement);

    QSqlDatabase database;
    QString name;
    bool open = false;
    QString lastError;
};

}  // namespace AccessSql

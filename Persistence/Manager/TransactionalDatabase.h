#pragma once

// A thread's connection to one cache database, as the database getters of
// PersistenceManager_SQL hand it out. Outside a manager transaction the
// holder brackets its own statements with begin/commit/rollback. Inside one
// (inThreadTransaction) the manager has begun the connection's transaction
// and closes it at the outermost commit or rollback: begin and commit do
// nothing, and rollback asks the whole manager transaction to roll back, so
// that work of a failed operation is never committed with the rest.

#include <memory>

#include <QSqlDatabase>

class TransactionalDatabase {
public:
    TransactionalDatabase() = default;
    // With inThreadTransaction set, begins a transaction on the connection at
    // once; beginSucceeded() tells whether it did.
    TransactionalDatabase(const QSqlDatabase& database, bool inThreadTransaction,
                          std::shared_ptr<bool> rollbackRequested = {});

    bool begin();
    bool commit();
    bool rollback();

    bool beginSucceeded() const { return m_beginSucceeded; }

    QSqlDatabase database;
    bool inThreadTransaction = false;

private:
    bool m_beginSucceeded = false;
    // The owning manager transaction's rollback request, set by rollback().
    std::shared_ptr<bool> m_rollbackRequested;
};

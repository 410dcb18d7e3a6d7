#pragma once

// The stored bytes of one stream's diff lists, version after version, in
// the order of a statement that selects protobuf_bytes and binds :id and
// :version. On an SQLite connection the rows are stepped on a statement of
// the connection's own handle and each row's bytes are handed out where
// SQLite holds them, without a copy per row; on any other driver, and for a
// version whose first step fails (so that the failure carries the driver's
// own error text), the rows come through a forward-only QSqlQuery.
//
// The reader belongs to the thread that made it and must not outlive the
// connection; it prepares its statement once and is re-bound per version.

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

struct sqlite3_stmt;

class StoredDiffListRows {
public:
    StoredDiffListRows(const QSqlDatabase& database, const QString& statement);
    ~StoredDiffListRows();
    StoredDiffListRows(const StoredDiffListRows&) = delete;
    StoredDiffListRows& operator=(const StoredDiffListRows&) = delete;

    // Selects the rows of (id, version), both as bound text. False when the
    // statement fails; `error` then holds its error text.
    bool Select(const QString& id, const QString& version, QString& error);
    // The next row's bytes, valid until the next call of Next or Select or
    // the reader's end; false after the last row and when a step fails.
    bool Next(const char*& data, int& size);
    // Empty unless the rows of the last Select ended on a failing step (the
    // rows read until then are not all of the version's); then its text.
    const QString& Error() const { return stepError; }

private:
    bool selectThroughQuery(QString& error);
    void release();

    QSqlDatabase database;
    QString text;
    sqlite3_stmt* statement = nullptr;
    int idIndex = 0;
    int versionIndex = 0;
    // The values bound to `statement`, kept for as long as it may read them.
    QByteArray boundId, boundVersion;
    bool throughQuery = false;
    bool pendingRow = false;
    QSqlQuery query;
    bool queryPrepared = false;
    QByteArray row;
    QString stepError;
};

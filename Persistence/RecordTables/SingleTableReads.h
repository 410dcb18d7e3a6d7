#pragma once

// While an object of this class lives, statements prepared on the
// connection may read one table of the main database and call functions,
// and nothing else: no other table (the registries, SQLite's own schema,
// a table-valued function), no pragma, no write, no attach. SQLite asks
// at prepare for every table and column a statement reads (a count that
// reads no column still names its table), so a refused statement fails to
// prepare with "not authorized". Only SQLite connections can be guarded;
// on any other the guard is not active and the caller must not prepare.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

struct sqlite3;

class SingleTableReads {
public:
    SingleTableReads(const QSqlDatabase& database, const QString& table);
    ~SingleTableReads();
    SingleTableReads(const SingleTableReads&) = delete;
    SingleTableReads& operator=(const SingleTableReads&) = delete;

    bool active() const { return m_connection != nullptr; }

private:
    static int authorize(void* self, int action, const char* first, const char* second, const char* database,
                         const char* trigger);

    sqlite3* m_connection = nullptr;
    QByteArray m_table;
};

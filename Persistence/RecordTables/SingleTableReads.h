#pragma once

// While an object of this class lives, statements prepared on the
// connection may read one table of the main database and call the pure
// built-in scalar functions of a short list (and count), and nothing else:
// no other table (the registries, SQLite's own schema, a table-valued
// function), no other function (none that registers, reads addresses or
// makes large values from nothing), no pragma, no write, no attach. SQLite
// asks at prepare for every table, column and function a statement uses (a
// count that reads no column still names its table), so a refused statement
// fails to prepare with "not authorized". No value the connection makes
// while the guard lives is longer than kValueLimit bytes, so a statement
// that would make one fails instead of allocating it; the connection's own
// limit comes back with the guard's end. Only SQLite connections can be
// guarded; on any other the guard is not active and the caller must not
// prepare.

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

    // The largest value a record may hold.
    static const int kValueLimit = 64 << 20;

private:
    static int authorize(void* self, int action, const char* first, const char* second, const char* database,
                         const char* trigger);

    sqlite3* m_connection = nullptr;
    QByteArray m_table;
    int m_lengthLimit = 0;  // the connection's own
};

#include "SingleTableReads.h"

#include <sqlite3.h>

#include "SqliteHandle.h"

SingleTableReads::SingleTableReads(const QSqlDatabase& database, const QString& table)
    : m_connection(SqliteHandle(database)), m_table(table.toUtf8())
{
    if (m_connection)
        sqlite3_set_authorizer(m_connection, &SingleTableReads::authorize, this);
}

SingleTableReads::~SingleTableReads()
{
    if (m_connection)
        sqlite3_set_authorizer(m_connection, nullptr, nullptr);
}

int SingleTableReads::authorize(void* self, int action, const char* first, const char* second,
                                const char* database, const char*)
{
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return qstrcmp(second, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_READ:
        // A read of no column (a count) comes without the database's name.
        return first && (!database || qstrcmp(database, "main") == 0)
                       && static_cast<SingleTableReads*>(self)->m_table == first
                   ? SQLITE_OK
                   : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

#include "SingleTableReads.h"

#include <sqlite3.h>

#include "SqliteHandle.h"

namespace {

// Pure built-in scalar functions that read only their arguments and make
// values no longer than the longest of them (or a count), as the
// authorizer names them.
const char* const kAllowedFunctions[] = {
    "abs",   "coalesce", "count", "glob",  "ifnull", "instr", "length", "like",  "lower", "ltrim",
    "max",   "min",      "nullif", "replace", "round", "rtrim", "substr", "substring", "trim", "typeof",
    "upper",
};

bool allowedFunction(const char* name)
{
    if (!name)
        return false;
    for (const char* allowed : kAllowedFunctions)
        if (qstricmp(name, allowed) == 0)
            return true;
    return false;
}

}  // namespace

SingleTableReads::SingleTableReads(const QSqlDatabase& database, const QString& table)
    : m_connection(SqliteHandle(database)), m_table(table.toUtf8())
{
    if (!m_connection)
        return;
    sqlite3_set_authorizer(m_connection, &SingleTableReads::authorize, this);
    m_lengthLimit = sqlite3_limit(m_connection, SQLITE_LIMIT_LENGTH, -1);
    if (m_lengthLimit > kValueLimit)
        sqlite3_limit(m_connection, SQLITE_LIMIT_LENGTH, kValueLimit);
}

SingleTableReads::~SingleTableReads()
{
    if (!m_connection)
        return;
    sqlite3_limit(m_connection, SQLITE_LIMIT_LENGTH, m_lengthLimit);
    sqlite3_set_authorizer(m_connection, nullptr, nullptr);
}

int SingleTableReads::authorize(void* self, int action, const char* first, const char* second,
                                const char* database, const char*)
{
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return allowedFunction(second) ? SQLITE_OK : SQLITE_DENY;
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

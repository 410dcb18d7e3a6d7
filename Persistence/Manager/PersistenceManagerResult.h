#pragma once

// The outcome of a persistence operation: a success flag and, on failure, the
// reason. Persistence operations report through this value and never throw.

#include <QString>

class PersistenceManagerResult {
public:
    PersistenceManagerResult(bool success, QString reason)
        : success(success), reason(std::move(reason))
    {
    }

    bool success;
    QString reason;
};

// {true, ""}: every successful operation returns a copy of it.
extern const PersistenceManagerResult PersistenceManagerSuccess;
// {false, "Unknown Error"}: where the routing operations start before they
// know better.
extern const PersistenceManagerResult PersistenceManagerUnknownError;

// The failure of an operation that met stored bytes that do not parse (a
// damaged cache value). `where` names the value: its table and the row's
// key. The reason starts with "damaged data: ", so that a caller can tell
// damage from a value that is merely missing.
PersistenceManagerResult DamagedDataFailure(const QString& where);
bool IsDamagedData(const PersistenceManagerResult& result);

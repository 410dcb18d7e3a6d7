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

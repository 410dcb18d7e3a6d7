#include "PersistenceManagerResult.h"

const PersistenceManagerResult PersistenceManagerSuccess{true, QString()};
const PersistenceManagerResult PersistenceManagerUnknownError{false, QStringLiteral("Unknown Error")};

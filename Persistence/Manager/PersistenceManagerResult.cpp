/*
 * Defines the shared results and marks damaged data by the start of the reason text, so that text
 * must survive when a result is passed on.
 */
#include "PersistenceManagerResult.h"

const PersistenceManagerResult PersistenceManagerSuccess{true, QString()};
const PersistenceManagerResult PersistenceManagerUnknownError{false, QStringLiteral("Unknown Error")};

namespace {
const QLatin1String kDamagedDataStart("damaged data: ");
}  // namespace

PersistenceManagerResult DamagedDataFailure(const QString& where)
{
    return {false, kDamagedDataStart + QStringLiteral("the stored bytes of ") + where + QStringLiteral(" do not parse")};
}

bool IsDamagedData(const PersistenceManagerResult& result)
{
    // A successful result is never damage, whatever its reason holds.
    return !result.success && result.reason.startsWith(kDamagedDataStart);
}

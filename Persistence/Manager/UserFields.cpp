/*
 * Hands out copies of single User fields, so callers need only a forward declaration.
 */
#include "UserFields.h"

#include "User.h"

namespace UserFields {

QUuid userId(const User& user) { return user.userId; }
QUuid firmId(const User& user) { return user.firmId; }
QString name(const User& user) { return user.name; }
QString email(const User& user) { return user.email; }

}  // namespace UserFields

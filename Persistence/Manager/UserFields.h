#pragma once

// The four fields of the signed-in user that the persistence operations read
// (internal to the manager): the user identifier names the pending payload
// queue, the firm identifier selects the firm directory and project
// databases.

#include <QString>
#include <QUuid>

class User;

namespace UserFields {

QUuid userId(const User& user);
QUuid firmId(const User& user);
QString name(const User& user);
QString email(const User& user);

}  // namespace UserFields

#pragma once

// Damaging stored values of a cache database the way a bad disk, a killed
// copy or another program would, for tests of how damaged data is met.

#include <QSqlDatabase>
#include <QString>

namespace google::protobuf {
class MessageLite;
}

namespace TestDamage {

// How a stored value is damaged: cut short where the rest no longer parses
// as the value's message, or replaced by 8 bytes that parse as nothing.
enum class Damage { CutShort, Garbage };

// Damages `column` of the rows of `table` that match the SQL condition
// `where`, each value stored as a message of `type`'s kind; returns the
// number of rows changed.
int DamageRows(const QSqlDatabase& db, const QString& table, const QString& column, const QString& where,
               Damage damage, const google::protobuf::MessageLite& type);

}  // namespace TestDamage

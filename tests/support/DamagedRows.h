#pragma once

// Damaging stored values of a cache database the way a bad disk, a killed
// copy or another program would, for tests of how damaged data is met.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

namespace google::protobuf {
class MessageLite;
}

namespace TestDamage {

// How a stored value is damaged: cut short where the rest no longer parses
// as the value's message, replaced by 8 bytes that parse as nothing,
// emptied (zero bytes), or written again without one of its required
// fields (the first one set, depth first), so that it still parses when
// missing fields are allowed.
enum class Damage { CutShort, Garbage, Emptied, RequiredFieldDropped };

// Damages `column` of the rows of `table` that match the SQL condition
// `where`, each value stored as a message of `type`'s kind; returns the
// number of rows changed (a value without a required field set is left as
// it is by RequiredFieldDropped).
int DamageRows(const QSqlDatabase& db, const QString& table, const QString& column, const QString& where,
               Damage damage, const google::protobuf::MessageLite& type);

// `bytes` read as a message of `type`'s kind (missing required fields
// allowed, nesting up to `maxNestingDepth`) and written again without one
// required field that is set: the `pick`-th of them, counted depth first
// and taken modulo their number. Empty when the bytes do not parse or no
// required field is set.
QByteArray WithoutRequiredField(const QByteArray& bytes, const google::protobuf::MessageLite& type,
                                unsigned pick = 0, int maxNestingDepth = 4096);

}  // namespace TestDamage

/*
 * Spoils serialized protobuf values in place in an SQL table. DamageRows works out a replacement
 * for each matching row first, then writes them back by rowid through a second query. To drop a
 * required field it calls WithoutRequiredField, which parses the bytes, clears one field through
 * reflection and serializes the rest.
 */
#include "DamagedRows.h"

#include <memory>
#include <utility>
#include <vector>

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QVariant>

#include <google/protobuf/message.h>

#include "ProtoParse.h"

namespace TestDamage {

QByteArray WithoutRequiredField(const QByteArray& bytes, const google::protobuf::MessageLite& type, unsigned pick,
                                int maxNestingDepth)
{
    using google::protobuf::FieldDescriptor;
    using google::protobuf::Message;
    std::unique_ptr<google::protobuf::MessageLite> parsed(type.New());
    auto* top = dynamic_cast<Message*>(parsed.get());
    if (!top || !ProtoParse::PartialFromArray(*top, bytes.constData(), size_t(bytes.size()), maxNestingDepth))
        return QByteArray();
    // Every set required field, depth first, walked with a stack of its
    // own (stored trees nest thousands of levels).
    std::vector<std::pair<Message*, const FieldDescriptor*>> required;
    std::vector<Message*> stack{top};
    while (!stack.empty()) {
        Message* message = stack.back();
        stack.pop_back();
        const google::protobuf::Reflection* reflection = message->GetReflection();
        std::vector<const FieldDescriptor*> fields;
        // ListFields gives only fields that are set, so each one collected can be cleared and
        // MutableMessage below creates no new submessage.
        reflection->ListFields(*message, &fields);
        std::vector<Message*> nested;
        for (const FieldDescriptor* field : fields) {
            if (field->is_required())
                required.emplace_back(message, field);
            if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
                continue;
            if (field->is_repeated()) {
                for (int i = 0, n = reflection->FieldSize(*message, field); i < n; ++i)
                    nested.push_back(reflection->MutableRepeatedMessage(message, field, i));
            } else {
                nested.push_back(reflection->MutableMessage(message, field));
            }
        }
        // Pushed in reverse because the stack pops from the back: children A, B go on as B, A, so
        // A's subtree is finished before B.
        stack.insert(stack.end(), nested.rbegin(), nested.rend());
    }
    if (required.empty())
        return QByteArray();
    // With three set fields, pick 4 takes index 4 % 3 = 1, the second; the empty check above rules
    // out a zero divisor.
    const auto& victim = required[pick % required.size()];
    victim.first->GetReflection()->ClearField(victim.first, victim.second);
    return QByteArray::fromStdString(top->SerializePartialAsString());
}

int DamageRows(const QSqlDatabase& db, const QString& table, const QString& column, const QString& where,
               Damage damage, const google::protobuf::MessageLite& type)
{
    QSqlQuery rows(db);
    if (!rows.exec(QStringLiteral("SELECT rowid, ") + column + QStringLiteral(" FROM ") + table
                   + QStringLiteral(" WHERE ") + where))
        return 0;
    // Collected in full before the first UPDATE, so the SELECT never walks a table that is
    // changing under it.
    QList<QPair<qint64, QByteArray>> damaged;
    std::unique_ptr<google::protobuf::MessageLite> probe(type.New());
    while (rows.next()) {
        const QByteArray bytes = rows.value(1).toByteArray();
        // Kept for Garbage, and for CutShort when no prefix qualifies. Every byte has its varint
        // continuation bit set, so the first tag never ends.
        QByteArray spoilt = QByteArray(8, '\xff');
        switch (damage) {
        case Damage::CutShort: {
            // The longest prefix of at most half the value that no longer
            // parses (a cut between two fields would still parse).
            int length = bytes.size() / 2;
            // A 100-byte value is tried at 50 bytes, then 49 and so on; one under 2 bytes starts
            // at 0 and skips the loop.
            while (length > 0 && ProtoParse::PartialFromArray(*probe, bytes.constData(), size_t(length)))
                --length;
            if (length > 0)
                spoilt = bytes.left(length);
            break;
        }
        case Damage::Garbage:
            break;
        case Damage::Emptied:
            spoilt = QByteArray("");
            break;
        case Damage::RequiredFieldDropped:
            spoilt = WithoutRequiredField(bytes, type);
            // This continues the row loop, not the switch, so the row is neither rewritten nor
            // counted.
            if (spoilt.isEmpty())
                continue;
            break;
        }
        damaged.append({rows.value(0).toLongLong(), spoilt});
    }
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + column
                   + QStringLiteral(" = :bytes WHERE rowid = :rowid"));
    int changed = 0;
    for (const auto& row : damaged) {
        update.bindValue(QStringLiteral(":bytes"), row.second);
        update.bindValue(QStringLiteral(":rowid"), row.first);
        changed += update.exec() ? 1 : 0;
    }
    return changed;
}

}  // namespace TestDamage

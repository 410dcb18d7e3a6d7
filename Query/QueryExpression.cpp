/*
 * Implements comparisons and their AND/OR combinations as a tree in which collecting columns,
 * renaming, printing, copying and negating all recurse from a BooleanExpression through its
 * operands to the EvalExpressions at the leaves. Equality checks the dynamic class before each
 * unchecked cast, and ignores the order of a combination's operands. Negation works in place:
 * leaves swap their operator through a table, while combinations swap AND and OR. The functions at
 * the end build a leaf from a protobuf field and its definition.
 */
#include "QueryExpression.h"

#include <typeinfo>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "Record.pb.h"
#include "Utf8Text.h"

namespace {

// One row of the negation table: an operator, what it turns into, and how the operator's case is
// compared. A "like" in lower case matches its row and becomes "NOT LIKE", in the table's
// spelling.
struct Opposite {
    const char* op;
    const char* opposite;
    Qt::CaseSensitivity match;
};

// The first matching row decides.
const Opposite kOpposites[] = {
    {"=", "!=", Qt::CaseSensitive},           {"!=", "=", Qt::CaseSensitive},
    {"LIKE", "NOT LIKE", Qt::CaseInsensitive}, {"NOT LIKE", "LIKE", Qt::CaseInsensitive},
    {"IS", "IS NOT", Qt::CaseInsensitive},     {"IS NOT", "IS", Qt::CaseInsensitive},
    {">", "<=", Qt::CaseSensitive},           {">=", "<", Qt::CaseSensitive},
    {"<", ">=", Qt::CaseSensitive},           {"<=", ">", Qt::CaseSensitive},
    {"IN", "NOT IN", Qt::CaseSensitive},      {"NOT IN", "IN", Qt::CaseSensitive},
};

}  // namespace

// ---- EvalExpression

void EvalExpression::CollectColumnRefs(QList<ColumnRef>& refs) const
{
    // Only a left side that is itself a ColumnRef is collected. Another kind of term there, such
    // as SecondsSinceEpoch, adds nothing, although RenameSource does reach it.
    if (const auto* column = dynamic_cast<const ColumnRef*>(left.get()))
        refs.append(*column);
    if (right)
        right->CollectColumnRefs(refs);
}

void EvalExpression::RenameSource(const QString& oldAlias, const QString& newAlias)
{
    if (left)
        left->RenameSource(oldAlias, newAlias);
    if (right)
        right->RenameSource(oldAlias, newAlias);
}

QString EvalExpression::ToString() const
{
    const QString leftText = left ? left->ToString() : QString();
    QString rightText = right ? right->ToString() : QString();
    // dynamic_cast of a null pointer gives null, so a missing right side gets no parentheses. A
    // numeric list of 1 and 2 prints as "t.Id IN (1, 2)", and an empty list as "t.Id IN ()".
    if (dynamic_cast<const InRightExpression*>(right.get()))
        rightText = QLatin1Char('(') + rightText + QLatin1Char(')');
    return leftText + QLatin1Char(' ') + op + QLatin1Char(' ') + rightText;
}

std::unique_ptr<EvalTerm> EvalExpression::Clone() const
{
    return std::make_unique<EvalExpression>(left ? left->Clone() : nullptr, op, right ? right->Clone() : nullptr);
}

bool EvalExpression::Equals(const EvalTerm& other) const
{
    // Goes by way of QueryExpression so that both ways of comparing share EqualsExpression, which
    // makes the final cast to EvalExpression.
    return EqualsExpression(static_cast<const QueryExpression&>(other));
}

bool EvalExpression::EqualsExpression(const QueryExpression& other) const
{
    const auto& expression = static_cast<const EvalExpression&>(other);
    return TermsEqual(expression.left.get(), left.get()) && TermsEqual(expression.right.get(), right.get());
}

void EvalExpression::Negate()
{
    for (const Opposite& row : kOpposites) {
        if (op.compare(QLatin1String(row.op), row.match) == 0) {
            op = QLatin1String(row.opposite);
            // Stopping at the first match is essential: "=" has just become "!=", and the next row
            // would turn it back.
            return;
        }
    }
}

// ---- BooleanExpression

void BooleanExpression::CollectColumnRefs(QList<ColumnRef>& refs) const
{
    // The operands are used without a null check throughout this class, so a BooleanExpression
    // must not be given a null one.
    for (const auto& operand : operands)
        operand->CollectColumnRefs(refs);
}

void BooleanExpression::RenameSource(const QString& oldAlias, const QString& newAlias)
{
    for (const auto& operand : operands)
        operand->RenameSource(oldAlias, newAlias);
}

QString BooleanExpression::ToString() const
{
    QStringList texts;
    for (const auto& operand : operands)
        texts << operand->ToString();
    // The parentheses are always written, so a nested combination keeps its grouping: "(a = 1 AND
    // (b = 2 OR c = 3))".
    return QLatin1Char('(') + texts.join(QLatin1Char(' ') + op + QLatin1Char(' ')) + QLatin1Char(')');
}

std::unique_ptr<EvalTerm> BooleanExpression::Clone() const
{
    std::vector<std::unique_ptr<QueryExpression>> copies;
    for (const auto& operand : operands) {
        std::unique_ptr<EvalTerm> copy = operand->Clone();
        // Clone returns an EvalTerm pointer, but the copy of an operand is again a
        // QueryExpression, so the downcast holds. release() passes ownership on to the new vector
        // element.
        copies.emplace_back(static_cast<QueryExpression*>(copy.release()));
    }
    return std::make_unique<BooleanExpression>(std::move(copies), op);
}

bool BooleanExpression::Equals(const EvalTerm& other) const
{
    return OperandsEqual(static_cast<const BooleanExpression&>(other));
}

bool BooleanExpression::EqualsExpression(const QueryExpression& other) const
{
    return OperandsEqual(static_cast<const BooleanExpression&>(other));
}

bool BooleanExpression::OperandsEqual(const BooleanExpression& other) const
{
    // With equal counts, finding a separate partner for each of this side's operands also uses up
    // the other side's, so one pass is enough.
    if (operands.size() != other.operands.size())
        return false;
    // Marks operands already paired, so that duplicates count: A, A, B against A, B, B fails,
    // because the second A finds no free partner.
    std::vector<bool> matched(other.operands.size(), false);
    for (const auto& a : operands) {
        bool found = false;
        for (size_t j = 0; j < other.operands.size() && !found; ++j) {
            const QueryExpression& b = *other.operands[j];
            // The typeid test must come before EqualsExpression, which casts to its own class
            // without checking.
            if (!matched[j] && typeid(b) == typeid(*a) && b.EqualsExpression(*a)) {
                matched[j] = true;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// De Morgan's rule: (a = 1 AND b > 2) becomes (a != 1 OR b <= 2). Nested combinations are negated
// the same way by the recursion.
void BooleanExpression::Negate()
{
    for (const auto& operand : operands)
        operand->Negate();
    if (op == QueryWords::Or)
        op = QueryWords::And;
    else if (op == QueryWords::And)
        op = QueryWords::Or;
}

// ---- building from field definitions

std::unique_ptr<ColumnRef> CreateColumnRef(const QString& alias, const q4pb::FieldMetadata& field)
{
    return std::make_unique<ColumnRef>(alias, Utf8Text(field.field_name()));
}

// The definition alone decides which value is read, whatever `field` actually holds. Protobuf
// getters return the default for an unset value, so a missing INT compares against 0. The result
// is null for an unhandled storage type, which the caller must check.
std::unique_ptr<EvalExpression> CreateEvalExpressionForField(const QString& alias, const q4pb::FieldMetadata& definition,
                                                             const QString& op, const q4pb::Field& field)
{
    std::unique_ptr<EvalTerm> value;
    switch (definition.value_storage_type()) {
    case q4pb::FieldMetadata::INT:
        value = std::make_unique<NumericValue>(QVariant(qint32(field.value_int())));
        break;
    case q4pb::FieldMetadata::LONG:
        // The cast picks QVariant's 64-bit constructor whichever C++ type protobuf uses for int64.
        value = std::make_unique<NumericValue>(QVariant(qint64(field.value_long())));
        break;
    case q4pb::FieldMetadata::FLOAT:
        value = std::make_unique<NumericValue>(QVariant(field.value_float()));
        break;
    case q4pb::FieldMetadata::DOUBLE:
        value = std::make_unique<NumericValue>(QVariant(field.value_double()));
        break;
    case q4pb::FieldMetadata::STRING:
    case q4pb::FieldMetadata::LARGE_TEXT:
        value = std::make_unique<StringValue>(Utf8Text(field.value_string()));
        break;
    case q4pb::FieldMetadata::GUID:
        value = std::make_unique<GuidValue>(GuidHelper::FromProto(field.value_guid()));
        break;
    case q4pb::FieldMetadata::TIMESTAMP:
        value = std::make_unique<DateTimeValue>(DateTimeHelper::Convert(field.value_timestamp()));
        break;
    case q4pb::FieldMetadata::UNSIGNED_INT:
        value = std::make_unique<NumericValue>(QVariant(quint32(field.value_unsigned_int())));
        break;
    default:
        KIVlog::log(KIVlog::General, KIVlog::Error,
                    QStringLiteral("unhandled field storage type - %1").arg(int(definition.value_storage_type())));
        return nullptr;
    }
    return std::make_unique<EvalExpression>(CreateColumnRef(alias, definition), op, std::move(value));
}

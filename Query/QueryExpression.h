#pragma once

// Boolean expressions of a record query: comparisons (EvalExpression) and
// their AND/OR combinations (BooleanExpression). Each owns its terms.

#include <memory>
#include <vector>

#include "EvalTerm.h"

namespace q4pb {
class Field;
class FieldMetadata;
}  // namespace q4pb

class QueryExpression : public EvalTerm {
public:
    // Turns the expression into its negation, in place.
    virtual void Negate() = 0;
    // Presumes `other` is of this expression's own class.
    virtual bool EqualsExpression(const QueryExpression& other) const = 0;
};

// left operator right. The operators of the query language: "=", "!=",
// "<", "<=", ">", ">=", "LIKE", "NOT LIKE", "IS", "IS NOT", "IN", "NOT IN"
// and "~=" (a LIKE).
class EvalExpression : public QueryExpression {
public:
    EvalExpression(std::unique_ptr<EvalTerm> left, QString op, std::unique_ptr<EvalTerm> right)
        : left(std::move(left)), op(std::move(op)), right(std::move(right))
    {
    }

    // The left term when it is a column reference, then the right term's.
    void CollectColumnRefs(QList<ColumnRef>& refs) const override;
    void RenameSource(const QString& oldAlias, const QString& newAlias) override;
    // left + " " + op + " " + right, a list or subquery on the right in
    // parentheses.
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    // Equal terms on both sides; the operators are not compared.
    bool Equals(const EvalTerm& other) const override;
    bool EqualsExpression(const QueryExpression& other) const override;
    // The operator becomes its opposite; one without an opposite ("~=")
    // stays.
    void Negate() override;

    std::unique_ptr<EvalTerm> left;
    QString op;
    std::unique_ptr<EvalTerm> right;
};

// The operands joined by "AND" or "OR".
class BooleanExpression : public QueryExpression {
public:
    BooleanExpression(std::vector<std::unique_ptr<QueryExpression>> operands, QString op)
        : operands(std::move(operands)), op(std::move(op))
    {
    }

    void CollectColumnRefs(QList<ColumnRef>& refs) const override;
    void RenameSource(const QString& oldAlias, const QString& newAlias) override;
    // "(" + operands joined by " " + op + " " + ")".
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    bool EqualsExpression(const QueryExpression& other) const override;
    // Negates every operand, then AND becomes OR and OR becomes AND.
    void Negate() override;
    // The same operands in any order, each matched once; the operators are
    // not compared.
    bool OperandsEqual(const BooleanExpression& other) const;

    std::vector<std::unique_ptr<QueryExpression>> operands;
    QString op;
};

// A new reference to the field definition's column under `alias`.
std::unique_ptr<ColumnRef> CreateColumnRef(const QString& alias, const q4pb::FieldMetadata& field);

// alias.column op value, the value read from `field` by the column's
// storage type. BYTES and unknown types log an error and give nothing.
std::unique_ptr<EvalExpression> CreateEvalExpressionForField(const QString& alias, const q4pb::FieldMetadata& definition,
                                                             const QString& op, const q4pb::Field& field);

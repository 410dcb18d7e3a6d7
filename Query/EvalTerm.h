#pragma once

// The terms of an in-memory record query: literal values and lists, column
// references, functions over columns, hierarchy tests and seconds since the
// epoch. Comparisons and their AND/OR combinations are in QueryExpression.h,
// the query itself in RecordTableQuery.h.
//
// Ownership: every term owns the terms it holds (std::unique_ptr); Clone
// gives a new deep copy the caller owns. Terms are plain objects used by one
// thread at a time; only Negate and RenameSource change them after they are
// built.
//
// ToString gives the query language text of a term, not SQL; the SQL is
// RecordTableQuerySqlBuilder's.

#include <memory>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

class ColumnRef;

// The shared words of the query language, made when the library loads.
namespace QueryWords {
extern const QString And;
extern const QString Or;
extern const QString Asc;
extern const QString Desc;
}  // namespace QueryWords

class EvalTerm {
public:
    virtual ~EvalTerm() = default;
    // Appends copies of the column references the term holds.
    virtual void CollectColumnRefs(QList<ColumnRef>& refs) const = 0;
    // Every column reference whose alias is exactly oldAlias gets newAlias.
    virtual void RenameSource(const QString& oldAlias, const QString& newAlias) = 0;
    virtual QString ToString() const = 0;
    virtual std::unique_ptr<EvalTerm> Clone() const = 0;
    // Presumes `other` is of this term's own class (see TermsEqual).
    virtual bool Equals(const EvalTerm& other) const = 0;
};

// Equal dynamic classes and a.Equals(b). Two missing terms are equal.
bool TermsEqual(const EvalTerm* a, const EvalTerm* b);

// The terms the text form puts in parentheses on the right of IN: the lists
// and subqueries.
class InRightExpression : public EvalTerm {
};

// ---- values

class Value : public EvalTerm {
public:
    void CollectColumnRefs(QList<ColumnRef>&) const override {}
    void RenameSource(const QString&, const QString&) override {}
};

class StringValue : public Value {
public:
    explicit StringValue(QString text) : text(std::move(text)) {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    QString text;
};

class GuidValue : public Value {
public:
    explicit GuidValue(const QUuid& id) : id(id) {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    QUuid id;
};

// `number` holds a numeric type (int, unsigned int, 64-bit int, float,
// double).
class NumericValue : public Value {
public:
    explicit NumericValue(QVariant number) : number(std::move(number)) {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    QVariant number;
};

class DateTimeValue : public Value {
public:
    explicit DateTimeValue(const QDateTime& time) : time(time) {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    QDateTime time;
};

// The current time, as the database knows it.
class NowValue : public Value {
public:
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm&) const override { return true; }
};

// SQL NULL.
class NullValue : public Value {
public:
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm&) const override { return true; }
};

// ---- literal lists

class ListQuery : public InRightExpression {
public:
    void CollectColumnRefs(QList<ColumnRef>&) const override {}
    void RenameSource(const QString&, const QString&) override {}
};

class StringListQuery : public ListQuery {
public:
    explicit StringListQuery(QStringList values = {}) : values(std::move(values)) {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    QStringList values;
};

class GuidListQuery : public ListQuery {
public:
    explicit GuidListQuery(QList<QUuid> values = {}) : values(std::move(values)) {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    QList<QUuid> values;
};

class NumericListQuery : public ListQuery {
public:
    explicit NumericListQuery(QVariantList values = {}) : values(std::move(values)) {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;
    QVariantList values;
};

// ---- selected columns

// A column of the result. asName, when set, names it in the result.
class ColumnVar {
public:
    virtual ~ColumnVar() = default;
    virtual std::unique_ptr<ColumnVar> CloneVar() const = 0;
    virtual QString ToString() const = 0;
    QString asName;
};

// A column of a source alias; the alias may be empty.
class ColumnRef : public EvalTerm, public ColumnVar {
public:
    ColumnRef(QString alias, QString column) : alias(std::move(alias)), column(std::move(column)) {}
    ColumnRef(const ColumnRef& other) = default;
    ColumnRef& operator=(const ColumnRef& other) = default;

    void CollectColumnRefs(QList<ColumnRef>& refs) const override { refs.append(*this); }
    void RenameSource(const QString& oldAlias, const QString& newAlias) override;
    // "alias.column", or the column alone without an alias.
    QString ToString() const override;
    // A new reference of the same alias and column; the as-name stays behind.
    std::unique_ptr<EvalTerm> Clone() const override;
    std::unique_ptr<ColumnVar> CloneVar() const override;
    bool Equals(const EvalTerm& other) const override;

    QString alias;
    QString column;
};

// function(DISTINCT? argument, ...): selectable only.
class ColumnFunction : public ColumnVar {
public:
    ColumnFunction(QString function, std::vector<std::unique_ptr<ColumnRef>> arguments, bool distinct = false)
        : distinct(distinct), function(std::move(function)), arguments(std::move(arguments))
    {
    }
    std::unique_ptr<ColumnVar> CloneVar() const override;
    QString ToString() const override;

    bool distinct;
    QString function;
    std::vector<std::unique_ptr<ColumnRef>> arguments;
};

// ---- special terms

// Membership in the subtrees of `nodes` of a nested-set directory table.
class HierarchyQuery : public EvalTerm {
public:
    HierarchyQuery(bool inclusive, QString table, QList<QUuid> nodes)
        : inclusive(inclusive), table(std::move(table)), nodes(std::move(nodes))
    {
    }
    void CollectColumnRefs(QList<ColumnRef>&) const override {}
    void RenameSource(const QString&, const QString&) override {}
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;

    bool inclusive;  // a node counts as inside itself
    QString table;
    QList<QUuid> nodes;
};

// A time column, or the current time, as seconds since the epoch.
class SecondsSinceEpoch : public EvalTerm {
public:
    SecondsSinceEpoch() : now(true) {}
    explicit SecondsSinceEpoch(std::unique_ptr<ColumnRef> column) : now(false), column(std::move(column)) {}
    void CollectColumnRefs(QList<ColumnRef>& refs) const override;
    void RenameSource(const QString& oldAlias, const QString& newAlias) override;
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    bool Equals(const EvalTerm& other) const override;

    bool now;
    std::unique_ptr<ColumnRef> column;  // the time column when not now
};

#pragma once

// A record-table query held in memory: its sources (aliases bound to table
// identifiers), selected columns, joins, filter, grouping, ordering and row
// limit. The record-table store translates it with
// RecordTableQuerySqlBuilder and fills a RecordTableQueryResult.
//
// The query owns everything it holds except the sources map, which holds
// plain values. Builders set the fields directly.

#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include "QueryExpression.h"
#include "Record.pb.h"

class KivQuery {
public:
    virtual ~KivQuery() = default;
    virtual QString ToString() const = 0;
};

class KivQueryResult {
public:
    virtual ~KivQueryResult() = default;
    // Whether the result holds only part of what the query matched.
    virtual bool IsPartial() const = 0;
};

class RecordTableQuery : public InRightExpression, public KivQuery {
public:
    // kind 1 LEFT, 2 INNER, any other a cross join.
    struct Join {
        int kind = 0;
        QString alias;
        std::unique_ptr<QueryExpression> on;  // may be missing
    };
    // term: a column reference, written with its direction.
    struct OrderTerm {
        std::unique_ptr<EvalTerm> term;
        QString direction;  // "ASC" or "DESC"
    };
    struct GroupTerm {
        std::unique_ptr<EvalTerm> term;
    };
    struct LimitClause {
        int limit = 0;
        int offset = 0;
        bool hasOffset = false;
    };

    RecordTableQuery() = default;

    // The ON expressions in order, then the where expression.
    void CollectColumnRefs(QList<ColumnRef>& refs) const override;
    // Renames the alias everywhere but in the sources map, then removes
    // joins that have become duplicates (the last of each run stays).
    void RenameSource(const QString& oldAlias, const QString& newAlias) override;
    // The query language text: "IN FIRM ... SOURCES ... SELECT ... FROM ...".
    QString ToString() const override;
    std::unique_ptr<EvalTerm> Clone() const override;
    std::unique_ptr<RecordTableQuery> CloneQuery() const;
    // A query never equals anything, itself included.
    bool Equals(const EvalTerm&) const override { return false; }

    QUuid firmId;
    QUuid projectId;  // written after " STREAM " in the text
    QUuid versionId;
    bool distinct = false;
    QHash<QString, QUuid> sources;
    std::vector<std::unique_ptr<ColumnVar>> columns;  // none: whole records
    QString primaryAlias;
    std::vector<std::unique_ptr<Join>> joins;
    std::unique_ptr<QueryExpression> where;
    std::vector<std::unique_ptr<OrderTerm>> orderTerms;
    std::unique_ptr<LimitClause> limit;
    std::vector<std::unique_ptr<GroupTerm>> groupTerms;
};

class RecordTableQueryResult : public KivQueryResult {
public:
    bool IsPartial() const override { return false; }

    q4pb::RecordMetadata metadata;
    QList<q4pb::Record> rows;
};

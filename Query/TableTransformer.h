#pragma once

// Carries one table transformation out on a stored record table: one
// "ALTER TABLE" statement (MySQL syntax) run on the calling thread's
// connection to the project's record-table database, inside the thread's
// open manager transaction if there is one. The store applies each
// transformation with the transformer of its class, made with the store's
// persistence manager and naming mode; transformers keep no state between
// calls.

#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include "PersistenceManagerResult.h"
#include "Record.pb.h"
#include "SqlStatement.h"
#include "TableTransformation.h"

class PersistenceManager_SQL;

class TableTransformer {
public:
    TableTransformer(PersistenceManager_SQL* persistenceManager, bool versionedTableNames)
        : persistenceManager(persistenceManager), versionedTableNames(versionedTableNames)
    {
    }
    virtual ~TableTransformer() = default;

    // A transformation of another class than the transformer's fails
    // without running anything. The firm is not used.
    virtual PersistenceManagerResult Apply(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                           q4pb::RecordMetadata definition,
                                           QSharedPointer<TableTransformation> transformation) = 0;

    // Prepares and runs the statement; the table name is not used.
    PersistenceManagerResult executeStatement(const QUuid& projectId, const QString& tableName,
                                              const QString& statement);

    PersistenceManager_SQL* persistenceManager;  // not owned
    bool versionedTableNames;

protected:
    // Runs a built statement; a refused one fails with its reason, logged.
    PersistenceManagerResult run(const QUuid& projectId, const QString& tableName, const SqlStatement& statement);
    // Fails when the transformation is missing or has no column.
    static PersistenceManagerResult wrongTransformation(const char* transformer);
};

// The transformer of one transformation class: checks the class, names the
// table, and runs the statement its subclass builds.
template <class Transformation>
class ColumnTransformer : public TableTransformer {
public:
    using TableTransformer::TableTransformer;
    PersistenceManagerResult Apply(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                   q4pb::RecordMetadata definition,
                                   QSharedPointer<TableTransformation> transformation) override;

protected:
    virtual SqlStatement Statement(const q4pb::RecordMetadata& definition, const QUuid& versionId,
                                   const QString& tableName, const Transformation& change) const = 0;
    virtual const char* Name() const = 0;
};

// "ALTER TABLE t MODIFY COLUMN c <new type>", the stored capacity kept.
class ColumnTypeTransformer : public ColumnTransformer<ColumnTypeTransformation> {
public:
    using ColumnTransformer::ColumnTransformer;

protected:
    SqlStatement Statement(const q4pb::RecordMetadata& definition, const QUuid& versionId, const QString& tableName,
                           const ColumnTypeTransformation& change) const override;
    const char* Name() const override { return "ColumnTypeTransformer"; }
};

// "ALTER TABLE t MODIFY COLUMN c VARCHAR(<new capacity>)".
class ColumnStringSizeTransformer : public ColumnTransformer<ColumnStringSizeTransformation> {
public:
    using ColumnTransformer::ColumnTransformer;

protected:
    SqlStatement Statement(const q4pb::RecordMetadata& definition, const QUuid& versionId, const QString& tableName,
                           const ColumnStringSizeTransformation& change) const override;
    const char* Name() const override { return "ColumnStringSizeTransformer"; }
};

// "ALTER TABLE t ADD c <type>".
class ColumnAdditionTransformer : public ColumnTransformer<ColumnAdditionTransformation> {
public:
    using ColumnTransformer::ColumnTransformer;

protected:
    SqlStatement Statement(const q4pb::RecordMetadata& definition, const QUuid& versionId, const QString& tableName,
                           const ColumnAdditionTransformation& change) const override;
    const char* Name() const override { return "ColumnAdditionTransformer"; }
};

// "ALTER TABLE t CHANGE COLUMN old new <stored type>".
class ColumnNameTransformer : public ColumnTransformer<ColumnNameTransformation> {
public:
    using ColumnTransformer::ColumnTransformer;

protected:
    SqlStatement Statement(const q4pb::RecordMetadata& definition, const QUuid& versionId, const QString& tableName,
                           const ColumnNameTransformation& change) const override;
    const char* Name() const override { return "ColumnNameTransformer"; }
};

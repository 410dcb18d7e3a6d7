#pragma once

// What the query translation needs of the record-table store: the SQL name
// and the stored definition of a registered table, and the database
// flavour. The store implements it; Query does not link the store.

#include <QString>
#include <QUuid>

#include "DatabaseFlavor.h"
#include "PersistenceManagerResult.h"
#include "Record.pb.h"

class RecordTableQueryStore {
public:
    virtual ~RecordTableQueryStore() = default;

    // The table's SQL name (raw, unquoted) in the scope.
    virtual QString GetRecordTableName(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                       const QUuid& tableId) = 0;
    // The stored definition of a registered table; fails, leaving
    // `definition` untouched, when the table is not registered.
    virtual PersistenceManagerResult GetRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                    const QUuid& firmId, const QUuid& tableId,
                                                    q4pb::RecordMetadata& definition) = 0;
    // The SQL name (raw) of the table of a stored definition.
    virtual QString GetRecordTableNameForMetadata(const QUuid& versionId, q4pb::RecordMetadata definition) = 0;
    virtual DatabaseFlavor GetDatabaseFlavor() = 0;
};

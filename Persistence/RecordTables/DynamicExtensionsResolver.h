#pragma once

// Extensions of record kinds that a project defines at run time, without
// changing the kinds' definitions:
// - a "Static Extensions" row links the records of a source kind to the
//   rows of a look-up table whose index column holds the value one column
//   of the source record holds;
// - an "Instance Extensions" row gives the records of a source kind that
//   hold a given value in a given column an attributes table, whose rows
//   carry the extended record's instance id.
//
// Every answer comes as stored messages and as record objects made by the
// record factory. Results are values: the record objects are shared
// pointers, so nothing is left for the caller to delete.

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QString>
#include <QUuid>

#include "ExtensionKinds.h"
#include "Record.h"

class RefreshHandler;

using StaticExtensionRecordPtr = QExplicitlySharedDataPointer<StaticExtensionRecord>;
using InstanceExtensionRecordPtr = QExplicitlySharedDataPointer<InstanceExtensionRecord>;

// A definition row with the rows it brings.
struct ExtensionMatchProto {
    q4pb::Record definition;
    QList<q4pb::Record> rows;
};

struct StaticExtensionMatch {
    StaticExtensionRecordPtr definition;
    QList<RecordPtr> rows;
};

struct InstanceExtensionMatch {
    InstanceExtensionRecordPtr definition;
    QList<RecordPtr> rows;
};

// An instance extension definition row with its attributes table's definition.
struct AttributesTableProto {
    q4pb::Record definition;
    q4pb::RecordMetadata table;
};

struct InstanceAttributesTable {
    InstanceExtensionRecordPtr definition;
    q4pb::RecordMetadata table;
};

// The interface the record factory keeps a slot for. Every query operation
// takes the firm, the project and the project version, then a record, a
// canonical name or a canonical type; none fails as a whole: what cannot be
// answered is logged and left out. Composite operations call their parts
// through these virtual operations.
class DynamicExtensionsResolver {
public:
    virtual ~DynamicExtensionsResolver() = default;

    virtual QList<StaticExtensionMatch> getStaticExtensionRecordsForRecord(const QUuid& firmId, const QUuid& projectId,
                                                                           const QUuid& versionId,
                                                                           const Record& record) = 0;
    virtual QList<ExtensionMatchProto> getStaticExtensionsForRecord(const QUuid& firmId, const QUuid& projectId,
                                                                    const QUuid& versionId, const Record& record) = 0;
    virtual QList<StaticExtensionRecordPtr> getStaticExtensionDefinitionRecords(const QUuid& firmId,
                                                                                const QUuid& projectId,
                                                                                const QUuid& versionId,
                                                                                const QString& canonicalName) = 0;
    virtual QList<q4pb::Record> getStaticExtensionDefinitions(const QUuid& firmId, const QUuid& projectId,
                                                              const QUuid& versionId,
                                                              const QString& canonicalName) = 0;
    virtual QList<StaticExtensionRecordPtr> getStaticExtensionDefinitionRecordsForType(const QUuid& firmId,
                                                                                       const QUuid& projectId,
                                                                                       const QUuid& versionId,
                                                                                       const QString& type) = 0;
    virtual QList<q4pb::Record> getStaticExtensionDefinitionsForType(const QUuid& firmId, const QUuid& projectId,
                                                                     const QUuid& versionId, const QString& type) = 0;
    virtual QList<StaticExtensionMatch> getStaticExtensionRecords(const QUuid& firmId, const QUuid& projectId,
                                                                  const QUuid& versionId,
                                                                  const QString& canonicalName) = 0;
    virtual QList<ExtensionMatchProto> getStaticExtensions(const QUuid& firmId, const QUuid& projectId,
                                                           const QUuid& versionId, const QString& canonicalName) = 0;
    virtual QList<StaticExtensionMatch> getStaticExtensionRecordsForType(const QUuid& firmId, const QUuid& projectId,
                                                                         const QUuid& versionId,
                                                                         const QString& type) = 0;
    virtual QList<ExtensionMatchProto> getStaticExtensionsForType(const QUuid& firmId, const QUuid& projectId,
                                                                  const QUuid& versionId, const QString& type) = 0;
    virtual QList<InstanceExtensionMatch> getInstanceExtensionRecords(const QUuid& firmId, const QUuid& projectId,
                                                                      const QUuid& versionId,
                                                                      const Record& record) = 0;
    virtual QList<ExtensionMatchProto> getInstanceExtensions(const QUuid& firmId, const QUuid& projectId,
                                                             const QUuid& versionId, const Record& record) = 0;
    virtual QList<InstanceAttributesTable> getInstanceExtensionMapRecords(const QUuid& firmId, const QUuid& projectId,
                                                                          const QUuid& versionId,
                                                                          const QString& canonicalName) = 0;
    virtual QList<AttributesTableProto> getInstanceExtensionMap(const QUuid& firmId, const QUuid& projectId,
                                                                const QUuid& versionId,
                                                                const QString& canonicalName) = 0;
    virtual QList<InstanceAttributesTable> getInstanceExtensionMapRecordsForType(const QUuid& firmId,
                                                                                 const QUuid& projectId,
                                                                                 const QUuid& versionId,
                                                                                 const QString& type) = 0;
    virtual QList<AttributesTableProto> getInstanceExtensionMapForType(const QUuid& firmId, const QUuid& projectId,
                                                                       const QUuid& versionId,
                                                                       const QString& type) = 0;
    // Takes ownership, deleting the handler held before.
    virtual void setRefreshHandler(RefreshHandler* handler) = 0;
    // Refreshes the project's generic definitions through the held handler.
    virtual void refresh(const QUuid& projectId) = 0;
};

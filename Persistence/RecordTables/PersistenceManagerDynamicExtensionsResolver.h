/*
 * Declares a set of extension lookups that answer from the store on each call. A lookup starts
 * from a record, a canonical name or a type, and is scoped by firm, project and version, in that
 * order. Each comes as a pair: one form returns record-side objects such as StaticExtensionMatch,
 * the other the protobuf messages for the same question. The non-virtual query helpers fetch rows
 * or column values, and toStaticExtensionMatches leads from the protobuf form to the record form.
 */
#pragma once

// The extensions resolver over the record-table store of a persistence
// manager: it reads the two extension tables and the tables they name with
// record queries, and keeps nothing between calls but its refresh handler.

#include "DynamicExtensionsResolver.h"

#include "RefreshHandlerSlot.h"

// A forward declaration is enough, because the class holds only a pointer to the manager.
class PersistenceManager;

// Results come back as plain lists with no status beside them, so a caller has no separate error
// value to test when a list is empty.
class PersistenceManagerDynamicExtensionsResolver : public DynamicExtensionsResolver {
public:
    // Explicit, so that a bare manager pointer never turns into a resolver by implicit conversion.
    // The manager has to outlive the resolver's use of it.
    explicit PersistenceManagerDynamicExtensionsResolver(PersistenceManager* persistenceManager);
    // Overrides a virtual base destructor, so deleting the resolver through a
    // DynamicExtensionsResolver pointer runs this one.
    ~PersistenceManagerDynamicExtensionsResolver() override;

    // Copying is ruled out, so the refresh handler slot stays with one resolver object.
    PersistenceManagerDynamicExtensionsResolver(const PersistenceManagerDynamicExtensionsResolver&) = delete;
    PersistenceManagerDynamicExtensionsResolver& operator=(const PersistenceManagerDynamicExtensionsResolver&) = delete;

    // Starts from a whole record rather than a name; the name and type lookups further down serve
    // callers that have no record at hand.
    QList<StaticExtensionMatch> getStaticExtensionRecordsForRecord(const QUuid& firmId, const QUuid& projectId,
                                                                   const QUuid& versionId,
                                                                   const Record& record) override;
    // The protobuf twin of the lookup above, with the same arguments; only the element type of the
    // list differs.
    QList<ExtensionMatchProto> getStaticExtensionsForRecord(const QUuid& firmId, const QUuid& projectId,
                                                            const QUuid& versionId, const Record& record) override;
    // The definition lookups return the extension records themselves, not matches.
    QList<StaticExtensionRecordPtr> getStaticExtensionDefinitionRecords(const QUuid& firmId, const QUuid& projectId,
                                                                        const QUuid& versionId,
                                                                        const QString& canonicalName) override;
    QList<q4pb::Record> getStaticExtensionDefinitions(const QUuid& firmId, const QUuid& projectId,
                                                      const QUuid& versionId, const QString& canonicalName) override;
    // Canonical name and type are both plain QString, so passing a type to the name lookup, or the
    // reverse, compiles without complaint.
    QList<StaticExtensionRecordPtr> getStaticExtensionDefinitionRecordsForType(const QUuid& firmId,
                                                                               const QUuid& projectId,
                                                                               const QUuid& versionId,
                                                                               const QString& type) override;
    QList<q4pb::Record> getStaticExtensionDefinitionsForType(const QUuid& firmId, const QUuid& projectId,
                                                             const QUuid& versionId, const QString& type) override;
    // Unlike the definition lookup for the same name, this returns matches, the element type that
    // toStaticExtensionMatches produces.
    QList<StaticExtensionMatch> getStaticExtensionRecords(const QUuid& firmId, const QUuid& projectId,
                                                          const QUuid& versionId,
                                                          const QString& canonicalName) override;
    QList<ExtensionMatchProto> getStaticExtensions(const QUuid& firmId, const QUuid& projectId, const QUuid& versionId,
                                                   const QString& canonicalName) override;
    QList<StaticExtensionMatch> getStaticExtensionRecordsForType(const QUuid& firmId, const QUuid& projectId,
                                                                 const QUuid& versionId, const QString& type) override;
    QList<ExtensionMatchProto> getStaticExtensionsForType(const QUuid& firmId, const QUuid& projectId,
                                                          const QUuid& versionId, const QString& type) override;
    // Instance extensions have their own match type on the record side, but share
    // ExtensionMatchProto with the static ones on the protobuf side.
    QList<InstanceExtensionMatch> getInstanceExtensionRecords(const QUuid& firmId, const QUuid& projectId,
                                                              const QUuid& versionId, const Record& record) override;
    QList<ExtensionMatchProto> getInstanceExtensions(const QUuid& firmId, const QUuid& projectId,
                                                     const QUuid& versionId, const Record& record) override;
    // The map lookups take no record: they return attribute tables for a canonical name, or for a
    // type in the variant below.
    QList<InstanceAttributesTable> getInstanceExtensionMapRecords(const QUuid& firmId, const QUuid& projectId,
                                                                  const QUuid& versionId,
                                                                  const QString& canonicalName) override;
    QList<AttributesTableProto> getInstanceExtensionMap(const QUuid& firmId, const QUuid& projectId,
                                                        const QUuid& versionId,
                                                        const QString& canonicalName) override;
    QList<InstanceAttributesTable> getInstanceExtensionMapRecordsForType(const QUuid& firmId, const QUuid& projectId,
                                                                         const QUuid& versionId,
                                                                         const QString& type) override;
    QList<AttributesTableProto> getInstanceExtensionMapForType(const QUuid& firmId, const QUuid& projectId,
                                                               const QUuid& versionId, const QString& type) override;
    void setRefreshHandler(RefreshHandler* handler) override;
    // Takes only the project, so a refresh is not narrowed to one firm or version.
    void refresh(const QUuid& projectId) override;

    // The rows of the table whose column equals any of the values, in result
    // order; nothing (and no query) for no values.
    QList<q4pb::Record> queryRecordsByFieldValues(const QUuid& firmId, const QUuid& projectId, const QUuid& versionId,
                                                  const QUuid& tableId, const q4pb::FieldMetadata& field,
                                                  const QList<q4pb::Field>& values);
    // Every distinct value the column holds in the table of the version.
    QList<q4pb::Field> queryDistinctFieldValues(const QUuid& firmId, const QUuid& projectId, const QUuid& versionId,
                                                const QUuid& tableId, const q4pb::FieldMetadata& field);
    // Needs the firm, project and version as well as the matches, since the protobuf list alone
    // does not carry the scope as an argument. Not part of the base interface, so it is reached
    // only through this class.
    QList<StaticExtensionMatch> toStaticExtensionMatches(const QUuid& firmId, const QUuid& projectId,
                                                         const QUuid& versionId,
                                                         const QList<ExtensionMatchProto>& matches);

private:
    // Has to stay valid while lookups can still run, as this class does not keep it alive.
    PersistenceManager* persistenceManager;  // not owned
    RefreshHandlerSlot refreshHandler;
};

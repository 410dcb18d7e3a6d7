#pragma once

// Joins the record kinds compiled into the system with the generic tables a
// project defines at run time. A process-wide registry holds every compiled
// kind (by table identifier, by noun, and the kinds registered by noun only);
// one RecordFactory per project holds that project's generic record
// definitions, read through the installed GenericRegistryResolver.
//
// Locks: the registry lock (process-wide, recursive) guards the registry, the
// table of factories and the resolver slots; each factory has a recursive
// lock of its own. The registry lock is always taken first. Kinds register
// while they hold the record-kind definition lock, which comes before both.

#include "Record.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <mutex>

// One generic table of a project, built from a row of its table registry and
// the metadata found for the row's table identifier. Each value comes with a
// presence flag: a text column is present when its field holds value_string,
// the table identifier when FMD_RMD_ID holds value_guid.
class GenericRecordDefinition {
public:
    GenericRecordDefinition() = default;
    // Reads the row at the positions of TableRegistryRecord's named field
    // definitions; a row shorter than a position reads as absent there.
    GenericRecordDefinition(const q4pb::RecordMetadata& metadata, const q4pb::Record& row);

    bool hasCanonicalType = false;
    QString canonicalType;
    bool hasCanonicalName = false;
    QString canonicalName;
    bool hasTableId = false;
    QUuid tableId;
    q4pb::RecordMetadata metadata;
    bool hasParentName = false;
    QString parentName;
    bool hasTemplateName = false;
    QString templateName;
};

using GenericRecordDefinitionMap = QHash<QString, GenericRecordDefinition>;

class RefreshHandler {
public:
    virtual void Refresh(const QUuid& projectId) = 0;
    virtual ~RefreshHandler() = default;
};

// Refreshes the factory of the project, if one exists.
class RecordFactoryRefreshHandler : public RefreshHandler {
public:
    void Refresh(const QUuid& projectId) override;
};

// Reads a project's generic record definitions; the record-table store
// implements it and the command manager installs it.
class GenericRegistryResolver {
public:
    virtual ~GenericRegistryResolver() = default;
    // Canonical name -> definition, as the project's table registry holds them.
    virtual GenericRecordDefinitionMap getGenericMap(const QUuid& firstId,
                                                     const QUuid& projectId) = 0;
    // Takes ownership, deleting the handler held before.
    virtual void setRefreshHandler(RefreshHandler* handler) = 0;
    virtual void refresh(const QUuid& projectId) = 0;
};

// Declared by the record-table store; the factory only keeps its slot.
class DynamicExtensionsResolver;

// One registered compiled kind.
struct RecordKindRegistration {
    QUuid tableId;  // the all-ones identifier for a kind registered by noun
    bool registeredByNoun = false;
    q4pb::RecordMetadata metadata;
    RecordPtr prototype;  // new records come from its NewRecordWithMetadata
    QString className;    // the prototype's run-time class, demangled
    QString noun;         // each name is present when not empty
    QString parentNoun;
    QString templateNoun;
};

class RecordFactory {
public:
    // Stores the kind under its table identifier (and under its noun when it
    // has one), replacing earlier registrations of those keys.
    static void RegisterRecordKindById(const QUuid& tableId, const q4pb::RecordMetadata& metadata,
                                       const RecordPtr& prototype, const QString& noun,
                                       const QString& parentNoun, const QString& templateNoun);
    static void RegisterRecordKind(const QUuid& tableId, const q4pb::RecordMetadata& metadata,
                                   const RecordPtr& prototype);
    // A kind without a table identifier of its own: generic tables whose
    // canonical type is the noun use its class.
    static void RegisterRecordKindByNoun(const q4pb::RecordMetadata& metadata,
                                         const RecordPtr& prototype, const QString& noun,
                                         const QString& parentNoun, const QString& templateNoun);

    // The noun relations, entered by either registration when the noun is not
    // empty: noun to parent noun when the parent noun is not empty, noun to
    // template noun when the template noun is not empty. A later registration
    // of the same noun replaces the entry.
    static bool GetParentNounForNoun(const QString& noun, QString& parentNoun);
    static bool GetTemplateNounForNoun(const QString& noun, QString& templateNoun);
    static QHash<QString, QString> ParentNounRelations();
    static QHash<QString, QString> TemplateNounRelations();
    // A copy of every registration held: the kinds by identifier, then the
    // kinds by noun. (The by-class tables have no reader; each entry carries
    // its prototype's class.)
    static QList<RecordKindRegistration> Registrations();

    // The project's factory, created (and refreshed) on first request; it
    // keeps the first identifier it was created with. Never deleted.
    static RecordFactory* GetRecordFactory(const QUuid& projectVersionId, const QUuid& projectId);

    static std::recursive_mutex& RegistryLock();
    // The resolver slots; set and read under the registry lock. The caller
    // keeps ownership.
    static void SetGenericRegistryResolver(GenericRegistryResolver* resolver);
    static GenericRegistryResolver* GetGenericRegistryResolver();
    static void SetDynamicExtensionsResolver(DynamicExtensionsResolver* resolver);
    static DynamicExtensionsResolver* GetDynamicExtensionsResolver();

    // Rereads the definitions through the installed resolver (nothing when
    // both identifiers are null, or no resolver is installed).
    void Refresh();
    void RefreshGenericDefinitions() { Refresh(); }

    // A new record of the right class filled from the message: a generic
    // table whose canonical type names a noun kind gets that kind's class
    // with the table's metadata; a compiled kind its own; anything else a
    // ForeignRecord with empty metadata. The caller holds the first reference.
    RecordPtr CreateRecord(const q4pb::Record& message);

    bool GetNameForTableId(const QUuid& tableId, QString& name);
    bool GetTableIdForName(const QString& name, QUuid& tableId);
    bool GetRecordMetadataByName(const QString& name, q4pb::RecordMetadata& metadata);
    bool GetRecordMetadataForTableId(const QUuid& tableId, q4pb::RecordMetadata& metadata);
    // Only the project's generic definitions count here.
    bool ContainsTableId(const QUuid& tableId);
    // Canonical names of the definitions of that canonical type; else the
    // text alone when it is the noun of a compiled kind; else nothing.
    QStringList GetGenericRecordDefinitions(const QString& canonicalType);

    QUuid ProjectVersionId() const { return m_projectVersionId; }
    QUuid ProjectId() const { return m_projectId; }

private:
    struct Locks;

    RecordFactory(const QUuid& projectVersionId, const QUuid& projectId);
    // Under the factory lock: the definition the index names, or by name.
    const GenericRecordDefinition* DefinitionForTableId(const QUuid& tableId) const;
    const GenericRecordDefinition* DefinitionForName(const QString& name) const;

    const QUuid m_projectVersionId;
    const QUuid m_projectId;
    GenericRecordDefinitionMap m_definitions;
    QHash<QUuid, QString> m_tableIdIndex;
    std::recursive_mutex m_lock;
};

/*
 * Finds the record class and column metadata for a table, by identifier or by name, from two
 * sources: the compiled kinds in a process-wide registry and the generic definitions of one
 * project. Registrations fill the registry; GetRecordFactory makes a project's factory and has
 * Refresh read its definitions through the installed resolver. Lookups then ask the definitions
 * first and the registry second, and CreateRecord asks the prototype it finds for a new record and
 * fills that from the message. Where both locks are needed, the factory's comes second.
 */
#include "RecordFactory.h"

#include "ForeignRecord.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "RecordMixins.h"
#include "TableRegistryRecord.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

using Registration = std::shared_ptr<const RecordKindRegistration>;

struct Registry {
    // Recursive because calls nest while it is held: RegisterRecordKind enters
    // RegisterRecordKindById, and GetRecordFactory enters Refresh.
    std::recursive_mutex lock;
    QHash<QUuid, Registration> kindsByTableId;
    QHash<QString, Registration> kindsByNoun;
    // Kinds registered by noun alone. CreateRecord reaches them through a generic table's
    // canonical type; lookups by name search kindsByNoun and do not see them.
    QHash<QString, Registration> nounKinds;
    QHash<QString, QString> parentNouns;
    QHash<QString, QString> templateNouns;
    QHash<QUuid, RecordFactory*> factories;
    GenericRegistryResolver* genericResolver = nullptr;
    DynamicExtensionsResolver* extensionsResolver = nullptr;
};

Registry& registry()
{
    // Not deleted, so registrations and lookups still find it during static destruction.
    static auto* instance = new Registry;
    return *instance;
}

QString runTimeClassName(const Record* record)
{
    if (!record)
        return QString();
    const char* mangled = typeid(*record).name();
    int status = 0;
    // Returns a malloc buffer that must go to std::free after the name is copied out. On failure
    // it is null, which free accepts, and the mangled name is used.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

Registration makeRegistration(const QUuid& tableId, bool byNoun,
                              const q4pb::RecordMetadata& metadata, const RecordPtr& prototype,
                              const QString& noun, const QString& parentNoun,
                              const QString& templateNoun)
{
    auto registration = std::make_shared<RecordKindRegistration>();
    registration->tableId = tableId;
    registration->registeredByNoun = byNoun;
    registration->metadata = metadata;
    registration->prototype = prototype;
    registration->className = runTimeClassName(prototype.data());
    registration->noun = noun;
    registration->parentNoun = parentNoun;
    registration->templateNoun = templateNoun;
    return registration;
}

// Under the registry lock.
void enterNounRelations(Registry& reg, const QString& noun, const QString& parentNoun,
                        const QString& templateNoun)
{
    if (noun.isEmpty())
        return;
    // An empty parent or template noun adds nothing and also removes nothing: registering a noun
    // again without a parent keeps the parent entered before.
    if (!parentNoun.isEmpty())
        reg.parentNouns.insert(noun, parentNoun);
    if (!templateNoun.isEmpty())
        reg.templateNouns.insert(noun, templateNoun);
}

}  // namespace

GenericRecordDefinition::GenericRecordDefinition(const q4pb::RecordMetadata& metadata_,
                                                 const q4pb::Record& row)
    : metadata(metadata_)
{
    // The row is read through a temporary record without columns. FromProto grows it to the row's
    // length, and a position beyond that reads as an empty field. The braces matter: with
    // parentheses the line would declare a function.
    Record view(q4pb::RecordMetadata{});
    view.FromProto(row);
    hasCanonicalType =
        RecordColumns::ReadText(view, TableRegistryRecord::FMD_CANONICAL_TYPE, canonicalType);
    hasCanonicalName =
        RecordColumns::ReadText(view, TableRegistryRecord::FMD_CANONICAL_NAME, canonicalName);
    hasTableId = RecordColumns::ReadGuid(view, TableRegistryRecord::FMD_RMD_ID, tableId);
    hasParentName = RecordColumns::ReadText(view, TableRegistryRecord::FMD_PARENT_NAME, parentName);
    hasTemplateName =
        RecordColumns::ReadText(view, TableRegistryRecord::FMD_TEMPLATE_NAME, templateName);
}

void RecordFactoryRefreshHandler::Refresh(const QUuid& projectId)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    // A project without a factory is skipped; its definitions are read when the factory is first
    // requested.
    if (RecordFactory* factory = reg.factories.value(projectId, nullptr))
        factory->Refresh();
}

void RecordFactory::RegisterRecordKindById(const QUuid& tableId,
                                           const q4pb::RecordMetadata& metadata,
                                           const RecordPtr& prototype, const QString& noun,
                                           const QString& parentNoun, const QString& templateNoun)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    Registration registration =
        makeRegistration(tableId, false, metadata, prototype, noun, parentNoun, templateNoun);
    // The same object goes under the identifier and, below, under the noun. If two identifiers
    // register the same noun, both remain reachable by identifier, but the noun leads to the later
    // one.
    reg.kindsByTableId.insert(tableId, registration);
    if (metadata.record_type_name() == "Comments") {
        // With fewer than four columns there is no FMD[3], so the schema default is logged
        // instead.
        const int capacity =
            metadata.field_metadata_size() > 3 ? metadata.field_metadata(3).string_column_capacity()
                                               : q4pb::FieldMetadata().string_column_capacity();
        KIVlog::log(KIVlog::General, KIVlog::Debug,
                    QStringLiteral("stored Comments table def at %1 with FMD[3] string capacity = %2")
                        .arg(QStringLiteral("0x") +
                                 QString::number(quintptr(registration.get()), 16))
                        .arg(capacity));
    }
    if (!noun.isEmpty())
        reg.kindsByNoun.insert(noun, registration);
    enterNounRelations(reg, noun, parentNoun, templateNoun);
}

void RecordFactory::RegisterRecordKind(const QUuid& tableId, const q4pb::RecordMetadata& metadata,
                                       const RecordPtr& prototype)
{
    std::lock_guard<std::recursive_mutex> locker(registry().lock);
    RegisterRecordKindById(tableId, metadata, prototype, QString(), QString(), QString());
}

void RecordFactory::RegisterRecordKindByNoun(const q4pb::RecordMetadata& metadata,
                                             const RecordPtr& prototype, const QString& noun,
                                             const QString& parentNoun,
                                             const QString& templateNoun)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    reg.nounKinds.insert(noun, makeRegistration(GuidHelper::kAllOnesId, true, metadata, prototype,
                                               noun, parentNoun, templateNoun));
    enterNounRelations(reg, noun, parentNoun, templateNoun);
}

bool RecordFactory::GetParentNounForNoun(const QString& noun, QString& parentNoun)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    const auto found = reg.parentNouns.constFind(noun);
    // parentNoun is left as it was when nothing is found; the other lookups with an output
    // parameter do the same.
    if (found == reg.parentNouns.constEnd())
        return false;
    parentNoun = found.value();
    return true;
}

bool RecordFactory::GetTemplateNounForNoun(const QString& noun, QString& templateNoun)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    const auto found = reg.templateNouns.constFind(noun);
    if (found == reg.templateNouns.constEnd())
        return false;
    templateNoun = found.value();
    return true;
}

QHash<QString, QString> RecordFactory::ParentNounRelations()
{
    std::lock_guard<std::recursive_mutex> locker(registry().lock);
    return registry().parentNouns;
}

QHash<QString, QString> RecordFactory::TemplateNounRelations()
{
    std::lock_guard<std::recursive_mutex> locker(registry().lock);
    return registry().templateNouns;
}

QList<RecordKindRegistration> RecordFactory::Registrations()
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    QList<RecordKindRegistration> all;
    // kindsByNoun is not walked: it shares its objects with this map, and a kind with a noun would
    // be listed twice. The order within each map is that of the hash, thus unspecified.
    for (const Registration& registration : qAsConst(reg.kindsByTableId))
        all.append(*registration);
    for (const Registration& registration : qAsConst(reg.nounKinds))
        all.append(*registration);
    return all;
}

RecordFactory* RecordFactory::GetRecordFactory(const QUuid& projectVersionId, const QUuid& projectId)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    // Only projectId is compared: after a request with version A, one with version B for the same
    // project gets the factory that still reads with A.
    if (RecordFactory* existing = reg.factories.value(projectId, nullptr))
        return existing;
    auto* factory = new RecordFactory(projectVersionId, projectId);
    // Runs before the factory is entered, with the registry lock held throughout, so two threads
    // cannot create two factories for one project. With no resolver installed yet, the factory
    // stays empty until a later Refresh.
    factory->Refresh();
    reg.factories.insert(projectId, factory);
    return factory;
}

std::recursive_mutex& RecordFactory::RegistryLock()
{
    return registry().lock;
}

void RecordFactory::SetGenericRegistryResolver(GenericRegistryResolver* resolver)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    reg.genericResolver = resolver;
}

GenericRegistryResolver* RecordFactory::GetGenericRegistryResolver()
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    return reg.genericResolver;
}

void RecordFactory::SetDynamicExtensionsResolver(DynamicExtensionsResolver* resolver)
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    reg.extensionsResolver = resolver;
}

DynamicExtensionsResolver* RecordFactory::GetDynamicExtensionsResolver()
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> locker(reg.lock);
    return reg.extensionsResolver;
}

RecordFactory::RecordFactory(const QUuid& projectVersionId, const QUuid& projectId)
    : m_projectVersionId(projectVersionId), m_projectId(projectId)
{
}

void RecordFactory::Refresh()
{
    Registry& reg = registry();
    std::lock_guard<std::recursive_mutex> registryLocker(reg.lock);
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (m_projectVersionId.isNull() && m_projectId.isNull())
        return;
    // Without a resolver there is nothing to read: the factory keeps what it has.
    if (!reg.genericResolver)
        return;
    // Runs the resolver with both locks held, so it must not wait for a thread that needs either.
    // The map is replaced whole: tables missing from the new one are gone, and pointers got
    // earlier from DefinitionForTableId or DefinitionForName no longer hold.
    m_definitions = reg.genericResolver->getGenericMap(m_projectVersionId, m_projectId);
    // The index leads from table identifier back to canonical name. It must be rebuilt with the
    // map, or identifiers would lead to names that are no longer there.
    m_tableIdIndex.clear();
    for (auto it = m_definitions.cbegin(); it != m_definitions.cend(); ++it)
        m_tableIdIndex.insert(it.value().tableId, it.key());
}

// The registry lock, then the factory lock.
struct RecordFactory::Locks {
    explicit Locks(std::recursive_mutex& factoryLock)
        : registryLocker(registry().lock), factoryLocker(factoryLock)
    {
    }
    // Members are constructed in declaration order, so this order is the lock order. Swapping the
    // two would take the factory lock first and could deadlock with Refresh.
    std::lock_guard<std::recursive_mutex> registryLocker;
    std::lock_guard<std::recursive_mutex> factoryLocker;
};

// Goes from identifier to canonical name to definition. The result points into m_definitions, so
// use it only while the factory lock is held.
const GenericRecordDefinition* RecordFactory::DefinitionForTableId(const QUuid& tableId) const
{
    const auto indexed = m_tableIdIndex.constFind(tableId);
    if (indexed == m_tableIdIndex.constEnd())
        return nullptr;
    const auto definition = m_definitions.constFind(indexed.value());
    return definition == m_definitions.constEnd() ? nullptr : &definition.value();
}

const GenericRecordDefinition* RecordFactory::DefinitionForName(const QString& name) const
{
    const auto definition = m_definitions.constFind(name);
    return definition == m_definitions.constEnd() ? nullptr : &definition.value();
}

// Picks the class in steps. A message whose type_id is a generic table with canonical type T gets
// the class registered by noun T, built with that table's own metadata. If there is no noun kind
// T, or the table is not generic, the identifier is looked up among the compiled kinds. If that
// fails too, or the registration has no prototype, the row becomes a ForeignRecord.
RecordPtr RecordFactory::CreateRecord(const q4pb::Record& message)
{
    Locks locks(m_lock);
    const QUuid tableId = message.has_type_id() ? GuidHelper::FromProto(message.type_id())
                                                : GuidHelper::kNullId;
    const q4pb::RecordMetadata* metadata = nullptr;
    const Record* prototype = nullptr;

    // A generic table whose canonical type is a noun kind: that kind's class.
    const GenericRecordDefinition* definition = DefinitionForTableId(tableId);
    const Registration nounKind = definition && definition->hasCanonicalType
                                      ? registry().nounKinds.value(definition->canonicalType)
                                      : nullptr;
    // Both local pointers keep their registration alive while metadata and prototype point into
    // it.
    const Registration compiled = nounKind ? nullptr : registry().kindsByTableId.value(tableId);
    if (nounKind) {
        metadata = &definition->metadata;
        prototype = nounKind->prototype.data();
    } else if (compiled) {
        metadata = &compiled->metadata;
        prototype = compiled->prototype.data();
    }

    RecordPtr record = prototype ? prototype->NewRecordWithMetadata(*metadata)
                                 : RecordPtr(new ForeignRecord(q4pb::RecordMetadata()));
    record->FromProto(message);
    return record;
}

bool RecordFactory::GetNameForTableId(const QUuid& tableId, QString& name)
{
    Locks locks(m_lock);
    // A generic definition wins over a compiled kind with the same identifier. It gives its
    // canonical name, while a compiled kind gives its noun and counts as not found without one.
    if (m_tableIdIndex.contains(tableId)) {
        name = m_tableIdIndex.value(tableId);
        return true;
    }
    const Registration compiled = registry().kindsByTableId.value(tableId);
    if (!compiled || compiled->noun.isEmpty())
        return false;
    name = compiled->noun;
    return true;
}

bool RecordFactory::GetTableIdForName(const QString& name, QUuid& tableId)
{
    Locks locks(m_lock);
    const GenericRecordDefinition* definition = DefinitionForName(name);
    // Searched only when no generic table has the name, so a project's table hides a compiled kind
    // with the same noun.
    const Registration compiled = definition ? nullptr : registry().kindsByNoun.value(name);
    if (definition || compiled)
        tableId = definition ? definition->tableId : compiled->tableId;
    return definition || compiled;
}

bool RecordFactory::GetRecordMetadataByName(const QString& name, q4pb::RecordMetadata& metadata)
{
    Locks locks(m_lock);
    const GenericRecordDefinition* definition = DefinitionForName(name);
    const Registration compiled = definition ? nullptr : registry().kindsByNoun.value(name);
    // Copied out under the locks, so the caller's metadata does not change with a later Refresh.
    if (definition || compiled)
        metadata = definition ? definition->metadata : compiled->metadata;
    return definition || compiled;
}

bool RecordFactory::GetRecordMetadataForTableId(const QUuid& tableId,
                                                q4pb::RecordMetadata& metadata)
{
    Locks locks(m_lock);
    const GenericRecordDefinition* definition = DefinitionForTableId(tableId);
    const Registration compiled = definition ? nullptr : registry().kindsByTableId.value(tableId);
    if (definition || compiled)
        metadata = definition ? definition->metadata : compiled->metadata;
    return definition || compiled;
}

bool RecordFactory::ContainsTableId(const QUuid& tableId)
{
    // The registry is not read, so the factory lock alone is enough; no second lock is taken after
    // it, which keeps the lock order.
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_tableIdIndex.contains(tableId);
}

QStringList RecordFactory::GetGenericRecordDefinitions(const QString& canonicalType)
{
    Locks locks(m_lock);
    QStringList names;
    for (auto it = m_definitions.cbegin(); it != m_definitions.cend(); ++it) {
        if (it.value().hasCanonicalType && it.value().canonicalType == canonicalType)
            names.append(it.key());
    }
    // Covers kinds registered with both an identifier and a noun: with no generic table of the
    // type, the answer is the noun itself. Kinds held only in nounKinds do not count.
    if (names.isEmpty() && registry().kindsByNoun.contains(canonicalType))
        names.append(canonicalType);
    return names;
}

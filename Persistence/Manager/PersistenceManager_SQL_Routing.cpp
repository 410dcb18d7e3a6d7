// Item routing by type, the listener registry and the broadcasts.

#include "PersistenceManager_SQL.h"

#include <memory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include "ConsoleOutput.h"
#include "GuidHelper.h"
#include "PersistenceManagerListener.h"
#include "ProtoParse.h"

#include "DocumentLink.pb.h"
#include "FileChunk.pb.h"
#include "FileInfo.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "Msg_PersistenceManagerItemCatalog.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "ProjectDiff.pb.h"

using ItemType = q4pb::PersistenceManagerItem;

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

// Returned for a type outside isRoutedType(). A routed type for which this process has no
// registered function gives moduleMissing() instead, so the reason tells a bad item from an absent
// module.
const PersistenceManagerResult kUnknownType{false, QStringLiteral("Unknown PM Item type")};

// Gate for contains, load and store: a type not listed is refused before the registry is asked,
// even if a module is registered for it. A new item type has to be added here as well.
bool isRoutedType(int type)
{
    switch (type) {
    case ItemType::PROJECT:
    case ItemType::SCENE_GRAPH_INFO:
    case ItemType::SCENE_GRAPH_DIFF_LIST:
    case ItemType::PROJECT_DIFF_LIST:
    case ItemType::STASH:
    case ItemType::LOOK_LIBRARY:
    case ItemType::LOOK:
    case ItemType::MATERIAL_INFO:
    case ItemType::PROXY_OBJECT_CATALOG:
    case ItemType::VISIBILITY_STATE:
    case ItemType::PROXY_SET:
    case ItemType::RENDER_REQUEST:
    case ItemType::IMAGE_UPDATED:
    case ItemType::CONSTRUCTION_SEQUENCE:
    case ItemType::FILE_INFO:
    case ItemType::FILE_CHUNK:
    case ItemType::DOCUMENT_LINK:
    case ItemType::JUNK: return true;
    default: return false;
    }
}

// Types whose payload may carry the item as raw_payload, parsed into a fresh
// message of the type's field.
bool parsesRawPayload(int type)
{
    // Routed types missing from this list, such as FILE_INFO and DOCUMENT_LINK, do not get their
    // raw bytes parsed by storePayload(), even when raw_payload is set.
    switch (type) {
    case ItemType::PROJECT:
    case ItemType::STASH:
    case ItemType::LOOK_LIBRARY:
    case ItemType::LOOK:
    case ItemType::MATERIAL_INFO:
    case ItemType::VISIBILITY_STATE:
    case ItemType::PROXY_SET:
    case ItemType::RENDER_REQUEST:
    case ItemType::IMAGE_UPDATED:
    case ItemType::CONSTRUCTION_SEQUENCE:
    case ItemType::FILE_CHUNK: return true;
    default: return false;
    }
}

// Types whose load appends the item's access groups.
bool addsAccessGroups(int type)
{
    // The test is negative, so a new routed type gets access groups on load unless it is excluded
    // here.
    return type != ItemType::SCENE_GRAPH_DIFF_LIST && type != ItemType::PROJECT_DIFF_LIST;
}

// Which database a junk item lives in, from its database name.
PersistenceItemRequest requestFor(const q4pb::PersistenceManagerItem& item, bool forContains)
{
    // Built for items of each routed type, though the kind and identifier concern junk. A name
    // starting with Project gives kind 1 and the project's id, and one starting with Firm gives
    // kind 2. Another name gives kind 0 for a contains question but 2 for load and store. The
    // prefix match is case sensitive.
    PersistenceItemRequest request;
    request.item.FromProto(item);
    const QString database = request.item.database_name;
    if (database.startsWith(QLatin1String("Project"))) {
        request.junkDatabaseKind = 1;
        request.junkIdentifier = request.item.project_id;
    } else if (forContains && !database.startsWith(QLatin1String("Firm"))) {
        request.junkDatabaseKind = 0;
    } else {
        request.junkDatabaseKind = 2;
    }
    return request;
}

PersistenceManagerResult moduleMissing(int type)
{
    return {false, QStringLiteral("No persistence module serves PM Item type %1 in this process").arg(type)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Listeners and broadcasts

void PersistenceManager_SQL::addListener(PersistenceManagerListener* listener)
{
    // The list holds bare pointers and does not own them, so a listener must be removed before it
    // is destroyed. The contains() test keeps a pointer from being listed, and so notified, twice.
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (!listeners.contains(listener))
        listeners.append(listener);
}

void PersistenceManager_SQL::removeListener(PersistenceManagerListener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    // One removal is enough because addListener() admits no duplicates, and an unknown pointer
    // changes nothing. Broadcasts hold the same mutex, so once this returns no broadcast on
    // another thread is still using the listener.
    listeners.removeOne(listener);
}

// Runs the given call for each listener in the order they were added, on the calling thread. As a
// template defined in this source file, it can be instantiated only here.
template <class Notify>
void PersistenceManager_SQL::broadcast(Notify notify)
{
    // Held until the last listener has been notified. std::mutex is not recursive, so a callback
    // must not add or remove a listener, or start another broadcast on this manager, from the same
    // thread.
    std::lock_guard<std::mutex> lock(listenerMutex);
    const QList<PersistenceManagerListener*> copy = listeners;
    for (PersistenceManagerListener* listener : copy)
        notify(listener);
}

void PersistenceManager_SQL::BroadcastItemAdded(const PersistenceManagerItemInfo& item)
{
    broadcast([&](PersistenceManagerListener* l) { l->ItemAdded(item, this); });
}

void PersistenceManager_SQL::BroadcastItemRemoved(const PersistenceManagerItemInfo& item)
{
    broadcast([&](PersistenceManagerListener* l) { l->ItemRemoved(item, this); });
}

void PersistenceManager_SQL::BroadcastListenerEvent(int value1, const QVariant& value2, bool flag)
{
    broadcast([&](PersistenceManagerListener* l) { l->ListenerEvent(value1, this, value2, flag); });
}

// ---------------------------------------------------------------------------
// Routing

bool PersistenceManager_SQL::ContainsItem(const PersistenceManagerItemInfo& item, const User& user)
{
    // Proxy object catalogs have no contains question in the routing.
    if (!isRoutedType(item.type) || item.type == ItemType::PROXY_OBJECT_CATALOG) {
        print(QStringLiteral("ContainsItem() invalid item type: ") + QString::number(item.type));
        return false;
    }
    q4pb::PersistenceManagerItem message;
    item.ToProto(message);
    const PersistenceItemRoute route = PersistenceModuleRegistry::ItemRoute(item.type);
    // False also stands for an invalid type or an absent module; only the printed line tells these
    // from an item that is not there.
    if (!route.contains) {
        print(moduleMissing(item.type).reason);
        return false;
    }
    return route.contains(*this, requestFor(message, true), user);
}

PersistenceManagerResult PersistenceManager_SQL::LoadPMItemPayload(const q4pb::PersistenceManagerItem& item,
                                                                   q4pb::PersistenceManagerItemPayload& payload,
                                                                   const User& user)
{
    // A caller may pass the payload's own item, and then no copy is needed. The copy comes before
    // the type check, so the payload names the requested item even when the load is refused.
    if (&payload.item() != &item)
        payload.mutable_item()->CopyFrom(item);
    const int type = item.type();
    if (!isRoutedType(type))
        return kUnknownType;
    const PersistenceItemRoute route = PersistenceModuleRegistry::ItemRoute(type);
    if (!route.load)
        return moduleMissing(type);
    PersistenceManagerResult result = route.load(*this, requestFor(item, false), payload, user);
    // Groups are added only after a successful load, and the appender's result replaces the
    // load's. Without a registered appender a load that worked is reported as failed, although
    // payload has already been through the load function.
    if (result.success && addsAccessGroups(type)) {
        AccessGroupAppender appender = PersistenceModuleRegistry::GetAccessGroupAppender();
        if (!appender)
            return {false, QStringLiteral("LoadPMItemPayload(): no access store is available to add the item's "
                                          "access groups")};
        result = appender(*this, item, payload, user);
    }
    return result;
}

PersistenceManagerResult PersistenceManager_SQL::storePayload(const q4pb::PersistenceManagerItemPayload& payload,
                                                              const User& user)
{
    const q4pb::PersistenceManagerItem& item = payload.item();
    const int type = item.type();
    if (!isRoutedType(type))
        return kUnknownType;
    const PersistenceItemRoute route = PersistenceModuleRegistry::ItemRoute(type);
    if (!route.store)
        return moduleMissing(type);

    // The message to store: the typed field (its default instance when
    // absent), or a fresh one parsed from raw_payload.
    const google::protobuf::Message* message = nullptr;
    // Owns the message parsed from raw bytes. It must outlive the route.store() call, which
    // receives only a plain pointer.
    std::unique_ptr<google::protobuf::Message> parsed;
    // The item type's number doubles as a field number of the payload, so one lookup serves all
    // types. A type without a message field leaves message null, and the store function has only
    // payload to work from.
    const google::protobuf::FieldDescriptor* field = payload.GetDescriptor()->FindFieldByNumber(type);
    const bool raw = payload.has_raw_payload();
    if (field && field->type() == google::protobuf::FieldDescriptor::TYPE_MESSAGE) {
        if (raw && parsesRawPayload(type)) {
            // GetMessage() gives a read-only instance even when the field is unset. New() makes an
            // empty message of the same class from it, so the parse needs no switch over the
            // types.
            parsed.reset(payload.GetReflection()->GetMessage(payload, field).New());
            // A payload that does not parse is stored as the parse left it.
            ProtoParse::PartialFromArray(*parsed, payload.raw_payload().data(), payload.raw_payload().size());
            message = parsed.get();
        } else if (!(raw && type == ItemType::PROJECT_DIFF_LIST)) {
            // Reached when there are no raw bytes, and for raw types that are not parsed here. A
            // raw PROJECT_DIFF_LIST gets past both branches with message null, which leaves its
            // raw_payload for the store function to read from payload.
            message = &payload.GetReflection()->GetMessage(payload, field);
        }
    }
    return route.store(*this, requestFor(item, false), payload, message, user);
}

PersistenceManagerResult PersistenceManager_SQL::StorePMItemPayload(const q4pb::PersistenceManagerItemPayload& payload,
                                                                    const User& user, bool notifyListeners)
{
    const PersistenceManagerResult result = storePayload(payload, user);
    // Sent after the store has returned, whatever its result, and without naming the item.
    if (notifyListeners)
        broadcast([](PersistenceManagerListener* l) { l->PayloadsStored(); });
    return result;
}

PersistenceManagerResult PersistenceManager_SQL::BroadcastItemAddedForDiffDependentItems(const q4pb::ProjectDiff& diff,
                                                                                         const QUuid& projectId,
                                                                                         const User& user)
{
    const auto& document = diff.project_diff_document();
    // The routes are looked up once for the whole diff. An absent module is an error only when the
    // diff names something of that type, since each route is tested where it is used. The load
    // functions are called directly, so this class appends no access groups here.
    const PersistenceItemRoute fileInfoRoute = PersistenceModuleRegistry::ItemRoute(ItemType::FILE_INFO);
    const PersistenceItemRoute fileChunkRoute = PersistenceModuleRegistry::ItemRoute(ItemType::FILE_CHUNK);
    const PersistenceItemRoute linkRoute = PersistenceModuleRegistry::ItemRoute(ItemType::DOCUMENT_LINK);

    // Announces one document as its file info followed by its chunks, each after its own
    // successful load. With three chunks, listeners get four calls: the file info, then chunks 0,
    // 1 and 2. A failure ends the walk with its error, and what was already announced stands.
    auto announceDocument = [&](const QUuid& docId, const QUuid& docVersion) -> PersistenceManagerResult {
        PersistenceItemRequest request;
        request.item.type = ItemType::FILE_INFO;
        request.item.id = docId;
        request.item.version = docVersion;
        request.item.project_id = projectId;
        q4pb::PersistenceManagerItemPayload loaded;
        PersistenceManagerResult result = fileInfoRoute.load ? fileInfoRoute.load(*this, request, loaded, user)
                                                             : moduleMissing(ItemType::FILE_INFO);
        if (!result.success) {
            print(QStringLiteral("ERROR: BroadcastItemAddedForDiffDependentItems() - LoadFileInfo() ") + result.reason);
            return result;
        }
        PersistenceManagerItemInfo info;
        info.type = ItemType::FILE_INFO;
        info.id = GuidHelper::FromProto(loaded.file_info().id());
        info.version = GuidHelper::FromProto(loaded.file_info().version());
        info.project_id = projectId;
        info.byte_size = 2426;
        BroadcastItemAdded(info);
        for (int n = 0; n < loaded.file_info().num_file_chunks(); ++n) {
            // The request is reused: id, version and project stay those of the document, and only
            // the type and the chunk number change.
            request.item.type = ItemType::FILE_CHUNK;
            request.item.sequence_num = n;
            q4pb::PersistenceManagerItemPayload chunk;
            result = fileChunkRoute.load ? fileChunkRoute.load(*this, request, chunk, user)
                                         : moduleMissing(ItemType::FILE_CHUNK);
            if (!result.success) {
                print(QStringLiteral("ERROR: BroadcastItemAddedForDiffDependentItems() - LoadFileChunk() ")
                      + result.reason);
                return result;
            }
            PersistenceManagerItemInfo chunkInfo;
            chunkInfo.type = ItemType::FILE_CHUNK;
            chunkInfo.id = docId;
            chunkInfo.version = docVersion;
            chunkInfo.project_id = projectId;
            chunkInfo.sequence_num = n;
            chunkInfo.byte_size = static_cast<int>(chunk.file_chunk().ByteSizeLong());
            BroadcastItemAdded(chunkInfo);
        }
        return PersistenceManagerSuccess;
    };

    // Diff types other than these four announce nothing and succeed. The first two cases carry
    // document versions, the last two link ids.
    switch (document.document_diff_type()) {
    case 2:  // ADD_DOCUMENTS_TO_LIBRARY
        for (const auto& entry : document.doc_id_version()) {
            const PersistenceManagerResult result =
                announceDocument(GuidHelper::FromProto(entry.doc_id()), GuidHelper::FromProto(entry.doc_version()));
            if (!result.success)
                return result;
        }
        break;
    case 4:  // REPLACE_DOCUMENTS_IN_LIBRARY
        for (const auto& entry : document.replace_doc_id_version()) {
            const PersistenceManagerResult result =
                announceDocument(GuidHelper::FromProto(entry.doc_id()), GuidHelper::FromProto(entry.doc_version()));
            if (!result.success)
                return result;
        }
        break;
    case 5:    // ADD_DOCUMENT_LINK
    case 7: {  // REPLACE_DOCUMENT_LINK
        // Links are requested by id and project, with no version set, and have no chunks, so each
        // gives one announcement.
        for (const auto& linkId : document.link_id()) {
            PersistenceItemRequest request;
            request.item.type = ItemType::DOCUMENT_LINK;
            request.item.id = GuidHelper::FromProto(linkId);
            request.item.project_id = projectId;
            q4pb::PersistenceManagerItemPayload loaded;
            const PersistenceManagerResult result = linkRoute.load ? linkRoute.load(*this, request, loaded, user)
                                                                   : moduleMissing(ItemType::DOCUMENT_LINK);
            if (!result.success) {
                print(QStringLiteral("ERROR: BroadcastItemAddedForDiffDependentItems() - LoadDocumentLink() ")
                      + result.reason);
                return result;
            }
            PersistenceManagerItemInfo info;
            info.type = ItemType::DOCUMENT_LINK;
            info.id = GuidHelper::FromProto(loaded.document_link().link_id());
            info.project_id = projectId;
            info.byte_size = 668;
            BroadcastItemAdded(info);
        }
        break;
    }
    default: break;
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult PersistenceManager_SQL::CollectAllItemsInProject(q4pb::PersistenceManagerItemCatalog& catalog,
                                                                          const User& user, bool)
{
    // Collection is supplied through the registry, so this works only where a collector has been
    // registered. The method's unnamed flag is not passed on to it.
    ItemCatalogCollectorFunction collector = PersistenceModuleRegistry::GetItemCatalogCollector();
    if (!collector)
        return {false, QStringLiteral("CollectAllItemsInProject(): no item catalog collection is available")};
    return collector(*this, catalog, user);
}

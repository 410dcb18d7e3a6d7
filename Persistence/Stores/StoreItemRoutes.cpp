/*
 * Builds the table that maps an item type to three functions: does the item exist, load it into a
 * payload, store it from a payload or a ready message. Each function fetches its persistence
 * module from the manager at call time and forwards the item's key fields and the user. Two macros
 * generate the functions for modules that share a call shape, one for firm directory stores and
 * one for project stores. Junk, file information, file chunks and document links have handwritten
 * functions because their arguments differ. A module that is absent makes the existence check
 * false and the other two a failure.
 */
#include "StoreItemRoutes.h"

#include "BlobStores_SQL.h"
#include "DocumentLink.pb.h"
#include "DocumentLinkPersistence.h"
#include "FileChunk.pb.h"
#include "FileChunkPersistence.h"
#include "FileInfo.pb.h"
#include "FileInfoPersistence.h"
#include "JunkPersistence.h"
#include "ProxyPersistence.h"
#include "RenderRequestPersistence.h"
#include "StashPersistence.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProxyMapItem.pb.h"
#include "Stash.pb.h"
#include "User.h"

using Item = q4pb::PersistenceManagerItem;
using Payload = q4pb::PersistenceManagerItemPayload;
using Request = PersistenceItemRequest;

namespace {

PersistenceManagerResult missing(const char* module)
{
    // missing("Junk") reads "no Junk module". In the macro routes the text is the getter's name,
    // so the PROXY_OBJECT_CATALOG route says "no Proxy module".
    return {false, QStringLiteral("no ") + QLatin1String(module) + QStringLiteral(" module")};
}

// The message a store route is handed, or the payload's own field.
template <class Message>
const Message& given(const google::protobuf::Message* message, const Message& field)
{
    // The cast is unchecked: a non-null message must really be of the route's type, or the
    // behaviour is undefined. A null message selects the payload field; if that field was never
    // set, protobuf hands over its default instance. The result is a reference, so the message or
    // payload must outlive the store call.
    return message ? static_cast<const Message&>(*message) : field;
}

// A store of the user's firm directory: its getter, its three operations
// and the payload field of its type.
#define ME_FIRM_ROUTE(Type, Getter, Op, field, Msg)                                                                    \
    StoreItemRoute{Item::Type,                                                                                         \
                   {[](PersistenceManager_SQL& m, const Request& r, const User& u) {                                  \
                        auto* module = m.Get##Getter##Persistence();                                                   \
                        return module && module->Contains##Op(r.item.id, u);                                          \
                    },                                                                                                 \
                    [](PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u) {                      \
                        auto* module = m.Get##Getter##Persistence();                                                   \
                        return module ? module->Load##Op(r.item.id, *p.mutable_##field(), u) : missing(#Getter);       \
                    },                                                                                                 \
                    [](PersistenceManager_SQL& m, const Request& r, const Payload& p,                                  \
                       const google::protobuf::Message* message, const User& u) {                                     \
                        auto* module = m.Get##Getter##Persistence();                                                   \
                        return module ? module->Store##Op(r.item.id, given<Msg>(message, p.field()), u, false)         \
                                      : missing(#Getter);                                                              \
                    }}}

// A store of the item's project database.
#define ME_PROJECT_ROUTE(Type, Getter, Op, field, Msg)                                                                 \
    StoreItemRoute{Item::Type,                                                                                         \
                   {[](PersistenceManager_SQL& m, const Request& r, const User& u) {                                  \
                        auto* module = m.Get##Getter##Persistence();                                                   \
                        return module && module->Contains##Op(r.item.id, r.item.project_id, u);                       \
                    },                                                                                                 \
                    [](PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u) {                      \
                        auto* module = m.Get##Getter##Persistence();                                                   \
                        return module ? module->Load##Op(r.item.id, *p.mutable_##field(), r.item.project_id, u)        \
                                      : missing(#Getter);                                                              \
                    },                                                                                                 \
                    [](PersistenceManager_SQL& m, const Request& r, const Payload& p,                                  \
                       const google::protobuf::Message* message, const User& u) {                                     \
                        auto* module = m.Get##Getter##Persistence();                                                   \
                        return module ? module->Store##Op(r.item.id, given<Msg>(message, p.field()),                   \
                                                          r.item.project_id, u, false)                                 \
                                      : missing(#Getter);                                                              \
                    }}}

// Junk: raw bytes in the database the manager chose from the item's
// database name.
bool containsJunk(PersistenceManager_SQL& m, const Request& r, const User& u)
{
    JunkPersistence* module = m.GetJunkPersistence();
    // The && keeps a null module from being called and turns its absence into a plain false, so a
    // caller cannot tell it from an item that is not there.
    return module && module->ContainsJunk(r.item.id, r.item.version, r.junkDatabaseKind, u, r.junkIdentifier);
}

PersistenceManagerResult loadJunk(PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u)
{
    JunkPersistence* module = m.GetJunkPersistence();
    if (!module)
        return missing("Junk");
    // Junk is loaded into a local buffer and copied to the payload only on success, so a failed
    // load leaves the payload's junk field as it was.
    QByteArray bytes;
    const PersistenceManagerResult result =
        module->LoadJunk(r.item.id, r.item.version, bytes, r.junkDatabaseKind, u, r.item.project_id);
    // The length is passed explicitly because the bytes are raw; zero bytes inside them must not
    // end the copy.
    if (result.success)
        p.set_junk(bytes.constData(), size_t(bytes.size()));
    return result;
}

PersistenceManagerResult storeJunk(PersistenceManager_SQL& m, const Request& r, const Payload& p,
                                   const google::protobuf::Message*, const User& u)
{
    // The message parameter is unnamed since junk has no message type of its own; a message passed
    // by the caller is ignored and the bytes always come from the payload.
    JunkPersistence* module = m.GetJunkPersistence();
    if (!module)
        return missing("Junk");
    // fromStdString copies by length, so embedded zero bytes survive on the way in as well. The
    // final false is the same fixed last argument that the other store routes pass.
    return module->StoreJunk(r.item.id, r.item.version, QByteArray::fromStdString(p.junk()), r.junkDatabaseKind, u,
                             r.item.project_id, false);
}

// File information: one version of a file in the item's project.
bool containsFileInfo(PersistenceManager_SQL& m, const Request& r, const User& u)
{
    FileInfoPersistence* module = m.GetFileInfoPersistence();
    // The version is part of the key, so another version of the same file does not count as a
    // match.
    return module && module->ContainsFileInfo(r.item.id, r.item.version, r.item.project_id, u);
}

PersistenceManagerResult loadFileInfo(PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u)
{
    FileInfoPersistence* module = m.GetFileInfoPersistence();
    // mutable_file_info() runs only in the branch with a module, so a missing module leaves the
    // payload untouched. Once it has run, the field counts as present even if the load then fails;
    // judge by the returned result, not by the field's presence.
    return module ? module->LoadFileInfo(r.item.id, r.item.version, r.item.project_id, *p.mutable_file_info(), u)
                  : missing("FileInfo");
}

PersistenceManagerResult storeFileInfo(PersistenceManager_SQL& m, const Request& r, const Payload& p,
                                       const google::protobuf::Message* message, const User& u)
{
    FileInfoPersistence* module = m.GetFileInfoPersistence();
    // The module takes the version and the project before the message, an order the project macro
    // does not produce.
    return module ? module->StoreFileInfo(r.item.id, r.item.version, r.item.project_id,
                                          given<q4pb::FileInfo>(message, p.file_info()), u, false)
                  : missing("FileInfo");
}

// File chunks: keyed by the item's id, version and sequence number.
bool containsFileChunk(PersistenceManager_SQL& m, const Request& r, const User& u)
{
    FileChunkPersistence* module = m.GetFileChunkPersistence();
    // Two chunks of one file version differ only in sequence_num: with the same id and version,
    // numbers 0 and 1 are separate items.
    return module && module->ContainsFileChunk(r.item.id, r.item.version, r.item.sequence_num, r.item.project_id, u);
}

PersistenceManagerResult loadFileChunk(PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u)
{
    FileChunkPersistence* module = m.GetFileChunkPersistence();
    // All three key parts and the project come from the request's item; the chunk message is only
    // the place the result is written to.
    return module ? module->LoadFileChunk(r.item.id, r.item.version, r.item.sequence_num, r.item.project_id,
                                          *p.mutable_file_chunk(), u)
                  : missing("FileChunk");
}

PersistenceManagerResult storeFileChunk(PersistenceManager_SQL& m, const Request& r, const Payload& p,
                                        const google::protobuf::Message* message, const User& u)
{
    FileChunkPersistence* module = m.GetFileChunkPersistence();
    // The key is again taken from the request, not from the chunk being stored, so the caller has
    // to fill in the item's version and sequence number even when it passes a ready message.
    return module ? module->StoreFileChunk(r.item.id, r.item.version, r.item.sequence_num, r.item.project_id,
                                           given<q4pb::FileChunk>(message, p.file_chunk()), u, false)
                  : missing("FileChunk");
}

// Document links: keyed by the link id.
bool containsDocumentLink(PersistenceManager_SQL& m, const Request& r, const User& u)
{
    DocumentLinkPersistence* module = m.GetDocumentLinkPersistence();
    // The item's version and sequence number are not passed on, so requests that differ only in
    // those reach the same link.
    return module && module->ContainsDocumentLink(r.item.id, r.item.project_id, u);
}

PersistenceManagerResult loadDocumentLink(PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u)
{
    DocumentLinkPersistence* module = m.GetDocumentLinkPersistence();
    // The project id comes before the message here, while ME_PROJECT_ROUTE passes the message
    // first; that order is why links cannot use the macro.
    return module ? module->LoadDocumentLink(r.item.id, r.item.project_id, *p.mutable_document_link(), u)
                  : missing("DocumentLink");
}

PersistenceManagerResult storeDocumentLink(PersistenceManager_SQL& m, const Request& r, const Payload& p,
                                           const google::protobuf::Message* message, const User& u)
{
    DocumentLinkPersistence* module = m.GetDocumentLinkPersistence();
    // given() prefers the ready message and falls back to the payload's document_link field.
    return module ? module->StoreDocumentLink(r.item.id, r.item.project_id,
                                              given<q4pb::DocumentLink>(message, p.document_link()), u, false)
                  : missing("DocumentLink");
}

}  // namespace

// Returns a new vector on each call. The entries hold function pointers and lambdas without
// captures, so they keep no manager, user or request and can be used with whichever ones are
// passed in later. Each item type appears once; a new type needs its own payload field as well as
// an entry here.
std::vector<StoreItemRoute> StoreItemRoutes()
{
    // Getter and operation are separate macro arguments because one module can serve two types.
    // PROXY_SET and PROXY_OBJECT_CATALOG both call GetProxyPersistence(), but the first goes on to
    // LoadProxySet with the project id, and the second to LoadProxyObjectCatalog without one.
    // Choosing the wrong macro changes the arguments passed, so it has to match the module's
    // signatures. Stores made through the macros pass false last; for STASH that is `notify`, so a
    // stash stored by this route is not announced.
    return {
        ME_FIRM_ROUTE(LOOK_LIBRARY, LookLibrary, LookLibrary, look_library, q4pb::LookLibrary),
        ME_FIRM_ROUTE(LOOK, Look, Look, look, q4pb::Look),
        ME_FIRM_ROUTE(MATERIAL_INFO, MaterialInfo, MaterialInfo, material_info, q4pb::Msg_MaterialInfo),
        ME_FIRM_ROUTE(CONSTRUCTION_SEQUENCE, ConstructionSchedule, ConstructionSchedule, construction_sequence,
                      q4pb::SchedulerTask),
        ME_FIRM_ROUTE(IMAGE_UPDATED, ImageUpdate, ImageUpdate, image_update, q4pb::Msg_ImageUpdated),
        ME_PROJECT_ROUTE(VISIBILITY_STATE, VisibilityState, VisibilityState, visibility_state, q4pb::VisibilityState),
        ME_FIRM_ROUTE(RENDER_REQUEST, RenderRequest, RenderRequest, render_request, q4pb::Msg_RenderRequest),
        ME_PROJECT_ROUTE(PROXY_SET, Proxy, ProxySet, proxy_set, q4pb::ProxySet),
        ME_FIRM_ROUTE(PROXY_OBJECT_CATALOG, Proxy, ProxyObjectCatalog, proxy_object_catalog,
                      q4pb::Msg_ProxyObjectCatalog),
        ME_FIRM_ROUTE(STASH, Stash, Stash, stash, q4pb::Stash),
        StoreItemRoute{Item::JUNK, {&containsJunk, &loadJunk, &storeJunk}},
        StoreItemRoute{Item::FILE_INFO, {&containsFileInfo, &loadFileInfo, &storeFileInfo}},
        StoreItemRoute{Item::FILE_CHUNK, {&containsFileChunk, &loadFileChunk, &storeFileChunk}},
        StoreItemRoute{Item::DOCUMENT_LINK, {&containsDocumentLink, &loadDocumentLink, &storeDocumentLink}},
    };
}

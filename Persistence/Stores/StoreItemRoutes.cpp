#include "StoreItemRoutes.h"

#include "BlobStores_SQL.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManager_SQL.h"
#include "User.h"

using Item = q4pb::PersistenceManagerItem;
using Payload = q4pb::PersistenceManagerItemPayload;
using Request = PersistenceItemRequest;

namespace {

PersistenceManagerResult missing(const char* module)
{
    return {false, QStringLiteral("no ") + QLatin1String(module) + QStringLiteral(" module")};
}

// The message a store route is handed, or the payload's own field.
template <class Message>
const Message& given(const google::protobuf::Message* message, const Message& field)
{
    return message ? static_cast<const Message&>(*message) : field;
}

// A firm-level blob store: its getter, its three operations and the
// payload field of its type.
#define ME_FIRM_ROUTE(Type, Op, field, Msg)                                                                        \
    StoreItemRoute{Item::Type,                                                                                         \
                   {[](PersistenceManager_SQL& m, const Request& r, const User& u) {                                  \
                        auto* module = m.Get##Op##Persistence();                                                       \
                        return module && module->Contains##Op(r.item.id, u);                                          \
                    },                                                                                                 \
                    [](PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u) {                      \
                        auto* module = m.Get##Op##Persistence();                                                       \
                        return module ? module->Load##Op(r.item.id, *p.mutable_##field(), u) : missing(#Op);           \
                    },                                                                                                 \
                    [](PersistenceManager_SQL& m, const Request& r, const Payload& p,                                  \
                       const google::protobuf::Message* message, const User& u) {                                     \
                        auto* module = m.Get##Op##Persistence();                                                       \
                        return module ? module->Store##Op(r.item.id, given<Msg>(message, p.field()), u, false)     \
                                      : missing(#Op);                                                                  \
                    }}}

}  // namespace

std::vector<StoreItemRoute> StoreItemRoutes()
{
    return {
        ME_FIRM_ROUTE(LOOK_LIBRARY, LookLibrary, look_library, q4pb::LookLibrary),
        ME_FIRM_ROUTE(LOOK, Look, look, q4pb::Look),
        ME_FIRM_ROUTE(MATERIAL_INFO, MaterialInfo, material_info, q4pb::Msg_MaterialInfo),
        ME_FIRM_ROUTE(CONSTRUCTION_SEQUENCE, ConstructionSchedule, construction_sequence, q4pb::SchedulerTask),
        ME_FIRM_ROUTE(IMAGE_UPDATED, ImageUpdate, image_update, q4pb::Msg_ImageUpdated),
        // Visibility states live in the item's project.
        StoreItemRoute{
            Item::VISIBILITY_STATE,
            {[](PersistenceManager_SQL& m, const Request& r, const User& u) {
                 auto* module = m.GetVisibilityStatePersistence();
                 return module && module->ContainsVisibilityState(r.item.id, r.item.project_id, u);
             },
             [](PersistenceManager_SQL& m, const Request& r, Payload& p, const User& u) {
                 auto* module = m.GetVisibilityStatePersistence();
                 return module ? module->LoadVisibilityState(r.item.id, *p.mutable_visibility_state(),
                                                             r.item.project_id, u)
                               : missing("VisibilityState");
             },
             [](PersistenceManager_SQL& m, const Request& r, const Payload& p,
                const google::protobuf::Message* message, const User& u) {
                 auto* module = m.GetVisibilityStatePersistence();
                 return module ? module->StoreVisibilityState(r.item.id,
                                                              given<q4pb::VisibilityState>(message, p.visibility_state()),
                                                              r.item.project_id, u, false)
                               : missing("VisibilityState");
             }}},
    };
}

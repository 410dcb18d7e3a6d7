// The neutral answers of an access module that only answers the checks.

#include "AccessPersistence.h"

namespace {

// Builds the failure that every macro-generated default below returns, so those operations differ
// only in the name they pass. It touches nothing but its argument: the defaults run no query and
// leave their output sets, lists and ids exactly as the caller passed them. A caller must
// therefore test the result, since an empty list alone does not tell "nothing found" from "not
// provided".
PersistenceManagerResult notProvided(const char* operation)
{
    // The name is joined to the fixed text, so "GetExceptionSet" gives "GetExceptionSet(): not
    // provided by this access module". QLatin1String reads up to the terminating zero, so the
    // argument has to be a terminated Latin-1 string; the uses below pass literals.
    return {false, QLatin1String(operation) + QStringLiteral("(): not provided by this access module")};
}

}  // namespace

// Signature is one macro argument although it contains commas, because the preprocessor does not
// split inside parentheses. Name is passed separately since stringizing Signature would put the
// parameter types into the message. The expansion defines a member, so name and parameter types
// must match a declaration in the class or compilation fails. The return type is fixed, which is
// why the bool operations are written out by hand.
#define ME_NOT_PROVIDED(Signature, Name) \
    PersistenceManagerResult AccessPersistence::Signature { return notProvided(Name); }

// Denies without consulting the HasAccess_Sync overload that takes an item description. A module
// that implements only that overload still answers false here, so it must override both for the
// two forms to agree.
bool AccessPersistence::HasAccess_Sync(const User&, const QUuid&, const QUuid&, const QUuid&) { return false; }
// Only the overload taking a User and identifiers has this default; the item form and the user-id
// form are pure virtual and must be implemented by each concrete module.
bool AccessPersistence::HasAccess_Write(const User&, const QUuid&, const QUuid&, const QUuid&) { return false; }
// False here looks the same as a scope that names no group; these three scope tests have no way to
// report that the operation is absent.
bool AccessPersistence::HasSyncAccessScope(const User&, const QUuid&, const QUuid&) { return false; }
bool AccessPersistence::HasReadAccessScope(const User&, const QUuid&, const QUuid&) { return false; }
bool AccessPersistence::HasWriteAccessScope(const User&, const QUuid&, const QUuid&) { return false; }
// Answers "not executed" for every command, with no error. The default
// MarkAccessScopeCommandExecuted fails as well, so a module that keeps both defaults never reports
// a command as executed.
bool AccessPersistence::IsAccessScopeCommandExecuted(const q4pb::AccessScopeCommand&, const User&) { return false; }

// Overloads need one line each and share a name, so the message does not tell which
// GetAccessSetForUser was called. The uses take no semicolon because the macro expands to a
// complete function body.
ME_NOT_PROVIDED(GetAccessSetForUser(AccessSet&, const User&, int), "GetAccessSetForUser")
ME_NOT_PROVIDED(GetExceptionSet(AccessSet&, const QUuid&, int), "GetExceptionSet")
ME_NOT_PROVIDED(GetAccessSetForUser(const User&, QList<QUuid>&), "GetAccessSetForUser")
ME_NOT_PROVIDED(LoadAccessScopeCaches(const QUuid&), "LoadAccessScopeCaches")
ME_NOT_PROVIDED(SetAccessScope(const QUuid&, const QUuid&, const QUuid&, const QList<QUuid>&, const QList<QUuid>&,
                               const QList<QUuid>&),
                "SetAccessScope")
ME_NOT_PROVIDED(SetPrivateAccessScope(const QUuid&, const QUuid&, const User&), "SetPrivateAccessScope")
ME_NOT_PROVIDED(SetFirmAccessScope(const QUuid&, const QUuid&, const User&), "SetFirmAccessScope")
ME_NOT_PROVIDED(GetSyncAccessGroupId(const QUuid&, const QUuid&, const QUuid&, QList<QUuid>&), "GetSyncAccessGroupId")
ME_NOT_PROVIDED(GetReadAccessGroupId(const QUuid&, const QUuid&, const QUuid&, QList<QUuid>&), "GetReadAccessGroupId")
ME_NOT_PROVIDED(GetWriteAccessGroupId(const QUuid&, const QUuid&, const QUuid&, QList<QUuid>&),
                "GetWriteAccessGroupId")
ME_NOT_PROVIDED(SetAccess(const q4pb::SetAccess&, const QUuid&), "SetAccess")
ME_NOT_PROVIDED(AddAccessGroupsToPayload(const q4pb::PersistenceManagerItem&, q4pb::PersistenceManagerItemPayload&,
                                         const User&),
                "AddAccessGroupsToPayload")
ME_NOT_PROVIDED(GetAccessGroupsOfType(const QUuid&, int, QList<AccessGroupDescriptor>&), "GetAccessGroupsOfType")
ME_NOT_PROVIDED(GetAccessGroupMembers(const QUuid&, const QUuid&, AccessGroupDescriptor&), "GetAccessGroupMembers")
ME_NOT_PROVIDED(GetAccessGroupMembers(const QUuid&, const QUuid&, QList<QUuid>&, QList<QUuid>&),
                "GetAccessGroupMembers")
ME_NOT_PROVIDED(GetProjectAccessGroups(const QUuid&, const QUuid&, QUuid&, QUuid&, QUuid&), "GetProjectAccessGroups")
ME_NOT_PROVIDED(GetItemAccessGroups(const QUuid&, const QUuid&, const QUuid&, QUuid&, QUuid&, QUuid&),
                "GetItemAccessGroups")
ME_NOT_PROVIDED(GetUserAccessGroupId(const User&, QUuid&), "GetUserAccessGroupId")
ME_NOT_PROVIDED(GetFirmAccessGroupId(const QUuid&, QUuid&), "GetFirmAccessGroupId")
ME_NOT_PROVIDED(UpdateAccessGroup(const q4pb::EditAccessGroup&, const QUuid&), "UpdateAccessGroup")
ME_NOT_PROVIDED(StoreAccessScopeCommand(const QList<q4pb::AccessScopeCommand>&, const QUuid&),
                "StoreAccessScopeCommand")
ME_NOT_PROVIDED(StoreAccessScopeCommand(const q4pb::AccessScopeCommand&, const User&), "StoreAccessScopeCommand")
ME_NOT_PROVIDED(LoadAccessScopeCommand(const QUuid&, const QUuid&, int, const QUuid&, q4pb::AccessScopeCommand&),
                "LoadAccessScopeCommand")
ME_NOT_PROVIDED(GetPendingAccessScopeCommandIds(const User&, QList<QUuid>&), "GetPendingAccessScopeCommandIds")
ME_NOT_PROVIDED(GetPendingAccessScopeCommandList(const User&, QList<q4pb::AccessScopeCommand>&),
                "GetPendingAccessScopeCommandList")
ME_NOT_PROVIDED(LoadAccessScopeCommandChunks(const QUuid&, const QUuid&, int, const User&,
                                             QList<q4pb::AccessScopeCommand>&),
                "LoadAccessScopeCommandChunks")
ME_NOT_PROVIDED(LoadAllAccessScopeCommands(const QUuid&, int, const User&, QList<q4pb::AccessScopeCommand>&),
                "LoadAllAccessScopeCommands")
ME_NOT_PROVIDED(AddPendingAccessScopeCommandItem(const q4pb::AccessScopeCommand&, const PersistenceManagerItemInfo&,
                                                 QSqlDatabase&),
                "AddPendingAccessScopeCommandItem")
ME_NOT_PROVIDED(RemovePendingAccessScopeCommandItem(const PersistenceManagerItemInfo&),
                "RemovePendingAccessScopeCommandItem")
ME_NOT_PROVIDED(MarkAccessScopeCommandExecuted(const QUuid&, const QUuid&, int, const User&),
                "MarkAccessScopeCommandExecuted")
ME_NOT_PROVIDED(AddMissingASCItemsToPM(const q4pb::AccessScopeCommand&, const User&), "AddMissingASCItemsToPM")
ME_NOT_PROVIDED(ClearAccessTables(const QUuid&), "ClearAccessTables")
ME_NOT_PROVIDED(ResetAccess(const QUuid&), "ResetAccess")
ME_NOT_PROVIDED(GetUnexecutedAccessScopeCommandList(const QList<q4pb::AccessScopeCommand>&,
                                                    QList<q4pb::AccessScopeCommand>&, const QUuid&),
                "GetUnexecutedAccessScopeCommandList")
ME_NOT_PROVIDED(ExecuteAccessScopeCommands(const QList<q4pb::AccessScopeCommand>&, const QUuid&),
                "ExecuteAccessScopeCommands")
ME_NOT_PROVIDED(executeAccessScopeCommand_ItemScope(const q4pb::AccessScopeCommand&, const QUuid&),
                "executeAccessScopeCommand_ItemScope")
ME_NOT_PROVIDED(GetLastReceivedAccessScopeCommandId(QUuid&, const QUuid&), "GetLastReceivedAccessScopeCommandId")

#undef ME_NOT_PROVIDED

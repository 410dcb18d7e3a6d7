// The neutral answers of a stream module that only answers head look-ups.

#include "StreamPersistence.h"

namespace {

// Builds the failure that the defaults below share. The caller's operation name leads the text, so
// a log shows which call reached a module without an override, for example "GetStreamHeadList():
// not provided by this stream module".
PersistenceManagerResult notProvided(const char* operation)
{
    return {false, QLatin1String(operation) + QStringLiteral("(): not provided by this stream module")};
}

}  // namespace

// Expands to a whole member definition, which is why the uses below carry no semicolon. Commas
// inside the parameter list do not split the macro's arguments, because the list's own parentheses
// protect them, also those in QPair<QUuid, QUuid>. `Commands` needs no qualification, since
// parameters after `StreamPersistence::` are looked up in the class. The name is passed separately
// because stringizing Signature would put the parameter types into the message. A signature must
// match its declaration in the header exactly, or the definition does not compile.
#define ME_NOT_PROVIDED(Signature, Name) \
    PersistenceManagerResult StreamPersistence::Signature { return notProvided(Name); }

// Output arguments are left as the caller passed them: after GetStreamHeadCommandCount fails here,
// `count` still holds its earlier value, so the result has to be checked before an output is read.
// Overloads give the same name and therefore the same message.
ME_NOT_PROVIDED(StoreStreamHeadCommand(const q4pb::StreamHeadCommand&, const QUuid&, bool, bool),
                "StoreStreamHeadCommand")
ME_NOT_PROVIDED(StoreStreamHeadCommand(const Commands&, const QUuid&, bool, bool), "StoreStreamHeadCommand")
ME_NOT_PROVIDED(LoadStreamHeadCommandsFrom(const QUuid&, const QUuid&, const QUuid&, const QUuid&, Commands&),
                "LoadStreamHeadCommandsFrom")
ME_NOT_PROVIDED(LoadStreamHeadCommandsFrom(const QUuid&, const QUuid&, const QUuid&, Commands&),
                "LoadStreamHeadCommandsFrom")
ME_NOT_PROVIDED(LoadStreamHeadCommand(const QUuid&, int, const QUuid&, q4pb::StreamHeadCommand&),
                "LoadStreamHeadCommand")
ME_NOT_PROVIDED(LoadStreamHeadCommandsTo(const QUuid&, const QUuid&, const QUuid&, Commands&),
                "LoadStreamHeadCommandsTo")
ME_NOT_PROVIDED(LoadStreamHeadCommandChunks(const QUuid&, const QUuid&, const QUuid&, Commands&),
                "LoadStreamHeadCommandChunks")
ME_NOT_PROVIDED(LoadStreamHeadCommandsForStream(const QUuid&, const QUuid&, Commands&),
                "LoadStreamHeadCommandsForStream")
ME_NOT_PROVIDED(GetExecutableStreamHeadCommandIds(const QUuid&, QList<QUuid>&), "GetExecutableStreamHeadCommandIds")
ME_NOT_PROVIDED(GetLastConfirmedVersion(const QUuid&, const QUuid&, QUuid&), "GetLastConfirmedVersion")
ME_NOT_PROVIDED(LoadUnexecutedStreamHeadCommands(const QUuid&, Commands&), "LoadUnexecutedStreamHeadCommands")
ME_NOT_PROVIDED(GetStreamsWithUnexecutedCommands(const QUuid&, QList<QUuid>&), "GetStreamsWithUnexecutedCommands")
ME_NOT_PROVIDED(GetNextStreamHeadCommandId(const QUuid&, const QUuid&, const QUuid&, QUuid&),
                "GetNextStreamHeadCommandId")
ME_NOT_PROVIDED(GetPublishIdForVersion(const QUuid&, const QUuid&, QUuid&, const QUuid&), "GetPublishIdForVersion")
ME_NOT_PROVIDED(GetToVersionForPublishId(const QUuid&, const QUuid&, QUuid&, const QUuid&),
                "GetToVersionForPublishId")
ME_NOT_PROVIDED(GetProvisionalToVersions(const QUuid&, const QUuid&, QList<QUuid>&), "GetProvisionalToVersions")
ME_NOT_PROVIDED(DeleteProvisionalStreamHeadCommand(const QUuid&, const QUuid&, const QUuid&),
                "DeleteProvisionalStreamHeadCommand")
ME_NOT_PROVIDED(MarkStreamHeadCommandExecuted(const QUuid&, const User&), "MarkStreamHeadCommandExecuted")
ME_NOT_PROVIDED(GetExecutedVersionChain(const QUuid&, const User&, QList<QUuid>&), "GetExecutedVersionChain")
ME_NOT_PROVIDED(ExecuteStreamHeadCommand(const QUuid&, const QUuid&, const QUuid&, Commands&, const QList<QUuid>&,
                                         const QList<QUuid>&),
                "ExecuteStreamHeadCommand")
ME_NOT_PROVIDED(ExecuteStreamHeadCommand(const QUuid&, const QUuid&, const QUuid&, const QUuid&, Commands&),
                "ExecuteStreamHeadCommand")
ME_NOT_PROVIDED(GetStreamHeadCommandCount(const QUuid&, const QUuid&, int&), "GetStreamHeadCommandCount")
ME_NOT_PROVIDED(SetStreamHead(const QUuid&, const QUuid&, const QUuid&), "SetStreamHead")
ME_NOT_PROVIDED(GetStreamHeadList(const QUuid&, QList<QPair<QUuid, QUuid>>&), "GetStreamHeadList")
ME_NOT_PROVIDED(DeleteStreamHead(const QUuid&, const QUuid&), "DeleteStreamHead")
ME_NOT_PROVIDED(DeleteAllStreamHeads(const QUuid&), "DeleteAllStreamHeads")
ME_NOT_PROVIDED(DeleteStreamHeadCommandsForStream(const QUuid&, const QUuid&), "DeleteStreamHeadCommandsForStream")
ME_NOT_PROVIDED(DeleteAllStreamHeadCommands(const QUuid&), "DeleteAllStreamHeadCommands")
ME_NOT_PROVIDED(SetProjectPublishPending(const QUuid&, const QUuid&, const QUuid&, bool), "SetProjectPublishPending")

#undef ME_NOT_PROVIDED

bool StreamPersistence::IsStreamHeadCommandExecuted(const q4pb::StreamHeadCommand&, const User&) { return false; }
// These questions return a plain bool and have no room for an error text, so a default "no" looks
// the same as a real one. A caller that must tell the two apart has to use an operation that
// returns a PersistenceManagerResult.
bool StreamPersistence::IsStreamHeadCommandProvisional(const QUuid&, const QUuid&) { return false; }
bool StreamPersistence::StreamHasUnexecutedStreamHeadCommands(const User&, const QUuid&, int, bool) { return false; }
bool StreamPersistence::StreamHasExecutedStreamHeadCommand(const User&, const QUuid&, const QUuid&) { return false; }
// Agrees with the default of SetProjectPublishPending, which fails and so never leaves a mark to
// report.
bool StreamPersistence::GetProjectPublishPending(const QUuid&, const QUuid&, const QUuid&) { return false; }

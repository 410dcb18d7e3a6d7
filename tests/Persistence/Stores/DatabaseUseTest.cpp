// Every public read of the access, stream, archive-file sync and project
// modules, of the item stores and of the manager's item look-ups, asked about
// a firm that has no directory in the cache or about a project that has no
// database: it makes no file and no registry row, leaves the firm's project
// list as it was, and answers as an empty database of its kind answers (the
// same read asked again once that database exists, freshly made).

#include <functional>
#include <type_traits>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AFSPersistence.h"
#include "AccessGroupDescriptor.h"
#include "AccessPersistence.h"
#include "AccessScopeCommand.pb.h"
#include "ArchiveConfig.pb.h"
#include "BACnetObjectDescriptor.pb.h"
#include "BacnetPersistence.h"
#include "ConstructionSchedulePersistence.h"
#include "DocumentLink.pb.h"
#include "DocumentLinkPersistence.h"
#include "FileChunk.pb.h"
#include "FileChunkPersistence.h"
#include "FileInfo.pb.h"
#include "FileInfoPersistence.h"
#include "GuidHelper.h"
#include "ImageUpdatePersistence.h"
#include "JunkPersistence.h"
#include "Look.pb.h"
#include "LookLibrary.pb.h"
#include "LookLibraryPersistence.h"
#include "LookPersistence.h"
#include "MaterialInfoPersistence.h"
#include "Msg_ImageUpdated.pb.h"
#include "Msg_MaterialInfo.pb.h"
#include "Msg_ProxyObjectCatalog.pb.h"
#include "Msg_Publish.pb.h"
#include "Msg_RenderRequest.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistence.h"
#include "ProxyMapItem.pb.h"
#include "ProxyPersistence.h"
#include "Record.h"
#include "Record.pb.h"
#include "RenderRequestPersistence.h"
#include "SceneGraph.pb.h"
#include "SchedulerTask.pb.h"
#include "Stash.pb.h"
#include "StashPersistence.h"
#include "StoresTestSupport.h"
#include "Stream.pb.h"
#include "StreamPersistence.h"
#include "VisibilityState.pb.h"
#include "VisibilityStatePersistence.h"

using namespace StoresTest;
using Item = q4pb::PersistenceManagerItem;

namespace {

// The answer of a read as text: its result and what it filled in.
QString Show(const PersistenceManagerResult& result)
{
    // The reason is part of the text, so two reads that fail for different reasons don't compare
    // as equal.
    return result.success ? QStringLiteral("ok") : QStringLiteral("failed: ") + result.reason;
}
// Generated messages are kept out of this template. For a concrete message type it would be an
// exact match and beat the overload taking the Message base class, and QDebug has no output for
// such a type.
template <class T, std::enable_if_t<!std::is_base_of<google::protobuf::Message, T>::value, int> = 0>
QString Show(const T& value)
{
    QString text;
    // The temporary QDebug writes into text and is finished at the end of this statement, so text
    // is complete when it is returned. nospace() keeps it from adding separators.
    QDebug(&text).nospace() << value;
    return text;
}
// Takes the base class, so one overload serves all generated message types. Fields that were never
// set leave no trace in the text, and an untouched message gives an empty string.
QString Show(const google::protobuf::Message& message)
{
    return QString::fromStdString(message.ShortDebugString());
}
// Works for Qt and standard containers alike, as size() is all it needs. Only the number of
// elements enters the answer, not their content: an empty list gives " n=0".
template <class T>
QString Count(const T& list)
{
    return QStringLiteral(" n=") + QString::number(int(list.size()));
}
// Compares type, id, version, name and byte size. The item's project and database name are not
// part of the text, so a difference in those would go unnoticed here.
QString Show(const PersistenceManagerItemInfo& item)
{
    return Show(item.type) + Show(item.id) + Show(item.version) + item.name + Show(item.byte_size);
}

// Says which database is missing when a read or a writer runs. The tests use it to decide whose id
// is the unknown one, which user asks, and which creation call makes the database later.
enum class Absent { Firm, Project };

// What a read is asked with: an asking user (of the firm not in the cache,
// or of the cache's firm), the firm, a project (the absent one, or for a
// firm read one of that firm) and item ids.
struct Ask {
    // The tests fill this struct by position, and four of its members are plain QUuids. Changing
    // the order of the members would still compile and would quietly mix up the ids.
    Cache& cache;
    User user;
    QUuid firm;
    // Also serves as the stream id in the stream and archive-file reads, so these ask about the
    // stream of the project.
    QUuid project;
    QUuid id;
    QUuid version;

    // Returns a bare pointer; the cache keeps ownership. The getters below fetch their module anew
    // on each call, which keeps an Ask free of state from another cache.
    PersistenceManager_SQL* m() const { return cache.manager.get(); }
    AccessPersistence* access() const { return m()->GetAccessPersistence(); }
    StreamPersistence* streams() const { return m()->GetStreamPersistence(); }
    AFSPersistence* afs() const { return m()->GetAFSPersistence(); }
    ProjectPersistence* projects() const { return m()->GetProjectPersistence(); }
    // Carries the random item id, not the project id, even though the default type is PROJECT. The
    // manager reads that want a project version put the project's id in themselves.
    PersistenceManagerItemInfo item(int type = Item::PROJECT) const
    {
        PersistenceManagerItemInfo info;
        info.type = type;
        info.id = id;
        info.version = version;
        info.project_id = project;
        return info;
    }
    // The target tells whose database the command belongs to: the entries named "of the firm" pass
    // 1, those named "of the project" pass 0. The project's id is the target id in both cases.
    q4pb::AccessScopeCommand command(int target) const
    {
        q4pb::AccessScopeCommand c;
        // Runs first, so that the ids and the target set below replace whatever it put into those
        // fields.
        FillRequired(c);
        GuidHelper::ToProto(id, c.mutable_asc_id());
        c.set_target_db_type(q4pb::AccessScopeCommand::DB_Type(target));
        GuidHelper::ToProto(project, c.mutable_target_db_id());
        return c;
    }
    // Built from the ids of the Ask, so repeated calls describe the same command. The first and
    // the second asking of a read can therefore be compared.
    q4pb::StreamHeadCommand streamCommand() const
    {
        q4pb::StreamHeadCommand c;
        FillRequired(c);
        GuidHelper::ToProto(id, c.mutable_id());
        GuidHelper::ToProto(project, c.mutable_stream_id());
        return c;
    }
};

// One row of the read table. The function is called twice, before and after the database exists,
// so it must declare its outputs itself and return text that depends on nothing but the answer.
struct Read {
    const char* name;
    Absent absent;
    std::function<QString(const Ask&)> ask;
};

// Fixed times in UTC, so that neither the clock nor the time zone of the machine can change an
// answer. With kEnd they span the 31 days of January 2024.
const QDateTime kStart = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kEnd = QDateTime(QDate(2024, 2, 1), QTime(0, 0), Qt::UTC);

QList<Read> AccessReads()
{
    // Most access reads go to the firm directory. The ones marked P are command reads with target
    // 0, which look in the database of a project while the firm itself is known.
    const Absent F = Absent::Firm, P = Absent::Project;
    return {
        {"HasAccess_Sync of an item", F, [](const Ask& a) { return Show(a.access()->HasAccess_Sync(a.user, a.item())); }},
        {"HasAccess_Read of an item", F, [](const Ask& a) { return Show(a.access()->HasAccess_Read(a.user, a.item())); }},
        {"HasAccess_Write of an item", F,
         [](const Ask& a) { return Show(a.access()->HasAccess_Write(a.user, a.item())); }},
        {"HasAccess_Read by ids", F,
         [](const Ask& a) { return Show(a.access()->HasAccess_Read(a.user, a.id, a.version, a.project)); }},
        {"HasAccess_Sync by ids", F,
         [](const Ask& a) { return Show(a.access()->HasAccess_Sync(a.user, a.id, a.version, a.project)); }},
        {"HasAccess_Write by ids", F,
         [](const Ask& a) { return Show(a.access()->HasAccess_Write(a.user, a.id, a.version, a.project)); }},
        {"HasAccess_Write by user id", F,
         [](const Ask& a) { return Show(a.access()->HasAccess_Write(a.user.userId, a.id, a.version)); }},
        {"IsItemAccessible without sets", F,
         [](const Ask& a) {
             // Asks for the kinds 0, 1 and 2 and joins the answers, so a difference in a single
             // kind shows up in the text.
             QString answer;
             for (int kind = 0; kind < 3; ++kind)
                 answer += Show(a.access()->IsItemAccessible(nullptr, nullptr, a.item(), a.user, kind));
             return answer;
         }},
        {"HasSyncAccessScope", F, [](const Ask& a) { return Show(a.access()->HasSyncAccessScope(a.user, a.id, a.version)); }},
        {"HasReadAccessScope", F, [](const Ask& a) { return Show(a.access()->HasReadAccessScope(a.user, a.id, a.version)); }},
        {"HasWriteAccessScope", F,
         [](const Ask& a) { return Show(a.access()->HasWriteAccessScope(a.user, a.id, a.version)); }},
        {"GetAccessSetForUser", F,
         [](const Ask& a) {
             // This overload fills an AccessSet and takes it first. The one that collects group
             // ids takes the user first and has an entry of its own.
             AccessSet set;
             return Show(a.access()->GetAccessSetForUser(set, a.user, 1)) + Count(set);
         }},
        {"GetExceptionSet", F,
         [](const Ask& a) {
             // Asked by firm id, not by user, so the unknown firm reaches the module directly.
             AccessSet set;
             return Show(a.access()->GetExceptionSet(set, a.firm, 1)) + Count(set);
         }},
        {"GetAccessSetForUser (groups)", F,
         [](const Ask& a) {
             QList<QUuid> groups;
             return Show(a.access()->GetAccessSetForUser(a.user, groups)) + Count(groups);
         }},
        {"LoadAccessScopeCaches", F, [](const Ask& a) { return Show(a.access()->LoadAccessScopeCaches(a.firm)); }},
        {"GetSyncAccessGroupId", F,
         [](const Ask& a) {
             // The three group reads for sync, read and write each have their own entry, so a
             // failing one is named in the trace.
             QList<QUuid> groups;
             return Show(a.access()->GetSyncAccessGroupId(a.id, a.version, a.firm, groups)) + Count(groups);
         }},
        {"GetReadAccessGroupId", F,
         [](const Ask& a) {
             QList<QUuid> groups;
             return Show(a.access()->GetReadAccessGroupId(a.id, a.version, a.firm, groups)) + Count(groups);
         }},
        {"GetWriteAccessGroupId", F,
         [](const Ask& a) {
             QList<QUuid> groups;
             return Show(a.access()->GetWriteAccessGroupId(a.id, a.version, a.firm, groups)) + Count(groups);
         }},
        {"AddAccessGroupsToPayload", F,
         [](const Ask& a) {
             // The item goes through its protobuf form because that is what this method takes. The
             // payload is shown in full, so groups added for an unknown firm would change the
             // text.
             q4pb::PersistenceManagerItem item;
             a.item(Item::STASH).ToProto(item);
             q4pb::PersistenceManagerItemPayload payload;
             return Show(a.access()->AddAccessGroupsToPayload(item, payload, a.user)) + Show(payload);
         }},
        {"GetAccessGroupsOfType", F,
         [](const Ask& a) {
             QList<AccessGroupDescriptor> groups;
             return Show(a.access()->GetAccessGroupsOfType(a.firm, 1, groups)) + Count(groups);
         }},
        {"GetAccessGroupMembers (descriptor)", F,
         [](const Ask& a) {
             // Two overloads share this name: this one fills a descriptor, the next one two
             // separate lists of ids. Of the descriptor, only the number of child groups is
             // compared.
             AccessGroupDescriptor group;
             return Show(a.access()->GetAccessGroupMembers(a.firm, a.id, group)) + Count(group.childGroups);
         }},
        {"GetAccessGroupMembers (ids)", F,
         [](const Ask& a) {
             QList<QUuid> groups, users;
             return Show(a.access()->GetAccessGroupMembers(a.firm, a.id, groups, users)) + Count(groups) + Count(users);
         }},
        {"GetProjectAccessGroups", F,
         [](const Ask& a) {
             // All three ids are shown, so one that is filled in on one asking and left null on
             // the other makes the answers differ.
             QUuid s, r, w;
             return Show(a.access()->GetProjectAccessGroups(a.firm, a.project, s, r, w)) + Show(s) + Show(r) + Show(w);
         }},
        {"GetItemAccessGroups", F,
         [](const Ask& a) {
             QUuid s, r, w;
             return Show(a.access()->GetItemAccessGroups(a.firm, a.id, a.version, s, r, w)) + Show(s) + Show(r) + Show(w);
         }},
        {"GetUserAccessGroupId", F,
         [](const Ask& a) {
             // A user's own group and the firm's group are looked up separately; this one takes
             // the whole user, the next just the firm id.
             QUuid group;
             return Show(a.access()->GetUserAccessGroupId(a.user, group)) + Show(group);
         }},
        {"GetFirmAccessGroupId", F,
         [](const Ask& a) {
             QUuid group;
             return Show(a.access()->GetFirmAccessGroupId(a.firm, group)) + Show(group);
         }},
        {"LoadAccessScopeCommand of the firm", F,
         [](const Ask& a) {
             // The answer consists of the result alone. What the command holds after the call
             // isn't compared.
             q4pb::AccessScopeCommand command;
             return Show(a.access()->LoadAccessScopeCommand(a.id, a.project, 1, a.firm, command));
         }},
        {"LoadAccessScopeCommand of the project", P,
         [](const Ask& a) {
             // Target 0 sends the same call to the project's database. The firm id is that of the
             // cache's own firm here, so the project is the one thing missing.
             q4pb::AccessScopeCommand command;
             return Show(a.access()->LoadAccessScopeCommand(a.id, a.project, 0, a.firm, command));
         }},
        {"GetPendingAccessScopeCommandIds", F,
         [](const Ask& a) {
             QList<QUuid> ids;
             return Show(a.access()->GetPendingAccessScopeCommandIds(a.user, ids)) + Count(ids);
         }},
        {"GetPendingAccessScopeCommandList", F,
         [](const Ask& a) {
             QList<q4pb::AccessScopeCommand> commands;
             return Show(a.access()->GetPendingAccessScopeCommandList(a.user, commands)) + Count(commands);
         }},
        {"LoadAccessScopeCommandChunks of the firm", F,
         [](const Ask& a) {
             // The firm and project variants differ in the target number alone, 1 here and 0 in
             // the next entry. Both need testing because the number decides which database is
             // opened.
             QList<q4pb::AccessScopeCommand> commands;
             return Show(a.access()->LoadAccessScopeCommandChunks(a.id, a.project, 1, a.user, commands)) + Count(commands);
         }},
        {"LoadAccessScopeCommandChunks of the project", P,
         [](const Ask& a) {
             QList<q4pb::AccessScopeCommand> commands;
             return Show(a.access()->LoadAccessScopeCommandChunks(a.id, a.project, 0, a.user, commands)) + Count(commands);
         }},
        {"LoadAllAccessScopeCommands of the firm", F,
         [](const Ask& a) {
             // Takes the target id and target number but no command id, so it asks for all
             // commands of the target.
             QList<q4pb::AccessScopeCommand> commands;
             return Show(a.access()->LoadAllAccessScopeCommands(a.project, 1, a.user, commands)) + Count(commands);
         }},
        {"LoadAllAccessScopeCommands of the project", P,
         [](const Ask& a) {
             QList<q4pb::AccessScopeCommand> commands;
             return Show(a.access()->LoadAllAccessScopeCommands(a.project, 0, a.user, commands)) + Count(commands);
         }},
        {"IsAccessScopeCommandExecuted of the firm", F,
         [](const Ask& a) { return Show(a.access()->IsAccessScopeCommandExecuted(a.command(1), a.user)); }},
        {"IsAccessScopeCommandExecuted of the project", P,
         [](const Ask& a) { return Show(a.access()->IsAccessScopeCommandExecuted(a.command(0), a.user)); }},
        {"GetUnexecutedAccessScopeCommandList", F,
         [](const Ask& a) {
             // Hands in one command that the firm has never seen and counts the commands that come
             // back as unexecuted.
             QList<q4pb::AccessScopeCommand> unexecuted;
             return Show(a.access()->GetUnexecutedAccessScopeCommandList({a.command(1)}, unexecuted, a.firm))
                 + Count(unexecuted);
         }},
        {"GetLastReceivedAccessScopeCommandId", F,
         [](const Ask& a) {
             // The id is an output, and it is shown so that both the result and the id must match
             // between the two askings.
             QUuid command;
             return Show(a.access()->GetLastReceivedAccessScopeCommandId(command, a.firm)) + Show(command);
         }},
    };
}

QList<Read> StreamReads()
{
    // All of these are marked as firm reads, although nearly all name a project or a command: the
    // commands and heads of a stream are kept in the firm's directory, not in the project's
    // database.
    const Absent F = Absent::Firm;
    using Commands = StreamPersistence::Commands;
    return {
        {"GetStreamHead", F,
         [](const Ask& a) {
             // The project's id is passed as the stream id. It is random here, so the stream stays
             // unknown even after the firm's directory has been made.
             QUuid head;
             return Show(a.streams()->GetStreamHead(a.project, a.firm, head)) + Show(head);
         }},
        {"LoadProvisionalStreamHeadCommands", F,
         [](const Ask& a) {
             // This read reports through two results, the returned one and this output. Both are
             // shown; the output starts as a success, so a failure put there changes the text.
             PersistenceManagerResult inner = PersistenceManagerSuccess;
             Commands commands;
             return Show(a.streams()->LoadProvisionalStreamHeadCommands(inner, a.firm, commands, a.project)) + Show(inner)
                 + Count(commands);
         }},
        {"LoadStreamHeadCommandsFrom (to a version)", F,
         [](const Ask& a) {
             // This overload gets one more id after the starting version. The next entry leaves it
             // out, and the number of arguments selects the overload.
             Commands commands;
             return Show(a.streams()->LoadStreamHeadCommandsFrom(a.firm, a.project, a.version, a.id, commands))
                 + Count(commands);
         }},
        {"LoadStreamHeadCommandsFrom", F,
         [](const Ask& a) {
             Commands commands;
             return Show(a.streams()->LoadStreamHeadCommandsFrom(a.firm, a.project, a.version, commands)) + Count(commands);
         }},
        {"LoadStreamHeadCommand", F,
         [](const Ask& a) {
             // Asks for chunk 0 of the command. As in the other single-command loads, the result
             // alone is compared.
             q4pb::StreamHeadCommand command;
             return Show(a.streams()->LoadStreamHeadCommand(a.id, 0, a.firm, command));
         }},
        {"LoadStreamHeadCommandsTo", F,
         [](const Ask& a) {
             Commands commands;
             return Show(a.streams()->LoadStreamHeadCommandsTo(a.firm, a.project, a.version, commands)) + Count(commands);
         }},
        {"LoadStreamHeadCommandChunks", F,
         [](const Ask& a) {
             // The plural form collects all chunks of one command into a list, so here the number
             // of chunks found is part of the answer.
             Commands commands;
             return Show(a.streams()->LoadStreamHeadCommandChunks(a.firm, a.project, a.id, commands)) + Count(commands);
         }},
        {"LoadStreamHeadCommandsForStream", F,
         [](const Ask& a) {
             Commands commands;
             return Show(a.streams()->LoadStreamHeadCommandsForStream(a.firm, a.project, commands)) + Count(commands);
         }},
        {"GetExecutableStreamHeadCommandIds", F,
         [](const Ask& a) {
             QList<QUuid> ids;
             return Show(a.streams()->GetExecutableStreamHeadCommandIds(a.firm, ids)) + Count(ids);
         }},
        {"GetLastConfirmedVersion", F,
         [](const Ask& a) {
             QUuid version;
             return Show(a.streams()->GetLastConfirmedVersion(a.firm, a.project, version)) + Show(version);
         }},
        {"LoadUnexecutedStreamHeadCommands", F,
         [](const Ask& a) {
             Commands commands;
             return Show(a.streams()->LoadUnexecutedStreamHeadCommands(a.firm, commands)) + Count(commands);
         }},
        {"GetStreamsWithUnexecutedCommands", F,
         [](const Ask& a) {
             QList<QUuid> ids;
             return Show(a.streams()->GetStreamsWithUnexecutedCommands(a.firm, ids)) + Count(ids);
         }},
        {"GetNextStreamHeadCommandId", F,
         [](const Ask& a) {
             // Asks what follows a command that isn't stored. The id found is shown next to the
             // result.
             QUuid next;
             return Show(a.streams()->GetNextStreamHeadCommandId(a.firm, a.project, a.id, next)) + Show(next);
         }},
        {"IsStreamHeadCommandExecuted", F,
         [](const Ask& a) { return Show(a.streams()->IsStreamHeadCommandExecuted(a.streamCommand(), a.user)); }},
        {"IsStreamHeadCommandProvisional", F,
         [](const Ask& a) { return Show(a.streams()->IsStreamHeadCommandProvisional(a.id, a.firm)); }},
        {"StreamHasUnexecutedStreamHeadCommands", F,
         [](const Ask& a) {
             // Asks with the last flag both off and on, so that either setting is held to the same
             // rule.
             return Show(a.streams()->StreamHasUnexecutedStreamHeadCommands(a.user, a.project, 0, false))
                 + Show(a.streams()->StreamHasUnexecutedStreamHeadCommands(a.user, a.project, 0, true));
         }},
        {"StreamHasExecutedStreamHeadCommand", F,
         [](const Ask& a) { return Show(a.streams()->StreamHasExecutedStreamHeadCommand(a.user, a.project, a.version)); }},
        {"GetPublishIdForVersion", F,
         [](const Ask& a) {
             QUuid publish;
             return Show(a.streams()->GetPublishIdForVersion(a.project, a.version, publish, a.firm)) + Show(publish);
         }},
        {"GetToVersionForPublishId", F,
         [](const Ask& a) {
             QUuid version;
             return Show(a.streams()->GetToVersionForPublishId(a.project, a.id, version, a.firm)) + Show(version);
         }},
        {"GetProvisionalToVersions", F,
         [](const Ask& a) {
             QList<QUuid> versions;
             return Show(a.streams()->GetProvisionalToVersions(a.firm, a.project, versions)) + Count(versions);
         }},
        {"GetExecutedVersionChain", F,
         [](const Ask& a) {
             QList<QUuid> versions;
             return Show(a.streams()->GetExecutedVersionChain(a.project, a.user, versions)) + Count(versions);
         }},
        {"GetStreamHeadCommandCount", F,
         [](const Ask& a) {
             // Starts at -7, which can't be a real count, so a value that was never written isn't
             // mistaken for a count of zero.
             int count = -7;
             return Show(a.streams()->GetStreamHeadCommandCount(a.firm, a.project, count)) + Show(count);
         }},
        {"GetStreamHeadList", F,
         [](const Ask& a) {
             // Gathers pairs of ids for a whole firm; it takes no stream id, so nothing but the
             // firm limits it.
             QList<QPair<QUuid, QUuid>> heads;
             return Show(a.streams()->GetStreamHeadList(a.firm, heads)) + Count(heads);
         }},
        {"GetProjectPublishPending", F,
         [](const Ask& a) { return Show(a.streams()->GetProjectPublishPending(a.project, a.version, a.firm)); }},
    };
}

QList<Read> ArchiveFileSyncReads()
{
    // As with the streams, these are all firm reads: the sync settings and heads of a project are
    // kept per firm and user, not in the project's database.
    const Absent F = Absent::Firm;
    return {
        {"HasAFSStreamHeadCommands", F, [](const Ask& a) { return Show(a.afs()->HasAFSStreamHeadCommands(a.project, a.firm)); }},
        {"LoadAFSStreamHeadCommand", F,
         [](const Ask& a) {
             // Takes the same kinds of argument as the stream module's LoadStreamHeadCommand, but
             // asks the archive-file module, which is tested separately.
             q4pb::StreamHeadCommand command;
             return Show(a.afs()->LoadAFSStreamHeadCommand(a.id, 0, a.firm, command));
         }},
        {"GetAFSStreamHeadCommandPublishIds", F,
         [](const Ask& a) {
             QList<QUuid> ids;
             return Show(a.afs()->GetAFSStreamHeadCommandPublishIds(a.firm, a.project, ids)) + Count(ids);
         }},
        {"GetAFSStreamHead", F,
         [](const Ask& a) {
             QUuid version;
             return Show(a.afs()->GetAFSStreamHead(a.project, version, a.firm)) + Show(version);
         }},
        {"LoadAFSConfig", F,
         [](const Ask& a) {
             // The configuration is shown in full, so a default value filled in on just one of the
             // two askings would be noticed.
             q4pb::AFSConfig config;
             return Show(a.afs()->LoadAFSConfig(a.user.userId, a.project, a.firm, config)) + Show(config);
         }},
        {"ContainsAFSConfig", F,
         [](const Ask& a) { return Show(a.afs()->ContainsAFSConfig(a.user.userId, a.project, a.firm)); }},
        {"GetAFSPath", F,
         [](const Ask& a) {
             // The path is added as plain text. A null and an empty string look the same in the
             // answer.
             QString path;
             return Show(a.afs()->GetAFSPath(a.user.userId, a.project, path, a.firm)) + path;
         }},
        {"GetAFSSync and GetAFSReadOnly", F,
         [](const Ask& a) {
             // Two yes-or-no reads with the same arguments share one entry; their answers are
             // joined, so either one can break the comparison.
             return Show(a.afs()->GetAFSSync(a.user.userId, a.project, a.firm))
                 + Show(a.afs()->GetAFSReadOnly(a.user.userId, a.project, a.firm));
         }},
        {"GetSelectiveSyncSet", F,
         [](const Ask& a) {
             // Fills the same message type as LoadAFSConfig but is a separate read, so it gets its
             // own entry and is also compared in full.
             q4pb::AFSConfig config;
             return Show(a.afs()->GetSelectiveSyncSet(a.user.userId, a.project, config, a.firm)) + Show(config);
         }},
        {"GetSelectiveSyncSetVersion", F,
         [](const Ask& a) {
             QUuid version;
             return Show(a.afs()->GetSelectiveSyncSetVersion(a.user.userId, a.project, version, a.firm)) + Show(version);
         }},
        {"LoadArchiveFileData", F,
         [](const Ask& a) {
             // Starts at 7 rather than 0, so that a size that was never written can be told from a
             // size of zero. The modification time is passed because the call needs it, but it
             // isn't part of the answer.
             quint32 size = 7;
             QDateTime modified;
             QUuid version;
             return Show(a.afs()->LoadArchiveFileData(size, modified, a.id, version, a.project, a.user)) + Show(size)
                 + Show(version);
         }},
    };
}

QList<Read> ProjectReads()
{
    // This module needs both kinds: names, dates, pending flags and lists of a firm's projects are
    // asked of the firm, while versions, diffs and snapshots are asked of one project's database.
    const Absent F = Absent::Firm, P = Absent::Project;
    return {
        {"LoadProject", P,
         [](const Ask& a) {
             // Only the result is compared. The message is there because the call needs somewhere
             // to put a project.
             q4pb::Project project;
             return Show(a.projects()->LoadProject(a.project, a.version, project, a.user));
         }},
        {"GetProjectItem", F,
         [](const Ask& a) {
             // Marked as a firm read although it names a project and a version: what has to exist
             // for it is the firm's directory.
             PersistenceManagerItemInfo item;
             return Show(a.projects()->GetProjectItem(a.project, a.version, item, a.user)) + Show(item);
         }},
        {"GetLatestProjectRevision", F,
         [](const Ask& a) {
             // The same call appears twice, once for an unknown firm and once, in the next entry,
             // for an unknown project of a known firm. The code is identical; the Absent value
             // makes the difference.
             QUuid version;
             return Show(a.projects()->GetLatestProjectRevision(a.project, a.user, version, QDateTime())) + Show(version);
         }},
        {"GetLatestProjectRevision of an absent project", P,
         [](const Ask& a) {
             QUuid version;
             return Show(a.projects()->GetLatestProjectRevision(a.project, a.user, version, QDateTime())) + Show(version);
         }},
        {"GetProjectVersionList", P,
         [](const Ask& a) {
             q4pb::Project project;
             return Show(a.projects()->GetProjectVersionList(a.project, project, a.user));
         }},
        {"LoadAllProjectVersions", P,
         [](const Ask& a) {
             QList<PersistenceManagerItemInfo> items;
             return Show(a.projects()->LoadAllProjectVersions(a.project, items, a.user)) + Count(items);
         }},
        {"GetProjectIdsInFirm", F,
         [](const Ask& a) {
             // The same method serves the test as ProjectsOf, so the helper used for checking is
             // itself held to the rule that a read makes nothing.
             QList<QUuid> ids;
             return Show(a.projects()->GetProjectIdsInFirm(ids, a.firm)) + Count(ids);
         }},
        {"GetProjectByteSize", P,
         [](const Ask& a) { return Show(a.projects()->GetProjectByteSize(a.project, a.version, a.user)); }},
        {"GetProjectDateCreated", F,
         [](const Ask& a) {
             QDateTime created;
             return Show(a.projects()->GetProjectDateCreated(created, a.project, a.version, a.user)) + Show(created);
         }},
        {"GetNewProvisionalProjectList", F,
         [](const Ask& a) {
             QList<QUuid> ids;
             return Show(a.projects()->GetNewProvisionalProjectList(ids, a.user)) + Count(ids);
         }},
        {"GetProjectName", F, [](const Ask& a) { return a.projects()->GetProjectName(a.project, a.firm); }},
        {"GetProjectGroupId", F,
         [](const Ask& a) {
             QUuid group;
             return Show(a.projects()->GetProjectGroupId(a.project, a.version, group, a.firm)) + Show(group);
         }},
        {"GetProjectList with readiness", F,
         [](const Ask& a) {
             // The two version lists are required arguments and are not compared. A null project
             // id at the end asks for no particular project, which is why this is a firm read.
             QList<PersistenceManagerItemInfo> items;
             ProjectVersionList ready, notReady;
             return Show(a.projects()->GetProjectList(items, a.user, 1, ready, notReady, nullptr, nullptr, false, QUuid()))
                 + Count(items);
         }},
        {"GetProjectList of an absent project", P,
         [](const Ask& a) {
             // Names one project at the end, so that project's missing database comes into play
             // while the firm is known.
             QList<PersistenceManagerItemInfo> items;
             ProjectVersionList ready, notReady;
             return Show(a.projects()->GetProjectList(items, a.user, 1, ready, notReady, nullptr, nullptr, false, a.project))
                 + Count(items);
         }},
        {"GetProjectList by access", F,
         [](const Ask& a) {
             // A shorter overload without the two version lists. The true before the project id is
             // the flag that is false in the entries above.
             QList<PersistenceManagerItemInfo> items;
             return Show(a.projects()->GetProjectList(items, a.user, 1, nullptr, nullptr, true, QUuid())) + Count(items);
         }},
        {"LoadProjectList", F,
         [](const Ask& a) {
             // Returns whole Project messages in a std::vector instead of item descriptions in a
             // QList; the answer counts them the same way.
             std::vector<q4pb::Project> projects;
             ProjectVersionList ready, notReady;
             return Show(a.projects()->LoadProjectList(projects, a.user, 1, ready, notReady)) + Count(projects);
         }},
        {"GetProjectHeadItemList", F,
         [](const Ask& a) {
             QList<PersistenceManagerItemInfo> items;
             return Show(a.projects()->GetProjectHeadItemList(items, a.user, 1, nullptr, nullptr)) + Count(items);
         }},
        {"GetProjectListFromProjectDB", P,
         [](const Ask& a) {
             // This read is given a database name instead of a project id. The name comes from the
             // same static function that the tests use to find a project's file, so it points at
             // the database that doesn't exist yet.
             QList<PersistenceManagerItemInfo> items;
             ProjectVersionList ready, notReady;
             return Show(a.projects()->GetProjectListFromProjectDB(items, PersistenceManager_SQL::GetProjectDatabaseName(a.project),
                                                                   a.user, 1, ready, notReady, false, nullptr, nullptr))
                 + Count(items);
         }},
        {"GetProjectMergeTargetList", F,
         [](const Ask& a) {
             // The method takes a Project message and needs its id and version. Both are set by
             // hand, since nothing is stored from which it could be loaded.
             q4pb::Project project;
             GuidHelper::ToProto(a.project, project.mutable_id());
             GuidHelper::ToProto(a.version, project.mutable_version());
             QList<PersistenceManagerItemInfo> items;
             // An output of the read, shown with the rest so that a flag raised on just one asking
             // is caught.
             bool noDate = false;
             return Show(a.projects()->GetProjectMergeTargetList(project, items, a.user, 1, noDate, nullptr, nullptr))
                 + Count(items) + Show(noDate);
         }},
        {"GetProjectVersionsBefore", F,
         [](const Ask& a) {
             // Uses kEnd as the limit instead of the current time, so the two askings get the very
             // same question.
             QSet<QUuid> versions;
             return Show(a.projects()->GetProjectVersionsBefore(a.project, kEnd, a.user, versions)) + Count(versions);
         }},
        {"ContainsProject", P, [](const Ask& a) { return Show(a.projects()->ContainsProject(a.project, a.version, a.user)); }},
        {"LoadProjectDiffList", P,
         [](const Ask& a) {
             // The project's id is given twice, first to choose the database and then as the id of
             // the project whose diffs are wanted. The 0 is the index of the list.
             q4pb::ProjectDiffList list;
             return Show(a.projects()->LoadProjectDiffList(a.project, a.project, a.version, 0, list, a.user));
         }},
        {"GetProjectDiffListList (lists)", P,
         [](const Ask& a) {
             // Three overloads share this name. This one collects whole diff lists of one version,
             // the next one item descriptions of one version, and the third describes all rows and
             // takes no version.
             QList<q4pb::ProjectDiffList> lists;
             return Show(a.projects()->GetProjectDiffListList(a.project, a.project, a.version, lists, a.user)) + Count(lists);
         }},
        {"GetProjectDiffListList (items of a version)", P,
         [](const Ask& a) {
             QList<PersistenceManagerItemInfo> items;
             return Show(a.projects()->GetProjectDiffListList(a.project, a.project, a.version, items, a.user)) + Count(items);
         }},
        {"GetProjectDiffListList (every row)", P,
         [](const Ask& a) {
             // Here the item list comes right after the project id, and that order is what selects
             // the overload covering all rows.
             QList<PersistenceManagerItemInfo> items;
             return Show(a.projects()->GetProjectDiffListList(a.project, items, 1, a.user, nullptr)) + Count(items);
         }},
        {"ContainsProjectDiffList", P,
         [](const Ask& a) { return Show(a.projects()->ContainsProjectDiffList(a.project, a.project, a.version, 0, a.user)); }},
        {"GetProjectDiffListCount", P,
         [](const Ask& a) { return Show(a.projects()->GetProjectDiffListCount(a.project, a.project, a.version, a.user)); }},
        {"GetProjectVersionsUpTo", P,
         [](const Ask& a) {
             QList<QUuid> versions;
             return Show(a.projects()->GetProjectVersionsUpTo(a.project, a.version, versions, a.user)) + Count(versions);
         }},
        {"GetProjectVersions", P,
         [](const Ask& a) {
             // Asks for all versions of the project, whereas the entry before it stops at a given
             // version.
             QList<QUuid> versions;
             return Show(a.projects()->GetProjectVersions(a.project, versions, a.user)) + Count(versions);
         }},
        {"GetProjectVersionHistory", P,
         [](const Ask& a) {
             QList<QUuid> versions;
             return Show(a.projects()->GetProjectVersionHistory(a.project, a.version, versions, a.user)) + Count(versions);
         }},
        {"GetProjectVersionHistoryByPreviousVersion", P,
         [](const Ask& a) {
             // The second of two history reads. It has the same arguments as
             // GetProjectVersionHistory, so both must give the same answer for a missing project
             // as for an empty one.
             QList<QUuid> versions;
             return Show(a.projects()->GetProjectVersionHistoryByPreviousVersion(a.project, a.version, versions, a.user))
                 + Count(versions);
         }},
        {"GetPublishIdsUpTo", P,
         [](const Ask& a) {
             QList<QUuid> ids;
             return Show(a.projects()->GetPublishIdsUpTo(a.project, a.version, ids, a.user)) + Count(ids);
         }},
        {"GetPublishIds", P,
         [](const Ask& a) {
             QList<QUuid> ids;
             return Show(a.projects()->GetPublishIds(a.project, ids, a.user)) + Count(ids);
         }},
        {"LoadAllPendingProjectDiffs", P,
         [](const Ask& a) {
             // The list message is shown in full, so pending diffs or header fields filled in on
             // one asking alone would be seen.
             q4pb::ProjectDiffList list;
             return Show(a.projects()->LoadAllPendingProjectDiffs(a.project, list, a.user)) + Show(list);
         }},
        {"RetrieveStoredRecords", P,
         [](const Ask& a) {
             QList<q4pb::Record> records;
             return Show(a.projects()->RetrieveStoredRecords(a.project, records, a.user)) + Count(records);
         }},
        {"NumPendingProjectDiffsForProject", P,
         [](const Ask& a) {
             // The same -7 start as for the stream counts, since 0 is a plausible answer for a
             // project without pending diffs.
             int count = -7;
             return Show(a.projects()->NumPendingProjectDiffsForProject(a.project, count, a.user)) + Show(count);
         }},
        {"GetProjectDiffListMetrics", P,
         [](const Ask& a) {
             // Both outputs start at -7, so a count that is written and a byte total that is
             // forgotten can be told apart.
             int count = -7, bytes = -7;
             return Show(a.projects()->GetProjectDiffListMetrics(a.project, a.version, count, bytes, a.firm)) + Show(count)
                 + Show(bytes);
         }},
        {"GetPublishPending", F, [](const Ask& a) { return Show(a.projects()->GetPublishPending(a.project, a.version, a.firm)); }},
        {"GetSnapshotVersions", P,
         [](const Ask& a) {
             // Asks with a list holding one name. The same "Viewer" is used by the snapshot load
             // here and by the snapshot writers further down.
             QUuid version;
             return Show(a.projects()->GetSnapshotVersions(version, {QStringLiteral("Viewer")}, a.project, a.firm))
                 + Show(version);
         }},
        {"LoadProjectSnapshot", P,
         [](const Ask& a) {
             // The snapshot comes as a list of chunks. Their number and the version are compared,
             // not their bytes.
             QList<QByteArray> chunks;
             QUuid version;
             return Show(a.projects()->LoadProjectSnapshot(chunks, version, QStringLiteral("Viewer"), a.project, a.firm))
                 + Count(chunks) + Show(version);
         }},
        {"LoadPendingProjectDiffForProject", P,
         [](const Ask& a) {
             q4pb::ProjectDiff diff;
             return Show(a.projects()->LoadPendingProjectDiffForProject(a.project, diff, 0, a.user)) + Show(diff);
         }},
        {"LoadPendingProjectDiffsForProject", P,
         [](const Ask& a) {
             // Asks from position 0 with a limit of 100000, while the single form above fetches
             // the diff at position 0.
             q4pb::ProjectDiffList list;
             return Show(a.projects()->LoadPendingProjectDiffsForProject(a.project, list, 0, 100000, a.user)) + Show(list);
         }},
        {"ProjectIsReadyToLoad", P,
         [](const Ask& a) {
             // The scene-graph and version lists are lookup tables the method needs. They are left
             // empty and don't enter the answer.
             ModelStreamVersionList sceneGraphs;
             ProjectVersionList ready, notReady;
             return Show(a.projects()->ProjectIsReadyToLoad(a.project, a.version, a.user, sceneGraphs, ready, notReady));
         }},
        {"ProjectIsReadyToLoad for a firm not in the cache", F,
         [](const Ask& a) {
             // The same question as above with the firm missing instead of the project, since this
             // check has to cope with either being unknown.
             ModelStreamVersionList sceneGraphs;
             ProjectVersionList ready, notReady;
             return Show(a.projects()->ProjectIsReadyToLoad(a.project, a.version, a.user, sceneGraphs, ready, notReady));
         }},
        {"ProjectHasRevisionHistory", P,
         [](const Ask& a) { return Show(a.projects()->ProjectHasRevisionHistory(a.project, a.version, a.user)); }},
        {"GetProjectReadyToLoad", F,
         [](const Ask& a) { return Show(a.projects()->GetProjectReadyToLoad(a.project, a.version, a.firm)); }},
    };
}

// The load, list and contains reads of one of the firm's blob stores.
template <class Store, class Message>
Read FirmBlobReads(const char* name, Store* (PersistenceManager_SQL::*store)(),
                   PersistenceManagerResult (Store::*load)(const QUuid&, Message&, const User&),
                   PersistenceManagerResult (Store::*list)(QList<PersistenceManagerItemInfo>&, const User&),
                   bool (Store::*contains)(const QUuid&, const User&))
{
    // Copies the four pointers into the lambda, because it is called long after this function has
    // returned. The Store and Message types are deduced from the member pointers, so an entry only
    // has to name the methods.
    return {name, Absent::Firm, [=](const Ask& a) {
                // Fetches the store from the manager of the given Ask on each call; a pointer kept
                // from an earlier cache would dangle.
                Store* s = (a.m()->*store)();
                Message loaded;
                QList<PersistenceManagerItemInfo> items;
                // Joins the answers of load, list and contains. One entry thus covers a whole
                // store, and the text shows which of the three differed.
                return Show((s->*load)(a.id, loaded, a.user)) + Show((s->*list)(items, a.user)) + Count(items)
                    + Show((s->*contains)(a.id, a.user));
            }};
}

QList<Read> StoreReads()
{
    // The blob stores built through FirmBlobReads are firm reads. Stores that keep their rows per
    // project are written out below, because their methods also take a project.
    const Absent F = Absent::Firm, P = Absent::Project;
    return {
        FirmBlobReads("LookLibrary store", &PersistenceManager_SQL::GetLookLibraryPersistence,
                      &LookLibraryPersistence::LoadLookLibrary, &LookLibraryPersistence::GetLookLibraryList,
                      &LookLibraryPersistence::ContainsLookLibrary),
        FirmBlobReads("Look store", &PersistenceManager_SQL::GetLookPersistence, &LookPersistence::LoadLook,
                      &LookPersistence::GetLookList, &LookPersistence::ContainsLook),
        FirmBlobReads("MaterialInfo store", &PersistenceManager_SQL::GetMaterialInfoPersistence,
                      &MaterialInfoPersistence::LoadMaterialInfo, &MaterialInfoPersistence::GetMaterialInfoList,
                      &MaterialInfoPersistence::ContainsMaterialInfo),
        {"LoadAllMaterialInfos", F,
         [](const Ask& a) {
             // Not part of the common triple, as no other blob store in this list has a load-all,
             // so it gets its own entry.
             std::vector<q4pb::Msg_MaterialInfo> all;
             return Show(a.m()->GetMaterialInfoPersistence()->LoadAllMaterialInfos(all, a.user)) + Count(all);
         }},
        FirmBlobReads("ConstructionSchedule store", &PersistenceManager_SQL::GetConstructionSchedulePersistence,
                      &ConstructionSchedulePersistence::LoadConstructionSchedule,
                      &ConstructionSchedulePersistence::GetConstructionScheduleList,
                      &ConstructionSchedulePersistence::ContainsConstructionSchedule),
        FirmBlobReads("ImageUpdate store", &PersistenceManager_SQL::GetImageUpdatePersistence,
                      &ImageUpdatePersistence::LoadImageUpdate, &ImageUpdatePersistence::GetImageUpdateList,
                      &ImageUpdatePersistence::ContainsImageUpdate),
        {"VisibilityState store", P,
         [](const Ask& a) {
             VisibilityStatePersistence* s = a.m()->GetVisibilityStatePersistence();
             q4pb::VisibilityState loaded;
             QList<PersistenceManagerItemInfo> list;
             // An unknown id leaves this item untouched and still counts as a success, so the item
             // is shown along with the result to catch values filled in by mistake.
             PersistenceManagerItemInfo item;
             return Show(s->LoadVisibilityState(a.id, loaded, a.project, a.user))
                 + Show(s->GetVisibilityStateList(list, a.user, a.project)) + Count(list)
                 + Show(s->GetVisibilityStateItem(a.id, item, a.user, a.project)) + Show(item)
                 + Show(s->ContainsVisibilityState(a.id, a.project, a.user));
         }},
        {"VisibilityState list of the firm", F,
         [](const Ask& a) {
             // The null project id makes this a question about all projects of a firm, so the
             // missing database is the firm's and not a project's.
             QList<PersistenceManagerItemInfo> list;
             return Show(a.m()->GetVisibilityStatePersistence()->GetVisibilityStateList(list, a.user, QUuid())) + Count(list);
         }},
        {"RenderRequest store", F,
         [](const Ask& a) {
             // Covers both list overloads: one by user alone and one limited to a list of
             // projects. LoadRenderRequestWithFirmSearch gets no user, so it has no firm to start
             // from.
             RenderRequestPersistence* s = a.m()->GetRenderRequestPersistence();
             q4pb::Msg_RenderRequest loaded;
             QList<PersistenceManagerItemInfo> list, ofProjects;
             std::vector<q4pb::Msg_RenderRequest> all;
             return Show(s->LoadRenderRequest(a.id, loaded, a.user)) + Show(s->LoadRenderRequestWithFirmSearch(a.id, loaded))
                 + Show(s->GetRenderRequestList(list, a.user)) + Count(list)
                 + Show(s->GetRenderRequestList(ofProjects, {a.project}, a.user)) + Count(ofProjects)
                 + Show(s->LoadAllRenderRequests(all, a.user)) + Count(all) + Show(s->ContainsRenderRequest(a.id, a.user));
         }},
        {"ProxySet store", P,
         [](const Ask& a) {
             // The proxy module is split over two entries, because sets belong to a project and
             // catalogs and objects to the firm.
             ProxyPersistence* s = a.m()->GetProxyPersistence();
             q4pb::ProxySet loaded;
             QList<PersistenceManagerItemInfo> list;
             return Show(s->LoadProxySet(a.id, loaded, a.project, a.user)) + Show(s->GetProxySetList(list, a.user, a.project))
                 + Count(list) + Show(s->ContainsProxySet(a.id, a.project, a.user));
         }},
        {"ProxyObjectCatalog store and proxy objects", F,
         [](const Ask& a) {
             ProxyPersistence* s = a.m()->GetProxyPersistence();
             q4pb::Msg_ProxyObjectCatalog loaded;
             q4pb::SceneGraph graph;
             // Three separate lists, so that the count of one kind isn't mixed with rows of
             // another. The last is filled by GetProxySetList with a null project, which asks
             // across the firm and therefore belongs in this entry.
             QList<PersistenceManagerItemInfo> list, objects, sets;
             return Show(s->LoadProxyObjectCatalog(a.id, loaded, a.user)) + Show(s->GetProxyObjectCatalogList(list, a.user))
                 + Count(list) + Show(s->ContainsProxyObjectCatalog(a.id, a.user))
                 + Show(s->LoadProxyObject(a.id, a.version, graph, a.user)) + Show(s->GetProxyObjectList(objects, a.user))
                 + Count(objects) + Show(s->ContainsProxyObject(a.id, a.version))
                 + Show(s->GetProxySetList(sets, a.user, QUuid())) + Count(sets);
         }},
        {"Junk drawer of the firm", F,
         [](const Ask& a) {
             // Type 2 goes with a null project id and means the firm's drawer. The next entry uses
             // type 1 together with a project id.
             JunkPersistence* s = a.m()->GetJunkPersistence();
             QByteArray bytes;
             QList<PersistenceManagerItemInfo> list;
             return Show(s->LoadJunk(a.id, a.version, bytes, 2, a.user, QUuid())) + Show(s->getJunkList(list, a.user, QUuid()))
                 + Count(list) + Show(s->ContainsJunk(a.id, a.version, 2, a.user, QUuid()));
         }},
        {"Junk drawer of the project", P,
         [](const Ask& a) {
             JunkPersistence* s = a.m()->GetJunkPersistence();
             QByteArray bytes;
             QList<PersistenceManagerItemInfo> list;
             return Show(s->LoadJunk(a.id, a.version, bytes, 1, a.user, a.project))
                 + Show(s->getJunkList(list, a.user, a.project)) + Count(list)
                 + Show(s->ContainsJunk(a.id, a.version, 1, a.user, a.project));
         }},
        {"Stash store", F,
         [](const Ask& a) {
             // Five reads and a contains in one entry. Two of them are limited to a project but
             // are still answered from the firm's side, so the whole entry is a firm read.
             StashPersistence* s = a.m()->GetStashPersistence();
             q4pb::Stash loaded;
             PersistenceManagerItemInfo item;
             QList<q4pb::Stash> stashes;
             QList<PersistenceManagerItemInfo> items, all;
             return Show(s->LoadStash(a.id, loaded, a.user)) + Show(s->ContainsStash(a.id, a.user))
                 + Show(s->LoadStashItemInfo(a.id, item, a.user)) + Show(item)
                 + Show(s->LoadStashesForProject(a.project, stashes, 1, a.user)) + Count(stashes)
                 + Show(s->GetStashListForProject(a.project, items, 1, a.user)) + Count(items)
                 + Show(s->LoadAllStashes(all, a.user)) + Count(all);
         }},
        {"FileInfo store", P,
         [](const Ask& a) {
             FileInfoPersistence* s = a.m()->GetFileInfoPersistence();
             q4pb::FileInfo info;
             // Two lists, since one is filled by position and limit and the other by a list of id
             // and version pairs.
             QList<q4pb::FileInfo> infos, byIds;
             QList<PersistenceManagerItemInfo> items, named;
             QUuid found, doc;
             q4pb::FileInfo withChunks;
             FillRequired(withChunks);
             // Claims two chunks, so that HasAllFileChunks has something to look for. With no
             // chunks expected, the question could be answered without touching the database.
             withChunks.set_num_file_chunks(2);
             // LoadFileInfo has several overloads, and the entry goes through them in turn: by
             // name, path and a number, by id and version, by id alone, by a list of pairs, and by
             // name alone.
             QString answer = Show(s->LoadFileInfo(QStringLiteral("a.pdf"), QStringLiteral("/docs"), 7, info, a.project, a.user));
             answer += Show(s->LoadFileInfo(a.id, a.version, a.project, info, a.user));
             answer += Show(s->LoadFileInfo(a.id, a.project, info, a.user));
             answer += Show(s->LoadFileInfoList(0, 10, a.project, infos, a.user)) + Count(infos);
             answer += Show(s->LoadFileInfo({{a.id, a.version}}, a.project, byIds, a.user)) + Count(byIds);
             answer += Show(s->LoadFileInfo(QStringLiteral("a.pdf"), info, a.project, a.user));
             answer += Show(s->GetFileInfoList(a.project, items, a.user)) + Count(items);
             // Searches for names by the text "a" with a limit of 10, unlike the call before it,
             // which lists the whole project.
             answer += Show(s->GetFileInfoList(QStringLiteral("a"), a.project, named, a.user, 10)) + Count(named);
             answer += Show(s->ContainsFileInfo(a.id, a.version, a.project, a.user));
             answer += Show(s->ContainsFileInfoWithName(QStringLiteral("a.pdf"), a.project, a.user));
             answer += Show(s->ContainsFileInfoWithNameAndPath(QStringLiteral("a.pdf"), QStringLiteral("/docs"), a.project, a.user));
             // The overload with a number after the path. The line above asks the same without it,
             // so both forms are covered.
             answer += Show(s->ContainsFileInfoWithNameAndPath(QStringLiteral("a.pdf"), QStringLiteral("/docs"), 7, a.project, a.user));
             answer += Show(s->HasAllFileChunks(withChunks, a.project, a.user));
             // The document id is an output, so it is shown next to the result.
             answer += Show(s->LookupDocIdWithNameAndPath(QStringLiteral("a.pdf"), QStringLiteral("/docs"), doc, a.project, a.user))
                 + Show(doc);
             return answer;
         }},
        {"FileInfo store across the firm's projects", F,
         [](const Ask& a) {
             // These reads get no project and have to search the firm's projects for the file
             // name. With the firm unknown there are no projects to go through.
             FileInfoPersistence* s = a.m()->GetFileInfoPersistence();
             q4pb::FileInfo info;
             QUuid project;
             QList<PersistenceManagerItemInfo> items;
             return Show(s->LoadFileInfoWithProjectSearch(QStringLiteral("a.pdf"), info, project, a.user)) + Show(project)
                 + Show(s->GetFileInfoList(items, a.user)) + Count(items)
                 + Show(s->LookupProjectIdForFilename(QStringLiteral("a.pdf"), project, a.user)) + Show(project);
         }},
        {"FileChunk store", P,
         [](const Ask& a) {
             // The chunk itself isn't compared. The three lists come from three different list
             // methods and are counted separately.
             FileChunkPersistence* s = a.m()->GetFileChunkPersistence();
             q4pb::FileChunk chunk;
             QList<PersistenceManagerItemInfo> items, all, ofProject;
             return Show(s->LoadFileChunk(a.id, a.version, 0, a.project, chunk, a.user))
                 + Show(s->GetFileChunkList(a.id, a.version, a.project, items, a.user)) + Count(items)
                 + Show(s->GetFileChunkListAllProjects(all, a.user, a.project)) + Count(all)
                 + Show(s->ContainsFileChunk(a.id, a.version, 0, a.project, a.user))
                 + Show(s->GetAllFileChunkItemsFromProject(ofProject, a.project, a.user, nullptr)) + Count(ofProject);
         }},
        {"FileChunk list of the firm", F,
         [](const Ask& a) {
             // The same method as in the entry above, here with a null project id, which turns it
             // into a question about the whole firm.
             QList<PersistenceManagerItemInfo> all;
             return Show(a.m()->GetFileChunkPersistence()->GetFileChunkListAllProjects(all, a.user, QUuid())) + Count(all);
         }},
        {"DocumentLink store", P,
         [](const Ask& a) {
             // Links can be found by object, by tag and by document, and each way has its own
             // load. Contains is asked by id, by object and by tag.
             DocumentLinkPersistence* s = a.m()->GetDocumentLinkPersistence();
             q4pb::DocumentLink link;
             QList<PersistenceManagerItemInfo> items;
             QList<q4pb::DocumentLink> forObject, forTag, forDocument;
             return Show(s->LoadDocumentLink(a.id, a.project, link, a.user))
                 + Show(s->GetDocumentLinkList(items, a.user, a.project)) + Count(items)
                 + Show(s->GetDocumentLinksForObject(a.id, forObject, a.project, a.user)) + Count(forObject)
                 + Show(s->GetDocumentLinksForTag(QStringLiteral("c"), QStringLiteral("v"), forTag, a.project, a.user))
                 + Count(forTag) + Show(s->GetDocumentLinkForId(a.id, link, a.project, a.user))
                 + Show(s->GetDocumentLinksForDocument(a.id, forDocument, a.project, a.user)) + Count(forDocument)
                 + Show(s->ContainsDocumentLink(a.id, a.project, a.user))
                 + Show(s->ContainsDocumentLinkForObject(a.id, a.project, a.user))
                 + Show(s->ContainsDocumentLinkForTag(QStringLiteral("c"), QStringLiteral("v"), a.project, a.user));
         }},
        {"DocumentLink list of the firm", F,
         [](const Ask& a) {
             // As with the file chunks, the null project id widens the list to all projects of the
             // firm.
             QList<PersistenceManagerItemInfo> items;
             return Show(a.m()->GetDocumentLinkPersistence()->GetDocumentLinkList(items, a.user, QUuid())) + Count(items);
         }},
        {"Sensor and BACnet store", P,
         [](const Ask& a) {
             // One entry covers sensor readings, object descriptors and polling groups, which
             // share the module and the project's database.
             BacnetPersistence* s = a.m()->GetBacnetPersistence();
             RecordPtr reading;
             QList<RecordPtr> between, all;
             QDateTime start, end;
             // Ranges of the asked period without data. For a project that holds nothing, their
             // number must be the same whether its database is missing or merely empty.
             QList<SensorDataRange> missing;
             q4pb::BACnetObjectDescriptor descriptor;
             QList<q4pb::BACnetObjectDescriptor> descriptors;
             QString name;
             // Starts at -7, since an interval of 0 could be taken for a stored value.
             int interval = -7;
             QList<QUuid> groups, members;
             return Show(s->LoadSensorData(a.id, kStart, reading, a.project, a.user))
                 + Show(s->GetSensorDataList(a.id, kStart, kEnd, between, a.project, a.user)) + Count(between)
                 + Show(s->GetSensorDataList(a.id, all, a.project, a.user)) + Count(all)
                 + Show(s->ContainsSensorData(a.id, kStart, a.project, a.user))
                 + Show(s->ContainsSensorDataRange(a.id, kStart, kEnd, a.project, a.user))
                 + Show(s->OverlapsSensorDataRange(a.id, kStart, kEnd, a.project, a.user))
                 + Show(s->GetSensorDataRange(a.id, start, end, a.project, a.user)) + Show(start) + Show(end)
                 + Show(s->GetMissingSensorDataRanges(a.id, kStart, kEnd, missing, a.project, a.user)) + Count(missing)
                 + Show(s->LoadBacnetObjectDescriptor(a.id, descriptor, a.project, a.user))
                 + Show(s->LoadAllBacnetObjectDescriptors(descriptors, a.project, a.user)) + Count(descriptors)
                 + Show(s->LoadPollingGroup(a.id, name, interval, a.project, a.user)) + name + Show(interval)
                 + Show(s->ContainsPollingGroup(a.id, a.project, a.user))
                 + Show(s->GetPollingGroupIdList(groups, a.project, a.user)) + Count(groups)
                 + Show(s->GetPollingGroupMemberList(members, a.id, a.project, a.user)) + Count(members);
         }},
    };
}

QList<Read> ManagerReads()
{
    const Absent F = Absent::Firm, P = Absent::Project;
    // Makes the function for a table entry. The inner lambda copies the type, because the outer
    // call has ended long before the read is run.
    auto contains = [](int type) {
        return [type](const Ask& a) {
            PersistenceManagerItemInfo item = a.item(type);
            // For a project version the item's id is the project's own id, so the random one is
            // replaced. Otherwise the question would be about some other project and not about the
            // one whose database is missing.
            if (type == Item::PROJECT)
                item.id = a.project;
            return Show(a.m()->ContainsItem(item, a.user));
        };
    };
    // The counterpart for loading. It sets the project's id in the same way, but also has to turn
    // the item into its protobuf form, which this method expects.
    auto load = [](int type) {
        return [type](const Ask& a) {
            PersistenceManagerItemInfo info = a.item(type);
            if (type == Item::PROJECT)
                info.id = a.project;
            q4pb::PersistenceManagerItem item;
            info.ToProto(item);
            q4pb::PersistenceManagerItemPayload payload;
            // The payload isn't compared; the result alone must match.
            return Show(a.m()->LoadPMItemPayload(item, payload, a.user));
        };
    };
    return {
        {"ContainsItem of a stash", F, contains(Item::STASH)},
        {"LoadPMItemPayload of a stash", F, load(Item::STASH)},
        {"ContainsItem of a project version", P, contains(Item::PROJECT)},
        {"LoadPMItemPayload of a project version", P, load(Item::PROJECT)},
        {"ContainsItem of a file information", P, contains(Item::FILE_INFO)},
        {"LoadPMItemPayload of a file information", P, load(Item::FILE_INFO)},
        {"ContainsItem of a project-diff list", P, contains(Item::PROJECT_DIFF_LIST)},
        {"LoadIdNames", F,
         [](const Ask& a) {
             // Takes the firm's id and no user, so the unknown firm is named directly.
             QHash<QUuid, QString> names;
             return Show(a.m()->LoadIdNames(names, a.firm)) + Count(names);
         }},
        {"NumPendingPMItemPayloadsForProject", P,
         [](const Ask& a) {
             // The manager's pending payloads are a separate queue from the project module's
             // pending diffs, with their own count and load methods.
             int count = -7;
             return Show(a.m()->NumPendingPMItemPayloadsForProject(a.project, count, a.user)) + Show(count);
         }},
        {"LoadPendingPMItemPayloadForProject", P,
         [](const Ask& a) {
             q4pb::PersistenceManagerItemPayload payload;
             return Show(a.m()->LoadPendingPMItemPayloadForProject(a.project, payload, 0, a.user));
         }},
        {"LoadPendingPMItemPayloadsForProject (rows)", P,
         [](const Ask& a) {
             // Here the limit is a number of rows: at most 10, beginning at position 0.
             q4pb::PublishPayload batch;
             return Show(a.m()->LoadPendingPMItemPayloadsForProject(a.project, batch, 0, 10, a.user)) + Show(batch);
         }},
        {"LoadPendingPMItemPayloadsForProject (bytes)", P,
         [](const Ask& a) {
             // The BySize tag selects the other overload, in which the same argument is a number
             // of bytes. Without the tag, 100000 would be taken as a number of rows.
             q4pb::PublishPayload batch;
             return Show(a.m()->LoadPendingPMItemPayloadsForProject(a.project, batch, 0, 100000, a.user,
                                                                    PersistenceManager::BySize{}))
                 + Show(batch);
         }},
    };
}

// Gives the contents of the three registry tables as sorted text, so two snapshots can be compared
// with a plain equality check.
QStringList RegistryRows(Cache& cache)
{
    QStringList rows;
    for (const QString& table : {QStringLiteral("FirmDirectoryDatabases"), QStringLiteral("ProjectDatabases"),
                                 QStringLiteral("SceneGraphDatabases")}) {
        // The registry is in the master database, which exists whether or not a given firm or
        // project has a database of its own.
        QSqlQuery query(cache.masterDb());
        // A failed query is reported here. Otherwise it would look like an empty table in both
        // snapshots, and the comparison would pass without checking anything.
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM ") + table));
        while (query.next())
            rows << table + QLatin1Char(':') + query.value(0).toString() + QLatin1Char(':') + query.value(1).toString();
    }
    // The statement asks for no order, so the rows are sorted here to keep a changed order from
    // looking like a changed registry.
    rows.sort();
    return rows;
}

// Lists file names only, sorted by name. A new or deleted file is noticed; one that merely changed
// its content is not.
QStringList Files(const Cache& cache)
{
    return QDir(cache.folder()).entryList(QDir::Files, QDir::Name);
}

// Expects success even for a firm that isn't in the cache, because the read test also calls it
// with the unknown firm. The answer is then an empty list.
QList<QUuid> ProjectsOf(Cache& cache, const QUuid& firmId)
{
    QList<QUuid> ids;
    EXPECT_TRUE(cache.manager->GetProjectPersistence()->GetProjectIdsInFirm(ids, firmId).success);
    return ids;
}

// Runs a read with standard output captured, so messages printed by the modules don't clutter the
// test log. GoogleTest allows one capture at a time, so the capture must end before the next call.
QString Asked(const Read& read, const Ask& ask)
{
    ::testing::internal::CaptureStdout();
    const QString answer = read.ask(ask);
    ::testing::internal::GetCapturedStdout();
    return answer;
}

}  // namespace

TEST(AbsentReads, EveryReadOfAnAbsentDatabaseMakesNothingAndAnswersAsAnEmptyOne)
{
    // The groups are joined into one list, so that a read added to any of them is tested without
    // further changes here.
    QList<Read> reads;
    for (const QList<Read>& group : {AccessReads(), StreamReads(), ArchiveFileSyncReads(), ProjectReads(),
                                     StoreReads(), ManagerReads()})
        reads += group;
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        // A new cache for each read. Otherwise the database made at the end of one round, or
        // anything remembered by the manager, could affect the next.
        Cache cache;
        // The cache's firm has its directory and one project.
        QString error;
        cache.manager->CreateFirmDirectoryQuery(cache.firmId, error);
        cache.manager->CreateProjectQuery(cache.projectId, cache.user, error);
        // One random id plays either role: it is the unknown firm for a firm read and the unknown
        // project for a project read.
        const QUuid absent = QUuid::createUuid();
        const bool firmAbsent = read.absent == Absent::Firm;
        // A firm read is asked by a user who belongs to the unknown firm. A project read is asked
        // by the cache's own user, so that nothing but the project is missing.
        const User user = firmAbsent ? User(absent, QUuid::createUuid(), "Bo", "bo@example.com", false) : cache.user;
        // Filled in the order cache, user, firm, project, item id, version. The same Ask serves
        // both askings, since new random ids would make it a different question.
        const Ask ask{cache,
                      user,
                      user.firmId,
                      firmAbsent ? QUuid::createUuid() : absent,
                      QUuid::createUuid(),
                      QUuid::createUuid()};
        // The snapshots come after the cache's own firm and project have been made, so these don't
        // count as changes, and before the read itself.
        const QStringList filesBefore = Files(cache);
        const QStringList registryBefore = RegistryRows(cache);
        const QList<QUuid> projectsBefore = ProjectsOf(cache, cache.firmId);

        // This first answer is kept as text until the database has been made, and is then compared
        // with the second.
        const QString answer = Asked(read, ask);
        EXPECT_EQ(Files(cache), filesBefore);
        EXPECT_EQ(RegistryRows(cache), registryBefore);
        EXPECT_EQ(ProjectsOf(cache, cache.firmId), projectsBefore);
        // Says something for firm reads only: the unknown firm must still have no projects. For
        // project reads the user's firm is the cache's, which has one, so the second half makes
        // the check pass.
        EXPECT_TRUE(ProjectsOf(cache, user.firmId).isEmpty() || !firmAbsent);

        // The same read once the database exists, freshly made.
        if (firmAbsent)
            cache.manager->CreateFirmDirectoryQuery(absent, error);
        else
            cache.manager->CreateProjectQuery(absent, cache.user, error);
        // The database now exists but holds no rows for these ids. If this answer differs from the
        // first, a caller could tell a missing database from an empty one.
        EXPECT_EQ(answer, Asked(read, ask));
    }
}

namespace {

// A writer of the firm directory of a firm the cache does not hold, or of
// the database of a project it does not hold.
struct Write {
    // Appears in the trace of a failure, so it also tells apart the overloads and targets that
    // share one method name.
    const char* name;
    Absent absent;
    // Returns the writer's own result. Methods that answer with a bool are wrapped in Yes to fit.
    std::function<PersistenceManagerResult(const Ask&)> write;
    // Whether it succeeds on a freshly made database (some write tables
    // that no creation script makes), and whether it may run inside a
    // manager transaction (one opens an SQL transaction of its own).
    bool succeeds = true;
    // Entries are filled by position, so changing this flag means spelling out succeeds as well,
    // as StoreIdNames does with true, false.
    bool inManagerTransaction = true;
};

// Gives a message with its required fields filled in, so that a writer isn't refused for an
// incomplete message before it gets to its database. The type can't be deduced and has to be named
// at the call.
template <class Message>
Message Filled()
{
    Message message;
    FillRequired(message);
    return message;
}

// Turns a bool into a result with the reason "false", so that such writers can stand in the same
// table and a failure still has a text to print.
PersistenceManagerResult Yes(bool answer)
{
    return answer ? PersistenceManagerSuccess : PersistenceManagerResult(false, QStringLiteral("false"));
}

QList<Write> Writers()
{
    // F marks writers that have to make the directory of an unknown firm, P those that have to
    // make the database of an unknown project in the cache's firm.
    const Absent F = Absent::Firm, P = Absent::Project;
    return {
        // Access.
        {"SetAccessScope", F,
         [](const Ask& a) { return a.access()->SetAccessScope(a.id, a.version, a.firm, {a.firm}, {a.firm}, {a.firm}); }},
        {"SetPrivateAccessScope", F, [](const Ask& a) { return a.access()->SetPrivateAccessScope(a.id, QUuid(), a.user); }},
        {"SetFirmAccessScope", F, [](const Ask& a) { return a.access()->SetFirmAccessScope(a.id, a.version, a.user); }},
        {"SetAccess", F,
         [](const Ask& a) {
             // Nothing beyond the required fields is set: the test is about the database being
             // made, not about what the entry grants.
             q4pb::SetAccess entry;
             FillRequired(entry);
             return a.access()->SetAccess(entry, a.firm);
         }},
        {"UpdateAccessGroup", F,
         [](const Ask& a) {
             // The group id is set after the required fields, so the edit refers to the random id
             // of this Ask. No such group exists in the new directory, and the update is still
             // expected to succeed.
             q4pb::EditAccessGroup edit;
             FillRequired(edit);
             GuidHelper::ToProto(a.id, edit.mutable_access_group_id());
             return a.access()->UpdateAccessGroup(edit, a.firm);
         }},
        {"StoreAccessScopeCommand (received)", F,
         [](const Ask& a) { return a.access()->StoreAccessScopeCommand(QList<q4pb::AccessScopeCommand>{a.command(1)}, a.firm); }},
        {"StoreAccessScopeCommand of the firm", F,
         [](const Ask& a) { return a.access()->StoreAccessScopeCommand(a.command(1), a.user); }},
        {"StoreAccessScopeCommand of the project", P,
         [](const Ask& a) { return a.access()->StoreAccessScopeCommand(a.command(0), a.user); }, false},
        {"MarkAccessScopeCommandExecuted of the firm", F,
         [](const Ask& a) { return a.access()->MarkAccessScopeCommandExecuted(a.id, a.project, 1, a.user); }},
        {"MarkAccessScopeCommandExecuted of the project", P,
         [](const Ask& a) { return a.access()->MarkAccessScopeCommandExecuted(a.id, a.project, 0, a.user); }, false},
        {"ClearAccessTables", F, [](const Ask& a) { return a.access()->ClearAccessTables(a.firm); }},
        {"ResetAccess", F, [](const Ask& a) { return a.access()->ResetAccess(a.firm); }},
        {"ExecuteAccessScopeCommands", F,
         [](const Ask& a) { return a.access()->ExecuteAccessScopeCommands({a.command(1)}, a.firm); }, false},
        // Streams.
        {"StoreStreamHeadCommand", F,
         [](const Ask& a) { return a.streams()->StoreStreamHeadCommand(a.streamCommand(), a.firm, false, false); }},
        {"StoreStreamHeadCommand (list)", F,
         [](const Ask& a) {
             // The list overload, here with the last flag true; the single form above passes false
             // for it.
             return a.streams()->StoreStreamHeadCommand(StreamPersistence::Commands{a.streamCommand()}, a.firm, false, true);
         }},
        {"SetStreamHead", F, [](const Ask& a) { return a.streams()->SetStreamHead(a.project, a.version, a.firm); }},
        {"MarkStreamHeadCommandExecuted", F, [](const Ask& a) { return a.streams()->MarkStreamHeadCommandExecuted(a.id, a.user); }},
        {"DeleteStreamHead", F, [](const Ask& a) { return a.streams()->DeleteStreamHead(a.firm, a.project); }},
        {"DeleteAllStreamHeadCommands", F, [](const Ask& a) { return a.streams()->DeleteAllStreamHeadCommands(a.firm); }},
        // Archive-file sync.
        {"StoreAFSStreamHeadCommand", F, [](const Ask& a) { return a.afs()->StoreAFSStreamHeadCommand(a.streamCommand(), a.firm); }},
        {"SetAFSStreamHead", F, [](const Ask& a) { return a.afs()->SetAFSStreamHead(a.project, a.version, a.firm); }},
        {"StoreAFSConfig", F,
         [](const Ask& a) { return a.afs()->StoreAFSConfig(a.user.userId, a.project, a.firm, Filled<q4pb::AFSConfig>()); }},
        {"StoreAFSConfig from the user's default", F,
         [](const Ask& a) { return a.afs()->StoreAFSConfig(a.user.userId, a.project, a.firm); }, false},
        {"SetAFSPath", F, [](const Ask& a) { return a.afs()->SetAFSPath(a.user.userId, a.project, QStringLiteral("/x"), a.firm); }},
        {"SetAFSSync", F, [](const Ask& a) { return a.afs()->SetAFSSync(a.user.userId, a.project, true, a.firm); }},
        {"StoreArchiveFileData", F,
         [](const Ask& a) { return a.afs()->StoreArchiveFileData(3, kStart, a.id, a.version, a.project, a.user); }},
        // Projects.
        {"StoreProject", P,
         [](const Ask& a) {
             // The message carries the same id and version as the arguments of the call, so the
             // stored project doesn't contradict the row it is stored under.
             q4pb::Project project = Filled<q4pb::Project>();
             GuidHelper::ToProto(a.project, project.mutable_id());
             GuidHelper::ToProto(a.version, project.mutable_version());
             return a.projects()->StoreProject(a.project, a.version, project, a.user, false, false);
         }},
        {"DeleteProject", P, [](const Ask& a) { return a.projects()->DeleteProject(a.project, a.version, a.user); }},
        {"StoreProjectDiffList", P,
         [](const Ask& a) {
             // As in the reads, the first project id chooses the database and the second is the
             // project the diffs belong to. The 0 after the message is the index of the list.
             return a.projects()->StoreProjectDiffList(a.project, a.project, a.version, Filled<q4pb::ProjectDiffList>(), 0,
                                                       a.user, false);
         }},
        {"DeleteProjectDiffLists", P,
         [](const Ask& a) { return a.projects()->DeleteProjectDiffLists(a.project, a.project, a.version, a.user); }},
        {"AddProjectVersion", P, [](const Ask& a) { return a.projects()->AddProjectVersion(a.project, a.version, a.id, a.user); }},
        {"AddPendingProjectDiff", P,
         [](const Ask& a) { return a.projects()->AddPendingProjectDiff(a.project, Filled<q4pb::ProjectDiff>(), a.user); }},
        {"DeleteAllPendingProjectDiffs", P,
         [](const Ask& a) {
             // Adds a diff first, so that there is one to delete. The result of the add is ignored
             // and that of the delete decides; the database may be made by either of the two
             // calls.
             a.projects()->AddPendingProjectDiff(a.project, Filled<q4pb::ProjectDiff>(), a.user);
             return a.projects()->DeleteAllPendingProjectDiffs(a.project, a.user);
         }},
        {"StoreRecord", P, [](const Ask& a) { return a.projects()->StoreRecord(a.project, Filled<q4pb::Record>(), a.user); }},
        {"ClearStoredRecords", P, [](const Ask& a) { return a.projects()->ClearStoredRecords(a.project, a.user); },
         false},
        {"StoreProjectSnapshot", P,
         [](const Ask& a) {
             // One small chunk under the name "Viewer" is enough, as this test doesn't read the
             // snapshot back.
             return a.projects()->StoreProjectSnapshot({QByteArray("chunk")}, QStringLiteral("Viewer"), a.project, a.version,
                                                       a.firm);
         }},
        {"DeleteProjectSnapshot", P,
         [](const Ask& a) { return a.projects()->DeleteProjectSnapshot(QStringLiteral("Viewer"), a.project, a.firm); }},
        {"SetPublishPending", F, [](const Ask& a) { return a.projects()->SetPublishPending(a.project, a.version, a.firm, true); }},
        // Item stores of the firm.
        {"StoreLookLibrary", F,
         [](const Ask& a) {
             // Notify is false here and in the other item stores below, so no announcement is
             // involved in making the database.
             return a.m()->GetLookLibraryPersistence()->StoreLookLibrary(a.id, Filled<q4pb::LookLibrary>(), a.user, false);
         }},
        {"DeleteLook", F, [](const Ask& a) { return a.m()->GetLookPersistence()->DeleteLook(a.id, a.user); }},
        {"StoreMaterialInfo", F,
         [](const Ask& a) {
             // The required fields come from Filled, so this entry doesn't need the subtype and
             // name that the blob test sets by hand.
             return a.m()->GetMaterialInfoPersistence()->StoreMaterialInfo(a.id, Filled<q4pb::Msg_MaterialInfo>(), a.user,
                                                                           false);
         }},
        {"StoreConstructionSchedule", F,
         [](const Ask& a) {
             return a.m()->GetConstructionSchedulePersistence()->StoreConstructionSchedule(
                 a.id, Filled<q4pb::SchedulerTask>(), a.user, false);
         }},
        {"StoreImageUpdate", F,
         [](const Ask& a) {
             return a.m()->GetImageUpdatePersistence()->StoreImageUpdate(a.id, Filled<q4pb::Msg_ImageUpdated>(), a.user,
                                                                         false);
         }},
        {"StoreRenderRequest", F,
         [](const Ask& a) {
             // Render requests are stored by user and carry no project argument, so the database
             // that has to be made is the firm's.
             return a.m()->GetRenderRequestPersistence()->StoreRenderRequest(a.id, Filled<q4pb::Msg_RenderRequest>(),
                                                                             a.user, false);
         }},
        {"StoreProxyObjectCatalog", F,
         [](const Ask& a) {
             // The catalog is the firm's part of the proxy module. Proxy sets, in the project part
             // below, take a project id as well.
             return a.m()->GetProxyPersistence()->StoreProxyObjectCatalog(a.id, Filled<q4pb::Msg_ProxyObjectCatalog>(),
                                                                          a.user, false);
         }},
        {"StoreJunk of the firm", F,
         [](const Ask& a) { return a.m()->GetJunkPersistence()->StoreJunk(a.id, a.version, "abc", 2, a.user, QUuid(), false); }},
        {"StoreStash", F,
         [](const Ask& a) { return a.m()->GetStashPersistence()->StoreStash(a.id, Filled<q4pb::Stash>(), a.user, false); }},
        {"StoreIdNames", F, [](const Ask& a) { return a.m()->StoreIdNames({{a.id, QStringLiteral("name")}}, a.firm); },
         true, false},
        // Item stores of the project.
        {"StoreVisibilityState", P,
         [](const Ask& a) {
             // The first of the writers that name a project. The user belongs to a known firm
             // here, and the project's database is what must come into being.
             return a.m()->GetVisibilityStatePersistence()->StoreVisibilityState(a.id, Filled<q4pb::VisibilityState>(),
                                                                                 a.project, a.user, false);
         }},
        {"StoreProxySet", P,
         [](const Ask& a) {
             return a.m()->GetProxyPersistence()->StoreProxySet(a.id, Filled<q4pb::ProxySet>(), a.project, a.user, false);
         }},
        {"StoreJunk of the project", P,
         [](const Ask& a) { return a.m()->GetJunkPersistence()->StoreJunk(a.id, a.version, "abc", 1, a.user, a.project, false); }},
        {"StoreFileInfo", P,
         [](const Ask& a) {
             // Stored under the random id and version of the Ask, while the message itself has
             // nothing but its required fields.
             return a.m()->GetFileInfoPersistence()->StoreFileInfo(a.id, a.version, a.project, Filled<q4pb::FileInfo>(),
                                                                   a.user, false);
         }},
        {"DeleteAllFileInfos", P, [](const Ask& a) { return a.m()->GetFileInfoPersistence()->DeleteAllFileInfos(a.project, a.firm); }},
        {"StoreFileChunk", P,
         [](const Ask& a) {
             // Writes the chunk with index 0 without storing its file information first, so a
             // chunk alone must be enough to make the database.
             return a.m()->GetFileChunkPersistence()->StoreFileChunk(a.id, a.version, 0, a.project, Filled<q4pb::FileChunk>(),
                                                                     a.user, false);
         }},
        {"StoreDocumentLink", P,
         [](const Ask& a) {
             return a.m()->GetDocumentLinkPersistence()->StoreDocumentLink(a.id, a.project, Filled<q4pb::DocumentLink>(),
                                                                           a.user, false);
         }},
        {"StoreSensorDataRange", P,
         [](const Ask& a) {
             // Stores a range without any readings. UpdateSensorDataRange below gets the same
             // arguments but returns a bool.
             return a.m()->GetBacnetPersistence()->StoreSensorDataRange(a.id, kStart, kEnd, a.project, a.user);
         }},
        {"UpdateSensorDataRange", P,
         [](const Ask& a) { return Yes(a.m()->GetBacnetPersistence()->UpdateSensorDataRange(a.id, kStart, kEnd, a.project, a.user)); }},
        {"ReplaceBacnetObjectDescriptor", P,
         [](const Ask& a) {
             // A replace must also work when there is nothing to replace yet, since the database
             // is new and empty.
             return a.m()->GetBacnetPersistence()->ReplaceBacnetObjectDescriptor(a.id, Filled<q4pb::BACnetObjectDescriptor>(),
                                                                                 a.project, a.user);
         }},
        {"StorePollingGroup", P,
         [](const Ask& a) { return a.m()->GetBacnetPersistence()->StorePollingGroup(a.id, "group", 60, a.project, a.user); }},
        {"StorePollingGroupAssociation", P,
         [](const Ask& a) {
             // Links the two random ids without storing a group first; in a new database neither
             // is known.
             return a.m()->GetBacnetPersistence()->StorePollingGroupAssociation(a.id, a.version, a.project, a.user);
         }},
        {"AddPendingPMItemPayloadForProject", P,
         [](const Ask& a) {
             // Fills the manager's own queue for the project, the one behind the pending-payload
             // reads above.
             return a.m()->AddPendingPMItemPayloadForProject(a.project, Filled<q4pb::PersistenceManagerItemPayload>(), a.user);
         }},
    };
}

// QFileInfo gives size 0 for a file that doesn't exist, so this one check fails both for a missing
// file and for an empty one.
bool Holds(const Cache& cache, const QString& file)
{
    return QFileInfo(cache.folder() + QLatin1Char('/') + file).size() > 0;
}

// Counts the registry rows of one firm or project. The caller expects exactly 1: 0 would mean the
// database isn't registered, 2 that it was registered twice.
int Registered(Cache& cache, Absent absent, const QUuid& id)
{
    const QString statement = absent == Absent::Firm
        ? QStringLiteral("SELECT count(*) FROM FirmDirectoryDatabases WHERE firm_id = '")
        : QStringLiteral("SELECT count(*) FROM ProjectDatabases WHERE project_id = '");
    // QUuid::toString() writes the id with braces, 38 characters in all, and the comparison relies
    // on the registry holding it in that form.
    return Cell(cache.masterDb(), statement + id.toString() + QLatin1Char('\'')).toInt();
}

}  // namespace

// A write that fails on a fresh database (a table it needs is made by no
// creation script of this system) still makes the database.
TEST(Writers, EveryWriterMakesAndRegistersItsDatabase)
{
    // A writer runs up to twice, alone and after a read. Entries with either flag set to false
    // skip the second round.
    for (const Write& writer : Writers()) {
        // Alone, and inside a manager transaction after a read of the same
        // absent database.
        for (const bool afterARead : {false, true}) {
            // A failed write rolls the manager transaction back, the new
            // database's registration with it.
            if (afterARead && !(writer.succeeds && writer.inManagerTransaction))
                continue;
            SCOPED_TRACE(std::string(writer.name) + (afterARead ? " after a read in one manager transaction" : ""));
            // A new cache for each round, so that the database made by the first can't satisfy the
            // checks of the second.
            Cache cache;
            QString error;
            // The cache's own firm gets its directory in advance. For a project writer this leaves
            // the project's database as the one thing missing.
            cache.manager->CreateFirmDirectoryQuery(cache.firmId, error);
            const QUuid absent = QUuid::createUuid();
            const bool firm = writer.absent == Absent::Firm;
            const User user = firm ? User(absent, QUuid::createUuid(), "Bo", "bo@example.com", false) : cache.user;
            const Ask ask{cache, user, user.firmId, firm ? QUuid::createUuid() : absent, QUuid::createUuid(),
                          QUuid::createUuid()};
            // The file name is derived from the unknown id and not taken from the writer, so the
            // check also proves that the database was made under the expected name.
            const QString file = firm ? PersistenceManager_SQL::GetFirmDirectoryDatabaseName(absent)
                                      : PersistenceManager_SQL::GetProjectDatabaseName(absent);
            ::testing::internal::CaptureStdout();
            if (afterARead) {
                // The transaction begins before the read, so that the read, the making of the
                // database, its registration and the write all fall inside it.
                cache.manager->startTransaction();
                // The read must match the kind of database: an access check for the firm, a
                // contains for the project. It finds nothing, and having been asked must not keep
                // the writer from making the database afterwards.
                if (firm)
                    ask.access()->HasAccess_Read(user, ask.item());
                else
                    ask.projects()->ContainsProject(absent, ask.version, user);
            }
            const PersistenceManagerResult written = writer.write(ask);
            // The commit is reached only in the round that started a transaction. In the other
            // round the left side is already true, and there is nothing to commit.
            const bool committed = !afterARead || cache.manager->commitTransaction();
            ::testing::internal::GetCapturedStdout();
            // Compared with the expected outcome and not simply with true, so a writer listed as
            // failing that begins to succeed is reported as well.
            EXPECT_EQ(written.success, writer.succeeds) << Why(written);
            EXPECT_TRUE(committed);
            EXPECT_TRUE(Holds(cache, file));
            // Read after the commit. In the transaction round this shows that the registration
            // survived together with the write.
            EXPECT_EQ(Registered(cache, writer.absent, absent), 1);
        }
    }
}

// Access groups: reading groups and their members, the groups that stand
// for a firm, a user or a project, and group edits.

#include "AccessPersistence_SQL.h"

#include <mutex>

#include "AccessGroupDescriptor.h"
#include "AccessScopeCommand.pb.h"
#include "AccessSupport.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "User.h"

using namespace AccessSql;

namespace {

// These numbers are matched against the stored access_group_type column, so changing one would cut
// the code off from rows already written.
constexpr int kProjectGroup = 2;
constexpr int kFirmGroup = 1;
constexpr int kUserGroup = 4;

// Each non-empty value of the three group columns overwrites its slot.
void readScopeGroups(QSqlQuery& query, QUuid& sync, QUuid& read, QUuid& write)
{
    // The slots follow the column order of the query: sync, read, write. Two rows (A, empty,
    // empty) and (empty, B, empty) give sync A and read B, and leave write as the caller passed
    // it. With several values for one column the last row wins.
    QUuid* outs[] = {&sync, &read, &write};
    while (query.next())
        for (int column = 0; column < 3; ++column)
            if (!query.value(column).toString().isEmpty())
                *outs[column] = Id(query.value(column));
}

// The groups an edit changes: its own, the emptied and the deleted ones.
QList<QUuid> touchedGroups(const q4pb::EditAccessGroup& edit)
{
    // Used to pick the caches to drop. Subgroups that are added or removed are not listed, because
    // the rows that change belong to the edit's own group.
    QList<QUuid> groups{GuidHelper::FromProto(edit.access_group_id())};
    for (const q4pb::Guid& id : edit.empty_access_group_id())
        groups.append(GuidHelper::FromProto(id));
    for (const q4pb::Guid& id : edit.delete_access_group_id())
        groups.append(GuidHelper::FromProto(id));
    return groups;
}

// Members added to the null id would make it a group that every user
// without a group of the edit's kind shares, and the null id as a member
// would let a user without an id (nobody signed in) reach what the group
// reaches: such an edit is refused before anything runs.
PersistenceManagerResult refusedEdit(const q4pb::EditAccessGroup& edit)
{
    // A null group id alone is let through, so an edit that just lists groups to delete passes.
    if (GuidHelper::FromProto(edit.access_group_id()).isNull()
        && (edit.user_id_size() > 0 || edit.sub_group_id_size() > 0))
        return Failure(QStringLiteral("refused: the edit adds members to the null access group"));
    for (const q4pb::Guid& user : edit.user_id())
        if (GuidHelper::FromProto(user).isNull())
            return Failure(QStringLiteral("refused: the edit adds the null id as a member of an access group"));
    return PersistenceManagerSuccess;
}

// One statement per id of `ids`, binding the id to :member and `group` to
// :group_id; false at the first failure.
bool runForEach(QSqlQuery& query, const QString& statement, const QUuid& group,
                const google::protobuf::RepeatedPtrField<q4pb::Guid>& ids, bool bindGroupAsMember = false)
{
    // An empty list returns true without running anything, which lets updateAccessGroup chain its
    // steps with && and skip the parts that an edit leaves out.
    for (const q4pb::Guid& id : ids) {
        if (!query.prepare(statement))
            return false;
        const QUuid member = GuidHelper::FromProto(id);
        // With bindGroupAsMember each id is itself the group to work on, as in emptying or
        // deleting groups, and the group argument is ignored.
        query.bindValue(QStringLiteral(":group_id"), Text(bindGroupAsMember ? member : group));
        // The statements used with bindGroupAsMember have no :member placeholder.
        if (!bindGroupAsMember)
            query.bindValue(QStringLiteral(":member"), Text(member));
        // The failed query keeps its error, which updateAccessGroup then reads from the same query
        // object.
        if (!query.exec())
            return false;
    }
    return true;
}

// The group of a type that stands for `referent`: of the first row, or of
// the last row with a group id; `groupId` keeps its value without one.
PersistenceManagerResult referentGroup(PersistenceManager_SQL& manager, const QUuid& firmId, int type,
                                       const QUuid& referent, bool firstRowOnly, QUuid& groupId)
{
    // The referent's firm decides which database is searched. The type is an integer written into
    // the statement text, while the referent is bound as a value.
    TransactionalDatabase firm = manager.GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT group_id FROM AccessGroupInfo WHERE access_group_type = %1 AND referent_id = "
                            ":referent")
                 .arg(type),
             {Text(referent)}))
        return Failure(ErrorText(firm.database));
    // Finding no row still gives a success, so a caller has to set groupId beforehand and look at
    // it afterwards to tell whether a group exists.
    while (query.next()) {
        if (!query.value(0).toString().isEmpty())
            groupId = Id(query.value(0));
        // Stops after the first row even if its group id is empty; a later row is then not
        // considered.
        if (firstRowOnly)
            break;
    }
    return PersistenceManagerSuccess;
}

}  // namespace

// Works in two passes: it first collects the ids of the type, then loads each group through
// GetAccessGroupMembers. Results are appended, so descriptors already in the list stay there.
PersistenceManagerResult AccessPersistence_SQL::GetAccessGroupsOfType(const QUuid& firmId, int type,
                                                                      QList<AccessGroupDescriptor>& groups)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT group_id FROM AccessGroupInfo WHERE access_group_type = :access_group_type"),
             {type}))
        return Failure(QString());
    QList<QUuid> ids;
    while (query.next())
        ids.append(Id(query.value(0)));
    // The result set is closed before the loop below runs further queries on the same firm's
    // database.
    query.finish();
    for (const QUuid& id : ids) {
        AccessGroupDescriptor group;
        // A group that cannot be loaded is left out, and the call still returns a success for the
        // others.
        if (GetAccessGroupMembers(firmId, id, group).success)
            groups.append(group);
    }
    return PersistenceManagerSuccess;
}

// Fills a descriptor from two tables, AccessGroupInfo for name, type and referent and AccessGroups
// for the members, and then works out the access kind of project groups. The result is a success
// when at least one of the two queries ran; it does not tell whether the group exists.
PersistenceManagerResult AccessPersistence_SQL::GetAccessGroupMembers(const QUuid& firmId, const QUuid& groupId,
                                                                      AccessGroupDescriptor& group)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    bool ran = Run(query,
                   QStringLiteral("SELECT group_id, name, access_group_type, referent_id FROM AccessGroupInfo WHERE "
                                  "group_id = :groupId"),
                   {Text(groupId)});
    // Without a matching row the descriptor keeps the values it came with, including its id.
    while (ran && query.next()) {
        group.id = Id(query.value(0));
        group.name = query.value(1).toString();
        group.type = query.value(2).toInt();
        group.referentId = Id(query.value(3));
    }
    if (Run(query, QStringLiteral("SELECT user_id, subgroup_id FROM AccessGroups WHERE group_id = :groupId"),
            {Text(groupId)})) {
        // Collected apart and assigned at the end: a query that ran replaces the old member lists,
        // even with empty ones, and a query that failed leaves them alone.
        QList<QUuid> users;
        QList<QUuid> subgroups;
        while (query.next()) {
            // updateAccessGroup inserts a member row with either a user or a subgroup, so the
            // other column is expected to be empty and is skipped.
            if (!query.value(0).toString().isEmpty())
                users.append(Id(query.value(0)));
            if (!query.value(1).toString().isEmpty())
                subgroups.append(Id(query.value(1)));
        }
        group.userIds = users;
        group.subgroupIds = subgroups;
        ran = true;
    }
    query.finish();
    const PersistenceManagerResult result{ran, QString()};
    // Firm and user groups, and project groups without a referent, leave here with accessKindIndex
    // unchanged.
    if (group.referentId.isNull() || group.type != kProjectGroup)
        return result;
    // These start as null and stay null where the project has no scope row, in which case the
    // group's name is what remains to decide the kind.
    QUuid sync, read, write;
    GetProjectAccessGroups(firmId, group.referentId, sync, read, write);
    const QString& name = group.name;
    // The order of the tests settles overlaps: a group entered as both the sync and the read group
    // of its project is reported as SyncAccess.
    if (sync == group.id || name.contains(QLatin1String("_Sync")))
        group.accessKindIndex = AccessGroupDescriptor::SyncAccess;
    else if (read == group.id || name.contains(QLatin1String("_Read")))
        group.accessKindIndex = AccessGroupDescriptor::ReadAccess;
    else if (write == group.id || name.contains(QLatin1String("_Write")))
        group.accessKindIndex = AccessGroupDescriptor::WriteAccess;
    else
        group.accessKindIndex = AccessGroupDescriptor::UnknownAccess;
    return result;
}

// Lighter variant that reads just the direct members, without descending into subgroups. Both
// lists are appended to, so a caller that wants this group alone passes empty ones. Note the
// parameter order, subgroups before users, which is the reverse of the selected columns.
PersistenceManagerResult AccessPersistence_SQL::GetAccessGroupMembers(const QUuid& firmId, const QUuid& groupId,
                                                                      QList<QUuid>& subgroupIds, QList<QUuid>& userIds)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (Run(query, QStringLiteral("SELECT user_id, subgroup_id FROM AccessGroups WHERE group_id = :groupId"),
            {Text(groupId)})) {
        while (query.next()) {
            if (!query.value(0).toString().isEmpty())
                userIds.append(Id(query.value(0)));
            if (!query.value(1).toString().isEmpty())
                subgroupIds.append(Id(query.value(1)));
        }
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::GetProjectAccessGroups(const QUuid& firmId, const QUuid& projectId,
                                                                       QUuid& syncGroup, QUuid& readGroup,
                                                                       QUuid& writeGroup)
{
    // A project's own groups sit in the scope row with the null version; rows for particular
    // versions are not looked at.
    return GetItemAccessGroups(firmId, projectId, QUuid(), syncGroup, readGroup, writeGroup);
}

// Looks up one exact pair of id and version, with no fallback to another version. A missing row is
// a success that leaves the three groups as passed in, so callers should start from null ids.
PersistenceManagerResult AccessPersistence_SQL::GetItemAccessGroups(const QUuid& firmId, const QUuid& itemId,
                                                                    const QUuid& version, QUuid& syncGroup,
                                                                    QUuid& readGroup, QUuid& writeGroup)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT access_group_id_sync, access_group_id_read, access_group_id_write FROM "
                            "AccessScope WHERE id = :itemId AND version = :itemVersion"),
             {Text(itemId), Text(version)}))
        return Failure(ErrorText(firm.database));
    readScopeGroups(query, syncGroup, readGroup, writeGroup);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::GetUserAccessGroupId(const User& user, QUuid& groupId)
{
    // Reads through all matching rows, so with several groups for one user the last non-empty id
    // is taken.
    return referentGroup(*persistenceManager, user.firmId, kUserGroup, user.userId, false, groupId);
}

PersistenceManagerResult AccessPersistence_SQL::GetFirmAccessGroupId(const QUuid& firmId, QUuid& groupId)
{
    // The firm id serves twice, to choose the database and as the referent to search for. Here the
    // first row decides.
    return referentGroup(*persistenceManager, firmId, kFirmGroup, firmId, true, groupId);
}

// ---------------------------------------------------------------------------
// Edits

PersistenceManagerResult AccessPersistence_SQL::updateAccessGroup(const q4pb::EditAccessGroup& edit,
                                                                  QSqlDatabase& connection)
{
    // Checked here too, because executeAccessScopeCommand_EditAccessGroup calls this method
    // directly and does not pass through UpdateAccessGroup.
    const PersistenceManagerResult refused = refusedEdit(edit);
    if (!refused.success)
        return refused;
    const QUuid group = GuidHelper::FromProto(edit.access_group_id());
    QSqlQuery query(connection);
    // The chain stops at the first failure and leaves the undoing to the caller's transaction or
    // savepoint. Its order matters: removals follow additions, so a user named in both ends up
    // outside the group, and emptying the edit's own group also drops members just added.
    // Deletions come last, so a deleted group that is also the edit's own loses the info row the
    // REPLACE has just written. That REPLACE runs for edits that merely add members too, so the
    // edit has to carry the name, type and referent to be stored.
    const bool done =
        runForEach(query, QStringLiteral("INSERT INTO AccessGroups (group_id, user_id) VALUES (:group_id, :member)"),
                   group, edit.user_id())
        && runForEach(query,
                      QStringLiteral("INSERT INTO AccessGroups (group_id, subgroup_id) VALUES (:group_id, :member)"),
                      group, edit.sub_group_id())
        && runForEach(query, QStringLiteral("DELETE FROM AccessGroups WHERE group_id = :group_id AND user_id = :member"),
                      group, edit.remove_user_id())
        && runForEach(query,
                      QStringLiteral("DELETE FROM AccessGroups WHERE group_id = :group_id AND subgroup_id = :member"),
                      group, edit.remove_sub_group_id())
        && runForEach(query, QStringLiteral("DELETE FROM AccessGroups WHERE group_id = :group_id"), group,
                      edit.empty_access_group_id(), true)
        && Run(query,
               QStringLiteral("REPLACE INTO AccessGroupInfo (group_id, name, access_group_type, referent_id) VALUES "
                              "(:group_id, :name, :access_group_type, :referent_id)"),
               {Text(group), QString::fromStdString(edit.name()), static_cast<int>(edit.access_group_type()),
                Text(edit.has_referent_id() ? GuidHelper::FromProto(edit.referent_id()) : QUuid())})
        && runForEach(query, QStringLiteral("DELETE FROM AccessGroups WHERE group_id = :group_id"), group,
                      edit.delete_access_group_id(), true)
        && runForEach(query, QStringLiteral("DELETE FROM AccessGroupInfo WHERE group_id = :group_id"), group,
                      edit.delete_access_group_id(), true);
    // All steps share one query and stop at the first error, so this is the error of the statement
    // that failed.
    if (!done)
        return Failure(ErrorText(query));
    // Drops cached answers as soon as the statements have run, so that later checks do not use
    // answers from before the edit.
    dropGroupEdit(edit);
    return PersistenceManagerSuccess;
}

// Called once the statements of an edit have run and, for UpdateAccessGroup, again after the
// commit attempt. Repeating it does no harm, as it removes cached entries and changes no rows.
void AccessPersistence_SQL::dropGroupEdit(const q4pb::EditAccessGroup& edit)
{
    for (const QUuid& group : touchedGroups(edit))
        invalidateAccessGroupCaches(group);
    {
        // The lock covers just the clearing and is released before the call below. The cache is
        // emptied as a whole because emptied and deleted groups are given by id, without the users
        // who belonged to them.
        std::lock_guard<std::recursive_mutex> lock(userGroupsLock);
        userGroups.clear();
    }
    // Inside a manager transaction the edit counts only from its commit on.
    dropCachesAtTransactionClose();
}

// Runs a single edit in its own begin and commit, unlike the command path, where the caller holds
// the transaction. The steps are refusal check, begin, statements, commit, and a second drop of
// the caches.
PersistenceManagerResult AccessPersistence_SQL::UpdateAccessGroup(const q4pb::EditAccessGroup& edit,
                                                                  const QUuid& firmId)
{
    // Refused before the transaction, so that a refusal inside a manager
    // transaction does not roll back the rest of it.
    const PersistenceManagerResult refused = refusedEdit(edit);
    if (!refused.success)
        return refused;
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    if (!firm.begin())
        return Failure(QStringLiteral("Unable to start transaction"));
    const PersistenceManagerResult result = updateAccessGroup(edit, firm.database);
    if (!result.success) {
        // Some statements of the chain may have run before the failing one; the rollback keeps a
        // half-applied edit from being stored.
        firm.rollback();
        return result;
    }
    // The outcome is kept and examined after the caches are dropped, so they are dropped whether
    // or not the commit succeeded.
    const bool committed = firm.commit();
    // A check that ran between the statements and the commit read the old
    // rows and may have cached them again.
    dropGroupEdit(edit);
    if (!committed) {
        // A failed commit can leave the transaction open, and the rollback ends it before the
        // failure is returned.
        firm.rollback();
        return Failure(QStringLiteral("UpdateAccessGroup(): Unable to commit transaction."));
    }
    return PersistenceManagerSuccess;
}

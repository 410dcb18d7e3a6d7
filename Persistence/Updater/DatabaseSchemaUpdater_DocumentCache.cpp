// Firm directory 6 -> 7: the rendered images that lie in the cache root's
// "images/" folder become cached documents (file information and chunks)
// with the access scope of the scene-graph version they were rendered from.
// Render requests and the image files stay as they are.
//
// The document's ids are derived from the firm and the render id, so a run
// that failed halfway and is run again writes the same FileInfo and
// FileChunk rows instead of a second copy of each image.

#include <vector>

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include "AccessPersistence.h"
#include "DatabaseSchemaSteps_FirmDirectory.h"
#include "DatabaseSchemaUpdater.h"
#include "FileInfo.pb.h"
#include "FileManager.h"
#include "GuidHelper.h"
#include "Msg_RenderRequest.pb.h"
#include "PersistenceManager_SQL.h"
#include "RenderRequestPersistence.h"
#include "User.h"

namespace DatabaseSchemaSteps {

namespace {

// Walks over the stored render requests and, for those whose image is still in the old folder,
// stores the image as a document and gives that document the access groups of the scene graph it
// shows. The step opens one transaction, loads the requests, finds out the scope table's layout
// once and then, image by image, looks up the groups, stores the file and writes the scope, in
// that order. lookUpScope() and giveScope() hide the two table layouts behind one ScopeGroups
// value. An error inside the loop rolls the database back and ends the step, and the new version
// is written after the last image.
const char* const kStep = "update_FirmDirectory_v6_to_v7";

struct ScopeGroups {
    QList<QUuid> sync;
    QList<QUuid> read;
    QList<QUuid> write;
    // Kept for the wording of an error: it holds the outcome of the single query in the old layout
    // and of the write-group lookup in the new one.
    PersistenceManagerResult writeLookup = PersistenceManagerSuccess;
};

// Until 15 a scope row names one group, which grants all three kinds of
// access: the scope's groups are its sync, read and write lists, and the
// document gets one row per group. From 15 on the access store reads and
// writes the three lists.
bool singleGroupLayout(QSqlDatabase& database)
{
    return DatabaseSchemaUpdater::columnExists(database, QStringLiteral("AccessScope"),
                                               QStringLiteral("access_group_id"));
}

ScopeGroups lookUpScope(QSqlDatabase& database, bool singleGroup, AccessPersistence* access, const QUuid& firmId,
                        const QUuid& id, const QUuid& version)
{
    ScopeGroups groups;
    if (singleGroup) {
        QSqlQuery query(database);
        // The fixed order matters because the step takes the first group as the id of the storing
        // user.
        const bool ok = query.prepare(QStringLiteral(
            "SELECT access_group_id FROM AccessScope WHERE id = :id AND version = :version ORDER BY rowid"));
        query.bindValue(QStringLiteral(":id"), id.toString());
        query.bindValue(QStringLiteral(":version"), version.toString());
        if (ok && query.exec()) {
            while (query.next()) {
                // Null ids and repeats are dropped: rows A, null, A, B give the list A, B, and so
                // one row per group when the scope is written for the document.
                const QUuid group(query.value(0).toString());
                if (!group.isNull() && !groups.sync.contains(group))
                    groups.sync.append(group);
            }
        } else {
            groups.writeLookup = {false, PersistenceManager_SQL::GetQueryErrorText(query)};
        }
        // One group grants all three kinds of access here, so the copies let the caller treat both
        // layouts alike.
        groups.read = groups.sync;
        groups.write = groups.sync;
        return groups;
    }
    if (!access)
        return groups;
    access->GetSyncAccessGroupId(id, version, firmId, groups.sync);
    access->GetReadAccessGroupId(id, version, firmId, groups.read);
    groups.writeLookup = access->GetWriteAccessGroupId(id, version, firmId, groups.write);
    return groups;
}

PersistenceManagerResult giveScope(QSqlDatabase& database, bool singleGroup, AccessPersistence* access,
                                   const QUuid& firmId, const QUuid& id, const QUuid& version,
                                   const ScopeGroups& groups)
{
    if (!singleGroup)
        return access ? access->SetAccessScope(id, version, firmId, groups.sync, groups.read, groups.write)
                      : PersistenceManagerSuccess;
    // The delete comes first because the inserts below do not look for existing rows. The
    // document's ids are the same on each run, so rows that are already there would otherwise be
    // doubled.
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral("DELETE FROM AccessScope WHERE id = :id AND version = :version")))
        return {false, PersistenceManager_SQL::GetQueryErrorText(query)};
    query.bindValue(QStringLiteral(":id"), id.toString());
    query.bindValue(QStringLiteral(":version"), version.toString());
    if (!query.exec())
        return {false, PersistenceManager_SQL::GetQueryErrorText(query)};
    if (!query.prepare(QStringLiteral(
            "INSERT INTO AccessScope (id, version, access_group_id) VALUES (:id, :version, :access_group_id)")))
        return {false, PersistenceManager_SQL::GetQueryErrorText(query)};
    // Writing the sync list is enough, since lookUpScope() makes the three lists equal in this
    // layout. Two groups become two rows with the same id and version.
    for (const QUuid& group : groups.sync) {
        query.bindValue(QStringLiteral(":id"), id.toString());
        query.bindValue(QStringLiteral(":version"), version.toString());
        query.bindValue(QStringLiteral(":access_group_id"), group.toString());
        if (!query.exec())
            return {false, PersistenceManager_SQL::GetQueryErrorText(query)};
    }
    return PersistenceManagerSuccess;
}

// A version 5 UUID is a hash of a namespace and a name, so the same firm, role and render id give
// the same id on every run. The role keeps the file, version and transfer ids of one image apart.
// Changing a role's text, even its trailing space, changes the ids.
QUuid derivedId(const QUuid& firmId, const char* role, const QUuid& renderId)
{
    return QUuid::createUuidV5(firmId, QLatin1String(role) + renderId.toString());
}

}  // namespace

PersistenceManagerResult update_FirmDirectory_v6_to_v7(StepContext& context)
{
    QSqlDatabase& database = context.database;
    PersistenceManager_SQL& manager = context.updater.persistenceManager();
    const QUuid firmId = context.id;
    const QString step = QLatin1String(kStep);
    // The caller builds the result before this runs, so its error text is complete by the time the
    // rollback happens.
    auto rollBack = [&](const PersistenceManagerResult& result) {
        database.rollback();
        return result;
    };
    if (!database.transaction())
        return {false, step + QStringLiteral("() unable to open transaction")};

    User user;
    user.firmId = firmId;
    RenderRequestPersistence* renders = manager.GetRenderRequestPersistence();
    if (!renders)
        return rollBack({false, step + QStringLiteral("(): no render-request store")});
    std::vector<q4pb::Msg_RenderRequest> requests;
    const PersistenceManagerResult loaded = renders->LoadAllRenderRequests(requests, user);
    if (!loaded.success)
        return rollBack(loaded);

    const QString cacheRoot = manager.GetCacheParentFolder();
    AccessPersistence* access = manager.GetAccessPersistence();
    const bool singleGroup = singleGroupLayout(database);
    for (const q4pb::Msg_RenderRequest& request : requests) {
        const QUuid renderId = GuidHelper::FromProto(request.render_id());
        // Any type other than PNG is looked for as a .jpg.
        const QString extension =
            request.image_type() == q4pb::PNG ? QStringLiteral(".png") : QStringLiteral(".jpg");
        // QUuid::toString() puts braces around the id, and they are part of the file name.
        const QString imageName = renderId.toString() + extension;
        if (QFileInfo::exists(cacheRoot + QStringLiteral("DocumentCache/Rendered Images/") + imageName))
            continue;
        // No separator is added after the root, so the root has to end with one.
        const QString source = cacheRoot + QStringLiteral("images/") + imageName;
        if (!QFileInfo::exists(source))
            continue;
        const ScopeGroups groups =
            lookUpScope(database, singleGroup, access, firmId, GuidHelper::FromProto(request.scene_graph_id()),
                        GuidHelper::FromProto(request.scene_graph_version()));
        if (groups.sync.isEmpty() && groups.read.isEmpty() && groups.write.isEmpty())
            continue;
        // The check above leaves at least one list filled, so the last first() is valid. With an
        // empty sync list and the read list B, C the id is B.
        user.userId = !groups.sync.isEmpty() ? groups.sync.first()
            : !groups.read.isEmpty()         ? groups.read.first()
                                             : groups.write.first();

        QUuid fileId = derivedId(firmId, "file ", renderId);
        QUuid versionId = derivedId(firmId, "version ", renderId);
        q4pb::FileInfo info;
        // If the group lookup reported an error, its reason takes the place of the general text.
        if (!FileManager::StoreFile(source, QString::fromStdString(request.image_name()),
                                    QStringLiteral("Rendered Images/"), fileId, versionId, info, manager, cacheRoot,
                                    user, derivedId(firmId, "transfer ", renderId)))
            return rollBack({false, groups.writeLookup.success
                                        ? step + QStringLiteral("(): storing ") + source + QStringLiteral(" failed")
                                        : groups.writeLookup.reason});
        // A document without its scope would be out of everybody's reach.
        const PersistenceManagerResult scoped =
            giveScope(database, singleGroup, access, firmId, fileId, versionId, groups);
        if (!scoped.success)
            return rollBack({false, step + QStringLiteral("(): scope of ") + source + QStringLiteral(": ")
                                        + scoped.reason});
    }

    // Every earlier return leaves the directory at version 6, so the step starts from the
    // beginning on the next run.
    return DatabaseSchemaUpdater::writeVersionAndCommit(database, 7, step);
}

}  // namespace DatabaseSchemaSteps

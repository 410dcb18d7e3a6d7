#include "ProjectPersistenceTestSupport.h"

#include <QSqlRecord>

#include "AccessPersistence.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "Stream.pb.h"
#include "PersistenceModules.h"
#include "StreamPersistence.h"

namespace ProjectPersistenceTest {

// Read at each call rather than when a module is built, so a test can switch it while a cache is
// in use.
bool streamsFail = false;
QSet<QUuid> deniedItems;

namespace {

class TableStreams : public StreamPersistence, public PersistenceManagerModule_SQL {
public:
    using PersistenceManagerModule_SQL::PersistenceManagerModule_SQL;
    static PersistenceModule Create(PersistenceManager_SQL* manager)
    {
        return MakePersistenceModule<StreamPersistence>(new TableStreams(manager));
    }

    PersistenceManagerResult GetStreamHead(const QUuid& streamId, const QUuid& firmId, QUuid& version) override
    {
        // Cleared first, so neither a failure nor a stream without a head leaves the caller's old
        // value behind.
        version = QUuid();
        if (streamsFail)
            return {false, QStringLiteral("GetStreamHead(): test failure")};
        QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(firmId).database);
        query.prepare(QStringLiteral("SELECT version FROM StreamHead WHERE id = :id"));
        query.bindValue(0, streamId.toString());
        if (!query.exec())
            return {false, QStringLiteral("GetStreamHead(): failed")};
        // No row is not an error: the call succeeds with a null version.
        if (query.next())
            version = QUuid(query.value(0).toString());
        return PersistenceManagerSuccess;
    }

    PersistenceManagerResult LoadProvisionalStreamHeadCommands(PersistenceManagerResult& result, const QUuid& firmId,
                                                               QList<q4pb::StreamHeadCommand>& commands,
                                                               const QUuid& streamId) override
    {
        // The outcome goes out twice, through `result` and as the return value, and every path
        // keeps the two equal.
        result = streamsFail ? PersistenceManagerResult{false, QStringLiteral("commands: test failure")}
                             : PersistenceManagerSuccess;
        if (streamsFail)
            return result;
        QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(firmId).database);
        // Only provisional commands not yet executed are returned, in sequence order.
        // AddProvisionalCommand writes its rows to match this filter.
        query.prepare(QStringLiteral("SELECT from_version, publish_id FROM StreamHeadCommand WHERE stream_id = :id "
                                     "AND is_provisional = 1 AND is_executed = 0 ORDER BY seq_num"));
        query.bindValue(0, streamId.toString());
        if (!query.exec())
            return result = {false, QStringLiteral("commands: failed")};
        while (query.next()) {
            q4pb::StreamHeadCommand command;
            GuidHelper::ToProto(QUuid(query.value(0).toString()), command.mutable_from_version());
            GuidHelper::ToProto(QUuid(query.value(1).toString()), command.mutable_publish_id());
            // Commands are appended and the list is not cleared, so entries the caller already had
            // stay in front.
            commands << command;
        }
        return result;
    }
};

class GrantAllAccess : public AccessPersistence, public PersistenceManagerModule_SQL {
public:
    using PersistenceManagerModule_SQL::PersistenceManagerModule_SQL;
    static PersistenceModule Create(PersistenceManager_SQL* manager)
    {
        return MakePersistenceModule<AccessPersistence>(new GrantAllAccess(manager));
    }
    bool HasAccess_Sync(const User&, const PersistenceManagerItemInfo& item) override { return allowed(item.id); }
    bool HasAccess_Read(const User&, const PersistenceManagerItemInfo& item) override { return allowed(item.id); }
    bool HasAccess_Write(const User&, const PersistenceManagerItemInfo& item) override { return allowed(item.id); }
    bool HasAccess_Read(const User&, const QUuid& id, const QUuid&, const QUuid&) override { return allowed(id); }
    // The item id is the second argument here. The ids around it are ignored.
    bool HasAccess_Write(const QUuid&, const QUuid& id, const QUuid&) override { return allowed(id); }
    bool IsItemAccessible(const AccessItemScopeMap* scopes, const AccessSet* accessSet,
                          const PersistenceManagerItemInfo& item, const User& user, int accessKind) override
    {
        // With scopes given, the access set decides and the denied ids are not consulted. If the
        // scopes list the item at its exact version, the set must hold that id and version;
        // otherwise it must hold the id with a null version. A null access set refuses.
        if (scopes)
            return accessSet && accessSet->contains({item.id, scopes->contains({item.id, item.version}) ? item.version : QUuid()});
        // Without scopes the kind picks the check: 0 sync, 1 read, 2 write. Other values are
        // refused.
        switch (accessKind) {
        case 0: return HasAccess_Sync(user, item);
        case 1: return HasAccess_Read(user, item);
        case 2: return HasAccess_Write(user, item);
        default: return false;
        }
    }

private:
    static bool allowed(const QUuid& id) { return !deniedItems.contains(id); }
};

// Succeeds without touching the payload, so item loads in these tests carry no access groups.
PersistenceManagerResult noGroups(PersistenceManager_SQL&, const q4pb::PersistenceManagerItem&,
                                  q4pb::PersistenceManagerItemPayload&, const User&)
{
    return PersistenceManagerSuccess;
}

// Returns a value only so that the constant below can call it from its initializer.
bool installTestModules()
{
    // The module table first, so that its own registration at load can
    // never replace the stand-ins below.
    RegisterPersistenceModules();
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Stream, &TableStreams::Create);
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &GrantAllAccess::Create);
    PersistenceModuleRegistry::SetAccessGroupAppender(&noGroups);
    return true;
}

const bool installedAtLoad = installTestModules();

}  // namespace

Cache::Cache()
{
    user = User(firmId, QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false);
}

// The user is tied to the firm id the base class has at this point. A test that assigns another
// firmId afterwards has to replace `user` too.
Cache::Cache(const QString& existingFolder) : SceneGraphPersistenceTest::Cache(existingFolder)
{
    user = User(firmId, QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false);
}

ProjectPersistence_SQL* Cache::projects() const
{
    // The cast is unchecked and relies on the module table providing the SQL project module.
    return static_cast<ProjectPersistence_SQL*>(manager->GetProjectPersistence());
}

q4pb::Project Cache::StoreVersion(const QUuid& version, const QUuid& previous, const QUuid& publishId,
                                  bool addToOrder)
{
    q4pb::Project project = MakeProject(projectId, version);
    // A null previous version leaves the field unset instead of storing a null id.
    if (!previous.isNull())
        GuidHelper::ToProto(previous, project.mutable_previous_version());
    const PersistenceManagerResult stored = projects()->StoreProject(projectId, version, project, user, false, false);
    // EXPECT is used because ASSERT can't return from a function that has a return value. After a
    // failure the helper therefore carries on and still returns the message.
    EXPECT_TRUE(stored.success) << stored.reason.toStdString();
    if (addToOrder) {
        EXPECT_TRUE(projects()->AddProjectVersion(projectId, version, publishId, user).success);
    }
    return project;
}

void Cache::SetStreamHead(const QUuid& version)
{
    QSqlQuery query(firmDb());
    query.prepare(QStringLiteral("REPLACE INTO StreamHead (id, version) VALUES (:id, :version)"));
    // The stream is keyed by the project id, so each project has one stream here.
    query.bindValue(0, projectId.toString());
    query.bindValue(1, version.toString());
    EXPECT_TRUE(query.exec());
}

void Cache::AddProvisionalCommand(const QUuid& fromVersion, const QUuid& publishId)
{
    // Counts over the whole process, not per cache. The numbers only have to rise, so that
    // commands are read back in the order they were added.
    static int serial = 0;
    QSqlQuery query(firmDb());
    query.prepare(QStringLiteral("INSERT INTO StreamHeadCommand (id, seq_num, stream_id, from_version, publish_id, "
                                 "is_provisional, is_executed) VALUES (:id, :seq, :stream, :from, :publish, 1, 0)"));
    query.bindValue(0, QUuid::createUuid().toString());
    query.bindValue(1, ++serial);
    query.bindValue(2, projectId.toString());
    query.bindValue(3, fromVersion.toString());
    query.bindValue(4, publishId.toString());
    EXPECT_TRUE(query.exec());
}

q4pb::Project MakeProject(const QUuid& id, const QUuid& version, const QString& name)
{
    // Author, date, previous version and structure node stay unset. Tests rely on this to see what
    // storing fills in.
    q4pb::Project project;
    GuidHelper::ToProto(id, project.mutable_id());
    GuidHelper::ToProto(version, project.mutable_version());
    project.set_name(name.toStdString());
    return project;
}

q4pb::PersistenceManagerItemPayload Payload(int type, const QUuid& projectId, const QUuid& id, const QUuid& version,
                                            int sequenceNum)
{
    q4pb::PersistenceManagerItemPayload payload;
    q4pb::PersistenceManagerItem* item = payload.mutable_item();
    item->set_type(static_cast<q4pb::PersistenceManagerItem::ItemType>(type));
    GuidHelper::ToProto(id, item->mutable_id());
    GuidHelper::ToProto(version, item->mutable_version());
    GuidHelper::ToProto(projectId, item->mutable_project_id());
    item->set_sequence_num(sequenceNum);
    return payload;
}

QStringList Rows(const QSqlDatabase& database, const QString& statement)
{
    QStringList rows;
    QSqlQuery query(database);
    // A failing statement is reported and then yields an empty list, the same as a query without
    // rows.
    EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    while (query.next()) {
        QStringList columns;
        // NULL becomes an empty string, so it can't be told from empty text. Values containing "|"
        // would blur the column borders for callers that split the row again.
        for (int i = 0; i < query.record().count(); ++i)
            columns << query.value(i).toString();
        rows << columns.join(QLatin1Char('|'));
    }
    return rows;
}

}  // namespace ProjectPersistenceTest

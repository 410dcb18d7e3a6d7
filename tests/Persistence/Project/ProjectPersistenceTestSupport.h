#pragma once

// A cache with the project module, and the stand-ins the project module asks
// of modules this process does not have: a stream module that reads the
// firm directory's StreamHead and StreamHeadCommand rows, and an access
// module that grants everything but the items it is told to deny. Both (and
// an access-group step for item loads) are installed in the module table
// when the test process loads, before any manager is built.

#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectPersistence_SQL.h"
#include "SceneGraphPersistenceTestSupport.h"
#include "User.h"

namespace ProjectPersistenceTest {

// Stream answers of the stand-in stream module fail while this is set.
extern bool streamsFail;
// Item ids the stand-in access module refuses.
extern QSet<QUuid> deniedItems;

// The scene-graph test cache (manager, firm, project) with a user of its
// firm and the project module.
struct Cache : SceneGraphPersistenceTest::Cache {
    Cache();
    explicit Cache(const QString& existingFolder);
    ProjectPersistence_SQL* projects() const;
    // Opened for writing: tests set their rows up through them.
    QSqlDatabase projectDb() const { return manager->GetProjectDatabase(projectId, firmId, DatabaseUse::Write).database; }
    QSqlDatabase firmDb() const { return manager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write).database; }
    QSqlDatabase masterDb() const { return manager->GetMasterDatabase().database; }

    // Stores a version of the project (previous version as given) and
    // appends it to the version order; the message stored is returned.
    q4pb::Project StoreVersion(const QUuid& version, const QUuid& previous = QUuid(), const QUuid& publishId = QUuid(),
                               bool addToOrder = true);
    // Rows of the stream module's tables.
    void SetStreamHead(const QUuid& version);
    void AddProvisionalCommand(const QUuid& fromVersion, const QUuid& publishId);

    User user;
};

// A project message with its required fields and a name.
q4pb::Project MakeProject(const QUuid& id, const QUuid& version, const QString& name = QStringLiteral("Tower"));

// A payload whose item has the type and identifiers given.
q4pb::PersistenceManagerItemPayload Payload(int type, const QUuid& projectId, const QUuid& id, const QUuid& version,
                                            int sequenceNum = -1);

// Every row of a statement, its columns joined by "|".
QStringList Rows(const QSqlDatabase& database, const QString& statement);

}  // namespace ProjectPersistenceTest

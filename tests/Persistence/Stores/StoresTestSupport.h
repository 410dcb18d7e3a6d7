#pragma once

// A cache for the item-store tests: the scene-graph test cache (manager,
// firm, project) with a user of its firm, a listener that records what the
// manager announces, and a way to grow a message to an exact size.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QUuid>

#include <google/protobuf/message.h>

#include "PersistenceManagerListener.h"
#include "SceneGraphPersistenceTestSupport.h"
#include "User.h"

namespace StoresTest {

struct Cache : SceneGraphPersistenceTest::Cache {
    Cache();
    // Opened for writing: tests set their rows up through them.
    QSqlDatabase firmDb() const { return manager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write).database; }
    QSqlDatabase projectDb(const QUuid& project) const
    {
        return manager->GetProjectDatabase(project, firmId, DatabaseUse::Write).database;
    }
    QSqlDatabase masterDb() const { return manager->GetMasterDatabase().database; }

    User user;
};

// Rows of a table; -1 when the statement fails.
int RowCount(const QSqlDatabase& db, const QString& table);

// The first column of the first row of a statement; "<none>" without one.
QString Cell(const QSqlDatabase& db, const QString& statement);
// Runs a statement that must succeed.
void Exec(const QSqlDatabase& db, const QString& statement);

// Records every announcement of a manager while it lives.
struct Announcements : PersistenceManagerListener {
    explicit Announcements(PersistenceManager_SQL* manager);
    ~Announcements() override;
    void ItemAdded(const PersistenceManagerItemInfo& item, PersistenceManager_SQL*) override { added << item; }
    void ItemRemoved(const PersistenceManagerItemInfo& item, PersistenceManager_SQL*) override { removed << item; }
    void ListenerEvent(int, PersistenceManager_SQL*, const QVariant&, bool) override {}
    void PayloadsStored() override {}

    PersistenceManager_SQL* manager;
    QList<PersistenceManagerItemInfo> added;
    QList<PersistenceManagerItemInfo> removed;
};

// Adds an unknown length-delimited field so that the message serializes to
// exactly `size` bytes (it must be smaller to begin with).
void GrowTo(google::protobuf::Message& message, size_t size);

// Sets every required field that is not set, recursively (numbers 1, texts
// "x", the first enum value), so that the message is initialized.
void FillRequired(google::protobuf::Message& message);

// The text of a result for assertion messages.
inline std::string Why(const PersistenceManagerResult& result)
{
    return result.reason.toStdString();
}

}  // namespace StoresTest

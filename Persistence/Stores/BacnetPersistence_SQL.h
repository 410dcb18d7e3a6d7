/*
 * Declares the SQL store for a project's BACnet data: sensor readings, the time range held for
 * each sensor, object descriptors and polling groups. The operations are overrides that all take
 * the project id and the user, so no project is remembered between calls and the class declares no
 * fields of its own. The private helpers are the shared steps: one opens the project's database
 * for a stated use, one reads a sensor's held range from an open database, and one puts a caller's
 * range and the held range through a test. Outcomes come back as a PersistenceManagerResult with
 * reference outputs, or as a plain bool.
 */
#pragma once

#include <QSqlDatabase>

#include "BacnetPersistence.h"
#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

// Callers work through the BacnetPersistence interface; the second base is the one that receives
// the manager.
class BacnetPersistence_SQL : public BacnetPersistence, public PersistenceManagerModule_SQL {
public:
    explicit BacnetPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    // Static, so it needs a manager but no existing store, and it hands back a PersistenceModule
    // instead of a raw pointer to this class.
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // Takes no sensor id or timestamp, unlike the next overload, so whatever identifies a reading
    // has to come from the record itself.
    PersistenceManagerResult StoreSensorData(const QList<RecordPtr>& readings, const QUuid& projectId,
                                             const User& user) override;
    PersistenceManagerResult StoreSensorData(const QUuid& sensorId, const QDateTime& timestamp,
                                             const RecordPtr& reading, const QUuid& projectId,
                                             const User& user) override;
    PersistenceManagerResult LoadSensorData(const QUuid& sensorId, const QDateTime& timestamp, RecordPtr& reading,
                                            const QUuid& projectId, const User& user) override;
    PersistenceManagerResult GetSensorDataList(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                                               QList<RecordPtr>& readings, const QUuid& projectId,
                                               const User& user) override;
    PersistenceManagerResult GetSensorDataList(const QUuid& sensorId, QList<RecordPtr>& readings,
                                               const QUuid& projectId, const User& user) override;
    // A bool has no room for an error text. A caller that must report why something failed needs
    // one of the calls that return a PersistenceManagerResult.
    bool ContainsSensorData(const QUuid& sensorId, const QDateTime& timestamp, const QUuid& projectId,
                            const User& user) override;
    // Takes only the two limits and no readings, so recording a range is a separate step from
    // storing the data in it.
    PersistenceManagerResult StoreSensorDataRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                                                  const QUuid& projectId, const User& user) override;
    bool ContainsSensorDataRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                                 const QUuid& projectId, const User& user) override;
    // Has the same parameters as ContainsSensorDataRange, and they are also the ones
    // compareWithHeldRange takes ahead of its test, so both questions fit one lookup with a
    // different test.
    bool OverlapsSensorDataRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                                 const QUuid& projectId, const User& user) override;
    // Here start and end are outputs, while the neighbouring range calls take them as const
    // inputs.
    PersistenceManagerResult GetSensorDataRange(const QUuid& sensorId, QDateTime& start, QDateTime& end,
                                                const QUuid& projectId, const User& user) override;
    // The output is a list because a single held range can leave gaps on both sides: with 10:00 to
    // 12:00 held and 09:00 to 13:00 asked for, 09:00 to 10:00 and 12:00 to 13:00 are not covered.
    PersistenceManagerResult GetMissingSensorDataRanges(const QUuid& sensorId, const QDateTime& start,
                                                        const QDateTime& end, QList<SensorDataRange>& missing,
                                                        const QUuid& projectId, const User& user) override;
    // Same parameters as StoreSensorDataRange, but the bool result carries no error text.
    bool UpdateSensorDataRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                               const QUuid& projectId, const User& user) override;
    // No sensor ids are passed beside the list, so each descriptor has to identify its own object;
    // the overload below gets the id separately.
    PersistenceManagerResult ReplaceBacnetObjectDescriptor(const QList<q4pb::BACnetObjectDescriptor>& descriptors,
                                                           const QUuid& projectId, const User& user) override;
    PersistenceManagerResult ReplaceBacnetObjectDescriptor(const QUuid& sensorId,
                                                           const q4pb::BACnetObjectDescriptor& descriptor,
                                                           const QUuid& projectId, const User& user) override;
    PersistenceManagerResult LoadBacnetObjectDescriptor(const QUuid& sensorId, q4pb::BACnetObjectDescriptor& descriptor,
                                                        const QUuid& projectId, const User& user) override;
    PersistenceManagerResult LoadAllBacnetObjectDescriptors(QList<q4pb::BACnetObjectDescriptor>& descriptors,
                                                            const QUuid& projectId, const User& user) override;
    PersistenceManagerResult StorePollingGroup(const QUuid& groupId, const QString& name, int intervalSecs,
                                               const QUuid& projectId, const User& user) override;
    // Passes the two ids alone, so a group's name and interval have to go through
    // StorePollingGroup.
    PersistenceManagerResult StorePollingGroupAssociation(const QUuid& groupId, const QUuid& sensorId,
                                                          const QUuid& projectId, const User& user) override;
    PersistenceManagerResult LoadPollingGroup(const QUuid& groupId, QString& name, int& intervalSecs,
                                              const QUuid& projectId, const User& user) override;
    bool ContainsPollingGroup(const QUuid& groupId, const QUuid& projectId, const User& user) override;
    PersistenceManagerResult GetPollingGroupIdList(QList<QUuid>& groupIds, const QUuid& projectId,
                                                   const User& user) override;
    PersistenceManagerResult GetPollingGroupMemberList(QList<QUuid>& sensorIds, const QUuid& groupId,
                                                       const QUuid& projectId, const User& user) override;
    PersistenceManagerResult DeletePollingGroup(const QUuid& groupId, const QUuid& projectId,
                                                const User& user) override;
    // Needs both ids because a membership is named by the pair, whereas DeletePollingGroup takes
    // the group alone.
    PersistenceManagerResult DeletePollingGroupAssociation(const QUuid& groupId, const QUuid& sensorId,
                                                           const QUuid& projectId, const User& user) override;

private:
    // The project's database opened for `use`.
    QSqlDatabase projectDatabase(const QUuid& projectId, const User& user, DatabaseUse use) const;
    // The sensor's held range; false when there is none (no row, or a start
    // or end that is not a date-time); `failure` gets a statement's error.
    bool heldRange(const QSqlDatabase& database, const QUuid& sensorId, QDateTime& start, QDateTime& end,
                   QString* failure) const;
    // `test`(given start, given end, held start, held end); false without a
    // held range.
    bool compareWithHeldRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                              const QUuid& projectId, const User& user,
                              bool (*test)(const QDateTime&, const QDateTime&, const QDateTime&, const QDateTime&)) const;
};

#pragma once

// Building sensors, per project: readings (one SensorData row per sensor and
// second), the one time range per sensor whose readings are held locally,
// the BACnet object descriptor of each sensor and the polling groups that
// sample them. Readings travel as SensorData records.
//
// The range operations serve a fetch-and-cache cycle: ask which spans of a
// request are missing, fetch and store their readings, then widen the held
// range. Missing spans always run to the held range's edge, so the held
// range stays one contiguous span. A held range stored with an empty start
// or end counts as no held range.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include "PersistenceManagerResult.h"
#include "Record.h"

class User;

namespace q4pb {
class BACnetObjectDescriptor;
}

using SensorDataRange = QPair<QDateTime, QDateTime>;

class BacnetPersistence {
public:
    // All or nothing, in one transaction (the later of two readings of one
    // sensor and second wins).
    virtual PersistenceManagerResult StoreSensorData(const QList<RecordPtr>& readings, const QUuid& projectId,
                                                     const User& user) = 0;
    // Refuses a reading that is already stored.
    virtual PersistenceManagerResult StoreSensorData(const QUuid& sensorId, const QDateTime& timestamp,
                                                     const RecordPtr& reading, const QUuid& projectId,
                                                     const User& user) = 0;
    virtual PersistenceManagerResult LoadSensorData(const QUuid& sensorId, const QDateTime& timestamp,
                                                    RecordPtr& reading, const QUuid& projectId,
                                                    const User& user) = 0;
    // Readings strictly between start and end, in time order (appended).
    virtual PersistenceManagerResult GetSensorDataList(const QUuid& sensorId, const QDateTime& start,
                                                       const QDateTime& end, QList<RecordPtr>& readings,
                                                       const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult GetSensorDataList(const QUuid& sensorId, QList<RecordPtr>& readings,
                                                       const QUuid& projectId, const User& user) = 0;
    virtual bool ContainsSensorData(const QUuid& sensorId, const QDateTime& timestamp, const QUuid& projectId,
                                    const User& user) = 0;
    virtual PersistenceManagerResult StoreSensorDataRange(const QUuid& sensorId, const QDateTime& start,
                                                          const QDateTime& end, const QUuid& projectId,
                                                          const User& user) = 0;
    // The held range covers [start, end].
    virtual bool ContainsSensorDataRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                                         const QUuid& projectId, const User& user) = 0;
    // The held range and [start, end] share a moment (touching ends do).
    virtual bool OverlapsSensorDataRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                                         const QUuid& projectId, const User& user) = 0;
    // Without a held range the date-times are left as they are.
    virtual PersistenceManagerResult GetSensorDataRange(const QUuid& sensorId, QDateTime& start, QDateTime& end,
                                                        const QUuid& projectId, const User& user) = 0;
    // Appends the spans of [start, end] not held yet; nothing for a request
    // within the held range.
    virtual PersistenceManagerResult GetMissingSensorDataRanges(const QUuid& sensorId, const QDateTime& start,
                                                                const QDateTime& end,
                                                                QList<SensorDataRange>& missing,
                                                                const QUuid& projectId, const User& user) = 0;
    // Widens the held range to cover [start, end]; true only when a range
    // was written.
    virtual bool UpdateSensorDataRange(const QUuid& sensorId, const QDateTime& start, const QDateTime& end,
                                       const QUuid& projectId, const User& user) = 0;

    // All or nothing, in one transaction, keyed by each message's sensor id.
    virtual PersistenceManagerResult ReplaceBacnetObjectDescriptor(
        const QList<q4pb::BACnetObjectDescriptor>& descriptors, const QUuid& projectId, const User& user) = 0;
    // Keyed by `sensorId`, whatever the message names.
    virtual PersistenceManagerResult ReplaceBacnetObjectDescriptor(const QUuid& sensorId,
                                                                   const q4pb::BACnetObjectDescriptor& descriptor,
                                                                   const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult LoadBacnetObjectDescriptor(const QUuid& sensorId,
                                                                q4pb::BACnetObjectDescriptor& descriptor,
                                                                const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult LoadAllBacnetObjectDescriptors(QList<q4pb::BACnetObjectDescriptor>& descriptors,
                                                                    const QUuid& projectId, const User& user) = 0;
    // A new group is enabled; a stored one keeps its enabled flag.
    virtual PersistenceManagerResult StorePollingGroup(const QUuid& groupId, const QString& name, int intervalSecs,
                                                       const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult StorePollingGroupAssociation(const QUuid& groupId, const QUuid& sensorId,
                                                                  const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult LoadPollingGroup(const QUuid& groupId, QString& name, int& intervalSecs,
                                                      const QUuid& projectId, const User& user) = 0;
    virtual bool ContainsPollingGroup(const QUuid& groupId, const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult GetPollingGroupIdList(QList<QUuid>& groupIds, const QUuid& projectId,
                                                           const User& user) = 0;
    virtual PersistenceManagerResult GetPollingGroupMemberList(QList<QUuid>& sensorIds, const QUuid& groupId,
                                                               const QUuid& projectId, const User& user) = 0;
    // The group row only; its memberships stay.
    virtual PersistenceManagerResult DeletePollingGroup(const QUuid& groupId, const QUuid& projectId,
                                                        const User& user) = 0;
    virtual PersistenceManagerResult DeletePollingGroupAssociation(const QUuid& groupId, const QUuid& sensorId,
                                                                   const QUuid& projectId, const User& user) = 0;

protected:
    ~BacnetPersistence() = default;
};

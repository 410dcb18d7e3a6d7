/*
 * Keeps a project's building sensor data in SQL tables: readings, one held time range per sensor,
 * object descriptors, and polling groups with their members. A call asks the manager for the
 * project's connection for reading or writing, runs its statement there and turns the outcome into
 * a result, or into a plain bool for the yes/no questions. Lists of readings or descriptors go
 * through one transactional writer, while other writes run outside a transaction opened here.
 * Fetching follows an order: ask for the missing spans, store their readings, then widen the held
 * range, since the range is taken as proof that the readings inside it are present. Nothing here
 * checks that proof, so widening first would hide gaps from later requests.
 */
#include "BacnetPersistence_SQL.h"

#include <QSqlQuery>
#include <QVariant>

#include "BACnetObjectDescriptor.pb.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManager_SQL.h"
#include "Record.pb.h"
#include "SensorData.h"
#include "StoreRows.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Text;

namespace {

// REPLACE drops a row with the same unique key before it inserts, so this statement overwrites
// silently. The single-reading store therefore looks for an existing row first, while the list
// store relies on the overwriting.
const QString kStoreReading = QStringLiteral(
    "REPLACE INTO SensorData (kiv_sensor_id, sensor_type, timestamp, value_float, value_int) VALUES "
    "(:kiv_sensor_id, :sensor_type, :timestamp, :value_float, :value_int)");
// Read by heldRange() and GetSensorDataRange(), both of which take column 0 as the start and
// column 1 as the end.
const QString kReadRange =
    QStringLiteral("SELECT range_start, range_end FROM SensorDataRange WHERE kiv_sensor_id = :kiv_sensor_id");
// The placeholder names must match those in bindDescriptor(). A new column has to be added here,
// in bindDescriptor(), in kDescriptorColumns and in readDescriptor().
const QString kReplaceDescriptor = QStringLiteral(
    "REPLACE INTO BacnetObjectDescriptor (kiv_sensor_id, device_instance, object_type, object_instance, "
    "property_id, object_index, out_of_service, name, description, sensor_type, sensor_exists) VALUES "
    "(:kiv_sensor_id, :device_instance, :object_type, :object_instance, :property_id, :object_index, "
    ":out_of_service, :name, :description, :sensor_type, :sensor_exists)");
// The order is a contract with readDescriptor(), which reads by position. The FROM clause is
// included so that a caller can put the sensor id column in front and a WHERE clause behind.
const QString kDescriptorColumns = QStringLiteral(
    "device_instance, object_type, object_instance, property_id, object_index, out_of_service, name, description, "
    "sensor_type, sensor_exists FROM BacnetObjectDescriptor");

// Stored times and times searched for both pass through here. The equality and range conditions on
// timestamp depend on the two sides having the same text form.
QString timeText(const QDateTime& time) { return DateTimeHelper::ToISO8601String(time); }

// A stored time, UTC; an empty or malformed text gives an invalid date-time.
QDateTime storedTime(const QVariant& value)
{
    // Text that does not parse is passed on as an invalid date-time, and heldRange() uses that to
    // recognise a row without a usable range.
    QDateTime time = DateTimeHelper::FromISO8601String(value.toString());
    // setTimeSpec() relabels the clock reading and does not convert it: 10:00 parsed as local time
    // becomes 10:00 UTC, whatever the local offset is.
    if (time.isValid())
        time.setTimeSpec(Qt::UTC);
    return time;
}

// A NULL or non-numeric value column becomes 0, because that is what QVariant's number conversions
// return on failure, so the caller cannot tell it from a stored 0.
RecordPtr reading(const QUuid& sensorId, int sensorType, const QDateTime& time, const QVariant& valueFloat,
                  const QVariant& valueInt)
{
    return RecordPtr(new SensorData(sensorId, sensorType, time, valueFloat.toFloat(), valueInt.toInt()));
}

// The reading's message form; failure when it is missing or incomplete.
PersistenceManagerResult readingMessage(const RecordPtr& reading, q4pb::Record& message)
{
    // The pointer is tested before it is followed, so a null entry in a list becomes an ordinary
    // failure and makes the list store roll back.
    if (!reading)
        return Failure(QStringLiteral("StoreSensorData(): no reading given"));
    reading->ToProto(message);
    // IsInitialized() is false while a required protobuf field is unset, and the error string
    // names the fields concerned.
    if (!message.IsInitialized())
        return Failure(QString::fromStdString(message.InitializationErrorString()));
    return PersistenceManagerSuccess;
}

// Looks a field up by its column's position. The result refers into `message` or to protobuf's
// static default instance, so the message must outlive its use.
const q4pb::Field& fieldOf(const q4pb::Record& message, const q4pb::FieldMetadata& column)
{
    const int index = column.index();
    // A message with fewer fields than the column's index yields an empty field, whose getters
    // return protobuf defaults. With 3 fields, index 3 is already out of range.
    if (index < 0 || index >= message.field_size())
        return q4pb::Field::default_instance();
    return message.field(index);
}

// Binds the reading's type and values; the sensor and time as given.
void bindReading(QSqlQuery& query, const QUuid& sensorId, const QDateTime& time, const q4pb::Record& message)
{
    // The sensor and time are parameters because the two stores differ: the list store takes them
    // from the message, the single store from its own arguments.
    query.bindValue(QStringLiteral(":kiv_sensor_id"), Text(sensorId));
    query.bindValue(QStringLiteral(":sensor_type"), fieldOf(message, SensorData::FMD_SENSOR_TYPE).value_int());
    query.bindValue(QStringLiteral(":timestamp"), timeText(time));
    // Both value columns are bound for each reading. One the message does not set goes in as the
    // protobuf default and not as NULL.
    query.bindValue(QStringLiteral(":value_float"), fieldOf(message, SensorData::FMD_VALUE_FLOAT).value_float());
    query.bindValue(QStringLiteral(":value_int"), fieldOf(message, SensorData::FMD_VALUE_INT).value_int());
}

// The sensor id comes in as text of its own, because one caller takes it from the message and the
// other overrides the message with its argument. Every placeholder is bound on each call, so a
// statement reused for many rows carries nothing over from the row before.
void bindDescriptor(QSqlQuery& query, const QString& sensorId, const q4pb::BACnetObjectDescriptor& d)
{
    query.bindValue(QStringLiteral(":kiv_sensor_id"), sensorId);
    // Widened to 64 bits so that an unsigned value above 2147483647 is stored as a positive
    // number. readDescriptor() narrows it back to quint32.
    query.bindValue(QStringLiteral(":device_instance"), qlonglong(d.device_instance()));
    query.bindValue(QStringLiteral(":object_type"), d.bacnet_object_type());
    query.bindValue(QStringLiteral(":object_instance"), qlonglong(d.object_instance()));
    query.bindValue(QStringLiteral(":property_id"), d.property_id());
    query.bindValue(QStringLiteral(":object_index"), d.object_index());
    // Flags are stored as 0 or 1. On reading, any other nonzero number counts as true as well.
    query.bindValue(QStringLiteral(":out_of_service"), d.out_of_service() ? 1 : 0);
    query.bindValue(QStringLiteral(":name"), QString::fromStdString(d.name()));
    query.bindValue(QStringLiteral(":description"), QString::fromStdString(d.description()));
    query.bindValue(QStringLiteral(":sensor_type"), d.sensor_type());
    query.bindValue(QStringLiteral(":sensor_exists"), d.exists() ? 1 : 0);
}

// Every field but the sensor id from the ten columns starting at `first`.
void readDescriptor(const QSqlQuery& query, int first, q4pb::BACnetObjectDescriptor& d)
{
    // `first` is 0 when the statement selects kDescriptorColumns alone and 1 when the sensor id
    // precedes them. The name, for example, is then column 6 or column 7.
    d.set_device_instance(quint32(query.value(first + 0).toLongLong()));
    d.set_bacnet_object_type(query.value(first + 1).toInt());
    d.set_object_instance(quint32(query.value(first + 2).toLongLong()));
    d.set_property_id(query.value(first + 3).toInt());
    d.set_object_index(query.value(first + 4).toInt());
    d.set_out_of_service(query.value(first + 5).toInt() != 0);
    d.set_name(query.value(first + 6).toString().toStdString());
    d.set_description(query.value(first + 7).toString().toStdString());
    d.set_sensor_type(query.value(first + 8).toInt());
    d.set_exists(query.value(first + 9).toInt() != 0);
}

// The readings of one sensor in time order, the statement narrowed by
// `condition`; appended to `readings`.
PersistenceManagerResult listReadings(const QSqlDatabase& db, const QString& condition,
                                      std::initializer_list<QVariant> values, const QUuid& sensorId,
                                      QList<RecordPtr>& readings)
{
    QSqlQuery query(db);
    // Has to be set before the statement runs. The rows are visited once with next(), so the
    // driver need not keep earlier ones for going back.
    query.setForwardOnly(true);
    // `condition` is pasted straight after the sensor test, so it must be empty or begin with a
    // space and AND. The sensor id's placeholder comes first in the statement, so its value comes
    // first in `values`.
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT sensor_type, timestamp, value_float, value_int FROM SensorData WHERE "
                                       "kiv_sensor_id = :kiv_sensor_id") +
                            condition + QStringLiteral(" ORDER BY timestamp"),
                        values))
        return Failure(QStringLiteral("GetSensorDataList(): ") + ErrorText(query));
    // The sensor id is not selected, as every row has the one asked for. A row whose time does not
    // parse is still appended, with an invalid date-time.
    while (query.next())
        readings.append(reading(sensorId, query.value(0).toInt(), storedTime(query.value(1)), query.value(2),
                                query.value(3)));
    return PersistenceManagerSuccess;
}

// Runs one statement on a connection without an open error; failure with
// the connection's or the statement's error text.
PersistenceManagerResult runChecked(const QSqlDatabase& db, const QString& statement,
                                    std::initializer_list<QVariant> values)
{
    // A connection that failed to open is reported with its own error, which says more than the
    // error of a statement run on it.
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    // Success means that the statement ran, not that it touched a row: a DELETE that matches
    // nothing succeeds too.
    if (!ModuleSql::Run(query, statement, values))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Prepares `statement` once and runs `bindRow` then the statement for each
// row in one transaction of the connection; the first failing row rolls all
// back. `operation` names the begin and commit failures.
template <class Rows, class Bind>
PersistenceManagerResult writeAllOrNothing(TransactionalDatabase& db, const char* operation, const QString& statement,
                                           const Rows& rows, Bind bindRow)
{
    // Without an open transaction there is nothing to undo, so this return does not roll back.
    if (!db.begin())
        return Failure(QLatin1String(operation) + QStringLiteral("() unable to open transaction"));
    {
        // The block ends the query's life before the commit below, so its statement is released by
        // then. The failure path rolls back inside the block and has to call finish() itself.
        QSqlQuery query(db.database);
        PersistenceManagerResult failed = PersistenceManagerSuccess;
        // An empty list still prepares the statement, skips the loop, commits an empty transaction
        // and reports success.
        if (!query.prepare(statement)) {
            failed = Failure(ErrorText(query));
        } else {
            for (const auto& row : rows) {
                // bindRow can refuse a row, and then the statement is not run for it. If the third
                // of five readings is incomplete, the first two are rolled back and the last two
                // are not looked at.
                failed = bindRow(query, row);
                if (!failed.success)
                    break;
                if (!query.exec()) {
                    failed = Failure(ErrorText(query));
                    break;
                }
            }
        }
        if (!failed.success) {
            // Releases the statement while the query object is still alive, so that it is no
            // longer active when the rollback runs.
            query.finish();
            db.rollback();
            return failed;
        }
    }
    if (!db.commit()) {
        // The text is taken before the rollback, which runs on the same connection and could
        // replace its last error.
        const QString reason = ErrorText(db.database);
        db.rollback();
        return Failure(QLatin1String(operation) + QStringLiteral("() unable to close transaction: ") + reason);
    }
    return PersistenceManagerSuccess;
}

}  // namespace

// The interface's destructor is protected and not virtual, so the object cannot be deleted through
// a plain BacnetPersistence pointer. It is handed to the module wrapper while its concrete type is
// still known.
PersistenceModule BacnetPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<BacnetPersistence>(new BacnetPersistence_SQL(manager));
}

// Gives the bare connection for single statements. The list stores ask the manager for the whole
// TransactionalDatabase instead, because they need begin(), commit() and rollback(). An open error
// is not examined here but left to the caller.
QSqlDatabase BacnetPersistence_SQL::projectDatabase(const QUuid& projectId, const User& user, DatabaseUse use) const
{
    return persistenceManager->GetProjectDatabase(projectId, user.firmId, use).database;
}

// ---------------------------------------------------------------------------
// Readings

PersistenceManagerResult BacnetPersistence_SQL::StoreSensorData(const QList<RecordPtr>& readings,
                                                                const QUuid& projectId, const User& user)
{
    // Runs before the SensorData::FMD_ columns are used to find fields in the messages.
    SensorData::BuildMetadata();
    TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    return writeAllOrNothing(db, "StoreSensorData", kStoreReading, readings,
                             [](QSqlQuery& query, const RecordPtr& record) {
                                 // A fresh message for each record, so no field of the previous
                                 // reading can remain in it. The fieldOf() references below point
                                 // into it and are used before it goes out of scope.
                                 q4pb::Record message;
                                 const PersistenceManagerResult complete = readingMessage(record, message);
                                 if (complete.success)
                                     bindReading(query,
                                                 GuidHelper::FromProto(
                                                     fieldOf(message, SensorData::FMD_KIV_SENSOR_ID).value_guid()),
                                                 DateTimeHelper::Convert(
                                                     fieldOf(message, SensorData::FMD_TIMESTAMP).value_timestamp()),
                                                 message);
                                 return complete;
                             });
}

PersistenceManagerResult BacnetPersistence_SQL::StoreSensorData(const QUuid& sensorId, const QDateTime& timestamp,
                                                                const RecordPtr& record, const QUuid& projectId,
                                                                const User& user)
{
    SensorData::BuildMetadata();
    // kStoreReading would overwrite an existing row, so the refusal has to come from this lookup.
    if (ContainsSensorData(sensorId, timestamp, projectId, user))
        return Failure(QStringLiteral("SensorData already exists: ") + Text(sensorId) + QLatin1Char(' ') +
                       timestamp.toString(Qt::TextDate));
    q4pb::Record message;
    // An incomplete reading is turned away before the write connection is requested.
    const PersistenceManagerResult complete = readingMessage(record, message);
    if (!complete.success)
        return complete;
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Write));
    if (!query.prepare(kStoreReading))
        return Failure(ErrorText(query));
    // The arguments decide the key. A sensor id or time inside the record that differs from them
    // is ignored, unlike in the list store.
    bindReading(query, sensorId, timestamp, message);
    if (!query.exec())
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::LoadSensorData(const QUuid& sensorId, const QDateTime& timestamp,
                                                               RecordPtr& record, const QUuid& projectId,
                                                               const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT sensor_type, value_float, value_int FROM SensorData WHERE "
                                       "kiv_sensor_id = :kiv_sensor_id AND timestamp = :timestamp"),
                        {Text(sensorId), timeText(timestamp)}))
        return Failure(ErrorText(query));
    int rows = 0;
    RecordPtr found;
    while (query.next()) {
        // The reading carries the caller's timestamp and not the stored text, so it keeps the time
        // specification that the caller used.
        found = reading(sensorId, query.value(0).toInt(), timestamp, query.value(1), query.value(2));
        ++rows;
    }
    // No row and several rows both count as failure. `record` is assigned only after this test, so
    // on failure the caller's pointer is unchanged.
    if (rows != 1)
        return Failure(StoreRows::UnexpectedRows(rows));
    record = found;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::GetSensorDataList(const QUuid& sensorId, const QDateTime& start,
                                                                  const QDateTime& end, QList<RecordPtr>& readings,
                                                                  const QUuid& projectId, const User& user)
{
    // Both bounds are excluded: for 10:00:00 to 10:00:05 the readings of 10:00:01 to 10:00:04 are
    // listed, and equal bounds list nothing.
    return listReadings(projectDatabase(projectId, user, DatabaseUse::Read),
                        QStringLiteral(" AND timestamp > :start_time AND timestamp < :end_time"),
                        {Text(sensorId), timeText(start), timeText(end)}, sensorId, readings);
}

PersistenceManagerResult BacnetPersistence_SQL::GetSensorDataList(const QUuid& sensorId, QList<RecordPtr>& readings,
                                                                  const QUuid& projectId, const User& user)
{
    return listReadings(projectDatabase(projectId, user, DatabaseUse::Read), QString(), {Text(sensorId)}, sensorId, readings);
}

bool BacnetPersistence_SQL::ContainsSensorData(const QUuid& sensorId, const QDateTime& timestamp,
                                               const QUuid& projectId, const User& user)
{
    // The match is on formatted text, so two times that format alike count as the same reading.
    // LIMIT 1 stops the search at the first match.
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user, DatabaseUse::Read),
                                     QStringLiteral("SELECT kiv_sensor_id FROM SensorData WHERE kiv_sensor_id = "
                                                    ":kiv_sensor_id AND timestamp = :timestamp LIMIT 1"),
                                     {Text(sensorId), timeText(timestamp)}, "ContainsSensorData");
}

// ---------------------------------------------------------------------------
// Held ranges

PersistenceManagerResult BacnetPersistence_SQL::StoreSensorDataRange(const QUuid& sensorId, const QDateTime& start,
                                                                     const QDateTime& end, const QUuid& projectId,
                                                                     const User& user)
{
    // An invalid time is not passed to the formatter. A row with such a bound is later treated by
    // heldRange() as no held range.
    const auto text = [](const QDateTime& time) { return time.isValid() ? timeText(time) : QString(""); };
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Write));
    // Writes the bounds as given, in place of the sensor's earlier row, and so can also narrow the
    // range. UpdateSensorDataRange() is the method that merges with what is held.
    if (!ModuleSql::Run(query,
                        QStringLiteral("REPLACE INTO SensorDataRange (kiv_sensor_id, range_start, range_end) VALUES "
                                       "(:kiv_sensor_id, :range_start, :range_end)"),
                        {Text(sensorId), text(start), text(end)}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// False has three causes: the statement failed, the sensor has no row, or a stored bound is not a
// valid time. Only the first fills `failure`, and callers use that to tell an error from an absent
// range. In the third case `start` and `end` have already been overwritten, so their values count
// only when the result is true.
bool BacnetPersistence_SQL::heldRange(const QSqlDatabase& database, const QUuid& sensorId, QDateTime& start,
                                      QDateTime& end, QString* failure) const
{
    QSqlQuery query(database);
    if (!ModuleSql::Run(query, kReadRange, {Text(sensorId)})) {
        if (failure)
            *failure = ErrorText(query);
        return false;
    }
    if (!query.next())
        return false;
    start = storedTime(query.value(0));
    end = storedTime(query.value(1));
    return start.isValid() && end.isValid();
}

// Reads the held range and passes `test` the request's start and end first, then the held start
// and end. The test is a plain function pointer, so the lambdas given to it cannot capture
// anything.
bool BacnetPersistence_SQL::compareWithHeldRange(const QUuid& sensorId, const QDateTime& start,
                                                 const QDateTime& end, const QUuid& projectId, const User& user,
                                                 bool (*test)(const QDateTime&, const QDateTime&, const QDateTime&,
                                                              const QDateTime&)) const
{
    QDateTime heldStart, heldEnd;
    QString failure;
    if (!heldRange(projectDatabase(projectId, user, DatabaseUse::Read), sensorId, heldStart, heldEnd, &failure)) {
        // A failed read is printed and answered like an absent range, with false, because a bool
        // result has no room for a reason.
        if (!failure.isEmpty())
            Print(QStringLiteral("ERROR: ContainsSensorDataRange() ") + failure);
        return false;
    }
    return test(start, end, heldStart, heldEnd);
}

bool BacnetPersistence_SQL::ContainsSensorDataRange(const QUuid& sensorId, const QDateTime& start,
                                                    const QDateTime& end, const QUuid& projectId, const User& user)
{
    return compareWithHeldRange(sensorId, start, end, projectId, user,
                                [](const QDateTime& g1, const QDateTime& g2, const QDateTime& s, const QDateTime& e) {
                                    // Equal ends count as covered. With 10:00 to 12:00 held, a
                                    // request for 10:00 to 11:00 passes both tests, while 09:59 to
                                    // 11:00 fails the first because it starts before the held
                                    // range.
                                    return !(g1 < s) && !(e < g2);
                                });
}

bool BacnetPersistence_SQL::OverlapsSensorDataRange(const QUuid& sensorId, const QDateTime& start,
                                                    const QDateTime& end, const QUuid& projectId, const User& user)
{
    return compareWithHeldRange(sensorId, start, end, projectId, user,
                                [](const QDateTime& g1, const QDateTime& g2, const QDateTime& s, const QDateTime& e) {
                                    // Two spans are apart only if one ends before the other
                                    // begins. With 10:00 to 12:00 held, a request for 12:00 to
                                    // 13:00 still overlaps, and one for 12:01 to 13:00 does not.
                                    return !(g2 < s) && !(e < g1);
                                });
}

PersistenceManagerResult BacnetPersistence_SQL::GetSensorDataRange(const QUuid& sensorId, QDateTime& start,
                                                                   QDateTime& end, const QUuid& projectId,
                                                                   const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    // Reads the row directly and not through heldRange(), so a single valid bound is passed on as
    // well. A sensor without a row also gives success, so success alone does not mean that a range
    // is held.
    if (!ModuleSql::Run(query, kReadRange, {Text(sensorId)}))
        return Failure(QStringLiteral("GetSensorDataRange(): ") + ErrorText(query));
    if (query.next()) {
        start = storedTime(query.value(0));
        end = storedTime(query.value(1));
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::GetMissingSensorDataRanges(const QUuid& sensorId,
                                                                           const QDateTime& start,
                                                                           const QDateTime& end,
                                                                           QList<SensorDataRange>& missing,
                                                                           const QUuid& projectId, const User& user)
{
    QDateTime heldStart, heldEnd;
    QString failure;
    if (!heldRange(projectDatabase(projectId, user, DatabaseUse::Read), sensorId, heldStart, heldEnd, &failure)) {
        // An error must not pass for an absent range, or the caller would be told to fetch the
        // whole request again. Only a true absence makes the entire request missing.
        if (!failure.isEmpty())
            return Failure(QStringLiteral("GetMissingSensorDataRanges(): ") + failure);
        missing.append({start, end});
        return PersistenceManagerSuccess;
    }
    // The request lies wholly before the held range, and the gap between them is reported along
    // with it. With 10:00 to 12:00 held, a request for 07:00 to 08:00 gives 07:00 to 10:00.
    // Reporting only the request would leave 08:00 to 10:00 unfetched, yet inside the range once
    // it is widened.
    if (end < heldStart) {
        missing.append({start, heldStart});
    } else if (heldEnd < start) {
        // The mirror case after the held range: with 10:00 to 12:00 held, a request for 14:00 to
        // 15:00 gives 12:00 to 15:00.
        missing.append({heldEnd, end});
    } else if (start < heldStart && end <= heldEnd) {
        // The request reaches into the held range from the left: 09:00 to 11:00 against 10:00 to
        // 12:00 leaves 09:00 to 10:00.
        missing.append({start, heldStart});
    } else if (heldEnd < end && heldStart <= start) {
        // The request runs out on the right: 11:00 to 13:00 against 10:00 to 12:00 leaves 12:00 to
        // 13:00.
        missing.append({heldEnd, end});
    } else if (start < heldStart && heldEnd < end) {
        // The request sticks out on both sides, which gives two spans with the later one first:
        // 09:00 to 13:00 against 10:00 to 12:00 gives 12:00 to 13:00, then 09:00 to 10:00. A
        // caller that needs time order has to sort them.
        missing.append({heldEnd, end});
        missing.append({start, heldStart});
    }
    // Otherwise the request lies within the held range: nothing is missing.
    return PersistenceManagerSuccess;
}

bool BacnetPersistence_SQL::UpdateSensorDataRange(const QUuid& sensorId, const QDateTime& start,
                                                  const QDateTime& end, const QUuid& projectId, const User& user)
{
    QDateTime heldStart, heldEnd;
    QString failure;
    // These values stand when the sensor has no held range yet, so the first update stores the
    // request as it is.
    QDateTime newStart = start;
    QDateTime newEnd = end;
    if (heldRange(projectDatabase(projectId, user, DatabaseUse::Write), sensorId, heldStart, heldEnd, &failure)) {
        // The request is already covered, so nothing is written. False therefore means either no
        // need to write or a failure, and only the failure prints a message.
        if (!(start < heldStart) && !(heldEnd < end))
            return false;
        // Each bound moves outwards only: 10:00 to 12:00 held and 11:00 to 13:00 requested become
        // 10:00 to 13:00. A distant request also takes in the gap, so 14:00 to 15:00 gives 10:00
        // to 15:00, which is why the missing spans run to the held edge. The isValid() tests keep
        // an invalid bound from replacing a held one.
        newStart = start.isValid() && start < heldStart ? start : heldStart;
        newEnd = end.isValid() && heldEnd < end ? end : heldEnd;
    } else if (!failure.isEmpty()) {
        // Without the held range a store could narrow it: write nothing.
        Print(QStringLiteral("UpdateSensorDataRange(): ") + failure);
        return false;
    }
    // This overwrites the sensor's row, so it must receive the merged bounds and not the
    // request's.
    const PersistenceManagerResult stored = StoreSensorDataRange(sensorId, newStart, newEnd, projectId, user);
    if (!stored.success) {
        Print(QStringLiteral("UpdateSensorDataRange(): ") + stored.reason);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Descriptors

PersistenceManagerResult BacnetPersistence_SQL::ReplaceBacnetObjectDescriptor(
    const QList<q4pb::BACnetObjectDescriptor>& descriptors, const QUuid& projectId, const User& user)
{
    TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    return writeAllOrNothing(db, "ReplaceBacnetObjectDescriptor", kReplaceDescriptor, descriptors,
                             [](QSqlQuery& query, const q4pb::BACnetObjectDescriptor& descriptor) {
                                 // The key is the id inside the message. Binding reports success
                                 // without checking the descriptor, so a row can fail only when
                                 // the statement runs.
                                 bindDescriptor(query, GuidHelper::ToString(descriptor.kiv_sensor_id()), descriptor);
                                 return PersistenceManagerSuccess;
                             });
}

PersistenceManagerResult BacnetPersistence_SQL::ReplaceBacnetObjectDescriptor(
    const QUuid& sensorId, const q4pb::BACnetObjectDescriptor& descriptor, const QUuid& projectId, const User& user)
{
    // One statement needs no transaction of its own. The row is filed under the argument, and the
    // id inside the message is not read.
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Write));
    if (!query.prepare(kReplaceDescriptor))
        return Failure(ErrorText(query));
    bindDescriptor(query, Text(sensorId), descriptor);
    if (!query.exec())
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::LoadBacnetObjectDescriptor(const QUuid& sensorId,
                                                                           q4pb::BACnetObjectDescriptor& descriptor,
                                                                           const QUuid& projectId, const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT ") + kDescriptorColumns +
                            QStringLiteral(" WHERE kiv_sensor_id = :kiv_sensor_id"),
                        {Text(sensorId)}))
        return Failure(ErrorText(query));
    int rows = 0;
    q4pb::BACnetObjectDescriptor found;
    while (query.next()) {
        // The message is reused for each row, so it is emptied first. The id then comes from the
        // argument, as the statement does not select it.
        found.Clear();
        GuidHelper::ToProto(sensorId, found.mutable_kiv_sensor_id());
        readDescriptor(query, 0, found);
        ++rows;
    }
    // Anything but one row is a failure, and the caller's descriptor is replaced only after this
    // test.
    if (rows != 1)
        return Failure(QStringLiteral("LoadBacnetObjectDescriptor() ") + StoreRows::UnexpectedRows(rows));
    descriptor = found;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::LoadAllBacnetObjectDescriptors(
    QList<q4pb::BACnetObjectDescriptor>& descriptors, const QUuid& projectId, const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    query.setForwardOnly(true);
    // The sensor id is put in front as column 0, so the descriptor's own columns start at 1. No
    // order is asked for, so callers cannot rely on one.
    if (!ModuleSql::Run(query, QStringLiteral("SELECT kiv_sensor_id, ") + kDescriptorColumns))
        return Failure(ErrorText(query));
    while (query.next()) {
        q4pb::BACnetObjectDescriptor descriptor;
        GuidHelper::ToProto(Id(query.value(0)), descriptor.mutable_kiv_sensor_id());
        readDescriptor(query, 1, descriptor);
        descriptors.append(descriptor);
    }
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Polling groups

PersistenceManagerResult BacnetPersistence_SQL::StorePollingGroup(const QUuid& groupId, const QString& name,
                                                                  int intervalSecs, const QUuid& projectId,
                                                                  const User& user)
{
    // Both statements below use this one connection, so its open error is checked once, ahead of
    // them.
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Write);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    // A stored group keeps its enabled flag; only a new row takes the default.
    QSqlQuery update(db);
    // Updating first, where REPLACE would be shorter, is what keeps the flag: REPLACE deletes the
    // old row and would set every column not named here back to its default.
    if (!ModuleSql::Run(update,
                        QStringLiteral("UPDATE PollingGroup SET name = :name, interval_secs = :interval_secs WHERE "
                                       "polling_group_id = :polling_group_id"),
                        {name, intervalSecs, Text(groupId)}))
        return Failure(ErrorText(update));
    // An affected row means that the group existed and is now up to date. Zero is taken to mean
    // that there is no such group, which leads to the insert.
    if (update.numRowsAffected() > 0)
        return PersistenceManagerSuccess;
    QSqlQuery insert(db);
    // The enabled flag is not named, so the new row takes the default set by the table.
    if (!ModuleSql::Run(insert,
                        QStringLiteral("INSERT INTO PollingGroup (polling_group_id, name, interval_secs) VALUES "
                                       "(:polling_group_id, :name, :interval_secs)"),
                        {Text(groupId), name, intervalSecs}))
        return Failure(ErrorText(insert));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::StorePollingGroupAssociation(const QUuid& groupId,
                                                                             const QUuid& sensorId,
                                                                             const QUuid& projectId,
                                                                             const User& user)
{
    // Only the pair of ids is written. Neither the group nor the sensor is looked up first, so an
    // association can be stored ahead of its group.
    return runChecked(projectDatabase(projectId, user, DatabaseUse::Write),
                      QStringLiteral("REPLACE INTO PollingGroupAssociations (kiv_sensor_id, polling_group_id) VALUES "
                                     "(:kiv_sensor_id, :polling_group_id)"),
                      {Text(sensorId), Text(groupId)});
}

PersistenceManagerResult BacnetPersistence_SQL::LoadPollingGroup(const QUuid& groupId, QString& name,
                                                                 int& intervalSecs, const QUuid& projectId,
                                                                 const User& user)
{
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT name, interval_secs FROM PollingGroup WHERE polling_group_id = "
                                       ":polling_group_id"),
                        {Text(groupId)}))
        return Failure(ErrorText(query) + QStringLiteral("  pollingGroupId: ") + Text(groupId));
    int rows = 0;
    // The outputs are written while reading, before the row count is judged. They stay as they
    // were when no row matches, but after a failure for several rows they hold the last one read.
    while (query.next()) {
        name = query.value(0).toString();
        intervalSecs = query.value(1).toInt();
        ++rows;
    }
    query.finish();
    if (rows != 1)
        return Failure(StoreRows::UnexpectedRows(rows));
    return PersistenceManagerSuccess;
}

bool BacnetPersistence_SQL::ContainsPollingGroup(const QUuid& groupId, const QUuid& projectId, const User& user)
{
    // Looks at the group's row only. Memberships can exist without it, because deleting a group
    // leaves them in place.
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user, DatabaseUse::Read),
                                     QStringLiteral("SELECT polling_group_id FROM PollingGroup WHERE "
                                                    "polling_group_id = :polling_group_id LIMIT 1"),
                                     {Text(groupId)}, "ContainsPollingGroup");
}

PersistenceManagerResult BacnetPersistence_SQL::GetPollingGroupIdList(QList<QUuid>& groupIds, const QUuid& projectId,
                                                                      const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    if (!ModuleSql::Run(query, QStringLiteral("SELECT polling_group_id FROM PollingGroup")))
        return Failure(QStringLiteral("GetPollingGroupIdList(): ") + ErrorText(query));
    // Ids are added behind whatever the list already holds, in the order the database returns
    // them.
    while (query.next())
        groupIds.append(Id(query.value(0)));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::GetPollingGroupMemberList(QList<QUuid>& sensorIds,
                                                                          const QUuid& groupId,
                                                                          const QUuid& projectId, const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT kiv_sensor_id FROM PollingGroupAssociations WHERE polling_group_id = "
                                       ":polling_group_id"),
                        {Text(groupId)}))
        return Failure(QStringLiteral("GetPollingGroupMemberList(): ") + ErrorText(query));
    // A group without members and an unknown group look the same here: success with nothing
    // appended.
    while (query.next())
        sensorIds.append(Id(query.value(0)));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult BacnetPersistence_SQL::DeletePollingGroup(const QUuid& groupId, const QUuid& projectId,
                                                                   const User& user)
{
    // Deleting a group that is not stored succeeds as well, so the call can be repeated. Because
    // the memberships stay, storing a group under the same id again brings its old members back.
    return runChecked(projectDatabase(projectId, user, DatabaseUse::Write),
                      QStringLiteral("DELETE FROM PollingGroup WHERE polling_group_id = :polling_group_id"),
                      {Text(groupId)});
}

PersistenceManagerResult BacnetPersistence_SQL::DeletePollingGroupAssociation(const QUuid& groupId,
                                                                              const QUuid& sensorId,
                                                                              const QUuid& projectId,
                                                                              const User& user)
{
    // Both ids are in the condition, so the sensor's membership in other groups and the group's
    // other members are untouched.
    return runChecked(projectDatabase(projectId, user, DatabaseUse::Write),
                      QStringLiteral("DELETE FROM PollingGroupAssociations WHERE polling_group_id = "
                                     ":polling_group_id AND kiv_sensor_id = :kiv_sensor_id"),
                      {Text(groupId), Text(sensorId)});
}

// The building-sensor store on real SQLite files: readings, held and
// missing ranges, BACnet descriptors and polling groups.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "BACnetObjectDescriptor.pb.h"
#include "BacnetPersistence.h"
#include "GuidHelper.h"
#include "Record.pb.h"
#include "SensorData.h"
#include "StoresTestSupport.h"

using namespace StoresTest;

namespace {

// Puts a clock text on one fixed day in UTC, so "10:00:00" names the same instant whatever time
// zone the machine runs in. Text that does not match hh:mm:ss gives an invalid QTime, which
// QDateTime takes as midnight, so a typo in a test shows up as 00:00:00 and not as an invalid
// time.
QDateTime at(const char* hhmmss)
{
    return QDateTime(QDate(2026, 5, 1), QTime::fromString(QLatin1String(hhmmss), QStringLiteral("hh:mm:ss")),
                     Qt::UTC);
}

// Makes every write of `table` fail (an abort trigger on insert).
void refuseWrites(const QSqlDatabase& db, const char* table, const char* when = "1")
{
    // The table name fills both places of %1, so the trigger is called refuse_<table>, the name
    // needed to drop it again. The condition is pasted in as SQL: the default 1 holds for every
    // row, while one on NEW refuses only the rows it matches. The word 'refused' is what tests
    // look for in the failure reason.
    Exec(db, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 WHEN %2 BEGIN SELECT RAISE(ABORT, "
                            "'refused'); END")
                 .arg(QLatin1String(table), QLatin1String(when)));
}

// The float also fills the integer value, cut toward zero, so 2.5f goes in with 2. A trigger can
// then pick out one reading by its whole number without comparing floats.
RecordPtr reading(const QUuid& sensor, const QDateTime& time, float value, int sensorType = 3)
{
    return RecordPtr(new SensorData(sensor, sensorType, time, value, int(value)));
}

// Reads the float out of the record's protobuf form by field index, so a loaded record needs no
// cast to SensorData.
float valueOf(const RecordPtr& record)
{
    q4pb::Record message;
    record->ToProto(message);
    return message.field(SensorData::FMD_VALUE_FLOAT.index()).value_float();
}

// GoogleTest builds this anew for each test, so no test sees another's cache or sensor id. store()
// works through the persistence interface and db() through plain SQL on the same project, which
// lets a test check or disturb rows without using the calls it is testing.
struct Sensors : ::testing::Test {
    BacnetPersistence* store() const { return cache.manager->GetBacnetPersistence(); }
    QSqlDatabase db() const { return cache.projectDb(cache.projectId); }
    // ASSERT_TRUE leaves only this helper when the store fails: the failure is reported, but the
    // calling test runs on without a held range.
    void hold(const char* start, const char* end)
    {
        ASSERT_TRUE(store()->StoreSensorDataRange(sensor, at(start), at(end), cache.projectId, cache.user).success);
    }
    Cache cache;
    // Not const, because UpdatedRanges assigns a new id for each of its cases; hold() reads
    // whichever id is current when it is called.
    QUuid sensor = QUuid::createUuid();
};

// The list form and the single form treat a second reading for the same sensor and time
// differently: the list replaces, the single store refuses.
TEST_F(Sensors, ReadingsSingleAndBatch)
{
    // The later of two readings in one second wins in a batch.
    ASSERT_TRUE(store()
                    ->StoreSensorData({reading(sensor, at("10:00:00"), 1.5f), reading(sensor, at("10:00:00"), 2.5f),
                                       reading(sensor, at("10:00:05"), 3.0f)},
                                      cache.projectId, cache.user)
                    .success);
    // Three records went in, but two share 10:00:00, so the rows left are 2.5 at 10:00:00 and 3.0
    // at 10:00:05.
    EXPECT_EQ(RowCount(db(), "SensorData"), 2);
    RecordPtr loaded;
    ASSERT_TRUE(store()->LoadSensorData(sensor, at("10:00:00"), loaded, cache.projectId, cache.user).success);
    EXPECT_FLOAT_EQ(valueOf(loaded), 2.5f);
    // In this ISO form text order is also time order, which is what makes ORDER BY on the column
    // give the earliest reading.
    EXPECT_EQ(Cell(db(), "SELECT timestamp FROM SensorData ORDER BY timestamp"), "2026-05-01T10:00:00");

    // The single store refuses a stored reading.
    const PersistenceManagerResult again =
        store()->StoreSensorData(sensor, at("10:00:00"), reading(sensor, at("10:00:00"), 9), cache.projectId,
                                 cache.user);
    EXPECT_EQ(again.reason, "SensorData already exists: " + sensor.toString() + " " +
                                at("10:00:00").toString(Qt::TextDate));
    // The time argument and the record's own time differ on purpose, 10:00:07 against 09:00:00.
    // The two checks that follow find the row under the argument only, so the record's time does
    // not decide where it is filed.
    ASSERT_TRUE(store()
                    ->StoreSensorData(sensor, at("10:00:07"), reading(sensor, at("09:00:00"), 7), cache.projectId,
                                      cache.user)
                    .success);
    EXPECT_TRUE(store()->ContainsSensorData(sensor, at("10:00:07"), cache.projectId, cache.user));
    EXPECT_FALSE(store()->ContainsSensorData(sensor, at("09:00:00"), cache.projectId, cache.user));

    // A failed load must not touch the caller's pointer. Since kept starts out equal to loaded, a
    // reset or a swapped record would show in the comparison below.
    RecordPtr kept = loaded;
    EXPECT_EQ(store()->LoadSensorData(sensor, at("11:00:00"), kept, cache.projectId, cache.user).reason,
              "Query returned unexpected number of rows: 0");
    EXPECT_EQ(kept, loaded);
}

// A batch fails here in three ways: an incomplete record, a null one and a statement the database
// refuses. Each time a good record comes first, so a count of zero means that nothing of the good
// part was kept either.
TEST_F(Sensors, BatchIsAllOrNothing)
{
    // An incomplete third record: its sensor id lacks a required part.
    RecordPtr incomplete = reading(sensor, at("10:00:03"), 3);
    q4pb::Field badGuid;
    // Calling the mutable accessor is enough to mark the guid as present; none of its own parts
    // are filled in.
    badGuid.mutable_value_guid();
    incomplete->SetField(SensorData::FMD_KIV_SENSOR_ID.index(), badGuid);
    const PersistenceManagerResult refused = store()->StoreSensorData(
        {reading(sensor, at("10:00:01"), 1), reading(sensor, at("10:00:02"), 2), incomplete}, cache.projectId,
        cache.user);
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.reason.isEmpty());
    EXPECT_EQ(RowCount(db(), "SensorData"), 0);

    // A null pointer has to be answered with a failed result, and the good reading ahead of it
    // must not stay behind.
    EXPECT_FALSE(store()->StoreSensorData({reading(sensor, at("10:00:01"), 1), RecordPtr()}, cache.projectId,
                                          cache.user)
                     .success);
    EXPECT_EQ(RowCount(db(), "SensorData"), 0);

    // A failing statement on the second reading leaves nothing of the first.
    refuseWrites(db(), "SensorData", "NEW.value_int = 2");
    // The whole-number values are 1 and 2, so the trigger lets the first insert through and aborts
    // the second. The zero count below therefore shows an undone insert, not a batch turned away
    // beforehand.
    const PersistenceManagerResult failed = store()->StoreSensorData(
        {reading(sensor, at("10:00:01"), 1), reading(sensor, at("10:00:02"), 2)}, cache.projectId, cache.user);
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.reason.contains("refused")) << Why(failed);
    EXPECT_EQ(RowCount(db(), "SensorData"), 0);
    // An empty batch succeeds even with the refusing trigger still in place, as there is no row
    // for it to act on.
    EXPECT_TRUE(store()->StoreSensorData({}, cache.projectId, cache.user).success);
}

TEST_F(Sensors, ListsExcludeBothEnds)
{
    QList<RecordPtr> batch;
    // Readings go in newest first, from 10 down to 0, so the rising order checked below has to
    // come from the store and not from the order of insertion.
    for (int s = 10; s >= 0; --s)
        batch << reading(sensor, at("10:00:00").addSecs(s), float(s));
    // Another sensor's reading in the middle of the span. A query that did not filter by sensor
    // would return one record more than the counts below allow.
    batch << reading(QUuid::createUuid(), at("10:00:05"), 99);
    ASSERT_TRUE(store()->StoreSensorData(batch, cache.projectId, cache.user).success);
    // One record is already in the list, to show that the call appends and does not clear what it
    // is given.
    QList<RecordPtr> span{reading(sensor, at("01:00:00"), -1)};
    ASSERT_TRUE(
        store()->GetSensorDataList(sensor, at("10:00:00"), at("10:00:10"), span, cache.projectId, cache.user).success);
    // One earlier record plus the readings 1 to 9, as 0 and 10 lie exactly on the bounds and are
    // left out. The earlier record takes index 0, so index i holds value i from 1 on.
    ASSERT_EQ(span.size(), 10);
    for (int i = 1; i < span.size(); ++i)
        EXPECT_FLOAT_EQ(valueOf(span[i]), float(i));
    QList<RecordPtr> all;
    ASSERT_TRUE(store()->GetSensorDataList(sensor, all, cache.projectId, cache.user).success);
    // Without bounds nothing is cut off: all eleven readings of this sensor come back, 0 to 10.
    ASSERT_EQ(all.size(), 11);
    EXPECT_FLOAT_EQ(valueOf(all.first()), 0);
    EXPECT_FLOAT_EQ(valueOf(all.last()), 10);
}

TEST_F(Sensors, ContainsAndOverlaps)
{
    hold("10:00:00", "12:00:00");
    // Both questions count the ends as part of a range. Against the held 10:00 to 12:00, a request
    // for 12:00 to 13:00 shares a single instant and still overlaps, while one from 12:01 does
    // not; the held range contains itself.
    const struct {
        const char* start;
        const char* end;
        bool contains;
        bool overlaps;
    } table[] = {
        {"10:00:00", "12:00:00", true, true},  {"09:59:00", "11:00:00", false, true},
        {"10:30:00", "11:30:00", true, true},  {"12:00:00", "13:00:00", false, true},
        {"12:01:00", "13:00:00", false, false}, {"08:00:00", "10:00:00", false, true},
        {"08:00:00", "09:59:59", false, false}, {"09:00:00", "13:00:00", false, true},
    };
    for (const auto& row : table) {
        EXPECT_EQ(store()->ContainsSensorDataRange(sensor, at(row.start), at(row.end), cache.projectId, cache.user),
                  row.contains)
            << row.start << " " << row.end;
        EXPECT_EQ(store()->OverlapsSensorDataRange(sensor, at(row.start), at(row.end), cache.projectId, cache.user),
                  row.overlaps)
            << row.start << " " << row.end;
    }
    // A sensor without a held range answers false to both, although the other sensor's range would
    // cover the request.
    const QUuid none = QUuid::createUuid();
    EXPECT_FALSE(store()->ContainsSensorDataRange(none, at("10:00:00"), at("11:00:00"), cache.projectId, cache.user));
    EXPECT_FALSE(store()->OverlapsSensorDataRange(none, at("10:00:00"), at("11:00:00"), cache.projectId, cache.user));

    // Start values unlike the held range, so the expected times can only have been written by the
    // call.
    QDateTime start = at("01:00:00"), end = at("02:00:00");
    ASSERT_TRUE(store()->GetSensorDataRange(sensor, start, end, cache.projectId, cache.user).success);
    EXPECT_EQ(start, at("10:00:00"));
    EXPECT_EQ(end, at("12:00:00"));
    // QDateTime compares instants, so a local time for the same moment would pass the two checks
    // above; the UTC form needs a check of its own.
    EXPECT_EQ(start.timeSpec(), Qt::UTC);
    QDateTime untouched = at("01:00:00");
    // Holding nothing is a success that leaves the arguments as they were. A caller cannot learn
    // from the result alone that there was no range.
    ASSERT_TRUE(store()->GetSensorDataRange(none, untouched, end, cache.projectId, cache.user).success);
    EXPECT_EQ(untouched, at("01:00:00"));

    // An invalid end is stored as the empty text.
    ASSERT_TRUE(store()->StoreSensorDataRange(none, at("10:00:00"), QDateTime(), cache.projectId, cache.user).success);
    EXPECT_EQ(Cell(db(), "SELECT range_end FROM SensorDataRange WHERE kiv_sensor_id = '" + none.toString() + "'"),
              "");
}

TEST_F(Sensors, MissingRanges)
{
    hold("10:00:00", "12:00:00");
    // A missing span reaches to the edge of the held range, not just across the request: asking
    // for 08:00 to 09:00 with 10:00 to 12:00 held gives 08:00 to 10:00. Once that is filled, the
    // sensor's range runs on without a gap.
    const struct {
        const char* start;
        const char* end;
        // In the order the store appends them: when both sides are missing, the span after the
        // held range comes before the one ahead of it.
        std::vector<std::pair<const char*, const char*>> missing;
    } table[] = {
        {"08:00:00", "09:00:00", {{"08:00:00", "10:00:00"}}},
        {"13:00:00", "14:00:00", {{"12:00:00", "14:00:00"}}},
        {"09:00:00", "11:00:00", {{"09:00:00", "10:00:00"}}},
        {"11:00:00", "13:00:00", {{"12:00:00", "13:00:00"}}},
        {"09:00:00", "13:00:00", {{"12:00:00", "13:00:00"}, {"09:00:00", "10:00:00"}}},
        // A request sharing one end with the held range misses the other span.
        {"09:00:00", "12:00:00", {{"09:00:00", "10:00:00"}}},
        {"10:00:00", "13:00:00", {{"12:00:00", "13:00:00"}}},
        // Within the held range nothing is missing.
        {"10:30:00", "11:30:00", {}},
        {"10:00:00", "12:00:00", {}},
        {"10:00:00", "11:00:00", {}},
    };
    for (const auto& row : table) {
        // The entry already present stays at index 0, which is why the size below is one more than
        // expected and expectation i is compared with missing[i + 1].
        QList<SensorDataRange> missing{{at("00:00:01"), at("00:00:02")}};
        const PersistenceManagerResult result = store()->GetMissingSensorDataRanges(
            sensor, at(row.start), at(row.end), missing, cache.projectId, cache.user);
        EXPECT_TRUE(result.success) << row.start << " " << row.end << " " << Why(result);
        // Has to be an ASSERT, because the loop below indexes the list by the expected count and
        // would run past the end of a shorter one.
        ASSERT_EQ(missing.size(), int(row.missing.size()) + 1) << row.start << " " << row.end;
        for (size_t i = 0; i < row.missing.size(); ++i) {
            EXPECT_EQ(missing[int(i) + 1].first, at(row.missing[i].first)) << row.start << " " << row.end;
            EXPECT_EQ(missing[int(i) + 1].second, at(row.missing[i].second)) << row.start << " " << row.end;
        }
    }
    // No held range, or one stored with an empty end: the whole request.
    const QUuid other = QUuid::createUuid();
    ASSERT_TRUE(store()->StoreSensorDataRange(other, at("10:00:00"), QDateTime(), cache.projectId, cache.user).success);
    for (const QUuid& id : {QUuid::createUuid(), other}) {
        QList<SensorDataRange> missing;
        ASSERT_TRUE(store()
                        ->GetMissingSensorDataRanges(id, at("08:00:00"), at("09:00:00"), missing, cache.projectId,
                                                     cache.user)
                        .success);
        ASSERT_EQ(missing.size(), 1);
        // With no usable range there is no edge to reach for, so the request comes back unchanged.
        // The start of 10:00 stored for the second sensor does not stretch it to 08:00 to 10:00.
        EXPECT_EQ(missing[0], SensorDataRange(at("08:00:00"), at("09:00:00")));
    }
    // Now the read itself fails, which must differ from holding nothing: that is a success with
    // the whole request missing, this a failure with no spans. It comes last because the table is
    // gone for the rest of the test.
    Exec(db(), "DROP TABLE SensorDataRange");
    QList<SensorDataRange> missing;
    EXPECT_TRUE(store()
                    ->GetMissingSensorDataRanges(sensor, at("08:00:00"), at("09:00:00"), missing, cache.projectId,
                                                 cache.user)
                    .reason.startsWith("GetMissingSensorDataRanges(): "));
    EXPECT_TRUE(missing.isEmpty());
}

// The answer of UpdateSensorDataRange says whether a range was written. False therefore stands
// both for a request that widens nothing and for a failed read or write, and the held range is
// read back to see what happened.
TEST_F(Sensors, UpdatedRanges)
{
    // The result takes the earlier start and the later end, even across a gap: 10:00 to 12:00 with
    // 13:00 to 14:00 becomes 10:00 to 14:00. A request inside the held range writes nothing, and
    // an invalid start leaves the held start alone while the end still widens.
    const struct {
        const char* heldStart;  // nullptr: no held range
        const char* heldEnd;
        QDateTime start, end;
        bool written;
        const char* afterStart;
        const char* afterEnd;
    } table[] = {
        {nullptr, nullptr, at("08:00:00"), at("09:00:00"), true, "08:00:00", "09:00:00"},
        {"10:00:00", "12:00:00", at("13:00:00"), at("14:00:00"), true, "10:00:00", "14:00:00"},
        {"10:00:00", "12:00:00", at("09:00:00"), at("11:00:00"), true, "09:00:00", "12:00:00"},
        {"10:00:00", "12:00:00", at("10:30:00"), at("11:00:00"), false, "10:00:00", "12:00:00"},
        {"10:00:00", "12:00:00", QDateTime(), at("13:00:00"), true, "10:00:00", "13:00:00"},
    };
    for (const auto& row : table) {
        // A new id for each case, or the range left by the case before would be merged into this
        // one.
        sensor = QUuid::createUuid();
        if (row.heldStart)
            hold(row.heldStart, row.heldEnd);
        EXPECT_EQ(store()->UpdateSensorDataRange(sensor, row.start, row.end, cache.projectId, cache.user),
                  row.written)
            << row.afterEnd;
        // Both start out invalid and would stay so, with a successful result, if no row existed;
        // the comparisons below catch that.
        QDateTime start, end;
        ASSERT_TRUE(store()->GetSensorDataRange(sensor, start, end, cache.projectId, cache.user).success);
        EXPECT_EQ(start, at(row.afterStart));
        EXPECT_EQ(end, at(row.afterEnd));
    }

    // A store that fails answers false and leaves the held range.
    sensor = QUuid::createUuid();
    hold("10:00:00", "12:00:00");
    // Set only after hold(), which inserts into the same table and would be refused too. The two
    // updates that follow cover widening an existing range and creating a first one.
    refuseWrites(db(), "SensorDataRange");
    EXPECT_FALSE(store()->UpdateSensorDataRange(sensor, at("09:00:00"), at("13:00:00"), cache.projectId, cache.user));
    EXPECT_FALSE(store()->UpdateSensorDataRange(QUuid::createUuid(), at("09:00:00"), at("13:00:00"), cache.projectId,
                                                cache.user));
    QDateTime start, end;
    ASSERT_TRUE(store()->GetSensorDataRange(sensor, start, end, cache.projectId, cache.user).success);
    EXPECT_EQ(start, at("10:00:00"));
    EXPECT_EQ(end, at("12:00:00"));

    // A read that fails writes nothing.
    Exec(db(), "DROP TRIGGER refuse_SensorDataRange");
    Exec(db(), "ALTER TABLE SensorDataRange RENAME TO HiddenRange");
    // With a working read this request would move the start to 09:00, so false cannot mean here
    // that there was nothing to widen. The rename kept the rows, which is why the range can be
    // read again once the table has its name back.
    EXPECT_FALSE(store()->UpdateSensorDataRange(sensor, at("09:00:00"), at("10:00:00"), cache.projectId, cache.user));
    Exec(db(), "ALTER TABLE HiddenRange RENAME TO SensorDataRange");
    ASSERT_TRUE(store()->GetSensorDataRange(sensor, start, end, cache.projectId, cache.user).success);
    EXPECT_EQ(start, at("10:00:00"));
    EXPECT_EQ(end, at("12:00:00"));
}

// ---------------------------------------------------------------------------
// Descriptors and polling groups

q4pb::BACnetObjectDescriptor descriptor(const QUuid& sensor, const char* name, quint32 device = 4294967295u)
{
    q4pb::BACnetObjectDescriptor d;
    GuidHelper::ToProto(sensor, d.mutable_kiv_sensor_id());
    // The default is the largest quint32 and the object instance below is one less. Neither fits a
    // signed 32-bit integer, so a column or conversion that narrowed them would break the round
    // trip; the index of -1 tests the sign in the same way.
    d.set_device_instance(device);
    d.set_bacnet_object_type(2);
    d.set_object_instance(4294967294u);
    d.set_property_id(85);
    d.set_object_index(-1);
    d.set_out_of_service(true);
    d.set_name(name);
    d.set_sensor_type(7);
    d.set_exists(true);
    return d;
}

TEST_F(Sensors, DescriptorsRoundTripAndListReplace)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Sensor a appears twice in one list. The entries replace each other by sensor id, so the
    // later one is what loads below.
    ASSERT_TRUE(store()
                    ->ReplaceBacnetObjectDescriptor({descriptor(a, "first"), descriptor(a, "second"),
                                                     descriptor(b, "other", 12)},
                                                    cache.projectId, cache.user)
                    .success);
    q4pb::BACnetObjectDescriptor loaded;
    ASSERT_TRUE(store()->LoadBacnetObjectDescriptor(a, loaded, cache.projectId, cache.user).success);
    EXPECT_EQ(loaded.name(), "second");
    EXPECT_EQ(loaded.device_instance(), 4294967295u);
    EXPECT_EQ(loaded.object_instance(), 4294967294u);
    EXPECT_EQ(loaded.object_index(), -1);
    EXPECT_TRUE(loaded.out_of_service());
    EXPECT_TRUE(loaded.exists());
    // descriptor() never sets a description, yet it comes back as present and empty: after a round
    // trip, unset and empty text can no longer be told apart.
    EXPECT_TRUE(loaded.has_description());
    EXPECT_EQ(loaded.description(), "");
    EXPECT_EQ(GuidHelper::FromProto(loaded.kiv_sensor_id()), a);

    // The single replace is keyed by its argument.
    const QUuid c = QUuid::createUuid();
    // The message names sensor a while the argument names c. The row is filed under c, the loaded
    // message reports c as well, and a's own descriptor stays "second".
    ASSERT_TRUE(store()->ReplaceBacnetObjectDescriptor(c, descriptor(a, "third"), cache.projectId, cache.user).success);
    ASSERT_TRUE(store()->LoadBacnetObjectDescriptor(c, loaded, cache.projectId, cache.user).success);
    EXPECT_EQ(loaded.name(), "third");
    EXPECT_EQ(GuidHelper::FromProto(loaded.kiv_sensor_id()), c);
    ASSERT_TRUE(store()->LoadBacnetObjectDescriptor(a, loaded, cache.projectId, cache.user).success);
    EXPECT_EQ(loaded.name(), "second");

    QList<q4pb::BACnetObjectDescriptor> all;
    ASSERT_TRUE(store()->LoadAllBacnetObjectDescriptors(all, cache.projectId, cache.user).success);
    // One each for a, b and c; the doubled a added no row.
    EXPECT_EQ(all.size(), 3);

    // A list whose second row fails leaves none of its rows.
    refuseWrites(db(), "BacnetObjectDescriptor", "NEW.name = 'bad'");
    const QUuid d = QUuid::createUuid();
    const PersistenceManagerResult failed = store()->ReplaceBacnetObjectDescriptor(
        {descriptor(d, "fine"), descriptor(QUuid::createUuid(), "bad")}, cache.projectId, cache.user);
    EXPECT_TRUE(failed.reason.contains("refused")) << Why(failed);
    // The trigger refuses only the name 'bad', so the insert for d had gone through; not finding
    // it now shows that it was taken back with the rest of the list.
    EXPECT_EQ(store()->LoadBacnetObjectDescriptor(d, loaded, cache.projectId, cache.user).reason,
              "LoadBacnetObjectDescriptor() Query returned unexpected number of rows: 0");
    EXPECT_EQ(RowCount(db(), "BacnetObjectDescriptor"), 3);
}

TEST_F(Sensors, PollingGroups)
{
    const QUuid group = QUuid::createUuid();
    ASSERT_TRUE(store()->StorePollingGroup(group, "Floor 1", 60, cache.projectId, cache.user).success);
    EXPECT_EQ(Cell(db(), "SELECT enabled FROM PollingGroup"), "1");
    // Changed by SQL so that the next store meets a disabled group. That store has to update name
    // and interval on the existing row; writing a whole new row would set enabled back to its
    // starting 1.
    Exec(db(), "UPDATE PollingGroup SET enabled = 0");
    ASSERT_TRUE(store()->StorePollingGroup(group, "Floor one", 30, cache.projectId, cache.user).success);
    EXPECT_EQ(Cell(db(), "SELECT enabled FROM PollingGroup"), "0") << "a disabled group stays disabled";
    EXPECT_EQ(RowCount(db(), "PollingGroup"), 1);
    QString name;
    int interval = 0;
    ASSERT_TRUE(store()->LoadPollingGroup(group, name, interval, cache.projectId, cache.user).success);
    EXPECT_EQ(name, "Floor one");
    EXPECT_EQ(interval, 30);
    EXPECT_EQ(store()->LoadPollingGroup(QUuid::createUuid(), name, interval, cache.projectId, cache.user).reason,
              "Query returned unexpected number of rows: 0");
    EXPECT_TRUE(store()->ContainsPollingGroup(group, cache.projectId, cache.user));

    const QUuid s1 = QUuid::createUuid();
    const QUuid s2 = QUuid::createUuid();
    // s1 is assigned twice, and the repeat has to succeed like the first.
    for (const QUuid& s : {s1, s2, s1})
        ASSERT_TRUE(store()->StorePollingGroupAssociation(group, s, cache.projectId, cache.user).success);
    QList<QUuid> members;
    ASSERT_TRUE(store()->GetPollingGroupMemberList(members, group, cache.projectId, cache.user).success);
    // Compared as sets because the order of members is not part of what is checked; a doubled
    // member would not show here, but does in the exact list comparison further down.
    EXPECT_EQ(QSet<QUuid>(members.begin(), members.end()), (QSet<QUuid>{s1, s2}));
    ASSERT_TRUE(store()->DeletePollingGroupAssociation(group, s2, cache.projectId, cache.user).success);
    ASSERT_TRUE(store()->DeletePollingGroup(group, cache.projectId, cache.user).success);
    EXPECT_FALSE(store()->ContainsPollingGroup(group, cache.projectId, cache.user));
    members.clear();
    ASSERT_TRUE(store()->GetPollingGroupMemberList(members, group, cache.projectId, cache.user).success);
    // Deleting the group leaves its associations in place: s1 is still listed, and s2 is gone only
    // because its own association was deleted before. Code that wants the members gone too has to
    // remove them itself.
    EXPECT_EQ(members, QList<QUuid>{s1});

    QList<QUuid> ids;
    for (const QUuid& g : {QUuid::createUuid(), QUuid::createUuid()})
        ASSERT_TRUE(store()->StorePollingGroup(g, "g", 5, cache.projectId, cache.user).success);
    ASSERT_TRUE(store()->GetPollingGroupIdList(ids, cache.projectId, cache.user).success);
    ASSERT_TRUE(store()->GetPollingGroupIdList(ids, cache.projectId, cache.user).success);
    // Only the two groups just stored remain, and each of the two calls appended both ids to the
    // same list.
    EXPECT_EQ(ids.size(), 4);
}

}  // namespace

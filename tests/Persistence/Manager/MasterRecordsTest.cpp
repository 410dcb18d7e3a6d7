// Users and settings, required plug-in versions, the generic lookup, the
// ready-made queries, the project catalog row, id names and the pending
// item payload queue.

#include "GuidHelper.h"
#include "ManagerTestSupport.h"
#include "User.h"

#include "FileInfo.pb.h"
#include "Guid.pb.h"
#include "Msg_Login.pb.h"
#include "Msg_Publish.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "UserSettings.pb.h"

using ManagerTestSupport::Cache;
using ManagerTestSupport::column;

namespace {

// Runs a PersistenceManager_SQL over a new temporary folder for each scenario and checks it from
// two sides: through the manager's own calls and through plain SQL on the databases it hands out.
// Store calls must come before the SQL that inspects or alters their rows, and the damage tests
// overwrite a validly stored column before loading it again. The users made here share one firm
// id, created anew in each process, so expected texts are built from the ids and never written
// out.
const QUuid kFirm = QUuid::createUuid();

// The default id is evaluated at each call, so two calls without an id give two different users
// even for the same name. A test that needs the same user twice must keep the object or pass the
// id.
User user(const QString& name, const QUuid& id = QUuid::createUuid())
{
    return User(kFirm, id, name, name + QStringLiteral("@example.com"), false);
}

// The id alone decides whether a user is known. The second store uses the same id with another
// name, succeeds and leaves the name Ann in place.
TEST(Users, NewUsersAreStoredAndKnownOnesOnlyTouched)
{
    Cache cache;
    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(cache.manager->StoreUser(user(QStringLiteral("Ann"), id)).success);
    const QSqlDatabase master = cache.manager->GetMasterDatabase().database;
    // Joining NULL with || makes the whole SQL text NULL, so ifnull keeps the other four columns
    // readable while no settings are stored.
    EXPECT_EQ(column(master, "SELECT id || ' ' || firm_id || ' ' || name || ' ' || email || ' ' || "
                             "ifnull(user_settings, 'none') FROM Users"),
              QStringList{id.toString() + " " + kFirm.toString() + " Ann Ann@example.com none"});
    EXPECT_TRUE(cache.manager->StoreUser(user(QStringLiteral("Bob"), id)).success);
    EXPECT_EQ(column(master, "SELECT name FROM Users"), QStringList{"Ann"});
    // The value depends on the clock, so only its length is checked: a text such as
    // 2024-03-05T06:07:08 has 19 characters. The single entry also shows that the second store
    // added no row.
    EXPECT_EQ(column(master, "SELECT length(last_activity_date) FROM Users"), QStringList{"19"});
}

TEST(Users, SettingsStoredLoadedAndRefusedWhenIncomplete)
{
    Cache cache;
    const QUuid id = QUuid::createUuid();
    q4pb::UserSettings settings;
    settings.add_general_settings()->set_category("view");
    // Success here does not mean that anything was saved. Only the load that follows reveals the
    // missing user, because it reports a row count of 0 as a failure.
    EXPECT_TRUE(cache.manager->StoreUserSettings(id, settings).success);  // no row: nothing changes
    q4pb::UserSettings loaded;
    EXPECT_EQ(cache.manager->LoadUserSettings(id, loaded).reason.toStdString(),
              "Query returned unexpected number of rows: 0");

    cache.manager->StoreUser(user(QStringLiteral("Ann"), id));
    EXPECT_TRUE(cache.manager->StoreUserSettings(id, settings).success);
    EXPECT_TRUE(cache.manager->LoadUserSettings(id, loaded).success);
    // Protobuf messages have no equality operator, so the serialized bytes are compared instead.
    EXPECT_EQ(loaded.SerializeAsString(), settings.SerializeAsString());

    q4pb::UserSettings incomplete;
    incomplete.add_general_settings();  // category missing
    // The check for required fields happens before the row is changed, and the reason is
    // protobuf's own list of missing fields, passed on without a prefix.
    const PersistenceManagerResult refused = cache.manager->StoreUserSettings(id, incomplete);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.reason.toStdString(), incomplete.InitializationErrorString());
    // Loading once more shows that the refused store left the earlier settings in the row.
    EXPECT_TRUE(cache.manager->LoadUserSettings(id, loaded).success);
    EXPECT_EQ(loaded.general_settings(0).category(), "view");
}

TEST(GenericLookup, RequiredVersionsAndPreviousStackUrl)
{
    Cache cache;
    q4pb::Version version;
    version.set_major(2022);
    version.set_minor(1);
    version.set_build(7);
    EXPECT_TRUE(cache.manager->SetRequiredRevitVersion(version).success);
    EXPECT_EQ(column(cache.manager->GetMasterDatabase().database,
                     "SELECT generic_key || ' ' || generic_value || ' ' || generic_type FROM GenericLookup"),
              QStringList{"REVIT_VERSION 2022.1.7 REQUIRED_VERSION"});
    const q4pb::Version revit = cache.manager->GetRequiredRevitVersion();
    EXPECT_EQ(revit.SerializeAsString(), version.SerializeAsString());
    const q4pb::Version autocad = cache.manager->GetRequiredAutoCADVersion();
    // A version that was never stored comes back with its fields unset. The has_ calls are needed
    // because the plain getters would return 0, which looks like a real number.
    EXPECT_FALSE(autocad.has_major() || autocad.has_minor() || autocad.has_build());

    // Empty parts between dots are skipped. If they counted, 2022..1.7 would put the 1 into the
    // build number and lose the 7.
    cache.manager->SetGenericLookupValue("IFC_VERSION", "REQUIRED_VERSION", "2022..1.7");
    const q4pb::Version ifc = cache.manager->GetRequiredIFCVersion();
    EXPECT_EQ(ifc.major(), 2022);
    EXPECT_EQ(ifc.minor(), 1);
    EXPECT_EQ(ifc.build(), 7);

    // A missing key is a success that leaves the argument as it was, so a caller has to give the
    // text a meaningful value beforehand.
    QString url = QStringLiteral("unchanged");
    EXPECT_TRUE(cache.manager->GetPreviousStackURL(url).success);
    EXPECT_EQ(url, "unchanged");
    cache.manager->SetPreviousStackURL(QStringLiteral("https://one"));
    // The second value replaces the first under the same key. The row count below guards against a
    // store that only adds rows, where a lookup might return either one.
    cache.manager->SetPreviousStackURL(QStringLiteral("https://two"));
    EXPECT_TRUE(cache.manager->GetPreviousStackURL(url).success);
    EXPECT_EQ(url, "https://two");
    EXPECT_EQ(column(cache.manager->GetMasterDatabase().database,
                     "SELECT COUNT(*) FROM GenericLookup WHERE generic_key = 'PreviousStackURL'"),
              QStringList{"1"});
}

// A query is returned even when its database cannot be opened. The error text is what tells a
// caller whether the query is usable.
TEST(Queries, ReadyMadeQueriesAndAFailedOpen)
{
    Cache cache;
    QString error;
    QSqlQuery master = cache.manager->CreateMasterQuery(error);
    EXPECT_TRUE(master.exec("SELECT COUNT(*) FROM Users"));
    EXPECT_TRUE(error.isEmpty());

    const QUuid project = QUuid::createUuid();
    // A directory now occupies the path of the database file, so SQLite cannot open it. It has to
    // be there before the project is first opened.
    QDir().mkpath(cache.path(PersistenceManager_SQL::GetProjectDatabaseName(project)));  // cannot be opened
    QSqlQuery broken = cache.manager->CreateProjectQuery(project, user(QStringLiteral("Ann")), error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(broken.exec("SELECT 1"));
}

TEST(ProjectCatalog, RowAndFirmOfAProject)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    // The time is fixed in UTC, so the stored text, which carries no zone, is the same on every
    // machine.
    const QDateTime when(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC);
    EXPECT_TRUE(cache.manager->registerProjectDatabaseWithFirmDirectory(project, QUuid(), "P", kFirm, "Project_x",
                                                                        when, QUuid(), project));
    EXPECT_EQ(column(cache.manager->GetFirmDirectoryDatabase(kFirm, DatabaseUse::Write).database,
                     "SELECT timestamp || ' ' || is_project_group || ' ' || publish_pending FROM ProjectCatalog"),
              QStringList{"2024-03-05T06:07:08 1 0"});

    // A random starting id makes an untouched argument recognisable; a null id could not be told
    // from one that the call had cleared.
    QUuid firm = QUuid::createUuid();
    const QUuid before = firm;
    // The catalog row written above does not answer this lookup. Success with an unchanged id
    // therefore means that the project's firm is not known yet.
    EXPECT_TRUE(cache.manager->GetFirmIdForProjectId(project, firm).success);  // no registry row
    EXPECT_EQ(firm, before);
    // Opening the project database with its firm is what makes the lookup find the firm, so this
    // call has to come between the two lookups.
    cache.manager->GetProjectDatabase(project, kFirm, DatabaseUse::Write);
    EXPECT_TRUE(cache.manager->GetFirmIdForProjectId(project, firm).success);
    EXPECT_EQ(firm, kFirm);
}

// Names are kept per firm and keyed by id: storing an id again replaces its name, and loading adds
// to the hash that the caller passes in.
TEST(IdNames, StoredPerFirmReplacedAndMerged)
{
    Cache cache;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    QHash<QUuid, QString> names;
    // Before anything was stored for the firm, the load fails in its select and does not report an
    // empty result.
    EXPECT_TRUE(cache.manager->LoadIdNames(names, kFirm).reason.startsWith("LoadIdNames failed select, reason: "));
    // Storing an empty set is not a no-op. For the second firm below it is the only store, and the
    // load succeeds after it.
    EXPECT_TRUE(cache.manager->StoreIdNames({}, kFirm).success);
    EXPECT_TRUE(cache.manager->StoreIdNames({{a, "first"}}, kFirm).success);
    EXPECT_TRUE(cache.manager->StoreIdNames({{a, "second"}}, kFirm).success);
    // This entry was never stored. It survives the load because the hash is merged into and not
    // cleared, which gives two names in the end.
    names[b] = QStringLiteral("kept");
    EXPECT_TRUE(cache.manager->LoadIdNames(names, kFirm).success);
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(names[a], "second");
    EXPECT_EQ(names[b], "kept");

    QHash<QUuid, QString> otherFirm;
    const QUuid second = QUuid::createUuid();
    cache.manager->StoreIdNames({}, second);
    EXPECT_TRUE(cache.manager->LoadIdNames(otherFirm, second).success);
    EXPECT_TRUE(otherFirm.isEmpty());

    // Inside a manager transaction the firm's connection is already in one.
    cache.manager->startTransaction();
    // The call needs a transaction of its own and SQLite does not nest them, so id names have to
    // be stored before startTransaction or after the manager's transaction has ended.
    EXPECT_EQ(cache.manager->StoreIdNames({{b, "x"}}, kFirm).reason.toStdString(), "StoreIdNames failed transaction");
    cache.manager->rollbackTransaction();
}

// A pending payload whose serialized size is about `size` bytes.
q4pb::PersistenceManagerItemPayload pendingPayload(int size, bool withFileInfo = false)
{
    q4pb::PersistenceManagerItemPayload payload;
    payload.mutable_item()->set_type(q4pb::PersistenceManagerItem::JUNK);
    // Each payload gets a fresh id, so two payloads of equal size still differ in their bytes and
    // can be told apart after loading.
    GuidHelper::ToProto(QUuid::createUuid(), payload.mutable_item()->mutable_id());
    payload.set_junk(std::string(size, 'j'));
    if (withFileInfo) {
        GuidHelper::ToProto(QUuid::createUuid(), payload.mutable_file_info()->mutable_id());
        GuidHelper::ToProto(QUuid::createUuid(), payload.mutable_file_info()->mutable_version());
    }
    return payload;
}

// A queue belongs to one project and one user. Counting, loading and deleting all work on that
// pair, and an empty queue is a normal state, not an error.
TEST(PendingQueue, CountAddLoadAndDelete)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    const User ann = user(QStringLiteral("Ann"));
    // Starting at -1 shows that the call really writes the 0.
    int count = -1;
    EXPECT_TRUE(cache.manager->NumPendingPMItemPayloadsForProject(project, count, ann).success);
    EXPECT_EQ(count, 0);
    const auto first = pendingPayload(10);
    EXPECT_TRUE(cache.manager->AddPendingPMItemPayloadForProject(project, first, ann).success);
    EXPECT_TRUE(cache.manager->AddPendingPMItemPayloadForProject(project, pendingPayload(20), ann).success);
    EXPECT_TRUE(cache.manager->NumPendingPMItemPayloadsForProject(project, count, ann).success);
    EXPECT_EQ(count, 2);

    q4pb::PersistenceManagerItemPayload loaded;
    EXPECT_TRUE(cache.manager->LoadPendingPMItemPayloadForProject(project, loaded, 0, ann).success);
    EXPECT_EQ(loaded.SerializeAsString(), first.SerializeAsString());
    // Position 9 lies beyond a queue of two. The load still succeeds and leaves the payload alone,
    // so a caller cannot detect the end of the queue from the result.
    q4pb::PersistenceManagerItemPayload untouched = pendingPayload(3);
    const std::string before = untouched.SerializeAsString();
    EXPECT_TRUE(cache.manager->LoadPendingPMItemPayloadForProject(project, untouched, 9, ann).success);
    EXPECT_EQ(untouched.SerializeAsString(), before);

    // An incomplete payload is refused.
    EXPECT_FALSE(cache.manager->AddPendingPMItemPayloadForProject(project, q4pb::PersistenceManagerItemPayload(), ann)
                     .success);

    // Two users have two queues.
    int other = -1;
    EXPECT_TRUE(cache.manager->NumPendingPMItemPayloadsForProject(project, other, user(QStringLiteral("Bob"))).success);
    EXPECT_EQ(other, 0);

    EXPECT_TRUE(cache.manager->DeleteAllPendingPMItemPayloadsForProject(project, ann).success);
    EXPECT_TRUE(cache.manager->NumPendingPMItemPayloadsForProject(project, count, ann).success);
    EXPECT_EQ(count, 0);
}

// New numbers follow the highest one in use, not the row count. After 0 is deleted from 0, 1, 2
// the count is 2, a number already taken; the new row gets 3 and the gap at 0 stays.
TEST(PendingQueue, AddingAfterADeletionInTheMiddleTakesAFreeNumber)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    const User ann = user(QStringLiteral("Ann"));
    for (int i = 0; i < 3; ++i)
        cache.manager->AddPendingPMItemPayloadForProject(project, pendingPayload(5), ann);
    EXPECT_TRUE(cache.manager->DeletePendingPMItemPayloadForProject(project, ann, 0).success);
    // Deleting a number that does not exist counts as success and removes nothing.
    EXPECT_TRUE(cache.manager->DeletePendingPMItemPayloadForProject(project, ann, 42).success);
    EXPECT_TRUE(cache.manager->AddPendingPMItemPayloadForProject(project, pendingPayload(5), ann).success);
    EXPECT_EQ(column(cache.manager->GetProjectDatabase(project, kFirm, DatabaseUse::Write).database,
                     "SELECT sequence_num FROM " + PersistenceManager_SQL::PendingPayloadTableName(ann.userId)
                         + " ORDER BY sequence_num"),
              QStringList({"1", "2", "3"}));
}

// The two bulk loads select differently: the paged one returns only payloads with file
// information, while the one limited by size also returns payloads without it.
TEST(PendingQueue, PagesKeepFileInformationAndRunsStayBelowTheLimit)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    const User ann = user(QStringLiteral("Ann"));
    cache.manager->AddPendingPMItemPayloadForProject(project, pendingPayload(5), ann);
    cache.manager->AddPendingPMItemPayloadForProject(project, pendingPayload(5, true), ann);
    cache.manager->AddPendingPMItemPayloadForProject(project, pendingPayload(5), ann);
    q4pb::PublishPayload page;
    EXPECT_TRUE(cache.manager->LoadPendingPMItemPayloadsForProject(project, page, 0, 3, ann).success);
    // All three rows lie in the requested range, but only the middle one has file information. The
    // page size is therefore not the number of rows covered, and must not be used to advance the
    // position.
    ASSERT_EQ(page.payload_size(), 1);
    EXPECT_TRUE(page.payload(0).has_file_info());

    // Byte sizes 100, 200, 300 from 0 with a limit of 350: the first two.
    const QUuid sized = QUuid::createUuid();
    const QString table = PersistenceManager_SQL::PendingPayloadTableName(ann.userId);
    for (int i = 0; i < 3; ++i)
        cache.manager->AddPendingPMItemPayloadForProject(sized, pendingPayload(5), ann);
    // Sizes are written straight into the column, so the run depends on exact numbers and not on
    // how large a serialized payload happens to be.
    QSqlQuery(cache.manager->GetProjectDatabase(sized, kFirm, DatabaseUse::Write).database)
        .exec("UPDATE " + table + " SET byte_size = (sequence_num + 1) * 100");
    q4pb::PublishPayload run;
    // The BySize tag picks the overload in which the last number is a byte limit. 100 + 200 = 300
    // stays below 350, and adding 300 more would exceed it.
    EXPECT_TRUE(cache.manager
                    ->LoadPendingPMItemPayloadsForProject(sized, run, 0, 350, ann, PersistenceManager::BySize{})
                    .success);
    EXPECT_EQ(run.payload_size(), 2);
    q4pb::PublishPayload none;
    // The limit itself is excluded: a first row of exactly 100 bytes does not fit a limit of 100.
    // The result is an empty success, so a caller that loops must handle a run without payloads.
    EXPECT_TRUE(cache.manager
                    ->LoadPendingPMItemPayloadsForProject(sized, none, 0, 100, ann, PersistenceManager::BySize{})
                    .success);
    EXPECT_EQ(none.payload_size(), 0);
}


// Stored values whose last field claims more bytes than follow: what comes
// before it (the required fields among it) parses, the value does not.
QByteArray withLyingTrailingField(const std::string& valid)
{
    // Field 200, length-delimited, 100 bytes announced, 3 present.
    return QByteArray::fromStdString(valid) + QByteArray("\xc2\x0c\x64xyz", 6);
}

// A stored settings value that does not parse strictly fails the load as
// damage; an empty one (or none) still gives the default settings.
TEST(DamagedValues, SettingsThatDoNotParseStrictlyFailTheLoad)
{
    q4pb::UserSettings stored;
    stored.add_general_settings()->set_category("view");
    q4pb::UserSettings withoutCategory = stored;
    // The group stays in the message without its required field, so the bytes are well formed and
    // only the check for required fields can reject them.
    withoutCategory.mutable_general_settings(0)->clear_category();
    withoutCategory.set_style("dark");
    struct Case {
        const char* what;
        QVariant bytes;
        bool damaged;
    };
    // Partial serialization is used for the second case because it skips the required-field check.
    // The last two cases differ in SQL: an empty byte array is stored as a value, a null QVariant
    // as NULL.
    const Case cases[] = {
        {"a last field claiming more bytes than follow", withLyingTrailingField(stored.SerializeAsString()), true},
        {"a settings group without its required category",
         QByteArray::fromStdString(withoutCategory.SerializePartialAsString()), true},
        {"an empty value", QByteArray(""), false},
        {"no value", QVariant(QVariant::ByteArray), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const QUuid id = QUuid::createUuid();
        cache.manager->StoreUser(user(QStringLiteral("Ann"), id));
        // The row has to exist with valid settings first, since an UPDATE that matches no row also
        // succeeds and the load would then fail for another reason.
        ASSERT_TRUE(cache.manager->StoreUserSettings(id, stored).success);
        // Plain SQL bypasses the completeness check in StoreUserSettings, which would refuse such
        // settings.
        QSqlQuery damage(cache.manager->GetMasterDatabase().database);
        damage.prepare("UPDATE Users SET user_settings = :bytes WHERE id = :id");
        damage.bindValue(":bytes", c.bytes);
        damage.bindValue(":id", id.toString());
        ASSERT_TRUE(damage.exec());
        q4pb::UserSettings loaded;
        // A preset field shows that a successful load replaces the old content: if the 3 survived,
        // the bytes would differ from those of a new message.
        loaded.set_num_decimal_places(3);
        const PersistenceManagerResult result = cache.manager->LoadUserSettings(id, loaded);
        if (c.damaged) {
            EXPECT_FALSE(result.success);
            // Damage can be told apart from other failures by this check, and the reason names the
            // table, row and column.
            EXPECT_TRUE(IsDamagedData(result));
            EXPECT_EQ(result.reason, "damaged data: the stored bytes of Users row (id " + id.toString()
                                         + ", column user_settings) do not parse");
        } else {
            EXPECT_TRUE(result.success) << result.reason.toStdString();
            EXPECT_EQ(loaded.SerializeAsString(), q4pb::UserSettings().SerializeAsString());
            // This field is true when unset, so default settings are not simply all fields at zero
            // or false.
            EXPECT_TRUE(loaded.show_fading_notifications());
        }
    }
}

TEST(DamagedValues, PendingPayloadsThatDoNotParseFailEveryLoad)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    const User ann = user(QStringLiteral("Ann"));
    // The rows get the numbers 0 and 1, and only 1 is damaged. Both carry file information,
    // because the paged load leaves out payloads without it.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(cache.manager->AddPendingPMItemPayloadForProject(project, pendingPayload(5, true), ann).success);
    const QString table = PersistenceManager_SQL::PendingPayloadTableName(ann.userId);
    QSqlQuery damage(cache.manager->GetProjectDatabase(project, kFirm, DatabaseUse::Write).database);
    damage.prepare("UPDATE " + table + " SET protobuf_bytes = :bytes WHERE sequence_num = 1");
    damage.bindValue(":bytes", withLyingTrailingField(pendingPayload(5, true).SerializeAsString()));
    ASSERT_TRUE(damage.exec());
    const QString expected = "damaged data: the stored bytes of " + table + " row (sequence_num 1) do not parse";

    q4pb::PersistenceManagerItemPayload one;
    // Damage stays confined to its row when payloads are loaded one at a time.
    EXPECT_TRUE(cache.manager->LoadPendingPMItemPayloadForProject(project, one, 0, ann).success);
    EXPECT_EQ(cache.manager->LoadPendingPMItemPayloadForProject(project, one, 1, ann).reason, expected);
    q4pb::PublishPayload page;
    // A bulk load fails as a whole even though row 0 is intact; the bad row is neither skipped nor
    // silently dropped.
    EXPECT_EQ(cache.manager->LoadPendingPMItemPayloadsForProject(project, page, 0, 5, ann).reason, expected);
    q4pb::PublishPayload run;
    // The limit is far above the size of two small payloads, so the run reaches the damaged row
    // and does not stop before it.
    EXPECT_EQ(cache.manager
                  ->LoadPendingPMItemPayloadsForProject(project, run, 0, 1000000, ann, PersistenceManager::BySize{})
                  .reason,
              expected);
}

}  // namespace

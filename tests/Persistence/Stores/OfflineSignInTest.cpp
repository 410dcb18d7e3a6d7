// The offline cache and the session store on a real master database, and
// the checked offline sign-in over both. The user-data key lives in a
// temporary configuration folder of the test.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "HQOfflinePersistence_SQL.h"
#include "Msg_Login.pb.h"
#include "SessionInfo.pb.h"
#include "SessionInfoPersistence.h"
#include "StoresTestSupport.h"
#include "User.pb.h"
#include "UserCredentials.pb.h"
#include "UserDataProtection.h"

using namespace StoresTest;

namespace {

// Both strings are distinctive so that a byte search of the database files or of an error text
// cannot match them by chance.
const char kPassword[] = "Correct-Horse-Battery-7";
const char kBearer[] = "eyJhbGciOiJIUzI1NiJ9.bearer-token-body";

// gtest builds a new fixture for each test, so each one starts with its own key folder and
// database. The key folder setting is static and outlives the fixture, which is why TearDown
// resets it before the temporary folder goes away.
struct OfflineCache : ::testing::Test {
    void SetUp() override { UserDataProtection::SetKeyFolder(keys.path() + QStringLiteral("/config")); }
    void TearDown() override { UserDataProtection::SetKeyFolder(QString()); }

    HQOfflinePersistence* offline() const { return cache.manager->GetHQOfflinePersistence(); }
    SessionInfoPersistence* sessions() const { return cache.manager->GetSessionInfoPersistence(); }

    // Returns the same content on each call, so a test can compare a loaded message with a second
    // call instead of keeping the first.
    static q4pb::UserCredentials credentials()
    {
        q4pb::UserCredentials c;
        c.set_user_name("ann");
        c.set_account_name("acme");
        c.set_password(kPassword);
        c.set_client_version_major(4);
        c.set_client_version_minor(2);
        c.set_client_version_build(17);
        c.set_bearer_token(kBearer);
        return c;
    }
    // Every byte the master's files hold.
    QByteArray masterFileBytes() const
    {
        QByteArray all;
        // SQLite may keep recent pages in the -wal file, or old ones in the -journal file, beside
        // the database. A search of the main file alone could miss clear text, so all three are
        // joined. One that does not open is skipped.
        const QString base = cache.manager->GetDatabasePath(QStringLiteral("KIV_Master"));
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
            QFile file(base + suffix);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
    // Overwrites the blob in every row of the type, whatever its id, so it suits tests that hold
    // one such row. It does not check that a row matched. A failed ASSERT here leaves only this
    // helper; the calling test runs on.
    void setStoredBlob(const char* type, const QByteArray& blob) const
    {
        QSqlQuery query(cache.masterDb());
        query.prepare("UPDATE OfflineCache SET protobuf_bytes = :b WHERE proto_type = :t");
        query.bindValue(":b", blob);
        query.bindValue(":t", QString::fromLatin1(type));
        ASSERT_TRUE(query.exec());
    }
    // The credentials blob of one key.
    QByteArray credentialsBlobOf(const QString& key) const
    {
        QSqlQuery query(cache.masterDb());
        query.prepare("SELECT protobuf_bytes FROM OfflineCache WHERE proto_type = 'UserCredentials' AND id = :k");
        query.bindValue(":k", key);
        // A failed query and a missing row both give an empty array.
        return query.exec() && query.next() ? query.value(0).toByteArray() : QByteArray();
    }
    // Replaces only the blob; the key and the other columns stay as the store wrote them. The row
    // must exist already, since an UPDATE that matches nothing still succeeds in SQL. The count of
    // affected rows catches that.
    void setCredentialsBlobOf(const QString& key, const QByteArray& blob) const
    {
        QSqlQuery query(cache.masterDb());
        query.prepare("UPDATE OfflineCache SET protobuf_bytes = :b WHERE proto_type = 'UserCredentials' AND id = :k");
        query.bindValue(":b", blob);
        query.bindValue(":k", key);
        ASSERT_TRUE(query.exec());
        ASSERT_EQ(query.numRowsAffected(), 1);
    }
    // Takes whichever row of the type comes first, with no ordering, so the result is definite
    // only while there is a single row of that type.
    QByteArray storedBlob(const char* type) const
    {
        QSqlQuery query(cache.masterDb());
        query.prepare("SELECT protobuf_bytes FROM OfflineCache WHERE proto_type = :t");
        query.bindValue(":t", QString::fromLatin1(type));
        return query.exec() && query.next() ? query.value(0).toByteArray() : QByteArray();
    }

    // Declared before the cache and so destroyed after it: the folder with the key file is still
    // there while the database closes.
    QTemporaryDir keys;
    Cache cache;
};

// Checks protection from both sides: the raw files must not show the secrets, and the load must
// give back the same message.
TEST_F(OfflineCache, CredentialsAreStoredOnlyProtectedAndComeBackWhole)
{
    const q4pb::UserCredentials stored = credentials();
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("ann@acme", stored).success);
    cache.manager->clearConnectionTable();  // everything written through to the file

    const QByteArray file = masterFileBytes();
    // Without this the searches below would pass on an empty array, for example if the path were
    // wrong.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains(kPassword));
    EXPECT_FALSE(file.contains(kBearer));
    // The first twelve characters alone would also reveal a token that was cut short or split
    // between two pages.
    EXPECT_FALSE(file.contains(QByteArray(kBearer).left(12)));

    q4pb::UserCredentials loaded;
    const PersistenceManagerResult result = offline()->LoadOfflineUserCredentialsResponse("ann@acme", loaded);
    ASSERT_TRUE(result.success) << Why(result);
    // Comparing the serialized form covers all the fields at once, including which of them are
    // set.
    EXPECT_EQ(loaded.SerializeAsString(), stored.SerializeAsString());

    QSqlQuery row(cache.masterDb());
    ASSERT_TRUE(row.exec("SELECT expire_date, byte_size FROM OfflineCache WHERE proto_type = 'UserCredentials'"));
    ASSERT_TRUE(row.next());
    // The date is stored as text to whole seconds with no zone suffix, in the shape of
    // 2026-05-03T09:30:00.
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(row.value(0).toString()).hasMatch())
        << row.value(0).toString().toStdString();
    // byte_size counts the serialized message before protection, not the length of the stored
    // blob.
    EXPECT_EQ(row.value(1).toInt(), int(stored.ByteSizeLong()));
}

// Each case spoils one thing, expects the load to fail without touching its output, then mends it
// and expects success. The second load shows that the failure came from the spoiling and that the
// next case starts from a good state.
TEST_F(OfflineCache, CredentialsThatDoNotUnprotectFailTheirLoad)
{
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("ann@acme", credentials()).success);
    const QByteArray good = storedBlob("UserCredentials");
    // Taken while the key folder is still /config, so the chmod calls keep addressing that key
    // file even though one case switches folders for a while.
    const QByteArray keyPath = QFile::encodeName(UserDataProtection::KeyFilePath());

    // mend must undo spoil completely, because the cases share one row and one key file. The
    // lambdas capture the blob and the path by reference, which holds as both outlive the loop.
    struct Case {
        const char* name;
        std::function<void(OfflineCache&)> spoil;
        std::function<void(OfflineCache&)> mend;
    } cases[] = {
        {"a flipped byte",
         [&](OfflineCache& t) {
             QByteArray bad = good;
             // XOR with 0x20 flips exactly one bit, so the byte is sure to differ: 0x41 becomes
             // 0x61, and 0x61 becomes 0x41. Writing to the copy detaches it, and the good blob
             // stays intact for mending.
             bad[bad.size() / 2] = char(bad[bad.size() / 2] ^ 0x20);
             t.setStoredBlob("UserCredentials", bad);
         },
         [&](OfflineCache& t) { t.setStoredBlob("UserCredentials", good); }},
        {"another user's key",
         [](OfflineCache& t) { UserDataProtection::SetKeyFolder(t.keys.path() + QStringLiteral("/other")); },
         [](OfflineCache& t) { UserDataProtection::SetKeyFolder(t.keys.path() + QStringLiteral("/config")); }},
        {"a key file of mode 0644", [&](OfflineCache&) { ASSERT_EQ(::chmod(keyPath.constData(), 0644), 0); },
         [&](OfflineCache&) { ASSERT_EQ(::chmod(keyPath.constData(), 0600), 0); }},
        {"a row another writer stored in clear",
         [](OfflineCache& t) {
             // These bytes are a well-formed message, so a load that fell back to parsing
             // unprotected data would succeed here. It has to be refused.
             t.setStoredBlob("UserCredentials", QByteArray::fromStdString(credentials().SerializeAsString()));
         },
         [&](OfflineCache& t) { t.setStoredBlob("UserCredentials", good); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(*this);
        q4pb::UserCredentials loaded;
        // A marker value: it shows that a failed load neither clears the caller's message nor
        // fills it in part.
        loaded.set_user_name("untouched");
        const PersistenceManagerResult result = offline()->LoadOfflineUserCredentialsResponse("ann@acme", loaded);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(loaded.user_name(), "untouched");
        EXPECT_FALSE(loaded.has_password());
        EXPECT_FALSE(result.reason.contains(kPassword));
        c.mend(*this);
        ASSERT_TRUE(offline()->LoadOfflineUserCredentialsResponse("ann@acme", loaded).success);
    }

    // Nothing is stored when the key cannot be used.
    ASSERT_EQ(::chmod(keyPath.constData(), 0644), 0);
    EXPECT_FALSE(offline()->AddOfflineUserCredentials("bob@acme", credentials()).success);
    // The refused add must not leave a row behind either, neither in clear nor empty.
    EXPECT_FALSE(offline()->ContainsOfflineUserCredentials("bob@acme").success);
}

// A blob opens only under the key it was stored for. Otherwise anyone able to write to the table
// could move one user's credentials into another user's row.
TEST_F(OfflineCache, CredentialsAreBoundToTheirKey)
{
    q4pb::UserCredentials ann = credentials();
    q4pb::UserCredentials bob = credentials();
    bob.set_user_name("bob");
    bob.set_password("Bobs-Own-Password-9");
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("ann@acme", ann).success);
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("bob@acme", bob).success);
    const QByteArray annsBlob = credentialsBlobOf("ann@acme");

    // Ann's blob copied into other rows opens in none of them.
    for (const QString& key : {QStringLiteral("bob@acme"), QStringLiteral("Ann@acme"), QStringLiteral("ann@acme ")}) {
        SCOPED_TRACE(key.toStdString());
        // Bob's row exists already. The other two keys need a row of their own first, because the
        // blob helper only updates. They differ from Ann's key just by a capital letter or a
        // trailing space, so the binding has to use the exact key.
        if (key != "bob@acme") {
            ASSERT_TRUE(offline()->AddOfflineUserCredentials(key, bob).success);
        }
        setCredentialsBlobOf(key, annsBlob);
        q4pb::UserCredentials loaded;
        loaded.set_user_name("untouched");
        const PersistenceManagerResult result = offline()->LoadOfflineUserCredentialsResponse(key, loaded);
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(result.reason.contains(kPassword));
        EXPECT_EQ(loaded.user_name(), "untouched");
    }

    // Each key's own credentials still come back whole.
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("bob@acme", bob).success);
    // Ann's row was only read from, so it must still open. Bob's was overwritten in the loop and
    // has just been stored again.
    for (const auto& own : {std::make_pair("ann@acme", &ann), std::make_pair("bob@acme", &bob)}) {
        q4pb::UserCredentials loaded;
        const PersistenceManagerResult result = offline()->LoadOfflineUserCredentialsResponse(own.first, loaded);
        ASSERT_TRUE(result.success) << Why(result);
        EXPECT_EQ(loaded.SerializeAsString(), own.second->SerializeAsString());
    }
}

TEST_F(OfflineCache, CredentialsOfTheEarlierFormatAreAbsentUntilStoredAgain)
{
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("ann@acme", credentials()).success);
    ASSERT_TRUE(offline()->ContainsOfflineUserCredentials("ann@acme").success);
    // A row of the format that bound credentials to no row: its first byte.
    QByteArray earlier = credentialsBlobOf("ann@acme");
    // Only the format byte changes and the rest remains a current blob, so the outcome must follow
    // from that first byte.
    earlier[0] = UserDataProtection::kUnboundFormat;
    setCredentialsBlobOf("ann@acme", earlier);

    q4pb::UserCredentials loaded;
    loaded.set_user_name("untouched");
    // gtest allows one stdout capture at a time, and it must be ended before the test can return.
    // That is why the result is asserted only after the captured text has been fetched.
    testing::internal::CaptureStdout();
    const PersistenceManagerResult result = offline()->LoadOfflineUserCredentialsResponse("ann@acme", loaded);
    const std::string lines = testing::internal::GetCapturedStdout();
    // An earlier-format row is reported like a missing one: the load succeeds and leaves the
    // message alone, while the contains check fails with its usual text. It is not treated as
    // damage, unlike a blob that does not unprotect.
    ASSERT_TRUE(result.success) << Why(result);
    EXPECT_EQ(loaded.user_name(), "untouched");
    EXPECT_NE(lines.find("earlier format"), std::string::npos);
    const PersistenceManagerResult contained = offline()->ContainsOfflineUserCredentials("ann@acme");
    EXPECT_FALSE(contained.success);
    EXPECT_EQ(contained.reason, "Unknown Error");

    // The next online sign-in stores them again.
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("ann@acme", credentials()).success);
    EXPECT_TRUE(offline()->ContainsOfflineUserCredentials("ann@acme").success);
    // The message still holds the marker name here, so equality also shows that a load replaces
    // old content instead of merging into it.
    ASSERT_TRUE(offline()->LoadOfflineUserCredentialsResponse("ann@acme", loaded).success);
    EXPECT_EQ(loaded.SerializeAsString(), credentials().SerializeAsString());
}

TEST_F(OfflineCache, RowsPerKeyAndTypeContainsAndProjectInfos)
{
    // Before the first add the table does not exist: loads and contains fail
    // with the database's text, not "Unknown Error".
    q4pb::User user;
    // The table is created by the first add, so this load has to stay ahead of every add in the
    // test.
    const PersistenceManagerResult early = offline()->LoadOfflineUserResponse("k", user);
    EXPECT_FALSE(early.success);
    const PersistenceManagerResult earlyContains = offline()->ContainsOfflineUser("k");
    EXPECT_FALSE(earlyContains.success);
    EXPECT_NE(earlyContains.reason, "Unknown Error");

    q4pb::User first;
    GuidHelper::ToProto(QUuid::createUuid(), first.mutable_user_id());
    GuidHelper::ToProto(cache.firmId, first.mutable_firm_id());
    first.set_user_name("first");
    q4pb::User second = first;
    second.set_user_name("second");
    ASSERT_TRUE(offline()->AddOfflineUser("k", first).success);
    ASSERT_TRUE(offline()->AddOfflineUser("k", second).success);
    ASSERT_TRUE(offline()->AddOfflineUserCredentials("k", credentials()).success);
    // Three adds make two rows: the second user replaces the first under the same key and type,
    // while the credentials share the key but differ in type.
    EXPECT_EQ(RowCount(cache.masterDb(), "OfflineCache"), 2);
    ASSERT_TRUE(offline()->LoadOfflineUserResponse("k", user).success);
    EXPECT_EQ(user.user_name(), "second");

    q4pb::User untouched;
    untouched.set_user_name("as it was");
    // Loading an absent key counts as success and changes nothing, so a caller has to ask the
    // contains method to tell a miss from a hit.
    ASSERT_TRUE(offline()->LoadOfflineUserResponse("absent", untouched).success);
    EXPECT_EQ(untouched.user_name(), "as it was");

    EXPECT_TRUE(offline()->ContainsOfflineUser("k").success);
    EXPECT_TRUE(offline()->ContainsOfflineUserCredentials("k").success);
    const PersistenceManagerResult none = offline()->ContainsOfflineProjectInfo("k");
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.reason, "Unknown Error");

    for (int i = 0; i < 3; ++i) {
        q4pb::ProjectInfo project;
        // Project 1 gets no id. Adding it succeeds all the same; it is the load that leaves it
        // out.
        if (i != 1)
            GuidHelper::ToProto(QUuid::createUuid(), project.mutable_project_id());
        project.set_project_name("P" + std::to_string(i));
        ASSERT_TRUE(offline()->AddOfflineProjectInfo(QString::number(i), project).success);
    }
    // The list starts with one empty entry to show that the load appends. One existing entry plus
    // P0 and P2 makes three.
    QList<q4pb::ProjectInfo> projects{q4pb::ProjectInfo()};
    ASSERT_TRUE(offline()->LoadOfflineProjectInfoResponse(projects).success);
    ASSERT_EQ(projects.size(), 3) << "two complete ones appended to what was there";
    EXPECT_EQ(projects[1].project_name() + projects[2].project_name(), "P0P2");

    // A row that does not parse at all is left out and fails the load.
    QSqlQuery spoil(cache.masterDb());
    // Eight 0xff bytes are a varint whose every byte announces another, so the data ends in the
    // middle of a field tag and cannot be parsed.
    ASSERT_TRUE(spoil.exec("UPDATE OfflineCache SET protobuf_bytes = x'ffffffffffffffff' WHERE id = '2'"));
    QList<q4pb::ProjectInfo> again;
    EXPECT_TRUE(IsDamagedData(offline()->LoadOfflineProjectInfoResponse(again)));
    // The load reports damage but still delivers the good row: P1 lacks its id and P2 is now
    // unreadable, which leaves P0.
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].project_name(), "P0");

    // Teams go to a table of their own, so they add nothing to the OfflineCache rows.
    ASSERT_TRUE(offline()->AddOfflineTeam(QUuid::createUuid(), "Site team", QUuid::createUuid(), first).success);
    EXPECT_EQ(RowCount(cache.masterDb(), "OfflineCacheTeam"), 1);
}

// ---------------------------------------------------------------------------
// Sessions

q4pb::SessionInfo session(const QDateTime& start, int admin = -1)
{
    // The session id inside the message is random and unrelated to the id that the tests pass to
    // StoreSessionInfo.
    q4pb::SessionInfo info;
    GuidHelper::ToProto(QUuid::createUuid(), info.mutable_session_id());
    DateTimeHelper::Convert(start, info.mutable_start_time());
    if (admin >= 0)
        info.set_is_admin(admin == 1);
    return info;
}

// A fixed time in UTC with whole seconds, so it survives the conversion to the message and back
// unchanged. day(9) is 9 May 2026, 09:30.
QDateTime day(int d)
{
    return QDateTime(QDate(2026, 5, d), QTime(9, 30), Qt::UTC);
}

TEST_F(OfflineCache, SessionsStoreLoadLatestAndFindByHash)
{
    const User ann(cache.firmId, QUuid::createUuid(), "Ann", "", false);
    q4pb::SessionInfo incomplete;
    GuidHelper::ToProto(QUuid::createUuid(), incomplete.mutable_session_id());
    // A session without a start time is refused, and the row count confirms that nothing was
    // written.
    EXPECT_FALSE(sessions()->StoreSessionInfo(QUuid::createUuid(), 1, incomplete, ann).success);
    EXPECT_EQ(RowCount(cache.masterDb(), "SessionInfo"), 0);

    QList<QUuid> ids;
    // The latest day is stored neither first nor last, so the load below finds day 9 only if it
    // goes by start time and not by insertion order.
    for (int d : {3, 9, 5}) {
        ids << QUuid::createUuid();
        ASSERT_TRUE(sessions()->StoreSessionInfo(ids.last(), 77, session(day(d), 1), ann).success);
    }
    q4pb::SessionInfo latest;
    ASSERT_TRUE(sessions()->LoadLatestSessionInfoForUser(latest, ann.userId).success);
    EXPECT_EQ(DateTimeHelper::Convert(latest.start_time()), day(9));
    const PersistenceManagerResult nobody = sessions()->LoadLatestSessionInfoForUser(latest, QUuid::createUuid());
    EXPECT_EQ(nobody.reason, "Query returned unexpected number of rows: 0");
    EXPECT_TRUE(sessions()->ContainsSessionInfo(ids[0]));

    // A second user under the same hash: the last row wins; the listing
    // names both.
    const User bob(QUuid::createUuid(), QUuid::createUuid(), "Bob", "", false);
    // Bob's session starts earliest of all but is stored last. Finding him shows that this lookup
    // goes by row order, not by start time.
    ASSERT_TRUE(sessions()->StoreSessionInfo(QUuid::createUuid(), 77, session(day(1)), bob).success);
    bool found = false;
    User into;
    // Preset to true so that a lookup that wrote a default would show: Bob's session carries no
    // is_admin.
    into.isAdmin = true;
    ASSERT_TRUE(sessions()->FindSessionInfoByCredentialHash(found, 77, into).success);
    EXPECT_TRUE(found);
    EXPECT_EQ(into.userId, bob.userId);
    EXPECT_EQ(into.firmId, bob.firmId);
    EXPECT_TRUE(into.isAdmin) << "a session without is_admin leaves the flag";
    QList<SessionMatch> matches;
    ASSERT_TRUE(sessions()->FindSessionInfosByCredentialHash(77, matches).success);
    // One match per session, not per user: three of Ann's and one of Bob's.
    EXPECT_EQ(matches.size(), 4);
    // An unknown hash is not an error. The flag is still true from the lookup before, so the
    // method has to write false itself.
    ASSERT_TRUE(sessions()->FindSessionInfoByCredentialHash(found, 78, into).success);
    EXPECT_FALSE(found);

    ASSERT_TRUE(sessions()->ReplaceCredentialHash(77, 79).success);
    // Replacing a hash that no row carries succeeds as well.
    ASSERT_TRUE(sessions()->ReplaceCredentialHash(12345, 1).success);
    // Cleared so that the count below holds whether the listing appends or replaces.
    matches.clear();
    ASSERT_TRUE(sessions()->FindSessionInfosByCredentialHash(79, matches).success);
    EXPECT_EQ(matches.size(), 4);
    ASSERT_TRUE(sessions()->DeleteSessionInfo(ids[0]).success);
    // Deleting the same session again is a success, not a failure.
    ASSERT_TRUE(sessions()->DeleteSessionInfo(ids[0]).success);
    EXPECT_FALSE(sessions()->ContainsSessionInfo(ids[0]));
}

// ---------------------------------------------------------------------------
// The checked offline sign-in

struct Account {
    QString name;   // in the Users row
    QString typed;  // what the session's hash was made from
    QUuid userId = QUuid::createUuid();
    QUuid firmId;
    bool usersRow = true;
    bool cached = true;
    bool disabled = false;
    bool readOnly = false;
    bool admin = false;
    QString password = QString::fromLatin1(kPassword);
};

// One row of the sign-in table. The accounts are a function of the firm because the table is built
// before any fixture exists, and the firm id is known only once the test runs. found and failure
// are separate: both false means no session matched, while failure alone means that a match was
// refused.
struct SignInCase {
    const char* name;
    std::function<QList<Account>(const QUuid& firm)> accounts;
    QString typedName, typedAccount, typedPassword;
    bool found;
    bool failure;
    bool readOnly;
    bool admin;
};

// gtest finds this by argument lookup and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const SignInCase& c, std::ostream* out)
{
    *out << c.name;
}

class SignIn : public OfflineCache, public ::testing::WithParamInterface<SignInCase> {
protected:
    // Writes up to three records for an account: the Users row, the session and the cached user.
    // The session is stored in every case, so a missing Users row or cached user is what the
    // sign-in has to notice.
    void add(const Account& a)
    {
        const User user(a.firmId, a.userId, a.name, QStringLiteral("x@example.com"), false);
        if (a.usersRow) {
            ASSERT_TRUE(cache.manager->StoreUser(user).success);
        }
        // Hashed from the lower-case name and account, so a sign-in must bring what was typed into
        // the same form before it compares. The session sets no is_admin, so the flag can only
        // come from the cached user.
        const int32_t hash = ComputeCredentialHash(a.typed.toLower(), QStringLiteral("acme"), a.password);
        ASSERT_TRUE(sessions()->StoreSessionInfo(QUuid::createUuid(), hash, session(day(2)), user).success);
        if (!a.cached)
            return;
        q4pb::User answer;
        GuidHelper::ToProto(a.userId, answer.mutable_user_id());
        GuidHelper::ToProto(a.firmId, answer.mutable_firm_id());
        answer.set_user_name(a.name.toStdString());
        answer.set_is_disabled(a.disabled);
        answer.set_is_read_only(a.readOnly);
        answer.set_is_admin(a.admin);
        // The cached user is keyed by its id as text, not by the name at sign-in.
        ASSERT_TRUE(offline()->AddOfflineUser(a.userId.toString(), answer).success);
    }
};

// The typed name defaults to the stored one. The change runs last, so it can override any of the
// values set before it.
Account account(const QUuid& firm, const QString& name, std::function<void(Account&)> change = nullptr)
{
    Account a;
    a.name = name;
    a.typed = name;
    a.firmId = firm;
    if (change)
        change(a);
    return a;
}

// A password whose credential hash, with "ann" and "acme", has its top bit set.
QString negativeHashPassword()
{
    // Tries pw-0, pw-1 and so on until one fits, with no upper limit. The search is deterministic,
    // so the separate calls for the stored account and for the typed password give the same
    // result.
    for (int i = 0;; ++i) {
        const QString candidate = QStringLiteral("pw-%1").arg(i);
        if (ComputeCredentialHash("ann", "acme", candidate) < 0)
            return candidate;
    }
}

const QString kPw = QString::fromLatin1(kPassword);

// After the accounts come the typed name, account and password, then found, failure, readOnly and
// admin. The first case types "  ANN " and " Acme" and must still match the hash of ann and acme.
// The second adds a space to the password and must match nothing, as passwords are taken exactly
// as typed.
std::vector<SignInCase> signInCases()
{
    return {
        {"OneUser",
         [](const QUuid& f) { return QList<Account>{account(f, "Ann", [](Account& a) { a.admin = true; })}; }, "  ANN ",
         " Acme", kPw, true, false, false, true},
        {"NoSessionWithTheHash", [](const QUuid& f) { return QList<Account>{account(f, "Ann")}; }, "Ann", "acme",
         kPw + " ", false, false, false, false},
        {"OneHashForTwoUsers",
         [](const QUuid& f) {
             // Both accounts hash the typed name Ann with the same password, so one hash leads to
             // two user ids. The sign-in must refuse instead of choosing one.
             return QList<Account>{account(f, "Ann"), account(f, "Ann2", [](Account& a) { a.typed = "Ann"; })};
         },
         "Ann", "acme", kPw, false, true, false, false},
        {"NameMismatch",
         [](const QUuid& f) { return QList<Account>{account(f, "Alice", [](Account& a) { a.typed = "Ann"; })}; }, "Ann",
         "acme", kPw, false, true, false, false},
        {"OtherFirmInUsersRow", [](const QUuid& f) { return QList<Account>{account(f, "Ann")}; }, "Ann", "acme", kPw,
         false, true, false, false},
        {"Disabled",
         [](const QUuid& f) { return QList<Account>{account(f, "Ann", [](Account& a) { a.disabled = true; })}; }, "Ann",
         "acme", kPw, false, true, false, false},
        {"ReadOnly",
         [](const QUuid& f) { return QList<Account>{account(f, "Ann", [](Account& a) { a.readOnly = true; })}; }, "Ann",
         "acme", kPw, true, false, true, false},
        {"NoUsersRow",
         [](const QUuid& f) { return QList<Account>{account(f, "Ann", [](Account& a) { a.usersRow = false; })}; },
         "Ann", "acme", kPw, false, true, false, false},
        {"NoCachedUser",
         [](const QUuid& f) { return QList<Account>{account(f, "Ann", [](Account& a) { a.cached = false; })}; }, "Ann",
         "acme", kPw, false, true, false, false},
        {"HashWithItsTopBitSet",
         [](const QUuid& f) {
             return QList<Account>{account(f, "Ann", [](Account& a) { a.password = negativeHashPassword(); })};
         },
         "Ann", "acme", negativeHashPassword(), true, false, false, false},
    };
}

TEST_P(SignIn, ChecksSessionUsersRowAndCachedUser)
{
    const SignInCase& c = GetParam();
    for (const Account& a : c.accounts(cache.firmId))
        add(a);
    // The firm changes after the account was stored, so the Users row disagrees with the session
    // and the cached user, which keep the old firm.
    if (std::string(c.name) == "OtherFirmInUsersRow") {
        QSqlQuery move(cache.masterDb());
        ASSERT_TRUE(move.exec("UPDATE Users SET firm_id = '" + QUuid::createUuid().toString() + "'"));
    }
    User user;
    // The name and the flag start with values that no case expects from a refusal or a match, so a
    // method that forgets to set found, or that writes the user too early, is caught.
    user.name = QStringLiteral("before");
    bool found = true;
    const PersistenceManagerResult result =
        sessions()->FindSessionUser(c.typedName, c.typedAccount, c.typedPassword, user, found);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(!result.success, c.failure) << Why(result);
    EXPECT_FALSE(result.reason.contains(c.typedPassword));
    if (!c.found) {
        EXPECT_EQ(user.name, "before") << "a refused sign-in leaves the user as it was";
        return;
    }
    EXPECT_EQ(user.firmId, cache.firmId);
    EXPECT_FALSE(user.userId.isNull());
    // The stored spelling comes back, not the typed one: "  ANN " signs in as Ann.
    EXPECT_EQ(user.name, "Ann");
    EXPECT_EQ(user.isReadOnly, c.readOnly);
    EXPECT_EQ(user.isAdmin, c.admin);
    EXPECT_FALSE(user.isDisabled);
}

// The case name becomes the end of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SignIn, ::testing::ValuesIn(signInCases()),
                         [](const ::testing::TestParamInfo<SignInCase>& info) { return std::string(info.param.name); });

// Here StoreSessionUser supplies the cached user in place of AddOfflineUser, and the full sign-in
// must accept it.
TEST_F(OfflineCache, TheSessionsUserKeptAtStartUpSignsInOffline)
{
    User ann(cache.firmId, QUuid::createUuid(), "Ann", "ann@example.com", false);
    ann.isReadOnly = true;
    ASSERT_TRUE(cache.manager->StoreUser(ann).success);
    ASSERT_TRUE(
        sessions()
            ->StoreSessionInfo(QUuid::createUuid(), ComputeCredentialHash("ann", "acme", kPw), session(day(2)), ann)
            .success);
    // A default-constructed user is refused, so it cannot end up in the cache.
    EXPECT_FALSE(HQOfflinePersistence_SQL::StoreSessionUser(*cache.manager, User()).success);
    ASSERT_TRUE(HQOfflinePersistence_SQL::StoreSessionUser(*cache.manager, ann).success);
    User signedIn;
    bool found = false;
    ASSERT_TRUE(sessions()->FindSessionUser("Ann", "ACME", kPw, signedIn, found).success);
    EXPECT_TRUE(found);
    EXPECT_EQ(signedIn.userId, ann.userId);
    EXPECT_TRUE(signedIn.isReadOnly);
}

TEST_F(OfflineCache, ATopBitHashIsStoredNegativeAndFound)
{
    const QString password = negativeHashPassword();
    const int32_t hash = ComputeCredentialHash("ann", "acme", password);
    ASSERT_LT(hash, 0);
    const User ann(cache.firmId, QUuid::createUuid(), "Ann", "", false);
    ASSERT_TRUE(sessions()->StoreSessionInfo(QUuid::createUuid(), hash, session(day(4)), ann).success);
    QSqlQuery row(cache.masterDb());
    ASSERT_TRUE(row.exec("SELECT credential_hash FROM SessionInfo"));
    ASSERT_TRUE(row.next());
    // Read as 64 bits, the value must keep its sign: a hash of -5 has to be stored as -5, not as
    // 4294967291, or a lookup by the signed value would miss it.
    EXPECT_EQ(row.value(0).toLongLong(), qint64(hash));
    bool found = false;
    User into;
    ASSERT_TRUE(sessions()->FindSessionInfoByCredentialHash(found, hash, into).success);
    EXPECT_TRUE(found);
    EXPECT_EQ(into.userId, ann.userId);
}

}  // namespace

// The version order, publish ids, the two history walks (with loops in
// either kind of link), catalogue versions before a time, creator and
// revision names, and the renames.

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;
using SceneGraphPersistenceTest::ItemCollector;

namespace {

// Gives a null string on success, so a comparison with an expected failure text also fails when
// the call unexpectedly succeeds.
QString Reason(const PersistenceManagerResult& result) { return result.success ? QString() : result.reason; }

}  // namespace

// Three versions are added as a, b, c with publish ids pa, pb and a null one. The upper bound of
// both "up to" queries is inclusive, and the answers follow the order of adding, not the random id
// values.
TEST(VersionOrder, VersionsAndPublishIdsInOrderOfAdding)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QUuid pa = QUuid::createUuid(), pb = QUuid::createUuid();
    ASSERT_TRUE(p->AddProjectVersion(cache.projectId, a, pa, cache.user).success);
    ASSERT_TRUE(p->AddProjectVersion(cache.projectId, b, pb, cache.user).success);
    ASSERT_TRUE(p->AddProjectVersion(cache.projectId, c, QUuid(), cache.user).success);
    QList<QUuid> out;
    ASSERT_TRUE(p->GetProjectVersionsUpTo(cache.projectId, b, out, cache.user).success);
    EXPECT_EQ(out, (QList<QUuid>{a, b}));
    out.clear();
    ASSERT_TRUE(p->GetPublishIdsUpTo(cache.projectId, b, out, cache.user).success);
    EXPECT_EQ(out, (QList<QUuid>{pa, pb}));
    out.clear();
    ASSERT_TRUE(p->GetPublishIds(cache.projectId, out, cache.user).success);
    // A version added with a null publish id keeps its place in the list, so the publish ids stay
    // in step with the versions.
    EXPECT_EQ(out, (QList<QUuid>{pa, pb, QUuid()}));
    // The list starts with one entry to show that the call adds to what the caller passes: {a}
    // becomes {a, a, b, c}. That is why the other queries here clear it first.
    out = {a};
    ASSERT_TRUE(p->GetProjectVersions(cache.projectId, out, cache.user).success);
    EXPECT_EQ(out, (QList<QUuid>{a, a, b, c}));  // appended to
    out.clear();
    // A bound that was not added gives success with an empty list, neither a failure nor the whole
    // order.
    ASSERT_TRUE(p->GetProjectVersionsUpTo(cache.projectId, QUuid::createUuid(), out, cache.user).success);
    EXPECT_TRUE(out.isEmpty());
}

// ---------------------------------------------------------------------------
// History walks

namespace {

// Versions are named by letters: A, B, C are in ProjectVersion (in that
// order); P, Q, R, S are not. Each case gives stored projects with their
// previous_version, provisional commands (from -> publish), the version
// asked for and the answer (or the start of the failure text).
struct HistoryCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    const char* previous;  // pairs "XY": X's previous_version is Y ("X-" stores X without one)
    const char* commands;  // pairs "XY": a command from X publishing Y
    // Must be one of the seven letters that get an id in the test body. S gets an id but is not
    // stored in any case, which makes it the unknown version.
    char asked;
    const char* answer;    // the history, or "" for a failure
    const char* failure;   // the failure text begins with this
};

// In ChainOfPreviousVersions the links lead from R to Q, P and B; B is in the stored order, which
// supplies A and B, so the answer is ABPQR. In CommandsLoopThenPreviousVersion the commands run C,
// P, Q and back to C without meeting R, so R is reached through its own previous_version B and the
// answer is ABR.
const HistoryCase kHistoryCases[] = {
    {"LastStoredVersion", "A-B-C-", "", 'C', "ABC", ""},
    {"FirstStoredVersion", "A-B-C-", "", 'A', "A", ""},
    {"EarlierStoredVersion", "A-BAC-", "", 'B', "AB", ""},
    {"EarlierStoredVersionWithoutAPrevious", "A-B-C-", "", 'B', "AB", ""},
    {"TwoProvisionalPublishes", "A-B-C-", "CPPQ", 'Q', "ABCPQ", ""},
    {"LaterCommandForTheSameVersionWins", "A-B-C-", "CPCQ", 'Q', "ABCQ", ""},
    {"ReachedByPreviousVersion", "A-B-C-PB", "", 'P', "ABP", ""},
    {"ChainOfPreviousVersions", "A-B-C-RQQPPB", "", 'R', "ABPQR", ""},
    {"CommandsLoopThenPreviousVersion", "A-B-C-RB", "CPPQQC", 'R', "ABR", ""},
    {"CommandToItselfThenPreviousVersion", "A-B-C-RA", "CC", 'R', "AR", ""},
    {"PreviousVersionsLoop", "A-B-C-PQQRRP", "", 'P', "", "GetProjectVersionHistoryByPreviousVersion(): the "
                                                          "previous_version links loop at version "},
    {"SelfLink", "A-B-C-PP", "", 'P', "", "GetProjectVersionHistoryByPreviousVersion(): the previous_version links "
                                          "loop at version "},
    {"ChainNeverReachesTheOrder", "A-B-C-P-", "", 'P', "", "Query returned unexpected number of rows: 0"},
    {"UnknownVersion", "A-B-C-", "", 'S', "", "Query returned unexpected number of rows: 0"},
};

class History : public ::testing::TestWithParam<HistoryCase> {};

}  // namespace

// Each case is built in three steps: stored projects with their links, then the version order,
// then the provisional commands. The steps are independent, so a case can have a project outside
// the order or a link that disagrees with it.
TEST_P(History, WalksTheStoredOrderCommandsAndPreviousVersions)
{
    const HistoryCase& c = GetParam();
    Cache cache;
    // Maps letters to fresh ids and is read backwards by key() below, which turns the answered ids
    // into a string that can be compared with the case.
    QHash<QChar, QUuid> id;
    for (QChar letter : QStringLiteral("ABCPQRS"))
        id.insert(letter, QUuid::createUuid());
    const QString previous = QString::fromLatin1(c.previous);
    // Two characters are read per step. "A-BAC-" gives the pairs A-, BA and C-: A and C are stored
    // with a null previous version and B with A as its previous one.
    for (int i = 0; i + 1 < previous.size(); i += 2)
        cache.StoreVersion(id[previous[i]], previous[i + 1] == '-' ? QUuid() : id[previous[i + 1]], QUuid(), false);
    // The order is fixed as A, B, C whatever the links say. This is how
    // EarlierStoredVersionWithoutAPrevious can still answer AB for B.
    for (QChar letter : QStringLiteral("ABC"))
        cache.projects()->AddProjectVersion(cache.projectId, id[letter], QUuid(), cache.user);
    const QString commands = QString::fromLatin1(c.commands);
    // Commands are added in the order of the string, which matters when two start from the same
    // version: "CPCQ" adds C to P first and C to Q second, and the second decides the answer ABCQ.
    for (int i = 0; i + 1 < commands.size(); i += 2)
        cache.AddProvisionalCommand(id[commands[i]], id[commands[i + 1]]);

    // An entry left over from this random id would show up as a leading '?' in the letters.
    QList<QUuid> history{QUuid::createUuid()};  // filled, not appended to
    const PersistenceManagerResult result =
        cache.projects()->GetProjectVersionHistory(cache.projectId, id[QChar(c.asked)], history, cache.user);
    // An empty answer text marks a case that must fail; its history is then not looked at.
    if (*c.answer) {
        ASSERT_TRUE(result.success) << result.reason.toStdString();
        QString letters;
        // An id outside the map is written as '?', so a foreign version gives a readable mismatch
        // instead of vanishing from the string.
        for (const QUuid& v : history)
            letters += id.key(v, '?');
        EXPECT_EQ(letters, QString::fromLatin1(c.answer));
    } else {
        EXPECT_FALSE(result.success);
        // Only the beginning is compared, because the loop messages end in a version id that is
        // random in each run.
        EXPECT_TRUE(result.reason.startsWith(QString::fromLatin1(c.failure))) << result.reason.toStdString();
    }
}

// Without the naming function the cases would be listed by number, and a failure would not tell
// which row of the table it came from.
INSTANTIATE_TEST_SUITE_P(Cases, History, ::testing::ValuesIn(kHistoryCases),
                         [](const ::testing::TestParamInfo<HistoryCase>& info) { return info.param.name; });

// The version itself is stored, so the failure can only come from reading the commands. Its text
// must reach the caller unchanged.
TEST(HistoryWalks, AFailedCommandListFailsTheWalk)
{
    Cache cache;
    const QUuid a = QUuid::createUuid();
    cache.StoreVersion(a);
    streamsFail = true;
    QList<QUuid> history;
    // A non-fatal check is used so that the switch is reset below even when the comparison fails.
    EXPECT_EQ(Reason(cache.projects()->GetProjectVersionHistory(cache.projectId, a, history, cache.user)),
              "commands: test failure");
    // The switch does not belong to the cache of this test, so leaving it on would carry over into
    // later tests of the same process.
    streamsFail = false;
}

// Calls the previous-version walk directly with 20,000 links on top of a root, which a walk that
// nests one call per link could fail to survive.
TEST(HistoryWalks, ALongPreviousVersionChainAnswers)
{
    Cache cache;
    const int links = 20000;
    const QUuid root = QUuid::createUuid();
    cache.StoreVersion(root);
    QUuid previous = root;
    QList<QUuid> chain{root};
    QSqlDatabase db = cache.projectDb();
    // One transaction around the inserts spares a separate commit for each of the 20,000 rows.
    ASSERT_TRUE(db.transaction());
    for (int i = 0; i < links; ++i) {
        const QUuid version = QUuid::createUuid();
        q4pb::Project project = MakeProject(cache.projectId, version);
        // The link is written into the message, and the INSERT below names no column for it, so
        // the walk has to find it in protobuf_bytes.
        GuidHelper::ToProto(previous, project.mutable_previous_version());
        // Written directly: 20,000 catalogue rows would only slow the test.
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO Project (id, version, name, protobuf_bytes, byte_size) VALUES (?, ?, 'Tower', ?, ?)");
        const std::string bytes = project.SerializeAsString();
        insert.addBindValue(cache.projectId.toString());
        insert.addBindValue(version.toString());
        insert.addBindValue(QByteArray::fromStdString(bytes));
        insert.addBindValue(int(bytes.size()));
        ASSERT_TRUE(insert.exec());
        // The chain is collected oldest first, the order in which the history is expected although
        // the walk starts at the newest version.
        chain << version;
        previous = version;
    }
    ASSERT_TRUE(db.commit());
    QList<QUuid> history;
    const PersistenceManagerResult result =
        cache.projects()->GetProjectVersionHistoryByPreviousVersion(cache.projectId, previous, history, cache.user);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    // With 20,000 links the history has 20,001 entries, the root being the first.
    EXPECT_EQ(history, chain);
}

// ---------------------------------------------------------------------------
// Catalogue versions before a time, names

TEST(VersionsBefore, StrictlyEarlierCatalogueRows)
{
    Cache cache;
    // A fixed UTC time keeps the comparison independent of the clock and time zone of the machine.
    const QDateTime t(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
    QList<QUuid> versions;
    // The three rows are dated 04:04:06, 04:05:06 and 04:06:06, one on each side of the limit and
    // one exactly on it.
    for (int minutes : {-1, 0, 1}) {
        versions << QUuid::createUuid();
        q4pb::Project project = MakeProject(cache.projectId, versions.last());
        DateTimeHelper::Convert(t.addSecs(60 * minutes), project.mutable_date_created());
        ASSERT_TRUE(cache.projects()
                        ->StoreProject(cache.projectId, versions.last(), project, cache.user, false, false)
                        .success);
    }
    // The set starts with the null id to show that the call adds to it and does not empty it.
    QSet<QUuid> before{QUuid()};
    ASSERT_TRUE(cache.projects()->GetProjectVersionsBefore(cache.projectId, t, cache.user, before).success);
    // The row dated exactly at the limit is left out, so only the one a minute earlier joins the
    // null id.
    EXPECT_EQ(before, (QSet<QUuid>{QUuid(), versions[0]}));
    // A failed statement is reported.
    QSqlQuery(cache.firmDb()).exec("DROP TABLE ProjectCatalog");
    EXPECT_FALSE(cache.projects()->GetProjectVersionsBefore(cache.projectId, t, cache.user, before).success);
}

// The caller names the versions in the items and the call fills in their names. Versions that are
// damaged or not stored leave their item without names and do not make the call fail.
TEST(LoadAllProjectVersions, CreatorAndRevisionNamesOfTheAskedVersions)
{
    Cache cache;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), damaged = QUuid::createUuid();
    for (const QUuid& v : {a, b, damaged}) {
        q4pb::Project project = MakeProject(cache.projectId, v);
        // The text of an id begins with a brace, so four characters from position 1 are its first
        // four hex digits. The expectations below cut the same piece.
        project.set_created_by_name_string("Creator " + v.toString().toStdString().substr(1, 4));
        project.set_revision_name("Rev " + v.toString().toStdString().substr(1, 4));
        ASSERT_TRUE(cache.projects()->StoreProject(cache.projectId, v, project, cache.user, false, false).success);
    }
    QSqlQuery damage(cache.projectDb());
    // The blob is overwritten after a normal store, so the row is still found by its version and
    // just its content is bad.
    damage.prepare("UPDATE Project SET protobuf_bytes = x'0a05ff' WHERE version = ?");
    damage.addBindValue(damaged.toString());
    ASSERT_TRUE(damage.exec());
    QList<PersistenceManagerItemInfo> items{{}, {}, {}};
    items[0].version = a;
    items[1].version = damaged;
    items[2].version = QUuid::createUuid();
    ASSERT_TRUE(cache.projects()->LoadAllProjectVersions(cache.projectId, items, cache.user).success);
    EXPECT_EQ(items[0].created_by_name_string, "Creator " + a.toString().mid(1, 4));
    EXPECT_EQ(items[0].revision_name, "Rev " + a.toString().mid(1, 4));
    // A null string, not merely an empty one, shows that the field was left as it was constructed.
    EXPECT_TRUE(items[1].created_by_name_string.isNull());
    EXPECT_TRUE(items[2].revision_name.isNull());
}

// ---------------------------------------------------------------------------
// Renames

TEST(Renames, NamesInEveryVersionOrInOne)
{
    Cache cache;
    ItemCollector collector;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    cache.StoreVersion(a);
    cache.StoreVersion(b);
    // The listener joins after the two stores, so the collector counts just the items sent by the
    // renames: two for the project rename, then a third for the revision name.
    cache.manager->addListener(&collector);
    ASSERT_TRUE(cache.projects()->RenameProject(cache.projectId, "Harbour", cache.user, true, QUuid()).success);
    EXPECT_EQ(collector.items.size(), 2);
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT name FROM Project"), (QStringList{"Harbour", "Harbour"}));
    // The name is held in two databases, and the rename has to change both.
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT name FROM ProjectCatalog"), (QStringList{"Harbour", "Harbour"}));

    ASSERT_TRUE(cache.projects()->RenameProjectVersions(cache.projectId, b, "Second issue", cache.user).success);
    EXPECT_EQ(collector.items.size(), 3);
    // The collector is declared after the cache and so destroyed before it; it must be taken out
    // while the manager still holds a pointer to it.
    cache.manager->removeListener(&collector);
    q4pb::Project loaded;
    ASSERT_TRUE(cache.projects()->LoadProject(cache.projectId, b, loaded, cache.user).success);
    EXPECT_EQ(loaded.revision_name(), "Second issue");
    // The same message is loaded again on purpose: a revision name left over from b would make the
    // next check fail.
    ASSERT_TRUE(cache.projects()->LoadProject(cache.projectId, a, loaded, cache.user).success);
    EXPECT_FALSE(loaded.has_revision_name());

    // A project without any stored version makes both renames fail with their own text, and no row
    // may be created on the way.
    Cache empty;
    EXPECT_EQ(Reason(empty.projects()->RenameProject(empty.projectId, "X", empty.user, true, QUuid())),
              "No projects were renamed");
    EXPECT_EQ(Reason(empty.projects()->RenameProjectVersions(empty.projectId, a, "X", empty.user)),
              "No versions were renamed");
    EXPECT_EQ(Rows(empty.projectDb(), "SELECT COUNT(*) FROM Project"), QStringList{"0"});
}

TEST(Renames, AFailedSecondStoreLeavesBothDatabasesUnchanged)
{
    Cache cache;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    cache.StoreVersion(a);
    cache.StoreVersion(b);
    // Gives the pending column a value of its own, so the comparison of whole catalogue rows below
    // would also notice a reset of it.
    QSqlQuery(cache.firmDb()).exec("UPDATE ProjectCatalog SET publish_pending = 1");
    QSqlQuery trigger(cache.projectDb());
    // The trigger refuses only the row of b. The row of a can still be written, which is what a
    // rename without a common rollback would leave behind.
    ASSERT_TRUE(trigger.exec("CREATE TRIGGER refuse BEFORE INSERT ON Project WHEN NEW.version = '" + b.toString()
                             + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Both snapshots are taken after the update and the trigger, so any difference at the end
    // comes from the rename. They are sorted by version because a replaced row may change its
    // place.
    const QStringList projects = Rows(cache.projectDb(), "SELECT * FROM Project ORDER BY version");
    const QStringList catalog = Rows(cache.firmDb(), "SELECT * FROM ProjectCatalog ORDER BY version");
    const PersistenceManagerResult renamed =
        cache.projects()->RenameProject(cache.projectId, "Harbour", cache.user, true, QUuid());
    EXPECT_FALSE(renamed.success);
    EXPECT_TRUE(renamed.reason.contains("refused")) << renamed.reason.toStdString();
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT * FROM Project ORDER BY version"), projects);
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT * FROM ProjectCatalog ORDER BY version"), catalog);
    // The failed rename must also have closed its transaction, or later work on this manager would
    // join it.
    EXPECT_EQ(cache.manager->ActiveTransactionCount(), 0);
}

TEST(Renames, ADamagedBlobIsRefusedBeforeAnyStore)
{
    Cache cache;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    cache.StoreVersion(a);
    cache.StoreVersion(b);
    QSqlQuery damage(cache.projectDb());
    damage.prepare("UPDATE Project SET protobuf_bytes = x'0a05ff' WHERE version = ?");
    damage.addBindValue(b.toString());
    ASSERT_TRUE(damage.exec());
    // The snapshot holds the intact row of a as well: one unreadable version must keep the others
    // from being renamed.
    const QStringList projects = Rows(cache.projectDb(), "SELECT * FROM Project ORDER BY version");
    const PersistenceManagerResult renamed =
        cache.projects()->RenameProject(cache.projectId, "Harbour", cache.user, true, QUuid());
    EXPECT_FALSE(renamed.success);
    // The reason has to name the damaged version, since the rename was asked for the project as a
    // whole.
    EXPECT_TRUE(renamed.reason.contains(b.toString())) << renamed.reason.toStdString();
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT * FROM Project ORDER BY version"), projects);
}

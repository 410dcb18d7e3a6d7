// Hosts in processes of their own exporting one file into one cache through
// the exported C functions. The test program is also the second host: run
// with --host it exports the file in a session of its own, as a plug-in
// that starts anew would, and reports each commit on its output.
//
// What must hold: no version of the stream is named as previous by two
// versions; a commit on top of a version another commit continued in the
// meantime answers false, writes nothing, and its log line names the newer
// version; the next export continues the newest version.

#include "CInterfaceSessions.h"
#include "ChildProcess.h"

#include "DrawableFactory.h"
#include "ModelExporter.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"
#include "SessionCacheFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace ModelExporterCInterface;

const char* const kPath = "C:/models/tower.rvt";

CorvaneGuid G(uint32_t n)
{
    return FromQUuid(QUuid(n, 0x5151, 0x6262, 0x73, 0x84, 0x95, 0xa6, 0xb7, 0xc8, 0xd9, 0xea));
}

// One object and its triangle, placed by `x`: a different x is a changed
// model, the same x an unchanged one.
void SendModel(double x)
{
    createObject(G(1), u"Object");
    addObjectToParent(G(1), getModelId());
    const int32_t a = addVertex(G(2), x, 0, 0), b = addVertex(G(2), x + 1, 0, 0), c = addVertex(G(2), x, 1, 0);
    addTriangle(G(2), a, b, c);
    exportMesh(G(2));
    setObjectWithMesh(G(1), G(2));
}

// A session of its own on the cache (as a host that starts anew) whose
// headless panel matches the file to the stream's newest version, as the
// panel does for a file exported before.
void StartSession(const QString& cacheFolder, const User& user, const QUuid& projectId, const ExportFileRecord& record)
{
    auto session = std::make_unique<ModelExporterUI>("TESTER", "3.10.7", cacheFolder, user, projectId);
    session->SetUpLogging();
    session->SetExportPanelFactory(&ModelExporterUI::MakeHeadlessPanel);
    InstallSession(std::move(session));
    CurrentSession()->CreateExportPanel({record});
}

ExportFileRecord NewFileRecord()
{
    ExportFileRecord record;
    record.path = QString::fromLatin1(kPath);
    record.hostModelId = QUuid(0x0f1e2d3c, 0x4b5a, 0x6978, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0);
    record.units = QStringLiteral("meters");
    return record;
}

// --- the second host ------------------------------------------------------------

// --host CACHE FIRM USER PROJECT FIRST COUNT [hold]: COUNT exports of the file
// placed at FIRST, FIRST + 1, ...; each reports "HOST commit N 1|0". With
// "hold" it opens one export, sends the model, reports "HOST ready" and
// waits to be killed.
int RunHost(int argc, char** argv)
{
    if (argc < 8)
        return 2;
    static int applicationArgc = 1;
    static QApplication* app = new QApplication(applicationArgc, argv);
    (void)app;
    DrawableFactory::SetInstance(new DrawableFactory);
    const QString cacheFolder = QString::fromLocal8Bit(argv[2]);
    const User user{QUuid(argv[3]), QUuid(argv[4]), QStringLiteral("Ann Tester"), QStringLiteral("ann@example.com"),
                    false};
    const QUuid projectId{QString::fromLatin1(argv[5])};
    const int first = std::atoi(argv[6]);
    const int count = std::atoi(argv[7]);
    const bool hold = argc > 8 && std::strcmp(argv[8], "hold") == 0;
    FILE* out = fdopen(dup(1), "w");
    StartSession(cacheFolder, user, projectId, NewFileRecord());
    for (int i = 0; i < count; ++i) {
        if (!openTransaction(kPath)) {
            std::fprintf(out, "HOST open-failed %d\n", i);
            std::fflush(out);
            continue;
        }
        SendModel(first + i);
        if (hold) {
            std::fprintf(out, "HOST ready\n");
            std::fflush(out);
            for (;;)
                pause();
        }
        const bool committed = commitTransaction("");
        std::fprintf(out, "HOST commit %d %d\n", i, committed ? 1 : 0);
        std::fflush(out);
    }
    deleteModelExporter();
    return 0;
}

// --- the first host and the checks ------------------------------------------------

struct Link {
    QUuid version, previous;
};

class ConcurrentHosts : public testing::Test {
protected:
    void SetUp() override
    {
        InstallSession(nullptr);
        cache = std::make_unique<ExportTest::Cache>();
        cache->session.reset();
        stream = cache->modelStreamId;
    }
    void TearDown() override
    {
        deleteModelExporter();
        cache.reset();
    }

    // This process's session, its panel holding the file as a record that
    // continues the cache's stream from `previous` (null: a new stream).
    void StartOwnSession(const QUuid& previous)
    {
        ExportFileRecord record = NewFileRecord();
        record.modelStreamId = stream;
        record.previousVersionId = previous;
        auto session =
            std::make_unique<ModelExporterUI>("TESTER", "3.10.7", cache->cacheFolder, cache->user, cache->projectId);
        session->SetUpLogging();
        session->SetExportPanelFactory([](ModelExporterUI*, const QList<ExportFileRecord>& records) {
            return std::unique_ptr<ExportPanel>(new CInterfaceSessions::GivenRecordsPanel(records));
        });
        InstallSession(std::move(session));
        CurrentSession()->CreateExportPanel({record});
    }
    // This process's session as a host that starts anew: the panel matches
    // the file to the stream.
    void StartMatchingSession()
    {
        StartSession(cache->cacheFolder, cache->user, cache->projectId, NewFileRecord());
    }
    // One export by this process's session; the commit's answer.
    bool ExportHere(double x)
    {
        if (!openTransaction(kPath)) {
            ADD_FAILURE() << "openTransaction failed";
            return false;
        }
        SendModel(x);
        return commitTransaction("");
    }
    // The stream's first version, written by a session of this process.
    QUuid FirstVersion()
    {
        StartOwnSession(QUuid());
        EXPECT_TRUE(ExportHere(0));
        deleteModelExporter();
        const QList<Link> links = Links();
        EXPECT_EQ(links.size(), 1);
        return links.isEmpty() ? QUuid() : links.first().version;
    }

    std::vector<std::string> HostArguments(int first, int count, bool hold = false) const
    {
        std::vector<std::string> arguments{"--host",
                                           cache->cacheFolder.toStdString(),
                                           cache->user.firmId.toString().toStdString(),
                                           cache->user.userId.toString().toStdString(),
                                           cache->projectId.toString().toStdString(),
                                           std::to_string(first),
                                           std::to_string(count)};
        if (hold)
            arguments.push_back("hold");
        return arguments;
    }
    // The second host's lines of the given kind ("commit", "ready", ...).
    static QStringList HostLines(ChildProcess& host, int waitMs)
    {
        QStringList lines;
        std::string line;
        while (host.ReadLine(line, waitMs))
            if (line.rfind("HOST ", 0) == 0)
                lines << QString::fromStdString(line.substr(5));
        return lines;
    }
    // Runs a second host to its end: its report lines.
    QStringList RunHost(int first, int count)
    {
        ChildProcess host;
        EXPECT_TRUE(host.Start(QCoreApplication::applicationFilePath().toStdString(), HostArguments(first, count)));
        const QStringList lines = HostLines(host, 600000);
        EXPECT_EQ(host.Wait(), 0);
        return lines;
    }

    // Every version row of the stream, read afresh.
    QList<Link> Links() const
    {
        QList<Link> links;
        std::unique_ptr<PersistenceManager_SQL> reader = SessionCacheFolder::Open(cache->cacheFolder);
        QSqlQuery query(reader->GetSceneGraphDatabase(stream, cache->user.firmId).database);
        if (query.exec(QStringLiteral("SELECT version, previous_version FROM SceneGraphInfo")))
            while (query.next())
                links.append({QUuid(query.value(0).toString()), QUuid(query.value(1).toString())});
        return links;
    }
    // The versions named as previous by more than one version.
    static QList<QUuid> Forks(const QList<Link>& links)
    {
        QHash<QUuid, int> named;
        for (const Link& link : links)
            ++named[link.previous];
        QList<QUuid> forks;
        for (auto it = named.constBegin(); it != named.constEnd(); ++it)
            if (it.value() > 1)
                forks.append(it.key());
        return forks;
    }
    // The chain's last version: the one no version names as previous.
    static QUuid Newest(const QList<Link>& links)
    {
        QSet<QUuid> named;
        for (const Link& link : links)
            named.insert(link.previous);
        for (const Link& link : links)
            if (!named.contains(link.version))
                return link.version;
        return QUuid();
    }
    static QUuid PreviousOf(const QList<Link>& links, const QUuid& version)
    {
        for (const Link& link : links)
            if (link.version == version)
                return link.previous;
        return QUuid();
    }
    bool Loads(const QUuid& version) const
    {
        std::unique_ptr<PersistenceManager_SQL> reader = SessionCacheFolder::Open(cache->cacheFolder);
        SceneGraphRootNode root;
        return reader->GetSceneGraphPersistence()
            ->LoadSceneGraph(stream, version, &root, cache->user.firmId, nullptr, nullptr)
            .success;
    }
    QString Log() const
    {
        QFile file(cache->cacheFolder + "logs/TESTER.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The versions the log's refusals name as newer, in order.
    QList<QUuid> Refusals() const
    {
        QList<QUuid> named;
        const QRegularExpression refusal(QStringLiteral("is no longer its newest: version (\\{[0-9a-f-]+\\})"));
        auto it = refusal.globalMatch(Log());
        while (it.hasNext())
            named.append(QUuid(it.next().captured(1)));
        return named;
    }

    std::unique_ptr<ExportTest::Cache> cache;
    QUuid stream;
};

// The race in a fixed order, each host a process: this host reads the
// stream's newest version (opens its export), the other host commits on top
// of it, this host commits.
TEST_F(ConcurrentHosts, CommitOnTopOfAContinuedVersionIsRefusedAndTheNextExportContinuesTheNewest)
{
    const QUuid first = FirstVersion();
    ASSERT_FALSE(first.isNull());
    StartOwnSession(first);
    ASSERT_TRUE(openTransaction(kPath));
    SendModel(5);
    ASSERT_EQ(RunHost(100, 1), QStringList{"commit 0 1"});
    const QList<Link> afterOther = Links();
    ASSERT_EQ(afterOther.size(), 2);
    const QUuid other = Newest(afterOther);
    EXPECT_EQ(PreviousOf(afterOther, other), first);

    EXPECT_FALSE(commitTransaction(""));
    EXPECT_EQ(Links().size(), 2) << "the refused commit wrote a version";
    EXPECT_EQ(Refusals(), QList<QUuid>{other});
    EXPECT_TRUE(Log().contains(QStringLiteral("Version ") + first.toString() + QStringLiteral(" of the model stream ") +
                               stream.toString() + QStringLiteral(" is no longer its newest")));

    // The same session exports again: on top of the other host's version.
    EXPECT_TRUE(ExportHere(5));
    const QList<Link> after = Links();
    ASSERT_EQ(after.size(), 3);
    EXPECT_TRUE(Forks(after).isEmpty());
    EXPECT_EQ(PreviousOf(after, Newest(after)), other);
    for (const Link& link : after)
        EXPECT_TRUE(Loads(link.version)) << link.version.toString().toStdString();
}

// Near variants of the order: the other host's commit lands before this host
// opens its export (its record is behind the stream). A changed export is
// refused as above and the next one continues the newest version; one
// unchanged against the version it read writes nothing and answers true, as
// before.
TEST_F(ConcurrentHosts, ARecordBehindTheStreamIsRefusedOnlyWhenItWouldWrite)
{
    struct Case {
        const char* name;
        int ownX;  // what this host sends (the first version holds 0, the other host's 100)
        bool committed;
    };
    const Case cases[] = {
        {"changed against the version read", 7, false},
        {"unchanged against the version read", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const QUuid first = FirstVersion();
        ASSERT_FALSE(first.isNull());
        StartOwnSession(first);
        ASSERT_EQ(RunHost(100, 1), QStringList{"commit 0 1"});
        const QUuid other = Newest(Links());
        EXPECT_EQ(ExportHere(c.ownX), c.committed);
        EXPECT_EQ(Links().size(), 2);
        EXPECT_EQ(Refusals(), c.committed ? QList<QUuid>() : QList<QUuid>{other});
        if (c.committed)
            continue;
        EXPECT_TRUE(ExportHere(c.ownX));
        const QList<Link> after = Links();
        EXPECT_EQ(after.size(), 3);
        EXPECT_TRUE(Forks(after).isEmpty());
        EXPECT_EQ(PreviousOf(after, Newest(after)), other);
    }
}

// A host killed in the middle of an export, then a new session of another
// host: the stream continues from its newest version, as before.
TEST_F(ConcurrentHosts, AStreamContinuesAfterAHostIsKilledInAnExport)
{
    const QUuid first = FirstVersion();
    ASSERT_FALSE(first.isNull());
    {
        ChildProcess host;
        ASSERT_TRUE(host.Start(QCoreApplication::applicationFilePath().toStdString(), HostArguments(50, 1, true)));
        std::string line;
        bool ready = false;
        while (!ready && host.ReadLine(line, 600000))
            ready = line == "HOST ready";
        ASSERT_TRUE(ready);
        kill(host.Pid(), SIGKILL);
        host.Wait();
    }
    StartMatchingSession();
    EXPECT_TRUE(ExportHere(9));
    const QList<Link> after = Links();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(PreviousOf(after, Newest(after)), first);
    EXPECT_TRUE(Loads(Newest(after)));
}

// Two hosts at once, six exports each, each in a session of its own that
// matches the file to the stream's newest version: one chain, every refusal
// in the log, every version loading.
TEST_F(ConcurrentHosts, TwoHostsAtOnceKeepOneChain)
{
    const QUuid first = FirstVersion();
    ASSERT_FALSE(first.isNull());
    ChildProcess a, b;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    ASSERT_TRUE(a.Start(self, HostArguments(100, 6)));
    ASSERT_TRUE(b.Start(self, HostArguments(200, 6)));
    const QStringList linesA = HostLines(a, 600000), linesB = HostLines(b, 600000);
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    int committed = 0, refused = 0;
    for (const QString& line : linesA + linesB) {
        if (line.startsWith(QStringLiteral("commit ")))
            (line.endsWith(QStringLiteral(" 1")) ? committed : refused) += 1;
        else
            ADD_FAILURE() << line.toStdString();
    }
    EXPECT_EQ(committed + refused, 12);
    const QList<Link> links = Links();
    EXPECT_TRUE(Forks(links).isEmpty());
    // Every export changed the model: each commit that answered true wrote
    // one version, each refusal none and is named in the log.
    EXPECT_EQ(links.size(), 1 + committed);
    const QList<QUuid> named = Refusals();
    EXPECT_EQ(named.size(), refused);
    QSet<QUuid> versions;
    for (const Link& link : links)
        versions.insert(link.version);
    for (const QUuid& version : named)
        EXPECT_TRUE(versions.contains(version)) << version.toString().toStdString();
    for (const Link& link : links)
        EXPECT_TRUE(Loads(link.version)) << link.version.toString().toStdString();
    std::printf("two hosts, six exports each: %d committed, %d refused\n", committed, refused);
}

// Sessions whose exports interleave (each transaction with a persistence
// manager of its own, as each host has), against a reference model of the
// stream: an export continues its record's version; its commit answers true
// without a version when nothing changed against that version, writes a
// version when the model changed and that version is still the newest, and
// is refused otherwise (false, nothing written, the newest version named
// for the record's next export).
TEST_F(ConcurrentHosts, InterleavedExportsMatchAReferenceModel)
{
    constexpr int kCases = 200;
    constexpr int kSessions = 3;
    constexpr int kSteps = 8;
    uint32_t seed = 20261217;
    int written = 0, unchanged = 0, refused = 0;
    auto random = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int c = 0; c < kCases; ++c) {
        TearDown();
        SetUp();
        cache->session = std::make_unique<ModelExporterUI>("TESTER", "3.10.7", cache->cacheFolder, cache->user,
                                                           cache->projectId);
        cache->session->SetUpLogging();
        cache->session->SetProgressSink(&cache->progress);
        auto send = [](ExportTransaction& t, int x) {
            const QUuid object = ToQUuid(G(1)), mesh = ToQUuid(G(2));
            t.CreateObject(object, QStringLiteral("Object"));
            t.AddObjectToParent(object, t.GetFileRecord().modelStreamId);
            t.AddTriangle(mesh, t.AddVertex(mesh, x, 0, 0), t.AddVertex(mesh, x + 1, 0, 0),
                          t.AddVertex(mesh, x, 1, 0));
            t.ExportMesh(mesh);
            t.SetObjectWithMesh(object, mesh);
        };
        // The reference: the chain's versions with what each holds.
        QHash<QUuid, int> content;
        QUuid head;
        {
            auto first = cache->Open(cache->Record());
            send(*first, 0);
            first->Commit(QString());
            head = first->GetCommittedVersion();
            ASSERT_FALSE(head.isNull()) << first->GetError().toStdString() << first->GetSummary().toStdString();
            content.insert(head, 0);
        }
        struct Session {
            ExportFileRecord record;
            std::unique_ptr<ExportTransaction> open;
            QUuid base;  // the version the open export continues
            int x = 0;
        };
        Session sessions[kSessions];
        for (Session& session : sessions)
            session.record = cache->Record(head);
        QString trace;
        int expectedRefusals = 0;
        auto commit = [&](Session& session) {
            session.open->Commit(QString());
            const bool committed = !session.open->HasError();
            const QUuid version = session.open->GetCommittedVersion();
            bool expected = true;
            if (session.x == content.value(session.base)) {
                ++unchanged;
                EXPECT_EQ(version, session.base) << trace.toStdString();
            } else if (head == session.base) {
                EXPECT_FALSE(version.isNull() || content.contains(version)) << trace.toStdString();
                content.insert(version, session.x);
                head = version;
                ++written;
            } else {
                expected = false;
                ++expectedRefusals;
                ++refused;
                EXPECT_EQ(session.open->GetModelExporter()->NewerVersion(), head) << trace.toStdString();
            }
            EXPECT_EQ(committed, expected) << trace.toStdString();
            // The panel's record follows what its export committed, or the
            // newer version that refused it.
            if (committed && !version.isNull())
                session.record.previousVersionId = version;
            if (!committed)
                session.record.previousVersionId = session.open->GetModelExporter()->NewerVersion();
            session.open.reset();
        };
        for (int step = 0; step < kSteps; ++step) {
            Session& session = sessions[random(kSessions)];
            const int k = int(&session - sessions);
            if (!session.open) {
                session.x = int(random(3));
                session.base = session.record.previousVersionId;
                session.open = cache->Open(session.record);
                ASSERT_FALSE(session.open->HasError()) << session.open->GetError().toStdString();
                send(*session.open, session.x);
                trace += QStringLiteral(" open%1(x=%2)").arg(k).arg(session.x);
            } else {
                trace += QStringLiteral(" commit%1").arg(k);
                commit(session);
            }
        }
        for (Session& session : sessions)
            if (session.open) {
                trace += QStringLiteral(" commit%1").arg(int(&session - sessions));
                commit(session);
            }
        const QList<Link> links = Links();
        EXPECT_TRUE(Forks(links).isEmpty()) << "case " << c << ":" << trace.toStdString();
        EXPECT_EQ(links.size(), content.size()) << "case " << c << ":" << trace.toStdString();
        EXPECT_EQ(Newest(links), head) << "case " << c << ":" << trace.toStdString();
        EXPECT_EQ(Refusals().size(), expectedRefusals) << "case " << c << ":" << trace.toStdString();
        if (HasFailure())
            break;
    }
    std::printf("%d cases: %d versions written, %d unchanged, %d refused\n", kCases, written, unchanged, refused);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--host") == 0)
        return RunHost(argc, argv);
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    return RUN_ALL_TESTS();
}

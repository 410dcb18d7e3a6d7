// Model streams nothing has linked yet (no desktop application links them),
// in a host whose application object is a QCoreApplication (the process of
// ReadOnlyStreamsTest.cpp, which makes that application object). A host driving the export
// transaction continues such a stream wherever the user may write in the
// project and is refused where the user may only read; through the
// exported functions the headless panel continues a new file's stream from
// one panel to the next, and within one session each export continues from
// the version the one before wrote, so that a stream keeps one root; an
// update keeps the place its stream was exported to, and two files never
// continue one stream side by side.

#include "AccessPersistence.h"
#include "CorvaneModelExporter.h"
#include "ExportPanelFixture.h"
#include "ExportTestSupport.h"
#include "GuidHelper.h"
#include "ModelExporterCInterface.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraph.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistence.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using ExportTest::Cache;
using ModelExporterCInterface::FromQUuid;
using ModelExporterCInterface::ToQUuid;

namespace {

QUuid Id(int n)
{
    return QUuid(uint(n), 0x7a7a, 0x5b5b, 1, 2, 3, 4, 5, 6, 7, 8);
}

// One export through a transaction of its own: one object per name below
// the root, each with a triangle of its own. The version committed (the
// previous one when nothing changed); null when the transaction failed
// (refused at construction, as openTransaction then answers false, or at
// its commit), its error in `error`.
QUuid ExportObjects(ModelExporterUI* session, const ExportFileRecord& record, const QStringList& names,
                    QString* error = nullptr)
{
    ExportTransaction t(session, record, 2);
    if (t.HasError()) {
        if (error)
            *error = t.GetError();
        return QUuid();
    }
    for (int i = 0; i < names.size(); ++i) {
        t.CreateObject(Id(i + 1), names[i]);
        t.AddObjectToParent(Id(i + 1), record.modelStreamId);
        const QUuid mesh = Id(i + 1001);
        t.AddVertex(mesh, i, 0, 0);
        t.AddVertex(mesh, i + 1, 0, 0);
        t.AddVertex(mesh, i, 1, 0);
        t.AddTriangle(mesh, 0, 1, 2);
        t.ExportMesh(mesh);
        t.SetObjectWithMesh(Id(i + 1), mesh);
    }
    t.Commit(QString());
    if (error)
        *error = t.GetError();
    return t.HasError() ? QUuid() : t.GetCommittedVersion();
}

// The same through the exported functions, for the file of an open
// session: false when openTransaction or commitTransaction answered false.
// The model id the host was given goes to `modelId`.
bool ExportThroughHost(const char* path, const QStringList& names, QUuid* modelId)
{
    if (!openTransaction(path))
        return false;
    const CorvaneGuid root = getModelId();
    *modelId = ToQUuid(root);
    for (int i = 0; i < names.size(); ++i) {
        const CorvaneGuid object = FromQUuid(Id(i + 1));
        const CorvaneGuid mesh = FromQUuid(Id(i + 1001));
        createObject(object, reinterpret_cast<const CorvaneWChar*>(names[i].utf16()));
        addObjectToParent(object, root);
        addVertex(mesh, i, 0, 0);
        addVertex(mesh, i + 1, 0, 0);
        addVertex(mesh, i, 1, 0);
        addTriangle(mesh, 0, 1, 2);
        exportMesh(mesh);
        setObjectWithMesh(object, mesh);
    }
    return commitTransaction("");
}

// The stored versions of every model stream in the firm's catalogue, each
// with the previous version its header names.
QHash<QUuid, QHash<QUuid, QUuid>> Histories(ModelExporterUI* session)
{
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    const QUuid firm = session->GetUser().firmId;
    QHash<QUuid, QHash<QUuid, QUuid>> histories;
    QSqlQuery rows(manager->GetFirmDirectoryDatabase(firm).database);
    EXPECT_TRUE(rows.exec(QStringLiteral("SELECT id, version FROM SceneGraphCatalog")));
    while (rows.next()) {
        const QUuid stream(rows.value(0).toString());
        const QUuid version(rows.value(1).toString());
        q4pb::SceneGraphInfo info;
        EXPECT_TRUE(manager->GetSceneGraphPersistence()->LoadSceneGraphInfo(stream, version, info, firm).success);
        histories[stream].insert(version, GuidHelper::FromProto(info.previous_version()));
    }
    return histories;
}

// One root, and every version reached from `newest` through the previous
// versions.
void ExpectOneChain(const QHash<QUuid, QUuid>& history, const QUuid& newest)
{
    int roots = 0;
    for (const QUuid& previous : history)
        roots += previous.isNull();
    EXPECT_EQ(roots, 1);
    QSet<QUuid> reached;
    for (QUuid v = newest; !v.isNull() && !reached.contains(v); v = history.value(v))
        reached.insert(v);
    EXPECT_EQ(reached.size(), history.size());
}

int Count(const QString& text, const QString& part)
{
    return text.count(part);
}

}  // namespace

TEST(UnlinkedStreams, ATransactionHostContinuesEveryReExportWhereTheUserMayWrite)
{
    // The project as the cache holds it (its stored version and structure),
    // and a project the cache stores nothing of but whose scope lets the
    // user write.
    for (const bool storedProject : {true, false}) {
        SCOPED_TRACE(storedProject ? "a stored project" : "a project the cache does not store");
        Cache cache(QStringLiteral("TESTER"), false);
        std::unique_ptr<ModelExporterUI> other;
        ModelExporterUI* session = cache.session.get();
        if (!storedProject) {
            const QUuid project = QUuid::createUuid();
            other = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("3.10.7"),
                                                      cache.cacheFolder, cache.user, project);
            other->SetProgressSink(&cache.progress);
            const QList<QUuid> me{cache.user.userId};
            ASSERT_TRUE(other->GetPersistenceManager()
                            ->GetAccessPersistence()
                            ->SetAccessScope(project, QUuid(), cache.user.firmId, me, me, me)
                            .success);
            session = other.get();
        }
        QString error;
        const QUuid first = ExportObjects(session, cache.Record(), {"Wall"}, &error);
        ASSERT_FALSE(first.isNull()) << error.toStdString();
        // Unchanged: no version. Changed: one, on top of the one before.
        EXPECT_EQ(ExportObjects(session, cache.Record(first), {"Wall"}, &error), first) << error.toStdString();
        const QUuid second = ExportObjects(session, cache.Record(first), {"Wall", "Door"}, &error);
        ASSERT_FALSE(second.isNull()) << error.toStdString();
        EXPECT_NE(second, first);
        const QUuid third = ExportObjects(session, cache.Record(second), {"Wall", "Door", "Roof"}, &error);
        ASSERT_FALSE(third.isNull()) << error.toStdString();
        EXPECT_NE(third, second);
        const QHash<QUuid, QUuid> history = Histories(session).value(cache.modelStreamId);
        EXPECT_EQ(history, (QHash<QUuid, QUuid>{{first, QUuid()}, {second, first}, {third, second}}));
    }
}

TEST(UnlinkedStreams, ATransactionHostIsRefusedWhereTheUserMayOnlyRead)
{
    Cache cache(QStringLiteral("TESTER"), false);
    QString error;
    const QUuid first = ExportObjects(cache.session.get(), cache.Record(), {"Wall"}, &error);
    ASSERT_FALSE(first.isNull()) << error.toStdString();
    const QList<QUuid> me{cache.user.userId};
    ASSERT_TRUE(cache.session->GetPersistenceManager()
                    ->GetAccessPersistence()
                    ->SetAccessScope(cache.projectId, QUuid(), cache.user.firmId, me, me, {QUuid::createUuid()})
                    .success);
    EXPECT_TRUE(ExportObjects(cache.session.get(), cache.Record(first), {"Wall", "Door"}, &error).isNull());
    EXPECT_TRUE(error.contains(cache.modelStreamId.toString() + QStringLiteral(" is not writable by the user")))
        << error.toStdString();
    EXPECT_EQ(Histories(cache.session.get()).value(cache.modelStreamId), (QHash<QUuid, QUuid>{{first, QUuid()}}));
    EXPECT_FALSE(cache.Log().contains(QLatin1String("Starting UPDATE")));
}

struct HeadlessHost : ::testing::Test {
    void SetUp() override
    {
        session = cache.session.get();
        ModelExporterCInterface::InstallSession(std::move(cache.session));
    }
    void TearDown() override { deleteModelExporter(); }
    static void announce()
    {
        addExportFile(kPath, FromQUuid(QUuid(0x0f1e2d3c, 0x4b5a, 0x6978, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0)),
                      "meters", nullptr);
    }
    static QString chosen()
    {
        const CorvaneWChar* text = selectExportFiles();
        return text ? QString::fromUtf16(reinterpret_cast<const ushort*>(text)) : QString();
    }
    QString log() const
    {
        QFile file(session->LogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static constexpr const char* kPath = "C:/models/wing.rvt";
    Cache cache{QStringLiteral("TESTER"), false};
    ModelExporterUI* session = nullptr;
};

TEST_F(HeadlessHost, ThreeExportsOfANewFileFromThreePanelsMakeOneStream)
{
    QList<QUuid> models;
    QStringList names;
    for (const char* name : {"Wall", "Door", "Roof"}) {
        SCOPED_TRACE(name);
        announce();
        setupExportFiles();
        ASSERT_EQ(chosen(), QString::fromLatin1(kPath));
        names << QString::fromLatin1(name);
        QUuid model;
        ASSERT_TRUE(ExportThroughHost(kPath, names, &model));
        models << model;
    }
    EXPECT_EQ(models.count(models.first()), 3);
    const QHash<QUuid, QHash<QUuid, QUuid>> histories = Histories(session);
    ASSERT_EQ(histories.keys(), QList<QUuid>{models.first()});
    EXPECT_EQ(histories.value(models.first()).size(), 3);
    QHash<QUuid, QUuid> newest{{models.first(), QUuid()}};
    session->GetPersistenceManager()->GetSceneGraphPersistence()->GetLatestVersionsOfSceneGraphs(newest,
                                                                                                session->GetUser());
    ExpectOneChain(histories.value(models.first()), newest.value(models.first()));
    const QString text = log();
    EXPECT_EQ(Count(text, QStringLiteral("Starting NEW Model Stream")), 1) << text.toStdString();
    EXPECT_EQ(Count(text, QStringLiteral("Starting UPDATE Model Stream")), 2) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("read-only"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("not writable"))) << text.toStdString();
}

TEST_F(HeadlessHost, EachExportOfAFileInOneSessionUpdatesTheOneBefore)
{
    const QString path = QString::fromLatin1(kPath);
    announce();
    setupExportFiles();
    ASSERT_EQ(chosen(), path);
    QVector<QUuid> models(4);
    QList<QUuid> recorded;
    ASSERT_TRUE(ExportThroughHost(kPath, {"Wall"}, &models[0]));
    recorded << session->GetExportFileRecord(path).previousVersionId;
    // The panel run again, then other transactions without a run between:
    // each an update of the version the export before wrote; the last
    // changes nothing.
    ASSERT_EQ(chosen(), path);
    ASSERT_TRUE(ExportThroughHost(kPath, {"Wall", "Door"}, &models[1]));
    recorded << session->GetExportFileRecord(path).previousVersionId;
    ASSERT_TRUE(ExportThroughHost(kPath, {"Wall", "Door", "Roof"}, &models[2]));
    recorded << session->GetExportFileRecord(path).previousVersionId;
    ASSERT_TRUE(ExportThroughHost(kPath, {"Wall", "Door", "Roof"}, &models[3]));
    recorded << session->GetExportFileRecord(path).previousVersionId;
    EXPECT_EQ(models.count(models.first()), 4);

    // One stream of three versions, each naming the one before.
    const QHash<QUuid, QHash<QUuid, QUuid>> histories = Histories(session);
    ASSERT_EQ(histories.keys(), QList<QUuid>{models.first()});
    const QHash<QUuid, QUuid> history = histories.value(models.first());
    EXPECT_EQ(history.size(), 3);
    ExpectOneChain(history, recorded[2]);
    // The record names the version written, or kept when nothing changed.
    EXPECT_EQ(QSet<QUuid>(recorded.cbegin(), recorded.cend()).size(), 3);
    EXPECT_EQ(recorded[3], recorded[2]);
    EXPECT_EQ(history.value(recorded[1]), recorded[0]);
    EXPECT_EQ(history.value(recorded[2]), recorded[1]);
    const QString text = log();
    EXPECT_EQ(Count(text, QStringLiteral("Starting NEW Model Stream")), 1) << text.toStdString();
    EXPECT_EQ(Count(text, QStringLiteral("Starting UPDATE Model Stream")), 3) << text.toStdString();
    EXPECT_EQ(Count(text, QStringLiteral("==== No changes ====")), 1) << text.toStdString();
}

namespace {

// The place the stored settings of the stream's version record: its link
// group and its project.
QPair<QUuid, QUuid> RecordedPlace(ModelExporterUI* session, const QUuid& stream, const QUuid& version)
{
    q4pb::SceneGraphNode root;
    EXPECT_TRUE(session->GetPersistenceManager()
                    ->GetSceneGraphPersistence()
                    ->LoadMeshNode(stream, version, stream, root, false, session->GetUser().firmId)
                    .success);
    const q4pb::SceneGraphExportSettings& settings = root.scene_graph_root_data().export_settings();
    return {settings.has_scene_graph_group_id() ? GuidHelper::FromProto(settings.scene_graph_group_id()) : QUuid(),
            settings.has_project_id() ? GuidHelper::FromProto(settings.project_id()) : QUuid()};
}

}  // namespace

TEST(UnlinkedStreams, AHeadlessUpdateKeepsThePlaceItsStreamWasExportedTo)
{
    // The stream of new-wing.rvt, exported as the export-models panel places
    // a new stream (in Level 1 of the project) and linked nowhere, is
    // updated by a headless host: in the session of that first export
    // (which holds the state of the version it wrote) or in a new one.
    for (const bool newSession : {false, true}) {
        SCOPED_TRACE(newSession ? "a new session" : "the session of the first export");
        QTemporaryDir directory;
        QString error;
        std::unique_ptr<ExportPanelFixture::Fixture> fixture = ExportPanelFixture::Build(
            directory.path(), QStringLiteral("TESTER"), QStringLiteral("Campus"), &error);
        ASSERT_TRUE(fixture) << error.toStdString();
        const QString path = fixture->Path(QStringLiteral("new-wing.rvt"));
        const QByteArray path8 = path.toUtf8();
        ExportFileRecord record;
        for (const ExportFileRecord& registered : fixture->records)
            if (registered.path == path)
                record = registered;
        record.modelStreamId = QUuid::createUuid();
        GuidHelper::ToProto(fixture->level1, record.exportSettings.mutable_scene_graph_group_id());
        GuidHelper::ToProto(fixture->project, record.exportSettings.mutable_project_id());
        const QUuid first = fixture->Export(record, QStringLiteral("Wing"), &error);
        ASSERT_FALSE(first.isNull()) << error.toStdString();
        const QPair<QUuid, QUuid> placed{fixture->level1, fixture->project};
        ASSERT_EQ(RecordedPlace(fixture->session.get(), record.modelStreamId, first), placed);

        if (newSession)
            fixture->session = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("3.10.7"),
                                                                 fixture->cacheFolder, fixture->user, fixture->project);
        ModelExporterUI* session = fixture->session.get();
        if (newSession)
            session->SetUpLogging();
        session->SetProgressSink(&fixture->progress);
        ModelExporterCInterface::InstallSession(std::move(fixture->session));
        const CorvaneGuid fingerprint = FromQUuid(record.hostModelId);
        auto panel = [&] {
            addExportFile(path8.constData(), fingerprint, "feet", nullptr);
            setupExportFiles();
            const CorvaneWChar* chosen = selectExportFiles();
            EXPECT_EQ(chosen ? QString::fromUtf16(reinterpret_cast<const ushort*>(chosen)) : QString(), path);
            return session->GetExportFileRecord(path);
        };

        // Level 1 is writable: the headless panel continues the stream, and
        // the version it writes records the place of the one before.
        EXPECT_EQ(panel().previousVersionId, first);
        QUuid model;
        ASSERT_TRUE(ExportThroughHost(path8.constData(), {"Wall"}, &model));
        EXPECT_EQ(model, record.modelStreamId);
        const QUuid second = session->GetExportFileRecord(path).previousVersionId;
        ASSERT_NE(second, first);
        EXPECT_EQ(RecordedPlace(session, record.modelStreamId, second), placed);

        // Level 1 becomes read-only: the stream is still judged there, so
        // two more panels each export the file as a new stream, and a
        // transaction of a record that names no place is refused.
        const QList<QUuid> me{session->GetUser().userId};
        ASSERT_TRUE(session->GetPersistenceManager()
                        ->GetAccessPersistence()
                        ->SetAccessScope(fixture->level1, QUuid(), fixture->user.firmId, me, me, {QUuid::createUuid()})
                        .success);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const ExportFileRecord matched = panel();
            EXPECT_NE(matched.modelStreamId, record.modelStreamId);
            ASSERT_TRUE(ExportThroughHost(path8.constData(), {"Wall", "Door"}, &model));
            EXPECT_NE(model, record.modelStreamId);
        }
        ExportFileRecord bare;
        bare.path = path;
        bare.hostModelId = record.hostModelId;
        bare.units = QStringLiteral("feet");
        bare.modelStreamId = record.modelStreamId;
        bare.previousVersionId = second;
        EXPECT_TRUE(ExportObjects(session, bare, {"Wall", "Door"}, &error).isNull());
        EXPECT_TRUE(error.contains(QStringLiteral(" is not writable by the user"))) << error.toStdString();
        EXPECT_EQ(Histories(session).value(record.modelStreamId),
                  (QHash<QUuid, QUuid>{{first, QUuid()}, {second, first}}));
        QFile log(session->LogFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll())
                        .contains(record.modelStreamId.toString() + QStringLiteral(") that ") + path +
                                  QStringLiteral(" was exported to is in a read-only location")));
        deleteModelExporter();
    }
}

TEST(UnlinkedStreams, TwoFilesOfOneStreamInOnePanelContinueNeither)
{
    // Two copies of one host model (one name, one fingerprint) in two
    // folders, registered together in two panels, two rounds: the stream of
    // the cache linked at the project's top with a version already, or no
    // stream before the first round.
    for (const bool seeded : {false, true}) {
        SCOPED_TRACE(seeded ? "a linked stream of that file exists" : "no stream before");
        Cache cache(QStringLiteral("TESTER"), seeded);
        ModelExporterUI* session = cache.session.get();
        QString error;
        if (seeded) {
            ASSERT_FALSE(ExportObjects(session, cache.Record(), {"Seed"}, &error).isNull()) << error.toStdString();
        }
        ModelExporterCInterface::InstallSession(std::move(cache.session));
        const CorvaneGuid fingerprint = FromQUuid(cache.Record().hostModelId);
        const char* const paths[] = {"C:/a/tower.rvt", "C:/b/tower.rvt"};
        QSet<QUuid> streams;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            for (const char* path : paths)
                addExportFile(path, fingerprint, "meters", nullptr);
            setupExportFiles();
            ASSERT_NE(selectExportFiles(), nullptr);
            // Neither file continues a stream: each starts one of its own.
            for (const char* path : paths) {
                const ExportFileRecord matched = session->GetExportFileRecord(QString::fromLatin1(path));
                EXPECT_TRUE(matched.previousVersionId.isNull());
                EXPECT_FALSE(streams.contains(matched.modelStreamId));
                EXPECT_NE(matched.modelStreamId, cache.modelStreamId);
            }
            QStringList names{QStringLiteral("Wall")};
            for (const char* path : paths) {
                names << QString::fromLatin1(path);
                QUuid model;
                ASSERT_TRUE(ExportThroughHost(path, names, &model));
                streams.insert(model);
            }
        }
        EXPECT_EQ(streams.size(), 4);
        // Every stream one chain: no version named as previous twice.
        const QHash<QUuid, QHash<QUuid, QUuid>> histories = Histories(session);
        for (auto it = histories.cbegin(); it != histories.cend(); ++it) {
            SCOPED_TRACE(it.key().toString().toStdString());
            const QList<QUuid> previous = it.value().values();
            EXPECT_EQ(QSet<QUuid>(previous.cbegin(), previous.cend()).size(), previous.size());
        }
        QFile log(session->LogFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral(" was exported to is also that of another file")),
                  seeded ? 4 : 2);
        // One of the two files alone in a panel continues a stream of its
        // name (the newest), as before.
        addExportFile(paths[0], fingerprint, "meters", nullptr);
        setupExportFiles();
        ASSERT_NE(selectExportFiles(), nullptr);
        const ExportFileRecord alone = session->GetExportFileRecord(QString::fromLatin1(paths[0]));
        EXPECT_TRUE(histories.value(alone.modelStreamId).contains(alone.previousVersionId));
        deleteModelExporter();
    }
}

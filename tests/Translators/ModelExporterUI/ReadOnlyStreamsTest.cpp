// Streams the user may only read, in a host whose application object is a
// QCoreApplication (its own process: it makes that application object). On
// the panel fixture the headless panel continues only streams that pass the
// export-models panel's write test; the export transaction refuses a new
// version of any other stream at construction, so nothing is written there;
// writable streams still get their new versions.

#include "AccessPersistence.h"
#include "CorvaneModelExporter.h"
#include "DrawableFactory.h"
#include "ExportPanelFixture.h"
#include "ExportTransaction.h"
#include "GuidHelper.h"
#include "ModelExporterCInterface.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Case {
    const char* name;
    const char* file;    // the registered file
    const char* stream;  // the fixture's stream the file was exported to
    bool ownReadOnlyScope;  // the stream gets a scope of its own: read, not write
    bool writable;
};

const Case kCases[] = {
    {"a stream in a read-only group", "core.rvt", "coreWalls", false, false},
    {"a stream with its own read-only scope", "tower.rvt", "tower", true, false},
    {"a writable stream", "tower.rvt", "tower", false, true},
};

struct ReadOnlyStreams : ::testing::Test {
    void build(const Case& c)
    {
        fixture.reset();
        directory = std::make_unique<QTemporaryDir>();
        QString error;
        fixture = ExportPanelFixture::Build(directory->path(), QStringLiteral("TESTER"), QStringLiteral("Campus"),
                                            &error);
        ASSERT_TRUE(fixture) << error.toStdString();
        stream = fixture->streams.value(QLatin1String(c.stream));
        path = fixture->Path(QLatin1String(c.file));
        if (c.ownReadOnlyScope)
            ASSERT_TRUE(access()->SetAccessScope(stream.id, QUuid(), fixture->user.firmId, {fixture->user.userId},
                                                 {fixture->user.userId}, {QUuid::createUuid()})
                            .success);
    }
    AccessPersistence* access() const { return fixture->session->GetPersistenceManager()->GetAccessPersistence(); }
    QUuid latest() const
    {
        QHash<QUuid, QUuid> versions{{stream.id, QUuid()}};
        fixture->session->GetPersistenceManager()->GetSceneGraphPersistence()->GetLatestVersionsOfSceneGraphs(
            versions, fixture->user);
        return versions.value(stream.id);
    }
    QString log() const
    {
        QFile file(fixture->cacheFolder + QStringLiteral("logs/TESTER.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The fixture's record of the file as an update of its stream.
    ExportFileRecord update() const
    {
        for (ExportFileRecord record : fixture->records)
            if (record.path == path) {
                record.modelStreamId = stream.id;
                record.previousVersionId = stream.version;
                GuidHelper::ToProto(fixture->project, record.exportSettings.mutable_project_id());
                return record;
            }
        return ExportFileRecord();
    }

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<ExportPanelFixture::Fixture> fixture;
    ExportPanelFixture::Stream stream;
    QString path;
};

}  // namespace

TEST_F(ReadOnlyStreams, TheHeadlessPanelContinuesOnlyWritableStreams)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        build(c);
        ASSERT_FALSE(HasFatalFailure());
        fixture->session->CreateExportPanel(fixture->records);
        const ExportFileRecord record = fixture->session->GetExportFileRecord(path);
        ASSERT_EQ(record.path, path);
        if (c.writable) {
            EXPECT_EQ(record.modelStreamId, stream.id);
            EXPECT_EQ(record.previousVersionId, stream.version);
        } else {
            // A new stream, as for a file that matches none, and the log says why.
            EXPECT_NE(record.modelStreamId, stream.id);
            EXPECT_FALSE(record.modelStreamId.isNull());
            EXPECT_TRUE(record.previousVersionId.isNull());
            EXPECT_TRUE(log().contains(stream.id.toString() + QStringLiteral(") that ") + path +
                                       QStringLiteral(" was exported to is in a read-only location")))
                << log().toStdString();
        }
        // A file that matches no stream starts a new one either way.
        const ExportFileRecord fresh = fixture->session->GetExportFileRecord(fixture->Path("new-wing.rvt"));
        EXPECT_TRUE(fresh.previousVersionId.isNull());
        EXPECT_FALSE(fresh.modelStreamId.isNull());
    }
}

TEST_F(ReadOnlyStreams, AnUpdateOfAReadOnlyStreamIsRefusedAtConstruction)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        build(c);
        ASSERT_FALSE(HasFatalFailure());
        {
            ExportTransaction refusedOrNot(fixture->session.get(), update(), 2);
            EXPECT_EQ(refusedOrNot.HasError(), !c.writable) << refusedOrNot.GetError().toStdString();
            if (!c.writable)
                EXPECT_TRUE(refusedOrNot.GetError().contains(stream.id.toString()))
                    << refusedOrNot.GetError().toStdString();
        }
        QString error;
        const QUuid committed = fixture->Export(update(), QStringLiteral("Wall"), &error);
        if (c.writable) {
            EXPECT_FALSE(committed.isNull()) << error.toStdString();
            EXPECT_EQ(latest(), committed);
        } else {
            EXPECT_TRUE(committed.isNull());
            EXPECT_EQ(latest(), stream.version);
        }
    }
}

TEST_F(ReadOnlyStreams, OpenTransactionAnswersFalseWhenWriteAccessWentAfterTheMatch)
{
    // The panel matched the writable tower; the stream then became
    // read-only for the user before the host opened its transaction.
    const Case writable = kCases[2];
    build(writable);
    ASSERT_FALSE(HasFatalFailure());
    const QUuid fingerprint = stream.fingerprint;
    ModelExporterCInterface::InstallSession(std::move(fixture->session));
    addExportFile(path.toUtf8().constData(), ModelExporterCInterface::FromQUuid(fingerprint), "feet", nullptr);
    setupExportFiles();
    ASSERT_EQ(ModelExporterCInterface::CurrentSession()->GetExportFileRecord(path).previousVersionId,
              stream.version);
    ModelExporterUI* session = ModelExporterCInterface::CurrentSession();
    ASSERT_TRUE(session->GetPersistenceManager()
                    ->GetAccessPersistence()
                    ->SetAccessScope(stream.id, QUuid(), fixture->user.firmId, {fixture->user.userId},
                                     {fixture->user.userId}, {QUuid::createUuid()})
                    .success);
    EXPECT_FALSE(openTransaction(path.toUtf8().constData()));
    EXPECT_EQ(ModelExporterCInterface::CurrentTransaction(), nullptr);
    EXPECT_FALSE(commitTransaction("note"));
    QHash<QUuid, QUuid> versions{{stream.id, QUuid()}};
    session->GetPersistenceManager()->GetSceneGraphPersistence()->GetLatestVersionsOfSceneGraphs(versions,
                                                                                                fixture->user);
    EXPECT_EQ(versions.value(stream.id), stream.version);
    deleteModelExporter();
}

int main(int argc, char** argv)
{
    static QCoreApplication* host = new QCoreApplication(argc, argv);
    (void)host;
    ::testing::InitGoogleTest(&argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    return RUN_ALL_TESTS();
}

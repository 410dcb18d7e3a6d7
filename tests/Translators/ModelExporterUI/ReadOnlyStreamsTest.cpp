// Streams the user may only read, and streams nothing has linked yet, in a
// host whose application object is a QCoreApplication (its own process: it
// makes that application object). On the panel fixture the headless panel
// continues only streams that pass the export-models panel's write test;
// the export transaction refuses a new version of any other stream at
// construction, so nothing is written there; writable streams, linked or
// not, still get their new versions. A stream no link holds is judged
// where its export recorded it.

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
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What the export settings of an unlinked stream record as its place.
enum class Recorded { Nothing, Level1, Core, SubProject, UnknownGroup, OtherProject };
// A scope of the stream's own.
enum class OwnScope { None, ReadOnly, LeavesTheUserOut };

struct Case {
    const char* name;
    const char* file;    // the registered file
    // The fixture's stream the file was exported to; null: the file's own
    // stream, exported from it before and linked nowhere, placed as
    // `recorded` says (OtherProject: exported in a session of another
    // project, whose catalogue holds it).
    const char* stream;
    Recorded recorded;
    OwnScope own;
    bool readOnlyProject;  // the project lets the user read, not write
    bool writable;
};

const Case kCases[] = {
    {"a writable stream", "tower.rvt", "tower", Recorded::Nothing, OwnScope::None, false, true},
    {"a stream of the sub-project", "annex.rvt", "annex", Recorded::Nothing, OwnScope::None, false, true},
    {"a stream in a read-only group", "core.rvt", "coreWalls", Recorded::Nothing, OwnScope::None, false, false},
    {"a stream with its own read-only scope", "tower.rvt", "tower", Recorded::Nothing, OwnScope::ReadOnly, false,
     false},
    {"a stream whose own scope leaves the user out", "tower.rvt", "tower", Recorded::Nothing,
     OwnScope::LeavesTheUserOut, false, false},
    {"a stream of a read-only project", "tower.rvt", "tower", Recorded::Nothing, OwnScope::None, true, false},
    {"an unlinked stream", "new-wing.rvt", nullptr, Recorded::Nothing, OwnScope::None, false, true},
    {"an unlinked stream placed in a writable group", "new-wing.rvt", nullptr, Recorded::Level1, OwnScope::None,
     false, true},
    {"an unlinked stream placed in the sub-project", "new-wing.rvt", nullptr, Recorded::SubProject, OwnScope::None,
     false, true},
    {"an unlinked stream placed in a group the tree does not hold", "new-wing.rvt", nullptr, Recorded::UnknownGroup,
     OwnScope::None, false, true},
    {"an unlinked stream placed in a read-only group", "new-wing.rvt", nullptr, Recorded::Core, OwnScope::None, false,
     false},
    {"an unlinked stream with its own read-only scope", "new-wing.rvt", nullptr, Recorded::Nothing,
     OwnScope::ReadOnly, false, false},
    {"an unlinked stream whose own scope leaves the user out", "new-wing.rvt", nullptr, Recorded::Nothing,
     OwnScope::LeavesTheUserOut, false, false},
    {"an unlinked stream of a read-only project", "new-wing.rvt", nullptr, Recorded::Nothing, OwnScope::None, true,
     false},
    {"an unlinked stream in another project's catalogue", "new-wing.rvt", nullptr, Recorded::OtherProject,
     OwnScope::None, false, false},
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
        path = fixture->Path(QLatin1String(c.file));
        if (c.stream) {
            stream = fixture->streams.value(QLatin1String(c.stream));
        } else {
            ExportFileRecord record;
            for (const ExportFileRecord& registered : fixture->records)
                if (registered.path == path)
                    record = registered;
            record.modelStreamId = QUuid::createUuid();
            q4pb::SceneGraphExportSettings& settings = record.exportSettings;
            auto place = [&](const QUuid& group, const QUuid& project) {
                GuidHelper::ToProto(group, settings.mutable_scene_graph_group_id());
                GuidHelper::ToProto(project, settings.mutable_project_id());
            };
            // A stream of another project's catalogue is exported through a
            // session of that project, in the fixture's place for the export.
            std::unique_ptr<ModelExporterUI> elsewhere;
            switch (c.recorded) {
            case Recorded::Nothing: break;
            case Recorded::Level1: place(fixture->level1, fixture->project); break;
            case Recorded::Core: place(fixture->core, fixture->project); break;
            case Recorded::SubProject: place(fixture->subProject, fixture->subProject); break;
            case Recorded::UnknownGroup: place(QUuid::createUuid(), fixture->project); break;
            case Recorded::OtherProject: {
                const QUuid other = QUuid::createUuid();
                place(other, other);
                elsewhere = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("3.10.7"),
                                                              fixture->cacheFolder, fixture->user, other);
                elsewhere->SetProgressSink(&fixture->progress);
                const QList<QUuid> me{fixture->user.userId};
                ASSERT_TRUE(access()->SetAccessScope(other, QUuid(), fixture->user.firmId, me, me, me).success);
                break;
            }
            }
            if (elsewhere)
                std::swap(elsewhere, fixture->session);
            QString failure;
            const QUuid version = fixture->Export(record, QStringLiteral("Wing"), &failure);
            if (elsewhere)
                std::swap(elsewhere, fixture->session);
            stream = ExportPanelFixture::Stream{record.modelStreamId, version, record.hostModelId,
                                                QLatin1String(c.file)};
            ASSERT_FALSE(stream.version.isNull()) << failure.toStdString();
        }
        const QList<QUuid> me{fixture->user.userId};
        const QList<QUuid> others{QUuid::createUuid()};
        bool scoped = true;
        if (c.own == OwnScope::ReadOnly)
            scoped = access()->SetAccessScope(stream.id, QUuid(), fixture->user.firmId, me, me, others).success;
        if (c.own == OwnScope::LeavesTheUserOut)
            scoped = access()->SetAccessScope(stream.id, QUuid(), fixture->user.firmId, others, others, others).success;
        if (c.readOnlyProject)
            scoped = scoped &&
                     access()->SetAccessScope(fixture->project, QUuid(), fixture->user.firmId, me, me, others).success;
        ASSERT_TRUE(scoped);
    }
    AccessPersistence* access() const { return fixture->session->GetPersistenceManager()->GetAccessPersistence(); }
    // The stream's stored versions, whoever may read them.
    QSet<QUuid> versions() const
    {
        QSqlQuery rows(fixture->session->GetPersistenceManager()->GetFirmDirectoryDatabase(fixture->user.firmId).database);
        rows.prepare(QStringLiteral("SELECT version FROM SceneGraphCatalog WHERE id = :id"));
        rows.bindValue(QStringLiteral(":id"), stream.id.toString());
        EXPECT_TRUE(rows.exec());
        QSet<QUuid> found;
        while (rows.next())
            found.insert(QUuid(rows.value(0).toString()));
        return found;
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
            // A new stream, as for a file that matches none.
            EXPECT_NE(record.modelStreamId, stream.id);
            EXPECT_FALSE(record.modelStreamId.isNull());
            EXPECT_TRUE(record.previousVersionId.isNull());
        }
        // The log says why a stream is not continued (a stream of another
        // project's catalogue is no match), and nothing else.
        EXPECT_EQ(log().contains(stream.id.toString() + QStringLiteral(") that ") + path +
                                 QStringLiteral(" was exported to is in a read-only location")),
                  !c.writable && c.recorded != Recorded::OtherProject)
            << log().toStdString();
        // A file that matches no stream starts a new one either way.
        const ExportFileRecord fresh = fixture->session->GetExportFileRecord(fixture->Path("sketch.rvt"));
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
            if (!c.writable) {
                EXPECT_TRUE(refusedOrNot.GetError().contains(stream.id.toString()))
                    << refusedOrNot.GetError().toStdString();
            }
        }
        QString error;
        const QUuid committed = fixture->Export(update(), QStringLiteral("Wall"), &error);
        if (c.writable) {
            EXPECT_FALSE(committed.isNull()) << error.toStdString();
            EXPECT_EQ(versions(), (QSet<QUuid>{stream.version, committed}));
        } else {
            EXPECT_TRUE(committed.isNull());
            EXPECT_EQ(versions(), QSet<QUuid>{stream.version});
        }
    }
}

TEST_F(ReadOnlyStreams, OpenTransactionAnswersFalseWhenWriteAccessWentAfterTheMatch)
{
    // The panel matched the writable tower; the stream then became
    // read-only for the user before the host opened its transaction.
    const Case writable = kCases[0];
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

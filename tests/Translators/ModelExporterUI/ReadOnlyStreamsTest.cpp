// Streams the user may only read, and streams nothing has linked yet, in a
// host whose application object is a QCoreApplication (its own process: it
// makes that application object). On the panel fixture the headless panel
// continues only streams that pass the export-models panel's write test;
// the export transaction refuses a new version of any other stream at
// construction, so nothing is written there; writable streams, linked or
// not, still get their new versions. A stream no link holds is judged
// where its export recorded it, and refused when that is a group the link
// tree lacks while a sub-project's links are not all in the tree.

#include "AccessPersistence.h"
#include "CorvaneModelExporter.h"
#include "DrawableFactory.h"
#include "ExportPanelFixture.h"
#include "ExportTransaction.h"
#include "GuidHelper.h"
#include "ModelExporterCInterface.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Link.pb.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// What the export settings of an unlinked stream record as its place.
enum class Recorded {
    Nothing,
    Level1,
    Core,
    SubProject,
    SubProjectNoGroup,
    UnknownGroup,
    OtherProject,
    SubVault,
    SubStore,
    SubAdded
};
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
            case Recorded::SubProjectNoGroup: place(QUuid(), fixture->subProject); break;
            case Recorded::UnknownGroup: place(QUuid::createUuid(), fixture->project); break;
            case Recorded::SubVault: place(vault, fixture->subProject); break;
            case Recorded::SubStore: place(store, fixture->subProject); break;
            case Recorded::SubAdded: place(added, fixture->subProject); break;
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
    // An export transaction of an update of the stream: refused at its
    // construction, naming the stream, when the stream is not writable;
    // committed, or nothing written, as it is.
    void expectUpdate(bool writable)
    {
        {
            ExportTransaction refusedOrNot(fixture->session.get(), update(), 2);
            const QString error = refusedOrNot.GetError();
            EXPECT_EQ(refusedOrNot.HasError(), !writable) << error.toStdString();
            if (!writable) {
                EXPECT_TRUE(error.contains(stream.id.toString()) &&
                            error.contains(QStringLiteral(" is not writable by the user")))
                    << error.toStdString();
            }
        }
        QString error;
        const QUuid committed = fixture->Export(update(), QStringLiteral("Wall"), &error);
        if (writable) {
            EXPECT_FALSE(committed.isNull()) << error.toStdString();
            EXPECT_EQ(versions(), (QSet<QUuid>{stream.version, committed}));
        } else {
            EXPECT_TRUE(committed.isNull());
            EXPECT_EQ(versions(), QSet<QUuid>{stream.version});
        }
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
    // Link groups of the sub-project, once addSubProjectGroups has stored
    // them: "Vault" (readable, not writable) and "Store"; "Added" (readable,
    // not writable), which a newer version of the sub-project adds.
    const QUuid vault = QUuid::createUuid();
    const QUuid store = QUuid::createUuid();
    const QUuid added = QUuid::createUuid();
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
        expectUpdate(c.writable);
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

namespace {

// How the project's link tree holds the sub-project.
enum class SubProject {
    Read,            // its link set is in the tree
    NotInTheCache,   // the structure names a version the cache lacks
    RemovesItsGroup,  // its newest version's history names its own group for removal
    AddsAGroup,       // its newest version adds the group Added
    AddsAGroupUnparsable  // as AddsAGroup, but that version's diff list does not parse
};

struct SubCase {
    const char* name;
    SubProject sub;
    Recorded recorded;
    bool writable;
    bool linked = false;  // the sub-project's linked stream annex instead of an unlinked one
};

const SubCase kSubCases[] = {
    {"read: an unlinked stream placed in a read-only group of the sub-project", SubProject::Read, Recorded::SubVault,
     false},
    {"read: an unlinked stream placed in a writable group of the sub-project", SubProject::Read, Recorded::SubStore,
     true},
    {"not staged: an unlinked stream placed in a read-only group of the sub-project", SubProject::NotInTheCache,
     Recorded::SubVault, false},
    {"not staged: an unlinked stream placed in a writable group of the sub-project", SubProject::NotInTheCache,
     Recorded::SubStore, false},
    {"not staged: an unlinked stream placed in a writable group of the project", SubProject::NotInTheCache,
     Recorded::Level1, true},
    {"read: an unlinked stream placed at the sub-project's top", SubProject::Read, Recorded::SubProject, true},
    {"read: an unlinked stream of the sub-project placed in no group", SubProject::Read,
     Recorded::SubProjectNoGroup, true},
    {"not staged: an unlinked stream placed in the project", SubProject::NotInTheCache, Recorded::Nothing, false},
    {"not staged: an unlinked stream placed at the sub-project's top", SubProject::NotInTheCache,
     Recorded::SubProject, false},
    {"not staged: an unlinked stream of the sub-project placed in no group", SubProject::NotInTheCache,
     Recorded::SubProjectNoGroup, false},
    {"its group named for removal: an unlinked stream placed in a read-only group of the sub-project",
     SubProject::RemovesItsGroup, Recorded::SubVault, false},
    {"its group named for removal: an unlinked stream placed in a writable group of the project", SubProject::RemovesItsGroup,
     Recorded::Level1, true},
    {"group added: an unlinked stream placed in the read-only group the newest version adds", SubProject::AddsAGroup,
     Recorded::SubAdded, false},
    {"group added: an unlinked stream placed in a writable group of the sub-project", SubProject::AddsAGroup,
     Recorded::SubStore, true},
    {"replay stopped: an unlinked stream placed in the read-only group the unparsable version adds",
     SubProject::AddsAGroupUnparsable, Recorded::SubAdded, false},
    {"replay stopped: an unlinked stream placed at the sub-project's top", SubProject::AddsAGroupUnparsable,
     Recorded::SubProject, false},
    {"replay stopped: an unlinked stream placed in a writable group of the sub-project",
     SubProject::AddsAGroupUnparsable, Recorded::SubStore, false},
    {"read: the sub-project's linked stream", SubProject::Read, Recorded::Nothing, true, true},
    {"not staged: the sub-project's linked stream", SubProject::NotInTheCache, Recorded::Nothing, false, true},
    {"replay stopped: the sub-project's linked stream", SubProject::AddsAGroupUnparsable, Recorded::Nothing, false,
     true},
    {"replay stopped: an unlinked stream placed in a writable group of the project", SubProject::AddsAGroupUnparsable,
     Recorded::Level1, true},
};

struct PartlyReadTree : ReadOnlyStreams {
    ProjectPersistence* projects() const
    {
        return fixture->session->GetPersistenceManager()->GetProjectPersistence();
    }

    q4pb::Project load(const QUuid& id, const QUuid& version) const
    {
        q4pb::Project project;
        EXPECT_TRUE(projects()->LoadProject(id, version, project, fixture->user).success);
        return project;
    }

    // Vault and Store go into the sub-project's stored link set; Vault
    // becomes read-only.
    void addSubProjectGroups()
    {
        q4pb::Project sub = load(fixture->subProject, fixture->subProjectVersion);
        for (const auto& [id, name] : {std::pair{vault, "Vault"}, std::pair{store, "Store"}}) {
            q4pb::ProjectSGLinkSet* group = sub.mutable_project_sg_link_set()->add_link_group();
            GuidHelper::ToProto(id, group->mutable_group_id());
            group->set_name(name);
        }
        ASSERT_TRUE(
            projects()
                ->StoreProject(fixture->subProject, fixture->subProjectVersion, sub, fixture->user, false, true)
                .success);
        const QList<QUuid> me{fixture->user.userId};
        ASSERT_TRUE(access()->SetAccessScope(vault, QUuid(), fixture->user.firmId, me, me, {QUuid::createUuid()})
                        .success);
    }

    // The project's structure names this version of the sub-project.
    void structureNames(const QUuid& subVersion)
    {
        q4pb::Project top = load(fixture->project, fixture->projectVersion);
        q4pb::ProjectStructureNode* child = top.mutable_project_structure_node()->mutable_child(0);
        GuidHelper::ToProto(subVersion, child->mutable_project_version());
        ASSERT_TRUE(projects()
                        ->StoreProject(fixture->project, fixture->projectVersion, top, fixture->user, false, true)
                        .success);
    }

    // A newer version of the sub-project, holding no link set, whose one
    // link diff removes the sub-project's group from the project's top.
    QUuid versionRemovingItsGroup()
    {
        q4pb::ProjectDiff_Link link;
        link.set_diff_type(q4pb::ProjectDiff_Link::REMOVE_LINK_GROUP);
        q4pb::PD_RemoveLinkGroup* removal = link.mutable_remove_link_group();
        GuidHelper::ToProto(fixture->project, removal->mutable_parent_group_id());
        GuidHelper::ToProto(fixture->subProject, removal->mutable_link_set()->mutable_group_id());
        return newerSubProjectVersion(link);
    }

    // A newer version of the sub-project whose one link diff adds Added to
    // the sub-project's top (a null path start); Added is read-only. With
    // `unparsable`, the version's stored diff list is bytes that do not
    // parse.
    QUuid versionAddingAGroup(bool unparsable)
    {
        q4pb::ProjectDiff_Link link;
        link.set_diff_type(q4pb::ProjectDiff_Link::ADD_LINK_GROUP);
        q4pb::PD_AddLinkGroup* addition = link.mutable_add_link_group();
        GuidHelper::ToProto(QUuid(), addition->add_path());
        GuidHelper::ToProto(added, addition->mutable_link_set()->mutable_group_id());
        addition->mutable_link_set()->set_name("Added");
        const QUuid version = newerSubProjectVersion(link);
        const QList<QUuid> me{fixture->user.userId};
        EXPECT_TRUE(access()->SetAccessScope(added, QUuid(), fixture->user.firmId, me, me, {QUuid::createUuid()})
                        .success);
        if (unparsable)
            damage(version);
        return version;
    }

    // A newer version of the sub-project after the fixture's, holding no
    // link set, with one diff list of this one link diff.
    QUuid newerSubProjectVersion(const q4pb::ProjectDiff_Link& link)
    {
        return newerSubProjectVersion(fixture->subProjectVersion, {link});
    }

    // The same after `previous`, with these link diffs.
    QUuid newerSubProjectVersion(const QUuid& previous, const std::vector<q4pb::ProjectDiff_Link>& links)
    {
        return newerVersion(fixture->subProject, fixture->subProjectVersion, previous, links);
    }

    // A newer version of a project after `previous`, made from its version
    // `first` without a link set, with these link diffs.
    QUuid newerVersion(const QUuid& project, const QUuid& first, const QUuid& previous,
                       const std::vector<q4pb::ProjectDiff_Link>& links)
    {
        const QUuid version = QUuid::createUuid();
        q4pb::Project sub = load(project, first);
        sub.clear_project_sg_link_set();
        GuidHelper::ToProto(version, sub.mutable_version());
        GuidHelper::ToProto(previous, sub.mutable_previous_version());
        EXPECT_TRUE(projects()->StoreProject(project, version, sub, fixture->user, false, false).success);
        EXPECT_TRUE(projects()->AddProjectVersion(project, version, QUuid(), fixture->user).success);
        q4pb::ProjectDiffList list;
        GuidHelper::ToProto(project, list.mutable_project_id());
        for (const q4pb::ProjectDiff_Link& link : links) {
            q4pb::ProjectDiff* diff = list.add_diff();
            GuidHelper::ToProto(QUuid::createUuid(), diff->mutable_project_diff_id());
            diff->set_kiv_command_callback(q4pb::ProjectDiff::LINK_COMMAND_HELPER);
            *diff->mutable_project_diff_link() = link;
        }
        EXPECT_TRUE(projects()->StoreProjectDiffList(project, project, version, list, 0, fixture->user, false).success);
        return version;
    }

    // The version's stored diff list becomes bytes that do not parse.
    void damage(const QUuid& version)
    {
        QSqlQuery query(fixture->session->GetPersistenceManager()
                            ->GetProjectDatabase(fixture->subProject, fixture->user.firmId, DatabaseUse::Write)
                            .database);
        query.prepare(QStringLiteral("UPDATE ProjectDiffStream SET protobuf_bytes = :bytes WHERE version = :v"));
        query.bindValue(QStringLiteral(":bytes"), QByteArray("\xff\xff\xff\xff not a diff list", 21));
        query.bindValue(QStringLiteral(":v"), version.toString());
        EXPECT_TRUE(query.exec());
        EXPECT_EQ(query.numRowsAffected(), 1);
    }

    void build(const SubCase& c)
    {
        ReadOnlyStreams::build(Case{c.name, c.linked ? "annex.rvt" : "new-wing.rvt", c.linked ? "annex" : nullptr,
                                    c.recorded, OwnScope::None, false, c.writable});
        ASSERT_FALSE(HasFatalFailure());
        addSubProjectGroups();
        ASSERT_FALSE(HasFatalFailure());
        if (c.sub == SubProject::NotInTheCache)
            structureNames(QUuid::createUuid());
        if (c.sub == SubProject::RemovesItsGroup)
            structureNames(versionRemovingItsGroup());
        if (c.sub == SubProject::AddsAGroup || c.sub == SubProject::AddsAGroupUnparsable)
            structureNames(versionAddingAGroup(c.sub == SubProject::AddsAGroupUnparsable));
    }
};

}  // namespace

// A stream whose recorded group the tree lacks is refused when that group
// may lie in a part of the tree that was not read: the tree was read
// incompletely (a sub-project is not in the cache, or its replay stopped
// part way), or the sub-project the stream records is not in it. Nothing
// below a sub-project whose replay stopped is writable: what the part of
// its history before the stop placed is not where its streams are now.
TEST_F(PartlyReadTree, AStreamInAGroupOfASubProjectTheTreeLacksIsRefused)
{
    for (const SubCase& c : kSubCases) {
        SCOPED_TRACE(c.name);
        build(c);
        ASSERT_FALSE(HasFatalFailure());
        fixture->session->CreateExportPanel(fixture->records);
        const ExportFileRecord matched = fixture->session->GetExportFileRecord(path);
        EXPECT_EQ(matched.modelStreamId == stream.id, c.writable);
        EXPECT_EQ(matched.previousVersionId == stream.version, c.writable);
        EXPECT_EQ(log().contains(QStringLiteral("The link tree of the project could not be read completely")),
                  c.sub == SubProject::NotInTheCache || c.sub == SubProject::AddsAGroupUnparsable)
            << log().toStdString();

        expectUpdate(c.writable);
    }
}

namespace {

// Where a link of the stream is.
enum class At { Nowhere, Vault, Store, Level1, Core };
// Which versions of the sub-project the project's structure names.
enum class Names { Newest, NewestThenFirst, FirstThenNewest };

struct PlacementCase {
    const char* name;
    // The fixture's stream; null: an unlinked stream exported before and
    // recorded in the project's writable group Level 1.
    const char* stream;
    At inSubProject;  // the sub-project's stored link set (annex: moved from its top)
    At inProject;     // the project's stored link set, as well
    At movedTo;       // a newer version of the sub-project moves the link there
    bool stops;       // a version after those does not parse
    Names names;
    bool writable;
    At addedTo = At::Nowhere;  // a newer version of the sub-project links it there
};

const PlacementCase kPlacementCases[] = {
    {"linked in a writable group of the sub-project", nullptr, At::Store, At::Nowhere, At::Nowhere, false,
     Names::Newest, true},
    {"linked in a writable group of the sub-project, whose replay stops after", nullptr, At::Store, At::Nowhere,
     At::Nowhere, true, Names::Newest, false},
    {"linked in a read-only group of the sub-project, whose replay stops after", nullptr, At::Vault, At::Nowhere,
     At::Nowhere, true, Names::Newest, false},
    {"linked in the project's writable group; the sub-project's replay stops", nullptr, At::Nowhere, At::Level1,
     At::Nowhere, true, Names::Newest, true},
    {"the project's own stream in a writable group; the sub-project's replay stops", "optionA", At::Nowhere,
     At::Nowhere, At::Nowhere, true, Names::Newest, true},
    {"linked in the project's writable group, which the sub-project's history (its replay stopping after) names "
     "to move into its read-only group: the project's link is not the sub-project's to move",
     nullptr, At::Nowhere, At::Level1, At::Vault, true, Names::Newest, true},
    {"linked in writable groups of the project and of the sub-project", nullptr, At::Store, At::Level1, At::Nowhere,
     false, Names::Newest, true},
    {"linked in the project's read-only group and a writable group of the sub-project", nullptr, At::Store,
     At::Core, At::Nowhere, false, Names::Newest, false},
    {"linked in the project's writable group and a read-only group of the sub-project", nullptr, At::Vault,
     At::Level1, At::Nowhere, false, Names::Newest, false},
    {"linked in the project's writable group and a read-only group of the sub-project, whose replay stops after",
     nullptr, At::Vault, At::Level1, At::Nowhere, true, Names::Newest, false},
    {"named twice: the newest version moves it from a writable group into a read-only one", "annex", At::Store,
     At::Nowhere, At::Vault, false, Names::NewestThenFirst, false},
    {"named twice, the first version first: the same", "annex", At::Store, At::Nowhere, At::Vault, false,
     Names::FirstThenNewest, false},
    {"named twice: the newest version, whose replay stops, moved it out of a read-only group", "annex", At::Vault,
     At::Nowhere, At::Store, true, Names::NewestThenFirst, false},
    {"linked in the project's writable group, then by a newer version of the sub-project in a read-only group",
     nullptr, At::Nowhere, At::Level1, At::Nowhere, false, Names::Newest, false, At::Vault},
    {"linked in the project's writable group, then by a newer version of the sub-project in a writable group",
     nullptr, At::Nowhere, At::Level1, At::Nowhere, false, Names::Newest, true, At::Store},
    {"linked in the project's read-only group, moved into a writable group by a newer version of the sub-project",
     nullptr, At::Nowhere, At::Core, At::Store, false, Names::Newest, false},
    {"linked in the project's writable group, moved into another by a newer version of the sub-project", nullptr,
     At::Nowhere, At::Level1, At::Store, false, Names::Newest, true},
    {"linked in a read-only group of the sub-project, whose newer version moves it into the project's writable group",
     nullptr, At::Vault, At::Nowhere, At::Level1, false, Names::Newest, false},
};

struct Placements : PartlyReadTree {
    QUuid group(At at) const
    {
        switch (at) {
        case At::Vault: return vault;
        case At::Store: return store;
        case At::Level1: return fixture->level1;
        case At::Core: return fixture->core;
        case At::Nowhere: break;
        }
        return QUuid();
    }

    static q4pb::ProjectSGLinkSet* groupIn(q4pb::ProjectSGLinkSet& set, const QUuid& id)
    {
        for (q4pb::ProjectSGLinkSet& child : *set.mutable_link_group()) {
            if (GuidHelper::FromProto(child.group_id()) == id)
                return &child;
            if (q4pb::ProjectSGLinkSet* found = groupIn(child, id))
                return found;
        }
        return nullptr;
    }

    // The stream linked in the group of this stored set (taken from the
    // set's top where it is linked there).
    void link(q4pb::ProjectSGLinkSet& set, At at)
    {
        for (int i = 0; i < set.link_size(); ++i)
            if (GuidHelper::FromProto(set.link(i).scene_graph_id()) == stream.id)
                set.mutable_link()->DeleteSubrange(i--, 1);
        q4pb::ProjectSGLink* added = groupIn(set, group(at))->add_link();
        GuidHelper::ToProto(stream.id, added->mutable_scene_graph_id());
        added->set_use_latest(true);
        added->set_name("Linked");
    }

    // A link diff moving the stream's link into the group.
    q4pb::ProjectDiff_Link moveTo(const QUuid& to) const
    {
        q4pb::ProjectDiff_Link move;
        move.set_diff_type(q4pb::ProjectDiff_Link::MOVE_LINK);
        GuidHelper::ToProto(stream.id, move.mutable_move_link()->mutable_scene_graph_id());
        GuidHelper::ToProto(QUuid(), move.mutable_move_link()->mutable_group_id());
        GuidHelper::ToProto(to, move.mutable_move_link()->add_path_after());
        *move.mutable_move_link()->add_name_path_after() = "Group";
        return move;
    }

    // A link diff linking the stream in the group.
    q4pb::ProjectDiff_Link addTo(const QUuid& to) const
    {
        q4pb::ProjectDiff_Link add;
        add.set_diff_type(q4pb::ProjectDiff_Link::ADD_LINK);
        q4pb::ProjectSGLink* linked = add.mutable_add_link()->mutable_link();
        GuidHelper::ToProto(stream.id, linked->mutable_scene_graph_id());
        linked->set_use_latest(true);
        linked->set_name("Linked");
        GuidHelper::ToProto(to, add.mutable_add_link()->add_path());
        *add.mutable_add_link()->add_name_path() = "Group";
        return add;
    }

    // The panel continues the stream and an update of it is written, or
    // neither.
    void expectVerdict(bool writable)
    {
        fixture->session->CreateExportPanel(fixture->records);
        const ExportFileRecord matched = fixture->session->GetExportFileRecord(path);
        EXPECT_EQ(matched.modelStreamId == stream.id && matched.previousVersionId == stream.version, writable);
        expectUpdate(writable);
    }

    void storeWith(const QUuid& project, const QUuid& version, const std::function<void(q4pb::Project&)>& change)
    {
        q4pb::Project stored = load(project, version);
        change(stored);
        ASSERT_TRUE(projects()->StoreProject(project, version, stored, fixture->user, false, true).success);
    }

    void build(const PlacementCase& c)
    {
        ReadOnlyStreams::build(Case{c.name, c.stream ? nullptr : "new-wing.rvt", c.stream, Recorded::Level1,
                                    OwnScope::None, false, c.writable});
        ASSERT_FALSE(HasFatalFailure());
        if (c.stream)
            path = fixture->Path(stream.sourceFileName);
        addSubProjectGroups();
        ASSERT_FALSE(HasFatalFailure());
        if (c.inSubProject != At::Nowhere)
            storeWith(fixture->subProject, fixture->subProjectVersion,
                      [&](q4pb::Project& sub) { link(*sub.mutable_project_sg_link_set(), c.inSubProject); });
        if (c.inProject != At::Nowhere)
            storeWith(fixture->project, fixture->projectVersion,
                      [&](q4pb::Project& top) { link(*top.mutable_project_sg_link_set(), c.inProject); });
        QUuid newest = fixture->subProjectVersion;
        if (c.movedTo != At::Nowhere)
            newest = newerSubProjectVersion(newest, {moveTo(group(c.movedTo))});
        if (c.addedTo != At::Nowhere)
            newest = newerSubProjectVersion(newest, {addTo(group(c.addedTo))});
        if (c.stops) {
            newest = newerSubProjectVersion(newest, {});
            damage(newest);
        }
        QList<QUuid> named{newest};
        if (c.names == Names::NewestThenFirst)
            named.append(fixture->subProjectVersion);
        if (c.names == Names::FirstThenNewest)
            named.prepend(fixture->subProjectVersion);
        storeWith(fixture->project, fixture->projectVersion, [&](q4pb::Project& top) {
            q4pb::ProjectStructureNode* node = top.mutable_project_structure_node();
            const q4pb::ProjectStructureNode sub = node->child(0);
            node->clear_child();
            for (const QUuid& version : named) {
                q4pb::ProjectStructureNode* child = node->add_child();
                *child = sub;
                GuidHelper::ToProto(version, child->mutable_project_version());
            }
        });
    }
};

// A second sub-project, Bee, with a read-only Vault and a writable Store,
// walked after the sub-project (whose replay stops) or below it.
struct AfterAStopCase {
    const char* name;
    bool below;        // Bee is the sub-project's child, else its sibling after it
    At inBee;          // Vault or Store
    bool alsoInLevel1;
    bool writable;
    // The stopped sub-project's first version links it in its read-only
    // Vault, and Bee's newer version moves its own link into its Store.
    bool inTheSubProjectsVaultAndBeeMovesIt = false;
    // The sub-project's newest version, instead of not parsing, removes
    // the sub-project's own group from the project (which its replay,
    // acting within that group, cannot do).
    bool removesItsGroup = false;
};

const AfterAStopCase kAfterAStopCases[] = {
    {"linked in a writable group of a project after the stopped one", false, At::Store, false, true},
    {"linked in a read-only group of a project after the stopped one", false, At::Vault, false, false},
    {"linked in the project's writable group and a read-only group of a project after the stopped one", false,
     At::Vault, true, false},
    {"linked in a writable group of a project below the stopped one", true, At::Store, false, false},
    {"linked in the project's writable group and a read-only group of a project below the stopped one", true,
     At::Vault, true, false},
    {"linked in a read-only group of the stopped one, and a project after it moves its own link", false, At::Store,
     false, false, true},
    {"linked in the project's writable group and a read-only group of a project below one whose history removes "
     "its own group",
     true, At::Vault, true, false, false, true},
    {"linked in a writable group of a project below one whose history removes its own group", true, At::Store,
     false, true, false, true},
};

struct AfterAStop : Placements {
    void build(const AfterAStopCase& c)
    {
        ReadOnlyStreams::build(
            Case{c.name, "new-wing.rvt", nullptr, Recorded::Level1, OwnScope::None, false, c.writable});
        ASSERT_FALSE(HasFatalFailure());
        const QUuid bee = QUuid::createUuid(), beeVersion = QUuid::createUuid();
        const QUuid beeVault = QUuid::createUuid(), beeStore = QUuid::createUuid();
        q4pb::Project project;
        GuidHelper::ToProto(bee, project.mutable_id());
        GuidHelper::ToProto(beeVersion, project.mutable_version());
        project.set_name("Bee");
        q4pb::ProjectSGLinkSet* set = project.mutable_project_sg_link_set();
        GuidHelper::ToProto(bee, set->mutable_group_id());
        set->set_name("Bee");
        for (const auto& [id, name] : {std::pair{beeVault, "Vault"}, std::pair{beeStore, "Store"}}) {
            q4pb::ProjectSGLinkSet* group = set->add_link_group();
            GuidHelper::ToProto(id, group->mutable_group_id());
            group->set_name(name);
            if ((id == beeVault) == (c.inBee == At::Vault)) {
                q4pb::ProjectSGLink* link = group->add_link();
                GuidHelper::ToProto(stream.id, link->mutable_scene_graph_id());
                link->set_use_latest(true);
                link->set_name("Linked");
            }
        }
        ASSERT_TRUE(projects()->StoreProject(bee, beeVersion, project, fixture->user, false, false).success);
        ASSERT_TRUE(projects()->AddProjectVersion(bee, beeVersion, QUuid(), fixture->user).success);
        const QList<QUuid> me{fixture->user.userId};
        ASSERT_TRUE(access()->SetAccessScope(bee, QUuid(), fixture->user.firmId, me, me, me).success);
        ASSERT_TRUE(
            access()->SetAccessScope(beeVault, QUuid(), fixture->user.firmId, me, me, {QUuid::createUuid()}).success);

        QUuid beeNewest = beeVersion;
        if (c.inTheSubProjectsVaultAndBeeMovesIt) {
            addSubProjectGroups();
            ASSERT_FALSE(HasFatalFailure());
            storeWith(fixture->subProject, fixture->subProjectVersion,
                      [&](q4pb::Project& sub) { link(*sub.mutable_project_sg_link_set(), At::Vault); });
            beeNewest = newerVersion(bee, beeVersion, beeVersion, {moveTo(beeStore)});
        }
        QUuid subNewest;
        if (c.removesItsGroup) {
            subNewest = versionRemovingItsGroup();
        } else {
            subNewest = newerSubProjectVersion(fixture->subProjectVersion, {});
            damage(subNewest);
        }
        storeWith(fixture->project, fixture->projectVersion, [&](q4pb::Project& top) {
            if (c.alsoInLevel1)
                link(*top.mutable_project_sg_link_set(), At::Level1);
            q4pb::ProjectStructureNode* sub = top.mutable_project_structure_node()->mutable_child(0);
            GuidHelper::ToProto(subNewest, sub->mutable_project_version());
            q4pb::ProjectStructureNode* node =
                c.below ? sub->add_child() : top.mutable_project_structure_node()->add_child();
            GuidHelper::ToProto(bee, node->mutable_project_id());
            GuidHelper::ToProto(beeNewest, node->mutable_project_version());
        });
    }
};

// What a newer version of the sub-project does to the project's read-only
// group Core, which links the stream (or holds Inner, which links it).
enum class Act { RemovesTheLink, RemovesTheGroup, GivesTheGroupANewId, MovesInnerIntoItsStore };

struct ForeignActCase {
    const char* name;
    Act act;
    At linkedIn;  // Core, or Level1 (then it is writable whatever Core becomes)
    bool writable;
};

const ForeignActCase kForeignActCases[] = {
    {"the sub-project's history removes the project's read-only link of it", Act::RemovesTheLink, At::Core, false},
    {"the sub-project's history removes the project's read-only group linking it", Act::RemovesTheGroup, At::Core,
     false},
    {"the sub-project's history gives the project's read-only group linking it a new id", Act::GivesTheGroupANewId,
     At::Core, false},
    {"the sub-project's history moves a group linking it out of the project's read-only group into its own",
     Act::MovesInnerIntoItsStore, At::Core, false},
    {"linked in the project's writable group; the sub-project's history gives the read-only group a new id",
     Act::GivesTheGroupANewId, At::Level1, true},
};

// A sub-project's history acts within the sub-project's own group only: it
// names the project's groups and links, and nothing happens to them.
struct ForeignActs : Placements {
    q4pb::ProjectDiff_Link act(const ForeignActCase& c) const
    {
        q4pb::ProjectDiff_Link link;
        switch (c.act) {
        case Act::RemovesTheLink: {
            link.set_diff_type(q4pb::ProjectDiff_Link::REMOVE_LINK);
            GuidHelper::ToProto(fixture->core, link.mutable_remove_link()->mutable_group_id());
            GuidHelper::ToProto(stream.id, link.mutable_remove_link()->mutable_link()->mutable_scene_graph_id());
            break;
        }
        case Act::RemovesTheGroup: {
            link.set_diff_type(q4pb::ProjectDiff_Link::REMOVE_LINK_GROUP);
            GuidHelper::ToProto(fixture->level1, link.mutable_remove_link_group()->mutable_parent_group_id());
            GuidHelper::ToProto(fixture->core, link.mutable_remove_link_group()->mutable_link_set()->mutable_group_id());
            break;
        }
        case Act::GivesTheGroupANewId: {
            link.set_diff_type(q4pb::ProjectDiff_Link::UPDATE_LINK_GROUP_INFO);
            q4pb::PD_UpdateLinkGroupInfo* update = link.mutable_update_link_group_info();
            GuidHelper::ToProto(fixture->core, update->mutable_group_id());
            GuidHelper::ToProto(QUuid::createUuid(), update->mutable_group_info()->mutable_group_id());
            update->mutable_group_info()->set_name("Core");
            update->mutable_undo_group_info();
            break;
        }
        case Act::MovesInnerIntoItsStore: {
            link.set_diff_type(q4pb::ProjectDiff_Link::MOVE_LINK_GROUP);
            q4pb::PD_MoveLinkGroup* move = link.mutable_move_link_group();
            GuidHelper::ToProto(inner, move->mutable_group_id());
            GuidHelper::ToProto(fixture->core, move->mutable_parent_group_id());
            GuidHelper::ToProto(store, move->add_path_after());
            *move->add_name_path_after() = "Store";
            break;
        }
        }
        return link;
    }

    void build(const ForeignActCase& c)
    {
        ReadOnlyStreams::build(
            Case{c.name, "new-wing.rvt", nullptr, Recorded::Level1, OwnScope::None, false, c.writable});
        ASSERT_FALSE(HasFatalFailure());
        addSubProjectGroups();
        ASSERT_FALSE(HasFatalFailure());
        storeWith(fixture->project, fixture->projectVersion, [&](q4pb::Project& top) {
            q4pb::ProjectSGLinkSet& set = *top.mutable_project_sg_link_set();
            if (c.act == Act::MovesInnerIntoItsStore) {
                q4pb::ProjectSGLinkSet* group = groupIn(set, fixture->core)->add_link_group();
                GuidHelper::ToProto(inner, group->mutable_group_id());
                group->set_name("Inner");
                q4pb::ProjectSGLink* added = group->add_link();
                GuidHelper::ToProto(stream.id, added->mutable_scene_graph_id());
                added->set_use_latest(true);
                added->set_name("Linked");
            } else {
                link(set, c.linkedIn);
            }
        });
        structureNames(newerSubProjectVersion(act(c)));
    }

    const QUuid inner = QUuid::createUuid();
};

}  // namespace

// A stream is writable only where every link of it is: each group it is
// linked in, and each project above it, must let the user write. A link
// below a sub-project whose replay stopped part way is not judged by the
// part read: its stream is refused.
TEST_F(Placements, EveryLinkOfAStreamMustBeWritable)
{
    for (const PlacementCase& c : kPlacementCases) {
        SCOPED_TRACE(c.name);
        build(c);
        ASSERT_FALSE(HasFatalFailure());
        expectVerdict(c.writable);
    }
}

// A sub-project whose replay stops does not end the walk: the projects
// after it and below it are read, and their links judged (those below it
// are not writable, nor is a stream it had linked, wherever a later
// replay moves that link). Nor does a history that names the sub-project's
// own group for removal: the projects below it are judged as ever.
TEST_F(AfterAStop, TheProjectsAfterAndBelowAStoppedOneAreJudged)
{
    for (const AfterAStopCase& c : kAfterAStopCases) {
        SCOPED_TRACE(c.name);
        build(c);
        ASSERT_FALSE(HasFatalFailure());
        expectVerdict(c.writable);
    }
}

TEST_F(ForeignActs, ASubProjectsHistoryLeavesTheProjectsGroupsAsTheyAre)
{
    for (const ForeignActCase& c : kForeignActCases) {
        SCOPED_TRACE(c.name);
        build(c);
        ASSERT_FALSE(HasFatalFailure());
        expectVerdict(c.writable);
    }
}

int main(int argc, char** argv)
{
    static QCoreApplication* host = new QCoreApplication(argc, argv);
    (void)host;
    ::testing::InitGoogleTest(&argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    return RUN_ALL_TESTS();
}

// What the export-models panel costs.
//
// 1. An export of the generated building (10,000 objects, 1,000,000
//    triangles by default) into a fresh cache with the panel shown and
//    receiving the progress and outcome, against the same export with the
//    session's plain progress sink. Target: at most 1.10 times.
// 2. Opening the panel on a project of 1,000 model streams (100 of them
//    exported, 900 catalogue entries) linked in 10 groups, with 200 files
//    (100 matching exported streams, 100 new), against the persistence reads
//    the panel makes (project and link tree, stream listing with access and
//    revision reads, location checks, each match's stored root and its
//    project's link tree) without building anything. Target: at most 2
//    times.
//
// Each measurement is repeated (--rounds n, default 5), the two sides in
// turn (which goes first alternates), and the fastest time of each side is
// compared: for the export the
// CPU time of the exporting thread (which also paints the panel; steadier
// than wall time on a busy machine) and the wall time, for the opening the
// wall time.
//
// Usage: ExportPanelBench [--objects n] [--triangles n] [--rounds n] [--streams n] [--files n]

#include "AccessPersistence.h"
#include "BuildingModel.h"
#include "CommandManager.h"
#include "DateTimeHelper.h"
#include "DrawableFactory.h"
#include "Basic_SceneGraphManager.h"
#include "ExportModelsPanel.h"
#include "ExportModelsTableModel.h"
#include "ExportTransaction.h"
#include "GuidHelper.h"
#include "LinkCommandHelper.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "ProjectStructureCommandHelper.h"
#include "SceneGraph.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistence.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int Arg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

// --- 1. the panel as progress sink -------------------------------------------

struct Seconds {
    double wall = 1e300;
    double cpu = 1e300;
    void keepFastest(const BuildingDemo::ExportResult& r)
    {
        wall = std::min(wall, r.seconds);
        cpu = std::min(cpu, r.cpuSeconds);
    }
};

BuildingDemo::ExportResult ExportOnce(const BuildingDemo::Building& building, bool withPanel)
{
    QTemporaryDir folder;
    BuildingDemo::Cache cache(folder.path());
    if (withPanel) {
        ExportFileRecord record;
        record.path = QStringLiteral("C:/Projects/Demo Tower.rvt");  // the path the building is exported from
        record.units = building.features.units;
        cache.session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
        cache.session->CreateExportPanel({record});
        // Shown and painted, as it is when the user presses Start.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const BuildingDemo::ExportResult result = BuildingDemo::Export(cache, building, QUuid());
    if (!result.error.isEmpty() || result.version.isNull()) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(result.error));
        std::exit(1);
    }
    return result;
}

// --- 2. opening the panel -------------------------------------------------------

struct Project {
    QList<ExportFileRecord> files;
};

QUuid ExportTiny(ModelExporterUI* session, const ExportFileRecord& record)
{
    ExportFileRecord r = record;
    r.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    ExportTransaction t(session, r, 2);
    const QUuid object = QUuid::createUuid();
    t.CreateObject(object, QStringLiteral("Wall"));
    t.AddObjectToParent(object, r.modelStreamId);
    const QUuid mesh = QUuid::createUuid();
    t.AddVertex(mesh, 0, 0, 0);
    t.AddVertex(mesh, 1, 0, 0);
    t.AddVertex(mesh, 0, 1, 0);
    t.AddTriangle(mesh, 0, 1, 2);
    t.ExportMesh(mesh);
    t.SetObjectWithMesh(object, mesh);
    t.Commit(QString());
    return t.GetCommittedVersion();
}

// The streams, their links in groups of the project's stored link set, the
// access scope of the project and the host's files.
Project Populate(BuildingDemo::Cache& cache, int streams, int exported, int files)
{
    Project result;
    PersistenceManager_SQL* manager = cache.session->GetPersistenceManager();
    SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
    ProjectPersistence* projects = manager->GetProjectPersistence();
    const QList<QUuid> me{cache.user.userId};
    manager->GetAccessPersistence()->SetAccessScope(cache.projectId, QUuid(), cache.user.firmId, me, me, me);

    QUuid version;
    q4pb::Project project;
    projects->GetLatestProjectRevision(cache.projectId, cache.user, version, QDateTime());
    projects->LoadProject(cache.projectId, version, project, cache.user);
    q4pb::ProjectSGLinkSet* links = project.mutable_project_sg_link_set();
    GuidHelper::ToProto(cache.projectId, links->mutable_group_id());
    links->set_name(project.name());
    q4pb::ProjectStructureNode* node = project.mutable_project_structure_node();
    GuidHelper::ToProto(cache.projectId, node->mutable_project_id());
    GuidHelper::ToProto(version, node->mutable_project_version());
    QList<q4pb::ProjectSGLinkSet*> groups;
    for (int g = 0; g < 10; ++g) {
        q4pb::ProjectSGLinkSet* group = links->add_link_group();
        GuidHelper::ToProto(QUuid::createUuid(), group->mutable_group_id());
        group->set_name(QStringLiteral("Level %1").arg(g + 1).toStdString());
        groups << group;
    }
    for (int s = 0; s < streams; ++s) {
        const QUuid id = QUuid::createUuid();
        const QUuid fingerprint = QUuid::createUuid();
        const QString name = QStringLiteral("model-%1.rvt").arg(s, 4, 10, QLatin1Char('0'));
        q4pb::ProjectSGLink* link = groups[s % groups.size()]->add_link();
        GuidHelper::ToProto(id, link->mutable_scene_graph_id());
        link->set_name(name.toStdString());
        ExportFileRecord record;
        record.path = QStringLiteral("C:/Projects/") + name;
        record.hostModelId = fingerprint;
        record.units = QStringLiteral("feet");
        record.modelStreamId = id;
        GuidHelper::ToProto(cache.projectId, record.exportSettings.mutable_project_id());
        if (s < exported) {
            if (ExportTiny(cache.session.get(), record).isNull()) {
                std::fprintf(stderr, "exporting stream %d failed\n", s);
                std::exit(1);
            }
        } else {
            q4pb::SceneGraphInfo info;
            GuidHelper::ToProto(id, info.mutable_id());
            GuidHelper::ToProto(QUuid::createUuid(), info.mutable_version());
            GuidHelper::ToProto(QUuid(), info.mutable_previous_version());
            info.set_name(name.toStdString());
            DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), info.mutable_timestamp());
            GuidHelper::ToProto(cache.user.userId, info.mutable_created_by());
            info.set_created_by_name("Demo User");
            info.set_source_file_name(name.toStdString());
            GuidHelper::ToProto(fingerprint, info.mutable_source_fingerprint_id());
            store->StoreSceneGraphInfo(cache.projectId, info, cache.user.firmId, false);
        }
        if (result.files.size() < files / 2 && s < exported) {
            ExportFileRecord file;
            file.path = record.path;
            file.hostModelId = fingerprint;
            file.units = QStringLiteral("feet");
            result.files << file;
        }
    }
    for (int n = 0; result.files.size() < files; ++n) {
        ExportFileRecord file;
        file.path = QStringLiteral("C:/Projects/new/new-%1.rvt").arg(n);
        file.hostModelId = QUuid::createUuid();
        file.units = QStringLiteral("feet");
        result.files << file;
    }
    projects->StoreProject(cache.projectId, version, project, cache.user, false, true);
    return result;
}

double OpenPanelSeconds(BuildingDemo::Cache& cache, const Project& project, int* rows)
{
    cache.session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
    QElapsedTimer timer;
    timer.start();
    cache.session->CreateExportPanel(project.files);
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *rows = dynamic_cast<ExportModelsPanel*>(cache.session->GetExportPanel())->TableModel()->rowCount();
    cache.session->SetExportPanelFactory(&ModelExporterUI::MakeHeadlessPanel);
    cache.session->CreateExportPanel({});  // the panel goes
    return seconds;
}

// The panel's reads in its order, nothing built from them.
double ReadsAloneSeconds(BuildingDemo::Cache& cache, const Project& project, int* matches)
{
    QElapsedTimer timer;
    timer.start();
    const User user = cache.user;
    PersistenceManager_SQL* manager = cache.session->GetPersistenceManager();
    SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
    ProjectPersistence* projects = manager->GetProjectPersistence();
    AccessPersistence* access = manager->GetAccessPersistence();

    Basic_SceneGraphManager sceneGraphManager;
    CommandManager commands(manager, user);
    QUuid version;
    q4pb::Project top;
    projects->GetLatestProjectRevision(cache.projectId, user, version, QDateTime());
    projects->LoadProject(cache.projectId, version, top, user);
    QSet<QUuid> structure;
    ProjectStructureCommandHelper::CollectLinkGroupIds(top.project_structure_node(), structure);
    LinkCommandHelper* links = commands.GetLinkCommandHelper();
    links->AddLinkGroupToStagingSet(top.project_structure_node(), nullptr);
    LinkCommandHelper::PathTable paths;
    LinkCommandHelper::NameTable names;
    LinkCommandHelper::TagTable tags;
    LinkCommandHelper::IndexLinkGroupTree(links->stagingSGLinkSet, {}, paths, names, tags);

    QList<PersistenceManagerItemInfo> items;
    store->GetSceneGraphItemsForProject(cache.projectId, items, user, 1, true);
    QHash<QUuid, PersistenceManagerItemInfo> byFingerprint;
    for (const PersistenceManagerItemInfo& item : items) {
        if (!access->HasAccess_Write(user, item))
            continue;
        QString name, author, file, note;
        QDateTime time;
        QUuid by, fingerprint;
        store->GetModelStreamRevisionInfo(item.id, item.version, user.firmId, name, time, by, author, file, note,
                                          fingerprint);
        byFingerprint.insert(fingerprint, item);
    }
    bool linkTreeRead = false;
    *matches = 0;
    for (const ExportFileRecord& file : project.files) {
        const auto found = byFingerprint.constFind(file.hostModelId);
        if (found == byFingerprint.constEnd())
            continue;
        ++*matches;
        QList<QUuid> levels = paths.value(found->id);
        levels << found->id;
        for (const QUuid& level : levels)
            if (access->HasAccess_Read(user, level, QUuid(), cache.projectId))
                access->HasAccess_Write(user, level, QUuid(), cache.projectId);
        q4pb::SceneGraphNode root;
        store->LoadMeshNode(found->id, found->version, found->id, root, false, user.firmId);
        if (!linkTreeRead) {  // every match lies in the one project
            q4pb::Project owner;
            projects->GetLatestProjectRevision(cache.projectId, user, version, QDateTime());
            projects->LoadProject(cache.projectId, version, owner, user);
            links->ComputeProjectSGLinkSet(owner);
            linkTreeRead = true;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    const int objects = Arg(argc, argv, "--objects", 10000);
    const int triangles = Arg(argc, argv, "--triangles", 1000000);
    const int rounds = std::max(1, Arg(argc, argv, "--rounds", 5));
    const int streams = Arg(argc, argv, "--streams", 1000);
    const int files = Arg(argc, argv, "--files", 200);

    const BuildingDemo::Building building = BuildingDemo::Generate(objects, triangles, 7);
    Seconds plain, panel;
    for (int r = 0; r < rounds; ++r) {  // which side goes first alternates
        const bool panelFirst = r % 2 == 1;
        (panelFirst ? panel : plain).keepFastest(ExportOnce(building, panelFirst));
        (panelFirst ? plain : panel).keepFastest(ExportOnce(building, !panelFirst));
    }
    std::printf("export of %d objects / %d triangles (fastest of %d): plain sink %.3f s CPU (%.3f s wall), panel "
                "%.3f s CPU (%.3f s wall), ratio %.3f CPU, %.3f wall (target <= 1.10)\n",
                building.ObjectCount(), building.TriangleCount(), rounds, plain.cpu, plain.wall, panel.cpu,
                panel.wall, panel.cpu / plain.cpu, panel.wall / plain.wall);

    QTemporaryDir folder;
    BuildingDemo::Cache cache(folder.path());
    const Project project = Populate(cache, streams, std::min(streams, files / 2), files);
    double open = 1e300, reads = 1e300;
    int rows = 0, matches = 0;
    for (int r = 0; r < rounds; ++r) {
        reads = std::min(reads, ReadsAloneSeconds(cache, project, &matches));
        open = std::min(open, OpenPanelSeconds(cache, project, &rows));
    }
    std::printf("opening the panel on %d streams and %d files (%d rows, %d matches): panel %.3f s, reads alone "
                "%.3f s, ratio %.3f (target <= 2)\n",
                streams, int(project.files.size()), rows, matches, open, reads, open / reads);
    return 0;
}

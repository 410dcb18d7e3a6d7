/*
 * Fills a cache folder with two projects, their links and access scopes, six exported model
 * streams and nine source files, and hands it back with a live session. Build makes the ids first,
 * then opens the session, whose persistence manager provides the stores that the projects and
 * scopes are written to. Each stream then gets a first version through Fixture::Export, which
 * tests can call again later for further versions. The source files come last, tied to the streams
 * only by equal fingerprints. The first failing store or export ends Build with null and a reason,
 * and what was already written stays in the folder.
 */
#include "ExportPanelFixture.h"

#include "AccessPersistence.h"
#include "ExportTransaction.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "StreamPersistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ExportPanelFixture {

namespace {

// The link follows the latest version, so it can be stored before its stream has any; Build relies
// on this, since it exports after storing the projects. The parent message owns the returned link.
q4pb::ProjectSGLink* AddLink(q4pb::ProjectSGLinkSet* group, const QUuid& stream, const QString& name)
{
    q4pb::ProjectSGLink* link = group->add_link();
    GuidHelper::ToProto(stream, link->mutable_scene_graph_id());
    link->set_use_latest(true);
    link->set_name(name.toStdString());
    return link;
}

// The id given here is the one an access scope is later set on, as for "Core" and "Private". The
// parent owns the group, and the returned pointer serves to nest links or further groups in it.
q4pb::ProjectSGLinkSet* AddGroup(q4pb::ProjectSGLinkSet* parent, const QUuid& id, const QString& name)
{
    q4pb::ProjectSGLinkSet* group = parent->add_link_group();
    GuidHelper::ToProto(id, group->mutable_group_id());
    group->set_name(name.toStdString());
    return group;
}

// Returns false so that a caller can write "return Fail(...), nullptr": the comma operator drops
// the false and returns the null pointer.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

// Compares the bare file name, so "option-a.rvt" finds models/options/option-a.rvt. The first
// match in registration order wins, and an unknown name gives a null string.
QString Fixture::Path(const QString& fileName) const
{
    for (const ExportFileRecord& record : records)
        if (QFileInfo(record.path).fileName() == fileName)
            return record.path;
    return QString();
}

// Object and mesh ids are new on each call, so exporting twice to one stream gives its second
// version a different object even under the same name. Needs the session that Build creates.
QUuid Fixture::Export(const ExportFileRecord& given, const QString& objectName, QString* error) const
{
    // Works on a copy so that the default below doesn't reach the caller's record. Export
    // parameters already set are kept.
    ExportFileRecord record = given;
    if (!record.exportSettings.has_export_parameters())
        record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    ExportTransaction t(session.get(), record, 2);
    const QUuid object = QUuid::createUuid();
    t.CreateObject(object, objectName);
    t.AddObjectToParent(object, record.modelStreamId);
    const QUuid mesh = QUuid::createUuid();
    // The smallest mesh that has a face: three corners, which the triangle below refers to by the
    // order they were added, 0, 1, 2.
    t.AddVertex(mesh, 0, 0, 0);
    t.AddVertex(mesh, 1, 0, 0);
    t.AddVertex(mesh, 0, 1, 0);
    t.AddTriangle(mesh, 0, 1, 2);
    t.ExportMesh(mesh);
    t.SetObjectWithMesh(object, mesh);
    t.Commit(QString());
    // The steps above aren't checked one by one; the transaction is asked once, after the commit.
    if (t.HasError()) {
        if (error)
            *error = t.GetError();
        return QUuid();
    }
    return t.GetCommittedVersion();
}

std::unique_ptr<Fixture> Build(const QString& folder, const QString& hostKind, const QString& projectName,
                               QString* error, const StreamSettings& streamSettings)
{
    auto f = std::make_unique<Fixture>();
    // The trailing slash matters: paths below are made by plain concatenation, as in cacheFolder +
    // "models/" + "tower.rvt".
    f->cacheFolder = QDir(folder).absolutePath() + QLatin1Char('/');
    f->user = User(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Ann Tester"),
                   QStringLiteral("ann@example.com"), false);
    f->project = QUuid::createUuid();
    f->projectVersion = QUuid::createUuid();
    f->subProject = QUuid::createUuid();
    f->subProjectVersion = QUuid::createUuid();
    f->level1 = QUuid::createUuid();
    f->core = QUuid::createUuid();
    f->privateGroup = QUuid::createUuid();
    f->privateLink = QUuid::createUuid();
    f->unreachableStream = QUuid::createUuid();
    QDir().mkpath(f->cacheFolder + QStringLiteral("PersistenceManagerSQL"));
    QDir().mkpath(f->cacheFolder + QStringLiteral("logs"));
    // Creates models as well as models/options. The source files written at the end need both,
    // because QFile creates no missing folders.
    QDir().mkpath(f->cacheFolder + QStringLiteral("models/options"));
    f->session = std::make_unique<ModelExporterUI>(hostKind, QStringLiteral("3.10.7"), f->cacheFolder, f->user,
                                                   f->project);
    f->session->SetUpLogging();
    // The session keeps a pointer into the fixture. The fixture lives on the heap, so its address
    // survives the return, and progress is declared before session, so it is destroyed after it.
    f->session->SetProgressSink(&f->progress);
    PersistenceManager_SQL* manager = f->session->GetPersistenceManager();
    ProjectPersistence* projects = manager ? manager->GetProjectPersistence() : nullptr;
    AccessPersistence* access = manager ? manager->GetAccessPersistence() : nullptr;
    if (!projects || !access)
        return Fail(error, QStringLiteral("the cache has no project or access store")), nullptr;

    // Registers a stream under its key with a new id. The version stays null until the export loop
    // fills it in.
    auto stream = [&](const QString& key, const QString& sourceFile, const QUuid& fingerprint) {
        f->streams.insert(key, Stream{QUuid::createUuid(), QUuid(), fingerprint, sourceFile});
        return f->streams.value(key).id;
    };
    // One fingerprint for both option streams and, further down, for two files, so that the
    // fingerprint alone can't tell which option a file belongs to.
    const QUuid optionsPrint = QUuid::createUuid();
    stream(QStringLiteral("tower"), QStringLiteral("tower.rvt"), QUuid::createUuid());
    stream(QStringLiteral("annex"), QStringLiteral("annex.rvt"), QUuid::createUuid());
    stream(QStringLiteral("coreWalls"), QStringLiteral("core.rvt"), QUuid::createUuid());
    stream(QStringLiteral("optionA"), QStringLiteral("option-a.rvt"), optionsPrint);
    stream(QStringLiteral("optionB"), QStringLiteral("option-b.rvt"), optionsPrint);
    stream(QStringLiteral("shared"), QStringLiteral("shared.rvt"), QUuid::createUuid());

    // The sub-project and the project, each with its stored link set; the
    // project's version carries the structure.
    q4pb::Project sub;
    GuidHelper::ToProto(f->subProject, sub.mutable_id());
    GuidHelper::ToProto(f->subProjectVersion, sub.mutable_version());
    sub.set_name("Annex");
    q4pb::ProjectSGLinkSet* subLinks = sub.mutable_project_sg_link_set();
    // The root link set carries the project's own id as its group id, here and in the top project.
    GuidHelper::ToProto(f->subProject, subLinks->mutable_group_id());
    subLinks->set_name("Annex");
    // operator[] on a non-const QHash inserts an empty entry for an unknown key, so a misspelt key
    // here would link a null id and add a seventh stream to the export loop.
    AddLink(subLinks, f->streams[QStringLiteral("annex")].id, QStringLiteral("Annex Shell"));

    q4pb::Project top;
    GuidHelper::ToProto(f->project, top.mutable_id());
    GuidHelper::ToProto(f->projectVersion, top.mutable_version());
    top.set_name(projectName.toStdString());
    q4pb::ProjectSGLinkSet* links = top.mutable_project_sg_link_set();
    GuidHelper::ToProto(f->project, links->mutable_group_id());
    links->set_name(projectName.toStdString());
    AddLink(links, f->streams[QStringLiteral("tower")].id, QStringLiteral("Tower"));
    AddLink(links, f->streams[QStringLiteral("shared")].id, QStringLiteral("Shared"));
    // Neither this id nor privateLink is in streams, so nothing is exported for them; they exist
    // as links only.
    AddLink(links, f->unreachableStream, QStringLiteral("Unreachable"));
    q4pb::ProjectSGLinkSet* level1 = AddGroup(links, f->level1, QStringLiteral("Level 1"));
    AddLink(level1, f->streams[QStringLiteral("optionA")].id, QStringLiteral("Option A"));
    AddLink(level1, f->streams[QStringLiteral("optionB")].id, QStringLiteral("Option B"));
    q4pb::ProjectSGLinkSet* core = AddGroup(level1, f->core, QStringLiteral("Core"));
    AddLink(core, f->streams[QStringLiteral("coreWalls")].id, QStringLiteral("Core Walls"));
    q4pb::ProjectSGLinkSet* hidden = AddGroup(links, f->privateGroup, QStringLiteral("Private"));
    AddLink(hidden, f->privateLink, QStringLiteral("Private Link"));
    // The structure names exact versions, unlike the links: the top project's version at the root
    // and the sub-project's version as its one child.
    q4pb::ProjectStructureNode* node = top.mutable_project_structure_node();
    GuidHelper::ToProto(f->project, node->mutable_project_id());
    GuidHelper::ToProto(f->projectVersion, node->mutable_project_version());
    q4pb::ProjectStructureNode* child = node->add_child();
    GuidHelper::ToProto(f->subProject, child->mutable_project_id());
    GuidHelper::ToProto(f->subProjectVersion, child->mutable_project_version());

    // Each with its head version, as the desktop keeps it: the project
    // lists join the catalog on it.
    StreamPersistence* heads = manager->GetStreamPersistence();
    // The tuples hold pointers, so the messages aren't copied. The sub-project is stored before
    // the project that refers to it, and the first failing call skips the rest.
    for (const auto& [id, version, message] :
         {std::tuple{f->subProject, f->subProjectVersion, &sub}, std::tuple{f->project, f->projectVersion, &top}}) {
        if (!projects->StoreProject(id, version, *message, f->user, false, false).success ||
            !projects->AddProjectVersion(id, version, QUuid(), f->user).success || !heads ||
            !heads->SetStreamHead(id, version, f->user.firmId).success)
            return Fail(error, QStringLiteral("storing a project failed")), nullptr;
    }

    // Scopes: the user may do everything in both projects; "Core" is
    // read-only; "Private" and the unreachable stream name only a group the
    // user is not in.
    const QList<QUuid> me{f->user.userId};
    // A new id that belongs to no user made here. "Core" has it in the last list alone, which
    // withholds writing but leaves reading; "Private" and the unreachable stream have it in all
    // three.
    const QList<QUuid> others{QUuid::createUuid()};
    bool scoped = access->SetAccessScope(f->project, QUuid(), f->user.firmId, me, me, me).success &&
                  access->SetAccessScope(f->subProject, QUuid(), f->user.firmId, me, me, me).success &&
                  access->SetAccessScope(f->core, QUuid(), f->user.firmId, me, me, others).success &&
                  access->SetAccessScope(f->privateGroup, QUuid(), f->user.firmId, others, others, others).success &&
                  access->SetAccessScope(f->unreachableStream, QUuid(), f->user.firmId, others, others, others)
                      .success;
    if (!scoped)
        return Fail(error, QStringLiteral("setting the access scopes failed")), nullptr;

    // The streams' first versions, exported from their source files.
    for (auto it = f->streams.begin(); it != f->streams.end(); ++it) {
        ExportFileRecord record;
        record.path = f->cacheFolder + QStringLiteral("models/") + it->sourceFileName;
        record.hostModelId = it->fingerprint;
        record.units = QStringLiteral("feet");
        record.modelStreamId = it->id;
        // Only "annex" belongs to the sub-project; the other five streams are exported into the
        // top project.
        GuidHelper::ToProto(it.key() == QLatin1String("annex") ? f->subProject : f->project,
                            record.exportSettings.mutable_project_id());
        record.exportSettings.set_model_source_units("feet");
        // Runs after the defaults, so a caller can override them, and before Export, which then
        // leaves export parameters set here alone. An empty function is skipped.
        if (streamSettings)
            streamSettings(it.key(), record.exportSettings);
        QString failure;
        it->version = f->Export(record, QStringLiteral("Wall"), &failure);
        if (it->version.isNull())
            return Fail(error, QStringLiteral("exporting ") + it.key() + QStringLiteral(" failed: ") + failure),
                   nullptr;
    }

    // The host's files: one for each kind of row.
    auto file = [&](const QString& relative, const QUuid& fingerprint, const QString& units) {
        ExportFileRecord record;
        record.path = f->cacheFolder + QStringLiteral("models/") + relative;
        record.hostModelId = fingerprint;
        record.units = units;
        record.coordinateSystem = QStringLiteral("Project Base Point");
        QFile source(record.path);
        if (source.open(QIODevice::WriteOnly))
            source.write("source model " + relative.toUtf8());
        f->records << record;
    };
    file(QStringLiteral("tower.rvt"), f->streams[QStringLiteral("tower")].fingerprint, QStringLiteral("feet"));
    // Registered in meters while its stream was exported in feet, which gives one file whose units
    // differ from its stream's.
    file(QStringLiteral("annex.rvt"), f->streams[QStringLiteral("annex")].fingerprint, QStringLiteral("meters"));
    file(QStringLiteral("core.rvt"), f->streams[QStringLiteral("coreWalls")].fingerprint, QStringLiteral("feet"));
    // A fingerprint that no stream has; the next file has none at all.
    file(QStringLiteral("new-wing.rvt"), QUuid::createUuid(), QStringLiteral("feet"));
    file(QStringLiteral("sketch.rvt"), QUuid(), QStringLiteral("inches"));
    // Shares its fingerprint with both option streams but has the file name of neither. The next
    // one has the same fingerprint, and its name equals optionA's source file name.
    file(QStringLiteral("options.rvt"), optionsPrint, QStringLiteral("feet"));
    file(QStringLiteral("options/option-a.rvt"), optionsPrint, QStringLiteral("feet"));
    // Two files for one stream: both have the fingerprint of "shared", and neither is named
    // shared.rvt like its source file.
    file(QStringLiteral("shared-1.rvt"), f->streams[QStringLiteral("shared")].fingerprint, QStringLiteral("feet"));
    file(QStringLiteral("shared-2.rvt"), f->streams[QStringLiteral("shared")].fingerprint, QStringLiteral("feet"));
    return f;
}

}  // namespace ExportPanelFixture

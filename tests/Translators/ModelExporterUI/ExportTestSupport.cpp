/*
 * Builds a throwaway project cache for each test and hands out what tests need to export into it
 * and read back. The constructor prepares the folders, starts a session on them and then stores
 * the project through that session's own persistence manager, so the session exists before its
 * project does. Records, transactions and loads then share one random model stream id per cache. A
 * separate helper damages byte strings at random.
 */
#include "ExportTestSupport.h"

#include "AccessPersistence.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"

#include <QDir>

#include <gtest/gtest.h>

namespace ExportTest {

Cache::Cache(const QString& hostKind, bool linkStream)
    : user(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Ann Tester"), QStringLiteral("ann@example.com"),
           false)
{
    cacheFolder = directory.path() + QLatin1Char('/');
    QDir().mkpath(cacheFolder + QStringLiteral("PersistenceManagerSQL"));
    QDir().mkpath(cacheFolder + QStringLiteral("logs"));
    session = std::make_unique<ModelExporterUI>(hostKind, QStringLiteral("3.10.7"), cacheFolder, user, projectId);
    session->SetUpLogging();
    session->SetProgressSink(&progress);
    // The project's first version with its catalogue row and its place in
    // the version order; the stream is linked at its top (unless told not
    // to), and the user may write in the project.
    q4pb::Project project;
    GuidHelper::ToProto(projectId, project.mutable_id());
    GuidHelper::ToProto(projectVersion, project.mutable_version());
    project.set_name("Test Project");
    q4pb::ProjectSGLinkSet* links = project.mutable_project_sg_link_set();
    GuidHelper::ToProto(projectId, links->mutable_group_id());
    links->set_name("Test Project");
    if (linkStream) {
        q4pb::ProjectSGLink* link = links->add_link();
        GuidHelper::ToProto(modelStreamId, link->mutable_scene_graph_id());
        // The link sets no version, only this flag, so it needs no change when a test commits a
        // new one.
        link->set_use_latest(true);
        link->set_name("Tower");
    }
    GuidHelper::ToProto(projectId, project.mutable_project_structure_node()->mutable_project_id());
    GuidHelper::ToProto(projectVersion, project.mutable_project_structure_node()->mutable_project_version());
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    ProjectPersistence* projects = manager->GetProjectPersistence();
    projects->StoreProject(projectId, projectVersion, project, user, false, false);
    projects->AddProjectVersion(projectId, projectVersion, QUuid(), user);
    const QList<QUuid> me{user.userId};
    manager->GetAccessPersistence()->SetAccessScope(projectId, QUuid(), user.firmId, me, me, me);
}

Cache::~Cache()
{
    // The session holds a pointer to the progress sink and works on files in the temporary
    // directory, so it ends before either of them.
    session.reset();
}

ExportFileRecord Cache::Record(const QUuid& previous) const
{
    ExportFileRecord record;
    record.path = QStringLiteral("C:/models/tower.rvt");
    // Fixed because expected identifiers in the tests build on it: the mode 0 value for "Tür"
    // (Latin-1 bytes 54 fc 72) is this id with 0f1e2d xored to 5be25f.
    record.hostModelId = QUuid(0x0f1e2d3c, 0x4b5a, 0x6978, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0);
    record.units = QStringLiteral("meters");
    record.modelStreamId = modelStreamId;
    record.previousVersionId = previous;
    return record;
}

std::unique_ptr<ExportTransaction> Cache::Open(const ExportFileRecord& record, int mode) const
{
    // The transaction gets a bare session pointer, so it must be destroyed before the cache.
    return std::make_unique<ExportTransaction>(session.get(), record, mode);
}

QString Cache::Log() const
{
    QFile file(session->LogFilePath());
    // An unreadable log looks the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

std::unique_ptr<SceneGraphRootNode> Cache::Load(const QUuid& version) const
{
    auto root = std::make_unique<SceneGraphRootNode>();
    // A failed expectation doesn't stop the test, so the root is still returned.
    EXPECT_TRUE(session->GetPersistenceManager()
                    ->GetSceneGraphPersistence()
                    ->LoadSceneGraph(modelStreamId, version, root.get(), user.firmId, nullptr, nullptr)
                    .success);
    return root;
}

std::string Mutated(std::string bytes, std::mt19937& random)
{
    // The emptiness check also keeps the modulo below from dividing by zero once erasures use up a
    // short text.
    for (int k = 1 + int(random() % 3); k > 0 && !bytes.empty(); --k) {
        const size_t at = random() % bytes.size();
        switch (random() % 3) {
        // The drawn byte may equal the old one, so the result can match the input.
        case 0: bytes[at] = char(random()); break;
        case 1: bytes.erase(at, 1); break;
        default: bytes.insert(at, 1, char(random())); break;
        }
    }
    return bytes;
}

}  // namespace ExportTest

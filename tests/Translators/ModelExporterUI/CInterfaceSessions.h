#pragma once

// Exports through the exported C functions on a real cache, each in a
// session of its own (as a host that starts anew), and what the cache then
// holds: the stream's versions, the meshes a version stores and the meshes
// its objects name.

#include "CorvaneModelExporter.h"
#include "ExportTestSupport.h"
#include "ExportPanel.h"
#include "ModelExporterCInterface.h"

#include "MeshNode.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SessionCacheFolder.h"

#include "MeshData.pb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace CInterfaceSessions {

using namespace ModelExporterCInterface;

inline const char* const kPath = "C:/models/tower.rvt";
inline const double kNan = std::numeric_limits<double>::quiet_NaN();

inline CorvaneGuid G(uint32_t n)
{
    return FromQUuid(QUuid(n, 0x5151, 0x6262, 0x73, 0x84, 0x95, 0xa6, 0xb7, 0xc8, 0xd9, 0xea));
}

// An object below the stream's root, bound to the mesh.
inline void Object(uint32_t id, uint32_t mesh)
{
    createObject(G(id), u"Object");
    addObjectToParent(G(id), getModelId());
    setObjectWithMesh(G(id), G(mesh));
}

// A triangle mesh whose first corner is (x, y, 0), exported.
inline void Triangle(uint32_t mesh, double x, double y)
{
    const int32_t a = addVertex(G(mesh), x, y, 0), b = addVertex(G(mesh), 1, 0, 0), c = addVertex(G(mesh), 0, 1, 0);
    addTriangle(G(mesh), a, b, c);
    exportMesh(G(mesh));
}

// A grid of (n + 1)^2 points, two triangles a square: at 100,000 points or
// more it is split into parts.
inline void Grid(uint32_t mesh, int n)
{
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            addVertex(G(mesh), 0.1 * i, 0.1 * j, 0.01 * ((i * j) % 3));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int32_t k = i * (n + 1) + j;
            addTriangle(G(mesh), k, k + n + 1, k + 1);
            addTriangle(G(mesh), k + 1, k + n + 1, k + n + 2);
        }
    exportMesh(G(mesh));
}

// The files the host chose, exported as given: the stream and the previous
// version are the test's (the headless panel would match them itself).
class GivenRecordsPanel : public ExportPanel {
public:
    explicit GivenRecordsPanel(const QList<ExportFileRecord>& given) : records(given) {}
    const ExportFileRecord* FindRecord(const QString& path) const override
    {
        for (const ExportFileRecord& record : records)
            if (record.path == path)
                return &record;
        return nullptr;
    }
    void ShowAndActivate() override {}
    bool Run(QList<ExportFileRecord>& chosen) override
    {
        chosen = records;
        return true;
    }
    void SetProgressLabel(const QString&, const QString&) override {}
    void SetFileProgress(const QString&, int, int) override {}
    void IncrementFileProgress(const QString&) override {}
    bool IsStopped() const override { return false; }
    void FinishFileExport(const QString&, const QUuid&, bool) override {}
    void SetFileFailed(const QString&) override {}
    void FollowNewerVersion(const QString& path, const QUuid& version) override
    {
        for (ExportFileRecord& record : records)
            if (record.path == path)
                record.previousVersionId = version;
    }

private:
    QList<ExportFileRecord> records;
};

class Exports : public testing::Test {
protected:
    void SetUp() override
    {
        InstallSession(nullptr);  // the application object and the factory
        cache = std::make_unique<ExportTest::Cache>();
        cache->session.reset();
        logPath = cache->cacheFolder + "logs/TESTER.log";
        reader = SessionCacheFolder::Open(cache->cacheFolder);
        stream = QUuid();
    }
    void TearDown() override
    {
        deleteModelExporter();
        reader.reset();
        cache.reset();
    }

    QString Log() const
    {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    SceneGraphPersistence* Store() const { return reader->GetSceneGraphPersistence(); }
    QString StreamDatabasePath() const
    {
        return SessionCacheFolder::ManagerFolder(cache->cacheFolder) + QLatin1Char('/') +
               PersistenceManager_SQL::GetSceneGraphDatabaseName(stream);
    }
    QStringList Versions() const
    {
        QStringList versions;
        // The reader opens the stream's database only once an export made it.
        if (stream.isNull() || !QFile::exists(StreamDatabasePath()))
            return versions;
        QSqlQuery query(reader->GetSceneGraphDatabase(stream, cache->user.firmId).database);
        if (query.exec("SELECT version FROM SceneGraphInfo"))
            while (query.next())
                versions << query.value(0).toString();
        versions.sort();
        return versions;
    }

    struct Outcome {
        bool committed = false;
        QUuid version;    // the version stored, or null
        QString summary;  // the export's last "==== ... ====" line
    };
    // A session of its own (as a host that starts anew) whose panel holds
    // the file, to be exported on top of `previous`.
    void StartSession(const QUuid& previous)
    {
        auto session = std::make_unique<ModelExporterUI>("TESTER", "3.10.7", cache->cacheFolder, cache->user,
                                                         cache->projectId);
        session->SetUpLogging();
        session->SetProgressSink(&cache->progress);
        session->SetExportPanelFactory([](ModelExporterUI*, const QList<ExportFileRecord>& records) {
            return std::unique_ptr<ExportPanel>(new GivenRecordsPanel(records));
        });
        InstallSession(std::move(session));
        ShowFile(previous);
    }
    // The session's panel holds the file, to be exported on top of
    // `previous`.
    void ShowFile(const QUuid& previous)
    {
        ExportFileRecord record = cache->Record(previous);
        record.path = QString::fromLatin1(kPath);
        if (!stream.isNull())
            record.modelStreamId = stream;
        CurrentSession()->CreateExportPanel({record});
    }
    // One export of the file on top of `previous`, in a session of its own
    // or in the session of the export before.
    Outcome Export(const QUuid& previous, const std::function<void()>& send, bool newSession = true)
    {
        if (newSession)
            StartSession(previous);
        else
            ShowFile(previous);
        Outcome outcome;
        if (!openTransaction(kPath)) {
            ADD_FAILURE() << "openTransaction failed";
            return outcome;
        }
        stream = ToQUuid(getModelId());
        const QStringList before = Versions();
        send();
        outcome.committed = commitTransaction("");
        const QStringList after = Versions();
        for (const QString& v : after)
            if (!before.contains(v))
                outcome.version = QUuid(v);
        const QRegularExpression summary(QStringLiteral("==== (?!Starting)(.*) ===="));
        auto it = summary.globalMatch(Log());
        while (it.hasNext())
            outcome.summary = it.next().captured(1);
        return outcome;
    }
    // The stored mesh of the version, as the desktop would read it.
    bool StoredMesh(const QUuid& version, const QUuid& mesh, q4pb::MeshData* out = nullptr) const
    {
        q4pb::MeshData message;
        const bool found =
            Store()->LoadMeshDataById(stream, version, mesh, message, cache->user.firmId).success;
        if (out)
            *out = message;
        return found;
    }
    // The mesh each object of the version names (null: none), by object.
    QHash<QUuid, QUuid> ObjectMeshes(const QUuid& version) const
    {
        SceneGraphRootNode root;
        Store()->LoadSceneGraph(stream, version, &root, cache->user.firmId, nullptr, nullptr);
        QHash<QUuid, QUuid> meshes;
        std::vector<SceneGraphNode*> stack{&root};
        while (!stack.empty()) {
            SceneGraphNode* n = stack.back();
            stack.pop_back();
            if (n->NodeType() == SceneGraphNode::MESH_NODE)
                meshes.insert(n->GetGuid(), static_cast<MeshNode*>(n)->GetMeshDataGuid());
            for (SceneGraphNode* c : n->GetChildren())
                stack.push_back(c);
        }
        return meshes;
    }
    // The meshes the version's objects name.
    QSet<QUuid> BoundMeshes(const QUuid& version) const
    {
        QSet<QUuid> bound;
        for (const QUuid& mesh : ObjectMeshes(version))
            if (!mesh.isNull())
                bound.insert(mesh);
        return bound;
    }

    std::unique_ptr<ExportTest::Cache> cache;
    // The exported model stream (null before the first export).
    QUuid stream;
    std::unique_ptr<PersistenceManager_SQL> reader;
    QString logPath;
};

}  // namespace CInterfaceSessions

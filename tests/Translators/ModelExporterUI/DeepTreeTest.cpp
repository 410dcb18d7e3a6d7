// Deep object trees on a real cache: chains of 50,000 objects, each the
// only child of the one above, committed by a plain, an IFC and a NAVIS
// host, loaded back, exported again unchanged, and moved under a new
// object. The transactions run on a thread with a small stack, so that no
// step of the commit may descend the host's tree on the call stack.

#include "ExportTestSupport.h"

#include "MeshNode.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using ExportTest::Cache;

namespace {

constexpr int kLevels = 50000;
// Far below what a walk that recursed once per level would need at this
// depth, well above what the commit needs otherwise.
constexpr uint kStackBytes = 1024 * 1024;

QUuid LevelId(int n)
{
    return QUuid(uint(n), 0xdee9, 0x7ee5, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80);
}

QString LevelName(int n)
{
    return QStringLiteral("Level %1").arg(n);
}

const QUuid kMesh(0x6e5u, 0xdee9, 0x7ee5, 1, 2, 3, 4, 5, 6, 7, 8);
const QUuid kAnnex(0xa22e7u, 0xdee9, 0x7ee5, 1, 2, 3, 4, 5, 6, 7, 8);

// Levels carrying a tag ("Storey", their name) and a property (Identity,
// Mark, their name), which all properties being exported also makes the tag
// ("Mark", their name).
bool Marked(int n)
{
    return n == 1 || n == kLevels / 2 || n == kLevels;
}

struct Host {
    const char* kind;
    bool meshOnEveryLevel;  // else only the bottom level is bound to the mesh
};

// Runs `body` on a thread of its own with a small stack.
void OnSmallStack(const std::function<void()>& body)
{
    std::unique_ptr<QThread> thread(QThread::create(body));
    thread->setStackSize(kStackBytes);
    thread->start();
    ASSERT_TRUE(thread->wait(600000));
}

struct Outcome {
    QUuid version;
    QString error;
    QString summary;
};

// One export of the chain; with `annex` the chain's top is placed under a
// new object instead of the root.
Outcome ExportChain(Cache& cache, const Host& host, const QUuid& previous, bool annex = false)
{
    Outcome out;
    OnSmallStack([&] {
        ExportFileRecord record = cache.Record(previous);
        record.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
        auto t = cache.Open(record, QString::fromLatin1(host.kind).contains("NAVIS") ? 5 : 2);
        QUuid parent = cache.modelStreamId;
        if (annex) {
            t->CreateObject(kAnnex, "Annex");
            t->AddObjectToParent(kAnnex, parent);
            parent = kAnnex;
        }
        t->AddVertex(kMesh, 0, 0, 0);
        t->AddVertex(kMesh, 1, 0, 0);
        t->AddVertex(kMesh, 0, 1, 0);
        t->AddTriangle(kMesh, 0, 1, 2);
        t->ExportMesh(kMesh);
        for (int n = 1; n <= kLevels; ++n) {
            const QUuid id = LevelId(n);
            t->CreateObject(id, LevelName(n));
            t->AddObjectToParent(id, parent);
            if (host.meshOnEveryLevel || n == kLevels)
                t->SetObjectWithMesh(id, kMesh);
            if (Marked(n)) {
                t->AddTagToObject("Storey", LevelName(n), id);
                t->AddObjectProperty(id, "Identity", "Mark", LevelName(n));
            }
            parent = id;
        }
        t->Commit(QString());
        out.version = t->GetCommittedVersion();
        out.error = t->GetError();
        out.summary = t->GetSummary();
    });
    return out;
}

// One stored object of the expected chain.
struct Expected {
    QUuid id;
    QString name;
    bool mesh;
    QString mark;  // the value of its property and its two tags; empty: none
};

// The chain as the commit shapes it for the host.
QList<Expected> ExpectedChain(const Host& host, bool annex)
{
    QList<Expected> chain;
    if (annex)
        chain.append({kAnnex, "Annex", false, QString()});
    const QString kind = QString::fromLatin1(host.kind);
    if (kind.contains("NAVIS") && !host.meshOnEveryLevel) {
        // The whole single-child chain becomes its bottom object under the
        // top's id and name; the nearest tag and property of a name win.
        chain.append({LevelId(1), LevelName(1), true, LevelName(kLevels)});
        return chain;
    }
    for (int n = 1; n <= kLevels; ++n) {
        const QString mark = Marked(n) ? LevelName(n) : QString();
        chain.append({LevelId(n), LevelName(n), host.meshOnEveryLevel || n == kLevels, mark});
    }
    if (kind.contains("IFC") && !host.meshOnEveryLevel) {
        // The bottom object is merged into its parent, which has no
        // geometry of its own and holds only it.
        chain.removeLast();
        Expected& last = chain.last();
        last.name += QLatin1Char(' ') + LevelName(kLevels);
        last.mesh = true;
        last.mark = LevelName(kLevels);
    }
    return chain;
}

void ExpectStoredChain(Cache& cache, const QUuid& version, const QList<Expected>& chain)
{
    std::unique_ptr<SceneGraphRootNode> root = cache.Load(version);
    SceneGraphPersistence* store = cache.session->GetPersistenceManager()->GetSceneGraphPersistence();
    SceneGraphNode* node = root.get();
    for (int i = 0; i < chain.size(); ++i) {
        const Expected& e = chain[i];
        SCOPED_TRACE(e.name.toStdString());
        ASSERT_EQ(node->GetChildren().size(), 1);
        node = node->GetChildren().first();
        ASSERT_EQ(node->GetGuid(), e.id);
        EXPECT_EQ(node->GetName(), e.name);
        ASSERT_EQ(node->NodeType(), SceneGraphNode::MESH_NODE);
        EXPECT_EQ(static_cast<MeshNode*>(node)->GetMeshDataGuid(), e.mesh ? kMesh : QUuid());
        const QSet<InternedTag> tags = root->NodeTags().value(e.id);
        if (e.mark.isEmpty())
            EXPECT_TRUE(tags.isEmpty());
        else
            EXPECT_EQ(tags, (QSet<InternedTag>{InternedTag("Storey", e.mark), InternedTag("Mark", e.mark)}));
        if (e.mark.isEmpty() && i % 997 != 0)
            continue;  // unmarked objects: a sample is read
        QHash<QUuid, InternedProperty> properties;
        ASSERT_TRUE(store->GetObjectProperties(cache.modelStreamId, version, e.id, properties, cache.user.firmId)
                        .success);
        if (e.mark.isEmpty()) {
            EXPECT_TRUE(properties.isEmpty());
        } else {
            ASSERT_EQ(properties.size(), 1);
            EXPECT_EQ(properties.begin()->value.toString(), e.mark);
        }
    }
    EXPECT_TRUE(node->GetChildren().isEmpty());
}

}  // namespace

TEST(DeepTrees, ChainsCommitLoadBackAndExportUnchanged)
{
    const Host hosts[] = {
        {"TESTER", false},
        {"IFC", false},
        {"NAVIS", false},
        {"NAVIS", true},
    };
    for (const Host& host : hosts) {
        SCOPED_TRACE(std::string(host.kind) + (host.meshOnEveryLevel ? ", a mesh on every level" : ""));
        Cache cache(QString::fromLatin1(host.kind));
        const Outcome first = ExportChain(cache, host, QUuid());
        ASSERT_EQ(first.error, QString());
        ASSERT_FALSE(first.version.isNull());
        ExpectStoredChain(cache, first.version, ExpectedChain(host, false));

        const Outcome again = ExportChain(cache, host, first.version);
        EXPECT_EQ(again.error, QString());
        EXPECT_EQ(again.version, first.version);
        EXPECT_EQ(again.summary, "==== No changes ====");
        EXPECT_EQ(cache.Log().count("==== No changes ===="), 1);
    }
}

TEST(DeepTrees, ChainMovedUnderANewObject)
{
    const Host host{"TESTER", false};
    Cache cache;
    const Outcome first = ExportChain(cache, host, QUuid());
    ASSERT_EQ(first.error, QString());
    const Outcome moved = ExportChain(cache, host, first.version, true);
    ASSERT_EQ(moved.error, QString());
    ASSERT_FALSE(moved.version.isNull());
    EXPECT_NE(moved.version, first.version);
    ExpectStoredChain(cache, moved.version, ExpectedChain(host, true));
    // The version before the move is unchanged.
    ExpectStoredChain(cache, first.version, ExpectedChain(host, false));
}

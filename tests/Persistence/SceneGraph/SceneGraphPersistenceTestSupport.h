#pragma once

// A cache with the scene-graph module, and builders of stored versions: a
// random model written as its first version and random change sets as
// later versions, kept in memory beside what is stored.

#include <memory>
#include <random>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MeshNode.h"
#include "PersistenceManagerListener.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence_SQL.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphDiff.pb.h"

#include "DamagedRows.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace SceneGraphPersistenceTest {

// The manager creates the scene-graph module on demand through the module
// table that the "Persistence" library fills when the process loads.
struct Cache {
    Cache();
    explicit Cache(const QString& existingFolder);
    QString folder() const;
    SceneGraphPersistence_SQL* module() const;
    QSqlDatabase sceneGraphDb(const QUuid& id) const;

    std::unique_ptr<QTemporaryDir> directory;
    QString cacheFolder;
    std::unique_ptr<PersistenceManager_SQL> manager;
    QUuid firmId = QUuid::createUuid();
    QUuid projectId = QUuid::createUuid();
};

// Collects the items broadcast by the manager.
struct ItemCollector : PersistenceManagerListener {
    void ItemAdded(const PersistenceManagerItemInfo& item, PersistenceManager_SQL*) override { items << item; }
    void ItemRemoved(const PersistenceManagerItemInfo&, PersistenceManager_SQL*) override {}
    void ListenerEvent(int, PersistenceManager_SQL*, const QVariant&, bool) override {}
    void PayloadsStored() override {}
    QList<PersistenceManagerItemInfo> items;
};

// A header for (id, version) with the given previous version and counts.
q4pb::SceneGraphInfo MakeInfo(const QUuid& id, const QUuid& version, const QUuid& previous, int nodeLists,
                              int meshLists = 0, int propertyLists = 0);

// One model stream being written version by version.
class ModelWriter {
public:
    ModelWriter(SceneGraphPersistence_SQL* module, const Cache& cache, unsigned seed);
    ~ModelWriter();

    // Version 1: a random tree of `nodes` nodes (one chain when maxDepth is
    // at least `nodes`) using `meshes` meshes of 1,000 triangles.
    QUuid WriteFirstVersion(int nodes, int meshes = 0, int maxDepth = 8);
    // A later version changing about `fraction` of the nodes (updates,
    // additions, removals, transform changes).
    QUuid WriteChangedVersion(double fraction);
    // Writes `diffs` as the node lists of a new version (and mesh lists).
    QUuid WriteVersion(const QList<q4pb::SceneGraphDiff>& nodeDiffs, const QList<q4pb::SceneGraphDiff>& meshDiffs,
                       const QList<q4pb::SceneGraphDiff>& propertyDiffs = {});

    SceneGraphRootNode* root() const { return model.get(); }
    QUuid id() const { return modelId; }
    QUuid latest() const { return current; }
    QList<SceneGraphNode*> nodes() const;
    // Serialized bytes per diff list kept below this size.
    int listLimit = 4000000;

private:
    QUuid WriteVersionAs(const QUuid& version, const QList<q4pb::SceneGraphDiff>& nodeDiffs,
                         const QList<q4pb::SceneGraphDiff>& meshDiffs,
                         const QList<q4pb::SceneGraphDiff>& propertyDiffs);
    MeshNode* randomNode(const QString& name);
    SceneGraphPersistence_SQL* module;
    const Cache& cache;
    std::mt19937 random;
    std::unique_ptr<SceneGraphRootNode> model;
    QUuid modelId = QUuid::createUuid();
    QUuid current;
    QList<QUuid> meshIds;
    int serial = 0;
};

// The in-memory and the loaded tree differ: the first difference, else empty.
QString Difference(const SceneGraphNode* expected, const SceneGraphNode* loaded);

// An object-property diff of `type` for (object, property) with a
// "Dimensions/Width" record of `value`, naming `recordObject` (the object
// itself when null).
q4pb::SceneGraphDiff PropertyDiff(const QUuid& object, const QUuid& property, const QString& value, int type,
                                  const QUuid& recordObject = QUuid());

}  // namespace SceneGraphPersistenceTest

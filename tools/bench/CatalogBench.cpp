// The item catalog of a firm at size: 20 projects and 50,000 items of every
// kind (per project a version, 5 model-stream versions and 400 each of
// visibility states, document links, file infos, file chunks, junk and proxy
// sets; 2,000 firm-wide stashes, look libraries, looks, material infos,
// construction schedules and render requests), every item scoped, one in
// ten to a group the user is not in.
//
// - CollectAllItemsInProject cold (empty access caches) and warm, against
//   the same collection with an allow-all access module on the same cache.
//   Warm must cost at most 1.5 times allow-all.
//
// Best of three runs each; the collector's phase lines are printed as they
// come. Exit status 1 when the bound is missed.
//
//   CatalogBench

#include <cstdio>
#include <functional>

#include <google/protobuf/descriptor.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include "AccessPersistence_SQL.h"
#include "AllowAllAccess.h"
#include "DrawableFactory.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemCatalog.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"
#include "StoresTestSupport.h"

using Item = q4pb::PersistenceManagerItem;

namespace {

// A stored item of `type` with a complete message (junk: bytes).
bool store(PersistenceManager_SQL& manager, const User& user, int type, const QUuid& id, const QUuid& project,
           int sequence = -1, const QUuid& version = QUuid())
{
    q4pb::PersistenceManagerItemPayload p;
    Item* item = p.mutable_item();
    item->set_type(Item::ItemType(type));
    GuidHelper::ToProto(id, item->mutable_id());
    GuidHelper::ToProto(version, item->mutable_version());
    if (!project.isNull())
        GuidHelper::ToProto(project, item->mutable_project_id());
    item->set_sequence_num(sequence);
    if (type == Item::JUNK) {
        item->set_database_name(PersistenceManager_SQL::GetProjectDatabaseName(project).toStdString());
        p.set_junk("junk");
    } else {
        const google::protobuf::FieldDescriptor* field = p.GetDescriptor()->FindFieldByNumber(type);
        StoresTest::FillRequired(*p.GetReflection()->MutableMessage(&p, field));
    }
    return manager.StorePMItemPayload(p, user, false).success;
}

double bestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

int catalogItems(const q4pb::PersistenceManagerItemCatalog& catalog)
{
    int count = catalog.item_size();
    for (const q4pb::ProjectItemCatalog& project : catalog.project_catalog())
        count += project.item_size();
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);

    StoresTest::Cache cache;
    PersistenceManager_SQL& manager = *cache.manager;
    const User& user = cache.user;
    QList<QUuid> scoped;
    int stored = 0;
    int failed = 0;
    auto count = [&](bool ok, const QUuid& id) {
        ok ? ++stored : ++failed;
        scoped << id;
    };

    manager.startTransaction();
    ProjectPersistence* projects = manager.GetProjectPersistence();
    SceneGraphPersistence* sceneGraphs = manager.GetSceneGraphPersistence();
    for (int p = 0; p < 20; ++p) {
        const QUuid project = p == 0 ? cache.projectId : QUuid::createUuid();
        const QUuid version = QUuid::createUuid();
        q4pb::Project message;
        GuidHelper::ToProto(project, message.mutable_id());
        GuidHelper::ToProto(version, message.mutable_version());
        message.set_name(QStringLiteral("Project %1").arg(p).toStdString());
        count(projects->StoreProject(project, version, message, user, false, false).success &&
                  projects->AddProjectVersion(project, version, QUuid(), user).success,
              project);
        for (int s = 0; s < 5; ++s) {
            const QUuid stream = QUuid::createUuid();
            count(sceneGraphs
                      ->StoreSceneGraphInfo(project,
                                            SceneGraphPersistenceTest::MakeInfo(stream, QUuid::createUuid(), QUuid(), 0),
                                            cache.firmId, false)
                      .success,
                  stream);
        }
        for (int n = 0; n < 400; ++n)
            for (int type : {Item::VISIBILITY_STATE, Item::DOCUMENT_LINK, Item::FILE_INFO, Item::FILE_CHUNK,
                             Item::JUNK, Item::PROXY_SET}) {
                const QUuid id = QUuid::createUuid();
                if (type == Item::FILE_CHUNK)
                    count(store(manager, user, type, id, project, 0, QUuid::createUuid()), id);
                else
                    count(store(manager, user, type, id, project), id);
            }
    }
    for (int n = 0; n < 2000; ++n) {
        static const int kinds[] = {Item::STASH, Item::LOOK_LIBRARY, Item::LOOK, Item::MATERIAL_INFO,
                                    Item::CONSTRUCTION_SEQUENCE, Item::RENDER_REQUEST};
        const QUuid id = QUuid::createUuid();
        count(store(manager, user, kinds[n % 6], id, QUuid()), id);
    }
    // Every item scoped; one in ten to a group the user is not in.
    const QString strangers = QUuid::createUuid().toString();
    QSqlQuery insert(cache.firmDb());
    insert.prepare("INSERT INTO AccessScope (id, version, access_group_id_sync, access_group_id_read, "
                   "access_group_id_write) VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < scoped.size(); ++i) {
        const QString group = i % 10 == 9 ? strangers : user.userId.toString();
        insert.addBindValue(scoped[i].toString());
        insert.addBindValue(QUuid().toString());
        insert.addBindValue(group);
        insert.addBindValue(group);
        insert.addBindValue(group);
        insert.exec();
    }
    if (!manager.commitTransaction() || failed) {
        std::printf("setting up the firm failed (%d stores failed)\n", failed);
        return 1;
    }
    std::printf("firm: 20 projects, %d items stored\n", stored);

    AccessPersistence_SQL* access = static_cast<AccessPersistence_SQL*>(manager.GetAccessPersistence());
    int collected = 0;
    bool collectedOk = true;
    auto collect = [&](PersistenceManager_SQL& m) {
        q4pb::PersistenceManagerItemCatalog catalog;
        collectedOk = m.CollectAllItemsInProject(catalog, user, false).success && collectedOk;
        collected = catalogItems(catalog);
    };
    const double cold = bestOf(3, [&] { access->clearAllCaches(); }, [&] { collect(manager); });
    const int coldItems = collected;
    const double warm = bestOf(3, [] {}, [&] { collect(manager); });
    // The allow-all module has no access sets to give: its runs report that
    // failure, which says nothing about the collection.
    const bool realOk = collectedOk;

    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &AllowAllAccess::Create);
    double allowAll = 0;
    int allowAllItems = 0;
    {
        SceneGraphPersistenceTest::Cache reopened(cache.folder());
        allowAll = bestOf(3, [] {}, [&] { collect(*reopened.manager); });
        allowAllItems = collected;
    }
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &AccessPersistence_SQL::Create);

    const double ratio = warm / allowAll;
    const bool ok = ratio <= 1.5 && realOk;
    std::printf("\nCollectAllItemsInProject, %d items stored: cold %.4f s (%d items in the catalog), warm %.4f s, "
                "allow-all %.4f s (%d items); warm %.2f times allow-all (at most 1.5): %s%s\n",
                stored, cold, coldItems, warm, allowAll, allowAllItems, ratio, ok ? "ok" : "OVER",
                realOk ? "" : " (a collection failed)");
    return ok ? 0 : 1;
}

// The access checks at catalogue size: 2,000 model-stream versions (40
// streams of 50 versions in one project), 100,000 AccessScope rows, 200
// groups three deep (10, 40 and 150), the user in 20 of the deepest.
//
// - GetSceneGraphList at read level: cold (empty access caches, with the
//   access module's statement count) and warm, against an allow-all access
//   module on the same cache. Warm must cost at most 1.5 times allow-all.
// - GetAccessSetForUser cold against one scan of AccessScope: at most 3
//   times.
//
// Best of five runs each. Exit status 1 when a bound is missed.
//
//   AccessBench

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include "AccessPersistence_SQL.h"
#include "AllowAllAccess.h"
#include "AccessTestSupport.h"
#include "DateTimeHelper.h"
#include "DrawableFactory.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

using namespace AccessTest;

namespace {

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

bool report(const char* what, double measured, double reference, double bound)
{
    const double ratio = measured / reference;
    const bool ok = ratio <= bound;
    std::printf("%s: %.4f s against %.4f s, %.2f times (at most %.1f): %s\n", what, measured, reference, ratio, bound,
                ok ? "ok" : "OVER");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);

    AccessCache cache;
    SceneGraphPersistence_SQL* sg = cache.module();
    AccessPersistence_SQL* access = cache.access();
    const User user = cache.newUser();

    // Groups three deep; the user in 20 of the deepest.
    QList<QUuid> groups;
    for (int i = 0; i < 200; ++i)
        groups << QUuid::createUuid();
    cache.manager->startTransaction();
    for (int i = 10; i < 50; ++i)
        cache.addSubgroup(groups[i % 10], groups[i]);
    for (int i = 50; i < 200; ++i)
        cache.addSubgroup(groups[10 + i % 40], groups[i]);
    for (int i = 50; i < 70; ++i)
        cache.addMember(groups[i], user.userId);

    // 2,000 versions, each with a scope of its own naming one group; the
    // rest of the 100,000 rows are other items' scopes.
    QList<QPair<QUuid, QUuid>> versions;
    for (int stream = 0; stream < 40; ++stream) {
        const QUuid id = QUuid::createUuid();
        QUuid previous;
        for (int v = 0; v < 50; ++v) {
            const QUuid version = QUuid::createUuid();
            q4pb::SceneGraphInfo info = SceneGraphPersistenceTest::MakeInfo(id, version, previous, 0);
            DateTimeHelper::Convert(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(v), info.mutable_timestamp());
            sg->StoreSceneGraphInfo(cache.projectId, info, cache.firmId, false);
            versions << qMakePair(id, version);
            previous = version;
        }
    }
    QSqlQuery insert(cache.firmDb());
    insert.prepare("INSERT INTO AccessScope (id, version, access_group_id_sync, access_group_id_read, "
                   "access_group_id_write) VALUES (?, ?, ?, ?, ?)");
    for (int row = 0; row < 100000; ++row) {
        const bool version = row < versions.size();
        const QString group = groups[50 + row % 150].toString();
        insert.addBindValue(version ? versions[row].first.toString() : QUuid::createUuid().toString());
        insert.addBindValue(version ? versions[row].second.toString() : QUuid().toString());
        insert.addBindValue(group);
        insert.addBindValue(group);
        insert.addBindValue(group);
        insert.exec();
    }
    cache.manager->commitTransaction();

    bool ok = true;
    int listed = 0;
    auto list = [&] {
        QList<PersistenceManagerItemInfo> out;
        sg->GetSceneGraphList(out, user, 1, nullptr, nullptr, false, false, cache.projectId);
        listed = out.size();
    };
    const qint64 before = access->StatementCount();
    QElapsedTimer coldTimer;
    access->clearAllCaches();
    coldTimer.start();
    list();
    const double coldOnce = coldTimer.nsecsElapsed() / 1e9;
    const qint64 coldStatements = access->StatementCount() - before;
    const double cold = bestOf(5, [&] { access->clearAllCaches(); }, list);
    const double warm = bestOf(5, [] {}, list);
    std::printf("GetSceneGraphList, read level, %d of %d versions listed: cold %.4f s (first run %.4f s, %lld access "
                "statements), warm %.4f s\n",
                listed, static_cast<int>(versions.size()), cold, coldOnce, static_cast<long long>(coldStatements), warm);

    // The same listing with an allow-all module on the same cache.
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &AllowAllAccess::Create);
    double allowAll = 0;
    {
        SceneGraphPersistenceTest::Cache open(cache.folder());
        SceneGraphPersistence_SQL* openSg = open.module();
        auto listAll = [&] {
            QList<PersistenceManagerItemInfo> out;
            openSg->GetSceneGraphList(out, user, 1, nullptr, nullptr, false, false, cache.projectId);
        };
        allowAll = bestOf(5, [] {}, listAll);
    }
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &AccessPersistence_SQL::Create);
    ok = report("GetSceneGraphList warm against allow-all", warm, allowAll, 1.5) && ok;

    // The access set cold against one scan of the table.
    int pairs = 0;
    const double set = bestOf(5, [&] { access->clearAllCaches(); },
                              [&] {
                                  AccessSet accessSet;
                                  access->GetAccessSetForUser(accessSet, user, 1);
                                  pairs = accessSet.size();
                              });
    const double scan = bestOf(5, [] {}, [&] {
        QSqlQuery query(cache.firmDb());
        query.setForwardOnly(true);
        query.exec("SELECT id, version, access_group_id_read FROM AccessScope");
        int rows = 0;
        while (query.next())
            rows += query.value(2).toString().isEmpty() ? 0 : 1;
    });
    std::printf("GetAccessSetForUser cold: %d pairs\n", pairs);
    ok = report("GetAccessSetForUser cold against one scan of AccessScope", set, scan, 3.0) && ok;
    return ok ? 0 : 1;
}

// The cost of a project's link set over a long history: 2,000 versions with
// 5 link diffs each (three links added into groups, one link updated, one
// group renamed), no version holding a stored set.
//   - floor: reading and parsing the same diff lists from SQLite (every
//     version's GetProjectDiffListList),
//   - first: ComputeProjectSGLinkSet of the newest version (replays the
//     whole history and stores the set with the version),
//   - second: ComputeProjectSGLinkSet of the reloaded newest version (the
//     stored set is used as it is).
// Targets: first at most 3 times the floor; second at most 5% of the first.
//
//   LinkSetBench [--quick] [--folder DIR]
//
// --quick runs 200 versions; --folder keeps the cache in DIR.

#include <cstdio>
#include <cstring>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "CommandManager.h"
#include "DrawableFactory.h"
#include "GuidHelper.h"
#include "LinkCommandHelper.h"
#include "ProjectDiff_Link.pb.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;

namespace {

// Runs the work once and returns its wall time. The printed figures are therefore single samples,
// and what an earlier step left in the file or database caches counts in the later ones.
double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// Wraps one link change in the envelope the link set replay needs: a fresh diff id and the
// callback tag for the link command helper. The caller's function fills in the payload and runs
// before this returns, so the lambdas in main may capture loop variables by reference.
q4pb::ProjectDiff linkDiff(const std::function<void(q4pb::ProjectDiff_Link&)>& fill)
{
    q4pb::ProjectDiff diff;
    GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_project_diff_id());
    diff.set_kiv_command_callback(q4pb::ProjectDiff::LINK_COMMAND_HELPER);
    diff.set_summary_text("link change");
    fill(*diff.mutable_project_diff_link());
    return diff;
}

// The scene graph id is the caller's, while the version id is new on each call, so two links made
// for the same model differ even when their serial is the same.
q4pb::ProjectSGLink link(const QUuid& id, int serial)
{
    q4pb::ProjectSGLink l;
    GuidHelper::ToProto(id, l.mutable_scene_graph_id());
    GuidHelper::ToProto(QUuid::createUuid(), l.mutable_scene_graph_version());
    l.set_name(("Model " + std::to_string(serial)).c_str());
    return l;
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    QString folder;
    // An argument that is not recognised is passed over, and so is --folder when no value follows
    // it.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            folder = argv[++i];
    }
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // has to be set before that line.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    // Drops Qt's own log output, so that writing messages does not add to the timings. The results
    // go through printf and are not affected.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Declared before the cache, so it is destroyed after it: the databases are closed before the
    // folder is deleted. With --folder the temporary directory is still made but holds no cache.
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    const int versions = quick ? 200 : 2000;

    Cache cache(folder);
    ProjectPersistence_SQL* projects = cache.projects();
    // The four group ids are made once and shared by the whole history, so links from many
    // versions gather in the same groups.
    const QUuid groups[] = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    QList<QUuid> models;
    QUuid previous, newest;
    int serial = 0;
    for (int v = 0; v < versions; ++v) {
        const QUuid version = QUuid::createUuid();
        q4pb::Project project = MakeProject(cache.projectId, version);
        // Chains each version to the one before it. The first version has no predecessor, and its
        // field stays unset.
        if (!previous.isNull())
            GuidHelper::ToProto(previous, project.mutable_previous_version());
        projects->StoreProject(cache.projectId, version, project, cache.user, false, false);
        projects->AddProjectVersion(cache.projectId, version, QUuid(), cache.user);
        q4pb::ProjectDiffList list;
        GuidHelper::ToProto(cache.projectId, list.mutable_project_id());
        for (int k = 0; k < 3; ++k) {
            const QUuid id = QUuid::createUuid();
            models << id;
            // The call below raises serial before the next k, so the index moves by two within a
            // version. Version 0 uses groups 0, 2, 0; version 1 starts at serial 3 and uses 3, 1,
            // 3; version 2 uses 2, 0, 2; version 3 uses 1, 3, 1.
            const QUuid& group = groups[(serial + k) % 4];
            *list.add_diff() = linkDiff([&](q4pb::ProjectDiff_Link& l) {
                l.set_diff_type(q4pb::ProjectDiff_Link::ADD_LINK);
                *l.mutable_add_link()->mutable_link() = link(id, ++serial);
                // The id path and the name path run in parallel: the null id goes with the empty
                // name, the group's id with "Group". Both need the same number of entries in the
                // same order.
                GuidHelper::ToProto(QUuid(), l.mutable_add_link()->add_path());
                GuidHelper::ToProto(group, l.mutable_add_link()->add_path());
                *l.mutable_add_link()->add_name_path() = "";
                *l.mutable_add_link()->add_name_path() = "Group";
            });
        }
        const QUuid updated = models[serial * 7 % models.size()];
        *list.add_diff() = linkDiff([&](q4pb::ProjectDiff_Link& l) {
            // An update carries the new link and the one to restore on undo. Both hold the same
            // scene graph id; the names differ by one serial, in version 0 "Model 3" against
            // "Model 2".
            l.set_diff_type(q4pb::ProjectDiff_Link::UPDATE_LINK);
            *l.mutable_update_link()->mutable_link() = link(updated, serial);
            *l.mutable_update_link()->mutable_undo_link() = link(updated, serial - 1);
        });
        *list.add_diff() = linkDiff([&](q4pb::ProjectDiff_Link& l) {
            l.set_diff_type(q4pb::ProjectDiff_Link::RENAME_LINK_GROUP);
            // Takes the groups in turn. A group already has a link by the time its first rename
            // comes: groups 0 and 2 are filled in version 0, groups 1 and 3 in version 1.
            GuidHelper::ToProto(groups[v % 4], l.mutable_rename_link_group()->mutable_group_id());
            l.mutable_rename_link_group()->set_name(("Group " + std::to_string(v)).c_str());
            l.mutable_rename_link_group()->set_undo_name("Group");
        });
        projects->StoreProjectDiffList(cache.projectId, cache.projectId, version, list, 0, cache.user, false);
        previous = newest = version;
    }

    // The history query is part of the floor. The inner lambda is evaluated once, before the loop,
    // and the list it returns lives until the loop ends.
    const double floor = seconds([&] {
        for (const QUuid& version : [&] {
                 QList<QUuid> all;
                 projects->GetProjectVersionHistory(cache.projectId, newest, all, cache.user);
                 return all;
             }()) {
            QList<q4pb::ProjectDiffList> lists;
            projects->GetProjectDiffListList(cache.projectId, cache.projectId, version, lists, cache.user);
        }
    });

    CommandManager manager(cache.manager.get(), cache.user);
    LinkCommandHelper* helper = manager.GetLinkCommandHelper();
    q4pb::Project project;
    projects->LoadProject(cache.projectId, newest, project, cache.user);
    // The part of the first computation that looks for a stored set in the
    // earlier versions (each loaded and parsed).
    const double findSeconds = seconds([&] {
        // Has to run before the first computation, while no version holds a set, so that it walks
        // the same history. It is timed on its own and is not subtracted from the first figure.
        QUuid from;
        q4pb::ProjectSGLinkSet none;
        helper->FindLatestStoredSGLinkSet(project, from, none);
    });
    q4pb::ProjectSGLinkSet first;
    const double firstSeconds = seconds([&] { helper->ComputeProjectSGLinkSet(first, project); });
    // Loads the version again so that the second computation starts from what the first one
    // stored, not from the object in memory.
    projects->LoadProject(cache.projectId, newest, project, cache.user);
    q4pb::ProjectSGLinkSet second;
    const double secondSeconds = seconds([&] { helper->ComputeProjectSGLinkSet(second, project); });

    int linkCount = 0;
    // Counts the links that lie directly in a top-level group, which is where the diffs above put
    // them: three per version, so 6,000 are added over 2,000 versions.
    for (const q4pb::ProjectSGLinkSet& group : first.link_group())
        linkCount += group.link_size();
    // Compares the serialized bytes, which is stricter than comparing content: the same links in
    // another order count as different.
    const bool same = first.SerializeAsString() == second.SerializeAsString();
    std::printf("versions %d, links %d, groups %d, sets equal %s\n", versions, linkCount, first.link_group_size(),
                same ? "yes" : "NO");
    std::printf("floor (diff lists read and parsed) %.3f s\n", floor);
    std::printf("first ComputeProjectSGLinkSet      %.3f s  (%.2f x floor, target <= 3)\n", firstSeconds,
                firstSeconds / floor);
    std::printf("  of which the search for a stored set %.3f s\n", findSeconds);
    std::printf("second (set stored)                %.4f s  (%.2f%% of first, target <= 5%%)\n", secondSeconds,
                100 * secondSeconds / firstSeconds);
    // The limits are ratios, so they apply unchanged to --quick. With a floor of 1.0 s, a first
    // run of 2.5 s and a second of 0.1 s pass, as 0.1 is 4% of 2.5. Unequal sets fail whatever the
    // times are.
    const bool met = same && firstSeconds <= 3 * floor && secondSeconds <= 0.05 * firstSeconds;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    // The exit status carries the verdict, so a script can use it without reading the output.
    return met ? 0 : 1;
}

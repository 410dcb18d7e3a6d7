// Readiness of project versions whose history needs documents, asked of the
// real file-info store: ready and not-ready lists kept across listings and
// tests see what was stored or deleted since, a ready list open on one
// thread shares its answers only with that thread's tests, and a version
// order that cannot be read makes a version not ready.

#include <functional>

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include "AccessPersistence.h"
#include "FileInfo.pb.h"
#include "FileInfoPersistence.h"
#include "GuidHelper.h"
#include "PersistenceManagerItemInfo.h"
#include "Project.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Document.pb.h"
#include "ProjectPersistence.h"
#include "StoresTestSupport.h"

using namespace StoresTest;

namespace {

using Document = QPair<QUuid, QUuid>;

// Runs calls on a thread of its own, one at a time, each to its end.
class OtherThread {
public:
    OtherThread()
    {
        thread.start();
        context.moveToThread(&thread);
    }
    ~OtherThread()
    {
        thread.quit();
        thread.wait();
    }
    void Run(const std::function<void()>& call)
    {
        QMetaObject::invokeMethod(&context, call, Qt::BlockingQueuedConnection);
    }

private:
    QThread thread;
    QObject context;
};

q4pb::ProjectDiff addsDocument(const Document& document)
{
    q4pb::ProjectDiff diff;
    GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_project_diff_id());
    diff.set_kiv_command_callback(q4pb::ProjectDiff::TAG_COMMAND_HELPER);
    q4pb::ProjectDiff_Document* doc = diff.mutable_project_diff_document();
    doc->set_document_diff_type(q4pb::ProjectDiff_Document::ADD_DOCUMENTS_TO_LIBRARY);
    q4pb::DocIdVersion* entry = doc->add_doc_id_version();
    GuidHelper::ToProto(document.first, entry->mutable_doc_id());
    GuidHelper::ToProto(document.second, entry->mutable_doc_version());
    return diff;
}

class StoredDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every version of the project is readable by the firm.
        ASSERT_TRUE(cache.manager->GetAccessPersistence()
                        ->SetAccessScope(cache.projectId, QUuid(), cache.firmId, {cache.firmId}, {cache.firmId},
                                         {cache.firmId})
                        .success);
    }

    ProjectPersistence* projects() const { return cache.manager->GetProjectPersistence(); }

    // A version of the project in its order; with a document, its one diff
    // adds that document.
    QUuid version(const Document* document = nullptr, bool inOrder = true)
    {
        const QUuid v = QUuid::createUuid();
        q4pb::Project project;
        GuidHelper::ToProto(cache.projectId, project.mutable_id());
        GuidHelper::ToProto(v, project.mutable_version());
        project.set_name("Tower");
        project.set_num_project_diffs(document ? 1 : 0);
        EXPECT_TRUE(projects()->StoreProject(cache.projectId, v, project, cache.user, false, false).success);
        if (inOrder)
            EXPECT_TRUE(projects()->AddProjectVersion(cache.projectId, v, QUuid(), cache.user).success);
        if (document) {
            q4pb::ProjectDiffList list;
            GuidHelper::ToProto(cache.projectId, list.mutable_project_id());
            *list.add_diff() = addsDocument(*document);
            EXPECT_TRUE(
                projects()->StoreProjectDiffList(cache.projectId, cache.projectId, v, list, 0, cache.user, false).success);
        }
        return v;
    }

    void storeDocument(const Document& document)
    {
        q4pb::FileInfo info;
        FillRequired(info);
        GuidHelper::ToProto(document.first, info.mutable_id());
        GuidHelper::ToProto(document.second, info.mutable_version());
        const PersistenceManagerResult stored = cache.manager->GetFileInfoPersistence()->StoreFileInfo(
            document.first, document.second, cache.projectId, info, cache.user, false);
        ASSERT_TRUE(stored.success) << Why(stored);
    }

    // Four versions of which v0 and v2 add a document each, both stored.
    struct History {
        Document first, second;
        QUuid v2, v3;
    };
    History storedHistory()
    {
        History h{{QUuid::createUuid(), QUuid::createUuid()}, {QUuid::createUuid(), QUuid::createUuid()}, {}, {}};
        version(&h.first);
        version();
        h.v2 = version(&h.second);
        h.v3 = version();
        storeDocument(h.first);
        storeDocument(h.second);
        return h;
    }

    // The versions a listing with readiness finds, in catalogue order.
    QList<QUuid> listing(ProjectVersionList& ready, ProjectVersionList& notReady)
    {
        QList<PersistenceManagerItemInfo> items;
        ::testing::internal::CaptureStdout();
        const PersistenceManagerResult listed =
            projects()->GetProjectList(items, cache.user, 1, ready, notReady, nullptr, nullptr, false, QUuid());
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(listed.success) << Why(listed);
        QList<QUuid> versions;
        for (const PersistenceManagerItemInfo& item : items)
            versions << item.version;
        return versions;
    }
    QList<QUuid> newListing()
    {
        ProjectVersionList ready, notReady;
        return listing(ready, notReady);
    }

    bool ready(const QUuid& v, ProjectVersionList& readyList, ProjectVersionList& notReadyList, QString* lines = nullptr)
    {
        ModelStreamVersionList sceneGraphs;
        ::testing::internal::CaptureStdout();
        const bool answer =
            projects()->ProjectIsReadyToLoad(cache.projectId, v, cache.user, sceneGraphs, readyList, notReadyList);
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        if (lines)
            *lines = out;
        return answer;
    }
    bool readyWithNewLists(const QUuid& v)
    {
        ProjectVersionList readyList, notReadyList;
        return ready(v, readyList, notReadyList);
    }

    // The catalogue's mark of a version.
    QString marked(const QUuid& v) const
    {
        return Cell(cache.firmDb(), "SELECT ready_to_load FROM ProjectCatalog WHERE version = '" + v.toString() + "'");
    }

    Cache cache;
};

}  // namespace

TEST_F(StoredDocuments, ListsKeptAcrossListingsSeeADocumentStoredSince)
{
    const Document document{QUuid::createUuid(), QUuid::createUuid()};
    const QUuid v0 = version(&document);
    const QUuid v1 = version();
    ProjectVersionList kept, keptNotReady;
    EXPECT_EQ(listing(kept, keptNotReady), QList<QUuid>());
    EXPECT_EQ(marked(v0), "0");

    storeDocument(document);
    // The kept lists first: a new listing would mark both versions ready.
    const QList<QUuid> listed = listing(kept, keptNotReady);
    EXPECT_EQ(listed, (QList<QUuid>{v0, v1}));
    EXPECT_EQ(listed, newListing());
}

TEST_F(StoredDocuments, ListsKeptAcrossTestsSeeADocumentDeletedSince)
{
    const History h = storedHistory();
    const Document& first = h.first;
    const QUuid v2 = h.v2, v3 = h.v3;
    ProjectVersionList kept, keptNotReady;
    EXPECT_TRUE(ready(v3, kept, keptNotReady));
    EXPECT_EQ(marked(v3), "1");

    ASSERT_TRUE(cache.manager->GetFileInfoPersistence()->DeleteAllFileInfos(cache.projectId, cache.firmId).success);
    EXPECT_FALSE(readyWithNewLists(v2));
    QString lines;
    EXPECT_FALSE(ready(v2, kept, keptNotReady, &lines));
    EXPECT_TRUE(lines.contains("missing fileinfo - " + first.first.toString() + " - " + first.second.toString()))
        << lines.toStdString();
    EXPECT_EQ(marked(v2), "0");
    EXPECT_FALSE(projects()->GetProjectReadyToLoad(cache.projectId, v2, cache.firmId));
    // The same holds for a listing with the kept lists: v3 stays listed by
    // its mark, v2 is not.
    const QList<QUuid> listed = listing(kept, keptNotReady);
    EXPECT_EQ(listed, newListing());
    EXPECT_EQ(listed, QList<QUuid>{v3});
    EXPECT_EQ(marked(v2), "0");
}

TEST_F(StoredDocuments, AReadyListOpenOnOneThreadSharesItsAnswersWithThatThreadOnly)
{
    // The tests run while the ready list is open: on the thread that opened
    // it they work in its round (the answers of the first test hold, and v2
    // is marked at the commit); on another thread they form rounds of their
    // own and ask the store again, as new lists do.
    struct Case {
        const char* name;
        bool otherThread;
        bool v2WithKeptLists;
        const char* v2Mark;
    };
    const Case cases[] = {
        {"tests on the thread that opened the list", false, true, "1"},
        {"tests on another thread", true, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.projectId = QUuid::createUuid();
        SetUp();
        const History h = storedHistory();
        const QUuid v2 = h.v2, v3 = h.v3;

        OtherThread other;
        auto onTester = [&](const std::function<void()>& call) {
            if (c.otherThread)
                other.Run(call);
            else
                call();
        };
        projects()->BeginProjectReadyList();
        ProjectVersionList kept, keptNotReady;
        bool v3Ready = false, v2New = true, v2Kept = !c.v2WithKeptLists;
        onTester([&] { v3Ready = ready(v3, kept, keptNotReady); });
        ASSERT_TRUE(cache.manager->GetFileInfoPersistence()->DeleteAllFileInfos(cache.projectId, cache.firmId).success);
        onTester([&] {
            v2New = readyWithNewLists(v2);
            v2Kept = ready(v2, kept, keptNotReady);
        });
        const PersistenceManagerResult committed = projects()->CommitProjectReadyList();
        ASSERT_TRUE(committed.success) << Why(committed);

        EXPECT_TRUE(v3Ready);
        EXPECT_FALSE(v2New);
        EXPECT_EQ(v2Kept, c.v2WithKeptLists);
        EXPECT_EQ(marked(v3), "1");
        EXPECT_EQ(marked(v2), QString::fromLatin1(c.v2Mark));
        EXPECT_EQ(projects()->GetProjectReadyToLoad(cache.projectId, v2, cache.firmId), c.v2WithKeptLists);
    }
}

TEST_F(StoredDocuments, AVersionOrderThatCannotBeReadIsNotReady)
{
    struct Case {
        const char* name;
        bool inOrder;
        const char* damage;  // run on the project database first, or null
        bool expected;
        const char* line;  // a line the answer writes, or null
    };
    const Case cases[] = {
        {"an unreadable order", true, "ALTER TABLE ProjectVersion RENAME TO HiddenVersions", false,
         "Unable to read the version order of project "},
        {"a version without order rows", false, nullptr, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.projectId = QUuid::createUuid();
        SetUp();
        const QUuid v = version(nullptr, c.inOrder);
        if (c.damage)
            Exec(cache.projectDb(cache.projectId), c.damage);
        ProjectVersionList readyList, notReadyList;
        QString lines;
        EXPECT_EQ(ready(v, readyList, notReadyList, &lines), c.expected) << lines.toStdString();
        if (c.line)
            EXPECT_TRUE(lines.contains(c.line)) << lines.toStdString();
        EXPECT_EQ(marked(v), c.expected ? "1" : "0");
        EXPECT_EQ(projects()->GetProjectReadyToLoad(cache.projectId, v, cache.firmId), c.expected);
    }
}

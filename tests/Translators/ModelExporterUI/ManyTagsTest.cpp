// Tags sent through the exported functions on a real cache, as hosts send
// them: thousands of distinct names on one object, tags on many objects,
// the same tag twice, a value changed, values on a parent and its child,
// and tags removed and changed by the next export. While the transaction
// is open objectHasTagName answers for every name sent (and for none
// other); the stored version holds on each object exactly the last value
// of each name the object was given.

#include "CorvaneModelExporter.h"
#include "ExportTestSupport.h"
#include "ModelExporterCInterface.h"
#include "AccessPersistence.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMap>

#include <functional>
#include <map>
#include <vector>

using namespace ModelExporterCInterface;

namespace {

// Replays lists of tags through the exported functions and checks them twice: by objectHasTagName
// while the transaction is open, and by loading the version that the commit stored. A case yields
// one or more HostExport values, which Session::Send replays in order on one cache. After each,
// LatestVersion finds the new version and Differences compares it with ExpectedTags. The exported
// functions work on an installed session, so a Session must exist before anything is sent. Send
// and LatestVersion share this path, which makes a second export the next version of the same
// file.
const char* const kPath = "C:/models/parameters.rvt";

// The same index gives the same id in each export, so a later export addresses the objects of the
// earlier one. The index is added to the first field: object 2999 starts with 7a9a0bb7, still
// below the 7a9b ids that Send uses for the file and the mesh.
QUuid ObjectId(int k)
{
    return QUuid(uint32_t(0x7a9a0000u + uint32_t(k)), 0x1e2d, 0x3c4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4,
                 0xc3);
}

QString Name(int i)
{
    return QStringLiteral("Parameter %1").arg(i);
}

// Values repeat every 97 names, so "Parameter 3" and "Parameter 100" both hold "value 3".
// Neighbours always differ, even at the wrap from "value 96" to "value 0", which lets a case use
// Value(i + 1) as a changed value.
QString Value(int i)
{
    return QStringLiteral("value %1").arg(i % 97);
}

struct HostTag
{
    int object;
    QString name;
    QString value;
};

// One export: objects 0 .. objects - 1 under the root (or under the object
// `parents` names), the tags in call order.
struct HostExport
{
    int objects = 1;
    // Maps a child's index to its parent's; an object without an entry hangs under the model. Send
    // climbs this map until it finds no entry, so it must not contain a cycle.
    std::map<int, int> parents;
    std::vector<HostTag> tags;
};

// Per object, the value of each name: the last one it was given.
using Expected = std::map<int, QMap<QString, QString>>;

// Assignment overwrites, so call order decides: "value 3", "changed" and "changed again" for one
// name leave only the last. Inherited tags are not added, and an object without tags gets no
// entry, which is why callers use find.
Expected ExpectedTags(const HostExport& e)
{
    Expected expected;
    for (const HostTag& t : e.tags)
        expected[t.object][t.name] = t.value;
    return expected;
}

struct Session {
    Session()
    {
        InstallSession(nullptr);  // the application object and the drawable factory
        cache = std::make_unique<ExportTest::Cache>();
        // The session is moved out of the cache here, so the methods below reach it through
        // CurrentSession() and use the cache only for its project and user ids.
        InstallSession(std::move(cache->session));
    }
    ~Session()
    {
        // The exporter works on the cache's session, so it is deleted while the cache still
        // exists.
        deleteModelExporter();
        cache.reset();
    }
    // Returns a null id when no version is found. On success it also fills in the stream and sets
    // the access scope for it, so it is called before Differences loads that stream.
    QUuid LatestVersion(QUuid* stream)
    {
        QUuid version;
        PersistenceManager_SQL* manager = CurrentSession()->GetPersistenceManager();
        if (!manager->GetSceneGraphPersistence()->GetSceneGraphVersionsForSourceFile(
                cache->projectId, QFileInfo(kPath).fileName(), *stream, version, cache->user.firmId))
            return QUuid();
        const QList<QUuid> me{cache->user.userId};
        manager->GetAccessPersistence()->SetAccessScope(*stream, QUuid(), cache->user.firmId, me, me, me);
        return version;
    }
    // Sends the export; before the commit, objectHasTagName is asked of
    // every object for every name sent and for one never sent.
    bool Send(const HostExport& e)
    {
        addExportFile(kPath, FromQUuid(QUuid(0x7a9b0001u, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8)), "meters", nullptr);
        setupExportFiles();
        if (!openTransaction(kPath))
            return false;
        // One triangle serves as the mesh of all objects, which keeps the geometry small even with
        // 3,000 of them.
        const CorvaneGuid mesh = FromQUuid(QUuid(0x7a9b0002u, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8));
        addVertex(mesh, 0, 0, 0);
        addVertex(mesh, 1, 0, 0);
        addVertex(mesh, 0, 1, 0);
        addTriangle(mesh, 0, 1, 2);
        exportMesh(mesh);
        for (int k = 0; k < e.objects; ++k) {
            const CorvaneGuid id = FromQUuid(ObjectId(k));
            createObject(id, u"Element");
            auto parent = e.parents.find(k);
            addObjectToParent(id, parent == e.parents.end() ? getModelId() : FromQUuid(ObjectId(parent->second)));
            setObjectWithMesh(id, mesh);
        }
        // Tags are sent after all objects exist and strictly in list order, since the last value
        // of a name must win. The temporary UTF-16 strings live until the call returns, so their
        // pointers stay valid for it.
        for (const HostTag& t : e.tags)
            addTagToObject(t.name.toStdU16String().c_str(), t.value.toStdU16String().c_str(),
                           FromQUuid(ObjectId(t.object)));

        // The names that apply to each object: its own and its ancestors'.
        const Expected expected = ExpectedTags(e);
        QSet<QString> sent;
        for (const HostTag& t : e.tags)
            sent.insert(t.name);
        // Limits the output: after five wrong answers no further object is examined, though the
        // names of the current one are still finished.
        int wrong = 0;
        for (int k = 0; k < e.objects && wrong < 5; ++k) {
            QSet<QString> applying;
            // Starts at the object itself and climbs to the top. With "Level" on object 0, its
            // child 2 must answer true without any tag of its own, while object 0 must answer
            // false for the names given only to child 1.
            for (int n = k;;) {
                auto own = expected.find(n);
                if (own != expected.end())
                    for (const QString& name : own->second.keys())
                        applying.insert(name);
                auto parent = e.parents.find(n);
                if (parent == e.parents.end())
                    break;
                n = parent->second;
            }
            for (const QString& name : sent + QSet<QString>{QStringLiteral("Never sent")}) {
                const bool has = objectHasTagName(FromQUuid(ObjectId(k)), name.toStdU16String().c_str());
                if (has != applying.contains(name)) {
                    ++wrong;
                    ADD_FAILURE() << "objectHasTagName of object " << k << " for " << name.toStdString() << ": "
                                  << has;
                }
            }
        }
        // Wrong answers above are only recorded, so the commit still runs and the stored version
        // gets checked too.
        return commitTransaction("tags");
    }
    // Every difference between the stored tags of the objects and what
    // they were last given.
    QStringList Differences(const QUuid& stream, const QUuid& version, const HostExport& e)
    {
        SceneGraphRootNode root;
        const PersistenceManagerResult loaded =
            CurrentSession()->GetPersistenceManager()->GetSceneGraphPersistence()->LoadSceneGraph(
                stream, version, &root, cache->user.firmId, nullptr, nullptr);
        // A failed load is returned as a difference, so the caller's single check for an empty
        // list covers it.
        if (!loaded.success)
            return {QStringLiteral("load failed: ") + loaded.reason};
        QStringList out;
        const Expected expected = ExpectedTags(e);
        for (int k = 0; k < e.objects; ++k) {
            // Only the object's own tags are wanted. A parent's tag stored on its child as well
            // would be reported as held in excess.
            QSet<InternedTag> want;
            auto own = expected.find(k);
            if (own != expected.end())
                for (auto it = own->second.constBegin(); it != own->second.constEnd(); ++it)
                    want.insert(InternedTag(it.key(), it.value()));
            const QSet<InternedTag> stored = root.NodeTags().value(ObjectId(k));
            // Comparing in both directions finds extra and missing tags. A wrong value shows up
            // twice, once as held and once as lacking, because a tag is a name and value together.
            for (const InternedTag& tag : stored - want)
                out << QStringLiteral("object %1 holds %2").arg(k).arg(tag.ToString());
            for (const InternedTag& tag : want - stored)
                out << QStringLiteral("object %1 lacks %2").arg(k).arg(tag.ToString());
        }
        return out;
    }

    std::unique_ptr<ExportTest::Cache> cache;
};

HostExport OneObject(int names)
{
    HostExport e;
    for (int i = 0; i < names; ++i)
        e.tags.push_back({0, Name(i), Value(i)});
    return e;
}

}  // namespace

TEST(ManyTags, StoredAsSentAndAnswered)
{
    const struct {
        const char* name;
        // A function rather than a list, so the thousands of tags of a case are built only when
        // that case runs.
        std::function<std::vector<HostExport>()> exports;
    } cases[] = {
        {"5,000 tags on one object", [] { return std::vector<HostExport>{OneObject(5000)}; }},
        {"20,000 tags on one object", [] { return std::vector<HostExport>{OneObject(20000)}; }},
        {"tags on many objects",
         [] {
             HostExport e;
             e.objects = 3000;
             for (int k = 0; k < e.objects; ++k) {
                 e.tags.push_back({k, QStringLiteral("Category"), QStringLiteral("kind %1").arg(k % 5)});
                 e.tags.push_back({k, QStringLiteral("Status"), QStringLiteral("status %1").arg(k % 3)});
                 e.tags.push_back({k, QStringLiteral("Mark"), QStringLiteral("M-%1").arg(k)});
             }
             return std::vector<HostExport>{e};
         }},
        {"the same tag twice",
         [] {
             // Sends 33 tags of which 30 must remain, repeating one from the middle of the list
             // and the last one.
             HostExport e = OneObject(30);
             e.tags.push_back({0, Name(5), Value(5)});
             e.tags.push_back({0, Name(29), Value(29)});
             e.tags.push_back({0, Name(5), Value(5)});
             return std::vector<HostExport>{e};
         }},
        {"a value changed",
         [] {
             HostExport e = OneObject(30);
             e.tags.push_back({0, Name(3), QStringLiteral("changed")});
             e.tags.push_back({0, Name(29), QStringLiteral("changed")});
             e.tags.push_back({0, Name(3), QStringLiteral("changed again")});
             return std::vector<HostExport>{e};
         }},
        {"values on a parent and its child",
         [] {
             HostExport e;
             e.objects = 3;
             e.parents = {{1, 0}, {2, 0}};
             e.tags.push_back({0, QStringLiteral("Level"), QStringLiteral("1")});
             for (int i = 0; i < 30; ++i)
                 e.tags.push_back({1, Name(i), Value(i)});
             // The child's level ends equal to its parent's value. It must still be stored on the
             // child, as it was given there.
             e.tags.push_back({1, QStringLiteral("Level"), QStringLiteral("2")});
             e.tags.push_back({1, QStringLiteral("Level"), QStringLiteral("1")});
             return std::vector<HostExport>{e};
         }},
        {"tags removed and changed by the next export",
         [] {
             HostExport first = OneObject(1000);
             first.objects = 2;
             for (int i = 0; i < 40; ++i)
                 first.tags.push_back({1, Name(i), Value(i)});
             // On object 0 the first 500 names stay as they were, 500 to 749 change and 750 to 999
             // are gone. Object 1 loses names 0 to 19, and the rest move on by one, so "Parameter
             // 20" goes from "value 20" to "value 21".
             HostExport second;
             second.objects = 2;
             for (int i = 0; i < 750; ++i)
                 second.tags.push_back({0, Name(i), i < 500 ? Value(i) : QStringLiteral("changed")});
             for (int i = 20; i < 40; ++i)
                 second.tags.push_back({1, Name(i), Value(i + 1)});
             return std::vector<HostExport>{first, second};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own session and cache, so versions and tags of one case do not reach
        // the next.
        Session s;
        QUuid previous;
        for (const HostExport& e : c.exports()) {
            ASSERT_TRUE(s.Send(e));
            QUuid stream;
            const QUuid version = s.LatestVersion(&stream);
            ASSERT_FALSE(version.isNull());
            // A commit that left the earlier version as the latest would otherwise have its tags
            // compared with the wrong export. For the first export, previous is still null.
            ASSERT_NE(version, previous);
            previous = version;
            const QStringList differences = s.Differences(stream, version, e);
            EXPECT_TRUE(differences.isEmpty()) << differences.mid(0, 10).join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Tags refused for their length, sent through the exported functions on a
// real cache: a transaction warns of the first ones one by one and counts
// the others in one line at its commit, the version's description lists
// every one of them, and the session's log keeps its first lines.

#include "CorvaneModelExporter.h"
#include "ExportTestSupport.h"
#include "ModelExporterCInterface.h"
#include "AccessPersistence.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"

#include "SceneGraph.pb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <string>

using namespace ModelExporterCInterface;

namespace {

const char* const kPath = "C:/models/tags.rvt";
const QString kWarning = QStringLiteral("Tag not added (exceeds 255 characters): ");

CorvaneGuid G(uint32_t n)
{
    return FromQUuid(QUuid(n, 0x7a95, 0x4e11, 0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08));
}

// The value of the tag of object i: 300 characters, one value per object.
QString Value(int i)
{
    return QStringLiteral("%1").arg(i, 300, 10, QLatin1Char('0'));
}

// The tag's text form, as the warnings and the description write it.
QString TagText(int i)
{
    return QStringLiteral("[Comment | ") + Value(i) + QLatin1Char(']');
}

int FirstLineWith(const QStringList& lines, const QString& part)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(part))
            return i;
    return -1;
}

// The session of a fresh cache, installed as the C interface's session.
struct TagSession {
    TagSession()
    {
        InstallSession(nullptr);  // the application object and the drawable factory
        cache = std::make_unique<ExportTest::Cache>();
        logPath = cache->cacheFolder + "logs/TESTER.log";
        InstallSession(std::move(cache->session));
    }
    ~TagSession()
    {
        deleteModelExporter();
        cache.reset();
    }
    // Announces the file again, as a host does before each export: its
    // record then names the stream's latest version.
    void Announce()
    {
        addExportFile(kPath, G(1), "meters", nullptr);
        setupExportFiles();
    }
    // The stream's latest version; the user may then write to the stream,
    // so that the file's next announcement continues it.
    QUuid LatestVersion()
    {
        QUuid stream, version;
        PersistenceManager_SQL* manager = CurrentSession()->GetPersistenceManager();
        if (!manager->GetSceneGraphPersistence()->GetSceneGraphVersionsForSourceFile(
                cache->projectId, QFileInfo(kPath).fileName(), stream, version, cache->user.firmId))
            return QUuid();
        const QList<QUuid> me{cache->user.userId};
        manager->GetAccessPersistence()->SetAccessScope(stream, QUuid(), cache->user.firmId, me, me, me);
        return version;
    }
    QStringList LogLines() const
    {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))
                                              : QStringList();
    }
    // One export of `objects` objects under the root, all bound to one
    // mesh, object i tagged with tag i (`repeats` times each); with
    // `failed` the host logs an error before the commit.
    bool Export(int objects, int repeats, bool failed)
    {
        Announce();
        if (!openTransaction(kPath))
            return false;
        const CorvaneGuid mesh = G(0xffff);
        addVertex(mesh, 0, 0, 0);
        addVertex(mesh, 1, 0, 0);
        addVertex(mesh, 0, 1, 0);
        addTriangle(mesh, 0, 1, 2);
        exportMesh(mesh);
        for (int i = 0; i < objects; ++i) {
            const CorvaneGuid id = G(uint32_t(100 + i));
            createObject(id, u"Object");
            addObjectToParent(id, getModelId());
            setObjectWithMesh(id, mesh);
            const std::u16string value = Value(i).toStdU16String();
            for (int r = 0; r < repeats; ++r)
                addTagToObject(u"Comment", value.c_str(), id);
        }
        if (failed)
            logError("the host gave up");
        return commitTransaction("tags");
    }

    std::unique_ptr<ExportTest::Cache> cache;
    QString logPath;
};

}  // namespace

TEST(OverlongTags, FirstOnesWarnedTheOthersCountedAndAllListed)
{
    const struct {
        const char* name;
        int objects;
        int repeats;
        bool again;   // exported a second time, unchanged
        bool failed;  // the host logs an error before the (last) commit
        int warnings;
        const char* countLine;  // the commit's line (null: none)
        const char* outcome;
    } cases[] = {
        {"20,000 tags", 20000, 1, false, false, 20,
         "19980 further tags not added (exceeds 255 characters); the version's description lists them",
         "==== Added: "},
        {"as many as are warned of", 20, 1, false, false, 20, nullptr, "==== Added: "},
        {"one more", 21, 1, false, false, 20,
         "1 further tags not added (exceeds 255 characters); the version's description lists them", "==== Added: "},
        {"each tag given three times", 25, 3, false, false, 20,
         "5 further tags not added (exceeds 255 characters); the version's description lists them", "==== Added: "},
        {"unchanged re-export: warned again, nothing written", 25, 1, true, false, 20,
         "5 further tags not added (exceeds 255 characters); no version was written", "==== No changes ===="},
        {"failed commit", 25, 1, false, true, 20,
         "5 further tags not added (exceeds 255 characters); no version was written", "==== Failed ===="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TagSession s;
        if (c.again) {
            ASSERT_TRUE(s.Export(c.objects, c.repeats, false));
            ASSERT_TRUE(QFile::resize(s.logPath, 0));
        }
        const QUuid before = s.LatestVersion();
        EXPECT_EQ(s.Export(c.objects, c.repeats, c.failed), !c.failed);
        const QUuid version = s.LatestVersion();

        const QStringList lines = s.LogLines();
        int last = -1;  // the line of the last warning
        int warnings = 0;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(kWarning)) {
                ++warnings;
                last = i;
            }
        EXPECT_EQ(warnings, c.warnings);
        // The warnings keep their form: the opening characters and the length.
        const int first = FirstLineWith(lines, kWarning);
        ASSERT_GE(first, 0);
        EXPECT_TRUE(lines[first].endsWith(kWarning + TagText(0).left(255) + QChar(0x2026) +
                                          QStringLiteral(" (312 characters)")))
            << lines[first].toStdString();
        const QStringList countLines = lines.filter(QStringLiteral("further tags not added"));
        const int outcome = FirstLineWith(lines, QString::fromLatin1(c.outcome));
        ASSERT_GT(outcome, last);
        if (c.countLine) {
            ASSERT_EQ(countLines.size(), 1);
            EXPECT_TRUE(countLines[0].endsWith(c.countLine)) << countLines[0].toStdString();
            EXPECT_TRUE(countLines[0].contains(QStringLiteral(" WARN ")));
            // After the warnings, just before the outcome.
            EXPECT_EQ(lines.indexOf(countLines[0]), outcome - 1);
        } else {
            EXPECT_TRUE(countLines.isEmpty());
        }

        // The log did not roll over: the session's first lines are in it.
        EXPECT_FALSE(QFile::exists(s.logPath + ".1"));
        EXPECT_LT(QFileInfo(s.logPath).size(), 100 * 1024);
        if (!c.again) {
            EXPECT_EQ(lines.filter(QStringLiteral("==== Starting NEW Model Stream tags.rvt ====")).size(), 1);
        }

        if (c.failed || c.again) {
            EXPECT_EQ(version, before);
            continue;
        }
        // The version's description lists every tag not added, whole.
        ASSERT_FALSE(version.isNull());
        q4pb::SceneGraphInfo info;
        ASSERT_TRUE(CurrentSession()
                        ->GetPersistenceManager()
                        ->GetSceneGraphPersistence()
                        ->LoadSceneGraphInfo(CurrentSession()->GetExportFileRecord(kPath).modelStreamId, version,
                                             info, s.cache->user.firmId)
                        .success);
        const QString note = QString::fromStdString(info.revision_note());
        QString listed = QStringLiteral("\n\nTags skipped due to more than 255 characters:\n");
        for (int i = 0; i < c.objects; ++i)
            listed += TagText(i) + QLatin1Char('\n');
        EXPECT_TRUE(note.contains(listed));
        EXPECT_EQ(note.count(QStringLiteral("[Comment | ")), c.objects);
    }
}

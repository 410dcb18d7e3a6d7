// The command manager's undo/redo cache over a real project database and a
// private undo folder under a temporary folder of the test's own.

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CommandsTestSupport.h"
#include "JunkPersistence.h"
#include "ProjectDiff_SceneGraph.pb.h"
#include "ProjectPersistenceTestSupport.h"
#include "Workspace.pb.h"

using namespace CommandsTest;

namespace {

// Checks where a serialized undo item can be found: the manager's memory, which evicts the least
// recently used item at a byte capacity, then a file in the undo folder, then a junk row in the
// project database. Each test stores items under random keys, takes tiers away by eviction,
// deletion or a second manager, and reads back to see which tier still answers. The fixture
// redirects TMPDIR, and the undo folder path follows it, so the redirection must be in place
// before a manager is used. Other tests plant unusable folders and damaged files, or work with a
// null project id.
constexpr qint64 kCapacity = CommandManager::kUndoRedoCacheCapacity;

// An item whose serialized size is exactly `size` bytes.
q4pb::MainWindowState Item(qint64 size, char fill = 'a')
{
    q4pb::MainWindowState item;
    // Two bytes are allowed for the field's tag and length. Item(100) gets 98 payload bytes and is
    // right at once, since a length below 128 takes one byte.
    qint64 payload = size - 2;
    item.set_geometry_bytes(std::string(size_t(qMax<qint64>(payload, 0)), fill));
    // Longer payloads need a wider length prefix, so the payload shrinks until the total fits. For
    // Item(300), 298 payload bytes serialize to 301, and one step down to 297 gives 300.
    while (qint64(item.ByteSizeLong()) > size && payload > 0)
        item.set_geometry_bytes(std::string(size_t(--payload), fill));
    return item;
}

// The default argument is evaluated on each call, so two plain Key() calls share no id, not even
// the diff, and clearing one key's diff leaves the other key alone.
UndoRedoItemKey Key(const QUuid& diff = QUuid::createUuid())
{
    return {diff, QUuid::createUuid(), QUuid::createUuid()};
}

// The temporary folder pointed at a fresh directory while the fixture lives.
struct UndoCacheTest : ::testing::Test {
    // The old value is read in the initializer list, before the body overwrites the variable. The
    // members tmp and cache are also built before that, so they still see the old TMPDIR.
    UndoCacheTest() : previousTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        manager = std::make_unique<CommandManager>(cache.manager.get(), cache.user);
        manager->SetCurrentProjectId(cache.projectId);
    }
    ~UndoCacheTest() override
    {
        // The manager goes while TMPDIR still names the test's folder and while the cache it
        // points into is alive; only then is the variable put back.
        manager.reset();
        qputenv("TMPDIR", previousTmp);
    }
    // Database files in the cache folder, so that a test can compare the list before and after an
    // operation.
    QStringList projectFiles() const
    {
        return QDir(cache.cacheFolder).entryList({"Project_*"}, QDir::Files);
    }

    // Declaration order matters here: members are destroyed in reverse, so the manager goes before
    // the cache whose raw pointer it was given.
    QByteArray previousTmp;
    QTemporaryDir tmp;
    ProjectPersistenceTest::Cache cache;
    std::unique_ptr<CommandManager> manager;
};

}  // namespace

TEST_F(UndoCacheTest, TiersAnswerInOrder)
{
    struct Case {
        const char* what;
        // The fixture is passed in because the lambdas capture nothing. A failed ASSERT inside one
        // returns from that lambda alone, so the later cases still run.
        std::function<void(UndoCacheTest&)> run;
    };
    const Case cases[] = {
        {"memory hit",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey key = Key();
             // The last argument asks for a file as well. With false the item lives in memory
             // only, which the missing file on the next line confirms.
             ASSERT_TRUE(t.manager->SetUndoRedoItem(key, Item(100, 'm'), false));
             EXPECT_FALSE(QFile::exists(CommandManager::UndoRedoFilePath(key)));
             q4pb::MainWindowState out;
             ASSERT_TRUE(t.manager->GetUndoRedoItem(key, out));
             EXPECT_EQ(out.geometry_bytes(), Item(100, 'm').geometry_bytes());
             EXPECT_EQ(t.manager->UndoRedoMemoryBytes(), 100);
         }},
        {"an item of exactly the capacity empties the cache; one byte more is not kept",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey small = Key(), exact = Key(), over = Key();
             ASSERT_TRUE(t.manager->SetUndoRedoItem(small, Item(10), false));
             ASSERT_EQ(qint64(Item(kCapacity).ByteSizeLong()), kCapacity);
             // An item of exactly the capacity is accepted, but it leaves no room for even the 10
             // bytes already held, so the small item has to go.
             ASSERT_TRUE(t.manager->SetUndoRedoItem(exact, Item(kCapacity), false));
             EXPECT_FALSE(t.manager->UndoRedoItemInMemory(small));
             EXPECT_TRUE(t.manager->UndoRedoItemInMemory(exact));
             EXPECT_EQ(t.manager->UndoRedoMemoryBytes(), kCapacity);
             ASSERT_EQ(qint64(Item(kCapacity + 1).ByteSizeLong()), kCapacity + 1);
             // With no file requested, an item that memory refuses is kept nowhere, hence false.
             // The refusal must come before any eviction: the full-size item is still there
             // afterwards.
             EXPECT_FALSE(t.manager->SetUndoRedoItem(over, Item(kCapacity + 1), false));
             EXPECT_FALSE(t.manager->UndoRedoItemInMemory(over));
             EXPECT_TRUE(t.manager->UndoRedoItemInMemory(exact));
             // Too large for memory, still kept on disk.
             EXPECT_TRUE(t.manager->SetUndoRedoItem(over, Item(kCapacity + 1), true));
             q4pb::MainWindowState out;
             EXPECT_TRUE(t.manager->GetUndoRedoItem(over, out));
             EXPECT_EQ(qint64(out.ByteSizeLong()), kCapacity + 1);
         }},
        {"least recently used goes first; a read refreshes",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey a = Key(), b = Key(), c = Key();
             // Two thirds plus a third and 10 bytes overshoot the capacity, because the division
             // drops 2 bytes at most. Evicting one item is enough to make room: with a capacity of
             // 300, 100 + 100 + 110 is 310, and 210 after one eviction.
             const qint64 third = kCapacity / 3;
             t.manager->SetUndoRedoItem(a, Item(third), false);
             t.manager->SetUndoRedoItem(b, Item(third), false);
             q4pb::MainWindowState out;
             // This read makes b the least recently used item although a was stored first. Without
             // it a would be evicted.
             t.manager->GetUndoRedoItem(a, out);
             t.manager->SetUndoRedoItem(c, Item(third + 10), false);
             EXPECT_TRUE(t.manager->UndoRedoItemInMemory(a));
             EXPECT_FALSE(t.manager->UndoRedoItemInMemory(b));
             EXPECT_TRUE(t.manager->UndoRedoItemInMemory(c));
         }},
        {"file fallback after eviction",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey key = Key();
             ASSERT_TRUE(t.manager->SetUndoRedoItem(key, Item(500, 'f'), true));
             // A filler of the whole capacity pushes everything else out of memory. The assertion
             // after it makes sure that the read below cannot be a memory hit.
             t.manager->SetUndoRedoItem(Key(), Item(kCapacity), false);
             ASSERT_FALSE(t.manager->UndoRedoItemInMemory(key));
             q4pb::MainWindowState out;
             ASSERT_TRUE(t.manager->GetUndoRedoItem(key, out));
             EXPECT_EQ(out.geometry_bytes(), Item(500, 'f').geometry_bytes());
         }},
        {"junk drawer after ClearUndoRedoItems, then back in memory",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey key = Key();
             ASSERT_TRUE(t.manager->SetUndoRedoItem(key, Item(300, 'j'), true));
             // Persisting has to precede the clear, which drops both the memory copy and the file.
             // From then on the database row is the only source left.
             ASSERT_TRUE(t.manager->PersistUndoRedoItems(key));
             t.manager->ClearUndoRedoItems(key.diffId);
             EXPECT_FALSE(t.manager->UndoRedoItemInMemory(key));
             EXPECT_FALSE(QFile::exists(CommandManager::UndoRedoFilePath(key)));
             EXPECT_TRUE(t.manager->UndoRedoKeys().isEmpty());
             // The row is stored under (diff id, id XOR version).
             QByteArray row;
             EXPECT_TRUE(t.cache.manager->GetJunkPersistence()
                             ->LoadJunk(key.diffId, key.JunkVersion(), row, 1, t.cache.user, t.cache.projectId)
                             .success);
             q4pb::MainWindowState out;
             ASSERT_TRUE(t.manager->GetUndoRedoItem(key, out));
             EXPECT_EQ(out.geometry_bytes(), Item(300, 'j').geometry_bytes());
             // A hit in the database also refills memory, so a later read need not go back to the
             // row.
             EXPECT_TRUE(t.manager->UndoRedoItemInMemory(key));
         }},
        {"persist from the file when memory lost the item",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey key = Key();
             t.manager->SetUndoRedoItem(key, Item(200, 'p'), true);
             // The filler evicts the item, so PersistUndoRedoItems has to take the bytes from the
             // file.
             t.manager->SetUndoRedoItem(Key(), Item(kCapacity), false);
             ASSERT_TRUE(t.manager->PersistUndoRedoItems(key));
             // A second manager starts with empty memory. Once the file is removed below, only the
             // persisted row can supply the item.
             CommandManager fresh(t.cache.manager.get(), t.cache.user);
             fresh.SetCurrentProjectId(t.cache.projectId);
             QFile::remove(CommandManager::UndoRedoFilePath(key));
             q4pb::MainWindowState out;
             ASSERT_TRUE(fresh.GetUndoRedoItem(key, out));
             EXPECT_EQ(out.geometry_bytes(), Item(200, 'p').geometry_bytes());
         }},
        {"replacement under one key",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey key = Key();
             t.manager->SetUndoRedoItem(key, Item(100, '1'), true);
             t.manager->SetUndoRedoItem(key, Item(120, '2'), true);
             EXPECT_EQ(t.manager->UndoRedoKeys().size(), 1);
             // The old size must be subtracted on replacement: 120 bytes remain, not 100 + 120 =
             // 220. A wrong sum would cause evictions too early.
             EXPECT_EQ(t.manager->UndoRedoMemoryBytes(), 120);
             t.manager->ClearUndoRedoItems(QUuid::createUuid());  // another diff: nothing changes
             EXPECT_EQ(t.manager->UndoRedoKeys().size(), 1);
             // This manager has empty memory and the item was never persisted, so the answer comes
             // from the file. Reading the second value shows that the file was replaced too.
             CommandManager fresh(t.cache.manager.get(), t.cache.user);
             q4pb::MainWindowState out;
             ASSERT_TRUE(fresh.GetUndoRedoItem(key, out));
             EXPECT_EQ(out.geometry_bytes(), Item(120, '2').geometry_bytes());
         }},
        {"ids that XOR alike do not collide in memory or on disk",
         [](UndoCacheTest& t) {
             const QUuid diff = QUuid::createUuid(), id = QUuid::createUuid(), version = QUuid::createUuid();
             // Swapping id and version leaves their XOR unchanged, so both keys have the same
             // KeyText. Memory and file names therefore must tell the two ids apart by something
             // finer than that text.
             const UndoRedoItemKey one{diff, id, version}, other{diff, version, id};
             ASSERT_EQ(one.KeyText(), other.KeyText());
             // 76 is twice 38, the length of a QUuid's braced text.
             EXPECT_EQ(one.KeyText().size(), 76);
             t.manager->SetUndoRedoItem(one, Item(50, 'x'), true);
             t.manager->SetUndoRedoItem(other, Item(60, 'y'), true);
             EXPECT_EQ(t.manager->UndoRedoKeys().size(), 2);
             EXPECT_NE(CommandManager::UndoRedoFilePath(one), CommandManager::UndoRedoFilePath(other));
             q4pb::MainWindowState out;
             ASSERT_TRUE(t.manager->GetUndoRedoItem(one, out));
             EXPECT_EQ(out.geometry_bytes(), Item(50, 'x').geometry_bytes());
         }},
        {"an item held nowhere is not found and not stored",
         [](UndoCacheTest& t) {
             const UndoRedoItemKey key = Key();
             q4pb::MainWindowState out;
             EXPECT_FALSE(t.manager->GetUndoRedoItem(key, out));
             // With neither a memory copy nor a file there is nothing to write to the database, so
             // persisting reports failure.
             EXPECT_FALSE(t.manager->PersistUndoRedoItems(key));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with empty memory, so byte totals and key counts are its own. Files and
        // rows of earlier cases may remain, but random keys keep them from matching.
        manager = std::make_unique<CommandManager>(cache.manager.get(), cache.user);
        manager->SetCurrentProjectId(cache.projectId);
        c.run(*this);
    }
}

TEST_F(UndoCacheTest, SafeForms)
{
    const QString folder = CommandManager::UndoRedoFolderPath();
    EXPECT_TRUE(folder.startsWith(tmp.path() + "/corvanemodel-undo-"));
    const QString victimPath = tmp.path() + "/victim";
    const auto victim = [&] {
        QFile file(victimPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    };
    // True only if the file can be opened and still holds exactly the original text; a write that
    // followed a link would change it.
    const auto victimIntact = [&] {
        QFile file(victimPath);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "precious";
    };
    const auto fileOf = [](const UndoRedoItemKey& key) {
        QFile file(CommandManager::UndoRedoFilePath(key));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    // Truncating matters where the new content is shorter than the old. Callers read the old bytes
    // first, as arguments are evaluated before the file is reopened.
    const auto rewrite = [](const UndoRedoItemKey& key, const QByteArray& bytes) {
        QFile file(CommandManager::UndoRedoFilePath(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };

    struct Case {
        const char* what;
        // Prepares the folder or file; returns the key to read back.
        std::function<UndoRedoItemKey()> damage;
        // The expected result of a write to disk, and also whether the round must stay free of the
        // folder check below: an unusable folder has to be logged.
        bool folderUsable;
    };
    // The link to a directory comes first because it creates the victim file and directory. They
    // stay in place for the later rounds, which check them as well.
    const Case cases[] = {
        {"a link planted at the folder",
         [&] {
             victim();
             QDir(victimPath + "dir").removeRecursively();
             QDir().mkdir(victimPath + "dir");
             EXPECT_TRUE(QFile::link(victimPath + "dir", folder));
             return Key();
         },
         false},
        {"a folder of mode 0755",
         [&] {
             // The mode is set by an explicit chmod because the one mkdir leaves depends on the
             // process's umask.
             QDir().mkdir(folder);
             ::chmod(QFile::encodeName(folder).constData(), 0755);
             return Key();
         },
         false},
        {"a folder of another owner",
         [&] {
             QDir().mkdir(folder);
             ::chmod(QFile::encodeName(folder).constData(), 0700);
             // Only root can give a folder away. For another user it stays the user's own with
             // mode 0700, so the same case then expects an ordinary, usable folder.
             if (::getuid() == 0) {
                 EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
             }
             return Key();
         },
         ::getuid() != 0},
        {"a link planted at the file path",
         [&] {
             victim();
             const UndoRedoItemKey key = Key();
             // The folder itself is acceptable here; only the item's path is a link. The write
             // must replace the link instead of writing through it into the victim.
             QDir().mkdir(folder);
             ::chmod(QFile::encodeName(folder).constData(), 0700);
             EXPECT_TRUE(QFile::link(victimPath, CommandManager::UndoRedoFilePath(key)));
             return key;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A link is removed first, as QFile::remove unlinks the link itself and fails on a
        // directory. The recursive removal then deals with a real folder and does not reach
        // through a link into its target.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        MessageLog log;
        manager = std::make_unique<CommandManager>(cache.manager.get(), cache.user);
        const UndoRedoItemKey key = c.damage();
        // When a file is requested, the result follows the file: 80 bytes would fit in memory, yet
        // an unusable folder gives false.
        const bool written = manager->SetUndoRedoItem(key, Item(80, 's'), true);
        EXPECT_EQ(written, c.folderUsable);
        // A second write to the same folder; its result is not checked. It is here so that the
        // count of one message below proves that the warning is not repeated.
        manager->SetUndoRedoItem(Key(), Item(10), true);
        EXPECT_TRUE(victimIntact());
        EXPECT_TRUE(QDir(victimPath + "dir").isEmpty());
        if (!c.folderUsable) {
            EXPECT_EQ(log.containing("undo folder").size(), 1);
        } else {
            EXPECT_FALSE(QFileInfo(CommandManager::UndoRedoFilePath(key)).isSymLink());
        }
        ASSERT_NO_FATAL_FAILURE();
    }

    // Damaged and foreign files count as absent and are removed.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    manager = std::make_unique<CommandManager>(cache.manager.get(), cache.user);
    manager->SetCurrentProjectId(cache.projectId);
    struct Damage {
        const char* what;
        std::function<void(const UndoRedoItemKey&)> apply;
        // The file stays intact and is read back as a different message type, so the mismatch of
        // type is the only reason to reject it.
        bool readAsOtherType;
    };
    const Damage damages[] = {
        {"truncated", [&](const UndoRedoItemKey& k) { rewrite(k, fileOf(k).left(fileOf(k).size() - 5)); }, false},
        {"header only", [&](const UndoRedoItemKey& k) { rewrite(k, fileOf(k).left(6)); }, false},
        {"bit flipped in the payload",
         [&](const UndoRedoItemKey& k) {
             QByteArray bytes = fileOf(k);
             // One bit changes and the length does not, so a size check would miss it, and
             // protobuf still parses a bytes field with a different byte in it.
             bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x04);
             rewrite(k, bytes);
         },
         false},
        {"raw message without header", [&](const UndoRedoItemKey& k) {
             rewrite(k, QByteArray::fromStdString(Item(80, 's').SerializeAsString()));
         }, false},
        {"another type", [](const UndoRedoItemKey&) {}, true},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const UndoRedoItemKey key = Key();
        ASSERT_TRUE(manager->SetUndoRedoItem(key, Item(80, 's'), true));
        // A fresh diff id matches no stored item, so this key's file survives to be damaged.
        manager->ClearUndoRedoItems(QUuid::createUuid());
        // The first manager still holds the item in memory, so a separate one does the reading.
        // Nothing was persisted either, which leaves the damaged file as the only candidate.
        CommandManager reader(cache.manager.get(), cache.user);
        reader.SetCurrentProjectId(cache.projectId);
        d.apply(key);
        bool found;
        if (d.readAsOtherType) {
            q4pb::PD_CreateNormals::NormalSet other;
            found = reader.GetUndoRedoItem(key, other);
        } else {
            q4pb::MainWindowState out;
            found = reader.GetUndoRedoItem(key, out);
        }
        EXPECT_FALSE(found);
        EXPECT_FALSE(QFile::exists(CommandManager::UndoRedoFilePath(key)));
    }
}

TEST_F(UndoCacheTest, NullProjectLeavesNoNewDatabase)
{
    manager->SetCurrentProjectId(QUuid());
    // Listed after the null project is set, so the comparison at the end covers just the store,
    // persist, clear and read.
    const QStringList before = projectFiles();
    const UndoRedoItemKey key = Key();
    ASSERT_TRUE(manager->SetUndoRedoItem(key, Item(40), false));
    MessageLog log;
    EXPECT_FALSE(manager->PersistUndoRedoItems(key));
    EXPECT_EQ(log.containing("PersistUndoRedoItems").size(), 1);
    // Clearing the memory copy forces the read below past memory and file to the database tier,
    // where a null project could otherwise lead to a new database.
    manager->ClearUndoRedoItems(key.diffId);
    q4pb::MainWindowState out;
    EXPECT_FALSE(manager->GetUndoRedoItem(key, out));
    EXPECT_EQ(projectFiles(), before);
    // A null QUuid's text begins with these digits. The whole folder is searched, so a file named
    // after the null id is noticed even without the Project_ prefix.
    EXPECT_FALSE(QDir(cache.cacheFolder).entryList().join(' ').contains("00000000-0000"));
}

// The document cache: the running checksum, the chunk reader, the file-type
// and extension tables, storing a file, and the firm-directory step from 6
// to 7 that moves rendered images into the cache.

#include <QBuffer>
#include <QFile>

#include "AccessPersistence.h"
#include "ChunkChecksum.h"
#include "FileChunk.pb.h"
#include "FileInfo.pb.h"
#include "FileManager.h"
#include "FirmDirectoryTestSupport.h"
#include "GuidHelper.h"
#include "Msg_RenderRequest.pb.h"
#include "OldCacheLayoutTypes.h"
#include "ProtoParse.h"
#include "SequentialChunkReader.h"
#include "User.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// Equal to the reader's default chunk size, so kMiB and kMiB + 1 sit on either side of the border
// between one chunk and two.
const int kMiB = 1048576;

// Repeatable content whose i / 251 term keeps it from repeating every 256 bytes: byte 0 is 0,
// while byte 256 is (1792 + 1) & 0xff = 1. Chunks that were swapped or shifted would therefore
// change the joined result.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Replaces any earlier content, and the QFile closes on return, so callers can read the file at
// once. A failed ASSERT leaves only this helper; the calling test is marked failed but goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Folds everything in one call, which gives the reference value for data that was folded chunk by
// chunk.
uint64_t checksumOf(const QByteArray& bytes)
{
    ChunkChecksum checksum;
    checksum.Fold(bytes.constData(), bytes.size());
    return checksum.Value();
}

// A device that hands out at most `step` bytes per read and never reports
// its end: a file that is still being written.
class TrickleDevice : public QIODevice {
public:
    explicit TrickleDevice(qint64 step) : step(step) {}
    bool isSequential() const override { return true; }
    // A sequential QIODevice with nothing buffered would report its end by default. Answering
    // false is what makes a short read look like a file that is still growing.
    bool atEnd() const override { return false; }

protected:
    // Returns fewer bytes than asked for whenever maxSize exceeds step: with a step of 10, a
    // request for 64 yields 10.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(step, maxSize);
        std::fill(data, data + n, 'x');
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 step;
};

// The database of the null project id, where the documents stored in these tests end up.
QString nullProjectDatabase(const Cache& cache)
{
    return cache.path(PersistenceManager_SQL::GetProjectDatabaseName(QUuid()));
}

}  // namespace

TEST(DocumentCache, ChecksumFoldsBytesByTheirFileOffset)
{
    // The first byte goes to the lowest place: 'a' is 0x61, 'b' is 0x62 shifted by 8 bits and 'c'
    // is 0x63 shifted by 16, together 0x636261. No bytes at all give 0.
    EXPECT_EQ(checksumOf("abc"), 0x636261u);
    EXPECT_EQ(checksumOf(""), 0u);
    // Across chunks the position carries on: "ab" then "c" is "abc".
    ChunkChecksum split;
    split.Fold("ab", 2);
    split.Fold("c", 1);
    EXPECT_EQ(split.Value(), 0x636261u);
    // Nine bytes: the ninth folds onto the first.
    EXPECT_EQ(checksumOf(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x10", 9)), 0x0807060504030211u);
    // Folding a chunk message takes its chunk_bytes, so the result matches the raw bytes: 6513249
    // is 0x636261 in decimal.
    q4pb::FileChunk chunk;
    chunk.set_chunk_bytes("abc");
    ChunkChecksum fromChunk;
    fromChunk.Fold(chunk);
    EXPECT_EQ(fromChunk.Value(), 6513249u);
}

TEST(DocumentCache, ReaderCutsFilesIntoMarkedChunks)
{
    struct SizeCase {
        int size;
        std::vector<int> chunkSizes;
    };
    // The border cases: an empty file yields no chunk at all, a file of exactly one chunk yields
    // no empty second one, and one byte more yields a second chunk of size 1.
    const QList<SizeCase> cases = {{0, {}}, {3, {3}}, {kMiB, {kMiB}}, {kMiB + 1, {kMiB, 1}}};
    QTemporaryDir directory;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = directory.filePath(QString::number(c.size));
        const QByteArray content = pattern(c.size);
        writeFile(path, content);
        const QUuid transfer = QUuid::createUuid();
        SequentialChunkReader reader(path, SequentialChunkReader::kDefaultChunkSize, transfer);
        std::vector<q4pb::FileChunk> chunks;
        // The chunk is cleared between reads so that no field of the previous one lingers. The
        // loop ends both at the end of the file and on an error, which is why failed() is checked
        // right after it.
        for (q4pb::FileChunk chunk; reader.ReadSequentialChunk(chunk); chunk.Clear())
            chunks.push_back(chunk);
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(reader.bytesRead(), uint64_t(c.size));
        // Must stop the test on a mismatch, because the loop below indexes chunkSizes by the
        // chunk's position.
        ASSERT_EQ(chunks.size(), c.chunkSizes.size());
        QByteArray joined;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const q4pb::FileChunk& chunk = chunks[i];
            const bool last = i + 1 == chunks.size();
            EXPECT_EQ(int(chunk.chunk_bytes().size()), c.chunkSizes[i]);
            EXPECT_EQ(chunk.sequence_num(), i);
            EXPECT_EQ(chunk.chunk_index_remove_me(), i);
            // The transfer id passed to the reader is repeated in every chunk under both id
            // fields, while the version stays null.
            EXPECT_EQ(GuidHelper::FromProto(chunk.id()), transfer);
            EXPECT_EQ(GuidHelper::FromProto(chunk.transfer_id_remove_me()), transfer);
            EXPECT_TRUE(GuidHelper::FromProto(chunk.version()).isNull());
            // Only the final chunk is marked as last and carries a checksum. For a file of exactly
            // kMiB that is already the first chunk, so the reader has to notice the end while
            // filling it.
            EXPECT_EQ(chunk.is_last_remove_me(), last);
            EXPECT_EQ(chunk.has_checksum_remove_me(), last);
            // IsInitialized() is true only when all required fields are set, without which the
            // message could not be serialized properly.
            EXPECT_TRUE(chunk.IsInitialized());
            joined += QByteArray::fromStdString(chunk.chunk_bytes());
        }
        EXPECT_EQ(joined, content);
        // An empty file has no chunk that could carry a checksum. Otherwise the last chunk holds
        // the sum over the whole file: for kMiB + 1 bytes it covers both chunks, not just the
        // final byte.
        if (!chunks.empty()) {
            EXPECT_EQ(chunks.back().checksum_remove_me(), checksumOf(content));
        }
    }
}

TEST(DocumentCache, ReaderStopsOnAShortReadBeforeTheEnd)
{
    auto device = std::make_unique<TrickleDevice>(10);
    // The reader takes ownership of the device. The chunk size of 64 is above the device's step of
    // 10, so the very first read falls short.
    SequentialChunkReader reader(std::move(device), 64);
    q4pb::FileChunk chunk;
    EXPECT_FALSE(reader.ReadSequentialChunk(chunk));
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(),
              QStringLiteral("ReadSequentialChunk() read less than chunkSize bytes but eof has not been reached."));
    // It stays stopped.
    EXPECT_FALSE(reader.ReadSequentialChunk(chunk));

    // A path that cannot be opened shows up as a failed first read with failed() set, not as an
    // empty file, which would also return false but without the failure.
    SequentialChunkReader missing(QStringLiteral("/nonexistent/file"));
    EXPECT_FALSE(missing.ReadSequentialChunk(chunk));
    EXPECT_TRUE(missing.failed());
}

TEST(DocumentCache, FileTypesAndCacheExtensions)
{
    // Only the text after the last dot of the file name counts, in any case: "x.tar.PDF" is 1,
    // while the dot in "dir.pdf/file" belongs to a directory and gives 0. Unknown or absent
    // suffixes give 0 as well.
    const QList<QPair<QString, int>> types = {
        {"a.pdf", 1},  {"a.XLS", 2},      {"a.xlsx", 2},  {"a.rvt", 50}, {"a.dwg", 51},    {"a.png", 30},
        {"a.jpg", 31}, {"photo.JPEG", 31}, {"a.doc", 3},   {"a.docx", 3}, {"a.xml", 4},     {"a.txt", 5},
        {"a.nwc", 53}, {"a.nwd", 54},     {"a.fbx", 0},   {"a.las", 0},  {"README", 0},    {"dir.pdf/file", 0},
        {"x.tar.PDF", 1}};
    for (const auto& c : types)
        EXPECT_EQ(FileManager::FileTypeFromSuffix(c.first), c.second) << c.first.toStdString();

    // These rules differ from the type table, so neither can be derived from the other. "mypdf"
    // matches without a dot, "a.JPEG" is shortened to ".jpg", and "a.docx" gets no extension
    // although its type is the same as that of "a.doc".
    const QList<QPair<QString, QString>> extensions = {
        {"a.pdf", ".pdf"}, {"a.xls", ".xls"},  {"a.xlsx", ".xlsx"}, {"a.rvt", ".rvt"}, {"a.dwg", ".dwg"},
        {"a.PNG", ".png"}, {"a.jpg", ".jpg"},  {"a.JPEG", ".jpg"},  {"a.doc", ".doc"}, {"a.docx", ""},
        {"a.xml", ".xml"}, {"a.txt", ".txt"},  {"a.nwc", ".nwc"},   {"a.nwd", ".nwd"}, {"mypdf", ".pdf"},
        {"a.fbx", ""},     {"", ""}};
    for (const auto& c : extensions)
        EXPECT_EQ(FileManager::CacheExtensionForPath(c.first), c.second) << c.first.toStdString();
}

TEST(DocumentCache, StoreFileWritesInformationAndChunks)
{
    Cache cache;
    cache.write(Kind::Master, 76);
    PersistenceManager_SQL& manager = cache.open();
    const QString root = manager.GetCacheParentFolder();
    // The upper-case long suffix shows two things at once: the name is kept as it is, while the
    // cached copy gets the normalised ".jpg".
    const QString source = root + "Plan.JPEG";
    writeFile(source, pattern(kMiB + 1));
    const QString empty = root + "empty.txt";
    writeFile(empty, QByteArray());
    User user;
    user.firmId = OldCache::FirmId();
    user.userId = QUuid::createUuid();

    QUuid fileId, versionId;
    q4pb::FileInfo info;
    // The name argument is a null QString here, so the name is taken from the source file:
    // "Plan.JPEG".
    ASSERT_TRUE(FileManager::StoreFile(source, QString(), "Plans/", fileId, versionId, info, manager, root, user));
    EXPECT_FALSE(fileId.isNull());
    EXPECT_FALSE(versionId.isNull());
    EXPECT_EQ(info.name(), "Plan.JPEG");
    EXPECT_EQ(info.file_type(), q4pb::FileInfo::JPG);
    EXPECT_EQ(info.logical_path(), "Plans/");
    // The cached path holds the null project id as a folder, then the file id and the version id
    // joined without a separator.
    EXPECT_EQ(QString::fromStdString(info.physical_path_in_cache()),
              root + "DocumentCache/{00000000-0000-0000-0000-000000000000}/" + fileId.toString() + versionId.toString()
                  + ".jpg");
    EXPECT_EQ(info.num_file_chunks(), 2);
    EXPECT_EQ(info.file_size_lxiv(), uint64_t(kMiB + 1));
    EXPECT_EQ(info.file_size(), kMiB + 1);
    EXPECT_NE(info.fingerprint(), 0u);
    EXPECT_EQ(GuidHelper::FromProto(info.user_id()), user.userId);
    EXPECT_TRUE(info.has_added_on());

    QUuid emptyId, emptyVersion;
    q4pb::FileInfo emptyInfo;
    // Here the name is empty but not null, and it is kept as empty instead of being replaced by
    // "empty.txt". The file has no content, so chunk count, fingerprint and size are all 0, yet
    // storing it succeeds.
    ASSERT_TRUE(FileManager::StoreFile(empty, "", "/", emptyId, emptyVersion, emptyInfo, manager, root, user));
    EXPECT_EQ(emptyInfo.name(), "");
    EXPECT_EQ(emptyInfo.num_file_chunks(), 0);
    EXPECT_EQ(emptyInfo.fingerprint(), 0u);
    EXPECT_EQ(emptyInfo.file_size_lxiv(), 0u);

    Lines lines;
    QUuid noId, noVersion;
    q4pb::FileInfo none;
    // A missing source returns false and logs an error. The row counts further down also show that
    // it leaves nothing behind in the tables.
    EXPECT_FALSE(FileManager::StoreFile(root + "missing.png", QString(), "/", noId, noVersion, none, manager, root, user));
    EXPECT_TRUE(lines.has("ERROR: FileManager unable to find file " + root + "missing.png"));
    cache.close();

    const QString database = nullProjectDatabase(cache);
    // Ordering by the chunk count makes the result predictable although the ids are random: the
    // empty file with 0 comes before the image with 2.
    EXPECT_EQ(column(database, "SELECT id || ' ' || num_file_chunks FROM FileInfo ORDER BY num_file_chunks"),
              (QStringList{emptyId.toString() + " 0", fileId.toString() + " 2"}));
    EXPECT_EQ(column(database, "SELECT id || ' ' || sequence_num FROM FileChunk ORDER BY sequence_num"),
              (QStringList{fileId.toString() + " 0", fileId.toString() + " 1"}));
}

// --- 6 -> 7

namespace {

// One render request together with the places where its image file lies. The flags are
// independent, so a request can have its file in both folders or in neither.
struct Render {
    const char* renderId;
    int imageType;              // q4pb::ImageType
    const char* sceneVersion;   // the scope looked up
    bool inImages;              // its file lies in images/
    bool alreadyCached;         // its file lies in DocumentCache/Rendered Images/
    int size;
};

const char* const kScene = "{9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d}";
const char* const kGroupA = "{aaaaaaaa-0000-4000-8000-000000000001}";
const char* const kGroupB = "{bbbbbbbb-0000-4000-8000-000000000002}";

// Builds the stored message for a render. The image name contains the render id, so the tests can
// trace a FileInfo row back to the request it came from.
QByteArray renderBytes(const Render& render)
{
    q4pb::Msg_RenderRequest request;
    GuidHelper::ToProto(QUuid(QLatin1String(render.renderId)), request.mutable_render_id());
    GuidHelper::ToProto(QUuid(QLatin1String(kScene)), request.mutable_scene_graph_id());
    GuidHelper::ToProto(QUuid(QLatin1String(render.sceneVersion)), request.mutable_scene_graph_version());
    request.set_image_name(std::string("Render ") + render.renderId);
    request.set_image_type(q4pb::ImageType(render.imageType));
    // The remaining required fields must be filled before serializing, since protobuf treats a
    // message that lacks them as incomplete.
    OldCache::FillRequired(request);
    const std::string bytes = request.SerializeAsString();
    // The length is passed along because serialized bytes may contain zeros, at which a plain C
    // string would end.
    return QByteArray(bytes.data(), int(bytes.size()));
}

// A firm directory at 6 whose scene-graph version 1 has two groups and
// version 2 none, with five renders: two to move (a TGA image is looked for
// as ".jpg"), one already cached, one without a file, one without a scope.
const QList<Render> kRenders = {
    {"{0a000000-0000-4000-8000-000000000001}", 0, "{00000000-0000-0000-0000-000000000001}", true, false, kMiB + 1},
    {"{0a000000-0000-4000-8000-000000000002}", 2, "{00000000-0000-0000-0000-000000000001}", true, false, 10},
    {"{0a000000-0000-4000-8000-000000000003}", 1, "{00000000-0000-0000-0000-000000000001}", true, true, 10},
    {"{0a000000-0000-4000-8000-000000000004}", 1, "{00000000-0000-0000-0000-000000000001}", false, false, 10},
    {"{0a000000-0000-4000-8000-000000000005}", 0, "{00000000-0000-0000-0000-000000000002}", true, false, 10},
};

// With `presentLayout` the directory has the scope table of today (three
// group columns) with group A for sync and B for read access.
void writeScopedRenders(Cache& cache, bool presentLayout = false)
{
    cache.write(Kind::Master, 76);
    // The present layout is written at 76 and then marked 6 below, so the step from 6 runs over
    // the newer scope table. In the old layout that update changes nothing.
    cache.write(Kind::FirmDirectory, presentLayout ? 76 : 6);
    const QString firm = cache.path(Kind::FirmDirectory);
    exec(firm, "UPDATE SchemaVersion SET version_num = 6");
    // Removes the rows that came with the written layout, so the counts in the tests cover only
    // the renders and scopes added here.
    exec(firm, "DELETE FROM RenderRequest");
    exec(firm, "DELETE FROM AccessScope");
    if (presentLayout)
        exec(firm, QString("INSERT INTO AccessScope VALUES ('%1', '{00000000-0000-0000-0000-000000000001}', '%2', "
                           "'%3', NULL)")
                       .arg(kScene, kGroupA, kGroupB));
    // The old table has one group column, so the two groups need two rows, where the present
    // layout holds them in a single one.
    for (const char* group : {kGroupA, kGroupB})
        if (!presentLayout)
            exec(firm, QString("INSERT INTO AccessScope VALUES ('%1', '{00000000-0000-0000-0000-000000000001}', '%2')")
                           .arg(kScene, group));
    const QString root = QDir(cache.directory.path()).absolutePath() + '/';
    // Opening a file for writing does not create its folders, so both must exist before the images
    // are written.
    QDir().mkpath(root + "images");
    QDir().mkpath(root + "DocumentCache/Rendered Images");
    withDatabase(firm, [&](QSqlDatabase& database) {
        for (const Render& render : kRenders) {
            QSqlQuery insert(database);
            // The message is binary, so it is bound as a value and not pasted into the SQL text.
            insert.prepare("INSERT INTO RenderRequest (id, protobuf_bytes) VALUES (?, ?)");
            insert.addBindValue(QLatin1String(render.renderId));
            insert.addBindValue(renderBytes(render));
            EXPECT_TRUE(insert.exec());
        }
    });
    for (const Render& render : kRenders) {
        // Image type 0 is stored as ".png" and the others as ".jpg", so the render of type 2 lies
        // under ".jpg" too.
        const QString name = QLatin1String(render.renderId) + (render.imageType == 0 ? ".png" : ".jpg");
        if (render.inImages)
            writeFile(root + "images/" + name, pattern(render.size));
        if (render.alreadyCached)
            writeFile(root + "DocumentCache/Rendered Images/" + name, pattern(render.size));
    }
}

// A version 5 UUID depends only on its namespace and name, so the test can work out the id the
// step gives a document. It is also why running the step twice meets the same rows again instead
// of adding new ones.
QUuid fileIdOf(const char* renderId)
{
    return QUuid::createUuidV5(OldCache::FirmId(), QStringLiteral("file ") + QLatin1String(renderId));
}

}  // namespace

TEST(DocumentCache, RenderedImagesBecomeDocumentsWithTheirScope)
{
    Cache cache;
    writeScopedRenders(cache);
    ASSERT_TRUE(runFirmStep(cache, 6).success);
    cache.close();
    const QString firm = cache.path(Kind::FirmDirectory);
    EXPECT_EQ(storedVersion(firm), 7);

    const QString database = nullProjectDatabase(cache);
    const QString fileId = fileIdOf(kRenders[0].renderId).toString();
    const QString tgaId = fileIdOf(kRenders[1].renderId).toString();
    // The first render has kMiB + 1 bytes and thus 2 chunks, the second has 10 bytes and 1 chunk,
    // so descending order puts them in a fixed sequence. Both documents carry group A in user_id.
    EXPECT_EQ(column(database, "SELECT id || ' ' || name || ' ' || logical_path || ' ' || num_file_chunks || ' ' || "
                               "user_id FROM FileInfo ORDER BY num_file_chunks DESC"),
              (QStringList{fileId + " Render " + kRenders[0].renderId + " Rendered Images/ 2 " + kGroupA,
                           tgaId + " Render " + kRenders[1].renderId + " Rendered Images/ 1 " + kGroupA}));
    // 2 + 1 chunks from the two moved images. The cached render, the one without a file and the
    // one without a scope add none.
    EXPECT_EQ(column(database, "SELECT COUNT(*) FROM FileChunk"), QStringList{"3"});
    // One scope row per group of the scene-graph version, in the layout of
    // this version.
    EXPECT_EQ(column(firm, "SELECT access_group_id FROM AccessScope WHERE id = '" + fileId + "' ORDER BY access_group_id"),
              (QStringList{kGroupA, kGroupB}));
    // The step only reads the requests: all five are still there, including the two whose images
    // were moved.
    EXPECT_EQ(column(firm, "SELECT COUNT(*) FROM RenderRequest"), QStringList{"5"});

    // Run again from 6: the same rows are written, none added.
    exec(firm, "UPDATE SchemaVersion SET version_num = 6");
    ASSERT_TRUE(runFirmStep(cache, 6).success);
    cache.close();
    EXPECT_EQ(column(database, "SELECT COUNT(*) FROM FileInfo"), QStringList{"2"});
    EXPECT_EQ(column(database, "SELECT COUNT(*) FROM FileChunk"), QStringList{"3"});
    EXPECT_EQ(column(firm, "SELECT COUNT(*) FROM AccessScope WHERE id = '" + fileId + "'"), QStringList{"2"});
}

TEST(DocumentCache, AFailedStoreRollsTheStepBack)
{
    Cache cache;
    writeScopedRenders(cache);
    // The null project's database refuses file information.
    {
        PersistenceManager_SQL::NullProjectDatabase firmDocuments;
        // Asking for the database for writing creates it ahead of the step, since the trigger
        // below can only be attached to an existing FileInfo table.
        cache.open().GetProjectDatabase(QUuid(), OldCache::FirmId(), DatabaseUse::Write);
    }
    cache.close();
    const QString database = nullProjectDatabase(cache);
    // Aborts each insert into FileInfo but leaves FileChunk alone, so the failure comes after
    // chunks have already been written.
    exec(database, "CREATE TRIGGER planted BEFORE INSERT ON FileInfo BEGIN SELECT RAISE(ABORT, 'planted'); END");
    const QString firm = cache.path(Kind::FirmDirectory);
    // A dump of the whole firm directory, so the later comparison covers the scopes, the requests
    // and the version together.
    const QStringList before = dump(firm);
    Lines lines;
    // The first render's two chunks are stored, then its file information is refused and the step
    // ends. Had it gone on to the second render, the chunk count would be 3.
    const PersistenceManagerResult result = runFirmStep(cache, 6);
    cache.close();
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_TRUE(lines.hasStarting("ERROR in FileManager: ")) << lines.all().join('\n').toStdString();
    EXPECT_EQ(dump(firm), before);
    // The chunks stored before the failure stay.
    EXPECT_EQ(column(database, "SELECT COUNT(*) FROM FileChunk"), QStringList{"2"});
}

// A whole run from 6 over scoped renders reaches 76 with the document in
// the cache.
TEST(DocumentCache, WholeRunFromSixCompletes)
{
    Cache cache;
    writeScopedRenders(cache);
    const PersistenceManagerResult result = cache.update();
    cache.close();
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    EXPECT_EQ(storedVersion(cache.path(Kind::FirmDirectory)), 76);
    // The ids are derived by hashing, so their order does not follow that of the renders. Both
    // sides are sorted as text to make them comparable.
    QStringList moved{fileIdOf(kRenders[0].renderId).toString(), fileIdOf(kRenders[1].renderId).toString()};
    moved.sort();
    EXPECT_EQ(column(nullProjectDatabase(cache), "SELECT id FROM FileInfo ORDER BY id"), moved);
}

// On a directory whose scope table has the three group columns the access
// store reads the render's scope and writes the document's.
TEST(DocumentCache, ThreeColumnScopesGoThroughTheAccessStore)
{
    Cache cache;
    writeScopedRenders(cache, true);
    ASSERT_TRUE(runFirmStep(cache, 6).success);
    const QUuid fileId = fileIdOf(kRenders[0].renderId);
    // The version id is derived like the file id but from a different prefix, so the two differ
    // for the same render. The access store needs both to find a scope.
    const QUuid versionId =
        QUuid::createUuidV5(OldCache::FirmId(), QStringLiteral("version ") + QLatin1String(kRenders[0].renderId));
    AccessPersistence* access = cache.open().GetAccessPersistence();
    ASSERT_TRUE(access);
    QList<QUuid> sync, read, write;
    EXPECT_TRUE(access->GetSyncAccessGroupId(fileId, versionId, OldCache::FirmId(), sync).success);
    EXPECT_TRUE(access->GetReadAccessGroupId(fileId, versionId, OldCache::FirmId(), read).success);
    EXPECT_TRUE(access->GetWriteAccessGroupId(fileId, versionId, OldCache::FirmId(), write).success);
    // Each group keeps its role on the way from the scene graph's scope to the document's: A for
    // sync, B for read access. The write column was NULL and comes back as an empty list, not as
    // an error or a null id.
    EXPECT_EQ(sync, QList<QUuid>{QUuid(QLatin1String(kGroupA))});
    EXPECT_EQ(read, QList<QUuid>{QUuid(QLatin1String(kGroupB))});
    EXPECT_TRUE(write.isEmpty());
    cache.close();
    // DISTINCT collapses both documents into one value, which shows that each of them carries the
    // sync group A as its user.
    EXPECT_EQ(column(nullProjectDatabase(cache), "SELECT DISTINCT user_id FROM FileInfo"), QStringList{kGroupA});
}

// File information, file chunks and document links on real SQLite files.

#include <QFileInfo>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AccessPersistence.h"
#include "DocumentLink.pb.h"
#include "DocumentLinkPersistence.h"
#include "FileChunk.pb.h"
#include "FileChunkPersistence.h"
#include "FileInfo.pb.h"
#include "FileInfoPersistence.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "StoresTestSupport.h"

using namespace StoresTest;
using Item = q4pb::PersistenceManagerItem;
using Items = QList<PersistenceManagerItemInfo>;

namespace {

// ---------------------------------------------------------------------------
// File information

q4pb::FileInfo fileInfo(const QUuid& id, const QUuid& version, const char* name = "plan.pdf")
{
    q4pb::FileInfo info;
    GuidHelper::ToProto(id, info.mutable_id());
    GuidHelper::ToProto(version, info.mutable_version());
    // A null name leaves the field unset rather than empty. That is the case in which the store
    // writes its own default, so the defaults test passes nullptr here.
    if (name)
        info.set_name(name);
    return info;
}

// Parses an ISO text and copies it field by field into the protobuf timestamp. The text must be a
// complete date and time, because nothing here checks whether parsing succeeded.
void setAddedOn(q4pb::FileInfo& info, const char* text)
{
    QDateTime time = QDateTime::fromString(QLatin1String(text), Qt::ISODate);
    // setTimeSpec relabels the value as UTC and does not convert it, so the clock fields stay as
    // written. "2026-03-04T23:05:06" still gives hour 23, whatever zone the test machine runs in.
    time.setTimeSpec(Qt::UTC);
    q4pb::DateTime* added = info.mutable_added_on();
    added->set_year(time.date().year());
    added->set_month(time.date().month());
    added->set_day(time.date().day());
    added->set_hour(time.time().hour());
    added->set_minute(time.time().minute());
    added->set_second(time.time().second());
}

// GoogleTest builds a new fixture object for each test, so each test works on its own Cache. That
// is why tests here can drop a table or update all rows without restoring anything.
struct FileInfos : ::testing::Test {
    FileInfoPersistence* store() const { return cache.manager->GetFileInfoPersistence(); }
    // Opens the project's database beside the store. The tests use it to read raw column values
    // and to plant values that the store itself would not write.
    QSqlDatabase db() const { return cache.projectDb(cache.projectId); }
    // Stores a file under fresh random ids without announcing it and returns the message as it was
    // sent. Defaults that the store fills in, such as the folder, are therefore in the row but not
    // in the returned message.
    q4pb::FileInfo storeNew(const char* name = "plan.pdf", const char* path = nullptr)
    {
        q4pb::FileInfo info = fileInfo(QUuid::createUuid(), QUuid::createUuid(), name);
        if (path)
            info.set_logical_path(path);
        const PersistenceManagerResult stored = store()->StoreFileInfo(
            GuidHelper::FromProto(info.id()), GuidHelper::FromProto(info.version()), cache.projectId, info,
            cache.user, false);
        // EXPECT is needed here because the ASSERT macros return without a value and so cannot be
        // used in a function that returns a message. A failed store is reported, and the calling
        // test carries on.
        EXPECT_TRUE(stored.success) << Why(stored);
        return info;
    }
    Cache cache;
};

// Writing and reading file types are not mirror images. FBX and LAS are written under their own
// names but read back as UNKNOWN, so the table keeps a separate expected value for each direction.
// The number 77 matches no listed type and is written as "?".
TEST_F(FileInfos, FileTypeTextsBothWays)
{
    using T = q4pb::FileInfo;
    const struct {
        int type;
        const char* written;
        int readBack;
    } table[] = {
        {T::UNKNOWN, "unknown", T::UNKNOWN}, {T::PDF, "PDF", T::PDF},       {T::EXCEL, "Excel", T::EXCEL},
        {T::REVIT, "Revit", T::REVIT},       {T::DWG, "DWG", T::DWG},       {T::PNG, "PNG", T::PNG},
        {T::JPG, "JPG", T::JPG},             {T::DOC, "DOC", T::DOC},       {T::XML, "XML", T::XML},
        {T::TEXT, "TEXT", T::TEXT},          {T::NWC, "NWC", T::NWC},       {T::NWD, "NWD", T::NWD},
        {T::FBX, "FBX", T::UNKNOWN},         {T::LAS, "LAS", T::UNKNOWN},   {77, "?", T::UNKNOWN},
    };
    for (const auto& row : table) {
        EXPECT_EQ(FileTypeToText(row.type), QLatin1String(row.written)) << row.type;
        EXPECT_EQ(FileTypeFromText(QLatin1String(row.written)), row.readBack) << row.written;
    }
    // Reading ignores letter case for these spellings, although writing produces just "Excel". The
    // lines below add "jpeg" as a second spelling of JPG and show that a null string reads as
    // UNKNOWN and is no error.
    for (const char* text : {"EXCEL", "excel", "eXcEl"})
        EXPECT_EQ(FileTypeFromText(QLatin1String(text)), T::EXCEL) << text;
    EXPECT_EQ(FileTypeFromText(QStringLiteral("REVIT")), T::REVIT);
    EXPECT_EQ(FileTypeFromText(QStringLiteral("jpeg")), T::JPG);
    EXPECT_EQ(FileTypeFromText(QString()), T::UNKNOWN);

    // Through the table: a row written as "EXCEL" by someone else loads as EXCEL.
    q4pb::FileInfo info = storeNew();
    const QUuid id = GuidHelper::FromProto(info.id());
    const QUuid version = GuidHelper::FromProto(info.version());
    info.set_file_type(T::EXCEL);
    // Storing again under the same id and version replaces the first row. The table still holds a
    // single row, which is why the raw query below needs no WHERE clause.
    ASSERT_TRUE(store()->StoreFileInfo(id, version, cache.projectId, info, cache.user, false).success);
    EXPECT_EQ(Cell(db(), "SELECT file_type FROM FileInfo"), "Excel");
    Exec(db(), "UPDATE FileInfo SET file_type = 'EXCEL'");
    q4pb::FileInfo loaded;
    ASSERT_TRUE(store()->LoadFileInfo(id, version, cache.projectId, loaded, cache.user).success);
    EXPECT_EQ(loaded.file_type(), T::EXCEL);
}

TEST_F(FileInfos, DefaultsOriginSizesAndFingerprintRoundTrip)
{
    // The listener has to exist before the store call, or the announcement made during that call
    // would be missed.
    Announcements heard(cache.manager.get());
    const QUuid id = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    q4pb::FileInfo info = fileInfo(id, version, nullptr);
    // All 64 bits are set, which does not fit a signed integer column as a positive number. The
    // same bits are kept as -1 in the row and turned back into the unsigned value on load.
    info.set_fingerprint(~quint64(0));
    // Both sizes are set, and they disagree on purpose. This value needs 37 bits, so the row can
    // only match it if the 64-bit field wins over the 5 in the 32-bit field.
    info.set_file_size_lxiv(0x123456789aULL);
    info.set_file_size(5);
    info.set_num_file_chunks(3);
    setAddedOn(info, "2026-03-04T23:05:06");
    ASSERT_TRUE(store()->StoreFileInfo(id, version, cache.projectId, info, cache.user, true).success);

    EXPECT_EQ(Cell(db(), "SELECT name FROM FileInfo"), "doc name not set");
    EXPECT_EQ(Cell(db(), "SELECT logical_path FROM FileInfo"), "/");
    EXPECT_EQ(Cell(db(), "SELECT fingerprint FROM FileInfo"), "-1");
    // The message names no origin project, so the store fills in the project the file is stored
    // under. The smaller file further down sets an origin of its own and keeps it.
    EXPECT_EQ(Cell(db(), "SELECT origin_project_id FROM FileInfo"), cache.projectId.toString());
    EXPECT_EQ(Cell(db(), "SELECT file_size FROM FileInfo"), QString::number(0x123456789aLL));
    EXPECT_EQ(Cell(db(), "SELECT added_on FROM FileInfo"), "2026-03-04T23:05:06");
    // The user column holds the null uuid in text form even though cache.user was passed to the
    // call. The message carries no user, and the argument does not fill the gap.
    EXPECT_EQ(Cell(db(), "SELECT user_id FROM FileInfo"), QUuid().toString());

    ASSERT_EQ(heard.added.size(), 1);
    EXPECT_EQ(heard.added[0].type, Item::FILE_INFO);
    EXPECT_EQ(heard.added[0].id, id);
    EXPECT_EQ(heard.added[0].version, version);
    EXPECT_EQ(heard.added[0].project_id, cache.projectId);
    // Files have no sequence number, so the announcement carries -1. Chunk announcements use the
    // same field for the real chunk number.
    EXPECT_EQ(heard.added[0].sequence_num, -1);
    // The announced size is a fixed figure, not the 0x123456789a bytes of the file or the length
    // of the message. The name search test sees the same 2426 for files with names of different
    // lengths.
    EXPECT_EQ(heard.added[0].byte_size, 2426);

    q4pb::FileInfo loaded;
    ASSERT_TRUE(store()->LoadFileInfo(id, version, cache.projectId, loaded, cache.user).success);
    EXPECT_EQ(loaded.fingerprint(), ~quint64(0));
    EXPECT_EQ(loaded.file_size_lxiv(), 0x123456789aULL);
    // The old 32-bit field is filled from the stored 64-bit size by dropping the upper bits:
    // 0x123456789a loses its leading 0x12 and becomes 0x3456789a. The 5 that was sent is gone, so
    // code that handles large files has to read file_size_lxiv.
    EXPECT_EQ(loaded.file_size(), int32_t(0x3456789a));
    EXPECT_EQ(loaded.num_file_chunks(), 3);
    EXPECT_EQ(GuidHelper::FromProto(loaded.origin_project_id()), cache.projectId);
    EXPECT_EQ(loaded.added_on().hour(), 23);
    EXPECT_EQ(loaded.name(), "doc name not set");

    // The fingerprint finds the file by its bit pattern.
    EXPECT_TRUE(store()->ContainsFileInfoWithNameAndPath("doc name not set", "/", ~quint64(0), cache.projectId,
                                                         cache.user));
    // Name and folder match here and the fingerprint alone differs, so a false result shows that
    // the fingerprint takes part in the lookup.
    EXPECT_FALSE(store()->ContainsFileInfoWithNameAndPath("doc name not set", "/", 1, cache.projectId, cache.user));
    q4pb::FileInfo byPrint;
    ASSERT_TRUE(
        store()->LoadFileInfo("doc name not set", "/", ~quint64(0), byPrint, cache.projectId, cache.user).success);
    EXPECT_EQ(GuidHelper::FromProto(byPrint.id()), id);
    EXPECT_EQ(byPrint.fingerprint(), ~quint64(0));

    // Without the 64-bit size the 32-bit one is written; an incomplete
    // message writes nothing.
    q4pb::FileInfo small = fileInfo(QUuid::createUuid(), QUuid::createUuid());
    small.set_file_size(77);
    GuidHelper::ToProto(QUuid::createUuid(), small.mutable_origin_project_id());
    ASSERT_TRUE(store()
                    ->StoreFileInfo(GuidHelper::FromProto(small.id()), GuidHelper::FromProto(small.version()),
                                    cache.projectId, small, cache.user, false)
                    .success);
    q4pb::FileInfo smallLoaded;
    ASSERT_TRUE(store()
                    ->LoadFileInfo(GuidHelper::FromProto(small.id()), GuidHelper::FromProto(small.version()),
                                   cache.projectId, smallLoaded, cache.user)
                    .success);
    // The message set the 32-bit size alone, yet the 64-bit field is filled on load. Both fields
    // are served from one column, so a reader can use the 64-bit one for either kind of message.
    EXPECT_EQ(smallLoaded.file_size_lxiv(), 77u);
    // An origin given in the message is kept and not replaced by the storing project. Comparing
    // the serialized bytes checks the whole uuid message in one step.
    EXPECT_EQ(smallLoaded.origin_project_id().SerializeAsString(), small.origin_project_id().SerializeAsString());
    // The arguments repeat the id and version of the first file, so a store that wrote before
    // checking the message could damage an existing row. The counts below stay at two rows and one
    // announcement, although notify is true for this call.
    q4pb::FileInfo incomplete;
    EXPECT_FALSE(store()->StoreFileInfo(id, version, cache.projectId, incomplete, cache.user, true).success);
    EXPECT_EQ(RowCount(db(), "FileInfo"), 2);
    EXPECT_EQ(heard.added.size(), 1);
}

// The later date is paired with the earlier time of day: February at 09:00 against January at
// 10:00. Picking the latest version by time of day alone would return v1.
TEST_F(FileInfos, VersionsLatestAndRowCounts)
{
    const QUuid id = QUuid::createUuid();
    const QUuid v1 = QUuid::createUuid();
    const QUuid v2 = QUuid::createUuid();
    q4pb::FileInfo first = fileInfo(id, v1, "a.pdf");
    setAddedOn(first, "2026-01-01T10:00:00");
    q4pb::FileInfo second = fileInfo(id, v2, "a.pdf");
    setAddedOn(second, "2026-02-01T09:00:00");
    ASSERT_TRUE(store()->StoreFileInfo(id, v1, cache.projectId, first, cache.user, false).success);
    ASSERT_TRUE(store()->StoreFileInfo(id, v2, cache.projectId, second, cache.user, false).success);
    // The first version is written again after the second one. The load by id below must still
    // return v2, so "latest" does not mean the row that was written last.
    first.set_physical_path_in_cache("/cache/a");
    ASSERT_TRUE(store()->StoreFileInfo(id, v1, cache.projectId, first, cache.user, false).success);
    // Three stores leave two rows, because id and version together identify a row and a repeated
    // pair overwrites it.
    EXPECT_EQ(RowCount(db(), "FileInfo"), 2);

    q4pb::FileInfo latest;
    ASSERT_TRUE(store()->LoadFileInfo(id, cache.projectId, latest, cache.user).success);
    EXPECT_EQ(GuidHelper::FromProto(latest.version()), v2);
    q4pb::FileInfo replaced;
    ASSERT_TRUE(store()->LoadFileInfo(id, v1, cache.projectId, replaced, cache.user).success);
    EXPECT_EQ(replaced.physical_path_in_cache(), "/cache/a");

    q4pb::FileInfo none;
    // Finding no row is a failure that carries the row count in its reason. Lookups that expect
    // exactly one row report too many matches with the same text.
    EXPECT_EQ(store()->LoadFileInfo(QUuid::createUuid(), cache.projectId, none, cache.user).reason,
              "Query returned unexpected number of rows: 0");
    // Two versions share name, folder and fingerprint 0.
    EXPECT_EQ(store()->LoadFileInfo("a.pdf", "/", 0, none, cache.projectId, cache.user).reason,
              "Query returned unexpected number of rows: 2");
    // By name alone: both rows read, success.
    q4pb::FileInfo byName;
    ASSERT_TRUE(store()->LoadFileInfo(QStringLiteral("a.pdf"), byName, cache.projectId, cache.user).success);
    // Only the id is checked, because both versions share it. The test therefore does not depend
    // on which of the two rows ends up in the message.
    EXPECT_EQ(GuidHelper::FromProto(byName.id()), id);
    EXPECT_EQ(store()->LoadFileInfo(QStringLiteral("b.pdf"), byName, cache.projectId, cache.user).reason,
              "Query returned unexpected number of rows: 0");

    // A chunk count that is not a number fails the load.
    Exec(db(), "UPDATE FileInfo SET num_file_chunks = NULL");
    // The update had no WHERE clause, so both versions now hold NULL. The row is still found by
    // its key, and the failure comes from converting its values, hence a reason other than the row
    // count text.
    EXPECT_EQ(store()->LoadFileInfo(id, v1, cache.projectId, none, cache.user).reason,
              "LoadFileInfo(): Error parsing database values");
}

TEST_F(FileInfos, PagesAndPairs)
{
    QList<q4pb::FileInfo> stored;
    for (int i = 0; i < 25; ++i)
        stored << storeNew(QString(QStringLiteral("f%1")).arg(i).toUtf8().constData());
    // With 25 rows, a page of 10 starting at 20 returns the last 5. A start beyond the end and a
    // count of zero both succeed with nothing added, so an empty page is no error.
    const struct {
        int start, count, appended;
    } pages[] = {{0, 10, 10}, {20, 10, 5}, {30, 10, 0}, {0, 0, 0}};
    for (const auto& page : pages) {
        QList<q4pb::FileInfo> list;
        // The list starts with one blank entry to show that the call appends and does not clear
        // first. This is why the expected size is one more than the number of rows on the page.
        list << q4pb::FileInfo();
        const PersistenceManagerResult result =
            store()->LoadFileInfoList(page.start, page.count, cache.projectId, list, cache.user);
        EXPECT_TRUE(result.success) << Why(result);
        EXPECT_EQ(list.size(), 1 + page.appended) << page.start;
    }
    // A negative start or count is refused outright. Nothing is added to the list, so these values
    // are not treated as zero or as "no limit".
    for (const auto& bad : {std::make_pair(-1, 10), std::make_pair(0, -1)}) {
        QList<q4pb::FileInfo> list;
        const PersistenceManagerResult refused =
            store()->LoadFileInfoList(bad.first, bad.second, cache.projectId, list, cache.user);
        EXPECT_FALSE(refused.success);
        EXPECT_TRUE(list.isEmpty());
    }

    QList<QPair<QUuid, QUuid>> pairs;
    pairs << qMakePair(GuidHelper::FromProto(stored[3].id()), GuidHelper::FromProto(stored[3].version()));
    const QUuid missingId = QUuid::createUuid();
    const QUuid missingVersion = QUuid::createUuid();
    // The missing pair sits between two valid ones to show how far the call gets. It loads f3,
    // fails at this pair and never reaches f4.
    pairs << qMakePair(missingId, missingVersion);
    pairs << qMakePair(GuidHelper::FromProto(stored[4].id()), GuidHelper::FromProto(stored[4].version()));
    QList<q4pb::FileInfo> loaded;
    EXPECT_EQ(store()->LoadFileInfo(pairs, cache.projectId, loaded, cache.user).reason,
              "Query returned 0 rows: " + missingId.toString() + " / " + missingVersion.toString());
    // A failed call keeps what it had loaded so far. Callers must look at the result and not take
    // a list with entries as a sign of success.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].name(), "f3");
    pairs.removeAt(1);
    // Clearing removes the f3 left by the failed call, so the two entries expected below can only
    // come from the second call.
    loaded.clear();
    ASSERT_TRUE(store()->LoadFileInfo(pairs, cache.projectId, loaded, cache.user).success);
    ASSERT_EQ(loaded.size(), 2);
    // f4 comes second, as in the list of pairs. Results follow the order in which the pairs were
    // given.
    EXPECT_EQ(loaded[1].name(), "f4");
}

TEST_F(FileInfos, NameSearchTakesWildcardsLiterally)
{
    // The first two names are a matched pair. If % and _ worked as SQL wildcards, searching for
    // "%_" or "_" would also find "100xydone.pdf"; taken literally they match "100%_done.pdf"
    // alone.
    for (const char* name : {"100%_done.pdf", "100xydone.pdf", "Report.PDF", "report-2.pdf", "back\\slash"})
        storeNew(name);
    // The limit cuts the result without failing: four names contain "pdf" in some letter case, and
    // a limit of 2 returns 2. An empty search text matches all five names, and a text that matches
    // nothing is a success with no items.
    const struct {
        const char* part;
        int limit;
        int found;
    } table[] = {
        {"%_", 10, 1}, {"%", 10, 1}, {"_", 10, 1}, {"report", 10, 2}, {"REPORT", 1, 1},
        {"pdf", 2, 2}, {"\\", 10, 1}, {"", 10, 5}, {"zzz", 10, 0},
    };
    for (const auto& row : table) {
        Items items;
        const PersistenceManagerResult result =
            store()->GetFileInfoList(QString::fromUtf8(row.part), cache.projectId, items, cache.user, row.limit);
        EXPECT_TRUE(result.success) << Why(result);
        EXPECT_EQ(items.size(), row.found) << row.part;
        for (const PersistenceManagerItemInfo& item : items) {
            EXPECT_EQ(item.byte_size, 2426);
            EXPECT_EQ(item.type, Item::FILE_INFO);
        }
    }
    // The exact lookup is case-sensitive, unlike the search above. "report" finds "Report.PDF" in
    // the search, but "report.pdf" does not count as the same file name here.
    EXPECT_TRUE(store()->ContainsFileInfoWithName("Report.PDF", cache.projectId, cache.user));
    EXPECT_FALSE(store()->ContainsFileInfoWithName("report.pdf", cache.projectId, cache.user));
}

TEST_F(FileInfos, ChunksCompleteness)
{
    q4pb::FileInfo info = storeNew();
    // The count is changed in the local message only and is not stored again. The differing
    // answers below therefore show that HasAllFileChunks takes the expected count from the message
    // it is given, not from the row.
    info.set_num_file_chunks(3);
    FileChunkPersistence* chunks = cache.manager->GetFileChunkPersistence();
    const QUuid id = GuidHelper::FromProto(info.id());
    const QUuid version = GuidHelper::FromProto(info.version());
    // Chunk 1 is left out to make a gap. With a count of 3 the file is incomplete, while a count
    // of 1 needs chunk 0 alone and is not disturbed by the extra chunk 2.
    for (int n : {0, 2}) {
        q4pb::FileChunk chunk;
        chunk.mutable_id()->CopyFrom(info.id());
        chunk.mutable_version()->CopyFrom(info.version());
        chunk.set_sequence_num(n);
        chunk.set_chunk_bytes("bytes");
        ASSERT_TRUE(chunks->StoreFileChunk(id, version, n, cache.projectId, chunk, cache.user, false).success);
    }
    EXPECT_FALSE(store()->HasAllFileChunks(info, cache.projectId, cache.user));
    info.set_num_file_chunks(1);
    EXPECT_TRUE(store()->HasAllFileChunks(info, cache.projectId, cache.user));
    info.set_num_file_chunks(0);
    // A file that expects no chunks counts as complete, so a message with an unset count would
    // also pass as complete.
    EXPECT_TRUE(store()->HasAllFileChunks(info, cache.projectId, cache.user));
}

TEST_F(FileInfos, LookupsAndDelete)
{
    const q4pb::FileInfo info = storeNew("model.nwd", "/models");
    QUuid found;
    ASSERT_TRUE(store()->LookupDocIdWithNameAndPath("model.nwd", "/models", found, cache.projectId, cache.user).success);
    EXPECT_EQ(found, GuidHelper::FromProto(info.id()));
    EXPECT_TRUE(store()->ContainsFileInfoWithNameAndPath("model.nwd", "/models", cache.projectId, cache.user));
    EXPECT_FALSE(store()->ContainsFileInfoWithNameAndPath("model.nwd", "/", cache.projectId, cache.user));
    // The name exists in "/models" but not in "/", so the folder is part of the key. The reason
    // names just the file, without the folder that was searched.
    EXPECT_EQ(store()->LookupDocIdWithNameAndPath("model.nwd", "/", found, cache.projectId, cache.user).reason,
              "LookupDocIdWithNameAndPath() unable to find DocId for filename model.nwd");
    EXPECT_TRUE(store()->ContainsFileInfo(GuidHelper::FromProto(info.id()), GuidHelper::FromProto(info.version()),
                                          cache.projectId, cache.user));
    ASSERT_TRUE(store()->DeleteAllFileInfos(cache.projectId, cache.firmId).success);
    EXPECT_EQ(RowCount(db(), "FileInfo"), 0);
    // Removing the table makes the statements themselves fail. The Contains call then answers
    // false, just as for an absent file, so false does not prove that the query ran. The delete
    // call does report the failure in its result.
    Exec(db(), "DROP TABLE FileInfo");
    EXPECT_FALSE(store()->ContainsFileInfoWithName("model.nwd", cache.projectId, cache.user));
    EXPECT_TRUE(store()->DeleteAllFileInfos(cache.projectId, cache.firmId).reason.startsWith("DeleteAllFileInfos(): "));
}

TEST_F(FileInfos, CopyBetweenProjects)
{
    const QUuid target = QUuid::createUuid();
    const q4pb::FileInfo own = storeNew("a.pdf");
    q4pb::FileInfo foreign = fileInfo(QUuid::createUuid(), QUuid::createUuid(), "b.pdf");
    // A third project, neither source nor target. The copy has to carry this origin along
    // unchanged, where a simple overwrite with the source project would lose it.
    const QUuid elsewhere = QUuid::createUuid();
    GuidHelper::ToProto(elsewhere, foreign.mutable_origin_project_id());
    ASSERT_TRUE(store()
                    ->StoreFileInfo(GuidHelper::FromProto(foreign.id()), GuidHelper::FromProto(foreign.version()),
                                    cache.projectId, foreign, cache.user, false)
                    .success);
    // A row whose origin is the null uuid gets the source project.
    q4pb::FileInfo nullOrigin = fileInfo(QUuid::createUuid(), QUuid::createUuid(), "c.pdf");
    GuidHelper::ToProto(QUuid(), nullOrigin.mutable_origin_project_id());
    ASSERT_TRUE(store()
                    ->StoreFileInfo(GuidHelper::FromProto(nullOrigin.id()),
                                    GuidHelper::FromProto(nullOrigin.version()), cache.projectId, nullOrigin,
                                    cache.user, false)
                    .success);

    Announcements heard(cache.manager.get());
    ASSERT_TRUE(store()->CopyFileInfosToProject(cache.projectId, target, cache.user).success);
    // The copy announces its rows although it takes no notify argument. All three announcements
    // belong to the copy, because the listener was created after the stores above, which did not
    // announce.
    EXPECT_EQ(heard.added.size(), 3);
    EXPECT_EQ(RowCount(cache.projectDb(target), "FileInfo"), 3);
    const struct {
        const q4pb::FileInfo* info;
        QUuid origin;
    } expected[] = {{&own, cache.projectId}, {&foreign, elsewhere}, {&nullOrigin, cache.projectId}};
    for (const auto& row : expected) {
        q4pb::FileInfo copy;
        // The copies are found in the target under their old ids and versions. A file can thus
        // exist in several projects with the same key, and the project decides which row is read.
        ASSERT_TRUE(store()
                        ->LoadFileInfo(GuidHelper::FromProto(row.info->id()), GuidHelper::FromProto(row.info->version()),
                                       target, copy, cache.user)
                        .success);
        EXPECT_EQ(GuidHelper::FromProto(copy.origin_project_id()), row.origin) << row.info->name();
    }
    Items firmWide;
    ASSERT_TRUE(store()->GetFileInfoList(firmWide, cache.user).success);
    // The list covers both projects: three originals and three copies. A copied file appears once
    // per project and is not merged into one item.
    EXPECT_EQ(firmWide.size(), 6);
}

// Two ready projects in the firm's catalogue: the user may read the first
// only; both hold a file of the same name.
TEST_F(FileInfos, ProjectSearchHonoursReadAccess)
{
    // The access lists of this project name an id that belongs to nobody in the test. The project
    // therefore has access settings that leave out cache.user, which differs from having no
    // settings at all.
    const QUuid hidden = QUuid::createUuid();
    const QUuid readable = QUuid::createUuid();
    const QUuid strangers = QUuid::createUuid();
    AccessPersistence* access = cache.manager->GetAccessPersistence();
    ProjectPersistence* projects = cache.manager->GetProjectPersistence();
    for (const QUuid& project : {hidden, readable}) {
        const QUuid version = QUuid::createUuid();
        q4pb::Project message;
        GuidHelper::ToProto(project, message.mutable_id());
        GuidHelper::ToProto(version, message.mutable_version());
        message.set_name("P");
        ASSERT_TRUE(projects->StoreProject(project, version, message, cache.user, false, false).success);
        const QUuid reader = project == readable ? cache.user.userId : strangers;
        // Access is granted both for the null version and for the project's own version. The
        // outcome then does not depend on which of the two scopes the search consults.
        for (const QUuid& scopedVersion : {QUuid(), version})
            ASSERT_TRUE(access->SetAccessScope(project, scopedVersion, cache.firmId, {reader}, {reader}, {reader})
                            .success);
    }
    // Without a WHERE clause the update marks both projects as ready. Access is then what
    // separates them, and the hidden one cannot be skipped merely for being unready.
    Exec(cache.firmDb(), "UPDATE ProjectCatalog SET ready_to_load = 1");
    for (const QUuid& project : {hidden, readable}) {
        q4pb::FileInfo info = fileInfo(QUuid::createUuid(), QUuid::createUuid(), "shared.pdf");
        // Both files are called "shared.pdf", so the cache path serves as a marker that tells
        // which project's row was returned.
        info.set_physical_path_in_cache(project == readable ? "readable" : "hidden");
        ASSERT_TRUE(store()
                        ->StoreFileInfo(GuidHelper::FromProto(info.id()), GuidHelper::FromProto(info.version()),
                                        project, info, cache.user, false)
                        .success);
    }

    q4pb::FileInfo found;
    QUuid where;
    const PersistenceManagerResult result =
        store()->LoadFileInfoWithProjectSearch("shared.pdf", found, where, cache.user);
    ASSERT_TRUE(result.success) << Why(result);
    // The search returns the project through an out parameter along with the file. The caller
    // needs it because the name alone does not say where the file was found.
    EXPECT_EQ(where, readable);
    EXPECT_EQ(found.physical_path_in_cache(), "readable");
    QUuid lookedUp;
    ASSERT_TRUE(store()->LookupProjectIdForFilename("shared.pdf", lookedUp, cache.user).success);
    EXPECT_EQ(lookedUp, readable);

    // Only the hidden project holds this one.
    q4pb::FileInfo only = fileInfo(QUuid::createUuid(), QUuid::createUuid(), "secret.pdf");
    ASSERT_TRUE(store()
                    ->StoreFileInfo(GuidHelper::FromProto(only.id()), GuidHelper::FromProto(only.version()), hidden,
                                    only, cache.user, false)
                    .success);
    // A file in a project the user may not read gets the same answer as a file that does not
    // exist. The message does not reveal that another project holds it.
    EXPECT_EQ(store()->LoadFileInfoWithProjectSearch("secret.pdf", found, where, cache.user).reason,
              "LoadFileInfoWithProjectSearch() unable to find FileInfo for filename secret.pdf");
    EXPECT_EQ(store()->LookupProjectIdForFilename("secret.pdf", lookedUp, cache.user).reason,
              "LookupProjectIdForFilename unable to find corresponding project.");
}

// ---------------------------------------------------------------------------
// File chunks

q4pb::FileChunk chunk(const QUuid& id, const QUuid& version, int sequence, size_t size = 0)
{
    q4pb::FileChunk c;
    GuidHelper::ToProto(id, c.mutable_id());
    GuidHelper::ToProto(version, c.mutable_version());
    c.set_sequence_num(sequence);
    c.set_chunk_bytes("chunk");
    // Size is the target length of the whole serialized message, not of the payload bytes. Zero
    // skips the padding and leaves a small chunk for tests that do not care about size.
    if (size)
        GrowTo(c, size);
    return c;
}

struct FileChunks : ::testing::Test {
    FileChunkPersistence* store() const { return cache.manager->GetFileChunkPersistence(); }
    QSqlDatabase db() const { return cache.projectDb(cache.projectId); }
    Cache cache;
    // File and version stay the same throughout a test, so chunks stored by one test differ in
    // their sequence number unless it deliberately uses another version or project.
    QUuid file = QUuid::createUuid();
    QUuid version = QUuid::createUuid();
};

// The size limit belongs to announcing, not to storing. 15900000 bytes is still accepted with
// notify and one byte more is refused, while the same oversized chunk is stored when notify is
// false.
TEST_F(FileChunks, SizeLimitOnlyWithNotify)
{
    const struct {
        size_t size;
        bool notify;
        bool stored;
    } table[] = {
        {15900000, true, true}, {15900000, false, true}, {15900001, true, false}, {15900001, false, true}};
    // Each row of the table stores under its own number. Otherwise the chunk left by an earlier
    // row would make the Contains check true for the row that must be refused.
    int sequence = 0;
    for (const auto& row : table) {
        Announcements heard(cache.manager.get());
        const q4pb::FileChunk c = chunk(file, version, sequence, row.size);
        // The cases lie one byte apart, so padding that missed its target by a single byte would
        // test the wrong side of the limit. The test stops here if the length is not exact.
        ASSERT_EQ(c.ByteSizeLong(), row.size);
        const PersistenceManagerResult result =
            store()->StoreFileChunk(file, version, sequence, cache.projectId, c, cache.user, row.notify);
        EXPECT_EQ(result.success, row.stored) << row.size << " " << row.notify;
        EXPECT_EQ(store()->ContainsFileChunk(file, version, sequence, cache.projectId, cache.user), row.stored);
        if (!row.stored) {
            EXPECT_EQ(result.reason, "FileChunk item too large");
        }
        if (row.stored && row.notify) {
            ASSERT_EQ(heard.added.size(), 1);
            EXPECT_EQ(heard.added[0].type, Item::FILE_CHUNK);
            EXPECT_EQ(heard.added[0].sequence_num, sequence);
            // Chunks are announced with their actual message length, unlike file information and
            // document links, which are announced with a fixed size.
            EXPECT_EQ(heard.added[0].byte_size, int(row.size));
        } else {
            EXPECT_TRUE(heard.added.isEmpty());
        }
        ++sequence;
    }
}

TEST_F(FileChunks, KeysFromTheArgumentsAndLoads)
{
    // The message says sequence 5 while the argument says 2. The row is found under 2 and not
    // under 5, so the arguments form the key and the message is not consulted for it.
    const q4pb::FileChunk own = chunk(file, version, 5);
    ASSERT_TRUE(store()->StoreFileChunk(file, version, 2, cache.projectId, own, cache.user, false).success);
    EXPECT_TRUE(store()->ContainsFileChunk(file, version, 2, cache.projectId, cache.user));
    EXPECT_FALSE(store()->ContainsFileChunk(file, version, 5, cache.projectId, cache.user));
    q4pb::FileChunk loaded;
    ASSERT_TRUE(store()->LoadFileChunk(file, version, 2, cache.projectId, loaded, cache.user).success);
    // The message comes back byte for byte and so still claims sequence 5. Loading does not bring
    // the content into line with the key, and callers have to go by the number they asked for.
    EXPECT_EQ(loaded.SerializeAsString(), own.SerializeAsString());
    EXPECT_EQ(store()->LoadFileChunk(file, version, 7, cache.projectId, loaded, cache.user).reason,
              "Query returned unexpected number of rows: 0");
    q4pb::FileChunk incomplete;
    EXPECT_FALSE(store()->StoreFileChunk(file, version, 9, cache.projectId, incomplete, cache.user, false).success);
    EXPECT_FALSE(store()->ContainsFileChunk(file, version, 9, cache.projectId, cache.user));

    // A blob that does not parse fails its load and leaves the message.
    Exec(db(), "UPDATE FileChunk SET protobuf_bytes = x'0a05ff'");
    // The message is filled beforehand with valid content, so a partial parse or a clear would
    // change its bytes. A failed load must leave the caller's message exactly as it was.
    q4pb::FileChunk untouched = chunk(file, version, 1);
    const std::string before = untouched.SerializeAsString();
    EXPECT_FALSE(store()->LoadFileChunk(file, version, 2, cache.projectId, untouched, cache.user).success);
    EXPECT_EQ(untouched.SerializeAsString(), before);
}

// A stop check that lets a chosen number of questions pass and then asks for a stop. It makes the
// point at which a listing breaks off predictable.
struct StopAfter : ItemCollectorCancelCheck {
    explicit StopAfter(int answers) : left(answers) {}
    bool ShouldStop() override
    {
        ++asked;
        // The old value is tested and then lowered. StopAfter(2) answers false at 2 and at 1 and
        // true at 0; further questions find a negative number and get true as well.
        return left-- <= 0;
    }
    int left;
    int asked = 0;
};

TEST_F(FileChunks, ListsAndTheStopPredicate)
{
    const QUuid other = QUuid::createUuid();
    // The sizes 100, 101 and 102 are tied to the sequence numbers. An item listed with the size of
    // another chunk would show up in the comparison below.
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(
            store()->StoreFileChunk(file, version, n, cache.projectId, chunk(file, version, n, 100 + n), cache.user, false)
                .success);
    ASSERT_TRUE(store()->StoreFileChunk(file, other, 0, cache.projectId, chunk(file, other, 0), cache.user, false).success);
    // Five chunks exist by now: three of this version, one of another version and one in a second
    // project. The lists below differ in which of them they include.
    const QUuid second = QUuid::createUuid();
    ASSERT_TRUE(store()->StoreFileChunk(file, version, 0, second, chunk(file, version, 0), cache.user, false).success);

    Items items;
    ASSERT_TRUE(store()->GetFileChunkList(file, version, cache.projectId, items, cache.user).success);
    ASSERT_EQ(items.size(), 3);
    QSet<int> sequences;
    for (const PersistenceManagerItemInfo& item : items) {
        sequences << item.sequence_num;
        EXPECT_EQ(item.byte_size, 100 + item.sequence_num);
        EXPECT_EQ(item.project_id, cache.projectId);
    }
    // A set is compared because the test does not rely on the order of the items. Together with
    // the size of 3 it also rules out a chunk listed twice.
    EXPECT_EQ(sequences, (QSet<int>{0, 1, 2}));

    Items all;
    ASSERT_TRUE(store()->GetFileChunkListAllProjects(all, cache.user, cache.projectId).success);
    // Four is the number of chunks in cache.projectId across both versions. The chunk stored in
    // the second project is not counted, although the list is not limited to one file version.
    EXPECT_EQ(all.size(), 4);

    // An item is added before the question is asked, so a stop at the first question still leaves
    // 1 item and two passes leave 3. Ten passes outlast the four chunks, and the listing ends
    // normally.
    const struct {
        int answers;
        bool success;
        int listed;
    } stops[] = {{0, false, 1}, {2, false, 3}, {10, true, 4}};
    for (const auto& row : stops) {
        StopAfter stop(row.answers);
        Items listed;
        const PersistenceManagerResult result =
            store()->GetAllFileChunkItemsFromProject(listed, cache.projectId, cache.user, &stop);
        EXPECT_EQ(result.success, row.success);
        if (!row.success) {
            // A stopped listing reports failure with this general text, and the items gathered so
            // far stay in the list. The caller cannot tell from the reason that it was its own
            // check that ended the call.
            EXPECT_EQ(result.reason, "Unknown Error");
        }
        EXPECT_EQ(listed.size(), row.listed);
    }
    Items unstopped;
    // A null check means that the listing runs to its end.
    EXPECT_TRUE(store()->GetAllFileChunkItemsFromProject(unstopped, cache.projectId, cache.user, nullptr).success);
    EXPECT_EQ(unstopped.size(), 4);
}

TEST_F(FileChunks, DeleteAllShrinksOutsideATransactionAndJoinsOne)
{
    for (int n = 0; n < 8; ++n)
        ASSERT_TRUE(store()
                        ->StoreFileChunk(file, version, n, cache.projectId, chunk(file, version, n, 1000000),
                                         cache.user, false)
                        .success);
    // About eight million bytes are stored so that the file is large compared with an empty
    // database. SQLite normally keeps the pages of deleted rows in the file, so falling below a
    // quarter of the size needs more than a plain DELETE.
    const QString path = db().databaseName();
    const qint64 before = QFileInfo(path).size();
    ASSERT_TRUE(store()->DeleteAllFileChunks(cache.projectId, cache.user).success);
    EXPECT_EQ(RowCount(db(), "FileChunk"), 0);
    EXPECT_LT(QFileInfo(path).size(), before / 4);

    // Inside a manager transaction: the deletion joins it and rolls back with it.
    ASSERT_TRUE(store()->StoreFileChunk(file, version, 0, cache.projectId, chunk(file, version, 0), cache.user, false)
                    .success);
    // SQLite refuses VACUUM while a transaction is open. The deletion must still succeed here, so
    // inside a transaction it cannot depend on shrinking the file.
    cache.manager->startTransaction();
    const PersistenceManagerResult inside = store()->DeleteAllFileChunks(cache.projectId, cache.user);
    EXPECT_TRUE(inside.success) << Why(inside);
    EXPECT_EQ(RowCount(db(), "FileChunk"), 0);
    EXPECT_TRUE(cache.manager->rollbackTransaction());
    // The chunk is back after the rollback, which shows that the deletion did not commit on its
    // own. The second round repeats the deletion with a commit, and then it lasts.
    EXPECT_EQ(RowCount(db(), "FileChunk"), 1);
    cache.manager->startTransaction();
    EXPECT_TRUE(store()->DeleteAllFileChunks(cache.projectId, cache.user).success);
    EXPECT_TRUE(cache.manager->commitTransaction());
    EXPECT_EQ(RowCount(db(), "FileChunk"), 0);
}

// ---------------------------------------------------------------------------
// Document links

q4pb::DocumentLink objectLink(const QUuid& id, const QUuid& document, const QUuid& object)
{
    q4pb::DocumentLink link;
    GuidHelper::ToProto(id, link.mutable_link_id());
    GuidHelper::ToProto(document, link.mutable_archive_entity_id());
    link.set_link_type(q4pb::DocumentLink::OBJECT);
    // A null object leaves the field unset instead of writing a null uuid. tagLink depends on this
    // to build a link that has no object.
    if (!object.isNull())
        GuidHelper::ToProto(object, link.mutable_object_id());
    return link;
}

q4pb::DocumentLink tagLink(const QUuid& id, const QUuid& document, const char* category, const char* value)
{
    q4pb::DocumentLink link = objectLink(id, document, QUuid());
    // Overrides the OBJECT type set by objectLink. The assignment has to come after that call, or
    // the tag link would keep the wrong type.
    link.set_link_type(q4pb::DocumentLink::TAG);
    link.set_tag_category(category);
    link.set_tag_value(value);
    return link;
}

struct DocumentLinks : ::testing::Test {
    DocumentLinkPersistence* store() const { return cache.manager->GetDocumentLinkPersistence(); }
    QSqlDatabase db() const { return cache.projectDb(cache.projectId); }
    // Stores without announcing; a null project stands for cache.projectId. The row is keyed by
    // the id argument, so callers may pass a link that carries a different id. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    void put(const QUuid& id, const q4pb::DocumentLink& link, const QUuid& project = QUuid())
    {
        const PersistenceManagerResult stored =
            store()->StoreDocumentLink(id, project.isNull() ? cache.projectId : project, link, cache.user, false);
        ASSERT_TRUE(stored.success) << Why(stored);
    }
    Cache cache;
    QUuid document = QUuid::createUuid();
};

TEST_F(DocumentLinks, StoredRowsAndLoads)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    Announcements heard(cache.manager.get());
    // Stored under A a message that names B.
    ASSERT_TRUE(store()->StoreDocumentLink(a, cache.projectId, tagLink(b, document, "Room", "101"), cache.user, true)
                    .success);
    ASSERT_EQ(heard.added.size(), 1);
    EXPECT_EQ(heard.added[0].type, Item::DOCUMENT_LINK);
    EXPECT_EQ(heard.added[0].id, a);
    // Document links are not versioned, so the announcement carries the null uuid as version.
    EXPECT_TRUE(heard.added[0].version.isNull());
    EXPECT_EQ(heard.added[0].byte_size, 668);
    EXPECT_EQ(Cell(db(), "SELECT link_id FROM DocumentLinks"), a.toString());
    // An unset object is written as the null uuid, not as SQL NULL. On load the field therefore
    // counts as present, and code has to test the uuid for null instead of relying on
    // has_object_id.
    EXPECT_EQ(Cell(db(), "SELECT object_id FROM DocumentLinks"), QUuid().toString());
    // The message set neither page nor entity type, so "1" and "File" are the store's defaults.
    // The link type below is kept as a number, unlike the file type, which is kept as text.
    EXPECT_EQ(Cell(db(), "SELECT page_num FROM DocumentLinks"), "1");
    EXPECT_EQ(Cell(db(), "SELECT archive_entity_type FROM DocumentLinks"), "File");
    EXPECT_EQ(Cell(db(), "SELECT link_type FROM DocumentLinks"), "1");

    q4pb::DocumentLink loaded;
    ASSERT_TRUE(store()->LoadDocumentLink(a, cache.projectId, loaded, cache.user).success);
    // The loaded message names A, although the stored one named B. Links are rebuilt from their
    // columns, whereas a chunk returns its original bytes.
    EXPECT_EQ(GuidHelper::FromProto(loaded.link_id()), a);
    EXPECT_TRUE(loaded.has_object_id());
    EXPECT_TRUE(GuidHelper::FromProto(loaded.object_id()).isNull());
    EXPECT_EQ(loaded.link_type(), q4pb::DocumentLink::TAG);
    EXPECT_EQ(loaded.tag_value(), "101");
    EXPECT_EQ(store()->LoadDocumentLink(b, cache.projectId, loaded, cache.user).reason,
              "Query returned unexpected number of rows: 0");

    q4pb::DocumentLink byId;
    ASSERT_TRUE(store()->GetDocumentLinkForId(a, byId, cache.projectId, cache.user).success);
    EXPECT_EQ(byId.link_type(), q4pb::DocumentLink::TAG);
    // Both loads fail for an unknown link but with different reasons. Code that compares reason
    // texts has to know which of the two calls it made.
    EXPECT_EQ(store()->GetDocumentLinkForId(b, byId, cache.projectId, cache.user).reason,
              "GetDocumentLinkForId(): link not found");

    q4pb::DocumentLink incomplete;
    EXPECT_FALSE(store()->StoreDocumentLink(b, cache.projectId, incomplete, cache.user, true).success);
    EXPECT_EQ(heard.added.size(), 1);
}

TEST_F(DocumentLinks, QueriesByObjectTagAndDocument)
{
    const QUuid object = QUuid::createUuid();
    const QUuid o1 = QUuid::createUuid();
    const QUuid t1 = QUuid::createUuid();
    q4pb::DocumentLink first = objectLink(o1, document, object);
    // Page and name are given values other than the defaults, so the document query further down
    // can show whether it returns them.
    first.set_page_num(4);
    first.set_link_name("front");
    put(o1, first);
    // A TAG row that happens to name the object too.
    q4pb::DocumentLink tagged = tagLink(t1, document, "Room", "101");
    // The object query has to meet a row that matches by object but has another type. Without this
    // line the test could not tell whether the query looks at the link type.
    GuidHelper::ToProto(object, tagged.mutable_object_id());
    put(t1, tagged);
    put(QUuid::createUuid(), tagLink(QUuid::createUuid(), QUuid::createUuid(), "Room", "102"));

    QList<q4pb::DocumentLink> forObject;
    forObject << q4pb::DocumentLink();
    ASSERT_TRUE(store()->GetDocumentLinksForObject(object, forObject, cache.projectId, cache.user).success);
    // One blank entry from before plus two matches: the call appends, and it does not filter by
    // link type. The loop below starts at 1 to skip the blank entry.
    ASSERT_EQ(forObject.size(), 3);
    for (int i = 1; i < 3; ++i) {
        // Both results are labelled OBJECT, even the one stored as a TAG link, and no tag category
        // is set. The type follows from the kind of query, so it does not tell how the row was
        // stored.
        EXPECT_EQ(forObject[i].link_type(), q4pb::DocumentLink::OBJECT);
        EXPECT_EQ(GuidHelper::FromProto(forObject[i].object_id()), object);
        EXPECT_FALSE(forObject[i].has_tag_category());
    }

    QList<q4pb::DocumentLink> forTag;
    ASSERT_TRUE(store()->GetDocumentLinksForTag("Room", "101", forTag, cache.projectId, cache.user).success);
    ASSERT_EQ(forTag.size(), 1);
    EXPECT_EQ(forTag[0].link_type(), q4pb::DocumentLink::TAG);
    EXPECT_EQ(forTag[0].tag_category(), "Room");

    QList<q4pb::DocumentLink> forDocument;
    ASSERT_TRUE(store()->GetDocumentLinksForDocument(document, forDocument, cache.projectId, cache.user).success);
    ASSERT_EQ(forDocument.size(), 2);
    for (const q4pb::DocumentLink& link : forDocument) {
        EXPECT_EQ(GuidHelper::FromProto(link.archive_entity_id()), document);
        EXPECT_FALSE(link.has_archive_entity_version());
        // The first link was stored with page 4 and the name "front", yet this list gives page 1
        // and no name. Code that needs the stored page or name must not take them from this query.
        EXPECT_EQ(link.page_num(), 1);
        EXPECT_FALSE(link.has_link_name());
    }

    // One row matches in full, one has a different value and one a different category. Both parts
    // have to agree for a tag to be found.
    const struct {
        const char* category;
        const char* value;
        bool found;
    } tags[] = {{"Room", "101", true}, {"Room", "103", false}, {"Floor", "101", false}};
    for (const auto& row : tags)
        EXPECT_EQ(store()->ContainsDocumentLinkForTag(row.category, row.value, cache.projectId, cache.user),
                  row.found)
            << row.category << row.value;
    EXPECT_TRUE(store()->ContainsDocumentLinkForObject(object, cache.projectId, cache.user));
    EXPECT_FALSE(store()->ContainsDocumentLinkForObject(QUuid::createUuid(), cache.projectId, cache.user));
    EXPECT_TRUE(store()->ContainsDocumentLink(o1, cache.projectId, cache.user));
}

TEST_F(DocumentLinks, ListsCopyAndDeletes)
{
    const QUuid target = QUuid::createUuid();
    put(QUuid::createUuid(), tagLink(QUuid::createUuid(), document, "Room", "101"));
    put(QUuid::createUuid(), tagLink(QUuid::createUuid(), document, "Room", "102"));
    const QUuid objectLinkId = QUuid::createUuid();
    put(objectLinkId, objectLink(objectLinkId, document, QUuid::createUuid()));

    Items items;
    ASSERT_TRUE(store()->GetDocumentLinkList(items, cache.user, cache.projectId).success);
    ASSERT_EQ(items.size(), 3);
    for (const PersistenceManagerItemInfo& item : items) {
        // Links are listed with the same fixed size that is used when they are announced, for tag
        // links and object links alike.
        EXPECT_EQ(item.byte_size, 668);
        EXPECT_EQ(item.project_id, cache.projectId);
        EXPECT_EQ(item.database_name, PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId));
    }

    Announcements heard(cache.manager.get());
    ASSERT_TRUE(store()->CopyTagLinksToProject(cache.projectId, target, cache.user).success);
    EXPECT_EQ(heard.added.size(), 2);
    EXPECT_EQ(RowCount(cache.projectDb(target), "DocumentLinks"), 2);
    // The copy takes tag links alone. The object link stays behind, and the target holds two rows
    // instead of three.
    EXPECT_FALSE(store()->ContainsDocumentLink(objectLinkId, target, cache.user));

    // Deleting an unknown link succeeds and is still announced. A removal notice therefore does
    // not prove that a row existed.
    ASSERT_TRUE(store()->DeleteDocumentLink(QUuid::createUuid(), cache.projectId, cache.user).success);
    EXPECT_EQ(heard.removed.size(), 1);
    ASSERT_TRUE(store()->DeleteDocumentLink(objectLinkId, cache.projectId, cache.user).success);
    EXPECT_EQ(RowCount(db(), "DocumentLinks"), 2);
    ASSERT_TRUE(store()->DeleteAllDocumentLinks(target, cache.firmId).success);
    EXPECT_EQ(RowCount(cache.projectDb(target), "DocumentLinks"), 0);
    // Three delete calls give three notices. DeleteAllDocumentLinks removed two rows but announced
    // once, so the number of notices is not the number of deleted links.
    EXPECT_EQ(heard.removed.size(), 3);
    // The removal notices carry no link id, not even the one for a single named link. A listener
    // learns that something was removed but has to read the list again to find out what.
    for (const PersistenceManagerItemInfo& removed : heard.removed)
        EXPECT_TRUE(removed.id.isNull());
}

// ---------------------------------------------------------------------------
// The manager's payload routing reaches the column stores (their rows are
// rebuilt on load, so fields are compared, not bytes).

TEST(ColumnStoreRouting, FileInfoAndDocumentLinkPayloads)
{
    Cache cache;
    const QUuid file = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    q4pb::PersistenceManagerItemPayload sent;
    // The item part tells the manager which store to use and under which key, and the payload part
    // carries the content. The ids are set in both, and they have to agree for the checks below.
    Item* item = sent.mutable_item();
    item->set_type(Item::FILE_INFO);
    GuidHelper::ToProto(file, item->mutable_id());
    GuidHelper::ToProto(version, item->mutable_version());
    GuidHelper::ToProto(cache.projectId, item->mutable_project_id());
    *sent.mutable_file_info() = fileInfo(file, version, "routed.pdf");
    ASSERT_TRUE(cache.manager->StorePMItemPayload(sent, cache.user, false).success);
    PersistenceManagerItemInfo info;
    info.FromProto(sent.item());
    // The check goes through the manager with the same key as the store call. It shows that
    // ContainsItem reaches the store that received the payload.
    EXPECT_TRUE(cache.manager->ContainsItem(info, cache.user));
    q4pb::PersistenceManagerItemPayload loaded;
    ASSERT_TRUE(cache.manager->LoadPMItemPayload(sent.item(), loaded, cache.user).success);
    EXPECT_EQ(loaded.file_info().name(), "routed.pdf");
    EXPECT_EQ(GuidHelper::FromProto(loaded.file_info().version()), version);

    const QUuid linkId = QUuid::createUuid();
    q4pb::PersistenceManagerItemPayload link;
    // The pointer is moved to the second payload before it is filled. Without this line the
    // following calls would overwrite the header of the file payload.
    item = link.mutable_item();
    item->set_type(Item::DOCUMENT_LINK);
    GuidHelper::ToProto(linkId, item->mutable_id());
    // Links have no version, so the header is given an explicit null uuid. The file payload above
    // needs a real one, since version is part of its key.
    GuidHelper::ToProto(QUuid(), item->mutable_version());
    GuidHelper::ToProto(cache.projectId, item->mutable_project_id());
    *link.mutable_document_link() = tagLink(linkId, file, "Room", "7");
    ASSERT_TRUE(cache.manager->StorePMItemPayload(link, cache.user, false).success);
    info.FromProto(link.item());
    EXPECT_TRUE(cache.manager->ContainsItem(info, cache.user));
    q4pb::PersistenceManagerItemPayload linkLoaded;
    ASSERT_TRUE(cache.manager->LoadPMItemPayload(link.item(), linkLoaded, cache.user).success);
    EXPECT_EQ(linkLoaded.document_link().tag_value(), "7");
    // The link refers to the file stored above by its id. Checking it together with the tag value
    // shows that both the uuid and the text columns survive the trip through the manager.
    EXPECT_EQ(GuidHelper::FromProto(linkLoaded.document_link().archive_entity_id()), file);
}

}  // namespace

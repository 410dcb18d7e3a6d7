/*
 * Keeps one row per file version in the project's database and turns rows back into q4pb::FileInfo
 * messages. StoreFileInfo spreads a message over the columns; the loaders select the columns they
 * lack, set the fields they already know and leave the rest to fillFromRow, with readRows judging
 * the row count for the single-message loads. Listings give back only ids and versions as items,
 * and copying between projects is a listing followed by a load and a store for each item. Searches
 * across projects ask the project store for the user's projects and try them in turn.
 */
#include "FileInfoPersistence_SQL.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "AccessPersistence.h"
#include "DateTimeHelper.h"
#include "FileChunkPersistence.h"
#include "FileInfo.pb.h"
#include "GuidHelper.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "StoreRows.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Text;

namespace {

using Type = q4pb::FileInfo;

// Pairs a type with one accepted spelling. A type may have several entries: "JPG" and "jpeg" both
// read back as JPG, which FileTypeToText then writes as "JPG".
struct FileTypeName {
    int type;
    const char* text;
};

// In the order in which stored texts are matched.
const FileTypeName kReadBack[] = {
    {Type::PDF, "PDF"},   {Type::EXCEL, "Excel"}, {Type::REVIT, "Revit"}, {Type::DWG, "DWG"},
    {Type::PNG, "PNG"},   {Type::JPG, "JPG"},     {Type::JPG, "JPEG"},    {Type::DOC, "DOC"},
    {Type::XML, "XML"},   {Type::TEXT, "TEXT"},   {Type::NWC, "NWC"},     {Type::NWD, "NWD"},
};

// Shared by the loaders wherever fillFromRow refuses a row, LoadFileInfoList included, whatever
// method name the text carries.
const char* const kParseError = "LoadFileInfo(): Error parsing database values";


// The database's pattern for "contains `text`", its wildcards taken literally
// (the statement says ESCAPE '\').
QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    // Puts a backslash before each character that LIKE would interpret: "a_b%" becomes "%a\_b\%%".
    // The backslash itself is escaped too, or one at the end of the text would turn the closing %
    // into a literal. Empty text gives "%%", which matches every name.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Goes from stored text to an id and from there to the message form, so callers can pass a column
// value directly.
void setGuid(const QVariant& value, q4pb::Guid* guid) { GuidHelper::ToProto(Id(value), guid); }

// Fills the fields of `info` from the columns the statement selected; false
// when num_file_chunks does not convert.
bool fillFromRow(const QSqlQuery& query, q4pb::FileInfo& info)
{
    // Columns are found by name, so their order in a SELECT is free. A column that was not
    // selected gives -1 and its field keeps what it held before, which is why loaders may set
    // name, path or ids themselves.
    const QSqlRecord record = query.record();
    auto column = [&](const char* name) { return record.indexOf(QLatin1String(name)); };
    int at;
    if ((at = column("id")) >= 0)
        setGuid(query.value(at), info.mutable_id());
    if ((at = column("version")) >= 0)
        setGuid(query.value(at), info.mutable_version());
    if ((at = column("name")) >= 0)
        info.set_name(query.value(at).toString().toStdString());
    if ((at = column("file_type")) >= 0)
        info.set_file_type(static_cast<Type::FileType>(FileTypeFromText(query.value(at).toString())));
    if ((at = column("logical_path")) >= 0)
        info.set_logical_path(query.value(at).toString().toStdString());
    if ((at = column("physical_path_in_cache")) >= 0)
        info.set_physical_path_in_cache(query.value(at).toString().toStdString());
    // NULL is refused as well as text that is not a number. Passing it on as 0 would make
    // HasAllFileChunks report a file with no known chunk count as complete.
    if ((at = column("num_file_chunks")) >= 0) {
        const QVariant value = query.value(at);
        bool ok = false;
        const int chunks = value.toInt(&ok);
        if (value.isNull() || !ok)
            return false;
        info.set_num_file_chunks(chunks);
    }
    // Undoes the signed storage bit for bit: a column value of -1 becomes 18446744073709551615.
    if ((at = column("fingerprint")) >= 0)
        info.set_fingerprint(static_cast<quint64>(query.value(at).toLongLong()));
    if ((at = column("user_id")) >= 0)
        setGuid(query.value(at), info.mutable_user_id());
    if ((at = column("added_on")) >= 0) {
        QDateTime time = DateTimeHelper::FromISO8601String(query.value(at).toString());
        // Marks the clock time as UTC without shifting it: a stored 10:00 stays 10:00 whatever the
        // machine's time zone.
        time.setTimeSpec(Qt::UTC);
        DateTimeHelper::Convert(time, info.mutable_added_on());
    }
    // Empty text leaves the field unset instead of writing a null id, so has_origin_project_id()
    // still tells whether an origin is known.
    if ((at = column("origin_project_id")) >= 0) {
        const QString text = query.value(at).toString();
        if (!text.isEmpty())
            setGuid(text, info.mutable_origin_project_id());
    }
    // The 64-bit field carries the true size; the 32-bit one gets only the low 32 bits. A size of
    // 5000000000 gives 705032704 there, and 3000000000 gives -1294967296, so large files must be
    // read from the 64-bit field.
    if ((at = column("file_size")) >= 0) {
        const qint64 size = query.value(at).toLongLong();
        info.set_file_size_lxiv(static_cast<quint64>(size));
        info.set_file_size(static_cast<qint32>(static_cast<quint32>(size & 0xffffffffu)));
    }
    return true;
}

// Fills `info` from every row, the last row read winning; succeeds for
// exactly one row, or for any number above zero when `anyCount` is set.
PersistenceManagerResult readRows(QSqlQuery& query, q4pb::FileInfo& info, bool anyCount = false)
{
    // `info` is written as rows arrive, before their number is known. A failed call can therefore
    // leave it partly or wrongly filled, and it should be used only after success.
    int rows = 0;
    while (query.next()) {
        if (!fillFromRow(query, info))
            return Failure(QLatin1String(kParseError));
        ++rows;
    }
    if (rows == 1 || (anyCount && rows > 1))
        return PersistenceManagerSuccess;
    return Failure(StoreRows::UnexpectedRows(rows));
}

// The byte size is a fixed nominal figure, not the size of the file or of the row. The sequence
// number -1 cannot be taken for a chunk, as chunk numbers start at 0.
PersistenceManagerItemInfo fileItem(const QUuid& id, const QUuid& version, const QUuid& projectId)
{
    PersistenceManagerItemInfo item;
    item.type = q4pb::PersistenceManagerItem::FILE_INFO;
    item.id = id;
    item.version = version;
    item.project_id = projectId;
    item.sequence_num = -1;
    item.byte_size = FileInfoPersistence_SQL::kItemByteSize;
    return item;
}

// Leaves out id and version: a loader that was given them fills them in itself, and the others put
// them in front of this list.
const QString kAllColumns = QStringLiteral(
    "name, file_type, logical_path, physical_path_in_cache, num_file_chunks, fingerprint, user_id, added_on, "
    "origin_project_id, file_size");

}  // namespace

// These texts end up in the database, so they have to stay in step with kReadBack; a changed
// spelling would make rows already stored load as UNKNOWN. A number not listed is stored as "?",
// which has no entry in kReadBack, so the number itself is lost.
QString FileTypeToText(int fileType)
{
    switch (fileType) {
        case Type::UNKNOWN: return QStringLiteral("unknown");
        case Type::PDF: return QStringLiteral("PDF");
        case Type::EXCEL: return QStringLiteral("Excel");
        case Type::REVIT: return QStringLiteral("Revit");
        case Type::DWG: return QStringLiteral("DWG");
        case Type::PNG: return QStringLiteral("PNG");
        case Type::JPG: return QStringLiteral("JPG");
        case Type::DOC: return QStringLiteral("DOC");
        case Type::XML: return QStringLiteral("XML");
        case Type::TEXT: return QStringLiteral("TEXT");
        case Type::NWC: return QStringLiteral("NWC");
        case Type::NWD: return QStringLiteral("NWD");
        case Type::FBX: return QStringLiteral("FBX");
        case Type::LAS: return QStringLiteral("LAS");
        default: return QStringLiteral("?");
    }
}

// Takes the first entry that matches. "unknown" and "?" have no entry and fall through to UNKNOWN.
int FileTypeFromText(const QString& text)
{
    for (const FileTypeName& entry : kReadBack)
        if (text.compare(QLatin1String(entry.text), Qt::CaseInsensitive) == 0)
            return entry.type;
    return Type::UNKNOWN;
}

// The new store is handed to the module at once and registered under the FileInfoPersistence
// interface; nothing here keeps or deletes it.
PersistenceModule FileInfoPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<FileInfoPersistence>(new FileInfoPersistence_SQL(manager));
}

// Gives only the connection and drops the transaction state that comes with it, so callers here
// run their statements in whatever transaction the connection already has.
QSqlDatabase FileInfoPersistence_SQL::projectDatabase(const QUuid& projectId, const User& user, DatabaseUse use) const
{
    return persistenceManager->GetProjectDatabase(projectId, user.firmId, use).database;
}

PersistenceManagerResult FileInfoPersistence_SQL::StoreFileInfo(const QUuid& id, const QUuid& version,
                                                                const QUuid& projectId, const q4pb::FileInfo& info,
                                                                const User& user, bool notify)
{
    // Protobuf asks for all required fields to be set; a message lacking one is refused with the
    // list of what is missing, before the database is opened.
    if (!info.IsInitialized())
        return Failure(QString::fromStdString(info.InitializationErrorString()));
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Write);
    // Tested before any query runs, so the caller sees why the database could not be opened and
    // not a follow-on error from the statement.
    if (db.isOpenError())
        return Failure(ErrorText(db));
    // The 64-bit size wins when present, because the 32-bit field may hold only its low bits. A
    // message with just the 32-bit field set stores that value.
    const qint64 size = info.has_file_size_lxiv() ? static_cast<qint64>(info.file_size_lxiv())
                                                  : static_cast<qint64>(info.file_size());
    // A file without an origin counts as having started in the project it is stored in.
    // CopyFileInfosToProject relies on this and names the source itself before it stores.
    const QString origin =
        info.has_origin_project_id() ? GuidHelper::ToString(info.origin_project_id()) : Text(projectId);
    // The key comes from the arguments, not from the message's own id and version. The values
    // follow the placeholders in the order of the statement, so a new column has to be added at
    // the same place in all three lists. REPLACE swaps the whole row, so fields absent from the
    // message do not survive from the older one.
    QSqlQuery query(db);
    if (!ModuleSql::Run(
            query,
            QStringLiteral("REPLACE INTO FileInfo (id, version, name, file_type, logical_path, "
                           "physical_path_in_cache, num_file_chunks, fingerprint, user_id, added_on, "
                           "origin_project_id, file_size) VALUES (:id, :version, :name, :file_type, :logical_path, "
                           ":physical_path_in_cache, :num_file_chunks, :fingerprint, :user_id, :added_on, "
                           ":origin_project_id, :file_size)"),
            {Text(id), Text(version), QString::fromStdString(info.name()), FileTypeToText(info.file_type()),
             QString::fromStdString(info.logical_path()), QString::fromStdString(info.physical_path_in_cache()),
             info.num_file_chunks(), static_cast<qint64>(info.fingerprint()), GuidHelper::ToString(info.user_id()),
             DateTimeHelper::ToISO8601String(DateTimeHelper::Convert(info.added_on())), origin, size}))
        return Failure(ErrorText(query));
    // Reached only once the row is written, so listeners are not told of a file that failed to
    // store.
    if (notify)
        persistenceManager->BroadcastItemAdded(fileItem(id, version, projectId));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult FileInfoPersistence_SQL::LoadFileInfo(const QString& name, const QString& logicalPath,
                                                               quint64 fingerprint, q4pb::FileInfo& info,
                                                               const QUuid& projectId, const User& user)
{
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    // The fingerprint is cast to signed for the comparison, just as StoreFileInfo casts it for the
    // column; both must use the same cast or values of 2^63 and above would not match.
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, version, file_type, physical_path_in_cache, num_file_chunks, "
                                       "user_id, added_on, origin_project_id, file_size FROM FileInfo WHERE name = "
                                       ":name AND logical_path = :logical_path AND fingerprint = :fingerprint"),
                        {name, logicalPath, static_cast<qint64>(fingerprint)}))
        return Failure(ErrorText(query) + QStringLiteral("  filename: ") + name + QStringLiteral("  logicalPath: ") +
                       logicalPath);
    // The three search values are not selected, so they are set from the arguments. This happens
    // before the rows are read, so they are set even when no row is found. Two versions sharing
    // name, path and fingerprint make the load fail.
    info.set_name(name.toStdString());
    info.set_logical_path(logicalPath.toStdString());
    info.set_fingerprint(fingerprint);
    return readRows(query, info);
}

PersistenceManagerResult FileInfoPersistence_SQL::LoadFileInfo(const QUuid& id, const QUuid& version,
                                                               const QUuid& projectId, q4pb::FileInfo& info,
                                                               const User& user)
{
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT ") + kAllColumns +
                            QStringLiteral(" FROM FileInfo WHERE id = :id AND version = :version"),
                        {Text(id), Text(version)}))
        return Failure(ErrorText(query) + QStringLiteral("  id: ") + Text(id) + QStringLiteral("  version: ") +
                       Text(version));
    // Set from the arguments because kAllColumns holds neither of them.
    GuidHelper::ToProto(id, info.mutable_id());
    GuidHelper::ToProto(version, info.mutable_version());
    return readRows(query, info);
}

PersistenceManagerResult FileInfoPersistence_SQL::LoadFileInfo(const QUuid& id, const QUuid& projectId,
                                                               q4pb::FileInfo& info, const User& user)
{
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    // The newest version is found by sorting added_on, which StoreFileInfo writes as ISO 8601
    // text; newest first therefore depends on that text keeping one uniform form. LIMIT 1 leaves
    // readRows with one row, or none if the file is not known, which is a failure.
    QSqlQuery query(db);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT version, ") + kAllColumns +
                            QStringLiteral(" FROM FileInfo WHERE id = :id order by added_on desc limit 1"),
                        {Text(id)}))
        return Failure(ErrorText(query) + QStringLiteral("  id: ") + Text(id));
    GuidHelper::ToProto(id, info.mutable_id());
    return readRows(query, info);
}

PersistenceManagerResult FileInfoPersistence_SQL::LoadFileInfoList(int start, int count, const QUuid& projectId,
                                                                   QList<q4pb::FileInfo>& list, const User& user)
{
    // Refused up front because SQLite reads a negative LIMIT as no limit at all, so a bad count
    // would return the whole table.
    if (start < 0 || count < 0)
        return Failure(QStringLiteral("LoadFileInfoList(): start and count must not be negative (start ") +
                       QString::number(start) + QStringLiteral(", count ") + QString::number(count) +
                       QStringLiteral(")"));
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    // The limit is bound before the offset, the reverse of the parameter order: start 20 and count
    // 10 skip twenty rows and read up to ten. A start beyond the last row succeeds and adds
    // nothing.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, version, ") + kAllColumns +
                            QStringLiteral(" FROM FileInfo LIMIT :limit OFFSET :offset"),
                        {count, start}))
        return Failure(QStringLiteral("LoadFileInfoList(): ") + ErrorText(query));
    while (query.next()) {
        // The message is appended first and filled in place, which saves copying it. If a row
        // cannot be parsed, its partly filled entry stays at the end of the list, so the list
        // counts only after success.
        list.append(q4pb::FileInfo());
        if (!fillFromRow(query, list.last()))
            return Failure(QLatin1String(kParseError));
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult FileInfoPersistence_SQL::LoadFileInfo(const QList<QPair<QUuid, QUuid>>& idVersions,
                                                               const QUuid& projectId, QList<q4pb::FileInfo>& list,
                                                               const User& user)
{
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    // Prepared once and executed again for each pair, so the statement is parsed a single time
    // however long the list is.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT ") + kAllColumns +
                       QStringLiteral(" FROM FileInfo WHERE id = :id AND version = :version")))
        return Failure(ErrorText(query));
    // Results are appended in the order of the pairs, one for each, so a repeated pair gives a
    // repeated entry. The first pair without a row ends the call, with the earlier results still
    // in the list. An empty list of pairs adds nothing and succeeds.
    for (const QPair<QUuid, QUuid>& pair : idVersions) {
        const QString id = Text(pair.first);
        const QString version = Text(pair.second);
        // Bound by position: 0 is :id and 1 is :version, following their order in the statement.
        query.bindValue(0, id);
        query.bindValue(1, version);
        if (!query.exec())
            return Failure(ErrorText(query) + QStringLiteral("  id: ") + id + QStringLiteral("  version: ") +
                           version);
        if (!query.next())
            return Failure(QStringLiteral("Query returned 0 rows: ") + id + QStringLiteral(" / ") + version);
        list.append(q4pb::FileInfo());
        q4pb::FileInfo& info = list.last();
        GuidHelper::ToProto(pair.first, info.mutable_id());
        GuidHelper::ToProto(pair.second, info.mutable_version());
        if (!fillFromRow(query, info))
            return Failure(QLatin1String(kParseError));
        // Lets go of the current result before the next pair is bound, as only its first row is
        // wanted.
        query.finish();
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult FileInfoPersistence_SQL::LoadFileInfo(const QString& name, q4pb::FileInfo& info,
                                                               const QUuid& projectId, const User& user)
{
    const QSqlDatabase db = projectDatabase(projectId, user, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, version, file_type, logical_path, physical_path_in_cache, "
                                       "num_file_chunks, user_id, added_on, origin_project_id, file_size FROM "
                                       "FileInfo WHERE name = :name"),
                        {name}))
        return Failure(ErrorText(query) + QStringLiteral("  filename: ") + name);
    info.set_name(name.toStdString());
    // Several versions may share a name, so more than one row is accepted here; no row at all
    // still fails.
    return readRows(query, info, true);
}

// Used by both searches by name. Without a project store the list is empty, and the searches then
// end with their ordinary not-found failure.
QList<QUuid> FileInfoPersistence_SQL::readableProjects(const User& user) const
{
    QList<QUuid> projects;
    ProjectPersistence* module = persistenceManager->GetProjectPersistence();
    if (!module)
        return projects;
    QList<PersistenceManagerItemInfo> items;
    // GetProjectList requires these two lists, but only the items are used here.
    ProjectVersionList ready;
    ProjectVersionList notReady;
    // A failed listing leaves a shorter list; the search then finds less.
    module->GetProjectList(items, user, 1, ready, notReady, nullptr, nullptr, false, QUuid());
    for (const PersistenceManagerItemInfo& item : items)
        projects.append(item.id);
    return projects;
}

PersistenceManagerResult FileInfoPersistence_SQL::LoadFileInfoWithProjectSearch(const QString& name,
                                                                                q4pb::FileInfo& info,
                                                                                QUuid& projectId, const User& user)
{
    for (const QUuid& project : readableProjects(user)) {
        // Set before each attempt, so on success it names the project that matched. After a
        // failure it holds the last project tried, or is untouched if there were none, and says
        // nothing about the file.
        projectId = project;
        // The load is tried only where the name exists. If it fails all the same, the search goes
        // on to the next project instead of giving up.
        if (ContainsFileInfoWithName(name, project, user) && LoadFileInfo(name, info, project, user).success)
            return PersistenceManagerSuccess;
    }
    return Failure(QStringLiteral("LoadFileInfoWithProjectSearch() unable to find FileInfo for filename ") + name);
}

// The same walk as LoadFileInfoWithProjectSearch without reading the row, so the first project
// holding the name is the answer. projectId changes along the way and means something only on
// success.
PersistenceManagerResult FileInfoPersistence_SQL::LookupProjectIdForFilename(const QString& name, QUuid& projectId,
                                                                             const User& user)
{
    for (const QUuid& project : readableProjects(user)) {
        projectId = project;
        if (ContainsFileInfoWithName(name, project, user))
            return {true, QString()};
    }
    return Failure(QStringLiteral("LookupProjectIdForFilename unable to find corresponding project."));
}

// Appends to `items` without clearing it, which lets the firm-wide listing call it once per
// project. The project id is put in from the argument, as each project has its own table without
// such a column in the query.
PersistenceManagerResult FileInfoPersistence_SQL::listProject(const QSqlDatabase& database, const QUuid& projectId,
                                                              QList<PersistenceManagerItemInfo>& items) const
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id, version FROM FileInfo")))
        return Failure(QStringLiteral("GetFileInfoList(): ") + ErrorText(query));
    while (query.next())
        items.append(fileItem(Id(query.value(0)), Id(query.value(1)), projectId));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult FileInfoPersistence_SQL::GetFileInfoList(QList<PersistenceManagerItemInfo>& items,
                                                                  const User& user)
{
    // The master database knows which projects exist and to which firm they belong; the files
    // themselves are in the projects' own databases.
    QSqlQuery query(persistenceManager->GetMasterDatabase().database);
    query.setForwardOnly(true);
    if (!ModuleSql::Run(query, QStringLiteral("SELECT project_id, firm_id FROM ProjectDatabases")))
        return Failure(QStringLiteral("GetFileInfoList(): ") + ErrorText(query));
    QList<QUuid> projects;
    // The firm is compared as an id here, not as text in the statement. The project ids are
    // gathered first so that the query on the master database can be finished before any project
    // database is read.
    while (query.next())
        if (Id(query.value(1)) == user.firmId)
            projects.append(Id(query.value(0)));
    query.finish();
    for (const QUuid& project : projects) {
        // The first project that cannot be listed ends the call; items of the projects before it
        // remain in the list.
        const PersistenceManagerResult listed = listProject(projectDatabase(project, user, DatabaseUse::Read), project, items);
        if (!listed.success)
            return listed;
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult FileInfoPersistence_SQL::GetFileInfoList(const QUuid& projectId,
                                                                  QList<PersistenceManagerItemInfo>& items,
                                                                  const User& user)
{
    return listProject(projectDatabase(projectId, user, DatabaseUse::Read), projectId, items);
}

PersistenceManagerResult FileInfoPersistence_SQL::GetFileInfoList(const QString& namePart, const QUuid& projectId,
                                                                  QList<PersistenceManagerItemInfo>& items,
                                                                  const User& user, int limit)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    query.setForwardOnly(true);
    // The doubled backslash is one backslash in the statement, the same character containsPattern
    // puts in front of wildcards; the two must agree. SQLite's LIKE ignores case for ASCII letters
    // by default, so "plan" also finds "Plan.pdf". The limit is passed as given, and SQLite takes
    // a negative one as no limit.
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, version FROM FileInfo where name like :name ESCAPE '\\' limit "
                                       ":limit"),
                        {containsPattern(namePart), limit}))
        return Failure(QStringLiteral("GetFileInfoList(): ") + ErrorText(query));
    while (query.next())
        items.append(fileItem(Id(query.value(0)), Id(query.value(1)), projectId));
    return PersistenceManagerSuccess;
}

// Copies the descriptions only, not the chunks. Ids and versions are kept, so copying again
// replaces the same rows in the target. No transaction is opened here: when an item fails, those
// before it have already been stored and announced.
PersistenceManagerResult FileInfoPersistence_SQL::CopyFileInfosToProject(const QUuid& sourceProjectId,
                                                                         const QUuid& targetProjectId,
                                                                         const User& user)
{
    QList<PersistenceManagerItemInfo> items;
    const PersistenceManagerResult listed = GetFileInfoList(sourceProjectId, items, user);
    if (!listed.success)
        return listed;
    for (const PersistenceManagerItemInfo& item : items) {
        q4pb::FileInfo info;
        const PersistenceManagerResult loaded = LoadFileInfo(item.id, item.version, sourceProjectId, info, user);
        if (!loaded.success)
            return loaded;
        // Fills in the source only when no origin is known, since StoreFileInfo would otherwise
        // record the target. A known origin is passed along: a file that began in project A and is
        // copied to B and from there to C still names A.
        if (!info.has_origin_project_id() || GuidHelper::FromProto(info.origin_project_id()).isNull())
            GuidHelper::ToProto(sourceProjectId, info.mutable_origin_project_id());
        const PersistenceManagerResult stored =
            StoreFileInfo(item.id, item.version, targetProjectId, info, user, true);
        if (!stored.success)
            return stored;
    }
    return PersistenceManagerSuccess;
}

// Needs no LIMIT, unlike the lookups by name below, because id and version together identify a
// single row.
bool FileInfoPersistence_SQL::ContainsFileInfo(const QUuid& id, const QUuid& version, const QUuid& projectId,
                                               const User& user)
{
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user, DatabaseUse::Read),
                                     QStringLiteral("SELECT id FROM FileInfo WHERE id = :id AND version = :version"),
                                     {Text(id), Text(version)}, "ContainsFileInfo");
}

// Several files or versions can carry the same name; LIMIT 1 reduces them to the single row that
// ContainsOneRow is asked about.
bool FileInfoPersistence_SQL::ContainsFileInfoWithName(const QString& name, const QUuid& projectId,
                                                       const User& user)
{
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user, DatabaseUse::Read),
                                     QStringLiteral("SELECT id FROM FileInfo WHERE name = :name LIMIT 1"), {name},
                                     "ContainsFileInfoWithName");
}

bool FileInfoPersistence_SQL::ContainsFileInfoWithNameAndPath(const QString& name, const QString& logicalPath,
                                                              const QUuid& projectId, const User& user)
{
    return StoreRows::ContainsOneRow(
        projectDatabase(projectId, user, DatabaseUse::Read),
        QStringLiteral("SELECT id FROM FileInfo WHERE name = :name AND logical_path = :path LIMIT 1"),
        {name, logicalPath}, "ContainsFileInfoWithNameAndPath");
}

// The stricter form of the lookup above: the same name and path with other contents does not
// count. The fingerprint gets the signed cast used when it was stored.
bool FileInfoPersistence_SQL::ContainsFileInfoWithNameAndPath(const QString& name, const QString& logicalPath,
                                                              quint64 fingerprint, const QUuid& projectId,
                                                              const User& user)
{
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user, DatabaseUse::Read),
                                     QStringLiteral("SELECT id FROM FileInfo WHERE name = :name AND logical_path = "
                                                    ":path AND fingerprint = :fingerprint LIMIT 1"),
                                     {name, logicalPath, static_cast<qint64>(fingerprint)},
                                     "ContainsFileInfoWithNameAndPath");
}

bool FileInfoPersistence_SQL::HasAllFileChunks(const q4pb::FileInfo& info, const QUuid& projectId,
                                               const User& user)
{
    // A file with no chunks has nothing that could be missing, so it counts as complete without a
    // query.
    if (info.num_file_chunks() <= 0)
        return true;
    FileChunkPersistence* chunks = persistenceManager->GetFileChunkPersistence();
    if (!chunks)
        return false;
    const QUuid id = GuidHelper::FromProto(info.id());
    const QUuid version = GuidHelper::FromProto(info.version());
    // Chunks are numbered from 0, so a count of 3 asks for 0, 1 and 2. Each one is a separate
    // lookup, and the first gap ends the loop. Id and version come from the message, so it must
    // have both filled in, as the loaders leave it.
    for (int n = 0; n < info.num_file_chunks(); ++n)
        if (!chunks->ContainsFileChunk(id, version, n, projectId, user))
            return false;
    return true;
}

// fileId is written only when a row is found. A failed statement and a missing file give the same
// message, so the caller cannot tell them apart.
PersistenceManagerResult FileInfoPersistence_SQL::LookupDocIdWithNameAndPath(const QString& name,
                                                                             const QString& logicalPath,
                                                                             QUuid& fileId, const QUuid& projectId,
                                                                             const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user, DatabaseUse::Read));
    if (ModuleSql::Run(query,
                       QStringLiteral("SELECT id FROM FileInfo WHERE name = :name AND logical_path = :path LIMIT 1"),
                       {name, logicalPath}) &&
        query.next()) {
        fileId = Id(query.value(0));
        return {true, QString()};
    }
    return Failure(QStringLiteral("LookupDocIdWithNameAndPath() unable to find DocId for filename ") + name);
}

// Takes a firm id instead of a User, so it asks the manager directly and does not go through
// projectDatabase. It empties only the FileInfo table; the chunks have their own
// DeleteAllFileChunks, and the file is not compacted here.
PersistenceManagerResult FileInfoPersistence_SQL::DeleteAllFileInfos(const QUuid& projectId, const QUuid& firmId)
{
    QSqlQuery query(persistenceManager->GetProjectDatabase(projectId, firmId, DatabaseUse::Write).database);
    if (!ModuleSql::Run(query, QStringLiteral("DELETE FROM FileInfo")))
        return Failure(QStringLiteral("DeleteAllFileInfos(): ") + ErrorText(query));
    return PersistenceManagerSuccess;
}

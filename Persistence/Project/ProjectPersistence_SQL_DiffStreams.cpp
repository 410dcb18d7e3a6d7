// Project-diff streams: serialized ProjectDiffList rows of ProjectDiffStream,
// keyed by (stream id, version, sequence number). Rows under a reserved
// project version belong to no project version and are left out of every
// listing.

#include "ProjectPersistence_SQL.h"

#include <climits>

#include "AccessPersistence.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistenceSupport.h"
#include "ProtoParse.h"
#include "User.h"

using namespace ProjectSql;

namespace {

// Stores, loads, lists, counts and deletes the serialized diff lists kept in the ProjectDiffStream
// table of a project's database. The methods that touch the table open it through projectQuery,
// for Write only when storing or deleting, and run one statement on the query it hands back. A
// typed or std::string list is checked and reduced to a QByteArray, which a single overload
// writes. The two listings of one stream version share forEachVersionList, which walks the rows
// and passes each to a callback, while the project-wide listing filters its rows by access.
// Broadcasts of a stored list and listings without blobs build their items with the same helper.
constexpr int kDiffListItem = q4pb::PersistenceManagerItem::PROJECT_DIFF_LIST;

// Sets only what a stream row can tell. timestamp, created_by and project_group_id keep the values
// of a new PersistenceManagerItemInfo, so code that receives these items must not take them for
// the list's time, author or group.
PersistenceManagerItemInfo diffListItem(const QUuid& projectId, const QUuid& streamId, const QUuid& version,
                                        int sequenceNum, int byteSize)
{
    PersistenceManagerItemInfo item;
    item.type = kDiffListItem;
    item.id = streamId;
    item.version = version;
    item.project_id = projectId;
    item.sequence_num = sequenceNum;
    item.byte_size = byteSize;
    return item;
}

// A stored list. The bytes form stores what it is given, so a list without
// its required fields is read back as it is; bytes that do not parse fail.
bool parseList(q4pb::ProjectDiffList& list, const QByteArray& bytes)
{
    return ProtoParse::PartialFromArray(list, bytes.constData(), size_t(bytes.size()));
}

// Names a row by its full key in a parse failure. The text starts with two spaces so that it can
// be appended straight to a message.
QString listText(const QUuid& streamId, const QUuid& version, int sequenceNum)
{
    return QStringLiteral("  id: ") + Text(streamId) + QStringLiteral("  version: ") + Text(version)
        + QStringLiteral("  sequence_num: ") + QString::number(sequenceNum);
}

}  // namespace

// The overload that writes; the other two end here. It does not parse the bytes, so a caller that
// wants the required fields checked has to come through the ProjectDiffList overload. A row with
// the same stream, version and sequence number is replaced, not reported as a duplicate.
PersistenceManagerResult ProjectPersistence_SQL::StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                                      const QUuid& version, const QByteArray& bytes,
                                                                      int sequenceNum, const User& user, bool notify)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    // The limit counts only for lists that will be announced; with notify false a larger one is
    // stored. The test stands before the REPLACE, so a refused list leaves an earlier row as it
    // was.
    if (notify && bytes.size() > kNotifiedItemSizeLimit)
        return Failure(QStringLiteral("ProjectDiffList item too large"));
    // The values carry no names and stand in the order of the placeholders, so a new column needs
    // its value at the matching place. byte_size is stored beside the blob so that a listing can
    // report sizes without reading the blob.
    if (!Run(query,
             QStringLiteral("REPLACE INTO ProjectDiffStream (id, version, sequence_num, protobuf_bytes, byte_size) "
                            "VALUES (:id, :version, :sequence_num, :protobuf_bytes, :byte_size)"),
             {Text(streamId), Text(version), sequenceNum, bytes, bytes.size()}))
        return Failure(ErrorText(query));
    // Sent only once the row is written, so a failed statement announces nothing.
    if (notify)
        persistenceManager->BroadcastItemAdded(diffListItem(projectId, streamId, version, sequenceNum, bytes.size()));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectPersistence_SQL::StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                                      const QUuid& version, const std::string& bytes,
                                                                      int sequenceNum, const User& user, bool notify)
{
    // The length is passed on as an int, so it is tested before the cast, which could otherwise
    // turn it negative or too small. This test holds with notify false too, when the notification
    // limit is not applied.
    if (bytes.size() > size_t(INT_MAX))
        return Failure(QStringLiteral("ProjectDiffList item too large"));
    // Wraps the caller's bytes without copying them; the statement binds a
    // shared copy of the wrapper only while it runs.
    return StoreProjectDiffList(projectId, streamId, version,
                                QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())), sequenceNum,
                                user, notify);
}

// Unlike the two byte overloads, this one refuses a list that lacks a required field, with
// protobuf's own text naming the missing ones, before any database is opened.
PersistenceManagerResult ProjectPersistence_SQL::StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                                      const QUuid& version,
                                                                      const q4pb::ProjectDiffList& list,
                                                                      int sequenceNum, const User& user, bool notify)
{
    if (!list.IsInitialized())
        return Failure(QString::fromStdString(list.InitializationErrorString()));
    // Measured first, so that a list too long for an int length is refused before Serialized
    // builds a buffer for it.
    const size_t size = list.ByteSizeLong();
    if (size > size_t(INT_MAX))
        return Failure(QStringLiteral("ProjectDiffList item too large"));
    return StoreProjectDiffList(projectId, streamId, version, Serialized(list), sequenceNum, user, notify);
}

// Reads one row by its full key. A missing row is a failure here, whereas listing a version
// without rows succeeds and appends nothing. Reserved versions are not tested, so a list stored
// under one can still be loaded by its key.
PersistenceManagerResult ProjectPersistence_SQL::LoadProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                                     const QUuid& version, int sequenceNum,
                                                                     q4pb::ProjectDiffList& list, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    if (!Run(query,
             QStringLiteral("SELECT id, protobuf_bytes FROM ProjectDiffStream WHERE id = :id AND version = :version AND "
                            "sequence_num = :sequence_num"),
             {Text(streamId), Text(version), sequenceNum}))
        return Failure(ErrorText(query));
    if (!query.next())
        return Failure(QStringLiteral("Query returned unexpected number of rows: 0"));
    // A failed parse can leave part of the message in list, so callers may use it only after a
    // success.
    if (!parseList(list, query.value(1).toByteArray()))
        return Failure(QStringLiteral("LoadProjectDiffList(): the stored list does not parse")
                       + listText(streamId, version, sequenceNum));
    return PersistenceManagerSuccess;
}

// Calls row for the stored lists of one stream version with the sequence number and the value of
// the one column asked for. column is joined into the SQL text because a column name cannot be
// bound as a parameter; it must stay a fixed name chosen in code, as it is in both callers. row
// returns false to stop the walk and puts the reason in its last argument, which becomes the
// failure text.
PersistenceManagerResult ProjectPersistence_SQL::forEachVersionList(const QUuid& projectId, const QUuid& streamId,
                                                                    const QUuid& version, const QUuid& firmId,
                                                                    const QString& column, const VersionListRow& row)
{
    // Answered before any database is opened: the callback does not run, and the caller gets an
    // empty success instead of an error.
    if (IsReservedProjectVersion(version))
        return PersistenceManagerSuccess;
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, firmId, DatabaseUse::Read, query, error))
        return Failure(QStringLiteral("GetProjectDiffListList(): ") + error);
    // Has to be set before the statement runs. The rows are read once from front to back, so
    // earlier ones need not be kept, which matters when the column is the blob.
    query.setForwardOnly(true);
    if (!Run(query,
             QStringLiteral("SELECT sequence_num, ") + column
                 + QStringLiteral(" FROM ProjectDiffStream WHERE id = :id AND version = :version"),
             {Text(streamId), Text(version)}))
        return Failure(QStringLiteral("GetProjectDiffListList(): ") + ErrorText(query));
    // The statement asks for no order, so a caller that needs one has to sort by the sequence
    // number. The first false ends the walk, and what earlier calls collected stays with the
    // caller.
    while (query.next())
        if (!row(query.value(0).toInt(), query.value(1), error))
            return Failure(QStringLiteral("GetProjectDiffListList(): ") + error);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectDiffListList(const QUuid& projectId, const QUuid& streamId,
                                                                        const QUuid& version,
                                                                        QList<q4pb::ProjectDiffList>& lists,
                                                                        const User& user)
{
    return forEachVersionList(projectId, streamId, version, user.firmId, QStringLiteral("protobuf_bytes"),
                              [&](int sequenceNum, const QVariant& bytes, QString& failure) {
                                  // Appended first and parsed in place, which saves copying a
                                  // finished message. lists is not cleared beforehand: if the
                                  // third row does not parse, it has grown by three, the last
                                  // being the broken one, and the call fails.
                                  lists.append(q4pb::ProjectDiffList());
                                  if (parseList(lists.last(), bytes.toByteArray()))
                                      return true;
                                  failure = QStringLiteral("the stored list does not parse")
                                      + listText(streamId, version, sequenceNum);
                                  return false;
                              });
}

// Reads byte_size, never the blobs.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectDiffListList(const QUuid& projectId, const QUuid& streamId,
                                                                        const QUuid& version,
                                                                        QList<PersistenceManagerItemInfo>& items,
                                                                        const User& user)
{
    return forEachVersionList(projectId, streamId, version, user.firmId, QStringLiteral("byte_size"),
                              [&](int sequenceNum, const QVariant& byteSize, QString&) {
                                  items << diffListItem(projectId, streamId, version, sequenceNum, byteSize.toInt());
                                  return true;
                              });
}

// Lists the stream rows of the whole project that the user may see. accessKind picks the test: 0
// for sync, 1 for read, 2 for write; with another value only exempted rows are listed.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectDiffListList(const QUuid& projectId,
                                                                        QList<PersistenceManagerItemInfo>& items,
                                                                        int accessKind, const User& user,
                                                                        const AccessSet* exemptions)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(QStringLiteral("GetProjectDiffListList(): ") + error);
    if (!Run(query, QStringLiteral("SELECT id, version, sequence_num, byte_size FROM ProjectDiffStream"), {}))
        return Failure(QStringLiteral("GetProjectDiffListList(): ") + ErrorText(query));
    // The rows are copied out and the query is finished before the first access check, so this
    // statement is not left open on the project database while the access module works.
    QList<PersistenceManagerItemInfo> rows;
    while (query.next()) {
        const QUuid version = Id(query.value(1));
        if (!IsReservedProjectVersion(version))
            rows << diffListItem(projectId, Id(query.value(0)), version, query.value(2).toInt(),
                                 query.value(3).toInt());
    }
    query.finish();
    // Without an access module only the exempted rows are listed.
    AccessPersistence* access = persistenceManager->GetAccessPersistence();
    for (const PersistenceManagerItemInfo& item : rows) {
        // The exemption key has no sequence number: exempting {S, V} lists rows 0, 1 and 2 of that
        // version alike. An exempted row skips the access check altogether.
        bool listed = exemptions && exemptions->contains({item.id, item.version});
        if (!listed && access) {
            switch (accessKind) {
            case 0: listed = access->HasAccess_Sync(user, item); break;
            case 1: listed = access->HasAccess_Read(user, item); break;
            case 2: listed = access->HasAccess_Write(user, item); break;
            default: break;
            }
        }
        if (listed)
            items << item;
    }
    return PersistenceManagerSuccess;
}

// False means that the row is absent or that the lookup failed; only the printed error tells the
// two apart. Just the id is selected, so the blob is not fetched.
bool ProjectPersistence_SQL::ContainsProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                     const QUuid& version, int sequenceNum, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error)) {
        Print(QStringLiteral("ERROR: ContainsProjectDiffList() ") + error);
        return false;
    }
    if (!Run(query,
             QStringLiteral("SELECT id FROM ProjectDiffStream WHERE id = :id AND version = :version AND "
                            "sequence_num = :sequence_num"),
             {Text(streamId), Text(version), sequenceNum})) {
        Print(QStringLiteral("ERROR: ContainsProjectDiffList() ") + ErrorText(query));
        return false;
    }
    return query.next();
}

// Gives 0 for a failure as well as for a version without rows, and prints nothing, so 0 is no
// proof that the version is empty.
int ProjectPersistence_SQL::GetProjectDiffListCount(const QUuid& projectId, const QUuid& streamId,
                                                    const QUuid& version, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return 0;
    if (!Run(query,
             QStringLiteral("SELECT COUNT(sequence_num) FROM ProjectDiffStream WHERE id = :id AND version = :version"),
             {Text(streamId), Text(version)})
        || !query.next())
        return 0;
    return query.value(0).toInt();
}

// Removes all sequence numbers of the stream version in one statement. A version without rows is a
// success too, and as there is no notify argument, a removal is broadcast even then.
PersistenceManagerResult ProjectPersistence_SQL::DeleteProjectDiffLists(const QUuid& projectId,
                                                                        const QUuid& streamId, const QUuid& version,
                                                                        const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    if (!Run(query, QStringLiteral("DELETE FROM ProjectDiffStream WHERE id = :id AND version = :version"),
             {Text(streamId), Text(version)}))
        return Failure(ErrorText(query));
    persistenceManager->BroadcastItemRemoved(PersistenceManagerItemInfo());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectDiffListMetrics(const QUuid& projectId,
                                                                           const QUuid& version, int& count,
                                                                           int& totalBytes, const QUuid& firmId)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, firmId, DatabaseUse::Read, query, error))
        return Failure(QStringLiteral("GetProjectDiffListMetrics(): ") + error);
    if (!Run(query,
             QStringLiteral("SELECT length(protobuf_bytes) FROM ProjectDiffStream WHERE id = :id AND "
                            "version = :version"),
             {Text(projectId), Text(version)}))
        return Failure(QStringLiteral("GetProjectDiffListMetrics(): ") + ErrorText(query));
    // Adds to what the caller passes in, so both totals have to be set before the call: with 2 and
    // 300 on entry, rows of 100 and 50 bytes leave 4 and 450. The lengths are computed by the
    // database, so no blob is handed over.
    while (query.next()) {
        ++count;
        totalBytes += query.value(0).toInt();
    }
    return PersistenceManagerSuccess;
}

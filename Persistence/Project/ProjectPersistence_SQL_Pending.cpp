// The per-user queues of pending local project diffs
// ("PendingProjectDiffs_<user>" in the project database), stored records and
// per-application project snapshots.
//
// Queue and table names come only from this module's fixed texts and a
// user id's file-name form, never from outside input.

#include "ProjectPersistence_SQL.h"

#include <climits>

#include "Log/KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Logic.pb.h"
#include "ProjectPersistenceSupport.h"
#include "ProtoParse.h"
#include "Record.pb.h"
#include "User.h"

using namespace ProjectSql;

namespace {

// Gives the one table layout shared by the per-user diff queues and StoredRecords. The byte_size
// column repeats the length of the blob, so that LoadPendingProjectDiffsForProject can add up
// sizes without reading the blobs.
QString queueCreation(const QString& table)
{
    // The name is joined into the text because SQL can bind values but not table names. IF NOT
    // EXISTS lets callers run this before each use without harm to a queue that already holds
    // rows.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table
        + QStringLiteral(" (sequence_num INTEGER PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes "
                         "MEDIUMBLOB)");
}

// Makes a user's queue when it is missing; false with `error` set (and the
// line written) when that fails.
bool makeQueue(QSqlQuery& query, const QString& table, QString& error)
{
    if (query.exec(queueCreation(table)))
        return true;
    // The error text is taken from the query before it is used again, and it goes both to the
    // printed line and to the caller, which adds its own prefix.
    error = ErrorText(query);
    Print(QStringLiteral("NumPendingProjectDiffsForProject failed creating PendingProjectDiffs table: ") + error);
    return false;
}

// The table is created with queueCreation(), so its columns must stay those of a diff queue. It is
// one table per project, not one per user.
const QString kStoredRecords = QStringLiteral("StoredRecords");
// A snapshot is kept as several rows, one per chunk, told apart by seq_num. The key of app_name
// and seq_num allows one chunk per position, which is why StoreProjectSnapshot deletes the old
// rows before it inserts new ones.
const QString kSnapshotCreation = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS ProjectSnapshot (app_name VARCHAR(128), seq_num INTEGER NOT NULL DEFAULT 0, version "
    "CHAR(38), data LONGBLOB, PRIMARY KEY(app_name, seq_num))");

// A stored message, checked: false with `error` set to the message's
// initialization error text, or to a parse failure, when it cannot be used.
bool parseStored(google::protobuf::MessageLite& message, const QByteArray& bytes, QString& error)
{
    // Parsing and the check for required fields are separate steps, so that a message which parses
    // but lacks required fields can be reported by the names of those fields.
    if (ProtoParse::PartialFromArray(message, bytes.constData(), size_t(bytes.size())) && message.IsInitialized())
        return true;
    // The message is asked again to choose the text. If it is complete here, the parse itself must
    // have failed; otherwise the text lists the missing required fields, even when the bytes were
    // also damaged.
    error = message.IsInitialized() ? QStringLiteral("the stored message does not parse")
                                    : QString::fromStdString(message.InitializationErrorString());
    return false;
}

// An issue-node update whose node changed its spiid: left out of the full
// load (the row stays queued).
bool droppedFromFullLoad(const q4pb::ProjectDiff& diff)
{
    // A diff without the logic part has no issue node to compare, so it stays in the load.
    if (!diff.has_project_diff_logic())
        return false;
    const q4pb::ProjectDiff_Logic& logic = diff.project_diff_logic();
    // Other diff types are kept whatever their spiids are. For an issue-node update, two unset
    // spiids compare equal and the diff is kept, while a spiid set on one side to something other
    // than its default counts as a change.
    return logic.diff_type() == q4pb::ProjectDiff_Logic::UPDATE_ISSUE_NODE
        && logic.issue_node().spiid() != logic.original_issue_node().spiid();
}

}  // namespace

// ---------------------------------------------------------------------------
// Pending project diffs

PersistenceManagerResult ProjectPersistence_SQL::NumPendingProjectDiffsForProject(const QUuid& projectId, int& count,
                                                                                  const User& user)
{
    TransactionalDatabase db;
    QString error;
    if (!projectDatabase(projectId, user.firmId, DatabaseUse::Read, db, error))
        return Failure(error);
    // An absent project has no queue: none is pending.
    if (PersistenceManager_SQL::IsEmptyStandIn(db.database)) {
        count = 0;
        return PersistenceManagerSuccess;
    }
    QSqlQuery query(db.database);
    const QString table = GetPendingProjectDiffsTableName(user.userId);
    // Creating the queue first makes a user who has never queued anything count as 0, where the
    // SELECT would otherwise fail on a missing table.
    if (!makeQueue(query, table, error))
        return Failure(QStringLiteral("NumPendingProjectDiffsForProject(): ") + error);
    if (!query.exec(QStringLiteral("SELECT COUNT(sequence_num) FROM ") + table) || !query.isActive())
        return Failure(QStringLiteral("NumPendingProjectDiffsForProject(): ") + ErrorText(query));
    // A COUNT without GROUP BY gives one row even for an empty table, so a missing row is an error
    // and not a count of zero.
    if (!query.next())
        return Failure(QStringLiteral("No count found?"));
    count = query.value(0).toInt();
    return PersistenceManagerSuccess;
}

// The new diff takes the highest number plus one, chosen inside the insert:
// the row count on a queue that only this module writes, and no collision
// with a queue that has a gap.
PersistenceManagerResult ProjectPersistence_SQL::AddPendingProjectDiff(const QUuid& projectId,
                                                                       const q4pb::ProjectDiff& diff, const User& user)
{
    // A diff that lacks required fields is refused before the database is opened. Once stored, it
    // would fail in parseStored() and block each load that reaches it.
    if (!diff.IsInitialized())
        return Failure(QString::fromStdString(diff.InitializationErrorString()));
    // ByteSizeLong() returns a size_t, while message sizes are limited to the int range, so the
    // size is tested before anything is serialized.
    if (diff.ByteSizeLong() > size_t(INT_MAX))
        return Failure(QStringLiteral("AddPendingProjectDiff(): the diff is too large"));
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    // Makes the queue when missing, as counting does; the number itself
    // comes from the insert, so an add never scans the queue.
    const QString table = GetPendingProjectDiffsTableName(user.userId);
    if (!makeQueue(query, table, error))
        return Failure(QStringLiteral("AddPendingProjectDiff(): ") + error);
    // The size and the blob bound below come from the same bytes, which keeps byte_size exact for
    // the budget sum in LoadPendingProjectDiffsForProject.
    const QByteArray bytes = Serialized(diff);
    // On an empty queue MAX gives NULL, NULL + 1 is still NULL, and COALESCE turns it into 0. With
    // rows 0, 1, 2 the new number is 3; with rows 0 and 5 it is 6. The aggregate SELECT yields one
    // row even for an empty table, so one row is inserted in either case.
    if (!Run(query,
             QStringLiteral("INSERT INTO ") + table
                 + QStringLiteral(" (sequence_num, byte_size, protobuf_bytes) SELECT COALESCE(MAX(sequence_num) + 1, "
                                  "0), :byte_size, :protobuf_bytes FROM ")
                 + table,
             {bytes.size(), bytes}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Appends the whole queue to `list` in queue order, without clearing what the list already holds.
// It does not create the table as counting and adding do. On a row that cannot be used it stops
// with a failure, and the entries added so far remain in the list.
PersistenceManagerResult ProjectPersistence_SQL::LoadAllPendingProjectDiffs(const QUuid& projectId,
                                                                            q4pb::ProjectDiffList& list,
                                                                            const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(QStringLiteral("LoadAllPendingProjectDiffs(): ") + error);
    // Rows are read once from first to last, so the driver need not keep earlier blobs in memory.
    // The mode has to be set before the statement runs.
    query.setForwardOnly(true);
    if (!Run(query,
             QStringLiteral("SELECT protobuf_bytes FROM ") + GetPendingProjectDiffsTableName(user.userId)
                 + QStringLiteral(" ORDER BY sequence_num"),
             {}))
        return Failure(QStringLiteral("LoadAllPendingProjectDiffs(): ") + ErrorText(query));
    while (query.next()) {
        // The entry is added first and parsed in place, which saves copying a large message. A
        // dropped diff is therefore taken off again with RemoveLast() after the parse, since the
        // test needs its parsed fields.
        q4pb::ProjectDiff* diff = list.add_diff();
        if (!parseStored(*diff, query.value(0).toByteArray(), error))
            return Failure(error);
        if (droppedFromFullLoad(*diff))
            list.mutable_diff()->RemoveLast();
    }
    return PersistenceManagerSuccess;
}

// Empties the user's queue but keeps the table. The next AddPendingProjectDiff finds no highest
// number and starts again at 0.
PersistenceManagerResult ProjectPersistence_SQL::DeleteAllPendingProjectDiffs(const QUuid& projectId,
                                                                              const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    if (!query.exec(QStringLiteral("DELETE FROM ") + GetPendingProjectDiffsTableName(user.userId)))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Each statement on a queue builds its name here. A change to the form of the name would leave the
// rows of existing queues behind under the old one.
QString ProjectPersistence_SQL::GetPendingProjectDiffsTableName(const QUuid& userId)
{
    return QStringLiteral("PendingProjectDiffs_") + PersistenceManager_SQL::IdText(userId);
}

// Deletes the row it read, by its number.
PersistenceManagerResult ProjectPersistence_SQL::RemoveLastPendingProjectDiffFromProject(const QUuid& projectId,
                                                                                         q4pb::ProjectDiff& diff,
                                                                                         const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    const QString table = GetPendingProjectDiffsTableName(user.userId);
    // An empty queue takes the same path as a failed statement: there is no row to hand back, so
    // the call returns a failure and `diff` is left as it was.
    if (!Run(query,
             QStringLiteral("SELECT sequence_num, protobuf_bytes FROM ") + table
                 + QStringLiteral(" ORDER BY sequence_num DESC LIMIT 1"),
             {})
        || !query.next())
        return Failure(QStringLiteral("RemoveLastPendingProjectDiffFromProject(): ") + ErrorText(query));
    // The number is read now because the row can no longer be reached after finish().
    const qint64 sequenceNum = query.value(0).toLongLong();
    // Parsing comes before the delete, so a row that cannot be read stays in the queue and the
    // call fails.
    if (!parseStored(diff, query.value(1).toByteArray(), error))
        return Failure(error);
    // Ends the read on the table before the same query object is used to delete from it.
    query.finish();
    // Removing the highest row frees its number for the next add: from 0, 1, 2 this deletes 2, and
    // the next diff is again given 1 + 1 = 2.
    if (!Run(query, QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE sequence_num = :sequence_num"),
             {sequenceNum}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Loads the one diff with exactly this number. When no row has it, the call still succeeds and
// leaves `diff` unchanged, so a caller has to look at the diff itself to tell the two cases apart.
PersistenceManagerResult ProjectPersistence_SQL::LoadPendingProjectDiffForProject(const QUuid& projectId,
                                                                                  q4pb::ProjectDiff& diff,
                                                                                  int sequenceNum, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(QStringLiteral("LoadPendingProjectDiffForProject(): ") + error);
    if (!Run(query,
             QStringLiteral("SELECT protobuf_bytes FROM ") + GetPendingProjectDiffsTableName(user.userId)
                 + QStringLiteral(" WHERE sequence_num=:sequence_num"),
             {sequenceNum}))
        return Failure(QStringLiteral("LoadPendingProjectDiffForProject(): ") + ErrorText(query));
    if (!query.next())
        return PersistenceManagerSuccess;
    // Parsing goes into a local message, so a row that fails leaves the caller's diff as it was.
    // Only a complete message is swapped in.
    q4pb::ProjectDiff loaded;
    if (!parseStored(loaded, query.value(0).toByteArray(), error))
        return Failure(error);
    diff.Swap(&loaded);
    return PersistenceManagerSuccess;
}

// The diffs from `firstSequenceNum` on, in queue order, while the running
// total of their sizes (from the first one up to and including each) stays
// below the budget. The sizes are read first and only the blobs inside the
// budget after that, so a window costs its own rows, not the queue's.
PersistenceManagerResult ProjectPersistence_SQL::LoadPendingProjectDiffsForProject(const QUuid& projectId,
                                                                                   q4pb::ProjectDiffList& list,
                                                                                   int firstSequenceNum,
                                                                                   int byteBudget, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(QStringLiteral("LoadPendingProjectDiffsForProject(): ") + error);
    const QString table = GetPendingProjectDiffsTableName(user.userId);
    // Selects just numbers and sizes. The order matters because the running total below has to
    // grow in queue order.
    const QString sizes = QStringLiteral("SELECT sequence_num, byte_size FROM ") + table
        + QStringLiteral(" WHERE sequence_num >= :first ORDER BY sequence_num");
    Print(QString::number(firstSequenceNum) + QStringLiteral(" / ") + QString::number(byteBudget));
    Print(sizes);
    query.setForwardOnly(true);
    if (!Run(query, sizes, {firstSequenceNum}))
        return Failure(QStringLiteral("LoadPendingProjectDiffsForProject(): ") + ErrorText(query));
    // The total is 64 bits wide because the sum of several sizes, each within int range, can pass
    // that range.
    qint64 total = 0;
    qint64 last = -1;
    int rows = 0;
    while (query.next()) {
        total += query.value(1).toLongLong();
        // The total has to stay strictly below the budget. With sizes 40, 30, 50 and a budget of
        // 100 the totals are 40, 70, 120, so two rows are taken; with a budget of 70 only the
        // first is. If the first diff alone reaches the budget, no row is taken and the call
        // succeeds with nothing added to the list.
        if (total >= byteBudget)
            break;
        // Set only after the budget test, so `last` is the number of the last row that fits and
        // not of the one that ended the loop.
        last = query.value(0).toLongLong();
        ++rows;
    }
    // The loop can stop in the middle of the result, so the read is closed before the query is
    // used again.
    query.finish();
    if (rows > 0) {
        // The window is given by its first and last number and not by a row count, so gaps in the
        // numbering do no harm: both statements meet the same rows in the same order.
        if (!Run(query,
                 QStringLiteral("SELECT protobuf_bytes FROM ") + table
                     + QStringLiteral(" WHERE sequence_num >= :first AND sequence_num <= :last ORDER BY sequence_num"),
                 {firstSequenceNum, last}))
            return Failure(QStringLiteral("LoadPendingProjectDiffsForProject(): ") + ErrorText(query));
        // Each row becomes a list entry. Issue-node updates with a changed spiid are kept here,
        // unlike in LoadAllPendingProjectDiffs, so the entries added match the rows counted.
        while (query.next())
            if (!parseStored(*list.add_diff(), query.value(0).toByteArray(), error))
                return Failure(error);
    }
    Print(QString::number(rows));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Stored records

PersistenceManagerResult ProjectPersistence_SQL::StoreRecord(const QUuid& projectId, const q4pb::Record& record,
                                                             const User& user)
{
    // The same condition that parseStored() sets on reading is checked before the write, so that
    // an incomplete record does not later fail the whole retrieval.
    if (!record.IsInitialized())
        return Failure(QString::fromStdString(record.InitializationErrorString()));
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    // A failed creation is only printed. The insert below decides the result: it can still succeed
    // if the table is there already, and otherwise it returns the failure.
    if (!query.exec(queueCreation(kStoredRecords)))
        Print(QStringLiteral("StoreRecord failed creating StoredRecords table: ") + ErrorText(query));
    const QByteArray bytes = Serialized(record);
    // The NULL number leaves the choice of the key to the database, unlike the diff queue, which
    // computes its own.
    if (!Run(query,
             QStringLiteral("INSERT INTO ") + kStoredRecords
                 + QStringLiteral(" (sequence_num, byte_size, protobuf_bytes) VALUES (NULL, :byte_size, "
                                  ":protobuf_bytes)"),
             {bytes.size(), bytes}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Appends the project's stored records to `records` in number order. The user supplies only the
// firm id, so records are shared by all users of the project. At the first row that cannot be
// parsed the call fails, and the records read before it stay in the list.
PersistenceManagerResult ProjectPersistence_SQL::RetrieveStoredRecords(const QUuid& projectId,
                                                                       QList<q4pb::Record>& records, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    query.setForwardOnly(true);
    if (!Run(query, QStringLiteral("SELECT protobuf_bytes FROM ") + kStoredRecords + QStringLiteral(" ORDER BY sequence_num"),
             {}))
        return Failure(QStringLiteral("RetrieveStoredRecords(): ") + ErrorText(query));
    while (query.next()) {
        // A new message for each row, so that no field of one record can carry over into the next.
        q4pb::Record record;
        if (!parseStored(record, query.value(0).toByteArray(), error))
            return Failure(QStringLiteral("RetrieveStoredRecords(): ") + error);
        records << record;
    }
    return PersistenceManagerSuccess;
}

// Deletes the records of the whole project, whichever user stored them, and keeps the table.
PersistenceManagerResult ProjectPersistence_SQL::ClearStoredRecords(const QUuid& projectId, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    if (!query.exec(QStringLiteral("DELETE FROM ") + kStoredRecords))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Project snapshots

PersistenceManagerResult ProjectPersistence_SQL::GetSnapshotVersions(QUuid& version,
                                                                     const QStringList& applicationNames,
                                                                     const QUuid& projectId, const QUuid& firmId)
{
    // With no application to ask about there is no common version, and the answer is a null id
    // without opening the database.
    if (applicationNames.isEmpty()) {
        version = QUuid();
        return PersistenceManagerSuccess;
    }
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    // Null stands both for "nothing found yet" and for "no agreement". The two cannot be confused,
    // because the loop ends as soon as `common` is null after an application.
    QUuid common;
    for (const QString& name : applicationNames) {
        bool rows = false;
        // A snapshot whose chunks carry two versions gives two rows here and so counts as
        // disagreement. A statement that fails leaves `rows` false, so it is treated like an
        // application without a snapshot and not as an error.
        if (Run(query, QStringLiteral("SELECT distinct(version) FROM ProjectSnapshot WHERE app_name = :app_name"),
                {name})) {
            while (query.next()) {
                rows = true;
                const QUuid found = Id(query.value(0));
                // The first version found is what the others are compared with. If A and B both
                // hold v1 the answer is v1; if A holds v1 and B holds v2, or B has no snapshot, it
                // is a null id. A stored version that reads as null also ends the search.
                if (!found.isNull() && common.isNull()) {
                    common = found;
                } else if (found.isNull() || found != common) {
                    common = QUuid();
                    break;
                }
            }
        }
        query.finish();
        // An application without rows must clear the version found for the earlier ones, or they
        // would seem to agree for it.
        if (!rows)
            common = QUuid();
        if (common.isNull())
            break;
    }
    version = common;
    return PersistenceManagerSuccess;
}

// The delete and the inserts run in one transaction (joining the thread's
// manager transaction): a failure leaves the old snapshot whole.
PersistenceManagerResult ProjectPersistence_SQL::StoreProjectSnapshot(const QList<QByteArray>& chunks,
                                                                      const QString& applicationName,
                                                                      const QUuid& projectId, const QUuid& version,
                                                                      const QUuid& firmId)
{
    TransactionalDatabase db;
    QString error;
    if (!projectDatabase(projectId, firmId, DatabaseUse::Write, db, error))
        return Failure(error);
    QSqlQuery query(db.database);
    // The table is created before the transaction begins, as the delete below needs it even for a
    // project's first snapshot.
    if (!query.exec(kSnapshotCreation))
        return Failure(ErrorText(query));
    if (!db.begin())
        return Failure(QStringLiteral("StoreProjectSnapshot(): unable to open transaction"));
    // The reason is built by the caller before the rollback runs, so it still describes the
    // statement that failed.
    auto fail = [&](const QString& reason) {
        db.rollback();
        return Failure(reason);
    };
    // Old chunks go first. If the old snapshot had 5 chunks and the new one 3, chunk 0 would
    // otherwise clash with the key, and chunks 3 and 4 would remain behind the new data.
    if (!Run(query, QStringLiteral("DELETE FROM ProjectSnapshot where app_name = :app_name"), {applicationName}))
        return fail(ErrorText(query));
    if (!query.prepare(QStringLiteral("INSERT INTO ProjectSnapshot (app_name, seq_num, version, data) VALUES "
                                      "(:app_name, :seq_num, :version, :data)")))
        return fail(ErrorText(query));
    // The statement is prepared once and run per chunk, with values bound by the order of the
    // placeholders. The list index becomes seq_num, which LoadProjectSnapshot sorts by. An empty
    // list runs no insert, so the old snapshot is simply removed.
    for (int i = 0; i < chunks.size(); ++i) {
        query.bindValue(0, applicationName);
        query.bindValue(1, i);
        query.bindValue(2, Text(version));
        query.bindValue(3, chunks[i]);
        if (!query.exec())
            return fail(ErrorText(query));
    }
    if (!db.commit())
        return fail(QStringLiteral("StoreProjectSnapshot(): unable to commit: ") + ErrorText(db.database));
    return PersistenceManagerSuccess;
}

// Appends the chunks to the caller's list in stored order. An application without a snapshot gives
// success with `chunks` and `version` unchanged.
PersistenceManagerResult ProjectPersistence_SQL::LoadProjectSnapshot(QList<QByteArray>& chunks, QUuid& version,
                                                                     const QString& applicationName,
                                                                     const QUuid& projectId, const QUuid& firmId)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    KIVlog::log(KIVlog::General, KIVlog::Info,
                QStringLiteral("Loading snapshot: Projectid = ") + Text(projectId) + QLatin1Char(' ') + applicationName);
    query.setForwardOnly(true);
    if (!Run(query,
             QStringLiteral("SELECT version, data FROM ProjectSnapshot WHERE app_name = :app_name ORDER BY seq_num ASC"),
             {applicationName})) {
        KIVlog::log(KIVlog::General, KIVlog::Error,
                    QStringLiteral("error performing '") + PersistenceManager_SQL::SqlQueryTextWithBoundValues(query)
                        + QStringLiteral("' - ") + ErrorText(query));
        return Failure(ErrorText(query));
    }
    while (query.next()) {
        // The version is set again by each row; StoreProjectSnapshot writes the same one to all
        // chunks of a snapshot.
        version = Id(query.value(0));
        chunks << query.value(1).toByteArray();
    }
    return PersistenceManagerSuccess;
}

// Removes the snapshots of all applications in the project, where DeleteProjectSnapshot removes
// those of one.
PersistenceManagerResult ProjectPersistence_SQL::ClearProjectSnapshots(const QUuid& projectId, const QUuid& firmId)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    if (!query.exec(QStringLiteral("DELETE FROM ProjectSnapshot")))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectPersistence_SQL::DeleteProjectSnapshot(const QString& applicationName,
                                                                       const QUuid& projectId, const QUuid& firmId)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    // Creating the table first lets the delete succeed in a project that has never stored a
    // snapshot.
    if (!query.exec(kSnapshotCreation))
        return Failure(ErrorText(query));
    if (!Run(query, QStringLiteral("DELETE FROM ProjectSnapshot WHERE app_name = :app_name"), {applicationName}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

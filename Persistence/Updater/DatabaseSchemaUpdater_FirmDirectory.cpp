// The firm-directory upgrade steps. Each runs in one transaction of its own
// on the firm directory's connection and writes its new version inside it;
// a failure rolls the whole step back and names the step.
//
// Most steps are plain lists of statements (the table at the end). The
// steps that read rows and write them anew (3, 4, 55, 56, 57, 63) have
// bodies of their own. Rows a step has to leave out are printed and the
// database's backup is kept.

#include <algorithm>
#include <functional>

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "AFSPersistence_SQL.h"
#include "AccessPersistence.h"
#include "ConsoleOutput.h"
#include "DatabaseSchemaSteps_FirmDirectory.h"
#include "DatabaseSchemaUpdater.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "ProjectHeadCommand.pb.h"
#include "ProtoParse.h"
#include "Stream.pb.h"

namespace DatabaseSchemaSteps {

namespace {

// Builds the ordered list of firm-directory upgrade steps and holds the bodies of nearly all of
// them. FirmDirectorySteps() pairs each starting version with a function: plain statement lists
// share statementStep(), which finds its entry in statementSteps(), while the other steps have
// functions of their own. The bodies here run through inTransaction(), which hands them a query
// and then either writes the next version and commits or rolls back. Steps that lose rows tell the
// caller through context.discardsRows. A step relies on the table layout that the earlier ones
// left behind, so the starting versions also fix the order in which the steps must run.
void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

// Id columns hold the text of QUuid::toString(), braces included, so "no id" has to be written and
// compared in the same form.
const QString kNullIdText = QUuid().toString();

// For 9 this gives "update_FirmDirectory_v9_to_v10".
QString stepName(int from)
{
    return QStringLiteral("update_FirmDirectory_v") + QString::number(from) + QStringLiteral("_to_v")
        + QString::number(from + 1);
}

QString queryError(const QSqlQuery& query) { return PersistenceManager_SQL::GetQueryErrorText(query); }

// One SQL statement of a step, together with what is needed to report its failure.
struct Statement {
    QString text;
    // Just the pointer is stored, so it has to point to a string literal or something else that
    // lives as long as the statement.
    const char* failure;   // after the step's name, before the error text
    // When set, runStatements() goes on to the next statement even if this one fails.
    bool ignored = false;  // its outcome does not matter
};

using Statements = std::vector<Statement>;
using Body = std::function<PersistenceManagerResult(QSqlQuery&)>;

// Begin, the body on one query, the new version, commit. `frameName` is the
// name in the texts of a failed begin or commit.
PersistenceManagerResult inTransaction(QSqlDatabase& database, int from, const QString& frameName, const Body& body)
{
    // Nothing has begun when this fails, so there is nothing to roll back.
    if (!database.transaction())
        return {false, frameName + QStringLiteral("() unable to open transaction")};
    {
        // The inner block destroys the query before the commit below, so that no statement of the
        // body is still open on the connection at that point.
        QSqlQuery query(database);
        const PersistenceManagerResult result = body(query);
        if (!result.success) {
            // A body may return in the middle of a result set. finish() releases it first, because
            // an active statement can get in the way of the rollback. The error text is already in
            // the result by then.
            query.finish();
            database.rollback();
            return result;
        }
    }
    // The version is written in the same transaction as the body's changes, so the two are
    // committed together. This is what lets a step use statements that cannot run twice, such as
    // ADD COLUMN.
    return DatabaseSchemaUpdater::writeVersionAndCommit(database, from + 1, frameName);
}

// Runs the statements in order and stops at the first failure that counts; undoing the earlier
// ones is left to inTransaction(). A failure in step 20 reads "update_FirmDirectory_v20_to_v21
// failed: " followed by the database's text.
PersistenceManagerResult runStatements(QSqlQuery& query, int from, const Statements& statements)
{
    for (const Statement& statement : statements)
        if (!query.exec(statement.text) && !statement.ignored)
            return {false, stepName(from) + QLatin1String(statement.failure) + queryError(query)};
    return PersistenceManagerSuccess;
}

// A table rebuilt under a new definition: moved aside, made anew, filled
// from the old rows by `select` (the copied columns by default), the old
// one dropped.
Statements rebuild(const char* table, const char* temporary, const char* columns, const char* copied,
                   const char* failure, const QString& select = QString())
{
    // For Look in step 20 the four statements are: rename Look to Look_old, create Look, INSERT
    // INTO Look (id, byte_size, protobuf_bytes) SELECT the same three columns FROM Look_old, drop
    // Look_old. The rename has to come first, because CREATE TABLE IF NOT EXISTS would otherwise
    // find the old table and leave its definition as it is.
    const QString name = QLatin1String(table);
    const QString aside = QLatin1String(temporary);
    // A select passed in by the caller must read from the temporary name and yield its values in
    // the order of `copied`, since the insert matches them by position. Columns of the new table
    // that `copied` does not name get their default or NULL.
    const QString fill = select.isEmpty()
        ? QStringLiteral("SELECT ") + QLatin1String(copied) + QStringLiteral(" FROM ") + aside
        : select;
    return {{QStringLiteral("ALTER TABLE ") + name + QStringLiteral(" RENAME TO ") + aside, failure},
            {QStringLiteral("CREATE TABLE IF NOT EXISTS ") + name + QStringLiteral(" (") + QLatin1String(columns)
                 + QLatin1Char(')'),
             failure},
            {QStringLiteral("INSERT INTO ") + name + QStringLiteral(" (") + QLatin1String(copied)
                 + QStringLiteral(") ") + fill,
             failure},
            {QStringLiteral("DROP TABLE ") + aside, failure}};
}

// Keeps the order of the parts and of the statements within each part, so every rebuild is
// finished before the next one starts.
Statements join(std::initializer_list<Statements> parts)
{
    Statements all;
    for (const Statements& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Prints every row of `statement` (its columns joined) under `heading` and
// answers how many there were; -1 when the statement failed.
int printRows(QSqlQuery& query, const QString& statement, const QString& heading)
{
    if (!query.exec(statement))
        return -1;
    int count = 0;
    while (query.next()) {
        QStringList values;
        // A NULL is printed as the word NULL, so that it can be told from an empty text: a row
        // with NULL and x gives "NULL, x" after the heading.
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        print(heading + values.join(QStringLiteral(", ")));
        ++count;
    }
    return count;
}

// --- 3 -> 4: the firm-wide scope of the null item.
PersistenceManagerResult firmWideScope(StepContext& context)
{
    // The item is the one with the null id and the null version, and the firm's own id serves as
    // its access group. The layout of AccessScope decides who writes the row: a plain insert for
    // the single-group layout, the access store for the three-group one.
    const int from = 3;
    const QUuid firm = context.id;
    // Until 15 a scope row names one group; the access store writes the
    // three-group layout, so at this version the row is written here.
    if (DatabaseSchemaUpdater::columnExists(context.database, QStringLiteral("AccessScope"),
                                            QStringLiteral("access_group_id"))) {
        return inTransaction(context.database, from, stepName(from), [&](QSqlQuery& query) {
            // A failed prepare is not acted on at once. The binds that follow do no harm, and the
            // check of `ok` below then reports the error from the same query.
            const bool ok = query.prepare(QStringLiteral(
                                "INSERT INTO AccessScope (id, version, access_group_id) VALUES (:id, :version, :group)"));
            query.bindValue(QStringLiteral(":id"), kNullIdText);
            query.bindValue(QStringLiteral(":version"), kNullIdText);
            query.bindValue(QStringLiteral(":group"), firm.toString());
            if (ok && query.exec())
                return PersistenceManagerSuccess;
            return PersistenceManagerResult{false, stepName(from) + QStringLiteral(": ") + queryError(query)};
        });
    }
    AccessPersistence* access = context.updater.persistenceManager().GetAccessPersistence();
    return inTransaction(context.database, from, stepName(from), [&](QSqlQuery&) {
        // Checked inside the body, so that a missing store takes the same way out as any other
        // failure: rollback and a text with the step's name.
        if (!access)
            return PersistenceManagerResult{false, stepName(from) + QStringLiteral(": no access store")};
        // The same one-element list is passed for sync, read and write, which matches what a
        // single-group row grants.
        const QList<QUuid> only{firm};
        return access->SetAccessScope(QUuid(), QUuid(), firm, only, only, only);
    });
}

// --- 4 -> 5: items of three tables without a scope get a firm-wide one.
PersistenceManagerResult getAccessScopeItemIds(QList<QUuid>& ids, QSqlDatabase& database)
{
    // Collects the distinct ids of all scope rows. The version is not looked at, so an item counts
    // as scoped as soon as any of its versions has a row: rows (A, v1), (A, v2), (B, v1) give A,
    // B.
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT id FROM AccessScope")))
        return {false, QStringLiteral("getAccessScopeItemIds() failed: ") + queryError(query)};
    while (query.next()) {
        const QUuid id(query.value(0).toString());
        if (!ids.contains(id))
            ids.append(id);
    }
    return PersistenceManagerSuccess;
}

// Adds a scope row with the null version and the firm as its group for each id of `table` that is
// not in `scoped`. The table name is joined into the SQL text because a placeholder cannot stand
// for an identifier, so callers must pass fixed names.
PersistenceManagerResult updateItemAccessScope(const QString& table, const QUuid& firmId, const QSet<QUuid>& scoped,
                                               QSqlQuery& query)
{
    if (!query.exec(QStringLiteral("SELECT id FROM ") + table))
        return {false, queryError(query)};
    // The ids are read to the end before anything is inserted, because the prepare below reuses
    // this query and ends its result set. Tables with several rows per id still get one scope row
    // for each id.
    QList<QUuid> ids;
    while (query.next()) {
        const QUuid id(query.value(0).toString());
        if (!ids.contains(id))
            ids.append(id);
    }
    const QString failure = QStringLiteral("updateItemAccessScope() failed for ") + table + QStringLiteral(": ");
    if (!query.prepare(QStringLiteral(
            "INSERT INTO AccessScope (id, version, access_group_id) VALUES (:id, :version, :access_group_id)")))
        return {false, failure + queryError(query)};
    // Bound values stay in place from one exec() to the next, so version and group are set once
    // and the loop replaces just the id.
    query.bindValue(QStringLiteral(":version"), kNullIdText);
    query.bindValue(QStringLiteral(":access_group_id"), firmId.toString());
    for (const QUuid& id : ids) {
        if (scoped.contains(id))
            continue;
        query.bindValue(QStringLiteral(":id"), id.toString());
        if (!query.exec())
            return {false, failure + queryError(query)};
    }
    return PersistenceManagerSuccess;
}

// First gathers the ids that already have a scope, then lets updateItemAccessScope() fill the gaps
// in each of the three tables. All three share one transaction, so a failure in the last table
// also takes back the rows added for the first two.
PersistenceManagerResult updateAccessScopes(StepContext& context)
{
    QList<QUuid> ids;
    const PersistenceManagerResult listed = getAccessScopeItemIds(ids, context.database);
    if (!listed.success)
        return listed;
    // A set, because it is asked once for each item of the three tables, and a search through the
    // list would get slow in a large directory.
    const QSet<QUuid> scoped(ids.begin(), ids.end());
    // This step puts "updateAccessScopes" in the texts of a failed begin or commit, where most
    // others use stepName().
    return inTransaction(context.database, 4, QStringLiteral("updateAccessScopes"), [&](QSqlQuery& query) {
        for (const char* table : {"LookLibrary", "Look", "ConstructionSequence"}) {
            const PersistenceManagerResult result =
                updateItemAccessScope(QLatin1String(table), context.id, scoped, query);
            if (!result.success)
                return result;
        }
        return PersistenceManagerSuccess;
    });
}

// --- 17 -> 18: byte sizes of six tables.
PersistenceManagerResult byteSizes(StepContext& context)
{
    return inTransaction(context.database, 17, stepName(17), [&](QSqlQuery& query) {
        for (const char* table : {"ConstructionSequence", "JunkDrawer", "Look", "LookLibrary", "MaterialInfo",
                                  "RenderRequest"}) {
            // The helper answers with a bool, so the reason is read from the query it was given.
            // This has to happen before the query is used for anything else.
            if (!DatabaseSchemaUpdater::byteSizeUpdate(query, QLatin1String(table)))
                return PersistenceManagerResult{false, stepName(17) + QStringLiteral(": ") + QLatin1String(table)
                                                           + QStringLiteral(" byteSizeUpdate() failed: ")
                                                           + queryError(query)};
        }
        return PersistenceManagerSuccess;
    });
}

// --- 55 -> 56: project heads become stream heads.
QString idText(const q4pb::Guid& guid) { return GuidHelper::FromProto(guid).toString(); }

// Carries a project command over field by field: the project id becomes the stream id and
// num_phc_chunks becomes num_chunks. Id, firm id and stream id are assigned through mutable_
// accessors without a check, so they count as set in the result even if the source lacks them.
void toStreamCommand(const q4pb::ProjectHeadCommand& project, q4pb::StreamHeadCommand& stream)
{
    *stream.mutable_id() = project.id();
    *stream.mutable_firm_id() = project.firm_id();
    // The stream id alone does not say what kind of stream it belongs to, so the type is set here
    // for every converted command.
    stream.set_stream_type(q4pb::StreamInfo::PROJECT);
    *stream.mutable_stream_id() = project.project_id();
    // The has_ checks keep an unset field unset. The caller depends on this: it writes the null id
    // to the version and publish columns of a command that lacks those fields.
    if (project.has_project_name())
        stream.set_stream_name(project.project_name());
    if (project.has_from_project_version())
        *stream.mutable_from_version() = project.from_project_version();
    if (project.has_to_project_version())
        *stream.mutable_to_version() = project.to_project_version();
    if (project.has_publish_id())
        *stream.mutable_publish_id() = project.publish_id();
    for (const auto& item : project.item())
        *stream.add_item() = item;
    if (project.has_seq_num())
        stream.set_seq_num(project.seq_num());
    if (project.has_num_phc_chunks())
        stream.set_num_chunks(project.num_phc_chunks());
    for (const auto& id : project.dependent_publish_id())
        *stream.add_dependent_publish_id() = id;
}

// Creates the stream tables, copies the heads, converts the commands and at last empties the two
// project tables, which stay in place without rows. Commands are read completely, converted in
// memory and then written, since one query serves both directions.
PersistenceManagerResult projectHeadsToStreamHeads(StepContext& context)
{
    const int from = 55;
    const char* const failure = ": CREATE TABLE failed: ";
    // Lives outside the body, so that the rows can be reported after the commit and not for a step
    // that was rolled back.
    QStringList leftOut;
    const PersistenceManagerResult result = inTransaction(context.database, from, stepName(from), [&](QSqlQuery& query) {
        PersistenceManagerResult created = runStatements(
            query, from,
            {{QStringLiteral("CREATE TABLE IF NOT EXISTS StreamHead (id CHAR(38) PRIMARY KEY, version CHAR(38))"),
              failure},
             {QStringLiteral("CREATE TABLE IF NOT EXISTS StreamHeadCommand (id CHAR(38), seq_num INTEGER NOT NULL "
                             "DEFAULT 0, stream_id CHAR(38), from_version CHAR(38), to_version CHAR(38), "
                             "is_executed BOOLEAN DEFAULT FALSE, is_provisional BOOLEAN DEFAULT TRUE, publish_id "
                             "CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num))"),
              failure},
             {QStringLiteral("CREATE TABLE IF NOT EXISTS PendingStreamHeadCommandItem (shc_id CHAR(38), pm_item "
                             "VARCHAR(256))"),
              failure},
             {QStringLiteral("INSERT INTO StreamHead (id,version) SELECT id, version from ProjectHead"), failure}});
        if (!created.success)
            return created;

        // Executed and provisional are columns of the old table, not fields copied by
        // toStreamCommand(), so they travel beside the message.
        struct Converted {
            q4pb::StreamHeadCommand command;
            bool executed;
            bool provisional;
        };
        std::vector<Converted> converted;
        if (!query.exec(QStringLiteral(
                "SELECT protobuf_bytes, is_executed, is_provisional, id, seq_num FROM ProjectHeadCommand")))
            return PersistenceManagerResult{false, stepName(from) + QLatin1String(failure) + queryError(query)};
        while (query.next()) {
            const QByteArray bytes = query.value(0).toByteArray();
            q4pb::ProjectHeadCommand project;
            // An unreadable message does not stop the upgrade. Its row is noted by the id and
            // seq_num columns, as the message cannot supply them, and it disappears with the
            // DELETE at the end of the step.
            if (!ProtoParse::FromArray(project, bytes.constData(), size_t(bytes.size()))) {
                leftOut << QStringLiteral("id ") + query.value(3).toString() + QStringLiteral(", seq_num ")
                        + query.value(4).toString();
                continue;
            }
            Converted entry{{}, query.value(1).toBool(), query.value(2).toBool()};
            toStreamCommand(project, entry.command);
            converted.push_back(std::move(entry));
        }

        // Holds the keys written so far, as the new table's primary key sees them. The keys come
        // from the messages, while the old table was unique by its columns, so two rows can meet:
        // if rows (A, 0) and (A, 1) both hold a message saying (A, 0), the second replaces the
        // first and one line is added to leftOut.
        QSet<QPair<QString, int>> written;
        for (const Converted& entry : converted) {
            const q4pb::StreamHeadCommand& command = entry.command;
            const QString id = idText(command.id());
            if (written.contains({id, command.seq_num()}))
                leftOut << QStringLiteral("id ") + id + QStringLiteral(", seq_num ")
                        + QString::number(command.seq_num()) + QStringLiteral(" (replaced by a later command)");
            written.insert({id, command.seq_num()});
            // A command without a publish id gets the null id here; step 63 later replaces that
            // with the command's to_version.
            const QUuid publish = command.has_publish_id() ? GuidHelper::FromProto(command.publish_id()) : QUuid();
            // The partial form serializes even when a required field is unset, so an incomplete
            // command is carried over instead of failing here.
            const std::string bytes = command.SerializePartialAsString();
            const bool ok = query.prepare(QStringLiteral(
                "REPLACE INTO StreamHeadCommand (id, seq_num, stream_id, from_version, to_version, is_executed, "
                "is_provisional, publish_id, protobuf_bytes) VALUES (:id, :seq_num, :stream_id, :from_version, "
                ":to_version, :is_executed, :is_provisional, :publish_id, :protobuf_bytes)"));
            // The named placeholders are filled from the converted message, so the columns agree
            // with the bytes stored beside them.
            query.bindValue(QStringLiteral(":id"), id);
            query.bindValue(QStringLiteral(":seq_num"), command.seq_num());
            query.bindValue(QStringLiteral(":stream_id"), idText(command.stream_id()));
            query.bindValue(QStringLiteral(":from_version"),
                            command.has_from_version() ? idText(command.from_version()) : kNullIdText);
            query.bindValue(QStringLiteral(":to_version"),
                            command.has_to_version() ? idText(command.to_version()) : kNullIdText);
            query.bindValue(QStringLiteral(":is_executed"), entry.executed);
            query.bindValue(QStringLiteral(":is_provisional"), entry.provisional);
            query.bindValue(QStringLiteral(":publish_id"), publish.toString());
            // The length is passed explicitly, because serialized messages may contain zero bytes
            // at which a plain C string would end.
            query.bindValue(QStringLiteral(":protobuf_bytes"), QByteArray(bytes.data(), int(bytes.size())));
            if (!ok || !query.exec())
                return PersistenceManagerResult{false, queryError(query)};
        }
        // Comes last, since the head copy and the conversion above read from these tables.
        return runStatements(query, from,
                             {{QStringLiteral("DELETE FROM ProjectHead"), failure},
                              {QStringLiteral("DELETE FROM ProjectHeadCommand"), failure}});
    });
    // Rows are printed and the flag is set only after a successful commit. After a rollback the
    // old rows are still in their table and nothing was lost.
    if (result.success && !leftOut.isEmpty()) {
        for (const QString& row : leftOut)
            print(stepName(from) + QStringLiteral(": ProjectHeadCommand row left out: ") + row);
        // Asks for the database's backup to be kept, as the rows left out can no longer be found
        // in the upgraded tables.
        context.discardsRows = true;
    }
    return result;
}

// --- 56 -> 57: one database per scene graph.
PersistenceManagerResult sceneGraphDatabases(StepContext& context)
{
    const int from = 56;
    return inTransaction(context.database, from, stepName(from), [&](QSqlQuery& query) {
        const char* const failure = ": ALTER TABLE failed: ";
        if (!query.exec(QStringLiteral("ALTER TABLE SceneGraphCatalog ADD COLUMN project_id CHAR(38)")))
            return PersistenceManagerResult{false, stepName(from) + QLatin1String(failure) + queryError(query)};
        // Read in full before the updates for two reasons: the query is reused by the prepare
        // below, and the old database name is needed after its column has been given the new
        // value.
        QList<QPair<QUuid, QString>> rows;
        if (query.exec(QStringLiteral("SELECT id, database_name from SceneGraphCatalog")))
            while (query.next())
                rows.append({QUuid(query.value(0).toString()), query.value(1).toString()});
        for (const auto& row : rows) {
            const bool ok = query.prepare(QStringLiteral("UPDATE SceneGraphCatalog SET database_name = "
                                                         ":database_name , project_id = :project_id WHERE id = :id"));
            // The two values have different sources. The new name comes from the scene graph's id
            // (row.first), whereas the project id is taken out of the old name (row.second).
            // Deriving the project id from the new name would lose the link to the project.
            query.bindValue(QStringLiteral(":database_name"), PersistenceManager_SQL::GetSceneGraphDatabaseName(row.first));
            query.bindValue(QStringLiteral(":project_id"),
                            PersistenceManager_SQL::GetProjectIdFromDatabaseName(row.second).toString());
            query.bindValue(QStringLiteral(":id"), row.first.toString());
            if (!ok || !query.exec())
                return PersistenceManagerResult{false, stepName(from) + QLatin1String(failure) + queryError(query)};
        }
        return PersistenceManagerSuccess;
    });
}

// Runs `before`, prints the rows `dropped` selects, then runs
// `statements`; marks the step as discarding rows when there were any.
PersistenceManagerResult dropDuplicatesThen(StepContext& context, int from, const Body& before,
                                            const QString& dropped, const QString& heading,
                                            const Statements& statements, const char* failure)
{
    // Set inside the transaction and used after it, so that the flag depends on both the commit
    // and the number of rows found.
    int count = 0;
    const PersistenceManagerResult result = inTransaction(context.database, from, stepName(from), [&](QSqlQuery& query) {
        // Prepares the tables for the search. What `dropped` selects may exist only after this has
        // run, such as a renamed table in step 57 or filled-in publish ids in step 63.
        const PersistenceManagerResult first = before(query);
        if (!first.success)
            return first;
        // The rows have to be printed now, because the statements that follow remove them.
        count = printRows(query, dropped, stepName(from) + heading);
        // A count of -1 means that the select itself failed. The step stops there, since going on
        // would drop rows without naming them.
        if (count < 0)
            return PersistenceManagerResult{false, stepName(from) + QLatin1String(failure) + queryError(query)};
        return runStatements(query, from, statements);
    });
    // With no duplicates the step changes the layout but loses nothing, so the flag keeps the
    // value it had.
    if (result.success && count > 0)
        context.discardsRows = true;
    return result;
}

// --- 57 -> 58: one pending item per pm_item, the last one written.
PersistenceManagerResult pendingItemKey(StepContext& context)
{
    const char* const failure = ": modify PendingStreamHeadCommandItem failed: ";
    // GROUP BY puts all NULLs into one group, so without the first condition just one row with a
    // NULL pm_item would survive. With rowids 1 (a, x), 2 (b, x), 3 (c, NULL) and 4 (d, NULL), the
    // highest rowid for x is 2: rows 2, 3 and 4 are kept and row 1 is printed as dropped.
    const QString kept = QStringLiteral(
        "(pm_item IS NULL OR rowid IN (SELECT MAX(rowid) FROM tmp_PendingStreamHeadCommandItem GROUP BY pm_item))");
    // The insert needs this filter because pm_item becomes the primary key, and a second row with
    // the same pm_item would make the insert fail.
    Statements statements =
        rebuild("PendingStreamHeadCommandItem", "tmp_PendingStreamHeadCommandItem",
                "shc_id CHAR(38), pm_item VARCHAR(256) PRIMARY KEY", "shc_id, pm_item", failure,
                QStringLiteral("SELECT shc_id, pm_item FROM tmp_PendingStreamHeadCommandItem WHERE ") + kept
                    + QStringLiteral(" ORDER BY rowid"));
    // The rename is taken out of the rebuild and run as the `before` part, because the select for
    // the dropped rows reads from the temporary name. The rest of the rebuild runs after those
    // rows have been printed.
    const Statements rename{statements.front()};
    // Without this the rename would run a second time and fail, since its table has already been
    // moved. The copy in `rename` is made beforehand.
    statements.erase(statements.begin());
    return dropDuplicatesThen(
        context, 57, [&](QSqlQuery& query) { return runStatements(query, 57, rename); },
        QStringLiteral("SELECT shc_id, pm_item FROM tmp_PendingStreamHeadCommandItem WHERE NOT ") + kept
            + QStringLiteral(" ORDER BY rowid"),
        QStringLiteral(": duplicate pending item dropped: "), statements, failure);
}

// --- 63 -> 64: publish ids, then one command per (seq_num, publish_id),
// the last one written, and the two indexes.
PersistenceManagerResult publishIdIndexes(StepContext& context)
{
    const char* const failure = "(): add index failed: ";
    // Picks all but the newest row of each pair: if rowids 5 and 9 share seq_num 0 and the same
    // publish id, 9 is the maximum and 5 is selected. Rows with a NULL in either column are passed
    // over, because a unique index does not treat NULLs as equal.
    const QString duplicate = QStringLiteral(
        "seq_num IS NOT NULL AND publish_id IS NOT NULL AND rowid NOT IN (SELECT MAX(rowid) FROM StreamHeadCommand "
        "GROUP BY seq_num, publish_id)");
    // Inside the step's transaction, so that a failure later in the step
    // leaves the publish ids as they were.
    const auto publishIds = [&](QSqlQuery& query) {
        // Runs before the search for duplicates because it can create some. A row with seq_num 0,
        // the null publish id and to_version V becomes (0, V), and so meets a row that already had
        // publish id V and the same seq_num.
        if (query.prepare(QStringLiteral(
                "UPDATE StreamHeadCommand SET publish_id = to_version WHERE publish_id = :publish_id"))) {
            query.bindValue(QStringLiteral(":publish_id"), kNullIdText);
            if (query.exec())
                return PersistenceManagerSuccess;
        }
        return PersistenceManagerResult{false, stepName(63) + QLatin1String(failure) + queryError(query)};
    };
    // The DELETE has to stand before the unique index, which cannot be created while two rows
    // share a key. It uses the same condition as the select below, so the rows printed are the
    // rows deleted.
    const Statements statements{
        {QStringLiteral("DELETE FROM StreamHeadCommand WHERE ") + duplicate, failure},
        {QStringLiteral("CREATE INDEX IF NOT EXISTS stream_id_from_version_index ON StreamHeadCommand (stream_id, "
                        "from_version)"),
         failure},
        {QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS unique_publish_id_seq_num ON StreamHeadCommand (seq_num, "
                        "publish_id)"),
         failure}};
    return dropDuplicatesThen(context, 63, publishIds,
                              QStringLiteral("SELECT id, seq_num, publish_id FROM StreamHeadCommand WHERE ") + duplicate
                                  + QStringLiteral(" ORDER BY rowid"),
                              QStringLiteral(": duplicate stream command dropped: "), statements, failure);
}

// --- The steps that are lists of statements.
struct StatementStep {
    // The version the step starts from. It must also appear in the template list in
    // FirmDirectorySteps(), or the entry is never run.
    int from;
    // Run in this order, and later ones may build on earlier ones. In step 14 the old group G is
    // first copied to the sync column, and the read and write columns are then filled from there,
    // so that G ends up in all three before the old table is dropped.
    Statements statements;
    // Tables whose rows the step discards by design: when any of them holds
    // rows, the backup is kept.
    std::vector<const char*> discards;
};

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its entries while a step runs.
const std::vector<StatementStep>& statementSteps()
{
    static const char* const failed = " failed: ";
    // Static, so that the lambda that builds the statements of step 65 can use it without
    // capturing anything.
    static const char* const colonFailed = ": failed: ";
    // `column` is the whole definition, with type and default. Rows that already exist take the
    // default, or NULL when none is given.
    static const auto add = [](const char* table, const char* column) {
        return QStringLiteral("ALTER TABLE ") + QLatin1String(table) + QStringLiteral(" ADD COLUMN ")
            + QLatin1String(column);
    };
    // Step 34 subtracts 1 because ROW_NUMBER() counts from 1: three commands of one id get seq_num
    // 0, 1 and 2, and rowid decides between equal time stamps. Step 42 does not name project_id
    // among the copied columns, so it is NULL in the rows carried over. Step 62 marks the commands
    // already present as received, while later rows start with the default FALSE.
    static const std::vector<StatementStep> steps = {
        {9,
         {{QStringLiteral("CREATE TABLE IF NOT EXISTS JunkDrawer (id CHAR(38), version CHAR(38), protobuf_bytes "
                          "MEDIUMBLOB, PRIMARY KEY(id, version))"),
           ": CreateTable_JunkDrawer() failed: "}},
         {}},
        {14,
         {{QStringLiteral("CREATE TABLE IF NOT EXISTS AccessGroups (group_id CHAR(38), user_id CHAR(38) DEFAULT NULL, "
                          "subgroup_id CHAR(38) DEFAULT NULL)"),
           ": CreateTable_AccessGroups() failed: "},
          {QStringLiteral("ALTER TABLE AccessScope RENAME TO tmp_AccessScope"), ": modify AccessScope failed: "},
          {QStringLiteral("CREATE TABLE IF NOT EXISTS AccessScope (id CHAR(38), version CHAR(38), access_group_id_sync "
                          "CHAR(38), access_group_id_read CHAR(38), access_group_id_write CHAR(38))"),
           ": modify AccessScope failed: "},
          {QStringLiteral("INSERT INTO AccessScope (id, version, access_group_id_sync) SELECT id, version, "
                          "access_group_id FROM tmp_AccessScope"),
           ": modify AccessScope failed: "},
          {QStringLiteral("UPDATE AccessScope SET access_group_id_read = access_group_id_sync"),
           ": modify AccessScope failed: "},
          {QStringLiteral("UPDATE AccessScope SET access_group_id_write = access_group_id_sync"),
           ": modify AccessScope failed: "},
          {QStringLiteral("DROP TABLE tmp_AccessScope"), ": modify AccessScope failed: "}},
         {}},
        {20,
         join({rebuild("JunkDrawer", "Junk_old",
                       "id CHAR(38), version CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, "
                       "PRIMARY KEY(id, version)",
                       "id, version, byte_size, protobuf_bytes", failed),
               rebuild("LookLibrary", "LookLibrary_old",
                       "id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id)",
                       "id, byte_size, protobuf_bytes", failed),
               rebuild("Look", "Look_old",
                       "id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes BLOB, PRIMARY KEY(id)",
                       "id, byte_size, protobuf_bytes", failed),
               rebuild("MaterialInfo", "MaterialInfo_old",
                       "id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes BLOB, PRIMARY KEY(id)",
                       "id, byte_size, protobuf_bytes", failed),
               rebuild("RenderRequest", "RenderRequest_old",
                       "id CHAR(38) PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB",
                       "id, byte_size, protobuf_bytes", failed),
               rebuild("ConstructionSequence", "ConstructionSequence_old",
                       "id CHAR(38) PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB",
                       "id, byte_size, protobuf_bytes", failed)}),
         {}},
        {22,
         {{QStringLiteral("CREATE TABLE IF NOT EXISTS AccessScopeCommand (id CHAR(38), timestamp VARCHAR(32), "
                          "is_executed BOOLEAN, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, timestamp))"),
           failed},
          {QStringLiteral("CREATE TABLE IF NOT EXISTS PendingAccessScopeCommandQueue (id CHAR(38), timestamp "
                          "VARCHAR(32), PRIMARY KEY(id, timestamp))"),
           failed}},
         {}},
        {24, {{QStringLiteral("CREATE INDEX IF NOT EXISTS id_version_pair_index ON AccessScope (id, version)"), failed}}, {}},
        {30,
         {{QStringLiteral("CREATE TABLE IF NOT EXISTS Stash (id CHAR(38) PRIMARY KEY, project_id CHAR(38), byte_size "
                          "INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB)"),
           failed}},
         {}},
        {31, {{add("ProjectCatalog", "publish_pending BOOLEAN DEFAULT 0"), colonFailed}}, {}},
        {32,
         {{add("SceneGraphCatalog", "created_by_name VARCHAR(64)"), colonFailed},
          {add("SceneGraphCatalog", "source_file_name VARCHAR(128)"), colonFailed},
          {add("SceneGraphCatalog", "revision_note VARCHAR(256)"), colonFailed}},
         {}},
        // The rows of one id are numbered in the order of their time stamps,
        // so that no two share the new key.
        {34,
         rebuild("AccessScopeCommand", "AccessScopeCommand_old",
                 "id CHAR(38), timestamp VARCHAR(32), seq_num INTEGER NOT NULL DEFAULT 0, is_executed BOOLEAN, "
                 "protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num)",
                 "id, timestamp, seq_num, is_executed, protobuf_bytes", colonFailed,
                 QStringLiteral("SELECT id, timestamp, ROW_NUMBER() OVER (PARTITION BY id ORDER BY timestamp, rowid) "
                                "- 1, is_executed, protobuf_bytes FROM AccessScopeCommand_old")),
         {}},
        {38, {{add("ProjectCatalog", "is_project_group BOOLEAN DEFAULT FALSE"), colonFailed}}, {}},
        {39, {{add("ProjectCatalog", "project_group_id CHAR(38)"), colonFailed}}, {}},
        {41, {{add("ProjectCatalog", "ready_to_load BOOLEAN DEFAULT FALSE"), colonFailed}}, {}},
        {42,
         rebuild("RenderRequest", "RenderRequest_old",
                 "id CHAR(38) PRIMARY KEY, project_id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes "
                 "MEDIUMBLOB",
                 "id, byte_size, protobuf_bytes", colonFailed),
         {}},
        {44,
         {{QStringLiteral("CREATE TABLE IF NOT EXISTS ProjectHead (id CHAR(38) PRIMARY KEY, version CHAR(38))"), failed},
          {QStringLiteral("CREATE TABLE IF NOT EXISTS ProjectHeadCommand (id CHAR(38), seq_num INTEGER NOT NULL "
                          "DEFAULT 0, project_id CHAR(38), from_project_version CHAR(38), to_project_version CHAR(38), "
                          "is_executed BOOLEAN DEFAULT FALSE, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num))"),
           failed}},
         {}},
        {45,
         {{QStringLiteral("CREATE TABLE IF NOT EXISTS AccessGroupInfo (group_id CHAR(38) PRIMARY KEY, name "
                          "VARCHAR(500))"),
           failed}},
         {}},
        {46,
         {{add("AccessGroupInfo", "default_project_group BOOLEAN DEFAULT FALSE"), colonFailed},
          {QStringLiteral("UPDATE AccessGroupInfo SET default_project_group = 1"), colonFailed, true},
          {add("AccessGroupInfo", "project_id CHAR(38)"), colonFailed}},
         {}},
        {49, {{add("AccessGroupInfo", "default_firm_group BOOLEAN DEFAULT FALSE"), colonFailed}}, {}},
        {50,
         {{QStringLiteral("DROP TABLE IF EXISTS AccessGroupInfo"), ": DROP TABLE failed: "},
          {QStringLiteral("CREATE TABLE IF NOT EXISTS AccessGroupInfo (group_id CHAR(38) PRIMARY KEY, name "
                          "VARCHAR(500), access_group_type INT NOT NULL DEFAULT 0, referent_id CHAR(38))"),
           ": CREATE TABLE failed: "},
          {QStringLiteral("DELETE from AccessScopeCommand"), ": DELETE failed: "}},
         {"AccessGroupInfo", "AccessScopeCommand"}},
        {52,
         {{QStringLiteral("DROP TABLE IF EXISTS ProjectHeadCommand"), ": DROP TABLE failed: "},
          {QStringLiteral("CREATE TABLE IF NOT EXISTS ProjectHeadCommand (id CHAR(38), seq_num INTEGER NOT NULL "
                          "DEFAULT 0, project_id CHAR(38), from_project_version CHAR(38), to_project_version CHAR(38), "
                          "is_executed BOOLEAN DEFAULT FALSE, is_provisional BOOLEAN DEFAULT TRUE, publish_id "
                          "CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num))"),
           ": CREATE TABLE failed: "}},
         {"ProjectHeadCommand"}},
        {60,
         {{QStringLiteral("DROP TABLE IF EXISTS AFSConfig"), ": drop preexisting AFSConfig table failed: "},
          {QStringLiteral("CREATE TABLE IF NOT EXISTS AFSConfig (user_id CHAR(38), project_id CHAR(38), sync BOOLEAN "
                          "DEFAULT FALSE, read_only BOOLEAN DEFAULT TRUE, path VARCHAR(1000), protobuf_bytes "
                          "MEDIUMBLOB, PRIMARY KEY(user_id, project_id))"),
           ": create AFSConfig failed: "}},
         {"AFSConfig"}},
        {62,
         {{add("AccessScopeCommand", "is_received BOOLEAN NOT NULL DEFAULT FALSE"), "(): alter table failed: "},
          {QStringLiteral("UPDATE AccessScopeCommand SET is_received = 1"), "(): update table failed: "}},
         {}},
        {64, {{add("SceneGraphCatalog", "source_fingerprint_id CHAR(38)"), colonFailed}}, {}},
        {65,
         [] {
             // Turns flags stored as the words 'true' and 'false' into 1 and 0. Two tables with
             // two columns and two values each make eight statements; rows with any other value
             // stay unchanged.
             Statements updates;
             for (const char* table : {"AccessScopeCommand", "StreamHeadCommand"}) {
                 // The second column differs: is_received was added to AccessScopeCommand in step
                 // 62, and is_provisional belongs to StreamHeadCommand since step 55.
                 const bool access = QLatin1String(table) == QLatin1String("AccessScopeCommand");
                 for (const char* column : {"is_executed", access ? "is_received" : "is_provisional"})
                     for (const char* value : {"1 WHERE %2 = 'true'", "0 WHERE %2 = 'false'"})
                         updates.push_back({QStringLiteral("UPDATE %1 SET %2 = ")
                                                    .arg(QLatin1String(table), QLatin1String(column))
                                                + QString(QLatin1String(value)).arg(QLatin1String(column)),
                                            colonFailed});
             }
             return updates;
         }(),
         {}},
        {66,
         {{QStringLiteral("DELETE from AccessScopeCommand"), colonFailed},
          {QStringLiteral("DELETE from AccessGroupInfo"), colonFailed},
          {QStringLiteral("DELETE from AccessGroups"), colonFailed},
          {QStringLiteral("DELETE from AccessScope"), colonFailed}},
         {"AccessScopeCommand", "AccessGroupInfo", "AccessGroups", "AccessScope"}},
        {67,
         {{QStringLiteral("UPDATE StreamHead SET version='") + kNullIdText + QLatin1Char('\''), colonFailed},
          {QStringLiteral("UPDATE StreamHeadCommand SET is_executed = 0"), colonFailed}},
         {"StreamHead"}},
        {68,
         {{QStringLiteral("DROP TABLE IF EXISTS AFSStreamHead"), colonFailed},
          {QString::fromLatin1(AFSPersistence_SQL::SqlCreateTableAFSStreamHead()), colonFailed},
          {QString::fromLatin1(PersistenceManager_SQL::SqlCreateIndexShcPublishId()), colonFailed}},
         {"AFSStreamHead"}},
    };
    return steps;
}

// Reads one row at most. A query that fails, for example because the table does not exist, counts
// as no rows, which suits steps that use DROP TABLE IF EXISTS.
bool holdsRows(QSqlDatabase& database, const char* table)
{
    QSqlQuery query(database);
    return query.exec(QStringLiteral("SELECT 1 FROM ") + QLatin1String(table) + QStringLiteral(" LIMIT 1"))
        && query.next();
}

// The version is a template parameter so that each step becomes a function of its own, whose plain
// address fits into a StepEntry without any captured state.
template <int From>
PersistenceManagerResult statementStep(StepContext& context)
{
    for (const StatementStep& step : statementSteps()) {
        if (step.from != From)
            continue;
        // Has to be asked before the statements run, as afterwards the tables are empty or gone.
        // One table with rows is enough to set the flag.
        for (const char* table : step.discards)
            if (holdsRows(context.database, table))
                context.discardsRows = true;
        return inTransaction(context.database, From, stepName(From),
                             [&](QSqlQuery& query) { return runStatements(query, From, step.statements); });
    }
    // Reached when a version is listed in FirmDirectorySteps() but has no entry in the table. The
    // step then fails with a text that names it, and no version is written.
    return {false, stepName(From) + QStringLiteral(" has no statements")};
}

template <int... Froms>
std::vector<StepEntry> statementEntries()
{
    // The pack expands to one pair per number: <9, 14> gives {9, &statementStep<9>} and {14,
    // &statementStep<14>}.
    return {{Froms, &statementStep<Froms>}...};
}

}  // namespace

// Puts the two kinds of steps together into one list. A new statement step needs an entry in
// statementSteps() and its number here; a step with its own body is added to the second group.
std::vector<StepEntry> FirmDirectorySteps()
{
    std::vector<StepEntry> steps = statementEntries<9, 14, 20, 22, 24, 30, 31, 32, 34, 38, 39, 41, 42, 44, 45, 46,
                                                    49, 50, 52, 60, 62, 64, 65, 66, 67, 68>();
    steps.insert(steps.end(), {{3, &firmWideScope},
                               {4, &updateAccessScopes},
                               {6, &update_FirmDirectory_v6_to_v7},
                               {17, &byteSizes},
                               {55, &projectHeadsToStreamHeads},
                               {56, &sceneGraphDatabases},
                               {57, &pendingItemKey},
                               {63, &publishIdIndexes}});
    // The two groups interleave, so they are sorted by starting version: the list begins 3, 4, 6,
    // 9, 14, 17. Each version appears once, so the order is unambiguous.
    std::sort(steps.begin(), steps.end(), [](const StepEntry& a, const StepEntry& b) { return a.from < b.from; });
    return steps;
}

}  // namespace DatabaseSchemaSteps

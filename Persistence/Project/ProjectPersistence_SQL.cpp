// The module frame: construction, the reserved project versions and the
// helpers every operation shares.

#include "ProjectPersistence_SQL.h"

#include <mutex>

#include <google/protobuf/message_lite.h>

#include "JobProgressReporter.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistenceSupport.h"

using namespace ProjectSql;

namespace {

// A function-local static is built on the first call, so the set does not depend on the order in
// which source files initialize their globals.
QSet<QUuid>& reservedVersions()
{
    static QSet<QUuid> versions;
    return versions;
}

}  // namespace

bool ProjectSql::Run(QSqlQuery& query, const QString& text, std::initializer_list<QVariant> values)
{
    return ModuleSql::Run(query, text, values);
}

void ProjectSql::FillCatalogItem(const QSqlQuery& row, PersistenceManagerItemInfo& item)
{
    item.type = q4pb::PersistenceManagerItem::PROJECT;
    item.id = Id(row.value(0));
    item.version = Id(row.value(1));
    item.name = row.value(2).toString();
    item.database_name = row.value(3).toString();
    item.timestamp = Timestamp(row.value(4));
    // A project item belongs to itself, so both ids come from column 0. This has to follow the
    // assignment of item.id.
    item.project_id = item.id;
    item.created_by = Id(row.value(5));
    item.project_group_id = Id(row.value(6));
}

QByteArray ProjectSql::Serialized(const google::protobuf::MessageLite& message)
{
    // ByteSizeLong also caches the sizes that the next call relies on, so it must run first and
    // the message must not change in between. The buffer can stay uninitialized because
    // serializing overwrites all of it.
    QByteArray bytes(static_cast<int>(message.ByteSizeLong()), Qt::Uninitialized);
    message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

QString ProjectSql::RowText(const QUuid& projectId, const QUuid& version)
{
    return QStringLiteral("  projectId: ") + Text(projectId) + QStringLiteral("  version: ") + Text(version);
}

// Reads the current reporter once, at construction; a later switch reaches this module only
// through SetProgressReporter.
ProjectPersistence_SQL::ProjectPersistence_SQL(PersistenceManager_SQL* manager)
    : PersistenceManagerModule_SQL(manager), progressReporter(JobProgressReporter::Current())
{
}

ProjectPersistence_SQL::~ProjectPersistence_SQL() = default;

PersistenceModule ProjectPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    // Filled once per process, before the first module is handed out; only
    // read afterwards, so readers take no lock.
    static std::once_flag filled;
    std::call_once(filled, [] {
        reservedVersions() = {QUuid(QStringLiteral("{657ccda2-cad6-4a87-902a-61866b1b10a3}")),
                              QUuid(QStringLiteral("{7b677e27-1ac9-49aa-8151-e42687c89914}"))};
    });
    return MakePersistenceModule<ProjectPersistence>(new ProjectPersistence_SQL(manager));
}

const QSet<QUuid>& ProjectPersistence_SQL::ReservedProjectVersions() { return reservedVersions(); }

// Lets code that meets diff-list rows without a matching project version tell the expected ones
// from the rest.
bool ProjectPersistence_SQL::IsReservedProjectVersion(const QUuid& version)
{
    return reservedVersions().contains(version);
}

// Writes the error only when it answers false. By then db may already hold a connection that did
// not open, so callers must not use it.
bool ProjectPersistence_SQL::projectDatabase(const QUuid& projectId, const QUuid& firmId, DatabaseUse use,
                                             TransactionalDatabase& db, QString& error)
{
    // A null project id would name (and create) the database "Project_0000...".
    if (projectId.isNull()) {
        error = QStringLiteral("no project id given");
        return false;
    }
    db = persistenceManager->GetProjectDatabase(projectId, firmId, use);
    // Both tests are needed: isOpenError reports a failed attempt to open, while isOpen is also
    // false for a connection that was never opened.
    if (db.database.isOpenError() || !db.database.isOpen()) {
        error = ErrorText(db.database);
        return false;
    }
    return true;
}

bool ProjectPersistence_SQL::projectQuery(const QUuid& projectId, const QUuid& firmId, DatabaseUse use,
                                          QSqlQuery& query, QString& error)
{
    TransactionalDatabase db;
    // On failure the caller's query stays as it was and the error text is already set.
    if (!projectDatabase(projectId, firmId, use, db, error))
        return false;
    query = QSqlQuery(db.database);
    return true;
}

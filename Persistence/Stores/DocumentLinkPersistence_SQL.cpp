/*
 * Stores, finds, copies and deletes document links as rows of a project's DocumentLinks table.
 * Each operation gets the project's connection from the manager, runs a statement with bound
 * values, and reports failures as a result carrying the error text. Rows become messages in one
 * place, fillFromRow, which goes by column name, so each query may select just the columns it
 * needs. Lookups that return several links share readLinks, existence tests share
 * StoreRows::ContainsOneRow, and deletions share deleteRows. Copying between projects is built
 * from the public list, load and store calls, and successful writes can notify the manager's
 * listeners.
 */
#include "DocumentLinkPersistence_SQL.h"

#include <functional>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "BlobStore.h"
#include "DocumentLink.pb.h"
#include "GuidHelper.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "StoreRows.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Text;

namespace {

using Link = q4pb::DocumentLink;

// Protobuf string fields take std::string, and toStdString() encodes as UTF-8. A NULL column turns
// into an empty string.
std::string utf8(const QVariant& value) { return value.toString().toStdString(); }

// How a read turns the link_type column into the field: by its exact text
// ("0", "1") or as a number; anything else leaves the field as it was.
enum class TypeRead { Text, Number };

// The two ways differ on loose text: "01" is rejected by Text but read as 1 by Number. With a
// rejected value the field keeps what it held before, so the outcome then depends on what the
// caller passed in.
void setLinkType(const QVariant& value, TypeRead how, Link& link)
{
    // -1 marks a value that was not recognised; it fails the check at the end, so nothing is set.
    int type = -1;
    if (how == TypeRead::Text) {
        const QString text = value.toString();
        type = text == QLatin1String("0") ? 0 : text == QLatin1String("1") ? 1 : -1;
    } else {
        bool ok = false;
        type = value.toInt(&ok);
        if (!ok)
            type = -1;
    }
    // Checks before the cast, because the column can hold any number: a stored 7 is dropped here
    // rather than becoming an enum value the message does not define.
    if (type == Link::OBJECT || type == Link::TAG)
        link.set_link_type(static_cast<Link::LinkType>(type));
}

// Sets every field whose column the statement selected.
void fillFromRow(const QSqlQuery& query, TypeRead typeRead, Link& link)
{
    // The query must already stand on a row. Columns that were not selected leave their fields
    // alone, which lets callers set those fields beforehand. A name without a branch below is
    // skipped silently, so a new column needs its own branch here as well as a place in the
    // statements, and an SQL alias would hide a column from this code.
    const QSqlRecord record = query.record();
    for (int at = 0; at < record.count(); ++at) {
        const QString column = record.fieldName(at);
        const QVariant value = query.value(at);
        // The id branches write through mutable_ accessors, which mark the field as present as
        // soon as the column was selected, whatever it contains.
        if (column == QLatin1String("link_id"))
            GuidHelper::ToProto(Id(value), link.mutable_link_id());
        else if (column == QLatin1String("archive_entity_id"))
            GuidHelper::ToProto(Id(value), link.mutable_archive_entity_id());
        else if (column == QLatin1String("archive_entity_version"))
            GuidHelper::ToProto(Id(value), link.mutable_archive_entity_version());
        else if (column == QLatin1String("link_type"))
            setLinkType(value, typeRead, link);
        else if (column == QLatin1String("object_id"))
            GuidHelper::ToProto(Id(value), link.mutable_object_id());
        else if (column == QLatin1String("tag_category"))
            link.set_tag_category(utf8(value));
        else if (column == QLatin1String("tag_value"))
            link.set_tag_value(utf8(value));
        else if (column == QLatin1String("page_num"))
            link.set_page_num(value.toInt());
        else if (column == QLatin1String("link_name"))
            link.set_link_name(utf8(value));
        else if (column == QLatin1String("archive_entity_type"))
            link.set_archive_entity_type(utf8(value));
    }
}

// The database name is not filled in here: the listing adds it per project, while the item
// announced after a store goes out without it.
PersistenceManagerItemInfo linkItem(const QUuid& linkId, const QUuid& projectId)
{
    PersistenceManagerItemInfo item;
    item.type = q4pb::PersistenceManagerItem::DOCUMENT_LINK;
    item.id = linkId;
    item.project_id = projectId;
    item.sequence_num = -1;
    // A fixed nominal size, so listing links needs neither the full rows nor a serialized message
    // to measure.
    item.byte_size = DocumentLinkPersistence_SQL::kItemByteSize;
    return item;
}

// Appends one link per row, each first given the argument fields by `preset`.
PersistenceManagerResult readLinks(const QSqlDatabase& database, const QString& statement,
                                   std::initializer_list<QVariant> values, const char* operation,
                                   const std::function<void(Link&)>& preset, QList<Link>& links)
{
    QSqlQuery query(database);
    // Has to be set before the statement runs. The loop below only moves ahead with next(), so the
    // driver need not keep earlier rows for going back.
    query.setForwardOnly(true);
    // Fails before anything is appended, so the caller's list is unchanged in that case. The
    // operation name is put in front of the error text to tell the lookups apart.
    if (!ModuleSql::Run(query, statement, values))
        return Failure(QLatin1String(operation) + QStringLiteral("(): ") + ErrorText(query));
    while (query.next()) {
        // The link is built in place at the end of the list, which saves copying a finished
        // message. The order matters: preset supplies what the statement leaves out, then the row
        // is applied and wins wherever both set the same field. Links already in the list stay.
        links.append(Link());
        preset(links.last());
        fillFromRow(query, TypeRead::Number, links.last());
    }
    return PersistenceManagerSuccess;
}

// Leaves out link_type, object_id and the tag columns, because the object and tag lookups know
// them from their arguments and set them in preset. The text stops after the table name, so a
// condition added to it must begin with a space.
const QString kLinkListColumns =
    QStringLiteral("SELECT link_id, archive_entity_id, archive_entity_version, page_num, link_name, "
                   "archive_entity_type FROM DocumentLinks");

}  // namespace

PersistenceModule DocumentLinkPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    // The interface is named as template argument because new yields the concrete class. Its
    // destructor is protected and not virtual, so outside code cannot delete the module through a
    // DocumentLinkPersistence pointer.
    return MakePersistenceModule<DocumentLinkPersistence>(new DocumentLinkPersistence_SQL(manager));
}

QSqlDatabase DocumentLinkPersistence_SQL::projectDatabase(const QUuid& projectId, const QUuid& firmId,
                                                          DatabaseUse use) const
{
    // Keeps only the connection from the manager's answer, so a failed open has to be noticed on
    // the connection itself, as the callers do that test isOpenError(). The firm id is passed on
    // its own because DeleteAllDocumentLinks has no User to take it from.
    return persistenceManager->GetProjectDatabase(projectId, firmId, use).database;
}

PersistenceManagerResult DocumentLinkPersistence_SQL::StoreDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                                        const q4pb::DocumentLink& link,
                                                                        const User& user, bool notify)
{
    // Comes before the database is opened, so an incomplete message is turned down without
    // touching the project.
    const PersistenceManagerResult complete = BlobStore::CheckInitialized(link);
    if (!complete.success)
        return complete;
    const QSqlDatabase db = projectDatabase(projectId, user.firmId, DatabaseUse::Write);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    // REPLACE writes the whole row anew, so storing under an existing key does not merge: a field
    // unset in the message is written as whatever its getter returns, not kept from the old row.
    // The values are listed in the order of the ten placeholders, and a new column must be added
    // at the same position in the column list, the placeholders and the values. The link type is
    // bound as an int.
    if (!ModuleSql::Run(query,
                        QStringLiteral("REPLACE INTO DocumentLinks (link_id, archive_entity_id, "
                                       "archive_entity_version, link_type, object_id, tag_category, tag_value, "
                                       "page_num, link_name, archive_entity_type) VALUES (:link_id, "
                                       ":archive_entity_id, :archive_entity_version, :link_type, :object_id, "
                                       ":tag_category, :tag_value, :page_num, :link_name, :archive_entity_type)"),
                        {Text(linkId), GuidHelper::ToString(link.archive_entity_id()),
                         GuidHelper::ToString(link.archive_entity_version()), int(link.link_type()),
                         GuidHelper::ToString(link.object_id()), QString::fromStdString(link.tag_category()),
                         QString::fromStdString(link.tag_value()), link.page_num(),
                         QString::fromStdString(link.link_name()),
                         QString::fromStdString(link.archive_entity_type())}))
        return Failure(ErrorText(query));
    // Sent only after the statement succeeded, so listeners are not told of a link that was not
    // written.
    if (notify)
        persistenceManager->BroadcastItemAdded(linkItem(linkId, projectId));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DocumentLinkPersistence_SQL::LoadDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                                       q4pb::DocumentLink& link, const User& user)
{
    const QSqlDatabase db = projectDatabase(projectId, user.firmId, DatabaseUse::Read);
    if (db.isOpenError())
        return Failure(ErrorText(db));
    QSqlQuery query(db);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT archive_entity_id, archive_entity_version, link_type, object_id, "
                                       "tag_category, tag_value, page_num, link_name, archive_entity_type FROM "
                                       "DocumentLinks WHERE link_id = :link_id"),
                        {Text(linkId)}))
        return Failure(ErrorText(query) + QStringLiteral("  id: ") + Text(linkId));
    // The statement does not select link_id, so it is set from the argument. This happens before
    // the rows are counted, and the message is not cleared first; after a failure the caller
    // should not use its contents.
    GuidHelper::ToProto(linkId, link.mutable_link_id());
    // Exactly one row counts as success. With 0 rows only the id has been set; with 2 the second
    // row has overwritten the first, and both cases return a failure that is given the count.
    int rows = 0;
    while (query.next()) {
        fillFromRow(query, TypeRead::Text, link);
        ++rows;
    }
    if (rows != 1)
        return Failure(StoreRows::UnexpectedRows(rows));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DocumentLinkPersistence_SQL::GetDocumentLinkList(QList<PersistenceManagerItemInfo>& items,
                                                                          const User& user, const QUuid& projectId)
{
    QList<QUuid> projects;
    // Turns the project argument into the list of projects to visit, so the loop below treats one
    // project and a whole firm alike.
    const PersistenceManagerResult found =
        BlobStore::ProjectsToList(*persistenceManager, user.firmId, projectId, projects);
    if (!found.success)
        return found;
    for (const QUuid& project : projects) {
        // Each project has its own database, hence a new query per turn. If the third project
        // fails, the items of the first two are already in the caller's list.
        QSqlQuery query(projectDatabase(project, user.firmId, DatabaseUse::Read));
        query.setForwardOnly(true);
        if (!ModuleSql::Run(query, QStringLiteral("SELECT link_id FROM DocumentLinks")))
            return Failure(QStringLiteral("GetDocumentLinkList(): ") + ErrorText(query));
        // Depends on the project alone, so it is worked out once and not again for each row.
        const QString databaseName = PersistenceManager_SQL::GetProjectDatabaseName(project);
        while (query.next()) {
            PersistenceManagerItemInfo item = linkItem(Id(query.value(0)), project);
            item.database_name = databaseName;
            items.append(item);
        }
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DocumentLinkPersistence_SQL::GetDocumentLinksForObject(const QUuid& objectId,
                                                                                QList<q4pb::DocumentLink>& links,
                                                                                const QUuid& projectId,
                                                                                const User& user)
{
    return readLinks(projectDatabase(projectId, user.firmId, DatabaseUse::Read),
                     kLinkListColumns + QStringLiteral(" WHERE object_id = :object_id"), {Text(objectId)},
                     "GetDocumentLinksForObject",
                     [&](Link& link) {
                         // These two fields are not among the selected columns, so the values set
                         // here survive the row. The tag fields stay unset in the results.
                         // readLinks calls the lambda only before it returns, so capturing the
                         // argument by reference is enough.
                         link.set_link_type(Link::OBJECT);
                         GuidHelper::ToProto(objectId, link.mutable_object_id());
                     },
                     links);
}

PersistenceManagerResult DocumentLinkPersistence_SQL::GetDocumentLinksForTag(const QString& tagCategory,
                                                                             const QString& tagValue,
                                                                             QList<q4pb::DocumentLink>& links,
                                                                             const QUuid& projectId,
                                                                             const User& user)
{
    return readLinks(projectDatabase(projectId, user.firmId, DatabaseUse::Read),
                     kLinkListColumns + QStringLiteral(" WHERE tag_category = :tag_category AND tag_value = :tag_value"),
                     {tagCategory, tagValue}, "GetDocumentLinksForTag",
                     [&](Link& link) {
                         // Both category and value must match in the condition, so the arguments
                         // can be copied into each link instead of being read back. The object id
                         // stays unset in these results.
                         link.set_link_type(Link::TAG);
                         link.set_tag_category(tagCategory.toStdString());
                         link.set_tag_value(tagValue.toStdString());
                     },
                     links);
}

PersistenceManagerResult DocumentLinkPersistence_SQL::GetDocumentLinkForId(const QUuid& linkId,
                                                                           q4pb::DocumentLink& link,
                                                                           const QUuid& projectId, const User& user)
{
    QSqlQuery query(projectDatabase(projectId, user.firmId, DatabaseUse::Read));
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT link_type, archive_entity_id, archive_entity_version, object_id, "
                                       "page_num, link_name, tag_category, tag_value, archive_entity_type FROM "
                                       "DocumentLinks WHERE link_id = :link_id"),
                        {Text(linkId)}))
        return Failure(QStringLiteral("GetDocumentLinkForId(): ") + ErrorText(query));
    // Takes the first row and looks no further, where LoadDocumentLink insists on exactly one. The
    // id is written only after this test, so a link that was not found leaves the caller's message
    // as it was.
    if (!query.next())
        return Failure(QStringLiteral("GetDocumentLinkForId(): link not found"));
    GuidHelper::ToProto(linkId, link.mutable_link_id());
    // Reads the type as a number, unlike LoadDocumentLink, which accepts only the exact texts.
    fillFromRow(query, TypeRead::Number, link);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DocumentLinkPersistence_SQL::GetDocumentLinksForDocument(const QUuid& documentId,
                                                                                  QList<q4pb::DocumentLink>& links,
                                                                                  const QUuid& projectId,
                                                                                  const User& user)
{
    // Matches on the document id alone, so links to every version of it are returned, objects and
    // tags mixed; that is why link_type is selected here. Version, page number and link name are
    // not selected and remain unset, so a caller needing them has to load the link by its id.
    return readLinks(projectDatabase(projectId, user.firmId, DatabaseUse::Read),
                     QStringLiteral("SELECT link_id, link_type, object_id, tag_category, tag_value, "
                                    "archive_entity_type FROM DocumentLinks WHERE archive_entity_id = "
                                    ":archive_entity_id"),
                     {Text(documentId)}, "GetDocumentLinksForDocument",
                     [&](Link& link) { GuidHelper::ToProto(documentId, link.mutable_archive_entity_id()); }, links);
}

PersistenceManagerResult DocumentLinkPersistence_SQL::CopyTagLinksToProject(const QUuid& sourceProjectId,
                                                                            const QUuid& targetProjectId,
                                                                            const User& user)
{
    // The listing yields only ids, so each link is loaded in full before its type can be checked.
    // The list is complete before the first write.
    QList<PersistenceManagerItemInfo> items;
    const PersistenceManagerResult listed = GetDocumentLinkList(items, user, sourceProjectId);
    if (!listed.success)
        return listed;
    for (const PersistenceManagerItemInfo& item : items) {
        Link link;
        const PersistenceManagerResult loaded = LoadDocumentLink(item.id, sourceProjectId, link, user);
        if (!loaded.success)
            return loaded;
        // An object link names a scene object by id, whereas a tag link holds just a category and
        // value and can apply in another project.
        if (link.link_type() == Link::OBJECT)
            continue;
        // The link keeps its id in the target, so copying again writes to the same key. Passing
        // true announces each copied link. The first failure ends the loop without undoing earlier
        // copies: if the second of three tag links fails, the first remains in the target.
        const PersistenceManagerResult stored = StoreDocumentLink(item.id, targetProjectId, link, user, true);
        if (!stored.success)
            return stored;
    }
    return PersistenceManagerSuccess;
}

bool DocumentLinkPersistence_SQL::ContainsDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                       const User& user)
{
    // Looks up the key column only, so no link data has to be read to answer.
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user.firmId, DatabaseUse::Read),
                       QStringLiteral("SELECT link_id FROM DocumentLinks WHERE link_id = :link_id LIMIT 1"),
                       {Text(linkId)}, "ContainsDocumentLink");
}

bool DocumentLinkPersistence_SQL::ContainsDocumentLinkForObject(const QUuid& objectId, const QUuid& projectId,
                                                                const User& user)
{
    // An object may carry many links; LIMIT 1 cuts the answer to a single row, which is what the
    // shared helper is asked about.
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user.firmId, DatabaseUse::Read),
                       QStringLiteral("SELECT object_id FROM DocumentLinks WHERE object_id = :object_id LIMIT 1"),
                       {Text(objectId)}, "ContainsDocumentLinkForObject");
}

bool DocumentLinkPersistence_SQL::ContainsDocumentLinkForTag(const QString& tagCategory, const QString& tagValue,
                                                             const QUuid& projectId, const User& user)
{
    // Category and value are tested together, so a link with the same category but another value
    // does not count.
    return StoreRows::ContainsOneRow(projectDatabase(projectId, user.firmId, DatabaseUse::Read),
                       QStringLiteral("SELECT tag_category FROM DocumentLinks WHERE tag_category = :tag_category "
                                      "AND tag_value = :tag_value LIMIT 1"),
                       {tagCategory, tagValue}, "ContainsDocumentLinkForTag");
}

PersistenceManagerResult DocumentLinkPersistence_SQL::deleteRows(const QSqlDatabase& database,
                                                                 const QString& statement,
                                                                 std::initializer_list<QVariant> values)
{
    // Both delete calls hand over their connection unchecked, so a failed open is caught here for
    // the two of them.
    if (database.isOpenError())
        return Failure(ErrorText(database));
    QSqlQuery query(database);
    if (!ModuleSql::Run(query, statement, values))
        return Failure(ErrorText(query));
    // The item is blank, so listeners learn that something was removed but not which link or
    // project. The number of deleted rows is not consulted: deleting an id that does not exist
    // also succeeds and is announced.
    persistenceManager->BroadcastItemRemoved(PersistenceManagerItemInfo());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult DocumentLinkPersistence_SQL::DeleteDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                                         const User& user)
{
    return deleteRows(projectDatabase(projectId, user.firmId, DatabaseUse::Write),
                      QStringLiteral("DELETE FROM DocumentLinks WHERE link_id = :link_id"), {Text(linkId)});
}

PersistenceManagerResult DocumentLinkPersistence_SQL::DeleteAllDocumentLinks(const QUuid& projectId,
                                                                             const QUuid& firmId)
{
    // Without a condition the statement empties the table, but only in this project's database.
    // Nothing is bound, hence the empty value list, and listeners get one notice however many
    // links there were.
    return deleteRows(projectDatabase(projectId, firmId, DatabaseUse::Write), QStringLiteral("DELETE FROM DocumentLinks"), {});
}

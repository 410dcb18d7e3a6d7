/*
 * Offers SQL-backed storage of q4pb::DocumentLink messages, which can be fetched by link id, by
 * object, by tag (category plus value) or by document, with a project id passed along. The class
 * declares no data of its own; the manager handed to the constructor goes straight to the module
 * base. Public calls name a project together with a user or firm, which is what projectDatabase
 * needs to pick a connection for reading or writing, while deleteRows takes a connection, a
 * statement and the values that go with it.
 */
#pragma once

#include <initializer_list>

#include <QSqlDatabase>
#include <QVariant>

#include "DocumentLinkPersistence.h"
#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

class DocumentLinkPersistence_SQL : public DocumentLinkPersistence, public PersistenceManagerModule_SQL {
public:
    explicit DocumentLinkPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // The nominal size of every document-link item.
    static constexpr int kItemByteSize = 668;

    PersistenceManagerResult StoreDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                               const q4pb::DocumentLink& link, const User& user,
                                               bool notify) override;
    PersistenceManagerResult LoadDocumentLink(const QUuid& linkId, const QUuid& projectId, q4pb::DocumentLink& link,
                                              const User& user) override;
    PersistenceManagerResult GetDocumentLinkList(QList<PersistenceManagerItemInfo>& items, const User& user,
                                                 const QUuid& projectId) override;
    PersistenceManagerResult GetDocumentLinksForObject(const QUuid& objectId, QList<q4pb::DocumentLink>& links,
                                                       const QUuid& projectId, const User& user) override;
    PersistenceManagerResult GetDocumentLinksForTag(const QString& tagCategory, const QString& tagValue,
                                                    QList<q4pb::DocumentLink>& links, const QUuid& projectId,
                                                    const User& user) override;
    PersistenceManagerResult GetDocumentLinkForId(const QUuid& linkId, q4pb::DocumentLink& link,
                                                  const QUuid& projectId, const User& user) override;
    PersistenceManagerResult GetDocumentLinksForDocument(const QUuid& documentId, QList<q4pb::DocumentLink>& links,
                                                         const QUuid& projectId, const User& user) override;
    // Source comes first, target second. Both are plain QUuid values, so swapped arguments still
    // compile and would copy in the wrong direction.
    PersistenceManagerResult CopyTagLinksToProject(const QUuid& sourceProjectId, const QUuid& targetProjectId,
                                                   const User& user) override;
    // The Contains calls return a bare bool, so a caller has no error text to tell a missing link
    // from a lookup that went wrong.
    bool ContainsDocumentLink(const QUuid& linkId, const QUuid& projectId, const User& user) override;
    bool ContainsDocumentLinkForObject(const QUuid& objectId, const QUuid& projectId, const User& user) override;
    bool ContainsDocumentLinkForTag(const QString& tagCategory, const QString& tagValue, const QUuid& projectId,
                                    const User& user) override;
    PersistenceManagerResult DeleteDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                const User& user) override;
    // Takes the firm id directly, the same pair of ids projectDatabase asks for, so no User is
    // needed.
    PersistenceManagerResult DeleteAllDocumentLinks(const QUuid& projectId, const QUuid& firmId) override;

private:
    // The project's database opened for `use`.
    QSqlDatabase projectDatabase(const QUuid& projectId, const QUuid& firmId, DatabaseUse use) const;
    // The values live only as long as the call, as with any initializer_list, so they must not be
    // kept for later use.
    PersistenceManagerResult deleteRows(const QSqlDatabase& database, const QString& statement,
                                        std::initializer_list<QVariant> values);
};

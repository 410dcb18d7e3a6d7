#pragma once

// Links between documents of the project's archive and the model: an OBJECT
// link names one scene object, a TAG link every object carrying a tag
// (category and value). One DocumentLinks row per link in the project's
// database, its columns mirroring q4pb::DocumentLink. Items are
// DOCUMENT_LINK with the nominal byte_size 668.

#include <QList>
#include <QString>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class DocumentLink;
}

class DocumentLinkPersistence {
public:
    // The row is keyed by `linkId`, not by the message's own link_id.
    virtual PersistenceManagerResult StoreDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                       const q4pb::DocumentLink& link, const User& user,
                                                       bool notify) = 0;
    virtual PersistenceManagerResult LoadDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                      q4pb::DocumentLink& link, const User& user) = 0;
    // With a null project id, every project of the user's firm.
    virtual PersistenceManagerResult GetDocumentLinkList(QList<PersistenceManagerItemInfo>& items, const User& user,
                                                         const QUuid& projectId) = 0;
    virtual PersistenceManagerResult GetDocumentLinksForObject(const QUuid& objectId,
                                                               QList<q4pb::DocumentLink>& links,
                                                               const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult GetDocumentLinksForTag(const QString& tagCategory, const QString& tagValue,
                                                            QList<q4pb::DocumentLink>& links, const QUuid& projectId,
                                                            const User& user) = 0;
    virtual PersistenceManagerResult GetDocumentLinkForId(const QUuid& linkId, q4pb::DocumentLink& link,
                                                          const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult GetDocumentLinksForDocument(const QUuid& documentId,
                                                                 QList<q4pb::DocumentLink>& links,
                                                                 const QUuid& projectId, const User& user) = 0;
    // The TAG links only; OBJECT links stay in their project.
    virtual PersistenceManagerResult CopyTagLinksToProject(const QUuid& sourceProjectId,
                                                           const QUuid& targetProjectId, const User& user) = 0;
    virtual bool ContainsDocumentLink(const QUuid& linkId, const QUuid& projectId, const User& user) = 0;
    virtual bool ContainsDocumentLinkForObject(const QUuid& objectId, const QUuid& projectId, const User& user) = 0;
    virtual bool ContainsDocumentLinkForTag(const QString& tagCategory, const QString& tagValue,
                                            const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult DeleteDocumentLink(const QUuid& linkId, const QUuid& projectId,
                                                        const User& user) = 0;
    virtual PersistenceManagerResult DeleteAllDocumentLinks(const QUuid& projectId, const QUuid& firmId) = 0;

protected:
    ~DocumentLinkPersistence() = default;
};

/*
 * Turns the export session's questions to the desktop into protobuf messages sent over one
 * blocking messenger. The constructor connects and keeps the session id that later sends are
 * addressed to. The question methods pass through request(), which filters by reply status, and
 * then check the field they need; catalog notices build their own message and expect an
 * acknowledgement. The asynchronous variant runs the same blocking identifier request on a worker
 * thread and posts the result back to this object's thread.
 */
#include "DesktopConnection.h"

#include "GuidHelper.h"
#include "KIVlog.h"
#include "Messenger.h"
#include "PersistenceManagerItemInfo.h"

#include "Message.pb.h"

#include <QThread>

DesktopConnection::DesktopConnection(const DesktopSettings& settings)
    : messenger(std::make_unique<KIV_Messaging::Messenger>(&messageHandler, &serverHandler, settings.options)),
      desktopAddress(settings.address)
{
    // The signal carries a User by value, and a queued connection can only copy argument types
    // known to Qt's meta-type system.
    qRegisterMetaType<User>();
    desktopSessionId = messenger->Connect(desktopAddress);
}

DesktopConnection::~DesktopConnection()
{
    // The worker calls into this object and its messenger, so it must have ended before either
    // goes away. Deleting a QThread that still runs would abort the process.
    if (asyncRequest) {
        asyncRequest->wait();
        delete asyncRequest;
    }
    messenger.reset();
}

bool DesktopConnection::request(int subtype, q4pb::Msg_RevitPlugin& answer)
{
    q4pb::Message message;
    message.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
    message.mutable_msg_revit_plugin()->set_subtype(q4pb::Msg_RevitPlugin::Subtype(subtype));
    q4pb::Message reply;
    messenger->SendSynchronousMessage(desktopSessionId, message, reply);
    // The payload is copied before the status is looked at, so callers must test the return value
    // before they use the answer.
    answer = reply.msg_revit_plugin();
    if (reply.status() == q4pb::Message::STATUS_COMPLETE)
        return true;
    // A reply without a status gives false without a log entry; one with a status other than
    // complete is logged with its error text.
    if (reply.has_status())
        KIVlog::log(KIVlog::Network, KIVlog::Error,
                    QStringLiteral("DesktopConnection: request %1 not answered: ").arg(subtype) +
                        QString::fromStdString(reply.error_string()));
    return false;
}

bool DesktopConnection::RequestIdentifiers(User& user, bool& online)
{
    q4pb::Msg_RevitPlugin answer;
    if (!request(q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST, answer) || !answer.has_user())
        return false;
    // Parsed into a local first, so a reply whose user id is null leaves the caller's user and
    // online flag as they were.
    User answered;
    answered.FromProto(answer.user());
    if (answered.userId.isNull())
        return false;
    user = answered;
    online = answer.is_user_online();
    return true;
}

QString DesktopConnection::RequestCachePath()
{
    q4pb::Msg_RevitPlugin answer;
    if (!request(q4pb::Msg_RevitPlugin::CACHE_PATH_REQUEST, answer))
        return QString();
    return QString::fromUtf8(answer.cache_path().data(), int(answer.cache_path().size()));
}

QUuid DesktopConnection::RequestCurrentProject()
{
    q4pb::Msg_RevitPlugin answer;
    if (!request(q4pb::Msg_RevitPlugin::CURRENT_PROJECT_REQUEST, answer) || !answer.has_current_project())
        return QUuid();
    return GuidHelper::FromProto(answer.current_project());
}

bool DesktopConnection::SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, const QUuid& projectId,
                                          User user, bool isLast)
{
    q4pb::Message message;
    message.set_type(q4pb::Message::MSG_PM_ITEM_CATALOG);
    GuidHelper::ToProto(QUuid::createUuid(), message.mutable_message_id());
    q4pb::Msg_PersistenceManagerItemCatalog* notice = message.mutable_msg_pm_item_catalog();
    user.ToProto(*notice->mutable_user());
    notice->set_is_last(isLast);
    q4pb::PersistenceManagerItemCatalog* catalog = notice->mutable_catalog();
    GuidHelper::ToProto(QUuid::createUuid(), catalog->mutable_id());
    // The catalog names just the items passed in, under one project entry, so it is marked as not
    // full.
    catalog->set_is_full_catalog(false);
    q4pb::ProjectItemCatalog* entry = catalog->add_project_catalog();
    GuidHelper::ToProto(projectId, entry->mutable_project_id());
    for (const PersistenceManagerItemInfo& item : items)
        item.ToProto(*entry->add_item());
    q4pb::Message reply;
    messenger->SendSynchronousMessage(desktopSessionId, message, reply);
    // An error reply or one without its acknowledgement is no acknowledgement,
    // even though an absent Msg_Ack reads as success.
    return reply.status() == q4pb::Message::STATUS_COMPLETE && reply.type() == q4pb::Message::MSG_ACK &&
           reply.has_msg_ack() && reply.msg_ack().success();
}

void DesktopConnection::RequestIdentifiersAsync()
{
    if (asyncRequest) {
        // A finished thread object stays allocated until the next call or the destructor, which is
        // why it is deleted here before the pointer is reused.
        if (!asyncRequest->isFinished())
            return;
        asyncRequest->wait();
        delete asyncRequest;
    }
    asyncRequest = QThread::create([this] {
        User user;
        bool online = false;
        const bool answered = RequestIdentifiers(user, online);
        // Queued: the receiver's slots run on this object's thread.
        QMetaObject::invokeMethod(
            this, [this, user, online, answered] { emit signal_IdentifiersAnswered(user, online, answered); },
            Qt::QueuedConnection);
    });
    asyncRequest->start();
}

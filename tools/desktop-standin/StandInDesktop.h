#pragma once

// A stand-in for the companion desktop application: it owns a cache folder
// and answers the message channel with the library's own server half, so
// that the export session and the tests have a desktop to talk to.
//
// In a fresh folder it creates a cache as the main job does (a user of a
// firm, a project with its head version, the required Revit plug-in
// version 1.0.0, a "logs/" folder); in a folder holding a cache it takes the
// cache's most recently active user and that user's first project. It
// answers
//   - MSG_REVIT_PLUGIN IDENTIFIERS_REQUEST with IDENTIFIERS_REPLY (the user,
//     is_user_online true),
//   - CACHE_PATH_REQUEST with CACHE_PATH_REPLY (the folder, absolute, ending
//     in "/"),
//   - CURRENT_PROJECT_REQUEST with CURRENT_PROJECT_REPLY (the project),
//   - MSG_PM_ITEM_CATALOG with MSG_ACK (success true), recording the notice,
// and anything else with STATUS_ERROR. Tests may change each answer to play
// a faulty desktop.

#include "MessageHandler.h"
#include "MessengerOptions.h"
#include "User.h"

#include "PersistenceManagerItem.pb.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace KIV_Messaging {
class Messenger;
}

class StandInDesktop : public KIV_Messaging::MessageHandler_Server {
public:
    // The desktop's port in the product.
    static constexpr int kDefaultPort = 8084;

    enum Request { Identifiers = 0, CachePath = 1, CurrentProject = 2, CatalogNotice = 3 };

    // How one kind of request is answered.
    struct Answer {
        int delayMs = 0;           // wait before answering
        bool silent = false;       // never answer (until the stand-in stops)
        bool errorStatus = false;  // answer with STATUS_ERROR
    };

    struct Notice {
        QList<q4pb::PersistenceManagerItem> items;
        QUuid projectId;
        bool isLast = false;
    };

    // Opens the cache in `folder`, creating it when the folder holds none.
    explicit StandInDesktop(const QString& folder,
                            const KIV_Messaging::MessengerOptions& options = KIV_Messaging::MessengerOptions());
    ~StandInDesktop() override;

    StandInDesktop(const StandInDesktop&) = delete;
    StandInDesktop& operator=(const StandInDesktop&) = delete;

    // Empty when the cache is usable; the reason otherwise.
    const QString& Error() const { return error; }
    // Listens on 127.0.0.1 at `port` (0: a free one); the port, or -1.
    int Listen(int port = kDefaultPort);
    QUuid GetSessionId() const;

    const QString& CacheFolder() const { return cacheFolder; }
    const User& GetUser() const { return user; }
    const QUuid& GetProjectId() const { return projectId; }

    void SetAnswer(Request request, const Answer& answer);
    // Overrides of the answers' content.
    void SetCachePathAnswer(const QString& path);
    void SetNoUser(bool noUser);
    // The user answered is read-only (the cache's user stays as it is).
    void SetUserReadOnly(bool readOnly);
    void SetProjectAnswer(const QUuid& project);

    QList<Notice> Notices() const;
    int RequestCount(Request request) const;
    // As the desktop application does after an export: links each model
    // stream the notice announces (its SceneGraphInfo items) into the link
    // set of the stand-in's project, once; a stream already linked stays as
    // it is. Empty when that worked, the reason otherwise. The program calls
    // it for every notice before it reports the notice.
    QString LinkAnnouncedStreams(const Notice& notice);

    // MessageHandler_Server.
    void HandleIncomingMessage(const q4pb::Message& message,
                               const std::shared_ptr<KIV_Messaging::SessionState>& session) override;
    void HandleSynchronousMessage(const q4pb::Message& request, q4pb::Message& reply,
                                  const std::shared_ptr<KIV_Messaging::SessionState>& session) override;
    QByteArray HandleLinkRequest(const QByteArray& linkText) override;
    QByteArray HandleExternalRequest(const QByteArray& body) override;

private:
    bool createCache();
    bool openCache();
    // Applies the request's answer settings; false when it stays silent.
    bool wait(Request request);
    void answerPlugin(const q4pb::Message& request, q4pb::Message& reply);
    void answerNotice(const q4pb::Message& request, q4pb::Message& reply);

    QString cacheFolder;
    User user;
    QUuid projectId;
    QString error;
    std::unique_ptr<KIV_Messaging::Messenger> messenger;

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable stopped;
    bool stopping = false;
    Answer answers[4];
    int requestCounts[4] = {0, 0, 0, 0};
    QString cachePathAnswer;  // empty: the cache folder
    bool noUser = false;
    bool userReadOnly = false;
    bool projectOverridden = false;
    QUuid projectAnswer;
    QList<Notice> notices;
};

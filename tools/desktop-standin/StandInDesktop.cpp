/*
 * Plays the desktop side of a plugin conversation: it keeps a real project cache on disk, answers
 * a few kinds of message from it, and lets the caller script delays, errors, silence or altered
 * content. The constructor makes or reopens the cache, then Listen starts the server. Each handled
 * request passes through wait(), which counts it and applies the scripted timing, before a reply
 * is built. Catalog notices are recorded, and the caller can pass one to LinkAnnouncedStreams to
 * write its streams into the stored project. One mutex guards the scripted answers, counts,
 * notices and stop flag.
 */
#include "StandInDesktop.h"

#include "AccessPersistence.h"
#include "GuidHelper.h"
#include "Messenger.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "StreamPersistence.h"

#include "AccessScopeCommand.pb.h"
#include "Message.pb.h"
#include "Project.pb.h"
#include "Msg_Login.pb.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

namespace {

const char kManagerFolder[] = "PersistenceManagerSQL";

// Each caller gets its own manager, which closes when the caller's pointer goes out of scope. The
// folder name is appended directly, so cacheFolder must already end in a slash.
std::unique_ptr<PersistenceManager_SQL> OpenManager(const QString& cacheFolder)
{
    return std::make_unique<PersistenceManager_SQL>(cacheFolder + QLatin1String(kManagerFolder), false, QString(),
                                                    false, nullptr);
}

}  // namespace

// The cache counts as new when its KIV_Master file is absent. If creating or opening it fails,
// error holds the reason and messenger stays null, which Listen and GetSessionId check for.
StandInDesktop::StandInDesktop(const QString& folder, const KIV_Messaging::MessengerOptions& options)
    : cacheFolder(QDir(folder).absolutePath() + QLatin1Char('/'))
{
    const bool fresh = !QFileInfo::exists(cacheFolder + QLatin1String(kManagerFolder) + QStringLiteral("/KIV_Master"));
    if (fresh ? !createCache() : !openCache())
        return;
    // Created last because it receives this object as its handler, so user, projectId and
    // cacheFolder are set before a request can arrive.
    messenger = std::make_unique<KIV_Messaging::Messenger>(nullptr, this, options);
}

StandInDesktop::~StandInDesktop()
{
    {
        // The flag changes under the mutex so that a wait() which has just tested it cannot miss
        // the wake-up. The inner scope then frees the mutex: woken requests need it to finish, and
        // the reset below waits for them.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    // Silent requests sleep until this call; without it the reset below would wait for them
    // forever.
    stopped.notify_all();
    messenger.reset();  // stops the server after its requests have ended
}

// Fills an empty folder with one user, one project and that user's rights. It returns false with
// error set at the first group of steps that fails.
bool StandInDesktop::createCache()
{
    // mkpath also succeeds when the folder already exists, so a partly present tree is accepted.
    if (!QDir().mkpath(cacheFolder + QLatin1String(kManagerFolder)) || !QDir().mkpath(cacheFolder + QStringLiteral("logs"))) {
        error = QStringLiteral("cannot create the cache folders in ") + cacheFolder;
        return false;
    }
    // The firm id comes first and the user id second, the same order openCache uses.
    user = User(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Stand-in User"),
                QStringLiteral("standin@example.com"), false);
    projectId = QUuid::createUuid();
    std::unique_ptr<PersistenceManager_SQL> manager = OpenManager(cacheFolder);
    q4pb::Version required;
    required.set_major(1);
    required.set_minor(0);
    required.set_build(0);
    const PersistenceManagerResult stored = manager->StoreUser(user);
    const PersistenceManagerResult version = manager->SetRequiredRevitVersion(required);
    manager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    const QUuid projectVersion = QUuid::createUuid();
    const bool registered = manager->registerProjectDatabaseWithFirmDirectory(
        projectId, projectVersion, QStringLiteral("Stand-in Project"), user.firmId,
        PersistenceManager_SQL::GetProjectDatabaseName(projectId), QDateTime::currentDateTimeUtc(), user.userId, QUuid());
    if (!stored.success || !version.success || !registered) {
        error = QStringLiteral("cannot create the cache: ") + stored.reason + version.reason;
        return false;
    }
    // The registered version's project: its link tree is the project's own
    // group (where new model streams go), its structure the project alone.
    q4pb::Project project;
    GuidHelper::ToProto(projectId, project.mutable_id());
    GuidHelper::ToProto(projectVersion, project.mutable_version());
    project.set_name("Stand-in Project");
    GuidHelper::ToProto(projectId, project.mutable_project_sg_link_set()->mutable_group_id());
    project.mutable_project_sg_link_set()->set_name("Stand-in Project");
    GuidHelper::ToProto(projectId, project.mutable_project_structure_node()->mutable_project_id());
    GuidHelper::ToProto(projectVersion, project.mutable_project_structure_node()->mutable_project_version());
    ProjectPersistence* projects = manager->GetProjectPersistence();
    const PersistenceManagerResult kept =
        projects ? projects->StoreProject(projectId, projectVersion, project, user, false, false)
                 : PersistenceManagerResult(false, QStringLiteral("no project module"));
    // A failed result is handed down instead of running the next step, so the single check on
    // headed covers storing, versioning and setting the head. It also means projects is not null
    // when it is used here, since kept can only succeed through it.
    const PersistenceManagerResult versioned =
        kept.success ? projects->AddProjectVersion(projectId, projectVersion, QUuid(), user) : kept;
    // The project's head version, as the desktop keeps it: the project
    // lists join the catalog on it.
    StreamPersistence* streams = manager->GetStreamPersistence();
    const PersistenceManagerResult headed =
        !versioned.success ? versioned
        : streams          ? streams->SetStreamHead(projectId, projectVersion, user.firmId)
                           : PersistenceManagerResult(false, QStringLiteral("no stream module"));
    if (!headed.success) {
        error = QStringLiteral("cannot store the project: ") + headed.reason;
        return false;
    }
    // The user may synchronise, read and write the whole project.
    q4pb::SetAccess access;
    GuidHelper::ToProto(projectId, access.mutable_id());
    GuidHelper::ToProto(QUuid(), access.mutable_version());
    // The user's own id serves as the access group in all three lists.
    GuidHelper::ToProto(user.userId, access.add_access_group_id_sync());
    GuidHelper::ToProto(user.userId, access.add_access_group_id_read());
    GuidHelper::ToProto(user.userId, access.add_access_group_id_write());
    AccessPersistence* accessStore = manager->GetAccessPersistence();
    const PersistenceManagerResult granted =
        accessStore ? accessStore->SetAccess(access, user.firmId)
                    : PersistenceManagerResult(false, QStringLiteral("no access-control module"));
    if (!granted.success) {
        error = QStringLiteral("cannot grant the user write access: ") + granted.reason;
        return false;
    }
    return true;
}

// Restores the identity from an existing cache: the most recently active user and a project of
// that user's firm. A missing user is an error, but a missing project is not; projectId is then
// simply not assigned.
bool StandInDesktop::openCache()
{
    std::unique_ptr<PersistenceManager_SQL> manager = OpenManager(cacheFolder);
    QString failure;
    QSqlQuery users = manager->CreateMasterQuery(failure);
    if (!users.exec(QStringLiteral("SELECT id, firm_id, name, email FROM Users ORDER BY last_activity_date DESC LIMIT 1")) ||
        !users.next()) {
        error = QStringLiteral("the cache in ") + cacheFolder + QStringLiteral(" has no user");
        return false;
    }
    user = User(QUuid(users.value(1).toString()), QUuid(users.value(0).toString()), users.value(2).toString(),
                users.value(3).toString(), false);
    // Ends the first result set before another query runs on the master database.
    users.finish();
    QSqlQuery projects = manager->CreateMasterQuery(failure);
    projects.prepare(QStringLiteral("SELECT project_id FROM ProjectDatabases WHERE firm_id = :firm_id LIMIT 1"));
    projects.bindValue(QStringLiteral(":firm_id"), user.firmId.toString());
    if (projects.exec() && projects.next())
        projectId = QUuid(projects.value(0).toString());
    return true;
}

// Returns -1 when the constructor failed and there is no messenger; otherwise the result of
// StartServer.
int StandInDesktop::Listen(int port)
{
    return messenger ? messenger->StartServer(port) : -1;
}

QUuid StandInDesktop::GetSessionId() const
{
    return messenger ? messenger->GetSessionId() : QUuid();
}

// A request already inside wait() keeps the delay and silence it copied on entry, but its error
// flag is read after the wait, so a change made meanwhile still decides between error and normal
// reply.
void StandInDesktop::SetAnswer(Request request, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers[request] = answer;
}

// An empty path brings back the real cache folder as the answer.
void StandInDesktop::SetCachePathAnswer(const QString& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    cachePathAnswer = path;
}

void StandInDesktop::SetNoUser(bool value)
{
    std::lock_guard<std::mutex> lock(mutex);
    noUser = value;
}

void StandInDesktop::SetUserReadOnly(bool value)
{
    std::lock_guard<std::mutex> lock(mutex);
    userReadOnly = value;
}

// The separate flag lets a null id be a scripted answer, which could not be told from "not set" by
// the id alone.
void StandInDesktop::SetProjectAnswer(const QUuid& project)
{
    std::lock_guard<std::mutex> lock(mutex);
    projectOverridden = true;
    projectAnswer = project;
}

QList<StandInDesktop::Notice> StandInDesktop::Notices() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return notices;
}

// Adds a link to the stored project for each announced scene graph it does not yet hold. An empty
// string means success or nothing to do, including a notice for another project; other text is the
// reason for failure.
QString StandInDesktop::LinkAnnouncedStreams(const Notice& notice)
{
    if (notice.projectId != projectId)
        return QString();
    QList<q4pb::PersistenceManagerItem> streams;
    for (const q4pb::PersistenceManagerItem& item : notice.items)
        if (item.type() == q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO)
            streams << item;
    if (streams.isEmpty())
        return QString();
    std::unique_ptr<PersistenceManager_SQL> manager = OpenManager(cacheFolder);
    ProjectPersistence* projects = manager->GetProjectPersistence();
    if (!projects)
        return QStringLiteral("no project module");
    QUuid version;
    q4pb::Project project;
    projects->GetLatestProjectRevision(projectId, user, version, QDateTime());
    const PersistenceManagerResult loaded = projects->LoadProject(projectId, version, project, user);
    if (!loaded.success)
        return QStringLiteral("the project does not load: ") + loaded.reason;
    q4pb::ProjectSGLinkSet* links = project.mutable_project_sg_link_set();
    // Holds ids already linked and grows as links are added, so repeats within one notice are
    // skipped too. With A linked and A, B, B announced, only one link, to B, is added.
    QSet<QUuid> linked;
    for (const q4pb::ProjectSGLink& link : links->link())
        linked << GuidHelper::FromProto(link.scene_graph_id());
    bool changed = false;
    for (const q4pb::PersistenceManagerItem& item : streams) {
        const QUuid stream = GuidHelper::FromProto(item.id());
        if (stream.isNull() || linked.contains(stream))
            continue;
        q4pb::ProjectSGLink* link = links->add_link();
        *link->mutable_scene_graph_id() = item.id();
        link->set_use_latest(true);
        link->set_name(item.name());
        linked << stream;
        changed = true;
    }
    // Without a new link the project is not written again.
    if (!changed)
        return QString();
    // The stand-in keeps one project version and edits it in place.
    const PersistenceManagerResult stored = projects->StoreProject(projectId, version, project, user, false, true);
    return stored.success ? QString() : QStringLiteral("the project is not stored: ") + stored.reason;
}

int StandInDesktop::RequestCount(Request request) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return requestCounts[request];
}

// Returns true when the request should be answered, false when it was silent until shutdown.
// Callers must not hold the mutex, which is not recursive; they lock it afterwards to build the
// reply.
bool StandInDesktop::wait(Request request)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Counted before any delay, so RequestCount includes requests still waiting or never answered.
    ++requestCounts[request];
    const Answer answer = answers[request];
    if (answer.silent) {
        stopped.wait(lock, [this] { return stopping; });
        return false;
    }
    // Sleeping releases the mutex, so setters and other requests go on meanwhile. With delayMs 200
    // the reply starts after about 200 ms, or earlier if the destructor runs; 0 gives no real
    // pause.
    stopped.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping; });
    return true;
}

void StandInDesktop::HandleSynchronousMessage(const q4pb::Message& request, q4pb::Message& reply,
                                              const std::shared_ptr<KIV_Messaging::SessionState>&)
{
    if (request.type() == q4pb::Message::MSG_REVIT_PLUGIN)
        answerPlugin(request, reply);
    else if (request.type() == q4pb::Message::MSG_PM_ITEM_CATALOG)
        answerNotice(request, reply);
    // An unset type marks a reply nobody filled in: an unknown message type, an unknown plugin
    // subtype, or a silent request released at shutdown. All of them end as this error.
    if (!reply.has_type()) {
        reply.set_type(request.type());
        reply.set_status(q4pb::Message::STATUS_ERROR);
        reply.set_error_string("The stand-in desktop does not answer this request.");
    }
}

void StandInDesktop::answerPlugin(const q4pb::Message& request, q4pb::Message& reply)
{
    const q4pb::Msg_RevitPlugin& asked = request.msg_revit_plugin();
    Request kind;
    switch (asked.subtype()) {
    case q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST: kind = Identifiers; break;
    case q4pb::Msg_RevitPlugin::CACHE_PATH_REQUEST: kind = CachePath; break;
    case q4pb::Msg_RevitPlugin::CURRENT_PROJECT_REQUEST: kind = CurrentProject; break;
    // Leaves before wait(), so an unknown subtype is neither counted nor delayed.
    default: return;
    }
    if (!wait(kind))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    reply.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
    if (answers[kind].errorStatus) {
        reply.set_status(q4pb::Message::STATUS_ERROR);
        reply.set_error_string("The stand-in desktop was told to fail this request.");
        return;
    }
    reply.set_status(q4pb::Message::STATUS_COMPLETE);
    q4pb::Msg_RevitPlugin* answer = reply.mutable_msg_revit_plugin();
    switch (kind) {
    case Identifiers:
        answer->set_subtype(q4pb::Msg_RevitPlugin::IDENTIFIERS_REPLY);
        // With noUser set, the user field is left out of the reply while the online flag below is
        // still sent.
        if (!noUser) {
            // The read-only flag goes on a copy, because user itself is also used for storing
            // projects.
            User answered = user;
            answered.isReadOnly = userReadOnly;
            answered.ToProto(*answer->mutable_user());
        }
        answer->set_is_user_online(true);
        break;
    case CachePath:
        answer->set_subtype(q4pb::Msg_RevitPlugin::CACHE_PATH_REPLY);
        answer->set_cache_path((cachePathAnswer.isEmpty() ? cacheFolder : cachePathAnswer).toUtf8().toStdString());
        break;
    // Only CurrentProject can arrive here, as the first switch lets through just three kinds.
    default:
        answer->set_subtype(q4pb::Msg_RevitPlugin::CURRENT_PROJECT_REPLY);
        GuidHelper::ToProto(projectOverridden ? projectAnswer : projectId, answer->mutable_current_project());
        break;
    }
}

void StandInDesktop::answerNotice(const q4pb::Message& request, q4pb::Message& reply)
{
    if (!wait(CatalogNotice))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // A scripted failure returns before the notice is stored, so Notices() does not show it.
    if (answers[CatalogNotice].errorStatus) {
        reply.set_type(q4pb::Message::MSG_ACK);
        reply.set_status(q4pb::Message::STATUS_ERROR);
        reply.set_error_string("The stand-in desktop was told to fail this request.");
        reply.mutable_msg_ack()->set_success(false);
        return;
    }
    const q4pb::Msg_PersistenceManagerItemCatalog& catalog = request.msg_pm_item_catalog();
    Notice notice;
    notice.isLast = catalog.is_last();
    for (const q4pb::ProjectItemCatalog& project : catalog.catalog().project_catalog()) {
        notice.projectId = GuidHelper::FromProto(project.project_id());
        for (const q4pb::PersistenceManagerItem& item : project.item())
            notice.items.append(item);
    }
    // Stored before the acknowledgement is filled in, so a client that has received it can rely on
    // the notice being in Notices().
    notices.append(notice);
    reply.set_type(q4pb::Message::MSG_ACK);
    reply.set_status(q4pb::Message::STATUS_COMPLETE);
    reply.mutable_msg_ack()->set_success(true);
    // Lets the sender match the acknowledgement to its own message.
    reply.mutable_msg_ack()->set_reply_to_sequence_num(request.sequence_num());
}

// Messages that come through here are dropped without being counted or recorded.
void StandInDesktop::HandleIncomingMessage(const q4pb::Message&, const std::shared_ptr<KIV_Messaging::SessionState>&)
{
}

// Link requests, like external requests below, get an empty byte array whatever they contain.
QByteArray StandInDesktop::HandleLinkRequest(const QByteArray&)
{
    return QByteArray();
}

QByteArray StandInDesktop::HandleExternalRequest(const QByteArray&)
{
    return QByteArray();
}

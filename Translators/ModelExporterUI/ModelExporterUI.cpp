/*
 * Keeps what one export session of a host needs: its cache folder, log, progress display, catalog
 * notices and the previous versions of its models. Progress goes to the export panel when there is
 * one and otherwise to the progress sink. Log lines are dropped until SetUpLogging has found a
 * logger. An export takes a previous version out of the session and hands one back when it is
 * done. The destructor passes the held versions to process-wide storage under a mutex, where a
 * later session with the same cache folder and user can pick them up.
 */
#include "ModelExporterUI.h"

#include "ExportPanel.h"
#include "HostWindow.h"
#include "KIVlog.h"
#include "LogConfigurationFile.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"
#include "SessionCacheFolder.h"
#include "SessionLog.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

#include <langinfo.h>

#include <map>
#include <mutex>

namespace {

// `names` and `factors` run in parallel, and the number in a prefix is an index into both. A new
// unit therefore needs its name and factor at the same position.
struct UnitTables {
    QStringList names;
    QList<QPair<QString, int>> prefixes;
    QList<double> factors;
};

// Built on the first call and shared afterwards; the language makes the initialisation of a local
// static thread-safe.
const UnitTables& Units()
{
    static const UnitTables tables = [] {
        UnitTables t;
        t.names = QStringList{QStringLiteral("kilometers"), QStringLiteral("meters"), QStringLiteral("centimeters"),
                   QStringLiteral("millimeters"), QStringLiteral("miles"),  QStringLiteral("yards"),
                   QStringLiteral("feet"),        QStringLiteral("inches")};
        // No prefix begins another one, so their order does not matter. A short one such as "m"
        // would change that: placed first, it would also catch "mm" and "miles". "kilomet" covers
        // both the -ers and the -res spelling.
        t.prefixes = {{QStringLiteral("km"), 0},       {QStringLiteral("kilomet"), 0}, {QStringLiteral("met"), 1},
                      {QStringLiteral("cm"), 2},       {QStringLiteral("centimet"), 2}, {QStringLiteral("mm"), 3},
                      {QStringLiteral("millimet"), 3}, {QStringLiteral("mile"), 4},    {QStringLiteral("yard"), 5},
                      {QStringLiteral("foot"), 6},     {QStringLiteral("feet"), 6},    {QStringLiteral("ft"), 6},
                      {QStringLiteral("inch"), 7}};
        // Metres per unit, in the order of `names`: position 6 is feet, 0.3048.
        t.factors = {1000.0, 1.0, 0.01, 0.001, 1609.344, 0.9144, 0.3048, 0.0254};
        return t;
    }();
    return tables;
}

// The catalog path of a session that has no desktop session: the messaging
// layer refuses the destination and the notice counts as not acknowledged.
class NoDesktopSession : public CatalogNoticeSender {
public:
    bool SendCatalogNotice(const QList<PersistenceManagerItemInfo>&, const QUuid&, User, bool) override
    {
        KIVlog::log(KIVlog::Network, KIVlog::Error,
                    QStringLiteral("SendSynchronousMessage: Unknown destination session id"));
        return false;
    }
};

// The previous versions the last session to end held, for the next session
// of this process on the same cache folder and user: a host that opens a
// session for each export goes on from where the last one ended instead of
// reading the version back from the cache. Versions never change once
// written, and an export uses a held state only when it describes the very
// version the export starts from. Only the last ended session's states are
// kept, so the memory stays what one session held.
struct CarriedVersions {
    // Guards all the fields below, since one session may end while another takes a version.
    std::mutex mutex;
    // The folder and the two ids describe the session that left the versions; TakePreviousVersion
    // compares all three before it hands one out.
    QString cacheFolder;
    QUuid userId, firmId;
    std::map<QUuid, std::unique_ptr<PreviousVersion>> versions;
};

CarriedVersions& Carried()
{
    static CarriedVersions* carried = new CarriedVersions;  // never destroyed: sessions may end at exit
    return *carried;
}

}  // namespace

// The host kind is kept in upper case, so that "navis" and "Navis" share one logger, one log file
// and one configuration.
ModelExporterUI::ModelExporterUI(const QString& kind, const QString& pluginVersion, const QString& folder,
                                 const User& sessionUser, const QUuid& projectId)
    : hostKind(kind.toUpper()), cacheFolder(folder), user(sessionUser), project(projectId),
      noticeSender(std::make_unique<NoDesktopSession>())
{
    ParsePluginVersion(pluginVersion, pluginMajor, pluginMinor, pluginPatch);
    persistenceManager = SessionCacheFolder::Open(cacheFolder);
}

ModelExporterUI::~ModelExporterUI()
{
    // The closing notice carries no items, only the mark that it is the last. It has to go out
    // while the sender still exists.
    SendCatalogNotice({}, true);
    // A session that holds no versions leaves the carried ones untouched, so they stay available
    // to a session after it.
    if (!previousVersions.empty() && !cacheFolder.isEmpty()) {
        // Declared outside the locked block, so the versions it receives are destroyed after the
        // mutex is released and do not hold up another session.
        std::map<QUuid, std::unique_ptr<PreviousVersion>> replaced;
        {
            std::lock_guard<std::mutex> lock(Carried().mutex);
            Carried().cacheFolder = cacheFolder;
            Carried().userId = user.userId;
            Carried().firmId = user.firmId;
            // The first swap empties the carried map into `replaced`, the second fills it with
            // this session's versions. With two carried and three held, three are carried
            // afterwards and two are destroyed.
            replaced.swap(Carried().versions);
            Carried().versions.swap(previousVersions);
        }
    }
    // Destroys versions that were not carried over, before the persistence manager goes. The
    // session log goes last, so it is still there while the other parts are taken down.
    previousVersions.clear();
    persistenceManager.reset();
    exportPanel.reset();
    hostWindow.reset();
    noticeSender.reset();
    sessionLog.reset();
}

QString ModelExporterUI::SignInServiceBaseAddress()
{
    return QStringLiteral("https://signin.corvane.com/");
}

QString ModelExporterUI::GetPluginVersionText() const
{
    return QStringLiteral("%1.%2.%3").arg(pluginMajor).arg(pluginMinor).arg(pluginPatch);
}

void ModelExporterUI::ParsePluginVersion(const QString& text, int& major, int& minor, int& patch)
{
    major = minor = patch = 0;
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return;
    major = parts[0].toInt();
    minor = parts[1].toInt();
    patch = parts[2].toInt();
}

QString ModelExporterUI::LogConfigurationPath() const
{
    // Joined without a separator, so the cache folder has to end with a slash: "/c/" and NAVIS
    // give "/c/logs/NAVIS_logconfig".
    return cacheFolder + QStringLiteral("logs/") + hostKind + QStringLiteral("_logconfig");
}

QString ModelExporterUI::LogFilePath() const
{
    return cacheFolder + QStringLiteral("logs/") + hostKind + QStringLiteral(".log");
}

bool ModelExporterUI::SetUpLogging()
{
    // Emptied first, so a text found here afterwards belongs to this call. A false result can also
    // come without a text, as for a host kind that is not valid.
    logRefusal.clear();
    if (!IsValidHostKind(hostKind))
        return false;  // it would become part of a path and of the configuration
    const QString configPath = LogConfigurationPath();
    // Checked before anything is written: log4cxx would create the file,
    // and the folders leading to it, under the name it made of the path.
    if (!LogConfigurationFile::OpensAsNamed(LogFilePath())) {
        logRefusal = QStringLiteral("The log file %1 cannot be named in this process's character set (%2): the "
                                    "log would be written elsewhere. Run the host under a UTF-8 locale, or choose a "
                                    "cache folder whose path is ASCII.")
                         .arg(LogFilePath(), QString::fromLocal8Bit(nl_langinfo(CODESET)));
        KIVlog::log(KIVlog::General, KIVlog::Error, logRefusal);
        return false;
    }
    // An existing configuration is not written anew, so the levels set in it go on to apply; the
    // template below serves only the first run.
    if (QFile::exists(configPath)) {
        if (!LogConfigurationFile::UpdateEarlierFileLine(configPath, LogFilePath())) {
            logRefusal = QStringLiteral("The log file line of %1 could not be rewritten to name %2.")
                             .arg(configPath, LogFilePath());
            KIVlog::log(KIVlog::General, KIVlog::Error, logRefusal);
            return false;
        }
    } else {
        // Opening a file does not create folders: the logs folder has to exist by now, or the
        // set-up fails.
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QTextStream out(&file);
        // At the INFO level debug lines are left out. The file rolls over at 1000KB and ten older
        // ones are kept.
        out << "log4j.appender.q4File=org.apache.log4j.RollingFileAppender\n"
            << "log4j.appender.q4File.File=" << LogConfigurationFile::FileNameValue(LogFilePath()) << "\n"
            << "log4j.appender.q4File.MaxFileSize=1000KB\n"
            << "log4j.appender.q4File.MaxBackupIndex=10\n"
            << "log4j.appender.q4File.layout=org.apache.log4j.PatternLayout\n"
            << "log4j.appender.q4File.layout.ConversionPattern=%date %-6p %c{1} - %m%n\n"
            << "\n"
            << "###################\n"
            << "log4j.logger." << hostKind << "=INFO, q4File\n"
            << "\n";
        // The stream holds text back, so a full disk may show only when it is flushed or the file
        // is closed. The error is therefore read after both.
        out.flush();
        file.close();
        if (file.error() != QFile::NoError)
            return false;
    }
    // An existing file that cannot be read leaves log4cxx as it was; the
    // session's lines then stay in memory.
    if (!LogConfigurationFile::Configure(configPath))
        KIVlog::log(KIVlog::General, KIVlog::Warning, QStringLiteral("Cannot read the log configuration ") + configPath);
    // The name has to equal the one in the log4j.logger line of the configuration, or the logger
    // would not get the file appender.
    logger = log4cxx::Logger::getLogger(hostKind.toStdString());
    LogConfigurationFile::KeepBackupsBesideFile(logger->getAppender(LOG4CXX_STR("q4File")));
    if (sessionLog)
        sessionLog->AttachFile(logger);
    return true;
}

// A text that comes before the logger is set is dropped here, not kept for later.
void ModelExporterUI::LogError(const QString& text)
{
    if (logger && logger->isErrorEnabled())
        LOG4CXX_ERROR(logger, text.toUtf8().toStdString());
}

void ModelExporterUI::LogInfo(const QString& text)
{
    if (logger && logger->isInfoEnabled())
        LOG4CXX_INFO(logger, text.toUtf8().toStdString());
}

void ModelExporterUI::LogWarning(const QString& text)
{
    if (logger && logger->isWarnEnabled())
        LOG4CXX_WARN(logger, text.toUtf8().toStdString());
}

QStringList ModelExporterUI::GetUnitNames()
{
    return Units().names;
}

QString ModelExporterUI::NormalizeUnitName(const QString& text)
{
    // " Feet (US)" becomes "feet (us)" and gives "feet". "US feet" gives an empty text, because a
    // prefix has to stand at the start.
    const QString lowered = text.toLower().trimmed();
    for (const auto& prefix : Units().prefixes)
        if (lowered.startsWith(prefix.first))
            return Units().names[prefix.second];
    return QString();
}

double ModelExporterUI::GetUnitFactor(const QString& text)
{
    // "ft" becomes "feet", index 6, and gives 0.3048. A text that names no known unit is not found
    // and gives 1.0, the same as metres.
    const int index = Units().names.indexOf(NormalizeUnitName(text));
    return index >= 0 ? Units().factors[index] : 1.0;
}

void ModelExporterUI::updateProgressLabel(const QString& path, const QString& label)
{
    // The panel comes first: while there is one, the sink hears nothing.
    if (exportPanel)
        exportPanel->SetProgressLabel(path, label);
    else if (progressSink)
        progressSink->updateProgressLabel(path, label);
}

void ModelExporterUI::updateProgress(const QString& path, int done, int total)
{
    if (exportPanel)
        exportPanel->SetFileProgress(path, done, total);
    else if (progressSink)
        progressSink->updateProgress(path, done, total);
}

void ModelExporterUI::advance(const QString& path)
{
    if (exportPanel)
        exportPanel->IncrementFileProgress(path);
    else if (progressSink)
        progressSink->advance(path);
}

bool ModelExporterUI::isStopped()
{
    if (exportPanel)
        return exportPanel->IsStopped();
    // With neither a panel nor a sink the session counts as stopped.
    return progressSink ? progressSink->isStopped() : true;
}

void ModelExporterUI::ReportFileExported(const QString& path, const QUuid& version, bool flag)
{
    // Only the panel hears of finished and failed files; the progress sink is not told.
    if (exportPanel)
        exportPanel->FinishFileExport(path, version, flag);
}

void ModelExporterUI::ReportFileFailed(const QString& path, const QUuid& newerVersion)
{
    if (!exportPanel)
        return;
    exportPanel->SetFileFailed(path);
    // A null id means that the failure was not caused by a newer version that the panel could
    // follow.
    if (!newerVersion.isNull())
        exportPanel->FollowNewerVersion(path, newerVersion);
}

bool ModelExporterUI::SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, bool isLast)
{
    return noticeSender ? noticeSender->SendCatalogNotice(items, project, user, isLast) : false;
}

void ModelExporterUI::SetCatalogNoticeSender(std::unique_ptr<CatalogNoticeSender> sender)
{
    // A null sender brings back the one that refuses notices, so a call still gets its false and
    // its log line.
    noticeSender = sender ? std::move(sender) : std::make_unique<NoDesktopSession>();
}

std::unique_ptr<PreviousVersion> ModelExporterUI::TakePreviousVersion(const QUuid& modelStreamId)
{
    // Ownership passes to the caller and the entry goes, so a second call for the same model finds
    // nothing unless KeepPreviousVersion has run in between. The session's own versions come
    // before the carried ones.
    auto it = previousVersions.find(modelStreamId);
    if (it != previousVersions.end()) {
        std::unique_ptr<PreviousVersion> taken = std::move(it->second);
        previousVersions.erase(it);
        return taken;
    }
    std::unique_ptr<PreviousVersion> taken;
    {
        std::lock_guard<std::mutex> lock(Carried().mutex);
        CarriedVersions& carried = Carried();
        auto held = carried.versions.find(modelStreamId);
        // A version left by a session with another folder, user or firm is not handed out and
        // stays where it is.
        if (held != carried.versions.end() && carried.cacheFolder == cacheFolder && carried.userId == user.userId &&
            carried.firmId == user.firmId) {
            taken = std::move(held->second);
            carried.versions.erase(held);
        }
    }
    return taken;
}

void ModelExporterUI::KeepPreviousVersion(std::unique_ptr<PreviousVersion> version)
{
    // A version without a model or version id could not be matched to anything later, so it is
    // dropped here.
    if (!version || version->ModelStreamId().isNull() || version->Version().isNull())
        return;
    const QUuid stream = version->ModelStreamId();
    // Replaces and destroys an earlier version of the same model.
    previousVersions[stream] = std::move(version);
}

// Looks without taking, and only among the session's own versions: it can give null where
// TakePreviousVersion would still find a carried one. The session keeps ownership, and keeping
// another version of the same model ends the pointer.
const PreviousVersion* ModelExporterUI::HeldPreviousVersion(const QUuid& modelStreamId) const
{
    auto it = previousVersions.find(modelStreamId);
    return it == previousVersions.end() ? nullptr : it->second.get();
}

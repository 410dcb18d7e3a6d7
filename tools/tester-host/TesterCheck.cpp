// TesterCheck --cache DIR --objects N --triangles N --seed N: the tester
// host's checker. Links the static libraries (the tester itself must not:
// the plug-in library carries the schema), finds the user and project of
// the stand-in desktop's cache, and loads every stored version of each
// source file the tester exported back, comparing it with the model sent:
// the building as first sent and as changed, the small model once. Each
// version's stored export settings must be those the export panel gives a
// file it exports as a new model stream in the project's own group (the
// tester's user picks that group), and the version holds exactly the
// properties those settings select. Exits non-zero on any difference.
//
// The console shows only the results, a line as each version starts and
// one per result, each flushed as it is written; the libraries' own lines
// (log4cxx, Qt's messages, the standard-output diagnostics) go to
// "<cache>logs/TesterCheck.log".

// Before Qt's headers: LogLog declares a member named like Qt's emit macro.
#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include "BuildingModel.h"
#include "ConsoleOutput.h"
#include "DrawableFactory.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SessionCacheFolder.h"
#include "StandInDesktop.h"
#include "TesterModels.h"

#include "SceneGraphNode.pb.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// A result line on the console, flushed at once.
void Say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Qt");
    const log4cxx::LevelPtr level = type == QtDebugMsg     ? log4cxx::Level::getDebug()
                                    : type == QtInfoMsg    ? log4cxx::Level::getInfo()
                                    : type == QtWarningMsg ? log4cxx::Level::getWarn()
                                                           : log4cxx::Level::getError();
    if (logger->isEnabledFor(level))
        logger->forcedLog(level, text.toUtf8().toStdString(), LOG4CXX_LOCATION);
}

void ConsoleLine(const std::string& text)
{
    static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Console");
    LOG4CXX_INFO(logger, text);
}

// Every logger, Qt's messages and the standard-output diagnostics write to
// `path`; log4cxx says nothing of its own on the console.
void LogTo(const QString& path)
{
    log4cxx::helpers::LogLog::setQuietMode(true);
    auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%d %-5p %c - %m%n"));
    auto file = std::make_shared<log4cxx::FileAppender>(layout, path.toStdString(), false);
    log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    root->removeAllAppenders();
    root->addAppender(file);
    root->setLevel(log4cxx::Level::getInfo());
    qInstallMessageHandler(&QtMessage);
    ConsoleOutput::SetSink(&ConsoleLine);
}

using Settings = q4pb::SceneGraphExportSettings;

// What differs between the stored settings and those of the panel's new
// model stream for the model in `project`.
QStringList SettingsDiffer(const Settings& s, const TesterModels::Model& m, const QUuid& project)
{
    QStringList out;
    auto expect = [&out](bool same, const QString& field) {
        if (!same)
            out << QStringLiteral("stored setting %1 differs").arg(field);
    };
    const bool zeroOffset = s.model_offset().x() == 0 && s.model_offset().y() == 0 && s.model_offset().z() == 0;
    const bool zeroRotation =
        s.model_rotation().x() == 0 && s.model_rotation().y() == 0 && s.model_rotation().z() == 0;
    expect(GuidHelper::FromProto(s.project_id()) == project, QStringLiteral("project_id"));
    expect(GuidHelper::FromProto(s.scene_graph_group_id()) == project, QStringLiteral("scene_graph_group_id"));
    expect(QString::fromStdString(s.source_file_path()) == m.path, QStringLiteral("source_file_path"));
    expect(QString::fromStdString(s.source_file_name()) == QFileInfo(m.path).fileName(),
           QStringLiteral("source_file_name"));
    expect(QString::fromStdString(s.model_source_units()) == m.first.features.units,
           QStringLiteral("model_source_units"));
    expect(s.has_model_offset() && zeroOffset, QStringLiteral("model_offset"));
    expect(s.has_model_rotation() && zeroRotation, QStringLiteral("model_rotation"));
    expect(s.model_scale() == 1.0, QStringLiteral("model_scale"));
    expect(s.has_export_acad_lines() && !s.export_acad_lines(), QStringLiteral("export_acad_lines"));
    expect(s.export_lod() == Settings::HIGH, QStringLiteral("export_lod"));
    expect(s.set_model_name_by() == Settings::FILENAME, QStringLiteral("set_model_name_by"));
    expect(s.export_parameters() == Settings::CUSTOM, QStringLiteral("export_parameters"));
    return out;
}

// Keeps in `building` the properties the settings select, as the export
// transaction does: all of them, none, or those whose category and name a
// parameter map selects; whether any may be stored at all. A selection
// the checker does not follow (aliases, tags made from parameters) is a
// difference of its own.
bool SelectProperties(const Settings& s, BuildingDemo::Building& building, QStringList& out)
{
    if (s.export_parameters() == Settings::ALL)
        return true;
    if (s.export_parameters() != Settings::CUSTOM && s.export_parameters() != Settings::CONFIG)
        return false;
    QSet<QString> chosen;
    for (const q4pb::ParameterMap& map : s.parameter_map())
        for (const q4pb::ParameterSet& set : map.param_set()) {
            if (set.create_tag() || set.has_alias())
                out << QStringLiteral("the checker does not follow tags or aliases made from parameters");
            if (set.export_val())
                chosen << QString::fromStdString(map.category_name() + "/" + set.param_key());
        }
    for (BuildingDemo::Object& o : building.objects)
        for (auto it = o.properties.begin(); it != o.properties.end();)
            it = chosen.contains(it.key()) ? std::next(it) : o.properties.erase(it);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Until the log file is open the libraries' lines are dropped.
    log4cxx::helpers::LogLog::setQuietMode(true);
    qInstallMessageHandler(&QtMessage);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption cacheOption("cache", "The tester's cache folder.", "dir");
    const QCommandLineOption objectsOption("objects", "Objects of the building.", "n", "2000");
    const QCommandLineOption trianglesOption("triangles", "Triangles of the building.", "n", "200000");
    const QCommandLineOption seedOption("seed", "Seed of the building and its change set.", "n", "7");
    parser.addOptions({cacheOption, objectsOption, trianglesOption, seedOption});
    parser.process(app);
    DrawableFactory::SetInstance(new DrawableFactory);

    const QString folder = QDir(parser.value(cacheOption)).absolutePath() + QLatin1Char('/');
    QDir().mkpath(folder + QStringLiteral("logs"));
    LogTo(folder + QStringLiteral("logs/TesterCheck.log"));
    StandInDesktop desktop(folder);  // opens the cache; never listens
    if (!desktop.Error().isEmpty()) {
        Say("  %s\n", qPrintable(desktop.Error()));
        return 1;
    }
    std::unique_ptr<PersistenceManager_SQL> manager = SessionCacheFolder::Open(folder);
    SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
    const QUuid firm = desktop.GetUser().firmId;
    const QList<TesterModels::Model> models = TesterModels::Make(
        parser.value(objectsOption).toInt(), parser.value(trianglesOption).toInt(), parser.value(seedOption).toUInt());

    int differences = 0;
    for (const TesterModels::Model& m : models) {
        const QString file = QFileInfo(m.path).fileName();
        QUuid stream, latest;
        if (!store->GetSceneGraphVersionsForSourceFile(desktop.GetProjectId(), file, stream, latest, firm)) {
            Say("  %s: no model stream stored\n", qPrintable(file));
            ++differences;
            continue;
        }
        QList<QUuid> versions;
        for (QUuid v = latest; !v.isNull() && versions.size() < 10; v = store->PreviousVersion(stream, v, firm))
            versions.prepend(v);
        QList<const BuildingDemo::Building*> expected{&m.first};
        if (m.changes)
            expected.append(&m.changed);
        Say("  %s: model stream %s, %d versions\n", qPrintable(file), qPrintable(stream.toString()),
            int(versions.size()));
        if (versions.size() != expected.size()) {
            Say("    expected %d versions\n", int(expected.size()));
            ++differences;
        }
        for (int i = 0; i < std::min(versions.size(), expected.size()); ++i) {
            Say("    checking version %d of %d, %s\n", i + 1, int(versions.size()), qPrintable(versions[i].toString()));
            q4pb::SceneGraphNode root;
            QStringList found;
            if (!store->LoadMeshNode(stream, versions[i], stream, root, false, firm).success)
                found << QStringLiteral("the version's root node does not load");
            const Settings& settings = root.scene_graph_root_data().export_settings();
            found << SettingsDiffer(settings, m, desktop.GetProjectId());
            BuildingDemo::Building sent = *expected[i];
            const bool properties = SelectProperties(settings, sent, found);
            found << BuildingDemo::Verify(manager.get(), firm, stream, sent, versions[i], properties);
            Say("    %s: %s\n", qPrintable(versions[i].toString()),
                found.isEmpty() ? "matches" : qPrintable(QString("%1 differences").arg(found.size())));
            for (int k = 0; k < found.size() && k < 20; ++k)
                Say("      %s\n", qPrintable(found[k]));
            differences += found.size();
        }
    }
    return differences ? 1 : 0;
}

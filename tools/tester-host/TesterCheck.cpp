// TesterCheck --cache DIR --objects N --triangles N --seed N: the tester
// host's checker. Links the static libraries (the tester itself must not:
// the plug-in library carries the schema), finds the user and project of
// the stand-in desktop's cache, and loads every stored version of each
// source file the tester exported back, comparing it with the model sent:
// the building as first sent and as changed, the small model once. The
// headless export panel chooses no parameters, so no properties may be
// stored. Exits non-zero on any difference.

#include "BuildingModel.h"
#include "DrawableFactory.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"
#include "SessionCacheFolder.h"
#include "StandInDesktop.h"
#include "TesterModels.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    StandInDesktop desktop(folder);  // opens the cache; never listens
    if (!desktop.Error().isEmpty()) {
        std::printf("  %s\n", qPrintable(desktop.Error()));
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
            std::printf("  %s: no model stream stored\n", qPrintable(file));
            ++differences;
            continue;
        }
        QList<QUuid> versions;
        for (QUuid v = latest; !v.isNull() && versions.size() < 10; v = store->PreviousVersion(stream, v, firm))
            versions.prepend(v);
        QList<const BuildingDemo::Building*> expected{&m.first};
        if (m.changes)
            expected.append(&m.changed);
        std::printf("  %s: model stream %s, %d versions\n", qPrintable(file), qPrintable(stream.toString()),
                    int(versions.size()));
        if (versions.size() != expected.size()) {
            std::printf("    expected %d versions\n", int(expected.size()));
            ++differences;
        }
        for (int i = 0; i < std::min(versions.size(), expected.size()); ++i) {
            const QStringList found = BuildingDemo::Verify(manager.get(), firm, stream, *expected[i], versions[i], false);
            std::printf("    %s: %s\n", qPrintable(versions[i].toString()),
                        found.isEmpty() ? "matches" : qPrintable(QString("%1 differences").arg(found.size())));
            for (int k = 0; k < found.size() && k < 20; ++k)
                std::printf("      %s\n", qPrintable(found[k]));
            differences += found.size();
        }
    }
    return differences ? 1 : 0;
}

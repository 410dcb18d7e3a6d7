// The first program a user runs: builds a fresh cache in a folder (a
// temporary one unless --folder is given) with a user, a firm and a
// project, exports a generated building three times (first version, a
// realistic change set, unchanged), prints what each export added, updated
// and removed, the bytes written and the time taken, then loads every
// stored version back and checks it against what was sent. Exits non-zero
// on any difference. --model chooses the building: the default one, the
// export benchmark's shared-mesh model, or the default one with what
// broken or unusual host data gives (points that are not numbers, meshes
// large enough to be split, meshes bound to no object).

#include "BuildingModel.h"

#include "DrawableFactory.h"
#include "PersistenceManager_SQL.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

// Checks the options before the cache is constructed, so a refused one returns 2 with nothing
// exported. After that, every problem adds to one failure count, and the exit code is 1 if it is
// above zero and 0 otherwise.
int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed. The offscreen plugin lets the program run without a display; a platform already
    // set in the environment is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Exports a generated building model three times and checks what was stored.");
    parser.addHelpOption();
    QCommandLineOption folderOption("folder", "Cache folder to create (default: a temporary folder).", "path");
    QCommandLineOption objectsOption("objects", "Number of objects (default 2000).", "count", "2000");
    QCommandLineOption trianglesOption("triangles", "Number of triangles (default 200000).", "count", "200000");
    QCommandLineOption seedOption("seed", "Seed of the generated model and change set.", "number", "7");
    QCommandLineOption unitsOption("units", "Length unit the host describes the building in (default millimeters).",
                                   "unit", "millimeters");
    QCommandLineOption parametersOption("parameters",
                                        "Properties the exports send: all (default), none, or custom (a custom "
                                        "choice of none, as the export-models panel's defaults).",
                                        "which", "all");
    QCommandLineOption modelOption("model",
                                   "The building: default; shared (copies of a small building sharing their meshes, "
                                   "as the export benchmark's shared-mesh model; 350 objects and 36000 triangles a "
                                   "copy unless --objects and --triangles are given); awkward (the default one with "
                                   "points that are not numbers, meshes that are split and meshes bound to no object).",
                                   "which", "default");
    QCommandLineOption copiesOption("copies", "Copies of the shared model (default 100).", "count", "100");
    parser.addOptions({folderOption, objectsOption, trianglesOption, seedOption, unitsOption, parametersOption,
                       modelOption, copiesOption});
    // Handles --help and unknown options by itself and ends the program there, so the code below
    // sees only options declared above.
    parser.process(app);

    DrawableFactory::SetInstance(new DrawableFactory);

    // Owns the temporary folder, whose destructor deletes it with its contents. It is declared
    // before the cache because locals are destroyed in reverse order, so the folder outlives the
    // cache using it.
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder = parser.value(folderOption);
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    // The run needs a cache without earlier content, so a folder that already has this entry is
    // refused and left as it is.
    if (QDir(folder).exists(QStringLiteral("PersistenceManagerSQL"))) {
        std::fprintf(stderr, "%s already holds a cache; give an empty or new folder\n", qPrintable(folder));
        return 2;
    }
    const QString model = parser.value(modelOption);
    if (model != "default" && model != "shared" && model != "awkward") {
        std::fprintf(stderr, "--model takes default, shared or awkward\n");
        return 2;
    }
    const bool shared = model == "shared";
    // The shared model has its own sizes, but parser.value would return the option's default of
    // 2000, so isSet tells a given count from a missing one. Text that is not a number becomes 0
    // and is caught by the size check below.
    const int objects = shared && !parser.isSet(objectsOption) ? BuildingDemo::kSharedModelObjects
                                                                : parser.value(objectsOption).toInt();
    const int triangles = shared && !parser.isSet(trianglesOption) ? BuildingDemo::kSharedModelTriangles
                                                                    : parser.value(trianglesOption).toInt();
    const int copies = parser.value(copiesOption).toInt();
    if (copies < 1) {
        std::fprintf(stderr, "--copies takes a count of at least 1\n");
        return 2;
    }
    // With the defaults, 200000 triangles for 2000 objects pass; 1500 triangles for 2000 objects
    // do not.
    if (objects < 10 || triangles < objects) {
        std::fprintf(stderr, "need at least 10 objects and one triangle per object\n");
        return 2;
    }

    // An unknown unit name is recognised by a result that is not positive.
    if (BuildingDemo::MetresPerUnit(parser.value(unitsOption)) <= 0) {
        std::fprintf(stderr, "--units takes meters, centimeters, millimeters, feet or inches\n");
        return 2;
    }

    const QString parameters = parser.value(parametersOption);
    if (parameters != "all" && parameters != "none" && parameters != "custom") {
        std::fprintf(stderr, "--parameters takes all, none or custom\n");
        return 2;
    }

    BuildingDemo::Cache cache(folder);
    // With none, both flags stay false; custom sets only the second, so the two ways of sending no
    // properties remain distinct.
    cache.allParameters = parameters == "all";
    cache.customParameters = parameters == "custom";
    std::printf("Cache: %s\nUser %s, firm %s, project %s, model stream %s\n", qPrintable(cache.cacheFolder),
                qPrintable(cache.user.userId.toString()), qPrintable(cache.user.firmId.toString()),
                qPrintable(cache.projectId.toString()), qPrintable(cache.modelStreamId.toString()));

    // What real models have: walls with geometry holding openings of their
    // own, some tagged before their wall, a shared door mesh, level outlines
    // drawn with lines, host units.
    BuildingDemo::Features features;
    if (shared) {
        features = BuildingDemo::SharedMeshFeatures(copies);
    } else {
        features.openings = true;
        features.mixedTagOrder = true;
        features.sharedDoorMeshes = true;
        features.outlines = true;
    }
    // Adds to the features set in the else branch above, so the awkward model also has openings,
    // mixed tag order, shared door meshes and outlines.
    if (model == "awkward") {
        features.nanPoints = true;
        features.splitMeshes = true;
        features.unboundMeshes = true;
    }
    // Set after the branches because the shared model assigns the whole Features object, which
    // would overwrite an earlier value.
    features.units = parser.value(unitsOption);
    BuildingDemo::Building first =
        BuildingDemo::Generate(objects, triangles, parser.value(seedOption).toUInt(), features);
    std::printf("Model: %d objects, %d triangles, %d levels, sent in %s\n", first.ObjectCount(), first.TriangleCount(),
                first.levels.size(), qPrintable(features.units));
    // Change edits the building in place, so it works on a copy and the first one stays as it was
    // sent for version 1. The next seed is used, which keeps the change set repeatable for a given
    // --seed.
    BuildingDemo::Building second = first;
    const QString changes = BuildingDemo::Change(second, parser.value(seedOption).toUInt() + 1, 0.02);
    std::printf("Change set of version 2: %s\n", qPrintable(changes));

    QList<QPair<QUuid, const BuildingDemo::Building*>> versions;
    QUuid previous;
    int failures = 0;
    // The second building is sent twice, which makes the third export the unchanged one. The
    // pointers are used again during the check, so both buildings must stay alive and unmodified
    // until then.
    const BuildingDemo::Building* sent[3] = {&first, &second, &second};
    const char* labels[3] = {"version 1 (first export)", "version 2 (changed)", "version 3 (unchanged)"};
    for (int i = 0; i < 3; ++i) {
        // The version returned by the last export is passed on as the one to build upon; it is
        // null for the first export.
        const BuildingDemo::ExportResult r = BuildingDemo::Export(cache, *sent[i], previous);
        std::printf("\nExport of %s: %s\n  %s\n  bytes written %lld, time %.3f s (cpu %.3f s)\n", labels[i],
                    r.version.isNull() ? "FAILED" : qPrintable(r.version.toString()), qPrintable(r.summary),
                    static_cast<long long>(r.bytesWritten), r.seconds, r.cpuSeconds);
        // Later exports depend on this one, so the loop stops, but versions stored before the
        // error are still checked below.
        if (!r.error.isEmpty()) {
            std::printf("  error: %s\n", qPrintable(r.error));
            ++failures;
            break;
        }
        // An export without changes is expected to hand back the version it was given, not a new
        // one.
        if (i == 2 && r.version != previous) {
            std::printf("  the unchanged export stored a version\n");
            ++failures;
        }
        // Only a new version is recorded, together with the building it came from. A run without
        // errors thus gives two entries: the first building and the changed one.
        if (r.version != previous)
            versions.append({r.version, sent[i]});
        previous = r.version;
    }

    std::printf("\nChecking every stored version against what was sent\n");
    for (const auto& v : versions) {
        // Runs after all exports, so it also shows whether version 1 can still be read correctly
        // once version 2 is stored on top.
        const QStringList differences = BuildingDemo::Verify(cache, *v.second, v.first);
        std::printf("  %s: %s\n", qPrintable(v.first.toString()),
                    differences.isEmpty() ? "matches" : qPrintable(QString("%1 differences").arg(differences.size())));
        // Prints at most 20 differences for a version, while the failure count below takes them
        // all.
        for (int k = 0; k < differences.size() && k < 20; ++k)
            std::printf("    %s\n", qPrintable(differences[k]));
        failures += differences.size();
    }
    std::printf("\n%s\n", failures ? "FAILED" : "OK: every stored version matches the exported model");
    return failures ? 1 : 0;
}

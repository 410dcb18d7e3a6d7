// What the session's log costs when it rolls over: a session's log set-up
// in a fresh cache folder, then `--lines` lines (default 20,000) of about
// 1 KB through the session logger, so that the log passes its limit of
// 1000 KB many times and its ten backups fill. The cache folder's name is
// `--folder` (default "back\slash", a path log4cxx's own rollover cannot
// rename), inside a fresh parent folder.
//
// Prints the time of the lines, the files in the cache's "logs/" folder
// with their total size, and the entries made beside the cache (none
// expected). Whole-process figures of two builds compare the costs.
//
// Usage: SessionLogBench [--lines n] [--folder name]

#include "ModelExporterUI.h"
#include "User.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* Arg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int lines = std::atoi(Arg(argc, argv, "--lines", "20000"));
    const QString name = QString::fromUtf8(Arg(argc, argv, "--folder", "back\\slash"));
    QTemporaryDir parent;
    const QString cache = parent.path() + QLatin1Char('/') + name + QLatin1Char('/');
    if (!QDir().mkpath(cache + QStringLiteral("logs")) || !QDir().mkpath(cache + QStringLiteral("PersistenceManagerSQL"))) {
        std::fprintf(stderr, "cannot make the cache folder %s\n", qPrintable(cache));
        return 1;
    }
    double seconds = 0;
    {
        ModelExporterUI session(QStringLiteral("TESTER"), QStringLiteral("1.0.0"), cache, User(), QUuid());
        if (!session.SetUpLogging()) {
            std::fprintf(stderr, "the log set-up failed: %s\n", qPrintable(session.LogRefusal()));
            return 1;
        }
        const QString filler(1000, QLatin1Char('x'));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < lines; ++i)
            session.LogInfo(QStringLiteral("line %1 ").arg(i) + filler);
        seconds = double(timer.nsecsElapsed()) / 1e9;
    }
    qint64 bytes = 0;
    const QFileInfoList files = QDir(cache + QStringLiteral("logs")).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files)
        bytes += file.size();
    std::printf("%d lines in %.3f s (%.1f us a line)\n", lines, seconds, seconds * 1e6 / qMax(lines, 1));
    std::printf("logs/: %d files, %.1f MB:", int(files.size()), double(bytes) / 1e6);
    for (const QFileInfo& file : files)
        std::printf(" %s", qPrintable(file.fileName()));
    std::printf("\n");
    QStringList beside = QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    beside.removeAll(name);
    std::printf("beside the cache: %s\n", beside.isEmpty() ? "nothing" : qPrintable(beside.join(QStringLiteral(", "))));
    return 0;
}

// OldCacheBuilder <folder> [kind version]...
//
// Writes databases as older builds left them into a persistence folder,
// with a few seeded rows. Without pairs every kind is written at its oldest
// version. Kinds: master, firm, project, recordtables, scenegraph,
// publicproxyobjects.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "OldCacheLayouts.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2 || arguments.size() % 2 != 0) {
        std::fprintf(stderr, "usage: OldCacheBuilder <folder> [kind version]...\n");
        return 2;
    }
    const QString folder = arguments[1];
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 2;
    }
    QList<QPair<OldCache::Kind, int>> chosen;
    for (int i = 2; i + 1 < arguments.size(); i += 2) {
        const OldCache::KindInfo* info = OldCache::FindKind(arguments[i]);
        bool ok = false;
        const int version = arguments[i + 1].toInt(&ok);
        if (!info || !ok) {
            std::fprintf(stderr, "unknown kind or version: %s %s\n", qPrintable(arguments[i]),
                         qPrintable(arguments[i + 1]));
            return 2;
        }
        chosen.append({info->kind, version});
    }
    if (chosen.isEmpty())
        for (const OldCache::KindInfo& info : OldCache::Kinds())
            chosen.append({info.kind, info.oldestVersion});
    for (const auto& entry : chosen) {
        QString reason;
        if (!OldCache::Write(folder, entry.first, entry.second, reason)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(OldCache::FileName(entry.first)), qPrintable(reason));
            return 1;
        }
        std::printf("%s at version %d\n", qPrintable(OldCache::FileName(entry.first)), entry.second);
    }
    return 0;
}

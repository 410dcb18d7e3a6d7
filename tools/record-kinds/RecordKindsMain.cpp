// record-kinds: builds a persistence manager on a fresh cache folder, which
// registers every compiled record kind, and prints the record factory's
// registrations on standard output, one tab-separated line per kind sorted by
// class, then a summary line.
//
//   record-kinds [--folder DIR]
//
// Without --folder the cache is a temporary folder removed at exit. Only
// definitions are printed; nothing reads or writes record values.

#include "PersistenceManager_SQL.h"
#include "RecordKindListing.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();

    QString folder;
    const int folderAt = arguments.indexOf(QStringLiteral("--folder"));
    if (folderAt >= 0) {
        if (folderAt + 1 >= arguments.size()) {
            std::fprintf(stderr, "usage: record-kinds [--folder DIR]\n");
            return 2;
        }
        folder = arguments.at(folderAt + 1);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "record-kinds: cannot create folder %s\n", qPrintable(folder));
            return 1;
        }
    } else if (arguments.size() > 1) {
        std::fprintf(stderr, "usage: record-kinds [--folder DIR]\n");
        return 2;
    }

    QTemporaryDir temporary;
    if (folder.isEmpty()) {
        if (!temporary.isValid()) {
            std::fprintf(stderr, "record-kinds: cannot create a temporary folder\n");
            return 1;
        }
        folder = temporary.path();
    }

    // Diagnostics of the manager go to standard error; the listing alone
    // goes to standard output.
    const auto manager = std::make_unique<PersistenceManager_SQL>(folder, false, QString(), false,
                                                                   nullptr);
    for (const QString& line : RecordKindListingLines())
        std::printf("%s\n", line.toUtf8().constData());
    std::printf("%s\n", RecordKindListingSummary().toUtf8().constData());
    return 0;
}

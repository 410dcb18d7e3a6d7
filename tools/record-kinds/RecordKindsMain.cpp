// record-kinds: builds a persistence manager on a fresh cache folder, which
// registers every compiled record kind, and prints the record factory's
// registrations on standard output, one tab-separated line per kind sorted by
// class, then a summary line.
//
//   record-kinds [--folder DIR] [--sql FILE]
//
// Without --folder the cache is a temporary folder removed at exit. With
// --sql it also creates, in FILE (which must not exist), the table and
// indexes of every kind registered by identifier, and fails naming the kind
// whose statement fails. Only definitions are printed or written; nothing
// reads or writes record values.

#include "PersistenceManager_SQL.h"
#include "RecordKindListing.h"
#include "RecordKindTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: record-kinds [--folder DIR] [--sql FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();

    QString folder;
    QString sqlFile;
    for (int i = 1; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size())
            return usage();
        const QString& value = arguments.at(i + 1);
        if (arguments.at(i) == QLatin1String("--folder") && folder.isEmpty() && !value.isEmpty())
            folder = value;
        else if (arguments.at(i) == QLatin1String("--sql") && sqlFile.isEmpty() && !value.isEmpty())
            sqlFile = value;
        else
            return usage();
    }

    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        std::fprintf(stderr, "record-kinds: cannot create folder %s\n", qPrintable(folder));
        return 1;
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

    if (!sqlFile.isEmpty()) {
        const PersistenceManagerResult made = CreateRecordKindTables(sqlFile);
        if (!made.success) {
            std::fflush(stdout);
            std::fprintf(stderr, "record-kinds: %s\n", made.reason.toUtf8().constData());
            return 1;
        }
    }
    return 0;
}

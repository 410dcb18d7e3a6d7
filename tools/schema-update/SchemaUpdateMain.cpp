// SchemaUpdate <folder>
//
// Brings every database of a persistence folder to the current schema
// version (UpdateDatabaseSchemas without downloads). Exit 0 on success, 1
// when the update failed (the reason on standard error), 2 on bad use.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "PersistenceManager_SQL.h"
#include "TestKillSwitch.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2 || !QFileInfo(arguments[1]).isDir()) {
        std::fprintf(stderr, "usage: SchemaUpdate <folder>  (an existing persistence folder)\n");
        return 2;
    }
    TestKillSwitch::InstallFromEnvironment();
    PersistenceManagerResult result{false, QString()};
    {
        PersistenceManager_SQL manager(QDir(arguments[1]).absolutePath(), false, QString(), false, nullptr);
        result = manager.UpdateDatabaseSchemas(false);
    }
    if (!result.success) {
        std::fprintf(stderr, "SchemaUpdate failed: %s\n", qPrintable(result.reason));
        return 1;
    }
    return 0;
}

/*
 * Gives access to the files compiled into the library, using Qt's resource system as the only
 * source. The path table is filtered by what Qt really holds, and the export to a folder walks
 * that filtered list, so an entry that is not registered is skipped rather than reported as an
 * error.
 */
#include "ExporterResources.h"

#include "ExporterResourcePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// At global scope: the macro declares the bundle's registration function.
static void RegisterBundle()
{
    Q_INIT_RESOURCE(exporter);
}

namespace ExporterResources {

bool Register()
{
    RegisterBundle();
    return QFile::exists(QStringLiteral(":/q-vex-smoke.qss"));
}

QString StyleSheet()
{
    QFile file(QStringLiteral(":/q-vex-smoke.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}

QStringList Paths()
{
    QStringList paths;
    for (const char* path : kExporterResourcePaths)
        if (QFile::exists(QLatin1String(path)))
            paths << QLatin1String(path);
    paths.sort();
    return paths;
}

bool Dump(const QString& folder, QStringList* written)
{
    for (const QString& path : Paths()) {
        // Drops the leading ":/", so ":/q-vex-smoke.qss" lands directly in the folder.
        const QString target = QDir(folder).filePath(path.mid(2));
        if (!QDir().mkpath(QFileInfo(target).path()))
            return false;
        // QFile::copy does not overwrite, so a file from an earlier run has to go first.
        QFile::remove(target);
        if (!QFile::copy(path, target))
            return false;
        // Copies of resources are read-only; the folder's owner may replace them.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther);
        if (written)
            *written << target;
    }
    return true;
}

}  // namespace ExporterResources

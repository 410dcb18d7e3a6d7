#include "SchemaUpdateBackups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include "ConsoleOutput.h"
#include "PersistenceManager_SQL.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

}  // namespace

const char* const SchemaUpdateBackups::kFolderName = "SchemaUpdateBackups";

SchemaUpdateBackups::SchemaUpdateBackups(const QString& persistenceFolder) : persistenceFolder(persistenceFolder) {}

QString SchemaUpdateBackups::folder() const
{
    return persistenceFolder + QLatin1String(kFolderName) + QLatin1Char('/');
}

bool SchemaUpdateBackups::makeFolder(QString& reason) const
{
    const QString path = folder();
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, kOwnerOnly)) {
        reason = QStringLiteral("cannot make the private folder ") + path;
        return false;
    }
    return true;
}

PersistenceManagerResult SchemaUpdateBackups::Ensure(QSqlDatabase& database, const QString& fileName, int version)
{
    if (copies.count(fileName))
        return PersistenceManagerSuccess;
    const QString failure = QStringLiteral("Backup of ") + fileName + QStringLiteral(" failed: ");
    QString reason;
    if (!makeFolder(reason))
        return {false, failure + reason};
    const QString path = folder() + fileName + QStringLiteral(".v") + QString::number(version);
    if (QFileInfo(path).isFile()) {
        // Renamed into place only when complete: an earlier run's copy of
        // this very version. That run may have gone on to discard rows
        // before it stopped (a step committed, its version not yet
        // written), and this copy is then the only place they are, so it is
        // kept whatever this run does.
        copies[fileName] = Copy{path, true};
        return PersistenceManagerSuccess;
    }
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral("VACUUM INTO ?"))) {
        return {false, failure + PersistenceManager_SQL::GetQueryErrorText(query)};
    }
    query.addBindValue(partial);
    if (!query.exec()) {
        const QString error = PersistenceManager_SQL::GetQueryErrorText(query);
        QFile::remove(partial);
        return {false, failure + error};
    }
    query.finish();
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        return {false, failure + QStringLiteral("cannot rename ") + partial};
    }
    copies[fileName] = Copy{path};
    return PersistenceManagerSuccess;
}

void SchemaUpdateBackups::Keep(const QString& fileName)
{
    const auto found = copies.find(fileName);
    if (found != copies.end())
        found->second.keep = true;
}

void SchemaUpdateBackups::Finish(const QString& fileName, bool succeeded)
{
    QString own;
    const auto found = copies.find(fileName);
    if (found != copies.end()) {
        own = QFileInfo(found->second.path).fileName();
        if (succeeded && !found->second.keep)
            QFile::remove(found->second.path);
        else
            print(QStringLiteral("Schema update backup of ") + fileName + QStringLiteral(" kept: ") +
                  found->second.path);
        copies.erase(found);
    }
    // Other copies come from runs that stopped before the end (a failure, or
    // the process killed). They may hold rows a step of such a run discarded,
    // so they stay; the line says where they are.
    const QStringList earlier =
        QDir(folder()).entryList({fileName + QStringLiteral(".v*")}, QDir::Files, QDir::Name);
    for (const QString& name : earlier)
        if (name != own && !name.endsWith(QLatin1String(".partial")))
            print(QStringLiteral("Schema update backup of ") + fileName + QStringLiteral(" from an earlier run kept: ") +
                  folder() + name);
}

QString SchemaUpdateBackups::CopyOf(const QString& fileName) const
{
    const auto found = copies.find(fileName);
    return found == copies.end() ? QString() : found->second.path;
}

QString SchemaUpdateBackups::MoveAside(const QString& fileName, const QString& suffix, QString& reason)
{
    if (!makeFolder(reason))
        return {};
    // A file an earlier run moved aside under the same name stays; this
    // one takes the first free name after it.
    const QString first = folder() + fileName + QLatin1Char('.') + suffix;
    QString target = first;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = first + QLatin1Char('.') + QString::number(n);
    if (!QFile::rename(persistenceFolder + fileName, target)) {
        reason = QStringLiteral("cannot move ") + persistenceFolder + fileName + QStringLiteral(" to ") + target;
        return {};
    }
    return target;
}

#include "LogConfigurationFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTextCodec>

#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/optionconverter.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/helpers/properties.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/rolling/fixedwindowrollingpolicy.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/rolloverdescription.h>

#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

namespace LogConfigurationFile {

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\f');
}

int LeadingBlanks(const QString& line)
{
    int i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    return i;
}

bool EndsWithOddBackslashes(const QString& line)
{
    int count = 0;
    for (int i = line.size() - 1; i >= 0 && line[i] == QLatin1Char('\\'); --i)
        ++count;
    return count % 2 == 1;
}

// The four hexadecimal digits at `at`.
bool HexUnit(const QStringRef& text, int at, ushort& unit)
{
    if (at + 4 > text.size())
        return false;
    unit = 0;
    for (int i = at; i < at + 4; ++i) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(text[i].toLower());
        if (digit < 0)
            return false;
        unit = ushort(unit * 16 + digit);
    }
    return true;
}

QString Unescape(const QStringRef& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar e = text[++i];
        if (e == QLatin1Char('u')) {
            ushort unit = 0;
            if (HexUnit(text, i + 1, unit)) {
                out += QChar(unit);
                i += 4;
            } else {
                out += e;  // not an escape after all: the letter, as log4cxx reads it
            }
        } else if (e == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else if (e == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (e == QLatin1Char('r')) {
            out += QLatin1Char('\r');
        } else if (e == QLatin1Char('f')) {
            out += QLatin1Char('\f');
        } else {
            out += e;
        }
    }
    return out;
}

// One logical line split into its unescaped key and value.
QPair<QString, QString> KeyAndValue(const QString& line)
{
    int keyEnd = 0;
    int valueStart = line.size();
    bool separator = false;
    bool escaped = false;
    for (; keyEnd < line.size(); ++keyEnd) {
        const QChar c = line[keyEnd];
        if (!escaped && (c == QLatin1Char('=') || c == QLatin1Char(':'))) {
            valueStart = keyEnd + 1;
            separator = true;
            break;
        }
        if (!escaped && IsBlank(c)) {
            valueStart = keyEnd + 1;
            break;
        }
        escaped = c == QLatin1Char('\\') && !escaped;
    }
    for (; valueStart < line.size(); ++valueStart) {
        const QChar c = line[valueStart];
        if (IsBlank(c))
            continue;
        if (!separator && (c == QLatin1Char('=') || c == QLatin1Char(':'))) {
            separator = true;
            continue;
        }
        break;
    }
    return {Unescape(line.leftRef(keyEnd)), Unescape(line.midRef(valueStart))};
}

const char kFileKey[] = "log4j.appender.q4File.File=";

// The file log4cxx opens for the value of a file line (`line` without its
// line end): the value read as a property, its "${...}" replaced from the
// environment and `properties`, then the file appender's halving of
// backslashes. Empty when the line is continued or the value cannot be read.
QString OpenedFileName(const QByteArray& line, log4cxx::helpers::Properties& properties)
{
    const QList<QPair<QString, QString>> read = Parse(line);
    if (read.size() != 1 || EndsWithOddBackslashes(QString::fromLatin1(line)))
        return QString();
    try {
        const log4cxx::LogString value =
            log4cxx::helpers::OptionConverter::substVars(read[0].second.toStdString(), properties);
        return QString::fromStdString(log4cxx::FileAppender::stripDuplicateBackslashes(value));
    } catch (const std::exception&) {
        return QString();  // an unclosed "${": log4cxx would not read it either
    }
}

// Whether `name` is the log file of this host kind in another cache folder
// than the one of `logPath` ("<cache>logs/<HOST>.log"): the same file name
// in a folder "logs" whose parent is gone (the cache was moved) or holds a
// "PersistenceManagerSQL" (a cache, copied or not). A file the user chose
// elsewhere is not.
bool NamesAnotherCachesLog(const QString& name, const QString& logPath)
{
    const QString clean = QDir::cleanPath(name);
    if (name.isEmpty() || !QDir::isAbsolutePath(clean) || clean == QDir::cleanPath(logPath))
        return false;
    const QString tail = QStringLiteral("/logs/") + QFileInfo(logPath).fileName();
    if (!clean.endsWith(tail))
        return false;
    const QString cache = clean.left(clean.size() - tail.size());
    const QFileInfo folder(cache.isEmpty() ? QStringLiteral("/") : cache);
    return !folder.exists() || QFileInfo::exists(folder.filePath() + QStringLiteral("/PersistenceManagerSQL"));
}

std::string Encoded(const log4cxx::LogString& name)
{
    std::string encoded;
    log4cxx::helpers::Transcoder::encode(name, encoded);  // as log4cxx opens the file
    return encoded;
}

// The fixed window of backups File.<min> to File.<max>, named from the file
// itself and renamed and removed under the names log4cxx opens. log4cxx's
// own window renames and removes through helpers that turn every "\" of a
// path into "/" (so a path holding one never rolls, and the folders of the
// other name are made beside the cache), and reads a "%" of the path as
// pattern syntax.
class BackupsBesideFile : public log4cxx::rolling::FixedWindowRollingPolicy {
public:
    log4cxx::rolling::RolloverDescriptionPtr rollover(const log4cxx::LogString& active, bool,
                                                      log4cxx::helpers::Pool&) override
    {
        const int low = getMinIndex();
        const int high = getMaxIndex();
        if (low < 0 || high < low)
            return {};
        // The run of backups from `low` moves up by one; the one at `high`
        // goes when the run reaches it. Any failure leaves the log as it is.
        int top = low;
        while (top < high && Exists(Backup(active, top)))
            ++top;
        if (top == high && Exists(Backup(active, high)) && ::unlink(Backup(active, high).c_str()) != 0)
            return {};
        for (int i = top; i > low; --i)
            if (std::rename(Backup(active, i - 1).c_str(), Backup(active, i).c_str()) != 0)
                return {};
        // The open file moves too; the appender then closes it, so that what
        // it still buffers lands in the backup, and starts the file anew.
        if (std::rename(Encoded(active).c_str(), Backup(active, low).c_str()) != 0)
            return {};
        return std::make_shared<log4cxx::rolling::RolloverDescription>(active, false, log4cxx::rolling::ActionPtr(),
                                                                        log4cxx::rolling::ActionPtr());
    }

private:
    static std::string Backup(const log4cxx::LogString& active, int index)
    {
        return Encoded(active + "." + std::to_string(index));
    }
    static bool Exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }
};

}  // namespace

QString EscapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const ushort unit = c.unicode();
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('$'))
            out += QLatin1String("$${}");
        else if (unit < 0x20 || unit >= 0x7F || (i == 0 && c == QLatin1Char(' ')))
            out += QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString FileNameValue(const QString& path)
{
    bool backslashes = false;
    bool allEven = true;
    for (int i = 0; i < path.size();) {
        int run = 0;
        while (i + run < path.size() && path[i + run] == QLatin1Char('\\'))
            ++run;
        if (run > 0) {
            backslashes = true;
            allEven = allEven && run % 2 == 0;
            i += run;
        } else {
            ++i;
        }
    }
    QString name = path;
    if (backslashes && allEven)
        name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return EscapeValue(name);
}

QList<QPair<QString, QString>> Parse(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        text = QString::fromLatin1(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList natural = text.split(QLatin1Char('\n'));

    QList<QPair<QString, QString>> properties;
    for (int i = 0; i < natural.size(); ++i) {
        QString line = natural[i].mid(LeadingBlanks(natural[i]));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('!')))
            continue;
        while (EndsWithOddBackslashes(line)) {
            line.chop(1);
            if (++i == natural.size())
                break;
            line += natural[i].midRef(LeadingBlanks(natural[i]));
        }
        properties << KeyAndValue(line);
    }
    return properties;
}

bool Configure(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    log4cxx::helpers::Properties properties;
    for (const auto& property : Parse(file.readAll()))
        properties.setProperty(property.first.toStdString(), property.second.toStdString());
    log4cxx::PropertyConfigurator::configure(properties);
    return true;
}

QByteArray UpdateEarlierFileLine(const QByteArray& bytes, const QString& logPath)
{
    const QByteArray today = kFileKey + FileNameValue(logPath).toLatin1();  // escaped: ASCII only
    const QByteArray earlier[] = {kFileKey + logPath.toUtf8(), kFileKey + logPath.toLocal8Bit()};
    log4cxx::helpers::Properties properties;  // for "${...}" in a file line
    for (const auto& property : Parse(bytes))
        properties.setProperty(property.first.toStdString(), property.second.toStdString());
    QByteArray out;
    bool changed = false;
    for (int start = 0; start < bytes.size();) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        int contentEnd = end;
        if (contentEnd > start && bytes[contentEnd - 1] == '\r')
            --contentEnd;  // a line end written in text mode
        const QByteArray line = bytes.mid(start, contentEnd - start);
        if (line != today && (line == earlier[0] || line == earlier[1] ||
                              (line.startsWith(kFileKey) &&
                               NamesAnotherCachesLog(OpenedFileName(line, properties), logPath)))) {
            out += today;
            changed = true;
        } else {
            out += line;
        }
        out += bytes.mid(contentEnd, end + 1 - contentEnd);
        start = end + 1;
    }
    return changed ? out : bytes;
}

bool UpdateEarlierFileLine(const QString& path, const QString& logPath)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    file.close();
    const QByteArray updated = UpdateEarlierFileLine(bytes, logPath);
    if (updated == bytes)
        return true;
    QSaveFile save(path);
    return save.open(QIODevice::WriteOnly) && save.write(updated) == updated.size() && save.commit();
}

bool OpensAsNamed(const QString& path)
{
    std::string named;
    log4cxx::helpers::Transcoder::encode(path.toStdString(), named);  // log strings are UTF-8
    return QByteArray::fromStdString(named) == QFile::encodeName(path);
}

void KeepBackupsBesideFile(const log4cxx::AppenderPtr& appender)
{
    using log4cxx::rolling::FixedWindowRollingPolicy;
    const auto rolling = log4cxx::cast<log4cxx::rolling::RollingFileAppender>(appender);
    if (!rolling)
        return;
    const auto policy = log4cxx::cast<FixedWindowRollingPolicy>(rolling->getRollingPolicy());
    const log4cxx::LogString file = rolling->getFile();
    if (!policy || std::dynamic_pointer_cast<BackupsBesideFile>(policy) ||
        policy->getFileNamePattern() != file + ".%i")
        return;
    // The pattern stays what a reader of it expects (an index is required
    // of it): the backups' names, the path's "%" doubled.
    log4cxx::LogString pattern;
    for (const char c : file) {
        pattern += c;
        if (c == '%')
            pattern += '%';
    }
    const auto beside = std::make_shared<BackupsBesideFile>();
    beside->setFileNamePattern(pattern + ".%i");
    beside->setMinIndex(policy->getMinIndex());
    beside->setMaxIndex(policy->getMaxIndex());
    log4cxx::helpers::Pool pool;
    beside->activateOptions(pool);
    rolling->setRollingPolicy(beside);
    rolling->activateOptions(pool);  // reopens the file under the new policy
}

}  // namespace LogConfigurationFile

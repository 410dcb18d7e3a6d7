#include "TextViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace TextViewer {

namespace {

QString& QueryProgram()
{
    static QString program;
    return program;
}

// A program as a command names it: a path, or a name looked up in PATH.
bool ProgramExists(const QString& program)
{
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The escapes of a desktop entry's string values.
QString Unescaped(const QString& value)
{
    static const QHash<QChar, QChar> escapes{{QLatin1Char('s'), QLatin1Char(' ')},
                                             {QLatin1Char('n'), QLatin1Char('\n')},
                                             {QLatin1Char('t'), QLatin1Char('\t')},
                                             {QLatin1Char('r'), QLatin1Char('\r')},
                                             {QLatin1Char('\\'), QLatin1Char('\\')}};
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const auto escape = i + 1 < value.size() && value.at(i) == QLatin1Char('\\')
                                ? escapes.constFind(value.at(i + 1))
                                : escapes.constEnd();
        if (escape != escapes.constEnd()) {
            out += escape.value();
            ++i;
        } else {
            out += value.at(i);
        }
    }
    return out;
}

// The keys of the "[Desktop Entry]" group without a locale; empty when the
// file has no such group.
QHash<QString, QString> ReadEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024)
        return keys;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inEntry = false;
    bool found = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            found = found || inEntry;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    if (!found)
        keys.clear();
    return keys;
}

QString Find(const QDir& folder, const QString& rest)
{
    const QString direct = folder.filePath(rest);
    if (QFileInfo(direct).isFile())
        return direct;
    for (int dash = rest.indexOf(QLatin1Char('-')); dash > 0; dash = rest.indexOf(QLatin1Char('-'), dash + 1)) {
        const QString sub = folder.filePath(rest.left(dash));
        if (!QFileInfo(sub).isDir())
            continue;
        const QString found = Find(QDir(sub), rest.mid(dash + 1));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

}  // namespace

void SetQueryProgram(const QString& program)
{
    QueryProgram() = program;
}

QString DefaultApplication()
{
    const QString program = QueryProgram().isEmpty() ? QStringLiteral("xdg-mime") : QueryProgram();
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(program, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    if (!query.waitForStarted(3000))
        return QString();
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return QString();
    const QString id = QString::fromUtf8(query.readAllStandardOutput())
                           .section(QLatin1Char('\n'), 0, 0)
                           .section(QLatin1Char(';'), 0, 0)
                           .trimmed();
    if (!id.endsWith(QLatin1String(".desktop")) || id.size() > 255 || id.startsWith(QLatin1Char('.')) ||
        id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')))
        return QString();
    return id;
}

QString FindDesktopEntry(const QString& desktopId, const QStringList& dataFolders)
{
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return QString();
    // A '-' may stand for a folder separator, so a part "." or ".." would
    // lead out of "applications/".
    for (const QString& part : desktopId.split(QLatin1Char('-')))
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    for (const QString& folder : dataFolders) {
        const QString found = Find(QDir(QDir(folder).filePath(QStringLiteral("applications"))), desktopId);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

bool ExecCommand(const QString& exec, const QString& file, const QString& icon, const QString& name,
                 const QString& entryPath, Command& command)
{
    const QString value = Unescaped(exec);
    QStringList words;
    QString word;
    bool inWord = false;  // a word has begun (it may be an empty quoted one)
    bool quoted = false;
    bool fileGiven = false;
    // The program must be named by the entry itself, never by a field code.
    bool programFromCode = false;
    auto expanded = [&] {
        if (words.isEmpty())
            programFromCode = true;
    };
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted) {
            static const QString escapable = QStringLiteral("\"`$\\");
            if (c == QLatin1Char('\\') && i + 1 < value.size() && escapable.contains(value.at(i + 1)))
                word += value.at(++i);
            else if (c == QLatin1Char('%') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('%'))
                word += value.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
            continue;
        }
        if (c != QLatin1Char('%')) {
            word += c;
            inWord = true;
            continue;
        }
        if (i + 1 >= value.size())
            return false;
        const QChar code = value.at(++i);
        switch (code.toLatin1()) {
        case '%':
            word += code;
            inWord = true;
            break;
        case 'f':
        case 'F':
        case 'u':
        case 'U':
            // The file goes once, where the first file code stands.
            expanded();
            if (!fileGiven)
                word += file;
            inWord = true;
            fileGiven = true;
            break;
        case 'i':
            // "--icon" and the icon as two words, nothing without an icon.
            expanded();
            if (!icon.isEmpty()) {
                if (inWord)
                    words << word;
                words << QStringLiteral("--icon");
                word = icon;
                inWord = true;
            }
            break;
        case 'c':
            expanded();
            word += name;
            inWord = true;
            break;
        case 'k':
            expanded();
            word += entryPath;
            inWord = true;
            break;
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
            expanded();
            break;  // deprecated, expand to nothing
        default:
            return false;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        words << word;
    if (words.isEmpty() || words.first().isEmpty() || programFromCode)
        return false;
    if (!fileGiven)
        words << file;
    command.program = words.takeFirst();
    command.arguments = words;
    return true;
}

bool EntryCommand(const QString& entryPath, const QString& file, Command& command)
{
    const QHash<QString, QString> keys = ReadEntry(entryPath);
    const QString type = keys.value(QStringLiteral("Type"), QStringLiteral("Application"));
    const QString exec = keys.value(QStringLiteral("Exec"));
    // A terminal application needs a terminal that this command would not
    // give it; xdg-open knows how to start one.
    if (type != QLatin1String("Application") || exec.isEmpty() ||
        keys.value(QStringLiteral("Terminal")) == QLatin1String("true") ||
        keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    const QString tryExec = Unescaped(keys.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && !ProgramExists(tryExec))
        return false;
    Command found;
    if (!ExecCommand(exec, file, Unescaped(keys.value(QStringLiteral("Icon"))),
                     Unescaped(keys.value(QStringLiteral("Name"))), entryPath, found) ||
        !ProgramExists(found.program))
        return false;
    command = found;
    return true;
}

namespace {

// The state letter and start time (in clock ticks after boot) of a process,
// from /proc/<pid>/stat; false when it has no entry.
bool ProcessStat(qint64 pid, char& state, quint64& startTime)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.read(4096);
    // The name in parentheses may hold anything, ')' included.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // After the name: state (field 3) ... start time (field 22).
    if (fields.size() < 20 || fields.at(0).size() != 1)
        return false;
    bool ok = false;
    startTime = fields.at(19).toULongLong(&ok);
    state = fields.at(0).at(0);
    return ok;
}

}  // namespace

bool StartDetached(const Command& command, Started& started, QString* failure)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) {
        if (failure)
            *failure = process.errorString();
        return false;
    }
    Started now;
    now.pid = pid;
    now.program = command.program;
    now.arguments = command.arguments;
    char state = 0;
    // A viewer that has ended already leaves no start time; it counts as
    // not running.
    if (!ProcessStat(pid, state, now.startTime))
        now.startTime = 0;
    started = now;
    return true;
}

bool IsRunning(const Started& started)
{
    char state = 0;
    quint64 startTime = 0;
    return started.pid > 0 && started.startTime != 0 && ProcessStat(started.pid, state, startTime) &&
           startTime == started.startTime && state != 'Z' && state != 'X' && state != 'x';
}

Command ForFile(const QString& file)
{
    const QString id = DefaultApplication();
    if (!id.isEmpty()) {
        const QString entry =
            FindDesktopEntry(id, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
        Command command;
        if (!entry.isEmpty() && EntryCommand(entry, file, command))
            return command;
    }
    return Command{QStringLiteral("xdg-open"), {file}};
}

}  // namespace TextViewer

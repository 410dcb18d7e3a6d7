#include "TextViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // A field code stands in the word: a word left empty by its codes is
    // dropped (an empty quoted word without one is kept).
    bool codeInWord = false;
    auto endWord = [&] {
        if (inWord && !(codeInWord && word.isEmpty()))
            words << word;
        word.clear();
        inWord = false;
        codeInWord = false;
    };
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
            endWord();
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
            codeInWord = true;
            fileGiven = true;
            break;
        case 'i':
            // "--icon" and the icon as two words, nothing without an icon.
            expanded();
            inWord = true;
            codeInWord = true;
            if (!icon.isEmpty()) {
                endWord();
                words << QStringLiteral("--icon");
                word = icon;
                inWord = true;
            }
            break;
        case 'c':
            expanded();
            word += name;
            inWord = true;
            codeInWord = true;
            break;
        case 'k':
            expanded();
            word += entryPath;
            inWord = true;
            codeInWord = true;
            break;
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
            // Deprecated: nothing.
            expanded();
            inWord = true;
            codeInWord = true;
            break;
        default:
            return false;
        }
    }
    if (quoted)
        return false;
    endWord();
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

namespace {

// What the processes of a start report to the one that started them, each
// record written whole (well under PIPE_BUF): the viewer's pid from the
// middle process, or the errno of the step that failed.
struct Report {
    enum Kind : int { ViewerPid = 1, ForkFailed = 2, ExecFailed = 3 };
    int kind;
    int value;
};

void Send(int fd, Report::Kind kind, int value)
{
    const Report report{kind, value};
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

// Closes every descriptor from `first` on but `keep` (not below `first`); close_range where the kernel has it, else one by one
// up to the descriptor limit. Only async-signal-safe calls: this runs
// between fork and exec.
void CloseFrom(int first, int keep)
{
    if ((keep <= first || ::close_range(unsigned(first), unsigned(keep - 1), 0) == 0) &&
        ::close_range(unsigned(keep + 1), ~0U, 0) == 0)
        return;
    struct rlimit limit {};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : rlim_t(1) << 20;
    for (rlim_t fd = rlim_t(first); fd < last; ++fd)
        if (int(fd) != keep)
            ::close(int(fd));
}

// The viewer's side of the second fork: standard channels on the null
// device, no other descriptor of the host (locks, pipes, sockets), SIGPIPE
// at its default and no signal blocked, then the program. Never returns.
[[noreturn]] void ExecViewer(const char* path, char* const* argv, int report)
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(SIGPIPE, &standard, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
        Send(report, Report::ExecFailed, errno);
        ::_exit(127);
    }
    for (int fd = 0; fd <= 2; ++fd)
        if (fd != null && ::dup2(null, fd) < 0) {
            Send(report, Report::ExecFailed, errno);
            ::_exit(127);
        }
    CloseFrom(3, report);  // the null device's own descriptor too, when above 2
    ::execve(path, argv, environ);
    Send(report, Report::ExecFailed, errno);
    ::_exit(127);
}

}  // namespace

bool StartDetached(const Command& command, Started& started, QString* failure)
{
    auto fail = [failure](const QString& reason) {
        if (failure)
            *failure = reason;
        return false;
    };
    // Everything the children need is made here: between fork and exec
    // only async-signal-safe calls run.
    const QString path = command.program.contains(QLatin1Char('/'))
                             ? command.program
                             : QStandardPaths::findExecutable(command.program);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !QFileInfo(path).isExecutable())
        return fail(QStringLiteral("no program ") + command.program);
    const QByteArray pathBytes = QFile::encodeName(path);
    QList<QByteArray> words{QFile::encodeName(command.program)};
    for (const QString& argument : command.arguments)
        words << argument.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The report pipe above the standard channels, so that putting them on
    // the null device never overwrites it; closed by a successful exec.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    int ends[2] = {::fcntl(pipeEnds[0], F_DUPFD_CLOEXEC, 3), ::fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, 3)};
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    }

    // fork, setsid, fork: the viewer leads no session and is no child of
    // this process, which reaps the middle process at once.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t viewer = ::fork();
        if (viewer == 0)
            ExecViewer(pathBytes.constData(), argv.data(), ends[1]);
        if (viewer < 0)
            Send(ends[1], Report::ForkFailed, errno);
        else
            Send(ends[1], Report::ViewerPid, int(viewer));
        ::_exit(0);
    }
    const int forkError = errno;
    ::close(ends[1]);
    if (middle < 0) {
        ::close(ends[0]);
        return fail(QString::fromLocal8Bit(std::strerror(forkError)));
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Until both the middle process and the viewer (by exec) let go of it.
    qint64 pid = 0;
    int execError = 0;
    int otherError = 0;
    Report report{};
    for (;;) {
        const ssize_t got = ::read(ends[0], &report, sizeof report);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof report))
            break;
        if (report.kind == Report::ViewerPid)
            pid = report.value;
        else if (report.kind == Report::ExecFailed)
            execError = report.value;
        else
            otherError = report.value;
    }
    ::close(ends[0]);
    if (execError != 0)
        return fail(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(execError)));
    if (pid <= 0)
        return fail(QString::fromLocal8Bit(std::strerror(otherError != 0 ? otherError : ECHILD)));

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

// The desktop's text viewer: Exec values read as the desktop entry format
// says, entries found in the data folders, entries that cannot be used, the
// default application asked of a stand-in query program, and the command
// for a file through all of these (or xdg-open).

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TextViewer.h"
#include "support/ScopedVariable.h"
#include "support/WrittenFile.h"

namespace {

namespace TV = TextViewer;

struct ViewerTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        viewer = folder.filePath(QStringLiteral("bin/viewer"));
        ASSERT_TRUE(WriteTestFile(viewer, "#!/bin/sh\nexit 0\n", true));
    }
    void TearDown() override { TV::SetQueryProgram(QString()); }
    // A query program that prints `answer` and exits with `code`.
    void answer(const QByteArray& answer, int code = 0)
    {
        const QString query = folder.filePath(QStringLiteral("bin/query"));
        ASSERT_TRUE(WriteTestFile(query,
                          "#!/bin/sh\n[ \"$*\" = 'query default text/plain' ] || exit 3\nprintf '%s\\n' '" + answer +
                              "'\nexit " + QByteArray::number(code) + "\n",
                          true));
        TV::SetQueryProgram(query);
    }
    QString entry(const QString& relative, const QByteArray& body)
    {
        const QString path = folder.filePath(relative);
        EXPECT_TRUE(WriteTestFile(path, body));
        return path;
    }

    QTemporaryDir folder;
    QString viewer;
};

}  // namespace

TEST(TextViewerExec, ValuesAreSplitQuotedAndExpanded)
{
    const QString file = QStringLiteral("/cache/logs/REVIT.log");
    const struct {
        const char* exec;
        bool valid;
        QStringList command;  // program first
    } cases[] = {
        {"gedit %U", true, {"gedit", file}},
        {"kate -b %f", true, {"kate", "-b", file}},
        {"mousepad", true, {"mousepad", file}},
        {"edit --file=%f --x", true, {"edit", "--file=" + file, "--x"}},
        {R"("/opt/My Editor/edit" %F)", true, {"/opt/My Editor/edit", file}},
        {R"(edit "say \\"hi\\" for \\$5 or 100%%" "" %f)", true, {"edit", "say \"hi\" for $5 or 100%", "", file}},
        {R"(edit\s--tab\t%f)", true, {"edit", "--tab", file}},
        {"edit 100%% %i %c %k %f", true, {"edit", "100%", "--icon", "text-editor", "Text Editor", "/e.desktop", file}},
        {"edit %d %D %n %N %v %m %f", true, {"edit", file}},
        // The file goes where the first file code stands, once; a word its
        // field codes leave empty gives no argument, one left with any text
        // stays (the file too, beside a code that gives nothing).
        {"app %f %F", true, {"app", file}},
        {"app --in=%u --out=%U %f", true, {"app", "--in=" + file, "--out="}},
        {"app %F --tab %f", true, {"app", file, "--tab"}},
        {"edit --x=%d %f --y", true, {"edit", "--x=", file, "--y"}},
        {"edit %f \"\"", true, {"edit", file, ""}},
        {"cviewer %d%f", true, {"cviewer", file}},
        {"cviewer %f%F", true, {"cviewer", file}},
        {"cviewer %f%d%U", true, {"cviewer", file}},
        {"cviewer %F %f%d", true, {"cviewer", file}},
        {"cviewer %d%m %f", true, {"cviewer", file}},
        // The program is the entry's own word, never what a code names.
        {"%c %f", false, {}},
        {"%f", false, {}},
        {"%k --view", false, {}},
        {"%i edit %f", false, {}},
        {"ed%c %f", false, {}},
        {"%dedit %f", false, {}},
        {"100%%edit %f", true, {"100%edit", file}},
        {"edit %z", false, {}},
        {"edit %", false, {}},
        {R"(edit "unclosed %f)", false, {}},
        {"", false, {}},
        {R"("" %f)", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        TV::Command command{QStringLiteral("unchanged"), {}};
        const bool valid = TV::ExecCommand(QString::fromUtf8(c.exec), file, QStringLiteral("text-editor"),
                                           QStringLiteral("Text Editor"), QStringLiteral("/e.desktop"), command);
        ASSERT_EQ(valid, c.valid);
        if (valid)
            EXPECT_EQ(QStringList{command.program} + command.arguments, c.command);
        else
            EXPECT_EQ(command.program, QStringLiteral("unchanged"));
    }
    // Without an icon, name or entry path, %i %c %k give nothing: alone
    // no argument; the rest of their word stays.
    const struct {
        const char* exec;
        QStringList arguments;
    } withoutIcon[] = {
        {"edit %i %f", {file}},
        {"edit %c %f", {file}},
        {"edit %i%f", {file}},
        {"edit %c%f", {file}},
        {"edit %k%d%i %f", {file}},
        {"edit %f%i", {file}},
        {"edit --icon=%i %f", {"--icon=", file}},
        {"edit --path=%k %f", {"--path=", file}},
    };
    for (const auto& c : withoutIcon) {
        SCOPED_TRACE(c.exec);
        TV::Command command;
        ASSERT_TRUE(TV::ExecCommand(QString::fromLatin1(c.exec), file, QString(), QString(), QString(), command));
        EXPECT_EQ(command.arguments, c.arguments);
    }
}

TEST_F(ViewerTest, EntriesAreFoundInTheFirstDataFolderThatHoldsThem)
{
    const QString home = folder.filePath(QStringLiteral("home"));
    const QString system = folder.filePath(QStringLiteral("system"));
    const QStringList folders{home, folder.filePath(QStringLiteral("none")), system};
    const QString own = entry(QStringLiteral("home/applications/edit.desktop"), "[Desktop Entry]\n");
    entry(QStringLiteral("system/applications/edit.desktop"), "[Desktop Entry]\n");
    const QString nested = entry(QStringLiteral("system/applications/kde4/my-edit.desktop"), "[Desktop Entry]\n");
    EXPECT_EQ(TV::FindDesktopEntry(QStringLiteral("edit.desktop"), folders), own);
    EXPECT_EQ(TV::FindDesktopEntry(QStringLiteral("kde4-my-edit.desktop"), folders), nested);
    EXPECT_TRUE(TV::FindDesktopEntry(QStringLiteral("other.desktop"), folders).isEmpty());
    EXPECT_TRUE(TV::FindDesktopEntry(QStringLiteral("../applications/edit.desktop"), folders).isEmpty());
    EXPECT_TRUE(TV::FindDesktopEntry(QString(), folders).isEmpty());
}

TEST_F(ViewerTest, AnIdNeverLeadsOutOfTheApplicationsFolder)
{
    // Entries beside "applications/" and a folder "x" inside it, from which
    // a "." or ".." part would climb.
    const QString data = folder.filePath(QStringLiteral("data"));
    entry(QStringLiteral("data/outside/evil.desktop"), "[Desktop Entry]\n");
    entry(QStringLiteral("data/evil.desktop"), "[Desktop Entry]\n");
    const QString inside = entry(QStringLiteral("data/applications/x/evil.desktop"), "[Desktop Entry]\n");
    entry(QStringLiteral("data/applications/x/y/keep"), "");
    const struct {
        const char* id;
        bool found;
    } cases[] = {
        {"x-evil.desktop", true},
        {"x-..-..-outside-evil.desktop", false},
        {"x-..-..-evil.desktop", false},
        {"x-..-x-evil.desktop", false},
        {"x-.-evil.desktop", false},
        {"..-evil.desktop", false},
        {"x-y-..-evil.desktop", false},
        {"x-...-evil.desktop", false},  // "..." is a name, and none such exists
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString found = TV::FindDesktopEntry(QString::fromLatin1(c.id), {data});
        EXPECT_EQ(found, c.found ? inside : QString());
    }
}

TEST(TextViewerProcess, OnlyAProcessThatStillRunsCounts)
{
    // A viewer started detached runs on with its start time.
    TV::Started started;
    ASSERT_TRUE(TV::StartDetached({QStringLiteral("sleep"), {QStringLiteral("30")}}, started));
    ASSERT_GT(started.pid, 0);
    EXPECT_EQ(started.program, QStringLiteral("sleep"));
    EXPECT_EQ(started.arguments, QStringList{QStringLiteral("30")});
    EXPECT_TRUE(TV::IsRunning(started));
    // The same pid with another start time is another process.
    TV::Started reused = started;
    reused.startTime += 1;
    EXPECT_FALSE(TV::IsRunning(reused));
    ::kill(pid_t(started.pid), SIGKILL);
    for (int i = 0; i < 500 && TV::IsRunning(started); ++i)
        ::usleep(10000);
    EXPECT_FALSE(TV::IsRunning(started));

    // A child that has exited but is not reaped yet is a zombie: ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    TV::Started zombie;
    zombie.pid = child;
    char state = 0;
    for (int i = 0; i < 500; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        state = fields.at(0).at(0);
        zombie.startTime = fields.at(19).toULongLong();
        if (state == 'Z')
            break;
        ::usleep(10000);
    }
    ASSERT_EQ(state, 'Z');
    EXPECT_FALSE(TV::IsRunning(zombie));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(TV::IsRunning(zombie));

    EXPECT_FALSE(TV::IsRunning(TV::Started{}));
    TV::Started missing;
    EXPECT_FALSE(TV::StartDetached({QStringLiteral("/no/such/viewer"), {}}, missing));
    EXPECT_EQ(missing.pid, 0);
}

namespace {

// A field of /proc/<pid>/status ("SigIgn", "SigBlk"), as text.
QString StatusField(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return QString::fromLatin1(line.mid(int(qstrlen(field)) + 1).trimmed());
    return QString();
}

// The targets of the descriptors of a process, by number.
QMap<int, QString> Descriptors(qint64 pid)
{
    QMap<int, QString> targets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        targets.insert(name.toInt(), QFile::symLinkTarget(folder + QLatin1Char('/') + name));
    return targets;
}

}  // namespace

TEST(TextViewerProcess, AViewerHoldsNothingOfTheHostAndIgnoresNoSignal)
{
    // The host: a file locked with flock and a pipe, neither close-on-exec,
    // SIGPIPE ignored and SIGUSR1 blocked on the starting thread.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray lockPath = QFile::encodeName(folder.filePath(QStringLiteral("host.lock")));
    const int lock = ::open(lockPath.constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    sigset_t usr1, mask;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);

    TV::Started started;
    const bool ok = TV::StartDetached({QStringLiteral("sleep"), {QStringLiteral("30")}}, started);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(ok);
    struct End {
        qint64 pid;
        ~End() { ::kill(pid_t(pid), SIGKILL); }
    } end{started.pid};
    ASSERT_TRUE(TV::IsRunning(started));
    // The program's own start may open a file for a moment (sleep reads its
    // locale): the host's descriptors are looked for once it sleeps.
    for (int i = 0; i < 10000 && !StatusField(started.pid, "State").startsWith(QLatin1Char('S')); ++i)
        ::usleep(1000);

    // Its standard channels on the null device, and nothing else open.
    const QMap<int, QString> descriptors = Descriptors(started.pid);
    EXPECT_EQ(descriptors.keys(), (QList<int>{0, 1, 2}));
    for (const QString& target : descriptors)
        EXPECT_EQ(target, QStringLiteral("/dev/null"));
    // No signal ignored (SIGPIPE is bit 13) and none blocked.
    EXPECT_EQ(StatusField(started.pid, "SigIgn").toULongLong(nullptr, 16) & (1ULL << (SIGPIPE - 1)), 0ULL);
    EXPECT_EQ(StatusField(started.pid, "SigBlk").toULongLong(nullptr, 16), 0ULL);
    // No child of this process, nor of its session; the middle process is
    // reaped already, so no child of this process is left.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(started.pid));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    EXPECT_NE(fields.at(1).toLongLong(), qint64(::getpid()));   // parent
    EXPECT_NE(fields.at(3).toLongLong(), qint64(::getsid(0)));  // session
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // With the host's descriptors closed, the lock is free: the viewer
    // shares none of them.
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::close(lock);
    const int again = ::open(lockPath.constData(), O_RDWR);
    ASSERT_GE(again, 0);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0) << "the viewer holds the host's lock";
    ::close(again);
}

TEST_F(ViewerTest, OnlyAnApplicationThatCanBeStartedDirectlyIsUsed)
{
    const QString file = QStringLiteral("/cache/logs/TESTER.log");
    const QByteArray exec = "Exec=" + viewer.toUtf8() + " --view %f\n";
    const struct {
        const char* name;
        QByteArray body;
        bool usable;
    } cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Viewer\n" + exec, true},
        {"another group first", "# comment\n[Other]\nExec=nothing\n\n[Desktop Entry]\n" + exec +
                                    "Exec[de]=nothing\nTryExec=" + viewer.toUtf8() + "\n",
         true},
        {"a terminal application", "[Desktop Entry]\nTerminal=true\n" + exec, false},
        {"hidden", "[Desktop Entry]\nHidden=true\n" + exec, false},
        {"a link", "[Desktop Entry]\nType=Link\n" + exec, false},
        {"no group", exec, false},
        {"Exec in another group", "[Desktop Entry]\nName=x\n[Desktop Action new]\n" + exec, false},
        {"TryExec not found", "[Desktop Entry]\nTryExec=/no/such/program\n" + exec, false},
        {"program not found", "[Desktop Entry]\nExec=/no/such/program %f\n", false},
        {"program not in PATH", "[Desktop Entry]\nExec=no-such-program-of-corvane %f\n", false},
        {"Exec unreadable", "[Desktop Entry]\nExec=" + viewer.toUtf8() + " %q\n", false},
        // The file shares its word with codes that give nothing (no Icon key).
        {"no icon beside the file", "[Desktop Entry]\nExec=" + viewer.toUtf8() + " --view %i%f\n", true},
        {"deprecated codes beside the file", "[Desktop Entry]\nExec=" + viewer.toUtf8() + " --view %d%f%F\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = entry(QStringLiteral("entries/%1.desktop").arg(QLatin1String(c.name)), c.body);
        TV::Command command;
        ASSERT_EQ(TV::EntryCommand(path, file, command), c.usable);
        if (c.usable) {
            EXPECT_EQ(command.program, viewer);
            EXPECT_EQ(command.arguments, (QStringList{QStringLiteral("--view"), file}));
        }
    }
    TV::Command command;
    EXPECT_FALSE(TV::EntryCommand(folder.filePath(QStringLiteral("entries/missing.desktop")), file, command));
}

TEST_F(ViewerTest, TheDefaultApplicationIsWhatTheQueryAnswers)
{
    answer("org.example.Viewer.desktop");
    EXPECT_EQ(TV::DefaultApplication(), QStringLiteral("org.example.Viewer.desktop"));
    answer("first.desktop;second.desktop");
    EXPECT_EQ(TV::DefaultApplication(), QStringLiteral("first.desktop"));
    for (const QByteArray& implausible : {QByteArray(), QByteArray("viewer"), QByteArray("../viewer.desktop"),
                                          QByteArray(".desktop")}) {
        SCOPED_TRACE(implausible.constData());
        answer(implausible);
        EXPECT_TRUE(TV::DefaultApplication().isEmpty());
    }
    answer("viewer.desktop", 1);
    EXPECT_TRUE(TV::DefaultApplication().isEmpty());
    TV::SetQueryProgram(folder.filePath(QStringLiteral("bin/no-such-query")));
    EXPECT_TRUE(TV::DefaultApplication().isEmpty());
}

TEST_F(ViewerTest, AFileIsShownByTheDefaultApplicationElseByXdgOpen)
{
    // The data folders as the desktop names them, for this test only.
    const ScopedVariable home("XDG_DATA_HOME", folder.filePath(QStringLiteral("home")));
    const ScopedVariable dirs("XDG_DATA_DIRS", folder.filePath(QStringLiteral("system")));
    entry(QStringLiteral("system/applications/corvane-viewer.desktop"),
          "[Desktop Entry]\nType=Application\nExec=" + viewer.toUtf8() + " %U\n");
    const QString file = QStringLiteral("/cache/logs/TESTER.log");

    answer("corvane-viewer.desktop");
    TV::Command command = TV::ForFile(file);
    EXPECT_EQ(command.program, viewer);
    EXPECT_EQ(command.arguments, QStringList{file});

    const QString xdgOpen = QStringLiteral("xdg-open");
    for (const QByteArray& id : {QByteArray("missing.desktop"), QByteArray()}) {
        SCOPED_TRACE(id.constData());
        answer(id);
        command = TV::ForFile(file);
        EXPECT_EQ(command.program, xdgOpen);
        EXPECT_EQ(command.arguments, QStringList{file});
    }
}

#pragma once

// The desktop's text viewer, in place of the host platform's editor: the
// program and arguments that show a file in the application the desktop
// names as default for "text/plain" ("xdg-mime query default text/plain"),
// taken from the Exec key of that application's desktop entry in the XDG
// data folders. The command starts the application itself, so the started
// process is the viewer; nothing goes through a shell. When no usable entry
// is found, "xdg-open" with the file is the command.

#include <QString>
#include <QStringList>

namespace TextViewer {

struct Command {
    QString program;
    QStringList arguments;
};

// The command that shows `file`.
Command ForFile(const QString& file);

// --- The steps, for tests.

// The desktop-file ID ("name.desktop") that the query program answers;
// empty when it cannot be run, fails, takes more than a few seconds or
// answers no plausible ID.
QString DefaultApplication();
// The entry of the desktop-file ID under "applications/" of the first data
// folder that holds it, the ID's '-' standing for folder separators too;
// empty when none, and for an ID with a part "." or "..".
QString FindDesktopEntry(const QString& desktopId, const QStringList& dataFolders);
// The command of the entry at `entryPath` for `file`; false when the entry
// cannot be used: no "[Desktop Entry]" group or Exec key, a terminal
// application, a TryExec or program that is not found, or an Exec value that
// cannot be read.
bool EntryCommand(const QString& entryPath, const QString& file, Command& command);
// The command of an Exec value (as stored, with its escapes) for `file`:
// quoted arguments, the first of %f %F %u %U for the file (the file is
// appended when none is given), %i %c %k for the entry's icon, name and
// path, %% for '%'. A word of field codes that all expand to nothing (a
// later file code, %i without an icon, an empty %c or %k, a deprecated
// code) gives no argument; a word left with any text ("--name=" of an empty
// %c, the file of "%d%f") is kept. False for an unknown field code, an
// unclosed quote, no program or a program that a field code would name.
bool ExecCommand(const QString& exec, const QString& file, const QString& icon, const QString& name,
                 const QString& entryPath, Command& command);

// A viewer started detached: it is no child of this process, so nothing
// here ends it (neither a QProcess destructor nor this process's exit).
// Its start time tells it apart from a later process that reuses the pid.
struct Started {
    qint64 pid = 0;
    quint64 startTime = 0;
    QString program;
    QStringList arguments;
};

// Starts the command detached (fork, setsid, fork; the middle process is
// reaped at once): its standard channels on the null device, none of this
// process's other descriptors (locks, pipes, sockets), SIGPIPE at its
// default and no signal blocked. A program without '/' is looked up in
// PATH. False (with the reason) when it cannot be started.
bool StartDetached(const Command& command, Started& started, QString* failure = nullptr);
// Whether the started process still runs: it exists with its start time and
// has not exited (a zombie has).
bool IsRunning(const Started& started);

// Replaces the program asked for the default application ("xdg-mime"; empty
// restores it). Tests only.
void SetQueryProgram(const QString& program);

}  // namespace TextViewer

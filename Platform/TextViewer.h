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
// empty when none.
QString FindDesktopEntry(const QString& desktopId, const QStringList& dataFolders);
// The command of the entry at `entryPath` for `file`; false when the entry
// cannot be used: no "[Desktop Entry]" group or Exec key, a terminal
// application, a TryExec or program that is not found, or an Exec value that
// cannot be read.
bool EntryCommand(const QString& entryPath, const QString& file, Command& command);
// The command of an Exec value (as stored, with its escapes) for `file`:
// quoted arguments, %f %F %u %U for the file (the file is appended when none
// is given), %i %c %k for the entry's icon, name and path, %% for '%';
// false for an unknown field code, an unclosed quote or no program.
bool ExecCommand(const QString& exec, const QString& file, const QString& icon, const QString& name,
                 const QString& entryPath, Command& command);

// Replaces the program asked for the default application ("xdg-mime"; empty
// restores it). Tests only.
void SetQueryProgram(const QString& program);

}  // namespace TextViewer

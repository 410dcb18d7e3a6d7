#pragma once

// The session's log configuration file ("<cache>logs/<HOST>_logconfig"): how
// a value is written into it and how it is read back into log4cxx.
//
// The file is a properties file as log4cxx documents it (ISO 8859-1, with
// "\uXXXX" escapes). log4cxx 1.0's own reader drops the backslash of
// "\uXXXX" and takes every byte as Latin-1, so the file is parsed here and
// handed to log4cxx's property configurator as properties. Two steps of
// log4cxx still apply to every value afterwards: "${name}" is replaced by
// an environment variable or another property, and the file appender
// halves the backslashes of a file name whose backslash runs are all of
// even length. FileNameValue escapes a path against all three, so log4cxx
// opens exactly the file the session names.

#include <QList>
#include <QPair>
#include <QString>

#include <log4cxx/appender.h>

class QByteArray;

namespace LogConfigurationFile {

// `value` as the value of a property line: "\" doubled, "$" written "$${}"
// (an empty substitution, so that "${" never forms), control characters,
// characters outside ASCII and a leading blank as "\uXXXX" (UTF-16 units).
// A value with none of these is unchanged.
QString EscapeValue(const QString& value);

// EscapeValue of the path as log4cxx's file appender must receive it: with
// its backslashes doubled when every run of them is of even length.
QString FileNameValue(const QString& path);

// The properties of a file's bytes, in file order (a later key wins when
// they are applied). The bytes are taken as UTF-8 when they are valid
// UTF-8 (as older versions wrote non-ASCII paths), else as Latin-1.
// Comment lines ("#", "!"), blank lines, continuation lines ending in an
// odd number of backslashes, "=", ":" or blanks between key and value, and
// the escapes \t \n \r \f \uXXXX (another escaped character stands for
// itself) follow the properties format.
QList<QPair<QString, QString>> Parse(const QByteArray& bytes);

// Reads the file at `path` and configures log4cxx from its properties;
// false when the file cannot be read.
bool Configure(const QString& path);

// The file line naming the log file, as an earlier version wrote it: the
// key followed by the raw path (UTF-8 or local 8-bit), which log4cxx reads
// back as another file when the path holds "\", "$" or characters
// outside ASCII. And a file line of a cache folder that was moved or
// copied: one whose file, as log4cxx opens it, is "logs/<HOST>.log" of
// another cache folder (one that is gone, or holds "PersistenceManagerSQL").
// Each such line that differs from the FileNameValue line gets the
// FileNameValue; every other byte (other lines, line ends, a value the user
// chose) is kept.
QByteArray UpdateEarlierFileLine(const QByteArray& bytes, const QString& logPath);

// UpdateEarlierFileLine on the file at `path`, rewritten only when a line
// changes. False when that rewrite fails; a file that cannot be read is
// left to Configure.
bool UpdateEarlierFileLine(const QString& path, const QString& logPath);

// Whether log4cxx opens `path` as the file Qt names by it. log4cxx converts
// file names to the locale's character set, which under a locale such as C
// cannot hold characters outside ASCII and replaces them; Qt names files in
// UTF-8 there.
bool OpensAsNamed(const QString& path);

// A rolling file appender names its backups by the pattern File + ".%i",
// in which a "%" of the path is pattern syntax, and renames them through
// log4cxx helpers that read every "\" of a path as "/". An appender whose
// backups follow that derived pattern gets a window of the same indexes
// that names, renames and removes its backups File.1 to
// File.MaxBackupIndex as log4cxx opens them, for any path. Any other
// appender or pattern is left as it is.
void KeepBackupsBesideFile(const log4cxx::AppenderPtr& appender);

}  // namespace LogConfigurationFile

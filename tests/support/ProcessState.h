#pragma once

// The state letter of a process from /proc/<pid>/stat ('T': stopped); 0
// when the process is gone.

#include <QByteArray>
#include <QFile>
#include <QString>

inline char ProcessState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() ? 0 : line.at(close + 2);
}

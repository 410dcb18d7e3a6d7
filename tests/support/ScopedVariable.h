#pragma once

// An environment variable set for one scope: the old value (or its absence)
// comes back when the scope ends.

#include <QByteArray>
#include <QFile>
#include <QString>

class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value) : name(name), saved(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable()
    {
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    const QByteArray saved;
};

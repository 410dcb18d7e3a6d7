#pragma once

// The export session's progress interface: the transaction and the model
// exporter report through it per source file, and read the stop flag.

#include <QString>

class ExportProgressReporter {
public:
    virtual void updateProgressLabel(const QString& path, const QString& label) = 0;
    virtual void updateProgress(const QString& path, int done, int total) = 0;
    virtual void advance(const QString& path) = 0;
    virtual bool isStopped() = 0;

protected:
    ~ExportProgressReporter() = default;
};

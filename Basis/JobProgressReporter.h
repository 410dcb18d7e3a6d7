#pragma once

// Progress of long operations, reported as nested jobs. Operations never
// talk to a reporter directly: they make a JobProgressReporterHelper on the
// stack, which starts the job at the right moment, forwards status and
// progress, and finishes the job when it goes out of scope.

#include <QString>

class JobProgressReporter {
public:
    virtual void JobStarted(const QString& jobName, const QString& description,
                            const QString& status, int level, int unused) = 0;
    virtual void JobProgress(const QString& jobName, int done, int total) = 0;
    virtual void JobStatus(const QString& jobName, const QString& status) = 0;
    virtual void JobFinished(const QString& jobName) = 0;

    // The process-wide reporter that reporting operations hand to their
    // helpers. Nothing in this system installs one, so it is always null.
    static JobProgressReporter* Current();

protected:
    ~JobProgressReporter() = default;
};

class JobProgressReporterHelper {
public:
    // Starts the job at once unless startLater is set. A null reporter is
    // allowed: the helper then writes one warning and reports nothing.
    JobProgressReporterHelper(JobProgressReporter* reporter, const QString& jobName,
                              const QString& description, int level, bool startLater,
                              const QString& status = QString());
    ~JobProgressReporterHelper();

    JobProgressReporterHelper(const JobProgressReporterHelper&) = delete;
    JobProgressReporterHelper& operator=(const JobProgressReporterHelper&) = delete;

    // Each starts the job first when it has not started yet.
    void reportStatus(const QString& status);
    void reportProgress(int done, int total);

private:
    JobProgressReporter* m_reporter;
    QString m_jobName;
    QString m_description;
    int m_level;
    int m_unused = 1;
    bool m_started = false;
};

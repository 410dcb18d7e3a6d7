/*
 * Sends a job's start, status, progress and finish to a reporter, tied to the life of a helper
 * object. The start goes out in the constructor or with the first report; m_started keeps it from
 * being sent twice and decides whether the destructor sends a finish. Without a reporter, the
 * report calls return at once.
 */
#include "JobProgressReporter.h"

#include <QtGlobal>

JobProgressReporter* JobProgressReporter::Current()
{
    return nullptr;
}

JobProgressReporterHelper::JobProgressReporterHelper(JobProgressReporter* reporter,
                                                     const QString& jobName,
                                                     const QString& description, int level,
                                                     bool startLater, const QString& status)
    : m_reporter(reporter), m_jobName(jobName), m_description(description), m_level(level)
{
    if (!startLater) {
        if (m_reporter)
            m_reporter->JobStarted(m_jobName, m_description, status, m_level, m_unused);
        m_started = true;
    }
    if (!m_reporter)
        qWarning("JobProgressReporterHelper created with NULL JobProgressReporter");
}

JobProgressReporterHelper::~JobProgressReporterHelper()
{
    // A job deferred with startLater and never reported on gets no finish, as it had no start.
    if (m_reporter && m_started)
        m_reporter->JobFinished(m_jobName);
}

void JobProgressReporterHelper::reportStatus(const QString& status)
{
    if (!m_reporter)
        return;
    // A late start already carries this status, and JobStatus below then sends it again.
    if (!m_started) {
        m_reporter->JobStarted(m_jobName, m_description, status, m_level, m_unused);
        m_started = true;
    }
    m_reporter->JobStatus(m_jobName, status);
}

void JobProgressReporterHelper::reportProgress(int done, int total)
{
    if (!m_reporter)
        return;
    if (!m_started) {
        m_started = true;
        m_reporter->JobStarted(m_jobName, m_description, QString(), m_level, m_unused);
    }
    m_reporter->JobProgress(m_jobName, done, total);
}

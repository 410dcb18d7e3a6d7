// Progress helpers start a job exactly once before any report and finish
// only jobs that started; without a reporter they only warn.

#include "JobProgressReporter.h"

#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Checks the calls a JobProgressReporterHelper makes on its reporter over its lifetime. This
// reporter turns each callback into one line of text, so a whole run compares as a single ordered
// list. The helper reports from its constructor, its report methods and its destructor, so the
// list is complete only once the helper is gone. The second test passes a null reporter and
// watches Qt's message handler instead.
class RecordingReporter : public JobProgressReporter {
public:
    void JobStarted(const QString& name, const QString& description, const QString& status,
                    int level, int unused) override
    {
        calls << QString("start %1|%2|%3|%4|%5").arg(name, description, status).arg(level).arg(unused);
    }
    void JobProgress(const QString& name, int done, int total) override
    {
        calls << QString("progress %1 %2/%3").arg(name).arg(done).arg(total);
    }
    void JobStatus(const QString& name, const QString& status) override
    {
        calls << QString("status %1 %2").arg(name, status);
    }
    void JobFinished(const QString& name) override { calls << "finish " + name; }

    QStringList calls;
};

// Global because a Qt message handler is a plain function pointer and cannot capture a test's
// locals.
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Messages of other types are dropped while this handler is installed, so they cannot disturb
    // the comparison.
    if (type == QtWarningMsg)
        g_warnings << message;
}

TEST(JobProgressReporterHelper, CallSequences)
{
    struct Case {
        const char* name;
        // False starts the job in the constructor with the initial status; true puts the start off
        // until the first report, and without one the job neither starts nor finishes.
        bool startLater;
        std::function<void(JobProgressReporterHelper&)> reports;
        QStringList expected;
    } cases[] = {
        {"starts at once, never reports", false, [](JobProgressReporterHelper&) {},
         {"start job|desc|initial|1|1", "finish job"}},
        {"starts later with progress", true,
         [](JobProgressReporterHelper& h) {
             // The first report triggers the start, with an empty status because progress carries
             // none; "initial" is not used. The second report must not start the job again.
             h.reportProgress(1, 10);
             h.reportProgress(2, 10);
         },
         {"start job|desc||1|1", "progress job 1/10", "progress job 2/10", "finish job"}},
        {"starts later with status", true,
         [](JobProgressReporterHelper& h) { h.reportStatus("reading"); },
         {"start job|desc|reading|1|1", "status job reading", "finish job"}},
        {"starts later, never reports", true, [](JobProgressReporterHelper&) {}, {}},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        {
            // The inner scope runs the destructor, which sends the finish line, before the calls
            // are compared and while the reporter still exists.
            JobProgressReporterHelper helper(&reporter, "job", "desc", 1, c.startLater, "initial");
            c.reports(helper);
        }
        EXPECT_EQ(reporter.calls, c.expected) << c.name;
    }
}

TEST(JobProgressReporterHelper, WithoutReporterOnlyWarnsOnce)
{
    // A precondition: no reporter may be current, since the helper below takes this value.
    EXPECT_EQ(JobProgressReporter::Current(), nullptr);
    g_warnings.clear();
    // Installed before the helper exists, because its constructor gives the warning, and put back
    // before the check so that later tests log normally.
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    {
        JobProgressReporterHelper helper(JobProgressReporter::Current(), "job", "desc", 0, false);
        helper.reportStatus("x");
        helper.reportProgress(1, 2);
    }
    qInstallMessageHandler(previous);
    // Construction, two reports and destruction together give exactly one warning.
    EXPECT_EQ(g_warnings, QStringList{"JobProgressReporterHelper created with NULL JobProgressReporter"});
}

}  // namespace

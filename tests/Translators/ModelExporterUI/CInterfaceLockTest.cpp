// An export through the exported C functions while another connection holds
// the stream's database exclusively: released within the busy time, the
// export waits and commits; held beyond it, openTransaction is refused with
// the driver's reason. The refusal waits out the whole busy time (a
// minute), so these run apart from the other C-interface tests.

#include "CInterfaceSessions.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace CInterfaceSessions;

namespace {

// Another connection, on a thread of its own, that holds a database
// exclusively from construction until it is released (or until `holdFor`
// has passed, when one is given).
class ExclusiveHolder {
public:
    ExclusiveHolder(const QString& path, std::chrono::milliseconds holdFor = std::chrono::milliseconds::zero())
    {
        thread = std::thread([this, path, holdFor] {
            const QString name = QStringLiteral("exclusive holder");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                QSqlQuery begin(db);
                const bool ok = db.open() && begin.exec(QStringLiteral("BEGIN EXCLUSIVE"));
                std::unique_lock<std::mutex> lock(mutex);
                held = ok;
                started = true;
                changed.notify_all();
                if (holdFor.count() > 0)
                    changed.wait_for(lock, holdFor, [this] { return release; });
                else
                    changed.wait(lock, [this] { return release; });
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                begin = QSqlQuery();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
    ~ExclusiveHolder()
    {
        Release();
        thread.join();
    }
    bool Held() const { return held; }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }

private:
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, held = false, release = false;
};

class CInterfaceLock : public Exports {
protected:
    // Two versions of the stream; the next export continues the second, the
    // stream's newest (a stream takes a new version only on top of it).
    QUuid TwoVersions()
    {
        const Outcome first = Export(QUuid(), [] {
            Object(1, 101);
            Triangle(101, 0, 0);
        });
        const Outcome second = Export(first.version, [] {
            Object(1, 101);
            Triangle(101, 0, 2);
        });
        EXPECT_FALSE(second.version.isNull());
        return second.version;
    }
};

}  // namespace

TEST_F(CInterfaceLock, ALockReleasedWithinTheBusyTimeIsWaitedFor)
{
    const QUuid newest = TwoVersions();
    const int versions = Versions().size();
    Outcome outcome;
    {
        ExclusiveHolder holder(StreamDatabasePath(), std::chrono::milliseconds(1500));
        ASSERT_TRUE(holder.Held());
        outcome = Export(newest, [] {
            Object(1, 101);
            Triangle(101, 0, 3);
        });
    }
    EXPECT_TRUE(outcome.committed);
    EXPECT_FALSE(outcome.version.isNull());
    EXPECT_EQ(Versions().size(), versions + 1);
}

TEST_F(CInterfaceLock, ALockHeldBeyondTheBusyTimeRefusesTheExportWithTheDriversReason)
{
    const QUuid newest = TwoVersions();
    StartSession(newest);
    bool opened = true;
    {
        ExclusiveHolder holder(StreamDatabasePath());
        ASSERT_TRUE(holder.Held());
        opened = openTransaction(kPath);
    }
    EXPECT_FALSE(opened);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QRegularExpression("LoadSceneGraphInfo failed on previous version, reason: "
                                                "LoadSceneGraphInfo\\(\\): .*database is locked")))
        << log.right(800).toStdString();
    EXPECT_FALSE(log.contains("Parameter count mismatch"));
    // Once the lock is gone the same export goes through.
    EXPECT_TRUE(openTransaction(kPath));
    Object(1, 101);
    Triangle(101, 0, 4);
    EXPECT_TRUE(commitTransaction(""));
}

// The set of query threads still starting (the pending-start mask, which keeps Exit
// disabled): filled by the GUI thread when it starts a thread, emptied by the
// threads' start messages, which cross from the query threads to the GUI thread.
//
// The GUI thread adds servers to the view's monitoring (each starts a query thread
// whose share connection takes a random moment before it reports its start),
// restarts and removes them again while their threads may still be starting, and
// asks whether a start is pending, all at once.
#include "StressSupport.h"

#include "base/WindowMessages.h"
#include "base/XMLLog.h"
#include "platform/ShareAccess.h"
#include "servers/RemoteSite.h"
#include "servers/ServerMonitor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <random>
#include <thread>

using namespace stresstest;

namespace {

// A share backend whose connection takes a random moment and then fails, as one
// to a server without shares does; the query thread reports its start after it.
class SlowShares : public ShareAccess {
public:
    int AddConnection(const QString&, const QString&, const QString&) override
    {
        thread_local std::minstd_rand engine(std::random_device {}());
        std::this_thread::sleep_for(std::chrono::microseconds(engine() % 3000));
        return kNoShareClient;
    }
    int CancelConnection(const QString&) override { return 0; }
};

} // namespace

// Guard: ServerMonitor's mailbox lock, under which the query threads' start (and
// every other) message crosses to the GUI thread, where the pending set is kept.
TEST(StartStress, StartsReportedWhileServersComeAndGo)
{
    CXMLLog log;
    std::atomic<bool> visible { true };
    SlowShares shares;
    ServerMonitor monitor(&log, visible);
    QueryTiming timing;
    timing.visibleTickMs = 20;
    timing.hiddenTickMs = 20;
    timing.versionRetryMs = 20;
    monitor.SetQueryTiming(timing);
    int startsHandled = 0;
    QObject::connect(
        &monitor, &ServerMonitor::messageHandled, &monitor, [&startsHandled](uint32_t number, RemoteSite*) {
            if (number == wm::kThreadStarted)
                ++startsHandled;
        });

    Dice dice(47);
    // Nothing listens on these ports: each request is refused at once.
    const quint16 firstPort = testsupport::FreeTcpPort();
    QList<RemoteSite*> watched;
    int started = 0;
    int restarted = 0;
    int removed = 0;
    int sawPending = 0;
    int sawNone = 0;
    const Budget budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(10000));
    while (budget.KeepGoing(
        started >= 150 && removed >= 50 && restarted >= 50 && sawPending > 0 && sawNone > 0)) {
        QCoreApplication::processEvents();
        const int choice = dice.Pick(4);
        if (watched.size() < 6 && choice < 2) {
            auto record = std::make_unique<RemoteSite>(&shares);
            record->SetAddress(QStringLiteral("127.0.0.1"));
            record->port = quint16(firstPort + started % 1000);
            RemoteSite* adopted = monitor.AdoptRecord(std::move(record));
            ASSERT_TRUE(monitor.StartServerThread(adopted));
            watched.append(adopted);
            ++started;
        } else if (!watched.isEmpty() && choice == 2) {
            // An edit: the old thread stops, a new one starts (often while the old
            // one was still starting).
            RemoteSite* record = watched[dice.Pick(int(watched.size()))];
            monitor.StopServerThread(record);
            ASSERT_TRUE(monitor.StartServerThread(record));
            ++started;
            ++restarted;
        } else if (!watched.isEmpty()) {
            // The record goes once its thread has ended.
            monitor.RemoveRecord(watched.takeAt(dice.Pick(int(watched.size()))));
            ++removed;
        }
        Burst(
            [&] {
                if (monitor.AnyStartPending())
                    ++sawPending;
                else
                    ++sawNone;
            },
            std::chrono::microseconds(dice.Pick(1000)));
    }

    EXPECT_GE(started, 150);
    EXPECT_GE(restarted, 50);
    EXPECT_GE(removed, 50);
    EXPECT_GT(sawPending, 0);
    EXPECT_GT(sawNone, 0);
    // Every thread that was started reports its start, stopped or not, and then
    // none is pending: Exit is allowed again.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return startsHandled == started && !monitor.AnyStartPending();
    })) << startsHandled
        << " starts reported of " << started;
    monitor.StopAllThreads();
}

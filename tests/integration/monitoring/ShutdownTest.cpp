// Destroying the server list view (what Exit ends with) while its query threads
// are held in every way a server can hold them: it must return, free what the
// ended threads used, and leave a thread that is still held to free its own block
// and record later without ever reaching the view again.
#include "ViewFixture.h"

#include "platform/ManualResetEvent.h"
#include "platform/ShareAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace monitoringtest;
using stationsim::Endpoint;
using stationsim::Fault;

namespace {

// Counts its own destruction; the count lives outside the record, so it can be
// read after a cut-loose thread has freed the record on its own thread.
class CountedSite : public RemoteSite {
public:
    CountedSite(std::atomic<int>* destroyed, ShareAccess* shares = nullptr)
        : RemoteSite(shares)
        , m_destroyed(destroyed)
    {
    }
    ~CountedSite() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

// Holds every share connection attempt until it is opened, and tells how many
// calls are inside. It must outlive every thread that calls it: a cut-loose thread
// cancels its connection when it frees its record, after the test saw the record go.
class GatedShares : public ShareAccess {
public:
    void Open() { m_open.Set(); }
    int Inside() const { return m_inside.load(); }
    int AddConnection(const QString&, const QString&, const QString&) override
    {
        ++m_inside;
        m_open.Wait(ManualResetEvent::kInfinite);
        --m_inside;
        return NoShareAccess::kNotConnected;
    }
    int CancelConnection(const QString&) override { return 0; }

private:
    ManualResetEvent m_open;
    std::atomic<int> m_inside { 0 };
};

// Polls without an event loop: the view is gone, nothing is left to deliver.
bool PollUntil(const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// A new backend that is never freed, like the program's: the list keeps it
// reachable, so leak checkers do not count it.
GatedShares& KeptShares()
{
    static std::vector<GatedShares*>* kept = new std::vector<GatedShares*>;
    kept->push_back(new GatedShares);
    return *kept->back();
}

class ShutdownTest : public ViewTest {
protected:
    void TearDown() override
    {
        ViewTest::TearDown();
        // A thread cut loose at the view's destruction is still held here; it must
        // have left the backend before the backend goes.
        m_shares.Open();
        PollUntil([&] { return m_shares.Inside() == 0 && m_heldDestroyed.load() == m_heldCount; });
        EXPECT_EQ(m_heldDestroyed.load(), m_heldCount);
    }

    GatedShares& m_shares = KeptShares();
    std::atomic<int> m_heldDestroyed { 0 };
    int m_heldCount = 0;
};

TEST_F(ShutdownTest, DestructionReturnsAndHeldThreadsFreeTheirOwnRecords)
{
    m_view->Monitor().SetShutdownWaitMs(300);
    std::atomic<int> destroyed { 0 };

    stationsim::ServerHandle normal = AddStation("Garnet");
    stationsim::ServerHandle hanging = AddStation("Jasper");
    stationsim::ServerHandle down = AddStation("Basalt");
    stationsim::ServerHandle held = AddStation("Quartz");
    ASSERT_TRUE(down.switchOff());
    RemoteSite* a = Watch(normal, QStringLiteral("Garnet"), 0, std::make_unique<CountedSite>(&destroyed));
    RemoteSite* b = Watch(hanging, QStringLiteral("Jasper"), 0, std::make_unique<CountedSite>(&destroyed));
    Watch(down, QStringLiteral("Basalt"), 0, std::make_unique<CountedSite>(&destroyed));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(a) && IsStandby(b); }));
    hanging.setFault(Endpoint::Any, Fault::hang());
    ASSERT_TRUE(WaitFor([&] { return hanging.hangingCount() >= 1; }));

    // Two threads for the held record: its first thread does not stop in time and
    // a new one is started for it (as after an edit), so both blocks share the
    // record when they are cut loose.
    m_heldCount = 1;
    RemoteSite* site = Watch(
        held, QStringLiteral("Quartz"), 0, std::make_unique<CountedSite>(&m_heldDestroyed, &m_shares));
    ASSERT_TRUE(WaitFor([&] { return m_shares.Inside() == 1; }));
    ASSERT_FALSE(m_view->Monitor().StopServerThread(site));
    ASSERT_TRUE(m_view->Monitor().StartServerThread(site));
    ASSERT_TRUE(WaitFor([&] { return m_shares.Inside() == 2; }));

    m_view.reset(); // returns although two threads are still held in the backend

    EXPECT_EQ(destroyed.load(), 3); // the threads that ended left their records to the view
    EXPECT_EQ(m_heldDestroyed.load(), 0); // still in use by the held threads
    EXPECT_EQ(m_shares.Inside(), 2);

    // Released, the held threads end on their own and free their records; they
    // post nothing (the view is gone: a post would reach freed memory).
    m_shares.Open();
    EXPECT_TRUE(PollUntil([&] { return m_heldDestroyed.load() == 1; }));
    EXPECT_TRUE(PollUntil([&] { return m_shares.Inside() == 0; }));
}

// A thread that ends within the wait is joined and freed by the view, even when it
// is the last one to come back.
TEST_F(ShutdownTest, ThreadReleasedDuringTheWaitIsJoined)
{
    m_view->Monitor().SetShutdownWaitMs(5000);
    stationsim::ServerHandle held = AddStation("Quartz");
    m_heldCount = 1;
    Watch(held, QStringLiteral("Quartz"), 0, std::make_unique<CountedSite>(&m_heldDestroyed, &m_shares));
    ASSERT_TRUE(WaitFor([&] { return m_shares.Inside() == 1; }));

    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_shares.Open();
    });
    m_view.reset();
    opener.join();
    // Freed by the view's destructor itself, not later by a cut-loose thread.
    EXPECT_EQ(m_heldDestroyed.load(), 1);
}

} // namespace

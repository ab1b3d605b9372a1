#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ManualResetEventTest, StaysSetUntilReset)
{
    ManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    // Manual reset: any number of waits pass while it is set.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(ManualResetEvent::kInfinite));
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(10));

    ManualResetEvent initiallySet(true);
    EXPECT_TRUE(initiallySet.IsSet());
}

TEST(ManualResetEventTest, WaitReleasesEveryWaiterWhenSetByAnotherThread)
{
    ManualResetEvent event;
    std::atomic<int> released { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(ManualResetEvent::kInfinite))
                ++released;
        });
    event.Set();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 4);
}

struct WaitAnyCase {
    bool aSet;
    bool bSet;
    int expected;
};

void PrintTo(const WaitAnyCase& c, std::ostream* os)
{
    *os << "a " << c.aSet << ", b " << c.bSet;
}

class WaitAnyStateTest : public ::testing::TestWithParam<WaitAnyCase> { };

TEST_P(WaitAnyStateTest, ReportsWhichEventIsSet)
{
    const WaitAnyCase& c = GetParam();
    ManualResetEvent a(c.aSet), b(c.bSet);
    EXPECT_EQ(ManualResetEvent::WaitAny(a, b, 0), c.expected);
    EXPECT_EQ(ManualResetEvent::WaitAny(a, b, 20), c.expected);
}

INSTANTIATE_TEST_SUITE_P(States, WaitAnyStateTest,
    ::testing::Values(WaitAnyCase { false, false, -1 }, WaitAnyCase { true, false, 0 },
        WaitAnyCase { false, true, 1 }, WaitAnyCase { true, true, 0 }),
    [](const ::testing::TestParamInfo<WaitAnyCase>& info) {
        return std::string(info.param.aSet ? "A" : "a") + (info.param.bSet ? "B" : "b");
    });

TEST(ManualResetEventTest, WaitAnyWakesOnEitherEventFromAnotherThread)
{
    for (int which = 0; which < 2; ++which) {
        ManualResetEvent a, b;
        int result = -2;
        std::thread waiter([&] { result = ManualResetEvent::WaitAny(a, b, ManualResetEvent::kInfinite); });
        (which == 0 ? a : b).Set();
        waiter.join();
        EXPECT_EQ(result, which);
    }
}

// A Set that lands between the waiter's look at the states and its sleep must not be
// lost: with an infinite wait a lost wake-up would hang this test.
TEST(ManualResetEventTest, WaitAnyLosesNoWakeUpUnderRacingSets)
{
    for (int round = 0; round < 2000; ++round) {
        ManualResetEvent stop, wake;
        std::thread setter([&] { (round % 2 ? wake : stop).Set(); });
        const int result = ManualResetEvent::WaitAny(stop, wake, ManualResetEvent::kInfinite);
        setter.join();
        ASSERT_EQ(result, round % 2) << "round " << round;
    }
}

// An event that is set and reset again before the waiter looks does not end the
// wait: it goes on for the rest of its time and then reports the time-out.
TEST(ManualResetEventTest, WaitAnyKeepsWaitingWhenTheEventWasResetAgain)
{
    ManualResetEvent a, b;
    std::atomic<bool> flickered { false };
    std::thread flicker([&] {
        a.Set();
        a.Reset();
        flickered = true;
    });
    flicker.join();
    ASSERT_TRUE(flickered.load());
    EXPECT_EQ(ManualResetEvent::WaitAny(a, b, 30), -1);
    // The events no longer know the finished waiter: setting them touches nothing gone.
    a.Set();
    b.Set();
    EXPECT_EQ(ManualResetEvent::WaitAny(a, b, 0), 0);
}

TEST(ManualResetEventTest, ManyThreadsWaitOnTheSameStopEvent)
{
    ManualResetEvent stop;
    std::vector<std::unique_ptr<ManualResetEvent>> wakes;
    std::vector<std::thread> threads;
    std::atomic<int> stopped { 0 };
    for (int i = 0; i < 6; ++i) {
        wakes.push_back(std::make_unique<ManualResetEvent>());
        ManualResetEvent* wake = wakes.back().get();
        threads.emplace_back([&stop, wake, &stopped] {
            for (;;) {
                const int r = ManualResetEvent::WaitAny(stop, *wake, ManualResetEvent::kInfinite);
                if (r == 0) {
                    ++stopped;
                    return;
                }
                wake->Reset();
            }
        });
    }
    for (int round = 0; round < 50; ++round)
        for (auto& wake : wakes)
            wake->Set();
    stop.Set();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(stopped.load(), 6);
}

} // namespace

// The manual-reset events between several threads: set, reset, look, wait with a
// time-out and wait on two, all at once.
//
// Two threads pass a ball back and forth through a pair of events (each waits on
// its own event and the common stop event); a wake-up that got lost would leave one
// of them waiting until its time-out, which fails the test. Around them, other
// threads keep registering and unregistering as waiters on the same events while
// they set, reset and look at events of their own, so every list and flag of an
// event is touched by several threads while the ball moves.
#include "StressSupport.h"

#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace stresstest;

namespace {

// Long enough never to run out while the ball is merely slow; a lost wake-up waits
// it out and is counted.
constexpr int kBallWaitMs = 2000;

} // namespace

// Guard: ManualResetEvent::m_lock (the set state and the list of WaitAny waiters)
// and each waiter's own lock (its woken flag), in Set, Reset, IsSet, Wait and WaitAny.
TEST(EventStress, SetResetWaitAndWaitOnTwoFromManyThreads)
{
    ManualResetEvent stop;
    ManualResetEvent ping;
    ManualResetEvent pong;
    ManualResetEvent noise[2];
    std::atomic<int> rounds { 0 };
    std::atomic<int> lostWakeUps { 0 };
    std::atomic<int> noiseOps { 0 };

    // The ball: ping wakes the returner, which answers with pong. Each side resets
    // its own event before it answers, so the next throw needs a fresh Set.
    std::thread returner([&] {
        Dice dice(1);
        for (;;) {
            const int woken = dice.OneIn(4) ? (ping.Wait(kBallWaitMs) ? 1 : -1)
                                            : ManualResetEvent::WaitAny(stop, ping, kBallWaitMs);
            if (stop.IsSet())
                return;
            if (woken != 1) {
                ++lostWakeUps;
                continue;
            }
            ping.Reset();
            pong.Set();
        }
    });
    std::thread thrower([&] {
        Dice dice(2);
        while (!stop.IsSet()) {
            ping.Set();
            const int woken = dice.OneIn(4) ? (pong.Wait(kBallWaitMs) ? 1 : -1)
                                            : ManualResetEvent::WaitAny(stop, pong, kBallWaitMs);
            if (stop.IsSet())
                return;
            if (woken != 1) {
                ++lostWakeUps;
                continue;
            }
            pong.Reset();
            ++rounds;
        }
    });

    // Bystanders: wait on the ball's events alongside the players (joining and
    // leaving their waiter lists), and set, reset and look at events of their own.
    std::vector<std::thread> bystanders;
    for (int t = 0; t < 3; ++t) {
        bystanders.emplace_back([&, t] {
            Dice dice(10 + t);
            ManualResetEvent& mine = noise[t % 2];
            ManualResetEvent& other = noise[(t + 1) % 2];
            while (!stop.IsSet()) {
                switch (dice.Pick(7)) {
                case 0:
                    mine.Set();
                    break;
                case 1:
                    other.Reset();
                    break;
                case 2:
                    (void)mine.IsSet();
                    break;
                case 3:
                    (void)other.Wait(dice.Pick(2));
                    break;
                case 4:
                    (void)ManualResetEvent::WaitAny(dice.OneIn(2) ? ping : pong, other, dice.Pick(2));
                    break;
                case 5:
                    (void)ManualResetEvent::WaitAny(mine, other, dice.Pick(2));
                    break;
                default:
                    (void)ManualResetEvent::WaitAny(stop, dice.OneIn(2) ? ping : pong, 0);
                    break;
                }
                ++noiseOps;
            }
        });
    }

    const Budget budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(8000));
    while (budget.KeepGoing(rounds.load() >= 2000 && noiseOps.load() >= 20000))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.Set();
    // The players may be in a plain Wait on their own event: let them see the stop.
    ping.Set();
    pong.Set();
    returner.join();
    thrower.join();
    for (std::thread& bystander : bystanders)
        bystander.join();

    EXPECT_EQ(lostWakeUps.load(), 0);
    EXPECT_GE(rounds.load(), 2000);
    EXPECT_GE(noiseOps.load(), 20000);
}

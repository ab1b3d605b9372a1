#pragma once
// What the thread stress tests share: a budget that keeps a test running until it
// has produced enough overlapping work (and stops it after a ceiling either way),
// and small random choices that every thread makes from its own generator.
//
// Each stress test drives both sides of one piece of shared state at the same time,
// so that a missing guard shows up as a report of ThreadSanitizer. The budget counts
// the overlaps a test has actually seen; a test asserts that it reached them, so a
// run that never overlapped cannot pass as one that found nothing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>

namespace stresstest {

// Call between two rounds of the same accesses on one thread. ThreadSanitizer
// checks an access against the other threads' only when the thread's own clock
// has moved since its last identical access, and it reports a race only while it
// can still find the earlier access in the thread's recent history; a thread that
// repeats the same reads without synchronising gives it neither, and a missing
// guard goes unreported more often than not. A release on an object of the
// calling thread's own moves its clock on and orders nothing with any other thread.
inline void NewEpoch()
{
    thread_local std::atomic<unsigned> own { 0 };
    own.fetch_add(1, std::memory_order_release);
}

class Budget {
public:
    using Clock = std::chrono::steady_clock;

    // Runs for at least minimum, and past it until the test's counts are reached,
    // but never beyond ceiling.
    Budget(std::chrono::milliseconds minimum, std::chrono::milliseconds ceiling)
        : m_start(Clock::now())
        , m_minimum(minimum)
        , m_ceiling(ceiling)
    {
    }

    bool KeepGoing(bool countsReached) const
    {
        const auto spent = Clock::now() - m_start;
        if (spent >= m_ceiling)
            return false;
        return spent < m_minimum || !countsReached;
    }

private:
    Clock::time_point m_start;
    std::chrono::milliseconds m_minimum;
    std::chrono::milliseconds m_ceiling;
};

// Repeats action for about length, as one run of the same accesses that another
// thread's write can land in, not just next to. Each round starts a new epoch.
inline void Burst(
    const std::function<void()>& action, std::chrono::microseconds length = std::chrono::microseconds(1500))
{
    const auto end = Budget::Clock::now() + length;
    do {
        NewEpoch();
        action();
    } while (Budget::Clock::now() < end);
}

// A generator per thread, seeded per test so a failing run can be repeated in kind.
class Dice {
public:
    explicit Dice(uint32_t seed)
        : m_engine(seed)
    {
    }
    // 0 .. count - 1.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_engine); }
    bool OneIn(int count) { return Pick(count) == 0; }

private:
    std::mt19937 m_engine;
};

} // namespace stresstest

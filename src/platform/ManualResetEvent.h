#pragma once
// A manual-reset event: once set it stays set, releasing every waiter, until
// someone resets it. Query threads, refresh workers and check threads use it for
// their stop and wake signals.
//
// Threads. Every member may be called from any thread at any time. WaitAny waits
// on two events at once: the waiting thread registers a private waiter with both
// events before it looks at their states, so a Set that happens between the look
// and the wait still reaches it (no lost wake-up). Lock order: an event's own
// lock may be held while a waiter's lock is taken, never the other way round.
#include <condition_variable>
#include <mutex>
#include <vector>

class ManualResetEvent {
public:
    // Waits without a time limit.
    static constexpr int kInfinite = -1;

    explicit ManualResetEvent(bool initiallySet = false);
    ~ManualResetEvent();
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits until the event is set or timeoutMs has passed (kInfinite: no limit;
    // 0: just looks). True when the event is set.
    bool Wait(int timeoutMs) const;

    // Waits until a or b is set, at most timeoutMs. Returns 0 when a is set, 1 when
    // b is set (a wins when both are), -1 on time-out.
    static int WaitAny(const ManualResetEvent& a, const ManualResetEvent& b, int timeoutMs);

private:
    struct Waiter {
        std::mutex lock;
        std::condition_variable signalled;
        bool woken = false;
    };

    void AddWaiter(Waiter* waiter) const;
    void RemoveWaiter(Waiter* waiter) const;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_set = false;
    // WaitAny callers currently waiting on this event; guarded by m_lock.
    mutable std::vector<Waiter*> m_waiters;
};

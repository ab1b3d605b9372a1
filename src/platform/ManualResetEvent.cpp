#include "platform/ManualResetEvent.h"

#include <algorithm>
#include <chrono>

ManualResetEvent::ManualResetEvent(bool initiallySet)
    : m_set(initiallySet)
{
}

ManualResetEvent::~ManualResetEvent() = default;

void ManualResetEvent::Set()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    m_changed.notify_all();
    // A WaitAny caller registered here stays registered (and so alive) until it
    // has taken m_lock to unregister, which cannot happen while we hold it.
    for (Waiter* waiter : m_waiters) {
        std::lock_guard<std::mutex> waiterGuard(waiter->lock);
        waiter->woken = true;
        waiter->signalled.notify_all();
    }
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_set;
}

bool ManualResetEvent::Wait(int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (timeoutMs < 0) {
        m_changed.wait(guard, [this] { return m_set; });
        return true;
    }
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
}

void ManualResetEvent::AddWaiter(Waiter* waiter) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_waiters.push_back(waiter);
}

void ManualResetEvent::RemoveWaiter(Waiter* waiter) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), waiter), m_waiters.end());
}

int ManualResetEvent::WaitAny(const ManualResetEvent& a, const ManualResetEvent& b, int timeoutMs)
{
    auto which = [&a, &b]() { return a.IsSet() ? 0 : (b.IsSet() ? 1 : -1); };
    if (timeoutMs == 0)
        return which();

    Waiter waiter;
    // Register first, look second: a Set after the look finds the waiter and wakes it.
    a.AddWaiter(&waiter);
    b.AddWaiter(&waiter);
    int result = which();
    if (result < 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // A Set may also have woken us for an event that was reset again before we
        // looked; then we go back to waiting for what is left of the time.
        while (result < 0) {
            {
                std::unique_lock<std::mutex> guard(waiter.lock);
                if (timeoutMs < 0) {
                    waiter.signalled.wait(guard, [&waiter] { return waiter.woken; });
                } else if (!waiter.signalled.wait_until(
                               guard, deadline, [&waiter] { return waiter.woken; })) {
                    break;
                }
                waiter.woken = false;
            }
            result = which();
        }
        if (result < 0)
            result = which(); // set just as the time ran out
    }
    // Unregistering takes each event's lock, so no Set is still touching the waiter
    // when it goes out of scope.
    a.RemoveWaiter(&waiter);
    b.RemoveWaiter(&waiter);
    return result;
}

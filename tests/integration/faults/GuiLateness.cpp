#include "GuiLateness.h"

#include <algorithm>

GuiLateness::GuiLateness()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &GuiLateness::OnTimeout);
}

void GuiLateness::Start()
{
    m_worstMs = 0;
    m_clock.start();
    m_last = 0;
    m_timer.start();
}

void GuiLateness::Stop()
{
    // The time since the last run counts too: a thread still blocked now was late.
    OnTimeout();
    m_timer.stop();
}

void GuiLateness::OnTimeout()
{
    const qint64 now = m_clock.elapsed();
    m_worstMs = std::max(m_worstMs, now - m_last - kPeriodMs);
    m_last = now;
}

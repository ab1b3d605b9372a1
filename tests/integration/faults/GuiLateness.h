#pragma once
// How long the GUI thread kept its event loop waiting: a timer due every 10 ms
// notes how late each of its runs comes. A run that comes 800 ms late means the
// thread was busy (blocked) for about that long. Nested event loops (dialogs,
// message boxes) run the timer too, so time spent in them does not count.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class GuiLateness : public QObject {
public:
    static constexpr int kPeriodMs = 10;

    GuiLateness();
    void Start();
    void Stop();
    // The worst lateness seen since Start, in milliseconds.
    qint64 WorstMs() const { return m_worstMs; }

private:
    void OnTimeout();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worstMs = 0;
};

#pragma once
// A private X display for bench/run: Xvfb with a tray host (trayer), and one
// connection of our own that watches the root window for top-level windows
// being mapped and unmapped (no window manager runs, so every top-level window is
// a child of the root).
#include "Child.h"

#include <chrono>
#include <string>

// An X window id (Xlib stays out of this header: its macros clash with Qt's).
using XWindow = unsigned long;
struct _XDisplay;
union _XEvent;

class XSession {
public:
    using Clock = std::chrono::steady_clock;

    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb on a free display and trayer on it, and waits until the tray is
    // there (its selection has an owner). logDir receives their output.
    bool Start(const std::string& logDir, std::string& error);
    const std::string& DisplayName() const { return m_displayName; }

    // Forgets every event received so far.
    void Drain();
    // Waits for a top-level window named title to be mapped; its id and the time
    // the notice arrived. False on time-out.
    bool WaitMapped(
        const std::string& title, std::chrono::milliseconds timeout, XWindow& window, Clock::time_point& at);
    // Waits for any top-level window other than `except` to be mapped (a dialog).
    bool WaitOtherMapped(XWindow except, std::chrono::milliseconds timeout, XWindow& window);
    // Waits for window to be unmapped or destroyed.
    bool WaitUnmapped(XWindow window, std::chrono::milliseconds timeout, Clock::time_point& at);
    // Position and size of a top-level window on the screen.
    bool Geometry(XWindow window, int& x, int& y, int& width, int& height);
    // Asks the window to close, as a window manager's close button does.
    void RequestClose(XWindow window);

private:
    bool NextEvent(_XEvent& event, Clock::time_point deadline);
    std::string WindowName(XWindow window);

    Child m_xvfb;
    Child m_trayer;
    std::string m_displayName;
    _XDisplay* m_display = nullptr;
};

/*
 * Runs a private X server and tray host, and keeps one Xlib connection that receives map, unmap
 * and destroy notices for children of the root window. Start must succeed before any other call,
 * since the other methods use m_display. The Wait methods all read the same event queue through
 * NextEvent and drop every event that does not match, so a notice consumed by one wait is gone for
 * the next. Drain clears the backlog before a measurement. The destructor closes the connection,
 * then stops trayer, then Xvfb.
 */
#include "XSession.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// XSetErrorHandler installs this for every Xlib connection in the process, not just this one.
int IgnoreXErrors(Display*, XErrorEvent*)
{
    // A window may be gone by the time we ask about it; that is no failure here.
    return 0;
}

} // namespace

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
    // The tray host goes before the display it draws on.
    m_trayer.Stop();
    m_xvfb.Stop();
}

bool XSession::Start(const std::string& logDir, std::string& error)
{
    // Xvfb picks a free display number and writes it to this pipe once it accepts
    // connections.
    int ready[2];
    // Xvfb is given the write end's number through -displayfd; the read end stays here.
    if (pipe(ready) != 0) {
        error = "no pipe";
        return false;
    }
    const std::string fd = std::to_string(ready[1]);
    const bool started = m_xvfb.Start({ "Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten",
                                          "tcp", "-nolisten", "unix", "-ac" },
        {}, logDir + "/xvfb.log", ready[1]);
    // With this copy closed, read returns 0 once no process holds the write end, which ends the
    // loop below instead of waiting out the deadline.
    close(ready[1]);
    if (!started) {
        close(ready[0]);
        error = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    std::string number;
    pollfd wait { ready[0], POLLIN, 0 };
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    char c = 0;
    // Reads one byte at a time, in 100 ms polls for up to 20 s, until a newline or end of file.
    // For example "1\n" gives number "1" and the display ":1".
    while (Clock::now() < deadline) {
        if (poll(&wait, 1, 100) <= 0)
            continue;
        if (read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        error = "Xvfb did not report its display";
        return false;
    }
    m_displayName = ":" + number;
    // setenv changes this process's environment, which processes started from it afterwards
    // inherit by default.
    setenv("DISPLAY", m_displayName.c_str(), 1);
    // Installed before the connection opens, so errors on it are ignored from the start.
    XSetErrorHandler(IgnoreXErrors);
    m_display = XOpenDisplay(m_displayName.c_str());
    if (!m_display) {
        error = "cannot connect to " + m_displayName;
        return false;
    }
    // With no window manager, SubstructureNotify on the root reports the map, unmap and destroy of
    // every top-level window. The flush sends the selection at once, before trayer starts.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XFlush(m_display);

    if (!m_trayer.Start({ "trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                            "200", "--height", "32", "--SetDockType", "true", "--transparent", "true",
                            "--alpha", "0", "--tint", "0x808080" },
            {}, logDir + "/trayer.log")) {
        error = "trayer did not start (is the trayer package installed?)";
        return false;
    }
    const Atom tray = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
    // 200 tries 50 ms apart give the tray host about 10 s. Drain then drops trayer's own window
    // notices, so later waits start clean.
    for (int i = 0; i < 200; ++i) {
        if (XGetSelectionOwner(m_display, tray) != None) {
            Drain();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "the tray host did not take the tray";
    return false;
}

void XSession::Drain()
{
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
}

bool XSession::NextEvent(_XEvent& event, Clock::time_point deadline)
{
    for (;;) {
        // Events Xlib has already read sit in its queue, where poll on the socket cannot see them,
        // so the queue is checked first.
        if (XPending(m_display)) {
            XNextEvent(m_display, &event);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait { ConnectionNumber(m_display), POLLIN, 0 };
        // Waits at most 100 ms at a time, then checks the queue and the deadline again; with 250
        // ms left the waits are 100, 100 and 50 ms.
        poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

std::string XSession::WindowName(Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // Asks for up to 256 32-bit units (1024 bytes) of WM_NAME. A name stored in other than 8-bit
    // format comes back empty, as does a window whose query fails.
    if (XGetWindowProperty(m_display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format,
            &count, &after, &data)
            == Success
        && data) {
        if (format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name;
}

bool XSession::WaitMapped(
    const std::string& title, std::chrono::milliseconds timeout, Window& window, Clock::time_point& at)
{
    const auto deadline = Clock::now() + timeout;
    XEvent event;
    while (NextEvent(event, deadline)) {
        // Override-redirect windows such as menus and tooltips are skipped; every other map, named
        // or not, is consumed.
        if (event.type != MapNotify || event.xmap.override_redirect)
            continue;
        // at is set for each map before the name is checked. On success it holds the arrival of
        // the matching notice; on time-out it holds that of the last unmatched one.
        at = Clock::now();
        if (WindowName(event.xmap.window) == title) {
            window = event.xmap.window;
            return true;
        }
    }
    return false;
}

bool XSession::WaitOtherMapped(Window except, std::chrono::milliseconds timeout, Window& window)
{
    const auto deadline = Clock::now() + timeout;
    XEvent event;
    while (NextEvent(event, deadline)) {
        // The first top-level map of any window other than except wins, whatever its name.
        if (event.type == MapNotify && !event.xmap.override_redirect && event.xmap.window != except) {
            window = event.xmap.window;
            return true;
        }
    }
    return false;
}

bool XSession::WaitUnmapped(Window window, std::chrono::milliseconds timeout, Clock::time_point& at)
{
    const auto deadline = Clock::now() + timeout;
    XEvent event;
    while (NextEvent(event, deadline)) {
        // A destroy notice also ends the wait, so a window that disappears without an unmap notice
        // arriving here still counts as gone.
        if ((event.type == UnmapNotify && event.xunmap.window == window)
            || (event.type == DestroyNotify && event.xdestroywindow.window == window)) {
            at = Clock::now();
            return true;
        }
    }
    return false;
}

bool XSession::Geometry(Window window, int& x, int& y, int& width, int& height)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    Window child = None;
    // Translating the window's origin (0, 0) into root coordinates gives its screen position;
    // width and height come from the attributes.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
    return true;
}

void XSession::RequestClose(Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // WM_PROTOCOLS carrying WM_DELETE_WINDOW in the first data word is the ICCCM request to close
    // a window.
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. The flush
    // sends it now rather than with the next request.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
}

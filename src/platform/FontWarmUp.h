#pragma once
// The desktop's font configuration (every configuration file parsed, the font
// caches mapped) costs a few milliseconds the first time any text is measured,
// and the main window measures text before it can be shown. FontWarmUp does that
// loading on a thread of its own while the application object connects to the
// display, so the first window appears sooner on a machine with more than one core.
//
// Start it before the application object is made and Join() it before the first
// widget. The font library may be used from several threads at once (its default
// configuration is set once, atomically); the join makes the loading finished,
// and visible to the GUI thread, before any widget measures text.
#include <thread>

class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Waits for the loading to end; later calls return at once.
    void Join();

private:
    std::thread m_thread;
};

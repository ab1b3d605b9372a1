#pragma once
// A virtual X display (Xvfb) for the tests of this executable, started before
// main() so that the test application already opens its windows on it: DISPLAY
// and QT_QPA_PLATFORM=xcb are set when it runs. Without Xvfb the tests stay on
// the offscreen platform and those that need a display skip.
namespace virtualdisplay {

// Whether the display is up and this process uses it.
bool Running();

} // namespace virtualdisplay

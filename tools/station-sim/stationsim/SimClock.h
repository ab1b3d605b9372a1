#pragma once
// Simulated time. Task progress and every time stamp the service reports run
// on this clock, which moves only when told to: by a test (advance) or by the
// real-time ticker of the simulator (the demo).
#include <atomic>
#include <cstdint>
#include <string>

namespace stationsim {

class SimClock {
public:
    explicit SimClock(int64_t startEpochSeconds)
        : millis_(startEpochSeconds * 1000)
    {
    }

    // Readers on any thread; the value is one atomic, so no lock is needed.
    int64_t nowSeconds() const { return millis_.load() / 1000; }
    int64_t nowMillis() const { return millis_.load(); }
    void advanceMillis(int64_t ms) { millis_.fetch_add(ms); }

private:
    std::atomic<int64_t> millis_;
};

// The C library's asctime layout without its line feed, in UTC:
// "Mon Jul 26 09:05:33 2010" (the day is right-aligned in three columns).
std::string AscTime(int64_t epochSeconds);

// Hour and minute of the day (UTC) of a simulated time.
void TimeOfDay(int64_t epochSeconds, int& hour, int& minute);

// The default start of simulated time: Mon Jul 26 09:05:33 2010 UTC.
constexpr int64_t kDefaultStartEpoch = 1280135133;

} // namespace stationsim

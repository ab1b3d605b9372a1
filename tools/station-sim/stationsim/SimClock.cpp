/*
 * Converts simulated epoch seconds to UTC calendar fields with gmtime_r, either as an
 * asctime-style string or as hour and minute.
 */
#include "stationsim/SimClock.h"

#include <cstdio>
#include <ctime>

namespace stationsim {

std::string AscTime(int64_t epochSeconds)
{
    static const char* const kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const kMonths[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::time_t t = std::time_t(epochSeconds);
    std::tm tm {};
    gmtime_r(&t, &tm); // reentrant: connection threads format dates concurrently
    char buf[64];
    // The modulo keeps the table indexes in range; %3d right-aligns the day and %.2d pads the time
    // fields to two digits.
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7],
        kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
    return buf;
}

void TimeOfDay(int64_t epochSeconds, int& hour, int& minute)
{
    std::time_t t = std::time_t(epochSeconds);
    std::tm tm {};
    gmtime_r(&t, &tm);
    hour = tm.tm_hour;
    minute = tm.tm_min;
}

} // namespace stationsim

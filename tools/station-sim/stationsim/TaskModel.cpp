/*
 * Models a station's tasks in three lists: run, pause and finish. make builds a task from a spec
 * and add files it. advance moves the run list forward in simulated time, handing out running
 * slots, honoring the enable state and time schedule, and scaling rates to the service-wide
 * limits. Tasks that complete move to the finish list and leave an event. format turns a list into
 * quoted comma-separated lines whose columns depend on the list and the version dialect, and
 * diagnostic builds a per-task text report; the number, rate and time-left helpers serve both.
 */
#include "stationsim/TaskModel.h"

#include "stationsim/SimClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace stationsim {

Dialect DialectOf(const std::string& version)
{
    // Only these exact strings select a dialect; anything else, including "none", is Other.
    if (version == "0.0")
        return Dialect::V00;
    if (version == "1.0")
        return Dialect::V10;
    if (version == "0.5")
        return Dialect::V05;
    return Dialect::Other;
}

std::string FormatNumber(double value, int decimals)
{
    char buf[64];
    // Fixed decimals with rounding: 1.5 with 2 decimals gives "1.50".
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string FormatRateWithUnit(double kb)
{
    // Under 1 KB the rate is shown as whole bytes, rounded down: 0.5 KB gives "512 Byte". From
    // 1024 KB it switches to MB: 1536 is shown as 1.5 MB.
    if (kb < 1.0)
        return FormatNumber(std::floor(kb * 1024.0), 0) + " Byte";
    if (kb >= 1024.0)
        return FormatNumber(kb / 1024.0) + " MB";
    return FormatNumber(kb) + " KB";
}

std::string FormatTimeLeft(double remainingMB, double rateKB)
{
    // With no rate the time left is unknown, so a placeholder is shown.
    if (rateKB <= 0)
        return "--:--:--";
    // MB are converted to KB and divided by KB/s. For example, 10 MB at 512 KB/s gives 20 s,
    // printed " 0:00:20". The cap keeps the cast in range, and hours can grow past two digits.
    double secs = std::max(0.0, remainingMB * 1024.0 / rateKB);
    unsigned long s = secs > 4e9 ? 4000000000ul : (unsigned long)secs;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2lu:%02lu:%02lu", s / 3600, (s % 3600) / 60, s % 60);
    return buf;
}

std::vector<Task>& TaskBook::list(ListKind kind)
{
    switch (kind) {
    case ListKind::Run:
        return run_;
    case ListKind::Pause:
        return pause_;
    case ListKind::Finish:
        return finish_;
    }
    // Reached only for a value outside the three kinds.
    return run_;
}

const std::vector<Task>& TaskBook::list(ListKind kind) const
{
    return const_cast<TaskBook*>(this)->list(kind);
}

int TaskBook::total() const
{
    return int(run_.size() + pause_.size() + finish_.size());
}

Task TaskBook::make(const TaskSpec& newTask, ListKind kind, int64_t now, const std::string& defaultShare)
{
    Task t;
    // The id is taken even if the task is never added.
    t.id = nextId_++;
    t.name = newTask.name;
    t.torrent = newTask.torrent;
    if (!t.torrent)
        t.url = newTask.name;
    // An empty save path falls back to the default share, e.g. "/public".
    t.saveTo = newTask.saveTo.empty() ? "/" + defaultShare : newTask.saveTo;
    // The size has a floor of 0.001 MB, and the percent is clamped to 0..100, so 150 gives 100. A
    // finished-list task is always fully done, whatever its percent.
    t.sizeMB = std::max(0.001, newTask.sizeMB);
    double percent = std::min(100.0, std::max(0.0, newTask.percent));
    t.doneMB = kind == ListKind::Finish ? t.sizeMB : t.sizeMB * percent / 100.0;
    t.uploadedMB = newTask.uploadedMB;
    t.nominalRateKB = std::max(0.0, newTask.rateKB);
    t.nominalUpKB = std::max(0.0, newTask.upRateKB);
    t.seeds = t.torrent ? newTask.seeds : 0;
    t.peers = t.torrent ? newTask.peers : 0;
    t.shareTimeHours = newTask.shareTimeHours;
    t.dht = newTask.dht;
    // A zero start or finish time in the spec means "now".
    t.startTime = newTask.startTime ? newTask.startTime : now;
    t.finishTime = kind == ListKind::Finish ? (newTask.finishTime ? newTask.finishTime : now) : 0;
    t.identity = newTask.name;
    t.diagnostic = newTask.diagnostic;
    // A Run task's status is provisional; the next advance replaces it.
    t.status = kind == ListKind::Run ? "Queued" : kind == ListKind::Pause ? "Paused" : "Finished";
    return t;
}

bool TaskBook::hasActive(const std::string& identity) const
{
    // Only run and paused tasks count; a finished task with the same identity does not.
    for (const auto* l : { &run_, &pause_ })
        for (const auto& t : *l)
            if (t.identity == identity)
                return true;
    return false;
}

namespace {

bool InPeriod(int hour, int minute, int sh, int sm, int eh, int em)
{
    // Times are minutes since midnight, and the end is excluded. Equal start and end make an empty
    // period.
    int now = hour * 60 + minute, start = sh * 60 + sm, end = eh * 60 + em;
    if (start <= end)
        return now >= start && now < end;
    // For 22:00–06:00, 23:30 (1410 ≥ 1320) and 05:59 (359 < 360) fall inside, but 06:00 does not.
    return now >= start || now < end; // a period that runs over midnight
}

bool ScheduleAllows(const ServiceSettings& s, int64_t now)
{
    // The schedule restricts only when downloadType is 2; then either enabled period allows.
    if (s.downloadType != 2)
        return true;
    int hour = 0, minute = 0;
    TimeOfDay(now, hour, minute);
    return (s.s1 && InPeriod(hour, minute, s.s1StartHour, s.s1StartMin, s.s1EndHour, s.s1EndMin))
        || (s.s2 && InPeriod(hour, minute, s.s2StartHour, s.s2StartMin, s.s2EndHour, s.s2EndMin));
}

double Jitter(std::mt19937& rng, double lo, double hi)
{
    // Uniform in [lo, hi).
    return lo + (hi - lo) * std::generate_canonical<double, 32>(rng);
}

// Seeds and peers wander a little each second, as swarms do.
void Wander(int& value, std::mt19937& rng, int ceiling)
{
    // Steps by -1, 0 or +1, kept within 0..ceiling.
    int step = int(rng() % 3) - 1;
    value = std::max(0, std::min(ceiling, value + step));
}

} // namespace

void TaskBook::advance(double dt, int64_t now, const ServiceSettings& settings, bool enabled,
    std::mt19937& rng, std::vector<std::string>& events)
{
    // Paused tasks always report zero rates.
    for (auto& t : pause_) {
        t.downRateKB = 0;
        t.upRateKB = 0;
    }
    // A blocked task takes no slot. It shows Stopped when the service is disabled and Waiting when
    // the schedule forbids it.
    const bool allowed = enabled && ScheduleAllows(settings, now);
    // At least one slot exists even when maxRunning is 0 or negative. Slots go in list order: with
    // maxRunning 2 and three running tasks, the third stays Queued.
    int slots = std::max(1, settings.maxRunning);
    double totalDown = 0, totalUp = 0;
    for (auto& t : run_) {
        t.downRateKB = 0;
        t.upRateKB = 0;
        if (!allowed) {
            t.status = enabled ? "Waiting" : "Stopped";
            continue;
        }
        if (slots == 0) {
            t.status = "Queued";
            continue;
        }
        --slots;
        // A connecting task holds a slot but makes no progress. It downloads on the first step
        // after connectingLeft drops to zero or below.
        if (t.connectingLeft > 0) {
            t.status = "Connecting";
            t.connectingLeft -= dt;
            continue;
        }
        t.status = "Downloading";
        // The download rate varies ±20% of nominal each step; only torrents upload, varying ±30%.
        t.downRateKB = t.nominalRateKB * Jitter(rng, 0.8, 1.2);
        if (t.torrent) {
            t.upRateKB = t.nominalUpKB * Jitter(rng, 0.7, 1.3);
            Wander(t.seeds, rng, 200);
            Wander(t.peers, rng, 400);
        }
        totalDown += t.downRateKB;
        totalUp += t.upRateKB;
    }
    // The service's rate limits hold for the sum of its tasks.
    double downScale = settings.maxDownloadRate > 0 && totalDown > settings.maxDownloadRate
        ? settings.maxDownloadRate / totalDown
        : 1.0;
    double upScale = settings.maxUploadRate > 0 && totalUp > settings.maxUploadRate
        ? settings.maxUploadRate / totalUp
        : 1.0;
    std::vector<size_t> finished;
    for (size_t i = 0; i < run_.size(); ++i) {
        Task& t = run_[i];
        t.downRateKB *= downScale;
        t.upRateKB *= upScale;
        // KB/s times seconds over 1024 gives MB: 512 KB/s for 1 s adds 0.5 MB.
        t.doneMB += t.downRateKB * dt / 1024.0;
        t.uploadedMB += t.upRateKB * dt / 1024.0;
        // Indices are only collected here; removal happens afterwards so the loop's indices stay
        // valid.
        if (t.doneMB >= t.sizeMB) {
            t.doneMB = t.sizeMB;
            finished.push_back(i);
        }
    }
    // Erasing from the back keeps the earlier indices valid. Tasks finishing in the same step land
    // in the finish list in reverse run order.
    for (size_t k = finished.size(); k-- > 0;) {
        Task t = std::move(run_[finished[k]]);
        run_.erase(run_.begin() + long(finished[k]));
        t.downRateKB = 0;
        t.upRateKB = 0;
        // Station copies this event into its timestamped event log.
        t.finishTime = now;
        t.status = "Finished";
        events.push_back("finished: " + t.name);
        finish_.push_back(std::move(t));
    }
}

namespace {

// A field cannot carry a double quote or a line end: the list format has no
// escape for them.
std::string Clean(std::string s)
{
    // Quotes become apostrophes and line ends become spaces.
    for (char& c : s) {
        if (c == '"')
            c = '\'';
        else if (c == '\n' || c == '\r')
            c = ' ';
    }
    return s;
}

std::string Line(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        // Every field is quoted: {"a", "b\"c"} gives "a","b'c" and a newline.
        line += '"' + Clean(fields[i]) + '"';
    }
    return line + "\n";
}

std::string ShareTimeText(const Task& t)
{
    // Non-torrent tasks show "-".
    return t.torrent ? std::to_string(t.shareTimeHours) : "-";
}

std::string DhtText(const Task& t)
{
    if (!t.torrent)
        return "-";
    return t.dht ? "Enable" : "Disable";
}

std::string SeedPeer(const Task& t)
{
    return std::to_string(t.seeds) + " / " + std::to_string(t.peers);
}

std::string ShareRate(const Task& t)
{
    // Uploaded over downloaded: 5 MB up on 10 MB done gives "0.50"; it is 0 when nothing is done.
    return FormatNumber(t.doneMB > 0 ? t.uploadedMB / t.doneMB : 0.0, 2);
}

} // namespace

// One line per task, in list order. A V00 run line has 7 fields, with the raw rate before the
// percent and seeds and peers apart. V05 has 8, with unit-bearing rates and time left. V10 and
// Other have 10, adding share ratio and DHT. Paused lines gain DHT only for V10 and Other, and
// finished lines are the same in every dialect.
std::string TaskBook::format(ListKind kind, Dialect dialect) const
{
    std::string body;
    for (const Task& t : list(kind)) {
        const std::string size = FormatNumber(t.sizeMB);
        const std::string percent = FormatNumber(t.percent());
        switch (kind) {
        case ListKind::Run:
            if (dialect == Dialect::V00) {
                body += Line({ t.name, t.status, size, FormatNumber(t.downRateKB), percent,
                    std::to_string(t.seeds), std::to_string(t.peers) });
            } else if (dialect == Dialect::V05) {
                body += Line({ t.name, t.status, size, percent, FormatRateWithUnit(t.downRateKB),
                    FormatRateWithUnit(t.upRateKB), SeedPeer(t),
                    FormatTimeLeft(t.sizeMB - t.doneMB, t.downRateKB) });
            } else {
                body += Line({ t.name, t.status, size, percent, FormatNumber(t.downRateKB),
                    FormatNumber(t.upRateKB), SeedPeer(t), FormatTimeLeft(t.sizeMB - t.doneMB, t.downRateKB),
                    ShareRate(t), DhtText(t) });
            }
            break;
        case ListKind::Pause: {
            std::vector<std::string> fields = { t.name, size, percent, FormatNumber(t.doneMB),
                FormatNumber(t.uploadedMB), ShareTimeText(t), AscTime(t.startTime) };
            if (dialect == Dialect::V10 || dialect == Dialect::Other)
                fields.push_back(DhtText(t));
            body += Line(fields);
            break;
        }
        case ListKind::Finish:
            body += Line({ t.name, size, AscTime(t.finishTime), FormatNumber(t.doneMB),
                FormatNumber(t.uploadedMB), ShareTimeText(t), AscTime(t.startTime) });
            break;
        }
    }
    return body;
}

std::string TaskBook::diagnostic(const Task& t, ListKind kind) const
{
    // Text given in the spec replaces the generated report entirely.
    if (!t.diagnostic.empty())
        return t.diagnostic;
    std::string text = "Task: " + t.name + "\n";
    text += "State: " + t.status + ", " + FormatNumber(t.percent()) + "% (" + FormatNumber(t.doneMB) + " of "
        + FormatNumber(t.sizeMB) + " MB)\n";
    text += "Save to: " + t.saveTo + "\n";
    text += "Started: " + AscTime(t.startTime) + "\n";
    if (kind == ListKind::Finish)
        text += "Finished: " + AscTime(t.finishTime) + "\n";
    if (t.torrent) {
        text += "Peers: " + std::to_string(t.seeds) + " seeds, " + std::to_string(t.peers) + " peers; DHT "
            + (t.dht ? "on" : "off") + "; sharing " + std::to_string(t.shareTimeHours)
            + " hr after completion\n";
        // The tracker line depends on whether any seeds or peers are known.
        text += t.peers + t.seeds > 0 ? "Tracker: announce succeeded\n" : "Tracker: no peers yet, retrying\n";
    } else {
        text += "Source: " + t.url + (t.sourceUser.empty() ? "" : " (login " + t.sourceUser + ")") + "\n";
        // Only a running task that is downloading reports a partial-content reply.
        text += kind == ListKind::Run && t.status == "Downloading" ? "Server: 206 Partial Content\n"
                                                                   : "Server: connection idle\n";
    }
    return text;
}

} // namespace stationsim

// bench/run's measuring half (the script builds, then runs this in a private
// network namespace): every benchmark of the program, measured against a floor,
// printed as one table.
//
// Tarn runs as a user runs it: the installed program, under a private X display
// with a tray host, against the station simulator (in this process, on the wall
// clock) with N stored servers in a fresh profile. Beside it the floor
// (bench_floor, a bare Qt main window) is started, measured and ended the same
// way, so that figures come with a ratio to what any Qt program costs here.
// The other figures come from the benchmark programs beside this one, run under
// the same display; they print "figure NAME VALUE" lines.
//
//   bench_run [--quick] [--only PARTS] [--bin DIR] [--out DIR]
//
// PARTS: a comma-separated choice of start, idle, exit, benches (default all).
#include "BenchStation.h"
#include "Child.h"
#include "Table.h"
#include "TarnInstall.h"
#include "XSession.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The station is started with this many servers. CheckCadence works per server for any count, but
// the threads row's label names 10.
constexpr int kServers = 10;
// Gives the probe period in CheckCadence: (3 + 1) ticks, i.e. 4 s shown and 40 s hidden.
constexpr int kRefreshTime = 3; // ticks between status probes, the profile's default
// Seconds after the start at which Launch samples VmRSS.
constexpr double kRssAfterS = 5.0;

// The defaults are the full run; main's --quick branch overwrites the counts and windows with
// shorter ones.
struct Options {
    bool quick = false;
    std::string bin; // the built programs
    std::string out; // logs and the installation
    // Phases; the quick run shortens every one.
    std::string only; // parts to run; empty: all
    int startRuns = 5;
    int exitRuns = 3;
    double settleS = 15; // from start to the first idle window
    double shownWindowS = 45;
    double hiddenWindowS = 80; // two status probes of every server
    int aborts = 1000;
    int changes = 100;
    // Passed to bench_serverlist as they stand, after the program path.
    std::vector<std::string> serverListArgs { "20", "--servers", "200", "--hidden", "30" };
};

// Both sides get commas around them so only whole names match. With only "start,exit",
// ",start,exit," contains ",exit," but no search for ",ex," would succeed.
bool Wanted(const Options& options, const std::string& part)
{
    auto named = [&](const std::string& p) {
        return ("," + options.only + ",").find("," + p + ",") != std::string::npos;
    };
    // "idle" stands for both of its halves.
    return options.only.empty() || named(part) || ((part == "shown" || part == "hidden") && named("idle"));
}

// hidden is 0 or 1, as main's loops count it.
bool WantedIdle(const Options& options, int hidden)
{
    return Wanted(options, hidden ? "hidden" : "shown");
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void SleepUntil(Clock::time_point t)
{
    std::this_thread::sleep_until(t);
}

// format must hold exactly one %s. Calls with nothing to add pass a format ending in "%s\n", which
// then prints the empty text.
void Note(const char* format, const std::string& text = std::string())
{
    std::fprintf(stderr, format, text.c_str());
    std::fflush(stderr);
}

// The 1, 5 and 15 minute load averages, or "?" when they cannot be read.
std::string LoadText()
{
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "?";
    return Fixed(load[0], 2) + " " + Fixed(load[1], 2) + " " + Fixed(load[2], 2);
}

// One program as bench/run starts it: Tarn (the installed copy) or the floor.
struct Program {
    // argv gives the command line for a shown or hidden ("/min") start. prepare is called right
    // before each start and returns the variables to set for it.
    std::string name; // "Tarn" or "floor"
    std::string title; // its main window's title
    std::function<std::vector<std::string>(bool hidden)> argv;
    std::function<std::map<std::string, std::string>(bool hidden, int dropArea)> prepare;
};

struct StartSample {
    // -1 and 0 mark values not measured; keepStart keeps only mapMs >= 0 and rssKb > 0.
    double mapMs = -1;
    long rssKb = -1;
    XWindow window = 0;
};

// Starts the program and waits for its main window (unless hidden) and for the
// memory sample 5 s after the start.
bool Launch(XSession& x, Child& child, const Program& program, bool hidden, int dropArea,
    const std::string& log, StartSample& sample)
{
    // prepare runs before the spawn, so whatever it writes is in place when the program starts.
    const std::map<std::string, std::string> env = program.prepare(hidden, dropArea);
    x.Drain();
    if (!child.Start(program.argv(hidden), env, log)) {
        Note("bench_run: %s did not start\n", program.name);
        return false;
    }
    // A hidden start waits for no window, so mapMs stays -1 and window 0.
    if (!hidden) {
        Clock::time_point at;
        if (!x.WaitMapped(program.title, seconds(30), sample.window, at)) {
            Note("bench_run: the main window of %s was never mapped\n", program.name);
            return false;
        }
        sample.mapMs = Ms(at - child.Started());
    }
    // Always Started() plus 5000 ms. If mapping took longer, sleep_until returns at once and the
    // sample comes later than 5 s.
    SleepUntil(child.Started() + milliseconds(static_cast<int>(kRssAfterS * 1000)));
    sample.rssKb = child.RssKb();
    return true;
}

struct IdleSample {
    double cpuMs = 0; // over the window
    double guiCpuMs = 0; // of which the GUI (main) thread
    double windowS = 0;
    int threads = 0;
    long rssKb = 0;
    std::vector<BenchStation::Counts> requests;
};

// After the program has settled: CPU time and the servers' requests over a window.
void MeasureIdle(
    Child& child, BenchStation& station, const Options& options, double windowS, IdleSample& sample)
{
    // The settle time counts from the start, so Launch's 5 s wait is part of the 15 s (12 with
    // --quick).
    SleepUntil(child.Started() + milliseconds(static_cast<int>(options.settleS * 1000)));
    // The mark is set just before the CPU baselines, so requests and CPU time cover nearly the
    // same span.
    station.Mark();
    const double cpu0 = child.CpuMs();
    const double gui0 = child.MainThreadCpuMs();
    const auto t0 = Clock::now();
    SleepUntil(t0 + milliseconds(static_cast<int>(windowS * 1000)));
    sample.cpuMs = child.CpuMs() - cpu0;
    sample.guiCpuMs = child.MainThreadCpuMs() - gui0;
    // The window as it actually lasted, since sleep_until may overrun; CheckCadence and the
    // per-30-s rates divide by this.
    sample.windowS = Ms(Clock::now() - t0) / 1000.0;
    sample.requests = station.SinceMark();
    // Threads and RSS are taken at the window's end.
    sample.threads = child.Threads();
    sample.rssKb = child.RssKb();
}

// The expected cadence: a status probe every refresh time + 1 ticks of 1 s
// (shown) or 10 s (hidden); the shown list every second; every other list every
// 300 s. Checks each server's count of each request kind in the window against
// it (a periodic request lands floor(W/P) or one more times in a window of W
// seconds; one fewer allows for each wait starting after the previous request),
// and counts 401 answers and requests of any other kind.
struct CadenceCheck {
    double measuredPerMin = 0; // per server
    double expectedPerMin = 0;
    int unauthorized = 0;
    std::string problems;
};

CadenceCheck CheckCadence(const IdleSample& sample, bool shown)
{
    CadenceCheck check;
    const auto& counts = sample.requests;
    const int n = static_cast<int>(counts.size());
    const double w = sample.windowS;
    const double probePeriod = (kRefreshTime + 1) * (shown ? 1.0 : 10.0);
    // Which server's list is on screen is not known here, so the one with the most list-run
    // requests is taken. Ties keep the lowest index, and with no list-run at all no server gets
    // the 1 s period.
    int shownServer = -1;
    if (shown) {
        int most = 0;
        for (int i = 0; i < n; ++i) {
            const auto it = counts[i].byEndpoint.find("list-run");
            if (it != counts[i].byEndpoint.end() && it->second > most) {
                most = it->second;
                shownServer = i;
            }
        }
    }
    int total = 0;
    for (int i = 0; i < n; ++i) {
        std::map<std::string, double> periods = {
            { "config-get", probePeriod },
            { "list-run", i == shownServer ? 1.0 : 300.0 },
            { "list-pause", 300.0 },
            { "list-finish", 300.0 },
        };
        // Sums the per-server average. With 10 servers shown, config-get gives 15 a minute, the
        // shown list-run 60/10 = 6, the other nine together 0.18, and list-pause and list-finish
        // 0.2 each: 21.58 in all. Hidden it is 1.5 + 0.6 = 2.1.
        for (const auto& [endpoint, period] : periods)
            check.expectedPerMin += 60.0 / period / n;
        // Missing expected kinds are added with 0, so a kind never requested is still checked
        // against its low bound. A kind with no period gets bounds 0..0, so even one request of it
        // is reported.
        std::map<std::string, int> seen = counts[i].byEndpoint;
        for (const auto& [endpoint, period] : periods)
            seen.emplace(endpoint, 0);
        for (const auto& [endpoint, count] : seen) {
            const auto p = periods.find(endpoint);
            // E.g. W = 45 s and P = 4 s: floor(11.25) = 11, so 10..12 are accepted. For P = 300 s
            // the range is 0..1.
            const int low = p == periods.end() ? 0 : std::max(0, int(std::floor(w / p->second)) - 1);
            const int high = p == periods.end() ? 0 : int(std::floor(w / p->second)) + 1;
            if (count < low || count > high) {
                check.problems += " server " + std::to_string(i) + " " + endpoint + " "
                    + std::to_string(count) + " (expected " + std::to_string(low) + ".."
                    + std::to_string(high) + ")";
            }
        }
        check.unauthorized += counts[i].unauthorized;
        total += counts[i].total;
    }
    // All kinds per server per minute, e.g. 162 requests in 45 s over 10 servers give 16.2 / 0.75
    // = 21.6.
    check.measuredPerMin = n > 0 && w > 0 ? total / double(n) / (w / 60.0) : 0;
    return check;
}

// Exit as a user does it: the File menu's last entry, then OK in the question.
// The time runs from the question going away to the end of the process.
bool ExitThroughMenu(XSession& x, Child& child, XWindow window, const std::string& logDir, double& exitMs)
{
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (!x.Geometry(window, wx, wy, ww, wh))
        return false;
    const std::string log = logDir + "/xdotool.log";
    // "File" is the first title of the menu bar, at its top left.
    RunToEnd({ "xdotool", "mousemove", std::to_string(wx + 20), std::to_string(wy + 8), "click", "1" }, log,
        seconds(10));
    // A fixed pause for the menu to open before the keys are sent.
    std::this_thread::sleep_for(milliseconds(400));
    RunToEnd({ "xdotool", "key", "Up", "Return" }, log, seconds(10)); // Exit is the menu's last entry
    XWindow box = 0;
    // Whatever other window maps within 5 s is taken as the question.
    if (!x.WaitOtherMapped(window, seconds(5), box)) {
        Note("bench_run: Exit's question did not appear%s\n");
        return false;
    }
    // Again a fixed pause, not a check that the question has the focus.
    std::this_thread::sleep_for(milliseconds(300));
    RunToEnd({ "xdotool", "key", "Return" }, log, seconds(10)); // OK is the default button
    Clock::time_point answered, ended;
    // answered is the moment the question unmapped; the time before it is not part of exitMs.
    if (!x.WaitUnmapped(box, seconds(5), answered)) {
        Note("bench_run: Exit's question was not answered%s\n");
        return false;
    }
    // A process still running after 30 s gives false, and main's Stop ends it.
    if (!child.WaitEnd(seconds(30), &ended))
        return false;
    exitMs = Ms(ended - answered);
    return true;
}

bool CloseFloor(XSession& x, Child& child, XWindow window, double& exitMs)
{
    // Taken before RequestClose, so the request's own cost is counted.
    const auto asked = Clock::now();
    x.RequestClose(window);
    Clock::time_point ended;
    if (!child.WaitEnd(seconds(30), &ended))
        return false;
    exitMs = Ms(ended - asked);
    return true;
}

std::string ExeDir()
{
    char path[4096];
    // readlink writes no terminator, so one byte is kept for the '\0'. On failure "." is returned,
    // making the working directory the default --bin.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string dir(path);
    // Cuts at the last '/', e.g. "/build/bench/bench_run" gives "/build/bench".
    return dir.substr(0, dir.rfind('/'));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Installed before any Child starts, so an interrupt at any later point ends every running
    // child.
    EndChildrenOnInterrupt();
    Options options;
    options.bin = ExeDir();
    options.out = "/tmp/tarn-bench";
    // Unknown arguments, and an option missing its value, are skipped without a message.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            options.quick = true;
        else if (std::strcmp(argv[i], "--bin") == 0 && i + 1 < argc)
            options.bin = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            options.out = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            options.only = argv[++i];
    }
    // Applied after all arguments are read, so --quick takes effect wherever it stands.
    if (options.quick) {
        options.startRuns = 2;
        options.exitRuns = 1;
        options.settleS = 12;
        options.shownWindowS = 30;
        options.hiddenWindowS = 30;
        options.aborts = 200;
        options.changes = 30;
        options.serverListArgs = { "8", "--servers", "200", "--hidden", "12" };
    }
    // mkdir errors are ignored, so the directories of an earlier run are reused.
    mkdir(options.out.c_str(), 0755);
    const std::string logs = options.out + "/logs";
    mkdir(logs.c_str(), 0755);
    // Read before the display, the station or any program starts; the report prints it beside the
    // load at the end.
    const std::string loadBefore = LoadText();

    // Each startup failure below ends the run with 1 before anything is measured.
    std::string error;
    XSession x;
    if (!x.Start(logs, error)) {
        std::fprintf(stderr, "bench_run: %s\n", error.c_str());
        return 1;
    }
    BenchStation station;
    if (!station.Start(kServers, error)) {
        std::fprintf(stderr, "bench_run: the station simulator did not start: %s\n", error.c_str());
        return 1;
    }
    TarnInstall install;
    if (!install.Prepare(options.out + "/install", options.bin, error)) {
        std::fprintf(stderr, "bench_run: %s\n", error.c_str());
        return 1;
    }

    // The lambdas of both programs capture install, station and options by reference, all of which
    // live until main returns.
    Program tarn { "Tarn", "Tarn",
        [&](bool hidden) {
            std::vector<std::string> a { install.Program() };
            if (hidden)
                a.push_back("/min");
            return a;
        },
        [&](bool, int dropArea) {
            // Called before every start of Tarn; a failure is only noted, and the start goes
            // ahead.
            std::string problem;
            if (!install.WriteProfile(station.Accounts(), dropArea, problem))
                Note("bench_run: %s\n", problem);
            return install.Environment();
        } };
    Program floor { "floor", "Floor",
        [&](bool hidden) {
            std::vector<std::string> a { options.bin + "/bench_floor" };
            if (hidden)
                a.push_back("/min");
            return a;
        },
        [&](bool, int) {
            auto env = install.Environment();
            env.erase("XDG_CONFIG_HOME");
            return env;
        } };

    // Index 0 is the floor and 1 is Tarn, matching the order { &floor, &tarn } in the loops below.
    std::vector<double> mapMs[2], rssMb[2];
    // Start samples from the idle runs are kept too, so the start rows have data when only idle is
    // chosen.
    auto keepStart = [&](int which, const StartSample& s) {
        if (s.mapMs >= 0)
            mapMs[which].push_back(s.mapMs);
        if (s.rssKb > 0)
            rssMb[which].push_back(s.rssKb / 1024.0);
    };

    // 1. Starts: the floor and Tarn by turns, so both meet the same warm caches.
    if (Wanted(options, "start"))
        Note("bench_run: starts%s\n");
    // Wanted is rechecked in the condition, so with start not chosen no round runs.
    for (int run = 0; Wanted(options, "start") && run < options.startRuns; ++run) {
        int which = 0;
        for (const Program* p : { &floor, &tarn }) {
            Child child;
            StartSample s;
            if (Launch(x, child, *p, false, -1, logs + "/start-" + p->name + ".log", s))
                keepStart(which, s);
            // Stopped whether or not Launch succeeded, so no program outlives its round.
            child.Stop();
            ++which;
        }
    }

    // 2. Idle with the window shown (a fresh profile: the drop area on, as it
    // starts for a new user), then hidden in the tray with the drop area off.
    IdleSample idle[2][2]; // [program][hidden]
    for (int hidden = 0; hidden < 2; ++hidden) {
        if (!WantedIdle(options, hidden))
            continue;
        int which = 0;
        for (const Program* p : { &floor, &tarn }) {
            Note(hidden ? "bench_run: idle, hidden (%s)\n" : "bench_run: idle, shown (%s)\n", p->name);
            Child child;
            StartSample s;
            // Shown runs pass -1 for the drop area and hidden runs pass 0.
            if (Launch(x, child, *p, hidden != 0, hidden ? 0 : -1,
                    logs + "/idle-" + p->name + (hidden ? "-hidden.log" : "-shown.log"), s)) {
                keepStart(which, s);
                MeasureIdle(child, station, options, hidden ? options.hiddenWindowS : options.shownWindowS,
                    idle[which][hidden]);
            }
            child.Stop();
            ++which;
        }
    }

    // 3. Exit with some servers hanging and some switched off.
    if (Wanted(options, "exit"))
        Note("bench_run: exit%s\n");
    std::vector<double> exitMs[2];
    for (int run = 0; Wanted(options, "exit") && run < options.exitRuns; ++run) {
        {
            Child child;
            StartSample s;
            if (Launch(x, child, floor, false, -1, logs + "/exit-floor.log", s)) {
                // The close request comes one second after the window mapped.
                std::this_thread::sleep_for(seconds(1));
                double ms = 0;
                if (CloseFloor(x, child, s.window, ms))
                    exitMs[0].push_back(ms);
            }
        }
        Child child;
        StartSample s;
        if (Launch(x, child, tarn, false, -1, logs + "/exit-tarn.log", s)) {
            SleepUntil(child.Started() + seconds(8));
            // Servers 1 to 3 hang on every endpoint and 4 to 6 are switched off; the others keep
            // answering.
            for (int i = 1; i <= 3; ++i)
                station.Sim().server(i).setFault(stationsim::Endpoint::Any, stationsim::Fault::hang());
            for (int i = 4; i <= 6; ++i)
                station.Sim().server(i).switchOff();
            // Waits up to 10 s for each hanging server to hold at least one request, so Exit meets
            // requests in flight. After the deadline it goes ahead regardless.
            const auto deadline = Clock::now() + seconds(10);
            auto holding = [&] {
                for (int i = 1; i <= 3; ++i)
                    if (station.Sim().server(i).hangingCount() == 0)
                        return false;
                return true;
            };
            while (!holding() && Clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(50));
            double ms = 0;
            if (ExitThroughMenu(x, child, s.window, logs, ms))
                exitMs[1].push_back(ms);
        }
        // Stop ends a Tarn that did not exit. Heal restores every server before the next round and
        // the later parts.
        child.Stop();
        station.Heal();
    }

    // 4. The benchmark programs, under the same display.
    std::map<std::string, double> abort, many, view, lists;
    if (Wanted(options, "benches")) {
        const std::string runtime = options.out + "/runtime-benches";
        // Created 0700, the mode Qt expects of XDG_RUNTIME_DIR.
        mkdir(runtime.c_str(), 0700);
        // These reach the benchmark programs because Child::Start copies this process's
        // environment.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        auto run = [&](const std::string& name, std::vector<std::string> args, int limitS) {
            Note("bench_run: %s\n", name);
            args.insert(args.begin(), options.bin + "/" + name);
            const std::string log = logs + "/" + name + ".log";
            // A failed or timed-out program is noted, but its log is still read, so figures it
            // printed before failing still appear.
            if (RunToEnd(args, log, seconds(limitS)) != 0)
                Note("bench_run: %s failed, see its log\n", name);
            return ReadFigures(log);
        };
        abort = run("bench_abort", { std::to_string(options.aborts) }, 600);
        many = run("bench_serverlist", options.serverListArgs, 900);
        view = run("bench_taskview", { std::to_string(options.changes) }, 900);
        lists = run("bench_tasklist", { "--columns-only" }, 600);
    }

    // The table.
    Table table;
    const bool anyIdle = WantedIdle(options, 0) || WantedIdle(options, 1);
    const bool userRun = Wanted(options, "start") || anyIdle || Wanted(options, "exit");
    if (userRun)
        table.Section(
            "Tarn as a user runs it (" + std::to_string(kServers) + " stored servers, each with an account)");
    if (Wanted(options, "start") || anyIdle) {
        // Passes only with a floor figure above 0 and Tarn at most 1.25 times it, e.g. a floor of
        // 400 ms allows 500 ms.
        const double t = Median(mapMs[1]), f = Median(mapMs[0]);
        table.Add({ "start → main window mapped, ms (median of " + std::to_string(mapMs[1].size()) + ")",
            Fixed(t, 0), Fixed(f, 0), RatioText(t, f), "≤ 1.25× floor", Verdict(f > 0 && t <= 1.25 * f) });
    }
    if (Wanted(options, "start") || anyIdle) {
        const double t = Median(rssMb[1]), f = Median(rssMb[0]);
        table.Add({ "memory 5 s after start, MB (VmRSS)", Fixed(t, 1), Fixed(f, 1), RatioText(t, f),
            "≤ 1.3× floor", Verdict(f > 0 && t <= 1.3 * f) });
    }
    for (int hidden = 0; hidden < 2; ++hidden) {
        if (!WantedIdle(options, hidden))
            continue;
        const IdleSample& t = idle[1][hidden];
        const IdleSample& f = idle[0][hidden];
        // Rescaled to 30 s, e.g. 120 ms over 45.2 s gives 120 × 30 / 45.2 ≈ 79.6 ms.
        const double per30 = t.windowS > 0 ? t.cpuMs * 30.0 / t.windowS : 0;
        const double floor30 = f.windowS > 0 ? f.cpuMs * 30.0 / f.windowS : 0;
        // Limits are absolute: 100 ms per 30 s shown, 20 hidden. The floor column is only for
        // comparison.
        const double limit = hidden ? 20 : 100;
        table.Add({ hidden ? "idle CPU, hidden in tray, drop area off, ms per 30 s"
                           : "idle CPU, shown, run list on screen, ms per 30 s",
            Fixed(per30, 0), Fixed(floor30, 0), RatioText(per30, floor30), "≤ " + Fixed(limit, 0) + " ms",
            Verdict(t.windowS > 0 && per30 <= limit) });
        const double gui30 = t.windowS > 0 ? t.guiCpuMs * 30.0 / t.windowS : 0;
        const double floorGui30 = f.windowS > 0 ? f.guiCpuMs * 30.0 / f.windowS : 0;
        table.Add({ "  of which the GUI thread", Fixed(gui30, 0), Fixed(floorGui30, 0), "", "", "" });
    }
    for (int hidden = 0; hidden < 2; ++hidden) {
        if (!WantedIdle(options, hidden))
            continue;
        const IdleSample& t = idle[1][hidden];
        // Only Tarn's requests are checked; hidden = 0 means the shown cadence.
        const CadenceCheck c = CheckCadence(t, !hidden);
        // Passes only with a measured window, every count in range and no 401 answers.
        const bool met = t.windowS > 0 && c.problems.empty() && c.unauthorized == 0;
        table.Add({ std::string("requests per server per minute, ") + (hidden ? "hidden" : "shown") + " ("
                + Fixed(t.windowS, 0) + " s)",
            Fixed(c.measuredPerMin, 2), Fixed(c.expectedPerMin, 2) + " expected",
            RatioText(c.measuredPerMin, c.expectedPerMin), "the expected cadence", Verdict(met) });
        table.Add({ std::string("  401 answers, ") + (hidden ? "hidden" : "shown"),
            std::to_string(c.unauthorized), "0", "", "none", Verdict(c.unauthorized == 0) });
        // The out-of-range counts go to stderr, not into the table.
        if (!c.problems.empty())
            Note("bench_run: cadence:%s\n", c.problems);
    }
    if (WantedIdle(options, 0))
        table.Add({ "threads, 10 servers (shown)", std::to_string(idle[1][0].threads),
            std::to_string(idle[0][0].threads), "", "", "" });
    if (Wanted(options, "exit")) {
        const double t = Median(exitMs[1]), f = Median(exitMs[0]);
        // The row shows Tarn's worst exit beside the floor's median, while its ratio compares the
        // two medians.
        const double worst = exitMs[1].empty() ? 0 : *std::max_element(exitMs[1].begin(), exitMs[1].end());
        table.Add(
            { "Exit → process end, ms, 3 hanging + 3 off (worst of " + std::to_string(exitMs[1].size()) + ")",
                Fixed(worst, 0), Fixed(f, 0) + " (close)", RatioText(t, f), "≤ 1000 ms",
                Verdict(!exitMs[1].empty() && worst <= 1000) });
    }

    // -1 stands for a figure the program did not print; the rows with a limit check for >= 0, so a
    // missing figure fails.
    auto figure = [](const std::map<std::string, double>& figures, const std::string& name) {
        const auto it = figures.find(name);
        return it == figures.end() ? -1.0 : it->second;
    };
    // Each section is added only when its program's log gave any figures.
    if (!abort.empty()) {
        table.Section("abort of a request in flight (" + Fixed(figure(abort, "abort_CloseHandles_count"), 0)
            + " each, a quarter during a name lookup that never ends), ms");
        for (const char* op : { "WakeNow", "StopServerThread", "CloseHandles" }) {
            const std::string key = std::string("abort_") + op;
            const double worst = figure(abort, key + "_max_ms");
            table.Add({ std::string("  ") + op + " p50 / p99 / max",
                Fixed(figure(abort, key + "_p50_ms"), 3) + " / " + Fixed(figure(abort, key + "_p99_ms"), 3)
                    + " / " + Fixed(worst, 3),
                "", "", "max ≤ 1 ms", Verdict(worst >= 0 && worst <= 1.0) });
        }
    }
    if (!many.empty()) {
        const double servers = figure(many, "servers");
        table.Section(Fixed(servers, 0)
            + " servers (bench_serverlist; floor column: the same window before any server)");
        // The lateness of the same window before any server was added; it fills the floor column.
        const double base = figure(many, "lateness_baseline_worst_ms");
        double worst = 0;
        // The worst of the three phases is what the limit and the ratio use.
        for (const char* phase : { "start", "shown", "hidden" })
            worst = std::max(worst, figure(many, std::string("lateness_") + phase + "_worst_ms"));
        table.Add({ "  worst GUI event-loop lateness (10 ms timer), ms: starting / shown / hidden",
            Fixed(figure(many, "lateness_start_worst_ms"), 1) + " / "
                + Fixed(figure(many, "lateness_shown_worst_ms"), 1) + " / "
                + Fixed(figure(many, "lateness_hidden_worst_ms"), 1),
            Fixed(base, 1), RatioText(worst, base), "worst ≤ 50 ms", Verdict(worst >= 0 && worst <= 50) });
        table.Add({ "  steady-state worst lateness (shown / hidden), ms",
            Fixed(figure(many, "lateness_shown_worst_ms"), 1) + " / "
                + Fixed(figure(many, "lateness_hidden_worst_ms"), 1),
            Fixed(base, 1), "", "worst ≤ 50 ms",
            Verdict(
                std::max(figure(many, "lateness_shown_worst_ms"), figure(many, "lateness_hidden_worst_ms"))
                <= 50) });
        table.Add({ "  CPU per server per second, shown / hidden, ms",
            Fixed(figure(many, "cpu_shown_ms_per_server_s"), 3) + " / "
                + Fixed(figure(many, "cpu_hidden_ms_per_server_s"), 3),
            "", "", "", "" });
        const double core = figure(many, "cpu_hidden_core_percent");
        table.Add({ "  CPU hidden, % of one core", Fixed(core, 2), "", "", "≤ 2 %",
            Verdict(core >= 0 && core <= 2) });
        table.Add({ "  threads", Fixed(figure(many, "threads"), 0),
            Fixed(figure(many, "threads_baseline"), 0), "", "", "" });
        table.Add({ "  hidden: thread wake-ups per second (the 10 ms timer's 100 included); threads running",
            Fixed(figure(many, "wakeups_hidden_per_s"), 0) + "; "
                + Fixed(figure(many, "threads_running_hidden"), 0),
            "", "", "idle threads sleep", "" });
        const double rss = figure(many, "rss_mb");
        table.Add({ "  memory (VmRSS), MB", Fixed(rss, 1), Fixed(figure(many, "rss_baseline_mb"), 1),
            RatioText(rss, figure(many, "rss_baseline_mb")), "≤ 150 MB", Verdict(rss > 0 && rss <= 150) });
    }
    if (!view.empty() || !lists.empty()) {
        table.Section("the task list");
        const double p99 = figure(view, "change_to_model_p99_ms");
        table.Add({ "  change in the service → view's model, p50 / p99, ms ("
                + Fixed(figure(view, "change_to_model_count"), 0) + " changes)",
            Fixed(figure(view, "change_to_model_p50_ms"), 0) + " / " + Fixed(p99, 0), "", "", "p99 ≤ 1100 ms",
            Verdict(p99 >= 0 && p99 <= 1100 && figure(view, "change_to_model_missed") == 0) });
        const double gui99
            = std::max(figure(view, "gui_99_refresh_worst_ms"), figure(view, "gui_99_click_worst_ms"));
        table.Add({ "  99 tasks, longest GUI-thread stretch (CPU): refresh / header click, ms",
            Fixed(figure(view, "gui_99_refresh_worst_ms"), 2) + " / "
                + Fixed(figure(view, "gui_99_click_worst_ms"), 2),
            "", "", "≤ 16 ms", Verdict(gui99 >= 0 && gui99 <= 16) });
        table.Add({ "  99 tasks, GUI-thread CPU per change (refresh, repaint, the rest of that second), ms",
            Fixed(figure(view, "gui_99_cpu_per_change_ms"), 3), "", "", "", "" });
        // The worker figures arrive in microseconds and are shown in ms, e.g. 1234 µs as 1.234.
        table.Add({ "  99 tasks, parse / parse + sort (slowest column), worker thread, ms",
            Fixed(figure(lists, "parse_99_us") / 1000, 3) + " / "
                + Fixed(figure(lists, "parse_sort_99_worst_us") / 1000, 3),
            "", "", "", "" });
        table.Add({ "  10,000 tasks, longest GUI-thread stretch: first fill / refresh / click, ms",
            Fixed(figure(view, "gui_10k_fill_worst_ms"), 1) + " / "
                + Fixed(figure(view, "gui_10k_refresh_worst_ms"), 1) + " / "
                + Fixed(figure(view, "gui_10k_click_worst_ms"), 1),
            "", "", "", "" });
        table.Add({ "  10,000 tasks, parse / parse + sort (slowest column), worker thread, ms",
            Fixed(figure(lists, "parse_10k_us") / 1000, 1) + " / "
                + Fixed(figure(lists, "parse_sort_10k_worst_us") / 1000, 1),
            "", "", "", "" });
    }

    // The load average is read again after all parts, next to the one taken at the start.
    std::printf("\nbench/run%s, load average before %s, after %s\n\n", options.quick ? " --quick" : "",
        loadBefore.c_str(), LoadText().c_str());
    table.Print(stdout);
    std::printf("\nlogs: %s\n", logs.c_str());
    // Returns 0 even when rows fail; the verdicts appear only in the table.
    return 0;
}

// How the GUI thread fares while the server list watches many servers: the
// station simulator runs N servers (default 50) in a process of its own; this
// process runs the real main window (offscreen unless a display is given) with
// its server list view, which loads the N servers from its profile, starts a query
// thread per server and, for every server that answers, three refresh workers.
//
// Figures: the worst and typical lateness of a 10 ms timer on the GUI thread (an
// event-loop stall shows up as lateness), first with no server at all (the
// baseline), then while the servers start, then in the steady state with the
// window shown and, with --hidden, hidden; the CPU time this process spends per
// server; its threads and resident memory.
//
//   bench_serverlist [seconds] [--servers N] [--hidden SECONDS]
//        seconds: steady-state window with the window shown, default 20
//
// Run it inside ../shared/netns-run on the development machines.
#include "app/MainFrame.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int g_servers = 50; // --servers
constexpr int kTickMs = 10;

struct SimServer {
    std::string name, address;
    int port = 0;
    std::string user, password;
};

// The simulator as a child process; its lines up to "ready" name the servers.
class SimProcess {
public:
    bool Start(std::vector<SimServer>& servers)
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string count = std::to_string(g_servers);
        std::vector<std::string> args { STATION_SIM_PATH, "--servers", count, "--discovery-port", "0" };
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, STATION_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            return false;
        }
        m_out = fdopen(out[0], "r");
        char line[1024];
        while (m_out && std::fgets(line, sizeof line, m_out)) {
            const std::string text(line);
            if (text.rfind("ready", 0) == 0)
                return true;
            if (text.rfind("server ", 0) != 0)
                continue;
            SimServer s;
            s.address = Field(text, "address=");
            s.port = std::atoi(Field(text, "port=").c_str());
            s.name = Field(text, "name=");
            const std::string account = Field(text, "account=");
            if (account != "none") {
                const size_t colon = account.find(':');
                s.user = account.substr(0, colon);
                s.password = colon == std::string::npos ? std::string() : account.substr(colon + 1);
            }
            servers.push_back(s);
        }
        return false;
    }
    ~SimProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            std::fclose(m_out);
    }
    // User plus system CPU seconds of the child so far.
    double CpuSeconds() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(m_pid));
        FILE* f = std::fopen(path, "r");
        if (!f)
            return 0;
        char buffer[2048] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        buffer[n] = '\0';
        const char* rest = std::strrchr(buffer, ')');
        if (!rest)
            return 0;
        unsigned long utime = 0, stime = 0;
        // Fields after the command: state (3) ... utime (14), stime (15).
        std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }

private:
    static std::string Field(const std::string& line, const char* key)
    {
        const size_t at = line.find(key);
        if (at == std::string::npos)
            return std::string();
        const size_t start = at + std::strlen(key);
        size_t end = line.find_first_of(" \n", start);
        if (std::strcmp(key, "name=") == 0)
            end = line.find('\n', start); // the name is last and may hold blanks
        return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    pid_t m_pid = 0;
    FILE* m_out = nullptr;
};

// A field of /proc/self/status ("Threads", "VmRSS"), -1 when missing.
long StatusField(const char* name)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// Sum over this process's threads of their voluntary context switches (each a
// wait that ended), and how many threads are running or ready to run right now.
long VoluntarySwitches(int* runnable = nullptr)
{
    long total = 0;
    int running = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string base = std::string("/proc/self/task/") + entry->d_name;
            if (FILE* f = std::fopen((base + "/status").c_str(), "r")) {
                char line[256];
                while (std::fgets(line, sizeof line, f)) {
                    if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0)
                        total += std::atol(line + 24);
                    else if (std::strncmp(line, "State:", 6) == 0 && std::strchr(line, 'R'))
                        ++running;
                }
                std::fclose(f);
            }
        }
        closedir(tasks);
    }
    if (runnable)
        *runnable = running;
    return total;
}

double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Lateness {
    double worstMs = 0, p50Ms = 0, p99Ms = 0;
    int ticks = 0;
};

// Runs the event loop for ms milliseconds with a 10 ms timer and measures how
// late each of its ticks comes.
Lateness MeasureFor(int ms)
{
    std::vector<double> late;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    qint64 last = 0;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max(0.0, double(now - last) / 1e6 - kTickMs));
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    clock.start();
    tick.start();
    loop.exec();
    Lateness result;
    if (late.empty())
        return result;
    std::sort(late.begin(), late.end());
    result.ticks = int(late.size());
    result.worstMs = late.back();
    result.p50Ms = late[late.size() / 2];
    result.p99Ms = late[std::min(late.size() - 1, late.size() * 99 / 100)];
    return result;
}

void Print(const char* phase, const Lateness& l, double baselineWorst)
{
    std::printf("%-26s ticks %5d  lateness p50 %6.2f ms  p99 %6.2f ms  worst %7.2f ms", phase, l.ticks,
        l.p50Ms, l.p99Ms, l.worstMs);
    if (baselineWorst > 0)
        std::printf("  (worst x%.1f of baseline)", l.worstMs / baselineWorst);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication app(argc, argv);
    int steadySeconds = 20;
    int hiddenSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--servers") == 0 && i + 1 < argc)
            g_servers = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--hidden") == 0 && i + 1 < argc)
            hiddenSeconds = std::max(0, std::atoi(argv[++i]));
        else
            steadySeconds = std::max(1, std::atoi(argv[i]));
    }

    std::vector<SimServer> servers;
    SimProcess sim;
    if (!sim.Start(servers) || int(servers.size()) != g_servers) {
        std::fprintf(stderr, "bench: the station simulator did not start (%zu servers)\n", servers.size());
        return 1;
    }

    // The profile lists the 50 servers, as a user's would after adding them.
    QTemporaryDir dir;
    Profile profile(dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
    {
        std::vector<std::unique_ptr<RemoteSite>> records;
        QList<RemoteSite*> list;
        for (const SimServer& s : servers) {
            auto r = std::make_unique<RemoteSite>();
            r->SetServerName(QString::fromStdString(s.name));
            r->SetAddress(QString::fromStdString(s.address));
            r->port = s.port;
            r->useDefaultPort = 0;
            r->SetUserName(QString::fromStdString(s.user));
            r->SetPassword(QString::fromStdString(s.password));
            r->rememberPassword = 1;
            list.append(r.get());
            records.push_back(std::move(r));
        }
        ServerListStore::SaveServers(profile, nullptr, list, nullptr, true);
    }

    CXMLLog log;
    std::atomic<bool> visible { false };
    CMainFrame frame(profile, log, visible, QStringLiteral("127.255.255.255"), QString());
    frame.resize(1000, 700);
    frame.show();

    std::printf("Tarn server list: %d simulated servers (station-sim in its own process)\n", g_servers);
    // The window's first paint and layout are not part of any figure.
    MeasureFor(1000);
    const Lateness baseline = MeasureFor(3000);
    Print("baseline (no servers)", baseline, 0);
    const long baselineRssKb = StatusField("VmRSS");
    const long baselineThreads = StatusField("Threads");

    const double cpu0 = ProcessCpuSeconds();
    const double simCpu0 = sim.CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    frame.StartServerList();
    const Lateness starting = MeasureFor(5000);
    Print(("first 5 s (" + std::to_string(g_servers) + " starting)").c_str(), starting, baseline.worstMs);
    const double cpu1 = ProcessCpuSeconds();
    const double wall1 = double(wall.elapsed()) / 1000.0;

    CNasSvrView* view = frame.ServerListView();
    const Lateness steady = MeasureFor(steadySeconds * 1000);
    const double cpu2 = ProcessCpuSeconds();
    const double wall2 = double(wall.elapsed()) / 1000.0;
    const double simCpu = sim.CpuSeconds() - simCpu0;
    Print("steady state", steady, baseline.worstMs);

    int withLists = 0;
    for (QTreeWidgetItem* entry : view->ServerEntries())
        withLists += entry->childCount() == 3 ? 1 : 0;
    std::printf("servers listed %d, with task lists %d, available %d, workers %d, query threads %d\n",
        int(view->ServerEntries().size()), withLists, view->CountAvailableServers(),
        int(view->Workers().size()), int(view->ArgumentBlocks().size()));
    std::printf("CPU of this process: start %.3f s over %.1f s, steady %.3f s over %.1f s\n", cpu1 - cpu0,
        wall1, cpu2 - cpu1, wall2 - wall1);
    std::printf("  per server: start %.2f ms CPU, steady %.3f ms CPU per second (%.3f %% of one core)\n",
        (cpu1 - cpu0) * 1000.0 / g_servers, (cpu2 - cpu1) * 1000.0 / g_servers / (wall2 - wall1),
        (cpu2 - cpu1) * 100.0 / g_servers / (wall2 - wall1));
    std::printf("CPU of station-sim meanwhile: %.3f s\n", simCpu);
    const long threads = StatusField("Threads");
    const long rssKb = StatusField("VmRSS");
    std::printf("threads %ld (%ld before any server), resident memory %.1f MB (%.1f MB before any server)\n",
        threads, baselineThreads, rssKb / 1024.0, baselineRssKb / 1024.0);
    std::printf("figure servers %d\n", g_servers);
    std::printf("figure lateness_baseline_worst_ms %.3f\n", baseline.worstMs);
    std::printf("figure lateness_start_worst_ms %.3f\n", starting.worstMs);
    std::printf("figure lateness_shown_worst_ms %.3f\n", steady.worstMs);
    std::printf("figure lateness_shown_p99_ms %.3f\n", steady.p99Ms);
    std::printf(
        "figure cpu_shown_ms_per_server_s %.4f\n", (cpu2 - cpu1) * 1000.0 / g_servers / (wall2 - wall1));
    std::printf("figure threads %ld\n", threads);
    std::printf("figure threads_baseline %ld\n", baselineThreads);
    std::printf("figure rss_mb %.2f\n", rssKb / 1024.0);
    std::printf("figure rss_baseline_mb %.2f\n", baselineRssKb / 1024.0);

    if (hiddenSeconds > 0) {
        // Hidden as in the tray: the threads go over to their slow pace.
        frame.hide();
        MeasureFor(2000); // each thread's current one-second wait runs out first
        const double cpu3 = ProcessCpuSeconds();
        const long switches0 = VoluntarySwitches();
        QElapsedTimer hiddenWall;
        hiddenWall.start();
        const Lateness hidden = MeasureFor(hiddenSeconds * 1000);
        const double cpu4 = ProcessCpuSeconds();
        const double seconds = double(hiddenWall.elapsed()) / 1000.0;
        int runnable = 0;
        // The 10 ms timer wakes the GUI thread 100 times a second; the rest are the
        // servers' threads waking for their ticks and requests.
        const double wakeups = double(VoluntarySwitches(&runnable) - switches0) / seconds;
        std::printf("hidden: %.0f thread wake-ups per second (the GUI thread's 10 ms timer included), %d "
                    "threads running at the end\n",
            wakeups, runnable);
        std::printf("figure wakeups_hidden_per_s %.1f\n", wakeups);
        std::printf("figure threads_running_hidden %d\n", runnable);
        Print("hidden", hidden, baseline.worstMs);
        std::printf("CPU hidden: %.3f s over %.1f s: %.4f ms per server per second, %.2f %% of one core\n",
            cpu4 - cpu3, seconds, (cpu4 - cpu3) * 1000.0 / g_servers / seconds,
            (cpu4 - cpu3) * 100.0 / seconds);
        std::printf("figure lateness_hidden_worst_ms %.3f\n", hidden.worstMs);
        std::printf("figure cpu_hidden_ms_per_server_s %.4f\n", (cpu4 - cpu3) * 1000.0 / g_servers / seconds);
        std::printf("figure cpu_hidden_core_percent %.4f\n", (cpu4 - cpu3) * 100.0 / seconds);
        std::printf("figure threads_hidden %ld\n", StatusField("Threads"));
        frame.show();
        MeasureFor(1000);
    }

    // One display pass in the steady state (nothing changes): what the one-second
    // timer costs the GUI thread.
    QElapsedTimer pass;
    pass.start();
    constexpr int kPasses = 20;
    for (int i = 0; i < kPasses; ++i)
        view->UpdateServerStates();
    std::printf("one display pass over %d servers: %.3f ms\n", g_servers,
        double(pass.nsecsElapsed()) / 1e6 / kPasses);
    std::printf("figure display_pass_ms %.4f\n", double(pass.nsecsElapsed()) / 1e6 / kPasses);

    // The two big steps of a start, timed on their own: loading the list (here
    // after all N were stopped first, as the root's Refresh does: the list is read
    // and its first few servers listed at once, the rest a few per pass of the
    // event loop, each with its entry and thread) and the pass that gives every
    // server its three lists and workers.
    view->SetDisplayInterval(3600 * 1000);
    QElapsedTimer reload;
    reload.start();
    view->ReloadServers();
    const double reloadMs = double(reload.nsecsElapsed()) / 1e6;
    while (reload.elapsed() < 10000 && view->StoredServersWaiting() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double listedMs = double(reload.nsecsElapsed()) / 1e6;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 10000 && view->CountAvailableServers() < g_servers)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The pass gives a few servers their lists; the rest follow from the event
    // loop, a few at a time, until all 3 N are in place.
    QElapsedTimer firstPass;
    firstPass.start();
    view->UpdateServerStates();
    const double firstPassMs = double(firstPass.nsecsElapsed()) / 1e6;
    auto allListed = [view] {
        const QList<QTreeWidgetItem*> entries = view->ServerEntries();
        return std::all_of(
            entries.begin(), entries.end(), [](QTreeWidgetItem* e) { return e->childCount() == 3; });
    };
    while (firstPass.elapsed() < 10000 && !allListed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("reload of the list (stop %d, read %d, list the first few): %.1f ms, all %d listed after "
                "%.1f ms; the pass giving lists: %.1f ms, all %d lists and workers in place after %.1f ms\n",
        g_servers, g_servers, reloadMs, g_servers, listedMs, firstPassMs, g_servers * 3,
        double(firstPass.nsecsElapsed()) / 1e6);

    frame.ServerListView()->Shutdown();
    return 0;
}

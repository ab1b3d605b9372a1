// The task list on screen: how long a change in the service takes to reach the
// view's model, and how long the GUI thread works at a stretch meanwhile.
//
// The real main window (offscreen unless a display is given) watches two stored
// servers of the station simulator (in this process, its clock standing still):
// one with 99 tasks on its run list (the service's limit), one with 10,000 (what a
// misbehaving server could send). Figures:
//   - change → model: the simulator moves its clock on by one second, which
//     changes the download rates; the time until the view's model holds the new
//     list (its first dataChanged). N changes at random moments (default 100).
//   - GUI-thread stretches: the longest the GUI thread works (its own CPU time)
//     between two waits for events (QAbstractEventDispatcher awake →
//     aboutToBlock), while the 99-task list is refreshed, and for each header
//     click (sort by that column, and the repaint after it).
//   - the same for 10,000 tasks: the first fill, refreshes and header clicks.
//
//   bench_taskview [N]
#include "app/MainFrame.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"
#include "stationsim/Simulator.h"
#include "tasks/JobListModel.h"
#include "tasks/JobView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {

void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop (waiting for events as the program does, so the stretches
// below stay the program's own) until pred holds or ms have passed.
bool RunUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < ms)
        Spin(1);
    return pred();
}

double ThreadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The GUI thread's working stretches: from waking up to going to wait again,
// counted in the thread's own CPU time, so that a machine shared with others
// (which takes the core away now and then) does not make a stretch look longer.
class StretchWatch : public QObject {
public:
    StretchWatch()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (!m_busy) {
                m_busy = true;
                m_startCpu = ThreadCpuMs();
            }
        });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_busy) {
                m_busy = false;
                m_stretches.push_back(ThreadCpuMs() - m_startCpu);
            }
        });
    }
    void Clear() { m_stretches.clear(); }
    double Worst() const
    {
        return m_stretches.empty() ? 0 : *std::max_element(m_stretches.begin(), m_stretches.end());
    }
    double Quantile(double q) const
    {
        if (m_stretches.empty())
            return 0;
        std::vector<double> v = m_stretches;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
    }

private:
    bool m_busy = false;
    double m_startCpu = 0;
    std::vector<double> m_stretches;
};

stationsim::ServerConfig ServerWith(const std::string& name, int tasks)
{
    stationsim::ServerConfig config;
    config.name = name;
    config.version = "1.0";
    config.taskMaxCount = -1;
    for (int i = 0; i < tasks; ++i) {
        stationsim::TaskSpec task;
        task.torrent = i % 3 == 0;
        task.name = task.torrent ? "Release." + std::to_string(i) + ".torrent"
                                 : "http://mirror.example.org/pool/" + std::to_string(i % 17) + "/image-"
                + std::to_string(i) + ".iso";
        task.sizeMB = 100 + (i * 37) % 4000;
        task.percent = (i * 13) % 100;
        task.rateKB = 50 + (i * 7) % 400;
        task.seeds = i % 9;
        task.peers = i % 31;
        config.tasks.push_back({ stationsim::ListKind::Run, task });
    }
    config.settings.maxRunning = 10;
    return config;
}

struct Latencies {
    std::vector<double> ms;
    int missed = 0;
};

// N changes at random moments; each time the wait for the model's next change.
// Nothing polls meanwhile: the loop sleeps until the model speaks (or 5 s pass).
Latencies ChangesReachTheModel(stationsim::Simulator& sim, CJobListModel* model, int count, std::mt19937& rng)
{
    Latencies result;
    QElapsedTimer clock;
    qint64 changedAt = -1;
    QEventLoop* waiting = nullptr;
    const QMetaObject::Connection watch
        = QObject::connect(model, &QAbstractItemModel::dataChanged, model, [&] {
              if (changedAt < 0)
                  changedAt = clock.nsecsElapsed();
              if (waiting)
                  waiting->quit();
          });
    std::uniform_int_distribution<int> pause(200, 1200);
    for (int i = 0; i < count; ++i) {
        Spin(pause(rng));
        changedAt = -1;
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        clock.start();
        sim.advanceTime(1.0);
        if (changedAt < 0)
            loop.exec();
        waiting = nullptr;
        if (changedAt >= 0)
            result.ms.push_back(double(changedAt) / 1e6);
        else
            ++result.missed;
    }
    QObject::disconnect(watch);
    return result;
}

double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// A click on every column header in turn (each sorts ascending); the longest
// stretch each click made the GUI thread work, including the repaint after it.
double HeaderClicks(CJobView* view, StretchWatch& stretches, double& worstCallMs)
{
    double worst = 0;
    worstCallMs = 0;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        Spin(50);
        stretches.Clear();
        const double cpu0 = ThreadCpuMs();
        view->OnColumnClick(c);
        const double callMs = ThreadCpuMs() - cpu0;
        worstCallMs = std::max(worstCallMs, callMs);
        Spin(300); // the repaint that follows
        worst = std::max({ worst, stretches.Worst(), callMs });
    }
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int changes = argc > 1 ? std::max(5, std::atoi(argv[1])) : 100;
    std::mt19937 rng(7);

    stationsim::Simulator sim;
    std::string error;
    if (sim.addServer(ServerWith("Ninety-nine", 99), &error) < 0
        || sim.addServer(ServerWith("Ten-thousand", 10000), &error) < 0 || !sim.start(error)) {
        std::fprintf(stderr, "bench: the station simulator did not start: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir dir;
    Profile profile(dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
    {
        std::vector<std::unique_ptr<RemoteSite>> records;
        QList<RemoteSite*> list;
        for (int i = 0; i < 2; ++i) {
            stationsim::ServerHandle s = sim.server(i);
            auto r = std::make_unique<RemoteSite>();
            r->SetServerName(QString::fromStdString(s.config().name));
            r->SetAddress(QString::fromStdString(s.address()));
            r->port = s.port();
            r->useDefaultPort = 0;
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
    frame.StartServerList();
    CNasSvrView* servers = frame.ServerListView();
    CJobView* view = frame.TaskListView();
    StretchWatch stretches;

    // The first server's run list is shown once it is up.
    if (!RunUntil([&] { return view->GetRowCount() == 99; }, 20000)) {
        std::fprintf(stderr, "bench: the 99 tasks never showed (%d rows)\n", view->GetRowCount());
        return 1;
    }
    Spin(1500);
    stretches.Clear();
    const double smallCpu0 = ThreadCpuMs();
    const Latencies small = ChangesReachTheModel(sim, view->ListModel(), changes, rng);
    // The GUI thread's whole work over the changes (refresh, repaint, and what else
    // runs each second), per change.
    const double smallCpuPerChange = (ThreadCpuMs() - smallCpu0) / std::max(1, changes);
    const double smallRefreshWorst = stretches.Worst();
    const double smallRefreshP99 = stretches.Quantile(0.99);
    double smallClickCall = 0;
    const double smallClicks = HeaderClicks(view, stretches, smallClickCall);

    // The second server's run list.
    QTreeWidgetItem* big = servers->ServerEntries().value(1);
    if (!big || !RunUntil([&] { return big->childCount() == 3; }, 20000)) {
        std::fprintf(stderr, "bench: the second server never got its lists\n");
        return 1;
    }
    stretches.Clear();
    QElapsedTimer fill;
    fill.start();
    const double fillCpu0 = ThreadCpuMs();
    servers->setCurrentItem(big->child(0)); // shows what its worker holds at once
    const double fillCallMs = ThreadCpuMs() - fillCpu0;
    if (!RunUntil([&] { return view->GetRowCount() == 10000; }, 60000)) {
        std::fprintf(stderr, "bench: the 10,000 tasks never showed (%d rows)\n", view->GetRowCount());
        return 1;
    }
    const double bigFillMs = double(fill.nsecsElapsed()) / 1e6;
    Spin(300);
    const double bigFillWorst = std::max(fillCallMs, stretches.Worst());
    Spin(1500);
    stretches.Clear();
    const Latencies large = ChangesReachTheModel(sim, view->ListModel(), std::max(5, changes / 10), rng);
    const double bigRefreshWorst = stretches.Worst();
    double bigClickCall = 0;
    const double bigClicks = HeaderClicks(view, stretches, bigClickCall);

    std::printf(
        "change in the service → view's model, 99 tasks, %zu changes (%d missed): p50 %.0f ms, p99 %.0f ms, "
        "max %.0f ms\n",
        small.ms.size(), small.missed, Quantile(small.ms, 0.5), Quantile(small.ms, 0.99),
        Quantile(small.ms, 1.0));
    std::printf("GUI thread, 99 tasks: longest stretch while refreshed %.2f ms (p99 %.2f ms); header clicks: "
                "longest stretch %.2f ms (the click itself %.2f ms)\n",
        smallRefreshWorst, smallRefreshP99, smallClicks, smallClickCall);
    std::printf("10,000 tasks: shown after %.0f ms (longest stretch %.1f ms); change → model p50 %.0f ms; "
                "longest stretch while refreshed %.1f ms; header clicks %.1f ms (the click itself %.1f ms)\n",
        bigFillMs, bigFillWorst, Quantile(large.ms, 0.5), bigRefreshWorst, bigClicks, bigClickCall);
    std::printf("figure change_to_model_p50_ms %.2f\n", Quantile(small.ms, 0.5));
    std::printf("figure change_to_model_p99_ms %.2f\n", Quantile(small.ms, 0.99));
    std::printf("figure change_to_model_max_ms %.2f\n", Quantile(small.ms, 1.0));
    std::printf("figure change_to_model_count %zu\n", small.ms.size());
    std::printf("figure change_to_model_missed %d\n", small.missed);
    std::printf(
        "GUI thread CPU per change (99 tasks, everything the second brings): %.3f ms\n", smallCpuPerChange);
    std::printf("figure gui_99_cpu_per_change_ms %.4f\n", smallCpuPerChange);
    std::printf("figure gui_99_refresh_worst_ms %.3f\n", smallRefreshWorst);
    std::printf("figure gui_99_click_worst_ms %.3f\n", smallClicks);
    std::printf("figure gui_10k_fill_worst_ms %.3f\n", bigFillWorst);
    std::printf("figure gui_10k_refresh_worst_ms %.3f\n", bigRefreshWorst);
    std::printf("figure gui_10k_click_worst_ms %.3f\n", bigClicks);
    std::printf("figure change_to_model_10k_p50_ms %.2f\n", Quantile(large.ms, 0.5));
    frame.ServerListView()->Shutdown();
    return 0;
}

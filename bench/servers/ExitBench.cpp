// How long Exit takes: ten stored servers in the station simulator (in this
// process), four that answer, three whose every request hangs and three that are
// switched off. Each run builds the real main window (offscreen), lets it watch the
// ten servers until the answering ones show their task lists, then times Exit (its
// question answered OK at once) up to the end of the main window's destructor,
// which is where the program waits for its threads.
//
//   bench_exit [runs]        default 7
//
// Run it inside ../shared/netns-run on the development machines.
#include "app/MainCommandIds.h"
#include "app/MainFrame.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"
#include "stationsim/Simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kServers = 10;
constexpr int kHanging = 3;
constexpr int kDown = 3;

// Runs the event loop until pred holds or ms have passed.
bool RunUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

struct Run {
    double exitMs = 0; // Exit up to the end of the destructor
    double destructorMs = 0; // the destructor alone
    int workers = 0, threads = 0;
};

Run OneRun(Profile& profile)
{
    CXMLLog log;
    std::atomic<bool> visible { false };
    auto frame
        = std::make_unique<CMainFrame>(profile, log, visible, QStringLiteral("127.255.255.255"), QString());
    frame->resize(1000, 700);
    frame->show();
    frame->StartServerList();
    CNasSvrView* view = frame->ServerListView();
    // The answering servers get their three lists and workers; the others stay
    // without. Exit is allowed once no thread is starting any more.
    RunUntil([&] { return view->Workers().size() >= (kServers - kHanging - kDown) * 3; }, 15000);
    RunUntil([&] { return frame->IsCommandEnabled(maincmd::kExit); }, 15000);
    RunUntil([] { return false; }, 500); // a steady state: hanging requests are held now

    Run run;
    run.workers = int(view->Workers().size());
    run.threads = int(view->ArgumentBlocks().size());
    QElapsedTimer clock;
    clock.start();
    frame->Exit();
    const qint64 beforeDestructor = clock.nsecsElapsed();
    frame.reset();
    run.exitMs = double(clock.nsecsElapsed()) / 1e6;
    run.destructorMs = double(clock.nsecsElapsed() - beforeDestructor) / 1e6;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Exit's question is answered OK; any other box is closed the same way.
    SetMessageBoxHook([](const MsgBoxRequest&) { return kAnswerOk; });

    stationsim::SimulatorOptions options;
    options.discoveryPort = 0;
    stationsim::Simulator sim(options);
    for (int i = 0; i < kServers; ++i) {
        stationsim::ServerConfig config;
        config.name = "Bench" + std::to_string(i);
        sim.addServer(config);
    }
    std::string error;
    if (!sim.start(error)) {
        std::fprintf(stderr, "bench: the station simulator did not start: %s\n", error.c_str());
        return 1;
    }

    QTemporaryDir dir;
    Profile profile(dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
    {
        std::vector<std::unique_ptr<RemoteSite>> records;
        QList<RemoteSite*> list;
        for (int i = 0; i < kServers; ++i) {
            stationsim::ServerHandle s = sim.server(i);
            auto r = std::make_unique<RemoteSite>();
            r->SetServerName(QString::fromStdString(s.config().name));
            r->SetAddress(QString::fromStdString(s.address()));
            r->port = s.port();
            r->useDefaultPort = 0;
            r->SetUserName(QString::fromStdString(s.config().user));
            r->SetPassword(QString::fromStdString(s.config().password));
            r->rememberPassword = 1;
            list.append(r.get());
            records.push_back(std::move(r));
        }
        ServerListStore::SaveServers(profile, nullptr, list, nullptr, true);
    }
    // Every request hangs, as on a server that stopped answering; the threads still
    // report their start (before their first request), so Exit is allowed.
    for (int i = 0; i < kHanging; ++i) {
        stationsim::Fault hang = stationsim::Fault::hang();
        sim.server(i).setFault(stationsim::Endpoint::Any, hang);
    }
    for (int i = kHanging; i < kHanging + kDown; ++i)
        sim.server(i).switchOff();

    std::printf("Tarn Exit: %d servers (%d answering, %d hanging, %d switched off), %d runs\n", kServers,
        kServers - kHanging - kDown, kHanging, kDown, runs);
    std::vector<double> exits, destructors;
    for (int i = 0; i < runs; ++i) {
        const Run run = OneRun(profile);
        std::printf("run %d: query threads %d, workers %d; Exit to end of destructor %.1f ms "
                    "(destructor %.1f ms)\n",
            i + 1, run.threads, run.workers, run.exitMs, run.destructorMs);
        exits.push_back(run.exitMs);
        destructors.push_back(run.destructorMs);
        for (int h = 0; h < kHanging; ++h)
            sim.server(h).releaseHangs(); // the aborted requests' leftovers
    }
    std::printf("Exit to end of destructor: median %.1f ms, max %.1f ms (target under 1000 ms)\n",
        Median(exits), *std::max_element(exits.begin(), exits.end()));
    std::printf("destructor alone:          median %.1f ms, max %.1f ms\n", Median(destructors),
        *std::max_element(destructors.begin(), destructors.end()));
    SetMessageBoxHook({});
    return 0;
}

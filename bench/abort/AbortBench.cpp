// How long an abort takes: the time from the call until the request in flight has
// given up and the call has returned. Three ways, each N times (default 1000):
//
//   CloseHandles       a client blocked in SendGet, closed from this thread (until
//                      both the close and the blocked send have returned);
//   WakeNow            a refresh worker whose fetch is blocked (until WakeNow returns:
//                      it waits for the aborted transfer to leave libcurl);
//   StopServerThread   a query thread whose probe is blocked (until it returns: the
//                      thread has ended).
// and, as the floor for all three, WakeAndJoin: a thread asleep on an event, woken
// and joined.
//
// Every fourth abort hits a request still waiting for its server's host name, on a
// name server that never answers (see SilentResolver); the others a request that
// the station simulator holds without answering.
//
//   bench_abort [N]
#include "SilentResolver.h"

#include "net/HttpClient.h"
#include "platform/ManualResetEvent.h"
#include "servers/RemoteSite.h"
#include "servers/ServerMonitor.h"
#include "stationsim/Simulator.h"
#include "tasks/JobWorker.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const QString kHangingName = QStringLiteral("station.lookup-never-ends.example");

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Target {
    stationsim::ServerHandle* server = nullptr;
    SilentResolver* resolver = nullptr; // null: no lookups
};

// Waits until the request in flight is held: by the simulator (a new request in its
// log, held by the hang fault) or, for a lookup, by the silent name server.
bool WaitHeld(const Target& target, bool lookup)
{
    if (lookup)
        return target.resolver->WaitQuery(5000);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (!target.server->requestLog().empty() && target.server->hangingCount() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// After an abort: the simulator lets go of what it held and forgets it.
void Settle(const Target& target)
{
    target.server->releaseHangs();
    target.server->clearRequestLog();
    if (target.resolver)
        target.resolver->Drain();
}

struct Series {
    std::string name;
    std::vector<double> ms;
    int lookups = 0;
    int missed = 0; // the request was never seen held
};

Series CloseHandlesSeries(const Target& target, quint16 port, int count)
{
    Series s;
    s.name = "CloseHandles";
    for (int i = 0; i < count; ++i) {
        const bool lookup = target.resolver && i % 4 == 3;
        CHttpClient client;
        client.Connect(lookup ? kHangingName : QStringLiteral("127.0.0.1"), port, QString(), QString());
        std::atomic<bool> returned { false };
        Clock::time_point sendReturned;
        std::thread blocked([&] {
            client.SendGet(QStringLiteral("/cgi-bin/Drover/DL_Config_bt.cgi?todo=get"));
            sendReturned = Clock::now();
            returned = true;
        });
        if (!WaitHeld(target, lookup)) {
            ++s.missed;
            client.CloseHandles();
            blocked.join();
            Settle(target);
            continue;
        }
        const auto t0 = Clock::now();
        client.CloseHandles();
        const auto closed = Clock::now();
        blocked.join();
        s.ms.push_back(Ms(std::max(closed, sendReturned) - t0));
        s.lookups += lookup ? 1 : 0;
        Settle(target);
    }
    return s;
}

Series WakeNowSeries(const Target& target, quint16 port, int count)
{
    Series s;
    s.name = "WakeNow";
    WorkerEnvironment environment;
    for (int lookupRound = 0; lookupRound < 2; ++lookupRound) {
        const bool lookup = lookupRound == 1;
        if (lookup && !target.resolver)
            break;
        // A quarter of the aborts hit lookups, as in the other series.
        const int rounds = lookup ? count / 4 : count - (target.resolver ? count / 4 : 0);
        CJobWorker worker(environment);
        worker.Setup(0, lookup ? kHangingName : QStringLiteral("127.0.0.1"), port, QString(), QString(),
            kRunList, 1, nullptr, nullptr);
        worker.Start(); // its first fetch starts at once and is held
        for (int i = 0; i < rounds; ++i) {
            if (!WaitHeld(target, lookup)) {
                ++s.missed;
                Settle(target);
                worker.WakeNow();
                continue;
            }
            // The simulator's log is emptied before the abort: the worker fetches
            // again at once, and its next request must find an empty log.
            if (!lookup)
                target.server->clearRequestLog();
            const auto t0 = Clock::now();
            worker.WakeNow();
            s.ms.push_back(Ms(Clock::now() - t0));
            s.lookups += lookup ? 1 : 0;
            target.server->releaseHangs();
        }
        worker.Stop();
        Settle(target);
    }
    return s;
}

Series StopServerThreadSeries(const Target& target, quint16 port, int count)
{
    Series s;
    s.name = "StopServerThread";
    std::atomic<bool> visible { true };
    ServerMonitor monitor(nullptr, visible);
    for (int i = 0; i < count; ++i) {
        const bool lookup = target.resolver && i % 4 == 3;
        auto record = std::make_unique<RemoteSite>();
        record->SetAddress(lookup ? kHangingName : QStringLiteral("127.0.0.1"));
        record->SetServerName(QStringLiteral("Bench"));
        record->port = port;
        record->SetVersionText(QStringLiteral("1.0"));
        RemoteSite* site = monitor.AdoptRecord(std::move(record));
        monitor.StartServerThread(site);
        if (!WaitHeld(target, lookup)) {
            ++s.missed;
        } else {
            const auto t0 = Clock::now();
            monitor.StopServerThread(site);
            s.ms.push_back(Ms(Clock::now() - t0));
            s.lookups += lookup ? 1 : 0;
        }
        monitor.RemoveRecord(site);
        Settle(target);
        // The thread's end message frees its block and record.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!monitor.Records().isEmpty() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return s;
}

// The floor under every abort: a thread asleep on an event is woken and joined,
// nothing else. Its worst case over as many runs is what scheduling alone costs on
// the machine at the time (a loaded machine may run the woken thread late).
Series WakeAndJoinSeries(int count)
{
    Series s;
    s.name = "WakeAndJoin";
    for (int i = 0; i < count; ++i) {
        ManualResetEvent go;
        std::atomic<bool> asleep { false };
        std::thread sleeper([&] {
            asleep = true;
            go.Wait(ManualResetEvent::kInfinite);
        });
        while (!asleep)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(500)); // into the wait
        const auto t0 = Clock::now();
        go.Set();
        sleeper.join();
        s.ms.push_back(Ms(Clock::now() - t0));
    }
    return s;
}

void Report(const Series& s)
{
    std::vector<double> v = s.ms;
    std::sort(v.begin(), v.end());
    auto at
        = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    const double p50 = at(0.50), p99 = at(0.99), worst = v.empty() ? 0.0 : v.back();
    std::printf(
        "%-18s aborts %5zu (%4d during a lookup, %d never held)  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n",
        s.name.c_str(), v.size(), s.lookups, s.missed, p50, p99, worst);
    std::printf("figure abort_%s_p50_ms %.4f\n", s.name.c_str(), p50);
    std::printf("figure abort_%s_p99_ms %.4f\n", s.name.c_str(), p99);
    std::printf("figure abort_%s_max_ms %.4f\n", s.name.c_str(), worst);
    std::printf("figure abort_%s_count %zu\n", s.name.c_str(), v.size());
    std::printf("figure abort_%s_lookups %d\n", s.name.c_str(), s.lookups);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(4, std::atoi(argv[1])) : 1000;
    // Before any thread: the namespaces are taken by this (single) thread.
    SilentResolver resolver;
    std::string error;
    const bool lookups = resolver.Start(error);
    if (!lookups)
        std::printf("name lookups left out: %s\n", error.c_str());
    QCoreApplication app(argc, argv);

    stationsim::Simulator sim;
    stationsim::ServerConfig config;
    config.name = "Bench";
    if (sim.addServer(config, &error) < 0 || !sim.start(error)) {
        std::fprintf(stderr, "bench_abort: the station simulator did not start: %s\n", error.c_str());
        return 1;
    }
    stationsim::ServerHandle server = sim.server(0);
    server.setFault(stationsim::Endpoint::Any, stationsim::Fault::hang());
    const Target target { &server, lookups ? &resolver : nullptr };
    const quint16 port = server.port();

    std::printf(
        "abort latency, %d aborts each%s\n", count, lookups ? ", every fourth during a name lookup" : "");
    Report(CloseHandlesSeries(target, port, count));
    Report(WakeNowSeries(target, port, count));
    Report(StopServerThreadSeries(target, port, count));
    Report(WakeAndJoinSeries(count));
    return 0;
}

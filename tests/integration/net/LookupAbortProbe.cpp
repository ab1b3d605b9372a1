// Aborts a request whose host name is being looked up, and says how long the abort
// took. Run by NameLookupAbortTest inside namespaces of its own, where every name
// lookup goes to a name server on 127.0.0.1 that takes the query and never answers.
//
//   lookup_abort_probe MODE DNS_FD
//     MODE    client        CHttpClient::CloseHandles from another thread
//             worker-stop   CJobWorker::Stop
//             worker-wake   CJobWorker::WakeNow
//     DNS_FD  the name server's UDP socket; readable once the lookup has begun
//
// Prints one line: "query Q pending P abort_ms A result R", where Q is 1 when the
// lookup's query reached the name server, P is 1 when the request was still waiting
// for it at the moment of the abort, A is how long the aborting call took, and R is
// the outcome (client: the send step's code; worker-stop: 1 when Stop reported the
// thread ended; worker-wake: 0).
#include "net/HttpClient.h"
#include "tasks/JobWorker.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A name that only the name server could know.
const QString kHostName = QStringLiteral("garnet.lookup-never-answers.test");
constexpr quint16 kPort = 8080;
constexpr int kQueryWaitMs = 10000;

bool WaitForQuery(int dnsFd)
{
    pollfd entry {};
    entry.fd = dnsFd;
    entry.events = POLLIN;
    return poll(&entry, 1, kQueryWaitMs) == 1 && (entry.revents & POLLIN);
}

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Report(bool query, bool pending, double abortMs, int result)
{
    std::printf(
        "query %d pending %d abort_ms %.3f result %d\n", query ? 1 : 0, pending ? 1 : 0, abortMs, result);
    std::fflush(stdout);
}

int RunClient(int dnsFd)
{
    CHttpClient client;
    std::atomic<bool> sendReturned { false };
    std::atomic<int> sendCode { -1 };
    // The request runs on its own thread, as a query thread's does; this thread only
    // aborts it, the one call a client takes from another thread.
    std::thread requester([&] {
        if (client.Connect(kHostName, kPort, QString(), QString()) == 0)
            sendCode = client.SendGet(QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=run"));
        sendReturned = true;
    });
    const bool query = WaitForQuery(dnsFd);
    const bool pending = !sendReturned.load();
    const Clock::time_point start = Clock::now();
    client.CloseHandles();
    const double abortMs = MillisecondsSince(start);
    requester.join();
    Report(query, pending, abortMs, sendCode.load());
    return 0;
}

int RunWorker(int dnsFd, bool stop)
{
    WorkerEnvironment environment;
    CJobWorker worker(environment);
    std::atomic<int> fetchesBegun { 0 };
    worker.SetBeforeFetchHook([&fetchesBegun] { ++fetchesBegun; });
    worker.Setup(0, kHostName, kPort, QString(), QString(), kRunList, 1, nullptr, nullptr);
    worker.Start();
    const bool query = WaitForQuery(dnsFd);
    // The thread is inside its first fetch, which cannot end before the lookup does.
    const bool pending = fetchesBegun.load() == 1;
    const Clock::time_point start = Clock::now();
    int result = 0;
    if (stop)
        result = worker.Stop() ? 1 : 0;
    else
        worker.WakeNow();
    const double abortMs = MillisecondsSince(start);
    Report(query, pending, abortMs, result);
    if (!stop)
        worker.Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s client|worker-stop|worker-wake DNS_FD\n", argv[0]);
        return 2;
    }
    const int dnsFd = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "client") == 0)
        return RunClient(dnsFd);
    if (std::strcmp(argv[1], "worker-stop") == 0)
        return RunWorker(dnsFd, true);
    if (std::strcmp(argv[1], "worker-wake") == 0)
        return RunWorker(dnsFd, false);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}

// The refresh worker against the station simulator: what it fetches, what it holds,
// what it posts and when, and how it stops. Simulated time stands still, so a list
// changes only when a test changes it. Counts come from the simulator's request
// log; nothing here measures how long anything took.
#include "WorkerFixture.h"

#include "TestSupport.h"
#include "net/HttpClient.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>

// Names parameterised cases after their `name` member.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

using namespace workertest;
using stationsim::Endpoint;
using stationsim::Fault;
using testsupport::WaitUntil;

namespace {

QStringList HeldNames(const CJobWorker& worker)
{
    QStringList names;
    const CJobItemArray items = worker.GetItems();
    for (int i = 0; i < items.GetCount(); ++i)
        names << items.GetAt(i).strFields[0];
    return names;
}

stationsim::TaskSpec Task(const std::string& name)
{
    stationsim::TaskSpec newTask;
    newTask.name = name;
    return newTask;
}

} // namespace

TEST_F(WorkerFixture, ShownWorkerHoldsTheSortedListAndPostsOnlyChanges)
{
    StartServer(
        "1.0", { "http://example.org/a.iso", "http://example.org/b.iso", "http://example.org/c.iso" });
    auto worker = MakeWorker(kRunList, 1, true);
    worker->Start();

    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; }));
    EXPECT_EQ(m_taskList.First(3).worker, worker.get());
    EXPECT_EQ(m_taskList.First(3).param, 0);
    // Column 0 descending: the service's last task on top.
    EXPECT_EQ(HeldNames(*worker),
        QStringList({ "http://example.org/c.iso", "http://example.org/b.iso", "http://example.org/a.iso" }));
    EXPECT_EQ(worker->GetItem(0).nIndex, 2);
    EXPECT_EQ(worker->GetItem(2).nIndex, 0);
    EXPECT_EQ(worker->GetItem(0).strFields[9], QStringLiteral("-")); // class 1: ten fields, DHT last

    // Further fetches of the same list tell the view nothing.
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) >= 3; }));
    Pump(100);
    EXPECT_EQ(m_taskList.Count(3), 1);

    // A new task does.
    Server().addTask(stationsim::ListKind::Run, Task("http://example.org/d.iso"));
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 2; }));
    EXPECT_EQ(worker->GetCount(), 4);
    EXPECT_EQ(worker->GetItem(0).strFields[0], QStringLiteral("http://example.org/d.iso"));

    EXPECT_TRUE(m_serverList.notices.isEmpty());
    EXPECT_EQ(m_taskList.notices.size(), 2);
}

TEST_F(WorkerFixture, AsksForItsListOverHttp10WithTheAccount)
{
    StartServer("0.0", {});
    auto worker = MakeWorker(kPauseList, 0, false);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListPause) == 1; }));
    bool answered = false;
    for (const stationsim::RequestRecord& record : Server().requestLog()) {
        if (record.endpoint != Endpoint::ListPause)
            continue;
        EXPECT_EQ(record.method, "GET");
        EXPECT_EQ(record.target, "/cgi-bin/Drover/Get_DL_List.cgi?status=pause");
        EXPECT_EQ(record.version, "HTTP/1.0");
        answered = answered || record.status == 200;
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(Fetches(Endpoint::ListRun), 0);
}

struct FailureCase {
    const char* name;
    Fault fault; // kind None: the server is switched off instead
    int code;
    int param; // -1: any nonzero value
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkerFailureTest : public WorkerFixture, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(WorkerFailureTest, PostsTheFailureAndKeepsTheHeldList)
{
    const FailureCase c = GetParam();
    StartServer("1.0", { "a.torrent", "b.torrent", "c.torrent" });
    auto worker = MakeWorker(kRunList, 1, true);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; }));

    if (c.fault.kind == Fault::Kind::None)
        ASSERT_TRUE(Server().switchOff());
    else
        Server().setFault(Endpoint::ListRun, c.fault);

    // Shown and visible: every second's fetch fails and says so.
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(c.code) >= 2; }));
    const Notice notice = m_taskList.First(c.code);
    EXPECT_EQ(notice.worker, worker.get());
    if (c.param < 0)
        EXPECT_NE(notice.param, 0);
    else
        EXPECT_EQ(notice.param, c.param);
    EXPECT_EQ(m_taskList.Count(3), 1);
    EXPECT_EQ(HeldNames(*worker), QStringList({ "c.torrent", "b.torrent", "a.torrent" }));
}

INSTANTIATE_TEST_SUITE_P(Failures, WorkerFailureTest,
    ::testing::Values(FailureCase { "status_503", Fault::httpStatus(503), 6, 503 },
        FailureCase { "status_404", Fault::httpStatus(404), 6, 404 },
        FailureCase { "body_cut_short", Fault::closeMidBody(), 4, -1 },
        FailureCase { "server_off", Fault(), 2, CHttpClient::kErrorCannotConnect }),
    CaseName());

TEST_F(WorkerFixture, NoAddressFailsTheConnectStep)
{
    StartServer("1.0", {});
    CJobWorker worker(m_environment);
    worker.Setup(
        0, QString(), Server().port(), QString(), QString(), kRunList, 1, &m_serverList, &m_taskList);
    worker.SetShown(true);
    worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(1) >= 2; }));
    EXPECT_EQ(m_taskList.First(1).param, CHttpClient::kErrorInvalidParameter);
}

TEST_F(WorkerFixture, ReplyWithoutTasksEmptiesTheHeldList)
{
    StartServer("1.0", { "a.torrent", "b.torrent" });
    auto worker = MakeWorker(kRunList, 1, true);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; }));
    ASSERT_EQ(worker->GetCount(), 2);

    Server().setFault(Endpoint::ListRun, Fault::malformed());
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 2; }));
    EXPECT_EQ(worker->GetCount(), 0);
}

TEST_F(WorkerFixture, UnknownVersionHoldsNothingAndPostsNothing)
{
    StartServer("1.0", { "a.torrent" });
    auto worker = MakeWorker(kRunList, 3, true);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) >= 2; }));
    Pump(100);
    EXPECT_EQ(worker->GetCount(), 0);
    EXPECT_TRUE(m_taskList.notices.isEmpty());
}

TEST_F(WorkerFixture, NothingIsPostedWhileNotShownButTheEndNotice)
{
    StartServer("1.0", { "a.torrent", "b.torrent" });
    auto worker = MakeWorker(kRunList, 1, false);
    worker->Start();
    // The list is held all the same.
    ASSERT_TRUE(WaitUntil([&] { return worker->GetCount() == 2; }));

    Server().setFault(Endpoint::ListRun, Fault::httpStatus(500));
    worker->WakeNow();
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) == 2; }));
    Pump(100);
    EXPECT_TRUE(m_taskList.notices.isEmpty());
    EXPECT_TRUE(m_serverList.notices.isEmpty());

    ASSERT_TRUE(worker->Stop());
    ASSERT_TRUE(WaitUntil([&] { return m_serverList.Count(7) == 1; }));
    EXPECT_EQ(m_serverList.First(7).worker, worker.get());
    EXPECT_EQ(m_serverList.notices.size(), 1);
    EXPECT_TRUE(m_taskList.notices.isEmpty());
}

TEST_F(WorkerFixture, EndNoticeIsTheLastAndGoesToTheServerList)
{
    StartServer("1.0", { "a.torrent" });
    auto worker = MakeWorker(kRunList, 1, true);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; }));
    EXPECT_TRUE(worker->IsRunning());
    ASSERT_TRUE(worker->Stop());
    EXPECT_FALSE(worker->IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return m_serverList.Count(7) == 1; }));
    const int fetches = Fetches(Endpoint::ListRun);
    Pump(1500); // longer than a shown worker's wait
    EXPECT_EQ(Fetches(Endpoint::ListRun), fetches);
    EXPECT_EQ(m_taskList.Count(7), 0);
    EXPECT_EQ(m_serverList.notices.size(), 1);
}

struct WaitCase {
    const char* name;
    bool shown;
    int visible;
    int dropArea;
    bool active;
    int32_t listType;
    bool everySecond;
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkerWaitTest : public WorkerFixture, public ::testing::WithParamInterface<WaitCase> { };

TEST_P(WorkerWaitTest, FetchesEverySecondOnlyWhenTheListIsWatched)
{
    const WaitCase c = GetParam();
    StartServer("1.0", { "a.torrent" });
    m_environment.mainWindowVisible = c.visible;
    m_environment.dropAreaEnabled = c.dropArea;
    auto worker = MakeWorker(c.listType, 1, c.shown);
    worker->SetActive(c.active);
    worker->Start();
    const Endpoint list = c.listType == kRunList ? Endpoint::ListRun : Endpoint::ListPause;
    if (c.everySecond) {
        EXPECT_TRUE(WaitUntil([&] { return Fetches(list) >= 3; }));
    } else {
        // The first fetch comes at once; the next one not for five minutes.
        ASSERT_TRUE(WaitUntil([&] { return Fetches(list) == 1; }));
        Pump(2500);
        EXPECT_EQ(Fetches(list), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, WorkerWaitTest,
    ::testing::Values(WaitCase { "shown_visible", true, 1, 0, false, kRunList, true },
        WaitCase { "shown_visible_pause_list", true, 1, 0, false, kPauseList, true },
        WaitCase { "shown_hidden", true, 0, 0, true, kRunList, false },
        WaitCase { "not_shown_visible", false, 1, 0, true, kRunList, false },
        WaitCase { "hidden_drop_area_selected_run_list", false, 0, 1, true, kRunList, true },
        WaitCase { "shown_hidden_drop_area_selected_run_list", true, 0, 1, true, kRunList, true },
        WaitCase { "hidden_drop_area_other_server", false, 0, 1, false, kRunList, false },
        WaitCase { "hidden_drop_area_pause_list", false, 0, 1, true, kPauseList, false },
        WaitCase { "visible_drop_area_not_shown_other_server", false, 1, 1, false, kRunList, false }),
    CaseName());

TEST_F(WorkerFixture, WakeNowEndsTheLongWait)
{
    StartServer("1.0", { "a.torrent" });
    auto worker = MakeWorker(kRunList, 1, false);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) == 1; }));
    Pump(200);
    worker->WakeNow();
    // Without the wake the next fetch would be five minutes away.
    EXPECT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) == 2; }));
}

TEST_F(WorkerFixture, WakeNowAbortsAHangingRequestAndFetchesAgain)
{
    StartServer("1.0", { "a.torrent" });
    Server().setFault(Endpoint::ListRun, Fault::hang().times(1));
    auto worker = MakeWorker(kRunList, 1, true);
    // Hidden: the next fetch would be five minutes away, so the second one below
    // can only come from the wake.
    m_environment.mainWindowVisible = 0;
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return Server().hangingCount() == 1; }));

    worker->WakeNow();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; })) << Describe();
    // The aborted request failed in its request step, and said so while shown.
    ASSERT_GE(m_taskList.notices.size(), 2) << Describe();
    EXPECT_EQ(m_taskList.notices.front().code, 2);
    EXPECT_EQ(m_taskList.notices.front().param, CHttpClient::kErrorOperationCancelled);
    EXPECT_EQ(m_taskList.notices.back().code, 3);
    EXPECT_GE(Fetches(Endpoint::ListRun), 2);
    EXPECT_EQ(worker->GetCount(), 1);
}

TEST_F(WorkerFixture, StopEndsAHangingRequestWithinItsBound)
{
    StartServer("1.0", { "a.torrent" });
    Server().setFault(Endpoint::ListRun, Fault::hang());
    auto worker = MakeWorker(kRunList, 1, false);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return Server().hangingCount() == 1; }));
    // True means the thread ended within Stop's 500 ms.
    EXPECT_TRUE(worker->Stop());
    ASSERT_TRUE(WaitUntil([&] { return m_serverList.Count(7) == 1; }));
    EXPECT_EQ(Fetches(Endpoint::ListRun), 1);
}

namespace {

// A fetch hook that holds the refresh thread on its first call until released.
struct Gatekeeper {
    ManualResetEvent release;
    std::atomic<int> calls { 0 };
    std::atomic<bool> firstHeld { false };
    std::atomic<bool> firstLeft { false };

    std::function<void()> Hook()
    {
        return [this] {
            if (calls.fetch_add(1) == 0) {
                firstHeld = true;
                release.Wait(ManualResetEvent::kInfinite);
                firstLeft = true;
            }
        };
    }
};

} // namespace

TEST_F(WorkerFixture, StopGivesUpOnABlockedThreadWhichStillEndsLater)
{
    StartServer("1.0", { "a.torrent" });
    Gatekeeper gate;
    auto worker = MakeWorker(kRunList, 1, true);
    worker->SetBeforeFetchHook(gate.Hook());
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return gate.firstHeld.load(); }));

    EXPECT_FALSE(worker->Stop());
    EXPECT_TRUE(worker->IsRunning());

    gate.release.Set();
    ASSERT_TRUE(WaitUntil([&] { return m_serverList.Count(7) == 1; }));
    EXPECT_EQ(m_serverList.First(7).worker, worker.get());
    EXPECT_TRUE(worker->Stop()); // the ended thread is forgotten now
    EXPECT_FALSE(worker->IsRunning());
    // Asked to stop before its first fetch, it fetched nothing.
    EXPECT_EQ(Fetches(Endpoint::ListRun), 0);
}

TEST_F(WorkerFixture, RestartCutsLooseAThreadThatWillNotStop)
{
    StartServer("1.0", { "a.torrent", "b.torrent" });
    Gatekeeper gate;
    auto worker = MakeWorker(kRunList, 1, true);
    worker->SetBeforeFetchHook(gate.Hook());
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return gate.firstHeld.load(); }));

    // Stop fails inside Start; the new thread runs on a fresh block.
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; }));
    EXPECT_EQ(worker->GetCount(), 2);
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) >= 2; })); // shown: every second

    // The cut-loose thread ends once it is free, and tells nobody.
    gate.release.Set();
    ASSERT_TRUE(WaitUntil([&] { return gate.firstLeft.load(); }));
    Pump(300);
    EXPECT_EQ(m_serverList.Count(7), 0);

    // The new thread is the worker's: it stops and ends with the one end notice.
    EXPECT_TRUE(worker->Stop());
    ASSERT_TRUE(WaitUntil([&] { return m_serverList.Count(7) == 1; }));
    Pump(100);
    EXPECT_EQ(m_serverList.Count(7), 1);
}

// Shutdown: every worker is asked to stop first, then all share one deadline. A
// held thread is cut loose and tells nobody; the others end, also silently, since
// their workers are gone before their end notices could be delivered.
TEST_F(WorkerFixture, ShutDownByCutsLooseAHeldThreadAndStopsTheOthers)
{
    StartServer("1.0", { "a.torrent" });
    Server().setFault(Endpoint::ListRun, Fault::hang());
    Gatekeeper gate;
    auto held = MakeWorker(kRunList, 1, true);
    held->SetBeforeFetchHook(gate.Hook());
    auto hanging = MakeWorker(kRunList, 1, true);
    auto waiting = MakeWorker(kFinishList, 1, false);
    held->Start();
    hanging->Start();
    waiting->Start();
    ASSERT_TRUE(WaitUntil([&] { return gate.firstHeld.load() && Server().hangingCount() >= 1; }));
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListFinish) >= 1; }));

    for (CJobWorker* worker : { held.get(), hanging.get(), waiting.get() })
        worker->RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (CJobWorker* worker : { held.get(), hanging.get(), waiting.get() }) {
        worker->ShutDownBy(deadline);
        EXPECT_FALSE(worker->IsRunning());
    }
    held.reset();
    hanging.reset();
    waiting.reset();

    gate.release.Set();
    ASSERT_TRUE(WaitUntil([&] { return gate.firstLeft.load(); }));
    Pump(300);
    EXPECT_TRUE(m_serverList.notices.isEmpty()) << Describe();
    EXPECT_EQ(gate.calls.load(), 1); // stopped, the released thread fetched nothing
}

TEST_F(WorkerFixture, RestartAfterStopRunsAgainAndDropsTheOldEndNotice)
{
    StartServer("1.0", { "a.torrent" });
    auto worker = MakeWorker(kRunList, 1, false);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) == 1; }));
    ASSERT_TRUE(worker->Stop()); // its end notice is queued, not yet delivered
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) == 2; }));
    Pump(200);
    EXPECT_EQ(m_serverList.Count(7), 0);
    ASSERT_TRUE(worker->Stop());
    ASSERT_TRUE(WaitUntil([&] { return m_serverList.Count(7) == 1; }));
}

TEST_F(WorkerFixture, DestroyedWorkerDropsItsQueuedNotices)
{
    StartServer("1.0", { "a.torrent" });
    auto worker = MakeWorker(kRunList, 1, true);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; }));
    ASSERT_TRUE(worker->Stop()); // code 7 is queued now
    worker.reset();
    Pump(200);
    EXPECT_EQ(m_serverList.Count(7), 0);
}

TEST_F(WorkerFixture, DestroyedReceiverIsForgotten)
{
    StartServer("1.0", { "a.torrent" });
    auto taskList = std::make_unique<NoticeRecorder>();
    CJobWorker worker(m_environment);
    worker.Setup(0, QStringLiteral("127.0.0.1"), Server().port(), QStringLiteral("admin"),
        QStringLiteral("drover"), kRunList, 1, &m_serverList, taskList.get());
    worker.SetShown(true);
    worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return taskList->Count(3) == 1; }));

    taskList.reset();
    // The list changes and fails while the receiver is gone: nothing reaches it.
    Server().addTask(stationsim::ListKind::Run, Task("b.torrent"));
    ASSERT_TRUE(WaitUntil([&] { return worker.GetCount() == 2; }));
    Server().setFault(Endpoint::ListRun, Fault::httpStatus(500));
    const int fetches = Fetches(Endpoint::ListRun);
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) > fetches; }));
    Pump(100);

    ASSERT_TRUE(worker.Stop());
    ASSERT_TRUE(WaitUntil([&] { return m_serverList.Count(7) == 1; }));
}

TEST_F(WorkerFixture, ColumnClickResortsTheHeldListAndAnUnchangedFetchStaysQuiet)
{
    StartServer("1.0", { "b.torrent", "c.torrent", "a.torrent" });
    auto worker = MakeWorker(kRunList, 1, true);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_taskList.Count(3) == 1; }));
    EXPECT_EQ(HeldNames(*worker), QStringList({ "a.torrent", "c.torrent", "b.torrent" }));

    worker->SortByColumn(1);
    EXPECT_EQ(HeldNames(*worker), QStringList({ "a.torrent", "b.torrent", "c.torrent" }));
    worker->SortByColumn(1);
    EXPECT_EQ(HeldNames(*worker), QStringList({ "c.torrent", "b.torrent", "a.torrent" }));
    worker->SortByColumn(1);
    EXPECT_EQ(HeldNames(*worker), QStringList({ "b.torrent", "c.torrent", "a.torrent" })); // service's order

    worker->SortByColumn(1);
    const int fetches = Fetches(Endpoint::ListRun);
    ASSERT_TRUE(WaitUntil([&] { return Fetches(Endpoint::ListRun) >= fetches + 2; }));
    Pump(100);
    EXPECT_EQ(m_taskList.Count(3), 1);
    EXPECT_EQ(HeldNames(*worker), QStringList({ "a.torrent", "b.torrent", "c.torrent" }));
}

// Clicks sort a copy outside the lock while the thread fetches, parses and publishes
// lists that keep changing (the tasks progress). However the two interleave, the
// list held at the end is sorted by the last click's state: sorting it again by that
// state changes nothing.
TEST_F(WorkerFixture, ColumnClicksDuringFetchesLeaveTheListSortedByTheLastClick)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back(
            (i % 3 ? "http://example.org/f" : "HTTP://example.org/F") + std::to_string(i % 40) + ".iso");
    StartServer("1.0", names);
    auto worker = MakeWorker(kRunList, 1, true);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return worker->GetCount() == 300; }));

    for (int click = 0; click < 120; ++click) {
        worker->SortByColumn((click * 7) % 11);
        if (click % 4 == 0)
            worker->WakeNow();
        if (click % 10 == 0)
            Pump(5);
    }
    // Stopped at once, so that a fetch caught in the middle by the last click is the
    // last to publish.
    ASSERT_TRUE(worker->Stop());

    const CJobItemArray held = worker->GetItems();
    ASSERT_EQ(held.GetCount(), 300);
    CJobItemArray resorted = held;
    resorted.Sort(kRunList, worker->GetSortInfo());
    EXPECT_TRUE(resorted.IsEqual(held))
        << "sort state " << worker->GetSortInfo().nColumn << "/" << worker->GetSortInfo().nOrder;
}

struct SummaryCase {
    const char* name;
    int32_t versionClass;
    std::string body;
    int count;
    QString text; // for tick 7
    int32_t download;
    int32_t upload;
};

void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunSummaryTest : public WorkerFixture, public ::testing::WithParamInterface<SummaryCase> { };

TEST_P(RunSummaryTest, ReportsOneTasksPercentageAndTheRateTotals)
{
    const SummaryCase c = GetParam();
    StartServer("1.0", {});
    Server().setFault(Endpoint::ListRun, Fault::reply(c.body));
    auto worker = MakeWorker(kRunList, c.versionClass, false);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return worker->GetCount() == c.count; }));

    int32_t download = -1, upload = -1;
    QString text;
    ASSERT_TRUE(worker->GetRunSummary(7, download, upload, text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(download, c.download);
    EXPECT_EQ(upload, c.upload);
}

INSTANTIATE_TEST_SUITE_P(Classes, RunSummaryTest,
    ::testing::Values(
        // task, status, size, rate, percent, seed, peer. Held as indexes 2, 1, 0: tick 7
        // of three picks position 1, index 1.
        SummaryCase { "class_0", 0,
            "\"a\",\"Downloading\",\"700\",\"100.5\",\"10.0\",\"1\",\"2\"\n"
            "\"b\",\"Downloading\",\"700\",\"200.7\",\"20.0\",\"1\",\"2\"\n"
            "\"c\",\"Downloading\",\"700\",\"300\",\"30.0\",\"1\",\"2\"\n",
            3, QStringLiteral("20.0"), 601, 0 },
        // task, status, size, percent, rate, upload rate, seed / peer, time left, share rate, DHT
        SummaryCase { "class_1", 1,
            "\"a\",\"Downloading\",\"700\",\"11.5\",\"10.9\",\"1.5\",\"1 / 2\",\" 1:00:00\",\"0.0\",\"-\"\n"
            "\"b\",\"Downloading\",\"700\",\"22.5\",\"20.9\",\"2.6\",\"1 / 2\",\" 1:00:00\",\"0.0\",\"-\"\n"
            "\"c\",\"Downloading\",\"700\",\"33.5\",\"30\",\"0\",\"1 / 2\",\" 1:00:00\",\"0.0\",\"-\"\n",
            3, QStringLiteral("22.5"), 61, 4 },
        // task, status, size, percent, rate, upload rate, seed / peer, time left.
        // Tick 7 of two picks position 1, index 0. 0.5 + 2048 = 2048.5 -> 2048.
        SummaryCase { "class_2_units", 2,
            "\"a\",\"Downloading\",\"700\",\"12.5\",\"512 Byte\",\"1023 byte\",\"0 / 0\",\"x\"\n"
            "\"b\",\"Downloading\",\"700\",\"45.0\",\"2 MB\",\"1 mb\",\"0 / 0\",\"x\"\n",
            2, QStringLiteral("12.5"), 2048, 1024 },
        SummaryCase { "class_2_kilobytes", 2,
            "\"a\",\"Downloading\",\"700\",\"1.0\",\"85.2 KB\",\"3.3 KB\",\"0 / 0\",\"x\"\n", 1,
            QStringLiteral("1.0"), 85, 3 }),
    CaseName());

TEST_F(WorkerFixture, RunSummaryIsForTheRunListOnly)
{
    StartServer("1.0", {});
    Server().setFault(Endpoint::ListPause,
        Fault::reply("\"a\",\"700\",\"10\",\"70\",\"0\",\"24\",\"Mon Jul 26 09:05:33 2010\",\"-\"\n"));
    auto worker = MakeWorker(kPauseList, 1, false);
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return worker->GetCount() == 1; }));
    int32_t download = -1, upload = -1;
    QString text;
    EXPECT_FALSE(worker->GetRunSummary(0, download, upload, text));
    EXPECT_EQ(download, -1);
    EXPECT_EQ(upload, -1);
    EXPECT_TRUE(text.isEmpty());
}

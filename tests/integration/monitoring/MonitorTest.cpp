// The server list view's monitoring against the station simulator: query threads,
// the states they lead to, and the view's answers that involve the user.
#include "ViewFixture.h"

#include "base/StringFormat.h"
#include "base/WindowMessages.h"
#include "platform/ManualResetEvent.h"
#include "platform/ShareAccess.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <chrono>
#include <thread>

using namespace monitoringtest;
using stationsim::Endpoint;
using stationsim::Fault;

namespace {

// Counts its own destruction, so a test sees exactly when the view frees it.
class CountedSite : public RemoteSite {
public:
    explicit CountedSite(int* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~CountedSite() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// Holds every share connection attempt until it is opened: a thread whose server
// is slow to answer that attempt has not reported its start yet.
class GatedShares : public ShareAccess {
public:
    ~GatedShares() override { Open(); }
    void Open() { m_open.Set(); }
    int AddConnection(const QString&, const QString&, const QString&) override
    {
        m_open.Wait(ManualResetEvent::kInfinite);
        return NoShareAccess::kNotConnected;
    }
    int CancelConnection(const QString&) override { return 0; }

private:
    ManualResetEvent m_open;
};

const QString kNotEnabledOffer
    = QStringLiteral("Garnet has not enabled Drover Station. Do you want to enable Drover Station now?");

TEST_F(ViewTest, StartServerThreadPreparesRecordAndMarksItStarting)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    m_view->Monitor().SetServerCount(33);
    auto record = std::make_unique<RemoteSite>();
    record->SetVersionText(QStringLiteral("2.0")); // not a version the program knows
    record->refreshTime = 7;
    record->enablePromptState = kPromptNo;
    record->probeCounter = 12;
    // Holds the thread in its first probe, so the start values stay to be seen.
    server.setFault(Endpoint::ServerName, Fault::hang());
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"), 7, std::move(record));

    EXPECT_EQ(site->index.load(), 33u);
    EXPECT_EQ(m_view->ServerCount(), 34);
    EXPECT_EQ(site->failureCount.load(), 1u);
    EXPECT_EQ(site->enablePromptState.load(), uint32_t(kPromptNotAsked));
    EXPECT_EQ(site->probeCounter.load(), 0u);
    EXPECT_EQ(site->tickCounter.load(), 7u);
    EXPECT_EQ(site->VersionText(), QString());
    EXPECT_EQ(site->runningFlag.load(), 1);
    EXPECT_TRUE(m_view->AnyStartPending());
    ASSERT_EQ(m_view->ArgumentBlocks().size(), 1);
    CNasSvrView::___QUERYCGITHREAD_ARGUMENT* block = m_view->ArgumentBlocks().front();
    EXPECT_EQ(block->record, site);
    EXPECT_EQ(site->GetStatusStringId(), 157); // "Connecting"

    // 11521: no thread is starting any more.
    EXPECT_TRUE(WaitFor([&] { return !m_view->AnyStartPending(); }));
    server.releaseHangs();
}

// After a removal the next server takes a number that a listed server still has.
// The first of the two to report its start must not count for the other: while
// either is still starting, Exit stays disabled.
class PendingStartTest : public ViewTest {
protected:
    void TearDown() override
    {
        // The threads must be able to end before the view waits for them.
        m_first.Open();
        m_second.Open();
        ViewTest::TearDown();
    }
    GatedShares m_first;
    GatedShares m_second;
};

TEST_F(PendingStartTest, EachThreadIsPendingUntilItReportsItsOwnStart)
{
    stationsim::ServerHandle garnet = AddStation("Garnet");
    stationsim::ServerHandle jasper = AddStation("Jasper");
    stationsim::ServerHandle basalt = AddStation("Basalt");
    RemoteSite* a = Watch(garnet, QStringLiteral("Garnet"));
    RemoteSite* b = Watch(jasper, QStringLiteral("Jasper"), 0, std::make_unique<RemoteSite>(&m_first));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(a); }));
    ASSERT_TRUE(m_view->AnyStartPending()); // Jasper is still connecting its share

    m_view->RemoveServer(a);
    RemoteSite* c = Watch(basalt, QStringLiteral("Basalt"), 0, std::make_unique<RemoteSite>(&m_second));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->index.load(), b->index.load()); // the number repeats

    // Jasper starts; Basalt is still held in its share connection.
    m_first.Open();
    ASSERT_TRUE(WaitFor([&] { return CountRequests(jasper, Endpoint::ServerName) >= 1; }));
    Spin(100); // its start message, posted before that request, is handled
    EXPECT_TRUE(m_view->AnyStartPending());
    EXPECT_TRUE(basalt.requestLog().empty());

    m_second.Open();
    EXPECT_TRUE(WaitFor([&] { return !m_view->AnyStartPending(); }));
    EXPECT_TRUE(WaitFor([&] { return IsStandby(b) && IsStandby(c); }));
}

// A thread stopped while it is still starting is not pending any more once it has
// ended, and the server that took its number stays pending on its own.
TEST_F(PendingStartTest, StoppedStartingThreadLeavesItsReplacementPending)
{
    stationsim::ServerHandle garnet = AddStation("Garnet");
    stationsim::ServerHandle jasper = AddStation("Jasper");
    RemoteSite* a = Watch(garnet, QStringLiteral("Garnet"), 0, std::make_unique<RemoteSite>(&m_first));
    ASSERT_TRUE(m_view->AnyStartPending());

    // Removed while starting; the next server added takes its number again.
    const uint32_t index = a->index.load();
    m_view->RemoveServer(a);
    RemoteSite* b = Watch(jasper, QStringLiteral("Jasper"), 0, std::make_unique<RemoteSite>(&m_second));
    ASSERT_EQ(b->index.load(), index);

    // The old thread leaves its share connection, reports its start and ends.
    m_first.Open();
    ASSERT_TRUE(WaitFor([&] { return !m_view->Records().contains(a); }));
    EXPECT_TRUE(m_view->AnyStartPending());

    m_second.Open();
    EXPECT_TRUE(WaitFor([&] { return !m_view->AnyStartPending(); }));
    EXPECT_TRUE(WaitFor([&] { return IsStandby(b); }));
}

TEST_F(ViewTest, KnownVersionIsKeptAndNotAskedAgain)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    auto record = std::make_unique<RemoteSite>();
    record->SetVersionText(QStringLiteral("0.5"));
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"), 0, std::move(record));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(site); }));
    EXPECT_EQ(site->VersionText(), QStringLiteral("0.5"));
    EXPECT_EQ(CountRequests(server, Endpoint::GetDsVer), 0);
    EXPECT_EQ(CountRequests(server, Endpoint::ServerName), 1);
    EXPECT_EQ(CountRequests(server, Endpoint::GetDefShare), 1);
}

// A server known by its host name is reached at the name's current address, which
// its query thread looks up before the first request; the address it came with
// (here one where nothing listens) is replaced.
TEST_F(ViewTest, HostNameIsLookedUpByTheQueryThread)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    auto record = std::make_unique<RemoteSite>();
    record->SetHostName(QStringLiteral("localhost"));
    record->port = server.port();
    record->SetServerName(QStringLiteral("Garnet"));
    record->SetAddress(QStringLiteral("127.0.0.77"));
    record->UpdateDisplayLabel();
    RemoteSite* site = m_view->AddServer(std::move(record));
    ASSERT_NE(site, nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsStandby(site); }));
    EXPECT_EQ(site->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(site->DisplayLabel(), QStringLiteral("Garnet(localhost)"));
}

TEST_F(ViewTest, SwitchedOffServerGoesConnectingThenDisconnected)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(site) && site->probeCounter.load() >= 4; }));
    EXPECT_EQ(site->VersionText(), QStringLiteral("1.0"));
    EXPECT_EQ(site->DefaultShareName(), QStringLiteral("Drover"));

    m_handled.clear();
    ASSERT_TRUE(server.switchOff());
    ASSERT_TRUE(WaitFor([&] { return site->failureCount.load() >= 5; }));

    // Each failed status probe adds one: connecting for the first three, then
    // disconnected. A success still on its way when the server went off may come first.
    std::vector<uint32_t> failures;
    std::vector<int> states;
    for (const Handled& h : m_handled) {
        if (h.number != wm::kProbeResult || (failures.empty() && h.failureCount == 0))
            continue;
        failures.push_back(h.failureCount);
        states.push_back(h.statusStringId);
    }
    ASSERT_GE(failures.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(failures.begin(), failures.begin() + 5),
        (std::vector<uint32_t> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(
        std::vector<int>(states.begin(), states.begin() + 5), (std::vector<int> { 157, 157, 157, 152, 152 }));
    EXPECT_TRUE(m_boxes.empty());

    // Back on: the next answered probe makes it reachable again.
    ASSERT_TRUE(server.switchOn());
    EXPECT_TRUE(WaitFor([&] { return IsStandby(site); }));
}

TEST_F(ViewTest, SameRefusalFromTheSameServerIsShownOnceInARow)
{
    stationsim::ServerHandle garnet = AddStation("Garnet");
    stationsim::ServerHandle jasper = AddStation("Jasper");
    RemoteSite* a = Watch(garnet, QStringLiteral("Garnet"));
    RemoteSite* b = Watch(jasper, QStringLiteral("Jasper"));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(a) && IsStandby(b); }));

    const QString garnetText = QStringLiteral("Requesting information from Garnet failed(error code = 404). "
                                              "This error is often caused by wrong server "
                                              "version. Please check the server version and try again.");
    const QString jasperText = FormatStr(LoadStr(519), QStringLiteral("Jasper"), 404);

    garnet.setFault(Endpoint::ConfigGet, Fault::httpStatus(404).times(2));
    ASSERT_TRUE(WaitFor([&] { return HandledCount(wm::kHttpStatus, a) == 2; }));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, garnetText);
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Tarn"));
    // A refusal is not a failed probe: the state stays.
    EXPECT_EQ(a->failureCount.load(), 0u);

    jasper.setFault(Endpoint::ConfigGet, Fault::httpStatus(404).times(1));
    ASSERT_TRUE(WaitFor([&] { return HandledCount(wm::kHttpStatus, b) == 1; }));
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, jasperText);

    garnet.setFault(Endpoint::ConfigGet, Fault::httpStatus(404).times(1));
    ASSERT_TRUE(WaitFor([&] { return HandledCount(wm::kHttpStatus, a) == 3; }));
    ASSERT_EQ(m_boxes.size(), 3u);
    EXPECT_EQ(m_boxes[2].text, garnetText);

    // Another status from the same server is news as well.
    garnet.setFault(Endpoint::ConfigGet, Fault::httpStatus(500).times(1));
    ASSERT_TRUE(WaitFor([&] { return HandledCount(wm::kHttpStatus, a) == 4; }));
    ASSERT_EQ(m_boxes.size(), 4u);
    EXPECT_EQ(m_boxes[3].text, FormatStr(LoadStr(519), QStringLiteral("Garnet"), 500));
}

TEST_F(ViewTest, RefusalOfANamelessServerNamesItsAddress)
{
    stationsim::ServerHandle server = AddStation("");
    server.setFault(Endpoint::ConfigGet, Fault::httpStatus(503).times(1));
    RemoteSite* site = Watch(server, QStringLiteral("ignored"));
    ASSERT_TRUE(WaitFor([&] { return HandledCount(wm::kHttpStatus, site) == 1; }));
    EXPECT_EQ(site->ServerName(), QString()); // what the server answered
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, FormatStr(LoadStr(519), QStringLiteral("127.0.0.1"), 503));
}

TEST_F(ViewTest, MissingEnableOffersToSwitchOnAndCancelIsFinalUntilRefresh)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    server.setFault(Endpoint::ConfigGet,
        Fault::reply(
            "<DL_Config><run_list_job>0</run_list_job><task_max_count>9</task_max_count></DL_Config>"));
    m_answer = [](const MsgBoxRequest&) { return kAnswerCancel; };
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));

    ASSERT_TRUE(WaitFor([&] { return !m_boxes.empty(); }));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, kNotEnabledOffer);
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(site->enablePromptState.load(), uint32_t(kPromptNo));
    EXPECT_EQ(site->GetStatusStringId(), 153); // "Not Enabled"

    // Many more probes say the same; nobody asks again.
    const int seen = HandledCount(wm::kProbeResult, site);
    ASSERT_TRUE(WaitFor([&] { return HandledCount(wm::kProbeResult, site) >= seen + 6; }));
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(CountRequests(server, Endpoint::SetEnable), 0);

    // A refresh of the server puts the question back.
    m_view->ResetServerState(site);
    EXPECT_EQ(site->failureCount.load(), 1u);
    EXPECT_EQ(site->statusFlags.load(), uint32_t(kSiteNotEnabled));
    ASSERT_TRUE(WaitFor([&] { return m_boxes.size() == 2; }));
    EXPECT_EQ(m_boxes[1].text, kNotEnabledOffer);
}

TEST_F(ViewTest, AcceptedOfferSwitchesTheServiceOn)
{
    stationsim::ServerConfig config;
    config.enabled = false;
    stationsim::ServerHandle server = AddStation("Garnet", config);
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));

    ASSERT_TRUE(
        WaitFor([&] { return IsStandby(site) && site->enablePromptState.load() == kPromptNotAsked; }));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, kNotEnabledOffer);
    EXPECT_EQ(CountRequests(server, Endpoint::SetEnable), 1);
    EXPECT_EQ(CountRequests(server, Endpoint::ConfigReset), 1);
    EXPECT_TRUE(server.config().enabled);
}

TEST_F(ViewTest, FailedSwitchOnIsReported)
{
    stationsim::ServerConfig config;
    config.enabled = false;
    stationsim::ServerHandle server = AddStation("Garnet", config);
    server.setFault(Endpoint::SetEnable, Fault::httpStatus(500));
    server.setFault(Endpoint::ConfigReset, Fault::httpStatus(500));
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));

    ASSERT_TRUE(WaitFor([&] { return m_boxes.size() >= 3; }));
    ASSERT_EQ(m_boxes.size(), 3u);
    EXPECT_EQ(m_boxes[0].text, kNotEnabledOffer);
    EXPECT_EQ(m_boxes[1].text, QStringLiteral("Failed to set configuration."));
    EXPECT_EQ(m_boxes[1].caption, QStringLiteral("Set Config"));
    EXPECT_EQ(m_boxes[2].text, QStringLiteral("Failed to enable Drover Station of Garnet."));
    EXPECT_EQ(m_boxes[2].icon, MsgIcon::Exclamation);
    EXPECT_EQ(site->enablePromptState.load(), uint32_t(kPromptYes));
    Spin(200);
    EXPECT_EQ(m_boxes.size(), 3u); // answered once; not asked again while not enabled
}

TEST_F(ViewTest, HiddenMainWindowMakesProbesTenTimesSlower)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(site) && site->probeCounter.load() >= 4; }));

    // Ticks of 20 ms (visible) and 200 ms (hidden), a probe at every tick.
    const int windowMs = 1600;
    server.clearRequestLog();
    Spin(windowMs);
    const int visible = CountRequests(server, Endpoint::ConfigGet);

    m_visible = false;
    Spin(2 * m_timing.visibleTickMs); // the wait that was running when it was hidden
    server.clearRequestLog();
    Spin(windowMs);
    const int hidden = CountRequests(server, Endpoint::ConfigGet);

    // At most one probe per hidden tick, whatever the machine's speed; visible
    // ticks would allow 80.
    EXPECT_LE(hidden, windowMs / m_timing.hiddenTickMs + 2) << "visible " << visible;
    EXPECT_GE(hidden, 1);
    EXPECT_GE(visible, 25) << "hidden " << hidden;
}

TEST_F(ViewTest, WakeAllServersProbesEveryServerAtOnce)
{
    m_timing.hiddenTickMs = 60000; // no tick of its own during the test
    m_view->Monitor().SetQueryTiming(m_timing);
    m_visible = false;
    stationsim::ServerHandle garnet = AddStation("Garnet");
    stationsim::ServerHandle jasper = AddStation("Jasper");
    RemoteSite* a = Watch(garnet, QStringLiteral("Garnet"));
    RemoteSite* b = Watch(jasper, QStringLiteral("Jasper"));
    ASSERT_TRUE(WaitFor([&] {
        return IsStandby(a) && IsStandby(b) && HandledCount(wm::kProbeResult, a) >= 4
            && HandledCount(wm::kProbeResult, b) >= 4;
    }));
    EXPECT_EQ(CountRequests(garnet, Endpoint::ConfigGet), 4); // the four back-to-back probes
    garnet.clearRequestLog();
    jasper.clearRequestLog();
    Spin(300);
    EXPECT_EQ(CountRequests(garnet, Endpoint::ConfigGet) + CountRequests(jasper, Endpoint::ConfigGet), 0);

    m_view->WakeAllServers();
    EXPECT_TRUE(WaitFor([&] {
        return CountRequests(garnet, Endpoint::ConfigGet) == 1
            && CountRequests(jasper, Endpoint::ConfigGet) == 1;
    }));
}

TEST_F(ViewTest, UnansweredVersionKeepsTheServerConnecting)
{
    stationsim::ServerConfig config;
    config.version = "none";
    stationsim::ServerHandle server = AddStation("Garnet", config);
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_TRUE(WaitFor([&] { return CountRequests(server, Endpoint::GetDsVer) >= 5; }));
    Spin(200);
    EXPECT_EQ(site->failureCount.load(), 1u);
    EXPECT_EQ(site->GetStatusStringId(), 157);
    EXPECT_EQ(CountRequests(server, Endpoint::ConfigGet), 0);
    // The rest of the service answers: the name was learnt all the same.
    EXPECT_EQ(site->DisplayLabel(), QStringLiteral("Garnet(127.0.0.1)"));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ViewTest, RefusedAccountAsksForLoginAndSavesIt)
{
    stationsim::ServerConfig config;
    config.user = "admin";
    config.password = "secret";
    stationsim::ServerHandle server = AddStation("Garnet", config);
    LoginScript login;
    login.AnswerOk(QStringLiteral("admin"), QStringLiteral("secret"), true);
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));

    ASSERT_TRUE(WaitFor([&] { return IsStandby(site) && site->probeCounter.load() >= 4; }));
    EXPECT_EQ(login.Shown(), 1);
    EXPECT_EQ(site->UserName(), QStringLiteral("admin"));
    EXPECT_EQ(site->Password(), QStringLiteral("secret"));
    EXPECT_EQ(site->rememberPassword.load(), 1);
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("Username")),
        QStringLiteral("admin"));
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("NASView\\0"), QStringLiteral("SockPort"), 0),
        int(server.port()));
    QByteArray password;
    EXPECT_TRUE(
        m_profile->GetProfileBinary(QStringLiteral("NASView\\0"), QStringLiteral("Password"), password));
    EXPECT_EQ(password.size(), 1 + 6); // remembered: encrypted, not the single zero byte
    // The login updates one section; the count is not the login's to write.
    EXPECT_FALSE(m_profile->HasValue(QStringLiteral("NASView"), QStringLiteral("AddedNASCount")));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ViewTest, DeclinedLoginStopsProbesUntilRefresh)
{
    stationsim::ServerConfig config;
    config.user = "admin";
    config.password = "secret";
    config.version = "1.0";
    stationsim::ServerHandle server = AddStation("Garnet", config);
    LoginScript login;
    login.AnswerCancel();
    auto record = std::make_unique<RemoteSite>();
    record->SetVersionText(QStringLiteral("1.0")); // known: the thread goes straight to the status probes
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"), 0, std::move(record));

    ASSERT_TRUE(WaitFor([&] { return site->loginDeclined.load() != 0; }));
    EXPECT_EQ(login.Shown(), 1);
    EXPECT_EQ(site->GetStatusStringId(), 151); // "Authentication Failed"
    EXPECT_EQ(site->failureCount.load(), 0u);
    Spin(300);
    // No status probe while authentication has failed, and no second dialog.
    server.clearRequestLog();
    Spin(300);
    EXPECT_EQ(CountRequests(server, Endpoint::ConfigGet), 0);
    EXPECT_EQ(login.Shown(), 1);

    // Refresh: the next 401 asks again.
    login.AnswerOk(QStringLiteral("admin"), QStringLiteral("secret"), false);
    m_view->ResetServerState(site);
    ASSERT_TRUE(WaitFor([&] { return IsStandby(site); }));
    EXPECT_EQ(login.Shown(), 2);
    EXPECT_EQ(site->rememberPassword.load(), 0);
    QByteArray password;
    EXPECT_TRUE(
        m_profile->GetProfileBinary(QStringLiteral("NASView\\0"), QStringLiteral("Password"), password));
    EXPECT_EQ(password, QByteArray(1, '\0'));
}

TEST_F(ViewTest, StoppingAHangingThreadReturnsAndFreesTheRecordOnlyAfterItsEnd)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    int destroyed = 0;
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"), 0, std::make_unique<CountedSite>(&destroyed));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(site); }));
    server.setFault(Endpoint::ConfigGet, Fault::hang());
    ASSERT_TRUE(WaitFor([&] { return server.hangingCount() == 1; }));

    // Ended within its bound (the request was aborted), but nothing freed yet:
    // that waits for the end message.
    EXPECT_TRUE(m_view->StopServerThread(site));
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(m_view->Records().contains(site));
    EXPECT_EQ(site->runningFlag.load(), 0);

    ASSERT_TRUE(WaitFor([&] { return destroyed == 1; }));
    EXPECT_FALSE(m_view->Records().contains(site));
    EXPECT_TRUE(m_view->ArgumentBlocks().isEmpty());
    EXPECT_EQ(m_handled.back().number, wm::kThreadEnded);
}

// The thread waits for the GUI's answer to 5794 while the GUI thread, without
// running its loop, stops it: the stop event releases the thread, so neither waits
// for the other. The late message then shows nothing for the stopped server.
TEST_F(ViewTest, StoppingAThreadThatWaitsForTheGuiCannotDeadlock)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    int destroyed = 0;
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"), 0, std::make_unique<CountedSite>(&destroyed));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(site); }));
    server.setFault(Endpoint::ConfigGet, Fault::httpStatus(404));
    // No event processing from here on: the 5794 stays unanswered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (
        CountRequests(server, Endpoint::ConfigGet, 404) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(CountRequests(server, Endpoint::ConfigGet, 404), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_TRUE(m_view->StopServerThread(site));
    EXPECT_EQ(destroyed, 0);
    ASSERT_TRUE(WaitFor([&] { return destroyed == 1; }));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ViewTest, RemovedServerIsFreedAfterItsThreadEnded)
{
    stationsim::ServerHandle garnet = AddStation("Garnet");
    stationsim::ServerHandle jasper = AddStation("Jasper");
    int destroyed = 0;
    RemoteSite* a = Watch(garnet, QStringLiteral("Garnet"), 0, std::make_unique<CountedSite>(&destroyed));
    RemoteSite* b = Watch(jasper, QStringLiteral("Jasper"));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(a) && IsStandby(b); }));
    garnet.setFault(Endpoint::Any, Fault::hang());
    ASSERT_TRUE(WaitFor([&] { return garnet.hangingCount() == 1; }));

    m_view->RemoveServer(a);
    QList<RemoteSite*> listed;
    m_view->ListServers(listed);
    EXPECT_EQ(listed, QList<RemoteSite*> { b });
    EXPECT_EQ(m_view->ServerCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return destroyed == 1; }));
    EXPECT_EQ(m_view->Records(), QList<RemoteSite*> { b });
    EXPECT_EQ(m_view->ArgumentBlocks().size(), 1);
    EXPECT_TRUE(IsStandby(b));
}

TEST_F(ViewTest, ShutdownStopsEveryThreadWithoutWaiting)
{
    stationsim::ServerHandle garnet = AddStation("Garnet");
    stationsim::ServerHandle jasper = AddStation("Jasper");
    RemoteSite* a = Watch(garnet, QStringLiteral("Garnet"));
    RemoteSite* b = Watch(jasper, QStringLiteral("Jasper"));
    ASSERT_TRUE(WaitFor([&] { return IsStandby(a) && IsStandby(b); }));
    garnet.setFault(Endpoint::ConfigGet, Fault::hang());
    ASSERT_TRUE(WaitFor([&] { return garnet.hangingCount() == 1; }));

    m_view->Shutdown();
    for (CNasSvrView::___QUERYCGITHREAD_ARGUMENT* block : m_view->ArgumentBlocks())
        EXPECT_TRUE(block->stopEvent.IsSet());
    // Every record saved, without the count.
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("SvrName")),
        QStringLiteral("Garnet"));
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\1"), QStringLiteral("SvrName")),
        QStringLiteral("Jasper"));
    EXPECT_FALSE(m_profile->HasValue(QStringLiteral("NASView"), QStringLiteral("AddedNASCount")));
    // The hanging request was aborted: both threads end and both records go.
    EXPECT_TRUE(WaitFor([&] { return m_view->Records().isEmpty(); }));
}

TEST_F(ViewTest, DestroyingTheViewWaitsForItsThreads)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    int destroyed = 0;
    Watch(server, QStringLiteral("Garnet"), 0, std::make_unique<CountedSite>(&destroyed));
    server.setFault(Endpoint::Any, Fault::hang());
    ASSERT_TRUE(WaitFor([&] { return server.hangingCount() == 1; }));
    m_view.reset();
    EXPECT_EQ(destroyed, 1);
}

// A 5794 handler shows a dialog (a nested event loop) while its thread is told to
// stop: the end message arrives inside that loop, and the record must survive
// until the handler has returned.
TEST_F(ViewTest, RecordSurvivesItsEndMessageDuringTheLoginDialog)
{
    stationsim::ServerConfig config;
    config.user = "admin";
    config.password = "secret";
    stationsim::ServerHandle server = AddStation("Garnet", config);
    int destroyed = 0;
    RemoteSite* site = nullptr;
    bool stoppedInside = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, m_view.get(), [&] {
        auto* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("1400") || stoppedInside)
            return;
        stoppedInside = true;
        EXPECT_TRUE(m_view->StopServerThread(site));
        // Let the end message in while the dialog is still open.
        QTimer::singleShot(100, dialog, [dialog, &destroyed] {
            EXPECT_EQ(destroyed, 0);
            qobject_cast<QDialog*>(dialog)->reject();
        });
    });
    poll.start();
    site = Watch(server, QStringLiteral("Garnet"), 0, std::make_unique<CountedSite>(&destroyed));
    ASSERT_TRUE(WaitFor([&] { return destroyed == 1; }));
    EXPECT_TRUE(stoppedInside);
    EXPECT_TRUE(m_view->Records().isEmpty());
}

} // namespace

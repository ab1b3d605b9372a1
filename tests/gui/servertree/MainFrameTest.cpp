// The main window's two panes and what it does when it is shown, hidden and closed.
#include "TreeFixture.h"

#include "TestSupport.h"
#include "app/MainFrame.h"
#include "app/TrayIcon.h"
#include "resources/Resources.h"

#include <QAction>
#include <QMenu>

#include <QHeaderView>
#include <QSplitter>
#include <ostream>

using namespace treetest;
using stationsim::Endpoint;

namespace {

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::string error;
        ASSERT_TRUE(m_sim.start(error)) << error;
        m_profile = std::make_unique<Profile>(
            m_dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
        SetMessageBoxHook([this](const MsgBoxRequest& request) {
            m_boxes.push_back(request);
            return kAnswerCancel;
        });
        // The drop area keeps the selected run list fetched every second; off here.
        m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), 0);
        m_frame = std::make_unique<CMainFrame>(
            *m_profile, m_log, m_visible, QStringLiteral("127.255.255.255"), QString());
        m_frame->CreateTrayAndDropArea();
    }
    void TearDown() override
    {
        m_frame.reset();
        SetMessageBoxHook({});
    }

    stationsim::Simulator m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { true };
    std::vector<MsgBoxRequest> m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameTest, ServerListLeftTaskListRight)
{
    m_frame->resize(900, 600);
    m_frame->show();
    auto* splitter = qobject_cast<QSplitter*>(m_frame->centralWidget());
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(0), m_frame->ServerListView());
    EXPECT_EQ(splitter->widget(1), m_frame->TaskListView());
    EXPECT_EQ(splitter->sizes().value(0), 200);
    EXPECT_TRUE(splitter->isCollapsible(0));
    // The server list may be dragged down to nothing.
    splitter->setSizes({ 0, 900 });
    EXPECT_EQ(splitter->sizes().value(0), 0);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Tarn"));
}

TEST_F(MainFrameTest, VisibilityFlagsFollowShowAndHide)
{
    // Not shown yet: the threads wait the long way.
    EXPECT_FALSE(m_visible.load());
    EXPECT_EQ(m_frame->Environment().mainWindowVisible.load(), 0);
    m_frame->show();
    EXPECT_TRUE(m_visible.load());
    EXPECT_EQ(m_frame->Environment().mainWindowVisible.load(), 1);
    m_frame->hide();
    EXPECT_FALSE(m_visible.load());
    EXPECT_EQ(m_frame->Environment().mainWindowVisible.load(), 0);
}

// Hidden, a server is probed once a minute here and the shown list every five
// minutes; showing the window again probes and fetches at once.
TEST_F(MainFrameTest, ShownAgainWakesEveryServerAndTheShownList)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    const int id = m_sim.addServer(config);
    stationsim::ServerHandle server = m_sim.server(id);
    CNasSvrView* view = m_frame->ServerListView();
    QueryTiming timing;
    timing.visibleTickMs = 20;
    timing.hiddenTickMs = 60000;
    view->Monitor().SetQueryTiming(timing);
    m_frame->show();
    auto record = std::make_unique<RemoteSite>();
    record->SetAddress(Q(server.address()));
    record->port = server.port();
    record->SetServerName(QStringLiteral("Garnet"));
    record->refreshTime = 0;
    record->UpdateDisplayLabel();
    RemoteSite* site = view->AddServer(std::move(record));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        view->UpdateServerStates();
        return view->EntryOf(site)->childCount() == 3 && site->probeCounter.load() >= 4;
    }));
    ASSERT_NE(m_frame->TaskListView()->ShownWorker(), nullptr);

    m_frame->hide();
    // Let the last visible-window waits run out.
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(1500));
    const int probes = CountRequests(server, Endpoint::ConfigGet);
    const int fetches = CountRequests(server, Endpoint::ListRun);
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(CountRequests(server, Endpoint::ConfigGet), probes);
    ASSERT_EQ(CountRequests(server, Endpoint::ListRun), fetches);

    m_frame->show();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return CountRequests(server, Endpoint::ConfigGet) > probes
            && CountRequests(server, Endpoint::ListRun) > fetches;
    }));
}

// The widths are written when the window goes, for the list on screen at that
// moment. The server list view goes first and takes the shown list (and with it
// every column) away: the widths must be read before that.
TEST_F(MainFrameTest, ColumnWidthsOfTheShownListAreSavedWhenTheWindowGoes)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    stationsim::ServerHandle server = m_sim.server(m_sim.addServer(config));
    CNasSvrView* view = m_frame->ServerListView();
    CJobView* tasks = m_frame->TaskListView();
    QueryTiming timing;
    timing.visibleTickMs = 20;
    view->Monitor().SetQueryTiming(timing);
    m_frame->show();
    auto record = std::make_unique<RemoteSite>();
    record->SetAddress(Q(server.address()));
    record->port = server.port();
    record->SetServerName(QStringLiteral("Garnet"));
    record->refreshTime = 0;
    record->UpdateDisplayLabel();
    RemoteSite* site = view->AddServer(std::move(record));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        view->UpdateServerStates();
        return view->EntryOf(site)->childCount() == 3;
    }));
    ASSERT_NE(tasks->ShownWorker(), nullptr);
    ASSERT_EQ(tasks->ListType(), 1);
    QHeaderView* header = tasks->header();
    ASSERT_GE(header->count(), 3);

    // The user widens one column and hides another (width 0: not written).
    header->resizeSection(1, 237);
    header->resizeSection(2, 0);
    const int noWidth = header->sectionSize(0);
    const QString run = QStringLiteral("JobView\\RunJobs");
    ASSERT_FALSE(m_profile->HasValue(run, QStringLiteral("Width1")));

    m_frame.reset();
    EXPECT_EQ(m_profile->GetProfileInt(run, QStringLiteral("Width1"), -1), 237);
    EXPECT_EQ(m_profile->GetProfileInt(run, QStringLiteral("Width0"), -1), noWidth);
    EXPECT_FALSE(m_profile->HasValue(run, QStringLiteral("Width2")));
    // Lists not on screen keep what they had.
    EXPECT_FALSE(m_profile->HasValue(QStringLiteral("JobView\\PauseJobs"), QStringLiteral("Width1")));
}

// Brought to the front (a second start without arguments), the window shows in
// its normal state whatever state it was left in.
struct FrontCase {
    const char* name;
    Qt::WindowStates before;
    bool visibleBefore;
};

void PrintTo(const FrontCase& c, std::ostream* os)
{
    *os << c.name;
}

class BringToFrontTest : public MainFrameTest, public ::testing::WithParamInterface<FrontCase> { };

TEST_P(BringToFrontTest, ShowsTheWindowInItsNormalState)
{
    const FrontCase& c = GetParam();
    m_frame->resize(700, 500);
    m_frame->show();
    const QRect normal = m_frame->geometry();
    m_frame->setWindowState(c.before);
    if (!c.visibleBefore)
        m_frame->hide();

    m_frame->BringToFront();
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_FALSE(m_frame->isMaximized());
    EXPECT_FALSE(m_frame->isMinimized());
    EXPECT_FALSE(m_frame->isFullScreen());
    EXPECT_EQ(m_frame->size(), normal.size());
    EXPECT_TRUE(m_visible.load());
}

INSTANTIATE_TEST_SUITE_P(States, BringToFrontTest,
    ::testing::Values(FrontCase { "Maximised", Qt::WindowMaximized, true },
        FrontCase { "MaximisedInTheTray", Qt::WindowMaximized, false },
        FrontCase { "Minimised", Qt::WindowMinimized, true },
        FrontCase { "FullScreen", Qt::WindowFullScreen, true },
        FrontCase { "NormalInTheTray", Qt::WindowNoState, false }),
    [](const ::testing::TestParamInfo<FrontCase>& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, ServerCommandsGoToTheServerList)
{
    m_frame->show();
    m_frame->OnCommand(CNasSvrView::kCmdNoServerPrompt);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, LoadStr(10042));
    // Set Config from the server list's menu reaches the main window (nothing to
    // open yet) without a box.
    emit m_frame->ServerListView()->mainWindowCommand(CNasSvrView::kCmdSetConfig);
    EXPECT_EQ(m_boxes.size(), 1u);
}

// Adds a server of the simulator to the frame's list (not saved).
RemoteSite* AddSimServer(CMainFrame& frame, stationsim::ServerHandle server, const char* name)
{
    auto record = std::make_unique<RemoteSite>();
    record->SetAddress(Q(server.address()));
    record->port = server.port();
    record->SetServerName(QString::fromLatin1(name));
    record->refreshTime = 0;
    record->UpdateDisplayLabel();
    return frame.ServerListView()->AddServer(std::move(record), true);
}

TEST_F(MainFrameTest, ExitAsksThenSavesStopsTheThreadsAndEnds)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    stationsim::ServerHandle server = m_sim.server(m_sim.addServer(config));
    m_frame->SetPlacementSection(QStringLiteral("FrameWndState"));
    m_frame->show();
    CNasSvrView* view = m_frame->ServerListView();
    AddSimServer(*m_frame, server, "Garnet");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !view->AnyStartPending(); }));
    int ended = 0;
    QObject::connect(m_frame.get(), &CMainFrame::exitRequested, m_frame.get(), [&] { ++ended; });

    // Cancel: nothing happens.
    m_frame->OnCommand(430);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("Are you sure to exit this program?"));
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Tarn"));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::None);
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(view->ArgumentBlocks().front()->stopEvent.IsSet());
    EXPECT_TRUE(m_frame->isVisible());

    SetMessageBoxHook([this](const MsgBoxRequest& request) {
        m_boxes.push_back(request);
        return kAnswerOk;
    });
    m_frame->OnCommand(430);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(m_frame->isVisible());
    ASSERT_EQ(view->ArgumentBlocks().size(), 1);
    EXPECT_TRUE(view->ArgumentBlocks().front()->stopEvent.IsSet());
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("SvrName")),
        QStringLiteral("Garnet"));
    QByteArray placement;
    EXPECT_TRUE(m_profile->GetProfileBinary(
        QStringLiteral("FrameWndState"), QStringLiteral("FrameWndPlacement"), placement));
    EXPECT_EQ(placement.size(), 44);
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), -1), 0);
    // A second Exit (a stale entry) does nothing more.
    m_frame->OnCommand(430);
    EXPECT_EQ(ended, 1);
}

// Exit with servers that hang in the middle of a reply and servers that are not
// there at all: every request is aborted and every thread joined before the
// records go, and nothing is left waiting (the test would hang).
TEST_F(MainFrameTest, ExitWithHangingAndAbsentServersEndsCleanly)
{
    CNasSvrView* view = m_frame->ServerListView();
    QueryTiming timing;
    timing.visibleTickMs = 20;
    timing.hiddenTickMs = 20;
    view->Monitor().SetQueryTiming(timing);
    m_frame->show();
    // Ten servers: two that answer, four whose requests hang, four that are down.
    for (int i = 0; i < 2; ++i) {
        stationsim::ServerConfig config;
        config.name = "Answer" + std::to_string(i);
        config.version = "1.0";
        AddSimServer(*m_frame, m_sim.server(m_sim.addServer(config)), "Answering");
    }
    std::vector<int> hanging;
    for (int i = 0; i < 4; ++i) {
        stationsim::ServerConfig config;
        config.name = "Hang" + std::to_string(i);
        config.version = "1.0";
        hanging.push_back(m_sim.addServer(config));
        // The first probes pass, so the task lists get workers; then everything hangs.
        AddSimServer(*m_frame, m_sim.server(hanging.back()), "Hanging");
    }
    for (int i = 0; i < 4; ++i) {
        // A port that was free a moment ago: nobody answers there.
        auto record = std::make_unique<RemoteSite>();
        record->SetAddress(QStringLiteral("127.0.0.1"));
        record->port = FreeUdpPort();
        record->SetServerName(QStringLiteral("Absent"));
        record->refreshTime = 0;
        view->AddServer(std::move(record));
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        view->UpdateServerStates();
        return !view->AnyStartPending() && !view->Workers().isEmpty();
    }));
    for (int id : hanging)
        m_sim.server(id).setFault(stationsim::Endpoint::Any, stationsim::Fault::hang());
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        int held = 0;
        for (int id : hanging)
            held += m_sim.server(id).hangingCount();
        return held >= 4;
    }));

    SetMessageBoxHook([](const MsgBoxRequest&) { return kAnswerOk; });
    m_frame->OnCommand(430);
    // The window goes as it does at the end of the program: every thread is joined
    // before the records and workers it uses are freed.
    m_frame.reset();
    for (int id : hanging)
        m_sim.server(id).releaseHangs();
}

// Closing and minimising keep the program running: hidden in the tray, or, with no
// tray to come back from, minimised.
TEST_F(MainFrameTest, CloseAndMinimiseHideToTheTrayOrMinimiseWithoutOne)
{
    for (const bool tray : { true, false }) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        m_frame->SetTrayAvailableForTest(tray ? 1 : 0);
        m_frame->showNormal();
        ASSERT_TRUE(m_frame->isVisible());
        int ended = 0;
        auto connection
            = QObject::connect(m_frame.get(), &CMainFrame::exitRequested, m_frame.get(), [&] { ++ended; });

        EXPECT_FALSE(m_frame->close());
        if (tray) {
            EXPECT_FALSE(m_frame->isVisible());
            EXPECT_FALSE(m_visible.load());
        } else {
            EXPECT_TRUE(m_frame->isVisible());
            EXPECT_TRUE(m_frame->isMinimized());
        }
        m_frame->showNormal();
        m_frame->OnCommand(431); // Hide Tarn
        EXPECT_EQ(m_frame->isVisible(), !tray);
        m_frame->showNormal();
        m_frame->setWindowState(Qt::WindowMinimized);
        testsupport::WaitUntil([&] { return !m_frame->isVisible(); }, std::chrono::milliseconds(200));
        EXPECT_EQ(m_frame->isVisible(), !tray);

        m_frame->OnCommand(428); // Open Tarn
        EXPECT_TRUE(m_frame->isVisible());
        EXPECT_FALSE(m_frame->isMinimized());
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(m_boxes.empty());
        QObject::disconnect(connection);
    }
}

// The tray menu's first entry says what a click would do; a single click opens
// the hidden window and hides the open one, a double click always opens.
TEST_F(MainFrameTest, TrayMenuFirstEntryAndClicks)
{
    m_frame->SetTrayAvailableForTest(1);
    CTrayIcon* tray = m_frame->Tray();
    ASSERT_NE(tray, nullptr);
    QMenu* menu = tray->Menu();
    EXPECT_EQ(menu->objectName(), QStringLiteral("427"));
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    EXPECT_EQ(entries, (QStringList { "428", "-", "429", "400", "420", "-", "430" }));

    m_frame->show();
    tray->PrepareMenu();
    EXPECT_EQ(tray->FirstEntry()->text(), QStringLiteral("Hide Tarn"));
    tray->FirstEntry()->trigger();
    EXPECT_FALSE(m_frame->isVisible());
    tray->PrepareMenu();
    EXPECT_EQ(tray->FirstEntry()->text(), QStringLiteral("Open Tarn"));
    tray->FirstEntry()->trigger();
    EXPECT_TRUE(m_frame->isVisible());

    emit tray->Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(m_frame->isVisible());
    emit tray->Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(m_frame->isVisible());
    // A double click comes after a click: the window ends up open either way.
    emit tray->Icon().activated(QSystemTrayIcon::Trigger);
    emit tray->Icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(m_frame->isVisible());
    emit tray->Icon().activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(m_frame->isVisible());
}

// While a modal dialog is open the tray offers no Exit and refuses one that comes
// anyway, so nothing is torn down under the dialog.
TEST_F(MainFrameTest, ExitIsRefusedWhileADialogIsOpenOrAThreadIsStarting)
{
    SetMessageBoxHook([this](const MsgBoxRequest& request) {
        m_boxes.push_back(request);
        return kAnswerOk;
    });
    int ended = 0;
    QObject::connect(m_frame.get(), &CMainFrame::exitRequested, m_frame.get(), [&] { ++ended; });
    m_frame->show();
    QDialog dialog(m_frame.get());
    bool checked = false;
    QTimer::singleShot(0, &dialog, [&] {
        emit m_frame->Tray()->Menu()->aboutToShow();
        EXPECT_FALSE(m_frame->CommandAction(430)->isEnabled());
        EXPECT_FALSE(m_frame->CommandAction(400)->isEnabled());
        m_frame->CommandAction(430)->trigger();
        m_frame->OnCommand(430);
        checked = true;
        dialog.reject();
    });
    dialog.exec();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(ended, 0);

    // A thread that has not reported its start yet keeps Exit disabled.
    stationsim::ServerConfig config;
    config.name = "Garnet";
    stationsim::ServerHandle server = m_sim.server(m_sim.addServer(config));
    AddSimServer(*m_frame, server, "Garnet");
    ASSERT_TRUE(m_frame->ServerListView()->AnyStartPending());
    m_frame->UpdateCommandStates();
    EXPECT_FALSE(m_frame->CommandAction(430)->isEnabled());
    m_frame->OnCommand(430);
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m_frame->ServerListView()->AnyStartPending(); }));
    m_frame->UpdateCommandStates();
    EXPECT_TRUE(m_frame->CommandAction(430)->isEnabled());
    m_frame->OnCommand(430);
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(ended, 1);
}

// Hidden in the tray, a server is probed once per hidden tick and its lists are
// no longer fetched every second (drop area off).
TEST_F(MainFrameTest, HiddenInTheTrayRequestsFallToTheHiddenCadence)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    stationsim::ServerHandle server = m_sim.server(m_sim.addServer(config));
    CNasSvrView* view = m_frame->ServerListView();
    QueryTiming timing;
    timing.visibleTickMs = 20;
    timing.hiddenTickMs = 400;
    view->Monitor().SetQueryTiming(timing);
    m_frame->SetTrayAvailableForTest(1);
    m_frame->show();
    RemoteSite* site = AddSimServer(*m_frame, server, "Garnet");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        view->UpdateServerStates();
        return view->EntryOf(site)->childCount() == 3 && site->probeCounter.load() >= 4;
    }));
    const auto countOver = [&](int ms) {
        const int probes = CountRequests(server, Endpoint::ConfigGet);
        const int lists = CountRequests(server, Endpoint::ListRun)
            + CountRequests(server, Endpoint::ListPause) + CountRequests(server, Endpoint::ListFinish);
        testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(ms));
        return std::make_pair(CountRequests(server, Endpoint::ConfigGet) - probes,
            CountRequests(server, Endpoint::ListRun) + CountRequests(server, Endpoint::ListPause)
                + CountRequests(server, Endpoint::ListFinish) - lists);
    };
    const auto visible = countOver(1200);
    // One probe per 20 ms tick at best; far more than the hidden cadence allows.
    EXPECT_GE(visible.first, 10);
    EXPECT_GE(visible.second, 1);

    m_frame->OnCommand(431);
    ASSERT_FALSE(m_frame->isVisible());
    // Let the waits begun while the window was visible (one second at most) run out.
    countOver(1500);
    const auto hidden = countOver(2000);
    // 2000 ms at one probe per 400 ms tick: five, and one more at the edges.
    EXPECT_LE(hidden.first, 6);
    EXPECT_GE(hidden.first, 1);
    EXPECT_EQ(hidden.second, 0);
}

} // namespace

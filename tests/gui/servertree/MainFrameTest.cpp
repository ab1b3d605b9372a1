// The main window's two panes and what it does when it is shown, hidden and closed.
#include "TreeFixture.h"

#include "TestSupport.h"
#include "resources/Resources.h"
#include "app/MainFrame.h"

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
        m_frame = std::make_unique<CMainFrame>(
            *m_profile, m_log, m_visible, QStringLiteral("127.255.255.255"), QString());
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

TEST_F(MainFrameTest, ClosingSavesTheServersAndStopsTheirThreads)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    stationsim::ServerHandle server = m_sim.server(m_sim.addServer(config));
    m_frame->SetPlacementSection(QStringLiteral("FrameWndState"));
    m_frame->show();
    CNasSvrView* view = m_frame->ServerListView();
    auto record = std::make_unique<RemoteSite>();
    record->SetAddress(Q(server.address()));
    record->port = server.port();
    record->SetServerName(QStringLiteral("Garnet"));
    record->UpdateDisplayLabel();
    view->AddServer(std::move(record), true);

    m_frame->close();
    ASSERT_EQ(view->ArgumentBlocks().size(), 1);
    EXPECT_TRUE(view->ArgumentBlocks().front()->stopEvent.IsSet());
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("SvrName")),
        QStringLiteral("Garnet"));
    QByteArray placement;
    EXPECT_TRUE(m_profile->GetProfileBinary(
        QStringLiteral("FrameWndState"), QStringLiteral("FrameWndPlacement"), placement));
}

} // namespace

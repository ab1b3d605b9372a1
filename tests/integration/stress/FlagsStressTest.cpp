// The main window's visibility flags and the drop-area flag: written by the GUI
// thread as the window is shown and hidden and the drop area switched, read by the
// query threads at every tick and by the refresh workers after every fetch to choose
// how long they wait.
//
// The window's servers are probed at every (shortened) tick, so their query threads
// read the visibility flag all the time; the task list's shown worker is sent to
// fetch again (F5) just before each switch, so its next read of both flags follows
// the switch closely.
#include "StressSupport.h"

#include "app/MainFrame.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "intake/DropAreaDlg.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"
#include "tasks/JobView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProxyStyle>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <string>

using namespace stresstest;

namespace {

// Draws nothing: Qt paints long translucent lines on a thread pool of its own,
// whose order ThreadSanitizer cannot see in a Qt built without it. Metrics and
// layout stay the normal style's.
class NoPaintStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement, const QStyleOption*, QPainter*, const QWidget*) const override { }
    void drawControl(ControlElement, const QStyleOption*, QPainter*, const QWidget*) const override { }
    void drawComplexControl(
        ComplexControl, const QStyleOptionComplex*, QPainter*, const QWidget*) const override
    {
    }
};

} // namespace

// Guard: the atomics the GUI thread writes and the threads read: the visibility
// flag of the query threads (TarnApp's, written by CMainFrame::SetVisibleFlags),
// and WorkerEnvironment::mainWindowVisible and dropAreaEnabled of the refresh workers.
TEST(FlagsStress, VisibilityAndDropAreaSwitchedWhileThreadsReadThem)
{
    if (!dynamic_cast<NoPaintStyle*>(QApplication::style()))
        QApplication::setStyle(new NoPaintStyle);
    SetMessageBoxHook([](const MsgBoxRequest&) { return int(kAnswerCancel); });
    stationsim::Simulator sim;
    std::vector<int> ids;
    for (const char* name : { "Garnet", "Basalt" }) {
        stationsim::ServerConfig config;
        config.name = name;
        stationsim::TaskSpec task;
        task.name = std::string("http://example.org/") + name + ".iso";
        config.tasks.push_back({ stationsim::ListKind::Run, task });
        ids.push_back(sim.addServer(config));
        ASSERT_GE(ids.back(), 0);
    }
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Profile profile(dir.filePath(QStringLiteral("Tarn.conf")), Profile::StoreFormat());
    profile.WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), 0);
    CXMLLog log;
    std::atomic<bool> visible { false };
    auto frame
        = std::make_unique<CMainFrame>(profile, log, visible, QStringLiteral("127.255.255.255"), QString());
    frame->SetTrayTimerInterval(20);
    CNasSvrView& servers = *frame->ServerListView();
    std::atomic<int> ticks { 0 };
    QueryTiming timing;
    timing.visibleTickMs = 2;
    timing.hiddenTickMs = 2;
    timing.versionRetryMs = 2;
    timing.onTick = [&ticks] { ++ticks; };
    servers.Monitor().SetQueryTiming(timing);
    servers.SetDisplayInterval(5);
    std::atomic<int> fetches { 0 };
    servers.SetWorkerFactory([&fetches](const WorkerEnvironment& environment) {
        auto worker = std::make_unique<CJobWorker>(environment);
        worker->SetBeforeFetchHook([&fetches] { ++fetches; });
        return worker;
    });
    frame->resize(800, 500);
    frame->show();
    frame->CreateTrayAndDropArea();
    // The stored list (empty here) first, which also starts the display pass.
    frame->StartServerList();
    QApplication::processEvents();
    ASSERT_TRUE(servers.IsDisplayTimerActive());
    for (int id : ids) {
        auto record = std::make_unique<RemoteSite>();
        record->SetAddress(QStringLiteral("127.0.0.1"));
        record->port = sim.server(id).port();
        record->SetServerName(QString::fromStdString(sim.server(id).config().name));
        record->refreshTime = 0; // a status probe at every tick
        record->UpdateDisplayLabel();
        ASSERT_NE(servers.AddServer(std::move(record)), nullptr);
    }
    // The first server's run list is shown once its lists are up.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return frame->TaskListView()->ShownWorker() != nullptr; }));

    Dice dice(43);
    int switches = 0;
    const int fetchesBefore = fetches.load();
    const int ticksBefore = ticks.load();
    const Budget budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(10000));
    while (budget.KeepGoing(
        switches >= 200 && fetches.load() - fetchesBefore >= 100 && ticks.load() - ticksBefore >= 500)) {
        // F5 on the task list: its worker fetches at once and reads both flags when
        // it is done, after the switch below.
        frame->TaskListView()->RefreshNow();
        switch (dice.Pick(3)) {
        case 0:
            frame->hide();
            break;
        case 1:
            frame->show();
            break;
        default:
            frame->ToggleDropArea();
            break;
        }
        ++switches;
        testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(dice.Pick(3)));
    }
    const int switchedFetches = fetches.load() - fetchesBefore;
    const int switchedTicks = ticks.load() - ticksBefore;
    EXPECT_GE(switches, 200);
    EXPECT_GE(switchedFetches, 100);
    EXPECT_GE(switchedTicks, 500);

    // What the threads read is what the window shows.
    frame->show();
    QApplication::processEvents();
    EXPECT_TRUE(visible.load());
    EXPECT_EQ(frame->Environment().mainWindowVisible.load(), 1);
    ASSERT_NE(frame->DropArea(), nullptr);
    EXPECT_EQ(frame->Environment().dropAreaEnabled.load() != 0, frame->DropArea()->isVisible());
    frame->hide();
    QApplication::processEvents();
    EXPECT_FALSE(visible.load());
    EXPECT_EQ(frame->Environment().mainWindowVisible.load(), 0);

    frame.reset();
    SetMessageBoxHook({});
}

// What the settings dialog's load worker hands back to the GUI thread.
//
// The GUI thread opens the settings dialog again and again; each opening starts a
// load worker, which fetches the settings from the simulator (some replies come
// late) and hands its result back. The GUI thread lets some loads finish, closes
// the dialog in the middle of others (which aborts the load and drops its result)
// and destroys dialogs whose worker may still be about to hand back.
#include "StressSupport.h"

#include "base/MessageBox.h"
#include "base/XMLLog.h"
#include "servers/RemoteSite.h"
#include "settings/SetPrefreneceDlg.h"
#include "stationsim/Simulator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace stresstest;
using stationsim::Endpoint;
using stationsim::Fault;

// Guard: CPreferenceLoader's shared block (its lock over the receiver, the atomic
// aborted flag) and the hand-back of the result to the GUI thread.
TEST(SettingsLoadStress, LoadsHandedBackWhileDialogsOpenCloseAndGo)
{
    std::vector<MsgBoxRequest> boxes;
    SetMessageBoxHook([&boxes](const MsgBoxRequest& request) {
        boxes.push_back(request);
        return int(kAnswerOk);
    });
    stationsim::Simulator sim;
    stationsim::ServerConfig config;
    config.name = "Garnet";
    config.version = "1.0";
    config.settings.maxRunning = 7;
    config.settings.maxDownloadRate = 1234;
    const int id = sim.addServer(config);
    ASSERT_GE(id, 0);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    stationsim::ServerHandle server = sim.server(id);

    RemoteSite record;
    record.SetAddress(QStringLiteral("127.0.0.1"));
    record.port = server.port();
    record.SetServerName(QStringLiteral("Garnet"));
    record.SetVersionText(QStringLiteral("1.0"));
    CXMLLog log;

    Dice dice(41);
    int opened = 0;
    int loaded = 0;
    int closedEarly = 0;
    int droppedEarly = 0;
    const Budget budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(10000));
    while (budget.KeepGoing(loaded >= 30 && closedEarly >= 30 && droppedEarly >= 30)) {
        // Now and then a reply that takes a moment, so a close lands while the
        // worker waits for it as well as while it reads or hands back.
        server.setFault(Endpoint::ConfigGet, dice.OneIn(2) ? Fault::delay(dice.Pick(4)) : Fault());
        std::unique_ptr<CPreferenceDlgBase> dialog = CPreferenceDlgBase::Create(record, log);
        ASSERT_TRUE(dialog);
        ++opened;
        bool handled = false;
        bool shown = false;
        QObject::connect(dialog.get(), &CPreferenceDlgBase::loadHandled, dialog.get(), [&](bool ok) {
            handled = true;
            shown = ok;
        });
        switch (dice.Pick(3)) {
        case 0: {
            // Let the load come back.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return handled; }));
            EXPECT_TRUE(shown);
            auto* maxRunning = dialog->findChild<QLineEdit*>(QStringLiteral("905"));
            auto* downRate = dialog->findChild<QLineEdit*>(QStringLiteral("906"));
            ASSERT_TRUE(maxRunning && downRate);
            EXPECT_EQ(maxRunning->text(), QStringLiteral("7"));
            EXPECT_EQ(downRate->text(), QStringLiteral("1234"));
            ++loaded;
            break;
        }
        case 1: {
            // Cancel while it loads (or just after): the result is dropped.
            const auto until = Budget::Clock::now() + std::chrono::microseconds(dice.Pick(3000));
            while (!handled && Budget::Clock::now() < until)
                QCoreApplication::processEvents();
            const bool beforeResult = !handled;
            dialog->reject();
            QCoreApplication::processEvents();
            if (beforeResult) {
                EXPECT_FALSE(handled) << "a load closed before its result was handled after all";
                ++closedEarly;
            }
            break;
        }
        default:
            // Destroyed at once, or after a moment in which the worker may be
            // handing back; a late result must never reach the dialog.
            if (dice.OneIn(2))
                std::this_thread::sleep_for(std::chrono::microseconds(dice.Pick(3000)));
            if (!handled)
                ++droppedEarly;
            break;
        }
        dialog.reset();
        QCoreApplication::processEvents();
    }
    // Results of destroyed dialogs that were already queued find nobody.
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(50));
    SetMessageBoxHook({});

    EXPECT_GE(loaded, 30);
    EXPECT_GE(closedEarly, 30);
    EXPECT_GE(droppedEarly, 30);
    // Only a load that came back is reported, and every one came back whole: no
    // message about a failed or unreadable load, from a dialog alive or gone.
    EXPECT_TRUE(boxes.empty()) << boxes.size()
                               << " message boxes, the first: " << boxes.front().text.toStdString();
}

// Commands from the task list's menu and keys and from the server list reach the
// task commands and the settings dialog through the main window.
#include "app/Autostart.h"
#include "app/MainFrame.h"
#include "app/MainToolBar.h"
#include "app/TrayIcon.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"
#include "tasks/JobListModel.h"
#include "tasks/JobView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <utility>

namespace {

class MainFrameCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        stationsim::ServerConfig config;
        config.name = "Garnet";
        config.version = "1.0";
        for (const char* name : { "a.iso", "b.iso", "c.iso" }) {
            stationsim::TaskSpec task;
            task.name = name;
            config.tasks.push_back({ stationsim::ListKind::Run, task });
        }
        m_id = m_sim.addServer(config);
        std::string error;
        ASSERT_TRUE(m_sim.start(error)) << error;
        m_profile = std::make_unique<Profile>(
            m_dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
        SetMessageBoxHook([this](const MsgBoxRequest& request) {
            m_boxes.push_back(request);
            return int(kAnswerOk);
        });
        m_frame = std::make_unique<CMainFrame>(
            *m_profile, m_log, m_visible, QStringLiteral("127.255.255.255"), QString());
        m_frame->show();
        m_frame->CreateTrayAndDropArea();

        auto record = std::make_unique<RemoteSite>();
        record->SetAddress(QStringLiteral("127.0.0.1"));
        record->port = m_sim.server(m_id).port();
        record->SetServerName(QStringLiteral("Garnet"));
        record->refreshTime = 0;
        record->UpdateDisplayLabel();
        CNasSvrView* view = m_frame->ServerListView();
        m_site = view->AddServer(std::move(record));
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            view->UpdateServerStates();
            return view->EntryOf(m_site)->childCount() == 3 && m_site->GetServiceVariant() == 1
                && m_frame->TaskListView()->GetRowCount() == 3;
        })) << "rows "
            << m_frame->TaskListView()->GetRowCount();
    }
    void TearDown() override
    {
        m_frame.reset();
        SetMessageBoxHook({});
    }

    void SelectTask(const QString& name)
    {
        CJobView* jobs = m_frame->TaskListView();
        for (int row = 0; row < jobs->GetRowCount(); ++row)
            if (jobs->ListModel()->CellText(row, 1) == name)
                jobs->selectionModel()->select(jobs->ListModel()->index(row, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    std::vector<std::string> Names(stationsim::ListKind kind)
    {
        std::vector<std::string> names;
        for (const auto& task : m_sim.server(m_id).tasks(kind))
            names.push_back(task.name);
        return names;
    }

    // Answers the next modal dialog with answer(dialog) once it is up.
    void AnswerNextDialog(std::function<void(QDialog&)> answer)
    {
        QTimer::singleShot(0, m_frame.get(), [this, answer] { Answer(answer, 0); });
    }
    void Answer(std::function<void(QDialog&)> answer, int tries)
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            m_dialogIds << dialog->objectName();
            answer(*dialog);
        } else if (tries < 500) {
            QTimer::singleShot(10, m_frame.get(), [this, answer, tries] { Answer(answer, tries + 1); });
        }
    }

    stationsim::Simulator m_sim;
    int m_id = -1;
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { true };
    std::vector<MsgBoxRequest> m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
    RemoteSite* m_site = nullptr;
    QStringList m_dialogIds;
};

TEST_F(MainFrameCommands, PauseFromTheMenuMovesTheTask)
{
    SelectTask(QStringLiteral("b.iso"));
    emit m_frame->TaskListView()->commandRequested(kCmdPauseTask);
    EXPECT_EQ(Names(stationsim::ListKind::Pause), std::vector<std::string> { "b.iso" });
    // The run list on screen shows the effect within a second or two.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_frame->TaskListView()->GetRowCount() == 2; }));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainFrameCommands, DeleteKeyAsksAndRemovesTheFiles)
{
    SelectTask(QStringLiteral("c.iso"));
    AnswerNextDialog([](QDialog& dialog) {
        dialog.findChild<QRadioButton*>(QStringLiteral("1202"))->click();
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    QTest::keyClick(m_frame->TaskListView(), Qt::Key_Delete);
    EXPECT_EQ(m_dialogIds, QStringList { QStringLiteral("1200") });
    EXPECT_EQ(Names(stationsim::ListKind::Run), (std::vector<std::string> { "a.iso", "b.iso" }));
    bool removed = false;
    for (const std::string& event : m_sim.server(m_id).events())
        removed = removed || event.find("deleted (files removed): c.iso") != std::string::npos;
    EXPECT_TRUE(removed);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_frame->TaskListView()->GetRowCount() == 2; }));
}

TEST_F(MainFrameCommands, SetConfigOpensTheDialogOfTheServersVersion)
{
    AnswerNextDialog([](QDialog& dialog) { dialog.reject(); });
    emit m_frame->ServerListView()->mainWindowCommand(CNasSvrView::kCmdSetConfig);
    EXPECT_EQ(m_dialogIds, QStringList { QStringLiteral("1700") });

    // A version not known yet: nothing opens.
    m_site->SetVersionText(QStringLiteral("2.0"));
    m_frame->OnCommand(CNasSvrView::kCmdSetConfig);
    EXPECT_EQ(m_dialogIds.size(), 1);
}

} // namespace

// The toolbar's order with its separators, the sixth entry by the shown list's
// version class, and the File menu's entries.
TEST_F(MainFrameCommands, ToolbarAndFileMenuCarryTheCommandsInOrder)
{
    auto commandsOf = [](const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* action : actions)
            out << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        return out;
    };
    // The shown list is a class-1 server's: 433 in 410's place.
    EXPECT_EQ(commandsOf(m_frame->ToolBar()->actions()),
        (QStringList {
            "400", "420", "-", "405", "406", "433", "411", "412", "404", "-", "408", "409", "-", "430" }));
    EXPECT_EQ(m_frame->ToolBar()->windowTitle(), QStringLiteral("&Toolbar"));
    EXPECT_FALSE(m_frame->ToolBar()->actions().at(5)->icon().isNull());
    m_frame->ToolBar()->SetShareTimeCommand(0);
    EXPECT_EQ(m_frame->ToolBar()->CommandAt(5), 410);
    m_frame->ToolBar()->SetShareTimeCommand(3);
    EXPECT_EQ(m_frame->ToolBar()->CommandAt(5), 410);
    m_frame->ToolBar()->SetShareTimeCommand(1);
    EXPECT_EQ(m_frame->ToolBar()->CommandAt(5), 433);

    QMenu* file = m_frame->findChild<QMenu*>(QStringLiteral("FileMenu"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    EXPECT_EQ(commandsOf(file->actions()),
        (QStringList { "400", "-", "405", "406", "410", "411", "412", "404", "-", "408", "409", "-", "429",
            "440", "430" }));
    // The temporary menu of the task dialogs is gone.
    for (QAction* popup : m_frame->menuBar()->actions())
        EXPECT_NE(popup->text(), QStringLiteral("&Tasks"));
}

// "Start Tarn when I log in" writes the user's autostart entry with "/min" and
// takes it away again; the check mark shows what is on disk, also after the
// entry was changed outside the program.
TEST_F(MainFrameCommands, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir config;
    const testsupport::ScopedEnv home("XDG_CONFIG_HOME", config.path());
    const QString entry = config.filePath(QStringLiteral("autostart/tarn.desktop"));
    QAction* action = m_frame->CommandAction(440);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isCheckable());
    EXPECT_EQ(action->text(), QStringLiteral("Start Tarn when I log in"));

    action->trigger();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Not an installation: the running executable itself, started hidden.
    const QString exec = QStringLiteral("\nExec=%1 /min\n")
                             .arg(AutostartEntry::QuoteExecArgument(QCoreApplication::applicationFilePath()));
    EXPECT_TRUE(text.contains(exec.toUtf8())) << text.toStdString();
    EXPECT_TRUE(action->isChecked());

    action->trigger();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(action->isChecked());

    // Switched on elsewhere: the File menu shows it when it opens.
    QDir().mkpath(config.filePath(QStringLiteral("autostart")));
    QFile outside(entry);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("[Desktop Entry]\nExec=tarn /min\n");
    outside.close();
    QMenu* menu = m_frame->findChild<QMenu*>(QStringLiteral("FileMenu"));
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    EXPECT_TRUE(action->isChecked());
    // Unchecking it from there removes the entry.
    action->trigger();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

// The enabling rules follow the servers and the selection, and a handler checks
// its rule again: a command from a stale entry does nothing.
TEST_F(MainFrameCommands, EnablingRulesFollowServersAndSelection)
{
    m_frame->UpdateCommandStates();
    for (int command : { 400, 420, 421, 430 })
        EXPECT_TRUE(m_frame->CommandAction(command)->isEnabled()) << command;
    EXPECT_TRUE(m_frame->IsCommandEnabled(434));
    // No task selected: the task commands wait for one.
    m_frame->TaskListView()->clearSelection();
    EXPECT_FALSE(m_frame->CommandAction(406)->isEnabled());
    SelectTask(QStringLiteral("b.iso"));
    EXPECT_TRUE(m_frame->CommandAction(406)->isEnabled());

    // The server stops answering: nothing to add to or configure.
    m_sim.server(m_id).setFault(stationsim::Endpoint::Any, stationsim::Fault::closeMidBody());
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        m_frame->ServerListView()->UpdateServerStates();
        m_frame->UpdateCommandStates();
        return !m_frame->CommandAction(400)->isEnabled();
    }));
    EXPECT_FALSE(m_frame->CommandAction(420)->isEnabled());
    EXPECT_TRUE(m_frame->CommandAction(421)->isEnabled());
    EXPECT_TRUE(m_frame->IsCommandEnabled(434));
    m_boxes.clear();
    m_dialogIds.clear();
    // A dialog that opened all the same would be recorded and closed.
    AnswerNextDialog([](QDialog& dialog) { dialog.reject(); });
    m_frame->OnCommand(400);
    AnswerNextDialog([](QDialog& dialog) { dialog.reject(); });
    m_frame->OnCommand(420);
    QApplication::processEvents();
    EXPECT_TRUE(m_dialogIds.isEmpty());
    EXPECT_TRUE(m_boxes.empty());
    m_sim.server(m_id).clearFaults();
}

// A task that leaves the run list and shows up in the finish list is announced by
// the tray once, with its server's name.
TEST_F(MainFrameCommands, FinishedTaskIsAnnouncedOnceByTheTray)
{
    ASSERT_NE(m_frame->Tray(), nullptr);
    std::vector<std::pair<QString, QString>> shown;
    QObject::connect(m_frame->Tray(), &CTrayIcon::messageShown, m_frame.get(),
        [&](const QString& title, const QString& text) { shown.emplace_back(title, text); });
    m_frame->SetTrayTimerInterval(20);
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(200)); // run list seen
    EXPECT_TRUE(shown.empty());

    m_sim.advanceTime(100000); // all three finish
    CNasSvrView* view = m_frame->ServerListView();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        // The finish list is not shown: it would refresh only every 300 s.
        if (CJobWorker* finish = view->FindListWorker(view->EntryOf(m_site), kFinishList))
            finish->WakeNow();
        return shown.size() >= 3;
    })) << shown.size();
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(shown.size(), 3u);
    QStringList texts;
    for (const auto& message : shown) {
        EXPECT_EQ(message.first, QStringLiteral("Garnet"));
        texts << message.second;
    }
    texts.sort();
    EXPECT_EQ(texts,
        QStringList({ QStringLiteral("The download task a.iso has finished."),
            QStringLiteral("The download task b.iso has finished."),
            QStringLiteral("The download task c.iso has finished.") }));
}

// Tasks that finished while Tarn was not running are summed up once by the tray at
// the next start; tasks already finished at the last run are not among them.
TEST_F(MainFrameCommands, TasksFinishedWhileNotRunningAreSummedUpOnceAtStart)
{
    CNasSvrView* view = m_frame->ServerListView();
    const QString key = QStringLiteral("127.0.0.1:%1").arg(m_sim.server(m_id).port());
    m_sim.advanceTime(100000); // a, b and c finish while Tarn watches
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        if (CJobWorker* finish = view->FindListWorker(view->EntryOf(m_site), kFinishList))
            finish->WakeNow();
        return m_profile->GetProfileString(QStringLiteral("FinishedTasks"), key)
                   .split(QLatin1Char(' '))
                   .size()
            == 3;
    }));

    // Tarn ends; meanwhile two more tasks finish on the server.
    m_frame.reset();
    for (const char* name : { "d.iso", "e.iso" }) {
        stationsim::TaskSpec task;
        task.name = name;
        m_sim.server(m_id).addTask(stationsim::ListKind::Finish, task);
    }

    m_frame = std::make_unique<CMainFrame>(
        *m_profile, m_log, m_visible, QStringLiteral("127.255.255.255"), QString());
    m_frame->CreateTrayAndDropArea();
    ASSERT_NE(m_frame->Tray(), nullptr);
    std::vector<std::pair<QString, QString>> shown;
    QObject::connect(m_frame->Tray(), &CTrayIcon::messageShown, m_frame.get(),
        [&](const QString& title, const QString& text) { shown.emplace_back(title, text); });
    m_frame->SetTrayTimerInterval(20);
    m_frame->show();
    auto record = std::make_unique<RemoteSite>();
    record->SetAddress(QStringLiteral("127.0.0.1"));
    record->port = m_sim.server(m_id).port();
    record->SetServerName(QStringLiteral("Garnet"));
    record->refreshTime = 0;
    record->UpdateDisplayLabel();
    CNasSvrView* again = m_frame->ServerListView();
    again->AddServer(std::move(record));

    ASSERT_TRUE(testsupport::WaitUntil([&] {
        again->UpdateServerStates();
        return !shown.empty();
    }));
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Finished while Tarn was not running"));
    // In the finish list's order, which is the list's sort order.
    const QString text = shown[0].second;
    ASSERT_TRUE(text.startsWith(QStringLiteral("Garnet: "))) << text.toStdString();
    QStringList names = text.mid(8).split(QStringLiteral(", "));
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("d.iso"), QStringLiteral("e.iso") }));
    // What is remembered now includes the two.
    EXPECT_EQ(
        m_profile->GetProfileString(QStringLiteral("FinishedTasks"), key).split(QLatin1Char(' ')).size(), 5);
}

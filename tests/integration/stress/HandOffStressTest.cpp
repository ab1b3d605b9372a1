// The main window's queue of handed-over torrent files: filled by second starts of
// the program (other processes, through the single-instance channel), worked off by
// the main window's timer, which opens the torrent dialog for each file.
//
// Several second starts hand their torrents over at the same time while the
// running instance's timer works off the queue; files keep arriving while a torrent
// dialog is open (its event loop serves the channel). The queue has no lock: the
// channel hands every message to the GUI thread, which is the only one to touch the
// queue.
#include "StressSupport.h"

#include "app/AppPaths.h"
#include "app/MainFrame.h"
#include "app/TarnApp.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "intake/CreateBTDownloadDlg.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSecondStarts = 6;

// Starts the real executable as a second instance with one argument. posix_spawn
// rather than QProcess: the thread sanitizer's runtime cannot follow QProcess's way
// of starting a child.
pid_t SpawnSecondStart(const QString& program, const QString& argument)
{
    QByteArray programBytes = program.toUtf8();
    QByteArray argumentBytes = argument.toUtf8();
    char* argv[] = { programBytes.data(), argumentBytes.data(), nullptr };
    pid_t pid = 0;
    return posix_spawn(&pid, programBytes.constData(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

} // namespace

// Guard: the hand-off reaches the torrent queue only on the GUI thread (the
// single-instance channel hands each message to the GUI thread), the thread that
// works the queue off.
TEST(HandOffStress, SecondStartsHandOverWhileTheQueueIsWorkedOff)
{
    QTemporaryDir programDir;
    ASSERT_TRUE(programDir.isValid());
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("Config")));
    ASSERT_TRUE(QFile::copy(
        testsupport::BinDir() + QStringLiteral("/tarn"), programDir.filePath(QStringLiteral("tarn"))));
    const QString regRoot = QStringLiteral("TarnHandOff-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QFile ini(programDir.filePath(QStringLiteral("Config/main.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Main]\nRegRootPath=%1\nBroadcastAddress=127.255.255.255\n")
                      .arg(regRoot)
                      .toUtf8());
    }
    // The first instance's prompts (no stored server) are declined.
    SetMessageBoxHook([](const MsgBoxRequest&) { return int(kAnswerCancel); });

    stationsim::Simulator sim;
    stationsim::ServerConfig config;
    config.name = "Garnet";
    const int id = sim.addServer(config);
    ASSERT_GE(id, 0);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;

    {
        CTarnApp app(AppPaths(programDir.path()), QString());
        ASSERT_TRUE(app.InitInstance());
        CMainFrame& frame = *app.MainWindow();
        frame.SetTrayTimerInterval(10);
        CNasSvrView& servers = *frame.ServerListView();
        QueryTiming timing;
        timing.visibleTickMs = 20;
        timing.hiddenTickMs = 20;
        servers.Monitor().SetQueryTiming(timing);
        auto record = std::make_unique<RemoteSite>();
        record->SetAddress(QStringLiteral("127.0.0.1"));
        record->port = sim.server(id).port();
        record->SetServerName(QStringLiteral("Garnet"));
        record->refreshTime = 0;
        record->UpdateDisplayLabel();
        ASSERT_NE(servers.AddServer(std::move(record)), nullptr);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return servers.CountAvailableServers() == 1; }));

        // Answers every torrent dialog with Cancel, noting the file it was opened with.
        std::map<QString, int> opened;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, &answerer, [&opened] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QString::number(CCreateBTDownloadDlg::kDialogId))
                return;
            if (auto* path = dialog->findChild<QLineEdit*>(QStringLiteral("1102")))
                ++opened[path->text()];
            dialog->reject();
        });
        answerer.start(5);

        // The second starts, all at once, each with a torrent file of its own.
        std::vector<QString> torrents;
        std::vector<pid_t> children;
        for (int i = 0; i < kSecondStarts; ++i) {
            const QString torrent = programDir.filePath(QStringLiteral("Film%1.torrent").arg(i));
            QFile file(torrent);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("d4:infod4:name1:xee");
            file.close();
            torrents.push_back(torrent);
            const pid_t pid = SpawnSecondStart(programDir.filePath(QStringLiteral("tarn")), torrent);
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        std::vector<int> statuses(children.size(), -1);
        const auto allEnded = [&] {
            for (size_t i = 0; i < children.size(); ++i) {
                int status = 0;
                if (statuses[i] == -1 && waitpid(children[i], &status, WNOHANG) == children[i])
                    statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            return std::count(statuses.begin(), statuses.end(), -1) == 0;
        };
        const bool ended = testsupport::WaitUntil(allEnded, std::chrono::seconds(60));
        if (!ended) {
            for (size_t i = 0; i < children.size(); ++i) {
                if (statuses[i] == -1) {
                    kill(children[i], SIGKILL);
                    waitpid(children[i], nullptr, 0);
                }
            }
        }
        ASSERT_TRUE(ended);
        for (int status : statuses)
            EXPECT_EQ(status, 0);
        // Every file handed over reaches the torrent dialog exactly once.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return opened.size() == torrents.size(); }))
            << opened.size() << " of " << torrents.size() << " torrents opened";
        for (const QString& torrent : torrents)
            EXPECT_EQ(opened[torrent], 1) << torrent.toStdString();
        EXPECT_TRUE(frame.TorrentQueue().isEmpty());
        answerer.stop();

        // Every numbered hand-off entry was deleted by the running instance.
        Profile profile(regRoot);
        QFile file(profile.FileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QSettings::SettingsMap values = Profile::ParseStoreText(file.readAll());
        for (auto it = values.begin(); it != values.end(); ++it)
            EXPECT_FALSE(it.key().startsWith(QStringLiteral("FrameWndState/"))) << it.key().toStdString();
    }
    SetMessageBoxHook({});
}

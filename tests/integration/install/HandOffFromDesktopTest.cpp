// Opening a torrent file from a file manager: the desktop entry's Exec line,
// with the file put in for its field code the way a launcher does, starts the
// installed Tarn a second time, and that start hands the file to the Tarn that
// runs, on a real (virtual) X display.
#include "InstallSupport.h"
#include "VirtualDisplay.h"

#include "TestSupport.h"
#include "app/MainFrame.h"
#include "app/TarnApp.h"
#include "base/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace installtest;

namespace {

// The command a launcher runs for the entry's Exec value and one file: the field
// code %f becomes the file's path as one argument; the program is looked up in path.
QStringList LauncherCommand(const QString& exec, const QString& file, const QStringList& path)
{
    QStringList command;
    for (const QString& argument : ExecArguments(exec)) {
        if (argument == QLatin1String("%f"))
            command << file;
        else
            command << QString(argument).replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    if (!command.isEmpty() && !command.first().contains(QLatin1Char('/')))
        command.first() = QStandardPaths::findExecutable(command.first(), path);
    return command;
}

TEST(HandOffFromDesktop, TorrentOpenedByTheDesktopEntryReachesTheRunningTarn)
{
    // On the virtual display where there is one; without it (no Xvfb, or a thread
    // sanitizer build) the same hand-off runs offscreen.
    if (virtualdisplay::Running()) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    QFile entry(Installed(QStringLiteral("share/applications/tarn.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << "the installation (test InstallTree.Install) is missing";
    const QString exec = DesktopValue(QString::fromUtf8(entry.readAll()), QStringLiteral("Exec"));

    // The running Tarn: a program folder whose main.ini names the same registry key
    // as the installed one, so both meet in the same profile.
    QTemporaryDir program;
    ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("Config")));
    {
        QFile ini(program.filePath(QStringLiteral("Config/main.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\nRegRootPath=Tarn\nBroadcastAddress=127.255.255.255\n");
    }
    SetMessageBoxHook([](const MsgBoxRequest&) { return int(kAnswerCancel); });
    CTarnApp app(AppPaths(program.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.MainWindow()->isVisible());

    // A file whose name a shell would split.
    const QString torrent = program.filePath(QStringLiteral("Big Buck Bunny (1080p).torrent"));
    {
        QFile file(torrent);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("d4:infod4:name1:xee");
    }
    const QStringList path = QStringList { Installed(QStringLiteral("bin")) }
        + qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList command = LauncherCommand(exec, torrent, path);
    ASSERT_EQ(command.size(), 2) << command.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(command[0], Installed(QStringLiteral("bin/tarn")));

    const Outcome second = RunProgram(command);
    ASSERT_TRUE(second.started);
    EXPECT_EQ(second.code, 0) << second.output.toStdString();
    EXPECT_EQ(app.MainWindow()->TorrentQueue(), QStringList { torrent });

    app.MainWindow()->close();
    SetMessageBoxHook({});
}

TEST(HandOffFromDesktop, LauncherCommandKeepsAPathWithBlanksWhole)
{
    const QStringList command = LauncherCommand(
        QStringLiteral("\"/opt/my apps/tarn\" --x=100%% %f"), QStringLiteral("/a b/c.torrent"), {});
    EXPECT_EQ(command,
        (QStringList { QStringLiteral("/opt/my apps/tarn"), QStringLiteral("--x=100%"),
            QStringLiteral("/a b/c.torrent") }));
}

} // namespace

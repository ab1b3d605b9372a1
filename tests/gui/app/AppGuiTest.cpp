// The application object's own user interface: About box, help files, idle flush.
#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "app/TarnApp.h"
#include "base/MessageBox.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

// Catches what the program asks the desktop to open instead of starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the desktop under the "file" scheme, in the order asked; an empty list
    // means nothing was opened.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given in SetUp ("open"), so the slot and that
    // string must be renamed together.
    void open(const QUrl& url) { opened << url; }
};

// Each test gets a fresh program directory holding Config/main.ini and an empty Help folder. Every
// message box is recorded and answered OK, and file URLs are caught rather than opened.
class AppGuiTest : public ::testing::Test {
protected:
    QTemporaryDir programDir;
    QList<MsgBoxRequest> boxes;
    UrlCatcher catcher;

    void SetUp() override
    {
        QDir(programDir.path()).mkpath(QStringLiteral("Config"));
        QDir(programDir.path()).mkpath(QStringLiteral("Help"));
        QFile ini(programDir.filePath(QStringLiteral("Config/main.ini")));
        ini.open(QIODevice::WriteOnly);
        // A new UUID per run makes the RegRootPath value different each time, so no two runs share
        // it.
        ini.write(
            ("[Main]\nRegRootPath=AppGui-" + QUuid::createUuid().toString(QUuid::Id128) + "\n").toUtf8());
        ini.close();
        // Answering at once keeps a box from waiting for a click that never comes during the test.
        SetMessageBoxHook([this](const MsgBoxRequest& r) {
            boxes << r;
            return kAnswerOk;
        });
        // Replaces the desktop's handler for file URLs for the whole process, until TearDown
        // unsets it.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    }
    void TearDown() override
    {
        // Both hooks capture this fixture's members, so they are cleared before those members are
        // destroyed.
        SetMessageBoxHook({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
};

} // namespace

TEST_F(AppGuiTest, AboutBoxShowsTheEmbeddedVersion)
{
    CAboutDlg about(testsupport::BinDir() + QStringLiteral("/tarn"));
    // Widgets are found by numeric object names: the dialog is "100" and its version label "1018".
    EXPECT_EQ(about.objectName(), QStringLiteral("100"));
    auto* text = about.findChild<QLabel*>(QStringLiteral("1018"));
    ASSERT_NE(text, nullptr);
    // The version text comes from the built tarn executable in the test binary directory, not from
    // this test program.
    EXPECT_EQ(text->text(), QStringLiteral("Tarn Version 1.1.0.726 Build0726"));

    // A file without version data leaves the version empty.
    CAboutDlg bare(QCoreApplication::applicationFilePath());
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("1018"))->text(), QStringLiteral("Tarn Version "));
}

TEST_F(AppGuiTest, MissingHelpFileSaysSoWithTheExclamationIcon)
{
    // An empty second argument means no file was given on the command line.
    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    // Help exists but is empty, so the page this id asks for is absent; that shows a box and opens
    // nothing.
    app.OpenHelpFile(137);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(
        boxes[0].text, QStringLiteral("The help file cannot be found. It is recommended to reinstall Tarn."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Tarn"));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(AppGuiTest, ExistingHelpFileIsOpenedFromTheHelpDirectory)
{
    const QString page = programDir.filePath(QStringLiteral("Help/CreateURLDownload_ENG.mht"));
    QFile f(page);
    f.open(QIODevice::WriteOnly);
    f.close();
    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    // The created page is CreateURLDownload_ENG.mht, and the expected path proves that id 728
    // resolves to it.
    app.OpenHelpFile(728);
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toLocalFile(), page);
}

// Where no installed program shows MHTML, the page's HTML source beside it opens
// in its place; where one does, the MHTML file.
TEST_F(AppGuiTest, HelpOpensTheHtmlPageWhereNoProgramShowsMhtml)
{
    const QString mht = programDir.filePath(QStringLiteral("Help/TarnOnlineHelp_ENG.mht"));
    const QString html = programDir.filePath(QStringLiteral("Help/TarnOnlineHelp_ENG.html"));
    for (const QString& path : { mht, html }) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir data;
    // The XDG variables point at an empty temporary directory and a missing subdirectory, so no
    // desktop entry of the host machine takes part.
    const testsupport::ScopedEnv home("XDG_DATA_HOME", data.path());
    const testsupport::ScopedEnv dirs("XDG_DATA_DIRS", data.filePath(QStringLiteral("none")));
    const testsupport::ScopedEnv config("XDG_CONFIG_DIRS", data.filePath(QStringLiteral("none")));
    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    app.OpenHelpFile(137);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toLocalFile(), html);

    QDir(data.path()).mkpath(QStringLiteral("applications"));
    QFile viewer(data.filePath(QStringLiteral("applications/viewer.desktop")));
    ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
    // Listing application/x-mimearchive gives the system a program for MHTML, so the next call
    // opens the .mht instead of the .html.
    viewer.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\n"
                 "MimeType=text/html;application/x-mimearchive;\n");
    viewer.close();
    app.OpenHelpFile(137);
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[1].toLocalFile(), mht);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(AppGuiTest, LogIsFlushedWhenTheEventLoopGoesIdle)
{
    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    app.Log().Add(QStringLiteral("idle flush check"), QStringLiteral("Tarn"), __LINE__, 'I');
    // A real event loop that waits for events, as the program's own does, so it goes idle.
    QEventLoop loop;
    // After 50 ms the loop quits; any flush must happen while the loop sits idle before then.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(app.Log().QueuedCount(), 0);
    // The flush writes into Config/SystemLog.xml under the program directory.
    QFile log(programDir.filePath(QStringLiteral("Config/SystemLog.xml")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("<Entry>idle flush check</Entry>"));
}

TEST_F(AppGuiTest, TorrentOnTheCommandLineIsQueued)
{
    const QString torrent = programDir.filePath(QStringLiteral("start.torrent"));
    QFile f(torrent);
    f.open(QIODevice::WriteOnly);
    f.close();
    // The torrent path is passed as the command-line file; after InitInstance the main window
    // queues it.
    CTarnApp app(AppPaths(programDir.path()), torrent);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.MainWindow()->TorrentQueue(), QStringList { torrent });
}

#include "AppGuiTest.moc"

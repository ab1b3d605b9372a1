// The drop area offscreen: its pictures, its graph as painted, its mouse and keys,
// and dropped links and torrent files reaching the right dialog with their text.
#include "IntakeFixture.h"

#include "TestSupport.h"
#include "intake/CreateBTDownloadDlg.h"
#include "intake/CreateURLDownloadDlg.h"
#include "intake/DropAreaDlg.h"
#include "intake/DropRateGraph.h"
#include "intake/DropTarget.h"
#include "intake/DroppedInputHandler.h"
#include "intake/IntakeCommands.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

using namespace intaketest;

namespace {

// What a modal dialog showed when it opened, read while it is open.
struct SeenDialog {
    // The dialog's objectName, matched against names such as "700" and "1100" in the tests.
    QString id;
    QString text; // the URL field (701) or the torrent path (1102)
};

// Builds the drop area on demand, with an empty program directory in the temp folder. It can wire
// the area's droppedLink and droppedFile signals to a command handler, and can record and cancel
// every modal dialog that opens.
class DropAreaTest : public IntakeTest {
protected:
    void SetUp() override
    {
        IntakeTest::SetUp();
        // With no pictures written here, the area uses its built-in 48x48 picture, as the first
        // test expects.
        m_programDir = m_dir.filePath(QStringLiteral("program"));
        QDir().mkpath(m_programDir);
    }
    void TearDown() override
    {
        // The handler was built from *m_intake, so it goes before m_intake. All three go before
        // the base TearDown clears the server list and records that m_context points to.
        m_area.reset();
        m_handler.reset();
        m_intake.reset();
        IntakeTest::TearDown();
    }
    CDropAreaDlg& MakeArea()
    {
        // The constructor reads the DropArea profile section, so profile values must be written
        // before this call. Assigning here destroys any earlier area, and destroying an area
        // writes its position back to the profile.
        m_area = std::make_unique<CDropAreaDlg>(*m_profile, m_log, m_programDir);
        return *m_area;
    }
    // The drop area wired to the dialogs as the main window wires it.
    void WireToDialogs()
    {
        // The commands get the shared m_context and no parent widget.
        m_intake = std::make_unique<CIntakeCommands>(m_context, nullptr);
        m_handler = std::make_unique<CDroppedInputHandler>(*m_intake, nullptr);
        // These are plain connections, so the handler runs when the area emits. The link test
        // shows the area emits only after the drop event has returned.
        QObject::connect(
            m_area.get(), &CDropAreaDlg::droppedLink, m_handler.get(), &CDroppedInputHandler::OnDroppedLink);
        QObject::connect(
            m_area.get(), &CDropAreaDlg::droppedFile, m_handler.get(), &CDroppedInputHandler::OnDroppedFile);
    }
    // Every modal dialog that opens is read and cancelled.
    void WatchDialogs()
    {
        // A polling timer is needed because a modal dialog runs its own event loop, which blocks
        // the test until something closes it. The 20 ms ticks still fire inside that nested loop.
        m_watch = std::make_unique<QTimer>();
        m_watch->setInterval(20);
        QObject::connect(m_watch.get(), &QTimer::timeout, m_watch.get(), [this] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(modal);
            // Ticks with no modal widget, or with a modal widget that is not a QDialog, are
            // ignored.
            if (!dialog)
                return;
            SeenDialog seen { dialog->objectName(), QString() };
            // Reads whichever of the two line edits the dialog has. A dialog with neither is
            // recorded with empty text.
            for (const char* id : { "701", "1102" })
                if (auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(id)))
                    seen.text = edit->text();
            m_seen.push_back(seen);
            // Rejecting ends the dialog's exec so the handler can go on to its next item. This is
            // how two dropped torrents give two entries, in order.
            dialog->reject();
        });
        m_watch->start();
    }
    // Writes into the temp directory and returns the full path. The torrent tests treat the
    // default bytes as a valid torrent file.
    QString WriteFile(const QString& name, const QByteArray& bytes = "d4:infode")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // A failed open is recorded as a test failure, but the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static void WriteBmp(const QString& path, QSize size, QColor key, QColor body)
    {
        // The body colour fills the image and only the two top corners get the key colour. The
        // area takes its key colour from the top-left pixel, so the later test sees red cut out at
        // (59,0) but not at (1,0).
        QImage image(size, QImage::Format_RGB32);
        image.fill(body);
        image.setPixelColor(0, 0, key);
        image.setPixelColor(size.width() - 1, 0, key);
        // In a void helper, ASSERT only returns from the helper; the calling test keeps running.
        ASSERT_TRUE(image.save(path, "BMP"));
    }
    // A drop as the window system delivers it: enter, move, drop.
    static bool Drop(QWidget& target, QMimeData& data)
    {
        // A point inside even the smallest picture used here.
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        // A refused enter means a window system would not deliver the drop, so none is sent and
        // the drop counts as refused.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        // True only if both the enter and the drop were accepted.
        return drop.isAccepted();
    }

    QString m_programDir;
    std::unique_ptr<CDropAreaDlg> m_area;
    std::unique_ptr<CIntakeCommands> m_intake;
    std::unique_ptr<CDroppedInputHandler> m_handler;
    // Once started, it runs until the fixture is destroyed.
    std::unique_ptr<QTimer> m_watch;
    // Entries are kept in the order the dialogs opened.
    std::vector<SeenDialog> m_seen;
};

TEST_F(DropAreaTest, BuiltInPictureWithSeeThroughKeyColourAndTheProfileAlpha)
{
    // 200 of 255 gives an expected window opacity of about 0.78.
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("bAlpha"), 200);
    CDropAreaDlg& area = MakeArea();
    EXPECT_EQ(area.objectName(), QStringLiteral("1401"));
    EXPECT_EQ(area.size(), QSize(48, 48));
    EXPECT_EQ(area.KeyColour(), QColor::fromRgb(CDropAreaDlg::kBuiltInKeyColour));
    EXPECT_EQ(area.ShownMode(), DropAreaState::kPictureMode);
    EXPECT_NEAR(area.windowOpacity(), 200 / 255.0, 0.01);
    // The key colour is cut out of the window; the drawing is not.
    EXPECT_FALSE(area.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(area.mask().contains(QPoint(24, 24)));
    EXPECT_TRUE(area.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(area.windowFlags() & Qt::FramelessWindowHint);
    // The built-in picture comes without a mouse-in variant.
    EXPECT_FALSE(area.HasMouseInPicture());
}

TEST_F(DropAreaTest, PicturesComeFromTheProgramDirectoryNotTheCurrentOne)
{
    WriteBmp(QDir(m_programDir).filePath(QStringLiteral("DropArea.bmp")), QSize(60, 40), Qt::red, Qt::blue);
    WriteBmp(QDir(m_programDir).filePath(QStringLiteral("DropAreaMouseIn.bmp")), QSize(60, 40), Qt::red,
        Qt::yellow);
    // A picture of another size where the process happens to run.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    WriteBmp(QDir(elsewhere).filePath(QStringLiteral("DropArea.bmp")), QSize(30, 30), Qt::green, Qt::green);
    const QString before = QDir::currentPath();
    // The current directory differs only during construction. If pictures were looked up relative
    // to it, the 30x30 green file would load and the size check would fail.
    QDir::setCurrent(elsewhere);
    CDropAreaDlg& area = MakeArea();
    QDir::setCurrent(before);

    // The 60x40 size and the red key colour show that both files came from m_programDir.
    EXPECT_EQ(area.size(), QSize(60, 40));
    EXPECT_EQ(area.KeyColour(), QColor(Qt::red));
    EXPECT_FALSE(area.mask().contains(QPoint(59, 0)));
    EXPECT_TRUE(area.mask().contains(QPoint(1, 0)));
    // ASSERT, because the drag checks below need the mouse-in picture.
    ASSERT_TRUE(area.HasMouseInPicture());

    // A text dragged over switches to the mouse-in picture, leaving switches back.
    QMimeData data;
    data.setText(QStringLiteral("http://h/a"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(area.ShowsMouseInPicture());
    // Pixel (10,10) is body colour: yellow in the mouse-in picture, blue in the normal one.
    EXPECT_EQ(area.grab().toImage().pixelColor(10, 10), QColor(Qt::yellow));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&area, &leave);
    EXPECT_FALSE(area.ShowsMouseInPicture());
    EXPECT_EQ(area.grab().toImage().pixelColor(10, 10), QColor(Qt::blue));
}

TEST_F(DropAreaTest, GraphIsPaintedWithItsExactGeometry)
{
    // With a full scale of 100, a rate of 100 fills a whole bar.
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("MaxDownloadRate"), 100);
    CDropAreaDlg& area = MakeArea();
    int32_t rate = 100;
    bool running = true;
    // The first argument is ignored. The return value says whether anything runs; false ends graph
    // mode.
    area.SetRunSummarySource([&](uint32_t, int32_t& down, int32_t& up, QString& text) {
        down = rate;
        up = 7;
        text = QStringLiteral("42");
        return running;
    });
    area.OnTimer(); // full scale
    rate = 50;
    area.OnTimer(); // half
    rate = 0;
    area.OnTimer(); // newest: nothing drawn
    ASSERT_EQ(area.ShownMode(), DropAreaState::kGraphMode);
    EXPECT_TRUE(area.mask().isEmpty()) << "no key colour in graph mode";

    // Sample k, counted from the newest, takes the two columns x = 4+2k and x = 5+2k. Bars grow up
    // from row 43, and a full-scale bar is 29 pixels tall.
    const QImage shot = area.grab().toImage();
    const QColor green(0, 255, 0), white(Qt::white), black(Qt::black);
    // Frame: two pixels wide, one pixel inside the edge.
    EXPECT_EQ(shot.pixelColor(0, 0), black);
    EXPECT_EQ(shot.pixelColor(1, 1), white);
    EXPECT_EQ(shot.pixelColor(2, 24), white);
    EXPECT_EQ(shot.pixelColor(3, 24), black);
    EXPECT_EQ(shot.pixelColor(46, 46), white);
    EXPECT_EQ(shot.pixelColor(47, 47), black);
    // k = 0 (newest, rate 0): nothing at x 4..5.
    EXPECT_EQ(shot.pixelColor(4, 43), black);
    // k = 1 (rate 50 -> 14): x 6..7, y from 45-14 = 31 to 43.
    EXPECT_EQ(shot.pixelColor(6, 43), green);
    EXPECT_EQ(shot.pixelColor(7, 31), green);
    EXPECT_EQ(shot.pixelColor(7, 30), black);
    // Row 44 is a gap between the bottom of the bars and the frame at rows 45 and 46.
    EXPECT_EQ(shot.pixelColor(6, 44), black);
    // k = 2 (full scale -> 29): x 8..9, y 16..43.
    EXPECT_EQ(shot.pixelColor(8, 16), green);
    EXPECT_EQ(shot.pixelColor(9, 43), green);
    EXPECT_EQ(shot.pixelColor(8, 15), black);
    // Column 10 would hold a fourth sample, and there were only three ticks.
    EXPECT_EQ(shot.pixelColor(10, 30), black);
    // The percent text in green somewhere in its corner.
    bool textDrawn = false;
    // Scans rows 4 to 15, above the tallest bar, for a mostly green, weakly red pixel. Antialiased
    // text has no exact colour to match.
    for (int y = 4; y < 16 && !textDrawn; ++y)
        for (int x = 5; x < 40 && !textDrawn; ++x)
            textDrawn = shot.pixelColor(x, y).green() > 128 && shot.pixelColor(x, y).red() < 128;
    EXPECT_TRUE(textDrawn);
    // The upload value from the source is recorded in its own history.
    EXPECT_EQ(area.State().UploadHistory().last(), 7);

    // The run list empties: the picture is back within a tick.
    running = false;
    // A single tick with nothing running switches back to the picture and records a rate of 0.
    area.OnTimer();
    EXPECT_EQ(area.ShownMode(), DropAreaState::kPictureMode);
    EXPECT_EQ(area.State().DownloadHistory().last(), 0);
    // Compared against NormalPicture itself rather than a fixed colour.
    EXPECT_EQ(area.grab().toImage().pixelColor(24, 24), area.NormalPicture().pixelColor(24, 24));
}

TEST_F(DropAreaTest, FullScaleOfZeroDrawsActivityAsFullBars)
{
    // A full scale of 0 is read as "any activity fills the bar".
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("MaxDownloadRate"), 0);
    CDropAreaDlg& area = MakeArea();
    area.SetRunSummarySource([](uint32_t, int32_t& down, int32_t&, QString& text) {
        // The largest possible rate still gives exactly a full bar: its top is at row 16 in the
        // newest column, x 4, as with the full-scale bar above.
        down = std::numeric_limits<int32_t>::max();
        text = QStringLiteral("1");
        return true;
    });
    area.OnTimer();
    const QImage shot = area.grab().toImage();
    EXPECT_EQ(shot.pixelColor(4, 16), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(4, 15), QColor(Qt::black));
}

TEST_F(DropAreaTest, MouseAndKeys)
{
    CDropAreaDlg& area = MakeArea();
    area.show();
    // Mouse events need a shown, exposed window to reach the area.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QSignalSpy tray(&area, &CDropAreaDlg::trayMenuRequested);
    QSignalSpy front(&area, &CDropAreaDlg::showMainWindowRequested);
    QTest::mouseClick(&area, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_EQ(tray.size(), 1);
    // The signal carries the click point in global coordinates.
    EXPECT_EQ(tray.at(0).at(0).toPoint(), area.mapToGlobal(QPoint(20, 20)));
    QTest::mouseDClick(&area, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(front.size(), 1);

    // Pressing and moving the left button drags the window along.
    const QPoint start = area.pos();
    QTest::mousePress(&area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The move reports LeftButton as held, as during a drag. Moving (30,20) from the press point
    // must move the window by the same amount.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(area.mapToGlobal(QPoint(40, 30))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&area, &move);
    QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    EXPECT_EQ(area.pos(), start + QPoint(30, 20));

    // Unlike a default QDialog, where Escape rejects, none of these keys closes the area or sets a
    // result.
    for (Qt::Key key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter }) {
        QTest::keyClick(&area, key);
        EXPECT_TRUE(area.isVisible()) << key;
        EXPECT_EQ(area.result(), 0) << key;
    }
}

TEST_F(DropAreaTest, PositionFromTheProfileIsKeptOnTheDesktopAndWrittenBack)
{
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    // The x value lies 500 pixels past the right edge. The constructor pulls it back to the
    // screen's x + width - 170; for a screen starting at 0 and 1920 wide, that is 1750.
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("WndPosX"), desktop.right() + 500);
    // A y value that is on the screen is kept as it is.
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("WndPosY"), 33);
    MakeArea();
    EXPECT_EQ(m_area->pos(), QPoint(desktop.x() + desktop.width() - 170, 33));
    m_area->move(120, 140);
    // Destroying the area writes its current position to the profile.
    m_area.reset();
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("DropArea"), QStringLiteral("WndPosX"), 0), 120);
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("DropArea"), QStringLiteral("WndPosY"), 0), 140);
}

TEST_F(DropAreaTest, SwitchedOffInTheProfileItHidesRightAfterCreation)
{
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), 0);
    MakeArea();
    // The test only needs the area hidden once pending events have run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_area->isVisible());
}

TEST_F(DropAreaTest, DroppedLinkOpensTheUrlDialogAfterTheDropWithTheLink)
{
    RemoteSite* server = AddServer("Garnet");
    // The refusal test shows that version 0.0 refuses links, so this server is given 1.0.
    server->SetVersionText(QStringLiteral("1.0"));
    MakeArea();
    WireToDialogs();
    // The spy exists before the drop, so it would count any emission made during the drop event.
    QSignalSpy links(m_area.get(), &CDropAreaDlg::droppedLink);
    WatchDialogs();
    QMimeData data;
    data.setUrls({ QUrl(QStringLiteral("https://example.org/big%20file.iso")) });
    ASSERT_TRUE(Drop(*m_area, data));
    // Nothing is handed on inside the drop event itself.
    EXPECT_EQ(links.size(), 0);
    EXPECT_TRUE(m_seen.empty());
    // WaitUntil keeps events running until the watcher has read and cancelled a dialog.
    ASSERT_TRUE(testsupport::WaitUntil([this] { return !m_seen.empty(); }));
    EXPECT_EQ(m_seen[0].id, QStringLiteral("700"));
    // The link reaches the URL field with its percent-encoding unchanged.
    EXPECT_EQ(m_seen[0].text, QStringLiteral("https://example.org/big%20file.iso"));
    // A link that is accepted shows no message box.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DropAreaTest, DroppedTorrentFilesOpenTheTorrentDialogOneAfterTheOther)
{
    AddServer("Garnet");
    const QString first = WriteFile(QStringLiteral("one.torrent"));
    // An upper-case extension and a space in the name are still accepted as a torrent.
    const QString second = WriteFile(QStringLiteral("Two Films.TORRENT"));
    const QString other = WriteFile(QStringLiteral("readme.txt"));
    MakeArea();
    WireToDialogs();
    WatchDialogs();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(first), QUrl::fromLocalFile(second) });
    ASSERT_TRUE(Drop(*m_area, data));
    EXPECT_TRUE(m_seen.empty());
    // The second dialog opens only after the watcher rejects the first one.
    ASSERT_TRUE(testsupport::WaitUntil([this] { return m_seen.size() == 2; }));
    EXPECT_EQ(m_seen[0].id, QStringLiteral("1100"));
    EXPECT_EQ(m_seen[0].text, first);
    EXPECT_EQ(m_seen[1].id, QStringLiteral("1100"));
    EXPECT_EQ(m_seen[1].text, second);

    // With a file that is no torrent in the list, the drag is refused.
    QMimeData mixed;
    mixed.setUrls({ QUrl::fromLocalFile(first), QUrl::fromLocalFile(other) });
    // The enter event is refused, so Drop returns false without sending a drop.
    EXPECT_FALSE(Drop(*m_area, mixed));
}

TEST_F(DropAreaTest, DragsAreRefusedWhileAModalDialogIsOpen)
{
    AddServer("Garnet");
    MakeArea();
    QDialog modal;
    modal.setModal(true);
    modal.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    QMimeData data;
    data.setText(QStringLiteral("http://h/a"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_area.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // A source that drops anyway delivers nothing.
    QSignalSpy links(m_area.get(), &CDropAreaDlg::droppedLink);
    // The drop is sent even though the enter was refused.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_area.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    // Lets any delayed emission run before links are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(links.size(), 0);
}

TEST_F(DropAreaTest, ItemsHandedOnDuringADialogWaitForIt)
{
    AddServer("Garnet");
    const QString path = WriteFile(QStringLiteral("late.torrent"));
    MakeArea();
    WireToDialogs();
    QDialog modal;
    modal.setModal(true);
    modal.show();
    // The item is handed to the handler directly while the test's own modal dialog is open.
    m_handler->OnDroppedFile(path);
    // After 100 ms of events, the item is still waiting rather than opening a dialog on top.
    QTest::qWait(100);
    EXPECT_EQ(m_handler->PendingCount(), 1);
    modal.close();
    // The watcher starts only after the test's modal dialog closes, so it does not reject that
    // dialog itself.
    WatchDialogs();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return !m_seen.empty(); }));
    EXPECT_EQ(m_seen[0].id, QStringLiteral("1100"));
    EXPECT_EQ(m_seen[0].text, path);
    EXPECT_EQ(m_handler->PendingCount(), 0);
}

TEST_F(DropAreaTest, RefusalsSayWhy)
{
    const QString path = WriteFile(QStringLiteral("a.torrent"));
    MakeArea();
    WireToDialogs();
    WatchDialogs();
    // Each call starts with no message boxes and waits until the handler's queue is empty. One
    // more event pass then lets a box shown after dequeuing be recorded.
    const auto handle = [this](bool file, const QString& text) {
        m_boxes.clear();
        if (file)
            m_handler->OnDroppedFile(text);
        else
            m_handler->OnDroppedLink(text);
        EXPECT_TRUE(testsupport::WaitUntil([this] { return m_handler->PendingCount() == 0; }));
        QCoreApplication::processEvents();
    };

    // No server at all.
    handle(false, QStringLiteral("http://h/a"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, LoadStr(10027));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::None);
    handle(true, path);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, LoadStr(10027));

    // A server of version 0.0 does not take links.
    RemoteSite* server = AddServer("Garnet");
    server->SetVersionText(QStringLiteral("0.0"));
    // A server whose version is 0.0 also gives message 10027 for a link.
    handle(false, QStringLiteral("ftp://h/a"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, LoadStr(10027));

    // Text that is not a valid link is quoted at the start of the message and gets the Stop icon.
    handle(false, QStringLiteral("100% not a link"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
        QStringLiteral("100% not a link seems to be incorrect Tarn download string. Please try again."));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Stop);

    // A .torrent path that does not exist gets its own message and opens no dialog.
    handle(true, m_dir.filePath(QStringLiteral("gone.torrent")));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
        m_dir.filePath(QStringLiteral("gone.torrent"))
            + QStringLiteral(" seems to be incorrect torrent file. Please try again."));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Stop);
    EXPECT_TRUE(m_seen.empty());

    // A torrent path as text goes to the torrent dialog.
    handle(false, path);
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].id, QStringLiteral("1100"));
    EXPECT_EQ(m_seen[0].text, path);
}

} // namespace

/*
 * Builds the main window, whose Help menu's About action only emits aboutRequested for others to
 * handle, and collects torrent paths in a queue, from the command line at construction and from
 * OnTorrentHandOff later. The window placement goes to the profile on close and comes back through
 * RestorePlacement, which reads the section SetPlacementSection gave; the section must be set
 * before both. CentreOnScreen and BringToFront only move or raise the window.
 */
#include "tasks/MainFrame.h"

#include "app/FileOps.h"
#include "app/HandOff.h"
#include "app/Profile.h"
#include "platform/WindowPlacement.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>

namespace {
const QString kPlacementEntry = QStringLiteral("FrameWndPlacement");
constexpr int kAboutCommand = 57664;
} // namespace

CMainFrame::CMainFrame(Profile& profile, const QString& commandLine, QWidget* parent)
    : QMainWindow(parent)
    , m_profile(profile)
{
    setObjectName(QStringLiteral("128"));
    setWindowTitle(QStringLiteral("Tarn"));
    resize(900, 600);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About Tarn..."));
    about->setObjectName(QString::number(kAboutCommand));
    connect(about, &QAction::triggered, this, &CMainFrame::aboutRequested);
    setCentralWidget(new QLabel(this));

    // A torrent file given on the command line waits in the queue like a handed-over one.
    if (!commandLine.isEmpty() && IsTorrentFile(commandLine))
        m_torrentQueue.append(commandLine);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::RestorePlacement()
{
    QByteArray bytes;
    // A missing or undecodable entry leaves the 900 by 600 size set in the constructor.
    if (!m_profile.GetProfileBinary(m_placementSection, kPlacementEntry, bytes))
        return;
    const auto placement = WindowPlacement::Decode(bytes);
    if (!placement)
        return;
    // The union of all screen rectangles; a saved rectangle meeting none of them is ignored, so
    // the window never opens off the desktop.
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    if (!placement->normalPosition.intersects(desktop))
        return;
    setGeometry(placement->normalPosition);
    // The normal rectangle is set first, so leaving the maximized state returns to it.
    if (placement->showCmd == WindowPlacement::kShowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::SavePlacement()
{
    // Without a section nothing is written.
    if (m_placementSection.isEmpty())
        return;
    WindowPlacement placement;
    placement.showCmd = isMaximized() ? WindowPlacement::kShowMaximized : WindowPlacement::kShowNormal;
    // normalGeometry can be invalid; the current geometry is saved then.
    placement.normalPosition = normalGeometry().isValid() ? normalGeometry() : geometry();
    m_profile.WriteProfileBinary(m_placementSection, kPlacementEntry, placement.Encode());
}

void CMainFrame::CentreOnScreen()
{
    const QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen at all the window stays where it is.
    if (!target)
        return;
    QRect frame = frameGeometry();
    // The frame, not the client area, is centred on the screen's available area.
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

void CMainFrame::BringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

int CMainFrame::OnTorrentHandOff(qint64 key)
{
    // An unknown key queues nothing; the result is 0 either way.
    if (const auto path = TakeHandedOverTorrent(m_profile, key))
        m_torrentQueue.append(*path);
    return 0;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    SavePlacement();
    event->accept();
}

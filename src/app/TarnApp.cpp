#include "app/TarnApp.h"

#include "app/AboutDlg.h"
#include "app/HandOff.h"
#include "app/HelpFiles.h"
#include "app/LogLocation.h"
#include "app/MainFrame.h"
#include "base/FileOps.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/StringFormat.h"
#include "platform/SingleInstance.h"
#include "platform/UiLanguage.h"
#include "resources/Resources.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace {

const QString kSource = QStringLiteral("Tarn");
const QString kFrameSection = QStringLiteral("FrameWndState");

// The widget toolkit's version as major * 65536 + minor; the program needs a
// toolkit newer than 5.80.
bool CommonControlsRecentEnough(quint32 version)
{
    return version > 0x50050;
}

} // namespace

const QString CTarnApp::kInstanceToken
    = QStringLiteral("AFX_TARN_H__C6FE3B29_9796_4965_B985_FFFBCC2EFC71__INCLUDED_");

CTarnApp::CTarnApp(const AppPaths& paths, const QString& commandLine)
    : m_paths(paths)
    , m_commandLine(commandLine)
{
}

CTarnApp::~CTarnApp()
{
    // The window goes first, so whatever it logs while closing is still flushed.
    m_mainWindow.reset();
    m_log.Flush();
}

bool CTarnApp::InitInstance()
{
    // 1. Common controls: the widget toolkit needs no registration.
    // 2. Configuration directory; failures are ignored (later log writes then fail quietly).
    if (!QFileInfo(m_paths.ConfigDir()).isDir())
        QDir().mkpath(m_paths.ConfigDir());

    // 3. Registry root of the profile.
    m_ini = MainIni::Read(m_paths.MainIniPath());
    m_profile = std::make_unique<Profile>(m_ini.regRootPath);
    // Where the log goes: "Config" when it can be written, else the user's state directory.
    m_logLocation = ChooseLogLocation(m_paths, m_ini.regRootPath);

    // 4. Single instance.
    m_instance = std::make_unique<SingleInstance>(kInstanceToken);
    const SingleInstance::Acquire acquired = m_instance->TryAcquire();
    if (acquired == SingleInstance::Acquire::NoPrivateDirectory) {
        RefuseUnsafeRuntimeDirectory();
        return false;
    }
    if (acquired == SingleInstance::Acquire::HeldByAnother) {
        HandOffChannel channel;
        channel.instanceRunning = [] { return SingleInstance::Send(kInstanceToken, 0, 0, 0).has_value(); };
        channel.sendTorrentKey = [](qint64 key) -> std::optional<int> {
            return SingleInstance::Send(kInstanceToken, SingleInstance::kTorrentHandOff, key, 0);
        };
        channel.activate
            = [] { SingleInstance::Send(kInstanceToken, SingleInstance::kActivateWindow, 0, 0); };
        const HandOffResult result = RunSecondInstanceHandOff(m_commandLine, *m_profile, channel);
        if (result.outcome == HandOffOutcome::NotATorrent)
            ShowMessageBox(nullptr, FormatStr(LoadStr(10055), result.path));
        return false;
    }

    // 5. Drag and drop needs no initialisation here.
    // 6. Widget toolkit version.
    const quint32 toolkit = (QT_VERSION_MAJOR << 16) | QT_VERSION_MINOR;
    if (!CommonControlsRecentEnough(toolkit)) {
        ShowMessageBox(nullptr,
            QString::asprintf(
                "This application requires ComCtl32.dll version 5.81 or higher!\nInstalled version: %d.%02d",
                QT_VERSION_MAJOR, QT_VERSION_MINOR));
        return false;
    }

    // 7. The system log.
    m_log.Open(m_logLocation.logPath, m_logLocation.rewritePath);
    // Idle flush: whenever the event loop is about to wait for events.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_log.Flush(); });
    }

    // 8. Language resources, 9. the companion program.
    LoadLanguageResources();
    StartCompanion();

    // 10. The main window.
    m_mainWindow = std::make_unique<CMainFrame>(
        *m_profile, m_log, m_mainWindowVisible, m_ini.broadcastAddress, m_commandLine);
    connect(m_mainWindow.get(), &CMainFrame::aboutRequested, this, &CTarnApp::ShowAbout);
    // Exit confirmed: the event loop ends, then this object frees the window, which
    // joins the server threads before it frees what they use.
    connect(m_mainWindow.get(), &CMainFrame::exitRequested, this, [] { QCoreApplication::exit(0); });
    connect(m_mainWindow.get(), &CMainFrame::helpRequested, this, &CTarnApp::OpenHelpFile);
    const bool listening = m_instance->Listen([this](quint32 message, qint64 wParam, qint64 lParam) {
        return OnChannelMessage(message, wParam, lParam);
    });
    if (!listening) {
        // The program still works, but a second start cannot hand anything over.
        m_log.Add(FormatStr(QStringLiteral("Listen for second starts on %s failed(%s)."),
                      SingleInstance::ChannelName(kInstanceToken), m_instance->ListenError()),
            kSource, __LINE__, 'E');
    }

    // 11. Show.
    m_mainWindow->SetPlacementSection(kFrameSection);
    m_mainWindow->RestorePlacement();
    QTimer::singleShot(0, m_mainWindow.get(), [w = m_mainWindow.get()] { w->CentreOnScreen(); });
    if (HasMinSwitch(m_commandLine)) {
        m_mainWindow->hide();
    } else {
        m_mainWindow->show();
        m_mainWindow->repaint();
    }
    // The main window first; the tray icon and the drop area right after it.
    m_mainWindow->CreateTrayAndDropArea();
    return true;
}

void CTarnApp::RefuseUnsafeRuntimeDirectory()
{
    const QString dir = SingleInstance::RefusedDirectory();
    // The log is not open yet at this step of start-up; open it for this line.
    m_log.Open(m_logLocation.logPath, m_logLocation.rewritePath);
    m_log.Add(
        FormatStr(QStringLiteral("Start refused: %s is not a private folder of this user (owner and mode "
                                 "0700 required)."),
            dir),
        kSource, __LINE__, 'E');
    m_log.Flush();
    // Like the other messages before the language library is chosen, this one is English.
    ShowMessageBox(nullptr,
        FormatStr(
            QStringLiteral("Tarn cannot start, because the folder %s, where it keeps its single-instance "
                           "lock, may be changed by other users.\n\nRemove that folder, or set "
                           "XDG_RUNTIME_DIR to a folder that only you can open, and start Tarn again."),
            dir),
        QString(), MsgIcon::Stop);
}

qint32 CTarnApp::OnChannelMessage(quint32 message, qint64 wParam, qint64)
{
    switch (message) {
    case SingleInstance::kActivateWindow:
        m_mainWindow->BringToFront();
        return 0;
    case SingleInstance::kTorrentHandOff:
        return m_mainWindow->OnTorrentHandOff(wParam);
    default:
        return 0;
    }
}

void CTarnApp::LoadLanguageResources()
{
    QString fileName = m_ini.langFile;
    const bool fromIni = !fileName.isEmpty();
    const quint16 languageId = GetUILanguage();
    if (!fromIni)
        fileName = LanguageFileName(languageId);
    const QString path = m_paths.LangDir() + QLatin1Char('/') + fileName;
    int error = 0;
    if (LoadLanguageLibrary(path, &error)) {
        if (fromIni)
            m_log.Add(FormatStr(QStringLiteral("User uses main.ini to define lang(%s) and load successful."),
                          fileName),
                kSource, __LINE__, 'I');
        return;
    }
    if (fromIni) {
        m_log.Add(FormatStr(QStringLiteral(
                                "User uses main.ini to define lang(%s) but load failed(strLangFileName = %s, "
                                "GetLastError = %d)."),
                      fileName, path, error),
            kSource, __LINE__, 'E');
    } else if (languageId != 1033) {
        m_log.Add(
            FormatStr(QStringLiteral("User uses system define lang(%s) but load failed(strLangFileName = %s, "
                                     "GetLastError = %d)."),
                fileName, path, error),
            kSource, __LINE__, 'E');
    }
}

void CTarnApp::StartCompanion()
{
    const QString companion = m_paths.CompanionPath();
    if (!FileExists(companion))
        return;
    if (!QProcess::startDetached(companion, { QStringLiteral("/min") }, m_paths.ProgramDir()))
        m_log.Add(QStringLiteral("Run ShellExecuteEx failed."), kSource, __LINE__, 'E');
}

void CTarnApp::OpenHelpFile(int stringId)
{
    const QString path = m_paths.GetHelpDir() + QLatin1Char('/') + LoadStr(stringId);
    if (!FileExists(path)) {
        ShowMessageBox(m_mainWindow.get(), LoadStr(10061), QString(), MsgIcon::Exclamation);
        return;
    }
    // MHTML where the desktop has a program for it, else the page's HTML source.
    const bool mhtmlShown = DesktopHasHandler(MhtmlMimeTypes(), XdgDirs::FromEnvironment());
    QDesktopServices::openUrl(QUrl::fromLocalFile(ChooseHelpFile(path, mhtmlShown)));
}

void CTarnApp::ShowAbout()
{
    CAboutDlg about(QCoreApplication::applicationFilePath(), m_mainWindow.get());
    about.exec();
}

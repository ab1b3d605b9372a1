#pragma once
// The application object: start-up in its fixed order, the idle flush of the
// log, and the few operations that every part of the program reaches through it.
#include "app/AppPaths.h"
#include "app/LogLocation.h"
#include "base/IniFile.h"
#include "base/XMLLog.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class CMainFrame;
class Profile;
class SingleInstance;

class CTarnApp : public QObject {
    Q_OBJECT
public:
    // The single-instance token.
    static const QString kInstanceToken;

    // commandLine: the arguments after the program name, joined by blanks.
    CTarnApp(const AppPaths& paths, const QString& commandLine);
    ~CTarnApp() override;

    // Runs start-up; true to enter the event loop, false to end the process.
    bool InitInstance();

    CXMLLog& Log() { return m_log; }
    Profile& GetProfile() { return *m_profile; }
    const AppPaths& Paths() const { return m_paths; }
    const MainIni& Ini() const { return m_ini; }
    // Where the system log is written (known once main.ini has been read).
    const LogLocation& LogFiles() const { return m_logLocation; }
    CMainFrame* MainWindow() const { return m_mainWindow.get(); }

    // Opens the help file named by string resource id, or says it is missing.
    void OpenHelpFile(int stringId);
    // The About box.
    void ShowAbout();

private:
    void RefuseUnsafeRuntimeDirectory();
    void LoadLanguageResources();
    void StartCompanion();
    qint32 OnChannelMessage(quint32 message, qint64 wParam, qint64 lParam);

    AppPaths m_paths;
    QString m_commandLine;
    MainIni m_ini;
    LogLocation m_logLocation;
    CXMLLog m_log;
    std::unique_ptr<Profile> m_profile;
    std::unique_ptr<SingleInstance> m_instance;
    // Whether the main window is visible: written by the window, read by the
    // servers' query threads. Declared before the window, so it outlives it.
    std::atomic<bool> m_mainWindowVisible { false };
    std::unique_ptr<CMainFrame> m_mainWindow;
};

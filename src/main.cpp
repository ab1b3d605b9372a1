// Builds the program's objects and runs the event loop.
#include "app/MainFrame.h"
#include "app/TarnApp.h"
#include "platform/FontWarmUp.h"
#include "platform/SmbShareAccess.h"

#include <QApplication>
#include <QDesktopServices>
#include <QStringList>

int main(int argc, char** argv)
{
    // Loads the font configuration while the application connects to the display.
    FontWarmUp fontWarmUp;
    QApplication qtApp(argc, argv);
    fontWarmUp.Join();
    // The program lives on in the tray while its window is hidden; only Exit ends it.
    qtApp.setQuitOnLastWindowClosed(false);
    // Servers' shares over SMB; folders open in the desktop's handler for smb://.
    // Never freed, on purpose: a query thread still held in a share connection at
    // Exit is cut loose, not waited for, and may call into the backend (or cancel
    // its connection as it frees its record) until the process is gone.
    SmbShareAccess::Options shareOptions;
    shareOptions.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    SetDefaultShareAccess(new SmbShareAccess(shareOptions));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    CTarnApp app(AppPaths::ForRunningProgram(), arguments.join(QLatin1Char(' ')));
    if (!app.InitInstance())
        return 0;
    // Start-up has succeeded: the server list loads its servers (or asks for one)
    // and starts watching them once the loop runs.
    app.MainWindow()->StartServerList();
    return qtApp.exec();
}

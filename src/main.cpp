// Builds the program's objects and runs the event loop.
#include "app/MainFrame.h"
#include "app/TarnApp.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    // The program lives on in the tray while its window is hidden; only Exit ends it.
    qtApp.setQuitOnLastWindowClosed(false);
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

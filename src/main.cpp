// Builds the program's objects and runs the event loop.
#include "app/TarnApp.h"
#include "app/MainFrame.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    qtApp.setQuitOnLastWindowClosed(true);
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

// Builds the program's objects and runs the event loop.
#include "app/TarnApp.h"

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
    return qtApp.exec();
}

// TarnIEMenuExt: hands links and torrent files to the servers of a running Tarn,
// and lists those servers. See CompanionCommands.h for the commands.
#include "CompanionCommands.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    QTextStream out(stdout), err(stderr);
    const int code = companion::Run(arguments, QCoreApplication::applicationDirPath(), out, err);
    out.flush();
    err.flush();
    return code;
}

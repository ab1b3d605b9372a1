// TarnIEMenuExt: hands links and torrent files to the servers of a running Tarn,
// and lists those servers. See CompanionCommands.h for the commands; "add-link"
// (AddLinkDlg.h) is the one with a window.
#include "AddLinkDlg.h"
#include "CompanionCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    // Only add-link shows a window; the other commands run without a display.
    const bool window = argc == 2 && std::strcmp(argv[1], "add-link") == 0;
    std::unique_ptr<QCoreApplication> app;
    if (window)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    if (window)
        return companion::RunAddLink(QCoreApplication::applicationDirPath());
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    QTextStream out(stdout), err(stderr);
    const int code = companion::Run(arguments, QCoreApplication::applicationDirPath(), out, err);
    out.flush();
    err.flush();
    return code;
}

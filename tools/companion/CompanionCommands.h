#pragma once
// What the companion does for each command line, with its messages and exit codes.
#include <QList>
#include <QStringList>
#include <QTextStream>

struct CompanionServer;

namespace companion {

enum ExitCode : int {
    kExitOk = 0,
    kExitRefusedByService = 1, // the service answered, but did not add the task
    kExitUsage = 2,
    kExitTarnNotRunning = 3,
    kExitNoServer = 4, // no available server, or none of the name given
    kExitServerUnreachable = 5, // the request to the server failed on the way
    kExitBadInput = 6, // not an HTTP/FTP URL, or not a readable torrent file
};

// arguments: the command line without the program name. programDir: where the
// companion lies (its "Config/main.ini" names the profile).
int Run(const QStringList& arguments, const QString& programDir, QTextStream& out, QTextStream& err);

// Asks the running Tarn (found through the profile of programDir's main.ini) for
// its servers. kExitOk, or the exit code with a message in err.
int FetchServers(const QString& programDir, QList<CompanionServer>& servers, QTextStream& err);

} // namespace companion

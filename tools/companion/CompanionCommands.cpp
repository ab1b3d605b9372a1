/*
 * Turns the companion's command line into work against the servers Tarn controls, writing readable
 * text to out or err and returning an ExitCode. Run dispatches on the first argument to List or
 * Add. Both begin with FetchServers, which finds Tarn's command port through the profile, opens a
 * TarnSession and asks it for the server list. Add then picks a target server and hands over to
 * AddUrl, which goes through the server's CGI requests, or to AddTorrent, which uploads the file.
 * Each maps its outcome to refused, unreachable or bad input.
 */
#include "CompanionCommands.h"

#include "TarnSession.h"
#include "base/FileOps.h"
#include "intake/TorrentUpload.h"
#include "intake/UrlTaskPlan.h"
#include "intake/UrlTaskRequests.h"
#include "net/CgiRequest.h"

#include <QFileInfo>
#include <QUrl>

namespace companion {
namespace {

const char kUsage[] = "Usage:\n"
                      "  TarnIEMenuExt list\n"
                      "      The servers Tarn controls, and whether each is available.\n"
                      "  TarnIEMenuExt add URL [--server NAME] [--saveto /SHARE/FOLDER]\n"
                      "      Adds an HTTP or FTP download to the named server, or to the first\n"
                      "      available one, into its default share unless --saveto names a folder.\n"
                      "  TarnIEMenuExt add FILE.torrent [--server NAME]\n"
                      "      Uploads a torrent file as a new BitTorrent task.\n"
                      "  TarnIEMenuExt add-link\n"
                      "      Asks for a link (the clipboard's, when it holds one) and a server in a\n"
                      "      small window, and adds the link as with add.\n"
                      "Tarn must be running: the companion asks it for the servers and accounts.\n";

ServerEndpoint EndpointOf(const CompanionServer& server)
{
    ServerEndpoint endpoint;
    endpoint.address = server.address;
    endpoint.port = static_cast<quint16>(server.port);
    endpoint.user = server.user;
    endpoint.password = server.password;
    endpoint.serverName = server.name;
    return endpoint;
}

} // namespace

int FetchServers(const QString& programDir, QList<CompanionServer>& servers, QTextStream& err)
{
    // No published port means no Tarn to ask, so no connection is attempted.
    const std::optional<int> port = ReadListenPort(programDir);
    if (!port) {
        err << "Tarn is not running (it has published no command port).\n";
        return kExitTarnNotRunning;
    }
    TarnSession session;
    if (!session.Open(*port) || !session.ListServers(servers)) {
        err << session.ErrorText() << "\n";
        // Only a failed connect counts as Tarn not running; a refused, late or unreadable answer
        // is reported as unreachable.
        return session.LastError() == TarnSession::Error::NotRunning ? kExitTarnNotRunning
                                                                     : kExitServerUnreachable;
    }
    // Reached only on success; Close sends Tarn the "close" command before disconnecting.
    session.Close();
    return kExitOk;
}

namespace {

int List(const QString& programDir, QTextStream& out, QTextStream& err)
{
    QList<CompanionServer> servers;
    if (const int code = FetchServers(programDir, servers, err))
        return code;
    if (servers.isEmpty()) {
        out << "Tarn controls no server.\n";
        return kExitOk;
    }
    // Widths start at the header words' lengths, "Name" 4 and "Address" 7, and grow to the longest
    // entry. The address column counts address, colon and port, so a 9-character address with port
    // 8080 needs 14.
    int nameWidth = 4, addressWidth = 7;
    for (const CompanionServer& s : std::as_const(servers)) {
        nameWidth = qMax(nameWidth, int(s.name.size()));
        addressWidth = qMax(addressWidth, int(s.address.size() + 1 + QString::number(s.port).size()));
    }
    // A negative field width left-aligns and pads with spaces; 13 is the length of "not
    // available", the longest state.
    out << QStringLiteral("%1  %2  %3  %4\n")
               .arg(QStringLiteral("Name"), -nameWidth)
               .arg(QStringLiteral("Address"), -addressWidth)
               .arg(QStringLiteral("State"), -13)
               .arg(QStringLiteral("Tasks"));
    for (const CompanionServer& s : std::as_const(servers)) {
        // A negative total or limit counts as unknown and is left out, so a server may show just
        // "3 running". An unavailable server's Tasks column stays empty.
        QString tasks = QStringLiteral("%1 running").arg(s.runListCount);
        if (s.totalJobs >= 0)
            tasks += QStringLiteral(", %1 in all").arg(s.totalJobs);
        if (s.taskLimit >= 0)
            tasks += QStringLiteral(" (limit %1)").arg(s.taskLimit);
        out << QStringLiteral("%1  %2  %3  %4\n")
                   .arg(s.name, -nameWidth)
                   .arg(QStringLiteral("%1:%2").arg(s.address).arg(s.port), -addressWidth)
                   .arg(s.available ? QStringLiteral("available") : QStringLiteral("not available"), -13)
                   .arg(s.available ? tasks : QString());
    }
    return kExitOk;
}

// The default share of the server, where the dialog puts a task unless told otherwise.
QString DefaultShare(const ServerEndpoint& server)
{
    // Asks the server's CGI for its default share; a failed request or an empty name falls back to
    // a fixed share name.
    CgiRequest request;
    request.objectPath = QStringLiteral("/cgi-bin/Drover/cfg.cgi?type=getdefshare");
    const CgiOutcome outcome = RunCgiRequest(server, request);
    const QString name = outcome.Succeeded() ? outcome.Tag(QStringLiteral("name")) : QString();
    return name.isEmpty() ? QStringLiteral("Drover") : name;
}

QString RefusalText(long errcode, const QString& errmsg)
{
    QString why;
    // Two service codes get a plain reason; any other uses the service's own message, or "no
    // reason given" when it sent none. The code is always appended, so 901 gives "the server has
    // reached its task limit (error code 901)".
    if (errcode == 901)
        why = QStringLiteral("the server has reached its task limit");
    else if (errcode == 8031)
        why = QStringLiteral("the task already exists on the server");
    else
        why = errmsg.isEmpty() ? QStringLiteral("no reason given") : errmsg;
    return QStringLiteral("%1 (error code %2)").arg(why).arg(errcode);
}

int AddUrl(
    const CompanionServer& target, const QString& url, QString saveTo, QTextStream& out, QTextStream& err)
{
    const ServerEndpoint server = EndpointOf(target);
    // Without --saveto the task goes to the default share, turned into a save-to path by
    // SaveToFromShare.
    if (saveTo.isEmpty())
        saveTo = intake::SaveToFromShare(DefaultShare(server), QString());
    // Checked for a given folder as well as a derived one, before anything is sent to the server.
    if (!intake::SaveToFits(saveTo)) {
        err << "The folder " << saveTo << " is too long for the server.\n";
        return kExitBadInput;
    }
    const CreateUrlResult result = CreateURLDownload(QString(), QString(), server, url, saveTo);
    // Major 0 is success, and 6 is the service refusing the task with Minor as its error code. Any
    // other Major is a step that failed on the way and is reported with its numbers.
    if (result.Major == 0) {
        out << "Added to " << target.name << " (" << saveTo << "): " << url << "\n";
        return kExitOk;
    }
    if (result.Major == 6) {
        err << target.name << " did not add the task: " << RefusalText(result.Minor, result.strErrorMsg)
            << "\n";
        return kExitRefusedByService;
    }
    err << "The request to " << target.name << " (" << target.address << ":" << target.port
        << ") failed (step " << result.Major << ", code " << result.Minor << ").\n";
    return kExitServerUnreachable;
}

int AddTorrent(const CompanionServer& target, const QString& path, QTextStream& out, QTextStream& err)
{
    // The size is checked before any upload is attempted, so a file that fails it never reaches
    // the server.
    if (!TorrentUploadFits(path)) {
        err << path << " is too large to upload.\n";
        return kExitBadInput;
    }
    const TorrentUploadResult result = CreateBTDownload(EndpointOf(target), path);
    switch (result.step) {
    case TorrentUploadResult::Added:
        out << "Added to " << target.name << ": " << QFileInfo(path).fileName() << "\n";
        return kExitOk;
    case TorrentUploadResult::Unreadable:
    // A file the upload step itself found too large is reported as unreadable, with the same
    // bad-input code.
    case TorrentUploadResult::TooLarge:
        err << path << " cannot be read.\n";
        return kExitBadInput;
    case TorrentUploadResult::Refused:
        err << target.name << " did not add the task: " << RefusalText(result.errcode, result.errmsg) << "\n";
        return kExitRefusedByService;
    default:
        err << "The upload to " << target.name << " (" << target.address << ":" << target.port
            << ") failed (step " << int(result.step) << ", code " << result.code << ").\n";
        return kExitServerUnreachable;
    }
}

int Add(const QStringList& args, const QString& programDir, QTextStream& out, QTextStream& err)
{
    QString item, serverName, saveTo;
    bool serverGiven = false;
    // Each --server or --saveto takes the next argument as its value, and the first other argument
    // is the item. A second item, an unknown option, or an option with nothing after it (it then
    // starts with "--") ends with the usage text. A repeated option keeps its last value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == QLatin1String("--server") || a == QLatin1String("--saveto")) && i + 1 < args.size()) {
            (a == QLatin1String("--server") ? serverName : saveTo) = args[++i];
            serverGiven = serverGiven || a == QLatin1String("--server");
        } else if (a.startsWith(QLatin1String("--")) || !item.isEmpty()) {
            err << "Unexpected argument: " << a << "\n" << kUsage;
            return kExitUsage;
        } else {
            item = a;
        }
    }
    if (item.isEmpty()) {
        err << kUsage;
        return kExitUsage;
    }
    // A file manager hands a local file over as a file: URL.
    if (item.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        item = QUrl(item).toLocalFile();
    const bool isUrl = IsHttpOrFtpUrl(item);
    if (!isUrl && !IsTorrentFile(item)) {
        err << item << " is neither an HTTP/FTP URL nor a torrent file.\n";
        return kExitBadInput;
    }
    // Checked before contacting Tarn, so this usage error costs no connection.
    if (!isUrl && !saveTo.isEmpty()) {
        err << "--saveto applies to HTTP/FTP URLs only; the server chooses where a torrent goes.\n";
        return kExitUsage;
    }

    QList<CompanionServer> servers;
    if (const int code = FetchServers(programDir, servers, err))
        return code;
    const CompanionServer* target = nullptr;
    for (const CompanionServer& s : std::as_const(servers)) {
        // With a name, the first case-insensitive match is taken whether or not it is available,
        // so the next check can say it is unavailable rather than unknown. Without a name, the
        // first available server in Tarn's order wins.
        if (serverGiven ? s.name.compare(serverName, Qt::CaseInsensitive) == 0 : s.available) {
            target = &s;
            break;
        }
    }
    if (!target) {
        if (serverGiven)
            err << "Tarn controls no server named " << serverName << ".\n";
        else
            err << "No server is available (Tarn controls " << servers.size()
                << ", none of them answers with "
                << "its download service enabled).\n";
        return kExitNoServer;
    }
    if (!target->available) {
        err << "The server " << target->name << " is not available now.\n";
        return kExitNoServer;
    }
    return isUrl ? AddUrl(*target, item, saveTo, out, err) : AddTorrent(*target, item, out, err);
}

} // namespace

int Run(const QStringList& arguments, const QString& programDir, QTextStream& out, QTextStream& err)
{
    // Tarn starts the companion with "/min" at its own start: nothing to do then.
    if (HasMinSwitch(arguments.join(QLatin1Char(' '))))
        return kExitOk;
    // An empty command line prints the usage to err with kExitUsage; an explicit help request
    // prints it to out with kExitOk.
    if (arguments.isEmpty()) {
        err << kUsage;
        return kExitUsage;
    }
    const QString command = arguments.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        out << kUsage;
        return kExitOk;
    }
    // "list" takes no further arguments; "list x" falls through to the usage text.
    if (command == QLatin1String("list") && arguments.size() == 1)
        return List(programDir, out, err);
    if (command == QLatin1String("add"))
        return Add(arguments.mid(1), programDir, out, err);
    err << kUsage;
    return kExitUsage;
}

} // namespace companion

/*
 * Listens on one loopback port, takes the first of a range that binds and listens, and serves one
 * client at a time over it. Each accepted socket first passes the user check in FromOurUser, then
 * replaces any connection being served. OnReceive feeds the bytes into m_buffer, takes whole
 * commands out, and RunCommand answers each one with a reply built from the view's Servers
 * callbacks. m_connection and m_buffer are shared by every handler, and m_buffer is cleared
 * whenever the connection changes or breaks. CloseConnection never deletes a socket directly; the
 * event loop removes it later.
 */
#include "servers/CommandServer.h"

#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "platform/LoopbackPeer.h"
#include "servers/RemoteSite.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral("NasSvrView");

} // namespace

// The share state is true only for a stored result of exactly 0, so a result of -1 or any other
// nonzero value gives false.
CommandServerItem CommandItemOf(const RemoteSite& record)
{
    CommandServerItem item;
    item.name = record.ServerName();
    item.address = record.Address();
    item.user = record.UserName();
    item.password = record.Password();
    item.port = record.port.load();
    item.shareConnected = record.shareConnectionResult.load() == 0;
    item.runListCount = record.runListTaskCount.load();
    item.totalJobs = record.TotalTaskCount();
    item.taskLimit = record.taskLimit.load();
    return item;
}

// m_peerUid starts as the loopback socket-table lookup; SetPeerUidLookup can replace it, and an
// empty lookup makes every client refused.
CommandServer::CommandServer(CXMLLog* log, Servers servers, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_servers(std::move(servers))
    , m_peerUid(&LoopbackPeerUid)
{
}

CommandServer::~CommandServer()
{
    // Disconnecting first keeps the socket's signals from abort() away from an object that is
    // being destroyed; no event loop round follows, so the socket is deleted directly.
    if (m_connection) {
        m_connection->disconnect(this);
        m_connection->abort();
        delete m_connection.data();
    }
}

void CommandServer::Log(const QString& message, int line)
{
    // Every entry goes out with level 'W' and source "NasSvrView"; with no log, nothing is
    // written.
    if (m_log)
        m_log->Add(message, kSource, line, 'W');
}

quint16 CommandServer::Start(quint16 firstPort, int portCount)
{
    for (int i = 0; i < portCount; ++i) {
        // Start(4900, 10) tries 4900 through 4909. The sum is cut to 16 bits, so a range past
        // 65535 wraps around to 0.
        const quint16 port = static_cast<quint16>(firstPort + i);
        // The socket is made by hand so that the backlog is exactly 5 and each
        // failing step reports its own error code.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        if (fd >= 0) // a port in TIME_WAIT from our last run is ours to take again
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // errno is saved before close() runs, because close() may change it.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            Log(FormatStr(
                    QStringLiteral("CNasSvrView::InitListenSocket: Create socket failed(ErrorCode = %d, "
                                   "ListenPort = %d).\n"),
                    error, static_cast<int>(port)),
                __LINE__);
            continue;
        }
        auto listener = std::make_unique<QTcpServer>();
        // When setSocketDescriptor succeeds, the listener owns the descriptor. When either step
        // fails, the descriptor is closed here and the next port is tried.
        if (::listen(fd, kListenBacklog) != 0 || !listener->setSocketDescriptor(fd)) {
            const int error = errno;
            ::close(fd);
            Log(FormatStr(
                    QStringLiteral("CNasSvrView::InitListenSocket: Socket listen failed(ErrorCode = %d, "
                                   "ListenPort = %d).\n"),
                    error, static_cast<int>(port)),
                __LINE__);
            continue;
        }
        connect(listener.get(), &QTcpServer::newConnection, this, &CommandServer::OnAccept);
        connect(listener.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            Log(FormatStr(QStringLiteral(
                              "CNasSvrView::OnIPCAccept: CAsyncSocket OnAccept failed.(ErrorCode = %d).\n"),
                    static_cast<int>(error)),
                __LINE__);
        });
        // The listener and the port become members only on success; FromOurUser passes m_port to
        // the uid lookup.
        m_listener = std::move(listener);
        m_port = port;
        return port;
    }
    // Also returned without trying when portCount is 0 or negative.
    return 0;
}

bool CommandServer::FromOurUser(QTcpSocket& socket)
{
    bool isV4 = false;
    const quint32 v4 = socket.peerAddress().toIPv4Address(&isV4);
    if (!isV4)
        return false;
    const QString peer = QHostAddress(v4).toString();
    const std::optional<unsigned> uid = m_peerUid ? m_peerUid(peer, socket.peerPort(), m_port) : std::nullopt;
    // The peer must have the same effective uid as this process. When no uid is found, the refusal
    // is logged with User = -1.
    if (uid && *uid == static_cast<unsigned>(::geteuid()))
        return true;
    Log(FormatStr(QStringLiteral("CNasSvrView::OnIPCAccept: Connection of another user refused(Port = %d, "
                                 "User = %d).\n"),
            static_cast<int>(socket.peerPort()), uid ? static_cast<int>(*uid) : -1),
        __LINE__);
    return false;
}

void CommandServer::OnAccept()
{
    // Drains every pending connection in one call, because a single newConnection signal can stand
    // for several.
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (!socket) {
            Log(FormatStr(QStringLiteral(
                              "CNasSvrView::OnIPCAccept: CAsyncSocket Accept failed.(ErrorCode = %d).\n"),
                    static_cast<int>(m_listener->serverError())),
                __LINE__);
            return;
        }
        if (!FromOurUser(*socket)) {
            // Refused before anything is read or sent; a connection being served stays.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The newest accepted client wins: the old connection is closed, with any reply it still
        // has queued.
        if (m_connection)
            CloseConnection();
        // Whatever a previous client left unfinished must not prefix this one's
        // first command.
        m_buffer.Clear();
        m_connection = socket;
        // Qt reads ahead without limit otherwise; this keeps the read side bounded.
        socket->setReadBufferSize(16 * kReceiveBytes);
        connect(socket, &QTcpSocket::readyRead, this, &CommandServer::OnReceive);
        connect(socket, &QTcpSocket::errorOccurred, this, &CommandServer::OnSocketError);
        // Bytes that arrived before readyRead was connected would otherwise wait until more data
        // came in.
        if (socket->bytesAvailable() > 0)
            OnReceive();
    }
}

void CommandServer::OnSocketError(QAbstractSocket::SocketError error)
{
    // The companion closing its end is the normal way a session ends.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    // The partial command is dropped, but the connection itself is left open.
    m_buffer.Clear();
    Log(FormatStr(
            QStringLiteral("CNasSvrView::OnIPCReceive: CAsyncSocket OnReceive failed.(ErrorCode = %d).\n"),
            static_cast<int>(error)),
        __LINE__);
}

void CommandServer::OnReceive()
{
    QTcpSocket* socket = m_connection.data();
    // Reads at most 260 bytes per round. After every command, m_connection is compared with the
    // socket again, because "close" or an overfull send queue clears it; bytes still pending on
    // the old socket are then ignored.
    while (socket && m_connection == socket && socket->bytesAvailable() > 0) {
        m_buffer.Append(socket->read(kReceiveBytes));
        QString command;
        while (m_connection == socket && m_buffer.TakeCommand(command))
            RunCommand(command);
        if (const qsizetype dropped = m_buffer.DropOverlong()) {
            Log(FormatStr(
                    QStringLiteral("CNasSvrView::OnIPCReceive: Command too long, dropped(Length = %d).\n"),
                    static_cast<int>(dropped)),
                __LINE__);
        }
    }
}

// Matching is exact and case-sensitive. A missing callback gives an empty list, so the reply has
// no item blocks.
void CommandServer::RunCommand(const QString& command)
{
    QString reply;
    if (command == QLatin1String("close"))
        reply = commandreplies::CloseReply();
    else if (command == QLatin1String("dumpall"))
        reply = commandreplies::DumpAllReply(m_servers.all ? m_servers.all() : QList<CommandServerItem>());
    else if (command == QLatin1String("dumpactive"))
        reply = commandreplies::DumpActiveReply(
            m_servers.active ? m_servers.active() : QList<CommandServerItem>());
    else
        reply = commandreplies::FailedReply();
    // Written before the close, so the close reply is queued and CloseConnection flushes it.
    m_connection->write(commandreplies::ToWire(reply));
    if (command == QLatin1String("close")) {
        CloseConnection();
        m_buffer.Clear();
        return;
    }
    // Checked after each reply. abort() discards the unsent data, so CloseConnection finds the
    // socket unconnected and deletes it later.
    if (m_connection->bytesToWrite() > kMaxUnsentBytes) {
        Log(FormatStr(QStringLiteral(
                          "CNasSvrView::OnIPCReceive: Replies not read, connection closed(Unsent = %d).\n"),
                static_cast<int>(m_connection->bytesToWrite())),
            __LINE__);
        m_connection->abort();
        CloseConnection();
        m_buffer.Clear();
    }
}

void CommandServer::CloseConnection()
{
    QTcpSocket* socket = m_connection.data();
    // Cleared before anything else, so OnReceive's loops and HasConnection see no connection from
    // here on.
    m_connection = nullptr;
    if (!socket)
        return;
    // Called from the socket's own signal, so the socket is never deleted here: it
    // goes from the event loop once its last reply has left. A client that stops
    // reading does not keep it alive for long.
    socket->disconnect(this);
    socket->flush();
    socket->disconnectFromHost();
    // This holds after abort(), or when nothing was left to send; the socket goes on the next
    // event loop round.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // The timer uses the socket as its context, so if disconnected deletes the socket first, this
    // lambda never runs.
    QTimer::singleShot(kClosingGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

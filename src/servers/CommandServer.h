#pragma once
// The local command server: the companion program connects to a TCP port on
// 127.0.0.1, sends one-word commands ("dumpall", "dumpactive", "close") and reads
// the servers the program knows (see CommandReplies for the wire format).
//
// One connection is served at a time; a new one replaces it. Only processes of
// the user running the program are served: "dumpall" carries the stored
// passwords, and a loopback port is open to every user of the machine.
//
// Lives on the GUI thread, with the server list view that owns it; all socket
// events arrive there, and it reads the records only through the view's answers.
#include "servers/CommandBuffer.h"
#include "servers/CommandReplies.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class CXMLLog;
class RemoteSite;
class QTcpServer;
class QTcpSocket;

// What the replies tell about record, read through its guarded accessors. "CIFS"
// is the stored share-connection result: answering never connects.
CommandServerItem CommandItemOf(const RemoteSite& record);

class CommandServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kFirstPort = 4900;
    static constexpr int kPortCount = 10;
    static constexpr int kListenBacklog = 5;
    static constexpr qint64 kReceiveBytes = 260;
    // A client that does not read its replies is dropped before they pile up.
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
    // How long a closed connection may take to hand over its last reply.
    static constexpr int kClosingGraceMs = 5000;

    // What the server list view answers, read on the GUI thread at each command.
    struct Servers {
        std::function<QList<CommandServerItem>()> all; // every server entry, top to bottom
        std::function<QList<CommandServerItem>()> active; // the available servers, in list order
    };
    // The user id behind a loopback peer, or none when it cannot be found.
    using PeerUidLookup = std::function<std::optional<unsigned>(
        const QString& peerAddress, quint16 peerPort, quint16 serverPort)>;

    CommandServer(CXMLLog* log, Servers servers, QObject* parent = nullptr);
    ~CommandServer() override;

    // Binds 127.0.0.1 on firstPort, firstPort + 1, ... in turn and listens with a
    // backlog of 5. Returns the port, or 0 when every port failed (one log line each).
    quint16 Start(quint16 firstPort = kFirstPort, int portCount = kPortCount);
    quint16 Port() const { return m_port; }
    bool HasConnection() const { return !m_connection.isNull(); }

    // Tests replace the socket-table lookup; the user compared with is ours.
    void SetPeerUidLookup(PeerUidLookup lookup) { m_peerUid = std::move(lookup); }

private:
    void OnAccept();
    void OnReceive();
    void OnSocketError(QAbstractSocket::SocketError error);
    void RunCommand(const QString& command);
    void CloseConnection();
    bool FromOurUser(QTcpSocket& socket);
    void Log(const QString& message, int line);

    CXMLLog* m_log;
    Servers m_servers;
    PeerUidLookup m_peerUid;
    std::unique_ptr<QTcpServer> m_listener;
    quint16 m_port = 0;
    QPointer<QTcpSocket> m_connection;
    CommandBuffer m_buffer;
};

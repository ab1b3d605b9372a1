#pragma once
// Who is at the other end of a loopback TCP connection: the kernel knows the user
// id that created every socket. The client's socket is the one whose local end is
// the peer's address and port and whose remote end is our 127.0.0.1 and port; it
// is asked of the kernel by exactly those addresses (socket diagnostics), or,
// where that interface is missing, found in the socket tables (/proc/net/tcp and
// /proc/net/tcp6).
#include <QByteArray>
#include <QString>
#include <optional>

// peerAddress: the dotted IPv4 address of the peer; serverPort: our local port.
std::optional<unsigned> LoopbackPeerUid(const QString& peerAddress, quint16 peerPort, quint16 serverPort);

// The same lookup over given table texts (the contents of the two files), for tests.
std::optional<unsigned> FindPeerUid(const QByteArray& tcpTable, const QByteArray& tcp6Table,
    const QString& peerAddress, quint16 peerPort, quint16 serverPort);

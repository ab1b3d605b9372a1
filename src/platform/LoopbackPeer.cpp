#include "platform/LoopbackPeer.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>

namespace {

// The tables are small on a desktop; a table beyond this is read only this far.
constexpr qint64 kMaxTableBytes = 4 * 1024 * 1024;

QByteArray ReadTable(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaxTableBytes);
}

// The kernel prints each 32-bit word of an address in the machine's own byte
// order; formatting the raw words the same way gives the same text here.
QByteArray Word(uint32_t raw)
{
    return QByteArray::number(raw, 16).toUpper().rightJustified(8, '0');
}

QByteArray Endpoint(const QByteArray& address, quint16 port)
{
    return address + ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

std::optional<unsigned> Scan(const QByteArray& table, const QByteArray& local, quint16 remotePort)
{
    const QByteArray remoteSuffix = ':' + QByteArray::number(remotePort, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the heading
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local remote st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8)
            continue;
        if (fields[1] != local || !fields[2].endsWith(remoteSuffix))
            continue;
        bool ok = false;
        const unsigned uid = fields[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

} // namespace

std::optional<unsigned> FindPeerUid(const QByteArray& tcpTable, const QByteArray& tcp6Table,
    const QString& peerAddress, quint16 peerPort, quint16 serverPort)
{
    in_addr v4 {};
    if (inet_pton(AF_INET, peerAddress.toLatin1().constData(), &v4) != 1)
        return std::nullopt;
    if (auto uid = Scan(tcpTable, Endpoint(Word(v4.s_addr), peerPort), serverPort))
        return uid;
    // A client with an IPv6 socket reaches 127.0.0.1 through the mapped address.
    uint32_t words[4] = { 0, 0, htonl(0xFFFFu), v4.s_addr };
    QByteArray mapped;
    for (uint32_t w : words)
        mapped += Word(w);
    return Scan(tcp6Table, Endpoint(mapped, peerPort), serverPort);
}

std::optional<unsigned> LoopbackPeerUid(const QString& peerAddress, quint16 peerPort, quint16 serverPort)
{
    // The kernel writes a table out a page at a time and walks on from where the
    // last page ended, so sockets that come and go meanwhile can shift the walk
    // past a live entry: a peer not found is looked up again before it counts as
    // absent.
    constexpr int kLookups = 3;
    for (int lookup = 0; lookup < kLookups; ++lookup) {
        if (const auto uid = FindPeerUid(
                ReadTable("/proc/net/tcp"), ReadTable("/proc/net/tcp6"), peerAddress, peerPort, serverPort))
            return uid;
    }
    return std::nullopt;
}

#include "platform/LoopbackPeer.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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

// Outcome of asking the kernel for one socket by its exact addresses.
enum class Asked { Found, Absent, CannotAsk };

// One socket by its four addresses, through the socket-diagnostics interface: the
// kernel looks the connection up directly, however many sockets there are (a
// busy machine's table, thousands of closed connections waiting out their time,
// is slow to read and may be walked past an entry).
Asked AskKernel(int family, const uint32_t (&source)[4], quint16 sourcePort, const uint32_t (&destination)[4],
    quint16 destinationPort, unsigned& uid)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return Asked::CannotAsk;
    // The answer is immediate; the time-out only guards against a kernel that never answers.
    timeval limit { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(sourcePort);
    message.request.id.idiag_dport = htons(destinationPort);
    std::memcpy(message.request.id.idiag_src, source, sizeof source);
    std::memcpy(message.request.id.idiag_dst, destination, sizeof destination);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    Asked outcome = Asked::CannotAsk;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        == static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t length = ::recv(fd, reply, sizeof reply, 0);
        if (length >= static_cast<ssize_t>(sizeof(nlmsghdr))) {
            const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
            if (NLMSG_OK(header, static_cast<unsigned>(length))) {
                if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY
                    && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                    uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
                    outcome = Asked::Found;
                } else if (header->nlmsg_type == NLMSG_ERROR
                    && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))
                    && static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT) {
                    outcome = Asked::Absent;
                }
            }
        }
    }
    ::close(fd);
    return outcome;
}

// The same connection asked of the kernel as an IPv4 socket, then as an IPv6
// socket on the mapped address; CannotAsk when the interface is not there.
Asked AskKernelForPeer(in_addr peer, quint16 peerPort, quint16 serverPort, unsigned& uid)
{
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    const uint32_t v4Source[4] = { peer.s_addr, 0, 0, 0 };
    const uint32_t v4Destination[4] = { loopback, 0, 0, 0 };
    const Asked v4 = AskKernel(AF_INET, v4Source, peerPort, v4Destination, serverPort, uid);
    if (v4 != Asked::Absent)
        return v4;
    const uint32_t v6Source[4] = { 0, 0, htonl(0xFFFFu), peer.s_addr };
    const uint32_t v6Destination[4] = { 0, 0, htonl(0xFFFFu), loopback };
    return AskKernel(AF_INET6, v6Source, peerPort, v6Destination, serverPort, uid);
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
    in_addr peer {};
    if (inet_pton(AF_INET, peerAddress.toLatin1().constData(), &peer) != 1)
        return std::nullopt;
    unsigned uid = 0;
    switch (AskKernelForPeer(peer, peerPort, serverPort, uid)) {
    case Asked::Found:
        return uid;
    case Asked::Absent:
        return std::nullopt;
    case Asked::CannotAsk:
        break; // a kernel without the interface: the tables below
    }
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

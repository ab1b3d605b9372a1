/*
 * Implements the test client for LAN discovery over UDP: a socket bound to the discovery port on
 * all interfaces, senders for 16-byte search and status requests, and a receive loop that parses
 * answers. ParseDatagram reads a 16-byte header, with the sequence in bytes 8–9 and the type in
 * bytes 10–11, both little-endian, followed by tag-length-value fields. LittleEndianValue turns
 * one such field into a number. The constructor must succeed, as ok() reports, before sendTo or
 * receive use fd_. sendTo addresses the same port the socket is bound to, so requests and answers
 * both travel on the port the responder shares.
 */
#include "DiscoveryProbe.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simtest {

Datagram ParseDatagram(const std::string& from, const std::vector<uint8_t>& bytes)
{
    Datagram d;
    d.from = from;
    d.bytes = bytes;
    // Shorter than the header: returned with sequence, type and fields unset and wellFormed false.
    if (bytes.size() < 16)
        return d;
    // Low byte first: bytes 8 = 0x34 and 9 = 0x12 give sequence 0x1234.
    d.sequence = uint16_t(bytes[8] | bytes[9] << 8);
    d.type = uint16_t(bytes[10] | bytes[11] << 8);
    // Each field is a tag byte, a length byte, then that many value bytes: 01 03 'a' 'b' 'c'
    // stores fields[1] = "abc" and moves i from 16 to 21.
    size_t i = 16;
    while (i < bytes.size()) {
        const int tag = bytes[i];
        // Tag 0 ends the list; bytes after it are ignored and the datagram still counts as well
        // formed.
        if (tag == 0)
            break;
        // A tag with no length byte, or a length running past the end, returns with wellFormed
        // false but keeps the fields read so far.
        if (i + 1 >= bytes.size())
            return d;
        const size_t len = bytes[i + 1];
        if (i + 2 + len > bytes.size())
            return d;
        // A repeated tag overwrites the earlier value.
        d.fields[tag] = std::vector<uint8_t>(bytes.begin() + long(i + 2), bytes.begin() + long(i + 2 + len));
        i += 2 + len;
    }
    // Reached either at tag 0 or exactly at the end of the bytes.
    d.wellFormed = true;
    return d;
}

uint32_t LittleEndianValue(const std::vector<uint8_t>& value)
{
    uint32_t v = 0;
    // Walks from the last byte down so the first byte ends up lowest: {0x01, 0x02} gives 0x0201 =
    // 513. An empty value gives 0, and bytes beyond the fourth shift the high ones out of the
    // 32-bit result.
    for (size_t k = value.size(); k-- > 0;)
        v = v << 8 | value[k];
    return v;
}

DiscoveryProbe::DiscoveryProbe(uint16_t port)
    : port_(port)
{
    // On any failure fd_ is -1, which ok() reports.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // Address reuse lets the port be shared with the responder; SO_BROADCAST is needed to send to
    // an address such as 127.255.255.255.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    // A failed bind closes the socket so ok() turns false.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

DiscoveryProbe::~DiscoveryProbe()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool DiscoveryProbe::sendTo(const std::vector<uint8_t>& bytes, const std::string& address)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) >> 24) != 127)
        return false; // tests send nowhere but loopback
    // True only if the whole datagram went out in one sendto.
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
        == ssize_t(bytes.size());
}

bool DiscoveryProbe::sendSearch(const std::string& broadcast)
{
    // A search is a zeroed 16-byte header with type 1. At exactly 16 bytes it is among the
    // requests receive skips when it loops back.
    std::vector<uint8_t> search(16, 0);
    search[10] = 1;
    return sendTo(search, broadcast);
}

bool DiscoveryProbe::sendStatusRequest(const Datagram& a, const std::string& broadcast)
{
    std::vector<uint8_t> req(16, 0);
    // Bytes 0–5 of an announcement are copied so the request names that device; announcements from
    // receive are longer than 16 bytes, so these indexes exist.
    for (int i = 0; i < 6; ++i)
        req[size_t(i)] = a.bytes[size_t(i)];
    req[6] = 0x43;
    req[7] = 0x6C;
    // Wraps below 10000: sequence 41 gives 42 and 9999 gives 0. It is written low byte first, as
    // ParseDatagram reads it.
    const uint16_t seq = uint16_t((a.sequence + 1) % 10000);
    req[8] = uint8_t(seq & 0xFF);
    req[9] = uint8_t(seq >> 8);
    req[10] = 5;
    return sendTo(req, broadcast);
}

std::vector<Datagram> DiscoveryProbe::receive(uint16_t type, size_t count, int timeoutMs)
{
    std::vector<Datagram> out;
    // One deadline covers the whole call, so each poll waits only the time left rather than
    // timeoutMs again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> buf(2048);
    while (out.size() < count) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        // The loop also ends on a poll timeout or error; whatever arrived so far is returned.
        if (left <= 0)
            break;
        pollfd p { fd_, POLLIN, 0 };
        if (::poll(&p, 1, left) <= 0)
            break;
        sockaddr_in from {};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        // Errors (-1) and datagrams of 16 bytes or fewer are skipped, which drops the requests
        // this socket receives from itself.
        if (n <= 16)
            continue; // requests, including our own
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        // Only the n received bytes are parsed, not the whole 2048-byte buffer.
        Datagram d = ParseDatagram(text, std::vector<uint8_t>(buf.begin(), buf.begin() + n));
        // Answers of other types are dropped and do not count toward count.
        if (d.type == type)
            out.push_back(d);
    }
    return out;
}

uint16_t FreeUdpPort()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    // Binding to port 0 has the kernel pick a free port, read back with getsockname. The socket is
    // closed before returning, so another socket may take the port before the caller binds it.
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

} // namespace simtest

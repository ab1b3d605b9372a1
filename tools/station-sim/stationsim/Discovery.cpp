/*
 * Builds discovery datagrams and answers discovery requests on a background UDP thread. Each
 * datagram is a 16-byte header followed by tag/length/value fields and a zero tag and length. The
 * header holds the 6-byte device id, the status marker at byte 6, the sequence at byte 8 and the
 * type at byte 10, with the remaining bytes zero. start validates the broadcast address, binds the
 * receiving socket and starts the thread. Each received datagram goes to answer, which takes a
 * fresh snapshot of the server views. Replies leave through sendFrom, which keeps one socket per
 * server address, bound to that address, and sends to the broadcast address on the responder's own
 * port.
 */
#include "stationsim/Discovery.h"
#include "stationsim/ThreadName.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stationsim {

namespace discovery {

namespace {

void Put16(std::vector<uint8_t>& d, size_t at, uint16_t v)
{
    // Low byte first: Put16(d, 6, 0x6C43) stores 0x43 at d[6] and 0x6C at d[7].
    d[at] = uint8_t(v & 0xFF);
    d[at + 1] = uint8_t(v >> 8);
}

std::vector<uint8_t> Header(size_t index, uint16_t sequence, uint16_t type)
{
    std::vector<uint8_t> d(kHeaderSize, 0);
    auto id = DeviceId(index);
    std::copy(id.begin(), id.end(), d.begin());
    Put16(d, 6, kStatusMarker);
    // The sequence wraps at 10000, so 10003 is written as 3.
    Put16(d, 8, uint16_t(sequence % 10000));
    Put16(d, 10, type);
    return d;
}

void PutField(std::vector<uint8_t>& d, uint8_t tag, const std::vector<uint8_t>& value)
{
    d.push_back(tag);
    // The length is a single byte; cutting names to 128 bytes keeps them within it.
    d.push_back(uint8_t(value.size()));
    d.insert(d.end(), value.begin(), value.end());
}

// The low `width` bytes, least significant first: LittleEndian(0x1F90, 2) gives {0x90, 0x1F}.
std::vector<uint8_t> LittleEndian(uint32_t v, int width)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
    return out;
}

void PutEnd(std::vector<uint8_t>& d)
{
    // Tag 0 with length 0 ends the field list.
    d.push_back(0);
    d.push_back(0);
}

} // namespace

std::vector<uint8_t> DeviceId(size_t index)
{
    // Only the low 24 bits of index are used, so index 1 gives 02 53 53 00 00 01, and indices 2^24
    // apart would share an id.
    return { 0x02, 0x53, 0x53, uint8_t((index >> 16) & 0xFF), uint8_t((index >> 8) & 0xFF),
        uint8_t(index & 0xFF) };
}

std::vector<uint8_t> Announcement(const DiscoveryView& view, size_t index, uint16_t sequence)
{
    std::vector<uint8_t> d = Header(index, sequence, kTypeSearch);
    // Names longer than 128 bytes are cut: receivers keep no more.
    std::string name = view.name.substr(0, 128);
    PutField(d, kTagName, std::vector<uint8_t>(name.begin(), name.end()));
    // Any width other than 4 is written as 2 bytes.
    PutField(d, kTagPort, LittleEndian(view.port, view.portTagWidth == 4 ? 4 : 2));
    // Tag 32 is present only when the view asks for it; StatusAnswer always includes it.
    if (view.announceConfigured)
        PutField(d, kTagConfigured, LittleEndian(view.configured ? 1 : 0, 4));
    PutEnd(d);
    return d;
}

std::vector<uint8_t> StatusAnswer(const DiscoveryView& view, size_t index, uint16_t sequence)
{
    std::vector<uint8_t> d = Header(index, sequence, kTypeStatus);
    PutField(d, kTagConfigured, LittleEndian(view.configured ? 1 : 0, 4));
    PutEnd(d);
    return d;
}

} // namespace discovery

// inet_pton accepts only dotted IPv4 text. The first octet must be 127, and the all-ones address
// gets its own message.
bool IsAllowedBroadcast(const std::string& address, std::string& error)
{
    in_addr a {};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    const uint32_t host = ntohl(a.s_addr);
    if (host == 0xFFFFFFFFu) {
        error = "refusing to send to 255.255.255.255";
        return false;
    }
    if ((host >> 24) != 127) {
        error = "refusing to send outside 127.0.0.0/8: " + address;
        return false;
    }
    return true;
}

DiscoveryResponder::DiscoveryResponder(ViewSource views)
    : views_(std::move(views))
{
}

DiscoveryResponder::~DiscoveryResponder()
{
    stop();
}

bool DiscoveryResponder::start(uint16_t port, const std::string& broadcastAddress, std::string& error)
{
    // Checked before any socket is opened, so a refusal leaves nothing to close.
    if (!IsAllowedBroadcast(broadcastAddress, error))
        return false;
    broadcast_ = broadcastAddress;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Bound to all addresses so that broadcasts sent to a 127.x address reach this socket.
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        error = "discovery port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    // Read back from the socket so that port 0 yields the real port, which sendFrom also uses as
    // the destination.
    port_ = ntohs(sa.sin_port);
    if (!wakePipe_.Open()) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this] {
        NameThisThread("sim-discovery");
        loop();
    });
    return true;
}

void DiscoveryResponder::stop()
{
    if (!thread_.joinable())
        return;
    stopping_ = true;
    wakePipe_.Notify();
    thread_.join();
    ::close(fd_);
    fd_ = -1;
    wakePipe_.Close();
    // Sender sockets belong to the responder thread, so they are closed only after the join.
    for (auto& s : senders_)
        ::close(s.second);
    senders_.clear();
}

void DiscoveryResponder::loop()
{
    std::vector<uint8_t> buf(2048);
    while (!stopping_) {
        pollfd fds[2] = { { fd_, POLLIN, 0 }, { wakePipe_.ReadFd(), POLLIN, 0 } };
        int r = ::poll(fds, 2, 1000);
        if (r <= 0 || stopping_)
            continue;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in from {};
        socklen_t fromLen = sizeof from;
        // A datagram longer than the 2048-byte buffer arrives truncated.
        ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        answer(std::vector<uint8_t>(buf.begin(), buf.begin() + n), text);
    }
}

void DiscoveryResponder::answer(const std::vector<uint8_t>& d, const std::string& /*sourceAddress*/)
{
    using namespace discovery;
    // Requests carry no fields; everything longer is an answer (possibly our own).
    if (d.size() != kHeaderSize)
        return;
    // Type and sequence are read little-endian, matching Put16.
    const uint16_t type = uint16_t(d[10] | (d[11] << 8));
    const uint16_t seq = uint16_t(d[8] | (d[9] << 8));
    // A snapshot: the source copies each station's view under that station's
    // lock, so the responder thread never reads state that others change.
    const std::vector<DiscoveryView> views = views_();
    // A search gets one announcement per switched-on view, and each one takes the next value of
    // the responder's own sequence; the request's sequence is not used.
    if (type == kTypeSearch) {
        ++searches_;
        for (size_t i = 0; i < views.size(); ++i) {
            if (!views[i].on)
                continue;
            sequence_ = uint16_t((sequence_ + 1) % 10000);
            sendFrom(views[i].address, Announcement(views[i], i, sequence_));
        }
    } else if (type == kTypeStatus) {
        // A status request must carry the marker and name a server by device id; it is answered
        // with the request's own sequence.
        const uint16_t marker = uint16_t(d[6] | (d[7] << 8));
        if (marker != kStatusMarker)
            return;
        for (size_t i = 0; i < views.size(); ++i) {
            // The first 6 bytes must equal DeviceId(i), so only the switched-on view at that index
            // answers.
            if (views[i].on && std::equal(d.begin(), d.begin() + 6, DeviceId(i).begin())) {
                ++statuses_;
                sendFrom(views[i].address, StatusAnswer(views[i], i, seq));
            }
        }
    }
}

void DiscoveryResponder::sendFrom(const std::string& address, const std::vector<uint8_t>& datagram)
{
    std::string error;
    if (!IsAllowedBroadcast(broadcast_, error))
        return; // checked at start; kept here so no path can send elsewhere
    int fd;
    // A sender socket is created on first use for an address and then reused. If creating or
    // binding it fails, that datagram is dropped and the next call tries again.
    auto it = senders_.find(address);
    if (it != senders_.end()) {
        fd = it->second;
    } else {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        // Each announcement leaves from its server's own address, which is
        // what a receiver records as the server's address.
        sockaddr_in src {};
        src.sin_family = AF_INET;
        // src.sin_port stays 0, so the kernel picks the source port, and only the source address
        // is fixed.
        if (::inet_pton(AF_INET, address.c_str(), &src.sin_addr) != 1
            || ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
            ::close(fd);
            return;
        }
        senders_[address] = fd;
    }
    sockaddr_in to {};
    to.sin_family = AF_INET;
    // Answers go to the same port the responder listens on, where clients sharing that port
    // receive them.
    to.sin_port = htons(port_.load());
    ::inet_pton(AF_INET, broadcast_.c_str(), &to.sin_addr);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

} // namespace stationsim

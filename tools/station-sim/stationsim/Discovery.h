#pragma once
// The LAN discovery responder: answers a search request with one
// announcement per virtual server that is switched on, and a status request
// with the server's configured state. Answers go to the configured broadcast
// address, which must lie in 127.0.0.0/8: a client that shares the port on
// the same machine hears a broadcast, while a unicast would reach only the
// socket bound last.
#include "stationsim/WakePipe.h"
#include "stationsim/Station.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stationsim {

// Datagram layout (16-byte header, little-endian fields, then tag/length/value).
namespace discovery {
constexpr size_t kHeaderSize = 16;
constexpr uint16_t kTypeSearch = 1; // also the announcement's type
constexpr uint16_t kTypeStatus = 5; // status request and answer
constexpr uint8_t kTagName = 1;
constexpr uint8_t kTagConfigured = 32;
constexpr uint8_t kTagPort = 53;
constexpr uint16_t kStatusMarker = 0x6C43;

// The device identifier of virtual server `index`: a locally administered
// address, distinct per server.
std::vector<uint8_t> DeviceId(size_t index);
std::vector<uint8_t> Announcement(const DiscoveryView& view, size_t index, uint16_t sequence);
std::vector<uint8_t> StatusAnswer(const DiscoveryView& view, size_t index, uint16_t sequence);
} // namespace discovery

// Refuses any address outside 127.0.0.0/8, and 255.255.255.255 in particular.
bool IsAllowedBroadcast(const std::string& address, std::string& error);

class DiscoveryResponder {
public:
    using ViewSource = std::function<std::vector<DiscoveryView>()>;

    explicit DiscoveryResponder(ViewSource views);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Binds 0.0.0.0:port (0: a free port) with address reuse and starts answering.
    bool start(uint16_t port, const std::string& broadcastAddress, std::string& error);
    void stop();
    uint16_t port() const { return port_.load(); }
    uint64_t searchesAnswered() const { return searches_.load(); }
    uint64_t statusAnswered() const { return statuses_.load(); }

private:
    void loop();
    void answer(const std::vector<uint8_t>& datagram, const std::string& sourceAddress);
    void sendFrom(const std::string& address, const std::vector<uint8_t>& datagram);

    ViewSource views_;
    int fd_ = -1;
    WakePipe wakePipe_;
    std::thread thread_;
    std::atomic<bool> stopping_ { false };
    std::atomic<uint16_t> port_ { 0 };
    std::atomic<uint64_t> searches_ { 0 };
    std::atomic<uint64_t> statuses_ { 0 };
    std::string broadcast_; // written before the thread starts
    std::map<std::string, int> senders_; // responder thread only
    uint16_t sequence_ = 0; // responder thread only
};

} // namespace stationsim

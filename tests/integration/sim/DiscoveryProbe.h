#pragma once
// The client's side of LAN discovery, written for these tests: a UDP socket
// that shares the discovery port, sends the 16-byte requests to a loopback
// broadcast address, and reads datagrams with a parser of their own.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simtest {

struct Datagram {
    std::string from; // sender address, dotted
    std::vector<uint8_t> bytes;
    uint16_t sequence = 0;
    uint16_t type = 0;
    std::map<int, std::vector<uint8_t>> fields; // tag -> value, up to tag 0
    bool wellFormed = false; // header present, fields within the datagram
};

Datagram ParseDatagram(const std::string& from, const std::vector<uint8_t>& bytes);
uint32_t LittleEndianValue(const std::vector<uint8_t>& value);

class DiscoveryProbe {
public:
    // Binds 0.0.0.0:port with address reuse and broadcast allowed.
    explicit DiscoveryProbe(uint16_t port);
    ~DiscoveryProbe();
    bool ok() const { return fd_ >= 0; }

    bool sendSearch(const std::string& broadcast = "127.255.255.255");
    // Status request for an announcement: its device id, marker 43 6C, its sequence + 1, type 5.
    bool sendStatusRequest(const Datagram& announcement, const std::string& broadcast = "127.255.255.255");

    // Datagrams of `type` longer than 16 bytes (answers, not requests) until
    // `count` arrived or the time is up.
    std::vector<Datagram> receive(uint16_t type, size_t count, int timeoutMs = 5000);

private:
    bool sendTo(const std::vector<uint8_t>& bytes, const std::string& address);
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A UDP port that was free a moment ago.
uint16_t FreeUdpPort();

} // namespace simtest

#pragma once
// The datagrams of LAN discovery, read and built without a socket.
//
// Every datagram starts with a 16-byte header (little-endian):
//   0..5 device identifier, 6..7 marker, 8..9 sequence number, 10..11 type, 12..15 reserved;
// then fields of one byte tag, one byte length n and n bytes of value, ended by a tag 0.
// Servers announce themselves with type 1 (the search request carries the same type)
// and answer a status request with type 5.
#include <QByteArray>
#include <QString>
#include <cstddef>

namespace discovery {

constexpr quint16 kDefaultPort = 8097;
constexpr int kHeaderSize = 16;
constexpr int kMaxDatagram = 1024; // longer datagrams are cut to this many bytes
constexpr quint16 kTypeAnnouncement = 1; // also the type of the search request
constexpr quint16 kTypeStatus = 5;
constexpr quint8 kTagEnd = 0;
constexpr quint8 kTagName = 1;
constexpr quint8 kTagConfigured = 32;
constexpr quint8 kTagPort = 53;
constexpr int kMaxNameBytes = 128;
// Servers one search keeps. A network has far fewer; beyond this, announcements
// from yet more addresses (anyone can send them) are ignored rather than let the
// list and the search dialog grow without end.
constexpr size_t kMaxFoundServers = 1024;
constexpr int kDefaultHttpPort = 8080;

// The 16-byte search request: type 1, everything else 0.
QByteArray SearchRequest();

// The status request that answers an announcement: its device identifier, the marker
// bytes 0x43 0x6C, its sequence number plus one (modulo 10000), type 5. Empty when the
// announcement is shorter than the header.
QByteArray StatusRequest(const QByteArray& announcement);

// Walks the fields from byte 16 until tag, a tag 0 or the end of the datagram. A field
// whose length runs past the end of the datagram ends the walk as absent: nothing
// beyond the received bytes is ever read.
bool FindField(const QByteArray& datagram, quint8 tag, QByteArray& value);

// What the program reads from a received datagram.
struct Datagram {
    quint16 type = 0;
    quint16 sequence = 0;
    QString name; // tag 1, at most 128 bytes; empty when absent
    int port = kDefaultHttpPort; // tag 53 of 2 or 4 bytes; 8080 when absent or unusable
    bool hasConfiguredState = false; // tag 32 of exactly 4 bytes holding 0 or 1
    bool configured = false;
};

// False when the datagram is shorter than the header.
bool ParseDatagram(const QByteArray& datagram, Datagram& out);

} // namespace discovery

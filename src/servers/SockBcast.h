#pragma once
// LAN discovery: the search datagram that storage servers answer, and the socket
// that sends it and reads their announcements.
//
// Every datagram starts with a 16-byte header (little-endian):
//   0..5 device identifier, 6..7 marker, 8..9 sequence number, 10..11 type, 12..15 reserved;
// then fields of one byte tag, one byte length n and n bytes of value, ended by a tag 0.
// Servers announce themselves with type 1 (the search request carries the same type)
// and answer a status request with type 5.
//
// Everything here runs on the GUI thread: the socket delivers its datagrams through
// the event loop, and the records are touched only there.
#include "servers/RemoteSite.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QUdpSocket;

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

// The records a search has found; owned by CEnumNasShare.
using DiscoveredRecords = std::vector<std::unique_ptr<RemoteSite>>;

class SockBcast : public QObject {
    Q_OBJECT
public:
    // records: the owner's list (may be null: then announcements are not kept).
    // port: bound locally and the destination of every datagram sent.
    // broadcast: where requests go ("255.255.255.255" in the program).
    SockBcast(
        DiscoveredRecords* records, quint16 port, const QHostAddress& broadcast, QObject* parent = nullptr);
    ~SockBcast() override;

    // Binds the port on all local addresses, shared with other sockets that ask for
    // the same (a server simulator on this machine). False when the port is taken.
    bool Create();
    // Allows sending to a broadcast address. False when the system refuses.
    bool AllowBroadcast();
    bool SendSearchRequest();
    void Close();

    // Handles one received datagram from sender (the socket calls it for every
    // datagram; tests may call it directly).
    void ProcessDatagram(const QByteArray& datagram, const QHostAddress& sender);

    quint16 Port() const { return m_port; }

signals:
    // A server found on the LAN, with its configured state known (message 5790). The
    // record stays owned by the records list; connect queued to have it posted.
    void RecordFound(RemoteSite* record);

private:
    void OnReadyRead();
    void OnAnnouncement(const QByteArray& datagram, const discovery::Datagram& fields, const QString& sender);
    void OnStatusAnswer(const discovery::Datagram& fields, const QString& sender);
    static void ApplyConfiguredState(RemoteSite& record, bool configured);

    DiscoveredRecords* m_records;
    quint16 m_port;
    QHostAddress m_broadcast;
    QUdpSocket* m_socket = nullptr;
};

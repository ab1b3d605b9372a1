#pragma once
// LAN discovery: the socket that sends the search datagram (DiscoveryDatagram.h)
// and reads the storage servers' announcements.
//
// Everything here runs on the GUI thread: the socket delivers its datagrams through
// the event loop, and the records are touched only there.
#include "servers/DiscoveryDatagram.h"
#include "servers/RemoteSite.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QUdpSocket;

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

    // Datagrams read in one pass of the event loop.
    static constexpr int kDatagramsPerPass = 64;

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
    bool m_passQueued = false;
};

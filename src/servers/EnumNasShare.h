#pragma once
// The add-server dialog's LAN search: owns the discovery socket and every record the
// search found. Records stay here until the search object is destroyed with its
// dialog; the dialog only points at them (and copies the one the user picks).
#include "servers/SockBcast.h"

#include <QObject>
#include <QString>

#include <memory>

class CEnumNasShare : public QObject {
    Q_OBJECT
public:
    // port: 8097 in the program; tests pass a free port.
    explicit CEnumNasShare(quint16 port = discovery::kDefaultPort, QObject* parent = nullptr);
    ~CEnumNasShare() override;

    // Creates the socket (closing an older one) and broadcasts the search request to
    // broadcastAddress. Returns -1 when the port cannot be bound, otherwise 0, also
    // when broadcasting is refused and nothing could be sent.
    int Start(const QString& broadcastAddress);
    bool HasSocket() const { return m_socket != nullptr; }
    // Sends the search request once more on the existing socket.
    bool SearchAgain();

    const DiscoveredRecords& Records() const { return m_records; }
    quint16 Port() const { return m_port; }

signals:
    // A server found, with its configured state (message 5790). Connect queued.
    void RecordFound(RemoteSite* record);

private:
    void CloseSocket();

    quint16 m_port;
    std::unique_ptr<SockBcast> m_socket;
    DiscoveredRecords m_records;
};

#include "servers/SockBcast.h"

#include "servers/RemoteSite.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

SockBcast::SockBcast(DiscoveredRecords* records, quint16 port, const QHostAddress& broadcast, QObject* parent)
    : QObject(parent)
    , m_records(records)
    , m_port(port)
    , m_broadcast(broadcast)
{
}

SockBcast::~SockBcast()
{
    Close();
}

bool SockBcast::Create()
{
    Close();
    m_socket = new QUdpSocket(this);
    // Discovery talks to the local network only; a system proxy has no say in it.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // Address reuse lets a server simulator on this machine listen on the same port;
    // broadcasts reach both sockets.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_port,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        Close();
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &SockBcast::OnReadyRead);
    return true;
}

bool SockBcast::AllowBroadcast()
{
    if (!m_socket)
        return false;
    const qintptr fd = m_socket->socketDescriptor();
    if (fd == -1)
        return false;
#ifdef Q_OS_WIN
    BOOL on = TRUE;
    return ::setsockopt(SOCKET(fd), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on)
        == 0;
#else
    int on = 1;
    return ::setsockopt(int(fd), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
#endif
}

bool SockBcast::SendSearchRequest()
{
    if (!m_socket)
        return false;
    return m_socket->writeDatagram(discovery::SearchRequest(), m_broadcast, m_port) == discovery::kHeaderSize;
}

void SockBcast::Close()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
}

void SockBcast::OnReadyRead()
{
    // Anyone on the LAN can send to this port as fast as we can read: a bounded
    // number per pass, then the event loop has its turn before the next pass.
    int taken = 0;
    while (m_socket && m_socket->hasPendingDatagrams()) {
        if (taken++ == kDatagramsPerPass) {
            if (!m_passQueued) {
                m_passQueued = true;
                QTimer::singleShot(0, this, [this] {
                    m_passQueued = false;
                    OnReadyRead();
                });
            }
            return;
        }
        const QNetworkDatagram datagram = m_socket->receiveDatagram(discovery::kMaxDatagram);
        if (!datagram.isValid())
            break; // the receive failed; the datagram is gone
        ProcessDatagram(datagram.data(), datagram.senderAddress());
    }
}

void SockBcast::ProcessDatagram(const QByteArray& datagram, const QHostAddress& sender)
{
    discovery::Datagram fields;
    if (!discovery::ParseDatagram(datagram, fields))
        return;
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    const QString senderText = isV4 ? QHostAddress(v4).toString() : sender.toString();
    if (fields.type == discovery::kTypeAnnouncement)
        OnAnnouncement(datagram, fields, senderText);
    else if (fields.type == discovery::kTypeStatus)
        OnStatusAnswer(fields, senderText);
}

void SockBcast::OnAnnouncement(
    const QByteArray& datagram, const discovery::Datagram& fields, const QString& sender)
{
    if (!m_records)
        return;
    // Our own search request comes back too; it has no name.
    if (fields.name.isEmpty())
        return;
    for (const auto& existing : *m_records) {
        if (existing->Address() == sender) {
            // Seen before: the record takes the newer name, the list keeps its row.
            existing->SetServerName(fields.name);
            return;
        }
    }
    if (m_records->size() >= discovery::kMaxFoundServers)
        return;

    auto record = std::make_unique<RemoteSite>();
    record->SetAddress(sender);
    record->SetServerName(fields.name);
    record->statusFlags = kSiteNotEnabled;
    record->UpdateDisplayLabel();
    record->port = fields.port;
    RemoteSite* added = record.get();
    m_records->push_back(std::move(record));

    if (fields.hasConfiguredState) {
        ApplyConfiguredState(*added, fields.configured);
        emit RecordFound(added);
        return;
    }
    // The announcement did not say whether the server is set up: ask, and list the
    // server when the answer comes.
    if (m_socket)
        m_socket->writeDatagram(discovery::StatusRequest(datagram), m_broadcast, m_port);
}

void SockBcast::OnStatusAnswer(const discovery::Datagram& fields, const QString& sender)
{
    if (!fields.hasConfiguredState || !m_records)
        return;
    for (const auto& record : *m_records) {
        if (record->Address() == sender) {
            ApplyConfiguredState(*record, fields.configured);
            emit RecordFound(record.get());
            return;
        }
    }
}

void SockBcast::ApplyConfiguredState(RemoteSite& record, bool configured)
{
    if (configured)
        record.statusFlags &= ~uint32_t(kSiteNotConfigured);
    else
        record.statusFlags |= kSiteNotConfigured;
}

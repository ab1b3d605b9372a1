/*
 * Runs the LAN search. Start makes a broadcast socket that writes finds into m_records here and
 * relays each one through RecordFound. SearchAgain resends the request on that socket. CloseSocket
 * runs before every new socket and at destruction.
 */
#include "servers/EnumNasShare.h"

#include "servers/RemoteSite.h"

CEnumNasShare::CEnumNasShare(quint16 port, QObject* parent)
    : QObject(parent)
    , m_port(port)
{
}

CEnumNasShare::~CEnumNasShare()
{
    // The socket goes first, so no datagram can reach a record being destroyed.
    CloseSocket();
    m_records.clear();
}

int CEnumNasShare::Start(const QString& broadcastAddress)
{
    CloseSocket();
    m_socket = std::make_unique<SockBcast>(&m_records, m_port, QHostAddress(broadcastAddress));
    if (!m_socket->Create()) {
        m_socket.reset();
        return -1;
    }
    connect(m_socket.get(), &SockBcast::RecordFound, this, &CEnumNasShare::RecordFound);
    if (m_socket->AllowBroadcast())
        m_socket->SendSearchRequest();
    return 0;
}

bool CEnumNasShare::SearchAgain()
{
    return m_socket && m_socket->SendSearchRequest();
}

void CEnumNasShare::CloseSocket()
{
    if (!m_socket)
        return;
    // This is cut before Close, so nothing the old socket still delivers is relayed as a find of a
    // new search.
    m_socket->disconnect(this);
    m_socket->Close();
    m_socket.reset();
}

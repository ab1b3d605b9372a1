// The discovery socket on loopback: a search on a free port, announcements sent from
// other loopback addresses standing in for servers, and a second socket on the same
// port that hears what the program broadcasts.
#include "servers/EnumNasShare.h"
#include "servers/RemoteSite.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* const kBroadcast = "127.255.255.255";

quint16 FreeUdpPort()
{
    QUdpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.bind(QHostAddress::AnyIPv4, 0))
        return 0;
    return probe.localPort();
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QByteArray Header(quint16 type, quint16 sequence, quint8 idLast)
{
    QByteArray d = Bytes({ 0x02, 0x53, 0x53, 0x00, 0x00, idLast, 0x43, 0x6C });
    d += Bytes({ sequence & 0xFF, sequence >> 8, type & 0xFF, type >> 8, 0, 0, 0, 0 });
    return d;
}

QByteArray Field(quint8 tag, const QByteArray& value)
{
    return Bytes({ tag, int(value.size()) }) + value;
}

const QByteArray kConfigured = Field(32, Bytes({ 1, 0, 0, 0 }));
const QByteArray kNotConfigured = Field(32, Bytes({ 0, 0, 0, 0 }));
const QByteArray kEnd = Bytes({ 0, 0 });

class SockBcastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_port = FreeUdpPort();
        ASSERT_NE(m_port, 0);
        // Bound before the program's socket: a unicast to 127.0.0.1 then reaches the
        // program's socket (the one bound last), a broadcast reaches both.
        m_listener.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(m_listener.bind(QHostAddress::AnyIPv4, m_port,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        m_search = std::make_unique<CEnumNasShare>(m_port);
        QObject::connect(m_search.get(), &CEnumNasShare::RecordFound, &m_context,
            [this](RemoteSite* record) { m_found.push_back(record); });
        ASSERT_EQ(m_search->Start(QString::fromLatin1(kBroadcast)), 0);
        ASSERT_TRUE(m_search->HasSocket());
    }

    // A server at source announces itself to the program's socket.
    void SendFrom(const char* source, const QByteArray& datagram)
    {
        QUdpSocket sender;
        sender.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(sender.bind(QHostAddress(QString::fromLatin1(source)), 0));
        ASSERT_EQ(sender.writeDatagram(datagram, QHostAddress::LocalHost, m_port), datagram.size());
    }

    // Everything the listener heard so far, after waiting for at least count datagrams.
    QList<QByteArray> Heard(int count)
    {
        testsupport::WaitUntil([&] {
            while (m_listener.hasPendingDatagrams())
                m_heard.append(m_listener.receiveDatagram().data());
            return m_heard.size() >= count;
        });
        return m_heard;
    }

    // Sends an announcement that is posted at once from a fresh address and waits for
    // it: everything sent earlier has then been handled.
    void Settle(const char* source)
    {
        const size_t before = m_found.size();
        SendFrom(source, Header(1, 1, 0x7F) + Field(1, "Marker") + kConfigured + kEnd);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return m_found.size() > before; }));
    }

    quint16 m_port = 0;
    QUdpSocket m_listener;
    QObject m_context;
    std::unique_ptr<CEnumNasShare> m_search;
    std::vector<RemoteSite*> m_found;
    QList<QByteArray> m_heard;
};

} // namespace

TEST_F(SockBcastTest, SearchGoesOutAndItsEchoIsIgnored)
{
    const QList<QByteArray> heard = Heard(1);
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_EQ(heard.first(), Bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 }));

    Settle("127.0.0.9");
    // Only the marker was kept: the program's own request has no name.
    ASSERT_EQ(m_search->Records().size(), 1u);
    EXPECT_EQ(m_search->Records().front()->ServerName(), QStringLiteral("Marker"));

    // Searching again sends the same request once more.
    ASSERT_TRUE(m_search->SearchAgain());
    EXPECT_EQ(Heard(2).value(1), heard.first());
}

TEST_F(SockBcastTest, ConfiguredAnnouncementIsPostedAtOnce)
{
    SendFrom("127.0.0.2", Header(1, 7, 1) + Field(1, "Garnet") + kConfigured + kEnd);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_found.size() == 1; }));
    const RemoteSite* record = m_found.front();
    EXPECT_EQ(record->Address(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(record->ServerName(), QStringLiteral("Garnet"));
    EXPECT_EQ(record->port.load(), 8080); // no port field
    EXPECT_EQ(record->statusFlags.load(), uint32_t(kSiteNotEnabled));
    EXPECT_EQ(record->DisplayLabel(), QStringLiteral("Garnet(127.0.0.2)"));

    // No status request was needed: the listener heard the search only.
    Settle("127.0.0.9");
    for (const QByteArray& datagram : Heard(1))
        EXPECT_NE(datagram.at(10), 5);
}

TEST_F(SockBcastTest, WithoutStateAsksAndPostsWhenTheAnswerComes)
{
    SendFrom("127.0.0.3", Header(1, 41, 3) + Field(1, "Onyx") + Field(53, Bytes({ 0x70, 0x17 })) + kEnd);
    const QList<QByteArray> heard = Heard(2);
    ASSERT_GE(heard.size(), 2);
    EXPECT_EQ(heard.at(1), Bytes({ 0x02, 0x53, 0x53, 0x00, 0x00, 3, 0x43, 0x6C, 42, 0, 5, 0, 0, 0, 0, 0 }));
    EXPECT_TRUE(m_found.empty());
    ASSERT_EQ(m_search->Records().size(), 1u);
    EXPECT_EQ(m_search->Records().front()->port.load(), 6000);

    SendFrom("127.0.0.3", Header(5, 42, 3) + kNotConfigured + kEnd);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_found.size() == 1; }));
    EXPECT_EQ(m_found.front()->Address(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(m_found.front()->statusFlags.load(), uint32_t(kSiteNotEnabled | kSiteNotConfigured));

    // Each state received is posted once more; a configured answer clears the flag.
    SendFrom("127.0.0.3", Header(5, 43, 3) + kConfigured + kEnd);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_found.size() == 2; }));
    EXPECT_EQ(m_found.back(), m_found.front());
    EXPECT_EQ(m_found.back()->statusFlags.load(), uint32_t(kSiteNotEnabled));
}

TEST_F(SockBcastTest, StateOfOneByteCountsAsAbsent)
{
    SendFrom("127.0.0.4", Header(1, 100, 4) + Field(1, "Slate") + Field(32, Bytes({ 1 })) + kEnd);
    const QList<QByteArray> heard = Heard(2);
    ASSERT_GE(heard.size(), 2);
    EXPECT_EQ(heard.at(1).mid(8, 4), Bytes({ 101, 0, 5, 0 }));
    Settle("127.0.0.9");
    ASSERT_EQ(m_found.size(), 1u); // only the marker
    EXPECT_EQ(m_found.front()->ServerName(), QStringLiteral("Marker"));

    // A status answer without a state, or from an address never announced, is ignored.
    SendFrom("127.0.0.4", Header(5, 101, 4) + Field(32, Bytes({ 1 })) + kEnd);
    SendFrom("127.0.0.5", Header(5, 101, 5) + kConfigured + kEnd);
    Settle("127.0.0.10");
    EXPECT_EQ(m_found.size(), 2u);
}

TEST_F(SockBcastTest, SecondAnnouncementFromSameAddressOnlyRenames)
{
    SendFrom("127.0.0.6", Header(1, 1, 6) + Field(1, "First") + kConfigured + kEnd);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_found.size() == 1; }));
    SendFrom("127.0.0.6", Header(1, 2, 6) + Field(1, "Second") + kNotConfigured + kEnd);
    Settle("127.0.0.9");

    ASSERT_EQ(m_found.size(), 2u); // "First" and the marker
    EXPECT_EQ(m_search->Records().size(), 2u);
    const RemoteSite* record = m_found.front();
    EXPECT_EQ(record->ServerName(), QStringLiteral("Second"));
    // Nothing but the name changed.
    EXPECT_EQ(record->statusFlags.load(), uint32_t(kSiteNotEnabled));
    EXPECT_EQ(record->DisplayLabel(), QStringLiteral("First(127.0.0.6)"));
}

TEST_F(SockBcastTest, MalformedDatagramsAreIgnored)
{
    SendFrom("127.0.0.7", Header(1, 1, 7).left(15));
    SendFrom("127.0.0.7", Header(3, 1, 7) + Field(1, "OtherType") + kConfigured + kEnd);
    SendFrom("127.0.0.7", Header(1, 1, 7) + Bytes({ 1, 200 }) + QByteArray("CutShort") + kConfigured);
    Settle("127.0.0.9");
    ASSERT_EQ(m_search->Records().size(), 1u);
    EXPECT_EQ(m_found.size(), 1u);
}

TEST(EnumNasShareStart, ReportsMinusOneWhenThePortIsHeld)
{
    // A socket without address reuse holds the port exclusively.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);

    CEnumNasShare search(port);
    EXPECT_EQ(search.Start(QString::fromLatin1(kBroadcast)), -1);
    EXPECT_FALSE(search.HasSocket());
    EXPECT_FALSE(search.SearchAgain());
    ::close(fd);

    // Once the port is free the search starts.
    EXPECT_EQ(search.Start(QString::fromLatin1(kBroadcast)), 0);
    EXPECT_TRUE(search.HasSocket());
}

// One search keeps up to kMaxFoundServers servers; an announcement from one
// address more is ignored, while the ones kept may still rename themselves.
TEST(SockBcastCap, FoundServersAreCappedAndKnownOnesStillRename)
{
    DiscoveredRecords records;
    SockBcast socket(&records, 0, QHostAddress(QString::fromLatin1(kBroadcast)));
    size_t found = 0;
    QObject context;
    QObject::connect(&socket, &SockBcast::RecordFound, &context, [&found](RemoteSite*) { ++found; });
    const auto announce = [&](quint32 address, const QByteArray& name) {
        socket.ProcessDatagram(
            Header(1, 1, 0) + Field(1, name) + kConfigured + kEnd, QHostAddress(0x7F010000u + address));
    };
    for (quint32 i = 0; i < discovery::kMaxFoundServers; ++i)
        announce(i, "Server" + QByteArray::number(i));
    ASSERT_EQ(records.size(), discovery::kMaxFoundServers);
    announce(discovery::kMaxFoundServers, "OneTooMany");
    announce(0, "Renamed");
    EXPECT_EQ(records.size(), discovery::kMaxFoundServers);
    EXPECT_EQ(found, discovery::kMaxFoundServers);
    EXPECT_EQ(records.front()->ServerName(), QStringLiteral("Renamed"));
    EXPECT_EQ(records.back()->ServerName(), QStringLiteral("Server%1").arg(discovery::kMaxFoundServers - 1));
}

// A datagram is read up to kMaxDatagram bytes: a name field that ends on the last
// byte kept is read, one that ends a byte later runs past the cut and is absent.
TEST_F(SockBcastTest, DatagramsAreReadUpToTheirCap)
{
    const auto withNameEndingAt = [](int end, const QByteArray& name) {
        QByteArray d = Header(1, 1, 5) + kConfigured;
        int remaining = end - int(d.size()) - 2 - int(name.size());
        while (remaining > 0) {
            int chunk = std::min(remaining, 2 + 255);
            if (remaining - chunk == 1)
                chunk -= 2; // never leave a single byte: no field is that short
            d += Field(99, QByteArray(chunk - 2, 'f'));
            remaining -= chunk;
        }
        d += Field(1, name);
        EXPECT_EQ(d.size(), end);
        return d;
    };
    SendFrom("127.0.0.11", withNameEndingAt(discovery::kMaxDatagram, "Kept"));
    SendFrom("127.0.0.12", withNameEndingAt(discovery::kMaxDatagram + 1, "Lost"));
    Settle("127.0.0.13");
    ASSERT_EQ(m_search->Records().size(), 2u) << "the cut announcement has no name and is not kept";
    EXPECT_EQ(m_search->Records().front()->ServerName(), QStringLiteral("Kept"));
    EXPECT_EQ(m_search->Records().front()->Address(), QStringLiteral("127.0.0.11"));
}

// Datagrams are read a bounded number per pass of the event loop, so a sender
// that floods the port cannot hold the GUI thread; the rest follow in later passes.
TEST_F(SockBcastTest, DatagramsAreReadABoundedNumberPerPass)
{
    constexpr int kServers = 100;
    static_assert(kServers > SockBcast::kDatagramsPerPass, "more than one pass");
    for (int i = 1; i <= kServers; ++i) {
        const QByteArray source = "127.0.1." + QByteArray::number(i);
        SendFrom(source.constData(),
            Header(1, 1, quint8(i)) + Field(1, "S" + QByteArray::number(i)) + kConfigured + kEnd);
    }
    // All of them wait in the socket; one pass of the event loop reads some.
    QCoreApplication::processEvents();
    const size_t afterOnePass = m_search->Records().size();
    EXPECT_GT(afterOnePass, 0u);
    EXPECT_LE(afterOnePass, size_t(SockBcast::kDatagramsPerPass));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_search->Records().size() == size_t(kServers); }));
    EXPECT_EQ(m_search->Records().back()->ServerName(), QStringLiteral("S%1").arg(kServers));
}

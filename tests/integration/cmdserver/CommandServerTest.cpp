// The local command server on a real loopback socket: replies byte for byte,
// command framing, one connection at a time, refusal of other users.
#include "TestSupport.h"

#include "base/XMLLog.h"
#include "platform/LoopbackPeer.h"
#include "servers/CommandBuffer.h"
#include "servers/CommandServer.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::WaitUntil;

namespace {

// ASCII text as UTF-16LE bytes, the way the hand-written expectations below read.
QByteArray W(const char* ascii)
{
    QByteArray bytes;
    for (const char* p = ascii; *p; ++p) {
        bytes.append(*p);
        bytes.append('\0');
    }
    return bytes;
}

// The separator: the single unit 0x0A0D.
const QByteArray kSep("\r\n", 2);

QByteArray Bytes(std::initializer_list<unsigned char> list)
{
    QByteArray b;
    for (unsigned char c : list)
        b.append(static_cast<char>(c));
    return b;
}

const char kClose[] = "<IPCCmd>\n\r\t<Name>close</Name>\n\r\t<Result>success</Result>\n\r</IPCCmd>\n\r\n\r";
const char kFailed[] = "<IPCCmd>\n\r\t<Result>failed</Result>\n\r</IPCCmd>\n\r\n\r";
const char kDumpAll[]
    = "<IPCCmd>\n\r\t<Name>dumpall</Name>\n\r\t<Result>success</Result>\n\r\t<NASCount>2</NASCount>\n\r"
      "\t<NASItem0>\n\r"
      "\t\t<NASName>AtticNorth</NASName>\n\r"
      "\t\t<IP>127.0.0.9</IP>\n\r"
      "\t\t<User>admin</User>\n\r"
      "\t\t<Passwd>sec/ret</Passwd>\n\r"
      "\t\t<SocketPort>8080</SocketPort>\n\r"
      "\t\t<CIFS>1</CIFS>\n\r"
      "\t\t<RunListCount>3</RunListCount>\n\r"
      "\t\t<TotalJob>7</TotalJob>\n\r"
      "\t\t<TaskMaxCount>-1</TaskMaxCount>\n\r"
      "\t</NASItem0>\n\r"
      "\t<NASItem1>\n\r"
      "\t\t<NASName>Cellar</NASName>\n\r"
      "\t\t<IP>127.0.0.10</IP>\n\r"
      "\t\t<User></User>\n\r"
      "\t\t<Passwd></Passwd>\n\r"
      "\t\t<SocketPort>9000</SocketPort>\n\r"
      "\t\t<CIFS>0</CIFS>\n\r"
      "\t\t<RunListCount>0</RunListCount>\n\r"
      "\t\t<TotalJob>0</TotalJob>\n\r"
      "\t\t<TaskMaxCount>40</TaskMaxCount>\n\r"
      "\t</NASItem1>\n\r"
      "</IPCCmd>\n\r\n\r";
const char kDumpActive[] = "<IPCCmd>\n\r\t<Name>dumpactive</Name>\n\r\t<Result>success</Result>\n\r"
                           "\t<NASItem0>\n\r"
                           "\t\t<NASName>Cellar</NASName>\n\r"
                           "\t\t<IP>127.0.0.10</IP>\n\r"
                           "\t\t<User></User>\n\r"
                           "\t\t<Passwd></Passwd>\n\r"
                           "\t\t<SocketPort>9000</SocketPort>\n\r"
                           "\t\t<CIFS>0</CIFS>\n\r"
                           "\t\t<RunListCount>0</RunListCount>\n\r"
                           "\t</NASItem0>\n\r"
                           "\t<NASCount>1</NASCount>\n\r</IPCCmd>\n\r\n\r";
const char kDumpActiveEmpty[] = "<IPCCmd>\n\r\t<Name>dumpactive</Name>\n\r\t<Result>success</Result>\n\r"
                                "\t<NASCount>0</NASCount>\n\r</IPCCmd>\n\r\n\r";

QList<CommandServerItem> TwoServers()
{
    CommandServerItem a;
    // Markup and line ends in a value must not reach the wire.
    a.name = QStringLiteral("At<tic>\r\nNorth");
    a.address = QStringLiteral("127.0.0.9");
    a.user = QStringLiteral("admin");
    a.password = QStringLiteral("sec/ret");
    a.port = 8080;
    a.shareConnected = true;
    a.runListCount = 3;
    a.totalJobs = 7;
    a.taskLimit = -1;
    CommandServerItem b;
    b.name = QStringLiteral("Cellar");
    b.address = QStringLiteral("127.0.0.10");
    b.port = 9000;
    b.taskLimit = 40;
    return { a, b };
}

struct ExchangeCase {
    const char* name;
    std::vector<QByteArray> chunks; // sent one by one, each given time to arrive alone
    QByteArray reply; // every byte the client receives
    bool closedAfter; // the server ended the connection
    bool noServers = false;
};

void PrintTo(const ExchangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_servers.all = [this] { return m_all; };
        m_servers.active = [this] { return m_active; };
        m_server = std::make_unique<CommandServer>(&m_log, m_servers);
        // Ports taken by other tests are skipped like any busy port.
        m_port = m_server->Start(testsupport::FreeTcpPort(), 1);
        ASSERT_NE(m_port, 0);
    }

    std::unique_ptr<QTcpSocket> Connect()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        EXPECT_TRUE(WaitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        EXPECT_TRUE(WaitUntil([&] { return m_server->HasConnection(); }));
        return socket;
    }

    // Sends the chunks one after another, each read by the server before the next.
    static void Send(QTcpSocket& socket, const std::vector<QByteArray>& chunks)
    {
        for (const QByteArray& chunk : chunks) {
            socket.write(chunk);
            socket.flush();
            testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(60));
        }
    }

    bool Logged(const QString& start) const
    {
        for (int i = 0; i < m_log.QueuedCount(); ++i) {
            const CXMLLog::Entry* e = m_log.QueuedAt(i);
            if (e->message.startsWith(start) && e->source == QLatin1String("NasSvrView") && e->type == 'W')
                return true;
        }
        return false;
    }

    CXMLLog m_log;
    QList<CommandServerItem> m_all = TwoServers();
    QList<CommandServerItem> m_active = { TwoServers()[1] };
    CommandServer::Servers m_servers;
    std::unique_ptr<CommandServer> m_server;
    quint16 m_port = 0;
};

class ExchangeTest : public CommandServerTest, public ::testing::WithParamInterface<ExchangeCase> { };

TEST_P(ExchangeTest, RepliesByteForByte)
{
    const ExchangeCase& c = GetParam();
    if (c.noServers)
        m_active.clear();
    auto socket = Connect();
    Send(*socket, c.chunks);
    QByteArray received;
    WaitUntil(
        [&] {
            received += socket->readAll();
            return received.size() >= c.reply.size()
                && (!c.closedAfter || socket->state() != QAbstractSocket::ConnectedState);
        },
        std::chrono::seconds(5));
    WaitUntil([] { return false; }, std::chrono::milliseconds(100));
    received += socket->readAll();
    EXPECT_EQ(received, c.reply);
    EXPECT_EQ(socket->state() != QAbstractSocket::ConnectedState, c.closedAfter);
    EXPECT_EQ(m_server->HasConnection(), !c.closedAfter);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ExchangeTest,
    ::testing::Values(
        // The close reply spelled out byte by byte: UTF-16LE, no byte order mark,
        // line feed before carriage return, one more pair at the end.
        ExchangeCase { "Close", { W("close") + kSep },
            Bytes({ '<', 0, 'I', 0, 'P', 0, 'C', 0, 'C', 0, 'm', 0, 'd', 0, '>', 0, 0x0A, 0, 0x0D, 0, 0x09, 0,
                '<', 0, 'N', 0, 'a', 0, 'm', 0, 'e', 0, '>', 0, 'c', 0, 'l', 0, 'o', 0, 's', 0, 'e', 0, '<',
                0, '/', 0, 'N', 0, 'a', 0, 'm', 0, 'e', 0, '>', 0, 0x0A, 0, 0x0D, 0, 0x09, 0, '<', 0, 'R', 0,
                'e', 0, 's', 0, 'u', 0, 'l', 0, 't', 0, '>', 0, 's', 0, 'u', 0, 'c', 0, 'c', 0, 'e', 0, 's',
                0, 's', 0, '<', 0, '/', 0, 'R', 0, 'e', 0, 's', 0, 'u', 0, 'l', 0, 't', 0, '>', 0, 0x0A, 0,
                0x0D, 0, '<', 0, '/', 0, 'I', 0, 'P', 0, 'C', 0, 'C', 0, 'm', 0, 'd', 0, '>', 0, 0x0A, 0,
                0x0D, 0, 0x0A, 0, 0x0D, 0 }),
            true },
        ExchangeCase { "DumpAllStripsMarkup", { W("dumpall") + kSep }, W(kDumpAll), false },
        ExchangeCase { "DumpActive", { W("dumpactive") + kSep }, W(kDumpActive), false },
        ExchangeCase {
            "DumpActiveWithoutServers", { W("dumpactive") + kSep }, W(kDumpActiveEmpty), false, true },
        ExchangeCase { "Capitals", { W("DUMPActive") + kSep }, W(kDumpActive), false },
        ExchangeCase { "SplitCommand", { W("dump"), W("active") }, QByteArray(), false },
        ExchangeCase { "SplitCommandThenSeparator", { W("dump"), W("active"), kSep }, W(kDumpActive), false },
        ExchangeCase {
            "SplitInsideAUnit", { W("clo").left(5), W("clo").mid(5) + W("se") + kSep }, W(kClose), true },
        ExchangeCase { "SeparatorSplitOverReceives", { W("close") + "\r", "\n" }, W(kClose), true },
        ExchangeCase { "TwoCommandsInOneChunk", { W("dumpactive") + kSep + W("close") + kSep },
            W(kDumpActive) + W(kClose), true },
        ExchangeCase { "CloseEndsTheChunk", { W("close") + kSep + W("dumpall") + kSep }, W(kClose), true },
        ExchangeCase { "UnknownCommandKeepsTheConnection", { W("hello") + kSep, W("close") + kSep },
            W(kFailed) + W(kClose), true },
        // 61 00 62 0D 0A 00: the bytes 0D 0A sit at an odd offset and make no
        // separator, so the text runs on into the next command.
        ExchangeCase { "OddOffsetSeparator", { Bytes({ 'a', 0, 'b', 0x0D, 0x0A, 0 }), W("close") + kSep },
            W(kFailed), false },
        // A zero unit ends the receive's text; the separator behind it is dropped.
        ExchangeCase { "ZeroUnit", { W("close") + Bytes({ 0, 0 }) + kSep, kSep }, W(kClose), true },
        ExchangeCase { "EmptyCommand", { kSep }, W(kFailed), false }),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST_F(CommandServerTest, ReceiveBufferStartsEmptyForEachConnection)
{
    auto first = Connect();
    Send(*first, { W("dump") });
    first->disconnectFromHost();
    auto second = Connect();
    Send(*second, { W("close") + kSep });
    QByteArray received;
    WaitUntil([&] {
        received += second->readAll();
        return received.size() >= W(kClose).size();
    });
    EXPECT_EQ(received, W(kClose));
}

TEST_F(CommandServerTest, NewConnectionReplacesTheServedOne)
{
    auto first = Connect();
    auto second = std::make_unique<QTcpSocket>();
    second->connectToHost(QHostAddress::LocalHost, m_port);
    EXPECT_TRUE(WaitUntil([&] { return first->state() == QAbstractSocket::UnconnectedState; }));
    Send(*second, { W("close") + kSep });
    QByteArray received;
    WaitUntil([&] {
        received += second->readAll();
        return received.size() >= W(kClose).size();
    });
    EXPECT_EQ(received, W(kClose));
}

TEST_F(CommandServerTest, OverlongCommandIsDroppedAndLogged)
{
    auto socket = Connect();
    QByteArray flood;
    for (int i = 0; i < 9; ++i)
        flood += W("x234567890123456789012345678901234567890123456789012345678901234"); // 128 bytes
    // Four full receives of 260 bytes: the fourth takes the text past 1 KiB.
    Send(*socket, { flood.left(260), flood.mid(260, 260), flood.mid(520, 260), flood.mid(780, 260) });
    EXPECT_TRUE(WaitUntil(
        [&] { return Logged(QStringLiteral("CNasSvrView::OnIPCReceive: Command too long, dropped(")); }));
    Send(*socket, { W("close") + kSep });
    QByteArray received;
    WaitUntil([&] {
        received += socket->readAll();
        return received.size() >= W(kClose).size();
    });
    // Without the drop the flood would have prefixed "close" and given "failed".
    EXPECT_EQ(received, W(kClose));
}

// A drop that ends in the middle of a unit keeps its first byte, so the commands
// after it are still read on the connection's unit boundaries.
TEST_F(CommandServerTest, DropOfAnOddLengthKeepsTheUnitsInStep)
{
    auto socket = Connect();
    const QByteArray text = W("x").repeated(CommandBuffer::kMaxPendingBytes / 2 + 1);
    std::vector<QByteArray> chunks;
    for (qsizetype at = 0; at < text.size() - 1; at += 256)
        chunks.push_back(text.mid(at, qMin<qsizetype>(256, text.size() - 1 - at)));
    // 1025 bytes: the last receive (one byte) takes the text past its cap with half a unit.
    Send(*socket, chunks);
    EXPECT_TRUE(WaitUntil([&] {
        return Logged(QStringLiteral("CNasSvrView::OnIPCReceive: Command too long, dropped(Length = 1024)."));
    }));
    // The other half of that unit, then two commands: the rest of the long text
    // ("x", unknown) and "close".
    Send(*socket, { text.right(1) + kSep + W("close") + kSep });
    const QByteArray expected = W(kFailed) + W(kClose);
    QByteArray received;
    WaitUntil([&] {
        received += socket->readAll();
        return received.size() >= expected.size();
    });
    EXPECT_EQ(received, expected);
}

// Up to kMaxPendingBytes wait for their separator; two bytes more (one unit) and
// the text is dropped with a log line, so what follows starts a new command.
TEST_F(CommandServerTest, PendingTextIsKeptUpToItsCap)
{
    const QString tooLong = QStringLiteral("CNasSvrView::OnIPCReceive: Command too long, dropped(");
    for (const qsizetype size : { CommandBuffer::kMaxPendingBytes, CommandBuffer::kMaxPendingBytes + 2 }) {
        SCOPED_TRACE(size);
        const int linesBefore = m_log.QueuedCount();
        auto socket = Connect();
        const QByteArray text = W("x").repeated(size / 2);
        std::vector<QByteArray> chunks;
        for (qsizetype at = 0; at < text.size(); at += 256)
            chunks.push_back(text.mid(at, 256));
        Send(*socket, chunks);
        const auto logged = [&] {
            return m_log.QueuedCount() > linesBefore
                && m_log.QueuedAt(m_log.QueuedCount() - 1)->message.startsWith(tooLong);
        };
        if (size > CommandBuffer::kMaxPendingBytes)
            EXPECT_TRUE(WaitUntil(logged));
        else
            EXPECT_FALSE(logged());
        Send(*socket, { W("close") + kSep });
        // Kept: the long text and "close" make one unknown command. Dropped: "close" alone.
        const QByteArray expected = size > CommandBuffer::kMaxPendingBytes ? W(kClose) : W(kFailed);
        QByteArray received;
        WaitUntil([&] {
            received += socket->readAll();
            return received.size() >= expected.size();
        });
        EXPECT_EQ(received, expected);
    }
}

TEST_F(CommandServerTest, ClientThatReadsNothingIsDroppedWhenRepliesPileUp)
{
    // Large replies: two hundred servers.
    for (int i = 0; i < 100; ++i)
        m_all += TwoServers();
    auto socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(4096); // Qt reads no further ahead than this ...
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096); // ... nor the kernel
    socket->connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(WaitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(WaitUntil([&] { return m_server->HasConnection(); }));
    QByteArray commands;
    for (int i = 0; i < 200; ++i)
        commands += W("dumpall") + kSep;
    socket->write(commands);
    socket->flush();
    EXPECT_TRUE(WaitUntil([&] {
        return Logged(
            QStringLiteral("CNasSvrView::OnIPCReceive: Replies not read, connection closed(Unsent = "));
    }));
    EXPECT_TRUE(WaitUntil([&] { return !m_server->HasConnection(); }));
    socket.reset();

    m_all = TwoServers();
    auto next = Connect();
    Send(*next, { W("dumpall") + kSep });
    QByteArray received;
    WaitUntil([&] {
        received += next->readAll();
        return received.size() >= W(kDumpAll).size();
    });
    EXPECT_EQ(received, W(kDumpAll));
}

TEST(CommandServerPorts, BusyPortsAreSkippedWithALogLineEach)
{
    CXMLLog log;
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = busy.serverPort();
    {
        CommandServer server(&log, {});
        EXPECT_EQ(server.Start(taken, 1), 0);
        ASSERT_EQ(log.QueuedCount(), 1);
        EXPECT_EQ(log.QueuedAt(0)->message,
            QStringLiteral(
                "CNasSvrView::InitListenSocket: Create socket failed(ErrorCode = 98, ListenPort = %1).\n")
                .arg(taken));
        EXPECT_EQ(log.QueuedAt(0)->source, QStringLiteral("NasSvrView"));
        EXPECT_EQ(log.QueuedAt(0)->type, 'W');
    }
    // With a second candidate free the server takes it.
    const quint16 next = static_cast<quint16>(taken + 1);
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, next))
        GTEST_SKIP() << "port " << next << " is in use by someone else";
    probe.close();
    CommandServer server(&log, {});
    EXPECT_EQ(server.Start(taken, 2), next);
}

TEST(LoopbackPeerTable, FindsTheClientRowOfIpv4AndMappedSockets)
{
    const QByteArray v4
        = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
          "   0: 0100007F:1324 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
          "   1: 0100007F:1324 0100007F:B50A 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
          "   2: 0100007F:B50A 0100007F:1324 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n";
    const QByteArray v6
        = "  sl  local_address                         remote_address                        st tx_queue "
          "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
          "   0: 0000000000000000FFFF00000100007F:C001 0000000000000000FFFF00000100007F:1324 01 "
          "00000000:00000000 00:00000000 00000000  1002        0 4 1\n";
    if (htonl(1) != 1) { // the kernel prints the address words in the machine's order
        EXPECT_EQ(FindPeerUid(v4, v6, QStringLiteral("127.0.0.1"), 0xB50A, 0x1324), 1001u);
        EXPECT_EQ(FindPeerUid(v4, v6, QStringLiteral("127.0.0.1"), 0xC001, 0x1324), 1002u);
    }
    EXPECT_FALSE(FindPeerUid(v4, v6, QStringLiteral("127.0.0.1"), 0xB50B, 0x1324).has_value());
    EXPECT_FALSE(FindPeerUid(v4, v6, QStringLiteral("127.0.0.1"), 0xB50A, 0x1325).has_value());
    EXPECT_FALSE(FindPeerUid({}, {}, QStringLiteral("127.0.0.1"), 0xB50A, 0x1324).has_value());
}

// Asked of the kernel by the connection's exact addresses: found however many other
// sockets there are, absent when any address differs.
TEST(LoopbackPeerKernel, FindsTheClientOfALiveConnectionByItsAddresses)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> crowd; // other connections to the same port
    for (int i = 0; i < 20; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    const QString peer = QStringLiteral("127.0.0.1");
    EXPECT_EQ(
        LoopbackPeerUid(peer, client.localPort(), listener.serverPort()), static_cast<unsigned>(::geteuid()));
    EXPECT_FALSE(LoopbackPeerUid(peer, client.localPort(), static_cast<quint16>(listener.serverPort() + 1)));
    EXPECT_FALSE(LoopbackPeerUid(QStringLiteral("127.0.0.2"), client.localPort(), listener.serverPort()));
    EXPECT_FALSE(
        LoopbackPeerUid(QStringLiteral("not an address"), client.localPort(), listener.serverPort()));
}

// The child connects as another user and reports what it got: 0 nothing and the
// connection ended, 1 reply bytes, 2 could not switch user or connect.
[[noreturn]] void ForeignClient(quint16 port)
{
    if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(2);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        _exit(2);
    timeval tv { 5, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const char request[] = { 'd', 0, 'u', 0, 'm', 0, 'p', 0, 'a', 0, 'l', 0, 'l', 0, '\r', '\n' };
    send(fd, request, sizeof request, MSG_NOSIGNAL);
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    _exit(n > 0 ? 1 : 0);
}

TEST_F(CommandServerTest, ConnectionOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root; running as uid " << geteuid();
    const pid_t child = fork();
    if (child == 0)
        ForeignClient(m_port);
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_TRUE(
        WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(15)));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user got a reply; 2: the child could not connect";
    EXPECT_TRUE(Logged(QStringLiteral("CNasSvrView::OnIPCAccept: Connection of another user refused(")));
    EXPECT_FALSE(m_server->HasConnection());
    // The same user is still served.
    auto socket = Connect();
    Send(*socket, { W("close") + kSep });
    QByteArray received;
    WaitUntil([&] {
        received += socket->readAll();
        return received.size() >= W(kClose).size();
    });
    EXPECT_EQ(received, W(kClose));
}

} // namespace

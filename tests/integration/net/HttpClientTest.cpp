// CHttpClient against a scripted peer: the exact bytes on the wire, the
// authentication round, long replies, failures per step and the abort from another thread.
#include "net/HttpClient.h"
#include "RawHttpServer.h"
#include "net/BasicAuthMemory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TestSupport.h"

namespace {

// Status line and content type of a plain success reply; the blank line ends the header block.
const QByteArray kOkHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";
const QString kLocalhost = QStringLiteral("127.0.0.1");

// The Host line the client is expected to send: the loopback address and the server's port.
QByteArray HostLine(const RawHttpServer& server)
{
    return "Host: 127.0.0.1:" + QByteArray::number(server.Port()) + "\r\n";
}

// The path handed to SendGet and the request target expected on the wire.
struct GetCase {
    const char* name;
    QString objectPath;
    const char* requestTarget;
};

void PrintTo(const GetCase& c, std::ostream* os)
{
    *os << c.name;
}

class GetRequestTest : public ::testing::TestWithParam<GetCase> { };

TEST_P(GetRequestTest, SendsExactBytesAndReturnsHeaderAndBody)
{
    BasicAuthMemory::ForgetAll(); // a server met for the first time
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));

    CHttpClient client;
    ASSERT_EQ(
        client.Connect(kLocalhost, server.Port(), QStringLiteral("admin"), QStringLiteral("secret")), 0);
    ASSERT_EQ(client.SendGet(GetParam().objectPath), 0);
    QString header, body;
    ASSERT_EQ(client.QueryRawHeaders(header), 0);
    ASSERT_EQ(client.ReadReply(body), 0);
    EXPECT_TRUE(client.CloseHandles());

    // No credentials before the server asks for them.
    const QByteArray expected = "GET " + QByteArray(GetParam().requestTarget) + " HTTP/1.0\r\n"
        + HostLine(server) + "User-Agent: Tarn\r\nAccept: */*\r\n\r\n";
    // The single request must be exactly these bytes: request line, Host, User-Agent and Accept.
    // It has no Authorization line, even though an account was given.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], expected);
    // QueryRawHeaders returns the whole header block, including its closing blank line.
    EXPECT_EQ(header, QString::fromLatin1(kOkHeader));
    EXPECT_EQ(body, QStringLiteral("<result>success</result>"));
}

// template_as_is keeps an existing %20 instead of escaping its percent sign. dot_segments_kept
// sends .. and . unchanged. The last case expects the blank, the # and each of the three UTF-8
// bytes of U+4E2D to be percent-escaped, while /, ? and = stay as they are.
INSTANTIATE_TEST_SUITE_P(Table, GetRequestTest,
    ::testing::Values(
        GetCase { "template_as_is",
            QStringLiteral("/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name"),
            "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name" },
        GetCase { "dot_segments_kept", QStringLiteral("/cgi-bin/../Drover/./x.cgi?a=1"),
            "/cgi-bin/../Drover/./x.cgi?a=1" },
        // What cannot stand in a request line is escaped rather than refused or cut off.
        GetCase { "blank_hash_and_wide_char_escaped", QString::fromUtf8("/cgi-bin/x.cgi?v=a b#c\xE4\xB8\xAD"),
            "/cgi-bin/x.cgi?v=a%20b%23c%E4%B8%AD" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormPost, SendsFieldsLastAddedFirstWithFormContentType)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));

    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
    // SaveTo takes bytes rather than a QString. It is added first, so it ends up last in the body.
    client.AddSaveToField(QByteArray("Public/dl_1-a"));
    client.AddFormField(QStringLiteral("url"), QString::fromUtf8("http://h/\xE4\xB8\xAD.iso"));
    client.AddFormField(QStringLiteral("user"), QStringLiteral("ftp_user"));
    client.AddFormField(QStringLiteral("pwd"), QStringLiteral("p w"));
    ASSERT_EQ(client.SendPostForm(QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn")), 0);
    // Sending empties the form field list, so a second send on this client would carry no fields.
    EXPECT_TRUE(client.FormBody().isEmpty()) << "the fields are consumed";
    client.CloseHandles();

    // Fields appear in reverse order of adding: pwd, user, url, then saveto.
    const QByteArray body
        = "pwd=p%20w&user=ftp_user&url=http%3A%2F%2Fh%2F%4E%2D.iso&saveto=Public%2Fdl%5F1-a";
    // Content-Length is taken from the expected body, so any difference in escaping also shows up
    // as a wrong length.
    const QByteArray expected = "POST /cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn HTTP/1.0\r\n"
        + HostLine(server)
        + "User-Agent: Tarn\r\nAccept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], expected);
}

TEST(Upload, SendsMultipartBodyWithItsLength)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The upload is given a bare file name, which resolves against the current directory. The
    // previous directory is restored after sending.
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString path = QString::fromUtf8("upload-\xE4\xB8\xAD-x.torrent"); // 20 bytes of UTF-8
    // 1000 bytes counting down from 255 and wrapping around, so every byte value occurs, zero
    // included, and the body is binary.
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(255 - i % 256);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(data), 1000);
    }

    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));
    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
    // PrepareUpload builds the multipart body from the file, and SendUpload then posts it.
    ASSERT_TRUE(client.PrepareUpload(path));
    ASSERT_EQ(client.SendUpload(QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add")), 0);
    client.CloseHandles();
    QDir::setCurrent(oldCurrent);

    // The part head names the file by the path as given, in UTF-8, and the file's data follows
    // unchanged.
    const QByteArray body = "----TARN--MULTI-PARTS-FORM-DATA-BOUNDARY---\r\n"
                            "Content-Disposition: form-data; name=\"F_NAME\"; filename=\""
        + path.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data
        + "\r\n----TARN--MULTI-PARTS-FORM-DATA-BOUNDARY-----\r\n";
    ASSERT_EQ(body.size(), 1216);
    const QByteArray expected = "POST /cgi-bin/Drover/DL_Task_Option.cgi?todo=add HTTP/1.0\r\n"
        + HostLine(server) + "User-Agent: Tarn\r\nAccept: */*\r\n"
        + "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
        + "Content-Length: 1216\r\n\r\n" + body;
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], expected);
}

// A file name may hold a double quote, CR or LF on Linux. In the part head's quoted
// filename they would end the value or the header line, so that the name could add
// headers of its own: such a path is refused, the file is not read, nothing is sent.
TEST(Upload, PathThatWouldBreakThePartHeadIsRefusedAndNothingSent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));

    // Each name holds a double quote, a CR or an LF. The LF case spells out a header line of its
    // own, and the last case puts CR LF at the very end.
    const struct {
        const char* name;
        QString fileName;
    } cases[] = {
        { "double_quote", QStringLiteral("a\"b.torrent") },
        { "carriage_return", QStringLiteral("a\rb.torrent") },
        { "line_feed", QStringLiteral("a\nContent-Type: text-html\n.torrent") },
        { "crlf_at_end", QStringLiteral("a.torrent\r\n") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file exists and is readable: only its name is at fault.
        const QString path = dir.filePath(c.fileName);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("d8:announce0:e"), 14);
        }
        CHttpClient client;
        ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
        // The path is refused and the body stays empty. SendUpload then returns
        // kErrorInvalidParameter, and nothing reaches the server.
        EXPECT_FALSE(client.PrepareUpload(path));
        EXPECT_TRUE(client.UploadBody().isEmpty());
        EXPECT_EQ(client.SendUpload(QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add")),
            CHttpClient::kErrorInvalidParameter);
        client.CloseHandles();
    }
    // A name with the other characters a shell would quote is fine.
    const QString usable = dir.filePath(QStringLiteral("it's a $name; with \\ and \t.torrent"));
    {
        QFile file(usable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("d8:announce0:e"), 14);
    }
    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
    // A quote mark, blanks, a dollar sign, a semicolon, a backslash and a tab are all accepted.
    // SendUpload is never called, so no request goes out.
    EXPECT_TRUE(client.PrepareUpload(usable));
    client.CloseHandles();
    EXPECT_TRUE(server.Requests().empty());
}

TEST(Authentication, ChallengeIsAnsweredWithTheAccount)
{
    BasicAuthMemory::ForgetAll();
    RawHttpServer server;
    // Two replies: a Basic challenge with a body, then success. The client has to answer the first
    // by sending the request again with the account.
    ASSERT_TRUE(server.Start({
        RawHttpServer::Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Drover\"\r\n"
                            "Content-Length: 12\r\n\r\nlogin first!"),
        RawHttpServer::Send("HTTP/1.0 200 OK\r\nX-Step: second\r\n\r\n<result>success</result>"),
    }));

    CHttpClient client;
    ASSERT_EQ(
        client.Connect(kLocalhost, server.Port(), QStringLiteral("admin"), QStringLiteral("s3cret")), 0);
    ASSERT_EQ(client.SendGet(QStringLiteral("/cgi-bin/Drover/cfg.cgi?type=getdsver")), 0);
    QString header, body;
    ASSERT_EQ(client.QueryRawHeaders(header), 0);
    ASSERT_EQ(client.ReadReply(body), 0);
    client.CloseHandles();

    const std::vector<QByteArray> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request carries no credentials. The repeat carries admin:s3cret in base64 on a
    // Basic line, placed right after Host.
    EXPECT_FALSE(requests[0].contains("Authorization"));
    const QByteArray credentials = QByteArray("admin:s3cret").toBase64();
    EXPECT_EQ(requests[1],
        "GET /cgi-bin/Drover/cfg.cgi?type=getdsver HTTP/1.0\r\n" + HostLine(server) + "Authorization: Basic "
            + credentials + "\r\nUser-Agent: Tarn\r\nAccept: */*\r\n\r\n");
    // Only the reply to the answered request counts.
    EXPECT_EQ(header, QStringLiteral("HTTP/1.0 200 OK\r\nX-Step: second\r\n\r\n"));
    EXPECT_EQ(body, QStringLiteral("<result>success</result>"));
}

TEST(Authentication, FormPostIsSentAgainWithTheAccount)
{
    BasicAuthMemory::ForgetAll();
    RawHttpServer server;
    ASSERT_TRUE(server.Start({
        RawHttpServer::Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Drover\"\r\n\r\n"),
        RawHttpServer::Send(kOkHeader + "<result>success</result>"),
    }));
    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QStringLiteral("admin"), QStringLiteral("pw")), 0);
    client.AddFormField(QStringLiteral("url"), QStringLiteral("ftp://h/f"));
    ASSERT_EQ(client.SendPostForm(QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn")), 0);
    QString header;
    ASSERT_EQ(client.QueryRawHeaders(header), 0);
    EXPECT_TRUE(header.startsWith(QStringLiteral("HTTP/1.0 200 OK\r\n")));

    const std::vector<QByteArray> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].contains("Authorization"));
    EXPECT_TRUE(
        requests[1].contains("\r\nAuthorization: Basic " + QByteArray("admin:pw").toBase64() + "\r\n"));
    // Both the first request and the repeat carry the form body, so the fields survive until the
    // challenge is answered.
    for (const QByteArray& request : requests)
        EXPECT_TRUE(request.endsWith("\r\n\r\nurl=ftp%3A%2F%2Fh%2Ff"));
}

// The server goes away between the challenge and the answered request: that request
// failed, which is no refusal of the account (the challenge's 401 must not come back).
TEST(Authentication, AnsweredRequestWithoutReplyFailsTheSendStep)
{
    BasicAuthMemory::ForgetAll();
    RawHttpServer server;
    ASSERT_TRUE(server.Start({
        RawHttpServer::Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Drover\"\r\n"
                            "Content-Length: 12\r\n\r\nlogin first!"),
        RawHttpServer::Send(QByteArray()), // closed without a word
    }));
    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QStringLiteral("admin"), QStringLiteral("pw")), 0);
    // The second connection closes without a reply. SendGet then fails with
    // kErrorInvalidServerResponse instead of handing back the earlier 401, and the header stays
    // empty.
    EXPECT_EQ(client.SendGet(QStringLiteral("/x")), CHttpClient::kErrorInvalidServerResponse);
    QString header;
    EXPECT_EQ(client.QueryRawHeaders(header), CHttpClient::kErrorInvalidServerResponse);
    EXPECT_TRUE(header.isEmpty());
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(Authentication, BasicGoesUpFrontUntilTheServerChallengesAgain)
{
    BasicAuthMemory::ForgetAll();
    // A Basic challenge and a Digest challenge; the Digest one carries a nonce and a qop.
    const QByteArray basic = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Drover\"\r\n\r\n";
    const QByteArray digest = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"Drover\", "
                              "nonce=\"5f1e7a\", qop=\"auth\"\r\n\r\n";
    RawHttpServer server;
    ASSERT_TRUE(server.Start({
        RawHttpServer::Send(basic), // first exchange, without credentials
        RawHttpServer::Send(kOkHeader + "one"), // its answer with Basic
        RawHttpServer::Send(kOkHeader + "two"), // second exchange: the account up front
        RawHttpServer::Send(digest), // third exchange: the account up front is refused
        RawHttpServer::Send(digest), // the exchange again, without credentials
        RawHttpServer::Send(kOkHeader + "three"), // the Digest answer
        RawHttpServer::Send(digest), // fourth exchange: nothing up front any more
        RawHttpServer::Send(kOkHeader + "four"),
    }));
    // Each exchange with a client of its own, as every probe and command has.
    auto exchange = [&] {
        CHttpClient client;
        EXPECT_EQ(
            client.Connect(kLocalhost, server.Port(), QStringLiteral("admin"), QStringLiteral("pw")), 0);
        EXPECT_EQ(client.SendGet(QStringLiteral("/x")), 0);
        QString header, body;
        EXPECT_EQ(client.QueryRawHeaders(header), 0);
        EXPECT_TRUE(header.startsWith(QStringLiteral("HTTP/1.0 200 OK\r\n"))) << header.toStdString();
        EXPECT_EQ(client.ReadReply(body), 0);
        return body;
    };
    // Trace: exchange one meets a Basic challenge and answers it. Two sends Basic up front and
    // succeeds at once. Three sends Basic up front, meets a Digest challenge, tries again bare,
    // meets it again and answers with Digest. Four sends nothing up front and answers the Digest
    // challenge. That makes eight requests.
    EXPECT_EQ(exchange(), QStringLiteral("one"));
    EXPECT_EQ(exchange(), QStringLiteral("two"));
    EXPECT_EQ(exchange(), QStringLiteral("three"));
    EXPECT_EQ(exchange(), QStringLiteral("four"));

    const std::vector<QByteArray> requests = server.Requests();
    ASSERT_EQ(requests.size(), 8u);
    const QByteArray basicLine = "\r\nAuthorization: Basic " + QByteArray("admin:pw").toBase64() + "\r\n";
    // One entry per request in the order of the trace; nullptr means no Authorization line at all.
    const char* const expected[]
        = { nullptr, "basic", "basic", "basic", nullptr, "digest", nullptr, "digest" };
    for (size_t i = 0; i < requests.size(); ++i) {
        const QByteArray& r = requests[i];
        if (!expected[i])
            EXPECT_FALSE(r.contains("Authorization")) << i << ": " << r.toStdString();
        else if (qstrcmp(expected[i], "basic") == 0)
            EXPECT_TRUE(r.contains(basicLine)) << i << ": " << r.toStdString();
        else
            EXPECT_TRUE(r.contains("\r\nAuthorization: Digest username=\"admin\""))
                << i << ": " << r.toStdString();
    }
}

// With no account there is nothing to answer with, so the 401 comes back to the caller after a
// single request.
TEST(Authentication, WithoutAccountTheChallengeComesBack)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Drover\"\r\n\r\n") }));
    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
    ASSERT_EQ(client.SendGet(QStringLiteral("/x")), 0);
    QString header;
    ASSERT_EQ(client.QueryRawHeaders(header), 0);
    HttpStatusLine status;
    // ParseStatusLine reads the status code out of the raw header block.
    ASSERT_TRUE(CHttpClient::ParseStatusLine(header, status));
    EXPECT_EQ(status.nStatus, 401);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(LongReply, ComesBackWholeWithCharacterSplitAcrossReads)
{
    // The first part ends inside the three bytes of U+4E2D; the rest follows later,
    // so the client certainly receives the character in two pieces.
    const QByteArray first = QByteArray(31998, 'a') + "\xE4";
    const QByteArray second = QByteArray("\xB8\xAD") + QByteArray(20000, 'b') + "\xC3\xA9";
    RawHttpServer server;
    ASSERT_TRUE(server.Start(
        { RawHttpServer::Reply { { { "HTTP/1.0 200 OK\r\n\r\n" + first, 0 }, { second, 100 } } } }));

    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
    ASSERT_EQ(client.SendGet(QStringLiteral("/list")), 0);
    QString body;
    ASSERT_EQ(client.ReadReply(body), 0);
    const QString expected
        = QString(31998, QLatin1Char('a')) + QChar(0x4E2D) + QString(20000, QLatin1Char('b')) + QChar(0xE9);
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_EQ(body, expected);
}

TEST(LongReply, ReplyBeyondTheLimitIsRefusedAtTheBodyStep)
{
    RawHttpServer server;
    // (64 << 20) + 1 is 67108865 bytes, one more than 64 MiB of body.
    ASSERT_TRUE(
        server.Start({ RawHttpServer::Send("HTTP/1.0 200 OK\r\n\r\n" + QByteArray((64 << 20) + 1, 'x')) }));
    CHttpClient client;
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
    ASSERT_EQ(client.SendGet(QStringLiteral("/list")), 0);
    QString header, body;
    EXPECT_EQ(client.QueryRawHeaders(header), 0);
    // The header still reads. Only ReadReply fails, with kErrorNotEnoughMemory, and it leaves the
    // body empty.
    EXPECT_EQ(client.ReadReply(body), CHttpClient::kErrorNotEnoughMemory);
    EXPECT_TRUE(body.isEmpty());
}

// A reply header block of kMaxHeaderBytes (as stored: every line with its CR LF,
// the empty line included) and a body of kMaxReplyBytes are taken whole; one byte
// more of either is refused, each in its own step.
TEST(LongReply, HeaderAndBodyAreTakenUpToTheirCaps)
{
    // Builds a header block of exactly size bytes: the 24-byte head, size - 28 pad bytes, and CR
    // LF CR LF. For size 100 that is 24 + 72 + 4.
    const auto header = [](qsizetype size) {
        const QByteArray head = "HTTP/1.0 200 OK\r\nX-Pad: ";
        return head + QByteArray(size - head.size() - 4, 'p') + "\r\n\r\n";
    };
    const struct {
        const char* name;
        QByteArray reply;
        int sendCode;
        qsizetype bodySize;
    } cases[] = {
        { "header at the cap", header(CHttpClient::kMaxHeaderBytes) + "ok", 0, 2 },
        { "header one byte over", header(CHttpClient::kMaxHeaderBytes + 1) + "ok",
            CHttpClient::kErrorInvalidServerResponse, 0 },
        { "body at the cap", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(CHttpClient::kMaxReplyBytes, 'x'), 0,
            CHttpClient::kMaxReplyBytes },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server;
        ASSERT_TRUE(server.Start({ RawHttpServer::Send(c.reply) }));
        CHttpClient client;
        ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
        ASSERT_EQ(client.SendGet(QStringLiteral("/list")), c.sendCode);
        // When the send fails, the reading steps are not checked for that case.
        if (c.sendCode != 0)
            continue;
        QString header, body;
        EXPECT_EQ(client.QueryRawHeaders(header), 0);
        EXPECT_EQ(client.ReadReply(body), 0);
        EXPECT_EQ(body.size(), c.bodySize);
    }
}

// Expected results for the three steps; the header and body codes apply only when the send
// succeeded.
struct FailureCase {
    const char* name;
    RawHttpServer::Reply reply;
    int sendCode; // expected from SendGet
    int headerCode; // expected from QueryRawHeaders when SendGet succeeded
    int bodyCode; // expected from ReadReply when SendGet succeeded
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class StepFailureTest : public ::testing::TestWithParam<FailureCase> { };

TEST_P(StepFailureTest, FailsInTheRightStep)
{
    const FailureCase& c = GetParam();
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ c.reply }));
    CHttpClient client;
    // The first limit (60 s) bounds connecting and the second (1 s) bounds waiting for data, so
    // the silent and stalling servers fail within a second.
    client.SetTimeouts(std::chrono::seconds(60), std::chrono::seconds(1));
    ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
    const int sent = client.SendGet(QStringLiteral("/x"));
    EXPECT_EQ(sent, c.sendCode);
    QString header, body;
    // After a failed send the later steps repeat its failure.
    EXPECT_EQ(client.QueryRawHeaders(header), sent ? sent : c.headerCode);
    EXPECT_EQ(client.ReadReply(body), sent ? sent : c.bodyCode);
    client.CloseHandles();
    server.Stop();
}

// Closing without a reply, sending no status line, or cutting the header short fails at send with
// kErrorInvalidServerResponse, and a silent server fails there with kErrorTimeout. A body shorter
// than its Content-Length fails only at ReadReply with kErrorConnectionAborted; one that stalls
// fails there with kErrorTimeout.
INSTANTIATE_TEST_SUITE_P(Table, StepFailureTest,
    ::testing::Values(FailureCase { "closed_without_reply", RawHttpServer::Send(QByteArray()),
                          CHttpClient::kErrorInvalidServerResponse, 0, 0 },
        FailureCase { "no_status_line", RawHttpServer::Send("hello\r\n\r\n"),
            CHttpClient::kErrorInvalidServerResponse, 0, 0 },
        FailureCase { "silent_server_times_out", RawHttpServer::Hang(), CHttpClient::kErrorTimeout, 0, 0 },
        FailureCase { "header_cut_short", RawHttpServer::Send("HTTP/1.0 200 OK\r\nContent-Ty"),
            CHttpClient::kErrorInvalidServerResponse, 0, 0 },
        FailureCase { "body_cut_short",
            RawHttpServer::Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this"), 0, 0,
            CHttpClient::kErrorConnectionAborted },
        FailureCase { "body_stalls",
            RawHttpServer::Hang("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nsome"), 0, 0,
            CHttpClient::kErrorTimeout }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connection, RefusedConnectionFailsAtSendNotAtConnect)
{
    const quint16 port = testsupport::FreeTcpPort(); // nobody listens there
    ASSERT_NE(port, 0);
    CHttpClient client;
    // Connect returns 0 although nobody listens. The refusal shows up at SendGet and repeats at
    // the next step.
    EXPECT_EQ(client.Connect(kLocalhost, port, QStringLiteral("admin"), QString()), 0);
    EXPECT_EQ(client.SendGet(QStringLiteral("/x")), CHttpClient::kErrorCannotConnect);
    QString text;
    EXPECT_EQ(client.QueryRawHeaders(text), CHttpClient::kErrorCannotConnect);
}

TEST(Connection, ServerNameCannotSmuggleUrlParts)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader) }));
    const QByteArray port = QByteArray::number(server.Port());
    // Each name holds user info, a path and query, or a blank followed by the port. Each is
    // refused at send as an unresolvable name, and the server sees no request.
    for (const QString& name : { QStringLiteral("user@127.0.0.1"), QStringLiteral("127.0.0.1/x?"),
             QStringLiteral("127.0.0.1 ") + QString::fromLatin1(port) }) {
        CHttpClient client;
        ASSERT_EQ(client.Connect(name, server.Port(), QString(), QString()), 0) << name.toStdString();
        EXPECT_EQ(client.SendGet(QStringLiteral("/x")), CHttpClient::kErrorNameNotResolved)
            << name.toStdString();
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST(Connection, UnansweredConnectTimesOut)
{
    // A listener whose accept queue is full drops further connection attempts, so
    // the client's connect gets no answer at all.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of 0, and nothing ever accepts, so the queue fills after a few attempts.
    ASSERT_EQ(listen(listener, 0), 0);
    // bind used port 0, so the port the kernel picked is read back here.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    // Non-blocking, so each connect returns at once and just takes a place in the queue; their
    // results are not checked.
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }

    CHttpClient client;
    // 300 ms for the connect and 30 s for data, so only the connect limit can end this request
    // soon.
    client.SetTimeouts(std::chrono::milliseconds(300), std::chrono::seconds(30));
    ASSERT_EQ(client.Connect(kLocalhost, ntohs(address.sin_port), QString(), QString()), 0);
    EXPECT_EQ(client.SendGet(QStringLiteral("/x")), CHttpClient::kErrorTimeout);
    for (int fd : fillers)
        close(fd);
    close(listener);
}

TEST(Connection, ClientCanBeConnectedAgainAfterClosing)
{
    RawHttpServer server;
    ASSERT_TRUE(
        server.Start({ RawHttpServer::Send(kOkHeader + "one"), RawHttpServer::Send(kOkHeader + "two") }));
    CHttpClient client;
    for (const char* expected : { "one", "two" }) {
        ASSERT_EQ(client.Connect(kLocalhost, server.Port(), QString(), QString()), 0);
        ASSERT_EQ(client.SendGet(QStringLiteral("/x")), 0);
        QString body;
        ASSERT_EQ(client.ReadReply(body), 0);
        EXPECT_EQ(body, QString::fromLatin1(expected));
        // After CloseHandles, the same client connects again and gets the second scripted reply.
        client.CloseHandles();
    }
}

struct AbortCase {
    const char* name;
    // Bytes the server sends before it falls silent: nothing at all, or a header and part of a
    // body.
    QByteArray sentBeforeSilence;
};

void PrintTo(const AbortCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbortTest : public ::testing::TestWithParam<AbortCase> { };

TEST_P(AbortTest, CloseHandlesFromAnotherThreadEndsBlockedSend)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Hang(GetParam().sentBeforeSilence) }));

    CHttpClient client; // default time-outs: only the abort can end the request soon
    struct Steps {
        int send = -1, header = -1, body = -1;
    };
    // The client is used by the worker; the test thread only calls CloseHandles,
    // which is the one call that may come from another thread.
    std::future<Steps> worker = std::async(std::launch::async, [&client, &server] {
        Steps steps;
        // If Connect fails, every step stays -1 and the expectations below fail.
        if (client.Connect(kLocalhost, server.Port(), QString(), QString()) != 0)
            return steps;
        steps.send = client.SendGet(QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=run"));
        QString text;
        steps.header = client.QueryRawHeaders(text);
        steps.body = client.ReadReply(text);
        return steps;
    });
    // The abort waits until the server holds the request, so it falls inside SendGet.
    ASSERT_TRUE(server.WaitForRequests(1));
    if (!GetParam().sentBeforeSilence.isEmpty())
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the header arrive
    EXPECT_TRUE(client.CloseHandles());

    // Only a guard against hanging; the idle time-out would take 30 s.
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const Steps steps = worker.get();
    // The blocked send reports cancellation. The later steps find no handles left and report
    // kErrorInvalidHandle.
    EXPECT_EQ(steps.send, CHttpClient::kErrorOperationCancelled);
    EXPECT_EQ(steps.header, CHttpClient::kErrorInvalidHandle);
    EXPECT_EQ(steps.body, CHttpClient::kErrorInvalidHandle);
    EXPECT_TRUE(client.CloseHandles()); // nothing left; must not release anything twice
}

INSTANTIATE_TEST_SUITE_P(Table, AbortTest,
    ::testing::Values(AbortCase { "waiting_for_header", QByteArray() },
        AbortCase { "waiting_for_body", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Abort, CloseHandlesRacingWithRequestsNeverBreaksTheClient)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));
    CHttpClient client;
    std::atomic<bool> done { false };
    // Worker: back-to-back requests. Test thread: CloseHandles at random moments.
    // Every step must end with success or one of the two abort results.
    std::future<int> worker = std::async(std::launch::async, [&] {
        int unexpected = 0;
        for (int i = 0; i < 100; ++i) {
            // Each round connects, sends and reads, and any step may find its handles closed by
            // the other thread.
            const int connected = client.Connect(kLocalhost, server.Port(), QString(), QString());
            const int sent = client.SendGet(QStringLiteral("/x"));
            QString text;
            const int read = client.ReadReply(text);
            // Only 0, kErrorInvalidHandle and kErrorOperationCancelled are allowed. A read that
            // succeeds must also carry the whole reply, so an abort may cut a request short but
            // never leave a wrong body.
            for (int code : { connected, sent, read }) {
                if (code != 0 && code != CHttpClient::kErrorInvalidHandle
                    && code != CHttpClient::kErrorOperationCancelled)
                    ++unexpected;
            }
            if (read == 0 && text != QStringLiteral("<result>success</result>"))
                ++unexpected;
            client.CloseHandles();
        }
        done = true;
        return unexpected;
    });
    // Keeps aborting every 300 microseconds until the worker has finished its 100 rounds.
    while (!done) {
        client.CloseHandles();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // 60 s is only a guard against hanging.
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(worker.get(), 0);
}

} // namespace

// The standard request sequence: outcome and standard log lines per failing step.
#include "net/CgiRequest.h"
#include "RawHttpServer.h"
#include "base/XMLLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Reply head sent before each XML body; the blank line ends the header block.
const QByteArray kOkHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";
// Arbitrary caller line; the test checks that it comes back, as text, in the log entry's line
// field.
constexpr int kCallerLine = 4242;

// Account and server name used by every case; the name shows up in the log lines as server[NAS-1].
ServerEndpoint Endpoint(quint16 port)
{
    ServerEndpoint server;
    server.address = QStringLiteral("127.0.0.1");
    server.port = port;
    server.user = QStringLiteral("admin");
    server.password = QStringLiteral("pw");
    server.serverName = QStringLiteral("NAS-1");
    return server;
}

struct SequenceCase {
    const char* name;
    std::vector<RawHttpServer::Reply> replies; // empty: nobody listens on the port
    QString address; // empty: 127.0.0.1
    // Which steps may write a log line. Steps2To6 still logs a failed status but leaves a failed
    // result check unlogged, and None logs nothing.
    CgiLogLines lines;
    // The step expected to fail; CgiStep::None means the whole sequence succeeded.
    CgiStep step;
    // Expected client error code. It is 0 when the failure lies in the reply itself, at the status
    // or result step.
    int code;
    int httpStatus;
    const char* logLine; // nullptr: nothing logged
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SequenceTest : public ::testing::TestWithParam<SequenceCase> { };

TEST_P(SequenceTest, ReportsFailingStepAndItsLogLine)
{
    const SequenceCase& c = GetParam();
    RawHttpServer server;
    // A free port that nobody listens on is the default, so an empty replies list yields a refused
    // connection.
    ServerEndpoint endpoint = Endpoint(testsupport::FreeTcpPort());
    if (!c.replies.empty()) {
        ASSERT_TRUE(server.Start(c.replies));
        endpoint.port = server.Port();
    }
    if (!c.address.isNull())
        endpoint.address = c.address;

    CXMLLog log;
    CgiRequest request;
    request.objectPath
        = QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=pause&task_index=3");
    // The log context carries the log, the source name, the caller line and which steps may log.
    const CgiOutcome out
        = RunCgiRequest(endpoint, request, { &log, QStringLiteral("MainFrm"), kCallerLine, c.lines });

    EXPECT_EQ(out.step, c.step);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.httpStatus, c.httpStatus);
    // Succeeded must be true exactly when no step failed.
    EXPECT_EQ(out.Succeeded(), c.step == CgiStep::None);
    // With no expected line, the log must stay empty even though a step failed.
    if (!c.logLine) {
        EXPECT_EQ(log.QueuedCount(), 0);
        return;
    }
    // The failing step writes exactly one entry, of type 'E', with the caller's source and line.
    ASSERT_EQ(log.QueuedCount(), 1);
    const CXMLLog::Entry* entry = log.QueuedAt(0);
    EXPECT_EQ(entry->message, QString::fromUtf8(c.logLine));
    EXPECT_EQ(entry->source, QStringLiteral("MainFrm"));
    EXPECT_EQ(entry->line, QString::number(kCallerLine));
    EXPECT_EQ(entry->type, 'E');
}

// A well-formed reply without any result tag.
const QByteArray kNoResult = "<reply><value>x</value></reply>";

// Each case gives its name, replies, address, log lines, failing step, code, HTTP status and log
// line. connection_refused fails at Send, not Connect, because the connection is first tried when
// sending. result_in_other_letter_case shows that the result tag and its value must match in exact
// case. The last lambda names each instance after its case, for example
// Table/SequenceTest.ReportsFailingStepAndItsLogLine/not_found.
INSTANTIATE_TEST_SUITE_P(Table, SequenceTest,
    ::testing::Values(
        SequenceCase { "success", { RawHttpServer::Send(kOkHeader + "<result>success</result>") }, {},
            CgiLogLines::Steps2To7, CgiStep::None, 0, 200, nullptr },
        SequenceCase { "no_server_address", {}, QStringLiteral(""), CgiLogLines::Steps2To7, CgiStep::Connect,
            CHttpClient::kErrorInvalidParameter, 0, "Connect to server[NAS-1] failed." },
        SequenceCase { "connection_refused", {}, {}, CgiLogLines::Steps2To7, CgiStep::Send,
            CHttpClient::kErrorCannotConnect, 0, "Request to server[NAS-1] failed." },
        SequenceCase { "not_found", { RawHttpServer::Send("HTTP/1.0 404 Not Found\r\n\r\nnothing here") }, {},
            CgiLogLines::Steps2To7, CgiStep::Status, 0, 404, "Paser HTTP header failed." },
        SequenceCase { "challenge_without_answer",
            { RawHttpServer::Send(
                "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n") },
            {}, CgiLogLines::Steps2To7, CgiStep::Status, 0, 401, "Paser HTTP header failed." },
        SequenceCase { "body_cut_short",
            { RawHttpServer::Send("HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n<result>succ") }, {},
            CgiLogLines::Steps2To7, CgiStep::ReadBody, CHttpClient::kErrorConnectionAborted, 200,
            "Response to server[NAS-1] failed." },
        SequenceCase { "result_missing", { RawHttpServer::Send(kOkHeader + kNoResult) }, {},
            CgiLogLines::Steps2To7, CgiStep::Result, 0, 200,
            "Wrong XML format[XML = <reply><value>x</value></reply>]." },
        SequenceCase { "result_in_other_letter_case",
            { RawHttpServer::Send(kOkHeader + "<Result>Success</Result>") }, {}, CgiLogLines::Steps2To7,
            CgiStep::Result, 0, 200, "Wrong XML format[XML = <Result>Success</Result>]." },
        SequenceCase { "result_missing_not_logged_in_short_mode",
            { RawHttpServer::Send(kOkHeader + kNoResult) }, {}, CgiLogLines::Steps2To6, CgiStep::Result, 0,
            200, nullptr },
        SequenceCase { "short_mode_logs_earlier_steps",
            { RawHttpServer::Send("HTTP/1.0 500 Internal Error\r\n\r\n") }, {}, CgiLogLines::Steps2To6,
            CgiStep::Status, 0, 500, "Paser HTTP header failed." },
        SequenceCase { "nothing_logged_without_lines", {}, {}, CgiLogLines::None, CgiStep::Send,
            CHttpClient::kErrorCannotConnect, 0, nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

// A result of failure stops the sequence at the Result step, but the parsed result and the other
// tags stay readable, so the caller can show the server's errcode and errmsg.
TEST(Sequence, RefusalCarriesErrcodeAndErrmsgForTheCaller)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader
        + "<reply><result>failure</result><errcode>8031</errcode><errmsg>Task exists &amp; "
          "runs</errmsg></reply>") }));
    CgiRequest request;
    request.objectPath = QStringLiteral("/cgi-bin/Drover/cfg.cgi?type=getdsver");
    const CgiOutcome out = RunCgiRequest(Endpoint(server.Port()), request);
    EXPECT_EQ(out.step, CgiStep::Result);
    EXPECT_TRUE(out.hasResult);
    EXPECT_EQ(out.result, QStringLiteral("failure"));
    long errcode = 0;
    EXPECT_TRUE(out.TagInt(QStringLiteral("errcode"), errcode));
    EXPECT_EQ(errcode, 8031);
    // Tag returns the text as sent: the &amp; entity is not decoded.
    EXPECT_EQ(out.Tag(QStringLiteral("errmsg")), QStringLiteral("Task exists &amp; runs"));
    // The raw header block is kept on the outcome as well.
    EXPECT_TRUE(out.rawHeader.startsWith(QStringLiteral("HTTP/1.0 200 OK\r\n")));
}

TEST(Sequence, ReplyWithoutResultSucceedsWhenNotChecked)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<value>My NAS</value>") }));
    CgiRequest request;
    request.objectPath
        = QStringLiteral("/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name");
    // With the result check off, a reply lacking a result tag still succeeds, and hasResult stays
    // false.
    request.checkResult = false;
    const CgiOutcome out = RunCgiRequest(Endpoint(server.Port()), request);
    EXPECT_TRUE(out.Succeeded());
    EXPECT_FALSE(out.hasResult);
    EXPECT_EQ(out.Tag(QStringLiteral("value")), QStringLiteral("My NAS"));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(Sequence, FormPostSendsFieldsLastAddedFirst)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));
    CgiRequest request;
    request.objectPath = QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn");
    // Fields are added SaveTo first, then url. The body must list url first, so the fields go out
    // in reverse order of adding.
    request.method = CgiMethod::PostForm;
    request.formFields = { CgiFormField::SaveTo("Public/a_b"),
        CgiFormField::Text(QStringLiteral("url"), QStringLiteral("ftp://h/f")) };
    const CgiOutcome out = RunCgiRequest(Endpoint(server.Port()), request);
    EXPECT_TRUE(out.Succeeded());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].endsWith("\r\n\r\nurl=ftp%3A%2F%2Fh%2Ff&saveto=Public%2Fa%5Fb"));
}

TEST(Sequence, UnreadableUploadFileStopsBeforeSending)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));
    QTemporaryDir dir;
    CXMLLog log;
    CgiRequest request;
    request.objectPath = QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add");
    request.method = CgiMethod::Upload;
    // The path lies in a fresh temporary directory and is never created, so the file cannot be
    // read.
    request.uploadPath = dir.filePath(QStringLiteral("gone.torrent"));
    const CgiOutcome out = RunCgiRequest(Endpoint(server.Port()), request,
        { &log, QStringLiteral("CreateBTDownloadDlg"), 1, CgiLogLines::Steps2To7 });
    // The sequence stops at PrepareUpload: no log line is written even in Steps2To7 mode, and the
    // server receives nothing.
    EXPECT_EQ(out.step, CgiStep::PrepareUpload);
    EXPECT_EQ(log.QueuedCount(), 0);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(Sequence, UploadPathWithAQuoteStopsBeforeSending)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));
    QTemporaryDir dir;
    // The name holds a double quote and a name= fragment. The file is created and readable, so
    // only its name causes the PrepareUpload failure.
    const QString path = dir.filePath(QStringLiteral("x\"; name=\"other.torrent"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("d8:announce0:e");
    }
    CXMLLog log;
    CgiRequest request;
    request.objectPath = QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add");
    request.method = CgiMethod::Upload;
    request.uploadPath = path;
    const CgiOutcome out = RunCgiRequest(Endpoint(server.Port()), request,
        { &log, QStringLiteral("CreateBTDownloadDlg"), 1, CgiLogLines::Steps2To7 });
    EXPECT_EQ(out.step, CgiStep::PrepareUpload);
    EXPECT_EQ(log.QueuedCount(), 0);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(Sequence, UploadSucceeds)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.torrent"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("d8:announce0:e");
    }
    CgiRequest request;
    request.objectPath = QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add");
    request.method = CgiMethod::Upload;
    request.uploadPath = path;
    const CgiOutcome out = RunCgiRequest(Endpoint(server.Port()), request);
    EXPECT_TRUE(out.Succeeded());
    ASSERT_EQ(server.Requests().size(), 1u);
    // The file's bytes must follow a blank line in the body and be followed by the closing
    // boundary.
    EXPECT_TRUE(server.Requests()[0].contains(
        "\r\n\r\nd8:announce0:e\r\n----TARN--MULTI-PARTS-FORM-DATA-BOUNDARY-----\r\n"));
}

TEST(Sequence, CallersClientIsClosedWhenTheOutcomeArrives)
{
    RawHttpServer server;
    ASSERT_TRUE(server.Start({ RawHttpServer::Send(kOkHeader + "<result>success</result>") }));
    CHttpClient client;
    CgiRequest request;
    request.objectPath = QStringLiteral("/x");
    // The caller's own client is passed in. Once RunCgiRequest returns, its handles are already
    // closed, so a later query reports kErrorInvalidHandle.
    const CgiOutcome out = RunCgiRequest(Endpoint(server.Port()), request, CgiLog(), &client);
    EXPECT_TRUE(out.Succeeded());
    QString text;
    EXPECT_EQ(client.QueryRawHeaders(text), CHttpClient::kErrorInvalidHandle);
}

TEST(Sequence, AbortOfCallersClientEndsTheSequenceAtSend)
{
    RawHttpServer server;
    // The server takes the request and never answers, so the worker stays blocked in the send
    // step.
    ASSERT_TRUE(server.Start({ RawHttpServer::Hang() }));
    CHttpClient client;
    CgiRequest request;
    request.objectPath = QStringLiteral("/cgi-bin/Drover/DL_Config_bt.cgi?todo=get");
    request.checkResult = false;
    const ServerEndpoint endpoint = Endpoint(server.Port());
    // A worker thread runs the sequence without a log, as query threads do; the test
    // thread aborts it the way the server list view does.
    std::future<CgiOutcome> worker
        = std::async(std::launch::async, [&] { return RunCgiRequest(endpoint, request, CgiLog(), &client); });
    // The abort comes only once the server holds the request, so it lands while the worker waits
    // in Send.
    ASSERT_TRUE(server.WaitForRequests(1));
    // Closing the caller's client from this thread cuts the sequence short: the blocked send ends
    // with kErrorOperationCancelled, reported at the Send step.
    client.CloseHandles();
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready); // hang guard only
    const CgiOutcome out = worker.get();
    EXPECT_EQ(out.step, CgiStep::Send);
    EXPECT_EQ(out.code, CHttpClient::kErrorOperationCancelled);
}

} // namespace

// The program's own HTTP client and reply readers against the simulator: the
// two sides were written apart, so agreement here means both read the wire
// the same way.
#include "SimFixture.h"

#include "net/BasicAuthMemory.h"
#include "net/HttpClient.h"
#include "net/ReplyReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

using namespace simtest;
using stationsim::Endpoint;
using stationsim::Fault;
using stationsim::ListKind;

namespace {

// sendCode and readCode start at -1 and status at 0, so a step that never ran stays visible; reply
// is filled only after a 200.
struct Outcome {
    int sendCode = -1;
    int status = 0;
    int readCode = -1;
    QString reply;
};

class SimClientRoundTrip : public SimFixture {
protected:
    void SetUp() override
    {
        // Each test meets its servers as a program that has just started: what an
        // earlier test's server (perhaps on the same port) asked for is forgotten.
        BasicAuthMemory::ForgetAll();
        SimFixture::SetUp();
    }

    // One request in the client's order of steps, with the server's account.
    Outcome run(int server, const std::function<int(CHttpClient&)>& send)
    {
        auto cfg = sim.server(server).config();
        return runAs(server, cfg.user, cfg.password, send);
    }

    // The same with the account given.
    Outcome runAs(int server, const std::string& user, const std::string& password,
        const std::function<int(CHttpClient&)>& send)
    {
        // A new client for each exchange, so no CHttpClient state links two calls of runAs.
        CHttpClient client;
        client.SetTimeouts(std::chrono::milliseconds(5000), std::chrono::seconds(5));
        Outcome o;
        // The steps run in order: Connect, the caller's send, the status line from the raw
        // headers, then the body only on 200. Each failure returns the Outcome as far as it got.
        if (client.Connect(
                "127.0.0.1", port(server), QString::fromStdString(user), QString::fromStdString(password))
            != 0)
            return o;
        o.sendCode = send(client);
        if (o.sendCode != 0)
            return o;
        QString header;
        HttpStatusLine line;
        // If the headers cannot be read or parsed, status stays 0 and the body is not read.
        if (client.QueryRawHeaders(header) == 0 && CHttpClient::ParseStatusLine(header, line))
            o.status = line.nStatus;
        if (o.status == 200)
            o.readCode = client.ReadReply(o.reply);
        client.CloseHandles();
        return o;
    }

    Outcome get(int server, const QString& path)
    {
        return run(server, [&](CHttpClient& c) { return c.SendGet(path); });
    }

    static QString tag(const Outcome& o, const char* name)
    {
        QString value;
        // The found flag is dropped; callers only compare the value.
        ReadReplyTag(QString::fromLatin1(name), o.reply, value);
        return value;
    }
};

} // namespace

TEST_F(SimClientRoundTrip, EveryGetTemplateReadsBackThroughTheClient)
{
    struct Case {
        int server;
        const char* path;
        const char* tag;
        const char* value; // nullptr: only present
    };
    // One case per request template the client sends. The tag must be present in the reply and,
    // where value is set, equal to it.
    const Case cases[] = {
        { V00, "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name", "value", "Basalt" },
        { V10, "/cgi-bin/Drover/cfg.cgi?type=getdsver", "Version", "1.0" },
        { V00, "/cgi-bin/Drover/cfg.cgi?type=getdsver", "result", "failure" },
        { V05, "/cgi-bin/Drover/cfg.cgi?type=getdefshare", "name", "Drover" },
        { V00, "/cgi-bin/Drover/cfg.cgi?type=set&section=BTDownload&field=Enable&value=TRUE", "result",
            "success" },
        { V00, "/cgi-bin/Drover/DL_Config_bt.cgi?todo=get", "run_list_job", "2" },
        { V00, "/cgi-bin/Drover/DL_Config_bt.cgi?todo=reset", "result", "success" },
        { V00,
            "/cgi-bin/Drover/"
            "DL_Config_bt.cgi?todo=set&maxnum=3&maxdownrate=0&maxuprate=0&portfrom=6881&portto=6889"
            "&upnpportforward=1",
            "result", "success" },
        { V10,
            "/cgi-bin/Drover/"
            "DL_Config_bt.cgi?todo=set&maxnum=3&overwritelist=0&maxdownrate=0&maxuprate=0&portfrom=1"
            "&portto=2&upnpportforward=0&encrypt=1&schedule=1&s1=0&s2=0&s1_start_hr=0&s1_start_min=0&s1_end_"
            "hr=0"
            "&s1_end_min=0&s2_start_hr=0&s2_start_min=0&s2_end_hr=0&s2_end_min=0",
            "result", "success" },
        { V05,
            "/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=3&maxdownrate=10&maxuprate=0&sharetime=8"
            "&upnpportforward=1",
            "result", "success" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=diagnostic&task_index=0", "errmsg",
            nullptr },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=get_task_share&task_index=1", "saveto",
            "/Drover/iso" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=pause&todo=sstime&task_index=0", "sharetime",
            "12" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=pause&todo=sstime&task_index=0&time=30", "result",
            "success" },
        { V10, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=dht&task_index=0", "DHT", "1" },
        { V10, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=dht&task_index=0&value=0", "result",
            "success" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=up&task_index=1", "result", "success" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=down&task_index=0", "result", "success" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=pause&task_index=0", "result", "success" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=pause&todo=restart&task_index=0", "result",
            "success" },
        { V00, "/cgi-bin/Drover/DL_Task_Option.cgi?status=finish&todo=delete&task_index=0&delete_file=1",
            "result", "success" },
    };
    // ASSERT stops at the first failing case, and the message names its path.
    for (const auto& c : cases) {
        Outcome o = get(c.server, QString::fromLatin1(c.path));
        ASSERT_EQ(o.sendCode, 0) << c.path;
        ASSERT_EQ(o.status, 200) << c.path;
        ASSERT_EQ(o.readCode, 0) << c.path;
        QString value;
        ASSERT_TRUE(ReadReplyTag(QString::fromLatin1(c.tag), o.reply, value)) << c.path;
        if (c.value) {
            EXPECT_EQ(value.toStdString(), c.value) << c.path;
        }
    }
    // task_max_count is read as a number through ReadReplyTagInt; V10 reports 99.
    long limit = 0;
    Outcome status = get(V10, "/cgi-bin/Drover/DL_Config_bt.cgi?todo=get");
    EXPECT_TRUE(ReadReplyTagInt("task_max_count", status.reply, limit));
    EXPECT_EQ(limit, 99);
}

TEST_F(SimClientRoundTrip, ShareListAndTaskLists)
{
    // The third share name is non-ASCII UTF-8 and must come back through the client as the same
    // text.
    sim.server(V00).setShares({ "Drover", "Public", "\xE5\x85\xB1\xE6\x9C\x89" }, "Drover");
    Outcome o = get(V00, "/cgi-bin/Drover/cfg.cgi?type=getsharelist");
    QStringList names;
    QString value;
    // Each call starts searching at the position the previous one returned, and a negative result
    // ends the loop.
    for (int pos = NextNameTag(o.reply, 0, value); pos >= 0; pos = NextNameTag(o.reply, pos, value))
        names << value;
    EXPECT_EQ(names, (QStringList { "Drover", "Public", QString::fromUtf8("\xE5\x85\xB1\xE6\x9C\x89") }));

    Outcome run = get(V00, "/cgi-bin/Drover/Get_DL_List.cgi?status=run");
    EXPECT_EQ(run.readCode, 0);
    // The run list arrives as two lines, the first starting with a quoted task name.
    EXPECT_EQ(run.reply.count('\n'), 2);
    EXPECT_TRUE(run.reply.startsWith("\"Big.Buck.Bunny.torrent\""));
}

TEST_F(SimClientRoundTrip, FormFieldsArriveAsTheyWereTyped)
{
    // The URL mixes CJK, a space, an accented letter and punctuation, and the simulator must
    // decode all of it back to the same text.
    const QString url = QString::fromUtf16(u"http://example.org/\u4E2D\u6587 \u00E9-x_y.iso");
    // saveto is passed as raw UTF-8 bytes and compared byte for byte below.
    const QByteArray saveTo = QString::fromUtf16(u"/Drover/\u65E5\u672C-_").toUtf8();
    sim.server(V00).setShares({ "Drover" }, "Drover");
    Outcome o = run(V00, [&](CHttpClient& c) {
        c.AddSaveToField(saveTo);
        c.AddFormField("url", url);
        c.AddFormField("user", "anon");
        c.AddFormField("pwd", QString::fromUtf16(u"p\u00E4ss"));
        return c.SendPostForm("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn");
    });
    ASSERT_EQ(o.status, 200);
    EXPECT_EQ(tag(o, "result"), "success") << o.reply.toStdString();
    // The added task is the last entry of the run list.
    auto task = sim.server(V00).tasks(ListKind::Run).back();
    EXPECT_EQ(QString::fromStdString(task.name), url);
    EXPECT_EQ(QByteArray::fromStdString(task.saveTo), saveTo);
    EXPECT_EQ(task.sourceUser, "anon");
    EXPECT_EQ(QString::fromStdString(task.sourcePassword), QString::fromUtf16(u"p\u00E4ss"));
}

TEST_F(SimClientRoundTrip, UploadedTorrentAndRefusals)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("movie.torrent");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A minimal torrent with an info length of 5242880 bytes, i.e. 5242880 / 1048576 = 5.0 MB, and
    // the name Movie, which becomes the task name Movie.torrent.
    f.write("d4:infod6:lengthi5242880e4:name5:Movieee");
    f.close();
    auto upload = [&](int server) {
        return run(server, [&](CHttpClient& c) {
            // Returning -2 makes sendCode non-zero, so runAs stops before reading a status.
            if (!c.PrepareUpload(path))
                return -2;
            return c.SendUpload("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add");
        });
    };
    Outcome o = upload(V10);
    ASSERT_EQ(o.status, 200);
    EXPECT_EQ(tag(o, "result"), "success") << o.reply.toStdString();
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).back().name, "Movie.torrent");
    EXPECT_DOUBLE_EQ(sim.server(V10).tasks(ListKind::Run).back().sizeMB, 5.0);

    // The same torrent uploaded again is refused with errcode 8031 inside a 200 reply, since the
    // body is read only on 200.
    o = upload(V10);
    long code = 0;
    EXPECT_TRUE(ReadReplyTagInt("errcode", o.reply, code));
    EXPECT_EQ(code, 8031);

    // With V05's task limit set to 4, the upload is refused with errcode 901 and a non-empty
    // errmsg.
    sim.server(V05).setTaskMaxCount(4);
    o = upload(V05);
    EXPECT_TRUE(ReadReplyTagInt("errcode", o.reply, code));
    EXPECT_EQ(code, 901);
    EXPECT_FALSE(tag(o, "errmsg").isEmpty());
}

TEST_F(SimClientRoundTrip, ClientSeesTheFaults)
{
    auto server = sim.server(V10);
    server.setFault(Endpoint::ListRun, Fault::closeMidBody());
    Outcome cut = get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run");
    EXPECT_EQ(cut.status, 200);
    EXPECT_NE(cut.readCode, 0) << "a body cut short fails the body step";

    server.setFault(Endpoint::ListRun, Fault::httpStatus(500));
    // With a non-200 status the body is never read, so only the status is compared.
    EXPECT_EQ(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").status, 500);

    server.clearFaults();
    ASSERT_TRUE(server.switchOff());
    // Either Connect fails, leaving sendCode at -1, or the send fails; both are non-zero.
    EXPECT_NE(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").sendCode, 0);
    ASSERT_TRUE(server.switchOn());
    EXPECT_EQ(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").status, 200);
}

TEST_F(SimClientRoundTrip, ClientAnswersTheChallengeOnce)
{
    auto server = sim.server(V00);
    // Cleared so the log holds only this exchange's requests.
    server.clearRequestLog();
    Outcome o = get(V00, "/cgi-bin/Drover/cfg.cgi?type=getdefshare");
    EXPECT_EQ(o.status, 200);
    auto log = server.requestLog();
    // The first request goes without credentials and is challenged, and the client repeats it
    // exactly once with the account.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].status, 401);
    EXPECT_EQ(log[1].status, 200);
    for (const auto& rec : log) {
        // Both requests must use the same HTTP/1.0 request line, User-Agent and Accept headers.
        const std::string line = "GET /cgi-bin/Drover/cfg.cgi?type=getdefshare HTTP/1.0\r\n";
        EXPECT_EQ(rec.raw.compare(0, line.size(), line), 0) << rec.raw;
        EXPECT_NE(rec.raw.find("\r\nUser-Agent: Tarn\r\n"), std::string::npos);
        EXPECT_NE(rec.raw.find("\r\nAccept: */*\r\n"), std::string::npos);
    }
}

TEST_F(SimClientRoundTrip, AfterTheFirstChallengeEveryExchangeIsOneRequestWithTheAccount)
{
    auto server = sim.server(V00);
    server.clearRequestLog();
    const QString path = QStringLiteral("/cgi-bin/Drover/DL_Config_bt.cgi?todo=get");
    constexpr size_t kExchanges = 6;
    // Each exchange with a client of its own, as every probe and command has.
    for (size_t i = 0; i < kExchanges; ++i)
        EXPECT_EQ(get(V00, path).status, 200) << "exchange " << i;

    // Half the requests: two for the first exchange, one for each later one, and
    // no 401 after the first.
    const auto log = server.requestLog();
    // 6 exchanges give 6 + 1 = 7 logged requests.
    ASSERT_EQ(log.size(), kExchanges + 1);
    EXPECT_EQ(log[0].status, 401);
    EXPECT_EQ(log[0].raw.find("Authorization:"), std::string::npos);
    const std::string credentials
        = "\r\nAuthorization: Basic " + QByteArray("admin:s3cret").toBase64().toStdString() + "\r\n";
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].status, 200) << "request " << i;
        EXPECT_NE(log[i].raw.find(credentials), std::string::npos) << log[i].raw;
    }
}

TEST_F(SimClientRoundTrip, RefusedAccountSentUpFrontIsAnsweredLikeANewChallenge)
{
    auto server = sim.server(V00);
    const QString path = QStringLiteral("/cgi-bin/Drover/DL_Config_bt.cgi?todo=get");
    auto getAs = [&](const std::string& password) {
        return runAs(V00, "admin", password, [&](CHttpClient& c) { return c.SendGet(path); });
    };
    ASSERT_EQ(getAs("s3cret").status, 200); // challenged with Basic: remembered

    // The server's password changed. The old account goes up front and is refused;
    // the exchange then runs as the first one did: without credentials, then the
    // answer to the challenge, which is refused too, so the caller sees the 401.
    server.setAccount("admin", "n3w");
    server.clearRequestLog();
    EXPECT_EQ(getAs("s3cret").status, 401);
    auto log = server.requestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].raw.find("Authorization: Basic"), std::string::npos);
    EXPECT_EQ(log[1].raw.find("Authorization:"), std::string::npos);
    EXPECT_NE(log[2].raw.find("Authorization: Basic"), std::string::npos);
    for (const auto& record : log)
        EXPECT_EQ(record.status, 401);

    // The new account (say from the login dialog): the server is met afresh, then
    // the account goes up front again.
    server.clearRequestLog();
    // These two exchanges must leave three log entries: 401 and 200 for the first, then 200 for
    // the second.
    EXPECT_EQ(getAs("n3w").status, 200);
    EXPECT_EQ(getAs("n3w").status, 200);
    log = server.requestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].status, 401);
    EXPECT_EQ(log[1].status, 200);
    EXPECT_EQ(log[2].status, 200);
}

TEST_F(SimClientRoundTrip, ServerWithoutAccountNeverGetsCredentials)
{
    auto server = sim.server(V10); // no account: nothing is challenged
    server.clearRequestLog();
    // The client is given an account, yet three exchanges leave exactly three requests, and none
    // of them carries Authorization, because no 401 is ever seen.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runAs(V10, "admin", "s3cret",
                      [](CHttpClient& c) {
                          return c.SendGet(QStringLiteral("/cgi-bin/Drover/cfg.cgi?type=getdsver"));
                      })
                      .status,
            200);
    const auto log = server.requestLog();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& record : log)
        EXPECT_EQ(record.raw.find("Authorization:"), std::string::npos) << record.raw;
}

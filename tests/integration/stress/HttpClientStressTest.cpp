// CHttpClient::CloseHandles from another thread against every step of a request.
//
// The client's own thread runs requests of every kind the program sends (GET, form
// POST, multipart upload) against the simulator, one step at a time with small
// random pauses between the steps; some replies come late, some break off in the
// body. Another thread (in the program: the GUI thread aborting a query thread's or
// a refresh worker's request) closes the handles at random moments all the while.
// The test runs until an abort has been seen at each step.
#include "StressSupport.h"

#include "net/HttpClient.h"
#include "stationsim/Simulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>

using namespace stresstest;
using stationsim::Endpoint;
using stationsim::Fault;

namespace {

enum class Kind { ListGet, BrokenBodyGet, FormPost, Upload };
enum class Step { Connect, Send, Header, Body };

const char* StepName(Step step)
{
    switch (step) {
    case Step::Connect:
        return "Connect";
    case Step::Send:
        return "Send";
    case Step::Header:
        return "QueryRawHeaders";
    case Step::Body:
        return "ReadReply";
    }
    return "?";
}

// What each step may return while another thread closes the handles at any time:
// success, the handles already gone, or the transfer aborted; the broken body is
// the reply's own fault.
bool Expected(Step step, Kind kind, int code)
{
    if (code == 0 || code == CHttpClient::kErrorInvalidHandle)
        return true;
    switch (step) {
    case Step::Connect:
    case Step::Header:
        return false;
    case Step::Send:
        return code == CHttpClient::kErrorOperationCancelled;
    case Step::Body:
        return kind == Kind::BrokenBodyGet
            && (code == CHttpClient::kErrorConnectionAborted || code == CHttpClient::kErrorConnectionReset);
    }
    return false;
}

// A short pause of random length, so the closer finds the request between any two
// steps as well as inside one.
void Jitter(Dice& dice)
{
    switch (dice.Pick(4)) {
    case 0:
        break;
    case 1:
        std::this_thread::yield();
        break;
    default:
        std::this_thread::sleep_for(std::chrono::microseconds(dice.Pick(300)));
        break;
    }
}

struct Tally {
    std::map<std::pair<Step, int>, int> codes; // (step, code) -> how often
    std::vector<std::string> unexpected;
    int completeReplies = 0;

    int Count(Step step, int code) const
    {
        const auto it = codes.find({ step, code });
        return it == codes.end() ? 0 : it->second;
    }
    // Every step has met a closed client, and a transfer was aborted in flight.
    bool EveryStepHit() const
    {
        return Count(Step::Send, CHttpClient::kErrorOperationCancelled) > 0
            && Count(Step::Send, CHttpClient::kErrorInvalidHandle) > 0
            && Count(Step::Header, CHttpClient::kErrorInvalidHandle) > 0
            && Count(Step::Body, CHttpClient::kErrorInvalidHandle) > 0 && completeReplies >= 10;
    }
};

} // namespace

// Guard: CHttpClient::Impl::mutex with the `transferring` flag (CloseHandles waits
// for a running transfer to leave libcurl before it releases anything; every step
// looks at the handles under the mutex), and the atomic abortRequested.
TEST(HttpClientStress, CloseHandlesFromAnotherThreadAgainstEveryStep)
{
    stationsim::Simulator sim;
    stationsim::ServerConfig config;
    config.name = "Garnet";
    stationsim::TaskSpec task;
    task.name = "http://example.org/stress.iso";
    config.tasks.push_back({ stationsim::ListKind::Run, task });
    const int id = sim.addServer(config);
    ASSERT_GE(id, 0);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    stationsim::ServerHandle server = sim.server(id);
    // Replies that keep the transfer waiting in libcurl for a moment, so closes land
    // inside it; and one that breaks off mid-body.
    server.setFault(Endpoint::ListRun, Fault::delay(2));
    server.setFault(Endpoint::AddUrl, Fault::delay(1));
    server.setFault(Endpoint::AddTorrent, Fault::delay(1));
    server.setFault(Endpoint::ConfigGet, Fault::closeMidBody());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString torrent = dir.filePath(QStringLiteral("stress.torrent"));
    {
        QFile file(torrent);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("d4:infod4:name6:stress12:piece lengthi16384eee");
    }

    CHttpClient client;
    std::atomic<bool> stop { false };
    std::atomic<bool> enough { false };
    Tally tally;
    // The client's own thread.
    std::thread requester([&] {
        Dice dice(3);
        const auto note = [&](Step step, Kind kind, int code) {
            ++tally.codes[{ step, code }];
            if (!Expected(step, kind, code))
                tally.unexpected.push_back(std::string(StepName(step)) + " returned " + std::to_string(code));
            return code;
        };
        while (!stop.load()) {
            const Kind kind = static_cast<Kind>(dice.Pick(4));
            note(Step::Connect, kind, client.Connect(QStringLiteral("127.0.0.1"), server.port(), {}, {}));
            Jitter(dice);
            int sent = 0;
            switch (kind) {
            case Kind::ListGet:
                sent = client.SendGet(QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=run"));
                break;
            case Kind::BrokenBodyGet:
                sent = client.SendGet(QStringLiteral("/cgi-bin/Drover/DL_Config_bt.cgi?todo=get"));
                break;
            case Kind::FormPost:
                // A post that finds the handles closed keeps its fields for the next
                // one; a longer form gets a reply all the same.
                client.AddFormField(QStringLiteral("url"), QStringLiteral("http://example.org/new.iso"));
                client.AddSaveToField(QByteArray("/Drover"));
                sent
                    = client.SendPostForm(QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn"));
                break;
            case Kind::Upload:
                if (!client.PrepareUpload(torrent)) {
                    tally.unexpected.push_back("PrepareUpload failed");
                    continue;
                }
                Jitter(dice);
                sent = client.SendUpload(QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?todo=add"));
                break;
            }
            note(Step::Send, kind, sent);
            Jitter(dice);
            QString header;
            const int headerCode = note(Step::Header, kind, client.QueryRawHeaders(header));
            HttpStatusLine status;
            if (headerCode == 0 && (!CHttpClient::ParseStatusLine(header, status) || status.nStatus != 200))
                tally.unexpected.push_back("a header that is not 200 OK: " + header.toStdString());
            Jitter(dice);
            QString body;
            if (note(Step::Body, kind, client.ReadReply(body)) == 0) {
                // A reply that came through whole is the right one.
                const bool right = kind == Kind::ListGet ? body.contains(QStringLiteral("stress.iso"))
                                                         : body.contains(QStringLiteral("<result>"));
                if (right)
                    ++tally.completeReplies;
                else
                    tally.unexpected.push_back("wrong reply: " + body.left(200).toStdString());
            }
            Jitter(dice);
            client.CloseHandles();
            if (tally.EveryStepHit())
                enough = true;
        }
    });

    // The other thread: closes at random moments, as the GUI thread aborts a request.
    Dice dice(5);
    int closes = 0;
    const Budget budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(10000));
    while (budget.KeepGoing(enough.load())) {
        EXPECT_TRUE(client.CloseHandles());
        ++closes;
        // Mostly soon, now and then late enough for whole requests to come through.
        const int pause = dice.OneIn(3) ? 2000 + dice.Pick(10000) : 100 + dice.Pick(1500);
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
    stop = true;
    requester.join();

    EXPECT_TRUE(tally.unexpected.empty()) << tally.unexpected.front();
    EXPECT_TRUE(tally.EveryStepHit())
        << "complete replies " << tally.completeReplies << ", aborted sends "
        << tally.Count(Step::Send, CHttpClient::kErrorOperationCancelled) << ", closed before send "
        << tally.Count(Step::Send, CHttpClient::kErrorInvalidHandle) << ", before header "
        << tally.Count(Step::Header, CHttpClient::kErrorInvalidHandle) << ", before body "
        << tally.Count(Step::Body, CHttpClient::kErrorInvalidHandle) << " after " << closes << " closes";
    // Closed at last by both threads, the client holds nothing and stays usable.
    EXPECT_TRUE(client.CloseHandles());
    ASSERT_EQ(client.Connect(QStringLiteral("127.0.0.1"), server.port(), {}, {}), 0);
    ASSERT_EQ(client.SendGet(QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=run")), 0);
    QString body;
    ASSERT_EQ(client.ReadReply(body), 0);
    EXPECT_TRUE(body.contains(QStringLiteral("stress.iso")));
}

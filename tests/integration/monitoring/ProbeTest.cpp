// The probe steps of a query thread, run directly against the station simulator
// with a sink that records what the thread would tell the view.
#include "SimSupport.h"

#include "base/WindowMessages.h"
#include "servers/RemoteSite.h"
#include "servers/ServerQueryThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

using namespace monitoringtest;
using stationsim::Endpoint;
using stationsim::Fault;

namespace {

// Records messages; answers the sent message 5794 at once, as the view would.
class RecordingSink : public QueryThreadSink {
public:
    // Runs on the probing thread. It records every message under the lock. For the HTTP status
    // message only, it also sets the block's reply event, so anything waiting on that event is
    // released at once, as a view would release it.
    void Post(const QueryThreadMessage& message) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(message);
        if (message.number == wm::kHttpStatus)
            message.block->replyEvent.Set();
    }
    // Returns a copy taken under the lock, so a test can read the messages while a prober thread
    // may still be posting.
    std::vector<QueryThreadMessage> Messages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }

private:
    // Guards m_messages between the probing thread that posts and the test thread that reads.
    std::mutex m_lock;
    std::vector<QueryThreadMessage> m_messages;
};

// Fixture with one simulated server named Garnet, at version 1.0 and with default share Public.
// The record points at it on the loopback address, and the block ties record, sink and a new HTTP
// client together for each probe.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stationsim::ServerConfig config;
        config.name = "Garnet";
        config.version = "1.0";
        config.defaultShare = "Public";
        // addServer gives a negative id when it fails, and the assertion ends SetUp, so no test
        // runs against a server that does not exist.
        m_id = m_sim.addServer(config);
        ASSERT_GE(m_id, 0);
        StartSimulator(m_sim);

        m_record.SetAddress(QStringLiteral("127.0.0.1"));
        // The port is read only after the simulator has been started.
        m_record.port = Server().port();
        m_block.record = &m_record;
        m_block.view = &m_sink;
        // Each test gets its own client; the stop test closes this client's handles from the test
        // thread while the probe uses it.
        m_block.client = std::make_unique<CHttpClient>();
    }

    // Looks the handle up anew on each call, by the id kept from SetUp.
    stationsim::ServerHandle Server() { return m_sim.server(m_id); }

    stationsim::Simulator m_sim;
    int m_id = -1;
    RemoteSite m_record;
    RecordingSink m_sink;
    // The argument passed to every probe function; tests set its stopEvent, and the sink sets its
    // replyEvent.
    QueryCgiThreadArgument m_block;
};

// One status reply case: the flag word before, the canned config reply, and the record fields
// expected after ProbeServiceStatus applies it.
struct StatusCase {
    const char* name;
    uint32_t flagsBefore;
    std::string reply;
    uint32_t flagsAfter;
    int32_t runCountAfter; // the record starts with 2
    int32_t totalAfter; // the record starts with 1
    // The record starts with 0; the cases expect 1 only where the reply has overwrite_list 0.
    int32_t overwriteAfter;
    int32_t limitAfter; // the record starts with 99
};

// Lets gtest print the case name in failure output instead of the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

// Wraps element text in the DL_Config root element that the probes read their answers from.
std::string Reply(const std::string& items)
{
    return "<?xml version=\"1.0\" ?>\n<DL_Config>\n" + items + "</DL_Config>\n";
}

class ServiceStatusTest : public ProbeTest, public ::testing::WithParamInterface<StatusCase> { };

// Every case starts from the same values (run list 2, total 1, limit 99, overwrite 0, failures 3),
// so each expected value shows whether the reply changed that field.
TEST_P(ServiceStatusTest, AppliesTheReplyToTheRecord)
{
    const StatusCase& c = GetParam();
    Server().setFault(Endpoint::ConfigGet, Fault::reply(c.reply));
    m_record.statusFlags = c.flagsBefore;
    m_record.runListTaskCount = 2;
    m_record.SetTotalTaskCount(1);
    m_record.taskLimit = 99;
    m_record.overwriteFlag = 0;
    // Starts at 3 so that the later check of 0 shows an answered status probe resets it.
    m_record.failureCount = 3;

    EXPECT_EQ(ProbeServiceStatus(&m_block), ProbeOutcome::Answered);

    EXPECT_EQ(m_record.statusFlags.load(), c.flagsAfter);
    EXPECT_EQ(m_record.runListTaskCount.load(), c.runCountAfter);
    EXPECT_EQ(m_record.TotalTaskCount(), c.totalAfter);
    EXPECT_EQ(m_record.overwriteFlag.load(), c.overwriteAfter);
    EXPECT_EQ(m_record.taskLimit.load(), c.limitAfter);
    EXPECT_EQ(m_record.failureCount.load(), 0u);
    const auto messages = m_sink.Messages();
    // An answered probe posts exactly one message: the probe result, with param 0 and a pointer to
    // this block.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, wm::kProbeResult);
    EXPECT_EQ(messages[0].param, 0);
    EXPECT_EQ(messages[0].block, &m_block);
}

// Carries every element: enable true, run list 0, total 3, overwrite_list 1 and task maximum 50.
const std::string kFull = "<enable>true</enable><run_list_job>0</run_list_job><total_job>3</total_job>"
                          "<overwrite_list>1</overwrite_list><task_max_count>50</task_max_count>";

// When enable is missing or false, kSiteNotEnabled is added and the run list and total keep 2 and
// 1, while overwrite and limit still apply. When enable contains "true" in any case, run_list_job
// 0 clears the whole flag word. A nonzero run_list_job clears kSiteNotEnabled and adds
// kSiteDownloading, keeping the other bits. A missing run_list_job leaves the flags alone. A
// missing task_max_count gives -1.
INSTANTIATE_TEST_SUITE_P(Replies, ServiceStatusTest,
    ::testing::Values(StatusCase { "RunListZeroIsStandby", kSiteNotEnabled, Reply(kFull), 0, 0, 3, 0, 50 },
        StatusCase { "RunListFiveIsDownloading", kSiteNotEnabled,
            Reply("<enable>TRUE</enable><run_list_job>5</run_list_job><total_job>9</total_job>"
                  "<task_max_count>50</task_max_count>"),
            kSiteDownloading, 5, 9, 0, 50 },
        StatusCase { "RunListZeroClearsTheWholeWord", kSiteNotConfigured | kSiteDownloading | kSiteNotEnabled,
            Reply(kFull), 0, 0, 3, 0, 50 },
        StatusCase { "RunListNonZeroKeepsOtherBits", kSiteNotConfigured,
            Reply("<enable>true</enable><run_list_job>3</run_list_job>"),
            kSiteNotConfigured | kSiteDownloading, 3, 1, 0, -1 },
        StatusCase { "RunListMissingKeepsFlags", kSiteDownloading, Reply("<enable>true</enable>"),
            kSiteDownloading, 2, 1, 0, -1 },
        StatusCase { "TaskMaxCountMissingIsMinusOne", 0,
            Reply("<enable>true</enable><run_list_job>0</run_list_job>"), 0, 0, 1, 0, -1 },
        StatusCase { "OverwriteListZeroSetsOverwriteFlag", 0,
            Reply("<enable>true</enable><run_list_job>0</run_list_job><overwrite_list>0</overwrite_list>"), 0,
            0, 1, 1, -1 },
        StatusCase { "EnableMissingIsNotEnabledAndCountsStay", 0,
            Reply("<run_list_job>5</run_list_job><total_job>9</total_job><overwrite_list>0</overwrite_list>"
                  "<task_max_count>7</task_max_count>"),
            kSiteNotEnabled, 2, 1, 1, 7 },
        StatusCase { "EnableFalseIsNotEnabled", kSiteDownloading,
            Reply("<enable>false</enable><run_list_job>0</run_list_job>"), kSiteDownloading | kSiteNotEnabled,
            2, 1, 0, -1 },
        StatusCase { "EnableContainingTrueCounts", kSiteNotEnabled,
            Reply("<enable> is true </enable><run_list_job>0</run_list_job>"), 0, 0, 1, 0, -1 }),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// Uses the simulator's own reply rather than a canned one. A disabled server yields only
// kSiteNotEnabled; once it is enabled with task maximum -1, the flags clear and the limit reads
// -1.
TEST_F(ProbeTest, StatusProbeOfTheSimulatorsOwnReply)
{
    Server().setEnabled(false);
    m_record.statusFlags = 0;
    m_record.taskLimit = -1;
    ASSERT_EQ(ProbeServiceStatus(&m_block), ProbeOutcome::Answered);
    EXPECT_EQ(m_record.statusFlags.load(), uint32_t(kSiteNotEnabled));

    Server().setEnabled(true);
    Server().setTaskMaxCount(-1);
    ASSERT_EQ(ProbeServiceStatus(&m_block), ProbeOutcome::Answered);
    EXPECT_EQ(m_record.statusFlags.load(), 0u);
    EXPECT_EQ(m_record.taskLimit.load(), -1);
}

TEST_F(ProbeTest, FailedStatusProbePostsTheFailingCallsCode)
{
    // With the server off, the connection fails. The probe reports Failed and posts the client's
    // cannot-connect code as the result param.
    ASSERT_TRUE(Server().switchOff());
    m_record.failureCount = 2;
    EXPECT_EQ(ProbeServiceStatus(&m_block), ProbeOutcome::Failed);
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, wm::kProbeResult);
    EXPECT_EQ(messages[0].param, CHttpClient::kErrorCannotConnect);
    // The view counts failures; the thread leaves the count alone.
    EXPECT_EQ(m_record.failureCount.load(), 2u);
}

TEST_F(ProbeTest, RefusedStatusProbeSendsTheStatusAndNoResult)
{
    // A 404 makes the probe Refused. It posts only the HTTP status message carrying the code,
    // which the sink answers, and leaves the flags as they were.
    Server().setFault(Endpoint::ConfigGet, Fault::httpStatus(404));
    m_record.statusFlags = kSiteDownloading;
    EXPECT_EQ(ProbeServiceStatus(&m_block), ProbeOutcome::Refused);
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, wm::kHttpStatus);
    EXPECT_EQ(messages[0].param, 404);
    EXPECT_EQ(m_record.statusFlags.load(), uint32_t(kSiteDownloading));
}

TEST_F(ProbeTest, StoppedProbeSendsNothing)
{
    // With stop already set, both probes return Stopped without sending anything, as the empty
    // request log shows.
    m_block.stopEvent.Set();
    EXPECT_EQ(ProbeServiceStatus(&m_block), ProbeOutcome::Stopped);
    EXPECT_EQ(ProbeServerName(&m_block), ProbeOutcome::Stopped);
    EXPECT_TRUE(m_sink.Messages().empty());
    EXPECT_TRUE(Server().requestLog().empty());
}

TEST_F(ProbeTest, StopDuringAHangingRequestLeavesAtOnceWithoutReport)
{
    // The hang keeps the request open; polling hangingCount makes the stop happen only once that
    // request is really in flight.
    Server().setFault(Endpoint::ConfigGet, Fault::hang());
    ProbeOutcome outcome = ProbeOutcome::Answered;
    // outcome is written on the prober thread and read only after join.
    std::thread prober([&] { outcome = ProbeServiceStatus(&m_block); });
    while (Server().hangingCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // What StopServerThread does from the GUI thread.
    m_block.stopEvent.Set();
    // Stop is set before the handles are closed; the test expects the interrupted request to end
    // as Stopped with nothing posted, not as Failed.
    m_block.client->CloseHandles();
    prober.join();
    EXPECT_EQ(outcome, ProbeOutcome::Stopped);
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(ProbeTest, ServerNameAndLabel)
{
    m_record.SetServerName(QStringLiteral("old"));
    // The simulator answers with its configured name, Garnet; the display label appends the
    // address in parentheses.
    EXPECT_EQ(ProbeServerName(&m_block), ProbeOutcome::Answered);
    EXPECT_EQ(m_record.ServerName(), QStringLiteral("Garnet"));
    EXPECT_EQ(m_record.DisplayLabel(), QStringLiteral("Garnet(127.0.0.1)"));

    // A reply without "value" empties the name.
    Server().setFault(Endpoint::ServerName, Fault::reply(Reply("<result>success</result>")));
    EXPECT_EQ(ProbeServerName(&m_block), ProbeOutcome::Answered);
    EXPECT_EQ(m_record.ServerName(), QString());
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(ProbeTest, DefaultShare)
{
    // With shares set to only Public and an empty default, the service answers failure and the
    // record falls back to "Drover". A result that is neither, such as busy, keeps the earlier
    // name.
    EXPECT_EQ(ProbeDefaultShare(&m_block), ProbeOutcome::Answered);
    EXPECT_EQ(m_record.DefaultShareName(), QStringLiteral("Public"));

    Server().setShares({ "Public" }, ""); // the service answers "failure"
    EXPECT_EQ(ProbeDefaultShare(&m_block), ProbeOutcome::Answered);
    EXPECT_EQ(m_record.DefaultShareName(), QStringLiteral("Drover"));

    m_record.SetDefaultShareName(QStringLiteral("Kept"));
    Server().setFault(Endpoint::GetDefShare, Fault::reply(Reply("<result>busy</result><name>X</name>")));
    EXPECT_EQ(ProbeDefaultShare(&m_block), ProbeOutcome::Answered);
    EXPECT_EQ(m_record.DefaultShareName(), QStringLiteral("Kept"));
}

// What the server says about itself is kept up to its cap and cut beyond it.
TEST_F(ProbeTest, ReportedTextsAreCutAtTheirCaps)
{
    // Pairs an endpoint and the reply element that holds the text with its cap, the probe to run,
    // and a getter for what the record kept.
    struct Case {
        const char* name;
        Endpoint endpoint;
        std::string element;
        int cap;
        std::function<ProbeOutcome()> probe;
        std::function<QString()> kept;
    };
    const Case cases[] = {
        { "server name", Endpoint::ServerName, "value", kMaxReportedServerName,
            [this] { return ProbeServerName(&m_block); }, [this] { return m_record.ServerName(); } },
        { "default share", Endpoint::GetDefShare, "name", kMaxReportedShareName,
            [this] { return ProbeDefaultShare(&m_block); }, [this] { return m_record.DefaultShareName(); } },
        { "version", Endpoint::GetDsVer, "Version", kMaxReportedVersion,
            [this] { return ProbeServiceVersion(&m_block); }, [this] { return m_record.VersionText(); } },
    };
    for (const Case& c : cases) {
        // Each text is tried at the cap and at one over, and it ends in z. With a cap of 4, nnnz
        // is kept whole, while nnnnz is cut to nnnn and loses the z.
        for (const int length : { c.cap, c.cap + 1 }) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(length));
            const std::string text = std::string(static_cast<size_t>(length) - 1, 'n') + "z";
            Server().setFault(c.endpoint,
                Fault::reply(
                    Reply("<result>success</result><" + c.element + ">" + text + "</" + c.element + ">")));
            EXPECT_EQ(c.probe(), ProbeOutcome::Answered);
            const QString kept = c.kept();
            EXPECT_EQ(kept.size(), c.cap);
            EXPECT_EQ(kept.endsWith(QLatin1Char('z')), length == c.cap);
        }
    }
    // The last name probed is the one over the cap, now cut, so the label is the cap plus the
    // length of the address part.
    EXPECT_EQ(m_record.DisplayLabel().size(), kMaxReportedServerName + QStringLiteral("(127.0.0.1)").size());
}

struct VersionCase {
    const char* name;
    std::string serviceVersion;
    ProbeOutcome outcome;
    QString versionText;
    int versionClass;
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceVersionTest : public ProbeTest, public ::testing::WithParamInterface<VersionCase> { };

TEST_P(ServiceVersionTest, LearnsTheVersion)
{
    const VersionCase& c = GetParam();
    // Sets the version the simulator reports, which the version probe reads.
    Server().setVersion(c.serviceVersion);
    EXPECT_EQ(ProbeServiceVersion(&m_block), c.outcome);
    EXPECT_EQ(m_record.VersionText(), c.versionText);
    EXPECT_EQ(m_record.GetServiceVariant(), c.versionClass);
}

// 1.0 gives class 1 and 0.5 gives class 2. 0.0, which the case name ties to a failure answer,
// gives class 0. Any other reply makes the probe Failed, with empty text and class 3.
INSTANTIATE_TEST_SUITE_P(Versions, ServiceVersionTest,
    ::testing::Values(VersionCase { "Success10", "1.0", ProbeOutcome::Answered, QStringLiteral("1.0"), 1 },
        VersionCase { "Success05", "0.5", ProbeOutcome::Answered, QStringLiteral("0.5"), 2 },
        VersionCase { "FailureMeans00", "0.0", ProbeOutcome::Answered, QStringLiteral("0.0"), 0 },
        VersionCase { "NeitherSuccessNorFailure", "none", ProbeOutcome::Failed, QString(), 3 }),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

} // namespace

// What a query thread asks a server, in which order and at which tick, read from
// the station simulator's request log. Each wait of the thread moves the
// simulator's clock on by one second, so a request's time stamp is the number of
// waits that had ended when it arrived, however fast the machine is.
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace monitoringtest;
using stationsim::Endpoint;

namespace {

const std::string kServerName = "GET /cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name";
const std::string kDefaultShare = "GET /cgi-bin/Drover/cfg.cgi?type=getdefshare";
const std::string kVersion = "GET /cgi-bin/Drover/cfg.cgi?type=getdsver";
const std::string kStatus = "GET /cgi-bin/Drover/DL_Config_bt.cgi?todo=get";

struct ScheduleCase {
    const char* name;
    uint32_t refreshTime;
    const char* knownVersion; // the record's version text before the thread starts
    std::vector<std::string> startRequests;
};

void PrintTo(const ScheduleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScheduleTest : public ViewTest, public ::testing::WithParamInterface<ScheduleCase> { };

TEST_P(ScheduleTest, StartRequestsInOrderThenAStatusProbeEveryRefreshTimePlusOneWaits)
{
    const ScheduleCase& c = GetParam();
    stationsim::ServerHandle server = AddStation("Garnet");
    const int64_t epoch = m_sim.now();
    m_timing.onTick = [this] { m_sim.advanceTime(1); };
    m_view->Monitor().SetQueryTiming(m_timing);
    auto record = std::make_unique<RemoteSite>();
    record->SetVersionText(QString::fromLatin1(c.knownVersion));
    Watch(server, QStringLiteral("Garnet"), c.refreshTime, std::move(record));

    // Four back-to-back probes, then four at the steady pace.
    constexpr size_t kProbes = 8;
    ASSERT_TRUE(WaitFor([&] { return CountRequests(server, Endpoint::ConfigGet) >= int(kProbes); }));
    const std::vector<stationsim::RequestRecord> log = server.requestLog();
    const size_t starts = c.startRequests.size();
    ASSERT_GE(log.size(), starts + kProbes);

    std::vector<std::string> requests;
    for (size_t i = 0; i < starts + kProbes; ++i)
        requests.push_back(log[i].method + " " + log[i].target);
    std::vector<std::string> expected = c.startRequests;
    expected.insert(expected.end(), kProbes, kStatus);
    ASSERT_EQ(requests, expected);

    // The start requests come before the first wait.
    for (size_t i = 0; i < starts; ++i)
        EXPECT_EQ(log[i].simTime - epoch, 0) << requests[i];

    std::vector<int64_t> ticks;
    for (size_t i = starts; i < starts + kProbes; ++i)
        ticks.push_back(log[i].simTime - epoch);
    // The tick counter starts at the refresh time: the first wait (of no time) probes.
    EXPECT_EQ(ticks[0], 1) << "probe ticks " << ::testing::PrintToString(ticks);
    // Probes two to four follow at once when the view has handled the result before
    // the thread's next wait ends, at the latest after the usual number of waits.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 1) << "probe " << i + 1;
        EXPECT_LE(ticks[i] - ticks[i - 1], int64_t(c.refreshTime) + 1) << "probe " << i + 1;
    }
    // From then on, exactly every refresh time + 1 waits.
    std::vector<int64_t> steady;
    for (size_t i = 4; i < kProbes; ++i)
        steady.push_back(ticks[i] - ticks[i - 1]);
    EXPECT_EQ(steady, std::vector<int64_t>(kProbes - 4, int64_t(c.refreshTime) + 1))
        << "probe ticks " << ::testing::PrintToString(ticks);
}

INSTANTIATE_TEST_SUITE_P(RefreshTimes, ScheduleTest,
    ::testing::Values(ScheduleCase { "Refresh0", 0, "", { kServerName, kDefaultShare, kVersion } },
        ScheduleCase { "Refresh3", 3, "", { kServerName, kDefaultShare, kVersion } },
        ScheduleCase { "Refresh3KnownVersion", 3, "1.0", { kServerName, kDefaultShare } },
        ScheduleCase { "Refresh1KnownVersion", 1, "0.5", { kServerName, kDefaultShare } }),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

} // namespace

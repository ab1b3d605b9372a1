// Faults on demand, the switch, and the request log's exact bytes.
#include "SimFixture.h"

#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace simtest;
using stationsim::Endpoint;
using stationsim::Fault;
using stationsim::ListKind;

namespace {

// Run-list query used by most tests; with the fixture's two run tasks its normal body has two task
// lines.
const char* const kRunList = "/cgi-bin/Drover/Get_DL_List.cgi?status=run";
// Pauses the first task (index 0) of the run list, so a pause that goes through leaves one run
// task.
const char* const kPause = "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=pause&task_index=0";

class SimFaults : public SimFixture { };

// Reads the announced body length from a reply head by finding the exact, case-sensitive header
// text and parsing the digits after it. 16 is the length of that text, and atol stops at the CR. A
// missing header yields 0, as does a value without digits.
size_t ContentLength(const std::string& head)
{
    size_t at = head.find("Content-Length: ");
    return at == std::string::npos ? 0 : size_t(std::atol(head.c_str() + at + 16));
}

} // namespace

// Each case sets one fault on the run-list endpoint, checks how the reply shows it, checks that
// another endpoint still answers 200, then clears the fault and requires the exact normal body
// again. So a fault must neither reach other endpoints nor outlive clearFault.
TEST_F(SimFaults, EachFaultShowsAndGoesAway)
{
    // Fault-free body taken first; the cut, padded and delayed cases compare against it byte for
    // byte.
    const std::string normal = get(V10, kRunList).body;
    ASSERT_EQ(TaskLines(normal).size(), 2u);

    struct Case {
        const char* what;
        Fault fault;
        std::function<void(const Reply&)> check;
    };
    const Case cases[] = {
        { "status", Fault::httpStatus(503),
            [](const Reply& r) {
                EXPECT_EQ(r.status, 503);
                // Either no task lines at all or an empty first field: no task row may come
                // through with the error status.
                EXPECT_TRUE(TaskLines(r.body).empty() || TaskLines(r.body)[0].empty());
            } },
        { "empty", Fault::empty(),
            [](const Reply& r) {
                EXPECT_EQ(r.status, 200);
                EXPECT_TRUE(r.body.empty());
            } },
        { "malformed", Fault::malformed(),
            [](const Reply& r) {
                EXPECT_EQ(r.status, 200);
                EXPECT_FALSE(r.body.empty());
                bool found = true;
                // found starts true, so the check passes only when Tag itself reports the tag
                // absent.
                Tag(r.body, "result", &found);
                EXPECT_FALSE(found);
                EXPECT_EQ(r.body.find('"'), std::string::npos);
            } },
        { "body", Fault::reply("<Result>Success</Result>"),
            [](const Reply& r) {
                EXPECT_EQ(r.status, 200);
                EXPECT_EQ(r.body, "<Result>Success</Result>");
            } },
        { "close mid-body", Fault::closeMidBody(),
            [&](const Reply& r) {
                // The head still announces the full normal length while fewer bytes arrive, and
                // the bytes that do arrive are a prefix of the normal body.
                ASSERT_TRUE(r.received);
                EXPECT_EQ(ContentLength(r.head), normal.size());
                EXPECT_LT(r.body.size(), normal.size());
                EXPECT_EQ(normal.compare(0, r.body.size(), r.body), 0);
            } },
        { "pad", Fault::padded(300000),
            [&](const Reply& r) {
                EXPECT_EQ(r.status, 200);
                // The 300000 padding bytes are counted in Content-Length; e.g. a normal body of N
                // bytes arrives as N + 300000 bytes, the first N unchanged and the rest all
                // newlines.
                EXPECT_EQ(ContentLength(r.head), normal.size() + 300000);
                ASSERT_EQ(r.body.size(), normal.size() + 300000);
                EXPECT_EQ(r.body.compare(0, normal.size(), normal), 0);
                EXPECT_EQ(r.body.find_first_not_of('\n', normal.size()), std::string::npos);
            } },
        { "garbage", Fault::garbage(5000),
            [](const Reply& r) {
                EXPECT_EQ(r.status, 200);
                ASSERT_EQ(r.body.size(), 5000u);
                // The 5000 garbage bytes hold at least one NUL and at least one byte at or above
                // 0x80, and no result tag.
                EXPECT_NE(r.body.find('\0'), std::string::npos);
                EXPECT_TRUE(std::any_of(r.body.begin(), r.body.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
                bool found = true;
                Tag(r.body, "result", &found);
                EXPECT_FALSE(found);
            } },
        { "delay", Fault::delay(150),
            [&](const Reply& r) {
                // The delay changes only timing; the body must equal the normal one.
                EXPECT_EQ(r.status, 200);
                EXPECT_EQ(r.body, normal);
            } },
    };
    auto server = sim.server(V10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only ListRun gets the fault; the finish-list query below goes to another endpoint and
        // serves as the unharmed control.
        server.setFault(Endpoint::ListRun, c.fault);
        c.check(get(V10, kRunList));
        EXPECT_EQ(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=finish").status, 200)
            << "other endpoints unharmed";
        server.clearFault(Endpoint::ListRun);
        // After clearing, the same query must give back exactly the baseline body.
        Reply again = get(V10, kRunList);
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, normal);
    }
}

TEST_F(SimFaults, RefusingFaultsDoNotCarryTheRequestOutButACutReplyDoes)
{
    auto server = sim.server(V10);
    // A status fault answers without running the pause, so both run tasks stay. A cut reply runs
    // the pause first and loses only the answer, so one run task remains.
    server.setFault(Endpoint::TaskPause, Fault::httpStatus(500));
    get(V10, kPause);
    EXPECT_EQ(server.tasks(ListKind::Run).size(), 2u);
    server.setFault(Endpoint::TaskPause, Fault::closeMidBody());
    get(V10, kPause);
    EXPECT_EQ(server.tasks(ListKind::Run).size(), 1u)
        << "the service paused the task; only the reply was lost";
}

TEST_F(SimFaults, CountedFaultsAndTheCatchAll)
{
    auto server = sim.server(V10);
    // A fault on Endpoint::Any applies to every endpoint that has no fault of its own.
    server.setFault(Endpoint::Any, Fault::httpStatus(404));
    // times(2) limits the empty fault to two uses; while it lasts it takes precedence over the
    // catch-all.
    server.setFault(Endpoint::ListRun, Fault::empty().times(2));
    EXPECT_EQ(get(V10, "/cgi-bin/Drover/cfg.cgi?type=getdsver").status, 404);
    EXPECT_TRUE(get(V10, kRunList).body.empty());
    EXPECT_TRUE(get(V10, kRunList).body.empty());
    EXPECT_EQ(get(V10, kRunList).status, 404) << "after two uses the catch-all applies";
    // Removes both the counted fault and the catch-all, so faults() reports nothing.
    server.clearFaults();
    EXPECT_EQ(get(V10, kRunList).status, 200);
    EXPECT_TRUE(server.faults().empty());
}

TEST_F(SimFaults, HangHoldsUntilReleased)
{
    auto server = sim.server(V10);
    server.setFault(Endpoint::ServerName, Fault::hang());
    Reply held;
    // The request runs on its own thread because a hung request blocks its caller until released.
    std::thread client(
        [&] { held = get(V10, "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name"); });
    // Waits until the server reports the request held, so the release below cannot come before the
    // hang.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.hangingCount() == 1; }));
    // Other requests go on meanwhile.
    EXPECT_EQ(get(V10, kRunList).status, 200);
    server.clearFault(Endpoint::ServerName);
    server.releaseHangs();
    client.join();
    EXPECT_EQ(held.status, 200);
    // Once released, the held request is answered normally; Garnet is the name the fixture gives
    // this server.
    EXPECT_EQ(Tag(held.body, "value"), "Garnet");
    EXPECT_EQ(server.hangingCount(), 0);
}

TEST_F(SimFaults, SwitchOffClosesThePortAndDropsHeldRequests)
{
    auto server = sim.server(V05);
    // Port kept to check that switchOn reuses it.
    const uint16_t p = server.port();
    server.setFault(Endpoint::Any, Fault::hang());
    Reply held;
    std::thread client([&] { held = get(V05, kRunList); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.hangingCount() == 1; }));
    ASSERT_TRUE(server.switchOff());
    client.join();
    // Switching off while a request is held leaves that client with nothing received.
    EXPECT_FALSE(held.received) << "a switched-off server sends nothing";
    EXPECT_FALSE(server.isOn());
    // Connecting to the saved port after switchOff gets no bytes at all.
    Reply refused = Get(p, kRunList);
    EXPECT_FALSE(refused.received);
    EXPECT_TRUE(refused.raw.empty());

    // Clearing faults first keeps the hang on Endpoint::Any from holding the request after
    // switchOn.
    server.clearFaults();
    ASSERT_TRUE(server.switchOn());
    EXPECT_EQ(server.port(), p);
    EXPECT_EQ(Get(p, kRunList).status, 200);
}

TEST_F(SimFaults, StopReleasesHeldRequests)
{
    auto server = sim.server(V10);
    server.setFault(Endpoint::Any, Fault::hang());
    // Atomic because the three client threads increment it concurrently.
    std::atomic<int> done { 0 };
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([&] {
            get(V10, kRunList);
            ++done;
        });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.hangingCount() == 3; }));
    sim.stop(); // would block here if a held request kept its connection thread
    for (auto& t : clients)
        t.join();
    // Each client thread returned from get, so stop released every held request.
    EXPECT_EQ(done.load(), 3);
    EXPECT_FALSE(sim.running());
}

TEST_F(SimFaults, RequestLogKeepsTheExactBytes)
{
    const std::string request = "POST /cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn HTTP/1.0\r\n"
                                "accept: */*\r\n"
                                "User-Agent: Tarn\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 49\r\n"
                                "X-Odd:   spaced value  \r\n"
                                "\r\n"
                                "url=http%3A%2F%2Fexample.org%2Fa&saveto=%2FDrover";
    // Ties the header's Content-Length of 49 to the actual body literal.
    ASSERT_EQ(std::string("url=http%3A%2F%2Fexample.org%2Fa&saveto=%2FDrover").size(), 49u);
    auto server = sim.server(V10);
    // Emptying the log first makes this request its only record.
    server.clearRequestLog();
    Reply r = send(V10, request);
    EXPECT_EQ(Tag(r.body, "result"), "success");
    auto log = server.requestLog();
    ASSERT_EQ(log.size(), 1u);
    const auto& rec = log[0];
    // raw keeps the request byte for byte, including the lower-case header name and the blanks
    // around the X-Odd value.
    EXPECT_EQ(rec.raw, request);
    EXPECT_TRUE(rec.complete);
    EXPECT_EQ(rec.method, "POST");
    EXPECT_EQ(rec.target, "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn");
    EXPECT_EQ(rec.version, "HTTP/1.0");
    // Five headers in wire order; names keep their case, and values lose surrounding blanks, e.g.
    // "   spaced value  " becomes "spaced value".
    ASSERT_EQ(rec.headers.size(), 5u);
    EXPECT_EQ(rec.headers[0].first, "accept");
    EXPECT_EQ(rec.headers[4].second, "spaced value");
    EXPECT_EQ(rec.body, "url=http%3A%2F%2Fexample.org%2Fa&saveto=%2FDrover");
    EXPECT_EQ(rec.endpoint, Endpoint::AddUrl);
    EXPECT_EQ(rec.status, 200);
}

TEST_F(SimFaults, RequestCutShortIsLoggedUnanswered)
{
    auto server = sim.server(V10);
    server.clearRequestLog();
    const std::string partial = "POST /cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn HTTP/1.0\r\n"
                                "Content-Length: 100\r\n\r\nurl=only-part";
    // Content-Length promises 100 bytes but only the short body follows, so the server waits for
    // more until the client closes.
    Reply r = Exchange(port(V10), partial, 300); // the client gives up and closes
    EXPECT_FALSE(r.received);
    // The record shows up only after the connection ends, hence the wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.requestLog().size() == 1; }));
    auto rec = server.requestLog()[0];
    EXPECT_EQ(rec.raw, partial);
    EXPECT_FALSE(rec.complete);
    // An unanswered request is logged with status 0 and adds no task.
    EXPECT_EQ(rec.status, 0);
    EXPECT_EQ(server.tasks(ListKind::Run).size(), 2u);
}

TEST_F(SimFaults, ServiceDisabledIsAServerState)
{
    auto server = sim.server(V10);
    // Disabling is server state, not a fault: the config query reports enable false, and task
    // commands fail until it is turned back on.
    server.setEnabled(false);
    EXPECT_EQ(Tag(get(V10, "/cgi-bin/Drover/DL_Config_bt.cgi?todo=get").body, "enable"), "false");
    EXPECT_EQ(Tag(get(V10, kPause).body, "result"), "failure");
    server.setEnabled(true);
    EXPECT_EQ(Tag(get(V10, kPause).body, "result"), "success");
    // The server's event list must record the disable.
    bool seen = false;
    for (const auto& e : server.events())
        seen = seen || e.find("service disabled") != std::string::npos;
    EXPECT_TRUE(seen);
}

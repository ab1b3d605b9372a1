// Steering a running simulator from outside through its control port.
#include "SimFixture.h"

#include "stationsim/ControlPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace simtest;

namespace {

// A line client of the control port: sends one command, reads up to the
// closing "ok" or "error:" line.
class ControlClient {
public:
    // Connects over TCP to the loopback address at the given port. If the connection fails, the
    // descriptor is closed and reset to -1, which is what ok() reports. SOCK_CLOEXEC keeps the
    // socket out of any program the test process later execs.
    explicit ControlClient(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ControlClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Sends one newline-terminated command and collects the reply until its last complete line is
    // "ok" or starts with "error:". A 5 s silence, a closed connection or a receive error ends the
    // loop early and returns whatever arrived, so a stuck reply fails a comparison instead of
    // hanging the test. MSG_NOSIGNAL turns a vanished peer into a send error rather than SIGPIPE.
    std::string run(const std::string& command)
    {
        std::string line = command + "\n";
        ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
        std::string out;
        char buf[4096];
        for (;;) {
            // Starting the search at size()-2 skips the final line feed, so the hit is the line
            // feed before the last line. For "a\nok\n" (size 5) the search starts at index 3,
            // finds index 1 and the tail is "ok\n". For "ok\n" nothing is found and the tail is
            // the whole string.
            size_t last = out.rfind('\n', out.empty() ? 0 : out.size() - 2);
            std::string tail = out.empty() ? "" : out.substr(last == std::string::npos ? 0 : last + 1);
            // Requiring a trailing line feed keeps a partly received last line, such as "err",
            // from being taken as the end of the reply.
            if (!out.empty() && out.back() == '\n' && (tail == "ok\n" || tail.compare(0, 6, "error:") == 0))
                return out;
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 5000) <= 0)
                return out;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, size_t(n));
        }
    }

private:
    int fd_ = -1;
};

// SetUp runs the base fixture first, so the simulator exists before the control port opens. Port 0
// is requested, and the tests read the real port from control.port().
class SimControl : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        std::string error;
        ASSERT_TRUE(control.start(0, error)) << error;
    }
    // Bound to the fixture's sim, which as a base-class member is constructed before this member.
    stationsim::ControlPort control { sim };
};

const char* const kRunList = "/cgi-bin/Drover/Get_DL_List.cgi?status=run";

} // namespace

// On the control port, index 1 names the V00 server and index 2 the V05 one, as the port in the
// expected line and the switched server show. A switched-off server does not answer at all, so
// received is false rather than carrying an error status.
TEST_F(SimControl, ListsServersAndSwitchesThem)
{
    ControlClient c(control.port());
    ASSERT_TRUE(c.ok());
    const std::string servers = c.run("servers");
    EXPECT_NE(servers.find("server 1 address=127.0.0.1 port=" + std::to_string(port(V00))
                  + " version=0.0 account=admin:s3cret enabled=1 on=1 name=Basalt\n"),
        std::string::npos)
        << servers;
    EXPECT_EQ(c.run("off 2"), "ok\n");
    EXPECT_FALSE(Get(port(V05), kRunList).received);
    EXPECT_EQ(c.run("on 2"), "ok\n");
    EXPECT_EQ(Get(port(V05), kRunList).status, 200);
}

// All commands go over one connection, in order, and each request sees the state the previous
// command left.
TEST_F(SimControl, FaultsOnAndOff)
{
    ControlClient c(control.port());
    EXPECT_EQ(c.run("fault 0 list-run status 502"), "ok\n");
    EXPECT_EQ(get(V10, kRunList).status, 502);
    EXPECT_EQ(c.run("faults 0"), "list-run status 502\nok\n");
    EXPECT_EQ(c.run("fault 0 list-run none"), "ok\n");
    EXPECT_EQ(get(V10, kRunList).status, 200);
    // "*" applies the fault to every endpoint, and times=1 limits it to a single reply. The \x41
    // escape in the command is unescaped into the body that the next line expects.
    EXPECT_EQ(c.run("fault 0 * times=1 body <result>\\x41</result>"), "ok\n");
    EXPECT_EQ(get(V10, kRunList).body, "<result>A</result>");
    EXPECT_EQ(get(V10, kRunList).status, 200);
    // With the single-use fault spent, the normal two-line run list is back.
    EXPECT_EQ(TaskLines(get(V10, kRunList).body).size(), 2u);
    EXPECT_EQ(c.run("fault 0 list-run times=1 pad 100"), "ok\n");
    EXPECT_EQ(c.run("faults 0"), "list-run pad 100 times=1\nok\n");
    // The left operand's request consumes the one-shot pad, so only that request carries the 100
    // extra line feeds.
    const std::string padded = get(V10, kRunList).body;
    EXPECT_EQ(padded, get(V10, kRunList).body + std::string(100, '\n'));
    EXPECT_EQ(c.run("fault 0 list-run times=1 garbage 64"), "ok\n");
    EXPECT_EQ(get(V10, kRunList).body.size(), 64u);
}

// After clearlog the single request is the only entry. It reads "#", its sequence number, the
// endpoint name, the status and the raw request with CR and LF written as \r and \n, then a line
// feed and "ok". The sequence number is taken from the simulator because the test does not fix it.
TEST_F(SimControl, RequestLogShowsEscapedBytes)
{
    ControlClient c(control.port());
    EXPECT_EQ(c.run("clearlog 0"), "ok\n");
    get(V10, kRunList);
    const std::string log = c.run("log 0");
    EXPECT_EQ(log,
        "#" + std::to_string(sim.server(V10).requestLog().back().seq) + " list-run 200 GET " + kRunList
            + " HTTP/1.0\\r\\nAccept: */*\\r\\nUser-Agent: Tarn\\r\\nHost: 127.0.0.1:"
            + std::to_string(port(V10)) + "\\r\\n\\r\\n\nok\n");
}

TEST_F(SimControl, StateCommands)
{
    ControlClient c(control.port());
    EXPECT_EQ(c.run("version 0 0.5"), "ok\n");
    EXPECT_EQ(sim.server(V10).config().version, "0.5");
    EXPECT_EQ(c.run("enable 0 0"), "ok\n");
    EXPECT_FALSE(sim.server(V10).config().enabled);
    EXPECT_EQ(c.run("account 0 guest pw"), "ok\n");
    // A request without credentials to a server that now has an account gets 401. "account 0 -"
    // then removes the account again.
    EXPECT_EQ(Get(port(V10), kRunList).status, 401);
    EXPECT_EQ(c.run("account 0 -"), "ok\n");
    EXPECT_EQ(c.run("name 0 New Name"), "ok\n");
    EXPECT_EQ(sim.server(V10).config().name, "New Name");
    EXPECT_EQ(c.run("limit 0 7"), "ok\n");
    EXPECT_EQ(sim.server(V10).config().taskMaxCount, 7);
    // The fixture's pause list holds one task, so the added task is appended as the second.
    EXPECT_EQ(c.run("addtask 0 pause Some.File.torrent 300 20"), "ok\n");
    auto paused = sim.server(V10).tasks(stationsim::ListKind::Pause);
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_TRUE(paused[1].torrent);
    EXPECT_EQ(c.run("cleartasks 0"), "ok\n");
    EXPECT_TRUE(sim.server(V10).tasks(stationsim::ListKind::Run).empty());
    // advance moves the simulated clock by 3600 s and prints the resulting time before "ok".
    const std::string advanced = c.run("advance 3600");
    EXPECT_EQ(advanced, "Mon Jul 26 10:05:33 2010\nok\n");
}

// Every malformed command must answer with a line starting "error: " and leave the same connection
// usable for the next command. The cases cover an unknown word, a missing or out-of-range server
// index, an unknown endpoint or fault kind, an invalid status, a missing, negative or oversized
// size, an unknown list, a non-numeric time and a flag other than 0 or 1.
TEST_F(SimControl, BadCommandsSayWhy)
{
    ControlClient c(control.port());
    for (const char* bad :
        { "frobnicate", "off", "off 99", "fault 0 nowhere hang", "fault 0 list-run explode",
            "fault 0 list-run status 42", "fault 0 list-run pad", "fault 0 list-run garbage -1",
            "fault 0 list-run pad 99999999999", "tasks 0 elsewhere", "advance soon", "enable 0 2" })
        EXPECT_EQ(c.run(bad).compare(0, 7, "error: "), 0) << bad;
    EXPECT_EQ(c.run("help").substr(0, 9), "commands:");
}

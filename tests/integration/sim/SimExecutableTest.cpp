// The station-sim program as a person or a benchmark starts it.
#include "DiscoveryProbe.h"
#include "SimWire.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn passes the test's own environment to the program through environ.
extern char** environ;

using namespace simtest;

namespace {

// One "server ..." line of the program's output, in the form servers() parses.
struct ServerLine {
    int index = -1;
    std::string address, version, account, name;
    uint16_t port = 0;
    bool enabled = false;
};

// The program as a child process. Started with posix_spawn rather than
// QProcess: ThreadSanitizer's runtime cannot follow the clone() that QProcess
// uses, and these tests run under it.
class Program {
public:
    // Creates three close-on-exec pipes and maps the child's ends onto its standard input, output
    // and error. dup2 clears the close-on-exec flag on the target descriptors, so those three
    // reach the program. If a pipe cannot be made, the object is left with no process and every
    // descriptor at -1.
    explicit Program(const std::vector<std::string>& args)
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const std::string program = testsupport::BinDir().toStdString() + "/station-sim";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A failed spawn leaves pid_ at -1, and interrupt() and waitForExit() then answer -1.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The child's ends were closed just above, so reads see end of file once the program
        // exits. The parent keeps only these three ends.
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Program()
    {
        // A program that is still running is killed and reaped, so no child outlives the test.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : { stdin_, stdout_, stderr_ })
            if (fd >= 0)
                ::close(fd);
    }

    // Reads standard output until a line equal to `line` has arrived.
    bool waitForLine(const std::string& line, int timeoutMs = 10000)
    {
        // Prepending a line feed lets the very first line match the same "\n line \n" search as
        // every later line.
        return waitFor(
            [&] { return ("\n" + out_).find("\n" + line + "\n") != std::string::npos; }, timeoutMs);
    }

    bool waitForText(const std::string& text, int timeoutMs = 10000)
    {
        return waitFor([&] { return out_.find(text) != std::string::npos; }, timeoutMs);
    }

    // Parses every line of output received so far that matches the server form. Lines with any on=
    // value other than 1 are skipped.
    std::vector<ServerLine> servers() const
    {
        std::vector<ServerLine> list;
        const std::regex re(
            R"(^server (\d+) address=(\S+) port=(\d+) version=(\S+) account=(\S+) enabled=([01]) on=1 name=(.*)$)");
        std::istringstream in(out_);
        std::string s;
        while (std::getline(in, s)) {
            std::smatch m;
            if (std::regex_match(s, m, re)) {
                ServerLine line;
                line.index = std::stoi(m[1]);
                line.address = m[2];
                // The captured digits are narrowed to 16 bits for the port.
                line.port = uint16_t(std::stoi(m[3]));
                line.version = m[4];
                line.account = m[5];
                line.enabled = m[6] == "1";
                line.name = m[7];
                list.push_back(line);
            }
        }
        return list;
    }

    void write(const std::string& text)
    {
        // A short write fails the expectation instead of being retried.
        ssize_t n = ::write(stdin_, text.data(), text.size());
        EXPECT_EQ(n, ssize_t(text.size()));
    }

    // Interrupts the program as Ctrl+C would; returns its exit code (-1: it did not end).
    int interrupt()
    {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGINT);
        return waitForExit();
    }

    // The exit code; -1 when the program did not end within 10 s or was killed by a signal.
    int waitForExit()
    {
        if (pid_ <= 0)
            return -1;
        // A predicate that never holds makes waitFor run until the program has ended and its
        // output is drained, or until 10 s pass.
        waitFor([&] { return false; }, 10000);
        // A program ended by a signal, or one still running, yields -1.
        return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }

private:
    // Collects output until pred() holds or the program has ended.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs)
    {
        // Each round first checks for exit without blocking, then polls both pipes for 50 ms and
        // reads whatever is ready. POLLHUP also triggers a read, so a pipe the program has closed
        // is still drained. The loop stops only after a round past exit that read nothing, so
        // output written just before exiting is still collected.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        while (!pred()) {
            if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
                exited_ = true;
            pollfd fds[2] = { { stdout_, POLLIN, 0 }, { stderr_, POLLIN, 0 } };
            int r = ::poll(fds, 2, 50);
            bool any = false;
            for (int i = 0; r > 0 && i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? out_ : err_).append(buf, size_t(n));
                    any = true;
                }
            }
            if (exited_ && !any)
                return pred();
            if (std::chrono::steady_clock::now() > deadline)
                return pred();
        }
        return true;
    }

    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    // Set once waitpid has reaped the child, after which status_ holds its wait status.
    bool exited_ = false;
    int status_ = 0;
    // All standard output and error received so far; the predicates and servers() search these
    // strings.
    std::string out_, err_;
};

} // namespace

TEST(SimExecutable, DemoServesItsSetUntilInterrupted)
{
    // Discovery port 0 is passed; the argument test below runs with it and expects no discovery
    // failure.
    Program demo({ "--demo", "--discovery-port", "0", "--seed", "3" });
    ASSERT_TRUE(demo.waitForLine("ready")) << demo.output() << demo.errors();
    const auto servers = demo.servers();
    ASSERT_GE(servers.size(), 5u) << demo.output();
    std::map<std::string, int> versions;
    bool login = false, disabled = false;
    for (const auto& s : servers) {
        EXPECT_EQ(s.address, "127.0.0.1");
        EXPECT_FALSE(s.name.empty());
        ++versions[s.version];
        login = login || s.account != "none";
        disabled = disabled || !s.enabled;
        // Accounts print as "user:password", or "none" for no login, and are split at the first
        // colon.
        const auto account = s.account.find(':');
        const std::string user = s.account == "none" ? "" : s.account.substr(0, account);
        const std::string password = s.account == "none" ? "" : s.account.substr(account + 1);
        Reply r = Get(
            s.port, "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name", user, password);
        EXPECT_EQ(r.status, 200) << s.name;
        EXPECT_EQ(Tag(r.body, "value"), s.name);
        if (!s.enabled)
            continue;
        for (const char* list : { "run", "pause", "finish" }) {
            Reply l
                = Get(s.port, std::string("/cgi-bin/Drover/Get_DL_List.cgi?status=") + list, user, password);
            EXPECT_FALSE(TaskLines(l.body).empty()) << s.name << " " << list;
        }
        // A server with an account refuses a request without credentials with 401.
        if (!user.empty()) {
            EXPECT_EQ(Get(s.port, "/cgi-bin/Drover/cfg.cgi?type=getdsver").status, 401) << s.name;
        }
    }
    // The demo set must include every version, "none" among them, at least once, plus one server
    // with a login and one that is disabled.
    for (const char* v : { "0.0", "1.0", "0.5", "none" })
        EXPECT_GE(versions[v], 1) << "no server of version " << v;
    EXPECT_TRUE(login);
    EXPECT_TRUE(disabled);

    // Commands on standard input.
    demo.write("tasks 0 finish\n");
    // The same commands are read from standard input. A finished-list dump prints task lines
    // carrying a status and a size.
    EXPECT_TRUE(demo.waitForText(" status=Finished size="));
    // SIGINT ends the program with exit code 0 after it prints its stop line.
    EXPECT_EQ(demo.interrupt(), 0);
    EXPECT_NE(demo.output().find("station-sim: stopped"), std::string::npos);
}

TEST(SimExecutable, SameSeedSameDemo)
{
    // Starts a demo with the given seed, a fixed --epoch and a very small --speed. It then
    // concatenates the pause lists of every enabled server without an account, so no credentials
    // are needed.
    auto lists = [](const char* seed) {
        Program p({ "--demo", "--discovery-port", "0", "--seed", seed, "--epoch", "1280135133", "--speed",
            "0.000001" });
        EXPECT_TRUE(p.waitForLine("ready"));
        std::string all;
        for (const auto& s : p.servers())
            if (s.account == "none" && s.enabled)
                all += Get(s.port, "/cgi-bin/Drover/Get_DL_List.cgi?status=pause").body;
        EXPECT_EQ(p.interrupt(), 0);
        return all;
    };
    const std::string a = lists("11");
    EXPECT_FALSE(a.empty());
    // The same seed must give the same lists byte for byte, and another seed different ones.
    EXPECT_EQ(a, lists("11"));
    EXPECT_NE(a, lists("12"));
}

TEST(SimExecutable, ConfigFileAndBasePort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("servers.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two [server] sections. The first has a version, a login, two comma-separated shares and one
    // run task given as pipe-separated fields. The second is disabled and has a running limit of
    // 5.
    file.write("# two servers\n"
               "[server]\nname = Alpha\nversion = 0.5\nuser = u\npassword = p\nshares = Drover, Films\n"
               "task = run | http://example.org/a.iso | 100 | 10\n"
               "[server]\nname = Beta\nversion = 0.0\nenabled = 0\nmax_running = 5\n");
    file.close();
    const uint16_t base = testsupport::FreeTcpPort();
    // FreeTcpPort returns 0 when it finds no port.
    ASSERT_NE(base, 0);
    Program p(
        { "--config", path.toStdString(), "--base-port", std::to_string(base), "--discovery-port", "0" });
    ASSERT_TRUE(p.waitForLine("ready")) << p.errors();
    const auto servers = p.servers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, "Alpha");
    // Servers take consecutive ports from --base-port in file order.
    EXPECT_EQ(servers[0].port, base);
    EXPECT_EQ(servers[0].account, "u:p");
    EXPECT_EQ(servers[1].port, base + 1);
    EXPECT_FALSE(servers[1].enabled);
    Reply r = Get(base, "/cgi-bin/Drover/cfg.cgi?type=getsharelist", "u", "p");
    EXPECT_EQ(Names(r.body), (std::vector<std::string> { "Drover", "Films" }));
    Reply l = Get(base, "/cgi-bin/Drover/Get_DL_List.cgi?status=run", "u", "p");
    ASSERT_EQ(TaskLines(l.body).size(), 1u);
    EXPECT_EQ(TaskLines(l.body)[0][0], "http://example.org/a.iso");
    // The disabled server still answers the config request with its max_running value.
    EXPECT_EQ(Tag(Get(base + 1, "/cgi-bin/Drover/DL_Config_bt.cgi?todo=get").body, "max_running"), "5");
    EXPECT_EQ(p.interrupt(), 0);
}

TEST(SimExecutable, GenericServersForLoad)
{
    // --servers 3 gives three generic servers, each with version 1.0 and no account.
    Program p({ "--servers", "3", "--discovery-port", "0" });
    ASSERT_TRUE(p.waitForLine("ready"));
    const auto servers = p.servers();
    ASSERT_EQ(servers.size(), 3u);
    for (const auto& s : servers) {
        EXPECT_EQ(s.version, "1.0");
        EXPECT_EQ(s.account, "none");
        EXPECT_EQ(Get(s.port, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").status, 200);
    }
    EXPECT_EQ(p.interrupt(), 0);
}

TEST(SimExecutable, SpreadAddressesMakeServersDistinct)
{
    Program p({ "--servers", "2", "--spread-addresses", "--discovery-port", "0" });
    ASSERT_TRUE(p.waitForLine("ready")) << p.errors();
    const auto servers = p.servers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].address, "127.0.0.1");
    EXPECT_EQ(servers[1].address, "127.0.0.2");
    const std::string request = GetRequest(servers[1].port, "/cgi-bin/Drover/cfg.cgi?type=getdsver");
    EXPECT_EQ(Exchange(servers[1].port, request, 5000, "127.0.0.2").status, 200);
    EXPECT_EQ(p.interrupt(), 0);
}

TEST(SimExecutable, RefusesBadArguments)
{
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Usage errors exit with 2 and failures at run time with 1, while code 0 marks a run that must
    // reach "ready". A refused broadcast address fails the start only when discovery runs on a
    // real port.
    const Case cases[] = {
        { { "--bogus", "1" }, 2 },
        { { "--servers", "zero" }, 2 },
        { { "--base-port" }, 2 },
        { { "--broadcast", "255.255.255.255", "--discovery-port", "0", "--servers", "1" },
            0 }, // no discovery: unused
        { { "--broadcast", "255.255.255.255", "--servers", "1", "--discovery-port",
              std::to_string(FreeUdpPort()) },
            1 },
        { { "--config", "/nonexistent/servers.ini" }, 1 },
    };
    for (const auto& c : cases) {
        Program p(c.args);
        // A run that should start must print "ready" and then stop cleanly on SIGINT; every other
        // case must exit by itself with its code.
        if (c.code == 0) {
            EXPECT_TRUE(p.waitForLine("ready"));
            EXPECT_EQ(p.interrupt(), 0);
        } else {
            EXPECT_EQ(p.waitForExit(), c.code) << c.args.front();
        }
    }
}

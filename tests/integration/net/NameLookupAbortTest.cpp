// Aborting a request while the server's host name is being looked up returns at once.
//
// The lookup is made to hang for real: a child process gets mount and network
// namespaces of its own, with only loopback up, an /etc/resolv.conf that names
// 127.0.0.1 as the only name server (one attempt, a ten-second time-out), an
// /etc/nsswitch.conf that sends host names to that server alone, and a UDP socket
// on 127.0.0.1:53 that takes the queries and never answers. The child then runs
// lookup_abort_probe, which aborts the request as soon as the query has arrived.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

// Exit codes of the child before it runs the probe.
enum ChildFailure : int {
    kNoNamespaces = 77, // unshare refused: no private namespaces here
    kNoPrivateMounts = 78,
    kNoLoopback = 79,
    kNoResolvConf = 80,
    kNoNsswitch = 81,
    kNoNameServer = 82,
    kNoProbe = 83,
};

const char* ChildFailureText(int code)
{
    switch (code) {
    case kNoPrivateMounts:
        return "could not make the mounts private";
    case kNoLoopback:
        return "could not bring loopback up";
    case kNoResolvConf:
        return "could not bind a resolv.conf over /etc/resolv.conf";
    case kNoNsswitch:
        return "could not bind an nsswitch.conf over /etc/nsswitch.conf";
    case kNoNameServer:
        return "could not bind the silent name server to 127.0.0.1:53";
    case kNoProbe:
        return "could not run the probe";
    default:
        return "unexpected exit";
    }
}

// Between fork and exec only system calls: the test process may have threads.
[[noreturn]] void RunChild(const char* resolvConf, const char* nsswitchConf, int outFd, char* const* argv,
    char* dnsFdText, size_t dnsFdTextSize)
{
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        _exit(kNoNamespaces);
    // Private first, so that the bind mounts below never reach the parent's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        _exit(kNoPrivateMounts);

    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (control < 0 || ioctl(control, SIOCGIFFLAGS, &request) != 0)
        _exit(kNoLoopback);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(control, SIOCSIFFLAGS, &request) != 0)
        _exit(kNoLoopback);

    if (mount(resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        _exit(kNoResolvConf);
    if (mount(nsswitchConf, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
        _exit(kNoNsswitch);

    // The name server: takes every query into its receive queue and never answers.
    const int dns = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        _exit(kNoNameServer);
    // The descriptor's number goes into the probe's arguments (digits, no allocation).
    char digits[16];
    size_t length = 0;
    for (int value = dns; length < sizeof digits && (length == 0 || value > 0); value /= 10)
        digits[length++] = static_cast<char>('0' + value % 10);
    if (length + 1 > dnsFdTextSize)
        _exit(kNoNameServer);
    for (size_t i = 0; i < length; ++i)
        dnsFdText[i] = digits[length - 1 - i];
    dnsFdText[length] = '\0';

    if (dup2(outFd, STDOUT_FILENO) < 0)
        _exit(kNoProbe);
    execv(argv[0], argv);
    _exit(kNoProbe);
}

struct ProbeResult {
    bool ran = false; // the probe printed its line
    int childExit = -1; // the child's exit code when it did not
    int query = 0, pending = 0, result = 0;
    double abortMs = -1;
};

ProbeResult RunProbe(const char* mode, std::string& error)
{
    ProbeResult outcome;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        error = "no temporary directory";
        return outcome;
    }
    const QByteArray resolvConf = dir.filePath(QStringLiteral("resolv.conf")).toLocal8Bit();
    const QByteArray nsswitchConf = dir.filePath(QStringLiteral("nsswitch.conf")).toLocal8Bit();
    for (const auto& [path, text] : { std::pair { resolvConf,
                                          QByteArray("nameserver 127.0.0.1\n"
                                                     "options timeout:10 attempts:1\n") },
             std::pair { nsswitchConf, QByteArray("hosts: dns\n") } }) {
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            error = "cannot write " + path.toStdString();
            return outcome;
        }
    }

    // Everything the child needs is prepared here, before the fork.
    std::string probe = TARN_LOOKUP_PROBE;
    std::string modeText = mode;
    char dnsFdText[16] = "";
    char* argv[] = { probe.data(), modeText.data(), dnsFdText, nullptr };
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return outcome;
    }
    const pid_t child = fork();
    if (child < 0) {
        error = "fork failed";
        return outcome;
    }
    if (child == 0)
        RunChild(
            resolvConf.constData(), nsswitchConf.constData(), pipeFds[1], argv, dnsFdText, sizeof dnsFdText);
    close(pipeFds[1]);

    // A guard against a probe that hangs; the lookup's own time-out is 10 s, and an
    // abort that waited for it would still end well within this.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            break;
        }
        pollfd entry { pipeFds[0], POLLIN, 0 };
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        outcome.childExit = WEXITSTATUS(status);
    outcome.ran = std::sscanf(line.c_str(), "query %d pending %d abort_ms %lf result %d", &outcome.query,
                      &outcome.pending, &outcome.abortMs, &outcome.result)
        == 4;
    if (!outcome.ran && outcome.childExit != kNoNamespaces)
        error = std::string("probe: ") + ChildFailureText(outcome.childExit) + " (exit "
            + std::to_string(outcome.childExit) + "), output: " + line;
    return outcome;
}

struct AbortCase {
    const char* name;
    const char* mode;
    int expectedResult;
};

void PrintTo(const AbortCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbortDuringNameLookup : public ::testing::TestWithParam<AbortCase> { };

// The lookup would take 10 s; an abort that waited for the resolver would take as
// long. 2 s leaves room for a loaded machine and still tells the two apart.
constexpr double kLongBeforeTheLookupEndsMs = 2000;

TEST_P(AbortDuringNameLookup, ReturnsLongBeforeTheLookupCouldEnd)
{
    std::string error;
    const ProbeResult probe = RunProbe(GetParam().mode, error);
    if (!probe.ran && probe.childExit == kNoNamespaces)
        GTEST_SKIP() << "private mount and network namespaces are not available here (needs root)";
    ASSERT_TRUE(probe.ran) << error;
    ASSERT_EQ(probe.query, 1) << "the lookup never reached the silent name server";
    ASSERT_EQ(probe.pending, 1) << "the request was no longer waiting for the lookup";
    EXPECT_LT(probe.abortMs, kLongBeforeTheLookupEndsMs);
    EXPECT_EQ(probe.result, GetParam().expectedResult);
}

INSTANTIATE_TEST_SUITE_P(Table, AbortDuringNameLookup,
    ::testing::Values(
        // The blocked send step gives up as aborted.
        AbortCase { "client_close_handles", "client", 12017 },
        // Stop finds the thread ended within its 500 ms.
        AbortCase { "worker_stop", "worker-stop", 1 }, AbortCase { "worker_wake", "worker-wake", 0 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

/*
 * Runs the test executable a second time inside new mount and network namespaces and hands the
 * rerun's result back to main. RunInPrivateNetwork writes a resolv.conf and an nsswitch.conf into
 * a temporary folder, builds the argument and environment arrays, and forks. The child (RunChild)
 * unshares, brings loopback up, binds both files over the system ones, opens the silent name
 * server's socket, writes its descriptor number into the environment entry prepared before the
 * fork, and execs /proc/self/exe. In the rerun the variable is set, so RunInPrivateNetwork returns
 * -1 there and SilentNameServerFd reads the number back.
 */
#include "PrivateNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The parent's environment, copied into the child's environment without any existing entry for the
// descriptor variable.
extern char** environ;

namespace faultmatrix {

namespace {

// Its presence marks the rerun inside the namespaces, and its value is the silent name server's
// descriptor number.
const char kFdVariable[] = "TARN_SILENT_DNS_FD";
// The child's exit code when it could not get namespaces of its own.
constexpr int kNoNamespaces = 77;
// The child's exit code for any setup step that fails after the namespaces exist; the parent
// passes it on to main as the run's status.
constexpr int kSetupFailed = 78;

void WriteError(const char* text)
{
    // write(2) only: the child is between fork and exec.
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Writes the message to standard error in three writes and ends the child with code, without
// running exit handlers or flushing stdio buffers copied from the parent.
[[noreturn]] void Fail(int code, const char* text)
{
    WriteError("fault matrix: ");
    WriteError(text);
    WriteError("\n");
    _exit(code);
}

// Between fork and exec only system calls: everything else was prepared before.
[[noreturn]] void RunChild(const char* resolvConf, const char* nsswitchConf, char* fdDigits,
    size_t fdDigitsSize, char* const* argv, char* const* envp)
{
    // If the process may not make namespaces (not root), the child exits with kNoNamespaces, and
    // the parent then runs the tests itself.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        _exit(kNoNamespaces);
    // Private first, so the bind mounts below never reach the outer namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Fail(kSetupFailed, "cannot make the mounts private");

    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    // request is zeroed, so copying at most IFNAMSIZ - 1 characters keeps the name terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0)
        Fail(kSetupFailed, "cannot read the loopback interface");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0)
        Fail(kSetupFailed, "cannot bring loopback up");
    ::close(control);

    // The bind mounts replace the files only in this mount namespace. The files in the temporary
    // folder must stay until the child is done, which is why the parent removes them only after
    // waitpid.
    if (::mount(resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        Fail(kSetupFailed, "cannot bind a resolv.conf over /etc/resolv.conf");
    if (::mount(nsswitchConf, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
        Fail(kSetupFailed, "cannot bind an nsswitch.conf over /etc/nsswitch.conf");

    // The name server: queries pile up in its receive queue, none is answered.
    // Inherited by the tests (no close-on-exec); they read its number from the
    // environment.
    const int dns = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (dns < 0 || ::bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail(kSetupFailed, "cannot bind the silent name server to 127.0.0.1:53");
    // Formats dns in decimal without a library call, least significant digit first, then reverses
    // the digits into fdDigits. For 12 the loop stores '2','1' and fdDigits gets "12"; for 0 the
    // length == 0 test still emits one '0'.
    char digits[16];
    size_t length = 0;
    for (int value = dns; length < sizeof digits && (length == 0 || value > 0); value /= 10)
        digits[length++] = static_cast<char>('0' + value % 10);
    // fdDigits points into the entry that envp already holds, so writing the digits there sets the
    // variable's value for the exec. It has room for fdDigitsSize bytes, terminator included.
    if (length + 1 > fdDigitsSize)
        Fail(kSetupFailed, "descriptor number too long");
    for (size_t i = 0; i < length; ++i)
        fdDigits[i] = digits[length - 1 - i];
    fdDigits[length] = '\0';

    ::execve("/proc/self/exe", argv, envp);
    // Reached only when execve fails; on success the rerun, with the same arguments, takes over
    // the child process.
    Fail(kSetupFailed, "cannot run the tests again");
}

// Returns false if the file cannot be opened, written or closed. The close is checked because
// buffered text is only written out there.
bool WriteFile(const std::string& path, const char* text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = std::fputs(text, file) >= 0;
    return std::fclose(file) == 0 && written;
}

} // namespace

// Unset or empty gives -1, as does text with anything after the digits or a value outside
// 0..65535: "12" gives 12, while "12x" and "-1" give -1.
int SilentNameServerFd()
{
    const char* text = std::getenv(kFdVariable);
    if (!text || !*text)
        return -1;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    return (*end == '\0' && fd >= 0 && fd < 65536) ? static_cast<int>(fd) : -1;
}

int RunInPrivateNetwork(int argc, char** argv)
{
    // The rerun has the variable set and must run the tests, not fork again.
    if (std::getenv(kFdVariable))
        return -1; // inside already
    // A run that only lists the tests needs no namespaces and stays in this process.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return -1;
    }

    char dirTemplate[] = "/tmp/tarn-faults-XXXXXX";
    if (!::mkdtemp(dirTemplate))
        return -1;
    const std::string dir = dirTemplate;
    const std::string resolvConf = dir + "/resolv.conf";
    const std::string nsswitchConf = dir + "/nsswitch.conf";
    // With one attempt and this timeout, each lookup that reaches the silent name server fails
    // after kResolverTimeoutSeconds.
    const std::string resolverOptions = "nameserver 127.0.0.1\noptions timeout:"
        + std::to_string(kResolverTimeoutSeconds) + " attempts:1\n";
    // nsswitch.conf sends host lookups to /etc/hosts first and then to DNS, that is, to the silent
    // name server.
    const bool prepared
        = WriteFile(resolvConf, resolverOptions.c_str()) && WriteFile(nsswitchConf, "hosts: files dns\n");

    int status = 0;
    bool ran = false;
    if (prepared) {
        // The new environment: ours, plus the descriptor's number, filled in by the child.
        std::string fdEntry = std::string(kFdVariable) + "=";
        // The entry is the name and '=' followed by 16 zero bytes, the room passed to the child as
        // fdDigitsSize; the child fills the digits in place.
        const size_t digitsAt = fdEntry.size();
        fdEntry.resize(digitsAt + 16, '\0');
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            // Drops every inherited entry that starts with the variable's name, so the only one
            // left is the new one.
            if (std::strncmp(*e, kFdVariable, sizeof kFdVariable - 1) != 0)
                envp.push_back(*e);
        }
        envp.push_back(fdEntry.data());
        envp.push_back(nullptr);
        std::vector<char*> args(argv, argv + argc);
        args.push_back(nullptr);

        // Flushes so that what this process has printed comes out before the child's output.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = ::fork();
        if (child == 0)
            RunChild(resolvConf.c_str(), nsswitchConf.c_str(), fdEntry.data() + digitsAt, 16, args.data(),
                envp.data());
        if (child > 0) {
            // Waits again when a signal interrupts waitpid; status then holds the rerun's result.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
            ran = true;
        }
    }
    ::unlink(resolvConf.c_str());
    ::unlink(nsswitchConf.c_str());
    ::rmdir(dir.c_str());

    // If setup or fork failed, the tests run in this process, and rows that need the namespaces
    // skip.
    if (!ran)
        return -1;
    if (WIFEXITED(status)) {
        // Code 77 means unshare failed in the child; the tests then run here instead of the run
        // being reported as failed.
        if (WEXITSTATUS(status) == kNoNamespaces) {
            std::fprintf(stderr, "fault matrix: no private namespaces here; rows that need them skip\n");
            return -1;
        }
        return WEXITSTATUS(status);
    }
    // A rerun ended by a signal is reported the way a shell does: SIGKILL (9) becomes 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

} // namespace faultmatrix

/*
 * Runs a throwaway Samba server for one test. Start checks for root and the programs, lays out
 * folders and files under the temporary directory, and writes smb.conf and a user map. It then
 * registers root's password through smbpasswd, spawns smbd and polls its port until a connection
 * succeeds. Children are started with posix_spawn through Spawn and reaped with waitpid through
 * WaitForExit and Running, so m_smbd stays a child of this process. Stop, which the destructor
 * also calls, ends smbd with SIGTERM and then SIGKILL, and kills the helper daemons it finds in
 * /proc by the configuration path.
 */
#include "SambaServer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

// Searches PATH first, then /usr/sbin and /sbin, which need not be on PATH. Returns an empty
// string when neither search finds the program.
QString FindProgram(const char* name)
{
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(
        QString::fromLatin1(name), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
}

// True only when the file opened and every byte was written; a short write counts as a failure.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Starts program with its output appended to outputFile and its input from
// inputFd (-1: none). posix_spawn rather than QProcess: ThreadSanitizer's runtime
// cannot follow the clone() that QProcess uses, and these tests run under it.
pid_t Spawn(const QString& program, const QStringList& arguments, const QString& outputFile, int inputFd,
    bool ownSession)
{
    // texts owns the strings and argv holds pointers into them. The pointers are taken only after
    // texts is complete, so no reallocation moves them, and texts outlives the posix_spawn call.
    std::vector<std::string> texts { program.toStdString() };
    for (const QString& a : arguments)
        texts.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    // exec requires argv to end with a null pointer.
    argv.push_back(nullptr);
    const std::string out = outputFile.toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_APPEND makes repeated runs add to the same log instead of overwriting it.
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Order matters: stdout is opened first and then duplicated onto stderr, so both streams end
    // up in outputFile.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: when it stops, smbd signals its whole process group,
    // which must not be the test's.
    if (ownSession)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // This is posix_spawn rather than posix_spawnp, so program must be a full path such as
    // FindProgram returns. Any nonzero result leaves pid at -1.
    if (posix_spawn(&pid, texts.front().c_str(), &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to limitMs for pid to end; its exit status, or -1 when it is still running.
int WaitForExit(pid_t pid, int limitMs)
{
    // Polls every 20 ms, so a limit of 5000 means about 250 polls before it returns -1. Death by a
    // signal and waitpid errors (such as a pid that is not a child) both give 128.
    for (int waited = 0;; waited += 20) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (done < 0)
            return 128;
        if (waited >= limitMs)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Keeps only the last 2000 bytes for the failure message; returns empty when the log cannot be
// opened.
QString ReadTail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll().right(2000));
}

} // namespace

SambaServer::SambaServer(QString user, QString password)
    : m_user(std::move(user))
    , m_password(std::move(password))
{
}

SambaServer::~SambaServer()
{
    Stop();
}

QString SambaServer::ShareFolder() const
{
    return m_dir.filePath(QStringLiteral("shares/Drover"));
}

bool SambaServer::Run(
    const QString& program, const QStringList& arguments, const QByteArray& input, QString& reason)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The child still gets its stdin, because
    // dup2 onto descriptor 0 clears close-on-exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        reason = QStringLiteral("no pipe");
        return false;
    }
    const QString log = m_dir.filePath(QStringLiteral("log/tools.out"));
    // The read end is closed in the parent right after spawning, so the child is the only reader.
    const pid_t pid = Spawn(program, arguments, log, pipeFds[0], false);
    ::close(pipeFds[0]);
    if (pid < 0) {
        ::close(pipeFds[1]);
        reason = program + QStringLiteral(" did not start");
        return false;
    }
    // The write end is closed straight after writing, which gives the child end of input.
    const bool written = ::write(pipeFds[1], input.constData(), size_t(input.size())) == input.size();
    ::close(pipeFds[1]);
    // A child still running after 20 s is killed and reaped so that no zombie is left. Its
    // negative status makes the call fail.
    const int status = WaitForExit(pid, 20000);
    if (status < 0) {
        ::kill(pid, SIGKILL);
        WaitForExit(pid, 2000);
    }
    if (!written || status != 0) {
        reason = program + QStringLiteral(" failed: ") + ReadTail(log);
        return false;
    }
    return true;
}

// waitpid returns 0 only while smbd runs. Any other result means it was reaped or is gone, so
// m_smbd is reset and later calls, including Stop, skip it.
bool SambaServer::Running()
{
    if (m_smbd <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_smbd, &status, WNOHANG) == 0)
        return true;
    m_smbd = -1;
    return false;
}

bool SambaServer::Start(QString& reason)
{
    // Checked first, so a run without root fails at once with a reason the test can skip on.
    if (::geteuid() != 0) {
        reason = QStringLiteral("smbd runs only as root");
        return false;
    }
    const QString smbd = FindProgram("smbd");
    const QString smbpasswd = FindProgram("smbpasswd");
    if (smbd.isEmpty() || smbpasswd.isEmpty()) {
        reason = QStringLiteral("smbd or smbpasswd is not installed (Debian package samba)");
        return false;
    }
    if (!m_dir.isValid()) {
        reason = QStringLiteral("no temporary folder");
        return false;
    }
    const QDir root(m_dir.path());
    // Creates every folder the configuration names, plus the share contents listed in the header.
    // mkpath also succeeds when a folder already exists.
    for (const char* sub : { "private", "lock", "state", "cache", "pid", "ncalrpc", "log", "shares/Public",
             "shares/hidden", "shares/Drover/iso/ubuntu", "shares/Drover/a b", "shares/Drover/Ärger ü" }) {
        if (!root.mkpath(QString::fromUtf8(sub))) {
            reason = QStringLiteral("cannot lay out ") + root.filePath(QString::fromUtf8(sub));
            return false;
        }
    }
    // The server's private folder must not be readable by others.
    QFile::setPermissions(root.filePath(QStringLiteral("private")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!WriteFile(root.filePath(QStringLiteral("shares/Drover/file.txt")), "file\n")
        || !WriteFile(root.filePath(QStringLiteral("shares/Drover/iso/readme.txt")), "readme\n")) {
        reason = QStringLiteral("cannot write the share's files");
        return false;
    }

    m_port = FreeTcpPort();
    const QString d = m_dir.path();
    const QString conf = root.filePath(QStringLiteral("smb.conf"));
    // %1 is the port and %2 the temporary folder; arg replaces every %2. Every state, lock and log
    // path points inside the temporary folder.
    const QString config
        = QStringLiteral("[global]\n"
                         "  server role = standalone server\n"
                         "  interfaces = 127.0.0.1\n"
                         "  bind interfaces only = yes\n"
                         "  smb ports = %1\n"
                         "  disable netbios = yes\n"
                         "  private dir = %2/private\n"
                         "  lock directory = %2/lock\n"
                         "  state directory = %2/state\n"
                         "  cache directory = %2/cache\n"
                         "  pid directory = %2/pid\n"
                         "  ncalrpc dir = %2/ncalrpc\n"
                         "  log file = %2/log/log.%m\n"
                         "  passdb backend = tdbsam:%2/private/passdb.tdb\n"
                         "  username map = %2/users.map\n"
                         "  map to guest = never\n"
                         "  load printers = no\n"
                         "  printing = bsd\n"
                         "  printcap name = /dev/null\n"
                         "  disable spoolss = yes\n"
                         "[Drover]\n  path = %2/shares/Drover\n  read only = yes\n  guest ok = no\n"
                         "[Public]\n  path = %2/shares/Public\n  read only = yes\n  guest ok = no\n"
                         "[hidden$]\n  path = %2/shares/hidden\n  read only = yes\n  guest ok = no\n")
              .arg(m_port)
              .arg(d);
    // The user map lets the client log on as m_user while the account database holds root.
    if (!WriteFile(conf, config.toUtf8())
        || !WriteFile(
            root.filePath(QStringLiteral("users.map")), QStringLiteral("root = %1\n").arg(m_user).toUtf8())) {
        reason = QStringLiteral("cannot write the configuration");
        return false;
    }
    // With -s, smbpasswd reads the new password twice from standard input, one line each.
    const QByteArray twice = (m_password + QLatin1Char('\n') + m_password + QLatin1Char('\n')).toUtf8();
    if (!Run(smbpasswd,
            { QStringLiteral("-c"), conf, QStringLiteral("-s"), QStringLiteral("-a"),
                QStringLiteral("root") },
            twice, reason))
        return false;

    const QString smbdLog = root.filePath(QStringLiteral("log/smbd.out"));
    // --foreground keeps smbd as the spawned child, so m_smbd can be waited on. Its own session
    // keeps the signals it sends to its group away from the test process.
    m_smbd = Spawn(smbd,
        { QStringLiteral("--foreground"), QStringLiteral("--no-process-group"), QStringLiteral("-s"), conf },
        smbdLog, -1, true);
    if (m_smbd < 0) {
        reason = QStringLiteral("smbd did not start");
        return false;
    }
    // Makes up to 150 rounds of a 200 ms connect attempt plus a 100 ms sleep, about 45 s in all.
    // Each round first checks that smbd is alive, so an early exit is reported with its log
    // instead of waiting out the limit.
    for (int attempt = 0; attempt < 150; ++attempt) {
        if (!Running()) {
            reason = QStringLiteral("smbd ended at once: ") + ReadTail(smbdLog);
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (probe.waitForConnected(200))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    reason = QStringLiteral("smbd did not accept connections");
    // Stop kills the still-running smbd, so a failed Start leaves no process behind.
    Stop();
    return false;
}

// smbd starts its RPC helpers (samba-dcerpcd and its workers) on demand as
// daemons of their own, which outlive smbd; they are known by our configuration
// file on their command line.
static void StopHelpersOf(const QString& conf)
{
    // cmdline separates arguments with NUL bytes. The match is on one whole argument, so only
    // processes started with exactly this configuration path are killed.
    const QByteArray marker = "--configfile=" + QFile::encodeName(conf);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool isPid = false;
        const pid_t pid = name.toInt(&isPid);
        // Skips entries of /proc that are not numbers, and this process itself.
        if (!isPid || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Skips processes that ended meanwhile or whose command line cannot be read.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.contains(marker))
            ::kill(pid, SIGKILL);
    }
}

void SambaServer::Stop()
{
    if (!Running())
        return;
    ::kill(m_smbd, SIGTERM);
    // Gives smbd five seconds to shut down cleanly, then sends SIGKILL and waits up to two more
    // seconds to reap it.
    if (WaitForExit(m_smbd, 5000) < 0) {
        ::kill(m_smbd, SIGKILL);
        WaitForExit(m_smbd, 2000);
    }
    m_smbd = -1;
    // Runs after smbd is gone, since the helpers outlive it.
    StopHelpersOf(QDir(m_dir.path()).filePath(QStringLiteral("smb.conf")));
}

} // namespace testsupport

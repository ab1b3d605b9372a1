/*
 * Tests SingleInstance: taking the token with TryAcquire, answering messages through Listen, and
 * reaching a running instance with the static Send, plus where ChannelName puts the socket. Each
 * exchange must follow the order TryAcquire, then Listen, then a SecondStart, then Finish before
 * Answer. SecondStart calls Send on its own thread while the test thread waits in WaitUntil,
 * keeping the event loop turning so the listener's callback can run and answer. The placement
 * tests steer XDG_RUNTIME_DIR and TMPDIR through ScopedEnv and check the mode of the fallback
 * directory afterwards.
 */
#include "platform/SingleInstance.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the spawned child gets this process's environment.
extern char** environ;

namespace {

using Acquire = SingleInstance::Acquire;

// A new token per test keeps lock files and sockets from one test or run apart from another's.
QString FreshToken()
{
    return QStringLiteral("tarn-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

using testsupport::ScopedEnv;

// Uses lstat, so a symlink reports the link's own bits and not its target's; a missing path gives
// 0. The mask keeps permission bits together with setuid, setgid and sticky.
uint Mode(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A private directory whose path is exactly length characters long.
QString MakeDirOfLength(const QTemporaryDir& base, int length)
{
    // For a base of "/tmp/x" (6 characters), "/r" makes 8, and a length of 100 appends 92 'd'
    // characters to reach exactly 100.
    QString path = base.path() + QStringLiteral("/r");
    path += QString(length - path.size(), QLatin1Char('d'));
    EXPECT_TRUE(QDir().mkpath(path));
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

// Sends from another thread, as a second start would from its own process, while
// this thread keeps the event loop (the running instance's side) turning.
class SecondStart {
public:
    // The thread starts inside the member initialiser, and m_thread is declared after m_done and
    // m_answer, so both are built before the thread can write them.
    SecondStart(const QString& token, quint32 message, qint64 key, int pollMs)
        : m_thread([this, token, message, key, pollMs] {
            m_answer = SingleInstance::Send(token, message, key, 0, pollMs);
            m_done = true;
        })
    {
    }
    // Joining here makes a test that leaves scope wait for Send to return, even if Finish gave up
    // early.
    ~SecondStart() { m_thread.join(); }

    bool Finish()
    {
        // True only if the thread set m_done within WaitUntil's limit.
        return testsupport::WaitUntil([this] { return m_done.load(); });
    }
    // Read only after Finish: the thread wrote it before setting m_done.
    std::optional<qint32> Answer() const { return m_answer; }

private:
    std::atomic<bool> m_done { false };
    std::optional<qint32> m_answer;
    std::thread m_thread;
};

} // namespace

// Both objects live in one process, so the refusal does not depend on a second process.
TEST(SingleInstance, SecondHolderOfTheTokenIsRefused)
{
    const QString token = FreshToken();
    SingleInstance first(token);
    ASSERT_EQ(first.TryAcquire(), Acquire::Acquired);
    SingleInstance second(token);
    EXPECT_EQ(second.TryAcquire(), Acquire::HeldByAnother);
}

TEST(SingleInstance, TokenLeftByADeadProcessDoesNotBlock)
{
    const QString token = FreshToken();
    // A lock file as a crashed instance leaves it: a process id that does not run.
    QFile stale(SingleInstance::ChannelName(token) + QStringLiteral(".lock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The lines are a process id, a name and this machine's host name, so the lock looks like one
    // left on this host.
    stale.write("999999\ntarn\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstance next(token);
    EXPECT_EQ(next.TryAcquire(), Acquire::Acquired);
}

TEST(SingleInstance, MessageIsAnsweredSynchronously)
{
    const QString token = FreshToken();
    SingleInstance running(token);
    ASSERT_EQ(running.TryAcquire(), Acquire::Acquired);
    quint32 seenMessage = 0;
    qint64 seenKey = 0;
    ASSERT_TRUE(running.Listen([&](quint32 message, qint64 wParam, qint64) {
        seenMessage = message;
        seenKey = wParam;
        return 42;
    }));

    // The key travels as wParam, and the listener's return value comes back as the answer.
    SecondStart second(token, SingleInstance::kTorrentHandOff, 123456, 100);
    ASSERT_TRUE(second.Finish());
    ASSERT_TRUE(second.Answer().has_value());
    EXPECT_EQ(*second.Answer(), 42);
    EXPECT_EQ(seenMessage, SingleInstance::kTorrentHandOff);
    EXPECT_EQ(seenKey, 123456);
}

TEST(SingleInstance, SendWithoutARunningInstanceGetsNothing)
{
    // With nothing holding a fresh token, Send must come back empty rather than keep waiting.
    EXPECT_FALSE(SingleInstance::Send(FreshToken(), SingleInstance::kActivateWindow, 0, 0, 1000).has_value());
}

TEST(SingleInstance, BusyInstanceIsWaitedForUntilItAnswers)
{
    const QString token = FreshToken();
    SingleInstance running(token);
    ASSERT_EQ(running.TryAcquire(), Acquire::Acquired);
    // The GUI thread is held far longer than the second start checks on it.
    ASSERT_TRUE(running.Listen([](quint32, qint64 key, qint64) {
        // The callback sleeps 1500 ms while the sender checks every 50 ms; the answer 41 + 1 = 42
        // must still arrive, so Send keeps waiting for a holder that is alive.
        QThread::msleep(1500);
        return static_cast<qint32>(key + 1);
    }));

    SecondStart second(token, SingleInstance::kTorrentHandOff, 41, 50);
    ASSERT_TRUE(second.Finish());
    ASSERT_TRUE(second.Answer().has_value());
    EXPECT_EQ(*second.Answer(), 42);
}

TEST(SingleInstance, InstanceThatEndsWithoutAnsweringIsGivenUp)
{
    const QString token = FreshToken();
    const QString name = SingleInstance::ChannelName(token);
    ASSERT_FALSE(name.isEmpty());

    // A stand-in for a running instance that never answers and then ends: a
    // process of its own named in the lock, and a socket that accepts no call.
    // The socket stays open in this process, so only the process id can tell.
    char sleepPath[] = "/bin/sleep";
    char duration[] = "0.5";
    char* argv[] = { sleepPath, duration, nullptr };
    pid_t holder = 0;
    ASSERT_EQ(posix_spawn(&holder, sleepPath, nullptr, nullptr, argv, environ), 0);
    QFile lock(name + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(holder) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    // Bound at the channel path and listening, but never accepting, so a caller's connection gets
    // no answer.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // sun_path has a fixed size, and the path must leave room for the terminating null that the
    // zeroed address provides.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    {
        SecondStart second(token, SingleInstance::kTorrentHandOff, 7, 50);
        // The stand-in ends and is reaped, as a shell reaps a program that ended.
        int status = 0;
        // Once reaped, the child's process id no longer exists, and Send is then expected to end
        // with no answer.
        EXPECT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(second.Finish());
        EXPECT_FALSE(second.Answer().has_value());
    }
    ::close(listener);
    // Removes the socket file that bind created at the channel path.
    QFile::remove(name);
}

TEST(SingleInstance, ChannelLivesInAPrivateDirectoryShortEnoughForASocket)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // The expected fallback is tarn-<uid> under TMPDIR, which each case points at base.
    const QString fallback = base.path() + QStringLiteral("/tarn-%1").arg(::getuid());
    const QString open = base.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);

    struct Case {
        const char* name;
        QString runtime; // XDG_RUNTIME_DIR; null: not set
        QString expectedDir;
    };
    // Runtime directories of 100 and 101 characters bracket the limit the cases expect: 100 is
    // used, while 101 and 200 fall back.
    const QString at100 = MakeDirOfLength(base, 100);
    const QString at101 = MakeDirOfLength(base, 101);
    const QString at200 = MakeDirOfLength(base, 200);
    const Case cases[] = {
        { "runtime directory of 100 characters", at100, at100 },
        { "runtime directory of 101 characters", at101, fallback },
        { "runtime directory of 200 characters", at200, fallback },
        { "runtime directory open to others", open, fallback },
        { "no runtime directory", QString(), fallback },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null QString leaves XDG_RUNTIME_DIR unset for that case.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        const ScopedEnv temp("TMPDIR", base.path());
        const QString token = FreshToken();
        EXPECT_EQ(QFileInfo(SingleInstance::ChannelName(token)).path(), c.expectedDir);

        SingleInstance running(token);
        ASSERT_EQ(running.TryAcquire(), Acquire::Acquired);
        // Key 21 doubled gives 42, proving that a full round trip works wherever the channel was
        // placed.
        ASSERT_TRUE(running.Listen([](quint32, qint64 key, qint64) { return static_cast<qint32>(key * 2); }))
            << running.ListenError().toStdString();
        SecondStart second(token, SingleInstance::kTorrentHandOff, 21, 100);
        ASSERT_TRUE(second.Finish());
        EXPECT_EQ(second.Answer(), std::optional<qint32>(42));
    }
    // After the cases, the fallback that the library made is expected to have mode 0700.
    EXPECT_EQ(Mode(fallback), 0700u);
}

TEST(SingleInstance, FallbackDirectoryIsUsedOnlyWhenItIsOursAlone)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", QString());
    const ScopedEnv temp("TMPDIR", base.path());
    const QString fallback = base.path() + QStringLiteral("/tarn-%1").arg(::getuid());
    const QByteArray fallbackPath = QFile::encodeName(fallback);
    const QString elsewhere = base.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);

    // Another user's folder can only be made by one who may give it away.
    const bool canGiveAway = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool usable;
        uint modeAfter; // the fallback's mode afterwards: never changed when refused
    };
    const QString token = FreshToken();
    // What another user plants in a folder that everyone may write to: a lock
    // held by a live process, so that every start would end as a second start.
    std::unique_ptr<QLockFile> planted;
    // Holds a lock in the fallback under the channel's file name plus .lock, through a QLockFile
    // owned by this process.
    const auto plantLock = [&] {
        planted = std::make_unique<QLockFile>(fallback + QLatin1Char('/')
            + QFileInfo(SingleInstance::ChannelName(token)).fileName() + QStringLiteral(".lock"));
        ASSERT_TRUE(planted->tryLock(0));
    };
    const std::vector<Case> cases = [&] {
        std::vector<Case> list = {
            { "made here", [] {}, true, 0700 },
            { "ours with mode 0700", [&] { ::mkdir(fallbackPath.constData(), 0700); }, true, 0700 },
            { "writable by everyone, with a planted lock",
                [&] {
                    ::mkdir(fallbackPath.constData(), 0700);
                    plantLock();
                    ::chmod(fallbackPath.constData(), 0777);
                },
                false, 0777 },
            { "open to the group", [&] { ::mkdir(fallbackPath.constData(), 0750); }, false, 0750 },
            { "a link to a private folder", [&] { ASSERT_TRUE(QFile::link(elsewhere, fallback)); }, false,
                0777 },
            { "a plain file",
                [&] {
                    QFile file(fallback);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                },
                false, 0600 },
        };
        if (canGiveAway) {
            list.push_back({ "another user's",
                [&] {
                    ::mkdir(fallbackPath.constData(), 0700);
                    ASSERT_EQ(::chown(fallbackPath.constData(), 65534, 65534), 0);
                },
                false, 0700 });
        }
        return list;
    }();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Releases any planted lock and clears the fallback, whether it is a link, a file or a
        // folder, so each prepare starts from nothing; QFile::remove on a link removes the link,
        // not its target.
        planted.reset();
        QFile::remove(fallback); // a link or a file
        QDir(fallback).removeRecursively();
        c.prepare();

        SingleInstance instance(token);
        const Acquire acquired = instance.TryAcquire();
        if (c.usable) {
            EXPECT_EQ(acquired, Acquire::Acquired);
            EXPECT_TRUE(SingleInstance::RefusedDirectory().isEmpty());
            EXPECT_EQ(QFileInfo(SingleInstance::ChannelName(token)).path(), fallback);
        } else {
            // A refused directory must leave no channel name, and both Listen and Send must fail.
            EXPECT_EQ(acquired, Acquire::NoPrivateDirectory);
            EXPECT_EQ(SingleInstance::RefusedDirectory(), fallback);
            EXPECT_TRUE(SingleInstance::ChannelName(token).isEmpty());
            EXPECT_FALSE(instance.Listen([](quint32, qint64, qint64) { return 0; }));
            EXPECT_FALSE(SingleInstance::Send(token, SingleInstance::kActivateWindow, 0, 0, 100).has_value());
        }
        // Comparing modes afterwards shows that TryAcquire left a refused path's mode unchanged; a
        // usable one ends at 0700.
        EXPECT_EQ(Mode(fallback), c.modeAfter);
    }
    planted.reset();
}

#include "platform/SingleInstance.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUuid>
#include <atomic>
#include <thread>

namespace {
QString FreshToken()
{
    return QStringLiteral("tarn-test-") + QUuid::createUuid().toString(QUuid::Id128);
}
} // namespace

TEST(SingleInstance, SecondHolderOfTheTokenIsRefused)
{
    const QString token = FreshToken();
    SingleInstance first(token);
    ASSERT_TRUE(first.TryAcquire());
    SingleInstance second(token);
    EXPECT_FALSE(second.TryAcquire());
}

TEST(SingleInstance, TokenLeftByADeadProcessDoesNotBlock)
{
    const QString token = FreshToken();
    // A lock file as a crashed instance leaves it: a process id that does not run.
    QFile stale(SingleInstance::ChannelName(token) + QStringLiteral(".lock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("999999\ntarn\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstance next(token);
    EXPECT_TRUE(next.TryAcquire());
}

TEST(SingleInstance, MessageIsAnsweredSynchronously)
{
    const QString token = FreshToken();
    SingleInstance running(token);
    ASSERT_TRUE(running.TryAcquire());
    quint32 seenMessage = 0;
    qint64 seenKey = 0;
    ASSERT_TRUE(running.Listen([&](quint32 message, qint64 wParam, qint64) {
        seenMessage = message;
        seenKey = wParam;
        return 42;
    }));

    // The second start blocks on its answer, so it talks from another thread
    // while this one runs the event loop.
    std::atomic<bool> done { false };
    std::optional<qint32> answer;
    std::thread secondStart([&] {
        answer = SingleInstance::Send(token, SingleInstance::kTorrentHandOff, 123456, 0, 5000);
        done = true;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done.load(); }));
    secondStart.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 42);
    EXPECT_EQ(seenMessage, SingleInstance::kTorrentHandOff);
    EXPECT_EQ(seenKey, 123456);
}

TEST(SingleInstance, SendWithoutARunningInstanceGetsNothing)
{
    EXPECT_FALSE(SingleInstance::Send(FreshToken(), SingleInstance::kActivateWindow, 0, 0, 1000).has_value());
}

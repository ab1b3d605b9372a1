// The monitor's own rules, without servers: how thread messages reach the GUI
// thread, the refused-request pair, and the refresh of a server's state.
#include "servers/ServerMonitor.h"
#include "base/WindowMessages.h"
#include "servers/RemoteSite.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>
#include <vector>

namespace {

class RecordingHandler : public ServerMonitor::Handler {
public:
    struct Call {
        uint32_t number;
        int param;
        bool onGuiThread;
    };
    void OnProbeResult(int code, QueryCgiThreadArgument*) override { Record(wm::kProbeResult, code); }
    void OnRefusedRequest(int status, QueryCgiThreadArgument*) override { Record(wm::kHttpStatus, status); }
    void OnRecordFreed(RemoteSite*) override { }
    std::vector<Call> calls;

private:
    void Record(uint32_t number, int param)
    {
        calls.push_back(
            { number, param, QThread::currentThread() == QCoreApplication::instance()->thread() });
    }
};

class ServerMonitorTest : public ::testing::Test {
protected:
    ServerMonitorTest()
        : m_monitor(nullptr, m_visible)
    {
        m_monitor.SetHandler(&m_handler);
        m_block.record = &m_record;
        m_block.view = &m_monitor;
    }

    std::atomic<bool> m_visible { true };
    ServerMonitor m_monitor;
    RecordingHandler m_handler;
    RemoteSite m_record;
    QueryCgiThreadArgument m_block; // not the monitor's: it never sees an end message
};

TEST_F(ServerMonitorTest, ThreadMessagesReachTheGuiThreadInOrder)
{
    std::thread poster([this] {
        for (int i = 1; i <= 40; ++i) {
            QueryThreadMessage message;
            message.number = i % 5 == 0 ? wm::kHttpStatus : wm::kProbeResult;
            message.param = i;
            message.block = &m_block;
            m_monitor.Post(message);
        }
    });
    poster.join();
    EXPECT_TRUE(m_handler.calls.empty()); // nothing is handled on the posting thread
    ASSERT_TRUE(testsupport::WaitUntil([this] { return m_handler.calls.size() == 40; }));
    for (int i = 1; i <= 40; ++i) {
        const RecordingHandler::Call& call = m_handler.calls[i - 1];
        EXPECT_EQ(call.param, i);
        EXPECT_EQ(call.number, i % 5 == 0 ? wm::kHttpStatus : wm::kProbeResult);
        EXPECT_TRUE(call.onGuiThread);
    }
    // The sent message was answered.
    EXPECT_TRUE(m_block.replyEvent.IsSet());
}

TEST_F(ServerMonitorTest, MessagesOfAStoppingThreadReachNoHandler)
{
    m_block.stopEvent.Set();
    QueryThreadMessage message;
    message.number = wm::kHttpStatus;
    message.param = 401;
    message.block = &m_block;
    m_monitor.Post(message);
    message.number = wm::kProbeResult;
    message.param = 0;
    m_monitor.Post(message);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_handler.calls.empty());
    EXPECT_TRUE(m_block.replyEvent.IsSet()); // a waiting thread is released all the same
}

TEST_F(ServerMonitorTest, RefusalIsNewsWhenStatusOrBlockDiffers)
{
    QueryCgiThreadArgument other;
    EXPECT_TRUE(m_monitor.TakeNewRefusal(404, &m_block));
    EXPECT_FALSE(m_monitor.TakeNewRefusal(404, &m_block));
    EXPECT_TRUE(m_monitor.TakeNewRefusal(404, &other));
    EXPECT_TRUE(m_monitor.TakeNewRefusal(404, &m_block));
    EXPECT_TRUE(m_monitor.TakeNewRefusal(500, &m_block));
    EXPECT_FALSE(m_monitor.TakeNewRefusal(500, &m_block));
}

TEST_F(ServerMonitorTest, ResetServerStateStartsMonitoringAfresh)
{
    m_record.enablePromptState = kPromptNo;
    m_record.probeCounter = 17;
    m_record.failureCount = 9;
    m_record.refreshTime = 5;
    m_record.tickCounter = 2;
    m_record.statusFlags = kSiteAuthFailed | kSiteDownloading | kSiteNotConfigured;
    m_record.loginDeclined = 1;

    m_monitor.ResetServerState(&m_record);

    EXPECT_EQ(m_record.enablePromptState.load(), uint32_t(kPromptNotAsked));
    EXPECT_EQ(m_record.probeCounter.load(), 0u);
    EXPECT_EQ(m_record.failureCount.load(), 1u);
    EXPECT_EQ(m_record.tickCounter.load(), 5u);
    EXPECT_EQ(m_record.statusFlags.load(), uint32_t(kSiteNotEnabled));
    EXPECT_EQ(m_record.loginDeclined.load(), 0u);
    EXPECT_EQ(m_record.GetStatusStringId(), 157); // "Connecting" until the next probe answers
}

} // namespace

// A host-name lookup that the system resolver never answers holds a thread for the
// resolver's whole time-out. A query thread waits for it through
// ResolveHostAddressUnlessStopped, which its stop event ends at once.
#include "MatrixFixture.h"
#include "PrivateNetwork.h"

#include "platform/ManualResetEvent.h"
#include "servers/HostResolve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace faultmatrix {
namespace {

TEST(HostLookup, StopEndsTheWaitLongBeforeTheLookupCouldEnd)
{
    if (!InPrivateNetwork())
        GTEST_SKIP() << "needs a resolver of its own (private namespaces, root)";
    const int queriesBefore = MatrixFixture::NameQueries();
    ManualResetEvent stop;
    QString address = QStringLiteral("127.0.0.5");
    std::atomic<bool> returned { false };
    bool found = true;
    std::chrono::steady_clock::time_point stopped;
    std::chrono::steady_clock::time_point ended;
    std::thread waiter([&] {
        found = ResolveHostAddressUnlessStopped(QStringLiteral("garnet.never-answers.test"), address, stop);
        ended = std::chrono::steady_clock::now();
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MatrixFixture::NameQueries() == queriesBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool asked = MatrixFixture::NameQueries() > queriesBefore;
    const bool waiting = !returned.load();
    stopped = std::chrono::steady_clock::now();
    stop.Set();
    waiter.join();
    ASSERT_TRUE(asked) << "the lookup never reached the name server";
    ASSERT_TRUE(waiting) << "the wait ended before the stop";
    EXPECT_FALSE(found);
    EXPECT_EQ(address, QStringLiteral("127.0.0.5"));
    // The resolver gives up after kResolverTimeoutSeconds; a wait that lasted
    // until then would not have been stopped.
    EXPECT_LT(ended - stopped, std::chrono::seconds(kResolverTimeoutSeconds) / 2);
}

} // namespace
} // namespace faultmatrix

// A machine without libcurl: every connection fails at once, nothing crashes,
// and the client can be used and closed as after any failed connection.
#include "net/CurlLibrary.h"
#include "net/HttpClient.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpClientWithoutCurl, FailsEveryConnection)
{
    // Before anything in this process has connected (this binary holds only this test).
    CurlLibrary::SetNameForFirstLoad("libtarn-no-such-library.so.4");
    ASSERT_EQ(CurlLibrary::Get(), nullptr);

    CHttpClient client;
    EXPECT_EQ(client.Connect(QStringLiteral("127.0.0.1"), 8080, QStringLiteral("admin"), QString()),
        CHttpClient::kErrorInternal);
    EXPECT_EQ(client.SendGet(QStringLiteral("/cgi-bin/status")), CHttpClient::kErrorInvalidHandle);
    EXPECT_TRUE(client.CloseHandles());
    // A second attempt gets the same answer: the load is not tried again.
    EXPECT_EQ(
        client.Connect(QStringLiteral("127.0.0.1"), 8080, QString(), QString()), CHttpClient::kErrorInternal);
}

} // namespace

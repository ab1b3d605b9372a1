// Basic authentication on servers with an account, HTTP/1.0 and 1.1 clients.
#include "SimFixture.h"

#include <curl/curl.h>
#include <httplib.h>

using namespace simtest;

namespace {

// Each test reads the System section's Server Name field, which on V00 is Basalt.
const char* const kServerName = "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name";

class SimAuth : public SimFixture { };

// libcurl write callback that appends size*n bytes to the std::string passed with
// CURLOPT_WRITEDATA; returning a smaller count would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

} // namespace

TEST_F(SimAuth, AccountServerChallengesMissingOrWrongCredentials)
{
    struct Case {
        const char* what;
        std::string authorization; // header value; empty: none
        int status;
    };
    // Only admin:s3cret passes, and the scheme name is matched without regard to case. Another
    // scheme, a missing user part or text that is not Base64 is challenged just like no
    // credentials at all.
    const Case cases[] = {
        { "no credentials", "", 401 },
        { "wrong password", "Basic " + Base64("admin:nope"), 401 },
        { "wrong user", "Basic " + Base64("root:s3cret"), 401 },
        { "password without user part", "Basic " + Base64("s3cret"), 401 },
        { "another scheme", "Digest " + Base64("admin:s3cret"), 401 },
        { "not base64", "Basic !!!!", 401 },
        { "right credentials", "Basic " + Base64("admin:s3cret"), 200 },
        { "scheme in lower case", "basic " + Base64("admin:s3cret"), 200 },
    };
    for (const auto& c : cases) {
        // The raw request is built by hand, so the Authorization header is exactly the case's
        // value, or absent.
        std::string request = "GET " + std::string(kServerName) + " HTTP/1.0\r\nAccept: */*\r\n";
        if (!c.authorization.empty())
            request += "Authorization: " + c.authorization + "\r\n";
        request += "\r\n";
        Reply r = send(V00, request);
        EXPECT_EQ(r.status, c.status) << c.what;
        // A refusal carries a Basic challenge and no value tag in its body.
        if (c.status == 401) {
            EXPECT_NE(r.head.find("\r\nWWW-Authenticate: Basic realm=\""), std::string::npos) << c.what;
            EXPECT_EQ(Tag(r.body, "value"), "") << c.what;
        } else {
            EXPECT_EQ(Tag(r.body, "value"), "Basalt") << c.what;
        }
    }
}

TEST_F(SimAuth, ServerWithoutAccountNeedsNone)
{
    // V10 has no account, so a request without credentials succeeds and is never challenged.
    Reply r = Get(port(V10), kServerName);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.head.find("WWW-Authenticate"), std::string::npos);
}

TEST_F(SimAuth, AccountCanChangeAtRunTime)
{
    // setAccount acts on the running server, and an empty user and password remove the account
    // again.
    sim.server(V10).setAccount("guest", "pw");
    EXPECT_EQ(Get(port(V10), kServerName).status, 401);
    EXPECT_EQ(Get(port(V10), kServerName, "guest", "pw").status, 200);
    sim.server(V10).setAccount("", "");
    EXPECT_EQ(Get(port(V10), kServerName).status, 200);
}

TEST_F(SimAuth, Http10ClientAnswersTheChallenge)
{
    // A client that sends no credentials until challenged, as the program does.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    const std::string url
        = "http://127.0.0.1:" + std::to_string(port(V00)) + "/cgi-bin/Drover/cfg.cgi?type=getdsver";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    // CURLAUTH_ANY makes curl send no credentials first and then pick the scheme from the 401
    // challenge, which yields the two logged requests checked below.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    curl_easy_setopt(curl, CURLOPT_USERNAME, "admin");
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "s3cret");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tarn");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Tag(body, "result"), "failure"); // version 0.0 does not know the request

    auto log = sim.server(V00).requestLog();
    // The first request, without Authorization, is refused; the second, with the Basic header, is
    // accepted.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].status, 401);
    EXPECT_EQ(log[0].version, "HTTP/1.0");
    EXPECT_EQ(log[0].raw.find("Authorization:"), std::string::npos);
    EXPECT_EQ(log[1].status, 200);
    EXPECT_NE(log[1].raw.find("Authorization: Basic " + Base64("admin:s3cret") + "\r\n"), std::string::npos);
}

TEST_F(SimAuth, Http11ClientGetsAnHttp11Reply)
{
    httplib::Client client("127.0.0.1", port(V00));
    client.set_basic_auth("admin", "s3cret");
    auto res = client.Get(kServerName);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Tag(res->body, "value"), "Basalt");
    auto log = sim.server(V00).requestLog();
    ASSERT_FALSE(log.empty());
    // The server logs the version the client used, which for httplib is HTTP/1.1.
    EXPECT_EQ(log.back().version, "HTTP/1.1");

    Reply raw = send(V00,
        "GET " + std::string(kServerName) + " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic "
            + Base64("admin:s3cret") + "\r\n\r\n");
    // The status line follows the request's version: a 1.1 request is answered with 1.1, and the
    // fixture's get with 1.0.
    EXPECT_EQ(raw.raw.substr(0, 15), "HTTP/1.1 200 OK");
    Reply raw10 = get(V00, kServerName);
    EXPECT_EQ(raw10.raw.substr(0, 15), "HTTP/1.0 200 OK");
}

TEST_F(SimAuth, PathsOutsideTheServiceAreNotFound)
{
    // Unknown scripts and other directories give 404, an unsupported method gives 501, and a line
    // that is not HTTP gives 400.
    for (const char* target : { "/", "/cgi-bin/Drover/nothing.cgi", "/cgi-bin/other/cfg.cgi?type=getdsver" })
        EXPECT_EQ(Get(port(V10), target).status, 404) << target;
    EXPECT_EQ(send(V10, "DELETE /cgi-bin/Drover/cfg.cgi HTTP/1.0\r\n\r\n").status, 501);
    EXPECT_EQ(send(V10, "this is not http\r\n\r\n").status, 400);
}

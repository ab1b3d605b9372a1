/*
 * Checks CHttpClient::ParseStatusLine, which splits the first line of a response header into
 * version, numeric status and reason. A table covers well-formed lines, lenient number reading and
 * lines it refuses, where the record ends with status 0 and empty texts.
 */
#include "net/HttpClient.h"

#include <gtest/gtest.h>

namespace {

struct StatusCase {
    const char* name;
    const char* header;
    bool parsed;
    int status;
    const char* version;
    const char* reason;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseStatusLineTest : public ::testing::TestWithParam<StatusCase> { };

TEST_P(ParseStatusLineTest, SplitsFirstLine)
{
    const StatusCase& c = GetParam();
    HttpStatusLine line;
    line.nStatus = 999; // a reused record must not keep an old status
    // Header and expected texts are all read as Latin-1.
    EXPECT_EQ(CHttpClient::ParseStatusLine(QString::fromLatin1(c.header), line), c.parsed);
    EXPECT_EQ(line.nStatus, c.status);
    EXPECT_EQ(line.strVersion, QString::fromLatin1(c.version));
    EXPECT_EQ(line.strReason, QString::fromLatin1(c.reason));
}

// The reason keeps its line ending, as in "OK\r\n". The status stops at the first non-digit and
// saturates at 2147483647. A line needs two blanks and then a line feed, so "HTTP/1.0 200\n OK"
// fails because its line feed comes before the second blank.
INSTANTIATE_TEST_SUITE_P(Table, ParseStatusLineTest,
    ::testing::Values(StatusCase { "ok_10", "HTTP/1.0 200 OK\r\n", true, 200, "HTTP/1.0", "OK\r\n" },
        StatusCase { "with_headers",
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n", true, 401, "HTTP/1.1",
            "Unauthorized\r\n" },
        StatusCase {
            "reason_with_blanks", "HTTP/1.0 404 Not Found\r\n\r\n", true, 404, "HTTP/1.0", "Not Found\r\n" },
        StatusCase { "bare_line_feed", "HTTP/1.0 500 Oops\n", true, 500, "HTTP/1.0", "Oops\n" },
        StatusCase { "digits_stop_at_non_digit", "HTTP/1.0 20x0 OK\r\n", true, 20, "HTTP/1.0", "OK\r\n" },
        StatusCase { "no_digits_is_zero", "HTTP/1.0 abc OK\r\n", true, 0, "HTTP/1.0", "OK\r\n" },
        StatusCase {
            "huge_number_saturates", "HTTP/1.0 99999999999999 X\n", true, 2147483647, "HTTP/1.0", "X\n" },
        StatusCase { "no_second_blank", "HTTP/1.0 200\r\n", false, 0, "", "" },
        StatusCase { "no_blank", "garbage\r\n", false, 0, "", "" },
        StatusCase { "no_line_feed", "HTTP/1.0 200 OK", false, 0, "", "" },
        StatusCase { "line_feed_only_before_second_blank", "HTTP/1.0 200\n OK", false, 0, "", "" },
        StatusCase { "empty", "", false, 0, "", "" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

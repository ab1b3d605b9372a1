/*
 * Checks three reply scanners. ReadReplyTag returns the text between the first <tag> and the next
 * </tag>, with tag names compared regardless of letter case. ReadReplyTagInt reads that text as
 * strtol would. NextNameTag walks successive <Name> elements from a given position. Table-driven
 * cases cover malformed or missing tags, letter case, very long replies and the limits of long.
 */
#include "net/ReplyReader.h"

#include <QStringList>
#include <climits>
#include <gtest/gtest.h>

namespace {

// One row: the tag asked for, the reply text, whether a value is expected, and the expected value
// (empty when none is found).
struct TagCase {
    const char* name;
    const char* tag;
    const char* reply;
    bool found;
    const char* value;
};

// Lets gtest print a failing row by its name instead of as raw bytes.
void PrintTo(const TagCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadReplyTagTest : public ::testing::TestWithParam<TagCase> { };

// The value starts as "stale", so rows that expect no match also check that a miss empties it.
TEST_P(ReadReplyTagTest, FindsValue)
{
    const TagCase& c = GetParam();
    QString value = QStringLiteral("stale");
    EXPECT_EQ(ReadReplyTag(QString::fromUtf8(c.tag), QString::fromUtf8(c.reply), value), c.found);
    EXPECT_EQ(value, QString::fromUtf8(c.value));
}

// Rows to note: an attribute in the open tag stops the match, because the whole "<result>" is
// sought. "<names>" does not count as "name". In "stray_angle_brackets_before" the value runs to
// the real "</result>", so "</res" stays inside it. "close_before_open_only" fails because its
// only close tag precedes the open tag.
INSTANTIATE_TEST_SUITE_P(Table, ReadReplyTagTest,
    ::testing::Values(TagCase { "plain", "result",
                          "<?xml version=\"1.0\"?><reply><result>success</result></reply>", true, "success" },
        TagCase { "tag_case_ignored_value_case_kept", "result", "<Result>Success</Result>", true, "Success" },
        TagCase { "upper_case_tag_name_asked", "RESULT", "<result>ok</RESULT>", true, "ok" },
        TagCase { "first_of_two_wins", "result", "<result>failure</result><result>success</result>", true,
            "failure" },
        TagCase { "entity_left_alone", "errmsg", "<errmsg>a &amp; b</errmsg>", true, "a &amp; b" },
        TagCase { "blanks_kept", "value", "<value>  NAS one \n</value>", true, "  NAS one \n" },
        TagCase { "empty_value", "name", "<name></name>", true, "" },
        TagCase { "nested_tags_stay_in_value", "a", "<a><b>x</b></a>", true, "<b>x</b>" },
        TagCase { "non_ascii_value", "errmsg", "<errmsg>\xE4\xB8\xAD\xC3\xA9</errmsg>", true,
            "\xE4\xB8\xAD\xC3\xA9" },
        TagCase { "missing_open", "result", "result success</result>", false, "" },
        TagCase { "missing_close", "result", "<result>success", false, "" },
        TagCase { "close_before_open_only", "result", "</result><result>x", false, "" },
        TagCase { "attributes_not_supported", "result", "<result id=\"1\">success</result>", false, "" },
        TagCase { "prefix_tag_does_not_match", "name", "<names>x</names>", false, "" },
        TagCase { "empty_reply", "result", "", false, "" },
        TagCase {
            "stray_angle_brackets_before", "result", "<<<res<result>ok</res</result>", true, "ok</res" },
        TagCase { "angle_bracket_at_the_end", "result", "<result>ok<", false, "" },
        // Letter case is compared unit by unit: the Kelvin sign lower-cases to k.
        TagCase { "kelvin_sign_matches_k", "link", "<LIN\xE2\x84\xAA>x</link>", true, "x" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadReplyTag, PositionsSurviveCharactersWhoseLowerCaseIsLonger)
{
    // U+0130 lower-cases to two code points in full case mapping; the value must still
    // be cut at the right place.
    const QString reply = QString(QChar(0x130)).repeated(3) + QStringLiteral("<errmsg>abc</errmsg>");
    QString value;
    // "abc" must come out intact even though three wide-lowercase characters precede the tag.
    ASSERT_TRUE(ReadReplyTag(QStringLiteral("errmsg"), reply, value));
    EXPECT_EQ(value, QStringLiteral("abc"));
}

// 4 << 20 is 4,194,304 newlines between the tags. The second tag mixes case on both ends
// ("Total_Job" and "total_job"). A tag that is absent still returns false after the whole text is
// scanned.
TEST(ReadReplyTag, FindsTagsAroundMegabytesOfFiller)
{
    const QString filler(4 << 20, QLatin1Char('\n'));
    const QString reply
        = QStringLiteral("<enable>TRUE</enable>") + filler + QStringLiteral("<Total_Job>7</total_job>");
    QString value;
    ASSERT_TRUE(ReadReplyTag(QStringLiteral("enable"), reply, value));
    EXPECT_EQ(value, QStringLiteral("TRUE"));
    long total = 0;
    ASSERT_TRUE(ReadReplyTagInt(QStringLiteral("total_job"), reply, total));
    EXPECT_EQ(total, 7);
    EXPECT_FALSE(ReadReplyTag(QStringLiteral("result"), reply, value));
}

struct IntCase {
    const char* name;
    const char* reply;
    bool found;
    long value;
};

void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadReplyTagIntTest : public ::testing::TestWithParam<IntCase> { };

// The value is preset to -12345 so the missing-tag row shows a miss leaves the number untouched.
// ReadReplyTag, by contrast, empties its text.
TEST_P(ReadReplyTagIntTest, ReadsLikeStrtol)
{
    const IntCase& c = GetParam();
    long value = -12345;
    EXPECT_EQ(ReadReplyTagInt(QStringLiteral("n"), QString::fromUtf8(c.reply), value), c.found);
    EXPECT_EQ(value, c.value);
}

// The rows follow strtol: leading white space is skipped, then an optional sign, then digits up to
// the first non-digit. No digits give 0, and out-of-range values give LONG_MAX or LONG_MIN. A
// found tag returns true even when no digit was read.
INSTANTIATE_TEST_SUITE_P(Table, ReadReplyTagIntTest,
    ::testing::Values(IntCase { "plain", "<n>901</n>", true, 901 },
        IntCase { "leading_white_space", "<n> \t\r\n 42</n>", true, 42 },
        IntCase { "plus_sign", "<n>+7</n>", true, 7 }, IntCase { "minus_sign", "<n>-1</n>", true, -1 },
        IntCase { "stops_at_non_digit", "<n>8031abc</n>", true, 8031 },
        IntCase { "no_digits_is_zero", "<n>abc</n>", true, 0 },
        IntCase { "empty_is_zero", "<n></n>", true, 0 },
        IntCase { "sign_alone_is_zero", "<n>-</n>", true, 0 },
        IntCase { "too_large_saturates", "<n>99999999999999999999999</n>", true, LONG_MAX },
        IntCase { "too_small_saturates", "<n>-99999999999999999999999</n>", true, LONG_MIN },
        IntCase { "missing_leaves_value", "<m>3</m>", false, -12345 }),
    [](const auto& info) { return std::string(info.param.name); });

// LONG_MAX and LONG_MIN, written out in full by QString::arg, must read back exactly, so the
// boundaries themselves are not taken as overflow.
TEST(ReadReplyTagInt, LimitsOfLongAreExact)
{
    long value = 0;
    ASSERT_TRUE(ReadReplyTagInt(QStringLiteral("n"), QStringLiteral("<n>%1</n>").arg(LONG_MAX), value));
    EXPECT_EQ(value, LONG_MAX);
    ASSERT_TRUE(ReadReplyTagInt(QStringLiteral("n"), QStringLiteral("<n>%1</n>").arg(LONG_MIN), value));
    EXPECT_EQ(value, LONG_MIN);
}

// Each call resumes from the position the previous one returned. After the last name the call
// returns -1 and empties value, which ends the loop.
TEST(NextNameTag, WalksThreeNamesThenEnds)
{
    const QString reply = QStringLiteral("<ShareList><Name>Public</Name><Name>Download</Name>\n"
                                         "<Name>Multi Media</Name></ShareList>");
    QStringList names;
    QString value;
    int position = 0;
    while ((position = NextNameTag(reply, position, value)) != -1)
        names << value;
    EXPECT_EQ(names, QStringList({ "Public", "Download", "Multi Media" }));
    EXPECT_TRUE(value.isEmpty());
}

// The returned position is the index of "</Name>": 6 characters of "<Name>" plus 2 of "ab" gives
// 8.
TEST(NextNameTag, ReturnsPositionOfClosingTag)
{
    QString value;
    const QString reply = QStringLiteral("<Name>ab</Name>");
    EXPECT_EQ(NextNameTag(reply, 0, value), reply.indexOf(QStringLiteral("</Name>")));
    EXPECT_EQ(value, QStringLiteral("ab"));
}

struct NameCase {
    const char* name;
    const char* reply;
    int start;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows where NextNameTag must return -1 and leave value empty.
class NextNameTagNothingTest : public ::testing::TestWithParam<NameCase> { };

TEST_P(NextNameTagNothingTest, YieldsNothing)
{
    QString value = QStringLiteral("stale");
    EXPECT_EQ(NextNameTag(QString::fromUtf8(GetParam().reply), GetParam().start, value), -1);
    EXPECT_TRUE(value.isEmpty());
}

// The element name must be exactly "Name": all-lower or all-upper case finds nothing, unlike
// ReadReplyTag. A start of 7 lies past the only opening tag. Starts of -1 or beyond the text also
// give -1.
INSTANTIATE_TEST_SUITE_P(Table, NextNameTagNothingTest,
    ::testing::Values(NameCase { "lower_case_elements", "<name>a</name><name>b</name>", 0 },
        NameCase { "upper_case_elements", "<NAME>a</NAME>", 0 }, NameCase { "unclosed", "<Name>a", 0 },
        NameCase { "start_after_last", "<Name>a</Name>", 7 },
        NameCase { "start_beyond_text", "<Name>a</Name>", 1000 },
        NameCase { "negative_start", "<Name>a</Name>", -1 }, NameCase { "empty_text", "", 0 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

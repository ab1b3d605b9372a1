#include "tasks/TaskListParser.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <ostream>
#include <string>

// Names parameterised cases after their `name` member.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

namespace {

// A task line with the given fields, quoted and separated by commas.
QString Line(const QStringList& fields)
{
    QString line;
    for (const QString& field : fields) {
        if (!line.isEmpty())
            line += QLatin1Char(',');
        line += QLatin1Char('"') + field + QLatin1Char('"');
    }
    return line + QLatin1Char('\n');
}

// n fields named <prefix>0, <prefix>1, ...
QStringList Fields(int n, const QString& prefix = QStringLiteral("f"))
{
    QStringList fields;
    for (int i = 0; i < n; ++i)
        fields << prefix + QString::number(i);
    return fields;
}

// The service's order: keeps the parse's own order visible.
const CJobSortInfo kServiceOrder(0, CJobSortInfo::kOrderNone);

QStringList Names(const CJobItemArray& items)
{
    QStringList names;
    for (int i = 0; i < items.GetCount(); ++i)
        names << items.GetAt(i).strFields[0];
    return names;
}

} // namespace

struct FieldCountCase {
    int32_t listType;
    int32_t versionClass;
    int needed;
};

void PrintTo(const FieldCountCase& c, std::ostream* os)
{
    *os << "list" << c.listType << "_class" << c.versionClass;
}

class FieldCountTest : public ::testing::TestWithParam<FieldCountCase> { };

TEST_P(FieldCountTest, LineNeedsExactlyTheLayoutsFieldCount)
{
    const FieldCountCase c = GetParam();
    EXPECT_EQ(TaskLineFieldCount(c.listType, c.versionClass), c.needed);

    // A line with one field too few ends the parse before it; one with the count is taken.
    const QString shortLine = Line(Fields(c.needed - 1, QStringLiteral("s")));
    const QString fullLine = Line(Fields(c.needed));
    EXPECT_EQ(ParseTaskList(shortLine + fullLine, c.listType, c.versionClass, kServiceOrder).GetCount(), 0);
    const CJobItemArray parsed
        = ParseTaskList(fullLine + shortLine, c.listType, c.versionClass, kServiceOrder);
    ASSERT_EQ(parsed.GetCount(), 1);
    // Texts the derived time left does not touch are the line's fields.
    EXPECT_EQ(parsed.GetAt(0).strFields[0], QStringLiteral("f0"));
    EXPECT_EQ(parsed.GetAt(0).strFields[6], QStringLiteral("f6"));
    // Texts beyond the layout stay empty.
    for (int i = qMax(c.needed, 8); i < CJobItem::kFieldCount; ++i)
        EXPECT_TRUE(parsed.GetAt(0).strFields[i].isEmpty()) << i;
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, FieldCountTest,
    ::testing::Values(FieldCountCase { kRunList, 0, 7 }, FieldCountCase { kRunList, 1, 10 },
        FieldCountCase { kRunList, 2, 8 }, FieldCountCase { kPauseList, 0, 7 },
        FieldCountCase { kPauseList, 1, 8 }, FieldCountCase { kPauseList, 2, 7 },
        FieldCountCase { kFinishList, 0, 7 }, FieldCountCase { kFinishList, 1, 7 },
        FieldCountCase { kFinishList, 2, 7 }),
    [](const ::testing::TestParamInfo<FieldCountCase>& info) {
        return "list" + std::to_string(info.param.listType) + "_class"
            + std::to_string(info.param.versionClass);
    });

TEST(ParseTaskList, VersionNotKnownOrNoListGivesNothing)
{
    const QString body = Line(Fields(10)) + Line(Fields(10));
    for (int32_t list : { kRunList, kPauseList, kFinishList })
        EXPECT_EQ(ParseTaskList(body, list, 3, kServiceOrder).GetCount(), 0) << list;
    EXPECT_EQ(ParseTaskList(body, kNoList, 1, kServiceOrder).GetCount(), 0);
    EXPECT_EQ(ParseTaskList(body, 3, 1, kServiceOrder).GetCount(), 0);
}

struct BodyCase {
    const char* name;
    QString body;
    QStringList names; // column 1 texts of the tasks, in the service's order
};

void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyFormatTest : public ::testing::TestWithParam<BodyCase> { };

TEST_P(ReplyFormatTest, YieldsTheTasksOfTheAcceptedLines)
{
    const BodyCase c = GetParam();
    const CJobItemArray parsed = ParseTaskList(c.body, kFinishList, 0, kServiceOrder);
    EXPECT_EQ(Names(parsed), c.names);
    for (int i = 0; i < parsed.GetCount(); ++i)
        EXPECT_EQ(parsed.GetAt(i).nIndex, i);
}

const QString kA = Line({ "a", "1", "2", "3", "4", "5", "6" });
const QString kB = Line({ "b", "1", "2", "3", "4", "5", "6" });
const QString kC = Line({ "c", "1", "2", "3", "4", "5", "6" });

INSTANTIATE_TEST_SUITE_P(Bodies, ReplyFormatTest,
    ::testing::Values(BodyCase { "three_lines", kA + kB + kC, { "a", "b", "c" } },
        // Text after the last line feed is not a line.
        BodyCase { "last_line_unterminated", kA + kB.chopped(1), { "a" } },
        BodyCase { "leading_line_feeds", QStringLiteral("\n\n\n") + kA + kB, { "a", "b" } },
        // An empty line in the middle ends the parse.
        BodyCase { "empty_line_after_first", kA + QStringLiteral("\n") + kB, { "a" } },
        BodyCase { "short_line_in_the_middle", kA + Line({ "x", "1" }) + kC, { "a" } },
        BodyCase { "empty_body", QString(), {} }, BodyCase { "only_line_feeds", QStringLiteral("\n\n"), {} },
        BodyCase { "html_error_page",
            QStringLiteral("<html>\n<body><h1>500 Internal Server Error</h1></body>\n</html>\n"), {} },
        BodyCase { "xml_reply", QStringLiteral("<result>failure</result>\n<errcode>8001</errcode>\n"), {} },
        // CR LF endings: the CR stands outside the quotes and is ignored.
        BodyCase { "crlf_lines",
            kA.chopped(1) + QStringLiteral("\r\n") + kB.chopped(1) + QStringLiteral("\r\n"), { "a", "b" } },
        // Leading carriage returns are not skipped: the first line is empty of fields.
        BodyCase { "leading_crlf", QStringLiteral("\r\n") + kA, {} }),
    CaseName());

TEST(ParseTaskList, IgnoresWhatStandsBetweenTheQuotedFields)
{
    const QString body
        = QStringLiteral("junk \"Ubuntu iso\" , ;\"\"\t\"3\"x\"4\"\"5\"  \"6\" \"7\" trailing\n");
    const CJobItemArray parsed = ParseTaskList(body, kFinishList, 1, kServiceOrder);
    ASSERT_EQ(parsed.GetCount(), 1);
    const CJobItem& item = parsed.GetAt(0);
    EXPECT_EQ(item.strFields[0], QStringLiteral("Ubuntu iso"));
    EXPECT_EQ(item.strFields[1], QString()); // two adjacent quotes: an empty field
    EXPECT_EQ(item.strFields[2], QStringLiteral("3"));
    EXPECT_EQ(item.strFields[3], QStringLiteral("4"));
    EXPECT_EQ(item.strFields[4], QStringLiteral("5"));
    EXPECT_EQ(item.strFields[5], QStringLiteral("6"));
    EXPECT_EQ(item.strFields[6], QStringLiteral("7"));
}

TEST(ParseTaskList, ExtraFieldsAreIgnored)
{
    // Run list of class 1: nine fields end the parse, eleven give a task.
    EXPECT_EQ(ParseTaskList(Line(Fields(9)), kRunList, 1, kServiceOrder).GetCount(), 0);
    const CJobItemArray parsed = ParseTaskList(Line(Fields(11)), kRunList, 1, kServiceOrder);
    ASSERT_EQ(parsed.GetCount(), 1);
    EXPECT_EQ(parsed.GetAt(0).strFields[9], QStringLiteral("f9"));
    for (int i = 0; i < CJobItem::kFieldCount; ++i)
        EXPECT_NE(parsed.GetAt(0).strFields[i], QStringLiteral("f10"));
}

TEST(ParseTaskList, QuoteAtTheEndOfALineOpensNoField)
{
    // Six complete fields and an opening quote as the line's last character.
    const QString body = QStringLiteral("\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"\n") + kA;
    EXPECT_EQ(ParseTaskList(body, kFinishList, 0, kServiceOrder).GetCount(), 0);
    // An unclosed quote with text after it fails as well.
    const QString unclosed = QStringLiteral("\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\n") + kA;
    EXPECT_EQ(ParseTaskList(unclosed, kFinishList, 0, kServiceOrder).GetCount(), 0);
}

TEST(ParseTaskList, KeepsTextsCodeUnitForCodeUnit)
{
    const QString name = QString::fromUtf8("Fi\xC3\xA9vre \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5.torrent");
    const CJobItemArray parsed
        = ParseTaskList(Line({ name, "1", "2", "3", "4", "5", "6" }), kFinishList, 0, kServiceOrder);
    ASSERT_EQ(parsed.GetCount(), 1);
    EXPECT_EQ(parsed.GetAt(0).strFields[0], name);
}

TEST(ParseTaskList, RunListOfClassZeroDerivesTheTimeLeft)
{
    // task, status, size, rate, percent, seed, peer
    const CJobItemArray parsed = ParseTaskList(
        Line({ "a", "Downloading", "700", "100", "50", "3", "9" }), kRunList, 0, kServiceOrder);
    ASSERT_EQ(parsed.GetCount(), 1);
    EXPECT_EQ(parsed.GetAt(0).strFields[7], QStringLiteral(" 0:59:44"));
    EXPECT_EQ(parsed.GetAt(0).strFields[8], QString());
}

TEST(ParseTaskList, RunListOfClassTwoDerivesTheTimeLeftInPlaceOfTheEighthField)
{
    // task, status, size, percent, rate with unit, upload rate, seed / peer, service's own text
    const QStringList fields[] = {
        { "a", "Downloading", "700", "50", "100.0 KB", "0.0 KB", "0 / 0", "--:--:--" },
        { "b", "Downloading", "700", "50", "102400 Byte", "0 Byte", "0 / 0", "x" },
        { "c", "Downloading", "700", "50", "0.09765625 MB", "0 Byte", "0 / 0", "x" },
        { "d", "Queued", "700", "50", "0 Byte", "0 Byte", "0 / 0", "x" },
    };
    QString body;
    for (const QStringList& f : fields)
        body += Line(f);
    const CJobItemArray parsed = ParseTaskList(body, kRunList, 2, kServiceOrder);
    ASSERT_EQ(parsed.GetCount(), 4);
    EXPECT_EQ(parsed.GetAt(0).strFields[7], QStringLiteral(" 0:59:44"));
    EXPECT_EQ(parsed.GetAt(1).strFields[7], QStringLiteral(" 0:59:44"));
    EXPECT_EQ(parsed.GetAt(2).strFields[7], QStringLiteral(" 0:59:44"));
    EXPECT_EQ(parsed.GetAt(3).strFields[7], QString(QChar(0x221E)));
    EXPECT_EQ(parsed.GetAt(0).strFields[4], QStringLiteral("100.0 KB")); // the rate text itself stays
    EXPECT_EQ(parsed.GetAt(0).strFields[8], QString()); // "Share Rate" is never filled
}

TEST(ParseTaskList, PauseAndFinishListsOfClassesZeroAndTwoHaveNoEighthText)
{
    const QString body = Line(Fields(9));
    for (int32_t list : { kPauseList, kFinishList }) {
        for (int32_t versionClass : { 0, 2 }) {
            const CJobItemArray parsed = ParseTaskList(body, list, versionClass, kServiceOrder);
            ASSERT_EQ(parsed.GetCount(), 1);
            EXPECT_EQ(parsed.GetAt(0).strFields[7], QString()) << list << " " << versionClass;
        }
    }
    // Class 1's pause list carries DHT as its eighth text.
    const CJobItemArray dht = ParseTaskList(body, kPauseList, 1, kServiceOrder);
    ASSERT_EQ(dht.GetCount(), 1);
    EXPECT_EQ(dht.GetAt(0).strFields[7], QStringLiteral("f7"));
}

// A server that sends far more than the service ever holds is cut short: no more
// than kMaxTaskListTasks tasks, and nothing past kMaxTaskListChars characters.
TEST(ParseTaskList, AHostileReplyIsCutShortAtTheLimits)
{
    // One task more than the limit: the last line is dropped.
    const QString line = Line(Fields(7));
    QString many;
    many.reserve(line.size() * (kMaxTaskListTasks + 1));
    for (int i = 0; i <= kMaxTaskListTasks; ++i)
        many += line;
    const CJobItemArray capped = ParseTaskList(many, kFinishList, 0, kServiceOrder);
    ASSERT_EQ(capped.GetCount(), kMaxTaskListTasks);
    EXPECT_EQ(capped.GetAt(kMaxTaskListTasks - 1).nIndex, kMaxTaskListTasks - 1);

    // Two tasks, then one whose line ends just past the character limit: only the
    // first two count, as if the reply ended at the limit.
    const QString first = Line(Fields(7, QStringLiteral("a")));
    const QString second = Line(Fields(7, QStringLiteral("b")));
    QStringList longFields = Fields(7, QStringLiteral("c"));
    const qsizetype lineWithoutField1 = Line(longFields).size() - longFields[1].size();
    const qsizetype filler = kMaxTaskListChars + 1 - first.size() - second.size() - lineWithoutField1;
    longFields[1] = QString(filler, QLatin1Char('x'));
    const QString longLine = Line(longFields);
    ASSERT_EQ(first.size() + second.size() + longLine.size(), kMaxTaskListChars + 1);
    EXPECT_EQ(Names(ParseTaskList(first + second + longLine, kFinishList, 0, kServiceOrder)),
        QStringList({ "a0", "b0" }));
    // One character shorter, the same line ends right at the limit and counts.
    longFields[1].chop(1);
    EXPECT_EQ(Names(ParseTaskList(first + second + Line(longFields), kFinishList, 0, kServiceOrder)),
        QStringList({ "a0", "b0", "c0" }));
}

TEST(ParseTaskList, ReturnsTheListSortedByTheSortInfo)
{
    const QString body = kB + kC + kA;
    // The default of a new worker: column 0 descending, highest index on top.
    const CJobItemArray byIndex = ParseTaskList(body, kFinishList, 0, CJobSortInfo(0, 2));
    EXPECT_EQ(Names(byIndex), QStringList({ "a", "c", "b" }));
    EXPECT_EQ(byIndex.GetAt(0).nIndex, 2);
    const CJobItemArray byName = ParseTaskList(body, kFinishList, 0, CJobSortInfo(1, 1));
    EXPECT_EQ(Names(byName), QStringList({ "a", "b", "c" }));
}

struct TimeLeftCase {
    const char* name;
    const char* size;
    const char* rate;
    const char* percent;
    QString expected;
};

void PrintTo(const TimeLeftCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimeLeftTest : public ::testing::TestWithParam<TimeLeftCase> { };

TEST_P(TimeLeftTest, FormatsHoursMinutesSeconds)
{
    const TimeLeftCase c = GetParam();
    EXPECT_EQ(ComputeTimeLeft(
                  QString::fromLatin1(c.size), QString::fromLatin1(c.rate), QString::fromLatin1(c.percent)),
        c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLeftTest,
    ::testing::Values(TimeLeftCase { "half_done", "700", "100", "50", QStringLiteral(" 0:59:44") },
        TimeLeftCase { "rate_zero", "700", "0", "50", QString(QChar(0x221E)) },
        TimeLeftCase { "rate_not_a_number", "700", "--", "50", QString(QChar(0x221E)) },
        TimeLeftCase { "size_zero", "0", "100", "50", QStringLiteral(" 0:00:00") },
        TimeLeftCase { "over_100_hours", "400000", "1024", "0", QStringLiteral("111:06:40") },
        TimeLeftCase { "numbers_with_text", "12.5 MB", "6.4KB/s", "0%", QStringLiteral(" 0:33:20") },
        TimeLeftCase { "truncated_toward_zero", "59.9", "1024", "0", QStringLiteral(" 0:00:59") },
        // 2^32 + 5 seconds: the low 32 bits are 5.
        TimeLeftCase { "low_32_bits", "4294967301", "1024", "0", QStringLiteral(" 0:00:05") },
        // -1 second (more than 100 percent) is 2^32 - 1 as an unsigned number.
        TimeLeftCase { "negative_wraps", "1", "1024", "200", QStringLiteral("1193046:28:15") },
        // Beyond 64 bits the conversion gives the indefinite value, whose low half is 0.
        TimeLeftCase { "beyond_64_bits", "1e300", "1", "0", QStringLiteral(" 0:00:00") },
        TimeLeftCase { "infinite_size", "1e999", "1", "0", QStringLiteral(" 0:00:00") }),
    CaseName());

TEST(LeadingNumber, ReadsTheNumberAtTheStart)
{
    struct Case {
        const char* text;
        double value;
        const char* rest;
    } cases[] = {
        { "12.5 MB", 12.5, " MB" },
        { "  -3", -3, "" },
        { "+7x", 7, "x" },
        { ".5", 0.5, "" },
        { "5.", 5, "" },
        { "1e3 Byte", 1000, " Byte" },
        { "5e", 5, "e" },
        { "5e+", 5, "e+" },
        { "abc", 0, "abc" },
        { ".", 0, "." },
        { "-", 0, "-" },
        { "", 0, "" },
        { "inf", 0, "inf" },
    };
    for (const Case& c : cases) {
        QString rest;
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(c.text), &rest), c.value) << c.text;
        EXPECT_EQ(rest, QString::fromLatin1(c.rest)) << c.text;
    }
}

TEST(NumberWithUnit, ConvertsByteAndMegabyteSuffixes)
{
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("512 Byte")), 0.5);
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("512 BYTE")), 0.5);
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("2 MB")), 2048.0);
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("2 mb")), 2048.0);
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("85.2 KB")), 85.2);
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("3 Bytes")), 3.0); // not exactly " Byte"
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("3Byte")), 3.0); // no blank
    EXPECT_DOUBLE_EQ(NumberWithUnit(QStringLiteral("7")), 7.0);
}

TEST(Truncate, BehavesLikeTheProcessorOutsideTheRange)
{
    EXPECT_EQ(TruncateToInt32(2048.5), 2048);
    EXPECT_EQ(TruncateToInt32(-2.9), -2);
    EXPECT_EQ(TruncateToInt32(2147483647.9), 2147483647);
    EXPECT_EQ(TruncateToInt32(2147483648.0), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(-3e9), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(std::nan("")), INT32_MIN);
    EXPECT_EQ(TruncateToInt64(-1.5), -1);
    EXPECT_EQ(TruncateToInt64(1e19), INT64_MIN);
    EXPECT_EQ(TruncateToInt64(std::nan("")), INT64_MIN);
}

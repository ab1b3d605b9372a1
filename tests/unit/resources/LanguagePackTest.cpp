// The strings file inside a language library: accepted layouts and the faults that
// make a library unusable.
#include "resources/LanguagePack.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct GoodCase {
    const char* name;
    QByteArray bytes;
    std::map<int, QString> expected; // the whole result
};

void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguagePackGood : public ::testing::TestWithParam<GoodCase> { };

TEST_P(LanguagePackGood, Parses)
{
    const GoodCase& c = GetParam();
    QHash<int, QString> strings;
    strings.insert(999, QStringLiteral("left over")); // replaced, not merged
    QString error;
    ASSERT_TRUE(ParseLanguageStrings(c.bytes, &strings, &error)) << error.toStdString();
    std::map<int, QString> got(strings.keyValueBegin(), strings.keyValueEnd());
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguagePackGood,
    ::testing::Values(GoodCase { "Plain", "151\tAuthentifizierung fehlgeschlagen\n157\tVerbinde\n",
                          { { 151, QStringLiteral("Authentifizierung fehlgeschlagen") },
                              { 157, QStringLiteral("Verbinde") } } },
        GoodCase { "CrLfAndNoFinalLineEnd", "151\tA\r\n157\tB", { { 151, "A" }, { 157, "B" } } },
        GoodCase { "ByteOrderMark",
            "\xEF\xBB\xBF"
            "157\tB\n",
            { { 157, "B" } } },
        GoodCase { "CommentsAndEmptyLines", "# header\n\n157\tB # not a comment\n\r\n#157\tX\n",
            { { 157, "B # not a comment" } } },
        GoodCase { "Escapes", "10061\ta\\nb\\tc\\\\d\n", { { 10061, QStringLiteral("a\nb\tc\\d") } } },
        GoodCase {
            "BlanksKept", "1201\t  two before, one after \n", { { 1201, "  two before, one after " } } },
        GoodCase { "EmptyTextLeftToBuiltIn", "157\t\n10065\tLaufend\n", { { 10065, "Laufend" } } },
        GoodCase { "Utf8",
            "10002\tTarn \xC3\xB6"
            "ffnen\n",
            { { 10002, QStringLiteral("Tarn \u00f6ffnen") } } },
        GoodCase { "IdRangeEnds", "1\ta\n65535\tb\n", { { 1, "a" }, { 65535, "b" } } },
        GoodCase { "Empty", "", {} }));

struct BadCase {
    const char* name;
    QByteArray bytes;
    int faultLine; // reported line number; 0 for a fault of the whole file
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguagePackBad : public ::testing::TestWithParam<BadCase> { };

TEST_P(LanguagePackBad, IsRefusedWithItsLine)
{
    const BadCase& c = GetParam();
    QHash<int, QString> strings;
    strings.insert(999, QStringLiteral("left over"));
    QString error;
    EXPECT_FALSE(ParseLanguageStrings(c.bytes, &strings, &error));
    EXPECT_TRUE(strings.isEmpty()) << "a refused file supplies nothing";
    EXPECT_TRUE(error.startsWith(QStringLiteral("line %1:").arg(c.faultLine))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguagePackBad,
    ::testing::Values(BadCase { "NoTab", "157\tok\n10001 Versteckt\n", 2 },
        BadCase { "IdNotNumber", "x157\tB\n", 1 }, BadCase { "IdWithSign", "+157\tB\n", 1 },
        BadCase { "IdWithBlank", " 157\tB\n", 1 }, BadCase { "IdEmpty", "\tB\n", 1 },
        BadCase { "IdZero", "0\tB\n", 1 }, BadCase { "IdTooLarge", "65536\tB\n", 1 },
        BadCase { "IdHuge", "99999999999\tB\n", 1 }, BadCase { "UnknownEscape", "# c\n157\ta\\qb\n", 2 },
        BadCase { "TrailingBackslash", "157\tab\\\n", 1 },
        BadCase { "DuplicateId", "157\tA\n151\tX\n157\tB\n", 3 },
        BadCase { "DuplicateWithEmptyText", "157\t\n157\tB\n", 2 },
        BadCase { "InvalidUtf8", "157\t\xFF\xFE\n", 0 }));

} // namespace

/*
 * Checks two percent-encoders. EncodeText escapes each 16-bit unit of a QString, and EncodeBytes
 * escapes each byte of a QByteArray. The two keep different sets of characters unescaped.
 */
#include "net/UrlEncoding.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char* name;
    QString input;
    const char* encoded;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class EncodeTextTest : public ::testing::TestWithParam<TextCase> { };

TEST_P(EncodeTextTest, EncodesEachUnit)
{
    EXPECT_EQ(EncodeText(GetParam().input), QString::fromLatin1(GetParam().encoded));
}

// EncodeText keeps letters, digits, '.' and '_' but escapes '-'. A unit below 0x100 gives one
// two-digit escape (tab is %09, U+00E9 is %E9). A wider unit gives two escapes, high byte first:
// U+4E2D becomes %4E%2D, and an emoji's surrogate pair becomes four escapes.
INSTANTIATE_TEST_SUITE_P(Table, EncodeTextTest,
    ::testing::Values(TextCase { "mixed", QStringLiteral("a-b_c.d e"), "a%2Db_c.d%20e" },
        TextCase { "unreserved", QStringLiteral("AZaz09._"), "AZaz09._" },
        TextCase { "tab_keeps_leading_zero", QStringLiteral("\t"), "%09" },
        TextCase { "nul_unit", QString(QChar(0)), "%00" },
        TextCase { "wide_unit_high_byte_first", QString(QChar(0x4E2D)), "%4E%2D" },
        TextCase { "wide_unit_low_byte_zero", QString(QChar(0x0100)), "%01%00" },
        TextCase { "latin1_unit_one_escape", QString(QChar(0x00E9)), "%E9" },
        TextCase { "url", QStringLiteral("http://x/y?a=1&b"), "http%3A%2F%2Fx%2Fy%3Fa%3D1%26b" },
        TextCase { "surrogate_pair_two_units", QString::fromUtf8("\xF0\x9F\x98\x80"), "%D8%3D%DE%00" },
        TextCase { "empty", QString(), "" }),
    [](const auto& info) { return std::string(info.param.name); });

struct BytesCase {
    const char* name;
    QByteArray input;
    const char* encoded;
};

void PrintTo(const BytesCase& c, std::ostream* os)
{
    *os << c.name;
}

class EncodeBytesTest : public ::testing::TestWithParam<BytesCase> { };

TEST_P(EncodeBytesTest, EncodesEachByte)
{
    EXPECT_EQ(EncodeBytes(GetParam().input), QString::fromLatin1(GetParam().encoded));
}

// EncodeBytes keeps '.' and '-' but escapes '_' as %5F, the reverse of EncodeText. It writes
// upper-case hex, so 0xab becomes %AB.
INSTANTIATE_TEST_SUITE_P(Table, EncodeBytesTest,
    ::testing::Values(BytesCase { "mixed", QByteArray("a-b_c.d e"), "a-b%5Fc.d%20e" },
        BytesCase { "unreserved", QByteArray("AZaz09.-"), "AZaz09.-" },
        BytesCase { "tab_keeps_leading_zero", QByteArray("\t"), "%09" },
        BytesCase { "nul_byte", QByteArray(1, '\0'), "%00" },
        BytesCase { "utf8_of_u4e2d", QByteArray("\xE4\xB8\xAD"), "%E4%B8%AD" },
        BytesCase { "high_bytes_upper_hex", QByteArray("\xFF\xab"), "%FF%AB" },
        BytesCase { "path", QByteArray("/share/My Downloads"), "%2Fshare%2FMy%20Downloads" },
        BytesCase { "empty", QByteArray(), "" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

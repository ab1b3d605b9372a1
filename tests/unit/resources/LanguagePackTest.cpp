// The strings file inside a language library: accepted layouts and the faults that
// make a library unusable.
#include "resources/LanguagePack.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// One accepted file and the whole map ParseLanguageStrings must leave; comparing whole maps also
// shows that the seeded entry 999 is gone.
struct GoodCase {
    const char* name;
    QByteArray bytes;
    std::map<int, QString> expected; // the whole result
};

// Names the case in gtest's output instead of dumping the byte array.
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
    // QHash has no fixed order, so its contents are copied into a sorted std::map and compared as
    // one value.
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

// A file that must be refused, and the line its error message must name first, as "line N:".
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
    // Besides failing, the parse must clear the seeded entry, so a caller never keeps part of a
    // bad file.
    EXPECT_FALSE(ParseLanguageStrings(c.bytes, &strings, &error));
    EXPECT_TRUE(strings.isEmpty()) << "a refused file supplies nothing";
    EXPECT_TRUE(error.startsWith(QStringLiteral("line %1:").arg(c.faultLine))) << error.toStdString();
}

// An id must be plain digits from 1 to 65535 with no sign or blank, each line needs a tab, only
// known escapes are taken and a backslash cannot end a line; a repeated id is reported at its
// second line, even when the first one had an empty text and so added nothing.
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

namespace {

// Dialog and menu sections beside the strings.
TEST(LanguageTexts, SectionsForDialogsAndMenus)
{
    // Lines before any header are strings; each [dialog N] or [menu N] header holds until the next
    // header, and [strings] switches back to plain ids.
    const QByteArray file = "157\tVerbinde\n"
                            "[dialog 500]\n"
                            "0\tServer hinzuf\xC3\xBCgen\n"
                            "1\tOK\n"
                            "1012\t\n" // not done yet: left to the program
                            "[menu 128]\n"
                            "popup 0\t&Hilfe\n"
                            "popup 99\tLetztes\n"
                            "57664\tInfo &\xC3\xBC"
                            "ber Tarn...\n"
                            "[strings]\n"
                            "10002\tTarn \xC3\xB6"
                            "ffnen\n"
                            "[dialog 500]\n" // a section may come back
                            "2\tAbbrechen\n"
                            "[dialog 1400]\n"
                            "0\tAnmeldekennwort\n"
                            "65535\tLetztes Steuerelement\n";
    LanguageTexts texts;
    QString error;
    // ParseLanguageTexts fills four maps: strings by id, and dialog texts, menu texts and pop-up
    // titles by LanguageTextKey(section number, control id, command id or pop-up position).
    ASSERT_TRUE(ParseLanguageTexts(file, &texts, &error)) << error.toStdString();
    EXPECT_EQ(texts.strings,
        (QHash<int, QString> {
            { 157, QStringLiteral("Verbinde") }, { 10002, QStringLiteral("Tarn \u00f6ffnen") } }));
    // Dialog 500 opened a second time adds control 2 to its earlier controls; control 1012, whose
    // text is empty, is absent, just as an empty string would be.
    EXPECT_EQ(texts.dialogTexts,
        (QHash<quint32, QString> { { LanguageTextKey(500, 0), QStringLiteral("Server hinzuf\u00fcgen") },
            { LanguageTextKey(500, 1), QStringLiteral("OK") },
            { LanguageTextKey(500, 2), QStringLiteral("Abbrechen") },
            { LanguageTextKey(1400, 0), QStringLiteral("Anmeldekennwort") },
            { LanguageTextKey(1400, 65535), QStringLiteral("Letztes Steuerelement") } }));
    // Command lines go to menuTexts and "popup N" lines go to menuPopups, both keyed by menu
    // number.
    EXPECT_EQ(texts.menuTexts,
        (QHash<quint32, QString> {
            { LanguageTextKey(128, 57664), QStringLiteral("Info &\u00fcber Tarn...") } }));
    EXPECT_EQ(texts.menuPopups,
        (QHash<quint32, QString> { { LanguageTextKey(128, 0), QStringLiteral("&Hilfe") },
            { LanguageTextKey(128, 99), QStringLiteral("Letztes") } }));
    // The same key in different sections is not a duplicate.
    ASSERT_TRUE(ParseLanguageTexts(
        "[dialog 1]\n1\ta\n[dialog 2]\n1\tb\n[menu 1]\n1\tc\npopup 1\td\n[strings]\n1\te\n", &texts, &error))
        << error.toStdString();
    // The same texts object is reused; these sizes show that the second parse replaced the first
    // result instead of adding to it, and that dialogs 1 and 2 each keep their own control 1.
    EXPECT_EQ(texts.dialogTexts.size(), 2);
    EXPECT_EQ(texts.menuTexts.size(), 1);
    EXPECT_EQ(texts.menuPopups.size(), 1);
    EXPECT_EQ(texts.strings.size(), 1);
}

TEST(LanguageTexts, FaultsInSectionsAreRefusedWithTheirLine)
{
    // Headers must be exactly [dialog N] or [menu N] with N from 1 to 65535; control ids may be 0
    // while command ids start at 1; pop-up positions run from 0 to 99 and are allowed only in
    // menus; a section opened again and [strings] opened again still count as the same place for
    // duplicates.
    const struct {
        const char* name;
        QByteArray bytes;
        int faultLine;
    } cases[] = {
        { "unknown section", "157\tA\n[dialogs 500]\n", 2 },
        { "section without number", "[dialog]\n", 1 },
        { "section number zero", "[menu 0]\n", 1 },
        { "section number too large", "[dialog 65536]\n", 1 },
        { "section not closed", "[dialog 500\n", 1 },
        { "blank inside the brackets", "[ dialog 500]\n", 1 },
        { "control id negative", "[dialog 500]\n-1\tA\n", 2 },
        { "control id too large", "[dialog 500]\n65536\tA\n", 2 },
        { "command id zero", "[menu 128]\n0\tA\n", 2 },
        { "pop-up position too large", "[menu 128]\npopup 100\tA\n", 2 },
        { "pop-up without position", "[menu 128]\npopup\tA\n", 2 },
        { "pop-up in a dialog", "[dialog 500]\npopup 0\tA\n", 2 },
        { "same control twice", "[dialog 500]\n1\tA\n[dialog 500]\n1\tB\n", 4 },
        { "same pop-up twice", "[menu 128]\npopup 0\tA\npopup 0\tB\n", 3 },
        { "same string twice across sections", "157\tA\n[dialog 1]\n[strings]\n157\tB\n", 4 },
        { "bad escape in a dialog text", "[dialog 500]\n1\ta\\xb\n", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageTexts texts;
        // One map is seeded so the test can check that failure leaves all four maps empty, not
        // only the ones the file touched.
        texts.strings.insert(999, QStringLiteral("left over"));
        QString error;
        EXPECT_FALSE(ParseLanguageTexts(c.bytes, &texts, &error));
        EXPECT_TRUE(texts.strings.isEmpty() && texts.dialogTexts.isEmpty() && texts.menuTexts.isEmpty()
            && texts.menuPopups.isEmpty());
        EXPECT_TRUE(error.startsWith(QStringLiteral("line %1:").arg(c.faultLine))) << error.toStdString();
    }
}

} // namespace

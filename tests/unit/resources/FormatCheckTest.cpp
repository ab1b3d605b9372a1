// The printf conversions of a text, and when a translation may stand in for the
// English text as a format.
#include "resources/FormatCheck.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TEST(FormatCheck, ConversionsAreTakenAsWritten)
{
    const struct {
        const char* text;
        QStringList conversions;
    } cases[] = {
        { "no conversion", {} },
        { "Connecting to %s failed(error code = %d).", { "%s", "%d" } },
        { "%d.%02d", { "%d", "%02d" } },
        { "%-5.2f|%+d|% d|%#x|%'d", { "%-5.2f", "%+d", "% d", "%#x", "%'d" } },
        { "%*d %.*s", { "%*d", "%.*s" } },
        { "%ld %lld %hhu %zu %jd %td %qd %Lf", { "%ld", "%lld", "%hhu", "%zu", "%jd", "%td", "%qd", "%Lf" } },
        { "100%% sure, %c", { "%%", "%c" } },
        { "Percent(%)", { "%)" } }, // not a conversion the formatter knows, but kept as written
        { "ends in %", { "%" } },
        { "%n", { "%n" } },
        { "%s%s", { "%s", "%s" } },
        { "\xC3\xB6%s\xC3\xB6", { "%s" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatConversions(QString::fromUtf8(c.text)), c.conversions);
    }
}

TEST(FormatCheck, OnlyTheSameConversionsInTheSameOrderMatch)
{
    const struct {
        const char* english;
        const char* translated;
        bool same;
    } cases[] = {
        { "Connecting to %s failed(error code = %d).", "Verbindung zu %s fehlgeschlagen (%d).", true },
        { "Connecting to %s failed(error code = %d).", "Fehler %d bei %s.", false }, // swapped
        { "The server %s has already existed.", "Server %s in %s.", false }, // one added
        { "Please input the password in %s.", "Bitte Passwort eingeben.", false }, // one dropped
        { "%d of %d", "%d von %2d", false }, // width differs
        { "%d of %d", "%i von %i", false }, // another conversion, even of the same type
        { "Percent(%)", "Prozent(%)", true },
        { "Percent(%)", "Prozent (% )", false },
        { "Done", "100% fertig", false }, // a '%' that the English text does not have
        { "Done", "100%% fertig", false },
        { "", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.english) + " / " + c.translated);
        EXPECT_EQ(
            SameFormatConversions(QString::fromUtf8(c.english), QString::fromUtf8(c.translated)), c.same);
    }
}

// Every text of the program's own table compares equal with itself, and the
// conversions found cover every '%' of it.
TEST(FormatCheck, EveryBuiltinStringMatchesItself)
{
    for (const BuiltinString* it = BuiltinStringsBegin(); it != BuiltinStringsEnd(); ++it) {
        const QString text = QString::fromUtf8(it->text);
        EXPECT_TRUE(SameFormatConversions(text, text)) << it->id;
        qsizetype covered = 0;
        for (const QString& conversion : FormatConversions(text))
            covered += conversion.count(QLatin1Char('%'));
        EXPECT_EQ(covered, text.count(QLatin1Char('%'))) << it->id;
    }
}

} // namespace

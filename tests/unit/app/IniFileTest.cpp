/*
 * Checks how IniFile looks up a key, and how MainIni reads its start-up values from a file.
 * Lookups match section and key names in any case and trim blanks. They strip one pair of
 * surrounding quotes and return the given default only when the key is absent, so an empty value
 * comes back empty. Values are cut at 259 characters, and only the first kMaxFileBytes bytes of
 * the file are read. MainIni falls back to fixed defaults for a missing file or an empty registry
 * key, and it leaves the file byte for byte as it was.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because it returns a value. Truncate lets each case of a loop
    // overwrite the same main.ini.
    QString Write(const QByteArray& bytes)
    {
        EXPECT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("main.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

struct IniCase {
    const char* name;
    // Raw bytes, so a BOM, CRLF endings or non-ASCII text reach the file unchanged.
    QByteArray file;
    const char* section;
    const char* key;
    QString expected;
};

TEST_F(IniFileTest, LookupTable)
{
    // A default that no case's file contains, so a missing key can be told apart from an empty
    // value.
    const QString dflt = QStringLiteral("DEFAULT");
    const IniCase cases[] = {
        { "plain", "[Main]\nRegRootPath=ACME\n", "Main", "RegRootPath", QStringLiteral("ACME") },
        { "names in any case", "[mAIN]\nregrootpath=ACME\n", "Main", "RegRootPath", QStringLiteral("ACME") },
        { "blanks trimmed", "  [ Main ]  \r\n  RegRootPath  =   ACME  Corp  \r\n", "Main", "RegRootPath",
            QStringLiteral("ACME  Corp") },
        { "quotes removed", "[Main]\nLangFile=\" 0x0407.dll \"\n", "Main", "LangFile",
            QStringLiteral(" 0x0407.dll ") },
        { "unmatched quote kept", "[Main]\nLangFile=\"abc\n", "Main", "LangFile", QStringLiteral("\"abc") },
        { "empty value is not the default", "[Main]\nLangFile=\n", "Main", "LangFile", QString() },
        { "missing key", "[Main]\nOther=1\n", "Main", "LangFile", dflt },
        { "key in another section", "[Other]\nLangFile=x\n[Main]\n", "Main", "LangFile", dflt },
        { "missing section", "LangFile=x\n", "Main", "LangFile", dflt },
        { "first key wins", "[Main]\nLangFile=a\nLangFile=b\n", "Main", "LangFile", QStringLiteral("a") },
        { "value with equals", "[Main]\nBroadcastAddress=a=b\n", "Main", "BroadcastAddress",
            QStringLiteral("a=b") },
        { "utf-8 with bom", "\xEF\xBB\xBF[Main]\nRegRootPath=B\xC3\xBCro\n", "Main", "RegRootPath",
            QString::fromUtf8("B\xC3\xBCro") },
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh IniFile over the rewritten file for each case.
        IniFile ini(Write(c.file));
        EXPECT_EQ(
            ini.GetString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), dflt), c.expected);
    }
}

TEST_F(IniFileTest, LongValuesAreCutAt259Characters)
{
    const QByteArray value(300, 'v');
    IniFile ini(Write("[Main]\nLangFile=" + value + "\n"));
    // 300 characters are written and only the first 259 come back.
    EXPECT_EQ(ini.GetString(QStringLiteral("Main"), QStringLiteral("LangFile"), QString()),
        QString(259, QLatin1Char('v')));
}

TEST_F(IniFileTest, OnlyTheFirstMegabyteIsRead)
{
    // A comment line runs up to the cap; what follows it is never looked at.
    const QByteArray head = "[Main]\nRegRootPath=Early\n;";
    // head plus filler is one byte short of the cap, so the newline after the comment is the last
    // byte read. The LangFile line starts past the cap and so falls back to "none".
    const QByteArray filler(IniFile::kMaxFileBytes - head.size() - 1, 'x');
    IniFile ini(Write(head + filler + "\nLangFile=late\n"));
    EXPECT_EQ(ini.GetString(QStringLiteral("Main"), QStringLiteral("RegRootPath"), QString()),
        QStringLiteral("Early"));
    EXPECT_EQ(ini.GetString(QStringLiteral("Main"), QStringLiteral("LangFile"), QStringLiteral("none")),
        QStringLiteral("none"));
}

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    ASSERT_TRUE(dir.isValid());
    // Neither the file nor its folder exists.
    const MainIni values = MainIni::Read(dir.filePath(QStringLiteral("absent/main.ini")));
    EXPECT_EQ(values.regRootPath, QStringLiteral("NOBRAND"));
    EXPECT_EQ(values.langFile, QString());
    EXPECT_EQ(values.broadcastAddress, QStringLiteral("255.255.255.255"));
}

TEST_F(IniFileTest, EmptyRegistryKeyIsTheDefaultKey)
{
    // An empty key would name no place for the profile at all.
    const QByteArray files[] = {
        "[Main]\nRegRootPath=\n",
        "[Main]\nRegRootPath=   \r\n",
        "[Main]\nRegRootPath=\"\"\n",
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.toStdString());
        // An empty, all-blank or quoted-empty RegRootPath gives NOBRAND, whereas an empty LangFile
        // value stays empty, as in the lookup table.
        EXPECT_EQ(MainIni::Read(Write(file)).regRootPath, QStringLiteral("NOBRAND"));
    }
}

TEST_F(IniFileTest, MainIniReadsItsThreeKeysAndNeverWrites)
{
    // CRLF endings and a leading ';' comment line, as a hand-edited file might have.
    const QByteArray content = "; start-up settings\r\n[Main]\r\nRegRootPath=ACME\r\nLangFile=0x0407.dll\r\n"
                               "BroadcastAddress=127.255.255.255\r\n";
    const QString path = Write(content);
    const MainIni values = MainIni::Read(path);
    EXPECT_EQ(values.regRootPath, QStringLiteral("ACME"));
    EXPECT_EQ(values.langFile, QStringLiteral("0x0407.dll"));
    EXPECT_EQ(values.broadcastAddress, QStringLiteral("127.255.255.255"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reading leaves the file's bytes exactly as written.
    EXPECT_EQ(file.readAll(), content);
}

} // namespace

namespace {

// A file of kMaxFileBytes is read whole; of a longer one only that much, so a
// value whose line runs past the cap is not seen.
TEST_F(IniFileTest, FileIsReadUpToTheCap)
{
    const QByteArray head = "[Main]\n; ";
    const QByteArray tail = "\nRegRootPath=ACME";
    for (const qint64 size : { IniFile::kMaxFileBytes, IniFile::kMaxFileBytes + 1 }) {
        // The filler sets the total file length to size, and the tail ends the file. At
        // kMaxFileBytes the whole tail is read, giving "ACME". At one byte more, only the final
        // 'E' lies past the cap, giving "ACM".
        const QString path = Write(head + QByteArray(size - head.size() - tail.size(), 'x') + tail);
        EXPECT_EQ(IniFile(path).GetString(
                      QStringLiteral("Main"), QStringLiteral("RegRootPath"), QStringLiteral("-")),
            size == IniFile::kMaxFileBytes ? QStringLiteral("ACME") : QStringLiteral("ACM"))
            << size;
    }
}

} // namespace

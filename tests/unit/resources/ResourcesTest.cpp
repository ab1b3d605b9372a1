// Language libraries: loading the German library built with the program, falling
// back to English, refusing files that are not libraries, refusing translations
// that would break a format, and lookups from several threads while a library
// comes and goes.
#include "resources/Resources.h"
#include "resources/LanguageLibrary.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// ctest names the program directory of the build; run by hand, the test falls back
// to the build tree it was compiled for.
QString BinDir()
{
    const QString fromCtest = qEnvironmentVariable("TARN_TEST_BIN_DIR");
    return fromCtest.isEmpty() ? QStringLiteral(TARN_RESOURCES_BIN_DIR) : fromCtest;
}

QString GermanLibraryPath()
{
    return BinDir() + QStringLiteral("/Lang/0x0407.dll");
}

QString FixturePath(const char* name)
{
    return QStringLiteral(TARN_RESOURCES_FIXTURE_DIR "/") + QLatin1String(name);
}

// The printf conversions of a text, in order ("%s", "%d", "%02d" ...); "(%)" is
// not one. Written independently of FormatConversions, which it checks.
QStringList Conversions(const QString& text)
{
    static const QRegularExpression conversion(QStringLiteral("%[-+ #0]*[0-9]*(?:\\.[0-9]+)?[a-zA-Z]"));
    QStringList found;
    for (auto it = conversion.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override { UnloadLanguageLibrary(); }
    void TearDown() override { UnloadLanguageLibrary(); }
};

TEST_F(Resources, LanguageFileNameIsLowerCaseHex)
{
    const struct {
        quint16 id;
        const char* name;
    } cases[] = {
        { 0x0409, "0x0409.dll" },
        { 0x0407, "0x0407.dll" },
        { 0x0c0a, "0x0c0a.dll" },
        { 0x0804, "0x0804.dll" },
        { 0, "0x0000.dll" },
        { 0xffff, "0xffff.dll" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFileName(c.id), QLatin1String(c.name));
}

TEST_F(Resources, GermanLibraryTranslatesAndFallsBack)
{
    EXPECT_EQ(LoadStr(157), QStringLiteral("Connecting"));
    int code = -1;
    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), &code)) << GermanLibraryPath().toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_NE(LanguageLibrarySerial(), 0u);

    EXPECT_EQ(LoadStr(157), QStringLiteral("Verbinde"));
    EXPECT_EQ(LoadStr(10002), QStringLiteral("Tarn \u00f6ffnen"));
    EXPECT_EQ(LoadStr(1201), QStringLiteral("Bereits heruntergeladene Dateien behalten "));
    EXPECT_EQ(LoadStr(518),
        QStringLiteral("Die Verbindung zu %s ist fehlgeschlagen (Fehlercode = %d). Bitte pr\u00fcfen Sie die "
                       "Einstellungen."));
    // The library names the German help pages.
    EXPECT_EQ(LoadStr(137), QStringLiteral("TarnOnlineHelp_DEU.mht"));
    // Unknown stays unknown.
    EXPECT_TRUE(LoadStr(10046).isEmpty());
    // Dialog and menu texts come from the same library.
    EXPECT_EQ(LanguageDialogText(500, 0), QStringLiteral("Server hinzuf\u00fcgen"));
    EXPECT_EQ(LanguageDialogText(1400, 2), QStringLiteral("Abbrechen"));
    EXPECT_EQ(LanguageMenuText(128, 57664), QStringLiteral("Info &\u00fcber Tarn..."));
    EXPECT_EQ(LanguageMenuPopupText(128, 2), QStringLiteral("&Hilfe"));
    EXPECT_FALSE(LanguageDialogText(500, 9999).has_value());
    EXPECT_FALSE(LanguageMenuPopupText(128, 5).has_value());
    // Numbers outside 16 bits never alias another text.
    EXPECT_FALSE(LanguageDialogText(500 + 65536, 0).has_value());
    EXPECT_FALSE(LanguageDialogText(500, 65536).has_value());
    EXPECT_FALSE(LanguageDialogText(500, -65536).has_value());

    UnloadLanguageLibrary();
    EXPECT_EQ(LoadStr(157), QStringLiteral("Connecting"));
    EXPECT_EQ(LanguageLibrarySerial(), 0u);
    EXPECT_FALSE(LanguageDialogText(500, 0).has_value());
    EXPECT_FALSE(LanguageMenuText(128, 57664).has_value());
}

// The German library supplies every string of the program, each keeping the
// English text's %s and %d; it names no string the program does not have, and
// it gives every dialog and menu of the program its texts.
TEST_F(Resources, GermanLibraryIsCompleteAndKeepsPlaceholders)
{
    LanguageLibraryContent german;
    QString error;
    ASSERT_TRUE(ReadLanguageLibrary(ReadFile(GermanLibraryPath()), &german, &error)) << error.toStdString();
    EXPECT_TRUE(german.refusedStrings.isEmpty()) << "string " << german.refusedStrings.value(0);
    for (auto it = german.texts.strings.cbegin(); it != german.texts.strings.cend(); ++it) {
        const char* english = FindBuiltinString(it.key());
        ASSERT_NE(english, nullptr) << "string " << it.key() << " is not a string of the program";
        EXPECT_EQ(Conversions(it.value()), Conversions(QString::fromUtf8(english))) << "string " << it.key();
    }
    // Names, file names and words that read the same in German.
    const QList<int> sameInGerman = { 128, 137, 139, 510, 512, 728, 910, 1018, 10013, 10071, 57344 };
    for (const BuiltinString* it = BuiltinStringsBegin(); it != BuiltinStringsEnd(); ++it) {
        EXPECT_TRUE(german.texts.strings.contains(it->id)) << "string " << it->id << " untranslated";
        if (!sameInGerman.contains(it->id)) {
            EXPECT_NE(german.texts.strings.value(it->id), QString::fromUtf8(it->text))
                << "string " << it->id << " still English";
        }
    }

    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    for (auto it = german.texts.strings.cbegin(); it != german.texts.strings.cend(); ++it)
        EXPECT_EQ(LoadStr(it.key()), it.value());
    // The captions of the dialogs and the title of the menu bar's pop-up.
    for (int dialog : { 100, 500, 600, 700, 900, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800 })
        EXPECT_TRUE(german.texts.dialogTexts.contains(LanguageTextKey(dialog, 0))) << "dialog " << dialog;
    EXPECT_TRUE(german.texts.menuPopups.contains(LanguageTextKey(128, 0)));
}

// Translations whose conversions differ from the English text's are not used: the
// formatter would read an int where the translation says string, or a missing
// argument. Each of them falls back to English; the rest of the library is used.
TEST_F(Resources, TranslationsThatWouldBreakAFormatAreLeftToEnglish)
{
    ASSERT_TRUE(LoadLanguageLibrary(FixturePath("badformats.rcc"), nullptr));
    for (int id : { 518, 517, 1420, 10060, 10043, 157 }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadStr(id), QString::fromUtf8(FindBuiltinString(id)));
    }
    EXPECT_EQ(LoadStr(519), QStringLiteral("Abfrage bei %s fehlgeschlagen (Fehlercode = %d)."));
    EXPECT_EQ(LoadStr(10016), QStringLiteral("Prozent(%)"));
    EXPECT_EQ(LoadStr(10025), QStringLiteral("Wirklich beenden?"));
    EXPECT_EQ(LoadStr(30001), QStringLiteral("Frei erfunden"));
    EXPECT_TRUE(LoadStr(30002).isEmpty());
    // Formatting them as the program does gives the English message.
    EXPECT_EQ(QString::asprintf(LoadStr(518).toUtf8().constData(), "quartz", 12029),
        QStringLiteral("Connecting to quartz failed(error code = 12029). Please check the settings."));

    LanguageLibraryContent content;
    ASSERT_TRUE(ReadLanguageLibrary(ReadFile(FixturePath("badformats.rcc")), &content));
    EXPECT_EQ(content.refusedStrings, (QList<int> { 157, 517, 518, 1420, 10043, 10060, 30002 }));
}

TEST_F(Resources, LoadingAgainReplacesTheLibrary)
{
    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    EXPECT_EQ(LoadStr(157), QStringLiteral("Verbinde"));
    UnloadLanguageLibrary();
    UnloadLanguageLibrary(); // twice is harmless
    EXPECT_EQ(LoadStr(157), QStringLiteral("Connecting"));
}

struct RefusedFile {
    const char* name;
    int code;
};

TEST_F(Resources, RefusedFilesLeaveEnglishInUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath(QStringLiteral("0x0407.dll"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes.append(static_cast<char>((i * 7919 + 13) & 0xff));
        f.write(bytes);
    }
    const QString empty = dir.filePath(QStringLiteral("0x0408.dll"));
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A German library truncated to its first half: the signature is right, the
    // rest is missing.
    const QString truncated = dir.filePath(QStringLiteral("0x0c07.dll"));
    {
        QFile in(GermanLibraryPath());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray whole = in.readAll();
        QFile out(truncated);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(whole.left(whole.size() / 2));
    }

    const struct {
        QString path;
        int code;
        const char* what;
    } cases[] = {
        { dir.filePath(QStringLiteral("missing.dll")), 2, "missing" },
        { QString(), 2, "empty path" },
        { garbage, 193, "random bytes" },
        { empty, 193, "empty file" },
        { truncated, 193, "truncated library" },
        { FixturePath("nostrings.rcc"), 193, "bundle without strings.tsv" },
        { FixturePath("badstrings.rcc"), 193, "bundle with a malformed strings.tsv" },
        { dir.path(), 5, "a directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever was loaded before, a failed load leaves English.
        ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
        int code = 0;
        EXPECT_FALSE(LoadLanguageLibrary(c.path, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(LoadStr(157), QStringLiteral("Connecting"));
        EXPECT_EQ(LanguageLibrarySerial(), 0u);
        EXPECT_FALSE(LanguageDialogText(500, 0).has_value());
    }
    // And a good library still loads afterwards.
    EXPECT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    EXPECT_EQ(LoadStr(157), QStringLiteral("Verbinde"));
}

// Lookups run on worker threads while the GUI thread swaps the library; each must
// see one whole text, English or German, never a torn or freed one.
TEST_F(Resources, LookupsFromThreadsWhileLoading)
{
    const QString english = QStringLiteral("Connecting");
    const QString german = QStringLiteral("Verbinde");
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    std::atomic<long> lookups { 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString text = LoadStr(157);
                if (text != english && text != german)
                    ++wrong;
                if (LoadStr(10060).isEmpty())
                    ++wrong;
                ++lookups;
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        // No ASSERT here: returning early would leave the readers running.
        if (!LoadLanguageLibrary(GermanLibraryPath(), nullptr)) {
            ADD_FAILURE() << "German library did not load";
            break;
        }
        UnloadLanguageLibrary();
    }
    while (lookups.load() < 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

#include "base/Profile.h"

#include "base/ProfileLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("NOBRAND/Tarn.conf"));
    }

    std::unique_ptr<Profile> Open() const { return std::make_unique<Profile>(path, Profile::StoreFormat()); }

    // QSettings keeps the values of a file it has read in a process-wide cache,
    // so a profile over a fresh copy is what a restarted program would see.
    std::unique_ptr<Profile> OpenCopy()
    {
        const QString copy = dir.filePath(QStringLiteral("copy%1.conf").arg(++copies));
        EXPECT_TRUE(QFile::copy(path, copy));
        return std::make_unique<Profile>(copy, Profile::StoreFormat());
    }

    // The values as they are on disk, read without QSettings.
    QSettings::SettingsMap OnDisk() const { return Profile::ParseStoreText(ReadFile(path)); }

    QFileDevice::Permissions Mode() const { return QFileInfo(path).permissions(); }

    QTemporaryDir dir;
    QString path;
    int copies = 0;
};

TEST_F(ProfileTest, ValuesKeepTheirTypesOnDisk)
{
    const QByteArray placement("\x2c\x00\x00\x00\x01\xff\x80\n", 8);
    const QString name = QString::fromUtf8("B\xC3\xBCro NAS, \"x\" = y");
    {
        auto profile = Open();
        ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 3));
        ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView\\0"), QStringLiteral("SockPort"), 8080));
        ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView\\0"), QStringLiteral("AddedType"), -1));
        ASSERT_TRUE(
            profile->WriteProfileString(QStringLiteral("NASView\\0"), QStringLiteral("SvrName"), name));
        // Text that looks like a number stays text.
        ASSERT_TRUE(profile->WriteProfileString(
            QStringLiteral("NASView\\0"), QStringLiteral("IPAddr"), QStringLiteral("8080")));
        ASSERT_TRUE(profile->WriteProfileBinary(
            QStringLiteral("FrameWndState"), QStringLiteral("FrameWndPlacement"), placement));
        ASSERT_TRUE(
            profile->WriteProfileInt(QStringLiteral("JobView\\RunJobs"), QStringLiteral("Width0"), 120));
    }

    struct Expect {
        const char* key;
        QMetaType::Type type;
        QVariant value;
    };
    const Expect expects[] = {
        { "NASView/AddedNASCount", QMetaType::Int, 3 },
        { "NASView/0/SockPort", QMetaType::Int, 8080 },
        { "NASView/0/AddedType", QMetaType::Int, -1 },
        { "NASView/0/SvrName", QMetaType::QString, name },
        { "NASView/0/IPAddr", QMetaType::QString, QStringLiteral("8080") },
        { "FrameWndState/FrameWndPlacement", QMetaType::QByteArray, placement },
        { "JobView/RunJobs/Width0", QMetaType::Int, 120 },
    };
    const QSettings::SettingsMap disk = OnDisk();
    EXPECT_EQ(disk.size(), std::size(expects));
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.key);
        const QVariant value = disk.value(QLatin1String(e.key));
        EXPECT_EQ(value.typeId(), e.type);
        EXPECT_EQ(value, e.value);
    }

    // The same through the profile of a program that starts afresh.
    auto profile = OpenCopy();
    const QString server = QStringLiteral("NASView\\0");
    EXPECT_EQ(profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0), 3);
    EXPECT_EQ(profile->GetProfileInt(server, QStringLiteral("SockPort"), 0), 8080);
    EXPECT_EQ(profile->GetProfileInt(server, QStringLiteral("AddedType"), 0), -1);
    EXPECT_EQ(profile->GetProfileString(server, QStringLiteral("SvrName")), name);
    QByteArray data;
    ASSERT_TRUE(profile->GetProfileBinary(
        QStringLiteral("FrameWndState"), QStringLiteral("FrameWndPlacement"), data));
    EXPECT_EQ(data, placement);
    EXPECT_EQ(profile->GetProfileInt(QStringLiteral("JobView\\RunJobs"), QStringLiteral("Width0"), 0), 120);

    EXPECT_EQ(profile->ValueKind(server, QStringLiteral("SockPort")), Profile::Kind::Int);
    EXPECT_EQ(profile->ValueKind(server, QStringLiteral("SvrName")), Profile::Kind::String);
    EXPECT_EQ(profile->ValueKind(QStringLiteral("FrameWndState"), QStringLiteral("FrameWndPlacement")),
        Profile::Kind::Binary);
    EXPECT_EQ(profile->ValueKind(server, QStringLiteral("Missing")), Profile::Kind::None);
}

TEST_F(ProfileTest, OnDiskTextIsExact)
{
    auto profile = Open();
    const QString server = QStringLiteral("NASView\\0");
    ASSERT_TRUE(profile->WriteProfileInt(server, QStringLiteral("SockPort"), 8080));
    ASSERT_TRUE(profile->WriteProfileString(
        server, QStringLiteral("SvrName"), QString::fromUtf8("A \"b\" \\ c\n\xE4\xB8\xAD")));
    ASSERT_TRUE(profile->WriteProfileBinary(
        server, QStringLiteral("Password"), QByteArray("\x70\x1f\x00\xff\xA0", 5)));
    ASSERT_TRUE(profile->WriteProfileInt(server, QStringLiteral("AddedType"), -1));
    ASSERT_TRUE(profile->WriteProfileBinary(QStringLiteral("NASView\\1"), QStringLiteral("Password"), {}));
    ASSERT_TRUE(profile->WriteProfileString(QStringLiteral("NASView\\1"), QStringLiteral("DomainName"), {}));
    // Written after the sections below it, the list's own value still heads its section.
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 2));

    EXPECT_EQ(ReadFile(path),
        QByteArray("[NASView]\n"
                   "\"AddedNASCount\"=dword:00000002\n"
                   "\n"
                   "[NASView/0]\n"
                   "\"AddedType\"=dword:ffffffff\n"
                   "\"Password\"=hex:70,1f,00,ff,a0\n"
                   "\"SockPort\"=dword:00001f90\n"
                   "\"SvrName\"=\"A \\\"b\\\" \\\\ c\\n\xE4\xB8\xAD\"\n"
                   "\n"
                   "[NASView/1]\n"
                   "\"DomainName\"=\"\"\n"
                   "\"Password\"=hex:\n"));
}

TEST_F(ProfileTest, AnyTextRoundTrips)
{
    struct Case {
        const char* name;
        QString text;
    };
    const QChar lone[] = { QChar(0xD800), QLatin1Char('x'), QChar(0xDC00) };
    const Case cases[] = {
        { "empty", QString() },
        { "quotes", QStringLiteral("say \"hi\"\"") },
        { "backslashes", QStringLiteral("C:\\dir\\\\share\\") },
        { "escape look-alikes", QStringLiteral("\\n \\u0041 \\\"") },
        { "line breaks", QStringLiteral("one\ntwo\r\nthree\r") },
        { "tab and controls", QStringLiteral("a\tb") + QChar(0x01) + QChar(0x1f) + QChar(0x7f) },
        { "NUL inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b") },
        { "CJK", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87") },
        { "outside the BMP", QString::fromUtf8("\xF0\x9F\x98\x80 ok") },
        { "unpaired surrogates", QString(lone, 3) },
        { "byte order mark", QChar(0xfeff) + QStringLiteral("x") },
        { "outer blanks", QStringLiteral("  padded\t ") },
        { "looks like a line", QStringLiteral("\"x\"=dword:1\n[NASView]\n;") },
    };
    {
        auto profile = Open();
        for (const Case& c : cases)
            ASSERT_TRUE(
                profile->WriteProfileString(QStringLiteral("Odd"), QString::fromLatin1(c.name), c.text))
                << c.name;
        // Entry names are escaped the same way.
        ASSERT_TRUE(profile->WriteProfileString(
            QStringLiteral("Odd"), QStringLiteral("name \"=\" \\"), QStringLiteral("v")));
    }

    const QSettings::SettingsMap disk = OnDisk();
    auto profile = OpenCopy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant value = disk.value(QStringLiteral("Odd/") + QLatin1String(c.name));
        EXPECT_EQ(value.typeId(), QMetaType::QString);
        EXPECT_EQ(value.toString(), c.text);
        EXPECT_EQ(profile->GetProfileString(
                      QStringLiteral("Odd"), QString::fromLatin1(c.name), QStringLiteral("<missing>")),
            c.text);
    }
    EXPECT_EQ(profile->GetProfileString(QStringLiteral("Odd"), QStringLiteral("name \"=\" \\")),
        QStringLiteral("v"));

    // Readable text stays readable: the file is UTF-8, one line per value.
    const QByteArray text = ReadFile(path);
    EXPECT_TRUE(text.contains("\"CJK\"=\"\xE4\xB8\xAD\xE6\x96\x87\"\n"));
    EXPECT_TRUE(text.contains("\"outside the BMP\"=\"\xF0\x9F\x98\x80 ok\"\n"));
    EXPECT_TRUE(text.contains("\"unpaired surrogates\"=\"\\ud800x\\udc00\"\n"));
    EXPECT_EQ(text.count('\n'), static_cast<qsizetype>(std::size(cases)) + 2);
}

TEST_F(ProfileTest, IntegersAreThirtyTwoBits)
{
    struct Case {
        int value;
        const char* text;
    };
    const Case cases[] = {
        { 0, "dword:00000000" },
        { 1, "dword:00000001" },
        { -1, "dword:ffffffff" },
        { 8080, "dword:00001f90" },
        { INT_MAX, "dword:7fffffff" },
        { INT_MIN, "dword:80000000" },
        { -8080, "dword:ffffe070" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Open()->WriteProfileInt(QStringLiteral("Ints"), QStringLiteral("v"), c.value));
        EXPECT_TRUE(ReadFile(path).contains(QByteArray("\"v\"=") + c.text + '\n'));
        const QVariant value = OnDisk().value(QStringLiteral("Ints/v"));
        EXPECT_EQ(value.typeId(), QMetaType::Int);
        EXPECT_EQ(value.toInt(), c.value);
        EXPECT_EQ(OpenCopy()->GetProfileInt(QStringLiteral("Ints"), QStringLiteral("v"), 12345), c.value);
    }
    // Fewer than eight digits, as a person might type them, read the same.
    const QSettings::SettingsMap typed = Profile::ParseStoreText("[I]\n\"a\"=dword:1F90\n\"b\"=dword:0\n");
    EXPECT_EQ(typed.value(QStringLiteral("I/a")), QVariant(8080));
    EXPECT_EQ(typed.value(QStringLiteral("I/b")), QVariant(0));
}

TEST_F(ProfileTest, MistypedOrMissingValuesGiveDefaults)
{
    auto profile = Open();
    const QString section = QStringLiteral("NASView\\0");
    ASSERT_TRUE(profile->WriteProfileString(section, QStringLiteral("Password"), QStringLiteral("psecret")));
    ASSERT_TRUE(profile->WriteProfileString(section, QStringLiteral("Text"), QStringLiteral("8080")));
    ASSERT_TRUE(profile->WriteProfileInt(section, QStringLiteral("Number"), 7));
    ASSERT_TRUE(profile->WriteProfileBinary(section, QStringLiteral("Blob"), QByteArray("xy")));
    profile = OpenCopy();

    const QString entries[] = { QStringLiteral("Password"), QStringLiteral("Text"), QStringLiteral("Number"),
        QStringLiteral("Blob"), QStringLiteral("Missing") };
    for (const QString& entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        const Profile::Kind kind = profile->ValueKind(section, entry);
        EXPECT_EQ(profile->HasValue(section, entry), kind != Profile::Kind::None);
        const int number = profile->GetProfileInt(section, entry, 17);
        EXPECT_EQ(number, kind == Profile::Kind::Int ? 7 : 17);
        const QString text = profile->GetProfileString(section, entry, QStringLiteral("d"));
        EXPECT_EQ(text == QStringLiteral("d"), kind != Profile::Kind::String);
        QByteArray data("stale");
        EXPECT_EQ(profile->GetProfileBinary(section, entry, data), kind == Profile::Kind::Binary);
        EXPECT_EQ(data, kind == Profile::Kind::Binary ? QByteArray("xy") : QByteArray());
    }
    // A password written as text is told apart from one written as bytes.
    EXPECT_EQ(profile->ValueKind(section, QStringLiteral("Password")), Profile::Kind::String);
    EXPECT_EQ(profile->ValueKind(section, QStringLiteral("Text")), Profile::Kind::String);
    EXPECT_EQ(profile->ValueKind(section, QStringLiteral("Number")), Profile::Kind::Int);
    EXPECT_EQ(profile->ValueKind(section, QStringLiteral("Blob")), Profile::Kind::Binary);
}

TEST_F(ProfileTest, MalformedLinesAreSkipped)
{
    // Written as bytes: the file holds a NUL and broken UTF-8 too.
    static const char kText[] = "; a comment\r\n"
                                "\"Top\"=dword:00000005\r\n"
                                "[Good]\r\n"
                                "\"Port\" = dword:00001f90\r\n"
                                "Plain=8080\n"
                                "\"NoValue\"\n"
                                "\"NoEquals\" \"x\"\n"
                                "\"Unclosed=\"x\"\n"
                                "\"\"=\"empty name\"\n"
                                "\"a/b\"=dword:00000001\n"
                                "\"LongDword\"=dword:123456789\n"
                                "\"EmptyDword\"=dword:\n"
                                "\"BadDword\"=dword:12g4\n"
                                "\"SignedDword\"=dword:-1\n"
                                "\"OddHex\"=hex:1,2,\n"
                                "\"WideHex\"=hex:100\n"
                                "\"BadHex\"=hex:zz\n"
                                "\"UnterminatedText\"=\"abc\n"
                                "\"TrailingText\"=\"abc\" junk\n"
                                "\"BadEscape\"=\"a\\qb\"\n"
                                "\"ShortUnicode\"=\"\\u12\"\n"
                                "\"EndsInEscape\"=\"\\\n"
                                "\"Kind\"=qword:0000000000000001\n"
                                "\"Bytes\"=hex:00,ff, 7F\n"
                                "\"Utf8\"=\"\xE4\xB8\xAD\"\n"
                                "\"Broken\xff\xfe\"=\"\xc3\x28\"\n"
                                "\x00\x01\x02garbage\xff\n"
                                "[Unclosed\n"
                                "\"Lost\"=dword:00000001\n"
                                "[Bad\\escape]\n"
                                "\"AlsoLost\"=dword:00000001\n"
                                "[Good/Next]\n"
                                "\"Text\"=\"fine\"\n";
    WriteFile(path, QByteArray(kText, sizeof(kText) - 1));

    // Every readable value, and nothing else.
    const QSettings::SettingsMap disk = OnDisk();
    EXPECT_EQ(disk.value(QStringLiteral("Top")), QVariant(5));
    EXPECT_EQ(disk.value(QStringLiteral("Good/Port")), QVariant(8080));
    EXPECT_EQ(disk.value(QStringLiteral("Good/Bytes")), QVariant(QByteArray("\x00\xff\x7f", 3)));
    EXPECT_EQ(disk.value(QStringLiteral("Good/Utf8")), QVariant(QString::fromUtf8("\xE4\xB8\xAD")));
    EXPECT_EQ(disk.value(QStringLiteral("Good/Next/Text")), QVariant(QStringLiteral("fine")));
    QStringList expectedKeys = { QStringLiteral("Top"), QStringLiteral("Good/Port"),
        QStringLiteral("Good/Bytes"), QStringLiteral("Good/Utf8"), QStringLiteral("Good/Next/Text"),
        // Broken UTF-8 still makes a line of text, with replacement characters.
        QStringLiteral("Good/") + QString::fromUtf8("Broken\xff\xfe") };
    QStringList keys = disk.keys();
    keys.sort();
    expectedKeys.sort();
    EXPECT_EQ(keys, expectedKeys);

    // The profile reads the same, and the next write keeps the good values.
    auto profile = Open();
    EXPECT_EQ(profile->GetProfileInt(QStringLiteral("Good"), QStringLiteral("Port"), 0), 8080);
    EXPECT_FALSE(profile->HasValue(QStringLiteral("Good"), QStringLiteral("Plain")));
    EXPECT_FALSE(profile->HasValue(QStringLiteral("Unclosed"), QStringLiteral("Lost")));
    EXPECT_FALSE(profile->HasValue(QStringLiteral("Good"), QStringLiteral("Lost")));
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("Good"), QStringLiteral("New"), 1));
    const QSettings::SettingsMap after = OnDisk();
    EXPECT_EQ(after.size(), disk.size() + 1);
    EXPECT_EQ(after.value(QStringLiteral("Good/Port")), QVariant(8080));
    EXPECT_EQ(after.value(QStringLiteral("Good/Next/Text")), QVariant(QStringLiteral("fine")));
}

TEST(ProfileStoreText, ValuesOutsideSectionsAndOddSectionNames)
{
    QSettings::SettingsMap values;
    values.insert(QStringLiteral("Root"), 1);
    values.insert(QStringLiteral("A/x"), QStringLiteral("ax"));
    values.insert(QStringLiteral("A/b/y"), QByteArray("\x01", 1));
    values.insert(QStringLiteral("A/z"), 2);
    values.insert(QStringLiteral("Sec]tion \"q\"/v"), QStringLiteral("odd"));
    const QByteArray text = Profile::FormatStoreText(values);
    EXPECT_EQ(text,
        QByteArray("\"Root\"=dword:00000001\n"
                   "\n"
                   "[A]\n"
                   "\"x\"=\"ax\"\n"
                   "\"z\"=dword:00000002\n"
                   "\n"
                   "[A/b]\n"
                   "\"y\"=hex:01\n"
                   "\n"
                   "[Sec]tion \\\"q\\\"]\n"
                   "\"v\"=\"odd\"\n"));
    EXPECT_EQ(Profile::ParseStoreText(text), values);
    // Doubled and outer slashes name the same section.
    EXPECT_EQ(Profile::ParseStoreText("[/A//b/]\n\"y\"=hex:01\n").value(QStringLiteral("A/b/y")),
        QVariant(QByteArray("\x01", 1)));
}

TEST(ProfileStoreText, SectionNamesEndingInAnEscapeRoundTrip)
{
    // A section name ends right at its closing bracket, so the escape that ends it
    // is read up to the very last character of the name.
    struct Case {
        const char* name;
        QString section;
        const char* header;
    };
    const Case cases[] = {
        { "control character", QStringLiteral("Ctl") + QChar(0x01), "[Ctl\\u0001]" },
        { "delete", QStringLiteral("Del") + QChar(0x7f), "[Del\\u007f]" },
        { "unpaired surrogate", QStringLiteral("Sur") + QChar(0xdbff), "[Sur\\udbff]" },
        { "only an escape", QString(QChar(0x1f)), "[\\u001f]" },
        { "backslash", QStringLiteral("Back\\"), "[Back\\\\]" },
        { "quote", QStringLiteral("Quote\""), "[Quote\\\"]" },
        { "line feed", QStringLiteral("Line\n"), "[Line\\n]" },
        { "tab", QStringLiteral("Tab\t"), "[Tab\\t]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings::SettingsMap values;
        values.insert(c.section + QStringLiteral("/v"), QStringLiteral("x"));
        const QByteArray text = Profile::FormatStoreText(values);
        EXPECT_EQ(text, QByteArray(c.header) + "\n\"v\"=\"x\"\n");
        EXPECT_EQ(Profile::ParseStoreText(text), values);
    }
}

TEST_F(ProfileTest, FailedWriteDoesNotFailTheWritesAfterIt)
{
    // A plain file where the profile's folder belongs: nothing can be stored.
    WriteFile(dir.filePath(QStringLiteral("NOBRAND")), "in the way");
    auto profile = Open();
    EXPECT_FALSE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 1));
    EXPECT_FALSE(profile->WriteProfileString(QStringLiteral("A"), QStringLiteral("s"), QStringLiteral("x")));

    // Once the folder can be made, every kind of write succeeds again.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("NOBRAND"))));
    EXPECT_TRUE(profile->WriteProfileString(
        QStringLiteral("FrameWndState"), QStringLiteral("4242"), QStringLiteral("/data/x.torrent")));
    EXPECT_TRUE(profile->WriteProfileBinary(QStringLiteral("A"), QStringLiteral("b"), QByteArray("\x01", 1)));
    EXPECT_TRUE(profile->DeleteValue(QStringLiteral("A"), QStringLiteral("b")));
    EXPECT_EQ(
        OnDisk().value(QStringLiteral("FrameWndState/4242")), QVariant(QStringLiteral("/data/x.torrent")));
    EXPECT_EQ(Mode(), kOwnerOnly);
}

TEST_F(ProfileTest, FileIsOwnerOnlyAfterEveryWrite)
{
    auto profile = Open();
    ASSERT_FALSE(QFile::exists(path));
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("ServerCount"), 1));
    EXPECT_EQ(Mode(), kOwnerOnly);

    // Loosened by someone else: the next write of any kind tightens it again.
    using Write = std::function<bool(Profile&)>;
    const Write writes[] = {
        [](Profile& p) { return p.WriteProfileInt(QStringLiteral("A"), QStringLiteral("i"), 1); },
        [](Profile& p) {
            return p.WriteProfileString(QStringLiteral("A"), QStringLiteral("s"), QStringLiteral("x"));
        },
        [](Profile& p) {
            return p.WriteProfileBinary(QStringLiteral("A"), QStringLiteral("b"), QByteArray("x"));
        },
        [](Profile& p) { return p.DeleteValue(QStringLiteral("A"), QStringLiteral("i")); },
    };
    for (const Write& write : writes) {
        ASSERT_TRUE(
            QFile::setPermissions(path, kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ASSERT_TRUE(write(*profile));
        EXPECT_EQ(Mode(), kOwnerOnly);
    }
}

TEST_F(ProfileTest, DeleteValueAndHasValue)
{
    auto profile = Open();
    const QString section = QStringLiteral("FrameWndState");
    ASSERT_TRUE(
        profile->WriteProfileString(section, QStringLiteral("12345"), QStringLiteral("/tmp/a.torrent")));
    ASSERT_TRUE(
        profile->WriteProfileString(section, QStringLiteral("777"), QStringLiteral("/tmp/b.torrent")));
    EXPECT_TRUE(profile->HasValue(section, QStringLiteral("12345")));
    EXPECT_TRUE(profile->DeleteValue(section, QStringLiteral("12345")));
    EXPECT_FALSE(profile->HasValue(section, QStringLiteral("12345")));
    EXPECT_FALSE(profile->DeleteValue(section, QStringLiteral("12345")));
    EXPECT_FALSE(OnDisk().contains(QStringLiteral("FrameWndState/12345")));
    EXPECT_EQ(OpenCopy()->GetProfileString(section, QStringLiteral("12345")), QString());
    EXPECT_EQ(OpenCopy()->GetProfileString(section, QStringLiteral("777")), QStringLiteral("/tmp/b.torrent"));
}

TEST_F(ProfileTest, ReadsSeeValuesWrittenByAnotherProcess)
{
    auto profile = Open();
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("ServerCount"), 1));
    EXPECT_FALSE(profile->HasValue(QStringLiteral("FrameWndState"), QStringLiteral("4242")));

    // What a second start handing over a torrent file leaves in the file.
    WriteFile(
        path, "[FrameWndState]\n\"4242\"=\"/data/x.torrent\"\n\n[NASView]\n\"ServerCount\"=dword:00000001\n");

    EXPECT_EQ(profile->GetProfileString(QStringLiteral("FrameWndState"), QStringLiteral("4242")),
        QStringLiteral("/data/x.torrent"));
    EXPECT_EQ(profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("ServerCount"), 0), 1);
}

// The modification time of path, to the nanosecond.
timespec ModifiedAt(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mtim;
}

// Two processes write the profile within one tick of the file system's clock,
// and the file ends up as long as before: its size and modification time look
// as they did, although another process has changed it. A profile that judged
// by those would read a value that is gone, or write its old copy back over
// the other's change. The other process is played by a second profile over the
// same file reached through another name of its folder, so that the two share
// nothing in this process.
TEST_F(ProfileTest, ChangeByAnotherProcessWithinOneClockTickIsNeitherMissedNorUndone)
{
    const QString section = QStringLiteral("FrameWndState");
    struct Case {
        const char* name;
        // What the other process does once the running one has changed the file.
        std::function<void(Profile& other)> next;
        // The values on disk afterwards.
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        { "reads",
            [&](Profile& other) {
                EXPECT_EQ(other.GetProfileString(section, QStringLiteral("2222")),
                    QStringLiteral("/data/b.torrent"));
                EXPECT_FALSE(other.HasValue(section, QStringLiteral("1111")));
            },
            { { "FrameWndState/2222", "/data/b.torrent" } } },
        { "writes",
            [&](Profile& other) {
                EXPECT_TRUE(other.WriteProfileString(
                    section, QStringLiteral("3333"), QStringLiteral("/data/c.torrent")));
            },
            { { "FrameWndState/2222", "/data/b.torrent" }, { "FrameWndState/3333", "/data/c.torrent" } } },
        { "deletes", [&](Profile& other) { EXPECT_TRUE(other.DeleteValue(section, QStringLiteral("2222"))); },
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        const QString file = caseDir.filePath(QStringLiteral("NOBRAND/Tarn.conf"));
        Profile running(file, Profile::StoreFormat());
        ASSERT_TRUE(
            running.WriteProfileString(section, QStringLiteral("1111"), QStringLiteral("/data/a.torrent")));
        ASSERT_TRUE(QFile::link(
            caseDir.filePath(QStringLiteral("NOBRAND")), caseDir.filePath(QStringLiteral("elsewhere"))));
        Profile other(caseDir.filePath(QStringLiteral("elsewhere/Tarn.conf")), Profile::StoreFormat());
        // The other process has read the file as it is now.
        ASSERT_EQ(other.GetProfileString(section, QStringLiteral("1111")), QStringLiteral("/data/a.torrent"));
        const qint64 sizeBefore = QFileInfo(file).size();
        const timespec modifiedBefore = ModifiedAt(file);

        // The running one takes that entry and a new one of the same length comes in.
        {
            ProfileBatch batch(running);
            ASSERT_TRUE(running.DeleteValue(section, QStringLiteral("1111")));
            ASSERT_TRUE(running.WriteProfileString(
                section, QStringLiteral("2222"), QStringLiteral("/data/b.torrent")));
            ASSERT_TRUE(batch.Commit());
        }
        // Within the same tick of the clock.
        const timespec times[2] = { { 0, UTIME_OMIT }, modifiedBefore };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        ASSERT_EQ(QFileInfo(file).size(), sizeBefore);

        c.next(other);
        std::map<std::string, std::string> onDisk;
        const QSettings::SettingsMap values = Profile::ParseStoreText(ReadFile(file));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            onDisk[it.key().toStdString()] = it.value().toString().toStdString();
        EXPECT_EQ(onDisk, c.expected);
    }
}

// A write waits while another process holds the profile's lock, and goes onto
// what that process wrote meanwhile, not onto the file as it was before.
TEST_F(ProfileTest, WriteWaitsForAnotherProcessWritingTheFile)
{
    auto profile = Open();
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("ServerCount"), 1));
    const QByteArray before = ReadFile(path);

    // The other process, on a thread of its own: it takes the lock, reads the
    // file, takes its time and puts its own value in. The promise hands the
    // moment it holds the lock to the test's thread; the thread is joined
    // before the test looks at anything else it touched.
    std::promise<void> holding;
    std::thread other([&] {
        ProfileLock lock(path + QStringLiteral(".guard"));
        const bool locked = lock.Lock(ProfileLock::Mode::Exclusive);
        EXPECT_TRUE(locked);
        const QByteArray text = ReadFile(path);
        holding.set_value();
        if (!locked)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QSettings::SettingsMap values = Profile::ParseStoreText(text);
        values.insert(QStringLiteral("FrameWndState/4242"), QStringLiteral("/data/x.torrent"));
        ASSERT_TRUE(lock.CountWrite());
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Profile::FormatStoreText(values));
        ASSERT_TRUE(file.commit());
        lock.Unlock();
    });
    holding.get_future().wait();
    EXPECT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("ServerCount"), 2));
    other.join();

    const QSettings::SettingsMap disk = OnDisk();
    EXPECT_EQ(disk.value(QStringLiteral("FrameWndState/4242")), QVariant(QStringLiteral("/data/x.torrent")));
    EXPECT_EQ(disk.value(QStringLiteral("NASView/ServerCount")), QVariant(2));
    EXPECT_NE(ReadFile(path), before);
}

// The permission bits as they are on disk; -1 when the path is missing.
int ModeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// A umask for the length of a test, put back whatever happens.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

class ProfileModeTest : public ProfileTest, public ::testing::WithParamInterface<mode_t> { };

// Whatever the umask, the file is the owner's alone from its first write to
// its last, and so is the folder the profile makes for it.
TEST_P(ProfileModeTest, FileAndItsFolderAreOwnerOnlyAfterEveryRewrite)
{
    ScopedUmask mask(GetParam());
    auto profile = Open();
    using Write = std::function<bool(Profile&)>;
    const Write writes[] = {
        [](Profile& p) { return p.WriteProfileInt(QStringLiteral("A"), QStringLiteral("i"), 1); },
        [](Profile& p) {
            return p.WriteProfileString(QStringLiteral("A"), QStringLiteral("s"), QStringLiteral("x"));
        },
        [](Profile& p) {
            return p.WriteProfileBinary(QStringLiteral("A"), QStringLiteral("b"), QByteArray("secret"));
        },
        [](Profile& p) { return p.DeleteValue(QStringLiteral("A"), QStringLiteral("i")); },
        [](Profile& p) {
            ProfileBatch batch(p);
            p.WriteProfileInt(QStringLiteral("B"), QStringLiteral("i"), 2);
            p.WriteProfileString(QStringLiteral("B"), QStringLiteral("s"), QStringLiteral("y"));
            return batch.Commit();
        },
    };
    int round = 0;
    for (const Write& write : writes) {
        SCOPED_TRACE(++round);
        if (QFile::exists(path)) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        }
        ASSERT_TRUE(write(*profile));
        EXPECT_EQ(ModeOf(path), 0600);
        EXPECT_EQ(ModeOf(QFileInfo(path).absolutePath()), 0700);
    }
    EXPECT_EQ(OnDisk().value(QStringLiteral("B/s")), QVariant(QStringLiteral("y")));
}

INSTANTIATE_TEST_SUITE_P(Umask, ProfileModeTest, ::testing::Values(mode_t(022), mode_t(0)),
    [](const ::testing::TestParamInfo<mode_t>& info) {
        return info.param == 0 ? std::string("None") : std::string("Usual");
    });

TEST_F(ProfileTest, BatchReachesTheFileInOnePiece)
{
    auto profile = Open();
    ASSERT_TRUE(profile->WriteProfileString(
        QStringLiteral("NASView/0"), QStringLiteral("SvrName"), QStringLiteral("Attic")));
    const QByteArray before = ReadFile(path);
    {
        ProfileBatch outer(*profile);
        EXPECT_TRUE(profile->WriteProfileString(
            QStringLiteral("NASView/0"), QStringLiteral("SvrName"), QStringLiteral("Cellar")));
        {
            ProfileBatch inner(*profile);
            EXPECT_TRUE(
                profile->WriteProfileInt(QStringLiteral("NASView/0"), QStringLiteral("SockPort"), 9000));
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 1));
        EXPECT_TRUE(profile->DeleteValue(QStringLiteral("NASView/0"), QStringLiteral("SvrName")));
        // The batch sees its own changes ...
        EXPECT_FALSE(profile->HasValue(QStringLiteral("NASView/0"), QStringLiteral("SvrName")));
        EXPECT_EQ(profile->GetProfileInt(QStringLiteral("NASView/0"), QStringLiteral("SockPort"), 0), 9000);
        // ... the file none of them, not even once the event loop has run (the
        // store writes from there on its own).
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ReadFile(path), before);
    }
    const QSettings::SettingsMap after = OnDisk();
    EXPECT_FALSE(after.contains(QStringLiteral("NASView/0/SvrName")));
    EXPECT_EQ(after.value(QStringLiteral("NASView/0/SockPort")), QVariant(9000));
    EXPECT_EQ(after.value(QStringLiteral("NASView/AddedNASCount")), QVariant(1));
}

TEST_F(ProfileTest, BatchThatCannotBeWrittenLeavesTheFileAsItWas)
{
    // A plain file where the profile's folder belongs: the batch cannot be stored.
    WriteFile(dir.filePath(QStringLiteral("NOBRAND")), "in the way");
    auto profile = Open();
    profile->BeginBatch();
    profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 3);
    EXPECT_FALSE(profile->EndBatch());
    EXPECT_FALSE(profile->EndBatch()) << "no batch is open";
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("NOBRAND"))), QByteArray("in the way"));
    // Nothing of the failed batch lingers to be written by a later change.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("NOBRAND"))));
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("A"), QStringLiteral("i"), 1));
    EXPECT_FALSE(OnDisk().contains(QStringLiteral("NASView/AddedNASCount")));
}

// A file of kMaxFileBytes is read whole; of a longer one only that much is read,
// so a value whose line runs past the cap is not seen (and nothing breaks).
TEST_F(ProfileTest, FileIsReadUpToTheCap)
{
    const QByteArray head = "[NASView]\n\"Pad\"=\"";
    const QByteArray tail = "\"\n\"Last\"=\"seven\"";
    for (const qint64 size : { Profile::kMaxFileBytes, Profile::kMaxFileBytes + 1 }) {
        SCOPED_TRACE(size);
        WriteFile(path, head + QByteArray(size - head.size() - tail.size(), 'x') + tail);
        ASSERT_EQ(QFileInfo(path).size(), size);
        auto profile = OpenCopy();
        EXPECT_EQ(profile->GetProfileString(QStringLiteral("NASView"), QStringLiteral("Last")),
            size == Profile::kMaxFileBytes ? QStringLiteral("seven") : QString());
        EXPECT_EQ(profile->GetProfileString(QStringLiteral("NASView"), QStringLiteral("Pad")).size(),
            size - head.size() - tail.size());
    }
}

TEST(ProfileNativeTest, LivesBelowTheRegistryKeyOrganisation)
{
    const QString key = QStringLiteral("TarnTest") + QUuid::createUuid().toString(QUuid::Id128);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A file of the organisation as a whole is not part of this user's profile.
    const QString orgFile = configHome + QLatin1Char('/') + key + QStringLiteral(".conf");
    WriteFile(orgFile, "[NASView]\n\"Stray\"=dword:00000001\n");

    Profile profile(key);
    const QString fileName = profile.FileName();
    EXPECT_EQ(fileName, configHome + QLatin1Char('/') + key + QStringLiteral("/Tarn.conf"));

    ASSERT_TRUE(profile.WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("ServerCount"), 2));
    EXPECT_TRUE(QFile::exists(fileName));
    EXPECT_EQ(QFileInfo(fileName).permissions(), kOwnerOnly);
    EXPECT_EQ(ReadFile(fileName), QByteArray("[NASView]\n\"ServerCount\"=dword:00000002\n"));
    EXPECT_EQ(Profile(key).GetProfileInt(QStringLiteral("NASView"), QStringLiteral("ServerCount"), 0), 2);
    EXPECT_FALSE(profile.HasValue(QStringLiteral("NASView"), QStringLiteral("Stray")));
    QDir(QFileInfo(fileName).absolutePath()).removeRecursively();
    QFile::remove(orgFile);
}

TEST(ProfileNativeTest, EmptyRegistryKeyIsTheDefaultKey)
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString expected = configHome + QStringLiteral("/NOBRAND/Tarn.conf");
    {
        Profile profile { QString() };
        EXPECT_EQ(profile.FileName(), expected);
        // Writes succeed, and so do the ones after them.
        EXPECT_TRUE(profile.WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0));
        EXPECT_TRUE(profile.WriteProfileString(
            QStringLiteral("FrameWndState"), QStringLiteral("7"), QStringLiteral("t")));
    }
    EXPECT_EQ(Profile(QStringLiteral("NOBRAND"))
                  .GetProfileString(QStringLiteral("FrameWndState"), QStringLiteral("7")),
        QStringLiteral("t"));
    QDir(configHome + QStringLiteral("/NOBRAND")).removeRecursively();
}

} // namespace

// A list read in one reading scope comes from one version of the file, whatever
// another process writes meanwhile; the next read after the scope sees the change.
TEST_F(ProfileTest, ReadingScopeSeesOneVersionOfTheFile)
{
    auto profile = Open();
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 2));
    {
        ProfileReading outer(*profile);
        EXPECT_EQ(profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0), 2);
        // Another process rewrites the list while it is being read.
        WriteFile(
            path, "[NASView]\n\"AddedNASCount\"=dword:00000001\n\n[NASView/0]\n\"SvrName\"=\"Attic\"\n");
        {
            ProfileReading inner(*profile);
            EXPECT_EQ(
                profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0), 2);
        }
        // The inner scope ending does not end the outer one.
        EXPECT_FALSE(profile->HasValue(QStringLiteral("NASView\\0"), QStringLiteral("SvrName")));
        EXPECT_TRUE(profile->SubSections(QStringLiteral("NASView")).isEmpty());
        // The profile's own writes are seen inside the scope.
        ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("JobView"), QStringLiteral("Width0"), 90));
        EXPECT_EQ(profile->GetProfileInt(QStringLiteral("JobView"), QStringLiteral("Width0"), 0), 90);
    }
    // The write above went onto the file as it was on disk: the other process's
    // change is kept, and reads after the scope see it.
    EXPECT_EQ(profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0), 1);
    EXPECT_EQ(profile->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("SvrName")),
        QStringLiteral("Attic"));
    EXPECT_EQ(profile->GetProfileInt(QStringLiteral("JobView"), QStringLiteral("Width0"), 0), 90);

    // Outside any scope every read looks at the file again.
    WriteFile(path, "[NASView]\n\"AddedNASCount\"=dword:00000003\n");
    EXPECT_EQ(profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0), 3);
}

TEST_F(ProfileTest, BatchWritesOnceWhenTheOutermostBatchEnds)
{
    auto profile = Open();
    ASSERT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 1));
    const QByteArray before = ReadFile(path);
    {
        ProfileBatch outer(*profile);
        EXPECT_TRUE(profile->WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 2));
        {
            ProfileBatch inner(*profile);
            EXPECT_TRUE(profile->WriteProfileString(
                QStringLiteral("NASView\\0"), QStringLiteral("SvrName"), QStringLiteral("Attic")));
            EXPECT_FALSE(profile->DeleteValue(QStringLiteral("NASView"), QStringLiteral("Missing")));
        }
        // The inner batch ending writes nothing: the outer one is still open.
        EXPECT_EQ(ReadFile(path), before);
        // The batch's own changes are visible to reads inside it.
        EXPECT_EQ(profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0), 2);
        EXPECT_EQ(profile->SubSections(QStringLiteral("NASView")), QStringList { QStringLiteral("0") });
        EXPECT_EQ(ReadFile(path), before);
    }
    const QSettings::SettingsMap disk = OnDisk();
    EXPECT_EQ(disk.value(QStringLiteral("NASView/AddedNASCount")), QVariant(2));
    EXPECT_EQ(disk.value(QStringLiteral("NASView/0/SvrName")), QVariant(QStringLiteral("Attic")));
    EXPECT_EQ(Mode(), kOwnerOnly);
    // A restarted program sees everything the batch wrote.
    EXPECT_EQ(OpenCopy()->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("SvrName")),
        QStringLiteral("Attic"));
}

TEST_F(ProfileTest, BatchThatCannotBeWrittenReportsIt)
{
    WriteFile(dir.filePath(QStringLiteral("NOBRAND")), "in the way");
    auto profile = Open();
    profile->BeginBatch();
    EXPECT_TRUE(profile->WriteProfileInt(QStringLiteral("A"), QStringLiteral("i"), 1));
    EXPECT_FALSE(profile->EndBatch());
    // The store is usable again afterwards.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("NOBRAND"))));
    EXPECT_TRUE(profile->WriteProfileInt(QStringLiteral("A"), QStringLiteral("i"), 2));
    EXPECT_EQ(OnDisk().value(QStringLiteral("A/i")), QVariant(2));
}

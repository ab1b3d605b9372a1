// Start-up as a user meets it: a program directory with Config/main.ini, the
// profile below its registry root, and second starts of the real executable
// talking to the running instance.
#include "app/MainFrame.h"
#include "app/TarnApp.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "platform/SingleInstance.h"
#include "resources/Resources.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process environment is passed to posix_spawn, so the second instance sees whatever this
// process set, including TARN_MESSAGEBOX_LOG and any XDG_RUNTIME_DIR a test changed.
extern char** environ;

namespace {

// Each test gets a fresh temporary program directory with Config and a copy of the tarn
// executable. The registry root is made unique by a UUID, so the profiles of different tests never
// share a file.
class StartupTest : public ::testing::Test {
protected:
    QTemporaryDir programDir;
    QString regRoot = QStringLiteral("TarnStartup-") + QUuid::createUuid().toString(QUuid::Id128);

    void SetUp() override
    {
        QDir(programDir.path()).mkpath(QStringLiteral("Config"));
        // The real executable beside its configuration, for second starts.
        ASSERT_TRUE(QFile::copy(
            testsupport::BinDir() + QStringLiteral("/tarn"), programDir.filePath(QStringLiteral("tarn"))));
    }
    // Unloading after each test keeps a language library loaded by one test from changing LoadStr
    // results in the next.
    void TearDown() override { UnloadLanguageLibrary(); }

    // WriteOnly truncates the file, so each call replaces the whole main.ini; looping tests call
    // it anew for each case.
    void WriteIni(const QString& body)
    {
        QFile ini(programDir.filePath(QStringLiteral("Config/main.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(body.toUtf8());
    }

    // Every file made here gets the same small bencoded content whatever its name, so the torrent
    // and text-file second-start tests differ only in the file name.
    QString MakeFile(const QString& name)
    {
        const QString path = programDir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("d4:infod4:name1:xee");
        return path;
    }

    // Starts the executable as a second instance and keeps this event loop
    // running, so the first instance can answer while the second one waits.
    // posix_spawn rather than QProcess: the thread sanitizer's runtime cannot
    // follow QProcess's way of starting a child.
    int SecondStart(const QStringList& args, const QString& boxLog = QString())
    {
        // The variable is set in this process only for the spawn and removed right after, whether
        // or not a log was asked for.
        if (!boxLog.isEmpty())
            qputenv("TARN_MESSAGEBOX_LOG", boxLog.toUtf8());
        const QByteArray program = programDir.filePath(QStringLiteral("tarn")).toUtf8();
        QList<QByteArray> utf8Args { program };
        for (const QString& a : args)
            utf8Args << a.toUtf8();
        std::vector<char*> argv;
        for (QByteArray& a : utf8Args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn reports failure by returning an error number, not -1, hence the check
        // against 0.
        const int spawned = posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ);
        qunsetenv("TARN_MESSAGEBOX_LOG");
        if (spawned != 0)
            return -1;
        int status = 0;
        // WaitUntil polls a non-blocking waitpid for up to 60 seconds. On timeout the child is
        // killed and reaped so no zombie outlives the test. The result is -1 for a failed spawn, a
        // timeout or a child ended by a signal, and the exit code otherwise.
        const bool ended = testsupport::WaitUntil(
            [&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
        EXPECT_TRUE(ended);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace

// The app lives in an inner block so it is gone before the profile and SystemLog.xml are read from
// disk.
TEST_F(StartupTest, MissingLanguageFileIsTheFirstLogEntryAndTheProfileUsesTheIniRoot)
{
    // LangFile names a library that is not in Lang, so loading fails and the message says main.ini
    // defined it.
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\nLangFile=0x9999.dll\n").arg(regRoot));
    {
        CTarnApp app(AppPaths(programDir.path()), QString());
        ASSERT_TRUE(app.InitInstance());
        ASSERT_GE(app.Log().QueuedCount(), 1);
        const CXMLLog::Entry* first = app.Log().QueuedAt(0);
        EXPECT_EQ(first->type, 'E');
        EXPECT_EQ(first->source, QStringLiteral("Tarn"));
        EXPECT_EQ(first->message,
            QStringLiteral(
                "User uses main.ini to define lang(0x9999.dll) but load failed(strLangFileName = %1, "
                "GetLastError = 2).")
                .arg(programDir.filePath(QStringLiteral("Lang/0x9999.dll"))));
        // The string with id 157 still reads in English after the failed load.
        EXPECT_EQ(LoadStr(157), QStringLiteral("Connecting")); // English stays in use
        // Exit, answered with OK, saves the placement into the profile.
        SetMessageBoxHook([](const MsgBoxRequest&) { return int(kAnswerOk); });
        app.MainWindow()->OnCommand(430);
        SetMessageBoxHook({});
    }
    Profile profile(regRoot);
    EXPECT_TRUE(profile.FileName().contains(regRoot)) << profile.FileName().toStdString();
    QByteArray placement;
    EXPECT_TRUE(profile.GetProfileBinary(
        QStringLiteral("FrameWndState"), QStringLiteral("FrameWndPlacement"), placement));
    EXPECT_EQ(placement.size(), 44);
    // The log was flushed into the configuration directory.
    QFile log(programDir.filePath(QStringLiteral("Config/SystemLog.xml")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Number 1 with type E ties the flushed file to the same first entry that was checked in
    // memory.
    EXPECT_TRUE(log.readAll().contains("<Number>1</Number><Type>E</Type>"));
}

namespace {

// Sets the locale variables for one test and puts back what was there.
class LocaleEnvironment {
public:
    // All four locale variables are saved and cleared, so only the LANG set here decides the
    // language. A null saved value means the variable was unset, and it is unset again on
    // destruction.
    explicit LocaleEnvironment(const char* lang)
    {
        for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE" }) {
            m_saved.append({ name, qgetenv(name) });
            qunsetenv(name);
        }
        qputenv("LANG", lang);
    }
    ~LocaleEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    QList<QPair<const char*, QByteArray>> m_saved;
};

// Reads the German library built beside the test binaries; an empty array means it could not be
// opened, which the damaged-library test catches with its size check.
QByteArray GermanLibrary()
{
    QFile file(testsupport::BinDir() + QStringLiteral("/Lang/0x0407.dll"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The library chosen by the user's language is damaged in its tree: start-up goes
// on in English and says so in the log, as for a missing library.
TEST_F(StartupTest, DamagedLibraryOfTheUsersLanguageGivesEnglishAndTheLogLine)
{
    LocaleEnvironment german("de_DE.UTF-8");
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\nBroadcastAddress=127.255.255.255\n").arg(regRoot));
    QByteArray library = GermanLibrary();
    // More than 24 bytes are needed so the header field read at offset 8 lies inside the array.
    ASSERT_GT(library.size(), 24);
    // The root directory's first child: far outside the file.
    const auto* header = reinterpret_cast<const uchar*>(library.constData());
    // The big-endian value at offset 8 gives the tree's offset. The field 10 bytes into the tree
    // is overwritten with 0x00fffff0, past the end of the file.
    const qint64 tree = qFromBigEndian<quint32>(header + 8);
    qToBigEndian(quint32(0x00fffff0), library.data() + tree + 10);
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("Lang")));
    const QString path = programDir.filePath(QStringLiteral("Lang/0x0407.dll"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(library);
    }

    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_GE(app.Log().QueuedCount(), 1);
    const CXMLLog::Entry* first = app.Log().QueuedAt(0);
    EXPECT_EQ(first->type, 'E');
    // "system define" marks a language taken from the locale rather than from main.ini.
    // GetLastError 193 here differs from the 2 that a missing file gives in the other tests, so
    // the two failures are told apart.
    EXPECT_EQ(first->message,
        QStringLiteral("User uses system define lang(0x0407.dll) but load failed(strLangFileName = %1, "
                       "GetLastError = 193).")
            .arg(path));
    EXPECT_EQ(LoadStr(157), QStringLiteral("Connecting"));
    app.MainWindow()->close();
}

// Languages beyond the few that have a library are recognised: a Swedish user is
// told that there is no Swedish library, under its real name.
TEST_F(StartupTest, LanguageWithoutALibraryIsLoggedUnderItsOwnId)
{
    // Only the locale changes here; no Lang directory is made, so the library for the expected id
    // 0x041d is simply missing.
    LocaleEnvironment swedish("sv_SE.UTF-8");
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\nBroadcastAddress=127.255.255.255\n").arg(regRoot));
    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_GE(app.Log().QueuedCount(), 1);
    const CXMLLog::Entry* first = app.Log().QueuedAt(0);
    EXPECT_EQ(first->type, 'E');
    EXPECT_EQ(first->message,
        QStringLiteral("User uses system define lang(0x041d.dll) but load failed(strLangFileName = %1, "
                       "GetLastError = 2).")
            .arg(programDir.filePath(QStringLiteral("Lang/0x041d.dll"))));
    app.MainWindow()->close();
}

// A German user with the German library: German texts, menus included, and no
// log line about the language.
TEST_F(StartupTest, LibraryOfTheUsersLanguageIsUsed)
{
    LocaleEnvironment german("de_DE.UTF-8");
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\nBroadcastAddress=127.255.255.255\n").arg(regRoot));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("Lang")));
    {
        QFile file(programDir.filePath(QStringLiteral("Lang/0x0407.dll")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GermanLibrary());
    }
    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(LoadStr(157), QStringLiteral("Verbinde"));
    // Every queued entry is checked for a language message, not just the first.
    for (int i = 0; i < app.Log().QueuedCount(); ++i)
        EXPECT_FALSE(app.Log().QueuedAt(i)->message.contains(QStringLiteral("lang("))) << i;
    QStringList titles;
    // The top-level menu titles must also come from the library, in this order.
    for (const QAction* popup : app.MainWindow()->menuBar()->actions())
        titles << popup->text();
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("&Datei"), QStringLiteral("&Ansicht"), QStringLiteral("&Hilfe") }));
    app.MainWindow()->close();
}

TEST_F(StartupTest, SecondStartHandsATorrentOverAndTheEntryIsGone)
{
    QTemporaryDir runtimeBase;
    ASSERT_TRUE(runtimeBase.isValid());
    // A runtime directory of exactly 100 characters still holds the channel.
    QString longRuntime = runtimeBase.path() + QStringLiteral("/r");
    longRuntime += QString(100 - longRuntime.size(), QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(longRuntime));
    // Gives the long directory owner-only access, mode 0700.
    QFile::setPermissions(longRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct Case {
        const char* name;
        QString iniRoot; // "RegRootPath=" in main.ini
        QString profileRoot; // where the profile then lives
        QString runtimeDir; // null: the test's own
    };
    // The empty-key case checks that an empty RegRootPath puts the profile under NOBRAND. That
    // root is not unique to the test, so its directory is removed at the end of the case.
    const Case cases[] = {
        { "plain", regRoot, regRoot, QString() },
        { "empty registry key", QStringLiteral(""), QStringLiteral("NOBRAND"), QString() },
        { "long runtime directory", regRoot, regRoot, longRuntime },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional limits the XDG_RUNTIME_DIR change to one iteration; the other cases run
        // with the test's own setting.
        std::optional<testsupport::ScopedEnv> runtime;
        if (!c.runtimeDir.isNull())
            runtime.emplace("XDG_RUNTIME_DIR", c.runtimeDir);
        WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\n").arg(c.iniRoot));
        CTarnApp app(AppPaths(programDir.path()), QString());
        ASSERT_TRUE(app.InitInstance());
        // The mixed letter case in the extension must still be accepted as a torrent.
        const QString torrent = MakeFile(QStringLiteral("Film.ToRrEnT"));

        // Exit code 0 and a queue holding exactly this path show that the running instance took
        // the file while the second one waited.
        EXPECT_EQ(SecondStart({ torrent }), 0);
        ASSERT_EQ(app.MainWindow()->TorrentQueue(), QStringList { torrent });
        // Every numbered hand-off entry was deleted by the running instance.
        Profile profile(c.profileRoot);
        QFile file(profile.FileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Reads the stored file directly rather than through Profile lookups, so every key it
        // holds is listed.
        const QSettings::SettingsMap values = Profile::ParseStoreText(file.readAll());
        for (auto it = values.begin(); it != values.end(); ++it)
            EXPECT_FALSE(it.key().startsWith(QStringLiteral("FrameWndState/"))) << it.key().toStdString();
        if (c.profileRoot == QStringLiteral("NOBRAND"))
            QDir(QFileInfo(profile.FileName()).absolutePath()).removeRecursively();
    }
}

TEST_F(StartupTest, ChannelThatCannotListenIsLogged)
{
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\n").arg(regRoot));
    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid());
    const testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeDir.path());
    // Something that is not a socket stands where the channel belongs.
    const QString channel = SingleInstance::ChannelName(CTarnApp::kInstanceToken);
    ASSERT_TRUE(QDir().mkpath(channel));

    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    QStringList errors;
    for (int i = 0; i < app.Log().QueuedCount(); ++i) {
        const CXMLLog::Entry* entry = app.Log().QueuedAt(i);
        if (entry->type == 'E' && entry->source == QStringLiteral("Tarn"))
            errors << entry->message;
    }
    // Exactly one Tarn error is expected, the failed listen, and no other errors come with it.
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Listen for second starts on %1 failed(").arg(channel)))
        << errors[0].toStdString();
    // The directory must be neither removed nor replaced.
    EXPECT_TRUE(QFileInfo(channel).isDir()); // left as it was
}

TEST_F(StartupTest, SharedFallbackDirectoryThatOthersMayChangeRefusesTheStart)
{
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\n").arg(regRoot));
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // An empty XDG_RUNTIME_DIR, with TMPDIR pointing into the test's temporary directory, makes
    // the start fall back to tarn-<uid> there.
    const testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", QString());
    const testsupport::ScopedEnv tempDir("TMPDIR", temp.path());
    // Made by someone else first, open to everyone.
    const QString fallback = temp.path() + QStringLiteral("/tarn-%1").arg(::getuid());
    ASSERT_TRUE(QDir().mkpath(fallback));
    // The explicit chmod is needed because mkpath's mode is reduced by the umask; 0777 lets every
    // user change the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);

    QList<MsgBoxRequest> boxes;
    // Boxes are recorded and answered OK instead of being shown.
    SetMessageBoxHook([&boxes](const MsgBoxRequest& box) {
        boxes << box;
        return static_cast<int>(kAnswerOk);
    });
    {
        CTarnApp app(AppPaths(programDir.path()), QString());
        // The start must fail before any main window is created.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.MainWindow(), nullptr);
    }
    SetMessageBoxHook({});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].icon, MsgIcon::Stop);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Tarn"));
    EXPECT_EQ(boxes[0].text,
        QStringLiteral(
            "Tarn cannot start, because the folder %1, where it keeps its single-instance lock, may be "
            "changed by other users.\n\nRemove that folder, or set XDG_RUNTIME_DIR to a folder that only "
            "you can open, and start Tarn again.")
            .arg(fallback));
    // The refusal is still written to SystemLog.xml, even though the start failed.
    QFile log(programDir.filePath(QStringLiteral("Config/SystemLog.xml")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(QStringLiteral(
        "Start refused: %1 is not a private folder of this user (owner and mode 0700 required).")
                                           .arg(fallback)
                                           .toUtf8()));
    // Nothing was changed in the folder.
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &st), 0);
    // The unchanged mode bits and the empty folder show the refused start neither fixed the folder
    // nor put anything in it.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    EXPECT_TRUE(QDir(fallback).isEmpty());
}

TEST_F(StartupTest, SecondStartWithATextFileSaysItIsNotFound)
{
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\n").arg(regRoot));
    CTarnApp app(AppPaths(programDir.path()), QString());
    ASSERT_TRUE(app.InitInstance());
    const QString text = MakeFile(QStringLiteral("readme.txt"));
    const QString boxes = programDir.filePath(QStringLiteral("boxes.txt"));

    // With boxLog set, the second instance writes each box it would show as caption, tab, text and
    // newline into that file.
    EXPECT_EQ(SecondStart({ text }, boxes), 0);
    QFile shown(boxes);
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(shown.readAll()), QStringLiteral("Tarn\t%1 is not found.\n").arg(text));
    // The running instance queues nothing for the text file.
    EXPECT_TRUE(app.MainWindow()->TorrentQueue().isEmpty());
}

TEST_F(StartupTest, SecondStartWithoutArgumentsBringsTheHiddenWindowBack)
{
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\n").arg(regRoot));
    // /MIN makes the main window start hidden.
    CTarnApp app(AppPaths(programDir.path()), QStringLiteral("/MIN"));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_FALSE(app.MainWindow()->isVisible()); // /MIN starts hidden

    // With no arguments, the second start only makes the running instance show its window.
    EXPECT_EQ(SecondStart({}), 0);
    EXPECT_TRUE(app.MainWindow()->isVisible());
}

TEST_F(StartupTest, MinimizeIsNotTheMinSwitch)
{
    WriteIni(QStringLiteral("[Main]\nRegRootPath=%1\n").arg(regRoot));
    // "/minimize" is not taken for /MIN and the window is shown, so the switch must match as a
    // whole word, not by prefix.
    CTarnApp app(AppPaths(programDir.path()), QStringLiteral("/minimize"));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.MainWindow()->isVisible());
}

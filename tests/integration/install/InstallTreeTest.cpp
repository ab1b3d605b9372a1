// The tree that cmake --install lays out: its files and their modes, the desktop
// entry and the AppStream data as their validators see them, the help pages as
// MHTML messages, and the installed program started where its Config folder
// cannot be written.
#include "InstallSupport.h"

#include "TestSupport.h"
#include "base/IniFile.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace installtest;

namespace {

// Returns the whole file, or empty bytes if it cannot be opened, so a comparison with a missing
// file fails instead of ending the test.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses lstat rather than stat, so a symbolic link reports S_IFLNK and not its target's mode. A
// missing path gives 0, which matches no expected mode.
mode_t ModeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The help pages' base names. Each is expected in ENG and DEU, as .mht and as .html.
const char* const kHelpPages[] = { "TarnOnlineHelp", "CreateURLDownload", "BTConfigHelp", "BTTask-setting" };

class InstallTree : public ::testing::Test {
protected:
    // Every test here reads the installed tree. A failed ASSERT in SetUp stops the test before its
    // body runs, with the prefix in the message.
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(Installed(QStringLiteral("lib/tarn/tarn"))).isFile())
            << "the installation (test InstallTree.Install) is missing under " << Prefix().toStdString();
    }
};

TEST_F(InstallTree, FilesLinksAndModes)
{
    struct Expected {
        QString path;
        mode_t mode; // S_IFREG | 0644 ...; S_IFLNK for links
        QString linkTarget;
    };
    // Twelve fixed entries. The loops below add one PNG per icon size and 16 help files (4 pages ×
    // 2 languages × 2 extensions).
    QList<Expected> expected = {
        { QStringLiteral("bin/tarn"), S_IFLNK, QStringLiteral("../lib/tarn/tarn") },
        { QStringLiteral("lib/tarn/tarn"), S_IFREG | 0755, {} },
        { QStringLiteral("lib/tarn/TarnIEMenuExt"), S_IFREG | 0755, {} },
        { QStringLiteral("lib/tarn/Config/main.ini"), S_IFREG | 0644, {} },
        { QStringLiteral("lib/tarn/Lang/0x0407.dll"), S_IFREG | 0644, {} },
        { QStringLiteral("lib/tarn/Help"), S_IFLNK, QStringLiteral("../../share/tarn/Help") },
        { QStringLiteral("share/applications/tarn.desktop"), S_IFREG | 0644, {} },
        { QStringLiteral("share/metainfo/" TARN_APPSTREAM_ID ".metainfo.xml"), S_IFREG | 0644, {} },
        { QStringLiteral("share/icons/hicolor/scalable/apps/tarn.svg"), S_IFREG | 0644, {} },
        { QStringLiteral("share/man/man1/tarn.1.gz"), S_IFREG | 0644, {} },
        { QStringLiteral("share/doc/tarn/copyright"), S_IFREG | 0644, {} },
        { QStringLiteral("share/doc/tarn/changelog.gz"), S_IFREG | 0644, {} },
    };
    // TARN_ICON_SIZES is a blank-separated list of edge lengths in pixels, each giving a folder
    // such as 48x48.
    for (const QString& size : QStringLiteral(TARN_ICON_SIZES).split(QLatin1Char(' ')))
        expected.append(
            { QStringLiteral("share/icons/hicolor/%1x%1/apps/tarn.png").arg(size), S_IFREG | 0644, {} });
    for (const char* page : kHelpPages) {
        for (const char* language : { "ENG", "DEU" }) {
            for (const char* extension : { "mht", "html" }) {
                expected.append({ QStringLiteral("share/tarn/Help/%1_%2.%3").arg(page, language, extension),
                    S_IFREG | 0644, {} });
            }
        }
    }
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path.toStdString());
        const QString path = Installed(e.path);
        const mode_t mode = ModeOf(path);
        // symLinkTarget returns an absolute path, so the expected relative target is resolved
        // against the link's own folder before the two are compared; exists() then follows the
        // link to catch a dangling one.
        if (e.mode == S_IFLNK) {
            ASSERT_TRUE(S_ISLNK(mode));
            EXPECT_EQ(QFile::symLinkTarget(path),
                QFileInfo(QFileInfo(path).absolutePath() + '/' + e.linkTarget).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(path).exists()) << "dangling";
        } else {
            // std::oct prints a mismatched mode in octal, as it is written in the list.
            EXPECT_EQ(mode, e.mode) << std::oct << mode;
        }
    }

    // Nothing else is executable, nothing may be written by others, folders are 0755.
    QDirIterator it(
        Prefix(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    // Counts regular files only; links and folders are passed over by the continue statements
    // below.
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const mode_t mode = ModeOf(path);
        SCOPED_TRACE(path.toStdString());
        if (S_ISLNK(mode))
            continue;
        if (S_ISDIR(mode)) {
            EXPECT_EQ(mode & 07777, 0755u);
            continue;
        }
        ++files;
        EXPECT_EQ(mode & 022, 0u);
        // The two programs are matched by path suffix, and the execute test requires that exactly
        // those two carry any execute bit.
        const bool program = path.endsWith(QLatin1String("/lib/tarn/tarn"))
            || path.endsWith(QLatin1String("/TarnIEMenuExt"));
        EXPECT_EQ((mode & 0111) != 0, program);
    }
    // The list includes two links that the count leaves out, so this holds only if the walk found
    // more regular files than there are listed entries; an empty or wrong prefix gives 0 and
    // fails.
    EXPECT_GT(files, expected.size());
}

TEST_F(InstallTree, IconsAreTheirSizeAndTheDrawingRenders)
{
    for (const QString& size : QStringLiteral(TARN_ICON_SIZES).split(QLatin1Char(' '))) {
        SCOPED_TRACE(size.toStdString());
        const QImage image(Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/tarn.png").arg(size)));
        ASSERT_FALSE(image.isNull());
        // Each PNG must be exactly its folder's size, for example 48×48 for 48.
        EXPECT_EQ(image.size(), QSize(size.toInt(), size.toInt()));
        EXPECT_TRUE(image.hasAlphaChannel());
        // A corner is transparent, the middle is drawn.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // A fully opaque middle pixel (alpha 255) shows the drawing was rendered, not left blank.
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    }
    QSvgRenderer drawing(Installed(QStringLiteral("share/icons/hicolor/scalable/apps/tarn.svg")));
    EXPECT_TRUE(drawing.isValid());
    // The SVG declares 256×256 as its own size.
    EXPECT_EQ(drawing.defaultSize(), QSize(256, 256));
}

TEST_F(InstallTree, ProgramDirectoryHoldsWhatStartUpReads)
{
    // The installed main.ini names the registry key Tarn and no language file, so the start-up
    // language comes from the system.
    const MainIni ini = MainIni::Read(Installed(QStringLiteral("lib/tarn/Config/main.ini")));
    EXPECT_EQ(ini.regRootPath, QStringLiteral("Tarn"));
    EXPECT_EQ(ini.langFile, QString());
    int error = -1;
    // While the German library is loaded, LoadStr returns its strings, so string 137 names the
    // German help file. After unloading, LoadStr gives the English names that the loop below
    // starts from.
    EXPECT_TRUE(LoadLanguageLibrary(Installed(QStringLiteral("lib/tarn/Lang/0x0407.dll")), &error)) << error;
    EXPECT_EQ(LoadStr(137), QStringLiteral("TarnOnlineHelp_DEU.mht"));
    UnloadLanguageLibrary();
    // Every help file name, English and German, is there through the program's Help folder.
    for (int id : { 137, 139, 728, 910 }) {
        const QString english = LoadStr(id);
        SCOPED_TRACE(english.toStdString());
        EXPECT_TRUE(QFileInfo(Installed(QStringLiteral("lib/tarn/Help/") + english)).isFile());
        QString german = english;
        german.replace(QStringLiteral("_ENG."), QStringLiteral("_DEU."));
        EXPECT_TRUE(QFileInfo(Installed(QStringLiteral("lib/tarn/Help/") + german)).isFile());
    }
}

TEST_F(InstallTree, DesktopEntryValidatesAndOpensTorrentsWithTarn)
{
    const QString entry = Installed(QStringLiteral("share/applications/tarn.desktop"));
    const QString text = QString::fromUtf8(ReadFile(entry));
    // "tarn %f" relies on bin/tarn being found in PATH, with the launcher putting the opened file
    // in place of %f.
    EXPECT_EQ(DesktopValue(text, QStringLiteral("Exec")), QStringLiteral("tarn %f"));
    EXPECT_TRUE(DesktopValue(text, QStringLiteral("MimeType"))
                    .split(QLatin1Char(';'))
                    .contains(QStringLiteral("application/x-bittorrent")));
    EXPECT_EQ(DesktopValue(text, QStringLiteral("Icon")), QStringLiteral("tarn"));
    // The trailing semicolon ends the list, as desktop entry lists are written.
    EXPECT_EQ(DesktopValue(text, QStringLiteral("Actions")), QStringLiteral("add-link;"));
    const QString group = QStringLiteral("Desktop Action add-link");
    EXPECT_EQ(DesktopValue(text, QStringLiteral("Name"), group), QStringLiteral("Add link\u2026"));
    // The action's Exec value must split into exactly the absolute path of TarnIEMenuExt and the
    // word add-link.
    const QStringList action = ExecArguments(DesktopValue(text, QStringLiteral("Exec"), group));
    ASSERT_EQ(action.size(), 2);
    EXPECT_EQ(action[0], Installed(QStringLiteral("lib/tarn/TarnIEMenuExt")));
    EXPECT_TRUE(QFileInfo(action[0]).isExecutable());
    EXPECT_EQ(action[1], QStringLiteral("add-link"));

    // Without the validator, the field checks above still count and the test is skipped after
    // them.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh installs it)";
    const Outcome o = RunProgram({ validator, entry });
    EXPECT_EQ(o.code, 0) << o.output.toStdString();
    // Output must be empty as well, so warnings fail the test even when the exit code is 0.
    EXPECT_TRUE(o.output.trimmed().isEmpty()) << o.output.toStdString();
}

TEST_F(InstallTree, AppStreamDataValidates)
{
    const QString metainfo = Installed(QStringLiteral("share/metainfo/" TARN_APPSTREAM_ID ".metainfo.xml"));
    const QString text = QString::fromUtf8(ReadFile(metainfo));
    EXPECT_TRUE(text.contains(QStringLiteral("<launchable type=\"desktop-id\">tarn.desktop</launchable>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<mediatype>application/x-bittorrent</mediatype>")));
    // The screenshot's size is the picture's.
    const QImage shot(QStringLiteral(TARN_SOURCE_DIR "/docs/screenshots/main-window.png"));
    // The picture is read from the source tree, not from the installation.
    ASSERT_FALSE(shot.isNull());
    // The metainfo must give the screenshot's actual pixel width and height.
    EXPECT_TRUE(
        text.contains(QStringLiteral("width=\"%1\" height=\"%2\"").arg(shot.width()).arg(shot.height())));

    // Without appstreamcli, the content checks above still count and the test is skipped after
    // them.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (validator.isEmpty())
        GTEST_SKIP() << "appstreamcli is not installed (scripts/setup.sh installs it)";
    // --no-net: nothing leaves this machine; the screenshot's address is not fetched.
    const Outcome o
        = RunProgram({ validator, QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo });
    EXPECT_EQ(o.code, 0) << o.output.toStdString();
}

// A MIME part: its headers (names lower-cased) and its decoded body.
struct Part {
    // Keys are lower-cased by ReadMultipart, so lookups use lower-case names such as
    // "content-location".
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// "=XX" becomes the byte with hex value XX, and "=" followed by CR LF is a soft line break that
// vanishes; every other byte is copied. For example, "a=3Db" gives "a=b".
QByteArray DecodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (text.mid(i + 1, 2) == "\r\n") {
            i += 2; // soft line break
        } else {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return out;
}

// Takes the top-level headers up to the first blank line and requires a multipart/related
// Content-Type with a quoted boundary, storing the type. Each part between delimiters is then
// split into lower-cased headers and a body decoded by its Content-Transfer-Encoding. No matching
// header gives no parts, and so does a missing closing delimiter.
QList<Part> ReadMultipart(const QByteArray& message, QByteArray* type)
{
    QList<Part> parts;
    const qsizetype headEnd = message.indexOf("\r\n\r\n");
    const QByteArray head = message.left(headEnd);
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("Content-Type: (multipart/related);.*boundary=\"([^\"]+)\""))
              .match(QString::fromLatin1(head));
    if (!m.hasMatch())
        return parts;
    *type = m.captured(1).toLatin1();
    // The delimiter includes its leading CR LF, so a part's body ends without the line break that
    // comes before the next delimiter.
    const QByteArray delimiter = "\r\n--" + m.captured(2).toLatin1();
    qsizetype at = message.indexOf(delimiter, headEnd);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // "--" right after the boundary marks the closing delimiter.
        if (message.mid(start, 2) == "--")
            break; // the closing delimiter
        const qsizetype next = message.indexOf(delimiter, start);
        if (next < 0)
            return {}; // no closing delimiter: not a whole message
        // start + 2 skips the CR LF that ends the delimiter line.
        const QByteArray raw = message.mid(start + 2, next - start - 2);
        const qsizetype split = raw.indexOf("\r\n\r\n");
        Part part;
        // Header lines are split on LF and trimmed, which drops the CR of each CR LF.
        for (const QByteArray& line : raw.left(split).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                part.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // split + 4 skips the blank line between the headers and the body.
        const QByteArray body = raw.mid(split + 4);
        const QByteArray encoding = part.headers.value("content-transfer-encoding");
        part.body = encoding == "base64"     ? QByteArray::fromBase64(body)
            : encoding == "quoted-printable" ? DecodeQuotedPrintable(body)
                                             : body;
        parts << part;
        at = next;
    }
    return parts;
}

// Each help page is one MHTML message: the page first, then every picture and
// style sheet it names, under the location the page names it by, with the bytes
// of the file beside the HTML page that desktops without MHTML get.
TEST_F(InstallTree, HelpPagesAreWholeMhtmlMessages)
{
    const QString help = Installed(QStringLiteral("share/tarn/Help/"));
    for (const char* page : kHelpPages) {
        for (const char* language : { "ENG", "DEU" }) {
            const QString name = QStringLiteral("%1_%2").arg(page, language);
            SCOPED_TRACE(name.toStdString());
            QByteArray type;
            // A file that cannot be read gives empty bytes, which ReadMultipart turns into no
            // type, and the assertion below stops this page.
            const QList<Part> parts = ReadMultipart(ReadFile(help + name + QStringLiteral(".mht")), &type);
            ASSERT_EQ(type, "multipart/related");
            ASSERT_GE(parts.size(), 2);
            const Part& html = parts.first();
            EXPECT_TRUE(html.headers.value("content-type").startsWith("text/html"));
            EXPECT_EQ(html.headers.value("content-location"), "file:///Help/" + name.toUtf8() + ".html");
            // A text part's lines end in CR LF on the wire, whatever the page's own ends.
            EXPECT_EQ(
                QByteArray(html.body).replace("\r\n", "\n"), ReadFile(help + name + QStringLiteral(".html")));
            // The page must declare its language: de for DEU, en otherwise.
            EXPECT_TRUE(html.body.contains(language == QLatin1String("DEU") ? "lang=\"de\"" : "lang=\"en\""));

            QStringList named;
            // Every src and href value in the page is collected in order of first mention, without
            // duplicates. The remaining parts must carry exactly these locations in that same
            // order.
            const QRegularExpression refs(QStringLiteral("(?:src|href)=\"([^\"]+)\""));
            for (const QRegularExpressionMatch& m : refs.globalMatch(QString::fromUtf8(html.body)))
                named << m.captured(1);
            named.removeDuplicates();
            QStringList carried;
            for (const Part& part : parts.mid(1)) {
                const QString location = QString::fromUtf8(part.headers.value("content-location"));
                ASSERT_TRUE(location.startsWith(QStringLiteral("file:///Help/")));
                const QString ref = location.mid(13);
                carried << ref;
                // Each carried part must be byte for byte the installed file of that name, next to
                // the .html page.
                EXPECT_EQ(part.body, ReadFile(help + ref)) << ref.toStdString();
                EXPECT_FALSE(part.body.isEmpty());
            }
            EXPECT_EQ(carried, named);
            EXPECT_TRUE(named.contains(QStringLiteral("help.css")));
        }
    }
}

// Installed under a prefix whose Config folder this user cannot write (as under
// /usr), the program writes its log to the state directory below the registry
// key of the installed main.ini. As root, mode bits do not bind, so the program
// runs as the user nobody; otherwise the folder is made read-only for the run.
TEST_F(InstallTree, InstalledProgramLogsToTheStateDirectoryWhenConfigIsReadOnly)
{
    // As root, mode bits do not bind, so the read-only case is made by running as another user
    // instead.
    const bool root = ::geteuid() == 0;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = Installed(QStringLiteral("lib/tarn/Config"));
    // The program's XDG folders all lie below a fresh temporary home.
    for (const char* dir : { "config/Tarn", "state", "runtime" })
        ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(dir)));
    // One stored server on a closed port: no first-start prompt, no network search.
    {
        QFile profile(home.filePath(QStringLiteral("config/Tarn/Tarn.conf")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write(QStringLiteral("[NASView/0]\n\"SvrName\"=\"Closed\"\n\"IPAddr\"=\"127.0.0.1\"\n"
                                     "\"DomainName\"=\"\"\n\"Username\"=\"\"\n\"AddedType\"=dword:00000001\n"
                                     "\"UseDefaultSocketPort\"=dword:00000000\n\"Password\"=hex:00\n"
                                     "\"SockPort\"=dword:%1\n\"RefreshTime\"=dword:00000003\n\n"
                                     "[NASView]\n\"AddedNASCount\"=dword:00000001\n")
                          .arg(testsupport::FreeTcpPort(), 8, 16, QLatin1Char('0'))
                          .toUtf8());
    }
    QStringList command;
    // Everything below the home is given to uid and gid 65534, and setpriv runs the program as
    // that user with supplementary groups cleared.
    if (root) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        ASSERT_FALSE(setpriv.isEmpty())
            << "setpriv (util-linux) is needed to run the program as another user";
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
        QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList owned { home.path() };
        while (it.hasNext())
            owned << it.next();
        for (const QString& path : owned)
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0) << path.toStdString();
        command << setpriv << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
                << QStringLiteral("--clear-groups") << QStringLiteral("--");
    } else {
        // Without root, the installed Config folder is made read-only. It is opened again after
        // the run, before any assertion that could end the test early.
        ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0555), 0);
    }
    ::chmod(QFile::encodeName(home.filePath(QStringLiteral("runtime"))).constData(), 0700);
    command << Installed(QStringLiteral("bin/tarn"));
    // The program gets only these variables, so its config, state and runtime folders, platform
    // and language come from here and not from the calling shell.
    QStringList environment = {
        QStringLiteral("HOME=") + home.path(),
        QStringLiteral("XDG_CONFIG_HOME=") + home.filePath(QStringLiteral("config")),
        QStringLiteral("XDG_STATE_HOME=") + home.filePath(QStringLiteral("state")),
        QStringLiteral("XDG_RUNTIME_DIR=") + home.filePath(QStringLiteral("runtime")),
        QStringLiteral("PATH=/usr/bin:/bin"),
        // A language without a library: the first log entry says so.
        QStringLiteral("LANG=sv_SE.UTF-8"),
        QStringLiteral("QT_QPA_PLATFORM=offscreen"),
        QStringLiteral("TARN_MESSAGEBOX_LOG=") + home.filePath(QStringLiteral("boxes.txt")),
    };
    // A sanitizer build's program keeps the suppressions of the run.
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS" }) {
        // Each sanitizer variable that is set in this process is passed on unchanged.
        if (qEnvironmentVariableIsSet(name))
            environment << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    }

    // The program does not end by itself, so it is spawned here and stopped below instead of being
    // run to completion; its output goes to this process's own streams.
    std::vector<QByteArray> args, envs;
    for (const QString& a : command)
        args.push_back(QFile::encodeName(a));
    for (const QString& e : environment)
        envs.push_back(e.toUtf8());
    std::vector<char*> argv, envp;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    const QString log = home.filePath(QStringLiteral("state/Tarn/SystemLog.xml"));
    // The first log entry the program writes when the system language has no library; the wait
    // below looks for this exact text.
    const QByteArray line = "User uses system define lang(0x041d.dll) but load failed(strLangFileName = "
        + QFile::encodeName(Installed(QStringLiteral("lib/tarn/Lang/0x041d.dll"))) + ", GetLastError = 2).";
    // Re-reads the log until the line appears, for up to 30 seconds.
    const bool written
        = testsupport::WaitUntil([&] { return ReadFile(log).contains(line); }, std::chrono::seconds(30));
    int status = 0;
    // Checked before the kill: 0 means the program was still running, so it had not ended early.
    const bool runningStill = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    // Restored before the checks, so a failing ASSERT cannot leave the installed Config folder
    // read-only.
    if (!root)
        ::chmod(QFile::encodeName(config).constData(), 0755);

    EXPECT_TRUE(runningStill) << "the program ended by itself";
    ASSERT_TRUE(written) << ReadFile(log).toStdString()
                         << ReadFile(home.filePath(QStringLiteral("boxes.txt"))).toStdString();
    const QByteArray text = ReadFile(log);
    // Either line ending is accepted for the opening tag.
    EXPECT_TRUE(text.startsWith("<LogFile>\r\n") || text.startsWith("<LogFile>\n")) << text.toStdString();
    // The first entry carries number 1 and type E.
    EXPECT_TRUE(text.contains("<Number>1</Number><Type>E</Type>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<Filename>Tarn</Filename>"));
    EXPECT_TRUE(text.contains("<AppName>tarn</AppName>")) << text.toStdString();
    // Nothing was written into the read-only Config folder.
    EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/SystemLog.xml")));
    // The program's state folder must be private to its user (0700).
    EXPECT_EQ(ModeOf(home.filePath(QStringLiteral("state/Tarn"))) & 07777, 0700u);
}

} // namespace

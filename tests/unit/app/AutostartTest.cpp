// The autostart entry behind "Start Tarn when I log in".
#include "app/Autostart.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Returns an empty string when the file cannot be opened, so a missing entry never equals the
// expected text.
QString ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(AutostartTest, EntryLivesInTheUsersAutostartFolder)
{
    QTemporaryDir config;
    {
        const testsupport::ScopedEnv home("XDG_CONFIG_HOME", config.path());
        // The braces end the first ScopedEnv, restoring the variable before the relative value is
        // set.
        EXPECT_EQ(AutostartEntry().Path(), config.path() + QStringLiteral("/autostart/tarn.desktop"));
    }
    const testsupport::ScopedEnv relative("XDG_CONFIG_HOME", QStringLiteral("not/absolute"));
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to ~/.config, as the XDG base
    // directory rules say.
    EXPECT_EQ(AutostartEntry().Path(), QDir::homePath() + QStringLiteral("/.config/autostart/tarn.desktop"));
}

TEST(AutostartTest, EnableWritesAnEntryThatStartsHiddenAndDisableRemovesIt)
{
    QTemporaryDir config;
    // The autostart folder does not exist yet.
    AutostartEntry entry(config.filePath(QStringLiteral("autostart/tarn.desktop")));
    EXPECT_FALSE(entry.IsEnabled());
    // Enable has to create the missing autostart folder.
    ASSERT_TRUE(entry.Enable(QStringLiteral("/usr/bin/tarn")));
    EXPECT_TRUE(entry.IsEnabled());
    EXPECT_EQ(ReadAll(entry.Path()),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Tarn\n"
                       "Comment=Starts Tarn hidden in the notification area\n"
                       "Exec=/usr/bin/tarn /min\nIcon=tarn\nTerminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n"));
    // In Qt's flags, the mask 0x7077 keeps the owner, group and other bits and drops the user
    // bits, which depend on who runs the test. A 0644 file gives ReadOwner, WriteOwner, ReadGroup
    // and ReadOther.
    EXPECT_EQ(QFileInfo(entry.Path()).permissions() & 0x7077,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Enabling again replaces the entry whole.
    ASSERT_TRUE(entry.Enable(QStringLiteral("/opt/tarn/bin/tarn")));
    EXPECT_TRUE(ReadAll(entry.Path()).contains(QStringLiteral("\nExec=/opt/tarn/bin/tarn /min\n")));
    ASSERT_TRUE(entry.Disable());
    EXPECT_FALSE(QFileInfo::exists(entry.Path()));
    EXPECT_FALSE(entry.IsEnabled());
    // Disabling still succeeds when no entry is left.
    EXPECT_TRUE(entry.Disable()); // nothing left to remove
}

TEST(AutostartTest, EntriesSwitchedOffByTheDesktopAreNotEnabled)
{
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("tarn.desktop"));
    const struct {
        const char* text;
        // Hidden=true or X-GNOME-Autostart-enabled=false inside [Desktop Entry] turns the entry
        // off. Blanks around the equals sign and upper-case values are accepted, and an empty file
        // counts as enabled.
        bool enabled;
    } cases[] = {
        { "[Desktop Entry]\nExec=tarn /min\n", true },
        { "[Desktop Entry]\nExec=tarn /min\nHidden=true\n", false },
        { "[Desktop Entry]\nHidden = True\n", false },
        { "[Desktop Entry]\nHidden=false\n", true },
        { "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false },
        // A key of another group does not count.
        { "[Desktop Entry]\nExec=tarn\n[Desktop Action x]\nHidden=true\n", true },
        { "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Write(path, c.text);
        EXPECT_EQ(AutostartEntry(path).IsEnabled(), c.enabled);
    }
}

TEST(AutostartTest, FolderThatCannotBeMadeFailsTheWrite)
{
    QTemporaryDir config;
    // A plain file where the autostart folder belongs.
    Write(config.filePath(QStringLiteral("autostart")), "x");
    AutostartEntry entry(config.filePath(QStringLiteral("autostart/tarn.desktop")));
    EXPECT_FALSE(entry.Enable(QStringLiteral("/usr/bin/tarn")));
    EXPECT_FALSE(entry.IsEnabled());
}

TEST(AutostartTest, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    // A blank forces quotes and a percent sign is doubled. Inside quotes, $, the double quote,
    // backslash and backtick each get a backslash, and every backslash is then doubled again. So
    // "$HOME" ends up as two backslashes before the dollar sign, and one backslash becomes four.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "/usr/bin/tarn", "/usr/bin/tarn" },
        { "/home/a b/tarn", "\"/home/a b/tarn\"" },
        { "/x/100%/tarn", "/x/100%%/tarn" },
        { "/x/$HOME/tarn", "\"/x/\\\\$HOME/tarn\"" },
        { "/x/\"q\"/tarn", "\"/x/\\\\\"q\\\\\"/tarn\"" },
        { "/x/back\\slash", "\"/x/back\\\\\\\\slash\"" },
        { "/x/`cmd`", "\"/x/\\\\`cmd\\\\`\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(AutostartEntry::QuoteExecArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
    // A path with a line feed cannot break the entry into lines.
    const QString text = AutostartEntry::EntryText(QStringLiteral("/x/a\nHidden=true/tarn"));
    // The line feed must not survive as a real line break, or a new key line would start.
    EXPECT_FALSE(text.contains(QStringLiteral("\nHidden=true")));
}

TEST(AutostartTest, StarterOfAnInstalledProgramIsBinTarn)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("lib/tarn")));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    const QString program = prefix.filePath(QStringLiteral("lib/tarn/tarn"));
    Write(program, "#!");
    // Not installed (no starter): the program itself.
    EXPECT_EQ(AutostartEntry::StarterFor(program), program);
    // A starter that leads somewhere else does not count.
    Write(prefix.filePath(QStringLiteral("other")), "#!");
    ASSERT_TRUE(QFile::link(QStringLiteral("../other"), prefix.filePath(QStringLiteral("bin/tarn"))));
    EXPECT_EQ(AutostartEntry::StarterFor(program), program);
    QFile::remove(prefix.filePath(QStringLiteral("bin/tarn")));
    // This relative link resolves to the program itself, so the starter bin/tarn is chosen over
    // the program's own path.
    ASSERT_TRUE(QFile::link(QStringLiteral("../lib/tarn/tarn"), prefix.filePath(QStringLiteral("bin/tarn"))));
    EXPECT_EQ(AutostartEntry::StarterFor(program), prefix.filePath(QStringLiteral("bin/tarn")));
}

} // namespace

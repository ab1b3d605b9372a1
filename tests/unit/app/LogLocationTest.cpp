// Where the log goes: "Config" beside the executable when it can be written,
// otherwise the user's state directory below the registry key.
#include "app/LogLocation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

class LogLocationTest : public ::testing::Test {
protected:
    QTemporaryDir programDir;
    QTemporaryDir stateHome;
    // Members are built in declaration order, so stateHome exists before its path is handed to
    // XDG_STATE_HOME for each test.
    testsupport::ScopedEnv state { "XDG_STATE_HOME", stateHome.path() };
};

TEST_F(LogLocationTest, WritableConfigKeepsTheLogBesideTheProgram)
{
    const AppPaths paths(programDir.path());
    const LogLocation location
        = ChooseLogLocation(paths, QStringLiteral("Brand"), [](const QString&) { return true; });
    EXPECT_FALSE(location.inStateDir);
    EXPECT_EQ(location.logPath, programDir.path() + QStringLiteral("/Config/SystemLog.xml"));
    // The rewrite file lives in the same folder, under the log's name with a '~' in front.
    EXPECT_EQ(location.rewritePath, programDir.path() + QStringLiteral("/Config/~SystemLog.xml"));
    EXPECT_TRUE(QDir(stateHome.path()).isEmpty()); // nothing made in the state directory
}

TEST_F(LogLocationTest, ConfigThatCannotBeWrittenSendsTheLogToThePrivateStateFolder)
{
    const AppPaths paths(programDir.path());
    QString asked;
    // Records which folder the callback is asked about, and reports it as not writable so the
    // state folder is chosen.
    const LogLocation location = ChooseLogLocation(paths, QStringLiteral("Brand"), [&](const QString& dir) {
        asked = dir;
        return false;
    });
    EXPECT_EQ(asked, paths.ConfigDir());
    EXPECT_TRUE(location.inStateDir);
    EXPECT_EQ(location.logPath, stateHome.path() + QStringLiteral("/Brand/SystemLog.xml"));
    EXPECT_EQ(location.rewritePath, stateHome.path() + QStringLiteral("/Brand/~SystemLog.xml"));
    const QFileInfo folder(stateHome.path() + QStringLiteral("/Brand"));
    ASSERT_TRUE(folder.isDir());
    // Masking with 0x7077 keeps Qt's owner, group and other bits and drops the separate user bits.
    // The folder must therefore be readable, writable and searchable by its owner and by no one
    // else.
    EXPECT_EQ(folder.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(LogLocationTest, RegistryKeyBecomesOneFolderOfTheStateDirectory)
{
    const struct {
        const char* key;
        const char* folder;
    } cases[] = {
        { "Brand", "Brand" },
        { "", "NOBRAND" },
        { "a/b", "a_b" },
        { "..", "_" },
        { ".", "_" },
        { "../../etc", ".._.._etc" },
        { "x\\y", "x_y" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Slashes and backslashes become '_', "." and ".." become "_", and an empty key becomes
        // NOBRAND. Each key therefore maps to exactly one folder directly below the state home,
        // for example "../../etc" to ".._.._etc".
        EXPECT_EQ(StateDirFor(QString::fromUtf8(c.key)), stateHome.path() + QLatin1Char('/') + c.folder);
    }
}

TEST_F(LogLocationTest, StateHomeIgnoresARelativeSetting)
{
    // Compared after cleanPath, as the temporary path may differ in form from the one returned.
    EXPECT_EQ(StateHome(), QDir::cleanPath(stateHome.path()));
    {
        const testsupport::ScopedEnv relative("XDG_STATE_HOME", QStringLiteral("relative/state"));
        // A relative XDG_STATE_HOME is ignored in favour of ~/.local/state, and so is an empty one
        // below.
        EXPECT_EQ(StateHome(), QDir::homePath() + QStringLiteral("/.local/state"));
    }
    {
        const testsupport::ScopedEnv unset("XDG_STATE_HOME", QString());
        EXPECT_EQ(StateHome(), QDir::homePath() + QStringLiteral("/.local/state"));
    }
}

TEST_F(LogLocationTest, DirectoryWritable)
{
    EXPECT_TRUE(DirectoryWritable(programDir.path()));
    EXPECT_FALSE(DirectoryWritable(programDir.filePath(QStringLiteral("missing"))));
    const QString file = programDir.filePath(QStringLiteral("plain"));
    QFile(file).open(QIODevice::WriteOnly);
    // An existing plain file is not a writable directory.
    EXPECT_FALSE(DirectoryWritable(file));
    // Mode bits bind every user but root; the installed program's own test runs it
    // as another user to see the read-only case for real.
    if (::geteuid() != 0) {
        const QString readOnly = programDir.filePath(QStringLiteral("ro"));
        ASSERT_TRUE(QDir().mkpath(readOnly));
        // Removes the owner's write bit. The bit is given back below so the temporary directory
        // can still be removed.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(DirectoryWritable(readOnly));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace

/*
 * Table-driven tests of the FileOps helpers. They cover URL scheme detection and normalisation,
 * existence checks that tell errno cases apart, torrent extension checks, version strings read
 * from the built program, and detection of the min switch. The version test needs
 * TARN_TEST_BIN_DIR, which RunTests sets when it is missing.
 */
#include "base/FileOps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

QString BinDir()
{
    return qEnvironmentVariable("TARN_TEST_BIN_DIR");
}

// Creates or truncates an empty file; true when the file could be opened.
bool Touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

TEST(FileOpsTest, IsHttpOrFtpUrl)
{
    struct Case {
        QString in;
        bool match;
        QString out;
    };
    const Case cases[] = {
        { QStringLiteral("HTTP://Example.COM/Path/File.ZIP"), true,
            QStringLiteral("http://Example.COM/Path/File.ZIP") },
        { QStringLiteral("hTtP://x"), true, QStringLiteral("http://x") },
        { QStringLiteral("http://"), true, QStringLiteral("http://") },
        { QStringLiteral("FTP://Host/A"), true, QStringLiteral("ftp://Host/A") },
        { QStringLiteral("ftp:/x"), false, QStringLiteral("ftp:/x") },
        { QStringLiteral("HTTPS://Host/A"), false, QStringLiteral("HTTPS://Host/A") },
        { QStringLiteral(" http://x"), false, QStringLiteral(" http://x") },
        { QStringLiteral("HTTP:"), false, QStringLiteral("HTTP:") },
        { QString(), false, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        QString url = c.in;
        EXPECT_EQ(IsHttpOrFtpUrl(url), c.match);
        EXPECT_EQ(url, c.out);
    }
}

TEST(FileOpsTest, FileExistsIsFalseOnlyWhenNotThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("present.txt"));
    ASSERT_TRUE(Touch(file));
    const QString loop = dir.filePath(QStringLiteral("loop"));
    // A symlink that points to itself makes the lookup fail with ELOOP.
    ASSERT_EQ(::symlink("loop", QFile::encodeName(loop).constData()), 0);

    struct Case {
        QString path;
        bool exists;
    };
    // False only for the "not there" cases (a missing file, a missing directory on the path, a
    // file used as a directory) and an empty path. A 300-character name is longer than common file
    // systems allow, so it gives ENAMETOOLONG and counts as existing.
    const Case cases[] = {
        { file, true }, { dir.path(), true }, { dir.filePath(QStringLiteral("missing.txt")), false },
        { dir.filePath(QStringLiteral("missing/file.txt")), false }, // a directory on the path is missing
        { file + QStringLiteral("/below"), false }, // ENOTDIR: a file used as a directory
        { QString(), false },
        // Failures other than "not there" count as existing.
        { loop, true }, // ELOOP
        { dir.filePath(QString(300, QLatin1Char('n'))), true }, // ENAMETOOLONG
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(FileExists(c.path), c.exists);
    }
}

TEST(FileOpsTest, IsTorrentFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lower = dir.filePath(QStringLiteral("a.torrent"));
    const QString mixed = dir.filePath(QStringLiteral("b.ToRrEnT"));
    const QString text = dir.filePath(QStringLiteral("c.txt"));
    const QString doubled = dir.filePath(QStringLiteral("d.torrent.txt"));
    const QString noDot = dir.filePath(QStringLiteral("torrent"));
    // Real files are created, and the missing.torrent case shows that a path must both exist and
    // carry the extension.
    for (const QString& path : { lower, mixed, text, doubled, noDot })
        ASSERT_TRUE(Touch(path));

    EXPECT_TRUE(IsTorrentFile(lower));
    EXPECT_TRUE(IsTorrentFile(mixed));
    EXPECT_FALSE(IsTorrentFile(text));
    // Only the last suffix counts, so "d.torrent.txt" is rejected.
    EXPECT_FALSE(IsTorrentFile(doubled));
    EXPECT_FALSE(IsTorrentFile(noDot));
    EXPECT_FALSE(IsTorrentFile(dir.filePath(QStringLiteral("missing.torrent"))));
}

TEST(FileOpsTest, VersionStringsOfTheProgram)
{
    ASSERT_FALSE(BinDir().isEmpty()) << "TARN_TEST_BIN_DIR is not set";
    const QString program = BinDir() + QStringLiteral("/tarn");
    ASSERT_TRUE(QFile::exists(program));
    // The two formats differ only in the blank before "Build".
    EXPECT_EQ(GetFileVersionString(program), QStringLiteral("1.1.0.726 Build 0726"));
    EXPECT_EQ(GetAboutVersionString(program), QStringLiteral("1.1.0.726 Build0726"));
}

TEST(FileOpsTest, VersionStringsOfFilesWithoutVersionData)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("plain.txt"));
    ASSERT_TRUE(Touch(text));
    // The test executable carries no version data, like a plain or a missing file, so each of them
    // gives empty strings.
    for (const QString& path :
        { QCoreApplication::applicationFilePath(), text, dir.filePath(QStringLiteral("missing")) }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(GetFileVersionString(path), QString());
        EXPECT_EQ(GetAboutVersionString(path), QString());
    }
}

TEST(FileOpsTest, HasMinSwitch)
{
    struct Case {
        const char* line;
        bool min;
    };
    // /min or -min matches in any case when it is a whole token between blanks. "/minimize" and a
    // bare "min" do not match, and a tab does not split tokens.
    const Case cases[] = {
        { "/MIN", true }, { "-min", true }, { "a /min b", true }, { "/Min  x", true }, { "/minimize", false },
        { "min", false }, { "", false }, { "C:\\Downloads\\a.torrent", false },
        { "a\t/min", false }, // only blanks separate tokens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(HasMinSwitch(QString::fromLatin1(c.line)), c.min);
    }
}

} // namespace

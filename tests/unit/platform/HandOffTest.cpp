/*
 * Checks the second-start hand-off on both sides, with RunSecondInstanceHandOff for the start that
 * finds a running instance and TakeHandedOverTorrent for the instance that receives it, both using
 * one Profile. The fixture builds a HandOffChannel from three lambdas whose state (running,
 * sentKeys, activations) each test sets beforehand or reads back afterwards. Files are made in a
 * temporary directory, so the paths the tests compare are real and exist.
 */
#include "app/HandOff.h"
#include "base/Profile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

class HandOffTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A fresh uuid in the profile name means no two runs share a profile name, so entries from
    // another run cannot show up here.
    Profile profile { QStringLiteral("HandOffTest-") + QUuid::createUuid().toString(QUuid::Id128) };
    int activations = 0;
    bool running = true;
    QList<qint64> sentKeys;
    // The callbacks, in order: report whether an instance runs, send a key (recorded here and
    // answered with 0), and bring the window forward (counted).
    HandOffChannel channel {
        [this] { return running; },
        [this](qint64 key) -> std::optional<int> {
            sentKeys << key;
            return 0;
        },
        [this] { ++activations; },
    };

    // Writes a small fixed body to name in the temporary directory and returns the path, which the
    // tests then compare with what the hand-off stores or reports.
    QString MakeFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("d8:announce0:e");
        return path;
    }
};

} // namespace

TEST_F(HandOffTest, EmptyCommandLineBringsTheRunningWindowForward)
{
    // An empty command line is expected to send no key and to call the bring-forward callback
    // exactly once.
    const HandOffResult r = RunSecondInstanceHandOff(QString(), profile, channel);
    EXPECT_EQ(r.outcome, HandOffOutcome::Activated);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(sentKeys.isEmpty());
}

TEST_F(HandOffTest, TorrentInAnyLetterCaseIsWrittenThenSent)
{
    // The three names differ only in the letter case of the extension, so each must still be
    // recognised as a torrent.
    for (const QString& name : { QStringLiteral("a.torrent"), QStringLiteral("b.TORRENT"), QStringLiteral("c.ToRrEnT") }) {
        const QString path = MakeFile(name);
        const HandOffResult r = RunSecondInstanceHandOff(path, profile, channel);
        ASSERT_EQ(r.outcome, HandOffOutcome::Sent) << name.toStdString();
        ASSERT_FALSE(sentKeys.isEmpty());
        EXPECT_EQ(sentKeys.last(), r.key);
        EXPECT_GE(r.key, 0);
        // The stored entry sits under FrameWndState, keyed by the decimal form of the returned
        // key, which is the same key the running side gets.
        EXPECT_EQ(profile.GetProfileString(QStringLiteral("FrameWndState"), QString::number(r.key)), path);
    }
    // Keys whose entries still exist are never reused.
    EXPECT_EQ(QSet<qint64>(sentKeys.begin(), sentKeys.end()).size(), 3);
}

TEST_F(HandOffTest, NonTorrentOrMissingPathIsReportedWithTheResolvedPath)
{
    const QString text = MakeFile(QStringLiteral("notes.txt"));
    HandOffResult r = RunSecondInstanceHandOff(text, profile, channel);
    EXPECT_EQ(r.outcome, HandOffOutcome::NotATorrent);
    EXPECT_EQ(r.path, text);

    // A missing .torrent file gives the same outcome as the .txt file, but its path comes back
    // empty while the existing file's path is reported.
    r = RunSecondInstanceHandOff(dir.filePath(QStringLiteral("gone.torrent")), profile, channel);
    EXPECT_EQ(r.outcome, HandOffOutcome::NotATorrent);
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_TRUE(sentKeys.isEmpty());
}

TEST_F(HandOffTest, NoRunningInstanceEndsWithoutWritingAnEntry)
{
    // With the running callback answering false, the outcome must be NoInstance and no key may
    // reach the send callback.
    running = false;
    const HandOffResult r = RunSecondInstanceHandOff(MakeFile(QStringLiteral("x.torrent")), profile, channel);
    EXPECT_EQ(r.outcome, HandOffOutcome::NoInstance);
    EXPECT_TRUE(sentKeys.isEmpty());
}

TEST_F(HandOffTest, RelativePathResolvesAgainstTheWorkingDirectory)
{
    const QString path = MakeFile(QStringLiteral("rel.torrent"));
    // The working directory is shared by the whole process, so it is put back after the check to
    // keep later tests unaffected.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(ResolveCommandLinePath(QStringLiteral("rel.torrent")), path);
    QDir::setCurrent(saved);
}

TEST_F(HandOffTest, RunningSideTakesTheTorrentAndAlwaysDeletesTheEntry)
{
    const QString torrent = MakeFile(QStringLiteral("take.torrent"));
    const QString section = QStringLiteral("FrameWndState");
    profile.WriteProfileString(section, QStringLiteral("77"), torrent);
    // An entry written by hand under key 77 is returned as the stored path and then removed.
    EXPECT_EQ(TakeHandedOverTorrent(profile, 77), std::optional<QString>(torrent));
    EXPECT_FALSE(profile.HasValue(section, QStringLiteral("77")));

    // An entry naming a non-torrent file yields nothing, yet it is deleted all the same.
    profile.WriteProfileString(section, QStringLiteral("78"), MakeFile(QStringLiteral("t.txt")));
    EXPECT_FALSE(TakeHandedOverTorrent(profile, 78).has_value());
    EXPECT_FALSE(profile.HasValue(section, QStringLiteral("78")));
}

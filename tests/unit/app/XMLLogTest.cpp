/*
 * Checks CXMLLog, which queues log entries and writes them as an XML-like file on Flush. Each test
 * gets a fresh temporary directory holding the log path and a sibling "~" rewrite path. NewLog
 * pins the log's clock and opens both paths; tests then Add entries, Flush, and compare the whole
 * file with bytes built by Item, Items and Summary. An expected file is a "<LogFile>" head, one
 * tab-indented, CRLF-ended LogItem per entry numbered from 1, and a summary of count, app name,
 * version, and flush date and time. Other tests cover the queue and size caps, copying of old
 * entries, character narrowing, failures and file modes.
 */
#include "base/XMLLog.h"
#include "base/XMLLogEntries.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test executable's own name; it carries no version data.
const QByteArray kAppName = "tarn_app_tests";
// The AppVersion text every summary is expected to carry.
const QByteArray kAppVersion = "Debug Version";

// Local date and time for a pinned clock; NewLog defaults to 2024-03-05 09:05:07.
QDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

QByteArray Item(int number, const QByteArray& message, char type = 'E',
    const QByteArray& source = "NasSvrView", int line = 42, const QByteArray& date = "2024-3-5",
    const QByteArray& time = "9:5:7")
{
    return "\t<LogItem><Number>" + QByteArray::number(number) + "</Number><Type>" + QByteArray(1, type)
        + "</Type><Date>" + date + "</Date><Time>" + time + "</Time><Filename>" + source + "</Filename><Line>"
        + QByteArray::number(line) + "</Line><Entry>" + message + "</Entry></LogItem>\r\n";
}

// The trailer after the last item; count is the number of LogItems, and date and time are those at
// Flush, not at Add.
QByteArray Summary(int count, const QByteArray& date = "2024-3-5", const QByteArray& time = "9:5:7")
{
    return "\t<LogCount>" + QByteArray::number(count) + "</LogCount>\r\n\t<AppName>" + kAppName
        + "</AppName>\r\n\t<AppVersion>" + kAppVersion + "</AppVersion>\r\n\t<Date>" + date
        + "</Date>\r\n\t<Time>" + time + "</Time>\r\n</LogFile>\r\n";
}

QByteArray Message(int i)
{
    return "message " + QByteArray::number(i);
}

// Items numbered from firstNumber holding messages firstMessage..lastMessage.
QByteArray Items(int firstNumber, int firstMessage, int lastMessage)
{
    QByteArray bytes;
    // Items(1, 50, 149) gives 100 items numbered 1..100 holding messages 50..149.
    for (int m = firstMessage; m <= lastMessage; ++m)
        bytes += Item(firstNumber++, Message(m));
    return bytes;
}

class XMLLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath(QStringLiteral("SystemLog.xml"));
        rewritePath = dir.filePath(QStringLiteral("~SystemLog.xml"));
    }

    // The clock lambda captures `now` by value, so every Add and Flush in the test sees the same
    // moment.
    std::unique_ptr<CXMLLog> NewLog(QDateTime now = At(2024, 3, 5, 9, 5, 7))
    {
        auto log = std::make_unique<CXMLLog>();
        log->SetClock([now] { return now; });
        log->Open(logPath, rewritePath);
        return log;
    }

    // A failing ASSERT here returns only from this helper, not from the calling test.
    static void AddMessages(CXMLLog& log, int first, int last)
    {
        for (int i = first; i <= last; ++i)
            ASSERT_TRUE(log.Add(QString::fromLatin1(Message(i)), QStringLiteral("NasSvrView"), 42, 'E'));
    }

    QByteArray LogBytes() const
    {
        QFile file(logPath);
        // An unreadable file yields a marker that no expected content matches, so the failure
        // shows in the comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Hand-made old logs are written before NewLog, so the log's first Flush finds them.
    void WriteLog(const QByteArray& bytes) const
    {
        QFile file(logPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
    QString logPath;
    QString rewritePath;
};

TEST_F(XMLLogTest, EntryCarriesFormattedDateTimeAndLine)
{
    auto log = NewLog(At(2023, 12, 31, 23, 0, 9));
    ASSERT_TRUE(log->Add(QStringLiteral("Paser HTTP header failed."), QStringLiteral("MainFrm"), 1234, 'W'));
    // QueuedAt returns null for an index past the end and for a negative one.
    ASSERT_EQ(log->QueuedCount(), 1);
    const CXMLLog::Entry* entry = log->QueuedAt(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->message, QStringLiteral("Paser HTTP header failed."));
    EXPECT_EQ(entry->source, QStringLiteral("MainFrm"));
    EXPECT_EQ(entry->line, QStringLiteral("1234"));
    EXPECT_EQ(entry->type, 'W');
    EXPECT_EQ(entry->date, QStringLiteral("2023-12-31"));
    // Time parts are unpadded: 23:00:09 becomes "23:0:9".
    EXPECT_EQ(entry->time, QStringLiteral("23:0:9"));
    EXPECT_EQ(log->QueuedAt(1), nullptr);
    EXPECT_EQ(log->QueuedAt(-1), nullptr);
}

TEST_F(XMLLogTest, EmptyQueueFlushDoesNothing)
{
    auto log = NewLog();
    // An empty queue flushes successfully without creating either file.
    EXPECT_TRUE(log->Flush());
    EXPECT_FALSE(QFile::exists(logPath));
    EXPECT_FALSE(QFile::exists(rewritePath));
}

TEST_F(XMLLogTest, FirstFlushWithoutFileWritesHeadEntriesAndSummary)
{
    auto log = NewLog();
    ASSERT_TRUE(log->Add(QStringLiteral("Get server name failed."), QStringLiteral("NasSvrView"), 42, 'E'));
    ASSERT_TRUE(log->Add(QStringLiteral("Pause task <b>ok</b>"), QStringLiteral("MainFrm"), 7, 'I'));
    ASSERT_TRUE(log->Flush());

    // Entry text is written as given; "<b>" is not escaped.
    const QByteArray expected = "<LogFile>\r\n" + Item(1, "Get server name failed.")
        + Item(2, "Pause task <b>ok</b>", 'I', "MainFrm", 7) + Summary(2);
    EXPECT_EQ(LogBytes(), expected);
    EXPECT_FALSE(QFile::exists(rewritePath));
    EXPECT_EQ(log->QueuedCount(), 0);
}

TEST_F(XMLLogTest, SummaryUsesTimeOfFlush)
{
    QDateTime now = At(2024, 3, 5, 9, 5, 7);
    auto log = std::make_unique<CXMLLog>();
    // Here the clock captures `now` by reference so the test can move it after Add.
    log->SetClock([&now] { return now; });
    log->Open(logPath, rewritePath);
    AddMessages(*log, 1, 1);
    // The item keeps the time of its Add, while the summary takes this later time of the Flush.
    now = At(2025, 1, 2, 0, 10, 0);
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Item(1, Message(1)) + Summary(1, "2025-1-2", "0:10:0"));
}

TEST_F(XMLLogTest, QueueKeepsNewestHundredAndFileIsNumberedOneToHundred)
{
    auto log = NewLog();
    // 150 adds leave only the newest 100 (messages 50..149), and the file numbers them again from
    // 1.
    AddMessages(*log, 0, 149);
    ASSERT_EQ(log->QueuedCount(), 100);
    EXPECT_EQ(log->QueuedAt(0)->message, QStringLiteral("message 50"));
    EXPECT_EQ(log->QueuedAt(99)->message, QStringLiteral("message 149"));
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Items(1, 50, 149) + Summary(100));
}

TEST_F(XMLLogTest, LaterFlushDropsOldestAndRenumbers)
{
    auto log = NewLog();
    AddMessages(*log, 1, 100);
    ASSERT_TRUE(log->Flush());
    AddMessages(*log, 101, 103);
    ASSERT_TRUE(log->Flush());
    // After 100 items on disk and 3 more queued, the file holds 100: messages 4..103, numbered
    // 1..100.
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Items(1, 4, 103) + Summary(100));
}

TEST_F(XMLLogTest, FirstFlushOfRunKeepsEveryOldEntryThenNextFlushTrims)
{
    {
        auto earlierRun = NewLog();
        AddMessages(*earlierRun, 1, 100);
        ASSERT_TRUE(earlierRun->Flush());
    }
    // A new CXMLLog copies all 100 old entries on its first flush, giving 103. Its next flush
    // trims to the newest 100: 104 minus 4 leaves messages 5..104.
    auto log = NewLog();
    AddMessages(*log, 101, 103);
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Items(1, 1, 103) + Summary(103));

    AddMessages(*log, 104, 104);
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Items(1, 5, 104) + Summary(100));
}

TEST_F(XMLLogTest, OldEntriesWithoutNumberOrUnfinishedAreNotCopied)
{
    // Hand-made file: extra leading tabs, one entry without Number, and an entry
    // cut off by the end of the file.
    WriteLog("<LogFile>\r\n"
             "\t\t<LogItem><Number>7</Number><Type>E</Type><Entry>kept a</Entry></LogItem>\r\n"
             "\t<LogItem><Type>E</Type><Entry>no number</Entry></LogItem>\r\n"
             "\t<LogItem><Number>9</Number><Type>W</Type><Entry>kept b</Entry></LogItem>\r\n"
             "\t<LogCount>3</LogCount>\r\n"
             "</LogFile>\r\n"
             "\t<LogItem><Number>10</Number><Type>E</Type><Entry>cut off");
    // Only "kept a" and "kept b" carry over, renumbered 1 and 2, with one leading tab and their
    // other fields as written. The old LogCount of 3 is ignored, and the new summary counts 3.
    auto log = NewLog();
    AddMessages(*log, 1, 1);
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(LogBytes(),
        "<LogFile>\r\n"
        "\t<LogItem><Number>1</Number><Type>E</Type><Entry>kept a</Entry></LogItem>\r\n"
        "\t<LogItem><Number>2</Number><Type>W</Type><Entry>kept b</Entry></LogItem>\r\n"
            + Item(3, Message(1)) + Summary(3));
}

TEST_F(XMLLogTest, OfAnOversizedLogOnlyTheEntriesInItsNewestPartAreCopied)
{
    // An old entry far larger than the part of the file that is read: it starts
    // before that part, so it is not copied; the entries after it are.
    WriteLog("<LogFile>\r\n" + Item(1, QByteArray(kMaxLogFileBytes, 'h')) + Items(2, 1, 2)
        + "\t<LogCount>3</LogCount>\r\n</LogFile>\r\n");
    // Entry 1's message alone is kMaxLogFileBytes long, so reading starts inside it. Messages 1
    // and 2 are copied as items 1 and 2, and the new message 3 becomes item 3.
    auto log = NewLog();
    AddMessages(*log, 3, 3);
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Items(1, 1, 3) + Summary(3));
}

TEST_F(XMLLogTest, LineFeedInMessageIsWrittenOnTwoLinesAndJoinedByNextRewrite)
{
    auto log = NewLog();
    ASSERT_TRUE(log->Add(QStringLiteral("first line\nsecond line"), QStringLiteral("NasSvrView"), 42, 'E'));
    ASSERT_TRUE(log->Flush());
    // The line feed is written as CRLF inside the entry; when the next flush copies the old entry,
    // the break is dropped and the two halves join.
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Item(1, "first line\r\nsecond line") + Summary(1));

    AddMessages(*log, 1, 1);
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(
        LogBytes(), "<LogFile>\r\n" + Item(1, "first linesecond line") + Item(2, Message(1)) + Summary(2));
}

TEST_F(XMLLogTest, CharactersAboveOneByteBecomeQuestionMarks)
{
    auto log = NewLog();
    // e acute (one byte), euro sign (above 255), an emoji written as a surrogate pair.
    ASSERT_TRUE(log->Add(
        QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!"), QStringLiteral("Tarn"), 1, 'E'));
    ASSERT_TRUE(log->Flush());
    // The file holds one byte per character: e acute stays byte 0xE9, and the euro sign and the
    // surrogate pair each become one '?'.
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Item(1, "caf\xE9 ? ?!", 'E', "Tarn", 1) + Summary(1));
}

TEST_F(XMLLogTest, MissingConfigurationDirectoryFailsQuietlyAndKeepsNewest)
{
    // Opening paths in a directory that does not exist: every Flush fails and the directory is not
    // created.
    auto log = std::make_unique<CXMLLog>();
    const QString missing = dir.filePath(QStringLiteral("Config"));
    log->Open(missing + QStringLiteral("/SystemLog.xml"), missing + QStringLiteral("/~SystemLog.xml"));
    AddMessages(*log, 0, 149);
    EXPECT_FALSE(log->Flush());
    EXPECT_FALSE(log->Flush());
    ASSERT_EQ(log->QueuedCount(), 100);
    AddMessages(*log, 150, 150);
    ASSERT_EQ(log->QueuedCount(), 100);
    // The cap still holds without a file: 150 adds keep 50..149, and one more drops 50, leaving
    // 51..150.
    EXPECT_EQ(log->QueuedAt(0)->message, QStringLiteral("message 51"));
    EXPECT_EQ(log->QueuedAt(99)->message, QStringLiteral("message 150"));
    EXPECT_FALSE(QDir(missing).exists());
}

TEST_F(XMLLogTest, UnreadableOldLogKeepsQueueAndLeavesPartialRewrite)
{
    // A directory where the log should be: it "exists" but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(logPath));
    auto log = NewLog();
    AddMessages(*log, 1, 2);
    // The failed Flush keeps both queued entries and leaves a rewrite file holding only the head,
    // while the directory at the log path is left alone.
    EXPECT_FALSE(log->Flush());
    EXPECT_EQ(log->QueuedCount(), 2);
    QFile rewrite(rewritePath);
    ASSERT_TRUE(rewrite.open(QIODevice::ReadOnly));
    EXPECT_EQ(rewrite.readAll(), QByteArray("<LogFile>\r\n"));
    EXPECT_TRUE(QFileInfo(logPath).isDir());
}

TEST_F(XMLLogTest, DestructorFlushesPendingEntries)
{
    {
        auto log = NewLog();
        AddMessages(*log, 1, 2);
    }
    // Destroying the log flushes what is still queued.
    EXPECT_EQ(LogBytes(), "<LogFile>\r\n" + Items(1, 1, 2) + Summary(2));
}

// The permission bits of a file as they are on disk; -1 when it is missing.
int ModeOf(const QString& path)
{
    // lstat reports a link's own mode rather than its target's, so a link left at the rewrite path
    // is seen as itself.
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    return static_cast<int>(st.st_mode & 07777);
}

// A umask for the length of a test, put back whatever happens.
class ScopedUmask {
public:
    // umask returns the previous mask, which is kept for the destructor to restore.
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// The parameter is the process umask for the test.
class XMLLogModeTest : public XMLLogTest, public ::testing::WithParamInterface<mode_t> { };

TEST_P(XMLLogModeTest, LogIsOwnerOnlyAfterEveryRewrite)
{
    ScopedUmask mask(GetParam());
    const QString victim = dir.filePath(QStringLiteral("victim"));
    auto log = NewLog();
    // Across five rounds, each flush must leave the log at 0600 and no file at the rewrite path,
    // even after the log was loosened to 0666 or something was left at the rewrite path.
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        // Someone loosened the log since the last rewrite ...
        if (QFile::exists(logPath)) {
            ASSERT_EQ(::chmod(QFile::encodeName(logPath).constData(), 0666), 0);
        }
        // ... and left something under the rewrite name: a file others may read,
        // or a link into another file.
        if (round == 3) {
            QFile stale(rewritePath);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
            stale.close();
            ASSERT_EQ(::chmod(QFile::encodeName(rewritePath).constData(), 0666), 0);
        }
        if (round == 4) {
            QFile target(victim);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write("untouched");
            target.close();
            ASSERT_TRUE(QFile::link(victim, rewritePath));
        }
        AddMessages(*log, round, round);
        ASSERT_TRUE(log->Flush());
        EXPECT_EQ(ModeOf(logPath), 0600);
        EXPECT_EQ(ModeOf(rewritePath), -1) << "the rewrite file became the log";
        // trimmed removes the leading tab and the trailing CRLF; item `round` holds message
        // `round` because every earlier item is copied in order.
        EXPECT_TRUE(LogBytes().contains(Item(round, Message(round)).trimmed()));
    }
    // The link's target must still hold its text, so writing at the rewrite path did not follow
    // the link.
    QFile target(victim);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("untouched"));
}

// Runs with umask 022 and with 0, so the 0600 result cannot come from the umask alone.
INSTANTIATE_TEST_SUITE_P(Umask, XMLLogModeTest, ::testing::Values(mode_t(022), mode_t(0)),
    [](const ::testing::TestParamInfo<mode_t>& info) {
        // Names the instances "Usual" for 022 and "None" for 0.
        return info.param == 0 ? std::string("None") : std::string("Usual");
    });

// An old log of kMaxOldLogBytes is read whole; one byte more and only its end
// is read: the first entry, cut at its start, is not copied, and the rest is.
TEST_F(XMLLogTest, OldLogIsReadUpToTheCapFromItsEnd)
{
    // Sixteen items are sized so the old file is exactly c.size bytes.
    constexpr int kEntries = 16;
    struct Case {
        qint64 size;
        int kept;
    };
    for (const Case c : { Case { CXMLLog::kMaxOldLogBytes, kEntries },
             Case { CXMLLog::kMaxOldLogBytes + 1, kEntries - 1 } }) {
        SCOPED_TRACE(c.size);
        // Entries only, no head: the file's first byte is the first entry's.
        const qint64 fixed = Item(1, QByteArray()).size() + 1; // "10".."16" are two digits
        // Whole-division share of message bytes per entry. Items 1..9 get one more byte to make up
        // for their one-digit numbers, and the remainder is made up with leading tabs.
        const qint64 perEntry = (c.size - kEntries * fixed) / kEntries;
        QByteArray old;
        for (int i = 1; i <= kEntries; ++i)
            old += Item(i, QByteArray(i < 10 ? perEntry + 1 : perEntry, 'a' + i));
        old.prepend(QByteArray(c.size - old.size(), '\t'));
        ASSERT_EQ(old.size(), c.size);
        WriteLog(old);

        auto log = NewLog();
        AddMessages(*log, 1, 1);
        ASSERT_TRUE(log->Flush());
        const QByteArray bytes = LogBytes();
        EXPECT_TRUE(bytes.startsWith("<LogFile>\r\n\t<LogItem><Number>1</Number>"));
        EXPECT_TRUE(bytes.contains("\t<LogCount>" + QByteArray::number(c.kept + 1) + "</LogCount>"));
        // The first entry kept is the first one the cut left whole.
        const int first = kEntries - c.kept + 1;
        EXPECT_TRUE(bytes.contains("<Entry>" + QByteArray(3, 'a' + first)));
        EXPECT_FALSE(bytes.contains("<Entry>" + QByteArray(3, 'a' + first - 1)));
        // The new message follows the copied entries, as number 17 when the file is read whole and
        // 16 when it is cut.
        EXPECT_TRUE(bytes.contains(Item(c.kept + 1, Message(1))));
        EXPECT_EQ(bytes.count("<LogItem>"), c.kept + 1);
    }
}

// A message is kept up to kMaxMessageLength characters and cut beyond, so a
// log line that quotes a hostile reply stays a line of sane size.
TEST_F(XMLLogTest, MessagesAreKeptUpToTheirCap)
{
    auto log = NewLog();
    for (const int length : { CXMLLog::kMaxMessageLength, CXMLLog::kMaxMessageLength + 1 }) {
        // The message ends in 'z' so the cut shows: at cap+1 the 'z' is dropped, leaving
        // kMaxMessageLength 'm's.
        const QString message = QString(length - 1, QLatin1Char('m')) + QLatin1Char('z');
        ASSERT_TRUE(log->Add(message, QStringLiteral("NasSvrView"), 42, 'E'));
        EXPECT_EQ(log->QueuedAt(log->QueuedCount() - 1)->message, message.left(CXMLLog::kMaxMessageLength))
            << length;
    }
    ASSERT_TRUE(log->Flush());
    EXPECT_TRUE(
        LogBytes().contains("<Entry>" + QByteArray(CXMLLog::kMaxMessageLength - 1, 'm') + "z</Entry>"));
    EXPECT_TRUE(LogBytes().contains("<Entry>" + QByteArray(CXMLLog::kMaxMessageLength, 'm') + "</Entry>"));
}

} // namespace

// The widget-free rules of the task dialogs.
#include "intake/UrlTaskPlan.h"
#include "intake/IntakeServers.h"
#include "platform/ShareAccess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace intake;

namespace {

TEST(SaveTo, FromShareAndFolder)
{
    const struct {
        const char* share;
        const char* folder;
        const char* expected;
    } cases[] = {
        { "Drover", "\\Films\\2010", "/Drover/Films/2010" },
        { "Drover", "Films", "/Drover/Films" },
        { "Drover", "", "/Drover" },
        { "Drover", "/a\\b", "/Drover/a/b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveToFromShare(QString::fromLatin1(c.share), QString::fromLatin1(c.folder)),
            QString::fromLatin1(c.expected))
            << c.folder;
}

TEST(SaveTo, FromNetworkPath)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        { "\\\\10.0.0.5\\Drover\\Films", "/Drover/Films" },
        { "\\\\10.0.0.5\\Drover", "/Drover" },
        { "\\\\10.0.0.5", "\\\\10.0.0.5" }, // not of that shape: unchanged
        { "C:\\temp", "C:\\temp" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveToFromNetworkPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.expected))
            << c.path;
}

TEST(SaveTo, FitsByUtf8Bytes)
{
    EXPECT_TRUE(SaveToFits(QString(255, QLatin1Char('a'))));
    EXPECT_FALSE(SaveToFits(QString(256, QLatin1Char('a'))));
    EXPECT_TRUE(SaveToFits(QString(85, QChar(0x4e2d)))); // 255 bytes
    EXPECT_FALSE(SaveToFits(QString(86, QChar(0x4e2d))));
}

TEST(Series, NumbersAreReadIn64BitsAndTheWidthIsClamped)
{
    const struct {
        const char *start, *end, *width;
        qint64 count;
        int clampedWidth;
        bool fits;
    } cases[] = {
        { "8", "11", "2", 4, 2, true },
        { "1", "12", "1", 12, 1, false },
        { "5", "4", "1", 0, 1, true },
        { "6", "4", "1", -1, 1, true },
        { "0", "99999", "99999999999999999999", 100000, 5, true },
        { "0", "999999999999999999999999", "5", 1'000'000'000'000'001LL, 5, false }, // saturates
        { "abc", "", "0", 1, 1, true },
    };
    for (const auto& c : cases) {
        const SeriesPlan plan = PlanSeries(
            QString::fromLatin1(c.start), QString::fromLatin1(c.end), QString::fromLatin1(c.width));
        EXPECT_EQ(plan.count, c.count) << c.start << ".." << c.end;
        EXPECT_EQ(plan.width, c.clampedWidth) << c.width;
        EXPECT_EQ(plan.fits, c.fits) << c.start << ".." << c.end << " w " << c.width;
    }
}

TEST(Series, TaskLimit)
{
    EXPECT_FALSE(ExceedsTaskLimit(95, 1));
    EXPECT_FALSE(ExceedsTaskLimit(95, 4));
    EXPECT_TRUE(ExceedsTaskLimit(95, 5));
    EXPECT_TRUE(ExceedsTaskLimit(0, 100));
    EXPECT_FALSE(ExceedsTaskLimit(0, 0));
    EXPECT_TRUE(ExceedsTaskLimit(0, -1)); // start above end + 1
    EXPECT_TRUE(ExceedsTaskLimit(0, 1'000'000'000'000'000'001LL));
}

TEST(Series, UrlsArePaddedToTheWidth)
{
    QString prefix, suffix;
    ASSERT_TRUE(SplitWildcard(QStringLiteral("ftp://server/pic(*).jpg(*)"), prefix, suffix));
    EXPECT_EQ(SeriesUrl(prefix, 1, 3, suffix), QStringLiteral("ftp://server/pic001.jpg(*)"));
    EXPECT_EQ(SeriesUrl(prefix, 12, 3, suffix), QStringLiteral("ftp://server/pic012.jpg(*)"));
    EXPECT_FALSE(SplitWildcard(QStringLiteral("ftp://server/pic*.jpg"), prefix, suffix));
}

TEST(ShareList, PreselectionRules)
{
    const struct {
        QStringList names;
        QString defaultShare;
        QStringList shown;
        int selected;
    } cases[] = {
        // Lower-cased equality; the later match wins.
        { { "Public", "movies", "Movies" }, "movies", { "movies", "Movies", "Public" }, 1 },
        // Capitals in the stored name: no lower-cased entry equals it; prefix rules decide.
        { { "Public", "Drover" }, "Drover", { "Drover", "Public" }, 0 },
        { { "Public", "DOWNLOAD2", "Media" }, "Other", { "DOWNLOAD2", "Media", "Public" }, 0 },
        { { "Zeta", "Alpha" }, "none", { "Alpha", "Zeta" }, 0 },
        { {}, "drover", {}, -1 },
    };
    for (const auto& c : cases) {
        const ShareChoice choice = ChooseShare(c.names, c.defaultShare);
        EXPECT_EQ(choice.shown, c.shown) << c.names.join(',').toStdString();
        EXPECT_EQ(choice.selected, c.selected) << c.names.join(',').toStdString();
    }
}

TEST(ShareList, NamesAreCappedAndTakenRaw)
{
    QString reply = QStringLiteral("<result>success</result><Name>A&amp;B</Name><name>low</name>");
    for (int i = 0; i < kMaxShareNames + 10; ++i)
        reply += QStringLiteral("<Name>") + QString(300, QLatin1Char('x')) + QStringLiteral("</Name>");
    const QStringList names = ParseShareNames(reply);
    ASSERT_EQ(names.size(), kMaxShareNames);
    EXPECT_EQ(names[0], QStringLiteral("A&amp;B"));
    EXPECT_EQ(names[1].size(), kMaxShareNameLength);
}

class OneShare : public ShareAccess {
public:
    QStringList seen;
    int AddConnection(const QString&, const QString&, const QString&) override { return 0; }
    int CancelConnection(const QString&) override { return 0; }
    bool PathExists(const QString& path) override
    {
        seen << path;
        return path == QStringLiteral("\\\\srv\\Drover");
    }
};

TEST(NetworkPath, UnusableShapesAndShares)
{
    OneShare shares;
    const struct {
        const char* path;
        bool unusable;
    } cases[] = {
        { "", true },
        { "srv\\Drover", true },
        { "\\\\srv", true },
        { "\\\\srv\\", true },
        { "\\\\\\Drover", true },
        { "\\\\srv\\Other", true },
        { "\\\\srv\\Drover", false },
        { "\\\\srv\\Drover\\Films\\new", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkPathUnusable(QString::fromLatin1(c.path), shares), c.unusable) << c.path;
    // Only the server-and-share part is resolved.
    EXPECT_TRUE(shares.seen.contains(QStringLiteral("\\\\srv\\Drover")));
    EXPECT_FALSE(shares.seen.contains(QStringLiteral("\\\\srv\\Drover\\Films\\new")));
}

TEST(FolderBrowser, LongPathsAreShortenedInTheMiddle)
{
    const QString exact(43, QLatin1Char('a'));
    EXPECT_EQ(ShortenedFolderPath(exact), exact);
    const QString longer = QStringLiteral("\\\\192.168.100.100\\Drover\\Films\\2010\\Summer\\Holiday");
    EXPECT_EQ(ShortenedFolderPath(longer), longer.left(3) + QStringLiteral("...") + longer.right(36));
    EXPECT_EQ(ShortenedFolderPath(longer).size(), 42);
}

TEST(TorrentFiles, ChooserPatternMatchesAnyLetterCase)
{
    const QRegularExpression pattern = QRegularExpression::fromWildcard(TorrentFilePattern());
    for (const char* name : { "a.torrent", "a.TORRENT", "b c.ToRrEnT" })
        EXPECT_TRUE(pattern.match(QString::fromLatin1(name)).hasMatch()) << name;
    for (const char* name : { "a.torrent.txt", "a.torren", "torrent" })
        EXPECT_FALSE(pattern.match(QString::fromLatin1(name)).hasMatch()) << name;
}

TEST(ServerChoice, PreselectionOrder)
{
    const QStringList shown { "Attic", "Basement", "Cellar" };
    EXPECT_EQ(PreselectServer(shown, "Cellar", true, "Attic"), 2);
    EXPECT_EQ(PreselectServer(shown, "Cellar", false, "Attic"), 0);
    EXPECT_EQ(PreselectServer(shown, "Cellar", false, "Gone"), 2);
    EXPECT_EQ(PreselectServer(shown, "Gone", true, ""), 0);
    EXPECT_EQ(PreselectServer({}, "Gone", true, ""), -1);
}

} // namespace

TEST(LogLines, PasswordInsideAUrlIsMasked)
{
    const struct {
        const char* url;
        const char* logged;
    } cases[] = {
        { "ftp://bob:hunter2@example.org/pub/a.iso", "ftp://bob:******@example.org/pub/a.iso" },
        { "http://bob:p@ss@example.org:8080/a", "http://bob:******@example.org:8080/a" },
        { "ftp://:hunter2@example.org", "ftp://:******@example.org" },
        { "ftp://bob:@example.org/", "ftp://bob:@example.org/" },
        // No password: the URL stays as it is.
        { "ftp://bob@example.org:21/a", "ftp://bob@example.org:21/a" },
        { "http://example.org:8080/a@b:c", "http://example.org:8080/a@b:c" },
        { "http://example.org/a?x=1:2@3", "http://example.org/a?x=1:2@3" },
        { "bob:hunter2@example.org", "bob:hunter2@example.org" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(intake::MaskedUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.logged)) << c.url;
}

// A share list reply is read up to kMaxShareNames names of up to
// kMaxShareNameLength characters each; the next name, and the next character,
// are left out.
TEST(ShareList, CapsHoldExactly)
{
    for (const int count : { kMaxShareNames, kMaxShareNames + 1 }) {
        QString reply = QStringLiteral("<result>success</result>");
        for (int i = 0; i < count; ++i)
            reply += QStringLiteral("<Name>s%1</Name>").arg(i);
        const QStringList names = ParseShareNames(reply);
        ASSERT_EQ(names.size(), kMaxShareNames) << count;
        EXPECT_EQ(names.back(), QStringLiteral("s%1").arg(kMaxShareNames - 1));
    }
    for (const int length : { kMaxShareNameLength, kMaxShareNameLength + 1 }) {
        const QString name = QString(length - 1, QLatin1Char('n')) + QLatin1Char('z');
        const QStringList names = ParseShareNames(
            QStringLiteral("<result>success</result><Name>") + name + QStringLiteral("</Name>"));
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(names[0], name.left(kMaxShareNameLength)) << length;
    }
}

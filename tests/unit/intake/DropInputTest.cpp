// The drop area's widget-free rules: what a drag may deliver, the rate graph's
// geometry, the once-a-second state and the profile values.
#include "base/Profile.h"
#include "intake/DropAreaSettings.h"
#include "intake/DropAreaState.h"
#include "intake/DropRateGraph.h"
#include "intake/DroppedInput.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <limits>
#include <ostream>

namespace {

// --- Dropped input ----------------------------------------------------------------

struct OfferCase {
    const char* name;
    const char* text; // null: no text/plain
    std::vector<const char*> uris; // "@name" is a file in the test folder
    bool accepted;
    std::vector<const char*> delivered; // "L:text" a link, "F:@name" a torrent file
};

std::ostream& operator<<(std::ostream& out, const OfferCase& c)
{
    return out << c.name;
}

class DroppedInputTest : public ::testing::TestWithParam<OfferCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : { "a.torrent", "b.TORRENT", "notes.txt", "c.torrent" }) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("d4:infode");
        }
    }
    QString Resolve(const char* text) const
    {
        const QString s = QString::fromUtf8(text);
        return s.startsWith(QLatin1Char('@')) ? m_dir.filePath(s.mid(1)) : s;
    }
    QTemporaryDir m_dir;
};

TEST_P(DroppedInputTest, OfferIsJudgedAndDeliveredInOrder)
{
    const OfferCase& c = GetParam();
    QMimeData data;
    if (c.text)
        data.setText(Resolve(c.text));
    if (!c.uris.empty()) {
        QList<QUrl> urls;
        for (const char* uri : c.uris) {
            const QString s = QString::fromUtf8(uri);
            urls.append(s.startsWith(QLatin1Char('@')) ? QUrl::fromLocalFile(Resolve(uri)) : QUrl(s));
        }
        data.setUrls(urls);
    }
    EXPECT_EQ(AcceptsDragOffer(data), c.accepted);
    QList<DroppedItem> expected;
    for (const char* d : c.delivered) {
        const QString s = QString::fromUtf8(d);
        expected.append({ s.startsWith(QLatin1String("F:")) ? DroppedItem::kTorrentFile : DroppedItem::kLink,
            Resolve(s.mid(2).toUtf8().constData()) });
    }
    const QList<DroppedItem> items = ReadDroppedItems(data);
    ASSERT_EQ(items.size(), expected.size());
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, expected[i].kind) << i;
        EXPECT_EQ(items[i].text, expected[i].text) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Offers, DroppedInputTest,
    ::testing::Values(OfferCase { "PlainLinkText", "http://host/a.iso", {}, true, { "L:http://host/a.iso" } },
        OfferCase { "AnyTextIsHandedOnForTheMainWindowToJudge", "just words", {}, true, { "L:just words" } },
        OfferCase { "EmptyTextIsNothing", "", {}, false, {} },
        OfferCase { "TwoTorrentFilesInOrder", nullptr, { "@b.TORRENT", "@a.torrent" }, true,
            { "F:@b.TORRENT", "F:@a.torrent" } },
        OfferCase { "OneFileNotATorrentRefusesTheDragButTheDropKeepsTheTorrents", nullptr,
            { "@a.torrent", "@notes.txt", "@c.torrent" }, false, { "F:@a.torrent", "F:@c.torrent" } },
        OfferCase { "MissingTorrentFileIsRefused", nullptr, { "@gone.torrent" }, false, {} },
        OfferCase { "FileManagerTextDoesNotTurnAFileIntoALink", "@notes.txt", { "@notes.txt" }, false, {} },
        OfferCase {
            "FileManagerTextWithATorrentFile", "@a.torrent", { "@a.torrent" }, true, { "F:@a.torrent" } },
        OfferCase { "BrowserLinksWithoutText", nullptr, { "https://example.org/f.iso", "ftp://h/x" }, true,
            { "L:https://example.org/f.iso", "L:ftp://h/x" } },
        OfferCase {
            "BrowserLinkWithTextTakesTheText", "http://h/a", { "http://h/a" }, true, { "L:http://h/a" } },
        OfferCase { "OtherSchemesAreNoLinks", nullptr, { "mailto:a@b.c", "gopher://h/x" }, false, {} },
        OfferCase { "EmptyListIsRefused", nullptr, {}, false, {} }));

TEST(DroppedInputLimits, LongTextLongPathsAndLongListsAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QMimeData longText;
    longText.setText(QStringLiteral("http://h/") + QString(droppedinput::kMaxTextLength, QLatin1Char('a')));
    EXPECT_FALSE(AcceptsDragOffer(longText));
    EXPECT_TRUE(ReadDroppedItems(longText).isEmpty());

    // A real torrent file whose path is longer than the path limit.
    QString deep = dir.path();
    while (deep.size() <= droppedinput::kMaxPathLength)
        deep += QStringLiteral("/") + QString(40, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longPath = deep + QStringLiteral("/x.torrent");
    QFile file(longPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QMimeData longPathData;
    longPathData.setUrls({ QUrl::fromLocalFile(longPath) });
    EXPECT_FALSE(AcceptsDragOffer(longPathData));
    EXPECT_TRUE(ReadDroppedItems(longPathData).isEmpty());

    QList<QUrl> many;
    for (int i = 0; i <= droppedinput::kMaxListEntries; ++i)
        many.append(QUrl(QStringLiteral("http://h/%1").arg(i)));
    QMimeData manyLinks;
    manyLinks.setUrls(many);
    manyLinks.setText(QStringLiteral("http://h/0"));
    EXPECT_FALSE(AcceptsDragOffer(manyLinks));
    EXPECT_TRUE(ReadDroppedItems(manyLinks).isEmpty());
}

TEST(DroppedLinkText, SchemesAndTorrentSuffix)
{
    const struct {
        const char* in;
        bool link;
        const char* out;
    } cases[] = {
        { "HTTP://Host/Path", true, "http://Host/Path" },
        { "Ftp://h/x", true, "ftp://h/x" },
        { "HTTPS://Host/A", true, "https://Host/A" },
        { "ftp:/h", false, "ftp:/h" },
        { "httpx://h", false, "httpx://h" },
        { "", false, "" },
    };
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.in);
        EXPECT_EQ(IsDroppableLink(text), c.link) << c.in;
        EXPECT_EQ(text, QString::fromLatin1(c.out)) << c.in;
    }
    EXPECT_TRUE(HasTorrentSuffix(QStringLiteral("/x/a.TORRENT")));
    EXPECT_TRUE(HasTorrentSuffix(QStringLiteral(".torrent")));
    EXPECT_FALSE(HasTorrentSuffix(QStringLiteral("a.torrent.txt")));
    EXPECT_FALSE(HasTorrentSuffix(QStringLiteral("torrent")));
}

// --- Graph geometry ---------------------------------------------------------------

TEST(DropRateGraph, BarHeights)
{
    constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
    const struct {
        int64_t value, fullScale;
        int height;
    } cases[] = {
        { 0, 100, 0 },
        { -50, 100, 0 },
        { 3, 100, 0 }, // 87 / 100 in integers
        { 4, 100, 1 },
        { 50, 100, 14 },
        { 100, 100, 29 }, // the full scale draws a full bar
        { 200, 100, 29 }, // and more is clamped to it
        { kMax32, 1, 29 }, // the product overflows 32 bits
        { kMax32, kMax32, 29 },
        { kMax32 / 2, kMax32, 14 },
        { 1, 0, 29 }, // no full scale: any rate is a full bar
        { 0, 0, 0 },
        { 7, -5, 29 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropgraph::BarHeight(c.value, c.fullScale), c.height) << c.value << " / " << c.fullScale;
}

TEST(DropRateGraph, FrameBarsAndBarRectangles)
{
    const auto frame = dropgraph::FrameBars(48, 48);
    EXPECT_EQ(frame[0], QRect(QPoint(1, 1), QPoint(46, 2))); // top: (1,1)-(47,3)
    EXPECT_EQ(frame[1], QRect(QPoint(1, 45), QPoint(46, 46))); // bottom: (1,45)-(47,47)
    EXPECT_EQ(frame[2], QRect(QPoint(1, 1), QPoint(2, 46))); // left: (1,1)-(3,47)
    EXPECT_EQ(frame[3], QRect(QPoint(45, 1), QPoint(46, 46))); // right: (45,1)-(47,47)

    const struct {
        int k, height, h;
        QRect rect;
    } cases[] = {
        { 0, 29, 48, QRect(4, 16, 2, 28) }, // (4,16)-(6,44)
        { 19, 29, 48, QRect(42, 16, 2, 28) },
        { 3, 10, 48, QRect(10, 35, 2, 9) },
        { 0, 0, 48, QRect() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropgraph::BarRect(c.k, c.height, c.h), c.rect) << c.k << " " << c.height;
}

TEST(DropRateGraph, NewestValueIsTheLeftmostBarAndZerosAreNotDrawn)
{
    QList<int32_t> history(20, 0);
    history[19] = 100; // newest
    history[17] = 50;
    history[0] = std::numeric_limits<int32_t>::max(); // oldest
    const QList<QRect> bars = dropgraph::HistoryBars(history, 100, 48);
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[0], dropgraph::BarRect(0, 29, 48));
    EXPECT_EQ(bars[1], dropgraph::BarRect(2, 14, 48));
    EXPECT_EQ(bars[2], dropgraph::BarRect(19, 29, 48));
    EXPECT_TRUE(dropgraph::HistoryBars(QList<int32_t>(20, 5), 0, 48).size() == 20);
}

// --- Once a second ----------------------------------------------------------------

TEST(DropAreaState, ModesTickAndHistories)
{
    DropAreaState state;
    EXPECT_EQ(state.DownloadHistory(), QList<int32_t>(20, 0));

    // No server list yet: picture, zeros, and the tick stays.
    EXPECT_EQ(state.OnTimer({}), DropAreaState::kPictureMode);
    EXPECT_EQ(state.Tick(), 0u);

    std::vector<uint32_t> ticks;
    bool running = true;
    RunSummarySource source = [&](uint32_t tick, int32_t& down, int32_t& up, QString& text) {
        ticks.push_back(tick);
        if (!running)
            return false;
        down = int32_t(1000 + tick);
        up = int32_t(tick);
        text = QStringLiteral("42.5 and a very long tail of text");
        return true;
    };
    EXPECT_EQ(state.OnTimer(source), DropAreaState::kGraphMode);
    EXPECT_EQ(state.OnTimer(source), DropAreaState::kGraphMode);
    EXPECT_EQ(ticks, (std::vector<uint32_t> { 0, 1 }));
    EXPECT_EQ(state.DownloadHistory().mid(18), (QList<int32_t> { 1000, 1001 }));
    EXPECT_EQ(state.UploadHistory().mid(18), (QList<int32_t> { 0, 1 }));
    EXPECT_EQ(state.PercentText().size(), DropAreaState::kMaxPercentText);
    EXPECT_EQ(state.DownloadHistory().size(), 20);

    // The run list empties: back to the picture, the histories go on with zeros.
    running = false;
    EXPECT_EQ(state.OnTimer(source), DropAreaState::kPictureMode);
    EXPECT_EQ(state.DownloadHistory().mid(17), (QList<int32_t> { 1000, 1001, 0 }));
    // A picture paint starts the walk through the tasks again.
    state.OnPicturePainted();
    running = true;
    state.OnTimer(source);
    EXPECT_EQ(ticks.back(), 0u);
}

// --- Profile ----------------------------------------------------------------------

class DropAreaProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_profile
            = std::make_unique<Profile>(m_dir.filePath(QStringLiteral("p.conf")), Profile::StoreFormat());
    }
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    const QRect m_desktop { 0, 0, 1280, 800 };
};

TEST_F(DropAreaProfileTest, DefaultsWhenNothingIsStored)
{
    const DropAreaSettings s = LoadDropAreaSettings(*m_profile);
    EXPECT_EQ(s.alpha, 255);
    EXPECT_EQ(s.maxDownloadRate, 100);
    EXPECT_TRUE(ReadDropAreaEnabled(*m_profile));
    EXPECT_EQ(LoadDropAreaPosition(*m_profile, m_desktop), QPoint(1280 - 170, 0));
}

TEST_F(DropAreaProfileTest, ValuesRoundTripThroughTheStoredFile)
{
    const QString section = QStringLiteral("DropArea");
    m_profile->WriteProfileInt(section, QStringLiteral("bAlpha"), 128);
    m_profile->WriteProfileInt(section, QStringLiteral("MaxDownloadRate"), 0);
    WriteDropAreaEnabled(*m_profile, false);
    SaveDropAreaPosition(*m_profile, QPoint(300, 200));

    // A fresh profile on the same file reads what was written.
    Profile again(m_dir.filePath(QStringLiteral("p.conf")), Profile::StoreFormat());
    const DropAreaSettings s = LoadDropAreaSettings(again);
    EXPECT_EQ(s.alpha, 128);
    EXPECT_EQ(s.maxDownloadRate, 0);
    EXPECT_FALSE(ReadDropAreaEnabled(again));
    EXPECT_EQ(again.GetProfileInt(section, QStringLiteral("EnableDropArea"), 1), 0);
    EXPECT_EQ(LoadDropAreaPosition(again, m_desktop), QPoint(300, 200));
    WriteDropAreaEnabled(again, true);
    EXPECT_EQ(again.GetProfileInt(section, QStringLiteral("EnableDropArea"), 0), 1);
}

TEST_F(DropAreaProfileTest, AlphaIsClampedAndPositionsOffTheDesktopArePulledBack)
{
    const QString section = QStringLiteral("DropArea");
    m_profile->WriteProfileInt(section, QStringLiteral("bAlpha"), 1000);
    EXPECT_EQ(LoadDropAreaSettings(*m_profile).alpha, 255);
    m_profile->WriteProfileInt(section, QStringLiteral("bAlpha"), -3);
    EXPECT_EQ(LoadDropAreaSettings(*m_profile).alpha, 0);

    const struct {
        QPoint wanted, placed;
    } cases[] = {
        { { 5000, 10 }, { 1110, 10 } },
        { { 1280, 10 }, { 1280, 10 } }, // on the edge is not beyond it
        { { 1281, 900 }, { 1110, 0 } },
        { { 10, 801 }, { 10, 0 } },
        { { 10, 800 }, { 10, 800 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnDesktop(c.wanted, m_desktop), c.placed) << c.wanted.x() << "," << c.wanted.y();
}

} // namespace

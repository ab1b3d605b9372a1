// The HTTP/FTP task dialog against the simulator: what it sends, byte for byte,
// and what it tells the user.
#include "IntakeFixture.h"

#include "TestSupport.h"
#include "intake/CreateURLDownloadDlg.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace intaketest;
using stationsim::Endpoint;
using stationsim::ListKind;

namespace {

// Builds the expected count label: string 758 with %d replaced by n. For the numbers 8 to 11, n is
// 4.
QString FormatSeriesCount(int n)
{
    return QString(LoadStr(758)).replace(QStringLiteral("%d"), QString::number(n));
}

class UrlDialogTest : public IntakeTest {
protected:
    bool OkEnabled(QDialog& d) { return Control<QPushButton>(&d, "1")->isEnabled(); }
    // Collects the bodies of all add-URL requests that server index received, in the order
    // Requests returns them.
    std::vector<std::string> AddBodies(int server)
    {
        std::vector<std::string> bodies;
        for (const auto& r : Requests(server, Endpoint::AddUrl))
            bodies.push_back(r.body);
        return bodies;
    }
    // Ticks series mode ("715"), then types the width, start and end in that order. A width typed
    // after the numbers clamps them, as WidthChangeClampsTheNumbers shows.
    void TickSeries(QDialog& d, const QString& width, const QString& start, const QString& end)
    {
        Click(&d, "715");
        Type(&d, "721", width);
        Type(&d, "716", start);
        Type(&d, "718", end);
    }
};

TEST_F(UrlDialogTest, SingleTaskWithSourceLoginAndWideCharactersGoesOutInFieldOrder)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    // No URL is set here; it is typed below. FolderShares refuses connections by default, which is
    // why share-list mode is used.
    Open(d);
    // No share connection: the share list mode, with the default share found by prefix.
    EXPECT_FALSE(d.InNetworkPathMode());
    EXPECT_EQ(Control<QComboBox>(&d, "725")->currentText(), QStringLiteral("Drover"));
    EXPECT_EQ(Control<QLabel>(&d, "1017")->text(), QStringLiteral("Garnet"));
    // The URL mixes CJK, a blank and é. In the url field each character goes out as its 16-bit
    // code with a zero high byte dropped: U+4E2D becomes %4E%2D and U+00E9 becomes %E9.
    Type(&d, "701", QString::fromUtf8("http://example.org/\u4e2d\u6587 \u00e9.iso"));
    // The subfolder is typed with backslashes and goes out as /Drover/iso/new: the share is put in
    // front and the separators become slashes.
    Type(&d, "726", QStringLiteral("\\iso\\new"));
    // Ticking login ("708") requires a password ("713") as well as the user ("711") before OK
    // enables.
    Click(&d, "708");
    Type(&d, "711", QStringLiteral("bob"));
    EXPECT_FALSE(OkEnabled(d)) << "login ticked without a password";
    Type(&d, "713", QStringLiteral("pa ss"));
    ASSERT_TRUE(OkEnabled(d));
    Click(&d, "1");

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(m_boxes.empty());
    const auto adds = Requests(0, Endpoint::AddUrl);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].method, "POST");
    EXPECT_EQ(adds[0].target, "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn");
    // The fields go out as pwd, user, url, saveto. A blank is encoded as %20 and slashes as %2F.
    EXPECT_EQ(adds[0].body,
        "pwd=pa%20ss&user=bob&url=http%3A%2F%2Fexample.org%2F%4E%2D%65%87%20%E9.iso&saveto=%2FDrover%2Fiso%"
        "2Fnew");
    // The simulator decodes the body back to the typed URL, user and password, so the encoding
    // round-trips.
    const auto run = Station(0).tasks(ListKind::Run);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].url, "http://example.org/\u4e2d\u6587 \u00e9.iso");
    EXPECT_EQ(run[0].saveTo, "/Drover/iso/new");
    EXPECT_EQ(run[0].sourceUser, "bob");
    EXPECT_EQ(run[0].sourcePassword, "pa ss");
}

TEST_F(UrlDialogTest, LoginTickedWithoutPasswordKeepsOkDisabledUntilUnticked)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    ASSERT_TRUE(OkEnabled(d));
    // Unticking disables the user edit and drops the password requirement. OK enables again
    // although the user name stays typed.
    Click(&d, "708");
    EXPECT_TRUE(Control<QLineEdit>(&d, "711")->isEnabled());
    Type(&d, "711", QStringLiteral("bob"));
    EXPECT_FALSE(OkEnabled(d));
    Click(&d, "708");
    EXPECT_FALSE(Control<QLineEdit>(&d, "711")->isEnabled());
    EXPECT_TRUE(OkEnabled(d));
}

TEST_F(UrlDialogTest, SeriesIsZeroPaddedToTheWidth)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    // "(*)" marks where the series number goes in the URL.
    d.SetURL(QStringLiteral("ftp://server/pic(*).jpg"));
    Open(d);
    // Width 2 with numbers 8 to 11 gives four tasks, 11 - 8 + 1, each zero-padded to two digits:
    // pic08, pic09, pic10, pic11, sent in that order.
    TickSeries(d, QStringLiteral("2"), QStringLiteral("8"), QStringLiteral("11"));
    EXPECT_EQ(Control<QLabel>(&d, "727")->text(), FormatSeriesCount(4));
    Click(&d, "1");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::vector<std::string> expected {
        "url=ftp%3A%2F%2Fserver%2Fpic08.jpg&saveto=%2FDrover",
        "url=ftp%3A%2F%2Fserver%2Fpic09.jpg&saveto=%2FDrover",
        "url=ftp%3A%2F%2Fserver%2Fpic10.jpg&saveto=%2FDrover",
        "url=ftp%3A%2F%2Fserver%2Fpic11.jpg&saveto=%2FDrover",
    };
    EXPECT_EQ(AddBodies(0), expected);
}

TEST_F(UrlDialogTest, RefusalInsideASeriesStopsItAndLogsWithoutThePassword)
{
    AddServer("Garnet");
    // pic10 is the third number of 8..11. So pic08 and pic09 are added, pic10 is refused and pic11
    // is not sent: three bodies and two running tasks.
    Station(0).refuseAdds("pic10", 8031, "Already there.");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("ftp://server/pic(*).jpg"));
    Open(d);
    Click(&d, "708");
    Type(&d, "711", QStringLiteral("bob"));
    Type(&d, "713", QStringLiteral("hunter2"));
    TickSeries(d, QStringLiteral("2"), QStringLiteral("8"), QStringLiteral("11"));
    Click(&d, "1");

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(AddBodies(0).size(), 3u) << "nothing is sent after the refused number";
    EXPECT_EQ(Station(0).tasks(ListKind::Run).size(), 2u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, LoadStr(751));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Exclamation);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // The log line carries both codes, the refused URL, the save-to path and the user, with the
    // password shown as asterisks.
    EXPECT_EQ(lines[0],
        QStringLiteral("Create a new URL download failed(Major=6, Minor=8031), strErrorMsg=Already there., "
                       "IP=127.0.0.1, strURL=ftp://server/pic10.jpg, strSaveTo=/Drover, strUser=bob, "
                       "strPasswd=******"));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("hunter2")));
}

// One refusal, given by its code and text, and the resource string the box should show for it.
struct RefusalCase {
    long errcode;
    const char* errmsg;
    int expectedString; // 0: string 752 with the errmsg
};

class UrlRefusalTest : public UrlDialogTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(UrlRefusalTest, ServiceRefusalShowsItsMessage)
{
    const RefusalCase c = GetParam();
    AddServer("Garnet");
    Station(0).refuseAdds("example", c.errcode, c.errmsg);
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    Click(&d, "1");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(m_boxes.size(), 1u);
    // Codes 901 and 8031 each have their own string. 8123 falls to string 752 with the service
    // text put in at %s, HTML tags included.
    const QString expected = c.expectedString
        ? LoadStr(c.expectedString)
        : QString(LoadStr(752)).replace(QStringLiteral("%s"), QString::fromUtf8(c.errmsg));
    EXPECT_EQ(m_boxes[0].text, expected);
    EXPECT_EQ(m_boxes[0].caption, LoadStr(57344));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Exclamation);
    // A refused add leaves no running task, although the dialog still closes as accepted.
    EXPECT_EQ(Station(0).tasks(ListKind::Run).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, UrlRefusalTest,
    ::testing::Values(RefusalCase { 901, "whatever", 756 }, RefusalCase { 8031, "whatever", 751 },
        RefusalCase { 8123, "<b>Disk</b> is full", 0 }));

TEST_F(UrlDialogTest, TaskLimitOfNinetyNineCountsTheRunningTasks)
{
    RemoteSite* garnet = AddServer("Garnet");
    // With 95 tasks counted as running, there is room for 4 under the limit of 99. A five-number
    // series (1..5) is refused before anything is sent, and the dialog stays open.
    garnet->runListTaskCount = 95;
    {
        CCreateURLDownloadDlg d(m_context);
        d.SetURL(QStringLiteral("http://example.org/f(*).bin"));
        Open(d);
        TickSeries(d, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("5"));
        Click(&d, "1");
        EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text,
            QStringLiteral(
                "The maximum number of download tasks Drover supports is 99.  The current number of "
                "download tasks is 95.  You can add 4 download tasks now."));
        EXPECT_TRUE(AddBodies(0).empty());
        // Start far above end: a negative count is refused the same way.
        Type(&d, "716", QStringLiteral("7"));
        // 7 to 4 gives a count of 4 - 7 + 1 = -2, which meets the same box and sends nothing.
        Type(&d, "718", QStringLiteral("4"));
        Click(&d, "1");
        EXPECT_EQ(m_boxes.size(), 2u);
        EXPECT_TRUE(AddBodies(0).empty());
    }
    // A single task fits in the remaining room of 4 and goes through.
    CCreateURLDownloadDlg single(m_context);
    single.SetURL(QStringLiteral("http://example.org/one"));
    Open(single);
    Click(&single, "1");
    EXPECT_EQ(single.result(), QDialog::Accepted);
    EXPECT_EQ(AddBodies(0).size(), 1u);
}

TEST_F(UrlDialogTest, StartOneAboveEndSendsNothingAndEnds)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/f(*).bin"));
    Open(d);
    // 5 to 4 gives a count of 0. The dialog closes accepted with no box and no request, unlike the
    // negative count above.
    TickSeries(d, QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("4"));
    Click(&d, "1");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(AddBodies(0).empty());
}

TEST_F(UrlDialogTest, SeriesWithoutWildcardOrWithNumbersWiderThanTheWidthIsRefused)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/no-wildcard.bin"));
    Open(d);
    // Series mode on a URL without "(*)" is refused with string 753.
    TickSeries(d, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("3"));
    Click(&d, "1");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, LoadStr(753));
    // The end number typed after the width: 11 and 12 do not fit one digit.
    Type(&d, "701", QStringLiteral("http://example.org/f(*).bin"));
    Type(&d, "716", QStringLiteral("11"));
    Type(&d, "718", QStringLiteral("12"));
    // Numbers that do not fit the width put string 759 in the count label instead of a count.
    EXPECT_EQ(Control<QLabel>(&d, "727")->text(), LoadStr(759));
    Click(&d, "1");
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, LoadStr(753));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(AddBodies(0).empty());
}

TEST_F(UrlDialogTest, WidthChangeClampsTheNumbers)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    Open(d);
    Click(&d, "715");
    auto* width = Control<QLineEdit>(&d, "721");
    // The width is replaced as a whole, as the user does by typing over it.
    const auto setWidth = [&](const QString& text) {
        width->selectAll();
        QTest::keyClicks(width, text);
    };
    // Width 3 allows both 500 and 400 as typed.
    setWidth(QStringLiteral("3"));
    Type(&d, "718", QStringLiteral("500"));
    Type(&d, "716", QStringLiteral("400"));
    // A width far beyond what the spin allows counts as the widest width.
    setWidth(QStringLiteral("99999999"));
    // The widest width leaves 500 untouched, neither cleared nor cut.
    EXPECT_EQ(Control<QLineEdit>(&d, "718")->text(), QStringLiteral("500"));
    // At width 2, both numbers drop to 99, the largest two-digit value, which leaves a series of
    // one (99 to 99).
    setWidth(QStringLiteral("2"));
    EXPECT_EQ(Control<QLineEdit>(&d, "718")->text(), QStringLiteral("99"));
    EXPECT_EQ(Control<QLineEdit>(&d, "716")->text(), QStringLiteral("99"));
    EXPECT_EQ(Control<QLabel>(&d, "727")->text(), FormatSeriesCount(1));
}

TEST_F(UrlDialogTest, SaveToBeyond255BytesIsRefusedAndNothingIsSent)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    // 1 + 6 + 1 + 124 * 2 bytes of UTF-8 = 256.
    Type(&d, "726", QString(124, QChar(0x00e9)));
    Click(&d, "1");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, LoadStr(757));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(AddBodies(0).empty());
    // One byte less fits and goes out whole.
    Type(&d, "726", QString(123, QChar(0x00e9)) + QLatin1Char('x'));
    Click(&d, "1");
    ASSERT_EQ(AddBodies(0).size(), 1u);
    // Only the start of saveto is checked; there é goes out as its UTF-8 bytes %C3%A9.
    EXPECT_NE(AddBodies(0)[0].find("saveto=%2FDrover%2F%C3%A9"), std::string::npos);
}

// Shares in the order the simulator lists them, the record's default share name, and the combo
// text expected.
struct ShareCase {
    std::vector<std::string> shares; // in reply order
    QString defaultShare; // the record's
    QString expected;
};

class ShareChoiceTest : public UrlDialogTest, public ::testing::WithParamInterface<ShareCase> { };

TEST_P(ShareChoiceTest, DefaultShareIsFoundByItsLowerCasedName)
{
    const ShareCase c = GetParam();
    stationsim::ServerConfig cfg;
    cfg.shares = c.shares;
    RemoteSite* record = AddServer("Garnet", cfg);
    record->SetDefaultShareName(c.defaultShare);
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    EXPECT_EQ(Control<QComboBox>(&d, "725")->count(), int(c.shares.size()));
    EXPECT_EQ(Control<QComboBox>(&d, "725")->currentText(), c.expected);
    Click(&d, "1");
    ASSERT_EQ(AddBodies(0).size(), 1u);
    // The chosen share goes into saveto as the list spells it, with its case kept.
    EXPECT_EQ(AddBodies(0)[0], "url=http%3A%2F%2Fexample.org%2Fa&saveto=%2F" + c.expected.toStdString());
}

// In the first case, two shares lower-case to the default's name and the later one is picked. In
// the third, "Drover" finds "drover". In the last, no share matches "Media" and Downloads is
// chosen.
INSTANTIATE_TEST_SUITE_P(Shares, ShareChoiceTest,
    ::testing::Values(
        ShareCase { { "Public", "movies", "Movies" }, QStringLiteral("movies"), QStringLiteral("Movies") },
        ShareCase { { "Public", "Movies" }, QStringLiteral("Movies"), QStringLiteral("Movies") },
        ShareCase { { "Download", "drover", "Public" }, QStringLiteral("Drover"), QStringLiteral("drover") },
        ShareCase { { "Public", "Downloads" }, QStringLiteral("Media"), QStringLiteral("Downloads") }));

TEST_F(UrlDialogTest, EmptyShareListKeepsOkDisabledAndARefusedListAsksWithTheAddress)
{
    stationsim::ServerConfig cfg;
    // With no shares at all, nothing can be chosen and OK stays disabled although a URL is set.
    cfg.shares.clear();
    AddServer("Garnet", cfg);
    {
        CCreateURLDownloadDlg d(m_context);
        d.SetURL(QStringLiteral("http://example.org/a"));
        Open(d);
        EXPECT_TRUE(d.NoShareChosen());
        EXPECT_FALSE(OkEnabled(d));
    }
    // The first dialog is gone at the end of its block. HTTP 500 on the share list keeps the new
    // dialog open with a question box naming the address, and OK stays disabled.
    Station(0).setFault(Endpoint::GetShareList, stationsim::Fault::httpStatus(500));
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
        QStringLiteral(
            "Parser HTTP header from 127.0.0.1 failed(error code = 0). Please check the settings."));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Question);
    EXPECT_FALSE(OkEnabled(d));
}

TEST_F(UrlDialogTest, ShareListThatCannotBeFetchedEndsTheDialogWithItsLogLine)
{
    AddServer("Garnet");
    // When the server cannot be reached, Open ends the dialog as rejected, and the log line names
    // the address.
    Station(0).switchOff();
    CCreateURLDownloadDlg d(m_context);
    Open(d);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Requesting to 127.0.0.1 failed(error code = ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("). Please check the settings.")));
}

TEST_F(UrlDialogTest, NoAvailableServerEndsWithCancel)
{
    RemoteSite* record = AddServer("Garnet");
    // The not-enabled flag makes the only server unavailable, so Open rejects with the log line.
    record->statusFlags = kSiteNotEnabled;
    CCreateURLDownloadDlg d(m_context);
    Open(d);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], QStringLiteral("Run CCreateURLDownloadDlg but there is not any available NAS."));
}

TEST_F(UrlDialogTest, OneAvailableServerIsUsedEvenWhenTheCurrentOneIsDown)
{
    RemoteSite* down = AddServer("Attic");
    AddServer("Basement");
    // Four failures leave Attic down, and Basement is the only available server. The label shows
    // it and the server combo stays hidden, although Attic is current.
    down->failureCount = 4;
    m_list.current = down;
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    EXPECT_FALSE(Control<QComboBox>(&d, "1018")->isVisible());
    EXPECT_EQ(Control<QLabel>(&d, "1017")->text(), QStringLiteral("Basement"));
    Click(&d, "1");
    EXPECT_TRUE(Requests(0, Endpoint::AddUrl).empty());
    EXPECT_EQ(Requests(1, Endpoint::AddUrl).size(), 1u);
}

TEST_F(UrlDialogTest, SeveralServersPreselectTheCurrentAndAChoiceSetsUpItsShares)
{
    AddServer("Basalt");
    stationsim::ServerConfig other;
    other.shares = { "Media" };
    RemoteSite* garnet = AddServer("Garnet", other);
    // Garnet is current, so it is preselected and its single share Media fills the share combo.
    m_list.current = garnet;
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    auto* servers = Control<QComboBox>(&d, "1018");
    EXPECT_FALSE(Control<QLabel>(&d, "1017")->isVisible());
    ASSERT_EQ(servers->count(), 2);
    EXPECT_EQ(servers->currentText(), QStringLiteral("Garnet"));
    EXPECT_EQ(Control<QComboBox>(&d, "725")->currentText(), QStringLiteral("Media"));
    servers->setFocus();
    // Key Up selects Basalt as a user would. That fetches Basalt's share list once and selects its
    // default share, Drover.
    QTest::keyClick(servers, Qt::Key_Up);
    EXPECT_EQ(servers->currentText(), QStringLiteral("Basalt"));
    EXPECT_EQ(Requests(0, Endpoint::GetShareList).size(), 1u);
    EXPECT_EQ(Control<QComboBox>(&d, "725")->currentText(), QStringLiteral("Drover"));
    Click(&d, "1");
    EXPECT_EQ(Requests(0, Endpoint::AddUrl).size(), 1u);
    EXPECT_TRUE(Requests(1, Endpoint::AddUrl).empty());
    // The choice is remembered for the next time nothing is chosen in the server list.
    m_list.chosenByUser = false;
    // Garnet is still m_list.current, so Basalt can only come from the remembered choice.
    CCreateURLDownloadDlg again(m_context);
    Open(again);
    EXPECT_EQ(Control<QComboBox>(&again, "1018")->currentText(), QStringLiteral("Basalt"));
}

TEST_F(UrlDialogTest, ConnectedShareUsesTheNetworkPath)
{
    AddServer("Garnet");
    // A zero connection result makes the share connection succeed. That gives network-path mode:
    // browse button shown, share combo hidden and the path prefilled.
    m_shares.connectResult = 0;
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    ASSERT_TRUE(d.InNetworkPathMode());
    EXPECT_TRUE(Control<QPushButton>(&d, "707")->isVisible());
    EXPECT_FALSE(Control<QComboBox>(&d, "725")->isVisible());
    EXPECT_EQ(Control<QLineEdit>(&d, "706")->text(), QStringLiteral("\\\\127.0.0.1\\Drover"));
    EXPECT_TRUE(OkEnabled(d));
    // Unusable paths: the address alone, a trailing separator with no share, a path missing its
    // leading backslashes, and a folder in a share that does not exist.
    for (const QString& unusable : { QStringLiteral("\\\\127.0.0.1"), QStringLiteral("\\\\127.0.0.1\\"),
             QStringLiteral("127.0.0.1\\Drover"), QStringLiteral("\\\\127.0.0.1\\Missing\\x") }) {
        Type(&d, "706", unusable);
        EXPECT_TRUE(d.NetworkPathUnusable()) << unusable.toStdString();
        EXPECT_FALSE(OkEnabled(d));
    }
    Type(&d, "706", QStringLiteral("\\\\127.0.0.1\\Drover\\Films"));
    EXPECT_TRUE(OkEnabled(d));
    Click(&d, "1");
    const auto adds = Requests(0, Endpoint::AddUrl);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].body, "url=http%3A%2F%2Fexample.org%2Fa&saveto=%2FDrover%2FFilms");
    EXPECT_TRUE(Requests(0, Endpoint::GetShareList).empty());
}

struct ClipboardCase {
    QString clipboard;
    QString expectedUrl;
};

class ClipboardTest : public UrlDialogTest, public ::testing::WithParamInterface<ClipboardCase> { };

TEST_P(ClipboardTest, UrlIsTakenFromTheClipboard)
{
    AddServer("Garnet");
    // The clipboard is set before the dialog opens without a URL, and the dialog reads it on
    // opening.
    QGuiApplication::clipboard()->setText(GetParam().clipboard);
    CCreateURLDownloadDlg d(m_context);
    Open(d);
    EXPECT_EQ(d.URL(), GetParam().expectedUrl);
    EXPECT_EQ(d.URLMissing(), GetParam().expectedUrl.isEmpty());
    EXPECT_EQ(OkEnabled(d), !GetParam().expectedUrl.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Texts, ClipboardTest,
    ::testing::Values(ClipboardCase { QStringLiteral("FTP://server/X"), QStringLiteral("ftp://server/X") },
        ClipboardCase { QStringLiteral("just some text"), QString() },
        ClipboardCase { QStringLiteral("https://example.org/"), QString() }));

TEST_F(UrlDialogTest, HelpOpensItsPage)
{
    AddServer("Garnet");
    CCreateURLDownloadDlg d(m_context);
    Open(d);
    // Button "728" reports its own id to the help hook, recorded in m_helpOpened, and the dialog
    // stays open.
    Click(&d, "728");
    EXPECT_EQ(m_helpOpened, std::vector<int> { 728 });
    EXPECT_TRUE(d.isVisible());
}

TEST_F(UrlDialogTest, ServerErrorTextIsShownAsPlainText)
{
    // With the hook cleared, a real QMessageBox is shown. The timer is armed before the blocking
    // call; 100 ms later it finds the box as the active modal widget, records its format and text
    // and accepts it.
    SetMessageBoxHook({});
    bool plain = false;
    QString shown;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        plain = box->textFormat() == Qt::PlainText;
        shown = box->text();
        box->accept();
    });
    // Because the format is plain text, the service's HTML tags are shown literally instead of
    // being rendered.
    ShowCreateTaskError(8123, nullptr, QString(), QStringLiteral("<b>Disk</b> full"));
    EXPECT_TRUE(plain);
    EXPECT_EQ(shown, QStringLiteral("<b>Disk</b> full"));
}

} // namespace

#include "intake/TorrentUpload.h"
#include "intake/UrlTaskPlan.h"
#include "intake/UrlTaskRequests.h"

namespace {

// The service's error text of a refused add is kept up to its cap and cut beyond,
// for URL tasks and uploaded torrents alike.
TEST_F(UrlDialogTest, ServiceErrorTextIsKeptUpToItsCap)
{
    AddServer("Garnet");
    // The request functions are called directly, with no dialog, against the simulator server's
    // address and port.
    const ServerEndpoint server { QStringLiteral("127.0.0.1"), Station(0).port(), QString(), QString(),
        QString() };
    const QString torrent = m_dir.filePath(QStringLiteral("x.torrent"));
    QFile file(torrent);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The torrent file is named x.torrent and the URL ends in x.iso, so the refusal pattern "x."
    // catches both adds.
    file.write("d4:infod4:name1:xee");
    file.close();
    // At the cap the message is kept whole. One over, the final "z" is cut off, so the trailing z
    // shows whether cutting happened.
    for (const int length : { intake::kMaxServiceErrorMessage, intake::kMaxServiceErrorMessage + 1 }) {
        SCOPED_TRACE(length);
        const std::string message = std::string(static_cast<size_t>(length) - 1, 'e') + "z";
        // Refusals are cleared each round, so only the current message applies.
        Station(0).clearRefusals();
        Station(0).refuseAdds("x.", 8031, message);
        const QString expected = QString::fromStdString(message).left(intake::kMaxServiceErrorMessage);

        const CreateUrlResult url = CreateURLDownload(QString(), QString(), server,
            QStringLiteral("http://example.org/x.iso"), QStringLiteral("/Drover"));
        // Major 6 is the value for a service refusal, the same as in the series log line.
        EXPECT_EQ(url.Major, 6);
        EXPECT_EQ(url.strErrorMsg, expected);

        const TorrentUploadResult upload = CreateBTDownload(server, torrent);
        // The upload reports the Refused step with the same cut text.
        EXPECT_EQ(upload.step, TorrentUploadResult::Refused);
        EXPECT_EQ(upload.errmsg, expected);
    }
}

} // namespace

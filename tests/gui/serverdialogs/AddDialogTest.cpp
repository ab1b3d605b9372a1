// The add-server dialog driven through its controls, against simulated servers on
// free loopback ports. The LAN search runs on a free port of its own here, so no
// datagram goes to the program's real discovery port.
#include "DialogTestSupport.h"

#include "servers/AddNASDlg.h"
#include "servers/RemoteSite.h"
#include "stationsim/Discovery.h"
#include "stationsim/Simulator.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dlgtest;

namespace {

// Drives the add-server dialog through its control ids and checks enabled state, visibility, the
// message boxes it raises and the record it hands back. The fixture opens each dialog with the
// loopback broadcast address below and a freshly chosen UDP search port, starts simulated servers
// on demand, and can send a discovery announcement straight to that search port to stand in for a
// server found on the LAN. Boxes the dialog raises are collected by the BoxRecorder member so
// tests assert on their text and icon, and modal login prompts are answered by ModalScript
// callbacks. Server checks run asynchronously, so tests poll with WaitUntil until the dialog hides
// or a box appears.
const QString kBroadcast = QStringLiteral("127.255.255.255");

// Fixture shared by every test here, including the parameterised duplicate suite. Members are
// destroyed in reverse order of declaration, so the dialog goes before the simulator and the box
// recorder.
class AddDialogTest : public ::testing::Test {
protected:
    // A dialog over the given existing servers, shown, searching on a free port.
    CAddNASDlg& Open(const QList<const RemoteSite*>& existing = {})
    {
        // Chosen before construction because the dialog binds its search socket to this port (see
        // SearchPortHeldShows513); Announce later sends to the same stored value.
        m_searchPort = FreeUdpPort();
        m_dialog = std::make_unique<CAddNASDlg>(existing, kBroadcast, m_searchPort);
        // Shown so that isVisible checks on child controls and the focus test work: a child
        // reports isVisible false while its window is hidden.
        m_dialog->show();
        return *m_dialog;
    }

    // A simulated server on a free port of 127.0.0.1; returns its port (0 on failure).
    quint16 StartServer(const stationsim::ServerConfig& config = {})
    {
        // addServer signals failure with a negative index; start runs after each add, and the port
        // returned is that of the server just added.
        const int index = m_sim.addServer(config);
        std::string error;
        if (index < 0 || !m_sim.start(error)) {
            ADD_FAILURE() << "simulator: " << error;
            // Returning 0 lets callers stop with ASSERT_NE(port, 0), since ADD_FAILURE records the
            // failure but does not end the test.
            return 0;
        }
        return m_sim.server(index).port();
    }

    // Address row with its own port.
    void EnterAddressWithPort(const QStringList& address, quint16 port)
    {
        // After the four address fields are typed, ticking "1026" shows port box "1028" in place
        // of the "default" box "1031", as PortEditKeepsValuesThatFit checks.
        TypeAddress(m_dialog.get(), "501", address);
        Click(m_dialog.get(), "1026");
        Type(Control<QLineEdit>(m_dialog.get(), "1028"), QString::number(port));
    }

    // A dialog finished through accept or reject is hidden, so this is the tests' sign that it
    // closed; Open must have been called first.
    bool Closed() const { return m_dialog->isHidden(); }

    // A server's answer to the dialog's LAN search, sent from the given loopback
    // address straight to the dialog's search port.
    bool Announce(const char* name, const char* from) const
    {
        stationsim::DiscoveryView view;
        view.name = name;
        view.address = from;
        view.port = 8080;
        view.on = true;
        // Only the name and source address change between calls; the two trailing arguments are
        // passed through as 0 and 1.
        const std::vector<uint8_t> bytes = stationsim::discovery::Announcement(view, 0, 1);
        QUdpSocket socket;
        // No proxy, so the datagram goes straight over the loopback socket whatever proxy the
        // application has set.
        socket.setProxy(QNetworkProxy::NoProxy);
        if (!socket.bind(QHostAddress(QString::fromLatin1(from)), 0))
            return false;
        // True only when the whole datagram was written; writeDatagram returns -1 on failure,
        // which also gives false.
        return socket.writeDatagram(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()),
                   QHostAddress::LocalHost, m_searchPort)
            == qint64(bytes.size());
    }

    // Holds each box the dialog raised, in order, with its text and icon; tests expect it empty
    // unless a failure is under test.
    BoxRecorder m_boxes;
    stationsim::Simulator m_sim;
    // Owned by the fixture, so the reference Open returns stays valid through the test body.
    std::unique_ptr<CAddNASDlg> m_dialog;
    // Zero until Open picks a port.
    quint16 m_searchPort = 0;
};

} // namespace

// State right after opening: address row chosen, the search row and its list disabled, the host
// name box disabled, and both port boxes hidden behind "default".
TEST_F(AddDialogTest, OpensOnManualAddressEntry)
{
    CAddNASDlg& dialog = Open();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("500"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Server"));
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1013")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(&dialog, "1012")->isEnabled());
    EXPECT_FALSE(Control<QTreeWidget>(&dialog, "1014")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1020")->isEnabled());
    // Nothing else is held back: both Port boxes can be set from the start.
    EXPECT_TRUE(Control<IpAddressEdit>(&dialog, "501")->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>(&dialog, "1026")->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>(&dialog, "1027")->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1015")->isEnabled());
    EXPECT_EQ(Control<IpAddressEdit>(&dialog, "501")->AddressText(), QStringLiteral("192.168.0.1"));
    // The two "default" boxes are visible in place of the port boxes until a port checkbox is
    // ticked.
    for (const char* id : { "1031", "1032" }) {
        EXPECT_EQ(Control<QLineEdit>(&dialog, id)->text(), QStringLiteral("default"));
        EXPECT_TRUE(Control<QLineEdit>(&dialog, id)->isVisible());
    }
    // The hidden port boxes already hold 8080, which is what shows once their checkbox is ticked.
    for (const char* id : { "1028", "1029" }) {
        EXPECT_FALSE(Control<QLineEdit>(&dialog, id)->isVisible());
        EXPECT_EQ(Control<QLineEdit>(&dialog, id)->text(), QStringLiteral("8080"));
    }
    auto* list = Control<QTreeWidget>(&dialog, "1014");
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Name"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("IP Address"));
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Status"));
    // Column widths are fixed values the dialog sets, not ones derived from the header text.
    EXPECT_EQ(list->columnWidth(0), 70);
    EXPECT_EQ(list->columnWidth(1), 86);
    EXPECT_EQ(list->columnWidth(2), 73);
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1")->isEnabled());
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(AddDialogTest, SearchPortHeldShows513)
{
    // A raw UDP socket on all interfaces, bound to port 0, takes a free port; getsockname then
    // reads back which one.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);

    // Built directly rather than through Open, because the box comes from the constructor itself
    // and the port must be the one still held.
    CAddNASDlg dialog({}, kBroadcast, ntohs(address.sin_port));
    ::close(fd);
    // The socket is already closed here, so this single box was raised while the port was taken,
    // during construction.
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text,
        QStringLiteral(
            "Failed to search for server info. Please check if Bramble Wizard or Sallow Replicator is "
            "running. It is recommended to turn these applications off and try again."));
    EXPECT_EQ(m_boxes.boxes[0].icon, MsgIcon::Exclamation);
    // Manual entry still works.
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1013")->isChecked());
}

// Choosing "1015" enables the host name row and disables the address row, then the reverse on
// "1013".
TEST_F(AddDialogTest, RadioButtonsSwitchTheRows)
{
    CAddNASDlg& dialog = Open();
    Click(&dialog, "1015");
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1020")->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>(&dialog, "1027")->isEnabled());
    EXPECT_FALSE(Control<IpAddressEdit>(&dialog, "501")->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(&dialog, "1026")->isEnabled());

    // Ticking "1027" swaps the host row's "default" box "1032" for its port box "1029".
    Click(&dialog, "1027");
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1029")->isVisible());
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1032")->isVisible());

    // Back to the address row: the host row shows "default" again, its box stays set.
    Click(&dialog, "1013");
    EXPECT_TRUE(Control<IpAddressEdit>(&dialog, "501")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1029")->isVisible());
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1032")->isVisible());
    EXPECT_TRUE(Control<QCheckBox>(&dialog, "1027")->isChecked());
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1020")->isEnabled());
}

TEST_F(AddDialogTest, PortEditKeepsValuesThatFit)
{
    CAddNASDlg& dialog = Open();
    Click(&dialog, "1026");
    auto* port = Control<QLineEdit>(&dialog, "1028");
    auto* ok = Control<QPushButton>(&dialog, "1");
    ASSERT_TRUE(port->isVisible());
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1031")->isVisible());

    struct Case {
        const char* typed;
        const char* shown;
        bool okEnabled;
    };
    // The expectations match typing one character at a time and dropping any character that is not
    // a digit or would push the value past 65535: "70000" stops at "7000", "65536" at "6553", and
    // each further 9 after "9999" is refused. "0" is accepted in the box but leaves OK disabled.
    const Case cases[] = {
        { "70000", "7000", true }, // the fifth digit would leave the port range: put back
        { "65535", "65535", true },
        { "65536", "6553", true },
        { "0", "0", false }, // port 0: OK is off
        { "", "", false }, // empty: OK is off
        { "12a3", "123", true }, // digits only
        { "99999999999999999999", "9999", true },
    };
    for (const Case& c : cases) {
        Type(port, QString::fromLatin1(c.typed));
        EXPECT_EQ(port->text(), QString::fromLatin1(c.shown)) << c.typed;
        // The cursor stays at the end even after a character is refused.
        EXPECT_EQ(port->cursorPosition(), port->text().size()) << c.typed;
        EXPECT_EQ(ok->isEnabled(), c.okEnabled) << c.typed;
    }

    // Clearing the box brings back "default" and OK.
    Type(port, QString());
    // Unticking "1026" hides the emptied port box again.
    Click(&dialog, "1026");
    EXPECT_FALSE(port->isVisible());
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1031")->isVisible());
    EXPECT_TRUE(ok->isEnabled());
}

// Checks where keyboard focus lands when the window becomes active and that typing replaces the
// opening 192.168.0.1.
TEST_F(AddDialogTest, TypedAddressReplacesTheOpeningOne)
{
    CAddNASDlg& dialog = Open();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* address = Control<IpAddressEdit>(&dialog, "501");
    ASSERT_EQ(QApplication::focusWidget(), address->Field(0)); // typing starts there
    // With a null widget, keyClicks sends the keys to the focused widget, so the periods in the
    // text are what move typing on to each next field.
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(address->AddressText(), QStringLiteral("127.0.0.1"));
}

// "0" in the first field becomes "1" only when the field is left, while "300" is cut to "255" at
// once.
TEST_F(AddDialogTest, AddressFieldsKeepTheirRanges)
{
    CAddNASDlg& dialog = Open();
    auto* address = Control<IpAddressEdit>(&dialog, "501");
    Type(address->Field(0), QStringLiteral("0"));
    QTest::keyClick(address->Field(0), Qt::Key_Period); // leaving the field puts it in range
    EXPECT_EQ(address->Field(0)->text(), QStringLiteral("1"));
    Type(address->Field(1), QStringLiteral("300"));
    EXPECT_EQ(address->Field(1)->text(), QStringLiteral("255"));
    Type(address->Field(2), QString());
    Type(address->Field(3), QStringLiteral("7"));
    // The emptied third field counts as 0 in the address text.
    EXPECT_EQ(address->AddressText(), QStringLiteral("1.255.0.7"));
}

// One row per duplicate case: the existing server's address, host name and port, whether the user
// enters a host name or an address, what is entered, and the expected box text.
struct DuplicateCase {
    const char* label;
    const char* existingAddress;
    const char* existingHost;
    int existingPort;
    bool byHostName;
    const char* entered;
    const char* message;
};

// gtest calls this to print a parameter, so failure output shows the label rather than the raw
// struct bytes.
void PrintTo(const DuplicateCase& c, std::ostream* os)
{
    *os << c.label;
}

// Reuses the fixture, so Open and the box recorder work the same way for each row.
class AddDialogDuplicate : public AddDialogTest, public ::testing::WithParamInterface<DuplicateCase> { };

// Entering a server that matches an existing one raises a single question box on OK and leaves the
// dialog open, idle and with OK enabled.
TEST_P(AddDialogDuplicate, Shows517AndStays)
{
    const DuplicateCase& c = GetParam();
    RemoteSite existing;
    existing.SetAddress(QString::fromLatin1(c.existingAddress));
    existing.SetHostName(QString::fromLatin1(c.existingHost));
    existing.port = c.existingPort;
    CAddNASDlg& dialog = Open({ &existing });
    if (c.byHostName) {
        Click(&dialog, "1015");
        Type(Control<QLineEdit>(&dialog, "1020"), QString::fromLatin1(c.entered));
    } else {
        TypeAddress(&dialog, "501", QString::fromLatin1(c.entered).split(QLatin1Char('.')));
    }
    Click(&dialog, "1");

    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text, QString::fromLatin1(c.message));
    EXPECT_EQ(m_boxes.boxes[0].icon, MsgIcon::Question);
    EXPECT_FALSE(Closed());
    EXPECT_FALSE(dialog.IsChecking());
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1")->isEnabled());
}

// The third argument names each instance after its label, giving for example
// Table/AddDialogDuplicate.Shows517AndStays/SameAddressAndPort.
INSTANTIATE_TEST_SUITE_P(Table, AddDialogDuplicate,
    ::testing::Values(DuplicateCase { "SameAddressAndPort", "10.1.2.3", "", 8080, false, "10.1.2.3",
                          "The server 10.1.2.3 has already existed in Tarn." },
        DuplicateCase { "SameHostNameAndPort", "10.1.2.3", "nas.example", 8080, true, "nas.example",
            "The server nas.example has already existed in Tarn." }),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return std::string(info.param.label); });

// A reachable server on a port of its own is queried once for its name, and the dialog then
// accepts and hands over a filled-in record.
TEST_F(AddDialogTest, ServerWithOwnPortIsCheckedAndAdded)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    const quint16 port = StartServer(config);
    ASSERT_NE(port, 0);
    CAddNASDlg& dialog = Open();
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);
    Click(&dialog, "1");
    // The check runs asynchronously; WaitUntil polls until the dialog hides.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Closed(); }));

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_FALSE(dialog.IsChecking());
    // TakeRecord passes ownership to the caller; after a cancel it gives no record (see
    // CancelDuringCheckClosesAfterTheThreadEnded).
    std::unique_ptr<RemoteSite> record = dialog.TakeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(record->port.load(), int(port));
    // useDefaultPort is 0 because "1026" was ticked and a port entered.
    EXPECT_EQ(record->useDefaultPort.load(), 0);
    EXPECT_EQ(record->addedType.load(), int(kAddedByAddress));
    EXPECT_EQ(record->ServerName(), QStringLiteral("Garnet"));
    // The label is the server's name followed by the address in parentheses.
    EXPECT_EQ(record->DisplayLabel(), QStringLiteral("Garnet(127.0.0.1)"));
    EXPECT_TRUE(record->HostName().isEmpty());

    const auto log = m_sim.server(0).requestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    // The single request reads the server name, with the space in the field name percent-encoded
    // as %20.
    EXPECT_EQ(log[0].target, "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name");
}

// The dialog checks the server through the typed host name and stores both that name and the
// address it resolved to.
TEST_F(AddDialogTest, HostNameIsResolvedAfterTheCheck)
{
    stationsim::ServerConfig config;
    config.name = "Onyx";
    const quint16 port = StartServer(config);
    ASSERT_NE(port, 0);
    CAddNASDlg& dialog = Open();
    Click(&dialog, "1015");
    Type(Control<QLineEdit>(&dialog, "1020"), QStringLiteral("localhost"));
    Click(&dialog, "1027");
    Type(Control<QLineEdit>(&dialog, "1029"), QString::number(port));
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Closed(); }));

    ASSERT_EQ(dialog.result(), QDialog::Accepted)
        << (m_boxes.boxes.empty() ? "" : qPrintable(m_boxes.boxes[0].text));
    std::unique_ptr<RemoteSite> record = dialog.TakeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(record->HostName(), QStringLiteral("localhost"));
    EXPECT_EQ(record->addedType.load(), int(kAddedByHostName));
    // When added by host name, the label puts the host name, not the address, in the parentheses.
    EXPECT_EQ(record->DisplayLabel(), QStringLiteral("Onyx(localhost)"));
}

TEST_F(AddDialogTest, OwnPortThatDoesNotAnswerShows518AtOnce)
{
    // No one listens on this TCP port, so the connection is refused at once instead of timing out.
    const quint16 port = testsupport::FreeTcpPort(); // nothing listens there
    ASSERT_NE(port, 0);
    CAddNASDlg& dialog = Open();
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);
    Click(&dialog, "1");
    // Waits for the failure box instead of the dialog closing, since a failed check leaves the
    // dialog open.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m_boxes.boxes.empty(); }));

    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text,
        QStringLiteral("Connecting to 127.0.0.1 failed(error code = 12029). Please check the settings."));
    EXPECT_EQ(m_boxes.boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_FALSE(Closed());
    // The inputs of the chosen row are back.
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1")->isEnabled());
    EXPECT_TRUE(Control<IpAddressEdit>(&dialog, "501")->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1028")->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1015")->isEnabled());
    // Every radio button is back, the search row's too although nothing was found.
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1012")->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1013")->isChecked());
    // No other port was tried: the record still has the user's port.
    EXPECT_EQ(dialog.TakeRecord()->port.load(), int(port));
}

// The first request gets 401 from a server with an account; the dialog prompts for login, retries
// with the account, and keeps the credentials in the record.
TEST_F(AddDialogTest, LoginOn401ThenCheckPassesWithTheAccount)
{
    stationsim::ServerConfig config;
    config.name = "Basalt";
    config.user = "admin";
    config.password = "secret";
    const quint16 port = StartServer(config);
    ASSERT_NE(port, 0);
    CAddNASDlg& dialog = Open();
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);

    QString prompt;
    bool okDisabledDuringLogin = false;
    // ModalScript runs the callback on the modal dialog named "1400" once it appears; the callback
    // also records whether the main OK was disabled at that moment.
    ModalScript login(QStringLiteral("1400"), [&](QDialog* box) {
        prompt = Control<QLabel>(box, "1015")->text();
        okDisabledDuringLogin = !Control<QPushButton>(&dialog, "1")->isEnabled();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Login Password"));
        Type(Control<QLineEdit>(box, "1403"), QStringLiteral("admin"));
        Type(Control<QLineEdit>(box, "1404"), QStringLiteral("secret"));
        // "1405" is ticked before OK; the record's rememberPassword is expected to be 1
        // afterwards.
        Click(box, "1405");
        Click(box, "1");
    });
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Closed(); }));

    EXPECT_EQ(login.Seen(), 1);
    EXPECT_EQ(prompt, QStringLiteral("Please input the user name and password in 127.0.0.1."));
    EXPECT_TRUE(okDisabledDuringLogin);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(m_boxes.boxes.empty());
    std::unique_ptr<RemoteSite> record = dialog.TakeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->UserName(), QStringLiteral("admin"));
    EXPECT_EQ(record->Password(), QStringLiteral("secret"));
    EXPECT_EQ(record->rememberPassword.load(), 1);
    EXPECT_EQ(record->ServerName(), QStringLiteral("Basalt"));

    // First without, then with the account.
    const auto log = m_sim.server(0).requestLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().status, 401);
    EXPECT_EQ(log.back().status, 200);
}

// Cancelling the login prompt ends the check without any box and leaves the dialog open with its
// inputs enabled again.
TEST_F(AddDialogTest, LoginCancelledGivesTheInputsBack)
{
    stationsim::ServerConfig config;
    config.user = "admin";
    config.password = "secret";
    const quint16 port = StartServer(config);
    ASSERT_NE(port, 0);
    CAddNASDlg& dialog = Open();
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);
    ModalScript login(QStringLiteral("1400"), [&](QDialog* box) { Click(box, "2"); });
    Click(&dialog, "1");
    // OK is polled separately rather than tested right after IsChecking turns false.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return login.Seen() == 1 && !dialog.IsChecking(); }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Control<QPushButton>(&dialog, "1")->isEnabled(); }));
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_TRUE(Control<IpAddressEdit>(&dialog, "501")->isEnabled());
}

// An HTTP status other than 200 or 401 on the server-name request is reported with that status as
// the error code.
TEST_F(AddDialogTest, OtherStatusShows519)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    // The fault applies only to the server-name endpoint of server 0.
    m_sim.server(0).setFault(stationsim::Endpoint::ServerName, stationsim::Fault::httpStatus(500));
    CAddNASDlg& dialog = Open();
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m_boxes.boxes.empty(); }));
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text,
        QStringLiteral(
            "Requesting information from 127.0.0.1 failed(error code = 500). This error is often caused "
            "by wrong server version. Please check the server version and try again."));
    EXPECT_EQ(m_boxes.boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1")->isEnabled());
}

// A request the server never answers is cut off by the dialog's own timeout and reported as a
// time-out.
TEST_F(AddDialogTest, NoAnswerWithinSixSecondsShows520)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    m_sim.server(0).setFault(stationsim::Endpoint::ServerName, stationsim::Fault::hang());
    CAddNASDlg& dialog = Open();
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);
    Click(&dialog, "1");
    // hangingCount reaches 1 once the request is being held open, so OK can be checked as disabled
    // mid-check.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_sim.server(0).hangingCount() == 1; }));
    EXPECT_FALSE(Control<QPushButton>(&dialog, "1")->isEnabled());
    // The 30 second bound sits well above the six seconds in the test name, leaving room on slow
    // machines.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m_boxes.boxes.empty(); }, std::chrono::seconds(30)));

    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text, QStringLiteral("Connection time out"));
    EXPECT_EQ(m_boxes.boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1")->isEnabled());
    // The aborted check's own failure is not reported on top.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !dialog.IsChecking(); }));
    // The 100 ms pause gives any late report from the aborted check time to arrive before the
    // count is checked.
    QTest::qWait(100);
    EXPECT_EQ(m_boxes.boxes.size(), 1u);
}

// Cancel stays usable during a hanging check, and the dialog hides only once the check has
// stopped, leaving no record and no box.
TEST_F(AddDialogTest, CancelDuringCheckClosesAfterTheThreadEnded)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    m_sim.server(0).setFault(stationsim::Endpoint::ServerName, stationsim::Fault::hang());
    CAddNASDlg& dialog = Open();
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_sim.server(0).hangingCount() == 1; }));
    ASSERT_TRUE(dialog.IsChecking());

    // The wait cursor everywhere but over Cancel.
    auto* cancel = Control<QPushButton>(&dialog, "2");
    EXPECT_EQ(dialog.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1028")->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(cancel->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(cancel->isEnabled());

    // Whether the check still ran when the dialog went away.
    struct HideProbe : QObject {
        CAddNASDlg* dialog = nullptr;
        int hides = 0;
        // Starts true so that a dialog that never hides also fails the check below.
        bool checkingAtHide = true;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide) {
                ++hides;
                checkingAtHide = dialog->IsChecking();
            }
            return false;
        }
    } probe;
    probe.dialog = &dialog;
    dialog.installEventFilter(&probe);
    // The expectations right after the click show that by the time the click is handled, the check
    // has ended and the dialog has hidden.
    QTest::mouseClick(cancel, Qt::LeftButton);

    EXPECT_EQ(probe.hides, 1);
    EXPECT_FALSE(probe.checkingAtHide);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.TakeRecord());
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
    QTest::qWait(100);
    EXPECT_TRUE(m_boxes.boxes.empty()); // the abandoned check reports nothing
    // Detached before the probe, a local object, is destroyed.
    dialog.removeEventFilter(&probe);
}

// Servers found by the LAN search during or after a check are added to the list, but never change
// the chosen row or the check in progress.
TEST_F(AddDialogTest, ServerFoundDuringACheckSwitchesNothingLater)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    m_sim.server(0).setFault(stationsim::Endpoint::ServerName, stationsim::Fault::hang());
    CAddNASDlg& dialog = Open();
    auto* list = Control<QTreeWidget>(&dialog, "1014");
    auto* byAddress = Control<QRadioButton>(&dialog, "1013");
    EnterAddressWithPort({ "127", "0", "0", "1" }, port);
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_sim.server(0).hangingCount() == 1; }));

    // The first server found is listed, but the check goes on untouched.
    ASSERT_TRUE(Announce("Garnet", "127.0.0.2"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return list->topLevelItemCount() == 1; }));
    EXPECT_TRUE(dialog.IsChecking());
    EXPECT_TRUE(byAddress->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(&dialog, "1012")->isEnabled());
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(&dialog, "1")->isEnabled());

    // The check fails: the user is back at the address row, the search row can be chosen.
    ASSERT_TRUE(m_sim.server(0).switchOff());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m_boxes.boxes.empty(); }));
    EXPECT_TRUE(m_boxes.boxes[0].text.startsWith(QStringLiteral("Connecting to 127.0.0.1 failed")))
        << qPrintable(m_boxes.boxes[0].text);
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1012")->isEnabled());
    EXPECT_TRUE(byAddress->isChecked());

    // Another server found while the user corrects the address does not take the
    // dialog away from it.
    ASSERT_TRUE(Announce("Onyx", "127.0.0.3"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return list->topLevelItemCount() == 2; }));
    EXPECT_TRUE(byAddress->isChecked());
    EXPECT_TRUE(Control<IpAddressEdit>(&dialog, "501")->isEnabled());
    EXPECT_FALSE(list->isEnabled());
    // One item is selected in the list even though the list stays disabled.
    EXPECT_EQ(list->selectedItems().size(), 1);
}

// The edit-server dialog and the login dialog on their own.
#include "DialogTestSupport.h"

#include "resources/Resources.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/EditNASDlg.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace dlgtest;

namespace {

// Builds a standalone record for a dialog to edit. The default-port flag is stored as the integer
// 1 or 0. The label is refreshed last, so it reflects the name and address set just before.
std::unique_ptr<RemoteSite> Record(const QString& name, const QString& address, int port, bool defaultPort)
{
    auto record = std::make_unique<RemoteSite>();
    record->SetServerName(name);
    record->SetAddress(address);
    record->port = port;
    record->useDefaultPort = defaultPort ? 1 : 0;
    record->UpdateDisplayLabel();
    return record;
}

} // namespace

TEST(EditDialog, OpensWithTheServersValues)
{
    auto source = Record(QStringLiteral("Garnet"), QStringLiteral("10.0.7.42"), 6123, false);
    // The second argument lists the records the dialog checks for duplicates. The source is in
    // that list itself, as it would be in the program.
    CEditNASDlg dialog(source.get(), { source.get() });
    dialog.show();
    // The object name is the dialog's resource number, which is what ModalScript matches on.
    EXPECT_EQ(dialog.objectName(), QStringLiteral("1600"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit NAS Settings"));
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1604")->text(), QStringLiteral("Garnet"));
    // The server name is shown but cannot be edited here.
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1604")->isEnabled());
    EXPECT_EQ(Control<IpAddressEdit>(&dialog, "1603")->AddressText(), QStringLiteral("10.0.7.42"));
    // A record with useDefaultPort 0 opens with box 1605 checked. Edit 1607 is then visible and
    // holds the port, while edit 1606 is hidden.
    EXPECT_TRUE(Control<QCheckBox>(&dialog, "1605")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1607")->text(), QStringLiteral("6123"));
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1607")->isVisible());
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1606")->isVisible());

    // Default port: the box is clear and "default" shows.
    auto byDefault = Record(QStringLiteral("Onyx"), QStringLiteral("nas.example"), 8080, true);
    // An empty record list: no duplicate check can match anything.
    CEditNASDlg second(byDefault.get(), {});
    second.show();
    EXPECT_FALSE(Control<QCheckBox>(&second, "1605")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&second, "1606")->text(), QStringLiteral("default"));
    EXPECT_TRUE(Control<QLineEdit>(&second, "1606")->isVisible());
    // An address without three dots leaves the control empty.
    EXPECT_TRUE(Control<IpAddressEdit>(&second, "1603")->IsBlank());
}

TEST(EditDialog, PortEditPutsBackValuesOver65535)
{
    auto source = Record(QStringLiteral("Garnet"), QStringLiteral("10.0.7.42"), 6123, false);
    CEditNASDlg dialog(source.get(), {});
    dialog.show();
    auto* port = Control<QLineEdit>(&dialog, "1607");
    Type(port, QStringLiteral("99999"));
    // The edit refuses any keystroke that would exceed 65535. Typing 9999 is accepted, the fifth 9
    // would make 99999, so that key is dropped and 9999 remains.
    EXPECT_EQ(port->text(), QStringLiteral("9999"));
    Type(port, QString());
    // With the port field empty, OK is disabled.
    EXPECT_FALSE(Control<QPushButton>(&dialog, "1")->isEnabled());
}

TEST(EditDialog, UnchangedSettingsAskFirst)
{
    BoxRecorder boxes;
    stationsim::Simulator sim;
    stationsim::ServerConfig config;
    config.name = "Garnet-Renamed";
    // The server answers with the name "Garnet-Renamed", which differs from the record's "Garnet".
    // This shows the name in the result comes from the server, not from the source.
    const int index = sim.addServer(config);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    const int port = sim.server(index).port();
    auto source = Record(QStringLiteral("Garnet"), QStringLiteral("127.0.0.1"), port, false);
    source->SetUserName(QStringLiteral("old"));
    source->SetPassword(QStringLiteral("old-secret"));
    source->shareConnectionResult = 0; // the server's share is connected
    CEditNASDlg dialog(source.get(), { source.get() });
    dialog.show();

    // Cancel on the question: stay, nothing checked.
    boxes.answer = kAnswerCancel;
    // Nothing was edited, so pressing OK first raises the unchanged-settings question, which the
    // recorder answers with Cancel.
    Click(&dialog, "1");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("The settings are not changed. Do you want to continue?"));
    EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_FALSE(dialog.IsChecking());
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1")->isEnabled());
    // The empty request log shows that no network check was started after Cancel.
    EXPECT_TRUE(sim.server(index).requestLog().empty());

    // OK on the question: the check runs like for any edit (the source itself is no
    // duplicate).
    boxes.answer = kAnswerOk;
    Click(&dialog, "1");
    // Waits for the connection check to finish and close the dialog. The second box recorded is
    // the same question, this time answered with OK.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.isHidden(); }));
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::unique_ptr<RemoteSite> edited = dialog.TakeRecord();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->addedType.load(), int(kAddedByEdit));
    EXPECT_EQ(edited->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(edited->port.load(), port);
    EXPECT_EQ(edited->useDefaultPort.load(), 0);
    // The source's user name "old" and its password are not in the taken record, and neither is a
    // host name.
    EXPECT_TRUE(edited->UserName().isEmpty());
    EXPECT_TRUE(edited->Password().isEmpty());
    EXPECT_TRUE(edited->HostName().isEmpty());
    EXPECT_EQ(edited->ServerName(), QStringLiteral("Garnet-Renamed"));
    // The label takes the form Name(address), built from the server's reported name and the typed
    // address.
    EXPECT_EQ(edited->DisplayLabel(), QStringLiteral("Garnet-Renamed(127.0.0.1)"));
    // The draft never holds the source's share connection.
    EXPECT_EQ(edited->shareConnectionResult.load(), -1);
    EXPECT_EQ(source->shareConnectionResult.load(), 0);
    // Sets the source back to -1, the same value the draft carries, before the test ends.
    source->shareConnectionResult = -1;
}

namespace {

// A simulator with servers of the given names on free ports of 127.0.0.1.
class Stations {
public:
    // Servers are added in the order given, so index i passed to Port refers to the i-th name. The
    // servers keep running for as long as this object lives.
    explicit Stations(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            stationsim::ServerConfig config;
            config.name = name;
            m_sim.addServer(config);
        }
        std::string error;
        // Uses EXPECT rather than ASSERT because gtest fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(m_sim.start(error)) << error;
    }
    int Port(int index) { return m_sim.server(index).port(); }

private:
    stationsim::Simulator m_sim;
};

// Presses OK (answering the unchanged-settings question with OK) and waits for the
// dialog to end or for a message other than that question.
bool PressOkAndWait(CEditNASDlg& dialog, BoxRecorder& boxes)
{
    Click(&dialog, "1");
    // Returns true once the dialog hides, or once any recorded box has a text other than string
    // 521. Boxes with string 521 are skipped, because the recorder answers them with its default
    // OK and the check goes on. Returns false if the wait times out.
    return testsupport::WaitUntil([&] {
        if (dialog.isHidden())
            return true;
        for (const MsgBoxRequest& box : boxes.boxes) {
            if (box.text != LoadStr(521))
                return true;
        }
        return false;
    });
}

struct HostNameEditCase {
    const char* label;
    const char* sourceAddress; // the resolved address, or the name when it never resolved
    const char* typedAddress; // nullptr: the address field is left alone
    bool portChanged; // the server moved to the simulator's port from another one
    // True when exactly one box is expected, namely the unchanged-settings question.
    bool asked521;
    const char* hostName; // afterwards
    const char* displayLabel;
};

// gtest calls PrintTo to show a parameter in failure output, so a failing case is shown by its
// label.
void PrintTo(const HostNameEditCase& c, std::ostream* os)
{
    *os << c.label;
}

class EditByHostName : public ::testing::TestWithParam<HostNameEditCase> { };

} // namespace

// A server the user added by host name keeps that name while its address field is
// left alone, and is checked by it; an address typed in makes it a server known by
// address.
TEST_P(EditByHostName, KeepsTheNameWhileTheAddressIsLeftAlone)
{
    const HostNameEditCase& c = GetParam();
    BoxRecorder boxes;
    Stations stations({ "Quartz" });
    const int port = stations.Port(0);
    // In the port-changed case, the source starts on a different free port. Typing the simulator's
    // port then counts as an edit. In every other case, the source already points at the
    // simulator.
    const int sourcePort = c.portChanged ? testsupport::FreeTcpPort() : port;
    auto source = Record(QStringLiteral("Quartz"), QString::fromLatin1(c.sourceAddress), sourcePort, false);
    source->SetHostName(QStringLiteral("localhost"));
    source->addedType = kAddedByHostName;
    // Refreshed after the host name and added type are set, so the starting label is built from
    // "localhost".
    source->UpdateDisplayLabel();
    CEditNASDlg dialog(source.get(), { source.get() });
    dialog.show();
    if (c.typedAddress)
        TypeAddress(&dialog, "1603", QString::fromLatin1(c.typedAddress).split(QLatin1Char('.')));
    if (c.portChanged)
        Type(Control<QLineEdit>(&dialog, "1607"), QString::number(port));
    ASSERT_TRUE(PressOkAndWait(dialog, boxes));

    // On failure, prints the text of the last box to show why the dialog stayed open.
    ASSERT_EQ(dialog.result(), QDialog::Accepted)
        << (boxes.boxes.empty() ? "" : qPrintable(boxes.boxes.back().text));
    EXPECT_EQ(boxes.boxes.size(), c.asked521 ? 1u : 0u);
    std::unique_ptr<RemoteSite> edited = dialog.TakeRecord();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->HostName(), QString::fromLatin1(c.hostName));
    EXPECT_EQ(edited->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(edited->port.load(), port);
    EXPECT_EQ(edited->addedType.load(), int(kAddedByEdit));
    EXPECT_EQ(edited->DisplayLabel(), QString::fromLatin1(c.displayLabel));
}

// Any change to the port or the address skips the question. Only a typed address drops the host
// name, after which the label shows the address. The last lambda makes each case's label its test
// name.
INSTANTIATE_TEST_SUITE_P(Table, EditByHostName,
    ::testing::Values(HostNameEditCase { "NothingChanged", "127.0.0.1", nullptr, false, true, "localhost",
                          "Quartz(localhost)" },
        // Stored when the name did not resolve: the address field opens blank.
        HostNameEditCase {
            "NeverResolved", "localhost", nullptr, false, true, "localhost", "Quartz(localhost)" },
        HostNameEditCase {
            "OnlyThePortChanged", "127.0.0.1", nullptr, true, false, "localhost", "Quartz(localhost)" },
        HostNameEditCase { "AddressTyped", "127.0.0.2", "127.0.0.1", false, false, "", "Quartz(127.0.0.1)" }),
    [](const ::testing::TestParamInfo<HostNameEditCase>& info) { return std::string(info.param.label); });

// Found by the LAN search, a server is reached on the port it announced although the
// program chose it: the dialog shows that port, not "default", and keeps it.
TEST(EditDialog, PortTheSearchFoundIsShownAndKept)
{
    BoxRecorder boxes;
    Stations stations({ "Quartz", "Quartz-Moved" });
    // The record asks for the default port, yet comes from the search. The next checks show the
    // dialog treats its port like a typed one.
    auto source = Record(QStringLiteral("Quartz"), QStringLiteral("127.0.0.1"), stations.Port(0), true);
    source->addedType = kAddedFromSearch;
    {
        // This block destroys the first dialog before the second is created on the same source.
        CEditNASDlg dialog(source.get(), { source.get() });
        dialog.show();
        EXPECT_TRUE(Control<QCheckBox>(&dialog, "1605")->isChecked());
        EXPECT_TRUE(Control<QLineEdit>(&dialog, "1607")->isVisible());
        EXPECT_EQ(Control<QLineEdit>(&dialog, "1607")->text(), QString::number(stations.Port(0)));
        EXPECT_FALSE(Control<QLineEdit>(&dialog, "1606")->isVisible());
        ASSERT_TRUE(PressOkAndWait(dialog, boxes));
        ASSERT_EQ(dialog.result(), QDialog::Accepted)
            << (boxes.boxes.empty() ? "" : qPrintable(boxes.boxes.back().text));
        ASSERT_EQ(boxes.boxes.size(), 1u); // only the unchanged-settings question
        std::unique_ptr<RemoteSite> edited = dialog.TakeRecord();
        ASSERT_TRUE(edited);
        EXPECT_EQ(edited->port.load(), stations.Port(0));
        // Accepting the unchanged settings keeps the default-port flag at 1.
        EXPECT_EQ(edited->useDefaultPort.load(), 1);
        EXPECT_EQ(edited->ServerName(), QStringLiteral("Quartz"));
    }

    // Another port typed in is the user's own.
    boxes.boxes.clear();
    CEditNASDlg dialog(source.get(), { source.get() });
    dialog.show();
    Type(Control<QLineEdit>(&dialog, "1607"), QString::number(stations.Port(1)));
    ASSERT_TRUE(PressOkAndWait(dialog, boxes));
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // A changed port counts as an edit, so no question is asked.
    EXPECT_TRUE(boxes.boxes.empty());
    std::unique_ptr<RemoteSite> edited = dialog.TakeRecord();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->port.load(), stations.Port(1));
    EXPECT_EQ(edited->useDefaultPort.load(), 0);
    // The name now comes from the second simulator server, the one on the typed port.
    EXPECT_EQ(edited->ServerName(), QStringLiteral("Quartz-Moved"));
}

TEST(EditDialog, DuplicateOfAnotherServerShows517)
{
    BoxRecorder boxes;
    auto source = Record(QStringLiteral("Garnet"), QStringLiteral("10.0.0.5"), 8080, true);
    auto other = Record(QStringLiteral("Onyx"), QStringLiteral("10.0.0.6"), 8080, true);
    CEditNASDlg dialog(source.get(), { source.get(), other.get() });
    dialog.show();
    TypeAddress(&dialog, "1603", { "10", "0", "0", "6" });
    // Typing the other record's address, on the same default port 8080, matches that record. The
    // box appears before Click returns, with no wait in between.
    Click(&dialog, "1");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("The server 10.0.0.6 has already existed in Tarn."));
    EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::Question);
    // The duplicate box stops the OK path before any check starts, and the dialog stays open.
    EXPECT_FALSE(dialog.IsChecking());
    EXPECT_FALSE(dialog.isHidden());
}

TEST(EditDialog, LoginOn401AndCancelDuringCheck)
{
    BoxRecorder boxes;
    stationsim::Simulator sim;
    stationsim::ServerConfig config;
    config.user = "admin";
    config.password = "secret";
    const int index = sim.addServer(config);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    const int port = sim.server(index).port();
    auto source = Record(QStringLiteral("Garnet"), QStringLiteral("127.0.0.2"), port, false);
    CEditNASDlg dialog(source.get(), { source.get() });
    dialog.show();
    TypeAddress(&dialog, "1603", { "127", "0", "0", "1" });

    // After the login the server holds the request: Cancel must wait for the check.
    ModalScript login(QStringLiteral("1400"), [&](QDialog* box) {
        EXPECT_EQ(Control<QLabel>(box, "1015")->text(),
            QStringLiteral("Please input the user name and password in Garnet."));
        Type(Control<QLineEdit>(box, "1403"), QStringLiteral("admin"));
        Type(Control<QLineEdit>(box, "1404"), QStringLiteral("secret"));
        sim.server(index).setFault(stationsim::Endpoint::ServerName, stationsim::Fault::hang());
        Click(box, "1");
    });
    Click(&dialog, "1");
    // Exactly one held request means the retry with credentials reached the server.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sim.server(index).hangingCount() == 1; }));
    EXPECT_EQ(login.Seen(), 1);
    EXPECT_TRUE(dialog.IsChecking());
    EXPECT_FALSE(Control<QPushButton>(&dialog, "1")->isEnabled());
    Click(&dialog, "2");
    // Cancel ends the check at once, without waiting for the held request to finish.
    EXPECT_FALSE(dialog.IsChecking());
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ConfirmPasswdDialog, PromptPresetAndResults)
{
    // No server name is set, so the prompt falls back to the address.
    RemoteSite record;
    record.SetAddress(QStringLiteral("10.9.8.7"));
    record.SetUserName(QStringLiteral("guest"));
    CConfirmPasswdDlg dialog(&record);
    dialog.show();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("1400"));
    // Without a server name the prompt names the address.
    EXPECT_EQ(Control<QLabel>(&dialog, "1015")->text(),
        QStringLiteral("Please input the user name and password in 10.9.8.7."));
    // The user name is preset from the record. The password starts empty and masked, and
    // remembering it starts unchecked.
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1403")->text(), QStringLiteral("guest"));
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1404")->text().isEmpty());
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1404")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Control<QCheckBox>(&dialog, "1405")->isChecked());

    Type(Control<QLineEdit>(&dialog, "1404"), QStringLiteral("pw"));
    // The dialog was opened with show(), not exec(), so clicking OK sets the result before Click
    // returns.
    Click(&dialog, "1");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.UserName(), QStringLiteral("guest"));
    EXPECT_EQ(dialog.Password(), QStringLiteral("pw"));
    EXPECT_FALSE(dialog.RememberPassword());
}

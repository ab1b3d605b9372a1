// The edit-server dialog and the login dialog on their own.
#include "DialogTestSupport.h"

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
    CEditNASDlg dialog(source.get(), { source.get() });
    dialog.show();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("1600"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit NAS Settings"));
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1604")->text(), QStringLiteral("Garnet"));
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1604")->isEnabled());
    EXPECT_EQ(Control<IpAddressEdit>(&dialog, "1603")->AddressText(), QStringLiteral("10.0.7.42"));
    EXPECT_TRUE(Control<QCheckBox>(&dialog, "1605")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1607")->text(), QStringLiteral("6123"));
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1607")->isVisible());
    EXPECT_FALSE(Control<QLineEdit>(&dialog, "1606")->isVisible());

    // Default port: the box is clear and "default" shows.
    auto byDefault = Record(QStringLiteral("Onyx"), QStringLiteral("nas.example"), 8080, true);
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
    EXPECT_EQ(port->text(), QStringLiteral("9999"));
    Type(port, QString());
    EXPECT_FALSE(Control<QPushButton>(&dialog, "1")->isEnabled());
}

TEST(EditDialog, UnchangedSettingsAskFirst)
{
    BoxRecorder boxes;
    stationsim::Simulator sim;
    stationsim::ServerConfig config;
    config.name = "Garnet-Renamed";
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
    Click(&dialog, "1");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("The settings are not changed. Do you want to continue?"));
    EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_FALSE(dialog.IsChecking());
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1")->isEnabled());
    EXPECT_TRUE(sim.server(index).requestLog().empty());

    // OK on the question: the check runs like for any edit (the source itself is no
    // duplicate).
    boxes.answer = kAnswerOk;
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.isHidden(); }));
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::unique_ptr<RemoteSite> edited = dialog.TakeRecord();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->addedType.load(), int(kAddedByEdit));
    EXPECT_EQ(edited->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(edited->port.load(), port);
    EXPECT_EQ(edited->useDefaultPort.load(), 0);
    EXPECT_TRUE(edited->UserName().isEmpty());
    EXPECT_TRUE(edited->Password().isEmpty());
    EXPECT_TRUE(edited->HostName().isEmpty());
    EXPECT_EQ(edited->ServerName(), QStringLiteral("Garnet-Renamed"));
    EXPECT_EQ(edited->DisplayLabel(), QStringLiteral("Garnet-Renamed(127.0.0.1)"));
    // The draft never holds the source's share connection.
    EXPECT_EQ(edited->shareConnectionResult.load(), -1);
    EXPECT_EQ(source->shareConnectionResult.load(), 0);
    source->shareConnectionResult = -1;
}

TEST(EditDialog, DuplicateOfAnotherServerShows517)
{
    BoxRecorder boxes;
    auto source = Record(QStringLiteral("Garnet"), QStringLiteral("10.0.0.5"), 8080, true);
    auto other = Record(QStringLiteral("Onyx"), QStringLiteral("10.0.0.6"), 8080, true);
    CEditNASDlg dialog(source.get(), { source.get(), other.get() });
    dialog.show();
    TypeAddress(&dialog, "1603", { "10", "0", "0", "6" });
    Click(&dialog, "1");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("The server 10.0.0.6 has already existed in Tarn."));
    EXPECT_EQ(boxes.boxes[0].icon, MsgIcon::Question);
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
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sim.server(index).hangingCount() == 1; }));
    EXPECT_EQ(login.Seen(), 1);
    EXPECT_TRUE(dialog.IsChecking());
    EXPECT_FALSE(Control<QPushButton>(&dialog, "1")->isEnabled());
    Click(&dialog, "2");
    EXPECT_FALSE(dialog.IsChecking());
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ConfirmPasswdDialog, PromptPresetAndResults)
{
    RemoteSite record;
    record.SetAddress(QStringLiteral("10.9.8.7"));
    record.SetUserName(QStringLiteral("guest"));
    CConfirmPasswdDlg dialog(&record);
    dialog.show();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("1400"));
    // Without a server name the prompt names the address.
    EXPECT_EQ(Control<QLabel>(&dialog, "1015")->text(),
        QStringLiteral("Please input the user name and password in 10.9.8.7."));
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1403")->text(), QStringLiteral("guest"));
    EXPECT_TRUE(Control<QLineEdit>(&dialog, "1404")->text().isEmpty());
    EXPECT_EQ(Control<QLineEdit>(&dialog, "1404")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Control<QCheckBox>(&dialog, "1405")->isChecked());

    Type(Control<QLineEdit>(&dialog, "1404"), QStringLiteral("pw"));
    Click(&dialog, "1");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.UserName(), QStringLiteral("guest"));
    EXPECT_EQ(dialog.Password(), QStringLiteral("pw"));
    EXPECT_FALSE(dialog.RememberPassword());
}

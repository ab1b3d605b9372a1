// Server dialog cases that need the program's fixed ports: the LAN search on 8097
// (program and simulator share it), and the fallback from 8080 to 6000 and 80. These
// tests run one at a time (RUN_SERIAL), inside the private network namespace.
#include "DialogTestSupport.h"

#include "servers/AddNASDlg.h"
#include "servers/EditNASDlg.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

using namespace dlgtest;

namespace {

const QString kBroadcast = QStringLiteral("127.255.255.255");

// A simulator server on 127.0.0.1:6000, or a reason why there is none.
bool StartOn6000(stationsim::Simulator& sim, const std::string& name, std::string& error)
{
    stationsim::ServerConfig config;
    config.name = name;
    config.port = 6000;
    if (sim.addServer(config, &error) < 0)
        return false;
    return sim.start(error);
}

} // namespace

TEST(ServerDialogsFixedPorts, ServersFoundOnTheLanAreListed)
{
    stationsim::SimulatorOptions options;
    options.discovery = true;
    options.discoveryPort = 8097;
    options.broadcastAddress = "127.255.255.255";
    stationsim::Simulator sim(options);
    stationsim::ServerConfig garnet;
    garnet.name = "Garnet";
    garnet.address = "127.0.0.2";
    garnet.configured = true;
    garnet.announceConfigured = true; // the announcement says so
    stationsim::ServerConfig onyx;
    onyx.name = "Onyx";
    onyx.address = "127.0.0.3";
    onyx.configured = false;
    onyx.announceConfigured = false; // only a status request tells
    stationsim::ServerConfig known;
    known.name = "Known";
    known.address = "127.0.0.4";
    ASSERT_GE(sim.addServer(garnet), 0);
    ASSERT_GE(sim.addServer(onyx), 0);
    ASSERT_GE(sim.addServer(known), 0);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    const int garnetPort = sim.server(0).port();

    // A server already in the list is not offered again.
    RemoteSite existing;
    existing.SetAddress(QStringLiteral("127.0.0.4"));
    existing.port = sim.server(2).port();

    BoxRecorder boxes;
    CAddNASDlg dialog({ &existing }, kBroadcast, 8097);
    dialog.show();
    auto* list = Control<QTreeWidget>(&dialog, "1014");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return list->topLevelItemCount() == 2; }));
    QTest::qWait(200); // a third row would have arrived by now
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_TRUE(boxes.boxes.empty());

    std::map<QString, QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        rows[item->text(0)] = QStringList { item->text(1), item->text(2) };
    }
    EXPECT_EQ(rows[QStringLiteral("Garnet")], QStringList({ "127.0.0.2", "Configured" }));
    EXPECT_EQ(rows[QStringLiteral("Onyx")], QStringList({ "127.0.0.3", "Not Configured" }));

    // The first server found switched the dialog to the search row and selected it.
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1012")->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1012")->isChecked());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_FALSE(Control<IpAddressEdit>(&dialog, "501")->isEnabled());
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first(), list->topLevelItem(0));

    // Double-clicking Garnet adds it, on the port its announcement gave.
    QTreeWidgetItem* garnetRow = list->findItems(QStringLiteral("Garnet"), Qt::MatchExactly).value(0);
    ASSERT_NE(garnetRow, nullptr);
    list->setCurrentItem(garnetRow);
    const QRect cell = list->visualItemRect(garnetRow);
    // A double click as the window system delivers it: a click, then a second press
    // that comes as a double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.isHidden(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::unique_ptr<RemoteSite> record = dialog.TakeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Address(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(record->port.load(), garnetPort);
    EXPECT_EQ(record->addedType.load(), int(kAddedFromSearch));
    EXPECT_EQ(record->useDefaultPort.load(), 1);
    EXPECT_EQ(record->ServerName(), QStringLiteral("Garnet"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ServerDialogsFixedPorts, AddFallsBackTo6000WithoutMessage)
{
    stationsim::Simulator sim;
    std::string error;
    if (!StartOn6000(sim, "Garnet", error))
        GTEST_SKIP() << "port 6000 of 127.0.0.1 is not available here: " << error;

    BoxRecorder boxes;
    CAddNASDlg dialog({}, kBroadcast, FreeUdpPort());
    dialog.show();
    TypeAddress(&dialog, "501", { "127", "0", "0", "1" }); // default port 8080: nothing there
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.isHidden(); }));

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.boxes.empty());
    std::unique_ptr<RemoteSite> record = dialog.TakeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->port.load(), 6000);
    EXPECT_EQ(record->useDefaultPort.load(), 1);
    EXPECT_EQ(record->ServerName(), QStringLiteral("Garnet"));
}

TEST(ServerDialogsFixedPorts, EditFallsBackTo6000WithoutMessage)
{
    stationsim::Simulator sim;
    std::string error;
    if (!StartOn6000(sim, "Onyx", error))
        GTEST_SKIP() << "port 6000 of 127.0.0.1 is not available here: " << error;

    BoxRecorder boxes;
    RemoteSite source;
    source.SetAddress(QStringLiteral("127.0.0.9"));
    source.port = 8080;
    CEditNASDlg dialog(&source, { &source });
    dialog.show();
    TypeAddress(&dialog, "1603", { "127", "0", "0", "1" });
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.isHidden(); }));

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.boxes.empty());
    std::unique_ptr<RemoteSite> record = dialog.TakeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->port.load(), 6000);
    EXPECT_EQ(record->ServerName(), QStringLiteral("Onyx"));
}

TEST(ServerDialogsFixedPorts, DefaultPortTriesEveryPortBeforeShowing518)
{
    // Nothing answers on 8080, 6000 or 80 of 127.0.0.1 in the test namespace.
    BoxRecorder boxes;
    CAddNASDlg dialog({}, kBroadcast, FreeUdpPort());
    dialog.show();
    TypeAddress(&dialog, "501", { "127", "0", "0", "1" });
    Click(&dialog, "1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !boxes.boxes.empty(); }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
        QStringLiteral("Connecting to 127.0.0.1 failed(error code = 12029). Please check the settings."));
    std::unique_ptr<RemoteSite> record = dialog.TakeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->port.load(), 80); // the last port tried
}

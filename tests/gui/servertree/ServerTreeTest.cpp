// The server list tree against the station simulator: entries that follow the
// servers' states, adding and removing servers, the questions the rest of the
// program asks, keys, menus and tool tips.
#include "TreeFixture.h"

#include "base/StringFormat.h"
#include "resources/Resources.h"
#include "servers/ServerTreeState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <string>

using namespace treetest;
using stationsim::Endpoint;
using stationsim::Fault;

namespace {

QStringList ChildTexts(const QTreeWidgetItem* entry)
{
    QStringList texts;
    for (int i = 0; i < entry->childCount(); ++i)
        texts << entry->child(i)->text(0);
    return texts;
}

QList<int> ChildIcons(const QTreeWidgetItem* entry)
{
    QList<int> icons;
    for (int i = 0; i < entry->childCount(); ++i)
        icons << CNasSvrView::IconIdOf(entry->child(i));
    return icons;
}

// The actions of a menu as "command:text", separators as "-".
QStringList MenuItems(const QMenu* menu)
{
    QStringList items;
    if (!menu)
        return items;
    for (const QAction* action : menu->actions())
        items << (action->isSeparator()
                ? QStringLiteral("-")
                : QStringLiteral("%1:%2").arg(action->data().toInt()).arg(action->text()));
    return items;
}

QPoint LabelPoint(const CNasSvrView& view, QTreeWidgetItem* entry)
{
    const QRect rect = view.visualItemRect(entry);
    return QPoint(rect.left() + 4, rect.center().y());
}

} // namespace

TEST_F(TreeTest, RootEntryIsSelectedAtCreation)
{
    QTreeWidgetItem* root = m_view->RootEntry();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("Tarn"));
    EXPECT_EQ(CNasSvrView::IconIdOf(root), 128);
    EXPECT_EQ(m_view->currentItem(), root);
    EXPECT_TRUE(m_view->SelectNewEntries());
    EXPECT_EQ(m_view->GetCurrentServer(), nullptr);
    EXPECT_EQ(m_view->GetCurrentListType(), -8);
}

// Standby: the three task-list entries with their workers; the selected server's
// run list is shown. Switched off: the connecting frames, the lists go (their
// workers are freed on their end notices), then disconnected.
TEST_F(TreeTest, EntriesFollowTheServersState)
{
    // After the first four back-to-back probes, one every 300 ms: time enough to
    // look at the connecting state between two failures.
    m_timing.visibleTickMs = 300;
    m_view->Monitor().SetQueryTiming(m_timing);
    stationsim::ServerHandle server = AddStation("Garnet");
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_NE(site, nullptr);
    QTreeWidgetItem* entry = Entry(site);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(0), QStringLiteral("Garnet(127.0.0.1)"));
    EXPECT_EQ(CNasSvrView::IconIdOf(entry), 157);
    EXPECT_EQ(m_view->currentItem(), entry); // the first server added is selected

    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    EXPECT_EQ(CNasSvrView::IconIdOf(entry), 156);
    EXPECT_EQ(ChildTexts(entry),
        (QStringList {
            QStringLiteral("Run List"), QStringLiteral("Pause List"), QStringLiteral("Finish List") }));
    EXPECT_EQ(ChildIcons(entry), (QList<int> { 171, 173, 172 }));
    EXPECT_TRUE(entry->isExpanded());
    ASSERT_EQ(m_view->Workers().size(), 3);
    const QList<int> listTypes { 1, 2, 4 };
    for (int i = 0; i < 3; ++i) {
        CJobWorker* worker = CNasSvrView::WorkerOf(entry->child(i));
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->ListType(), listTypes[i]);
        EXPECT_EQ(worker->VersionClass(), 1);
        EXPECT_EQ(worker->ServerNumber(), 0);
        EXPECT_TRUE(worker->IsActive());
        EXPECT_TRUE(worker->IsRunning());
        EXPECT_EQ(worker->IsShown(), i == 0);
    }
    EXPECT_EQ(m_jobView->ShownWorker(), CNasSvrView::WorkerOf(entry->child(0)));
    EXPECT_EQ(m_jobView->ListType(), 1);
    EXPECT_EQ(m_view->FindListWorker(entry, 2), CNasSvrView::WorkerOf(entry->child(1)));
    EXPECT_EQ(m_view->FindListWorker(entry->child(0), 2), nullptr);
    // The shown run list fills the task list view.
    EXPECT_TRUE(WaitFor(
        [&] { return m_jobView->GetRowCount() > 0 || server.tasks(stationsim::ListKind::Run).empty(); }));

    ASSERT_TRUE(WaitFor([&] { return site->probeCounter.load() >= 4; }));
    ASSERT_TRUE(server.switchOff());
    ASSERT_TRUE(WaitFor([&] { return site->failureCount.load() >= 1 && site->failureCount.load() <= 3; }));
    m_view->UpdateServerStates();
    EXPECT_EQ(entry->childCount(), 0);
    EXPECT_EQ(m_jobView->ShownWorker(), nullptr);
    EXPECT_EQ(m_jobView->ListType(), -8);
    const int first = CNasSvrView::IconIdOf(entry);
    EXPECT_GE(first, 157);
    EXPECT_LE(first, 160);
    // Each display pass moves the view's frame on by one.
    m_view->UpdateServerStates();
    const int second = CNasSvrView::IconIdOf(entry);
    EXPECT_EQ(second, 157 + (first - 157 + 1) % 4);
    EXPECT_EQ(m_view->ToolTipText(entry), QStringLiteral("Garnet : Connecting"));

    // Stopped workers are freed when their threads' end notices arrive.
    EXPECT_TRUE(WaitFor([&] { return m_workersDestroyed == 3; }));
    EXPECT_TRUE(m_view->Workers().isEmpty());

    ASSERT_TRUE(DisplayUntil([&] { return site->failureCount.load() >= 4; }));
    m_view->UpdateServerStates();
    EXPECT_EQ(CNasSvrView::IconIdOf(entry), 152);
    EXPECT_EQ(m_view->ToolTipText(entry), QStringLiteral("Garnet : Disconnected"));

    // Back on: standby with fresh lists and workers.
    ASSERT_TRUE(server.switchOn());
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    EXPECT_EQ(m_view->Workers().size(), 3);
}

// Many servers available at once get their lists a few at a time, in the tree's
// order, the rest from the event loop; a server removed while it waits gets none,
// and in the end every remaining server has its three lists and workers.
TEST_F(TreeTest, ManyAvailableServersGetTheirListsAFewAtATime)
{
    constexpr int kServers = 20;
    QList<RemoteSite*> sites;
    for (int i = 0; i < kServers; ++i) {
        const std::string name = "Quartz" + std::to_string(i);
        sites << Watch(AddStation(name), Q(name));
        ASSERT_NE(sites.back(), nullptr);
    }
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(sites.begin(), sites.end(),
            [](const RemoteSite* site) { return servertree::StateHasTaskLists(servertree::StateOf(*site)); });
    }));

    m_view->UpdateServerStates();
    QList<bool> listed;
    for (QTreeWidgetItem* entry : m_view->ServerEntries())
        listed << (entry->childCount() == 3);
    ASSERT_EQ(listed.size(), kServers);
    const int firstGo = static_cast<int>(listed.indexOf(false));
    ASSERT_GT(firstGo, 0);
    ASSERT_LT(firstGo, kServers);
    // The first ones in the tree, and nothing after them.
    EXPECT_FALSE(listed.mid(firstGo).contains(true));
    EXPECT_EQ(m_view->Workers().size(), firstGo * 3);

    // Removed while waiting: one that has its lists, one still waiting for them.
    RemoteSite* withLists = CNasSvrView::RecordOf(m_view->ServerEntries().at(0));
    RemoteSite* waiting = CNasSvrView::RecordOf(m_view->ServerEntries().at(kServers - 1));
    m_view->RemoveServer(withLists);
    m_view->RemoveServer(waiting);

    ASSERT_TRUE(WaitFor([&] {
        const QList<QTreeWidgetItem*> entries = m_view->ServerEntries();
        return std::all_of(
            entries.begin(), entries.end(), [](QTreeWidgetItem* e) { return e->childCount() == 3; });
    }));
    const QList<QTreeWidgetItem*> entries = m_view->ServerEntries();
    EXPECT_EQ(entries.size(), kServers - 2);
    // The removed server's workers end and are freed; every worker left belongs to
    // a list entry of a server still in the tree.
    EXPECT_TRUE(WaitFor([&] { return m_workersDestroyed == 3; }));
    QList<CJobWorker*> listedWorkers;
    for (QTreeWidgetItem* entry : entries) {
        for (int i = 0; i < entry->childCount(); ++i)
            listedWorkers << CNasSvrView::WorkerOf(entry->child(i));
    }
    EXPECT_FALSE(listedWorkers.contains(nullptr));
    QList<CJobWorker*> workers = m_view->Workers();
    std::sort(workers.begin(), workers.end());
    std::sort(listedWorkers.begin(), listedWorkers.end());
    EXPECT_EQ(workers, listedWorkers);
}

TEST_F(TreeTest, ServerThatDoesNotAnswerItsVersionKeepsConnectingWithoutLists)
{
    stationsim::ServerConfig config;
    config.version = "none";
    stationsim::ServerHandle server = AddStation("Shale", config);
    RemoteSite* site = Watch(server, QStringLiteral("Shale"));
    ASSERT_TRUE(WaitFor([&] { return CountRequests(server, Endpoint::GetDsVer) >= 3; }));
    // Added showing the first frame, it still turns through all four.
    QList<int> frames;
    for (int i = 0; i < 5; ++i) {
        m_view->UpdateServerStates();
        frames << CNasSvrView::IconIdOf(Entry(site));
    }
    EXPECT_EQ(frames, (QList<int> { 157, 158, 159, 160, 157 }));
    EXPECT_EQ(Entry(site)->childCount(), 0);
    EXPECT_EQ(site->GetStatusStringId(), 157);
    EXPECT_TRUE(m_view->Workers().isEmpty());
}

// Every connecting entry turns through the four frames, one frame per display
// pass, all in step, however many servers are connecting at once.
TEST_F(TreeTest, ConnectingFramesMoveOncePerPassWhateverTheNumberOfServers)
{
    stationsim::ServerConfig config;
    config.version = "none"; // never answers its version: connecting for good
    QList<RemoteSite*> sites;
    for (const char* name : { "Shale", "Slate", "Chalk", "Flint" }) {
        stationsim::ServerHandle server = AddStation(name, config);
        sites << Watch(server, QString::fromLatin1(name));
        ASSERT_NE(sites.back(), nullptr);
        ASSERT_EQ(sites.back()->GetStatusStringId(), 157);
    }

    // Frames of the four entries, pass by pass.
    QList<QList<int>> seen;
    for (int pass = 0; pass < 6; ++pass) {
        m_view->UpdateServerStates();
        QList<int> frames;
        for (RemoteSite* site : sites)
            frames << CNasSvrView::IconIdOf(Entry(site));
        seen << frames;
    }
    const int start = seen.first().first() - 157;
    QList<QList<int>> expected;
    for (int pass = 0; pass < 6; ++pass)
        expected << QList<int>(sites.size(), 157 + (start + pass) % 4);
    EXPECT_EQ(seen, expected);
}

// Adding a server of the same address and port: the same name drops the new
// record; another name renames the existing entry. Nothing is added either way.
TEST_F(TreeTest, DuplicateAddressAndPortAddsNothing)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_NE(site, nullptr);
    // The query thread has learnt the server's own name by then; it does not ask again.
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));

    int destroyed = 0;
    EXPECT_EQ(
        m_view->AddServer(
            RecordFor(server, QStringLiteral("Garnet"), std::make_unique<CountedSite>(&destroyed)), true),
        nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(
        LogLines(QStringLiteral("The NAS(Garnet:127.0.0.1) user added has existed in NASView."), 'W'), 1);

    // Line feeds around the new name are dropped before anything is compared.
    EXPECT_EQ(m_view->AddServer(
                  RecordFor(server, QStringLiteral("\nAttic\n\n"), std::make_unique<CountedSite>(&destroyed)),
                  true),
        nullptr);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(
        LogLines(
            QStringLiteral("The IP of the NAS(Attic:127.0.0.1) user added has existed in NASView."), 'W'),
        1);
    EXPECT_EQ(site->ServerName(), QStringLiteral("Attic"));
    EXPECT_EQ(Entry(site)->text(0), QStringLiteral("Attic"));
    EXPECT_EQ(m_view->ServerEntries().size(), 1);
    EXPECT_EQ(m_view->ServerCount(), 1);
    EXPECT_EQ(m_view->ArgumentBlocks().size(), 1);
    EXPECT_FALSE(m_profile->HasValue(QStringLiteral("NASView"), QStringLiteral("AddedNASCount")));

    // The renamed entry can still be removed.
    m_answer = [](const MsgBoxRequest&) { return kAnswerOk; };
    m_view->RemoveServerCommand();
    EXPECT_TRUE(m_view->ServerEntries().isEmpty());
    EXPECT_EQ(BoxesWithText(QStringLiteral("Tarn will remove Attic. Do you want to continue?")).size(), 1u);
}

TEST_F(TreeTest, AddedServerIsSavedWithTheCount)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    m_view->PostAddServer(RecordFor(server, QStringLiteral("Garnet")), true);
    EXPECT_TRUE(m_view->ServerEntries().isEmpty()); // posted: added from the event loop
    ASSERT_TRUE(WaitFor([&] { return m_view->ServerEntries().size() == 1; }));
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), -1), 1);
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("SvrName")),
        QStringLiteral("Garnet"));
    EXPECT_EQ(
        m_profile->GetProfileInt(QStringLiteral("NASView\\0"), QStringLiteral("SockPort"), 0), server.port());
}

struct CurrentCase {
    const char* name;
    int servers;
    int select; // -1 root, 0.. server entry, 10 + i: first task-list entry i of the first server
    int expectedServer; // index of the expected record, -1 none
    int expectedListType;
};

void PrintTo(const CurrentCase& c, std::ostream* os)
{
    *os << c.name;
}

class CurrentServerTest : public TreeTest, public ::testing::WithParamInterface<CurrentCase> { };

TEST_P(CurrentServerTest, FollowsTheSelection)
{
    const CurrentCase& c = GetParam();
    std::vector<RemoteSite*> sites;
    for (int i = 0; i < c.servers; ++i) {
        const std::string name = "S" + std::to_string(i);
        sites.push_back(Watch(AddStation(name), Q(name)));
    }
    if (c.select >= 10) {
        ASSERT_TRUE(DisplayUntil([&] { return ListsShown(sites[0]); }));
    }

    QTreeWidgetItem* selected = m_view->RootEntry();
    if (c.select >= 10)
        selected = Entry(sites[0])->child(c.select - 10);
    else if (c.select >= 0)
        selected = Entry(sites[c.select]);
    m_view->setCurrentItem(selected);

    RemoteSite* expected = c.expectedServer < 0 ? nullptr : sites[c.expectedServer];
    EXPECT_EQ(m_view->GetCurrentServer(), expected);
    EXPECT_EQ(m_view->GetCurrentServerEntry(), expected ? Entry(expected) : nullptr);
    EXPECT_EQ(m_view->GetCurrentListType(), c.expectedListType);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurrentServerTest,
    ::testing::Values(CurrentCase { "NoServer", 0, -1, -1, -8 },
        CurrentCase { "OneServerRootSelected", 1, -1, 0, 1 },
        CurrentCase { "TwoServersRootSelected", 2, -1, 0, 1 },
        CurrentCase { "TwoServersSecondSelected", 2, 1, 1, 1 },
        CurrentCase { "PauseListSelected", 2, 11, 0, 2 }, CurrentCase { "FinishListSelected", 2, 12, 0, 4 }),
    [](const ::testing::TestParamInfo<CurrentCase>& info) { return std::string(info.param.name); });

TEST_F(TreeTest, NewEntriesAreSelectedOnlyWhileTheRootIs)
{
    RemoteSite* a = Watch(AddStation("A"), QStringLiteral("A"));
    EXPECT_EQ(m_view->currentItem(), Entry(a));
    EXPECT_FALSE(m_view->SelectNewEntries());
    RemoteSite* b = Watch(AddStation("B"), QStringLiteral("B"));
    EXPECT_EQ(m_view->currentItem(), Entry(a)); // a server is chosen: the new one stays aside

    // The root with two servers: the next one added is selected.
    m_view->setCurrentItem(m_view->RootEntry());
    EXPECT_TRUE(m_view->SelectNewEntries());
    RemoteSite* c = Watch(AddStation("C"), QStringLiteral("C"));
    EXPECT_EQ(m_view->currentItem(), Entry(c));
    Q_UNUSED(b);

    // With a single server the root does not ask for new entries to be selected.
    m_view->RemoveServer(b);
    m_view->RemoveServer(c);
    ASSERT_EQ(m_view->ServerCount(), 1);
    m_view->setCurrentItem(m_view->RootEntry());
    EXPECT_FALSE(m_view->SelectNewEntries());
}

TEST_F(TreeTest, F5OnAListEntryRefreshesItsServer)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    // Held in its next status probe, the server stays connecting after the refresh.
    server.setFault(Endpoint::ConfigGet, Fault::hang());
    ASSERT_TRUE(WaitFor([&] { return server.hangingCount() == 1; }));
    QTreeWidgetItem* pause = Entry(site)->child(1);
    m_view->setCurrentItem(pause);
    EXPECT_EQ(m_jobView->ListType(), 2);

    QTest::keyClick(m_view.get(), Qt::Key_F5);
    EXPECT_EQ(site->failureCount.load(), 1u);
    EXPECT_EQ(site->statusFlags.load(), uint32_t(kSiteNotEnabled));
    EXPECT_EQ(m_view->currentItem(), pause);
    m_view->UpdateServerStates();
    EXPECT_EQ(Entry(site)->childCount(), 0);
    EXPECT_EQ(m_view->currentItem(), Entry(site)); // the selection moved up to the server
    EXPECT_EQ(m_jobView->ShownWorker(), nullptr);

    // The next answered probe brings the lists back.
    server.clearFaults();
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
}

TEST_F(TreeTest, F5OnTheRootReloadsTheStoredList)
{
    stationsim::ServerHandle a = AddStation("A");
    stationsim::ServerHandle b = AddStation("B");
    m_view->AddServer(RecordFor(a, QStringLiteral("A")), true);
    m_view->AddServer(RecordFor(b, QStringLiteral("B")), true);
    ASSERT_EQ(m_view->ServerCount(), 2);
    m_view->setCurrentItem(m_view->RootEntry());

    QTest::keyClick(m_view.get(), Qt::Key_F5);
    const QList<QTreeWidgetItem*> servers = m_view->ServerEntries();
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(CNasSvrView::RecordOf(servers[0])->ServerName(), QStringLiteral("A"));
    EXPECT_EQ(CNasSvrView::RecordOf(servers[1])->ServerName(), QStringLiteral("B"));
    EXPECT_EQ(m_view->ServerCount(), 2);
    EXPECT_TRUE(m_view->IsDisplayTimerActive());
    EXPECT_TRUE(m_boxes.empty()); // servers are listed: no prompt
    // The records of before go once their threads have ended.
    EXPECT_TRUE(WaitFor([&] { return m_view->Records().size() == 2; }));
}

TEST_F(TreeTest, F5WithAModifierReloadsAsWell)
{
    stationsim::ServerHandle a = AddStation("A");
    m_view->AddServer(RecordFor(a, QStringLiteral("A")), true);
    ASSERT_EQ(m_view->ServerCount(), 1);
    constexpr int kMarkRole = Qt::UserRole + 77;
    for (const Qt::KeyboardModifiers modifiers :
        { Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
            Qt::KeyboardModifiers(Qt::AltModifier), Qt::ControlModifier | Qt::ShiftModifier }) {
        SCOPED_TRACE(static_cast<int>(modifiers));
        // A reload replaces every server entry: the mark goes with the old one.
        ASSERT_EQ(m_view->ServerEntries().size(), 1);
        m_view->ServerEntries().first()->setData(0, kMarkRole, true);
        m_view->setCurrentItem(m_view->RootEntry());
        QTest::keyClick(m_view.get(), Qt::Key_F5, modifiers);
        ASSERT_EQ(m_view->ServerEntries().size(), 1);
        EXPECT_FALSE(m_view->ServerEntries().first()->data(0, kMarkRole).toBool());
    }
}

TEST_F(TreeTest, RemovingTheLastServerSelectsTheRoot)
{
    RemoteSite* a = Watch(AddStation("A"), QStringLiteral("A"));
    RemoteSite* b = Watch(AddStation("B"), QStringLiteral("B"));
    m_view->SaveServers(nullptr, true);
    m_view->setCurrentItem(Entry(b));

    m_answer = [](const MsgBoxRequest&) { return kAnswerCancel; };
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("Tarn will remove B. Do you want to continue?"));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(m_view->ServerEntries().size(), 2);

    m_answer = [](const MsgBoxRequest&) { return kAnswerOk; };
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    EXPECT_EQ(m_view->ServerEntries().size(), 1);
    EXPECT_EQ(m_view->currentItem(), Entry(a));
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), -1), 1);

    m_view->RemoveServerCommand();
    EXPECT_TRUE(m_view->ServerEntries().isEmpty());
    EXPECT_EQ(m_view->ServerCount(), 0);
    EXPECT_EQ(m_view->currentItem(), m_view->RootEntry());
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), -1), 0);
    // The stale sections stay.
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\1"), QStringLiteral("SvrName")),
        QStringLiteral("B"));
    EXPECT_TRUE(WaitFor([&] { return m_view->Records().isEmpty(); }));

    // Nothing left: Remove has nothing to ask about.
    m_view->RemoveServerCommand();
    EXPECT_EQ(m_boxes.size(), 3u);
}

// Removing a server whose query thread and workers hang in requests: nothing is
// freed until each thread's end message has arrived; then everything is.
TEST_F(TreeTest, RemovingAServerWhoseThreadsHangFreesEverythingAfterTheirEnd)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    int destroyed = 0;
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"), std::make_unique<CountedSite>(&destroyed));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    server.setFault(Endpoint::Any, Fault::hang());
    for (int i = 0; i < 3; ++i)
        CNasSvrView::WorkerOf(Entry(site)->child(i))->WakeNow();
    ASSERT_TRUE(WaitFor([&] { return server.hangingCount() >= 4; })); // the status probe and three lists

    m_view->RemoveServer(site);
    // Told to stop and aborted, but still there: only their end messages free them.
    EXPECT_TRUE(m_view->ServerEntries().isEmpty());
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(m_workersDestroyed, 0);
    EXPECT_EQ(m_view->Workers().size(), 3);
    EXPECT_TRUE(m_view->Records().contains(site));
    EXPECT_EQ(m_jobView->ShownWorker(), nullptr);

    ASSERT_TRUE(WaitFor([&] { return destroyed == 1 && m_workersDestroyed == 3; }));
    EXPECT_TRUE(m_view->Workers().isEmpty());
    EXPECT_TRUE(m_view->Records().isEmpty());
    EXPECT_TRUE(m_view->ArgumentBlocks().isEmpty());
    server.clearFaults();
}

TEST_F(TreeTest, NoServerPromptOffersTheAddDialog)
{
    int dialogs = 0;
    ModalScript script(QStringLiteral("500"), [&](QDialog* dialog) {
        ++dialogs;
        dialog->reject();
    });
    m_view->SetDiscovery(QStringLiteral("127.255.255.255"), FreeUdpPort());

    m_answer = [](const MsgBoxRequest&) { return kAnswerCancel; };
    m_view->Start();
    ASSERT_TRUE(WaitFor([&] { return !m_boxes.empty(); }));
    EXPECT_EQ(m_boxes[0].text,
        QStringLiteral("Tarn does not set any server to control. Do you want to add one now?"));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::OkCancel);
    Spin(100);
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(m_view->IsDisplayTimerActive());

    m_answer = [](const MsgBoxRequest&) { return kAnswerOk; };
    m_view->OnCommand(CNasSvrView::kCmdNoServerPrompt);
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(m_view->ServerEntries().isEmpty());

    // With a server listed there is no prompt.
    Watch(AddStation("Garnet"), QStringLiteral("Garnet"));
    m_view->OnCommand(CNasSvrView::kCmdNoServerPrompt);
    EXPECT_EQ(m_boxes.size(), 2u);
}

TEST_F(TreeTest, ToolTipNamesTheServerAndItsState)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    QTreeWidgetItem* entry = Entry(site);
    EXPECT_EQ(m_view->ToolTipText(entry), QStringLiteral("Garnet : Standby"));
    EXPECT_EQ(m_view->ToolTipText(entry->child(2)), QStringLiteral("Garnet : Standby"));
    EXPECT_EQ(m_view->ToolTipText(m_view->RootEntry()), QString());

    // Shown over the server entry's label, not over the root.
    QHelpEvent over(QEvent::ToolTip, LabelPoint(*m_view, entry),
        m_view->viewport()->mapToGlobal(LabelPoint(*m_view, entry)));
    QApplication::sendEvent(m_view->viewport(), &over);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Garnet : Standby"));
    QHelpEvent root(QEvent::ToolTip, LabelPoint(*m_view, m_view->RootEntry()),
        m_view->viewport()->mapToGlobal(LabelPoint(*m_view, m_view->RootEntry())));
    QApplication::sendEvent(m_view->viewport(), &root);
    EXPECT_TRUE(WaitFor([] { return QToolTip::text().isEmpty(); }));

    // A long name is cut at 80 characters.
    site->SetServerName(QString(100, QLatin1Char('x')));
    EXPECT_EQ(m_view->ToolTipText(entry), QString(80, QLatin1Char('x')));
}

TEST_F(TreeTest, ContextMenusByWhatIsHit)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    QTreeWidgetItem* entry = Entry(site);

    using Hit = CNasSvrView::Hit;
    using Area = CNasSvrView::HitArea;
    const QStringList rootMenu { "423:Refresh", "-", "422:Add Server" };
    const QStringList serverMenu { "424:Refresh", "-", "421:Remove Server", "434:Edit Server Settings",
        "420:Set Config" };
    const QStringList listMenu { "424:Refresh" };
    const QStringList blankMenu { "424:Refresh", "-", "422:Add Server" };
    EXPECT_EQ(MenuItems(m_view->BuildContextMenu(Hit { m_view->RootEntry(), Area::Label }).get()), rootMenu);
    EXPECT_EQ(MenuItems(m_view->BuildContextMenu(Hit { entry, Area::Label }).get()), serverMenu);
    EXPECT_EQ(MenuItems(m_view->BuildContextMenu(Hit { entry->child(1), Area::Label }).get()), listMenu);
    EXPECT_EQ(MenuItems(m_view->BuildContextMenu(Hit { nullptr, Area::Nowhere }).get()), blankMenu);
    EXPECT_EQ(MenuItems(m_view->BuildContextMenu(Hit { entry, Area::RightOfLabel }).get()), blankMenu);
    EXPECT_EQ(m_view->BuildContextMenu(Hit { entry, Area::Elsewhere }), nullptr);

    // Hit testing of real points.
    EXPECT_EQ(m_view->HitTest(LabelPoint(*m_view, entry)).area, Area::Label);
    EXPECT_EQ(m_view->HitTest(LabelPoint(*m_view, entry)).entry, entry);
    const QRect rect = m_view->visualItemRect(entry);
    EXPECT_EQ(m_view->HitTest(QPoint(rect.left() - 3, rect.center().y())).area, Area::Elsewhere);
    const QRect last = m_view->visualItemRect(entry->child(2));
    EXPECT_EQ(m_view->HitTest(QPoint(10, last.bottom() + 40)).area, Area::Nowhere);

    // A right click on a server's label selects it and opens its menu; "Set Config"
    // goes to the main window.
    m_view->setCurrentItem(entry->child(2));
    QStringList shown;
    int toMainWindow = 0;
    QObject::connect(m_view.get(), &CNasSvrView::mainWindowCommand, m_view.get(),
        [&](int command) { toMainWindow = command; });
    m_view->SetMenuExecHook([&](QMenu& menu, const QPoint&) -> QAction* {
        shown = MenuItems(&menu);
        return menu.findChild<QAction*>(QStringLiteral("420"));
    });
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, Qt::NoModifier, LabelPoint(*m_view, entry));
    EXPECT_EQ(shown, serverMenu);
    EXPECT_EQ(m_view->currentItem(), entry);
    EXPECT_EQ(toMainWindow, 420);

    // Refresh from a list entry's menu refreshes its server (held in its next
    // probe, it stays connecting).
    server.setFault(Endpoint::ConfigGet, Fault::hang());
    ASSERT_TRUE(WaitFor([&] { return server.hangingCount() == 1; }));
    m_view->SetMenuExecHook(
        [](QMenu& menu, const QPoint&) { return menu.findChild<QAction*>(QStringLiteral("424")); });
    QTest::mouseClick(
        m_view->viewport(), Qt::RightButton, Qt::NoModifier, LabelPoint(*m_view, entry->child(1)));
    EXPECT_EQ(site->failureCount.load(), 1u);
    EXPECT_EQ(site->statusFlags.load(), uint32_t(kSiteNotEnabled));
    server.clearFaults();
}

// The selection decides the shown worker and which workers are active; with the
// drop area on, choosing another list of a server wakes its run list.
TEST_F(TreeTest, SelectionShowsAListAndMarksTheActiveServer)
{
    stationsim::ServerHandle ga = AddStation("A");
    stationsim::ServerHandle gb = AddStation("B");
    RemoteSite* a = Watch(ga, QStringLiteral("A"));
    RemoteSite* b = Watch(gb, QStringLiteral("B"));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(a) && ListsShown(b); }));
    QTreeWidgetItem* ea = Entry(a);
    QTreeWidgetItem* eb = Entry(b);

    m_view->setCurrentItem(eb->child(2));
    EXPECT_EQ(m_jobView->ShownWorker(), CNasSvrView::WorkerOf(eb->child(2)));
    EXPECT_EQ(m_jobView->ListType(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(CNasSvrView::WorkerOf(ea->child(i))->IsActive());
        EXPECT_TRUE(CNasSvrView::WorkerOf(eb->child(i))->IsActive());
    }
    // The root stands for the first server.
    m_view->setCurrentItem(m_view->RootEntry());
    EXPECT_EQ(m_jobView->ShownWorker(), CNasSvrView::WorkerOf(ea->child(0)));
    EXPECT_TRUE(CNasSvrView::WorkerOf(ea->child(1))->IsActive());
    EXPECT_FALSE(CNasSvrView::WorkerOf(eb->child(1))->IsActive());
    m_view->setCurrentItem(eb);
    EXPECT_EQ(m_jobView->ShownWorker(), CNasSvrView::WorkerOf(eb->child(0)));

    // B's run list is not shown from here on; after its next fetch it would wait
    // five minutes.
    m_view->setCurrentItem(eb->child(2));
    Spin(1500);
    const int before = CountRequests(gb, Endpoint::ListRun);
    Spin(300);
    ASSERT_EQ(CountRequests(gb, Endpoint::ListRun), before);
    m_environment.dropAreaEnabled = 1;
    m_view->setCurrentItem(eb->child(1));
    EXPECT_TRUE(WaitFor([&] { return CountRequests(gb, Endpoint::ListRun) > before; }));
}

TEST_F(TreeTest, EditReplacesTheRecordAndKeepsTheCount)
{
    stationsim::ServerHandle server = AddStation("Garnet");
    stationsim::ServerHandle other = AddStation("Jasper");
    int destroyed = 0;
    RemoteSite* site = Watch(server, QStringLiteral("Garnet"), std::make_unique<CountedSite>(&destroyed));
    RemoteSite* second = Watch(other, QStringLiteral("Jasper"));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    m_view->setCurrentItem(Entry(site)->child(0));

    // Unchanged settings: the dialog asks (answered OK), checks the server and ends.
    // OK is clicked once; a dialog still open after the check's time limit is a failure.
    bool clicked = false;
    ModalScript script(QStringLiteral("1600"), [&](QDialog* dialog) {
        if (!clicked) {
            clicked = true;
            if (auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("1")))
                ok->click();
            QTimer::singleShot(8000, dialog, [dialog] { dialog->reject(); });
        }
    });
    m_view->EditServerCommand();
    ASSERT_TRUE(clicked);
    for (const MsgBoxRequest& box : m_boxes)
        EXPECT_EQ(box.text.toStdString(), LoadStr(521).toStdString());
    QTreeWidgetItem* entry = m_view->ServerEntries().value(0);
    ASSERT_NE(entry, nullptr);
    RemoteSite* replacement = CNasSvrView::RecordOf(entry);
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement, site);
    EXPECT_EQ(entry->childCount(), 0);
    EXPECT_EQ(entry->text(0), QStringLiteral("Garnet(127.0.0.1)"));
    EXPECT_EQ(replacement->port.load(), server.port());
    EXPECT_EQ(replacement->index.load(), 0u);
    EXPECT_EQ(m_view->ServerCount(), 2);
    EXPECT_EQ(m_view->GetCurrentServer(), replacement);
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), -1), 2);
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("NASView\\0"), QStringLiteral("AddedType"), -9), 3);
    ASSERT_TRUE(WaitFor([&] { return destroyed == 1; }));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(replacement); }));
    Q_UNUSED(second);
}

// How the user once entered a server, and what an edit that changes nothing must leave
// of it in the list and the profile.
struct UnchangedEditCase {
    const char* label;
    const char* hostName; // the name the server was added by, or empty
    int useDefaultPort; // as the add dialog stored it
    int addedType;
    const char* entryText; // before and after the edit, and after a reload
};

void PrintTo(const UnchangedEditCase& c, std::ostream* os)
{
    *os << c.label;
}

class TreeUnchangedEdit : public TreeTest, public ::testing::WithParamInterface<UnchangedEditCase> { };

TEST_P(TreeUnchangedEdit, KeepsWhatTheUserEntered)
{
    const UnchangedEditCase& c = GetParam();
    stationsim::ServerHandle server = AddStation("Quartz");
    auto record = RecordFor(server, QStringLiteral("Quartz"));
    record->SetHostName(QString::fromLatin1(c.hostName));
    record->useDefaultPort = c.useDefaultPort;
    record->addedType = c.addedType;
    record->UpdateDisplayLabel();
    RemoteSite* site = m_view->AddServer(std::move(record), true);
    ASSERT_NE(site, nullptr);
    ASSERT_EQ(Entry(site)->text(0), QString::fromLatin1(c.entryText));
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(site); }));
    m_view->setCurrentItem(Entry(site));

    // OK without touching anything (the question is answered OK); a dialog still open
    // after the check's time limit is a failure.
    QString shownPort;
    bool clicked = false;
    ModalScript script(QStringLiteral("1600"), [&](QDialog* dialog) {
        if (clicked)
            return;
        clicked = true;
        if (auto* box = dialog->findChild<QAbstractButton*>(QStringLiteral("1605")))
            shownPort = box->isChecked() ? dialog->findChild<QLineEdit*>(QStringLiteral("1607"))->text()
                                         : QStringLiteral("default");
        if (auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("1")))
            ok->click();
        QTimer::singleShot(8000, dialog, [dialog] { dialog->reject(); });
    });
    m_view->EditServerCommand();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(shownPort, QString::number(server.port())); // where the server is reached
    ASSERT_EQ(m_boxes.size(), 1u) << (m_boxes.empty() ? std::string() : m_boxes.back().text.toStdString());
    EXPECT_EQ(m_boxes[0].text, LoadStr(521));

    RemoteSite* replacement = CNasSvrView::RecordOf(m_view->ServerEntries().value(0));
    ASSERT_NE(replacement, nullptr);
    ASSERT_NE(replacement, site);
    EXPECT_EQ(m_view->ServerEntries().value(0)->text(0), QString::fromLatin1(c.entryText));
    EXPECT_EQ(replacement->HostName(), QString::fromLatin1(c.hostName));
    EXPECT_EQ(replacement->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(replacement->port.load(), server.port());
    const QString section = QStringLiteral("NASView\\0");
    EXPECT_EQ(m_profile->GetProfileString(section, QStringLiteral("DomainName"), QStringLiteral("?")),
        QString::fromLatin1(c.hostName));
    EXPECT_EQ(m_profile->GetProfileString(section, QStringLiteral("IPAddr"), QString()),
        QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m_profile->GetProfileInt(section, QStringLiteral("SockPort"), -1), server.port());
    EXPECT_EQ(
        m_profile->GetProfileInt(section, QStringLiteral("UseDefaultSocketPort"), -1), c.useDefaultPort);
    EXPECT_EQ(m_profile->GetProfileInt(section, QStringLiteral("AddedType"), -9), int(kAddedByEdit));

    // As after a restart: the server reads as it did before the edit.
    m_view->ReloadServers();
    ASSERT_EQ(m_view->ServerEntries().size(), 1);
    EXPECT_EQ(m_view->ServerEntries().value(0)->text(0), QString::fromLatin1(c.entryText));
}

INSTANTIATE_TEST_SUITE_P(Table, TreeUnchangedEdit,
    ::testing::Values(
        UnchangedEditCase { "AddedByHostName", "localhost", 0, int(kAddedByHostName), "Quartz(localhost)" },
        // Found by the LAN search: the program took the port the server announced.
        UnchangedEditCase { "FromTheSearchList", "", 1, int(kAddedFromSearch), "Quartz(127.0.0.1)" }),
    [](const ::testing::TestParamInfo<UnchangedEditCase>& info) { return std::string(info.param.label); });

namespace {

// A plain tree set up like the view, whose label column Qt measures itself.
class ReferenceTree : public QTreeWidget {
public:
    using QTreeWidget::sizeHintForColumn;

    explicit ReferenceTree(const CNasSvrView& view)
    {
        setColumnCount(1);
        setHeaderHidden(true);
        setRootIsDecorated(view.rootIsDecorated());
        setUniformRowHeights(true);
        setIconSize(view.iconSize());
        setIndentation(view.indentation());
        setFont(view.font());
        header()->setStretchLastSection(false);
        header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        addTopLevelItem(view.RootEntry()->clone());
        CopyExpansion(view.RootEntry(), topLevelItem(0));
        resize(view.size());
        show();
    }

private:
    static void CopyExpansion(const QTreeWidgetItem* from, QTreeWidgetItem* to)
    {
        to->setExpanded(from->isExpanded());
        for (int i = 0; i < from->childCount(); ++i)
            CopyExpansion(from->child(i), to->child(i));
    }
};

} // namespace

// The label column is as wide as the widest label shown, indentation included,
// wherever it is (also far below the visible rows), and follows renames,
// collapsed entries and new lists.
TEST_F(TreeTest, LabelColumnIsAsWideAsTheWidestShownLabel)
{
    m_view->resize(160, 90); // a few rows visible
    QList<RemoteSite*> sites;
    for (const char* name : { "A", "Basalt", "C", "D", "E", "F", "G" })
        sites << Watch(AddStation(name), QString::fromLatin1(name));
    auto expectQtsWidth = [&](const char* when) {
        SCOPED_TRACE(when);
        QApplication::processEvents(); // the view's own delayed layout
        ReferenceTree reference(*m_view);
        QApplication::processEvents();
        EXPECT_EQ(m_view->sizeHintForColumn(0), reference.sizeHintForColumn(0));
        EXPECT_EQ(m_view->header()->sectionSize(0), reference.header()->sectionSize(0));
    };
    expectQtsWidth("servers listed");
    const int before = m_view->sizeHintForColumn(0);

    // The last server gets a long name (an add with its address and port renames it).
    RemoteSite* last = sites.last();
    auto renamed = std::make_unique<RemoteSite>();
    renamed->SetAddress(last->Address());
    renamed->port = last->port.load();
    renamed->SetServerName(QStringLiteral("A rather long server name at the bottom of the list"));
    EXPECT_EQ(m_view->AddServer(std::move(renamed)), nullptr);
    expectQtsWidth("renamed");
    EXPECT_GT(m_view->sizeHintForColumn(0), before);

    // Task lists one level deeper.
    ASSERT_TRUE(DisplayUntil([&] { return ListsShown(sites.first()) && ListsShown(last); }));
    expectQtsWidth("with lists");

    // Hidden under a collapsed entry, a label no longer counts.
    Entry(last)->setExpanded(false);
    expectQtsWidth("lists of the long one collapsed");
    m_view->RootEntry()->setExpanded(false);
    expectQtsWidth("root collapsed");
    EXPECT_LT(m_view->sizeHintForColumn(0), before);
}

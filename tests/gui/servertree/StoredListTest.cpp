// A long stored server list coming into the tree: a few servers per pass of the
// event loop, in their stored order, each with its query thread; and what the
// user (or the program) may do while the rest is still coming in.
#include "TreeFixture.h"

#include "servers/ServerListStore.h"

#include <QCoreApplication>
#include <QFile>

#include <string>
#include <vector>

using namespace treetest;

namespace {

// The number of threads of this process.
int ThreadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

class StoredListTest : public TreeTest {
protected:
    // Three full passes and a part of one more.
    static constexpr int kStored = 3 * CNasSvrView::kStoredServersPerGo + 5;

    void SetUp() override
    {
        TreeTest::SetUp();
        std::vector<std::unique_ptr<RemoteSite>> records;
        QList<RemoteSite*> list;
        for (int i = 0; i < kStored; ++i) {
            const std::string name = "Stored" + std::to_string(i);
            m_stations.push_back(AddStation(name));
            records.push_back(RecordFor(m_stations.back(), Q(name)));
            list << records.back().get();
        }
        ServerListStore::SaveServers(*m_profile, nullptr, list, nullptr, true);
    }

    // The ports of the listed servers, top to bottom.
    QList<int> ListedPorts() const
    {
        QList<int> ports;
        for (QTreeWidgetItem* entry : m_view->ServerEntries())
            ports << CNasSvrView::RecordOf(entry)->port.load();
        return ports;
    }

    // The ports of the stations, in stored order, without the ones at skip.
    QList<int> StationPorts(const QList<int>& skip = {}) const
    {
        QList<int> ports;
        for (int i = 0; i < static_cast<int>(m_stations.size()); ++i) {
            if (!skip.contains(i))
                ports << m_stations[i].port();
        }
        return ports;
    }

    // What the profile lists now: "AddedNASCount" and the ports of its sections.
    QList<int> StoredPorts() const
    {
        QList<int> ports;
        const int count
            = m_profile->GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0);
        for (int i = 0; i < count; ++i)
            ports << m_profile->GetProfileInt(
                QStringLiteral("NASView\\%1").arg(i), QStringLiteral("SockPort"), -1);
        return ports;
    }

    bool AllListed() const { return m_view->StoredServersWaiting() == 0; }

    // Every listed server has its own query thread, started in list order.
    void ExpectEveryListedServerWatched() const
    {
        const QList<QTreeWidgetItem*> entries = m_view->ServerEntries();
        EXPECT_EQ(m_view->ServerCount(), entries.size());
        QList<uint32_t> indexes;
        for (QTreeWidgetItem* entry : entries) {
            RemoteSite* record = CNasSvrView::RecordOf(entry);
            ASSERT_NE(record, nullptr);
            EXPECT_NE(m_view->Monitor().BlockOf(record), nullptr) << record->port.load();
            indexes << record->index.load();
        }
        QList<uint32_t> sorted = indexes;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(indexes, sorted);
    }

    std::vector<stationsim::ServerHandle> m_stations;
};

} // namespace

TEST_F(StoredListTest, ComesInAFewServersPerPassInStoredOrder)
{
    m_view->ReloadServers();

    // The first few are listed at once, with their threads; the rest wait, unwatched.
    EXPECT_EQ(m_view->ServerEntries().size(), CNasSvrView::kStoredServersPerGo);
    EXPECT_EQ(m_view->StoredServersWaiting(), kStored - CNasSvrView::kStoredServersPerGo);
    EXPECT_EQ(m_view->ArgumentBlocks().size(), CNasSvrView::kStoredServersPerGo);
    EXPECT_EQ(ListedPorts(), StationPorts().mid(0, CNasSvrView::kStoredServersPerGo));
    EXPECT_TRUE(m_boxes.empty()); // servers are stored: no prompt
    // Exit waits until every stored server's thread has started.
    EXPECT_TRUE(m_view->AnyStartPending());

    // Watched between the passes: the list grows in steps, and at every step it is
    // a front part of the stored list, every listed server with its thread.
    QList<int> seen;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const int listed = static_cast<int>(m_view->ServerEntries().size());
        if (seen.isEmpty() || seen.last() != listed)
            seen << listed;
        EXPECT_EQ(listed + m_view->StoredServersWaiting(), kStored);
        EXPECT_EQ(m_view->ArgumentBlocks().size(), listed);
    });
    sampler.start();
    ASSERT_TRUE(WaitFor([&] { return AllListed(); }));
    sampler.stop();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
        [](int listed) { return listed > CNasSvrView::kStoredServersPerGo && listed < kStored; }))
        << "seen: " << ::testing::PrintToString(seen);

    EXPECT_EQ(ListedPorts(), StationPorts());
    ExpectEveryListedServerWatched();
    EXPECT_TRUE(WaitFor([&] { return !m_view->AnyStartPending(); }));
    // The stored list is as it was.
    EXPECT_EQ(StoredPorts(), StationPorts());
}

TEST_F(StoredListTest, RemovalWhileTheListComesInKeepsTheRestInTheirPlaces)
{
    m_view->LoadServers();
    ASSERT_FALSE(AllListed());
    RemoteSite* second = CNasSvrView::RecordOf(m_view->ServerEntries().value(1));
    ASSERT_NE(second, nullptr);

    m_view->RemoveServer(second);
    // Saved at once, with every stored server after it moved up one place, those
    // not listed yet included: the count is the whole list's.
    EXPECT_EQ(StoredPorts(), StationPorts({ 1 }));

    ASSERT_TRUE(WaitFor([&] { return AllListed(); }));
    EXPECT_EQ(ListedPorts(), StationPorts({ 1 }));
    ExpectEveryListedServerWatched();
    // The removed server's thread ends and its record goes; nothing else does.
    EXPECT_TRUE(WaitFor([&] { return m_view->Records().size() == kStored - 1; }));
    EXPECT_EQ(m_view->ArgumentBlocks().size(), kStored - 1);
}

TEST_F(StoredListTest, SavesWhileTheListComesInNeverShortenIt)
{
    m_view->LoadServers();
    ASSERT_FALSE(AllListed());
    RemoteSite* first = CNasSvrView::RecordOf(m_view->ServerEntries().value(0));
    ASSERT_NE(first, nullptr);

    // A changed account saved (as after the login dialog) and a save of one record
    // with the count (as after an edit): the count stays the whole list's.
    first->SetUserName(QStringLiteral("admin"));
    m_view->SaveServers(first, false);
    m_view->SaveServers(first, true);
    EXPECT_EQ(StoredPorts(), StationPorts());
    EXPECT_EQ(m_profile->GetProfileString(QStringLiteral("NASView\\0"), QStringLiteral("Username")),
        QStringLiteral("admin"));
    // Every section written anew stays in its place.
    m_view->SaveServers(nullptr, true);
    EXPECT_EQ(StoredPorts(), StationPorts());
    ASSERT_FALSE(AllListed());

    // Shutdown (Exit) while servers still wait: they are not listed any more and
    // get no thread, and the stored list keeps all of them.
    const int listed = static_cast<int>(m_view->ServerEntries().size());
    m_view->Shutdown();
    EXPECT_EQ(m_view->StoredServersWaiting(), 0);
    // The threads told to stop end; none is started after.
    EXPECT_TRUE(WaitFor([&] { return m_view->ArgumentBlocks().isEmpty(); }));
    Spin(100);
    EXPECT_TRUE(m_view->ArgumentBlocks().isEmpty());
    EXPECT_EQ(m_view->ServerEntries().size(), listed);
    EXPECT_FALSE(m_view->AnyStartPending());
    EXPECT_EQ(StoredPorts(), StationPorts());
}

struct AddDuringLoadCase {
    const char* label;
    bool posted; // through the event loop (the add dialog), or called at once
};

class StoredListAdd : public StoredListTest, public ::testing::WithParamInterface<AddDuringLoadCase> { };

TEST_P(StoredListAdd, ServerAddedWhileTheListComesInGoesAfterIt)
{
    stationsim::ServerHandle extra = AddStation("Extra");
    m_view->LoadServers();
    ASSERT_FALSE(AllListed());

    if (GetParam().posted) {
        m_view->PostAddServer(RecordFor(extra, QStringLiteral("Extra")), true);
    } else {
        ASSERT_NE(m_view->AddServer(RecordFor(extra, QStringLiteral("Extra")), true), nullptr);
        // The stored ones were listed first, so the count saved is the whole list's.
        EXPECT_TRUE(AllListed());
    }
    ASSERT_TRUE(WaitFor([&] { return m_view->ServerEntries().size() == kStored + 1; }));

    QList<int> expected = StationPorts();
    expected << extra.port();
    EXPECT_EQ(ListedPorts(), expected);
    EXPECT_EQ(StoredPorts(), expected);
    ExpectEveryListedServerWatched();
}

INSTANTIATE_TEST_SUITE_P(Table, StoredListAdd,
    ::testing::Values(AddDuringLoadCase { "Posted", true }, AddDuringLoadCase { "Direct", false }),
    [](const ::testing::TestParamInfo<AddDuringLoadCase>& info) { return std::string(info.param.label); });

TEST_F(StoredListTest, ReloadWhileTheListComesInListsEveryServerOnce)
{
    // Reloaded (F5 on the root) between two passes, with some servers listed after
    // the first pass and some still waiting.
    bool reloaded = false;
    QTimer reloader;
    reloader.setInterval(0);
    QObject::connect(&reloader, &QTimer::timeout, [&] {
        if (reloaded || m_view->ServerEntries().size() <= CNasSvrView::kStoredServersPerGo)
            return;
        EXPECT_FALSE(AllListed());
        reloaded = true;
        m_view->ReloadServers();
    });
    reloader.start();
    m_view->LoadServers();
    ASSERT_TRUE(WaitFor([&] { return reloaded && AllListed(); }));
    reloader.stop();
    EXPECT_EQ(ListedPorts(), StationPorts());
    ExpectEveryListedServerWatched();
    // The servers of the first load go once their threads have ended; one record
    // and one thread per server is left.
    EXPECT_TRUE(WaitFor([&] { return m_view->Records().size() == kStored; }));
    EXPECT_EQ(m_view->ArgumentBlocks().size(), kStored);
    EXPECT_EQ(StoredPorts(), StationPorts());
}

TEST_F(StoredListTest, ViewGoingWhileTheListComesInLeavesNoThread)
{
    // Settle the threads that the fixture and the simulator keep for good.
    Spin(50);
    const int threadsBefore = ThreadCount();
    ASSERT_GT(threadsBefore, 0);

    m_view->LoadServers();
    ASSERT_FALSE(AllListed());
    ASSERT_GT(ThreadCount(), threadsBefore);

    m_view.reset();
    // The waiting servers never got a thread; the listed ones' threads end with
    // the view, and no listing pass comes after it.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threadsBefore; }))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    Spin(50);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

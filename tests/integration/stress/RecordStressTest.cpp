// A server record's texts and numbers, written by query threads while the GUI thread
// reads them: for the server list's labels and tool tips, the tray tip, the
// enabling rules, and the local command server's replies.
//
// Every server is watched by the view's own query thread, which probes its status at
// every (shortened) tick. Beside it a second thread runs the start-up probes (name,
// default share, version) and the status probe of the same record over and over,
// so names and version texts are written all the time, not only once at start. A
// third thread keeps changing the simulated servers (names, versions, shares, the
// enable switch, their tasks), so every probe brings something new.
#include "StressSupport.h"

#include "app/TrayState.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/WindowMessages.h"
#include "base/XMLLog.h"
#include "servers/CommandReplies.h"
#include "servers/CommandServer.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "servers/ServerQueryThread.h"
#include "stationsim/Simulator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace stresstest;
using testsupport::WaitUntil;

namespace {

constexpr int kServers = 3;
const char* const kNames[] = { "Garnet", "Basalt", "Quartz", "Shale-with-a-longer-name", "Flint" };
const char* const kVersions[] = { "1.0", "0.0", "0.5" };
const char* const kShares[] = { "Drover", "Public", "Films" };

// Receives the messages of a prober's probes and drops them; a refused request
// (5794) is answered at once so the prober never waits.
class DroppingSink : public QueryThreadSink {
public:
    void Post(const QueryThreadMessage& message) override
    {
        if (message.number == wm::kHttpStatus)
            message.block->replyEvent.Set();
    }
};

// Threads that run the query thread's start-up probes on one record again and
// again: one thread per probe (name and label, default share, version), each with
// a block and a client of its own, so every text is rewritten every few
// milliseconds. The status probe stays with the view's query thread: it also takes
// the total count's lock and posts to the view, which would order these writes
// before the GUI thread's next message and so hide a reader that takes no guard.
class Prober {
public:
    Prober(RemoteSite& record, DroppingSink& sink)
    {
        for (Lane& lane : m_lanes) {
            lane.block.record = &record;
            lane.block.view = &sink;
            lane.block.client = std::make_unique<CHttpClient>();
        }
        m_lanes[0].probe = &ProbeServerName;
        m_lanes[1].probe = &ProbeDefaultShare;
        m_lanes[2].probe = &ProbeServiceVersion;
    }
    ~Prober() { Stop(); }

    void Start()
    {
        for (Lane& lane : m_lanes) {
            lane.thread = std::thread([this, &lane] {
                while (!lane.block.stopEvent.IsSet()) {
                    lane.probe(&lane.block);
                    ++probes;
                }
            });
        }
    }
    void Stop()
    {
        for (Lane& lane : m_lanes) {
            if (!lane.thread.joinable())
                continue;
            lane.block.stopEvent.Set();
            lane.block.client->CloseHandles();
            lane.thread.join();
        }
    }
    // Every probe once more, on the calling thread (after Stop).
    void ProbeOnce()
    {
        QueryCgiThreadArgument& block = m_lanes[0].block;
        block.stopEvent.Reset();
        ProbeServerName(&block);
        ProbeDefaultShare(&block);
        ProbeServiceVersion(&block);
        ProbeServiceStatus(&block);
    }

    std::atomic<int> probes { 0 };

private:
    struct Lane {
        QueryCgiThreadArgument block;
        ProbeOutcome (*probe)(QueryCgiThreadArgument*) = nullptr;
        std::thread thread;
    };
    Lane m_lanes[3];
};

// ASCII text as UTF-16LE bytes, the command port's encoding.
std::string Utf16(const char* ascii)
{
    std::string bytes;
    for (const char* p = ascii; *p; ++p) {
        bytes += *p;
        bytes += '\0';
    }
    return bytes;
}

// A command as the companion sends it: the word and the unit 0x0A0D.
std::string Command(const char* word)
{
    return Utf16(word) + "\r\n";
}

class RecordStress : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (int i = 0; i < kServers; ++i) {
            stationsim::ServerConfig config;
            config.name = kNames[i];
            config.version = kVersions[i];
            for (int t = 0; t < 3; ++t) {
                stationsim::TaskSpec task;
                task.name = "http://example.org/" + std::to_string(i) + "-" + std::to_string(t) + ".iso";
                task.sizeMB = 50;
                config.tasks.push_back({ stationsim::ListKind::Run, task });
            }
            const int id = m_sim.addServer(config);
            ASSERT_GE(id, 0);
            m_ids.push_back(id);
        }
        std::string error;
        ASSERT_TRUE(m_sim.start(error)) << error;

        // The enable offer and the no-server prompt are declined.
        SetMessageBoxHook([](const MsgBoxRequest&) { return int(kAnswerCancel); });
        m_profile
            = std::make_unique<Profile>(m_dir.filePath(QStringLiteral("Tarn.conf")), Profile::StoreFormat());
        m_view = std::make_unique<CNasSvrView>(*m_profile, m_log, m_visible);
        QueryTiming timing;
        timing.visibleTickMs = 10;
        timing.hiddenTickMs = 10;
        timing.versionRetryMs = 2;
        m_view->Monitor().SetQueryTiming(timing);
        m_view->SetDisplayInterval(5);
        m_view->Start(); // the command server, then (from the event loop) the empty stored list
        QCoreApplication::processEvents();
        ASSERT_EQ(m_view->ServerCount(), 0);

        for (int id : m_ids) {
            auto record = std::make_unique<RemoteSite>();
            record->SetAddress(QString::fromStdString(m_sim.server(id).address()));
            record->port = m_sim.server(id).port();
            record->SetServerName(QStringLiteral("Server%1").arg(id));
            record->refreshTime = 0; // a status probe at every tick
            record->UpdateDisplayLabel();
            RemoteSite* added = m_view->AddServer(std::move(record));
            ASSERT_NE(added, nullptr);
            m_records.push_back(added);
            m_probers.push_back(std::make_unique<Prober>(*added, m_sink));
        }
        for (auto& prober : m_probers)
            prober->Start();

        // Changes the simulated servers all the time, from a thread of its own.
        m_driver = std::thread([this] {
            Dice dice(23);
            while (!m_stopDriver.load()) {
                stationsim::ServerHandle server = m_sim.server(m_ids[size_t(dice.Pick(kServers))]);
                switch (dice.Pick(7)) {
                case 0:
                    server.setName(kNames[dice.Pick(5)]);
                    break;
                case 1:
                    server.setVersion(kVersions[dice.Pick(3)]);
                    break;
                case 2:
                    server.setShares({ "Drover", "Public", "Films" }, kShares[dice.Pick(3)]);
                    break;
                case 3:
                    server.setEnabled(!dice.OneIn(4));
                    break;
                case 4: {
                    stationsim::TaskSpec task;
                    task.name = "http://example.org/added-" + std::to_string(dice.Pick(100000)) + ".iso";
                    task.sizeMB = 20 + dice.Pick(200);
                    server.addTask(stationsim::ListKind::Run, task);
                    break;
                }
                case 5:
                    m_sim.advanceTime(30); // tasks progress, and some finish
                    break;
                default:
                    server.setTaskMaxCount(dice.OneIn(3) ? -1 : 40 + dice.Pick(60));
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300 + dice.Pick(1500)));
            }
            // A last state that every probe can report.
            for (int id : m_ids)
                m_sim.server(id).setEnabled(true);
        });
    }

    void TearDown() override
    {
        StopWriters();
        m_view.reset();
        SetMessageBoxHook({});
    }

    void StopWriters()
    {
        m_stopDriver = true;
        if (m_driver.joinable())
            m_driver.join();
        for (auto& prober : m_probers)
            prober->Stop();
    }

    // Probes run by the probers, all servers together.
    int ProbesRun() const
    {
        int probes = 0;
        for (const auto& prober : m_probers)
            probes += prober->probes.load();
        return probes;
    }

    // With the writers stopped: the records agree with the servers once the probes
    // have run again.
    void ExpectRecordsMatchServers()
    {
        for (size_t i = 0; i < m_records.size(); ++i) {
            m_probers[i]->ProbeOnce();
            const RemoteSite& record = *m_records[i];
            const stationsim::ServerConfig config = m_sim.server(m_ids[i]).config();
            const QString name = QString::fromStdString(config.name);
            EXPECT_EQ(record.ServerName(), name);
            EXPECT_EQ(record.DisplayLabel(), name + QStringLiteral("(127.0.0.1)"));
            EXPECT_EQ(record.DefaultShareName(), QString::fromStdString(config.defaultShare));
            // Version 0.0 answers the version request with "failure", read as "0.0".
            EXPECT_EQ(record.VersionText(), QString::fromStdString(config.version));
            EXPECT_EQ(record.runListTaskCount.load(),
                int(m_sim.server(m_ids[i]).tasks(stationsim::ListKind::Run).size()));
            EXPECT_EQ(commandreplies::DumpAllReply({ CommandItemOf(record) })
                          .count(QStringLiteral("<NASName>") + name + QStringLiteral("</NASName>")),
                1);
        }
    }

    stationsim::Simulator m_sim;
    std::vector<int> m_ids;
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { true };
    std::unique_ptr<CNasSvrView> m_view;
    std::vector<RemoteSite*> m_records;
    DroppingSink m_sink;
    std::vector<std::unique_ptr<Prober>> m_probers;
    std::thread m_driver;
    std::atomic<bool> m_stopDriver { false };
};

} // namespace

// Guard: RemoteSite's text guard (every text accessor, UpdateDisplayLabel) and its
// atomic number fields, with the total task count's lock; read here by the labels,
// the tool tips, the tray tip, the enabling rules and the replies.
TEST_F(RecordStress, TextsAndNumbersWhileLabelsToolTipsAndRepliesAreBuilt)
{
    Dice dice(31);
    int frame = 0;
    int reads = 0;
    int writes = 0;
    const Budget budget(std::chrono::milliseconds(3500), std::chrono::milliseconds(10000));
    int round = 0;
    while (budget.KeepGoing(ProbesRun() >= 600 && reads >= 300)) {
        // The view's messages come in between, but not after every round: each
        // message from a query thread orders what it had seen before the rounds
        // that follow it.
        if (++round % 3 == 0)
            QCoreApplication::processEvents();
        RemoteSite& record = *m_records[size_t(dice.Pick(kServers))];
        // One kind of reader per round: a round that also took the record's guard
        // for another field would order the query threads' writes before the rest
        // of its reads, and hide a reader that takes no guard. Most rounds read the
        // texts that the query threads write.
        switch (dice.Pick(10)) {
        case 0:
        case 1:
        case 2:
            // The accessors the labels, tips and replies are built from, for the
            // texts the query threads write. Each copy is dropped at once: a copy
            // held across the query thread's write shares the text's reference
            // count with it, which orders the two, and would hide a reader that
            // takes no guard.
            Burst(
                [&] {
                    for (RemoteSite* each : m_records) {
                        (void)each->ServerName().size();
                        (void)each->DefaultShareName().size();
                        (void)each->VersionText().size();
                    }
                    ++reads;
                },
                std::chrono::milliseconds(3));
            break;
        case 3:
            // The label a server entry is made with.
            Burst([&] {
                for (RemoteSite* each : m_records)
                    (void)each->DisplayLabel().size();
                ++reads;
            });
            break;
        case 4:
            // The server list's tool tips.
            Burst([&] {
                for (QTreeWidgetItem* entry : m_view->ServerEntries())
                    (void)m_view->ToolTipText(entry).size();
                ++reads;
            });
            break;
        case 5:
            // The tray tip.
            Burst([&] {
                for (RemoteSite* each : m_records)
                    (void)TrayStateFor(each, frame++ % 4).tip.size();
                ++reads;
            });
            break;
        case 6:
            // The command server's replies, built from the records.
            Burst([&] {
                QList<CommandServerItem> items;
                for (RemoteSite* each : m_records)
                    items.append(CommandItemOf(*each));
                (void)commandreplies::DumpAllReply(items).size();
                (void)commandreplies::DumpActiveReply(items).size();
                ++reads;
            });
            break;
        case 7:
            // The enabling rules and the display pass.
            Burst([&] {
                (void)m_view->CountAvailableServers();
                (void)m_view->HasVersion10Server();
                (void)record.GetServiceVariant();
                (void)record.GetStatusStringId();
                ++reads;
            });
            m_view->UpdateServerStates();
            break;
        case 8:
            // What the GUI thread writes, which the query threads read for their next
            // request: an edit's label, a new login, a task added.
            Burst([&] {
                record.UpdateDisplayLabel();
                record.SetUserName(QStringLiteral("admin"));
                record.SetPassword(QStringLiteral("drover%1").arg(dice.Pick(10)));
                (void)record.TryAddToTotalTaskCount(1);
                ++writes;
            });
            break;
        default:
            if (dice.OneIn(4)) {
                m_view->ResetServerState(&record);
                ++writes;
            }
            break;
        }
    }
    StopWriters();

    EXPECT_GE(ProbesRun(), 600);
    EXPECT_GE(reads, 300);
    EXPECT_GT(writes, 0);
    ASSERT_EQ(m_view->ServerEntries().size(), kServers);
    ExpectRecordsMatchServers();
}

// Guard: the same record guards, as the command server reads them (CommandItemOf)
// for a companion that keeps asking over the local command port.
TEST_F(RecordStress, CommandServerRepliesWhileQueryThreadsUpdateTheRecords)
{
    const quint16 port = m_view->CommandPort();
    ASSERT_NE(port, 0);
    // The companion: its own thread, a plain socket, "dumpall" and "dumpactive" in turn.
    std::atomic<bool> stopClient { false };
    std::atomic<int> replies { 0 };
    std::atomic<int> wrongReplies { 0 };
    std::atomic<bool> companionDone { false };
    std::string lastWrong; // the companion's until it is done
    std::thread companion([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done { companionDone };
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ++wrongReplies;
            lastWrong = "cannot connect";
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // Generous: on a loaded machine the event loop may take seconds to come round.
        timeval limit { 30, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // A reply ends with its last "</IPCCmd>" and two line ends, in UTF-16LE.
        const std::string end = Utf16("</IPCCmd>\n\r\n\r");
        // Commands go out in batches, so the command server runs several in a row.
        constexpr int kBatch = 8;
        std::string batch;
        for (int n = 0; n < kBatch; ++n)
            batch += Command(n % 2 == 0 ? "dumpall" : "dumpactive");
        while (!stopClient.load()) {
            if (::send(fd, batch.data(), batch.size(), MSG_NOSIGNAL) != ssize_t(batch.size()))
                break;
            std::string received;
            int ends = 0;
            char buffer[8192];
            while (ends < kBatch) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                const size_t from = received.size() >= end.size() ? received.size() - end.size() + 1 : 0;
                received.append(buffer, size_t(got));
                for (size_t at = received.find(end, from); at != std::string::npos;
                     at = received.find(end, at + 1))
                    ++ends;
            }
            const QString text = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(received.data()), qsizetype(received.size() / 2));
            const QStringList parts = text.split(QStringLiteral("</IPCCmd>\n\r\n\r"), Qt::SkipEmptyParts);
            bool whole = parts.size() == kBatch && text.endsWith(QStringLiteral("</IPCCmd>\n\r\n\r"));
            for (int n = 0; whole && n < parts.size(); ++n) {
                const int items = int(parts[n].count(QStringLiteral("<NASName>")));
                whole = n % 2 == 0 ? parts[n].contains(QStringLiteral("<Name>dumpall</Name>"))
                        && parts[n].contains(QStringLiteral("<NASCount>%1</NASCount>").arg(kServers))
                        && items == kServers
                                   : parts[n].contains(QStringLiteral("<Name>dumpactive</Name>"))
                        && parts[n].contains(QStringLiteral("<NASCount>%1</NASCount>").arg(items));
            }
            if (!whole) {
                ++wrongReplies;
                lastWrong = text.left(400).toStdString();
                break;
            }
            replies += kBatch;
        }
        ::close(fd);
    });

    Dice dice(37);
    int writes = 0;
    const Budget budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(10000));
    while (budget.KeepGoing(ProbesRun() >= 600 && replies.load() >= 400) && wrongReplies.load() == 0) {
        // The command server answers from the event loop; the GUI thread's own writes
        // to the records come in between.
        QCoreApplication::processEvents();
        if (dice.OneIn(50)) {
            m_view->ResetServerState(m_records[size_t(dice.Pick(kServers))]);
            ++writes;
        }
    }
    stopClient = true;
    // The companion may be waiting for a reply, which only the event loop sends.
    WaitUntil([&] { return companionDone.load(); });
    companion.join();
    StopWriters();

    QString logged;
    for (int i = 0; i < m_log.QueuedCount(); ++i)
        logged += m_log.QueuedAt(i)->message;
    EXPECT_EQ(wrongReplies.load(), 0) << "the reply: " << lastWrong << "; the log: " << logged.toStdString();
    EXPECT_GE(replies.load(), 400);
    EXPECT_GE(ProbesRun(), 600);
    ExpectRecordsMatchServers();
}

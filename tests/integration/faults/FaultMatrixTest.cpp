// The fault matrix: the whole program (main window, server list, task list, their
// threads) against a server that misbehaves in one way per row, next to a server
// that behaves. For every row: no crash (sanitizer builds included), the expected
// state or message, both servers still listed and the neighbour still watched,
// the GUI thread never held longer than the row's own synchronous operations
// allow, and no thread of the program left once the window is gone.
#include "MatrixFixture.h"
#include "PrivateNetwork.h"
#include "ProcessThreads.h"

#include "base/StringFormat.h"
#include "resources/Resources.h"
#include "servers/CommandServer.h"
#include "servers/RemoteSite.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <thread>

using stationsim::Endpoint;
using stationsim::Fault;

namespace faultmatrix {

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

namespace {

const QString kGarnet = QStringLiteral("Garnet");
const QString kBasalt = QStringLiteral("Basalt");
// Garnet's run list as the task list view shows it: highest number on top.
const QStringList kGarnetRunList = { QStringLiteral("ftp://example.org/pub/archive.tar"),
    QStringLiteral("http://example.org/films/harbour.mkv"), QStringLiteral("http://example.org/debian.iso") };
// A host name that only the silent name server could answer.
const QString kSilentHost = QStringLiteral("garnet.never-answers.test");

// Removing a server's three task-list entries stops their workers, each waited for
// up to 500 ms.
constexpr int kListRemovalMs = 3 * 500;
// The service's status probes run every refresh time + 1 ticks.
constexpr int kProbeEveryMs = 4 * MatrixFixture::kTickMs;
// How long the server list view waits for its refresh workers when it goes.
constexpr int kWorkersShutdownMs = 500;
// The reply cap of the HTTP client.
constexpr uint64_t kReplyCapBytes = uint64_t(64) << 20;

// Every server entry of the view must still hold its server.
void ExpectBothServersListed(MatrixFixture& f)
{
    ASSERT_EQ(f.View().ServerEntries().size(), 2);
    EXPECT_EQ(f.View().ServerCount(), 2);
    EXPECT_EQ(f.View().Records().size(), 2);
    EXPECT_NE(f.Entry(kGarnet), nullptr);
    EXPECT_NE(f.Entry(kBasalt), nullptr);
}

// Garnet lost its task lists, and the task list view shows nothing any more.
void ExpectGarnetWithoutLists(MatrixFixture& f)
{
    QTreeWidgetItem* entry = f.Entry(kGarnet);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->childCount(), 0);
    EXPECT_EQ(f.Tasks().ShownWorker(), nullptr);
    EXPECT_EQ(f.Tasks().GetRowCount(), 0);
    EXPECT_EQ(f.Tasks().model()->columnCount(), 0);
}

bool GarnetWithoutLists(MatrixFixture& f, const char* state)
{
    QTreeWidgetItem* entry = f.Entry(kGarnet);
    return entry && entry->childCount() == 0
        && f.StateLine(kGarnet) == kGarnet + QLatin1String(" : ") + state;
}

bool GarnetRunListOnScreen(MatrixFixture& f)
{
    return f.IsDownloadingWithLists(kGarnet) && f.ShownTasks() == kGarnetRunList;
}

// What the window shows of Garnet, for a failure message.
std::string GarnetOnScreen(MatrixFixture& f)
{
    const QTreeWidgetItem* entry = f.Entry(kGarnet);
    const RemoteSite* record = f.Record(kGarnet);
    return f.StateLine(kGarnet).toStdString() + ", failures "
        + std::to_string(record ? record->failureCount.load() : 0) + ", lists "
        + std::to_string(entry ? entry->childCount() : -1) + ", shown worker "
        + (f.Tasks().ShownWorker() ? "yes" : "none") + ", rows ["
        + f.ShownTasks().join(QLatin1String(", ")).toStdString() + "]";
}

std::vector<ExpectedBox> NoBoxes()
{
    return {};
}

// A TCP listener (or a UDP socket) on 127.0.0.1:port / 0.0.0.0:port, without
// address sharing, so nobody else can bind the port while it is open.
int BusyPort(int type, quint16 port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(type == SOCK_STREAM ? INADDR_LOOPBACK : INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || (type == SOCK_STREAM && ::listen(fd, 5) != 0)) {
        ADD_FAILURE() << "cannot make port " << port << " busy: " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// --- The rows ----------------------------------------------------------------------

// Status probes that the server holds: those that carry the account (the first try of
// each probe is answered with the challenge before any fault applies) and have no
// answer.
int HeldStatusProbes(MatrixFixture& f)
{
    int held = 0;
    for (const stationsim::RequestRecord& r : f.Garnet().requestLog()) {
        bool authorized = false;
        for (const auto& header : r.headers)
            authorized = authorized || header.first == "Authorization";
        held += r.endpoint == Endpoint::ConfigGet && r.status == 0 && authorized ? 1 : 0;
    }
    return held;
}

void RequestHangs(MatrixFixture& f)
{
    RemoteSite* garnet = f.Record(kGarnet);
    f.Garnet().setFault(Endpoint::Any, Fault::hang());
    // Every request hangs, the status probes too. Showing the main window again
    // (as the user does from the tray) aborts whatever the threads wait for: each
    // aborted probe is a failed one.
    for (int aborted = 1; aborted <= 4; ++aborted) {
        ASSERT_TRUE(MatrixFixture::WaitFor([&] { return HeldStatusProbes(f) >= aborted; }))
            << "no status probe reached the server";
        f.Frame().hide();
        f.Frame().show();
        ASSERT_TRUE(MatrixFixture::WaitFor([&] { return garnet->failureCount.load() >= uint32_t(aborted); }));
        if (aborted == 1) {
            ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetWithoutLists(f, "Connecting"); }));
            ExpectGarnetWithoutLists(f);
        }
    }
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetWithoutLists(f, "Disconnected"); }));
    EXPECT_GE(f.Garnet().hangingCount(), 1); // the window goes while requests still hang
}

void BodyCutEveryRequest(MatrixFixture& f)
{
    f.Garnet().setFault(Endpoint::Any, Fault::closeMidBody());
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetWithoutLists(f, "Disconnected"); }));
    ExpectGarnetWithoutLists(f);
    EXPECT_GE(f.FailedProbes(kGarnet), 4);
}

void BodyCutInTaskList(MatrixFixture& f)
{
    const int answered = MatrixFixture::Requests(f.Garnet(), Endpoint::ListRun, 200);
    f.Garnet().setFault(Endpoint::ListRun, Fault::closeMidBody());
    // F5 in the task list fetches at once, as a second fetch follows a second later.
    f.Tasks().RefreshNow();
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] { return MatrixFixture::Requests(f.Garnet(), Endpoint::ListRun, 200) >= answered + 2; }));
    MatrixFixture::Spin(100);
    // A failed fetch leaves the list as it was; the server itself answers.
    EXPECT_TRUE(GarnetRunListOnScreen(f));
    EXPECT_EQ(f.FailedProbes(kGarnet), 0);
}

void WrongStoredPassword(MatrixFixture& f)
{
    QString prompt;
    f.onDialog = [&prompt](QDialog& dialog) {
        if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("1015")))
            prompt = label->text();
        dialog.reject(); // the user does not know the password either
    };
    ASSERT_TRUE(
        MatrixFixture::WaitFor([&] { return f.StateLine(kGarnet) == "Garnet : Authentication Failed"; }));
    // Asked once; afterwards the thread goes on being refused without asking.
    const int refused = MatrixFixture::Requests(f.Garnet(), Endpoint::Any, 401);
    ASSERT_TRUE(MatrixFixture::WaitFor([&] {
        int count = 0;
        for (const stationsim::RequestRecord& r : f.Garnet().requestLog())
            count += r.status == 401 ? 1 : 0;
        return count >= refused + 10;
    }));
    EXPECT_EQ(f.DialogsShown(QStringLiteral("1400")), 1);
    EXPECT_EQ(prompt, QStringLiteral("Please input the user name and password in Garnet."));
    EXPECT_EQ(f.StateLine(kGarnet), QStringLiteral("Garnet : Authentication Failed"));
    EXPECT_EQ(f.Entry(kGarnet)->childCount(), 0);
    for (const stationsim::RequestRecord& r : f.Garnet().requestLog())
        EXPECT_EQ(r.status, 401) << r.target;
}

void StatusForEveryRequest(MatrixFixture& f, int status)
{
    f.Garnet().setFault(Endpoint::Any, Fault::httpStatus(status));
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] { return MatrixFixture::Requests(f.Garnet(), Endpoint::ConfigGet, status) >= 5; }));
    MatrixFixture::Spin(2 * kProbeEveryMs);
    // Refused probes leave the state as it was; so do refused fetches the list.
    EXPECT_TRUE(GarnetRunListOnScreen(f));
    EXPECT_EQ(f.FailedProbes(kGarnet), 0);
}

std::vector<ExpectedBox> RefusedOnce(int status)
{
    return { { FormatStr(LoadStr(519), kGarnet, status), MsgIcon::Exclamation } };
}

void GarbageBody(MatrixFixture& f)
{
    f.Garnet().setFault(Endpoint::Any, Fault::garbage(4096));
    // The reply has no "enable": the service counts as switched off, and the user
    // is offered to switch it on (declined by the default answer).
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetWithoutLists(f, "Not Enabled"); }));
    ExpectGarnetWithoutLists(f);
    const int probes = MatrixFixture::Requests(f.Garnet(), Endpoint::ConfigGet, 200);
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] { return MatrixFixture::Requests(f.Garnet(), Endpoint::ConfigGet, 200) >= probes + 4; }));
    EXPECT_EQ(f.Record(kGarnet)->enablePromptState.load(), uint32_t(kPromptNo));
}

std::vector<ExpectedBox> EnableOffer()
{
    return { { FormatStr(LoadStr(10044), kGarnet), MsgIcon::Question } };
}

void TenMegabyteBody(MatrixFixture& f)
{
    const int probes = MatrixFixture::Requests(f.Garnet(), Endpoint::ConfigGet, 200);
    const int fetches = MatrixFixture::Requests(f.Garnet(), Endpoint::ListRun, 200);
    f.Garnet().setFault(Endpoint::Any, Fault::padded(uint64_t(10) << 20));
    f.Tasks().RefreshNow();
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] {
            return MatrixFixture::Requests(f.Garnet(), Endpoint::ConfigGet, 200) >= probes + 3
                && MatrixFixture::Requests(f.Garnet(), Endpoint::ListRun, 200) >= fetches + 2;
        },
        60000));
    MatrixFixture::Spin(kProbeEveryMs);
    // Read whole and understood: nothing failed, nothing changed.
    EXPECT_EQ(f.FailedProbes(kGarnet), 0);
    EXPECT_TRUE(GarnetRunListOnScreen(f));
}

void BodyOverTheCap(MatrixFixture& f)
{
    // The status probes only: each such reply is sent in full by the server, which
    // is costly enough without the task lists.
    f.Garnet().setFault(Endpoint::ConfigGet, Fault::padded(kReplyCapBytes));
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetWithoutLists(f, "Disconnected"); }, 120000));
    ExpectGarnetWithoutLists(f);
}

void SwitchedOffAndOn(MatrixFixture& f)
{
    // One simulated minute, the server switched off and on every second. The
    // query threads tick once per simulated second (their tick is shortened to
    // kTickMs), so each second lasts one tick here; the simulator's clock moves on
    // with it. The refresh workers' one-second period has no such knob and keeps
    // its real length.
    for (int second = 0; second < 60; ++second) {
        if (second % 2 == 0)
            ASSERT_TRUE(f.Garnet().switchOff());
        else
            ASSERT_TRUE(f.Garnet().switchOn());
        f.Sim().advanceTime(1);
        MatrixFixture::Spin(MatrixFixture::kTickMs);
    }
    ASSERT_TRUE(f.Garnet().isOn());
    EXPECT_GE(f.FailedProbes(kGarnet), 1) << "no probe met the server switched off";
    // Back for good: answering again, with its lists and the run list on screen.
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetRunListOnScreen(f); })) << GarnetOnScreen(f);
}

void CommandPortsBusy(MatrixFixture& f)
{
    EXPECT_EQ(f.View().CommandPort(), 0);
    // The stale value of an earlier run must not send the companion to a port
    // that someone else holds.
    EXPECT_FALSE(f.Store().HasValue(QStringLiteral("NASView"), QStringLiteral("ListenPort")));
    QStringList expected;
    for (int port = CommandServer::kFirstPort; port < CommandServer::kFirstPort + CommandServer::kPortCount;
         ++port)
        expected << FormatStr(
            QStringLiteral("W CNasSvrView::InitListenSocket: Create socket failed(ErrorCode = "
                           "%d, ListenPort = %d).\n"),
            EADDRINUSE, port);
    QStringList logged;
    for (const QString& line : f.LogLines()) {
        if (line.contains(QLatin1String("InitListenSocket")))
            logged << line;
    }
    EXPECT_EQ(logged, expected);
    // The servers are watched all the same.
    EXPECT_TRUE(GarnetRunListOnScreen(f));
}

void MakeCommandPortsBusy(MatrixFixture& f)
{
    for (int port = CommandServer::kFirstPort; port < CommandServer::kFirstPort + CommandServer::kPortCount;
         ++port)
        f.HoldSocket(BusyPort(SOCK_STREAM, static_cast<quint16>(port)));
    f.Store().WriteProfileInt(QStringLiteral("NASView"), QStringLiteral("ListenPort"), 4903);
}

void DiscoveryPortBusy(MatrixFixture& f)
{
    bool manualEntryOffered = false;
    f.onDialog = [&](QDialog& dialog) {
        if (dialog.objectName() == QLatin1String("500")) {
            auto* byAddress = dialog.findChild<QRadioButton*>(QStringLiteral("1013"));
            auto* bySearch = dialog.findChild<QRadioButton*>(QStringLiteral("1012"));
            auto* address = dialog.findChild<QWidget*>(QStringLiteral("501"));
            manualEntryOffered = byAddress && byAddress->isChecked() && bySearch && !bySearch->isEnabled()
                && address && address->isEnabled();
            if (auto* cancel = dialog.findChild<QAbstractButton*>(QStringLiteral("2")))
                cancel->click();
            else
                dialog.reject();
        } else {
            dialog.reject();
        }
    };
    // "Add Server", as from the menu.
    QTimer::singleShot(0, &f.Frame(), [&f] { f.Frame().OnCommand(CNasSvrView::kCmdAddServer); });
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] { return f.DialogsShown(QStringLiteral("500")) == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(manualEntryOffered) << "the dialog stays usable for manual entry";
    EXPECT_TRUE(GarnetRunListOnScreen(f));
}

void MakeDiscoveryPortBusy(MatrixFixture& f)
{
    f.HoldSocket(BusyPort(SOCK_DGRAM, 8097));
}

void StoredHostNameNeverResolves(MatrixFixture& f)
{
    // The name is looked up again at every start; it never resolves, and the
    // address stored with it serves instead.
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] { return GarnetRunListOnScreen(f); }, (kResolverTimeoutSeconds + 20) * 1000));
    EXPECT_GE(MatrixFixture::NameQueries(), 1) << "the name was never looked up";
    EXPECT_EQ(f.Entry(kGarnet)->text(0), QStringLiteral("Garnet(garnet.never-answers.test)"));
    EXPECT_EQ(f.Record(kGarnet)->Address(), QString::fromStdString(f.Garnet().address()));
}

void HostNameNeverResolved(MatrixFixture& f)
{
    // Nothing but the name is known: every request waits for its lookup, which
    // fails, and the server stays in the connecting state. Two lookups have
    // ended (the one at start, a request's first) before the window goes while
    // the next one is waiting.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] {
            return std::chrono::steady_clock::now() - start
                > std::chrono::seconds(kResolverTimeoutSeconds + 1)
                && MatrixFixture::NameQueries() >= 3;
        },
        (2 * kResolverTimeoutSeconds + 20) * 1000));
    EXPECT_EQ(f.StateLine(kGarnet), QStringLiteral("Garnet : Connecting"));
    EXPECT_EQ(f.Entry(kGarnet)->childCount(), 0);
    EXPECT_EQ(f.Record(kGarnet)->Address(), kSilentHost);
    EXPECT_TRUE(f.Garnet().requestLog().empty());
}

void ServiceDisabledWhileTasksShown(MatrixFixture& f)
{
    f.Garnet().setEnabled(false);
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetWithoutLists(f, "Not Enabled"); }));
    ExpectGarnetWithoutLists(f);
    // Declined: not asked again until the server is refreshed.
    const int probes = MatrixFixture::Requests(f.Garnet(), Endpoint::ConfigGet, 200);
    ASSERT_TRUE(MatrixFixture::WaitFor(
        [&] { return MatrixFixture::Requests(f.Garnet(), Endpoint::ConfigGet, 200) >= probes + 4; }));
    EXPECT_EQ(f.Record(kGarnet)->enablePromptState.load(), uint32_t(kPromptNo));
}

void ServiceDisabledAndSwitchedOnAgain(MatrixFixture& f)
{
    f.answer = [](const MsgBoxRequest& box) {
        return box.text == FormatStr(LoadStr(10044), kGarnet) ? int(kAnswerOk) : int(kAnswerCancel);
    };
    f.Garnet().setEnabled(false);
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return f.Garnet().config().enabled; }))
        << "the service was not switched on again";
    ASSERT_TRUE(MatrixFixture::WaitFor([&] { return GarnetRunListOnScreen(f); }));
    const QStringList log = f.LogLines();
    EXPECT_TRUE(log.contains(QStringLiteral("I Enable [Garnet] Drover successful.")));
    EXPECT_TRUE(log.contains(QStringLiteral("I Reset NAS preference successful.")));
    EXPECT_EQ(f.Record(kGarnet)->enablePromptState.load(), uint32_t(kPromptNotAsked));
}

FaultCase Row(const char* name, std::function<void(MatrixFixture&)> run, int allowedBlockingMs = 0)
{
    FaultCase c;
    c.name = name;
    c.run = std::move(run);
    c.boxes = NoBoxes;
    c.allowedBlockingMs = allowedBlockingMs;
    return c;
}

std::vector<FaultCase> Rows()
{
    std::vector<FaultCase> rows;
    rows.push_back(Row("request_hangs", RequestHangs, kListRemovalMs));
    rows.push_back(Row("body_cut_in_every_reply", BodyCutEveryRequest, kListRemovalMs));
    rows.push_back(Row("body_cut_in_the_task_list", BodyCutInTaskList));
    {
        FaultCase c = Row("status_401_for_every_request", WrongStoredPassword);
        c.fromWatched = false;
        c.prepare = [](MatrixFixture& f) { f.StoredGarnet().password = QStringLiteral("not-the-password"); };
        c.dialogs = { QStringLiteral("1400") };
        rows.push_back(c);
    }
    for (const int status : { 404, 500 }) {
        FaultCase c = Row(status == 404 ? "status_404" : "status_500",
            [status](MatrixFixture& f) { StatusForEveryRequest(f, status); });
        c.boxes = [status] { return RefusedOnce(status); };
        rows.push_back(c);
    }
    {
        FaultCase c = Row("garbage_body", GarbageBody, kListRemovalMs);
        c.boxes = EnableOffer;
        rows.push_back(c);
    }
    rows.push_back(Row("body_of_10_megabytes", TenMegabyteBody));
    rows.push_back(Row("body_over_the_cap", BodyOverTheCap, kListRemovalMs));
    rows.push_back(Row("switched_off_and_on_every_second", SwitchedOffAndOn, kListRemovalMs));
    {
        FaultCase c = Row("command_ports_4900_to_4909_busy", CommandPortsBusy);
        c.needsPrivateNetwork = true;
        c.prepare = MakeCommandPortsBusy;
        rows.push_back(c);
    }
    {
        FaultCase c = Row("discovery_port_8097_busy", DiscoveryPortBusy);
        c.needsPrivateNetwork = true;
        c.prepare = MakeDiscoveryPortBusy;
        c.boxes = [] { return std::vector<ExpectedBox> { { LoadStr(513), MsgIcon::Exclamation } }; };
        c.dialogs = { QStringLiteral("500") };
        rows.push_back(c);
    }
    {
        FaultCase c = Row("stored_host_name_never_resolves", StoredHostNameNeverResolves);
        c.needsPrivateNetwork = true;
        c.fromWatched = false;
        c.prepare = [](MatrixFixture& f) {
            f.StoredGarnet().hostName = kSilentHost;
            f.StoredGarnet().addedType = 2;
        };
        rows.push_back(c);
    }
    {
        FaultCase c = Row("host_name_never_resolved", HostNameNeverResolved);
        c.needsPrivateNetwork = true;
        c.fromWatched = false;
        c.prepare = [](MatrixFixture& f) {
            f.StoredGarnet().hostName = kSilentHost;
            f.StoredGarnet().address = kSilentHost;
            f.StoredGarnet().addedType = 2;
        };
        // The lookup a request was waiting for when the window went is left to
        // finish on its own.
        c.threadsLingerMs = kResolverTimeoutSeconds * 1000;
        rows.push_back(c);
    }
    {
        FaultCase c
            = Row("service_disabled_while_tasks_shown", ServiceDisabledWhileTasksShown, kListRemovalMs);
        c.boxes = EnableOffer;
        rows.push_back(c);
    }
    {
        // Switching the service on takes two requests on the GUI thread; each may
        // go 30 s without an answer before it gives up (the connection to a
        // listening port on loopback is made at once).
        FaultCase c
            = Row("service_disabled_and_switched_on_again", ServiceDisabledAndSwitchedOnAgain, 2 * 30000);
        c.boxes = EnableOffer;
        rows.push_back(c);
    }
    return rows;
}

} // namespace

TEST_P(MatrixFixture, Case)
{
    const FaultCase& c = GetParam();
    if (c.prepare)
        c.prepare(*this);
    ASSERT_FALSE(HasFailure());
    StoreServers();
    const int threadsBefore = CountProgramThreads();
    const QStringList threadNamesBefore = ProgramThreadNames();

    OpenWindow();
    if (c.fromWatched) {
        ASSERT_TRUE(WaitFor([this] {
            return GarnetRunListOnScreen(*this) && IsDownloadingWithLists(kBasalt);
        })) << "not watched: "
            << StateLine(kGarnet).toStdString() << ", " << StateLine(kBasalt).toStdString();
        ASSERT_EQ(FailedProbes(kGarnet), 0);
    }
    const int neighbourProbes = Requests(Basalt(), Endpoint::ConfigGet, 200);

    c.run(*this);
    m_lateness.Stop();
    if (HasFatalFailure())
        return;

    // The expected message or state is the row's; these hold for every row.
    EXPECT_LE(m_lateness.WorstMs(), c.allowedBlockingMs + kSchedulingSlackMs)
        << "the GUI thread was held longer than the case allows";
    ExpectBothServersListed(*this);
    EXPECT_TRUE(WaitFor([this, neighbourProbes] {
        return IsDownloadingWithLists(kBasalt)
            && Requests(Basalt(), Endpoint::ConfigGet, 200) > neighbourProbes;
    })) << "the neighbour is no longer watched: "
        << StateLine(kBasalt).toStdString();
    const std::vector<ExpectedBox> expected = c.boxes();
    ASSERT_EQ(m_boxes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_boxes[i].text, expected[i].text);
        EXPECT_EQ(m_boxes[i].icon, expected[i].icon);
    }
    EXPECT_EQ(m_dialogNames, c.dialogs);

    // Closing the window waits for the threads, each kind up to its own limit: the
    // refresh workers together 500 ms, the query threads together 2 s.
    const auto closing = std::chrono::steady_clock::now();
    CloseWindow();
    EXPECT_LE(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing)
            .count(),
        kWorkersShutdownMs + ServerMonitor::kDefaultShutdownWaitMs + kSchedulingSlackMs);
    // Joined or on their way out: no thread of the program may stay.
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.threadsLingerMs + kThreadEndSlackMs);
    while (CountProgramThreads() > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(CountProgramThreads(), threadsBefore)
        << "before: " << threadNamesBefore.join(QLatin1String(", ")).toStdString()
        << "\nafter: " << ProgramThreadNames().join(QLatin1String(", ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, MatrixFixture, ::testing::ValuesIn(Rows()),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

} // namespace faultmatrix

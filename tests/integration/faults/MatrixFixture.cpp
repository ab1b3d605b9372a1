/*
 * Sets up a fault-matrix run by starting two simulated servers. Garnet has credentials and five
 * tasks spread over its run, pause and finish lists; Basalt has one run task. Each test places
 * them in a fresh profile in a temporary directory and opens the main window with fast query
 * timing. Message boxes go through a hook and modal dialogs through a polling timer, and both
 * record what appeared so tests can count them. The helpers read back records, tree entries,
 * tooltips, shown tasks, the simulator's request log and the queued log lines.
 */
#include "MatrixFixture.h"

#include "PrivateNetwork.h"
#include "TestSupport.h"

#include "base/WindowMessages.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"
#include "servers/ServerQueryThread.h"

#include <QApplication>
#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace faultmatrix {

namespace {

stationsim::TaskSpec Task(const std::string& name, double percent)
{
    stationsim::TaskSpec spec;
    spec.name = name;
    spec.percent = percent;
    return spec;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

void MatrixFixture::SetUp()
{
    // The profile file is created inside m_dir, so nothing can go on without it.
    ASSERT_TRUE(m_dir.isValid());
    // The skip comes before any simulated server is added or started.
    if (GetParam().needsPrivateNetwork && !InPrivateNetwork())
        GTEST_SKIP() << "needs a network and resolver of its own (private namespaces, root)";

    stationsim::ServerConfig garnet;
    garnet.name = "Garnet";
    garnet.version = "1.0";
    garnet.user = "admin";
    garnet.password = "drover";
    garnet.tasks = {
        { stationsim::ListKind::Run, Task("http://example.org/debian.iso", 20) },
        { stationsim::ListKind::Run, Task("http://example.org/films/harbour.mkv", 55) },
        { stationsim::ListKind::Run, Task("ftp://example.org/pub/archive.tar", 5) },
        { stationsim::ListKind::Pause, Task("http://example.org/paused.zip", 40) },
        { stationsim::ListKind::Finish, Task("http://example.org/done.txt", 100) },
    };
    stationsim::ServerConfig basalt;
    basalt.name = "Basalt";
    basalt.version = "0.5";
    basalt.tasks = { { stationsim::ListKind::Run, Task("http://example.org/basalt.img", 10) } };
    std::string error;
    // addServer returns a negative handle on failure and puts the reason in error.
    m_garnet = m_sim.addServer(garnet, &error);
    ASSERT_GE(m_garnet, 0) << error;
    m_basalt = m_sim.addServer(basalt, &error);
    ASSERT_GE(m_basalt, 0) << error;
    ASSERT_TRUE(m_sim.start(error)) << error;

    StoredGarnet() = { QStringLiteral("Garnet"), Q(Garnet().address()), QString(), QStringLiteral("admin"),
        QStringLiteral("drover"), Garnet().port(), 1 };
    // Basalt is stored with no user name, so StoreServers saves it with rememberPassword at 0.
    StoredBasalt() = { QStringLiteral("Basalt"), Q(Basalt().address()), QString(), QString(), QString(),
        Basalt().port(), 1 };

    m_profile
        = std::make_unique<Profile>(m_dir.filePath(QStringLiteral("Tarn.conf")), Profile::StoreFormat());
    // The drop area would keep the selected run list fetched every second; off, as
    // it is by default.
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), 0);

    // Every request is recorded first. A test's answer function decides when one is set. Otherwise
    // a box offering only OK gets OK, and any other button set gets Cancel.
    SetMessageBoxHook([this](const MsgBoxRequest& request) {
        m_boxes.push_back(request);
        if (answer)
            return answer(request);
        return request.buttons == MsgButtons::Ok ? int(kAnswerOk) : int(kAnswerCancel);
    });
    WatchDialogs();
}

void MatrixFixture::TearDown()
{
    // The watch timer stops before the window is destroyed, so its callback never runs against a
    // half-destroyed frame.
    m_dialogWatch.stop();
    m_frame.reset();
    // The hook is cleared only after the frame is gone, so boxes raised while it is destroyed are
    // still answered and recorded.
    SetMessageBoxHook({});
    for (int fd : m_heldSockets)
        ::close(fd);
    m_heldSockets.clear();
}

void MatrixFixture::WatchDialogs()
{
    m_dialogWatch.setInterval(10);
    // The timer itself is the context object, so the connection ends with the timer.
    QObject::connect(&m_dialogWatch, &QTimer::timeout, &m_dialogWatch, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // A dialog still open on a later tick is skipped, so each is passed to onDialog or
        // rejected only once. QPointer entries turn null once their dialog is deleted.
        for (const QPointer<QDialog>& seen : std::as_const(m_dialogsSeen)) {
            if (seen == dialog)
                return; // being answered already
        }
        m_dialogsSeen.append(dialog);
        m_dialogNames.append(dialog->objectName());
        if (onDialog)
            onDialog(*dialog);
        else
            dialog->reject();
    });
    m_dialogWatch.start();
}

int MatrixFixture::DialogsShown(const QString& objectName) const
{
    return static_cast<int>(m_dialogNames.count(objectName));
}

void MatrixFixture::StoreServers()
{
    QList<RemoteSite*> records;
    std::vector<std::unique_ptr<RemoteSite>> owned;
    for (const StoredServer& stored : m_stored) {
        auto record = std::make_unique<RemoteSite>();
        record->SetServerName(stored.name);
        record->SetAddress(stored.address);
        record->SetHostName(stored.hostName);
        record->SetUserName(stored.user);
        record->SetPassword(stored.password);
        // A password is kept only when there is a user name to go with it.
        record->rememberPassword = stored.user.isEmpty() ? 0 : 1;
        record->port = stored.port;
        record->addedType = stored.addedType;
        record->useDefaultPort = 0;
        // The list holds raw pointers, and owned keeps the records alive until SaveServers
        // returns.
        records.append(record.get());
        owned.push_back(std::move(record));
    }
    ServerListStore::SaveServers(*m_profile, nullptr, records, nullptr, true);
}

void MatrixFixture::OpenWindow()
{
    m_frame = std::make_unique<CMainFrame>(
        *m_profile, m_log, m_visible, QStringLiteral("127.255.255.255"), QString());
    m_frame->CreateTrayAndDropArea();
    QueryTiming timing;
    timing.visibleTickMs = kTickMs;
    // Hidden ticks are ten times slower. For example, a kTickMs of 50 gives 500 ms.
    timing.hiddenTickMs = 10 * kTickMs;
    timing.versionRetryMs = kTickMs;
    View().Monitor().SetQueryTiming(timing);
    // The display timer keeps its pace relative to the ticks: once per tick.
    View().SetDisplayInterval(kTickMs);
    QObject::connect(&View().Monitor(), &ServerMonitor::messageHandled, m_frame.get(),
        [this](uint32_t number, RemoteSite* record) {
            // A probe result is counted against the server's name only if the record shows at
            // least one failure once the message has been handled.
            if (number == wm::kProbeResult && record && record->failureCount.load() > 0)
                ++m_failedProbes[record->ServerName()];
        });
    m_frame->StartServerList();
    m_frame->show();
    // GUI lateness is measured from the moment the window is shown.
    m_lateness.Start();
}

void MatrixFixture::CloseWindow()
{
    m_frame.reset();
}

RemoteSite* MatrixFixture::Record(const QString& name) const
{
    if (!m_frame)
        return nullptr;
    for (QTreeWidgetItem* entry : m_frame->ServerListView()->ServerEntries()) {
        RemoteSite* record = CNasSvrView::RecordOf(entry);
        if (record && record->ServerName() == name)
            return record;
    }
    return nullptr;
}

QTreeWidgetItem* MatrixFixture::Entry(const QString& name) const
{
    return m_frame ? m_frame->ServerListView()->EntryOf(Record(name)) : nullptr;
}

QString MatrixFixture::StateLine(const QString& name) const
{
    QTreeWidgetItem* entry = Entry(name);
    return entry ? m_frame->ServerListView()->ToolTipText(entry) : QString();
}

bool MatrixFixture::IsDownloadingWithLists(const QString& name) const
{
    const RemoteSite* record = Record(name);
    const QTreeWidgetItem* entry = Entry(name);
    // All four conditions must hold together. For Garnet, three children match its tasks spread
    // over three list kinds.
    return record && entry && record->failureCount.load() == 0 && record->GetStatusStringId() == 154
        && entry->childCount() == 3;
}

QStringList MatrixFixture::ShownTasks() const
{
    QStringList names;
    const QAbstractItemModel* model = m_frame->TaskListView()->model();
    // Column 1 of the task model holds the task name.
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 1).data().toString());
    return names;
}

int MatrixFixture::Requests(stationsim::ServerHandle server, stationsim::Endpoint endpoint, int status)
{
    int count = 0;
    for (const stationsim::RequestRecord& r : server.requestLog()) {
        // A negative status matches requests with any status.
        if (r.endpoint == endpoint && (status < 0 || r.status == status))
            ++count;
    }
    return count;
}

QStringList MatrixFixture::LogLines() const
{
    QStringList lines;
    for (int i = 0; i < m_log.QueuedCount(); ++i) {
        const CXMLLog::Entry* entry = m_log.QueuedAt(i);
        lines.append(QString(QLatin1Char(entry->type)) + QLatin1Char(' ') + entry->message);
    }
    return lines;
}

int MatrixFixture::NameQueries()
{
    // Nobody answers the queries; they are read here only to be counted.
    static int received = 0;
    const int fd = SilentNameServerFd();
    char buffer[1024];
    // MSG_DONTWAIT makes recv fail once the socket is drained, which ends the loop. Each datagram
    // read counts as one query, and a missing socket (negative fd) leaves the total unchanged.
    while (fd >= 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
        ++received;
    return received;
}

bool MatrixFixture::WaitFor(const std::function<bool()>& pred, int limitMs)
{
    return testsupport::WaitUntil(pred, std::chrono::milliseconds(limitMs));
}

void MatrixFixture::Spin(int ms)
{
    // The predicate is never true, so the wait always runs the full ms.
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

} // namespace faultmatrix

/*
 * Implements the shared server-tree fixture and its helpers. SetUp starts the station simulator,
 * creates a profile file in a temporary directory, and routes every message box into m_boxes. It
 * then builds the job view and the server view, wired together with a worker factory that counts
 * destroyed workers and with short query ticks. Helpers make records that point at simulator
 * servers, add them to the view, and wait on conditions by pumping the event loop, with or without
 * display passes. ModalScript polls for one named modal dialog and acts on it.
 */
#include "TreeFixture.h"

#include "TestSupport.h"

#include <QApplication>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace treetest {

// Binding port 0 on loopback lets the system pick a free port; the socket closes when probe leaves
// scope, so the port is only known to have been free, and 0 means the bind failed. NoProxy keeps
// an application-wide proxy from being applied.
quint16 FreeUdpPort()
{
    QUdpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

int CountRequests(stationsim::ServerHandle server, stationsim::Endpoint endpoint)
{
    int count = 0;
    for (const stationsim::RequestRecord& r : server.requestLog()) {
        if (r.endpoint == endpoint)
            ++count;
    }
    return count;
}

ModalScript::ModalScript(const QString& id, std::function<void(QDialog*)> act)
    : m_id(id)
    , m_act(std::move(act))
{
    m_timer.setInterval(20);
    // Runs every 20 ms with this as context, so it stops when the script is destroyed; a matching
    // dialog that stays open is handed to m_act again on every tick, adding one to m_seen each
    // time.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != m_id || !dialog->isVisible())
            return;
        ++m_seen;
        m_act(dialog);
    });
    m_timer.start();
}

void TreeTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    std::string error;
    ASSERT_TRUE(m_sim.start(error)) << error;
    m_profile
        = std::make_unique<Profile>(m_dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
    // Every box is recorded before it is answered; without an m_answer it gets kAnswerOk.
    SetMessageBoxHook([this](const MsgBoxRequest& request) {
        m_boxes.push_back(request);
        return m_answer ? m_answer(request) : kAnswerOk;
    });
    m_jobView = std::make_unique<CJobView>(*m_profile);
    m_view = std::make_unique<CNasSvrView>(*m_profile, m_log, m_visible);
    m_view->SetWorkerEnvironment(&m_environment);
    m_view->SetTaskListView(m_jobView.get());
    m_view->SetWorkerFactory([this](const WorkerEnvironment& environment) -> std::unique_ptr<CJobWorker> {
        return std::make_unique<CountedWorker>(environment, &m_workersDestroyed);
    });
    // Short ticks keep the tests fast; the rules stay the same. The display pass
    // is run by the tests themselves unless a test starts the timer.
    m_timing.visibleTickMs = 20;
    m_timing.hiddenTickMs = 200;
    m_timing.versionRetryMs = 20;
    m_view->Monitor().SetQueryTiming(m_timing);
    m_view->resize(300, 400);
    m_view->show();
}

void TreeTest::TearDown()
{
    // The server view goes first because it holds the job view pointer given in SetUp, which must
    // stay valid while it is destroyed; the hook, which captures this, is cleared last.
    m_view.reset();
    m_jobView.reset();
    SetMessageBoxHook({});
}

stationsim::ServerHandle TreeTest::AddStation(const std::string& name, stationsim::ServerConfig config)
{
    config.name = name;
    std::string error;
    const int id = m_sim.addServer(config, &error);
    EXPECT_GE(id, 0) << error;
    return m_sim.server(id);
}

std::unique_ptr<RemoteSite> TreeTest::RecordFor(
    stationsim::ServerHandle server, const QString& name, std::unique_ptr<RemoteSite> record) const
{
    // A record passed in, such as a CountedSite, is filled in place; without one a plain
    // RemoteSite is made. The label is updated only after address and name are set, so it is built
    // from them.
    if (!record)
        record = std::make_unique<RemoteSite>();
    record->SetAddress(Q(server.address()));
    record->port = server.port();
    record->useDefaultPort = 0; // the simulator's ports are never the default 8080
    record->SetServerName(name);
    record->refreshTime = 0;
    record->UpdateDisplayLabel();
    return record;
}

RemoteSite* TreeTest::Watch(
    stationsim::ServerHandle server, const QString& name, std::unique_ptr<RemoteSite> record)
{
    return m_view->AddServer(RecordFor(server, name, std::move(record)), false);
}

bool TreeTest::DisplayUntil(const std::function<bool()>& pred)
{
    // UpdateServerStates runs before each check, so a display pass happens between event-loop
    // turns for as long as pred is false.
    return testsupport::WaitUntil([&] {
        m_view->UpdateServerStates();
        return pred();
    });
}

bool TreeTest::ListsShown(const RemoteSite* record)
{
    QTreeWidgetItem* entry = Entry(record);
    return entry && entry->childCount() == 3;
}

bool TreeTest::WaitFor(const std::function<bool()>& pred)
{
    return testsupport::WaitUntil(pred, std::chrono::seconds(10));
}

void TreeTest::Spin(int ms)
{
    // A predicate that never holds makes WaitUntil pump events for the whole ms and then return.
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

std::vector<MsgBoxRequest> TreeTest::BoxesWithText(const QString& text) const
{
    std::vector<MsgBoxRequest> found;
    for (const MsgBoxRequest& box : m_boxes)
        if (box.text == text)
            found.push_back(box);
    return found;
}

int TreeTest::LogLines(const QString& message, char type) const
{
    int count = 0;
    for (int i = 0; i < m_log.QueuedCount(); ++i) {
        const CXMLLog::Entry* entry = m_log.QueuedAt(i);
        if (entry->message == message && entry->type == type && entry->source == QLatin1String("NasSvrView"))
            ++count;
    }
    return count;
}

} // namespace treetest

/*
 * Starts a simulated server, builds a server record and a refresh worker against it, and waits
 * until the worker holds the chosen list. It then wires a fake host and the task commands to them.
 * Start must run before Select, WaitForCount and the query helpers, because they use the worker,
 * the record or the server id that Start sets. The selection is copied from the worker's items
 * into the host. Outcomes are read back from the simulator's request log, its task lists and the
 * queued log entries.
 */
#include "CommandFixture.h"

#include "TestSupport.h"
#include "tasks/JobListColumns.h"

#include <algorithm>

namespace commandtest {

int FakeHost::SelectedTaskKind()
{
    // The kind comes only from the text of the first selected row; an empty selection gives
    // kTaskKindNone without calling JobTaskKindOf.
    return selected.empty() ? kTaskKindNone : JobTaskKindOf(selected.front().text);
}

QList<ChosenTask> FakeHost::SelectedTasks()
{
    // Copies the selection and sorts it by descending index, so rows stored as indexes 1 then 3
    // are handed out as 3 then 1, whatever order the test filled them in.
    QList<ChosenTask> tasks(selected.begin(), selected.end());
    std::sort(tasks.begin(), tasks.end(),
        [](const ChosenTask& a, const ChosenTask& b) { return a.index > b.index; });
    return tasks;
}

void CommandFixture::TearDown()
{
    // Releases the commands before the worker whose raw pointer the host hands them; the record,
    // log and simulator go with the fixture's members.
    m_commands.reset();
    m_worker.reset();
}

stationsim::TaskSpec CommandFixture::Task(const std::string& name, bool torrent)
{
    stationsim::TaskSpec spec;
    spec.name = name;
    spec.torrent = torrent;
    return spec;
}

void CommandFixture::Start(const std::string& version,
    const std::vector<std::pair<stationsim::ListKind, stationsim::TaskSpec>>& tasks, int listType)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    config.version = version;
    config.user = "admin";
    config.password = "drover";
    config.tasks = tasks;
    // A negative id means the server was not added, and the assert stops before start is tried.
    m_id = m_sim.addServer(config);
    ASSERT_GE(m_id, 0);
    std::string error;
    // An ASSERT in a void helper only returns from Start, so a test continues after a failure here
    // unless it checks for fatal failures.
    ASSERT_TRUE(m_sim.start(error)) << error;

    m_record = std::make_unique<RemoteSite>(m_backend);
    m_record->SetAddress(QStringLiteral("127.0.0.1"));
    // The port is read from the running server, so it is only valid after start succeeded.
    m_record->port = Server().port();
    m_record->SetUserName(QStringLiteral("admin"));
    m_record->SetPassword(QStringLiteral("drover"));
    m_record->SetServerName(QStringLiteral("Garnet"));
    m_record->SetVersionText(QString::fromStdString(version));
    // The class derived from the version text goes to both the worker and the host's view class,
    // so both see the same class.
    const int versionClass = m_record->GetServiceVariant();

    m_worker = std::make_unique<CJobWorker>(m_environment);
    m_worker->Setup(0, QStringLiteral("127.0.0.1"), Server().port(), QStringLiteral("admin"),
        QStringLiteral("drover"), listType, versionClass, nullptr, nullptr);
    m_worker->SetShown(true);
    m_worker->Start();

    int expected = 0;
    // Any list type other than the run or pause constants is mapped to the finish list.
    const stationsim::ListKind kind = listType == kRunList ? stationsim::ListKind::Run
        : listType == kPauseList                           ? stationsim::ListKind::Pause
                                                           : stationsim::ListKind::Finish;
    // Counts the tasks placed in that list; for example, two run tasks and one pause task with
    // kRunList expect 2 rows.
    for (const auto& task : tasks)
        expected += task.first == kind ? 1 : 0;
    // On timeout, the message reports how many rows the worker actually held.
    ASSERT_TRUE(WaitForCount(expected)) << "held " << m_worker->GetCount();

    m_host.server = m_record.get();
    m_host.listType = listType;
    m_host.worker = m_worker.get();
    m_host.viewClass = versionClass;
    // The host's row count is set from the expected count, not read from the worker.
    m_host.rowCount = expected;
    m_commands = std::make_unique<CTaskCommands>(m_host, m_log);
}

bool CommandFixture::WaitForCount(int count)
{
    // Wakes the worker so a refresh is not left waiting, then polls its count until it equals
    // count or WaitUntil gives up.
    m_worker->WakeNow();
    return testsupport::WaitUntil([&] { return m_worker->GetCount() == count; });
}

void CommandFixture::Select(const std::vector<std::string>& names)
{
    m_host.selected.clear();
    const CJobItemArray items = m_worker->GetItems(); // sorted as the view shows them
    // Rows are walked in the worker's order with the names inside, so the selection follows row
    // order, not the order of names. A missing name, or two rows sharing one name, makes the size
    // assertion fail.
    for (int i = 0; i < items.GetCount(); ++i) {
        const CJobItem& item = items.GetAt(i);
        for (const std::string& name : names)
            if (item.strFields[0] == QString::fromStdString(name))
                m_host.selected.push_back({ item.nIndex, item.strFields[0] });
    }
    ASSERT_EQ(m_host.selected.size(), names.size());
}

std::vector<std::string> CommandFixture::Targets(stationsim::Endpoint endpoint)
{
    std::vector<std::string> targets;
    // Responses with status 401 are skipped, so only requests that got past authentication are
    // listed, in log order.
    for (const auto& record : Server().requestLog())
        if (record.endpoint == endpoint && record.status != 401)
            targets.push_back(record.target);
    return targets;
}

QStringList CommandFixture::LogLines() const
{
    QStringList lines;
    for (int i = 0; i < m_log.QueuedCount(); ++i) {
        const CXMLLog::Entry* entry = m_log.QueuedAt(i);
        // Each line is the entry's type character, a blank and the message; for example, type 'E'
        // with message "x" gives "E x".
        lines << QString(QLatin1Char(entry->type)) + QLatin1Char(' ') + entry->message;
    }
    return lines;
}

std::vector<std::string> CommandFixture::Names(stationsim::ListKind kind)
{
    std::vector<std::string> names;
    // Names come in the order the simulator returns the tasks of that list.
    for (const auto& task : Server().tasks(kind))
        names.push_back(task.name);
    return names;
}

} // namespace commandtest

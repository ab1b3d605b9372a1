/*
 * Fixture side of the worker integration tests. StartServer registers one simulated server with
 * the given run tasks and starts the simulator, and MakeWorker wires a worker to that server and
 * to the two NoticeRecorders. Pump runs the event loop so that queued notices reach the recorders.
 * Fetches and Describe read the server's request log afterwards. StartServer has to run first,
 * because m_id and Server() depend on it.
 */
#include "WorkerFixture.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace workertest {

// Scans every notice received and returns 0 when the code never arrived.
int NoticeRecorder::Count(int code) const
{
    int count = 0;
    for (const Notice& notice : notices) {
        if (notice.code == code)
            ++count;
    }
    return count;
}

// When nothing matches, returns a default Notice (code 0, param 0, null worker), so callers can
// test its code against 0.
Notice NoticeRecorder::First(int code) const
{
    for (const Notice& notice : notices) {
        if (notice.code == code)
            return notice;
    }
    return Notice();
}

void WorkerFixture::StartServer(const std::string& version, const std::vector<std::string>& runTasks)
{
    stationsim::ServerConfig config;
    config.name = "Garnet";
    config.version = version;
    config.user = "admin";
    config.password = "drover";
    for (const std::string& name : runTasks) {
        stationsim::TaskSpec newTask;
        newTask.name = name;
        config.tasks.push_back({ stationsim::ListKind::Run, newTask });
    }
    // A negative id means the server was not added; the assertion returns from this helper before
    // start is tried.
    m_id = m_sim.addServer(config);
    ASSERT_GE(m_id, 0);
    std::string error;
    // An ASSERT in a void helper returns only from the helper, so a test that goes on after
    // calling it has to check for a fatal failure itself.
    ASSERT_TRUE(m_sim.start(error)) << error;
}

std::unique_ptr<CJobWorker> WorkerFixture::MakeWorker(int32_t listType, int32_t versionClass, bool shown)
{
    auto worker = std::make_unique<CJobWorker>(m_environment);
    // The port is read from the running simulator, so StartServer must have succeeded before this.
    worker->Setup(m_id, QStringLiteral("127.0.0.1"), Server().port(), QStringLiteral("admin"),
        QStringLiteral("drover"), listType, versionClass, &m_serverList, &m_taskList);
    worker->SetShown(shown);
    return worker;
}

int WorkerFixture::Fetches(stationsim::Endpoint list)
{
    int count = 0;
    for (const stationsim::RequestRecord& record : Server().requestLog()) {
        // The account is asked for by a 401 first: count the answered requests.
        if (record.endpoint == list && record.status != 401)
            ++count;
    }
    return count;
}

std::string WorkerFixture::Describe()
{
    std::string text = "task list notices:";
    // Each notice is written as code/param, for example " 3/0".
    for (const Notice& notice : m_taskList.notices)
        text += " " + std::to_string(notice.code) + "/" + std::to_string(notice.param);
    text += "; server list notices:";
    for (const Notice& notice : m_serverList.notices)
        text += " " + std::to_string(notice.code) + "/" + std::to_string(notice.param);
    text += "; requests:";
    for (const stationsim::RequestRecord& record : Server().requestLog())
        text += std::string(" ") + stationsim::EndpointName(record.endpoint) + "=" + std::to_string(record.status);
    return text;
}

void WorkerFixture::Pump(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The 5 ms sleep keeps the loop from spinning. The total can overshoot milliseconds by up to
    // one round, which is up to 20 ms of event processing plus the sleep.
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace workertest

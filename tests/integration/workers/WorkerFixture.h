#pragma once
// A refresh worker against one virtual server of the station simulator, with two
// receivers that stand in for the server list view and the task list view.
#include "stationsim/Simulator.h"
#include "tasks/JobWorker.h"

#include <gtest/gtest.h>

#include <QList>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

namespace workertest {

struct Notice {
    int code = 0;
    int param = 0;
    CJobWorker* worker = nullptr;
};

// Receives WM_JOBLIST_NOTIFY as a view does. GUI thread only.
class NoticeRecorder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void OnJobListNotify(int code, int param, CJobWorker* worker)
    {
        notices.append({ code, param, worker });
    }

    int Count(int code) const;
    // The first notice with this code; code 0 when there is none.
    Notice First(int code) const;

    QList<Notice> notices;
};

class WorkerFixture : public ::testing::Test {
protected:
    // Starts the simulator with one server of this version and these run tasks
    // (the server asks for the account admin / drover).
    void StartServer(const std::string& version, const std::vector<std::string>& runTasks);
    stationsim::ServerHandle Server() { return m_sim.server(m_id); }

    // A worker for the server, set up but not started.
    std::unique_ptr<CJobWorker> MakeWorker(int32_t listType, int32_t versionClass, bool shown);

    // Requests the server received for a list.
    int Fetches(stationsim::Endpoint list);

    // The notices received and the server's request log, for failure messages.
    std::string Describe();

    // Runs the event loop for this long, delivering queued notices.
    static void Pump(int milliseconds);

    stationsim::Simulator m_sim;
    int m_id = -1;
    WorkerEnvironment m_environment;
    NoticeRecorder m_serverList;
    NoticeRecorder m_taskList;
};

} // namespace workertest

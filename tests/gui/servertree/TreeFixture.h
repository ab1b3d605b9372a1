#pragma once
// A server list view with a task list view beside it, watching servers of an
// in-process station simulator, with recorded message boxes and short ticks.
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"
#include "tasks/JobView.h"
#include "tasks/JobWorker.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace treetest {

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A UDP port that was free a moment ago (the add dialog's LAN search).
quint16 FreeUdpPort();

// How many requests of endpoint the server has received.
int CountRequests(stationsim::ServerHandle server, stationsim::Endpoint endpoint);

// A record that counts its own destruction.
class CountedSite : public RemoteSite {
public:
    explicit CountedSite(int* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~CountedSite() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// A worker that counts its own destruction.
class CountedWorker : public CJobWorker {
public:
    CountedWorker(const WorkerEnvironment& environment, int* destroyed)
        : CJobWorker(environment)
        , m_destroyed(destroyed)
    {
    }
    ~CountedWorker() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// Waits for a modal dialog with the given resource number and hands it to act.
class ModalScript : public QObject {
public:
    ModalScript(const QString& id, std::function<void(QDialog*)> act);
    int Seen() const { return m_seen; }

private:
    QString m_id;
    std::function<void(QDialog*)> m_act;
    QTimer m_timer;
    int m_seen = 0;
};

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A simulator server with the given name.
    stationsim::ServerHandle AddStation(const std::string& name, stationsim::ServerConfig config = {});
    // A record for server (the given name, refresh time 0: a probe every tick).
    std::unique_ptr<RemoteSite> RecordFor(stationsim::ServerHandle server, const QString& name,
        std::unique_ptr<RemoteSite> record = nullptr) const;
    // Adds a record for server through message 5790 (no save); the view starts its thread.
    RemoteSite* Watch(
        stationsim::ServerHandle server, const QString& name, std::unique_ptr<RemoteSite> record = nullptr);
    // Runs display passes until pred holds (10 s at most).
    bool DisplayUntil(const std::function<bool()>& pred);
    // Standby with its three task-list entries.
    bool ListsShown(const RemoteSite* record);

    static bool WaitFor(const std::function<bool()>& pred);
    static void Spin(int ms);

    QTreeWidgetItem* Entry(const RemoteSite* record) const { return m_view->EntryOf(record); }
    std::vector<MsgBoxRequest> BoxesWithText(const QString& text) const;
    int LogLines(const QString& message, char type) const;

    stationsim::Simulator m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { true };
    WorkerEnvironment m_environment;
    QueryTiming m_timing;
    std::unique_ptr<CJobView> m_jobView;
    std::unique_ptr<CNasSvrView> m_view;
    std::vector<MsgBoxRequest> m_boxes;
    std::function<int(const MsgBoxRequest&)> m_answer;
    int m_workersDestroyed = 0;
};

} // namespace treetest

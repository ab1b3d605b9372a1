#pragma once
// The program's main window with its two views, watching two servers of an
// in-process station simulator: Garnet, where the faults happen, and Basalt, its
// healthy neighbour. The servers come from the stored list, as at a real start.
// Message boxes and dialogs are answered by the case; the GUI thread's lateness
// is measured from the moment the window is up.
#include "GuiLateness.h"

#include "app/MainFrame.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "stationsim/Simulator.h"
#include "tasks/JobView.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace faultmatrix {

class MatrixFixture;

// A message box as a case expects it: exact text and icon.
struct ExpectedBox {
    QString text;
    MsgIcon icon = MsgIcon::None;
};

// One row of the matrix.
struct FaultCase {
    const char* name = "";
    // Host names that never resolve and fixed ports made busy need the private
    // namespaces (PrivateNetwork.h); without them the row skips.
    bool needsPrivateNetwork = false;
    // The fault comes after both servers answer, with Garnet's run list on
    // screen; otherwise it is there from the start.
    bool fromWatched = true;
    // Before the stored list is written and the window is made.
    std::function<void(MatrixFixture&)> prepare;
    // Brings the fault, plays the user, waits for and checks the expected outcome.
    std::function<void(MatrixFixture&)> run;
    // The boxes the case shows, in order.
    std::function<std::vector<ExpectedBox>()> boxes;
    // The dialogs it opens (resource numbers), in order.
    QStringList dialogs;
    // How long the operations that the program runs synchronously in this case may
    // hold the GUI thread, by their own time limits.
    int allowedBlockingMs = 0;
    // How long a thread may outlive the window: a name lookup that was abandoned
    // finishes on its own, at the resolver's time-out.
    int threadsLingerMs = 0;
};

// What the stored list says about a server.
struct StoredServer {
    QString name, address, hostName, user, password;
    int port = 8080;
    int addedType = 1;
};

class MatrixFixture : public ::testing::TestWithParam<FaultCase> {
public:
    // Scheduling on a loaded machine under a sanitizer: added to every case's bound.
    static constexpr int kSchedulingSlackMs = 2000;
    // Threads that were told to end and are on their way out.
    static constexpr int kThreadEndSlackMs = 3000;
    // The query threads' tick, a second in the program; the display timer keeps pace.
    static constexpr int kTickMs = 20;

    stationsim::ServerHandle Garnet() { return m_sim.server(m_garnet); }
    stationsim::ServerHandle Basalt() { return m_sim.server(m_basalt); }
    stationsim::Simulator& Sim() { return m_sim; }

    CMainFrame& Frame() { return *m_frame; }
    CNasSvrView& View() { return *m_frame->ServerListView(); }
    CJobView& Tasks() { return *m_frame->TaskListView(); }
    Profile& Store() { return *m_profile; }
    CXMLLog& Log() { return m_log; }

    StoredServer& StoredGarnet() { return m_stored[0]; }
    StoredServer& StoredBasalt() { return m_stored[1]; }

    // The record and entry of a server by its stored name; null when it has none.
    RemoteSite* Record(const QString& name) const;
    QTreeWidgetItem* Entry(const QString& name) const;
    // The entry's tool tip: "name : state text".
    QString StateLine(const QString& name) const;
    // Answering, with tasks running (both servers have some), and its three task lists.
    bool IsDownloadingWithLists(const QString& name) const;
    // The task names the task list view shows, top to bottom.
    QStringList ShownTasks() const;
    // Requests of endpoint the server got (status -1: any status; 0: unanswered).
    static int Requests(stationsim::ServerHandle server, stationsim::Endpoint endpoint, int status = -1);
    // Every queued log entry as "T message".
    QStringList LogLines() const;
    // Status probes of the server that failed (11536 with a failure), since the window opened.
    int FailedProbes(const QString& name) const { return m_failedProbes.value(name); }
    // Queries the silent name server has received so far (it keeps them all).
    static int NameQueries();
    // Keeps a socket open until the case ends (a port made busy).
    void HoldSocket(int fd) { m_heldSockets.push_back(fd); }

    // Runs the event loop until pred holds, 20 s at most.
    static bool WaitFor(const std::function<bool()>& pred, int limitMs = 20000);
    static void Spin(int ms);

    // How boxes are answered (default: OK for a box with only OK, Cancel otherwise).
    std::function<int(const MsgBoxRequest&)> answer;
    // Called for every modal dialog as soon as it is up (login, add server, ...).
    std::function<void(QDialog&)> onDialog;
    int DialogsShown(const QString& objectName) const;

protected:
    void SetUp() override;
    void TearDown() override;

    void StoreServers();
    void OpenWindow();
    void CloseWindow();
    void WatchDialogs();

    stationsim::Simulator m_sim;
    int m_garnet = -1, m_basalt = -1;
    StoredServer m_stored[2];
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { false };
    std::unique_ptr<CMainFrame> m_frame;
    std::vector<MsgBoxRequest> m_boxes;
    GuiLateness m_lateness;
    QTimer m_dialogWatch;
    QList<QPointer<QDialog>> m_dialogsSeen;
    QStringList m_dialogNames;
    QHash<QString, int> m_failedProbes;
    std::vector<int> m_heldSockets;
};

} // namespace faultmatrix

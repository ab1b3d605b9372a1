#pragma once
// CNasSvrView: the server list view. It owns the server records and their query
// threads (through its ServerMonitor) and runs the parts of the monitoring that
// need the user: the offer to switch the download service on, the login dialog
// when a server refuses the account, and the message for other refused requests.
//
// For now the view is a plain widget holding the server list in order; the tree
// of server and task-list entries sits on top of this later.
//
// Everything here runs on the GUI thread.
#include "servers/ServerMonitor.h"

#include <QList>
#include <QWidget>
#include <atomic>
#include <memory>

class CXMLLog;
class Profile;
class RemoteSite;

class CNasSvrView : public QWidget, private ServerMonitor::Handler {
    Q_OBJECT
public:
    // The argument block of one query thread.
    using ___QUERYCGITHREAD_ARGUMENT = QueryCgiThreadArgument;

    // mainWindowVisible: the main window sets it when it is shown or hidden; the
    // query threads read it to choose their tick.
    CNasSvrView(Profile& profile, CXMLLog& log, const std::atomic<bool>& mainWindowVisible,
        QWidget* parent = nullptr);
    // Waits for every query thread: no thread may outlive the records.
    ~CNasSvrView() override;

    // Appends a server at the end of the list, takes ownership and starts its query
    // thread. Returns the record (it stays listed even when no thread could start).
    RemoteSite* AddServer(std::unique_ptr<RemoteSite> record);
    // Takes the server out of the list and stops its thread; the record is freed
    // when the thread has ended (message 11522).
    void RemoveServer(RemoteSite* record);
    // Appends every listed server's record, top to bottom.
    void ListServers(QList<RemoteSite*>& out) const;

    bool StartServerThread(RemoteSite* record);
    bool StopServerThread(RemoteSite* record);
    void WakeAllServers();
    void ResetServerState(RemoteSite* record);
    // Switches the download service on and resets its settings; 0 on success, 1 on failure.
    int EnableDownloadService(RemoteSite* record);
    // At program end: saves every record, tells every thread to stop and aborts its
    // request, without waiting.
    void Shutdown();

    int ServerCount() const { return m_monitor->ServerCount(); }
    uint32_t PendingStartMask() const { return m_monitor->PendingStartMask(); }
    // Every record not yet freed (listed or waiting for its thread's end), in order of adding.
    const QList<RemoteSite*>& Records() const { return m_monitor->Records(); }
    const QList<___QUERYCGITHREAD_ARGUMENT*>& ArgumentBlocks() const { return m_monitor->ArgumentBlocks(); }
    ServerMonitor& Monitor() { return *m_monitor; }

private:
    // ServerMonitor::Handler
    void OnProbeResult(int code, QueryCgiThreadArgument* block) override; // 11536
    void OnRefusedRequest(int status, QueryCgiThreadArgument* block) override; // 5794
    void OnRecordFreed(RemoteSite* record) override;

    // The login dialog for record; on OK the account goes into the record and is saved.
    void AskForLogin(RemoteSite& record);

    Profile& m_profile;
    CXMLLog& m_log;
    std::unique_ptr<ServerMonitor> m_monitor;
    // The servers as the list shows them, top to bottom; their order is the order
    // of the stored sections.
    QList<RemoteSite*> m_servers;
};

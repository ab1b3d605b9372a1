#pragma once
// Task dialogs against an in-process station simulator: server records that point
// at its servers, a server list of our own, a share backend that maps network
// paths to a local folder, recorded message boxes and the log.
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "intake/IntakeDialogSupport.h"
#include "intake/IntakeServers.h"
#include "platform/ShareAccess.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"
#include "stationsim/Upload.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace intaketest {

// Network paths "\\address\share\..." lead into a local folder (share = subfolder).
class FolderShares : public ShareAccess {
public:
    int connectResult = 1222; // not connected unless a test says otherwise
    QString root;
    int connects = 0;
    int AddConnection(const QString&, const QString&, const QString&) override
    {
        ++connects;
        return connectResult;
    }
    int CancelConnection(const QString&) override { return 0; }
    bool PathExists(const QString& networkPath) override;
    int ListFolders(const QString& networkPath, QStringList& names) override;
    QString LocalPath(const QString& networkPath) const;
};

class ListedServers : public IntakeServers {
public:
    QList<RemoteSite*> servers;
    RemoteSite* current = nullptr;
    bool chosenByUser = true;
    RemoteSite* GetCurrentServer() const override { return current ? current : servers.value(0); }
    int CountAvailableServers() const override { return int(AvailableServers(*this).size()); }
    void ListServers(QList<RemoteSite*>& out) const override { out.append(servers); }
    bool ServerChosenByUser() const override { return chosenByUser; }
};

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A simulator server (started) and an available record for it in the list.
    RemoteSite* AddServer(const std::string& name, stationsim::ServerConfig config = {});
    stationsim::ServerHandle Station(int index) { return m_sim.server(index); }
    // The requests of one endpoint that a server received.
    std::vector<stationsim::RequestRecord> Requests(int index, stationsim::Endpoint endpoint);
    // Shows the dialog and lets its posted opening steps run.
    void Open(QDialog& dialog);
    static void Type(QWidget* dialog, const char* id, const QString& text);
    static void Click(QWidget* dialog, const char* id);
    template <typename T> static T* Control(QWidget* dialog, const char* id)
    {
        T* control = dialog->findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    std::vector<QString> LogLines() const;
    std::vector<MsgBoxRequest> m_boxes;

    stationsim::Simulator m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    FolderShares m_shares;
    ShareAccess* m_backend = &m_shares; // the records' share backend
    ListedServers m_list;
    IntakeContext m_context;
    std::vector<std::unique_ptr<RemoteSite>> m_records;
    std::vector<int> m_helpOpened;
};

} // namespace intaketest

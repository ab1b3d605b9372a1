#pragma once
// A server list view with its monitoring, watching servers of an in-process
// station simulator, with scripted message boxes and login dialogs.
#include "SimSupport.h"

#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace monitoringtest {

// One message the view handled, with the record's state right after it.
struct Handled {
    uint32_t number = 0;
    RemoteSite* record = nullptr;
    uint32_t failureCount = 0;
    int statusStringId = 0;
};

// Answers the login dialog (resource 1400) whenever it is open: OK with the given
// account, or Cancel.
class LoginScript : public QObject {
public:
    LoginScript();
    void AnswerOk(const QString& user, const QString& password, bool remember);
    void AnswerCancel();
    int Shown() const { return m_shown; }

private:
    void Poll();
    QTimer m_timer;
    bool m_accept = false;
    QString m_user, m_password;
    bool m_remember = false;
    int m_shown = 0;
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A simulator server; the config's name is used unless given.
    stationsim::ServerHandle AddStation(const std::string& name, stationsim::ServerConfig config = {});
    // A record for server, added to the view, which starts its thread.
    RemoteSite* Watch(stationsim::ServerHandle server, const QString& name, uint32_t refreshTime = 0,
        std::unique_ptr<RemoteSite> record = nullptr);

    // Runs the event loop until pred holds (10 s at most).
    static bool WaitFor(const std::function<bool()>& pred);
    // Runs the event loop for ms milliseconds.
    static void Spin(int ms);

    bool IsStandby(const RemoteSite* record) const
    {
        return record->failureCount.load() == 0 && record->GetStatusStringId() == 156;
    }
    int HandledCount(uint32_t number, const RemoteSite* record) const;
    std::vector<MsgBoxRequest> BoxesWithText(const QString& text) const;

    stationsim::Simulator m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { true };
    QueryTiming m_timing;
    std::unique_ptr<CNasSvrView> m_view;
    std::vector<MsgBoxRequest> m_boxes;
    std::function<int(const MsgBoxRequest&)> m_answer;
    std::vector<Handled> m_handled;
};

} // namespace monitoringtest

/*
 * Gives the settings GUI tests a simulated station server, a matching server record and a capture
 * of every message box. SetUp installs a hook that stores each box request and answers it OK, so
 * dialogs never wait for a user. TearDown removes the hook. StartServer adds one server to the
 * simulator, starts it, and builds a RemoteSite with the same credentials and the server's
 * loopback port. StartServer must run before Server, Targets or Sequence, because they look the
 * server up by the id it stores. Targets and Sequence read the server's request log and skip
 * requests answered with 401, and LogLines turns the queued log entries into text.
 */
#pragma once
// One simulated server per service version, a server record for each, and the
// message boxes the dialogs show (answered OK at once).
#include "base/MessageBox.h"
#include "base/XMLLog.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace settingstest {

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures this, so boxes keeps every request in order and tests can check its
        // text, caption and icon after the dialog returns.
        SetMessageBoxHook([this](const MsgBoxRequest& request) {
            boxes.push_back(request);
            return int(kAnswerOk);
        });
    }
    // Clearing the hook stops a later box from being written into this fixture's vector after the
    // fixture is gone.
    void TearDown() override { SetMessageBoxHook({}); }

    // A running server of version with tasks; returns a record for it.
    RemoteSite& StartServer(const std::string& version,
        const std::vector<std::pair<stationsim::ListKind, stationsim::TaskSpec>>& tasks = {},
        const stationsim::ServiceSettings& settings = stationsim::ServiceSettings())
    {
        stationsim::ServerConfig config;
        config.name = "Garnet";
        config.version = version;
        config.user = "admin";
        config.password = "drover";
        config.tasks = tasks;
        config.settings = settings;
        // A second call adds another server and overwrites m_id, so Server() then means the newest
        // one; m_record is also replaced, which leaves references returned earlier dangling.
        m_id = m_sim.addServer(config);
        std::string error;
        // A failed start is reported with its error, but the record is still built.
        EXPECT_TRUE(m_sim.start(error)) << error;
        m_record = std::make_unique<RemoteSite>();
        m_record->SetAddress(QStringLiteral("127.0.0.1"));
        // The port is only known once the server is running, so it is copied after start.
        m_record->port = Server().port();
        m_record->SetUserName(QStringLiteral("admin"));
        m_record->SetPassword(QStringLiteral("drover"));
        m_record->SetServerName(QStringLiteral("Garnet"));
        m_record->SetVersionText(QString::fromStdString(version));
        return *m_record;
    }

    stationsim::ServerHandle Server() { return m_sim.server(m_id); }

    // Returns the request targets for one endpoint in log order, leaving out those answered with
    // 401.
    std::vector<std::string> Targets(stationsim::Endpoint endpoint)
    {
        std::vector<std::string> targets;
        for (const auto& record : Server().requestLog())
            if (record.endpoint == endpoint && record.status != 401)
                targets.push_back(record.target);
        return targets;
    }
    // Endpoint names of the answered requests, in order.
    std::vector<std::string> Sequence()
    {
        std::vector<std::string> names;
        for (const auto& record : Server().requestLog())
            if (record.status != 401)
                names.push_back(stationsim::EndpointName(record.endpoint));
        return names;
    }
    QStringList LogLines() const
    {
        QStringList lines;
        for (int i = 0; i < m_log.QueuedCount(); ++i) {
            const CXMLLog::Entry* entry = m_log.QueuedAt(i);
            // Each entry becomes "source type message", for example "SetJobShareTimeDlg E Query
            // share time from Garnet failed.", which is the form the tests search for.
            lines << entry->source + QLatin1Char(' ') + QLatin1Char(entry->type) + QLatin1Char(' ')
                    + entry->message;
        }
        return lines;
    }

    stationsim::Simulator m_sim;
    int m_id = -1;
    std::unique_ptr<RemoteSite> m_record;
    CXMLLog m_log;
    std::vector<MsgBoxRequest> boxes;
};

} // namespace settingstest

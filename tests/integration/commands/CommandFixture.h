#pragma once
// One simulated server with a refresh worker holding one of its lists, a server
// record for it, and a host that plays the two views and the user: the test says
// which tasks are selected and how the user answers, and reads the boxes shown.
#include "base/XMLLog.h"
#include "platform/ShareAccess.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"
#include "tasks/JobWorker.h"
#include "tasks/TaskCommands.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace commandtest {

struct Box {
    QString text, caption;
    MsgIcon icon = MsgIcon::None;
};

// Answers StatPath from a table and records OpenFolder.
class FakeShares : public ShareAccess {
public:
    int AddConnection(const QString&, const QString&, const QString&) override
    {
        ++connects;
        return 0;
    }
    int CancelConnection(const QString&) override { return 0; }
    SharePathKind StatPath(const QString& path) override
    {
        for (const auto& entry : kinds)
            if (entry.first == path)
                return entry.second;
        return SharePathKind::Missing;
    }
    int OpenFolder(const QString& path) override
    {
        opened << path;
        return openResult;
    }
    std::vector<std::pair<QString, SharePathKind>> kinds;
    QStringList opened;
    int openResult = 0;
    int connects = 0;
};

class FakeHost : public TaskCommandHost {
public:
    RemoteSite* CurrentServer() override { return server; }
    int CurrentListType() override { return listType; }
    void WakeList(int list) override { woken << list; }
    CJobWorker* ShownWorker() override { return worker; }
    int ViewVersionClass() override { return viewClass; }
    int SelectedCount() override { return int(selected.size()); }
    int RowCount() override { return rowCount; }
    int SelectedTaskIndex() override { return selected.empty() ? -1 : selected.front().index; }
    int SelectedTaskKind() override;
    QString SelectedTaskText() override { return selected.empty() ? QString() : selected.front().text; }
    QList<ChosenTask> SelectedTasks() override;
    bool RememberSelection() override
    {
        ++remembered;
        return selected.size() == 1;
    }
    int ShowBox(const QString& text, const QString& caption, MsgIcon icon) override
    {
        boxes.push_back({ text, caption, icon });
        return 1;
    }
    bool ConfirmDelete(int& deleteFiles) override
    {
        ++questions;
        if (onConfirm)
            onConfirm();
        deleteFiles = answerDeleteFiles;
        return answerOk;
    }
    void BeginWaitCursor() override { ++waitDepth, ++waits; }
    void EndWaitCursor() override { --waitDepth; }
    void OpenShareTimeDialog(
        int versionClass, RemoteSite&, int list, const ChosenTask& task, std::function<int()> locate) override
    {
        shareTime.push_back({ versionClass, list, task.index, task.text });
        lastLocate = std::move(locate);
    }

    RemoteSite* server = nullptr;
    int listType = kRunList;
    CJobWorker* worker = nullptr;
    int viewClass = 1;
    int rowCount = 0;
    std::vector<ChosenTask> selected; // in row order, top first
    std::vector<Box> boxes;
    QList<int> woken;
    int remembered = 0, questions = 0, waits = 0, waitDepth = 0;
    bool answerOk = true;
    int answerDeleteFiles = 0;
    std::function<void()> onConfirm;
    struct ShareTimeCall {
        int versionClass, listType, index;
        QString text;
    };
    std::vector<ShareTimeCall> shareTime;
    std::function<int()> lastLocate;
};

class CommandFixture : public ::testing::Test {
public:
    static stationsim::TaskSpec Task(const std::string& name, bool torrent = false);

protected:
    void TearDown() override;

    // Starts a server of version with tasks in their lists, a record for it and a
    // worker of listType that the host shows; waits until the worker holds the list.
    void Start(const std::string& version,
        const std::vector<std::pair<stationsim::ListKind, stationsim::TaskSpec>>& tasks, int listType);
    // Selects the named tasks, in the order the rows show them (highest index first).
    void Select(const std::vector<std::string>& names);
    // Waits until the worker holds count tasks (after the service's list changed).
    bool WaitForCount(int count);

    stationsim::ServerHandle Server() { return m_sim.server(m_id); }
    // Targets of the answered requests of endpoint, oldest first.
    std::vector<std::string> Targets(stationsim::Endpoint endpoint);
    // Every queued log entry "T message" (type letter, blank, message).
    QStringList LogLines() const;
    std::vector<std::string> Names(stationsim::ListKind kind);

    stationsim::Simulator m_sim;
    int m_id = -1;
    FakeShares m_shares;
    ShareAccess* m_backend = &m_shares; // the record's share backend
    std::unique_ptr<RemoteSite> m_record;
    WorkerEnvironment m_environment;
    std::unique_ptr<CJobWorker> m_worker;
    CXMLLog m_log;
    FakeHost m_host;
    std::unique_ptr<CTaskCommands> m_commands;
};

} // namespace commandtest

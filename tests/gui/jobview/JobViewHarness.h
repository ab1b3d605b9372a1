#pragma once
// A task list view fed by real refresh workers: each worker fetches its list from a
// simulated server whose list reply the test writes word for word (a fixed reply
// body), so a test decides exactly which tasks the worker holds and when they change.
// The view's model runs under QAbstractItemModelTester the whole time.
#include "base/Profile.h"
#include "stationsim/Simulator.h"
#include "tasks/JobListModel.h"
#include "tasks/JobView.h"
#include "tasks/JobWorker.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QProxyStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace jobviewtest {

// One reply line: every field quoted, separated by commas, ended by a line feed.
inline std::string Line(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += '"' + fields[i] + '"';
    }
    return line + '\n';
}

// Fields a task line of listType and versionClass carries.
inline int FieldCount(int listType, int versionClass)
{
    if (listType == kRunList)
        return versionClass == 0 ? 7 : versionClass == 1 ? 10 : 8;
    if (listType == kPauseList)
        return versionClass == 1 ? 8 : 7;
    return 7;
}

// A task line: the task's name first, then "<tag>.<field number>" for the rest, so
// every cell of every task differs from every other.
inline std::vector<std::string> TaskFields(
    const std::string& name, int listType, int versionClass, const std::string& tag)
{
    std::vector<std::string> fields { name };
    for (int i = 1; i < FieldCount(listType, versionClass); ++i)
        fields.push_back(tag + "." + std::to_string(i));
    return fields;
}

// A reply holding the named tasks in this order (service indexes 0, 1, ...).
inline std::string Body(
    const std::vector<std::string>& names, int listType, int versionClass, const std::string& tag = "v")
{
    std::string body;
    for (const std::string& name : names)
        body += Line(TaskFields(name, listType, versionClass, tag));
    return body;
}

inline stationsim::Endpoint ListEndpoint(int listType)
{
    switch (listType) {
    case kRunList:
        return stationsim::Endpoint::ListRun;
    case kPauseList:
        return stationsim::Endpoint::ListPause;
    default:
        return stationsim::Endpoint::ListFinish;
    }
}

class NoPaintStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement, const QStyleOption*, QPainter*, const QWidget*) const override { }
    void drawControl(ControlElement, const QStyleOption*, QPainter*, const QWidget*) const override { }
    void drawComplexControl(
        ComplexControl, const QStyleOptionComplex*, QPainter*, const QWidget*) const override
    {
    }
};

class JobViewHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_profileDir.isValid());
        m_profile = std::make_unique<Profile>(
            m_profileDir.filePath(QStringLiteral("Tarn.conf")), Profile::StoreFormat());
        m_sim = std::make_unique<stationsim::Simulator>();
        stationsim::ServerConfig config;
        config.name = "Garnet";
        m_serverId = m_sim->addServer(config);
        ASSERT_GE(m_serverId, 0);
        std::string error;
        ASSERT_TRUE(m_sim->start(error)) << error;
        MakeView();
    }

    void TearDown() override
    {
        // Workers first (their threads end), then the view, then the server.
        m_workers.clear();
        m_tester.reset();
        m_view.reset();
        m_sim.reset();
    }

    // A fresh view (the old one, if any, is destroyed first and saves its widths).
    void MakeView()
    {
        m_tester.reset();
        m_view.reset();
        m_view = std::make_unique<CJobView>(*m_profile);
        m_view->resize(600, 300);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_view->ListModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Shows the view: laid out, with real geometry for mouse and scroll tests. The
    // widgets paint through a style that draws nothing: Qt draws translucent lines
    // longer than about 96 pixels (header edges, scroll bars) on its own thread pool,
    // whose synchronisation ThreadSanitizer cannot see in an uninstrumented Qt. The
    // metrics stay those of the normal style, so the layout is the real one.
    void ShowWindow()
    {
        if (!dynamic_cast<NoPaintStyle*>(QApplication::style()))
            QApplication::setStyle(new NoPaintStyle);
        m_view->show();
    }

    // The reply the server gives for listType from now on.
    void Serve(int listType, const std::string& body)
    {
        m_sim->server(m_serverId).setFault(ListEndpoint(listType), stationsim::Fault::reply(body));
    }

    // A worker of listType against the server, reporting to the view; not started.
    CJobWorker& NewWorker(int listType, int versionClass)
    {
        auto worker = std::make_unique<CJobWorker>(m_environment);
        const quint16 port = m_sim->server(m_serverId).port();
        worker->Setup(0, QStringLiteral("127.0.0.1"), port, QString(), QString(), listType, versionClass,
            nullptr, m_view.get());
        m_workers.push_back(std::move(worker));
        return *m_workers.back();
    }

    // Serves body, attaches a new running worker of that list and waits until the
    // view shows `rows` rows. Returns the worker.
    CJobWorker& Show(int listType, int versionClass, const std::string& body, int rows)
    {
        Serve(listType, body);
        CJobWorker& worker = NewWorker(listType, versionClass);
        m_view->AttachWorker(versionClass, &worker, listType);
        worker.Start();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return m_view->GetRowCount() == rows; }))
            << "rows: " << m_view->GetRowCount();
        return worker;
    }

    // Serves body and wakes the worker; waits until cell (row, column) reads text.
    bool ChangeAndWait(
        CJobWorker& worker, int listType, const std::string& body, int row, int column, const QString& text)
    {
        Serve(listType, body);
        worker.WakeNow();
        return testsupport::WaitUntil([&] { return Cell(row, column) == text; });
    }

    QString Cell(int row, int column) const { return m_view->ListModel()->CellText(row, column); }

    // Column texts top to bottom.
    QStringList ColumnTexts(int column) const
    {
        QStringList texts;
        for (int row = 0; row < m_view->GetRowCount(); ++row)
            texts << Cell(row, column);
        return texts;
    }

    QString HeaderText(int column) const
    {
        return m_view->ListModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }

    // Selects exactly these rows.
    void SelectRows(const QList<int>& rows)
    {
        m_view->clearSelection();
        for (int row : rows)
            m_view->selectionModel()->select(
                m_view->ListModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QList<int> SelectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    QTemporaryDir m_profileDir;
    std::unique_ptr<Profile> m_profile;
    std::unique_ptr<stationsim::Simulator> m_sim;
    int m_serverId = -1;
    WorkerEnvironment m_environment;
    std::unique_ptr<CJobView> m_view;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::vector<std::unique_ptr<CJobWorker>> m_workers;
};

} // namespace jobviewtest

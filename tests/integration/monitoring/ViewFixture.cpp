/*
 * Drives the view fixture. LoginScript polls every 10 ms for the modal login dialog and either
 * rejects it or fills in the scripted account and clicks OK. ViewTest builds a simulator, a
 * profile in a temporary directory, a message box hook and the view, then records each message the
 * monitor reports. SetUp has to run before any helper, since Watch and the handled-message log
 * both go through m_view. TearDown destroys the view before it removes the hook.
 */
#include "ViewFixture.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QThread>

namespace monitoringtest {

LoginScript::LoginScript()
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    m_timer.start();
}

void LoginScript::AnswerOk(const QString& user, const QString& password, bool remember)
{
    m_accept = true;
    m_user = user;
    m_password = password;
    m_remember = remember;
}

void LoginScript::AnswerCancel()
{
    m_accept = false;
}

void LoginScript::Poll()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Only a visible modal dialog with the login resource's object name counts. Any other modal
    // window is left alone and is not counted.
    if (!dialog || dialog->objectName() != QLatin1String("1400") || !dialog->isVisible())
        return;
    // Counted before the answer is chosen, so a showing that gets rejected counts too.
    ++m_shown;
    if (!m_accept) {
        dialog->reject();
        return;
    }
    auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("1403"));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("1404"));
    auto* remember = dialog->findChild<QCheckBox*>(QStringLiteral("1405"));
    auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("1"));
    // Rejecting here keeps a dialog that lacks its controls from staying open and blocking the
    // event loop the tests run.
    if (!user || !password || !remember || !ok) {
        ADD_FAILURE() << "login dialog lacks its controls";
        dialog->reject();
        return;
    }
    user->setText(m_user);
    password->setText(m_password);
    remember->setChecked(m_remember);
    ok->click();
}

void ViewTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    StartSimulator(m_sim);
    m_profile
        = std::make_unique<Profile>(m_dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
    SetMessageBoxHook([this](const MsgBoxRequest& request) {
        m_boxes.push_back(request);
        // Every box is recorded in order. Without a scripted answer, each box is confirmed with
        // kAnswerOk.
        return m_answer ? m_answer(request) : kAnswerOk;
    });
    m_view = std::make_unique<CNasSvrView>(*m_profile, m_log, m_visible);
    // Short ticks keep the tests fast; the rules stay the same.
    m_timing.visibleTickMs = 20;
    m_timing.hiddenTickMs = 200;
    m_timing.versionRetryMs = 20;
    m_view->Monitor().SetQueryTiming(m_timing);
    // The view is the context object, so the connection goes away with the view. failureCount and
    // the status id are copied when the message is handled, because the record keeps changing
    // afterwards.
    QObject::connect(&m_view->Monitor(), &ServerMonitor::messageHandled, m_view.get(),
        [this](uint32_t number, RemoteSite* record) {
            Handled h;
            h.number = number;
            h.record = record;
            if (record) {
                h.failureCount = record->failureCount.load();
                h.statusStringId = record->GetStatusStringId();
            }
            m_handled.push_back(h);
        });
}

void ViewTest::TearDown()
{
    // The view goes first, so boxes raised while it shuts down still reach the hook, whose lambda
    // uses this fixture.
    m_view.reset();
    SetMessageBoxHook({});
}

stationsim::ServerHandle ViewTest::AddStation(const std::string& name, stationsim::ServerConfig config)
{
    config.name = name;
    std::string error;
    const int id = m_sim.addServer(config, &error);
    EXPECT_GE(id, 0) << error;
    return m_sim.server(id);
}

RemoteSite* ViewTest::Watch(stationsim::ServerHandle server, const QString& name, uint32_t refreshTime,
    std::unique_ptr<RemoteSite> record)
{
    if (!record)
        record = std::make_unique<RemoteSite>();
    record->SetAddress(Q(server.address()));
    record->port = server.port();
    record->SetServerName(name);
    record->refreshTime = refreshTime;
    record->UpdateDisplayLabel();
    // The record is moved into the view, so the caller keeps only the pointer that AddServer
    // returns.
    return m_view->AddServer(std::move(record));
}

bool ViewTest::WaitFor(const std::function<bool()>& pred)
{
    return testsupport::WaitUntil(pred, std::chrono::seconds(10));
}

void ViewTest::Spin(int ms)
{
    // The predicate never holds, so this waits until the time limit runs out.
    testsupport::WaitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

int ViewTest::HandledCount(uint32_t number, const RemoteSite* record) const
{
    int count = 0;
    for (const Handled& h : m_handled)
        if (h.number == number && h.record == record)
            ++count;
    return count;
}

std::vector<MsgBoxRequest> ViewTest::BoxesWithText(const QString& text) const
{
    std::vector<MsgBoxRequest> found;
    for (const MsgBoxRequest& box : m_boxes)
        if (box.text == text)
            found.push_back(box);
    return found;
}

} // namespace monitoringtest

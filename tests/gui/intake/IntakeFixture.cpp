/*
 * Shared fixture for the intake GUI tests. SetUp starts a server simulator and places a profile
 * file and a share folder tree in a temporary directory, then points m_context at them, so the
 * dialogs under test reach servers, log, profile, shares and help only through it. AddServer
 * starts a simulated server and lists a matching RemoteSite record in the context, and Requests
 * filters that server's request log by endpoint. Message boxes are recorded in m_boxes and
 * answered OK until TearDown removes the hook. Type, Click and Open drive dialogs through QTest.
 */
#include "IntakeFixture.h"

#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>

namespace intaketest {

// Example: after its two leading backslashes, "\\host\Drover\Films" splits into host, Drover and
// Films. Dropping host gives root/Drover/Films. A path without two leading backslashes gives an
// empty string.
QString FolderShares::LocalPath(const QString& networkPath) const
{
    // "\\address\share\a" -> root/share/a
    if (!networkPath.startsWith(QLatin1String("\\\\")))
        return QString();
    QStringList parts = networkPath.mid(2).split(QLatin1Char('\\'));
    parts.removeFirst();
    return root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool FolderShares::PathExists(const QString& networkPath)
{
    // Any nonzero connectResult makes every path look missing.
    return connectResult == 0 && QDir(LocalPath(networkPath)).exists();
}

int FolderShares::ListFolders(const QString& networkPath, QStringList& names)
{
    // The names are filled in even when connectResult reports a failure.
    names = QDir(LocalPath(networkPath)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return connectResult;
}

void IntakeTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    std::string error;
    ASSERT_TRUE(m_sim.start(error)) << error;
    m_profile
        = std::make_unique<Profile>(m_dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
    m_shares.root = m_dir.filePath(QStringLiteral("shares"));
    // A single share folder, Drover, holding the folder Films, so share listings have something to
    // show.
    QDir().mkpath(m_shares.root + QStringLiteral("/Drover/Films"));
    m_context.servers = &m_list;
    m_context.log = &m_log;
    m_context.profile = m_profile.get();
    m_context.shares = &m_shares;
    m_context.openHelp = [this](int id) { m_helpOpened.push_back(id); };
    SetMessageBoxHook([this](const MsgBoxRequest& request) {
        m_boxes.push_back(request);
        return kAnswerOk;
    });
    // Clearing the clipboard keeps one test's clipboard text out of the next test's dialogs.
    QGuiApplication::clipboard()->clear();
}

void IntakeTest::TearDown()
{
    // An empty hook stops the recording of message boxes.
    SetMessageBoxHook({});
    // The list holds raw pointers into m_records, so it is cleared before the records are freed.
    m_list.servers.clear();
    m_records.clear();
}

RemoteSite* IntakeTest::AddServer(const std::string& name, stationsim::ServerConfig config)
{
    config.name = name;
    const int index = m_sim.addServer(config);
    EXPECT_GE(index, 0);
    auto record = std::make_unique<RemoteSite>(m_backend);
    record->SetAddress(QStringLiteral("127.0.0.1"));
    record->port = m_sim.server(index).port();
    record->SetServerName(QString::fromStdString(name));
    record->SetUserName(QString::fromStdString(config.user));
    record->SetPassword(QString::fromStdString(config.password));
    record->statusFlags = 0; // watched and standing by
    record->failureCount = 0;
    // The list gets a raw pointer, and m_records keeps ownership.
    m_list.servers.append(record.get());
    m_records.push_back(std::move(record));
    return m_records.back().get();
}

std::vector<stationsim::RequestRecord> IntakeTest::Requests(int index, stationsim::Endpoint endpoint)
{
    std::vector<stationsim::RequestRecord> out;
    for (const auto& r : m_sim.server(index).requestLog())
        if (r.endpoint == endpoint)
            out.push_back(r);
    return out;
}

void IntakeTest::Open(QDialog& dialog)
{
    dialog.show();
    // The opening steps that wait for the dialog to be on the screen.
    QTest::qWait(50);
    QCoreApplication::processEvents();
}

void IntakeTest::Type(QWidget* dialog, const char* id, const QString& text)
{
    auto* edit = Control<QLineEdit>(dialog, id);
    if (!edit)
        return;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text); // typed keys cover ASCII only: the rest arrives as from an input method
}

void IntakeTest::Click(QWidget* dialog, const char* id)
{
    // A control that cannot be found is skipped without a failure.
    if (QWidget* control = Control<QWidget>(dialog, id))
        QTest::mouseClick(control, Qt::LeftButton);
}

std::vector<QString> IntakeTest::LogLines() const
{
    std::vector<QString> lines;
    for (int i = 0; i < m_log.QueuedCount(); ++i)
        lines.push_back(m_log.QueuedAt(i)->message);
    return lines;
}

} // namespace intaketest

// The companion program end to end: a server list view with its command server,
// watching servers of an in-process station simulator, and the built
// TarnIEMenuExt run as a separate process against it.
#include "AddLinkDlg.h"
#include "TestSupport.h"

#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "stationsim/Simulator.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testsupport::WaitUntil;

// environ is declared for posix_spawn so that the companion gets this process's environment.
extern char** environ;

namespace {

// These are the profile section and entry under which the view publishes its command port. The
// companion looks the port up there, and the tests clear or preset it.
const QString kList = QStringLiteral("NASView");
const QString kPortEntry = QStringLiteral("ListenPort");

// Holds what a companion run left: its exit code (-1 when it did not spawn or did not exit
// normally) and its stdout and stderr read as UTF-8.
struct Outcome {
    int code = -1;
    QString out, err;
};

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The companion reads main.ini beside itself, as Tarn does: its own copy
        // gets a profile of this test alone.
        m_root = QStringLiteral("CompanionTest%1").arg(QCoreApplication::applicationPid());
        m_companion = m_dir.filePath(QStringLiteral("TarnIEMenuExt"));
        // The binary is copied next to its own Config/main.ini so that it reads this test's
        // profile root.
        ASSERT_TRUE(QFile::copy(testsupport::BinDir() + QStringLiteral("/TarnIEMenuExt"), m_companion));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Config")));
        QFile ini(m_dir.filePath(QStringLiteral("Config/main.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // RegRootPath points the companion at the root named after this process's id, the same
        // root m_profile opens below; the lines end in CR LF.
        ini.write("[Main]\r\nRegRootPath=" + m_root.toUtf8() + "\r\n");
        ini.close();
        m_profile = std::make_unique<Profile>(m_root);
        // Any port stored by an earlier run is removed, so the companion finds no Tarn until a
        // view starts.
        m_profile->DeleteValue(kList, kPortEntry);
        // Any message box the view raises is answered Cancel without being shown.
        SetMessageBoxHook([](const MsgBoxRequest&) { return kAnswerCancel; });
        std::string error;
        ASSERT_TRUE(m_sim.start(error)) << error;
    }

    void TearDown() override
    {
        // The view goes before the hook is cleared, so boxes raised while it shuts down are still
        // answered Cancel; resetting it also withdraws the port entry.
        m_view.reset();
        SetMessageBoxHook({});
    }

    stationsim::ServerHandle AddStation(const std::string& name, bool enabled)
    {
        stationsim::ServerConfig config;
        config.name = name;
        config.enabled = enabled;
        std::string error;
        // A negative id means the simulator refused the server, and its error becomes the failure
        // message.
        const int id = m_sim.addServer(config, &error);
        EXPECT_GE(id, 0) << error;
        return m_sim.server(id);
    }

    // The view as Tarn starts it (command server first), watching the stations.
    void StartView(const std::vector<std::pair<QString, stationsim::ServerHandle>>& stations)
    {
        m_view = std::make_unique<CNasSvrView>(*m_profile, m_log, m_visible);
        QueryTiming timing;
        timing.visibleTickMs = 20;
        timing.hiddenTickMs = 200;
        timing.versionRetryMs = 20;
        // Short ticks keep the tests quick: 20 ms for the visible tick, 200 ms for the hidden one,
        // and a 20 ms retry for version queries.
        m_view->Monitor().SetQueryTiming(timing);
        m_view->Start();
        // Start loads the stored list from the event loop; the servers come after it.
        WaitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_TRUE(m_view->IsDisplayTimerActive());
        for (const auto& [name, station] : stations) {
            auto record = std::make_unique<RemoteSite>();
            record->SetAddress(QString::fromStdString(station.address()));
            record->port = station.port();
            record->SetServerName(name);
            record->refreshTime = 0;
            record->UpdateDisplayLabel();
            // AddServer takes ownership of the record and hands back a raw pointer, kept for
            // RemoveServer and for counting.
            m_records.push_back(m_view->AddServer(std::move(record)));
        }
    }

    // Runs the companion while this process's event loop keeps serving it. Started
    // with posix_spawn rather than QProcess: ThreadSanitizer's runtime (clang 14)
    // trips over the clone() that QProcess uses from a process with threads.
    Outcome Run(const QStringList& arguments)
    {
        const QString outPath = m_dir.filePath(QStringLiteral("companion.out"));
        const QString errPath = m_dir.filePath(QStringLiteral("companion.err"));
        std::vector<std::string> args { m_companion.toStdString() };
        for (const QString& argument : arguments)
            args.push_back(argument.toStdString());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdin comes from /dev/null so the companion can never wait for input; stdout and stderr
        // go to files truncated on each run.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, 1, QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(
            &actions, 2, QFile::encodeName(errPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome o;
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return o;
        int status = 0;
        const bool ended
            = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
        EXPECT_TRUE(ended);
        // After 60 s the child is killed and reaped so that no process outlives the test; its code
        // then becomes -1.
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // A child ended by a signal gives -1, like one that never started.
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QFile out(outPath), err(errPath);
        if (out.open(QIODevice::ReadOnly))
            o.out = QString::fromUtf8(out.readAll());
        if (err.open(QIODevice::ReadOnly))
            o.err = QString::fromUtf8(err.readAll());
        return o;
    }

    // Counts the AddUrl requests in the station's request log. When body is given, it receives the
    // body of the last one.
    int AddRequests(stationsim::ServerHandle station, std::string* body = nullptr) const
    {
        int count = 0;
        for (const stationsim::RequestRecord& r : station.requestLog()) {
            if (r.endpoint == stationsim::Endpoint::AddUrl) {
                ++count;
                if (body)
                    *body = r.body;
            }
        }
        return count;
    }

    QTemporaryDir m_dir;
    QString m_root, m_companion;
    std::unique_ptr<Profile> m_profile;
    stationsim::Simulator m_sim;
    CXMLLog m_log;
    std::atomic<bool> m_visible { true };
    std::unique_ptr<CNasSvrView> m_view;
    // Raw pointers to records owned by the view, in the order added.
    std::vector<RemoteSite*> m_records;
};

TEST_F(CompanionTest, TarnNotRunning)
{
    Outcome o = Run({ QStringLiteral("list") });
    // With no port stored, the companion exits with code 3 and an explanation on stderr.
    EXPECT_EQ(o.code, 3);
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("Tarn is not running"))) << o.err.toStdString();

    // A port left behind by a Tarn that ended without withdrawing it.
    m_profile->WriteProfileInt(kList, kPortEntry, testsupport::FreeTcpPort());
    o = Run({ QStringLiteral("add"), QStringLiteral("http://example.org/a.iso") });
    EXPECT_EQ(o.code, 3);
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("Tarn is not running"))) << o.err.toStdString();

    // Started by Tarn: quiet and done.
    o = Run({ QStringLiteral("/min") });
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.out.isEmpty() && o.err.isEmpty());
}

TEST_F(CompanionTest, ListsServersAndAddsAUrlThroughTheService)
{
    stationsim::ServerHandle garnet = AddStation("Garnet", true);
    stationsim::ServerHandle flint = AddStation("Flint", false);
    StartView({ { QStringLiteral("Garnet"), garnet }, { QStringLiteral("Flint"), flint } });
    // A nonzero port means the command server is listening, and the view has stored that same port
    // under kList and kPortEntry.
    ASSERT_NE(m_view->CommandPort(), 0);
    EXPECT_EQ(m_profile->GetProfileInt(kList, kPortEntry, 0), m_view->CommandPort());
    // The wait lasts until the probes find Garnet available; Flint, whose service is disabled, is
    // not counted.
    ASSERT_TRUE(WaitUntil([&] { return m_view->CountAvailableServers() == 1; }));

    Outcome o = Run({ QStringLiteral("list") });
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    const QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The output is a first line followed by one line per server in the order added; lines[0] is
    // not checked.
    ASSERT_EQ(lines.size(), 3) << o.out.toStdString();
    const QString garnetAt
        = QStringLiteral("%1:%2").arg(QString::fromStdString(garnet.address())).arg(garnet.port());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Garnet"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(garnetAt));
    // The surrounding spaces keep "not available" from matching.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" available "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Flint")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("not available")));

    // before counts the add requests Garnet already had, so the check below counts only the
    // companion's one.
    const int before = AddRequests(garnet);
    o = Run({ QStringLiteral("add"), QStringLiteral("http://example.org/files/a.iso") });
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    std::string body;
    EXPECT_EQ(AddRequests(garnet, &body), before + 1);
    // The form Tarn's own dialog sends, into the default share.
    EXPECT_EQ(body, "url=http%3A%2F%2Fexample.org%2Ffiles%2Fa.iso&saveto=%2FDrover");
    // With no server named, the link went to the available server only.
    EXPECT_EQ(AddRequests(flint), 0);

    // The same task again: the service refuses it, and the companion says why.
    o = Run({ QStringLiteral("add"), QStringLiteral("http://example.org/files/a.iso") });
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("error code 8031"))) << o.err.toStdString();

    // The lower-case "flint" still finds Flint. An unavailable server fails with code 4, as an
    // unknown name does.
    o = Run({ QStringLiteral("add"), QStringLiteral("http://example.org/b.iso"), QStringLiteral("--server"),
        QStringLiteral("flint") });
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Flint is not available"))) << o.err.toStdString();
    o = Run({ QStringLiteral("add"), QStringLiteral("http://example.org/b.iso"), QStringLiteral("--server"),
        QStringLiteral("Nowhere") });
    EXPECT_EQ(o.code, 4);
    EXPECT_EQ(AddRequests(flint), 0);

    // A gopher link ends with code 6.
    o = Run({ QStringLiteral("add"), QStringLiteral("gopher://example.org/") });
    EXPECT_EQ(o.code, 6);
}

// UTF-16LE of ASCII text.
QByteArray W(const char* ascii)
{
    // For example, W("ab") gives the four bytes 'a', 0, 'b', 0.
    QByteArray b;
    for (const char* p = ascii; *p; ++p) {
        b.append(*p);
        b.append('\0');
    }
    return b;
}

TEST_F(CompanionTest, DumpAllListsTheServerEntriesOnly)
{
    stationsim::ServerHandle garnet = AddStation("Garnet", true);
    stationsim::ServerHandle flint = AddStation("Flint", false);
    StartView({ { QStringLiteral("Garnet"), garnet }, { QStringLiteral("Flint"), flint } });
    ASSERT_EQ(m_records.size(), 2u);
    // A removed server stays in the records list until its thread has ended.
    m_view->RemoveServer(m_records[1]);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_view->CommandPort());
    ASSERT_TRUE(WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // The command is UTF-16LE text followed by a single-byte CR LF.
    socket.write(W("dumpall") + QByteArray("\r\n", 2));
    QByteArray reply;
    // The reply is read until it ends with this marker; WaitUntil fails the test if the marker
    // never comes.
    const QByteArray end = W("</IPCCmd>\n\r\n\r");
    ASSERT_TRUE(WaitUntil([&] {
        reply += socket.readAll();
        return reply.endsWith(end);
    }));
    // Only Garnet is counted and named, and there is no item beyond the first.
    EXPECT_TRUE(reply.contains(W("\t<NASCount>1</NASCount>\n\r")));
    EXPECT_TRUE(reply.contains(W("<NASName>Garnet</NASName>")));
    EXPECT_FALSE(reply.contains(W("<NASName>Flint</NASName>")));
    EXPECT_FALSE(reply.contains(W("<NASItem1>")));

    // The view withdraws its port when it goes.
    m_view.reset();
    EXPECT_FALSE(m_profile->HasValue(kList, kPortEntry));
}

} // namespace

namespace {

// The window of "add-link": the clipboard's link is offered, OK needs an HTTP or
// FTP link and a server, and the dialog reports what was chosen.
TEST(AddLinkDialogTest, OffersTheClipboardsLinkAndNeedsALinkAndAServer)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("  HTTP://example.org/a.iso \n"));
    // Surrounding spaces and the newline are trimmed, and an upper-case scheme is accepted.
    EXPECT_EQ(CAddLinkDlg::LinkFromClipboard(), QStringLiteral("HTTP://example.org/a.iso"));
    // Plain words, https, two links and an empty clipboard all give no link.
    for (const char* notALink : { "just words", "https://example.org/a.iso", "http://a\nhttp://b", "" }) {
        SCOPED_TRACE(notALink);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(notALink));
        EXPECT_TRUE(CAddLinkDlg::LinkFromClipboard().isEmpty());
    }

    CAddLinkDlg dialog({ QStringLiteral("Garnet"), QStringLiteral("Quartz") }, QString());
    // The dialog and its controls are found by numeric object names; OK is "1".
    EXPECT_EQ(dialog.objectName(), QStringLiteral("2000"));
    auto* link = dialog.findChild<QLineEdit*>(QStringLiteral("2002"));
    auto* servers = dialog.findChild<QComboBox*>(QStringLiteral("2004"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_TRUE(link && servers && ok);
    // With no link typed, OK starts disabled.
    EXPECT_FALSE(ok->isEnabled());
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        { "ftp://files.example.org/pub/x.tar", true },
        { "  http://example.org/a.iso  ", true },
        { "example.org/a.iso", false },
        { "https://example.org/a.iso", false },
        { "ftp:/one-slash", false },
    };
    // OK's state follows the text as typed: ftp and padded http enable it, while no scheme, https
    // and a single slash do not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        link->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(ok->isEnabled(), c.accepted);
    }
    link->setText(QStringLiteral(" http://example.org/a.iso "));
    servers->setCurrentIndex(1);
    // Link returns the trimmed text, and Server returns the name at combo index 1.
    EXPECT_EQ(dialog.Link(), QStringLiteral("http://example.org/a.iso"));
    EXPECT_EQ(dialog.Server(), QStringLiteral("Quartz"));

    // An empty server list keeps OK disabled even when a valid link is passed in.
    CAddLinkDlg none({}, QStringLiteral("http://example.org/a.iso"));
    EXPECT_FALSE(none.findChild<QPushButton*>(QStringLiteral("1"))->isEnabled()) << "no server to add to";
}

} // namespace

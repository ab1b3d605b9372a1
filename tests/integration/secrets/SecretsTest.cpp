// No password leaves the program but the way it must: the real main window
// watches simulated servers whose accounts have known passwords, logs in after
// a 401, adds and edits servers through their dialogs, adds a task with a
// source login that the service refuses, and exits. Then every byte it wrote
// (the profile, the log, every message box, every line it printed) is searched
// for each password. Only the profile's "Password" values may hold one, and
// only encrypted.
#include "TestSupport.h"

#include "app/MainFrame.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/IpAddressEdit.h"
#include "servers/NasSvrView.h"
#include "servers/PasswordCipher.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"
#include "stationsim/Simulator.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using testsupport::WaitUntil;

// Every line the program prints through Qt's message handler, kept for the search.
std::mutex g_printedMutex;
QByteArray g_printed;

void KeepPrinted(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_printedMutex);
    g_printed += text.toUtf8() + '\n';
}

// Acts on every modal dialog with the given resource number, once per dialog.
class DialogScript : public QObject {
public:
    DialogScript(const QString& id, std::function<void(QDialog*)> act)
        : m_id(id)
        , m_act(std::move(act))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != m_id || dialog == m_last)
                return;
            m_last = dialog;
            ++m_seen;
            m_act(dialog);
        });
        m_timer.start();
    }
    int Seen() const { return m_seen; }

private:
    QString m_id;
    std::function<void(QDialog*)> m_act;
    QTimer m_timer;
    QPointer<QDialog> m_last;
    int m_seen = 0;
};

template <typename T> T* Control(QWidget* dialog, const char* id)
{
    T* control = dialog->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

void Type(QWidget* dialog, const char* id, const QString& text)
{
    if (auto* edit = Control<QLineEdit>(dialog, id)) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
}

void Click(QWidget* dialog, const char* id)
{
    if (auto* button = Control<QAbstractButton>(dialog, id))
        button->click();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The forms a password could take in bytes written by the program.
std::vector<QByteArray> Forms(const QString& password)
{
    QByteArray utf16;
    for (const QChar c : password) {
        utf16.append(static_cast<char>(c.unicode() & 0xff));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    return { password.toUtf8(), password.toLatin1(), utf16, QUrl::toPercentEncoding(password) };
}

class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        {
            std::lock_guard<std::mutex> lock(g_printedMutex);
            g_printed.clear();
        }
        m_oldHandler = qInstallMessageHandler(KeepPrinted);
        SetMessageBoxHook([this](const MsgBoxRequest& request) {
            m_boxes.push_back(request);
            return request.buttons == MsgButtons::YesNo || request.buttons == MsgButtons::YesNoCancel
                ? kAnswerYes
                : kAnswerOk;
        });
    }
    void TearDown() override
    {
        m_frame.reset();
        SetMessageBoxHook({});
        qInstallMessageHandler(m_oldHandler);
    }

    stationsim::ServerHandle Station(const char* name, const char* password)
    {
        stationsim::ServerConfig config;
        config.name = name;
        config.user = "admin";
        config.password = password;
        return m_sim.server(m_sim.addServer(config));
    }

    RemoteSite* Listed(const QString& name) const
    {
        for (QTreeWidgetItem* entry : m_frame->ServerListView()->ServerEntries()) {
            RemoteSite* record = CNasSvrView::RecordOf(entry);
            if (record && record->ServerName() == name)
                return record;
        }
        return nullptr;
    }
    bool Standby(const QString& name) const
    {
        const RemoteSite* record = Listed(name);
        return record && record->failureCount.load() == 0 && record->GetStatusStringId() == 156;
    }

    QTemporaryDir m_dir;
    stationsim::Simulator m_sim;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { false };
    std::unique_ptr<CMainFrame> m_frame;
    std::vector<MsgBoxRequest> m_boxes;
    QtMessageHandler m_oldHandler = nullptr;
};

TEST_F(SecretsTest, PasswordsAppearNowhereButEncryptedInTheProfile)
{
    // The account passwords the servers have or had, the ones the profile held,
    // and a source login's, each unlike any other text of the program.
    const QString garnetFirst = QStringLiteral("Garnet-first-7Qx");
    const QString garnetSecond = QStringLiteral("Garnet-second-8Rz");
    const QString basaltStale = QStringLiteral("Basalt-stale-2Kp");
    const QString basaltReal = QStringLiteral("Basalt-real-5Wv");
    const QString basaltNewer = QStringLiteral("Basalt-newer-6Yu");
    const QString quartz = QStringLiteral("Quartz-only-3Jm");
    const QString sourceLogin = QStringLiteral("Source-login-9Tn");
    const QString inUrl = QStringLiteral("In-url-4Hd");
    const QStringList passwords
        = { garnetFirst, garnetSecond, basaltStale, basaltReal, basaltNewer, quartz, sourceLogin, inUrl };

    stationsim::ServerHandle garnet = Station("Garnet", "Garnet-first-7Qx");
    stationsim::ServerHandle basalt = Station("Basalt", "Basalt-real-5Wv");
    stationsim::ServerHandle quartzStation = Station("Quartz", "Quartz-only-3Jm");
    garnet.refuseAdds("x.iso", 8031, "Already there.");
    std::string error;
    ASSERT_TRUE(m_sim.start(error)) << error;

    // The stored list: Garnet with its password, Basalt with one it no longer has.
    const QString profilePath = m_dir.filePath(QStringLiteral("home/NOBRAND/Tarn.conf"));
    const QString logPath = m_dir.filePath(QStringLiteral("Config/SystemLog.xml"));
    QDir(m_dir.path()).mkpath(QStringLiteral("Config"));
    m_profile = std::make_unique<Profile>(profilePath, Profile::StoreFormat());
    m_log.Open(logPath, m_dir.filePath(QStringLiteral("Config/~SystemLog.xml")));
    {
        std::vector<std::unique_ptr<RemoteSite>> stored;
        for (auto [station, password] :
            { std::pair { garnet, garnetFirst }, std::pair { basalt, basaltStale } }) {
            auto site = std::make_unique<RemoteSite>();
            site->SetServerName(QString::fromStdString(station.config().name));
            site->SetAddress(QStringLiteral("127.0.0.1"));
            site->SetUserName(QStringLiteral("admin"));
            site->SetPassword(password);
            site->rememberPassword = 1;
            site->port = station.port();
            site->useDefaultPort = 0;
            site->refreshTime = 0;
            site->UpdateDisplayLabel();
            stored.push_back(std::move(site));
        }
        ServerListStore::SaveServers(*m_profile, &m_log, { stored[0].get(), stored[1].get() }, nullptr, true);
    }
    m_profile->WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), 0);

    // Every login dialog is answered with the password the server wants now.
    QString wanted = basaltReal;
    DialogScript login(QStringLiteral("1400"), [&](QDialog* box) {
        Type(box, "1403", QStringLiteral("admin"));
        Type(box, "1404", wanted);
        if (auto* remember = Control<QAbstractButton>(box, "1405"); remember && !remember->isChecked())
            remember->click();
        Click(box, "1");
    });

    m_frame = std::make_unique<CMainFrame>(
        *m_profile, m_log, m_visible, QStringLiteral("127.255.255.255"), QString());
    m_frame->show();
    m_frame->StartServerList();
    // Basalt refuses the stale password (401) and gets the real one from the login.
    ASSERT_TRUE(
        WaitUntil([&] { return Standby(QStringLiteral("Garnet")) && Standby(QStringLiteral("Basalt")); },
            std::chrono::seconds(20)));
    EXPECT_GE(login.Seen(), 1);

    // Added through the add dialog by address; the check meets a 401 and logs in.
    wanted = quartz;
    DialogScript add(QStringLiteral("500"), [&](QDialog* dialog) {
        Click(dialog, "1013");
        const QStringList address { QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("1") };
        if (auto* edit = Control<IpAddressEdit>(dialog, "501")) {
            for (int i = 0; i < 4; ++i) {
                edit->Field(i)->clear();
                QTest::keyClicks(edit->Field(i), address[i]);
            }
        }
        Click(dialog, "1026");
        Type(dialog, "1028", QString::number(quartzStation.port()));
        QTimer::singleShot(0, dialog, [dialog] { Click(dialog, "1"); });
        QTimer::singleShot(15000, dialog, [dialog] { dialog->reject(); });
    });
    m_frame->ServerListView()->OnCommand(CNasSvrView::kCmdAddServer);
    ASSERT_TRUE(WaitUntil([&] { return Standby(QStringLiteral("Quartz")); }, std::chrono::seconds(20)));

    // Garnet's password changed on the server; the edit dialog's check logs in anew.
    garnet.setAccount("admin", garnetSecond.toStdString());
    wanted = garnetSecond;
    m_frame->ServerListView()->setCurrentItem(
        m_frame->ServerListView()->EntryOf(Listed(QStringLiteral("Garnet"))));
    DialogScript edit(QStringLiteral("1600"), [&](QDialog* dialog) {
        QTimer::singleShot(0, dialog, [dialog] { Click(dialog, "1"); });
        QTimer::singleShot(15000, dialog, [dialog] { dialog->reject(); });
    });
    m_frame->ServerListView()->EditServerCommand();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const RemoteSite* record = Listed(QStringLiteral("Garnet"));
            return record && record->Password() == garnetSecond && Standby(QStringLiteral("Garnet"));
        },
        std::chrono::seconds(20)));

    // A task with a source login and a password inside its URL, which the service refuses.
    m_frame->ServerListView()->setCurrentItem(
        m_frame->ServerListView()->EntryOf(Listed(QStringLiteral("Garnet"))));
    DialogScript chooser(QStringLiteral("600"), [&](QDialog* dialog) { Click(dialog, "650"); });
    DialogScript urlTask(QStringLiteral("700"), [&](QDialog* dialog) {
        QTimer::singleShot(200, dialog, [&, dialog] {
            Type(dialog, "701", QStringLiteral("ftp://bob:") + inUrl + QStringLiteral("@example.org/x.iso"));
            Click(dialog, "708");
            Type(dialog, "711", QStringLiteral("bob"));
            Type(dialog, "713", sourceLogin);
            Click(dialog, "1");
        });
        QTimer::singleShot(15000, dialog, [dialog] { dialog->reject(); });
    });
    m_frame->OnCommand(400);
    ASSERT_TRUE(WaitUntil([&] { return urlTask.Seen() == 1 && !QApplication::activeModalWidget(); }));
    bool refused = false;
    for (const MsgBoxRequest& box : m_boxes)
        refused = refused || box.text.contains(QStringLiteral("Already there."))
            || box.text.contains(QStringLiteral("already"));
    EXPECT_TRUE(refused) << "the service's refusal was shown";

    // Basalt's password changes while it is watched: its probes meet 401s.
    basalt.setAccount("admin", basaltNewer.toStdString());
    wanted = basaltNewer;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const RemoteSite* record = Listed(QStringLiteral("Basalt"));
            return record && record->Password() == basaltNewer && Standby(QStringLiteral("Basalt"));
        },
        std::chrono::seconds(20)));

    // Logins: Basalt at the start, Quartz when added, Garnet after its change
    // (its watch may ask as well as the edit's check), Basalt after its change.
    EXPECT_GE(login.Seen(), 4);
    EXPECT_EQ(add.Seen(), 1);
    EXPECT_EQ(edit.Seen(), 1);

    // Exit: every server is saved, the log flushed.
    m_frame->OnCommand(430);
    m_frame.reset();
    ASSERT_TRUE(m_log.Flush());

    // What was written: the profile, the log (and any rewrite file left), every box, every printed line.
    const QByteArray profileText = ReadFile(profilePath);
    ASSERT_FALSE(profileText.isEmpty());
    QByteArray logText
        = ReadFile(logPath) + ReadFile(m_dir.filePath(QStringLiteral("Config/~SystemLog.xml")));
    ASSERT_TRUE(logText.contains("<LogFile>"));
    QByteArray boxText;
    for (const MsgBoxRequest& box : m_boxes)
        boxText += box.caption.toUtf8() + '\n' + box.text.toUtf8() + '\n';
    QByteArray printed;
    {
        std::lock_guard<std::mutex> lock(g_printedMutex);
        printed = g_printed;
    }
    const struct {
        const char* what;
        const QByteArray& bytes;
    } written[] = { { "profile", profileText }, { "log", logText }, { "message boxes", boxText },
        { "printed lines", printed } };
    for (const QString& password : passwords) {
        for (const QByteArray& form : Forms(password)) {
            for (const auto& w : written)
                EXPECT_FALSE(w.bytes.contains(form)) << password.toStdString() << " in the " << w.what;
        }
    }
    // The log did see the refused task, with both passwords masked.
    EXPECT_TRUE(logText.contains("strURL=ftp://bob:******@example.org/x.iso")) << logText.toStdString();
    EXPECT_TRUE(logText.contains("strPasswd=******"));

    // The profile holds the current passwords, each encrypted with its user name.
    Profile reread(profilePath, Profile::StoreFormat());
    const int count = reread.GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), 0);
    ASSERT_EQ(count, 3);
    QStringList current;
    for (int i = 0; i < count; ++i) {
        const QString section = QStringLiteral("NASView\\%1").arg(i);
        QByteArray stored, plain;
        ASSERT_TRUE(reread.GetProfileBinary(section, QStringLiteral("Password"), stored));
        ASSERT_TRUE(DecryptPassword("admin", stored, plain));
        current << QString::fromLatin1(plain);
        EXPECT_NE(stored, "p" + plain) << "stored in plain text";
        EXPECT_FALSE(stored.contains(plain));
    }
    current.sort();
    QStringList expected { garnetSecond, basaltNewer, quartz };
    expected.sort();
    EXPECT_EQ(current, expected);
}

} // namespace

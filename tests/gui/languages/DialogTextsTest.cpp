// Dialogs and menus under a language library: every text the user sees in them
// comes from the library, addressed by dialog and control number, shown as plain
// text, and a library cannot smuggle markup or conversions into them.
#include "resources/DialogTexts.h"
#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "intake/CreateBTDownloadDlg.h"
#include "intake/CreateURLDownloadDlg.h"
#include "intake/NewJobDlg.h"
#include "resources/LanguageLibrary.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"
#include "servers/AddNASDlg.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/EditNASDlg.h"
#include "servers/RemoteSite.h"
#include "settings/SetJobShareTimeDlg.h"
#include "settings/SetPrefreneceDlg.h"
#include "tasks/CancelJobDlg.h"

#include "AddLinkDlg.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <functional>
#include <map>
#include <memory>

namespace {

QString GermanLibraryPath()
{
    return testsupport::BinDir() + QStringLiteral("/Lang/0x0407.dll");
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 FreeUdpPort()
{
    QUdpSocket probe;
    // No proxy lookup: it runs on a thread of the proxy library, for nothing.
    probe.setProxy(QNetworkProxy::NoProxy);
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

// A loopback port where nothing listens: the settings dialogs start loading their
// settings when they are built, and that load fails at once.
quint16 ClosedTcpPort()
{
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

struct DialogCase {
    int id;
    std::function<std::unique_ptr<QWidget>()> open;
};

class DialogTexts : public ::testing::Test {
protected:
    std::unique_ptr<RemoteSite> record = std::make_unique<RemoteSite>();
    IntakeContext intake; // no servers: the dialogs are only built, never run
    CXMLLog log;
    ServerEndpoint endpoint;

    void SetUp() override
    {
        UnloadLanguageLibrary();
        record->SetServerName(QStringLiteral("Quartz"));
        record->SetAddress(QStringLiteral("127.0.0.1"));
        endpoint.address = QStringLiteral("127.0.0.1");
        endpoint.port = ClosedTcpPort();
        endpoint.serverName = QStringLiteral("Quartz");
    }
    void TearDown() override { UnloadLanguageLibrary(); }

    std::vector<DialogCase> Dialogs()
    {
        return {
            { 100, [] { return std::make_unique<CAboutDlg>(QCoreApplication::applicationFilePath()); } },
            { 500,
                [] {
                    return std::make_unique<CAddNASDlg>(
                        QList<const RemoteSite*> {}, QStringLiteral("127.255.255.255"), FreeUdpPort());
                } },
            { 600, [this] { return std::make_unique<CNewJobDlg>(intake); } },
            { 700, [this] { return std::make_unique<CCreateURLDownloadDlg>(intake); } },
            { 1100, [this] { return std::make_unique<CCreateBTDownloadDlg>(intake); } },
            { 1400, [this] { return std::make_unique<CConfirmPasswdDlg>(record.get()); } },
            { 1600,
                [this] {
                    return std::make_unique<CEditNASDlg>(
                        record.get(), QList<const RemoteSite*> { record.get() });
                } },
            { 900, [this] { return std::make_unique<CSetPrefreneceDlg>(endpoint, log); } },
            { 1200, [] { return std::make_unique<CCancelJobDlg>(); } },
            { 1300, [this] { return std::make_unique<CSetJobShareTimeDlg>(ShareTime(), log); } },
            { 1500, [this] { return std::make_unique<CSetJobShareTimeDlg1>(ShareTime(), log); } },
            { 1700, [this] { return std::make_unique<CSetPrefreneceDlg1>(endpoint, log); } },
            { 1800, [this] { return std::make_unique<CSetPrefreneceDlg2>(endpoint, log); } },
            { 2000,
                [] {
                    return std::make_unique<CAddLinkDlg>(QStringList { QStringLiteral("Quartz") }, QString());
                } },
        };
    }

    ShareTimeTask ShareTime() const
    {
        ShareTimeTask task;
        task.server = endpoint;
        task.taskIndex = 0;
        task.taskText = QStringLiteral("ubuntu.iso.torrent");
        return task;
    }
};

bool IsNumber(const QString& name)
{
    bool numeric = false;
    return name.toInt(&numeric) > 0 && numeric;
}

// Part of a numbered control (the dots of the address control, a list's header)
// rather than a control of the dialog.
bool InsideNumberedControl(QWidget* widget, QWidget* dialog)
{
    for (QWidget* up = widget->parentWidget(); up && up != dialog; up = up->parentWidget()) {
        if (IsNumber(up->objectName()))
            return true;
    }
    return false;
}

// The text a control shows, and whether it shows one at all.
bool ShownText(QWidget* widget, QString* text)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        *text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        *text = label->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        *text = group->title();
    else
        return false;
    return !text->isEmpty();
}

// Texts that read the same in German; any other English text left on a dialog
// under the German library is one the library forgot.
bool SameInGerman(const QString& english)
{
    static const QStringList same = { QStringLiteral("OK"), QStringLiteral("Port"), QStringLiteral("URL"),
        QStringLiteral("..."), QStringLiteral("-"), QStringLiteral(":"), QStringLiteral("~") };
    return same.contains(english);
}

// The caption (key "0") and the texts of the numbered controls of a dialog.
QMap<QString, QString> NumberedTexts(QWidget* dialog)
{
    QMap<QString, QString> texts;
    texts.insert(QStringLiteral("0"), dialog->windowTitle());
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        QString text;
        if (IsNumber(child->objectName()) && ShownText(child, &text))
            texts.insert(child->objectName(), text);
    }
    return texts;
}

// Every control that shows a text is numbered and, under the German library,
// shows the library's text for its number instead of its English one; the caption
// too. Controls whose text the program builds from a string show that string's
// German text. The library translates no dialog that is not walked here.
TEST_F(DialogTexts, GermanLibraryReplacesEveryEnglishDialogText)
{
    std::map<int, QMap<QString, QString>> english;
    for (const DialogCase& c : Dialogs())
        english[c.id] = NumberedTexts(c.open().get());

    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<QWidget> dialog = c.open();
        EXPECT_EQ(dialog->objectName(), QString::number(c.id));
        const std::optional<QString> caption = LanguageDialogText(c.id, 0);
        ASSERT_TRUE(caption.has_value()) << "no German caption";
        EXPECT_EQ(dialog->windowTitle(), *caption);
        EXPECT_NE(dialog->windowTitle().toStdString(), english[c.id].value(QStringLiteral("0")).toStdString())
            << "caption still English";
        int translated = 0;
        for (QWidget* child : dialog->findChildren<QWidget*>()) {
            QString text;
            if (!ShownText(child, &text) || InsideNumberedControl(child, dialog.get()))
                continue;
            SCOPED_TRACE(text.toStdString());
            ASSERT_TRUE(IsNumber(child->objectName())) << "a control with text but no number";
            if (auto* label = qobject_cast<QLabel*>(child)) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
            if (child->property("tarnProgramText").toBool())
                continue;
            const QString id = child->objectName();
            ASSERT_TRUE(english[c.id].contains(id))
                << "control " << id.toStdString() << " shows no English text";
            const QString englishText = english[c.id].value(id);
            const std::optional<QString> german = LanguageDialogText(c.id, id.toInt());
            if (!german.has_value()) {
                EXPECT_TRUE(SameInGerman(englishText)) << "control " << id.toStdString() << " untranslated";
                EXPECT_EQ(text, englishText);
                continue;
            }
            EXPECT_EQ(text, *german);
            if (!SameInGerman(englishText)) {
                EXPECT_NE(text.toStdString(), englishText.toStdString())
                    << "control " << id.toStdString() << " still English";
            }
            ++translated;
        }
        EXPECT_GT(translated, 0);
    }

    LanguageLibraryContent library;
    ASSERT_TRUE(ReadLanguageLibrary(ReadWholeFile(GermanLibraryPath()), &library, nullptr));
    for (auto it = library.texts.dialogTexts.cbegin(); it != library.texts.dialogTexts.cend(); ++it) {
        const int dialog = int(it.key() >> 16);
        EXPECT_TRUE(english.count(dialog)) << "dialog " << dialog << " is translated but not walked";
    }
}

TEST_F(DialogTexts, ProgramBuiltTextsComeFromTheirStrings)
{
    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    CAboutDlg about(QCoreApplication::applicationFilePath());
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("1018"))->text(), QStringLiteral("Tarn Version "));
    CConfirmPasswdDlg login(record.get());
    EXPECT_EQ(login.findChild<QLabel*>(QStringLiteral("1015"))->text(),
        QStringLiteral("Bitte geben Sie Benutzername und Passwort f\u00fcr Quartz ein."));
    // The add dialog's "default" edits and list columns are strings too.
    CAddNASDlg add({}, QStringLiteral("127.255.255.255"), FreeUdpPort());
    EXPECT_EQ(add.findChild<QLineEdit*>(QStringLiteral("1031"))->text(), QStringLiteral("Standard"));
}

TEST_F(DialogTexts, WithoutALibraryTheEnglishTextsStay)
{
    const struct {
        int dialog;
        const char* control;
        const char* english;
    } expected[] = {
        { 100, nullptr, "About Tarn" },
        { 500, nullptr, "Add Server" },
        { 500, "1012", "Assign server by auto search" },
        { 500, "1021",
            "You can enter the domain name or URL directly. There is no need to enter \\\\ or http://." },
        { 1400, nullptr, "Login Password" },
        { 1400, "1401", "User name:" },
        { 1400, "1402", "Password:" },
        { 1400, "2", "Cancel" },
        { 1600, nullptr, "Edit NAS Settings" },
        { 1600, "1601", "Server Name" },
        { 1600, "1602", "IP Address" },
        { 1600, "1605", "Port" },
    };
    for (const DialogCase& c : Dialogs()) {
        std::unique_ptr<QWidget> dialog = c.open();
        for (const auto& e : expected) {
            if (e.dialog != c.id)
                continue;
            SCOPED_TRACE(std::to_string(e.dialog) + "/" + (e.control ? e.control : "caption"));
            QString text;
            if (!e.control) {
                text = dialog->windowTitle();
            } else {
                QWidget* control = dialog->findChild<QWidget*>(QLatin1String(e.control));
                ASSERT_NE(control, nullptr);
                ASSERT_TRUE(ShownText(control, &text));
            }
            EXPECT_EQ(text, QString::fromUtf8(e.english));
        }
    }
}

// Markup from a library stays text; a text with a conversion the English text
// lacks is not taken; a control the program fills in keeps the program's text.
TEST_F(DialogTexts, HostileLibraryTextsStayHarmless)
{
    ASSERT_TRUE(LoadLanguageLibrary(QStringLiteral(TARN_HOSTILE_DIALOGS_FIXTURE), nullptr));
    CAboutDlg about(QCoreApplication::applicationFilePath());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("<b>Info</b>"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("1018"))->text(), QStringLiteral("Tarn Version "));

    record->SetServerName(QStringLiteral("<img src=x>Quartz"));
    CConfirmPasswdDlg login(record.get());
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Anmeldung"));
    auto* name = login.findChild<QLabel*>(QStringLiteral("1401"));
    EXPECT_EQ(name->text(), QStringLiteral("<b>Name</b>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(login.findChild<QLabel*>(QStringLiteral("1402"))->text(), QStringLiteral("Password:"));
    EXPECT_EQ(login.findChild<QAbstractButton*>(QStringLiteral("1405"))->text(),
        QStringLiteral("Kennwort <i>speichern</i>"));
    auto* prompt = login.findChild<QLabel*>(QStringLiteral("1015"));
    EXPECT_EQ(prompt->textFormat(), Qt::PlainText);
    EXPECT_EQ(
        prompt->text(), QStringLiteral("Please input the user name and password in <img src=x>Quartz."));
}

TEST_F(DialogTexts, MenuTexts)
{
    EXPECT_EQ(LoadMenuText(128, 57664, QStringLiteral("&About Tarn...")), QStringLiteral("&About Tarn..."));
    EXPECT_EQ(LoadMenuPopupText(128, 2, QStringLiteral("&Help")), QStringLiteral("&Help"));
    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    EXPECT_EQ(LoadMenuText(128, 57664, QStringLiteral("&About Tarn...")),
        QStringLiteral("Info &\u00fcber Tarn..."));
    EXPECT_EQ(LoadMenuPopupText(128, 2, QStringLiteral("&Help")), QStringLiteral("&Hilfe"));
    // Entries the library does not have, and an English text with a conversion the
    // German one lacks, give the English text.
    EXPECT_EQ(LoadMenuText(128, 4242, QStringLiteral("Unknown Entry")), QStringLiteral("Unknown Entry"));
    EXPECT_EQ(LoadMenuPopupText(128, 5, QStringLiteral("&View")), QStringLiteral("&View"));
    EXPECT_EQ(LoadMenuText(128, 57664, QStringLiteral("&About %s...")), QStringLiteral("&About %s..."));
    EXPECT_EQ(LoadDialogText(500, 0, QStringLiteral("Add %d Servers")), QStringLiteral("Add %d Servers"));
}

// The task commands read the same in the main menu as in the task list's context
// menu, whose titles are strings.
TEST_F(DialogTexts, TaskCommandMenuTitlesMatchTheContextMenu)
{
    const struct {
        int command;
        int contextString;
        const char* english;
    } commands[] = {
        { 404, 10006, "Delete Download Task" },
        { 405, 10003, "Restart Download Task" },
        { 406, 10007, "Pause Download Task" },
        { 408, 10009, "Increase Download Priority" },
        { 409, 10010, "Decrease Download Priority" },
        { 410, 10072, "BT Download Property" },
        { 411, 10004, "Dump Diagnostic Information" },
        { 412, 10005, "Explore Folder" },
        { 433, 10072, "BT Download Property" },
    };
    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        const QString english = QString::fromLatin1(c.english);
        const QString title = LoadMenuText(128, c.command, english);
        EXPECT_NE(title, english);
        EXPECT_EQ(title, LoadStr(c.contextString));
    }
}

// A menu bar built as the main window builds its own: pop-ups by their position on
// the bar, entries by their command number, sub-menus included; unnumbered
// entries and separators stay as they are.
TEST_F(DialogTexts, MenuBarTitlesByPositionAndCommand)
{
    QMenuBar bar;
    QMenu* tasks = bar.addMenu(QStringLiteral("&File"));
    QAction* add = tasks->addAction(QStringLiteral("Add Download Task"));
    add->setObjectName(QStringLiteral("400"));
    tasks->addSeparator();
    QMenu* more = tasks->addMenu(QStringLiteral("More"));
    QAction* torrent = more->addAction(QStringLiteral("Add new BT task"));
    torrent->setObjectName(QStringLiteral("1100"));
    QAction* unnumbered = more->addAction(QStringLiteral("Unnumbered"));
    QMenu* view = bar.addMenu(QStringLiteral("&View"));
    QMenu* help = bar.addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About Tarn..."));
    about->setObjectName(QStringLiteral("57664"));

    ApplyMenuTexts(&bar, 128); // no library: nothing changes
    EXPECT_EQ(tasks->title(), QStringLiteral("&File"));
    EXPECT_EQ(about->text(), QStringLiteral("&About Tarn..."));

    ASSERT_TRUE(LoadLanguageLibrary(GermanLibraryPath(), nullptr));
    ApplyMenuTexts(&bar, 128);
    EXPECT_EQ(tasks->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(view->title(), QStringLiteral("&Ansicht"));
    EXPECT_EQ(help->title(), QStringLiteral("&Hilfe"));
    EXPECT_EQ(add->text(), QStringLiteral("Download-Aufgabe hinzuf\u00fcgen"));
    EXPECT_EQ(torrent->text(), QStringLiteral("Neue BT-Aufgabe hinzuf\u00fcgen"));
    EXPECT_EQ(about->text(), QStringLiteral("Info &\u00fcber Tarn..."));
    EXPECT_EQ(unnumbered->text(), QStringLiteral("Unnumbered"));
    EXPECT_EQ(more->title(), QStringLiteral("More"));
}

// The German library has a text for every text of the program: each string of
// the string table, the caption and every control text of each dialog, and every
// entry and pop-up of the main window's menu bar. Whatever lacks one is listed by
// its id. The help file names among the strings name German pages that exist.
TEST_F(DialogTexts, GermanLibraryHasATextForEveryId)
{
    LanguageLibraryContent library;
    ASSERT_TRUE(ReadLanguageLibrary(ReadWholeFile(GermanLibraryPath()), &library, nullptr));
    const LanguageTexts& german = library.texts;
    QStringList missing;

    for (const BuiltinString* s = BuiltinStringsBegin(); s != BuiltinStringsEnd(); ++s) {
        if (german.strings.value(s->id).isEmpty())
            missing << QStringLiteral("string %1 \"%2\"").arg(s->id).arg(QString::fromUtf8(s->text));
    }

    for (const DialogCase& c : Dialogs()) {
        const std::unique_ptr<QWidget> dialog = c.open();
        const QMap<QString, QString> texts = NumberedTexts(dialog.get());
        for (auto [id, english] : texts.asKeyValueRange()) {
            auto* control = dialog->findChild<QWidget*>(id);
            if (control && control->property("tarnProgramText").toBool())
                continue;
            if (german.dialogTexts.value(LanguageTextKey(c.id, id.toInt())).isEmpty())
                missing << QStringLiteral("dialog %1 control %2 \"%3\"").arg(c.id).arg(id, english);
        }
    }

    {
        QTemporaryDir dir;
        Profile profile(dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
        CXMLLog frameLog;
        std::atomic<bool> visible { false };
        CMainFrame frame(profile, frameLog, visible, QStringLiteral("127.255.255.255"), QString());
        const QList<QAction*> popups = frame.menuBar()->actions();
        for (int position = 0; position < popups.size(); ++position) {
            if (german.menuPopups.value(LanguageTextKey(128, position)).isEmpty())
                missing
                    << QStringLiteral("menu 128 popup %1 \"%2\"").arg(position).arg(popups[position]->text());
            for (QAction* entry : popups[position]->menu()->actions()) {
                if (entry->isSeparator())
                    continue;
                bool numeric = false;
                const int command = entry->objectName().toInt(&numeric);
                if (!numeric) {
                    missing << QStringLiteral("menu 128 entry without a number \"%1\"").arg(entry->text());
                    continue;
                }
                if (german.menuTexts.value(LanguageTextKey(128, command)).isEmpty())
                    missing << QStringLiteral("menu 128 entry %1 \"%2\"").arg(command).arg(entry->text());
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "without a German text:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();

    for (int help : { 137, 139, 728, 910 }) {
        SCOPED_TRACE(help);
        const QString name = german.strings.value(help);
        EXPECT_NE(name.toStdString(), FindBuiltinString(help)) << "names the English page";
        EXPECT_TRUE(QFileInfo(testsupport::BinDir() + QStringLiteral("/Help/") + name).isFile())
            << name.toStdString();
    }
}

} // namespace

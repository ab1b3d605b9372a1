/*
 * Builds the add-link window and runs it from RunAddLink. Servers are fetched from the running
 * Tarn first, and only the available ones fill the server list. The clipboard's text is offered as
 * the link when IsLink accepts it. The OK button follows the edit through UpdateOk, so it can be
 * pressed only with a plausible link and at least one server. On OK the choice goes to Run as an
 * ordinary "add" command line, and Run's out or err text is shown in a message box.
 */
#include "AddLinkDlg.h"

#include "CompanionCommands.h"
#include "TarnSession.h"
#include "app/AppPaths.h"
#include "base/FileOps.h"
#include "base/IniFile.h"
#include "base/MessageBox.h"
#include "platform/UiLanguage.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

namespace {

// Longer than any link a server takes; a clipboard holding more is no link.
constexpr qsizetype kMaxLinkLength = 2048;
constexpr int kNoActiveServer = 10027;

// The same test gates the OK button and the clipboard text: the text must be non-empty, at most
// kMaxLinkLength characters, a single line, and accepted by IsHttpOrFtpUrl. A 3000-character text
// fails on length before the URL check runs.
bool IsLink(QString text)
{
    return !text.isEmpty() && text.size() <= kMaxLinkLength && !text.contains(QLatin1Char('\n'))
        && IsHttpOrFtpUrl(text);
}

} // namespace

CAddLinkDlg::CAddLinkDlg(const QStringList& servers, const QString& suggestedLink, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Add link to Tarn"));
    auto* grid = new QGridLayout(this);
    auto* linkLabel = new QLabel(QStringLiteral("Link (http:// or ftp://):"), this);
    linkLabel->setObjectName(QStringLiteral("2001"));
    m_link = new QLineEdit(suggestedLink, this);
    m_link->setObjectName(QStringLiteral("2002"));
    // The edit cannot hold more than IsLink accepts, so typed text is never turned down for length
    // alone.
    m_link->setMaxLength(int(kMaxLinkLength));
    m_link->setMinimumWidth(420);
    linkLabel->setBuddy(m_link);
    auto* serverLabel = new QLabel(QStringLiteral("Server:"), this);
    serverLabel->setObjectName(QStringLiteral("2003"));
    m_server = new QComboBox(this);
    m_server->setObjectName(QStringLiteral("2004"));
    m_server->addItems(servers);
    serverLabel->setBuddy(m_server);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_link, &QLineEdit::textChanged, this, &CAddLinkDlg::UpdateOk);
    grid->addWidget(linkLabel, 0, 0);
    grid->addWidget(m_link, 0, 1);
    grid->addWidget(serverLabel, 1, 0);
    grid->addWidget(m_server, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    // Called once here so the button's first state reflects suggestedLink and the server list.
    // After that only link edits re-run it, and the list is filled only above.
    UpdateOk();
    ApplyDialogTexts(this, kDialogId);
}

QString CAddLinkDlg::Link() const
{
    return m_link->text().trimmed();
}

QString CAddLinkDlg::Server() const
{
    return m_server->currentText();
}

void CAddLinkDlg::UpdateOk()
{
    m_ok->setEnabled(IsLink(Link()) && m_server->count() > 0);
}

QString CAddLinkDlg::LinkFromClipboard()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // A missing clipboard reads as empty text, which IsLink rejects.
    const QString text = clipboard ? clipboard->text().trimmed() : QString();
    return IsLink(text) ? text : QString();
}

namespace companion {

void LoadLanguage(const QString& programDir)
{
    const AppPaths paths(programDir);
    const MainIni ini = MainIni::Read(paths.MainIniPath());
    // A language file named in main.ini wins; only when it names none is the name derived from the
    // UI language.
    const QString name = ini.langFile.isEmpty() ? LanguageFileName(GetUILanguage()) : ini.langFile;
    // Without a library (or with a broken one) the texts stay English.
    LoadLanguageLibrary(paths.LangDir() + QLatin1Char('/') + name, nullptr);
}

int RunAddLink(const QString& programDir)
{
    // Runs before LoadStr and the dialog's ApplyDialogTexts so the library it loads is already in
    // place for them.
    LoadLanguage(programDir);
    QString errText, outText;
    QTextStream err(&errText), out(&outText);
    QList<CompanionServer> servers;
    if (const int code = FetchServers(programDir, servers, err)) {
        err.flush();
        ShowMessageBox(nullptr, errText.trimmed(), QString(), MsgIcon::Stop);
        return code;
    }
    QStringList available;
    for (const CompanionServer& server : std::as_const(servers)) {
        if (server.available)
            available << server.name;
    }
    // Checked before the dialog opens so the user is never asked to pick from an empty list.
    if (available.isEmpty()) {
        ShowMessageBox(nullptr, LoadStr(kNoActiveServer), QString(), MsgIcon::Stop);
        return kExitNoServer;
    }
    CAddLinkDlg dialog(available, CAddLinkDlg::LinkFromClipboard());
    if (dialog.exec() != QDialog::Accepted)
        return kExitOk;
    // Reuses the command-line path, so the chosen link is checked, sent and reported as "add URL
    // --server NAME" would be.
    const int code
        = Run({ QStringLiteral("add"), dialog.Link(), QStringLiteral("--server"), dialog.Server() },
            programDir, out, err);
    out.flush();
    err.flush();
    // Success shows Run's out text with an information icon; any other code shows its err text
    // with a stop icon.
    ShowMessageBox(nullptr, (code == kExitOk ? outText : errText).trimmed(), QString(),
        code == kExitOk ? MsgIcon::Information : MsgIcon::Stop);
    return code;
}

} // namespace companion

/*
 * Runs a modal dialog that asks a chosen server's download service to add one URL task or a
 * numbered series of them. BuildControls lays out the server row, a save-to area with two
 * alternative forms, the URL, a login group and a series group, sets starting values, and connects
 * every edit to handlers that recompute four flags and OK's enabled state. The first showEvent may
 * take a URL from the clipboard and queues OnShown, which fills the server list and calls
 * SetUpSaveTo. That picks network-path mode when the server's share connection call returns 0,
 * otherwise it fetches the share list. OnOk checks the task limit and target folder, then sends
 * tasks through AddOne.
 */
#include "intake/CreateURLDownloadDlg.h"

#include "base/FileOps.h"
#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "intake/GroupCheck.h"
#include "intake/IntakeServers.h"
#include "intake/ShareFolderBrowser.h"
#include "intake/UrlTaskPlan.h"
#include "intake/UrlTaskRequests.h"
#include "platform/ShareAccess.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {
const QString kSource = QStringLiteral("CreateURLDownloadDlg");
const QString kNoServerLine = QStringLiteral("Run CCreateURLDownloadDlg but there is not any available NAS.");
// A clipboard text longer than this is no URL worth taking over.
constexpr int kMaxClipboardUrl = 8192;
// Digits the number fields take: enough for any width the series allows.
constexpr int kMaxNumberDigits = 9;

// Gives a widget its numeric id as object name and hands it back, so creation and naming fit in
// one expression.
template <typename T> T* Named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

// Plain-text format, so label text is never read as rich text.
QLabel* Label(const QString& text, int id, QWidget* parent)
{
    auto* label = Named(new QLabel(text, parent), id);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The validator lets through only ASCII digits, including an empty field, and the length cap keeps
// at most kMaxNumberDigits of them, so ReadDecimal never sees a sign or a letter.
QLineEdit* DigitsEdit(int id, QWidget* parent)
{
    auto* edit = Named(new QLineEdit(parent), id);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaxLength(kMaxNumberDigits);
    edit->setMaximumWidth(80);
    return edit;
}
} // namespace

CCreateURLDownloadDlg::CCreateURLDownloadDlg(const IntakeContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Add new FTP/HTTP task"));
    // Must come before the ServerChooser is made, because the chooser takes the server label and
    // combo box built here.
    BuildControls();
    m_chooser = std::make_unique<ServerChooser>(
        m_context, m_serverName, m_serverList, QStringLiteral("URLTaskServer"));
    ApplyDialogTexts(this, kDialogId);
}

CCreateURLDownloadDlg::~CCreateURLDownloadDlg() = default;

void CCreateURLDownloadDlg::BuildControls()
{
    auto* layout = new QGridLayout(this);
    int row = 0;
    // The row counter advances after each full row; the login and series groups share one row,
    // login in columns 0 to 1 and series in column 2.
    layout->addWidget(Label(QStringLiteral("Server Name"), 1016, this), row, 0);
    m_serverName = Label(QString(), 1017, this);
    KeepProgramText(m_serverName);
    m_serverList = Named(new QComboBox(this), 1018);
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(m_serverName);
    serverRow->addWidget(m_serverList, 1);
    layout->addLayout(serverRow, row++, 1, 1, 2);

    layout->addWidget(Label(QStringLiteral("Save To"), 705, this), row, 0);
    m_networkPath = Named(new QLineEdit(this), 706);
    m_browse = Named(new QPushButton(QStringLiteral("..."), this), 707);
    m_browse->setMaximumWidth(32);
    m_shares = Named(new QComboBox(this), 725);
    // Both save-to forms sit in the same place: the network path with its browse button, or the
    // share list with the Path label and folder field, and only one set is visible at a time.
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(m_networkPath, 1);
    saveRow->addWidget(m_browse);
    saveRow->addWidget(m_shares, 1);
    layout->addLayout(saveRow, row++, 1, 1, 2);
    m_pathLabel = Label(QStringLiteral("Path"), 724, this);
    m_folder = Named(new QLineEdit(this), 726);
    layout->addWidget(m_pathLabel, row, 0);
    layout->addWidget(m_folder, row++, 1, 1, 2);

    layout->addWidget(Label(QStringLiteral("URL"), 702, this), row, 0);
    m_url = Named(new QLineEdit(this), 701);
    m_url->setMinimumWidth(360);
    layout->addWidget(m_url, row++, 1, 1, 2);

    auto* loginBox = Named(new QGroupBox(this), 709);
    auto* loginGrid = new QGridLayout(loginBox);
    loginGrid->setContentsMargins(10, 24, 10, 8);
    loginGrid->addWidget(Label(QStringLiteral("User name"), 710, loginBox), 0, 0);
    m_user = Named(new QLineEdit(loginBox), 711);
    loginGrid->addWidget(m_user, 0, 1);
    loginGrid->addWidget(Label(QStringLiteral("Password"), 712, loginBox), 1, 0);
    m_password = Named(new QLineEdit(loginBox), 713);
    m_password->setEchoMode(QLineEdit::Password);
    loginGrid->addWidget(m_password, 1, 1);
    m_login = Named(new CGroupCheck(QStringLiteral("Login to server"), loginBox), 708);
    layout->addWidget(loginBox, row, 0, 1, 2);

    auto* seriesBox = Named(new QGroupBox(this), 714);
    auto* seriesGrid = new QGridLayout(seriesBox);
    seriesGrid->setContentsMargins(10, 24, 10, 8);
    m_width = DigitsEdit(721, seriesBox);
    m_widthSpin = Named(new CSpinButtons(m_width, seriesBox), 722);
    m_start = DigitsEdit(716, seriesBox);
    m_startSpin = Named(new CSpinButtons(m_start, seriesBox), 723);
    m_end = DigitsEdit(718, seriesBox);
    m_endSpin = Named(new CSpinButtons(m_end, seriesBox), 719);
    // Each entry gives one grid row of label, digit field and spin control; after the loop r is 3,
    // so the count label takes the fourth row across all three columns.
    const struct {
        const char* text;
        int labelId;
        QLineEdit* edit;
        CSpinButtons* spin;
    } numbers[] = {
        { " Wildcard Bytes", 720, m_width, m_widthSpin },
        { " Start Number", 704, m_start, m_startSpin },
        { " End Number", 717, m_end, m_endSpin },
    };
    int r = 0;
    for (const auto& n : numbers) {
        seriesGrid->addWidget(Label(QString::fromLatin1(n.text), n.labelId, seriesBox), r, 0);
        seriesGrid->addWidget(n.edit, r, 1);
        seriesGrid->addWidget(n.spin, r++, 2);
    }
    m_seriesCount = Label(QString(), 727, seriesBox);
    KeepProgramText(m_seriesCount);
    seriesGrid->addWidget(m_seriesCount, r, 0, 1, 3);
    m_wildcard = Named(new CGroupCheck(QStringLiteral("Wildcard Setting"), seriesBox), 715);
    layout->addWidget(seriesBox, row++, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = Named(new QPushButton(QStringLiteral("OK"), this), 1);
    m_ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), 2);
    auto* help = Named(new QPushButton(QStringLiteral("Help"), this), 728);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons, row++, 0, 1, 3);

    // Opening, step 1: both groups unticked, the network path hidden, the numbers
    // at their starting values with their spin ranges.
    m_networkPath->hide();
    m_browse->hide();
    m_width->setText(QStringLiteral("1"));
    m_start->setText(QStringLiteral("1"));
    m_end->setText(QStringLiteral("9"));
    // The width spin runs from 1 to kMaxWildcardWidth; start and end begin at 0 to 9, which holds
    // the starting end value of 9.
    m_widthSpin->SetRange(1, intake::kMaxWildcardWidth);
    m_startSpin->SetRange(0, 9);
    m_endSpin->SetRange(0, 9);

    connect(m_ok, &QPushButton::clicked, this, &CCreateURLDownloadDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // Help is optional in the context; the topic id passed is the Help button's own id.
        if (m_context.openHelp)
            m_context.openHelp(728);
    });
    connect(m_browse, &QPushButton::clicked, this, &CCreateURLDownloadDlg::Browse);
    // Qt emits clicked only for user clicks, not for setChecked, so a ticked login group re-checks
    // the user and password fields only when the user changes it.
    connect(m_login, &QCheckBox::clicked, this, &CCreateURLDownloadDlg::UpdateOk);
    connect(m_user, &QLineEdit::textChanged, this, &CCreateURLDownloadDlg::UpdateOk);
    connect(m_password, &QLineEdit::textChanged, this, &CCreateURLDownloadDlg::UpdateOk);
    connect(m_url, &QLineEdit::textChanged, this, &CCreateURLDownloadDlg::UpdateOk);
    // The network path is checked against the context's shares before OK is re-evaluated, so an
    // unusable path disables OK as it is typed.
    connect(m_networkPath, &QLineEdit::textChanged, this, [this] {
        m_pathUnusable = intake::NetworkPathUnusable(m_networkPath->text(), m_context.Shares());
        UpdateOk();
    });
    connect(m_width, &QLineEdit::textChanged, this, &CCreateURLDownloadDlg::OnWidthChanged);
    connect(m_start, &QLineEdit::textChanged, this, &CCreateURLDownloadDlg::OnStartChanged);
    connect(m_end, &QLineEdit::textChanged, this, &CCreateURLDownloadDlg::OnEndChanged);
    // Ticking or unticking the series group repaints the three spin controls and refreshes the
    // count label; it does not change whether OK is enabled.
    connect(m_wildcard, &QCheckBox::clicked, this, [this] {
        for (QWidget* spin : { static_cast<QWidget*>(m_widthSpin), static_cast<QWidget*>(m_startSpin),
                 static_cast<QWidget*>(m_endSpin) })
            spin->update();
        UpdateSeriesCount();
    });
    // Picking another server redoes the save-to setup for it; a null target leaves the save-to
    // area as it was.
    connect(m_serverList, &QComboBox::currentIndexChanged, this, [this] {
        if (RemoteSite* record = m_chooser->Target())
            SetUpSaveTo(record);
    });
    // The first count label is computed from the starting texts: start 1, end 9, width 1.
    UpdateSeriesCount();
}

void CCreateURLDownloadDlg::SetURL(const QString& url)
{
    // Only a non-empty URL counts as preset and stops the clipboard from replacing it on first
    // show.
    m_urlPreset = !url.isEmpty();
    m_url->setText(url);
}

QString CCreateURLDownloadDlg::URL() const
{
    return m_url->text();
}

void CCreateURLDownloadDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Opening, step 2: a URL on the clipboard is taken over.
    if (!m_urlPreset)
        ReadClipboard();
    // Set before the first UpdateOk so the flag reflects a URL the clipboard may just have
    // supplied.
    m_urlMissing = m_url->text().isEmpty();
    UpdateOk();
    // Step 3 runs once the dialog is on the screen.
    QTimer::singleShot(0, this, &CCreateURLDownloadDlg::OnShown);
}

void CCreateURLDownloadDlg::ReadClipboard()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the text is empty and nothing is taken over.
    QString text = clipboard ? clipboard->text() : QString();
    // The length test runs first, so a long clipboard text never reaches IsHttpOrFtpUrl; a text of
    // exactly kMaxClipboardUrl characters is still accepted.
    if (text.size() <= kMaxClipboardUrl && IsHttpOrFtpUrl(text))
        m_url->setText(text);
}

void CCreateURLDownloadDlg::OnShown()
{
    if (!isVisible())
        return;
    raise();
    activateWindow();
    m_url->setFocus();
    m_url->selectAll();
    // Fill gives the number of servers offered; with none the dialog logs and closes with Cancel,
    // without a message box.
    const int available = m_chooser->Fill();
    if (available == 0) {
        Log(kNoServerLine, __LINE__);
        reject();
        return;
    }
    // Uses the server Fill has just selected.
    SetUpSaveTo(m_chooser->Target());
}

void CCreateURLDownloadDlg::SetUpSaveTo(RemoteSite* record)
{
    if (!record)
        return;
    // A result of 0 selects network-path mode; any other result falls back to the share list read
    // from the server.
    if (record->EnsureShareConnection() == 0) {
        m_networkMode = true;
        m_noShare = false; // the share list is not in use in this mode
        m_pathLabel->hide();
        m_shares->hide();
        m_folder->hide();
        m_networkPath->show();
        m_browse->show();
        // The starting path is the server's network root, a backslash and its default share name.
        m_networkPath->setText(
            intake::NetworkRoot(record->Address()) + QLatin1Char('\\') + record->DefaultShareName());
        // Recomputed here as well, because setText emits textChanged only when the text actually
        // changes, for example not when the same server is chosen again.
        m_pathUnusable = intake::NetworkPathUnusable(m_networkPath->text(), m_context.Shares());
        UpdateOk();
        return;
    }
    m_networkMode = false;
    m_pathUnusable = false; // the network path is not in use in this mode
    m_networkPath->hide();
    m_browse->hide();
    m_pathLabel->show();
    m_shares->show();
    m_folder->show();
    FetchShares(*record);
}

void CCreateURLDownloadDlg::FetchShares(RemoteSite& record)
{
    const QString address = record.Address();
    // Blocking request. Each transport failure is logged and closes the dialog with Cancel; a bad
    // status empties the list, asks the user, and keeps the dialog open with OK disabled.
    const ShareListReply reply = FetchShareList(EndpointOf(record));
    switch (reply.step) {
    case ShareListReply::Connect:
        Log(FormatStr(QStringLiteral("Connecting to %s failed(error code = %d)."), address, reply.code),
            __LINE__);
        reject();
        return;
    case ShareListReply::Request:
        Log(FormatStr(QStringLiteral("Requesting to %s failed(error code = %d). Please check the settings."),
                address, reply.code),
            __LINE__);
        reject();
        return;
    case ShareListReply::Header:
        Log(FormatStr(
                QStringLiteral("QueryRawHeader from %s failed(error code = %d). Please check the settings."),
                address, reply.code),
            __LINE__);
        reject();
        return;
    case ShareListReply::Status:
        m_shares->clear();
        ShowMessageBox(this, FormatStr(LoadStr(755), address, 0), QString(), MsgIcon::Question);
        m_noShare = true;
        UpdateOk();
        return;
    case ShareListReply::Body:
        Log(FormatStr(
                QStringLiteral("Responsing from %s failed(error code = %d). Please check the settings."),
                address, reply.code),
            __LINE__);
        reject();
        return;
    case ShareListReply::Ok:
        break;
    }
    // ChooseShare turns the parsed share names and the server's default share into the list to
    // show and the index to select.
    const intake::ShareChoice choice
        = intake::ChooseShare(intake::ParseShareNames(reply.body), record.DefaultShareName());
    m_shares->clear();
    m_shares->addItems(choice.shown);
    m_shares->setCurrentIndex(choice.selected);
    // Read back from the combo box, so an empty list, which has current index -1, keeps OK
    // disabled.
    m_noShare = m_shares->currentIndex() < 0;
    UpdateOk();
}

void CCreateURLDownloadDlg::Browse()
{
    // Browsing needs a resolvable server; without one the dialog logs and closes with Cancel.
    RemoteSite* record = m_chooser->Target();
    if (!record) {
        Log(kNoServerLine, __LINE__);
        reject();
        return;
    }
    // The browser starts at the server's network root; an accepted but empty selection leaves the
    // field unchanged, and a new text runs the usability check through textChanged.
    CShareFolderBrowser browser(m_context.Shares(), intake::NetworkRoot(record->Address()), this);
    if (browser.exec() == QDialog::Accepted && !browser.SelectedPath().isEmpty())
        m_networkPath->setText(browser.SelectedPath());
}

// Keeps start <= end <= largest, where largest is the biggest number the clamped width allows. If
// end is above largest it is lowered to largest, and start is lowered to end when needed. Each
// setText here runs OnEndChanged or OnStartChanged at once, and the ranges set afterwards are the
// final ones.
void CCreateURLDownloadDlg::OnWidthChanged()
{
    const qint64 largest = intake::LargestNumber(intake::ClampWidth(intake::ReadDecimal(m_width->text())));
    qint64 end = intake::ReadDecimal(m_end->text());
    if (end > largest) {
        end = largest;
        m_end->setText(QString::number(end));
    }
    m_startSpin->SetRange(0, end);
    if (intake::ReadDecimal(m_start->text()) > end)
        m_start->setText(QString::number(end));
    m_endSpin->SetRange(intake::ReadDecimal(m_start->text()), largest);
    UpdateSeriesCount();
}

void CCreateURLDownloadDlg::OnStartChanged()
{
    // A new start only raises the end spin's lower bound; its upper bound stays where the last
    // width change put it.
    m_endSpin->SetRange(intake::ReadDecimal(m_start->text()), m_endSpin->Upper());
    UpdateSeriesCount();
}

void CCreateURLDownloadDlg::OnEndChanged()
{
    // A new end caps the start spin; neither handler changes the other field's text.
    m_startSpin->SetRange(0, intake::ReadDecimal(m_end->text()));
    UpdateSeriesCount();
}

void CCreateURLDownloadDlg::UpdateSeriesCount()
{
    // The plan is worked out from the field texts. A series that does not fit and a negative count
    // each get their own text; otherwise the count is shown.
    const intake::SeriesPlan plan = intake::PlanSeries(m_start->text(), m_end->text(), m_width->text());
    QString text;
    if (!plan.fits)
        text = LoadStr(759);
    else if (plan.count < 0)
        text = LoadStr(760);
    else
        text = FormatStr(LoadStr(758), int(plan.count));
    m_seriesCount->setText(text);
}

void CCreateURLDownloadDlg::UpdateOk()
{
    // A login counts as incomplete only while its group is ticked and the user name or the
    // password is empty.
    m_loginIncomplete = m_login->isChecked() && (m_user->text().isEmpty() || m_password->text().isEmpty());
    m_urlMissing = m_url->text().isEmpty();
    // OK is enabled only when none of the four conditions holds.
    m_ok->setEnabled(!m_loginIncomplete && !m_pathUnusable && !m_urlMissing && !m_noShare);
}

void CCreateURLDownloadDlg::Log(const QString& message, int line)
{
    if (m_context.log)
        m_context.log->Add(message, kSource, line, 'E');
}

void CCreateURLDownloadDlg::OnOk()
{
    // Guards against adding tasks while any of the four conditions holds.
    if (!m_ok->isEnabled())
        return;
    const bool series = m_wildcard->isChecked();
    const intake::SeriesPlan plan = intake::PlanSeries(m_start->text(), m_end->text(), m_width->text());

    // 1, 2: the target server and the service's task limit.
    RemoteSite* target = m_chooser->Target();
    if (!target) {
        Log(kNoServerLine, __LINE__);
        reject();
        return;
    }
    // A single task counts as 1 against the limit and a series as its planned count. When the
    // limit would be exceeded, the message gives the running count and the room left, and the
    // dialog stays open so the series can be shortened.
    const qint64 count = series ? plan.count : 1;
    // The run list count is read with an atomic load.
    const int running = target->runListTaskCount.load();
    if (intake::ExceedsTaskLimit(running, count)) {
        ShowMessageBox(this, FormatStr(LoadStr(10060), running, intake::kMaxServiceTasks - running),
            QString(), MsgIcon::Exclamation);
        return;
    }

    // 3, 4: the source login and the target folder.
    const QString user = m_login->isChecked() ? m_user->text() : QString();
    const QString password = m_login->isChecked() ? m_password->text() : QString();
    // The folder comes from the network path in network-path mode, otherwise from the chosen share
    // and the folder field.
    const QString saveTo = m_networkMode ? intake::SaveToFromNetworkPath(m_networkPath->text())
                                         : intake::SaveToFromShare(m_shares->currentText(), m_folder->text());
    if (!intake::SaveToFits(saveTo)) {
        // Sent without its folder the task would land somewhere else.
        ShowMessageBox(this, LoadStr(757), QString(), MsgIcon::Exclamation);
        return;
    }

    const QString url = m_url->text();
    // For a single task the dialog closes with OK whether AddOne succeeded or not; a failure has
    // already been shown and logged by AddOne.
    if (!series) {
        AddOne(*target, url, saveTo, user, password, false);
        m_chooser->Remember(*target);
        accept();
        return;
    }

    QString prefix, suffix;
    // A series needs a URL that SplitWildcard can split around its wildcard, and a plan that fits;
    // otherwise the user is told and the dialog stays open.
    if (!intake::SplitWildcard(url, prefix, suffix) || !plan.fits) {
        ShowMessageBox(this, LoadStr(753), QString(), MsgIcon::Exclamation);
        return;
    }
    m_chooser->Remember(*target);
    // Numbers run from start to end inclusive, so start 1 and end 9 sends up to 9 requests. The
    // first failure stops the loop, so the error is reported once, and the dialog closes with OK
    // either way.
    for (qint64 k = plan.start; k <= plan.end; ++k) {
        if (!AddOne(*target, intake::SeriesUrl(prefix, k, plan.width, suffix), saveTo, user, password, true))
            break;
    }
    accept();
}

bool CCreateURLDownloadDlg::AddOne(RemoteSite& target, const QString& url, const QString& saveTo,
    const QString& user, const QString& password, bool series)
{
    // The wait cursor covers only the blocking request and is restored before any message box
    // appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CreateUrlResult result = CreateURLDownload(user, password, EndpointOf(target), url, saveTo);
    QApplication::restoreOverrideCursor();
    // A Major of 0 means the task was added; otherwise Minor selects the message shown and the
    // service's text is added to it.
    if (result.Major == 0)
        return true;
    ShowCreateTaskError(result.Minor, this, QString(), FormatStr(LoadStr(752), result.strErrorMsg));
    // The source password never goes into the log, neither from its own field
    // nor from inside the URL.
    const QString masked = intake::MaskedPassword(password);
    const QString loggedUrl = intake::MaskedUrl(url);
    // The series log line also carries the service's error text.
    if (series) {
        Log(FormatStr(
                QStringLiteral("Create a new URL download failed(Major=%d, Minor=%d), strErrorMsg=%s, IP=%s, "
                               "strURL=%s, strSaveTo=%s, strUser=%s, strPasswd=%s"),
                result.Major, result.Minor, result.strErrorMsg, target.Address(), loggedUrl, saveTo, user,
                masked),
            __LINE__);
    } else {
        Log(FormatStr(
                QStringLiteral("Create a new URL download failed(Major=%d, Minor=%d), IP=%s, strURL=%s, "
                               "strSaveTo=%s, strUser=%s, strPasswd=%s"),
                result.Major, result.Minor, target.Address(), loggedUrl, saveTo, user, masked),
            __LINE__);
    }
    // False makes OnOk stop a series at this task.
    return false;
}

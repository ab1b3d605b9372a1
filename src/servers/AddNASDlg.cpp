/*
 * Adds a server from one of three rows: a server found by the LAN search, an IPv4 address, or a
 * domain name, each of the last two with an optional port. OK builds a RemoteSite record from the
 * chosen row and refuses duplicates of the existing servers. It then disables the inputs and runs
 * a check on CheckServerThread under a single-shot time limit and a wait cursor. The check reports
 * back through CheckResult or HttpStatus: success accepts; failure on the default port retries
 * other ports; 401 asks for an account; anything else re-enables the inputs. m_busy blocks a
 * second OK while a check runs, and the caller takes the record with TakeRecord.
 */
#include "servers/AddNASDlg.h"

#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "servers/CheckServerThread.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/EnumNasShare.h"
#include "servers/HostResolve.h"
#include "servers/IpAddressEdit.h"
#include "servers/RemoteSite.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace serverdlg {

// Two servers count as the same only on the same port, with either the same address or the same
// non-empty host name. Null entries and skip are passed over, so an edited record is not compared
// with its own entry.
bool IsDuplicateServer(
    const RemoteSite& record, const QList<const RemoteSite*>& existing, const RemoteSite* skip)
{
    const QString address = record.Address();
    const QString hostName = record.HostName();
    const int port = record.port.load();
    for (const RemoteSite* other : existing) {
        if (!other || other == skip)
            continue;
        if (other->port.load() != port)
            continue;
        if (other->Address() == address)
            return true;
        const QString otherHost = other->HostName();
        if (!otherHost.isEmpty() && otherHost == hostName)
            return true;
    }
    return false;
}

// Parented to the edit, so it is deleted with it. m_stored is the last value that fit a port, and
// it starts out as the shown text.
PortEdit::PortEdit(QLineEdit* edit, int stored, std::function<void(bool)> enableOk)
    : QObject(edit)
    , m_edit(edit)
    , m_stored(stored)
    , m_enableOk(std::move(enableOk))
{
    // Digits only, any length: values that do not fit a port are put back below.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setText(QString::asprintf("%d", stored));
    QObject::connect(edit, &QLineEdit::textChanged, this, &PortEdit::OnTextChanged);
}

// Empty text is allowed but holds OK back, and it leaves m_stored as it was. For example, with
// 8080 stored, typing "70000" fails the < 65536 test, so the text goes back to "8080" with the
// cursor at the end. Typing "0" is stored but disables OK, because port 0 is refused.
void PortEdit::OnTextChanged(const QString& text)
{
    if (!text.isEmpty()) {
        bool ok = false;
        const qulonglong value = text.toULongLong(&ok);
        if (ok && value < 65536) {
            m_stored = int(value);
        } else {
            // Putting the last good value back changes the text again; that call
            // settles the OK button.
            m_edit->setText(QString::asprintf("%d", m_stored));
            m_edit->setCursorPosition(int(m_edit->text().size()));
            return;
        }
    }
    if (m_enableOk)
        m_enableOk(!text.isEmpty() && m_stored != 0);
}

// A second Begin before End is ignored, so the saved cursors are never overwritten with wait
// cursors. Each widget's own cursor state is saved for End. Other windows, such as message boxes,
// are left alone so they keep their normal cursor. except (Cancel) gets an arrow cursor so it
// still looks usable.
void WaitCursor::Begin(QWidget* dialog, QWidget* except)
{
    if (m_active)
        return;
    m_active = true;
    m_except = except;
    QList<QWidget*> widgets = dialog->findChildren<QWidget*>();
    widgets.prepend(dialog);
    for (QWidget* widget : widgets) {
        if (widget == except || (widget->isWindow() && widget != dialog))
            continue;
        m_saved.push_back({ widget, widget->testAttribute(Qt::WA_SetCursor), widget->cursor() });
        widget->setCursor(Qt::WaitCursor);
    }
    if (except) {
        m_saved.push_back({ except, except->testAttribute(Qt::WA_SetCursor), except->cursor() });
        except->setCursor(Qt::ArrowCursor);
    }
}

// A widget that had no cursor of its own is unset rather than given the saved copy, so it inherits
// its parent's cursor again. Null entries are passed over.
void WaitCursor::End()
{
    if (!m_active)
        return;
    m_active = false;
    for (const Saved& saved : m_saved) {
        if (!saved.widget)
            continue;
        if (saved.hadOwn)
            saved.widget->setCursor(saved.cursor);
        else
            saved.widget->unsetCursor();
    }
    m_saved.clear();
}

} // namespace serverdlg

namespace {

// A disabled edit showing string 138 ("default"). It shares its grid cell with the port edit, and
// ApplyPortBox shows exactly one of the two.
QLineEdit* MakeDefaultEdit(QWidget* parent, const char* id)
{
    auto* edit = new QLineEdit(LoadStr(138), parent);
    edit->setObjectName(QString::fromLatin1(id));
    edit->setEnabled(false);
    return edit;
}

QLineEdit* MakePortEdit(QWidget* parent, const char* id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    return edit;
}

} // namespace

// The search object is owned here and keeps the records it finds, so rows of the found-server list
// may point into it for the dialog's lifetime.
CAddNASDlg::CAddNASDlg(const QList<const RemoteSite*>& existing, const QString& broadcastAddress,
    quint16 discoveryPort, QWidget* parent)
    : QDialog(parent)
    , m_existing(existing)
    , m_discovery(std::make_unique<CEnumNasShare>(discoveryPort))
{
    setObjectName(QStringLiteral("500"));
    setWindowTitle(QStringLiteral("Add Server"));
    BuildControls();

    m_check = new CheckServerThread(this);
    connect(m_check, &CheckServerThread::CheckResult, this, &CAddNASDlg::OnCheckResult);
    connect(m_check, &CheckServerThread::HttpStatus, this, &CAddNASDlg::OnHttpStatus);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("500"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CAddNASDlg::OnTimeLimit);

    // Opening: address 192.168.0.1 entered by hand until the search finds a server.
    m_address->SetFieldRange(0, 1, 255);
    for (int field = 1; field < 4; ++field)
        m_address->SetFieldRange(field, 0, 255);
    m_address->SetAddress(192, 168, 0, 1);
    // The search row and its list stay unusable until OnServerFound receives a first server.
    m_list->setEnabled(false);
    m_searchRadio->setEnabled(false);
    m_host->setEnabled(false);
    m_addressRadio->setChecked(true);
    // Both Port boxes stay usable; the address is where typing starts.
    m_address->setFocus(Qt::OtherFocusReason);

    // Servers found are posted to the dialog (message 5790); the records stay with
    // the search object.
    connect(m_discovery.get(), &CEnumNasShare::RecordFound, this, &CAddNASDlg::OnServerFound,
        Qt::QueuedConnection);
    StartSearch(broadcastAddress);
    // Both Port boxes start unchecked, so the "default" edits are what is shown.
    m_addressPort->hide();
    m_hostPort->hide();
    // Runs last, once every control it may retitle exists.
    ApplyDialogTexts(this, 500);
}

CAddNASDlg::~CAddNASDlg()
{
    // The check thread uses the record: it has to end before the record goes.
    m_check->Abandon();
    // Puts back cursors left by a check that was still running.
    m_waitCursor.End();
}

void CAddNASDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    m_searchRadio = new QRadioButton(QStringLiteral("Assign server by auto search"), this);
    m_searchRadio->setObjectName(QStringLiteral("1012"));
    layout->addWidget(m_searchRadio);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1014"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({ LoadStr(510), LoadStr(511), LoadStr(512) });
    m_list->setColumnWidth(0, 70);
    m_list->setColumnWidth(1, 86);
    m_list->setColumnWidth(2, 73);
    m_list->header()->setStretchLastSection(false);
    layout->addWidget(m_list);

    m_addressRadio = new QRadioButton(QStringLiteral("Assign server manually by IP address"), this);
    m_addressRadio->setObjectName(QStringLiteral("1013"));
    layout->addWidget(m_addressRadio);

    auto* grid = new QGridLayout;
    m_address = new IpAddressEdit(this);
    m_address->setObjectName(QStringLiteral("501"));
    m_addressPortBox = new QCheckBox(QStringLiteral("Port"), this);
    m_addressPortBox->setObjectName(QStringLiteral("1026"));
    m_addressDefault = MakeDefaultEdit(this, "1031");
    m_addressPort = MakePortEdit(this, "1028");
    grid->addWidget(m_address, 0, 0);
    grid->addWidget(m_addressPortBox, 0, 1);
    grid->addWidget(m_addressDefault, 0, 2);
    // Same cell as m_addressDefault at the line above; only one of them is visible at a time.
    grid->addWidget(m_addressPort, 0, 2);
    layout->addLayout(grid);

    m_hostRadio = new QRadioButton(QStringLiteral("Assign server manually by Domain Name"), this);
    m_hostRadio->setObjectName(QStringLiteral("1015"));
    layout->addWidget(m_hostRadio);

    auto* hostGrid = new QGridLayout;
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("1020"));
    m_hostPortBox = new QCheckBox(QStringLiteral("Port"), this);
    m_hostPortBox->setObjectName(QStringLiteral("1027"));
    m_hostDefault = MakeDefaultEdit(this, "1032");
    m_hostPort = MakePortEdit(this, "1029");
    hostGrid->addWidget(m_host, 0, 0);
    hostGrid->addWidget(m_hostPortBox, 0, 1);
    hostGrid->addWidget(m_hostDefault, 0, 2);
    hostGrid->addWidget(m_hostPort, 0, 2);
    layout->addLayout(hostGrid);
    auto* hint = new QLabel(
        QStringLiteral(
            "You can enter the domain name or URL directly. There is no need to enter \\\\ or http://."),
        this);
    hint->setObjectName(QStringLiteral("1021"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddNASDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAddNASDlg::reject);
    layout->addWidget(buttons);

    // Shared by both port rules, so whichever port edit changed last decides the OK button.
    auto enableOk = [this](bool enable) { m_ok->setEnabled(enable); };
    // Both rules start at 8080, the port accept uses when its Port box is unchecked.
    m_addressPortRule = new serverdlg::PortEdit(m_addressPort, 8080, enableOk);
    m_hostPortRule = new serverdlg::PortEdit(m_hostPort, 8080, enableOk);

    connect(m_searchRadio, &QRadioButton::clicked, this, &CAddNASDlg::OnSearchRow);
    connect(m_addressRadio, &QRadioButton::clicked, this, &CAddNASDlg::OnAddressRow);
    connect(m_hostRadio, &QRadioButton::clicked, this, &CAddNASDlg::OnHostNameRow);
    connect(m_addressPortBox, &QCheckBox::clicked, this,
        [this] { ApplyPortBox(m_addressPortBox, m_addressDefault, m_addressPort, true); });
    connect(m_hostPortBox, &QCheckBox::clicked, this,
        [this] { ApplyPortBox(m_hostPortBox, m_hostDefault, m_hostPort, true); });
    // Double-clicking a found server means OK.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
}

void CAddNASDlg::StartSearch(const QString& broadcastAddress)
{
    // The socket from an earlier start is reused, and only a new request is sent.
    if (m_discovery->HasSocket()) {
        m_discovery->SearchAgain();
        return;
    }
    // Start returning -1 means the search could not begin; the manual rows stay usable.
    if (m_discovery->Start(broadcastAddress) == -1)
        ShowMessageBox(this, LoadStr(513), QString(), MsgIcon::Exclamation);
}

void CAddNASDlg::OnServerFound(RemoteSite* found)
{
    // Servers already in the program are never listed.
    if (!found || serverdlg::IsDuplicateServer(*found, m_existing))
        return;
    const QString state = LoadStr((found->statusFlags.load() & kSiteNotConfigured) ? 515 : 514);
    // The record's address identifies the row, and accept turns it back into the record. This
    // relies on the search object keeping the record alive.
    const auto key = quintptr(found);
    // A server that answers a second status request already has its row; only its
    // state can have changed.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->data(0, Qt::UserRole).value<quintptr>() == key) {
            item->setText(2, state);
            return;
        }
    }

    auto* item = new QTreeWidgetItem({ found->ServerName(), found->Address(), state });
    item->setData(0, Qt::UserRole, QVariant::fromValue(key));
    m_list->addTopLevelItem(item);
    if (m_list->selectedItems().isEmpty())
        m_list->setCurrentItem(item);
    // Only the very first server found switches the dialog to the search row. Later finds just
    // enable the radio button.
    const bool firstRow = !m_firstFound;
    m_firstFound = true;
    // While a check runs the inputs stay as they are (they come back when it is
    // over), and the user who started it is not switched away from the row being
    // checked: the first row found then no longer switches rows later.
    if (m_busy)
        return;
    m_searchRadio->setEnabled(true);
    if (firstRow) {
        m_searchRadio->setChecked(true);
        OnSearchRow();
    }
}

void CAddNASDlg::ApplyPortBox(QCheckBox* box, QLineEdit* defaultEdit, QLineEdit* portEdit, bool rowEnabled)
{
    // A checked box in an enabled row shows the port edit, focused and selected for typing. OK is
    // then left to PortEdit's rule.
    if (rowEnabled && box->isChecked()) {
        defaultEdit->hide();
        portEdit->show();
        portEdit->setEnabled(true);
        portEdit->setFocus(Qt::OtherFocusReason);
        portEdit->selectAll();
        return;
    }
    // The default edit is shown whenever the row is disabled or its box is unchecked. An enabled
    // row with the default port cannot hold OK back, so OK is enabled.
    defaultEdit->show();
    portEdit->hide();
    if (rowEnabled)
        m_ok->setEnabled(true);
}

void CAddNASDlg::OnSearchRow()
{
    m_list->setEnabled(true);
    m_list->setFocus(Qt::OtherFocusReason);
    m_address->setEnabled(false);
    m_addressPortBox->setEnabled(false);
    // Each disabled row goes back to showing "default", even when its Port box stays checked.
    ApplyPortBox(m_addressPortBox, m_addressDefault, m_addressPort, false);
    m_host->setEnabled(false);
    m_hostPortBox->setEnabled(false);
    ApplyPortBox(m_hostPortBox, m_hostDefault, m_hostPort, false);
    // No port edit belongs to this row, so nothing can hold OK back.
    m_ok->setEnabled(true);
}

void CAddNASDlg::OnAddressRow()
{
    m_list->setEnabled(false);
    m_host->setEnabled(false);
    m_hostPortBox->setEnabled(false);
    ApplyPortBox(m_hostPortBox, m_hostDefault, m_hostPort, false);
    m_address->setEnabled(true);
    m_address->setFocus(Qt::OtherFocusReason);
    m_addressPortBox->setEnabled(true);
    // Passing true restores the port edit when the address row's box is still checked.
    ApplyPortBox(m_addressPortBox, m_addressDefault, m_addressPort, true);
}

void CAddNASDlg::OnHostNameRow()
{
    m_list->setEnabled(false);
    m_address->setEnabled(false);
    m_addressPortBox->setEnabled(false);
    ApplyPortBox(m_addressPortBox, m_addressDefault, m_addressPort, false);
    m_host->setEnabled(true);
    m_host->setFocus(Qt::OtherFocusReason);
    m_hostPortBox->setEnabled(true);
    ApplyPortBox(m_hostPortBox, m_hostDefault, m_hostPort, true);
}

CAddNASDlg::Row CAddNASDlg::ChosenRow() const
{
    if (m_searchRadio->isChecked())
        return Row::Search;
    if (m_addressRadio->isChecked())
        return Row::Address;
    if (m_hostRadio->isChecked())
        return Row::HostName;
    // Reached only when no radio button is checked; accept then does nothing.
    return Row::None;
}

void CAddNASDlg::SetInputsEnabled(bool enabled)
{
    // Cancel is left out, so the user can still give up during a check.
    for (QWidget* widget : std::initializer_list<QWidget*> { m_ok, m_searchRadio, m_addressRadio, m_hostRadio,
             m_list, m_address, m_host, m_addressPortBox, m_hostPortBox, m_addressPort, m_hostPort })
        widget->setEnabled(enabled);
}

void CAddNASDlg::ReenableInputs()
{
    // Everything is enabled first. The handler for the chosen row then disables the other rows
    // again, so this order matters.
    m_busy = false;
    m_searchRadio->setEnabled(true);
    m_addressRadio->setEnabled(true);
    m_hostRadio->setEnabled(true);
    m_addressPort->setEnabled(true);
    m_hostPort->setEnabled(true);
    m_ok->setEnabled(true);
    switch (ChosenRow()) {
    case Row::Search:
        OnSearchRow();
        break;
    case Row::Address:
        OnAddressRow();
        break;
    case Row::HostName:
        OnHostNameRow();
        break;
    case Row::None:
        break;
    }
}

void CAddNASDlg::accept()
{
    // Enter or a double-click during a check must not start a second one.
    if (m_busy)
        return;
    const Row row = ChosenRow();
    if (row == Row::None)
        return;
    const RemoteSite* chosen = nullptr;
    if (row == Row::Search) {
        const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
        if (selected.isEmpty())
            return; // nothing picked: nothing to add
        // Turns the row data back into the search object's record; see OnServerFound.
        chosen
            = reinterpret_cast<const RemoteSite*>(selected.first()->data(0, Qt::UserRole).value<quintptr>());
    }

    // The record is made once and reused by each attempt until TakeRecord or reject.
    if (!m_record)
        m_record = std::make_unique<RemoteSite>();
    RemoteSite& record = *m_record;
    switch (row) {
    case Row::Search:
        record.CopyFrom(chosen);
        // A record left from an earlier attempt by host name must not keep that name.
        record.SetHostName(QString());
        record.addedType = kAddedFromSearch;
        // Marks the port as the default, which lets OnCheckResult try the other usual ports on
        // failure.
        record.useDefaultPort = 1;
        break;
    case Row::Address:
        if (m_addressPortBox->isChecked()) {
            record.port = m_addressPortRule->Stored();
            record.useDefaultPort = 0;
        } else {
            record.port = 8080;
            record.useDefaultPort = 1;
        }
        record.SetAddress(m_address->AddressText());
        record.SetHostName(QString());
        record.statusFlags = kSiteNotEnabled;
        record.addedType = kAddedByAddress;
        break;
    case Row::HostName:
        if (m_hostPortBox->isChecked()) {
            record.port = m_hostPortRule->Stored();
            record.useDefaultPort = 0;
        } else {
            record.port = 8080;
            record.useDefaultPort = 1;
        }
        // The name stands in as the address until a successful check resolves it.
        record.SetAddress(m_host->text());
        record.SetHostName(m_host->text());
        record.statusFlags = kSiteNotEnabled;
        record.addedType = kAddedByHostName;
        break;
    case Row::None:
        return;
    }

    // A duplicate leaves the inputs enabled, so the user can change the entry and try again.
    if (serverdlg::IsDuplicateServer(record, m_existing)) {
        ShowMessageBox(this, FormatStr(LoadStr(517), record.Address()), QString(), MsgIcon::Question);
        return;
    }
    m_busy = true;
    SetInputsEnabled(false);
    StartCheck();
}

void CAddNASDlg::StartCheck()
{
    // Also used for port retries and after a 401. m_aborted is cleared so the results of this run
    // are handled.
    m_check->Start(m_record.get());
    m_aborted = false;
    m_timer->start(serverdlg::kCheckTimeLimitMs);
    m_waitCursor.Begin(this, m_cancel);
}

void CAddNASDlg::FinishCheckUi()
{
    m_waitCursor.End();
}

void CAddNASDlg::OnCheckResult(int code, int step)
{
    Q_UNUSED(step); // the messages name the code only
    // A result arriving after the time limit has run out belongs to an abandoned check and is
    // dropped.
    if (m_aborted)
        return;
    m_timer->stop();
    // The check thread posted this as its last use of the record: the server name
    // it wrote is complete, and the record is the dialog's again.
    RemoteSite& record = *m_record;
    if (code == 0) {
        if (ChosenRow() == Row::HostName) {
            // Connect by address from now on; an address that does not resolve keeps
            // the host name in its place.
            QString address = record.Address();
            if (ResolveHostAddress(record.Address(), address))
                record.SetAddress(address);
        }
        m_check->Abandon(); // has ended already: it posted this result last
        FinishCheckUi();
        m_busy = false;
        QDialog::accept();
        return;
    }
    // Example with the default port: 8080 fails, so 6000 is tried; 6000 fails, so 80 is tried; 80
    // fails, so message 518 is shown. A port the user typed is never changed.
    if (record.useDefaultPort.load() != 0 && record.port.load() != 80) {
        // The service may sit on one of its other usual ports.
        record.port = record.port.load() == 8080 ? 6000 : 80;
        StartCheck();
        return;
    }
    FinishCheckUi();
    ShowMessageBox(this, FormatStr(LoadStr(518), record.Address(), code), QString(), MsgIcon::Exclamation);
    ReenableInputs();
}

void CAddNASDlg::OnHttpStatus(int status)
{
    if (m_aborted)
        return;
    m_timer->stop();
    // The cursor is put back before any box opens. StartCheck sets the wait cursor again on a
    // retry.
    FinishCheckUi();
    RemoteSite& record = *m_record;
    // 401 means the server wants an account. When the user gives one, the check runs again with
    // m_busy still set.
    if (status == 401) {
        if (CConfirmPasswdDlg::AskAccount(record, this)) {
            StartCheck(); // OK stays disabled
            return;
        }
        ReenableInputs();
        return;
    }
    ShowMessageBox(this, FormatStr(LoadStr(519), record.Address(), status), QString(), MsgIcon::Exclamation);
    ReenableInputs();
}

void CAddNASDlg::OnTimeLimit()
{
    m_timer->stop();
    // Marks the check as abandoned, so any result it still posts is ignored.
    m_aborted = true;
    m_check->CloseHandles();
    FinishCheckUi();
    ShowMessageBox(this, LoadStr(520), QString(), MsgIcon::Exclamation);
    ReenableInputs();
}

void CAddNASDlg::reject()
{
    m_timer->stop();
    // Closes the check's connection and waits for its thread, so the dialog (and the
    // record the thread uses) never goes while the check runs.
    m_check->Abandon();
    FinishCheckUi();
    m_busy = false;
    // After Cancel, TakeRecord yields no record.
    m_record.reset();
    QDialog::reject();
}

std::unique_ptr<RemoteSite> CAddNASDlg::TakeRecord()
{
    // Leaves the dialog without a record; a later accept would make a new one.
    return std::move(m_record);
}

bool CAddNASDlg::IsChecking() const
{
    return m_check->IsRunning();
}

#include "servers/EditNASDlg.h"

#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "servers/CheckServerThread.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/HostResolve.h"
#include "servers/IpAddressEdit.h"
#include "servers/RemoteSite.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The decimal number at the start of text, read as the C library's atoi does:
// leading blanks skipped, an optional sign, digits up to the first other character.
int LeadingNumber(const QString& text)
{
    int at = 0;
    while (at < text.size() && (text[at] == QLatin1Char(' ') || text[at] == QLatin1Char('\t')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    long long value = 0;
    while (at < text.size() && text[at].isDigit() && text[at].unicode() < 0x80) {
        value = qMin<long long>(value * 10 + (text[at].unicode() - '0'), 1000000);
        ++at;
    }
    return int(negative ? -value : value);
}

} // namespace

CEditNASDlg::CEditNASDlg(const RemoteSite* source, const QList<const RemoteSite*>& existing, QWidget* parent)
    : QDialog(parent)
    , m_source(source)
    , m_existing(existing)
{
    setObjectName(QStringLiteral("1600"));
    setWindowTitle(QStringLiteral("Edit NAS Settings"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1604"));
    m_name->setEnabled(false);
    auto* nameLabel = new QLabel(QStringLiteral("Server Name"), this);
    nameLabel->setObjectName(QStringLiteral("1601"));
    form->addWidget(nameLabel, 0, 0);
    form->addWidget(m_name, 0, 1, 1, 3);
    m_address = new IpAddressEdit(this);
    m_address->setObjectName(QStringLiteral("1603"));
    auto* addressLabel = new QLabel(QStringLiteral("IP Address"), this);
    addressLabel->setObjectName(QStringLiteral("1602"));
    form->addWidget(addressLabel, 1, 0);
    form->addWidget(m_address, 1, 1);
    m_portBox = new QCheckBox(QStringLiteral("Port"), this);
    m_portBox->setObjectName(QStringLiteral("1605"));
    m_portDefault = new QLineEdit(LoadStr(138), this);
    m_portDefault->setObjectName(QStringLiteral("1606"));
    m_portDefault->setEnabled(false);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("1607"));
    form->addWidget(m_portBox, 1, 2);
    form->addWidget(m_portDefault, 1, 3);
    form->addWidget(m_port, 1, 3);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CEditNASDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEditNASDlg::reject);
    layout->addWidget(buttons);

    m_check = new CheckServerThread(this);
    connect(m_check, &CheckServerThread::CheckResult, this, &CEditNASDlg::OnCheckResult);
    connect(m_check, &CheckServerThread::HttpStatus, this, &CEditNASDlg::OnHttpStatus);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("1600"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CEditNASDlg::OnTimeLimit);

    // Opening: the server's own values. A server reached on another port than 8080
    // shows that port even when the program chose it (the LAN search reports it, or
    // the check fell back to it): "default" would hide where the server is.
    const int port = source ? source->port.load() : 8080;
    m_openedPortBox = source && (source->useDefaultPort.load() == 0 || port != 8080);
    m_portBox->setChecked(m_openedPortBox);
    m_portRule = new serverdlg::PortEdit(m_port, port, [this](bool enable) { m_ok->setEnabled(enable); });
    m_name->setText(source ? source->ServerName() : QString());
    m_address->SetFieldRange(0, 1, 255);
    for (int field = 1; field < 4; ++field)
        m_address->SetFieldRange(field, 0, 255);
    const QString address = source ? source->Address() : QString();
    if (address.count(QLatin1Char('.')) == 3) {
        const QStringList parts = address.split(QLatin1Char('.'));
        m_address->SetAddress(LeadingNumber(parts[0]), LeadingNumber(parts[1]), LeadingNumber(parts[2]),
            LeadingNumber(parts[3]));
    }
    m_openedAddress = m_address->IsBlank() ? QString() : m_address->AddressText();
    connect(m_portBox, &QCheckBox::clicked, this, &CEditNASDlg::ApplyPortBox);
    ApplyPortBox();
    ApplyDialogTexts(this, 1600);
}

CEditNASDlg::~CEditNASDlg()
{
    // The check thread uses the record: it has to end before the record goes.
    m_check->Abandon();
    m_waitCursor.End();
}

void CEditNASDlg::ApplyPortBox()
{
    if (m_portBox->isChecked()) {
        m_portDefault->hide();
        m_port->show();
        m_port->setFocus(Qt::OtherFocusReason);
        m_port->selectAll();
        return;
    }
    m_portDefault->show();
    m_port->hide();
    m_ok->setEnabled(true);
}

void CEditNASDlg::SetInputsEnabled(bool enabled)
{
    for (QWidget* widget : std::initializer_list<QWidget*> { m_ok, m_address, m_port, m_portBox })
        widget->setEnabled(enabled);
}

void CEditNASDlg::ReenableInputs()
{
    m_busy = false;
    SetInputsEnabled(true);
    ApplyPortBox();
}

bool CEditNASDlg::AddressFieldUnchanged() const
{
    const QString now = m_address->IsBlank() ? QString() : m_address->AddressText();
    return now == m_openedAddress;
}

bool CEditNASDlg::KeepsHostName() const
{
    return !m_source->HostName().isEmpty() && AddressFieldUnchanged();
}

void CEditNASDlg::accept()
{
    if (m_busy || !m_source)
        return;
    if (!m_record)
        m_record = std::make_unique<RemoteSite>();
    RemoteSite& record = *m_record;
    record.CopyFrom(m_source);
    // This record is only a draft: the server's share connection stays the source
    // record's, so dropping the draft never cancels it.
    record.shareConnectionResult = -1;
    record.addedType = kAddedByEdit;
    record.SetUserName(QString());
    record.SetPassword(QString());
    // The field shows the address the host name resolved to; left alone, the server
    // stays known by the host name the user entered and is checked by it, as when
    // it was added.
    const bool keepHostName = KeepsHostName();
    record.SetHostName(keepHostName ? m_source->HostName() : QString());
    record.SetAddress(keepHostName ? m_source->HostName() : m_address->AddressText());
    // Box and port as they opened: the copy already holds the source's port and
    // use-default-port flag, which a port the program chose must keep.
    const bool portUntouched
        = m_portBox->isChecked() == m_openedPortBox && m_portRule->Stored() == m_source->port.load();
    if (!portUntouched && m_portBox->isChecked()) {
        record.port = m_portRule->Stored();
        record.useDefaultPort = 0;
    } else if (!portUntouched) {
        record.port = 8080;
        record.useDefaultPort = 1;
    }

    const bool sameAddress = keepHostName || record.Address() == m_source->Address();
    if (sameAddress && record.port.load() == m_source->port.load()) {
        if (ShowMessageBox(this, LoadStr(521), QString(), MsgIcon::Question, MsgButtons::OkCancel)
            != kAnswerOk)
            return;
    }
    if (serverdlg::IsDuplicateServer(record, m_existing, m_source)) {
        ShowMessageBox(this, FormatStr(LoadStr(517), record.Address()), QString(), MsgIcon::Question);
        return;
    }
    m_busy = true;
    SetInputsEnabled(false);
    StartCheck();
}

void CEditNASDlg::StartCheck()
{
    m_check->Start(m_record.get());
    m_aborted = false;
    m_timer->start(serverdlg::kCheckTimeLimitMs);
    m_waitCursor.Begin(this, m_cancel);
}

void CEditNASDlg::OnCheckResult(int code, int step)
{
    Q_UNUSED(step); // the messages name the code only
    if (m_aborted)
        return;
    m_timer->stop();
    // The check thread posted this as its last use of the record: the server name
    // it wrote is complete, and the record is the dialog's again.
    RemoteSite& record = *m_record;
    if (code == 0) {
        if (!record.HostName().isEmpty()) {
            // Connect by address from now on; a name that does not resolve stays in
            // the address's place.
            QString address = record.Address();
            if (ResolveHostAddress(record.HostName(), address))
                record.SetAddress(address);
        }
        m_check->Abandon(); // has ended already: it posted this result last
        m_waitCursor.End();
        m_busy = false;
        QDialog::accept();
        return;
    }
    if (record.useDefaultPort.load() != 0 && record.port.load() == 8080) {
        record.port = 6000;
        StartCheck();
        return;
    }
    m_waitCursor.End();
    ShowMessageBox(this, FormatStr(LoadStr(518), record.Address(), code), QString(), MsgIcon::Exclamation);
    ReenableInputs();
}

void CEditNASDlg::OnHttpStatus(int status)
{
    if (m_aborted)
        return;
    m_timer->stop();
    m_waitCursor.End();
    RemoteSite& record = *m_record;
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

void CEditNASDlg::OnTimeLimit()
{
    m_timer->stop();
    m_aborted = true;
    m_check->CloseHandles();
    m_waitCursor.End();
    ShowMessageBox(this, LoadStr(520), QString(), MsgIcon::Exclamation);
    ReenableInputs();
}

void CEditNASDlg::reject()
{
    m_timer->stop();
    // Closes the check's connection and waits for its thread, so the dialog (and the
    // record the thread uses) never goes while the check runs.
    m_check->Abandon();
    m_waitCursor.End();
    m_busy = false;
    QDialog::reject();
}

std::unique_ptr<RemoteSite> CEditNASDlg::TakeRecord()
{
    return std::move(m_record);
}

bool CEditNASDlg::IsChecking() const
{
    return m_check->IsRunning();
}

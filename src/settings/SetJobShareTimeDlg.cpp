/*
 * Builds the share-time dialog for one task in two forms: without DHT as 1300, and with DHT and
 * Help as 1500. Reads and writes go through a CJobShareTimeSession. LoadValues fills the edit and
 * check box from the session and clears the edited flags. accept passes the loaded values, the
 * current ones and those flags to the session's Write, then reports its outcome before closing.
 * The flags are set only by user signals, so values put in by LoadValues never count as edits.
 */
#include "settings/SetJobShareTimeDlg.h"

#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// String ids looked up with LoadStr, or passed on with helpRequested to name the help file.
constexpr int kStrHelpFile = 139;
constexpr int kStrShareTimeFailed = 10056;
constexpr int kStrShareTimeCaption = 10057;
constexpr int kStrReadFailed = 10059;
constexpr int kStrTaskChanged = 10090;
// Dialog 1300 takes at most four digits. Dialog 1500 sets no limit of its own; a
// generous one keeps a pasted block of digits from reaching the request.
constexpr int kDigits1300 = 4;
constexpr int kDigits1500 = 9;

} // namespace

// The session gets its own log source name per form, SetJobShareTimeDlg1 for the DHT one. Control
// ids follow the dialog id: dialog 1300 names its label, edit and unit 1301, 1302 and 1303, and
// dialog 1500 uses 1501 to 1503.
CShareTimeDlgBase::CShareTimeDlgBase(
    int dialogId, bool withDht, ShareTimeTask task, CXMLLog& log, QWidget* parent)
    : QDialog(parent)
    , m_session(std::make_unique<CJobShareTimeSession>(std::move(task), withDht, log,
          withDht ? QStringLiteral("SetJobShareTimeDlg1") : QStringLiteral("SetJobShareTimeDlg")))
{
    setObjectName(QString::number(dialogId));
    setWindowTitle(withDht ? QStringLiteral("BT Download Property") : QStringLiteral("Set Share Time"));
    const int base = withDht ? 1500 : 1300;

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Sharing time after download task completes:"), this);
    label->setObjectName(QString::number(base + 1));
    m_time = new QLineEdit(this);
    m_time->setObjectName(QString::number(base + 2));
    // Digits only, typed or pasted: the text goes into the request as it stands.
    m_time->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_time));
    m_time->setMaxLength(withDht ? kDigits1500 : kDigits1300);
    auto* unit = new QLabel(QStringLiteral("hr"), this);
    unit->setObjectName(QString::number(base + 3));
    row->addWidget(label);
    row->addWidget(m_time);
    row->addWidget(unit);
    layout->addLayout(row);
    // textEdited is emitted for user edits only, not for setText, so the flag marks a change made
    // by the user.
    connect(m_time, &QLineEdit::textEdited, this, [this] { m_timeEdited = true; });

    if (withDht) {
        m_dht = new QCheckBox(QStringLiteral("Use public DHT network "), this);
        m_dht->setObjectName(QStringLiteral("1030"));
        layout->addWidget(m_dht);
        // clicked likewise fires on user clicks only, not on the setChecked from LoadValues.
        connect(m_dht, &QCheckBox::clicked, this, [this] { m_dhtEdited = true; });
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    if (withDht) {
        QPushButton* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
        help->setObjectName(QStringLiteral("1033"));
        connect(help, &QPushButton::clicked, this, [this] { emit helpRequested(kStrHelpFile); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Runs after every control has its object name, so each numbered child already exists when the
    // dialog's texts are applied.
    ApplyDialogTexts(this, dialogId);
}

void CShareTimeDlgBase::LoadValues()
{
    // Whatever Load left in m_loaded is shown even when it reports failure. The flags are cleared
    // after the fields are filled, so a later OK compares against exactly these values.
    const bool ok = m_session->Load(m_loaded);
    m_time->setText(m_loaded.time);
    if (m_dht)
        m_dht->setChecked(m_loaded.dht);
    m_timeEdited = false;
    m_dhtEdited = false;
    if (!ok) {
        // The time shown is a stand-in, not the service's: say so, so that OK is
        // not taken for "keep what the task has".
        ShowMessageBox(this, FormatStr(LoadStr(kStrReadFailed), m_session->Task().server.serverName),
            QString(), MsgIcon::Exclamation);
    }
}

void CShareTimeDlgBase::accept()
{
    // Dialog 1300 has no check box, so the DHT value passed is false and its edited flag stays
    // false.
    const auto outcome
        = m_session->Write(m_loaded, m_time->text(), m_timeEdited, m_dht && m_dht->isChecked(), m_dhtEdited);
    switch (outcome) {
    case CJobShareTimeSession::WriteOutcome::Failed:
        ShowMessageBox(this, LoadStr(kStrShareTimeFailed), LoadStr(kStrShareTimeCaption), MsgIcon::Question);
        break;
    case CJobShareTimeSession::WriteOutcome::TaskGone:
        ShowMessageBox(this, FormatStr(LoadStr(kStrTaskChanged), m_session->Task().taskText), QString(),
            MsgIcon::Exclamation);
        break;
    case CJobShareTimeSession::WriteOutcome::Written:
    case CJobShareTimeSession::WriteOutcome::NothingToWrite:
        break;
    }
    // The dialog closes on every outcome, after any box; a failed write is not retried from here.
    QDialog::accept();
}

// Dialog 1300: time only, with no Help button.
CSetJobShareTimeDlg::CSetJobShareTimeDlg(ShareTimeTask task, CXMLLog& log, QWidget* parent)
    : CShareTimeDlgBase(1300, false, std::move(task), log, parent)
{
}

// Dialog 1500: time and DHT, with the Help button.
CSetJobShareTimeDlg1::CSetJobShareTimeDlg1(ShareTimeTask task, CXMLLog& log, QWidget* parent)
    : CShareTimeDlgBase(1500, true, std::move(task), log, parent)
{
}
